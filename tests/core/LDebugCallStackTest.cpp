/*
 * Checks how addresses become names in a crash report, from filling the symbol table to printing a
 * captured stack. Some tests fill an LFunctionName by hand or from a symbol file and compare the
 * exact text that AppendAddressLine writes. The last one captures its own recursion, so
 * LDebugCallStack::Init has to run first to load the test binary's symbols. Guarded memory reads
 * are tested alongside.
 */
#include "core/LDebugCallStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "core/LAllocator.h"
#include "core/LStringComposer.h"
#include "platform/PlatCrash.h"

namespace {

std::string Line(const LFunctionName& table, uintptr_t address) {
    char buffer[512];
    LStringComposer composer(buffer, sizeof(buffer));
    AppendAddressLine(composer, table, address);
    return buffer;
}

TEST(LFunctionName, LookupLinesAndNameForms) {
    LFunctionName table;
    EXPECT_EQ(Line(table, 0x1234), "  0x00001234\n");  // no symbols at all

    table.Add("alpha", 0x1000);
    table.Add("_beta", 0x2000);          // one leading underscore goes
    table.Add("__gamma", 0x2800);        // only one
    table.Add("_ZN3foo3barEi", 0x3000);  // raw mangled name
    table.Add("duplicate", 0x1000);      // an address keeps its first name
    EXPECT_EQ(table.GetCount(), 4);

    // Offsets print in hex from the nearest symbol at or below the address: 0x27ff - 0x2000 = 7ff.
    // With no such symbol the base is zero, and the kernel case counts from 0x800000000000.
    struct Case {
        uintptr_t address;
        const char* line;
    } cases[] = {
        {0x1800, "  0x00001800: offset 800 from [alpha]\n"},  // between two symbols
        {0x1000, "  0x00001000: offset 0 from [alpha]\n"},
        {0x2000, "  0x00002000: offset 0 from [beta]\n"},
        {0x27ff, "  0x000027ff: offset 7ff from [beta]\n"},
        {0x2900, "  0x00002900: offset 100 from [_gamma]\n"},
        {0x3010, "  0x00003010: offset 10 from [foo::bar(int)]\n"},
        {0x10, "  0x00000010: offset 10 from [(unknown)]\n"},  // below the first symbol
        {0x0000800000000010ull, "  0x800000000010: offset 10 from [(kernel)]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Line(table, c.address), c.line) << std::hex << c.address;
    // A return address right after a caller's last call is still the caller's.
    char buffer[256];
    LStringComposer composer(buffer, sizeof(buffer));
    // The true flag moves only the lookup, to the symbol before beta's start. The printed address
    // stays as given and the offset is 0x2000 - 0x1000 = 1000.
    AppendAddressLine(composer, table, 0x2000, true);
    EXPECT_STREQ(buffer, "  0x00002000: offset 1000 from [alpha]\n");
    // User space reaches far above the old 2 GB line.
    table.Add("high", 0x7f0000001000ull);
    EXPECT_EQ(Line(table, 0x7f0000001004ull), "  0x7f0000001004: offset 4 from [high]\n");
}

TEST(LFunctionName, CodeRangeKeepsDataSymbolsAndLibraryAddressesUnnamed) {
    LFunctionName table;
    table.SetCodeRange(0x1000, 0x3000);
    table.Add("code", 0x1000);
    table.Add("data_start", 0x5000);  // a data symbol beyond the code
    // data_start at 0x5000 lies past the range end of 0x3000 and is dropped, otherwise it would
    // claim library addresses above it.
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(Line(table, 0x2000), "  0x00002000: offset 1000 from [code]\n");
    // Past the code (a shared library's address not in the loaded table).
    EXPECT_EQ(Line(table, 0x9000), "  0x00009000: offset 9000 from [(unknown)]\n");

    // Over-long names are cut, so every line stays short.
    LFunctionName wide;
    const std::string name(500, 'n');
    wide.Add(name.c_str(), 0x1000);
    const std::string line = Line(wide, 0x1004);
    EXPECT_EQ(line, "  0x00001004: offset 4 from [" + std::string(kMaxLineName, 'n') + "]\n");
}

TEST(LFunctionName, OpenReadsCodeSymbolsOfTheSymbolFile) {
    const std::string path = testing::TempDir() + "callstack_symbols.map";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Kept are the T, t and W lines with a valid hex address and a name. Broken lines are passed
    // over without ending the read, since _underscored after them still counts.
    std::fputs(
        "0000000000001000 T main\n"
        "0000000000001100 t (anonymous namespace)::Helper(int, char const*)\n"
        "0000000000001200 W inline_template<int>()\n"
        "0000000000004000 D data_symbol\n"  // data: ignored
        "0000000000004100 B bss_symbol\n"
        "0000000000001300 r rodata\n"
        "garbage line\n"
        "00000000000014zz T broken\n"
        "0000000000001400 T\n"
        "0000000000001500 T _underscored\r\n",
        f);
    std::fclose(f);

    LFunctionName table;
    // The second argument is added to the addresses in the file: Helper at 0x1100 lands at
    // 0x501100, so 0x501104 is offset 4 in it.
    ASSERT_TRUE(table.Open(path.c_str(), 0x500000));
    EXPECT_EQ(table.GetCount(), 4);
    EXPECT_EQ(Line(table, 0x501104),
              "  0x00501104: offset 4 from [(anonymous namespace)::Helper(int, char const*)]\n");
    // data_symbol would sit closer, at 0x504000, but data is left out, so the offset counts from
    // 0x501500. The name has lost its underscore and the carriage return.
    EXPECT_EQ(Line(table, 0x504050), "  0x00504050: offset 2b50 from [underscored]\n");
    EXPECT_STREQ(table.GetEntry(2).name, "inline_template<int>()");

    LFunctionName missing;
    EXPECT_FALSE(missing.Open((path + ".absent").c_str()));
    EXPECT_TRUE(missing.IsEmpty());
    std::remove(path.c_str());
}

TEST(LFunctionName, TreeStaysBalancedAndAgreesWithOrderedMap) {
    LFunctionName table;
    std::map<uintptr_t, std::string> reference;
    std::mt19937 rng(7);
    // Ascending runs are the worst case for an unbalanced tree.
    for (uintptr_t i = 0; i < 3000; ++i) {
        const uintptr_t a = 0x400000 + i * 16;
        table.Add(("f" + std::to_string(i)).c_str(), a);
        reference.emplace(a, "f" + std::to_string(i));
    }
    for (int i = 0; i < 3000; ++i) {
        // Random addresses may repeat or hit the ascending run; Add and emplace both keep the
        // first name, so table and map stay comparable.
        const uintptr_t a = 0x100000 + (rng() % 0x200000) * 2;
        const std::string name = "r" + std::to_string(i);
        table.Add(name.c_str(), a);
        reference.emplace(a, name);
    }
    EXPECT_EQ(table.GetCount(), int32_t(reference.size()));
    const double n = double(reference.size());
    // An AVL tree is at most about 1.44 * log2(n + 2) high. With close to 6000 entries the limit
    // here is 18, while the ascending run alone would make an unbalanced tree 3000 deep.
    EXPECT_LE(table.GetHeight(), int(1.45 * std::log2(n + 2)));
    for (int i = 0; i < 5000; ++i) {
        const uintptr_t probe = 0xf0000 + rng() % 0x400000;
        // upper_bound finds the first key above the probe, so the entry before it is the one Find
        // should return; at begin() nothing lies at or below the probe.
        auto it = reference.upper_bound(probe);
        const LFunctionName::Entry* e = table.Find(probe);
        if (it == reference.begin()) {
            EXPECT_EQ(e, nullptr);
        } else {
            --it;
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->address, it->first);
            EXPECT_EQ(e->name, it->second);
        }
    }
    table.Release();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.Find(0x400000), nullptr);
}

TEST(LDebugCallStack, MapPathBesideTheExecutable) {
    struct Case {
        const char* exe;
        const char* map;
    } cases[] = {
        {"/opt/game/palisade", "/opt/game/palisade.map"},
        {"/home/u/.local/bin/test_core", "/home/u/.local/bin/test_core.map"},  // dot in a folder
        {"/x/game.exe", "/x/game.map"},
        {"/x/.hidden", "/x/.hidden.map"},
        {"plain", "plain.map"},
    };
    // Only a dot inside the last path part starts an extension to replace; a leading dot, as in
    // .hidden, belongs to the name and .map is appended.
    for (const Case& c : cases) {
        char out[256];
        LDebugCallStack::MakeMapPath(c.exe, out, sizeof(out));
        EXPECT_STREQ(out, c.map);
    }
}

TEST(PlatCrash, GuardedReadsRefuseBadAddresses) {
    uintptr_t value = 0x1234;
    uintptr_t out = 0;
    EXPECT_TRUE(plat::ReadWordGuarded(uintptr_t(&value), &out));
    EXPECT_EQ(out, 0x1234u);
    EXPECT_FALSE(plat::ReadWordGuarded(0, &out));
    EXPECT_FALSE(plat::ReadWordGuarded(0x1000, &out));  // the unmapped low page
    EXPECT_FALSE(plat::ReadWordGuarded(plat::kUserSpaceEnd + 8, &out));
    EXPECT_FALSE(plat::ReadWordGuarded(uintptr_t(&value) + 1, &out));  // misaligned frame
}

// Recursion with real frames, capturing at the bottom.
__attribute__((noinline)) int RecurseAndCapture(int depth, LStaticPointerArray* array, int skip) {
    if (depth == 0) {
        LDebugCallStack::CaptureFrames(*array, 0, skip);
        return array->Count();
    }
    const int r = RecurseAndCapture(depth - 1, array, skip);
    asm volatile("" ::: "memory");  // keeps the call from becoming a jump
    return r;
}

TEST(LDebugCallStack, CaptureStopsWhenTheStaticArrayIsFull) {
    LDebugCallStack::Init();
    const LFunctionName& symbols = LDebugCallStack::GetSymbols();
    ASSERT_FALSE(symbols.IsEmpty()) << "the test binary's .map file was not read";

    alignas(16) unsigned char buffer[64];
    LStaticPointerArray array(buffer, sizeof(buffer));
    // Depth 20 makes 21 nested calls, more than the 8 slots that 64 bytes give at 8 bytes a
    // pointer, so the array fills before the capture leaves the recursion.
    EXPECT_EQ(RecurseAndCapture(20, &array, 0), int(64 / sizeof(void*)));
    for (void* address : array) {
        const LFunctionName::Entry* e = symbols.Find(uintptr_t(address));
        ASSERT_NE(e, nullptr);
        EXPECT_NE(std::string(e->name).find("RecurseAndCapture"), std::string::npos) << e->name;
    }

    alignas(16) unsigned char big[40 * sizeof(void*)];
    LStaticPointerArray all(big, sizeof(big));
    RecurseAndCapture(3, &all, 0);
    alignas(16) unsigned char skipBuffer[40 * sizeof(void*)];
    LStaticPointerArray skipped(skipBuffer, sizeof(skipBuffer));
    RecurseAndCapture(3, &skipped, 2);
    ASSERT_GE(all.Count(), 6);
    // This holds only while the 40 slots take the whole stack; a full array would hide the two
    // skipped frames.
    EXPECT_EQ(skipped.Count(), all.Count() - 2);
    // Index 2 is still inside the recursion, where both runs return to the same code; further out
    // the two call sites in this test differ.
    EXPECT_EQ(skipped[0], all[2]);

    char text[2048];
    LStringComposer composer(text, sizeof(text));
    LDebugCallStack::AppendAll(composer, array);
    EXPECT_NE(std::string(text).find("from [(anonymous namespace)::RecurseAndCapture"), std::string::npos)
        << text;
}

}  // namespace

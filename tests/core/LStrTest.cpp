/*
 * Tests a string class that owns its buffer, the block storage beneath it, and the compare and
 * hash functions that ignore case. Many checks look at buffer addresses as well as text, because
 * reuse, growth in place and moves show only there. A string without a buffer and one with an
 * empty buffer are different states, and several tests tell them apart. ExpectSound holds the
 * rules on length and capacity that edits must keep. The test that deletes the block pool does so
 * in a child process, so the other tests keep theirs.
 */
#include "core/LStr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/LHashString.h"

namespace {

// Checks the invariants every string must keep.
void ExpectSound(const LStr& s) {
    // Without a buffer both counts must be zero, and the return keeps strlen below from being
    // given a null pointer.
    if (!s.HasBuffer()) {
        EXPECT_EQ(s.GetLength(), 0);
        EXPECT_EQ(s.GetCapacity(), 0);
        return;
    }
    // Length stays strictly below capacity because capacity includes the terminator. The strlen
    // check then proves that the terminator sits exactly where the stored length says.
    EXPECT_LT(s.GetLength(), s.GetCapacity());
    EXPECT_EQ(static_cast<int>(strlen(s.GetBuffer())), s.GetLength());
}

TEST(LStr, NullAndEmpty) {
    LStr none(static_cast<const char*>(nullptr));
    EXPECT_FALSE(none.HasBuffer());
    EXPECT_STREQ(none.c_str(), "");
    none.Append("abc");  // like Set
    EXPECT_STREQ(none.GetBuffer(), "abc");
    // Three characters and the terminator. In the same way, room for 10 characters below gives a
    // capacity of 11.
    EXPECT_EQ(none.GetCapacity(), 4);
    none.Set(nullptr);
    EXPECT_FALSE(none.HasBuffer());
    ExpectSound(none);

    LStr room(10);
    EXPECT_TRUE(room.HasBuffer());
    EXPECT_EQ(room.GetCapacity(), 11);
    EXPECT_STREQ(room.GetBuffer(), "");
    EXPECT_FALSE(LStr(0).HasBuffer());

    // A null text equals only a string without buffer.
    EXPECT_TRUE(none.Equals(nullptr));
    // c_str() reads as "" in both states, so Equals is what separates them: null matches no
    // buffer, "" matches an empty buffer.
    EXPECT_FALSE(none.Equals(""));
    EXPECT_FALSE(room.Equals(nullptr));
    EXPECT_TRUE(room.Equals(""));
}

TEST(LStr, ReserveKeepsSmallBlocksAndDoublesLargeOnes) {
    LStr s("0123456789");
    EXPECT_EQ(s.GetCapacity(), 11);
    const char* block = s.GetBuffer();
    const std::string t31(31, 'x');
    // 31 characters and the terminator fill 32 bytes exactly, so the block that held 11 is large
    // enough and the address stays.
    s.Set(t31.c_str());
    EXPECT_EQ(s.GetBuffer(), block);  // the 32-byte block grows in place
    EXPECT_EQ(s.GetCapacity(), 32);
    const std::string t32(32, 'y');
    // One character more needs 33 bytes, which no longer fit the small block, so the text moves to
    // a new buffer with room to spare.
    s.Set(t32.c_str());
    EXPECT_NE(s.GetBuffer(), block);
    EXPECT_EQ(s.GetCapacity(), 95);  // 2 x 32 + 30 + 1
    EXPECT_STREQ(s.GetBuffer(), t32.c_str());

    // Growth caps at the limit.
    LStr big(40000);
    big.Set(std::string(40000, 'b').c_str());
    // The buffer holds 40001 bytes, so four more characters force it to grow. Doubling 40004 would
    // pass the limit of 65000, so the capacity stops at the limit plus the terminator.
    big.Append("more");
    EXPECT_EQ(big.GetCapacity(), LStr::kMaxLength + 1);
    EXPECT_EQ(big.GetLength(), 40004);
    ExpectSound(big);
}

TEST(LStr, FreedSmallBuffersAreReused) {
    const char* first = nullptr;
    {
        LStr a("short");
        first = a.GetBuffer();
    }
    // Freed small blocks are handed out last in, first out. No other small string may be made
    // between the scope above and this line, or it would take the block.
    LStr b("other");
    EXPECT_EQ(b.GetBuffer(), first);
}

TEST(LStr, EditingTable) {
    struct Case {
        const char* start;
        // The lambdas capture nothing, so they convert to plain function pointers and each row can
        // carry its own edit.
        void (*edit)(LStr&);
        const char* expected;
    };
    // End positions are exclusive: Erase(2, 4) on "abcdef" removes "cd". Positions past the end
    // are clamped or do nothing, and a count of 0 in ReplaceChar means no limit. In the rows that
    // use the string's own text, appending 26 letters to themselves needs 53 bytes, so the buffer
    // moves while it is also the source; the source must stay readable until it is copied.
    const Case cases[] = {
        {"abc", [](LStr& s) { s.Truncate(5); }, "abc"},
        {"abcdefgh", [](LStr& s) { s.Truncate(5); }, "abcde"},
        {"abcdef", [](LStr& s) { s.Erase(1, 100); }, "a"},
        {"abcdef", [](LStr& s) { s.Erase(2, 4); }, "abef"},
        {"abcdef", [](LStr& s) { s.Erase(7, 9); }, "abcdef"},
        {"abcdef", [](LStr& s) { s.Erase(3, 3); }, "abcdef"},
        {"abc", [](LStr& s) { s.Insert(1, "XY"); }, "aXYbc"},
        {"abc", [](LStr& s) { s.Insert(99, "!"); }, "abc!"},
        {"abc", [](LStr& s) { s.Insert(0, ""); }, "abc"},
        {"abc", [](LStr& s) { s.Append(""); }, "abc"},
        {"abc", [](LStr& s) { s.Append("defghijklmnopqrstuvwxyz0123456789"); },
         "abcdefghijklmnopqrstuvwxyz0123456789"},
        {"MiXeD Case 42", [](LStr& s) { s.ToLower(); }, "mixed case 42"},
        {"a/b/c/d", [](LStr& s) { s.ReplaceChar('/', '\\', 0); }, "a\\b\\c\\d"},
        {"a/b/c/d", [](LStr& s) { s.ReplaceChar('/', '.', 2); }, "a.b.c/d"},
        {"abc", [](LStr& s) { s.SetChars(s.GetBuffer() + 2, s.GetBuffer()); }, "abc"},  // refused
        {"0123456789", [](LStr& s) { s.SetChars(s.GetBuffer() + 2, s.GetBuffer() + 5); }, "234"},
        {"abc", [](LStr& s) { s.Assign("xyz123", 3); }, "xyz"},
        {"abc", [](LStr& s) { s.Format("%d-%s", 42, "x"); }, "42-x"},
        {"abc", [](LStr& s) { s.AppendFormat("[%03d]", 7); }, "abc[007]"},
        // Text from the string's own buffer, also when the string must grow.
        {"abcdefghijklmnopqrstuvwxyz", [](LStr& s) { s.Append(s.GetBuffer()); },
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"},
        {"abcdef", [](LStr& s) { s.Insert(3, s.GetBuffer()); }, "abcabcdefdef"},
        {"abcdef", [](LStr& s) { s.Set(s.GetBuffer() + 2); }, "cdef"},
        {"abcdef", [](LStr& s) { s.Format("<%s>", s.GetBuffer()); }, "<abcdef>"},
    };
    for (const Case& c : cases) {
        LStr s(c.start);
        c.edit(s);
        EXPECT_STREQ(s.c_str(), c.expected) << "start " << c.start;
        // The right text alone would not reveal a stale length or capacity.
        ExpectSound(s);
    }
}

TEST(LStr, ReplaceCharCounts) {
    LStr s("a/b/c");
    EXPECT_EQ(s.ReplaceChar('/', '\\', 0), 2);
    EXPECT_EQ(s.ReplaceChar('/', '\\', 0), 0);
    EXPECT_EQ(LStr().ReplaceChar('a', 'b', 0), 0);
    // Truncate gives the length that remains, 2, not the 3 characters it took away.
    EXPECT_EQ(s.Truncate(2), 2);
    EXPECT_EQ(LStr().Truncate(0), 0);  // no buffer: nothing
}

TEST(LStr, AssignSubstring) {
    LStr source("hello world");
    LStr s("keep");
    // The range is half open: "hello world" has 11 characters, so 11 is the last valid end and 12
    // is refused. A refused call returns false and leaves the target as it was.
    EXPECT_TRUE(s.AssignSubstring(source, 6, 11));
    EXPECT_STREQ(s.c_str(), "world");
    EXPECT_FALSE(s.AssignSubstring(source, 6, 12));
    EXPECT_STREQ(s.c_str(), "world");
    EXPECT_FALSE(s.AssignSubstring(source, 5, 4));
    // Source and target are the same string here, so the characters have to survive the
    // assignment: 1 to 3 of "world" is "or".
    EXPECT_TRUE(s.AssignSubstring(s, 1, 3));
    EXPECT_STREQ(s.c_str(), "or");
}

TEST(LStr, Queries) {
    const LStr abc("abc");
    // With false, Find gives the position just after the match, with true its start. "b" starts at
    // 1 and ends at 2, and "bc" ends at 3.
    EXPECT_EQ(abc.Find("b", false), 2);
    EXPECT_EQ(abc.Find("b", true), 1);
    EXPECT_EQ(abc.Find("x", true), -1);
    EXPECT_EQ(abc.Find("bc", false), 3);
    EXPECT_EQ(LStr().Find("a", true), -1);

    EXPECT_TRUE(abc.Equals("abc"));
    EXPECT_FALSE(abc.Equals("abd"));
    EXPECT_TRUE(LStr("Data\\Maps").EqualsNoCase("dATA\\mAPS"));
    EXPECT_FALSE(LStr("abc").EqualsNoCase("abcd"));
    EXPECT_FALSE(LStr("abc").EqualsNoCase(nullptr));

    EXPECT_TRUE(abc.LessThan("abd"));
    EXPECT_FALSE(abc.LessThan("abc"));
    EXPECT_FALSE(abc.LessThan("ab"));
    // As a signed char, \xe9 would be -23 and sort before 'a'; as an unsigned byte it is 233 and
    // sorts after it.
    EXPECT_TRUE(LStr("a").LessThan("\xe9"));  // unsigned bytes
    // Neither a missing buffer nor "" is less than the other, which makes them the same key in the
    // map test below.
    EXPECT_FALSE(LStr().LessThan(""));
}

TEST(LStr, FormatIsCutAt4095) {
    LStr s;
    s.Format("%s", std::string(5000, 'f').c_str());
    EXPECT_EQ(s.GetLength(), LStr::kFormatBuffer - 1);
    s.AppendFormat("%s", std::string(5000, 'g').c_str());
    // The cut applies to the newly formatted piece, not to the whole string, so two cut pieces add
    // up to 8190.
    EXPECT_EQ(s.GetLength(), 2 * (LStr::kFormatBuffer - 1));
    ExpectSound(s);
}

// Nothing beyond 65000 characters is stored, and nothing is cut short into a
// wrong 16-bit length.
TEST(LStr, TooLongIsRefusedAndLeavesTheStringAlone) {
    const std::string limit(LStr::kMaxLength, 'L');
    const std::string over(LStr::kMaxLength + 1, 'O');
    // In 16 bits 70000 would wrap to 4464, a length that looks valid. The check therefore has to
    // come before the length is narrowed.
    const std::string huge(70000, 'H');

    LStr s("keep");
    s.Set(over.c_str());
    EXPECT_STREQ(s.c_str(), "keep");
    s.Set(huge.c_str());
    EXPECT_STREQ(s.c_str(), "keep");
    s.Assign(huge.c_str(), 70000);
    EXPECT_STREQ(s.c_str(), "keep");
    s.SetChars(huge.c_str(), huge.c_str() + huge.size());
    EXPECT_STREQ(s.c_str(), "keep");
    s.Assign("x", -1);
    EXPECT_STREQ(s.c_str(), "keep");
    EXPECT_FALSE(s.Reserve(LStr::kMaxLength + 1));
    // Still the four characters of "keep" and the terminator: a refused Reserve does not touch the
    // buffer.
    EXPECT_EQ(s.GetCapacity(), 5);

    LStr full(limit.c_str());
    EXPECT_EQ(full.GetLength(), LStr::kMaxLength);
    // The string is exactly at the limit, so even one more character is refused, at the end or at
    // the front.
    full.Append("x");
    EXPECT_EQ(full.GetLength(), LStr::kMaxLength);
    full.Insert(0, "x");
    EXPECT_EQ(full.GetLength(), LStr::kMaxLength);
    ExpectSound(full);

    // A constructor has no earlier text to keep, so refusal leaves the new string without a
    // buffer.
    EXPECT_FALSE(LStr(over.c_str()).HasBuffer());
    EXPECT_FALSE(LStr(LStr::kMaxLength + 1).HasBuffer());
}

TEST(LStr, CopyAndMove) {
    LStr a("a name that is longer than thirty-two characters");
    LStr b(a);
    EXPECT_NE(b.GetBuffer(), a.GetBuffer());
    EXPECT_STREQ(b.c_str(), a.c_str());
    // Changing the copy must not show in the original, which proves that the two do not share a
    // buffer.
    b.Append("!");
    EXPECT_EQ(strchr(a.c_str(), '!'), nullptr);

    LStr c("short");
    c = a;
    EXPECT_STREQ(c.c_str(), a.c_str());
    c = c;  // self-assignment
    EXPECT_STREQ(c.c_str(), a.c_str());
    c = LStr();
    EXPECT_FALSE(c.HasBuffer());

    // The address is noted before the move, since a has no buffer afterwards. Finding it again in
    // d and then in e shows that the buffer was handed over, not copied.
    const char* buffer = a.GetBuffer();
    LStr d(std::move(a));
    EXPECT_EQ(d.GetBuffer(), buffer);
    EXPECT_FALSE(a.HasBuffer());  // NOLINT(bugprone-use-after-move)
    LStr e("x");
    e = std::move(d);
    EXPECT_EQ(e.GetBuffer(), buffer);

    LStr emptyBuffer("");
    LStr copy(emptyBuffer);
    EXPECT_TRUE(copy.HasBuffer());  // an empty buffer stays a buffer
}

TEST(LStr, InContainers) {
    std::vector<LStr> names;
    for (int i = 0; i < 500; ++i) {
        LStr s;
        // Odd entries are too long for a 32-byte block and even ones fit, so the growing vector
        // relocates strings of both storage kinds.
        s.Format("name_%04d_%s", i, i % 2 ? "with a longer tail past the small block" : "x");
        names.push_back(s);
    }
    for (int i = 0; i < 500; ++i) {
        LStr expected;
        expected.Format("name_%04d_%s", i, i % 2 ? "with a longer tail past the small block" : "x");
        EXPECT_TRUE(names[i].Equals(expected.c_str()));
    }
    std::map<LStr, int> byName;
    byName[LStr("beta")] = 2;
    byName[LStr("alpha")] = 1;
    byName[LStr()] = 0;
    // This finds the entry made for LStr() and overwrites its 0 with 9. The map therefore holds
    // three keys, and the shared one sorts first.
    byName[LStr("")] = 9;  // no buffer and "" order alike
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName.begin()->second, 9);
    EXPECT_EQ(byName[LStr("alpha")], 1);
}

TEST(LStr, BufferStorage) {
    // Freeing null is accepted for a small size and for a large one.
    LStrFreeBuffer(nullptr, 10);
    LStrFreeBuffer(nullptr, 1000);
    char* small = LStrAllocBuffer(32);
    char* large = LStrAllocBuffer(33);
    memset(small, 1, 32);
    memset(large, 2, 33);
    // The size passed in tells which storage a buffer came from: up to 32 bytes is a pool block,
    // 33 is not. It must fall on the same side as the size used for the allocation.
    LStrFreeBuffer(small, 32);
    LStrFreeBuffer(large, 33);
    // A request for 5 bytes is served from the same blocks as one for 32, so it gets the block
    // just freed, and giving 5 when freeing it is right as well.
    EXPECT_EQ(LStrAllocBuffer(5), small);  // last freed block
    LStrFreeBuffer(small, 5);
}

TEST(LGlobalStr, CleanupReleasesTheBuffer) {
    LGlobalStr name("a global");
    LGlobalStr copy(name);
    name.Cleanup();
    EXPECT_FALSE(name.HasBuffer());
    // The copy was made before Cleanup and has its own buffer, so it keeps its text. The cleaned
    // string can be filled again.
    EXPECT_STREQ(copy.c_str(), "a global");
    name.Set("again");
    EXPECT_STREQ(name.c_str(), "again");
}

TEST(LStr, AfterTheBlockPoolIsDeleted) {
    // The statement runs in a child process, so deleting the pool there does not affect this one.
    // The exit code carries the result back: 0 only if the string built after the deletion has the
    // right text.
    EXPECT_EXIT(
        {
            {
                LStr before("pooled");
                LStrDeleteBlockPool();
            }  // its block is dropped, not pushed into freed memory
            LStr after("still works");
            after.Append(" and grows past the small block size");
            // _Exit: small buffers made after the pool is gone are knowingly
            // left to the process exit, which a leak checker would report.
            std::_Exit(after.Equals("still works and grows past the small block size") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(NameCompareAndHash, OneCompareAndOneShiftXorHash) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Speed", "sPEED", true}, {"a", "ab", false},      {"", "", true},       {nullptr, nullptr, true},
        {nullptr, "", false},     {"\xC4", "\xE4", false}, {"[x]", "[X]", true}, {"a_b", "A_B", true},
    };
    // Null equals null but not "". Only ASCII letters fold, so \xC4 and \xE4 stay different.
    for (const Case& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << (c.a ? c.a : "null");

    // Each byte as a signed char, shifted by its position mod 8, XORed in.
    EXPECT_EQ(LHashStringShiftXor(""), 0u);
    EXPECT_EQ(LHashStringShiftXor("ab"), uint32_t('a' ^ ('b' << 1)));
    // Position 8 gives a shift of 8 mod 8 = 0, so the ninth letter goes in unshifted, like the
    // first.
    EXPECT_EQ(LHashStringShiftXor("abcdefghi"),
              uint32_t('a' ^ ('b' << 1) ^ ('c' << 2) ^ ('d' << 3) ^ ('e' << 4) ^ ('f' << 5) ^ ('g' << 6) ^
                       ('h' << 7) ^ 'i'));
    // The byte is -1 as a signed char, and sign extension to 32 bits sets every bit.
    EXPECT_EQ(LHashStringShiftXor("\xFF"), 0xFFFFFFFFu);  // -1
    // Letters fold to upper case before hashing, so "Ab" must match "AB" and not "ab".
    EXPECT_EQ(LHashStringNoCase("Ab"), LHashStringShiftXor("AB"));
}

// The word-at-a-time hash folds exactly the ASCII letters, in every byte of
// a word and in the tail: neighbours of the letter ranges and bytes above 127
// keep their own value.
TEST(LHashStringWordsNoCase, FoldsOnlyAsciiLettersInEveryPosition) {
    const std::string base = "abcdefghijklmnopqrstuvwxyz0123";
    // Lengths 1 to 30 put the changed letter into each byte of a word and into tails of different
    // sizes. At the digits toupper changes nothing, so those passes compare equal texts.
    for (size_t length = 1; length <= base.size(); ++length) {
        for (size_t at = 0; at < length; ++at) {
            std::string lower = base.substr(0, length);
            std::string upper = lower;
            upper[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[at])));
            EXPECT_EQ(LHashStringWordsNoCase(lower.c_str(), length),
                      LHashStringWordsNoCase(upper.c_str(), length))
                << lower << " / " << upper;
        }
    }
    // The first six pairs and the last differ only in bit 0x20, the one that separates upper from
    // lower case: '@' is 0x40 and '`' is 0x60. A fold that changed this bit without checking for a
    // letter would make them equal. The last pair puts the byte after eight others, and two pairs
    // differ in length alone.
    struct Pair {
        const char* a;
        const char* b;
    } apart[] = {{"x@y", "x`y"}, {"x[y", "x{y"}, {"x\\y", "x|y"},
                 {"x]y", "x}y"}, {"x^y", "x~y"}, {"x\xC4y", "x\xE4y"},
                 {"ab", "abc"},  {"", "a"},      {"abcdefgh@", "abcdefgh`"}};
    for (const Pair& p : apart)
        EXPECT_NE(LHashStringWordsNoCase(p.a, strlen(p.a)), LHashStringWordsNoCase(p.b, strlen(p.b)))
            << p.a << " / " << p.b;
    // Only the given bytes count.
    EXPECT_EQ(LHashStringWordsNoCase("Unit_7_ODF and more", 10), LHashStringWordsNoCase("unit_7_odf", 10));
}

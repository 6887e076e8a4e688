/*
 * Pins down exact results of four core pieces: a composer that writes text into a fixed buffer,
 * the hash functions, the chained symbol table, and the tagged value LUVal. The tests build on one
 * another: the table tests rely on the case folding that the hash tests fix, and the last test
 * stores LUVal values in a table and reads them back as text. Most expectations are literal
 * strings, numbers or pointer comparisons, so a change in rounding, cutting, order or ownership
 * shows at once. Each test builds its own objects and none depends on another having run.
 */
#include "core/LStringComposer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/LHashString.h"
#include "core/LSymbolTable.h"
#include "core/LUVal.h"

namespace {

// Ten bytes hold nine characters and the terminator. Append returns how many characters it stored,
// not how many it was offered: 12 letters give 9, and on the full buffer the next calls give 0 and
// leave the text alone.
TEST(LStringComposerTest, AppendCutsAtTheBufferEnd) {
    char buffer[10];
    // The fill makes the first check meaningful: the text reads as empty only if the constructor
    // wrote a terminator over the X.
    memset(buffer, 'X', sizeof(buffer));
    LStringComposer c(buffer, sizeof(buffer));
    EXPECT_STREQ(c.GetText(), "");
    EXPECT_EQ(c.GetCapacity(), 9);
    EXPECT_EQ(c.Append("abcdefghijkl"), 9);
    EXPECT_STREQ(buffer, "abcdefghi");
    EXPECT_EQ(c.GetLength(), 9);
    EXPECT_EQ(c.Append("m"), 0);
    EXPECT_EQ(c.AppendFormat("%d", 5), 0);
    EXPECT_STREQ(buffer, "abcdefghi");
}

TEST(LStringComposerTest, FormatCutsAndKeepsAppending) {
    char buffer[12];
    LStringComposer c(buffer, sizeof(buffer));
    EXPECT_EQ(c.Append("ab"), 2);
    EXPECT_EQ(c.AppendFormat("%d-%s", 1234, "xyz"), 8);
    EXPECT_STREQ(buffer, "ab1234-xyz");
    // Ten of the eleven usable characters are taken, so only "L" fits. The result is 1, unlike
    // snprintf, which would report the full 6.
    EXPECT_EQ(c.AppendFormat("%s", "LONGER"), 1);
    EXPECT_STREQ(buffer, "ab1234-xyzL");
    EXPECT_EQ(c.GetLength(), 11);

    // Through the interface, as callers that take any composer do.
    char other[8];
    LStringComposer concrete(other, sizeof(other));
    IStringComposer& any = concrete;
    EXPECT_EQ(any.AppendFormat("%.2f", 0.5), 4);
    EXPECT_STREQ(any.GetText(), "0.50");
}

TEST(LStringComposerTest, DegenerateBuffers) {
    // The single byte is used up by the terminator, so the capacity is 0 and the X is overwritten
    // with 0.
    char one[1] = {'X'};
    LStringComposer c(one, 1);
    EXPECT_EQ(c.Append("a"), 0);
    EXPECT_EQ(c.AppendFormat("%s", "a"), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(c.GetCapacity(), 0);

    // With size 0 there is no room even for a terminator, so the byte at the pointer must stay as
    // it was.
    char untouched = 'Y';
    LStringComposer zero(&untouched, 0);
    EXPECT_EQ(zero.Append("a"), 0);
    EXPECT_EQ(untouched, 'Y');
}

TEST(LHashStringTest, CaseInsensitiveHash) {
    EXPECT_EQ(LHashStringNoCase(nullptr), 0u);
    EXPECT_EQ(LHashStringNoCase(""), 0u);
    // Letters are folded to upper case before hashing, which is why the expected value is 'A' and
    // not 'a'.
    EXPECT_EQ(LHashStringNoCase("a"), static_cast<uint32_t>('A'));
    EXPECT_EQ(LHashStringNoCase("Z"), static_cast<uint32_t>('Z'));
    EXPECT_EQ(LHashStringNoCase("g_warningsEnabled"), LHashStringNoCase("G_WARNINGSENABLED"));
    // h ^= c << s with s cycling 0..7.
    EXPECT_EQ(LHashStringNoCase("ab"), 0x41u ^ (0x42u << 1));
    // The ninth character is back at shift 0, so its 0x41 cancels the first one under XOR.
    EXPECT_EQ(LHashStringNoCase("aaaaaaaaa"), 0x41u ^ (0x41u << 1) ^ (0x41u << 2) ^ (0x41u << 3) ^
                                                  (0x41u << 4) ^ (0x41u << 5) ^ (0x41u << 6) ^ (0x41u << 7) ^
                                                  0x41u);
    // Bytes above 127 are sign-extended.
    EXPECT_EQ(LHashStringNoCase("\xe9"), 0xffffffe9u);
}

TEST(LSymbolTableTest, TableHashes) {
    EXPECT_EQ(LSymbolTableBase::HashCase("A"), 0x41u);
    // Each step multiplies the hash by 16 and adds the next character: 0x410 + 0x42 = 0x452.
    EXPECT_EQ(LSymbolTableBase::HashCase("AB"), 0x41u * 16 + 0x42u);
    EXPECT_EQ(LSymbolTableBase::HashNoCase("ab"), LSymbolTableBase::HashCase("AB"));
    // Long names fold the top nibble and stay below 2^28.
    const std::string longName(40, 'z');
    EXPECT_LT(LSymbolTableBase::HashCase(longName.c_str()), 0x10000000u);
    EXPECT_NE(LSymbolTableBase::HashCase("abc"), LSymbolTableBase::HashCase("ABC"));
}

TEST(LSymbolTableTest, CaseRulesOfLookup) {
    LSymbolTableUVal noCase(17, 0);
    LSymbolTableUVal exact(17, LSymbolTableBase::FLAG_CASE_SENSITIVE);
    noCase.FindOrAdd("Speed")->m_value.SetInt(3);
    exact.FindOrAdd("Speed")->m_value.SetInt(4);
    for (const char* name : {"Speed", "speed", "SPEED"}) {
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_NE(noCase.Find(name), nullptr) << name;
        EXPECT_EQ(noCase.Find(name)->m_value.m_value.i, 3);
    }
    EXPECT_NE(exact.Find("Speed"), nullptr);
    EXPECT_EQ(exact.Find("speed"), nullptr);
    EXPECT_EQ(exact.Find("SPEED"), nullptr);
    // FindOrAdd of another case returns the same symbol.
    EXPECT_EQ(noCase.FindOrAdd("SPEED"), noCase.Find("Speed"));
    EXPECT_EQ(noCase.GetSymbolCount(), 1);
    EXPECT_NE(exact.FindOrAdd("SPEED"), exact.Find("Speed"));
    EXPECT_EQ(exact.GetSymbolCount(), 2);
}

// A table that counts its deletions, to see replacements and Clear at work.
class CountingTable : public LSymbolTable<int> {
public:
    CountingTable(int buckets, uint32_t flags) : LSymbolTable<int>(buckets, flags) {}
    // Both replacement and Clear delete through this virtual method; forwarding to the base does
    // the actual deletion.
    void DeleteSymbol(LSymbolBase* symbol) override {
        ++m_deleted;
        LSymbolTable<int>::DeleteSymbol(symbol);
    }
    int m_deleted = 0;
};

TEST(LSymbolTableTest, AddSymbolReplacesInPlace) {
    CountingTable t(1, LSymbolTableBase::FLAG_INDEX);  // one bucket: one chain
    t.FindOrAdd("a")->m_value = 1;
    t.FindOrAdd("b")->m_value = 2;
    t.FindOrAdd("c")->m_value = 3;
    // Kept for its address only. Add deletes this symbol, so it must not be dereferenced
    // afterwards.
    CountingTable::Symbol* old = t.Find("b");
    // Unlike FindOrAdd, Add does not return the existing symbol but puts a new one in its place.
    // Without the case-sensitive flag "B" matches "b", and the new spelling becomes the stored
    // name.
    CountingTable::Symbol* fresh = t.Add("B");
    EXPECT_NE(fresh, old);
    EXPECT_EQ(t.m_deleted, 1);
    EXPECT_EQ(t.GetSymbolCount(), 3);
    EXPECT_EQ(t.Find("b"), fresh);
    EXPECT_STREQ(fresh->GetName(), "B");
    ASSERT_EQ(t.GetIndexCount(), 3);
    const char* order[] = {"a", "B", "c"};
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(t.GetIndexed(i)->GetName(), order[i]);
    EXPECT_NE(t.Find("c"), nullptr);  // the chain past the replaced symbol is intact

    // Add of a new name appends like FindOrAdd.
    t.Add("d");
    EXPECT_EQ(t.GetSymbolCount(), 4);
    EXPECT_STREQ(t.GetIndexed(3)->GetName(), "d");

    t.Clear();
    // One symbol deleted by the replacement plus the four still in the table.
    EXPECT_EQ(t.m_deleted, 5);
    EXPECT_EQ(t.GetSymbolCount(), 0);
    EXPECT_EQ(t.GetIndexCount(), 0);
    EXPECT_EQ(t.Find("a"), nullptr);
}

TEST(LSymbolTableTest, IndexStopsAt2047AndTablesWithoutBucketsFindNothing) {
    // Symbols beyond the index limit are still stored. Here s0 to s2046 can be reached by
    // position, while s2047 to s2049 are found by name only.
    LSymbolTable<int> t(64, LSymbolTableBase::FLAG_INDEX);
    for (int i = 0; i < 2050; ++i) t.FindOrAdd(("s" + std::to_string(i)).c_str());
    EXPECT_EQ(t.GetSymbolCount(), 2050);
    EXPECT_EQ(t.GetIndexCount(), LSymbolTableBase::kMaxIndexed);
    EXPECT_STREQ(t.GetIndexed(2046)->GetName(), "s2046");
    EXPECT_NE(t.Find("s2049"), nullptr);

    LSymbolTable<int> none(64, 0);
    none.FindOrAdd("x");
    EXPECT_EQ(none.GetIndexCount(), 0);

    // With no bucket to hold a symbol, even FindOrAddSymbol returns null, so its result cannot be
    // used unchecked for such a table.
    LSymbolTable<int> empty(0, 0);
    EXPECT_EQ(empty.FindSymbol("x"), nullptr);
    EXPECT_EQ(empty.FindOrAddSymbol("x"), nullptr);
}

TEST(LUValTest, ToTextAndTypeName) {
    struct Case {
        LUVal value;
        const char* text;
        const char* type;
    };
    // Runs a setter on a fresh value and returns it, so that a table row can hold a finished
    // value.
    auto make = [](auto set) {
        LUVal v;
        set(v);
        return v;
    };
    // Color parts are written in hex without padding: 16 becomes "10" and 0 stays "0". Control
    // characters come out as a backslash and a letter or digit, two characters rather than the raw
    // byte.
    const Case cases[] = {
        {LUVal(), "", "null"},
        {make([](LUVal& v) { v.SetInt(-42); }), "-42", "int"},
        {make([](LUVal& v) { v.SetFloat(1.5f); }), "1.500000", "float"},
        {make([](LUVal& v) { v.SetChar('q'); }), "q", "char"},
        {make([](LUVal& v) { v.SetChar(10); }), "\\n", "char"},
        {make([](LUVal& v) { v.SetChar(0); }), "\\0", "char"},
        {make([](LUVal& v) { v.SetColor(16, 0, 255, 128); }), "RGBA(10,0,ff,80)", "color"},
        {make([](LUVal& v) { v.SetString("hello"); }), "hello", "string"},
        {make([](LUVal& v) { v.SetString(nullptr); }), "[NULL]", "string"},
        {make([](LUVal& v) { v.SetPlaceholder(LUVal::KIND_INT); }), "%d", "valtype"},
        {make([](LUVal& v) { v.SetPlaceholder(LUVal::KIND_STRING); }), "%s", "valtype"},
        {make([](LUVal& v) { v.SetPlaceholder(6); }), "%v", "valtype"},
        {make([](LUVal& v) { v.SetPlaceholder(7); }), "", "valtype"},
    };
    for (const Case& c : cases) {
        char text[64], type[64];
        EXPECT_STREQ(c.value.ToText(text, sizeof(text)), c.text);
        EXPECT_STREQ(c.value.TypeName(type, sizeof(type)), c.type);
    }
    LUVal counted;
    counted.SetInt(1);
    counted.m_count = 3;
    char type[32];
    EXPECT_STREQ(counted.TypeName(type, sizeof(type)), "int[3]");
    // A small buffer cuts the text.
    char small[5];
    LUVal color;
    color.SetColor(1, 2, 3, 4);
    // Five bytes hold four characters and the terminator, so "RGBA(1,2,3,4)" ends after "RGBA".
    EXPECT_STREQ(color.ToText(small, sizeof(small)), "RGBA");
}

TEST(LUValTest, AssignCopiesOwnedStringsAndSharesBorrowedOnes) {
    const char* borrowed = "borrowed";
    LUVal a;
    a.SetString(borrowed);
    a.m_extra = 77;
    LUVal b;
    // Passing true hands the duplicated text over to the value, which then has to free it.
    b.SetString(LUVal::DupText("owned"), true);
    b.Assign(a);  // frees b's own copy first (ASan would see a leak otherwise)
    // The pointer itself is shared, so borrowed text must outlive every value that refers to it.
    EXPECT_EQ(b.m_value.text, borrowed);
    EXPECT_EQ(b.m_extra, 77u);
    EXPECT_FALSE(b.IsOwned());

    LUVal owner;
    owner.SetString(LUVal::DupText("mine"), true);
    LUVal copy(owner);
    EXPECT_TRUE(copy.IsOwned());
    // An owned text is duplicated on copy. If both values held the same pointer, each would free
    // it.
    EXPECT_NE(copy.m_value.text, owner.m_value.text);
    EXPECT_STREQ(copy.m_value.text, "mine");
    owner.Free();
    EXPECT_EQ(owner.m_kind, LUVal::KIND_NONE);
    EXPECT_STREQ(copy.m_value.text, "mine");  // survives its source

    EXPECT_EQ(LUVal::DupText(nullptr), nullptr);
}

TEST(LSymbolTableTest, UValTableWritesValuesAsText) {
    LSymbolTableUVal t(31, 0);
    t.FindOrAdd("MAX_SHIPS")->m_value.SetInt(64);
    t.FindOrAdd("TINT")->m_value.SetColor(16, 0, 255, 128);
    char text[64] = "junk";
    // The call goes through the base class, which does not know the value type; the expected text
    // shows that the derived table does the formatting.
    LSymbolTableBase& base = t;
    base.SymbolToText(base.FindSymbol("max_ships"), text, sizeof(text));
    EXPECT_STREQ(text, "64");
    base.SymbolToText(base.FindSymbol("tint"), text, sizeof(text));
    EXPECT_STREQ(text, "RGBA(10,0,ff,80)");
}

}  // namespace

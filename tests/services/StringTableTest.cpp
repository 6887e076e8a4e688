/*
 * Covers two string tables: StringTable, which chains nodes owned by the caller, and
 * HashStringTable, which keeps its own copy of each distinct string so that equal strings can be
 * compared by address. The tests fix the hash values, the replace and lookup rules, and the
 * promise that an interned address stays the same while the table grows.
 */
#include "services/StringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each character is shifted left by its position modulo 8 and xored in: "ab" gives 97 ^ 196 = 165.
// In the row of nine letters the ninth has shift 0 again and cancels the first.
TEST(StringTable, HashUsesSignedBytesShiftedByPosition) {
    struct Case {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"", 0u},
        {"A", 65u},
        {"ab", 97u ^ (98u << 1)},
        {"\xff", 0xffffffffu},  // a signed byte sign-extends
        {"aaaaaaaaa", 97u ^ (97u << 1) ^ (97u << 2) ^ (97u << 3) ^ (97u << 4) ^ (97u << 5) ^ (97u << 6) ^
                          (97u << 7) ^ 97u},  // the shift wraps after 8
    };
    for (const Case& c : cases) EXPECT_EQ(StringTable::Hash(c.text), c.hash) << c.text;
    StringTable table;
    // All 32 bits of the hash are set, so in a table of 1024 buckets it falls into the last one.
    EXPECT_EQ(table.BucketOf("\xff"), 1023u);
}

TEST(StringTable, AddOrReplaceAndFind) {
    StringTable table;
    // Find returns the address of the caller's node, so a node must live as long as the table may
    // be searched.
    StringTableNode first{nullptr, "Hull"};
    StringTableNode second{nullptr, "Hull"};
    StringTableNode other{nullptr, "hull"};
    EXPECT_EQ(table.AddOrReplace(&first), nullptr);
    table.Add(&other);
    EXPECT_EQ(table.Find("Hull"), &first);
    // The replaced node is handed back to the caller; null, as above, means there was nothing to
    // replace.
    EXPECT_EQ(table.AddOrReplace(&second), &first);
    EXPECT_EQ(table.Find("Hull"), &second);
    EXPECT_EQ(table.Find("hull"), &other);  // exact comparison
    EXPECT_EQ(table.Find("HULL"), nullptr);

    // Add keeps equal strings side by side; Find sees the first.
    StringTableNode third{nullptr, "Hull"};
    // The new node goes behind its equal, so lookups keep finding second.
    table.Add(&third);
    EXPECT_EQ(table.Find("Hull"), &second);
}

TEST(HashStringTable, InternsOneCopyComparedByAddress) {
    HashStringTable<1024> preserving;
    std::string a = "Hull", b = "Hull";
    const char* p = preserving.Intern(a.c_str());
    // The result is the table's own copy, so it does not depend on the buffer passed in.
    EXPECT_NE(p, a.c_str());
    EXPECT_EQ(preserving.Intern(b.c_str()), p);
    EXPECT_STREQ(p, "Hull");
    EXPECT_NE(preserving.Intern("HULL"), p);
    EXPECT_EQ(preserving.Intern(nullptr), nullptr);

    HashStringTable<256> lower(true);
    const char* q = lower.Intern("Hull");
    // A lower-casing table folds case before the lookup, so spellings that differ only in case
    // share one address and the stored text is lower case.
    EXPECT_EQ(lower.Intern("HULL"), q);
    EXPECT_EQ(lower.Intern("hull"), q);
    EXPECT_STREQ(q, "hull");
}

TEST(HashStringTable, ManyAndLongStringsKeepTheirAddresses) {
    HashStringTable<1024> lower(true);
    std::vector<const char*> first;
    // 3000 names in 1024 buckets must share buckets, so the lookups have to tell chained strings
    // apart.
    for (int i = 0; i < 3000; ++i) first.push_back(lower.Intern(("Name_" + std::to_string(i)).c_str()));
    // Longer than the lower-casing buffer, and longer than a whole block.
    const std::string longA = std::string(300, 'X') + "A";
    const std::string longB = std::string(300, 'X') + "B";
    const std::string huge(6000, 'q');
    const char* la = lower.Intern(longA.c_str());
    const char* lb = lower.Intern(longB.c_str());
    const char* hq = lower.Intern(huge.c_str());
    // The two names differ at character 301 only, so cutting them to a shorter buffer would merge
    // them.
    EXPECT_NE(la, lb);  // names differing only late stay apart
    EXPECT_EQ(std::string(la), std::string(300, 'x') + "a");
    EXPECT_EQ(lower.Intern((std::string(300, 'x') + "a").c_str()), la);
    EXPECT_EQ(lower.Intern(huge.c_str()), hq);
    EXPECT_EQ(std::string(hq), huge);
    // The early names are looked up again after the long ones went in, to show that later storage
    // did not move them.
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(lower.Intern(("NAME_" + std::to_string(i)).c_str()), first[i]);
        ASSERT_EQ(std::string(first[i]), "name_" + std::to_string(i));
    }
}

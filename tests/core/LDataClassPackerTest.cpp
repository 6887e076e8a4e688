// The packer: packed lengths, alignment of out-of-line data, relocation of a
// copied block, and refusals instead of writes past the buffer.
#include <cstring>
#include <vector>

#include "LDataTestFixture.h"
#include "core/LDataClassDecl.h"
#include "core/LDataClassDeclEnd.h"
#include "core/LDataClassPacker.h"
#include "core/LElementReader.h"

namespace {

// Parses field lists straight into small buffers owned by the tests and checks the packed bytes,
// the length and the refusals. Pack gives a new parser the text, builds a packer over the buffer
// for the named class and lets ReadDataClassObjCsv fill the record and the data behind it. Text,
// parser and packer are members, so they stay alive after Pack returns and the packer can still be
// queried.
class LDataClassPackerTest : public DataParseTest {
protected:
    void SetUp() override {
        DataParseTest::SetUp();
        ASSERT_TRUE(
            HeaderOnce("DATACLASS(PkStr) char* s; ENDCLASS\n"
                       "DATACLASS(PkList) char* s; LSizedArray<int16> list; ENDCLASS\n"
                       "DATACLASS(PkInner) int32 v; ENDCLASS\n"
                       "DATACLASS(PkObjects) LSizedArray<DC(PkInner)*> items; ENDCLASS\n"
                       "DATACLASS(PkStrings) LSizedArray<char*> items; ENDCLASS\n"));
    }
    // Packs "fields" as the fields of one object of cls into buffer.
    bool Pack(const char* cls, const std::string& fields, uint8_t* buffer, int32_t capacity,
              LDataClassPacker** out = nullptr) {
        m_text = fields;
        NewParser();
        m_parser->PushMemoryStream(m_text.c_str(), int(m_text.size()));
        // Each call replaces the packer, so a pointer obtained from an earlier Pack is no longer
        // valid.
        m_packer = std::make_unique<LDataClassPacker>(buffer, capacity, FindDataClassByName(cls));
        // Handed out before the parse, so a caller can inspect the packer even when Pack returns
        // false.
        if (out) *out = m_packer.get();
        return LHandParserDb::ReadDataClassObjCsv(*m_parser, *m_packer);
    }
    std::string m_text;
    std::unique_ptr<LDataClassPacker> m_packer;
};

TEST_F(LDataClassPackerTest, StringPacksBehindTheRecordAndRelocates) {
    alignas(16) uint8_t buffer[256] = {};
    LDataClassPacker* packer = nullptr;
    ASSERT_TRUE(Pack("PkStr", "ab", buffer, sizeof(buffer), &packer));
    const LDataClass* cls = FindDataClassByName("PkStr");
    // The 3 bytes are "ab" and its terminator, placed directly behind the record.
    EXPECT_EQ(packer->GetLength(), cls->GetSize() + 3);
    // Copy the block elsewhere; after relocation the pointer is the copy's.
    alignas(16) uint8_t copy[256];
    std::memcpy(copy, buffer, size_t(packer->GetLength()));
    // With the source overwritten, a pointer still aimed at it would read x's instead of "ab".
    std::memset(buffer, 'x', sizeof(buffer));
    cls->Relocate(copy, copy - buffer);
    char* s;
    std::memcpy(&s, copy, sizeof(s));
    EXPECT_EQ(s, reinterpret_cast<char*>(copy + cls->GetSize()));
    EXPECT_STREQ(s, "ab");
}

TEST_F(LDataClassPackerTest, SizedArrayIsAlignedAfterText) {
    alignas(16) uint8_t buffer[256] = {};
    ASSERT_TRUE(Pack("PkList", "abc, [1 2 3]", buffer, sizeof(buffer)));
    const auto* rec = reinterpret_cast<const LDataSizedArray<int16_t>*>(buffer + sizeof(char*));
    ASSERT_EQ(rec->m_count, 3);
    // The elements are int16, yet their data must start on a 4-byte boundary, which is stricter
    // than the type needs.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rec->m_data) % 4, 0u);
    EXPECT_EQ(rec->m_data[2], 3);
    // An empty sized array: null and 0, no space taken.
    LDataClassPacker* packer = nullptr;
    // Packs into the same buffer, so rec now shows the new record: the null and 0 stand where a
    // pointer and 3 were.
    ASSERT_TRUE(Pack("PkList", "abc, []", buffer, sizeof(buffer), &packer));
    EXPECT_EQ(rec->m_data, nullptr);
    EXPECT_EQ(rec->m_count, 0);
}

// Data that would pass the end of the buffer is refused, and nothing past
// the capacity is written.
TEST_F(LDataClassPackerTest, OverflowIsRefused) {
    constexpr int32_t kCapacity = 64;
    // The 32 bytes beyond the capacity given to the packer are a guard zone; any changed 0xAB
    // there means a write past the end.
    alignas(16) uint8_t buffer[kCapacity + 32];
    // Each text needs more than 64 bytes: the string takes 76 with its terminator, the 28 int16
    // values take 56 on top of record and text, the six strings take 66, and the 13 objects take
    // 52 plus their pointers.
    const char* const cases[][2] = {
        {"PkStr", "\"a string that is much longer than the sixty-four bytes of this small buffer\""},
        {"PkList", "a, [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28]"},
        {"PkStrings", "[aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee ffffffffff]"},
        {"PkObjects", "[{1} {2} {3} {4} {5} {6} {7} {8} {9} {10} {11} {12} {13}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        std::memset(buffer, 0xAB, sizeof(buffer));
        LDataClassPacker* packer = nullptr;
        const std::string reports =
            Reports([&] { EXPECT_FALSE(Pack(c[0], c[1], buffer, kCapacity, &packer)); });
        EXPECT_TRUE(packer->HasOverflowed());
        EXPECT_LE(packer->GetLength(), kCapacity);
        EXPECT_NE(reports.find("does not fit the 64-byte packing buffer"), std::string::npos) << reports;
        for (int32_t i = kCapacity; i < kCapacity + 32; ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
    }
    // A record that does not fit at all.
    LDataClassPacker tiny(buffer, 4, FindDataClassByName("PkList"));
    EXPECT_TRUE(tiny.HasOverflowed());
    EXPECT_FALSE(tiny.Reset());
}

TEST_F(LDataClassPackerTest, TooManyEmbeddedObjectsAreRefused) {
    std::string fields = "[";
    // The <= makes one object more than the limit.
    for (int i = 0; i <= LHandParserDb::kMaxObjectArray; ++i) fields += "{1} ";
    fields += "]";
    // Room for far more than 1001 four-byte objects and their pointers, so the refusal comes from
    // the count and not from the buffer.
    std::vector<uint8_t> buffer(200000);
    const std::string reports =
        Reports([&] { EXPECT_FALSE(Pack("PkObjects", fields, buffer.data(), int32_t(buffer.size()))); });
    EXPECT_NE(reports.find("More than 1000 objects in sized array"), std::string::npos);
}

}  // namespace

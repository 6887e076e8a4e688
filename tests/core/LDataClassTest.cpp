// Data-type tags, DATACLASS layouts against the compiled records, element
// lines that remove their class, and relocation of packed records.
#include <cstddef>
#include <cstring>

#include "LDataLayoutFixture.h"
#include "LDataTestFixture.h"
#include "core/LDataClassPacker.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // LStr and the growable array are not standard-layout

namespace {

// Checks that the layouts the reader builds from header text equal what the compiler makes of the
// same declarations, which is what allows packed bytes to be used as compiled structs.
// LDataLayoutFixture.h serves both sides: it is included here and also read once per process by
// ReadLayoutFixture. One test compares it field by field, and another loads a row against it and
// reads the result through the struct. The remaining tests declare small classes inline, accepted
// and rejected ones, and look them up by name afterwards.
TEST(LDataTypes, TagsTextAndNames) {
    RegisterDataTypes();
    // Registering twice must add nothing; the count below stays at 21.
    RegisterDataTypes();
    EXPECT_EQ(GetDataTypeCount(), 21);
    EXPECT_EQ(FindDataTypeInfo(LDataTypeTag("UIN8")), nullptr);
    char buffer[8];
    EXPECT_STREQ(DataTypeTagText(TAG_DC, buffer), "DC");
    EXPECT_STREQ(DataTypeTagText(TAG_IN8), "IN8");
    // A tag packs its characters into a uint32 with the first in the lowest byte, so a
    // three-letter tag leaves the top byte 0.
    EXPECT_EQ(TAG_IN8, uint32_t('I') | uint32_t('N') << 8 | uint32_t('8') << 16);
    EXPECT_EQ(LookupDataTypeName("uint8"), TAG_UI8);
    EXPECT_EQ(LookupDataTypeName("Uint8"), 0u);  // case-sensitive
    // "int" has no tag of its own; it shares the one of int32.
    EXPECT_EQ(LookupDataTypeName("int"), TAG_IN32);
    // Sizes are those of this build's types.
    EXPECT_EQ(FindDataTypeInfo(TAG_STR)->size, int32_t(sizeof(char*)));
    EXPECT_EQ(FindDataTypeInfo(TAG_STR)->alignment, int32_t(alignof(char*)));
    EXPECT_EQ(FindDataTypeInfo(TAG_DCVR)->size, int32_t(2 * sizeof(void*)));
    EXPECT_EQ(FindDataTypeInfo(TAG_LSTR)->size, int32_t(sizeof(LStr)));
    EXPECT_EQ(FindDataTypeInfo(TAG_VC3F)->size, 12);
    EXPECT_EQ(FindDataTypeInfo(TAG_VC3F)->alignment, 4);
}

class LDataClassTest : public DataParseTest {
protected:
    // The flag is set only after a successful read, so a failed one is tried again by the next
    // test. A failing ASSERT leaves just this helper, not the test that called it.
    void ReadLayoutFixture() {
        static bool s_read = false;
        if (s_read) return;
        ASSERT_TRUE(
            LHandParserDb::ReadHeaderFile(*m_parser, PALISADE_SOURCE_DIR "/tests/core/LDataLayoutFixture.h"));
        s_read = true;
    }
};

// What the compiler made of one field, to be held against the reader's element.
struct FieldLayout {
    const char* name;
    size_t offset;
    size_t size;
};

// Name, offset and size all come from the one argument m, so they cannot drift apart.
#define LAYOUT_FIELD(type, m) \
    FieldLayout { #m, offsetof(type, m), sizeof(type::m) }

TEST_F(LDataClassTest, LayoutEqualsCompiledRecord) {
    ReadLayoutFixture();
    const LDataClass* cls = FindDataClassByName("LayoutAll");
    ASSERT_NE(cls, nullptr);
    // Listed in declaration order, because the loop below pairs entries with elements by index. A
    // field added to LayoutAll needs its entry here at the same place.
    const FieldLayout fields[] = {
        LAYOUT_FIELD(LayoutAll, c),       LAYOUT_FIELD(LayoutAll, b),       LAYOUT_FIELD(LayoutAll, i8),
        LAYOUT_FIELD(LayoutAll, u8),      LAYOUT_FIELD(LayoutAll, i16),     LAYOUT_FIELD(LayoutAll, u16),
        LAYOUT_FIELD(LayoutAll, i32),     LAYOUT_FIELD(LayoutAll, u32),     LAYOUT_FIELD(LayoutAll, i),
        LAYOUT_FIELD(LayoutAll, u),       LAYOUT_FIELD(LayoutAll, f),       LAYOUT_FIELD(LayoutAll, v2),
        LAYOUT_FIELD(LayoutAll, v3),      LAYOUT_FIELD(LayoutAll, text),    LAYOUT_FIELD(LayoutAll, colour),
        LAYOUT_FIELD(LayoutAll, kind),    LAYOUT_FIELD(LayoutAll, state),   LAYOUT_FIELD(LayoutAll, other),
        LAYOUT_FIELD(LayoutAll, inner),   LAYOUT_FIELD(LayoutAll, gap),     LAYOUT_FIELD(LayoutAll, any),
        LAYOUT_FIELD(LayoutAll, user),    LAYOUT_FIELD(LayoutAll, note),    LAYOUT_FIELD(LayoutAll, name),
        LAYOUT_FIELD(LayoutAll, pair),    LAYOUT_FIELD(LayoutAll, names),   LAYOUT_FIELD(LayoutAll, list),
        LAYOUT_FIELD(LayoutAll, gap2),    LAYOUT_FIELD(LayoutAll, strings), LAYOUT_FIELD(LayoutAll, inners),
        LAYOUT_FIELD(LayoutAll, scratch), LAYOUT_FIELD(LayoutAll, tail),
    };
    // Must stop the test on a mismatch, since the loop runs to the element count and would index
    // past the table.
    ASSERT_EQ(cls->GetElementCount(), int32_t(std::size(fields)));
    for (int32_t i = 0; i < cls->GetElementCount(); ++i) {
        const LDataClassElem* e = cls->GetElement(i);
        SCOPED_TRACE(fields[i].name);
        // The plain name leaves out the database prefix: "other" is stored as ":DbLayout:other".
        EXPECT_STREQ(e->GetPlainName(), fields[i].name);
        EXPECT_EQ(size_t(e->m_offset), fields[i].offset);
        // For an array the record size covers all its elements: pair, two int16, gives 4.
        EXPECT_EQ(size_t(e->RecordSize()), fields[i].size);
    }
    // Also covers the padding behind the last field, which the offsets do not show.
    EXPECT_EQ(size_t(cls->GetSize()), sizeof(LayoutAll));

    // The forms and auxiliary tables the reader attached.
    EXPECT_EQ(cls->FindElement("state")->m_type, TAG_FLAG);
    EXPECT_EQ(cls->FindElement("state")->m_aux, FindFlagsTable("LayoutFlags"));
    EXPECT_EQ(cls->FindElement("kind")->m_aux, FindEnumTable("eLayoutKind"));
    EXPECT_EQ(cls->FindElement("inner")->m_form, LDataClassElem::FORM_POINTER);
    EXPECT_EQ(cls->FindElement("inner")->m_aux, FindDataClassByName("LayoutInner"));
    EXPECT_EQ(cls->FindElement("name")->m_count, 16);  // sized by the CONST
    EXPECT_EQ(cls->FindElement("name")->m_type, TAG_CHAR);
    // A char* is a type of its own here, not a CHAR element in pointer form, so names is an array
    // of three STR.
    EXPECT_EQ(cls->FindElement("names")->m_type, TAG_STR);
    EXPECT_TRUE(cls->FindElement("user")->IsUser());
    EXPECT_TRUE(cls->FindElement("note")->IsUser());
    EXPECT_EQ(cls->FindElement("list")->m_form, LDataClassElem::FORM_SIZED_ARRAY);
    EXPECT_TRUE(cls->HasPointers());
    // DBINDEX naming: the stored name carries the database.
    int index = -1;
    // The search goes by the plain name and also returns the position, which is checked against
    // GetElement below.
    const LDataClassElem* other = cls->FindElement("other", &index);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->m_name.c_str(), ":DbLayout:other");
    EXPECT_EQ(other->m_type, TAG_DBNX);
    EXPECT_EQ(cls->GetElement(index), other);
}

TEST_F(LDataClassTest, InheritanceStartsAfterParent) {
    ReadLayoutFixture();
    const LDataClass* ex = FindDataClassByName("LayoutInnerEx");
    ASSERT_NE(ex, nullptr);
    // The parent's a and label come first as elements of the child, followed by its own field.
    ASSERT_EQ(ex->GetElementCount(), 3);
    EXPECT_EQ(size_t(ex->GetElement(0)->m_offset), offsetof(LayoutInnerEx, a));
    EXPECT_EQ(size_t(ex->GetElement(1)->m_offset), offsetof(LayoutInnerEx, label));
    EXPECT_EQ(size_t(ex->FindElement("more")->m_offset), offsetof(LayoutInnerEx, more));
    EXPECT_EQ(size_t(ex->GetSize()), sizeof(LayoutInnerEx));
}

TEST_F(LDataClassTest, SmallLayoutsAndPointerFlag) {
    ASSERT_TRUE(
        Header("DATACLASS(SmallA)\n int32 m_a;\n bool m_b;\n float m_c;\nENDCLASS\n"
               "DATACLASS(SmallB)\n int16 x;\n int8 y;\nENDCLASS\n"
               "DATACLASS(SmallC)\n bool b;\n Vec3f v;\nENDCLASS\n"
               "DATACLASS(SmallD)\n bool b;\n LSizedArray<int16> list;\nENDCLASS\n"
               "DATACLASS(SmallE)\n int32 n;\n char* name;\nENDCLASS\n"));
    const LDataClass* a = FindDataClassByName("SmallA");
    ASSERT_NE(a, nullptr);
    // The m_ prefix of the declaration is not part of the plain name.
    EXPECT_EQ(a->FindElement("a")->m_offset, 0);
    EXPECT_EQ(a->FindElement("b")->m_offset, 4);
    EXPECT_EQ(a->FindElement("c")->m_offset, 8);
    // The int32 is at 0, the bool at 4, and the float skips 3 bytes to 8, which ends the record at
    // 12.
    EXPECT_EQ(a->GetSize(), 12);
    EXPECT_FALSE(a->HasPointers());
    const LDataClass* b = FindDataClassByName("SmallB");
    EXPECT_EQ(b->FindElement("y")->m_offset, 2);
    // The fields end at byte 3, and the int16 alignment of 2 rounds the size up to 4.
    EXPECT_EQ(b->GetSize(), 4);
    const LDataClass* c = FindDataClassByName("SmallC");
    EXPECT_EQ(c->FindElement("v")->m_offset, 4);
    // The Vec3f is aligned like a float, so it starts at 4 and its 12 bytes end at 16.
    EXPECT_EQ(c->GetSize(), 16);
    const LDataClass* d = FindDataClassByName("SmallD");
    EXPECT_EQ(size_t(d->FindElement("list")->m_offset), alignof(LSizedArray));
    EXPECT_EQ(d->FindElement("list")->RecordSize(), int32_t(sizeof(LSizedArray)));
    EXPECT_TRUE(d->HasPointers());
    EXPECT_TRUE(FindDataClassByName("SmallE")->HasPointers());
}

// Element lines that must remove their whole class, with their messages.
TEST_F(LDataClassTest, BadElementLinesRemoveTheClass) {
    struct Case {
        const char* body;
        const char* message;
    };
    // Each body goes into a class named after its position. The last message names BadClass12, so
    // a case put in ahead of it changes the number to expect. The first body has a good field
    // before the bad one, which shows that elements already read do not save the class.
    const Case cases[] = {
        {"int32 a;\n widget w;", "Can't recognize element type name [widget] in DATACLASS declaration"},
        {"LStr text;", "Can't use LStr except in USER fields"},
        {"USER LSizedArray<int32> list;", "Can't put USER flag on LSizedArray"},
        {"LDynArray<int32> list;", "Can't use LDynArray<> except in USER fields"},
        {"DC(Nowhere)* p;", "DalaClass name: Nowhere is not registered"},
        {"int32* p;", "May only have ptrs (*) with char* and DC*"},
        {"enum eNoSuchEnum e;", "Enum type name: eNoSuchEnum is not registered"},
        {"char name[kFloatSize];", "Array size based on non-integer CONST value [kFloatSize]"},
        {"char name[kMissing];", "Array size based on unknown CONST value [kMissing]"},
        {"int32 list[100000];", "out of range"},
        {"LSizedArray<int16> list[4];", "Can't have array of sized-arrays"},
        {"FLAGS(NoSuchFlags) uint32 f;", "Flags type name: NoSuchFlags is not registered"},
        {"char name[4;", "Missing closing ] in array spec in element [char] in DATACLASS [BadClass12]"},
    };
    // Defined ahead of the cases so that kFloatSize is found and refused for its type, while
    // kMissing is not found at all.
    ASSERT_TRUE(Header("CONST float kFloatSize = 2.5;\n"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string name = "BadClass" + std::to_string(n++);
        Header("DATACLASS(" + name + ")\n" + c.body + "\nENDCLASS\n");
        EXPECT_TRUE(LastHas(c.message)) << Last();
        EXPECT_EQ(FindDataClassByName(name.c_str()), nullptr);
    }
    // The accepted forms next to them.
    ASSERT_TRUE(Header("DATACLASS(GoodUser)\n USER LStr text;\n USER LDynArray<int32> scratch;\nENDCLASS\n"));
    const LDataClass* good = FindDataClassByName("GoodUser");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->FindElement("text")->RecordSize(), int32_t(sizeof(LStr)));
}

TEST_F(LDataClassTest, MissingParentCreatesNoClass) {
    Header("DATACLASS_INHERIT(Orphan, NoParent)\n int32 a;\nENDCLASS\n");
    // The child's own fields start where the parent ends, so without the parent it could have no
    // valid offsets.
    EXPECT_EQ(FindDataClassByName("Orphan"), nullptr);
}

// A packed record with strings, arrays and an embedded object survives being
// copied elsewhere: every pointer follows the copy.
TEST_F(LDataClassTest, RelocateAfterCopy) {
    ReadLayoutFixture();
    const LDataClass* cls = FindDataClassByName("LayoutAll");
    LDatabase db("DbLayoutReloc", 16);
    // One value per field in declaration order, except that the USER fields user, note and scratch
    // have none: the value after the VARDC object is already name, and the final 9 is tail.
    const std::string row =
        "r1, 1, true, 2, 3, 4, 5, 6, 7, 8, 9, 1.5, [1 2], [1 2 3], \"hello\", [1 2 3], Large, (Busy|Done), "
        "-1,"
        " { 7, inner_label }, 0, LayoutInner { 8, var_label }, [65 66], [1 2], [x y z], [3 4 5], 0, [s1, s2],"
        " [{1, a} {2, b}], 9\n";
    ASSERT_TRUE(Csv(row, cls, db)) << Last();
    // The packing buffer is gone; the stored copy must be self-contained.
    auto* rec = static_cast<LayoutAll*>(db.GetObj(0));
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->text, "hello");
    EXPECT_EQ(rec->kind, Large);
    // The row writes flag names without their LayoutFlags_ prefix; Busy|Done gives 1 | 2 = 3.
    EXPECT_EQ(rec->state, LayoutFlags_Busy | LayoutFlags_Done);
    ASSERT_NE(rec->inner, nullptr);
    EXPECT_EQ(rec->inner->a, 7);
    EXPECT_STREQ(rec->inner->label, "inner_label");
    ASSERT_NE(rec->any.m_object, nullptr);
    // A VARDC field does not fix its class, so the row names it before the braces and the record
    // stores the class next to the object pointer.
    EXPECT_EQ(rec->any.m_class, FindDataClassByName("LayoutInner"));
    EXPECT_STREQ(static_cast<LayoutInner*>(rec->any.m_object)->label, "var_label");
    EXPECT_STREQ(rec->names[2], "z");
    ASSERT_EQ(rec->list.m_count, 3);
    EXPECT_EQ(rec->list[2], 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rec->list.m_data) % 4, 0u);
    ASSERT_EQ(rec->strings.m_count, 2);
    EXPECT_STREQ(rec->strings[1], "s2");
    ASSERT_EQ(rec->inners.m_count, 2);
    EXPECT_STREQ(rec->inners[1]->label, "b");
    EXPECT_EQ(rec->tail, 9);
    EXPECT_EQ(rec->name[0], 'A');
    // [65 66] sets only the first two characters; the rest of the array is zero.
    EXPECT_EQ(rec->name[2], 0);
    // From [1 2 3] the first component lands in bits 16 to 23 and the third in the low byte, and
    // the alpha that was not given becomes FF.
    EXPECT_EQ(rec->colour, 0xFF010203u);
    EXPECT_EQ(rec->v3.z, 3.0f);
}

TEST_F(LDataClassTest, NumbersOnlyRecordIsNotMoved) {
    ASSERT_TRUE(Header("DATACLASS(Plain)\n int32 a;\n float b;\nENDCLASS\n"));
    const LDataClass* cls = FindDataClassByName("Plain");
    alignas(8) uint8_t buffer[64];
    LDataClassPacker packer(buffer, sizeof(buffer), cls);
    // A new packer already counts the record itself, before any field is written.
    EXPECT_EQ(packer.GetLength(), cls->GetSize());
    int32_t values[2] = {5, 6};
    std::memcpy(buffer, values, 8);
    // The distance would show up in a pointer field; this class has none, so both values must stay
    // as they are.
    cls->Relocate(buffer, 1000);
    EXPECT_EQ(std::memcmp(buffer, values, 8), 0);
}

}  // namespace

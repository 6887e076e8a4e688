/*
 * Checks that objects of registered classes survive a trip through a file, in text and in binary
 * form. Registrars at file scope tie a class name to a factory, and GetClass() leads from an
 * object back to its registrar. SaveSObject() writes the records and LoadSObject() must read them
 * in the same order; pointers between objects hold only once ApplyFixups() has run. Further tests
 * cover the lookup by name, the text and saved form of EpochMark, and the zeroed start of damage
 * records.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "services/DamageInfo.h"
#include "program/EpochMark.h"
#include "services/SObject.h"

namespace {

namespace fs = std::filesystem;

class TestMission : public SObject {
public:
    // Reads the fields in the order Save() writes them. The value is judged last, so a refused
    // record has still been read to its end.
    bool Load(FileReader& r) override {
        return FileReadInt(r, m_value) && FileReadPointer(r, m_self, "self") && m_value >= 0;
    }
    bool Save(FileWriter& w) override {
        return FileWriteInt(w, m_value, "value") && FileWritePointer(w, m_self, "self");
    }
    const SObjectRegistrar* GetClass() const override;

    int32_t m_value = 0;
    SObject* m_self = nullptr;
};

// Inherits Load() and Save(); its own GetClass() is what has it saved under the long name.
class LongNamed : public TestMission {
public:
    const SObjectRegistrar* GetClass() const override;
};

// Adds nothing but a type of its own, by which dynamic_cast can tell which of the two factories
// made an object.
class Impostor : public TestMission {};

// Objects at file scope in one source file are constructed from top to bottom, so this one
// registers before s_duplicate.
SObjectRegistrar s_testMission("TestMission", [] { return static_cast<SObject*>(new TestMission); });
// The second registration of a name is never found.
SObjectRegistrar s_duplicate("TestMission", [] { return static_cast<SObject*>(new Impostor); });
const char kLongName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc";  // 39 characters
// 39 characters and the terminator just fill 40 bytes, the size of the name field written by hand
// below.
static_assert(sizeof(kLongName) == 40);
SObjectRegistrar s_long(kLongName, [] { return static_cast<SObject*>(new LongNamed); });
// One character more, which needs 41 bytes with the terminator; the lookup test expects this name
// not to be found.
SObjectRegistrar s_tooLong("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd",
                           [] { return static_cast<SObject*>(nullptr); });

const SObjectRegistrar* TestMission::GetClass() const { return &s_testMission; }
const SObjectRegistrar* LongNamed::GetClass() const { return &s_long; }

class SObjectTest : public ::testing::TestWithParam<bool> {
protected:
    // A parameterized test's name holds a slash, as in "SomeTest/Binary", which would act as a
    // directory in the path. It becomes "SomeTest_Binary", so each form also has a file of its
    // own.
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        m_path = (fs::temp_directory_path() / ("palisade_sobject_" + name + ".sav")).string();
    }
    void TearDown() override { fs::remove(m_path); }
    std::string m_path;
};

TEST_P(SObjectTest, SaveAndLoadRecreateTheClassAndMapItsPointer) {
    TestMission out;
    out.m_value = 41;
    // Points at itself, so after the load the pointer must lead to the new object and not to this
    // one.
    out.m_self = &out;
    LongNamed longNamed;
    TestMission hidden;
    hidden.SetNotSaved(true);
    {
        FileWriterDisk w(m_path);
        w.SetBinary(GetParam());
        ASSERT_TRUE(SaveSObject(w, &out));
        ASSERT_TRUE(SaveSObject(w, &hidden));
        ASSERT_TRUE(SaveSObject(w, &longNamed));
        ASSERT_TRUE(SaveSObject(w, nullptr));
        // Reading 99 back shows that the four loads before it took exactly their own records.
        ASSERT_TRUE(FileWriteInt(w, 99, "after"));
    }
    FileReader r(m_path);
    r.SetBinary(GetParam());
    // A null result alone is ambiguous: with ok true the record held no object, with ok false the
    // load failed.
    bool ok = false;
    SObject* in = LoadSObject(r, &ok);
    ASSERT_TRUE(ok);
    auto* mission = dynamic_cast<TestMission*>(in);
    ASSERT_NE(mission, nullptr);
    EXPECT_EQ(dynamic_cast<Impostor*>(in), nullptr);  // the first registration wins
    EXPECT_EQ(mission->m_value, 41);

    // The not-saved object left a record that reads back as no object.
    ok = false;
    EXPECT_EQ(LoadSObject(r, &ok), nullptr);
    EXPECT_TRUE(ok);
    SObject* second = LoadSObject(r, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(dynamic_cast<LongNamed*>(second), nullptr);
    EXPECT_EQ(LoadSObject(r, &ok), nullptr);
    EXPECT_TRUE(ok);
    int32_t after = 0;
    ASSERT_TRUE(FileReadInt(r, after));
    EXPECT_EQ(after, 99);

    // Until this call m_self can't be relied on; the fixups put the new address in place of the
    // stored id.
    r.ApplyFixups();
    EXPECT_EQ(mission->m_self, in);
    delete in;
    delete second;
}

TEST_P(SObjectTest, UnknownClassOrFailedLoadGivesNothing) {
    TestMission bad;
    bad.m_value = -1;  // its Load refuses negative values
    bad.m_self = &bad;
    TestMission ghost;
    {
        FileWriterDisk w(m_path);
        w.SetBinary(GetParam());
        // Writes the head of a record by hand, under a name nobody registered. &ghost is the first
        // pointer written and takes id 1, so bad gets id 2.
        char name[40] = "NoSuchClass";
        ASSERT_TRUE(FileWriteString(w, name, 40, "name"));
        ASSERT_TRUE(FileWritePointer(w, &ghost, "sObject"));
        ASSERT_TRUE(SaveSObject(w, &bad));
    }
    FileReader r(m_path);
    r.SetBinary(GetParam());
    bool ok = true;
    EXPECT_EQ(LoadSObject(r, &ok), nullptr);
    EXPECT_FALSE(ok);
    // The failed object is gone and nothing maps to it any more.
    SObject* field = &ghost;
    uint32_t stored = 2;  // bad's id
    // Added before bad is loaded, while its id is still open. The field starts out non-null, so
    // the null at the end shows that the fixup was applied.
    r.AddFixup(
        &field, [](void* f, void* o) { *static_cast<SObject**>(f) = static_cast<SObject*>(o); }, stored,
        "probe");
    EXPECT_EQ(LoadSObject(r, &ok), nullptr);
    EXPECT_FALSE(ok);
    r.ApplyFixups();
    EXPECT_EQ(field, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Forms, SObjectTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Binary" : "Text"; });

TEST(SObjectRegistryTest, Lookup) {
    // Two registrars carry this name; the address shows that the first is found.
    EXPECT_EQ(FindSObjectClass("TestMission"), &s_testMission);
    EXPECT_EQ(FindSObjectClass(kLongName), &s_long);
    EXPECT_EQ(FindSObjectClass("testmission"), nullptr);  // exact names only
    EXPECT_EQ(FindSObjectClass(""), nullptr);
    EXPECT_EQ(FindSObjectClass("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"), nullptr);
}

TEST(EpochMarkTest, TextAndSaveForm) {
    // Padded to five characters with one decimal; longer text is not cut. -0.25 lies exactly
    // between two results and goes to the even digit, -0.2.
    EXPECT_STREQ(EpochMark(5.0f).ToText().c_str(), "  5.0");
    EXPECT_STREQ(EpochMark(12345.67f).ToText().c_str(), "12345.7");
    EXPECT_STREQ(EpochMark(-0.25f).ToText().c_str(), " -0.2");
    EXPECT_EQ(EpochMark("2286.5").GetValue(), 2286.5f);
    EXPECT_EQ(EpochMark("junk").GetValue(), 0.0f);
    EpochMark m(1.0f);
    m.Add(0.5f);
    EXPECT_EQ(m.GetValue(), 1.5f);

    const std::string path =
        (fs::temp_directory_path() / ("palisade_epochmark_" + std::to_string(getpid()) + ".sav")).string();
    {
        // Neither writer nor reader calls SetBinary() here, so both use their default form.
        FileWriterDisk w(path);
        ASSERT_TRUE(m.Save(w));
    }
    FileReader r(path);
    EpochMark back;
    ASSERT_TRUE(back.Load(r));
    EXPECT_EQ(back.GetValue(), 1.5f);
    fs::remove(path);
}

TEST(SmallRecordsTest, DamageRecordsStartZeroed) {
    alignas(DamageReport) unsigned char storage[sizeof(DamageReport)];
    // Filled with a non-zero pattern first, so zeros found later must come from the constructor
    // and not from fresh memory.
    std::memset(storage, 0xCD, sizeof(storage));
    auto* report = new (storage) DamageReport;
    const DamageInfo& d = report->m_damage;
    EXPECT_EQ(d.m_amount, 0.0f);
    EXPECT_EQ(d.m_word6, 0);
    EXPECT_EQ(d.m_kind, 0);
    EXPECT_EQ(report->m_pointer, nullptr);
    for (uint8_t f : report->m_flags) EXPECT_EQ(f, 0);
    // An object built by placement new needs its destructor called by hand; the storage itself is
    // on the stack and is not deleted.
    report->~DamageReport();

    DamageInfo hit;
    hit.m_amount = 2.0f;
    int32_t bits;
    std::memcpy(&bits, &hit.m_amount, 4);
    EXPECT_FALSE(DiffersFromWord(bits, &hit));
    // One more in the bit pattern is the next float above 2.0, so even the smallest difference
    // counts.
    EXPECT_TRUE(DiffersFromWord(bits + 1, &hit));

    const auto [s, c] = SinCos(0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
}

}  // namespace

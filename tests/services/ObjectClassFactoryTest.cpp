/*
 * Checks how the factory gets from an odf id to a record: it reads the file's label, finds the
 * maker with that label regardless of case and lets it derive a record. Asking again for the same
 * id returns the same record. TestClass plays both parts, the prototype that is registered as
 * maker and the record derived from it.
 */
#include "services/ObjectClassFactory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OdfTestTree.h"

namespace {

// A small family of records: each kind reads "value" from its file.
class TestClass : public ObjectClass {
public:
    TestClass(ObjectClassFactory& factory, const char* label, bool prototype)
        : m_factory(factory), m_label(label) {
        // Derived records pass false here, so they do not register as further makers for the same
        // label.
        if (prototype) factory.AddMaker(this);
    }
    // AddLoaded makes the record known to the factory, while m_made owns it. Records therefore die
    // with their prototype, and callers must not delete what GetClass returns.
    ObjectClass* DeriveFromOdf(ParameterDB& file) override {
        ++m_derived;
        TestClass* record = new TestClass(m_factory, m_label, false);
        record->SetOdfId(file.GetOdfId());
        file.GetInt("value", record->m_value, -1);
        m_factory.AddLoaded(record);
        m_made.emplace_back(record);
        return record;
    }
    const char* GetClassLabel() const override { return m_label; }

    int32_t m_value = 0;
    // Counts calls on the prototype, which tells a remembered record from a second read of the
    // file.
    int m_derived = 0;

private:
    ObjectClassFactory& m_factory;
    const char* m_label;
    std::vector<std::unique_ptr<TestClass>> m_made;
};

using ObjectClassFactoryTest = OdfTestTree;

TEST_F(ObjectClassFactoryTest, BuildsEachRecordOnceByItsLabel) {
    Write("odf/ships/fighter.odf", "classLabel = \"CRAFT\"\nvalue = 7\n");
    Write("odf/ships/mine.odf", "classLabel = \"mine\"\nvalue = 3\n");
    Write("odf/ships/base.odf", "value = 1\n");
    Write("odf/ships/odd.odf", "classLabel = \"station\"\n");
    Scan();

    ObjectClassFactory factory;
    TestClass craft(factory, "craft", true);
    TestClass mine(factory, "Mine", true);

    const OdfId fighterId(OdfId().SetName("fighter.odf"));
    ObjectClass* fighter = factory.GetClass(fighterId);
    ASSERT_NE(fighter, nullptr);
    EXPECT_EQ(fighter->GetOdfId(), fighterId);
    EXPECT_EQ(static_cast<TestClass*>(fighter)->m_value, 7);
    EXPECT_EQ(factory.GetClass(fighterId), fighter);
    EXPECT_EQ(craft.m_derived, 1);  // the file was opened once

    ObjectClass* m = factory.GetClass(OdfId(OdfId().SetName("mine")));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->GetClassLabel(), "Mine");
    EXPECT_EQ(mine.m_derived, 1);
    // The two are fighter and mine. The other two files were scanned but not asked for, so they
    // have no record.
    EXPECT_EQ(factory.GetLoaded().Count(), 2);

    EXPECT_EQ(factory.GetClass(OdfId()), nullptr);
    EXPECT_EQ(factory.GetClass(OdfId(999)), nullptr);
}

TEST_F(ObjectClassFactoryTest, UnknownLabelGivesNothingAndOneWarning) {
    Write("odf/ships/odd.odf", "classLabel = \"station\"\n");
    Write("odf/ships/plain.odf", "value = 1\n");
    Scan();
    ObjectClassFactory factory;
    TestClass craft(factory, "craft", true);

    LogCapture capture;
    EXPECT_EQ(factory.GetClass(OdfId(OdfId().SetName("odd.odf"))), nullptr);
    EXPECT_EQ(factory.GetClass(OdfId(OdfId().SetName("plain.odf"))), nullptr);
    const std::string log = capture.Finish();
    EXPECT_THAT(log, ::testing::HasSubstr("Missing class station in odd.odf."));
    // The file has no classLabel, so the label is empty and two blanks meet in the message.
    EXPECT_THAT(log, ::testing::HasSubstr("Missing class  in plain.odf."));
    EXPECT_EQ(craft.m_derived, 0);
}

}  // namespace

// What the formation manager reads of real crafts: the class from
// "shipClass", and the ships no group takes (starbases, disabled engines,
// derelicts).
#include <gtest/gtest.h>

#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/ObjectFixture.h"
#include "object/ShipSystem.h"
#include "tactical/Formation.h"
#include "tactical/FormationManager.h"

namespace {

// Runs the installed formation hooks against crafts built from four small class files, so the
// tests check what the real describe service reports rather than a stub's answer.
class FormationCrafts : public ObjectWorld {
protected:
    // battle.odf is the one class here that asks for engines. base.odf names an ordinary class
    // beside its starbase flag, so a test can tell which of the two wins.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/ships/battle.odf",
             "classLabel = \"craft\"\nshipClass = \"Battleship\"\nhasEngines = 1\nenginesLevel = 900\n"},
            {"odf/ships/scout.odf", "classLabel = \"craft\"\nshipClass = \"scout\"\n"},
            {"odf/ships/base.odf", "classLabel = \"craft\"\nshipClass = \"cruiser\"\nis_starbase = 1\n"},
            {"odf/ships/dock.odf", "classLabel = \"craft\"\nshipClass = \"support\"\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        // The services are global state: save them before the reset, or TearDown would put back an
        // emptied table and later tests would inherit it.
        m_saved = GetFormationServices();
        GetFormationServices() = FormationServices();
        InstallFormationHooks();
    }
    void TearDown() override {
        GetFormationServices() = m_saved;
        ObjectWorld::TearDown();
    }
    // Returns null both for an unknown class and for an object that is no Craft. EXPECT does not
    // stop the test, so callers must assert the pointer before using it.
    Craft* Build(const char* file) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        return c ? dynamic_cast<Craft*>(
                       c->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1))
                 : nullptr;
    }
    // Returns a snapshot: later changes to the craft show only in a new call. ASSERT cannot be
    // used in a function that returns a value, hence EXPECT.
    FormationShip Describe(const Craft& craft) {
        FormationShip out;
        EXPECT_TRUE(GetFormationServices().describe(craft.GetHandle(), out));
        return out;
    }
    FormationServices m_saved;
};

TEST_F(FormationCrafts, ClassComesFromShipClassAndStarbasesDisabledEnginesAndDerelictsAreFlagged) {
    Craft* battle = Build("battle.odf");
    Craft* scout = Build("scout.odf");
    Craft* base = Build("base.odf");
    ASSERT_TRUE(battle && scout && base);
    ASSERT_NE(GetFormationServices().describe, nullptr);

    FormationShip b = Describe(*battle);
    EXPECT_EQ(b.classCode, FCLASS_BATTLESHIP);
    EXPECT_FALSE(b.starbase || b.engineDisabled || b.derelict);
    EXPECT_EQ(Describe(*scout).classCode, FCLASS_SCOUT);
    // The file says "cruiser", so FCLASS_OTHER here shows that is_starbase overrides shipClass.
    const FormationShip s = Describe(*base);
    EXPECT_EQ(s.classCode, FCLASS_OTHER);  // starbases are always "other"
    EXPECT_TRUE(s.starbase);

    ShipSystem* engines = battle->GetSystem(SYSTEM_ENGINES);
    ASSERT_NE(engines, nullptr);
    engines->m_disabled = true;
    EXPECT_TRUE(Describe(*battle).engineDisabled);
    engines->m_disabled = false;
    scout->m_derelict = true;
    EXPECT_TRUE(Describe(*scout).derelict);
}

// A craft with no engines at all (a mining station the select-all key
// takes) joins no moving group, so it can never lead a move.
TEST_F(FormationCrafts, ACraftWithoutEnginesJoinsNoGroup) {
    Craft* battle = Build("battle.odf");
    Craft* dock = Build("dock.odf");
    ASSERT_TRUE(battle && dock);
    ASSERT_EQ(dock->GetSystem(SYSTEM_ENGINES), nullptr);
    // A missing engine system is reported just like one with m_disabled set.
    EXPECT_TRUE(Describe(*dock).engineDisabled);
    ShipGroup group;
    EXPECT_FALSE(group.Add(Describe(*dock)));
    EXPECT_TRUE(group.ships.empty()) << "not even as the first";
    EXPECT_TRUE(group.Add(Describe(*battle)));
    // The second refusal covers a group that already has a member; the first covered an empty one.
    EXPECT_FALSE(group.Add(Describe(*dock)));
    ASSERT_EQ(group.ships.size(), 1u);
    EXPECT_EQ(group.ships[0].radius, battle->GetRadius()) << "the ship with engines";
}

}  // namespace

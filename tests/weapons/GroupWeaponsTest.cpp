// Group weapons: a selection divided into groups that meet a weapon class's
// requirement list, and the bio-pulse record's keys.
#include <gtest/gtest.h>

#include <vector>

#include "WeaponsFixture.h"
#include "object/Craft.h"
#include "weapons/BioPulse.h"
#include "weapons/SpecialSituation.h"
#include "weapons/Weapon.h"

namespace {

// A weapon that keeps the groups it was handed.
struct Grouper : Weapon {
    // No ships are handed to the base weapon here; the tests call FormGroups directly with their
    // own selection, so the constructor needs only the class under test and the owner.
    Grouper(WeaponClass* c, GameObject* owner) : Weapon(c, owner, {}, false) {}
    // Each group formed adds one entry to both lists, so groups[i] and arguments[i] belong to the
    // same call, and the order of the calls is kept for comparison.
    void OnGroupFormed(const std::vector<EntityHandle>& members, EntityHandle argument) override {
        groups.push_back(members);
        arguments.push_back(argument);
    }
    std::vector<std::vector<EntityHandle>> groups;
    std::vector<EntityHandle> arguments;
};

struct GroupWorld : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        // Both ship classes share this text, so ka and kb differ in nothing but the file name that
        // the multiReqClass keys ask for.
        const std::string ship = "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\n";
        return {
            {"odf/ships/ka.odf", ship},
            {"odf/ships/kb.odf", ship},
            {"odf/weapons/vorlance/pair.odf",
             "classLabel = \"weapon\"\nweaponType = special\nmultiReqClass0 = \"ka\"\nmultiReqMin0 = 1\n"
             "multiReqMax0 = 1\nmultiReqClass1 = \"kb\"\nmultiReqMin1 = 2\nmultiReqMax1 = 2\n"},
            {"odf/weapons/vorlance/roomy.odf",
             "classLabel = \"weapon\"\nweaponType = special\nmultiReqClass0 = \"ka\"\nmultiReqMin0 = 1\n"
             "multiReqMax0 = 1\nmultiReqClass1 = \"kb\"\nmultiReqMin1 = 1\nmultiReqMax1 = 3\n"},
            {"odf/weapons/vorlance/none.odf",
             "classLabel = \"weapon\"\nweaponType = special\nmultiReqClass0 = \"ka\"\nmultiReqMin0 = 0\n"
             "multiReqMax0 = 2\n"},
            {"odf/weapons/vorlance/seedless.odf",
             "classLabel = \"weapon\"\nweaponType = special\nmultiReqClass0 = \"kb\"\nmultiReqMin0 = 0\n"
             "multiReqMax0 = 2\nmultiReqClass1 = \"ka\"\nmultiReqMin1 = 0\nmultiReqMax1 = 1\n"},
            {"odf/weapons/vorlance/pulse_main.odf", "classLabel = \"vorlance\"\nshotSpeed = 120\n"},
            {"odf/weapons/vorlance/pulse.odf",
             "classLabel = \"biopulse\"\nweaponType = special\nmainDelay = 2.5\ndamageRate = 30\n"
             "frigateOrdnance = \"pulse_main\"\n"},
        };
    }
    GameObject* Ship(const char* file, float x) { return BuildAt(file, 1, Vector3(x, 0.0f, 0.0f)); }
};

TEST_F(GroupWorld, TheSelectionIsDividedAsTheRequirementsSay) {
    struct Row {
        const char* rule;
        const char* weapon;
        std::vector<const char*> ships;        // along x, 100 apart; the first is the owner
        std::vector<std::vector<int>> groups;  // indices into ships
    };
    // In the six-ship row the ka at 300 seeds the first group and takes the kb ships at 200 and
    // 400, each 100 away. The ka at 0 is left with those at 100 and 500. Groups start with a
    // member of multiReqClass0, which is why the lone ka in the seedless row forms none although
    // it fits the second requirement.
    const Row rows[] = {
        {"A 1..1 with B 2..2 makes one group; a fourth B is left out",
         "pair.odf",
         {"ka.odf", "kb.odf", "kb.odf", "kb.odf"},
         {{0, 1, 2}}},
        {"two of each class make two groups, nearest members first",
         "pair.odf",
         {"ka.odf", "kb.odf", "kb.odf", "ka.odf", "kb.odf", "kb.odf"},
         {{3, 2, 4}, {0, 1, 5}}},
        {"the rest are spread up to the maximum",
         "roomy.odf",
         {"ka.odf", "kb.odf", "kb.odf", "kb.odf"},
         {{0, 1, 2, 3}}},
        {"too few for the minimum: no group", "pair.odf", {"ka.odf", "kb.odf"}, {}},
        {"a minimum of 0 ends when the pool is empty",
         "none.odf",
         {"ka.odf", "ka.odf", "ka.odf"},
         {{2}, {0}, {1}}},
        {"no seed-class member left: the loop stops", "seedless.odf", {"ka.odf"}, {}},
    };
    for (const Row& r : rows) {
        std::vector<GameObject*> ships;
        for (size_t i = 0; i < r.ships.size(); ++i) ships.push_back(Ship(r.ships[i], 100.0f * float(i)));
        WeaponClass* c = WeaponRecord(r.weapon);
        ASSERT_NE(c, nullptr) << r.rule;
        Grouper w(c, ships[0]);
        // The handles keep the order of the row, so the owner, ships[0], comes first, as
        // FormGroups needs before it forms a group.
        std::vector<EntityHandle> handles;
        for (GameObject* o : ships) handles.push_back(o->GetHandle());
        // The 77 is an arbitrary marker; it has to come back unchanged with each group formed.
        w.FormGroups(handles, 77);
        std::vector<std::vector<EntityHandle>> wanted;
        for (const auto& g : r.groups) {
            wanted.emplace_back();
            for (int i : g) wanted.back().push_back(ships[size_t(i)]->GetHandle());
        }
        // Vectors compare element by element, so the order of the groups and of the members inside
        // them counts too: {3, 2, 4} would not match {3, 4, 2}.
        EXPECT_EQ(w.groups, wanted) << r.rule;
        for (EntityHandle a : w.arguments) EXPECT_EQ(a, 77u) << r.rule;
        // Candidates that do not start with the owner form nothing.
        Grouper other(c, ships.back());
        other.FormGroups(handles, 77);
        // A row with one ship is passed over, because there ships.back() is the owner itself and
        // the selection does start with it.
        if (ships.size() > 1) EXPECT_TRUE(other.groups.empty()) << r.rule;
        // The next row places its own ships from x = 0 again, so this row's go first. The pointers
        // in ships must not be used after this.
        for (GameObject* o : ships) o->Remove();
        GameObject::DeleteAllObjects();
    }
}

TEST_F(GroupWorld, TheBioPulseRecordReadsItsKeysOverThePrototype) {
    const auto* c = dynamic_cast<const BioPulseClass*>(WeaponRecord("pulse.odf"));
    // The cast gives null both for a missing record and for a record of another class, so this one
    // check covers both before c is read.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_kindTag, MakeKindTag("BIOP"));
    EXPECT_TRUE(c->m_toggle);
    EXPECT_FLOAT_EQ(c->m_mainDelay, 2.5f);
    EXPECT_FLOAT_EQ(c->m_damageRate, 30.0f);
    EXPECT_FLOAT_EQ(c->m_formationBehind, 400.0f) << "the prototype's";
    EXPECT_FLOAT_EQ(c->m_formationRadius, 400.0f);
    EXPECT_FLOAT_EQ(c->m_chargeDelay, 2.0f);
    EXPECT_FLOAT_EQ(c->m_specialEnergyLossRate, 100.0f);
    // Only frigateOrdnance is named in the file, so that pointer is resolved to a record while the
    // battle one stays null.
    EXPECT_NE(c->m_frigateOrdnance, nullptr);
    EXPECT_EQ(c->m_battleOrdnance, nullptr);
    SpecialSituation s;
    EXPECT_EQ(c->GetTargetWeight(s, nullptr), 0.0f);
}

}  // namespace

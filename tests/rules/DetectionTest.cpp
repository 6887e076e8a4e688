// The detection pass: which teams see each entity, headless.
#include <gtest/gtest.h>

#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "object/SensorSystem.h"
#include "program/Program.h"
#include "object/Scanner.h"
#include "rules/Team.h"
#include "rules/Terramap.h"

namespace {

class PlanetObject : public TestObject {
public:
    using TestObject::TestObject;
    bool IsPlanet() const override { return true; }
};

class CloakedObject : public TestObject {
public:
    using TestObject::TestObject;
    bool IsFullyCloaked() const override { return true; }
};

// A scanner of fixed range and team riding on an entity.
class PlainScanner : public Scanner {
public:
    // The base class gets the same values, but the overrides answer from the copies kept here. The
    // owner is only pointed to and must outlive the scanner.
    PlainScanner(bool seesCloaked, Entity* owner, float range, int32_t team)
        : Scanner(seesCloaked, owner, range), m_owner(owner), m_range(range), m_team(team) {}
    float GetRange() const override { return m_range; }
    Entity* GetOwner() const override { return m_owner; }
    int32_t GetTeam() const override { return m_team; }
    Entity* m_owner;
    float m_range;
    int32_t m_team;
};

// Kept at file level because the focusCraft hook is a lambda without captures.
Craft* s_focus = nullptr;

// Builds a world with teams, scanners and a large map box, in which tests place objects, run
// UpdateScanners and read the visibility masks. Bit t of a mask stands for team t, so 1u << 2
// means seen by team 2.
class Detection : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"odf/ships/eye.odf",
                 "classLabel = \"craft\"\nhasHull = 1\nhasSensors = 1\nsensorsLevel = 1000\n"}};
    }
    void SetUp() override {
        // Scanners open before the world and close after it, so they are available for the whole
        // life of the objects.
        OpenScanners();
        ObjectWorld::SetUp();
        InstallTeamHooks();
        CreateTeams();
        for (int32_t t = 0; t < kTeamTableSize; ++t) GetTeam(t)->RecomputeMasks();
        // Objects beyond this box are not detected at all, unless they are planets; the tests
        // place some at 20000 and 50000 to show it.
        GetTerramap().Set(-10000, -10000, -10000, 10000, 10000, 10000);
        m_savedRange = cfg_baseSensorRange;
        cfg_baseSensorRange = 2000.0f;  // the sensor range is then the sensor level
        cfg_ShowAllCloakedShips = 0;
        s_focus = nullptr;
    }
    void TearDown() override {
        // Puts the default hooks back, so that the nebula and focus lambdas of one test do not
        // reach the next.
        GetScannerServices() = ScannerServices();
        cfg_baseSensorRange = m_savedRange;
        cfg_ShowAllCloakedShips = 0;
        ObjectWorld::TearDown();
        DestroyTeams();
        CloseScanners();
    }
    Craft* Eye(int32_t team, const Vector3& at) {
        Matrix34 t = Matrix34Identity;
        // Row 3 of the matrix holds the translation.
        t.SetRow(3, at);
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("eye.odf");
        // The cast holds because eye.odf declares the class label craft.
        return static_cast<Craft*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1));
    }
    // Creates a T directly instead of through the class's factory, so a test can use its own
    // subclass with the data of testa.odf. The object still has to be built, placed and given a
    // team by hand, as done here.
    template <typename T>
    T* Plain(int32_t team, const Vector3& at) {
        T* o = NewPooledObject<T>(*GameObjectClass::BuildRuntimeClassByName("testa.odf"), false);
        o->Build();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        o->InitTransform(t);
        o->InitTeam(team);
        return o;
    }
    float m_savedRange = 1.0f;
};

TEST_F(Detection, ASensorSeesWithinRangePlusRadiusAndNotBeyond) {
    Craft* watcher = Eye(2, Vector3(0, 0, 0));
    ASSERT_NE(watcher, nullptr);
    const float range = dynamic_cast<SensorSystem*>(watcher->GetSystem(SYSTEM_SENSORS))->GetRange();
    ASSERT_FLOAT_EQ(range, 1000.0f);
    Craft* near = Eye(1, Vector3(0, 0, 0));
    // The object's own radius counts towards the distance, so near has to be built before its
    // final place is known. One unit inside and one unit outside this reach then test the edge
    // from both sides.
    const float reach = range + near->GetSphere().radius;
    near->SetPosition(Vector3(reach - 1.0f, 0, 0));
    Craft* far = Eye(1, Vector3(-(reach + 1.0f), 0, 0));
    UpdateScanners(0.1f);
    const uint32_t team1 = 1u << 1, team2 = 1u << 2;
    // An object is visible to its own team as well as to the team whose sensor reaches it.
    EXPECT_EQ(near->isVisible, team1 | team2);
    EXPECT_EQ(near->m_lastSeen[2], static_cast<float>(g_Program.GetCycleCount()));
    EXPECT_EQ(far->isVisible & team2, 0u);
    EXPECT_EQ(far->m_lastSeen[2], 0.0f);
    // The previous mask is kept and seen-ever only grows.
    far->SetPosition(Vector3(reach - 1.0f, 0, 0));
    UpdateScanners(0.1f);
    EXPECT_EQ(far->isVisible, team1 | team2);
    far->SetPosition(Vector3(-(reach + 1.0f), 0, 0));
    UpdateScanners(0.1f);
    // Each pass moves the mask of the pass before into wasVisible. Far was seen by team 2 in the
    // second pass and not in the third, so the bit is left in wasVisible and seen but is gone from
    // isVisible.
    EXPECT_EQ(far->wasVisible, team1 | team2);
    EXPECT_EQ(far->isVisible, team1);
    EXPECT_EQ(far->seen, team1 | team2);
}

TEST_F(Detection, BoxPlanetsHiddenAndExcludedObjects) {
    Eye(2, Vector3(0, 0, 0));
    TestObject* outside = Plain<TestObject>(1, Vector3(20000, 0, 0));
    PlanetObject* planet = Plain<PlanetObject>(1, Vector3(50000, 0, 0));
    TestObject* hidden = Plain<TestObject>(1, Vector3(10, 0, 0));
    hidden->isHidden = 1;
    GameObject* excluded = GameObjectClass::BuildRuntimeClassByName("testa.odf")->NewObject(true);
    excluded->BuildAsCurrent();  // the world frees the current object
    excluded->InitTeam(3);
    UpdateScanners(0.1f);
    // Outside the box even the object's own team loses sight of it.
    EXPECT_EQ(outside->isVisible, 0u);
    // The planet lies farther out still, yet gets all 16 team bits.
    EXPECT_EQ(planet->isVisible, 0xffffu);
    EXPECT_EQ(planet->seen, 0xffffu);
    EXPECT_EQ(hidden->isVisible, 0u);
    EXPECT_EQ(excluded->GetTeam(), 3);
    EXPECT_EQ(excluded->isVisible, 1u << 3);  // its own team only, though a sensor is near
    cfg_ShowAllCloakedShips = 1;
    UpdateScanners(0.1f);
    // With the switch on, the hidden object is treated like any other: its own team and the eye of
    // team 2 see it.
    EXPECT_EQ(hidden->isVisible, (1u << 1) | (1u << 2));
}

TEST_F(Detection, CloakedObjectsNeedAScannerThatSeesCloaked) {
    Entity post;
    Plain<CloakedObject>(1, Vector3(5, 0, 0));
    // The cast relies on the first object in the list being the one just built.
    CloakedObject* cloaked = static_cast<CloakedObject*>(GameObject::GetFirst());
    {
        // The inner scope ends this scanner's life before the second one starts, which is why team
        // 2 is missing from the last mask of the test.
        PlainScanner blind(false, &post, 500.0f, 2);
        UpdateScanners(0.1f);
        EXPECT_EQ(cloaked->isVisible, 1u << 1);
        cfg_ShowAllCloakedShips = 1;
        UpdateScanners(0.1f);
        EXPECT_EQ(cloaked->isVisible, (1u << 1) | (1u << 2));
        // Turned off again so that the seer below has to find the object by its own ability.
        cfg_ShowAllCloakedShips = 0;
    }
    // A scanner that sees cloaked objects needs no switch.
    PlainScanner seer(true, &post, 500.0f, 4);
    UpdateScanners(0.1f);
    EXPECT_EQ(cloaked->isVisible, (1u << 1) | (1u << 4));
}

// Only its address is used, as the identity of the one nebula.
int s_nebula;

TEST_F(Detection, ASensorBlockingNebulaHidesFromScannersOutsideIt) {
    GetScannerServices().nebulaAt = [](const Vector3& p) -> void* {
        return p.x > 50.0f ? &s_nebula : nullptr;
    };
    GetScannerServices().nebulaBlocksSensors = [](void* n) { return n == &s_nebula; };
    Craft* watcher = Eye(2, Vector3(0, 0, 0));
    Craft* inside = Eye(1, Vector3(100, 0, 0));
    // The flag is set by hand; the hook places the nebula at x above 50, so the craft at 100 is
    // inside and the watcher at 0 is outside. Distance is no obstacle, as the sensors reach 1000.
    inside->m_inNebula = true;
    UpdateScanners(0.1f);
    EXPECT_EQ(inside->isVisible, 1u << 1);
    watcher->SetPosition(Vector3(80, 0, 0));  // into the same nebula
    UpdateScanners(0.1f);
    EXPECT_EQ(inside->isVisible, (1u << 1) | (1u << 2));
}

TEST_F(Detection, NearbyHostilesAreOrderedNearestFirstWithinSensorRange) {
    // No session transport: the local player is on the world team 0.
    s_focus = Eye(0, Vector3(0, 0, 0));
    GetScannerServices().focusCraft = [] { return s_focus; };
    // Bit 0 is the mask of team 0, which makes the craft at 100 a friend and keeps it off the
    // list.
    GetGameObjectServices().localTeamMask = [] { return 1u; };
    Eye(2, Vector3(2000, 0, 0));  // beyond 1000
    // The farther hostile is built first, so the expected order can only come from sorting by
    // distance.
    Craft* b = Eye(2, Vector3(600, 0, 0));
    Craft* a = Eye(2, Vector3(0, 0, 300));
    Eye(0, Vector3(100, 0, 0));  // a friend
    UpdateScanners(0.1f);
    EXPECT_EQ(GetNearbyHostiles(), (std::vector<uint32_t>{a->GetHandle(), b->GetHandle()}));
    UpdateScanners(0.1f);
    EXPECT_EQ(GetNearbyHostiles().size(), 2u);  // rebuilt, not appended
}

}  // namespace

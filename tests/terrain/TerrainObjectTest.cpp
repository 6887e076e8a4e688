// Terrain objects, area-effect objects and black holes: the kinds' class
// records and their defaults, terrain that stays where it is put and keeps
// its centre and grid cell in step, the black hole's kill (horizontal, its
// own event radius), its pull and the lookup of the nearest black hole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "object/ObjectFixture.h"
#include "rules/ScannerGrid.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "terrain/AreaEffectObject.h"
#include "terrain/BlackHole.h"
#include "terrain/TerrainObject.h"
#include "terrain/TerrainWiring.h"
#include "weapons/Projectile.h"
#include "weapons/SpecialSituation.h"

namespace {

// Builds objects from small class files held in memory, steps the world or calls one method
// directly, and checks the resulting class records, positions, velocities and death flags. The
// fixture supplies the files, the terrain hooks and ships with a known top speed. A test usually
// places a hole or rock first, adds craft at chosen distances, then runs a cycle, since the
// expected results depend on those distances. Class values are checked through the objects built
// from them, so reading a file and using its values are covered together.
constexpr const char kShip[] =
    "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 500\nhasEngines = 1\nenginesLevel = 900\nmaximumCrew = "
    "5\nattackPower = 4\n";

class TerrainWorld : public ObjectWorld {
protected:
    // Files leave out keys on purpose so that defaults show through: starter_hole.odf names no
    // GravityForce and so pulls with the default 50, and hulk.odf has no engine keys, which gives
    // a craft without an engine system.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/other/rock.odf", "classLabel = \"q88building\"\n"},
            {"odf/other/area.odf", "classLabel = \"areaeffect_obj\"\n"},
            {"odf/other/hole.odf", "classLabel = \"blackhole_obj\"\n"},
            {"odf/other/wide.odf",
             "classLabel = \"blackhole_obj\"\neffectRadius = 500\nGravityRadius = 800\nGravityForce = 50\n"},
            {"odf/other/starter_hole.odf",
             "classLabel = \"blackhole_obj\"\nGravityRadius = 800\nEventRadius = 60\n"},
            {"odf/other/bad_hole.odf",
             "classLabel = \"blackhole_obj\"\nGravityRadius = -5\nEventRadius = nan\nGravityForce = -1\n"},
            {"odf/other/closed_hole.odf", "classLabel = \"blackhole_obj\"\nEventRadius = 0\n"},
            {"odf/ships/ship.odf", kShip},
            {"odf/ships/hulk.odf", "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 500\n"},
        };
    }
    // The hooks go in before the base class sets up its world. The craft services are put back to
    // their defaults here and again in TearDown, so nothing a test installs in them reaches the
    // next one.
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        GetCraftServices() = CraftServices();
    }
    void TearDown() override {
        GetCraftServices() = CraftServices();
        ObjectWorld::TearDown();
    }
    // Places a team 1 craft and sets its engines' top speed to 60, the number the speed checks on
    // pulled ships rely on. The file must name a craft class, because the result is cast without a
    // check; a craft without engines just skips the speed.
    Craft* Ship(const Vector3& at, const char* file = "ship.odf") {
        Craft* c = static_cast<Craft*>(BuildAt(file, 1, at));
        if (auto* engines = dynamic_cast<EngineSystem*>(c->GetSystem(SYSTEM_ENGINES)))
            engines->m_topLevelSpeed = 60.0f;
        return c;
    }
    static void DisableEngines(Craft& c) { c.SetSystemPermanentlyDisabled(SYSTEM_ENGINES, true); }
};

// Gives a missing type a printable name, so the string comparison fails with readable text.
const char* TypeName(const NamedId* id) { return id ? id->GetName() : "(none)"; }

TEST_F(TerrainWorld, EachKindsPrototypeGivesItsTagTypesAndDefaults) {
    struct Case {
        const char* file;
        uint32_t tag;
        const char* object;
        const char* record;
        const char* parent;
        bool avoidMe, below;
    };
    // Each parent is the direct one, so a black hole must report AreaEffectObject and not
    // TerrainObject. The cast at the end of the loop checks separately that the C++ classes derive
    // from TerrainObject as well.
    const Case cases[] = {
        {"rock.odf", 0x424C4447, "TerrainObject", "TerrainObjectClass", "GameObject", true, false},
        {"area.odf", 0x414F424A, "AreaEffectObject", "AreaEffectObjectClass", "TerrainObject", true, false},
        {"hole.odf", 0x424C4B48, "BlackHole", "BlackHoleClass", "AreaEffectObject", true, true},
    };
    for (const Case& c : cases) {
        GameObject* o = BuildAt(c.file, 0, Vector3Zero);
        ASSERT_NE(o, nullptr) << c.file;
        EXPECT_EQ(o->GetClass().m_signature, c.tag) << c.file;
        EXPECT_STREQ(TypeName(o->GetType()), c.object) << c.file;
        EXPECT_STREQ(TypeName(o->GetType()->GetParent()), c.parent) << c.file;
        EXPECT_STREQ(TypeName(o->GetClass().GetType()), c.record) << c.file;
        EXPECT_EQ(o->GetClass().m_avoidMe, c.avoidMe) << c.file;
        EXPECT_EQ(o->GetClass().m_moveBelowCombatArea, c.below) << c.file;
        EXPECT_NE(dynamic_cast<TerrainObject*>(o), nullptr) << c.file;
    }
    const auto& area =
        static_cast<const AreaEffectObjectClass&>(BuildAt("area.odf", 0, Vector3Zero)->GetClass());
    EXPECT_EQ(area.m_effectRadius, 0.0f);
    // hole.odf sets nothing but its label, so these are the defaults. The effect radius equals the
    // event radius of 10, unlike the plain area object's 0.
    const auto& hole = static_cast<const BlackHoleClass&>(BuildAt("hole.odf", 0, Vector3Zero)->GetClass());
    EXPECT_EQ(hole.m_gravityRadius, 50.0f);
    EXPECT_EQ(hole.m_eventRadius, 10.0f);
    EXPECT_EQ(hole.m_effectRadius, 10.0f);
    EXPECT_FLOAT_EQ(hole.m_rotation, 0.02f);
    EXPECT_EQ(hole.m_scaleSize, 1.0f);
    EXPECT_EQ(hole.m_gravityForce, 50.0f);
}

TEST_F(TerrainWorld, BadRadiiAndForceFromAFileAreZeroAndLogged) {
    // Capturing has to start before the object is built, because building it is what reads the bad
    // values.
    LogCapture log;
    const auto& c = static_cast<const BlackHoleClass&>(BuildAt("bad_hole.odf", 0, Vector3Zero)->GetClass());
    const std::string text = log.Finish();
    // Bad values become 0 and do not fall back to the defaults of 50, 10 and 50. The effect
    // radius, which the file does not set, follows the event radius down to 0.
    EXPECT_EQ(c.m_gravityRadius, 0.0f);
    EXPECT_EQ(c.m_eventRadius, 0.0f);
    EXPECT_EQ(c.m_effectRadius, 0.0f);
    EXPECT_EQ(c.m_gravityForce, 0.0f);
    for (const char* key : {"GravityRadius", "EventRadius", "GravityForce"})
        EXPECT_NE(text.find(std::string("\"") + key + "\""), std::string::npos) << key << "\n" << text;
}

TEST_F(TerrainWorld, PlainTerrainSimulatesSavesAndStaysOutsideTheMap) {
    // The map spans 0 to 1000 in x and z, so the start at 5000 and the later move to -3000 are
    // both outside it. The craft built at the same spot shows that the box is really applied
    // during the cycles.
    GetGameObjectServices().mapBox = [](Vector3& lo, Vector3& hi) {
        lo = Vector3(0, -500, 0);
        hi = Vector3(1000, 500, 1000);
        return true;
    };
    const Vector3 outside(5000.0f, 0.0f, 5000.0f);
    GameObject* rock = BuildAt("rock.odf", 0, outside);
    GameObject* ship = BuildAt("testa.odf", 1, outside);
    for (int i = 0; i < 5; ++i) Cycle();
    EXPECT_EQ(rock->GetPosition().x, outside.x);
    EXPECT_EQ(rock->GetTransformPosition().z, outside.z);
    EXPECT_LT(ship->GetTransformPosition().x, 1000.0f) << "a plain object is pushed back inside";
    rock->SetPosition(Vector3(-3000.0f, 0.0f, 20.0f));
    EXPECT_EQ(rock->GetTransformPosition().x, -3000.0f);

    const std::string path = (m_tree.Root() / "rock.sav").string();
    {
        // The inner scope destroys the writer before the reader opens the same file.
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        ASSERT_TRUE(rock->Save(w));
    }
    FileReader r(path);
    r.SetSavedGame(true);
    r.SetVersion(kSaveCurrentVersion);
    GameObject* copy = BuildAt("rock.odf", 0, Vector3(100.0f, 0.0f, 100.0f));
    ASSERT_TRUE(copy->Load(r));
    // The saved centre was (-3000, 0, 20): the copy's own matrix decides.
    EXPECT_EQ(copy->GetPosition().x, 100.0f);
    EXPECT_EQ(copy->GetPosition().z, 100.0f);
}

TEST_F(TerrainWorld, SetPositionMovesTheCentreAndTheGridCellInOneCall) {
    GameObject* rock = BuildAt("rock.odf", 0, Vector3Zero);
    const Vector3 to(3000.0f, 0.0f, -2500.0f);
    rock->SetPosition(to);
    EXPECT_EQ(rock->GetPosition().x, to.x);
    EXPECT_EQ(rock->GetPosition().z, to.z);
    // Walks the linked results of a small sphere query. No cycle runs between the move and the
    // query, so SetPosition itself must have updated the grid, and the old cell must no longer
    // hold the rock.
    auto found = [&](const Vector3& at) {
        for (ScannerGridEntry* e = FindGameObjectsInSphere(at, 5.0f); e; e = e->resultLink)
            if (e->owner == rock) return true;
        return false;
    };
    EXPECT_TRUE(found(to));
    EXPECT_FALSE(found(Vector3Zero));
}

TEST_F(TerrainWorld, TerrainToldToDieLeavesAtItsNextStepWithoutBeingSimulated) {
    GameObject* rock = BuildAt("rock.odf", 0, Vector3Zero);
    // The handle is taken while the rock is alive and looked up after the step; the rock pointer
    // is not used again once the cycle has run.
    const EntityHandle handle = rock->GetHandle();
    const int32_t before = GameObject::GetObjectCount();
    rock->SetDying(true);
    Cycle();
    EXPECT_EQ(GetEntityPointerManager().Lookup(handle), nullptr);
    EXPECT_EQ(GameObject::GetObjectCount(), before - 1);
}

TEST_F(TerrainWorld, TheEventRadiusKillsHorizontallyAndTheEffectRadiusKeyIsIgnored) {
    BuildAt("wide.odf", 0, Vector3Zero);
    struct Case {
        Vector3 at;
        bool dies;
    };
    // "wide" sets effectRadius 500 and no EventRadius: the event radius is 10.
    const Case cases[] = {
        {Vector3(6.0f, 8.0f, 0.0f), true},    // 10 away, 6 horizontally
        {Vector3(0.0f, -9.5f, 3.0f), true},   // straight below
        {Vector3(8.0f, 0.0f, 8.0f), false},   // 11.3 horizontally
        {Vector3(40.0f, 0.0f, 0.0f), false},  // inside "effectRadius" 500
    };
    // All the ships are in place before the single cycle, so one step decides every case.
    std::vector<Craft*> ships;
    for (const Case& c : cases) ships.push_back(Ship(c.at));
    Cycle();
    for (size_t i = 0; i < ships.size(); ++i) {
        EXPECT_EQ(ships[i]->IsDying(), cases[i].dies) << i;
        EXPECT_EQ(ships[i]->m_blackHoleDeath, cases[i].dies) << i;
    }
    // The ship stood at x = 6, so 0 shows that the recorded centre is the hole's and not the
    // ship's own position.
    EXPECT_EQ(ships[0]->m_blackHoleCenter.x, 0.0f);
}

TEST_F(TerrainWorld, AnAreaThatReachesNothingNeverActs) {
    BuildAt("closed_hole.odf", 0, Vector3Zero);
    // The ship sits exactly at the centre with its engines off, the likeliest victim there is, yet
    // an event radius of 0 must not count distance 0 as inside.
    Craft* ship = Ship(Vector3Zero);
    DisableEngines(*ship);
    for (int i = 0; i < 3; ++i) Cycle();
    EXPECT_FALSE(ship->IsDying());
    EXPECT_FALSE(ship->m_blackHoleDeath);
}

TEST_F(TerrainWorld, ThePullActsOnCraftsWithoutEnginesCappedAndNeverNaN) {
    auto* hole = static_cast<BlackHole*>(BuildAt("starter_hole.odf", 0, Vector3Zero));
    // The pull is g divided by the squared distance. Here g is 32,000,000, so at 100 away it is
    // 3200, and a step of 0.001 s from rest gives a speed of 3.2 towards the hole.
    const float g = 50.0f * 800.0f * 800.0f;  // GravityForce x GravityRadius²
    struct Case {
        const char* name;
        Vector3 at;
        bool disabled;
        const char* file;
        Vector3 expected;  // after one step of 0.001 s from rest
    };
    // At half a unit the speed gained would be far above the engines' top speed, so it stops at
    // 60. At the centre there is no direction to pull in, and the velocity must stay zero.
    const Case cases[] = {
        {"engines work", Vector3(100, 0, 0), false, "ship.odf", Vector3Zero},
        {"disabled, 100 away", Vector3(100, 0, 0), true, "ship.odf", Vector3(-g / 10000.0f * 0.001f, 0, 0)},
        {"disabled, within a unit: capped pull, capped speed", Vector3(0, 0, 0.5f), true, "ship.odf",
         Vector3(0, 0, -60.0f)},
        {"at the centre", Vector3Zero, true, "ship.odf", Vector3Zero},
        {"beyond the gravity radius", Vector3(900, 0, 0), true, "ship.odf", Vector3Zero},
        {"no engine system", Vector3(100, 0, 0), true, "hulk.odf", Vector3Zero},
    };
    for (const Case& c : cases) {
        Craft* ship = Ship(c.at, c.file);
        if (c.disabled && ship->GetSystem(SYSTEM_ENGINES)) DisableEngines(*ship);
        // Calling Pull directly leaves out the kill, so ships well inside the event radius of 60
        // can still have their velocity checked.
        hole->Pull(*ship, 0.001f);
        EXPECT_TRUE(std::isfinite(ship->m_velocity.x) && std::isfinite(ship->m_velocity.z)) << c.name;
        EXPECT_NEAR(ship->m_velocity.x, c.expected.x, 1e-3f) << c.name;
        EXPECT_NEAR(ship->m_velocity.y, c.expected.y, 1e-3f) << c.name;
        EXPECT_NEAR(ship->m_velocity.z, c.expected.z, 1e-3f) << c.name;
        ship->Remove();
    }
}

TEST_F(TerrainWorld, ADisabledCraftFallsInAndDiesOfTheBlackHole) {
    BuildAt("starter_hole.odf", 0, Vector3Zero);
    Craft* ship = Ship(Vector3(300.0f, 0.0f, 0.0f));
    Cycle();
    EXPECT_EQ(ship->m_velocity.x, 0.0f) << "working engines are not pulled";
    DisableEngines(*ship);
    int cycles = 0;
    // The first step from 300 away adds about 36 to the speed, and the next reaches the limit of
    // 60, or 6 units per cycle. The 240 units to the event radius therefore take roughly 40
    // cycles, well below the 100 allowed; 600 only keeps a failing run from looping forever.
    while (!ship->IsDying() && cycles < 600) {
        Cycle(0.1f);
        // Stands in for the flight model, which moves the craft by its velocity.
        if (!ship->IsDying()) ship->SetPosition(ship->GetPosition() + ship->m_velocity * 0.1f);
        EXPECT_LE(ship->m_velocity.Length(), 60.0f + 1e-3f);
        ++cycles;
    }
    EXPECT_TRUE(ship->IsDying());
    EXPECT_TRUE(ship->m_blackHoleDeath);
    EXPECT_LT(cycles, 100);
}

TEST_F(TerrainWorld, TheLookupFindsTheLaterOfTwoBlackHolesInReach) {
    // With no hole in the list the answer is null, however large the reach.
    EXPECT_EQ(FindBlackHoleNear(Vector3Zero, 1e12f), nullptr);
    GameObject* first = BuildAt("hole.odf", 0, Vector3(100, 0, 0));
    GameObject* second = BuildAt("hole.odf", 0, Vector3(-100, 0, 0));
    // The second argument is a squared distance: 160000 is a reach of 400. Both holes are 100 away
    // here, and the one built later is returned.
    EXPECT_EQ(FindBlackHoleNear(Vector3Zero, 160000.0f), second);
    // From x = 300 the first hole is 200 away and the second exactly 400, right on the limit, and
    // the first is the answer. From x = 3000 the nearer one is 2900 away, so there is none.
    EXPECT_EQ(FindBlackHoleNear(Vector3(300, 0, 0), 160000.0f), first);
    EXPECT_EQ(FindBlackHoleNear(Vector3(3000, 0, 0), 160000.0f), nullptr);
    EXPECT_EQ(BlackHole::GetList().size(), 2u);
}

TEST_F(TerrainWorld, WarpIsSuppressedBesideABlackHoleOnly) {
    GameObject* hole = BuildAt("starter_hole.odf", 0, Vector3Zero);
    const float reach = hole->GetWarpSuppressionRadius();
    EXPECT_FLOAT_EQ(reach, hole->GetRadius() * 2.0f);
    Craft* near = Ship(Vector3(reach * 0.25f, 0.0f, 0.0f));
    // The ship's own radius is added to the distance, so it is clear of the reach even if its size
    // counts.
    Craft* far = Ship(Vector3(reach + near->GetRadius() + 50.0f, 0.0f, 0.0f));
    near->TestWarpSuppression();
    far->TestWarpSuppression();
    EXPECT_TRUE(near->m_warpSuppressed);
    EXPECT_FALSE(far->m_warpSuppressed);
}

TEST_F(TerrainWorld, AKelvoronRatesAWorkingShipBesideABlackHoleTwiceAsHigh) {
    KelvoronTorpedoClass kelvoron;
    BuildAt("hole.odf", 0, Vector3Zero);
    // The ships stand one unit either side of 400 from the hole. That reach is not the class's
    // gravity radius, which is only 50 here.
    Craft* far = Ship(Vector3(401.0f, 0.0f, 0.0f));
    Craft* near = Ship(Vector3(0.0f, 0.0f, 399.0f));
    Craft* stranded = Ship(Vector3(-399.0f, 0.0f, 0.0f));
    DisableEngines(*stranded);
    // Reached through the base record's slot, as the AI's weights ask.
    const OrdnanceClass& rated = kelvoron;
    SpecialSituation situation;
    WeaponClass weapon;
    EXPECT_FLOAT_EQ(rated.RateTarget(situation, far, weapon), 2.0f);
    EXPECT_FLOAT_EQ(rated.RateTarget(situation, near, weapon), 4.0f);
    // The stranded ship is as close as the doubled one, but its engines are disabled, so it keeps
    // the plain rating of 2.
    EXPECT_FLOAT_EQ(rated.RateTarget(situation, stranded, weapon), 2.0f);
}

}  // namespace

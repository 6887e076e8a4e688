// Planets: population and crew, capture by orbiting ships, the planet list
// and its queries, and the planet's record in a saved game.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/ObjectFixture.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "terrain/Planet.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"

namespace {

// Replaces the real orbit test: a ship counts as orbiting exactly while its handle is in here,
// wherever it stands and whichever planet asks.
std::set<uint32_t> s_orbiting;

class PlanetWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/stations/terran.odf",
             "classLabel = \"planet\"\nradius = 700\nmaxPopulation = \"Medium\"\n"},
            {"odf/stations/sun.odf", "classLabel = \"planet\"\nradius = 900\nisLensFlareSource = 1\n"},
            {"odf/ships/ship.odf", "classLabel = \"craft\"\nmaximumCrew = 100\n"},
            {"odf/stations/upgradable.odf",
             "classLabel = \"planet\"\nradius = 500\nmaxUpgradeLevel = 1\nupgradeTime = 1\n"},
        };
    }
    // The isOrbiting hook is set after the services are reset, or the reset would wipe it out. The
    // set is cleared because handles left by an earlier test could match ships of this one.
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        s_orbiting.clear();
        GetCraftServices() = CraftServices();
        GetTerrainServices() = TerrainServices();
        GetTerrainServices().isOrbiting = [](const GameObject& ship, const GameObject&) {
            return s_orbiting.count(ship.GetHandle()) != 0;
        };
    }
    void TearDown() override {
        GetTerrainServices() = TerrainServices();
        ObjectWorld::TearDown();
    }
    // The timers start at 0 and the first step without orbiters sets
    // them, as at a game's start.
    Planet* MakePlanet(const char* file, int32_t team, const Vector3& at = Vector3Zero) {
        Planet* p = static_cast<Planet*>(BuildAt(file, team, at));
        if (p) p->CaptureStep(0.1f);
        return p;
    }
    // Both entries are needed: the planet's own list makes it look at the ship, and the set makes
    // the hook confirm it. Without the second, the next CaptureStep would drop the ship. The
    // position is the same for every planet, as the hook ignores it.
    GameObject* Orbiter(Planet& planet, int32_t team) {
        GameObject* ship = BuildAt("ship.odf", team, Vector3(0, 0, 1000));
        s_orbiting.insert(ship->GetHandle());
        planet.AddOrbiter(ship->GetHandle());
        return ship;
    }
    // Steps of 0.1 s until the planet changes team; the seconds taken.
    static float SecondsToCapture(Planet& planet, int32_t team, float limit) {
        // Whole steps are counted and multiplied once, so the time carries no rounding summed over
        // thousands of steps. If the team never changes, the result is about the limit, which
        // fails the caller's comparison.
        int32_t steps = 0;
        while (planet.GetTeam() != team && steps * 0.1f < limit) {
            planet.CaptureStep(0.1f);
            ++steps;
        }
        return steps * 0.1f;
    }
};

TEST_F(PlanetWorld, OrbitingShipsCaptureAfterTheirShareOfTheCaptureTime) {
    struct Case {
        int32_t ships;
        float seconds;
    };
    // The full timer is 100 and each ship takes 0.5 a second off it: one ship needs 100 / 0.5 =
    // 200 s, two need 100 s. The tolerance is one step plus a little for rounding.
    for (const Case& c : {Case{1, 200.0f}, Case{2, 100.0f}}) {
        Planet* p = MakePlanet("terran.odf", 0);
        for (int32_t i = 0; i < c.ships; ++i) Orbiter(*p, 2);
        EXPECT_NEAR(SecondsToCapture(*p, 2, 400.0f), c.seconds, 0.1f + 1e-3f) << c.ships;
        EXPECT_EQ(p->GetTeam(), 2);
        // The capture also refills the winner's timer.
        EXPECT_FLOAT_EQ(p->GetCaptureTimer(2), cfg_planetCaptureTime);
    }
}

// The same capture driven by the world's cycle instead of direct calls: two ships take 100 s,
// about 1000 cycles, well within the limit of 3000.
TEST_F(PlanetWorld, TheObjectPassTurnsAndCapturesPlanets) {
    Planet* p = MakePlanet("terran.odf", 0);
    Orbiter(*p, 3);
    Orbiter(*p, 3);
    int32_t cycles = 0;
    while (p->GetTeam() != 3 && cycles < 3000) {
        Cycle(0.1f);
        ++cycles;
    }
    EXPECT_NEAR(cycles * 0.1f, 100.0f, 0.15f);
    // Turned about its vertical axis by the class's rotation speed.
    const Vector3 forward = p->GetMatrix().GetRow(2);
    // At 0.07 radians a second, 100 s give about 7 radians, more than a full turn. The remainder
    // brings that to about 0.72, the range in which atan2 answers.
    EXPECT_NEAR(std::atan2(forward.x, forward.z), std::remainder(0.07f * cycles * 0.1f, 2.0f * float(M_PI)),
                1e-2f);
    EXPECT_NEAR(p->GetTransformPosition().x, 0.0f, 1e-4f);
}

TEST_F(PlanetWorld, LeavingOrbitResetsTheTimerAndDropsTheShip) {
    Planet* p = MakePlanet("terran.odf", 0);
    GameObject* ship = Orbiter(*p, 2);
    // 150 s at 0.5 a second take 75 off the full 100 and leave 25, so the ship leaves shortly
    // before the capture.
    for (int32_t i = 0; i < 1500; ++i) p->CaptureStep(0.1f);
    EXPECT_NEAR(p->GetCaptureTimer(2), 25.0f, 0.05f);
    s_orbiting.erase(ship->GetHandle());
    // One step does both: the ship is dropped from the list and the timer jumps back to full, with
    // no slow recovery.
    p->CaptureStep(0.1f);
    EXPECT_FLOAT_EQ(p->GetCaptureTimer(2), 100.0f);
    EXPECT_TRUE(p->GetOrbiters().empty());
    EXPECT_EQ(p->GetTeam(), 0);
}

TEST_F(PlanetWorld, TheOwnersShipsAndSunsNeverChangeHands) {
    Planet* own = MakePlanet("terran.odf", 2);
    Orbiter(*own, 2);
    // 300 s is more than the 200 a lone ship needs. The owner's timer does run down, and past
    // zero, but reaching zero changes nothing when the team already holds the planet.
    for (int32_t i = 0; i < 3000; ++i) own->CaptureStep(0.1f);
    EXPECT_EQ(own->GetTeam(), 2);
    EXPECT_LT(own->GetCaptureTimer(2), 0.0f);

    Planet* sun = MakePlanet("sun.odf", 0, Vector3(5000, 0, 0));
    EXPECT_TRUE(sun->IsLensFlareSource());
    Orbiter(*sun, 2);
    // Goes through Simulate, so the sun's whole step is covered and not the capture part alone.
    for (int32_t i = 0; i < 3000; ++i) sun->Simulate(0.1f);
    EXPECT_EQ(sun->GetTeam(), 0);
}

TEST_F(PlanetWorld, AShipWithoutATeamIsDroppedNotCounted) {
    Planet* p = MakePlanet("terran.odf", 0);
    GameObject* ship = Orbiter(*p, 2);
    // The handle stays in s_orbiting, so only the team of -1 can be the reason for the drop.
    ship->SetTeam(-1);
    p->CaptureStep(0.1f);
    EXPECT_TRUE(p->GetOrbiters().empty());
}

// Ten points of damage kill one person: 500 points take 50 off 5020 and leave 4970. That small
// loss crosses the border between levels 2 and 1, and the crew limit follows the level at 1000 a
// level. An empty planet has no crew at all.
TEST_F(PlanetWorld, DamageKillsPeopleAndTheLevelSetsTheCrew) {
    Planet* p = MakePlanet("terran.odf", 1);
    p->SetPopulation(5020.0f);
    EXPECT_EQ(p->GetPopulationLevel(), 2);
    EXPECT_FLOAT_EQ(p->GetMaxCrew(), 2000.0f);
    DamageInfo d;
    d.m_amount = 500.0f;
    EXPECT_FALSE(p->ApplyHullDamage(d, 0));
    EXPECT_FLOAT_EQ(p->GetPopulation(), 4970.0f);
    EXPECT_EQ(p->GetPopulationLevel(), 1);
    EXPECT_FLOAT_EQ(p->GetMaxCrew(), 1000.0f);
    p->SetPopulation(0.0f);
    EXPECT_FLOAT_EQ(p->GetMaxCrew(), 0.0f);
}

TEST_F(PlanetWorld, ALostColonyIsNeutralAndStaysListed) {
    Planet* p = MakePlanet("terran.odf", 0);
    p->Colonize(3);
    EXPECT_EQ(p->GetTeam(), 3);
    EXPECT_EQ(p->GetPerceivedTeam(), 3);
    EXPECT_FLOAT_EQ(p->GetPopulation(), 10000.0f);
    EXPECT_EQ(Planet::CountOwnedByTeam(3), 1);
    // For a planet this is not the end of the object: it gives up its team and crew but stays
    // alive and in the list. The count for team 3 falls because it goes by the present owner.
    p->ShipDestroyed(0);
    EXPECT_EQ(p->GetTeam(), 0);
    EXPECT_FLOAT_EQ(p->GetCrew(), 0.0f);
    EXPECT_FALSE(p->IsDead());
    EXPECT_EQ(Planet::GetPlanetList().size(), 1u);
    EXPECT_EQ(Planet::CountOwnedByTeam(3), 0);
}

TEST_F(PlanetWorld, QueriesSeeLivePlanetsByTheirRadius) {
    Planet* a = MakePlanet("terran.odf", 0, Vector3(0, 0, 0));
    Planet* b = MakePlanet("terran.odf", 1, Vector3(5000, 0, 0));
    EXPECT_FLOAT_EQ(a->GetRadius(), 700.0f);
    EXPECT_TRUE(Planet::IsInsideAnyPlanet(Vector3(0, 650, 0), nullptr));
    // The last argument is a planet to leave out. With a skipped, only b remains, 5000 away, so
    // the same point is now outside.
    EXPECT_FALSE(Planet::IsInsideAnyPlanet(Vector3(0, 650, 0), a));
    EXPECT_FALSE(Planet::IsInsideAnyPlanet(Vector3(0, 750, 0), nullptr));
    // Both ends lie outside the sphere. The segment passes 600 from the centre, inside the radius
    // of 700, while the one at 800 below misses it.
    EXPECT_TRUE(Planet::SegmentHitsPlanet(Vector3(-1000, 600, 0), Vector3(1000, 600, 0), nullptr));
    EXPECT_FALSE(Planet::SegmentHitsPlanet(Vector3(-1000, 600, 0), Vector3(1000, 600, 0), a));
    EXPECT_FALSE(Planet::SegmentHitsPlanet(Vector3(-1000, 800, 0), Vector3(1000, 800, 0), nullptr));
    GameObject* ship = BuildAt("ship.odf", 1, Vector3(4000, 0, 0));
    float d2 = 0.0f;
    // A team of -1 accepts any owner. The ship is 1000 from b and 4000 from a, so b wins, and the
    // distance comes back squared: 1000 * 1000 = 1e6.
    EXPECT_EQ(Planet::FindNearest(*ship, -1, 1e12f, &d2), b);
    EXPECT_FLOAT_EQ(d2, 1e6f);
    EXPECT_EQ(Planet::FindNearest(*ship, 0, 1e12f, nullptr), a);
    // The limit is a squared distance too: a lies at 1.6e7, beyond 1e6. Read as a plain distance,
    // 1e6 would have let it through.
    EXPECT_EQ(Planet::FindNearest(*ship, 0, 1e6f, nullptr), nullptr);
    // Twice the radius of 700.
    EXPECT_FLOAT_EQ(a->GetWarpSuppressionRadius(), 1400.0f);
}

TEST_F(PlanetWorld, ACommandPostThatGoesAwayHandsThePlanetBack) {
    Planet* p = MakePlanet("terran.odf", 0);
    GameObject* post = BuildAt("ship.odf", 4, Vector3(0, 0, 800));
    p->SetCommandPost(post->GetHandle());
    EXPECT_EQ(p->GetTeam(), 4);
    // The planet keeps only the post's handle. It notices the loss in its next Simulate, then goes
    // neutral and sets the handle to 0.
    post->Remove();
    p->Simulate(0.1f);
    EXPECT_EQ(p->GetTeam(), 0);
    EXPECT_EQ(p->GetCommandPost(), 0u);
}

TEST_F(PlanetWorld, TheRecordRoundTripsAndRefusesBadValues) {
    Planet* p = MakePlanet("terran.odf", 0);
    GameObject* ship = Orbiter(*p, 2);
    p->SetPopulation(7000.0f);
    // 50 s with one ship bring the timer from 100 to about 75. A freshly made planet has 100, so
    // the comparison after loading can't pass by accident.
    for (int32_t i = 0; i < 500; ++i) p->CaptureStep(0.1f);
    const std::string path = (m_tree.Root() / "planet.sav").string();
    for (bool binary : {true, false}) {
        {
            // The block ends the writer's life, so the file is closed before the reader opens it.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            w.SetSavedGame(true);
            ASSERT_TRUE(p->Save(w));
        }
        Planet* q = MakePlanet("terran.odf", 0, Vector3(9000, 0, 0));
        {
            FileReader r(path);
            // The reader is set to the same mode as the writer, and the version is given by hand
            // because only the planet's record is in the file.
            r.SetBinary(binary);
            r.SetSavedGame(true);
            r.SetVersion(kSaveCurrentVersion);
            ASSERT_TRUE(q->Load(r)) << binary;
        }
        EXPECT_FLOAT_EQ(q->GetPopulation(), 7000.0f);
        EXPECT_FLOAT_EQ(q->GetCaptureTimer(2), p->GetCaptureTimer(2));
        ASSERT_EQ(q->GetOrbiters().size(), 1u);
        // The orbiter is stored as a handle, which still names the same ship because the load
        // happens in the same world.
        EXPECT_EQ(q->GetOrbiters()[0], ship->GetHandle());
        q->Remove();
    }
    // A truncated record fails, with a line in the log.
    {
        FileWriterDisk w(path);
        w.SetBinary(true);
        w.SetSavedGame(true);
        ASSERT_TRUE(p->Save(w));
    }
    std::string bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    Planet* q = MakePlanet("terran.odf", 0, Vector3(9000, 0, 0));
    // Only the first third of the record is offered, so the data ends in the middle of the load.
    FileReader r(bytes.data(), int32_t(bytes.size() / 3));
    r.SetBinary(true);
    r.SetSavedGame(true);
    r.SetVersion(kSaveCurrentVersion);
    EXPECT_FALSE(q->Load(r));
}

TEST_F(PlanetWorld, PlanetUpgradeAnswersAsUpgradeWhileALevelIsLeft) {
    Planet* bare = MakePlanet("terran.odf", 1);
    Planet* upgradable = MakePlanet("upgradable.odf", 1, Vector3(5000, 0, 0));
    ASSERT_NE(upgradable, nullptr);
    // The CMD_STOP row shows that the bare planet refuses upgrades only, not commands in general.
    const struct {
        Planet* planet;
        int32_t kind;
        bool accepted;
    } cases[] = {{bare, CMD_UPGRADE, false},
                 {bare, CMD_PLANET_UPGRADE, false},
                 {upgradable, CMD_UPGRADE, true},
                 {upgradable, CMD_PLANET_UPGRADE, true},
                 {bare, CMD_STOP, true}};
    for (const auto& c : cases) EXPECT_EQ(c.planet->CanAcceptCommand(c.kind), c.accepted) << c.kind;
    // The class allows one level, so with that one taken both forms of the command are refused.
    upgradable->m_upgradeLevel = 1;
    EXPECT_FALSE(upgradable->CanAcceptCommand(CMD_PLANET_UPGRADE));
    EXPECT_FALSE(upgradable->CanAcceptCommand(CMD_UPGRADE));
}

// After one second, equal fleets leave equal timers, and the lower team, 2, leads. Two ships run
// their timer down faster than one, so team 3 leads in the last case. With no ships at all the
// answer is 0, no leader.
TEST_F(PlanetWorld, TheCaptureIsLedByTheLowestTimerAndTheLowerTeamOnTies) {
    const struct {
        int32_t ships2, ships3, leader;
    } cases[] = {{0, 0, 0}, {1, 0, 2}, {0, 1, 3}, {1, 1, 2}, {1, 2, 3}};
    float x = 0.0f;
    for (const auto& c : cases) {
        // Each case gets a new planet 10000 further along, so no timers or orbiters carry over
        // from the case before.
        Planet* p = MakePlanet("terran.odf", 0, Vector3(x += 10000.0f, 0, 0));
        for (int32_t i = 0; i < c.ships2; ++i) Orbiter(*p, 2);
        for (int32_t i = 0; i < c.ships3; ++i) Orbiter(*p, 3);
        for (int32_t i = 0; i < 10; ++i) p->CaptureStep(0.1f);
        EXPECT_EQ(p->GetLeadingCaptureTeam(), c.leader) << c.ships2 << " " << c.ships3;
    }
}

}  // namespace

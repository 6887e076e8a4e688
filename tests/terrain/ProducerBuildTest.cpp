// The build queue and the build and upgrade steps of producers, and the
// shipyard's rally point and exit: what a BUILD order sets going.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "object/ObjectFixture.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "rules/Timeline.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "terrain/BuildingEffect.h"
#include "terrain/Planet.h"
#include "terrain/QueueManager.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"

namespace {

// Raised by the giveProcess hook and set back to 0 in SetUp, so a test counts just its own calls.
// Being a global, it can be reached by the hook's lambda, which captures nothing.
int g_processes = 0;

// Gives each test a world whose classes come from the short ODF texts below. Tests place objects
// with Build and drive them by calling Simulate themselves, so a producer's build or upgrade time
// runs by the steps the test passes in, not by a clock.
class ProducerBuild : public ObjectWorld {
protected:
    // Pairs of path and file text. The tests count on these numbers: buildTime 20 and upgradeTime
    // 60 are the seconds they step through, and maxUpgradeLevel 1 makes the first upgrade the last
    // one. A change here shifts the expected values below.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/ships/ship.odf", "classLabel = \"craft\"\nmaximumCrew = 100\nbuildTime = 20\n"},
            {"odf/ships/instant.odf", "classLabel = \"craft\"\nmaximumCrew = 100\nbuildTime = 0\n"},
            {"odf/stations/yard.odf",
             "classLabel = \"producer\"\nmaximumCrew = 100\nbuildList = \"ship.odf\" \"instant.odf\"\n"},
            {"odf/stations/upgradable.odf",
             "classLabel = \"producer\"\nmaximumCrew = 100\nlabel = \"Depot\"\nunitName = \"Depot\"\n"
             "maxUpgradeLevel = 1\nupgradeTime = 60\n"},
            {"odf/stations/self.odf", "classLabel = \"producer\"\nbuildList = \"self.odf\"\n"},
            {"odf/stations/ca.odf", "classLabel = \"producer\"\nbuildList = \"cb.odf\"\n"},
            {"odf/stations/cb.odf", "classLabel = \"producer\"\nbuildList = \"ship.odf\" \"ca.odf\"\n"},
            {"odf/stations/base.odf",
             "classLabel = \"starbase\"\nmaximumCrew = 100\nbuildList = \"ship.odf\"\n"},
            {"odf/stations/drydock.odf",
             "classLabel = \"shipyard\"\nmaximumCrew = 100\nbuildList = \"ship.odf\"\n"
             "dockingAreaDimensions = 120, 80, 0\n"},
            {"odf/stations/plainyard.odf", "classLabel = \"shipyard\"\nmaximumCrew = 100\n"},
            {"odf/stations/colony.odf", "classLabel = \"planet\"\nradius = 700\n"},
        };
    }
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        // Drops hooks left by an earlier test. It has to come before giveProcess is assigned, or
        // it would wipe that hook too.
        GetTerrainServices() = TerrainServices();
        g_processes = 0;
        GetTerrainServices().giveProcess = [](GameObject&) { ++g_processes; };
        // Lowest x, y, z, then highest. The rally point test depends on the edges at 5000 in x and
        // z.
        GetTerramap().Set(-5000, -1000, -5000, 5000, 1000, 5000);
    }
    void TearDown() override {
        // Takes the counting hook out again, so it does not stay in the global services after the
        // test.
        GetTerrainServices() = TerrainServices();
        ObjectWorld::TearDown();
    }
    // Places an object of the class in the file, looking along facing. The result is null when the
    // class is missing or the object is not a T, so callers assert on it before use.
    template <typename T>
    T* Build(const char* file, int32_t team, const Vector3& at = Vector3Zero,
             const Vector3& facing = {0, 0, 1}) {
        // EXPECT_NE notes a missing class but lets the function run on, so the return line has to
        // test c again.
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        Matrix34 t;
        Matrix34LookDirection(t, at, facing);
        return c ? dynamic_cast<T*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1)) : nullptr;
    }
    static GameObjectClass* ClassOf(const char* file) {
        return GameObjectClass::BuildRuntimeClassByName(file);
    }
    // Compares class pointers, which works because asking for the same file again gives the same
    // class object. Objects already dead but still in the list are left out.
    static int CountOf(const char* file) {
        int n = 0;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (!o->IsDead() && &o->GetClass() == ClassOf(file)) ++n;
        return n;
    }
    // Steps of dt until the producer is idle; the seconds taken.
    static float SecondsToFinish(Producer& p, float dt, float limit) {
        // The limit keeps a build that does not end from hanging the test; the time returned then
        // misses the expected value. The result is a whole number of steps, so 20 s of work in
        // steps of 0.5 can come out as 20.5.
        float t = 0.0f;
        while (p.IsBusy() && t < limit) {
            p.Simulate(dt);
            t += dt;
        }
        return t;
    }
};

// A list naming its own record, or a cycle of two, takes the record being
// read instead of reading it again.
TEST_F(ProducerBuild, ABuildListNamingARecordBeingReadTakesThatRecord) {
    auto* self = static_cast<ProducerClass*>(ClassOf("self.odf"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->m_buildList[0], self);
    // Reading ca.odf leads to cb.odf through its list, and cb.odf names ca.odf again while that is
    // still being read. Entry 1 of b must therefore be the very pointer a, not a second copy. The
    // ordinary ship.odf before it shows that the list keeps its order.
    auto* a = static_cast<ProducerClass*>(ClassOf("ca.odf"));
    auto* b = static_cast<ProducerClass*>(ClassOf("cb.odf"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_buildList[0], b);
    EXPECT_EQ(b->m_buildList[0], ClassOf("ship.odf"));
    EXPECT_EQ(b->m_buildList[1], a);
}

TEST_F(ProducerBuild, TheQueueHoldsTenAndHandsOutGrowingIds) {
    Producer* yard = Build<Producer>("yard.odf", 1);
    ASSERT_NE(yard, nullptr);
    // Two more than the queue holds: the calls for 11 and 12 add nothing, and the last node keeps
    // id 10.
    for (int i = 0; i < 12; ++i) yard->Enqueue(ClassOf("ship.odf"));
    EXPECT_EQ(yard->GetQueueLength(), Producer::kMaxQueue);
    EXPECT_EQ(yard->m_buildQueue.back().buildId, 10);
    // Cancel by id: a later node goes, the head by its id, an unknown id
    // changes nothing.
    yard->CancelQueueItem(5);
    yard->CancelQueueItem(1);
    yard->CancelQueueItem(77);
    // Two of the three ids were in the queue, so 10 - 2 = 8. The nodes left keep their ids, which
    // is why the head is now 2 and not 1.
    EXPECT_EQ(yard->GetQueueLength(), 8);
    EXPECT_EQ(yard->m_buildQueue.front().buildId, 2);
}

TEST_F(ProducerBuild, ABuildEndsInTheFirstStepPastItsTimeAtTheBuildPoint) {
    // One yard serves all rows, so each row needs the one before it to leave the yard idle with an
    // empty queue. It faces along z, so a ship set down ahead of it keeps the yard's x of 100.
    Producer* yard = Build<Producer>("yard.odf", 1, Vector3(100, 0, 0));
    ASSERT_NE(yard, nullptr);
    const struct {
        const char* file;
        float dt;
        float seconds;  // until the producer is idle again
    } rows[] = {
        {"ship.odf", 0.5f, 20.5f},    // 40 steps use 20 s up exactly; the 41st ends it
        {"ship.odf", 0.3f, 20.1f},    // 67 steps pass 20 s
        {"instant.odf", 0.1f, 0.1f},  // no time at all: the next step
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // Ships of earlier rows are still alive: the second ship.odf row starts from 1 and must
        // end at 2.
        const int before = CountOf(row.file);
        yard->Enqueue(ClassOf(row.file));
        ASSERT_TRUE(yard->StartBuild());
        EXPECT_TRUE(yard->IsBusy());
        // A second start during a build is refused and must not disturb the one under way; the
        // time measured next would show it.
        EXPECT_FALSE(yard->StartBuild());
        // The tolerance covers the rounding of up to 67 added float steps.
        EXPECT_NEAR(SecondsToFinish(*yard, row.dt, 100.0f), row.seconds, 1e-3f);
        EXPECT_FALSE(yard->IsBusy());
        EXPECT_EQ(CountOf(row.file), before + 1);
        // The node stays at the head of the queue while its ship is being built and goes when the
        // build ends.
        EXPECT_TRUE(yard->IsQueueEmpty());
        // The yard keeps a handle, not a pointer. The lookup gives null if the ship is no longer
        // alive.
        GameObject* built = HandleToLiveGameObject(yard->m_previousShip);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->GetTeam(), 1);
        // Without a model's "hp01": 1.5 radii ahead.
        EXPECT_NEAR(built->GetPosition().x, 100.0f, 0.01f);
    }
    // One call for each ship built, over three rows. The yard itself, placed straight through its
    // class, adds none.
    EXPECT_EQ(g_processes, 3);
}

TEST_F(ProducerBuild, CancellingGivesBuildWhileNodesRemainElseStop) {
    Producer* yard = Build<Producer>("yard.odf", 1);
    ASSERT_NE(yard, nullptr);
    // Two nodes first, then one, on the same yard: the first round leaves a node waiting after the
    // cancel, the second leaves none.
    for (int nodes : {2, 1}) {
        SCOPED_TRACE(nodes);
        // The first round ends with one node still queued. Without this the second round would
        // start with two and expect the wrong order.
        yard->ClearQueue();
        for (int i = 0; i < nodes; ++i) yard->Enqueue(ClassOf("ship.odf"));
        ASSERT_TRUE(yard->StartBuild());
        // 5 of the 20 seconds, so the cancel comes in the middle of a build.
        yard->Simulate(5.0f);
        ASSERT_TRUE(yard->CancelBuild());
        EXPECT_FALSE(yard->IsBusy());
        EXPECT_EQ(yard->GetQueueLength(), nodes - 1);
        // With a node left the yard is given a BUILD order for it; with an empty queue it is told
        // to STOP.
        EXPECT_EQ(yard->GetNewOrder().what, nodes > 1 ? CMD_BUILD : CMD_STOP);
    }
    EXPECT_EQ(CountOf("ship.odf"), 0);
    // Nothing current and nothing queued: nothing to cancel.
    EXPECT_FALSE(yard->CancelBuild());
}

TEST_F(ProducerBuild, AnUpgradeRaisesTheLevelAndItsLabel) {
    Producer* depot = Build<Producer>("upgradable.odf", 1);
    // A producer whose class names no maxUpgradeLevel, to show that such a class refuses UPGRADE
    // even when idle.
    Producer* yard = Build<Producer>("yard.odf", 1, Vector3(2000, 0, 0));
    ASSERT_TRUE(depot && yard);
    EXPECT_TRUE(depot->CanAcceptCommand(CMD_UPGRADE));
    EXPECT_FALSE(yard->CanAcceptCommand(CMD_UPGRADE));
    EXPECT_STREQ(depot->GetDisplayName(), "Level 0 Depot");
    depot->StartUpgrade();
    // While an upgrade runs, a second one is not accepted, although the level is still 0.
    EXPECT_FALSE(depot->CanAcceptCommand(CMD_UPGRADE));
    EXPECT_NEAR(depot->GetUpgradeProgress(), 0.0f, 1e-6f);
    // 599 steps of 0.1 make 59.9 s of the 60, so the level must still be 0. The step of 0.2 after
    // them brings it to 60.1. Staying 0.1 s away from the limit on both sides keeps float rounding
    // from deciding the result.
    for (int i = 0; i < 599; ++i) depot->Simulate(0.1f);
    EXPECT_EQ(depot->GetUpgradeLevel(), 0);
    depot->Simulate(0.2f);
    EXPECT_EQ(depot->GetUpgradeLevel(), 1);
    EXPECT_STREQ(depot->GetDisplayName(), "Level 1 Depot");
    // The level's model node: "upgrade01" unless the class names its own.
    EXPECT_STREQ(depot->GetProducerClass().m_upgradeNodes[0], "upgrade01");
    // -1 means that no upgrade is running, as opposed to 0 for one that has just begun.
    EXPECT_EQ(depot->GetUpgradeProgress(), -1.0f);
    // The last level taken: no further upgrade.
    EXPECT_FALSE(depot->CanAcceptCommand(CMD_UPGRADE));
}

TEST_F(ProducerBuild, TheTeamsTimelineDecidesWhetherTheNextLevelMayBeTaken) {
    Producer* depot = Build<Producer>("upgradable.odf", 1);
    ASSERT_NE(depot, nullptr);
    // Teams are global. The test makes them if there are none and then takes down only what it
    // made itself.
    const bool hadTeams = TeamsExist();
    if (!hadTeams) CreateTeams();
    Team* team = GetTeam(1);
    ASSERT_NE(team, nullptr);
    Timeline timeline;
    // The team holds a plain pointer to a local object, so it has to be cleared again before the
    // test returns.
    team->timeline = &timeline;
    struct Case {
        int32_t limit;
        bool allowed;
    };
    // A limit allows the levels above it (the timeline's rule).
    for (const Case c : {Case{0, true}, Case{1, false}, Case{5, false}}) {
        timeline.Limits() = {{depot->GetClass().GetOdfId(), c.limit}};
        // The depot stands at level 0 and asks for level 1. Limit 0 lets it through since 1 > 0;
        // limit 1 does not, since 1 is not above 1, and neither does 5.
        EXPECT_EQ(depot->CanAcceptCommand(CMD_UPGRADE), c.allowed) << "limit " << c.limit;
    }
    timeline.Limits().clear();
    EXPECT_TRUE(depot->CanAcceptCommand(CMD_UPGRADE)) << "no limit for the class";
    team->timeline = nullptr;
    if (!hadTeams) DestroyTeams();
}

TEST_F(ProducerBuild, ACapturedProducerLosesItsQueueBuildAndEffect) {
    Producer* yard = Build<Producer>("yard.odf", 1);
    ASSERT_NE(yard, nullptr);
    yard->Enqueue(ClassOf("ship.odf"));
    // A second node, so that the capture has a waiting item to drop as well as the one being
    // built.
    yard->Enqueue(ClassOf("ship.odf"));
    ASSERT_TRUE(yard->StartBuild());
    EXPECT_NE(yard->m_constructionEffectId, -1) << "the build shows its construction effect";
    // Taken while the effect is showing. One fewer afterwards proves that the effect itself was
    // removed and not just its id forgotten by the yard.
    const int32_t effects = GetBuildingEffect().GetCount();
    yard->ChangeTeamAndStop(2, false);
    EXPECT_FALSE(yard->IsBusy());
    EXPECT_TRUE(yard->IsQueueEmpty());
    EXPECT_EQ(yard->m_buildId, 0);
    EXPECT_EQ(yard->m_constructionEffectId, -1) << "and loses it";
    EXPECT_EQ(GetBuildingEffect().GetCount(), effects - 1);
}

TEST_F(ProducerBuild, AStarbaseSendsItsShipOutByTheExitToTheRallyPoint) {
    // Faces along x from the origin, so the rally point's x is directly its distance and its z
    // should be 0.
    Starbase* base = Build<Starbase>("base.odf", 1, Vector3(0, 0, 0), Vector3(1, 0, 0));
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->m_kindFlags & Shipyard::KIND_SHIPYARD);
    // The list is shared by all starbases, so one left over from another test would show up here.
    ASSERT_EQ(Starbase::GetStarbaseList().size(), 1u);
    // The search finds the base when asked for its own team 1 and gives null for team 2, which has
    // none.
    EXPECT_EQ(Starbase::FindNearest(*base, 1, 1e30, nullptr), base);
    EXPECT_EQ(Starbase::FindNearest(*base, 2, 1e30, nullptr), nullptr);
    base->Enqueue(ClassOf("ship.odf"));
    ASSERT_TRUE(base->StartBuild());
    // The limit of 30 s is well above the 20 s build. A build that did not finish would leave no
    // ship, which the assert below catches.
    SecondsToFinish(*base, 0.5f, 30.0f);
    Craft* ship = static_cast<Craft*>(HandleToLiveGameObject(base->m_previousShip));
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(base->GetExitQueue(), nullptr);
    // A QUEUE order at the base (the exit takes only crafts with a
    // behaviour process: the game's own test follows one out).
    EXPECT_EQ(ship->GetNewOrder().what, CMD_QUEUE);
    EXPECT_EQ(ship->GetNewOrder().who, base->GetHandle());
    // The rally point: 3 radii along the build direction, level.
    const Vector3 rally = base->GetRallyPoint();
    EXPECT_NEAR(rally.x, 3.0f * base->GetSphere().radius, 0.01f);
    EXPECT_NEAR(rally.z, 0.0f, 0.01f);
}

TEST_F(ProducerBuild, TheRallyPointIsMirroredBackIntoTheMap) {
    // Large enough that 3 radii from x or z 4500 leave the map: 4500 + 3000 = 7500, past the edge
    // at 5000. Mirrored, the point lies at 4500 - 3000 = 1500.
    const float r = 1000.0f;
    const struct {
        const char* name;
        Vector3 facing;
        Vector3 wanted;  // the direction the rally point lies in
    } rows[] = {
        {"inside", Vector3(-1, 0, 0), Vector3(-1, 0, 0)},
        {"past x", Vector3(1, 0, 0), Vector3(-1, 0, 0)},
        {"past z", Vector3(0, 0, 1), Vector3(0, 0, -1)},
        {"past both", Vector3(1, 0, 1), Vector3(-1, 0, -1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Starbase* base = Build<Starbase>("base.odf", 1, Vector3(4500, 0, 4500), row.facing);
        ASSERT_NE(base, nullptr);
        // The radius is replaced by a known one, so the rally point has to be computed again from
        // it.
        Sphere s = base->GetSphere();
        s.radius = r;
        base->SetSphere(s);
        base->ComputeRallyPoint();
        const Vector3 d = Vector3Normalized(base->GetRallyPoint() - base->GetPosition());
        const Vector3 w = Vector3Normalized(row.wanted);
        EXPECT_NEAR(d.x, w.x, 1e-4f);
        EXPECT_NEAR(d.z, w.z, 1e-4f);
        // Mirroring keeps the distance at 3 radii. A point merely held at the edge would be just
        // 500 away along x and fail here.
        EXPECT_NEAR((base->GetRallyPoint() - base->GetPosition()).Length(), 3.0 * r, 0.1);
        // The next row puts its base on the same spot, so this one goes first.
        base->Remove();
    }
}

}  // namespace

namespace {

TEST_F(ProducerBuild, AStarbaseRecordRoundTripsMidBuild) {
    Starbase* base = Build<Starbase>("base.odf", 1, Vector3(300, 0, 0), Vector3(1, 0, 0));
    ASSERT_NE(base, nullptr);
    base->Enqueue(ClassOf("ship.odf"));
    base->Enqueue(ClassOf("ship.odf"));
    ASSERT_TRUE(base->StartBuild());
    // Stops 5 s into a 20 s build, so there is a current class and a time still to come for the
    // record to carry.
    base->Simulate(5.0f);
    const std::string file = (m_tree.Root() / "base.sav").string();
    for (bool saved : {false, true}) {
        for (bool binary : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (saved ? "saved game" : "mission") << (binary ? " binary" : " text"));
            {
                FileWriterDisk w(file);
                w.SetBinary(binary);
                w.SetSavedGame(saved);
                ASSERT_TRUE(base->Save(w));
            }
            // A fresh base with no build and no queue, so whatever is found in it after Load came
            // from the record.
            Starbase* copy = Build<Starbase>("base.odf", 1, Vector3(-300, 0, 0));
            ASSERT_NE(copy, nullptr);
            FileReader r(file);
            // The format and the kind of record are set by hand to match the writer; the test does
            // not leave it to the reader to find them out.
            r.SetBinary(binary);
            r.SetSavedGame(saved);
            r.SetVersion(kSaveCurrentVersion);
            ASSERT_TRUE(copy->Load(r));
            EXPECT_EQ(copy->m_pBuildClassCurrent, ClassOf("ship.odf"));
            EXPECT_FLOAT_EQ(copy->m_buildDoneTime, base->m_buildDoneTime);
            // The class being built and its time are in both kinds of record, the queue just in a
            // saved game. It counts 2 because the node under construction is still in it.
            EXPECT_EQ(copy->GetQueueLength(), saved ? 2 : 0);
            copy->Remove();
        }
    }
}

// A saved placement's cookie counts only at the size its class makes: four
// bytes (the planet's handle) for a starbase, none for other classes; a
// cookie of another size is dropped and the fields after it still read.
TEST_F(ProducerBuild, ALoadedCookieCountsOnlyAtItsClassSize) {
    // bytes is the size of the cookie written: -1 for none at all, 0 for one that is present but
    // empty. queued is the class whose size decides whether the cookie is kept.
    const struct {
        const char* name;
        const char* queued;
        int32_t bytes;
        bool kept;
    } cases[] = {
        {"a starbase's four bytes", "base.odf", 4, true},
        {"a starbase's seven bytes", "base.odf", 7, false},
        {"a starbase's empty cookie", "base.odf", 0, false},
        {"a ship's four bytes", "ship.odf", 4, false},
        {"no cookie", "base.odf", -1, false},
    };
    const std::string file = (m_tree.Root() / "cookie.sav").string();
    for (const auto& k : cases) {
        for (bool binary : {true, false}) {
            SCOPED_TRACE(testing::Message() << k.name << (binary ? " binary" : " text"));
            Producer* yard = Build<Producer>("yard.odf", 1);
            ASSERT_NE(yard, nullptr);
            yard->m_pBuildPlacement = new BuildPlacement();
            yard->Enqueue(ClassOf(k.queued));
            // Set apart from the bytes, so that a size of 0 still writes a cookie, unlike -1.
            yard->m_pBuildPlacement->hasCookie = k.bytes >= 0;
            if (k.bytes > 0) yard->m_pBuildPlacement->cookie.assign(size_t(k.bytes), uint8_t(0x5a));
            // Differs from the class's 100, so the copy can have 37 only by reading it from the
            // right place in the record.
            yard->m_curCrew = 37.0f;
            {
                FileWriterDisk w(file);
                w.SetBinary(binary);
                // The queue is written just for a saved game, and the check on its length below
                // needs it.
                w.SetSavedGame(true);
                ASSERT_TRUE(yard->Save(w));
            }
            Producer* copy = Build<Producer>("yard.odf", 1, Vector3(-300, 0, 0));
            ASSERT_NE(copy, nullptr);
            copy->m_pBuildPlacement = new BuildPlacement();
            FileReader r(file);
            r.SetBinary(binary);
            r.SetSavedGame(true);
            r.SetVersion(kSaveCurrentVersion);
            ASSERT_TRUE(copy->Load(r)) << "a cookie of the wrong size does not refuse the load";
            // A cookie of seven bytes is dropped whole, not cut down to four: the flag is off and
            // no bytes remain.
            EXPECT_EQ(copy->m_pBuildPlacement->hasCookie, k.kept);
            EXPECT_EQ(copy->m_pBuildPlacement->cookie.size(), k.kept ? size_t(k.bytes) : 0u);
            EXPECT_EQ(copy->GetQueueLength(), 1) << "the fields before the cookie";
            EXPECT_FLOAT_EQ(copy->m_curCrew, 37.0f) << "and the craft's fields after it";
            yard->Remove();
            copy->Remove();
        }
    }
}

// What crafts ask of a yard through the terrain's hooks: ships dock at a
// yard with a repair bay (not at a starbase, which has none), and the repair
// sprite takes the size the yard's class names, the craft's own without.
TEST_F(ProducerBuild, AYardWithABayTakesShipsAndSizesTheirRepairSprite) {
    // The hooks through which crafts reach the yard code. The test calls them directly, without a
    // ship that docks.
    const auto docks = GetCraftServices().shipyardDocks;
    const auto size = GetCraftServices().repairSpriteSize;
    ASSERT_TRUE(docks && size) << "installed by the terrain's wiring";
    Shipyard* drydock = Build<Shipyard>("drydock.odf", 1, Vector3(300, 0, 0));
    Shipyard* plain = Build<Shipyard>("plainyard.odf", 1, Vector3(-300, 0, 0));
    Starbase* base = Build<Starbase>("base.odf", 1, Vector3(0, 0, 900));
    Producer* producer = Build<Producer>("yard.odf", 1, Vector3(0, 0, -900));
    ASSERT_TRUE(drydock && plain && base && producer);
    EXPECT_TRUE(docks(*drydock));
    // A bay does not depend on docking dimensions: the plain yard names none and still takes
    // ships. The starbase and the plain producer do not.
    EXPECT_TRUE(docks(*plain));
    EXPECT_FALSE(docks(*base));
    EXPECT_FALSE(docks(*producer));
    // Values no class here names, so it shows whether the hook wrote to them.
    float w = -1.0f, h = -1.0f;
    EXPECT_TRUE(size(drydock, w, h));
    EXPECT_FLOAT_EQ(w, 120.0f);
    EXPECT_FLOAT_EQ(h, 80.0f);
    // The call for the drydock left 120 and 80 behind; without the reset the check at the end
    // would prove nothing.
    w = h = -1.0f;
    EXPECT_FALSE(size(plain, w, h));
    EXPECT_FALSE(size(nullptr, w, h));
    EXPECT_FLOAT_EQ(w, -1.0f) << "a class without a size leaves the craft's own";
}

}  // namespace

// A starbase's site names the planet whose orbit holds the point: within
// its radius + 260 horizontally, among what stands within 300; it holds
// while that planet is a live craft.
TEST_F(ProducerBuild, AStarbaseSiteNamesThePlanetItOrbitsWhileThePlanetLives) {
    Planet* planet = Build<Planet>("colony.odf", 1, Vector3(-3000, 0, 0));
    Craft* ship = Build<Craft>("ship.odf", 1, Vector3(3000, 0, 0));
    ASSERT_TRUE(planet && ship);
    const GameObjectClass* base = ClassOf("base.odf");
    // The cases are laid out from the sphere's radius: r + 250 lies inside the limit of r + 260, r
    // + 280 outside. With r = 700, the case 200 higher is about 971 away in a straight line, past
    // 960, so it passes only because height is ignored.
    const float r = planet->GetSphere().radius;
    const struct {
        const char* what;
        Vector3 point;
        uint32_t planet;
    } cases[] = {
        {"in the orbit", planet->GetPosition() + Vector3(r + 250.0f, 0, 0), planet->GetHandle()},
        {"the orbit's height differs", planet->GetPosition() + Vector3(0, 200, r + 250.0f),
         planet->GetHandle()},
        {"past the orbit", planet->GetPosition() + Vector3(r + 280.0f, 0, 0), 0},
        {"open space", Vector3(0, 0, 3000), 0},
        {"beside a ship", ship->GetPosition() + Vector3(100, 0, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vector3 point = c.point;
        // The site comes back as an untyped pointer that the caller has to free. The cast must
        // name the type it was made as, or the delete would be wrong.
        std::unique_ptr<std::vector<uint8_t>> site(
            static_cast<std::vector<uint8_t>*>(base->NewBuildSite(&point)));
        ASSERT_NE(site, nullptr);
        ASSERT_EQ(site->size(), 4u);
        uint32_t handle = 0;
        // Copied out byte by byte, since a byte buffer need not be aligned for a 32-bit read.
        std::memcpy(&handle, site->data(), 4);
        EXPECT_EQ(handle, c.planet);
        // Open space still gives a site, but with handle 0, and such a site is not valid.
        EXPECT_EQ(base->IsBuildSiteValid(site->data()), c.planet != 0);
    }
    EXPECT_FALSE(base->IsBuildSiteValid(nullptr));
    EXPECT_EQ(ClassOf("ship.odf")->NewBuildSite(nullptr), nullptr) << "other classes make no site";
    // Read before Remove, while the planet can still be asked for it. The same handle is then
    // checked against a world without it.
    uint32_t handle = planet->GetHandle();
    planet->Remove();
    EXPECT_FALSE(base->IsBuildSiteValid(&handle)) << "the planet gone";
}

namespace {

// A producer's upgrade level is saved from 2194 on: an older record has
// none, and the producer loaded from it stands at level 0.
TEST_F(ProducerBuild, AnUpgradeLevelIsReadFrom2194OnAndIsZeroBefore) {
    Producer* depot = Build<Producer>("upgradable.odf", 1);
    ASSERT_NE(depot, nullptr);
    depot->SetUpgradeLevel(1);
    const std::string file = (m_tree.Root() / "depot.sav").string();
    {
        FileWriterDisk w(file);
        // Text, so that the line of the level can be found by name and cut out below.
        w.SetBinary(false);
        ASSERT_TRUE(depot->SaveProducerFields(w));
    }
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    const size_t at = text.find("Upgradelevel");
    ASSERT_NE(at, std::string::npos);
    // Cuts the whole line, newline included. If the name stood on the first line, rfind would give
    // npos, and npos + 1 wraps to 0, the start of the text.
    const size_t begin = text.rfind('\n', at) + 1, end = text.find('\n', at) + 1;
    const std::string older = text.substr(0, begin) + text.substr(end);
    // The older record lacks the line and is read as 2193, so the reader must not look for it. The
    // unchanged text read as 2194 pins the first version that has the level.
    const struct {
        const char* name;
        const std::string* record;
        int32_t version;
        int32_t level;
    } rows[] = {
        {"a current record", &text, kSaveCurrentVersion, 1},
        {"a 2194 record", &text, 2194, 1},
        {"a 2193 record without the level", &older, 2193, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Producer* copy = Build<Producer>("upgradable.odf", 1, Vector3(-300, 0, 0));
        ASSERT_NE(copy, nullptr);
        copy->SetUpgradeLevel(1);  // whatever it stood at: the record decides
        // Reads straight from the string's memory, so text and older have to outlive the reader.
        FileReader r(row.record->data(), int32_t(row.record->size()));
        r.SetVersion(row.version);
        ASSERT_TRUE(copy->LoadProducerFields(r));
        EXPECT_EQ(copy->GetUpgradeLevel(), row.level);
        copy->Remove();
    }
}

}  // namespace

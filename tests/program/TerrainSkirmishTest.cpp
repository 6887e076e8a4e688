// The starter skirmish's terrain: the map's asteroid field, the fields of
// its belt "Belt_1", its black hole and its farvault portal load and run; a
// skarn craft whose engines are out falls into the black hole and dies of
// it; planned paths go round the hole's box, and warp is refused beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "StillComputer.h"
#include "StarterGameFixture.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/ShipSystem.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "tactical/AI.h"
#include "tactical/PathPlanner.h"
#include "terrain/AsteroidField.h"
#include "terrain/BlackHole.h"
#include "terrain/FarvaultPortal.h"

namespace {

// Plays the starter map without drawing and moves game time on by hand, one 33 ms cycle per
// GameCycle call, so each result depends on counted cycles. Every test starts with Open, which
// loads the game and leaves the map's one black hole in m_hole; positions in the later tests are
// offsets from its centre. FleetCraft and Place then supply a craft and set it at rest at a chosen
// spot. The tests read the state of the game's objects directly afterwards.
constexpr int32_t kCycleMs = 33;

class TerrainSkirmishTest : public StarterSkirmishFixture {
protected:
    void SetUp() override { EnterSkirmish("palisade_terrain_"); }
    void TearDown() override {
        if (m_entered) LeaveSkirmish();
    }
    // A fatal assertion only returns from the function it stands in, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE; otherwise a test would run on with a null m_hole.
    void Open() {
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        ASSERT_EQ(BlackHole::GetList().size(), 1u);
        m_hole = BlackHole::GetList()[0];
    }
    // A fleet craft of the team with engines (no planet, no station).
    static Craft* FleetCraft(int32_t team) {
        // The first match in list order wins, and null means there is none. IsStation is not
        // asked: a station is passed over only through its hidden class or a lack of engines or
        // control.
        for (Craft* c : TeamCrafts(team))
            if (!c->IsPlanet() && !c->GetClass().m_hidden && c->GetSystem(SYSTEM_ENGINES) && c->GetControl())
                return c;
        return nullptr;
    }
    static void Place(Craft& c, const Vector3& at) {
        Matrix34 t;
        Matrix34LookDirection(t, at, Vector3(0.0f, 0.0f, 1.0f));
        c.SetTransform(t);
        // Speed and orders from before the move are cleared, so they do not carry the craft away
        // from its new spot.
        c.m_velocity = Vector3Zero;
        c.SetCommand(AiCmdInfo(CMD_STOP));
    }
    BlackHole* m_hole = nullptr;
};

TEST_F(TerrainSkirmishTest, TheMapsFieldBeltBlackHoleAndPortalLoadAndRun) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_STREQ(m_hole->GetName(), "Maw");
    EXPECT_EQ(m_hole->GetBlackHoleClass().m_gravityRadius, 800.0f);
    EXPECT_EQ(m_hole->GetBlackHoleClass().m_eventRadius, 60.0f);
    const std::vector<AsteroidField*>& fields = AsteroidField::GetList();
    ASSERT_GE(fields.size(), 4u);
    int belted = 0;
    for (const AsteroidField* f : fields) {
        EXPECT_GE(f->GetAsteroids().size(), 7u);
        EXPECT_LE(f->GetAsteroids().size(), 10u);
        if (f->GetBelt()) {
            EXPECT_STREQ(f->GetBelt()->GetLabel(), "Belt_1");
            ++belted;
        }
    }
    // With four fields, for example, three must belong to the belt.
    EXPECT_EQ(belted, int(fields.size()) - 1) << "one field stands alone";
    FarvaultPortal* portal = nullptr;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->GetType() == GetFarvaultPortalClassId()) portal = static_cast<FarvaultPortal*>(o);
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->GetTeam(), 0);
    EXPECT_TRUE(portal->m_kindFlags & FarvaultPortal::KIND_FARVAULT_PORTAL);
    EXPECT_EQ(portal->GetPortalInstance(), nullptr) << "headless nothing is drawn";

    const Vector3 forward = m_hole->GetMatrix().GetRow(2);
    const Vector3 where = portal->GetTransformPosition();
    for (int i = 0; i < 90; ++i) g_Program.GameCycle(kCycleMs);
    // Ninety cycles are 2.97 seconds; the squared distance means the tip of the forward vector
    // moved by more than 0.01.
    EXPECT_GT(Vector3DistanceSquared(m_hole->GetMatrix().GetRow(2), forward), 1e-4) << "the hole spins";
    EXPECT_EQ(portal->GetTransformPosition().x, where.x) << "the portal stands";
    EXPECT_EQ(AsteroidField::GetList().size(), fields.size());
}

TEST_F(TerrainSkirmishTest, ASkarnCraftWithoutEnginesFallsIntoTheBlackHoleAndDies) {
    ASSERT_NO_FATAL_FAILURE(Open());
    if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
    Craft* ship = FleetCraft(2);
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(std::strstr(ship->GetClass().GetOdfName(), "skarn"), nullptr) << ship->GetClass().GetOdfName();
    const Vector3 centre = m_hole->GetPosition();
    // 500 lies inside the gravity radius of 800 and well outside the event radius of 60, so the
    // ship has to be drawn in before it can die.
    Place(*ship, centre + Vector3(500.0f, 0.0f, 0.0f));
    ship->SetSystemPermanentlyDisabled(SYSTEM_ENGINES, true);
    const EntityHandle handle = ship->GetHandle();
    bool died = false;
    float closest = 1e9f;
    int cycle = 0;
    // At most 1818 cycles, about a minute of game time. The increment also runs after the cycle in
    // which the ship dies, so the count includes it.
    for (; cycle < 60000 / kCycleMs && !died; ++cycle) {
        g_Program.GameCycle(kCycleMs);
        // The handle is looked up again after each cycle because the ship may have left play; the
        // loop then ends with died still false.
        Craft* c = dynamic_cast<Craft*>(GetEntityPointerManager().Lookup(handle));
        if (!c) break;
        const Vector3 d = c->GetPosition() - centre;
        closest = std::min(closest, float(std::sqrt(double(d.x) * d.x + double(d.z) * d.z)));
        died = c->m_blackHoleDeath;
    }
    EXPECT_TRUE(died) << "closest " << closest;
    // It fell from 500 away, no faster than its engines could fly.
    const float top =
        static_cast<const EngineSystem*>(ship->GetSystem(SYSTEM_ENGINES))->GetMaxSpeed(10000.0f, false);
    // The fall covers at least 500 - 60 = 440, less 1 for tolerance. At a top speed of 100, 439
    // units need 4.39 seconds, so 134 cycles or more.
    EXPECT_GE(float(cycle) * kCycleMs * 0.001f * top, 500.0f - 60.0f - 1.0f) << cycle << " cycles at " << top;
    EXPECT_LE(closest, 60.0f) << "horizontally, when it died";
}

TEST_F(TerrainSkirmishTest, PathsGoRoundTheBlackHoleAndWarpIsRefusedBesideIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    PathPlanner* planner = GetPathPlanner();
    ASSERT_NE(planner, nullptr);
    const Vector3 centre = m_hole->GetPosition();
    const float half = BLACKHOLE_PATHING_SAFETY_COEFFICIENT * 60.0f;
    float length = 0.0f;
    // The ends sit 10 to either side of the axis, so the straight line between them runs through
    // the hole's centre and only a detour can pass.
    AiPath* path = planner->PlanPath(centre + Vector3(-700.0f, 0.0f, 10.0f),
                                     centre + Vector3(700.0f, 0.0f, -10.0f), true, false, length, false);
    ASSERT_NE(path, nullptr);
    // With fewer than two points there is no leg to sample, and the count below would stay zero
    // without proving anything.
    ASSERT_GE(path->GetPointCount(), 2);
    int inside = 0;
    for (int32_t i = 0; i + 1 < path->GetPointCount(); ++i)
        for (int k = 0; k <= 20; ++k) {
            // Each leg is sampled at 21 points, both ends included, since two corners outside the
            // box can still have a leg crossing it.
            const Vector3 p =
                path->GetPoint(i) + (path->GetPoint(i + 1) - path->GetPoint(i)) * (float(k) / 20.0f);
            if (std::fabs(p.x - centre.x) < half && std::fabs(p.z - centre.z) < half) ++inside;
        }
    EXPECT_EQ(inside, 0) << "points of the path in the hole's box";
    DeleteUnnamedAiPath(&path);

    Craft* near = FleetCraft(1);
    ASSERT_NE(near, nullptr);
    Place(*near, centre + Vector3(150.0f, 0.0f, 0.0f));
    // Called directly with no cycle in between, so the flag answers for the exact spot just set;
    // it has to be called again after the next move.
    near->TestWarpSuppression();
    EXPECT_TRUE(near->m_warpSuppressed);
    Place(*near, centre + Vector3(2500.0f, 0.0f, 0.0f));
    near->TestWarpSuppression();
    EXPECT_FALSE(near->m_warpSuppressed);
}

}  // namespace

// Where a craft's waypoint marker goes, by the command its process runs:
// the end of a move's path, an attack's target, a shipyard's docking point,
// the followed craft's path end and the orbit point, each only inside the
// playable area (a set orbit point aside).
#include <gtest/gtest.h>

#include <functional>

#include "command/InterfaceState.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "rules/Terramap.h"
#include "tactical/CraftProcessFixture.h"

using namespace craft_process_test;

namespace {

// Both x and z lie between 1000 and 9000 and the height between -500 and 500, the playable bounds
// SetUp gives the map.
const Vector3 kInside(2000.0f, 100.0f, 3000.0f);
// With x at 9500 the point is past the playable edge at 9000 but still short of the map's edge at
// 10000, so a case using it tests the playable bounds and not the map's.
const Vector3 kOutside(9500.0f, 100.0f, 3000.0f);
const Vector3 kDockPoint(4000.0f, 0.0f, 4500.0f);

class CraftDestination : public CraftProcessWorld {
protected:
    void SetUp() override {
        CraftProcessWorld::SetUp();
        // The map is one global object, so it is copied before the bounds change and TearDown puts
        // the copy back for the tests that follow.
        m_savedMap = GetTerramap();
        Terramap& map = GetTerramap();
        map.Set(0.0f, -1000.0f, 0.0f, 10000.0f, 1000.0f, 10000.0f);
        map.playMinX = map.playMinZ = 1000.0f;
        map.playMaxX = map.playMaxZ = 9000.0f;
        map.playMinY = -500.0f;
        map.playMaxY = 500.0f;
        static int s_queue = 0;
        // The hook answers with a queue for whatever object it is given, so it does not itself
        // tell a shipyard from a plain craft. The static int only lends a non-null address.
        GetCraftProcessServices().dockingQueueOf = [](GameObject&) -> void* { return &s_queue; };
        GetCraftProcessServices().queueEntryPoint = [](void*, const Craft&) { return kDockPoint; };
    }
    void TearDown() override {
        GetTerramap() = m_savedMap;
        CraftProcessWorld::TearDown();
    }
    // Clears the path, the object to go to, the orbit point and the target, so no case can pass on
    // what the one before it left. Extras such as a target must be set after this call.
    static void GiveCommand(CraftProcess& p, int32_t kind, const Vector3* pathEnd) {
        DeleteUnnamedAiPath(&p.PrimaryPath);
        if (pathEnd) p.PrimaryPath = new AiPath(*pathEnd);
        p.PrimaryCommand = kind;
        p.GotoObject = 0;
        p.NextOrbitPoint = Vector3Zero;
        p.SetTarget(0);
    }
    Terramap m_savedMap;
};

TEST_F(CraftDestination, EachCommandPointsWhereItLeads) {
    Craft* ship = Ship();
    Craft* enemy = Ship("ship.odf", 2);
    Craft* leader = Ship();
    Craft* yard = Ship("base.odf");
    ASSERT_TRUE(ship && enemy && leader && yard);
    Place(enemy, Vector3(5000.0f, 0.0f, 5000.0f));
    yard->m_kindFlags |= 0x200;  // a shipyard's kind bit
    // The leader's path ends at kInside, which is the point the follow case expects for the ship
    // behind it.
    GiveCommand(P(leader), CMD_GO, &kInside);
    CraftProcess& p = P(ship);

    struct Case {
        const char* name;
        std::function<void()> give;
        bool found;
        Vector3 point;
    };
    const Case cases[] = {
        {"go", [&] { GiveCommand(p, CMD_GO, &kInside); }, true, kInside},
        {"warp", [&] { GiveCommand(p, CMD_GO_WARP, &kInside); }, true, kInside},
        {"go outside the area", [&] { GiveCommand(p, CMD_GO, &kOutside); }, false, {}},
        {"go without a path", [&] { GiveCommand(p, CMD_GO, nullptr); }, false, {}},
        {"attack",
         [&] {
             GiveCommand(p, CMD_ATTACK, nullptr);
             p.SetTarget(enemy->GetHandle());
         },
         true, Vector3(5000.0f, 0.0f, 5000.0f)},
        {"attack without a target", [&] { GiveCommand(p, CMD_ATTACK, nullptr); }, false, {}},
        {"dock at a shipyard",
         [&] {
             GiveCommand(p, CMD_DOCK, nullptr);
             p.GotoObject = yard->GetHandle();
         },
         true, kDockPoint},
        {"dock at a craft",
         [&] {
             GiveCommand(p, CMD_DOCK, nullptr);
             // The enemy stands at (5000, 0, 5000), well inside the area, so a false result shows
             // that docking does not fall back on the object's own position.
             p.GotoObject = enemy->GetHandle();
         },
         false,
         {}},
        {"follow",
         [&] {
             GiveCommand(p, CMD_FOLLOW, nullptr);
             p.GotoObject = leader->GetHandle();
         },
         true, kInside},
        {"orbit point off the area",
         [&] {
             // The path ends inside the area while the orbit point lies outside. Getting kOutside
             // back shows both that the orbit point goes before the path's end and that the area
             // does not limit it.
             GiveCommand(p, CMD_ORBIT, &kInside);
             p.NextOrbitPoint = kOutside;
         },
         true, kOutside},
        {"orbit without its point", [&] { GiveCommand(p, CMD_ORBIT, &kInside); }, true, kInside},
        {"stop", [&] { GiveCommand(p, CMD_STOP, &kInside); }, false, {}},
    };
    for (const Case& c : cases) {
        c.give();
        // No case expects this point, so a call that reports success without writing a result
        // fails the comparison.
        Vector3 out(-1.0f, -1.0f, -1.0f);
        ASSERT_EQ(GetCraftDestination(ship, out), c.found) << c.name;
        if (c.found) EXPECT_EQ((out - c.point).Length(), 0.0) << c.name;
    }
    Vector3 out;
    EXPECT_FALSE(GetCraftDestination(nullptr, out));
    // A craft without a process has no destination.
    GameObjectClass* plain = GameObjectClass::BuildRuntimeClassByName("noai.odf");
    ASSERT_NE(plain, nullptr);
    GameObject* idle = plain->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_NE(idle, nullptr);
    EXPECT_FALSE(GetCraftDestination(idle, out));
}

}  // namespace

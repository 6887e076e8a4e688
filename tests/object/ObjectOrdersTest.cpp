// The lockstep orders act on real crafts through what the object model
// installs: focus, leaving warp, a GO toward the old target, the attacker,
// warp without end, command classes and the motion tracks of a craft under
// direct control.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/MotionTracks.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderTypes.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/GameObjectWiring.h"
#include "object/ObjectFixture.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/OdfId.h"
#include "services/WeaponLists.h"

namespace {

// Runs network orders and service hooks against crafts built in the fixture's world, then reads
// the outcome from the craft, its motion track or its team. The world comes up first, then a game
// setup whose slot 0 is a human on team 1, the team the tests use for their own craft. Orders name
// a craft by handle, so a passing test also shows that the handle was resolved to the object. The
// last two tests leave orders aside and check which objects widen a map's playable box, once on a
// fresh map and once after a saved box was loaded.
class ObjectOrders : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // The class label makes BuildObject return a Craft, which the dynamic_cast in Build relies
        // on.
        return {{"odf/ships/ship.odf", "classLabel = \"craft\"\npossibleCraftNames = \"A\" \"B\"\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        transport.CreateGameSetup(true, 0, 0);
        GameSetup& setup = *transport.GetGameSetup();
        setup.SetSlotType(0, SetupSlotType::Human);
        setup.SetSlotTeam(0, 1);
    }
    // Gives null when there is no class record or the object is not a Craft, so callers check the
    // result before using it.
    Craft* Build(int32_t team, const Vector3& at) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("ship.odf");
        EXPECT_NE(c, nullptr);
        return c ? dynamic_cast<Craft*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1)) : nullptr;
    }
    // Executes the order on the spot, with no sending or queueing, so its effect can be read on
    // the next line.
    void Run(NetOrderFlexible&& order) { order.Execute(transport, 0); }

    TransportLocal transport;
};

TEST_F(ObjectOrders, FocusWarpForeverAndAttackerReachTheCraft) {
    Craft* mine = Build(1, Vector3(10, 0, 0));
    Craft* theirs = Build(2, Vector3(50, 0, 0));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);

    Run(NetOrderSetPlayerFocusEntity(mine->GetHandle(), true));
    EXPECT_EQ(mine->m_IsCurrentlyFocusEntity, 1);
    Run(NetOrderSetPlayerFocusEntity(mine->GetHandle(), false));
    EXPECT_EQ(mine->m_IsCurrentlyFocusEntity, 0);

    Run(NetOrderSetWarpForever(mine->GetHandle(), true));
    EXPECT_TRUE(mine->m_warpForever);
    Run(NetOrderSetWarpForever(mine->GetHandle(), false));
    EXPECT_FALSE(mine->m_warpForever);

    const NetOrderServices& net = GetNetOrderServices();
    // The services are plain pointers that may be unset; stopping here avoids a call through null.
    ASSERT_NE(net.recordAttacker, nullptr);
    net.recordAttacker(mine->GetHandle(), theirs->GetHandle(), 2);
    EXPECT_EQ(mine->WhoShotMe, theirs->GetHandle());
    ASSERT_NE(net.canBeDamaged, nullptr);
    // Compared with the craft's own answer, not a fixed one, so this tests the forwarding and not
    // the damage rule.
    EXPECT_EQ(net.canBeDamaged(mine->GetHandle(), 1e9f), mine->CanBeDamaged(1e9f));
    // Handle 0 names no object and must give false.
    EXPECT_FALSE(net.canBeDamaged(0, 1e9f));

    // A 3-4-5 triangle: the square root of 9 + 16 is 5.
    mine->m_velocity = Vector3(3, 0, 4);
    ASSERT_NE(net.getSpeed, nullptr);
    EXPECT_FLOAT_EQ(net.getSpeed(mine->GetHandle()), 5.0f);

    ASSERT_NE(net.setCommandGoToPoint, nullptr);
    net.setCommandGoToPoint(mine->GetHandle(), Vector3(7, 0, 9));
    EXPECT_EQ(mine->GetNewOrder().what, CMD_GO);
    EXPECT_FLOAT_EQ(mine->GetNewOrder().actualWhere.z, 9.0f);
}

TEST_F(ObjectOrders, DirectControlTracksMoveTheCraft) {
    Craft* mine = Build(1, Vector3(10, 0, 0));
    ASSERT_NE(mine, nullptr);
    NetEntityInfo info;
    ASSERT_TRUE(NetLookupLive(mine->GetHandle(), NetEntityInfo::KIND_CRAFT, info));
    EXPECT_FALSE(info.directControl);
    // A craft not under direct control takes no keyframes.
    Run(NetOrderDirectEntityUpdate(mine->GetHandle(), 1000, Vector3(100, 0, 0), Vector3(1, 0, 0)));
    EXPECT_EQ(transport.GetMotionTracks()->GetTrackCount(), 0);

    // This flag alone turns the same lookup from no direct control to direct control, and lets the
    // keyframes below in.
    mine->m_mirror = true;
    ASSERT_TRUE(NetLookupLive(mine->GetHandle(), NetEntityInfo::KIND_CRAFT, info));
    EXPECT_TRUE(info.directControl);
    Run(NetOrderDirectEntityUpdate(mine->GetHandle(), 1000, Vector3(100, 0, 0), Vector3(1, 0, 0)));
    Run(NetOrderDirectEntityUpdate(mine->GetHandle(), 2000, Vector3(200, 0, 0), Vector3(1, 0, 0)));
    // Two keyframes for one craft share a single track.
    EXPECT_EQ(transport.GetMotionTracks()->GetTrackCount(), 1);
    // The time of the second keyframe, so the craft must stand exactly at its x of 200, with no
    // blending to allow for.
    transport.UpdateTracks(2000);
    EXPECT_FLOAT_EQ(mine->GetPosition().x, 200.0f);
    EXPECT_FLOAT_EQ(mine->m_velocity.x, 1.0f);
}

TEST_F(ObjectOrders, CommandClassIdsResolveToTheClassRecords) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("ship.odf");
    ASSERT_NE(c, nullptr);
    const WeaponListServices& classes = GetWeaponListServices();
    ASSERT_NE(classes.buildCraftClass, nullptr);
    // Compares pointers: the id must lead to the existing record, not to an equal copy.
    EXPECT_EQ(classes.buildCraftClass(c->GetOdfId()), c);
}

TEST_F(ObjectOrders, TeamsCountTheirCraftsThatAreNotDerelict) {
    InstallTeamHooks();
    CreateTeams();
    Craft* a = Build(1, Vector3(10, 0, 0));
    Craft* b = Build(1, Vector3(20, 0, 0));
    ASSERT_NE(Build(2, Vector3(30, 0, 0)), nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GetTeam(1)->CountActiveCrafts(), 2);
    EXPECT_EQ(GetTeam(2)->CountActiveCrafts(), 1);
    EXPECT_EQ(GetTeam(3)->CountActiveCrafts(), 0);
    // Set straight on the craft with no call to the team, so the count has to look at the flag
    // when it is asked.
    b->m_derelict = true;
    EXPECT_EQ(GetTeam(1)->CountActiveCrafts(), 1);
    DestroyTeams();
}

// Stray objects widen the playable box; nebulas and objects not held inside
// the map bounds do not.
TEST_F(ObjectOrders, PlayableAreaSkipsNebulasAndOffMapObjects) {
    class Nebula : public TestObject {
    public:
        using TestObject::TestObject;
        bool IsNebulaSet() const override { return true; }
    };
    Terramap map;
    // The playable box of this map runs from 1600 to 18400, that is 1600 in from each edge.
    map.Set(0, 0, 0, 20000, 0, 20000);
    TestObject* far = Make("testa.odf", "far", 1, Vector3(19900, 0, 10000));
    ASSERT_NE(far, nullptr);
    // At x 19900 the object lies beyond 18400 and would widen the box but for this flag.
    far->m_kindFlags |= Entity::KIND_OFF_MAP;
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("testa.odf");
    ASSERT_NE(c, nullptr);
    // Put together by hand because the record's own NewObject would make a plain TestObject. At x
    // 100 it lies below 1600, so counting it would lower the minimum.
    Nebula* cloud = NewPooledObject<Nebula>(*c, false);
    cloud->Build();
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, Vector3(100, 0, 10000));
    cloud->InitTransform(t);
    cloud->PostBuild();
    CheckPlayableArea(map, "m");
    EXPECT_FLOAT_EQ(map.playMaxX, 18400.0f);
    EXPECT_FLOAT_EQ(map.playMinX, 1600.0f);
    // An ordinary stray still widens it.
    ASSERT_NE(Make("testa.odf", "stray", 1, Vector3(19000, 0, 10000)), nullptr);
    // The stray at x 19000 has neither exemption, so the same check now moves the maximum.
    CheckPlayableArea(map, "m");
    EXPECT_GT(map.playMaxX, 18400.0f);
}

// A saved game's arena is the one it was played in: a craft that strayed
// out of it while playing does not widen it when the game is loaded, and
// the next level's check widens again.
TEST_F(ObjectOrders, ASavedGamesPlayableBoxIsNotWidenedByStrays) {
    // The process id keeps test runs going on side by side from sharing the file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("orders_playable_" + std::to_string(getpid()) + ".txt"))
            .string();
    GetTerramap().Set(0, 0, 0, 20000, 0, 20000);
    GetTerramap().DerivePlayable();
    {
        // The inner block ends the writer's life before the reader opens the same path.
        FileWriterDisk w(path);
        ASSERT_TRUE(TerramapBoxes::SavePlayableBox(w));
    }
    FileReader r(path);
    ASSERT_TRUE(TerramapBoxes::LoadPlayableBox(r));
    // The origin is outside the box on both x and z, which is why both minimums are checked.
    ASSERT_NE(Make("testa.odf", "stray", 1, Vector3(0, 0, 0)), nullptr);
    Terramap map;
    map.Set(0, 0, 0, 20000, 0, 20000);
    CheckPlayableArea(map, "m");
    EXPECT_FLOAT_EQ(map.playMinX, 1600.0f);
    EXPECT_FLOAT_EQ(map.playMinZ, 1600.0f);
    // Same map and same stray as before: the loaded box holds back one check, and this second one
    // widens.
    CheckPlayableArea(map, "m");
    EXPECT_LT(map.playMinX, 1600.0f);
    // The file lies outside the fixture's tree, so the test removes it itself.
    std::filesystem::remove(path);
}

}  // namespace

// The concord wormhole generator in the starter skirmish, headless, with the
// computer held still: the player's cruiser opens a pair, the gate at its
// "gate" node 150 ahead of the bow and the exit at the chosen point below
// the grid; a second cruiser ordered into the gate comes out at the exit;
// triggered again the pair closes; fired with neither a point nor a target
// it opens nothing; a pair left open closes when its minute runs out, and a
// generator that goes takes its pair with it. The generator's three keys
// come back from a saved game. The player's own road:
// the generator's palette button and a click on the plane open the pair, a
// right click on the gate sends another selected cruiser through, the
// orders going through the rounds; the game runs alike twice and from a
// save made while the pair is open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainScreenClicks.h"
#include "StarterGameFixture.h"
#include "TwoPlaceCycle.h"
#include "StillComputer.h"
#include "WeaponsSkirmishFixture.h"
#include "command/InterfaceState.h"
#include "command/MouseFSM.h"
#include "command/OverView.h"
#include "hud/ControlButton.h"
#include "support/RoundOrders.h"
#include "command/CommandDispatcher.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "hud/HudWiring.h"
#include "hud/PopupPalette.h"
#include "net/ModeInfo.h"
#include "net/QueuedOrders.h"
#include "program/ProgramWiring.h"
#include "net/AiCmdInfo.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "tactical/AI.h"
#include "terrain/Wormhole.h"
#include "weapons/WeaponsWiring.h"
#include "weapons/WormholeGenerator.h"

namespace {

constexpr int32_t kCycleMs = 33;

class WormholeGeneratorSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_wormholegen_");
        if (HasFatalFailure()) return;
        InstallWeaponHooks();
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
    }
    static void Cycle(int cycle) { PlayTwoPlaceCycle(cycle, kCycleMs); }
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) Cycle(++m_cycle);
    }
    // The computer held still; the player's concord cruisers.
    std::vector<Craft*> OpenAndHold() {
        std::vector<Craft*> mine;
        OpenStarterGame(false);
        if (HasFatalFailure()) return mine;
        Cycles(2);
        if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
        for (Craft* c : TeamCrafts(1))
            if (std::string(c->GetOdfName()) == "concord_cruiser.odf") mine.push_back(c);
        return mine;
    }
    static int32_t GeneratorIndex(Craft& craft) {
        const std::vector<Weapon*>& list = craft.GetWeaponSystem()->GetWeapons();
        for (size_t i = 0; i < list.size(); ++i)
            if (dynamic_cast<WormholeGenerator*>(list[i])) return int32_t(i);
        return -1;
    }
    static WormholeGenerator* Generator(Craft& craft) {
        const int32_t i = GeneratorIndex(craft);
        return i < 0 ? nullptr
                     : static_cast<WormholeGenerator*>(craft.GetWeaponSystem()->GetWeapons()[size_t(i)]);
    }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }
    int m_cycle = 0;
};

TEST_F(WormholeGeneratorSkirmish, ThePairCarriesACruiserToTheExitAndClosesWhenTriggeredAgain) {
    std::vector<Craft*> mine = OpenAndHold();
    ASSERT_GE(mine.size(), 2u);
    Craft& opener = *mine[0];
    Craft& traveller = *mine[1];
    WormholeGenerator* generator = Generator(opener);
    ASSERT_NE(generator, nullptr) << "the concord cruiser carries no wormhole generator";
    const auto& c = *static_cast<const WormholeGeneratorClass*>(generator->GetClass());
    EXPECT_FLOAT_EQ(c.m_lifetime, 60.0f);
    // Fired with neither a point nor a target it opens nothing (its target
    // position was never set: the exit would stand at (0, 0, 0)).
    const size_t holes = Wormhole::GetList().size();
    ASSERT_TRUE(opener.FireAtSpecialNoTarget(GeneratorIndex(opener)));
    Cycles(1);
    EXPECT_FALSE(generator->m_on);
    EXPECT_EQ(generator->GetExitWormhole(), nullptr);
    EXPECT_EQ(Wormhole::GetList().size(), holes) << "a fire without a point opened a pair";
    // The exit a good way off along the grid.
    const Vector3 exitAt = opener.GetPosition() + Vector3(1500.0f, 0.0f, 900.0f);
    ASSERT_TRUE(opener.FireAtSpecialPoint(GeneratorIndex(opener), exitAt));
    Cycles(1);
    Wormhole* gate = generator->GetGateWormhole();
    Wormhole* exit = generator->GetExitWormhole();
    ASSERT_TRUE(gate && exit) << "the pair did not open";
    EXPECT_TRUE(generator->m_on);
    EXPECT_EQ(gate->GetPartner(), exit);
    EXPECT_EQ(exit->GetPartner(), gate);
    EXPECT_EQ(opener.GetGateWormhole(), nullptr) << "a cruiser is no sensor-array gate";
    EXPECT_EQ(opener.avoidMe, 0) << "the opener lets crafts come to its gate";
    // The gate at the "gate" node, 150 ahead of the bow.
    Quarn3D_Node* node = opener.GetRootNode()->FindNodeByType("gate", QUARN3D_NODE_GROUP);
    ASSERT_NE(node, nullptr) << "the concord cruiser's model has no gate node";
    Vector3 nodeAt;
    opener.GetNodeWorldPosition(nodeAt, node);
    EXPECT_LT((gate->GetPosition() - nodeAt).Length(), 1.0);
    const Vector3 ahead = nodeAt - opener.GetPosition(),
                  bow = Vector3Normalized(opener.GetMatrix().GetRow(2));
    EXPECT_GT(ahead.x * bow.x + ahead.y * bow.y + ahead.z * bow.z, 150.0f);
    // The exit at the point, its height below the grid.
    EXPECT_NEAR(exit->GetPosition().x, exitAt.x, 0.01f);
    EXPECT_NEAR(exit->GetPosition().z, exitAt.z, 0.01f);
    EXPECT_FLOAT_EQ(exit->GetPosition().y, -exit->GetClass().m_distanceBelowGrid);

    // The second cruiser, sent to the gate (a move that ends at a wormhole
    // joins its queue), comes out at the exit.
    traveller.SetCommand(AiCmdInfo(CMD_GO, gate->GetPosition(), 0, false));
    int arrived = -1;
    for (int i = 0; i < 1200 && arrived < 0; ++i) {
        Cycles(1);
        if ((traveller.GetPosition() - exit->GetPosition()).Length() < 300.0) arrived = i;
    }
    EXPECT_GE(arrived, 0) << "the cruiser never came out at the exit; it is "
                          << (traveller.GetPosition() - exit->GetPosition()).Length() << " away";
    // A third, standing with its engines stopped, ordered into the gate (the
    // order the cursor gives over a wormhole) comes out there too.
    ASSERT_GE(mine.size(), 3u);
    Craft& third = *mine[2];
    third.SetCommand(AiCmdInfo(CMD_WORMHOLE, gate, 0, false));
    arrived = -1;
    for (int i = 0; i < 1500 && arrived < 0; ++i) {
        Cycles(1);
        if ((third.GetPosition() - exit->GetPosition()).Length() < 300.0) arrived = i;
    }
    EXPECT_GE(arrived, 0) << "the wormhole order left the cruiser "
                          << (third.GetPosition() - exit->GetPosition()).Length() << " from the exit";

    // Triggered again: the pair closes.
    const EntityHandle gateHandle = generator->m_gateWormhole, exitHandle = generator->m_exitWormhole;
    ASSERT_TRUE(opener.FireAtSpecialPoint(GeneratorIndex(opener), exitAt));
    Cycles(1);
    EXPECT_FALSE(generator->m_on);
    EXPECT_EQ(generator->m_gateWormhole, 0u);
    EXPECT_EQ(generator->m_exitWormhole, 0u);
    EXPECT_EQ(HandleToLiveGameObject(gateHandle), nullptr);
    EXPECT_EQ(HandleToLiveGameObject(exitHandle), nullptr);
    EXPECT_EQ(opener.avoidMe, 1);
    CloseGame();
}

TEST_F(WormholeGeneratorSkirmish, APairClosesWhenItsMinuteRunsOutOrItsGeneratorGoes) {
    std::vector<Craft*> mine = OpenAndHold();
    ASSERT_GE(mine.size(), 2u);
    // The lifetime: open, then closed a minute later without a trigger.
    WormholeGenerator* generator = Generator(*mine[0]);
    ASSERT_NE(generator, nullptr);
    ASSERT_TRUE(
        mine[0]->FireAtSpecialPoint(GeneratorIndex(*mine[0]), mine[0]->GetPosition() + Vector3(900, 0, 0)));
    Cycles(1);
    ASSERT_NE(generator->GetGateWormhole(), nullptr);
    int closedAt = -1;
    for (int i = 1; i <= int(70.0f / (kCycleMs / 1000.0f)) && closedAt < 0; ++i) {
        Cycles(1);
        if (!generator->m_on) closedAt = i;
    }
    ASSERT_GT(closedAt, 0) << "the pair outlived its lifetime";
    EXPECT_NEAR(float(closedAt) * (kCycleMs / 1000.0f), 60.0f, 0.1f);
    EXPECT_EQ(generator->GetGateWormhole(), nullptr);
    EXPECT_EQ(generator->GetExitWormhole(), nullptr);

    // A save while a pair is open keeps the three keys.
    WormholeGenerator* second = Generator(*mine[1]);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(
        mine[1]->FireAtSpecialPoint(GeneratorIndex(*mine[1]), mine[1]->GetPosition() + Vector3(0, 0, 900)));
    Cycles(31);
    ASSERT_TRUE(second->m_on);
    const float life = second->m_lifeTimer;
    const EntityHandle gate = second->m_gateWormhole, exit = second->m_exitWormhole,
                       owner = mine[1]->GetHandle();
    EXPECT_NEAR(life, 59.0f, 0.05f);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string path = (m_dir / (text ? "gen_text.sav" : "gen.sav")).string();
        cfg_LoadSaveText = text ? 1 : 0;
        ASSERT_EQ(SaveGame(path.c_str(), "generator", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
        cfg_LoadSaveText = 0;
    }
    // The generator goes with its cruiser's weapons: both ends go too.
    WeaponSystem* weapons = mine[1]->GetWeaponSystem();
    const int32_t index = GeneratorIndex(*mine[1]);
    delete weapons->m_weapons[size_t(index)];
    weapons->m_weapons.erase(weapons->m_weapons.begin() + index);
    Cycles(2);
    EXPECT_EQ(HandleToLiveGameObject(gate), nullptr);
    EXPECT_EQ(HandleToLiveGameObject(exit), nullptr);
    CloseGame();

    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string path = (m_dir / (text ? "gen_text.sav" : "gen.sav")).string();
        ASSERT_TRUE(g_Program.GameOpen(path.c_str(), nullptr, Program::kLoadFlagsGame));
        GameObject* o = HandleToLiveGameObject(owner);
        ASSERT_TRUE(o && o->IsCraft());
        WormholeGenerator* loaded = Generator(*static_cast<Craft*>(o));
        ASSERT_NE(loaded, nullptr);
        EXPECT_FLOAT_EQ(loaded->m_lifeTimer, life);
        EXPECT_EQ(loaded->m_gateWormhole, gate);
        EXPECT_EQ(loaded->m_exitWormhole, exit);
        ASSERT_NE(loaded->GetGateWormhole(), nullptr);
        EXPECT_EQ(loaded->GetGateWormhole()->GetPartner(), loaded->GetExitWormhole());
        CloseGame();
    }
}

// The player's road, headless: the interface's own palette and main
// screen take the clicks; what they send goes into the cycle's round.
class WormholePaletteRoad : public WeaponsSkirmishFixture {
protected:
    static constexpr int kOpenAt = 5, kSaveAt = 60, kSendAt = 90, kCycles = 900;
    struct Run {
        std::vector<uint32_t> checksums;
        int openedAt = 0, arrivedAt = 0;
        EntityHandle gate = 0, exit = 0;
        float exitDistance = 0.0f;
    };
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_wormholeroad_");
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
    }
    void TearDown() override {
        if (!m_entered) return;
        EndTestRoundAndInterface();
        WeaponsSkirmishFixture::TearDown();
    }
    void OpenGame() {
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        const std::vector<Craft*> mine = CraftsOf(1, "concord_cruiser.odf");
        ASSERT_GE(mine.size(), 2u);
        m_opener = mine[0]->GetHandle();
        m_traveller = mine[1]->GetHandle();
        m_exitAt = mine[0]->GetPosition() + Vector3(1500.0f, 0.0f, 900.0f);
    }
    static Craft* CraftOf(EntityHandle h) {
        GameObject* o = HandleToLiveGameObject(h);
        return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
    }
    // What the player does before the cycle; its orders go into the cycle's
    // round, executed when the cycle ends.
    void Interface(int cycle) {
        if (cycle == kOpenAt) {
            Craft* opener = CraftOf(m_opener);
            ASSERT_NE(opener, nullptr);
            WormholeGenerator* generator = Generator(*opener);
            ASSERT_NE(generator, nullptr);
            SelectAlone(*opener);
            ControlButton* button = PaletteWeaponButton(generator->GetClass());
            ASSERT_NE(button, nullptr) << "the palette offers no wormhole generator";
            button->Click();
            EXPECT_EQ(GetCurrentModeInfo().m_modeType, ModeInfo::TYPE_WEAPON)
                << "the generator waits for its point";
            ClickMainScreenAt(nullptr, m_exitAt, 1, m_clock);
            EXPECT_TRUE(GetCurrentModeInfo().IsPlain()) << "the click gave the generator its point";
        }
        if (cycle == kSendAt) {
            Craft* opener = CraftOf(m_opener);
            Craft* traveller = CraftOf(m_traveller);
            ASSERT_TRUE(opener && traveller);
            Wormhole* gate = Generator(*opener)->GetGateWormhole();
            ASSERT_NE(gate, nullptr) << "the pair is not open when the cruiser is sent";
            SelectAlone(*traveller);
            ClickMainScreenAt(gate, gate->GetPosition(), 1, m_clock);
            GetMainOverview()->ClearSelection();
        }
    }
    // The click's one order in the round: the generator fired at the point
    // by the opener, or the traveller sent into the gate.
    void ExpectOrderInRound(int cycle, const RoundBuffer& round) const {
        const RoundOrders orders = ReadRoundOrders(round);
        const std::vector<const NetOrderObjectsCommand*> commands =
            RoundOrdersOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders);
        ASSERT_EQ(commands.size(), 1u) << "cycle " << cycle;
        const AiCmdInfo& c = commands[0]->GetCommand();
        ASSERT_EQ(commands[0]->GetHandles().size(), 1u);
        if (cycle == kOpenAt) {
            EXPECT_EQ(commands[0]->GetHandles()[0], m_opener);
            EXPECT_EQ(c.what, CMD_SPECIAL_ATTACK);
            EXPECT_EQ(c.ArgType, ARG_POINT);
            EXPECT_TRUE(c.turnOn);
            EXPECT_NEAR(c.actualWhere.x, m_exitAt.x, 0.01f);
            EXPECT_NEAR(c.actualWhere.z, m_exitAt.z, 0.01f);
        } else {
            EXPECT_EQ(commands[0]->GetHandles()[0], m_traveller);
            EXPECT_EQ(c.what, CMD_WORMHOLE) << "the right click on the gate is no wormhole order";
            EXPECT_EQ(c.ArgType, ARG_TARGET);
        }
    }
    void Cycle(int cycle) {
        Transport& transport = *Transport::GetSessionTransport();
        RoundBuffer rounds[2];
        for (int32_t place = 0; place < 2; ++place) rounds[place].Begin(place, uint32_t(cycle), 0, 0);
        RoundBuffer::SetCurrent(&rounds[transport.GetGameSetup()->GetLocalSlot()]);
        Interface(cycle);
        if (cycle == kOpenAt || cycle == kSendAt)
            ExpectOrderInRound(cycle, rounds[transport.GetGameSetup()->GetLocalSlot()]);
        g_Program.GameCycle(kCycleMs);
        RoundBuffer::SetCurrent(nullptr);
        EXPECT_TRUE(QueuedOrders::IsEmpty()) << "an order waits for a later round";
        for (int32_t place = 0; place < 2; ++place) rounds[place].Execute(transport, place);
    }
    static WormholeGenerator* Generator(Craft& craft) {
        for (Weapon* w : craft.GetWeaponSystem()->GetWeapons())
            if (auto* g = dynamic_cast<WormholeGenerator*>(w)) return g;
        return nullptr;
    }
    void Play(int first, Run& run, bool save) {
        for (int cycle = first; cycle <= kCycles; ++cycle) {
            if (cycle == 2)
                if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
            Cycle(cycle);
            if (HasFatalFailure()) return;
            run.checksums.push_back(ComputeStateChecksum());
            Craft* opener = CraftOf(m_opener);
            WormholeGenerator* generator = opener ? Generator(*opener) : nullptr;
            if (!run.openedAt && generator && generator->GetGateWormhole()) {
                run.openedAt = cycle;
                run.gate = generator->m_gateWormhole;
                run.exit = generator->m_exitWormhole;
            }
            Craft* traveller = CraftOf(m_traveller);
            GameObject* exit = HandleToLiveGameObject(run.exit);
            if (traveller && exit) {
                run.exitDistance = float((traveller->GetPosition() - exit->GetPosition()).Length());
                if (!run.arrivedAt && cycle > kSendAt && run.exitDistance < 300.0f) run.arrivedAt = cycle;
            }
            if (save && cycle == kSaveAt) {
                ASSERT_TRUE(generator && generator->m_on) << "the pair is not open at the save";
                SaveTextAndBinary(SavePath(true), SavePath(false), "wormhole road");
            }
        }
    }
    std::string SavePath(bool text) const { return (m_dir / (text ? "road_text.sav" : "road.sav")).string(); }
    void CloseGame() {
        EndTestRoundAndInterface();
        g_Program.GameClose();
        ReleaseGameState();
    }
    EntityHandle m_opener = 0, m_traveller = 0;
    Vector3 m_exitAt;
    float m_clock = 10.0f;
};

TEST_F(WormholePaletteRoad, ThePaletteOpensThePairAndARightClickOnTheGateCarriesACruiserThrough) {
    ASSERT_NO_FATAL_FAILURE(OpenGame());
    Run whole;
    Play(1, whole, true);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    ASSERT_GT(whole.openedAt, kOpenAt) << "the palette's order opened no pair";
    EXPECT_LE(whole.openedAt, kOpenAt + 30) << "the pair opened late";
    EXPECT_GT(whole.arrivedAt, kSendAt)
        << "the cruiser sent to the gate is " << whole.exitDistance << " from the exit at the end";

    // The same clicks again: the same checksums every cycle.
    ASSERT_NO_FATAL_FAILURE(OpenGame());
    Run again;
    Play(1, again, false);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    EXPECT_EQ(again.openedAt, whole.openedAt);
    EXPECT_EQ(again.arrivedAt, whole.arrivedAt);
    ASSERT_EQ(again.checksums, whole.checksums);

    // Saved while the pair is open: the loaded game takes the right click
    // on the gate alike and goes on with the same checksums.
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        PostLoadDisplays(UILAYERS_GAME);
        Run after;
        after.openedAt = whole.openedAt;
        after.gate = whole.gate;
        after.exit = whole.exit;
        Play(kSaveAt + 1, after, false);
        ASSERT_FALSE(HasFatalFailure());
        CloseGame();
        EXPECT_EQ(after.arrivedAt, whole.arrivedAt);
        ExpectChecksumsGoOnFrom(after.checksums, whole.checksums, kSaveAt);
    }
}

}  // namespace

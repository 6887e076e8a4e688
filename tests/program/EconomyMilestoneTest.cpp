// The starter skirmish's economy, headless on the real road: both sides'
// freighters mine their veridium moons, queue at their mining stations,
// unload there and go back, and each team's stock rises by what its
// freighters carried; meanwhile the player's starbase builds a cruiser
// ordered through the palette. The game goes on alike from text and binary
// saves made with freighters queued and one docked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "hud/ControlButton.h"
#include "hud/HudWiring.h"
#include "hud/PopupPalette.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/Replay.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
#include "rules/Team.h"
#include "support/PublishedOutput.h"
#include "support/RoundOrders.h"
#include "tactical/AI.h"
#include "weapons/WeaponsWiring.h"
#include "tactical/MiningProcess.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/Shipyard.h"

namespace {

// Game time of one cycle. The build time below is turned into cycles with it: 60 s at 0.033 s each
// gives 1818.
constexpr int32_t kFrameMs = 33;
// Index of the one resource followed here, in a freighter's cargo as well as in a team's stock and
// collected totals.
constexpr int32_t kVeridium = 2;

// What Watch has seen of one freighter. The flags are only ever set, so each tells that a stage
// was reached at some time, not that the freighter is in it now.
struct FreighterLog {
    float carried = 0.0f;  // unloaded at the dock, summed
    // The load at the previous sample; a rise against it means mining, a fall at the dock means
    // unloading.
    float lastLoad = 0.0f;
    bool mined = false, queued = false, docked = false, left = false;
};

// Runs the skirmish cycle by cycle and samples the freighters after each one. Orders given between
// two calls of Cycles gather in m_round, and Execute carries them out before the next cycles run.
class EconomyMilestone : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_economy_");
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
        // The program's system open makes the sensors' grid; the weapons'
        // wiring saves the ordnance (the mining beams) with the game.
        OpenScanners();
        InstallWeaponHooks();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        for (Starbase* b : Starbase::GetStarbaseList())
            if (b->GetTeam() == GetLocalPlayerTeam()) m_base = b;
        ASSERT_NE(m_base, nullptr);
        // Not checked here: the test that orders the cruiser asserts it before comparing palette
        // items with it.
        m_cruiserClass = GameObjectClass::BuildRuntimeClassByName("concord_cruiser.odf");
        BeginTestRound(m_round);
    }
    void TearDown() override {
        // When entering failed there is no round, game or scanner grid to take down.
        if (!m_entered) return;
        EndTestRoundAndInterface();
        LeaveSkirmish();
        CloseScanners();
    }
    // Looks the freighters up afresh, so the list fits the game now open. The kind flag is what
    // makes the static cast valid; dying freighters are left out.
    static std::vector<Freighter*> Freighters(int32_t team) {
        std::vector<Freighter*> out;
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && (c->m_kindFlags & Freighter::KIND_FREIGHTER) && !c->IsDying())
                out.push_back(static_cast<Freighter*>(c));
        return out;
    }
    // The team's first mining station in the craft list, or null when it has none, which Watch
    // allows for.
    static MiningStation* StationOf(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && (c->m_kindFlags & MiningStation::KIND_MINING_STATION))
                return static_cast<MiningStation*>(c);
        return nullptr;
    }
    // Compares each freighter with the sample before, so it must run after every cycle: two
    // unloading steps between samples would still sum up, but a short stay at the dock could be
    // missed.
    void Watch() {
        for (int32_t team = 1; team <= 2; ++team) {
            MiningStation* s = StationOf(team);
            ResourceTransferInterface* t = s ? s->GetTransferInterface() : nullptr;
            for (Freighter* f : Freighters(team)) {
                // A freighter seen for the first time gets an empty log here, with a last load of
                // 0.
                FreighterLog& log = m_logs[f->GetHandle()];
                const float load = f->GetCargoAmount(kVeridium);
                // A larger load counts as mined only if the freighter's process is in its mining
                // state in the same sample.
                if (load > log.lastLoad && IsMinerInState(*f, MiningProcess::MINING)) log.mined = true;
                if (t && t->GetInputQueue()->Contains(f->GetHandle())) log.queued = true;
                if (t && t->GetDockedShip() == f->GetHandle()) log.docked = true;
                // A hold empties only at the dock (the last step releases it).
                const bool atDock = t && (t->GetInputQueue()->Contains(f->GetHandle()) ||
                                          t->GetExitQueue()->Contains(f->GetHandle()));
                // Adds up the single steps: a load going from 100 to 90 and then to 75 adds 10 and
                // 15. The exit queue counts as the dock too, because the freighter may already
                // stand there when the last step is sampled.
                if (atDock && load < log.lastLoad) log.carried += log.lastLoad - load;
                // Being in the exit queue counts only once the freighter has been seen docked.
                if (log.docked && t && t->GetExitQueue()->Contains(f->GetHandle())) log.left = true;
                log.lastLoad = load;
            }
        }
    }
    // Orders the cruiser as a player would: select the starbase, open its palette, find the build
    // button, issue its item. Nothing is built yet; the order waits in the round until Execute.
    void PressCruiserButton() {
        const EntityHandle h = m_base->GetHandle();
        GetMainOverview()->SetSelectionHandles(&h, 1);
        PopupPaletteImp& palette = GetPopupPalette();
        palette.SetMode(PopupPalette::MODE_POPUP);
        ASSERT_TRUE(palette.Open(500.0f, 100.0f, PopupPalette::MENU_NORMAL, false));
        const ControlButton* cruiser = nullptr;
        for (int32_t i = 0; i < PopupPaletteImp::kButtonCount; ++i) {
            const ControlButton* b = palette.GetButton(i);
            // A slot can be without a button and a button without an item, so both are tested
            // before the item is read.
            if (b && b->GetItem() && b->GetItem()->m_modeType == ModeInfo::TYPE_BUILD &&
                b->GetItem()->m_class == m_cruiserClass)
                cruiser = b;
        }
        ASSERT_NE(cruiser, nullptr) << "the starbase offers its cruiser";
        palette.IssueItem(cruiser->GetItem(), 1);
        palette.SetMenu(PopupPalette::MENU_CLOSED);
    }
    void Execute() { ExecuteTestRound(m_round); }
    // The test's round is set aside while the game runs and put back afterwards, so that the next
    // palette press lands in it.
    void Cycles(int n) {
        RoundBuffer::SetCurrent(nullptr);
        for (int i = 0; i < n; ++i) {
            g_Program.GameCycle(kFrameMs);
            ++m_cycles;
            Watch();
        }
        RoundBuffer::SetCurrent(&m_round);
    }

    Starbase* m_base = nullptr;
    const ObjectClass* m_cruiserClass = nullptr;
    RoundBuffer m_round;
    int m_cycles = 0;
    // Keyed by handle, so no log depends on a freighter's address.
    std::map<EntityHandle, FreighterLog> m_logs;
};

TEST_F(EconomyMilestone, FreightersMineQueueAndUnloadWhileTheStarbaseBuildsACruiser) {
    ASSERT_NE(m_cruiserClass, nullptr);
    // Indexed by team number; entry 0 stays unused.
    std::vector<Freighter*> map[3];
    float stock[3] = {};
    for (int32_t team = 1; team <= 2; ++team) {
        map[team] = Freighters(team);
        ASSERT_EQ(map[team].size(), 2u) << "two freighters by each side's mining station";
        ASSERT_NE(StationOf(team), nullptr);
        // The stock at the start, so that only the rise is compared with the freighters' loads.
        stock[team] = GetTeam(team)->stock[kVeridium];
    }
    // Frame 1: the player orders a cruiser at the starbase's palette.
    Cycles(1);
    // Read before the order is given, so the later difference is the price of this cruiser alone.
    const float points = GetTeam(1)->fleetValue;
    ASSERT_NO_FATAL_FAILURE(PressCruiserButton());
    const RoundOrders orders = ReadRoundOrders(m_round);
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0]->GetType(), NETORDER_OBJECTSCOMMAND);
    Execute();
    Cycles(1);
    ASSERT_TRUE(m_base->IsBusy()) << "the build starts as the round is executed";
    // Built in its 60 s: none before, one within the cycles just past.
    const int buildCycles = int(60.0f / (kFrameMs / 1000.0f));
    // One cycle has run since the order, so this makes 1815 cycles or 59.9 s, just short of the
    // build time; the 8 that follow make 1823 or 60.2 s, just past it.
    Cycles(buildCycles - 4);
    EXPECT_EQ(m_base->m_previousShip, 0u);
    Cycles(8);
    // A null from the handle lookup passes through the cast, so the next check covers both a
    // missing ship and an object that is no craft.
    Craft* cruiser = dynamic_cast<Craft*>(HandleToLiveGameObject(m_base->m_previousShip));
    ASSERT_NE(cruiser, nullptr) << "the cruiser is built in its build time";
    EXPECT_EQ(&cruiser->GetClass(), m_cruiserClass);
    EXPECT_FLOAT_EQ(GetTeam(1)->fleetValue, points + 350.0f) << "paid in command points";
    EXPECT_TRUE(m_base->GetExitQueue()->Contains(cruiser->GetHandle()));
    int left = 0;
    // Up to 900 cycles, about 30 s. The cycle count is above 0 by now, so 0 can stand for "not yet
    // left".
    for (int i = 0; i < 900 && !left; ++i) {
        Cycles(1);
        if (cruiser->queueStage == 0) left = m_cycles;
    }
    EXPECT_GT(left, 0) << "the cruiser leaves the exit queue";
    Cycles(300);
    // Every freighter mined, queued, docked, unloaded and left by the exit;
    // each stock rose by what its team's freighters carried.
    for (int32_t team = 1; team <= 2; ++team) {
        float carried = 0.0f;
        for (Freighter* f : map[team]) {
            const FreighterLog& log = m_logs[f->GetHandle()];
            SCOPED_TRACE("team " + std::to_string(team) + " freighter " + std::to_string(f->GetHandle()));
            EXPECT_TRUE(log.mined);
            EXPECT_TRUE(log.queued);
            EXPECT_TRUE(log.docked);
            EXPECT_TRUE(log.left);
            EXPECT_GT(log.carried, 0.0f);
            carried += log.carried;
        }
        EXPECT_GT(carried, 199.0f) << "two holds at least";
        // This also shows that the cruiser took no veridium: any paid for it would leave team 1's
        // rise below what was carried.
        EXPECT_NEAR(GetTeam(team)->stock[kVeridium] - stock[team], carried, 0.05f) << "team " << team;
        EXPECT_NEAR(GetTeam(team)->collected[kVeridium], carried, 0.05f) << "team " << team;
    }
}

// A saved game goes on from the next cycle as the uninterrupted game, from
// text and binary: saved while the freighters' beams mine, and saved with
// freighters queued at a station and one docked there.
TEST_F(EconomyMilestone, GamesSavedWhileMiningAndWithFreightersQueuedGoOnAlike) {
    constexpr int kMiningAt = 300;
    constexpr int kAfter = 300;
    // The checksum after cycle c is at index c - 1.
    std::vector<uint32_t> whole;
    int queuedAt = 0;
    // Saves the same moment twice, as text and as binary, with no cycle between. A failed
    // assertion leaves only this lambda, so callers wrap it to stop the test as well.
    const auto save = [&](const char* name) {
        cfg_LoadSaveText = 1;
        ASSERT_EQ(
            SaveGame((m_dir / (std::string(name) + "_text.sav")).string().c_str(), name, SAVEGAME_SAVED_GAME),
            SAVEGAME_OK);
        cfg_LoadSaveText = 0;
        ASSERT_EQ(
            SaveGame((m_dir / (std::string(name) + ".sav")).string().c_str(), name, SAVEGAME_SAVED_GAME),
            SAVEGAME_OK);
    };
    // Runs until kAfter cycles past the second save, or to cycle 3000. With the queue found at
    // cycle 1200 it ends after cycle 1500.
    for (int cycle = 1; cycle <= 3000 && (!queuedAt || cycle <= queuedAt + kAfter); ++cycle) {
        Cycles(1);
        whole.push_back(ComputeStateChecksum());
        if (cycle == kMiningAt) {
            int32_t mining = 0;
            for (int32_t team = 1; team <= 2; ++team)
                for (Freighter* f : Freighters(team))
                    mining += IsMinerInState(*f, MiningProcess::MINING) ? 1 : 0;
            ASSERT_GT(mining, 0) << "freighters mine at cycle " << kMiningAt;
            ASSERT_NO_FATAL_FAILURE(save("mining"));
        }
        // The second save is looked for only after the mining save, and only until it is made.
        if (queuedAt || cycle <= kMiningAt) continue;
        // A freighter docked, and another in one of the stations' queues.
        int32_t queued = 0, docked = 0;
        for (int32_t team = 1; team <= 2; ++team) {
            ResourceTransferInterface* t = StationOf(team)->GetTransferInterface();
            queued += t->GetInputQueue()->GetCount() + t->GetExitQueue()->GetCount();
            docked += t->HasDockedShip() ? 1 : 0;
        }
        if (docked > 0 && queued >= 2) {
            queuedAt = cycle;
            ASSERT_NO_FATAL_FAILURE(save("queued"));
        }
    }
    ASSERT_GT(queuedAt, 0) << "a station had a freighter docked and another queued";
    // Fails if the queue was found so late that the cap of 3000 cut the cycles after it short.
    ASSERT_EQ(whole.size(), size_t(queuedAt + kAfter));
    // For the comparison of the normal and the sanitizer builds.
    std::string sums;
    char line[32];
    for (size_t c = 0; c < whole.size(); ++c) {
        std::snprintf(line, sizeof line, "%zu %08x\n", c + 1, whole[c]);
        sums += line;
    }
    EXPECT_TRUE(PublishTestOutput(m_dir, "economy_milestone_checksums.txt", sums));
    for (const auto& [name, at] : {std::pair<std::string, int>{"mining", kMiningAt}, {"queued", queuedAt}})
        for (const char* form : {"_text.sav", ".sav"}) {
            const std::string file = (m_dir / (name + form)).string();
            SCOPED_TRACE(file);
            // The running game is closed and its state released before each load. Pointers taken
            // earlier, m_base among them, are no longer valid; Watch looks its objects up anew.
            g_Program.GameClose();
            ReleaseGameState();
            ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
            std::vector<uint32_t> loaded;
            // The first cycle after loading is cycle at + 1, whose checksum is whole[at]. The
            // mining save thus runs on through the moment of the second save, to the same last
            // cycle.
            for (int c = at; c < queuedAt + kAfter; ++c) {
                Cycles(1);
                loaded.push_back(ComputeStateChecksum());
            }
            ExpectChecksumsGoOnFrom(loaded, whole, at);
        }
}

}  // namespace

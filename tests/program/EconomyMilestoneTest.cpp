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
#include "weapons/MiningBeam.h"
#include "weapons/ToggleWeapon.h"
#include "weapons/WeaponsWiring.h"
#include "object/WeaponSystem.h"
#include "tactical/MiningProcess.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/Shipyard.h"

namespace {

// Length of one game cycle. The per-cycle transfer step and the build-time sum below use the same
// figure, so the cycle counts in these tests hold for this value.
constexpr int32_t kFrameMs = 33;
constexpr int32_t kVeridium = 2;

// What Watch has seen of one freighter so far. The flags latch: once set they stay set, so a test
// can ask at the end what happened on the way.
struct FreighterLog {
    float carried = 0.0f;  // unloaded at the dock, summed
    // The hold at the previous Watch. Both mining and unloading are told from the difference to
    // it.
    float lastLoad = 0.0f;
    bool mined = false, queued = false, docked = false, left = false;
};

// Drives the starter skirmish cycle by cycle. Game time has to pass through Cycles: it counts the
// cycle, keeps the freighter logs up to date and switches the round buffer, none of which a direct
// GameCycle call would do.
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
        // The starbase and the cruiser class can only be looked up once the game is open.
        for (Starbase* b : Starbase::GetStarbaseList())
            if (b->GetTeam() == GetLocalPlayerTeam()) m_base = b;
        ASSERT_NE(m_base, nullptr);
        m_cruiserClass = GameObjectClass::BuildRuntimeClassByName("concord_cruiser.odf");
        BeginTestRound(m_round);
    }
    void TearDown() override {
        // Nothing to undo when the skirmish was not entered. Otherwise the steps go in the reverse
        // order of SetUp, the round first and the sensors' grid last.
        if (!m_entered) return;
        EndTestRoundAndInterface();
        LeaveSkirmish();
        CloseScanners();
    }
    // Built afresh from the craft list on each call, without the dying. The kind flag is tested
    // first because the static_cast checks nothing. The pointers belong to the open game, so after
    // a load the list has to be asked for again.
    static std::vector<Freighter*> Freighters(int32_t team) {
        std::vector<Freighter*> out;
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && (c->m_kindFlags & Freighter::KIND_FREIGHTER) && !c->IsDying())
                out.push_back(static_cast<Freighter*>(c));
        return out;
    }
    // The first mining station of the team in craft-list order, or null when there is none.
    static MiningStation* StationOf(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && (c->m_kindFlags & MiningStation::KIND_MINING_STATION))
                return static_cast<MiningStation*>(c);
        return nullptr;
    }
    // Runs once after each cycle and compares each freighter with the cycle before. Run less
    // often, it could miss a short docking, or take a hold that emptied and filled again for one
    // that only changed a little.
    void Watch() {
        for (int32_t team = 1; team <= 2; ++team) {
            MiningStation* s = StationOf(team);
            ResourceTransferInterface* t = s ? s->GetTransferInterface() : nullptr;
            for (Freighter* f : Freighters(team)) {
                // A freighter seen for the first time gets a blank entry with a last load of 0.
                FreighterLog& log = m_logs[f->GetHandle()];
                const float load = f->GetCargoAmount(kVeridium);
                // A rising hold alone is not enough; the miner must be in its mining state as
                // well.
                if (load > log.lastLoad && IsMinerInState(*f, MiningProcess::MINING)) log.mined = true;
                if (t && t->GetInputQueue()->Contains(f->GetHandle())) log.queued = true;
                if (t && t->GetDockedShip() == f->GetHandle()) log.docked = true;
                // A hold empties only at the dock (the last step releases it).
                const bool atDock = t && (t->GetInputQueue()->Contains(f->GetHandle()) ||
                                          t->GetExitQueue()->Contains(f->GetHandle()));
                // Sums the falls: a hold going from 50 to 47 adds 3. The exit queue counts as the
                // dock too, or the last step would be lost when the freighter is released in that
                // same cycle.
                if (atDock && load < log.lastLoad) log.carried += log.lastLoad - load;
                // Asks for the docking first, so a freighter in the exit queue that was not seen
                // docked does not count as having left.
                if (log.docked && t && t->GetExitQueue()->Contains(f->GetHandle())) log.left = true;
                // Has to come last, as the comparisons above need the previous cycle's value.
                log.lastLoad = load;
            }
        }
    }
    // Null for a null craft, for one without an AI process and for one whose process is not a
    // miner, so it also serves as the test for a miner.
    static MiningProcess* MinerOf(Craft* c) {
        return c ? dynamic_cast<MiningProcess*>(c->m_aiProcess) : nullptr;
    }
    // The miner's state, or -1 when the craft is null or has no miner.
    static int32_t StateOf(Craft* c) {
        const MiningProcess* p = MinerOf(c);
        return p ? p->GetMiningState() : -1;
    }
    // The freighter's mining beam is switched on.
    static bool BeamOn(Craft* c) {
        // A craft without a weapon system has no beam on, and empty weapon slots are passed over.
        // The beam is known by its ordnance tag, so another special weapon that is on does not
        // count.
        WeaponSystem* ws = c ? c->GetWeaponSystem() : nullptr;
        if (!ws) return false;
        for (Weapon* w : ws->GetWeapons())
            if (w && w->IsSpecial() && w->GetClass()->GetOrdnanceKindTag() == MiningBeamClass::kTag &&
                w->m_on)
                return true;
        return false;
    }
    // Cycles until the test holds, at most n; false when it never did.
    template <typename Test>
    bool CyclesUntil(int n, Test test) {
        // The test is asked before each cycle and once after the last: with n = 3 it is asked up
        // to four times, and no cycle runs when it holds at once.
        for (int i = 0; i < n; ++i) {
            if (test()) return true;
            Cycles(1);
        }
        return test();
    }
    // Orders the cruiser the way a player does: select the starbase, open its palette, issue the
    // build item. The order then waits in m_round until Execute, where the test can read it first.
    void PressCruiserButton() {
        const EntityHandle h = m_base->GetHandle();
        GetMainOverview()->SetSelectionHandles(&h, 1);
        PopupPaletteImp& palette = GetPopupPalette();
        palette.SetMode(PopupPalette::MODE_POPUP);
        ASSERT_TRUE(palette.Open(500.0f, 100.0f, PopupPalette::MENU_NORMAL, false));
        // Found by build mode and class rather than by position, so the palette's layout may
        // change without breaking the test. Slots without a button or an item are skipped.
        const ControlButton* cruiser = nullptr;
        for (int32_t i = 0; i < PopupPaletteImp::kButtonCount; ++i) {
            const ControlButton* b = palette.GetButton(i);
            if (b && b->GetItem() && b->GetItem()->m_modeType == ModeInfo::TYPE_BUILD &&
                b->GetItem()->m_class == m_cruiserClass)
                cruiser = b;
        }
        ASSERT_NE(cruiser, nullptr) << "the starbase offers its cruiser";
        palette.IssueItem(cruiser->GetItem(), 1);
        palette.SetMenu(PopupPalette::MENU_CLOSED);
    }
    void Execute() { ExecuteTestRound(m_round); }
    void Cycles(int n) {
        // m_round is not the current buffer while the game runs, so it keeps just what the test
        // issues between calls. It is put back after the loop for the next order.
        RoundBuffer::SetCurrent(nullptr);
        for (int i = 0; i < n; ++i) {
            g_Program.GameCycle(kFrameMs);
            ++m_cycles;
            Watch();
        }
        RoundBuffer::SetCurrent(&m_round);
    }

    // Set in SetUp for the game opened there. It is not renewed by a load, so a test that opens a
    // save must look its starbase up again.
    Starbase* m_base = nullptr;
    const ObjectClass* m_cruiserClass = nullptr;
    RoundBuffer m_round;
    // Cycles run since SetUp, also counting those run after a load.
    int m_cycles = 0;
    // Keyed by handle, not by pointer: a handle still names the same freighter in a game loaded
    // from a save.
    std::map<EntityHandle, FreighterLog> m_logs;
};

// Orders one cruiser, checks that it appears in a narrow window around its build time and leaves
// the exit queue, and then settles the freighters' accounts. The economy runs all along, and Watch
// collects its side.
TEST_F(EconomyMilestone, FreightersMineQueueAndUnloadWhileTheStarbaseBuildsACruiser) {
    ASSERT_NE(m_cruiserClass, nullptr);
    // Indexed by team number; entry 0 is unused.
    std::vector<Freighter*> map[3];
    float stock[3] = {};
    for (int32_t team = 1; team <= 2; ++team) {
        map[team] = Freighters(team);
        ASSERT_EQ(map[team].size(), 2u) << "two freighters by each side's mining station";
        ASSERT_NE(StationOf(team), nullptr);
        // The stock at the start. Only the rise from here is compared with what was carried.
        stock[team] = GetTeam(team)->stock[kVeridium];
    }
    // Frame 1: the player orders a cruiser at the starbase's palette.
    Cycles(1);
    // Taken before the order, so that the 350 checked below is the cruiser's alone.
    const float points = GetTeam(1)->fleetValue;
    ASSERT_NO_FATAL_FAILURE(PressCruiserButton());
    // Read before Execute: the press must have left exactly one order in the round.
    const RoundOrders orders = ReadRoundOrders(m_round);
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0]->GetType(), NETORDER_OBJECTSCOMMAND);
    Execute();
    Cycles(1);
    ASSERT_TRUE(m_base->IsBusy()) << "the build starts as the round is executed";
    // Built in its 60 s: none before, one within the cycles just past.
    const int buildCycles = int(60.0f / (kFrameMs / 1000.0f));
    // One cycle has already run since the order, so this brings the build to 1815 cycles, where no
    // ship may be out yet. The 8 that follow bring it to 1823, so the cruiser must appear between
    // the two.
    Cycles(buildCycles - 4);
    EXPECT_EQ(m_base->m_previousShip, 0u);
    Cycles(8);
    Craft* cruiser = dynamic_cast<Craft*>(HandleToLiveGameObject(m_base->m_previousShip));
    ASSERT_NE(cruiser, nullptr) << "the cruiser is built in its build time";
    EXPECT_EQ(&cruiser->GetClass(), m_cruiserClass);
    EXPECT_FLOAT_EQ(GetTeam(1)->fleetValue, points + 350.0f) << "paid in command points";
    EXPECT_TRUE(m_base->GetExitQueue()->Contains(cruiser->GetHandle()));
    int left = 0;
    // Waits at most 900 cycles, about 30 s of game time. The cycle count is already far above 0
    // here, so 0 can stand for "has not left".
    for (int i = 0; i < 900 && !left; ++i) {
        Cycles(1);
        // A queue stage of 0 means that the ship is in no queue any more.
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
        // The tolerance is for rounding: the carried sum is made of many small float differences.
        // An equal rise also shows that nothing else added to or drew on this stock meanwhile.
        EXPECT_NEAR(GetTeam(team)->stock[kVeridium] - stock[team], carried, 0.05f) << "team " << team;
        // No starting value is taken off here, so the collected total must have begun at 0.
        EXPECT_NEAR(GetTeam(team)->collected[kVeridium], carried, 0.05f) << "team " << team;
    }
}

// A saved game goes on from the next cycle as the uninterrupted game, from
// text and binary: saved while the freighters' beams mine, and saved with
// freighters queued at a station and one docked there.
TEST_F(EconomyMilestone, GamesSavedWhileMiningAndWithFreightersQueuedGoOnAlike) {
    constexpr int kMiningAt = 300;
    constexpr int kAfter = 300;
    // Entry c - 1 holds the checksum after cycle c, so the first cycle after a save at cycle n is
    // entry n.
    std::vector<uint32_t> whole;
    int queuedAt = 0;
    // Writes the same moment twice, as text and as binary, with no cycle between. A failed ASSERT
    // only leaves the lambda, which is why the calls are wrapped in ASSERT_NO_FATAL_FAILURE.
    const auto save = [&](const char* name) {
        cfg_LoadSaveText = 1;
        ASSERT_EQ(
            SaveGame((m_dir / (std::string(name) + "_text.sav")).string().c_str(), name, SAVEGAME_SAVED_GAME),
            SAVEGAME_OK);
        // The switch is global, so it goes back to binary before the second save and stays there
        // for later ones.
        cfg_LoadSaveText = 0;
        ASSERT_EQ(
            SaveGame((m_dir / (std::string(name) + ".sav")).string().c_str(), name, SAVEGAME_SAVED_GAME),
            SAVEGAME_OK);
    };
    // Searches until the queued moment is found, then runs kAfter cycles more. Found at cycle 900,
    // the loop ends after cycle 1200. The limit of 3000 holds for both parts together.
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
        // Only the first fitting moment after the mining save is taken.
        if (queuedAt || cycle <= kMiningAt) continue;
        // A freighter docked, and another in one of the stations' queues.
        int32_t queued = 0, docked = 0;
        for (int32_t team = 1; team <= 2; ++team) {
            ResourceTransferInterface* t = StationOf(team)->GetTransferInterface();
            queued += t->GetInputQueue()->GetCount() + t->GetExitQueue()->GetCount();
            docked += t->HasDockedShip() ? 1 : 0;
        }
        // Both counts run over the two stations and their input and exit queues, so the docked and
        // the queued freighter may belong to different sides.
        if (docked > 0 && queued >= 2) {
            queuedAt = cycle;
            ASSERT_NO_FATAL_FAILURE(save("queued"));
        }
    }
    ASSERT_GT(queuedAt, 0) << "a station had a freighter docked and another queued";
    // Makes sure that the full stretch after the second save was recorded, as the loaded games are
    // compared up to its end.
    ASSERT_EQ(whole.size(), size_t(queuedAt + kAfter));
    // For the comparison of the normal and the sanitizer builds.
    std::string sums;
    char line[32];
    for (size_t c = 0; c < whole.size(); ++c) {
        // One line for each cycle, counted from 1. The longest possible line, with 20 digits, a
        // space, 8 hex digits, the newline and the closing zero, takes 31 of the 32 characters.
        std::snprintf(line, sizeof line, "%zu %08x\n", c + 1, whole[c]);
        sums += line;
    }
    EXPECT_TRUE(PublishTestOutput(m_dir, "economy_milestone_checksums.txt", sums));
    for (const auto& [name, at] : {std::pair<std::string, int>{"mining", kMiningAt}, {"queued", queuedAt}})
        for (const char* form : {"_text.sav", ".sav"}) {
            const std::string file = (m_dir / (name + form)).string();
            SCOPED_TRACE(file);
            // The running game, either the original or the save loaded before, has to be gone
            // before the next one opens.
            g_Program.GameClose();
            ReleaseGameState();
            ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
            std::vector<uint32_t> loaded;
            // The first cycle run here is at + 1, whose checksum is whole[at]. Both saves run to
            // the same last cycle, so the mining save is followed for longer.
            for (int c = at; c < queuedAt + kAfter; ++c) {
                Cycles(1);
                loaded.push_back(ComputeStateChecksum());
            }
            ExpectChecksumsGoOnFrom(loaded, whole, at);
        }
}

// Each freighter's miner steps through its loop on the real road: to the
// moon, mining, to the station, queued, docked and unloaded, out by the exit
// and to the moon again. While a freighter is docked each cycle moves the
// station's transfer rate of its hold into the team's stock and collected
// total, the last step what was left.
TEST_F(EconomyMilestone, EachMinerStepsThroughItsLoopUnloadingAtTheStationsRate) {
    // One freighter's history: its states with repeats folded into one, and its unloading steps
    // sorted into full ones, last ones and ones of the wrong size.
    struct Trace {
        std::vector<int32_t> states;
        float lastLoad = 0.0f;
        int fullSteps = 0, wrongSteps = 0, lastSteps = 0;
    };
    std::map<EntityHandle, Trace> traces;
    float lastStock[3] = {}, lastCollected[3] = {};
    int stockMismatches = 0;
    for (int32_t team = 1; team <= 2; ++team) {
        lastStock[team] = GetTeam(team)->stock[kVeridium];
        lastCollected[team] = GetTeam(team)->collected[kVeridium];
    }
    // Goes on to the second MINING, so that a freighter must come out of the station and start
    // over, not just unload once.
    const std::vector<int32_t> loop = {MiningProcess::TO_RESOURCE, MiningProcess::MINING,
                                       MiningProcess::TO_STATION,  MiningProcess::AT_STATION,
                                       MiningProcess::TO_RESOURCE, MiningProcess::MINING};
    // Looks for the wanted states in order, with others allowed in between: a leading IDLE does no
    // harm. It therefore can't show that a state was absent, and HELD and IDLE are counted
    // separately at the end.
    const auto contains = [](const std::vector<int32_t>& seen, const std::vector<int32_t>& wanted) {
        size_t k = 0;
        for (int32_t s : seen)
            if (k < wanted.size() && s == wanted[k]) ++k;
        return k == wanted.size();
    };
    // Four is two freighters for each of two sides. If one were lost this would stay false and the
    // loop would run to its limit.
    const auto allLooped = [&] {
        int looped = 0;
        for (int32_t team = 1; team <= 2; ++team)
            for (Freighter* f : Freighters(team))
                looped += contains(traces[f->GetHandle()].states, loop) ? 1 : 0;
        return looped == 4;
    };
    for (int cycle = 0; cycle < 6000 && !allLooped(); ++cycle) {
        Cycles(1);
        for (int32_t team = 1; team <= 2; ++team) {
            ResourceTransferInterface* t = StationOf(team)->GetTransferInterface();
            // The transfer rate is per second. At a rate of 100, for example, a cycle of 33 ms
            // moves 3.3.
            const float step = t->GetRates().transfer[kVeridium] * (kFrameMs / 1000.0f);
            float unloaded = 0.0f;
            for (Freighter* f : Freighters(team)) {
                Trace& trace = traces[f->GetHandle()];
                const int32_t state = StateOf(f);
                // Recorded on a change only, so a state that lasts hundreds of cycles takes one
                // entry.
                if (trace.states.empty() || trace.states.back() != state) trace.states.push_back(state);
                const float load = f->GetCargoAmount(kVeridium);
                // The second half catches the last step: the station may already have released the
                // freighter, but its hold has just fallen and it is still in a queue.
                if (t->GetDockedShip() == f->GetHandle() || (load < trace.lastLoad && f->queueStage > 0)) {
                    const float moved = trace.lastLoad - load;
                    if (moved > 0.0f) {
                        unloaded += moved;
                        // Judged by the hold before the step. With a step of 3.3, going from 50 to
                        // 46.7 is a full step, right to within 2 percent. From 1.0 the hold must
                        // go to exactly 0, and stopping at 0.2 would count as wrong.
                        if (trace.lastLoad > step) {
                            ++trace.fullSteps;
                            if (std::abs(moved - step) > step * 0.02f) ++trace.wrongSteps;
                        } else {
                            ++trace.lastSteps;
                            if (load != 0.0f) ++trace.wrongSteps;
                        }
                    }
                }
                // Outside the docking test, so that it also follows the hold while it fills.
                trace.lastLoad = load;
            }
            const float stock = GetTeam(team)->stock[kVeridium];
            const float collected = GetTeam(team)->collected[kVeridium];
            // Compared cycle by cycle, not just in total, so that a late payment or one to the
            // wrong team shows even if the sums would come out even later.
            if (std::abs((stock - lastStock[team]) - unloaded) > 1e-3f ||
                std::abs((collected - lastCollected[team]) - unloaded) > 1e-3f)
                ++stockMismatches;
            lastStock[team] = stock;
            lastCollected[team] = collected;
        }
    }
    for (int32_t team = 1; team <= 2; ++team)
        for (Freighter* f : Freighters(team)) {
            const Trace& trace = traces[f->GetHandle()];
            const FreighterLog& log = m_logs[f->GetHandle()];
            std::string seen;
            for (int32_t s : trace.states) seen += std::to_string(s) + " ";
            SCOPED_TRACE("team " + std::to_string(team) + " freighter " + std::to_string(f->GetHandle()) +
                         " states " + seen);
            EXPECT_TRUE(contains(trace.states, loop)) << "the loop, twice to the moon";
            // No order is given in this test, so no miner may ever be held.
            EXPECT_EQ(std::count(trace.states.begin(), trace.states.end(), int32_t(MiningProcess::HELD)), 0);
            // The player's freighters wait idle until their moon is seen.
            const auto started =
                std::find(trace.states.begin(), trace.states.end(), int32_t(MiningProcess::TO_RESOURCE));
            // Counted from the first trip to the moon. Without such a trip the range is empty and
            // the count 0, but then the loop check above has already failed.
            EXPECT_EQ(std::count(started, trace.states.end(), int32_t(MiningProcess::IDLE)), 0);
            EXPECT_TRUE(log.queued && log.docked && log.left) << "queued, docked and out by the exit";
            EXPECT_GT(trace.fullSteps, 10) << "a hold takes many cycles to unload";
            EXPECT_GE(trace.lastSteps, 1) << "the last step takes what is left";
            EXPECT_EQ(trace.wrongSteps, 0) << "each step the station's rate";
        }
    EXPECT_EQ(stockMismatches, 0) << "each cycle the stock and collected total rise by what was unloaded";
}

// Orders to the miners: another order takes the player's freighter off its
// loop (the beam off) until a DOCK; DOCK on the moon sends it mining again,
// DOCK on its own station home with a part-filled hold, which is unloaded.
// A game saved with the player's freighter held goes on alike, each miner
// in the state it was saved in.
TEST_F(EconomyMilestone, OrdersSteerTheMinersAndASavedHeldMinerStaysHeld) {
    std::vector<Freighter*> own = Freighters(1);
    ASSERT_FALSE(own.empty());
    Freighter* f = own[0];
    // Kept for the loaded games, where f no longer points to a live object.
    const EntityHandle heldHandle = f->GetHandle();
    MiningStation* station = StationOf(1);
    // Waits for something in the hold, so that the checks below can tell a kept load from an empty
    // one.
    ASSERT_TRUE(CyclesUntil(2000, [&] {
        return StateOf(f) == MiningProcess::MINING && f->GetCargoAmount(kVeridium) > 5.0f;
    })) << "the player's freighter mines";
    // Looked up while the freighter still mines it, since the later DOCK order needs the moon as
    // its target.
    GameObject* moon = HandleToLiveGameObject(f->GetResourceObject());
    ASSERT_NE(moon, nullptr);
    ASSERT_TRUE(BeamOn(f));

    // Another order: held, the beam off, nothing more mined.
    f->SetCommand(AiCmdInfo(CMD_GO, f->GetPosition() + Vector3(400.0f, 0.0f, 0.0f), 0, false));
    Cycles(3);
    EXPECT_EQ(StateOf(f), MiningProcess::HELD);
    EXPECT_EQ(MinerOf(f)->PrimaryCommand, CMD_GO);
    EXPECT_FALSE(BeamOn(f));
    const float held = f->GetCargoAmount(kVeridium);
    Cycles(600);
    EXPECT_EQ(StateOf(f), MiningProcess::HELD) << "the player's freighter waits for DOCK";
    // Compared exactly: in 600 cycles, about 20 s, neither mining nor unloading may touch the
    // hold.
    EXPECT_EQ(f->GetCargoAmount(kVeridium), held);

    // Saved while held, and with the computer's miners at work.
    const std::string text = (m_dir / "held_text.sav").string(), binary = (m_dir / "held.sav").string();
    ASSERT_NO_FATAL_FAILURE(SaveTextAndBinary(text, binary, "held"));
    struct Miner {
        int32_t state;
        EntityHandle home, resource;
        float load;
    };
    // What each miner was doing at the save, for both sides, to be compared right after a load and
    // before any cycle runs.
    std::map<EntityHandle, Miner> saved;
    for (int32_t team = 1; team <= 2; ++team)
        for (Freighter* c : Freighters(team))
            saved[c->GetHandle()] = {StateOf(c), MinerOf(c)->GetHomeStation(), c->GetResourceObject(),
                                     c->GetCargoAmount(c->GetCargoKind())};
    const int savedAt = m_cycles;
    // Filled with zeros up to the save so that the index matches the cycle count: saved at cycle
    // 1000, the next checksum becomes whole[1000].
    std::vector<uint32_t> whole(size_t(savedAt), 0u);
    // These cycles run before the next order is given, because the loaded games get no orders and
    // must match them.
    for (int i = 0; i < 200; ++i) {
        Cycles(1);
        whole.push_back(ComputeStateChecksum());
    }

    // DOCK on the moon: mining again.
    f->SetCommand(AiCmdInfo(CMD_DOCK, moon, 0, false));
    Cycles(2);
    EXPECT_EQ(StateOf(f), MiningProcess::TO_RESOURCE);
    EXPECT_EQ(f->GetResourceObject(), moon->GetHandle());
    // Measured against the load it was held with, so the hold must have been kept and then added
    // to.
    EXPECT_TRUE(CyclesUntil(1500, [&] { return f->GetCargoAmount(kVeridium) > held; })) << "mines again";

    // DOCK on its station with a part-filled hold: home, queued, unloaded.
    const float before = GetTeam(1)->stock[kVeridium];
    f->SetCommand(AiCmdInfo(CMD_DOCK, station, 0, false));
    Cycles(2);
    EXPECT_EQ(StateOf(f), MiningProcess::TO_STATION);
    EXPECT_EQ(MinerOf(f)->GetHomeStation(), station->GetHandle());
    EXPECT_FALSE(BeamOn(f));
    // Read once the beam is off, so this is the load it brings home.
    const float carried = f->GetCargoAmount(kVeridium);
    EXPECT_LT(carried, f->GetCapacity(kVeridium)) << "part-filled";
    ASSERT_TRUE(CyclesUntil(3000, [&] { return f->queueStage > 0; })) << "it joins the station's queue";
    // One cycle more, for the miner to take up its place in the queue as a new state.
    Cycles(1);
    EXPECT_EQ(StateOf(f), MiningProcess::AT_STATION);
    ASSERT_TRUE(CyclesUntil(3000, [&] { return f->GetCargoAmount(kVeridium) == 0.0f; })) << "unloaded";
    // At least, not exactly: the team's other freighter goes on working and may unload in the same
    // time.
    EXPECT_GE(GetTeam(1)->stock[kVeridium] - before, carried - 0.05f);

    for (const std::string& file : {text, binary}) {
        SCOPED_TRACE(file);
        g_Program.GameClose();
        ReleaseGameState();
        ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
        for (int32_t team = 1; team <= 2; ++team)
            for (Freighter* c : Freighters(team)) {
                // Handles must outlast the save. The check comes before the lookup because saved[]
                // would quietly add a blank entry for an unknown one.
                ASSERT_EQ(saved.count(c->GetHandle()), 1u);
                const Miner& m = saved[c->GetHandle()];
                EXPECT_EQ(StateOf(c), m.state) << c->GetHandle();
                EXPECT_EQ(MinerOf(c)->GetHomeStation(), m.home) << c->GetHandle();
                EXPECT_EQ(c->GetResourceObject(), m.resource) << c->GetHandle();
                // Exact equality for the text save as well, so its numbers must be written
                // precisely enough to read back as the same float.
                EXPECT_EQ(c->GetCargoAmount(c->GetCargoKind()), m.load) << c->GetHandle();
            }
        std::vector<uint32_t> loaded;
        for (int i = 0; i < 200; ++i) {
            Cycles(1);
            loaded.push_back(ComputeStateChecksum());
        }
        ExpectChecksumsGoOnFrom(loaded, whole, savedAt);
        // Looked up by handle in the game now open. Were it gone, StateOf would give -1 and the
        // check would fail rather than crash.
        Freighter* again = dynamic_cast<Freighter*>(HandleToLiveGameObject(heldHandle));
        EXPECT_EQ(StateOf(again), MiningProcess::HELD) << "still held after the load";
    }
}

}  // namespace

// The campaign's first mission (sol/pal_m01.sol) played by the whole program
// on 33 ms frames through SDL events, as a player plays it: the intro's
// cut-scene is skipped with Esc at 2.5 s (the skip goes out as an order),
// the briefing is answered with the keypad's Enter (the confirm order), the
// fleet is sent to the beacon by a GO order in the frame's round (the first
// objective is done and its command points reach the campaign state), the
// raiders' cut-scene plays to its end, the fleet is ordered to attack until
// the raiders are gone; the screen fades, the mission succeeds and the game
// manager's end leads to the debriefing. A second run gives the same
// checksums, and the replay of the first plays the skip and the confirm
// in the same cycles. The fleet also goes to the beacon by the play road:
// the select-all key and the movement cursor.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FixedFrames.h"
#include "MovementCursorLeg.h"
#include "ProgramProcessFixture.h"
#include "command/GameCameraManager.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "ui/CursorObject.h"
#include "ui/UIFramework.h"
#include "hud/ObjectivesDisplay.h"
#include "mission/Cineractive.h"
#include "mission/ScriptInterfaceImp.h"
#include "mission/ScriptUtils.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/HotVariables.h"
#include "program/LoopMode.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptOrders.h"
#include "mission/ScriptTable.h"
#include "object/WeaponSystem.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "program/SaveGame.h"
#include "support/ChecksumLog.h"
#include "services/CampaignState.h"
#include "support/SdlEvents.h"
#include "world/GameCamera.h"

namespace {

constexpr float kSkipAt = 2.5f;
constexpr int kGiveUpTicks = 20000;

bool Alive(const Craft* c, int32_t team) {
    return c->GetTeam() == team && !c->IsPlanet() && !c->IsDead() && !c->IsDying();
}

struct Play {
    uint32_t window = 0;  // 0: the replay, nothing is pushed
    int ticks = 0, updates = 0, phase = 0, phaseAt = 0;
    // What happened, by rule-engine tick.
    int introAt = -1, cancelAt = -1, introEndedAt = -1, confirmedAt = -1, objectiveAt = -1, arrivalAt = -1,
        arrivalEndedAt = -1, raidersGoneAt = -1;
    float introElapsedAtCancel = 0.0f;
    float pointsBefore = 0.0f, pointsAfter = 0.0f;
    int selected = 0, attackOrders = 0;
    // The fleet taken by the select-all key and sent by legs of the
    // movement cursor (else by a GO order); the game closed that many ticks
    // after the beacon's objective (-1: played to its end).
    bool byCursor = false;
    int closeAfterObjective = -1;
    MovementCursorLeg leg;
    std::vector<std::string> loops;
    std::string savePath;  // saved at the first update after the beacon's objective
    bool saved = false;

    int Since() const { return updates - phaseAt; }
    void Next() {
        ++phase;
        phaseAt = updates;
    }
};
Play* s_play = nullptr;

float CampaignPoints() {
    const Transport* t = Transport::GetWorldTransport();
    const CampaignState* state = t ? t->GetTeamCampaignState(1) : nullptr;
    return state ? state->GetCommandPoints() : 0.0f;
}

Vector3 BeaconPoint() {
    const AiPath* p = AiPath::Find("beacon");
    return p && p->GetPointCount() > 0 ? p->GetPoint(0) : Vector3(0.0f, 0.0f, 0.0f);
}

// The simulated side, once per rule-engine tick (every machine alike).
void OnTick(Play& p) {
    ++p.ticks;
    const Cineractive* player = GetCineractive();
    const int32_t cancel = GetCineractiveCancelVariable().GetValue();
    if (player && p.introAt < 0) p.introAt = p.ticks;
    if (cancel != 0 && p.cancelAt < 0 && player) {
        p.cancelAt = p.ticks;
        p.introElapsedAtCancel = player->elapsed;
    }
    if (!player && p.introAt >= 0 && p.introEndedAt < 0) p.introEndedAt = p.ticks;
    if (p.confirmedAt < 0 && p.introEndedAt >= 0 && !g_waitForEnterKey && p.ticks > p.introEndedAt + 2)
        p.confirmedAt = p.ticks;
    const auto& primary = GetObjectivesDisplay().GetPrimaryObjectives();
    if (p.objectiveAt < 0 && !primary.empty() && primary[0].complete) {
        p.objectiveAt = p.ticks;
        p.pointsAfter = CampaignPoints();
    }
    if (p.objectiveAt >= 0 && player && p.arrivalAt < 0) p.arrivalAt = p.ticks;
    if (p.arrivalAt >= 0 && !player && p.arrivalEndedAt < 0) p.arrivalEndedAt = p.ticks;
    if (p.arrivalEndedAt >= 0 && p.raidersGoneAt < 0) {
        bool any = false;
        for (const Craft* c : Craft::GetCraftList()) any = any || Alive(c, 2);
        if (!any) p.raidersGoneAt = p.ticks;
    }
    if (p.closeAfterObjective >= 0 && p.objectiveAt >= 0 && p.ticks >= p.objectiveAt + p.closeAfterObjective)
        g_Program.RequestClose();
    if (p.ticks > kGiveUpTicks) g_Program.RequestClose();
}

// A key as the player presses or lets go of it.
void Key(Play& p, SDL_Scancode scancode, SDL_Keycode sym, bool down) {
    PushKey(p.window, scancode, sym, down);
}

// The player at the machine: SDL events at interface updates.
void OnUpdate(Play& p) {
    ++p.updates;
    // Between two game cycles, the raiders' timer running and the fight's
    // rule armed: the saved game is whole.
    if (!p.savePath.empty() && !p.saved && p.objectiveAt >= 0) {
        p.saved = true;
        EXPECT_EQ(SaveGame(p.savePath.c_str(), "beacon", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
        LLOG(LOG_SYSTEM, LOG_LOG, "test: saved after %d ticks\n", p.ticks);
    }
    if (!p.window) return;
    OverViewImp* screen = GetMainOverview();
    switch (p.phase) {
        case 0:
            // Esc once the intro has run 2.5 s of game time.
            if (const Cineractive* player = GetCineractive(); player && player->elapsed >= kSkipAt + 0.05f) {
                Key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
                p.Next();
            }
            break;
        case 1:
            if (p.Since() == 3) Key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
            if (p.Since() > 3 && g_waitForEnterKey) p.Next();
            break;
        case 2:
            // The briefing: the keypad's Enter, the confirm key.
            if (p.Since() == 20) Key(p, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true);
            if (p.Since() == 23) Key(p, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false);
            if (p.Since() > 23 && !g_waitForEnterKey) {
                p.pointsBefore = CampaignPoints();
                p.Next();
            }
            break;
        case 3:
            if (p.byCursor) {
                // The select-all key takes the fleet.
                if (p.Since() == 30) Key(p, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true);
                if (p.Since() == 33) Key(p, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false);
                if (p.Since() == 40) {
                    p.selected = screen ? screen->GetSelectionCount() : 0;
                    p.Next();
                }
                break;
            }
            {
                // The fleet is sent to the beacon: a GO order of its crafts
                // in the frame's round, as the command palette gives it.
                if (p.Since() < 30) break;
                std::vector<uint32_t> fleet;
                for (const Craft* c : Craft::GetCraftList())
                    if (Alive(c, 1)) fleet.push_back(c->GetHandle());
                p.selected = int(fleet.size());
                if (!fleet.empty() && NetOrderObjectsCommand(fleet.data(), int32_t(fleet.size()),
                                                             AiCmdInfo(CMD_GO, BeaconPoint(), 0, false))
                                          .Issue())
                    p.Next();
            }
            break;
        case 4: {
            // Legs of the movement cursor towards the beacon, a new one
            // while the fleet has not reached it, until it has.
            if (!p.byCursor || (p.leg.step == 0 && p.objectiveAt >= 0)) {
                p.Next();
                break;
            }
            if (p.leg.step == 0 && p.Since() % 400 != 1) break;
            const auto push = [](const SDL_Event& e) {
                SDL_Event copy = e;
                SDL_PushEvent(&copy);
            };
            p.leg.Step(push, p.window, p.updates, GetFocusCraft(false), BeaconPoint());
            break;
        }
        case 5:
            if (p.arrivalEndedAt >= 0) p.Next();
            break;
        case 6:
            // Every idle craft of the fleet attacks the nearest raider.
            for (Craft* c : Craft::GetCraftList()) {
                if (!Alive(c, 1)) continue;
                const int32_t what = c->GetCurrentCommand().what;
                if (what == CMD_ATTACK) continue;
                Craft* nearest = nullptr;
                double best = 0.0;
                for (Craft* e : Craft::GetCraftList()) {
                    if (!Alive(e, 2)) continue;
                    const double d = (e->GetTransformPosition() - c->GetTransformPosition()).LengthSquared();
                    if (!nearest || d < best) nearest = e, best = d;
                }
                if (!nearest) continue;
                const uint32_t h = c->GetHandle();
                if (NetOrderObjectsCommand(&h, 1, AiCmdInfo(CMD_ATTACK, nearest, 0, false)).Issue())
                    ++p.attackOrders;
            }
            break;
        default:
            break;
    }
}

void OnStep(const char* step, double, void*) {
    if (!s_play) return;
    {
        const LoopMode* loop = LoopModeGetCurrent();
        const std::string name = loop && loop->GetName() ? loop->GetName() : "";
        Play& p = *s_play;
        if (p.loops.empty() || p.loops.back() != name) p.loops.push_back(name);
        if (name == "KaldorsLog") g_Program.RequestClose();
    }
    if (std::strcmp(step, "RuleEngineTick") == 0) OnTick(*s_play);
    if (std::strcmp(step, "InterfaceUpdate") == 0) OnUpdate(*s_play);
}

class CampaignMission : public StarterLoggedRunFixture {
protected:
    void SetUp() override {
        // The session's seed fixed: two runs of one input are one game.
        m_commandLine = "-nointro -record -SYNC_FIXED_GAMECYCLE sol/pal_m01.sol";
        StarterLoggedRunFixture::SetUp();
    }
    void TearDown() override {
        s_play = nullptr;
        StarterLoggedRunFixture::TearDown();
    }
    static std::string Run(Play& play) {
        // Pushed events reach the same update in every run.
        if (play.window) SampleInputOnFrames();
        s_play = &play;
        const std::string log = RunLogged(&OnStep);
        s_play = nullptr;
        return log;
    }
    // The program again, headless, on the replay the run's log names.
    void OpenReplayOf(const std::string& log) {
        const std::string line = LogLineWith(log, "Replay recorded to ");
        ASSERT_FALSE(line.empty());
        CloseProgram();
        m_commandLine = "-headless " + line.substr(std::strlen("Replay recorded to "));
        ASSERT_NO_FATAL_FAILURE(OpenProgram());
    }
    static std::vector<std::string> Checksums(const std::string& log) {
        std::vector<std::string> out;
        for (size_t at = log.find("state checksum"); at != std::string::npos;
             at = log.find("state checksum", at + 1)) {
            const size_t end = log.find('\n', at);
            out.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
        }
        return out;
    }
    FixedFrameScope m_frames{33};
};

TEST_F(CampaignMission, PlayedThroughBySdlEventsToTheDebriefingAndAgainAlike) {
    Play first;
    first.window = FocusGameWindow();
    ASSERT_NE(first.window, 0u);
    const std::string log = Run(first);

    ASSERT_GE(first.introAt, 0) << "the intro never started";
    ASSERT_GE(first.cancelAt, 0) << "the skip was never accepted";
    EXPECT_GE(first.introElapsedAtCancel, 2.5f);
    EXPECT_LT(first.introElapsedAtCancel, 3.5f) << "the skip came late";
    ASSERT_GE(first.confirmedAt, 0) << "the briefing's wait never ended";
    EXPECT_GE(first.selected, 3) << "the fleet was not sent";
    ASSERT_GE(first.objectiveAt, 0) << "the fleet never reached the beacon";
    EXPECT_GT(first.pointsAfter, first.pointsBefore) << "the objective's award missed the campaign state";
    ASSERT_GE(first.arrivalAt, 0) << "the raiders' cut-scene never started";
    ASSERT_GE(first.arrivalEndedAt, 0) << "the raiders' cut-scene never ended";
    EXPECT_GT(first.attackOrders, 0);
    ASSERT_GE(first.raidersGoneAt, 0) << "the raiders were never destroyed";
    EXPECT_NE(log.find("EndMission(success)"), std::string::npos)
        << "the game manager never ended the mission as a success";
    ASSERT_FALSE(first.loops.empty());
    std::string loops;
    for (const std::string& l : first.loops) loops += l + " ";
    EXPECT_EQ(first.loops.back(), "KaldorsLog")
        << "the mission did not end in the debriefing: " << loops << " at " << first.ticks;
    const std::vector<std::string> checksums = Checksums(log);
    ASSERT_GT(checksums.size(), 100u);

    // The replay plays the skip and the confirm as its orders, in the same ticks.
    ASSERT_NO_FATAL_FAILURE(OpenReplayOf(log));
    Play played;
    const std::string playedLog = Run(played);
    EXPECT_EQ(playedLog.find("out of sync"), std::string::npos) << LogLineWith(playedLog, "out of sync");
    EXPECT_EQ(played.cancelAt, first.cancelAt);
    EXPECT_EQ(played.confirmedAt, first.confirmedAt);
    EXPECT_EQ(played.objectiveAt, first.objectiveAt);
    EXPECT_EQ(played.raidersGoneAt, first.raidersGoneAt);

    // A second run of the same input: the same checksums every frame.
    // The player's campaign state and settings as the first run found them
    // (the award of the first run stays in them otherwise).
    CloseProgram();
    AfterClose();
    BeforeOpen();
    m_commandLine = "-nointro -SYNC_FIXED_GAMECYCLE sol/pal_m01.sol";
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    Play second;
    second.window = FocusGameWindow();
    ASSERT_NE(second.window, 0u);
    const std::string secondLog = Run(second);
    EXPECT_EQ(second.cancelAt, first.cancelAt);
    EXPECT_EQ(second.raidersGoneAt, first.raidersGoneAt);
    const std::vector<std::string> again = Checksums(secondLog);
    size_t split = 0;
    while (split < again.size() && split < checksums.size() && again[split] == checksums[split]) ++split;
    EXPECT_TRUE(again == checksums) << "a second run split from the first at frame " << split;
}

// The play road to the beacon, as the player takes it: the select-all key
// takes the fleet, and legs of the movement cursor (the waypoint button
// clicked, the pitch keys turning the cursor towards the beacon, the button
// again) send it there until the first objective is done and awarded. The
// cursor starts where the camera looks, and the camera follows the wall
// clock: two live runs need not give one game, so the run is held against
// its replay, which plays the cursor's move orders in the same ticks.
TEST_F(CampaignMission, TheSelectAllKeyAndTheMovementCursorTakeTheFleetToTheBeacon) {
    Play first;
    first.window = FocusGameWindow();
    ASSERT_NE(first.window, 0u);
    first.byCursor = true;
    first.closeAfterObjective = 30;
    const std::string log = Run(first);
    ASSERT_GE(first.confirmedAt, 0) << "the briefing's wait never ended";
    EXPECT_GE(first.selected, 3) << "the select-all key took no fleet";
    EXPECT_TRUE(first.leg.why.empty()) << first.leg.why;
    EXPECT_TRUE(first.leg.cursorUp) << "the waypoint button put up no cursor";
    EXPECT_GE(first.leg.legs, 1) << "no leg of the movement cursor was confirmed";
    ASSERT_GE(first.objectiveAt, 0) << "the fleet never reached the beacon";
    EXPECT_GT(first.pointsAfter, first.pointsBefore) << "the objective's award missed the campaign state";

    ASSERT_NO_FATAL_FAILURE(OpenReplayOf(log));
    Play played;
    played.closeAfterObjective = 30;
    const std::string playedLog = Run(played);
    EXPECT_EQ(playedLog.find("out of sync"), std::string::npos) << LogLineWith(playedLog, "out of sync");
    EXPECT_EQ(played.confirmedAt, first.confirmedAt);
    EXPECT_EQ(played.objectiveAt, first.objectiveAt) << "the replay's fleet reached the beacon elsewhen";
    const std::vector<uint32_t> sums = LoggedChecksums(log), again = LoggedChecksums(playedLog);
    const size_t n = std::min(sums.size(), again.size());
    ASSERT_GT(n, 100u);
    size_t split = 0;
    while (split < n && sums[split] == again[split]) ++split;
    EXPECT_EQ(split, n) << "the replay split from the run at frame " << split;
}

// Saved between two frames after the first objective, with the raiders'
// timer running: the saved game opened from the command line plays the
// rest (the raiders' cut-scene, the fight, the success) with the checksums
// of the game that was never interrupted, from its first frame on.
TEST_F(CampaignMission, ASaveAfterTheBeaconGoesOnAsTheUninterruptedGame) {
    Play first;
    first.window = FocusGameWindow();
    ASSERT_NE(first.window, 0u);
    first.savePath = (m_config / "beacon.sav").string();
    const std::string played = Run(first);
    ASSERT_TRUE(first.saved);
    ASSERT_GE(first.raidersGoneAt, 0);
    const std::vector<uint32_t> sums = LoggedChecksums(played);
    const size_t marker = played.find("test: saved after");
    ASSERT_NE(marker, std::string::npos);
    const size_t framesBefore = LoggedChecksums(played.substr(0, marker)).size();
    ASSERT_GT(sums.size(), framesBefore + 300);

    CloseProgram();
    m_commandLine = "-nointro -SYNC_FIXED_GAMECYCLE " + first.savePath;
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    Play loaded;
    loaded.window = FocusGameWindow();
    ASSERT_NE(loaded.window, 0u);
    loaded.phase = 5;  // the fleet's orders wait for the raiders
    loaded.introAt = loaded.introEndedAt = loaded.confirmedAt = 0;
    const std::string after = Run(loaded);
    EXPECT_EQ(after.find("can't be read"), std::string::npos) << "the module's state did not load";
    EXPECT_EQ(after.find("Load Game Error"), std::string::npos);
    ASSERT_GE(loaded.arrivalEndedAt, 0) << "the raiders' cut-scene did not come after the load";
    ASSERT_GE(loaded.raidersGoneAt, 0);
    EXPECT_NE(after.find("EndMission(success)"), std::string::npos);
    const std::vector<uint32_t> resumed = LoggedChecksums(after);
    ASSERT_GE(resumed.size(), 300u);
    const size_t n = std::min(resumed.size(), sums.size() - framesBefore);
    const std::vector<uint32_t> straight(sums.begin() + long(framesBefore),
                                         sums.begin() + long(framesBefore + n));
    size_t split = 0;
    while (split < n && resumed[split] == straight[split]) ++split;
    EXPECT_EQ(split, n) << "the loaded game split from the uninterrupted one at its frame " << split;
}

// RefillSpecialWeapons on the flagship a few cycles in: every special
// weapon emptied and cooling down is full and ready again; its beams and
// launchers are untouched.
struct Refill {
    int ticks = 0, specials = 0, refilled = 0, othersKept = 0, others = 0;
};
Refill* s_refill = nullptr;

void OnRefillStep(const char* step, double, void*) {
    if (!s_refill || std::strcmp(step, "RuleEngineTick") != 0) return;
    Refill& r = *s_refill;
    if (++r.ticks != 5) return;
    const uint32_t flagship = GetScriptTable().FindObjectByName("Resolute");
    const Craft* c = ScriptLiveCraft(flagship);
    const WeaponSystem* weapons = c ? c->GetWeaponSystem() : nullptr;
    if (weapons) {
        std::vector<int32_t> before;
        for (Weapon* w : weapons->GetWeapons()) {
            before.push_back(w->m_currentOrdnanceCount);
            if (w->IsSpecial()) {
                w->m_currentOrdnanceCount = 0;
                w->m_specialCooldownTimer = 5.0f;
            }
        }
        GetScriptTable().RefillSpecialWeapons(flagship);
        size_t i = 0;
        for (Weapon* w : weapons->GetWeapons()) {
            const int32_t full =
                w->GetClass()->m_ordnanceCapacity != 0 ? w->GetClass()->m_ordnanceCapacity : -1;
            if (w->IsSpecial()) {
                ++r.specials;
                if (w->m_currentOrdnanceCount == full && w->m_specialCooldownTimer == 0.0f) ++r.refilled;
            } else {
                ++r.others;
                if (w->m_currentOrdnanceCount == before[i]) ++r.othersKept;
            }
            ++i;
        }
    }
    g_Program.RequestClose();
}

TEST_F(CampaignMission, RefillingTheFlagshipsSpecialWeaponsFillsEveryOneAndOnlyThem) {
    Refill refill;
    s_refill = &refill;
    RunLogged(&OnRefillStep);
    s_refill = nullptr;
    ASSERT_GT(refill.specials, 0) << "the flagship carries no special weapon";
    EXPECT_EQ(refill.refilled, refill.specials);
    EXPECT_GT(refill.others, 0);
    EXPECT_EQ(refill.othersKept, refill.others);
}

}  // namespace

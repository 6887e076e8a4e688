// The starter skirmish as `palisade sol/kld_mp04_test_map.ias` runs it
// (headless frames, recorded), played only through the keys and the mouse:
// SDL events pushed between frames, each kept with the frame it went in.
// The select-all key selects the player's ships; the waypoint button puts
// up the movement cursor ahead of the focus craft, the pitch keys turn it
// towards the enemy fleet and the button again sends the selection there
// in one move order; by cycle 1500 they stand round the point. More legs
// bring the enemy in sight; the enemy targeting keys pick the nearest enemy
// and the do-target key makes it every selected ship's target; a pitch key
// held 60 frames flies the focus craft directly and the autopilot button
// hands it back. The recording, played by the program itself, gives the
// same state checksum every frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MovementCursorLeg.h"
#include "StillComputer.h"
#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/MovementMode.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "core/LConfig.h"
#include "core/LLog.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "object/Craft.h"
#include "object/SensorSystem.h"
#include "platform/PlatTime.h"
#include "shell/FrontEndGameManager.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "services/SaveFolder.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "tactical/AI.h"
#include "support/RoundOrders.h"
#include "tactical/CraftProcess.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"

namespace {

constexpr int kMaxFrames = 6000;

// One pushed event and the frame it was pushed in.
struct PushedEvent {
    int frame;
    SDL_Event event;
};

struct PlayScript {
    uint32_t windowId = 0;
    int frame = 0;  // the game loop's frames, as the transport counts them
    int phase = 0;
    int phaseStart = 0;
    std::vector<PushedEvent> pushed;

    std::vector<EntityHandle> fleet;  // the player's ships, sorted
    // The player's fleet with its mining site (the select-all key takes
    // those too), sorted.
    std::vector<EntityHandle> own;
    std::vector<EntityHandle> selected;
    EntityHandle focus = 0;
    Vector3 enemies;  // where the enemy fleet stands

    // One leg of the movement cursor: up, turned towards the enemy, confirmed.
    MovementCursorLeg leg;
    float aimMiss = -1.0f;  // the first confirmed point's bearing from the enemies' (radians)

    // The move orders of the rounds: how many, and per confirm.
    int moveOrders = 0;
    std::vector<int> ordersPerConfirm;
    std::vector<uint32_t> moved;
    Vector3 movePoint, firstPoint;
    float centroidMiss = -1.0f, fastest = -1.0f;

    EntityHandle nearestEnemy = 0, highlighted = 0;
    int attackFrame = 0, targetedAt = 0;
    int directAt = 0, releasedAt = 0;
    float pitchTurned = 0.0f;
    bool failed = false;
    std::string why;
};
PlayScript* s_play = nullptr;

void Push(PlayScript& s, const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
    s.pushed.push_back({s.frame, e});
}

SdlPush Pusher(PlayScript& s) {
    return [&s](const SDL_Event& e) { Push(s, e); };
}

void PushKey(PlayScript& s, SDL_Scancode scancode, SDL_Keycode sym, bool down) {
    Push(s, KeyEvent(s.windowId, scancode, sym, down));
}

bool ClickButton(PlayScript& s, const char* name, int since, int at) {
    const bool done = ClickModeButton(Pusher(s), s.windowId, name, since, at, s.why);
    if (!s.why.empty()) s.failed = true;
    return done;
}

bool LiveOwnShip(const Craft* c, int32_t team) {
    return c->GetTeam() == team && !c->IsDying() && !c->IsDead() && !c->IsPlanet() && !c->IsStation() &&
           !IsEconomyCraft(*c) && !c->GetClass().m_hidden;
}

Craft* LiveCraftOf(EntityHandle h) {
    Craft* c = dynamic_cast<Craft*>(HandleToGameObject(h));
    return c && !c->IsDying() && !c->IsDead() ? c : nullptr;
}

std::vector<EntityHandle> Selection() {
    std::vector<EntityHandle> out;
    if (OverViewImp* screen = GetMainOverview())
        out.assign(screen->GetSelectionHandles(),
                   screen->GetSelectionHandles() + screen->GetSelectionCount());
    std::sort(out.begin(), out.end());
    return out;
}

float Bearing(const Vector3& from, const Vector3& to) { return MovementCursorLeg::Bearing(from, to); }
float WrapPi(float a) { return MovementCursorLeg::WrapPi(a); }

// What the frame's interface updates wrote into the round.
void ReadOrders(PlayScript& s) {
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const NetOrderMove* move : RoundOrdersOf<NetOrderMove>(NETORDER_MOVE, orders)) {
        ++s.moveOrders;
        if (!s.ordersPerConfirm.empty()) ++s.ordersPerConfirm.back();
        s.moved = move->m_handles;
        s.movePoint = move->m_destination;
    }
}

// One leg: the waypoint button puts the cursor up ahead of the focus craft;
// the pitch keys turn it, as a player watching it would, until it points at
// the enemy fleet; the button again sends the selection there. True once
// the leg is confirmed.
bool CursorLeg(PlayScript& s) {
    const bool done = s.leg.Step(Pusher(s), s.windowId, s.frame, LiveCraftOf(s.focus), s.enemies,
                                 [&s] { s.ordersPerConfirm.push_back(0); });
    if (!s.leg.why.empty()) s.failed = true, s.why = s.leg.why;
    return done;
}

// The computer's fleet stays where it starts (its strategic cycle first
// moves at frame 2), so the player's legs meet it where the script aims
// them; the replay is played with the same hold.
void HoldTheEnemy(const char* step, void* frames) {
    if (std::strcmp(step, "PumpMessages") != 0) return;
    if (++*static_cast<int*>(frames) == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
}

enum Phase { WAIT, SELECT_ALL, FIRST_LEG, ARRIVE, APPROACH, TARGET, FLY, RELEASE, DONE };

void Drive(const char* step, void*) {
    if (!s_play) return;
    PlayScript& s = *s_play;
    if (std::strcmp(step, "CameraModeAdvance") == 0) return ReadOrders(s);
    if (std::strcmp(step, "PumpMessages") != 0) return;
    ++s.frame;
    if (s.frame == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    const int since = s.frame - s.phaseStart;
    auto next = [&s] {
        ++s.phase;
        s.phaseStart = s.frame;
    };
    const int32_t team = GetLocalPlayerTeam();
    switch (s.phase) {
        case WAIT: {
            // The game has started and the play mode has a focus craft.
            if (s.frame < 30 || !GetFocusCraft(false)) break;
            Vector3 sum;
            int enemies = 0;
            for (Craft* c : Craft::GetCraftList()) {
                if (LiveOwnShip(c, team)) s.fleet.push_back(c->GetHandle());
                if (LiveOwnShip(c, team) || (c->GetTeam() == team && IsEconomyCraft(*c)))
                    s.own.push_back(c->GetHandle());
                if (!c->IsPlanet() && !c->IsDying() && c->GetTeam() > 0 && c->GetTeam() != team)
                    sum = sum + c->GetTransformPosition(), ++enemies;
            }
            std::sort(s.fleet.begin(), s.fleet.end());
            std::sort(s.own.begin(), s.own.end());
            if (s.fleet.size() < 2 || enemies == 0) {
                s.failed = true;
                s.why = "no fleet of two and no enemy";
            }
            s.enemies = sum * (1.0f / float(std::max(enemies, 1)));
            s.focus = GetFocusCraft(false)->GetHandle();
            next();
            break;
        }
        case SELECT_ALL:
            if (since == 1) PushKey(s, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true);
            if (since == 4) PushKey(s, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false);
            if (since == 10) {
                s.selected = Selection();
                next();
            }
            break;
        case FIRST_LEG:
            if (CursorLeg(s)) {
                s.firstPoint = s.movePoint;
                Vector3 sum;
                for (EntityHandle h : s.fleet)
                    if (Craft* c = LiveCraftOf(h)) sum = sum + c->GetTransformPosition();
                const Vector3 centre = sum * (1.0f / float(s.fleet.size()));
                s.aimMiss = std::fabs(WrapPi(Bearing(centre, s.enemies) - Bearing(centre, s.movePoint)));
                next();
            }
            break;
        case ARRIVE:
            if (s.frame < 1500) break;
            {
                Vector3 sum;
                int n = 0;
                s.fastest = 0.0f;
                // The fleet's ships: the freighters go back to their work.
                for (uint32_t h : s.moved)
                    if (Craft* c = LiveCraftOf(h); c && !IsEconomyCraft(*c)) {
                        sum = sum + c->GetTransformPosition();
                        ++n;
                        s.fastest = std::max(s.fastest, c->GetSpeed());
                    }
                if (n > 0) s.centroidMiss = float((sum * (1.0f / float(n)) - s.firstPoint).Length());
            }
            next();
            break;
        case APPROACH:
            // More legs towards the enemy fleet until one of it is in sight.
            if (s.leg.step == 0 && GetNearestEnemy(false)) {
                next();
                break;
            }
            if (s.leg.step != 0 || since % 700 == 1) CursorLeg(s);
            break;
        case TARGET: {
            // The enemy list key held: the pitch-up key picks the nearest
            // enemy, the do-target key attacks it.
            if (since == 1) PushKey(s, SDL_SCANCODE_T, SDLK_t, true);
            if (since == 4) {
                s.nearestEnemy = GetNearestEnemy(false);
                PushKey(s, SDL_SCANCODE_KP_8, SDLK_KP_8, true);
            }
            if (since == 7) PushKey(s, SDL_SCANCODE_KP_8, SDLK_KP_8, false);
            if (since == 10) {
                const GameObject* h = GetTargetHighlightObject();
                s.highlighted = h ? h->GetHandle() : 0;
                PushKey(s, SDL_SCANCODE_TAB, SDLK_TAB, true);
                s.attackFrame = s.frame;
            }
            if (since == 13) PushKey(s, SDL_SCANCODE_TAB, SDLK_TAB, false);
            if (since == 16) PushKey(s, SDL_SCANCODE_T, SDLK_t, false);
            if (since > 10 && !s.targetedAt && s.nearestEnemy) {
                bool all = !s.selected.empty();
                for (EntityHandle h : s.selected) {
                    const Craft* c = LiveCraftOf(h);
                    if (c && IsEconomyCraft(*c)) continue;  // no weapons to aim
                    const GameObject* target = c ? GetFocusCraftTarget(c) : nullptr;
                    all = all && target && target->GetHandle() == s.nearestEnemy;
                }
                if (all) s.targetedAt = s.frame;
            }
            if (since == 60) next();
            break;
        }
        case FLY: {
            Craft* focus = LiveCraftOf(s.focus);
            if (!focus) {
                s.failed = true;
                s.why = "the focus craft is gone";
                break;
            }
            if (since == 1) {
                s.pitchTurned = focus->GetMatrix().GetRow(2).y;
                PushKey(s, SDL_SCANCODE_KP_8, SDLK_KP_8, true);
            }
            if (!s.directAt && focus->IsUnderDirectControl()) s.directAt = s.frame;
            if (since == 61) {
                PushKey(s, SDL_SCANCODE_KP_8, SDLK_KP_8, false);
                s.pitchTurned = std::fabs(focus->GetMatrix().GetRow(2).y - s.pitchTurned);
            }
            if (since == 70) next();
            break;
        }
        case RELEASE: {
            ClickButton(s, "AutopilotButton", since, 1);
            Craft* focus = LiveCraftOf(s.focus);
            if (since > 5 && focus && !focus->IsUnderDirectControl() && !s.releasedAt) s.releasedAt = s.frame;
            if (s.releasedAt || since > 60) next();
            break;
        }
        default:
            break;
    }
    if (s.failed || s.phase == DONE || s.frame > kMaxFrames) {
        if (s.phase != DONE && !s.failed) s.failed = true, s.why = "out of frames";
        s.phase = DONE;
        g_Program.RequestClose();
    }
    // Time for the input thread to sample what was just pushed.
    if (!s.pushed.empty() && s.frame - s.pushed.back().frame <= 3) plat::Sleep(2);
}

// The pushed events, one line each, for a failure's message.
std::string Describe(const std::vector<PushedEvent>& pushed) {
    std::string out;
    char line[96];
    for (const PushedEvent& p : pushed) {
        const SDL_Event& e = p.event;
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
            std::snprintf(line, sizeof line, "frame %d key %s %s\n", p.frame,
                          SDL_GetScancodeName(e.key.keysym.scancode), e.type == SDL_KEYDOWN ? "down" : "up");
        else if (e.type == SDL_MOUSEMOTION)
            std::snprintf(line, sizeof line, "frame %d mouse to %d, %d\n", p.frame, e.motion.x, e.motion.y);
        else
            std::snprintf(line, sizeof line, "frame %d left button %s\n", p.frame,
                          e.type == SDL_MOUSEBUTTONDOWN ? "down" : "up");
        out += line;
    }
    return out;
}

std::string LineWith(const std::string& log, const char* text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return "";
    const size_t end = log.find('\n', at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class PlayRoadMilestone : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return m_commandLine.c_str(); }
    void BeforeOpen() override {
        // The user's save folder (the replay goes there), put back at the close.
        m_savedFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set((m_config / "saves").string().c_str());
        StarterProgramFixture::BeforeOpen();
    }
    void AfterClose() override {
        StarterProgramFixture::AfterClose();
        g_saveFolderPath.Set(m_savedFolder.c_str());
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        ProgramProcessFixture::TearDown();
    }

    // The program's run from its first loop to its close; the log lines of
    // the frames' checksums and of the system.
    std::string RunProgram() {
        LogSource* checksums = LogCapture::FindSource("StateChecksum");
        EXPECT_NE(checksums, nullptr);
        LogCapture log({checksums, &LOG_SYSTEM});
        g_Program.Run();
        return log.Finish();
    }

    std::string m_commandLine = "-headless -record sol/kld_mp04_test_map.ias";
    std::string m_savedFolder;
};

TEST_F(PlayRoadMilestone, KeysAndClicksCommandTheFleetAndTheRecordingPlaysBackAlike) {
    PlayScript script;
    script.windowId = FocusGameWindow();
    ASSERT_NE(script.windowId, 0u);
    s_play = &script;
    Program::SetStepHook(&Drive, nullptr);
    const std::string recorded = RunProgram();
    Program::SetStepHook(nullptr, nullptr);
    s_play = nullptr;
    ASSERT_FALSE(script.failed) << script.why << " (phase " << script.phase << ", frame " << script.frame
                                << ")\n"
                                << Describe(script.pushed);
    ASSERT_EQ(script.phase, DONE) << "frame " << script.frame;

    // The select-all key: every ship of the player, its freighters and
    // mining station too.
    EXPECT_EQ(script.selected, script.own);
    // The waypoint button put the cursor up, the keys turned it towards the
    // enemy and its confirm sent one move of the selection there; by cycle
    // 1500 the ships stood round the point.
    EXPECT_TRUE(script.leg.cursorUp);
    EXPECT_LT(script.aimMiss, 0.15f);
    EXPECT_EQ(script.ordersPerConfirm, std::vector<int>(size_t(script.leg.legs), 1));
    EXPECT_EQ(script.moveOrders, script.leg.legs);
    std::vector<EntityHandle> moved(script.moved.begin(), script.moved.end());
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, script.own);
    EXPECT_GE(script.centroidMiss, 0.0f);
    EXPECT_LT(script.centroidMiss, 300.0f);
    EXPECT_LT(script.fastest, 1.0f) << "still moving at cycle 1500";
    // The enemy targeting keys highlighted the nearest enemy; the attack
    // made it every selected ship's target within 30 cycles.
    ASSERT_NE(script.nearestEnemy, 0u) << "no enemy in sight";
    EXPECT_EQ(script.highlighted, script.nearestEnemy);
    ASSERT_GT(script.targetedAt, 0);
    EXPECT_LE(script.targetedAt - script.attackFrame, 30);
    // The held pitch key flew the focus craft directly; the autopilot
    // button handed it back.
    EXPECT_GT(script.directAt, 0);
    EXPECT_GT(script.pitchTurned, 0.005f);
    EXPECT_GT(script.releasedAt, 0);

    const std::vector<uint32_t> sums = LoggedChecksums(recorded);
    ASSERT_GE(sums.size(), size_t(script.frame - 1));
    const std::string line = LineWith(recorded, "Replay recorded to ");
    ASSERT_FALSE(line.empty());
    const std::string replay = line.substr(std::strlen("Replay recorded to "));

    // The recording played as the program plays a replay file.
    CloseProgram();
    m_commandLine = "-headless " + replay;
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    int playedFrames = 0;
    Program::SetStepHook(&HoldTheEnemy, &playedFrames);
    const std::string played = RunProgram();
    Program::SetStepHook(nullptr, nullptr);
    EXPECT_NE(played.find("Replay played to its end\n"), std::string::npos) << LineWith(played, "Replay");
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    EXPECT_EQ(LoggedChecksums(played), sums) << "the events pushed:\n" << Describe(script.pushed);
}

}  // namespace

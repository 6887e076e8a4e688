// The HUD's targeting items in the starter skirmish run by the program's
// own loop, driven by SDL events: T held shows the enemy list and the wheel
// steps the highlight through it; flown directly with the beams locked on
// an enemy, F4 switches subsystem targeting on, G held over the target
// opens the subsystem panel, a click on one of its systems and letting go
// of G make the request, the HUD holds the lock past its 4 seconds, and
// the beams' damage orders written into the rounds carry that system.
// The same road on the close-range map, whose cruisers stand face to face
// from its file and whose unarmed enemy holds its place under fire, is
// recorded with "-record" on frames of one length: every change to the
// world goes through the rounds, and the replay re-simulates it with the
// recorded checksums; a second into its lock the subsystem panel is drawn
// at 1024 x 768 and 800 x 600 against references.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StillComputer.h"
#include "EconomyCrafts.h"
#include "FixedFrames.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "support/ChecksumLog.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/SubSystemTargetingMode.h"
#include "command/UIMode.h"
#include "hud/ChatDisplay.h"
#include "hud/GameHud.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/Scanner.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "services/GameClock.h"
#include "services/UserProfile.h"
#include "tactical/AI.h"
#include "ui/StandardContainer.h"
#include "ui/UIFramework.h"

namespace {

GameHud* FindHud() {
    UIMode* root = FindUIMode("ControlsRoot");
    return root ? dynamic_cast<GameHud*>(root->FindByName("GameHud")) : nullptr;
}

struct Script {
    static constexpr int kDone = 99;
    uint32_t window = 0;
    int updates = 0, phase = 0, phaseStart = 0;
    int Step() {
        const int since = ++updates - phaseStart;
        if (updates > 4000) phase = kDone;
        return since;
    }
    void Next() {
        ++phase;
        phaseStart = updates;
    }
    void Key(SDL_Scancode scancode, SDL_Keycode sym, bool down) const {
        PushKey(window, scancode, sym, down);
    }

    // On the close-range map the scene is the map's: nothing is moved,
    // charged or held still by hand, and the list is not stepped. Its run
    // is on fixed frames, so every wait counts interface updates.
    bool sceneFromMap = false;
    Craft* ours = nullptr;
    Craft* theirs = nullptr;
    EntityHandle theirsHandle = 0;
    // The list and the wheel.
    int listShown = 0;
    std::set<EntityHandle> highlights;
    // The lock-on.
    bool flown = false, switchedOn = false, aimed = false, panelOpen = false;
    int32_t chosen = 0;
    int clickX = 0, clickY = 0;
    int32_t requestAfterRelease = -1;
    bool lockedPast4s = false;
    std::vector<uint8_t> damageSystems;  // of the beams' damage orders on the target
    bool watching = false;
    float watchedFrom = 0.0f;  // game time
    std::string lastHeader;
    int32_t readTo = 0;
    // A picture of the panel with the locked system.
    bool pictureOnly = false, wantPicture = false;
    int width = 0, height = 0, iconsShown = 0;
    refpicture::Picture picture;
};
Script* s_script = nullptr;

void ReadDamageOrders(const char* step, void*) {
    // Read at every step: the local ordnance writes its orders between the
    // interface's and the round's sending.
    (void)step;
    if (!s_script || !s_script->watching) return;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round || round->GetLength() < RoundBuffer::kBeginLength) return;
    Script& s = *s_script;
    const std::string header(reinterpret_cast<const char*>(round->GetBytes()), RoundBuffer::kBeginLength);
    if (header != s.lastHeader || round->GetLength() < s.readTo) {
        s.lastHeader = header;
        s.readTo = RoundBuffer::kBeginLength;
    }
    int32_t at = RoundBuffer::kBeginLength;
    while (at < round->GetLength()) {
        NetOrderCursor cursor;
        cursor.InitRead(round->GetBytes() + at, round->GetLength() - at);
        std::unique_ptr<NetOrderFlexible> order(MakeFlexibleNetOrder(cursor));
        if (!order) break;
        if (at >= s.readTo && order->GetType() == NETORDER_DAMAGE) {
            const auto& d = static_cast<const NetOrderDamage&>(*order);
            if (d.m_victim == s.theirsHandle && d.m_weaponKind == 1) s.damageSystems.push_back(d.m_system);
        }
        at += order->GetSize();
    }
    s.readTo = at;
}

bool IsCruiser(const Craft& c) { return c.GetClass().m_baseName.find("cruiser") != std::string::npos; }

// The map's two cruisers: the local team's and the enemy nearest it.
bool PickMapCruisers(Script& s) {
    const int32_t local = GetLocalPlayerTeam();
    for (Craft* c : Craft::GetCraftList())
        if (!c->IsDying() && c->GetTeam() == local && IsCruiser(*c) && !s.ours) s.ours = c;
    if (!s.ours) return false;
    float nearest = 0.0f;
    for (Craft* c : Craft::GetCraftList()) {
        if (c->IsDying() || c->GetTeam() == local || c->GetTeam() == 0 || !IsCruiser(*c)) continue;
        const float d = float(Vector3Length(c->GetPosition() - s.ours->GetPosition()));
        if (!s.theirs || d < nearest) s.theirs = c, nearest = d;
    }
    if (s.theirs) s.theirsHandle = s.theirs->GetHandle();
    return s.theirs != nullptr;
}

bool PickCrafts(Script& s) {
    if (s.sceneFromMap) return PickMapCruisers(s);
    const int32_t local = GetLocalPlayerTeam();
    for (Craft* c : Craft::GetCraftList()) {
        if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) || c->GetClass().m_hidden)
            continue;
        if (c->GetTeam() == local && !s.ours) s.ours = c;
        if (c->GetTeam() != local && c->GetTeam() != 0 && c->GetCraftClass().m_receivesRandomSystemDamage &&
            (!s.theirs || IsCruiser(*c)))
            s.theirs = c;
    }
    if (s.theirs) s.theirsHandle = s.theirs->GetHandle();
    return s.ours && s.theirs;
}

StandardContainer* SubsystemPanel() {
    GameHud* hud = FindHud();
    return hud ? dynamic_cast<StandardContainer*>(hud->FindChild("subsystemUI", nullptr)) : nullptr;
}

// The scene of the lock-on: the enemy 150 ahead of the flown ship, at
// rest, the beams charged, the enemy the target highlight.
bool HoldTargetAhead(Script& s) {
    Craft* flown = GetFocusCraft(true);
    if (!flown || !s.theirs || s.theirs->IsDying()) return false;
    if (s.sceneFromMap) {
        SetTargetHighlightObject(s.theirs);
        return true;
    }
    Matrix34 at = s.theirs->GetMatrix();
    at.SetRow(3, flown->GetPosition() + flown->GetMatrix().GetRow(2) * 150.0f);
    s.theirs->SetTransform(at);
    s.theirs->m_velocity = Vector3(0.0f, 0.0f, 0.0f);
    for (Craft* c : {s.ours, flown})
        if (WeaponSystem* w = c->GetWeaponSystem()) w->m_energyPool = 1.0e6f;
    SetTargetHighlightObject(s.theirs);
    return true;
}

void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    Script& s = *s_script;
    const int since = s.Step();
    if (s.updates == 2 && GetGlobalAI() && !s.sceneFromMap) HoldComputerStill(*GetGlobalAI(), 2);
    GameHud* hud = FindHud();
    switch (s.phase) {
        case 0:
            if (s.updates < 30 || !GetMainOverview() || !hud) break;
            if (!PickCrafts(s)) {
                s.phase = Script::kDone;
                break;
            }
            g_pUserProfile->SetEditorMode(false);
            SetFocusEntity(s.ours, false);
            if (s.sceneFromMap) {
                s.phase = 2;
                s.phaseStart = s.updates;
                break;
            }
            {
                // A few enemies ahead of the focus craft, inside its sensors.
                const Matrix34& m = s.ours->GetMatrix();
                int placed = 0;
                for (Craft* c : Craft::GetCraftList()) {
                    if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) ||
                        c->GetClass().m_hidden || c->GetTeam() == 0 || c->GetTeam() == s.ours->GetTeam())
                        continue;
                    Matrix34 at = c->GetMatrix();
                    at.SetRow(3, s.ours->GetPosition() + m.GetRow(2) * (500.0f + 150.0f * float(placed)) +
                                     m.GetRow(0) * (float(placed % 2) * 200.0f - 100.0f));
                    c->SetTransform(at);
                    if (++placed == 4) break;
                }
            }
            s.Next();
            break;
        case 1: {
            // T held: the enemy targeting mode steps its highlight with the
            // wheel over the listed enemies.
            if (since == 30) s.Key(SDL_SCANCODE_T, SDLK_t, true);
            if (since >= 40 && since <= 70 && since % 6 == 0) PushWheel(s.window, -1);
            if (since >= 36 && since <= 75) {
                if (GameObject* h = GetTargetHighlightObject()) s.highlights.insert(h->GetHandle());
                auto* list = dynamic_cast<StandardContainer*>(hud->FindChild("EnemyList", nullptr));
                int shown = 0;
                for (int i = 0; list && i < list->GetChildCount(); ++i)
                    if (list->GetChild(i)->IsVisible()) ++shown;
                s.listShown = std::max(s.listShown, shown);
            }
            if (since == 76) s.Key(SDL_SCANCODE_T, SDLK_t, false);
            if (since == 80) s.Next();
            break;
        }
        case 2:
            // Keypad 8 held: the focus craft is flown directly.
            if (since == 3) s.Key(SDL_SCANCODE_KP_8, SDLK_KP_8, true);
            if (since > 3 && s.ours->IsUnderDirectControl()) {
                s.flown = true;
                s.Key(SDL_SCANCODE_KP_8, SDLK_KP_8, false);
                s.Next();
            } else if (since > 600) {
                s.phase = Script::kDone;
            }
            break;
        case 3: {
            // The enemy held just ahead in beam range, the beams charged,
            // the enemy the target and the highlight; F4 switches on.
            if (!HoldTargetAhead(s)) {
                s.phase = Script::kDone;
                break;
            }
            if (since == 3) SetFocusTarget(s.theirs->GetHandle());
            if (since == 6) s.Key(SDL_SCANCODE_F4, SDLK_F4, true);
            if (since == 14) s.Key(SDL_SCANCODE_F4, SDLK_F4, false);
            if (since == 18) s.switchedOn = IsSubsystemTargetingOn();
            int32_t index = 5;
            if (since > 18 && GetSubsystemTargetRequest(index) && index == 0) {
                s.aimed = true;
                s.Key(SDL_SCANCODE_G, SDLK_g, true);
                s.Next();
            } else if (since > 600) {
                s.phase = Script::kDone;
            }
            break;
        }
        case 4: {
            // G held: the panel opens; a click on the first shown system.
            if (!HoldTargetAhead(s)) {
                s.phase = Script::kDone;
                break;
            }
            UIMode* mode = FindUIMode("SubSystemTargetingMode");
            StandardContainer* panel = SubsystemPanel();
            if (mode && mode->IsActive()) s.panelOpen = true;
            if (since == 10 && panel) {
                for (int i = 0; i < panel->GetChildCount(); ++i) {
                    StandardComponent* icon = panel->GetChild(i);
                    const int32_t system = SubSystemTargetingMode::SystemIndexFromName(icon->GetName());
                    if (system == 0 || !icon->IsShownInTree()) continue;
                    const Rect2f px = LayoutToPixels(icon->GetScreenRect());
                    s.clickX = int(px.x + px.width * 0.5f), s.clickY = int(px.y + px.height * 0.5f);
                    PushMotion(s.window, s.clickX, s.clickY);
                    s.chosen = system;
                    break;
                }
            }
            // Pressed and let go where the cursor stands.
            if (since == 16 && s.chosen) PushMouseButton(s.window, SDL_BUTTON_LEFT, true, s.clickX, s.clickY);
            if (since == 19 && s.chosen)
                PushMouseButton(s.window, SDL_BUTTON_LEFT, false, s.clickX, s.clickY);
            if (since == 24) s.Key(SDL_SCANCODE_G, SDLK_g, false);
            // The picture's cursor off the target and its panel.
            if (since == 26 && s.pictureOnly) PushMotion(s.window, 60, 300);
            if (since == 30) {
                int32_t index = 5;
                if (GetSubsystemTargetRequest(index)) s.requestAfterRelease = index;
                s.Next();
            }
            if (since > 200) s.phase = Script::kDone;
            break;
        }
        case 5: {
            // The lock runs past its timer and holds; the beams fire.
            if (!HoldTargetAhead(s)) {
                s.phase = Script::kDone;
                break;
            }
            // The picture a second into the lock: the locked system alone.
            if (s.pictureOnly) {
                if (since == 30) s.wantPicture = true;
                break;
            }
            int32_t index = 5;
            const bool active = GetSubsystemTargetRequest(index);
            if (hud && hud->LockTimer() > cfg_lockOnTimer + 0.1f && active && index == s.chosen)
                s.lockedPast4s = true;
            if (s.lockedPast4s && !s.watching) {
                s.watching = true;
                s.watchedFrom = GameClockGetTime();
                s.Key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
                s.phaseStart = s.updates;
            }
            // Ten seconds of game time, however many interface updates a
            // loaded machine fits into them; on fixed frames the first three
            // orders end it, or the same number of updates every run.
            const bool enough = s.damageSystems.size() >= 3;
            const bool overtime = s.sceneFromMap ? since > 300 : GameClockGetTime() - s.watchedFrom > 10.0f;
            if (s.watching && (enough || overtime)) {
                s.Key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
                s.phase = Script::kDone;
            }
            if (!s.watching && since > 1500) s.phase = Script::kDone;
            break;
        }
        default:
            break;
    }
    if (s.phase == Script::kDone) g_Program.RequestClose();
    plat::Sleep(2);
}

// Between frames, once asked: the frame as drawn, textures settled.
void CapturePanel() {
    if (!s_script || !s_script->wantPicture) return;
    Script& s = *s_script;
    s.wantPicture = false;
    if (StandardContainer* panel = SubsystemPanel())
        for (int i = 0; i < panel->GetChildCount(); ++i)
            if (panel->GetChild(i)->IsShownInTree()) ++s.iconsShown;
    s.picture = CaptureQuietWorldFrame(s.width, s.height);
    s.phase = Script::kDone;
    g_Program.RequestClose();
}

class HudTargetingSkirmish : public StarterSkirmishWindowFixture {
protected:
    void TearDown() override {
        ClearStepHooks();
        SetSubsystemTargetingOn(false);
        SetSubsystemTargetRequest(false, 5);
        SetDisplayPair(0, 5);
        StarterSkirmishWindowFixture::TearDown();
    }
};

// The road from direct flight to the chosen system's request, as both
// tests drive it.
void ExpectFlownRequestForTheClickedSystem(const Script& script) {
    ASSERT_TRUE(script.flown) << "keypad 8 never gave direct control";
    EXPECT_TRUE(script.switchedOn) << "F4 held for several updates switches once";
    ASSERT_TRUE(script.aimed) << "the HUD never aimed at the target";
    EXPECT_TRUE(script.panelOpen) << "G held over the locked target opens the subsystem panel";
    ASSERT_NE(script.chosen, 0) << "no system of the panel was shown";
    EXPECT_EQ(script.requestAfterRelease, script.chosen) << "the click chose the system";
}

// The lock held past its timer, and the beams' damage orders aimed at it.
void ExpectLockedSystemInTheDamageOrders(const Script& script) {
    ASSERT_TRUE(script.lockedPast4s) << "the lock did not hold past its timer";
    ASSERT_FALSE(script.damageSystems.empty()) << "no beam damage order on the target";
    for (uint8_t system : script.damageSystems)
        EXPECT_EQ(int32_t(system), script.chosen) << "every beam hit aims at the locked system";
}

TEST_F(HudTargetingSkirmish, TheListStepsWithTheWheelAndALockedSystemReachesTheDamageOrders) {
    Script script;
    script.window = m_windowId;
    s_script = &script;
    RunWithStepHooks(&Drive, &ReadDamageOrders);
    s_script = nullptr;
    ASSERT_NE(script.ours, nullptr) << "no fleet";
    ASSERT_NE(script.theirs, nullptr) << "no enemy that takes system damage";
    EXPECT_GE(script.listShown, 2) << "the enemy list shows the nearby enemies";
    EXPECT_GE(script.highlights.size(), 2u) << "the wheel stepped the highlight";
    ASSERT_NO_FATAL_FAILURE(ExpectFlownRequestForTheClickedSystem(script));
    ASSERT_NO_FATAL_FAILURE(ExpectLockedSystemInTheDamageOrders(script));
}

// The close-range skirmish recorded, its window focused for the events.
class HudLockOnReplay : public FocusedWindow<StarterLoggedRunFixture> {
protected:
    HudLockOnReplay() { m_commandLine = "-nointro -record -SYNC_FIXED_GAMECYCLE sol/kld_mp05_lockon.ias"; }
    void TearDown() override {
        s_script = nullptr;
        SetSubsystemTargetingOn(false);
        SetSubsystemTargetRequest(false, 5);
        SetDisplayPair(0, 5);
        FocusedWindow::TearDown();
    }
};

TEST_F(HudLockOnReplay, TheFlownLockOnTheMapsStillEnemyReplaysWithTheRecordedChecksums) {
    Script script;
    script.window = m_windowId;
    script.sceneFromMap = true;
    s_script = &script;
    std::string recorded;
    {
        // Frames of one length and input read on them: the keys, the click
        // and the lock's four seconds fall on the same cycles every run.
        const FixedFrameScope frames(33);
        SampleInputOnFrames();
        recorded = RunLogged(&Drive, &ReadDamageOrders);
    }
    s_script = nullptr;
    ASSERT_NE(script.ours, nullptr) << "the map's cruiser is not the player's";
    ASSERT_NE(script.theirs, nullptr) << "no enemy cruiser on the map";
    ASSERT_NO_FATAL_FAILURE(ExpectFlownRequestForTheClickedSystem(script));
    ASSERT_NO_FATAL_FAILURE(ExpectLockedSystemInTheDamageOrders(script));
    const std::vector<uint32_t> sums = LoggedChecksums(recorded);
    ASSERT_GT(sums.size(), 100u);
    const std::string line = LogLineWith(recorded, "Replay recorded to ");
    ASSERT_FALSE(line.empty());
    const std::string replay = line.substr(std::strlen("Replay recorded to "));

    CloseProgram();
    m_commandLine = "-nointro " + replay;
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    const std::string played = RunLogged(nullptr, nullptr);
    EXPECT_NE(played.find("Replay played to its end\n"), std::string::npos) << LogLineWith(played, "Replay");
    EXPECT_EQ(played.find("out of sync"), std::string::npos) << LogLineWith(played, "out of sync");
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    EXPECT_EQ(LoggedChecksums(played), sums);
}

// The subsystem panel drawn by the running program: on the close-range map
// flown directly, F4 on, G held over the still enemy, a system clicked and
// G let go, a second into the lock, on fixed frames with the session's seed
// fixed, against references.
class HudSubsystemPicture : public FocusedWindow<StarterLoggedRunFixture> {
protected:
    HudSubsystemPicture() {
        m_commandLine = "-nointro -windowed -res 1024 768 -SYNC_FIXED_GAMECYCLE sol/kld_mp05_lockon.ias";
    }
    void TearDown() override {
        s_script = nullptr;
        g_Program.SetFrameHook(nullptr);
        SetChatClock(nullptr);
        SetSubsystemTargetingOn(false);
        SetSubsystemTargetRequest(false, 5);
        SetDisplayPair(0, 5);
        FocusedWindow::TearDown();
    }
    void RunAndCompare(int width, int height, const char* reference) {
        ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferWidth, uint32_t(width));
        Script script;
        script.window = m_windowId;
        script.sceneFromMap = true;
        script.pictureOnly = true;
        script.width = width;
        script.height = height;
        s_script = &script;
        {
            const FixedFrameScope frames(33);
            SampleInputOnFrames();
            // The chat's "Subsystem targeting ON" line expires by game time:
            // on the wall clock a loaded machine's slow frames let it go
            // before the picture.
            SetChatClock([] { return uint32_t(GameClockGetTime() * 1000.0f); });
            g_Program.SetFrameHook(&CapturePanel);
            RunLogged(&Drive, nullptr);
            g_Program.SetFrameHook(nullptr);
            SetChatClock(nullptr);
        }
        s_script = nullptr;
        ASSERT_NO_FATAL_FAILURE(ExpectFlownRequestForTheClickedSystem(script));
        ASSERT_FALSE(script.picture.pixels.empty()) << "the panel was never drawn";
        EXPECT_EQ(script.iconsShown, 2) << "the locked system's icon and its gauge";
        refpicture::ExpectLikeReference(
            script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
};

class HudSubsystemPicture800x600 : public HudSubsystemPicture {
protected:
    HudSubsystemPicture800x600() {
        m_commandLine = "-nointro -windowed -res 800 600 -SYNC_FIXED_GAMECYCLE sol/kld_mp05_lockon.ias";
    }
};

TEST_F(HudSubsystemPicture, TheLockedSystemOfTheStillEnemyWithItsGauge) {
    RunAndCompare(1024, 768, "hud_subsystem.tga");
}

TEST_F(HudSubsystemPicture800x600, TheSameScaledToAnOtherWindow) {
    RunAndCompare(800, 600, "hud_subsystem_800x600.tga");
}

}  // namespace

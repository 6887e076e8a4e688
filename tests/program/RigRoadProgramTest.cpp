// A construction rig's road through the real program and pushed SDL input,
// heard through OpenAL Soft's wave-file driver. In the starter skirmish,
// with the player's rig selected and the focus, Insert gives the screen to
// an SDL virtual pad; "toggle_build" (B) opens the rig's build menu and a
// click on a button leaves the facility waiting for its point, which the
// pad's ring gives (the other trigger, the stick up, A):
// - a starbase (it stands only at a planet; this run's copy of the data
//   puts one on the concord rig's list) is refused in open space: nothing
//   is ordered and the advisor's "CantBuildThere" is in the file, against a
//   silent moment before (every other sound turned down);
// - a mining station is ordered there: the rig flies to the point and
//   begins ("FacilityConstructionBegin"): the placeholder stands at the
//   point and the construction effect runs.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "AloneInProcess.h"
#include "InterfacePixels.h"
#include "MadeCrafts.h"
#include "MovementCursorLeg.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "WaveFileOutput.h"
#include "audio/Audio.h"
#include "audio/SoundTables.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "core/LDataTypes.h"
#include "hud/ControlButton.h"
#include "hud/PopupPalette.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "platform/PlatInput.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/GameEvent.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"
#include "support/SdlEvents.h"
#include "support/VirtualPad.h"
#include "tactical/AI.h"
#include "terrain/BuildingEffect.h"
#include "terrain/ConstructionObject.h"
#include "terrain/ConstructionRig.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kListen = 0.5;  // the quiet moment before the refused click
constexpr double kHeard = 2.0;   // from the click on
constexpr int kDone = 99;

struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int frames = 0, phase = 0, phaseStart = 0;
    std::string why;  // not empty: where the script gave up
    EntityHandle rig = 0;
    bool muted = false;
    int pad = -1;
    SDL_Joystick* joystick = nullptr;
    // What the test saw.
    bool switched = false, padOpened = false, starbaseOffered = false, pendingStarbase = false;
    bool nothingOrdered = false, pendingCleared = false, stationPending = false, ordered = false;
    bool began = false, effectRuns = false, doorsOpen = false;
    Vector3 site{0.0f, 0.0f, 0.0f};
    float siteFromRig = -1.0f, placeholderFromSite = -1.0f;
    double quietAt = -1.0, heardAt = -1.0;
    Clock::time_point audioOpened;
};
Script* s_script = nullptr;

void Next(Script& s) {
    ++s.phase;
    s.phaseStart = s.frames;
}
void Fail(Script& s, const std::string& reason) {
    if (s.why.empty()) s.why = reason;
    s.phase = kDone;
}
void Push(const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}
void Axis(Script& s, SDL_GameControllerAxis axis, int16_t value) {
    if (s.joystick) SDL_JoystickSetVirtualAxis(s.joystick, axis, value);
}
void Button(Script& s, SDL_GameControllerButton button, bool down) {
    if (s.joystick) SDL_JoystickSetVirtualButton(s.joystick, button, down ? 1 : 0);
}

// Seconds of the wave file now: the device's own clock, else the wall clock
// since the device opened.
double FileSeconds() {
    const double mixed = WaveFileOutput::MixedSeconds();
    if (mixed >= 0.0) return mixed;
    return std::chrono::duration<double>(Clock::now() - s_script->audioOpened).count();
}

// Only the refusal is heard: the music down, every other row silent.
void Mute() {
    g_pUserProfile->m_interface.values[kSoundVolumeMusic] = 0;
    for (int32_t i = 0; i < g_pSoundTable->GetCount(); ++i) {
        DbSoundInfo* row = g_pSoundTable->Get(i);
        if (row && row->fileName && std::strcmp(row->fileName, "adv_cant_build.wav") != 0) row->volume = 0.0f;
    }
}

bool IsClassFile(const ObjectClass* c, const char* file) {
    if (!c) return false;
    OdfId wanted;
    wanted.SetName(file);
    return uint32_t(static_cast<const GameObjectClass*>(c)->GetOdfId()) == uint32_t(wanted);
}

// The build menu's shown button of the class file, else null.
ControlButton* BuildButtonOf(const char* file) {
    PopupPaletteImp& palette = GetPopupPalette();
    if (!palette.IsVisible()) return nullptr;
    for (int32_t i = 0; i < PopupPaletteImp::kButtonCount; ++i) {
        ControlButton* b = palette.GetButton(i);
        const ModeInfo* item = b && b->IsShown() ? b->GetItem() : nullptr;
        if (item && item->m_modeType == ModeInfo::TYPE_BUILD && IsClassFile(item->m_class, file)) return b;
    }
    return nullptr;
}

// B, then a click on the class's button: the class waits for its point.
// True once it does.
bool ChooseFacility(Script& s, int since, const char* file, bool* offered) {
    if (since == 2) PushMotion(s.window, s.width / 4, s.height / 4);
    PushKeyTap(s.window, SDL_SCANCODE_B, SDLK_b, since, 6);
    if (since < 14) return false;
    ControlButton* button = BuildButtonOf(file);
    if (since == 14) {
        if (!button) {
            Fail(s, std::string("B opened no build menu offering ") + file);
            return false;
        }
        if (offered) *offered = true;
    }
    ClickComponent(&Push, s.window, button, since, 16, s.why);
    if (!s.why.empty()) s.phase = kDone;
    if (since > 22 && IsClassFile(GetCurrentModeInfo().m_class, file)) return true;
    if (since > 120) Fail(s, std::string("the button left no ") + file + " pending");
    return false;
}

// The pad's point: the other trigger and the stick up put the ring ahead
// of the focus craft; A at `at` gives the pending class that point.
void PadPoint(Script& s, int since, int at) {
    if (since == at - 5) {
        Axis(s, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        Axis(s, SDL_CONTROLLER_AXIS_LEFTY, -32767);
    }
    if (since == at) Button(s, SDL_CONTROLLER_BUTTON_A, true);
    if (since == at + 2) Button(s, SDL_CONTROLLER_BUTTON_A, false);
    if (since == at + 6) {
        Axis(s, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
        Axis(s, SDL_CONTROLLER_AXIS_LEFTY, 0);
    }
}

// Insert, the interface switch: the screen to the mode tree (own) or to the
// pad. True once it is there.
bool Switch(Script& s, int since, bool own) {
    PushKeyTap(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, since, 3);
    OverViewImp* screen = GetMainOverview();
    if (since > 6 && screen && screen->IsOwnChildrenMode() == own) {
        if (!own) s.switched = true;
        return true;
    }
    if (since > 200) Fail(s, "Insert did not switch the interface");
    return false;
}

void Drive() {
    Script& s = *s_script;
    const int since = ++s.frames - s.phaseStart;
    if (s.frames > 6000 && s.phase < kDone) Fail(s, "out of time in phase " + std::to_string(s.phase));
    if (!s.muted && g_pSoundTable && g_pUserProfile) {
        Mute();
        s.muted = true;
    }
    OverViewImp* screen = GetMainOverview();
    auto* rig = dynamic_cast<ConstructionRig*>(LiveCraftOf(s.rig));
    if (s.phase > 0 && s.phase < kDone && (!rig || !screen)) Fail(s, "the rig or the main screen went");
    switch (s.phase) {
        case 0: {
            if (s.frames == 2 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
            if (s.frames < 40 || !screen || !GetInterfaceCamera()) break;
            // The player's rig in the middle of the map, selected and the
            // focus: the pad's ring ahead of it lies inside the map.
            const Terramap& map = GetTerramap();
            const Vector3 centre((map.playMinX + map.playMaxX) * 0.5f, (map.playMinY + map.playMaxY) * 0.5f,
                                 (map.playMinZ + map.playMaxZ) * 0.5f);
            Craft* c = MakeStarterCraft("concord_rig.odf", GetLocalPlayerTeam(), centre);
            if (!c) {
                Fail(s, "no rig was made");
                break;
            }
            s.rig = c->GetHandle();
            screen->SetSelectionHandles(&s.rig, 1);
            SetFocusEntity(c, false);
            Next(s);
            break;
        }
        case 1:
            if (ChooseFacility(s, since, "concord_starbase.odf", &s.starbaseOffered)) {
                s.pendingStarbase = true;
                Next(s);
            }
            break;
        case 2:
            if (Switch(s, since, false)) Next(s);
            break;
        case 3:
            if (since == 1) {
                s.pad = AttachVirtualGamePad();
                if (s.pad >= 0) s.joystick = SDL_JoystickOpen(s.pad);
                if (!s.joystick) Fail(s, std::string("no virtual pad: ") + SDL_GetError());
            }
            if (since > 3 && plat::GamePadAttached()) {
                s.padOpened = true;
                Next(s);
            }
            if (since > 100) Fail(s, "the pad was not opened");
            break;
        case 4:
            // A quiet moment, then the point.
            if (s.quietAt < 0.0) s.quietAt = FileSeconds();
            if (FileSeconds() - s.quietAt < kListen) break;
            Next(s);
            break;
        case 5:
            PadPoint(s, since, 8);
            if (since == 8) s.heardAt = FileSeconds();
            if (since == 40) {
                s.nothingOrdered = rig->IsQueueEmpty() && !rig->IsBusy();
                s.pendingCleared = !GetCurrentModeInfo().m_class;
                Next(s);
            }
            break;
        case 6:
            if (Switch(s, since, true)) Next(s);
            break;
        case 7:
            if (ChooseFacility(s, since, "concord_mining.odf", nullptr)) {
                s.stationPending = true;
                Next(s);
            }
            break;
        case 8:
            if (Switch(s, since, false)) Next(s);
            break;
        case 9:
            PadPoint(s, since, 8);
            if (since > 10 && !rig->IsQueueEmpty()) {
                s.ordered = true;
                s.site = rig->GetBuildMatrix().GetRow(3);
                s.siteFromRig = float((s.site - rig->GetPosition()).Length());
                Next(s);
            }
            if (since > 200) Fail(s, "the point ordered no station");
            break;
        case 10:
            if (rig->IsBusy()) {
                const GameEvent* begin = FindGameEvent("FacilityConstructionBegin");
                s.began = begin && begin->lastFired != GameEvent::kNeverFired;
                if (GameObject* p = rig->GetPlaceholder())
                    s.placeholderFromSite = float((p->GetMatrix().GetRow(3) - s.site).Length());
                s.effectRuns = GetBuildingEffect().Find(rig->m_constructionEffectId) != nullptr;
                s.doorsOpen = rig->m_doorMode == ConstructionRig::kDoorsOpening;
                s.phase = kDone;
            }
            if (since > 4000) Fail(s, "the rig never began its station");
            break;
        default:
            break;
    }
    if (s.phase == kDone) {
        s.phase = kDone + 1;
        g_Program.RequestClose();
    }
    plat::Sleep(1);
}

void Step(const char* step, void*) {
    if (!s_script) return;
    if (std::strcmp(step, "AudioManager") == 0) s_script->audioOpened = Clock::now();
    if (std::strcmp(step, "CameraModeAdvance") == 0) Drive();
}

constexpr char kAloneMarker[] = "PALISADE_RIG_ROAD_ALONE";

class RigRoadProgram : public StarterSkirmishWindowFixture {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
    fs::path DataFolder() const override { return m_data; }
    void SetUp() override {
        m_handOver = ShouldRunAlone(kAloneMarker);
        if (m_handOver) return;
        // The starter data, linked file by file, with a rig that also
        // offers a starbase.
        char pattern[] = "/tmp/palisade_rigdata_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_data = pattern;
        const fs::path from = PALISADE_DATA_DIR;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
            const fs::path to = m_data / fs::relative(e.path(), from);
            if (e.is_directory())
                fs::create_directories(to);
            else
                fs::create_symlink(e.path(), to);
        }
        const fs::path rig = m_data / "odf" / "ships" / "concord_rig.odf";
        std::ifstream in(fs::path(PALISADE_DATA_DIR) / "odf" / "ships" / "concord_rig.odf");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string list = "buildList = \"concord_mining.odf\"";
        const size_t at = text.find(list);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + list.size(), " \"concord_starbase.odf\"");
        fs::remove(rig);
        std::ofstream(rig) << text;
        m_setUp = true;
        StarterSkirmishWindowFixture::SetUp();
    }
    void TearDown() override {
        if (m_setUp) StarterSkirmishWindowFixture::TearDown();
        if (!m_data.empty()) fs::remove_all(m_data);
    }
    void BeforeOpen() override {
        StarterSkirmishWindowFixture::BeforeOpen();
        // As the entry point does before the program opens: the record
        // layouts the sound tables are read by.
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
        // The player's key map: the starter one with the interface switch
        // on Insert.
        ASSERT_TRUE(WriteDeveloperSwitchKeyMap(m_config));
        m_wave.Open("palisade_rig_road");
        Program::SetStepHook(&Step, nullptr);
    }
    void AfterClose() override {
        StarterSkirmishWindowFixture::AfterClose();
        m_wave.Close();
    }
    void Run() {
        const bool pacing = TransportLocal::IsFramePacing();
        const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(33);
        // The offscreen window never has SDL's keyboard focus, and SDL drops a
        // pad's input without it unless background input is allowed.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
        if (s_script && s_script->joystick) SDL_JoystickClose(s_script->joystick);
        if (s_script && s_script->pad >= 0) SDL_JoystickDetachVirtual(s_script->pad);
        TransportLocal::SetFramePacing(pacing);
        TransportLocal::SetFixedFrameMs(fixedMs);
    }

    bool m_handOver = false, m_setUp = false;
    fs::path m_data;
    WaveFileOutput m_wave;
};

TEST_F(RigRoadProgram, ARefusedSiteSaysCantBuildThereAndAnOrderedStationIsBegunThere) {
    if (m_handOver) {
        EXPECT_EQ(RunCurrentTestAlone(kAloneMarker), 0) << "the test in a process of its own";
        return;
    }
    Script script;
    script.window = m_windowId;
    script.width = 800, script.height = 600;
    s_script = &script;
    script.audioOpened = Clock::now();
    Run();
    CloseProgram();  // the device closes: the file is whole
    EXPECT_EQ(script.why, "");
    ASSERT_TRUE(script.switched) << "Insert gave the screen to the pad";
    ASSERT_TRUE(script.padOpened);
    EXPECT_TRUE(script.starbaseOffered);
    ASSERT_TRUE(script.pendingStarbase) << "the starbase waited for its point";
    EXPECT_TRUE(script.nothingOrdered) << "the refused point ordered nothing";
    EXPECT_TRUE(script.pendingCleared) << "the refusal ended the pending build";
    ASSERT_TRUE(script.stationPending);
    ASSERT_TRUE(script.ordered) << "the pad's point ordered the station";
    EXPECT_GT(script.siteFromRig, 100.0f) << "the point lies ahead of the rig";
    ASSERT_TRUE(script.began) << "the rig reached its site and began";
    EXPECT_GE(script.placeholderFromSite, 0.0f) << "the placeholder stands";
    EXPECT_LT(script.placeholderFromSite, 1.0f) << "at the point";
    EXPECT_TRUE(script.effectRuns);
    EXPECT_TRUE(script.doorsOpen);

    const std::vector<float> wave = m_wave.Read();
    ASSERT_FALSE(wave.empty()) << "no wave file written";
    ASSERT_GE(script.quietAt, 0.0);
    ASSERT_GE(script.heardAt, 0.0);
    const float quiet = WaveFileOutput::Peak(wave, script.quietAt, kListen - 0.05),
                heard = WaveFileOutput::Peak(wave, script.heardAt - 0.1, kHeard);
    EXPECT_LT(quiet, 0.002f) << "the game before the point is silent";
    EXPECT_GT(heard, 0.01f) << "\"CantBuildThere\" is in the file at " << script.heardAt << " s";
    std::printf("cant build there: quiet peak %.4f at %.2f s, advisor peak %.3f at %.2f s\n", quiet,
                script.quietAt, heard, script.heardAt);
    s_script = nullptr;
}

}  // namespace

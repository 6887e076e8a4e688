/*
 * Runs the game, graphics and sound options screens on one shared base. LoadContents builds a
 * screen from its layout and sets its lists from the user profile, or from default records when
 * there is no profile. From then on a change arrives as a message: the base's HandleEvent takes
 * the shared ones and passes the rest to the screen's HandleSetting, which writes straight into
 * the profile in memory. The disk is touched only when a "Pop" message closes the screen.
 * m_building marks the time in which the lists are being filled, so that those selections are not
 * taken for the player's.
 */
#include "shell/OptionsScreens.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "core/LLog.h"
#include "net/Transport.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/UserProfile.h"
#include "shell/FrontEndGameManager.h"
#include "shell/IntroMovieLoop.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardScrollList.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

// Null while no graphics screen exists; the constructor sets it and the destructor clears it.
GraphicsSettingsDisplay* g_pGraphicsSettingsDisplay = nullptr;

namespace {

struct OptionsIds {
    MessageId setLoopContext{"SYSTEM_SET_LOOP_CONTEXT"};
    MessageId message{"SYSTEM_MESSAGE"};
    MessageId messageButton{"SYSTEM_MESSAGE_BUTTON"};
    MessageId messageSlider{"SYSTEM_MESSAGE_SLIDER"};
    MessageId voiceComm{"SYSTEM_SET_VOICE_COMM"};
    MessageId controllerButton{"UI_CONTROLLER_BUTTON"};
    MessageId loginStatus{"LOGIN_STATUS"};
};

const OptionsIds& Ids() { return CurrentIds<OptionsIds>(); }

// Counts the profile writes that succeeded when a settings screen closed; one counter serves the
// three screens, and a failed write leaves it alone.
int s_saves = 0;

bool Is(const LStr& text, const char* other) { return std::strcmp(text.c_str(), other) == 0; }

// Null both when no child has the name and when the child is not a scroll list, so a caller must
// test the result before using it.
StandardScrollList* FindList(StandardContainer& display, const char* name) {
    return dynamic_cast<StandardScrollList*>(display.FindChild(name, nullptr));
}

void SelectNamed(StandardContainer& display, const char* list, const char* item) {
    if (StandardScrollList* l = FindList(display, list)) l->SelectByName(item);
}

// Accepts null, which lets callers pass the result of a lookup without testing it first.
void SetText(StandardComponent* component, const char* text) {
    if (!component) return;
    UIEvent set(UIMessage(UIMSG_SET_TEXT), text);
    component->HandleEvent(&set);
}

// The child named child inside the container named container.
StandardComponent* FindInside(StandardContainer& display, const char* container, const char* child) {
    auto* holder = dynamic_cast<StandardContainer*>(display.FindChild(container, nullptr));
    return holder ? holder->FindChild(child, nullptr) : nullptr;
}

// The player's interface volumes (music, voice, effects, interface) are the
// profile's interface values 1 to 4.
constexpr int kVolumeCount = 4;
// This table and kVolumeNames share one index, and entry i belongs to the profile's interface
// value i + 1. Reordering one table alone would make a slider change another volume.
const char* const kVolumeLists[kVolumeCount] = {"MusicVolumeScrollList", "VoiceVolumeScrollList",
                                                "EffectsVolumeScrollList", "UIVolumeScrollList"};
const char* const kVolumeNames[kVolumeCount] = {"Music", "Voice", "Effects", "UI"};
// Volumes are stored as whole steps from 0 to 20. LoadContents turns them back with a factor of
// 0.05, so the two numbers must change together.
constexpr uint32_t kMaxVolume = 20;

void WarnNotHandled(const LStr& val) {
    LLOG(LOG_SYSTEM, LOG_WARN, "%s as sender not handled\n", val.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Sliders

float SliderValue(const StandardScrollList& list) {
    // The first item stands for 0 and the last for 1, with the others evenly between: item 2 of 5
    // gives 2 / 4 = 0.5.
    const int count = list.GetItemCount();
    const int selected = list.GetSelectedIndex();
    // A list with one item or none would divide by zero or less below, and a negative index means
    // no usable selection; these cases read as 0.
    if (count <= 1 || selected <= 0) return 0.0f;
    if (selected >= count - 1) return 1.0f;
    return float(selected) / float(count - 1);
}

void SetSliderValue(StandardScrollList& list, float value) {
    const int count = list.GetItemCount();
    if (count <= 0) return;
    // The value must be finite and within 0 to 1 before lround, whose result is not defined for a
    // NaN; bad numbers land on the first item.
    if (!std::isfinite(value) || value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    // Rounds to the nearest item, so the list may not hold the exact value: with 21 items, 0.33
    // gives 6.6 and selects item 7, which SliderValue reads back as 0.35.
    list.SelectIndex(int(std::lround(double(value) * double(count - 1))));
    list.ValidateSelection();
}

bool SliderToVolume(float value, uint32_t& volume) {
    // On false the caller's volume is left as it was.
    if (!std::isfinite(value)) return false;
    const float scaled = value * float(kMaxVolume);
    // The fraction is cut off, not rounded: 0.99 gives 19.8 and is stored as 19. Both ends are
    // handled before the cast, because converting a negative or too large float to an unsigned
    // integer is undefined.
    volume = scaled <= 0.0f ? 0u : scaled >= float(kMaxVolume) ? kMaxVolume : uint32_t(scaled);
    return true;
}

// ---------------------------------------------------------------------------
// The shared part

SettingsDisplayBase::SettingsDisplayBase(const char* name) : DisplayInterface() {
    SetName(name);
    Register(UILAYER_FRONT_END, 1);
    // The returned node is kept for two uses: OnMessage recognises its channel by it, and the
    // destructor needs it to remove the listener.
    m_loginChannel = MsgRouter::GetInstance()->AddListener(Ids().loginStatus, nullptr, this);
}

SettingsDisplayBase::~SettingsDisplayBase() {
    // The router holds a pointer to this object, so the listener has to go before the object does.
    if (m_loginChannel) MsgRouter::GetInstance()->RemoveListener(m_loginChannel, this);
    m_loginChannel = nullptr;
    Unregister(this, UILAYER_FRONT_END);
}

int SettingsDisplayBase::GetSaveCount() { return s_saves; }

void SettingsDisplayBase::OnMessage(MsgListenerListElement* node, void*) {
    // The content of the login message is not looked at: its arrival alone sends the player from
    // the settings screen to the pre-menu loop. If that loop cannot be made, the screen stays.
    if (node != m_loginChannel) return;
    if (LoopMode* title = NewPreMenuLoop()) LoopModeSwitchTo(title, 0);
}

void SettingsDisplayBase::Update(float dt) {
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    // A session may still be open behind the options, so its transport is serviced from here on
    // each update.
    if (Transport* transport = Transport::GetSessionTransport()) transport->Service();
    DisplayInterface::Update(dt);
}

bool SettingsDisplayBase::HandleEvent(UIEvent* event) {
    // HandleSetting and the handlers below use the event without a test, so null has to stop here.
    if (!event) return false;
    const MessageId type = event->GetType();
    if (type == Ids().setLoopContext) return OnSetLoopContext(event);
    if (type == Ids().controllerButton) {
        OnControllerButton(event);
        return true;
    }
    // The screen's own messages come after the shared ones and before the container's. A
    // HandleSetting that returns false lets the event go on to the child components.
    if (HandleSetting(event)) return true;
    return StandardContainer::HandleEvent(event);
}

bool SettingsDisplayBase::OnSetLoopContext(UIEvent* event) {
    LStr val;
    event->GetString(val, "val");
    // Saving is the default; only a message that carries saveSettings as false skips it. That
    // skips the write to disk alone, as the changes already made to the profile in memory are not
    // taken back here.
    bool save = true;
    event->GetBool(save, "saveSettings");
    // Other loop contexts are consumed without any effect, and nothing is saved for them.
    if (!Is(val, "Pop")) return true;
    if (save && g_pUserProfile) {
        if (g_pUserProfile->Save())
            ++s_saves;
        else
            LLOG(LOG_SYSTEM, LOG_WARN, "The profile %s could not be written\n", kProfileFileName);
    }
    if (FrontEndGameManager* manager = GetFrontEndGameManager()) manager->Clear();
    LoopModePop();
    // The menu below opens on its options page.
    FireDeferredTriggers(nullptr);
    // Queued after the call above, so that this trigger is not among those it fires.
    QueueDeferredTrigger("ReturnToOptions", "");
    return true;
}

// ---------------------------------------------------------------------------
// Game settings

GameSettingsDisplay::GameSettingsDisplay() : SettingsDisplayBase("GameSettings") {}

void GameSettingsDisplay::LoadContents() {
    // The selections made here send their messages: they change nothing.
    m_building = true;
    LoadXmlFile(kGameSettingsLayout);
    // Without a profile the screen still opens and shows default values, but the handlers then
    // store nothing.
    const UserProfile::GameSettings defaults;
    const UserProfile::GameSettings& game = g_pUserProfile ? g_pUserProfile->m_game : defaults;
    // 1 is easy, 2 and above hard, and the rest, 0 and negative numbers included, normal. The
    // order of the numbers is therefore not the order of hardness.
    const char* difficulty = game.difficulty == 1   ? "DifficultyEasy"
                             : game.difficulty >= 2 ? "DifficultyHard"
                                                    : "DifficultyNormal";
    SelectNamed(*this, "GameDifficultySelection", difficulty);
    m_sensitivity = FindList(*this, "ControllerSensitivityScrollList");
    if (m_sensitivity) SetSliderValue(*m_sensitivity, game.controllerSensitivity);
    SelectNamed(*this, "YAxisInversionSetting", game.yAxisInversion ? "InvertYes" : "InvertNo");
    SelectNamed(*this, "MoveOnConfirmationSelection",
                game.moveOnConfirmation ? "MoveOnConfirmationOn" : "MoveOnConfirmationOff");
    SelectNamed(*this, "VibrationSelection", game.vibration ? "VibrationOn" : "VibrationOff");
    SelectNamed(*this, "TutorialSelection", game.tutorial ? "TutorialOn" : "TutorialOff");
    FireEventDown("PC");
    FireEventDown("Activate");
    // Cleared last, after the events fired above; left set, it would make OnSlider and OnButton
    // ignore the player's changes.
    m_building = false;
}

bool GameSettingsDisplay::HandleSetting(UIEvent* event) {
    const MessageId type = event->GetType();
    if (type == Ids().messageSlider) return OnSlider(event);
    if (type == Ids().messageButton) return OnButton(event);
    return false;
}

bool GameSettingsDisplay::OnSlider(UIEvent* event) {
    LStr val;
    event->GetString(val, "val");
    if (m_building || !g_pUserProfile) return true;
    if (!Is(val, "Controller")) {
        WarnNotHandled(val);
        return true;
    }
    if (!m_sensitivity) return true;
    // The message only says which slider moved; its position is read from the list itself.
    const float value = SliderValue(*m_sensitivity);
    if (!std::isfinite(value)) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Game settings: controller sensitivity refused (not a number)\n");
        return true;
    }
    g_pUserProfile->m_game.controllerSensitivity = value;
    return true;
}

bool GameSettingsDisplay::OnButton(UIEvent* event) {
    LStr val;
    event->GetString(val, "val");
    if (m_building || !g_pUserProfile) return true;
    UserProfile::GameSettings& game = g_pUserProfile->m_game;
    // The start value counts when a message has no data: MoveOnConfirmation then turns off, while
    // Vibration, YAxis and Tutorial set it to true first and turn on.
    bool flag = false;
    if (Is(val, "Difficulty")) {
        int data = 0;
        event->GetInt(data, "data");
        // A refused number leaves the stored difficulty alone, yet the message still counts as
        // handled.
        if (data < 0 || data > UserProfile::kHardestDifficulty) {
            LLOG(LOG_SYSTEM, LOG_WARN, "Game settings: difficulty %d refused (0 to %d)\n", data,
                 UserProfile::kHardestDifficulty);
            return true;
        }
        // Stored for the next game's set-up; a game running now keeps its own.
        game.difficulty = data;
    } else if (Is(val, "MoveOnConfirmation")) {
        event->GetBool(flag, "data");
        game.moveOnConfirmation = flag;
    } else if (Is(val, "Vibration")) {
        flag = true;
        event->GetBool(flag, "data");
        game.vibration = flag;
    } else if (Is(val, "YAxis")) {
        flag = true;
        event->GetBool(flag, "data");
        game.yAxisInversion = flag ? 1 : 0;
    } else if (Is(val, "Tutorial")) {
        flag = true;
        event->GetBool(flag, "data");
        game.tutorial = flag ? 1 : 0;
    } else if (!Is(val, "StickConfig")) {
        // StickConfig is the one name that passes without a change and without a warning.
        WarnNotHandled(val);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Graphics settings

GraphicsSettingsDisplay::GraphicsSettingsDisplay() : SettingsDisplayBase("GraphicsSettings") {
    g_pGraphicsSettingsDisplay = this;
}

GraphicsSettingsDisplay::~GraphicsSettingsDisplay() {
    // The test keeps the pointer of a newer screen when an older one is destroyed after the newer
    // was built.
    if (g_pGraphicsSettingsDisplay == this) g_pGraphicsSettingsDisplay = nullptr;
}

const char* GraphicsSettingsDisplay::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    return "The GraphicsSettings Menu";
}

void GraphicsSettingsDisplay::ShowResolution() {
    if (!m_resolutionOpener || !g_pUserProfile) return;
    // Large enough for two ints of any value: at most 11 characters each, the x and the closing
    // zero make 24.
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", int(g_pUserProfile->m_graphics.m_width),
                  int(g_pUserProfile->m_graphics.m_height));
    SetText(m_resolutionOpener, text);
}

void GraphicsSettingsDisplay::ShowDetail() {
    if (!g_pUserProfile) return;
    const int32_t detail = g_pUserProfile->m_graphics.m_detail;
    // Numbers outside 0 to 3 show the nearer end: -1 reads as low, 7 as very high.
    const char* key = detail <= 0   ? "GUI_GFX_DETAIL_LOW"
                      : detail == 1 ? "GUI_GFX_DETAIL_MED"
                      : detail == 2 ? "GUI_GFX_DETAIL_HIGH"
                                    : "GUI_GFX_DETAIL_VERY_HIGH";
    SetText(FindInside(*this, "GraphicsDetailsPulldown", "Opener"), key);
}

void GraphicsSettingsDisplay::LoadContents() {
    m_building = true;
    LoadXmlFile(kGraphicsSettingsLayout);
    const Quarn3D_GraphicsSettings defaults;
    const Quarn3D_GraphicsSettings& g = g_pUserProfile ? g_pUserProfile->m_graphics : defaults;
    if (StandardScrollList* aa = FindList(*this, "AntiAliasingSelection")) {
        // Item 0 means no anti-aliasing and items 1 to 3 mean 2 to 4 samples, so a stored 4
        // selects item 3. There is no item for 1, which shows as item 0.
        const int index = g.m_multisample >= 2 && g.m_multisample <= 4 ? g.m_multisample - 1 : 0;
        // A layout with fewer items keeps its own selection when the index would lie past its end.
        if (index < aa->GetItemCount()) aa->SelectIndex(index);
    }
    SelectNamed(*this, "SelfShadowingSelection", g.m_shadows ? "ShadowingOn" : "ShadowingOff");
    ShowDetail();
    m_gamma = FindList(*this, "GammaCorrectionScrollList");
    if (m_gamma) {
        // A stored gamma outside 0 to 1 is shown in the middle of the slider; the record itself is
        // not corrected here.
        const bool inRange = std::isfinite(g.m_gamma) && g.m_gamma >= 0.0f && g.m_gamma <= 1.0f;
        SetSliderValue(*m_gamma, inRange ? g.m_gamma : 0.5f);
    }
    // Kept because ShowResolution writes to it again after each accepted resolution.
    m_resolutionOpener = FindInside(*this, "ResolutionSettingsCont2", "Opener");
    ShowResolution();
    FireEventDown("PC");
    FireEventDown("Activate");
    m_building = false;
}

bool GraphicsSettingsDisplay::HandleSetting(UIEvent* event) {
    // This screen takes its changes, gamma included, as SYSTEM_MESSAGE; slider and button messages
    // go on to the container.
    if (event->GetType() != Ids().message) return false;
    LStr val;
    event->GetString(val, "val");
    if (m_building || !g_pUserProfile) return true;
    Quarn3D_GraphicsSettings& g = g_pUserProfile->m_graphics;
    if (Is(val, "Shadowing")) {
        // A message without a value turns shadows on, as a fresh profile has them.
        bool on = true;
        event->GetBool(on, "data");
        if (on != (g.m_shadows != 0)) {
            Quarn3D_SetShadowsEnabled(on);
            // The engine's switch, whatever it could do (it writes the
            // record it was lent, which is this one once it runs).
            const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
            // When the engine works on this very record it has already written the result.
            // Otherwise the engine's own switch is copied, or the requested state when there is no
            // engine or it has no record.
            if (!engine || engine->m_settings != &g)
                g.m_shadows = engine && engine->m_settings ? engine->m_settings->m_shadows : (on ? 1 : 0);
        }
    } else if (Is(val, "AntiAlias")) {
        int data = 0;
        event->GetInt(data, "data");
        // Only 2, 3 and 4 are kept. Anything else, a message without data included, becomes 0.
        const int32_t type = data >= 2 && data <= 4 ? data : 0;
        if (type != g.m_multisample) {
            g.m_multisample = type;
            // Set only when the value really differs, so choosing the current setting again does
            // not mark the record as changed.
            g.m_dirty = 1;
        }
    } else if (Is(val, "Gamma")) {
        if (!m_gamma) return true;
        const float value = SliderValue(*m_gamma);
        if (!std::isfinite(value)) {
            LLOG(LOG_SYSTEM, LOG_WARN, "Graphics settings: gamma refused (not a number)\n");
            return true;
        }
        if (value != g.m_gamma) {
            g.m_gamma = value;
            // Gamma has a mark of its own; m_dirty stays untouched.
            g.m_gammaChanged = 1;
        }
    } else if (Is(val, "GraphicsDetail")) {
        // A message without a level asks for the highest one.
        int level = 3;
        event->GetInt(level, "level");
        if (level < 0 || level > 3) {
            LLOG(LOG_SYSTEM, LOG_WARN, "Graphics settings: detail level %d refused (0 to 3)\n", level);
            return true;
        }
        if (level != g.m_detail) {
            g.m_detail = level;
            g.m_dirty = 1;
        }
        // Runs after the level is stored, and also when the level was already the current one.
        ApplyGraphicsQualityPreset(g.m_detail, g.m_lodThresholds);
        ShowDetail();
    } else if (Is(val, "Resolution")) {
        int width = 1024, height = 768;
        event->GetInt(width, "width");
        event->GetInt(height, "height");
        // Both sides must lie within the limits; if one fails, neither is stored and the old
        // resolution remains.
        if (width < kMinScreenWidth || height < kMinScreenHeight || width > UserProfile::kMaxScreenSide ||
            height > UserProfile::kMaxScreenSide) {
            LLOG(LOG_SYSTEM, LOG_WARN, "Graphics settings: resolution %dx%d refused (%dx%d to %d)\n", width,
                 height, kMinScreenWidth, kMinScreenHeight, UserProfile::kMaxScreenSide);
            return true;
        }
        if (width != g.m_width || height != g.m_height) {
            g.m_width = width;
            g.m_height = height;
            g.m_dirty = 1;
        }
        // The profile's display mode follows, so that the next start opens so.
        g_pUserProfile->m_display.width = width;
        g_pUserProfile->m_display.height = height;
        ShowResolution();
    } else {
        WarnNotHandled(val);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sound settings

SoundSettingsDisplay::SoundSettingsDisplay() : SettingsDisplayBase("SoundSettings") {}

void SoundSettingsDisplay::LoadContents() {
    m_building = true;
    LoadXmlFile(kSoundSettingsLayout);
    const UserProfile::InterfaceValues defaults;
    const UserProfile::InterfaceValues& v = g_pUserProfile ? g_pUserProfile->m_interface : defaults;
    for (int i = 0; i < kVolumeCount; ++i) {
        m_volumes[i] = FindList(*this, kVolumeLists[i]);
        // A stored 15 becomes 0.75, which is item 15 of a 21-item list. The list pointer is set
        // first because HandleSetting reads the slider through m_volumes.
        if (m_volumes[i]) SetSliderValue(*m_volumes[i], float(v.values[i + 1]) * 0.05f);
    }
    FireEventDown("PC");
    FireEventDown("Activate");
    m_building = false;
}

bool SoundSettingsDisplay::HandleSetting(UIEvent* event) {
    const MessageId type = event->GetType();
    // Button messages end here with nothing changed.
    if (type == Ids().messageButton) return true;
    if (type == Ids().voiceComm) {
        LStr val;
        event->GetString(val, "val");
        // Only the exact text "false" turns the flag off; another spelling or an empty value turns
        // it on.
        if (g_pUserProfile) g_pUserProfile->m_interface.flags[1] = !Is(val, "false");
        return true;
    }
    if (type != Ids().messageSlider) return false;
    LStr val;
    event->GetString(val, "val");
    int which = -1;
    for (int i = 0; i < kVolumeCount; ++i)
        if (Is(val, kVolumeNames[i])) which = i;
    if (which < 0) {
        WarnNotHandled(val);
        return true;
    }
    // A slider the layout lacks has no position to read, so its message is consumed without a
    // change.
    if (!g_pUserProfile || !m_volumes[which]) return true;
    uint32_t volume = 0;
    if (!SliderToVolume(SliderValue(*m_volumes[which]), volume)) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Sound settings: %s volume refused (not a number)\n", val.c_str());
        return true;
    }
    g_pUserProfile->m_interface.values[which + 1] = volume;
    // Called after the store, so that the new step is already in the profile.
    ApplyAllVolumes();
    // While the lists are being filled, a slider message is still stored and applied; only the
    // preview sound is held back.
    if (m_building) return true;
    // Voice (1) and effects (2) play a sample at the new volume; music and interface do not.
    const char* preview = which == 1 ? kVoicePreviewSound : which == 2 ? kEffectsPreviewSound : nullptr;
    if (preview) {
        AudioPlaySound2D(preview, kSoundPlaysWhilePaused, nullptr);
    }
    return true;
}

// With nothrow, a failed allocation gives the caller a null loop instead of an exception.
LoopMode* NewGameSettingsLoop() { return new (std::nothrow) GameSettingsLoopImp("GameSettings"); }
LoopMode* NewGraphicsSettingsLoop() { return new (std::nothrow) GraphicsSettingsLoopImp("GraphicsSettings"); }
LoopMode* NewSoundSettingsLoop() { return new (std::nothrow) SoundSettingsLoopImp("SoundSettings"); }

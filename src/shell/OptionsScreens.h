// The options screens: game, graphics and sound settings. Each is a shell
// loop pushed over the main menu whose display builds from its layout,
// shows the user profile's values and writes every change into the profile
// at once; leaving saves the profile (unless told not to) and pops back to
// the menu, which opens on its options page. A "LOGIN_STATUS" message leads
// to the title screen.
// Threads: the main thread. State: presentation; the difficulty reaches a
// game only through its set-up.
#pragma once

#include <cstdint>

#include "services/MsgRouter.h"
#include "shell/ShellLoopBase.h"
#include "ui/DisplayInterface.h"

class StandardScrollList;
class StandardComponent;

inline constexpr const char kGameSettingsLayout[] = "gameSettings.xml";
inline constexpr const char kGraphicsSettingsLayout[] = "graphicsSettings.xml";
inline constexpr const char kSoundSettingsLayout[] = "soundSettings.xml";
// The previews the voice and effects sliders play.
inline constexpr const char kVoicePreviewSound[] = "f_cap04_warpgo_02";
inline constexpr const char kEffectsPreviewSound[] = "VX_WEA_CND_Vexon_Blast_1_1";
// The smallest resolution the graphics screen accepts.
inline constexpr int32_t kMinScreenWidth = 640;
inline constexpr int32_t kMinScreenHeight = 480;

// A slider of the layouts is a selection list whose items are its steps:
// the value runs from 0 (first item) to 1 (last item). An empty list reads
// 0; a value outside 0..1 (or not finite) is held to the nearest end.
float SliderValue(const StandardScrollList& list);
void SetSliderValue(StandardScrollList& list, float value);
// A slider value as a volume 0..20 (value x 20, truncated); false for a
// value that is not finite.
bool SliderToVolume(float value, uint32_t& volume);

// What the three displays share: the "LOGIN_STATUS" subscription, the
// leaving message and the per-frame work.
class SettingsDisplayBase : public DisplayInterface {
public:
    explicit SettingsDisplayBase(const char* name);
    ~SettingsDisplayBase() override;

    void Update(float dt) override;
    bool HandleEvent(UIEvent* event) override;
    void OnMessage(MsgListenerListElement* node, void* payload) override;
    bool CanHoldCursor() override { return true; }

    bool IsBuilding() const { return m_building; }
    // Saves made by leaving screens (all screens, this run).
    static int GetSaveCount();

protected:
    // The screen's own messages; false passes the message on.
    virtual bool HandleSetting(UIEvent* event) = 0;
    bool OnSetLoopContext(UIEvent* event);
    bool m_building = false;

private:
    MsgListenerListElement* m_loginChannel = nullptr;
};

class GameSettingsDisplay : public SettingsDisplayBase {
public:
    GameSettingsDisplay();
    void LoadContents() override;
    StandardScrollList* GetSensitivityList() const { return m_sensitivity; }

protected:
    bool HandleSetting(UIEvent* event) override;

private:
    bool OnButton(UIEvent* event);
    bool OnSlider(UIEvent* event);
    StandardScrollList* m_sensitivity = nullptr;
};

class GraphicsSettingsDisplay : public SettingsDisplayBase {
public:
    GraphicsSettingsDisplay();
    ~GraphicsSettingsDisplay() override;
    void LoadContents() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    StandardScrollList* GetGammaList() const { return m_gamma; }
    StandardComponent* GetResolutionOpener() const { return m_resolutionOpener.Get(); }

protected:
    bool HandleSetting(UIEvent* event) override;

private:
    void ShowResolution();
    void ShowDetail();
    StandardScrollList* m_gamma = nullptr;
    LSafePointer<StandardComponent> m_resolutionOpener;
};
// The graphics screen shown now, or null.
extern GraphicsSettingsDisplay* g_pGraphicsSettingsDisplay;

class SoundSettingsDisplay : public SettingsDisplayBase {
public:
    SoundSettingsDisplay();
    void LoadContents() override;
    // 0 music, 1 voice, 2 effects, 3 interface.
    StandardScrollList* GetVolumeList(int i) const { return m_volumes[i]; }

protected:
    bool HandleSetting(UIEvent* event) override;

private:
    StandardScrollList* m_volumes[4] = {};
};

// One loop for each screen: the display lives from Enter to Leave.
template <class Display>
class SettingsLoopImp : public ShellLoopBase {
public:
    explicit SettingsLoopImp(const char* name) : ShellLoopBase(name, "") {}
    ~SettingsLoopImp() override { delete m_display; }
    void Enter() override {
        delete m_display;
        m_display = new Display;
        ShellLoopBase::Enter();
    }
    void Leave() override {
        ShellLoopBase::Leave();
        delete m_display;
        m_display = nullptr;
        InterfaceConfiguration::Release(m_configuration);
    }
    Display* GetDisplay() const { return m_display; }

private:
    Display* m_display = nullptr;
};
using GameSettingsLoopImp = SettingsLoopImp<GameSettingsDisplay>;
using GraphicsSettingsLoopImp = SettingsLoopImp<GraphicsSettingsDisplay>;
using SoundSettingsLoopImp = SettingsLoopImp<SoundSettingsDisplay>;

LoopMode* NewGameSettingsLoop();
LoopMode* NewGraphicsSettingsLoop();
LoopMode* NewSoundSettingsLoop();

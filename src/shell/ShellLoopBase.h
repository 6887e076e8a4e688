// Shell screens: the front end's loops, the multiplayer front end and the
// debriefing. Every front-end screen is a loop of the loop stack built on
// ShellLoopBase: entering it unloads the front-end layer's displays, loads
// the screen's interface configuration (which loads its display), starts the
// front-end music and makes the front-end layer current; each frame polls
// the input, updates the front-end displays with a fixed step and draws
// them; leaving it gives the view and the device back.
// ShellLoopImp runs the command-line host and join screens.
// Threads: the main thread.
// State: presentation. The screens write no simulation state: set-up
// changes go through the transport's set-up before a game starts.
#pragma once

#include <cstdint>

#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "program/LoopMode.h"
#include "ui/InterfaceResources.h"

extern int cfg_MainMenuUseRealDt;
extern float cfg_MainMenuRealDtModifier;
extern float cfg_MainMenuFakeDtPC;
extern float cfg_MainMenuFakeDtXbox;

// The front end's music, started when no tune plays.
inline constexpr const char kFrontEndMusic[] = "VX_PalisadeMainMenu.ogg";

// The measured step reaches the audio and the screens scaled so.
inline constexpr double kShellStepScale = 0.3;

// The front end's frame step timer over a 32-bit tick counter: the first
// reading gives step 0, later ones the ticks since the previous reading
// (modulo 2^32) over the rate, and the running total of the steps.
class ShellFrameTimer {
public:
    struct Reading {
        double total = 0.0;
        double step = 0.0;
    };
    Reading Take(uint32_t ticks, uint32_t ticksPerSecond);
    // The performance counter's reading.
    Reading Take();

private:
    bool m_started = false;
    uint32_t m_rate = 1;
    uint32_t m_previous = 0;
    double m_total = 0.0;
};
// The one timer of the front end; never reset.
ShellFrameTimer& GetShellFrameTimer();

// The empty interface of the command-line shell.
class ShellLoop {
public:
    virtual ~ShellLoop() = default;
};

class ShellLoopBase : public LoopMode {
public:
    ShellLoopBase(const char* loopName, const char* configurationFile);
    ~ShellLoopBase() override;

    void Enter() override;
    void Frame() override;
    void Leave() override;

    // The front-end scene: a local transport in the scene slot, the game on
    // its set-up's map, every entity seen by every team.
    virtual void OpenSessionGame();
    // The front-end displays, dt seconds.
    virtual void Update(float dt);
    // One drawn frame.
    virtual void Draw(float dt);

    const LStr& GetConfigurationFile() const { return m_configurationFile; }
    InterfaceConfiguration& GetConfiguration() { return m_configuration; }

protected:
    LStr m_configurationFile;
    InterfaceConfiguration m_configuration;
    // Enter pushed the view (outside a network session): Leave pops it.
    bool m_pushedView = false;
};

// The command-line host (variant 0) and join (variant 1) screens. A
// command-line start has no loop below the screen for its previous-menu
// button (and the set-up screen after it) to pop to: a shell loop that
// finds itself alone on the stack stays below, pushes a second one that
// shows the screen, and goes on to the main menu when that one pops.
class ShellLoopImp : public ShellLoop, public LoopMode {
public:
    enum Role : int32_t { ROLE_UNDECIDED = 0, ROLE_BELOW = 1, ROLE_SCREEN = 2 };
    explicit ShellLoopImp(int32_t variant, Role role = ROLE_UNDECIDED);
    void Enter() override;
    void Frame() override;
    void Leave() override;
    int32_t GetVariant() const { return m_variant; }
    Role GetRole() const { return m_role; }

private:
    int32_t m_variant;
    Role m_role;
    bool m_pushed = false;
};

LoopMode* NewShellLoop(int32_t variant);

// Starts the front-end music unless a tune plays or "noMusic" was given.
void StartFrontEndMusic();

// Program and loop stack: the entry point with its single-instance check and
// splash window, the opening and closing of every system that lives for the
// whole run (Program::SystemOpen, Program::Close), the game-side systems
// around the loop stack (Program::GameSystemOpen / GameSystemClose), the
// choice of the first loop, the message pumps, and the loop stack itself
// (LoopMode.h).
// Threads: the main thread only; other threads exist only between the
// systems that start and stop them.
// State: the Program object is process state. The loop stack and the first
// loop are presentation state; the simulation is reached only through the
// game loop and its orders.
#pragma once

#include <cstdint>

#include "mission/ScriptUtils.h"
#include "net/Transport.h"
#include "platform/PlatWindow.h"
#include "services/GameClock.h"
#include "services/ProductExtensions.h"

class Cmdline;
class LogSource;
class RoundBuffer;
struct LoadGameResult;

// "RNKLD_Main": the entry's own channel.
LogSource& ProgramMainLog();

// Configuration variables registered by the program.
extern int cfg_NOINTRO;
extern int g_CamNetHack;
extern int cfg_sync_log;
extern int cfg_useRandomSeed;
extern int cfg_RANDOM_HUMAN_FLEET;
extern int cfg_useOldPCSaveLocation;

// The product's window title and the splash window's class.
inline constexpr const char kProductTitle[] = "Vantrell: Palisade";
inline constexpr const char kSplashClassName[] = "PalisadeSplash";

// The loops the program can start with.
enum class FirstLoop { Game, IntroMovie, ShellHost, ShellJoin, MainMenu };
const char* FirstLoopName(FirstLoop loop);
// A named file (without "netshell") opens the game at once; else the intro
// unless suppressed (by the command line, noIntro or a host or join); else
// the command-line shell for host or join; else the main menu.
FirstLoop ChooseFirstLoop(const Cmdline& cmdline, int noIntro);

// What the game loop keeps of an opened game: the overview screen and its
// companion, filled when the local race's interface configuration loads.
struct OpenGameRecord {
    void* overview = nullptr;
    void* companion = nullptr;
};

// The program runs the frame and the game cycle for the transport.
class Program : public TransportFrameSteps {
public:
    // Bit of the mode flags: the open game is the front end's background scene.
    static constexpr uint32_t kModeFrontEndScene = 1u << 4;
    // The load flags of a game opened by the game loop and of the front-end scene.
    static constexpr uint32_t kLoadFlagsGame = 15;
    static constexpr uint32_t kLoadFlagsFrontEndScene = 16;
    // The interface mode of a scripted cut-scene.
    static constexpr int32_t kInterfaceModeTactical = 2;
    static constexpr int32_t kInterfaceModeCutscene = 8;
    // The transport speed of normal play, as a factor.
    static constexpr float kSpeedFactorPerStep = 0.33333334f;

    // Takes the extension flags from the files present in the working
    // directory and the synchronisation-log flag from cfg_sync_log.
    Program();

    // Opens every system of the run in order; false when start-up cannot go on.
    bool SystemOpen();
    // Closes them again in its own order.
    void Close();
    // Game-side systems, the first loop, the loop stack until the front end quits.
    void Run();
    void GameSystemOpen();
    void GameSystemClose();

    // Identity, as the entry records it.
    void SetIdentity(void* instance, void* previousInstance, const char* commandLine);
    void* GetInstance() const { return m_instance; }
    void* GetPreviousInstance() const { return m_previousInstance; }
    const char* GetCommandLine() const { return m_commandLine; }
    plat::WindowHandle GetWindow() const { return m_window; }
    void SetWindow(plat::WindowHandle window) { m_window = window; }
    int32_t GetExitCode() const { return m_exitCode; }
    void SetExitCode(int32_t code) { m_exitCode = code; }

    void SetRestoredGame(bool restored) { m_restoredGame = restored ? 1 : 0; }
    bool IsRestoredGame() const { return m_restoredGame != 0; }
    void SetClosing(bool closing) { m_closing = closing ? 1 : 0; }
    bool IsClosing() const { return m_closing != 0; }
    uint32_t GetModeFlags() const { return m_modeFlags; }
    void SetModeFlags(uint32_t flags) { m_modeFlags = flags; }
    bool IsFrontEndScene() const { return (m_modeFlags & kModeFrontEndScene) != 0; }

    bool HasEditorExtension() const { return ProductHasEditorExtension(); }
    bool HasVoiceChatExtension() const { return ProductHasVoiceChatExtension(); }
    bool IsSyncLog() const { return m_syncLog != 0; }
    bool IsHardCore() const { return ProductIsHardCore(); }
    // Re-reads the marker files (tests).
    void ReadExtensionFlags();

    int32_t GetPendingPauseToggle() const { return m_pendingPauseToggle; }
    // 0 none, 1 pause, any other value resume; the next frame with room in
    // its round turns it into a pause order.
    void SetPendingPauseToggle(int32_t toggle) { m_pendingPauseToggle = toggle; }

    // --- the running game (ProgramFrame.cpp) ---
    // One drawn frame; the round is the order sink for the frame.
    void Frame(int32_t elapsedMs, RoundBuffer& round) override;
    // One simulation step of ms milliseconds scaled by the game speed.
    void GameCycle(int32_t ms) override;
    void GameUpdate(float dt);
    // Raises the replay chapter request every cfg_ReplayChapterSeconds of game time.
    void AdvanceReplayChapterTimer(float dt);
    void StartHeadless();
    void WorldUpdate(float dt);
    // The interface pause, the script pause, or the world transport's pause.
    bool IsPaused() const;
    // The session transport is a network one.
    static bool IsNetworkSession() { return Transport::IsNetworkSession(); }
    // dt of a cycle of ms milliseconds under the current speed rules.
    float ComputeCycleDt(int32_t ms) const;

    bool IsInterfacePaused() const { return m_interfacePause != 0; }
    void SetInterfacePaused(bool on) { m_interfacePause = on ? 1 : 0; }
    bool IsScriptPaused() const { return m_scriptPause != 0; }
    void SetScriptPaused(bool on) { m_scriptPause = on ? 1 : 0; }
    // The interface mode is the game camera's kind: one value, kept by the
    // world's camera, which the frame reads.
    int32_t GetInterfaceMode() const;
    void SetInterfaceMode(int32_t mode);
    // Set while the rule engine must not tick.
    bool IsRuleEngineGated() const { return m_ruleEngineGate != 0; }
    void SetRuleEngineGated(bool on) { m_ruleEngineGate = on ? 1 : 0; }
    // The user profile's editor flag (false without a profile).
    bool IsEditorMode() const;
    // The per-frame hook, called twice a frame when set.
    using FrameHook = void (*)();
    void SetFrameHook(FrameHook hook) { m_frameHook = hook; }
    FrameHook GetFrameHook() const { return m_frameHook; }
    float GetMissionElapsedTime() const { return g_scriptElapsedTime; }
    void SetMissionElapsedTime(float seconds) { g_scriptElapsedTime = seconds; }
    uint32_t GetLatePeerTimer() const { return m_latePeerTimer; }
    // Raised every cfg_ReplayChapterSeconds of game time; the replay's
    // chapter control lowers it once its order is in the round.
    // "-headless": nothing is drawn and frames have a fixed length.
    bool IsHeadless() const { return m_headless; }
    // Tests take either road of a decided game without the headless start.
    void SetHeadless(bool on) { m_headless = on; }
    // Whether this frame is drawn: never headless; a window nobody sees is
    // drawn once (again after ResetUnseenDrawn) and when a capture asks for
    // its picture. A frame not drawn is counted here.
    bool WantsFrameDrawn();
    // The next frame of an unseen window is drawn again (a new screen).
    void ResetUnseenDrawn() { m_unseenDrawn = false; }
    uint8_t& GetReplayChapterRequest() { return m_replayChapterRequest; }
    const uint8_t& GetRuleEngineGate() const { return m_ruleEngineGate; }

    // The input layer's count of queued input snapshots (the input thread
    // installs it); without a source the drivers are polled directly.
    using InputSnapshotCountFn = int32_t (*)();
    static void SetInputSnapshotSource(InputSnapshotCountFn source);

    // --- opening and closing a game (GameOpen.cpp) ---
    // Pre-load, load, post-load; false when the load failed (the post-load
    // is then skipped and the loop stack leaves the game).
    bool GameOpen(const char* file, OpenGameRecord* record, uint32_t loadFlags);
    void GameOpenPreLoad();
    bool GameOpenLoad(const char* file, LoadGameResult& result);
    void GameOpenPostLoad(const LoadGameResult& result, OpenGameRecord* record);
    void GameClose();
    // The transport the open game reads its set-up from.
    static Transport* GetGameTransport() { return Transport::GetWorldTransport(); }
    bool IsGameOpen() const { return m_gameOpen; }
    // Frames and game cycles of the open game.
    uint32_t GetFrameCount() const { return m_frameCount; }
    uint32_t GetCycleCount() const { return GameCycleCount(); }
    // The load-time accumulators, in milliseconds.
    double m_pdbLoadMs = 0.0;
    double m_planetGradientMs = 0.0;
    double m_modelLoadMs = 0.0;

    // The program's window was closed (or a termination signal came): the
    // loop stack is asked to quit, also when the request comes before it runs.
    void RequestClose();
    bool IsCloseRequested() const { return m_closeRequested; }
    void ClearCloseRequest() { m_closeRequested = false; }

    // The first loop chosen by the last Run.
    FirstLoop GetFirstLoop() const { return m_firstLoop; }

    // Observation of the open and close steps: each step of SystemOpen,
    // Close, GameSystemOpen, GameSystemClose and Run is reported by name, in
    // order, to the hook when one is set (tests).
    using StepHook = void (*)(const char* step, void* context);
    static void SetStepHook(StepHook hook, void* context);
    static void Step(const char* name);
    // The same for a step that carries a value (a time step, a count).
    using StepValueHook = void (*)(const char* step, double value, void* context);
    static void SetStepValueHook(StepValueHook hook, void* context);
    static void StepValue(const char* name, double value);

private:
    void* m_instance = nullptr;
    void* m_previousInstance = nullptr;
    const char* m_commandLine = nullptr;
    plat::WindowHandle m_window = nullptr;
    int32_t m_exitCode = 0;
    uint8_t m_restoredGame = 0;
    uint8_t m_closing = 0;
    uint32_t m_modeFlags = 0;
    uint8_t m_syncLog = 0;
    int32_t m_pendingPauseToggle = 0;
    uint8_t m_interfacePause = 0;
    uint8_t m_scriptPause = 0;
    uint8_t m_ruleEngineGate = 0;
    FrameHook m_frameHook = nullptr;
    float m_replayChapterElapsed = 0.0f;
    uint8_t m_replayChapterRequest = 0;
    uint32_t m_latePeerTimer = 0;
    uint8_t m_loadingBoxShown = 0;
    bool m_gameOpen = false;
    uint32_t m_frameCount = 0;
    bool m_closeRequested = false;
    bool m_headless = false;
    // A window nobody sees has had its one frame drawn.
    bool m_unseenDrawn = false;
    FirstLoop m_firstLoop = FirstLoop::MainMenu;
};

extern Program g_Program;

// Releases what outlives GameClose until the next game: team records, the
// version counter, the craft-class lists, class instance data, texture
// groups, shadow maps, debriefing data.
void ReleaseGameState();
// Only with the editor extension: the profile's editor flag and the
// overview's mode follow on.
void SetEditorMode(bool on);
void ToggleEditorMode();
// The load-save test's game-clock mark: set to the game clock when a game
// has opened (a loaded save goes on from its own time).
void ResetLoadSaveTestMark();
// The load-save test's save that the world update found due, made at the end
// of the game loop's frame (its cycle and its round have run), and the switch
// to a new game loop on it. Nothing when none is due.
void RunDueLoadSaveTest();
// A single-player session for a mission or saved game on transport (the
// session transport when null): the file's map descriptor and the slots of
// a mission or a multiplayer map, then the transport starts. False when
// there is no transport or set-up.
bool StartCommandLineGame(const char* file, Transport* transport);
// The front-end scene's start: a bare name goes to StartCommandLineGame;
// otherwise the header's tag decides ("INST" an instant-action session,
// "RPLY" nothing, anything else StartCommandLineGame).
void StartGameFromFile(const char* path, Transport* transport);

// Language codes of the registry's "ProductLanguage".
int GetProductLanguage();
// Maps a language name ("en", "ja", "de", "fr", "es", "it", any case) to
// 1 .. 6; anything else gives 0.
int ProductLanguageCode(const char* name);

// PeekMessage with PM_REMOVE | PM_NOYIELD until the queue is empty; a
// WM_QUIT addressed to a window is dropped, everything else translated and
// dispatched.
void PumpMessages();
// The same without the WM_QUIT test.
void PumpMessagesPlain();
// The program's window procedure (the splash window and, later, the game
// window) and the procedure for messages to no window.
intptr_t ProgramWindowProc(plat::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// "v1.030".
const char* GetVersionString();

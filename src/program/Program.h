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

#include "platform/PlatWindow.h"

class Cmdline;
class LogSource;

// Log channels of the program.
extern LogSource LOG_SYSTEM;  // system open and close
extern LogSource LOG_DIAG;    // timings and diagnostics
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

class Program {
public:
    // Bit of the mode flags: the open game is the front end's background scene.
    static constexpr uint32_t kModeFrontEndScene = 1u << 4;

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

    bool HasEditorExtension() const { return m_editorExtension != 0; }
    bool HasVoiceChatExtension() const { return m_voiceChatExtension != 0; }
    bool IsSyncLog() const { return m_syncLog != 0; }
    bool IsHardCore() const { return m_hardCore != 0; }
    // Re-reads the marker files (tests).
    void ReadExtensionFlags();

    int32_t GetPendingPauseToggle() const { return m_pendingPauseToggle; }
    void SetPendingPauseToggle(int32_t toggle) { m_pendingPauseToggle = toggle; }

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

private:
    void* m_instance = nullptr;
    void* m_previousInstance = nullptr;
    const char* m_commandLine = nullptr;
    plat::WindowHandle m_window = nullptr;
    int32_t m_exitCode = 0;
    uint8_t m_restoredGame = 0;
    uint8_t m_closing = 0;
    uint32_t m_modeFlags = 0;
    uint8_t m_editorExtension = 0;
    uint8_t m_voiceChatExtension = 0;
    uint8_t m_syncLog = 0;
    uint8_t m_hardCore = 0;
    int32_t m_pendingPauseToggle = 0;
    bool m_closeRequested = false;
    FirstLoop m_firstLoop = FirstLoop::MainMenu;
};

extern Program g_Program;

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

#include "program/ProgramEntry.h"

#include <new>

#include "audio/AudioSound.h"
#include "audio/SoundTables.h"
#include "core/LConfig.h"
#include "core/LConfigValue.h"
#include "core/LDataTypes.h"
#include "core/LDebugCallStack.h"
#include "core/LDebugException.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LMemory.h"
#include "core/LStr.h"
#include "core/Profile.h"
#include "platform/PlatCrash.h"
#include "platform/PlatFiles.h"
#include "platform/PlatMessages.h"
#include "platform/PlatTime.h"
#include "platform/PlatWindow.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "services/ParameterPack.h"
#include "services/SaveFolder.h"
#include "shell/FrontEndGameManager.h"

LCONFIG_DEFINE_INT(cfg_useOldPCSaveLocation, 0, true);

namespace {

constexpr int kSplashWidth = 800;
constexpr int kSplashHeight = 512;
// Exit code of a start-up that could not go on.
constexpr int kExitStartupFailed = 1;

// Why the save folder is the working directory's "VXPSave"; null when not.
const char* s_saveFolderFallback = nullptr;

plat::WindowHandle CreateSplashWindow() {
    plat::WindowHandle window =
        plat::CreatePopupWindow(kSplashClassName, kProductTitle, kSplashWidth, kSplashHeight, "palisade.bmp");
    if (window) plat::SetWindowProc(window, &ProgramWindowProc);
    return window;
}

void CreateSaveFileSystem() {
    std::string personal;
    if (cfg_useOldPCSaveLocation != 0 || !plat::GetPersonalFolder(personal, true)) {
        // Logged once the log is configured (the caller's log line below).
        s_saveFolderFallback = cfg_useOldPCSaveLocation != 0 ? "cfg_useOldPCSaveLocation is set"
                                                             : "the personal folder can't be found";
        g_pSaveFileSystem = new (std::nothrow) LFileSystem("VXPSave");
        return;
    }
    std::string path = personal;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += "VXPSave";
    g_pSaveFileSystem = new (std::nothrow) LFileSystem(path.c_str());
    g_saveFolderPath.Set(path.c_str());
    // Made after the file system was built over it, so it starts empty.
    if (!plat::IsDirectory(path.c_str())) plat::MakeDirectory(path.c_str());
}

}  // namespace

std::string BuildCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        if (!line.empty()) line.push_back(' ');
        const bool quote = std::string_view(argv[i]).find(' ') != std::string_view::npos;
        if (quote) line.push_back('"');
        line += argv[i];
        if (quote) line.push_back('"');
    }
    return line;
}

int RunProgramGuarded(void*) {
    if (!g_Program.SystemOpen()) {
        LLOG(ProgramMainLog(), LOG_ERROR, "Program::SystemOpen failed: the program ends\n");
        g_Program.SetExitCode(kExitStartupFailed);
        return 0;
    }
    // The game window exists now: the splash goes.
    if (plat::WindowHandle window = g_Program.GetWindow()) {
        plat::DestroyWindow(window);
        g_Program.SetWindow(nullptr);
    }
    g_Program.Run();
    g_Program.Close();
    return 1;
}

int ProgramMain(int argc, char** argv) {
    LogSource& log = ProgramMainLog();
    const std::string commandLine = BuildCommandLine(argc, argv);

    Quarn3D_SetDeviceOwnerThread();
    g_Program.SetExitCode(0);
    LogDebugString("NDEBUG defined.\n");
    g_Program.SetIdentity(nullptr, nullptr, commandLine.c_str());
    plat::InstallTerminationSignals();
    plat::SetThreadMessageProc(&ProgramWindowProc);

    // Another copy: it is asked to raise its window and this one ends.
    if (plat::OtherInstanceRunning(kProductTitle)) return 0;
    // The lock file answers at once, so the check needs no second look.
    g_Program.SetWindow(CreateSplashWindow());

    g_pDataFileSystem = new (std::nothrow) LFileSystem("");
    if (!g_pDataFileSystem) {
        LLOG(log, LOG_ERROR, "Winmain: the data file system could not be allocated\n");
        g_Program.SetExitCode(kExitStartupFailed);
    }

    if (g_Program.GetExitCode() == 0) {
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
        LDebugCallStack::Init();
        LConfig::ReadFile("config.cfg", true);
        LConfig::ReadFile("myconfig.cfg", true);
        BuildParameterPackFile();
        CreateSaveFileSystem();
        if (!g_pSaveFileSystem) {
            LLOG(log, LOG_ERROR, "Winmain: the save file system could not be allocated\n");
            g_Program.SetExitCode(kExitStartupFailed);
        }
    }

    if (g_Program.GetExitCode() == 0) {
        // The front-end game manager reads "shell.set" from the save folder.
        OpenFrontEndGameManager();
        LLogConfig::ReadFile("log.cfg");
        LLOG(log, LOG_LOG, "Winmain: processed log.cfg\n");
        if (s_saveFolderFallback)
            LLOG(log, LOG_LOG, "Winmain: saves go to the folder VXPSave of the working directory (%s)\n",
                 s_saveFolderFallback);
        if (g_Program.GetWindow())
            LLOG(log, LOG_LOG, "Winmain: splash window shown\n");
        else
            LLOG(log, LOG_LOG, "Winmain: no display, no splash window\n");
        Profile::Frame(nullptr);
        LDebugMemory::EnableThreadLocking();
        RunGuarded(&RunProgramGuarded, nullptr);
    }

    Profile::Release();
    // It writes "shell.set" back.
    CloseFrontEndGameManager();
    delete g_pDataFileSystem;
    g_pDataFileSystem = nullptr;
    // The class pools with a release of their own are emptied here (the UI
    // event and engine pools are not built yet; the file-system entry and
    // XML pools go with the memory shutdown below).
    AudioReleaseSoundPools();
    LStrDeleteBlockPool();
    if (plat::WindowHandle window = g_Program.GetWindow()) {
        plat::DestroyWindow(window);
        g_Program.SetWindow(nullptr);
    }
    plat::VideoShutdown();
    plat::ReleaseInstanceLock();
    // Logged while the log's memory still stands.
    LLOG(log, LOG_LOG, "Winmain: exit code %d\n", g_Program.GetExitCode());
    LogFlushAll();
    LDebugMemory::Shutdown();
    LDebugCallStack::Shutdown();
    if (!plat::CheckCHeap()) LLOG(log, LOG_FATAL, "Bad Heap\n");
    LogFlushAll();
    return g_Program.GetExitCode();
}

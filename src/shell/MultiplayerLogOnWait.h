// The matchmaking log-on's wait: an old-style screen over the game window
// on "CRCCHECKING.bmp" with the log-on's title and message. Its timer (the
// transport's service first) ends it as soon as the lobby's status leaves
// 11..20; after cfg_lobbyWaitTimeoutMs, or on its Cancel, the lobby's
// request is cancelled and the wait fails. The screen keeps drawing while
// it waits.
// Threads: main thread only. State: presentation.
#pragma once

#include <cstdint>

#include "core/LStr.h"
#include "shell/ShellScreen.h"

inline constexpr const char kLogOnWaitBackground[] = "bitmaps\\multiconnect\\CRCCHECKING.bmp";
inline constexpr int32_t kLogOnWaitDialog = 115;
// The prefix of the log-on section's texts.
inline constexpr const char kLogOnTextPrefix[] = "LOGON_";

class LogOnWaitScreen : public Shell::Screen {
public:
    static constexpr intptr_t kLoggedOn = IDOK;
    static constexpr intptr_t kFailed = IDCANCEL;

    LogOnWaitScreen(const char* title, const char* message);

    void OnInit(plat::WindowHandle window) override;
    void OnTimer() override;
    ShellBrush OnColourStatic(ShellDc& dc) override;
    // The lobby's request is cancelled and the wait fails.
    void Cancel();

private:
    LStr m_title;
    LStr m_message;
    uint32_t m_start = 0;
};

// Shows the wait until the log-on ended; true when the status is not 0 (a
// failure code is the caller's to read).
bool RunLogOnWait();

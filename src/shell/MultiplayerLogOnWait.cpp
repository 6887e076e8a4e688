/*
 * Holds the front end on a small dialog until the lobby answers a log-on. RunLogOnWait composes
 * the texts and runs the dialog; OnInit stamps the start time that OnTimer measures against. The
 * button and the time limit both end through Cancel, so the lobby's request is withdrawn on either
 * path.
 */
#include "shell/MultiplayerLogOnWait.h"

#include "core/LLog.h"
#include "net/Transport.h"
#include "platform/PlatTime.h"
#include "shell/FrontEndGameManager.h"
#include "shell/ShellWidgets.h"

namespace {

// The labels' text size value and the dialog's colours (COLORREF values).
constexpr int32_t kLabelTextSize = 12;
constexpr ShellColour kTextColour = 255;
constexpr ShellColour kBackgroundColour = 9800558;

LStr LogOnText(const char* key) {
    LStr out;
    if (const FrontEndGameManager* manager = GetFrontEndGameManager())
        manager->LookupLocalizedPair(kLogOnTextPrefix, key, out);
    return out;
}

class CancelButton : public ShellButton {
public:
    CancelButton(plat::WindowHandle owner, LogOnWaitScreen& screen)
        : ShellButton(owner, 2, nullptr, nullptr, nullptr, 140, 104, 80, 22, true,
                      LogOnText("cancel").c_str()),
          m_screen(screen) {}
    void Click() override { m_screen.Cancel(); }

private:
    // Click goes through this reference, so the button must not outlive its screen.
    LogOnWaitScreen& m_screen;
};

}  // namespace

LogOnWaitScreen::LogOnWaitScreen(const char* title, const char* message)
    : Shell::Screen(kLogOnWaitBackground), m_title(title ? title : ""), m_message(message ? message : "") {}

void LogOnWaitScreen::OnInit(plat::WindowHandle window) {
    Shell::Screen::OnInit(window);
    m_start = plat::GetTickCount();
    auto* title = new TextLabel(window, m_title.c_str(), 1, 8, 357, 10, 0);
    title->SetTextSize(kLabelTextSize);
    title->SetColour(kTextColour);
    AddWidget(title);
    auto* message = new TextLabel(window, m_message.c_str(), 1, 21, 357, 64, 0);
    message->SetTextSize(kLabelTextSize);
    message->SetColour(kTextColour);
    AddWidget(message);
    AddWidget(new CancelButton(window, *this));
}

void LogOnWaitScreen::OnTimer() {
    const Transport* transport = Transport::GetSessionTransport();
    // With the session gone there is no status left to wait for, so the wait fails at once.
    if (!transport) {
        EndDialog(GetWindow(), kFailed);
        return;
    }
    const int32_t status = transport->GetOutcome().kind;
    if (!IsTransportStatusPending(status)) {
        EndDialog(GetWindow(), status != 0 ? kLoggedOn : kFailed);
        return;
    }
    // The unsigned difference stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // present tick of 0x10 give 32 ms.
    if (plat::GetTickCount() - m_start >= uint32_t(cfg_lobbyWaitTimeoutMs)) {
        LLOG(LogDefaultSource(), LOG_WARN, "The log-on gave no answer in %d ms (status %d)\n",
             cfg_lobbyWaitTimeoutMs, int(status));
        Cancel();
    }
}

ShellBrush LogOnWaitScreen::OnColourStatic(ShellDc& dc) {
    dc.textColour = kTextColour;
    dc.backgroundColour = kBackgroundColour;
    return SHELL_BRUSH_BLACK;
}

// Tolerates a missing session: the dialog still ends as failed, there is just no request to
// withdraw.
void LogOnWaitScreen::Cancel() {
    if (Transport* transport = Transport::GetSessionTransport()) transport->CancelLobbyOperation();
    EndDialog(GetWindow(), kFailed);
}

bool RunLogOnWait() {
    // The message is two localized texts joined without a separator, so any space between them has
    // to come from the texts.
    LStr message = LogOnText("internet_game");
    message.Append(LogOnText("press_cancel").c_str());
    LogOnWaitScreen screen(LogOnText("attempt").c_str(), message.c_str());
    return RunScreenDialog(nullptr, nullptr, kLogOnWaitDialog) == LogOnWaitScreen::kLoggedOn;
}

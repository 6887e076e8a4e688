// The command-line host and join screens: with "-host" or "-create" the
// program skips the front end and shows the host screen, which makes the
// transport, logs on and creates the game; with "-connect" or "-join" the
// join screen connects to its target, logs on and joins (the lobby's first
// listed game with the matchmaking flag, the game at the address without).
// Each is an old-style screen run as a modal dialog by the shell loop's
// frame; on success the set-up screen follows, on failure the reason stays
// shown until the previous-menu button leaves. A join that sees no game yet
// makes its connection again every 10 s and never fails on its own.
// Threads: main thread only. State: presentation and the session transport.
#pragma once

#include <cstdint>

#include "core/LStr.h"
#include "shell/ShellScreen.h"

class TextLabel;

inline constexpr const char kCommandLineBackground[] = "bitmaps\\Backgrounds\\OptionsBG.bmp";
inline constexpr const char kCommandLineImage[] = "bitmaps\\SharedButtons\\gamespy.bmp";
inline constexpr const char kCommandLineTextPrefix[] = "commandline_net";
inline constexpr const char kCommandLineFailurePrefix[] = "internet_game";
inline constexpr int32_t kCommandLineDialog = 1;
// A join that sees no game connects again after this long.
inline constexpr uint32_t kCommandLineReconnectMs = 10000;

// Who logs on: name, e-mail and password (the password is never logged).
struct CommandLineIdentity {
    LStr name;
    LStr email;
    LStr password;
};

// The failure text's key (of "internet_game") for a transport status.
const char* CommandLineFailureKey(int32_t status);

class CommandLineScreen : public Shell::Screen {
public:
    explicit CommandLineScreen(const CommandLineIdentity& identity);
    ~CommandLineScreen() override;

    // The status label and the previous-menu button.
    void OnInit(plat::WindowHandle window) override;
    // Shows the reason of the transport's status and drops the transport.
    void ConnectionFailed();

    bool Succeeded() const { return m_succeeded; }
    bool Failed() const { return m_failed; }
    TextLabel* GetStatusLabel() const { return m_status; }
    TextLabel* GetTitleLabel() const { return m_title; }
    const CommandLineIdentity& GetIdentity() const { return m_identity; }

protected:
    void AddTitle(const char* key);
    // Shows a text of "commandline_net" in the status label.
    void SetStatus(const char* key);
    // The transport's wait; a wait that did not end on its own (a time-out,
    // the dialog left) cancels the lobby's request.
    bool Wait();
    // Logs on with the identity and waits.
    bool LogOn();
    void Succeed();

    CommandLineIdentity m_identity;
    bool m_succeeded = false;
    bool m_failed = false;
    TextLabel* m_status = nullptr;
    TextLabel* m_title = nullptr;
};

class CommandLineHostScreen : public CommandLineScreen {
public:
    // An empty game name becomes the default one of the identity's name; a
    // non-zero room is joined first (matchmaking only).
    CommandLineHostScreen(const char* gameName, const char* password, const CommandLineIdentity& identity,
                          bool matchmaking, int32_t roomId = 0);

    void OnInit(plat::WindowHandle window) override;
    // Acts once, on the first tick.
    void OnTimer() override;
    bool LogOnAndCreate();

    const char* GetGameName() const { return m_gameName.c_str(); }
    bool IsStarted() const { return m_started; }

private:
    // Creates the game (after joining the room when one is named) and waits.
    bool CreateGameInRoom();

    LStr m_gameName;
    LStr m_password;
    bool m_matchmaking;
    bool m_started = false;
    int32_t m_roomId;
};

class CommandLineJoinScreen : public CommandLineScreen {
public:
    CommandLineJoinScreen(const char* target, const char* password, const CommandLineIdentity& identity,
                          bool matchmaking);

    void OnInit(plat::WindowHandle window) override;
    void OnTimer() override;

    // Connections made so far (the first one counts).
    int32_t GetConnectionCount() const { return m_connections; }
    // Milliseconds since the stopwatch started, at least 1.
    uint32_t GetElapsed() const;

private:
    bool Connect();
    void JoinListed();

    LStr m_target;
    LStr m_password;
    bool m_matchmaking;
    uint32_t m_start = 0;
    int32_t m_connections = 0;
};

// Run by the shell loop's frame: the screen as a modal dialog over the game
// window; on success the set-up screen follows. True on success.
bool RunCommandLineHost(plat::WindowHandle owner);
bool RunCommandLineJoin(plat::WindowHandle owner);

// The executable's command line: the mission or saved game to open at once,
// command-line hosting and joining, debugging and test switches, display and
// sound overrides. One global object, made by Program::SystemOpen, parsed
// once and read through its accessors.
// Threads: main thread. State: process state; what it selects reaches the
// simulation only through the game set-up.
#pragma once

#include <cstdint>

#include "core/LStr.h"

class Cmdline {
public:
    static constexpr int kNetDebugCount = 20;
    // The network debug list, in flag order.
    static const char* const kNetDebugNames[kNetDebugCount];
    enum NetDebug {
        SHOW_NET_STATS = 0,
        VIRTUAL_MODEM,
        SYNC,
        SYNC_FIXED_GAMECYCLE,
        SYNC_AI,
        SYNC_CRAFT,
        SYNC_CRAFT_COLLISION,
        SYNC_WEAPON,
        SYNC_GAMEOBJECT,
        SYNC_MOTION,
        SYNC_FILE_30MB,
        SYNC_FILE_90MB,
        SYNC_LOG_TO_FILE,
    };

    // What "gamebalance", "type" and "loadsavetest" asked for; the balance
    // test and the load-save test take their settings from here.
    struct TestArgs {
        int32_t classKind = 9;  // 9: every kind
        int32_t budget = 4000;
        uint8_t racesGiven = 0;
        uint8_t secondRaceGiven = 0;
        int32_t firstRace = 0;
        int32_t secondRace = 1;
        LStr firstClassFile;
        LStr secondClassFile;
        int32_t loadSaveInterval = 0;  // game seconds
    };

    Cmdline() = default;

    // Reads every word of the command line; null leaves the defaults.
    void Parse(const char* commandLine);

    const char* GetFile() const { return m_file.c_str(); }
    bool HasFile() const { return !m_file.IsEmpty(); }
    bool IsShellTest() const { return m_shellTest != 0; }
    bool IsJoin() const { return m_join != 0; }
    bool IsHost() const { return m_host != 0; }
    bool IsDirectAddress() const { return m_directAddress != 0; }
    bool IsNetShell() const { return m_netShell != 0; }
    const char* GetPlayerName() const { return m_playerName.c_str(); }
    const char* GetEmail() const { return m_email.c_str(); }
    const char* GetPassword() const { return m_password.c_str(); }
    const char* GetAddress() const { return m_address.c_str(); }
    // False for an index outside the list.
    bool GetNetDebug(int index) const;
    bool IsSyncFixedGameCycle() const { return m_netDebug[SYNC_FIXED_GAMECYCLE] != 0; }
    const char* GetGameName() const { return m_gameName.c_str(); }
    const char* GetSessionPassword() const { return m_sessionPassword.c_str(); }
    const char* GetGameId() const { return m_gameId.c_str(); }
    // "-lobby host:port": the lobby server of internet games (empty: none given).
    const char* GetLobbyServer() const { return m_lobbyServer.c_str(); }
    bool IsAiEnabled() const { return m_aiEnabled != 0; }
    bool IsAiAllowed() const { return m_aiAllowed != 0; }
    bool IsSoundEnabled() const { return m_soundEnabled != 0; }
    bool IsMusicEnabled() const { return m_musicEnabled != 0; }
    bool IsResave() const { return m_resave != 0; }
    bool IsWindowModeGiven() const { return m_windowModeGiven != 0; }
    bool IsWindowed() const { return m_windowed != 0; }
    bool IsResolutionGiven() const { return m_resolutionGiven != 0; }
    void GetResolution(int32_t& width, int32_t& height) const {
        width = m_width;
        height = m_height;
    }
    bool IsColorDepthGiven() const { return m_colorDepthGiven != 0; }
    int32_t GetColorDepth() const { return m_colorDepth; }
    bool IsIntro() const { return m_intro != 0; }
    bool IsBalanceTest() const { return m_balanceTest != 0; }
    bool IsLoadSaveTest() const { return m_loadSaveTest != 0; }
    bool IsLoadSaveText() const { return m_loadSaveText != 0; }
    bool IsAudioAsserts() const { return m_audioAsserts != 0; }
    bool IsDeepSpace() const { return m_deepSpace != 0; }
    bool IsDemo() const { return m_demo != 0; }
    bool IsWireframe() const { return m_wireframe[0] != 0; }
    bool IsMultiMonitor() const { return m_multiMonitor[0] != 0; }
    bool HasSettingsFile() const { return m_settingsFileFlag != 0; }
    const char* GetSettingsFile() const { return m_settingsFile.c_str(); }
    int32_t GetReserved() const { return m_reserved; }
    const TestArgs& GetTestArgs() const { return m_test; }

    // The intro is wanted unless switched off or a host or join is asked for.
    bool WantsIntro() const { return m_intro != 0 && m_join == 0 && m_host == 0; }
    // Editor start: the editor extension is present and "edit" was given.
    bool IsEditMode() const;
    // The main menu's choice for the next game.
    void SetEditMode(bool on) { m_edit = on ? 1 : 0; }
    // "record": the game is recorded to a replay.
    bool IsRecordReplay() const { return m_record != 0; }
    // "headless": no window shown, no sound device, nothing drawn, each frame
    // a fixed time (a battle fought or a replay played for its checksums).
    bool IsHeadless() const { return m_headless != 0; }

    // The tokenizer, exposed for tests: the next word from position (blanks
    // skipped, double quotes toggle quoting and are dropped); empty at the end.
    static void NextWord(const char* text, int& position, LStr& word);
    // True when a word is an option: '-' and a name, or '/' and a name some
    // option group knows (any other '/' word is an absolute path).
    static bool IsOptionWord(const char* word);
    static bool IsKnownOption(const char* option);

private:
    class Reader;
    bool ParseOption(const char* option, Reader& reader);
    bool ParseNetworkOption(const char* option, Reader& reader);
    bool ParseAiOption(const char* option);
    bool ParseSoundOption(const char* option);
    bool ParseDisplayOption(const char* option, Reader& reader);
    bool ParseOtherOption(const char* option, Reader& reader);

    int32_t m_reserved = 0;
    LStr m_file;
    uint8_t m_shellTest = 0;
    uint8_t m_join = 0;
    uint8_t m_host = 0;
    uint8_t m_directAddress = 0;
    uint8_t m_netShell = 0;
    LStr m_playerName;
    LStr m_email;
    LStr m_password;
    LStr m_gameName;
    LStr m_sessionPassword;
    LStr m_gameId;
    LStr m_lobbyServer;
    LStr m_address;
    uint8_t m_netDebug[kNetDebugCount] = {};
    uint8_t m_aiEnabled = 1;
    uint8_t m_aiAllowed = 0;
    uint8_t m_balanceTest = 0;
    uint8_t m_loadSaveTest = 0;
    uint8_t m_loadSaveText = 0;
    uint8_t m_soundEnabled = 1;
    uint8_t m_audioAsserts = 0;
    uint8_t m_musicEnabled = 1;
    uint8_t m_deepSpace = 1;
    uint8_t m_edit = 0;
    uint8_t m_record = 0;
    uint8_t m_headless = 0;
    uint8_t m_intro = 1;
    uint8_t m_resave = 0;
    uint8_t m_demo = 0;
    uint8_t m_windowModeGiven = 0;
    uint8_t m_windowed = 0;
    uint8_t m_resolutionGiven = 0;
    int32_t m_width = 1024;
    int32_t m_height = 768;
    uint8_t m_colorDepthGiven = 0;
    int32_t m_colorDepth = 16;
    uint8_t m_wireframe[2] = {};
    uint8_t m_multiMonitor[2] = {};
    uint8_t m_settingsFileFlag = 0;
    LStr m_settingsFile;
    TestArgs m_test;
};

// The one command line of the run; null outside SystemOpen .. Close.
extern Cmdline* g_pCmdline;

// The front-end game manager: the one object through which the front end
// and the end of a mission know which campaign is played and which of its
// missions comes next. It holds the campaign's mission list (one MissionInfo
// per mission element of a campaign XML file), the selected mission, the
// player's campaign state with the copy taken when a game opens, and the
// player's name, kept with a stored log-on in "shell.set" in the save folder.
// Threads: the main thread.
// State: presentation and campaign progress; a game reads the campaign
// state only when it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/LStr.h"
#include "services/CampaignState.h"

class LXMLElement;

// One campaign entry: its element, read on demand.
class MissionInfo {
public:
    explicit MissionInfo(const LXMLElement* element);
    virtual ~MissionInfo();
    MissionInfo(const MissionInfo&) = delete;
    MissionInfo& operator=(const MissionInfo&) = delete;

    const char* GetFile() const;
    int32_t GetDate() const;
    const char* GetImage() const;
    int32_t GetNumShips() const;
    int32_t GetFreeCommandPoints() const;
    int32_t GetSkipPoints() const;
    // Null when empty.
    const char* GetHero() const;
    // The movie after the mission into out; whether there is one.
    bool GetPostMovie(LStr& out) const;
    // The element's own name.
    const char* GetElementName() const;
    // "mission_select" translated, then the file.
    LStr GetDisplayName() const;

    int32_t m_status = 0;

private:
    LXMLElement* m_element = nullptr;
};

class FrontEndGameManager {
public:
    static constexpr int kNameBytes = 64;
    static constexpr int kLoginFirstBytes = 64;
    static constexpr int kLoginSecondBytes = 64;
    static constexpr int kLoginThirdBytes = 128;
    static constexpr const char kSettingsFile[] = "shell.set";

    // Reads "shell.set".
    FrontEndGameManager();
    // Writes "shell.set".
    ~FrontEndGameManager();
    FrontEndGameManager(const FrontEndGameManager&) = delete;
    FrontEndGameManager& operator=(const FrontEndGameManager&) = delete;

    // Settings.
    void LoadSettings();
    bool SaveSettings() const;
    // Reads the settings bytes; a short record or a flag other than 0/1
    // leaves the defaults (false, one log line).
    bool ReadSettingsBytes(const uint8_t* data, size_t size);
    std::vector<uint8_t> WriteSettingsBytes() const;
    const char* GetPlayerName() const;
    // Cut to 63 characters (with a log line).
    void SetPlayerName(const char* name);
    bool HasStoredLogin() const { return m_storedLogin; }
    // The first two log-on texts; the third (a password) is never kept.
    void SetStoredLogin(const char* first, const char* second);
    const char* GetStoredLoginFirst() const { return m_loginFirst; }
    const char* GetStoredLoginSecond() const { return m_loginSecond; }
    uint8_t GetReservedByte() const { return m_reserved; }

    // Campaign list.
    bool LoadCampaign(const char* file);
    void Clear();
    void UnlockAllMissions() { m_allMissionsOpen = true; }
    bool AreAllMissionsOpen() const { return m_allMissionsOpen; }
    MissionInfo* FindEntryByFile(const char* name) const;
    void SelectMissionByFile(const char* name);
    void SetCampaignState(const CampaignState& state);
    LStr GetCurrentMissionFile() const;
    const char* GetCurrentMissionTitle() const;
    const char* GetCurrentEntryName() const;
    bool NextMission();
    bool PreviousMission();
    bool IsLastMission() const;
    bool IsInsideSequence() const;
    bool PreviousEntryStatus() const;
    void PrepareCurrentMission();
    bool LookupLocalizedPair(const char* prefix, const char* suffix, LStr& out) const;

    int32_t GetEntryCount() const { return int32_t(m_entries.size()); }
    MissionInfo* GetEntry(int32_t index) const;
    int32_t GetSelectedEntry() const { return m_selected; }
    MissionInfo* GetSelectedMission() const { return GetEntry(m_selected); }
    bool IsSequence() const { return m_sequence; }
    bool IsCreditsNext() const { return m_creditsNext; }
    void SetCreditsNext(bool on) { m_creditsNext = on; }
    bool IsLastMissionWon() const { return m_lastMissionWon; }
    void SetLastMissionWon(bool won) { m_lastMissionWon = won; }

    CampaignState& GetCampaignState() { return m_campaignState; }
    CampaignState& GetCampaignStateAtGameOpen() { return m_campaignStateAtOpen; }
    // The copy a game open takes (the debriefing restores it to replay).
    void TakeGameOpenCopy() { m_campaignStateAtOpen.CopyFrom(m_campaignState); }

    // The last save the campaign made (kind, campaign name, date).
    struct LastSave {
        bool present = false;
        int32_t kind = 0;
        LStr campaignName;
        LCalendarTime date{};
    };
    void NoteSave(int32_t kind, const LStr& campaignName, const LCalendarTime& date);
    const LastSave& GetLastSave() const { return m_lastSave; }

private:
    std::vector<std::unique_ptr<MissionInfo>> m_entries;
    bool m_sequence = false;
    bool m_creditsNext = false;
    uint8_t m_reserved = 0;
    int32_t m_selected = -1;
    bool m_allMissionsOpen = false;
    CampaignState m_campaignState;
    CampaignState m_campaignStateAtOpen;
    bool m_lastMissionWon = false;
    bool m_storedLogin = false;
    char m_loginFirst[kLoginFirstBytes] = {};
    char m_loginSecond[kLoginSecondBytes] = {};
    char m_playerName[kNameBytes] = {};
    LastSave m_lastSave;
};

// The program's manager: made at start-up (reading "shell.set") and deleted
// at shutdown (writing it); its campaign state is the player's, for the
// campaign context and the profile. Null outside.
void OpenFrontEndGameManager();
void CloseFrontEndGameManager();
FrontEndGameManager* GetFrontEndGameManager();

// The shell's entries of the lower folders' hook tables (ShellWiring.cpp).
void InstallShellHooks();

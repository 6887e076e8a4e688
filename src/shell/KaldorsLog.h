// The debriefing: the shell loop ("KaldorsLog") that follows a finished
// game, whose screen is the layout "KaldorsLog.xml". It shows one of three
// pages of the game statistics the finished game left behind: the campaign
// page after a won mission, the failure page after a lost one, and the
// multiplayer page (skirmish and network games) with the players ranked by
// team and points. After a campaign mission its buttons go on to the next
// mission, replay the mission, skip a lost one or leave to the main menu,
// asking the layout first to offer a save of the campaign progress into the
// autosave file. The layout is data: its controls post the message ids
// handled here, and the screen answers by firing named events back into it
// and by switching loops.
// Threads: the main thread.
// State: presentation. It reads the game statistics and writes only the
// front end's campaign progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "shell/ShellLoopBase.h"
#include "ui/DisplayInterface.h"

class GameStats;
class MissionInfo;
class StandardComponent;
struct GameStatRecord;
class MsgListenerListElement;
class StandardContainer;
class UIEvent;

extern int cfg_NumberOfLossesToCheat;

inline constexpr const char kKaldorsLogLayout[] = "KaldorsLog.xml";

// The match duration "%d:%02d": the decision time when above 0, else the
// given game time.
std::string MatchDurationText(float decisionTime, float gameTime);
// A shown float as a whole number: truncated toward zero and clamped into
// the 32-bit range; a value that is no number shows 0.
int32_t ShownWhole(float value);
// The multiplayer ranking: the listed players (slot types 1, 3, 4, 5) in
// order, by team total and then, within a team, by total points.
std::vector<int32_t> RankPlayers(const GameStats& stats);

class KaldorsLogLoop {
public:
    virtual ~KaldorsLogLoop() = default;
};

class KaldorsLogDisplay : public DisplayInterface {
public:
    KaldorsLogDisplay();
    ~KaldorsLogDisplay() override;

    void Update(float dt) override;
    void LoadContents() override;
    void OnControllerButton(UIEvent* event) override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }
    void OnMessage(MsgListenerListElement* node, void* payload) override;

    virtual bool OnMessageButton(UIEvent* event);
    virtual bool OnSetLoopContext(UIEvent* event);
    virtual bool OnOpenDeviceUi(UIEvent* event);
    virtual bool OnAutosave(UIEvent* event);

    int32_t GetAfterSave() const { return m_afterSave; }

private:
    void FillCampaignStats();
    void FillFailedStats();
    void FillMultiplayerStats();
    void FillDifficultyText();
    // What both campaign pages show: the duration, the mission, the
    // difficulty, the first player's kills and losses (its record, or null).
    const GameStatRecord* FillMissionHead(StandardComponent* page, const MissionInfo* mission);
    void SkipMission();
    // The step after a successful autosave.
    void RunAfterSaveStep();

    MsgListenerListElement* m_loginStatusChannel = nullptr;
    int32_t m_afterSave = 0;
};

class KaldorsLogLoopImp : public ShellLoopBase, public KaldorsLogLoop {
public:
    KaldorsLogLoopImp();
    ~KaldorsLogLoopImp() override;
    void Enter() override;
    void Leave() override;
    KaldorsLogDisplay* GetDisplay() const { return m_display; }

private:
    KaldorsLogDisplay* m_display = nullptr;
};

LoopMode* NewKaldorsLogLoop();

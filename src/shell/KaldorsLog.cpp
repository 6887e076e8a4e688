/*
 * Shows the debriefing after a game and carries out the choice made there. LoadContents recomputes
 * the scores, fills the page that suits the game and its outcome, and fires named events for the
 * layout. A button message usually just records a step in m_afterSave and fires a prompt; a later
 * autosave event writes the save, and only when that succeeds does RunAfterSaveStep go on through
 * OnSetLoopContext. The game statistics and the campaign manager are shared objects that may be
 * absent, so they are tested for null before use. The statistics must last until OnSetLoopContext
 * deletes them.
 */
#include "shell/KaldorsLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <new>
#include <strings.h>

#include "command/OverView.h"
#include "core/LLog.h"
#include "net/SaveGameFile.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/RtsConfig.h"
#include "services/CampaignState.h"
#include "services/GameClock.h"
#include "services/Localized_Strings.h"
#include "services/MsgRouter.h"
#include "services/NamedId.h"
#include "services/SaveFolder.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "shell/FrontEndGameManager.h"
#include "shell/IntroMovieLoop.h"
#include "shell/MainMenu.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/StandardContainer.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"

// Registered only: nothing reads it.
LCONFIG_DEFINE_INT(cfg_NumberOfLossesToCheat, 1, false);

namespace {

// The rich-presence context of the debriefing.
constexpr int32_t kRichPresenceDebriefing = 1;

// The step after a successful autosave, chosen by the buttons.
enum AfterSave : int32_t { kNone = 0, kReplay = 1, kMainMenu = 2, kNext = 3, kSkip = 4 };

// The message types HandleEvent sorts by, and the log-on message that the constructor listens for.
struct KaldorIds {
    MessageId setLoopContext{"SYSTEM_SET_LOOP_CONTEXT"};
    MessageId controllerButton{"UI_CONTROLLER_BUTTON"};
    MessageId autosave{"SYSTEM_AUTOSAVE"};
    MessageId openDeviceUi{"SYSTEM_OPEN_DEVICE_UI"};
    MessageId messageButton{"SYSTEM_MESSAGE_BUTTON"};
    MessageId loginStatus{"LOGIN_STATUS"};
};

const KaldorIds& Ids() { return CurrentIds<KaldorIds>(); }

// Used for the button values, which match in either case; OnSetLoopContext compares its values
// exactly.
bool SameNoCase(const LStr& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A label of the parent: its text as it stands, tinted with the team colour
// of the index when there is one. Index 0 is "empty", no colour (its black
// would hide the row on the dark page): the layout's colour stays, as the
// HUD's markers keep theirs. False without such a label.
bool SetStatLabel(StandardComponent* parent, const char* name, const char* text, int32_t colour) {
    StandardPureTextCodeLabel* label = parent ? FindChildText(parent, name) : nullptr;
    if (!label) return false;
    label->SetLabelText(text);
    // Callers without a player's colour pass -1, which keeps the layout's colour just as 0 does.
    if (colour > 0) {
        const Vector3 c = TeamColor(colour);
        label->SetColor(Quarn3D_Color(c.x, c.y, c.z));
    }
    return true;
}

bool SetStatNumber(StandardComponent* parent, const char* name, int32_t value, int32_t colour) {
    // Enough for the longest value: -2147483648 takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(value));
    return SetStatLabel(parent, name, text, colour);
}

// The single-player pages show the record of slot 0 alone.
const GameStatRecord* FirstRecord() {
    const GameStats* stats = GetGameStats();
    return stats ? stats->GetRecord(0) : nullptr;
}

// Without statistics this is 0, which MatchDurationText takes as undecided and replaces with the
// game time.
float DecisionTime() {
    const GameStats* stats = GetGameStats();
    return stats ? stats->endTime : 0.0f;
}

// The mission the page names, by index; none outside the list.
const MissionInfo* EntryAt(const FrontEndGameManager* manager, int32_t index) {
    // Callers pass the selection minus one unchecked, so -1 and -2 do arrive here and must give
    // null.
    return manager && index >= 0 ? manager->GetEntry(index) : nullptr;
}

void SetMissionTitle(StandardComponent* page, const MissionInfo* mission) {
    if (!mission) return;
    const LStr name = mission->GetDisplayName();
    SetStatLabel(page, "missionTitle", name.c_str(), -1);
}

}  // namespace

std::string MatchDurationText(float decisionTime, float gameTime) {
    // 125.7 seconds give 2 whole minutes and 125 % 60 = 5, shown as "2:05". The factor lies a hair
    // above 1/60, so that exactly 60 seconds make 1 minute and do not fall just short of it.
    const float d = decisionTime > 0.0f ? decisionTime : gameTime;
    const int32_t minutes = ShownWhole(d * 0.016666668f);
    const int32_t seconds = ShownWhole(d) % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", int(minutes), int(seconds));
    return text;
}

int32_t ShownWhole(float value) {
    // Converting a float outside the integer's range is undefined, so the limits are tested first.
    // NaN and both infinities give 0, finite values too large are clamped, and the rest are cut
    // towards zero: -3.7 becomes -3. The upper test uses 2147483648 because a float cannot hold
    // INT32_MAX exactly.
    if (!std::isfinite(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

std::vector<int32_t> RankPlayers(const GameStats& stats) {
    std::vector<int32_t> list;
    for (int32_t p = 0; p < GameStats::kRecordSlots; ++p) {
        const GameStatRecord* r = stats.GetRecord(p);
        // Only records with slotType 1 or 3 to 5 are ranked; other slots get no row in the table.
        if (!r || !(r->slotType == 1 || (r->slotType >= 3 && r->slotType <= 5))) continue;
        size_t at = 0;
        // The place is the number of listed players who are ahead, by side score or, within one
        // side, by own score. Say slots 0 and 2 share side score 100 with own scores 40 and 60,
        // and slot 1 has side score 150: the list grows from 0 to 1, 0 and then to 1, 2, 0. Whole
        // numbers are compared, so 40.2 and 40.9 tie, and a newcomer is put before a player it
        // ties with.
        for (int32_t q : list) {
            const GameStatRecord* o = stats.GetRecord(q);
            if (ShownWhole(o->sideScore) > ShownWhole(r->sideScore) ||
                (o->side == r->side && ShownWhole(o->score) > ShownWhole(r->score)))
                ++at;
        }
        list.insert(list.begin() + std::ptrdiff_t(at), p);
    }
    return list;
}

// ---------------------------------------------------------------------------
// The display

KaldorsLogDisplay::KaldorsLogDisplay() : DisplayInterface() {
    SetName("KaldorsLog");
    Register(UILAYER_FRONT_END, 1);
    // The node is kept for two uses: OnMessage recognises the message by it, and the destructor
    // needs it to stop listening.
    m_loginStatusChannel = MsgRouter::GetInstance()->AddListener(Ids().loginStatus, nullptr, this);
}

KaldorsLogDisplay::~KaldorsLogDisplay() {
    // Without this the router would keep a pointer to a deleted display.
    if (m_loginStatusChannel) MsgRouter::GetInstance()->RemoveListener(m_loginStatusChannel, this);
    m_loginStatusChannel = nullptr;
    Unregister(this, UILAYER_FRONT_END);
}

void KaldorsLogDisplay::OnMessage(MsgListenerListElement* node, void* payload) {
    if (node && node == m_loginStatusChannel) {
        // Any log-on status message leads to the title screen; its payload is not looked at. With
        // no loop to switch to, the message still counts as handled.
        if (LoopMode* title = NewPreMenuLoop()) LoopModeSwitchTo(title, 0);
        return;
    }
    DisplayInterface::OnMessage(node, payload);
}

void KaldorsLogDisplay::Update(float dt) {
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    StandardContainer::Update(dt);
}

void KaldorsLogDisplay::LoadContents() {
    Program::Step("KaldorsLogLoad");
    // A failed load is logged but does not stop the rest: the fill methods return when they do not
    // find their page.
    if (!LoadXmlFile(kKaldorsLogLayout))
        LLOG(LogDefaultSource(), LOG_ERROR, "The debriefing layout %s cannot be read\n", kKaldorsLogLayout);
    FireEvent("PC", nullptr);
    GameStats* stats = GetGameStats();
    if (stats) {
        // The pages and RankPlayers read these scores, so both kinds are recomputed before
        // anything is filled in, the records' own first and the sides' after them.
        for (int32_t i = 0; i < GameStats::kRecordSlots; ++i) stats->RecomputeScores(i);
        stats->RecomputeSideScores();
    }
    FrontEndGameManager* manager = GetFrontEndGameManager();
    const bool single = stats && stats->singleMission;
    const bool success = manager && manager->IsLastMissionWon();
    const int32_t selected = manager ? manager->GetSelectedEntry() : -1;
    if (single) {
        if (success && EntryAt(manager, selected - 1)) {
            FireEvent("SinglePlayer", nullptr);
            FillCampaignStats();
        } else {
            FireEvent("SinglePlayerFailed", nullptr);
            FillFailedStats();
        }
    } else {
        FireEvent("MultiPlayer", nullptr);
        // Comes in addition to "MultiPlayer", not in its place.
        if (stats && stats->instantAction) FireEvent("Skirmish", nullptr);
        FillMultiplayerStats();
    }
    // Fired once the labels hold their values, so the layout does not become active with an
    // unfilled page.
    FireEvent("PostLoad", nullptr);
    FireEvent("Activate", nullptr);
    XboxRichPresenceSet(kRichPresenceDebriefing);
    // What follows concerns the campaign's buttons and movie; other games are finished here.
    if (!single) return;
    // Outside a sequence there is neither a next mission nor a replay to offer, so both are
    // reported as absent.
    if (!manager || !manager->IsSequence()) {
        FireEvent("NoNextMission", nullptr);
        FireEvent("NoReplay", nullptr);
        return;
    }
    if (!success) {
        FireEvent("MissionFailure", nullptr);
        return;
    }
    const bool allOpen = manager->AreAllMissionsOpen();
    // After a win the selection already stands on the next mission, so the finished one lies
    // before it. With all missions open it is the selected one itself: a selection of 3 means
    // entry 2 in the first case and entry 3 in the second.
    const MissionInfo* finished = EntryAt(manager, allOpen ? selected : selected - 1);
    LStr movie;
    if (finished && finished->GetPostMovie(movie) && !movie.IsEmpty()) {
        if (auto* bink = dynamic_cast<StandardBink*>(FindChild("PostGameBink", nullptr)))
            bink->SetMovie(movie.c_str());
        FireEvent("BinkMovieSet", nullptr);
    }
    // Fired after the movie has been set, so a layout reacting to it finds the movie in place.
    FireEvent(allOpen ? "CampaignCompleted" : "MissionSuccess", nullptr);
}

void KaldorsLogDisplay::FillDifficultyText() {
    // Without a profile the value is 0, which takes the last key, as does every value other than
    // 1, 2 and 3.
    const int32_t difficulty = g_pUserProfile ? g_pUserProfile->GetDifficulty(false) : 0;
    const char* key = difficulty == 1                      ? "GAME_SETUP_DIFF_LIEU"
                      : difficulty == 2 || difficulty == 3 ? "GAME_SETUP_DIFF_CAP"
                                                           : "GAME_SETUP_DIFF_COM";
    if (StandardPureTextCodeLabel* label = FindChildText(this, "DifficultyText"))
        label->SetLabelText(LocalizedText(key));
}

// The part that the won and the failed page have in common. Duration, title and difficulty are set
// even without statistics; only then does the null result tell the caller that there are no
// numbers to go on with.
const GameStatRecord* KaldorsLogDisplay::FillMissionHead(StandardComponent* page,
                                                         const MissionInfo* mission) {
    SetStatLabel(page, "matchDurationDisplay", MatchDurationText(DecisionTime(), GameClockGetTime()).c_str(),
                 -1);
    SetMissionTitle(page, mission);
    FillDifficultyText();
    const GameStatRecord* r = FirstRecord();
    if (!r) return nullptr;
    SetStatNumber(page, "NumKills", r->kills, -1);
    SetStatNumber(page, "NumLosses", r->losses, -1);
    return r;
}

void KaldorsLogDisplay::FillCampaignStats() {
    StandardComponent* page = FindChild("SinglePlayerCampaignStats", nullptr);
    if (!page) return;
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    const int32_t selected = manager ? manager->GetSelectedEntry() : -1;
    const MissionInfo* before = EntryAt(manager, selected - 1);
    // Names the same mission as LoadContents does for the movie, but falls back to the selected
    // entry when nothing was won or no entry lies before it.
    const MissionInfo* mission = manager && manager->AreAllMissionsOpen() ? EntryAt(manager, selected)
                                 : manager && manager->IsLastMissionWon() && before
                                     ? before
                                     : EntryAt(manager, selected);
    const GameStatRecord* r = FillMissionHead(page, mission);
    if (!r) return;
    SetStatNumber(page, "ObjectivePoints", ShownWhole(r->givenPoints), -1);
    SetStatNumber(page, "PlanetCapturePoints", ShownWhole(r->planetPoints), -1);
    SetStatNumber(page, "KillPoints", ShownWhole(r->combatCommandPoints), -1);
    SetStatNumber(page, "LossPoints", ShownWhole(r->pointsLost), -1);
    SetStatNumber(page, "StartPoints", ShownWhole(r->startingCommandPoints), -1);
    // Summed in 64 bits: four clamped values cannot wrap.
    const int64_t total = int64_t(ShownWhole(r->planetPoints)) + ShownWhole(r->givenPoints) +
                          ShownWhole(r->combatCommandPoints) + ShownWhole(r->startingCommandPoints) -
                          ShownWhole(r->pointsLost);
    // The sum uses the whole numbers already shown, so it agrees with the rows: 10.6 and 20.6
    // appear as 10 and 20 and add up to 30, not 31. The clamp brings the 64-bit sum back into the
    // label's range.
    SetStatNumber(page, "TotalPoints", int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX)), -1);
}

void KaldorsLogDisplay::FillFailedStats() {
    StandardComponent* page = FindChild("CampaignFailedStats", nullptr);
    if (!page) return;
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    const int32_t selected = manager ? manager->GetSelectedEntry() : -1;
    const MissionInfo* before = EntryAt(manager, selected - 1);
    // The returned record is not needed, since this page shows nothing beyond the common head.
    FillMissionHead(page,
                    manager && manager->IsLastMissionWon() && before ? before : EntryAt(manager, selected));
}

void KaldorsLogDisplay::FillMultiplayerStats() {
    // The cast is needed because the table is built from a template, which takes a container.
    auto* page = dynamic_cast<StandardContainer*>(FindChild("MultiplayerCampaignStats", nullptr));
    const GameStats* stats = GetGameStats();
    if (!page || !stats) return;
    const char* table = nullptr;
    const char* typeKey = nullptr;
    // Types 9 and 10 share a table and differ only in the name shown. An unlisted type gets
    // neither table nor name, but the duration and map title are still filled in.
    switch (stats->gameType) {
        case 0:
            table = "DeathMatchTable";
            typeKey = "GUI_MP_GAME_TYPE_DM";
            break;
        case 8:
            table = "PlanetConquerTable";
            typeKey = "GUI_MP_GAME_TYPE_PC";
            break;
        case 9:
            table = "MissionTable";
            typeKey = "GUI_MP_GAME_TYPE_CW";
            break;
        case 10:
            table = "MissionTable";
            typeKey = "GUI_MP_GAME_TYPE_ESC";
            break;
        default:
            break;
    }
    if (typeKey)
        if (StandardPureTextCodeLabel* label = FindChildText(this, "MultiplayerGameType"))
            label->SetLabelKey(typeKey);
    // The table is created before the player rows are looked up by name below, so that rows it
    // brings along can be found.
    if (table)
        if (const LXMLElement* element = page->FindTemplate(table)) page->CreateChildFromXml(element, -1);
    SetStatLabel(page, "matchDurationDisplay", MatchDurationText(stats->endTime, GameClockGetTime()).c_str(),
                 -1);
    SetStatLabel(page, "mapTitle", stats->mapName.c_str(), -1);
    const std::vector<int32_t> ranking = RankPlayers(*stats);
    char name[24];
    for (size_t j = 0; j < ranking.size(); ++j) {
        // Rows are numbered by rank, not by slot: for a ranking of 1, 2, 0 the row "player1" shows
        // record 1.
        std::snprintf(name, sizeof name, "player%d", int(j + 1));
        StandardComponent* row = page->FindChild(name, nullptr);
        const GameStatRecord* r = stats->GetRecord(ranking[j]);
        if (!row || !r) continue;
        row->SetVisible(true);
        // One colour tints the whole row, through the index passed to every label.
        const int32_t v = r->colorIndex;
        char text[48];
        SetStatLabel(row, "PlayerName", r->playerName.c_str(), v);
        SetStatNumber(row, "Team", r->side, v);
        // The count, then the points in brackets: 12 kills worth 340.5 points read "12 (340)".
        std::snprintf(text, sizeof text, "%d (%d)", int(r->kills), int(ShownWhole(r->combatCommandPoints)));
        SetStatLabel(row, "Kills", text, v);
        // The points are negated here, so 250 points lost are shown as -250, unlike the campaign
        // page, which shows the plain amount.
        std::snprintf(text, sizeof text, "%d (%d)", int(r->losses), int(ShownWhole(-r->pointsLost)));
        SetStatLabel(row, "Losses", text, v);
        SetStatNumber(row, "ObjectivePoints", ShownWhole(r->givenPoints), v);
        SetStatNumber(row, "TotalPoints", ShownWhole(r->score), v);
        SetStatNumber(row, "TotalTeamPoints", ShownWhole(r->sideScore), v);
    }
    // Hides the rows left over: with three ranked players this starts at "player4". Names the
    // table does not have are passed over.
    for (int32_t n = int32_t(ranking.size()) + 1; n <= GameStats::kRecordSlots; ++n) {
        std::snprintf(name, sizeof name, "player%d", int(n));
        if (StandardComponent* row = page->FindChild(name, nullptr)) row->SetVisible(false);
    }
}

bool KaldorsLogDisplay::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const KaldorIds& ids = Ids();
    const MessageId type = event->GetType();
    if (type == ids.setLoopContext) return OnSetLoopContext(event);
    if (type == ids.controllerButton) {
        OnControllerButton(event);
        return true;
    }
    if (type == ids.autosave) return OnAutosave(event);
    if (type == ids.openDeviceUi) return OnOpenDeviceUi(event);
    if (type == ids.messageButton) return OnMessageButton(event);
    // Types not handled above go to the container, whose answer is returned.
    return StandardContainer::HandleEvent(event);
}

void KaldorsLogDisplay::OnControllerButton(UIEvent* event) { DisplayInterface::OnControllerButton(event); }

// Reported as handled with nothing done, which keeps the event from reaching the container.
bool KaldorsLogDisplay::OnOpenDeviceUi(UIEvent*) { return true; }

bool KaldorsLogDisplay::OnMessageButton(UIEvent* event) {
    LStr val;
    // An event without a value counts as handled but has no effect.
    if (!event->GetString(val, "val")) return true;
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    const bool won = manager && manager->IsLastMissionWon();
    if (SameNoCase(val, "next")) {
        // Set before the prompt, because the autosave event that may follow carries no step of its
        // own.
        m_afterSave = kNext;
        FireEvent("NextMission_PromptSave", nullptr);
    } else if (SameNoCase(val, "mainmenu")) {
        // Only a won mission of a sequence has progress worth a save prompt; otherwise the player
        // is just asked to confirm and m_afterSave stays as it was.
        if (manager && manager->IsSequence() && won) {
            m_afterSave = kMainMenu;
            FireEvent("MainMenu_PromptSave", nullptr);
        } else {
            FireEvent("Prompt_AreYouSure", nullptr);
        }
    } else if (SameNoCase(val, "replay")) {
        if (won) {
            m_afterSave = kReplay;
            FireEvent("Replay_PromptSave", nullptr);
        } else {
            // After a loss the selection has not moved on, so the event goes out without the
            // "replay" flag and no mission is stepped back.
            UIEvent go(Ids().setLoopContext);
            go.SetString("FleetScreen", "val");
            OnSetLoopContext(&go);
        }
    } else if (SameNoCase(val, "skip")) {
        SkipMission();
    }
    return true;
}

void KaldorsLogDisplay::SkipMission() {
    m_afterSave = kSkip;
    FrontEndGameManager* manager = GetFrontEndGameManager();
    if (manager) {
        const MissionInfo* lost = manager->GetSelectedMission();
        // Read now, because NextMission below moves the selection away from the lost mission.
        const int32_t points = lost ? lost->GetSkipPoints() : 0;
        CampaignState atOpen;
        // Puts the campaign back to where it stood when the game opened, dropping what the lost
        // attempt changed.
        atOpen.CopyFrom(manager->GetCampaignStateAtGameOpen());
        manager->SetCampaignState(atOpen);
        // Has to come before NextMission, or the mark would land on the following mission instead
        // of the skipped one.
        if (MissionInfo* selected = manager->GetSelectedMission()) selected->m_status = 1;
        manager->NextMission();
        // These changes follow the restore above, which would otherwise overwrite them. They also
        // precede the prompt, so an autosave made from it contains them.
        CampaignState& state = manager->GetCampaignState();
        state.SetCurrentMission(manager->GetCurrentMissionFile());
        state.SetCheater(true);
        state.AddCommandPoints(float(points));
        state.SetMissionRetries(0);
    }
    FireEvent("SkipMission_PromptSave", nullptr);
}

bool KaldorsLogDisplay::OnSetLoopContext(UIEvent* event) {
    LStr val;
    if (!event->GetString(val, "val")) return true;
    if (std::strcmp(val.c_str(), "FleetScreen") == 0) {
        // The records behind the page are gone from here on, so this is done only on the way out.
        DeleteGameStats();
        bool replay = false;
        if (event->GetBool(replay, "replay") && replay) {
            if (FrontEndGameManager* manager = GetFrontEndGameManager()) {
                // Undoes the advance made after the win: the selection steps back and the campaign
                // state returns to the copy taken at game open. By this route the autosave has
                // already been written, so it keeps the won state.
                manager->PreviousMission();
                CampaignState atOpen;
                atOpen.CopyFrom(manager->GetCampaignStateAtGameOpen());
                manager->SetCampaignState(atOpen);
            }
        }
        // Both values lead to the main menu loop. The difference is the manager, which keeps its
        // campaign here and is cleared for "MainMenu".
        if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
    } else if (std::strcmp(val.c_str(), "MainMenu") == 0) {
        DeleteGameStats();
        if (FrontEndGameManager* manager = GetFrontEndGameManager()) manager->Clear();
        if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
    }
    return true;
}

void KaldorsLogDisplay::RunAfterSaveStep() {
    const char* step = m_afterSave == kReplay || m_afterSave == kNext || m_afterSave == kSkip ? "FleetScreen"
                       : m_afterSave == kMainMenu                                             ? "MainMenu"
                                                                                              : nullptr;
    // A save made without a chosen step leaves the player on this page.
    if (m_afterSave == kNone) {
        LLOG(LogDefaultSource(), LOG_WARN, "Need to handle a Leave save case\n");
        return;
    }
    if (!step) return;
    UIEvent go(Ids().setLoopContext);
    go.SetString(step, "val");
    // Only a replay has to step back; for the next or a skipped mission the selection already
    // stands where it should.
    if (m_afterSave == kReplay) go.SetBool(true, "replay");
    OnSetLoopContext(&go);
}

bool KaldorsLogDisplay::OnAutosave(UIEvent*) {
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    const char* entry = manager ? manager->GetCurrentEntryName() : nullptr;
    char description[256];
    // Without an entry name the description is just " Autosave". A name too long for the buffer is
    // cut, and the text stays terminated.
    std::snprintf(description, sizeof description, "%s Autosave", entry ? entry : "");
    const std::string path = MakeAutosavePath();
    // This result alone decides what follows; that of the dated copy is not used.
    const int32_t result = SaveGame(path.c_str(), description, SAVEGAME_CAMPAIGN_PROGRESS);
    // The dated copy is written before the step changes the campaign
    // progress, so that it holds what was just saved.
    if (cfg_FullSave != 0) {
        const std::string dated = MakeSaveGamePath(false);
        SaveGame(dated.c_str(), description, SAVEGAME_CAMPAIGN_PROGRESS);
    }
    // A failed save only fires its event. m_afterSave is kept, so a further autosave event that
    // succeeds still carries out the chosen step.
    switch (result) {
        case SAVEGAME_OK:
            FireEventDown("SaveSuccessful");
            RunAfterSaveStep();
            break;
        case SAVEGAME_NO_MEMORY:
            FireEvent("SaveFailed_Memory", nullptr);
            break;
        case SAVEGAME_CANT_OPEN:
            FireEvent("SaveFailed_Device", nullptr);
            break;
        case SAVEGAME_BLOCK_FAILED:
            FireEvent("SaveFailed_Error", nullptr);
            break;
        default:
            LLOG(LogDefaultSource(), LOG_WARN, "Unsupported Can't Save reason\n");
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The loop

KaldorsLogLoopImp::KaldorsLogLoopImp() : ShellLoopBase("KaldorsLog", "") {}

KaldorsLogLoopImp::~KaldorsLogLoopImp() { delete m_display; }

void KaldorsLogLoopImp::Enter() {
    Program::Step("KaldorsLogEnter");
    delete m_display;
    // Made afresh on each entry and before the base class enters. Leave goes the other way round:
    // the base class leaves first, then the display is deleted.
    m_display = new KaldorsLogDisplay;
    ShellLoopBase::Enter();
}

void KaldorsLogLoopImp::Leave() {
    ShellLoopBase::Leave();
    delete m_display;
    // Cleared so that the destructor or a later Enter does not delete it again.
    m_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
}

// Gives null rather than throwing when there is no memory for the loop object.
LoopMode* NewKaldorsLogLoop() { return new (std::nothrow) KaldorsLogLoopImp; }

/*
 * Decides when a game is over, who has won it and how it closes. While the transport runs,
 * GameTypeGeneral::Update refreshes the time left and lets CheckGameOver eliminate teams, look for
 * winners and start the ending; later calls merely wait out the delay and then quit the transport.
 * The classes share the teamState table, in which PLAYING is the state that eliminations and wins
 * start from, and the rule sets add their own CheckVictory and CheckElimination, mostly fed by
 * teamAlive. The current rules are one owned object, created from the set-up or from a saved
 * block.
 */
#include "rules/GameType.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/JukeBox.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/SyncManager.h"
#include "net/Transport.h"
#include "rules/GameStats.h"
#include "rules/GameTypeModes.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/Cmdline.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/Localized_Strings.h"

LCONFIG_DEFINE_INT(g_minutesToWin, 1, true);
LCONFIG_DEFINE_FLOAT(cfg_GAME_OVER_DELAY, 6.0f, true);
LCONFIG_DEFINE_INT(cfg_ScoreCheck, 0, true);
LCONFIG_DEFINE_INT(cfg_redShirtAchievementNumPlayers, 3, true);
LCONFIG_DEFINE_INT(cfg_MINUTE_WARNING, 2, true);
LCONFIG_DEFINE_INT(cfg_lastManStandingAchievementNumPlayers, 4, true);

namespace {

// Owned here: CreateGameType and LoadGameTypeBlock fill it, DeleteGameType frees it, and
// ReplaceGameType hands ownership across.
GameType* s_gameType = nullptr;
// Numbers above the escort game read as unknown rules.
constexpr int32_t kMaxGameTypeNumber = 64;

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kTimeColour[4] = {1.0f, 1.0f, 0.0f, 0.0f};

// Indexed by a team's state, so the order must follow the state constants 0 to 4.
const char* const kStateNames[5] = {"not in the game", "playing", "eliminated", "lost", "victorious"};

Transport* WorldTransport() { return Transport::GetWorldTransport(); }

GameSetup* CurrentSetup() {
    Transport* transport = WorldTransport();
    return transport ? transport->GetGameSetup() : nullptr;
}

bool ValidTeam(int32_t team) { return team >= 0 && team < kTeamTableSize; }

// Teams that no computer leads, among the nine.
int32_t HumanTeamCount() {
    int32_t n = 0;
    for (int32_t t = 0; t < kTeamTableSize; ++t)
        if (const Team* team = TeamsExist() ? GetTeam(t) : nullptr)
            if (!team->isComputer) ++n;
    return n;
}

bool IsHumanTeam(int32_t t) {
    const Team* team = TeamsExist() ? GetTeam(t) : nullptr;
    return team && !team->isComputer;
}

bool WantsAlliedVictory(int32_t t) {
    // Team 0 never agrees to share a win, so it can only stand alone in LastTeamStanding.
    if (t < 1 || t > 8) return false;
    const Team* team = TeamsExist() ? GetTeam(t) : nullptr;
    return team && team->alliedVictory;
}

void ChatLine(const char* text, const float colour[4]) {
    // While no display has installed the hook, chat lines are dropped without an error.
    if (GetGameTypeServices().addChatLine) GetGameTypeServices().addChatLine(text, colour);
}

// A statistics record counts for the time rules when a human or a computer
// of easy, medium or hard plays it.
bool CountsForScore(const GameStatRecord& r) {
    return r.slotType == 1 || (r.slotType >= 3 && r.slotType <= 5);
}

}  // namespace

GameTypeServices& GetGameTypeServices() {
    // A function-local static is built on first use, so the hooks can be installed or read
    // whatever the order of static initialisation. Callers get a reference and write into it
    // directly.
    static GameTypeServices services;
    return services;
}

// --- GameType ---

GameType::~GameType() = default;
void GameType::Start() {}
void GameType::Setup() {}
void GameType::Update() {}
void GameType::UpdateDisplay() {}
// Load and Save succeed without touching the stream, so rules with no state of their own add
// nothing to a save beyond their type number.
bool GameType::Load(FileReader&) { return true; }
bool GameType::Save(FileWriter&) const { return true; }

// --- GameTypeGeneral ---

GameTypeGeneral::~GameTypeGeneral() {
    // The overlay belongs to the display and would outlive the rules that showed it.
    if (messageShown && GetGameTypeServices().removeOverlayText)
        GetGameTypeServices().removeOverlayText(messageId);
}

// Without a set-up only localTeam is set and no team enters the game. Otherwise the team of each
// occupied slot becomes PLAYING, and the other teams keep the state they had.
void GameTypeGeneral::Start() {
    Transport* transport = WorldTransport();
    localTeam = transport ? transport->GetLocalTeam() : 0;
    const GameSetup* setup = CurrentSetup();
    if (!setup) return;
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
        if (!setup->IsSlotOccupied(slot)) continue;
        const int32_t team = setup->GetSlotTeam(slot);
        if (ValidTeam(team)) teamState[team] = PLAYING;
    }
    // Allied victory is agreed from the start except in an alliances game.
    const bool agreed = setup->GetGameType() != GAMETYPE_ALLIANCES;
    if (TeamsExist())
        for (int32_t t = 0; t < kTeamTableSize; ++t) GetTeam(t)->alliedVictory = agreed;
}

void GameTypeGeneral::Update() {
    Transport* transport = WorldTransport();
    if (!transport || !transport->IsGameRunning()) return;
    // Once the ending has begun the result stands: no elimination or victory is judged again, and
    // only the delay runs.
    if (endingStarted) {
        FinishEnding();
        return;
    }
    // Must come before CheckGameOver, which may read the time left. The clock is cut to whole
    // seconds: with a limit of 600, a clock at 61.9 leaves 539.
    if (HasTimeLimit()) SetTimeLeft(GetTimeLimit() - static_cast<int32_t>(GameClockGetTime()));
    CheckGameOver();
}

void GameTypeGeneral::CheckGameOver() {
    // Eliminations come first and, in the to-the-death rules, use the alive flags of the previous
    // pass, because LastTeamStanding recomputes them afterwards. If team 2 loses its last ship and
    // only team 1, a human team, remains, team 1 wins in this same pass and team 2 ends as LOST,
    // not ELIMINATED.
    for (int32_t t = 0; t < kTeamTableSize; ++t)
        if (teamState[t] == PLAYING) CheckElimination(t);
    // The eliminations may already have left nobody playing; then no victory is looked for.
    if (!IsGameOver()) CheckVictory();
    if (!IsGameOver()) return;
    StartEnding();
}

// More than a query: as soon as one team is VICTORIOUS, the teams still PLAYING become LOST. All
// winners must therefore be set before this is called, or an ally not yet marked would lose.
bool GameTypeGeneral::IsGameOver() {
    // A synchronisation error ends the game at once and leaves the team states as they are.
    if (SyncManager::IsSyncError()) return true;
    bool someoneWon = false;
    for (int32_t s : teamState) someoneWon = someoneWon || s == VICTORIOUS;
    if (someoneWon) {
        for (int32_t& s : teamState)
            if (s == PLAYING) s = LOST;
        return true;
    }
    // Without a winner the game is over when no team is PLAYING, which is also true if none ever
    // was.
    for (int32_t s : teamState)
        if (s == PLAYING) return false;
    return true;
}

bool GameTypeGeneral::IsTeamPlaying(int32_t team) const {
    return ValidTeam(team) && teamState[team] == PLAYING;
}

int32_t GameTypeGeneral::GetTeamState(int32_t team) const { return ValidTeam(team) ? teamState[team] : 0; }

void GameTypeGeneral::SetTeamState(int32_t team, int32_t state) {
    if (ValidTeam(team)) teamState[team] = state;
}

void GameTypeGeneral::StartEnding() {
    // Guards the steps below, which must run once per game: the end time, the statistics and the
    // advisor's message.
    if (endingStarted) return;
    endingStarted = true;
    endingStartTime = GameClockGetTime();
    GameStats* stats = GetGameStats();
    bool someoneLost = false;
    // Must be known before the victories are recorded. If allied teams 1 and 2 both won and no
    // other team was beaten, both drop to ELIMINATED, so neither is recorded as victorious and the
    // local player gets neither message. Cooperative games are exempt, since there everybody may
    // win.
    for (int32_t s : teamState) someoneLost = someoneLost || s == ELIMINATED || s == LOST;
    // A game that nobody lost has no winner.
    if (!someoneLost && !(stats && stats->gameType == GAMETYPE_COOPERATIVE))
        for (int32_t& s : teamState)
            if (s == VICTORIOUS) s = ELIMINATED;
    // Starts at 1 because team t owns record t - 1 and team 0 has none. It must run before Finish,
    // which freezes the statistics.
    for (int32_t t = 1; t < kTeamTableSize; ++t)
        if (teamState[t] == VICTORIOUS) UpdateGameStat(GAMESTAT_VICTORIOUS, t - 1, 1.0f);
    if (stats) stats->Finish(endingStartTime);
    for (int32_t t = 0; t < kTeamTableSize; ++t)
        if (teamState[t] != NOT_IN_GAME)
            LLOG(LOG_SYSTEM, LOG_LOG, "Game decided at %.1f s: team %d %s\n", double(endingStartTime), int(t),
                 kStateNames[teamState[t] >= 0 && teamState[t] <= 4 ? teamState[t] : 0]);
    if (!ValidTeam(localTeam)) return;
    // The advisor's word on the outcome; the statistics are closed by now.
    if (teamState[localTeam] == LOST) {
        GetJukeBox().SetMood(3, 2);
        ShowMessage("EVENTS_FAILURE");
        OnLocalDefeat();
    } else if (teamState[localTeam] == VICTORIOUS) {
        GetJukeBox().SetMood(3, 1);
        ShowMessage("EVENTS_VICTORY");
        OnLocalVictory();
    }
}

void GameTypeGeneral::FinishEnding() {
    // With the default delay of 6 seconds, a game decided at 100.0 ends on the first call after
    // 106.0. The flag makes the quit and the gameEnded hook happen once.
    if (endingFinished || GameClockGetTime() <= endingStartTime + cfg_GAME_OVER_DELAY) return;
    endingFinished = true;
    LLOG(LOG_SYSTEM, LOG_LOG, "The game has ended at %.1f s\n", double(GameClockGetTime()));
    // The transport stops running; its game loop is closed by the game loop
    // as it leaves, since this runs inside the transport's own cycle.
    if (Transport* transport = WorldTransport()) transport->Quit();
    if (GetGameTypeServices().gameEnded) GetGameTypeServices().gameEnded();
}

// Keeps at most one overlay: the old text goes before the new one appears, and a null or empty key
// just removes it. messageId means something only while messageShown is set.
void GameTypeGeneral::ShowMessage(const char* key) {
    GameTypeServices& s = GetGameTypeServices();
    if (messageShown && s.removeOverlayText) s.removeOverlayText(messageId);
    messageShown = false;
    if (!key || !key[0]) return;
    if (s.showOverlayText) {
        messageId = s.showOverlayText(LocalizedText(key), 950.0f, 350.0f, 26.0f, kWhite);
        messageShown = true;
    }
}

// True tells the caller that time has decided the game and its other victory rules are to be
// skipped. A limit of 0 or less never expires.
bool GameTypeGeneral::CheckTimeLimit() {
    if (GetTimeLimit() <= 0) return false;
    // Runs before the expiry test, so the line that time has run out still appears in the deciding
    // pass.
    CheckTimeLimitAnnouncements();
    if (GetTimeLeft() >= 1) return false;
    GameStats* stats = GetGameStats();
    if (stats && stats->gameType == GAMETYPE_COOPERATIVE) {
        // In a cooperative game time running out is a win for each human or computer record whose
        // team is still playing; record i belongs to team i + 1.
        for (int32_t i = 0; i < GameStats::kRecordSlots; ++i)
            if (const GameStatRecord* r = stats->GetRecord(i))
                if (CountsForScore(*r)) SetTeamWon(i + 1);
    } else {
        AwardHighestScore();
    }
    return true;
}

void GameTypeGeneral::CheckTimeLimitAnnouncements() {
    char line[256];
    // With the default of 2 the warning comes at the first check below 120 seconds, so a game with
    // a shorter limit gets it straight away. The flag keeps it from repeating on later passes.
    if (GetTimeLeft() < cfg_MINUTE_WARNING * 60 && !timeWarningGiven) {
        std::snprintf(line, sizeof line, "%d %s", cfg_MINUTE_WARNING, LocalizedText("GUI_MP_MINUTE_WARNING"));
        ChatLine(line, kTimeColour);
        timeWarningGiven = true;
    }
    if (GetTimeLeft() < 1 && !timeExpiredAnnounced) {
        std::snprintf(line, sizeof line, "%s", LocalizedText("GUI_MP_TIME_EXPIRED"));
        ChatLine(line, kTimeColour);
        timeExpiredAnnounced = true;
    }
}

void GameTypeGeneral::AwardHighestScore() {
    GameStats* stats = GetGameStats();
    if (!stats) return;
    // Lies below the lowest score the default bound of 999999 allows, so the first eligible record
    // replaces it.
    int32_t best = -9999999;
    // Yields the record only if its slot type counts and its team is still PLAYING, so an
    // eliminated team cannot win on points.
    auto eligible = [&](int32_t i) {
        const GameStatRecord* r = stats->GetRecord(i);
        return r && CountsForScore(*r) && IsTeamPlaying(i + 1) ? r : nullptr;
    };
    for (int32_t i = 0; i < GameStats::kRecordSlots; ++i)
        if (const GameStatRecord* r = eligible(i)) best = std::max(best, static_cast<int32_t>(r->sideScore));
    std::vector<int32_t> winners;
    // Scores are compared as whole numbers, so 1500.9 and 1500.2 tie and both teams win. Teams of
    // one side hold the same side score and win together.
    for (int32_t i = 0; i < GameStats::kRecordSlots; ++i)
        if (const GameStatRecord* r = eligible(i))
            if (static_cast<int32_t>(r->sideScore) == best) winners.push_back(i + 1);
    // Decided on the scores as they stood: one winner's state must not hide the next.
    for (int32_t t : winners) SetTeamWon(t);
}

// Works on teamAlive, which the caller must refresh first. With no human left the remaining teams
// are judged by score, and true tells the caller that this path was taken, even if no record was
// eligible.
bool GameTypeGeneral::CheckNoHumanLeft() {
    int32_t humans = 0;
    // A team a computer took over from a departed human still plays for
    // that human: the take-over changes the slot, not who is in the game.
    for (int32_t t = 0; t < kTeamTableSize; ++t) {
        const Team* team = TeamsExist() ? GetTeam(t) : nullptr;
        if (teamAlive[t] && team && (!team->isComputer || team->takenOverByComputer)) ++humans;
    }
    if (humans != 0) return false;
    AwardHighestScore();
    return true;
}

void GameTypeGeneral::SetTeamWon(int32_t team) {
    // Only a playing team can win; one already eliminated or lost keeps its state.
    if (ValidTeam(team) && teamState[team] == PLAYING) teamState[team] = VICTORIOUS;
}

void GameTypeGeneral::SetSideWon(int32_t side) {
    const GameSetup* setup = CurrentSetup();
    if (!setup) return;
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot)
        if (setup->IsSlotOccupied(slot) && setup->GetSlotSide(slot) == side)
            SetTeamWon(setup->GetSlotTeam(slot));
}

// Separates two failures: -1 when there is no set-up, 0 when the team has no occupied slot.
int32_t GameTypeGeneral::SideOfTeam(int32_t team) {
    const GameSetup* setup = CurrentSetup();
    if (!setup) return -1;
    const int32_t slot = setup->FindSlotOfTeam(team);
    return slot >= 0 && setup->IsSlotOccupied(slot) ? setup->GetSlotSide(slot) : 0;
}

void GameTypeGeneral::OnLocalTeamEliminated() { ShowMessage("EVENTS_ELIMINATED"); }

void GameTypeGeneral::AnnounceTeamEliminated(int32_t team) {
    if (GameSetup* setup = CurrentSetup()) {
        for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
            // A team may hold several slots, and each occupied one gets its own line with its
            // player's name.
            if (!setup->IsSlotOccupied(slot) || setup->GetSlotTeam(slot) != team) continue;
            char line[256];
            std::snprintf(line, sizeof line, "%s %s %s", LocalizedText("GUI_ADMLOG_PLAYER"),
                          setup->GetSlotPlayerName(slot).c_str(),
                          LocalizedText("DEPARTURE_ACTION_ELIMINATED"));
            ChatLine(line, kWhite);
        }
    }
    // Outside the set-up test, so the advisor speaks even when no names can be listed.
    PlayEvent(67);
}

void GameTypeGeneral::OnLocalVictory() {
    PlayEvent(64);
    UpdateGameStat(GAMESTAT_VICTORIOUS, localTeam - 1, 1.0f);
}

void GameTypeGeneral::OnLocalDefeat() { PlayEvent(65); }

void GameTypeGeneral::PlayEvent(int32_t number, uint32_t atObject) const {
    // The advisor event is given the local team's race, or null when that team cannot be found.
    const Team* team = TeamsExist() && ValidTeam(localTeam) ? GetTeam(localTeam) : nullptr;
    if (GetGameTypeServices().playAdvisorEvent)
        GetGameTypeServices().playAdvisorEvent(number, atObject, team ? team->race : nullptr);
}

void GameTypeGeneral::EliminateTeam(int32_t team) {
    // Makes a repeated call harmless: a team leaves PLAYING once, so its crafts are destroyed and
    // its end announced once.
    if (!ValidTeam(team) || teamState[team] != PLAYING) return;
    if (Team* t = TeamsExist() ? GetTeam(team) : nullptr) {
        // Both must be emptied, because either a remaining respawn or a queued one makes
        // RecomputeAliveFlags call the team alive again.
        t->respawnsRemaining = 0;
        t->respawnQueue.clear();
    }
    // Set before the crafts are destroyed, so a call for the same team made during that step stops
    // at the first test.
    teamState[team] = ELIMINATED;
    if (GetGameTypeServices().destroyTeamCrafts) GetGameTypeServices().destroyTeamCrafts(team);
    if (team != localTeam) {
        AnnounceTeamEliminated(team);
        return;
    }
    OnLocalTeamEliminated();
    // The local team is already ELIMINATED and counts itself, so a total of 1 means it was the
    // first to go. By default the award also needs at least three human teams.
    int32_t eliminated = 0;
    for (int32_t s : teamState) eliminated += s == ELIMINATED ? 1 : 0;
    if (eliminated == 1 && IsHumanTeam(localTeam) && HumanTeamCount() >= cfg_redShirtAchievementNumPlayers)
        XboxAchievementAward("Achievement39");
}

void GameTypeGeneral::RecomputeAliveFlags() {
    const GameSetup* setup = CurrentSetup();
    const GameTypeServices& s = GetGameTypeServices();
    for (int32_t i = 0; i < kTeamTableSize; ++i) {
        const Team* team = TeamsExist() ? GetTeam(i) : nullptr;
        // An active team lives on while it can still respawn, even with no craft on the map. The
        // test is for non-zero, so a negative number of respawns counts as well.
        bool alive = team && team->isActive && (team->respawnsRemaining != 0 || !team->respawnQueue.empty());
        // The crafts are asked about only when the respawns did not settle it, and never for team
        // 0. Without the hook, respawns alone decide.
        if (!alive && i > 0 && setup && setup->IsTeamInUse(i) && s.teamHasCraft)
            alive = s.teamHasCraft(i, false);
        teamAlive[i] = alive;
    }
}

// Every two living teams must be mutual allies and both want an allied victory; one pair that
// fails leaves the game running. With teams 1 and 2 allied and team 5 alive against them, the pair
// 1 and 5 returns early. A single survivor forms no pair and wins.
void GameTypeGeneral::LastTeamStanding() {
    RecomputeAliveFlags();
    // Comes after the flags are fresh and before the pair test, which would otherwise find no
    // conflict when nobody is alive.
    if (CheckNoHumanLeft()) return;
    for (int32_t i = 0; i < kTeamTableSize; ++i) {
        if (!teamAlive[i]) continue;
        for (int32_t j = 0; j < kTeamTableSize; ++j) {
            if (i == j || !teamAlive[j]) continue;
            const Team* a = GetTeam(i);
            if (!a || !a->IsMutualAlly(j) || !WantsAlliedVictory(i) || !WantsAlliedVictory(j)) return;
        }
    }
    for (int32_t i = 0; i < kTeamTableSize; ++i)
        if (teamAlive[i]) SetTeamWon(i);
}

// Load reads in the same order: nine team states, the two ending flags, then the start time.
// Derived rules write their own fields after these.
bool GameTypeGeneral::Save(FileWriter& w) const {
    bool ok = true;
    for (int32_t t = 0; t < kTeamTableSize && ok; ++t) ok = FileWriteInt(w, teamState[t], "undef_int");
    return ok && FileWriteBool(w, endingStarted, "undef_bool") &&
           FileWriteBool(w, endingFinished, "undef_bool") &&
           FileWriteFloat(w, endingStartTime, "undef_float");
}

bool GameTypeGeneral::Load(FileReader& r) {
    // Read into locals and copied at the end, so a short or refused block changes nothing here.
    int32_t states[kTeamTableSize];
    bool started = false, finished = false;
    float startTime = 0.0f;
    for (int32_t& s : states)
        if (!FileReadInt(r, s)) return false;
    if (!FileReadBool(r, started) || !FileReadBool(r, finished) || !FileReadFloat(r, startTime)) return false;
    for (int32_t s : states) {
        if (s < NOT_IN_GAME || s > VICTORIOUS) {
            LLOG(LOG_SYSTEM, LOG_WARN, "Game type: saved team state %d is not one of 0..4; refused\n",
                 int(s));
            return false;
        }
    }
    // FinishEnding compares the clock with this time; with NaN or positive infinity the comparison
    // could not end the wait properly.
    if (!std::isfinite(startTime)) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Game type: saved ending time is not a number; refused\n");
        return false;
    }
    std::copy(std::begin(states), std::end(states), teamState);
    endingStarted = started;
    endingFinished = finished;
    endingStartTime = startTime;
    return true;
}

// --- GameTypeToTheDeath ---

void GameTypeToTheDeath::CheckVictory() {
    // Time comes first: once the limit has decided the game, the last-team rule is not consulted.
    if (HasTimeLimit() && CheckTimeLimit()) return;
    LastTeamStanding();
}

void GameTypeToTheDeath::CheckElimination(int32_t team) {
    // The flag is the one left by the last RecomputeAliveFlags or by a loaded save, not a fresh
    // look at the team.
    if (ValidTeam(team) && !teamAlive[team]) EliminateTeam(team);
}

void GameTypeToTheDeath::SetTeamWon(int32_t team) {
    if (!ValidTeam(team) || teamState[team] != PLAYING) return;
    // The state is set before the award is considered, and the first test lets a team win only
    // once, so the award is not repeated. It is meant for a local human among at least four human
    // teams by default.
    teamState[team] = VICTORIOUS;
    if (team == localTeam && IsHumanTeam(team) &&
        HumanTeamCount() >= cfg_lastManStandingAchievementNumPlayers)
        XboxAchievementAward("Achievement33");
}

// Follows the alive flag while the team is still PLAYING. The message appears when the flag drops
// and is taken away if it returns; eliminationShown limits the work to such changes.
void GameTypeToTheDeath::UpdateDisplay() {
    if (!ValidTeam(localTeam) || teamState[localTeam] != PLAYING) return;
    const bool eliminated = !teamAlive[localTeam];
    if (eliminated && !eliminationShown) ShowMessage("EVENTS_ELIMINATED");
    if (!eliminated && eliminationShown) ShowMessage("");
    eliminationShown = eliminated;
}

bool GameTypeToTheDeath::Save(FileWriter& w) const {
    // The flags are saved because CheckElimination reads them before the next victory check
    // recomputes them.
    return GameTypeGeneral::Save(w) && FileWriteBools(w, teamAlive, kTeamTableSize, "undef_bool");
}

bool GameTypeToTheDeath::Load(FileReader& r) {
    return GameTypeGeneral::Load(r) && FileReadBools(r, teamAlive, kTeamTableSize);
}

// --- GameTypeDLLMission ---

bool& GameTypeDLLMission::MissionFlag() {
    // One flag shared by all mission rules rather than one per object, which is why CreateGameType
    // has to reset it.
    static bool flag = false;
    return flag;
}

void GameTypeDLLMission::CheckVictory() {
    Transport* transport = WorldTransport();
    const bool editor = g_pCmdline && g_pCmdline->IsEditMode();
    if (editor || (transport && transport->IsSinglePlayerMission())) return;  // the script decides
    if (HasTimeLimit() && CheckTimeLimit()) return;
    // The flags are refreshed and the eliminations run again straight after, so here a team that
    // has just lost everything is out in the same pass.
    UpdateAliveFlags();
    for (int32_t t = 0; t < kTeamTableSize; ++t)
        if (teamState[t] == PLAYING) CheckElimination(t);
    CheckNoHumanLeft();
}

void GameTypeDLLMission::CheckElimination(int32_t team) {
    if (ValidTeam(team) && !teamAlive[team]) EliminateTeam(team);
}

// For a human team the flag follows the current situation. For a computer-led team it can be
// raised here but not dropped: one marked alive that loses its last craft stays alive, and
// CheckElimination leaves it in the game.
void GameTypeDLLMission::UpdateAliveFlags() {
    const GameSetup* setup = CurrentSetup();
    const GameTypeServices& s = GetGameTypeServices();
    for (int32_t i = 0; i < kTeamTableSize; ++i) {
        const Team* team = TeamsExist() ? GetTeam(i) : nullptr;
        bool alive = team && team->isActive && (team->respawnsRemaining != 0 || !team->respawnQueue.empty());
        if (!alive && i > 0 && setup && setup->IsTeamInUse(i) && s.teamHasCraft)
            alive = s.teamHasCraft(i, true);
        // A computer-led team keeps what it had unless it is set again.
        if (team && team->isComputer && !alive) continue;
        teamAlive[i] = alive;
    }
}

// --- the current game type ---

GameType* GetGameType() { return s_gameType; }

// Null when no game type exists and also when the current one is not built on GameTypeGeneral, so
// callers must test the result.
GameTypeGeneral* GetGeneralGameType() { return dynamic_cast<GameTypeGeneral*>(s_gameType); }

namespace {
GameType* MakeGameTypeClass(int32_t type) {
    switch (type) {
        case GAMETYPE_TEAMS:
        case GAMETYPE_ALLIANCES:
            return new GameTypeTeamOrAlliance;
        case GAMETYPE_CTF:
            return new GameTypeCaptureTheFlag;
        case GAMETYPE_MISSION:
        case GAMETYPE_COOPERATIVE:
        case GAMETYPE_ESCORT:
            return new GameTypeDLLMission;
        case GAMETYPE_COLLECT:
            return new GameTypeCollectAurex;
        case GAMETYPE_COLONIZE:
            return new GameTypeColonizePlanets;
        case GAMETYPE_DEFEND:
            return new GameTypeDefendPlanet;
        case GAMETYPE_ASSAULT:
            return new GameTypeAssault;
        case GAMETYPE_PLANETCONQUER:
            return new GameTypePlanetConquer;
        default:
            // Below 0 too: an unknown number plays by no rules.
            return new GameTypeUnknown;
    }
}
}  // namespace

GameType* MakeGameType(int32_t type) {
    GameType* made = MakeGameTypeClass(type);
    // Several numbers share a class, as mission and escort do, and unknown numbers share another.
    // The number is kept because the saved block stores it and compares by it. The caller owns the
    // new object.
    made->typeNumber = type;
    return made;
}

GameType* CreateGameType(const GameSetup* setup) {
    // The old rules go first, so their destructor can take down its overlay before the new ones
    // exist.
    DeleteGameType();
    // The mission flag of an earlier game must not carry over.
    GameTypeDLLMission::MissionFlag() = false;
    // Without a set-up the game falls back to the teams rules.
    const int32_t type = setup ? setup->GetGameType() : GAMETYPE_TEAMS;
    s_gameType = MakeGameType(type);
    LLOG(LOG_DIAG, LOG_LOG, "Game type %d\n", int(type));
    return s_gameType;
}

void DeleteGameType() {
    delete s_gameType;
    s_gameType = nullptr;
}

// Deletes nothing: the caller gives up the new object and becomes the owner of the returned one,
// which may be null.
GameType* ReplaceGameType(GameType* type) {
    GameType* previous = s_gameType;
    s_gameType = type;
    return previous;
}

bool SaveGameTypeBlock(FileWriter& writer) {
    // With no current rules the number written is -1 and this object writes the fields. Loading -1
    // then makes GameTypeUnknown, which reads them back.
    const GameTypeUnknown none;
    const GameType& type = s_gameType ? static_cast<const GameType&>(*s_gameType) : none;
    return FileWriteInt(writer, s_gameType ? type.typeNumber : -1, "gameTypeNumber") && type.Save(writer);
}

bool LoadGameTypeBlock(FileReader& reader) {
    int32_t number = 0;
    if (!FileReadInt(reader, number)) return false;
    // Tested before the current rules are touched: -1 to 64 pass, 65 is refused and the running
    // game type stays.
    if (number < -1 || number > kMaxGameTypeNumber) {
        LLOG(LOG_SYSTEM, LOG_WARN, "The saved game type %d is not one this game knows; refused\n",
             int(number));
        return false;
    }
    if (!s_gameType || s_gameType->typeNumber != number) {
        // The save's rules, not the set-up's: they hold the saved fields.
        DeleteGameType();
        s_gameType = MakeGameType(number);
        // A new object has not been through Start, so the local team is supplied here. An object
        // kept because its number matches still has its own.
        if (GameTypeGeneral* general = GetGeneralGameType()) {
            Transport* transport = WorldTransport();
            general->localTeam = transport ? transport->GetLocalTeam() : 0;
        }
    }
    if (s_gameType->Load(reader)) return true;
    LLOG(LOG_SYSTEM, LOG_WARN, "The saved game type could not be read\n");
    return false;
}

bool IsMissionGame() { return s_gameType && s_gameType->IsMissionGame(); }

// Calls the full IsGameOver, so asking can turn playing teams into losers once a winner is set.
// Answers false when the rules are not built on GameTypeGeneral.
bool IsCurrentGameOver() {
    GameTypeGeneral* general = GetGeneralGameType();
    return general && general->IsGameOver();
}

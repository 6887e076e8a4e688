// Game statistics: one record per set-up slot for the running game (kills,
// losses, planets, points and the scores the highest-score rule and the
// debriefing read), changed only through UpdateGameStat, which also awards
// the per-race kill achievements. One GameStats at a time is reachable
// through GetGameStats: every game opening replaces it with an empty one,
// which the last opening step fills (or a saved game's block refills).
//
// Threads: main thread. State: simulation state; the senders run inside the
// lockstep cycle, so every machine keeps identical statistics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileReader;
class FileWriter;
class Transport;

extern float cfg_fStatsWriteFrequency;
extern int cfg_MAX_KILLS;
extern int cfg_MAX_LOSSES;
extern float cfg_MAX_POINTS;
extern int cfg_killsPerRaceForAchievement;
extern float CFG_MAX_COMBAT_CP_PER_MISSION;

// After the decision no statistic changes; GameStats::Open clears it.
extern bool statisticsFrozen;

enum GameStatKind : int32_t {
    GAMESTAT_VICTORIOUS = 0,
    GAMESTAT_KILLS = 1,
    GAMESTAT_LOSSES = 2,
    GAMESTAT_PLANETS_CAPTURED = 3,
    GAMESTAT_GIVEN_POINTS = 4,
    GAMESTAT_PLANET_POINTS = 5,
    GAMESTAT_COMBAT_POINTS = 6,
    GAMESTAT_POINTS_LOST = 7,
    GAMESTAT_RACE_KILLS = 8,
};

struct GameStatRecord {
    static constexpr int32_t kRaces = 8;

    std::string playerName;
    int32_t side = 0;
    int32_t colorIndex = 0;
    int32_t kills = 0;
    int32_t losses = 0;
    int32_t planetsCaptured = 0;
    int32_t raceKills[kRaces] = {};
    float score = 0.0f;
    float sideScore = 0.0f;
    float startingCommandPoints = 0.0f;
    float givenPoints = 0.0f;
    float planetPoints = 0.0f;
    float combatCommandPoints = 0.0f;
    float pointsLost = 0.0f;
    bool victorious = false;
    int32_t slotType = 0;

    bool operator==(const GameStatRecord&) const = default;
};

class GameStats {
public:
    static constexpr int32_t kRecordSlots = 8;

    // Fills a record per slot from the transport's set-up; records a saved
    // game brought back are kept. False without a transport or set-up.
    bool Open(Transport* transport);
    // The statistics open before the slots' colours reach the teams: a new
    // game's records take their sides' colours again once the teams wear them.
    void TakeTeamColors();
    void Finish(float time);
    void Clear();
    // Score of one record, then every side score.
    void RecomputeScores(int32_t index);
    void RecomputeSideScores();
    bool IsComputerRecord(int32_t index) const;
    void TickWriteTimer(float dt);
    // The body of UpdateGameStat.
    float Update(int32_t kind, int32_t index, float value);

    GameStatRecord* GetRecord(int32_t index);
    const GameStatRecord* GetRecord(int32_t index) const;

    // The "GameStats" world block of saved games.
    bool Save(FileWriter& writer) const;
    bool Load(FileReader& reader);

    int32_t gameType = 0;
    bool singleMission = false;
    bool instantAction = false;
    std::vector<std::unique_ptr<GameStatRecord>> records;
    int32_t recordCount = 0;
    float endTime = 0.0f;
    std::string mapName;
    int32_t mode = -1;
    float writeTimer = 0.0f;

private:
    void AwardRaceAchievement(int32_t index, int32_t race);

    bool m_timerResets = false;  // host, or computers forbidden
    bool m_fromSave = false;     // the records came from a saved game
};

// The current statistics, or null before the first game opening.
GameStats* GetGameStats();
// Clears and deletes the current statistics and makes new, empty ones.
void RenewGameStats();
// Clears and deletes the current statistics (closing the game systems).
void DeleteGameStats();

// The one way to change a statistic; the record of team t is t - 1.
// -1 for a bad index or kind (or a refused value), 0 while frozen.
float UpdateGameStat(int32_t kind, int32_t recordIndex, float value);

// The set-up's team of a slot as the statistics see it: the record's side
// while records exist, else the slot's team.
int32_t StatsTeamOfSlot(int32_t slot);

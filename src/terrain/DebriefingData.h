// The debriefing statistics of one game: per team a row of statistic
// columns, its identity and outcome flags, a timeline of its fleet size and
// the planets it captured; per craft one record for every period it belonged
// to a team. The object model, stations, planets, boarding parties, the
// interface and the network layer report to it; nothing simulated reads it
// back, and only the planets' battle logs are saved. One instance lives from
// the first step of opening a game to its close (g_debriefingData, empty
// outside a game); every caller tests the pointer.
// Threads: main thread only. State: statistics, fed inside the game cycle on
// game time and never read by the simulation.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "object/Entity.h"

class GameObject;
class GameObjectClass;
class GameSetup;

struct PlanetCaptureEvent {
    std::string planet;
    int32_t team = 0;
    float epochMark = 0.0f;
};

struct TimelineSample {
    int32_t value = 0;
    float epochMark = 0.0f;
};

struct TeamDebriefing {
    static constexpr int32_t kColumns = 21;
    static constexpr int32_t kSamples = 1220;

    float m_stats[kColumns] = {};
    TimelineSample m_timeline[kSamples] = {};
    std::vector<PlanetCaptureEvent> m_planetCaptures;
    bool m_takenOver = false;
    bool m_quit = false;
    bool m_dropped = false;
    bool m_winner = false;
    std::string m_displayName;
    int32_t m_color = 0;
    std::string m_playerName;
    std::string m_raceDisplayName;
    std::string m_raceName;
    int32_t m_onlineId = 0;
    bool m_human = false;
};

struct CraftData {
    // How a period began and how it ended.
    enum Origin : int32_t { kBuilt = 0, kEvolved = 1, kCaptured = 4, kAssimilated = 5 };
    enum EndKind : int32_t {
        kDestroyed = 0,
        kEvolvedAway = 1,
        kLeftPlay = 4,
        kCapturedAway = 5,
        kAssimilatedAway = 6,
        kSalvaged = 7
    };
    struct GroupEntry {
        int32_t group = 0;
        float epochMark = 0.0f;
    };

    EntityHandle m_handle = 0;
    const GameObjectClass* m_class = nullptr;
    std::string m_name;
    int32_t m_team = 0;
    EntityHandle m_endCause = 0;
    bool m_endByCraft = false;
    float m_startTime = 0.0f;
    float m_endTime = 0.0f;
    int32_t m_origin = kBuilt;
    int32_t m_endKind = kDestroyed;
    std::vector<GroupEntry> m_groups;
};

// The statistic columns written.
enum DebriefingColumn : int32_t {
    kColumnCrewLost = 10,
    kColumnTradeIncome = 11,
    kColumnResearchPods = 16,
    kColumnPlanetsCaptured = 17,
    kColumnPlanetsLost = 18,
    kColumnMostPlanets = 19,
    kColumnMostShips = 20,
};

class DebriefingData {
public:
    static constexpr int32_t kTeams = 9;

    DebriefingData() = default;
    ~DebriefingData();
    DebriefingData(const DebriefingData&) = delete;
    DebriefingData& operator=(const DebriefingData&) = delete;

    // The team records of the set-up (null: none) and its map's computer slots.
    void Initialise(GameSetup* setup);
    // Every record goes, and with them the battle logs (game close).
    void Release();

    // Columns 19 and 20 keep the greater value, the others add it.
    void AddPlayerStat(int32_t column, int32_t team, float value);
    void OnCraftCreated(const GameObject& craft);
    void AddScriptedCraft(const GameObject& object);
    void RemoveCraftRecords(const GameObject& object);
    // The craft's end by the destroyer (0 or gone: none), then the nearest
    // planet's battle log is touched.
    void RecordCraftKilled(const GameObject& craft, EntityHandle destroyer);
    void RecordCraftEvent(const GameObject& craft, int32_t kind);
    void SetCraftOrigin(const GameObject& craft, int32_t origin);
    void RecordCraftGroup(EntityHandle craft, int32_t group);
    void SetCraftName(EntityHandle craft, const char* name);
    void ChangeShipTeam(const GameObject& craft, int32_t team, bool assimilated);
    void RecordPlanetCapture(const char* planetName, int32_t team, float epochMark);
    void MarkTeamQuit(int32_t team);
    void MarkTeamDropped(int32_t team);
    void SetTeamTakenOver(int32_t team, const char* name);
    void MarkTeamWinner(int32_t team);
    void SampleTimeline(float seconds);
    bool HasTeam(int32_t team) const { return GetTeamRecord(team) != nullptr; }
    // The debug overlay's line.
    std::string DescribeCraftRecords() const;

    TeamDebriefing* GetTeamRecord(int32_t team);
    const TeamDebriefing* GetTeamRecord(int32_t team) const;
    // Tests make the records they need.
    TeamDebriefing& MakeTeamRecord(int32_t team);
    // The handle's records in the order their periods began (null: none).
    const std::vector<CraftData>* GetCraftRecords(EntityHandle handle) const;
    // The current record: the last one when the mark is the current one,
    // else the last one that began at or before it.
    CraftData* FindCraftRecord(EntityHandle handle, float epochMark);
    int32_t GetSampleIndex() const { return m_sampleIndex; }
    float GetSampleInterval() const { return m_sampleInterval; }

private:
    void AddRecord(const GameObject& craft);
    void EndCurrent(const GameObject& craft, EntityHandle cause, bool byCraft, int32_t kind);
    void CompressTimeline();

    int32_t m_sampleIndex = -1;
    float m_sampleInterval = 2.0f;
    TeamDebriefing* m_teams[kTeams] = {};
    std::map<EntityHandle, std::vector<CraftData>> m_craftRecords;
};

extern DebriefingData* g_debriefingData;
// Seconds to the next timeline sample.
extern float g_timelineCountdown;
// Set while the capture-the-flag game type builds its flag objects: they
// get no records.
extern bool g_debriefingBuildingFlags;

// The game calendar value now: it advances with the game time.
float CurrentEpochMark();
// The statistics of a new game: made from the set-up and kept in
// g_debriefingData (a previous instance is released first).
void CreateDebriefingData(GameSetup* setup);
// The statistics go at game close.
void DestroyDebriefingData();

// A planet's battle log for the debriefing: the engagements fought near the
// planet, each with its teams, crafts, control groups and the teams'
// relations while it ran. An engagement opens at the first combat report
// and closes at the next report after 300 seconds of game time without
// activity. Every log is on one global list (game close releases it).
// Threads: main thread only. State: statistics; saved with the planet.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "object/Entity.h"

class FileReader;
class FileWriter;
class GameObject;

struct BattleEngagement {
    static constexpr int32_t kTeams = 9;
    float start = 0.0f;  // calendar values; the end is 0 while open
    float end = 0.0f;
    std::vector<int32_t> teams;
    std::set<EntityHandle> participants;
    std::vector<int32_t> groups[kTeams];
    int32_t relations[kTeams][kTeams] = {};
};

class PlanetBattleLog {
public:
    static constexpr float kQuietSeconds = 300.0f;

    explicit PlanetBattleLog(const std::string& name);
    ~PlanetBattleLog();
    PlanetBattleLog(const PlanetBattleLog&) = delete;
    PlanetBattleLog& operator=(const PlanetBattleLog&) = delete;

    // The last activity is now (game time).
    void Touch();
    void RecordCombatant(EntityHandle handle, int32_t team, int32_t group);
    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    const std::vector<BattleEngagement>& GetEngagements() const { return m_engagements; }
    float GetLastActivity() const { return m_lastActivity; }
    bool IsOpen() const { return m_open; }
    int32_t GetCurrent() const { return m_current; }
    const std::string& GetName() const { return m_name; }

    static const std::vector<PlanetBattleLog*>& GetList();
    // The owner's pointer, cleared when the log goes first.
    void SetHolder(PlanetBattleLog** holder) { m_holder = holder; }

private:
    std::vector<BattleEngagement> m_engagements;
    float m_lastActivity = 0.0f;
    bool m_open = false;
    int32_t m_current = -1;
    std::string m_name;
    PlanetBattleLog** m_holder = nullptr;
};

// The log an event at the object belongs to: the only one, else the log of
// the planet nearest the object; none without planets. With no log at all,
// one named after the mission is made first.
PlanetBattleLog* FindBattleLog(const GameObject& object);
// Every log goes, planets' included (game close).
void ReleaseBattleLogs();
// A combat report (an attacked craft's, at most one every 300 seconds):
// both sides join the log of the attacked craft.
void RecordBattleEngagement(uint32_t victim, int32_t victimTeam, int32_t victimGroup, uint32_t attacker,
                            int32_t attackerTeam, int32_t attackerGroup);

// The planet-conquest computer's choice of profile: three strategies
// (planet grab, swarm, defensive) each score the situation from the team's
// strategic map, and the chosen one switches the team to its own profile
// file.
//
// Threads: main thread (the game cycle). State: none of its own beyond the
// strategies; what they read is the map's last update.
#pragma once

#include <cstdint>
#include <vector>

class AI_Team;
class StrategicMap;

enum StrategyKind : int32_t {
    STRATEGY_NONE = 0,
    STRATEGY_PLANET_GRAB = 1,
    STRATEGY_SWARM = 2,
    STRATEGY_DEFENSIVE = 3
};

class Strategy {
public:
    virtual ~Strategy() = default;
    virtual int32_t Evaluate(int32_t enemyTeam, const StrategicMap& map) const = 0;
    virtual void Apply(AI_Team& team) const = 0;
    int32_t kind = STRATEGY_NONE;
};

class SwarmStrategy : public Strategy {
public:
    static constexpr const char* kFile = "palisade_swarm.aip";
    SwarmStrategy() { kind = STRATEGY_SWARM; }
    // The fighting share of the hostile units, in percent.
    int32_t Evaluate(int32_t enemyTeam, const StrategicMap& map) const override;
    void Apply(AI_Team& team) const override;
};

class PlanetGrabStrategy : public Strategy {
public:
    static constexpr const char* kFile = "palisade_planet_grab.aip";
    PlanetGrabStrategy() { kind = STRATEGY_PLANET_GRAB; }
    // 75 when most hostiles orbit, 50 when some do; else by the enemy's
    // countdown and planets.
    int32_t Evaluate(int32_t enemyTeam, const StrategicMap& map) const override;
    void Apply(AI_Team& team) const override;
};

class DefensiveStrategy : public Strategy {
public:
    static constexpr const char* kFile = "palisade_defensive.aip";
    DefensiveStrategy() { kind = STRATEGY_DEFENSIVE; }
    int32_t Evaluate(int32_t, const StrategicMap&) const override { return 25; }
    void Apply(AI_Team& team) const override;
};

// The score of each kind for one situation: H hostile units, O orbiting,
// F fighting; the enemy's countdown and whether it owns a planet.
int32_t SwarmScore(int32_t hostile, int32_t fighting);
int32_t PlanetGrabScore(int32_t hostile, int32_t orbiting, float enemyCountdown, bool enemyOwnsPlanet);

class StrategySystem {
public:
    // Swarm, planet grab, defensive: the order of the scores.
    StrategySystem();
    ~StrategySystem() { ShutDownStrategySystem(); }
    StrategySystem(const StrategySystem&) = delete;
    StrategySystem& operator=(const StrategySystem&) = delete;

    // The kind of the best strategy (the first of equal scores), 0 when
    // none scores above 0.
    int32_t ChooseStrategy(int32_t enemyTeam, const StrategicMap& map) const;
    // Kinds 1..3 switch the team's profile; any other does nothing.
    void ApplyStrategy(AI_Team& team, int32_t kind) const;
    void ShutDownStrategySystem();

    const std::vector<Strategy*>& Strategies() const { return m_StrategyList; }

private:
    std::vector<Strategy*> m_StrategyList;
    bool m_shuttingDown = false;
    Strategy* m_swarm = nullptr;
    Strategy* m_planetGrab = nullptr;
    Strategy* m_defensive = nullptr;
};

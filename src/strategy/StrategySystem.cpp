/*
 * Scores the enemy's situation on a strategic map and turns the best score into a profile switch.
 * ChooseStrategy asks each listed strategy for a score and returns the winner's kind;
 * ApplyStrategy takes a kind and has that strategy call ChooseAIP with its own file. The two are
 * separate steps, so a caller can adjust the kind in between.
 */
#include "strategy/StrategySystem.h"

#include "rules/Team.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "tactical/AITeam.h"

// Truncates to a whole percent: 3 fighting of 8 hostile gives 37. The early return for no hostiles
// also keeps the division from a zero divisor.
int32_t SwarmScore(int32_t hostile, int32_t fighting) {
    if (hostile <= 0) return 0;
    return int32_t(float(fighting) / float(hostile) * 100.0f);
}

int32_t PlanetGrabScore(int32_t hostile, int32_t orbiting, float enemyCountdown, bool enemyOwnsPlanet) {
    if (hostile <= 0) return 0;
    // Exactly half is not enough: 4 orbiting of 8 falls through to 50, while 5 of 8 scores 75.
    if (float(orbiting) / float(hostile) > 0.5f) return 75;
    if (orbiting > 0) return 50;
    // A countdown no int holds counts as long.
    const bool longCountdown = !(enemyCountdown < 300.0f);
    if (longCountdown) return enemyOwnsPlanet ? 25 : 0;
    return 50;
}

int32_t SwarmStrategy::Evaluate(int32_t, const StrategicMap& map) const {
    const int32_t score = SwarmScore(map.GetHostileUnitCount(), map.GetFightingHostileCount());
    LLOG(Strategy_LOG, LOG_LOG, "SwarmStrategy::Evaluate = %d\n", int(score));
    return score;
}

int32_t PlanetGrabStrategy::Evaluate(int32_t enemyTeam, const StrategicMap& map) const {
    const Team* enemy = GetTeam(enemyTeam);
    // Without a team record the countdown is 0 and so counts as short, which scores 50 when there
    // are hostiles but none in orbit.
    const float countdown = enemy ? enemy->conquestTimeLeft : 0.0f;
    const TeamServices& services = GetTeamServices();
    const bool ownsPlanet = services.planetsOwned && services.planetsOwned(enemyTeam) > 0;
    const int32_t score =
        PlanetGrabScore(map.GetHostileUnitCount(), map.GetOrbitingHostileCount(), countdown, ownsPlanet);
    LLOG(Strategy_LOG, LOG_LOG, "PlanetGrabStrategy::Evaluate = %d\n", int(score));
    return score;
}

void SwarmStrategy::Apply(AI_Team& team) const { team.ChooseAIP(kFile); }
void PlanetGrabStrategy::Apply(AI_Team& team) const { team.ChooseAIP(kFile); }
void DefensiveStrategy::Apply(AI_Team& team) const { team.ChooseAIP(kFile); }

StrategySystem::StrategySystem() {
    m_swarm = new SwarmStrategy();
    m_planetGrab = new PlanetGrabStrategy();
    m_defensive = new DefensiveStrategy();
    // The list owns the three objects; the member pointers are only aliases through which
    // ApplyStrategy finds a kind.
    m_StrategyList = {m_swarm, m_planetGrab, m_defensive};
}

int32_t StrategySystem::ChooseStrategy(int32_t enemyTeam, const StrategicMap& map) const {
    int32_t best = 0, kind = STRATEGY_NONE;
    for (const Strategy* s : m_StrategyList) {
        const int32_t score = s->Evaluate(enemyTeam, map);
        // The strict comparison lets the earlier entry win a tie: swarm at 25 is kept over the
        // defensive strategy's fixed 25.
        if (score > best) {
            best = score;
            kind = s->kind;
        }
    }
    LLOG(Strategy_LOG, LOG_LOG, "StrategySystem::ChooseStrategy: enemy %d, kind %d (score %d)\n",
         int(enemyTeam), int(kind), int(best));
    return kind;
}

void StrategySystem::ApplyStrategy(AI_Team& team, int32_t kind) const {
    const Strategy* s = kind == STRATEGY_PLANET_GRAB ? m_planetGrab
                        : kind == STRATEGY_SWARM     ? m_swarm
                        : kind == STRATEGY_DEFENSIVE ? m_defensive
                                                     : nullptr;
    if (!s || m_shuttingDown) return;
    LLOG(Strategy_LOG, LOG_LOG, "StrategySystem::ApplyStrategy: team %d, kind %d\n", int(team.TeamID),
         int(kind));
    s->Apply(team);
}

void StrategySystem::ShutDownStrategySystem() {
    // Set before anything is deleted, so ApplyStrategy does nothing from here on. A second run,
    // from the destructor after an explicit call, finds the list empty.
    m_shuttingDown = true;
    while (!m_StrategyList.empty()) {
        delete m_StrategyList.front();
        m_StrategyList.erase(m_StrategyList.begin());
    }
    m_StrategyList.shrink_to_fit();
    m_swarm = m_planetGrab = m_defensive = nullptr;
}

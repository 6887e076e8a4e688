// The fleet kinds of the strategic AI's goals and of the strike forces:
// attack fleets (a rally point short of the target, then in, then fight
// until it is quiet), strike forces (attack fleets that gather a team's new
// ships and answer distress calls and attack goals), defend fleets (hold an
// area and its allied starbases), escort fleets (guard one craft), explore
// fleets (gather, wait, scatter scouting) and move fleets (to a point in a
// formation). Each is a stage machine run from its Update; every stage
// entered is logged on "FLEET_LOG".
//
// Threads: main thread (the AI tick). State: simulation state, saved with
// the fleet list.
#pragma once

#include <cstdint>
#include <vector>

#include "strategy/AIFleet.h"

class AI_Team;
class Craft;
class Goal;

class AttackFleet : public AIFleet {
public:
    enum Stage : int32_t { k_ATTACK_IDLE = 0, k_ATTACK_RALLY = 1, k_ATTACK_MOVE_IN = 2, k_ATTACK_ATTACK = 3 };
    static constexpr float kRallyDistance = 1200.0f;
    static constexpr float kGatheringSlack = 300.0f;
    static constexpr float kRallyTimeout = 60.0f;
    static constexpr float kNearRadius = 300.0f;
    static constexpr float kFarRadius = 700.0f;
    static constexpr float kFarShare = 0.25f;
    static constexpr float kQuietTime = 7.0f;
    static constexpr float kHitWindow = 20.0f;

    const AIFleetFactory* GetFactory() const override;
    void GetStageName(char* buffer, int32_t length) const override;
    void Update(float seconds) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    // Stores the stage and runs its entry action.
    void SetStage(int32_t stage);

    int32_t m_attackStage = k_ATTACK_IDLE;
    float m_rallyStartTime = 0.0f;
    Vector3 rallyPoint;
    float m_attackTime = 0.0f;

protected:
    // The strike force's step before the stages (none here).
    virtual void BeforeStages() {}
    void RunStages();
    bool HasArrived() const;
};

class AIStrikeForceFleet : public AttackFleet {
public:
    enum StrikeStage : int32_t { k_STRIKE_FORCE_IDLE = 0, k_STRIKE_FORCE_COMMITTED = 1 };
    static constexpr float kRetargetFactor = 0.8f;

    AIStrikeForceFleet();
    ~AIStrikeForceFleet() override;

    const AIFleetFactory* GetFactory() const override;
    void GetStageName(char* buffer, int32_t length) const override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    bool IsCommitted() const { return m_strikeForceStage == k_STRIKE_FORCE_COMMITTED; }
    // Idle, sent to the point and committed with the value.
    void Commit(const Vector3& point, float value);
    void Uncommit();

    int32_t m_strikeForceStage = k_STRIKE_FORCE_IDLE;
    float committedGoalValue;
    bool newShipFlag = false;

protected:
    void BeforeStages() override;
};

// Every strike force of every team, in creation order.
const std::vector<AIStrikeForceFleet*>& GetStrikeForceList();
// A new computer craft joins its team's newest strike force with room (a
// new one when none); utility ships and stations never join.
void JoinStrikeForce(Craft& craft);
// Every uncommitted strike force of the team is sent to the point.
void SendStrikeForces(int32_t team, const Vector3& point);
// The strategic cycle's strike-force step: acts only when the team's map
// was updated in this tick (mapUpdated), on the team's top goals.
void AssignStrikeForces(AI_Team& team, bool mapUpdated);
// The same over a goal list in the scheduler's order (attack-base and
// attack goals are taken, the others passed by).
void AssignStrikeForcesToGoals(int32_t team, const std::vector<const Goal*>& goals);

class DefendFleet : public AIFleet {
public:
    enum Stage : int32_t { k_DEFEND_IDLE = 0, k_DEFEND_RALLY = 1, k_DEFEND_DEFENSE = 2 };
    static constexpr float kGatheringRadius = 1000.0f;
    static constexpr float kRallyTimeout = 15.0f;
    static constexpr float kStationRadius = 750.0f;
    static constexpr float kStationRefresh = 10.0f;
    static constexpr float kRepositionInterval = 20.0f;
    static constexpr float kHitWindow = 6.0f;

    const AIFleetFactory* GetFactory() const override;
    void GetStageName(char* buffer, int32_t length) const override;
    void Update(float seconds) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    void RefreshStations(bool forced);

    int32_t m_DefendStage = k_DEFEND_IDLE;
    float m_rallyStartTime = 0.0f;
    float m_lastMoveTime = 0.0f;
    Vector3 m_defensiveLocation;
    float m_stationAddTime = 0.0f;
    std::vector<uint32_t> m_stationsToDefend;
};

class EscortFleet : public AIFleet {
public:
    enum Stage : int32_t { k_ESCORT_IDLE = 0, k_ESCORT_RALLY = 1, k_ESCORT_DEFENSE = 2 };
    static constexpr float kGatheringRadius = 1000.0f;
    static constexpr float kRallyTimeout = 15.0f;

    const AIFleetFactory* GetFactory() const override;
    void GetStageName(char* buffer, int32_t length) const override;
    void Update(float seconds) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    int32_t m_EscortStage = k_ESCORT_IDLE;
    float m_rallyStartTime = 0.0f;
    float m_lastMoveTime = 0.0f;
    Vector3 m_defensiveLocation;
};

class ExploreFleet : public AIFleet {
public:
    enum Stage : int32_t { k_EXPLORE_IDLE = 0, k_EXPLORE_RALLY = 1, k_EXPLORE_WAIT = 2, k_EXPLORE_SCOUT = 3 };
    static constexpr float kGatheringRadius = 250.0f;
    static constexpr float kRallyTimeout = 120.0f;
    static constexpr float kWaitTime = 8.0f;

    const AIFleetFactory* GetFactory() const override;
    void GetStageName(char* buffer, int32_t length) const override;
    void Update(float seconds) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    int32_t m_ExploreStage = k_EXPLORE_IDLE;
    float m_rallyStartTime = 0.0f;
    Vector3 m_rallyLocation;
    float m_waitStart = 0.0f;
};

class MoveFleet : public AIFleet {
public:
    enum Stage : int32_t { k_MOVE_IDLE = 0, k_MOVE_FORMUP = 1, k_MOVE_TRANSIT = 2 };
    static constexpr float kArrivalRadius = 800.0f;
    static constexpr float kTransitTimeout = 60.0f;
    static constexpr float kFormUpTime = 6.0f;

    MoveFleet() { formation = 1; }
    const AIFleetFactory* GetFactory() const override;
    void GetStageName(char* buffer, int32_t length) const override;
    void Update(float seconds) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    virtual void SetFormation(int32_t index) { formation = index; }

    int32_t m_MoveStage = k_MOVE_IDLE;
    float m_transitStartTime = 0.0f;
    float m_formStart = 0.0f;
};

// The factories of this folder's kinds ("AIStrikeForceFleet", "Attack",
// "Defend", "Escort", "Explore", "Move").
AIFleetFactory& StrikeForceFleetFactory();
AIFleetFactory& AttackFleetFactory();
AIFleetFactory& DefendFleetFactory();
AIFleetFactory& EscortFleetFactory();
AIFleetFactory& ExploreFleetFactory();
AIFleetFactory& MoveFleetFactory();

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
class AiCmdInfo;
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

// The two kinds that break into a defended place: gather at a rally point
// short of the destination, break through the enemy's armed starbases near
// it one after another (the breach), then move in, fight and send a ship to
// dock with a planet there. One layout and save record, two stage machines.
class SiegeLayoutFleet : public AIFleet {
public:
    enum Stage : int32_t {
        k_SIEGE_IDLE = 0,
        k_SIEGE_RALLY = 1,
        k_SIEGE_BREACH = 2,
        k_SIEGE_ATTACK = 3,
        k_SIEGE_DEFENSE = 4,
        k_SIEGE_RETREAT = 5
    };
    static constexpr float kRallyDistance = 1400.0f;
    static constexpr float kBreachRadius = 400.0f + 1400.0f;
    static constexpr float kBreachRefresh = 30.0f;
    static constexpr float kHitWindow = 3.0f;
    // Records of more are damaged (the member limit bounds them).
    static constexpr int32_t kMaxRecordList = AIFleet::kMaxMembers;

    struct BreachTarget {
        uint32_t m_turretID = 0;
        float m_distanceFromRally = 0.0f;
    };

    void GetStageName(char* buffer, int32_t length) const override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    // The destination moved kRallyDistance towards the first live member;
    // false when no direction is had (no member, or one on the destination).
    bool ComputeRallyLocation(Vector3& out) const;
    void RefreshBreachTargets(bool forced);
    // The artillery when the fleet has any, else the combat ships, else
    // null.
    const std::vector<uint32_t>* AttackingGroup() const;
    void AttackCurrentTurret(const std::vector<uint32_t>& group);
    void RespondToAttacks();

    int32_t m_siegeStage = k_SIEGE_IDLE;
    float m_rallyStartTime = 0.0f;
    Vector3 m_rallyLocation;
    std::vector<BreachTarget> m_breachTargets;
    int32_t m_targetTurretIndex = 0;
    bool m_breachOrdersGiven = false;
    std::vector<int32_t> m_targetList;
    float m_breachCheckTime = 0.0f;
    uint32_t m_chumpWeSentToSpot = 0;
    uint32_t m_targetWereSpotting = 0;
    uint32_t m_orbitingShip = 0;
    uint32_t m_planetWeWant = 0;

protected:
    // The entry actions both kinds share (breach, defense, retreat).
    void EnterSharedStage(int32_t stage);
    // The attack stage's update: the turrets left, the hits, the planet.
    void UpdateAttackStage();
    // Sends a ship to dock with the planet wanted, each kind by its rule.
    virtual void CaptureStep() = 0;
    // m_planetWeWant names a live planet not of an allied team; cleared
    // otherwise.
    Craft* WantedPlanet();
    // The ships the breach orders go to: every live one but the chump.
    void OrderBreach(const std::vector<uint32_t>& group, uint32_t turret);
};

class PlanetCaptureFleet : public SiegeLayoutFleet {
public:
    static constexpr float kGatheringRadius = 1000.0f;
    static constexpr float kRallyTimeout = 60.0f;
    static constexpr float kDockPatience = 20.0f;

    const AIFleetFactory* GetFactory() const override;
    void Update(float seconds) override;
    // Stores the stage and runs its entry action.
    void SetStage(int32_t stage);

private:
    void CaptureStep() override;
};

class SiegeFleet : public SiegeLayoutFleet {
public:
    const AIFleetFactory* GetFactory() const override;
    void Update(float seconds) override;
    void SetStage(int32_t stage);

private:
    void CaptureStep() override;
};

// A player's group moved in formation: holds the group behind its lead
// ship. The formation manager makes, fills, splits and stages these; the
// lead ship's process reports each new command it receives.
class UserFormationFleet : public AIFleet {
public:
    enum Stage : int32_t { k_USER_FORMATION_IDLE = 0, k_USER_FORMATION_RALLY = 1, k_USER_FORMATION_MOVE = 2 };
    static constexpr float kArrivalRadius = 700.0f;
    static constexpr float kFarShare = 0.25f;

    UserFormationFleet() : UserFormationFleet(0) {}
    explicit UserFormationFleet(int32_t formationIndex) : m_formation(formationIndex) {}

    const AIFleetFactory* GetFactory() const override;
    void GetStageName(char* buffer, int32_t length) const override;
    void Update(float seconds) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    GameObject* GetLeadShipObject() override;

    void SetRallyLocation(const Vector3& at) { m_rallyLocation = at; }
    void SetStage(int32_t stage);
    void OnLeaderCommand(const AiCmdInfo& command);
    bool IsWarping() const;
    // The fleet that should hold exactly these ships: this one, or a new
    // one split off with them.
    UserFormationFleet* Split(const uint32_t* ships, int32_t count);

    int32_t m_formation = 0;
    Vector3 m_rallyLocation;
    int32_t m_UserFormationStage = k_USER_FORMATION_IDLE;
    float m_rallyStartTime = 0.0f;
    int32_t m_leadersCommandWhat = 0;
    int32_t m_lastMovementCommandWhat = 0;
    bool m_formationlessMove = false;

private:
    void CheckLeader();
};

// The planet search radius of both siege kinds (sim-affecting).
extern float cfg_PLANET_CAPTURE_DISTANCE;

// The factories of this folder's kinds ("AIStrikeForceFleet", "Attack",
// "Defend", "Escort", "Explore", "Move").
AIFleetFactory& StrikeForceFleetFactory();
AIFleetFactory& AttackFleetFactory();
AIFleetFactory& DefendFleetFactory();
AIFleetFactory& EscortFleetFactory();
AIFleetFactory& ExploreFleetFactory();
AIFleetFactory& MoveFleetFactory();
// "PlanetCapture" (older saves wrote "Siege" for both kinds), "Siege" and
// "UserFormation".
AIFleetFactory& PlanetCaptureFleetFactory();
AIFleetFactory& SiegeFleetFactory();
AIFleetFactory& UserFormationFleetFactory();

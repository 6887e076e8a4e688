// The craft process: the unit process of every craft. It takes the command
// records a craft receives (the object's next command), checks whether the
// craft can carry them out, remembers a 32-byte summary, starts them by kind
// and from then on runs the update of the command's kind once per mission
// update. It also holds the craft's standing orders (tactics, energy and
// weapon autonomy), its paths, its docking, queue, orbit and formation
// state, its combat situation and avoidance interface, and answers the
// interface's questions (may the craft take a command, what is it doing).
//
// The behaviours that the start and update tables name (movement, attack,
// follow, guard, patrol, scout, docking, building) fill the routines below
// marked as call sites; until then the dispatch reaches them and they only
// keep PrimaryCommand on the started kind.
//
// Threads: main thread (the game cycle; the interface asks the queries).
// State: simulation state, saved with the mission; the status text is
// presentation. Every reference to another object is a handle looked up at
// each use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "core/Vector3.h"
#include "net/AiCmdInfo.h"
#include "tactical/AiProcess.h"
#include "tactical/AvoidanceInterface.h"
#include "tactical/CombatSituation.h"
#include "services/WorldSave.h"

class AiPath;
class AI_Team;
class Craft;
class CraftClass;
class GameObject;

extern float cfg_NEUTRAL_AGGRO_RANGE;
extern float cfg_DEFENSIVE_AGGRO_RANGE;
extern int cfg_useAltGoalPointModification;
// The attack behaviour's tunables (sim-affecting).
extern float cfg_AttackMessageTime;
extern int cfg_FleeDisable;
extern int cfg_AllowAItoControlWarp;
extern int cfg_AICONTROLLED_DEFAULT_MANEUVER;
// The attack manoeuvres' tunables (sim-affecting).
extern float cfgCIRCLE_RADIUS_MODIFIER;
extern float cfgCLOVERLEAF_RADIUS_MODIFIER;
extern float cfgFLYBY_LENGTH_MODIFIER;
extern float cfgFLYBY_RECALC_DISTANCE_COEFF;
extern float cfgFLYBY_RADIUS_MODIFIER;
extern float cfgFLYBY_FOCUS_RADIUS_MODIFIER;
extern float cfg_cloverleafYThreshold;

// The summary of a command: 32 little-endian bytes in saves.
struct CommandInfo {
    static constexpr int32_t kBytes = 32;

    int32_t ArgType = 0;
    int32_t what = CMD_NONE;
    uint32_t who = 0;
    Vector3 endPoint;  // the last point of the command's path, or the origin
    int32_t param = 0;
    uint8_t turnOn = 0;

    static CommandInfo FromCommand(const AiCmdInfo& command);
    void ToBytes(uint8_t (&bytes)[kBytes]) const;
    static CommandInfo FromBytes(const uint8_t (&bytes)[kBytes]);
};

// What the craft process asks of subsystems that are not built yet: the AI
// manager, AI profiles, the strike force, exploration, fleets, the game
// type, captains, queues, producers, planets, holographic effects, the drone
// swarm, direct control, transports of crew and sounds. Every entry is named
// after its operation; unset it answers as stated, so crafts take commands
// before those exist (and tests can stand in for them).
// The mission's weapon-fire switch: while off, no craft looks for targets
// around it and fires (every world load sets it on again).
extern bool g_weaponsFireEnabled;

struct CraftProcessServices {
    // AI manager: the team slot is in use with its aggressive flag (unset:
    // no); a derelict craft has stopped (tactical: the salvage behaviours'
    // derelict list, not built yet).
    bool (*isAggressiveAiSlot)(int32_t team) = nullptr;
    void (*derelictStopped)(Craft& craft) = nullptr;
    // AI profile of a team: present, "fleetAIRatio", "patrol_one_in_n"
    // (strategy).
    bool (*hasAiProfile)(int32_t team) = nullptr;
    float (*profileFleetAIRatio)(int32_t team) = nullptr;
    int32_t (*profilePatrolOneInN)(int32_t team) = nullptr;
    // The craft joins its team's strike force (strategy).
    void (*enlistInStrikeForce)(Craft& craft) = nullptr;
    // The exploration grid of a team marks the cell under a point explored
    // (strategy).
    void (*markExplored)(int32_t team, const Vector3& point) = nullptr;
    // Fleets: the owner's fleet is a user formation fleet (told of the
    // leader's command); whether a command dissolves the fleet (the two
    // questions); every ship leaves the fleet.
    bool (*isUserFormationFleet)(int32_t fleet) = nullptr;
    void (*noteLeaderCommand)(int32_t fleet, const AiCmdInfo& command) = nullptr;
    bool (*fleetDissolvesOnCommand)(int32_t fleet, int32_t question) = nullptr;
    void (*dissolveFleet)(int32_t fleet) = nullptr;
    void (*setFleetOrientation)(int32_t fleet, const Vector3& orientation) = nullptr;
    // The captain's per-update tick (object: the captains).
    void (*captainTick)(Craft& craft, float dt) = nullptr;
    // Queues (terrain's queue managers, installed by the craft processes'
    // wiring): a QUEUE command joins the station's queue that holds the
    // craft.
    void (*joinQueue)(Craft& craft, uint32_t station) = nullptr;
    // The docking queues of stations, shipyards and wormholes (unset: no
    // queue). A queue is opaque here; the process keeps the one it stands in
    // as QueueManagerPtr. The shipyard's docking queue; the queue a
    // station's queue provider names for the craft (terrain: the stations).
    void* (*dockingQueueOf)(GameObject& shipyard) = nullptr;
    void* (*providerQueueOf)(GameObject& station, Craft& craft) = nullptr;
    // QueueManager::GetQueuePosition, ::Add (the process then stands in the
    // queue, the leave request cleared, the craft's queue destination set),
    // ::CanLeave and ::Remove.
    Vector3 (*queueEntryPoint)(void* queue, const Craft& craft) = nullptr;
    void (*queueAdmit)(void* queue, Craft& craft) = nullptr;
    bool (*queueCanLeave)(void* queue, const Craft& craft) = nullptr;
    void (*queueRemove)(void* queue, Craft& craft) = nullptr;
    // Stations (terrain: shipyards and starbases, not built yet):
    // Shipyard::FindNearest for a team (null: none); the team's live repair
    // stations with the number of crafts in each one's queue, at most max
    // (the count written).
    GameObject* (*nearestShipyard)(const GameObject& from, int32_t team) = nullptr;
    int32_t (*repairStations)(int32_t team, GameObject** stations, int32_t* queued, int32_t max) = nullptr;
    // Freighters (installed by the craft processes' wiring): the waiting
    // flag, and the assigned resource object dropped when it is live and
    // holds a non-zero amount.
    void (*setFreighterWaiting)(Craft& freighter, bool waiting) = nullptr;
    void (*dropHeldResourceAssignment)(Craft& freighter) = nullptr;
    // Wormholes (installed by the craft processes' wiring): the object takes
    // queues (is a wormhole), Wormhole::CanBeUsedBy.
    bool (*takesQueues)(const GameObject& object) = nullptr;
    bool (*wormholeUsableBy)(const GameObject& wormhole, const Craft& craft) = nullptr;
    // Nebulas (installed by the craft processes' wiring): the point lies
    // inside a concealing nebula.
    bool (*insideConcealingNebula)(const Vector3& point) = nullptr;
    // Producers: the owner is one, a build is in progress, release its build
    // state (a building rig gives its build up), set its rally point
    // (terrain: the stations' production).
    bool (*isProducer)(const GameObject& object) = nullptr;
    bool (*producerBuilding)(const GameObject& object) = nullptr;
    void (*releaseBuildState)(GameObject& object) = nullptr;
    void (*setRallyPoint)(GameObject& object, const Vector3& point) = nullptr;
    // Planets: the command post value; the planet handed to team 0
    // (terrain: the planets).
    int32_t (*planetCommandPost)(const GameObject& planet) = nullptr;
    void (*handPlanetToTeam0)(GameObject& planet) = nullptr;
    // Planet::AddOrbiter: the planet learns of a craft circling it (terrain:
    // the planets).
    void (*addOrbiter)(GameObject& planet, uint32_t craft) = nullptr;
    // A timed holographic effect with its creation flag set (SPECIAL_ATTACK;
    // weapons: the special object effects).
    bool (*hasCreatingHoloEffect)(const GameObject& object) = nullptr;
    // The owner is held by a drone swarm (weapons).
    bool (*heldByDroneSwarm)(const GameObject& object) = nullptr;
    // Direct control: the craft is the proxy, its preparation and steering;
    // the craft flown directly, its three steps (object: the direct-control
    // mode, not built yet).
    bool (*isDirectControlProxy)(const Craft& craft) = nullptr;
    void (*updateDirectControlProxy)(Craft& craft, float dt) = nullptr;
    bool (*isUnderDirectControl)(const Craft& craft) = nullptr;
    void (*directControlSteps)(Craft& craft, float dt) = nullptr;
    // What the player steers the proxy with: the yaw and pitch inputs (ui:
    // the input layer; unset: none) and the chase offset in the craft's frame
    // (the direct-control mode; unset: the origin).
    void (*directControlInputs)(const Craft& craft, float& yaw, float& pitch) = nullptr;
    Vector3 (*directControlChaseOffset)(const Craft& craft) = nullptr;
    // The session transport has a round due (local timing).
    bool (*isRoundDue)() = nullptr;
    // Crew: transport to a target (cancel, start, special; the special one
    // is the special flags', weapons).
    bool (*canTransportTo)(const Craft& craft, const Craft& target) = nullptr;
    void (*cancelTransport)(Craft& craft) = nullptr;
    void (*startTransport)(Craft& craft, Craft& target) = nullptr;
    void (*startSpecialTransport)(Craft& craft, Craft& target) = nullptr;
    // Docked craft leaves (UNDOCK: terrain, the docks); decommissioning
    // starts (object).
    void (*undockCraft)(Craft& craft) = nullptr;
    void (*startDecommission)(Craft& craft) = nullptr;
    // Weapons: Craft::fire_at_regular, GameObject::FireWeaponByTag (target
    // may be null), the beam order time, beam firing stops.
    void (*fireAtRegular)(Craft& craft, GameObject& target, int32_t mode) = nullptr;
    void (*fireWeaponByTag)(Craft& craft, uint32_t tag, GameObject* target) = nullptr;
    // The index of a weapon class in the object's weapon system; -1 none.
    int32_t (*weaponIndex)(const GameObject& object, const ObjectClass* weaponClass) = nullptr;
    // Sounds and voices (presentation: no lockstep draw, no state): the
    // race's engine start sound on the owner, the class's unit voice entry,
    // an advisor event for a team.
    void (*playEngineStart)(Craft& craft, const char* sound) = nullptr;
    void (*unitVoice)(Craft& craft, int32_t entry) = nullptr;
    void (*advisorEvent)(int32_t event, Craft& at, int32_t team) = nullptr;
    // The audio manager's voice switch, a byte compared with 1 (unset: 1).
    int32_t (*voiceSwitch)() = nullptr;
    // The command interface's mode query (src/command); asked only for the
    // local node's crafts and only to pick a voice line. Unset: 0.
    int32_t (*interfaceModeQuery)() = nullptr;
    // The debug display (presentation): a text block in the craft panel's
    // area, and a world line with its colour.
    void (*debugText)(const Rect2f& area, const std::vector<std::string>& lines) = nullptr;
    void (*debugLine)(const Vector3& from, const Vector3& to, const float rgb[3]) = nullptr;
};
CraftProcessServices& GetCraftProcessServices();

// The serial counter of started commands: one per game, reset when a game
// opens and saved with the mission.
int32_t GetCommandCounter();
void SetCommandCounter(int32_t value);

class CraftProcess : public AiProcess {
public:
    // Acceptance codes of CanAcceptCommand; below kAccepted refuses.
    enum : int32_t {
        REFUSE_QUEUE = 3,
        REFUSE_BUILDING = 4,
        REFUSE_SCRIPT_LOCKED = 5,
        REFUSE_HOLO = 6,
        REFUSE_DECOMMISSIONING = 7,
        REFUSE_UNABLE = 8,
        ACCEPTED = 11,
    };

    CraftProcess();
    ~CraftProcess() override;

    // --- AiProcess ---
    bool Load(FileReader& reader) override;
    bool PostLoad() override;
    bool Save(FileWriter& writer) override;
    const SObjectRegistrar* GetClass() const override;
    void Init(AiMission* mission, GameObject* owner, uint8_t param) override;
    Craft* GetTarget() override;
    void DebugDraw(const Rect2f& area, int32_t view) override;
    // The text of the craft panel of the debug display for a view (6 the
    // ship systems, 7 the energy triangle); empty for the other views,
    // which draw lines. Presentation: reads the simulation, writes nothing.
    std::vector<std::string> DebugPanelLines(int32_t view) const;
    void Update(float dt) override;
    // The crew is disrupted (a timed crew-disruption effect holds it).
    void SetCrewDisrupted(bool on) { m_crewDisrupted = on; }
    bool IsCrewDisrupted() const { return m_crewDisrupted; }

    // --- the craft process's own, in slot order ---
    virtual int32_t CanAcceptCommand(int32_t kind, bool leaveQueue);
    virtual void GetStatusText(std::string& text);
    virtual void OnNewCommand(const AiCmdInfo& command);
    virtual void StartCommand(const AiCmdInfo& command);
    virtual void UpdateByKind(float dt);
    virtual void UpdateGo(float dt);
    virtual void UpdateFollow(float dt);
    virtual bool MoveTo(float x, float y, float z);
    virtual bool MoveToFar(float x, float y, float z);
    void RouteStraightTo(const Vector3& p);
    virtual void UpdateAttack(float dt);
    virtual void UpdateQueue(float /*dt*/) {}
    virtual void UpdateStop(float dt);
    virtual void UpdateFormationHeading(float dt);
    // The craft flies to its formation place beside its fleet's leader,
    // along the fleet's heading (or the leader's); false when it declines.
    virtual bool KeepFormationPlace(bool useFleetOrientation);
    virtual void UpdateWeaponQueue(float dt);
    virtual void UpdateBuild(float dt);
    virtual void UpdateCancelBuild(float dt);
    virtual void ApproachStationQueue(GameObject* station, Craft* craft);
    virtual void UpdateGuard(float dt);
    virtual void UpdateScout(float dt);
    virtual void UpdateSearchAndDestroy(float dt);
    virtual void SetFormationNum(int32_t n) { FormationNum = n; }
    // This craft's slot position minus its formation leader's, at the
    // formation scale: false unless the leader is a live craft of the same
    // formation number and both hold slots of that formation.
    bool SlotOffsetFromLeader(Vector3& offset) const;
    // The same offset stored as OffsetToTarget.
    bool UpdateFormationOffset();
    virtual bool IsBuilding() const;

    // --- station keeping, orbit and docking (CraftFormationKeeping.cpp) ---
    // True when the craft is in place beside the leader (nothing more to do).
    bool KeepStationRelative(GameObject& leader, const Vector3& heading, float speed);
    void SetFormationSlot(int32_t slot, float scale);
    void SetFleetLeader(uint32_t handle);
    bool IsOrbitingTarget(const GameObject* object) const;

    // --- docking and repair (CraftDocking.cpp) ---
    // A computer craft with working weapons that can attack, itself or the
    // station hit in the last second: it does not enter the queue.
    bool IsFightingAtDock(const GameObject& station) const;
    // The go update's last leg: to the entry point of the queue holder
    // named by QueueDestination, then into its queue with QUEUE.
    void JoinQueueAtEnd();
    // The live repair station of the team with the least travel time plus
    // 5 per craft in its queue; null when none.
    GameObject* BestRepairStation() const;

    // --- the follow, guard, patrol and idle behaviours (CraftBehaviours.cpp) ---
    void StartFollow(const AiCmdInfo& command, bool speak);
    void StartPatrol(const AiCmdInfo& command, bool speak);
    void StartScout(const AiCmdInfo& command, bool speak);
    void StartSearchAndDestroy(const AiCmdInfo& command, bool speak);
    // The leader's planned path shifted by offset in each segment's frame,
    // given as a fully planned GO; STOP when the leader has no plan.
    void FollowPathOffset(GameObject& leader, const Vector3& offset);
    void SetMovingToObject(const GameObject* object);
    GameObject* GetMovingToObject() const;
    void HoldPosition();
    bool IsTransportingTo(const GameObject* object) const;
    void SetScriptLocked(bool on) { scriptLocked = on; }
    // A friendly craft within sensor range hit in the last second: its
    // shooter and itself (both 0 when only its own shot landed).
    bool FindAllyUnderAttack(uint32_t& shooter, uint32_t& victim) const;
    bool PickRandomHuntPoint(Vector3& out) const;
    Vector3 GetRetreatPoint() const;
    // WORMHOLE on the wormhole a followed or guarded craft heads for,
    // remembering it and keeping the current command for afterwards; STOP
    // (false) when the craft may not use it.
    bool GoThroughWormhole(GameObject& wormhole);
    // The scout's next hunt point once it arrived or got stuck.
    void NextScoutPoint(bool stuckNow);
    // The draw of PickRandomHuntPoint on one axis of the playable box.
    static float HuntScale(float minV, float maxV);

    // --- intake helpers and standing orders ---
    void SetPrimaryCommand(int32_t kind);
    void TakeCommandPath();
    bool Deque(bool leaveQueue);
    void ClearCommandKeepTarget();
    void ResumeAfterWormhole();
    void DecideScoutRole();
    float GetAggroRange() const;
    bool IsWithinAggroRange(const GameObject& object) const;
    bool IsOutsideAggroRange(const Vector3& a, const Vector3& b) const;
    // Fire orders for one weapon kind (tags "VORL", "VXTP", ...).
    void OnFireOrder(uint32_t tag, bool pressed);
    void OnLinkedFireOrder(uint32_t tag, bool pressed);
    // The attack behaviour's target (0 clears); also the combat situation's.
    void SetTarget(uint32_t handle);
    uint32_t GetTargetHandle() const { return combat ? combat->target : 0; }
    // The four-character kind tag as a word ("VORL").
    static uint32_t KindTag(const char (&tag)[5]);

    // --- the attack behaviour (CraftAttack.cpp) ---
    // Manoeuvre codes of chosenAttackMode and m_desiredAttackMode.
    enum : int32_t {
        ATTACK_MODE_NONE = 0,
        ATTACK_MODE_FLYBY = 1,
        ATTACK_MODE_HOLD_SPEED = 5,
        ATTACK_MODE_FACE = 6,
        ATTACK_MODE_CHASE = 8,
        ATTACK_MODE_CIRCLE = 10,
        ATTACK_MODE_CLOVERLEAF = 11,
    };
    void StartAttack(const AiCmdInfo& command, bool speak);
    void SetAttackMode(const AiCmdInfo& command);
    void PrepareCombat();
    // The target-visible answer.
    bool UpdateAttackTarget();
    GameObject* FindTarget(bool ignoreHidden, bool useCurrent);
    bool IsValidTarget(GameObject* object, bool onlyAttackers, bool ignoreHidden) const;
    void AutoFireAt(GameObject* object, bool preferAll);
    bool TryQueuedSpecial();
    bool FireQueuedSpecial();
    void ProposeSpecialWeapons();
    bool ProposeSpecialWeaponsDocked();
    // The best special weapon of the craft against the situation's
    // candidates, scored in list order by its class; true when an active
    // special other than the craft's own queued one was met (the scoring
    // stops there).
    struct SpecialOffer {
        float score = 0.0f;
        int32_t weapon = -1;
        uint32_t target = 0;
        bool isPoint = false;
        Vector3 point;
    };
    bool ScoreSpecialWeapons(CombatSituation& situation, SpecialOffer& best);
    // Fires an offer at once (point, no target or object); true when a shot left.
    bool FireSpecialOffer(const SpecialOffer& offer);
    // The team record keeps the offer when it beats its current score.
    void OfferToTeam(AI_Team& record, const SpecialOffer& offer, float score);
    bool FireTeamProposal(AI_Team& team);
    // The second value has no effect (kept for the callers' form).
    // True when the craft gave itself DOCK at a repair station.
    bool RetreatForRepair(float threshold, float unused, bool checkRecentHit);
    bool NeedsToApproach(bool& inRange);
    bool CheckFleetTarget();
    void ApproachTarget();
    void UpdateWeaponRange();
    // True when the transport handled this cycle's attack.
    bool UpdateTransportAttack();
    // The leash of the stop and guard behaviours: an attack that strays
    // beyond the aggro range from it ends.
    void SetLeashPoint(const Vector3& point);
    void SetLeashObject(const GameObject& object);
    void ClearLeash();
    bool IsLeashSet() const { return leashSet; }
    bool IsBeyondLeash();
    bool MayBreakOffToEngage() const;
    bool CanDecloakToFire() const;
    // The craft's collision handling reports a body it ran into.
    void OnBumpedInto(GameObject& object);
    // A self-chosen ATTACK: a craft that is not human-controlled and is on
    // STOP, GO, PATROL or GUARD first queues a copy of that command, so it
    // resumes it after the fight.
    void AttackOnOwnInitiative(GameObject& target);

    // --- the attack manoeuvres (CraftManeuvers.cpp) ---
    void UpdateAttackMovement();
    void AttackInFormation();
    void DoManeuver(Craft* target);
    void FaceTarget();
    void CircleTarget(GameObject& target);
    void SteerOnCircle(const Vector3& centre, float radius, bool clockwise);
    void StartCloverleaf(GameObject& target);
    void CloverleafStep(const Vector3& centre, float radius, float offset);
    bool CloverleafFits(const Vector3& centre, float radius, float offset) const;
    void FlyBy(GameObject& target);
    void FlyByPath(const Vector3& point, float radius, GameObject* target);
    // The run is over (finished at its end, or dropped as too far): the
    // next one is planned from here.
    void EndFlyByRun(const Vector3& at, bool finished);
    void KeepInMapHeight(Vector3& direction) const;
    // The manoeuvres' geometry: the circle's radius and centre height; the
    // cloverleaf's a, loop radius c and leaf offset d; the fly-by's height
    // for a target at y; the closing-in margin for a weapon range; the
    // computer's manoeuvre for a draw r in [0, 1].
    static void CircleGeometry(float targetRadius, float R6, float craftY, float& radius, float& centreY);
    static void CloverleafGeometry(float targetRadius, float R6, float sensorRange, float& a, float& c,
                                   float& d);
    static float FlyByHeight(float y);
    static float ApproachMargin(float range);
    static int32_t ChooseManeuver(float r, const CraftClass& craftClass, bool againstStation);
    // The leaf centre the cloverleaf steers around for a craft at position
    // and horizontal velocity (vx, vz): one of the four corners about P.
    static Vector3 CloverleafCorner(const Vector3& P, float d, float h, const Vector3& position, float vx,
                                    float vz);

    // --- fields, in declared order ---
    int32_t m_this_command = 0;
    Vector3 formationSlotPoint;
    bool wasAtWarp = false;
    int32_t Tactics = 1;
    int32_t EnergyTriangleAutonomy = 0;
    int32_t WeaponAutonomy = 2;
    CombatSituation* combat = nullptr;
    bool movingToAttack = false;
    float formationSlotDistance = 0.0f;
    Craft* me = nullptr;
    void* control = nullptr;  // the owner's control interface (flight models)
    int32_t PrimaryCommand = CMD_NONE;
    int32_t ReturnToCommand = CMD_NONE;
    CommandInfo CurrentCommandInfo;
    CommandInfo PostWormholeCommandInfo;
    uint32_t blockingObject = 0;
    AiPath* PrimaryPath = nullptr;
    uint32_t CommandedTarget = 0;
    bool m_forceAttackOnDerelict = false;
    int32_t CurrentWeaponNum = -1;
    bool MovingToObject = false;
    uint32_t GotoObject = 0;
    bool m_attackingLocation = false;
    bool attackState = false;
    int32_t FormationSlot = -1;
    float FormationScale = 1.0f;
    uint32_t formationLeader = 0;
    Vector3 m_formationOrientation;
    Vector3 GotoObjectLastPosition;
    float ScoutRadius = 0.0f;
    Vector3 StartScoutPosition;
    int32_t m_scoutReservedForRegularAttacks = 0;
    Vector3 ScoutHuntTarget;
    bool scoutState = false;
    Vector3 OffsetToTarget;
    Vector3 leashPoint;
    uint32_t leashObject = 0;
    bool leashSet = false;
    bool attackFlagA = false;
    bool attackFlagB = false, attackFlagC = false;
    Vector3 WhereIAmHeadingNow;
    bool movedThisCycle = false;
    // This update's cycle length, for the avoidance's timers; set at every
    // update before anything moves, so never saved.
    float cycleDt = 0.0f;
    float timeSinceAttackMessage = 0.0f;
    Vector3 CurrentGoal;
    Vector3 VelocityAtGoal;
    bool InitPathPlanning = true;
    bool NeedInitAttack = true;
    int32_t FollowThisCommand = 0;
    int32_t PrimaryPathNum = -1;
    AiPath* PlannedPath = nullptr;
    float PlannedPathDistance = -1.0f;
    int32_t CurrentPlannedPathPoint = 0;
    int32_t FormationNum = 3;
    int32_t chosenAttackMode = 0;
    int32_t attackRun[3] = {};
    uint8_t attackRunBytes[2] = {};
    bool BlockedByAsteroids = false;
    float FastTurnStart = 1.0f;
    bool AttackingNone = false;
    bool m_anchoredAttack = false;
    int32_t TargetRelation = 2;
    bool stuck = false;
    int32_t BuildingState = 0;
    Vector3 InitialFleePosition;
    void* QueueManagerPtr = nullptr;  // the station queue (terrain)
    uint32_t QueueDestination = 0;
    float lastProgressTime = 0.0f;
    int32_t FormationMove = 0;
    Vector3 lastProgressPosition{-99999.0f, -99999.0f, -99999.0f};
    // The ellipsoidal force avoidance of the movement behaviours; null only
    // in a process that lost it (its record's defaults are saved then).
    AvoidanceInterface* avoidance = nullptr;
    Vector3 SafeAnchor;
    Vector3 ClosestPointToPath;
    uint32_t weaponQueueDest = 0;
    int32_t weaponQueueIndex = 0;
    // The fly-by run: start, focus, end and the target point at planning
    // time; planned (flyByPending) and side flags.
    enum { FLYBY_START = 0, FLYBY_FOCUS = 1, FLYBY_END = 2, FLYBY_TARGET = 3 };
    Vector3 flyByPoints[4];
    bool flyBySide = false;
    bool flyByPending = false;
    // The next run's side is set by the last one (not drawn at its plan).
    bool flyBySideKept = false;
    // CheckFleetTarget's one-shot flag.
    bool fleetCheckFlag = false;
    // The planet the log was last told about (a log line only, not saved).
    uint32_t planetWarned = 0;
    bool scriptLocked = false;
    bool inFormationSlot = false;
    float formationHeadingDot = -1.0f;
    float initTime = 0.0f;
    int32_t m_desiredAttackMode = 0;
    int32_t OrbitStatus = 0;
    Vector3 NextOrbitPoint;
    // The formation manager set a GO_WARP on the saved-order stack for the
    // move that follows the form-up.
    bool pendingWarp = false;
    // The wormhole this craft already went for after its followed or
    // guarded craft; the scout's hunt point became a retreat point.
    uint32_t followedWormhole = 0;
    bool scoutRetreat = false;

protected:
    // The start routines of the behaviours (call sites until they exist):
    // each keeps PrimaryCommand on its kind so the update dispatch finds it.
    void StartStop(const AiCmdInfo& command, bool speak);
    void StartGo(const AiCmdInfo& command, bool speak);
    void StartGoWok(const AiCmdInfo& command, bool speak);
    void StartBuild(const AiCmdInfo& command, bool speak);
    void StartUpgrade(const AiCmdInfo& command, bool speak);
    void StartSuperRepair(const AiCmdInfo& command, bool speak);
    // The update routines without a slot.
    void UpdateGoDirection(float dt);
    void UpdateDock(float dt);
    // Admitted to the station's docking queue: QUEUE on it, the voice and
    // the docking sound.
    void EnterQueue(void* queue, GameObject& station);
    void UpdatePatrol(float dt);
    void UpdateOrbit(float dt);
    void UpdateDirectControl(float dt);
    // The movement operations under the go family.
    float WaypointRadiusSquared() const;
    float TimeSinceProgress(float distanceSquared);
    void FollowPath();
    bool UpdateLookahead();
    bool HasArrived(const Vector3& point) const;
    void MoveToPoint(const Vector3& destination, bool checkArrival, const Vector3& aimPoint,
                     bool skipPathHook);
    void MaybeCloakForLongMove();
    // The craft leads the fleet it belongs to (fleet AI's answer).
    bool IsOwnFleetLeader() const;
    // A fleet's leader hands its heading to the fleet's formation.
    void ShareHeadingWithFleet();
    void LimitSpeedForTether(const GameObject& leader);
    // Fields the record leaves out that later cycles read.
    bool SaveUnsavedState(FileWriter& w) const;
    bool LoadUnsavedState(FileReader& r);

private:
    // Not saved: a live crew-disruption effect sets it again each cycle.
    bool m_crewDisrupted = false;
    void FireOrder(Craft& shooter, uint32_t tag, bool pressed);
    void CancelWarpRequest();
    bool IsComputerTeam() const;
    // The player's focus craft or a craft flown directly: the attack rules
    // leave its targets and fire to the player. Every other craft, a
    // player's own included, is computer-controlled there.
    bool IsHumanControlled() const;
    bool IsMissionGameNow() const;
};

// The live object of the handle when it takes queues (a wormhole), else null.
GameObject* LiveQueueTaker(uint32_t handle);
// The live queue holder nearest the point within the squared distance, or null.
GameObject* NearestQueueTaker(const Vector3& point, double maxDistanceSquared);

// The live craft process of an object, or null.
CraftProcess* GetCraftProcessOf(const GameObject* object);
// What the object model, the orders and the formations reach of craft
// processes; installed when the game systems open.
void InstallCraftProcessHooks();

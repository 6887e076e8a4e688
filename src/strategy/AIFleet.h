// AI fleets: groups of crafts of one team that move and fight as one.
// Goals hand their squads to fleets of their kind, new computer ships join
// strike forces, scripts make fleets, and a player's formation move makes a
// user formation fleet. This is the base every kind derives from (member
// lists by ship class, the lead ship, formation moves, the common answer to
// hits, the save record), the global fleet list the AI tick updates with
// its id table, and the registry of factories by name through which saved
// fleets are made again. Messages go to "FLEET_LOG".
//
// Threads: main thread (the AI tick). State: simulation state, saved in the
// "AIFleets" world block of saved games.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

class AIFleet;
class Craft;
class FileReader;
class FileWriter;
class GameObject;
struct DamageInfo;

// Makes fleets of one kind by its type name. The registry is a singly
// linked list searched from its head, the factory registered last.
class AIFleetFactory {
public:
    virtual ~AIFleetFactory() = default;
    virtual const char* GetName() const = 0;
    // A new fleet of the kind, already in the fleet list.
    virtual AIFleet* Create() const = 0;

    AIFleetFactory* next = nullptr;
};

// The factory of one kind under its type name.
template <typename Kind>
class AIFleetKindFactory : public AIFleetFactory {
public:
    explicit AIFleetKindFactory(const char* name) : m_name(name) {}
    const char* GetName() const override { return m_name; }
    AIFleet* Create() const override { return new Kind(); }

private:
    const char* m_name;
};

// Links a factory at the head of the registry (once: a second call for a
// factory already linked does nothing).
void RegisterAIFleetFactory(AIFleetFactory& factory);
// Empties the registry.
void ClearAIFleetFactories();
// The first factory of that name from the head; null when none.
AIFleetFactory* FindAIFleetFactory(const char* name);
// Every factory of this folder in its fixed order (the registry emptied
// first), so a saved kind finds the same factory on every machine.
void RegisterAIFleetFactories();

class AIFleet {
public:
    static constexpr int32_t kMaxMembers = 2000;
    static constexpr int32_t kStageNameSize = 64;

    AIFleet();
    virtual ~AIFleet();
    AIFleet(const AIFleet&) = delete;
    AIFleet& operator=(const AIFleet&) = delete;

    virtual const AIFleetFactory* GetFactory() const { return nullptr; }
    // The stage name, each preceded by a line break ("\nk_ATTACK_IDLE").
    virtual void GetStageName(char* buffer, int32_t length) const;
    virtual void SetUseWarp(bool on) { tryToWarp = on; }
    virtual void SetStayInFormationWhileMoving(bool on) { stayInFormationWhileMoving = on; }
    virtual void AddShip(uint32_t handle);
    // The position of the member after it.
    virtual int32_t RemoveShip(int32_t position);
    virtual void RemoveAllShips();
    virtual void SetDestination(float x, float y, float z);
    virtual void SetTarget(uint32_t handle) { target = handle; }
    // Prunes the members and clears newShipsAdded; the kinds run their
    // stage machines after it.
    virtual void Update(float seconds);
    virtual bool ReleasesOnMemberCommand() const { return false; }
    virtual bool ReleasesOnMemberCommandExceptMoves() const { return false; }
    virtual bool DistributeDamage(const DamageInfo& damage);
    virtual bool Save(FileWriter& w);
    virtual bool Load(FileReader& r);
    virtual bool PostLoad() { return true; }
    virtual bool ShouldDropShip(const Craft& /*craft*/) const { return false; }
    virtual GameObject* GetLeadShipObject() { return nullptr; }

    void RemoveShipByHandle(uint32_t handle);
    static AIFleet* FindByID(int32_t id);
    void SetFormation(int32_t index);
    void MoveInFormation(const Vector3& point, int32_t formationArgument);
    void WarpInFormation(const Vector3& point, int32_t formationArgument);
    void SetFormationOrientation(const Vector3& orientation);
    void SetLeadShip(uint32_t handle);
    void ChooseLeadShip();
    // The first handle of the list naming a live craft that passes the
    // filter; 0 when none.
    static uint32_t FirstLiveMember(const std::vector<uint32_t>& list,
                                    bool (*filter)(const Craft&) = nullptr);
    bool DefendHitShips(const std::vector<uint32_t>& responders, const std::vector<uint32_t>& victims,
                        float seconds, bool onlyIdle);
    bool SendShipsToDefend(const std::vector<uint32_t>& responders, uint32_t victim, bool onlyIdle);

    // Every live member is within the radius of the point.
    bool AllLiveMembersWithin(const Vector3& point, float radius) const;
    // Some live member was hit within the seconds.
    bool AnyLiveMemberHitWithin(float seconds) const;
    // Every member that is a live game object gets the command.
    void CommandLiveMembers(int32_t kind, uint32_t targetHandle = 0);
    // Every live member craft whose current command is STOP gets it.
    void CommandStoppedMembers(int32_t kind, uint32_t targetHandle = 0);
    // The fleet's last-read time: the game clock.
    static float Now();

    int32_t fleetID = -1;
    uint32_t target = 0;
    int32_t teamID = -1;
    bool newShipsAdded = false;
    float m_fleetPower = 0.0f;
    uint32_t leadShip = 0;
    int32_t formation = 0;
    Vector3 formationOrientation;
    float maxFormationImpulseSpeed;
    float maxFormationWarpSpeed;
    Vector3 ultimateDestination;
    bool destinationSet = false;
    uint32_t lastHelplessShip = 0;
    uint32_t lastBruteWhoShotHim = 0;
    float lastFleetDefenseTime = 0.0f;
    bool tryToWarp = false;
    bool stayInFormationWhileMoving = true;
    std::vector<uint32_t> shipsInFleet;
    std::vector<uint32_t> artilleryShips;
    std::vector<uint32_t> fleetDefenseShips;
    std::vector<uint32_t> scoutShips;
    std::vector<uint32_t> combatShips;
    std::vector<uint32_t> nonCombatShips;
    std::vector<uint32_t> repairShips;

protected:
    void ComputeFormationSpeeds();
    // Every log line of a stage entry: "AI Fleet #%d entering <name>".
    void LogStage(const char* name) const;
    // The stage's name of a kind's table (the first for a stage outside it).
    static void CopyStageName(char* buffer, int32_t length, const char* const* names, int32_t count,
                              int32_t stage);
    static bool IsFinite(const Vector3& v);

private:
    std::vector<uint32_t>* ClassListOf(const Craft& craft);
};

// The fleet list in creation order (loads keep the saved order).
const std::vector<AIFleet*>& GetAIFleetList();
int32_t GetAIFleetCount();
// The id the next fleet takes; reset when a game's AI opens.
int32_t GetNextAIFleetID();
void ResetAIFleetCounters();
// Updates every fleet with members; a fleet without any is deleted.
void ProcessAIForAllFleets(float seconds);
// Deletes every fleet (each gives up its ships first).
void ShutDownAIFleetSystem();
// True while ShutDownAIFleetSystem deletes fleets.
bool IsAIFleetSystemShuttingDown();

// The "[AIFleets]" record: every fleet by its type name, then the counter.
bool SaveAIFleets(FileWriter& w);
// A refused record (a count or list too long, a repeated id, an unknown
// type, a fleet that fails) deletes the fleets it made; false.
bool LoadAIFleets(FileReader& r);
bool PostLoadAIFleets();

// A strength value of a craft: its hull health (0 for none).
float FleetStrengthOf(const GameObject& object);

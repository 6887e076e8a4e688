// Teams and relations: the nine sides of a game (0 the neutral world team,
// 1..8 one per start location), their stances toward each other, what each
// sees of the others, their captain pools and their craft lists. The nine
// records live in one table indexed by team number; objects store only the
// number.
//
// Team numbers reach this layer from maps, saves and orders: every entry
// that takes one refuses a number outside 0..8 with a log line and answers
// as for no team.
//
// Threads: main thread. State: simulation state (changed only in the game
// cycle or in order execution); the captain pools are shuffled from a
// generator seeded by the set-up's seed and the team, alike on every node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "services/OdfId.h"

class FileReader;
class FileWriter;
class GameSetup;
class Race;
class Timeline;

constexpr int32_t kTeamTableSize = 9;
constexpr int32_t kTeamTextSize = 512;

// True for 0..8; otherwise logs the caller's name and the number.
bool IsValidTeamNumber(int32_t team, const char* caller);

// What the team layer needs of the craft code: the fleet index of a live
// craft (false when the handle names no live craft, or a planet or a copy
// made by the craft code). Unset: nothing is a craft, so craft lists stay
// empty.
struct TeamServices {
    bool (*craftFleetIndex)(uint32_t handle, int32_t& fleetIndex) = nullptr;
    // object: the definition of the object of that handle; false when none.
    bool (*objectOdfId)(uint32_t handle, OdfId& id) = nullptr;
    // The crafts of the global craft list on the team that are not
    // derelict; unset, as without a craft list, 0.
    int32_t (*countActiveCrafts)(int32_t team) = nullptr;
    // The feature layer leaves ghost images, for the viewer, of the viewed
    // team's objects only the grant revealed (world features).
    void (*leaveViewGhosts)(int32_t viewer, int32_t viewed) = nullptr;
    // A destroyed craft that counts for respawning (a craft kind, not a
    // planet, not a copy, its destroyed flag set), with its fleet index.
    bool (*destroyedCraftFleetIndex)(uint32_t handle, int32_t& fleetIndex) = nullptr;
    // The planets the team owns (space terrain, src/terrain: not built
    // yet); unset, none.
    int32_t (*planetsOwned)(int32_t team) = nullptr;
    // Builds roster entry fleetIndex of the team's campaign state for
    // team number - 1 at a place and heading (program); false when nothing
    // was built.
    bool (*spawnFleetShip)(int32_t slot, int32_t fleetIndex, const Vector3& position,
                           float heading) = nullptr;
    // hud (the comms panel): an executed diplomacy order that changed the
    // teams, for its lines and advisor event on the two machines concerned.
    void (*diplomacyApplied)(int32_t node, int32_t kind, int32_t targetSlot, int32_t value) = nullptr;
};
TeamServices& GetTeamServices();

class Team {
public:
    static constexpr int32_t ENEMY = 0;
    static constexpr int32_t NEUTRAL = 1;
    static constexpr int32_t ALLY = 2;

    explicit Team(int32_t number);

    int32_t GetTeamNumber() const { return teamNumber; }

    int32_t GetRelation(int32_t other) const;
    void SetRelation(int32_t other, int32_t value);
    bool IsAllyOf(int32_t other) const { return GetRelation(other) == ALLY; }
    bool IsNeutralTo(int32_t other) const { return GetRelation(other) == NEUTRAL; }
    bool IsEnemyOf(int32_t other) const { return GetRelation(other) == ENEMY; }
    int32_t GetMutualRelation(int32_t other) const;
    bool IsMutualAlly(int32_t other) const { return GetMutualRelation(other) == ALLY; }
    bool IsMutualNeutral(int32_t other) const { return GetMutualRelation(other) == NEUTRAL; }
    bool IsMutualEnemy(int32_t other) const { return GetMutualRelation(other) == ENEMY; }

    void SetColorIndex(int32_t index);
    void SetAltColorIndex(int32_t index);
    void RecomputeMasks();

    void NoteAllyShipAttack(int32_t attacker);
    void NoteAllyStationAttack(int32_t attacker);

    // The last free number (0 for none); it stays free when it is the only
    // one, so later crafts share it.
    int32_t TakeCaptain();
    void RemoveCaptain(int32_t number);
    bool HasCaptain(int32_t number) const;
    void AssignCaptain(int32_t number) { assignedCaptains.push_back(number); }
    bool IsCaptainAssigned(int32_t number) const;
    bool IsNamedCaptainAvailable() const { return namedCaptainAvailable; }
    void SetNamedCaptainAvailable(bool on) { namedCaptainAvailable = on; }

    // The craft list, in fleet order (handles).
    // The craft's fleet index comes from the craft code (craftFleetIndex).
    void AddCraft(uint32_t handle);
    void AddCraftHandle(uint32_t handle, int32_t fleetIndex);
    void RemoveCraftHandle(uint32_t handle);
    void TidyCraftList();
    const std::vector<uint32_t>& GetCraftList() const { return m_craftList; }
    int32_t GetNextFleetIndex() const;
    // Crafts of the team in the global craft list that are not derelict.
    int32_t CountActiveCrafts() const;

    // The upkeep of a game cycle: view masks, respawn queue, planet income.
    void Update(float dt);
    bool CanRespawn() const;
    bool RespawnShip(int32_t fleetIndex);
    // The team's flag points: per letter a..z the first point of the map
    // path "Flag_nl<team digit><letter>", for the letters that have one.
    std::vector<Vector3> GetFlagPositions() const;
    // The "[Teams]" record of one team.
    bool Save(FileWriter& writer) const;
    bool Load(FileReader& reader);

    Vector3 GetStartPosition() const;
    // The era of the team's timeline; 0 without one (warned once per team:
    // no timeline is ever loaded, so every query would warn).
    int32_t GetEra() const;
    // The timeline's answers; without one every class is unlocked, below
    // every limit, and every tick requirement is met.
    bool IsUnlocked(OdfId id) const;
    bool IsBelowLimit(OdfId id, int32_t value) const;
    bool TickRequirementMet(int32_t index) const;
    // The timeline notes that a definition was built; nothing without one.
    void NoteBuilt(OdfId id);

    int32_t colorIndex = 0;
    int32_t mapColorIndex = 0;
    Vector3 color;
    Vector3 mapColor;
    uint32_t visibleTeamsMask = 0;
    uint32_t sharedViewMask = 0;
    int32_t teamNumber = 0;
    int32_t relation[kTeamTableSize] = {};
    int32_t allyShipAttacks[kTeamTableSize] = {};
    int32_t allyStationAttacks[kTeamTableSize] = {};
    float timeOfLastAllyAttack[kTeamTableSize] = {};
    float commandPointsInUse = 0.0f;
    // The value of the team's fleet: each craft's command-point cost while
    // it serves the team.
    float fleetValue = 0.0f;
    // The team's stock of the six resources (crew, officers, veridium,
    // aurex, metal, biomatter) and what its miners collected in all; the
    // stock starts from the map slot's amounts, else the race's "normal".
    float stock[6] = {};
    float collected[6] = {};
    void SetStartingStock(const float slotAmounts[6]);
    std::vector<int32_t> captainPool;
    std::vector<int32_t> assignedCaptains;
    bool namedCaptainAvailable = true;
    std::vector<std::string> memberNames;
    std::string name;
    Race* race = nullptr;
    int32_t slotType = 0;
    bool isComputer = false;
    // A human's team that a computer plays since the human left (set with
    // isComputer by the take-over): it still counts as a human's for the
    // no-human check.
    bool takenOverByComputer = false;
    bool isActive = false;
    bool directControlEnable = true;
    Timeline* timeline = nullptr;  // nothing gives a team one yet
    mutable bool eraWarned = false;
    float conquestTimeLeft = -1.0f;
    Vector3 startPosition{-1.0f, -1.0f, -1.0f};
    int32_t respawnsRemaining = 0;
    struct RespawnEntry {
        float secondsUntilRespawn = 0.0f;
        int32_t fleetIndex = 0;
    };
    std::vector<RespawnEntry> respawnQueue;
    // The team agrees to an allied victory (the comm display's choice).
    bool alliedVictory = true;

private:
    void UpdateRespawnQueue(float dt);
    void UpdatePlanetIncome(float dt);

    std::vector<uint32_t> m_craftList;
};

// The table: null outside a game or for a number outside 0..8 (logged).
Team* GetTeam(int32_t team);
bool TeamsExist();

int32_t GetLocalPlayerTeam();
uint32_t GetLocalTeamMask();

void AddViewGrant(int32_t viewer, int32_t viewed);
void RemoveViewGrant(int32_t viewer, int32_t viewed);
int32_t GetViewGrant(int32_t viewer, int32_t viewed);
// The raw 9 x 9 table ("giveViewRef").
int32_t (&ViewGrantTable())[kTeamTableSize][kTeamTableSize];

bool IsDamageAllowed(int32_t team);
// A negative team sets all nine switches.
void SetDamageAllowed(int32_t team, bool on);

void SetTeamText(const char* text);
const char* GetTeamText();

// The captain counts per faction (concord, sorvani, varrak, skarn), from
// the crafts' captain lists; until set no pools are filled.
void SetCaptainCounts(const int32_t counts[4]);
void ClearCaptainCounts();
// Fills the team's pool from its race's count and shuffles it from the
// set-up's seed and the team number.
void FillCaptainPool(Team& team, int32_t seed);

// Builds the nine teams from the current transport's set-up and map.
void CreateTeams();
void DestroyTeams();
// Game time for the ally-attack intervals (game seconds); the program
// installs the game clock. Unset: 0.
void SetTeamClock(float (*clock)());

// The last opening step of a new game: relations from the slots' sides;
// with neutralWorld, team 0 and every team neutral to each other.
void SetStartingRelations(const GameSetup* setup);
void SetAllNeutralRelations();
// Both colour indexes of every occupied slot's team take the slot's colour
// (not in a mission game); in a cooperative game team 7 then wears "red"
// and team 8 "white".
void ApplySlotColors(const GameSetup* setup);

// Team::Update for teams 0..8 in order.
void UpdateTeams(float dt);
// The teams' step of opening a game, new or loaded: tidy craft lists and
// a new game's respawns from the game type (a saved game keeps its own).
void TeamsPostLoad(bool savedGame);
// The "[Teams]" section of saved games and mission files.
bool SaveTeams(FileWriter& writer);
bool LoadTeams(FileReader& reader);
// The Diplomacy order of a node: kinds 6..8 set the relation of the node's
// team to the target slot's team, kind 9 sets its allied victory to the
// value (alliance games only); kind 10 (latency) changes nothing here.
// Slots outside 0..7, kinds outside 6..10 and a kind-9 value other than
// 0 or 1 are refused and logged. What changed is then told to
// TeamServices::diplomacyApplied.
constexpr int32_t kDiplomacyLatencyKind = 10;
void ExecuteDiplomacy(int32_t node, int32_t kind, int32_t targetSlot, int32_t value);

extern float cfg_COMMAND_POINTS_AWARDED_PER_SEC_PER_PLANET_CONQUERED;

void SetTeamEraAndTick(int32_t era, int32_t tick, int32_t team);
void AdvanceTeamEra(int32_t team);
void AdvanceTeamTick(int32_t team);

// Installs the teams' entries in the tables at or below the game rules (the
// orders' and command records' local team, instant action's start
// positions, the team clock). The object model's wiring installs its own
// team entries and then these (InstallTeamHooks).
void InstallTeamRulesHooks();

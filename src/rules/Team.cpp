/*
 * Owns the table of teams and the rules state around it: relations, view grants, damage flags,
 * captain pools, craft lists and starting stock. CreateTeams rebuilds the table from the game
 * set-up and the map; SetStartingRelations and ApplySlotColors do nothing until it has run.
 * UpdateTeams then drives each team, and the visibility masks are derived there from relations and
 * grants, so a changed relation shows in them only after the next recompute. Craft data comes
 * through optional hooks in GetTeamServices, and the code tests each hook before calling it.
 */
#include "rules/Team.h"

#include "rules/Timeline.h"

#include <algorithm>
#include <cstring>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "rules/TeamUpkeep.h"
#include "net/NetOrderServices.h"
#include "rules/InstantActionServices.h"
#include "services/GameClock.h"
#include "services/MsgRouter.h"
#include "services/NamedId.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "net/TacticalServices.h"

namespace {
Team* s_teams[kTeamTableSize] = {};
// Counts, indexed [viewer][viewed], so overlapping grants for one pair each need their own
// removal.
int32_t s_viewGrants[kTeamTableSize][kTeamTableSize] = {};
// One true per team: an entry left out of the list would start as false.
bool s_allowDamage[kTeamTableSize] = {true, true, true, true, true, true, true, true, true};
char s_teamText[kTeamTextSize] = "";
int32_t s_captainCounts[4] = {};
bool s_captainCountsLoaded = false;
float (*s_clock)() = nullptr;

// Reads 0 until SetTeamClock installs a clock.
float Now() { return s_clock ? s_clock() : 0.0f; }

Transport* CurrentTransport() { return Transport::GetWorldTransport(); }

void PostShipRespawned(int32_t team) {
    // Looked up at each post: the ids are deleted when the program closes and a
    // cached one would outlive them into the next open.
    int32_t payload = team;
    if (MsgRouter* router = MsgRouter::GetInstance())
        router->Post(MessageId("SHIP_RESPAWNED"), nullptr, &payload);
}

// The fallback when the set-up or the map gives a race that is not found.
Race* FirstFactionRace() { return RaceLoader::FindRaceByName("concord"); }

// The slot of the set-up that plays the team, or -1.
int32_t SlotOfTeam(const GameSetup& setup, int32_t team) {
    // When several slots play one team, the lowest slot speaks for it.
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot)
        if (setup.IsSlotOccupied(slot) && setup.GetSlotTeam(slot) == team) return slot;
    return -1;
}

// The captain count of a race: concord the first, sorvani the second,
// varrak the third, skarn the fourth; -1 for any other race.
int32_t CaptainCountOf(const Race* race) {
    static const char* const kFactions[4] = {"concord", "sorvani", "varrak", "skarn"};
    for (int32_t i = 0; i < 4; ++i)
        if (race && std::strcmp(race->name, kFactions[i]) == 0) return s_captainCounts[i];
    // With -1 the loop in FillCaptainPool never runs, so such a race gets an empty pool.
    return -1;
}

}  // namespace

// Rebuilds the pool as a shuffled run of numbers up to the race's count. It needs the team's race
// and the captain counts set beforehand, otherwise the pool stays empty.
void FillCaptainPool(Team& team, int32_t seed) {
    team.captainPool.clear();
    if (!s_captainCountsLoaded || !team.race) return;
    const int32_t count = CaptainCountOf(team.race);
    const bool firstFaction = std::strcmp(team.race->name, "concord") == 0;
    // Concord starts at 6 and the others at 1: a count of 8 gives concord 6, 7, 8 and sorvani 1 to
    // 8, while a concord count of 5 gives none.
    for (int32_t n = firstFaction ? 6 : 1; n <= count; ++n) team.captainPool.push_back(n);
    if (team.captainPool.size() <= 1) return;
    // Seeded by the set-up and the team, so every node shuffles alike; the
    // set-up's seed spans the whole int range, so the mix wraps unsigned.
    const uint32_t mixed = static_cast<uint32_t>(seed) * 31u + static_cast<uint32_t>(team.teamNumber) + 1u;
    // With seed 7 and team 2 the mix is 7 * 31 + 2 + 1 = 220. Team 3 gets 221, so two teams of one
    // race start from different seeds.
    SRandom random(static_cast<int32_t>(mixed), false);
    // A forward Fisher-Yates shuffle: the bound i + 1 takes in element i itself, which may stay in
    // place. The number and order of draws are part of the result that nodes must share.
    for (size_t i = 1; i < team.captainPool.size(); ++i)
        std::swap(team.captainPool[i], team.captainPool[random.Rand(uint32_t(i + 1))]);
}

// Built on first use, so hooks can be installed in any order during start-up.
TeamServices& GetTeamServices() {
    static TeamServices services;
    return services;
}

// Guards the table lookups below; the caller's name goes into the warning to show where the bad
// number came from.
bool IsValidTeamNumber(int32_t team, const char* caller) {
    if (team >= 0 && team < kTeamTableSize) return true;
    LLOG(LogDefaultSource(), LOG_WARN, "%s: team %d is outside 0..8; refused\n", caller, int(team));
    return false;
}

// A team is its own ally from the start, which puts its own bit into both masks. The constructor
// also clears the team text, which is shared by all teams, so creating any team wipes it.
Team::Team(int32_t number) : teamNumber(number) {
    if (number >= 0 && number < kTeamTableSize) relation[number] = ALLY;
    if (Transport* transport = CurrentTransport())
        if (const GameSetup* setup = transport->GetGameSetup())
            conquestTimeLeft = float(setup->GetTimeLimit());
    s_teamText[0] = '\0';
}

// A number outside the table reads as ENEMY. The answer is this team's own view only;
// GetMutualRelation weighs both sides.
int32_t Team::GetRelation(int32_t other) const {
    if (!IsValidTeamNumber(other, "Team::GetRelation")) return ENEMY;
    return relation[other];
}

void Team::SetRelation(int32_t other, int32_t value) {
    if (!IsValidTeamNumber(other, "Team::SetRelation")) return;
    relation[other] = value;
}

int32_t Team::GetMutualRelation(int32_t other) const {
    const Team* them = GetTeam(other);
    if (!them) return ENEMY;
    // Takes the smaller of the two directions, so the numeric order of the relation constants
    // decides which side prevails. A team that does not exist counts as ENEMY.
    return std::min(relation[other], them->relation[teamNumber]);
}

void Team::SetColorIndex(int32_t index) {
    colorIndex = index;
    color = TeamColor(index);
}

void Team::SetAltColorIndex(int32_t index) {
    mapColorIndex = index;
    mapColor = TeamColor(index);
}

// Needs the whole table filled, since a missing team counts as an enemy. If team 3 is mutually
// allied with 5 and holds a grant on 6, both masks get bits 3, 5 and 6: 8 + 32 + 64 = 104.
void Team::RecomputeMasks() {
    visibleTeamsMask = 0;
    sharedViewMask = 0;
    for (int32_t i = 0; i < kTeamTableSize; ++i) {
        const bool ally = GetMutualRelation(i) == ALLY;
        const bool granted = s_viewGrants[teamNumber][i] != 0;
        // Team 0 sees all teams, but its shared view still needs an alliance or a grant.
        if (ally || teamNumber == 0 || granted) visibleTeamsMask |= 1u << i;
        if (ally || granted) sharedViewMask |= 1u << i;
    }
}

// Counts hits from an attacker this team does not itself hold as an enemy, at most one per second.
// The time stamp is shared with NoteAllyStationAttack: a station hit counted at 10.0 keeps ship
// hits uncounted through 11.0.
void Team::NoteAllyShipAttack(int32_t attacker) {
    if (!IsValidTeamNumber(attacker, "Team::NoteAllyShipAttack") || relation[attacker] == ENEMY) return;
    const float now = Now();
    if (now - timeOfLastAllyAttack[attacker] > 1.0f) {
        timeOfLastAllyAttack[attacker] = now;
        ++allyShipAttacks[attacker];
    }
}

void Team::NoteAllyStationAttack(int32_t attacker) {
    if (!IsValidTeamNumber(attacker, "Team::NoteAllyStationAttack") || relation[attacker] == ENEMY) return;
    const float now = Now();
    // The shorter gap lets nearly continuous fire on a station count up to about 20 times a
    // second, against once for ships.
    if (now - timeOfLastAllyAttack[attacker] > 0.05f) {
        timeOfLastAllyAttack[attacker] = now;
        ++allyStationAttacks[attacker];
    }
}

// Draws from the back of the shuffled pool. From 6, 9, 7 it returns 7, then 9, then 6 on each
// later call. An empty pool gives 0, which is no captain's number because filling starts at 1.
int32_t Team::TakeCaptain() {
    if (captainPool.empty()) return 0;
    const int32_t number = captainPool.back();
    // The last free number stays: later crafts share it rather than fall
    // silent.
    if (captainPool.size() >= 2) captainPool.pop_back();
    return number;
}

// Unlike TakeCaptain this can remove the last number and leave the pool empty. A number that is
// not in the pool is ignored.
void Team::RemoveCaptain(int32_t number) {
    auto it = std::find(captainPool.begin(), captainPool.end(), number);
    if (it != captainPool.end()) captainPool.erase(it);
}

bool Team::HasCaptain(int32_t number) const {
    return std::find(captainPool.begin(), captainPool.end(), number) != captainPool.end();
}

bool Team::IsCaptainAssigned(int32_t number) const {
    return std::find(assignedCaptains.begin(), assignedCaptains.end(), number) != assignedCaptains.end();
}

// Reports the craft's type to the timeline, then lists the craft only if the hook knows its fleet
// index. The event is posted once on either path, because AddCraftHandle posts its own.
void Team::AddCraft(uint32_t handle) {
    OdfId id;
    if (GetTeamServices().objectOdfId && GetTeamServices().objectOdfId(handle, id)) NoteBuilt(id);
    int32_t fleetIndex = -1;
    if (GetTeamServices().craftFleetIndex && GetTeamServices().craftFleetIndex(handle, fleetIndex))
        AddCraftHandle(handle, fleetIndex);
    else
        PostShipRespawned(teamNumber);
}

void Team::AddCraftHandle(uint32_t handle, int32_t fleetIndex) {
    // An index inside the list inserts there and shifts the rest; a negative or too large one
    // appends. In a list of three, index 1 inserts and index 3 appends.
    if (fleetIndex >= 0 && fleetIndex < int32_t(m_craftList.size()))
        m_craftList.insert(m_craftList.begin() + fleetIndex, handle);
    else
        m_craftList.push_back(handle);
    PostShipRespawned(teamNumber);
}

void Team::RemoveCraftHandle(uint32_t handle) {
    // Queued first, while the craft is still in the list.
    QueueRespawn(*this, handle);
    auto it = std::find(m_craftList.begin(), m_craftList.end(), handle);
    if (it != m_craftList.end()) m_craftList.erase(it);
    PostShipRespawned(teamNumber);
}

// Drops handles that have no fleet index, then moves the craft with index i to position i. Crafts
// A, B, C with indexes 2, 0, 1 become B, A, C and then B, C, A. Where no craft has index i, the
// one already there stays. Without the hook the list ends up empty.
void Team::TidyCraftList() {
    auto fleetIndexOf = [](uint32_t handle, int32_t& index) {
        return GetTeamServices().craftFleetIndex && GetTeamServices().craftFleetIndex(handle, index);
    };
    int32_t index = 0;
    m_craftList.erase(std::remove_if(m_craftList.begin(), m_craftList.end(),
                                     [&](uint32_t h) { return !fleetIndexOf(h, index); }),
                      m_craftList.end());
    for (size_t i = 0; i < m_craftList.size(); ++i) {
        if (fleetIndexOf(m_craftList[i], index) && index == int32_t(i)) continue;
        for (size_t j = i + 1; j < m_craftList.size(); ++j) {
            if (fleetIndexOf(m_craftList[j], index) && index == int32_t(i)) {
                const uint32_t moved = m_craftList[j];
                // Since j is greater than i, erasing first leaves position i valid for the insert.
                m_craftList.erase(m_craftList.begin() + long(j));
                m_craftList.insert(m_craftList.begin() + long(i), moved);
                break;
            }
        }
    }
}

// One past the highest index in use, so gaps are not refilled: 0, 1 and 4 give 5. An empty list
// gives 0.
int32_t Team::GetNextFleetIndex() const {
    int32_t next = 0;
    for (uint32_t handle : m_craftList) {
        int32_t index = -1;
        if (GetTeamServices().craftFleetIndex && GetTeamServices().craftFleetIndex(handle, index))
            next = std::max(next, index + 1);
    }
    return next;
}

int32_t Team::CountActiveCrafts() const {
    const TeamServices& s = GetTeamServices();
    return s.countActiveCrafts ? s.countActiveCrafts(teamNumber) : 0;
}

void Team::Update(float dt) {
    // Comes first, so the masks reflect current relations and grants before the respawn and income
    // steps.
    RecomputeMasks();
    // Network games too: respawns and income are lockstep state, and a
    // conquest without them could never end.
    UpdateRespawnQueue(dt);
    UpdatePlanetIncome(dt);
}

// All three coordinates at -1 mean no position was set; one differing coordinate is enough to
// count as set. Otherwise the first point of the team's camera path is used ("Camera_3" for team
// 3), and failing that the centre of the map.
Vector3 Team::GetStartPosition() const {
    if (startPosition.x != -1.0f || startPosition.y != -1.0f || startPosition.z != -1.0f)
        return startPosition;
    char label[32];
    std::snprintf(label, sizeof label, "Camera_%d", int(teamNumber));
    if (const AiPath* path = AiPath::Find(label))
        if (path->GetPointCount() > 0) return path->GetPoint(0);
    return GetTerramap().GetActualCentre();
}

int32_t Team::GetEra() const {
    if (timeline) return timeline->GetEra();
    // eraWarned limits the warning to one per team, as the era may be asked for again and again.
    if (!eraWarned) LLOG(LogDefaultSource(), LOG_WARN, "Error getting era for team: no timeline loaded!\n");
    eraWarned = true;
    return 0;
}

// Without a timeline nothing is restricted: this query and the two below it answer true.
bool Team::IsUnlocked(OdfId id) const { return !timeline || timeline->IsUnlocked(id); }

bool Team::IsBelowLimit(OdfId id, int32_t value) const {
    return !timeline || timeline->IsBelowLimit(id, value);
}

bool Team::TickRequirementMet(int32_t index) const {
    return !timeline || timeline->TickRequirementMet(index);
}

void Team::NoteBuilt(OdfId id) {
    if (timeline) timeline->NoteBuilt(id);
}

// A finite amount of 0 or more wins, so 0 is a real setting and not a gap. A negative, infinite or
// NaN amount falls back to the race's own figure, or to 0 without a race. The race must therefore
// be set before this call.
void Team::SetStartingStock(const float slotAmounts[6]) {
    for (int32_t k = 0; k < 6; ++k) {
        const float slot = slotAmounts[k];
        stock[k] = std::isfinite(slot) && slot >= 0.0f ? slot
                   : race                              ? float(race->startingAmounts[0][k])
                                                       : 0.0f;
        collected[k] = 0.0f;
    }
}

// Null both for a number outside the table, which is logged, and for a table not yet created.
Team* GetTeam(int32_t team) {
    if (!IsValidTeamNumber(team, "GetTeam")) return nullptr;
    return s_teams[team];
}

// Team 0 stands for the whole table, because CreateTeams and DestroyTeams treat all entries
// together.
bool TeamsExist() { return s_teams[0] != nullptr; }

// Falls back to team 0 without a transport or with a team outside the table. That team sees
// everyone, so GetLocalTeamMask then has all teams' bits once masks are computed.
int32_t GetLocalPlayerTeam() {
    Transport* transport = CurrentTransport();
    if (!transport) return 0;
    const int32_t team = transport->GetLocalTeam();
    return team >= 0 && team < kTeamTableSize ? team : 0;
}

uint32_t GetLocalTeamMask() {
    const Team* team = s_teams[GetLocalPlayerTeam()];
    return team ? team->visibleTeamsMask : 0;
}

// Only counts the grant; the viewer's masks take it up at their next recompute.
void AddViewGrant(int32_t viewer, int32_t viewed) {
    if (!IsValidTeamNumber(viewer, "AddViewGrant") || !IsValidTeamNumber(viewed, "AddViewGrant")) return;
    ++s_viewGrants[viewer][viewed];
}

void RemoveViewGrant(int32_t viewer, int32_t viewed) {
    if (!IsValidTeamNumber(viewer, "RemoveViewGrant") || !IsValidTeamNumber(viewed, "RemoveViewGrant"))
        return;
    // A counter below zero would read as a grant: a removal without one is ignored.
    if (s_viewGrants[viewer][viewed] <= 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "RemoveViewGrant(%d, %d): no grant to remove\n", int(viewer),
             int(viewed));
        return;
    }
    // Runs before the count drops, so the hook still finds the grant in force.
    if (GetTeamServices().leaveViewGhosts) GetTeamServices().leaveViewGhosts(viewer, viewed);
    --s_viewGrants[viewer][viewed];
    if (s_teams[viewer]) s_teams[viewer]->RecomputeMasks();
}

int32_t GetViewGrant(int32_t viewer, int32_t viewed) {
    if (!IsValidTeamNumber(viewer, "GetViewGrant") || !IsValidTeamNumber(viewed, "GetViewGrant")) return 0;
    return s_viewGrants[viewer][viewed];
}

// Returns the array itself with its size in the type. A caller that writes to it must have the
// masks recomputed for the change to show.
int32_t (&ViewGrantTable())[kTeamTableSize][kTeamTableSize] { return s_viewGrants; }

bool IsDamageAllowed(int32_t team) {
    if (!IsValidTeamNumber(team, "IsDamageAllowed")) return true;
    return s_allowDamage[team];
}

// A negative team sets the flag for all teams; one above the table is logged and ignored.
void SetDamageAllowed(int32_t team, bool on) {
    if (team < 0) {
        std::fill(std::begin(s_allowDamage), std::end(s_allowDamage), on);
        return;
    }
    if (IsValidTeamNumber(team, "SetDamageAllowed")) s_allowDamage[team] = on;
}

void SetTeamText(const char* text) { std::snprintf(s_teamText, sizeof s_teamText, "%s", text ? text : ""); }

const char* GetTeamText() { return s_teamText; }

// Counts come in the order of kFactions in CaptainCountOf. Set them before CreateTeams, which
// fills the pools.
void SetCaptainCounts(const int32_t counts[4]) {
    std::copy(counts, counts + 4, s_captainCounts);
    s_captainCountsLoaded = true;
}

void ClearCaptainCounts() {
    std::fill(std::begin(s_captainCounts), std::end(s_captainCounts), 0);
    s_captainCountsLoaded = false;
}

void SetTeamClock(float (*clock)()) { s_clock = clock; }

// Works in two passes: the first creates each team with its race and stock, the second computes
// masks and pools. The masks cannot be done in the first, as a team not yet created would count as
// an enemy.
void CreateTeams() {
    DestroyTeams();
    ReadTeamColors();
    SetDamageAllowed(-1, true);
    Transport* transport = CurrentTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    const MPMapDescriptor* map = setup ? setup->GetMapDescriptor() : nullptr;
    for (int32_t n = 0; n < kTeamTableSize; ++n) {
        Team* team = new Team(n);
        s_teams[n] = team;
        team->race = RaceLoader::FindRaceByName("norace");
        // Without a set-up, the team keeps the race "norace" and is not activated here.
        if (!setup) continue;
        const MapStartSlot* start = map ? map->GetSlot(n) : nullptr;
        // A team with no map slot is treated as a player's.
        const std::string kind = start ? start->m_type.c_str() : "player";
        // In this branch start is not null, because a missing slot gives the kind "player".
        if (kind == "ai-mission" || kind == "ai-easy" || kind == "ai-medium" || kind == "ai-hard") {
            team->name = start->m_teamName.c_str();
            team->memberNames.push_back(team->name);
            Race* race = RaceLoader::FindRaceByName(start->m_lockedRace.c_str());
            team->race = race ? race : FirstFactionRace();
            team->isComputer = true;
            team->isActive = true;
            // Easy is 3 and hard is 5; medium and mission computers share 4.
            team->slotType = kind == "ai-easy" ? 3 : kind == "ai-hard" ? 5 : 4;
        } else if (kind == "player" && setup->IsTeamInUse(n)) {
            const int32_t slot = SlotOfTeam(*setup, n);
            if (slot < 0) continue;
            team->name = setup->GetSlotPlayerName(slot).c_str();
            team->memberNames.push_back(team->name);
            Race* race = RaceLoader::FindRaceByNumber(setup->GetSlotRace(slot));
            team->race = race ? race : FirstFactionRace();
            team->slotType = setup->GetSlotType(slot);
            team->isComputer = setup->IsTeamPlayedByComputer(n);
            team->isActive = true;
        }
        // The slot's "SLCrew", "SLVrd", "SLAur", "SLMetal" where set.
        float amounts[6] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
        // Entries 1 and 5 have no map setting, so they stay at -1 and take the race's amount.
        if (start) {
            amounts[0] = start->m_crew;
            amounts[2] = start->m_veridium;
            amounts[3] = start->m_aurex;
            amounts[4] = start->m_metal;
        }
        team->SetStartingStock(amounts);
    }
    // Must come before the masks below, or grants left from an earlier game would show in them.
    for (auto& row : s_viewGrants) std::fill(std::begin(row), std::end(row), 0);
    const int32_t seed = setup ? setup->GetSeed() : 0;
    for (Team* team : s_teams) {
        team->RecomputeMasks();
        FillCaptainPool(*team, seed);
        if (team->isActive)
            LLOG(LOG_DIAG, LOG_LOG, "Team %d (%s, race %s): %d captains in its pool\n", int(team->teamNumber),
                 team->name.c_str(), team->race ? team->race->name : "none", int(team->captainPool.size()));
    }
}

void DestroyTeams() {
    for (Team*& team : s_teams) {
        delete team;
        // Nulling the entry lets TeamsExist and GetTeam report the teams as gone, and makes a
        // repeated call harmless.
        team = nullptr;
    }
    SetDamageAllowed(-1, true);
}

void SetStartingRelations(const GameSetup* setup) {
    if (!TeamsExist()) return;
    // A team without a slot has a side of its own.
    int32_t side[kTeamTableSize];
    for (int32_t n = 0; n < kTeamTableSize; ++n) {
        const int32_t slot = setup ? SlotOfTeam(*setup, n) : -1;
        // The 1000 + n value keeps slotless teams apart from each other, provided real sides stay
        // below 1000.
        side[n] = slot >= 0 ? setup->GetSlotSide(slot) : 1000 + n;
    }
    for (int32_t a = 0; a < kTeamTableSize; ++a)
        for (int32_t b = 0; b < kTeamTableSize; ++b) {
            // The tests run in order, so team 0 is its own ally yet neutral to all others. With
            // teams 1 and 2 on one side and 3 on another, 1 and 2 are allies and both are enemies
            // of 3.
            s_teams[a]->relation[b] = a == b               ? Team::ALLY
                                      : (a == 0 || b == 0) ? Team::NEUTRAL
                                      : side[a] == side[b] ? Team::ALLY
                                                           : Team::ENEMY;
        }
}

// Touches only pairs that include team 0, in both directions; relations among the other teams stay
// as they are.
void SetAllNeutralRelations() {
    if (!TeamsExist()) return;
    for (int32_t a = 0; a < kTeamTableSize; ++a)
        for (int32_t b = 0; b < kTeamTableSize; ++b)
            if (a != b && (a == 0 || b == 0)) s_teams[a]->relation[b] = Team::NEUTRAL;
}

// Missions keep the colours they have. If several slots share a team, the last occupied slot
// decides.
void ApplySlotColors(const GameSetup* setup) {
    if (!setup || !TeamsExist() || setup->GetGameType() == GAMETYPE_MISSION) return;
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
        if (!setup->IsSlotOccupied(slot)) continue;
        Team* team = GetTeam(setup->GetSlotTeam(slot));
        if (!team) continue;
        team->SetColorIndex(setup->GetSlotColor(slot));
        team->SetAltColorIndex(setup->GetSlotColor(slot));
    }
    // In a cooperative game teams 7 and 8 wear fixed colours, over any slot colour.
    if (setup->GetGameType() == GAMETYPE_COOPERATIVE) {
        const struct {
            int32_t team;
            const char* color;
        } fixed[] = {{7, "red"}, {8, "white"}};
        for (const auto& f : fixed) {
            const int32_t index = TeamColorIndexFromName(f.color);
            s_teams[f.team]->SetColorIndex(index);
            s_teams[f.team]->SetAltColorIndex(index);
        }
    }
}

void UpdateTeams(float dt) {
    for (Team* team : s_teams)
        if (team) team->Update(dt);
}

void SetTeamEraAndTick(int32_t era, int32_t tick, int32_t team) {
    // The range is tested before GetTeam, so a bad number logs only the message below and not a
    // second warning.
    if (Team* t = team >= 0 && team <= 8 ? GetTeam(team) : nullptr; t && t->timeline) {
        t->timeline->SetEraAndTick(era, tick);
        return;
    }
    LLOG(LogDefaultSource(), LOG_WARN,
         "Can't set timeline era %d and tick %d for team %d: no timeline loaded!\n", int(era), int(tick),
         int(team));
}

void AdvanceTeamEra(int32_t team) {
    if (Team* t = team >= 0 && team <= 8 ? GetTeam(team) : nullptr; t && t->timeline) {
        t->timeline->AdvanceEra();
        return;
    }
    LLOG(LogDefaultSource(), LOG_WARN, "Can't advance era for team %d: no timeline loaded!\n", int(team));
}

void AdvanceTeamTick(int32_t team) {
    if (Team* t = team >= 0 && team <= 8 ? GetTeam(team) : nullptr; t && t->timeline) {
        t->timeline->AdvanceTick();
        return;
    }
    LLOG(LogDefaultSource(), LOG_WARN, "Can't advance era for team %d: no timeline loaded!\n", int(team));
}

// The hooks look up teams and terrain when they are called, so they can be installed before any
// team exists.
void InstallTeamRulesHooks() {
    GetNetOrderServices().localPlayerTeam = [] { return GetLocalPlayerTeam(); };
    GetTacticalServices().localPlayerTeam = [] { return GetLocalPlayerTeam(); };
    InstantActionServices& ia = GetInstantActionServices();
    ia.teamStartPosition = [](int32_t n, Vector3& out) {
        // Returning false tells the caller there is no such team, and out is left untouched.
        const Team* team = TeamsExist() ? GetTeam(n) : nullptr;
        if (!team) return false;
        out = team->GetStartPosition();
        return true;
    };
    ia.worldCentre = [](Vector3& out) {
        out = GetTerramap().GetActualCentre();
        return true;
    };
    // From here on the attack counters measure real gaps; before it, Now() stays at 0.
    SetTeamClock([] { return GameClockGetTime(); });
    // The crafts' fleet indexes (TeamServices::craftFleetIndex) are the craft code's.
    // The ghost images a view grant leaves (TeamServices::leaveViewGhosts) are the world
    // features'.
}

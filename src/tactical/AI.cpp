/*
 * Keeps one AI_Team per slot and drives them from a single tick: AI::Update counts strengths and
 * resources, refreshes each team's map, picks its profile and then runs either the simple
 * targeting or the strategic cycle. The strategic side is reached through the service table S(),
 * whose entries may be null and are tested before use. CreateGlobalAI builds the one instance and
 * then hands it the loaded craft. Distress calls, team attack orders and the mining search are
 * entry points of their own beside the tick. Save and Load must walk the same fields in the same
 * order.
 */
#include "tactical/AI.h"
#include "tactical/MiningProcess.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/LittleEndian.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/GameType.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/Cmdline.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "tactical/CraftProcess.h"
#include "tactical/NeutralTraderManager.h"
#include "tactical/PathPlanner.h"
#include "weapons/SpecialObjectEffectKinds.h"

LogSource LOG_AI("LOG_AI");

namespace {

AI* g_ai = nullptr;

// The watched statistics of teams 1..8, for the whole run; team 0 has none.
hot_float g_strength[AI::kTeams];
// These arrays live outside the AI object, so a pointer handed out by GetTeamHolderCountVariable
// stays valid when the AI is destroyed and created again.
hot_int g_resourceCount[AI::kTeams];
hot_int g_craftCount[AI::kTeams];

constexpr const char* kDefaultProfile = "palisade_default.aip";
constexpr const char* kEscortProfile = "palisade_escort_defender.aip";

const StrategicAIServices& S() { return GetStrategicAIServices(); }

bool MissionGame() { return IsMissionGame(); }

// Null without a session transport; callers then work with game type -1.
GameSetup* Setup() {
    Transport* t = Transport::GetSessionTransport();
    return t ? t->GetGameSetup() : nullptr;
}

bool IsProxy(const Craft& craft) {
    const CraftProcessServices& p = GetCraftProcessServices();
    return p.isDirectControlProxy && p.isDirectControlProxy(craft);
}

bool IsStarbase(const GameObject& o) {
    return o.IsCraft() && static_cast<const Craft&>(o).GetCraftClass().m_isStarbase;
}

bool IsCargoShip(const GameObject& o) { return (o.GetClass().m_flags & GameObjectClass::CARGO_SHIP) != 0; }

// Stations cannot answer a call or an attack order by flying.
bool ExcludedByKind(const GameObject& o) { return (o.m_kindFlags & Entity::KIND_STATIONS) != 0; }

// Turns a handle into a craft that can still act. The kind flag is tested before the cast because
// a handle may name an entity that is no craft.
Craft* LiveCraft(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    if (!e || !(e->m_kindFlags & Entity::KIND_CRAFT)) return nullptr;
    Craft* c = static_cast<Craft*>(e);
    return c->IsDying() ? nullptr : c;
}

// The profile level of a computer slot: 3 easy, 4 medium, 5 and 6 hard.
const char* ComputerLevelName(int32_t slotType) {
    switch (slotType) {
        case 3:
            return "easy";
        case 4:
            return "medium";
        case 5:
        case 6:
            return "hard";
        default:
            return nullptr;
    }
}

// Leaves out slot type 3, the one ComputerLevelName calls easy: such a team answers no distress
// calls.
bool ComputerSlot(const Team* t) { return t && (t->slotType == 4 || t->slotType == 5 || t->slotType == 6); }

// Reads only team i's side of the alliance; j's own record is not asked.
bool Allied(int32_t i, int32_t j) {
    const Team* t = GetTeam(i);
    return t && t->IsAllyOf(j);
}

bool AllFinite(const float* v, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Works on squares in double precision, so callers compare with a squared radius and no root is
// taken.
double Dist2(const Vector3& a, const Vector3& b) {
    const double dx = double(a.x) - double(b.x), dy = double(a.y) - double(b.y),
                 dz = double(a.z) - double(b.z);
    return dx * dx + dy * dy + dz * dz;
}

// Starbases, rigs, freighters and cargo ships are neither sent nor blown up.
bool LeftAlone(const Craft& c) {
    return c.GetCraftClass().m_isStarbase || IsCargoShip(c) || ExcludedByKind(c);
}

// A craft that is neither Movable nor LeftAlone is a derelict or has dead engines. The team attack
// orders below make exactly those start dying.
bool Movable(const Craft& c) { return !LeftAlone(c) && !c.IsDerelict() && c.EnginesWork(); }

}  // namespace

// The planner's switch sits with the manager every game links.
bool g_pathConnectivityCheck = true;

AIWorldListServices& GetAIWorldListServices() {
    static AIWorldListServices s;
    return s;
}

AIMissionServices& GetAIMissionServices() {
    static AIMissionServices s;
    return s;
}

// ---- construction ----

AI::AI(int32_t n) {
    LLOG(LOG_AI, LOG_LOG, "AI::Init Begins\n");
    m_calc_statistics_counter = 0;
    // The first Update raises this to 0, so counting starts at cycle 0.
    m_strategy_cycle = -1;
    if (S().createAIPManager) S().createAIPManager();
    // Clamped to at least 1 and at most kTeams, because the per-team arrays have kTeams entries
    // and are indexed up to NumTeams.
    NumTeams = std::clamp(n, 1, kTeams);
    Create_Teams();
    const bool mission = MissionGame();
    for (int32_t j = 0; j < NumTeams; ++j) {
        const Team* t = ::GetTeam(j);
        if (!t || !t->isComputer) continue;
        teams[size_t(j)]->AIControlled = true;
        if (!mission)
            teams[size_t(j)]->UseWormholes = teams[size_t(j)]->FriendTransport =
                teams[size_t(j)]->EnemyTransport = true;
    }
    const Terramap& box = GetTerramap();
    const float size = AI_GRID_SIZE > 0.0f ? AI_GRID_SIZE : 400.0f;
    // Counts the cells that cover a span, rounding up so the edge is included: 2100 units in cells
    // of 400 give 5.25, hence 6. An empty or reversed span, a NaN or an absurdly large result
    // gives 0, which also keeps the cast in range.
    auto cells = [size](float lo, float hi) {
        const double c = std::ceil((double(hi) - double(lo)) / double(size));
        return c > 0.0 && c < 1e9 ? static_cast<int32_t>(c) : 0;
    };
    map_columns = cells(box.playMinX, box.playMaxX);
    map_rows = cells(box.playMinZ, box.playMaxZ);
    gridsize = static_cast<int32_t>(size);
    if (S().resetFleetCounters) S().resetFleetCounters();
    debugMode = 0;
    debugTeam = 2;
    // Lets agents of type 1 serve the goal categories 1, 2 and 3. Type 1 is what AddUnitAgent
    // gives a craft.
    if (S().addSchedulerPair)
        for (int32_t b = 1; b <= 3; ++b) S().addSchedulerPair(1, b);
    // Runs over all kTeams slots, not just NumTeams, so that the statistics and the save code can
    // walk the full arrays.
    for (int32_t j = 0; j < kTeams; ++j) {
        m_team_strength[j] = 3;
        m_baselineStrength[j] = m_peakActingToughStrength[j] = m_attackAllTime[j] = 0.0f;
        m_actingTough[j] = m_kamikazeDone[j] = false;
        allyResourceCount[j] = 0;
        allyStrength[j] = 0.0f;
        const bool watched = j >= 1;
        // Team 0 keeps null pointers in all three arrays. Every reader tests for null, and that
        // test is what leaves team 0 out of the averages and the choice of opponent.
        strength[j] = watched ? &g_strength[j] : nullptr;
        resourceCount[j] = watched ? &g_resourceCount[j] : nullptr;
        craftCount[j] = watched ? &g_craftCount[j] : nullptr;
        // The watched variables outlive the AI, so values left by a previous one are cleared here.
        g_strength[j].Set(0.0f);
        g_resourceCount[j].Set(0);
        g_craftCount[j].Set(0);
    }
}

AI::~AI() { Close(); }

void AI::Create_Teams() {
    for (int32_t j = 0; j < NumTeams; ++j) {
        AI_Team* t = new AI_Team();
        teams.push_back(t);
        t->Init(j, false);
        LLOG(LOG_AI, LOG_LOG, "Team #%d Inited.\n", int(j));
    }
    LLOG(LOG_AI, LOG_LOG, "AI::Create_Teams Ends\n");
}

void AI::Setup_Teams() {
    LLOG(LOG_AI, LOG_LOG, "AI::Setup_Teams - Add loaded craft into strategic AI system\n");
    // Takes a copy of the list, so adding craft to the teams cannot disturb the loop.
    const std::vector<Craft*> crafts = Craft::GetCraftList();
    for (Craft* c : crafts)
        if (!IsProxy(*c)) AddCraft(c->GetTeam(), c->GetHandle());
    LLOG(LOG_AI, LOG_LOG, "AI::Setup_Teams - %d craft loaded\n", int(crafts.size()));
    if (!MissionGame()) {
        // The default profile comes first for every active team; SetComputerProfile may then
        // replace it, and teams it turns away keep the default.
        for (int32_t j = 1; j < NumTeams; ++j)
            if (const Team* t = ::GetTeam(j); t && t->isActive) teams[size_t(j)]->SetAIP(kDefaultProfile);
        // Each computer team then takes its race's profile of its level,
        // whose build list later switches to profiles without one keep.
        for (int32_t j = 1; j < NumTeams; ++j) SetComputerProfile(j);
    }
    LLOG(LOG_AI, LOG_LOG, "AI::Setup_Teams - Ends\n");
}

void AI::SetComputerProfile(int32_t j) {
    AI_Team* team = GetTeam(j);
    const Team* t = ::GetTeam(j);
    const char* level = t ? ComputerLevelName(t->slotType) : nullptr;
    // Returns without touching the profile when any part of the name is missing, such as a slot
    // type outside 3 to 6 or a team without a race.
    if (!team || !t || !t->isActive || !t->isComputer || !level || !t->race) return;
    char name[128];
    // Joins race and level: slot type 4 gives a name ending in "_medium.aip", 5 and 6 both end in
    // "_hard.aip". snprintf cuts a name too long for the buffer.
    std::snprintf(name, sizeof name, "palisade_%s_%s.aip", t->race->name, level);
    team->SetAIP(name);
}

void ComputerTakesOverTeam(int32_t team, int32_t slotType) {
    Team* t = ::GetTeam(team);
    if (!t || team <= 0) return;
    LLOG(LOG_AI, LOG_LOG, "ComputerTakesOverTeam: team %d, slot type %d\n", int(team), int(slotType));
    // What a computer team has from the start: the record's flag and level,
    // then the profile of its race and level.
    t->isComputer = true;
    // The record is marked even when there is no AI or a mission is running. AIControlled is not
    // touched here: AI::Update raises it once no human setup slot holds the team.
    t->takenOverByComputer = true;
    t->slotType = slotType;
    AI* ai = GetGlobalAI();
    if (!ai || MissionGame()) return;
    if (AI_Team* own = ai->GetTeam(team); own && t->isActive) own->SetAIP(kDefaultProfile);
    // Must follow the record changes above, since it reads isComputer and slotType to find the
    // level.
    ai->SetComputerProfile(team);
}

void AI::Close() {
    // Makes a second call do nothing, as when the destructor follows an explicit Close. The two
    // hooks below run while the team objects still exist.
    if (teams.empty()) return;
    LLOG(LOG_AI, LOG_LOG, "AI::Close Begins\n");
    if (S().deleteAIPManager) S().deleteAIPManager();
    if (S().shutDownFleets) S().shutDownFleets();
    LLOG(LOG_AI, LOG_LOG, "AI::AI_Close Ends\n");
    for (AI_Team* t : teams) delete t;
    teams.clear();
}

AI_Team* AI::GetTeam(int32_t team) {
    // After Close the list is empty, and the second test then yields null where indexing would run
    // past the end.
    return ValidTeam(team) && !teams.empty() ? teams[size_t(team)] : nullptr;
}
const AI_Team* AI::GetTeam(int32_t team) const {
    return ValidTeam(team) && !teams.empty() ? teams[size_t(team)] : nullptr;
}

// ---- the tick ----

void AI::Update(float dt) {
    // Counted before the loop because ChooseProfile reads the strengths.
    Statistics();
    if (PathPlanner* planner = GetPathPlanner()) planner->Update(false);
    // With no command line object the AI counts as enabled. The switch covers the team loop but
    // not the fleets and traders further down, which keep running.
    if (!g_pCmdline || g_pCmdline->IsAiEnabled()) {
        // Wraps to 0 at INT_MAX, since going past it would overflow a signed integer.
        m_strategy_cycle = m_strategy_cycle == INT_MAX ? 0 : m_strategy_cycle + 1;
        const float average = GetAverageStrength();
        const GameSetup* setup = Setup();
        const int32_t gameType = setup ? setup->GetGameType() : -1;
        // Starts at 1: team 0 has a slot but is not ticked.
        for (int32_t j = 1; j < NumTeams; ++j) {
            AI_Team& team = *teams[size_t(j)];
            // Comes before ChooseProfile, which does nothing until the team's map has been
            // updated.
            if (S().teamTick) S().teamTick(team);
            ChooseProfile(j, average);
            if (setup) {
                // Looks for a human slot on this team. If there is none, the team is under AI
                // control from this tick on, and a false set through SetTeamAIControlled is
                // overwritten at the next Update.
                bool human = false;
                for (int32_t slot = 0; slot < GameSetup::kSlotCount && !human; ++slot)
                    human = setup->GetSlotType(slot) == int32_t(SetupSlotType::Human) &&
                            setup->GetSlotTeam(slot) == j;
                if (!human) {
                    const Team* record = ::GetTeam(j);
                    // Tests AIControlled before it is set below, so the two travel flags are
                    // raised only on the change to AI control and later edits to them survive.
                    if (!team.AIControlled && record && record->isActive)
                        team.UseWormholes = team.FriendTransport = true;
                    team.AIControlled = true;
                }
            }
            // Game types 0, 3 and 9 use the simple targeting. Any other, including -1 for no
            // session, runs the strategic cycle.
            if (gameType == 0 || gameType == 3 || gameType == 9) {
                if (S().simpleTargeting) S().simpleTargeting(team, dt);
            } else if (S().strategicCycle) {
                S().strategicCycle(team);
            }
        }
    }
    if (S().processAIForAllFleets) S().processAIForAllFleets(dt);
    const GameSetup* setup = Setup();
    if (setup && setup->IsNeutralTradersActive())
        if (NeutralTraderManager* traders = GetNeutralTraderManager()) traders->Update(dt);
}

// Spreads the counting over ticks: when the counter is a multiple of kStatisticsPeriod the craft
// are counted, one tick later the resources. Between counts the last values stand.
void AI::Statistics() {
    const int32_t c = m_calc_statistics_counter;
    if (c % kStatisticsPeriod == 0) {
        for (int32_t j = 0; j < kTeams; ++j) {
            if (!strength[j]) continue;
            strength[j]->Set(0.0f);
            craftCount[j]->Set(0);
            allyStrength[j] = 0.0f;
        }
        totalStrength = 0.0f;
        for (Craft* craft : Craft::GetCraftList()) {
            // Starbases add nothing to strength or craft count, so a team with only a starbase
            // left has strength 0 and ChooseProfile passes it over.
            if (IsProxy(*craft) || craft->GetHandle() == 0 || craft->GetCraftClass().m_isStarbase) continue;
            const float hull = craft->GetMaxHull();
            // Uses the maximum hull, so damage does not lower a strength. The total also takes in
            // craft of team 0, which has no strength of its own.
            totalStrength += hull;
            const int32_t t = craft->GetTeam();
            if (t >= 0 && t < kTeams && strength[t]) {
                strength[t]->Set(strength[t]->GetValue() + hull);
                craftCount[t]->Set(craftCount[t]->GetValue() + 1);
            }
        }
        // Needs every team's own sum complete, hence a second pass after the craft loop.
        for (int32_t i = 0; i < kTeams; ++i)
            for (int32_t j = 0; j < kTeams; ++j)
                if (i != j && strength[j] && Allied(i, j)) allyStrength[i] += strength[j]->GetValue();
    } else if (c % kStatisticsPeriod == 1) {
        // The ally sums start afresh for every team.
        for (int32_t j = 0; j < kTeams; ++j) {
            if (resourceCount[j]) resourceCount[j]->Set(0);
            allyResourceCount[j] = 0;
        }
        totalResources = 0;
        const AIWorldListServices& lists = GetAIWorldListServices();
        // Counts as an empty list unless both hooks are installed, so the loop never calls a null
        // one.
        const int32_t n = lists.resourceCount && lists.resourceAt ? lists.resourceCount() : 0;
        for (int32_t i = 0; i < n; ++i) {
            AIResourceInfo info;
            if (!lists.resourceAt(i, info)) continue;
            // Entries without an object or with an unwatched owner still count in the total,
            // though for no team.
            ++totalResources;
            const int32_t t = info.object ? info.object->GetTeam() : -1;
            if (t >= 0 && t < kTeams && resourceCount[t])
                resourceCount[t]->Set(resourceCount[t]->GetValue() + 1);
        }
        for (int32_t i = 0; i < kTeams; ++i)
            for (int32_t j = 0; j < kTeams; ++j)
                if (i != j && resourceCount[j] && Allied(i, j))
                    allyResourceCount[i] += resourceCount[j]->GetValue();
    }
    m_calc_statistics_counter = c == INT_MAX ? 0 : c + 1;
}

// Null outside 1 to kTeams - 1. The pointer refers to the file's own variable and does not depend
// on an AI being alive.
hot_float* GetTeamStrengthVariable(int32_t team) {
    return team >= 1 && team < AI::kTeams ? &g_strength[team] : nullptr;
}
hot_int* GetTeamHolderCountVariable(int32_t team) {
    return team >= 1 && team < AI::kTeams ? &g_resourceCount[team] : nullptr;
}

// Averages only active teams that have any strength: 600, 200 and 0 give 400, not 267. Returns -1
// when no team qualifies, which ChooseProfile takes as a reason to stop.
float AI::GetAverageStrength() const {
    float sum = 0.0f;
    int32_t n = 0;
    for (int32_t j = 0; j < NumTeams; ++j) {
        const Team* t = ::GetTeam(j);
        if (!strength[j] || !t || !t->isActive || !(strength[j]->GetValue() > 0.0f)) continue;
        sum += strength[j]->GetValue();
        ++n;
    }
    return n > 0 ? sum / float(n) : -1.0f;
}

float AI::GetStrength(int32_t team) const {
    return ValidTeam(team) && strength[team] ? strength[team]->GetValue() : 0.0f;
}
int32_t AI::GetTeamCraftCount(int32_t team) const {
    return ValidTeam(team) && craftCount[team] ? craftCount[team]->GetValue() : 0;
}
int32_t AI::GetResourceCount(int32_t team) const {
    return ValidTeam(team) && resourceCount[team] ? resourceCount[team]->GetValue() : 0;
}
float AI::GetAllyStrength(int32_t team) const { return ValidTeam(team) ? allyStrength[team] : 0.0f; }
int32_t AI::GetAllyResourceCount(int32_t team) const { return ValidTeam(team) ? allyResourceCount[team] : 0; }

// ---- the profile choice of multiplayer AIs ----

int32_t AI::StrongestOpponent(int32_t j) const {
    // Ranks by craft count, not hull strength. The strict comparison keeps the lowest team number
    // on a tie, and 0 comes back when no opponent has a craft; team 0 itself can't be picked
    // because its counter is null.
    int32_t best = 0, bestCount = 0;
    const Team* own = ::GetTeam(j);
    for (int32_t i = 0; i < NumTeams; ++i) {
        const Team* t = ::GetTeam(i);
        if (i == j || !t || !t->isActive || !craftCount[i] ||
            (own && (own->IsAllyOf(i) || own->IsMutualAlly(i))))
            continue;
        if (craftCount[i]->GetValue() > bestCount) {
            best = i;
            bestCount = craftCount[i]->GetValue();
        }
    }
    return best;
}

void AI::ChooseProfile(int32_t j, float x) {
    const GameSetup* setup = Setup();
    const int32_t type = setup ? setup->GetGameType() : -1;
    // In missions only game type 10 gets a profile from here; other missions keep the one they
    // have.
    if (MissionGame() && type != 10) return;
    AI_Team& team = *teams[size_t(j)];
    if (!S().isReady || !S().isReady(team)) return;
    LLOG(LOG_AI, LOG_LOG, "Choose_AIP_For_Each_Multi_Player_AI\n");
    LLOG(LOG_AI, LOG_LOG, "\tTeam = %d\n", int(j));
    // The average is used only for its sign. A team without counted strength is skipped as well,
    // so nothing changes until the first count has found its craft.
    if (x < 0.0f || !team.AIControlled || !strength[j] || !(strength[j]->GetValue() > 0.0f)) return;
    if (type == 10) {
        team.ChooseAIP(kEscortProfile);
        return;
    }
    // Only game type 8 goes on to weigh strategies; every other type takes the default profile.
    if (type != 8) {
        team.ChooseAIP(kDefaultProfile);
        return;
    }
    const int32_t k = StrongestOpponent(j);
    int32_t S_ = 0, hostileOfJ = 0, ownOfK = 0, O = 0;
    // S_ becomes j's own unit count on j's map, O the hostile count on k's map. If either map is
    // not ready the comparison has no basis and the default profile is chosen.
    if (!S().lastObjectCounts || !S().lastObjectCounts(j, S_, hostileOfJ) ||
        !S().lastObjectCounts(k, ownOfK, O)) {
        team.ChooseAIP(kDefaultProfile);
        return;
    }
    const Team* tj = ::GetTeam(j);
    const Team* tk = ::GetTeam(k);
    const int32_t P = S().planetsOwned ? S().planetsOwned(j) : 0;
    const int32_t Q = S().planetsOwned ? S().planetsOwned(k) : 0;
    const int32_t t = S().currentProfileKind ? S().currentProfileKind(j, k) : 0;
    // Codes are strategy kinds: 1 planet grab, 2 swarm, 3 defensive. The tests run in order of
    // priority: the opponent's countdown, the team's own, a clear lead in units, then the kind the
    // strategies suggest. With no suggestion the 2 stands.
    int32_t code = 2;
    if (tk && int32_t(tk->conquestTimeLeft) < 180) {
        code = 1;
    } else if (tj && int32_t(tj->conquestTimeLeft) < 240) {
        code = 3;
    } else if (S_ > O + 1) {
        // A lead of two or more decides at once: 12 against 10 is swarm. Below this branch S_ > O
        // can therefore only mean a lead of exactly one.
        code = 2;
    } else if (t == 1) {
        // With O at 10: 11 units keep planet grab, 9 switch to swarm, and 10 let the planets
        // decide, swarm if j owns more and planet grab if not.
        code = S_ > O ? 1 : S_ != O ? 2 : P > Q ? 2 : 1;
    } else if (t == 2) {
        // A lead of one keeps swarm. Otherwise a team with more planets turns defensive and any
        // other goes for planets.
        code = S_ > O ? 2 : P > Q ? 3 : 1;
    } else if (t == 3) {
        // Defensive lasts only while the team owns more planets, and even then a lead of one unit
        // turns it to swarm.
        code = P > Q ? (S_ > O ? 2 : 3) : 1;
    }
    if (S().chooseProfile) S().chooseProfile(j, code);
}

// ---- special weapons ----

void AI::TickSpecialWeaponTimers(float dt) {
    for (AI_Team* t : teams) t->TickSpecialWeaponTimer(dt);
}

void AI::UpdateSpecialWeaponUsers() {
    for (AI_Team* t : teams) t->CheckSpecialWeaponUser();
}

// ---- distress calls ----

void AI::SendDistressCall(GameObject& victim, uint32_t attackerHandle) {
    // Null when the attacker is gone, dying or no craft, in which case nobody is called. The call
    // also needs an active computer team of slot type 4 to 6 whose AI is both in control and
    // enabled.
    Craft* attacker = LiveCraft(attackerHandle);
    const int32_t teamNumber = victim.GetTeam();
    const Team* record = ::GetTeam(teamNumber);
    AI_Team* team = GetTeam(teamNumber);
    if (!attacker || !record || !record->isActive || !ComputerSlot(record) || !team || !team->AIControlled ||
        !team->Enabled || !victim.IsCraft())
        return;
    const bool mission = MissionGame();
    // A boarding under way on the victim is fought out now.
    if (!mission)
        if (BoardingParty* boarding = FindBoardingParty(&victim)) {
            boarding->mTimeLeft = -1.0f;
            boarding->mRemoveMe = true;
            boarding->Resolve();
        }
    const float now = GameClockGetTime();
    const Vector3 at = victim.GetPosition();
    DistressGrid& grid = team->GetDistressGrid();
    // Limits calls from the same area: a new one passes only when more than 10 seconds, or 30 in a
    // mission, have gone by since the time the grid holds. The boarding above is settled before
    // this test, so it is resolved even when the call is dropped.
    if (!(now - grid.GetDistressTime(at, now) > (mission ? 30.0f : 10.0f))) return;
    grid.SetDistressTime(at, now);
    // A team without a distance of its own calls from two grid cells around.
    const float r =
        team->m_distressCallDistance > 0.0f ? team->m_distressCallDistance : 2.0f * DistressGrid::kCellSize;
    // An attacked starbase makes the team rethink its strategy, whether or not any craft answers.
    if (IsStarbase(victim)) team->ForceRecompute();
    std::vector<Craft*> found;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(at, r); e; e = e->resultLink)
        found.push_back(static_cast<Craft*>(e->owner));
    // Orders go out by ascending handle, so their sequence does not depend on how the grid chained
    // its results. Sorting also brings repeated entries together, which unique needs to drop them.
    std::sort(found.begin(), found.end(),
              [](const Craft* a, const Craft* b) { return a->GetHandle() < b->GetHandle(); });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    const double r2 = double(r) * double(r);
    // A quarter of the squared radius is the square of half the radius: for r = 800, 640000
    // becomes 160000, which is 400 squared.
    const double half2 = r2 * 0.25;
    const AiCmdInfo attack(CMD_ATTACK, attacker, 0, false);
    for (Craft* c : found) {
        // Craft already under a team attack order (m_aiOrdered) are passed over, so a distress
        // call does not pull them away.
        if (c->IsDead() || c->IsDying() || c->GetTeam() != teamNumber || c->GetCraftClass().m_isStarbase ||
            IsCargoShip(*c) || ExcludedByKind(*c) || c->m_beingAssimilated || c->m_aiOrdered)
            continue;
        const double d2 = Dist2(c->GetPosition(), at);
        // Measures centre to centre again, so a craft the sphere search returned from farther out
        // gets no order.
        if (d2 > r2) continue;
        // A craft in orbit is taking the planet: called off for a single
        // cycle, the capture starts over.
        if (const CraftProcess* p = c->GetCraftProcess();
            p && (p->GetTargetHandle() != 0 || p->PrimaryCommand == CMD_ORBIT))
            continue;
        // Outside missions every stance leads to an order. In a mission stances 0, 3 and 6 answer,
        // and 1 and 2 only for a victim of the same stance within half the radius on a team whose
        // slot type is not 4. With r = 800 such a craft answers at 300 but not at 500.
        const int32_t stance = c->m_stance;
        bool order = false;
        if (stance == 0 || stance == 3 || stance == 6)
            order = true;
        else if (stance == 1 || stance == 2)
            order = !mission || (record->slotType != 4 && victim.m_stance == stance && d2 <= half2);
        else
            order = !mission;
        if (order) c->SetCommand(attack);
    }
    // Fleets are called in addition to single craft, except for a victim that was scouting.
    if (victim.GetCurrentCommand().what != CMD_SCOUT && S().sendFleetsToDistress)
        S().sendFleetsToDistress(teamNumber, at);
}

// Calls fleets only and orders no single craft, so no attacker is needed. It shares the grid with
// SendDistressCall: a call of either kind silences the other in that area for the waiting time.
void AI::CargoShipDistress(GameObject& ship) {
    const int32_t teamNumber = ship.GetTeam();
    const Team* record = ::GetTeam(teamNumber);
    AI_Team* team = GetTeam(teamNumber);
    if (!team || !team->AIControlled || !record || !record->isActive || MissionGame() ||
        !ComputerSlot(record))
        return;
    const float now = GameClockGetTime();
    DistressGrid& grid = team->GetDistressGrid();
    if (!(now - grid.GetDistressTime(ship.GetPosition(), now) > 10.0f)) return;
    grid.SetDistressTime(ship.GetPosition(), now);
    if (S().sendFleetsToDistress) S().sendFleetsToDistress(teamNumber, ship.GetPosition());
}

// ---- team switches ----

bool AI::IsTeamAIControlled(int32_t team) const {
    const AI_Team* t = GetTeam(team);
    return t && t->AIControlled;
}

void AI::SetTeamAIControlled(int32_t team, bool value) {
    if (AI_Team* t = GetTeam(team)) t->AIControlled = value;
}

// Active takes both flags: AIControlled says the computer owns the team, Enabled that it is
// switched on at the moment.
bool AI::IsTeamAIActive(int32_t team) const {
    const AI_Team* t = GetTeam(team);
    return t && t->AIControlled && t->Enabled;
}

// Returns 1 only if the state changed; a team not under AI control or already enabled gives 0.
int32_t AI::EnableTeamAI(int32_t team) {
    AI_Team* t = GetTeam(team);
    if (!t || !t->AIControlled || t->Enabled) return 0;
    t->Enabled = true;
    return 1;
}

int32_t AI::DisableTeamAI(int32_t team) {
    AI_Team* t = GetTeam(team);
    if (!t || !t->AIControlled || !t->Enabled) return 0;
    t->Enabled = false;
    return 1;
}

void AI::EnableAllTeamAI() {
    for (AI_Team* t : teams)
        if (t->AIControlled) t->Enabled = true;
}

void AI::DisableAllTeamAI() {
    for (AI_Team* t : teams)
        if (t->AIControlled) t->Enabled = false;
}

void AI::ForceRecomputeAllTeams() {
    for (AI_Team* t : teams) t->ForceRecompute();
}

void AI::AddCraft(int32_t team, uint32_t handle) {
    if (AI_Team* t = GetTeam(team)) t->AddUnit(handle);
}

// ---- team attack orders ----

void AI::AttackPoint(GameObject& object, const Vector3& point) {
    object.SetCommand(AiCmdInfo(CMD_ATTACK, point, 0, false));
}

void AI::OrderTeamAttack(int32_t team) {
    Vector3 point;
    // The peak cell exists only after the map's first update, so an earlier order is logged and
    // dropped.
    if (!GetTeam(team) || !S().peakCellCenter || !S().peakCellCenter(team, point)) {
        LLOG(LOG_AI, LOG_LOG, "AI::OrderTeamAttack(%d): the strategic map is not ready\n", int(team));
        return;
    }
    const std::vector<Craft*> crafts = Craft::GetCraftList();
    for (Craft* c : crafts) {
        if (c->GetTeam() != team || IsProxy(*c) || c->IsDead() || c->IsDying()) continue;
        // The mark keeps SendDistressCall from redirecting the craft on its way. It is set before
        // the checks below, so craft left in place carry it too.
        c->m_aiOrdered = 1;
        c->m_stance = 0;
        if (Movable(*c))
            AttackPoint(*c, point);
        else if (!LeftAlone(*c))
            c->StartDying();
    }
}

// Returns true when the team has nothing left to fight with: no craft that can move and no
// station. Cargo ships are not movers, so they do not keep a team going by themselves. An unknown
// team counts as finished.
bool AI::OrderTeamAttackAll(int32_t team) {
    if (!GetTeam(team)) return true;
    const std::vector<Craft*> crafts = Craft::GetCraftList();
    std::vector<Craft*> movers;
    for (Craft* c : crafts) {
        if (c->GetTeam() != team || IsProxy(*c) || c->IsDead() || c->IsDying()) continue;
        if (Movable(*c))
            movers.push_back(c);
        else if (!LeftAlone(*c))
            c->StartDying();
    }
    int32_t stations = 0;
    std::vector<GameObject*> targets;
    // A team number that has no bit in the 32-bit mask gets 0, so it sees nothing and finds no
    // targets; shifting by such a number would be undefined.
    const uint32_t bit = team >= 0 && team < 32 ? 1u << team : 0u;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsDead()) continue;
        if (o->GetTeam() == team) {
            if (o->m_kindFlags & Entity::KIND_STATIONS) ++stations;
            continue;
        }
        // A target must be both hostile and already seen by the team, so the order gives away
        // nothing the team has not discovered.
        if ((o->seen & bit) && o->IsHostileToTeam(team)) targets.push_back(o);
    }
    Vector3 point;
    const bool peak = S().peakCellCenter && S().peakCellCenter(team, point);
    for (Craft* c : movers) {
        if (!targets.empty()) {
            // Each mover draws its own target, one draw per mover in list order, which spreads the
            // team over the targets. Without the generator all take the first.
            const uint32_t pick = g_syncRandom ? g_syncRandom->Rand(uint32_t(targets.size())) : 0;
            c->SetCommand(AiCmdInfo(CMD_ATTACK, targets[pick], 0, false));
        } else if (peak) {
            // With no target in sight the craft head for the peak cell, marked as ordered so that
            // distress calls leave them alone. If the map has no peak yet, they get no order.
            c->m_aiOrdered = 1;
            c->m_stance = 0;
            AttackPoint(*c, point);
        }
    }
    // A derelict that blew up leaves nothing: the team is finished.
    return movers.empty() && stations == 0;
}

// ---- debug (presentation) ----

void AI::DebugDraw(const void* camera) const {
    const AI_Team* t = GetTeam(debugTeam);
    if (debugMode > 0 && t && S().drawDebugView) S().drawDebugView(*t, debugMode, camera);
}

void AI::DrawDebugText() const {
    const AI_Team* t = GetTeam(debugTeam);
    if (debugMode > 0 && t && S().drawDebugInfo) S().drawDebugInfo(*t);
}

// ---- "[Global AI]" ----

bool AI::Save(FileWriter& w) {
    // The call stands before "&& ok" in these lines, so each field is written even after a failure
    // and the result remembers it. From the team records on, the first failure stops the writing.
    bool ok = FileWriteSection(w, "[Global AI]");
    ok = FileWriteInt(w, NumTeams, "NumTeams") && ok;
    ok = FileWriteInt(w, m_calc_statistics_counter, "m_calc_statistics_counter") && ok;
    ok = FileWriteInt(w, m_strategy_cycle, "m_strategy_cycle") && ok;
    uint8_t raw[kTeams * 4];
    // Stored byte by byte as little-endian, so the file does not depend on the machine's byte
    // order; Load decodes it with LEGetI32.
    for (int32_t j = 0; j < kTeams; ++j) LEPutI32(raw + 4 * j, m_team_strength[j]);
    ok = FileWriteBytes(w, raw, sizeof raw, "m_team_strength") && ok;
    ok = FileWriteFloats(w, m_baselineStrength, sizeof m_baselineStrength, "m_baselineStrength") && ok;
    ok = FileWriteFloats(w, m_peakActingToughStrength, sizeof m_peakActingToughStrength,
                         "m_peakActingToughStrength") &&
         ok;
    ok = FileWriteBools(w, m_actingTough, kTeams, "m_actingTough") && ok;
    ok = FileWriteFloats(w, m_attackAllTime, sizeof m_attackAllTime, "m_attackAllTime") && ok;
    ok = FileWriteBools(w, m_kamikazeDone, kTeams, "m_kamikazeDone") && ok;
    for (AI_Team* t : teams) ok = ok && t->Save(w);
    ok = ok && FileWriteInt(w, map_rows, "map_rows") && FileWriteInt(w, map_columns, "map_columns") &&
         FileWriteInt(w, gridsize, "gridsize");
    // The statistics last counted: a loaded game reads them until the next count.
    float strengths[kTeams] = {};
    int32_t crafts[kTeams] = {}, resources[kTeams] = {};
    for (int32_t j = 0; j < kTeams; ++j) {
        // The getters return 0 where a pointer is null, so team 0 fills its place and the arrays
        // keep their full length.
        strengths[j] = GetStrength(j);
        crafts[j] = GetTeamCraftCount(j);
        resources[j] = GetResourceCount(j);
    }
    ok = ok && FileWriteFloats(w, strengths, sizeof strengths, "strength") &&
         FileWriteInts(w, crafts, sizeof crafts, "craftCount") &&
         FileWriteInts(w, resources, sizeof resources, "resourceCount") &&
         FileWriteFloats(w, allyStrength, sizeof allyStrength, "allyStrength") &&
         FileWriteInts(w, allyResourceCount, sizeof allyResourceCount, "allyResourceCount") &&
         FileWriteFloat(w, totalStrength, "totalStrength") &&
         FileWriteInt(w, totalResources, "totalResources");
    if (ok && S().saveAIPManager) ok = S().saveAIPManager(w);
    return ok;
}

bool AI::Load(FileReader& r) {
    auto refuse = [](const char* what) {
        LWARN("AI::Load(): %s; the \"[Global AI]\" section is refused\n", what);
        return false;
    };
    if (!FileReadSection(r, "[Global AI]")) return refuse("no section");
    // The fields up to the statistics are read into locals and copied to the members only after
    // they have passed the checks. The team records are the exception: each loads straight into
    // its team.
    int32_t teamsInFile = 0, counter = 0, cycle = 0;
    if (!FileReadInt(r, teamsInFile) || !FileReadInt(r, counter) || !FileReadInt(r, cycle))
        return refuse("a short field");
    // The count must match the array size and the teams that exist, because the fixed arrays and
    // the loop over the team records both rely on it.
    if (teamsInFile != kTeams || teamsInFile != NumTeams) return refuse("\"NumTeams\" is not 9");
    // A negative counter would match neither phase of Statistics until it reached 0. A cycle of -1
    // is valid: it is the state before the first Update.
    if (counter < 0 || cycle < -1) return refuse("a counter out of range");
    uint8_t raw[kTeams * 4];
    float baseline[kTeams], peak[kTeams], attackAll[kTeams];
    bool tough[kTeams], kamikaze[kTeams];
    if (!FileReadBytes(r, raw, sizeof raw) || !FileReadFloats(r, baseline, sizeof baseline) ||
        !FileReadFloats(r, peak, sizeof peak) || !FileReadBools(r, tough, kTeams) ||
        !FileReadFloats(r, attackAll, sizeof attackAll) || !FileReadBools(r, kamikaze, kTeams))
        return refuse("a short field");
    // One NaN or infinity would spread through later sums and comparisons, so the whole section is
    // refused.
    if (!AllFinite(baseline, kTeams) || !AllFinite(peak, kTeams) || !AllFinite(attackAll, kTeams))
        return refuse("a value that is not finite");
    for (AI_Team* t : teams)
        if (!t->Load(r)) return refuse("an \"[AI_Team]\" record can't be read");
    int32_t rows = 0, columns = 0, size = 0;
    if (!FileReadInt(r, rows) || !FileReadInt(r, columns) || !FileReadInt(r, size))
        return refuse("a short field");
    if (rows < 0 || columns < 0 || size < 0) return refuse("a grid size out of range");
    float strengths[kTeams] = {}, allies[kTeams] = {}, total = 0.0f;
    int32_t crafts[kTeams] = {}, resources[kTeams] = {}, allyResources[kTeams] = {}, totalRes = 0;
    // Older files have no statistics block. Their absence is no error: the present values stay
    // until Statistics counts again.
    const bool counted = r.GetVersion() >= kSaveFirstLockstepState;
    if (counted) {
        if (!FileReadFloats(r, strengths, sizeof strengths) || !FileReadInts(r, crafts, sizeof crafts) ||
            !FileReadInts(r, resources, sizeof resources) || !FileReadFloats(r, allies, sizeof allies) ||
            !FileReadInts(r, allyResources, sizeof allyResources) || !FileReadFloat(r, total) ||
            !FileReadInt(r, totalRes))
            return refuse("a short field");
        if (!AllFinite(strengths, kTeams) || !AllFinite(allies, kTeams) || !std::isfinite(total))
            return refuse("a value that is not finite");
    }
    m_calc_statistics_counter = counter;
    m_strategy_cycle = cycle;
    for (int32_t j = 0; j < kTeams; ++j) {
        m_team_strength[j] = LEGetI32(raw + 4 * j);
        m_baselineStrength[j] = baseline[j];
        m_peakActingToughStrength[j] = peak[j];
        m_actingTough[j] = tough[j];
        m_attackAllTime[j] = attackAll[j];
        m_kamikazeDone[j] = kamikaze[j];
    }
    map_rows = rows;
    map_columns = columns;
    gridsize = size;
    if (counted) {
        for (int32_t j = 0; j < kTeams; ++j) {
            // Team 0 has no variables to set, so its stored values are dropped, while its ally
            // sums are restored.
            if (strength[j]) strength[j]->Set(strengths[j]);
            if (craftCount[j]) craftCount[j]->Set(crafts[j]);
            if (resourceCount[j]) resourceCount[j]->Set(resources[j]);
            allyStrength[j] = allies[j];
            allyResourceCount[j] = allyResources[j];
        }
        totalStrength = total;
        totalResources = totalRes;
    }
    if (S().loadAIPManager && !S().loadAIPManager(r))
        return refuse("the AIP manager's section can't be read");
    return true;
}

// ---- the global AI ----

AI* GetGlobalAI() { return g_ai; }

void CreateGlobalAI(int32_t /*ignored*/) {
    // A second call keeps the existing AI. The argument has no effect: there are always kTeams
    // slots, the number Load insists on.
    if (g_ai) return;
    g_ai = new AI(AI::kTeams);
    // A step apart from the constructor: g_ai is assigned only when that has returned, so
    // GetGlobalAI gives null during construction but finds the AI from here on.
    g_ai->Setup_Teams();
    CreateNeutralTraderManager();
}

void DestroyGlobalAI() {
    DestroyNeutralTraderManager();
    // g_ai still points to the object while its destructor runs Close and the hooks; it is cleared
    // only afterwards.
    delete g_ai;
    g_ai = nullptr;
}

// ---- helpers of the unit AI ----

float SurfaceDistance(const GameObject& a, const GameObject& b) {
    // The gap between the two hull spheres: centres 500 apart with radii 100 and 50 give 350. It
    // is negative when they overlap.
    return static_cast<float>((a.GetPosition() - b.GetPosition()).Length()) - a.GetRadius() - b.GetRadius();
}

// Picks the resource with the lowest cost, the squared distance plus penalties in the same unit. A
// human team may use only what it has seen; an AI team considers every resource but weighs threat
// and other miners. Null when nothing qualifies.
GameObject* FindMiningResource(Craft& craft) {
    const AIWorldListServices& lists = GetAIWorldListServices();
    const int32_t n = lists.resourceCount && lists.resourceAt ? lists.resourceCount() : 0;
    const int32_t team = craft.GetTeam();
    const bool aiTeam = craft.IsAiTeam();
    const uint32_t bit = team >= 0 && team < 32 ? 1u << team : 0u;
    GameObject* best = nullptr;
    double bestCost = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        AIResourceInfo info;
        if (!lists.resourceAt(i, info) || !info.object) continue;
        const float most = std::max({info.amounts[0], info.amounts[1], info.amounts[2]});
        if (!(most > 0.0f)) continue;
        // The penalty equals the square of 5000: a nearly empty resource 1000 away costs 26000000
        // and loses to a full one 3000 away at 9000000. It is still taken when nothing better
        // exists.
        double penalty = most <= info.threshold ? 2.5e7 : 0.0;
        GameObject& resource = *info.object;
        if (!aiTeam) {
            if (!(resource.seen & bit)) continue;
        } else {
            // The threat of the team's strategic map at the resource.
            const float w = S().threatAt ? S().threatAt(team, resource.GetPosition()) : 0.0f;
            // Threat up to 1 is ignored; above that it counts in full, not just the excess.
            if (w > 1.0f) penalty += double(w) * double(cfgRESOURCE_THREAT_PENALTY_COEFFICIENT);
            int32_t miners = 0;
            // The sphere is a coarse search by position. Whether a miner counts is decided below
            // by its surface distance to the resource, which takes the sizes into account.
            for (ScannerGridEntry* e = Craft::FindCraftsInSphere(resource.GetPosition(), 1000.0f); e;
                 e = e->resultLink) {
                Craft* c = static_cast<Craft*>(e->owner);
                if (c == &craft || c->IsDead() || !(c->GetClass().m_flags & (1u << 9)) || !c->HasEngines() ||
                    c->IsDerelict())
                    continue;
                // A miner with a process counts only while it mines.
                if (c->HasAiProcess() && !IsMinerInState(*c, MiningProcess::MINING)) continue;
                const float bonus = info.planet ? info.radiusBonus : 0.0f;
                if (SurfaceDistance(*c, resource) < cfgz47_RESOURCE_DISTANCE + bonus) ++miners;
            }
            if (miners > 0) {
                // A planet with one miner stays possible at a penalty. A planet with two or more,
                // or any other resource with one, is out.
                if (!(info.planet && miners == 1)) continue;
                penalty += 2.5e7;
            }
        }
        const double cost = penalty + Dist2(craft.GetPosition(), resource.GetPosition());
        // The strict comparison keeps the resource listed first when costs are equal.
        if (!best || cost < bestCost) {
            best = &resource;
            bestCost = cost;
        }
    }
    return best;
}

// ---- "[AOIs]" ----

bool SaveAOIs(FileWriter& w) { return FileWriteSection(w, "[AOIs]") && FileWriteInt(w, 0, "size"); }

bool LoadAOIs(FileReader& r) {
    // The count is read only to move past it and no entries follow, in keeping with SaveAOIs,
    // which writes 0.
    int32_t ignored = 0;
    return FileReadSection(r, "[AOIs]") && FileReadInt(r, ignored);
}

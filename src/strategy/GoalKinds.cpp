/*
 * Supplies what differs between the six kinds of goal and creates goals for a team. Constructors
 * fix the kind, category, weights and whether a goal may launch short of force; the shared goal
 * code then calls the overrides for needs, rating, validity and fleet. Ratings read the map's
 * terms at one point and sum them with the profile's weights. Goals come from two makers: a sweep
 * over the game's objects, and a grid of exploration cells. Both set team and position before
 * handing the goal to the scheduler, because map and profile are found through the team.
 */
#include "strategy/GoalKinds.h"

#include <cmath>
#include <initializer_list>

#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/SRandom.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/AIP.h"
#include "strategy/GoalLookups.h"
#include "strategy/Scheduler.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "tactical/AITeam.h"
#include "terrain/Shipyard.h"

namespace {

// Must run after VXGoal's constructor, whose Reset puts kind, category, keep and
// executeUnsatisfied back to defaults. A later Reset would do the same, so the goal would need
// setting up again.
void Setup(VXGoal& g, int32_t kind, int32_t category, float w0, float w1, float w2, bool unsatisfied,
           int32_t keep) {
    g.kind = kind;
    g.category = category;
    g.weights[0] = w0, g.weights[1] = w1, g.weights[2] = w2;
    g.executeUnsatisfied = unsatisfied;
    g.keep = keep;
}

// The two distance terms as integers, then every further term in single
// precision, in the table's order; BAD_UTILITY past int32 or for NaN.
int32_t Utility(const GoalTerms& t, const AIPFlatData& v, std::initializer_list<double> terms) {
    // Widened to 64 bits so the range test sees the true sum: a distance of 50000 times a modifier
    // of 100000 is 5000000000, which a 32-bit product could not hold.
    const int64_t distances = int64_t(t.De) * int64_t(v.distance_from_enemy_priority_modifier) +
                              int64_t(t.Dh) * int64_t(v.distance_from_home_priority_modifier);
    if (distances < INT32_MIN || distances > INT32_MAX) return BAD_UTILITY;
    float u = float(int32_t(distances));
    // Rounding to float after each addition makes the order matter: 16777216 + 1 stays 16777216.
    // Reordering a caller's list can change large ratings.
    for (double term : terms) u = u + float(term);
    return goals::ToUtility(double(u));
}

// Paid at a distance of exactly 1 from an own base; 0 and 2 earn nothing.
double Perimeter(const GoalTerms& t, const AIPFlatData& v) { return t.Dh == 1 ? v.perimeter_priority : 0; }

// Minimum and maximum force from the threat at the position.
void Needs(VXGoal& g, int32_t minCount, int32_t maxCount) {
    const StrategicMap* map = g.Map();
    const AIP* p = g.Profile();
    if (!map || !p) return;
    // A threat of 200 with ratios 0.5 and 2 gives strengths of 100 and 400. With no threat both
    // strengths are 0 and the counts alone make the demand.
    const double threat = map->GetThreat(g.position);
    g.minimumForce.count = minCount;
    g.minimumForce.strength = float(threat * p->v.min_matching_force_ratio);
    g.maximumForce.count = maxCount;
    g.maximumForce.strength = float(threat * p->v.max_matching_force_ratio);
}

// Either relation is enough. A team that cannot be found has no allies.
bool AlliedTo(int32_t team, int32_t other) {
    const Team* own = GetTeam(team);
    return own && (own->IsMutualAlly(other) || own->IsAllyOf(other));
}

// The target, a live planet craft (a lens-flare source or not, as asked).
const Craft* TargetPlanet(uint32_t target, bool exceptFlareSources) {
    // Null covers both a target that is gone and one that is no planet, so callers can use the
    // result as a yes or no.
    const Craft* c = goals::LiveCraft(target);
    if (!c || !c->IsPlanet()) return nullptr;
    return exceptFlareSources && c->IsLensFlareSource() ? nullptr : c;
}

// The target's validity, made anew: a live craft, not a planet of an
// allied team.
bool TargetInvalid(const VXGoal& g, bool exceptFlareSources) {
    const Craft* c = goals::LiveCraft(g.target);
    if (!c) return true;
    // A target that is not a planet is valid for as long as it lives, whatever its team's
    // relations. With exceptFlareSources set, a flare source takes this way out too.
    if (!TargetPlanet(g.target, exceptFlareSources)) return false;
    const Team* own = GetTeam(g.team);
    return own && own->GetMutualRelation(c->GetTeam()) == Team::ALLY;
}

bool IsBase(const GameObject& o) {
    return (o.m_kindFlags & (Shipyard::KIND_SHIPYARD | Starbase::KIND_STARBASE)) != 0;
}

}  // namespace

// ---- attack base ----

AttackBaseGoal::AttackBaseGoal() { Setup(*this, GOAL_ATTACK_BASE, 1, 1, 0, 0, false, 1); }

void AttackBaseGoal::SetNeeds() {
    if (const AIP* p = Profile()) Needs(*this, p->v.min_attack_force, p->v.max_attack_force);
}

// IsInvalid comes first because it refreshes the flag that the rest depends on. A planet as
// target, flare sources included, earns resource_priority once more beside the resources read from
// the map.
int32_t AttackBaseGoal::ComputeUtility() {
    const StrategicMap* map = Map();
    const AIP* p = Profile();
    if (IsInvalid() || !map || !p) return utility = BAD_UTILITY;
    const AIPFlatData& v = p->v;
    GoalTerms t;
    t.Read(*map, position);
    return utility =
               Utility(t, v,
                       {t.Dt * v.avoid_danger_priority_modifier, double(t.Ben) * v.attack_enemy_base_priority,
                        double(t.Rs) * v.resource_priority, t.Hv * v.intrinsic_value_bonus, Perimeter(t, v),
                        TargetPlanet(target, false) ? double(v.resource_priority) : 0.0});
}

// With a target the flag is made anew on each call, so a goal can become valid again, for example
// when an alliance with the planet's team ends, and a flag set from outside does not last. Without
// a target the flag sticks as soon as the position has no enemy base.
bool AttackBaseGoal::IsInvalid() {
    if (target) return invalid = TargetInvalid(*this, false);
    if (invalid) return true;
    const StrategicMap* map = Map();
    if (!map || map->GetEnemyBases(position) == 0) invalid = true;
    return invalid;
}

int32_t AttackBaseGoal::CreateFleet() { return SiegeFleetFactory().Create()->fleetID; }

// ---- attack ----

AttackGoal::AttackGoal() { Setup(*this, GOAL_ATTACK, 1, 1, 1, 0, false, 1); }

void AttackGoal::SetNeeds() {
    if (const AIP* p = Profile()) Needs(*this, p->v.min_attack_force, p->v.max_attack_force);
}

// The position is moved to the target before the map is read, so the rating belongs to where the
// craft is now.
int32_t AttackGoal::ComputeUtility() {
    FollowTarget();
    // An undetected (or gone) target: BAD for this rating, the stored
    // utility kept, by which the goal may still be matched.
    const Craft* c = goals::LiveCraft(target);
    // The seen mask holds one bit per team, so team 3 tests the value 8. The range test comes
    // first because a shift by a negative count, or by 32 or more, is undefined.
    if (!c || team < 0 || team >= 32 || !(c->seen & (1u << team))) return BAD_UTILITY;
    const StrategicMap* map = Map();
    const AIP* p = Profile();
    if (IsInvalid() || !map || !p) return utility = BAD_UTILITY;
    const AIPFlatData& v = p->v;
    GoalTerms t;
    t.Read(*map, position);
    return utility = Utility(t, v,
                             {t.Dt * v.avoid_danger_priority_modifier, double(t.Rs) * v.resource_priority,
                              t.Hp * v.attack_troops_priority, double(t.Th) * v.m_threatModifier,
                              t.Hv * v.intrinsic_value_bonus, Perimeter(t, v)});
}

// Depends on the target alone: hostile presence, which the shared version asks for, plays no part.
// Once set, the flag stays.
bool AttackGoal::IsInvalid() {
    if (!invalid && !goals::LiveCraft(target)) invalid = true;
    return invalid;
}

int32_t AttackGoal::CreateFleet() { return AttackFleetFactory().Create()->fleetID; }

// ---- defend ----

DefendGoal::DefendGoal() { Setup(*this, GOAL_DEFEND, 2, 0, 1, 0, true, 1); }

// This kind may execute unsatisfied, so the minimum does not hold back the launch; it still
// decides whether the goal counts as satisfied.
void DefendGoal::SetNeeds() {
    if (const AIP* p = Profile()) Needs(*this, p->v.min_defense_force, p->v.max_defense_force);
}

// Danger counts with the opposite sign to the attack kinds: a Dt of 4 with modifier -10 takes 40
// off an attack but adds 40 to a defence.
int32_t DefendGoal::ComputeUtility() {
    const StrategicMap* map = Map();
    const AIP* p = Profile();
    if (IsInvalid() || !map || !p) return utility = BAD_UTILITY;
    const AIPFlatData& v = p->v;
    GoalTerms t;
    t.Read(*map, position);
    return utility = Utility(t, v,
                             {-(t.Dt * v.avoid_danger_priority_modifier), double(t.Bown) * v.defend_priority,
                              double(t.Rs) * v.resource_priority, t.Hp * v.attack_troops_priority,
                              double(t.Th) * v.m_threatModifier, Perimeter(t, v)});
}

// Goes by own bases at the position, not by the target handle, so another own base counted there
// keeps the goal valid after the target is lost.
bool DefendGoal::IsInvalid() {
    if (invalid) return true;
    const StrategicMap* map = Map();
    if (!map || map->GetOwnBases(position) == 0) invalid = true;
    return invalid;
}

int32_t DefendGoal::CreateFleet() { return DefendFleetFactory().Create()->fleetID; }

// ---- escort ----

EscortGoal::EscortGoal() { Setup(*this, GOAL_ESCORT, 2, 0, 1, 1, true, 0); }

// As with defence, a shortfall against this minimum does not stop the launch.
void EscortGoal::SetNeeds() {
    if (const AIP* p = Profile()) Needs(*this, p->v.min_escort_force, p->v.max_escort_force);
}

int32_t EscortGoal::ComputeUtility() {
    FollowTarget();
    const StrategicMap* map = Map();
    const AIP* p = Profile();
    if (IsInvalid() || !map || !p) return utility = BAD_UTILITY;
    const Craft* c = goals::LiveCraft(target);
    Vector3 at = c ? c->GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
    // Only the local copy is clamped for the map lookup; the goal's position stays with the
    // escorted craft, even outside the bounds.
    GetTerramap().Clamp(at, true);
    const AIPFlatData& v = p->v;
    GoalTerms t;
    t.Read(*map, at);
    // The priority is flat: threat, danger and resources around the craft do not change the
    // rating, only the base distances and the perimeter bonus do.
    return utility = Utility(t, v, {double(v.escort_priority), Perimeter(t, v)});
}

bool EscortGoal::IsInvalid() {
    if (!invalid && !goals::LiveCraft(target)) invalid = true;
    return invalid;
}

int32_t EscortGoal::CreateFleet() {
    // The fleet guards the escorted craft.
    AIFleet* f = EscortFleetFactory().Create();
    f->SetTarget(target);
    return f->fleetID;
}

// ---- explore ----

ExploreGoal::ExploreGoal() { Setup(*this, GOAL_EXPLORE, 3, 1, 0, 1, false, 1); }

// Asks for a number of craft alone; the threat at the region has no say in the need.
void ExploreGoal::SetNeeds() {
    if (const AIP* p = Profile()) minimumForce.count = p->v.min_exploration_force;
}

// With a priority of 100, a penalty of 15 and Ex at 2, a frontier region gets 100 - 30 = 70 before
// distances and perimeter, so regions counted often sink in the rating.
int32_t ExploreGoal::ComputeUtility() {
    const StrategicMap* map = Map();
    const AIP* p = Profile();
    if (IsInvalid() || !map || !p) return utility = BAD_UTILITY;
    const AIPFlatData& v = p->v;
    GoalTerms t;
    t.Read(*map, position);
    return utility = Utility(t, v,
                             {(t.Fr ? 1.0 : 0.0) * v.exploration_priority,
                              -(double(t.Ex) * v.explorationFailurePenalty), Perimeter(t, v)});
}

// A region that stops being frontier stays invalid until the flag is cleared, even if it becomes
// frontier again.
bool ExploreGoal::IsInvalid() {
    if (invalid) return true;
    const StrategicMap* map = Map();
    if (!map || !map->IsExplorationFrontier(position)) invalid = true;
    return invalid;
}

int32_t ExploreGoal::CreateFleet() { return ExploreFleetFactory().Create()->fleetID; }

// Keeps x and z and draws the height from the middle half of the play box. From -100 to 300, h is
// 400, so draws from 0 to 1 give heights from 0 to 200. Each call draws anew, so two calls may
// differ; without a generator the result is mid-height.
Vector3 ExploreGoal::GetTargetPoint() const {
    const Terramap& box = GetTerramap();
    const float h = box.playMaxY - box.playMinY;
    const float drawn = g_syncRandom ? g_syncRandom->RandScaled(1.0f) : 0.5f;
    return Vector3(position.x, box.playMinY + 0.25f * h + drawn * 0.5f * h, position.z);
}

// ---- planet capture ----

PlanetCaptureGoal::PlanetCaptureGoal() { Setup(*this, GOAL_PLANET_CAPTURE, 1, 1, 0, 0, false, 1); }

void PlanetCaptureGoal::SetNeeds() {
    if (const AIP* p = Profile()) Needs(*this, p->v.min_attack_force, p->v.max_attack_force);
}

// Enemy bases and hostile presence share m_threatModifier here, so tuning it moves both terms. The
// capture priority goes only to a live planet that is no flare source.
int32_t PlanetCaptureGoal::ComputeUtility() {
    const StrategicMap* map = Map();
    const AIP* p = Profile();
    if (IsInvalid() || !map || !p) return utility = BAD_UTILITY;
    const AIPFlatData& v = p->v;
    GoalTerms t;
    t.Read(*map, position);
    return utility = Utility(t, v,
                             {t.Dt * v.avoid_danger_priority_modifier, double(t.Ben) * v.m_threatModifier,
                              t.Hp * v.m_threatModifier, t.Hv * v.intrinsic_value_bonus, Perimeter(t, v),
                              TargetPlanet(target, true) ? double(v.planet_capture_priority) : 0.0});
}

// Follows the same two paths as the attack on a base: made anew with a target, sticking without
// one. Here a flare source does not count as a planet, so its team's relation is not asked for.
bool PlanetCaptureGoal::IsInvalid() {
    if (target) return invalid = TargetInvalid(*this, true);
    if (invalid) return true;
    const StrategicMap* map = Map();
    if (!map || map->GetEnemyBases(position) == 0) invalid = true;
    return invalid;
}

int32_t PlanetCaptureGoal::CreateFleet() { return PlanetCaptureFleetFactory().Create()->fleetID; }

// Adds a repair bonus to the usual utility and distance. Utility 1000, distance -600 and a hull of
// 2500 give 1000 - 600 + (3000 - 2500) * 10 = 5400, so a damaged craft can outrank a nearer one.
int32_t PlanetCaptureGoal::ScoreAgent(const Agent& agent) {
    if (agent.type != VXAgent::kType) return BAD_UTILITY;
    const Craft* c = goals::LiveCraft(static_cast<const VXAgent&>(agent).unit);
    if (!c || !CanUseObject(*c)) return BAD_UTILITY;
    const AIP* p = Profile();
    const double modifier = p ? p->v.distance_from_goal_match_modifier : 0.0;
    const Vector3 at = c->GetPosition();
    const float L =
        std::fabs(at.x - position.x) + std::fabs(at.y - position.y) + std::fabs(at.z - position.z);
    const int32_t distance = goals::ToUtility(double(L) * modifier);
    // The more damaged the craft, the more it gains from a planet's repair.
    int32_t H = goals::ToUtility((3000.0 - double(c->GetHullHealth())) * 10.0);
    // Tested before negative values are raised to 0, since that step would turn a BAD_UTILITY
    // bonus into a valid one.
    if (distance == BAD_UTILITY || H == BAD_UTILITY) return BAD_UTILITY;
    // A hull above 3000 would give a negative bonus; at 0 the craft is not marked down for being
    // sound.
    if (H < 0) H = 0;
    // Passing through float costs large utilities their last digits: 16777217 becomes 16777216.
    const float u = float(ComputeUtility());
    return goals::ToUtility(double(distance) + double(H) + double(u));
}

// A planet of radius 250 shows as 350, flare sources included; the fixed 1000 stands in when the
// target is no live planet.
float PlanetCaptureGoal::GetDisplayRadius() const {
    const Craft* c = TargetPlanet(target, false);
    return c ? c->GetRadius() + 100.0f : 1000.0f;
}

// ---- kinds by code ----

VXGoal* MakeGoal(int32_t kind) {
    // The caller owns the new goal, which still has team -1 and no target. A loader must pick the
    // code before calling Load, which refuses a record of another kind.
    switch (kind) {
        case GOAL_ATTACK_BASE:
            return new AttackBaseGoal();
        case GOAL_ATTACK:
            return new AttackGoal();
        case GOAL_DEFEND:
            return new DefendGoal();
        case GOAL_ESCORT:
            return new EscortGoal();
        case GOAL_EXPLORE:
            return new ExploreGoal();
        case GOAL_PLANET_CAPTURE:
            return new PlanetCaptureGoal();
        default:
            return nullptr;
    }
}

// ---- generation ----

int32_t CreateExploreGoalsFor(int32_t team, const StrategicMap& map, Scheduler& scheduler) {
    // Does not look for goals made earlier, so each call adds a full set: 4 rows by 5 columns
    // return 20.
    LLOG(AI_MAP_LOG, LOG_LOG, "\n\n GOAL MAP \n\n");
    const Terramap& box = GetTerramap();
    const float r = float(map.GetConfig().goalResolution);
    // Mid-height serves for rating; on execution GetTargetPoint puts a drawn height in its place.
    const float y = (box.playMinY + box.playMaxY) / 2.0f;
    int32_t made = 0;
    for (int32_t i = 0; i < map.GetGoalRows(); ++i) {
        for (int32_t j = 0; j < map.GetGoalColumns(); ++j) {
            VXGoal* g = new ExploreGoal();
            g->team = int16_t(team);
            // The centre of the cell, with columns along x and rows along z. At resolution 1000
            // and playMinX -5000, column 2 lies at 2000 + 500 - 5000 = -2500.
            g->position =
                Vector3(float(j) * r + 0.5f * r + box.playMinX, y, float(i) * r + 0.5f * r + box.playMinZ);
            scheduler.AddGoal(g);
            ++made;
        }
    }
    return made;
}

// Can be called again and again: objects already marked for the team are passed over, so a later
// sweep adds goals just for those still unmarked. Returns the number made in this call.
int32_t GenerateGoalsFor(int32_t team, Scheduler& scheduler) {
    // The team indexes each object's marker array below, so it must be in range before the sweep
    // starts.
    if (team < 0 || team >= GameObject::kGoalMarkerTeams) return 0;
    int32_t made = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!o->GetHandle() || o->IsDying() || o->IsDead() || !o->IsInsideMap()) continue;
        if (o->m_goalKindMarker[team] != 0) continue;
        const int32_t other = o->GetTeam();
        VXGoal* g = nullptr;
        // Planets are sorted out before ownership is looked at, so an ally's planet gets a capture
        // goal too; the goal's own validity check rules it out while the alliance lasts.
        if (o->IsPlanet()) {
            // A sun is never captured: a fleet sent to take it would
            // wait there for the rest of the game.
            if (o->IsLensFlareSource()) continue;
            g = new PlanetCaptureGoal();
        } else if (other == team) {
            // Own objects that are no base get neither goal nor marker and are looked at again in
            // the next sweep.
            if (IsBase(*o)) g = new DefendGoal();
        } else if (other != 0 && AlliedTo(team, other)) {
            // Of an ally's objects only support craft get an escort. The craft test must come
            // first, as the cast holds for craft alone.
            if (o->IsCraft() &&
                static_cast<const Craft*>(o)->GetCraftClass().m_shipClass == SHIPCLASS_SUPPORT)
                g = new EscortGoal();
        } else {
            // Objects of team 0 land here as well, since the alliance branch leaves them out. The
            // cast gives both arms of the conditional one pointer type.
            g = IsBase(*o) ? static_cast<VXGoal*>(new AttackBaseGoal()) : new AttackGoal();
        }
        if (!g) continue;
        g->team = int16_t(team);
        g->position = o->GetPosition();
        g->target = o->GetHandle();
        scheduler.AddGoal(g);
        // Written only once the goal is with the scheduler; a nonzero marker keeps later sweeps
        // from making a second goal for this team.
        o->m_goalKindMarker[team] = g->kind;
        ++made;
    }
    return made;
}

// Needs the team's map, whose grid sets how many goals there are; without one nothing is made.
void CreateExploreGoals(AI_Team& team) {
    StrategicTeam* s = StrategicOf(team);
    if (s && s->map) CreateExploreGoalsFor(team.TeamID, *s->map, s->scheduler);
}

// The sweep reads objects and not the map, so the strategic record is enough here.
void GenerateGoals(AI_Team& team) {
    if (StrategicTeam* s = StrategicOf(team)) GenerateGoalsFor(team.TeamID, s->scheduler);
}

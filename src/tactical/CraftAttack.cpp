// The attack behaviour of the craft process: the start and update of the
// attack commands, target choice and test, automatic and special fire,
// retreat, closing in, the weapon queue and the transport attack, and the
// combat chores every craft runs before its command's update.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"
#include "weapons/SpecialSituation.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

LCONFIG_DEFINE_FLOAT(cfg_AttackMessageTime, 5.0f, true);
LCONFIG_DEFINE_INT(cfg_FleeDisable, 1, true);
LCONFIG_DEFINE_INT(cfg_AllowAItoControlWarp, 0, true);
// At 1, StartAttack gives crafts not under human control the fly-by without a random draw; any
// other value lets ChooseManeuver pick by the class's chances.
LCONFIG_DEFINE_INT(cfg_AICONTROLLED_DEFAULT_MANEUVER, 1, true);

namespace {
constexpr int32_t kVoiceAcknowledge = 0;
constexpr int32_t kVoiceAttack = 1;
// The retreat check ignores crafts hit within this many seconds.
constexpr float kRecentHitWindow = 25.0f;
// The transport flag of a craft class.
constexpr uint32_t kClassTransportFlag = 1u << 21;
constexpr uint32_t kStarbaseKindBit = 0x400;

const CraftProcessServices& S() { return GetCraftProcessServices(); }

float Radius(const GameObject& o) { return o.GetSphere().radius; }

// Gap between two spheres: centres 300 apart with radii 40 and 10 give 250. Overlapping spheres
// give a negative value, so a range test passes for them.
float SurfaceDistance(const GameObject& a, const Vector3& at, float radius) {
    return float((a.GetTransformPosition() - at).Length()) - Radius(a) - radius;
}

// isVisible holds one bit per team, so team 3 tests mask 8. A team number outside 0 to 31 counts
// as hidden, which also keeps the shift within the width of the mask.
bool IsHiddenFromTeam(const GameObject& o, int32_t team) {
    return team < 0 || team >= 32 || !(o.isVisible & (1u << team));
}

bool IsLiveCraft(const GameObject* o) { return o && o->IsCraft() && !o->IsDying() && !o->IsDead(); }

bool EnginesPermanentlyDisabled(const GameObject& o) {
    const ShipSystem* e = o.GetSystem(SYSTEM_ENGINES);
    return e && e->m_permanentlyDisabled;
}
}  // namespace

// ---- small queries ----

bool CraftProcess::MayBreakOffToEngage() const {
    if (!me) return false;
    if (me->IsCloaking() || me->m_renderDisabled || me->m_IsCurrentlyFocusEntity) return false;
    if (!me->GetCraftClass().m_canAttack || me->SpecialForces) return false;
    // Call site: a timed holographic effect whose flag is clear keeps the
    // craft from breaking off (holographic effects).
    return !(S().hasCreatingHoloEffect && S().hasCreatingHoloEffect(*me));
}

// Holds for a craft that is not cloaking or has a cloaked fire window. FindTarget uses it to
// decide whether the craft may pick any enemy or only one that already targets it.
bool CraftProcess::CanDecloakToFire() const { return !me || !me->IsCloaking() || me->HasCloakedFireWindow(); }

// Zeroing the object makes IsBeyondLeash measure from this fixed point instead of following an
// object set earlier.
void CraftProcess::SetLeashPoint(const Vector3& point) {
    leashSet = true;
    leashObject = 0;
    leashPoint = point;
}

void CraftProcess::SetLeashObject(const GameObject& object) {
    leashSet = true;
    leashObject = object.GetHandle();
    leashPoint = object.GetTransformPosition();
}

void CraftProcess::ClearLeash() {
    leashSet = false;
    leashPoint = Vector3();
}

// An object leash moves with its object: the point is refreshed at each call, and a leash whose
// object is no longer live counts as overrun. A point leash measures from the stored point.
bool CraftProcess::IsBeyondLeash() {
    if (leashObject) {
        const GameObject* o = HandleToLiveGameObject(leashObject);
        if (!o) return true;
        leashPoint = o->GetTransformPosition();
    }
    return owner && IsOutsideAggroRange(leashPoint, owner->GetTransformPosition());
}

// A craft not under human control saves its STOP, GO, PATROL or GUARD first, because SetCommand
// then puts the attack in its place; UpdateAttack relies on that saved command when the leash ends
// the chase.
void CraftProcess::AttackOnOwnInitiative(GameObject& target) {
    if (!owner) return;
    const AiCmdInfo& current = owner->GetCurrentCommand();
    const int32_t k = current.what;
    if (!IsHumanControlled() && (k == CMD_STOP || k == CMD_GO || k == CMD_PATROL || k == CMD_GUARD))
        owner->SaveCurrentCommand(current.wherePtr);
    owner->SetCommand(AiCmdInfo(CMD_ATTACK, &target, 0, false));
}

// Decides what a bump means for a craft on its way somewhere: the goal is taken, so it stops, or
// the object is remembered as blocking. It acts only on a move command with a planned path or on
// an attack with a fly-by pending.
void CraftProcess::OnBumpedInto(GameObject& object) {
    if (!me) return;
    const int32_t k = PrimaryCommand;
    Vector3 reference;
    bool attack = false;
    if ((k == CMD_GO || k == CMD_FORMFORMATION || k == CMD_GORALLY || k == CMD_PATROL || k == CMD_GO_WARP) &&
        PlannedPath && PlannedPath->GetPointCount() > 0) {
        reference = PlannedPath->GetPoints().back();
    } else if (k == CMD_ATTACK && flyByPending) {
        reference = flyByPoints[FLYBY_END];
        attack = true;
    } else {
        return;
    }
    const Vector3 at =
        me->m_isPhysicsShip ? me->m_directControlTransform.GetRow(3) : me->GetTransformPosition();
    const double r = Radius(object);
    // True when the craft is already within the object's radius of the goal, or when the goal lies
    // inside the object's sphere.
    const bool near = (at - reference).LengthSquared() < r * r ||
                      (object.GetTransformPosition() - reference).LengthSquared() < r * r;
    // A standing object on the goal will not clear it, so the craft settles for where it is. A
    // moving object, or a further queued destination, lets it go on.
    if (near && QueueDestination == 0 && object.GetSpeed() < 0.01f) {
        owner->SetCommand(AiCmdInfo(CMD_STOP));
        return;
    }
    const Vector3 goal = attack ? reference : CurrentGoal;
    const double both = Radius(*me) + r;
    // The object is remembered only close to the goal: with radii 10 and 30 it is recorded while
    // the craft is under 40 from the goal, and farther out an earlier handle is cleared to 0.
    blockingObject = (at - goal).LengthSquared() < both * both ? object.GetHandle() : 0;
}

// ---- the start ----

void CraftProcess::StartAttack(const AiCmdInfo& command, bool speak) {
    if (!owner) return;
    const int32_t type = command.ArgType;
    // Other argument types are dropped before any state is touched, so the craft goes on with what
    // it was doing.
    if (type != ARG_NONE && type != ARG_POINT && type != ARG_TARGET) return;
    int32_t kind = command.what;
    const bool humanControlled = IsHumanControlled();

    // 1. The voice line: a presentation choice; the mode query is asked only
    // for the local node's crafts, and nothing simulated reads the answer.
    bool wantAttackLine = false;
    if (speak && timeSinceAttackMessage >= cfg_AttackMessageTime && me) {
        if (kind == CMD_SPECIAL_ATTACK) {
            const auto* wc = static_cast<const WeaponClass*>(command.weaponClass);
            if (wc && wc->m_speakOnAttack) {
                me->PlayCaptainVoice(command.turnOn && wc->m_attackSpeech ? kVoiceAttack : kVoiceAcknowledge);
                timeSinceAttackMessage = 0.0f;
            }
        } else {
            const bool local = owner->IsOwnedByLocalNode();
            const int32_t mode = local && S().interfaceModeQuery ? S().interfaceModeQuery() : 0;
            // The line is only requested here. It is spoken once the target is resolved, because
            // it needs a live craft that is not already the target; the timer restarts in either
            // case.
            wantAttackLine = mode == 1 || !humanControlled;
            timeSinceAttackMessage = 0.0f;
        }
    }
    // 2.
    if (command.param & 4) ClearLeash();
    // A pending fly-by belongs to the old order. Left set, OnBumpedInto would still take its end
    // point as the goal of the new attack.
    flyByPending = flyBySideKept = false;

    // 3. A special weapon of the command's class.
    WeaponSystem* weapons = me ? me->GetWeaponSystem() : nullptr;
    Weapon* special = nullptr;
    int32_t specialIndex = -1;
    const auto* specialClass = static_cast<const WeaponClass*>(command.weaponClass);
    if (kind == CMD_SPECIAL_ATTACK) {
        if (weapons && specialClass) {
            special = weapons->FindWeapon(*specialClass);
            specialIndex = weapons->FindWeaponIndex(*specialClass);
        }
        if (specialClass && !specialClass->m_warpEnable) CancelWarpRequest();
        // An order to switch off ends here unless the craft carries the weapon and it is running.
        if (!command.turnOn && (!special || !special->m_on)) return;
        // special is found through specialClass, so a non-null special means the class can be read
        // without a test of its own.
        if (special && specialClass->m_toggle && special->m_on) {
            // A second order switches a toggling weapon off. Call site: a
            // re-triggerable class is switched off and goes on (the special
            // weapons); every other class ends here.
            if (!command.turnOn) special->EndSpecial();
            return;
        }
        // A group weapon divides the command's mates into groups; the
        // first mate's weapon forms them.
        if (special && specialClass && command.turnOn && specialClass->m_requirementCount > 0) {
            if (const std::vector<int32_t>* mates = command.GetMates()) {
                std::vector<EntityHandle> candidates(mates->begin(), mates->end());
                special->FormGroups(candidates, type == ARG_TARGET ? command.who : 0);
            }
            // The order is spent on forming groups: with or without mates it ends here, and the
            // craft's primary command and target stay as they were.
            return;
        }
        // Call site: a class with a positive charge count fires at the
        // command's point list (the special weapons).
        if (type == ARG_NONE) {
            // A special without a target fires at once and is not queued, so the craft keeps its
            // primary command and route.
            if (me && specialIndex >= 0) me->FireAtSpecialNoTarget(specialIndex);
            return;
        }
    }
    // 4.
    ReturnToCommand = PrimaryCommand;
    // The old command had to be copied to ReturnToCommand before this call, since
    // FireQueuedSpecial goes back to it after the shot.
    SetPrimaryCommand(kind);
    // A computer team's transport does not fight an ordinary attack: the changed kind is what
    // UpdateTransportAttack tests for.
    if (kind == CMD_ATTACK && IsComputerTeam() && (owner->GetClass().m_flags & kClassTransportFlag)) {
        kind = CMD_TRANSPORT_ATTACK;
        SetPrimaryCommand(kind);
    }
    // 5.
    AttackingNone = type == ARG_NONE;
    m_attackingLocation = type == ARG_POINT;
    GameObject* target = type == ARG_TARGET ? HandleToLiveGameObject(command.who) : nullptr;
    if (type == ARG_TARGET) {
        // The handle is stored even when it no longer resolves to a live craft; UpdateAttackTarget
        // then refuses it and turns the order into one without a target.
        CommandedTarget = command.who;
        if (IsLiveCraft(target) && me) {
            Craft& t = *static_cast<Craft*>(target);
            if (t.IsDerelict()) m_forceAttackOnDerelict = true;
            // A snapshot of the relation at the time of the order. UpdateAttackTarget compares it
            // with the current relation and drops the target when the two differ.
            TargetRelation = me->GetRelationTo(t);
            // The detection pass owns visibility: the craft's team sees the
            // target again at its next pass (scanners).
            if (kind == CMD_ATTACK && TeamsExist()) {
                if (Team* theirs = GetTeam(t.GetTeam())) {
                    if (t.GetCraftClass().m_isStarbase)
                        theirs->NoteAllyStationAttack(owner->GetTeam());
                    else
                        theirs->NoteAllyShipAttack(owner->GetTeam());
                }
            }
            // GetTargetHandle still gives the previous target here, because SetTarget runs only
            // later in the update. A repeated order on the same craft therefore stays silent.
            if (wantAttackLine && GetTargetHandle() != t.GetHandle()) me->PlayCaptainVoice(kVoiceAttack);
        }
    } else {
        CommandedTarget = 0;
    }
    // 6.
    if (kind == CMD_SPECIAL_ATTACK) {
        // Queues the weapon for FireQueuedSpecial. The index stays -1 without a weapon system or
        // weapon class, and -1 means that nothing is queued.
        CurrentWeaponNum = specialIndex;
        // A one-shot special keeps the craft's route, except when it is
        // fired at a point: that point is the route's end the shot aims at,
        // and an old route would send it at the craft's own position.
        if (!(specialClass && !specialClass->m_toggle) || type == ARG_POINT) TakeCommandPath();
    } else {
        TakeCommandPath();
    }
    if (me && type == ARG_TARGET && weapons) {
        // A craft that carries its class's missile detonator turns any order on a target into a
        // special attack with it, whatever weapon or command was asked for. This must follow the
        // assignments above, which it overrides.
        if (const auto* detonator =
                static_cast<const WeaponClass*>(me->GetCraftClass().m_missileDetonatorClass)) {
            const int32_t n = weapons->FindWeaponIndex(*detonator);
            if (n >= 0) {
                SetPrimaryCommand(CMD_SPECIAL_ATTACK);
                CurrentWeaponNum = n;
            }
        }
    }
    // 7.
    BuildingState = 0;
    QueueDestination = 0;
    // 8. The manoeuvre.
    if (EnginesPermanentlyDisabled(*owner)) {
        // A craft whose engines are lost for good skips the manoeuvre choice and so draws no
        // random number. An order on a target still resets it to the fly-by; other orders keep the
        // mode chosen before.
        if (type == ARG_TARGET)
            chosenAttackMode = m_desiredAttackMode = ATTACK_MODE_FLYBY;
        else
            m_desiredAttackMode = chosenAttackMode;
        return;
    }
    if (humanControlled) {
        if (type == ARG_TARGET) chosenAttackMode = m_desiredAttackMode = ATTACK_MODE_FLYBY;
        return;
    }
    int32_t mode = ATTACK_MODE_FLYBY;
    if (cfg_AICONTROLLED_DEFAULT_MANEUVER != 1 && me) {
        // The draw advances the lockstep generator, so whether this line runs must not depend on
        // anything local to one machine. Without a generator r is 0, which gives the cloverleaf
        // for any chance of 0 or more.
        const float r = g_syncRandom ? g_syncRandom->RandScaled(1.0f) : 0.0f;
        mode = ChooseManeuver(r, me->GetCraftClass(), target && target->IsStation());
    }
    chosenAttackMode = m_desiredAttackMode = mode;
}

// Lays the class's chances end to end and takes the band r falls in. With chances 0.2, 0.3 and
// 0.4, r = 0.45 gives the circle and r = 0.7 the chase, but only against a station; against a ship
// 0.7 falls through to the fly-by, as 0.95 does for both.
int32_t CraftProcess::ChooseManeuver(float r, const CraftClass& c, bool station) {
    if (r <= c.m_chanceCloverleaf) return ATTACK_MODE_CLOVERLEAF;
    if (r <= c.m_chanceCloverleaf + c.m_chanceCircle) return ATTACK_MODE_CIRCLE;
    if (r <= c.m_chanceCloverleaf + c.m_chanceCircle + c.m_chanceChase && station) return ATTACK_MODE_CHASE;
    return ATTACK_MODE_FLYBY;
}

// How far inside weapon range the craft should come before it stops closing in. A range of 100
// gives 25, 225 gives 50, and longer ranges stay at 50.
float CraftProcess::ApproachMargin(float R) { return std::min(0.2f * R + 5.0f, 50.0f); }

void CraftProcess::SetAttackMode(const AiCmdInfo& command) {
    if (me && me->GetCraftClass().m_isStarbase) return;
    const int32_t m = command.param;
    // Ordering the mode that is already desired switches it off. With ATTACK_MODE_NONE,
    // UpdateAttack closes in through ApproachTarget instead of leaving the approach to a
    // manoeuvre.
    chosenAttackMode = m_desiredAttackMode = m == m_desiredAttackMode ? ATTACK_MODE_NONE : m;
    flyByPending = flyBySideKept = false;
}

// ---- combat preparation ----

void CraftProcess::UpdateWeaponRange() {
    const WeaponSystem* weapons = me ? me->GetWeaponSystem() : nullptr;
    if (!weapons) return;
    const std::vector<Weapon*>& list = weapons->GetWeapons();
    // With no special queued, or an index outside the list, the range is the longest of the
    // ordinary weapons, and a negative maximum counts as 0.
    if (CurrentWeaponNum < 0 || CurrentWeaponNum >= int32_t(list.size()) || !list[size_t(CurrentWeaponNum)]) {
        combat->weaponRange = std::max(0.0f, weapons->m_maxRangeNonSpecial);
        combat->rangeOverride = 0;
        return;
    }
    const Weapon& w = *list[size_t(CurrentWeaponNum)];
    combat->weaponRange = w.GetRange();
    // Set when the queued weapon works under cloak or the craft has its cloaked fire window.
    // UpdateAttack then neither decloaks nor waits, and UpdateAttackTarget keeps a hostile
    // candidate without testing the line to it.
    combat->rangeOverride = (w.GetClass()->m_cloakEnable || me->HasCloakedFireWindow()) ? 1 : 0;
    combat->secondRange = w.GetClass()->m_aiTargetLocation ? 1 : 0;
}

// Runs before the command's update. The weapon range is written first, then a target that no
// longer qualifies is dropped, and last the situation looks around within the longer of sensor and
// ordinary weapon range.
void CraftProcess::PrepareCombat() {
    if (!me || !me->GetWeaponSystem()) return;
    UpdateWeaponRange();
    const auto* sensors = static_cast<const SensorSystem*>(me->GetSystem(SYSTEM_SENSORS));
    const float sensorRange = sensors ? sensors->GetRange() : 0.0f;
    const float radius = std::max(sensorRange, me->GetWeaponSystem()->m_maxRangeNonSpecial);
    if (const uint32_t t = GetTargetHandle()) {
        // Hidden targets pass this test, so a target that merely slips out of sight is kept.
        if (!IsValidTarget(HandleToLiveGameObject(t), false, true)) {
            // Clearing the commanded handle first lets SetTarget reset secondRange, which it does
            // only while no target is commanded.
            if (CommandedTarget == t) CommandedTarget = 0;
            SetTarget(0);
        }
    }
    combat->Update(radius);
}

// ---- targets ----

bool CraftProcess::IsValidTarget(GameObject* object, bool onlyAttackers, bool ignoreHidden) const {
    if (!object || !owner || object == owner || object->IsDead()) return false;
    // The team masks meet exactly when the craft is hostile to the object.
    if (object->IsDying() || !owner->IsHostileTo(*object)) return false;
    const int32_t team = owner->GetTeam();
    if (!ignoreHidden && IsHiddenFromTeam(*object, team)) return false;
    // A team number outside the mask gives bit 0, so the per-team ignore flags never match for it;
    // m_targetingExcluded still rules the object out for every team.
    const uint32_t bit = team >= 0 && team < 32 ? 1u << team : 0u;
    if (object->m_targetingExcluded || (object->ignoredAsTargetFlags & bit)) return false;
    // Crafts under human control leave derelicts alone unless an order named one, which makes
    // StartAttack set m_forceAttackOnDerelict, or the craft is on search and destroy or of the one
    // race excepted here.
    if (IsHumanControlled() && object->IsCraft() && static_cast<Craft*>(object)->IsDerelict() &&
        !m_forceAttackOnDerelict && PrimaryCommand != CMD_SEARCH_AND_DESTROY &&
        !(owner->m_race && std::strcmp(owner->m_race->name, "vethrin") == 0))
        return false;
    if (object->IsPlanet() && !(me && me->GetCraftClass().m_canAttackPlanets)) return false;
    if (onlyAttackers) {
        // With onlyAttackers the object must itself be targeting this craft, so one without a
        // craft process never qualifies.
        const CraftProcess* theirs = GetCraftProcessOf(object);
        if (!theirs || theirs->GetTargetHandle() != owner->GetHandle()) return false;
    }
    // A craft inside a nebula can be targeted only by a craft that is inside one too; without a
    // craft of its own the process counts as outside.
    if (object->IsCraft() && static_cast<Craft*>(object)->m_inNebula && !(me && me->m_inNebula)) return false;
    return true;
}

// Returns the current or weighted target unchanged while it is valid and within weapon range.
// Otherwise it switches to what the situation remembers, the closest enemy for a starbase and the
// weighted one for the rest, even when that one is still out of range.
GameObject* CraftProcess::FindTarget(bool ignoreHidden, bool useCurrent) {
    if (!me || IsHumanControlled()) return nullptr;
    if (!me->GetWeaponSystem()) {
        SetTarget(0);
        return nullptr;
    }
    // Call site: the out-of-action flag (the object model) keeps a craft from
    // choosing.
    if (me->GetControl() && me->GetControl()->IsWarpEffectActive()) return nullptr;
    // With Tactics other than 0, or under cloak without a fire window, the first candidate must
    // already be targeting this craft.
    const bool onlyAttackers = !(Tactics == 0 && CanDecloakToFire());
    GameObject* candidate = HandleToLiveGameObject(useCurrent ? GetTargetHandle() : combat->weightedTarget);
    if (candidate && IsValidTarget(candidate, onlyAttackers, ignoreHidden) &&
        SurfaceDistance(*candidate, me->GetTransformPosition(), Radius(*me)) <= combat->weaponRange)
        return candidate;
    const bool starbase = (me->m_kindFlags & kStarbaseKindBit) != 0;
    GameObject* choice = HandleToLiveGameObject(starbase ? combat->closestTarget : combat->weightedTarget);
    SetTarget(choice ? choice->GetHandle() : 0);
    return choice;
}

// Writes the handle both to the situation and to CommandedTarget, so a target the craft picked
// itself goes through the commanded branch of UpdateAttackTarget in the next cycle. Handle 0
// clears both.
void CraftProcess::SetTarget(uint32_t handle) {
    if (!CommandedTarget) combat->secondRange = 0;
    GameObject* o = HandleToLiveGameObject(handle);
    // Once per change of target: the attack update sets its target every cycle.
    if (o && o->IsPlanet()) {
        if (handle != planetWarned)
            LWARN("%s targets the planet %s\n", me ? me->GetCraftName() : "?",
                  o->GetName() ? o->GetName() : "?");
        planetWarned = handle;
    } else {
        planetWarned = 0;
    }
    combat->SetTarget(handle);
    if (o) {
        combat->SetTargetRadius(Radius(*o));
        const Vector3 p = o->GetTransformPosition();
        combat->UpdateTargetGeometry(p.x, p.y, p.z);
    }
    // (The situation's change of target resets the weapon lock.)
    CommandedTarget = handle;
    // Having a target ends the state without one, which would make NeedsToApproach refuse to move.
    // Clearing the target does not bring that state back.
    if (handle) AttackingNone = false;
}

// ---- the update ----

bool CraftProcess::UpdateAttackTarget() {
    // Settles this cycle's target and its geometry: first the commanded target, else the end of
    // the path or the craft's own position, then perhaps the craft's own choice. The result tells
    // UpdateAttack whether automatic fire is allowed, so a hidden target can be followed without
    // being fired at.
    bool visible = true;
    combat->targetVelocity = Vector3();
    const int32_t team = owner->GetTeam();
    const bool queued = CurrentWeaponNum != -1;
    const WeaponSystem* weapons = me->GetWeaponSystem();
    const Weapon* special = nullptr;
    if (queued && weapons && CurrentWeaponNum < int32_t(weapons->GetWeapons().size()))
        special = weapons->GetWeapons()[size_t(CurrentWeaponNum)];
    bool ownChoice = true;
    if (CommandedTarget) {
        GameObject* t = HandleToLiveGameObject(CommandedTarget);
        bool refused = !IsLiveCraft(t);
        // Past the first test t is a live craft, so it is non-null and the casts to Craft in this
        // branch hold.
        if (!refused && t->IsPlanet()) {
            if (special) {
                const WeaponClass& wc = *special->GetClass();
                refused = !(wc.m_targetEnemyPlanets || wc.m_targetEnemyPlanetsOnly);
                if (IsHiddenFromTeam(*t, team)) visible = false;
            } else {
                refused = !me->GetCraftClass().m_canAttackPlanets;
            }
        }
        // The relation has changed since the order was given, for example through a new alliance,
        // so the order lapses.
        if (!refused && me->GetRelationTo(*static_cast<Craft*>(t)) != TargetRelation) refused = true;
        if (refused) {
            CommandedTarget = 0;
            AttackingNone = true;
        } else {
            const uint32_t commanded = CommandedTarget;
            SetTarget(commanded);
            combat->targetVelocity = t->m_velocity;
            combat->targetSpeed = t->GetSpeed();
            combat->SetTargetRadius(Radius(*t));
            const bool derelict = static_cast<Craft*>(t)->IsDerelict();
            // The craft stays with its commanded target only when none of these holds: a derelict
            // nobody ordered it to attack, a search and destroy command, or a queued special. In
            // those cases it may still choose for itself below.
            if (!(derelict && !m_forceAttackOnDerelict) && PrimaryCommand != CMD_SEARCH_AND_DESTROY &&
                !queued)
                ownChoice = false;
        }
    } else if (m_attackingLocation && PrimaryPath && PrimaryPath->GetPointCount() > 0) {
        const Vector3 p = PrimaryPath->GetPoints().back();
        // Goes to the situation directly, not through the craft's own SetTarget, so AttackingNone
        // and the planet warning are left alone.
        combat->SetTarget(0);
        combat->UpdateTargetGeometry(p.x, p.y, p.z);
    } else {
        // With nothing to aim at, the geometry is placed on the craft itself with radius 0, until
        // a choice below finds a target.
        const Vector3 p = me->GetTransformPosition();
        combat->UpdateTargetGeometry(p.x, p.y, p.z);
        combat->SetTargetRadius(0.0f);
    }
    // 4. The craft's own choice.
    if (ownChoice && !m_attackingLocation && !IsHumanControlled() && Tactics == 0 && !owner->m_hold) {
        // A queued special that needs neither a target nor a place ends the search here, with the
        // target cleared and the distance and aim steps skipped.
        if (special && !special->GetClass()->m_needTarget && !special->GetClass()->m_aiTargetLocation) {
            SetTarget(0);
            return visible;
        }
        GameObject* candidate = HandleToLiveGameObject(combat->weightedTarget);
        // Candidates are tried in order: the weighted one, the closest if that is hidden, and the
        // best by value if neither slot holds a live object. A last candidate that is still hidden
        // is kept but stops automatic fire.
        if (candidate && IsHiddenFromTeam(*candidate, team))
            candidate = HandleToLiveGameObject(combat->closestTarget);
        if (!candidate) candidate = HandleToLiveGameObject(combat->bestValueTarget);
        if (candidate && IsHiddenFromTeam(*candidate, team)) visible = false;
        if (!EnginesPermanentlyDisabled(*owner)) {
            bool keep = false;
            if (candidate && owner->IsHostileTo(*candidate)) {
                // An object on the straight line to a hostile candidate makes the craft turn to
                // FindTarget, unless rangeOverride is set or, by the test below, the candidate is
                // already its target.
                keep = combat->rangeOverride ||
                       !FindFirstObjectOnSegment(me->GetTransformPosition(),
                                                 candidate->GetTransformPosition(), me, candidate);
            }
            if (candidate && candidate->GetHandle() == CommandedTarget) keep = true;
            if (keep) {
                SetTarget(candidate->GetHandle());
            } else {
                GameObject* found = FindTarget(true, true);
                if (found && IsHiddenFromTeam(*found, team)) visible = false;
            }
        }
    }
    // 6.
    if (GameObject* t = HandleToLiveGameObject(GetTargetHandle())) {
        const Vector3 p = t->GetTransformPosition();
        combat->UpdateTargetGeometry(p.x, p.y, p.z);
    }
    // Measured after the last ordinary change of target, because NeedsToApproach and
    // ApproachTarget judge range by this value.
    combat->targetSurfaceDistance = float((combat->targetPosition - me->GetTransformPosition()).Length()) -
                                    Radius(*me) - combat->targetRadius;
    combat->aimPoint = combat->targetPosition;
    // 7.
    GameObject* t = HandleToLiveGameObject(GetTargetHandle());
    // A craft that may attack only planets gives up any other target here, and the false result
    // keeps UpdateAttack from firing automatically.
    if (t && !t->IsPlanet() && me->GetCraftClass().m_canOnlyAttackPlanets) {
        SetTarget(0);
        return false;
    }
    if (t && t->IsPlanet()) {
        // Adds the planet's radius for this cycle only: UpdateWeaponRange writes the range afresh
        // in PrepareCombat, so the sum does not grow from cycle to cycle.
        combat->weaponRange += Radius(*t);
        const Vector3 toCraft = me->GetTransformPosition() - combat->aimPoint;
        const double L = toCraft.Length();
        // Moves the aim point from the planet's centre towards the craft, so that the craft does
        // not steer into the planet. With radii 10 and 200 it lies 260 from the centre, which
        // leaves a gap of 50 between the surfaces. The length test avoids a division by zero.
        if (L > 1e-6) combat->aimPoint += toCraft * float((Radius(*me) + Radius(*t) + 50.0) / L);
    }
    return visible;
}

// One attack cycle, whose steps build on each other: the leash may end it, the target is settled
// before range is judged, and range before movement. Transport, cloak and warp can each end the
// cycle before any weapon is fired.
void CraftProcess::UpdateAttack(float) {
    if (!me) return;
    // 1.
    if (leashSet && IsBeyondLeash()) {
        // The command saved when the craft engaged (a GO back to its post)
        // takes over from the STOP.
        owner->SetCommandType(CMD_STOP);
        return;
    }
    // 2.
    RetreatForRepair(me->m_race ? me->m_race->retreatStrength : 0.25f, 0.0f, true);
    // 3.
    const bool visible = UpdateAttackTarget();
    // 4.
    bool inRange = false;
    // Kept in a member because the NeedsToApproach of a fleet leader reads it on the other crafts
    // of its fleet.
    movingToAttack = NeedsToApproach(inRange);
    bool approached = false;
    const int32_t mode = chosenAttackMode;
    if (movingToAttack && mode != ATTACK_MODE_FLYBY && mode != ATTACK_MODE_CHASE &&
        mode != ATTACK_MODE_CIRCLE && mode != ATTACK_MODE_CLOVERLEAF) {
        if (CheckFleetTarget()) {
            // Only the leader, or a craft without a fleet, approaches by itself and passes its
            // heading on. Other members leave approached false and go on to the fire steps and
            // UpdateAttackMovement.
            if (me->m_AIFleet < 0 || IsOwnFleetLeader()) {
                ApproachTarget();
                ShareHeadingWithFleet();
                approached = true;
            }
        } else {
            ApproachTarget();
            approached = true;
        }
        // An approaching craft fires only if its weapons already reach. With range 100 and margin
        // 25, a gap of 80 means approach and fire, while a gap of 120 means approach alone.
        if (approached && !inRange) return;
    }
    // 5.
    if (UpdateTransportAttack()) return;
    // 6. A fully cloaked computer craft with a commanded target decloaks to
    // fire; a cloaking one waits.
    if (!IsHumanControlled() && me->IsFullyCloaked() && !me->HasCloakedFireWindow() &&
        !combat->rangeOverride && CommandedTarget != 0)
        owner->Decloak();
    bool mayFireSpecial = true;
    if (me->IsCloaking() && !me->HasCloakedFireWindow() && !combat->rangeOverride) {
        if (!IsHumanControlled()) return;
        // A cloaking craft under human control goes on to its movement but holds its special
        // weapons.
        mayFireSpecial = false;
    }
    // 7.
    if (me->GetControl() && me->GetControl()->IsWarpEffectActive()) return;
    // 8. Call site: an active fire-control record fires its selected weapon
    // instead (the object model keeps none yet).
    if (mayFireSpecial) FireQueuedSpecial();
    // A computer craft offers its special weapons while it fights (the
    // team's record decides, unless the class always uses them).
    if (mayFireSpecial && CurrentWeaponNum == -1 && IsComputerTeam()) ProposeSpecialWeapons();
    if (!IsHumanControlled() && visible) AutoFireAt(HandleToLiveGameObject(GetTargetHandle()), true);
    // An approach this cycle has already given the craft its movement goal, so the manoeuvre must
    // not steer it as well.
    if (!approached && me->HasEngines()) UpdateAttackMovement();
}

// ---- fire ----

bool g_weaponsFireEnabled = true;

// WeaponAutonomy 0 holds fire, 1 fires in mode 1, and 2 fires in mode 7 or, without preferAll, in
// mode 3.
void CraftProcess::AutoFireAt(GameObject* object, bool preferAll) {
    if (!me || WeaponAutonomy == 0 || !object || !g_weaponsFireEnabled) return;
    if (IsHiddenFromTeam(*object, me->GetTeam())) return;
    // The commanded target may be fired at even when it is not hostile; anything else must be.
    if (object->GetHandle() != CommandedTarget && !me->IsHostileTo(*object)) return;
    int32_t mode = 0;
    if (WeaponAutonomy == 1)
        mode = 1;
    else if (WeaponAutonomy == 2)
        mode = preferAll ? 7 : 3;
    me->fire_at_regular(object, mode);
}

bool CraftProcess::TryQueuedSpecial() { return CurrentWeaponNum != -1 && FireQueuedSpecial(); }

// Fires the queued special once and takes it off the queue. A failed shot stays queued for the
// next cycle, except with Tactics 2, where the queue is emptied and the craft stops whatever the
// outcome.
bool CraftProcess::FireQueuedSpecial() {
    if (!me || CurrentWeaponNum == -1) return false;
    const WeaponSystem* weapons = me->GetWeaponSystem();
    if (!weapons || CurrentWeaponNum < 0 || CurrentWeaponNum >= int32_t(weapons->GetWeapons().size())) {
        CurrentWeaponNum = -1;
        return false;
    }
    const Weapon* w = weapons->GetWeapons()[size_t(CurrentWeaponNum)];
    bool fired = false;
    if (CommandedTarget) {
        GameObject* t = HandleToLiveGameObject(CommandedTarget);
        if (IsLiveCraft(t)) {
            fired = me->FireAtSpecialObject(CurrentWeaponNum, t);
            // Call site: a class that marks its targets sets the team's bit
            // in the target's marked mask (the special weapons).
        } else {
            // A target that is gone counts as fired, so that the queue and the command are wound
            // up instead of waiting for it.
            fired = true;
        }
    } else if (AttackingNone) {
        fired = me->FireAtSpecialNoTarget(CurrentWeaponNum);
    } else {
        // The position comes from UpdateAttackTarget, which for an order on a point is the end of
        // the primary path.
        fired = me->FireAtSpecialPoint(CurrentWeaponNum, combat->targetPosition);
    }
    if (Tactics == 2) {
        CurrentWeaponNum = -1;
        owner->SetCommand(AiCmdInfo(CMD_STOP));
        return fired;
    }
    if (!fired) return false;
    CurrentWeaponNum = -1;
    if (w && !w->GetClass()->m_switchToAttack) {
        // The class keeps the command.
        if (Tactics == 1) owner->SetCommand(AiCmdInfo(CMD_STOP));
        return true;
    }
    // A cloaking device does not take the craft back to an attack.
    if (w && w->GetClass()->m_kindTag == MakeKindTag("CLKD") &&
        (ReturnToCommand == CMD_ATTACK || ReturnToCommand == CMD_ANCHORED_ATTACK)) {
        owner->SetCommandType(CMD_STOP);
        return true;
    }
    // Takes up the command StartAttack saved before the special attack, or stops when there was
    // none.
    owner->SetCommandType(ReturnToCommand == CMD_NONE ? CMD_STOP : ReturnToCommand);
    return true;
}

// Rates each usable special against the targets or points open to it and leaves the highest in
// best. True means that a special other than the queued one is already running; the callers then
// offer nothing, whatever best holds.
bool CraftProcess::ScoreSpecialWeapons(CombatSituation& situation, SpecialOffer& best) {
    WeaponSystem* weapons = me ? me->GetWeaponSystem() : nullptr;
    if (!weapons) return false;
    SpecialSituation& context = situation.special;
    context.craft = me;
    const int32_t team = me->GetTeam();
    const auto consider = [&](float score, int32_t index, uint32_t target, bool isPoint,
                              const Vector3& point) {
        // Equal scores keep the earlier entry, so the list order settles ties, and a NaN score is
        // rejected as well.
        if (!(score > best.score)) return;
        best.score = score;
        best.weapon = index;
        best.target = target;
        best.isPoint = isPoint;
        best.point = point;
    };
    const std::vector<Weapon*>& list = weapons->GetWeapons();
    for (size_t i = 0; i < list.size(); ++i) {
        Weapon* w = list[i];
        const WeaponClass* c = w ? w->GetClass() : nullptr;
        if (!c || c->m_weaponType != WeaponClass::SPECIAL) continue;
        if (w->m_on && int32_t(i) != CurrentWeaponNum) return true;
        situation.scratch = 0;
        // Ratings may set a point of their own. Without this reset the point of one weapon would
        // be used for the next.
        context.specialAimSet = false;
        const int32_t index = int32_t(i);
        if (!me->CanUseSpecialWeapon(*w) || !w->IsSpecialUsable()) continue;
        if (!c->m_needTarget) {
            // Without a target: a rating may ask for a point of its own.
            const float score =
                std::max(c->GetTargetWeight(context, nullptr), c->GetSituationWeight(context, nullptr));
            if (context.specialAimSet)
                consider(score, index, 0, true, context.specialAimPoint);
            else if (c->m_aiTargetLocation)
                consider(score, index, 0, true, situation.areaPoint);
            else
                consider(score, index, 0, false, Vector3());
            continue;
        }
        std::vector<EntityHandle> candidates;
        if (c->m_beneficial) {
            candidates = {situation.bestAllyLowShield, situation.bestAllyStrongShield};
        } else if (c->m_ignoreValidAsTarget) {
            candidates = {situation.anyValueTarget, situation.anyShieldTarget, situation.anyClosestTarget};
        } else {
            candidates = {situation.bestValueTarget, situation.bestShieldTarget, situation.closestTarget};
        }
        for (EntityHandle h : candidates) {
            Craft* t = CombatSituation::LiveCraft(h);
            // Empty slots and dead crafts give null and are passed over. Hidden crafts are allowed
            // only for classes that ignore whether a target is valid.
            if (!t || (!c->m_ignoreValidAsTarget && IsHiddenFromTeam(*t, team))) continue;
            if (!c->CanTarget(me, t)) continue;
            consider(c->GetTargetWeight(context, t), index, t->GetHandle(), false, Vector3());
        }
    }
    return false;
}

bool CraftProcess::FireSpecialOffer(const SpecialOffer& offer) {
    if (!me || offer.weapon < 0) return false;
    // The point must be tested first: a point offer carries target 0 and would otherwise be fired
    // as one without a target.
    if (offer.isPoint) return me->FireAtSpecialPoint(offer.weapon, offer.point);
    if (!offer.target) return me->FireAtSpecialNoTarget(offer.weapon);
    GameObject* t = HandleToLiveGameObject(offer.target);
    return IsLiveCraft(t) && me->FireAtSpecialObject(offer.weapon, t);
}

// Either fires the best special at once or enters it in the team's single proposal, which the
// team's crafts compete for.
void CraftProcess::ProposeSpecialWeapons() {
    if (!me || !me->GetWeaponSystem() || me->GetWeaponSystem()->m_specialCount <= 0) return;
    AI* ai = GetGlobalAI();
    AI_Team* record = ai ? ai->GetTeam(me->GetTeam()) : nullptr;
    if (!record) return;
    const Team* team = TeamsExist() ? GetTeam(me->GetTeam()) : nullptr;
    const bool fireNow =
        record->MultipleFire || me->GetCraftClass().m_alwaysUseSpecialWeapons || !(team && team->isComputer);
    // The flag releases the standing proposal. Each craft may call this, but FireTeamProposal acts
    // only for the craft that made it.
    if (record->fireNowFlag && !fireNow) {
        FireTeamProposal(*record);
        return;
    }
    // The timer spaces out the team's shots: crafts score again only once it is below 0, and
    // FireTeamProposal winds it up. Crafts that fire at once ignore it.
    if (!(record->SpecialWeaponTimer < 0.0f || fireNow) || !me->GetWeaponSystem()->IsFunctional() || !combat)
        return;
    SpecialOffer best;
    if (ScoreSpecialWeapons(*combat, best) || !(best.score > 0.0f)) return;
    if (fireNow) {
        FireSpecialOffer(best);
        return;
    }
    // A craft below a fifth of its hull bids half as much again, so its 40 counts as 60 and beats
    // a healthy craft's 50, letting it use the weapon before it is lost.
    const float f = me->GetHullFraction() < 0.2f ? 1.5f : 1.0f;
    OfferToTeam(*record, best, best.score * f);
}

// Works on a temporary situation filled within the aggro range, so the craft's own picture of the
// fight is left alone. It only makes offers and never fires; the result tells whether a special is
// already running.
bool CraftProcess::ProposeSpecialWeaponsDocked() {
    if (!me || !me->GetWeaponSystem() || me->GetWeaponSystem()->m_specialCount <= 0) return false;
    AI* ai = GetGlobalAI();
    AI_Team* record = ai ? ai->GetTeam(me->GetTeam()) : nullptr;
    if (!record) return false;
    // Call site: the craft's docking flags are set first (docking).
    CombatSituation around;
    around.owner = me;
    around.Update(GetAggroRange());
    SpecialOffer best;
    const bool active = ScoreSpecialWeapons(around, best);
    if (!active && best.score > 0.0f) {
        const float f = me->GetHullFraction() < 0.2f ? 1.5f : 1.0f;
        OfferToTeam(*record, best, best.score * f);
    }
    return active;
}

void CraftProcess::OfferToTeam(AI_Team& record, const SpecialOffer& offer, float score) {
    SpecialWeaponProposal& p = record.proposal;
    // The team keeps one proposal. Only a strictly higher score replaces it, so the first of two
    // equal offers stands.
    if (!(score > p.score)) return;
    p.score = score;
    p.craft = me->GetHandle();
    p.target = offer.target;
    p.isPoint = offer.isPoint;
    p.point = offer.point;
    p.weapon = offer.weapon;
}

bool CraftProcess::FireTeamProposal(AI_Team& team) {
    SpecialWeaponProposal& p = team.proposal;
    if (!me || p.craft != me->GetHandle() || p.weapon < 0) return false;
    bool fired = false;
    if (p.isPoint)
        fired = me->FireAtSpecialPoint(p.weapon, p.point);
    else if (!p.target)
        fired = me->FireAtSpecialNoTarget(p.weapon);
    else if (GameObject* t = HandleToLiveGameObject(p.target); IsLiveCraft(t))
        fired = me->FireAtSpecialObject(p.weapon, t);
    // Cleared even when the shot failed or the target died. Otherwise the old score would keep
    // turning away lower offers. The timer restarts too: an unmodified 10 with modifier 1.5 gives
    // 15.
    p = SpecialWeaponProposal();
    team.SpecialWeaponTimer = team.unmodifiedTimer * team.weaponModifier;
    return fired;
}

// ---- retreat and closing in ----

bool CraftProcess::RetreatForRepair(float threshold, float, bool checkRecentHit) {
    // cfg_FleeDisable starts at 1, so crafts retreat only once it is set to 0, and then only
    // mobile crafts of a computer team that are not on hold.
    if (cfg_FleeDisable != 0 || !me || !IsComputerTeam() || me->GetCraftClass().m_isStarbase || me->m_hold)
        return false;
    if (S().isProducer && S().isProducer(*me) && S().producerBuilding && S().producerBuilding(*me))
        return false;
    if (checkRecentHit && me->WasHitWithin(kRecentHitWindow)) return false;
    bool systemLost = false;
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
        if (const ShipSystem* s = me->GetSystem(i)) systemLost = systemLost || s->GetDamage() > 0.0f;
    // Damage to any one system is reason enough. With threshold 0.25, a hull of 0.9 and a damaged
    // system retreats, while a hull of 0.3 with all systems whole stays.
    if (me->GetHullFraction() >= threshold && !systemLost) return false;
    GameObject* station = BestRepairStation();
    if (!station) return false;
    owner->SetCommand(AiCmdInfo(CMD_DOCK, station, 0, false));
    return true;
}

// The result says whether to move, and inRange whether the weapons reach already. inRange can be
// true only together with a true result, in the band between the range less its margin and the
// full range.
bool CraftProcess::NeedsToApproach(bool& inRange) {
    inRange = false;
    // Call site: the fleet's two hold states (fleet AI).
    if (AttackingNone || !me || !me->HasEngines()) return false;
    const float R = combat->weaponRange;
    const float s = combat->targetSurfaceDistance;
    float margin = ApproachMargin(R);
    GameObject* t = HandleToLiveGameObject(GetTargetHandle());
    // UpdateAttackTarget has added the planet's radius to the range, and this takes it off again
    // for the approach. A range of 400 and a radius of 200 give 600 less 250, so the craft still
    // closes to 350.
    if (t && t->IsPlanet()) margin += Radius(*t);
    if (s > R - margin) {
        inRange = s < R;
        return true;
    }
    // An obstacle on the line asks for an approach with inRange still false, so a craft that
    // approaches directly holds its fire although the target is near enough.
    if (FindFirstObjectOnSegment(me->GetTransformPosition(), combat->targetPosition, me, t)) return true;
    const FormationServices& f = GetFormationServices();
    const int32_t fleet = me->m_AIFleet;
    if (fleet < 0 || s < 150.0f) return false;
    const uint32_t leader = f.fleetLeader ? f.fleetLeader(fleet) : 0;
    // In a fleet with a leader only the leader looks at the others; without one, each member does.
    if (leader && leader != me->GetHandle()) return false;
    // The fleet's members are the team's crafts of the same fleet number.
    const Team* team = TeamsExist() ? GetTeam(me->GetTeam()) : nullptr;
    if (!team) return false;
    for (uint32_t h : team->GetCraftList()) {
        if (h == leader || h == me->GetHandle()) continue;
        Craft* mate = static_cast<Craft*>(HandleToLiveCraft(h));
        if (!IsLiveCraft(mate) || mate->m_AIFleet != fleet) continue;
        CraftProcess* p = GetCraftProcessOf(mate);
        if (!p) continue;
        // While another craft of the fleet is still closing on the same target, this one keeps
        // moving too.
        if (GetTargetHandle() && p->GetTargetHandle() == GetTargetHandle() && p->movingToAttack) return true;
        if (!CommandedTarget && !p->GetTargetHandle() && s > combat->weaponRange) return true;
    }
    return false;
}

bool CraftProcess::CheckFleetTarget() {
    if (!CommandedTarget || !me) return true;
    const FormationServices& f = GetFormationServices();
    const int32_t fleet = me->m_AIFleet;
    if (fleet >= 0 && f.fleetLeader) {
        CraftProcess* lead = GetCraftProcessOf(HandleToLiveCraft(f.fleetLeader(fleet)));
        // The leader itself passes here as well, since it is compared with its own command and
        // target.
        if (lead && lead->PrimaryCommand == PrimaryCommand && lead->CommandedTarget == CommandedTarget)
            return true;
    }
    // A mismatch with the leader is let pass once, by setting the flag; the next one takes the
    // craft out of its fleet. Both return false, so the craft approaches by itself in the
    // meantime.
    if (!fleetCheckFlag) {
        fleetCheckFlag = true;
        return false;
    }
    me->SetFleetIndex(-1);
    fleetCheckFlag = false;
    return false;
}

void CraftProcess::ApproachTarget() {
    if (!me) return;
    ControlInterface* c = me->GetControl();
    // Only a craft outside any fleet and far from its target asks for warp. With that switched
    // off, it has its speed limited instead while it is faster than a target craft.
    if (me->m_AIFleet < 0 && combat->targetSurfaceDistance >= cfg_MIN_MOVE_WARP_DISTANCE) {
        if (cfg_AllowAItoControlWarp != 0) {
            if (c) c->SetTryWarp(true);
        } else if (const Craft* t = combat->GetTargetCraft(); t && c && me->GetSpeed() > t->GetSpeed()) {
            const auto* e = static_cast<const EngineSystem*>(me->GetSystem(SYSTEM_ENGINES));
            if (e) c->LimitSpeed(e->GetMaxSpeed(10000.0f, true));
        }
    }
    MoveToPoint(combat->aimPoint, false, combat->aimPoint, false);
    InitPathPlanning = false;
}

// ---- the weapon queue and the transport attack ----

void CraftProcess::UpdateWeaponQueue(float) {
    GameObject* dest = HandleToLiveGameObject(weaponQueueDest);
    if (!dest || !owner) {
        // The object it was to queue at is gone, so the craft stops instead of waiting.
        if (owner) owner->SetCommand(AiCmdInfo(CMD_STOP));
        return;
    }
    // The weapon's queue gives the entry point; within the arrival radius
    // + 20 the craft joins it, gets QUEUE on the object and decloaks.
    const WeaponSystem* weapons = dest->IsCraft() ? static_cast<Craft*>(dest)->GetWeaponSystem() : nullptr;
    const Weapon* w =
        weapons && weaponQueueIndex >= 0 && size_t(weaponQueueIndex) < weapons->GetWeapons().size()
            ? weapons->GetWeapons()[size_t(weaponQueueIndex)]
            : nullptr;
    void* queue = w ? w->GetLinkedQueue() : nullptr;
    if (!queue || !me) {
        owner->SetCommand(AiCmdInfo(CMD_STOP));
        return;
    }
    const Vector3 E = S().queueEntryPoint ? S().queueEntryPoint(queue, *me) : dest->GetPosition();
    const Vector3 d = E - me->GetPosition();
    const ControlInterface* c = me->GetControl();
    // Without a control interface the radius is 20 + 20 = 40.
    const float arrival = (c ? c->m_arrivalRadius : 20.0f) + 20.0f;
    // Only x and z count, so a difference in y never keeps the craft out. With an arrival of 40,
    // an offset of 30 and 20 gives 1300 against 1600 and the craft joins.
    if (double(d.x) * d.x + double(d.z) * d.z > double(arrival) * arrival) {
        MoveToPoint(E, false, E, false);
        return;
    }
    EnterQueue(queue, *dest);
}

// True means the transport has taken over, and UpdateAttack ends its cycle there without firing.
bool CraftProcess::UpdateTransportAttack() {
    if (PrimaryCommand != CMD_TRANSPORT_ATTACK || !me) return false;
    const uint32_t h = CommandedTarget ? CommandedTarget : GetTargetHandle();
    GameObject* t = HandleToLiveCraft(h);
    // Out of reach the result is false, so the ordinary attack steps go on and bring the craft
    // closer.
    if (!IsLiveCraft(t) || !me->IsWithinReach(*t)) return false;
    Craft& target = *static_cast<Craft*>(t);
    // The target already belongs to the craft's own team, so there is nothing left to take and the
    // command to return to becomes STOP.
    if (target.GetTeam() == me->GetTeam()) {
        ReturnToCommand = CMD_STOP;
        return false;
    }
    if (!me->m_isTransporting && S().canTransportTo && S().canTransportTo(*me, target) && S().startTransport)
        S().startTransport(*me, target);
    // True even when no transport could be started, so a craft within reach does not open fire on
    // the target it was sent to board.
    return true;
}

// Craft damage: the one entry point every hit ends in, the split among
// shields, plating, hull and the other systems, retaliation, self repair,
// dedicated repair, shipyard repair, destruction, the dying sequence and
// decommissioning.
#include <algorithm>
#include <cmath>

#include "audio/AudioSound.h"
#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "core/LLog.h"
#include "net/Transport.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftExplosionFXFactory.h"
#include "object/WorldEffectHooks.h"
#include "object/CraftServices.h"
#include "object/EnergyDistribution.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectServices.h"
#include "object/ObjectAudio.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "rules/GameStats.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Instance.h"
#include "terrain/DebriefingData.h"
#include "services/CampaignState.h"
#include "services/GameClock.h"
#include "services/OdfId.h"
#include "services/SRandom.h"
#include "weapons/Weapon.h"
#include "terrain/BuildingEffect.h"

// A hit enters through TakeDamage, is scaled for the game mode, loses what shields and plating
// take, and the rest goes to Craft::ApplyHullDamage, which divides it between the hull and one
// other system and calls ShipDestroyed once the hull stands at zero. StartDying, DyingTick and
// FinishDying then run a countdown with effects, and FinishDying removes the object. A mirrored
// craft copies its system damage and its destruction to a physics craft, while scoring happens on
// the game craft alone. Gameplay rolls draw from g_syncRandom and effects from g_freeRandom, so
// the order of the gameplay draws matters. Repair works against the same system healths, and
// dedicated repair also lowers the craft's energy targets while it runs.
LogSource LOG_DAMAGE("LOG_DAMAGE");
// Any nonzero value makes TakeDamage return zero before it writes a report or looks up the
// attacker.
int g_DontDealDamage = 0;
float cfg_EASY_DAMAGE = 0.5f;
float cfg_HARD_DAMAGE = 2.0f;
float cfg_SPPlayerDamageModifier = 1.0f;
float cfg_SPAIDamageModifier = 1.0f;
float cfg_SKIRMISH_AI_EASY_PLAYER_DMG_BOOST = 1.0f;
float cfg_SKIRMISH_AI_EASY_ENEMY_DMG_REDUCTION = 1.0f;
float cfg_SKIRMISH_AI_HARD_PLAYER_DMG_BOOST = 1.0f;
float cfg_SKIRMISH_AI_HARD_ENEMY_DMG_REDUCTION = 1.0f;
// With the increment below, the retry help stops growing at the fifth retry: 5 * 0.05 = 0.25.
float cfg_retryMissionDifficultyCap = 0.25f;
float cfg_retryMissionDifficultyIncrement = 0.05f;
float cfg_AI_RETALIATION_PERCENTAGE = 0.1f;
float cfg_vexonShieldDamageModifier = 0.5f;
float cfg_vorlanceHullDamageModifier = 0.5f;
float cfg_vexonHullDamageModifier = 2.0f;
float cfg_polarizedHullPlatingDamageReduction = 0.3f;
// This share and the random system share are taken separately from the same hit, so they need not
// add up to one. A hit of 100 costs the hull 75 and may cost a system up to 50 more.
float cfg_DAMAGE_APPLIED_TO_HULL = 0.75f;
float cfg_DAMAGE_APPLIED_TO_SYSTEM = 0.5f;
float cfg_RANDOM_SYSTEM_DAMAGE_FREQUENCY = 0.5f;
float cfgSkarnHullEnergyBoost = 0.3f;
float cfg_AI_DEDICATED_REPAIR_SYSTEM_HEALTH_PERCENTAGE = 0.5f;
// Used as a factor on the way in and as a divisor on the way out, so it has to stay nonzero and
// unchanged while a dedicated repair runs.
float cfg_DedicatedRepairEnergyDrain = 0.5f;
float g_RepairRate = 10.0f;
float cfg_COMMAND_POINTS_MULTIPLIER_FOR_DESTROYING_SHIP_SINGLEPLAYER = 0.05f;
float cfg_COMMAND_POINTS_MULTIPLIER_FOR_LOSING_SHIP_SINGLEPLAYER = 0.0f;
float cfg_COMMAND_POINTS_MULTIPLIER_FOR_DESTROYING_SHIP_MULTIPLAYER = 0.5f;
float cfg_COMMAND_POINTS_MULTIPLIER_FOR_LOSING_SHIP_MULTIPLAYER = 0.5f;
float cfg_selfDestructMultiplier = 2.0f;

namespace {

const char kPath[] = "Game Object/Craft/Craft";
// Registers a variable under its own name, passing its address and a second copy of the default. A
// default therefore stands in two places, here and in the definition above, and both must be
// changed together.
#define CRAFT_DAMAGE_TUNABLE(name, value) \
    LConfigValue::Registrar s_reg_##name(#name, kPath, &name, value, true)
CRAFT_DAMAGE_TUNABLE(g_DontDealDamage, 0);
CRAFT_DAMAGE_TUNABLE(cfg_EASY_DAMAGE, 0.5f);
CRAFT_DAMAGE_TUNABLE(cfg_HARD_DAMAGE, 2.0f);
CRAFT_DAMAGE_TUNABLE(cfg_SPPlayerDamageModifier, 1.0f);
CRAFT_DAMAGE_TUNABLE(cfg_SPAIDamageModifier, 1.0f);
CRAFT_DAMAGE_TUNABLE(cfg_SKIRMISH_AI_EASY_PLAYER_DMG_BOOST, 1.0f);
CRAFT_DAMAGE_TUNABLE(cfg_SKIRMISH_AI_EASY_ENEMY_DMG_REDUCTION, 1.0f);
CRAFT_DAMAGE_TUNABLE(cfg_SKIRMISH_AI_HARD_PLAYER_DMG_BOOST, 1.0f);
CRAFT_DAMAGE_TUNABLE(cfg_SKIRMISH_AI_HARD_ENEMY_DMG_REDUCTION, 1.0f);
CRAFT_DAMAGE_TUNABLE(cfg_retryMissionDifficultyCap, 0.25f);
CRAFT_DAMAGE_TUNABLE(cfg_retryMissionDifficultyIncrement, 0.05f);
CRAFT_DAMAGE_TUNABLE(cfg_AI_RETALIATION_PERCENTAGE, 0.1f);
CRAFT_DAMAGE_TUNABLE(cfg_vexonShieldDamageModifier, 0.5f);
CRAFT_DAMAGE_TUNABLE(cfg_vorlanceHullDamageModifier, 0.5f);
CRAFT_DAMAGE_TUNABLE(cfg_vexonHullDamageModifier, 2.0f);
CRAFT_DAMAGE_TUNABLE(cfg_polarizedHullPlatingDamageReduction, 0.3f);
CRAFT_DAMAGE_TUNABLE(cfg_DAMAGE_APPLIED_TO_HULL, 0.75f);
CRAFT_DAMAGE_TUNABLE(cfg_DAMAGE_APPLIED_TO_SYSTEM, 0.5f);
CRAFT_DAMAGE_TUNABLE(cfg_RANDOM_SYSTEM_DAMAGE_FREQUENCY, 0.5f);
CRAFT_DAMAGE_TUNABLE(cfgSkarnHullEnergyBoost, 0.3f);
CRAFT_DAMAGE_TUNABLE(cfg_AI_DEDICATED_REPAIR_SYSTEM_HEALTH_PERCENTAGE, 0.5f);
CRAFT_DAMAGE_TUNABLE(cfg_DedicatedRepairEnergyDrain, 0.5f);
CRAFT_DAMAGE_TUNABLE(g_RepairRate, 10.0f);
CRAFT_DAMAGE_TUNABLE(cfg_COMMAND_POINTS_MULTIPLIER_FOR_DESTROYING_SHIP_SINGLEPLAYER, 0.05f);
CRAFT_DAMAGE_TUNABLE(cfg_COMMAND_POINTS_MULTIPLIER_FOR_LOSING_SHIP_SINGLEPLAYER, 0.0f);
CRAFT_DAMAGE_TUNABLE(cfg_COMMAND_POINTS_MULTIPLIER_FOR_DESTROYING_SHIP_MULTIPLAYER, 0.5f);
CRAFT_DAMAGE_TUNABLE(cfg_COMMAND_POINTS_MULTIPLIER_FOR_LOSING_SHIP_MULTIPLAYER, 0.5f);
CRAFT_DAMAGE_TUNABLE(cfg_selfDestructMultiplier, 2.0f);
#undef CRAFT_DAMAGE_TUNABLE

constexpr float kDyingSeconds = 3.0f;
constexpr float kDyingExplosionInterval = 0.7f;
constexpr float kShipyardRepairFactor = 5.0f;
constexpr float kRetaliationInterval = 5.0f;  // game seconds
constexpr float kAiCombatWindow = 6.0f;
// Plating gives no reduction until the third energy share rises above this value.
constexpr float kOneThird = 0.33333334f;

const CraftServices& CS() { return GetCraftServices(); }
const GameObjectServices& GS() { return GetGameObjectServices(); }

enum GameMode { MODE_SINGLE_PLAYER, MODE_INSTANT_ACTION, MODE_NETWORK };

// Instant action is tested first, so such a session is reported as that even if the mission test
// would also hold. With neither a service hook nor a transport the answer is single player.
GameMode CurrentGameMode() {
    const Transport* t = Transport::GetWorldTransport();
    if (t && t->IsInstantAction()) return MODE_INSTANT_ACTION;
    const bool single =
        CS().isSinglePlayerMission ? CS().isSinglePlayerMission() : (!t || t->IsSinglePlayerMission());
    return single ? MODE_SINGLE_PLAYER : MODE_NETWORK;
}

// Falls back to -1 when the service is not installed.
int32_t LocalPlayerTeam() { return GS().localPlayerTeam ? GS().localPlayerTeam() : -1; }

// The campaign state the session carries for a team (not the live profile,
// which no order carries).
CampaignState* SessionCampaignState(int32_t team) {
    const Transport* t = Transport::GetWorldTransport();
    return t ? t->GetTeamCampaignState(team) : nullptr;
}

// The slot type is cleared first, so callers read zero rather than an old value when the service
// is absent.
bool IsComputerTeam(int32_t team, int32_t& slotType) {
    slotType = 0;
    return GS().isComputerTeam && GS().isComputerTeam(team, slotType);
}
bool IsComputerTeam(int32_t team) {
    int32_t slot = 0;
    return IsComputerTeam(team, slot);
}

// Null passes through as null, and the IsCraft test spares other objects the dynamic cast.
Craft* AsCraft(GameObject* o) { return o && o->IsCraft() ? dynamic_cast<Craft*>(o) : nullptr; }

bool IsStationClass(const Craft& c) {
    return c.GetCraftClass().m_physicsType == PHYSICS_STATION || c.GetCraftClass().m_isStarbase;
}

// The health a system can reach now: the share of its unbroken nodes.
float SystemCap(const ShipSystem& s) {
    // With 4 nodes, 3 of them left and a maximum of 200, the cap is 3 * 200 / 4 = 150. A class
    // without break nodes can reach its full maximum, and the test also avoids dividing by zero.
    const int32_t nodes = s.GetClass().m_breakNodeCount;
    return nodes > 0 ? static_cast<float>(s.m_breakOffNodesLeft) * s.m_maxHealth / static_cast<float>(nodes)
                     : s.m_maxHealth;
}

// Returns the amount with the mode's factors applied; network games leave it unchanged. In single
// player with three retries, o is 0.15: a hit of 100 on the player's craft becomes 85, or 42.5 at
// difficulty 1, while the player's hit of 100 on another craft becomes 115.
float ScaleForGameMode(const Craft& craft, const GameObject* attacker, float a) {
    switch (CurrentGameMode()) {
        case MODE_SINGLE_PLAYER: {
            const int32_t local = LocalPlayerTeam();
            const bool craftIsPlayers = craft.GetTeam() == local;
            // A fight in which neither side belongs to the local team stays unscaled. The player's
            // own craft is scaled even when no attacker is known.
            if (!(attacker && attacker->GetTeam() == local) && !craftIsPlayers) return a;
            const CampaignState* state = SessionCampaignState(local);
            const float retries = state ? static_cast<float>(state->GetMissionRetries()) : 0.0f;
            const float o =
                std::min(cfg_retryMissionDifficultyCap, retries * cfg_retryMissionDifficultyIncrement);
            // Returns before the difficulty is read, so difficulty changes what the player's craft
            // take and not what they deal.
            if (!craftIsPlayers) return (1.0f + o) * cfg_SPAIDamageModifier * a;
            a = (1.0f - o) * cfg_SPPlayerDamageModifier * a;
            const int32_t difficulty = state ? state->GetDifficulty() : 0;
            if (difficulty == 1) a *= cfg_EASY_DAMAGE;
            if (difficulty == 2) a *= cfg_HARD_DAMAGE;
            return a;
        }
        case MODE_INSTANT_ACTION: {
            if (!attacker) return a;
            int32_t slot = 0;
            // The attacker's and the victim's factors are independent and multiply when both teams
            // are computer teams. The second call overwrites slot, so the attacker's tests must
            // come before it.
            if (IsComputerTeam(attacker->GetTeam(), slot)) {
                if (slot == 3) a *= cfg_SKIRMISH_AI_EASY_ENEMY_DMG_REDUCTION;
                if (slot == 5) a *= cfg_SKIRMISH_AI_HARD_ENEMY_DMG_REDUCTION;
            }
            if (IsComputerTeam(craft.GetTeam(), slot)) {
                if (slot == 3) a *= cfg_SKIRMISH_AI_EASY_PLAYER_DMG_BOOST;
                if (slot == 5) a *= cfg_SKIRMISH_AI_HARD_PLAYER_DMG_BOOST;
            }
            return a;
        }
        case MODE_NETWORK:
            break;
    }
    return a;
}

// The systems the random system damage may hit, by a draw of 0..3.
constexpr int32_t kRandomSystems[4] = {SYSTEM_SHIELDS, SYSTEM_WEAPONS, SYSTEM_ENGINES, SYSTEM_SENSORS};

}  // namespace

// --- damage ---
void GameObject::ApplyHullDamage(const Vector3& point, float size, const Vector3& direction) {
    // The effect list borrows its character pointers from the class's strings and lasts just for
    // this call.
    if (!m_instance) return;
    std::vector<const char*> effects;
    for (const std::string& name : m_class->m_damageParticleSystems) effects.push_back(name.c_str());
    m_instance->ApplyHullDamage(effects, point, size * m_class->m_damageModelSizeModifier, direction);
}

// Returns the amount that got past shields and plating, after the hull factors. If nothing got
// past, it returns the amount that was offered to the shields.
float Craft::TakeDamage(const DamageInfo& record, const ImpactRecord* /*impact*/, int32_t /*flag*/) {
    if (g_DontDealDamage) return 0.0f;
    // Written as a negated comparison so that an amount that is not a number is refused along with
    // zero and negative ones. A craft already marked destroyed takes no further hits here.
    if (!IsDamageAllowed(m_teamIndex) || !(record.m_amount > 0.0f) || IsPlanet() || m_isDestroyed)
        return 0.0f;
    DamageInfo damage = record;
    // Set on the game craft of a mirrored pair; a physics craft has no counterpart of its own to
    // update.
    Craft* physics = m_mirror && !m_isPhysicsShip ? AsCraft(HandleToLiveGameObject(m_physicsShip)) : nullptr;
    DamageReport* report = NewDamageReport(*this);
    // Copied before any scaling, so the report holds the hit as it arrived, while the per-system
    // amounts added later are the scaled ones.
    report->m_damage = damage;
    DamageReport* physicsReport = nullptr;
    if (physics) {
        physicsReport = NewDamageReport(*physics);
        physicsReport->m_damage = damage;
    }
    // Also while the attacker is itself being destroyed.
    Entity* e = GetEntityPointerManager().Lookup(damage.m_shooter);
    GameObject* attacker = e && (e->m_kindFlags & KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
    // Scaling must precede the shields, because they absorb from the scaled amount.
    damage.m_amount = ScaleForGameMode(*this, attacker, damage.m_amount);
    // Tested after the report is made, so a hit on an invincible craft still leaves a report but
    // changes no system and provokes no retaliation.
    if (Invincible) return 0.0f;

    // Shields, plating, hull.
    float a = damage.m_amount;
    // Remembers that the shield factor was applied, so that the part that gets through can be
    // converted back. Suppose 100 of kind 2 is offered as 50 and 20 gets through: without plating,
    // 20 / 0.5 = 40, then 40 * 2 = 80 times the class's own reduction reaches the hull.
    bool shieldFactor = false;
    if (ShieldSystem* shields = static_cast<ShieldSystem*>(GetSystem(SYSTEM_SHIELDS))) {
        if (damage.m_kind == 2) {
            damage.m_amount *= cfg_vexonShieldDamageModifier;
            shieldFactor = true;
        }
        a = shields->AbsorbDamage(damage);
    }
    // Aimed hits, mode 2, bypass plating. The factor 2.142857 stretches the range from one third
    // to 0.8 onto 0 to 1, so at a share of 0.8 the full 0.3 is taken and 100 becomes 70. At 0.5
    // about 89.3 remains.
    if (GetCraftClass().m_hasHullPlating && damage.m_aimMode != 2 && m_energy) {
        const float s = m_energy->m_current[2];
        if (s > kOneThird) a -= a * (s - kOneThird) * 2.142857f * cfg_polarizedHullPlatingDamageReduction;
    }
    float dealt = damage.m_amount;
    if (a > 0.0f) {
        if (damage.m_kind == 1) a *= cfg_vorlanceHullDamageModifier;
        if (damage.m_kind == 2) {
            // Division undoes the shield factor before the hull factor applies. A craft without a
            // shield system never had it applied and skips this step.
            if (shieldFactor) a /= cfg_vexonShieldDamageModifier;
            a = a * cfg_vexonHullDamageModifier * GetCraftClass().m_vexonHullDamageReduction;
        }
        damage.m_amount = a;
        ApplyHullDamage(damage, damage.m_shooter);
        dealt = damage.m_amount;
    }
    if (attacker && !attacker->IsDead()) {
        // Retaliation: the attacker may become the target.
        Craft* hitter = AsCraft(attacker);
        bool decide = true;
        bool retaliate = false;
        // The focus entity makes no decision at all, so ShouldRetaliateAgainst is not called and
        // its timer stays untouched.
        if (m_IsCurrentlyFocusEntity) {
            decide = false;
        } else if (hitter && m_aiProcess && GS().processTarget && GS().processTarget(m_aiProcess) != 0) {
            // The test is skipped, and the answer is yes, just for a computer team's craft in
            // single player that is not guarding and holds some other target. A skipped test also
            // leaves the retaliation timer as it was.
            const bool mustTest = GS().processTarget(m_aiProcess) == attacker->GetHandle() ||
                                  !IsComputerTeam(m_teamIndex) || m_currentCommand.what == CMD_GUARD ||
                                  CurrentGameMode() != MODE_SINGLE_PLAYER ||
                                  (CurrentGameMode() == MODE_INSTANT_ACTION && IsStationClass(*this));
            // Call site: the process holding its target also asks for the
            // test (tactical AI).
            retaliate = !mustTest || ShouldRetaliateAgainst(*attacker);
        } else {
            retaliate = ShouldRetaliateAgainst(*attacker);
        }
        // The random draw stands last so that it is consumed only after the other conditions hold.
        // Moving it changes how many numbers the lockstep generator gives out and shifts the draws
        // that follow. At 0.1 most hits that qualify still cause no order.
        if (decide && retaliate && hitter && !SpecialForces && m_aiProcess && GS().processCanAttack &&
            GS().processCanAttack(m_aiProcess, attacker->GetHandle()) && g_syncRandom &&
            g_syncRandom->RandScaled(1.0f) < cfg_AI_RETALIATION_PERCENTAGE)
            SetCommand(AiCmdInfo(CMD_ATTACK, attacker, 0, false));
    }
    if (m_isDestroyed) ShipDestroyed(damage.m_shooter);
    (void)physicsReport;
    return dealt;
}

// Decides whether the attacker is a better target than the present one. It has a side effect:
// passing the interval test stamps the time even if the answer is then no, so calling it twice in
// a row can give different answers.
bool Craft::ShouldRetaliateAgainst(GameObject& attacker) {
    Craft* a = AsCraft(&attacker);
    // Call site: outside instant action, a player's process set not to
    // switch targets refuses (tactical AI).
    if (!a || a->IsDead()) return false;
    const float now = GameClockGetTime();
    // An attacker whose engines are permanently disabled is accepted at once, ahead of the
    // interval and the comparison of hulls.
    const ShipSystem* engines = a->GetSystem(SYSTEM_ENGINES);
    if (engines && engines->m_permanentlyDisabled) {
        m_lastRetaliationTime = now;
        return true;
    }
    const uint32_t current = m_aiProcess && GS().processTarget ? GS().processTarget(m_aiProcess) : 0u;
    if (current == a->GetHandle()) return false;
    if (now - m_lastRetaliationTime < kRetaliationInterval) return false;
    // Stamped before the comparisons, so a refusal also starts a new wait of five seconds.
    m_lastRetaliationTime = now;
    // A handle that no longer leads to a live object counts as having no target, and the attacker
    // is accepted.
    GameObject* target = current ? HandleToLiveGameObject(current) : nullptr;
    if (!target) return true;
    const float h = GetHullHealth();
    // Attacking stations are refused here, and an own hull of zero leaves before the divisions
    // below.
    if (IsStationClass(*a) || h == 0.0f) return false;
    // d is the present target's hull and e the attacker's, both relative to this craft's. With an
    // own hull of 1000, a target at 400 and an attacker at 1500 give 0.4 and 1.5: finish the
    // target. A target at 1200 and an attacker at 400 give 1.2 and 0.4: switch.
    const float d = target->GetHullHealth() / h, e = a->GetHullHealth() / h;
    if (d < 0.5f && e < 2.0f) return false;
    if (e < 0.5f && d >= 1.0f) return true;
    // A present target that is not aiming at this craft is given up for the one that is shooting.
    // If it does aim here, the switch happens only when the attacker has the weaker hull.
    const uint32_t targetsTarget =
        target->m_aiProcess && GS().processTarget ? GS().processTarget(target->m_aiProcess) : 0u;
    if (targetsTarget != GetHandle()) return true;
    return target->GetHullHealth() > a->GetHullHealth();
}

// Returns true only when this call brings the hull to zero. It refuses a physics craft, whose
// systems are changed through its game craft instead, so that one hit is not applied to it twice.
bool Craft::ApplyHullDamage(DamageInfo& damage, EntityHandle attacker) {
    ShipSystem* hull = GetSystem(SYSTEM_HULL);
    if (!hull || m_isPhysicsShip) return false;
    Craft* physics = m_mirror ? AsCraft(HandleToLiveGameObject(m_physicsShip)) : nullptr;
    DamageReport* report = GetDamageReport();
    const float a = damage.m_amount;
    float hullShare = 0.0f;
    int32_t hit = SYSTEM_NONE;
    float systemDamage = 0.0f;
    if (damage.m_aimMode == 2 && damage.m_system == SYSTEM_HULL) {
        hullShare = a;
    } else if (damage.m_aimMode == 2) {
        // An aimed system that is out of range or not fitted sends the whole amount to the hull,
        // so an aimed hit is not lost.
        if (damage.m_system > SYSTEM_HULL && damage.m_system < SYSTEM_COUNT && GetSystem(damage.m_system)) {
            hit = damage.m_system;
            systemDamage = a;
        } else {
            hullShare = a;
        }
    } else {
        // Without a system hit the remaining quarter is simply not dealt. The class flag is tested
        // before the draw, so classes that take no random damage consume no lockstep numbers.
        hullShare = cfg_DAMAGE_APPLIED_TO_HULL * a;
        if (GetCraftClass().m_receivesRandomSystemDamage && g_syncRandom &&
            g_syncRandom->RandScaled(1.0f) <= cfg_RANDOM_SYSTEM_DAMAGE_FREQUENCY) {
            const float share = g_syncRandom->RandScaled(cfg_DAMAGE_APPLIED_TO_SYSTEM);
            bool any = false;
            for (int32_t s : kRandomSystems) any = any || GetSystem(s);
            // Draws until one of the four exists; none: no system damage.
            while (any) {
                // Each draw of a system the craft lacks costs one more lockstep number, so the
                // count of draws depends on which systems are fitted.
                const int32_t s = kRandomSystems[g_syncRandom->Rand(4)];
                if (GetSystem(s)) {
                    hit = s;
                    break;
                }
            }
            systemDamage = share * a;
        }
    }
    if (hit != SYSTEM_NONE) {
        // What the system cannot take returns as left and goes on to the hull. If 100 is aimed at
        // a system that absorbs 60, the report gains 60 and the hull share grows by 40.
        const float left = GetSystem(hit)->ApplyDamage(systemDamage, true);
        // The mirror takes the same amount, but its remainder is ignored: the hull share comes
        // from the game craft for both.
        if (physics)
            if (ShipSystem* mirror = physics->GetSystem(hit)) mirror->ApplyDamage(systemDamage, true);
        hullShare += left;
        if (report) report->m_systemDamage[hit] += systemDamage - left;
        if (physics && physics->GetDamageReport())
            physics->GetDamageReport()->m_systemDamage[hit] += systemDamage - left;
    }
    // A system that absorbed an aimed hit completely leaves nothing for the hull, and the craft
    // cannot be destroyed by it.
    if (!(hullShare > 0.0f)) return false;
    hull->ApplyDamage(hullShare, true);
    if (report) report->m_systemDamage[SYSTEM_HULL] += hullShare;
    if (physics) {
        if (ShipSystem* mirrorHull = physics->GetSystem(SYSTEM_HULL))
            mirrorHull->ApplyDamage(hullShare, true);
        if (physics->GetDamageReport()) physics->GetDamageReport()->m_systemDamage[SYSTEM_HULL] += hullShare;
    }
    // An exact comparison, so destruction depends on ApplyDamage leaving an emptied hull at
    // precisely zero.
    if (hull->m_health != 0.0f) return false;
    if (report) report->m_destroyed = true;
    ShipDestroyed(attacker);
    if (physics) {
        if (physics->GetDamageReport()) physics->GetDamageReport()->m_destroyed = true;
        physics->ShipDestroyed(attacker);
    }
    return true;
}

void Craft::AimDamageRecord(DamageInfo& damage, GameObject* attacker, bool allow) const {
    // The hull is the default; the early returns below keep it and leave the aim mode as the
    // caller set it.
    damage.m_system = SYSTEM_HULL;
    // Only the local physics ship asks: its hits reach the game as damage
    // orders, which carry the system to every machine.
    if (!allow || !attacker || !attacker->IsPhysicsShip() || !GetCraftServices().subsystemTargetRequest)
        return;
    const Craft* ship = AsCraft(attacker);
    WeaponSystem* weapons = ship ? ship->GetWeaponSystem() : nullptr;
    int32_t index = SYSTEM_NONE;
    // A system can be chosen only on the craft that the attacker's weapons are locked on.
    if (!weapons || !weapons->IsLockedOn(const_cast<Craft*>(this))) return;
    if (!GetCraftServices().subsystemTargetRequest(index) || index <= SYSTEM_HULL || index >= SYSTEM_COUNT)
        return;
    damage.m_system = index;
    // Mode 2 is what makes the choice count: it bypasses plating and gives the whole remaining
    // amount to the chosen system first.
    damage.m_aimMode = 2;
}

// --- destruction ---
void Craft::ShipDestroyed(EntityHandle killerHandle) {
    // Repeated calls do no second scoring. On a craft already dying each one halves the time left,
    // for example 3 seconds to 1.5 and then 0.75.
    if (m_isDestroyed) {
        if (m_dying) m_dyingTimeLeft *= 0.5f;
        return;
    }
    if (CannotDie) return;
    // Without a named killer the last recorded shooter gets the credit. FinishDying reads m_killer
    // again for the self-destruct damage.
    m_killer = killerHandle ? killerHandle : WhoShotMe;
    const bool single = CurrentGameMode() == MODE_SINGLE_PLAYER;
    // ApplyHullDamage calls this for both craft of a mirrored pair, so the physics craft must be
    // left out or each loss would be scored twice.
    if (!m_isPhysicsShip) {
        Entity* e = GetEntityPointerManager().Lookup(m_killer);
        GameObject* killer = e && (e->m_kindFlags & KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
        const float value = GetDefenceValue();
        if (killer) {
            const int32_t k = killer->GetTeam();
            CampaignState* state = SessionCampaignState(k);
            if (single) {
                float points = value * cfg_COMMAND_POINTS_MULTIPLIER_FOR_DESTROYING_SHIP_SINGLEPLAYER;
                // In single player the statistics call comes first because a positive answer
                // replaces the points that are then credited. A craft worth 1000 starts from 50
                // points here, against 500 in the other modes.
                const float answer = UpdateGameStat(GAMESTAT_COMBAT_POINTS, k - 1, points);
                if (answer > 0.0f) points = answer;
                if (state) state->AddCommandPoints(points);
            } else {
                const float points = value * cfg_COMMAND_POINTS_MULTIPLIER_FOR_DESTROYING_SHIP_MULTIPLAYER;
                if (state) state->AddCommandPoints(points);
                UpdateGameStat(GAMESTAT_COMBAT_POINTS, k - 1, points);
            }
            // A craft of zero value gives the killer no kill, though its own team still records a
            // loss below.
            if (value != 0.0f) {
                UpdateGameStat(GAMESTAT_KILLS, k - 1, 1.0f);
                UpdateGameStat(GAMESTAT_RACE_KILLS, k - 1,
                               m_race ? static_cast<float>(m_race->raceId) : 0.0f);
            }
        }
        AddFleetValue(m_teamIndex, -value);
        // Statistic slots are the team number less one, so team numbers below one have no slot.
        if (m_teamIndex >= 1) {
            UpdateGameStat(GAMESTAT_LOSSES, m_teamIndex - 1, 1.0f);
            UpdateGameStat(GAMESTAT_POINTS_LOST, m_teamIndex - 1,
                           value * (single ? cfg_COMMAND_POINTS_MULTIPLIER_FOR_LOSING_SHIP_SINGLEPLAYER
                                           : cfg_COMMAND_POINTS_MULTIPLIER_FOR_LOSING_SHIP_MULTIPLAYER));
        }
        Craft* killerCraft = AsCraft(killer);
        // The line is played on the machine that owns the killer, and just for victims whose class
        // has entries in its second particle list.
        if (killerCraft && killerCraft->IsOwnedByLocalNode() && !GetCraftClass().m_particleLists[1].empty()) {
            const int32_t r = m_race ? m_race->raceId : 0;
            const int32_t own = killerCraft->m_race ? killerCraft->m_race->raceId : -1;
            // Tested from left to right: a victim of the killer's own race, or of race 4 and
            // above, gives 25 before the single races are looked at. Race 0 falls through to 54,
            // and so does a victim without a race, unless the killer is of race 0.
            const int32_t event = r == own || r >= 4 ? 25 : r == 1 ? 79 : r == 2 ? 55 : r == 3 ? 56 : 54;
            killerCraft->PlayCaptainVoice(event);
        }
    }
    // Call site: a selected craft leaves the selection (command interface).
    if (m_mirror) SetDirectControl(false);
    ShutDownSystems();
    m_isDestroyed = 1;
    LLOG(LOG_DAMAGE, LOG_LOG, "%s[0x%x]: Ship Destroyed\n", GetOdfName(), GetHandle());
    if (g_debriefingData) g_debriefingData->RecordCraftKilled(*this, m_killer);
    // Call site: the nearest planet's orbit bookkeeping (space terrain).
    if (m_captain) {
        // The captain must speak before being detached on the next line.
        PlayCaptainVoice(20);
        SetCaptain(nullptr);
    }
}

void Craft::ShutDownSystems() {
    // The hull is not touched here. Systems that are not fitted are skipped.
    if (ShipSystem* engines = GetSystem(SYSTEM_ENGINES)) engines->DestroySystem();
    if (WeaponSystem* weapons = static_cast<WeaponSystem*>(GetSystem(SYSTEM_WEAPONS))) {
        // Weapons are switched off one by one before their system is destroyed; empty slots in the
        // list are allowed.
        for (Weapon* w : weapons->GetWeapons())
            if (w) w->m_on = false;
        weapons->DestroySystem();
    }
    if (ShipSystem* sensors = GetSystem(SYSTEM_SENSORS)) sensors->DestroySystem();
    if (ShipSystem* shields = GetSystem(SYSTEM_SHIELDS)) shields->DestroySystem();
}

// --- the dying sequence ---
void Craft::StartDying() {
    m_dying = true;
    // Damage equal to the engines' whole present health empties them, through ApplyDamage rather
    // than the DestroySystem call that ShutDownSystems uses.
    if (ShipSystem* engines = GetSystem(SYSTEM_ENGINES)) engines->ApplyDamage(engines->m_health, true);
    if (WeaponSystem* weapons = static_cast<WeaponSystem*>(GetSystem(SYSTEM_WEAPONS)))
        for (Weapon* w : weapons->GetWeapons())
            if (w) w->m_on = false;
    // Presentation: the pick draws the free generator.
    const std::string& minorSounds = GetCraftClass().m_soundGroups[1];
    if (!minorSounds.empty())
        if (const char* sound = AudioPickSoundFromSoundGroup(minorSounds.c_str()))
            AudioPlaySound3DOnEntity(sound, this, 0, nullptr);
    DeleteAiProcess();
    // A black hole death gets no countdown, and FinishDying treats it separately too.
    m_dyingTimeLeft = m_blackHoleDeath ? 0.0f : kDyingSeconds;
}

// Counts down and spawns small explosions but does not end the sequence, so the caller has to
// watch m_dyingTimeLeft and call FinishDying.
void Craft::DyingTick(float dt) {
    m_dyingTimeLeft -= dt;
    // Unused time carries over between ticks, which keeps the explosion rate independent of the
    // tick length. Starting from zero, a tick of 1.5 seconds gives two explosions and leaves 0.1.
    m_leftoverExplosion += dt;
    const std::vector<std::string>& minor = GetCraftClass().m_particleLists[1];
    while (m_leftoverExplosion > kDyingExplosionInterval) {
        // Subtracted before the continue below; otherwise a craft without effects or an instance
        // would loop forever.
        m_leftoverExplosion -= kDyingExplosionInterval;
        // Presentation: the point and the choice draw the free generator,
        // never the lockstep one.
        if (minor.empty() || !m_instance) continue;
        Vector3 local, normal;
        m_instance->GetRandomVertexDefault(local, &normal, -1);
        // The velocity that rotation gives the chosen point is computed in the craft's own frame
        // and then turned into the world's, so the particles move along with the spinning surface.
        const Vector3 spin = Vector3Cross(m_omega, local);
        Vector3 spinWorld, point, normalWorld;
        Matrix34::RotateVector(spinWorld, m_transform, spin);
        Matrix34::TransformPoint(point, local, m_transform);
        Matrix34::RotateVector(normalWorld, m_transform, normal);
        const std::string& name = minor[g_freeRandom ? g_freeRandom->Rand(uint32_t(minor.size())) : 0];
        // A radius of 20 or less gives the minimum of 4, and a radius of 50 gives 10. Dividing by
        // the logarithm makes the effect grow more slowly than the craft.
        const double s = std::max(4.0, 0.2 * double(m_sphere.radius));
        const float size = float(s * double(0.71428573f) / LDetMath::Log(2.0 + s * double(0.06666667f)));
        OdfId id;
        if (id.SetName(name.c_str()))
            Quarn3D_CreateParticleSystem(id, point, m_velocity + spinWorld, normalWorld, size);
    }
}

void Craft::FinishDying() {
    m_isDestroyed = 1;
    // Read before Remove. Visibility governs the break-up effect alone; the self-destruct
    // explosion below happens whether or not the local team can see it.
    const bool visible = IsVisibleToLocalTeam();
    // This path skips the self-destruct explosion and the secondary effect list.
    if (m_blackHoleDeath) {
        if (visible && m_instance)
            m_instance->ShatterIntoChunks(m_position, m_velocity, m_omega, NewExplosionFactory(false));
        Remove();
        return;
    }
    if (m_selfDestructRadius > 0.0f && GetWorldEffectHooks().spawnExplosion) {
        const CraftClass& c = GetCraftClass();
        // A craft recorded as its own killer deals the multiplied damage, twice the class value by
        // default.
        const float damage =
            c.m_selfDestructDamage * (m_killer == m_handle ? cfg_selfDestructMultiplier : 1.0f);
        GetWorldEffectHooks().spawnExplosion(c.m_selfDestruct.c_str(), m_transform, m_selfDestructRadius,
                                             m_velocity, m_killer, GetTeam(), damage);
    }
    // The break-up's secondary list in place of the secondary explosions.
    if (m_decommissionID == -1 && visible && m_instance) {
        // The factory is given the address of the class's list, not a copy, so the class has to
        // outlive the effect's use of it.
        CraftExplosionFXFactory* factory = NewExplosionFactory(false);
        factory->SetSecondary(&GetCraftClass().m_particleLists[4]);
        m_instance->ShatterIntoChunks(m_position, m_velocity, m_omega, factory);
    }
    // Comes last because the effects above still read the craft's position, motion and class.
    Remove();
}

void Craft::BreakOffPart(const char* node) {
    if (m_instance && node)
        m_instance->ShatterComponent(m_position, m_velocity, m_omega, node, NewExplosionFactory(true));
}

// --- decommissioning ---
void Craft::StartDecommission() {
    // Also blocks the attack order that TakeDamage would otherwise give in retaliation.
    SpecialForces = true;
    m_strategicGoalType = 0;
    const float t = GetClass().GetBuildTime(GetTeam()) * DECONSTRUCT_PERCENT_TIME;
    // While this id differs from -1, FinishDying leaves out the break-up. The effect and the
    // recycle timer receive the same duration, so they run equally long.
    m_decommissionID = GetBuildingEffect().StartDeconstruction(this, &GetClass(), GetMatrix(), t);
    m_renderDisabled = 1;
    m_recycleTimer = t;
}

// Does not go through ShipDestroyed, so no killer is credited, no loss is counted and the fleet
// value is not reduced here. The debriefing records a craft that left play.
void Craft::CompleteDecommission() {
    m_decommissionID = -1;
    m_isDestroyed = 1;
    if (g_debriefingData) g_debriefingData->RecordCraftEvent(*this, CraftData::kLeftPlay);
    Remove();
}

void Craft::RetireForDecommission() {
    // Marks the craft destroyed without removing it, and the captain leaves without the line
    // spoken in ShipDestroyed.
    if (!m_canBeDecommissioned) return;
    // Call site: a selected craft leaves the selection (command interface).
    SetCaptain(nullptr);
    m_isDestroyed = 1;
}

// --- repair ---
void Craft::ScaleEnergyForDedicatedRepair(float& engines, float& weapons, float& shields) {
    engines *= cfg_DedicatedRepairEnergyDrain;
    weapons *= cfg_DedicatedRepairEnergyDrain;
    shields *= cfg_DedicatedRepairEnergyDrain;
}

// The inverse of the scaling above: with a drain of 0.5, a target of 1.0 goes to 0.5 and back.
// Calls must therefore come in pairs.
void Craft::UnscaleEnergyForDedicatedRepair(float& engines, float& weapons, float& shields) {
    engines /= cfg_DedicatedRepairEnergyDrain;
    weapons /= cfg_DedicatedRepairEnergyDrain;
    shields /= cfg_DedicatedRepairEnergyDrain;
}

namespace {
// Changes the targets and not the current shares. The order is engines, weapons, shields, so the
// third current share read by the plating is that of the shields.
void ScaleTarget(EnergyDistribution* e, bool down) {
    if (!e) return;
    if (down)
        Craft::ScaleEnergyForDedicatedRepair(e->m_target[0], e->m_target[1], e->m_target[2]);
    else
        Craft::UnscaleEnergyForDedicatedRepair(e->m_target[0], e->m_target[1], e->m_target[2]);
}
}  // namespace

// An index outside the system range answers false instead of reading past the array.
bool Craft::IsDedicatedRepairOn(int32_t system) const {
    return system >= 0 && system < SYSTEM_COUNT && m_dedicatedRepair[system];
}

void Craft::SetDedicatedRepair(bool hull, bool engines, bool sensors, bool weapons, bool shields) {
    if (IsCloaking()) {
        for (bool& f : m_dedicatedRepair) f = false;
        m_dedicatedRepairCount = 0;
        return;
    }
    // Reordered from the parameters into system index order, because the loop uses i for the
    // request, the flag and GetSystem alike.
    const bool request[SYSTEM_COUNT] = {hull, shields, engines, sensors, weapons};
    const int32_t before = m_dedicatedRepairCount;
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        // Skipping unchanged entries keeps the count equal to the number of flags set.
        if (request[i] == m_dedicatedRepair[i]) continue;
        const ShipSystem* s = GetSystem(i);
        if (!s || !s->CanDedicateRepair()) continue;
        if (request[i]) {
            // A system at full health cannot be switched on, with shields as the exception.
            if (i != SYSTEM_SHIELDS && s->m_health >= s->m_maxHealth) continue;
            m_dedicatedRepair[i] = true;
            ++m_dedicatedRepairCount;
        } else {
            m_dedicatedRepair[i] = false;
            --m_dedicatedRepairCount;
        }
    }
    // Energy is scaled when the count leaves zero and restored when it returns there, whatever the
    // number of systems. Going from 0 to 2 scales once, from 2 to 1 does nothing, and from 1 to 0
    // restores.
    if (before == 0 && m_dedicatedRepairCount > 0) ScaleTarget(m_energy, true);
    if (before > 0 && m_dedicatedRepairCount == 0) ScaleTarget(m_energy, false);
    // Passes the request on to the physics craft of the local team. That craft fails the first
    // test, so the recursion ends after one step.
    if (!m_isPhysicsShip && m_mirror && m_teamIndex == LocalPlayerTeam())
        if (Craft* physics = AsCraft(HandleToLiveGameObject(m_physicsShip)))
            physics->SetDedicatedRepair(hull, engines, sensors, weapons, shields);
}

void Craft::SelfRepair(float dt) {
    if (!m_canRepairSelf) return;
    if (IsCloaking()) {
        for (bool& f : m_dedicatedRepair) f = false;
        m_dedicatedRepairCount = 0;
        return;
    }
    // Sums the health still missing up to each system's node cap, so lost nodes attract no repair.
    float m = 0.0f;
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        const ShipSystem* s = GetSystem(i);
        if (s && s->CanDedicateRepair()) m += std::max(0.0f, SystemCap(*s) - s->m_health);
    }
    // Never hands out more than is missing. The points are shared in proportion to need: with 30
    // and 10 missing and 4 points available, the systems get 3 and 1.
    const float g = std::min(dt * GetCraftClass().m_repairRate, m);
    // Leaving here also avoids dividing by a zero m. If nothing is left to mend, the dedicated
    // flags are cleared; if just the time step or the rate is zero, they stay.
    if (g == 0.0f) {
        if (m == 0.0f) {
            for (bool& f : m_dedicatedRepair) f = false;
            m_dedicatedRepairCount = 0;
        }
        return;
    }
    const bool skarn = GetCraftClass().m_physicsType == PHYSICS_SKARN;
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        ShipSystem* s = GetSystem(i);
        if (!s || !s->CanDedicateRepair()) continue;
        float share = std::max(0.0f, SystemCap(*s) - s->m_health) / m * g;
        // The bonus comes on top of g and is not taken from the other systems. With a shield
        // energy share of 0.8 the factor is 1 + 1.25 * 0.8 * 0.3 = 1.3.
        if (i == SYSTEM_HULL && skarn && m_energy)
            share *= 1.0f + 1.25f * m_energy->m_current[2] * cfgSkarnHullEnergyBoost;
        s->RepairWithinNodes(share);
    }
    if (m_dedicatedRepairCount < 1) return;
    // The dedicated repair step.
    const float points =
        dt * GetCraftClass().m_dedicatedRepairPoints / static_cast<float>(m_dedicatedRepairCount);
    // The divisor above and this copy are taken before the loop lowers the count, so a system
    // finishing midway does not change the others' portion.
    const int32_t before = m_dedicatedRepairCount;
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        if (!m_dedicatedRepair[i]) continue;
        ShipSystem* s = GetSystem(i);
        if (!s) continue;
        s->RepairWithinNodes(points);
        if (s->m_health >= s->m_maxHealth) {
            m_dedicatedRepair[i] = false;
            --m_dedicatedRepairCount;
        }
    }
    // The last finished system gives the energy targets back.
    if (before > 0 && m_dedicatedRepairCount == 0) ScaleTarget(m_energy, false);
}

void Craft::ChooseDedicatedRepair() {
    if (!IsComputerTeam(m_teamIndex)) return;
    bool request[SYSTEM_COUNT];
    // Starts from the present flags, so systems skipped below keep their setting.
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) request[i] = m_dedicatedRepair[i];
    // Either being hit or having fired within the window counts as fighting.
    const bool fighting = WasHitWithin(kAiCombatWindow) || HasShotWithin(kAiCombatWindow);
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        const ShipSystem* s = GetSystem(i);
        if (!s || !s->CanDedicateRepair() || s->m_permanentlyDisabled || s->m_nebulaDisabled) continue;
        // A system with no maximum health counts as whole, which avoids the division and keeps it
        // from being requested.
        const float f = s->m_maxHealth > 0.0f ? s->m_health / s->m_maxHealth : 1.0f;
        const bool low = f < cfg_AI_DEDICATED_REPAIR_SYSTEM_HEALTH_PERCENTAGE;
        // In combat the request follows the threshold exactly; otherwise low systems are added and
        // running repairs go on. A system at 60 percent with its flag set is dropped in a fight
        // and kept outside one.
        if (fighting)
            request[i] = low;
        else if (low)
            request[i] = true;
    }
    SetDedicatedRepair(request[SYSTEM_HULL], request[SYSTEM_ENGINES], request[SYSTEM_SENSORS],
                       request[SYSTEM_WEAPONS], request[SYSTEM_SHIELDS]);
}

void Craft::EndShipyardRepair() {
    // Clears the same state as a completed repair. The starting total may stay, since the next
    // repair overwrites it on its first call.
    m_repairSprite = false;
    m_repairingShipyard = nullptr;
    if (m_instance) m_instance->SetHullDamage(1.0f);
}

// Called repeatedly with the time step, and returns true when the repair ends. The missing health
// is measured against the full maximum, not the node cap that limits self repair.
bool Craft::RepairAtShipyard(float dt, void* shipyard) {
    float m = 0.0f;
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
        if (const ShipSystem* s = GetSystem(i)) m += s->m_maxHealth - s->m_health;
    // The first call fixes the starting total that later progress is measured against.
    if (!m_repairSprite) {
        m_repairSprite = true;
        m_repairStartTotal = m;
        m_repairingShipyard = shipyard;
        if (m_instance) m_instance->StopParticleSystems();
    }
    // Runs from 1 down to 0: with 400 missing at the start and 100 now, it is 0.25. The instance
    // gets the same number as its hull damage.
    m_repairProgress = m_repairStartTotal > 0.0f ? m / m_repairStartTotal : 0.0f;
    if (m_instance) m_instance->SetHullDamage(m_repairProgress);
    // The default rate gives 10 * 5 = 50 points of health a second for the whole craft, so a step
    // of 0.1 seconds mends 5.
    const float g = std::min(m, g_RepairRate * dt * kShipyardRepairFactor);
    // Covers the case of nothing missing, so the division by m below is not reached with zero.
    if (!(g > 0.0f)) {
        if (m_instance) m_instance->SetHullDamage(1.0f);
        m_repairSprite = false;
        m_repairingShipyard = nullptr;
        return true;
    }
    // Each system gets its part of g by its share of the missing health. With 300 and 100 missing
    // and g at 5, they receive 3.75 and 1.25.
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
        if (ShipSystem* s = GetSystem(i)) s->Repair((s->m_maxHealth - s->m_health) * g / m);
    return false;
}

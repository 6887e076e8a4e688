// A craft fires its weapons and goes to warp: the regular fire with the
// computer's choice of beams or torpedoes, the special weapons by index or
// key, where a shot strikes the hull, and the warp rules (may it warp, into
// and out of warp, warp suppression).
#include <cstring>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderTypes.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectServices.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Node.h"
#include "services/DamageInfo.h"
#include "services/SRandom.h"
#include "terrain/BlackHole.h"
#include "terrain/Planet.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

// Decides when and with what a craft fires, where a shot lands on its hull, and when it may enter
// or leave warp. Regular fire passes through a chain of refusals and then either obeys the
// caller's flags or asks a weighted random decision for beams or torpedoes. Special weapons are
// selected in the weapon system first and fired second, and a successful shot pushes back the
// timers of the regular weapons. The warp part shares the suppression flag, the pending flag and
// the engine speed setting: a test refreshes the first, the permission check reads it, and leaving
// warp relies on the speed setting being above 1.
float CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_VEXON_STOCK_WEIGHT = 0.2f;
float CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_TO_HIT_WEIGHT = 0.2f;
float CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_HULL_DAMAGE_WEIGHT = 0.2f;
float CFG_AI_CRAFT_WEAPON_DECISION_VEXON_STOCK_WEIGHT = 0.2f;
float CFG_AI_CRAFT_WEAPON_DECISION_TO_HIT_WEIGHT = 0.2f;
float CFG_AI_CRAFT_WEAPON_DECISION_HULL_DAMAGE_WEIGHT = 0.2f;
float CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_VEXON_STOCK_WEIGHT = 0.05f;
float CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_TO_HIT_WEIGHT = 0.35f;
float CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_HULL_DAMAGE_WEIGHT = 0.35f;
// Base interval between two weapon decisions. WeaponDecision multiplies it by 0.5 plus a random
// part, so without a generator the wait is exactly half of it.
float CFG_AI_CRAFT_WEAPON_DECISION_TIMER = 1.0f;
float cfg_AI_CRAFT_VORLANCE_SHIELD_BIAS = 0.1f;
float cfg_AI_CRAFT_WRONG_WEAPON = 0.02f;
int cfg_AI_CRAFT_VORLANCE_SHIELD_BIAS_ENABLE = 1;
int cfg_E3UseVorlanceHack = 0;
// Number of picks SelectSubsystemsToTarget makes for one impact; zero or less makes none and
// leaves the flags untouched.
int cfg_numberOfSubsystemsToTarget = 2;
// After a warp exit, a destination too close for another warp but farther than this is reached on
// impulse; at this distance or nearer the craft stops.
float cfg_warpStoppedSecondCommandDistance = 1000.0f;

namespace {
using R = LConfigValue::Registrar;
const char* const kPath = "Source/Game Object/Craft";
// Each registrar gets the address of its variable and repeats the initial value as the default, so
// a changed default has to be edited in both places. The variables are constant-initialized, so
// they hold their values before any registrar is constructed.
R s_w1("CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_VEXON_STOCK_WEIGHT", kPath,
       &CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_VEXON_STOCK_WEIGHT, 0.2f, true);
R s_w2("CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_TO_HIT_WEIGHT", kPath,
       &CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_TO_HIT_WEIGHT, 0.2f, true);
R s_w3("CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_HULL_DAMAGE_WEIGHT", kPath,
       &CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_HULL_DAMAGE_WEIGHT, 0.2f, true);
R s_w4("CFG_AI_CRAFT_WEAPON_DECISION_VEXON_STOCK_WEIGHT", kPath,
       &CFG_AI_CRAFT_WEAPON_DECISION_VEXON_STOCK_WEIGHT, 0.2f, true);
R s_w5("CFG_AI_CRAFT_WEAPON_DECISION_TO_HIT_WEIGHT", kPath, &CFG_AI_CRAFT_WEAPON_DECISION_TO_HIT_WEIGHT, 0.2f,
       true);
R s_w6("CFG_AI_CRAFT_WEAPON_DECISION_HULL_DAMAGE_WEIGHT", kPath,
       &CFG_AI_CRAFT_WEAPON_DECISION_HULL_DAMAGE_WEIGHT, 0.2f, true);
R s_w7("CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_VEXON_STOCK_WEIGHT", kPath,
       &CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_VEXON_STOCK_WEIGHT, 0.05f, true);
R s_w8("CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_TO_HIT_WEIGHT", kPath,
       &CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_TO_HIT_WEIGHT, 0.35f, true);
R s_w9("CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_HULL_DAMAGE_WEIGHT", kPath,
       &CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_HULL_DAMAGE_WEIGHT, 0.35f, true);
R s_w10("CFG_AI_CRAFT_WEAPON_DECISION_TIMER", kPath, &CFG_AI_CRAFT_WEAPON_DECISION_TIMER, 1.0f, true);
R s_w11("cfg_AI_CRAFT_VORLANCE_SHIELD_BIAS", kPath, &cfg_AI_CRAFT_VORLANCE_SHIELD_BIAS, 0.1f, true);
R s_w12("cfg_AI_CRAFT_WRONG_WEAPON", kPath, &cfg_AI_CRAFT_WRONG_WEAPON, 0.02f, true);
R s_w13("cfg_AI_CRAFT_VORLANCE_SHIELD_BIAS_ENABLE", kPath, &cfg_AI_CRAFT_VORLANCE_SHIELD_BIAS_ENABLE, 1,
        true);
R s_w14("cfg_E3UseVorlanceHack", kPath, &cfg_E3UseVorlanceHack, 0, true);
R s_w15("cfg_numberOfSubsystemsToTarget", kPath, &cfg_numberOfSubsystemsToTarget, 2, true);
R s_w16("cfg_warpStoppedSecondCommandDistance", kPath, &cfg_warpStoppedSecondCommandDistance, 1000.0f, true);

// At namespace scope, so that the source is listed from the start.
LogSource s_warpLog("LOG_WARP2");
LogSource& WarpLog() { return s_warpLog; }

const char* YesNo(bool b) { return b ? "Y" : "N"; }

// These tags are compared with both the weapon class's tag and its ordnance's tag: warp is looked
// for by the class tag below, the tractor by the ordnance tag.
constexpr uint32_t kWarpKey = MakeKindTag("WARP");
constexpr uint32_t kCloakKey = MakeKindTag("CLKD");
constexpr uint32_t kTractorKey = MakeKindTag("TRBM");

// A hook that is not installed counts as no cut-scene.
bool InCutscene() {
    const CraftServices& s = GetCraftServices();
    return s.inScriptCutscene && s.inScriptCutscene();
}

// The node the cut-scenes aim at, when the model has one.
Quarn3D_Node* CutsceneAimNode(const GameObject& o) {
    // A null result covers both a missing model and a model without the node, so callers use it as
    // the test for cut-scene aiming.
    Quarn3D_Database* model = o.GetRootNode();
    return model ? model->FindNodeByType("hpE3damageS", QUARN3D_NODE_GROUP) : nullptr;
}

// Either tag is enough, so one weapon can be reached under two different keys.
bool MatchesKey(const Weapon& w, uint32_t key) {
    return w.GetClass()->m_kindTag == key || w.GetClass()->GetOrdnanceKindTag() == key;
}

// The maximum is tested first so that a system defined without health still works: maximum 0 and
// health 0 is operational, maximum 100 and health 0 is not. A null system is not operational.
bool Operational(const WeaponSystem* ws) {
    // A destroyed system has no health left.
    return ws && !ws->IsDisabled() && !(ws->m_maxHealth > 0.0f && ws->m_health <= 0.0f);
}

}  // namespace

// The result is null both when the slot is empty and when it holds another type, so callers have
// to test it.
WeaponSystem* Craft::GetWeaponSystem() const {
    return dynamic_cast<WeaponSystem*>(GetSystem(SYSTEM_WEAPONS));
}

// Compares class pointers, so only a weapon of exactly this class counts, and the first in list
// order is returned.
const Weapon* Craft::FindWeaponOfClass(const ObjectClass* weaponClass) const {
    const WeaponSystem* ws = GetWeaponSystem();
    if (!ws || !weaponClass) return nullptr;
    for (const Weapon* w : ws->GetWeapons())
        if (w->GetClass() == weaponClass) return w;
    return nullptr;
}

// --- regular fire ---

void Craft::fire_at_regular(GameObject* target, int32_t useflags) {
    // Only governs the log lines; physics ships and objects without a handle fire by the same
    // rules but leave no trace.
    const bool traced = !m_isPhysicsShip && m_handle != 0;
    const uint32_t t = target ? target->GetHandle() : 0u;
    if (traced)
        LLOG(LOG_NET_XBOX, LOG_LOG, "fire_at_regular(%08x) check target==%08x useflags==%08x\n", m_handle, t,
             static_cast<uint32_t>(useflags));
    WeaponSystem* ws = GetWeaponSystem();
    if (!target || !Operational(ws)) {
        if (traced)
            LLOG(LOG_NET_XBOX, LOG_LOG, "fire_at_regular(%08x) return target==%08x operational==%s\n",
                 m_handle, t, YesNo(Operational(ws)));
        return;
    }
    // Full cloak blocks fire unless the craft currently has a window for firing while cloaked.
    const bool mustDecloak = IsFullyCloaked() && !HasCloakedFireWindow();
    const bool warping = m_control && m_control->IsWarpEffectActive();
    if (mustDecloak || warping) {
        if (traced)
            LLOG(LOG_NET_XBOX, LOG_LOG, "fire_at_regular(%08x) return mustdecloak==%s iswarping==%s\n",
                 m_handle, YesNo(mustDecloak), YesNo(warping));
        return;
    }
    // A hologram decoy that may not attack holds its fire.
    const GameObjectServices& services = GetGameObjectServices();
    if (services.holoDecoyRefusesAttack && services.holoDecoyRefusesAttack(*this)) {
        if (traced)
            LLOG(LOG_NET_XBOX, LOG_LOG, "fire_at_regular(%08x) return holo->canattack==N\n", m_handle);
        return;
    }
    bool beams = false, torpedoes = false;
    // Read once before anything is triggered. A running beam blocks a new beam but not torpedoes:
    // flags of 3 during beam fire launch torpedoes only.
    const bool firing = ws->m_beamsFiring;
    if (m_IsCurrentlyFocusEntity || m_isPhysicsShip) {
        beams = (useflags & 1) && !firing;
        torpedoes = (useflags & 2) != 0;
        if (traced)
            LLOG(LOG_NET_XBOX, LOG_LOG,
                 "fire_at_regular(%08x) FE=%s DC=%s PF=%s fire_vorlance=%s fire_vexon=%s \n", m_handle,
                 YesNo(m_IsCurrentlyFocusEntity), YesNo(m_isPhysicsShip), YesNo(firing), YesNo(beams),
                 YesNo(torpedoes));
    } else {
        // The call may refill the decision timer and draw random numbers, so it has to run once
        // per fire attempt and not be repeated for logging.
        const int32_t r = WeaponDecision(*target, useflags);
        beams = (r & 1) && !firing;
        torpedoes = (r & 2) != 0;
        if (traced)
            LLOG(LOG_NET_XBOX, LOG_LOG,
                 "fire_at_regular(%08x) AI=%08x PF=%s fire_vorlance=%s fire_vexon=%s \n", m_handle,
                 static_cast<uint32_t>(r), YesNo(firing), YesNo(beams), YesNo(torpedoes));
    }
    if (beams) {
        if (traced)
            LLOG(LOG_NET_XBOX, LOG_LOG, "fire_at_regular(%08x) trigger_vorlances@%08x\n", m_handle, t);
        ws->FireVorlances(target);
    }
    if (torpedoes) {
        if (traced) LLOG(LOG_NET_XBOX, LOG_LOG, "fire_at_regular(%08x) trigger_vexons@%08x\n", m_handle, t);
        ws->FireVexons(target);
    }
}

// Returns 1 for beams, 2 for torpedoes or 0 to hold fire. The flags only open the decision: once
// any of the low three bits is set, the answer does not depend on which one, so a request for
// torpedoes can still end in beams.
int32_t Craft::WeaponDecision(GameObject& target, int32_t useflags) {
    // In a cut-scene, a target with the aim node gets beams at once, before the timer is touched
    // or a random number is drawn.
    if (InCutscene() && CutsceneAimNode(target)) return 1;
    // With none of the low bits set, the returned value has neither the beam nor the torpedo bit,
    // so the caller fires nothing.
    if (!(useflags & 7)) return useflags;
    // While this timer is above zero the craft holds its fire; here it is only tested and
    // refilled.
    float& timer = m_timers[4];
    if (timer > 0.0f) return 0;
    // Refilled before the remaining checks, so an early return below also uses up the interval.
    // The draw comes from the synchronized generator, which means the tests above it must give the
    // same outcome on every machine or later draws would diverge.
    timer =
        CFG_AI_CRAFT_WEAPON_DECISION_TIMER * (0.5f + (g_syncRandom ? g_syncRandom->RandScaled(1.5f) : 0.0f));
    WeaponSystem* ws = GetWeaponSystem();
    if (!ws) return 0;
    // The caller masks beams that are already firing, so this answer starts nothing new and also
    // keeps torpedoes back until the beam ends.
    if (ws->m_beamsFiring) return 1;
    // The stock of the first two torpedo launchers: shots left over capacity.
    float capacity = 0.0f, left = 0.0f;
    int32_t launchers = 0;
    for (const Weapon* w : ws->GetWeapons()) {
        // Launchers after the second are ignored, however many the craft carries.
        if (!w->IsLauncher() || launchers == 2) continue;
        ++launchers;
        capacity += static_cast<float>(w->GetClass()->m_ordnanceCapacity);
        left += static_cast<float>(w->m_currentOrdnanceCount);
    }
    // Launchers of capacity 4 each with 1 and 3 shots left give 4 / 8 = 0.5. With a total capacity
    // of zero each remaining shot counts 0.05 instead, which avoids the division; that value is
    // not capped at 1.
    const float stock = capacity != 0.0f ? left / capacity : left * 0.05f;
    const float hit = ws->GetLockStrength(&target, 2);
    float shields = 1.0f;
    if (const ShieldSystem* s = static_cast<const ShieldSystem*>(target.GetSystem(SYSTEM_SHIELDS)))
        if (!s->m_shieldsDown && !s->IsDisabled()) shields = target.GetShieldFraction();
    // Practically no lock means beams without a draw, whatever the other terms say.
    if (hit < 0.01f) return 1;
    float wd, wh, wsStock;
    // The AI team is tested first, so its weights apply regardless of the craft's autonomy
    // setting; autonomy 2 picks the fire-at-will set for the others.
    if (IsAiTeam()) {
        wd = CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_HULL_DAMAGE_WEIGHT;
        wh = CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_TO_HIT_WEIGHT;
        wsStock = CFG_AI_COMPUTER_CRAFT_WEAPON_DECISION_VEXON_STOCK_WEIGHT;
    } else if (GetWeaponAutonomy() == 2) {
        wd = CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_HULL_DAMAGE_WEIGHT;
        wh = CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_TO_HIT_WEIGHT;
        wsStock = CFG_AI_CRAFT_WEAPON_DECISION_FIRE_AT_WILL_VEXON_STOCK_WEIGHT;
    } else {
        wd = CFG_AI_CRAFT_WEAPON_DECISION_HULL_DAMAGE_WEIGHT;
        wh = CFG_AI_CRAFT_WEAPON_DECISION_TO_HIT_WEIGHT;
        wsStock = CFG_AI_CRAFT_WEAPON_DECISION_VEXON_STOCK_WEIGHT;
    }
    // With weights of 0.2 each, a shield term of 1.0, a hit term of 0.5 and a stock of 0.5, p is
    // 0.2 + 0.1 + 0.1 = 0.4. A draw of 0.3 then picks torpedoes and a draw of 0.7 picks beams.
    const float p = wd * shields + wh * hit + wsStock * stock;
    // Without a generator the draw is 1.0, so beams win unless the weighted sum reaches 1.
    const float draw = g_syncRandom ? g_syncRandom->RandScaled(1.0f) : 1.0f;
    return draw <= p ? 2 : 1;
}

// Holds back the regular weapons as a group after a shot by passing the time negated to their
// timers, which moves them back by that many seconds. Special weapons are left alone.
void Craft::IncrementShotTimerRegular(float seconds) {
    WeaponSystem* ws = GetWeaponSystem();
    if (!ws) {
        LWARN("Craft::IncrementShotTimerRegular called for ship that doesn't have a weapon system.\n");
        return;
    }
    for (Weapon* w : ws->GetWeapons())
        if (!w->IsSpecial()) w->UpdateTimers(-seconds);
}

// Fires without a target given by the caller, so classes that need one are refused. The AI
// process's target is used when there is one and it is still alive; otherwise the shot is made
// with a null target.
bool Craft::SelectAndFire(Weapon* weapon) {
    WeaponSystem* ws = GetWeaponSystem();
    if (!ws || !weapon || weapon->GetClass()->m_needTarget) return false;
    ws->SelectWeapon(weapon);
    const GameObjectServices& s = GetGameObjectServices();
    GameObject* target =
        m_aiProcess && s.processTarget ? HandleToLiveGameObject(s.processTarget(m_aiProcess)) : nullptr;
    if (!ws->FireSelectedAt(target)) return false;
    // The delay of the weapon just fired is applied to all regular weapons, not only to that one.
    IncrementShotTimerRegular(weapon->GetClass()->m_shotDelay);
    return true;
}

// Leaves the question of a suitable target to the weapon system, null included. After a refusal
// the weapon stays selected, unlike in FinishSpecial.
bool Craft::SelectAndFireAt(Weapon* weapon, GameObject* target) {
    WeaponSystem* ws = GetWeaponSystem();
    if (!ws || !weapon) return false;
    ws->SelectWeapon(weapon);
    if (!ws->FireSelectedAt(target)) return false;
    IncrementShotTimerRegular(weapon->GetClass()->m_shotDelay);
    return true;
}

bool Craft::SelectAndFireAtPoint(Weapon* weapon, const Vector3& point) {
    WeaponSystem* ws = GetWeaponSystem();
    if (!ws || !weapon) return false;
    ws->SelectWeapon(weapon);
    if (!ws->FireSelectedAtPoint(point)) return false;
    IncrementShotTimerRegular(weapon->GetClass()->m_shotDelay);
    return true;
}

// --- special weapons ---

namespace {
const char* const kNoWeaponSystem =
    "CraftProcess::FireAtSpecial called for ship that doesn't have a m_pWeaponSystem.\n";
}  // namespace

// The index runs over the whole weapon list, regular weapons included. An index outside it, such
// as 4 in a list of four, clears the selection so that no earlier weapon stays armed for the next
// shot.
Weapon* Craft::SelectSpecial(int32_t n) {
    WeaponSystem* ws = GetWeaponSystem();
    if (!ws) {
        LWARN("%s", kNoWeaponSystem);
        return nullptr;
    }
    if (n < 0 || static_cast<size_t>(n) >= ws->GetWeapons().size()) {
        ws->SelectWeapon(nullptr);
        return nullptr;
    }
    Weapon* w = ws->GetWeapons()[static_cast<size_t>(n)];
    ws->SelectWeapon(w);
    return w;
}

// Common end of the three indexed fire methods: a refused shot clears the selection, a successful
// one delays the regular weapons. The weapon must not be null when the shot was fired.
bool Craft::FinishSpecial(Weapon* w, bool fired) {
    WeaponSystem* ws = GetWeaponSystem();
    if (!fired) {
        if (ws) ws->SelectWeapon(nullptr);
        return false;
    }
    // Special fire holds the regular weapons back by the class's delay.
    IncrementShotTimerRegular(w->GetClass()->m_regularWeaponDelay);
    return true;
}

bool Craft::FireAtSpecialObject(int32_t n, GameObject* target) {
    Weapon* w = SelectSpecial(n);
    if (!w) return false;
    // The check has to come first, because the short circuit is what keeps a refused weapon from
    // firing. The weapon system needs no null test here, as SelectSpecial returns a weapon only
    // when there is one.
    return FinishSpecial(w, w->CanFireAtObject(target) && GetWeaponSystem()->FireSelectedAt(target));
}

bool Craft::FireAtSpecialPoint(int32_t n, const Vector3& point) {
    Weapon* w = SelectSpecial(n);
    if (!w) return false;
    return FinishSpecial(w, w->CanFireAtPoint(point) && GetWeaponSystem()->FireSelectedAtPoint(point));
}

bool Craft::FireAtSpecialNoTarget(int32_t n) {
    Weapon* w = SelectSpecial(n);
    if (!w) return false;
    // A null target is how the weapon system is told to fire the selected weapon without one.
    return FinishSpecial(w, w->CanFireWithoutTarget() && GetWeaponSystem()->FireSelectedAt(nullptr));
}

// Returns the first special weapon that matches by either tag, so of two alike the later one is
// never reached by key.
Weapon* Craft::FindSpecialByKey(uint32_t key) const {
    WeaponSystem* ws = GetWeaponSystem();
    if (!ws) return nullptr;
    for (Weapon* w : ws->GetWeapons())
        if (w->IsSpecial() && MatchesKey(*w, key)) return w;
    return nullptr;
}

// Works as a switch for the cloak and for specials that are running, and as a trigger otherwise. A
// craft without a matching weapon ignores the key.
void Craft::FireSpecialByKey(uint32_t key, GameObject* target) {
    Weapon* w = FindSpecialByKey(key);
    if (!w) return;
    // The cloak bypasses the weapon system and leaves the regular weapons' timers alone. Only a
    // fully cloaked craft decloaks; one in any other state is asked to cloak.
    if (key == kCloakKey) {
        if (IsFullyCloaked())
            Decloak();
        else
            Cloak();
        return;
    }
    // Only a key equal to the ordnance tag switches a running weapon off; a match by the class tag
    // alone goes on to fire. The test against 0 keeps a weapon without an ordnance tag from
    // matching key 0.
    if (w->GetClass()->GetOrdnanceKindTag() != 0 && w->GetClass()->GetOrdnanceKindTag() == key && w->m_on) {
        w->EndSpecial();
        return;
    }
    WeaponSystem* ws = GetWeaponSystem();
    const WeaponClass& c = *w->GetClass();
    bool fired = false;
    ws->SelectWeapon(w);
    // The need for a target takes precedence over a target location. Without a target either kind
    // ends in the last branch, where CanFireWithoutTarget decides.
    if (c.m_needTarget && target) {
        fired = w->CanFireAtObject(target) && ws->FireSelectedAt(target);
    } else if (c.m_targetLocation && target) {
        fired = w->CanFireAtPoint(target->GetPosition()) && ws->FireSelectedAtPoint(target->GetPosition());
    } else {
        fired = w->CanFireWithoutTarget() && ws->FireSelectedAt(nullptr);
    }
    if (fired) IncrementShotTimerRegular(c.m_regularWeaponDelay);
}

// Even a craft that is still cloaking may use only those specials whose class allows it.
bool Craft::CanUseSpecialWeapon(const Weapon& weapon) const {
    if (!Operational(GetWeaponSystem()) || !weapon.IsAvailable()) return false;
    return !IsCloaking() || weapon.GetClass()->m_cloakEnable;
}

// Answers only for weapons that need a target; for the others it is false even when they could
// fire.
bool Craft::CanFireSpecialAt(Weapon& weapon, GameObject* target) const {
    return target && weapon.GetClass()->m_needTarget && CanUseSpecialWeapon(weapon) &&
           weapon.CanFireAtObject(target);
}

bool Craft::IsSpecialActive(uint32_t key) const {
    const Weapon* w = FindSpecialByKey(key);
    return w && w->m_on;
}

void GameObject::OrderFireWeapon(Weapon* weapon, GameObject* target, bool special) {
    if (!weapon || !IsCraft()) return;
    // The cast relies on the IsCraft test above.
    Craft& craft = static_cast<Craft&>(*this);
    // The craft process has no fire queues of its own yet: the order acts
    // at once, a special weapon by its key, a regular one by its kind.
    if (special)
        craft.FireSpecialByKey(weapon->GetClass()->m_kindTag, target);
    else
        craft.fire_at_regular(target, weapon->IsBeam() ? 1 : 2);
}

// --- where a shot strikes ---

bool Craft::PickImpactPoint(const DamageInfo& damage, const Vector3& origin, ImpactRecord& out,
                            bool unsynced) {
    (void)damage;
    // The model's own surface (every machine has the model, never the
    // render instance): a vertex drawn from the lockstep generator, or the
    // free one for a local shot or a physics ship; the cut-scene's aim node
    // while the cut-scene camera looks.
    Vector3 local(0.0f, 0.0f, 0.0f);
    if (Quarn3D_Node* node = InCutscene() ? CutsceneAimNode(*this) : nullptr) {
        Matrix34 m;
        node->GetWorldMatrix(m);
        local = m.GetRow(3);
    } else {
        // A local shot or a physics ship must not draw from the synchronized generator: the extra
        // draw would happen on one machine only and shift its later results. Without a generator
        // the aim point stays at the craft's own origin.
        SRandom* generator = unsynced || m_isPhysicsShip ? g_freeRandom : g_syncRandom;
        Vector3 normal;
        if (generator) RandomModelVertex(local, normal, *generator);
    }
    Vector3 toOrigin;
    Matrix34::InverseTransformPoint(toOrigin, m_transform, origin);
    // Point and direction are in the craft's own space. They are filled before the ray test so
    // that a miss, which returns false, still leaves the chosen point and the direction back to
    // the shooter.
    out.point = local;
    out.direction = Vector3Normalized(toOrigin - local);
    // The first surface the shot meets on its way to the point.
    Vector3 world;
    Matrix34::TransformPoint(world, local, m_transform);
    // A fraction of the way from the origin to the aim point, starting at the full length. If
    // these are 100 units apart and the ray test sets 0.25, the hit lies 25 units from the origin.
    float t = 1.0f;
    Vector3 normal;
    if (!RaycastModel(origin, world, &t, &normal)) return false;
    const Vector3 hit = origin + (world - origin) * t;
    Matrix34::InverseTransformPoint(out.point, m_transform, hit);
    Vector3 localNormal;
    // A normal is a direction, so it is only rotated into the craft's space; the full point
    // transform would add the position to it.
    Matrix34::InverseRotateVector(localNormal, m_transform, normal);
    out.direction = Vector3Normalized(localNormal);
    return true;
}

// Spreads one impact over the subsystems with the highest hardpoint value, each at most once. The
// flags are incremented and not cleared, so the caller must set them to zero first.
int32_t Craft::SelectSubsystemsToTarget(const Vector3& point, int32_t flags[SYSTEM_COUNT]) const {
    float value[SYSTEM_COUNT] = {};
    for (int32_t i = SYSTEM_SHIELDS; i <= SYSTEM_WEAPONS; ++i) {
        const ShipSystem* s = GetSystem(i);
        Vector3 at;
        // Destroyed or missing systems keep the value 0 and so can't be picked; the hardpoint
        // position itself is not used.
        if (s && s->m_health > 0.0f) value[i] = s->FindFarthestTargetHardpoint(point, at);
    }
    int32_t count = 0;
    for (int32_t n = 0; n < cfg_numberOfSubsystemsToTarget; ++n) {
        int32_t best = -1;
        for (int32_t i = SYSTEM_SHIELDS; i <= SYSTEM_WEAPONS; ++i)
            if (value[i] > 0.0f && (best < 0 || value[i] > value[best])) best = i;
        if (best < 0) {
            // Picks that find no subsystem left go to the hull: with a setting of 2 and one
            // working subsystem, that one gets one flag and the hull the other.
            ++flags[SYSTEM_HULL];
        } else {
            ++flags[best];
            value[best] = 0.0f;
        }
        ++count;
    }
    return count;
}

// --- warp ---

bool Craft::CanWarpSelf() const {
    if (!g_missionAllowWarp || m_warpSuppressed || IsCloaking() || m_nearObject || m_warpDevicePending)
        return false;
    const ShipSystem* engines = GetSystem(SYSTEM_ENGINES);
    // Engines have to reach at least 60 percent performance; 0.59 refuses warp, 0.6 permits it.
    if (!engines || engines->GetPerformance() < 0.6f) return false;
    if (const WeaponSystem* ws = GetWeaponSystem()) {
        for (const Weapon* w : ws->GetWeapons()) {
            if (!w->IsSpecial()) continue;
            // A duration timer of -1 exempts the device from the readiness test. Otherwise a
            // running device needs time left and an idle one a finished cooldown: idle with 3
            // seconds of cooldown refuses, running with 5 seconds left permits.
            if (w->GetClass()->m_kindTag == kWarpKey && w->m_specialDurationTimer != -1.0f) {
                const bool ready =
                    w->m_on ? w->m_specialDurationTimer > 0.0f : w->m_specialCooldownTimer <= 0.0f;
                if (!ready) return false;
            }
            if (w->GetClass()->GetOrdnanceKindTag() == kTractorKey && w->m_on) return false;
        }
    }
    return true;
}

// A physics ship also needs the consent of the craft it mirrors; if that craft is gone, its own
// answer is enough.
bool Craft::CanWarp() const {
    if (!CanWarpSelf()) return false;
    if (!m_isPhysicsShip) return true;
    const Craft* mirrored = static_cast<const Craft*>(HandleToLiveCraft(m_mirroredCraft));
    return !mirrored || mirrored->CanWarpSelf();
}

// Does not ask CanWarp itself, so the check belongs to the caller.
void Craft::EnterWarp() {
    const EngineSystem* e = static_cast<const EngineSystem*>(GetSystem(SYSTEM_ENGINES));
    LLOG(WarpLog(), LOG_LOG, "Warp id: %d m_tryWarp = %d impulse = %8.2f\n", static_cast<int32_t>(m_handle),
         m_control && m_control->m_tryWarp ? 1 : 0, e ? double(e->GetSpeedSetting()) : 0.0);
    if (WeaponSystem* ws = GetWeaponSystem())
        for (Weapon* w : ws->GetWeapons())
            if (w->IsSpecial() && w->GetClass()->m_kindTag == kWarpKey && !w->m_on) {
                w->BeginSpecial();
                // One device is enough; starting a second would use it up as well.
                break;
            }
    // Done with or without a warp device, since ExitWarp recognizes warp by a speed setting above
    // 1 and not by the device.
    SetImpulseSpeed(10.0f);
    m_warpDevicePending = false;
}

// Ends warp in two stages: first the devices, flags and speed are reset, then, if followUp is set,
// the remaining way to the path's end decides the next command.
void Craft::ExitWarp(bool followUp) {
    EngineSystem* e = static_cast<EngineSystem*>(GetSystem(SYSTEM_ENGINES));
    LLOG(WarpLog(), LOG_LOG, "Exit Warp id: %d m_tryWarp = %d impulse = %8.2f",
         static_cast<int32_t>(m_handle), m_control && m_control->m_tryWarp ? 1 : 0,
         e ? double(e->GetSpeedSetting()) : 0.0);
    WeaponSystem* ws = GetWeaponSystem();
    // Without engines or at a setting of 1 or less the craft is not at warp, and the method leaves
    // every flag and command as it was.
    if (!e || !(e->GetSpeedSetting() > 1.0f)) {
        LLOG(WarpLog(), LOG_LOG, " FAILURE\n");
        if (ws)
            for (const Weapon* w : ws->GetWeapons())
                if (w->IsSpecial() && w->GetClass()->m_kindTag == kWarpKey)
                    LLOG(WarpLog(), LOG_LOG, " FAILURE2 on %d triggered = %d\n",
                         static_cast<int32_t>(m_handle), w->m_on ? 1 : 0);
        return;
    }
    LLOG(WarpLog(), LOG_LOG, " SUCCESS1 ");
    // A craft without a warp device leaves warp all the same: its speed
    // setting says it is at warp.
    bool found = false;
    if (ws)
        for (Weapon* w : ws->GetWeapons())
            if (w->IsSpecial() && w->GetClass()->m_kindTag == kWarpKey && w->m_on) {
                LLOG(WarpLog(), LOG_LOG, " SUCCESS2!\n");
                w->EndSpecial();
                found = true;
            }
    if (!found) LLOG(WarpLog(), LOG_LOG, " \n");
    if (m_warpForever && !InCutscene() && !m_isDestroyed) {
        const Matrix34 facing = GetFacingMatrix();
        // Sends the craft 40000 units straight ahead of where it faces, so it keeps flying on
        // after an endless warp. This happens even when followUp is false.
        SetCommand(AiCmdInfo(CMD_GO, facing.GetRow(3) + facing.GetRow(2) * 40000.0f, 0, false));
    }
    // Saved before the reset, because the follow-up below still has to know that the warp was an
    // endless one.
    const bool wasForever = m_warpForever;
    m_warpForever = false;
    if (m_control) m_control->SetTryWarp(false);
    // With the setting back at 1, another call stops at the speed test above.
    e->SetSpeedSetting(1.0f);
    m_warpDevicePending = false;
    if (m_IsCurrentlyFocusEntity && followUp) PlayCaptainVoice(28);
    if (!followUp || m_isDestroyed) return;
    const int32_t current = GetCurrentCommand().what;
    Vector3 end;
    const bool hasPath = GetProcessPathEnd(end);
    const float tooClose = GetTooCloseToWarpDistance();
    if (current != CMD_GUARD) {
        // A destination still farther than the shortest useful warp gets a new warp order at once.
        if (hasPath && Vector3DistanceGuarded(GetPosition(), end) > tooClose) {
            SetCommandTo(CMD_GO_WARP_SINGLE, end);
            return;
        }
    } else if (m_isPhysicsShip) {
        // The physics ship is this machine's: its guarded craft takes full
        // impulse again through the order every machine executes.
        NetOrderSetImpulseSpeedModifier(m_mirroredCraft, 1.0f).Issue();
        return;
    }
    // Call site: a craft process holding position keeps it (no such state yet).
    if (current == CMD_GUARD || wasForever || !hasPath) return;
    const double d = Vector3DistanceGuarded(GetPosition(), end);
    if (tooClose < d)
        SetCommandTo(CMD_GO_WARP_SINGLE, end);
    else if (d > cfg_warpStoppedSecondCommandDistance)
        SetCommandTo(CMD_GO_SINGLE, end);
    else
        SetCommandType(CMD_STOP);
}

void Craft::SetCommandTo(int32_t kind, const Vector3& point) { SetCommand(AiCmdInfo(kind, point, 0, false)); }

// Works the flag out afresh from the craft's present position, so CanWarpSelf sees the state of
// the last call. The nebula flag and the three lists are taken in turn, and the first source that
// applies ends the search.
void Craft::TestWarpSuppression() {
    const float r = GetRadius();
    const Vector3 p = GetPosition();
    auto within = [&](const GameObject& o) {
        // The craft's own radius is added to the source's. With 50 and 950 the reach is 1000: a
        // distance of 900 gives 810000 < 1000000 and blocks warp, exactly 1000 does not.
        const double reach = double(r) + o.GetWarpSuppressionRadius();
        return Vector3DistanceSquared(p, o.GetPosition()) < reach * reach;
    };
    bool suppressed = m_nebulaBlocksWarp;
    for (const Planet* planet : Planet::GetPlanetList()) {
        if (suppressed) break;
        if (planet != this && !planet->IsDead()) suppressed = within(*planet);
    }
    for (const BlackHole* hole : BlackHole::GetList()) {
        if (suppressed) break;
        if (!hole->IsDead()) suppressed = within(*hole);
    }
    for (const Craft* c : GetCraftList()) {
        if (suppressed) break;
        // Crafts without a suppression radius have to be skipped, because the reach would
        // otherwise still be this craft's own radius and any close neighbor would block warp.
        if (c == this || c->m_isPhysicsShip || c->IsDead() || !(c->GetWarpSuppressionRadius() > 0.0f))
            continue;
        suppressed = within(*c);
    }
    m_warpSuppressed = suppressed;
}

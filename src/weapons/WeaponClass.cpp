/*
 * Builds weapon records from definition files, answers the targeting, sound, damage and AI
 * questions asked of them, and makes weapons that point back to their record. A prototype enters
 * the factory's maker list when constructed; a lookup by file id goes through the factory, and
 * DeriveFromOdf makes a record that ReadOdf fills from the file, with the prototype supplying many
 * of the fallback values. Records sit in the factory's loaded list, which destructors and
 * Unregister clear by nulling slots, so code that walks it must expect null entries. Required
 * craft classes may stay unresolved after reading and are built when first asked for.
 */
#include "weapons/WeaponClass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/AudioSound.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "core/LLog.h"
#include "object/GameObjectClass.h"
#include "object/ObjectAudio.h"
#include "rules/GameEvent.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "weapons/Launcher.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/SpecialSituation.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponSounds.h"

namespace {
// Its constructor puts it in the maker list during static initialisation, before any record can be
// derived from it.
WeaponClass s_weaponPrototype;

// The order must match WeaponType (BEAM 0, TORPEDO_LAUNCHER 1, SPECIAL 2); the null ends the list.
const char* const kWeaponTypeNames[] = {"vorlance", "vexon", "special", nullptr};

// A set sound that is not there is reported and dropped.
void CheckSound(char* name, const char* message) {
    if (name[0] && !WeaponSoundExists(name)) {
        LERROR(message, name);
        name[0] = 0;
    }
}

void CheckSoundGroup(char* group) {
    if (!group[0]) return;
    // One missing member drops the whole group, so a later random pick cannot land on a sound that
    // is not there.
    if (const char* missing = WeaponSoundGroupMissingMember(group)) {
        LERROR("Weapon Fire Sound %s missing.", missing);
        group[0] = 0;
    }
}
}  // namespace

// Built at first use, so prototypes in other source files can register whatever the order of
// static initialisation. It is never deleted, because prototype destructors still call it at
// program exit.
ObjectClassFactory& WeaponClass::GetFactory() {
    static ObjectClassFactory* s_factory = new ObjectClassFactory();
    return *s_factory;
}

WeaponClass::WeaponClass() : m_isPrototype(true) {
    // ReadOdf passes this table as the fallback, so a file without "hitChance" gets 1.0 from the
    // plain prototype.
    m_hitChance.SetDefault(1.0f);
    GetFactory().AddMaker(this);
}

// m_isPrototype keeps its default of false here, which sends the destructor to the loaded list and
// not to the makers.
WeaponClass::WeaponClass(const WeaponClass& base, ParameterDB& file) { ReadOdf(base, file); }

WeaponClass::~WeaponClass() {
    LGlobalDynArray<ObjectClass*>& list = m_isPrototype ? GetFactory().GetMakers() : GetFactory().GetLoaded();
    // The slot is nulled and not removed, so the other entries keep their indices.
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i] == this) list[i] = nullptr;
}

ObjectClass* WeaponClass::DeriveFromOdf(ParameterDB& file) { return new WeaponClass(*this, file); }

WeaponClass* WeaponClass::GetWeaponClass(OdfId id) {
    // The static makes this call happen once, ahead of the first lookup; the count itself is not
    // used.
    static const int32_t s_kinds = WeaponKindPrototypeCount();
    (void)s_kinds;
    // The cast gives null both for a failed lookup and for a record that is not a WeaponClass.
    return dynamic_cast<WeaponClass*>(GetFactory().GetClass(id));
}

void WeaponClass::Register(WeaponClass* weaponClass) { GetFactory().AddLoaded(weaponClass); }

void WeaponClass::Unregister(WeaponClass* weaponClass) {
    LGlobalDynArray<ObjectClass*>& list = GetFactory().GetLoaded();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i] == weaponClass) list[i] = nullptr;
}

void WeaponClass::ReadOdf(const WeaponClass& base, ParameterDB& file) {
    // The record joins the loaded list before its fields are read, so anything that walks the list
    // during the read can meet it half filled.
    GetFactory().AddLoaded(this);
    // The tag does not come from the file: it is the prototype's, and IsSameKind compares it.
    m_kindTag = base.m_kindTag;
    m_odfId = file.GetOdfId();

    // The ordnance class is not inherited: without a usable "ordName" it stays null, and the
    // methods below treat that as no ordnance.
    m_ordnanceClass = nullptr;
    OdfId ordnance;
    if (file.GetOdfId("ordName", ordnance)) m_ordnanceClass = OrdnanceClass::Find(ordnance);

    file.GetString("fireSound", m_fireSound, sizeof(m_fireSound), base.m_fireSound);
    CheckSound(m_fireSound, "Weapon Fire Sound %s missing.");
    file.GetString("fireSoundGroup", m_fireSoundGroup, sizeof(m_fireSoundGroup), base.m_fireSoundGroup);
    CheckSoundGroup(m_fireSoundGroup);
    file.GetString("loopFireSound", m_loopFireSound, sizeof(m_loopFireSound), base.m_loopFireSound);
    CheckSound(m_loopFireSound, "Weapon Fire Sound %s missing.");
    file.GetString("loopFireSoundGroup", m_loopFireSoundGroup, sizeof(m_loopFireSoundGroup),
                   base.m_loopFireSoundGroup);
    CheckSoundGroup(m_loopFireSoundGroup);
    file.GetString("offSound", m_offSound, sizeof(m_offSound), base.m_offSound);
    CheckSound(m_offSound, "Weapon Off Sound %s missing.");

    // The game events are read before the classes; an unknown name is none.
    file.GetString("fireEventID", m_fireEventName, sizeof(m_fireEventName), "");
    m_fireEvent = m_fireEventName[0] ? FindGameEventNumber(m_fireEventName) : -1;

    file.GetString("wpnName", m_weaponName, sizeof(m_weaponName), "");
    // The match is exact and case-sensitive. The flag makes a beam's shot at a target drain its
    // weapon system's pool.
    m_pulse = std::strcmp(m_weaponName, "Disruptor") == 0 || std::strcmp(m_weaponName, "Pulse") == 0;

    file.GetEnum("weaponType", m_weaponType, kWeaponTypeNames, SPECIAL);

    file.GetInt("ordnanceCapacity", m_ordnanceCapacity, 0);
    // A negative capacity would give counts no save can take back.
    if (m_ordnanceCapacity < 0) {
        LWARN("Weapon %s: ordnanceCapacity %d refused (0, unlimited, taken)\n", GetOdfId().GetName(),
              int(m_ordnanceCapacity));
        m_ordnanceCapacity = 0;
    }
    file.GetInt("buttonSlot", m_buttonSlot, base.m_buttonSlot);
    file.GetInt("buttonBorder", m_buttonBorder, base.m_buttonBorder);
    file.GetStdString("tooltip", m_tooltip, base.m_tooltip.c_str());
    file.GetStdString("verboseTooltip", m_verboseTooltip, base.m_verboseTooltip.c_str());

    file.GetFloat("fireArc", m_fireArc, 40.0f);
    // The file gives the full arc in degrees and the field holds half of it in radians: the
    // default 40 becomes 40 x 0.008726646 = 0.349, which is 20 degrees.
    m_fireArc *= kDegreesToHalfAngle;

    // The fallback is true whatever the base says, and CanTarget then accepts everything, so a
    // file must switch this off before the target flags below count there.
    file.GetBool("targetLocation", m_targetLocation, true);
    file.GetBool("AItargetLocation", m_aiTargetLocation, false);

    file.GetBool("targetEnemyCraft", m_targetEnemyCraft, base.m_targetEnemyCraft);
    file.GetBool("targetEnemyBuildings", m_targetEnemyBuildings, base.m_targetEnemyBuildings);
    file.GetBool("targetEnemyPlanets", m_targetEnemyPlanets, base.m_targetEnemyPlanets);
    file.GetBool("targetEnemyPlanetsOnly", m_targetEnemyPlanetsOnly, base.m_targetEnemyPlanetsOnly);
    file.GetBool("targetAlliedCraft", m_targetAlliedCraft, base.m_targetAlliedCraft);
    file.GetBool("targetAlliedBuildings", m_targetAlliedBuildings, base.m_targetAlliedBuildings);

    file.GetFloat("shotDelay", m_shotDelay, base.m_shotDelay);
    file.GetFloat("range", m_range, base.m_range);
    file.GetFloat("weaponDamage", m_weaponDamage, 3.0f);
    file.GetLookup("hitChance", m_hitChance, &base.m_hitChance);

    file.GetBool("needTarget", m_needTarget, base.m_needTarget);
    file.GetBool("cloakEnable", m_cloakEnable, base.m_cloakEnable);
    file.GetBool("warpEnable", m_warpEnable, base.m_warpEnable);
    file.GetBool("beneficial", m_beneficial, base.m_beneficial);
    file.GetBool("toggle", m_toggle, base.m_toggle);
    file.GetBool("switchToAttack", m_switchToAttack, base.m_switchToAttack);

    file.GetFloat("regularWeaponDelay", m_regularWeaponDelay, base.m_regularWeaponDelay);
    file.GetFloat("specialDurationTimer", m_specialDurationTimer, 0.0f);
    file.GetFloat("specialCooldownTimer", m_specialCooldownTimer, 0.0f);
    file.GetFloat("impulseToHitModifier", m_impulseToHitModifier, 0.0f);
    file.GetFloat("stopToHitModifier", m_stopToHitModifier, 0.0f);
    file.GetFloat("toHitImpulseModifier", m_toHitImpulseModifier, 0.0f);
    file.GetFloat("toHitStopModifier", m_toHitStopModifier, 0.0f);

    file.GetBool("ignoreValidAsTarget", m_ignoreValidAsTarget, base.m_ignoreValidAsTarget);
    file.GetBool("speakOnAttack", m_speakOnAttack, base.m_speakOnAttack);
    // The fallback depends on m_beneficial, so "beneficial" has to be read first: a beneficial
    // weapon is silent on attack unless the file says otherwise.
    file.GetBool("attackSpeech", m_attackSpeech, !m_beneficial);
    file.GetBool("animateOwner", m_animateOwner, base.m_animateOwner);

    // Consecutive class keys from index 0; the first gap ends the list.
    m_requirements.clear();
    m_requirementCount = 0;
    OdfId ids[kMaxRequirements];
    int32_t n = 0;
    for (; n < kMaxRequirements; ++n) {
        char key[32];
        std::snprintf(key, sizeof(key), "multiReqClass%d", n);
        // A missing key and a zero id both end the list. With multiReqClass0, 1 and 3 in the file,
        // only 0 and 1 are taken.
        if (!file.GetOdfId(key, ids[n]) || ids[n].Get() == 0) break;
    }
    if (n > 0) {
        // One entry more than was read: the last keeps its zero defaults as the end mark. Two
        // classes give a vector of three and a count of 2.
        m_requirements.resize(static_cast<size_t>(n) + 1);
        for (int32_t i = 0; i < n; ++i) {
            WeaponRequirement& r = m_requirements[static_cast<size_t>(i)];
            r.m_classId = ids[i];
            // This may be null for now; ResolveRequirements builds the missing class later from
            // m_classId.
            r.m_craftClass = GameObjectClass::FindRuntimeClass(ids[i]);
            char key[32];
            std::snprintf(key, sizeof(key), "multiReqMin%d", i);
            file.GetInt(key, r.m_minimum, 0);
            std::snprintf(key, sizeof(key), "multiReqMax%d", i);
            // The minimum must be read first, as it is the fallback for the maximum: a file with
            // only multiReqMin0 = 2 asks for exactly 2.
            file.GetInt(key, r.m_maximum, r.m_minimum);
        }
        m_requirementCount = n;
    }

    file.GetString("assimilatable", m_assimilatable, sizeof(m_assimilatable), base.m_assimilatable);
    file.GetFloat("delayBetweenShots", m_delayBetweenShots, 0.0f);
}

// Runs from the cheapest refusal to the most specific: location weapons pass at once, even with a
// null target, then come the owner's planet limits, the flags for friend or foe, and last the
// ordnance class. A target that is neither friendly nor hostile, or a null owner, skips the flags.
bool WeaponClass::CanTarget(GameObject* owner, GameObject* target) const {
    if (m_targetLocation) return true;
    if (!target) return false;
    const CraftClass* ownerClass =
        owner && owner->IsCraft() ? static_cast<const CraftClass*>(&owner->GetClass()) : nullptr;
    const bool planet = target->IsPlanet();
    if (ownerClass && !ownerClass->m_canAttackPlanets && planet) return false;
    if (ownerClass && ownerClass->m_canOnlyAttackPlanets && !planet) return false;
    const bool starbase =
        target->IsCraft() && static_cast<const CraftClass&>(target->GetClass()).m_isStarbase;
    if (owner && owner->IsFriendlyTo(*target)) {
        // A friendly starbase needs both flags, since it goes on to the allied craft test below; a
        // hostile one likewise needs both enemy flags.
        if (starbase && !m_targetAlliedBuildings) return false;
        if (target->IsCraft() && static_cast<const Craft*>(target)->dorvathState) return false;
        if (!m_targetAlliedCraft) return false;
    } else if (owner && owner->IsHostileTo(*target)) {
        if (starbase && !m_targetEnemyBuildings) return false;
        if (!m_targetEnemyCraft) return false;
        if (m_targetEnemyPlanetsOnly && !planet) return false;
    }
    return !m_ordnanceClass || m_ordnanceClass->CanTarget(owner, target, target->GetPosition());
}

Weapon* WeaponClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new Weapon(this, owner, hardpoints, false);
}

Weapon* WeaponClass::NewWeaponLocal(GameObject* owner, const std::vector<std::string>& hardpoints,
                                    bool local) {
    return new Weapon(this, owner, hardpoints, local);
}

uint32_t WeaponClass::GetOrdnanceKindTag() const { return m_ordnanceClass ? m_ordnanceClass->m_kindTag : 0; }

void WeaponClass::PlayFireSound(const Entity* entity) const {
    // A single sound takes precedence over the group; the group is asked only when no single sound
    // is set.
    const char* sound = m_fireSound[0]        ? m_fireSound
                        : m_fireSoundGroup[0] ? AudioPickSoundFromSoundGroup(m_fireSoundGroup)
                                              : nullptr;
    if (sound && entity) AudioPlaySound3DOnEntity(sound, entity, 0, nullptr);
}

void WeaponClass::PlayOffSound(const Entity* entity) const {
    if (m_offSound[0] && entity) AudioPlaySound3DOnEntity(m_offSound, entity, 0, nullptr);
}

const char* WeaponClass::PickLoopFireSound() const {
    // The pointer leads into this record, so it must not be kept beyond the record's life.
    if (m_loopFireSound[0]) return m_loopFireSound;
    return m_loopFireSoundGroup[0] ? AudioPickSoundFromSoundGroup(m_loopFireSoundGroup) : nullptr;
}

float WeaponClass::GetDamageBaseDefault() const {
    return m_ordnanceClass ? m_ordnanceClass->m_damageBase.GetDefault() : 0.0f;
}

float WeaponClass::GetBeamDamageValue() const {
    return m_ordnanceClass
               ? m_ordnanceClass->m_damageBase.GetDefault() * m_ordnanceClass->GetBeamRatingFactor()
               : 0.0f;
}

bool WeaponClass::IsSameKind(const WeaponClass& other) const {
    if (m_kindTag != other.m_kindTag) return false;
    if (m_ordnanceClass && other.m_ordnanceClass)
        return m_ordnanceClass->m_kindTag == other.m_ordnanceClass->m_kindTag;
    // Reached when at least one side has no ordnance class: two without match, one with and one
    // without do not.
    return !m_ordnanceClass && !other.m_ordnanceClass;
}

void WeaponClass::ResolveRequirements() const {
    for (const WeaponRequirement& r : m_requirements)
        if (!r.m_craftClass && r.m_classId.Get() != 0)
            const_cast<WeaponRequirement&>(r).m_craftClass = GameObjectClass::BuildRuntimeClass(r.m_classId);
}

// Tests minimums only, comparing class records by address; maximums matter when groups are formed.
// An empty list is met by any candidates.
bool WeaponClass::MeetsRequirements(const std::vector<const GameObjectClass*>& candidates) const {
    ResolveRequirements();
    for (const WeaponRequirement& r : m_requirements) {
        // An entry without a class, such as the end mark, ends the check.
        if (!r.m_craftClass) break;
        int32_t count = 0;
        for (const GameObjectClass* c : candidates) {
            // Counting stops once the minimum is reached, so a minimum of 0 passes without looking
            // at a candidate.
            if (count >= r.m_minimum) break;
            if (c == r.m_craftClass) ++count;
        }
        if (count < r.m_minimum) return false;
    }
    return true;
}

float WeaponClass::GetJitteredShotDelay(bool local) const {
    // A local weapon must not draw from the lockstep generator, or that sequence would differ
    // between machines.
    SRandom* random = local ? g_freeRandom : g_syncRandom;
    // A draw of 0.02 turns a delay of 2.0 into 2.04; without a generator the delay is exactly
    // m_shotDelay.
    return m_shotDelay * (1.0f + (random ? random->RandScaled(0.05f) : 0.0f));
}

void ClearWeaponClassRegistries() {
    LGlobalDynArray<ObjectClass*>& loaded = WeaponClass::GetFactory().GetLoaded();
    // Deleting clears the record's slot, so walk a copy.
    std::vector<ObjectClass*> records(loaded.begin(), loaded.end());
    // The list is emptied before the deletes, so the destructors find no slots to clear. The copy
    // may hold nulls, on which delete does nothing.
    loaded.FreeStorage();
    for (ObjectClass* r : records) delete r;
}

float WeaponClass::GetTargetWeight(SpecialSituation& situation, GameObject* target) const {
    // The craft is tested first because its position is read below.
    if (!m_ordnanceClass || !situation.craft) return 0.0f;
    const float d = target ? float((target->GetPosition() - situation.craft->GetPosition()).Length())
                           : situation.nearestHostileDistance;
    // A target at exactly m_range is still rated. With a range of 100, one at 120 gets 0, unless
    // the weapon may target allied craft, in which case distance is left to the ordnance class.
    if (!m_targetAlliedCraft && d > m_range) return 0.0f;
    return m_ordnanceClass->RateTarget(situation, target, *this);
}

float WeaponClass::GetSituationWeight(SpecialSituation& situation, GameObject* target) const {
    return m_ordnanceClass ? m_ordnanceClass->RateSituation(situation, target, *this) : 0.0f;
}

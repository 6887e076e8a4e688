/*
 * Builds the shared records that shots are made from, and makes the shots. A prototype registers
 * itself with the factory as a maker; DeriveFromOdf then creates a record from a definition file,
 * and ReadOdf fills it, taking most missing keys from the record it derives from. Find hands out
 * loaded records by id, and Fire turns one into a shot in flight. The factory's maker and loaded
 * lists are shared state: constructors and ReadOdf add to them, destructors blank their slots, and
 * ClearOrdnanceClassRegistries empties the loaded one.
 */
#include "weapons/OrdnanceClass.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "object/WorldEffectHooks.h"
#include "rules/GameEvent.h"
#include "core/LLog.h"
#include "core/LStr.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Light.h"
#include "services/ParameterDB.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialSituation.h"
#include "weapons/WeaponSounds.h"

namespace {
// Being a static object, it enters the maker list during static initialisation, before any
// definition file can be read.
OrdnanceClass s_ordnancePrototype;

OdfId IdOfName(const char* name) {
    OdfId id;
    id.SetName(name);
    return id;
}

// The size has its own key, formed from the effect's key: "effectOnHitHull" gives
// "effectOnHitHull_size". The buffer holds 63 characters, so a key longer than 58 would lose part
// of the suffix. Definition and size fall back separately, so a file may change the size alone and
// keep the base's effect.
void ReadEffect(const ParameterDB& file, const char* key, OrdnanceClass::Effect& out,
                const OrdnanceClass::Effect& base) {
    file.GetOdfId(key, out.m_definition, base.m_definition);
    char sizeKey[64];
    std::snprintf(sizeKey, sizeof(sizeKey), "%s_size", key);
    file.GetFloat(sizeKey, out.m_size, base.m_size);
}

// Same key pair as ReadEffect, but the effect is kept as a name instead of an id. The buffer
// passed as name must hold kMaxEffectName + 1 characters, since its real size is not visible here.
void ReadEnergyEffect(const ParameterDB& file, const char* key, char* name, float& size, const char* baseName,
                      float baseSize) {
    file.GetString(key, name, OrdnanceClass::kMaxEffectName + 1, baseName);
    char sizeKey[64];
    std::snprintf(sizeKey, sizeof(sizeKey), "%s_size", key);
    file.GetFloat(sizeKey, size, baseSize);
}

// A group with a missing member file plays nothing: the whole name goes.
void CheckHitSoundGroup(char* group) {
    // An empty name already means no sound, so there is nothing to look up or log.
    if (!group[0]) return;
    if (const char* missing = WeaponSoundGroupMissingMember(group, true)) {
        LERROR("Ordinance Hit Sound %s missing.", missing);
        group[0] = 0;
    }
}
}  // namespace

ObjectClassFactory& OrdnanceClass::GetFactory() {
    // Created on first call, so prototypes in other source files can register whatever order their
    // static objects are built in. It is never deleted, so prototypes destroyed at program end
    // still find the lists.
    static ObjectClassFactory* s_factory = new ObjectClassFactory();
    // Keeps the kinds' root records linked wherever the registry is.
    static const int32_t s_kinds = OrdnanceKindPrototypeCount();
    (void)s_kinds;
    return *s_factory;
}

// The three effects named here are the root defaults; a derived record keeps them until a file in
// its chain names others.
OrdnanceClass::OrdnanceClass() : m_isPrototype(true) {
    m_effectOnHitShields.m_definition = IdOfName("psimpact_smoke");
    m_effectOnHitHull.m_definition = IdOfName("pssparks");
    m_missileSparksEffect.m_definition = IdOfName("psmissile_sparks");
    GetFactory().AddMaker(this);
}

// m_isPrototype stays false here, which sends the destructor to the loaded list, the one ReadOdf
// adds to.
OrdnanceClass::OrdnanceClass(const OrdnanceClass& base, ParameterDB& file) { ReadOdf(base, file); }

// The record's slot is set to null rather than removed, so the other entries keep their indexes
// and readers of either list must expect null entries. The light is owned outright, while the
// model is only a counted reference and is released.
OrdnanceClass::~OrdnanceClass() {
    delete m_light;
    if (m_shotModel) m_shotModel->Release();
    LGlobalDynArray<ObjectClass*>& list = m_isPrototype ? GetFactory().GetMakers() : GetFactory().GetLoaded();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i] == this) list[i] = nullptr;
}

ObjectClass* OrdnanceClass::DeriveFromOdf(ParameterDB& file) { return new OrdnanceClass(*this, file); }

// The cast also yields null when the factory returns null or a record of another class.
OrdnanceClass* OrdnanceClass::Find(OdfId id) {
    return dynamic_cast<OrdnanceClass*>(GetFactory().GetClass(id));
}

// The record joins the loaded list before its fields are filled. The kind tag comes from the base,
// never from the file.
void OrdnanceClass::ReadOdf(const OrdnanceClass& base, ParameterDB& file) {
    GetFactory().AddLoaded(this);
    m_kindTag = base.m_kindTag;
    m_odfId = file.GetOdfId();
    m_shotColor = Vector3{0.0f, 0.0f, 0.0f};

    file.GetString("shotGeometry", m_shotGeometry, sizeof(m_shotGeometry), "");
    // Without an engine the name is kept and the model stays null, which the destructor allows
    // for.
    if (m_shotGeometry[0])
        if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get())
            m_shotModel = engine->AcquireDatabase(m_shotGeometry, 1.0f);
    // The game events are read before the classes; an unknown name is none.
    file.GetString("shotInfo", m_shotInfoName, sizeof(m_shotInfoName), "");
    m_shotInfoEvent = m_shotInfoName[0] ? FindGameEventNumber(m_shotInfoName) : -1;

    ReadEnergyEffect(file, "energyEffectOnHitCraft", m_energyEffectOnHitCraft, m_energyEffectOnHitCraftSize,
                     base.m_energyEffectOnHitCraft, base.m_energyEffectOnHitCraftSize);
    ReadEffect(file, "explosionEffectOnHitCraft", m_explosionEffectOnHitCraft,
               base.m_explosionEffectOnHitCraft);
    ReadEnergyEffect(file, "energyEffectOnHitShields", m_energyEffectOnHitShields,
                     m_energyEffectOnHitShieldsSize, base.m_energyEffectOnHitShields,
                     base.m_energyEffectOnHitShieldsSize);
    ReadEffect(file, "missileSparksEffect", m_missileSparksEffect, base.m_missileSparksEffect);
    ReadEffect(file, "effectOnHitShields", m_effectOnHitShields, base.m_effectOnHitShields);
    ReadEffect(file, "effectOnHitHull", m_effectOnHitHull, base.m_effectOnHitHull);
    ReadEffect(file, "weaponEffect", m_weaponEffect, base.m_weaponEffect);

    // A chain in which no file sets lifeSpan ends with the root's 1.0e30, in practice no time
    // limit.
    file.GetFloat("lifeSpan", m_lifeSpan, base.m_lifeSpan);
    file.GetFloat("shotSpeed", m_shotSpeed, base.m_shotSpeed);
    file.GetFloat("specialEnergyCost", m_specialEnergyCost, base.m_specialEnergyCost);
    // A cost of 0 stores an infinite reciprocal; RateTarget does not use it then.
    m_specialEnergyCostReciprocal = 1.0f / m_specialEnergyCost;

    file.GetString("hitSoundGroup", m_hitSoundGroup, sizeof(m_hitSoundGroup), base.m_hitSoundGroup);
    // Runs after the fallback, so an inherited group is checked as well as one named in this file.
    CheckHitSoundGroup(m_hitSoundGroup);
    file.GetString("shieldHitSoundGroup", m_shieldHitSoundGroup, sizeof(m_shieldHitSoundGroup),
                   base.m_shieldHitSoundGroup);
    CheckHitSoundGroup(m_shieldHitSoundGroup);

    file.GetLookup("damageBase", m_damageBase, &base.m_damageBase);
    file.GetLookup("damageVariance", m_damageVariance, &base.m_damageVariance);
    file.GetLookup("damageThreshold", m_damageThreshold, &base.m_damageThreshold);
    file.GetLookup("shieldCrewModifier", m_shieldCrewModifier, &base.m_shieldCrewModifier);
    file.GetLookup("hullCrewModifier", m_hullCrewModifier, &base.m_hullCrewModifier);

    // Falls back to the fixed default name, not to the base's, so a shield effect set in a parent
    // file is not inherited.
    file.GetString("shieldGeometryName", m_shieldGeometryName, sizeof(m_shieldGeometryName),
                   kDefaultShieldEffect);
    // Only the first entry is known while no shield-effect table is open.
    const WorldEffectHooks& effects = GetWorldEffectHooks();
    m_shieldGeometry = effects.shieldEffectIndex ? effects.shieldEffectIndex(m_shieldGeometryName)
                       : EqualsNoCase(m_shieldGeometryName, kDefaultShieldEffect) ? 0
                                                                                  : -1;
    file.GetFloat("shieldDuration", m_shieldDuration, base.m_shieldDuration);
    file.GetBool("ignoreShield", m_ignoreShield, base.m_ignoreShield);

    // Call site: the sprites are found in the engine's sprite database, and
    // a sprite's first animation channel takes its duration (render layer).
    file.GetString("Sprite", m_sprite, sizeof(m_sprite), base.m_sprite);
    file.GetString("impactSprite", m_impactSprite, sizeof(m_impactSprite), base.m_impactSprite);
    file.GetString("flareSprite", m_flareSprite, sizeof(m_flareSprite), base.m_flareSprite);
    file.GetFloat("spriteDuration", m_spriteDuration, base.m_spriteDuration);
    file.GetFloat("impactSpriteDuration", m_impactSpriteDuration, base.m_impactSpriteDuration);
    m_flareSpriteDuration = base.m_flareSpriteDuration;

    // A missing key gives black, neither the base's colour nor the white a prototype starts with.
    file.GetTriple("shotColor", m_shotColor, Vector3{0.0f, 0.0f, 0.0f});
    file.GetFloat("lodShift", m_lodShift, base.m_lodShift);
    file.GetFloat("Length", m_length, base.m_length);
    file.GetFloat("Radius", m_radius, base.m_radius);
    file.GetFloat("specialValue", m_specialValue, base.m_specialValue);

    // The light is not inherited: a record derived from a lit one has none unless its own file
    // gives lightColor. The falloff defaults are fixed numbers too.
    m_hasLight = file.GetTriple("lightColor", m_lightColor, Vector3{0.0f, 0.0f, 0.0f});
    file.GetFloat("lightFalloffStart", m_lightFalloffStart, 100.0f);
    file.GetFloat("lightFalloffRange", m_lightFalloffRange, 5.0f);
    if (m_hasLight) {
        m_light = new Quarn3D_Point_Light(nullptr, nullptr, "ord_light");
        m_light->m_color = Quarn3D_Color(m_lightColor.x, m_lightColor.y, m_lightColor.z);
        m_light->m_range = m_lightFalloffStart;
        m_light->m_falloff = m_lightFalloffRange;
    }

    file.GetBool("forceInvalidateTarget", m_forceInvalidateTarget, base.m_forceInvalidateTarget);
    file.GetOdfId("particleTrail", m_particleTrail, base.m_particleTrail);
}

Ordnance* OrdnanceClass::NewOrdnance(bool local) { return new Ordnance(*this, local); }

void OrdnanceClass::ApplyExplosiveImpulse(const ImpactRecord&, const DamageInfo&, GameObject*, float,
                                          bool) const {}

// NewOrdnance is virtual, so a derived kind supplies its own shot class and still passes through
// the same Init. A null from it is returned unchanged.
Ordnance* OrdnanceClass::Fire(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon,
                              bool local) {
    Ordnance* o = NewOrdnance(local);
    if (o) o->Init(hardpoint, transform, weapon, local);
    return o;
}

bool OrdnanceClass::CanTarget(GameObject*, GameObject*, const Vector3&) const { return true; }

bool OrdnanceClass::IsAvailable(GameObject*) const { return true; }

// Division that never returns NaN: 0 over 0 gives 0, any other value over 0 gives FLT_MAX, and a
// NaN quotient, such as infinity over infinity, becomes 0.
float SafeRatio(float numerator, float denominator) {
    if (denominator == 0.0f) return numerator == 0.0f ? 0.0f : FLT_MAX;
    const float q = numerator / denominator;
    return std::isnan(q) ? 0.0f : q;
}

// Damage per unit of special energy, from the damage table's default alone: a default of 50 at a
// cost of 25 gives 50 * 0.04 = 2. The situation, target and weapon are ignored here.
float OrdnanceClass::RateTarget(SpecialSituation&, GameObject*, const WeaponClass&) const {
    const float base = m_damageBase.GetDefault();
    // At no cost: nothing over nothing rates 0, anything else the most.
    if (m_specialEnergyCost == 0.0f) return SafeRatio(base, 0.0f);
    return base * m_specialEnergyCostReciprocal;
}

float OrdnanceClass::RateSituation(SpecialSituation&, GameObject*, const WeaponClass&) const { return 0.0f; }

// The pointers are copied and the list emptied before anything is deleted, because each destructor
// searches that list for itself. Slots already blanked are null, and deleting null does nothing.
// Pointers from Find are invalid afterwards.
void ClearOrdnanceClassRegistries() {
    LGlobalDynArray<ObjectClass*>& loaded = OrdnanceClass::GetFactory().GetLoaded();
    std::vector<ObjectClass*> records(loaded.begin(), loaded.end());
    loaded.FreeStorage();
    for (ObjectClass* r : records) delete r;
}

/*
 * Runs beam shots: the class records read the tuning and create the shots, Init anchors a shot at
 * the owner's hardpoint, and Simulate moves both ends each step, strikes the target and places
 * shield or hull marks. The impact point is kept in the target's local space, so the beam's end
 * rides along with the target. A Beam that has to end sets m_stop, and the shutdown branch of its
 * next step removes it. Vorlance works out the damage before handing the step to Beam and fades
 * after removal; BeamToggle is a simpler shot built straight on Ordnance.
 */
#include "weapons/Beam.h"

#include <algorithm>
#include <cmath>

#include "object/WorldEffectHooks.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/NetOrderTypes.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/ImpulseInterface.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Instance.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

using namespace ordnance_kinds;

// Each default stands twice, here and in the value's registrar below, so a changed default has to
// be changed in both places.
float g_DamageRate = 0.4f;
float g_StreakJumpDistance = 50.0f;
float g_StreakSegmentDistance = 5.0f;
float g_SubExplosionPercentChances = 0.1f;
float g_SubExplosionVorlanceHoleSizeMin = 2.0f;
float g_SubExplosionVorlanceHoleSizeMax = 5.0f;
float cfg_raycastInterval = 0.5f;
int cfg_tarvenTest = 1;
float cfg_vorlanceDamageMultiplier = 2.0f;
float cfg_vorlanceIntensityDamageModifier = 1.0f;
float cfg_damageDistanceFull = 1.0f;
float cfg_damageDistance3quarter = 0.75f;
float cfg_damageDistanceHalf = 0.5f;
float cfg_damageDistanceQuarter = 0.25f;
float cfg_VORLANCE_FADE_SPEED = 4.0f;
float cfg_explosiveImpulseVorlanceDamageMultiplier = 0.01f;
float cfg_explosiveImpulseVorlanceBleedMultiplier = 0.5f;

namespace {
const char* const kBeamPath = "Source/Ordnance/Beam";
const char* const kVorlancePath = "Source/Ordnance/Vorlance";
float s_sparkEmission = 0.2f, s_impactMin = 0.4f, s_impactMax = 1.0f, s_pulseSpeed = 30.0f,
      s_pulseAmount = 0.05f, s_impactScaleTime = 5.0f;
LConfigValue::Registrar s_b1("g_DamageRate", kBeamPath, &g_DamageRate, 0.4f, true);
LConfigValue::Registrar s_b2("g_StreakJumpDistance", kBeamPath, &g_StreakJumpDistance, 50.0f, true);
LConfigValue::Registrar s_b3("g_StreakSegmentDistance", kBeamPath, &g_StreakSegmentDistance, 5.0f, true);
LConfigValue::Registrar s_b4("g_SubExplosionPercentChances", kBeamPath, &g_SubExplosionPercentChances, 0.1f,
                             true);
LConfigValue::Registrar s_b5("g_SubExplosionVorlanceHoleSizeMin", kBeamPath,
                             &g_SubExplosionVorlanceHoleSizeMin, 2.0f, true);
LConfigValue::Registrar s_b6("g_SubExplosionVorlanceHoleSizeMax", kBeamPath,
                             &g_SubExplosionVorlanceHoleSizeMax, 5.0f, true);
LConfigValue::Registrar s_b7("cfg_raycastInterval", kBeamPath, &cfg_raycastInterval, 0.5f, true);
LConfigValue::Registrar s_b8("cfg_tarvenTest", kBeamPath, &cfg_tarvenTest, 1, true);
LConfigValue::Registrar s_v1("cfg_vorlanceDamageMultiplier", kVorlancePath, &cfg_vorlanceDamageMultiplier,
                             2.0f, true);
LConfigValue::Registrar s_v2("cfg_vorlanceIntensityDamageModifier", kVorlancePath,
                             &cfg_vorlanceIntensityDamageModifier, 1.0f, true);
LConfigValue::Registrar s_v3("cfg_damageDistanceFull", kVorlancePath, &cfg_damageDistanceFull, 1.0f, true);
LConfigValue::Registrar s_v4("cfg_damageDistance3quarter", kVorlancePath, &cfg_damageDistance3quarter, 0.75f,
                             true);
LConfigValue::Registrar s_v5("cfg_damageDistanceHalf", kVorlancePath, &cfg_damageDistanceHalf, 0.5f, true);
LConfigValue::Registrar s_v6("cfg_damageDistanceQuarter", kVorlancePath, &cfg_damageDistanceQuarter, 0.25f,
                             true);
LConfigValue::Registrar s_v7("cfg_VORLANCE_FADE_SPEED", kVorlancePath, &cfg_VORLANCE_FADE_SPEED, 4.0f, true);
LConfigValue::Registrar s_v8("cfg_explosiveImpulseVorlanceDamageMultiplier", kVorlancePath,
                             &cfg_explosiveImpulseVorlanceDamageMultiplier, 0.01f, true);
LConfigValue::Registrar s_v9("cfg_explosiveImpulseVorlanceBleedMultiplier", kVorlancePath,
                             &cfg_explosiveImpulseVorlanceBleedMultiplier, 0.5f, true);
// Registered for the configuration files; nothing reads them.
LConfigValue::Registrar s_n1("cfg_BEAM_ON_SHIELD_SPARK_EMISSION_RATE", kVorlancePath, &s_sparkEmission, 0.2f,
                             true);
LConfigValue::Registrar s_n2("cfg_VORLANCE_SHIELD_IMPACT_EFFECT_SIZE_MIN", kVorlancePath, &s_impactMin, 0.4f,
                             true);
LConfigValue::Registrar s_n3("cfg_VORLANCE_SHIELD_IMPACT_EFFECT_SIZE_MAX", kVorlancePath, &s_impactMax, 1.0f,
                             true);
LConfigValue::Registrar s_n4("cfg_VORLANCE_IMPACT_PULSE_SPEED", kVorlancePath, &s_pulseSpeed, 30.0f, true);
LConfigValue::Registrar s_n5("cfg_VORLANCE_IMPACT_PULSE_AMOUNT", kVorlancePath, &s_pulseAmount, 0.05f, true);
LConfigValue::Registrar s_n6("cfg_VORLANCE_SHIELD_IMPACT_EFFECT_SCALE_TIME", kVorlancePath,
                             &s_impactScaleTime, 5.0f, true);

constexpr const char* kSmallExplosionGroup = "VX_GRP_EXP_Ship_Small";
constexpr float kCutsceneRakeStop = 0.5f;

// The inverse of Apply with the object's matrix. Points stored this way move and turn with the
// object, which is how an impact point stays on the same spot of a hull.
Vector3 ToLocal(const GameObject& o, const Vector3& world) {
    Vector3 out;
    Matrix34::InverseTransformPoint(out, o.GetMatrix(), world);
    return out;
}

// The hit stamp with the game clock: a new stamp after 2048 ms, else the
// clock with the stamp's own lowest byte.
void RefreshHitStamp(ShieldSystem& shield) {
    // A stamp of 10003 at clock 10500 is 497 ms old, so it becomes 10496 + 19 = 10515, keeping its
    // low byte 19. At clock 12051 the age is 2048 and the stamp becomes 12051.
    const uint32_t now = static_cast<uint32_t>(std::lround(double(GameClockGetTime()) * 1000.0));
    if (now - shield.m_hitStamp >= 2048u)
        shield.m_hitStamp = now;
    else
        shield.m_hitStamp = (now & ~0xffu) | (shield.m_hitStamp & 0xffu);
}
}  // namespace

LogSource& BeamLog() {
    static LogSource s_log("Beam");
    return s_log;
}

// --- records ---

BeamClass::BeamClass() : BeamClass(kTag) {}

BeamClass::BeamClass(OrdnanceKindTag tag) {
    m_kindTag = tag;
    m_shieldGeometry = kShieldEntry;
}

BeamClass::BeamClass(const BeamClass& base, ParameterDB& file) : OrdnanceClass(base, file) {
    ReadBeam(base, file);
}

// Keys absent from the file keep the base record's value, except damageDecal, which is not
// inherited. The shield geometry is set last because it has to replace whatever the OrdnanceClass
// constructor left there.
void BeamClass::ReadBeam(const BeamClass& base, ParameterDB& file) {
    file.GetFloat("travelTimeFraction", m_travelTimeFraction, base.m_travelTimeFraction);
    file.GetFloat("dispersalRangeFraction", m_dispersalRangeFraction, base.m_dispersalRangeFraction);
    file.GetFloat("dispersalMinDamageFraction", m_dispersalMinDamageFraction,
                  base.m_dispersalMinDamageFraction);
    file.GetFloat("explosiveImpulse", m_explosiveImpulse, base.m_explosiveImpulse);
    file.GetFloat("explosiveTime", m_explosiveTime, base.m_explosiveTime);
    file.GetFloat("explosiveLinearScale", m_explosiveLinearScale, base.m_explosiveLinearScale);
    file.GetString("damageDecal", m_damageDecal, sizeof(m_damageDecal), "");
    file.GetFloat("startIntensity", m_startIntensity, base.m_startIntensity);
    file.GetFloat("durationToFullIntensity", m_durationToFullIntensity, base.m_durationToFullIntensity);
    file.GetFloat("minRadiusOfBeam", m_minRadiusOfBeam, base.m_minRadiusOfBeam);
    file.GetFloat("maxRadiusOfBeam", m_maxRadiusOfBeam, base.m_maxRadiusOfBeam);
    file.GetFloat("rakeSpeed", m_rakeSpeed, base.m_rakeSpeed);
    file.GetFloat("durationToReachFullRadiusSize", m_durationToReachFullRadiusSize,
                  base.m_durationToReachFullRadiusSize);
    m_shieldGeometry = kShieldEntry;
}

ObjectClass* BeamClass::DeriveFromOdf(ParameterDB& file) { return new BeamClass(*this, file); }

Ordnance* BeamClass::NewOrdnance(bool local) { return new Beam(*this, local); }

// The share of the damage left at distance d: full up to the start fraction of the range, then
// falling in a straight line to the minimum at full range. With start 0.5, minimum 0.2 and range
// 100, a distance of 75 gives 1 - 0.8 * 0.25 / 0.5 = 0.6. A negative or NaN start turns the
// fall-off off.
float BeamClass::DispersalFactor(float d, float range) const {
    const float start = m_dispersalRangeFraction;
    if (!(start >= 0.0f)) return 1.0f;
    // No range or a fall-off that starts at or past it: the minimum, never a NaN.
    if (!(range > 0.0f) || start >= 1.0f) return m_dispersalMinDamageFraction;
    const float m = d / range;
    if (m < start) return 1.0f;
    if (m > 1.0f) return m_dispersalMinDamageFraction;
    return 1.0f - (1.0f - m_dispersalMinDamageFraction) * (m - start) / (1.0f - start);
}

// The midpoint between full and minimum damage, 0.6 for a minimum of 0.2; it does not depend on
// where the fall-off starts.
float BeamClass::GetBeamRatingFactor() const {
    return m_dispersalRangeFraction >= 0.0f ? (1.0f + m_dispersalMinDamageFraction) * 0.5f : 1.0f;
}

// The push of a hit; the missile's form differs only in its two factors.
void ApplyOrdnanceImpulse(const ImpactRecord& impact, const DamageInfo& damage, GameObject* target,
                          float dealt, float impulse, float time, float linearScale, float damageFactor,
                          float bleedFactor) {
    Craft* craft = dynamic_cast<Craft*>(target);
    ImpulseInterface* physics = craft ? craft->GetImpulseInterface() : nullptr;
    if (!physics || !(impulse > 0.0f)) return;
    // The bleed factor counts only when part of the damage was dealt: something got through, yet
    // more than 0.01 of the amount did not.
    const float c = dealt > 0.0f && damage.m_amount - dealt > 0.01f ? 1.0f + bleedFactor : 1.0f;
    // With radius 10, damage factor 0.01, impulse 50, 20 dealt of 30 and bleed 0.5, c is 1.5 and
    // the magnitude 10 * 0.01 * 50 * 1.5 * 20 = 150. The push then points against the impact
    // direction.
    const float magnitude = target->GetRadius() * damageFactor * impulse * c * dealt;
    const Vector3 push = Unit(impact.direction) * -magnitude;
    physics->AddImpulse(impact.point, push, linearScale, time, 0);
}

void BeamClass::ApplyExplosiveImpulse(const ImpactRecord& impact, const DamageInfo& damage,
                                      GameObject* target, float dealt, bool) const {
    ApplyOrdnanceImpulse(impact, damage, target, dealt, m_explosiveImpulse, m_explosiveTime,
                         m_explosiveLinearScale, cfg_explosiveImpulseVorlanceDamageMultiplier,
                         cfg_explosiveImpulseVorlanceBleedMultiplier);
}

VorlanceClass::VorlanceClass() : BeamClass(kTag) {
    std::snprintf(m_flareSprite, sizeof(m_flareSprite), "vflare");
}

VorlanceClass::VorlanceClass(const VorlanceClass& base, ParameterDB& file) : BeamClass(base, file) {
    file.GetString("flareSprite", m_flareSprite, sizeof(m_flareSprite), base.m_flareSprite);
    file.GetFloat("flareRadiusMultiplier", m_flareRadiusMultiplier, base.m_flareRadiusMultiplier);
    file.GetFloat("flareThreshold", m_flareThreshold, base.m_flareThreshold);
    file.GetTriple("flareColorFullIntensity", m_flareColorFullIntensity, base.m_flareColorFullIntensity);
    // Falls back to 0 and not to the base's value, so a derived class has to name its own.
    file.GetFloat("vorlanceDamage", m_vorlanceDamage, 0.0f);
    // The scale follows the root of the damage: 25 gives the lower limit 0.5, 100 gives 1 and 400
    // the upper limit 2. A negative damage makes the root NaN, and clamp lets NaN through because
    // its comparisons are false, so the next line replaces it.
    m_flareScale = std::clamp(std::sqrt(m_damageBase.GetDefault() * 0.01f), 0.5f, 2.0f);
    if (std::isnan(m_flareScale)) m_flareScale = 0.5f;
}

ObjectClass* VorlanceClass::DeriveFromOdf(ParameterDB& file) { return new VorlanceClass(*this, file); }

Ordnance* VorlanceClass::NewOrdnance(bool local) { return new Vorlance(*this, local); }

BeamToggleClass::BeamToggleClass() { m_kindTag = kTag; }

BeamToggleClass::BeamToggleClass(const BeamToggleClass& base, ParameterDB& file)
    : OrdnanceClass(base, file) {}

ObjectClass* BeamToggleClass::DeriveFromOdf(ParameterDB& file) { return new BeamToggleClass(*this, file); }

Ordnance* BeamToggleClass::NewOrdnance(bool local) { return new BeamToggle(*this, local); }

// --- the persistent beam ---

Beam::Beam(BeamClass& beamClass, bool local) : Ordnance(beamClass, local) {
    m_intensity = beamClass.m_startIntensity;
    m_noTargetLifeTimer = BEAM_MISS_LIFETIME;
    m_kindFlags |= KIND_PERSISTENT_BEAM;
}

// The shield marks and spark effects belong to the beam and have to be ended with it; Simulate
// makes its shield mark with a duration of 99999.99 and counts on this.
Beam::~Beam() {
    DestroyShieldHitVia(m_shieldHit);
    DestroyShieldHitVia(m_proxyShieldHit);
    StopEffect(m_shieldSparks);
    StopEffect(m_hullSparks);
    m_shieldHit = m_proxyShieldHit = -1;
}

// A kind that fades has to set m_done itself once the fade has run out, the way Vorlance::Simulate
// does.
void Beam::Remove() {
    Ordnance::Remove();
    // Without a fade nothing else would let the removal pass delete it.
    if (!FadesWhenRemoved()) m_done = true;
}

// The class record stands in once the weapon is gone, and 0 when there is no record either.
// DispersalFactor and Vorlance::ComputeDamage both guard against dividing by that 0.
float Beam::WeaponRange() const {
    if (Weapon* weapon = GetLiveWeapon()) return weapon->GetRange();
    return m_weaponClass ? m_weaponClass->m_range : 0.0f;
}

void Beam::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Ordnance::Init(hardpoint, transform, weapon, local);
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        Remove();
        return;
    }
    m_stop = false;
    owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    m_endPos = m_startPos;
    m_shieldSparks = m_hullSparks = 0;
    MarkTargetSeen();
    // The first end point only gives a direction: while there is no target, Simulate takes the
    // unit vector from start to end and stretches it to the weapon class's range.
    m_endPos = Apply(transform, Vector3(0.0f, 0.0f, m_class->m_shotSpeed));
    m_noTargetLifeTimer = BEAM_MISS_LIFETIME;
}

// The base call comes first, since the amount it leaves in m_damage is what gets reduced for
// distance. The distance runs from the hardpoint to the target's position less the target's
// radius: 130 apart with a radius of 30 counts as 100. Without a target or an owner the base
// amount stands.
void Beam::InitDamage(GameObject* target, Quarn3D_Node* node, bool local) {
    Ordnance::InitDamage(target, node, local);
    GameObject* owner = GetOwnerCraft();
    if (!target || !owner) return;
    Vector3 from;
    owner->GetNodeWorldPosition(from, m_hardpoint);
    const float d =
        static_cast<float>((target->GetTransformPosition() - from).Length()) - target->GetRadius();
    m_damage.m_amount *= GetBeamClass().DispersalFactor(d, WeaponRange());
}

void Beam::SetTarget(EntityHandle handle) {
    m_targetHandle = handle;
    // Stays true when the target later vanishes. That lets Simulate tell a lost target, which ends
    // the strike, from a beam that never had one and may go on reaching out.
    m_hadTarget = handle != 0;
    MarkTargetSeen();
}

void Beam::SetImpactInfo(const ImpactRecord& impact) {
    Ordnance::SetImpactInfo(impact);
    if (GameObject* target = GetTargetObject()) m_endPos = Apply(target->GetMatrix(), m_impact.point);
}

// Scales the damage record to the length of the step and puts it back afterwards; without the
// restore, the scaling would pile up from strike to strike. A dt of half kBeamStrikeStep passes on
// half the amount. Simulate hands in dt times g_DamageRate, so a rate of 0.4 makes a step count as
// 0.4 of its length.
float Beam::Strike(GameObject* target, const Vector3* hitPoint, bool removeAfter, float dt) {
    const float amount = m_damage.m_amount;
    m_damage.m_amount = amount * (dt / kBeamStrikeStep);
    const float dealt = HitTarget(target, hitPoint, removeAfter);
    m_damage.m_amount = amount;
    return dealt;
}

// One step in a fixed order: anchor the start, shut down if the owner or the firing is gone, find
// the end on the target, strike, check reach and line of fire, place shield or hull marks, then
// shape the beam. The marks need the end point found before them, and the shaping comes last
// because it may shorten the beam.
void Beam::Simulate(float dt) {
    MarkTargetSeen();
    const BeamClass& c = GetBeamClass();
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        m_lifeTimer = m_noTargetLifeTimer = 0.0f;
        m_stop = true;
        if (!IsDead()) Remove();
        return;
    }
    owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Sprite* sprite = FindSprite(c.m_sprite);

    auto* weapons = dynamic_cast<WeaponSystem*>(owner->GetSystem(SYSTEM_WEAPONS));
    Craft* ownerCraft = dynamic_cast<Craft*>(owner);
    // This is where m_stop takes effect: the code further down sets it, and the removal follows
    // here on the next step. The branch is for crafts only; another kind of owner does not end the
    // beam here.
    if (ownerCraft && ((weapons && !weapons->m_beamsFiring) || m_stop)) {
        m_lifeTimer = m_noTargetLifeTimer = 0.0f;
        // The beam stopped by itself while the weapon system still counts as firing, so the
        // system's state is cleared and an order carrying the mirrored craft is issued as well. A
        // missing weapon class is sent as tag 0.
        if (cfg_tarvenTest && weapons && weapons->m_beamsFiring && m_stop && ownerCraft->m_isPhysicsShip) {
            weapons->SetVorlanceFiring(false);
            const NetOrderFireWeapon order(ownerCraft->m_mirroredCraft,
                                           m_weaponClass ? int32_t(m_weaponClass->m_kindTag) : 0, false,
                                           false);
            order.Issue();
        }
        if (!IsDead()) Remove();
        // Both spark effects stop; their particles run out.
        StopEffect(m_shieldSparks);
        StopEffect(m_hullSparks);
        // Taken over once, -1 meaning not yet taken, so the end of a dying beam keeps following
        // the object it was last on even if m_targetHandle changes afterwards.
        if (m_lastTargetHandle == EntityHandle(-1)) m_lastTargetHandle = m_targetHandle;
        Entity* last = GetEntityPointerManager().Lookup(m_lastTargetHandle);
        if (GameObject* t = AsGameObject(last)) {
            m_endPos = Apply(t->GetMatrix(), m_impact.point);
            ImpactRecord impact;
            Vector3 hit;
            // A dying beam still has to end at a working shield and not run through it to the hull
            // point.
            if (!c.m_ignoreShield && WorkingShield(*t) &&
                IntersectShield(*t, m_startPos, m_endPos, impact, hit))
                m_endPos = hit;
        }
        if (sprite && engine) sprite->Animate(engine->GetTime());
        return;
    }

    // Set afresh on every step, so a beam that is held does not age. With a life span of 2 the
    // timer is 1.5 and the share used below 0.75; a span of 0.5 or less leaves nothing and sends a
    // beam with a target to the strike's end.
    m_lifeTimer = c.m_lifeSpan - 0.5f;
    if (sprite && engine) sprite->Animate(engine->GetTime());
    SetPosition(m_startPos);

    GameObject* target = GetTargetObject();
    bool strikeEnd = false;
    if (!target) {
        // The beam never had a target: it keeps its direction and is stretched to the class's
        // range. The return below skips damage, marks and growth.
        if (m_noTargetLifeTimer > 0.0f && !m_hadTarget) {
            Vector3 dir = Unit(m_endPos - m_startPos);
            // A beam that has not grown yet reaches along its own nose.
            if (dir.LengthSquared() == 0.0) dir = Unit(GetMatrix().GetRow(2));
            const float range = m_weaponClass ? m_weaponClass->m_range : 0.0f;
            m_endPos = m_startPos + dir * range;
            return;
        }
        m_lifeTimer = m_noTargetLifeTimer = 0.0f;
        strikeEnd = true;
    }

    if (target) {
        // Call site: a target with a direct-control proxy on the local
        // player's team shows the shield hit and streaks on the proxy too
        // (direct control).
        if (!target->IsPlanet()) {
            // The end is rebuilt from the target-local point on each step, so it follows a moving
            // target, and whatever a shield or the shaping cut off in the step before is undone.
            m_endPos = Apply(target->GetMatrix(), m_impact.point);
            if (!IsDead()) Strike(target, &m_endPos, false, dt * g_DamageRate);
        } else {
            // On a planet the end is the point of the sphere that faces the start: a radius of 50
            // and a start 200 from the centre give an end 50 from the centre. No strike is made in
            // this branch.
            const Vector3 centre = Apply(target->GetMatrix(), target->GetSphere().centre);
            m_endPos = centre + Unit(m_startPos - centre) * target->GetRadius();
        }
        // Both radii are added as slack, so range 100 with radii 20 and 5 lets the beam grow to
        // 125 before it is stopped. Comparing squares avoids a root.
        const double reach = double(WeaponRange()) + target->GetRadius() + owner->GetRadius();
        if (reach * reach < (m_endPos - m_startPos).LengthSquared()) {
            m_done = m_stop = true;
            return;
        }
        m_raycastTimer += dt;
        // The line-of-fire test runs once per interval and not on each step: with 0.5 and steps of
        // 0.125 it falls on the fourth. The timer is saved with the beam, so a load does not shift
        // the test.
        if (m_raycastTimer >= cfg_raycastInterval) {
            // The owner's own hull may stand in the way as it turns.
            if (FindFirstObjectOnSegment(m_startPos, m_endPos, target, nullptr)) {
                m_done = m_stop = true;
                return;
            }
            m_raycastTimer = 0.0f;
        }
        // The lockstep shot of a directly controlled craft leaves the look
        // to its local twin: the same answer on every machine.
        if (m_directControl && !m_local) return;
        // The front has arrived once the remaining share is at most 1 less the travel fraction: a
        // share of 0.75 passes for a fraction of 0.2, as 0.75 <= 0.8. The shield mark and the hull
        // rake wait for this; the strike above does not.
        const bool arrived =
            c.m_lifeSpan > 0.0f && m_lifeTimer / c.m_lifeSpan <= 1.0f - c.m_travelTimeFraction;
        ImpactRecord shieldImpact;
        Vector3 shieldPoint;
        ShieldSystem* shield = c.m_ignoreShield ? nullptr : WorkingShield(*target);
        if (shield && IntersectShield(*target, m_startPos, m_endPos, shieldImpact, shieldPoint)) {
            m_endPos = shieldPoint;
            if (m_shieldHit < 0) {
                if (arrived) {
                    // Made once and then moved by the later steps. A result below 0 leaves
                    // m_shieldHit unset, so the next step tries again.
                    m_shieldHit = ShieldHitAtWorldPoint(*target, m_endPos, c.m_shieldGeometry, 99999.99f, 0,
                                                        m_weaponClass);
                    // The stamp changes the target and not just the picture, so it is left to a
                    // live beam that is not directly controlled, the same condition as for the
                    // hull damage in RakeHull.
                    if (!m_directControl && !IsDead()) RefreshHitStamp(*shield);
                }
            } else {
                MoveShieldHitToWorldPoint(m_shieldHit, *target, m_endPos);
                if (!m_shieldSparks && InCameraView(m_endPos)) {
                    const OrdnanceClass::Effect& e = c.m_effectOnHitShields;
                    m_shieldSparks =
                        StartEffect(e.m_definition, e.m_size, m_endPos, Vector3Zero, m_startPos - m_endPos);
                } else {
                    MoveEffect(m_shieldSparks, m_endPos, nullptr);
                }
            }
        } else if ((!m_weaponClass || !m_weaponClass->m_warpEnable) && arrived) {
            // False means that the rake is over and has set m_stop, so the step ends without
            // shaping the beam.
            if (!RakeHull(*target, dt)) return;
        }
    }

    if (!strikeEnd && m_lifeTimer > 0.0f && c.m_lifeSpan > 0.0f) {
        const float f = m_lifeTimer / c.m_lifeSpan;
        const float travel = c.m_travelTimeFraction;
        // Below the travel fraction the tail catches up: with f 0.1 and travel 0.2 the start moves
        // halfway to the end. Above 1 - travel the front is still on its way: f 0.9 puts the end
        // halfway out. The test for travel > 0 also guards both divisions.
        if (travel > 0.0f && f < travel) m_startPos = m_endPos + (m_startPos - m_endPos) * (f / travel);
        if (travel > 0.0f && f > 1.0f - travel)
            m_endPos = m_startPos + (m_endPos - m_startPos) * ((1.0f - f) / travel);
        // Grows in a straight line from the start intensity: a duration of 2 adds 0.05 for a step
        // of 0.1. A duration of 0 or less goes to full at once, which also avoids dividing by
        // zero. The radius fraction below grows the same way.
        if (c.m_durationToFullIntensity > 0.0f)
            m_intensity = std::min(1.0f, m_intensity + dt / c.m_durationToFullIntensity);
        else
            m_intensity = 1.0f;
        if (c.m_durationToReachFullRadiusSize > 0.0f)
            m_radiusFraction = std::min(1.0f, m_radiusFraction + dt / c.m_durationToReachFullRadiusSize);
        else
            m_radiusFraction = 1.0f;
        return;
    }

    // The strike's end.
    const Vector3 previousStart = m_startPos, previousEnd = m_endPos;
    m_lifeTimer = m_noTargetLifeTimer = 0.0f;
    m_intensity = c.m_startIntensity;
    // The beam collapses to its end point. Both ends were copied first because the shield test
    // below needs the full line.
    m_startPos = m_endPos;
    if (StopsAfterStrike()) return;
    if (target) {
        float dealt = 0.0f;
        // The record reduced as before every strike of the beam.
        if (!m_directControl) dealt = Strike(target, &m_endPos, true, dt * g_DamageRate);
        ImpactRecord impact;
        Vector3 hit;
        // Only a target that survived the last strike gets a closing shield mark, placed at the
        // beam's former end.
        if (!target->IsDead() && IntersectShield(*target, previousStart, previousEnd, impact, hit)) {
            ShieldHitAtWorldPoint(*target, previousEnd, 7, 1.0f, 0);
        }
        // The push has to follow the strike because it is sized by the damage dealt.
        if (!m_directControl && !IsDead() && target->CanBeDamaged(dealt)) ApplyExplosiveImpulse(dealt);
    }
    m_stop = true;
}

// Moves the beam's end across the hull. The first call, told by m_explosionEffectCreated still
// being false, only picks the direction: from one damage node to the other in a cutscene when the
// model has both, otherwise at random. Later calls advance the end and put it back on the surface.
// Returns false when the rake is over, with m_stop set.
bool Beam::RakeHull(GameObject& target, float dt) {
    const BeamClass& c = GetBeamClass();
    Craft* craft = dynamic_cast<Craft*>(&target);
    const bool cutscene = InCutscene();
    Quarn3D_Node* nodeS = cutscene ? FindModelNode(target, "hpE3damageS") : nullptr;
    Quarn3D_Node* nodeF = cutscene ? FindModelNode(target, "hpE3damageF") : nullptr;
    if (!m_explosionEffectCreated) {
        m_lastStreakPoint = m_endPos;
        if (nodeS && nodeF) {
            Vector3 s, f;
            target.GetNodeWorldPosition(s, nodeS);
            target.GetNodeWorldPosition(f, nodeF);
            m_rakeVelocity = Unit(f - s) * c.m_rakeSpeed;
            m_endPos = s;
            m_impact.point = ToLocal(target, s);
            if (!m_directControl && !IsDead())
                target.ApplyHullDamage(m_impact.point, 3.0f, m_impact.direction);
            PlayGroupOn(kSmallExplosionGroup, target);
        } else {
            // RandomFor picks the generator by m_local, here and for the draws in Streak, so a new
            // draw in this code has to pass the same flag.
            m_rakeVelocity = RandomFor(m_local).RandUnitVector() * c.m_rakeSpeed;
        }
        m_explosionEffectCreated = true;
    } else {
        if (!m_hullSparks && target.IsCraft() && InCameraView(m_endPos)) {
            const OrdnanceClass::Effect& e = GetBeamClass().m_effectOnHitHull;
            m_hullSparks =
                StartEffect(e.m_definition, e.m_size, m_endPos, Vector3Zero, m_startPos - m_endPos);
        } else {
            MoveEffect(m_hullSparks, m_endPos, nullptr);
        }
        const Vector3 before = m_endPos;
        m_endPos += m_rakeVelocity * dt;
        Vector3 hit;
        // The ray is run to four times the beam's length, so a surface that curves away behind the
        // moved end is still found: a beam of 100 looks as far as 400.
        if (!ModelSegmentHit(target, m_startPos, m_startPos + (m_endPos - m_startPos) * 4.0f, hit)) {
            // The step went off the edge of the hull: go back to the last point and stand still
            // there. If the ray misses from there too, no surface is left under the beam and it
            // stops.
            m_endPos = before;
            m_rakeVelocity = Vector3(0.0f, 0.0f, 0.0f);
            if (!ModelSegmentHit(target, m_startPos, m_startPos + (m_endPos - m_startPos) * 4.0f, hit)) {
                m_stop = true;
                return false;
            }
        }
        if (nodeF) {
            Vector3 f;
            target.GetNodeWorldPosition(f, nodeF);
            // Within 0.5 of the second node the cutscene's path is complete; both sides are
            // squared to avoid a root.
            if ((hit - f).LengthSquared() < double(kCutsceneRakeStop) * kCutsceneRakeStop) {
                m_stop = true;
                return false;
            }
        }
        m_endPos = hit;
        // Carries the rake over to the next step, since Simulate rebuilds the end from this point;
        // without it the end would fall back to where the rake began.
        m_impact.point = ToLocal(target, hit);
    }
    if (craft) Streak(target);
    return true;
}

// Lays a mark behind the moving end in segments. With the defaults, a jump of 50 or more drops the
// current streak, and the next call starts a new one. m_lastStreakPoint otherwise moves only when
// a streak is begun or extended, so short moves add up: at 2 per step along a line, the third step
// lies 6 from the last point, more than 5, and extends the streak.
void Beam::Streak(GameObject& target) {
    const double l = (m_lastStreakPoint - m_endPos).Length();
    Quarn3D_Instance* instance = target.GetRenderInstance();
    if (l >= g_StreakJumpDistance) {
        m_lastStreakPoint = m_endPos;
        LLOG(BeamLog(), LOG_LOG, "Jumped <%d>\n", m_streak);
        m_streak = -1;
        m_streaking = false;
        return;
    }
    if (!(l > g_StreakSegmentDistance) && m_streaking) return;
    if (!m_streaking) {
        m_streaking = true;
        // The streak's stamp is game time: the same on every machine.
        if (instance)
            m_streak = instance->AddStreak(ToLocal(target, m_lastStreakPoint), ToLocal(target, m_endPos),
                                           GameClockGetTime(), 5.0f);
    } else {
        // The draw is made whether or not the target has a render instance, so the hull damage
        // that hangs on it does not depend on what is displayed.
        if (RandomFor(m_local).RandScaled(1.0f) < g_SubExplosionPercentChances) {
            // The second setting is the scale of a draw that is added to the minimum, not a
            // ceiling: with a minimum of 2, a draw of 3 gives a size of 5.
            const float size = g_SubExplosionVorlanceHoleSizeMin +
                               RandomFor(m_local).RandScaled(g_SubExplosionVorlanceHoleSizeMax);
            if (!m_directControl && !IsDead())
                target.ApplyHullDamage(m_impact.point, size, m_impact.direction);
            PlayGroupOn(kSmallExplosionGroup, target);
        }
        // After a load m_streak is -1 while m_streaking may be true; nothing is extended then
        // until a jump lets a fresh streak begin.
        if (instance && m_streak >= 0) instance->ExtendStreak(m_streak, ToLocal(target, m_endPos));
    }
    m_lastStreakPoint = m_endPos;
}

// The order of the fields is the format: Load reads them back by position, so the two have to
// change together. Vorlance appends its own fields after these.
bool Beam::Save(FileWriter& w) const {
    return Ordnance::Save(w) && FileWriteVector(w, m_startPos, "startPos") &&
           FileWriteVector(w, m_endPos, "endPos") && FileWriteVector(w, m_offsetPos, "offsetPos") &&
           FileWriteFloat(w, m_noTargetLifeTimer, "noTargetLifeTimer") &&
           FileWriteBool(w, m_explosionEffectCreated, "explosionEffectCreated") &&
           FileWriteBool(w, m_hadTarget, "hadTarget") &&
           // What the rake, the streak's draws and the line-of-fire test go
           // on from; the ordnance block itself is only in 3023 files.
           FileWriteVector(w, m_rakeVelocity, "rakeVelocity") &&
           FileWriteVector(w, m_lastStreakPoint, "lastStreakPoint") &&
           FileWriteBool(w, m_streaking, "streaking") && FileWriteFloat(w, m_raycastTimer, "raycastTimer") &&
           FileWriteBool(w, m_stop, "stop");
}

bool Beam::Load(FileReader& r) {
    if (!(Ordnance::Load(r) && FileReadVector(r, m_startPos) && FileReadVector(r, m_endPos) &&
          FileReadVector(r, m_offsetPos) && FileReadFloat(r, m_noTargetLifeTimer) &&
          FileReadBool(r, m_explosionEffectCreated) && FileReadBool(r, m_hadTarget) &&
          FileReadVector(r, m_rakeVelocity) && FileReadVector(r, m_lastStreakPoint) &&
          FileReadBool(r, m_streaking) && FileReadFloat(r, m_raycastTimer) && FileReadBool(r, m_stop)))
        return false;
    // One NaN or infinite value would spread through the positions in later steps, so the whole
    // load is refused.
    if (!IsFinite(m_startPos) || !IsFinite(m_endPos) || !IsFinite(m_offsetPos) ||
        !std::isfinite(m_noTargetLifeTimer) || !IsFinite(m_rakeVelocity) || !IsFinite(m_lastStreakPoint) ||
        !std::isfinite(m_raycastTimer)) {
        LERROR("Beam: a saved beam of %s holds a field that is not finite: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    // Marks and streaks are not among the saved fields, so old indices would mean nothing here. A
    // value below 0 lets Simulate make a new shield mark.
    m_shieldHit = m_proxyShieldHit = -1;
    m_streak = -1;
    return true;
}

// --- the Vorlance ---

float VorlanceDistanceFactor(float squaredRatio) {
    if (squaredRatio < 0.25f) return cfg_damageDistanceFull;
    if (squaredRatio < 0.5f) return cfg_damageDistance3quarter;
    if (squaredRatio < 0.75f) return cfg_damageDistanceHalf;
    return cfg_damageDistanceQuarter;
}

// What is left of the life span after the travel share, at most 10: a span of 4 and a share of
// 0.25 give 3. An infinite span with a share of 1 makes a NaN, which min would pass on, so that is
// tested first.
float VorlanceFlareDuration(float lifeSpan, float travelTimeFraction) {
    const float d = (1.0f - travelTimeFraction) * lifeSpan;
    return std::isnan(d) ? 10.0f : std::min(d, 10.0f);
}

Vorlance::Vorlance(VorlanceClass& vorlanceClass, bool local) : Beam(vorlanceClass, local) {}

Vorlance::~Vorlance() {
    // The beam owns its flare; 0 means that none was made, and the hook for removing it may be
    // absent.
    if (m_flare != 0 && GetWorldEffectHooks().removeHardpointFlare)
        GetWorldEffectHooks().removeHardpointFlare(m_flare);
    m_flare = 0;
}

void Vorlance::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Beam::Init(hardpoint, transform, weapon, local);
    m_fade = 1.0f;
    m_onTargetTime = 0.0f;
    GameObject* owner = GetOwnerCraft();
    // Beam::Init has already removed a beam without an owner, so it gets neither colour nor flare.
    if (!owner) return;
    if (NORMAL_WEAPON_TEAM_COLOR) {
        const Vector3 team = owner->GetTeamColor();
        m_color = Quarn3D_Color(team.x, team.y, team.z);
    }
    const VorlanceClass& c = GetVorlanceClass();
    m_flareSize = c.m_radius * c.m_flareRadiusMultiplier;
    m_flareDuration = VorlanceFlareDuration(c.m_lifeSpan, c.m_travelTimeFraction);
    if (GetWorldEffectHooks().createHardpointFlare && hardpoint)
        m_flare = GetWorldEffectHooks().createHardpointFlare(c.m_flareSprite, m_color, owner, hardpoint,
                                                             m_flareSize, m_flareDuration, true);
}

// The damage's growth and the fade go on after a load.
bool Vorlance::Save(FileWriter& w) const {
    return Beam::Save(w) && FileWriteFloat(w, m_onTargetTime, "onTargetTime") &&
           FileWriteFloat(w, m_fade, "fade");
}

bool Vorlance::Load(FileReader& r) {
    if (!(Beam::Load(r) && FileReadFloat(r, m_onTargetTime) && FileReadFloat(r, m_fade))) return false;
    if (!std::isfinite(m_onTargetTime) || !std::isfinite(m_fade)) {
        LERROR("Beam: a saved beam of %s holds a field that is not finite: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    return true;
}

// Works out the step's damage before Beam::Simulate, because the strike inside it uses m_damage.
// Without a target, or after removal, the time on target goes back to 0 and the damage has to
// build up again.
void Vorlance::Simulate(float dt) {
    if (IsDead()) {
        // A removed beam is still simulated while it fades, and m_done is set only at the end: at
        // speed 4 a step of 0.125 takes off 0.5, so two steps finish it. This stands above the
        // owner test so that a beam whose owner is gone can fade too.
        m_fade -= cfg_VORLANCE_FADE_SPEED * dt;
        if (m_fade <= 0.0f) {
            m_fade = 0.0f;
            m_done = true;
        }
    }
    if (!GetOwnerCraft()) {
        if (!IsDead()) Remove();
        return;
    }
    GameObject* target = GetTargetObject();
    if (target && !IsDead())
        ComputeDamage(target, m_hardpoint, dt);
    else
        m_onTargetTime = 0.0f;
    Beam::Simulate(dt);
}

// Builds the amount from scratch on each step, so the factors do not pile up. Weapon damage 10
// times 2 is 20; after 0.5 on target with modifier 1 it is 30; at 60 of a range of 100 the factor
// 0.75 leaves 22.5, before the weapon system's scaling. The growth with time has no upper bound
// here.
void Vorlance::ComputeDamage(GameObject* target, Quarn3D_Node*, float dt) {
    GameObject* owner = GetOwnerCraft();
    if (owner) {
        m_damage.m_amount =
            (m_weaponClass ? m_weaponClass->m_weaponDamage : 0.0f) * cfg_vorlanceDamageMultiplier;
        m_onTargetTime += dt;
        m_damage.m_kind = 1;
        m_damage.m_amount *= 1.0f + m_onTargetTime * cfg_vorlanceIntensityDamageModifier;
    } else {
        m_damage.m_amount = 0.0f;
        m_onTargetTime = 0.0f;
    }
    const float range = WeaponRange();
    // Measured from the owner's own position and not from the hardpoint, and without taking off
    // the target's radius as Beam::InitDamage does.
    const Vector3 from = owner ? owner->GetTransformPosition() : GetTransformPosition();
    const double d2 = (target->GetTransformPosition() - from).LengthSquared();
    // No range puts every target in the farthest band.
    const float ratio = range > 0.0f ? static_cast<float>(d2 / (double(range) * range)) : 1.0f;
    m_damage.m_amount *= VorlanceDistanceFactor(ratio);
    ScaleDamageByWeaponSystem();
}

void Vorlance::Render(Quarn3D_Camera*) {
    const VorlanceClass& c = GetVorlanceClass();
    Quarn3D_Sprite* sprite = FindSprite(c.m_sprite);
    if (!sprite) return;
    // Goes from the minimum to the maximum with the radius fraction, so 1 to 3 at 0.5 gives 2, and
    // is cut at 15.
    const float width =
        std::min(15.0f, c.m_minRadiusOfBeam + (c.m_maxRadiusOfBeam - c.m_minRadiusOfBeam) * m_radiusFraction);
    // Brightness is put into the colour: it follows the intensity, and after removal the fade as
    // well.
    float a = m_intensity;
    if (IsDead()) a *= m_fade;
    sprite->SetColor(Quarn3D_Color(std::min(1.0f, a * m_color.r), std::min(1.0f, a * m_color.g),
                                   std::min(1.0f, a * m_color.b)));
    sprite->DrawBeam(m_startPos, m_endPos, width, width);
}

void Vorlance::UpdateLight() {
    AddClassLight(m_startPos);
    AddClassLight(m_endPos);
}

// --- the toggled beam ---

// As a mine: a local toggled beam takes no lockstep handle.
BeamToggle::BeamToggle(BeamToggleClass& toggleClass, bool local) : Ordnance(toggleClass, local) {
    m_kindFlags |= KIND_TOGGLED_BEAM;
}

void BeamToggle::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Ordnance::Init(hardpoint, transform, weapon, local);
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        Remove();
        return;
    }
    owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    m_endPos = Apply(transform, Vector3(0.0f, 0.0f, m_class->m_shotSpeed));
}

// Without an owner the start stays where it last was. With a target, the end rides on the impact
// point or on a shield in the way, and the target is struck on each step without the scaling by dt
// that Beam::Strike does. Without a target, the end lies m_shotSpeed along the beam's own z axis.
void BeamToggle::Simulate(float dt) {
    if (GameObject* owner = GetOwnerCraft()) owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    SetPosition(m_startPos);
    m_lifeTimer -= dt;
    if (GameObject* target = GetTargetObject()) {
        m_endPos = Apply(target->GetMatrix(), m_impact.point);
        auto* shield = dynamic_cast<ShieldSystem*>(target->GetSystem(SYSTEM_SHIELDS));
        ImpactRecord impact;
        Vector3 hit;
        if ((target->m_kindFlags & Entity::KIND_CRAFT) && shield && shield->m_health > 0.0f &&
            IntersectShield(*target, m_startPos, m_endPos, impact, hit))
            m_endPos = hit;
        HitTarget(target, nullptr, true);
    } else {
        m_endPos = Apply(GetMatrix(), Vector3(0.0f, 0.0f, m_class->m_shotSpeed));
    }
}

void BeamToggle::SetImpactInfo(const ImpactRecord& impact) {
    Ordnance::SetImpactInfo(impact);
    GameObject* target = GetTargetObject();
    if (!target) return;
    m_endPos = Apply(target->GetMatrix(), m_impact.point);
    auto* shield = dynamic_cast<ShieldSystem*>(target->GetSystem(SYSTEM_SHIELDS));
    ImpactRecord shieldImpact;
    Vector3 hit;
    if (!m_class->m_ignoreShield && shield && shield->m_health > 0.0f &&
        IntersectShield(*target, m_startPos, m_endPos, shieldImpact, hit)) {
        m_endPos = hit;
        // The mark is made here, when an impact is set, while Simulate only shortens the beam at
        // the shield; made there, it would be added again on each step.
        ShieldHitAtWorldPoint(*target, m_endPos, m_class->m_shieldGeometry, m_class->m_shieldDuration, 1);
    }
}

void BeamToggle::Stop() {
    // The weapon is told before Remove, while the shot has not yet been removed, and only if the
    // owner and the weapon still exist.
    if (GetOwnerCraft())
        if (Weapon* weapon = GetLiveWeapon()) weapon->OnShotEnded(this);
    Remove();
}

bool BeamToggle::Save(FileWriter& w) const {
    return Ordnance::Save(w) && FileWriteVector(w, m_startPos, "startPos") &&
           FileWriteVector(w, m_endPos, "endPos");
}

// Reads in the order of Save and, as for the other beams, refuses end points that are not finite.
bool BeamToggle::Load(FileReader& r) {
    if (!(Ordnance::Load(r) && FileReadVector(r, m_startPos) && FileReadVector(r, m_endPos))) return false;
    if (!IsFinite(m_startPos) || !IsFinite(m_endPos)) {
        LERROR("Beam: a saved toggled beam of %s holds a field that is not finite: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    return true;
}

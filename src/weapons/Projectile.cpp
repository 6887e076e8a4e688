/*
 * Flies bullets and missiles and builds the records that create them. A record's DeriveFromOdf
 * makes a new record from a parameter file and its NewOrdnance makes a shot, which is set up by
 * Init and then moved by Simulate until it hits or its life timer runs out. A bullet takes its
 * lead in Init, flies straight and, planets aside, tests only its own target; a missile starts
 * homing after its seek time and can hit other objects in its path. Both aim at m_impact.point,
 * kept in the target's frame so that it moves with the target.
 */
#include "weapons/Projectile.h"

#include <algorithm>
#include <cmath>

#include "object/WorldEffectHooks.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ShieldSystem.h"
#include "object/Upgrade.h"
#include "object/ShipSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "terrain/BlackHole.h"
#include "terrain/Planet.h"
#include "weapons/Beam.h"
#include "weapons/Mine.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/Weapon.h"

using namespace ordnance_kinds;

// The starting values are repeated in the registrars below, so a changed default has to be changed
// in both places.
float cfg_SHRAPNEL_SPREAD = 0.5f;
float cfg_SHRAPNEL_LAUNCH_SPEED_MIN = 15.0f;
float cfg_SHRAPNEL_LAUNCH_SPEED_VARIANCE = 15.0f;
int cfg_SHRAPNEL_VARIATIONS = 9;
int cfg_SHRAPNEL_PER_BURST_MIN = 12;
int cfg_SHRAPNEL_PER_BURST_VARIANCE = 4;
float cfg_SHRAPNEL_CULLING_DISTANCE_SQR = 490000.0f;
float cfg_DAMAGE_HOLE_SIZE = 6.0f;
float cfg_explosiveImpulseVexonDamageMultiplier = 0.02f;
float cfg_explosiveImpulseVexonBleedMultiplier = 0.5f;

namespace {
const char* const kPath = "Source/Ordnance/Missile";
float s_vexonDamage = 50.0f;
// Each registrar binds a configuration name to the address of its variable during static
// initialisation. The variables have constant initialisers and are therefore set before any
// registrar runs.
LConfigValue::Registrar s_r1("cfg_SHRAPNEL_SPREAD", kPath, &cfg_SHRAPNEL_SPREAD, 0.5f, true);
LConfigValue::Registrar s_r2("cfg_SHRAPNEL_LAUNCH_SPEED_MIN", kPath, &cfg_SHRAPNEL_LAUNCH_SPEED_MIN, 15.0f,
                             true);
LConfigValue::Registrar s_r3("cfg_SHRAPNEL_LAUNCH_SPEED_VARIANCE", kPath, &cfg_SHRAPNEL_LAUNCH_SPEED_VARIANCE,
                             15.0f, true);
LConfigValue::Registrar s_r4("cfg_SHRAPNEL_VARIATIONS", kPath, &cfg_SHRAPNEL_VARIATIONS, 9, true);
LConfigValue::Registrar s_r5("cfg_SHRAPNEL_PER_BURST_MIN", kPath, &cfg_SHRAPNEL_PER_BURST_MIN, 12, true);
LConfigValue::Registrar s_r6("cfg_SHRAPNEL_PER_BURST_VARIANCE", kPath, &cfg_SHRAPNEL_PER_BURST_VARIANCE, 4,
                             true);
LConfigValue::Registrar s_r7("cfg_SHRAPNEL_CULLING_DISTANCE_SQR", kPath, &cfg_SHRAPNEL_CULLING_DISTANCE_SQR,
                             490000.0f, true);
LConfigValue::Registrar s_r8("cfg_DAMAGE_HOLE_SIZE", kPath, &cfg_DAMAGE_HOLE_SIZE, 6.0f, true);
LConfigValue::Registrar s_r9("cfg_explosiveImpulseVexonDamageMultiplier", kPath,
                             &cfg_explosiveImpulseVexonDamageMultiplier, 0.02f, true);
LConfigValue::Registrar s_r10("cfg_explosiveImpulseVexonBleedMultiplier", kPath,
                              &cfg_explosiveImpulseVexonBleedMultiplier, 0.5f, true);
// Registered for the configuration files; nothing reads it.
LConfigValue::Registrar s_r11("g_vexonDamage", kPath, &s_vexonDamage, 50.0f, true);

// Falls back to the given colour when the shot has no owner or team colours are switched off.
// Callers pass their present m_color, which then stays unchanged.
Quarn3D_Color TeamColourOf(GameObject* owner, const Quarn3D_Color& otherwise) {
    if (!owner || !NORMAL_WEAPON_TEAM_COLOR) return otherwise;
    const Vector3 c = owner->GetTeamColor();
    return Quarn3D_Color(c.x, c.y, c.z);
}

void DrawTorpedo(const OrdnanceClass& c, const Quarn3D_Color& colour, const Vector3& at,
                 Quarn3D_Camera* camera) {
    Quarn3D_Sprite* sprite = FindSprite(c.m_sprite);
    if (!sprite) return;
    // The sprite comes from the global database and is shared by every shot that names it, so the
    // colour is set before each draw; otherwise the last shot's colour would show.
    sprite->SetColor(colour);
    sprite->DrawScaled(camera, at, c.m_radius);
}
}  // namespace

// --- records ---

BulletClass::BulletClass() : BulletClass(kTag) {}
// Derived records pass their own tag through this constructor, so that a root record carries the
// tag of its kind.
BulletClass::BulletClass(OrdnanceKindTag tag) {
    m_kindTag = tag;
    m_shieldGeometry = kShieldEntry;
}
BulletClass::BulletClass(const BulletClass& base, ParameterDB& file) : OrdnanceClass(base, file) {
    // Set again because this constructor does not go through the tag one. It runs after the base
    // constructor and so replaces whatever that left in the field.
    m_shieldGeometry = kShieldEntry;
}
// The new record takes this one as its base for the values the file does not give. Each derived
// kind overrides this and NewOrdnance, or its files would yield plain bullets.
ObjectClass* BulletClass::DeriveFromOdf(ParameterDB& file) { return new BulletClass(*this, file); }
Ordnance* BulletClass::NewOrdnance(bool local) { return new Bullet(*this, local); }

PulseVorlanceClass::PulseVorlanceClass() : BulletClass(kTag) {}
ObjectClass* PulseVorlanceClass::DeriveFromOdf(ParameterDB& file) {
    return new PulseVorlanceClass(*this, file);
}
Ordnance* PulseVorlanceClass::NewOrdnance(bool local) { return new PulseVorlance(*this, local); }

MissileClass::MissileClass() : MissileClass(kTag) {}
MissileClass::MissileClass(OrdnanceKindTag tag) {
    m_kindTag = tag;
    m_shieldGeometry = kShieldEntry;
}
MissileClass::MissileClass(const MissileClass& base, ParameterDB& file) : OrdnanceClass(base, file) {
    // A file that leaves out one of the values read with a base fallback inherits it from the
    // parent record.
    file.GetFloat("seekTime", m_seekTime, base.m_seekTime);
    float halfLife = 1.0f;
    file.GetFloat("dragHalfLife", halfLife, 1.0f);
    // The turn rate is the reciprocal of the half-life: 0.5 in the file gives a rate of 2, so a
    // shorter half-life makes a more agile missile.
    m_turnRate = 1.0f / halfLife;
    file.GetFloat("explosiveImpulse", m_explosiveImpulse, base.m_explosiveImpulse);
    file.GetFloat("explosiveTime", m_explosiveTime, base.m_explosiveTime);
    file.GetFloat("explosiveLinearScale", m_explosiveLinearScale, base.m_explosiveLinearScale);
    file.GetString("entryWoundDecal", m_entryWoundDecal, sizeof(m_entryWoundDecal), "");
    file.GetString("exitWoundDecal", m_exitWoundDecal, sizeof(m_exitWoundDecal), "");
    m_shieldGeometry = kShieldEntry;
}
ObjectClass* MissileClass::DeriveFromOdf(ParameterDB& file) { return new MissileClass(*this, file); }
Ordnance* MissileClass::NewOrdnance(bool local) { return new Missile(*this, local); }

void MissileClass::ApplyExplosiveImpulse(const ImpactRecord& impact, const DamageInfo& damage,
                                         GameObject* target, float dealt, bool) const {
    // The record supplies impulse, time and linear scale, and the configuration supplies the two
    // multipliers. The unnamed last parameter is not used.
    ApplyOrdnanceImpulse(impact, damage, target, dealt, m_explosiveImpulse, m_explosiveTime,
                         m_explosiveLinearScale, cfg_explosiveImpulseVexonDamageMultiplier,
                         cfg_explosiveImpulseVexonBleedMultiplier);
}

VexonTorpedoClass::VexonTorpedoClass() : MissileClass(kTag) {}
ObjectClass* VexonTorpedoClass::DeriveFromOdf(ParameterDB& file) {
    return new VexonTorpedoClass(*this, file);
}
Ordnance* VexonTorpedoClass::NewOrdnance(bool local) { return new VexonTorpedo(*this, local); }

KelvoronTorpedoClass::KelvoronTorpedoClass() : MissileClass(kTag) {}
ObjectClass* KelvoronTorpedoClass::DeriveFromOdf(ParameterDB& file) {
    return new KelvoronTorpedoClass(*this, file);
}
// The local flag is kept: a proxy's launcher must not put its shot into
// one machine's lockstep list.
Ordnance* KelvoronTorpedoClass::NewOrdnance(bool local) { return new KelvoronTorpedo(*this, local); }

float KelvoronTorpedoClass::RateTarget(SpecialSituation&, GameObject* target, const WeaponClass&) const {
    Craft* craft = dynamic_cast<Craft*>(target);
    // The null test also covers the case where the cast failed because there was no target; a
    // target that is not a craft goes on with an attack power of 0.
    if (!target || (craft && craft->IsDerelict())) return 0.0f;
    const float attack = craft ? craft->GetCraftClass().m_attackPower : 0.0f;
    float share = 0.0f;
    // The share stays 0 without shields, with shields down or with no shield capacity, which also
    // keeps the division away from zero.
    if (auto* shield = dynamic_cast<ShieldSystem*>(target->GetSystem(SYSTEM_SHIELDS)))
        if (!shield->m_shieldsDown && shield->m_maxShieldHitPoints > 0.0f)
            share = shield->m_shieldHitPoints / shield->m_maxShieldHitPoints;
    // An attack power of 0.8 with half the shield left rates 0.4 + 0.125 = 0.525; the black hole
    // case below doubles that to 1.05, so a rating may exceed 1.
    const float rating = 0.5f * attack + 0.25f * share;
    // Worth twice as much where it can drive a working ship into a black hole.
    if (target->IsSystemWorking(SYSTEM_ENGINES) && FindBlackHoleNear(target->GetPosition(), 160000.0f))
        return rating * 2.0f;
    return rating;
}

int32_t ShrapnelBurstCount(SRandom& random) {
    return static_cast<int32_t>(random.Rand(static_cast<uint32_t>(std::max(0, cfg_SHRAPNEL_PER_BURST_MIN)))) +
           cfg_SHRAPNEL_PER_BURST_VARIANCE;
}

// Compares squares to spare a root. The default of 490000 is 700 squared: a camera 699 away
// (488601) is in reach, one exactly 700 away is not.
bool ShrapnelInReach(double cameraDistanceSquared) {
    return cameraDistanceSquared < double(cfg_SHRAPNEL_CULLING_DISTANCE_SQR);
}

// --- aiming ---

Vector3 InterceptDirection(const Vector3& P, const Vector3& A, const Vector3& v, float s) {
    // Finds the unit direction in which a shot of speed s meets a target moving at v. The part of
    // v across the line of sight, divided by s, becomes the sideways part of the direction, and
    // the rest goes along the line. With the target at (100, 0, 0) from P, v = (0, 0, 30) and s =
    // 50, t is (0, 0, 0.6) and the result (0.8, 0, 0.6): the shot drifts sideways at 30, as the
    // target does.
    const Vector3 u = Unit(A - P);
    // A shot with almost no speed has no lead to compute, and the division by s below would blow
    // up.
    if (s < 0.001f) return u;
    const double vu = double(v.x) * u.x + double(v.y) * u.y + double(v.z) * u.z;
    const Vector3 t = (v - u * static_cast<float>(vu)) * (1.0f / s);
    const double t2 = t.LengthSquared();
    // A lead the shot can't reach aims straight at the point.
    if (!(t2 < 0.99)) return u;
    return t + u * static_cast<float>(std::sqrt(1.0 - t2));
}

// Moves the relative velocity towards the desired one by at most step, and lands exactly on it
// when closer than that, so it can't overshoot and swing about it. From (30, 0, 0) towards (0, 40,
// 0) the gap is 50 long; a step of 5 gives (27, 4, 0).
Vector3 HomingTurn(const Vector3& rel, const Vector3& desired, float step) {
    const Vector3 d = desired - rel;
    const double d2 = d.LengthSquared();
    if (d2 == 0.0) return rel;
    if (d2 >= double(step) * step) return rel + Unit(d) * step;
    return desired;
}

// --- the bullet ---

Bullet::Bullet(BulletClass& bulletClass, bool local) : Ordnance(bulletClass, local) {
    m_kindFlags |= KIND_PROJECTILE;
}

// Covers shots destroyed in mid-flight, whose handle would be lost with the effect still running.
// After a hit or an expiry the handle is already 0 and this does nothing.
Bullet::~Bullet() { StopEffect(m_weaponEffect); }

void Bullet::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Ordnance::Init(hardpoint, transform, weapon, local);
    Aim(0.0f);
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    // The start point is kept because PulseVorlance draws its tail back towards it.
    owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    // A restored shot keeps its saved place (its start point comes with it).
    if (IsRestoring()) return;
    const OrdnanceClass::Effect& effect = m_class->m_weaponEffect;
    m_weaponEffect = StartEffect(effect.m_definition, effect.m_size, m_startPos, Vector3Zero, Vector3Zero);
    SetPosition(m_startPos);
}

// Turns the shot to meet its aim point, allowing for the target's velocity. Without a target, or
// with the shot exactly on the aim point, the launch direction stands.
void Bullet::Aim(float) {
    GameObject* target = GetTargetObject();
    if (!target) return;
    const Vector3 P = GetTransformPosition();
    const Vector3 A = Apply(target->GetMatrix(), m_impact.point);
    const Vector3 dir = InterceptDirection(P, A, target->m_velocity, m_class->m_shotSpeed);
    if (dir.LengthSquared() == 0.0) return;
    Matrix34 look;
    Matrix34LookDirection(look, P, dir);
    SetTransform(look);
}

void Bullet::Simulate(float dt) {
    // Cutting the step to the life that is left brings the timer down to exactly 0 in the last
    // step. The negated test below also ends a shot whose timer is not a number.
    dt = std::min(dt, m_lifeTimer);
    m_lifeTimer -= dt;
    if (!(m_lifeTimer > 0.0f)) {
        StopEffect(m_weaponEffect);
        if (!IsDead()) Remove();
        return;
    }
    // A shot inside a live planet other than its target vanishes likewise.
    const Vector3 P = GetTransformPosition();
    // The target is left out because a shot aimed at a planet would otherwise vanish on entering
    // it, before it reached its aim point.
    if (Planet::IsInsideAnyPlanet(P, GetTargetObject())) {
        StopEffect(m_weaponEffect);
        if (!IsDead()) Remove();
        return;
    }
    const float travel = dt * m_class->m_shotSpeed;
    // Row 2 of the matrix is the flight direction that Aim set; Simulate moves the shot along it
    // without turning it.
    Vector3 next = P + GetMatrix().GetRow(2) * travel;
    if (GameObject* target = GetTargetObject()) {
        const Vector3 A = Apply(target->GetMatrix(), m_impact.point);
        const double reach = double(travel) * travel;
        // The shield is null when the class ignores shields, the target is not a craft or the
        // shield is not working. The distance to the aim point then decides alone.
        ShieldSystem* shield = m_class->m_ignoreShield || !(target->m_kindFlags & Entity::KIND_CRAFT)
                                   ? nullptr
                                   : WorkingShield(*target);
        if (shield) {
            ImpactRecord impact;
            Vector3 hit;
            if (IntersectShield(*target, P, next, impact, hit)) {
                // Moved first, so that the shield flare, the sparks and the shot's final position
                // share the point on the shield.
                next = hit;
                HitTarget(target, nullptr, true);
                ShieldHitAtWorldPoint(*target, next, m_class->m_shieldGeometry, m_class->m_shieldDuration, 1);
                // The sparks run out on their own.
                const OrdnanceClass::Effect& e = m_class->m_effectOnHitShields;
                StartEffect(e.m_definition, e.m_size, next, Vector3Zero, Vector3Zero);
                StopEffect(m_weaponEffect);
            } else if (reach > (A - P).LengthSquared()) {
                // The step did not cross the shield, yet it is longer than the distance left to
                // the aim point, so it counts as a hit on the hull.
                HitTarget(target, nullptr, true);
                const OrdnanceClass::Effect& e = m_class->m_effectOnHitHull;
                StartEffect(e.m_definition, e.m_size, next, Vector3Zero, Vector3Zero);
                StopEffect(m_weaponEffect);
            }
        } else if (reach > (A - P).LengthSquared()) {
            // The aim point is reached when the step is longer than the distance left: a travel of
            // 10 gives 100 against 81 for a point 9 away. The shot is then put on the point itself
            // and not beyond it.
            HitTarget(target, nullptr, true);
            next = A;
            StopEffect(m_weaponEffect);
        }
    }
    // A hit has cleared the handle through StopEffect, so this moves only the effect of a shot
    // still in flight.
    MoveEffect(m_weaponEffect, next, nullptr);
    SetPosition(next);
}

bool Bullet::Save(FileWriter& w) const {
    return Ordnance::Save(w) && FileWriteVector(w, m_startPos, "startPos");
}

bool Bullet::Load(FileReader& r) {
    // The base part is read first, in the order in which Save wrote it.
    if (!(Ordnance::Load(r) && FileReadVector(r, m_startPos))) return false;
    if (!IsFinite(m_startPos)) {
        LERROR("Bullet: a saved shot of %s starts at a point that is not finite: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    return true;
}

void PulseVorlance::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Bullet::Init(hardpoint, transform, weapon, local);
    m_color = TeamColourOf(GetOwnerCraft(), m_color);
}

// The vector from the shot back to its start, cut to the class's length. With a length of 20 the
// tail is 5 long when the shot is 5 out, and stays at 20 from there on.
Vector3 PulseVorlance::GetTail() const {
    Vector3 tail = m_startPos - GetTransformPosition();
    if (tail.Length() >= m_class->m_length) tail = Unit(tail) * m_class->m_length;
    return tail;
}

void PulseVorlance::Render(Quarn3D_Camera*) {
    Quarn3D_Sprite* sprite = FindSprite(m_class->m_sprite);
    if (!sprite) return;
    sprite->SetColor(m_color);
    const Vector3 p = GetTransformPosition();
    sprite->DrawBeam(p, p + GetTail(), m_class->m_radius, m_class->m_radius);
}

// --- the missile ---

Missile::Missile(MissileClass& missileClass, bool local) : Ordnance(missileClass, local) {
    m_kindFlags |= KIND_MISSILE;
}

Missile::~Missile() = default;

float Missile::GetSpeed() const { return m_class->m_shotSpeed; }

void Missile::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Ordnance::Init(hardpoint, transform, weapon, local);
    m_speed = GetSpeed();
    GameObject* owner = GetOwnerCraft();
    // The velocity lives in the motion state, which the save keeps.
    m_velocity = transform.GetRow(2) * m_speed + (owner ? owner->m_velocity : Vector3(0.0f, 0.0f, 0.0f));
    // Until this timer falls below zero the missile flies straight on.
    m_seekTimer = GetMissileClass().m_seekTime;
}

void Missile::ThrowShrapnel(const Vector3& at, int32_t count) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    SRandom& random = *g_freeRandom;
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 dir = Unit(random.RandUnitVector() * cfg_SHRAPNEL_SPREAD +
                                 Unit(m_impact.direction) * (1.0f - cfg_SHRAPNEL_SPREAD));
        const float speed =
            cfg_SHRAPNEL_LAUNCH_SPEED_MIN + random.RandScaled(cfg_SHRAPNEL_LAUNCH_SPEED_VARIANCE);
        const uint32_t variation = random.Rand(static_cast<uint32_t>(std::max(0, cfg_SHRAPNEL_VARIATIONS)));
        // The draws above are made even without an engine; only the piece itself is left out.
        if (engine) ThrowShrapnelPiece(at, dir * speed, static_cast<int32_t>(variation));
    }
}

void Missile::Simulate(float dt) {
    if (IsDead()) return;
    dt = std::min(dt, m_lifeTimer);
    m_lifeTimer -= dt;
    if (!(m_lifeTimer > 0.0f)) {
        Remove();
        return;
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (Quarn3D_Sprite* sprite = FindSprite(m_class->m_sprite); sprite && engine)
        sprite->Animate(engine->GetTime());

    const Vector3 P = GetTransformPosition();
    GameObject* target = GetTargetObject();
    m_seekTimer -= dt;
    if (target && m_seekTimer < 0.0f) {
        const Vector3 A = Apply(target->GetMatrix(), m_impact.point);
        const Vector3 vT = target->m_velocity;
        // Homing works relative to the target's velocity, which is taken off here and added back
        // after the turn. A fully turned missile thus closes on its aim point at m_speed however
        // the target moves.
        const Vector3 rel = m_velocity - vT;
        const Vector3 toward = Unit(A - P);
        // An aim point at the missile itself gives no direction to turn to.
        if (toward.LengthSquared() > 0.0) {
            // The greatest change of velocity in this step: 0.1 seconds at a turn rate of 2 and a
            // speed of 50 allow 10.
            const float step = dt * GetMissileClass().m_turnRate * m_speed;
            m_velocity = HomingTurn(rel, toward * m_speed, step) + vT;
        }
    }
    Vector3 next = P + m_velocity * dt;
    MoveTrail(m_velocity);
    // A missile goes when its target is dead, without a hit test for this step. One that has no
    // target at all flies on until it hits something or its life ends.
    if (target && target->IsDead()) {
        Remove();
        return;
    }
    // A step without movement has no direction and no segment to test for a hit.
    if (next.x == P.x && next.y == P.y && next.z == P.z) {
        SetPosition(next);
        return;
    }
    const Vector3 dir = Unit(next - P);
    bool shieldHit = false;
    ImpactRecord impact;
    Vector3 h;
    // Testing the whole segment keeps a fast missile from jumping over an object between two
    // steps. The object hit need not be the target.
    if (GameObject* hitObject = FindSegmentHit(P, next, false, shieldHit, impact, h)) {
        next = h;
        GameObject* owner = GetOwnerCraft();
        // The lockstep shot of a directly controlled craft leaves the hit to
        // its local twin: the same answer on every machine.
        if ((owner && !owner->IsHostileTo(*hitObject)) || (m_directControl && !m_local)) {
            // A missile stopped by an object its owner is not hostile to disappears without
            // dealing damage.
            Remove();
            return;
        }
        if (!shieldHit) {
            // The exit point (a ray from h + dir x 2 x radius back to h) would
            // place an exit-wound decal ("exitWoundDecal"), but the decal lists
            // take no records from hits (they hold a loaded game's marks), so
            // it is not looked for.
            if (hitObject->m_kindFlags & Entity::KIND_CRAFT) {
                // ApplyHullDamage takes the point and direction in the object's own frame, so they
                // are converted before it is called.
                Matrix34::InverseTransformPoint(m_impact.point, hitObject->GetMatrix(), h);
                Matrix34::InverseRotateVector(m_impact.direction, hitObject->GetMatrix(), dir);
                const OrdnanceClass::Effect& e = m_class->m_effectOnHitHull;
                StartEffect(e.m_definition, e.m_size, h, Vector3Zero, h - hitObject->GetTransformPosition());
                const int32_t n = ShrapnelBurstCount(*g_freeRandom);
                // Stays 0 when the burst is not shown, for want of a camera or because the object
                // is too far from it.
                m_lastShrapnel = 0;
                Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
                if (camera && n > 0 &&
                    ShrapnelInReach(
                        (camera->GetPosition() - hitObject->GetTransformPosition()).LengthSquared())) {
                    m_lastShrapnel = n;
                    ThrowShrapnel(h, n);
                }
                // A directly controlled shot that gets this far is the local twin, which must not
                // cut holes in the shared model. The size comes from RandomFor so that lockstep
                // shots cut the same hole on every machine; the draw has to stay outside the
                // camera test above, or machines with different views would fall out of step.
                if (!m_directControl) {
                    const float size = 1.0f + RandomFor(m_local).RandScaled(cfg_DAMAGE_HOLE_SIZE);
                    hitObject->ApplyHullDamage(m_impact.point, size, m_impact.direction);
                }
            }
            const float dealt = HitTarget(hitObject, &h, true);
            // The impulse needs the damage that HitTarget returned, so it comes after it.
            if (!m_directControl && hitObject->CanBeDamaged(dealt)) ApplyExplosiveImpulse(dealt);
        } else {
            HitTarget(hitObject, &h, true);
            ShieldHitAtWorldPoint(*hitObject, h, m_class->m_shieldGeometry, m_class->m_shieldDuration, 1);
            // The sparks are only a picture, so a hit out of view can go without them; the damage
            // and the shield flare above do not depend on the camera.
            if ((hitObject->m_kindFlags & Entity::KIND_CRAFT) && InCameraView(h)) {
                const OrdnanceClass::Effect& e = m_class->m_effectOnHitShields;
                StartEffect(e.m_definition, e.m_size, h, Vector3Zero, h - hitObject->GetTransformPosition());
            }
        }
    }
    // After a hit, next is the hit point, so the missile ends there and not at the far end of its
    // step.
    SetPosition(next);
    if (m_instance) m_instance->SetDirection(dir);
}

bool Missile::Save(FileWriter& w) const {
    return Ordnance::Save(w) && FileWriteFloats(w, &m_seekTimer, 4, "seekTimer");
}

// A timer that is not a number would never compare below zero, and the missile would never home.
// The speed is not saved but worked out again from the record and the owner.
bool Missile::Load(FileReader& r) {
    if (!(Ordnance::Load(r) && FileReadFloats(r, &m_seekTimer, 4))) return false;
    if (std::isnan(m_seekTimer)) {
        LERROR("Missile: a saved shot of %s has a seek time that is not a number: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    m_speed = GetSpeed();
    return true;
}

float VexonTorpedo::GetSpeed() const {
    // The owner's speed upgrades apply to the class's speed.
    const GameObject* owner = GetOwnerCraft();
    // Without an owner or an upgrade handler the class's speed stands. Simulate uses the value
    // stored in m_speed, so an upgrade gained during the flight does not speed up the shot.
    const UpgradeHandler* upgrades = owner ? owner->GetUpgradeHandler() : nullptr;
    return upgrades ? upgrades->Evaluate("vexonSpeedUpgrade", m_class->m_shotSpeed) : m_class->m_shotSpeed;
}

void VexonTorpedo::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    // The base Init comes first, since the owner whose colour is taken is looked up after it.
    Missile::Init(hardpoint, transform, weapon, local);
    m_color = TeamColourOf(GetOwnerCraft(), m_color);
}

void VexonTorpedo::Render(Quarn3D_Camera* camera) {
    DrawTorpedo(*m_class, m_color, GetTransformPosition(), camera);
}

void KelvoronTorpedo::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Missile::Init(hardpoint, transform, weapon, local);
    m_color = TeamColourOf(GetOwnerCraft(), m_color);
}

void KelvoronTorpedo::Render(Quarn3D_Camera* camera) {
    DrawTorpedo(*m_class, m_color, GetTransformPosition(), camera);
}

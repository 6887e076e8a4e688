// Special bullets: the farvault drive, the shells that end at their aimed
// point and the rolling nanites.
#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/SpecialSituation.h"

using namespace ordnance_kinds;

// --- farvault drive ---

FarvaultDriveClass::FarvaultDriveClass() : BulletClass(kTag) {}

// Both values fall back to 0 and not to the base's, so each parameter file that needs them has to
// state them.
FarvaultDriveClass::FarvaultDriveClass(const FarvaultDriveClass& base, ParameterDB& file)
    : BulletClass(base, file) {
    m_kindTag = kTag;
    file.GetFloat("initialDistance", m_initialDistance, 0.0f);
    file.GetFloat("scaleSize", m_scaleSize, 0.0f);
}

ObjectClass* FarvaultDriveClass::DeriveFromOdf(ParameterDB& file) {
    return new FarvaultDriveClass(*this, file);
}
Ordnance* FarvaultDriveClass::NewOrdnance(bool local) { return new FarvaultDrive(*this, local); }

void FarvaultDrive::SetTargetLocation(float x, float y, float z) {
    Vector3 p(x, y, z);
    // The jump's point comes from an order: a point that is not finite
    // stays where the ship is, and every point is held inside the map.
    if (!IsFinite(p)) {
        LLOG(LogDefaultSource(), LOG_WARN, "FarvaultDrive: a jump point that is not finite is refused\n");
        // With no owner left, the drive's own position is the fallback. Either one still goes
        // through the clamp below.
        const GameObject* owner = GetOwnerCraft();
        p = owner ? owner->GetTransformPosition() : GetTransformPosition();
    }
    GetTerramap().Clamp(p, true);
    Bullet::SetTargetLocation(p.x, p.y, p.z);
}

// Puts the drive ahead of its ship along the ship's forward row and orders the ship to fly there.
// With the ship at (0, 0, 0), facing (0, 0, 1), and an initial distance of 50, the drive stands at
// (0, 0, 50).
void FarvaultDrive::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Bullet::Init(hardpoint, transform, weapon, local);
    SetTransform(transform);
    m_lifeTimer = m_class->m_lifeSpan;
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    const auto& c = static_cast<const FarvaultDriveClass&>(*m_class);
    SetPosition(owner->GetTransformPosition() + owner->GetMatrix().GetRow(2) * c.m_initialDistance);
    // Skipped while a game is being restored, so that loading does not give the ship a new order.
    if (!IsRestoring()) owner->SetCommand(AiCmdInfo(CMD_GO, GetTransformPosition(), 0, false));
}

// The drive itself does not fly. It turns toward the jump point once, waits until its life runs
// out and then moves the owner to that point in one go. If the owner is gone there is nothing to
// move, and the drive just ends.
void FarvaultDrive::Simulate(float dt) {
    if (IsDead()) return;
    m_lifeTimer -= dt;
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        Remove();
        return;
    }
    const auto& c = static_cast<const FarvaultDriveClass&>(*m_class);
    // The pose is set only on the first step. A target changed later still changes where the ship
    // lands, but no longer where the drive stands or faces.
    if (m_firstTime) {
        const Vector3 dir = Unit(m_targetLocationPos - owner->GetTransformPosition());
        // A zero direction, as when the ship already is at the jump point, gives nothing to look
        // along, so the pose from Init is kept.
        if (dir.LengthSquared() > 0.0) {
            Matrix34 look;
            Matrix34LookDirection(look, owner->GetTransformPosition() + dir * c.m_initialDistance, dir);
            SetTransform(look);
        }
        m_firstTime = false;
    }
    if (m_lifeTimer < 0.0f) {
        owner->SetPosition(m_targetLocationPos);
        // Replaces the go order from Init, which would otherwise still name the place where the
        // drive stood before the jump.
        owner->SetCommand(AiCmdInfo(CMD_STOP));
        Remove();
    }
}

bool FarvaultDrive::Save(FileWriter& w) const {
    return Bullet::Save(w) && FileWriteBool(w, m_firstTime, "firstTime");
}

bool FarvaultDrive::Load(FileReader& r) {
    if (!Bullet::Load(r) || !FileReadBool(r, m_firstTime)) return false;
    // The loaded point did not pass through SetTargetLocation, and Simulate makes it the owner's
    // position, so it is checked here again.
    if (!IsFinite(m_targetLocationPos)) {
        LERROR("FarvaultDrive: a saved drive's jump point is not finite: refused\n");
        return false;
    }
    return true;
}

// --- artillery ---

ArtilleryClass::ArtilleryClass() : BulletClass(kTag) {}

ArtilleryClass::ArtilleryClass(const ArtilleryClass& base, ParameterDB& file) : BulletClass(base, file) {
    m_kindTag = kTag;
    m_explosionName = base.m_explosionName;
    char name[64] = "";
    // A missing or empty name keeps the explosion inherited from the base, while the blast radius
    // below falls back to a fixed 100.
    if (file.GetString("explosionName", name, sizeof(name), "") && name[0]) m_explosionName.SetName(name);
    file.GetFloat("blastRadius", m_blastRadius, 100.0f);
}

ObjectClass* ArtilleryClass::DeriveFromOdf(ParameterDB& file) { return new ArtilleryClass(*this, file); }
Ordnance* ArtilleryClass::NewOrdnance(bool local) { return new Artillery(*this, local); }

void Artillery::Simulate(float dt) {
    if (IsDead()) return;
    // The last step is cut to the life that is left, so the shell does not fly beyond its range:
    // with 0.05 left, a dt of 0.1 and a speed of 200 the step is 10, not 20. The subtraction then
    // gives exactly 0, which counts as spent.
    dt = std::min(dt, m_lifeTimer);
    m_lifeTimer -= dt;
    const bool spent = !(m_lifeTimer > 0.0f);
    const float step = dt * m_class->m_shotSpeed;
    MoveTrail(GetMatrix().GetRow(2) * m_class->m_shotSpeed);
    const Vector3 P = GetTransformPosition();
    // Compares squares to save a root. With 12 to go and a step of 10, 100 > 144 fails and the
    // shell flies on; with 2 left, 100 > 4 holds and it is put exactly on its point. This stretch
    // is not searched for hits, as the shell ends here anyway.
    if (double(step) * step > (m_targetLocationPos - P).LengthSquared()) {
        SetPosition(m_targetLocationPos);
        Remove();
        return;
    }
    const Vector3 next = P + GetMatrix().GetRow(2) * step;
    bool shield = false;
    ImpactRecord impact;
    Vector3 hit;
    SetPosition(next);
    // A hostile object on the way ends the shell at the step's end.
    if (FindSegmentHit(P, next, true, shield, impact, hit) || spent) Remove();
}

void Artillery::Render(Quarn3D_Camera* camera) {
    Quarn3D_Sprite* sprite = FindSprite(m_class->m_sprite);
    if (!sprite) return;
    sprite->SetColor(m_color);
    sprite->DrawScaled(camera, GetTransformPosition(), m_class->m_radius);
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) sprite->Animate(engine->GetTime());
}

// --- ion storm torpedo ---

IonStormTorpedoClass::IonStormTorpedoClass() : BulletClass(kTag) {}

IonStormTorpedoClass::IonStormTorpedoClass(const IonStormTorpedoClass& base, ParameterDB& file)
    : BulletClass(base, file) {
    m_kindTag = kTag;
    file.GetString("objectName", m_objectName, sizeof(m_objectName), "mnebula3");
}

ObjectClass* IonStormTorpedoClass::DeriveFromOdf(ParameterDB& file) {
    return new IonStormTorpedoClass(*this, file);
}
Ordnance* IonStormTorpedoClass::NewOrdnance(bool local) { return new IonStormTorpedo(*this, local); }

// Flies straight ahead until it reaches the aimed point or its life ends. Only arrival calls
// CreditHit; a torpedo that runs out of life is removed without it.
void IonStormTorpedo::Simulate(float dt) {
    if (IsDead()) return;
    dt = std::min(dt, m_lifeTimer);
    m_lifeTimer -= dt;
    const bool spent = !(m_lifeTimer > 0.0f);
    const float step = dt * m_class->m_shotSpeed;
    Vector3 next = GetTransformPosition() + GetMatrix().GetRow(2) * step;
    bool arrived = false;
    // Measured from the next position, unlike the artillery shell, so arrival can come a step
    // earlier. With 15 to go and a step of 10 the next position is 5 short, 100 > 25 holds, and
    // the torpedo covers all 15 in this step.
    if (double(step) * step > (m_targetLocationPos - next).LengthSquared()) {
        CreditHit();
        arrived = true;
        next = m_targetLocationPos;
    }
    SetPosition(next);
    // IsDead is asked again because CreditHit ran in between; a shot it has already ended must not
    // be removed twice.
    if ((arrived || spent) && !IsDead()) Remove();
}

// --- nanites ---

NanitesClass::NanitesClass() : BulletClass(kTag) {}

// Only the roll rate is inherited from the base. The other settings return to the fixed numbers
// here whenever a file leaves them out.
NanitesClass::NanitesClass(const NanitesClass& base, ParameterDB& file) : BulletClass(base, file) {
    m_kindTag = kTag;
    file.GetFloat("rollRate", m_rollRate, base.m_rollRate);
    file.GetInt("movementSpeed", m_movementSpeed, 2);
    file.GetFloat("minTime", m_minTime, 2.0f);
    file.GetFloat("maxTime", m_maxTime, 5.0f);
    file.GetFloat("AIeffectTime", m_aiEffectTime, 10.0f);
    file.GetFloat("startReturnTime", m_startReturnTime, 2.0f);
    file.GetString("effectTexture", m_effectTexture, sizeof(m_effectTexture), "wvexon");
}

ObjectClass* NanitesClass::DeriveFromOdf(ParameterDB& file) { return new NanitesClass(*this, file); }
Ordnance* NanitesClass::NewOrdnance(bool local) { return new Nanites(*this, local); }

void Nanites::Simulate(float dt) {
    if (IsDead()) return;
    const float rate = static_cast<const NanitesClass&>(*m_class).m_rollRate;
    if (rate != 0.0f) {
        constexpr float kTwoPi = 6.2831853f;
        // The loops below bring the angle back into one turn: 6.2 plus 0.2 gives 6.4, which
        // becomes about 0.117. They take off one turn at a time, so the rate has to stay moderate.
        m_roll += dt * rate;
        while (m_roll < 0.0f) m_roll += kTwoPi;
        while (m_roll > kTwoPi) m_roll -= kTwoPi;
        const Matrix34 roll = Matrix34RotationZ(m_roll);
        Matrix34 out;
        Matrix34::Multiply(out, roll, GetMatrix());
        SetTransform(out);
    }
    Bullet::Simulate(dt);
}

namespace {

// Null for a missing object as well as for one that is no craft, so callers need a single test.
// The class cast relies on IsCraft.
const CraftClass* ClassOfCraft(const GameObject* o) {
    return o && o->IsCraft() ? &static_cast<const CraftClass&>(o->GetClass()) : nullptr;
}
bool IsStarbase(const GameObject* o) {
    const CraftClass* c = ClassOfCraft(o);
    return c && c->m_isStarbase;
}

// The class sprite as a beam of the class's width from the shot back toward
// where it started, at most the class's Length long.
void DrawTrailSprite(const OrdnanceClass& c, const Vector3& at, const Vector3& start) {
    Quarn3D_Sprite* sprite = FindSprite(c.m_sprite);
    if (!sprite) return;
    Vector3 tail = start - at;
    // The trail grows with the flight until it reaches its full length: with a length of 30, a
    // shot that has flown 12 draws 12, and one that has flown 100 draws 30.
    if (tail.Length() >= c.m_length) tail = Unit(tail) * c.m_length;
    sprite->SetColor(Quarn3D_Color(c.m_shotColor.x, c.m_shotColor.y, c.m_shotColor.z));
    sprite->DrawBeam(at, at + tail, c.m_radius, c.m_radius);
}

}  // namespace

void IonStormTorpedo::Render(Quarn3D_Camera*) {
    DrawTrailSprite(*m_class, GetTransformPosition(), m_startPos);
}

// A starbase always rates 1, and with fewer than three hostiles any other target rates 0.
// Otherwise the odds decide, plus a random part: a target power of 10, a hostile total of 50 and a
// friendly total of 30 give 60 / 60 - 0.5 = 0.5 before the random part. The result is not clamped,
// so good odds for the own side can make it negative.
float IonStormTorpedoClass::RateTarget(SpecialSituation& s, GameObject* target, const WeaponClass&) const {
    if (IsStarbase(target)) return 1.0f;
    if (s.hostileCount < 3) return 0.0f;
    const CraftClass* c = ClassOfCraft(target);
    const float power = c ? c->m_attackPower : 0.0f;
    // A craft with no friend near is its own side: over a friendly total of
    // 0 the odds would be the largest float and the storm would outrate
    // every other special of the craft at every turn.
    float friendly = s.friendlyAttackTotal;
    if (!(friendly > 0.0f)) {
        const CraftClass* own = ClassOfCraft(s.craft);
        friendly = own ? own->m_attackPower : 0.0f;
    }
    return RandomFor(false).RandScaled(0.5f) +
           (SafeRatio(power + s.hostileAttackTotal, 2.0f * friendly) - 0.5f);
}

// Rates 0 without a target, for a team that is already scrambled and for friends of the firing
// craft. The rest is chance, with a smaller scale for AI teams, so those tend to rate lower.
float NanitesClass::RateTarget(SpecialSituation& s, GameObject* target, const WeaponClass&) const {
    if (!target || SpecialObjectEffect::IsTeamScrambled(target->GetTeam())) return 0.0f;
    if (s.craft && target->IsFriendlyTo(*s.craft)) return 0.0f;
    return RandomFor(false).RandScaled(target->IsAiTeam() ? 0.25f : 0.4f);
}

// --- probe torpedo ---

ProbeTorpedoClass::ProbeTorpedoClass() : BulletClass(kTag) {}

ProbeTorpedoClass::ProbeTorpedoClass(const ProbeTorpedoClass& base, ParameterDB& file)
    : BulletClass(base, file) {
    m_kindTag = kTag;
    file.GetInt("detectCloak", m_detectCloak, 0);
    file.GetFloat("rangeScan", m_rangeScan, base.m_rangeScan);
    file.GetFloat("periodScan", m_periodScan, base.m_periodScan);
}

ObjectClass* ProbeTorpedoClass::DeriveFromOdf(ParameterDB& file) {
    return new ProbeTorpedoClass(*this, file);
}
Ordnance* ProbeTorpedoClass::NewOrdnance(bool local) { return new ProbeTorpedo(*this, local); }

ProbeTorpedo::ProbeTorpedo(ProbeTorpedoClass& c, bool local) : Bullet(c, local) {}
// Defined here, where ScannerSimple is a complete type, as destroying the unique_ptr to it
// requires.
ProbeTorpedo::~ProbeTorpedo() = default;

// Does nothing once the scanner exists, so Simulate can call it at every step. The team is fixed
// at that first call: the owner's, or the probe's own number when the owner is gone. The scanner
// keeps a plain pointer to this probe, so the probe has to own it.
void ProbeTorpedo::MakeScanner() {
    if (m_scanner) return;
    const GameObject* owner = GetOwnerCraft();
    const float radius = static_cast<const ProbeTorpedoClass&>(*m_class).m_rangeScan;
    m_scanner = std::make_unique<ScannerSimple>(this, radius, owner ? owner->GetTeam() : m_team_number);
}

// Arrival does not end a probe. It parks on its aimed point and goes on scanning until its life
// runs out, which also ends a probe still in flight.
void ProbeTorpedo::Simulate(float dt) {
    if (IsDead()) return;
    MakeScanner();
    dt = std::min(dt, m_lifeTimer);
    m_lifeTimer -= dt;
    const bool spent = !(m_lifeTimer > 0.0f);
    if (!m_parked) {
        const float step = dt * m_class->m_shotSpeed;
        Vector3 next = GetTransformPosition() + GetMatrix().GetRow(2) * step;
        // Measured from the position before the move, so the probe is never carried past its
        // point: with 4 to go and a step of 10, 100 > 16 parks it there.
        if (double(step) * step > (m_targetLocationPos - GetTransformPosition()).LengthSquared()) {
            m_parked = true;
            next = m_targetLocationPos;
        }
        SetPosition(next);
    }
    if (spent) Remove();
}

void ProbeTorpedo::Render(Quarn3D_Camera*) {
    if (!m_parked) DrawTrailSprite(*m_class, GetTransformPosition(), m_startPos);
}

// --- target override ---

TargetOverrideClass::TargetOverrideClass() : BulletClass(kTag) {
    m_specialEnergyCost = 10.0f;
    // Must remain the reciprocal of the cost above: 1 / 10 = 0.1. Change the two together.
    m_specialEnergyCostReciprocal = 0.1f;
    m_lifeSpan = 1.0f;
    m_shotSpeed = 200.0f;
}

TargetOverrideClass::TargetOverrideClass(const TargetOverrideClass& base, ParameterDB& file)
    : BulletClass(base, file) {
    m_kindTag = kTag;
    file.GetFloat("segmentRadius", m_segmentRadius, base.m_segmentRadius);
    file.GetFloat("segmentLength", m_segmentLength, base.m_segmentLength);
    file.GetFloat("segmentVariance", m_segmentVariance, base.m_segmentVariance);
    file.GetString("segmentTexture", m_segmentTexture, sizeof(m_segmentTexture), "");
    // A failed lookup is not final, because Render looks the name up again while this pointer is
    // null.
    m_segmentSprite = m_segmentTexture[0] ? FindSprite(m_segmentTexture) : nullptr;
}

ObjectClass* TargetOverrideClass::DeriveFromOdf(ParameterDB& file) {
    return new TargetOverrideClass(*this, file);
}
Ordnance* TargetOverrideClass::NewOrdnance(bool local) { return new TargetOverride(*this, local); }

void TargetOverride::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Bullet::Init(hardpoint, transform, weapon, local);
    const auto& c = static_cast<const TargetOverrideClass&>(*m_class);
    // Read after Bullet::Init, which has to place the shot first. BuildJoints later draws from
    // this point to wherever the shot has got to.
    m_origin = GetTransformPosition();
    // Half the diagonal of one segment, with its sideways scatter included: a segment radius of 3,
    // a length of 8 and a variance of 12 give the root of 9 + 16 + 144, which is 13.
    m_radius =
        std::sqrt(c.m_segmentRadius * c.m_segmentRadius + c.m_segmentLength * c.m_segmentLength * 0.25f +
                  c.m_segmentVariance * c.m_segmentVariance);
}

bool TargetOverride::Save(FileWriter& w) const {
    return Bullet::Save(w) && FileWriteVector(w, m_origin, "origin") && FileWriteFloat(w, m_radius, "radius");
}

bool TargetOverride::Load(FileReader& r) {
    if (!Bullet::Load(r) || !FileReadVector(r, m_origin) || !FileReadFloat(r, m_radius)) return false;
    if (!IsFinite(m_origin) || !std::isfinite(m_radius)) {
        LERROR("TargetOverride: a saved bolt's origin or radius is not finite: refused\n");
        return false;
    }
    return true;
}

// Lays a jagged line from the origin to the shot. The flown length is cut into segments, and the
// end of each full one is pushed sideways at random. With 25 flown and segments of 10 the pieces
// are 10, 10 and 5, which makes four joints; the two in the middle are scattered, while the last
// lies on the axis at the shot.
void TargetOverride::BuildJoints(std::vector<Vector3>& joints, SRandom& random) const {
    joints.clear();
    const auto& c = static_cast<const TargetOverrideClass&>(*m_class);
    const Matrix34& m = GetMatrix();
    const Vector3 right = m.GetRow(0), up = m.GetRow(1), forward = m.GetRow(2);
    const Vector3 run = GetTransformPosition() - m_origin;
    // The flown distance along the forward row, as a dot product. If it is zero, negative or NaN
    // the list stays empty and nothing is drawn.
    float L = float(double(run.x) * forward.x + double(run.y) * forward.y + double(run.z) * forward.z);
    if (!(L > 0.0f) || !(c.m_segmentLength > 0.0f)) return;
    // A bolt far longer than its segments would draw without end: a cap
    // that no starter shot reaches.
    constexpr int32_t kMostSegments = 4096;
    Vector3 axis = m_origin;
    joints.push_back(m_origin);
    for (int32_t n = 0; L > 0.0f && n < kMostSegments; ++n) {
        const float s = std::min(L, c.m_segmentLength);
        // The axis is kept apart from the scattered joint, so the random offsets do not add up
        // along the bolt.
        axis = axis + forward * s;
        Vector3 joint = axis;
        if (s == c.m_segmentLength && c.m_segmentVariance > 0.0f) {
            const float a = random.NextTableFloat();
            const float b = random.NextTableFloat();
            joint = axis + right * (a * c.m_segmentVariance) + up * (b * c.m_segmentVariance);
        }
        joints.push_back(joint);
        L -= s;
    }
}

void TargetOverride::Render(Quarn3D_Camera* camera) {
    const auto& c = static_cast<const TargetOverrideClass&>(*m_class);
    Quarn3D_Sprite* sprite = c.m_segmentSprite;
    if (!sprite && c.m_segmentTexture[0]) sprite = FindSprite(c.m_segmentTexture);
    if (!sprite) return;
    std::vector<Vector3> joints;
    // The joints are drawn anew for each frame, so a bolt with a variance above zero changes shape
    // from frame to frame.
    BuildJoints(joints, *g_freeRandom);
    const Matrix34& m = GetMatrix();
    const Vector3 R = m.GetRow(0) * c.m_segmentRadius, U = m.GetRow(1) * c.m_segmentRadius;
    for (size_t i = 1; i < joints.size(); ++i) {
        const Vector3& j0 = joints[i - 1];
        const Vector3& j1 = joints[i];
        // Each segment is two crossed quads, one spread along the right row and one along the up
        // row, so that it does not vanish when seen edge-on. The corners run round the quad in
        // order.
        const Vector3 across[4] = {j0 + R, j1 + R, j1 - R, j0 - R};
        sprite->DrawAtWorldPoint(camera, across);
        const Vector3 above[4] = {j0 + U, j1 + U, j1 - U, j0 - U};
        sprite->DrawAtWorldPoint(camera, above);
    }
}

// --- the two mines ---

ObjectClass* AntiMatterMineClass::DeriveFromOdf(ParameterDB& file) {
    return new AntiMatterMineClass(*this, file);
}

// Full weight when outnumbered. Otherwise each hostile adds a quarter: 2 hostiles against 3
// friends give 0.5, 4 against 4 give 1, and none give 0.
float AntiMatterMineClass::RateTarget(SpecialSituation& s, GameObject*, const WeaponClass&) const {
    if (s.friendlyCount < s.hostileCount) return 1.0f;
    return std::min(float(s.hostileCount) * 0.25f, 1.0f);
}

float AntiMatterMineClass::RateSituation(SpecialSituation& s, GameObject* target,
                                         const WeaponClass& w) const {
    return RateTarget(s, target, w);
}

GravityMineClass::GravityMineClass(const GravityMineClass& base, ParameterDB& file) : MineClass(base, file) {
    m_kindTag = kTag;
    file.GetInt("slowPercent", m_slowPercent, 10);
}

ObjectClass* GravityMineClass::DeriveFromOdf(ParameterDB& file) { return new GravityMineClass(*this, file); }

// Counts hostiles only: none, one and two give 0, 0.33 and 0.66, and three or more give 1. A
// starbase as the target rates 0.
float GravityMineClass::RateSituation(SpecialSituation& s, GameObject* target, const WeaponClass&) const {
    if (target && IsStarbase(target)) return 0.0f;
    return s.hostileCount > 2 ? 1.0f : 0.33f * float(s.hostileCount);
}

// The order of the tests matters. A starbase target is ruled out first, then a side that is not
// outgunned, equal totals included, gets a flat 0.1. Only an outgunned side looks at the strongest
// shield target.
float GravityMineClass::RateTarget(SpecialSituation& s, GameObject* target, const WeaponClass& w) const {
    if (target && IsStarbase(target)) return 0.0f;
    if (s.hostileAttackTotal <= s.friendlyAttackTotal) return 0.1f;
    Entity* e = s.strongestShieldTarget ? GetEntityPointerManager().Lookup(s.strongestShieldTarget) : nullptr;
    GameObject* strongest = AsGameObject(e);
    // A handle that no longer finds an object is treated like an ordinary target and rated by the
    // situation. A planet or a starbase as the strongest shield target gives 0.
    if (!strongest || (!strongest->IsPlanet() && !IsStarbase(strongest))) return RateSituation(s, target, w);
    return 0.0f;
}

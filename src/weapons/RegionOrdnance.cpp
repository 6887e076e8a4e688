/*
 * Runs the region weapons from file parameters to removal. Class objects read their keys once,
 * derive rates and ray tables, and create the ordnance. The black hole and the flux wave share
 * SingularityOrdnance: their Simulate does launch work while m_initial is set, calls Grow, then
 * acts on the crafts that CraftsIn returns for the current radius. The repulsion wave does its
 * launch work in Init and afterwards just counts its life down, while the rift does everything in
 * one Simulate call. Random draws and craft order are part of the simulation state, so reordering
 * either changes the outcome.
 */
#include "weapons/RegionOrdnance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LDetMath.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/AdvisorEvents.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "rules/ScannerGrid.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "terrain/Wormhole.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialSituation.h"

using namespace ordnance_kinds;

namespace {

// Saves from this version on end a flux wave's record with its team; FluxWave::Load must not try
// to read it from older ones.
constexpr int32_t kFirstVersionWithFluxTeam = 2160;
constexpr int32_t kAdvisorBlackHoleCreatorWarning = 45;
constexpr int32_t kAdvisorSubspaceRippleWarning = 46;
// Seconds a rift's pair stays before it closes for good.
constexpr float kRiftLife = 10.0f;

// The IsCraft test has to come first: the cast to CraftClass is valid for a craft's class alone.
bool IsStarbase(const GameObject& o) {
    return o.IsCraft() && static_cast<const CraftClass&>(o.GetClass()).m_isStarbase;
}

// The class's value for the craft's class, else the table's default.
float LookupFor(const cLookup& table, const GameObject& craft) {
    // The default goes in first and stands when Find has no entry to write over it.
    float v = table.GetDefault();
    table.Find(static_cast<int32_t>(craft.GetClass().GetOdfId().Get()), v);
    return v;
}

// A finite, positive time: a zero or bad one would make a rate infinite.
float PositiveTime(const ParameterDB& file, const char* key, float value, float fallback) {
    // The finite test is needed beside the sign test: infinity is above 0 and would give a growth
    // rate of 0.
    if (std::isfinite(value) && value > 0.0f) return value;
    LWARN("%s: \"%s\" must be above 0; %g taken\n", file.FileName(), key, double(fallback));
    return fallback;
}

}  // namespace

// --- the shared growth ---

void SingularityShape::Read(ParameterDB& file) {
    file.GetFloat("visualFactor", visualFactor, 1.0f);
    file.GetFloat("initialScale", initialScale, 0.1f);
    file.GetFloat("maxScale", maxScale, 10.1f);
    file.GetFloat("expansionTime", expansionTime, 10.0f);
    file.GetFloat("retractionTime", retractionTime, 5.0f);
    // The key is written with its trailing blank.
    file.GetFloat("timeAtMaxSize ", timeAtMaxSize, 5.0f);
    // The times are checked before the divisions below. With the defaults the scale covers 10.1 -
    // 0.1 = 10, so it grows by 10 / 10 = 1 a second and shrinks by 10 / 5 = 2 a second.
    expansionTime = PositiveTime(file, "expansionTime", expansionTime, 10.0f);
    retractionTime = PositiveTime(file, "retractionTime", retractionTime, 5.0f);
    expansionRate = (maxScale - initialScale) / expansionTime;
    retractionRate = (maxScale - initialScale) / retractionTime;
}

// Keeps a reference to the shape inside the class object, so that class must outlive the ordnance.
// Scale and hold timer start from the shape; Load overwrites both.
SingularityOrdnance::SingularityOrdnance(OrdnanceClass& ordnanceClass, const SingularityShape& shape,
                                         bool local)
    : Ordnance(ordnanceClass, local),
      m_shape(shape),
      m_scale(shape.initialScale),
      m_timer(shape.timeAtMaxSize) {}

// The scanner covers the full-grown radius from the start and doesn't follow m_scale. A second
// call replaces the first scanner, as happens when a game saved before the first cycle is loaded
// and then simulated.
void SingularityOrdnance::MakeScanner(int32_t team) {
    m_scanner = std::make_unique<ScannerSimple>(this, m_shape.maxScale * m_class->m_radius, team);
}

// Advances the scale by one cycle. With the default shape it grows for about 10 s, holds for 5 s
// and shrinks for 5 s. Growth has to lift the scale above initialScale in the first call, or the
// last test removes the object at once; a dt of 0 there would do that.
void SingularityOrdnance::Grow(float dt) {
    if (m_expanding)
        m_scale += dt * m_shape.expansionRate;
    else
        m_scale -= dt * m_shape.retractionRate;
    // While holding, m_expanding stays true: the scale overshoots and is clamped back in each
    // cycle as the timer runs. Shrinking starts in the cycle after the timer reaches 0.
    if (m_scale >= m_shape.maxScale) {
        m_scale = m_shape.maxScale;
        m_timer -= dt;
        if (m_timer <= 0.0f) m_expanding = false;
    }
    // Remove may be called here while the calling Simulate goes on to read members, so it must not
    // free the object on the spot.
    if (m_scale <= m_shape.initialScale) Remove();
}

// Copies the search result into a list of its own, leaving out entries without an owner and dead
// crafts. Dying crafts stay in; the callers skip them.
std::vector<GameObject*> SingularityOrdnance::CraftsIn(const Vector3& centre, float radius) const {
    std::vector<GameObject*> crafts;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(centre, radius); e; e = e->resultLink)
        if (auto* c = static_cast<Craft*>(e->owner); c && !c->IsDead()) crafts.push_back(c);
    std::sort(crafts.begin(), crafts.end(),
              [](const GameObject* a, const GameObject* b) { return a->GetHandle() < b->GetHandle(); });
    // Equal pointers have equal handles, so the sort has put duplicates side by side, as
    // std::unique needs. A craft left in twice would be hit twice and use up extra random draws.
    crafts.erase(std::unique(crafts.begin(), crafts.end()), crafts.end());
    return crafts;
}

// visualFactor changes the drawn size alone; the radius that affects crafts comes from m_scale
// without it.
void SingularityOrdnance::Render(Quarn3D_Camera* camera) {
    if (m_scale < 0.01f) return;
    const float s = m_shape.visualFactor * m_scale;
    SetScaled(true);
    SetScale(Vector3(s, s, s));
    Entity::Render(camera);
}

// Load reads these fields in the same order, and FluxWave appends its team after them, so a new
// field needs a matching read and a version check.
bool SingularityOrdnance::Save(FileWriter& w) const {
    return Ordnance::Save(w) && FileWriteFloat(w, m_scale, "scale") &&
           FileWriteBool(w, m_expanding, "Expanding") && FileWriteBool(w, m_initial, "Initial") &&
           FileWriteFloat(w, m_timer, "Timer");
}

bool SingularityOrdnance::Load(FileReader& r) {
    if (!(Ordnance::Load(r) && FileReadFloat(r, m_scale) && FileReadBool(r, m_expanding) &&
          FileReadBool(r, m_initial) && FileReadFloat(r, m_timer)))
        return false;
    // A NaN would fail the comparisons in Grow: a NaN scale is neither clamped nor removed, and a
    // NaN timer never ends the hold.
    if (!std::isfinite(m_scale) || !std::isfinite(m_timer)) {
        LERROR("Ordnance: a saved singularity of %s holds a scale or timer that is not finite: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    return true;
}

// --- the black-hole creator ---

BlackHoleCreatorClass::BlackHoleCreatorClass() { m_kindTag = kTag; }

// The shape is read afresh with fixed defaults, so a key absent from the file does not take the
// base class's value.
BlackHoleCreatorClass::BlackHoleCreatorClass(const BlackHoleCreatorClass& base, ParameterDB& file)
    : OrdnanceClass(base, file) {
    m_shape.Read(file);
    file.GetBool("centerEffectOnTarget", m_centerEffectOnTarget, false);
}

ObjectClass* BlackHoleCreatorClass::DeriveFromOdf(ParameterDB& file) {
    return new BlackHoleCreatorClass(*this, file);
}

Ordnance* BlackHoleCreatorClass::NewOrdnance(bool local) { return new BlackHoleCreator(*this, local); }

// Rates 0 unless the hostiles at least match the friendly side in both shields and attack. With
// hostile shields of 300 against 100 the rating is 150 / 100 = 1.5; equal shields give 0.5.
float BlackHoleCreatorClass::RateTarget(SpecialSituation& s, GameObject*, const WeaponClass&) const {
    if (s.friendlyCount > 0) return 0.0f;
    if (s.friendlyShieldTotal > s.hostileShieldTotal || s.friendlyAttackTotal > s.hostileAttackTotal)
        return 0.0f;
    return SafeRatio(s.hostileShieldTotal * 0.5f, s.friendlyShieldTotal);
}

BlackHoleCreator::BlackHoleCreator(BlackHoleCreatorClass& creatorClass, bool local)
    : SingularityOrdnance(creatorClass, creatorClass.m_shape, local) {}

// The launch work runs once, and m_initial is saved so that a loaded game doesn't repeat it. The
// owner's team, race and position are read before ShipDestroyed ends the ship. Without an owner
// the hole stays where it is and uses its own team number.
void BlackHoleCreator::Simulate(float dt) {
    if (m_initial) {
        GameObject* owner = GetOwnerCraft();
        MakeScanner(owner ? owner->GetTeam() : m_team_number);
        if (owner) {
            AudioOverlayPlayEventAt(kAdvisorBlackHoleCreatorWarning, owner, owner->m_race);
            SetPosition(owner->GetPosition());
            GameObject* target = GetTargetObject();
            // A planet is never used as the centre; the hole then opens at the owner's position,
            // set just above.
            if (target && GetCreatorClass().m_centerEffectOnTarget && !target->IsPlanet()) {
                Matrix34 placed = GetMatrix();
                placed.SetRow(3, target->GetPosition());
                SetTransform(placed);
            }
            // The ship is lost to open the singularity.
            if (owner->IsCraft()) static_cast<Craft*>(owner)->ShipDestroyed(0);
        }
        m_initial = false;
    }
    // Grow comes first so that the radius matches this cycle's scale. A class radius of 50 at the
    // default full scale of 10.1 reaches 505.
    Grow(dt);
    const float r = m_class->m_radius * m_scale;
    Vector3 centre = GetTransformPosition();
    // The centre is put at height 0 and the distance test below leaves out y, so the crafts found
    // are judged by their horizontal distance.
    centre.y = 0.0f;
    SRandom& random = RandomFor(m_local);
    for (GameObject* craft : CraftsIn(centre, r)) {
        if (craft->IsDying()) continue;
        const Vector3 p = craft->GetTransformPosition();
        const double dx = double(p.x) - centre.x, dz = double(p.z) - centre.z;
        if (dx * dx + dz * dz > double(r) * r) continue;
        craft->OnAttacked(m_ownerHandle, m_team_number);
        // Base and variance are amounts per second, scaled by dt. With base 50, variance 10, a
        // draw of 0.5 and dt 0.1 the damage is (5 + 50) x 0.1 = 5.5. The draw comes after the
        // skips above, so moving one of them shifts the random sequence.
        m_damage.m_amount = (random.RandSigned() * LookupFor(m_class->m_damageVariance, *craft) +
                             LookupFor(m_class->m_damageBase, *craft)) *
                            dt;
        m_damage.m_system = 0;
        craft->TakeDamage(m_damage, nullptr, 0);
    }
}

bool BlackHoleCreator::Load(FileReader& r) {
    if (!SingularityOrdnance::Load(r)) return false;
    // The scanner isn't saved; it is rebuilt from the team number, so the base fields must be
    // loaded first.
    MakeScanner(m_team_number);
    return true;
}

// --- the flux wave ---

FluxWaveClass::FluxWaveClass() { m_kindTag = kTag; }

FluxWaveClass::FluxWaveClass(const FluxWaveClass& base, ParameterDB& file) : OrdnanceClass(base, file) {
    m_shape.Read(file);
    file.GetFloat("duration", m_duration, 0.0f);
    file.GetTriple("spinRate", m_spinRate, Vector3(0.0f, 0.0f, 0.0f));
    file.GetFloat("propSpeed", m_propSpeed, 0.0f);
}

ObjectClass* FluxWaveClass::DeriveFromOdf(ParameterDB& file) { return new FluxWaveClass(*this, file); }

Ordnance* FluxWaveClass::NewOrdnance(bool local) { return new FluxWave(*this, local); }

// Rates 0 when the friendly side leads in shields or attack. Otherwise hostile attack of 200
// against 100 gives 50 / 100 = 0.5 plus a random part. The draw is made after the early return, so
// a change to that test also shifts later draws of this generator.
float FluxWaveClass::RateTarget(SpecialSituation& s, GameObject*, const WeaponClass&) const {
    if (s.friendlyShieldTotal > s.hostileShieldTotal || s.friendlyAttackTotal > s.hostileAttackTotal)
        return 0.0f;
    return RandomFor(false).RandScaled(0.25f) +
           SafeRatio(s.hostileAttackTotal * 0.25f, s.friendlyAttackTotal);
}

FluxWave::FluxWave(FluxWaveClass& fluxClass, bool local)
    : SingularityOrdnance(fluxClass, fluxClass.m_shape, local) {}

// The owner's team is noted in the first cycle because the owner may be gone later, while the
// hostility test still needs it.
void FluxWave::Simulate(float dt) {
    if (m_initial) {
        GameObject* owner = GetOwnerCraft();
        MakeScanner(owner ? owner->GetTeam() : m_team_number);
        m_initial = false;
        if (owner) m_waveTeam = owner->GetTeam();
    }
    Grow(dt);
    const float r = m_class->m_radius * m_scale;
    const Vector3 centre = GetTransformPosition();
    const Vector3& spin = GetFluxClass().m_spinRate;
    SRandom& random = RandomFor(m_local);
    for (GameObject* craft : CraftsIn(centre, r)) {
        if (craft->IsDying() || craft->GetHandle() == m_ownerHandle) continue;
        if (!craft->IsHostileToTeam(m_waveTeam) || !craft->IsSystemWorking(SYSTEM_ENGINES)) continue;
        // Unlike the black hole, this measures the full distance, height included.
        if ((craft->GetTransformPosition() - centre).LengthSquared() > double(r) * r) continue;
        craft->OnAttacked(m_ownerHandle, m_team_number);
        // A hostile starbase with working engines ends the wave, and so does the first craft
        // reached once the owner is gone. Crafts earlier in handle order have already been spun in
        // this cycle; later ones are spared.
        if (IsStarbase(*craft) || !GetOwnerCraft()) {
            Remove();
            return;
        }
        // Drawn z, y, x.
        const float z = random.RandSigned() * spin.z;
        // Separate statements fix the order of the draws. As constructor arguments they could be
        // evaluated in any order, and the axes could swap values.
        const float y = random.RandSigned() * spin.y;
        const float x = random.RandSigned() * spin.x;
        // The spin is replaced, not added to, so it is drawn anew in each cycle the craft stays
        // inside.
        craft->m_omega = Vector3(x, y, z);
    }
}

bool FluxWave::Save(FileWriter& w) const {
    return SingularityOrdnance::Save(w) && FileWriteInt(w, m_waveTeam, "Team");
}

bool FluxWave::Load(FileReader& r) {
    if (!SingularityOrdnance::Load(r)) return false;
    // An older save has no team to read; m_waveTeam then stays 0 unless the first cycle is still
    // to come.
    if (r.GetVersion() >= kFirstVersionWithFluxTeam && !FileReadInt(r, m_waveTeam)) return false;
    MakeScanner(m_team_number);
    return true;
}

// --- the repulsion wave ---

RepulsionWaveClass::RepulsionWaveClass() {
    m_kindTag = kTag;
    BuildTables();
}

RepulsionWaveClass::RepulsionWaveClass(const RepulsionWaveClass& base, ParameterDB& file)
    : OrdnanceClass(base, file) {
    // The integer keys fall back to the base class's values, whereas the sprite, force and radius
    // have fixed defaults.
    file.GetInt("waveLength", m_waveLength, base.m_waveLength);
    file.GetInt("waveArc", m_waveArc, base.m_waveArc);
    file.GetInt("amplitude", m_amplitude, base.m_amplitude);
    file.GetInt("frequency", m_frequency, base.m_frequency);
    file.GetInt("waveSpeed", m_waveSpeed, base.m_waveSpeed);
    file.GetInt("rays", m_rays, base.m_rays);
    file.GetInt("segments", m_segments, base.m_segments);
    file.GetString("Sprite", m_waveSprite, sizeof(m_waveSprite), "");
    file.GetInt("spreadSpeed", m_spreadSpeed, base.m_spreadSpeed);
    file.GetFloat("repulsionForce", m_repulsionForce, 10.0f);
    file.GetFloat("explosionRadius", m_explosionRadius, 1000.0f);
    // Both divide below.
    if (m_rays < 2) {
        LWARN("%s: \"rays\" is %d, at least 2 are needed; 2 taken\n", file.FileName(), int(m_rays));
        m_rays = 2;
    }
    if (m_segments < 1) {
        LWARN("%s: \"segments\" is %d, at least 1 is needed; 1 taken\n", file.FileName(), int(m_segments));
        m_segments = 1;
    }
    BuildTables();
}

// Builds one sine and cosine per ray, from -arc/2 upward, in whole degrees. An arc of 90 with 4
// rays steps by 30: -45, -15, 15, 45. With 5 rays the step is cut to 22, so the last ray lies at
// 43, not 45. The divisions need m_rays of at least 2 and m_segments of at least 1.
void RepulsionWaveClass::BuildTables() {
    m_segmentLength = m_waveLength / m_segments;
    m_angleStep = m_waveArc / (m_rays - 1);
    m_sinTable.clear();
    m_cosTable.clear();
    const int32_t half = m_waveArc / 2;
    constexpr double kDegrees = 3.14159265358979323846 / 180.0;
    // The size test matters when the step is rounded down: an arc of 5 with 4 rays steps by 1 from
    // -2 and would otherwise reach a fifth ray at 2. A negative arc of -2 or below leaves the
    // tables empty.
    for (int32_t a = -half; a <= half && int32_t(m_sinTable.size()) < m_rays; a += m_angleStep) {
        m_sinTable.push_back(float(LDetMath::Sin(a * kDegrees)) * float(m_segmentLength));
        m_cosTable.push_back(float(LDetMath::Cos(a * kDegrees)) * float(m_segmentLength));
        // A step of 0 (an arc narrower than the rays) gives one ray.
        if (m_angleStep <= 0) break;
    }
}

ObjectClass* RepulsionWaveClass::DeriveFromOdf(ParameterDB& file) {
    return new RepulsionWaveClass(*this, file);
}

Ordnance* RepulsionWaveClass::NewOrdnance(bool local) { return new RepulsionWave(*this, local); }

float RepulsionWaveClass::RateTarget(SpecialSituation& s, GameObject*, const WeaponClass&) const {
    // The aim point is set before the early return, so the caller gets it even with a rating of 0.
    s.specialAimPoint = s.hostileCentroid;
    s.specialAimSet = true;
    if (s.hostileCount < s.friendlyCount) return 0.0f;
    return SafeRatio(s.hostileShieldTotal, s.friendlyShieldTotal) * 0.5f;
}

RepulsionWave::RepulsionWave(RepulsionWaveClass& waveClass, bool local) : Ordnance(waveClass, local) {}

void RepulsionWave::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Ordnance::Init(hardpoint, transform, weapon, local);
    m_startPos = GetTransformPosition();
    // A loaded wave reads its fields and makes its scanner in Load.
    if (IsRestoring()) return;
    GameObject* owner = GetOwnerCraft();
    Craft* craft = owner && owner->IsCraft() ? static_cast<Craft*>(owner) : nullptr;
    if (craft) AudioOverlayPlayEventAt(kAdvisorSubspaceRippleWarning, craft, craft->m_race);
    Vector3 forward = transform.GetRow(2);
    forward.y = 0.0f;
    m_direction = Unit(forward);
    const RepulsionWaveClass& c = GetWaveClass();
    // The last entry is the ray farthest to the positive side. Empty tables give 0, which puts
    // both ends at the origin.
    const float C = c.m_cosTable.empty() ? 0.0f : c.m_cosTable.back();
    const float S = c.m_sinTable.empty() ? 0.0f : c.m_sinTable.back();
    const Vector3 d = m_direction;
    // Turns the direction by that ray's angle to either side in the x-z plane, scaled by the
    // segment length. For direction (0, 0, 1), length 25 and 45 degrees the ends are about (-17.7,
    // 0, 17.7) and (17.7, 0, 17.7).
    m_leftEnd = Vector3(C * d.x - S * d.z, C * d.y, C * d.z + S * d.x);
    m_rightEnd = Vector3(C * d.x + S * d.z, C * d.y, C * d.z - S * d.x);
    m_scanner = std::make_unique<ScannerSimple>(this, RepulsionWaveClass::kScannerRadius,
                                                owner ? owner->GetTeam() : m_team_number);
    // Comes last, after the warning and the scanner have used the owner.
    if (craft) craft->ShipDestroyed(0);
}

void RepulsionWave::Simulate(float dt) {
    // Subtracting no more than what is left makes the timer end at exactly 0: with 0.05 left and a
    // dt of 0.1 it takes off 0.05.
    m_lifeTimer -= std::min(dt, m_lifeTimer);
    if (m_lifeTimer <= 0.0f) Remove();
}

bool RepulsionWave::Save(FileWriter& w) const {
    return Ordnance::Save(w) && FileWriteVector(w, m_startPos, "startPos") &&
           FileWriteFloat(w, m_shotDistance, "shot_distance") &&
           FileWriteFloat(w, m_timeElapsed, "timeElapsed") && FileWriteInt(w, m_currentSin, "currentSin");
}

bool RepulsionWave::Load(FileReader& r) {
    if (!(Ordnance::Load(r) && FileReadVector(r, m_startPos) && FileReadFloat(r, m_shotDistance) &&
          FileReadFloat(r, m_timeElapsed) && FileReadInt(r, m_currentSin)))
        return false;
    if (!IsFinite(m_startPos) || !std::isfinite(m_shotDistance) || !std::isfinite(m_timeElapsed)) {
        LERROR("Ordnance: a saved repulsion wave of %s holds a field that is not finite: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    m_scanner = std::make_unique<ScannerSimple>(this, RepulsionWaveClass::kScannerRadius, m_team_number);
    return true;
}

// --- the transient rift ---

TransientRiftClass::TransientRiftClass() : BeamClass(kTag) {}

TransientRiftClass::TransientRiftClass(const TransientRiftClass& base, ParameterDB& file)
    : BeamClass(base, file) {
    file.GetString("objectName", m_objectName, sizeof(m_objectName), kDefaultObject);
}

ObjectClass* TransientRiftClass::DeriveFromOdf(ParameterDB& file) {
    return new TransientRiftClass(*this, file);
}

Ordnance* TransientRiftClass::NewOrdnance(bool local) { return new TransientRift(*this, local); }

bool TransientRiftClass::CanTarget(GameObject*, GameObject* target, const Vector3&) const { return !target; }

TransientRift::TransientRift(TransientRiftClass& riftClass, bool local) : Beam(riftClass, local) {}

// The shot is removed whether or not the rift opens, so a failed attempt is not repeated.
void TransientRift::Simulate(float) {
    GameObject* owner = GetOwnerCraft();
    if (owner) OpenRift(*owner);
    Remove();
}

Vector3 TransientRift::RiftEntrance(const GameObject& owner, const Vector3& location, float gap) {
    const Vector3 at = owner.GetPosition();
    Vector3 d = location - at;
    // The test below is written as a negation so that a NaN length also takes the straight-ahead
    // branch.
    const double length = d.Length();
    // A location at the owner opens the entrance straight ahead of it.
    if (!(length > 1e-4)) {
        d = Unit(owner.GetMatrix().GetRow(2));
        return at + d * gap;
    }
    // With the owner at the origin, a location of (300, 0, 400) and a gap of 50, the length is 500
    // and the entrance opens at (30, 0, 40).
    return at + d * float(gap / length);
}

bool TransientRift::OpenRift(GameObject& owner) {
    const char* name = GetRiftClass().m_objectName;
    char file[32];
    std::snprintf(file, sizeof(file), "%s.odf", name);
    // The cast gives null for an unknown class as well as for one of another kind, so one test
    // covers both.
    auto* kind = dynamic_cast<WormholeClass*>(GameObjectClass::BuildRuntimeClassByName(file));
    if (!kind) {
        LWARN("Ordnance: %s cannot open \"%s\": it names no wormhole kind\n", m_class->GetOdfId().GetName(),
              name);
        return false;
    }
    // The gap clears the owner's radius plus the opened wormhole's, the latter capped at 100. An
    // owner of 30 and a wormhole of 40 at open scale 5 give 30 + 100 = 130.
    const float gap = owner.GetRadius() + std::min(kind->GetRadius() * kind->m_openScale, 100.0f);
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, RiftEntrance(owner, m_targetLocationPos, gap));
    auto* a = dynamic_cast<Wormhole*>(kind->BuildObject(at, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
    at.SetRow(3, m_targetLocationPos);
    auto* b = dynamic_cast<Wormhole*>(kind->BuildObject(at, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
    // A lone wormhole would lead nowhere, so if either fails to build, the other is removed and
    // the owner gets no command.
    if (!a || !b) {
        if (a) a->Remove();
        if (b) b->Remove();
        return false;
    }
    a->SetPartner(b);
    for (Wormhole* w : {a, b}) {
        w->m_expireOnClose = true;
        w->m_closeTimer = kRiftLife;
        w->m_ownerEntity = owner.GetHandle();
    }
    // Sent after pairing and setup, and aimed at the entrance a beside the ship, not at the far
    // end b.
    owner.SetCommand(AiCmdInfo(CMD_WORMHOLE, a, 1, false));
    return true;
}

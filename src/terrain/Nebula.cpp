/*
 * Builds gas clouds out of spheres ("blobs") and applies their effects to the craft inside them. A
 * nebula copies its class's cloud values, makes its blobs at random in a box or along a path, and
 * may fill them with particles for drawing. NebulaPass tests each living craft against the clouds
 * in a shared list and hands those inside to NebulaClass::ApplyTo, which disables systems, limits
 * speed and deals timed damage. A hit can add a lightning bolt to the attacking nebula, which
 * Render draws and Simulate ages. Blobs are kept in the nebula's own frame, and the search tree
 * and volume radius derived from them must be rebuilt after each change. Saves hold the cloud
 * values, particles and path label, and the blobs are made again from these.
 */
#include "terrain/Nebula.h"

#include "terrain/NebulaInstance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/AudioSound.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "net/AiPath.h"
#include "object/AdvisorEvents.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/ObjectAudio.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "render/Quarn3D_Sprite.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialObjectEffect.h"

LCONFIG_DEFINE_FLOAT(cfg_nebulaMinDamageInterval, 0.025f, true);
LCONFIG_DEFINE_FLOAT(cfg_nebulaDamageIntervalVariance, 0.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_NebulaSoundTimer, 1.0f, true);
LCONFIG_DEFINE_FLOAT(g_fNebulaWarningDelay, 60000.0f, true);
LCONFIG_DEFINE_INT(g_bApplyToBenign, 0, true);
// Chooses how ContainsLocalPoint searches the blobs: through the tree when one exists, or one by
// one.
LCONFIG_DEFINE_INT(g_bUseBSP, 1, true);
LCONFIG_DEFINE_INT(g_bDisableNebulaRender, 0, true);
LCONFIG_DEFINE_INT(g_bUseImposteurs, 1, true);

namespace {
constexpr float kNoDamage = 1.1920929e-7f;
constexpr int32_t kVoiceNebulaEnter = 42;
constexpr int32_t kAdvisorNebulaDeathImminent = 63;

// The list is created on first use, so it exists before the first nebula enters it. Nebulas join
// in their constructor and leave in their destructor, so it stays in order of construction.
std::vector<Nebula*>& List() {
    static std::vector<Nebula*> s_list;
    return s_list;
}

// The platform run-time library's generator, reproduced: state x 214013 +
// 2531011, bits 16 to 30.
struct RuntimeRand {
    // Each generator object starts from state 0, so a cloud made from the same values comes out
    // the same every time. The first Next() is 2531011 >> 16 = 38.
    uint32_t s = 0;
    int32_t Next() {
        s = s * 214013u + 2531011u;
        return int32_t((s >> 16) & 0x7FFF);
    }
    // Maps 0..32767 onto about -1..1; the first draw of 38 becomes about -0.998.
    float Signed() { return float(Next()) * 6.103702e-5f - 1.0f; }
};

// The path blobs' private generator.
struct PathRand {
    uint32_t s = 0;
    float Signed() {
        // From state 0 the first draw is 1013904223 >> 16 = 15470, which becomes about -0.056.
        s = s * 1664525u + 1013904223u;
        return float((s >> 16) & 0x7FFF) * 6.103702e-5f - 1.0f;
    }
};

void ReadVector(ParameterDB& file, const char* key, Vector3& v, const Vector3& def) {
    file.GetTriple(key, v, def);
}

// Covers the values that decide how many blobs and particles are made, where they lie and how
// large they are.
bool Finite(const NebulaParams& p) {
    return std::isfinite(p.blobDensity) && std::isfinite(p.blobSize) && std::isfinite(p.sizeVariance) &&
           std::isfinite(p.blobChaos) && std::isfinite(p.spriteSize) && std::isfinite(p.spriteDensity) &&
           Vector3IsFinite(p.defaultSize);
}
}  // namespace

// --- the class record ---

NebulaClass::NebulaClass() {
    m_signature = kSignature;
    m_avoidMe = false;
}

// Apart from the attack sound group, the keys read here fall back to the constants in the calls
// and not to the base's values, so a derived class must state them again.
NebulaClass::NebulaClass(const NebulaClass& base, ParameterDB& file) : AreaEffectObjectClass(base, file) {
    m_signature = kSignature;
    const char* name = file.FileName();
    file.GetBool("disableWeapons", m_disableWeapons, false);
    file.GetBool("disableShields", m_disableShields, false);
    file.GetBool("disableSensors", m_disableSensors, false);
    file.GetBool("disableCloak", m_disableCloak, false);
    file.GetBool("hideContents", m_hideContents, false);
    file.GetFloat("damageValue", m_damageValue, 0.0f);
    file.GetInt("regenValue", m_regenValue, 0);
    file.GetInt("repairValue", m_repairValue, 0);
    file.GetInt("clearEffects", m_clearEffects, 0);
    file.GetFloat("damageVariance", m_damageVariance, 0.0f);
    file.GetFloat("craft_speed_coefficient", m_craftSpeedCoefficient, 0.5f);
    file.GetFloat("craft_max_speed_fraction", m_craftMaxSpeedFraction, 0.0f);
    file.GetFloat("craft_speed_limit", m_craftSpeedLimit, -1.0f);
    file.GetFloat("glow_falloff_start", m_glowFalloffStart, 140.0f);
    file.GetFloat("glow_falloff_range", m_glowFalloffRange, 10.0f);
    file.GetInt("nebulaType", m_nebulaType, 0);
    file.GetBool("suppressesWarp", m_suppressesWarp, true);
    NebulaParams& p = m_params;
    file.GetInt("RandomSeed", p.randomSeed, 0);
    file.GetFloat("BlobDensity", p.blobDensity, 2.5f);
    file.GetFloat("BlobSize", p.blobSize, 600.0f);
    file.GetFloat("SizeVariance", p.sizeVariance, 0.0f);
    file.GetFloat("BlobChaos", p.blobChaos, 0.0f);
    file.GetFloat("GeometryBias", p.geometryBias, 0.0f);
    file.GetInt("PerlinScale", p.perlinScale, 2);
    file.GetInt("PerlinOctaves", p.perlinOctaves, 2);
    file.GetInt("NoiseType", p.noiseType, 1);
    file.GetFloat("PerlinTiling", p.perlinTiling, 1000.0f);
    file.GetFloat("Transience", p.transience, 2.0f);
    file.GetFloat("Albedo", p.albedo, 0.9f);
    file.GetFloat("Extinction", p.extinction, 8.0f);
    file.GetFloat("SpriteSize", p.spriteSize, 200.0f);
    file.GetFloat("SpriteDensity", p.spriteDensity, 1.1f);
    ReadVector(file, "PrimaryColor", p.primaryColor, Vector3(1.0f, 0.0f, 0.0f));
    ReadVector(file, "SecondaryColor", p.secondaryColor, Vector3(0.0f, 0.0f, 0.0f));
    ReadVector(file, "DefaultSize", p.defaultSize, Vector3(900.0f, 400.0f, 900.0f));
    char texture[128] = "";
    file.GetString("SplatTextureName", texture, sizeof(texture), "");
    // A bare texture name: a path in a data file names nothing.
    if (std::strpbrk(texture, "/\\:") || texture[0] == '.') {
        LWARN("%s: \"SplatTextureName\" %s is not a bare name; none taken\n", name, texture);
        texture[0] = '\0';
    }
    m_splatTextureName = texture;
    if (!Finite(p)) {
        LWARN("%s: a cloud value is not a number; the cloud is not generated\n", name);
        // A density of 0 is the sign that Simulate and RestoreAfterLoad test before they generate,
        // so this class's clouds stay empty.
        p.blobDensity = 0.0f;
    }
    char group[128] = "";
    file.GetString("attackSoundGroup", group, sizeof(group), base.m_attackSoundGroup.c_str());
    m_attackSoundGroup = group;
    // A group that yields no sound is dropped here, and ApplyDamage then skips it by its test for
    // an empty name.
    if (!m_attackSoundGroup.empty() && !AudioPickSoundFromSoundGroup(m_attackSoundGroup.c_str())) {
        LERROR("Nebula Attack Sound %s missing.\n", m_attackSoundGroup.c_str());
        m_attackSoundGroup.clear();
    }
}

ObjectClass* NebulaClass::DeriveFromOdf(ParameterDB& file) { return new NebulaClass(*this, file); }

const NamedId* NebulaClass::GetType() const {
    return NamedIdRegister("NebulaClass", GetAreaEffectObjectClassTypeNode());
}

GameObject* NebulaClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Nebula>(*this, outsideLockstep);
}

// Tiny and negative damage values count as none.
bool NebulaClass::Damages() const { return m_damageValue > kNoDamage; }

// Speed limits, warp suppression and "clearEffects" do not count as an effect. A cloud with
// nothing else is passed over by NebulaPass unless g_bApplyToBenign is set.
bool NebulaClass::HasEffect() const {
    return m_disableWeapons || m_disableShields || m_disableSensors || m_disableCloak || m_hideContents ||
           m_regenValue != 0 || m_repairValue != 0 || Damages();
}

// Called once per pass for each cloud that holds the craft. NebulaPass resets the disable, hide
// and warp flags before the first cloud, so this method only ever sets them and the effects of
// overlapping clouds add up.
void NebulaClass::ApplyTo(Craft& craft, float dt) const {
    constexpr uint32_t kFreighter = 0x80;
    // Freighters keep their weapon system; the constant repeats Freighter::KIND_FREIGHTER.
    if (m_disableWeapons && !(craft.m_kindFlags & kFreighter))
        if (ShipSystem* s = craft.GetSystem(SYSTEM_WEAPONS)) s->m_nebulaDisabled = true;
    if (m_disableShields)
        if (auto* shields = dynamic_cast<ShieldSystem*>(craft.GetSystem(SYSTEM_SHIELDS))) {
            // The points end as minus the class's disable time: 5 gives -5. They are written again
            // on every call, so the shields cannot build up while the craft stays inside.
            shields->m_shieldHitPoints = shields->m_maxShieldHitPoints * 0.0f;
            if (shields->m_shieldHitPoints <= 0.0f)
                shields->m_shieldHitPoints = -shields->GetShieldClass().m_disableTime;
        }
    if (m_disableSensors)
        if (ShipSystem* s = craft.GetSystem(SYSTEM_SENSORS)) s->m_nebulaDisabled = true;
    if (m_disableCloak) craft.Decloak();
    if (m_hideContents) craft.isHidden = 1;
    ApplyDamage(craft, dt);
    if (m_suppressesWarp) craft.m_nebulaBlocksWarp = true;
    // The regeneration is a rate per second: a value of 10 over a step of 0.1 recharges 1. It
    // comes after the shield shutdown above and so adds to the value left there.
    if (m_regenValue != 0 && !craft.IsDerelict())
        if (auto* shields = dynamic_cast<ShieldSystem*>(craft.GetSystem(SYSTEM_SHIELDS)))
            shields->Recharge(float(m_regenValue) * dt);
    // The hull takes the repair (the craft's own repair spreads it no
    // further today).
    if (m_repairValue != 0 && !craft.IsDerelict())
        if (ShipSystem* hull = craft.GetSystem(SYSTEM_HULL)) hull->Repair(float(m_repairValue) * dt);
    if (m_clearEffects != 0) craft.RemoveEffects(0);
    if (ControlInterface* control = craft.GetControl()) {
        const auto* engines = dynamic_cast<const EngineSystem*>(craft.GetSystem(SYSTEM_ENGINES));
        // A fraction above 0 takes precedence over the fixed limit: 0.25 of a top speed of 40
        // limits the craft to 10. Without engines there is no top speed to take a share of, and
        // the fixed limit is used.
        if (m_craftMaxSpeedFraction > 0.0f && engines) {
            control->LimitSpeed(engines->GetMaxSpeed(10000.0f, true) * m_craftMaxSpeedFraction);
        } else {
            control->LimitSpeed(m_craftSpeedLimit);
        }
        // Call site: the flight controller's speed coefficient is lowered to
        // the fraction or "craft_speed_coefficient" (object model: the
        // controller keeps only its speed cap so far).
    }
    if (m_nebulaType == 3) ExpireTimedDamageEffects(&craft);
}

// Deals at most one hit per call, once the time gathered on the craft reaches its interval. Timer
// and interval belong to the craft, so overlapping clouds share them and each adds its dt.
void NebulaClass::ApplyDamage(Craft& craft, float dt) const {
    if (!Damages()) return;
    craft.m_nebulaDamageTimer += dt;
    // The last burst follows the craft on every call, also when no hit is due.
    if (craft.m_nebulaDamageEffect)
        Quarn3D_ParticleSystemSetPosition(craft.m_nebulaDamageEffect, craft.GetTransformPosition());
    if (craft.m_nebulaDamageInterval > craft.m_nebulaDamageTimer) return;
    // Interval and damage spread belong to the simulation and come from the synchronised
    // generator. Without one both random parts are 0 and the minimum interval stands alone.
    craft.m_nebulaDamageInterval =
        (g_syncRandom ? g_syncRandom->RandScaled(cfg_nebulaDamageIntervalVariance) : 0.0f) +
        cfg_nebulaMinDamageInterval;
    craft.m_nebulaDamageTimer = 0.0f;
    // The burst is this machine's picture only.
    const float r = std::max(craft.GetRadius() * 0.2f, 4.0f);
    const float size = r * 0.7142857f / std::log(r / 15.0f + 2.0f);
    OdfId burst;
    craft.m_nebulaDamageEffect = burst.SetName("psexplosion_nebula_damage")
                                     ? Quarn3D_CreateParticleSystem(burst, craft.GetTransformPosition(),
                                                                    Vector3Zero, Vector3Zero, size)
                                     : 0;
    // The attacking nebula: the nearest damaging one whose sphere holds the craft.
    Nebula* attacker = nullptr;
    // This search uses the whole volume sphere, not the blobs, so the attacker can be another
    // cloud than the one whose class is applied. It may also find none: bolt, voice and sounds are
    // then left out, but the damage below is still dealt.
    double best = 0.0;
    for (Nebula* n : Nebula::GetList()) {
        if (n->GetNebulaClass().m_damageValue == 0.0f) continue;
        const double d = Vector3Length(n->GetTransformPosition() - craft.GetTransformPosition());
        if (!(d < n->VolumeRadius())) continue;
        if (!attacker || d < best) {
            attacker = n;
            best = d;
        }
    }
    if (attacker) {
        // The captain speaks only for a craft with a team and a captain that has neither been
        // voiced nor tied to an attacking nebula yet; the fields set here stop a repeat on the
        // next hit.
        if (craft.GetTeam() != 0 && !craft.m_nebulaAttackVoiced && craft.GetCaptain() &&
            craft.m_attackingNebula == 0) {
            craft.PlayCaptainVoice(kVoiceNebulaEnter);
            craft.m_attackingNebula = attacker->GetHandle();
            craft.m_nebulaAttackVoiced = true;
            craft.m_warpSuppressionTimer = 0.0f;
        }
        AddLightningBolt(attacker->GetTransformPosition(), craft.GetTransformPosition(), 0, *attacker, false);
        // The timer belongs to the nebula and is advanced in its Simulate, so all craft it strikes
        // share one pair of sounds per cfg_NebulaSoundTimer.
        if (!m_attackSoundGroup.empty() && attacker->m_soundTimer >= cfg_NebulaSoundTimer) {
            attacker->m_soundTimer = 0.0f;
            if (const char* s = AudioPickSoundFromSoundGroup(m_attackSoundGroup.c_str()))
                AudioPlaySound3DOnEntity(s, attacker, 0, nullptr);
            if (const char* s = AudioPickSoundFromSoundGroup("VX_GRP_Ship_Collision"))
                AudioPlaySound3DOnEntity(s, &craft, 0, nullptr);
        }
    }
    DamageInfo damage;
    const float spread = g_syncRandom ? g_syncRandom->RandSigned() : 0.0f;
    // The damage value is a rate, scaled to one minimum interval. A value of 40 with a variance of
    // 10 and a spread of 1 gives 50 * 0.025 = 1.25.
    damage.m_amount = (m_damageValue + spread * m_damageVariance) * cfg_nebulaMinDamageInterval;
    damage.m_system = 5;
    craft.TakeDamage(damage, nullptr, 0);
    // Asked after the hit; shields and hull must both be below the craft's warning level.
    if (craft.GetTeam() != 0 && damage.m_amount != 0.0f &&
        craft.GetShieldFraction() < craft.m_percentNebulaWarn &&
        craft.GetHullFraction() < craft.m_percentNebulaWarn)
        AudioOverlayPlayEventAt(kAdvisorNebulaDeathImminent, &craft, craft.m_race);
}

// Walks from the cloud towards the target in steps of 8 and records where each step starts. "n" is
// a budget counted against kMaxPoints: a higher start or doubleStep gives a shorter bolt. With a
// limit of 64, doubleStep would allow 32 points from 0.
void NebulaClass::AddLightningBolt(Vector3 from, const Vector3& to, int32_t n, Nebula& nebula,
                                   bool doubleStep) {
    LightningBolt bolt;
    // The jitter is drawn only by the machines that see the bolt: the free
    // generator.
    while (Vector3DistanceSquared(from, to) > 64.0 && n < LightningBolt::kMaxPoints &&
           bolt.count < LightningBolt::kMaxPoints) {
        // The loop runs only while the target is more than 8 away, so there is always a direction
        // to normalise.
        const Vector3 direction = Vector3Normalized(to - from);
        const Vector3 jitter = g_freeRandom->RandUnitVector();
        // With weights of 0.7 and 0.3 the jitter can never turn a step back: each of 8 units gains
        // at least about 7.2 towards the target.
        const Vector3 step = Vector3Normalized(jitter * 0.3f + direction * 0.7f) * 8.0f;
        bolt.points[bolt.count++] = from;
        n += doubleStep ? 2 : 1;
        from = from + step;
    }
    bolt.timeLeft = 0.07f;
    nebula.AddBolt(bolt);
}

// --- the object ---

Nebula::Nebula(NebulaClass& objectClass, bool outsideLockstep)
    : AreaEffectObject(objectClass, outsideLockstep), m_params(objectClass.m_params) {
    m_kindFlags |= KIND_NEBULA;
    // The nebula works on its own copy of the class's cloud values, so regenerating it leaves the
    // class and other nebulas unchanged.
    List().push_back(this);
}

Nebula::~Nebula() {
    // The draw queue and the render instance refer to this nebula and must let go of it before its
    // data is freed.
    ForgetQueuedNebula(this);
    if (auto* instance = dynamic_cast<NebulaInstance*>(GetRenderInstance())) instance->Forget();
    FreeTree();
    std::vector<Nebula*>& list = List();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty()) list.shrink_to_fit();
}

const std::vector<Nebula*>& Nebula::GetList() { return List(); }

const NamedId* Nebula::GetType() const { return NamedIdRegister("Nebula", GetAreaEffectObjectTypeNode()); }

// Must run before the blobs change, because the tree was built over them and is queried together
// with their array.
void Nebula::FreeTree() {
    if (m_blobTree) Quarn3D_AxisAlignedBSP::Free(m_blobTree);
    m_blobTree = nullptr;
}

void Nebula::BuildTree() {
    FreeTree();
    // The tree reads the blobs as plain floats, radius first and then the centre, so the layout of
    // NebulaBlob must not change on its own. With no blobs there is no tree and the volume radius
    // is 0.
    if (!m_blobs.empty())
        m_blobTree = BuildSphereTree(reinterpret_cast<const float*>(m_blobs.data()), int(m_blobs.size()));
    UpdateVolumeRadius();
}

// Takes the farthest reach of any blob, noise included, and widens it by the square root of 2. A
// blob 100 from the origin with radius 30 and chaos 10 gives 140 * 1.414, about 198.
void Nebula::UpdateVolumeRadius() {
    double r = 0.0;
    for (const NebulaBlob& b : m_blobs)
        r = std::max(r, Vector3Length(b.centre) + double(m_params.blobChaos) + b.radius);
    m_volumeRadius = float(std::sqrt(2.0) * r);
}

// Subtracts the position and projects on the three axis rows. This inverts the matrix only while
// those rows are perpendicular and of unit length; a scaled matrix would give wrong distances.
Vector3 Nebula::ToLocal(const Vector3& world) const {
    const Matrix34& m = GetMatrix();
    const Vector3 d = world - m.GetRow(3);
    const auto dot = [](const Vector3& a, const Vector3& b) {
        return float(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
    };
    return Vector3(dot(d, m.GetRow(0)), dot(d, m.GetRow(1)), dot(d, m.GetRow(2)));
}

bool Nebula::ContainsLocalPoint(const Vector3& p) const {
    if (g_bUseBSP && m_blobTree)
        return m_blobTree->SphereTouchesAny(reinterpret_cast<const float*>(m_blobs.data()), p, 1.0f);
    // The volume radius rejects far points before the blobs are walked. Blobs count with their
    // plain radius here; the noisy edge of IsInNoisyBlob shapes the particles only.
    if (Vector3Length(p) > m_volumeRadius) return false;
    for (const NebulaBlob& b : m_blobs)
        if (Vector3DistanceSquared(p, b.centre) < double(b.radius) * b.radius) return true;
    return false;
}

bool Nebula::ContainsWorldPoint(const Vector3& world) const { return ContainsLocalPoint(ToLocal(world)); }

// Fills the box of half-size defaultSize with blobs whose centres lie outside the blobs placed
// before them; the spheres themselves may overlap. The draws must keep their number and order, or
// every later blob moves.
void Nebula::GenerateRandomBlobs() {
    FreeTree();
    m_blobs.clear();
    RuntimeRand rand;
    const NebulaParams& p = m_params;
    const Vector3& e = p.defaultSize;
    const double half = double(p.blobSize) * 0.5;
    const double volume = half * half * half * 4.1888;
    // Box volume over the volume of a sphere of half the blob size, times the density. The class
    // defaults give 2.592e9 / 1.131e8 * 2.5, about 57.3, so 57 blobs are asked for. A blob size of
    // 0 or less gives none.
    double wanted = volume > 0.0 ? 8.0 * e.x * e.y * e.z / volume * p.blobDensity : 0.0;
    // The count must be finite and within the limit before it becomes an integer, since converting
    // a value out of range is undefined.
    if (!std::isfinite(wanted) || wanted < 0.0) wanted = 0.0;
    if (wanted > NebulaClass::kMaxBlobs) {
        LWARN("Nebula %s: %g blobs asked for; %d made\n", GetName() ? GetName() : "", wanted,
              NebulaClass::kMaxBlobs);
        wanted = NebulaClass::kMaxBlobs;
    }
    const int32_t count = int32_t(wanted);
    for (int32_t i = 0; i < count; ++i) {
        bool placed = false;
        Vector3 at;
        for (int32_t attempt = 0; attempt < 10; ++attempt) {
            const float z = rand.Signed() * e.z;
            const float y = rand.Signed() * e.y;
            const float x = rand.Signed() * e.x;
            // Nine places are tried. The tenth round only draws its three numbers and gives up,
            // which still moves the generator on for the blobs that follow.
            if (attempt == 9) break;
            at = Vector3(x, y, z);
            // The blobs placed so far (the tree is built at the end).
            bool inside = false;
            for (const NebulaBlob& b : m_blobs)
                if (Vector3DistanceSquared(at, b.centre) < double(b.radius) * b.radius) {
                    inside = true;
                    break;
                }
            if (!inside) {
                placed = true;
                break;
            }
        }
        if (!placed) continue;
        // The radius is a quarter of the blob size, with half the variance either way: a size of
        // 600 and a variance of 100 give 100 to 200.
        const float radius = std::fabs((p.blobSize * 0.5f + rand.Signed() * p.sizeVariance) * 0.5f);
        m_blobs.push_back({radius, at});
    }
    BuildTree();
}

// Lays blobs on the path's points and between them, then moves the nebula to their mean position.
// The path is remembered so that GenerateAll can repeat this; a null path leaves the nebula
// without blobs.
void Nebula::GenerateBlobsAlongPath(AiPath* path) {
    FreeTree();
    m_blobs.clear();
    m_pPath = path;
    if (!path) return;
    PathRand rand;
    const float r = m_params.blobSize * 0.5f;
    const std::vector<Vector3>& points = path->GetPoints();
    for (size_t i = 0; i < points.size() && int32_t(m_blobs.size()) < NebulaClass::kMaxBlobs; ++i) {
        m_blobs.push_back({r + rand.Signed() * m_params.sizeVariance, points[i]});
        // The last point has no segment after it. A spacing of 0 would never shorten the segment
        // and would fill up the blob limit at one spot.
        if (i + 1 >= points.size() || !(r > 0.0f)) continue;
        double L = Vector3Length(points[i + 1] - points[i]);
        const Vector3 unit = Vector3Normalized(points[i + 1] - points[i]);
        // Adds a blob every r while more than 2r of the segment remains. With r = 100 and a
        // segment of 350 they stand at 100 and 200; the next path point brings its own.
        for (int32_t k = 1; L > 2.0 * r && int32_t(m_blobs.size()) < NebulaClass::kMaxBlobs; ++k) {
            m_blobs.push_back({r + rand.Signed() * m_params.sizeVariance, points[i] + unit * (float(k) * r)});
            L -= r;
        }
    }
    Vector3 c = Vector3Zero;
    if (!m_blobs.empty()) {
        double sx = 0, sy = 0, sz = 0;
        for (const NebulaBlob& b : m_blobs) sx += b.centre.x, sy += b.centre.y, sz += b.centre.z;
        const double n = double(m_blobs.size());
        c = Vector3(float(sx / n), float(sy / n), float(sz / n));
    }
    // The path's points are in world space. The mean becomes the nebula's position, with no
    // rotation, and the loop below makes the centres relative to it; one without the other would
    // displace the cloud.
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, c);
    SetTransform(t);
    Vector3 extent = Vector3Zero;
    for (NebulaBlob& b : m_blobs) {
        b.centre = b.centre - c;
        extent.x = std::max(extent.x, std::fabs(b.centre.x));
        extent.y = std::max(extent.y, std::fabs(b.centre.y));
        extent.z = std::max(extent.z, std::fabs(b.centre.z));
    }
    // The box now spans the blob centres, without their radii. GenerateParticles takes its lattice
    // from this value and adds the margin itself, so it has to run after this method.
    m_params.defaultSize = extent;
    BuildTree();
}

// The blob's edge moves with the noise: for radius 100 and chaos 20 a noise of 0 puts it at 80,
// 0.5 at 100 and 1 at 120. The noise depends only on the direction to the centre, so the edge is
// the same along a whole ray. At the centre there is no direction, and a zero vector is used.
bool Nebula::IsInNoisyBlob(const NebulaBlob& blob, const Vector3& point) const {
    const double d = Vector3Length(point - blob.centre);
    const float chaos = m_params.blobChaos;
    if (d > blob.radius + chaos) return false;
    const Vector3 toward = d > 0.0 ? Vector3Normalized(blob.centre - point) : Vector3Zero;
    const float n = Quarn3D_Noise4(toward.x, toward.y, toward.z, 0.0f);
    return d < double(n) * chaos * 2.0 - chaos + blob.radius;
}

// Walks a regular lattice over the box and puts a particle at each point that lies in a noisy
// blob. It needs finished blobs and replaces the old particles.
void Nebula::GenerateParticles() {
    m_particles.clear();
    const NebulaParams& p = m_params;
    if (!(p.spriteSize > 0.0f) || !(p.spriteDensity > 0.0f)) {
        LWARN("Nebula %s: \"SpriteSize\" %g and \"SpriteDensity\" %g give no particles\n",
              GetName() ? GetName() : "", double(p.spriteSize), double(p.spriteDensity));
        return;
    }
    const float grow = (p.blobChaos + p.sizeVariance + p.blobSize) * 0.5f;
    const Vector3 E = p.defaultSize + Vector3(grow, grow, grow);
    // The class defaults space the points 200 / 1.1, about 181.8 apart. With the margin of 300 the
    // box is 1200 x 700 x 1200 in half-sizes, which makes 13 x 7 x 13 points.
    const float h = p.spriteSize / p.spriteDensity;
    const double fx = 2.0 * E.x / h, fy = 2.0 * E.y / h, fz = 2.0 * E.z / h;
    // Checked in floating point before the conversion to integers. The negated form also refuses
    // values that are not numbers.
    if (!(fx >= 0.0 && fy >= 0.0 && fz >= 0.0) || fx * fy * fz > double(NebulaClass::kMaxLattice)) {
        LWARN("Nebula %s: a lattice of %g x %g x %g points is refused\n", GetName() ? GetName() : "", fx, fy,
              fz);
        return;
    }
    const int32_t nx = int32_t(fx), ny = int32_t(fy), nz = int32_t(fz);
    for (int32_t i = 0; i < nx; ++i)
        for (int32_t j = 0; j < ny; ++j)
            for (int32_t k = 0; k < nz; ++k) {
                Vector3 q(-E.x + float(i) * h, -E.y + float(j) * h, -E.z + float(k) * h);
                bool inside = false;
                for (const NebulaBlob& b : m_blobs)
                    if (IsInNoisyBlob(b, q)) {
                        inside = true;
                        break;
                    }
                if (!inside) continue;
                // Shifts the point by noise times the spacing to break up the grid. Each axis uses
                // its own fourth coordinate and samples at the position already shifted by the
                // axes before it, so their order matters.
                q.x += Quarn3D_Noise4(q.x, q.y, q.z, 1.0f) * h;
                q.y += Quarn3D_Noise4(q.x, q.y, q.z, 2.0f) * h;
                q.z += Quarn3D_Noise4(q.x, q.y, q.z, 3.0f) * h;
                m_particles.push_back({q.x, q.y, q.z, p.spriteSize, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f});
            }
}

void Nebula::GenerateAll(bool particles) {
    // Marks the cloud as made, also when it ends up empty, so that Simulate does not generate it
    // again each step.
    m_generated = true;
    if (m_pPath)
        GenerateBlobsAlongPath(m_pPath);
    else
        GenerateRandomBlobs();
    if (particles && !m_blobs.empty()) GenerateParticles();
}

// With keepParticles the old particles stay although the blobs are made anew from the new values.
void Nebula::Regenerate(const NebulaParams& params, bool keepParticles) {
    m_blobs.clear();
    if (!keepParticles) m_particles.clear();
    m_params = params;
    GenerateAll(!keepParticles);
}

void Nebula::AddBolt(const LightningBolt& bolt) { m_bolts.push_back(bolt); }

Quarn3D_Instance* Nebula::CreateRenderInstance() { return new NebulaInstance(this); }

// The cloud itself is only queued here for a later draw, while its bolts are drawn at once.
void Nebula::Render(Quarn3D_Camera* camera) {
    if (m_dead || g_bDisableNebulaRender || !camera) return;
    QueueNebulaForDrawing(this);
    if (m_bolts.empty()) return;
    Quarn3D_Sprite* sprite = ordnance_kinds::FindSprite("lightning");
    if (!sprite) return;
    sprite->SetColor(Quarn3D_Color(1.0f, 1.0f, 1.0f));
    // Each bolt a strip tapering from 40 to nothing.
    for (const LightningBolt& b : m_bolts) {
        // One point makes no segment, and the division by "last" below would be by 0.
        if (b.count < 2) continue;
        const float last = float(b.count - 1);
        // Four points make three segments, with widths going 40, 26.7, 13.3 and 0.
        for (int32_t j = 0; j + 1 < b.count; ++j)
            sprite->DrawBeam(b.points[j], b.points[j + 1], 40.0f * (1.0f - float(j) / last),
                             40.0f * (1.0f - float(j + 1) / last));
    }
}

void Nebula::Simulate(float dt) {
    // A dying nebula runs the terrain object's step only: it makes no volume, and its bolts and
    // sound timer stand still.
    if (IsDying()) {
        TerrainObject::Simulate(dt);
        return;
    }
    // The volume is simulation state: it is made in the first step on
    // every machine, never by a frame that only one machine draws.
    if (!m_generated && m_params.blobDensity != 0.0f && m_params.blobSize > 0.0f)
        GenerateAll(m_particles.empty());
    m_soundTimer += dt;
    // Runs backwards because an expired bolt is overwritten by the last one, which has then
    // already been handled this step.
    for (size_t i = m_bolts.size(); i-- > 0;) {
        if (m_bolts[i].timeLeft <= 0.0f) {
            m_bolts[i] = m_bolts.back();
            m_bolts.pop_back();
        } else {
            // Time is taken off after the test, so a bolt of 0.07 at steps of 0.05 goes to 0.02,
            // then -0.03, and is removed in the third step.
            m_bolts[i].timeLeft -= dt;
        }
    }
}

// --- saving ---

bool Nebula::Save(FileWriter& w) {
    // Load reads the fields in exactly this order. The blobs are not written, since
    // RestoreAfterLoad makes them again.
    bool ok = AreaEffectObject::Save(w);
    const NebulaParams& p = m_params;
    ok = FileWriteInt(w, p.randomSeed, "undef_int") && ok;
    const float five[5] = {p.blobDensity, p.blobSize, p.sizeVariance, p.blobChaos, p.geometryBias};
    // The array writers take a size in bytes, not a number of elements.
    ok = FileWriteFloats(w, five, sizeof(five), "undef_float") && ok;
    ok = FileWriteFloat(w, p.perlinTiling, "undef_float") && ok;
    const int32_t three[3] = {p.perlinScale, p.perlinOctaves, p.noiseType};
    ok = FileWriteInts(w, three, sizeof(three), "undef_int") && ok;
    const float eleven[11] = {p.transience,       p.albedo,           p.extinction,      p.spriteSize,
                              p.spriteDensity,    p.primaryColor.x,   p.primaryColor.y,  p.primaryColor.z,
                              p.secondaryColor.x, p.secondaryColor.y, p.secondaryColor.z};
    ok = FileWriteFloats(w, eleven, sizeof(eleven), "undef_float") && ok;
    ok = FileWriteVector(w, p.defaultSize, "undef_vector3") && ok;
    ok = FileWriteInt(w, int32_t(m_particles.size()), "undef_int") && ok;
    for (const Quarn3D_CloudPuff& q : m_particles) {
        ok = FileWriteVector(w, Vector3(q.x, q.y, q.z), "undef_vector3") && ok;
        const float v[5] = {q.size, q.r, q.g, q.b, q.a};
        ok = FileWriteFloats(w, v, sizeof(v), "undef_float") && ok;
    }
    // A nebula without a path, or with an unnamed one, writes an empty label, which loads as "no
    // path".
    const char* label = m_pPath && m_pPath->GetLabel() ? m_pPath->GetLabel() : "";
    ok = FileWriteStdString(w, label, "label") && ok;
    return ok;
}

bool Nebula::Load(FileReader& r) {
    if (!AreaEffectObject::Load(r)) return false;
    // Saves before this version hold no cloud fields; the nebula keeps the values of its class.
    if (r.GetVersion() < kSaveFirstFullGameState) return true;
    NebulaParams p;
    float five[5], eleven[11];
    int32_t three[3];
    Vector3 size;
    int32_t count = 0;
    if (!(FileReadInt(r, p.randomSeed) && FileReadFloats(r, five, sizeof(five)) &&
          FileReadFloat(r, p.perlinTiling) && FileReadInts(r, three, sizeof(three)) &&
          FileReadFloats(r, eleven, sizeof(eleven)) && FileReadVector(r, size) && FileReadInt(r, count)))
        return false;
    p.blobDensity = five[0], p.blobSize = five[1], p.sizeVariance = five[2], p.blobChaos = five[3];
    p.geometryBias = five[4];
    p.perlinScale = three[0], p.perlinOctaves = three[1], p.noiseType = three[2];
    p.transience = eleven[0], p.albedo = eleven[1], p.extinction = eleven[2], p.spriteSize = eleven[3];
    p.spriteDensity = eleven[4];
    p.primaryColor = Vector3(eleven[5], eleven[6], eleven[7]);
    p.secondaryColor = Vector3(eleven[8], eleven[9], eleven[10]);
    p.defaultSize = size;
    // Each particle takes at least 32 bytes in either form.
    if (count < 0 || count > kMaxSavedParticles || int64_t(count) * 32 > r.Remaining() || !Finite(p)) {
        LERROR(
            "Nebula::Load(): %s: %d particles with %lld bytes left, or cloud values that are not numbers; "
            "refused\n",
            GetName() ? GetName() : "a nebula", int(count), static_cast<long long>(r.Remaining()));
        return false;
    }
    std::vector<Quarn3D_CloudPuff> particles;
    particles.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        Vector3 at;
        float v[5];
        if (!FileReadVector(r, at) || !FileReadFloats(r, v, sizeof(v))) return false;
        particles.push_back({at.x, at.y, at.z, v[0], v[1], v[2], v[3], v[4], 0.0f});
    }
    std::string label;
    if (!FileReadStdString(r, label)) return false;
    // The members are set only after the last read has succeeded, so a failed load leaves the
    // cloud values and particles as they were.
    m_params = p;
    m_particles = std::move(particles);
    m_heldLabel = label;
    return true;
}

bool Nebula::RestoreAfterLoad() {
    const bool ok = AreaEffectObject::RestoreAfterLoad();
    // The saved label becomes a path pointer only now, and this has to happen before GenerateAll,
    // which chooses between path and random blobs by that pointer.
    m_pPath = m_heldLabel.empty() ? nullptr : AiPath::Find(m_heldLabel.c_str());
    m_heldLabel.clear();
    // Loaded particles are kept; new ones are made only when the save held none.
    if (m_params.blobDensity != 0.0f && m_params.blobSize > 0.0f) GenerateAll(m_particles.empty());
    return ok;
}

// --- the pass and the queries ---

void NebulaPass(float dt) {
    const std::vector<Nebula*>& nebulas = List();
    if (nebulas.empty()) return;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!o->IsCraft() || o->IsDead()) continue;
        Craft& craft = static_cast<Craft&>(*o);
        // Call site: a craft that replaces another (direct control's proxy)
        // is skipped, and exempt crafts are passed over below (object model:
        // neither flag exists yet).
        for (int32_t i = 0; i < 5; ++i)
            if (ShipSystem* s = craft.GetSystem(i)) s->m_nebulaDisabled = false;
        // The reset stands before the loop over the clouds: inside it, a second cloud would wipe
        // out what the first had set.
        craft.isHidden = 0;
        craft.m_nebulaBlocksWarp = false;
        bool inside = false;
        for (Nebula* n : nebulas) {
            const NebulaClass& c = n->GetNebulaClass();
            if (!g_bApplyToBenign && !c.HasEffect()) continue;
            if (n->ContainsWorldPoint(craft.GetTransformPosition())) {
                c.ApplyTo(craft, dt);
                inside = true;
            }
        }
        // A benign cloud that was passed over above does not count as being inside a nebula.
        craft.m_inNebula = inside;
        if (inside) craft.m_warpSuppressionTimer = 0.0f;
    }
}

// Where clouds overlap, the one constructed first is returned.
Nebula* FindNebulaAt(const Vector3& point) {
    for (Nebula* n : List())
        if (n->GetNebulaClass().HasEffect() && n->ContainsWorldPoint(point)) return n;
    return nullptr;
}

// Only damaging clouds count here, unlike in FindNebulaAt, which takes any cloud with an effect.
bool IsPointInNebula(const Vector3& point) {
    for (Nebula* n : List())
        if (n->GetNebulaClass().m_damageValue > 0.0f && n->ContainsWorldPoint(point)) return true;
    return false;
}

bool IsPointInHidingNebula(const Vector3& point) {
    for (Nebula* n : List())
        if (n->HidesContents() && n->ContainsWorldPoint(point)) return true;
    return false;
}

// Null, objects of other kinds and nebula sets all give null, so callers can pass any object
// pointer.
Nebula* AsNebula(GameObject* object) {
    return object && (object->m_kindFlags & Nebula::KIND_NEBULA) && !object->IsNebulaSet()
               ? dynamic_cast<Nebula*>(object)
               : nullptr;
}

Nebula* CreateNebulaAlongPath(AiPath* path, const NebulaParams& params) {
    if (!path) return nullptr;
    char name[32];
    // The path's type picks the class: type 2 builds "mnebula2". An unknown class gives null.
    std::snprintf(name, sizeof(name), "mnebula%d", int(path->m_nebula_type));
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(name);
    if (!c) return nullptr;
    Nebula* n = AsNebula(c->BuildObject(Matrix34Identity, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
    if (!n) return nullptr;
    // The order matters. Regenerate installs the values that the path step reads, such as the blob
    // size, and marks the cloud as generated. The path step then replaces the random blobs and the
    // box, and the particles come last because they depend on both.
    n->Regenerate(params, false);
    n->GenerateBlobsAlongPath(path);
    n->GenerateParticles();
    return n;
}

// The buffer is optional and must have room for one NebulaParams. If several nebulas follow the
// path, it ends up with the values of the last in the list.
void DeleteNebulasAlong(AiPath* path, void* settingsBuffer) {
    if (!path) return;
    for (Nebula* n : List())
        if (n->GetPath() == path) {
            if (settingsBuffer) std::memcpy(settingsBuffer, &n->GetParams(), sizeof(NebulaParams));
            if (!n->IsDead()) n->Remove();
        }
}

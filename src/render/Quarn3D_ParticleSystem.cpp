/*
 * Runs particle systems from parameter file to screen. A definition is loaded on first use and
 * kept; creating a system from it fills a ring of particle slots, gives out an integer handle and
 * creates the dependent systems the definition names. Each update ages the live particles, emits
 * the bursts that have come due and destroys finished systems together with their dependents;
 * drawing then reads the same records through sprites shared by all particles of a definition. The
 * active list, the handle buckets and the memory pool must agree, so a system enters and leaves
 * all three together. Systems hold plain pointers to their definitions, so they have to be
 * destroyed before the definitions are.
 */
#include "render/Quarn3D_ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/LConfigValue.h"
#include "core/LMemory.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "core/Matrix44.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"

// A floor in seconds under the time between bursts. It also keeps the catch-up loop in Update
// finite: a launchPeriod of 0 would otherwise give an interval of 0, and m_lastBurst would not
// advance.
LCONFIG_DEFINE_FLOAT(cfg_minParticleEmissionInterval, 0.016f, true);
// Emission runs only while this is exactly 1; at other values live particles still age and die,
// but no new ones are born.
LCONFIG_DEFINE_FLOAT(cfg_useParticleSystem, 1.0f, true);
// The smallest projected size, in viewport width units, at which a system is still drawn, unless
// its definition is alwaysVisible.
LCONFIG_DEFINE_INT(g_ParticleCullRadius, 15, true);
// A squared distance: 100000000 puts the limit at 10000 units from the camera. Nearer systems are
// drawn with depth sorting, the others in unsorted batches.
LCONFIG_DEFINE_INT(g_fZortDistanceSQR, 100000000, true);

namespace {

// Must stay a power of two, because the buckets are picked with handle & (kBuckets - 1). Handle
// 300 lands in bucket 300 & 127 = 44.
constexpr int kBuckets = 128;
constexpr int32_t kHandleWrap = 2000000000;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
// The logarithm of the x at which interpolant 6 reaches 0; dividing by it maps 0.000001..1 onto
// 0..1.
const float s_lnMin = static_cast<float>(std::log(0.000001));

std::vector<Quarn3D_ParticleDefinition*> s_definitions;
// In creation order, which is also the update and draw order. A host is added before its
// dependents.
std::vector<Quarn3D_ParticleSystem*> s_active;
std::vector<Quarn3D_ParticleSystem*> s_buckets[kBuckets];
int32_t s_handleCounter = 0;
// Systems are built in place in this pool, so each one needs an explicit destructor call before
// its memory goes back.
LMemoryPool s_systemPool(static_cast<int32_t>(sizeof(Quarn3D_ParticleSystem)), 30);

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float Length(const Vector3& v) { return float(Vector3Length(v)); }

// Handle 0 stands for no system. A handle whose system is gone gives null, so callers may keep
// handles past the end of an effect.
Quarn3D_ParticleSystem* Find(int32_t handle) {
    if (handle == 0) return nullptr;
    for (Quarn3D_ParticleSystem* s : s_buckets[handle & (kBuckets - 1)])
        if (s->m_handle == handle) return s;
    return nullptr;
}

// Counts up and skips handles still in use, which matters once the counter has wrapped and
// long-lived systems hold low numbers. The first value above the limit, 2000000001, is still
// handed out; the one after it starts again from 1.
int32_t NextHandle() {
    for (;;) {
        const int32_t h = ++s_handleCounter;
        if (h > kHandleWrap) s_handleCounter = 0;
        if (!Find(h)) return h;
    }
}

// Reads m_handle to find the bucket, so it has to run before the system is released.
void Unhash(Quarn3D_ParticleSystem* s) {
    auto& b = s_buckets[s->m_handle & (kBuckets - 1)];
    b.erase(std::remove(b.begin(), b.end(), s), b.end());
}

void ReleaseSystem(Quarn3D_ParticleSystem* s) {
    s->~Quarn3D_ParticleSystem();
    s_systemPool.Free(s);
}

// Dependents go too (each off the active list and the handle table); gone
// collects every system destroyed.
void DestroyWithDependents(Quarn3D_ParticleSystem* s, std::vector<Quarn3D_ParticleSystem*>* gone) {
    // The caller has already taken s itself off the active list and out of its bucket. Dependents
    // are stored as handles, so one that finished earlier is simply not found. s is released last
    // because this loop reads its dependent list.
    for (int32_t h : s->m_dependents) {
        Quarn3D_ParticleSystem* d = Find(h);
        if (!d) continue;
        Unhash(d);
        s_active.erase(std::remove(s_active.begin(), s_active.end(), d), s_active.end());
        DestroyWithDependents(d, gone);
    }
    if (gone) gone->push_back(s);
    ReleaseSystem(s);
}

Quarn3D_Sprite* FindSprite(const char* name) {
    Quarn3D_Database* db = Quarn3D_Scene().globalDatabase;
    return db ? static_cast<Quarn3D_Sprite*>(db->FindElement(name, QUARN3D_ELEMENT_SPRITE)) : nullptr;
}

// Reads every parameter with a default, so a sparse file still gives a usable definition. The
// caller owns the result and puts it in s_definitions.
Quarn3D_ParticleDefinition* LoadDefinition(OdfId id) {
    auto* d = new Quarn3D_ParticleDefinition;
    d->m_id = id;
    ParameterDB f(id);
    d->m_name = f.FileName();
    f.GetFloat("particleLifetime", d->m_lifetime, 0.0f);
    f.GetFloat("particleLifetimeVariance", d->m_lifetimeVariance, 0.0f);
    f.GetFloat("particleSize", d->m_size, 0.0f);
    f.GetFloat("particleSizeVariance", d->m_sizeVariance, 0.0f);
    f.GetFloat("particleStartSize", d->m_startSize, 0.0f);
    f.GetFloat("particleGrowthRate", d->m_growthRate, 0.0f);
    // Without an explicit interpolant, a definition that grows does so linearly (kind 1), and one
    // with no growth rate gets the constant kind 0.
    if (!f.GetInt("particleGrowthInterpolant", d->m_growthInterpolant, 0))
        d->m_growthInterpolant = d->m_growthRate == 0.0f ? 0 : 1;
    f.GetFloat("particleVelocity", d->m_velocity, 0.0f);
    f.GetFloat("particleVelocityVariance", d->m_velocityVariance, 0.0f);
    f.GetFloat("particleAngularVelocity", d->m_angularMax, 0.0f);
    // The plain key wins; the Max key is read only when the plain one is missing or 0.
    if (d->m_angularMax == 0.0f) f.GetFloat("particleAngularVelocityMax", d->m_angularMax, 0.0f);
    f.GetFloat("particleAngularVelocityMin", d->m_angularMin, 0.0f);
    const Vector3 white{1.0f, 1.0f, 1.0f};
    // Keys are numbered from 0 and reading stops at the first gap: with particleColor0, 1 and 3
    // present, two colours are kept.
    for (int i = 0;; ++i) {
        char key[32];
        std::snprintf(key, sizeof(key), "particleColor%d", i);
        Vector3 c;
        if (!f.GetTriple(key, c, white)) break;
        d->m_colors.push_back({c.x, c.y, c.z});
    }
    // Falls back to a start and end pair, where a missing end repeats the start. This leaves at
    // least one colour in the list, which DrawParticle relies on when it indexes it.
    if (d->m_colors.empty()) {
        Vector3 start, end;
        f.GetTriple("startcolor", start, white);
        f.GetTriple("endcolor", end, start);
        d->m_colors.push_back({start.x, start.y, start.z});
        d->m_colors.push_back({end.x, end.y, end.z});
    }
    f.GetInt("particleColorInterpolant", d->m_colorInterpolant, 1);
    f.GetTriple("particleColorVariance", d->m_colorVariance, Vector3Zero);
    f.GetBool("particleUniformColorVariance", d->m_uniformColorVariance, false);
    f.GetBool("particleInfiniteLifetime", d->m_infiniteLifetime, false);
    f.GetFloat("speedModifier", d->m_speedModifier, 1.0f);
    f.GetFloat("particleDirectionSpread", d->m_directionSpread, 1.0f);
    f.GetBool("uniformBurstDirection", d->m_uniformBurstDirection, false);
    f.GetBool("randomizeStartFrame", d->m_randomizeStartFrame, false);
    f.GetBool("enableTextureAnimation", d->m_textureAnimation, true);
    f.GetBool("trackHost", d->m_trackHost, true);
    f.GetInt("maxParticles", d->m_maxParticles, 0);
    // The value becomes the size of each system's ring, so a negative or huge one must not get
    // through. With 0 the ring has no slots and EmitOne returns before its modulo by the capacity.
    if (d->m_maxParticles < 0 || d->m_maxParticles > kQuarn3D_MaxParticlesPerSystem) {
        Quarn3D_LogWarning("Particle System %s: maxParticles %d is outside 0..%d; it emits nothing",
                           d->m_name.c_str(), d->m_maxParticles, kQuarn3D_MaxParticlesPerSystem);
        d->m_maxParticles = 0;
    }
    f.GetFloat("launchPeriod", d->m_launchPeriod, 0.0f);
    f.GetFloat("launchDelay", d->m_launchDelay, 0.0f);
    f.GetInt("burstAmount", d->m_burstAmount, 1);
    f.GetFloat("launchRadius", d->m_launchRadius, 0.0f);
    f.GetFloat("burstLaunchRadius", d->m_burstLaunchRadius, 0.0f);
    f.GetBool("velocityRegulatesEmission", d->m_velocityRegulatesEmission, false);
    f.GetFloat("hostVelocityScale", d->m_hostVelocityScale, 1.0f);
    f.GetFloat("friction", d->m_friction, 0.0f);
    f.GetFloat("lifetime", d->m_systemLifetime, 100000000.0f);
    f.GetFloat("stretchFactor", d->m_stretchFactor, 0.0f);
    f.GetFloat("opacity", d->m_opacity, 1.0f);
    f.GetBool("alwaysVisible", d->m_alwaysVisible, false);
    int32_t rotate = 0, stretch = 0, full3d = 0;
    f.GetInt("rotate", rotate, 0);
    f.GetInt("stretch", stretch, 0);
    f.GetInt("full3D", full3d, 0);
    // The flags exclude each other in the order full3D, stretch, rotate: a file that sets both
    // stretch and rotate gets mode 2. Mode 0 is the plain sprite; DrawParticle switches on the
    // same numbers.
    d->m_renderMode = full3d ? 3 : stretch ? 2 : rotate ? 1 : 0;
    f.GetInt("randomSeed", d->m_randomSeed, 0);
    // A nonzero seed gives the definition its own generator, shared by all its systems, so the
    // draws of one system shift those of the next. Seed 0 uses the common free-running generator.
    if (d->m_randomSeed != 0) {
        d->m_ownRandom = std::make_unique<SRandom>(d->m_randomSeed, false);
        d->m_random = d->m_ownRandom.get();
    } else {
        d->m_random = g_freeRandom;
    }
    std::vector<std::string> names;
    f.GetStringList("dependentParticleSystems", names);
    for (const std::string& n : names) {
        OdfId dep;
        if (dep.SetName(n.c_str())) d->m_dependents.push_back(dep);
    }
    f.GetFloat("timetofadein", d->m_fadeIn, 0.0f);
    f.GetFloat("timetofadeout", d->m_fadeOut, 0.0f);
    f.GetFloat("emitterfollow", d->m_emitterFollow, 0.0f);
    Vector3 light;
    f.GetTriple("LightColor", light, Vector3Zero);
    d->m_lightColor = {light.x, light.y, light.z};
    names.clear();
    f.GetStringList("spriteList", names);
    // Missing sprites are left out and the rest keep their order. If none are found the system
    // still runs, but DrawParticle returns early for it.
    for (const std::string& n : names) {
        Quarn3D_Sprite* s = FindSprite(n.c_str());
        if (!s) {
            Quarn3D_LogWarning("Particle System %s: sprite %s is missing!", d->m_name.c_str(), n.c_str());
            continue;
        }
        d->m_sprites.push_back(s);
    }
    return d;
}

// Whether id lies on the dependent chain that reaches it (a cycle): the chain
// is the ids being created or preloaded right now.
std::vector<uint32_t> s_chain;

// Each true result must be matched by a pop_back on s_chain. When A depends on B and B on A, the
// second A is refused and B is made without it. Two systems that both depend on a third are fine,
// since the third leaves the chain after its first visit.
bool EnterChain(OdfId id, const char* what) {
    if (std::find(s_chain.begin(), s_chain.end(), id.Get()) != s_chain.end()) {
        Quarn3D_LogWarning("Particle System %s: it depends on itself; the dependent is not %s", id.GetName(),
                           what);
        return false;
    }
    s_chain.push_back(id.Get());
    return true;
}

void EmitOne(Quarn3D_ParticleSystem& s, int32_t k);

}  // namespace

// Maps life progress x in 0..1 to a weight. Kinds 1, 5 and 6 rise to 1 at x = 1, kind 5 quickly
// (0.984 at x = 0.5), while kind 6 gives 0.5 at x = 0.001. Kinds 2, 3, 4 and 7 start and end near
// 0 and peak near 1: at x = 0.5, about 0.21, about 0.79 and about 0.30.
float Quarn3D_ParticleInterpolant(int32_t kind, float x) {
    switch (kind) {
        case 0:
            return 1.0f;
        case 1:
            return x;
        case 2:
            return std::sin(kPi * x);
        case 3: {
            const float a = 2.0f * (1.0f - x) * (1.0f - x) * (1.0f - x) - 1.0f;
            return 1.0f - a * a;
        }
        case 4: {
            const float a = 2.0f * x * x * x - 1.0f;
            return 1.0f - a * a;
        }
        case 5:
            return 1.0f - std::pow(1.0f - x, 6.0f);
        case 6:
            return 1.0f - std::log(x) / s_lnMin;
        case 7: {
            const float b = 1.14869f * (1.0f - x);
            return b * (2.0f - std::pow(b, 5.0f)) * 0.747f;
        }
        default:
            Quarn3D_LogWarning("Unexpected interpolant specified.");
            return 0.0f;
    }
}

// Loads on the first request and returns the same object afterwards, so changes to the parameter
// file are not seen until the definitions are reset. Id 0 gives null.
Quarn3D_ParticleDefinition* Quarn3D_FindParticleDefinition(OdfId id) {
    if (id.Get() == 0) return nullptr;
    for (Quarn3D_ParticleDefinition* d : s_definitions)
        if (d->m_id.Get() == id.Get()) return d;
    Quarn3D_ParticleDefinition* d = LoadDefinition(id);
    s_definitions.push_back(d);
    return d;
}

void Quarn3D_PreloadParticleSystem(OdfId id) {
    Quarn3D_ParticleDefinition* d = Quarn3D_FindParticleDefinition(id);
    // The null test comes first, so a failed lookup leaves nothing on the chain to pop.
    if (!d || !EnterChain(id, "preloaded")) return;
    for (Quarn3D_Sprite* s : d->m_sprites) s->RequestTextures(1, false);
    for (OdfId dep : d->m_dependents) Quarn3D_PreloadParticleSystem(dep);
    s_chain.pop_back();
}

// Returns 0 for id 0 or for a definition already on the dependent chain. Dependents are created
// recursively with the same position, velocity, direction and scale.
int32_t Quarn3D_CreateParticleSystem(OdfId id, const Vector3& position, const Vector3& hostVelocity,
                                     const Vector3& direction, float scale) {
    Quarn3D_ParticleDefinition* d = Quarn3D_FindParticleDefinition(id);
    if (!d || !EnterChain(id, "created")) return 0;
    auto* s = new (s_systemPool.Alloc()) Quarn3D_ParticleSystem;
    s->m_definition = d;
    s->m_position = position;
    s->m_hostVelocity = hostVelocity;
    s->m_scale = scale;
    s->m_direction = Vector3Normalized(direction);
    s->m_endTime = d->m_systemLifetime;
    // Backdated by one period so that the first burst comes due at launchDelay: with a delay of 2
    // and a period of 0.5 this is 1.5, and Update emits once the time passes 1.5 + 0.5 = 2.
    s->m_lastBurst = d->m_launchDelay - d->m_launchPeriod;
    // The ring gets its full size here and does not grow; its size is the capacity used by EmitOne
    // and Update.
    s->m_particles.resize(size_t(d->m_maxParticles));
    s->m_handle = NextHandle();
    s_buckets[s->m_handle & (kBuckets - 1)].push_back(s);
    s_active.push_back(s);
    for (OdfId dep : d->m_dependents) {
        const int32_t h = Quarn3D_CreateParticleSystem(dep, position, hostVelocity, direction, scale);
        if (h) s->m_dependents.push_back(h);
    }
    s_chain.pop_back();
    return s->m_handle;
}

// Ends emission, not the particles: with m_endTime equal to m_time, Update skips its emission part
// while the live particles run out. Dependents stop as well.
void Quarn3D_ParticleSystemStop(int32_t handle) {
    Quarn3D_ParticleSystem* s = Find(handle);
    if (!s) return;
    s->m_endTime = s->m_time;
    for (int32_t h : s->m_dependents) Quarn3D_ParticleSystemStop(h);
}

void Quarn3D_ParticleSystemSetPosition(int32_t handle, const Vector3& position) {
    Quarn3D_ParticleSystem* s = Find(handle);
    if (!s) return;
    // Must run before m_position is overwritten, as it needs the old position. The offset adds up
    // over several calls between updates and is then applied to the live particles: moving by 10
    // with a follow of 0.3 drags them along by 3.
    if (s->m_definition->m_emitterFollow > 0.001f)
        s->m_followOffset += (position - s->m_position) * s->m_definition->m_emitterFollow;
    // Kept for its length, which scales the launch speed and the emission rate.
    s->m_lastMove = s->m_position - position;
    s->m_position = position;
    for (int32_t h : s->m_dependents) Quarn3D_ParticleSystemSetPosition(h, position);
}

// Applies to this system and not to its dependents. Particles already in flight keep their course;
// the new direction matters for later ones whose spread is below 1 and whose burst direction is
// not uniform.
void Quarn3D_ParticleSystemSetDirection(int32_t handle, const Vector3& direction) {
    if (Quarn3D_ParticleSystem* s = Find(handle)) s->m_direction = Vector3Normalized(direction);
}

void Quarn3D_ParticleSystemSetHostVelocity(int32_t handle, const Vector3& velocity) {
    if (Quarn3D_ParticleSystem* s = Find(handle)) s->m_hostVelocity = velocity;
}

bool Quarn3D_ParticleSystemSetAlpha(int32_t handle, float alpha) {
    Quarn3D_ParticleSystem* s = Find(handle);
    if (!s) return false;
    s->m_alpha = alpha;
    for (int32_t h : s->m_dependents) Quarn3D_ParticleSystemSetAlpha(h, alpha);
    return true;
}

// Overwrites the velocity of the live particles; those emitted later still get theirs from the
// definition.
void Quarn3D_ParticleSystemSetParticleVelocity(int32_t handle, const Vector3& velocity) {
    Quarn3D_ParticleSystem* s = Find(handle);
    if (!s) return;
    for (int32_t i = 0; i < s->m_count; ++i) s->At(i).m_velocity = velocity;
}

bool Quarn3D_ParticleSystemExists(int32_t handle) { return Find(handle) != nullptr; }

// Handle 0 gives 0, while a handle whose system is gone gives -1, so the two cases can be told
// apart.
float Quarn3D_ParticleSystemGetTime(int32_t handle) {
    if (handle == 0) return 0.0f;
    Quarn3D_ParticleSystem* s = Find(handle);
    return s ? s->m_time : -1.0f;
}

Quarn3D_ParticleSystem* Quarn3D_GetParticleSystem(int32_t handle) { return Find(handle); }
int Quarn3D_ParticleSystemCount() { return int(s_active.size()); }
// The next system gets counter + 1, or the next free handle after it.
void Quarn3D_SetParticleHandleCounter(int32_t counter) { s_handleCounter = counter; }

// ---- update -----------------------------------------------------------------

namespace {

// The particle lives on.
bool UpdateParticle(Quarn3D_ParticleSystem& s, Quarn3D_ParticleRecord& p, float dt) {
    const Quarn3D_ParticleDefinition& d = *s.m_definition;
    if (d.m_renderMode == 1) {
        p.m_angle += p.m_spin * dt;
    } else if (d.m_renderMode == 3) {
        const Vector3 turn = p.m_spinVector * dt;
        Matrix34 r;
        Matrix34SetRotationEuler(r, turn.x, turn.y, turn.z);
        Matrix34 rotated;
        Matrix34::Multiply(rotated, p.m_frame, r);
        // The product also changes the translation row, so the old position is put back and the
        // particle turns in place.
        rotated.SetRow(3, p.m_frame.GetRow(3));
        p.m_frame = rotated;
    }
    // Uses the velocity from before friction. The follow offset is a distance already covered by
    // the emitter, so it is not scaled by dt.
    Vector3 move = p.m_velocity * (dt * s.m_scale) + s.m_followOffset;
    if (d.m_trackHost) move += p.m_hostVelocity * dt;
    if (d.m_renderMode == 3)
        p.m_frame.SetRow(3, p.m_frame.GetRow(3) + move);
    else
        p.m_position += move;
    // Clamped so that a long step stops the particle and does not reverse it: friction 4 gives 0.6
    // at dt 0.1, and 0 at dt 0.5 where the bare formula gives -1.
    const float f = std::max(0.0f, 1.0f - dt * d.m_friction);
    p.m_velocity *= f;
    p.m_hostVelocity *= f;
    // speedModifier affects ageing but not motion: at 2, a lifetime of 4 is used up in 2 seconds.
    p.m_age += dt * d.m_speedModifier;
    if (d.m_growthRate == 0.0f) {
        p.m_size = s.m_scale * p.m_sizeFactor + d.m_startSize;
    } else {
        const float x = p.m_life > 0.0f ? Clamp01(p.m_age / p.m_life) : 1.0f;
        p.m_size = s.m_scale * p.m_sizeFactor * d.m_growthRate *
                       Quarn3D_ParticleInterpolant(d.m_growthInterpolant, x) +
                   d.m_startSize;
    }
    // A negative growth rate can end a particle early: with scale and size factor 1, start size 1
    // and linear growth of -2, the size reaches 0 at half its life and the particle dies just
    // after.
    return !(p.m_age > p.m_life || p.m_size < 0.0f);
}

Vector3 Position(const Quarn3D_ParticleSystem& s, const Quarn3D_ParticleRecord& p) {
    return s.m_definition->m_renderMode == 3 ? p.m_frame.GetRow(3) : p.m_position;
}

// Fills the next free slot of the ring. k is the particle's index in its burst; k = 0 draws the
// values that the whole burst shares.
void EmitOne(Quarn3D_ParticleSystem& s, int32_t k) {
    if (cfg_useParticleSystem != 1.0f) return;
    const Quarn3D_ParticleDefinition& d = *s.m_definition;
    // With a fixed seed the result depends on the order of the draws below, so moving, adding or
    // skipping one changes every particle after it.
    SRandom& r = *d.m_random;
    const int32_t cap = int32_t(s.m_particles.size());
    // Also covers a ring without slots, before the modulo below could divide by zero.
    if (s.m_count >= cap) return;
    // The ring wraps: with 4 slots, the oldest in slot 3 and 2 live particles, the new one goes to
    // (3 + 2) % 4 = 1. The slot may hold an old particle, so it is cleared first.
    Quarn3D_ParticleRecord& p = s.m_particles[size_t((s.m_first + s.m_count) % cap)];
    p = Quarn3D_ParticleRecord{};
    float speed = d.m_velocity + r.RandScaled(d.m_velocityVariance);
    // Applied only when the scale differs from 1, since the factor also includes the host's last
    // move: velocity 10, scale 0.5 and a move of 4 give a speed of 20.
    if (std::fabs(d.m_hostVelocityScale - 1.0f) >= 0.000001f)
        speed *= d.m_hostVelocityScale * std::max(1.0f, Length(s.m_lastMove));
    Vector3 dir;
    const float spread = d.m_directionSpread;
    // Spread blends from the system's direction at 0 to a fully random one at 1 or more; 0.25
    // takes a quarter of the random vector. A uniform burst direction counts only below 1, and it
    // replaces the system's direction.
    if (spread < 1.0f) {
        if (d.m_uniformBurstDirection) {
            if (k == 0) s.m_burstDirection = r.RandUnitVector();
            dir = s.m_burstDirection;
        } else {
            dir = Vector3Normalized(r.RandUnitVector() * spread + s.m_direction * (1.0f - spread));
        }
    } else {
        dir = r.RandUnitVector();
    }
    p.m_velocity = dir * (speed * s.m_scale);
    p.m_hostVelocity = s.m_hostVelocity;
    p.m_life = d.m_lifetime + r.RandScaled(d.m_lifetimeVariance);
    p.m_sizeFactor = (d.m_size + r.RandScaled(d.m_sizeVariance)) * s.m_scale;
    p.m_sprite = int32_t(r.Rand(uint32_t(d.m_sprites.size())));
    const Vector3& v = d.m_colorVariance;
    if (d.m_uniformColorVariance) {
        const float o = r.RandScaled(std::max(v.x, std::max(v.y, v.z)));
        p.m_colorOffset = {o, o, o};
    } else {
        p.m_colorOffset.z = r.RandScaled(v.z);
        p.m_colorOffset.y = r.RandScaled(v.y);
        p.m_colorOffset.x = r.RandScaled(v.x);
    }
    p.m_colorOffset -= v * 0.5f;
    p.m_startFrame = 0;
    // The start frame is shown only when texture animation is off; otherwise DrawParticle picks
    // the frame from the age.
    if (d.m_randomizeStartFrame && !d.m_sprites.empty()) {
        Quarn3D_Sprite* sp = d.m_sprites[size_t(p.m_sprite)];
        Quarn3D_AnimationData* a = sp->GetAnimationChannel(0);
        p.m_startFrame = int32_t(r.Rand(uint32_t(a ? a->GetKeyCount() : 0)));
    }
    Vector3 launch = r.RandUnitVector();
    launch *= r.RandScaled(d.m_launchRadius) * s.m_scale;
    if (k == 0 && std::fabs(d.m_burstLaunchRadius) >= 0.000001f) {
        Vector3 b = r.RandUnitVector();
        s.m_burstOffset = b * (r.RandScaled(d.m_burstLaunchRadius) * s.m_scale);
    }
    // The time since the burst came due, which can be part of a frame. The birth point is moved
    // back by the distance the host covered in it, and UpdateParticle then moves the particle
    // forward. At host velocity 100 and 0.01 seconds that is 1 unit back, regained if the
    // definition tracks its host.
    const float since = s.m_time - s.m_lastBurst;
    const Vector3 pos = s.m_position + launch + s.m_burstOffset - s.m_hostVelocity * since;
    if (d.m_renderMode == 1) {
        p.m_angle = r.RandScaled(kTwoPi);
        p.m_spin = d.m_angularMin + r.RandScaled(d.m_angularMax - d.m_angularMin);
    } else if (d.m_renderMode == 3) {
        const float len = d.m_angularMin + r.RandScaled(d.m_angularMax - d.m_angularMin);
        p.m_spinVector = r.RandUnitVector() * len;
    }
    p.m_position = pos;
    p.m_frame = Matrix34Identity;
    p.m_frame.SetRow(3, pos);
    ++s.m_count;
    ++s.m_emitted;
    // The result is not used here; a particle that has already outlived its life is removed by the
    // next Update.
    UpdateParticle(s, p, since);
}

}  // namespace

// Ages the live particles first, then measures the radius, then emits, so newborns are not aged
// twice and enter the radius at the next update.
void Quarn3D_ParticleSystem::Update(float dt) {
    const int32_t cap = int32_t(m_particles.size());
    // The oldest particles that die leave at once; a younger one that dies
    // waits until it is the oldest.
    int32_t i = 0;
    // Removing the oldest moves the start of the ring, so index 0 then names the next particle and
    // i stays put. Dead particles behind a living one keep their slots and count towards the
    // capacity until they reach the front.
    while (i < m_count) {
        Quarn3D_ParticleRecord& p = At(i);
        const bool lives = UpdateParticle(*this, p, dt);
        if (!lives && i == 0) {
            m_first = (m_first + 1) % cap;
            --m_count;
            continue;
        }
        ++i;
    }
    float r2 = 0.0f;
    for (int32_t j = 0; j < m_count; ++j) {
        Quarn3D_ParticleRecord& p = At(j);
        // Adding the squared size makes room for the sprite's extent. With no live particles the
        // radius is 0, and the renderer skips the system.
        const float d2 = float(Vector3DistanceSquared(Position(*this, p), m_position)) + p.m_size * p.m_size;
        r2 = std::max(r2, d2);
    }
    m_radius = std::sqrt(r2);
    // Once the end time is reached, the clock, the drift with the host and the emission all stop
    // together.
    if (m_time < m_endTime) {
        const Quarn3D_ParticleDefinition& d = *m_definition;
        m_time += dt;
        m_position += m_hostVelocity * dt;
        float m = 1.0f;
        // The farther the last move, the shorter the interval: a move of 0.5 gives 1 / 5 = 0.2, so
        // a period of 0.1 becomes 0.02. A host that stands still gets a factor of 10000, which all
        // but stops emission for ordinary periods.
        if (d.m_velocityRegulatesEmission) {
            const float moved = 10.0f * Length(m_lastMove);
            m = moved <= 0.0001f ? 10000.0f : 1.0f / moved;
        }
        const float interval = std::max(m * d.m_launchPeriod, cfg_minParticleEmissionInterval);
        // Steps by whole intervals so that the remainder carries over: from 0 at an interval of
        // 0.25, a time of 0.6 moves m_lastBurst to 0.5 and leaves 0.1 for the next update. No
        // burst comes due past the end time.
        while (std::min(m_time, m_endTime) > m_lastBurst + interval) {
            m_lastBurst += interval;
            // A full ring still uses up its intervals, so no backlog of bursts is released when
            // slots become free.
            if (m_count >= cap) continue;
            while (m_emitted < d.m_burstAmount) {
                if (m_count >= cap) {
                    // Moving the burst time up to now makes the outer loop end as well.
                    m_lastBurst = m_time;
                    break;
                }
                const int32_t before = m_emitted;
                EmitOne(*this, m_emitted);
                if (m_emitted == before) break;  // emission switched off
            }
        }
    }
    // The offset has been applied to the live particles by now; leaving it would drag them again
    // in the next update.
    m_followOffset = Vector3Zero;
    m_emitted = 0;
}

void Quarn3D_UpdateParticleSystems(float seconds) {
    // Nothing is created while the list is updated, so a destroyed system's
    // memory is not reused before the pass ends.
    const std::vector<Quarn3D_ParticleSystem*> order = s_active;
    // The copied order can still hold pointers to dependents destroyed earlier in this pass. They
    // are compared with this list and not dereferenced.
    std::vector<Quarn3D_ParticleSystem*> gone;
    for (Quarn3D_ParticleSystem* s : order) {
        if (std::find(gone.begin(), gone.end(), s) != gone.end()) continue;
        s->Update(seconds);
        // A finished system takes its dependents with it, even those that still have live
        // particles.
        if (!s->Finished()) continue;
        Unhash(s);
        s_active.erase(std::remove(s_active.begin(), s_active.end(), s), s_active.end());
        DestroyWithDependents(s, &gone);
    }
}

// ---- drawing ----------------------------------------------------------------

namespace {

// The sprite is shared, so the frame, alpha and colour are set again for each particle; anything
// left out would carry over from the one drawn before.
void DrawParticle(Quarn3D_ParticleSystem& s, Quarn3D_ParticleRecord& p, Quarn3D_Camera* camera) {
    const Quarn3D_ParticleDefinition& d = *s.m_definition;
    if (p.m_age >= p.m_life && !d.m_infiniteLifetime) return;
    if (d.m_sprites.empty()) return;
    Quarn3D_Sprite* sp = d.m_sprites[size_t(p.m_sprite) % d.m_sprites.size()];
    const float t = p.m_life > 0.0f ? p.m_age / p.m_life : 1.0f;
    if (d.m_textureAnimation) {
        Quarn3D_AnimationData* a = sp->GetAnimationChannel(0);
        sp->Animate(t * (a ? a->m_duration : 0.0f));
    } else {
        sp->SetAnimationFrame(p.m_startFrame);
    }
    if (Quarn3D_TextureMaterial* m = sp->GetTextureMaterial()) m->m_alpha = 1.0f;
    float fade = 1.0f;
    // Fade-out takes precedence when the two ranges overlap. With life 5 and a fade-out of 2, a
    // particle of age 4 has 1 - (4 - 3) / 2 = 0.5.
    if (d.m_fadeOut > 0.0f && p.m_age > p.m_life - d.m_fadeOut)
        fade = 1.0f - (p.m_age - (p.m_life - d.m_fadeOut)) / d.m_fadeOut;
    else if (d.m_fadeIn > 0.0f && p.m_age < d.m_fadeIn)
        fade = p.m_age / d.m_fadeIn;
    sp->m_alpha = fade * d.m_opacity * s.m_alpha;
    const int n = int(d.m_colors.size());
    // Spaces the colours evenly over the life. With 3 colours the step is 0.5, so t = 0.75 gives j
    // = 1 and u = 0.5, halfway from the second to the third. The limits on j and next hold the
    // last colour once t reaches 1.
    const float step = n > 2 ? 1.0f / float(n - 1) : 1.0f;
    const int j = std::min(int(t / step), n - 1);
    const int next = std::min(j + 1, n - 1);
    // Kind 1 blends within the current pair of colours; the other kinds are evaluated over the
    // whole life.
    const float u = d.m_colorInterpolant == 1 ? Clamp01(std::fmod(t, step) / step)
                                              : Quarn3D_ParticleInterpolant(d.m_colorInterpolant, Clamp01(t));
    auto keyed = [&](int k) {
        const Quarn3D_Color& c = d.m_colors[size_t(std::max(k, 0))];
        return Quarn3D_Color{Clamp01(c.r + p.m_colorOffset.x), Clamp01(c.g + p.m_colorOffset.y),
                             Clamp01(c.b + p.m_colorOffset.z)};
    };
    const Quarn3D_Color a = keyed(j), b = keyed(next);
    const float w = s.m_alpha;
    sp->SetColor({(a.r * (1.0f - u) + b.r * u) * w, (a.g * (1.0f - u) + b.g * u) * w,
                  (a.b * (1.0f - u) + b.b * u) * w});
    const float size = p.m_size;
    switch (d.m_renderMode) {
        case 0:
            sp->DrawScaled(camera, p.m_position, size);
            break;
        // Turns the square in view space so that it keeps facing the camera. At angle 0, M and G
        // both equal size, which puts the corners at plus and minus size around the centre.
        case 1: {
            Vector3 c;
            Matrix34::TransformPoint(c, p.m_position, camera->m_viewMatrix);
            const float cs = std::cos(p.m_angle), sn = std::sin(p.m_angle);
            const float M = (cs + sn) * size, G = (cs - sn) * size;
            const Vector3 corners[4] = {{c.x - M, c.y - G, c.z},
                                        {c.x + G, c.y - M, c.z},
                                        {c.x + M, c.y + G, c.z},
                                        {c.x - G, c.y + M, c.z}};
            sp->DrawWorldQuad(camera->m_deviceProjection, corners, c.z);
            break;
        }
        // The streak lies along the velocity and lengthens at its front: size 1, velocity 10 and a
        // stretch factor of 0.1 reach from 1 behind the particle to 2 ahead.
        case 2: {
            const Vector3 dir = Vector3Normalized(p.m_velocity);
            sp->DrawBeam(p.m_position - dir * size,
                         p.m_position + dir * size + p.m_velocity * d.m_stretchFactor, size, size);
            break;
        }
        // Mode 3 takes the quad's plane from the first two rows of the particle's own frame, so it
        // does not turn towards the camera. Here size is the full edge, hence the half.
        default: {
            const Vector3 A = p.m_frame.GetRow(0) * (size * 0.5f), B = p.m_frame.GetRow(1) * (size * 0.5f);
            const Vector3 C = p.m_frame.GetRow(3);
            const Vector3 corners[4] = {C - A - B, C + A - B, C + A + B, C - A + B};
            sp->DrawAtWorldPoint(camera, corners);
            break;
        }
    }
}

}  // namespace

void Quarn3D_RenderParticleSystems() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (!camera) return;
    const Vector3 eye = camera->GetPosition();
    const float tanHalf = std::tan(camera->m_fov * 0.5f);
    const float sortDistance = std::sqrt(float(g_fZortDistanceSQR));
    Quarn3D_ZSort* zsort = Quarn3D_GetZSort();
    for (Quarn3D_ParticleSystem* s : s_active) {
        const Quarn3D_ParticleDefinition& d = *s->m_definition;
        // The radius comes from the last update, so a system stays undrawn until an update has
        // measured its particles.
        if (s->m_radius == 0.0f || s->m_count == 0) continue;
        Vector3 centre;
        Matrix34::TransformPoint(centre, s->m_position, camera->m_viewMatrix);
        if (camera->SphereInFrustum(centre, s->m_radius, true) == Quarn3D_Camera::OUTSIDE) continue;
        const float distance = float(Vector3Length(s->m_position - eye));
        if (!d.m_alwaysVisible) {
            // The projected radius: width 1000, radius 1.5, distance 100 and a half-angle tangent
            // of 0.5 give 750 / 50 = 15, just enough for the default limit. With the camera at the
            // centre the value is made huge, so the system is kept.
            const float onScreen = distance * tanHalf > 0.0f ? camera->GetViewport().width * s->m_radius *
                                                                   0.5f / (distance * tanHalf)
                                                             : 1e30f;
            if (onScreen < float(g_ParticleCullRadius)) continue;
        }
        if (distance < sortDistance) {
            if (zsort) zsort->SetEnabled(true);
            for (int32_t i = 0; i < s->m_count; ++i) DrawParticle(*s, s->At(i), camera);
            continue;
        }
        if (zsort) zsort->SetEnabled(false);
        // A batch is opened for one sprite, so a system with several goes through its particles
        // once per sprite and draws those that use it.
        if (d.m_sprites.size() == 1) {
            Quarn3D_Sprite::BeginBatch(d.m_sprites[0]);
            for (int32_t i = 0; i < s->m_count; ++i) DrawParticle(*s, s->At(i), camera);
            Quarn3D_EndSpriteBatch();
        } else {
            for (size_t k = 0; k < d.m_sprites.size(); ++k) {
                Quarn3D_Sprite::BeginBatch(d.m_sprites[k]);
                for (int32_t i = 0; i < s->m_count; ++i)
                    if (size_t(s->At(i).m_sprite) == k) DrawParticle(*s, s->At(i), camera);
                Quarn3D_EndSpriteBatch();
            }
        }
    }
    // The last system may have switched sorting off, so it is switched on again for whatever is
    // drawn next.
    if (zsort) zsort->SetEnabled(true);
}

// ---- resets -----------------------------------------------------------------

void Quarn3D_ResetParticleSystems() {
    // Dependents are on the active list themselves, so destroying every entry covers them without
    // following handles. The handle counter is left alone, so handles kept from before the reset
    // do not soon match a new system.
    for (auto& b : s_buckets) b.clear();
    for (Quarn3D_ParticleSystem* s : s_active) s->~Quarn3D_ParticleSystem();
    s_active.clear();
    s_active.shrink_to_fit();
    s_systemPool.FreeAll();
}

// Systems go first because they point to these definitions.
void Quarn3D_ResetParticleSystemsAndDefinitions() {
    Quarn3D_ResetParticleSystems();
    for (Quarn3D_ParticleDefinition* d : s_definitions) delete d;
    s_definitions.clear();
    s_definitions.shrink_to_fit();
}

// Dropping the definitions makes the next lookup read the parameters again, by then through the
// rebuilt item cache.
const char* Quarn3D_ParticleSystemReset() {
    Quarn3D_ResetParticleSystemsAndDefinitions();
    ItemCacheClear();
    ItemCacheRebuild();
    return "Particle system reset.";
}

// ---- the scene's hooks ------------------------------------------------------

namespace {

// Turns the name that scenes use into the id that creation needs. An id of 0 ends in handle 0,
// meaning no system.
int32_t HookCreate(const char* definition, const Vector3& position, const Vector3& velocity,
                   const Vector3& direction, float size) {
    OdfId id;
    id.SetName(definition);
    return Quarn3D_CreateParticleSystem(id, position, velocity, direction, size);
}
float HookLife(int32_t handle) { return Quarn3D_ParticleSystemGetTime(handle); }

}  // namespace

void Quarn3D_InstallParticleSystemHooks() {
    Quarn3D_ParticleSystemHooks h;
    h.stop = &Quarn3D_ParticleSystemStop;
    h.setPosition = &Quarn3D_ParticleSystemSetPosition;
    h.setDirection = &Quarn3D_ParticleSystemSetDirection;
    h.setAlpha = &Quarn3D_ParticleSystemSetAlpha;
    h.isAlive = &Quarn3D_ParticleSystemExists;
    h.getLife = &HookLife;
    h.create = &HookCreate;
    Quarn3D_SetParticleSystemHooks(h);
}

/*
 * Emits particles into one list shared by the whole engine, then moves, draws and deletes them
 * from there. Emitters come in two roles: a definition holds the settings, and the instances
 * cloned from it by CreateInstance do the emitting. An instance's Update creates particles at the
 * scene's current world matrix, so that matrix has to be set first. Particles point back to the
 * definition, not the instance, and read its settings while they live, so definitions have to
 * outlive their particles. Dust also follows a focus craft, which it learns about through hooks.
 */
#include "render/Quarn3D_ParticleEmitter.h"

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteNode.h"
#include "render/Quarn3D_SpriteTable.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Stream.h"
#include "services/SRandom.h"

LCONFIG_DEFINE_FLOAT(cfg_dustParticleWarpColorVariance, 0.5f, true);
LCONFIG_DEFINE_FLOAT(cfg_spaceDustMovementSpeed, 0.4f, true);
LCONFIG_DEFINE_FLOAT(cfg_spaceDustMotionTrailModifier, 4.0f, true);
// This cap and the warp one below apply before the craft's size factor, so a large craft can have
// longer trails.
LCONFIG_DEFINE_FLOAT(cfg_spaceDustMaxMotionTrailLength, 1.3f, true);
LCONFIG_DEFINE_FLOAT(cfg_spaceDustMaxMotionTrailLengthInWarp, 30.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_spaceDustMotionTrailLengthStretchSpeed, 40.0f, true);
LCONFIG_DEFINE_INT(g_bBatchParticles, 1, true);

namespace {

// Owns its particles through raw pointers: they are deleted in Quarn3D_UpdateEngineParticles and
// Quarn3D_ReleaseEngineParticles. The order is that of creation, which keeps particles of one
// emitter together for batching.
std::vector<Quarn3D_Particle*> s_particles;
Quarn3D_DustHooks s_dustHooks;
bool s_spaceDust = true;
// Stored and handed back, not owned.
Quarn3D_ParticleEmitter_Dust* s_cameraDust = nullptr;

// g_freeRandom has to be set before a particle that draws random numbers is made.
SRandom& Random() { return *g_freeRandom; }
float Uniform(float x) { return Random().RandScaled(x); }

// A snapshot of what the focus hook reports. A hook that returns false may already have written
// some of the fields, so readers test present first.
struct Focus {
    bool present = false;
    Vector3 position, velocity;
    float radius = 0.0f;
    bool warp = false;
};

Focus FocusCraft() {
    Focus f;
    bool warp = false;
    // The warp flag goes through a local, so f.warp stays false unless the hook reports success.
    if (s_dustHooks.focusCraft && s_dustHooks.focusCraft(&f.position, &f.velocity, &f.radius, &warp)) {
        f.present = true;
        f.warp = warp;
    }
    return f;
}

// A camera reports its own position, other nodes the translation row of their transform; a null
// node counts as the origin.
Vector3 NodePosition(Quarn3D_Node* node) {
    if (!node) return Vector3Zero;
    if (node->GetNodeType() == QUARN3D_NODE_CAMERA) return static_cast<Quarn3D_Camera*>(node)->GetPosition();
    return node->GetTransform().GetRow(3);
}

// ---- particle kinds ---------------------------------------------------------

class SprayParticle : public Quarn3D_Particle {
public:
    using Quarn3D_Particle::Quarn3D_Particle;
    // Flies along row 2 of its frame, so a scale in that frame also scales the speed. Velocity and
    // lifespan are read from the definition on each update, and a change there reaches particles
    // already in flight.
    bool Update(float dt) override {
        m_age += dt;
        m_frame.SetRow(3, Position() + m_frame.GetRow(2) * (m_emitter->m_velocity * dt));
        return Lives(m_age < m_emitter->m_lifespan);
    }
};

class StraightParticle : public Quarn3D_Particle {
public:
    // The length is fixed at creation; a target that moves afterwards does not change how far this
    // particle flies.
    StraightParticle(Quarn3D_ParticleEmitter* emitter, float length)
        : Quarn3D_Particle(emitter), m_length(length) {}
    bool Update(float dt) override {
        m_age += dt;
        m_frame.SetRow(3, Position() + m_frame.GetRow(2) * (m_emitter->m_velocity * dt));
        // Measured by distance from the start, not by age, since beams set their lifespan to 0.
        return Lives(Vector3Length(Position() - m_start) <= m_length);
    }
    float m_length;
};

class RandomParticle : public Quarn3D_Particle {
public:
    RandomParticle(Quarn3D_ParticleEmitter* emitter, const Vector3& centre, float radius)
        : Quarn3D_Particle(emitter), m_centre(centre), m_radius(radius) {
        SRandom& r = Random();
        const float v = emitter->m_velocity;
        m_velocity.x = r.RandSigned() * v;
        m_velocity.y = r.RandSigned() * v;
        m_velocity.z = r.RandSigned() * v;
        Vector3 p = Position();
        p.x += r.RandSigned() * v * radius;
        p.y += r.RandSigned() * v * radius;
        p.z += r.RandSigned() * v * radius;
        m_frame.SetRow(3, p);
        // A random starting age spreads out the deaths of a cloud that was filled in one go.
        m_age = Uniform(emitter->m_lifespan);
    }
    bool Update(float dt) override {
        m_frame.SetRow(3, Position() + m_velocity);
        m_age += dt;
        // The centre is where the emitter stood at creation; it does not follow an emitter that
        // moves on.
        return Lives(m_age < m_emitter->m_lifespan && Vector3Length(Position() - m_centre) <= m_radius);
    }
    Vector3 m_velocity;
    Vector3 m_centre;
    float m_radius;
};

// A speck of dust that starts on a sphere around the focus craft, or around the camera without
// one, and lives while it stays inside. The sphere is looked up again on each update, so as it
// travels, specks left behind drop out and the emitter replaces them.
class DustParticle : public Quarn3D_Particle {
public:
    explicit DustParticle(Quarn3D_ParticleEmitter_Dust* emitter) : Quarn3D_Particle(emitter) {
        Centre(m_centre, m_radius);
        SRandom& r = Random();
        const float u1 = r.RandScaled(2.0f), u2 = r.RandScaled(2.0f), u3 = r.RandScaled(2.0f);
        const Vector3 dir = Vector3Normalized({1.0f - u1, 1.0f - u2, 1.0f - u3});
        // Subtracting from 1 tints the speck away from white, separately per channel; a variance
        // of 0 leaves it white.
        m_color.r = 1.0f - r.RandScaled(cfg_dustParticleWarpColorVariance);
        m_color.g = 1.0f - r.RandScaled(cfg_dustParticleWarpColorVariance);
        m_color.b = 1.0f - r.RandScaled(cfg_dustParticleWarpColorVariance);
        m_frame.SetRow(3, m_centre + dir * m_radius);
    }
    bool Update(float dt) override {
        // The cast holds because CreateParticle builds dust particles from a dust definition
        // alone.
        auto* def = static_cast<Quarn3D_ParticleEmitter_Dust*>(m_emitter);
        m_age += dt;
        // Streak and flag are shared through the definition: UpdateDust writes them there and the
        // specks copy them here.
        m_streak = def->m_streak;
        m_streakOn = def->m_warp;
        const Focus f = FocusCraft();
        // The tint is drawn once, in the constructor. A speck updated outside warp turns white and
        // stays white if warp begins later.
        if (!f.present || !f.warp) m_color = {1.0f, 1.0f, 1.0f};
        Centre(m_centre, m_radius);
        // Turning space dust off fails this test for existing specks at their next update. The
        // radius is squared in double to match the squared distance.
        return Lives(s_spaceDust &&
                     Vector3DistanceSquared(Position(), m_centre) <= double(m_radius) * m_radius);
    }
    bool UpdateStreak() override {
        // Moves against the streak, so dust seems to rush past the craft. A streak of 5 at the
        // default 0.4 shifts the speck by 2 units per call.
        m_frame.SetRow(3, Position() - m_streak * cfg_spaceDustMovementSpeed);
        return true;
    }

private:
    void Centre(Vector3& centre, float& radius) const {
        const Focus f = FocusCraft();
        if (f.present) {
            centre = f.position;
            radius = 4.0f * f.radius;
            return;
        }
        centre = NodePosition(static_cast<Quarn3D_ParticleEmitter_Dust*>(m_emitter)->m_camera);
        // Without a craft or a chase distance hook the radius is 0, and a speck lasts only while
        // the centre stays on it.
        radius = s_dustHooks.chaseDistance ? s_dustHooks.chaseDistance() : 0.0f;
    }
    Vector3 m_centre;
    float m_radius = 0.0f;
};

float SprayRate() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // A missing engine or missing settings count as full detail. Below 4 the rate drops in fifths:
    // detail 0 gives 0.2 and detail 3 gives 0.8.
    const int detail = engine && engine->m_settings ? engine->m_settings->m_detail : 4;
    return detail < 4 ? float(detail + 1) * 0.2f : 1.0f;
}

}  // namespace

// ---- emitters ---------------------------------------------------------------

Quarn3D_ParticleEmitter::Quarn3D_ParticleEmitter(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                 const char* name, Quarn3D_SpriteNodeData* look, float spread,
                                                 float expansionRate)
    : Quarn3D_Node(database, parent, name), m_look(look), m_spread(spread), m_expansionRate(expansionRate) {
    RefreshParentMasks();
}

// Reads the scene's current matrix rather than this node's own transform, so the answer is right
// only while that matrix belongs to this emitter.
Vector3 Quarn3D_ParticleEmitter::WorldPosition() { return Quarn3D_Scene().currentWorld.GetRow(3); }

// Hands the particle the definition for its settings, but takes cloud radius and beam length from
// this instance, where they can differ. Returns null for an unknown kind or for dust without a
// dust definition; the callers test for that.
Quarn3D_Particle* Quarn3D_ParticleEmitter::CreateParticle(int kind) {
    Quarn3D_ParticleEmitter* def = Definition();
    switch (kind) {
        case kRandom: {
            float radius = 0.0f;
            if (auto* c = dynamic_cast<Quarn3D_ParticleEmitter_Cloud*>(this)) radius = c->m_radius;
            return new RandomParticle(def, WorldPosition(), radius);
        }
        case kSpray:
            return new SprayParticle(def);
        case kStraight: {
            float length = 0.0f;
            if (auto* b = dynamic_cast<Quarn3D_ParticleEmitter_Beam*>(this)) length = b->m_length;
            return new StraightParticle(def, length);
        }
        case kDust:
            if (auto* d = dynamic_cast<Quarn3D_ParticleEmitter_Dust*>(def)) return new DustParticle(d);
            return nullptr;
        default:
            return nullptr;
    }
}

Quarn3D_Particle::Quarn3D_Particle(Quarn3D_ParticleEmitter* emitter) : m_emitter(emitter) {
    const Matrix34& world = Quarn3D_Scene().currentWorld;
    const float s = emitter->m_spread;
    // Spread turns the start frame by a random angle about three axes, which fans out the flight
    // directions. A spread of 0 copies the world matrix and draws no random numbers.
    if (s > 0.0f) {
        SRandom& r = Random();
        const float x = r.RandSigned() * s;
        const float y = r.RandSigned() * s;
        const float z = r.RandSigned() * s;
        Matrix34 turn;
        Matrix34SetRotationEuler(turn, x, y, z);
        Matrix34::Multiply(m_frame, turn, world);
    } else {
        m_frame = world;
    }
    // Derived constructors may still move the frame, but m_start keeps the emitter's position;
    // StraightParticle measures its flight from it.
    m_start = m_frame.GetRow(3);
}

// The definition's name is all that is written; settings changed on an instance are not.
void Quarn3D_ParticleEmitter::Write(Quarn3D_Stream& stream) { stream.WriteString(Definition()->GetName()); }

// Called on the emitter being cloned, which becomes the definition of the new one. The colour is
// copied here because the constructors do not take it.
Quarn3D_ParticleEmitter* Quarn3D_ParticleEmitter::AdoptInstance(Quarn3D_ParticleEmitter* instance) {
    instance->m_color = m_color;
    instance->m_definition = this;
    instance->RefreshParentMasks();
    return instance;
}

Quarn3D_ParticleEmitter_Spray::Quarn3D_ParticleEmitter_Spray(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                             const char* name, Quarn3D_SpriteNodeData* look,
                                                             float spread, float expansionRate, float period,
                                                             float velocity, float lifespan, uint8_t flag)
    : Quarn3D_ParticleEmitter(database, parent, name, look, spread, expansionRate),
      m_period(period),
      m_flag(flag) {
    // Velocity and lifespan sit in the base class, where particles can read them without knowing
    // the emitter's kind.
    m_velocity = velocity;
    m_lifespan = lifespan;
}

Quarn3D_ParticleEmitter* Quarn3D_ParticleEmitter_Spray::CreateInstance(Quarn3D_Database* database,
                                                                       Quarn3D_Node* parent,
                                                                       const char* name) {
    auto* e = new Quarn3D_ParticleEmitter_Spray(database, parent, name, m_look, m_spread, m_expansionRate,
                                                m_period, m_velocity, m_lifespan, m_flag);
    return AdoptInstance(e);
}

void Quarn3D_ParticleEmitter_Spray::Update(float dt) {
    const float x = SprayRate() * m_rateMultiplier * dt;
    // The countdown also runs while emission is off, so once it has gone negative the first call
    // with emission on fires at once.
    m_countdown -= x;
    if (!m_emitting || m_countdown >= 0.0f) return;
    if (Quarn3D_Particle* p = CreateParticle(kSpray)) Quarn3D_EngineParticles().push_back(p);
    // The overshoot carries into the next period to hold the average rate: with a period of 0.5, a
    // countdown of -0.05 restarts at 0.45. A step as long as the period or longer drops the
    // overshoot, and one call makes at most one particle.
    m_countdown = x < m_period ? m_period + m_countdown : m_period;
}

Quarn3D_ParticleEmitter_Cloud::Quarn3D_ParticleEmitter_Cloud(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                             const char* name, Quarn3D_SpriteNodeData* look,
                                                             float spread, float velocity,
                                                             float expansionRate, float lifespan, int count,
                                                             float radius, int value)
    : Quarn3D_ParticleEmitter(database, parent, name, look, spread, expansionRate),
      m_count(count),
      m_value(value),
      m_radius(radius) {
    m_velocity = velocity;
    m_lifespan = lifespan;
}

Quarn3D_ParticleEmitter* Quarn3D_ParticleEmitter_Cloud::CreateInstance(Quarn3D_Database* database,
                                                                       Quarn3D_Node* parent,
                                                                       const char* name) {
    auto* e = new Quarn3D_ParticleEmitter_Cloud(database, parent, name, m_look, m_spread, m_velocity,
                                                m_expansionRate, m_lifespan, m_count, m_radius, m_value);
    return AdoptInstance(e);
}

void Quarn3D_ParticleEmitter_Cloud::Update(float) {
    // Fills the shared list up to m_count in a single call: with 20 particles in it and a count of
    // 50, it adds 30. The loop ends because each pass grows the list or breaks.
    while (m_emitting && int(Quarn3D_EngineParticles().size()) < m_count) {
        Quarn3D_Particle* p = CreateParticle(kRandom);
        if (!p) break;
        Quarn3D_EngineParticles().push_back(p);
    }
}

// The particles live in the shared list and add no vertices here; the cloud's radius stands in for
// them.
void Quarn3D_ParticleEmitter_Cloud::AddTransformedVertices(Collector& collector, const Matrix34& world) {
    const Vector3 corners[2] = {{-m_radius, -m_radius, -m_radius}, {m_radius, m_radius, m_radius}};
    for (const Vector3& c : corners) {
        Vector3 out;
        Matrix34::TransformPoint(out, c, world);
        collector.push_back(out);
    }
}

Quarn3D_ParticleEmitter_Beam::Quarn3D_ParticleEmitter_Beam(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                           const char* name, Quarn3D_SpriteNodeData* look,
                                                           float spread, float expansionRate, float period,
                                                           float velocity)
    : Quarn3D_ParticleEmitter(database, parent, name, look, spread, expansionRate), m_period(period) {
    m_velocity = velocity;
    m_lifespan = 0.0f;
}

Quarn3D_ParticleEmitter* Quarn3D_ParticleEmitter_Beam::CreateInstance(Quarn3D_Database* database,
                                                                      Quarn3D_Node* parent,
                                                                      const char* name) {
    auto* e = new Quarn3D_ParticleEmitter_Beam(database, parent, name, m_look, m_spread, m_expansionRate,
                                               m_period, m_velocity);
    return AdoptInstance(e);
}

// Without a target nothing runs, not even the countdown. A particle is made before the length is
// refreshed, so it gets the length worked out by the previous call.
void Quarn3D_ParticleEmitter_Beam::Update(float dt) {
    if (!m_target) return;
    const Vector3 from = WorldPosition();
    m_countdown -= dt;
    if (m_emitting && m_countdown < 0.0f) {
        if (Quarn3D_Particle* p = CreateParticle(kStraight)) Quarn3D_EngineParticles().push_back(p);
        // Restarts at the full period; unlike the spray, the overshoot is not carried over.
        m_countdown = m_period;
    }
    const Vector3 to = NodePosition(m_target);
    m_length = float(Vector3Length(to - from));
    Matrix34 look;
    Matrix34LookDirection(look, from, to - from);
    SetTransform(look);
}

Quarn3D_ParticleEmitter_Dust::Quarn3D_ParticleEmitter_Dust(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                           const char* name, Quarn3D_SpriteNodeData* look,
                                                           float spread, float expansionRate, float velocity,
                                                           float lifespan, float maxStartDistance,
                                                           int maxParticles, int mode)
    : Quarn3D_ParticleEmitter(database, parent, name, look, spread, expansionRate),
      m_mode(mode),
      m_maxStartDistance(maxStartDistance),
      m_maxParticles(maxParticles) {
    m_velocity = velocity;
    m_lifespan = lifespan;
}

Quarn3D_ParticleEmitter* Quarn3D_ParticleEmitter_Dust::CreateInstance(Quarn3D_Database* database,
                                                                      Quarn3D_Node* parent,
                                                                      const char* name) {
    auto* e =
        new Quarn3D_ParticleEmitter_Dust(database, parent, name, m_look, m_spread, m_expansionRate,
                                         m_velocity, m_lifespan, m_maxStartDistance, m_maxParticles, m_mode);
    // Set on the emitter being cloned, not on the new instance, because dust particles look up the
    // camera through their definition. With several instances, the parent of the last one created
    // counts.
    m_camera = parent;
    return AdoptInstance(e);
}

void Quarn3D_ParticleEmitter_Dust::Update(float dt) {
    // An unset hook counts as running.
    if (s_dustHooks.transportRunning && !s_dustHooks.transportRunning()) return;
    if (!s_spaceDust) return;
    auto* def = static_cast<Quarn3D_ParticleEmitter_Dust*>(Definition());
    // The live count sits in the definition, so its instances share one limit.
    while (m_emitting && def->m_liveCount < def->m_maxParticles) {
        Quarn3D_Particle* p = CreateParticle(kDust);
        if (!p) break;
        // Counting has to come before the next loop test, which relies on it to end the filling.
        def->ParticleAdded(p);
        // An immediate update copies the streak and warp state, so the speck is complete when
        // first drawn. Its result is ignored here; the next list update decides whether it stays.
        p->Update(dt);
        Quarn3D_EngineParticles().push_back(p);
    }
}

void Quarn3D_ParticleEmitter_Dust::ParticleAdded(Quarn3D_Particle*) { ++m_liveCount; }
// Called through the particle's emitter pointer, which is the definition, so it lowers the same
// counter that Update raised. A removal that skips this call would leave the emitter short of
// specks for good.
void Quarn3D_ParticleEmitter_Dust::ParticleRemoved(Quarn3D_Particle*) { --m_liveCount; }

// Works out the shared streak from the craft's velocity; dust particles pick it up at their next
// update.
void Quarn3D_ParticleEmitter_Dust::UpdateDust(float) {
    auto* def = static_cast<Quarn3D_ParticleEmitter_Dust*>(Definition());
    const Focus f = FocusCraft();
    if (!f.present) {
        def->m_streak = Vector3Zero;
        return;
    }
    // Craft with a radius up to 130 give a factor of 1; a radius of 260 gives 2.
    const float k = std::max(1.0f, f.radius * 0.0076923077f);
    if (f.warp) {
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        const float frame = engine ? engine->GetFrameTime() : 0.0f;
        // In warp the trail grows over time from its last length: at the default speed of 40, a
        // frame of 0.05 s adds 2, up to the cap.
        m_streakLength = std::min(m_streakLength + frame * cfg_spaceDustMotionTrailLengthStretchSpeed,
                                  cfg_spaceDustMaxMotionTrailLengthInWarp);
    } else {
        // Outside warp the length is worked out afresh from the squared speed: 0.5 gives 0.25,
        // while 2 gives 4 and is cut to the default 1.3.
        m_streakLength = std::min(float(f.velocity.LengthSquared()), cfg_spaceDustMaxMotionTrailLength);
    }
    m_streakLength *= k;
    // Clones are given the same look pointer as their definition, so this resizes the dust for
    // them too.
    if (m_look) m_look->m_size = {k, k};
    // Goes by trail length, not by the warp flag: at a factor of 1, a speed of 1.1 gives 1.21 and
    // turns streaks on outside warp as well.
    def->m_warp = m_streakLength > 1.0f ? 1 : 0;
    const Vector3 streak =
        Vector3Normalized(f.velocity) * (cfg_spaceDustMotionTrailModifier * m_streakLength);
    // The particles read the definition's copy.
    def->m_streak = streak;
    m_streak = streak;
}

// ---- switches and hooks -----------------------------------------------------

Quarn3D_DustHooks& Quarn3D_GetDustHooks() { return s_dustHooks; }

// Replaces the whole set, so a member left null clears the earlier hook. Each use tests its hook
// for null first.
void Quarn3D_SetDustHooks(const Quarn3D_DustHooks& hooks) { s_dustHooks = hooks; }
void Quarn3D_SetSpaceDustEnabled(bool on) { s_spaceDust = on; }
bool Quarn3D_IsSpaceDustEnabled() { return s_spaceDust; }
void Quarn3D_SetCameraDust(Quarn3D_ParticleEmitter_Dust* dust) { s_cameraDust = dust; }
Quarn3D_ParticleEmitter_Dust* Quarn3D_GetCameraDust() { return s_cameraDust; }

// ---- the engine's particle list ---------------------------------------------

std::vector<Quarn3D_Particle*>& Quarn3D_EngineParticles() { return s_particles; }

// Survivors are moved down over the dead in the same pass, which keeps their order. The write
// position never passes the read position. An Update must not add to the list, as growth would
// invalidate the running loop.
void Quarn3D_UpdateEngineParticles() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const float dt = engine ? engine->GetFrameTime() : 0.0f;
    size_t kept = 0;
    for (Quarn3D_Particle* p : s_particles) {
        if (p->Update(dt)) {
            // Runs after Update because that call refreshes both the flag and the streak used
            // here.
            if (p->m_streakOn) p->UpdateStreak();
            s_particles[kept++] = p;
            continue;
        }
        // The emitter is told while the particle still exists, and the definition has to be alive
        // too.
        p->m_emitter->ParticleRemoved(p);
        delete p;
    }
    s_particles.resize(kept);
}

void Quarn3D_RenderEngineParticles(Quarn3D_Camera* camera) {
    if (!camera || s_particles.empty()) return;
    // Particles blend over the scene: they test depth but write none.
    const bool depthWrites = Quarn3D_Device::GetZWriteEnable();
    Quarn3D_Device::SetZWriteEnable(false);
    Quarn3D_ParticleEmitter* previous = nullptr;
    bool batching = false;
    for (Quarn3D_Particle* p : s_particles) {
        Quarn3D_ParticleEmitter* e = p->m_emitter;
        Quarn3D_SpriteNodeData* look = e->m_look;
        if (!look || !look->m_sprite) continue;
        // A new batch starts whenever the emitter changes: a list of A, A, B, A makes three
        // batches. Particles skipped for lack of a sprite leave the open batch alone.
        if (g_bBatchParticles && e != previous) {
            if (batching) Quarn3D_EndSpriteBatch();
            Quarn3D_Sprite::BeginBatch(look->m_sprite);
            batching = true;
            previous = e;
        }
        // Size grows linearly with age: an expansion rate of 0.5 at age 2 adds 1 to the look's
        // size. A negative rate shrinks the particle.
        const float hw = e->m_expansionRate * p->m_age + look->m_size.x;
        const float hh = e->m_expansionRate * p->m_age + look->m_size.y;
        // Written as negated tests so that a NaN size is skipped along with zero and negative
        // ones.
        if (!(hw > 0.0f) || !(hh > 0.0f)) continue;
        // The look is shared by the emitter's particles, so it is set to this particle's age
        // before its colour is read.
        look->Animate(p->m_age, 0.0f);
        Quarn3D_Color c = look->m_color;
        if (p->m_streakOn) c = {c.r * p->m_color.r, c.g * p->m_color.g, c.b * p->m_color.b};
        look->m_sprite->SetColor(c);
        // A streak reaches from one streak vector behind the particle to one ahead, so its full
        // length is twice the vector; the height serves as the width at both ends.
        if (p->m_streakOn)
            look->m_sprite->DrawBeam(p->Position() - p->m_streak, p->Position() + p->m_streak, hh, hh);
        else
            look->m_sprite->DrawBillboard(camera, p->Position(), hw, hh);
    }
    // The loop closes a batch only when the next one starts, so the last is closed here.
    if (batching) Quarn3D_EndSpriteBatch();
    Quarn3D_Device::SetZWriteEnable(depthWrites);
}

// Has to run while the definitions still exist, since each particle reports its removal to its
// own.
void Quarn3D_ReleaseEngineParticles() {
    for (Quarn3D_Particle* p : s_particles) {
        p->m_emitter->ParticleRemoved(p);
        delete p;
    }
    s_particles.clear();
}

// ---- sprite tables ----------------------------------------------------------

Quarn3D_DatabaseElement* Quarn3D_MakeEmitterDefinition(Quarn3D_Database* database, const char* name,
                                                       const Quarn3D_EmitterSettings& s) {
    // Builds a definition without a parent node; instances get theirs in CreateInstance. An
    // unknown type returns null before anything is allocated.
    Quarn3D_ParticleEmitter* e = nullptr;
    switch (s.type) {
        case Quarn3D_EmitterSettings::kSpray:
            e = new Quarn3D_ParticleEmitter_Spray(database, nullptr, name, s.sprite, s.spreadAngle,
                                                  s.expansionRate, s.firingPeriod, s.velocity, s.lifespan, 1);
            break;
        case Quarn3D_EmitterSettings::kCloud:
            e = new Quarn3D_ParticleEmitter_Cloud(database, nullptr, name, s.sprite, s.spreadAngle,
                                                  s.velocity, s.expansionRate, s.lifespan, s.particleCount,
                                                  s.cloudRadius, 0);
            break;
        case Quarn3D_EmitterSettings::kBeam:
            e = new Quarn3D_ParticleEmitter_Beam(database, nullptr, name, s.sprite, s.spreadAngle,
                                                 s.expansionRate, s.firingPeriod, s.velocity);
            break;
        case Quarn3D_EmitterSettings::kDust:
            e = new Quarn3D_ParticleEmitter_Dust(database, nullptr, name, s.sprite, s.spreadAngle,
                                                 s.expansionRate, s.velocity, s.lifespan, s.maxStartDistance,
                                                 s.maxParticles, 3);
            break;
        default:
            return nullptr;
    }
    // The constructors take no colour, so it is set afterwards; AdoptInstance passes it on to
    // instances.
    e->m_color = s.color;
    return e;
}

void Quarn3D_InstallParticleHooks() {
    // Registers the maker by pointer, so the caller can build emitters without knowing their
    // classes.
    Quarn3D_SetEmitterMaker(&Quarn3D_MakeEmitterDefinition);
    Quarn3D_InstallParticleSystemHooks();
}

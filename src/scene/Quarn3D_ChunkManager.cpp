/*
 * Flies the debris of a shattered hull: a hull enters as one chunk that waits for the worker to
 * cut it, then breaks into pieces that fly, fade or break again. The manager owns the chunks in a
 * ring ordered by age. Its update moves each one, drops the expired and lets those marked to break
 * hand their finished set to new chunks. A chunk owns its database and the set the worker fills,
 * so the set may be read only once the request is done. Explosion effects come from a shared
 * reference-counted factory, smoke and fire from the particle hooks.
 */
#include "scene/Quarn3D_ChunkManager.h"

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_SceneLink.h"
#include "services/GameParameter.h"
#include "services/SRandom.h"

// Ring capacity, read when the manager is constructed. Empty slots between live chunks count
// towards it too.
int max_chunks = 1500;
// Seconds between a finished cut and the break. It is also the life value at which a chunk is held
// while its cut is still running.
float chunk_delay = 1.2f;
float chunk_lifetime_avg = 10.0f;
float chunk_lifetime_deviation = 4.0f;
float chunk_reexplode_lifetime_fraction = 0.5f;
// Fraction of the initial life below which a chunk that does not break starts to shrink.
float chunk_fade = 0.8f;
float chunk_explosion = 0.008f;
float chunk_explosion_offset = 0.75f;
float chunk_force = 30.0f;
float chunk_torque = 8.0f;
float chunk_mass_power = 1.3f;
int chunk_smoke_chance = 2;
// Compared with the squared speed, so 90 is passed at about 9.5 units per second.
float chunk_trail_req_speed = 90.0f;
float chunk_max_trail_particle_size = 7.0f;
float chunk_camera_factor = 0.5f;
LCONFIG_DEFINE_FLOAT(cfg_LARGE_OBJECT_EXPLOSION_CUTOFF, 0.35f, true);
LCONFIG_DEFINE_FLOAT(cfg_LARGE_OBJECT_EXPLOSION_SCALE, 0.45f, true);

namespace {

// These constants exist for their initialisers, which tie each parameter name to the address of
// its variable during static initialisation.
const IntGameParameter s_maxChunks = RegisterIntGameParameter("max_chunks", &max_chunks);
const FloatGameParameter s_delay = RegisterFloatGameParameter("chunk_delay", &chunk_delay);
const FloatGameParameter s_lifeAvg = RegisterFloatGameParameter("chunk_lifetime_avg", &chunk_lifetime_avg);
const FloatGameParameter s_lifeDev =
    RegisterFloatGameParameter("chunk_lifetime_deviation", &chunk_lifetime_deviation);
const FloatGameParameter s_reexplode =
    RegisterFloatGameParameter("chunk_reexplode_lifetime_fraction", &chunk_reexplode_lifetime_fraction);
const FloatGameParameter s_fade = RegisterFloatGameParameter("chunk_fade", &chunk_fade);
const FloatGameParameter s_explosion = RegisterFloatGameParameter("chunk_explosion", &chunk_explosion);
const FloatGameParameter s_explosionOffset =
    RegisterFloatGameParameter("chunk_explosion_offset", &chunk_explosion_offset);
const FloatGameParameter s_force = RegisterFloatGameParameter("chunk_force", &chunk_force);
const FloatGameParameter s_torque = RegisterFloatGameParameter("chunk_torque", &chunk_torque);
const FloatGameParameter s_massPower = RegisterFloatGameParameter("chunk_mass_power", &chunk_mass_power);
const IntGameParameter s_smokeChance = RegisterIntGameParameter("chunk_smoke_chance", &chunk_smoke_chance);
const FloatGameParameter s_trailSpeed =
    RegisterFloatGameParameter("chunk_trail_req_speed", &chunk_trail_req_speed);
const FloatGameParameter s_trailSize =
    RegisterFloatGameParameter("chunk_max_trail_particle_size", &chunk_max_trail_particle_size);
const FloatGameParameter s_cameraFactor =
    RegisterFloatGameParameter("chunk_camera_factor", &chunk_camera_factor);

Quarn3D_ChunkManager* s_manager = nullptr;

// Debris draws only from the free-running generator.
SRandom& Random() {
    // Static, so repeated calls continue one sequence instead of restarting it from the seed.
    static SRandom fallback(1, false);
    return g_freeRandom ? *g_freeRandom : fallback;
}

// The ship systems register it; until they exist it reads 0.
bool ChunksDisabled() {
    return LConfigValue::Find("g_bDisableChunks") && LConfigValue::GetInt("g_bDisableChunks");
}

}  // namespace

Quarn3D_ChunkManager* Quarn3D_GetChunkManager() { return s_manager; }
// Stores the pointer without taking ownership; the manager's destructor clears it again if it
// still points there.
void Quarn3D_SetChunkManager(Quarn3D_ChunkManager* manager) { s_manager = manager; }

// ---- the debris chunk ------------------------------------------------------------

Quarn3D_DebrisChunk::~Quarn3D_DebrisChunk() {
    // The database waits for a pending request, so the set is settled after.
    delete database;
    database = nullptr;
    if (factory) factory->Release();
    factory = nullptr;
    const Quarn3D_ParticleSystemHooks& p = Quarn3D_GetParticleSystemHooks();
    if (p.stop) {
        if (smoke) p.stop(smoke);
        if (fire) p.stop(fire);
    }
    // Children still in the set were never handed to debris chunks, so they go down with this one.
    set.DestroyChunks();
}

// Applies the spin first and the placement second, so the chunk turns about its own origin while
// its position stays in the transform alone.
Matrix34 Quarn3D_DebrisChunk::WorldMatrix() const {
    Matrix34 w;
    Matrix34::Multiply(w, spinRotation, transform);
    return w;
}

// Places a piece where its geometry sat in the parent: its centroid relative to the parent's
// centre becomes a translation ahead of the parent matrix. The new chunk takes over the database
// and adds its own factory reference; the manager then owns the chunk. Appending may delete the
// oldest chunk.
Quarn3D_DebrisChunk* Quarn3D_SpawnDebrisChunk(const Vector3& originPoint, Quarn3D_ChunkDatabase_Imp* database,
                                              const Matrix34& parent, const Vector3& parentCentre,
                                              const Vector3& velocity, const Vector3& spin, float life,
                                              Quarn3D_ChunkManager& manager,
                                              Quarn3D_ExplosionFXFactory* factory) {
    auto* e = new Quarn3D_DebrisChunk;
    e->database = database;
    e->originPoint = originPoint;
    const Vector3 offset = database->centroid - parentCentre;
    Matrix34 local = Matrix34Identity;
    local.SetRow(3, offset);
    Matrix34::Multiply(e->transform, local, parent);
    e->spinRotation = Matrix34Identity;
    e->life = e->initialLife = life;
    e->fade = 1.0f;
    // A piece away from the parent's centre also inherits the tangential speed of the parent's
    // rotation.
    e->velocity = velocity + Vector3Cross(spin, offset);
    e->spin = spin;
    // Mass grows faster than area: with the power 1.3 an area of 100 gives a mass of about 398.
    e->mass = float(std::pow(double(database->weightedArea), double(chunk_mass_power)));
    if (factory) {
        factory->AddRef();
        e->factory = factory;
    }
    manager.Append(e);
    return e;
}

void Quarn3D_DebrisChunk::Update(float dt) {
    life -= dt;
    Matrix34PreRotateEulerScaled(spinRotation, spinRotation, spin, dt);
    Vector3 position = transform.GetRow(3);
    position.x += dt * velocity.x;
    position.y += dt * velocity.y;
    position.z += dt * velocity.z;
    transform.SetRow(3, position);
    const Quarn3D_ParticleSystemHooks& p = Quarn3D_GetParticleSystemHooks();
    if (p.setPosition) {
        if (smoke) p.setPosition(smoke, position);
        if (fire) p.setPosition(fire, position);
    }
    if (!breaks) {
        // With an initial life of 10 and a fade of 0.8 shrinking starts at 8 seconds left; at 4
        // left the scale is 0.5.
        const float start = chunk_fade * initialLife;
        if (life < start) fade = std::max(0.0f, start > 0.0f ? life / start : 0.0f);
    } else if (waitingForSet && life < chunk_delay) {
        // The countdown may pass the delay only once the worker has finished. Until then life is
        // reset to the delay on each update, so a slow cut postpones the break rather than letting
        // the chunk expire without its pieces.
        if (database && database->IsFragmentationDone()) {
            SpawnExplosionEffect(8);
            waitingForSet = 0;
        } else {
            life = chunk_delay;
        }
    }
}

// Spawns an effect at the broken region, moving with the chunk and directed outwards from its
// origin. Without a factory it does nothing.
void Quarn3D_DebrisChunk::SpawnExplosionEffect(uint32_t flags) {
    if (!factory) return;
    const Matrix34 w = WorldMatrix();
    Vector3 point;
    Matrix34::TransformPoint(point, set.regionCentre, w);
    const Vector3 v = velocity + Vector3Cross(spin, set.regionCentre);
    const Vector3 direction = point - transform.GetRow(3);
    const float g = std::max(set.regionRadius, 15.0f);
    // The log2 times ln 2 is a natural logarithm, so effects grow more slowly than the region.
    // Radius 60 gives 0.714 / ln 6, about 0.40, and a size near 24. Radius 150 gives about 0.287,
    // which is below the cutoff of 0.35, so it is scaled by 0.45 to a size near 19.
    float h = float(0.71428573 / (std::log2(double(g) * 0.06666667 + 2.0) * 0.6931471805599453));
    if (h < cfg_LARGE_OBJECT_EXPLOSION_CUTOFF) h *= cfg_LARGE_OBJECT_EXPLOSION_SCALE;
    factory->SpawnExplosion(point, v, direction, g * h, flags);
}

// Kicks the chunk away from a blast at a world-space point. The database answers in the chunk's
// unspun frame, so the point is rotated in and the push rotated back out. Small, fast pieces may
// also start trailing smoke or fire.
void Quarn3D_DebrisChunk::ApplyExplosion(const Vector3& point, float k) {
    if (!database) return;
    Vector3 d;
    Matrix34::InverseRotateVector(d, transform, point - transform.GetRow(3));
    Vector3 push, turn, inertia;
    database->ComputeExplosionResponse(d, push, turn, inertia);
    Vector3 worldPush;
    Matrix34::RotateVector(worldPush, transform, push);
    turn *= chunk_torque * k;
    SRandom& random = Random();
    // Callers pass k as chunk_explosion times the mass, so the mass cancels here and the push is
    // scaled by 0.008 * 30 = 0.24 times the random factor. The turn keeps the mass, which is
    // weighed against the inertia below.
    const float g = (random.RandScaled(1.0f) + 0.5f) * chunk_force * k / (mass > 0.0f ? mass : 1.0f);
    velocity += worldPush * g;
    // An axis with zero inertia keeps its spin, which avoids a division by zero.
    if (inertia.x != 0.0f) spin.x += turn.x / inertia.x;
    if (inertia.y != 0.0f) spin.y += turn.y / inertia.y;
    if (inertia.z != 0.0f) spin.z += turn.z / inertia.z;

    if (!factory) return;
    Vector3 centre;
    float radius = 0.0f;
    database->GetBoundingSphere(centre, radius);
    // Trails need a radius under a fifth of the hull's, so the large pieces fly without them.
    if (!(radius < 0.2f * database->hullRadius) || !(velocity.LengthSquared() > chunk_trail_req_speed))
        return;
    Vector3 lo, hi;
    database->GetBoundingBox(lo, hi);
    const Vector3 extent = hi - lo;
    // The thinnest side of the box sets the particle size, capped at 7 by default; smoke is
    // created at 2.5 times that, so at 17.5 at most.
    float u = std::min({std::fabs(extent.x), std::fabs(extent.y), std::fabs(extent.z)});
    u = std::min(u, chunk_max_trail_particle_size);
    const Quarn3D_ParticleSystemHooks& p = Quarn3D_GetParticleSystemHooks();
    const Vector3 position = transform.GetRow(3);
    const int chance = std::max(chunk_smoke_chance, 0);
    const char* const* items = nullptr;
    int count = 0;
    factory->GetSmokeEffects(items, count);
    if (items && count > 0 && random.Rand(uint32_t(chance)) == 0) {
        const uint32_t j = random.Rand(uint32_t(count));
        if (p.create && !smoke) smoke = p.create(items[j], position, velocity, Vector3(1, 0, 0), 2.5f * u);
    }
    items = nullptr;
    count = 0;
    factory->GetFireEffects(items, count);
    if (items && count > 0 && random.Rand(uint32_t(chance)) == 0) {
        const uint32_t j = random.Rand(uint32_t(count));
        if (p.create && !fire) fire = p.create(items[j], position, velocity, Vector3(1, 0, 0), u);
    }
}

// Turns the velocity straight at the viewer, keeping the speed, if the chunk is already roughly
// heading there. Returns whether it did.
bool Quarn3D_DebrisChunk::AimAtCamera(const Vector3& viewer) {
    const Vector3 d = viewer - transform.GetRow(3);
    const double l = double(d.x) * velocity.x + double(d.y) * velocity.y + double(d.z) * velocity.z;
    const double h = velocity.LengthSquared();
    const double c = d.LengthSquared();
    // Rejects a chunk that moves away, is more than 6 or less than 2 seconds of flight from the
    // viewer, or is off course. The factor 0.5 bounds the squared cosine, so up to 45 degrees
    // passes. At distance 300 and speed 100 the flight takes 3 seconds, which qualifies.
    if (l < 0.0 || 36.0 * h < c || 4.0 * h > c || h * c * chunk_camera_factor > l * l) return false;
    velocity = d * float(std::sqrt(h / c));
    return true;
}

void Quarn3D_DebrisChunk::SpawnChildren(Quarn3D_ChunkManager& manager, const Vector3& viewer) {
    const Matrix34 w = WorldMatrix();
    SpawnExplosionEffect(2);
    // The worker fills the set, so its chunks must not be taken before the request has ended.
    if (database) database->WaitForFragmentation();
    SRandom& random = Random();
    Vector3 x;
    Matrix34::TransformPoint(x, set.regionCentre * chunk_explosion_offset, w);
    Vector3 centre;
    float radius = 0.0f;
    if (database) database->GetBoundingSphere(centre, radius);
    // The blast lies three quarters of the way to the region centre, then is jittered. With the
    // centre 40 away and a radius of 30 the spread is max(10, 6) = 10.
    const float spread =
        std::max(float(set.regionCentre.Length()) * (1.0f - chunk_explosion_offset), 0.2f * radius);
    const Vector3 unit = random.RandUnitVector();
    x += unit * (random.RandSigned() * spread);
    bool aimed = false;
    while (!set.chunks.empty()) {
        Quarn3D_ChunkDatabase_Imp* c = set.chunks.back();
        // Popping the child passes ownership on: to the new debris chunk, or to the delete below
        // for a piece without area.
        set.chunks.pop_back();
        // A draw of 0.5 gives 0.5 * 4 + 10 = 12 seconds, halved to 6 for a piece that will split
        // again.
        float life = random.RandSigned() * chunk_lifetime_deviation + chunk_lifetime_avg;
        if (c->splitFurther) life *= chunk_reexplode_lifetime_fraction;
        if (c->weightedArea <= 0.0f) {
            delete c;
            continue;
        }
        Quarn3D_DebrisChunk* e =
            Quarn3D_SpawnDebrisChunk(originPoint, c, w, database ? database->centroid : Vector3Zero, velocity,
                                     spin, life, manager, factory);
        e->ApplyExplosion(x, chunk_explosion * mass);
        // Runs after the blast because it judges the final velocity. At most one piece per break
        // is redirected.
        if (!aimed) aimed = e->AimAtCamera(viewer);
        if (c->splitFurther) {
            e->breaks = 1;
            // The request writes into the new chunk's own set, so that chunk must outlive it; its
            // destructor deletes the database first for this reason.
            c->RequestFragmentation(&e->set);
            e->waitingForSet = 1;
        }
    }
}

void Quarn3D_DebrisChunk::Render() {
    if (life < 0.0f || !database) return;
    Matrix34 w = WorldMatrix();
    if (fade < 1.0f)
        for (int r = 0; r < 3; ++r) w.SetRow(r, w.GetRow(r) * fade);
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    scene.currentWorld = w;
    Matrix34::Multiply(scene.currentWorldView, w, scene.cameraView);
    database->Render(initialLife - life);
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) {
        engine->m_instanceTranslucent = 0;
        engine->m_instanceOpacity = 1.0f;
    }
}

// ---- the manager -----------------------------------------------------------------

Quarn3D_ChunkManager::Quarn3D_ChunkManager() {
    // The ring needs one slot at least.
    m_ring.assign(size_t(std::max(max_chunks, 1)), nullptr);
    Quarn3D_StartChunkScheduler();
}

Quarn3D_ChunkManager::~Quarn3D_ChunkManager() {
    // Chunks go before the scheduler stops: deleting one may wait for a pending request, which
    // needs the worker running.
    ClearAll();
    Quarn3D_StopChunkScheduler();
    if (s_manager == this) s_manager = nullptr;
}

// Counts occupied slots only; m_count also spans the holes left by chunks that expired in the
// middle.
int Quarn3D_ChunkManager::LiveCount() const {
    int n = 0;
    for (int i = 0; i < m_count; ++i) n += Entry(i) ? 1 : 0;
    return n;
}

void Quarn3D_ChunkManager::RemoveFront() {
    if (m_count == 0) return;
    Quarn3D_DebrisChunk*& slot = m_ring[size_t(m_head)];
    Quarn3D_DebrisChunk* chunk = slot;
    // The slot is emptied and the head moved before the delete, so the ring is already consistent
    // when the destructor runs. The slot may be a hole, and deleting null is harmless.
    slot = nullptr;
    m_head = (m_head + 1) % Capacity();
    --m_count;
    delete chunk;
}

void Quarn3D_ChunkManager::Append(Quarn3D_DebrisChunk* chunk) {
    // A full ring gives up its oldest entry, even when that chunk is still flying or waiting to
    // break.
    if (m_count == Capacity()) RemoveFront();
    m_ring[size_t((m_head + m_count) % Capacity())] = chunk;
    ++m_count;
}

// Turns a model into the first debris chunk and queues its cut. It consumes the caller's factory
// reference on every path, including the early return; the chunk holds one of its own.
void Quarn3D_ChunkManager::Shatter(const char* name, Quarn3D_Node* node, const Matrix34& transform,
                                   const Vector3& originPoint, const Vector3& velocity, const Vector3& spin,
                                   const Matrix34* orientation, Quarn3D_ExplosionFXFactory* factory) {
    Quarn3D_ChunkDatabase_Imp* d = node ? Quarn3D_CreateChunkDatabase(name, node) : nullptr;
    if (ChunksDisabled() || !d) {
        delete d;
        if (factory) factory->Release();
        return;
    }
    Quarn3D_DebrisChunk* e = Quarn3D_SpawnDebrisChunk(originPoint, d, transform, Vector3Zero, velocity, spin,
                                                      chunk_delay, *this, factory);
    // With an orientation, its row 3 is the blast point and its row 2 the direction, both in the
    // hull's frame. Without one the hull gets no initial explosion or kick.
    if (orientation) {
        Vector3 point, direction;
        Matrix34::TransformPoint(point, orientation->GetRow(3), transform);
        Matrix34::RotateVector(direction, transform, orientation->GetRow(2));
        const Vector3 v = velocity + Vector3Cross(spin, orientation->GetRow(3));
        Vector3 centre;
        float radius = 0.0f;
        d->GetBoundingSphere(centre, radius);
        // Call site: whether this explosion also pushes the owner is the
        // craft effects' call (flags 1 draws nothing here).
        if (factory) factory->SpawnExplosion(point, v, direction, radius, 1);
        e->ApplyExplosion(point, chunk_explosion * e->mass);
    }
    e->breaks = 1;
    d->RequestFragmentation(&e->set);
    e->waitingForSet = 1;
    if (factory) factory->Release();
}

// Advances every chunk, then breaks the expired ones. Breaking waits until the walk is over
// because new pieces are appended, which can evict the front and shift the indices being walked.
void Quarn3D_ChunkManager::Update(float seconds) {
    std::vector<Quarn3D_DebrisChunk*> breaking;
    int i = 0;
    while (i < m_count) {
        Quarn3D_DebrisChunk*& slot = m_ring[size_t((m_head + i) % Capacity())];
        if (slot) {
            Quarn3D_DebrisChunk* chunk = slot;
            chunk->Update(seconds);
            if (chunk->life < 0.0f) {
                // Taking the chunk out of the ring also keeps an eviction during the break from
                // deleting it.
                slot = nullptr;
                if (chunk->breaks)
                    breaking.push_back(chunk);
                else
                    delete chunk;
            }
        }
        // Only holes at the front are reclaimed, and the index stays at 0 to look at the new
        // front. For A, hole, B with A expiring, the head moves twice and B is updated next. Holes
        // further back wait until they reach the front.
        if (!m_ring[size_t((m_head + i) % Capacity())] && i == 0) {
            m_head = (m_head + 1) % Capacity();
            --m_count;
            continue;
        }
        ++i;
    }
    for (Quarn3D_DebrisChunk* chunk : breaking) {
        // One piece of a break may fly at the viewer: the engine's position.
        chunk->SpawnChildren(*this, Quarn3D_GraphicsEngine::GetViewerPosition());
        delete chunk;
    }
}

void Quarn3D_ChunkManager::RenderAll() {
    for (int i = 0; i < m_count; ++i)
        if (Quarn3D_DebrisChunk* c = Entry(i)) c->Render();
}

void Quarn3D_ChunkManager::ClearAll() {
    while (m_count > 0) RemoveFront();
    m_head = 0;
}

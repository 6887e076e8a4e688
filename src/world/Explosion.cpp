/*
 * Runs explosions and their shockwaves from records read out of parameter files. A record makes an
 * Explosion, Build gives it a model and perhaps a wave, and then either Init starts it or Load
 * restores it. The feature steps the explosions in ExplosionList; each moves itself, drives its
 * wave, which damages and pushes craft, and is deleted once both have run out. Damage, spin and
 * handles are part of the lockstep state, so the order of random draws and of hits matters.
 */
#include "world/Explosion.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioSound.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/ImpulseInterface.h"
#include "object/ObjectAudio.h"
#include "object/ShipSystem.h"
#include "object/WorldEffectHooks.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"

namespace {
// The lifetime, delay and damage of a loaded explosion are saved from this
// version on; older files give 0, 0 and the class's damageBase.
constexpr int32_t kTimedExplosionVersion = kSaveFirstLockstepState;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Matrix34& m) {
    for (int i = 0; i < 4; ++i)
        if (!Finite(m.GetRow(i))) return false;
    return true;
}

template <class T>
void ForgetRecord(ObjectClassFactory& factory, T* record, bool prototype) {
    // Empties the slot and keeps the list's length, so the other records stay at their indexes.
    // Readers of these lists must therefore expect null entries.
    LGlobalDynArray<ObjectClass*>& list = prototype ? factory.GetMakers() : factory.GetLoaded();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i] == record) list[i] = nullptr;
}

void DeleteLoaded(ObjectClassFactory& factory) {
    LGlobalDynArray<ObjectClass*>& loaded = factory.GetLoaded();
    // Works from a copy because each destructor goes through ForgetRecord, which searches the
    // list. With the storage freed first, that search has nothing left to walk.
    std::vector<ObjectClass*> records(loaded.begin(), loaded.end());
    loaded.FreeStorage();
    for (ObjectClass* r : records) delete r;
}

ShockwaveClass s_shockwavePrototype;
ExplosionClass s_explosionPrototype;
}  // namespace

// --- shockwave records ---
ObjectClassFactory& ShockwaveClass::GetFactory() {
    // Allocated once and never deleted, so the factory is there for prototypes built during static
    // initialisation and still there when their destructors run at exit.
    static ObjectClassFactory* s_factory = new ObjectClassFactory();
    return *s_factory;
}

ShockwaveClass::ShockwaveClass() : m_isPrototype(true) { GetFactory().AddMaker(this); }

// Derives a record from another: the base's value goes along with each key as its fallback, so a
// file needs to name only what it changes.
ShockwaveClass::ShockwaveClass(const ShockwaveClass& base, ParameterDB& file) : ObjectClass(base) {
    GetFactory().AddLoaded(this);
    m_odfId = file.GetOdfId();
    file.GetInt("rays", m_rays, base.m_rays);
    file.GetTriple("color", m_color, base.m_color);
    file.GetFloat("damageBase", m_damageBase, base.m_damageBase);
    file.GetFloat("damageVariance", m_damageVariance, base.m_damageVariance);
    file.GetString("texture", m_texture, sizeof(m_texture), base.m_texture);
    file.GetFloat("radiusFactor", m_radiusFactor, base.m_radiusFactor);
    file.GetFloat("fadeFactor", m_fadeFactor, base.m_fadeFactor);
    file.GetFloat("expansionRate", m_expansionRate, base.m_expansionRate);
    file.GetFloat("impulseScale", m_impulseScale, base.m_impulseScale);
    file.GetFloat("impulseLinearScale", m_impulseLinearScale, base.m_impulseLinearScale);
    // A sphere that never grows never finishes, and its explosion never ends.
    if (!(m_expansionRate > 0.0f) || !std::isfinite(m_expansionRate)) {
        // The test above is written as a negation so that NaN, which fails every comparison, lands
        // here too.
        LWARN("Shockwave %s: expansionRate %f can't grow the wave; 10 is used\n", m_odfId.GetName(),
              double(m_expansionRate));
        m_expansionRate = 10.0f;
    }
}

ShockwaveClass::~ShockwaveClass() { ForgetRecord(GetFactory(), this, m_isPrototype); }

ObjectClass* ShockwaveClass::DeriveFromOdf(ParameterDB& file) { return new ShockwaveClass(*this, file); }

Shockwave* ShockwaveClass::NewShockwave() { return new Shockwave(*this); }

ShockwaveClass* ShockwaveClass::GetShockwaveClass(OdfId id) {
    return dynamic_cast<ShockwaveClass*>(GetFactory().GetClass(id));
}

// --- explosion records ---
ObjectClassFactory& ExplosionClass::GetFactory() {
    static ObjectClassFactory* s_factory = new ObjectClassFactory();
    return *s_factory;
}

ExplosionClass::ExplosionClass() : m_isPrototype(true) { GetFactory().AddMaker(this); }

ExplosionClass::ExplosionClass(const ExplosionClass& base, ParameterDB& file)
    : ObjectClass(base),
      m_soundGroup(base.m_soundGroup),
      m_databaseName(base.m_databaseName),
      m_database(base.m_database),
      m_shockwave(base.m_shockwave),
      m_particleSystems(base.m_particleSystems) {
    GetFactory().AddLoaded(this);
    m_odfId = file.GetOdfId();
    file.GetStdString("explosionSoundGroup", m_soundGroup, m_soundGroup.c_str());
    // A file that doesn't name a model keeps the pointer copied from the base. One that names it
    // has the lookup done afresh, and an empty name or a missing engine gives null.
    if (file.GetStdString("databaseName", m_databaseName, m_databaseName.c_str())) {
        // Only a model already loaded: reading a kind never loads one.
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        m_database =
            engine && !m_databaseName.empty() ? engine->FindDatabaseByName(m_databaseName.c_str()) : nullptr;
    }
    file.GetFloat("duration", m_duration, base.m_duration);
    OdfId wave;
    // A name that finds no shockwave record replaces the inherited one with null, and explosions
    // of this kind then have no wave.
    if (file.GetOdfId("shockwave", wave)) m_shockwave = ShockwaveClass::GetShockwaveClass(wave);
    file.GetFloat("shockwaveDelay", m_shockwaveDelay, base.m_shockwaveDelay);
    file.GetFloat("angularVelocity", m_angularVelocity, base.m_angularVelocity);
    LGlobalDynArray<OdfId> systems;
    if (file.GetOdfIdList("particleSystems", systems))
        m_particleSystems.assign(systems.begin(), systems.end());
    systems.FreeStorage();
    if (!m_soundGroup.empty() && !AudioPickSoundFromSoundGroup(m_soundGroup.c_str())) {
        LERROR("Explosion Sound %s missing.\n", m_soundGroup.c_str());
        // Cleared so that Explosion::Simulate doesn't try the missing group again for each
        // explosion.
        m_soundGroup.clear();
    }
}

ExplosionClass::~ExplosionClass() { ForgetRecord(GetFactory(), this, m_isPrototype); }

ObjectClass* ExplosionClass::DeriveFromOdf(ParameterDB& file) { return new ExplosionClass(*this, file); }

ExplosionClass* ExplosionClass::GetExplosionClass(OdfId id) {
    return dynamic_cast<ExplosionClass*>(GetFactory().GetClass(id));
}

Explosion* ExplosionClass::NewExplosion() {
    Explosion* e = new Explosion(*this);
    // Build makes the shockwave, so it has to run before Init starts the wave or Load reads into
    // it.
    e->Build();
    return e;
}

Explosion* ExplosionClass::SpawnExplosion(const Matrix34& transform, float radius, const Vector3& velocity,
                                          EntityHandle attacker, int32_t team, float damage) {
    // The caller doesn't own the result: the explosion is on ExplosionList from its constructor
    // on, and the feature deletes it when it ends or the game closes.
    Explosion* e = NewExplosion();
    e->Init(transform, radius, velocity, attacker, team, damage);
    return e;
}

bool SpawnExplosionNamed(const char* kind, const Matrix34& transform, float radius, const Vector3& velocity,
                         EntityHandle attacker, int32_t team, float damage) {
    OdfId id;
    ExplosionClass* c = kind && id.SetName(kind) ? ExplosionClass::GetExplosionClass(id) : nullptr;
    if (!c) {
        LWARN("Explosion: no explosion kind %s; nothing explodes\n", kind ? kind : "(none)");
        return false;
    }
    c->SpawnExplosion(transform, radius, velocity, attacker, team, damage);
    return true;
}

// --- shockwaves ---
void Shockwave::Start(float radius, float delay, EntityHandle attacker, int32_t team, float damage) {
    // Kept as a negative number that Simulate counts up, so the wave starts when it passes zero.
    m_delay = -delay;
    WhoCausedMe = attacker;
    TeamThatCausedMe = team;
    FullRadius = radius * m_class->m_radiusFactor;
    // Exactly 0 asks for the class's damage. A negative value is kept and makes a wave that only
    // grows, since Simulate leaves out the hits at 0 or below.
    m_damage = damage == 0.0f ? m_class->m_damageBase : damage;
}

bool Shockwave::Simulate(float dt, const Matrix34& transform, float damageMultiplier) {
    m_delay += dt;
    if (m_delay <= 0.0f) return false;
    // In the tick that ends the delay, only the time past it counts. With a delay of 0.5 and ticks
    // of 0.2 the counter goes -0.3, -0.1, 0.1, so the third tick grows the wave by 0.1 of time and
    // later ones by the full 0.2.
    const float step = std::min(dt, m_delay);
    m_radius += step * m_class->m_expansionRate;
    // Leaving before the hits keeps the falloff below from going negative. A finished wave goes on
    // answering true if it is stepped again, which the explosion relies on while its own time
    // runs.
    if (m_radius > FullRadius) return true;
    if (m_damage <= 0.0f) return false;
    const Vector3 centre = transform.GetRow(3);
    std::vector<Craft*> near;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(centre, m_radius); e; e = e->resultLink)
        if (e->owner) near.push_back(static_cast<Craft*>(e->owner));
    // The grid's order is rebuilt by a load; handles are not.
    std::sort(near.begin(), near.end(),
              [](const Craft* a, const Craft* b) { return a->GetHandle() < b->GetHandle(); });
    for (Craft* craft : near) {
        if (craft->IsDead() || craft->IsDying()) continue;
        // Measures from the craft's position to the centre, whatever the grid answered, and
        // ignores the craft's own radius. The squares are compared in double.
        if ((craft->GetTransformPosition() - centre).LengthSquared() > double(m_radius) * m_radius) continue;
        const int32_t handle = int32_t(craft->GetHandle());
        // A wave hits a craft at most once, at the radius where it first reaches it. The list
        // holds handles and is saved, so a loaded wave doesn't hit the same craft again.
        if (std::find(ShipsThatIHit.begin(), ShipsThatIHit.end(), handle) != ShipsThatIHit.end()) continue;
        craft->OnAttacked(WhoCausedMe, TeamThatCausedMe);
        // One synchronised draw for each craft hit. This is why the order above must be the same
        // on every machine: another order would hand the numbers to other craft.
        const float spread = g_syncRandom ? g_syncRandom->RandSigned() : 0.0f;
        // Falls linearly to nothing at the full radius. With damage 100, variance 20, a draw of
        // 0.5, multiplier 1 and a radius of 30 out of 120, the amount is (10 + 100) * 0.75 = 82.5.
        const float amount = (spread * m_class->m_damageVariance + m_damage) * damageMultiplier *
                             (1.0f - m_radius / FullRadius);
        DamageInfo damage;
        damage.m_amount = amount;
        damage.m_shooter = WhoCausedMe;
        craft->TakeDamage(damage, nullptr, 0);
        // Craft already dying were passed over above, so this hit is what brought the craft down.
        // The award needs the causer to still exist, to be a craft of the local player's team and
        // to be on another team than the victim.
        if (craft->IsDying()) {
            Entity* a = GetEntityPointerManager().Lookup(WhoCausedMe);
            if (a && (a->m_kindFlags & Entity::KIND_CRAFT) &&
                static_cast<Craft*>(a)->GetTeam() != craft->GetTeam() &&
                static_cast<Craft*>(a)->GetTeam() == GetLocalPlayerTeam())
                XboxAchievementAward("Achievement30");
        }
        HitCraft(*craft, centre, amount);
        ShipsThatIHit.push_back(handle);
    }
    return false;
}

void Shockwave::HitCraft(Craft& craft, const Vector3& centre, float amount) {
    const Vector3 position = craft.GetTransformPosition();
    ShipSystem* shields = craft.GetSystem(SYSTEM_SHIELDS);
    // Simulate calls this after the damage, so shields that this very hit brought to nothing show
    // no effect.
    if (shields && !shields->IsDisabled() && shields->GetHealthFraction() > 0.0f) {
        Vector3 local;
        // The vector from the craft to the blast is turned into the craft's own frame, so the
        // effect faces the blast however the craft is rotated.
        Matrix34::InverseRotateVector(local, craft.GetMatrix(), centre - position);
        // A wave centred on the craft has no direction: the hit keeps the
        // craft's own axes.
        Matrix34 frame = Matrix34Identity;
        if (local.LengthSquared() > 1e-12) Matrix34LookDirection(frame, Vector3Zero, local);
        CreateShieldHitVia(&craft, Vector3Zero, frame, 8, 1.5f, 1);
    }
    ImpulseInterface* impulses = craft.GetImpulseInterface();
    if (!impulses) return;
    const Vector3 dir = Vector3Normalized(centre - position);
    const float r = craft.GetRadius();
    Vector3 point = position;
    point.z += dir.z * r;
    // The direction points at the blast, so the minus sign pushes the craft away. With radius 10,
    // scale 0.5 and amount 80 the impulse has a size of 400; bigger craft get a bigger push.
    const Vector3 impulse = dir * -(r * m_class->m_impulseScale * amount);
    impulses->AddImpulse(point, impulse, m_class->m_impulseLinearScale, 0.0f, 1);
}

// Load reads these fields in the same order. The delay and damage stay last because older files
// end before them.
bool Shockwave::Save(FileWriter& w) const {
    return FileWriteFloat(w, m_radius, "Radius") && FileWriteFloat(w, FullRadius, "FullRadius") &&
           FileWriteInt(w, int32_t(WhoCausedMe), "WhoCausedMe") &&
           FileWriteInt(w, TeamThatCausedMe, "TeamThatCausedMe") &&
           FileWriteIntVector(w, ShipsThatIHit, "ShipsThatIHit") && FileWriteFloat(w, m_delay, "delay") &&
           FileWriteFloat(w, m_damage, "damage");
}

bool Shockwave::Load(FileReader& r) {
    int32_t who = 0;
    ShipsThatIHit.clear();
    if (!FileReadFloat(r, m_radius) || !FileReadFloat(r, FullRadius) || !FileReadInt(r, who) ||
        !FileReadInt(r, TeamThatCausedMe) || !FileReadIntList(r, ShipsThatIHit))
        return false;
    WhoCausedMe = EntityHandle(who);
    // What an older file gets: no delay left, and the class's damage in place of the one it was
    // started with.
    m_delay = 0.0f;
    m_damage = m_class->m_damageBase;
    if (r.GetVersion() >= kTimedExplosionVersion &&
        (!FileReadFloat(r, m_delay) || !FileReadFloat(r, m_damage)))
        return false;
    // Not only the file's length matters: a NaN radius never compares greater than the full
    // radius, so such a wave would never finish.
    return std::isfinite(m_radius) && std::isfinite(FullRadius) && std::isfinite(m_delay) &&
           std::isfinite(m_damage);
}

// --- explosions ---
std::vector<Explosion*>& ExplosionList() {
    static std::vector<Explosion*> s_list;
    return s_list;
}

// Being constructed is what puts an explosion on the list, and the destructor takes it off again,
// so nothing else may add one.
Explosion::Explosion(ExplosionClass& cls) : Entity(false), m_class(&cls) { ExplosionList().push_back(this); }

Explosion::~Explosion() {
    delete m_shockwave;
    std::vector<Explosion*>& list = ExplosionList();
    // Keeps the order of those that remain, which is the order they are stepped in and draw random
    // numbers.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Explosion::Build() {
    SetModelDatabase(m_class->m_database);
    Entity::Build();
    SetAnimationMode(2);
    RestartAnimation();
    m_shockwave = m_class->m_shockwave ? m_class->m_shockwave->NewShockwave() : nullptr;
}

void Explosion::Init(const Matrix34& transform, float radius, const Vector3& velocity, EntityHandle attacker,
                     int32_t team, float damage) {
    SetScaled(true);
    // Radius 100 leaves the model at its own size, and radius 250 scales it by 2.5.
    const float s = radius * 0.01f;
    SetScale(Vector3(s, s, s));
    m_startRadius = radius;
    SetTransform(transform);
    // Drawn even for a kind that doesn't spin, so each Init takes one direction from the
    // synchronised stream whatever its class says.
    const Vector3 axis = g_syncRandom ? g_syncRandom->RandUnitVector() : Vector3(0.0f, 0.0f, 1.0f);
    m_angularVelocity = axis * m_class->m_angularVelocity;
    m_velocity = velocity;
    m_timeLeft = m_class->m_duration;
    if (m_shockwave) m_shockwave->Start(radius, m_class->m_shockwaveDelay, attacker, team, damage);
    // Particles start only here. A loaded explosion goes through Load and not Init, so it doesn't
    // start them again.
    for (const OdfId& id : m_class->m_particleSystems)
        Quarn3D_CreateParticleSystem(id, transform.GetRow(3), velocity, transform.GetRow(2), radius);
}

void Explosion::Simulate(float dt) {
    if (!m_soundPlayed) {
        if (!m_class->m_soundGroup.empty())
            if (const char* sound = AudioPickSoundFromSoundGroup(m_class->m_soundGroup.c_str()))
                // Once: a looping flag would keep it sounding after the explosion.
                AudioPlaySound3DOnEntity(sound, this, 0, nullptr);
        // Set even when there was no sound to play, so the group is looked at in the first tick
        // only.
        m_soundPlayed = true;
    }
    Matrix34 spun;
    Matrix34PreRotateEuler(spun, m_transform, m_angularVelocity * dt);
    SetTransform(spun);
    // The spin is applied first and the move then starts from the transform just set. The wave
    // below takes its centre from the result, so it travels with the explosion.
    SetPosition(m_transform.GetRow(3) + m_velocity * dt);
    m_timeLeft -= dt;
    const bool finished = m_shockwave ? m_shockwave->Simulate(dt, m_transform, damageMultiplier) : true;
    // Both must be over: a long wave outlives the duration, and a long duration outlives the wave.
    // Removal only marks the explosion here; the feature deletes it after this call returns.
    if (m_timeLeft < 0.0f && finished) Remove();
}

void Explosion::Render(Quarn3D_Camera* camera) {
    if (GetRootNode()) Entity::Render(camera);
}

bool Explosion::Save(FileWriter& w) const {
    // The handle keeps the lockstep handle table as it was: a loaded blast
    // that took a new one would give every later object another handle.
    if (!FileWriteSection(w, "[Explosion]") || !m_class->GetOdfId().Save(w, "PrjID") ||
        (w.IsSavedGame() && !FileWriteInt(w, static_cast<int32_t>(GetHandle()), "handle")) ||
        !FileWriteMatrix(w, m_transform, "TransformMatrix") || !FileWriteFloat(w, m_startRadius, "Radius") ||
        !FileWriteVector(w, m_velocity, "Velocity") ||
        !FileWriteVector(w, m_angularVelocity, "AngularVelocity") ||
        !FileWriteFloat(w, damageMultiplier, "damageMultiplier") ||
        !FileWriteFloat(w, m_timeLeft, "timeLeft"))
        return false;
    // No flag in the file says whether a wave follows. Load relies on the class giving the rebuilt
    // explosion a wave in the same cases.
    return !m_shockwave || m_shockwave->Save(w);
}

bool Explosion::Load(FileReader& r) {
    // Read into a local so that a transform with bad numbers is refused before it reaches the
    // entity. The section, kind and handle that Save writes first have been taken by
    // LoadExplosions.
    Matrix34 transform;
    if (!FileReadMatrix(r, transform) || !FileReadFloat(r, m_startRadius) || !FileReadVector(r, m_velocity) ||
        !FileReadVector(r, m_angularVelocity) || !FileReadFloat(r, damageMultiplier))
        return false;
    // An older file has no time left, so its explosion ends as soon as its wave does, or in its
    // first tick without one.
    m_timeLeft = 0.0f;
    if (r.GetVersion() >= kTimedExplosionVersion && !FileReadFloat(r, m_timeLeft)) return false;
    if (!Finite(transform) || !std::isfinite(m_startRadius) || !Finite(m_velocity) ||
        !Finite(m_angularVelocity) || !std::isfinite(damageMultiplier) || !std::isfinite(m_timeLeft))
        return false;
    SetTransform(transform);
    return !m_shockwave || m_shockwave->Load(r);
}

// --- the feature ---
ExplosionFeature& GetExplosionFeature() {
    static ExplosionFeature s_feature;
    return s_feature;
}

namespace {
struct RegisterExplosionFeature {
    RegisterExplosionFeature() { GetExplosionFeature(); }
} s_registerExplosionFeature;
}  // namespace

void ExplosionFeature::Simulate(float dt) {
    // A copy, because deleting an explosion changes the real list. One that is spawned during this
    // loop isn't in the copy and is first stepped in the next tick.
    std::vector<Explosion*> list = ExplosionList();
    for (Explosion* e : list) {
        e->Simulate(dt);
        if (e->IsDead()) delete e;
    }
}

void ExplosionFeature::Render(Quarn3D_Camera* camera, bool) {
    for (Explosion* e : ExplosionList())
        if (e->IsVisibleToLocalTeam()) e->Render(camera);
}

void ExplosionFeature::GameClose() {
    // Each destructor takes its explosion off the list, which is what ends the loop.
    std::vector<Explosion*>& list = ExplosionList();
    while (!list.empty()) delete list.back();
}

void ClearExplosionClassRegistries() {
    // Explosion records point at shockwave records, so they go first. Live explosions refer to
    // their record too and must be gone before this runs.
    DeleteLoaded(ExplosionClass::GetFactory());
    DeleteLoaded(ShockwaveClass::GetFactory());
}

void ExplosionFeature::SystemClose() {
    // The kinds stay registered: they are made once, as the process starts,
    // and a program opened again makes its explosions from them.
    ClearExplosionClassRegistries();
}

bool ExplosionFeature::SaveExplosions(FileWriter& w) {
    const std::vector<Explosion*>& list = ExplosionList();
    if (!FileWriteInt(w, int32_t(list.size()), "ListSize")) return false;
    for (const Explosion* e : list)
        if (!e->Save(w)) return false;
    return true;
}

bool ExplosionFeature::LoadExplosions(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // Each explosion takes at least one byte, so a larger count can't be true. It is only a coarse
    // limit; a shorter file is caught by the reads below.
    if (count < 0 || count > r.Remaining()) {
        LERROR("Explosions: %d saved explosions can't fit the %lld bytes left: the saved game is refused\n",
               count, static_cast<long long>(r.Remaining()));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        OdfId id;
        if (!FileReadSection(r, "[Explosion]") || !id.Load(r)) {
            LERROR("Explosions: saved explosion %d can't be read: the saved game is refused\n", i);
            return false;
        }
        ExplosionClass* c = ExplosionClass::GetExplosionClass(id);
        // An unknown kind can't be skipped: its record's length depends on whether the class has a
        // wave, so the start of the next one couldn't be found.
        if (!c) {
            LERROR(
                "Explosions: saved explosion %d is of kind %s, which can't be found: the saved game is "
                "refused\n",
                i, id.GetName());
            return false;
        }
        // 0 stands for no particular handle, as in files that don't carry one.
        EntityHandle requested = 0;
        if (r.IsSavedGame() && r.GetVersion() >= kSaveFirstFullGameState) {
            int32_t handle = 0;
            // Must be read right after the kind, where Save writes it, and checked before anything
            // is built. The test for a free handle also refuses a file that uses one handle twice.
            if (!FileReadInt(r, handle) ||
                !GetEntityPointerManager().IsFreeLockstepHandle(static_cast<EntityHandle>(handle))) {
                LERROR(
                    "Explosions: saved explosion %d has a malformed or taken handle %08x: the saved game is "
                    "refused\n",
                    i, unsigned(handle));
                return false;
            }
            requested = static_cast<EntityHandle>(handle);
        }
        Explosion* loaded =
            GetEntityPointerManager().BuildOnHandle(requested, [c] { return c->NewExplosion(); });
        if (requested && loaded->GetHandle() != requested) {
            LERROR("Explosions: saved explosion %d can't take its handle %08x: the saved game is refused\n",
                   i, unsigned(requested));
            // The explosion built above isn't deleted on this path or the next. It stays on
            // ExplosionList until GameClose empties it.
            return false;
        }
        if (!loaded->Load(r)) {
            LERROR("Explosions: saved explosion %d is cut short or not finite: the saved game is refused\n",
                   i);
            return false;
        }
    }
    return true;
}

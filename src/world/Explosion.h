// Explosions and their shockwaves: short-lived entities of the world that
// start particle systems and a sound, drift and spin for their lifetime and
// may carry an invisible growing sphere that damages each craft it reaches
// once, pushes it away and lights its shields. Two record kinds are read
// from definition files ("explosion", "shockwave"); the explosion feature
// owns the live list, simulates, draws, saves and deletes it.
// Threads: main thread. State: simulation state (lockstep: creation order,
// handles and SRandom draws); particles and sound picks are presentation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "object/Entity.h"
#include "object/GameFeature.h"
#include "services/ObjectClassFactory.h"
#include "services/OdfId.h"

class Craft;
class Explosion;
class FileReader;
class FileWriter;
class ParameterDB;
class Shockwave;

class ShockwaveClass : public ObjectClass {
public:
    // The prototype.
    ShockwaveClass();
    ShockwaveClass(const ShockwaveClass& base, ParameterDB& file);
    ~ShockwaveClass() override;

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "shockwave"; }
    virtual Shockwave* NewShockwave();

    static ObjectClassFactory& GetFactory();
    static ShockwaveClass* GetShockwaveClass(OdfId id);

    int32_t m_rays = 10;
    Vector3 m_color{0.5f, 0.5f, 0.5f};
    float m_damageBase = 0.0f;
    float m_damageVariance = 0.0f;
    char m_texture[32] = "wselfdes";
    float m_radiusFactor = 4.0f;
    float m_fadeFactor = 0.8f;
    float m_expansionRate = 10.0f;
    float m_impulseScale = 20.0f;
    float m_impulseLinearScale = 1.0f;

private:
    bool m_isPrototype = false;
};

class ExplosionClass : public ObjectClass {
public:
    ExplosionClass();
    ExplosionClass(const ExplosionClass& base, ParameterDB& file);
    ~ExplosionClass() override;

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "explosion"; }
    virtual Explosion* NewExplosion();
    virtual Explosion* SpawnExplosion(const Matrix34& transform, float radius, const Vector3& velocity,
                                      EntityHandle attacker, int32_t team, float damage);

    static ObjectClassFactory& GetFactory();
    // Null for a missing file or a label no kind has.
    static ExplosionClass* GetExplosionClass(OdfId id);

    std::string m_soundGroup;  // empty: none
    std::string m_databaseName;
    class Quarn3D_Database* m_database = nullptr;  // only one already loaded
    float m_duration = 0.0f;
    ShockwaveClass* m_shockwave = nullptr;
    float m_shockwaveDelay = 0.0f;
    float m_angularVelocity = 0.0f;
    std::vector<OdfId> m_particleSystems;

private:
    bool m_isPrototype = false;
};

class Shockwave {
public:
    explicit Shockwave(ShockwaveClass& cls) : m_class(&cls) {}

    void Start(float radius, float delay, EntityHandle attacker, int32_t team, float damage);
    // True once the sphere has outgrown its full radius.
    bool Simulate(float dt, const Matrix34& explosionTransform, float damageMultiplier);
    void HitCraft(Craft& craft, const Vector3& centre, float amount);
    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    ShockwaveClass* m_class;
    std::vector<int32_t> ShipsThatIHit;
    float m_radius = 0.0f;
    float FullRadius = 0.0f;
    float m_delay = 0.0f;
    float m_damage = 0.0f;
    EntityHandle WhoCausedMe = 0;
    int32_t TeamThatCausedMe = -1;
};

class Explosion : public Entity {
public:
    explicit Explosion(ExplosionClass& cls);
    ~Explosion() override;
    Explosion(const Explosion&) = delete;
    Explosion& operator=(const Explosion&) = delete;

    void Build() override;
    virtual void Init(const Matrix34& transform, float radius, const Vector3& velocity, EntityHandle attacker,
                      int32_t team, float damage);
    virtual void Simulate(float dt);
    void Render(Quarn3D_Camera* camera) override;
    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;

    ExplosionClass& GetClass() const { return *m_class; }
    Shockwave* GetShockwave() const { return m_shockwave; }

    float damageMultiplier = 1.0f;
    float m_startRadius = 0.0f;
    Vector3 m_velocity{0.0f, 0.0f, 0.0f};
    Vector3 m_angularVelocity{0.0f, 0.0f, 0.0f};
    float m_timeLeft = 0.0f;
    bool m_soundPlayed = false;

private:
    ExplosionClass* m_class;
    Shockwave* m_shockwave = nullptr;
};

// The live explosions in creation order.
std::vector<Explosion*>& ExplosionList();

class ExplosionFeature : public GameFeature {
public:
    const char* GetFeatureName() const override { return "ExplosionFeature"; }
    void SystemClose() override;
    void GameClose() override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera, bool playerView) override;

    static bool SaveExplosions(FileWriter& w);
    static bool LoadExplosions(FileReader& r);
};
ExplosionFeature& GetExplosionFeature();

// Deletes every record read from a file; the kinds stay registered.
void ClearExplosionClassRegistries();

// The kind of the name ("xlarge"); false without one.
bool SpawnExplosionNamed(const char* kind, const Matrix34& transform, float radius, const Vector3& velocity,
                         EntityHandle attacker, int32_t team, float damage);

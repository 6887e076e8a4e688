// Nebulas: area-effect objects whose volume is a cloud of spheres (blobs)
// in their own frame. Once a world pass every craft inside a blob gets its
// nebula class's effects: weapons, shields or sensors out, decloaking,
// hiding, regeneration, repair, a speed limit, no warp, and periodic damage
// with a lightning bolt. The blobs come from the nebula's cloud parameters
// alone (a private generator, reset for every generation), so every machine
// and every reload builds the same volume; the cloud particles fill the
// blobs on a jittered lattice. Every nebula is on one list, in creation
// order, from construction to destruction.
// Threads: main thread only. State: simulation state (the blobs, the
// particles' positions, the bolts); the particles' lit colours are local.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/Quarn3D_CloudUtil.h"
#include "terrain/AreaEffectObject.h"

class AiPath;
class Craft;
class Quarn3D_AxisAlignedBSP;

// Sim-affecting configuration.
extern float cfg_nebulaMinDamageInterval;
extern float cfg_nebulaDamageIntervalVariance;
extern float cfg_NebulaSoundTimer;
extern float g_fNebulaWarningDelay;
extern int g_bApplyToBenign;
extern int g_bUseBSP;
extern int g_bDisableNebulaRender;
extern int g_bUseImposteurs;

// The cloud parameters: "RandomSeed" to "DefaultSize".
struct NebulaParams {
    int32_t randomSeed = 0;
    float blobDensity = 2.5f;
    float blobSize = 600.0f;
    float sizeVariance = 0.0f;
    float blobChaos = 0.0f;
    float geometryBias = 0.0f;
    float perlinTiling = 1000.0f;
    int32_t perlinScale = 2;
    int32_t perlinOctaves = 2;
    int32_t noiseType = 1;
    float transience = 2.0f;
    float albedo = 0.9f;
    float extinction = 8.0f;
    float spriteSize = 200.0f;
    float spriteDensity = 1.1f;
    Vector3 primaryColor{1.0f, 0.0f, 0.0f};
    Vector3 secondaryColor{0.0f, 0.0f, 0.0f};
    Vector3 defaultSize{900.0f, 400.0f, 900.0f};
};

struct NebulaBlob {
    float radius;
    Vector3 centre;
};
static_assert(sizeof(NebulaBlob) == 16, "radius, then centre: four floats");

struct LightningBolt {
    static constexpr int32_t kMaxPoints = 200;
    Vector3 points[kMaxPoints];
    int32_t count = 0;
    float timeLeft = 0.0f;
};

class NebulaClass : public AreaEffectObjectClass {
public:
    static constexpr uint32_t kSignature = 0x4E454255;  // 'NEBU'
    // Blobs and lattice points a generation makes at most.
    static constexpr int32_t kMaxBlobs = 20000;
    static constexpr int64_t kMaxLattice = 4000000;

    NebulaClass();
    NebulaClass(const NebulaClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "nebula_obj"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    // Any of the five flags, regeneration, repair or damage.
    bool HasEffect() const;
    bool Damages() const;
    void ApplyTo(Craft& craft, float dt) const;
    void ApplyDamage(Craft& craft, float dt) const;
    static void AddLightningBolt(Vector3 from, const Vector3& to, int32_t n, class Nebula& nebula,
                                 bool doubleStep);

    bool m_disableWeapons = false;
    bool m_disableShields = false;
    bool m_disableSensors = false;
    bool m_disableCloak = false;
    bool m_hideContents = false;
    float m_damageValue = 0.0f;
    int32_t m_regenValue = 0;
    int32_t m_repairValue = 0;
    int32_t m_clearEffects = 0;
    float m_damageVariance = 0.0f;
    float m_craftSpeedCoefficient = 0.5f;
    float m_craftMaxSpeedFraction = 0.0f;
    float m_craftSpeedLimit = -1.0f;
    float m_glowFalloffStart = 140.0f;
    float m_glowFalloffRange = 10.0f;
    int32_t m_nebulaType = 0;
    bool m_suppressesWarp = true;
    std::string m_attackSoundGroup;
    std::string m_splatTextureName;
    NebulaParams m_params;
};

class Nebula : public AreaEffectObject {
public:
    static constexpr uint32_t KIND_NEBULA = 0x2000;
    // Particles a file may hold at most (besides the bytes left).
    static constexpr int32_t kMaxSavedParticles = 1000000;

    Nebula(NebulaClass& objectClass, bool outsideLockstep);
    ~Nebula() override;

    const NebulaClass& GetNebulaClass() const { return static_cast<const NebulaClass&>(*m_class); }
    const NamedId* GetType() const override;
    // The first step generates a nebula without blobs; then the sound timer
    // and the bolts.
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool RestoreAfterLoad() override;
    bool IsPlannerObstacle() const override { return true; }
    bool IsVisibleToLocalTeam() const override { return true; }
    bool IsIgnoredByCursor() const override { return false; }
    // The cloud's own instance (its particles, lit, and its impostor).
    Quarn3D_Instance* CreateRenderInstance() override;
    // Queued for the pass's cloud drawing; the bolts draw now.
    void Render(Quarn3D_Camera* camera) override;

    bool ContainsLocalPoint(const Vector3& local) const;
    bool ContainsWorldPoint(const Vector3& world) const;
    Vector3 ToLocal(const Vector3& world) const;
    bool HidesContents() const { return GetNebulaClass().m_hideContents; }

    // Generation.
    void Regenerate(const NebulaParams& params, bool keepParticles);
    void GenerateRandomBlobs();
    void GenerateBlobsAlongPath(AiPath* path);
    void GenerateParticles();
    bool IsInNoisyBlob(const NebulaBlob& blob, const Vector3& point) const;
    // Blobs (and particles unless loaded) from the parameters and the path.
    void GenerateAll(bool particles);
    // Radius of the volume's sphere round the origin: sqrt(2) x the
    // largest |centre| + "BlobChaos" + radius, 0 without blobs.
    float VolumeRadius() const { return m_volumeRadius; }

    void AddBolt(const LightningBolt& bolt);

    const std::vector<NebulaBlob>& GetBlobs() const { return m_blobs; }
    const std::vector<Quarn3D_CloudPuff>& GetParticles() const { return m_particles; }
    const std::vector<LightningBolt>& GetBolts() const { return m_bolts; }
    const NebulaParams& GetParams() const { return m_params; }
    AiPath* GetPath() const { return m_pPath; }
    float m_soundTimer = 0.0f;

    static const std::vector<Nebula*>& GetList();

private:
    void FreeTree();
    void BuildTree();
    void UpdateVolumeRadius();

    AiPath* m_pPath = nullptr;
    std::vector<LightningBolt> m_bolts;
    std::vector<NebulaBlob> m_blobs;
    std::vector<Quarn3D_CloudPuff> m_particles;
    Quarn3D_AxisAlignedBSP* m_blobTree = nullptr;
    NebulaParams m_params;
    float m_volumeRadius = 0.0f;
    bool m_generated = false;
    std::string m_heldLabel;
};

// Runs once a world pass, after every object's first step of the cycle.
void NebulaPass(float dt);
Nebula* FindNebulaAt(const Vector3& point);
bool IsPointInNebula(const Vector3& point);
bool IsPointInHidingNebula(const Vector3& point);
// The path editor's nebula along a path (the class "mnebula<type>").
Nebula* CreateNebulaAlongPath(AiPath* path, const NebulaParams& params);
// The path goes: its nebulas go (their parameters copied out first when a
// buffer is given).
void DeleteNebulasAlong(AiPath* path, void* settingsBuffer);
Nebula* AsNebula(GameObject* object);

// The special shots of the starter files drawn for real on llvmpipe at
// 256 x 256 through the ordnance pass: the chain pulsar's ringed glow, the
// artillery shell, a probe's trail back toward where it was fired and the
// target override's bolt, its jitter drawn from a seeded free generator,
// compared with a committed reference (tests/weapons/reference;
// PALISADE_UPDATE_REFERENCES=1 rewrites it). A parked probe draws no trail.
#include <filesystem>
#include <string>

#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "services/OdfId.h"
#include "services/SRandom.h"
#include "support/ReferencePicture.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialMissiles.h"

namespace {

constexpr int kSide = 256;

// The drawing pass draws only shots with a render instance; these carry a
// plain one, placed where the scene wants them.
template <class Base>
struct Placed : Base {
    template <class Record>
    explicit Placed(Record& record) : Base(record, false) {}
    ~Placed() override {
        delete this->m_instance;
        this->m_instance = nullptr;
    }
    void Place(const Vector3& at, const Vector3& facing) {
        Matrix34 t;
        Matrix34LookDirection(t, at, facing);
        this->SetTransform(t);
        if (!this->m_instance) this->m_instance = new Quarn3D_Instance();
    }
    void SetStart(const Vector3& start) { this->m_startPos = start; }
};

class SpecialShotsPicture : public ShaderFixture {
protected:
    void TearDown() override {
        OrdnanceShutdown();
        if (m_gameOpen) {
            GameFeaturesGameClosePre();
            GameFeaturesGameClose();
        }
        ClearOrdnanceClassRegistries();
        GetGameObjectServices().showAll = nullptr;
        ItemCacheClear();
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;
        if (g_freeRandom) *g_freeRandom = m_freeSaved;
        ShaderFixture::TearDown();
    }
    static OrdnanceClass* Record(const char* name) {
        OdfId id;
        id.SetName(name);
        return OrdnanceClass::Find(id);
    }
    void OpenScene() {
        for (const auto& e :
             std::filesystem::directory_iterator(std::string(PALISADE_DATA_DIR) + "/textures"))
            m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
        m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
        for (const char* file : {"skarn_chainpulsar_shot.odf", "concord_artillery_shot.odf",
                                 "concord_probe_shot.odf", "skarn_targetov_shot.odf"})
            m_tree.Write(std::string("odf/special_weapons/") + file,
                         ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/odf/special_weapons/" + file));
        Start(kSide, kSide);
        ItemCacheRebuild();
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        m_gameOpen = true;
        {
            Quarn3D_SpriteTableParser table;
            table.Parse(nullptr, "sprites.spr");
        }
        for (const char* name : {"pulsar", "shell", "beam", "bolt"}) {
            Quarn3D_Sprite* s = ordnance_kinds::FindSprite(name);
            ASSERT_NE(s, nullptr) << name;
            s->GetTexture()->EnsureLoaded();
        }
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "SpecialShotsCamera");
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        m_camera->SetTransform(Matrix34Identity);
        m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        GetGameObjectServices().showAll = [] { return true; };
    }
    refpicture::Picture Draw() {
        // The bolt's jitter is the free generator's: the same seed, the same
        // bolt.
        if (g_freeRandom) g_freeRandom->Seed(42);
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        OrdnanceRenderAll(m_camera);
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kSide, kSide);
        Dev()->EndScene();
        return got;
    }
    static int Lit(const refpicture::Picture& p) {
        int lit = 0;
        for (uint32_t v : p.pixels) lit += v != 0;
        return lit;
    }

    Quarn3D_Camera* m_camera = nullptr;
    bool m_gameOpen = false;
    // The free generator as the test found it.
    SRandom m_freeSaved = g_freeRandom ? *g_freeRandom : SRandom(0, false);
};

TEST_F(SpecialShotsPicture, ThePulsarTheShellAProbesTrailAndASeededBoltDraw) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    auto* pulsarRecord = dynamic_cast<ChainPulsarClass*>(Record("skarn_chainpulsar_shot"));
    auto* shellRecord = dynamic_cast<ArtilleryClass*>(Record("concord_artillery_shot"));
    auto* probeRecord = dynamic_cast<ProbeTorpedoClass*>(Record("concord_probe_shot"));
    auto* boltRecord = dynamic_cast<TargetOverrideClass*>(Record("skarn_targetov_shot"));
    ASSERT_TRUE(pulsarRecord && shellRecord && probeRecord && boltRecord);
    // The pulsar high left, the shell high right, the probe's trail across
    // the middle, the bolt low from left to right: two full segments and a
    // short last one.
    auto* pulsar = new Placed<ChainPulsar>(*pulsarRecord);
    pulsar->Init(nullptr, Matrix34Identity, nullptr, false);
    pulsar->Place(Vector3(-5, 5, 30), Vector3(0, 0, 1));
    auto* shell = new Placed<Artillery>(*shellRecord);
    shell->Init(nullptr, Matrix34Identity, nullptr, false);
    shell->Place(Vector3(6, 5, 30), Vector3(0, 0, 1));
    auto* probe = new Placed<ProbeTorpedo>(*probeRecord);
    probe->Init(nullptr, Matrix34Identity, nullptr, false);
    probe->Place(Vector3(7, -1, 30), Vector3(1, 0, 0));
    probe->SetStart(Vector3(-7, -1, 30));
    auto* bolt = new Placed<TargetOverride>(*boltRecord);
    Matrix34 from;
    Matrix34LookDirection(from, Vector3(-9, -7, 30), Vector3(1, 0, 0));
    bolt->Init(nullptr, from, nullptr, false);
    bolt->Place(Vector3(8, -7, 30), Vector3(1, 0, 0));
    ASSERT_EQ(OrdnanceLockstepList().size(), 4u);

    const refpicture::Picture got = Draw();
    EXPECT_GT(Lit(got), 800);
    EXPECT_EQ(got.At(2, 2), 0u);
    EXPECT_EQ(got.At(kSide - 3, kSide - 3), 0u);
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/weapons/reference/special_shots.tga");
    // The same seed draws the same bolt.
    const refpicture::Picture again = Draw();
    EXPECT_EQ(again.pixels, got.pixels);

    // Parked, the probe draws no trail; the others stay.
    probe->m_parked = true;
    const int after = Lit(Draw());
    EXPECT_LT(after, Lit(got));
    EXPECT_GT(after, 400);
}

}  // namespace

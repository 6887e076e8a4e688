// A drone swarm drawn for real on llvmpipe: five starter drones ("fbee")
// launched from one object at the starter concord cruiser, flown by the
// colony's own step with the free-running generator seeded, drawn lit by a
// sun with their "vorlance" welding beams at 256 x 256 and compared with a
// committed reference
// (tests/world/reference; PALISADE_UPDATE_REFERENCES=1 rewrites it). The
// same swarm with its owner hidden is drawn only in the cut-scene view.
#include <filesystem>
#include <string>
#include <vector>

#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ObjectFixture.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Light.h"
#include "services/SRandom.h"
#include "services/UserProfile.h"
#include "support/ReferencePicture.h"
#include "support/SettledCapture.h"
#include "world/BeeColony.h"

namespace {

constexpr int kSide = 256;

class DroneSwarmPicture : public ShaderFixture {
protected:
    void TearDown() override {
        if (m_gameOpen) {
            GameFeaturesGameClosePre();
            GameObject::DeleteAllObjects();
            GameFeaturesGameClose();
        }
        GameObjectClass::DeleteAllClassRecords();
        GetGameObjectServices().showAll = nullptr;
        ItemCacheClear();
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;
        delete m_sun;
        ShaderFixture::TearDown();
    }
    GameObject* Build(const char* file, const Vector3& at, const Vector3& facing) {
        Matrix34 m;
        Matrix34LookDirection(m, at, facing);
        return GameObjectClass::BuildRuntimeClassByName(file)->BuildObject(m, 1, 0, nullptr, false, 0, 0.0f,
                                                                           2, -1);
    }
    refpicture::Picture Draw() {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        // The map's sun, as the world's pass adds it before the features draw.
        m_engine->ClearLights();
        m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, m_sunMatrix);
        if (m_target) m_target->Render(m_camera);
        GetDroneColony().Render(m_camera, true);
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kSide, kSide);
        Dev()->EndScene();
        return got;
    }
    static int Lit(const refpicture::Picture& p) {
        int lit = 0;
        for (uint32_t v : p.pixels) lit += (v & 0x00FFFFFFu) != 0;
        return lit;
    }
    TestObjectClass m_prototype;
    Quarn3D_Camera* m_camera = nullptr;
    GameObject* m_target = nullptr;
    Quarn3D_Directional_Light* m_sun = nullptr;
    Matrix34 m_sunMatrix = Matrix34Identity;
    bool m_gameOpen = false;
};

TEST_F(DroneSwarmPicture, FiveDronesBeamTheirTargetAndAHiddenOwnersShowOnlyInTheCutSceneView) {
    for (const char* model : {"fbee", "concord_cruiser"})
        m_tree.Write(std::string("q3d/") + model + ".q3d",
                     ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/" + model + ".q3d"));
    for (const auto& e : std::filesystem::directory_iterator(std::string(PALISADE_DATA_DIR) + "/textures"))
        m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
    m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
    m_tree.Write("odf/ships/hulk.odf", "classLabel = \"testobj\"\n");
    m_tree.Write("odf/ships/cruiser.odf", "classLabel = \"testobj\"\nbaseName = \"concord_cruiser\"\n");
    Start(kSide, kSide);
    ItemCacheRebuild();
    InstallGameObjectHooks();
    GameFeaturesGameOpenPreLoad();
    GameFeaturesGameOpenPostLoad();
    m_gameOpen = true;
    {
        Quarn3D_SpriteTableParser table;
        table.Parse(nullptr, "sprites.spr");
    }
    m_camera = new Quarn3D_Camera(nullptr, nullptr, "DroneCamera");
    m_camera->SetViewportToDevice();
    m_camera->UpdateProjection();
    m_camera->SetTransform(Matrix34Identity);
    m_engine->SetCamera(m_camera);
    m_engine->m_device->SetCamera(m_camera);
    m_sun = new Quarn3D_Directional_Light(nullptr, nullptr, "DroneSun");
    Matrix34LookDirection(m_sunMatrix, Vector3Zero, Vector3(0.3f, -0.5f, 0.8f));
    bool shown = true;
    static bool* s_shown = nullptr;
    s_shown = &shown;
    GetGameObjectServices().showAll = [] { return *s_shown; };

    // The owner off to the left, a concord cruiser broadside ahead of the camera.
    GameObject* owner = Build("hulk.odf", Vector3(-100, -20, 160), Vector3(1, 0, 0));
    GameObject* target = Build("cruiser.odf", Vector3(0, 0, 110), Vector3(1, 0, 0.3f));
    ASSERT_TRUE(owner && target);
    owner->SetSphere(Sphere{Vector3Zero, 12.0f});
    ASSERT_NE(target->GetRenderInstance(), nullptr) << "the cruiser's model did not load";
    m_target = target;
    g_freeRandom->Seed(42);
    const int32_t key = GetDroneColony().SpawnSwarm(*owner, *target, {}, 5, "fbee", "vorlance", 1.5f);
    ASSERT_EQ(key, int32_t(target->GetHandle()));
    ASSERT_EQ(GetDroneColony().CountOf(key), 5);
    for (auto& [k, bee] : GetDroneColony().GetBees()) {
        ASSERT_NE(bee->GetDatabase(), nullptr) << "the drone model did not load";
        ASSERT_NE(bee->beamSprite, nullptr) << "no welding beam sprite";
    }
    // Flown until every drone has beamed once and most beam now.
    int working = 0;
    for (int i = 0; i < 600; ++i) {
        GetDroneColony().Simulate(1.0f / 30.0f);
        working = 0;
        for (auto& [k, bee] : GetDroneColony().GetBees()) working += bee->state == BeeColony::WORKING;
        if (i > 150 && working >= 4) break;
    }
    ASSERT_GE(working, 4) << "the swarm never settled on its target";
    // Drawn again until the cruiser's textures have loaded and two frames agree.
    const refpicture::Picture got = CaptureUntilSettled(
        [&] { return Draw(); },
        [](const refpicture::Picture& a, const refpicture::Picture& b) { return a.pixels == b.pixels; }, 100,
        10);
    EXPECT_GT(Lit(got), 300);
    // The bodies alone, their beams and the cruiser left out: lit by the
    // sun, not black, and not left out as too small on the screen.
    m_target = nullptr;
    std::vector<Quarn3D_Sprite*> beams;
    for (auto& [k, bee] : GetDroneColony().GetBees()) {
        beams.push_back(bee->beamSprite);
        bee->beamSprite = nullptr;
    }
    EXPECT_GT(Lit(Draw()), 5 * 4) << "the drones' bodies drew unlit";
    size_t b = 0;
    for (auto& [k, bee] : GetDroneColony().GetBees()) bee->beamSprite = beams[b++];
    m_target = target;
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/world/reference/drone_swarm.tga");

    // Hidden from the local team: nothing drawn, unless in the cut-scene view.
    shown = false;
    EXPECT_EQ(Lit(Draw()), 0) << "a hidden owner's drones were drawn";
    const int32_t kind = g_cameraKind;
    g_cameraKind = 8;
    EXPECT_GT(Lit(Draw()), 300) << "the cut-scene view draws every drone";
    g_cameraKind = kind;
    GetGameObjectServices().showAll = nullptr;

    // The owner gone: its drones go in the next step.
    owner->Remove();
    GetDroneColony().Simulate(1.0f / 30.0f);
    EXPECT_EQ(GetDroneColony().CountOf(key), 0);
}

// The leash of a point, without a leash entity (a build site) and with one
// (a swarm's target): inside moves out to the sphere, on and outside stay;
// with an entity every point goes onto the sphere around it.
TEST(DroneLeash, PointsInsideOnAndOutsideTheSphere) {
    BeeColony::Bee bee;
    bee.leashCentre = Vector3(10.0f, 0.0f, 0.0f);
    bee.leashRadius = 15.0f;
    struct Row {
        const char* name;
        Vector3 p, want;
    };
    const Row rows[] = {
        {"inside: out to the surface", Vector3(15, 0, 0), Vector3(25, 0, 0)},
        {"on the surface: kept", Vector3(10, 15, 0), Vector3(10, 15, 0)},
        {"outside: kept", Vector3(10, 0, -40), Vector3(10, 0, -40)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Vector3 got = bee.ClampToLeash(r.p);
        EXPECT_NEAR((got - r.want).Length(), 0.0, 1e-4);
    }
}

}  // namespace

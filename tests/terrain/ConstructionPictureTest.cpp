// A construction effect drawn for real on llvmpipe: the starter mining
// station being built by a team-1 producer, lit by one sun, at 512 x 384.
// Three seconds into its 10-second build nothing shows; at seven seconds
// (half the model counted as built) the whole model stands in the team's
// colour, compared with a committed reference (tests/terrain/reference;
// PALISADE_UPDATE_REFERENCES=1 rewrites it).
#include <string>

#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ObjectFixture.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Light.h"
#include "rules/Team.h"
#include "support/ReferencePicture.h"
#include "terrain/BuildingEffect.h"
#include "terrain/ConstructionRig.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"
#include "world/WorldWiring.h"

namespace {

// The device is opened at this size and the frames are read back at it, so the two must agree. The
// coverage limits are fractions of its 196608 pixels, and the reference pictures depend on it too.
constexpr int kWidth = 512, kHeight = 384;
// Black, because Lit counts every pixel whose colour is not zero; another background would make an
// empty frame look full.
constexpr uint32_t kBackground = 0xFF000000u;

// OpenScene writes the files, starts the engine and game and places the camera and sun. The tests
// then draw single frames and judge them by counting pixels before comparing them with a stored
// picture.
class ConstructionPicture : public ShaderFixture {
protected:
    void TearDown() override {
        // The game is closed only if OpenScene got as far as opening it, so a failed start can
        // still be torn down.
        if (m_gameOpen) {
            GameFeaturesGameClosePre();
            GameObject::DeleteAllObjects();
            GameFeaturesGameClose();
        }
        // Class records go after the objects, since living objects still refer to their classes.
        GameObjectClass::DeleteAllClassRecords();
        GetGameObjectServices() = GameObjectServices();
        ItemCacheClear();
        // The engine drops its pointer to the camera before the camera is deleted.
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;
        delete m_sun;
        ShaderFixture::TearDown();
    }
    refpicture::Picture Draw() {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
        // Lights last from one frame to the next, so the sun is cleared and added again for each
        // picture; otherwise a second Draw would be lit twice.
        m_engine->ClearLights();
        m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, m_sunMatrix);
        GetBuildingEffect().Render(m_camera, true);
        // See-through surfaces are held back until this call, so it must come before the read-back
        // or they would be absent from the picture.
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kWidth, kHeight);
        Dev()->EndScene();
        return got;
    }
    // The starter files, the engine, the hooks, a game, a camera and a sun.
    void OpenScene() {
        const std::string data = PALISADE_DATA_DIR;
        for (const char* model : {"concord_mining", "concord_freighter"})
            m_tree.Write(std::string("q3d/") + model + ".q3d", ReadAll(data + "/q3d/" + model + ".q3d"));
        for (const char* art : {"concord_team", "concord_hull", "concord_glow", "concord_hull_n"})
            m_tree.Write(std::string("textures/") + art + ".tga",
                         ReadAll(data + "/textures/" + art + ".tga"));
        m_tree.Write("odf/ships/station.odf",
                     "classLabel = \"mining\"\nbaseName = \"concord_mining\"\nbuildTime = 10\n");
        m_tree.Write("odf/ships/yard.odf", "classLabel = \"testobj\"\n");
        m_tree.Write("odf/ships/rig.odf",
                     "classLabel = \"constructionrig\"\nbaseName = \"concord_freighter\"\nmaximumCrew = 20\n"
                     "buildList = \"station.odf\"\n");
        Start(kWidth, kHeight);
        // Run once the model, texture and class files are written, so that lookups by name can
        // find them.
        ItemCacheRebuild();
        InstallTerrainHooks();
        InstallGameObjectHooks();
        GameObjectServices& objects = GetGameObjectServices();
        objects.showAll = [] { return true; };
        // Every team's colour: a strong orange.
        objects.teamColor = [](int32_t) { return Vector3(1.0f, 0.45f, 0.1f); };
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        m_gameOpen = true;
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "ConstructionCamera");
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        Matrix34 eye;
        // From (55, 45, 5) along (-55, -45, 95) the view passes exactly through (0, 0, 100), where
        // the station is put.
        Matrix34LookDirection(eye, Vector3(55, 45, 5), Vector3(-55, -45, 95));
        m_camera->SetTransform(eye);
        m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        m_sun = new Quarn3D_Directional_Light(nullptr, nullptr, "ConstructionSun");
        Matrix34LookDirection(m_sunMatrix, Vector3(0, 0, 0), Vector3(-0.4f, -0.8f, 0.45f));
    }
    static int Lit(const refpicture::Picture& p) {
        int n = 0;
        // The mask drops the alpha byte, which is set even in the black background, and each lit
        // pixel adds one.
        for (uint32_t c : p.pixels) n += (c & 0x00FFFFFFu) != 0;
        return n;
    }

    TestObjectClass m_prototype;
    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Light* m_sun = nullptr;
    Matrix34 m_sunMatrix;
    bool m_gameOpen = false;
};

TEST_F(ConstructionPicture, AStationHalfBuiltStandsInTheTeamColourAndNothingShowsBefore) {
    // A fatal check that fails inside a helper leaves only the helper, so this wrapper is needed
    // to stop the test as well.
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    GameObjectClass* station = GameObjectClass::BuildRuntimeClassByName("station.odf");
    GameObject* yard = GameObjectClass::BuildRuntimeClassByName("yard.odf")
                           ->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_TRUE(station && station->m_model && yard);
    Matrix34 at;
    Matrix34LookDirection(at, Vector3(0, 0, 100), Vector3(1, 0, 0.4f));
    const int32_t id = GetBuildingEffect().StartConstruction(yard, station, at, 10.0f);

    GetBuildingEffect().SetConstructionProgress(id, 3.0f);
    // Three seconds lie within the four that show nothing, so not a single pixel may be lit.
    EXPECT_EQ(Lit(Draw()), 0) << "three seconds in, nothing is drawn";

    GetBuildingEffect().SetConstructionProgress(id, 7.0f);
    const ConstructionRecord* r = GetBuildingEffect().Find(id);
    ASSERT_NE(r, nullptr);
    // (7 - 4) / (10 - 4) is one half, and the whole-number division cuts an odd count down just as
    // the effect does.
    EXPECT_EQ(r->builtTriangles, r->totalTriangles / 2);
    const refpicture::Picture got = Draw();
    // A twentieth of the frame is about 9830 pixels.
    EXPECT_GT(Lit(got), kWidth * kHeight / 20) << "the station covers a good part of the frame";
    // The team panels carry the team's orange: red well above blue somewhere.
    int orange = 0;
    for (uint32_t c : got.pixels) {
        const int red = int((c >> 16) & 0xFF), blue = int(c & 0xFF);
        // The team colour has ten times as much red as blue, while the sun's 1.0 to 0.85 is far
        // from the factor of two asked for here. Grey hull lit by the sun therefore does not
        // count, and red above 60 keeps dark noise out.
        orange += red > 60 && red > 2 * blue;
    }
    EXPECT_GT(orange, 200) << "the facility is drawn in the builder's team colour";
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/terrain/reference/construction_half.tga");
}

// A rig of the local team that waits with a facility queued shows the
// facility see-through at its site, in the team's colour, beside itself.
TEST_F(ConstructionPicture, AWaitingRigPreviewsItsFacilityAtItsSite) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    // OpenScene installs only the terrain and object hooks; the preview is drawn through a service
    // that the world's wiring fills in.
    InstallWorldHooks();
    ASSERT_NE(GetTerrainServices().drawBuildPlaceholder, nullptr) << "the world's wiring draws the preview";
    Matrix34 at;
    Matrix34LookDirection(at, Vector3(-25, 0, 130), Vector3(1, 0, 0.4f));
    auto* rig =
        dynamic_cast<ConstructionRig*>(GameObjectClass::BuildRuntimeClassByName("rig.odf")->BuildObject(
            at, GetLocalPlayerTeam(), 0, nullptr, false, 0, 0.0f, 2, -1));
    ASSERT_NE(rig, nullptr);
    rig->Enqueue(GameObjectClass::BuildRuntimeClassByName("station.odf"));
    // The site is written straight into the placement instead of being given by an order. It is
    // where the other test puts its station, in the middle of the view.
    Matrix34LookDirection(rig->m_pBuildPlacement->buildMatrix, Vector3(0, 0, 100), Vector3(1, 0, 0.4f));

    // The same frame as Draw, but with only the rig drawn. The construction effects are left out,
    // so after the build starts the picture holds the rig without its facility.
    auto drawRig = [&] {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
        m_engine->ClearLights();
        m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, m_sunMatrix);
        rig->DrawObject(m_camera);
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kWidth, kHeight);
        Dev()->EndScene();
        return got;
    };
    const refpicture::Picture waiting = drawRig();
    // Started, the rig shows no preview: the construction effect takes over.
    ASSERT_TRUE(rig->StartBuild());
    const refpicture::Picture building = drawRig();
    // The rig is in both pictures and cancels out, so the extra pixels, at least 3932 of them,
    // come from the preview.
    EXPECT_GT(Lit(waiting), Lit(building) + kWidth * kHeight / 50) << "the preview covers the site";
    refpicture::ExpectLikeReference(
        waiting, std::string(PALISADE_SOURCE_DIR) + "/tests/terrain/reference/rig_preview.tga");
}

}  // namespace

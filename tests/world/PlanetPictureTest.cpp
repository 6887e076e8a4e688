// The starter planets drawn for real on llvmpipe from their own class files
// and generated textures: the terran planet with its atmosphere and corona
// and the sun, 256 x 256, a fixed camera and light, read back and compared
// with committed references (tests/world/reference;
// PALISADE_UPDATE_REFERENCES=1 rewrites them). Also the capture overlay
// pass, which draws over the surface only where the pulse lets it through.
#include <filesystem>
#include <string>

#include "render/Quarn3D_Effect.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "support/ReferencePicture.h"
#include "world/PlanetDatabase.h"

namespace {

constexpr int kSide = 256;

class PlanetPicture : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        const std::string data = PALISADE_DATA_DIR, source = PALISADE_SOURCE_DIR;
        for (const auto& e : std::filesystem::directory_iterator(data + "/textures")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("PB_", 0) == 0 || name.rfind("PlanetDetail", 0) == 0 ||
                name.rfind("planetcapture_test", 0) == 0)
                m_tree.Write("textures/" + name, ReadAll(e.path().string()));
        }
        for (const char* odf : {"planet_terran.odf", "planet_sun.odf"})
            m_tree.Write(std::string("odf/stations/") + odf, ReadAll(source + "/data/odf/stations/" + odf));
        Start(kSide, kSide);
        ItemCacheRebuild();
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "PlanetCamera");
        m_camera->SetViewportToDevice();
        m_camera->SetNearPlane(10.0f);
        m_camera->SetFarPlane(100000.0f);
        m_previous = m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        // The sun's light from the upper left behind the camera.
        m_engine->ClearLights();
        Matrix34 light = Matrix34Identity;
        light.SetRow(3, Vector3(-60000.0f, 40000.0f, -50000.0f));
        m_engine->AddLight(&m_light, Quarn3D_Color(1.0f, 0.95f, 0.9f), light);
    }
    void TearDown() override {
        if (m_engine) {
            m_engine->ClearLights();
            m_engine->SetCamera(m_previous);
        }
        delete m_camera;
        ItemCacheClear();
        ShaderFixture::TearDown();
    }
    Planet_Database* Build(const char* odf, float radius) {
        OdfId id;
        id.SetName(odf);
        ParameterDB file(id);
        return BuildPlanetDatabase(file, radius);
    }
    // The planet at the origin seen from distance along -z.
    refpicture::Picture Draw(Planet_Database* db, float distance, bool* coronaDrawn) {
        Matrix34 at;
        Matrix34LookDirection(at, Vector3(0, 0, -distance), Vector3(0, 0, 1));
        m_camera->SetTransform(at);
        m_camera->UpdateProjection();
        Quarn3D_Instance instance;
        db->AddRef();
        instance.SetDatabase(db);
        instance.SetTransform(Matrix34Identity);
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_engine->SetCurrentInstance(&instance);
        instance.Draw(m_camera, nullptr);
        *coronaDrawn = db->DrawCorona(Matrix34Identity);
        m_engine->SetCurrentInstance(nullptr);
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture p = refpicture::ReadBackBuffer(Dev(), kSide, kSide);
        Dev()->EndScene();
        instance.SetDatabase(nullptr);
        return p;
    }
    static int Lit(const refpicture::Picture& p, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (p.At(x, y) & 0x00FFFFFFu) != 0;
        return n;
    }
    std::string Reference(const char* name) const {
        return std::string(PALISADE_SOURCE_DIR) + "/tests/world/reference/" + name + ".tga";
    }

    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Camera* m_previous = nullptr;
    Quarn3D_Directional_Light m_light{nullptr, nullptr, "PlanetSun"};
};

}  // namespace

TEST_F(PlanetPicture, MeridianWithItsAtmosphereAndCoronaAndHelionMatchTheirReferences) {
    const struct {
        const char* odf;
        float radius, distance;
        const char* reference;
    } planets[] = {{"planet_terran.odf", 700.0f, 2400.0f, "planet_meridian"},
                   {"planet_sun.odf", 900.0f, 3200.0f, "planet_helion"}};
    for (const auto& planet : planets) {
        Planet_Database* db = Build(planet.odf, planet.radius);
        ASSERT_NE(db, nullptr) << planet.odf;
        ASSERT_NE(db->GetCorona(), nullptr);
        bool corona = false;
        const refpicture::Picture p = Draw(db, planet.distance, &corona);
        EXPECT_TRUE(corona) << planet.odf;
        // The disk in the middle, the corner clear, the ring glowing just
        // outside the disk's edge (about 0.3 of the width from the middle).
        EXPECT_EQ(Lit(p, 124, 124, 132, 132), 64) << planet.odf;
        EXPECT_EQ(p.At(2, 2), 0u) << planet.odf;
        EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
        refpicture::ExpectLikeReference(p, Reference(planet.reference));
        db->Release();
    }
}

TEST_F(PlanetPicture, TheCaptureOverlayShowsOnlyWhileThePulseLetsItThrough) {
    Planet_Database* db = Build("planet_terran.odf", 700.0f);
    ASSERT_NE(db, nullptr);
    bool corona = false;
    const refpicture::Picture plain = Draw(db, 2400.0f, &corona);
    const char* faces[6] = {"planetcapture_test0", "planetcapture_test1", "planetcapture_test2",
                            "planetcapture_test3", "planetcapture_test4", "planetcapture_test5"};
    // Pulse 0: the threshold is at its top and nothing passes.
    SetPlanetCaptureLayer(db, 0.0f, faces);
    EXPECT_EQ(refpicture::CountOff(Draw(db, 2400.0f, &corona), plain), 0);
    // Pulse 1: most of the overlay shows over the surface.
    SetPlanetCaptureLayer(db, 1.0f, faces);
    const refpicture::Picture covered = Draw(db, 2400.0f, &corona);
    EXPECT_GT(refpicture::CountOff(covered, plain), 2000);
    // None again: the plain surface, and the face groups got their own
    // textures back after each pass.
    SetPlanetCaptureLayer(db, 1.0f, nullptr);
    EXPECT_EQ(db->GetGroundMesh()->m_overlayTextures[0], nullptr);
    EXPECT_EQ(refpicture::CountOff(Draw(db, 2400.0f, &corona), plain), 0);
    for (const Quarn3D_FaceGroup* g : db->GetGroundMesh()->faceGroups) {
        ASSERT_NE(g->textures.diffuse, nullptr);
        EXPECT_EQ(std::string(g->textures.diffuse->GetName()).rfind("pb_terrn", 0) == 0 ||
                      std::string(g->textures.diffuse->GetName()).rfind("PB_TERRN", 0) == 0,
                  true)
            << g->textures.diffuse->GetName();
    }
    db->Release();
}

// Shield hits drawn for real on llvmpipe: a bullet hit and a beam hit on
// one craft-sized object with the starter shield shells and shaders, drawn
// through the transparent pass at 256 x 256 and compared with a committed
// reference (tests/world/reference; PALISADE_UPDATE_REFERENCES=1 rewrites it).
#include <string>

#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ObjectFixture.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "support/ReferencePicture.h"
#include "world/ShieldEffect.h"

namespace {

// Draws two shield hits through the real effect and device code and checks the pixels, first by
// broad facts and then against the stored picture. The test body opens the game features and the
// shield effect itself, and the fixture's TearDown undoes as much as was opened. Two hits are
// created on one sphere, Render hands them to the device, and FlushTransparent has to run before
// the back buffer is read.
constexpr int kSide = 256;

class ShieldHitPicture : public ShaderFixture {
protected:
    void TearDown() override {
        // The flag is set once both open calls have returned, so a test that stops earlier skips
        // the close sequence.
        if (m_gameOpen) {
            GameFeaturesGameClosePre();
            GameObject::DeleteAllObjects();
            RemoveShieldHitsOf(nullptr);
            GameFeaturesGameClose();
        }
        GetShieldEffect().SystemClose();
        GameObjectClass::DeleteAllClassRecords();
        GetGameObjectServices().showAll = nullptr;
        ItemCacheClear();
        // The engine pointer may be null when the test stopped before Start, and the camera is
        // taken off the engine before it is deleted so that no dangling pointer stays behind.
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;
        ShaderFixture::TearDown();
    }
    TestObjectClass m_prototype;
    Quarn3D_Camera* m_camera = nullptr;
    bool m_gameOpen = false;
};

TEST_F(ShieldHitPicture, ABulletAndABeamHitMatchTheirReference) {
    for (const char* shell : {"xshldx01", "xshldbm_02"})
        m_tree.Write(std::string("q3d/") + shell + ".q3d",
                     ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/" + shell + ".q3d"));
    m_tree.Write("odf/ships/hulk.odf", "classLabel = \"testobj\"\n");
    Start(kSide, kSide);
    ItemCacheRebuild();
    InstallGameObjectHooks();
    GameFeaturesGameOpenPreLoad();
    GameFeaturesGameOpenPostLoad();
    m_gameOpen = true;
    GetShieldEffect().SystemOpen();
    ASSERT_NE(GetShieldEffect().GetModel(0), nullptr);
    ASSERT_NE(GetShieldEffect().GetModel(7), nullptr);

    m_camera = new Quarn3D_Camera(nullptr, nullptr, "ShieldCamera");
    m_camera->SetViewportToDevice();
    m_camera->UpdateProjection();
    m_camera->SetTransform(Matrix34Identity);
    m_engine->SetCamera(m_camera);
    m_engine->m_device->SetCamera(m_camera);
    GetGameObjectServices().showAll = [] { return true; };

    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(0, 0, 40));
    GameObject* hulk = GameObjectClass::BuildRuntimeClassByName("hulk.odf")
                           ->BuildObject(at, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_NE(hulk, nullptr);
    // Both hit points are relative to the object: (-6, 0, -8) has length 10 and lies on this
    // sphere, at z = 40 - 8 = 32 in the world, on the side facing the camera at the origin.
    hulk->SetSphere(Sphere{Vector3Zero, 10.0f});
    // A bullet on the left face toward the camera, a beam on the right.
    Matrix34 left, right;
    Matrix34LookDirection(left, Vector3Zero, Vector3(-0.6f, 0, -0.8f));
    Matrix34LookDirection(right, Vector3Zero, Vector3(0.6f, 0.2f, -0.8f));
    ASSERT_GE(CreateShieldHit(hulk, Vector3(-6, 0, -8), left, 0, 0.0f, 0, nullptr), 0);
    ASSERT_GE(CreateShieldHit(hulk, Vector3(6, 2, -8), right, 7, 0.0f, 0, nullptr), 0);

    ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    GetShieldEffect().Render(m_camera, true);
    m_engine->m_device->FlushTransparent(true);
    const refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kSide, kSide);
    Dev()->EndScene();

    int lit = 0;
    // The mask drops the alpha byte, since the clear colour 0xFF000000 would otherwise count as
    // lit.
    for (uint32_t p : got.pixels) lit += (p & 0x00FFFFFFu) != 0;
    EXPECT_GT(lit, 200);
    EXPECT_EQ(got.At(2, 2) & 0x00FFFFFFu, 0u);
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/world/reference/shield_hits.tga");
}

}  // namespace

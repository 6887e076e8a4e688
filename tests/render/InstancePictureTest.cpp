// Placed models drawn for real: the starter concord cruiser lit by one
// directional light before a fixed camera, read back and compared with
// committed references (tests/render/reference). PALISADE_UPDATE_REFERENCES=1
// rewrites the references from this run for review.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ShaderFixture.h"
#include "platform/PlatImage.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_DecalDatabase.h"
#include "scene/Quarn3D_DecalMaterial.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_ZSort.h"
#include "support/ReferencePicture.h"

namespace {

constexpr int kSide = 256;
constexpr uint32_t kBackground = 0xFF101820u;

using refpicture::Picture;

std::string ReferencePath(const std::string& name) {
    return std::string(PALISADE_SOURCE_DIR) + "/tests/render/reference/" + name + ".tga";
}

class InstancePictureTest : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        m_tree.Write("q3d/concord_cruiser.q3d",
                     ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/concord_cruiser.q3d"));
        m_tree.Write("textures/scorch.tga", ScorchTexture());
        Start(kSide, kSide);
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "PictureCamera");
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        Matrix34 at;
        const Vector3 eye(38.5f, 24.5f, 52.5f);
        Matrix34LookDirection(at, eye, eye * -1.0f);
        m_camera->SetTransform(at);
        m_previous = m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        m_sun = new Quarn3D_Directional_Light(nullptr, nullptr, "PictureSun");
        Matrix34LookDirection(m_sunMatrix, Vector3(0, 0, 0), Vector3(-0.4f, -0.8f, -0.45f));
    }
    void TearDown() override {
        if (m_engine) m_engine->SetCamera(m_previous);
        delete m_camera;
        delete m_sun;
        ShaderFixture::TearDown();
    }
    // A round scorch: dark in the middle, fading out to the rim.
    static std::string ScorchTexture() {
        const int n = 32;
        std::string t(18, '\0');
        t[2] = 2;
        t[12] = char(n), t[14] = char(n), t[16] = 32, t[17] = 0x28;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f;
                const float r = 2.0f * std::sqrt(dx * dx + dy * dy);
                const float a = r >= 1.0f ? 0.0f : 1.0f - r * r;
                t += char(10), t += char(20), t += char(30), t += char(int(a * 255.0f));
            }
        return t;
    }
    // A cruiser whose animation clock stands still, its own lights hidden.
    void Place(Quarn3D_Instance& ship) {
        ship.SetModel("concord_cruiser");
        ship.m_flags &= ~uint32_t(Quarn3D_Instance::FLAG_ANIMATION_CLOCK);
        ship.HideNamedComponent("lights");
    }
    Picture Draw(Quarn3D_Instance& ship) {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
        m_engine->ClearLights();
        m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, m_sunMatrix);
        EXPECT_TRUE(ship.Draw(m_camera, nullptr));
        Dev()->EndScene();
        return refpicture::ReadBackBuffer(Dev(), kSide, kSide);
    }
    static int CountNot(const Picture& p, uint32_t colour) {
        int n = 0;
        for (uint32_t c : p.pixels) n += c != (colour & 0x00FFFFFFu);
        return n;
    }

    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Camera* m_previous = nullptr;
    Quarn3D_Light* m_sun = nullptr;
    Matrix34 m_sunMatrix;
};

}  // namespace

TEST_F(InstancePictureTest, TheCruiserLitByOneSunMatchesItsReference) {
    Quarn3D_Instance ship;
    Place(ship);
    const Picture p = Draw(ship);
    // The ship covers a good part of the frame, and its sides differ in light.
    EXPECT_GT(CountNot(p, kBackground), kSide * kSide / 10);
    const Vector2 middle = m_camera->ProjectToScreen(Vector3(0, 0, 0));
    EXPECT_NE(p.At(int(middle.x), int(middle.y)), kBackground & 0x00FFFFFFu);
    EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
    refpicture::ExpectLikeReference(p, ReferencePath("concord_cruiser"));
}

TEST_F(InstancePictureTest, AScorchDecalAndABrokenComponentMatchTheirReference) {
    Quarn3D_Instance plain;
    Place(plain);
    const Picture before = Draw(plain);

    Quarn3D_Texture* scorch = Quarn3D_FindOrCreateTexture(nullptr, "scorch", 0);
    ASSERT_NE(scorch, nullptr);
    scorch->EnsureLoaded();
    new Quarn3D_DecalMaterial(nullptr, "scorch", scorch, nullptr, nullptr, nullptr, nullptr, nullptr);
    Quarn3D_Instance ship;
    Place(ship);
    // A box on the starboard side, z 2..14 and y -6..6, facing out along +x.
    const Plane box[4] = {Plane(0, 0, 1, -2), Plane(0, 1, 0, 6), Plane(0, 0, -1, 14), Plane(0, -1, 0, 6)};
    auto* hullMaterial = static_cast<Quarn3D_LightingMaterial*>(
        ship.GetDatabase()->FindElement("hull", QUARN3D_ELEMENT_LIGHTING_MATERIAL));
    ASSERT_EQ(ship.AddDecal(box, 4, Vector3(1, 0, 0), "scorch", hullMaterial, 0.0f), 0);
    EXPECT_FALSE(ship.GetDecalDatabase()->FindSet(0)->meshes.empty());
    // The sensor dish breaks off: its "break" piece shows in its place.
    ship.HideNamedComponent("sensors");
    const Picture after = Draw(ship);

    // The scorch darkens the side where it lies: the hull's surface at
    // y = 0, z = 8, found by a ray from starboard.
    float fraction = 0.0f;
    ASSERT_TRUE(
        plain.RaycastSegment(Vector3(100.0f, 0.0f, 8.0f), Vector3(0.0f, 0.0f, 8.0f), &fraction, nullptr));
    const Vector2 mark = m_camera->ProjectToScreen(Vector3(100.0f * (1.0f - fraction), 0.0f, 8.0f));
    const uint32_t was = before.At(int(mark.x), int(mark.y));
    const uint32_t now = after.At(int(mark.x), int(mark.y));
    EXPECT_LT(int(now & 0xFF) + 8, int(was & 0xFF)) << std::hex << was << " " << now;
    EXPECT_GT(refpicture::CountOff(before, after), 200);
    EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
    refpicture::ExpectLikeReference(after, ReferencePath("concord_cruiser_decal_break"));
}

// The cloaking pass draws every textured group with the shared "cloaking"
// effect and gives each group its own effect back, with the counts of both
// effects as they were, the shared self-illumination bit restored and the
// render mode back at 3.
TEST_F(InstancePictureTest, TheCloakingPassSwapsEffectsAndPutsThemBack) {
    Quarn3D_Instance ship;
    Place(ship);
    ship.m_renderMode = 5;
    auto* hull =
        static_cast<Quarn3D_Mesh*>(ship.GetDatabase()->FindElement("hull_lod0", QUARN3D_ELEMENT_NODE));
    ASSERT_NE(hull, nullptr);
    std::vector<Quarn3D_Effect*> before;
    for (Quarn3D_FaceGroup* g : hull->faceGroups) before.push_back(g->GetEffect());
    ASSERT_NE(before[0], nullptr);
    Quarn3D_LightingMaterial* panel = hull->faceGroups[2]->GetLightingMaterial();
    ASSERT_TRUE(panel->m_flags & 0x1u);
    const std::string own = before[0]->m_name;
    Quarn3D_GetCloakingEffect();
    const int ownRefs = Quarn3D_EffectRefCount(own.c_str()), cloakRefs = Quarn3D_EffectRefCount("cloaking");

    ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    const uint64_t draws = Dev()->GetDrawCount();
    ship.RenderCloaked(m_camera);
    EXPECT_GT(Dev()->GetDrawCount(), draws);
    Dev()->EndScene();

    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(hull->faceGroups[i]->GetEffect(), before[i]) << i;
    EXPECT_EQ(Quarn3D_EffectRefCount(own.c_str()), ownRefs);
    EXPECT_EQ(Quarn3D_EffectRefCount("cloaking"), cloakRefs);
    EXPECT_TRUE(panel->m_flags & 0x1u);
    EXPECT_EQ(m_engine->m_renderMode, 3);
    EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
}

// The effect an interface object draws with instead of its own is
// acquired for the instance and released when the instance goes.
TEST_F(InstancePictureTest, AnInstanceReleasesItsOverrideEffect) {
    Quarn3D_Effect* held = Quarn3D_AcquireEffect("cloaking");
    ASSERT_NE(held, nullptr);
    const int refs = Quarn3D_EffectRefCount("cloaking");
    {
        Quarn3D_Instance ship;
        Place(ship);
        ship.m_overrideEffect = Quarn3D_AcquireEffect("cloaking");
        EXPECT_EQ(Quarn3D_EffectRefCount("cloaking"), refs + 1);
    }
    EXPECT_EQ(Quarn3D_EffectRefCount("cloaking"), refs);
    Quarn3D_ReleaseEffect(held);
    EXPECT_EQ(held, nullptr);
}

// What the meshes ask of the instance being drawn: its cloak, its shadow
// (whose light becomes the draw's first, primary light), its whole-drawing
// flag; and the depth-sorted question goes to the device.
TEST_F(InstancePictureTest, MeshesReadTheInstancesCloakShadowAndWholeDrawing) {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    ASSERT_NE(s.instanceCloak, nullptr);
    ASSERT_NE(s.instanceShadow, nullptr);
    ASSERT_NE(s.instanceDrawsWhole, nullptr);
    ASSERT_NE(s.isDepthSorted, nullptr);
    Quarn3D_Instance ship;
    Place(ship);
    Quarn3D_MeshServices::Cloak cloak;
    EXPECT_FALSE(s.instanceCloak(&ship, &cloak));
    ship.m_cloaked = true;
    ship.m_cloakColor = Quarn3D_Color(0.2f, 0.4f, 0.6f);
    ship.m_cloakDistortion = 3.0f;
    ship.SetAlpha(0.5f);
    ASSERT_TRUE(s.instanceCloak(&ship, &cloak));
    EXPECT_TRUE(cloak.on);
    EXPECT_EQ(cloak.color.g, 0.4f);
    EXPECT_EQ(cloak.opacity, 0.5f);
    EXPECT_EQ(cloak.distortion, 3.0f);
    EXPECT_EQ(cloak.boundingRadius, ship.m_localSphere.radius);
    EXPECT_FALSE(s.instanceDrawsWhole(&ship));
    ship.m_drawBrokenWhole = true;
    EXPECT_TRUE(s.instanceDrawsWhole(&ship));
    // A blending material is depth-sorted while the batch queues.
    EXPECT_TRUE(s.isDepthSorted(Quarn3D_TranslucentMaterial()));
    const bool queuing = m_engine->m_device->m_zSort->SetEnabled(false);
    EXPECT_FALSE(s.isDepthSorted(Quarn3D_TranslucentMaterial()));
    m_engine->m_device->m_zSort->SetEnabled(queuing);

    Quarn3D_MeshServices::Shadow shadow;
    EXPECT_FALSE(s.instanceShadow(&ship, &shadow));
    Quarn3D_Directional_Light caster(nullptr, nullptr, "PictureCaster");
    Quarn3D_InstanceShadow record;
    record.first[0] = 2.0f;
    record.second[15] = 3.0f;
    record.size = 512;
    record.light = &caster;
    ship.m_shadow = &record;
    ASSERT_TRUE(s.instanceShadow(&ship, &shadow));
    EXPECT_EQ(shadow.first[0], 2.0f);
    EXPECT_EQ(shadow.second[15], 3.0f);
    EXPECT_EQ(shadow.size, 512);

    m_engine->ClearLights();
    m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.0f, 0.0f}, m_sunMatrix);
    m_engine->AddLight(&caster, Quarn3D_Color{0.0f, 1.0f, 0.0f}, m_sunMatrix);
    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("diffuse");
    auto* hull =
        static_cast<Quarn3D_Mesh*>(ship.GetDatabase()->FindElement("hull_lod0", QUARN3D_ELEMENT_NODE));
    m_engine->SetCurrentInstance(&ship);
    s.setLights(fx, hull);
    m_engine->SetCurrentInstance(nullptr);
    ASSERT_EQ(fx->m_lightCount, 2);
    EXPECT_EQ(fx->m_lights[0].color[1], 1.0f);  // the caster first
    EXPECT_EQ(fx->m_lights[0].shadowCaster, 1u);
    EXPECT_EQ(fx->m_lights[1].shadowCaster, 0u);
    Quarn3D_ReleaseEffect(fx);
    ship.m_shadow = nullptr;
}

// Effects that ask for the clip plane get the device's with the world.
TEST_F(ShaderFixture, EffectsGetTheDevicesClipPlaneWithTheWorld) {
    m_tree.Write("shaders/clipprobe.fx",
                 "#include \"common.fxh\"\n"
                 "float4 ClipPosition : Quarn3D_ClipPlanePosition;\n"
                 "float4 ClipNormal : Quarn3D_ClipPlaneNormal;\n"
                 "glsl {\nvec4 PS_Probe() { return ClipPosition + ClipNormal; }\n}\n"
                 "technique Probe <string Quarn3D_VertexFormat = \"kPosNormTex1\";> {\n"
                 "    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Probe; }\n}\n");
    Start();
    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("clipprobe");
    ASSERT_NE(fx->m_dxEffect, nullptr);
    ASSERT_TRUE(fx->Uses(kEP_ClipPlanePosition));
    const float position[3] = {1.0f, 2.0f, 3.0f}, normal[3] = {0.0f, 0.0f, 1.0f};
    std::memcpy(m_engine->m_device->m_clipPlanePosition, position, sizeof(position));
    std::memcpy(m_engine->m_device->m_clipPlaneNormal, normal, sizeof(normal));
    Quarn3D_GetMeshServices().setWorld(fx, &Matrix34Identity.m[0][0]);
    float got[4] = {}, gotNormal[4] = {};
    fx->m_dxEffect->GetValue(fx->m_handles[kEP_ClipPlanePosition], got, sizeof(got));
    fx->m_dxEffect->GetValue(fx->m_handles[kEP_ClipPlaneNormal], gotNormal, sizeof(gotNormal));
    EXPECT_EQ(got[1], 2.0f);
    EXPECT_EQ(got[2], 3.0f);
    EXPECT_EQ(gotNormal[2], 1.0f);
    Quarn3D_ReleaseEffect(fx);
}

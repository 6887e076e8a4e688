// Nebula clouds on fixture puffs: prelighting against the brightest light
// object, the impostor's fade and staleness, and the puffs and impostors
// drawn on llvmpipe and read back.
#include <cmath>
#include <vector>

#include "ShaderFixture.h"
#include "render/Quarn3D_CloudUtil.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Light.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

namespace {

std::vector<Quarn3D_CloudLightObject> s_objects;
const Quarn3D_LightEntry* s_dominant = nullptr;

void ForEachLight(void (*visit)(const Quarn3D_CloudLightObject&, void*), void* context) {
    for (const Quarn3D_CloudLightObject& o : s_objects) visit(o, context);
}
const Quarn3D_LightEntry* Dominant() { return s_dominant; }

Quarn3D_CloudLightObject LightObject(int type, float r, float g, float b, float range, const Vector3& forward,
                                     const Vector3& position) {
    Quarn3D_CloudLightObject o;
    o.m_hasLight = true;
    o.m_lightType = type;
    o.m_color[0] = r, o.m_color[1] = g, o.m_color[2] = b;
    o.m_range = range;
    o.m_matrix.SetRow(2, forward);
    o.m_matrix.SetRow(3, position);
    return o;
}

Quarn3D_CloudPuff Puff(float x, float y, float z, float size) {
    return Quarn3D_CloudPuff{x, y, z, size, -1.0f, -1.0f, -1.0f, -1.0f, 0.0f};
}

// The pixels of a render-target texture's level 0, top row first.
std::vector<uint32_t> ReadTexture(Texture* texture) {
    std::vector<uint32_t> pixels;
    Surface* level = nullptr;
    Surface* plain = nullptr;
    if (texture->GetSurfaceLevel(0, &level) != S_OK) return pixels;
    GetD3DDevice()->CreateOffscreenPlainSurface(level->Width(), level->Height(), FMT_A8R8G8B8, POOL_SYSTEMMEM,
                                                &plain);
    LockedRect locked;
    if (plain && GetD3DDevice()->GetRenderTargetData(level, plain) == S_OK &&
        plain->LockRect(&locked, nullptr, 0) == S_OK) {
        for (uint32_t y = 0; y < plain->Height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                                y * locked.pitch);
            pixels.insert(pixels.end(), row, row + plain->Width());
        }
        plain->UnlockRect();
    }
    if (plain) plain->Release();
    level->Release();
    return pixels;
}

class NebulaFixture : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        s_objects.clear();
        s_dominant = nullptr;
        Quarn3D_CloudHooks hooks;
        hooks.forEachLightObject = &ForEachLight;
        hooks.findDominantLight = &Dominant;
        Quarn3D_SetCloudHooks(hooks);
        g_bAlwaysUpdate = 0;
    }
    void TearDown() override {
        m_state.ReleaseImposter();
        if (m_engine) m_engine->SetCamera(nullptr);
        Quarn3D_SetCloudHooks(Quarn3D_CloudHooks{});
        ShaderFixture::TearDown();
    }
    // A nebula at the origin of radius 128: the light view maps one world
    // unit to one pixel of the illumination target.
    Quarn3D_NebulaView Nebula(float radius = 128.0f) {
        Quarn3D_NebulaView v;
        v.m_sphere.radius = radius;
        v.m_puffs = m_puffs.data();
        v.m_puffCount = static_cast<int>(m_puffs.size());
        v.m_instance = &m_state;
        m_state.SetPlacement(Vector3Zero, radius);
        return v;
    }
    void PlaceCamera(Quarn3D_Camera& camera, const Vector3& position) {
        Matrix34 m = Matrix34Identity;
        m.SetRow(3, position);
        camera.SetTransform(m);
    }

    std::vector<Quarn3D_CloudPuff> m_puffs;
    Quarn3D_NebulaImpostorState m_state;
};

}  // namespace

TEST(NebulaCloudHelpers, PuffColoursSaturateInsteadOfWrapping) {
    // 1.5 x 255 = 382: its low 8 bits (126) would darken a bright puff.
    EXPECT_EQ(Quarn3D_PackPuffColor(1.0f, 1.5f, 0.5f, 0.0f), 0xFFFF7F00u);
    EXPECT_EQ(Quarn3D_PackPuffColor(0.5f, 4.0f, 1.0f, 2.0f), 0x7FFFFFFFu);
    EXPECT_EQ(Quarn3D_PackPuffColor(-1.0f, -0.5f, std::nanf(""), 0.002f), 0x00000000u);
}

TEST(NebulaCloudHelpers, FootprintsAreAtLeastOnePixelAndCutAtTheTargetEdges) {
    EXPECT_EQ(Quarn3D_CloudFootprint(0.0f, 1.0f), 1);
    EXPECT_EQ(Quarn3D_CloudFootprint(2.0f, 1.0f), 1);     // 0.6 px
    EXPECT_EQ(Quarn3D_CloudFootprint(-50.0f, 1.0f), 15);  // the depth's size counts
    EXPECT_EQ(Quarn3D_CloudFootprint(100.0f, 2.0f), 60);
    EXPECT_EQ(Quarn3D_CloudFootprint(std::nanf(""), 1.0f), 1);
    struct Case {
        float x, y;
        int n;
        Rect want;
    } cases[] = {
        {128.0f, 128.0f, 20, {118, 118, 138, 138}},
        {5.0f, 3.0f, 20, {0, 0, 15, 13}},
        {250.0f, 252.0f, 20, {240, 242, 255, 255}},
        {-40.0f, 128.0f, 10, {0, 123, -35, 133}},  // no columns left: nothing is read
        {1.0e30f, 128.0f, 4, {1000000, 126, 255, 130}},
    };
    for (const Case& c : cases) {
        const Rect r = Quarn3D_CloudFootprintRect(c.x, c.y, c.n);
        EXPECT_EQ(r.left, c.want.left) << c.x;
        EXPECT_EQ(r.top, c.want.top) << c.y;
        EXPECT_EQ(r.right, c.want.right) << c.x;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.y;
    }
}

TEST(NebulaCloudHelpers, SortOrdersPutTheLaterPuffFirstOnTies) {
    Quarn3D_CloudPuff p[3] = {Puff(0, 0, 0, 1), Puff(0, 0, 0, 1), Puff(0, 0, 0, 1)};
    p[0].distance = 5.0f, p[1].distance = 5.0f, p[2].distance = 1.0f;
    EXPECT_TRUE(CompareCloudPuffNearFirst(&p[2], &p[0]));
    EXPECT_TRUE(CompareCloudPuffNearFirst(&p[1], &p[0]));
    EXPECT_FALSE(CompareCloudPuffNearFirst(&p[0], &p[1]));
    EXPECT_TRUE(CompareCloudPuffFarFirst(&p[0], &p[2]));
    EXPECT_TRUE(CompareCloudPuffFarFirst(&p[1], &p[0]));
    EXPECT_FALSE(CompareCloudPuffFarFirst(&p[0], &p[1]));
}

TEST(NebulaCloudHelpers, ALightStraightUpLooksWithTheXAxisAsUp) {
    EXPECT_EQ(Quarn3D_CloudLightUp({0.0f, 1.0f, 0.0f}).x, 1.0f);
    EXPECT_EQ(Quarn3D_CloudLightUp({0.0f, 1.0f, 0.0f}).y, 0.0f);
    EXPECT_EQ(Quarn3D_CloudLightUp({0.0f, -1.0f, 0.0f}).x, 1.0f) << "straight down as well";
    EXPECT_EQ(Quarn3D_CloudLightUp({0.0f, 0.0f, 1.0f}).y, 1.0f);
}

TEST_F(NebulaFixture, IlluminationBuffersFollowTheDevice) {
    Start();
    EXPECT_EQ(Quarn3D_GetCloudIlluminationTarget(), nullptr) << "not made at the device reset";
    Quarn3D_CreateCloudIlluminationBuffers();
    ASSERT_NE(Quarn3D_GetCloudIlluminationTarget(), nullptr);
    EXPECT_EQ(Quarn3D_GetCloudIlluminationTarget()->Width(), 256u);
    const uint64_t targets = MemTrackGetTotal(MEMTRACK_RENDERTARGET);
    Quarn3D_ReleaseCloudIlluminationBuffers();
    EXPECT_EQ(Quarn3D_GetCloudIlluminationTarget(), nullptr);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_RENDERTARGET), targets - 256u * 256u * 4u);
    Quarn3D_CreateCloudIlluminationBuffers();
    ASSERT_NE(Quarn3D_GetCloudIlluminationTarget(), nullptr);
    // A lost device releases them (a reset would be refused otherwise); the
    // first prelight after the reset makes them again.
    SimulateDeviceLost(true);
    FramePresent();
    RecoveryStep();
    EXPECT_FALSE(IsDeviceLost());
    EXPECT_EQ(Quarn3D_GetCloudIlluminationTarget(), nullptr);
    s_objects = {LightObject(1, 1.0f, 1.0f, 1.0f, 0.0f, {0, 0, 1}, {0, 0, 0})};
    m_puffs = {Puff(0, 0, 0, 10)};
    Quarn3D_NebulaView nebula = Nebula();
    Quarn3D_PrelightNebula(nebula);
    EXPECT_NE(Quarn3D_GetCloudIlluminationTarget(), nullptr);
}

TEST_F(NebulaFixture, PrelightingShadesPuffsNearestTheLightFirst) {
    Start();
    // The light travels along +z (it shines from -z): the light view's eye
    // is at z = -140.8 and a puff's footprint is 0.3 x (z + 128) pixels.
    s_objects = {LightObject(1, 1.0f, 0.5f, 0.25f, 0.0f, {0, 0, 1}, {0, 0, 0})};
    m_puffs = {
        Puff(0, 0, 60, 10),      // behind the big puff: in its shadow (listed first)
        Puff(0, 0, -60, 100),    // nearest the light: reads the white target
        Puff(120, 0, 0, 10),     // at the right edge: its footprint is cut at 255
        Puff(-110, 0, -126, 4),  // a footprint under one pixel reads one
    };
    Quarn3D_NebulaView nebula = Nebula();
    nebula.m_albedo = 1.0f;
    nebula.m_extinction = 1.0f;
    Quarn3D_PrelightNebula(nebula);
    const float k = 1.0f * 1.0f * 0.7853982f * 0.09f;
    const float alpha = 1.0f - std::exp(-1.0f);
    const Quarn3D_CloudPuff& behind = m_puffs[0];
    const Quarn3D_CloudPuff& front = m_puffs[1];
    const Quarn3D_CloudPuff& edge = m_puffs[2];
    const Quarn3D_CloudPuff& tiny = m_puffs[3];
    EXPECT_NEAR(front.r, k, 1e-6f);
    EXPECT_NEAR(front.g, 0.5f * k, 1e-6f);
    EXPECT_NEAR(front.b, 0.25f * k, 1e-6f);
    EXPECT_NEAR(front.a, alpha, 1e-6f);
    EXPECT_LT(behind.r, 0.7f * front.r) << "the big puff drawn before it shades it";
    EXPECT_GT(behind.r, 0.0f);
    EXPECT_NEAR(behind.a, alpha, 1e-6f);
    // Edge: n = 38 about x = 248, so columns 229 .. 255 (26 bytes) of 38
    // rows are summed and divided by 38 x 38.
    EXPECT_NEAR(edge.r, k * 26.0f / 38.0f, 1e-5f);
    EXPECT_NEAR(tiny.r, k, 1e-6f);
    EXPECT_TRUE(HookRecorder::Errors().empty());
    for (const std::string& w : HookRecorder::Warnings()) ADD_FAILURE() << w;
}

TEST_F(NebulaFixture, TheBrightestQualifyingLightObjectIsChosen) {
    Start();
    m_puffs = {Puff(0, 0, -60, 10)};
    Quarn3D_NebulaView nebula = Nebula();
    // None qualifies: no light, a black light, a short-range point light.
    Quarn3D_CloudLightObject none = LightObject(1, 9, 9, 9, 0, {0, 0, -1}, {});
    none.m_hasLight = false;
    s_objects = {none, LightObject(1, 0, 0, 0, 0, {0, 0, -1}, {}),
                 LightObject(3, 5, 5, 5, 10000.0f, {0, 0, 1}, {0, 0, -1000})};
    Quarn3D_PrelightNebula(nebula);
    EXPECT_EQ(m_puffs[0].r, -1.0f) << "without a light nothing changes";
    EXPECT_EQ(m_puffs[0].a, -1.0f);

    // A far-reaching point light beats a dimmer sun; a later light of equal
    // brightness does not replace it. The point light's direction runs from
    // it to the nebula.
    s_objects.push_back(LightObject(1, 1, 1, 1, 0, {0, 0, -1}, {}));
    s_objects.push_back(LightObject(3, 3, 2, 1, 20000.0f, {0, 0, 1}, {0, 0, 1000}));
    s_objects.push_back(LightObject(1, 1, 2, 3, 0, {0, 0, -1}, {}));
    Quarn3D_PrelightNebula(nebula);
    const float k = 0.7853982f * 0.09f;
    EXPECT_NEAR(m_puffs[0].r, 3.0f * k, 1e-5f);
    EXPECT_NEAR(m_puffs[0].b, 1.0f * k, 1e-5f);
}

TEST_F(NebulaFixture, ALightStraightUpOrDownStillPrelightsFromItsSide) {
    Start();
    const float k = 0.7853982f * 0.09f;
    // A sun overhead shines down: the upper puff faces it. A light from
    // below shines up: the lower one does.
    for (const float travel : {-1.0f, 1.0f}) {
        s_objects = {LightObject(1, 1, 1, 1, 0, {0, travel, 0}, {})};
        m_puffs = {Puff(0, -60, 0, 100), Puff(0, 60, 0, 100)};
        Quarn3D_NebulaView nebula = Nebula();
        Quarn3D_PrelightNebula(nebula);
        const Quarn3D_CloudPuff& lit = travel < 0.0f ? m_puffs[1] : m_puffs[0];
        const Quarn3D_CloudPuff& shaded = travel < 0.0f ? m_puffs[0] : m_puffs[1];
        EXPECT_NEAR(lit.r, k, 1e-6f) << "travel " << travel;
        EXPECT_TRUE(std::isfinite(shaded.r));
        EXPECT_LT(shaded.r, 0.7f * lit.r) << "travel " << travel;
    }
}

TEST_F(NebulaFixture, ImpostorsFadeInFrom1000To2000AndGoStaleAt3Milliradians) {
    Start();
    m_puffs = {Puff(0, 0, 0, 60)};
    m_puffs[0].r = m_puffs[0].g = m_puffs[0].b = m_puffs[0].a = 1.0f;
    Quarn3D_NebulaView nebula = Nebula(100.0f);
    Quarn3D_Camera camera(nullptr, nullptr, "cam");
    HookRecorder::Clear();  // a first camera's 50 x 50 viewport is refused by the 48-row device
    camera.SetViewport(Rect2f(0, 0, 64, 48));
    camera.SetFarPlane(20000.0f);
    camera.UpdateProjection();
    PlaceCamera(camera, {0, 0, -3100});
    EXPECT_TRUE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera)) << "dirty and without a texture";
    ASSERT_EQ(Quarn3D_BeginImpostorScene(), S_OK);
    Quarn3D_UpdateNebulaImpostor(nebula, &camera);
    Quarn3D_EndImpostorScene();
    ASSERT_NE(m_state.m_imposter.m_pImposter, nullptr);
    EXPECT_FALSE(m_state.m_dirty);
    EXPECT_FALSE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera));
    EXPECT_EQ(m_state.m_fade, 1.0f);

    // The corners lie about 3030 units away: a 6-unit step turns them by
    // about 0.002 rad, a 12-unit step by about 0.004.
    PlaceCamera(camera, {6, 0, -3100});
    EXPECT_FALSE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera));
    PlaceCamera(camera, {0, 12, -3100});
    EXPECT_TRUE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera));
    g_bAlwaysUpdate = 1;
    PlaceCamera(camera, {0, 0, -3100});
    EXPECT_TRUE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera));
    g_bAlwaysUpdate = 0;

    // Distance from the sphere's surface to fade value.
    struct Case {
        float dist, fade;
    } cases[] = {{999.0f, 0.0f},  {1000.0f, 0.0f}, {1250.0f, 0.25f}, {1500.0f, 0.5f},
                 {2000.0f, 1.0f}, {2001.0f, 1.0f}, {500.0f, 0.0f}};
    for (const Case& c : cases) {
        m_state.m_fade = -1.0f;
        PlaceCamera(camera, {0, 0, -(c.dist + 100.0f)});
        const bool stale = Quarn3D_ImpostorNeedsUpdate(nebula, &camera);
        EXPECT_NEAR(m_state.m_fade, c.fade, 1e-4f) << c.dist;
        if (c.dist < 1000.0f) {
            EXPECT_FALSE(stale) << "drawn directly, never redrawn for staleness";
        }
    }
    m_state.SetPlacement({0, 0, 10}, 100.0f);
    EXPECT_TRUE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera)) << "a moved instance is dirty";
    for (const std::string& w : HookRecorder::Warnings()) ADD_FAILURE() << w;
}

TEST_F(NebulaFixture, PuffsAndImpostorsAreDrawnOnlyWithADominantLight) {
    Start();
    m_puffs = {Puff(0, 0, 0, 90)};
    m_puffs[0].r = m_puffs[0].g = m_puffs[0].b = 1.0f;
    m_puffs[0].a = 1.0f;
    Quarn3D_NebulaView nebula = Nebula(100.0f);
    nebula.m_primaryColor[0] = nebula.m_primaryColor[1] = nebula.m_primaryColor[2] = 0.0f;
    Quarn3D_Camera camera(nullptr, nullptr, "cam");
    HookRecorder::Clear();  // a first camera's 50 x 50 viewport is refused by the 48-row device
    camera.SetViewport(Rect2f(0, 0, 64, 48));
    camera.SetFarPlane(20000.0f);
    camera.UpdateProjection();
    PlaceCamera(camera, {0, 0, -400});
    m_engine->SetCamera(&camera);
    Quarn3D_Directional_Light sun(nullptr, nullptr, "sun");
    Quarn3D_LightEntry entry{&sun, Quarn3D_Color{1, 1, 1}, Matrix34Identity, 0};

    auto drawDirect = [&] {
        EXPECT_EQ(Dev()->BeginScene(), S_OK);
        Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Quarn3D_RenderNebula(nebula, &camera);
        Dev()->EndScene();
        return BackBufferPixel(Dev(), 32, 24);
    };
    m_state.m_fade = 0.0f;
    const uint64_t draws = Dev()->GetDrawCount();
    EXPECT_EQ(drawDirect() & 0xFFFFFFu, 0u) << "no dominant light: no puffs";
    EXPECT_EQ(Dev()->GetDrawCount(), draws);
    s_dominant = &entry;
    drawDirect();  // the splat's first bind uploads it
    const uint32_t lit = drawDirect();
    // A prelit white puff seen along the light: scattering 1.5, clamped.
    EXPECT_GT((lit >> 16) & 0xFF, 0xC0u);
    EXPECT_EQ(BackBufferPixel(Dev(), 0, 0) & 0xFFFFFFu, 0u) << "the corner lies outside the puff";

    // The impostor: transparent around the nebula, the puff in the middle.
    PlaceCamera(camera, {0, 0, -3100});
    m_engine->SetCamera(&camera);
    ASSERT_TRUE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera));
    ASSERT_EQ(Quarn3D_BeginImpostorScene(), S_OK);
    Quarn3D_UpdateNebulaImpostor(nebula, &camera);
    Quarn3D_EndImpostorScene();
    std::vector<uint32_t> picture = ReadTexture(m_state.m_imposter.m_pImposter);
    ASSERT_EQ(picture.size(), 256u * 256u);
    EXPECT_GT(picture[128 * 256 + 128] >> 24, 0xC0u);
    EXPECT_EQ(picture[0], 0u);
    EXPECT_EQ(picture[255 * 256 + 255], 0u);
    EXPECT_FALSE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera));
    ASSERT_EQ(m_state.m_fade, 1.0f);

    // Mark the impostor green: a perspective camera draws it, an orthographic one never does.
    Surface* level = nullptr;
    ASSERT_EQ(m_state.m_imposter.m_pImposter->GetSurfaceLevel(0, &level), S_OK);
    ASSERT_EQ(Dev()->SetDepthStencilSurface(nullptr), S_OK);
    ASSERT_EQ(Dev()->SetRenderTarget(0, level), S_OK);
    ASSERT_EQ(Dev()->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
    level->Release();
    Surface* back = nullptr;
    Surface* depth = nullptr;
    ASSERT_EQ(Dev()->GetBackBuffer(0, 0, &back), S_OK);
    ASSERT_EQ(Dev()->GetDepthStencilSurface(&depth), S_OK);
    ASSERT_EQ(Dev()->SetRenderTarget(0, back), S_OK);
    ASSERT_EQ(Dev()->SetDepthStencilSurface(depth), S_OK);
    back->Release();
    depth->Release();
    m_engine->SetCamera(&camera);
    const uint32_t far = drawDirect();
    EXPECT_EQ(far & 0xFFFFFFu, 0x00FF00u) << "the impostor quad";
    g_bUseSprite = 1;
    const uint32_t sprite = drawDirect();
    g_bUseSprite = 0;
    EXPECT_EQ(sprite & 0xFFFFFFu, 0x00FF00u) << "the impostor sprite";
    EXPECT_EQ(BackBufferPixel(Dev(), 0, 0) & 0xFFFFFFu, 0u);
    // Looking down from above, as orthographic cameras do: the puffs face a
    // viewpoint 20000 units higher, and are seen across the light (scattering 0.75).
    camera.m_orthographic = true;
    camera.m_orthoWidth = 400.0f;
    camera.UpdateProjection();
    camera.SetTransform(Matrix34({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 3100, 0}));
    m_engine->SetCamera(&camera);
    const uint32_t ortho = drawDirect();
    EXPECT_NEAR(static_cast<int>((ortho >> 16) & 0xFF), 191, 8) << "the puffs themselves";
    EXPECT_EQ(ortho & 0xFF00u, ortho >> 8 & 0xFF00u) << "grey, not the green impostor";
    s_dominant = nullptr;
    EXPECT_EQ(drawDirect() & 0xFFFFFFu, 0u);
    EXPECT_TRUE(HookRecorder::Errors().empty());
    for (const std::string& w : HookRecorder::Warnings()) ADD_FAILURE() << w;
}

TEST_F(NebulaFixture, AScreenSizedCameraComesBackAfterTheImpostorScene) {
    Start(320, 300);
    m_puffs = {Puff(0, 0, 0, 60)};
    Quarn3D_NebulaView nebula = Nebula(100.0f);
    Quarn3D_Camera camera(nullptr, nullptr, "cam");
    camera.SetViewport(Rect2f(0, 0, 320, 300));
    camera.SetFarPlane(20000.0f);
    camera.UpdateProjection();
    PlaceCamera(camera, {0, 0, -3100});
    m_engine->SetCamera(&camera);
    HookRecorder::Clear();
    ASSERT_EQ(Quarn3D_BeginImpostorScene(), S_OK);
    Quarn3D_UpdateNebulaImpostor(nebula, &camera);
    Quarn3D_EndImpostorScene();
    for (const std::string& w : HookRecorder::Warnings()) ADD_FAILURE() << w;
    Viewport v;
    Dev()->GetViewport(&v);
    EXPECT_EQ(v.width, 320u);
    EXPECT_EQ(v.height, 300u);
}

TEST_F(NebulaFixture, PuffsFaceACameraPitchedDownAndImpostorsGoWithALostDevice) {
    Start();
    m_puffs = {Puff(0, 0, 0, 90)};
    m_puffs[0].r = m_puffs[0].g = m_puffs[0].b = 1.0f;
    m_puffs[0].a = 1.0f;
    Quarn3D_NebulaView nebula = Nebula(100.0f);
    Quarn3D_Camera camera(nullptr, nullptr, "cam");
    HookRecorder::Clear();
    camera.SetViewport(Rect2f(0, 0, 64, 48));
    camera.SetFarPlane(20000.0f);
    camera.UpdateProjection();
    Quarn3D_Directional_Light sun(nullptr, nullptr, "sun");
    Quarn3D_LightEntry entry{&sun, Quarn3D_Color{1, 1, 1}, Matrix34Identity, 0};
    s_dominant = &entry;
    m_state.m_fade = 0.0f;

    // Looking along +z pitched down 45 degrees: the world's up axis seen from
    // the camera points straight back at it, so a billboard built on it
    // would have no area.
    const float h = 0.70710678f;
    camera.SetTransform(Matrix34({1, 0, 0}, {0, h, h}, {0, -h, h}, {0, 400 * h, -400 * h}));
    m_engine->SetCamera(&camera);
    auto drawCentre = [&] {
        EXPECT_EQ(Dev()->BeginScene(), S_OK);
        Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Quarn3D_RenderNebula(nebula, &camera);
        Dev()->EndScene();
        return BackBufferPixel(Dev(), 32, 24);
    };
    drawCentre();  // the splat's first bind uploads it
    EXPECT_GT((drawCentre() >> 16) & 0xFF, 0x40u) << "the puff in the middle of the picture";

    // A far camera makes the impostor, a default-pool target: a lost device
    // frees it so the reset goes through, and the next update makes it anew.
    camera.SetTransform(Matrix34({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -3100}));
    m_engine->SetCamera(&camera);
    ASSERT_EQ(Quarn3D_BeginImpostorScene(), S_OK);
    Quarn3D_UpdateNebulaImpostor(nebula, &camera);
    Quarn3D_EndImpostorScene();
    ASSERT_NE(m_state.m_imposter.m_pImposter, nullptr);
    EXPECT_FALSE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera));
    SimulateDeviceLost(true);
    FramePresent();
    RecoveryStep();
    EXPECT_FALSE(IsDeviceLost());
    EXPECT_EQ(m_state.m_imposter.m_pImposter, nullptr);
    EXPECT_TRUE(Quarn3D_ImpostorNeedsUpdate(nebula, &camera));
    m_engine->SetCamera(&camera);
    ASSERT_EQ(Quarn3D_BeginImpostorScene(), S_OK);
    Quarn3D_UpdateNebulaImpostor(nebula, &camera);
    Quarn3D_EndImpostorScene();
    EXPECT_NE(m_state.m_imposter.m_pImposter, nullptr);
    EXPECT_TRUE(HookRecorder::Errors().empty());
}

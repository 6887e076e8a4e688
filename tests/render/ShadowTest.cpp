// Shadow maps: sizes by quality, the dominant light, the eligibility rules,
// occluder culling and the maps drawn on llvmpipe with a fake occluder
// drawing (a quad at the object's depth) read back from the float target.
#include <cmath>
#include <cstring>
#include <vector>

#include "ShaderFixture.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_Shadow.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_ZSort.h"

using namespace plat::gfx;

namespace {

// Follows shadow mapping from the rules that pick lights, receivers and occluders down to single
// texels of the finished map. Tests describe objects as shadow candidates, put the possible
// occluders in s_world and let the hooks hand them to Quarn3D_UpdateShadows, which picks map
// sizes, culls and draws. DrawQuad stands in for real model drawing and notes the order; ReadMap
// then fetches the float target, and DepthAt gives the expected value. In ShadowFixture a test
// calls StartScene, then ViewAt, then updates, and ends each frame with Quarn3D_FreeFrameShadows,
// which gives the maps back to a pool. The hooks, switches and lists are global and have to be
// reset after each test.
Matrix34 At(float x, float y, float z) {
    Matrix34 m = Matrix34Identity;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// The default kind bits make an object that can both receive and cast a shadow but is not an
// always-occluder, as the "a craft" row of the rules table shows.
Quarn3D_ShadowCandidate Object(float x, float y, float z, float r, uint32_t kind = 0x4 | 0x8) {
    Quarn3D_ShadowCandidate c;
    c.kindBits = kind;
    c.sphere.centre = Vector3{x, y, z};
    c.sphere.radius = r;
    return c;
}

// The fake occluder drawing: a square of the object's radius across the
// light's view at the object's centre depth; every drawn object is noted.
std::vector<const Quarn3D_ShadowCandidate*> s_drawn;
// The object is noted before the early return, so s_drawn is complete even when nothing can be
// drawn. Its address is stored, and tests compare it with their own candidates, so the shadow code
// has to pass on the original object and not a copy.
void DrawQuad(const Quarn3D_ShadowCandidate& o, Quarn3D_Effect* effect) {
    s_drawn.push_back(&o);
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!effect || !engine || !engine->m_device) return;
    struct V {
        // Position, normal and one texture coordinate pair; the layout must match the kPosNormTex1
        // format named in the draw call.
        float p[3], n[3], t[2];
    };
    const Vector3 c = o.sphere.centre;
    const float r = o.sphere.radius;
    // The corners are already in world space, hence the identity world matrix below. The normals
    // point along -z, back towards a sun shining along +z.
    const V quad[4] = {{{c.x - r, c.y + r, c.z}, {0, 0, -1}, {0, 0}},
                       {{c.x + r, c.y + r, c.z}, {0, 0, -1}, {1, 0}},
                       {{c.x + r, c.y - r, c.z}, {0, 0, -1}, {1, 1}},
                       {{c.x - r, c.y - r, c.z}, {0, 0, -1}, {0, 1}}};
    Quarn3D_SetWorldParameters(effect, Matrix34Identity);
    // With culling off, the winding of the fan as seen from the light does not matter.
    effect->SetRenderState(RS_CULLMODE, CULL_NONE);
    engine->m_device->DrawTriangleFanUP(quad, 4, kPosNormTex1, nullptr, nullptr, 0, effect);
}

// The pointers do not own anything: they lead to candidates local to a test. World hands out the
// address of this list, so a test can refill it between two updates without installing the hooks
// again.
std::vector<Quarn3D_ShadowCandidate*> s_world;
const std::vector<Quarn3D_ShadowCandidate*>* World() { return &s_world; }

// Light-space depth of world z for a receiver at the origin of radius r
// under a light shining along +z.
float DepthAt(float z, float r) {
    // The near distance cancels out, leaving (z + g_fCamDist + r) / (g_fCamDist + 2r). The far
    // side of the sphere, z = r, gives exactly 1. For r = 10, an object at z = -8 gives
    // (g_fCamDist + 2) / (g_fCamDist + 20), and one at 0 gives (g_fCamDist + 10) / (g_fCamDist +
    // 20), so nearer the sun means smaller.
    const float eyeZ = -(g_fCamNear + g_fCamDist + r);
    const float farZ = 2.0f * r + g_fCamNear + g_fCamDist;
    return (z - eyeZ - g_fCamNear) / (farZ - g_fCamNear);
}

// Gives the texels row by row without padding, so texel (x, y) is at y * width + x. The result is
// empty when the texture has no level surface, so callers assert the size before they index.
std::vector<float> ReadMap(Device* device, Texture* texture) {
    std::vector<float> out;
    Surface* level = nullptr;
    Surface* plain = nullptr;
    if (texture->GetSurfaceLevel(0, &level) != S_OK) return out;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(level->Width(), level->Height(), FMT_R32F, POOL_SYSTEMMEM,
                                                  &plain),
              S_OK);
    // The render target is copied into a system-memory surface first, and that surface is the one
    // locked for reading.
    EXPECT_EQ(device->GetRenderTargetData(level, plain), S_OK);
    LockedRect locked;
    if (plain->LockRect(&locked, nullptr, 0) == S_OK) {
        // The pitch counts bytes and may be larger than a row of floats, so each row is located
        // separately instead of copying the block in one go.
        for (uint32_t y = 0; y < plain->Height(); ++y) {
            const auto* row =
                reinterpret_cast<const float*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch);
            out.insert(out.end(), row, row + plain->Width());
        }
        plain->UnlockRect();
    }
    plain->Release();
    level->Release();
    return out;
}

// Adds the shadow system's global state to the shader fixture. TearDown works from the top down:
// shadow resources go while the device still exists, and the camera is deleted before the base
// class shuts the engine down along with its databases.
class ShadowFixture : public ShaderFixture {
protected:
    void TearDown() override {
        Quarn3D_ReleaseShadowResources();
        Quarn3D_SetShadowHooks({});
        // The format switch and the disable flag outlive a test; if the failed-map test left them
        // set, later tests would get no shadows.
        SetFormatDisabled(FMT_R32F, false);
        g_bDisableShadows = 0;
        s_drawn.clear();
        s_world.clear();
        delete m_camera;
        m_camera = nullptr;
        ShaderFixture::TearDown();
    }
    // An engine with the starter effects, a sun shining along +z and a
    // camera of a 200-pixel-wide view with a right-angle field of view.
    void StartScene(int quality) {
        // The model goes into the tree before Start mounts it; it is there for the test that walks
        // a real model.
        m_tree.Write("q3d/varrak_cruiser.q3d",
                     ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/varrak_cruiser.q3d"));
        Start(200, 150);
        // The engine was given a pointer to m_settings, so a quality changed after Start still
        // takes effect.
        m_settings.m_shadowQuality = quality;
        // With the list emptied first, the sun is the sole light and therefore the dominant one.
        m_engine->ClearLights();
        m_engine->AddLight(&m_sun, Quarn3D_Color(1, 1, 1), Matrix34Identity);
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "ShadowCamera");
        // A right angle across 200 pixels means a sphere of radius r at distance d has a radius of
        // r * 100 / d on screen. ViewAt solves this for d: for r = 10 and 80 pixels the camera
        // stands 12.5 away.
        m_camera->m_fov = 1.5707964f;
        m_camera->SetViewport(Rect2f(0.0f, 0.0f, 200.0f, 150.0f));
        Quarn3D_ShadowHooks hooks;
        hooks.worldObjects = &World;
        hooks.drawObject = &DrawQuad;
        Quarn3D_SetShadowHooks(hooks);
    }
    // Places the camera so that a sphere of radius r at the origin is s
    // pixels in radius on screen.
    void ViewAt(float r, float s) { m_camera->SetTransform(At(0.0f, 0.0f, -(r * 100.0f / s))); }

    // Light entries keep a pointer to their light, so the sun is a member: it lives until after
    // TearDown has shut the engine down.
    Quarn3D_Directional_Light m_sun{nullptr, nullptr, "sun"};
    Quarn3D_Camera* m_camera = nullptr;
};

}  // namespace

// The expected edges follow the largest power of two not above the on-screen radius: halved at
// quality 1, kept at 2, doubled at 3 and above. A radius of 100 gives 64, so 32 at quality 1 and
// 128 at quality 3. Results under 32 mean no map (0) at qualities 1 and 2, while quality 3 falls
// back to 32, even for radius 0. Quality 0 makes no map at any size.
TEST_F(EngineFixture, ShadowMapEdgesFollowTheQualityAndTheSizeOnScreen) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    struct Case {
        int quality;
        float radius;
        int edge;
    } cases[] = {{1, 100.0f, 32},  {3, 100.0f, 128}, {0, 2000.0f, 0},   {1, 63.9f, 0},
                 {1, 511.9f, 128}, {1, 512.0f, 256}, {2, 32.0f, 32},    {2, 31.9f, 0},
                 {2, 600.0f, 512}, {3, 0.0f, 32},    {3, 512.0f, 1024}, {7, 200.0f, 256}};
    for (const Case& c : cases) {
        // The size function reads the engine's settings on each call, so one engine, never
        // initialised, serves all cases.
        m_settings.m_shadowQuality = c.quality;
        EXPECT_EQ(Quarn3D_ShadowMapSizeFor(c.radius), c.edge) << "quality " << c.quality << ", " << c.radius;
    }
}

// The outcome depends on the order of the lights. A far-reaching point light replaces a
// directional light found before it whatever its brightness, but a directional light replaces an
// earlier point light only by being brighter.
TEST_F(EngineFixture, TheDominantLightPrefersPointLightsOverSunsAndThenTheBrightest) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    Quarn3D_Directional_Light sun(nullptr, nullptr, "sun");
    Quarn3D_Point_Light star(nullptr, nullptr, "star"), lamp(nullptr, nullptr, "lamp");
    star.m_range = 20000.0f;
    lamp.m_range = 10000.0f;  // not above 10000: never a candidate
    // A directional light, then a dimmer point light of range 20000.
    m_engine->AddLight(&sun, Quarn3D_Color(1, 1, 1), Matrix34Identity);
    m_engine->AddLight(&star, Quarn3D_Color(0.1f, 0.1f, 0.1f), Matrix34Identity);
    ASSERT_NE(Quarn3D_FindDominantLight(), nullptr);
    EXPECT_EQ(Quarn3D_FindDominantLight()->m_light, &star);
    // The other order: the brighter directional light wins.
    m_engine->ClearLights();
    m_engine->AddLight(&star, Quarn3D_Color(0.1f, 0.1f, 0.1f), Matrix34Identity);
    m_engine->AddLight(&sun, Quarn3D_Color(1, 1, 1), Matrix34Identity);
    EXPECT_EQ(Quarn3D_FindDominantLight()->m_light, &sun);
    // A dimmer directional light after the point light does not.
    m_engine->ClearLights();
    m_engine->AddLight(&star, Quarn3D_Color(0.5f, 0.5f, 0.5f), Matrix34Identity);
    // Equal red and green leave blue to decide: 0.4 against 0.5 makes the sun slightly dimmer than
    // the star.
    m_engine->AddLight(&sun, Quarn3D_Color(0.5f, 0.5f, 0.4f), Matrix34Identity);
    EXPECT_EQ(Quarn3D_FindDominantLight()->m_light, &star);
    // Neither a sun nor a far-reaching light: none.
    m_engine->ClearLights();
    m_engine->AddLight(&lamp, Quarn3D_Color(1, 1, 1), Matrix34Identity);
    EXPECT_EQ(Quarn3D_FindDominantLight(), nullptr);
    // The lights are locals of this test while the engine lives on until TearDown, so its list
    // must not keep pointers to them.
    m_engine->ClearLights();
}

// Each row names one change to a plain craft and the three answers expected after it. The rules
// are independent: a cloaking craft still receives but casts nothing, while scrap casts but does
// not receive.
TEST(ShadowRules, ReceiversOccludersAndAlwaysOccluders) {
    struct Case {
        const char* what;
        void (*set)(Quarn3D_ShadowCandidate&);
        bool receiver, occluder, always;
    } cases[] = {
        {"a craft", [](Quarn3D_ShadowCandidate&) {}, true, true, false},
        {"hidden", [](Quarn3D_ShadowCandidate& c) { c.hidden = true; }, false, false, false},
        {"kind 0x1", [](Quarn3D_ShadowCandidate& c) { c.kindBits |= 0x1; }, false, true, false},
        {"kind 0x2000", [](Quarn3D_ShadowCandidate& c) { c.kindBits |= 0x2000; }, false, false, false},
        {"kind 0x1000000", [](Quarn3D_ShadowCandidate& c) { c.kindBits |= 0x1000000; }, false, true, false},
        {"a dark planet", [](Quarn3D_ShadowCandidate& c) { c.planet = true; }, false, true, true},
        {"a shining planet",
         [](Quarn3D_ShadowCandidate& c) {
             // Giving off light cancels everything a dark planet is allowed: it neither occludes
             // nor counts as an always-occluder.
             c.planet = true;
             c.emitsLight = true;
         },
         false, false, false},
        {"scrap", [](Quarn3D_ShadowCandidate& c) { c.scrap = true; }, false, true, false},
        {"no-shadow class", [](Quarn3D_ShadowCandidate& c) { c.noShadow = 1; }, false, false, false},
        {"cloaking", [](Quarn3D_ShadowCandidate& c) { c.cloaking = true; }, true, false, false},
        {"game-object flag", [](Quarn3D_ShadowCandidate& c) { c.objectFlag = 1; }, true, false, false},
        {"flag without kind 0x8",
         [](Quarn3D_ShadowCandidate& c) {
             // This removes bit 0x8. The object flag blocks casting only together with that bit,
             // so here the craft remains an occluder, unlike in the row before.
             c.kindBits = 0x4;
             c.objectFlag = 1;
         },
         true, true, false},
        {"kind 0x400", [](Quarn3D_ShadowCandidate& c) { c.kindBits |= 0x400; }, true, true, true},
        {"kind 0x200 cloaking",
         [](Quarn3D_ShadowCandidate& c) {
             c.kindBits |= 0x200;
             c.cloaking = true;
         },
         true, false, false},
    };
    for (const Case& c : cases) {
        // A fresh candidate for every row, so that no change leaks into the next one.
        Quarn3D_ShadowCandidate o = Object(0, 0, 0, 1);
        c.set(o);
        EXPECT_EQ(Quarn3D_ShadowReceiverEligible(o), c.receiver) << c.what;
        EXPECT_EQ(Quarn3D_ShadowOccluderEligible(o), c.occluder) << c.what;
        EXPECT_EQ(Quarn3D_ShadowAlwaysOccluder(o), c.always) << c.what;
    }
}

TEST(ShadowRules, OccludersOutsideTheLightSpaceBoxAreCulled) {
    Quarn3D_Directional_Light sun(nullptr, nullptr, "sun");
    Quarn3D_LightEntry light{&sun, Quarn3D_Color(1, 1, 1), Matrix34Identity, 1};
    Quarn3D_ShadowCandidate o = Object(0, 0, 0, 10);
    Quarn3D_Shadow shadow;
    // The arguments after the light are the map's edge, the receiver whose sphere shapes the box,
    // and whether the shadow is a small one.
    shadow.Build(&light, 64, &o, false);
    // The box spans x and y within 10 of the centre, from the near plane in
    // front of the light's eye to 20 beyond the far side of the sphere.
    Quarn3D_ShadowCandidate beside = Object(13, 0, 0, 2), touching = Object(12, 0, 0, 2),
                            above = Object(0, 25, -500, 2), behind = Object(0, 0, 35, 2),
                            between = Object(3, -3, -5000, 1), near = Object(0, 0, -10011, 1);
    // At the sides, touching counts as inside: x = 12 with radius 2 reaches back to 10 and stays,
    // while x = 13 reaches only 11 and is dropped. Behind the receiver the limit is 10 + 20 = 30,
    // and the object at 35 starts at 33. Towards the sun even z = -5000 stays.
    for (Quarn3D_ShadowCandidate* p : {&beside, &touching, &above, &behind, &between, &near, &o})
        shadow.AddOccluder(p, p->sphere.centre, p->sphere.radius, false);
    // The survivors keep the order in which they were added. The receiver was offered too but is
    // not listed as its own occluder.
    EXPECT_EQ(shadow.m_occluders, (std::vector<Quarn3D_ShadowCandidate*>{&touching, &between, &near}));
    // A small shadow keeps only always-occluders.
    Quarn3D_Shadow small;
    small.Build(&light, 32, &o, true);
    small.AddOccluder(&between, between.sphere.centre, 1.0f, false);
    EXPECT_TRUE(small.m_occluders.empty());
    // The last argument says whether the object is an always-occluder; it alone changes the answer
    // for the same object.
    small.AddOccluder(&between, between.sphere.centre, 1.0f, true);
    EXPECT_EQ(small.m_occluders.size(), 1u);
}

// Case is ignored. Logo names must match as a whole, so "logos" and "l_logo2" still cast, while
// "in_" counts only at the start, so "win_" casts too. A null name is accepted and skips nothing.
TEST(ShadowRules, LogoAndInteriorMeshesCastNothing) {
    for (const char* name : {"L_LOGO", "l_logo", "VXLogo", "r_logo", "Logo", "in_bridge", "IN_hold"})
        EXPECT_TRUE(Quarn3D_ShadowSkipsMesh(name)) << name;
    // The list type is spelled out because string literals and nullptr together give the compiler
    // no common element type to deduce.
    for (const char* name : std::initializer_list<const char*>{"hull", "logos", "l_logo2", "win_", nullptr})
        EXPECT_FALSE(Quarn3D_ShadowSkipsMesh(name)) << (name ? name : "null");

    // The walk's callback hands only castable meshes to the renderer.
    static std::vector<Quarn3D_SimpleMesh*> drawn;
    // The list is static because the hook is a lambda without captures, which can reach only
    // static data; it therefore has to be emptied before use.
    drawn.clear();
    Quarn3D_ShadowHooks hooks;
    hooks.drawFlaggedMesh = [](Quarn3D_SimpleMesh* mesh, Quarn3D_Effect*) { drawn.push_back(mesh); };
    Quarn3D_SetShadowHooks(hooks);
    Quarn3D_Mesh logo(nullptr, nullptr, "L_LOGO"), hull(nullptr, nullptr, "hull");
    // Both meshes get the same flag, leaving the name as the one difference that can decide.
    logo.flags |= 0x20;
    hull.flags |= 0x20;
    ShadowCallback callback(nullptr);
    // The skipped logo returns the same 0 as the drawn hull, so the result does not tell whether a
    // mesh was drawn.
    EXPECT_EQ(callback.Visit(&logo), 0);
    EXPECT_EQ(callback.Visit(&hull), 0);
    // This test has no fixture to reset the hooks, and the installed one would otherwise stay in
    // place for later tests.
    Quarn3D_SetShadowHooks({});
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], static_cast<Quarn3D_SimpleMesh*>(&hull));
}

// At quality 1 a radius of 80 pixels gives 64 halved, an edge of 32, and the shadow is marked
// small. Such a shadow draws always-occluders only, leaving out ordinary craft and the receiver
// itself.
TEST_F(ShadowFixture, ASmallReceiverDrawsOnlyAlwaysOccludersAndTheMapHoldsTheirDepth) {
    StartScene(1);
    EXPECT_EQ(Quarn3D_ShadowDepthStencil(), nullptr) << "not made at the device reset";
    // The counter runs on across tests, so only the difference from this starting value means
    // anything.
    const int made = Quarn3D_ShadowMapsCreated();
    Quarn3D_Instance ship;
    Quarn3D_ShadowCandidate receiver = Object(0, 0, 0, 10);
    receiver.instance = &ship;
    Quarn3D_ShadowCandidate craft = Object(0, 0, -8, 2);  // between it and the sun
    s_world = {&receiver, &craft};
    ViewAt(10.0f, 80.0f);

    // Below the cutoff and no always-occluder near: no map is drawn.
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    // A receiver gets its frame entry even when nothing is drawn for it; what is missing is the
    // texture and the link from the ship.
    ASSERT_EQ(Quarn3D_FrameShadows().size(), 1u);
    EXPECT_EQ(Quarn3D_FrameShadows()[0]->m_small, 1);
    EXPECT_EQ(Quarn3D_FrameShadows()[0]->m_edge, 32);
    EXPECT_TRUE(s_drawn.empty());
    EXPECT_EQ(Quarn3D_ShadowMapsCreated(), made);
    EXPECT_EQ(ship.m_shadow, nullptr);
    Quarn3D_FreeFrameShadows();

    // A station (an always-occluder) in the way: the map shows it, not the ship.
    Quarn3D_ShadowCandidate station = Object(0, 0, -8, 2, 0x400 | 0x8);
    // Also an always-occluder, but at x = 100 it is far outside the box of 10 around the receiver,
    // so culling has to remove it.
    Quarn3D_ShadowCandidate farAway = Object(100, 0, -8, 2, 0x400 | 0x8);
    s_world = {&receiver, &craft, &station, &farAway};
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    ASSERT_EQ(s_drawn.size(), 1u);
    EXPECT_EQ(s_drawn[0], &station);
    ASSERT_NE(ship.m_shadow, nullptr);
    EXPECT_EQ(ship.m_shadow->size, 32);
    EXPECT_EQ(ship.m_shadow->light, &m_sun);
    auto* map = static_cast<Texture*>(ship.m_shadow->texture);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetFormat(), FMT_R32F);
    const std::vector<float> depth = ReadMap(Dev(), map);
    ASSERT_EQ(depth.size(), 32u * 32u);
    // The map's 32 texels span 20 units, 0.625 each. The station's square of 4 units covers about
    // 6 texels around the middle, so texels 15 and 16 are on it, while texel 2 lies some 8.4 units
    // from the centre and keeps the cleared value 0.
    EXPECT_NEAR(depth[16 * 32 + 16], DepthAt(-8.0f, 10.0f), 1e-5f) << "the station's depth";
    EXPECT_NEAR(depth[15 * 32 + 15], DepthAt(-8.0f, 10.0f), 1e-5f);
    EXPECT_EQ(depth[2 * 32 + 2], 0.0f) << "outside the station: cleared, the ship is not drawn";

    // The ship draws with its shadow's light as the primary light.
    m_engine->SetCurrentInstance(&ship);
    // The primary mark comes from the shadow linked to the current instance, so the gathering has
    // to happen before the frame's shadows are freed.
    const std::vector<Quarn3D_EffectLight> lights = Quarn3D_GatherEffectLights({0, 0, 0}, 10.0f);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].primary, 1);
    m_engine->SetCurrentInstance(nullptr);

    Quarn3D_FreeFrameShadows();
    // Freeing the frame unlinks the shadow from the ship, but the texture survives in the pool for
    // the next frame.
    EXPECT_EQ(ship.m_shadow, nullptr);
    EXPECT_EQ(Quarn3D_PooledShadowMapCount(), 1);
}

TEST_F(ShadowFixture, ABigReceiverShadowsItselfAndNoTextureIsMadeAfterWarmUp) {
    StartScene(3);
    const int made = Quarn3D_ShadowMapsCreated();
    Quarn3D_Instance ship;
    Quarn3D_ShadowCandidate receiver = Object(0, 0, 0, 10);
    receiver.instance = &ship;
    Quarn3D_ShadowCandidate craft = Object(0, 0, -8, 2);
    s_world = {&receiver, &craft};
    ViewAt(10.0f, 100.0f);
    // The first frame creates the map and the other four must take it from the pool, hence made +
    // 1 after each of them.
    for (int frame = 0; frame < 5; ++frame) {
        s_drawn.clear();
        Quarn3D_UpdateShadows({&receiver}, m_camera);
        ASSERT_EQ(Quarn3D_FrameShadows().size(), 1u);
        EXPECT_EQ(Quarn3D_FrameShadows()[0]->m_edge, 128);
        // The receiver is drawn last, after its occluders, and comes from the shadow code itself,
        // because culling does not list it.
        EXPECT_EQ(s_drawn, (std::vector<const Quarn3D_ShadowCandidate*>{&craft, &receiver}));
        // Reading the last frame checks a map that has been reused several times, so leftovers
        // from earlier frames would show up here.
        if (frame == 4) {
            const std::vector<float> depth = ReadMap(Dev(), static_cast<Texture*>(ship.m_shadow->texture));
            ASSERT_EQ(depth.size(), 128u * 128u);
            EXPECT_NEAR(depth[64 * 128 + 64], DepthAt(-8.0f, 10.0f), 1e-5f) << "the craft is nearer the sun";
            // Texel 4 is about 9.3 units from the centre: beyond the craft's radius of 2 but still
            // on the ship's square of 10.
            EXPECT_NEAR(depth[4 * 128 + 4], DepthAt(0.0f, 10.0f), 1e-5f) << "the ship itself";
        }
        Quarn3D_FreeFrameShadows();
        EXPECT_EQ(Quarn3D_ShadowMapsCreated(), made + 1) << "frame " << frame;
    }
    // A second receiver of the same size needs a second map, once.
    Quarn3D_ShadowCandidate other = Object(0, 0, 0, 10);
    for (int frame = 0; frame < 3; ++frame) {
        // Both receivers are alive in the same frame, so they cannot share one map. The pool then
        // holds two, and the later frames create no more.
        Quarn3D_UpdateShadows({&receiver, &other}, m_camera);
        Quarn3D_FreeFrameShadows();
    }
    EXPECT_EQ(Quarn3D_ShadowMapsCreated(), made + 2);
    EXPECT_EQ(Quarn3D_PooledShadowMapCount(), 2);
    EXPECT_NE(Quarn3D_ShadowDepthStencil(), nullptr) << "made for the first map";
    // Device loss takes the maps and the surface; the first map after it
    // brings the surface back.
    Quarn3D_ReleaseShadowResources();
    EXPECT_EQ(Quarn3D_PooledShadowMapCount(), 0);
    EXPECT_EQ(Quarn3D_ShadowDepthStencil(), nullptr);
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    Quarn3D_FreeFrameShadows();
    EXPECT_NE(Quarn3D_ShadowDepthStencil(), nullptr);
}

TEST_F(ShadowFixture, AFailedMapTurnsShadowsAndTheOptionOff) {
    StartScene(2);
    // Two receivers, to show that the first failure does not stop the rest of the current frame:
    // each still tries to create its map.
    Quarn3D_ShadowCandidate receiver = Object(0, 0, 0, 10), other = Object(3, 0, 0, 10);
    s_world = {&receiver};
    ViewAt(10.0f, 150.0f);
    SetFormatDisabled(FMT_R32F, true);
    Quarn3D_UpdateShadows({&receiver, &other}, m_camera);
    EXPECT_EQ(g_bDisableShadows, 1);
    // A failure sets the global flag and also turns off the user's setting, so the options agree
    // with what is drawn.
    EXPECT_EQ(m_settings.m_shadows, 0);
    EXPECT_FALSE(Quarn3D_ShadowsActive());
    EXPECT_EQ(s_drawn.size(), 0u);
    int reported = 0;
    for (const std::string& w : HookRecorder::Warnings())
        if (w.find("pDev->CreateTexture") != std::string::npos) ++reported;
    EXPECT_EQ(reported, 2) << "both maps were attempted and reported";
    EXPECT_EQ(Quarn3D_FrameShadows().size(), 2u);
    Quarn3D_FreeFrameShadows();
    // Later frames make no shadows at all.
    SetFormatDisabled(FMT_R32F, false);
    // The format works again by now, so the empty frame shows that it is the remembered failure
    // that keeps shadows off.
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    EXPECT_TRUE(Quarn3D_FrameShadows().empty());
}

TEST_F(ShadowFixture, TheSwitchReleasesAndRemakesTheShadowResources) {
    StartScene(2);
    Quarn3D_ShadowCandidate receiver = Object(0, 0, 0, 10);
    s_world = {&receiver};
    ViewAt(10.0f, 150.0f);
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    Quarn3D_FreeFrameShadows();
    ASSERT_NE(Quarn3D_ShadowDepthStencil(), nullptr);
    EXPECT_EQ(Quarn3D_PooledShadowMapCount(), 1);

    Quarn3D_SetShadowsEnabled(false);
    EXPECT_EQ(m_settings.m_shadows, 0);
    // Switching off releases the pooled maps and the depth surface at once, not at the next
    // update.
    EXPECT_EQ(Quarn3D_ShadowDepthStencil(), nullptr);
    EXPECT_EQ(Quarn3D_PooledShadowMapCount(), 0);
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    EXPECT_TRUE(Quarn3D_FrameShadows().empty());

    Quarn3D_SetShadowsEnabled(true);
    EXPECT_EQ(m_settings.m_shadows, 1);
    // Switching back on makes the depth surface immediately, whereas after start-up it is made
    // only with the first map.
    EXPECT_NE(Quarn3D_ShadowDepthStencil(), nullptr);
    // No dominant light: no shadows this frame.
    m_engine->ClearLights();
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    EXPECT_TRUE(Quarn3D_FrameShadows().empty());
}

TEST_F(ShadowFixture, APlanetOccluderDrawsTintedAndTheCameraGetsItsViewBack) {
    StartScene(2);
    m_engine->SetCamera(m_camera);
    // Holds, for each drawn object, whether the colour override was on and the shade in force;
    // static so that the capture-free hook can reach it.
    static std::vector<std::pair<bool, float>> seen;
    seen.clear();
    Quarn3D_ShadowHooks hooks;
    hooks.worldObjects = &World;
    hooks.drawObject = [](const Quarn3D_ShadowCandidate& o, Quarn3D_Effect* effect) {
        const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        float shade = 0.0f;
        // Copies the bytes of the stored element into a float, so its bit pattern is read as a
        // float without any conversion.
        std::memcpy(&shade, &engine->m_overrideColor[1], sizeof(shade));
        seen.emplace_back(engine->m_colorOverrideOn, shade);
        DrawQuad(o, effect);
    };
    Quarn3D_SetShadowHooks(hooks);
    Quarn3D_ShadowCandidate receiver = Object(0, 0, 0, 10);
    // With no kind bits at all, the planet qualifies as an occluder through its planet flag alone.
    Quarn3D_ShadowCandidate planet = Object(0, 0, -40, 6, 0);
    planet.planet = true;
    planet.planetShade = 0.25f;
    s_world = {&planet, &receiver};
    ViewAt(10.0f, 150.0f);
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].first) << "the planet draws with the colour override";
    EXPECT_EQ(seen[0].second, 0.25f);
    EXPECT_FALSE(seen[1].first) << "and the ship after it without";
    EXPECT_FALSE(m_engine->m_colorOverrideOn);
    // Drawing the map needs a render target and a view of its own, so the camera's viewport and
    // the device's target must both be put back before the scene is drawn.
    EXPECT_EQ(m_camera->GetViewport().width, 200.0f);
    EXPECT_EQ(m_camera->GetViewport().height, 150.0f);
    Viewport v;
    Dev()->GetViewport(&v);
    EXPECT_EQ(v.width, 200u) << "the back buffer is the target again";
    // This receiver has no instance to carry a link, so the texture is taken from the frame's
    // shadow entry.
    const std::vector<float> depth =
        ReadMap(Dev(), static_cast<Texture*>(Quarn3D_FrameShadows()[0]->m_texture));
    ASSERT_EQ(depth.size(), 128u * 128u);
    EXPECT_NEAR(depth[64 * 128 + 64], DepthAt(-40.0f, 10.0f), 1e-5f) << "the planet is nearest the sun";
    Quarn3D_FreeFrameShadows();
    // TearDown deletes m_camera while the engine still exists, so the engine must let go of it
    // first.
    m_engine->SetCamera(nullptr);
}

TEST_F(ShadowFixture, WithoutADrawingHookTheOccludersModelIsWalkedIntoTheMap) {
    StartScene(2);
    Quarn3D_ShadowHooks hooks;
    // drawObject is left empty on purpose: the shadow code then draws the model of the occluder's
    // instance itself.
    hooks.worldObjects = &World;
    Quarn3D_SetShadowHooks(hooks);
    // The bulkiest starter cruiser broadside to the sun: its hull covers a
    // fair share of the map.
    Quarn3D_Instance cruiser;
    cruiser.SetModel("varrak_cruiser");
    ASSERT_NE(cruiser.GetDatabase(), nullptr);
    cruiser.SetTransform(Matrix34RotationY(1.5707964f));
    // It has no instance, and so no model of its own that could add to the covered texels.
    Quarn3D_ShadowCandidate receiver = Object(0, 0, 0, 60);  // a region of space around the cruiser
    Quarn3D_ShadowCandidate occluder = Object(0, 0, 0, 40);
    occluder.instance = &cruiser;
    s_world = {&occluder};
    ViewAt(60.0f, 150.0f);
    const uint64_t draws = Dev()->GetDrawCount();
    Quarn3D_UpdateShadows({&receiver}, m_camera);
    ASSERT_EQ(Quarn3D_FrameShadows().size(), 1u);
    EXPECT_GT(Dev()->GetDrawCount(), draws);
    const std::vector<float> depth =
        ReadMap(Dev(), static_cast<Texture*>(Quarn3D_FrameShadows()[0]->m_texture));
    ASSERT_EQ(depth.size(), 128u * 128u);
    int covered = 0;
    for (float d : depth) {
        // Zero is the cleared value, so such a texel was not hit by the hull and has no depth to
        // check.
        if (d == 0.0f) continue;
        ++covered;
        // Every depth drawn must lie between the two ends of the receiver's sphere, z = -60 and z
        // = 60; the latter is exactly 1.
        ASSERT_GE(d, DepthAt(-60.0f, 60.0f) - 1e-5f);
        ASSERT_LE(d, DepthAt(60.0f, 60.0f) + 1e-5f);
    }
    // One fiftieth of the 16384 texels is 327, a low bar that a few stray texels would still miss.
    EXPECT_GT(covered, 128 * 128 / 50) << "the hull shows in the map";
    EXPECT_LT(covered, 128 * 128) << "and space around it stays clear";
    Quarn3D_FreeFrameShadows();
}

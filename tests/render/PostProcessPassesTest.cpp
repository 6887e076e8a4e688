// Glow, cloak and bloom after the scene, read back from llvmpipe: where the
// reduced passes draw and how the composites stretch them, the bright pass
// alone, the debug view, the skipped passes and lists, and the capture.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShaderFixture.h"
#include "platform/PlatImage.h"
#include "render/Quarn3D_Device.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"

using namespace plat::gfx;

namespace {

using Picture = std::vector<uint32_t>;  // 0xAARRGGBB, rows from the top

// An instance whose glow and cloak are known rectangles of the pass's
// viewport, recording how it was asked to draw.
class FakeInstance : public Quarn3D_Instance {
public:
    FakeInstance(const Quarn3D_Rect& glow, const Quarn3D_Color& color) : m_rect(glow), m_color(color) {}
    void RenderGlow(Quarn3D_Camera*, bool withInterior) override {
        m_glowCalls.push_back(withInterior);
        Quarn3D_GraphicsEngine::Get()->m_device->FillRect(m_rect, m_color, 1.0f);
    }
    void RenderCloaked(Quarn3D_Camera*) override {
        ++m_cloakCalls;
        Quarn3D_GraphicsEngine::Get()->m_device->FillRect(m_rect, m_color, 1.0f);
    }
    Quarn3D_Rect m_rect;
    Quarn3D_Color m_color;
    std::vector<bool> m_glowCalls;
    int m_cloakCalls = 0;
};

struct Variables {
    int glows = g_EnableGlows, bloom = g_bEnableBloom, passes = g_BloomPassCount, debug = g_debugGlow;
    ~Variables() {
        g_EnableGlows = glows;
        g_bEnableBloom = bloom;
        g_BloomPassCount = passes;
        g_debugGlow = debug;
    }
};

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
int Green(uint32_t c) { return Channel(c, 8); }

class PostProcessFixture : public ShaderFixture {
protected:
    void Begin(int width, int height) {
        // Viewports are set on the device-owning thread only.
        Quarn3D_SetDeviceOwnerThread();
        Start(width, height);
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "PostCamera");
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        m_previous = m_engine->SetCamera(m_camera);
        D()->SetCamera(m_camera);
        m_width = width;
        m_height = height;
    }
    void TearDown() override {
        if (m_engine) {
            m_engine->SetCamera(m_previous);
            for (auto* list : {&m_engine->m_frameInstances, &m_engine->m_glowInstances,
                               &m_engine->m_deferredInstances, &m_engine->m_separateGlowInstances})
                list->clear();
        }
        delete m_camera;
        ShaderFixture::TearDown();
    }
    Quarn3D_Device* D() { return m_engine->m_device; }
    Quarn3D_Rect Whole() const { return {0, 0, float(m_width), float(m_height)}; }
    // The back buffer in one colour, then the scene ends.
    void Scene(uint32_t background, const Quarn3D_Rect* square, float grey) {
        ASSERT_EQ(Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, background, 1.0f, 0),
                  S_OK);
        if (square) D()->FillRect(*square, {grey, grey, grey}, 1.0f);
        D()->EndScene3D();
    }
    Picture Read(Surface* target) {
        Picture out;
        Surface* plain = nullptr;
        if (!target || Dev()->CreateOffscreenPlainSurface(target->Width(), target->Height(), FMT_A8R8G8B8,
                                                          POOL_SYSTEMMEM, &plain) != S_OK)
            return out;
        LockedRect locked;
        if (Dev()->GetRenderTargetData(target, plain) == S_OK &&
            plain->LockRect(&locked, nullptr, 0) == S_OK) {
            for (uint32_t y = 0; y < target->Height(); ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                                    y * uint32_t(locked.pitch));
                out.insert(out.end(), row, row + target->Width());
            }
            plain->UnlockRect();
        }
        plain->Release();
        return out;
    }
    Picture Read(Texture* texture) {
        Surface* s = nullptr;
        if (!texture || texture->GetSurfaceLevel(0, &s) != S_OK) return {};
        Picture p = Read(s);
        s->Release();
        return p;
    }
    Picture Back() { return Read(D()->m_savedBackBuffer); }
    uint32_t At(const Picture& p, int x, int y) const {
        return p.at(size_t(y) * size_t(m_width) + size_t(x));
    }
    void LoseAndReset() {
        SimulateDeviceLost(true);
        EXPECT_EQ(FramePresent(), D3DERR_DEVICELOST);
        RecoveryStep();
        ASSERT_FALSE(IsDeviceLost());
        D()->SetCamera(m_camera);
    }

    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Camera* m_previous = nullptr;
    int m_width = 0, m_height = 0;
};

}  // namespace

TEST_F(PostProcessFixture, BloomFillsTheTopLeftQuarterAndTheCompositeStretchesIt) {
    Variables keep;
    Begin(256, 192);
    D()->MakePostProcessTargets();
    ASSERT_NE(D()->m_bloomTexture, nullptr);
    // A grey square in the lower right; the bloom target marked green first,
    // so what the passes write shows against it.
    const Quarn3D_Rect square{152, 112, 16, 16};
    const Quarn3D_Rect whole = Whole();
    D()->SetRenderTarget(D()->m_bloomTexture, D()->m_bloomSurface, nullptr, true, false, nullptr,
                         0xFF00FF00u);
    D()->RestoreBackBuffer(&whole);
    Scene(0xFF000000u, &square, 0.5f);
    EXPECT_TRUE(D()->m_sceneCopyPending);
    ASSERT_EQ(D()->RenderPostProcess(), 0);
    EXPECT_FALSE(D()->m_sceneCopyPending);

    // The scene texture is the picture as the scene ended.
    const Picture scene = Read(D()->m_sceneTexture);
    EXPECT_NEAR(Green(At(scene, 160, 120)), 128, 2);
    EXPECT_EQ(At(scene, 10, 10) & 0xFFFFFFu, 0u);

    // The bloom passes wrote the top-left quarter (128 x 96) and nothing else.
    const Picture bloom = Read(D()->m_bloomTexture);
    for (auto [x, y] : {std::pair{128, 10}, {10, 96}, {255, 191}, {200, 20}})
        EXPECT_EQ(At(bloom, x, y), 0xFF00FF00u) << x << "," << y;
    for (auto [x, y] : {std::pair{127, 95}, {10, 10}, {80, 60}})
        EXPECT_NE(At(bloom, x, y), 0xFF00FF00u) << x << "," << y;
    // The glow target holds the blurred square at half size in that quarter.
    const Picture glow = Read(D()->m_glowTexture);
    EXPECT_GT(Green(At(glow, 80, 60)), 8);
    EXPECT_EQ(At(glow, 160, 120) & 0xFFFFFFu, 0u);

    // The composite stretches the quarter back over the screen: the halo is
    // around the square, brighter in its middle, even on both sides, and
    // nothing is left where the quarter itself lies.
    const Picture back = Back();
    const int middle = Green(At(back, 160, 120));
    EXPECT_GT(middle, 128 + 8);
    const int left = Green(At(back, 144, 120)), right = Green(At(back, 175, 120));
    EXPECT_GT(left, 4);
    EXPECT_NEAR(left, right, 4);
    const int above = Green(At(back, 160, 104)), below = Green(At(back, 160, 135));
    EXPECT_GT(above, 4);
    EXPECT_NEAR(above, below, 4);
    EXPECT_EQ(At(back, 80, 60) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(back, 10, 10) & 0xFFFFFFu, 0u);
}

TEST_F(PostProcessFixture, NoBloomPassesCompositeTheBrightPassUnblurred) {
    Variables keep;
    g_BloomPassCount = 0;
    Begin(256, 192);
    const Quarn3D_Rect square{152, 112, 16, 16};
    Scene(0xFF000000u, &square, 0.5f);
    ASSERT_EQ(D()->RenderPostProcess(), 0);
    // 0.5 - 0.08 of white over the grey, with sharp edges.
    const int bright = 107;
    const Picture glow = Read(D()->m_glowTexture);
    EXPECT_NEAR(Green(At(glow, 80, 60)), bright, 3);
    const Picture back = Back();
    EXPECT_NEAR(Green(At(back, 160, 120)), 128 + bright, 4);
    EXPECT_NEAR(Green(At(back, 153, 113)), 128 + bright, 4);
    EXPECT_EQ(At(back, 148, 120) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(back, 172, 120) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(back, 80, 60) & 0xFFFFFFu, 0u);

    // Without bloom at the scene's end there is no copy to take.
    g_bEnableBloom = 0;
    Scene(0xFF000000u, nullptr, 0.0f);
    EXPECT_FALSE(D()->m_sceneCopyPending);
    g_bEnableBloom = 1;
    Scene(0xFF000000u, nullptr, 0.0f);
    D()->EndFrame();
    EXPECT_FALSE(D()->m_sceneCopyPending) << "the frame ended without post-processing";
}

TEST_F(PostProcessFixture, GlowCloakAndSeparateGlowCompositesAndTheDebugView) {
    Variables keep;
    g_bEnableBloom = 0;
    Begin(128, 96);
    FakeInstance glowing({40, 30, 16, 16}, {1, 1, 1});
    FakeInstance cloaked({90, 60, 16, 16}, {1, 0, 0});
    // In the separate glow's bloom-size viewport (64 x 48): screen 16 .. 31.
    FakeInstance separate({8, 8, 8, 8}, {0, 0, 1});
    const uint32_t grey = 0xFF404040u;
    for (int debug : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "debug " << debug);
        g_debugGlow = debug;
        Scene(grey, nullptr, 0.0f);
        m_engine->m_glowInstances.push_back(&glowing);
        m_engine->m_deferredInstances.push_back(&cloaked);
        m_engine->m_separateGlowInstances.push_back(&separate);
        ASSERT_EQ(D()->RenderPostProcess(), 0);
        const Picture back = Back();
        EXPECT_EQ(At(back, 48, 38) & 0xFFFFFFu, 0xFFFFFFu) << "the glow, doubled";
        EXPECT_GT(Green(At(back, 38, 38)), debug ? 0 : 0x40) << "its halo";
        if (debug) {
            // The glow result replaces the picture, the cloak's too.
            EXPECT_EQ(At(back, 98, 68) & 0xFFFFFFu, 0u);
            EXPECT_EQ(At(back, 10, 80) & 0xFFFFFFu, 0u);
            EXPECT_EQ(At(back, 24, 24) & 0xFFFFFFu, 0u);
            EXPECT_LT(Green(At(back, 38, 38)), 0xF0);
        } else {
            EXPECT_EQ(At(back, 98, 68) & 0xFFFFFFu, 0xFF0000u) << "the cloak";
            EXPECT_EQ(At(back, 10, 80), grey);
            EXPECT_GT(Channel(At(back, 24, 24), 0), 0x40) << "the separate glow, blurred and added";
            EXPECT_EQ(Green(At(back, 24, 24)), 0x40);
        }
    }
    // Glow instances draw with their interior, separate glows without.
    EXPECT_EQ(glowing.m_glowCalls, (std::vector<bool>{true, true}));
    EXPECT_EQ(separate.m_glowCalls, (std::vector<bool>{false, false}));
    EXPECT_EQ(cloaked.m_cloakCalls, 2);
    EXPECT_TRUE(Quarn3D_Device::GetZWriteEnable());
    EXPECT_EQ(D()->m_depthFunction, 3);
}

TEST_F(PostProcessFixture, SkippedPassesLeaveThePictureAndEveryListIsEmptied) {
    Variables keep;
    Begin(64, 48);
    FakeInstance glowing({8, 8, 8, 8}, {1, 1, 1});
    FakeInstance cloaked({30, 20, 8, 8}, {1, 0, 0});
    struct Case {
        const char* what;
        int resetGlows, resetBloom;  // the variables at the last reset
        int glows, bloom;            // and now
        bool glowListed;
        bool glowDrawn;
        bool pictureKept;
    };
    const Case cases[] = {
        {"an empty glow list skips glow and cloak", 1, 1, 1, 0, false, false, true},
        {"glows and bloom off", 1, 1, 0, 0, true, false, true},
        // The targets are made when the passes first run, for the variables then.
        {"glows on since a reset without them", 0, 1, 1, 0, true, true, false},
        {"both on since a reset without either", 0, 0, 1, 1, true, true, false},
        {"everything on", 1, 1, 1, 1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_EnableGlows = c.resetGlows;
        g_bEnableBloom = c.resetBloom;
        LoseAndReset();
        g_EnableGlows = c.glows;
        g_bEnableBloom = c.bloom;
        glowing.m_glowCalls.clear();
        cloaked.m_cloakCalls = 0;
        const Quarn3D_Rect square{40, 30, 8, 8};
        Scene(0xFF202020u, &square, 0.9f);
        const Picture before = Back();
        m_engine->m_frameInstances = {&glowing, &cloaked};
        if (c.glowListed) m_engine->m_glowInstances.push_back(&glowing);
        m_engine->m_deferredInstances.push_back(&cloaked);
        EXPECT_EQ(D()->RenderPostProcess(), 0);
        EXPECT_EQ(!glowing.m_glowCalls.empty(), c.glowDrawn);
        EXPECT_EQ(cloaked.m_cloakCalls, c.glowDrawn ? 1 : 0);
        EXPECT_EQ(Back() == before, c.pictureKept);
        EXPECT_TRUE(m_engine->m_frameInstances.empty());
        EXPECT_TRUE(m_engine->m_glowInstances.empty());
        EXPECT_TRUE(m_engine->m_deferredInstances.empty());
        EXPECT_TRUE(m_engine->m_separateGlowInstances.empty());
    }
    // The passes hold none of the targets: a loss still resets cleanly.
    LoseAndReset();
}

TEST_F(PostProcessFixture, ACaptureSavesTheFinishedPictureUnderACutName) {
    Variables keep;
    Begin(64, 48);
    const Quarn3D_Rect square{10, 10, 20, 12};
    Scene(0xFF102030u, &square, 0.75f);
    // 150 characters asked for; the first 99 name the file.
    const std::string asked = "capture_" + std::string(138, 'x') + ".bmp";
    ASSERT_EQ(asked.size(), 150u);
    D()->RequestSceneCapture(asked.c_str());
    ASSERT_EQ(D()->RenderPostProcess(), 0);
    const Picture back = Back();
    const std::string saved = asked.substr(0, 99);
    EXPECT_FALSE(std::filesystem::exists(asked));
    std::ifstream in(saved, std::ios::binary);
    ASSERT_TRUE(in) << "no file " << saved;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::image::Image image;
    std::string error;
    ASSERT_TRUE(
        plat::image::ReadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, &error))
        << error;
    ASSERT_EQ(image.levels[0].width, 64u);
    ASSERT_EQ(image.levels[0].height, 48u);
    ASSERT_EQ(image.format, FMT_R8G8B8);
    int off = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p =
                image.levels[0].bytes.data() + size_t(y) * image.levels[0].pitch + size_t(x) * 3;
            const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            if (c != (At(back, x, y) & 0xFFFFFFu)) ++off;
        }
    EXPECT_EQ(off, 0);
    // The request is used once; the next frame saves nothing.
    std::filesystem::remove(saved);
    EXPECT_EQ(D()->RenderPostProcess(), 0);
    EXPECT_FALSE(std::filesystem::exists(saved));

    // Without a scene texture (neither pass had resources made) the capture
    // fails, says so, and writes nothing.
    g_EnableGlows = g_bEnableBloom = 0;
    LoseAndReset();
    HookRecorder::Clear();
    D()->RequestSceneCapture("none.bmp");
    EXPECT_NE(D()->RenderPostProcess(), 0);
    EXPECT_TRUE(HookRecorder::WarnedWith("no scene texture"));
    EXPECT_FALSE(std::filesystem::exists("none.bmp"));
}

// The post-processing resources through loss and reset, the off-screen
// target switch and the scene copies, read back from llvmpipe.
#include "RenderFixture.h"
#include "render/Quarn3D_Device.h"

using namespace plat::gfx;

namespace {

// Copies the target into a lockable system-memory surface, because a render target is not read in
// place. The copy has the target's own size, as GetRenderTargetData needs. A failed step returns
// 0, which matches none of the opaque colours expected below, so the failure shows in the caller's
// comparison. The caller keeps x and y inside the target; they are not checked.
uint32_t TargetPixel(Device* device, Surface* target, uint32_t x, uint32_t y) {
    Surface* plain = nullptr;
    if (device->CreateOffscreenPlainSurface(target->Width(), target->Height(), FMT_A8R8G8B8, POOL_SYSTEMMEM,
                                            &plain) != S_OK)
        return 0;
    uint32_t v = 0;
    LockedRect locked;
    if (device->GetRenderTargetData(target, plain) == S_OK && plain->LockRect(&locked, nullptr, 0) == S_OK) {
        // The pitch counts bytes, so the row offset is added before the cast; x then counts whole
        // pixels.
        v = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch)[x];
        plain->UnlockRect();
    }
    plain->Release();
    return v;
}

// The loss is first reported by a present, then one recovery step must bring the device back.
void LoseAndReset() {
    SimulateDeviceLost(true);
    EXPECT_EQ(FramePresent(), D3DERR_DEVICELOST);
    RecoveryStep();
    EXPECT_FALSE(IsDeviceLost());
}

// The variables are global, so the destructor puts them back even when an ASSERT leaves the test
// early.
struct Restore {
    int glows = g_EnableGlows, bloom = g_bEnableBloom;
    ~Restore() {
        g_EnableGlows = glows;
        g_bEnableBloom = bloom;
    }
};

}  // namespace

TEST_F(EngineFixture, PostProcessResourcesFollowLossAndResetAndTheVariables) {
    Restore restore;
    Open(64, 48, 0);
    Quarn3D_Device* dev = m_engine->m_device;
    // What a post-process run should leave for each pair of variables. Either variable brings the
    // textures, but only glows bring the depth surface: glows 0 with bloom 1 gives textures and no
    // depth.
    struct Case {
        int glows, bloom;
        bool textures, depth;
    };
    // The first row is the defaults the device was made with.
    const Case cases[] = {{1, 1, true, true}, {0, 1, true, false}, {1, 0, true, true}, {0, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "glows " << c.glows << " bloom " << c.bloom);
        g_EnableGlows = c.glows;
        g_bEnableBloom = c.bloom;
        // The row is recognised by its address, which works only because c is a reference into
        // cases.
        if (&c != &cases[0]) LoseAndReset();
        ASSERT_NE(dev->m_savedBackBuffer, nullptr);
        ASSERT_NE(dev->m_savedDepthStencil, nullptr);
        // A reset makes no pass's target: they come when the passes first run.
        EXPECT_EQ(dev->m_postProcessDepth, nullptr);
        for (Texture* t :
             {dev->m_sceneTexture, dev->m_glowTexture, dev->m_bloomTexture, dev->m_squareSceneTexture})
            EXPECT_EQ(t, nullptr);
        // No instances are listed here; the run is wanted for the targets it makes.
        dev->RenderPostProcess();
        EXPECT_EQ(dev->m_postProcessDepth != nullptr, c.depth);
        for (Texture* t :
             {dev->m_sceneTexture, dev->m_glowTexture, dev->m_bloomTexture, dev->m_squareSceneTexture})
            EXPECT_EQ(t != nullptr, c.textures);
        EXPECT_EQ(dev->m_glowSurface != nullptr, c.textures);
        EXPECT_EQ(dev->m_bloomSurface != nullptr, c.textures);
        EXPECT_EQ(dev->m_squareSceneSurface != nullptr, c.textures);
        if (c.textures) {
            EXPECT_EQ(dev->m_sceneTexture->GetName(), "3DSceneTexture");
            EXPECT_EQ(dev->m_sceneTexture->Width(), 64u);
            EXPECT_EQ(dev->m_bloomTexture->Height(), 48u);
            // The square copy is 512 x 512 even though the back buffer is 64 x 48.
            EXPECT_EQ(dev->m_squareSceneTexture->Width(), 512u);
            EXPECT_EQ(dev->m_squareSceneTexture->Height(), 512u);
        }
        if (c.depth) EXPECT_EQ(dev->m_postProcessDepth->GetName(), "PostProcessDepthStencil");
    }
    // A loss leaves nothing held, so the reset that follows is not blocked.
    SimulateDeviceLost(true);
    EXPECT_EQ(FramePresent(), D3DERR_DEVICELOST);
    RecoveryStep();
    EXPECT_EQ(GetD3DDevice(), Dev());
    EXPECT_FALSE(IsDeviceLost());
}

TEST_F(EngineFixture, OffscreenTargetClearsItsViewportAndTheSceneCopiesTheBackBuffer) {
    Open(64, 48, 0);
    Quarn3D_Device* dev = m_engine->m_device;
    Device* d = Dev();
    // The copies below need their targets, and no passes run in this test to make them.
    dev->MakePostProcessTargets();
    ASSERT_NE(dev->m_glowTexture, nullptr);
    // The back buffer: left half red, right half blue.
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), S_OK);
    const Rect left{0, 0, 32, 48};
    // Only columns 0 to 31 turn red; 32 to 63 keep the blue of the full clear.
    ASSERT_EQ(d->Clear(1, &left, CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
    dev->CopyBackBufferToSceneTexture();
    dev->CopyBackBufferToSquareSceneTexture();
    Surface* scene = nullptr;
    ASSERT_EQ(dev->m_sceneTexture->GetSurfaceLevel(0, &scene), S_OK);
    EXPECT_EQ(TargetPixel(d, scene, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(TargetPixel(d, scene, 63, 47), 0xFF0000FFu);
    // GetSurfaceLevel added a reference, given back here.
    scene->Release();
    // The copy stretches 64 columns over 512: x 10 comes from about column 1, red, and x 500 from
    // about column 62, blue.
    EXPECT_EQ(TargetPixel(d, dev->m_squareSceneSurface, 10, 500), 0xFFFF0000u);
    EXPECT_EQ(TargetPixel(d, dev->m_squareSceneSurface, 500, 10), 0xFF0000FFu);

    // The glow target: cleared whole to green, then drawn through the
    // top-left quarter the reduced viewport gives.
    const Quarn3D_Rect quarter{0.0f, 0.0f, 32.0f, 24.0f};
    dev->SetRenderTarget(dev->m_glowTexture, dev->m_glowSurface, dev->m_postProcessDepth, true, true,
                         &quarter, 0xFF00FF00u);
    EXPECT_EQ(dev->m_currentTarget, dev->m_glowTexture);
    Viewport v;
    d->GetViewport(&v);
    EXPECT_EQ(v.width, 32u);
    EXPECT_EQ(v.height, 24u);
    // A clear without rectangles is still limited to the viewport, so the white marks exactly the
    // area it covers.
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), S_OK);
    EXPECT_EQ(TargetPixel(d, dev->m_glowSurface, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(TargetPixel(d, dev->m_glowSurface, 31, 23), 0xFFFFFFFFu);
    // Pixel (31, 23) is the last one inside the viewport; these two lie one step right and one
    // step below, and still show the green of the whole-target clear.
    EXPECT_EQ(TargetPixel(d, dev->m_glowSurface, 32, 23), 0xFF00FF00u);
    EXPECT_EQ(TargetPixel(d, dev->m_glowSurface, 31, 24), 0xFF00FF00u);
    dev->ClearRenderTargetTexture();
    EXPECT_EQ(dev->m_currentTarget, nullptr);

    // Back on the back buffer, which kept its picture.
    const Quarn3D_Rect whole{0.0f, 0.0f, 64.0f, 48.0f};
    dev->RestoreBackBuffer(&whole);
    d->GetViewport(&v);
    EXPECT_EQ(v.width, 64u);
    EXPECT_EQ(BackBufferPixel(d, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(BackBufferPixel(d, 63, 0), 0xFF0000FFu);
    // Direct3D 9 fails a depth clear when no depth surface is bound, so success shows that one is
    // bound again.
    EXPECT_EQ(d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
}

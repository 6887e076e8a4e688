// Render targets, depth-stencil surfaces and scaled copies, read back from
// llvmpipe.
#include "RenderFixture.h"

using namespace plat::gfx;

namespace {

// A render target's (or the back buffer's) pixels through a plain surface;
// top row first, 0xAARRGGBB words.
std::vector<uint32_t> ReadTarget(Device* device, Surface* target) {
    Surface* plain = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(target->Width(), target->Height(), FMT_A8R8G8B8,
                                                  POOL_SYSTEMMEM, &plain),
              S_OK);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(device->GetRenderTargetData(target, plain), S_OK);
    LockedRect locked;
    if (plain->LockRect(&locked, nullptr, 0) == S_OK) {
        for (uint32_t y = 0; y < plain->Height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                                y * locked.pitch);
            pixels.insert(pixels.end(), row, row + plain->Width());
        }
        plain->UnlockRect();
    }
    plain->Release();
    return pixels;
}

}  // namespace

TEST_F(EngineFixture, ClearsGoToTheSetTargetAndTheViewportCoversIt) {
    Open(16, 8, 0);
    Device* d = Dev();
    Texture* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &texture), S_OK);
    Surface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), S_OK);
    Surface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(0, 0, &back), S_OK);
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), S_OK);

    ASSERT_EQ(d->SetRenderTarget(0, level), S_OK);
    Viewport v;
    d->GetViewport(&v);
    EXPECT_EQ(v.width, 8u);
    EXPECT_EQ(v.height, 4u);
    // Without a depth surface a depth clear is refused; the target clear is not.
    ASSERT_EQ(d->SetDepthStencilSurface(nullptr), S_OK);
    EXPECT_EQ(d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
    const Rect corner{0, 0, 2, 1};  // top-left
    ASSERT_EQ(d->Clear(1, &corner, CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
    // A viewport larger than the target is refused.
    EXPECT_EQ(d->SetViewport(Viewport{0, 0, 16, 8, 0.0f, 1.0f}), D3DERR_INVALIDCALL);

    const std::vector<uint32_t> rt = ReadTarget(d, level);
    ASSERT_EQ(rt.size(), 32u);
    EXPECT_EQ(rt[0], 0xFFFF0000u);
    EXPECT_EQ(rt[1], 0xFFFF0000u);
    EXPECT_EQ(rt[2], 0xFF00FF00u);
    EXPECT_EQ(rt[8], 0xFF00FF00u);
    EXPECT_EQ(rt[31], 0xFF00FF00u);

    // Back to the back buffer: it kept its own colour.
    Surface* ownDepth = nullptr;
    ASSERT_EQ(d->GetDepthStencilSurface(&ownDepth), S_OK);
    ASSERT_EQ(d->SetRenderTarget(0, back), S_OK);
    ASSERT_EQ(d->SetDepthStencilSurface(ownDepth), S_OK);
    EXPECT_EQ(d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
    const std::vector<uint32_t> bb = ReadTarget(d, back);
    ASSERT_EQ(bb.size(), 128u);
    EXPECT_EQ(bb[0], 0xFF0000FFu);
    EXPECT_EQ(bb[127], 0xFF0000FFu);
    ownDepth->Release();
    level->Release();
    back->Release();
    texture->Release();
}

TEST_F(EngineFixture, StretchRectScalesLinearlyWithRowsFromTheTop) {
    Open(16, 8, 0);
    Device* d = Dev();
    // Back buffer: top half red, bottom half green.
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
    const Rect top{0, 0, 16, 4};
    ASSERT_EQ(d->Clear(1, &top, CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
    Texture* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 3, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &texture), S_OK);
    Surface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), S_OK);
    Surface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(0, 0, &back), S_OK);
    ASSERT_EQ(d->StretchRect(back, nullptr, level, nullptr, TEXF_LINEAR), S_OK);
    std::vector<uint32_t> px = ReadTarget(d, level);
    ASSERT_EQ(px.size(), 12u);
    EXPECT_EQ(px[0], 0xFFFF0000u);   // row 0 is the top
    EXPECT_EQ(px[11], 0xFF00FF00u);  // row 2 the bottom
    // Row 1 samples across the edge with the linear filter: a blend.
    const uint32_t mid = px[4];
    EXPECT_GT((mid >> 16) & 0xFF, 0x10u);
    EXPECT_GT((mid >> 8) & 0xFF, 0x10u);

    // The other way: the texture's top-left quarter over the whole back buffer.
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    const Rect quarter{0, 0, 2, 1};
    ASSERT_EQ(d->StretchRect(level, &quarter, back, nullptr, TEXF_POINT), S_OK);
    px = ReadTarget(d, back);
    ASSERT_EQ(px.size(), 128u);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[127], 0xFFFF0000u);
    // A rectangle outside its surface and a texture that is no target are refused.
    const Rect outside{0, 0, 5, 5};
    EXPECT_EQ(d->StretchRect(level, &outside, back, nullptr, TEXF_LINEAR), D3DERR_INVALIDCALL);
    Texture* plain = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &plain), S_OK);
    Surface* plainLevel = nullptr;
    ASSERT_EQ(plain->GetSurfaceLevel(0, &plainLevel), S_OK);
    EXPECT_EQ(d->StretchRect(back, nullptr, plainLevel, nullptr, TEXF_LINEAR), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->SetRenderTarget(0, plainLevel), D3DERR_INVALIDCALL);
    plainLevel->Release();
    plain->Release();
    level->Release();
    back->Release();
    texture->Release();
}

TEST_F(EngineFixture, DepthSurfaceOfItsOwnClearsAndResetPutsTheBackBufferBack) {
    Open(16, 8, 0);
    Device* d = Dev();
    Texture* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &texture), S_OK);
    Surface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), S_OK);
    Surface* depth = nullptr;
    ASSERT_EQ(d->CreateDepthStencilSurface(8, 4, FMT_D24S8, 0, 0, true, &depth), S_OK);
    Surface* refused = nullptr;
    EXPECT_EQ(d->CreateDepthStencilSurface(8, 4, FMT_A8R8G8B8, 0, 0, true, &refused), D3DERR_INVALIDCALL);
    ASSERT_NE(depth, nullptr);
    ASSERT_EQ(d->SetRenderTarget(0, level), S_OK);
    ASSERT_EQ(d->SetDepthStencilSurface(depth), S_OK);
    EXPECT_EQ(d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF123456u, 1.0f, 0), S_OK);
    EXPECT_EQ(ReadTarget(d, level)[0], 0xFF123456u);
    // The device holds what is set: the caller's references go, a reset
    // (after the caller's) drops the device's own.
    level->Release();
    depth->Release();
    texture->Release();
    SimulateDeviceLost(true);
    EXPECT_EQ(FramePresent(), D3DERR_DEVICELOST);
    RecoveryStep();
    ASSERT_FALSE(IsDeviceLost());
    ASSERT_EQ(GetD3DDevice(), d);
    Surface* current = nullptr;
    ASSERT_EQ(d->GetRenderTarget(0, &current), S_OK);
    EXPECT_EQ(current->Width(), 16u);
    Viewport v;
    d->GetViewport(&v);
    EXPECT_EQ(v.width, 16u);
    current->Release();
    EXPECT_EQ(d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
}

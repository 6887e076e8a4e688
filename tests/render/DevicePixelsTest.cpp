// What the device draws, read back from llvmpipe.
#include <cmath>

#include "RenderFixture.h"

using namespace plat::gfx;

namespace {

// Reads the back buffer through a lock; top row first, 0xAARRGGBB words.
std::vector<uint32_t> ReadBackBuffer(Device* device, Result* result = nullptr) {
    Surface* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, &back), S_OK);
    std::vector<uint32_t> pixels;
    LockedRect locked;
    // The lock's result goes out through the optional pointer. When the lock fails the vector
    // stays empty and no unlock is made, but the surface is still released below.
    const Result r = back->LockRect(&locked, nullptr, 0);
    if (result) *result = r;
    if (r == S_OK) {
        for (uint32_t y = 0; y < back->Height(); ++y) {
            // The pitch is the distance between rows in bytes and may be larger than four times
            // the width, so rows are found by byte offset and only Width() pixels of each are
            // copied.
            const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                                    y * locked.pitch);
            pixels.insert(pixels.end(), row, row + back->Width());
        }
        back->UnlockRect();
    }
    back->Release();
    return pixels;
}

}  // namespace

TEST_F(EngineFixture, ClearWithTwoRectanglesReadsBackExactlyTopRowFirst) {
    Open(16, 8, 0);
    Device* d = Dev();
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), S_OK);
    // Left, top, right, bottom, with right and bottom exclusive: this one covers x 0 to 3 and y 0
    // to 1.
    const Rect red{0, 0, 4, 2};      // top-left corner
    const Rect green{10, 5, 16, 8};  // bottom-right corner
    ASSERT_EQ(d->Clear(1, &red, CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
    ASSERT_EQ(d->Clear(1, &green, CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer(d);
    ASSERT_EQ(pixels.size(), 16u * 8u);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint32_t want = 0xFF0000FFu;
            // The two rectangles do not overlap, so the order of these checks does not matter.
            // Pixel (4, 0) must still be blue, which pins the exclusive right edge.
            if (x < 4 && y < 2) want = 0xFFFF0000u;
            if (x >= 10 && y >= 5) want = 0xFF00FF00u;
            ASSERT_EQ(pixels[y * 16 + x], want) << "at " << x << ", " << y;
        }
    }
    // And the window shows row 0 at its top (the default ramp is gamma 0.75,
    // so only the hue is compared).
    d->SetPresentCapture(true);
    ASSERT_EQ(FramePresent(), S_OK);
    std::vector<uint32_t> shown(16 * 8);
    ASSERT_TRUE(d->GetPresentedPixels(shown.data(), 16, 8));
    // Channels of 0 and 255 are the ends of the ramp and stay as they are, so pure colours can be
    // compared exactly; the mask drops alpha.
    EXPECT_EQ(shown[0] & 0x00FFFFFFu, 0xFF0000u);
    EXPECT_EQ(shown[7 * 16 + 15] & 0x00FFFFFFu, 0x00FF00u);
    EXPECT_EQ(shown[7 * 16 + 0] & 0x00FFFFFFu, 0x0000FFu);
}

TEST_F(EngineFixture, MultisampledBackBufferCannotBeLocked) {
    // Four samples are asked for, but two are enough below: what matters is that the back buffer
    // is multisampled at all, and that the settings hold the count the device really took.
    Open(32, 32, 4);
    ASSERT_GE(m_engine->m_device->m_multisample, 2) << "llvmpipe offers 4x multisampling";
    EXPECT_EQ(m_settings.m_multisample, m_engine->m_device->m_multisample);
    // Starts as success, so the expected error can only have come from the lock inside
    // ReadBackBuffer.
    Result r = S_OK;
    ReadBackBuffer(Dev(), &r);
    EXPECT_EQ(r, D3DERR_INVALIDCALL);
}

TEST_F(EngineFixture, PresentedPixelsFollowTheGammaRamp) {
    Open(32, 4, 0);
    ASSERT_FLOAT_EQ(m_settings.m_gamma, 0.75f);
    Device* d = Dev();
    // Four columns of grey levels, each 8 pixels wide.
    const uint8_t levels[4] = {0, 64, 128, 255};
    for (int i = 0; i < 4; ++i) {
        const Rect r{i * 8, 0, i * 8 + 8, 4};
        const uint32_t v = levels[i];
        // The level is repeated in red, green and blue: 64 gives 0xFF404040.
        ASSERT_EQ(d->Clear(1, &r, CLEAR_TARGET, 0xFF000000u | (v << 16) | (v << 8) | v, 1.0f, 0), S_OK);
    }
    d->SetPresentCapture(true);
    ASSERT_EQ(FramePresent(), S_OK);
    std::vector<uint32_t> shown(32 * 4);
    ASSERT_TRUE(d->GetPresentedPixels(shown.data(), 32, 4));
    for (int i = 0; i < 4; ++i) {
        // The ramp holds 16-bit values; the shift brings them down to the 8 bits of a captured
        // channel.
        const int want = Quarn3D_GammaRampValue(0.75f, levels[i]) >> 8;
        for (int y = 0; y < 4; ++y) {
            // Samples the fourth pixel of each 8 pixel band, away from its borders: level 64 is
            // read at x = 11.
            const uint32_t p = shown[y * 32 + i * 8 + 3];
            EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), want, 1) << "level " << int(levels[i]);
            EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), want, 1);
            EXPECT_NEAR(static_cast<int>(p & 0xFF), want, 1);
        }
    }
    // 64 / 255 to the power 0.65 is well above the linear 64.
    EXPECT_GT(static_cast<int>((shown[8 + 3] >> 16) & 0xFF), 100);
}

TEST_F(EngineFixture, EngineFrameClearsToBlackAfterPresent) {
    Open(8, 8, 0);
    Device* d = Dev();
    // White first, so that black pixels at the end prove that the frame itself cleared them.
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), S_OK);
    ASSERT_EQ(m_engine->Tick(1.0f), 0);
    ASSERT_EQ(m_engine->m_device->BeginScene(nullptr), 0);
    m_engine->m_device->EndScene3D();
    m_engine->m_device->EndFrame();
    const std::vector<uint32_t> pixels = ReadBackBuffer(d);
    // An empty read would let the loop below pass without checking a single pixel.
    ASSERT_FALSE(pixels.empty());
    for (uint32_t p : pixels) ASSERT_EQ(p & 0x00FFFFFFu, 0u);
    EXPECT_GE(GetFrameCount(), 1);
}

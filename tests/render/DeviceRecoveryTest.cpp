// The window framework's callback sequences over a real device: creation,
// loss, a failing reset, a settings change and shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/PlatGfx.h"
#include "platform/PlatMessages.h"

using namespace plat::gfx;

namespace {

// Callback names in the order they came. The callbacks are plain functions, so the record lives at
// file scope; SetUp empties it, and tests empty it again after Create to see only the calls of the
// step they examine.
std::vector<std::string> s_calls;
std::vector<std::string> s_log;

// Success lets the framework carry on; the recorders hold no device resources, so nothing of
// theirs can stand in the way of a reset.
Result Created(Device*, void*) {
    s_calls.push_back("created");
    return S_OK;
}
Result Reset(Device*, void*) {
    s_calls.push_back("reset");
    return S_OK;
}
void Lost(void*) { s_calls.push_back("lost"); }
void Destroyed(void*) { s_calls.push_back("destroyed"); }
void Log(const char* text) { s_log.push_back(text); }

using Calls = std::vector<std::string>;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps a driver already chosen in the environment. It is set before
        // the framework starts, because SDL reads it when its video starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        s_calls.clear();
        s_log.clear();
        ASSERT_EQ(FrameworkInit("", false, true), S_OK);
        SetCallbacks(&Created, &Reset, &Lost, &Destroyed, nullptr, nullptr);
        SetLogHook(&Log);
        ASSERT_EQ(FrameworkCreateWindow("Vantrell: Palisade"), S_OK);
    }
    void TearDown() override {
        // Shut down while the callbacks are still set, so the final calls reach the recorders. One
        // test has already shut down by itself, so a second shutdown has to be accepted.
        FrameworkShutdown(0);
        SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        SetLogHook(nullptr);
    }
    static DeviceSettings Wanted(uint32_t w, uint32_t h) {
        DeviceSettings s;
        s.pp.backBufferWidth = w;
        s.pp.backBufferHeight = h;
        s.pp.windowed = true;
        return s;
    }
    // Looks for settings the adapter supports near the wanted ones, then applies them. With a
    // device already present the same call changes its settings, which the tests below use to get
    // a reset.
    void Create(uint32_t w, uint32_t h) {
        DeviceSettings found;
        ASSERT_TRUE(FindValidDeviceSettings(&found, Wanted(w, h), MatchOptions()));
        ASSERT_EQ(CreateDeviceFromSettings(found, true, true), S_OK);
    }
};

TEST_F(RecoveryTest, CreationCallsCreatedThenReset) {
    Create(64, 32);
    EXPECT_EQ(s_calls, (Calls{"created", "reset"}));
    EXPECT_EQ(GetDeviceSettings().pp.backBufferWidth, 64u);
}

TEST_F(RecoveryTest, ResettableLossIsDetectedAtPresentAndResetByTheRecoveryStep) {
    Create(32, 32);
    s_calls.clear();
    // True means a loss that a reset can mend; false, in the next test, makes the reset fail too.
    SimulateDeviceLost(true);
    EXPECT_EQ(FramePresent(), D3DERR_DEVICELOST);
    EXPECT_TRUE(IsDeviceLost());
    // Frames drawn meanwhile fail harmlessly.
    EXPECT_EQ(GetD3DDevice()->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0), D3DERR_DEVICELOST);
    // Kept to show that recovery resets the same device object and does not make a new one.
    Device* before = GetD3DDevice();
    RecoveryStep();
    EXPECT_EQ(s_calls, (Calls{"lost", "reset"}));
    EXPECT_FALSE(IsDeviceLost());
    EXPECT_EQ(GetD3DDevice(), before);
    EXPECT_EQ(FramePresent(), S_OK);
}

TEST_F(RecoveryTest, FailingResetRemakesTheDevice) {
    Create(32, 32);
    s_calls.clear();
    SimulateDeviceLost(false);
    RecoveryStep();
    // "lost" comes only once: the failed reset is followed by destroying the device and making
    // another, and "reset" then ends the creation as it does at the first start.
    EXPECT_EQ(s_calls, (Calls{"lost", "destroyed", "created", "reset"}));
    ASSERT_NE(GetD3DDevice(), nullptr);
    EXPECT_FALSE(IsDeviceLost());
    EXPECT_EQ(FramePresent(), S_OK);
}

TEST_F(RecoveryTest, SettingsChangeResetsTheDevice) {
    Create(32, 32);
    s_calls.clear();
    // Only the size differs from the live device, so a reset is enough and neither "destroyed" nor
    // "created" may appear.
    Create(48, 24);
    EXPECT_EQ(s_calls, (Calls{"lost", "reset"}));
    EXPECT_EQ(GetD3DDevice()->GetPresentParameters().backBufferWidth, 48u);
    EXPECT_EQ(GetD3DDevice()->GetPresentParameters().backBufferHeight, 24u);
}

// The offscreen driver keeps a window's surface at the size it was made with
// (800 x 600); each requested size is presented whole, larger and smaller,
// by creation and by reset: the corners and the centre of the picture.
TEST_F(RecoveryTest, EveryRequestedSizeIsPresentedWhole) {
    // The first size goes through creation, the others through resets. The first is repeated last
    // so that growing after the small 320 x 200 is covered too.
    const struct { uint32_t w, h; } sizes[] = {{1024, 768}, {1280, 640}, {320, 200}, {1024, 768}};
    for (const auto& size : sizes) {
        Create(size.w, size.h);
        Device* d = GetD3DDevice();
        ASSERT_NE(d, nullptr);
        const int32_t w = int32_t(size.w), h = int32_t(size.h);
        // Two different corner marks on blue: a picture cut off at the window's 800 x 600 would
        // lose the green one.
        const Rect topLeft{0, 0, 8, 8}, bottomRight{w - 8, h - 8, w, h};
        ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), S_OK);
        ASSERT_EQ(d->Clear(1, &topLeft, CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
        ASSERT_EQ(d->Clear(1, &bottomRight, CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
        d->SetPresentCapture(true);
        ASSERT_EQ(FramePresent(), S_OK);
        std::vector<uint32_t> shown(size_t(w) * size_t(h));
        ASSERT_TRUE(d->GetPresentedPixels(shown.data(), size.w, size.h)) << size.w << " x " << size.h;
        d->SetPresentCapture(false);
        auto at = [&](int32_t x, int32_t y) { return shown[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu; };
        EXPECT_EQ(at(1, 1), 0xFF0000u) << size.w << " x " << size.h;
        EXPECT_EQ(at(w - 2, h - 2), 0x00FF00u) << size.w << " x " << size.h;
        EXPECT_EQ(at(w / 2, h / 2), 0x0000FFu) << size.w << " x " << size.h;
        // The unmarked top right corner catches a flipped picture: upside down it would be green,
        // mirrored left to right it would be red.
        EXPECT_EQ(at(w - 2, 1), 0x0000FFu) << size.w << " x " << size.h;
    }
}

TEST_F(RecoveryTest, AltEnterGoesToDesktopFullScreenAndBackByResets) {
    Create(40, 30);
    s_calls.clear();
    ToggleFullScreen();
    EXPECT_FALSE(IsWindowed());
    EXPECT_EQ(s_calls, (Calls{"lost", "reset"}));
    // A copy, so it keeps the full-screen values whatever the next toggle does.
    const PresentParameters full = GetD3DDevice()->GetPresentParameters();
    EXPECT_GT(full.backBufferWidth, 40u);  // the desktop's size
    ToggleFullScreen();
    EXPECT_TRUE(IsWindowed());
    // The record was not cleared between the toggles, so it holds both resets. The windowed size
    // of 40 x 30 must come back, not the desktop's.
    EXPECT_EQ(s_calls, (Calls{"lost", "reset", "lost", "reset"}));
    EXPECT_EQ(GetD3DDevice()->GetPresentParameters().backBufferWidth, 40u);
    EXPECT_EQ(GetD3DDevice()->GetPresentParameters().backBufferHeight, 30u);
}

TEST_F(RecoveryTest, ShutdownCallsLostThenDestroyed) {
    Create(32, 32);
    // Clears the creation calls; what follows is the shutdown alone, with "lost" first so that
    // resources can be let go before the device is destroyed.
    s_calls.clear();
    FrameworkShutdown(0);
    EXPECT_EQ(s_calls, (Calls{"lost", "destroyed"}));
    EXPECT_EQ(GetD3DDevice(), nullptr);
}

TEST_F(RecoveryTest, DefaultPoolBufferKeptOverTheLossFailsResetAndIsNamed) {
    Create(32, 32);
    // Default pool resources must be released before a reset. This one is held on purpose and
    // named, so that the log can say which buffer was in the way.
    VertexBuffer* kept = nullptr;
    ASSERT_EQ(
        GetD3DDevice()->CreateVertexBuffer(0x40000, USAGE_DYNAMIC | USAGE_WRITEONLY, 0, POOL_DEFAULT, &kept),
        S_OK);
    kept->SetName("DynamicVB");
    // A managed buffer does not stand in the way.
    VertexBuffer* managed = nullptr;
    ASSERT_EQ(GetD3DDevice()->CreateVertexBuffer(64, 0, 0, POOL_MANAGED, &managed), S_OK);
    // Calls the device directly, without the framework's callbacks, and with its present
    // parameters unchanged, so the held buffer is the only reason to fail.
    const Result r = GetD3DDevice()->Reset(GetD3DDevice()->GetPresentParameters());
    EXPECT_EQ(r, D3DERR_INVALIDCALL);
    bool named = false;
    for (const std::string& line : s_log) named = named || line.find("DynamicVB") != std::string::npos;
    EXPECT_TRUE(named);
    kept->Release();
    // The same call succeeds once the default pool buffer is gone, although the managed one is
    // still alive.
    EXPECT_EQ(GetD3DDevice()->Reset(GetD3DDevice()->GetPresentParameters()), S_OK);
    managed->Release();
}

TEST_F(RecoveryTest, QuitAfterFramePostsCloseOnce) {
    // SetUp started the framework without options, so it is shut down and started again with a
    // command line that holds the frame limit.
    FrameworkShutdown(0);
    ASSERT_EQ(FrameworkInit("game.sol -quitafterframe:3 -windowed", false, true), S_OK);
    ASSERT_EQ(FrameworkCreateWindow("Vantrell: Palisade"), S_OK);
    Create(16, 16);
    // Two frames more than the limit of 3, so a close posted again on each later frame would be
    // counted.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(FramePresent(), S_OK);
    int closes = 0;
    plat::Msg msg;
    // Empties the whole queue; other messages are taken out too but only a close for the game
    // window counts.
    while (plat::PeekMessage(msg, nullptr, 0, 0, plat::PM_REMOVE))
        if (msg.message == plat::WM_CLOSE && msg.hwnd == GetHWND()) ++closes;
    EXPECT_EQ(closes, 1);
}

TEST(FrameworkOverrides, SingleWordFlags) {
    // Words that are no known flag, such as the last one, are passed over. Zero is a real choice
    // for vsync, which is why "not given" is -1 there.
    const FrameworkOverrides o =
        ParseFrameworkOverrides("-windowed -adapter:1 -forcevsync:0 -quitafterframe:120 x");
    EXPECT_TRUE(o.windowed);
    EXPECT_EQ(o.adapter, 1);
    EXPECT_EQ(o.forceVsync, 0);
    EXPECT_EQ(o.quitAfterFrame, 120);
    // A value out of range, one that is no number and an empty one each leave the default in
    // place: -1 for vsync and adapter, 0 for no frame limit.
    const FrameworkOverrides none = ParseFrameworkOverrides("-forcevsync:2 -adapter:x -quitafterframe:");
    EXPECT_FALSE(none.windowed);
    EXPECT_EQ(none.adapter, -1);
    EXPECT_EQ(none.forceVsync, -1);
    EXPECT_EQ(none.quitAfterFrame, 0);
}

}  // namespace

// The memory bookkeeping's on-screen summary drawn on llvmpipe.
#include <string>

#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Font.h"
#include "services/MemTrack.h"
#include "services/TextFixture.h"
#include "ui/MemTrackStats.h"

namespace {

// Adds the memory bookkeeping to the text fixture. It is shut down last, so it is still there
// while the text fixture takes its own things down, and the global switch is cleared so that later
// tests start with the summary off.
class MemTrackStatsTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        MemTrackInit();
    }
    void TearDown() override {
        g_bDebugMemStats = 0;
        TextFixture::TearDown();
        MemTrackShutdown();
    }
};

TEST_F(MemTrackStatsTest, TheOnScreenSummaryDrawsItsLinesWhileSwitchedOn) {
    StartText(320, 320);
    Begin();
    // The device's counter keeps running, so only the difference from this value counts.
    const uint64_t draws = Dev()->GetDrawCount();
    MemTrackDrawStats();
    EXPECT_EQ(Dev()->GetDrawCount(), draws) << "off: nothing";
    g_bDebugMemStats = 1;
    MemTrackDrawStats();
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 13) << "one draw per line";
    // Line n covers y from 50 + n * lh to 50 + (n + 1) * lh, starting at x 75.
    const int lh = LineHeight();
    for (int line = 0; line < 13; ++line)
        EXPECT_GT(LitCount(75, 50 + line * lh, 320, 50 + (line + 1) * lh), 0) << "line " << line;
    EXPECT_EQ(LitCount(75, 50 + 13 * lh + 2, 320, 320), 0) << "nothing below";
    EXPECT_EQ(LitCount(0, 0, 75, 320), 0) << "nothing left of x 75";
    // The last line sums every category the engine registered (its post
    // surfaces among them), in whole megabytes.
    const std::string last = Quarn3D_FontTextBuffer();
    const std::string head = "Total Texture memory:, ";
    // rfind with position 0 can match only at the start, so this is a prefix test. It also ensures
    // the text is long enough for the substr below.
    ASSERT_EQ(last.rfind(head, 0), 0u) << last;
    EXPECT_NE(last.find_first_of("0123456789", head.size()), std::string::npos) << last;
    EXPECT_EQ(last.substr(last.size() - 3), " MB") << last;
}

}  // namespace

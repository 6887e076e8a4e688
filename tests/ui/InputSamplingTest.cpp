// The snapshot queue: copy on a discrete change only, consumption oldest
// first, the empty-queue poll, pause, the text field's focus, the queue's
// bound, reset partners and the thread's start and stop.
#include "InputFixture.h"
#include "support/LogCapture.h"
#include "platform/PlatMessages.h"
#include "ui/TextEntry.h"

namespace {

class InputSamplingTest : public InputFixture {};

TEST_F(InputSamplingTest, MotionAloneQueuesNothing) {
    Read("cursor_x {\n+ mouse HorizPos\n}\n");
    MouseAt(10, 10);
    Poll();
    ASSERT_EQ(InputQueuedCount(), 1);
    for (int x = 11; x < 20; ++x) {
        MouseAt(x, 10);
        Poll();
    }
    EXPECT_EQ(InputQueuedCount(), 1);
}

TEST_F(InputSamplingTest, EmptyQueuePollsOnceAndConsumesTheFreshSnapshot) {
    Read("scroll_forward {\n+ keyboard W\n}\n");
    Key(0x11, true);
    EXPECT_EQ(InputPollIfQueueEmpty(), 1);
    InputConsumeSnapshot();
    EXPECT_EQ(*ControlsGetPointer("scroll_forward"), 1);
    EXPECT_EQ(InputQueuedCount(), 0);
    // Consuming an empty queue keeps the current snapshot.
    InputConsumeSnapshot();
    EXPECT_EQ(*ControlsGetPointer("scroll_forward"), 1);
}

TEST_F(InputSamplingTest, AFocusedTextFieldZeroesHoldsButTheCharacterArrives) {
    Read("scroll_forward {\n+ keyboard W\n}\n");
    TextEntryDesc desc;
    TextEntryField* field = TextEntryCreate(desc);
    TextEntrySetFocus(field, true);
    Key(0x11, true);
    KeyboardOnKeyDownChar('W', KeyParam(0x11));
    Poll();
    EXPECT_EQ(Live().scroll_forward, 0);
    EXPECT_EQ(Live().key, 'w');
    TextEntryDestroy(field);
}

TEST_F(InputSamplingTest, PauseEmptiesTheQueueAndStopJoins) {
    Read("scroll_forward {\n+ keyboard W\n}\n");
    InputStartSampling();
    ASSERT_TRUE(InputIsSampling());
    Key(0x11, true);
    Poll();
    Key(0x11, false);
    Poll();  // the key goes up at the read after its release
    Poll();
    EXPECT_EQ(InputQueuedCount(), 2);
    InputPauseSampling();
    EXPECT_EQ(InputQueuedCount(), 0);
    EXPECT_EQ(InputPollIfQueueEmpty(), 0);
    InputResumeSampling();
    InputStopSampling();
    EXPECT_FALSE(InputIsSampling());
    EXPECT_FALSE(InputIsReady());
}

TEST_F(InputSamplingTest, TheQueueStopsAtItsBoundWithOneLogLine) {
    Read("okay {\n+ keyboard Enter\n}\n");
    LogCapture log({&LOG_INPUT});
    // A tap every other poll: every poll changes "okay".
    for (int i = 0; i < kInputQueueLimit + 10; ++i) {
        if (i % 2 == 0) {
            Key(0x1C, true);
            Key(0x1C, false);
        }
        Poll();
    }
    const std::string out = log.Finish();
    EXPECT_EQ(InputQueuedCount(), kInputQueueLimit);
    size_t lines = 0;
    for (size_t p = out.find("Input queue full"); p != std::string::npos;
         p = out.find("Input queue full", p + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
}

TEST_F(InputSamplingTest, ResetPartnerPutsTheSinkBackInTheSamePoll) {
    // A wheel-driven control with a reset key: "mouse_wheel_reset".
    Read("mouse_wheel_reset {\n+ keyboard R\n}\nmouse_wheel {\n+ mouse Wheel\n}\n");
    MouseAt(5, 5);
    MouseForwardMessages(Window(), plat::WM_MOUSEWHEEL, uint64_t(uint16_t(int16_t(1200))) << 16, Point(5, 5));
    Poll();
    EXPECT_EQ(Live().mouse_wheel, 1200);
    // The reset wins over the new wheel steps of the same poll.
    MouseForwardMessages(Window(), plat::WM_MOUSEWHEEL, uint64_t(uint16_t(int16_t(1200))) << 16, Point(5, 5));
    Key(0x13, true);
    Poll();
    EXPECT_EQ(Live().mouse_wheel, 0);
    EXPECT_EQ(*ControlsFind("mouse_wheel_reset")->value, 0);
}

}  // namespace

/*
 * Tests the stack of loops that LoopModeRun drives by comparing a log of calls with the exact
 * order expected. Scripted loops and their handlers append to one shared log on each callback, and
 * the scripted actions ask for the next switch, push, pop, quit or abort from inside Enter or
 * Frame. Loops are made with new and handed over through such a request; from then on the loop
 * code deletes them, and the log shows when. The loop state is global, so the fixture resets it
 * before and after each test.
 */
#include "program/LoopMode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Logs each callback as "name.Callback" and returns 0 or false, which lets the dispatch go on to
// the next handler. The log is held by reference and must outlive the handler.
class RecordingHandler : public LoopModeHandler {
public:
    RecordingHandler(const std::string& name, uint32_t flags, Log& log)
        : LoopModeHandler(flags), m_name(name), m_log(log) {}
    // Note returns void, so the comma operator supplies the return value after the call is logged.
    int Update() override { return Note("Update"), 0; }
    bool Open() override { return Note("Open"), false; }
    bool Resume() override { return Note("Resume"), false; }
    bool Close() override { return Note("Close"), false; }
    bool Suspend() override { return Note("Suspend"), false; }
    bool Dismiss() override { return Note("Dismiss"), false; }

private:
    void Note(const char* what) { m_log.push_back(m_name + "." + what); }
    std::string m_name;
    Log& m_log;
};

// A loop that records its calls and runs a scripted action on Enter and on
// each Frame (the frame number counts from 1 per Enter).
class ScriptedLoop : public LoopMode {
public:
    using Action = std::function<void(int frame)>;

    ScriptedLoop(const char* name, Log& log) : LoopMode(name), m_log(log) {}
    // Logged from the destructor, so an expected log also pins down the moment of deletion and
    // would show a loop deleted twice or not at all.
    ~ScriptedLoop() override { m_log.push_back(std::string(GetName()) + ":Delete"); }

    ScriptedLoop* OnEnter(std::function<void()> action) {
        m_onEnter = std::move(action);
        return this;
    }
    ScriptedLoop* OnFrame(Action action) {
        m_onFrame = std::move(action);
        return this;
    }
    // The handler's log name is prefixed with the loop's, so handler "h" of loop A logs as
    // "A.h.Open".
    ScriptedLoop* WithHandler(const char* name, uint32_t flags) {
        AddHandler(new RecordingHandler(std::string(GetName()) + "." + name, flags, m_log));
        return this;
    }

    void Enter() override {
        // Logged before the base call, which opens or resumes the handlers, so the loop's line
        // comes ahead of theirs. The flags tell a fresh entry, 0, from a return after a push with
        // flags, such as 1.
        m_log.push_back(std::string(GetName()) + ":Enter(" + std::to_string(m_resumeFlags) + ")");
        m_frame = 0;
        LoopMode::Enter();
        if (auto action = m_onEnter) action();
    }
    void Frame() override {
        m_log.push_back(std::string(GetName()) + ":Frame");
        LoopMode::Frame();
        // This count is not reset by Enter, so two loops that push and pop each other forever are
        // stopped as well.
        if (++m_totalFrames > 1000) {
            // A broken loop stack must fail the test, not hang it.
            ADD_FAILURE() << GetName() << " got more than 1000 frames";
            LoopModeAbort();
            return;
        }
        // Copied: the action may delete this loop (abort).
        if (auto action = m_onFrame) action(++m_frame);
    }
    void Leave() override {
        m_log.push_back(std::string(GetName()) + ":Leave(" + std::to_string(m_resumeFlags) + ")");
        LoopMode::Leave();
    }
    void Abandon() override {
        m_log.push_back(std::string(GetName()) + ":Abandon(" + std::to_string(m_resumeFlags) + ")");
        LoopMode::Abandon();
    }

private:
    Log& m_log;
    std::function<void()> m_onEnter;
    Action m_onFrame;
    int m_frame = 0;
    int m_totalFrames = 0;
};

class LoopModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoopModeResetStack();
        LoopModeQuit(nullptr);  // clears any request left by another test
    }
    void TearDown() override {
        LoopModeAbort();
        LoopModeResetStack();
    }
    // The caller must pass the loop to a request, since nothing else here deletes it.
    ScriptedLoop* Loop(const char* name) { return new ScriptedLoop(name, log); }

    // A fixture member outlives TearDown, so loops deleted by the abort there can still write to
    // it.
    Log log;
};

TEST_F(LoopModeTest, RunWithoutNextLoopReturnsAtOnceWithTheQuitResult) {
    int marker = 0;
    LoopModeQuit(&marker);
    void* result = nullptr;
    EXPECT_EQ(LoopModeRun(&result), 0);
    EXPECT_EQ(result, &marker);
    EXPECT_TRUE(log.empty());
}

TEST_F(LoopModeTest, SwitchDuringEnterSkipsTheFrameAndEntersTheNewLoop) {
    int marker = 0;
    // B is built before A because A's action captures the pointer by value; the tests below build
    // their loops in reverse order for the same reason.
    ScriptedLoop* b = Loop("B")->OnFrame([&](int) { LoopModeQuit(&marker); });
    ScriptedLoop* a = Loop("A")->OnEnter([b] { LoopModeSwitchTo(b, 0); });
    LoopModeSwitchTo(a, 0);
    void* result = nullptr;
    LoopModeRun(&result);
    EXPECT_EQ(log, (Log{"A:Enter(0)", "A:Leave(0)", "A:Delete", "B:Enter(0)", "B:Frame", "B:Leave(0)",
                        "B:Delete"}));
    EXPECT_EQ(result, &marker);
    EXPECT_EQ(LoopModeGetCurrent(), nullptr);
}

TEST_F(LoopModeTest, SwitchLeavesWithItsFlags) {
    ScriptedLoop* b = Loop("B")->OnFrame([](int) { LoopModeQuit(nullptr); });
    // Leaving with flags 4 suspends h, as 4 & 4 is not zero, and closes g, as 4 & 1 is zero.
    // Handlers are opened in the order they were added and left in reverse, so g comes first.
    ScriptedLoop* a = Loop("A")->WithHandler("h", 4)->WithHandler("g", 1)->OnFrame([b](int frame) {
        if (frame == 2) LoopModeSwitchTo(b, 4);
    });
    LoopModeSwitchTo(a, 0);
    LoopModeRun(nullptr);
    EXPECT_EQ(log, (Log{"A:Enter(0)", "A.h.Open", "A.g.Open", "A:Frame", "A.h.Update", "A.g.Update",
                        "A:Frame", "A.h.Update", "A.g.Update", "A:Leave(4)", "A.g.Close", "A.h.Suspend",
                        "A:Delete", "B:Enter(0)", "B:Frame", "B:Leave(0)", "B:Delete"}));
}

TEST_F(LoopModeTest, PushThenPopReturnsToTheSameLoopWithSuspendAndResume) {
    uint32_t pushFlagsSeen = 0;
    ScriptedLoop* b = Loop("B");
    b->OnEnter([&pushFlagsSeen, b] { pushFlagsSeen = b->GetPushFlags(); })->OnFrame([](int) {
        LoopModePop();
    });
    ScriptedLoop* a = Loop("A")->WithHandler("kept", 1)->WithHandler("other", 2);
    int aFrames = 0;  // over both visits
    a->OnFrame([b, &aFrames](int) {
        // A's own frame number restarts at 1 on each Enter, so the outer counter is what tells the
        // second visit from the first and keeps A from pushing B again.
        if (++aFrames == 1) LoopModePush(b, 1);
        if (aFrames >= 2) LoopModeQuit(nullptr);
    });
    // The push with flags 1 suspends "kept" (1 & 1) and closes "other" (2 & 1 is zero). A comes
    // back with the same flags, so "kept" is resumed and "other" opened anew. The final quit
    // leaves with 0, which closes both.
    LoopModeSwitchTo(a, 0);
    LoopModeRun(nullptr);
    EXPECT_EQ(pushFlagsSeen, 1u);
    EXPECT_EQ(log, (Log{"A:Enter(0)",     "A.kept.Open",    "A.other.Open",   "A:Frame",
                        "A.kept.Update",  "A.other.Update", "A:Leave(1)",     "A.other.Close",
                        "A.kept.Suspend",  // pushed over: A stays alive
                        "B:Enter(0)",     "B:Frame",        "B:Leave(0)",     "B:Delete",  // popped: B goes
                        "A:Enter(1)",     "A.kept.Resume",  "A.other.Open",  // the same object comes back
                        "A:Frame",        "A.kept.Update",  "A.other.Update", "A:Leave(0)",
                        "A.other.Close",  "A.kept.Close",   "A:Delete"}));
}

TEST_F(LoopModeTest, ReplaceStackLeavesTheCurrentThenAbandonsTheStackTopFirst) {
    ScriptedLoop* d = Loop("D")->OnFrame([](int) { LoopModeQuit(nullptr); });
    ScriptedLoop* c = Loop("C")->OnFrame([d](int) { LoopModeReplaceStack(d); });
    ScriptedLoop* b = Loop("B")->WithHandler("h", 1)->OnFrame([c](int) { LoopModePush(c, 2); });
    ScriptedLoop* a = Loop("A")->WithHandler("h", 1)->OnFrame([b](int) { LoopModePush(b, 1); });
    LoopModeSwitchTo(a, 0);
    LoopModeRun(nullptr);
    // A was pushed over with flags 1, so its handler is dismissed; B with 2, so its is skipped.
    EXPECT_EQ(Log(log.end() - 11, log.end()),
              (Log{"C:Leave(0)", "C:Delete", "B:Abandon(2)", "B:Delete", "A:Abandon(1)", "A.h.Dismiss",
                   "A:Delete", "D:Enter(0)", "D:Frame", "D:Leave(0)", "D:Delete"}));
    EXPECT_EQ(LoopModeGetStackedCount(), 0);
}

TEST_F(LoopModeTest, QuitWithTwoSuspendedLoopsAbandonsThemTopFirstAndReturnsTheResult) {
    int marker = 0;
    ScriptedLoop* c = Loop("C")->OnFrame([&marker](int) { LoopModeQuit(&marker); });
    ScriptedLoop* b = Loop("B")->OnFrame([c](int) { LoopModePush(c, 2); });
    ScriptedLoop* a = Loop("A")->OnFrame([b](int) { LoopModePush(b, 1); });
    LoopModeSwitchTo(a, 0);
    void* result = nullptr;
    LoopModeRun(&result);
    EXPECT_EQ(result, &marker);
    // The suspended loops get Abandon and no second Leave, each with the flags it was pushed over
    // with: B with 2, A with 1.
    EXPECT_EQ(Log(log.end() - 6, log.end()),
              (Log{"C:Leave(0)", "C:Delete", "B:Abandon(2)", "B:Delete", "A:Abandon(1)", "A:Delete"}));
    EXPECT_EQ(LoopModeGetStackedCount(), 0);
}

TEST_F(LoopModeTest, AbortInsideFrameLeavesOnceAndReturns) {
    // The abort leaves and deletes B while B's Frame is still running, so the run must not touch B
    // again; a second "B:Leave" in the log would show that it did.
    ScriptedLoop* b = Loop("B")->OnFrame([](int) { LoopModeAbort(); });
    ScriptedLoop* a = Loop("A")->OnFrame([b](int) { LoopModePush(b, 1); });
    LoopModeSwitchTo(a, 0);
    LoopModeRun(nullptr);
    EXPECT_EQ(Log(log.end() - 5, log.end()),
              (Log{"B:Frame", "B:Leave(0)", "B:Delete", "A:Abandon(1)", "A:Delete"}));
    EXPECT_EQ(LoopModeGetCurrent(), nullptr);
    // The abort request stays set after the run has returned, until the stack is reset.
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_ABORT);
    // The next program open starts from an empty stack without it.
    LoopModeResetStack();
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_NONE);
}

TEST_F(LoopModeTest, SupersededRequestDeletesTheLoopItWasGiven) {
    ScriptedLoop* c = Loop("C")->OnFrame([](int) { LoopModeQuit(nullptr); });
    ScriptedLoop* b = Loop("B");
    ScriptedLoop* a = Loop("A")->OnFrame([b, c](int) {
        // B is deleted as soon as the second request replaces the first, without Enter or Leave,
        // which is why "B:Delete" is logged before "A:Leave(0)".
        LoopModeSwitchTo(b, 0);
        LoopModeSwitchTo(c, 0);  // the last request wins; B is nobody's
    });
    LoopModeSwitchTo(a, 0);
    LoopModeRun(nullptr);
    EXPECT_EQ(log, (Log{"A:Enter(0)", "A:Frame", "B:Delete", "A:Leave(0)", "A:Delete", "C:Enter(0)",
                        "C:Frame", "C:Leave(0)", "C:Delete"}));
}

TEST_F(LoopModeTest, SupersededPopAbandonsTheLoopItWouldHaveResumed) {
    ScriptedLoop* c = Loop("C")->OnFrame([](int) { LoopModeQuit(nullptr); });
    ScriptedLoop* b = Loop("B")->OnFrame([c](int) {
        // The pop takes A off the stack as the next loop. The switch then replaces it, so A is
        // abandoned with its push flags 1 at once, while B is still current.
        LoopModePop();
        LoopModeSwitchTo(c, 0);
    });
    ScriptedLoop* a = Loop("A")->OnFrame([b](int) { LoopModePush(b, 1); });
    LoopModeSwitchTo(a, 0);
    LoopModeRun(nullptr);
    // Skips A's Enter, Frame and Leave, the three entries before B starts.
    EXPECT_EQ(Log(log.begin() + 3, log.end()),
              (Log{"B:Enter(0)", "B:Frame", "A:Abandon(1)", "A:Delete", "B:Leave(0)", "B:Delete",
                   "C:Enter(0)", "C:Frame", "C:Leave(0)", "C:Delete"}));
}

TEST_F(LoopModeTest, OverflowingPushAndEmptyPopAreRefused) {
    // Outside a run: every push stacks the (absent) current loop.
    ScriptedLoop* last = nullptr;
    for (int i = 0; i < kLoopModeStackDepth - 1; ++i) {
        last = Loop("P");
        LoopModePush(last, 0);
    }
    // The stack takes one loop less than its depth constant: 31 pushes fit and the next is
    // refused.
    EXPECT_EQ(LoopModeGetStackedCount(), 31);
    // Drops what the filling pushes logged, so that only the refused one is seen.
    log.clear();
    // A refused push still takes ownership and deletes X, but the pending request and the stack
    // stay as they were.
    LoopModePush(Loop("X"), 0);
    EXPECT_EQ(log, (Log{"X:Delete"}));
    EXPECT_EQ(LoopModeGetStackedCount(), 31);
    EXPECT_EQ(LoopModeGetNext(), last);

    LoopModeQuit(nullptr);  // drops the pending push
    LoopModeResetStack();
    const int32_t request = LoopModeGetRequest();
    // A pop with nothing stacked must leave the request unchanged, so it is compared with the
    // value read just before.
    LoopModePop();
    EXPECT_EQ(LoopModeGetRequest(), request);
    EXPECT_EQ(LoopModeGetNext(), nullptr);
    EXPECT_EQ(LoopModeGetStackedCount(), 0);
}

TEST(LoopModeHandlers, DispatchStopsAtTheFirstHandlerThatSaysSo) {
    Log log;
    // Returning 1 from Update and true from Open ends the dispatch, so the handler added after
    // this one logs nothing.
    class Stopper : public LoopModeHandler {
    public:
        explicit Stopper(Log& log) : m_log(log) {}
        int Update() override { return m_log.push_back("stop.Update"), 1; }
        bool Open() override { return m_log.push_back("stop.Open"), true; }

    private:
        Log& m_log;
    };
    class TestLoop : public LoopMode {
    public:
        explicit TestLoop(Log& log) : LoopMode("T") {
            AddHandler(new Stopper(log));
            AddHandler(new RecordingHandler("after", 0, log));
        }
        // Passes on the result of AddHandler, which the test needs to see when the list is full.
        bool Add(LoopModeHandler* h) { return AddHandler(h); }
    };
    TestLoop loop(log);
    loop.Enter();
    loop.Frame();
    EXPECT_EQ(log, (Log{"stop.Open", "stop.Update"}));
    // Starts at 2 because the constructor has already added two handlers; the loop fills the rest
    // up to kMaxHandlers, and one more is refused without changing the count.
    for (int i = 2; i < LoopMode::kMaxHandlers; ++i) EXPECT_TRUE(loop.Add(new LoopModeHandler(0)));
    EXPECT_FALSE(loop.Add(new LoopModeHandler(0)));
    EXPECT_EQ(loop.GetHandlerCount(), LoopMode::kMaxHandlers);
}

}  // namespace

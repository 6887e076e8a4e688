#include "services/AsynchScheduler.h"

#include "platform/PlatThread.h"
#include "platform/PlatTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared record of what ran, in order, with the elapsed time each got.
struct RunLog {
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<float> elapsed;
    plat::Semaphore done{0, 1000};

    void Record(const std::string& name, float e) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(name);
            elapsed.push_back(e);
        }
        done.Release();
    }
    std::vector<std::string> Order() {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
};

class NamedRequest : public AsynchRequest {
public:
    NamedRequest(std::string name, RunLog& log) : m_name(std::move(name)), m_log(log) {}
    void Begin() override { m_calls += "B"; }
    void Run(float elapsed) override {
        m_calls += "R";
        m_thread = plat::CurrentThreadId();
        m_elapsed = elapsed;
    }
    // Recorded in End, the last call the worker makes on the request, so a
    // test that has seen it may destroy the request.
    void End() override {
        m_calls += "E";
        m_log.Record(m_name, m_elapsed);
    }

    std::string m_name;
    RunLog& m_log;
    std::string m_calls;
    plat::ThreadId m_thread = 0;
    float m_elapsed = -1.0f;
};

// Holds the worker inside Run until opened, so later requests pile up.
class GateRequest : public AsynchRequest {
public:
    void Run(float) override {
        m_entered.Set();
        m_open.Wait();
    }
    plat::Event m_entered{true, false};
    plat::Event m_open{true, false};
};

void WaitForRuns(RunLog& log, int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(log.done.Wait(5000)) << "request " << i << " never ran";
}

}  // namespace

TEST(AsynchScheduler, DueTickModeRunsEarliestFirst) {
    AsynchScheduler scheduler;
    EXPECT_TRUE(scheduler.IsStopped());
    scheduler.Start(2, 0, false);
    EXPECT_FALSE(scheduler.IsStopped());
    GateRequest gate;
    scheduler.Schedule(&gate, 0.0f);
    ASSERT_TRUE(gate.m_entered.Wait(5000));

    RunLog log;
    NamedRequest r2("2", log), r0("0", log), r1("1", log);
    scheduler.Schedule(&r2, 2.0f);
    scheduler.Schedule(&r0, 0.0f);
    scheduler.Schedule(&r1, 1.0f);
    EXPECT_EQ(scheduler.NextDue(), static_cast<float>(r0.GetDueTick()));
    gate.m_open.Set();
    WaitForRuns(log, 3);
    EXPECT_EQ(log.Order(), (std::vector<std::string>{"0", "1", "2"}));
    // "1" and "2" run before their due ticks (the worker never waits): elapsed
    // is 0, not the wrap-around of a negative difference. "0" was due at once,
    // so it may run a little late.
    ASSERT_EQ(log.elapsed.size(), 3u);
    EXPECT_GE(log.elapsed[0], 0.0f);
    EXPECT_LT(log.elapsed[0], 5.0f);
    EXPECT_EQ(log.elapsed[1], 0.0f);
    EXPECT_EQ(log.elapsed[2], 0.0f);
    EXPECT_EQ(r1.m_calls, "BRE");
    EXPECT_NE(r1.m_thread, plat::CurrentThreadId());
    EXPECT_EQ(scheduler.NextDue(), -1.0f);
    scheduler.Stop();
    EXPECT_TRUE(scheduler.IsStopped());
}

TEST(AsynchScheduler, DelayModeSmallestDelayThenQueueOrder) {
    AsynchScheduler scheduler;
    EXPECT_EQ(scheduler.NextDue(), -1.0f);
    scheduler.Start(2, 65536, true);
    GateRequest gate;
    scheduler.Schedule(&gate, 0.0f);
    ASSERT_TRUE(gate.m_entered.Wait(5000));

    RunLog log;
    NamedRequest a("a", log), b("b", log), c("c", log), d("d", log);
    scheduler.Schedule(&a, 0.5f);
    scheduler.Schedule(&b, 0.5f);
    scheduler.Schedule(&c, 0.1f);
    scheduler.Schedule(&d, 0.5f);
    EXPECT_EQ(scheduler.NextDue(), 0.1f);
    gate.m_open.Set();
    WaitForRuns(log, 4);
    EXPECT_EQ(log.Order(), (std::vector<std::string>{"c", "a", "b", "d"}));
}

TEST(AsynchScheduler, ElapsedCountsFromTheDueTick) {
    AsynchScheduler scheduler;
    scheduler.Start(2, 0, false);
    RunLog log;
    NamedRequest late("late", log), early("early", log);
    scheduler.Schedule(&late, -0.5f);  // due half a second ago
    WaitForRuns(log, 1);
    scheduler.Schedule(&early, 30.0f);  // due in the future, run at once
    WaitForRuns(log, 1);
    ASSERT_EQ(log.elapsed.size(), 2u);
    EXPECT_GE(log.elapsed[0], 0.49f);
    EXPECT_LT(log.elapsed[0], 5.0f);
    EXPECT_EQ(log.elapsed[1], 0.0f);
}

TEST(AsynchScheduler, RemoveOnlyWhileQueued) {
    AsynchScheduler scheduler;
    scheduler.Start(2, 0, false);
    GateRequest gate;
    scheduler.Schedule(&gate, 0.0f);
    ASSERT_TRUE(gate.m_entered.Wait(5000));
    EXPECT_FALSE(scheduler.Remove(&gate));  // already taken

    RunLog log;
    NamedRequest a("a", log), b("b", log), c("c", log);
    scheduler.Schedule(&a, 0.0f);
    scheduler.Schedule(&b, 0.0f);
    scheduler.Schedule(&c, 0.0f);
    EXPECT_TRUE(scheduler.Remove(&a));
    EXPECT_FALSE(scheduler.Remove(&a));
    gate.m_open.Set();
    WaitForRuns(log, 2);
    scheduler.Stop();
    EXPECT_EQ(log.Order(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(a.m_calls, "");
}

TEST(AsynchScheduler, StopRunsEveryQueuedRequestFirst) {
    AsynchScheduler scheduler;
    scheduler.Start(2, 0, false);
    GateRequest gate;
    scheduler.Schedule(&gate, 0.0f);
    ASSERT_TRUE(gate.m_entered.Wait(5000));

    RunLog log;
    std::vector<std::unique_ptr<NamedRequest>> requests;
    for (int i = 0; i < 20; ++i) {
        requests.push_back(std::make_unique<NamedRequest>(std::to_string(i), log));
        scheduler.Schedule(requests.back().get(), 0.0f);
    }
    // Quit is signalled while the queue is full; the worker drains it first.
    std::thread stopper([&] { scheduler.Stop(); });
    plat::Sleep(30);
    gate.m_open.Set();
    stopper.join();
    EXPECT_TRUE(scheduler.IsStopped());
    EXPECT_EQ(log.Order().size(), 20u);
    scheduler.Stop();  // stopped: nothing

    // Started again it works as before.
    scheduler.Start(2, 0, false);
    NamedRequest again("again", log);
    scheduler.Schedule(&again, 0.0f);
    WaitForRuns(log, 21);
}

TEST(AsynchScheduler, RequestsMayScheduleMoreWork) {
    AsynchScheduler scheduler;
    scheduler.Start(2, 0, false);
    RunLog log;
    NamedRequest second("second", log);
    struct Chain : AsynchRequest {
        AsynchScheduler* scheduler;
        AsynchRequest* next;
        void Run(float) override { scheduler->Schedule(next, 0.0f); }
    };
    Chain first;
    first.scheduler = &scheduler;
    first.next = &second;
    scheduler.Schedule(&first, 0.0f);
    WaitForRuns(log, 1);
    EXPECT_EQ(log.Order(), (std::vector<std::string>{"second"}));
}

TEST(AsynchScheduler, SetPriorityReturnsThePreviousLevel) {
    AsynchScheduler scheduler;
    EXPECT_EQ(scheduler.GetPriority(), 1);
    EXPECT_EQ(scheduler.SetPriority(3), 1);  // before Start: only stored
    scheduler.Start(2, 0, false);
    EXPECT_EQ(scheduler.GetPriority(), 2);
    EXPECT_EQ(scheduler.SetPriority(7), 2);  // any other value: lowest
    EXPECT_EQ(scheduler.SetPriority(4), 7);  // a raise may be refused quietly
    EXPECT_EQ(scheduler.GetPriority(), 4);
}

/*
 * Checks the event, semaphore and thread wrappers, both on one thread and with threads that race
 * each other. Waits with a timeout of 0 read the state at once, and long timeouts keep a fault
 * from hanging the run. Threads are joined before their results are read, so the counts are final
 * by then. Lambdas capture locals by reference, which the join also keeps valid.
 */
#include "platform/PlatThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(PlatEvent, ManualResetReleasesEveryWaiterAndStaysSet) {
    // The first argument chooses manual reset and the second the starting state.
    plat::Event event(true, false);
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(20));
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(5000)) ++released;
        });
    // Some waiters may not have reached Wait yet. They still get through, because a manual event
    // stays set until Reset.
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(PlatEvent, AutoResetReleasesOneWaiterPerSet) {
    plat::Event event(false, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));  // consumed

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // Two of the three waiters are meant to run out of time here, so the timeout is short.
            if (event.Wait(300)) ++released;
        });
    // Gives the waiters time to block first, so that Set has several to choose from.
    plat::Sleep(30);
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(event.IsSet());
}

TEST(PlatEvent, WaitForEitherServesTheFirstEventFirst) {
    // The result is the index of the event that was served, or -1 after the timeout. When both are
    // set the first wins and the second keeps its state.
    struct Case {
        bool firstManual, firstSet, secondSet;
        int expected;
        bool firstStillSet, secondStillSet;
    } cases[] = {
        {true, true, true, 0, true, true},     // manual first: not consumed
        {false, true, true, 0, false, true},   // auto first: consumed, second kept
        {true, false, true, 1, false, false},  // auto second: consumed
        {true, false, false, -1, false, false},
    };
    for (const Case& c : cases) {
        plat::Event first(c.firstManual, c.firstSet);
        plat::Event second(false, c.secondSet);
        EXPECT_EQ(plat::WaitForEither(first, second, 10), c.expected);
        EXPECT_EQ(first.IsSet(), c.firstStillSet);
        EXPECT_EQ(second.IsSet(), c.secondStillSet);
    }
}

TEST(PlatEvent, WaitForEitherWakesOnASetFromAnotherThread) {
    plat::Event work(true, false);
    plat::Event quit(false, false);
    for (int round = 0; round < 200; ++round) {
        const bool useQuit = round % 2 == 1;
        std::thread setter([&] { (useQuit ? quit : work).Set(); });
        const int which = plat::WaitForEither(work, quit, 5000);
        // Joined before the assertion, since leaving the scope with a joinable thread would end
        // the program.
        setter.join();
        ASSERT_EQ(which, useQuit ? 1 : 0) << "round " << round;
        // The manual event has to be cleared by hand. Left set, it would win the next round, where
        // quit is expected. The other event resets itself when served.
        work.Reset();
    }
}

TEST(PlatSemaphore, CountsWithinItsMaximum) {
    plat::Semaphore sem(1, 2);
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(10));
    // Goes from 0 to the maximum of 2 in one call. The refused releases after it leave the count
    // at 2.
    EXPECT_TRUE(sem.Release(2));
    EXPECT_FALSE(sem.Release(1));  // beyond the maximum: refused
    EXPECT_FALSE(sem.Release(0));
    EXPECT_EQ(sem.GetCount(), 2);

    plat::Semaphore items(0, 100000);
    constexpr int kItems = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) items.Release();
    });
    int taken = 0;
    while (taken < kItems && items.Wait(5000)) ++taken;
    producer.join();
    // Every release must be matched by one successful wait, with nothing lost and nothing left
    // over.
    EXPECT_EQ(taken, kItems);
    EXPECT_EQ(items.GetCount(), 0);
}

TEST(PlatThread, StartKnowsItsIdAndJoins) {
    plat::Thread thread;
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_FALSE(thread.SetPriority(plat::ThreadPriority::Lowest));  // no thread yet
    std::atomic<plat::ThreadId> seen{0};
    plat::Event go(true, false);
    // The thread blocks on the event, so the checks on its id and priority meet a thread that is
    // still running.
    ASSERT_TRUE(thread.Start([&] {
        seen = plat::CurrentThreadId();
        go.Wait();
    }));
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_NE(thread.GetId(), 0u);
    EXPECT_NE(thread.GetId(), plat::CurrentThreadId());
    EXPECT_FALSE(thread.Start([] {}));  // one thread per object
    // Lowering is always allowed; raising without privileges is refused
    // quietly (either result is fine, it must not fail loudly).
    EXPECT_TRUE(thread.SetPriority(plat::ThreadPriority::Lowest));
    thread.SetPriority(plat::ThreadPriority::Highest);
    // Read before Join, while the object still stands for the running thread, to compare with what
    // the thread saw.
    const plat::ThreadId id = thread.GetId();
    go.Set();
    thread.Join();
    EXPECT_EQ(seen.load(), id);
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_FALSE(plat::SetThreadPriority(0, plat::ThreadPriority::Normal));

    // The object can run a new thread once joined.
    std::atomic<bool> ran{false};
    ASSERT_TRUE(thread.Start([&] { ran = true; }));
    thread.Join();
    EXPECT_TRUE(ran.load());
}

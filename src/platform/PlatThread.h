// Threads, events and semaphores shaped after the Win32 objects the game waits
// on: manual- and auto-reset events, a wait on two events that serves the first
// one first, counting semaphores and best-effort thread priorities.
#pragma once

#include "platform/PlatTime.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

// Win32-shaped priority steps. On Linux they map to nice values of the thread;
// a step the process may not take (raising without privileges) is skipped
// quietly and reported only by the return value.
enum class ThreadPriority { Lowest, BelowNormal, Normal, AboveNormal, Highest };

// Applies a priority to a thread by its kernel id. Returns false when the
// system refused; nothing is logged.
bool SetThreadPriority(ThreadId thread, ThreadPriority priority);

class Event;

namespace detail {
// One waiter of a multi-object wait; events poke it when they are set.
struct MultiWaitBlock {
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_pending = false;
};
}  // namespace detail

// A Win32-style event. A manual-reset event stays set until Reset and releases
// every waiter; an auto-reset event releases one waiter and resets itself.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was (and, for auto-reset, has been consumed) within
    // the time limit in milliseconds.
    bool Wait(uint32_t timeoutMs = kWaitInfinite);

private:
    friend int WaitForEither(Event& first, Event& second, uint32_t timeoutMs);

    bool TryConsumeLocked();
    bool TryConsume();
    void AddWaiter(detail::MultiWaitBlock* block);
    void RemoveWaiter(detail::MultiWaitBlock* block);

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<detail::MultiWaitBlock*> m_waiters;
    const bool m_manualReset;
    bool m_set;
};

// Waits until either event is set. Returns 0 for the first, 1 for the second,
// -1 on time-out. When both are set the first is served (and, if auto-reset,
// consumed); the second stays as it was.
int WaitForEither(Event& first, Event& second, uint32_t timeoutMs = kWaitInfinite);

// A counting semaphore with a maximum count.
class Semaphore {
public:
    Semaphore(int32_t initialCount, int32_t maxCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds count; refused (false, nothing changed) when it would exceed the
    // maximum or count is not positive.
    bool Release(int32_t count = 1);
    // Takes one unit within the time limit.
    bool Wait(uint32_t timeoutMs = kWaitInfinite);
    int32_t GetCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    int32_t m_count;
    const int32_t m_maxCount;
};

// A joinable thread that knows its kernel id from the moment Start returns, so
// its priority can be set right away.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread. False when a thread is already held or the
    // system could not create one.
    bool Start(std::function<void()> body);
    // Waits for the thread to end; nothing when none was started.
    void Join();
    bool IsStarted() const { return m_thread.joinable(); }
    ThreadId GetId() const { return m_id; }
    bool SetPriority(ThreadPriority priority);

private:
    std::thread m_thread;
    ThreadId m_id = 0;
};

}  // namespace plat

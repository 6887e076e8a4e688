// A worker thread that runs queued jobs so the main thread can hand off slow
// work (loading a sound, reading a texture file, fracturing a hull). The
// worker takes the earliest-due job (or the smallest delay, by mode) at once,
// without waiting for its due time. Presentation and process state: the jobs
// never touch the simulation.
#pragma once

#include "core/LDynArray.h"
#include "platform/PlatSync.h"
#include "platform/PlatThread.h"

#include <atomic>
#include <cstdint>

// Base of every job. Run, Begin and End are called on the worker thread:
// Begin while the scheduler's queue lock is held, Run and End without it.
class AsynchRequest {
public:
    AsynchRequest() = default;
    virtual ~AsynchRequest() = default;

    // elapsed: seconds since the due tick, 0 when run early.
    virtual void Run(float elapsed) = 0;
    virtual void Begin() {}
    virtual void End() {}

    // Sets the delay and the due tick (now + delay x 1000 ms) without queueing.
    void SetDelay(float delay);
    float GetDelay() const { return m_delay; }
    uint32_t GetDueTick() const { return m_dueTick; }

protected:
    float m_delay = 0.0f;
    uint32_t m_dueTick = 0;
};

class AsynchScheduler {
public:
    AsynchScheduler();
    virtual ~AsynchScheduler();
    AsynchScheduler(const AsynchScheduler&) = delete;
    AsynchScheduler& operator=(const AsynchScheduler&) = delete;

    // priorityLevel as for SetPriority. The stack size is kept but not used:
    // the worker gets the default stack. orderByDelay picks the smallest delay
    // value instead of the earliest due tick. Nothing when already running.
    void Start(int priorityLevel, int stackSize, bool orderByDelay);
    // Signals quit and returns once the worker has run every queued job and
    // left. Nothing when stopped.
    void Stop();
    bool IsStopped() const { return m_stopped.load(std::memory_order_acquire); }

    // 1 below normal, 2 normal, 3 above normal, 4 highest, any other value
    // lowest; returns the previous level. Raising is best effort.
    int SetPriority(int level);
    int GetPriority() const { return m_priorityLevel; }

    // Queues the request due at now + delay x 1000 ms and wakes the worker.
    void Schedule(AsynchRequest* request, float delay);
    // True when the request was still queued (a taken one is not affected).
    bool Remove(AsynchRequest* request);
    // -1 for an empty queue; otherwise the smallest delay or the smallest due
    // tick, by mode.
    float NextDue();

    int GetStackSize() const { return m_stackSize; }
    bool IsOrderedByDelay() const { return m_orderByDelay; }

private:
    class RequestQueue : public LDynArrayBase<AsynchRequest*> {
    public:
        void RemoveAt(int32_t index);
        void Clear() { m_count = 0; }
    };

    void WorkerLoop();
    // Index of the next request to run; the queue must not be empty.
    int32_t ChooseNext() const;
    void ApplyPriority();

    plat::Thread m_thread;
    plat::CriticalSection m_lock;
    RequestQueue m_queue;
    plat::Event m_workEvent{true, false};
    plat::Event m_quitEvent{false, false};
    std::atomic<bool> m_stopped{true};
    int m_priorityLevel = 1;
    int m_stackSize = 0;
    bool m_orderByDelay = false;
};

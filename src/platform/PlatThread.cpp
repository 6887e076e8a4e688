#include "platform/PlatThread.h"

#include <algorithm>
#include <chrono>
#include <sys/resource.h>

namespace plat {

namespace {

int NiceValue(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Lowest:
            return 10;
        case ThreadPriority::BelowNormal:
            return 5;
        case ThreadPriority::Normal:
            return 0;
        case ThreadPriority::AboveNormal:
            return -5;
        case ThreadPriority::Highest:
            return -10;
    }
    return 0;
}

// Waits on cond until pred holds or the time limit passes.
template <typename Pred>
bool WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
             Pred pred) {
    if (timeoutMs == kWaitInfinite) {
        cond.wait(lock, pred);
        return true;
    }
    return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

}  // namespace

bool SetThreadPriority(ThreadId thread, ThreadPriority priority) {
    if (thread == 0) return false;
    // On Linux the nice value is per thread when addressed by its kernel id.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), NiceValue(priority)) == 0;
}

// ---- Event

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    if (m_manualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
    // Lock order is always event, then wait block; a waiter never holds its
    // block while taking an event's lock.
    for (detail::MultiWaitBlock* block : m_waiters) {
        {
            std::lock_guard<std::mutex> blockLock(block->m_mutex);
            block->m_pending = true;
        }
        block->m_cond.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool Event::TryConsumeLocked() {
    if (!m_set) return false;
    if (!m_manualReset) m_set = false;
    return true;
}

bool Event::TryConsume() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return TryConsumeLocked();
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!WaitFor(m_cond, lock, timeoutMs, [this] { return m_set; })) return false;
    TryConsumeLocked();
    return true;
}

void Event::AddWaiter(detail::MultiWaitBlock* block) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiters.push_back(block);
}

void Event::RemoveWaiter(detail::MultiWaitBlock* block) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), block), m_waiters.end());
}

int WaitForEither(Event& first, Event& second, uint32_t timeoutMs) {
    // Fast path without registering.
    if (first.TryConsume()) return 0;
    if (second.TryConsume()) return 1;
    if (timeoutMs == 0) return -1;

    detail::MultiWaitBlock block;
    first.AddWaiter(&block);
    second.AddWaiter(&block);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = -1;
    for (;;) {
        // The first event is always looked at first, so it wins when both are set.
        if (first.TryConsume()) {
            result = 0;
            break;
        }
        if (second.TryConsume()) {
            result = 1;
            break;
        }
        std::unique_lock<std::mutex> lock(block.m_mutex);
        // A Set between the checks above and here leaves m_pending true, so no
        // wake-up is lost.
        if (timeoutMs == kWaitInfinite) {
            block.m_cond.wait(lock, [&] { return block.m_pending; });
        } else if (!block.m_cond.wait_until(lock, deadline, [&] { return block.m_pending; })) {
            break;
        }
        block.m_pending = false;
    }
    first.RemoveWaiter(&block);
    second.RemoveWaiter(&block);
    return result;
}

// ---- Semaphore

Semaphore::Semaphore(int32_t initialCount, int32_t maxCount)
    : m_count(std::clamp(initialCount, 0, std::max(maxCount, 1))), m_maxCount(std::max(maxCount, 1)) {}

bool Semaphore::Release(int32_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count <= 0 || count > m_maxCount - m_count) return false;
    m_count += count;
    if (count == 1)
        m_cond.notify_one();
    else
        m_cond.notify_all();
    return true;
}

bool Semaphore::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!WaitFor(m_cond, lock, timeoutMs, [this] { return m_count > 0; })) return false;
    --m_count;
    return true;
}

int32_t Semaphore::GetCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

// ---- Thread

Thread::~Thread() {
    // A thread object destroyed by its own thread cannot join itself.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
    Join();
}

bool Thread::Start(std::function<void()> body) {
    if (m_thread.joinable() || !body) return false;
    // The new thread publishes its kernel id before running the body, so a
    // priority can be applied as soon as Start returns.
    Semaphore started(0, 1);
    ThreadId id = 0;
    try {
        m_thread = std::thread([&started, &id, body = std::move(body)] {
            id = CurrentThreadId();
            started.Release();
            body();
        });
    } catch (const std::system_error&) {
        return false;
    }
    started.Wait();
    m_id = id;
    return true;
}

void Thread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    if (!m_thread.joinable()) m_id = 0;
}

bool Thread::SetPriority(ThreadPriority priority) { return SetThreadPriority(m_id, priority); }

}  // namespace plat

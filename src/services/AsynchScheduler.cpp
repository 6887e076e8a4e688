#include "services/AsynchScheduler.h"

#include "core/LConfigValue.h"
#include "core/LLog.h"

#include <cstring>

namespace {

constexpr int32_t kInitialCapacity = 16;

// now + delay x 1000, truncated; out-of-range delays are clamped rather than
// converted with undefined results.
uint32_t DueTickFor(float delay) {
    double ms = static_cast<double>(delay) * 1000.0;
    if (!(ms > -2147483648.0)) ms = -2147483648.0;  // also NaN
    if (ms > 2147483647.0) ms = 2147483647.0;
    return LTimeMilliseconds() + static_cast<uint32_t>(static_cast<int32_t>(ms));
}

plat::ThreadPriority PriorityForLevel(int level) {
    switch (level) {
        case 1:
            return plat::ThreadPriority::BelowNormal;
        case 2:
            return plat::ThreadPriority::Normal;
        case 3:
            return plat::ThreadPriority::AboveNormal;
        case 4:
            return plat::ThreadPriority::Highest;
        default:
            return plat::ThreadPriority::Lowest;
    }
}

}  // namespace

void AsynchRequest::SetDelay(float delay) {
    m_dueTick = DueTickFor(delay);
    m_delay = delay;
}

void AsynchScheduler::RequestQueue::RemoveAt(int32_t index) {
    AsynchRequest** data = Data();
    std::memmove(data + index, data + index + 1, sizeof(AsynchRequest*) * size_t(m_count - index - 1));
    --m_count;
}

AsynchScheduler::AsynchScheduler() : m_queue() { m_queue.SetCapacity(kInitialCapacity); }

AsynchScheduler::~AsynchScheduler() { Stop(); }

void AsynchScheduler::Start(int priorityLevel, int stackSize, bool orderByDelay) {
    if (!IsStopped()) return;
    m_priorityLevel = priorityLevel;
    m_stackSize = stackSize;
    m_orderByDelay = orderByDelay;
    m_workEvent.Reset();
    m_quitEvent.Reset();
    {
        plat::ScopedLock lock(m_lock);
        m_queue.Clear();
        if (m_queue.Capacity() == 0) m_queue.SetCapacity(kInitialCapacity);
    }
    // Cleared before the worker exists so it can never overwrite the worker's
    // own "stopped" on a quick quit.
    m_stopped.store(false, std::memory_order_release);
    if (!m_thread.Start([this] { WorkerLoop(); })) {
        m_stopped.store(true, std::memory_order_release);
        LERROR("AsynchScheduler::Start(): can't create the worker thread.\n");
        return;
    }
    ApplyPriority();
}

void AsynchScheduler::Stop() {
    if (IsStopped()) {
        // A worker that has left may still wait to be joined.
        m_thread.Join();
        return;
    }
    m_quitEvent.Set();
    m_thread.Join();
    plat::ScopedLock lock(m_lock);
    m_queue.FreeStorage();
}

int AsynchScheduler::SetPriority(int level) {
    const int previous = m_priorityLevel;
    m_priorityLevel = level;
    ApplyPriority();
    return previous;
}

void AsynchScheduler::ApplyPriority() {
    // Without privileges a raise is refused; the worker then keeps its current
    // priority, which is all a best-effort hint can promise.
    if (m_thread.IsStarted()) m_thread.SetPriority(PriorityForLevel(m_priorityLevel));
}

void AsynchScheduler::Schedule(AsynchRequest* request, float delay) {
    if (!request) return;
    request->SetDelay(delay);
    {
        plat::ScopedLock lock(m_lock);
        if (m_queue.Add(request) < 0) {
            LERROR("AsynchScheduler::Schedule(): queue full, request dropped.\n");
            return;
        }
    }
    m_workEvent.Set();
}

bool AsynchScheduler::Remove(AsynchRequest* request) {
    plat::ScopedLock lock(m_lock);
    for (int32_t i = 0; i < m_queue.Count(); ++i) {
        if (m_queue[i] == request) {
            m_queue.RemoveAt(i);
            return true;
        }
    }
    return false;
}

float AsynchScheduler::NextDue() {
    plat::ScopedLock lock(m_lock);
    if (m_queue.IsEmpty()) return -1.0f;
    const AsynchRequest* next = m_queue[ChooseNext()];
    return m_orderByDelay ? next->GetDelay() : static_cast<float>(next->GetDueTick());
}

int32_t AsynchScheduler::ChooseNext() const {
    int32_t best = 0;
    for (int32_t i = 1; i < m_queue.Count(); ++i) {
        // Strictly smaller only, so the first queued wins among equals.
        if (m_orderByDelay ? m_queue[i]->GetDelay() < m_queue[best]->GetDelay()
                           : m_queue[i]->GetDueTick() < m_queue[best]->GetDueTick())
            best = i;
    }
    return best;
}

void AsynchScheduler::WorkerLoop() {
    for (;;) {
        // The work event is served first, so the queue is emptied before a
        // pending quit is seen.
        const int which = plat::WaitForEither(m_workEvent, m_quitEvent);
        if (which == 0) {
            m_workEvent.Reset();
            m_lock.Enter();
            while (!m_queue.IsEmpty()) {
                const int32_t index = ChooseNext();
                AsynchRequest* request = m_queue[index];
                m_queue.RemoveAt(index);
                request->Begin();
                m_lock.Leave();
                // Run before its due tick (the worker never waits for it), the
                // difference is negative: report 0, not its unsigned wrap.
                const int32_t lateMs = static_cast<int32_t>(LTimeMilliseconds() - request->GetDueTick());
                const float elapsed = lateMs > 0 ? static_cast<float>(lateMs) * 0.001f : 0.0f;
                request->Run(elapsed);
                request->End();
                m_lock.Enter();
            }
            m_lock.Leave();
        } else if (which == 1) {
            m_stopped.store(true, std::memory_order_release);
            return;
        } else {
            LERROR("WaitForMultipleObjects timed out.\n");
        }
    }
}

/*
 * Drives loops through one static LoopStack. The request functions record a code and the next
 * loop, and LoopModeRun acts on them once the running Enter or Frame has returned; push and pop
 * already move the stack entries when called, and an abort tears everything down on the spot. The
 * resume flags that a request writes into the current loop decide what its Leave does and, if it
 * comes back, what Enter or Abandon does. A first loop has to be requested before LoopModeRun,
 * which otherwise returns without running anything.
 */
#include "program/LoopMode.h"

#include "core/LLog.h"

namespace {

LogSource s_log("LoopMode");

struct LoopStack {
    LoopMode* current = nullptr;
    LoopMode* next = nullptr;
    int32_t request = LOOPMODE_REQUEST_NONE;
    void* quitResult = nullptr;
    int resultValue = 0;
    int top = 1;
    int base = 1;
    // Set while next is a loop just popped off the stack (it was left with
    // Suspend, so a request that supersedes it abandons it).
    bool nextWasPopped = false;
    LoopMode* stack[kLoopModeStackDepth + 1] = {};
};

LoopStack s_stack;

// Looks only above the base, so loops parked by an outer run don't count as stacked here.
bool IsStacked(const LoopMode* loop) {
    for (int depth = s_stack.base + 1; depth <= s_stack.top; ++depth)
        if (s_stack.stack[depth] == loop) return true;
    return false;
}

// A new request replaces a pending one: the loop handed to the replaced
// request is nobody's any more, so it goes now.
void DropSupersededNext(const LoopMode* incoming) {
    LoopMode* old = s_stack.next;
    const bool wasPopped = s_stack.nextWasPopped;
    s_stack.nextWasPopped = false;
    // A loop that is being handed in again, is still running or waits on the stack has another
    // holder, so deleting it here would leave a dangling pointer.
    if (!old || old == incoming || old == s_stack.current || IsStacked(old)) return;
    if (s_stack.request == LOOPMODE_REQUEST_NONE) return;
    LLOG(s_log, LOG_WARN, "LoopMode: request for '%s' replaced before it ran\n", old->GetName());
    s_stack.next = nullptr;
    // Only a popped loop was entered before and may hold suspended handlers; a fresh one is just
    // deleted. Two pops in one frame get here: the first makes A next, the second makes B next,
    // and A is abandoned and deleted.
    if (wasPopped) old->Abandon();
    delete old;
}

}  // namespace

LoopMode::LoopMode(const char* name)
    : m_resumeFlags(0), m_pushFlags(0), m_name(name), m_handlers{}, m_handlerCount(0) {}

LoopMode::~LoopMode() {
    for (int i = m_handlerCount - 1; i >= 0; --i) {
        delete m_handlers[i];
        m_handlers[i] = nullptr;
    }
    m_handlerCount = 0;
}

bool LoopMode::AddHandler(LoopModeHandler* handler) {
    if (!handler) return false;
    if (m_handlerCount >= kMaxHandlers) {
        LLOG(s_log, LOG_ERROR, "LoopMode '%s': handler list full\n", m_name ? m_name : "");
        delete handler;
        return false;
    }
    m_handlers[m_handlerCount++] = handler;
    return true;
}

void LoopMode::Enter() {
    for (int i = 0; i < m_handlerCount; ++i) {
        LoopModeHandler* h = m_handlers[i];
        // With resume flags 0x3, a handler flagged 0x2 is resumed and one flagged 0x4 or 0 is
        // opened. Leave makes the same test, so what was suspended is what gets resumed.
        const bool stop = (h->m_flags & m_resumeFlags) ? h->Resume() : h->Open();
        if (stop) break;
    }
    m_resumeFlags = 0;
}

void LoopMode::Frame() {
    for (int i = 0; i < m_handlerCount; ++i)
        if (m_handlers[i]->Update() != 0) break;
}

// Leaves the resume flags set, because a later Enter or Abandon needs them to tell suspended
// handlers from closed ones.
void LoopMode::Leave() {
    for (int i = m_handlerCount - 1; i >= 0; --i) {
        LoopModeHandler* h = m_handlers[i];
        const bool stop = (h->m_flags & m_resumeFlags) ? h->Suspend() : h->Close();
        if (stop) break;
    }
}

void LoopMode::Abandon() {
    for (int i = m_handlerCount - 1; i >= 0; --i) {
        LoopModeHandler* h = m_handlers[i];
        // These handlers were already closed by Leave, so there is nothing to dismiss.
        if ((h->m_flags & m_resumeFlags) == 0) continue;
        if (h->Dismiss()) break;
    }
}

// Only forgets the pointers: loops still held here are neither left nor deleted.
void LoopModeResetStack() {
    s_stack.top = 1;
    s_stack.base = 1;
    s_stack.current = nullptr;
    s_stack.next = nullptr;
    s_stack.nextWasPopped = false;
    s_stack.resultValue = 0;
    // An aborted run leaves its abort pending: an empty stack has no request.
    s_stack.request = LOOPMODE_REQUEST_NONE;
}

void LoopModeSwitchTo(LoopMode* loop, uint32_t flags) {
    DropSupersededNext(loop);
    s_stack.request = LOOPMODE_REQUEST_ENTER;
    s_stack.next = loop;
    // Must be set before LoopModeRun calls Leave on the current loop, which reads them.
    if (s_stack.current) s_stack.current->m_resumeFlags = flags;
}

void LoopModePush(LoopMode* loop, uint32_t flags) {
    // The top starts at 1 and is raised before the store, so the last accepted push goes from 31
    // to slot 32, the final element of the array.
    if (s_stack.top >= kLoopModeStackDepth) {
        LLOG(s_log, LOG_ERROR, "LoopModePush: stack full (%d loops), '%s' refused\n", kLoopModeStackDepth - 1,
             loop && loop->GetName() ? loop->GetName() : "");
        if (loop && loop != s_stack.current && loop != s_stack.next && !IsStacked(loop)) delete loop;
        return;
    }
    DropSupersededNext(loop);
    if (loop) loop->m_pushFlags = flags;
    // Stores null when nothing is running yet; unwinding skips such entries.
    s_stack.stack[++s_stack.top] = s_stack.current;
    s_stack.request = LOOPMODE_REQUEST_ENTER;
    s_stack.next = loop;
    if (s_stack.current) s_stack.current->m_resumeFlags = flags;
}

void LoopModePop() {
    // The base is the top at which the present run started, so a nested run can't pop its caller's
    // loops.
    if (s_stack.top <= s_stack.base) {
        LLOG(s_log, LOG_ERROR, "LoopModePop: nothing stacked, request refused\n");
        return;
    }
    LoopMode* below = s_stack.stack[s_stack.top];
    s_stack.stack[s_stack.top] = nullptr;
    --s_stack.top;
    DropSupersededNext(below);
    s_stack.request = LOOPMODE_REQUEST_ENTER;
    s_stack.next = below;
    // Set after DropSupersededNext, which clears the mark.
    s_stack.nextWasPopped = below != nullptr;
    // The popped-from loop won't return, so its Leave closes every handler instead of suspending
    // some.
    if (s_stack.current) s_stack.current->m_resumeFlags = 0;
}

void LoopModeReplaceStack(LoopMode* loop) {
    DropSupersededNext(loop);
    s_stack.request = LOOPMODE_REQUEST_REPLACE;
    s_stack.next = loop;
}

void LoopModeQuit(void* result) {
    DropSupersededNext(nullptr);
    s_stack.request = LOOPMODE_REQUEST_QUIT;
    s_stack.next = nullptr;
    s_stack.quitResult = result;
}

void LoopModeUnwindStack() {
    while (s_stack.top > s_stack.base) {
        LoopMode* loop = s_stack.stack[s_stack.top];
        // Lowered before Abandon, so the loop no longer counts as stacked while its handlers run.
        --s_stack.top;
        if (loop) {
            loop->Abandon();
            delete loop;
        }
        s_stack.stack[s_stack.top + 1] = nullptr;
    }
}

void LoopModeAbort() {
    // A loop handed to a pending request was never entered: it goes too.
    if (LoopMode* pending = s_stack.next; pending && pending != s_stack.current && !IsStacked(pending)) {
        s_stack.next = nullptr;
        if (s_stack.nextWasPopped) pending->Abandon();
        s_stack.nextWasPopped = false;
        delete pending;
    }
    if (LoopMode* loop = s_stack.current) {
        loop->Leave();
        if (s_stack.next == loop) s_stack.next = nullptr;
        s_stack.current = nullptr;
        delete loop;
        LoopModeUnwindStack();
    }
    s_stack.current = nullptr;
    s_stack.request = LOOPMODE_REQUEST_ABORT;
}

int LoopModeRun(void** result) {
    const int callerBase = s_stack.base;
    // Nested runs work through this. If a loop of a run with base 1 pushes, the top becomes 2 and
    // an inner LoopModeRun takes 2 as its base, so its quit unwinds nothing at or below slot 2.
    s_stack.base = s_stack.top;
    s_stack.request = LOOPMODE_REQUEST_ENTER;
    int32_t lastRequest = LOOPMODE_REQUEST_NONE;

    while (s_stack.next) {
        LoopMode* loop = s_stack.next;
        s_stack.current = loop;
        const int32_t state = s_stack.request;
        // Cleared before the loop runs, so a request seen afterwards was made during this pass.
        s_stack.request = LOOPMODE_REQUEST_NONE;
        s_stack.nextWasPopped = false;

        if (state == LOOPMODE_REQUEST_ENTER) {
            loop->Enter();
            s_stack.quitResult = nullptr;
            // A request made in Enter skips the first frame and goes straight to Leave.
            if (s_stack.request == LOOPMODE_REQUEST_NONE) loop->Frame();
        } else {
            loop->Frame();
        }

        if (s_stack.request == LOOPMODE_REQUEST_ABORT) {
            // The abort already left and deleted every loop of this run.
            s_stack.base = callerBase;
            // The loop pointer is dangling by now, and result is not written on this path.
            return s_stack.resultValue;
        }
        if (s_stack.request != LOOPMODE_REQUEST_NONE) loop->Leave();
        // A push has put the loop in the top slot, and without a request, or with a switch to
        // itself, it is still next. In other cases nobody holds it any more.
        if (s_stack.next != loop && s_stack.stack[s_stack.top] != loop) {
            s_stack.current = nullptr;
            delete loop;
        }
        if (s_stack.request == LOOPMODE_REQUEST_REPLACE) {
            LoopModeUnwindStack();
            // Turned into an enter request so that the next pass calls Enter on the replacement,
            // not just Frame.
            s_stack.request = LOOPMODE_REQUEST_ENTER;
        }
        lastRequest = s_stack.request;
        s_stack.nextWasPopped = false;
    }
    // A run that ends because a null loop was requested keeps its stacked loops; only a quit
    // unwinds them.
    if (lastRequest == LOOPMODE_REQUEST_QUIT) LoopModeUnwindStack();

    if (result) *result = s_stack.quitResult;
    s_stack.current = nullptr;
    s_stack.base = callerBase;
    // Back in an outer run, the loop on top of the stack becomes current again with no request
    // pending, so the outer LoopModeRun goes on giving it frames without leaving or entering it.
    if (s_stack.top > s_stack.base) {
        s_stack.current = s_stack.stack[s_stack.top];
        s_stack.next = s_stack.current;
        s_stack.request = LOOPMODE_REQUEST_NONE;
    }
    return s_stack.resultValue;
}

LoopMode* LoopModeGetCurrent() { return s_stack.current; }
LoopMode* LoopModeGetNext() { return s_stack.next; }
int32_t LoopModeGetRequest() { return s_stack.request; }
int LoopModeGetStackedCount() { return s_stack.top - s_stack.base; }

// Loops and the loop stack. Every front-end screen and the battle is a loop
// (a LoopMode) that is entered, given frames and left. Loops change the
// current loop only by requests (switch, push, pop, replace the stack, quit,
// abort), which LoopModeRun carries out after the Enter or Frame that made
// them returns. Suspended loops wait on the stack, owned by it.
// Threads: main thread only, no locks.
#pragma once

#include <cstdint>

// One object in a loop's handler list. Update returns non-zero to stop the
// dispatch; the others return true to stop it.
class LoopModeHandler {
public:
    explicit LoopModeHandler(uint32_t flags = 0) : m_flags(flags) {}
    virtual ~LoopModeHandler() = default;
    virtual int Update() { return 0; }
    virtual bool Open() { return false; }
    virtual bool Resume() { return false; }
    virtual bool Close() { return false; }
    virtual bool Suspend() { return false; }
    virtual bool Dismiss() { return false; }

    uint32_t m_flags;
};

class LoopMode {
public:
    static constexpr int kMaxHandlers = 64;

    explicit LoopMode(const char* name);
    // Deletes the handlers, the last first.
    virtual ~LoopMode();
    LoopMode(const LoopMode&) = delete;
    LoopMode& operator=(const LoopMode&) = delete;

    // Handlers from the first: Resume where their flags meet the resume
    // flags, else Open. Then the resume flags are cleared.
    virtual void Enter();
    // Handlers from the first: Update.
    virtual void Frame();
    // Handlers from the last: Suspend where their flags meet the resume
    // flags, else Close.
    virtual void Leave();
    // Handlers from the last whose flags meet the resume flags: Dismiss.
    virtual void Abandon();

    const char* GetName() const { return m_name; }
    uint32_t GetResumeFlags() const { return m_resumeFlags; }
    uint32_t GetPushFlags() const { return m_pushFlags; }
    int GetHandlerCount() const { return m_handlerCount; }

    uint32_t m_resumeFlags;
    uint32_t m_pushFlags;

protected:
    // For constructors of derived loops; the loop owns the handler. False
    // (and the handler deleted) when the list is full or handler is null.
    bool AddHandler(LoopModeHandler* handler);

    const char* m_name;
    LoopModeHandler* m_handlers[kMaxHandlers];
    int m_handlerCount;
};

// Request codes of the loop stack.
enum LoopModeRequest : int32_t {
    LOOPMODE_REQUEST_NONE = 0,
    LOOPMODE_REQUEST_QUIT = 1,
    LOOPMODE_REQUEST_ENTER = 2,
    LOOPMODE_REQUEST_REPLACE = 3,
    LOOPMODE_REQUEST_ABORT = 4,
};

// Depths 1 to 32; depth 1 is the empty stack, so 31 loops can wait at once.
constexpr int kLoopModeStackDepth = 32;

void LoopModeResetStack();
// The stack takes ownership of every loop handed to these requests.
void LoopModeSwitchTo(LoopMode* loop, uint32_t flags);
void LoopModePush(LoopMode* loop, uint32_t flags);
void LoopModePop();
void LoopModeReplaceStack(LoopMode* loop);
void LoopModeQuit(void* result);
// Leaves and deletes the current loop and unwinds the stack at once.
void LoopModeAbort();
// Abandons and deletes every loop stacked above the base, the top first.
void LoopModeUnwindStack();
// Runs loops until no next loop is set; stores the quit result through
// result (when given) and returns the result value.
int LoopModeRun(void** result);

// State queries (tests, diagnostics).
LoopMode* LoopModeGetCurrent();
LoopMode* LoopModeGetNext();
int32_t LoopModeGetRequest();
// Number of loops stacked above the current base.
int LoopModeGetStackedCount();

// Crash reports from the operating system: fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) caught on an alternate stack, so a stack overflow
// is reported too, with the x86-64 registers of the faulting context; guarded
// memory reads and the frame walks of call stacks; the executable's path and
// load address for the symbol file; the C heap check.
// Threads: the handler serves the thread that installed it; a fatal signal on
// any other thread takes the default action. Everything the handler calls is
// async-signal-safe, except what the installed report function chooses to do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Everything of user space lies below this address on x86-64 Linux.
constexpr uintptr_t kUserSpaceEnd = uintptr_t(0x0000800000000000ull);

// What a fatal signal says about its cause.
enum class CrashKind {
    Unknown,
    AccessViolation,
    StackOverflow,
    Misaligned,   // SIGBUS, bad alignment
    InPageError,  // SIGBUS, no memory behind a mapping
    IntDivideByZero,
    IntOverflow,
    FltDivideByZero,
    FltOverflow,
    FltUnderflow,
    FltInexact,
    FltInvalid,
    SubscriptRange,  // FPE_FLTSUB
    IllegalInstruction,
    PrivilegedInstruction,
    Breakpoint,
    SingleStep,
    Abort,  // SIGABRT: abort(), failed assertions, the C library's heap checks
};
CrashKind ClassifyCrash(int signal, int signalCode, bool stackOverflow);

// The faulting context of a fatal signal.
struct CrashContext {
    int signal;
    int signalCode;          // si_code
    uintptr_t faultAddress;  // si_addr
    bool stackOverflow;      // a SIGSEGV right at the stack pointer
    CrashKind kind;
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, rflags;
    uint16_t cs, fs, gs, ss;
    // Return addresses of the callers of the faulting frame (unwound through
    // the signal frame); frameCount 0 when unwinding failed.
    static constexpr int kMaxFrames = 64;
    uintptr_t frames[kMaxFrames];
    int frameCount;
};

// Called on the alternate stack with the faulting context. Returns 0 to pass
// the signal on to its default action (a debugger or a core dump sees it), or
// the non-zero code to end the process with at once.
using CrashReportFunction = int (*)(const CrashContext& context);

// Installs the handlers for the calling thread, with their alternate stack.
// The report function runs at most once; a fault inside it takes the default
// action. False when the handlers could not be installed.
bool InstallCrashHandler(CrashReportFunction report);
// Restores the handlers and the alternate stack that were there before.
void RemoveCrashHandler();
bool IsCrashHandlerInstalled();

// Ends the process at once (no atexit handlers, no destructors).
[[noreturn]] void ExitNow(int code);

// Reads one word at address; false (no fault) when it is not readable.
// Async-signal-safe.
bool ReadWordGuarded(uintptr_t address, uintptr_t* out);

// Follows the chain of saved frame pointers from framePointer (each frame:
// the previous frame's address, then the return address). The first skip
// return addresses are dropped; returns the number stored (at most max). The
// walk ends at a null frame, an unreadable frame, or after a return address
// outside user space. Async-signal-safe.
int WalkFramePointers(uintptr_t framePointer, int skip, uintptr_t* out, int max);

// The running executable's path (false when it cannot be read; the buffer is
// then left unchanged).
bool GetExecutablePath(char* buffer, size_t size);
// What the executable's link-time addresses are moved by when it is loaded
// (0 for an executable that is not position independent).
uintptr_t GetExecutableLoadBias();

// The executable's code: the address range of its executable load segments
// (as loaded). False when it cannot be found.
bool GetExecutableTextRange(uintptr_t* begin, uintptr_t* end);

// The shared object whose code holds address: its file name (no folder) and
// load address. From a table built when the crash handler was installed, so
// it takes no lock; libraries loaded later are not in it. False when none.
// Async-signal-safe.
bool FindLoadedLibrary(uintptr_t address, const char** name, uintptr_t* base);

// A raw symbol name in its demangled form; false when it is not a mangled
// name (out is then left unchanged).
bool DemangleSymbol(const char* raw, char* out, size_t size);

// Writes text to standard error with write(2). Async-signal-safe.
void WriteStandardError(const char* text);
// Writes text to an open file descriptor with write(2) and syncs it to disk.
// Async-signal-safe.
void WriteAndSync(int fd, const char* text);

// Runs glibc's own consistency checks over the C heap: every arena's fast
// bins are consolidated (each chunk's size checked) and its bins walked, and
// a spread of block sizes goes through allocation and release. glibc has no
// full-heap check that reports: corruption it finds aborts the process (the
// crash handler then reports SIGABRT), so a return means the walks passed.
bool CheckCHeap();

}  // namespace plat

/*
 * Catches fatal signals on one thread, turns the interrupted state into a CrashContext and hands
 * it to a report function, whose return value decides whether the process exits at once or goes on
 * to the signal's default action. Installing does what cannot wait for a crash: it warms the
 * unwinder, opens the probe pipe, lists the loaded libraries and sets up an alternate stack. The
 * handler then works from static storage. The other functions let a report read memory through the
 * pipe, walk frames, name addresses and write text.
 */
#include "platform/PlatCrash.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

// Big enough for the report, the log's formatting buffers and the unwinder.
constexpr size_t kAltStackSize = 256 * 1024;
// The handler runs here because after a stack overflow the thread's own stack has no room left for
// it.
alignas(64) unsigned char s_altStack[kAltStackSize];

CrashReportFunction s_report = nullptr;
// The thread that called InstallCrashHandler; the alternate stack is set for that thread alone.
pid_t s_guardedThread = 0;
// Entry i belongs to kSignals[i]; installing and removing both rely on that order.
struct sigaction s_previous[kSignalCount];
stack_t s_previousStack;
bool s_installed = false;
// Set by the first crash and cleared only by a new install, so a second fault during the report
// cannot start another one.
std::atomic<int> s_inHandler{0};
CrashContext s_context;

// A pipe that write(2) probes memory through: it fails with EFAULT instead
// of faulting.
int s_probe[2] = {-1, -1};

pid_t CurrentTid() { return pid_t(syscall(SYS_gettid)); }

void DefaultActionAndRaise(int sig) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Pending until the handler returns; a hardware fault also recurs when the
    // instruction runs again.
    raise(sig);
}

void FillRegisters(CrashContext& c, const ucontext_t* uc) {
    const greg_t* g = uc->uc_mcontext.gregs;
    c.rax = uint64_t(g[REG_RAX]);
    c.rbx = uint64_t(g[REG_RBX]);
    c.rcx = uint64_t(g[REG_RCX]);
    c.rdx = uint64_t(g[REG_RDX]);
    c.rsi = uint64_t(g[REG_RSI]);
    c.rdi = uint64_t(g[REG_RDI]);
    c.rbp = uint64_t(g[REG_RBP]);
    c.rsp = uint64_t(g[REG_RSP]);
    c.r8 = uint64_t(g[REG_R8]);
    c.r9 = uint64_t(g[REG_R9]);
    c.r10 = uint64_t(g[REG_R10]);
    c.r11 = uint64_t(g[REG_R11]);
    c.r12 = uint64_t(g[REG_R12]);
    c.r13 = uint64_t(g[REG_R13]);
    c.r14 = uint64_t(g[REG_R14]);
    c.r15 = uint64_t(g[REG_R15]);
    c.rip = uint64_t(g[REG_RIP]);
    c.rflags = uint64_t(g[REG_EFL]);
    // cs, gs, fs and (newer kernels) ss packed in 16-bit fields.
    const uint64_t seg = uint64_t(g[REG_CSGSFS]);
    c.cs = uint16_t(seg);
    c.gs = uint16_t(seg >> 16);
    c.fs = uint16_t(seg >> 32);
    c.ss = uint16_t(seg >> 48);
}

// The callers of the interrupted frame, unwound through the signal frame:
// everything after the entry that is the faulting instruction itself.
void FillFrames(CrashContext& c) {
    // The 16 spare slots make room for the handler's own frames, which come before the interrupted
    // one and are dropped below.
    void* raw[CrashContext::kMaxFrames + 16];
    const int n = backtrace(raw, int(sizeof(raw) / sizeof(raw[0])));
    c.frameCount = 0;
    for (int i = 0; i < n; ++i) {
        // If no entry equals the interrupted rip, as after a jump to a bad address, the loop ends
        // with frameCount 0.
        if (uintptr_t(raw[i]) != c.rip) continue;
        for (int j = i + 1; j < n && c.frameCount < CrashContext::kMaxFrames; ++j)
            c.frames[c.frameCount++] = uintptr_t(raw[j]);
        return;
    }
}

void CrashSignalHandler(int sig, siginfo_t* info, void* ucontext) {
    // The thread is tested first, so a signal on another thread does not set s_inHandler and use
    // up the one report.
    if (CurrentTid() != s_guardedThread || s_inHandler.exchange(1) != 0 || !s_report) {
        // Another thread, or a fault while reporting: the system takes it.
        DefaultActionAndRaise(sig);
        return;
    }
    // A report that hangs (a lock held by the interrupted code) must not keep
    // the process alive: the alarm's default action ends it.
    alarm(20);
    CrashContext& c = s_context;
    std::memset(&c, 0, sizeof(c));
    c.signal = sig;
    c.signalCode = info ? info->si_code : 0;
    c.faultAddress = info ? uintptr_t(info->si_addr) : 0;
    FillRegisters(c, static_cast<const ucontext_t*>(ucontext));
    if (sig == SIGSEGV) {
        const uintptr_t sp = uintptr_t(c.rsp);
        const uintptr_t near = 64 * 1024;
        // An overflow faults close to the stack pointer. With rsp 0x7ffd1000, a fault at
        // 0x7ffd0ff8 is 8 bytes below and counts; a null access at 0 is far more than 64 KiB away
        // and does not. Adding to both sides avoids a subtraction that could wrap below zero.
        c.stackOverflow = c.faultAddress + near >= sp && c.faultAddress <= sp + near;
    }
    c.kind = ClassifyCrash(sig, c.signalCode, c.stackOverflow);
    FillFrames(c);
    const int code = s_report(c);
    // A nonzero code ends the process here; zero cancels the alarm and lets the signal take its
    // default action.
    if (code != 0) ExitNow(code);
    alarm(0);
    DefaultActionAndRaise(sig);
}

bool EnsureProbePipe() {
    if (s_probe[0] >= 0) return true;
    int fds[2];
    // Non-blocking, so a probe on a full or empty pipe fails instead of hanging the report.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    s_probe[0] = fds[0];
    s_probe[1] = fds[1];
    return true;
}

int FirstObject(struct dl_phdr_info* info, size_t, void* data) {
    *static_cast<uintptr_t*>(data) = uintptr_t(info->dlpi_addr);
    return 1;  // the first entry is the executable
}

// The executable load segments of one object, as loaded.
bool CodeRange(const struct dl_phdr_info* info, uintptr_t* begin, uintptr_t* end) {
    // Starts as an empty range and widens over each executable segment: segments 0x1000-0x3000 and
    // 0x5000-0x6000 give 0x1000-0x6000, gap included. With no such segment hi stays 0 and the
    // answer is false.
    uintptr_t lo = ~uintptr_t(0), hi = 0;
    for (int i = 0; i < int(info->dlpi_phnum); ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        const uintptr_t a = uintptr_t(info->dlpi_addr + ph.p_vaddr);
        if (a < lo) lo = a;
        if (a + ph.p_memsz > hi) hi = a + ph.p_memsz;
    }
    if (hi <= lo) return false;
    *begin = lo;
    *end = hi;
    return true;
}

int FirstObjectCode(struct dl_phdr_info* info, size_t, void* data) {
    uintptr_t* range = static_cast<uintptr_t*>(data);
    if (!CodeRange(info, &range[0], &range[1])) range[0] = range[1] = 0;
    return 1;
}

// Shared objects loaded when the handler was installed, for naming the
// addresses the executable's symbols do not cover.
struct LoadedLibrary {
    uintptr_t begin, end, base;
    char name[64];
};
constexpr int kMaxLibraries = 64;
LoadedLibrary s_libraries[kMaxLibraries];
int s_libraryCount = 0;

int ListLibrary(struct dl_phdr_info* info, size_t, void* data) {
    int& index = *static_cast<int*>(data);
    const bool executable = index++ == 0;
    // Returning 0 keeps the iteration going, so an entry without a name is merely skipped. Once
    // the table is full, further libraries are left out and their addresses stay unnamed.
    if (executable || s_libraryCount >= kMaxLibraries || !info->dlpi_name || !info->dlpi_name[0]) return 0;
    LoadedLibrary& lib = s_libraries[s_libraryCount];
    if (!CodeRange(info, &lib.begin, &lib.end)) return 0;
    lib.base = uintptr_t(info->dlpi_addr);
    const char* slash = std::strrchr(info->dlpi_name, '/');
    std::strncpy(lib.name, slash ? slash + 1 : info->dlpi_name, sizeof(lib.name) - 1);
    lib.name[sizeof(lib.name) - 1] = 0;
    ++s_libraryCount;
    return 0;
}

}  // namespace

// Depends on its arguments alone. The signal code matters only for some signals, and the overflow
// flag only for SIGSEGV.
CrashKind ClassifyCrash(int signal, int signalCode, bool stackOverflow) {
    switch (signal) {
        case SIGSEGV:
            return stackOverflow ? CrashKind::StackOverflow : CrashKind::AccessViolation;
        case SIGBUS:
            return signalCode == BUS_ADRALN ? CrashKind::Misaligned : CrashKind::InPageError;
        case SIGFPE:
            switch (signalCode) {
                case FPE_INTDIV:
                    return CrashKind::IntDivideByZero;
                case FPE_INTOVF:
                    return CrashKind::IntOverflow;
                case FPE_FLTDIV:
                    return CrashKind::FltDivideByZero;
                case FPE_FLTOVF:
                    return CrashKind::FltOverflow;
                case FPE_FLTUND:
                    return CrashKind::FltUnderflow;
                case FPE_FLTRES:
                    return CrashKind::FltInexact;
                case FPE_FLTINV:
                    return CrashKind::FltInvalid;
                case FPE_FLTSUB:
                    return CrashKind::SubscriptRange;
                default:
                    return CrashKind::Unknown;
            }
        case SIGILL:
            return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? CrashKind::PrivilegedInstruction
                                                                        : CrashKind::IllegalInstruction;
        case SIGTRAP:
            return signalCode == TRAP_TRACE ? CrashKind::SingleStep : CrashKind::Breakpoint;
        case SIGABRT:
            return CrashKind::Abort;
        default:
            return CrashKind::Unknown;
    }
}

bool InstallCrashHandler(CrashReportFunction report) {
    // Restoring first keeps s_previous holding the handlers from before ours; otherwise a second
    // install would save our own handler as the previous one.
    if (s_installed) RemoveCrashHandler();
    // Loads the unwinder now: its first use allocates and opens libraries,
    // which must not happen inside the handler.
    void* warm[4];
    backtrace(warm, 4);
    EnsureProbePipe();
    s_libraryCount = 0;
    int index = 0;
    dl_iterate_phdr(ListLibrary, &index);

    stack_t alt;
    alt.ss_sp = s_altStack;
    alt.ss_size = sizeof(s_altStack);
    alt.ss_flags = 0;
    // Fails before a signal handler is replaced, so the earlier handlers still stand.
    if (sigaltstack(&alt, &s_previousStack) != 0) return false;

    // Set before the sigaction calls, since a signal may arrive as soon as the first handler is in
    // place and the handler needs both the report and the thread id.
    s_report = report;
    s_guardedThread = CurrentTid();
    s_inHandler.store(0);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = CrashSignalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &s_previous[i]);
    s_installed = true;
    return true;
}

void RemoveCrashHandler() {
    if (!s_installed) return;
    // Handlers go back before the alternate stack does, so ours is never left installed without
    // its stack.
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s_previous[i], nullptr);
    sigaltstack(&s_previousStack, nullptr);
    s_report = nullptr;
    s_installed = false;
}

bool IsCrashHandlerInstalled() { return s_installed; }

// Skips exit handlers and static destructors, which could touch damaged state or wait on a held
// lock.
void ExitNow(int code) { _exit(code); }

bool ReadWordGuarded(uintptr_t address, uintptr_t* out) {
    // An aligned word never crosses a page boundary, so it is either wholly readable or not at
    // all.
    if (address == 0 || address % alignof(uintptr_t) != 0 || address >= kUserSpaceEnd) return false;
    if (!EnsureProbePipe()) return false;
    if (write(s_probe[1], reinterpret_cast<const void*>(address), sizeof(uintptr_t)) !=
        ssize_t(sizeof(uintptr_t)))
        return false;
    uintptr_t value = 0;
    // Takes out exactly the bytes just written, leaving the pipe empty so that the next probe
    // reads its own word.
    if (read(s_probe[0], &value, sizeof(value)) != ssize_t(sizeof(value))) return false;
    *out = value;
    return true;
}

int WalkFramePointers(uintptr_t framePointer, int skip, uintptr_t* out, int max) {
    int count = 0;
    uintptr_t frame = framePointer;
    // Each frame holds the caller's frame pointer and, one word higher, the return address. The
    // walk ends at a null or unreadable frame, and max also stops a chain that loops back on
    // itself. Only code built with frame pointers gives a meaningful chain.
    while (frame && count < max) {
        uintptr_t previous, returnAddress;
        if (!ReadWordGuarded(frame, &previous) || !ReadWordGuarded(frame + sizeof(uintptr_t), &returnAddress))
            break;
        if (skip > 0)
            --skip;
        else
            out[count++] = returnAddress;
        if (returnAddress >= kUserSpaceEnd) break;
        frame = previous;
    }
    return count;
}

bool GetExecutablePath(char* buffer, size_t size) {
    if (!buffer || size < 2) return false;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink adds no terminator, and a path that does not fit is refused rather than cut: 10
    // characters need a size of at least 11.
    if (n <= 0 || size_t(n) >= size) return false;
    std::memcpy(buffer, path, size_t(n));
    buffer[n] = 0;
    return true;
}

uintptr_t GetExecutableLoadBias() {
    // What to subtract from a running address to get the address in the executable's symbol table;
    // 0 when it is loaded where it was linked.
    uintptr_t bias = 0;
    dl_iterate_phdr(FirstObject, &bias);
    return bias;
}

bool GetExecutableTextRange(uintptr_t* begin, uintptr_t* end) {
    uintptr_t range[2] = {0, 0};
    dl_iterate_phdr(FirstObjectCode, range);
    if (range[1] <= range[0]) return false;
    *begin = range[0];
    *end = range[1];
    return true;
}

bool FindLoadedLibrary(uintptr_t address, const char** name, uintptr_t* base) {
    for (int i = 0; i < s_libraryCount; ++i) {
        const LoadedLibrary& lib = s_libraries[i];
        // The end is exclusive. The name handed out points into the static table, so it holds
        // until the next install rewrites that table; on false the outputs are untouched.
        if (address < lib.begin || address >= lib.end) continue;
        *name = lib.name;
        *base = lib.base;
        return true;
    }
    return false;
}

bool DemangleSymbol(const char* raw, char* out, size_t size) {
    // Without the prefix test the demangler would read a plain name as a type, turning "i" into
    // "int".
    if (!raw || !out || size == 0 || raw[0] != '_' || raw[1] != 'Z') return false;
    int status = 0;
    char* text = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status != 0 || !text) {
        std::free(text);
        return false;
    }
    // strncpy leaves no terminator when the text fills the space, hence the explicit zero; longer
    // names are cut.
    std::strncpy(out, text, size - 1);
    out[size - 1] = 0;
    std::free(text);
    return true;
}

namespace {

// write(2) until the whole text is out or the descriptor fails.
void WriteAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        // A signal that interrupts the write is no failure, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

}  // namespace

void WriteStandardError(const char* text) {
    if (text) WriteAll(STDERR_FILENO, text);
}

void WriteAndSync(int fd, const char* text) {
    if (fd < 0 || !text) return;
    WriteAll(fd, text);
    // Pushes the text to disk before returning, since the caller may be about to end the process.
    fsync(fd);
}

bool CheckCHeap() {
    // Sizes that land in the thread cache, the fast and small bins and a
    // large chunk, so each allocation path runs its own sanity checks.
    static const size_t kSizes[] = {16, 24, 72, 200, 1000, 5000, 70000};
    void* blocks[sizeof(kSizes) / sizeof(kSizes[0])];
    // All blocks are held at once before any is freed, so each size gets its own chunk. When the
    // allocator finds damage it aborts rather than returning an error, so the result is true
    // whenever this returns; with the handler installed, that abort on the guarded thread becomes
    // a crash report.
    for (size_t i = 0; i < sizeof(kSizes) / sizeof(kSizes[0]); ++i) blocks[i] = std::malloc(kSizes[i]);
    for (void* b : blocks) std::free(b);
    malloc_trim(0);
    return true;
}

}  // namespace plat

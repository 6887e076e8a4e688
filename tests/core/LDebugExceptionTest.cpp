/*
 * Checks the crash reporter from two sides: how it formats a report from hand-filled data, and
 * what a process really does when it crashes. The formatting tests run in the test process and
 * compare composed text. The crash tests fork a child that sets up logging, a message box and a
 * callback, then crashes inside RunGuarded. The parent waits for it, gathers the log files and the
 * marks file from a scratch folder, and judges these together with the exit status. Parent and
 * child share nothing but that folder and the globals copied at the fork, so whatever the child
 * wants to tell must reach disk before it dies.
 */
#include "core/LDebugException.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/LDebugCallStack.h"
#include "core/LLog.h"
#include "core/LMessageBox.h"
#include "core/LStringComposer.h"

#if defined(__SANITIZE_ADDRESS__)
// Defined as 1 or 0 in both branches, because CrashReport::SetUp tests it in an ordinary if and
// not with #ifdef.
#define PALISADE_TEST_SANITIZED 1
#else
#define PALISADE_TEST_SANITIZED 0
#endif

namespace {

// Takes a plain function pointer, so only lambdas without captures fit. Tests that need an Info
// inside the lambda therefore make it static.
std::string Compose(void (*fill)(IStringComposer&)) {
    char buffer[4000];
    LStringComposer composer(buffer, sizeof(buffer));
    fill(composer);
    return buffer;
}

// The braces zero the whole struct first, so registers a test doesn't set hold 0 and not stack
// leftovers.
LDebugException::Info MakeInfo(int signal, plat::CrashKind kind) {
    LDebugException::Info info{};
    info.signal = signal;
    info.kind = kind;
    return info;
}

TEST(LDebugException, NamesOfCrashKinds) {
    struct Case {
        int signal;
        int code;
        bool overflow;
        const char* text;
    } cases[] = {
        {SIGSEGV, 0, false, " EXCEPTION:    ACCESS VIOLATION\n"},
        {SIGSEGV, 0, true, " EXCEPTION:    STACK OVERFLOW\n"},
        {SIGBUS, BUS_ADRALN, false, " EXCEPTION:    DATATYPE MISALIGNMENT\n"},
        {SIGBUS, BUS_OBJERR, false, " EXCEPTION:    IN PAGE ERROR\n"},
        {SIGFPE, FPE_INTDIV, false, " EXCEPTION:    INTEGER DIVIDE BY ZERO\n"},
        {SIGFPE, FPE_FLTOVF, false, " EXCEPTION:    FLOATING POINT_OVERFLOW\n"},
        {SIGFPE, FPE_FLTSUB, false, " EXCEPTION:    ARRAY BOUND EXCEEDED\n"},
        {SIGILL, ILL_ILLOPC, false, " EXCEPTION:    ILLEGAL INSTRUCTION\n"},
        {SIGILL, ILL_PRVOPC, false, " EXCEPTION:    PRIV INSTRUCTION\n"},
        // Its own line, ended like the others.
        {SIGABRT, 0, false, " EXCEPTION:    ABORT\n"},
        // No code of its own: the signal number, and no line feed.
        {SIGTERM, 0, false, " EXCEPTION:    UNKNOWN EXCEPTION - 0000000fh"},
    };
    for (const Case& c : cases) {
        // SIGSEGV with code 0 appears twice in the table; only the overflow flag separates access
        // violation from stack overflow. SIGTERM is 15, hence the 0000000fh in the fallback text.
        LDebugException::Info info = MakeInfo(c.signal, plat::ClassifyCrash(c.signal, c.code, c.overflow));
        char buffer[200];
        LStringComposer composer(buffer, sizeof(buffer));
        AppendExceptionName(composer, info);
        EXPECT_STREQ(buffer, c.text) << c.signal << "/" << c.code;
    }
    EXPECT_EQ(Compose([](IStringComposer& c) { LDebugException::AppendCodeName(c, 0x12345678u); }),
              " EXCEPTION:    UNKNOWN EXCEPTION - 12345678h");
}

TEST(LDebugException, RegisterLinesAndFlagBits) {
    static LDebugException::Info info;
    info = MakeInfo(SIGSEGV, plat::CrashKind::AccessViolation);
    info.rax = 0x1122334455667788ull;
    info.rsi = 1;
    info.rip = 0x7f0000001234ull;
    info.cs = 0x33;
    info.ss = 0x2b;
    // The three bits add up to 0x841, which the last check expects both as the hex word and as
    // single flags, with PF, AF and SF at 0.
    info.rflags = 0x1 | 0x40 | 0x800;  // CF, ZF, OF
    const std::string text = Compose([](IStringComposer& c) { AppendRegisters(c, info, 0xabc); });
    EXPECT_NE(text.find("RAX:1122334455667788h RSI:0000000000000001h\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RIP:00007f0000001234h EID:00000abch\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SS: 002bh CS: 0033h\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Flags: 00000841h  CF:1 PF:0 AF:0 ZF:1 SF:0 OF:1\n"), std::string::npos) << text;
}

TEST(LDebugException, MailBodyHoldsTheReportAndIsCut) {
    static LDebugException::Info info;
    info = MakeInfo(SIGSEGV, plat::CrashKind::AccessViolation);
    info.rip = 0x4242;
    const uintptr_t stack[] = {0x1000, 0x2000};
    LDebugException::ExceptionSendMail mail(&info, stack, 2);
    char body[4000];
    mail.ComposeBody("It broke.\n", 7, body, sizeof(body));
    const std::string text = body;
    // rfind with position 0 can match only at the start, so this is a prefix test: the caller's
    // text comes first and the exception name follows directly.
    EXPECT_EQ(text.rfind("It broke.\n EXCEPTION:    ACCESS VIOLATION\n", 0), 0u) << text;
    EXPECT_NE(text.find("EID:00000007h"), std::string::npos);
    EXPECT_NE(text.find("0x00004242"), std::string::npos);
    EXPECT_NE(text.find("0x00002000"), std::string::npos);
    EXPECT_LT(text.size(), 1500u);
    std::string longText(3000, 'x');
    // The buffer has room for 4000 characters, so it isn't what cuts the 3000 x's: the body has
    // its own limit of 1499 characters, and the returned length is the one after the cut.
    EXPECT_EQ(mail.ComposeBody(longText.c_str(), 0, body, sizeof(body)), 1499);
}

TEST(LDebugException, RunGuardedReturnsTheResultAndRemovesTheHandler) {
    int value = 41;
    EXPECT_EQ(RunGuarded([](void* p) { return *static_cast<int*>(p) + 1; }, &value), 42);
    // A handler left installed would also catch crashes in later tests of this process.
    EXPECT_FALSE(plat::IsCrashHandlerInstalled());
}

// ---- real crashes in a child process ----

int* volatile g_nullPointer = nullptr;
// Volatile, so the compiler can't assume the value stays 1 and must treat the recursion as one
// that may end.
volatile int g_recursionGuard = 1;

// Kept out of line so that the function has a frame of its own; the tests look for its name in the
// logged call stack.
__attribute__((noinline)) void CrashByNull() { *g_nullPointer = 42; }

// The volatile array makes each level use at least 512 bytes of stack. The addition after the
// inner call keeps it from being a tail call, which could be turned into a loop that never
// overflows.
__attribute__((noinline)) int RecurseForever(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (!g_recursionGuard) return frame[0];
    return RecurseForever(depth + 1) + frame[0];
}
__attribute__((noinline)) void CrashByOverflow() { RecurseForever(0); }

__attribute__((noinline)) void CrashByAbort() { std::abort(); }

struct ChildResult {
    int status = 0;
    std::string log;    // every file of the child's "logs" folder
    std::string marks;  // what the box and the callback wrote
    double seconds = 0;
};

// A file that can't be opened gives an empty string, so a child that left no marks shows up as a
// failed find in the test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Set by the parent before the fork, so that the child writes to the same path the parent reads
// afterwards.
std::string g_markPath;

// Opens, appends and closes on each call with bare system calls. Nothing waits in a stdio buffer
// that would be lost when the child ends abruptly, and the marks stay in call order.
void Mark(const char* text) {
    const int fd = open(g_markPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    (void)!write(fd, text, strlen(text));
    close(fd);
}

int g_boxAnswer = LMessageBox::RESULT_QUIT;
int RecordingBox(const char* text, const char* caption, int kind, void*) {
    char line[128];
    // The last field is 1 when the box text mentions EXCEPTION. A Quit/Debug run with filter type
    // 1 thus gives "box:Unhandled Exception:2:1", where 2 is the box kind.
    snprintf(line, sizeof(line), "box:%s:%d:%d\n", caption, kind, text && strstr(text, "EXCEPTION") ? 1 : 0);
    Mark(line);
    return g_boxAnswer;
}

struct MarkingCallback : LDebugException::Callback {
    void OnException(const LDebugException::Info* info) override {
        Mark(info ? "callback:info\n" : "callback:null\n");
    }
};

// No line names an address after an executable symbol far below it (a
// library address named after the executable's last function).
void ExpectNoFarOffsets(const std::string& log) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(": offset ");
        if (at == std::string::npos) continue;
        // Skips the 9 characters of ": offset " and reads the rest as hex. stoul throws if no
        // digit follows, so the log format must keep the number right there.
        const unsigned long offset = std::stoul(line.substr(at + 9), nullptr, 16);
        if (line.find(".so") != std::string::npos || line.find("(unknown)") != std::string::npos) continue;
        // An offset of 1 MiB or more means the address was matched to a symbol it can't plausibly
        // belong to.
        EXPECT_LT(offset, 0x100000ul) << line;
    }
}

// Holds the log lock on another thread until the process ends.
void HoldLogLockForever() {
    // Static because the detached thread goes on after this function returns. The caller spins
    // until the flag is set, so the crash can't start before the thread has passed LogTryEnter.
    static std::atomic<bool> s_held{false};
    std::thread([] {
        LogTryEnter();
        s_held = true;
        // pause returns after a handled signal, so the loop keeps the thread from ending.
        for (;;) pause();
    }).detach();
    while (!s_held) sched_yield();
}

// LogLockHeld uses the same headless dialog set-up as HeadlessBox and adds the lock holder; the
// recording box is installed for the first value only.
enum class ChildSetUp { RecordingBox, HeadlessBox, LogLockHeld };

// Runs crash in a forked child and returns what it left behind. The crash function must be a plain
// function, since its address travels through RunGuarded's void* argument. The scratch folder is
// removed before returning, so everything a test needs has to be copied into the result.
ChildResult RunCrashingChild(void (*crash)(), int filterType, int boxAnswer,
                             ChildSetUp setUp = ChildSetUp::RecordingBox) {
    // A writable array, because mkdtemp replaces the X's in place.
    char dirTemplate[] = "/tmp/palisade_crash_XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    EXPECT_NE(dir, nullptr);
    const std::string root = dir ? dir : "/tmp";
    mkdir((root + "/logs").c_str(), 0700);
    g_markPath = root + "/marks";

    // Pending stdio output would otherwise be copied into the child and could be printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The log folder is found relative to the working directory, so the move must come before
        // AddLogFile. The codes 90, 91 and 92 tell a failed set-up or a missing crash from the
        // reporter's own exit code.
        if (chdir(root.c_str()) != 0) _exit(90);
        LogSource& source = LDebugException::GetLogSource();
        source.SetEnabled(true);
        if (!source.AddLogFile("exception")) _exit(91);
        s_exceptionFilterType = filterType;
        g_boxAnswer = boxAnswer;
        if (setUp == ChildSetUp::RecordingBox) {
            LMessageBox::SetBoxFunction(RecordingBox);
        } else {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            LMessageBox::SetBoxFunction(&LMessageBox::DialogBox);
        }
        static MarkingCallback callback;
        LDebugException::AddCallback(&callback);
        LDebugCallStack::Init();
        // Must happen in the child, as fork copies only the calling thread, and comes last so that
        // the set-up above still runs with the lock free.
        if (setUp == ChildSetUp::LogLockHeld) HoldLogLockForever();
        RunGuarded(
            [](void* f) {
                reinterpret_cast<void (*)()>(f)();
                return 0;
            },
            reinterpret_cast<void*>(crash));
        _exit(92);  // not reached: the crash ends the child
    }
    ChildResult result;
    EXPECT_GT(pid, 0);
    const auto started = std::chrono::steady_clock::now();
    waitpid(pid, &result.status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (DIR* d = opendir((root + "/logs").c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            result.log += ReadFile(root + "/logs/" + e->d_name);
            // Each file is unlinked once read, because the rmdir calls below succeed only on empty
            // folders.
            unlink((root + "/logs/" + e->d_name).c_str());
        }
        closedir(d);
    }
    result.marks = ReadFile(g_markPath);
    unlink(g_markPath.c_str());
    rmdir((root + "/logs").c_str());
    rmdir(root.c_str());
    return result;
}

class CrashReport : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no child is forked in such
        // builds.
        if (PALISADE_TEST_SANITIZED)
            GTEST_SKIP() << "AddressSanitizer installs its own SIGSEGV handler and stack guard";
    }
};

TEST_F(CrashReport, NullPointerStackOverflowAndAbortAreReportedAndExitNonZero) {
    struct Case {
        void (*crash)();
        int signal;
        const char* name;
        const char* function;
    } cases[] = {
        {CrashByNull, SIGSEGV, " EXCEPTION:    ACCESS VIOLATION\n", "CrashByNull"},
        {CrashByOverflow, SIGSEGV, " EXCEPTION:    STACK OVERFLOW\n", "RecurseForever"},
        {CrashByAbort, SIGABRT, " EXCEPTION:    ABORT\n", "CrashByAbort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const ChildResult r = RunCrashingChild(c.crash, 1, LMessageBox::RESULT_QUIT);
        // Quit: the process ends at once, and not with the code of success.
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        // The code depends on the signal: both SIGSEGV cases must give the same one, although
        // their logged names differ.
        EXPECT_EQ(WEXITSTATUS(r.status), LDebugException::ExitCodeFor(c.signal));
        EXPECT_NE(r.log.find("[Exception]"), std::string::npos) << r.log;
        EXPECT_NE(r.log.find(c.name), std::string::npos) << r.log;
        EXPECT_NE(r.log.find(std::string("from [(anonymous namespace)::") + c.function), std::string::npos)
            << r.log;
        // Even 40 deep frames leave room for the registers.
        EXPECT_NE(r.log.find("RIP:"), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("Flags:"), std::string::npos) << r.log;
        ExpectNoFarOffsets(r.log);
        EXPECT_NE(r.marks.find("callback:info\n"), std::string::npos) << r.marks;
        EXPECT_NE(r.marks.find("box:Unhandled Exception:2:1\n"), std::string::npos) << r.marks;
    }
}

TEST_F(CrashReport, FilterTypeAndBoxAnswerDecideHowTheProcessEnds) {
    // Filter type 0: no box; the report is still logged and the signal passes
    // on to its default action.
    ChildResult r = RunCrashingChild(CrashByNull, 0, LMessageBox::RESULT_QUIT);
    // Ended by the signal, not by an exit call: the two status macros exclude each other, which is
    // how these tests tell passing on from quitting.
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    EXPECT_EQ(r.marks.find("box:"), std::string::npos) << r.marks;
    EXPECT_NE(r.log.find("ACCESS VIOLATION"), std::string::npos);

    // Debug passes the signal on as well.
    r = RunCrashingChild(CrashByNull, 1, LMessageBox::RESULT_DEBUG);
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    EXPECT_NE(r.marks.find("box:Unhandled Exception:2:1"), std::string::npos);

    // Any other filter type shows an OK box; the process ends.
    r = RunCrashingChild(CrashByAbort, 2, LMessageBox::RESULT_OK);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), LDebugException::ExitCodeFor(SIGABRT));
    EXPECT_NE(r.marks.find("box:Unhandled Exception:1:1"), std::string::npos) << r.marks;
}

// The Debug answer passed here is a decoy: only RecordingBox reads it, and this child uses
// DialogBox. Had Debug been taken, the child would have died by SIGSEGV, so a normal exit shows
// that the headless dialog answered Quit.
TEST_F(CrashReport, HeadlessRunsAnswerQuit) {
    const ChildResult r =
        RunCrashingChild(CrashByNull, 1, LMessageBox::RESULT_DEBUG, ChildSetUp::HeadlessBox);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), LDebugException::ExitCodeFor(SIGSEGV));
    EXPECT_NE(r.log.find("ACCESS VIOLATION"), std::string::npos) << r.log;
    EXPECT_NE(r.marks.find("callback:info\n"), std::string::npos) << r.marks;
}

// Another thread sits on the log lock when the crash comes. The report must still reach the log
// file with name, call stack and registers, and the process must exit by itself and not hang.
TEST_F(CrashReport, AHeldLogLockDoesNotStopTheReport) {
    const ChildResult r =
        RunCrashingChild(CrashByAbort, 1, LMessageBox::RESULT_DEBUG, ChildSetUp::LogLockHeld);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), LDebugException::ExitCodeFor(SIGABRT));
    // Not waiting on the held lock: well inside any wait, with room for a
    // loaded machine's slow symbol lookups.
    EXPECT_LT(r.seconds, 10.0);
    EXPECT_NE(r.log.find(" EXCEPTION:    ABORT\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("from [(anonymous namespace)::CrashByAbort"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("RIP:"), std::string::npos) << r.log;
    // abort() itself lies in the C library: named after it, or unknown.
    EXPECT_TRUE(r.log.find("from [libc.so") != std::string::npos ||
                r.log.find("(unknown)") != std::string::npos)
        << r.log;
    // With abort() on the stack the trace holds C library addresses, the very kind that could be
    // pinned on the executable's last symbol.
    ExpectNoFarOffsets(r.log);
    // The box and the callbacks go through the log: skipped.
    EXPECT_EQ(r.marks.find("callback:"), std::string::npos) << r.marks;
}

}  // namespace

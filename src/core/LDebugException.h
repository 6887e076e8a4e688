// The crash handler. The program proper runs under RunGuarded: a fatal signal
// on the guarded thread writes a report (the exception's name, the faulting
// address with its symbol, the call stack and the registers) with write(2)
// alone to standard error and to the files the log channel "Exception" had
// open, so a lock held by the interrupted code cannot stop it. When the log's
// lock is free at once, every log file is flushed, the crash callbacks are
// told and the report is shown in a message box; otherwise those steps are
// skipped. Quit (or any answer but Debug, and every run without a display)
// ends the process at once with exit code 128 + the signal number; Debug,
// and filter type 0, pass the signal on to its default action so a debugger
// or a core dump sees it.
// Threads: the guard covers the thread that calls RunGuarded. The report uses
// static buffers and no heap, so a damaged heap does not stop it.
#pragma once

#include <cstdint>

#include "core/LStr.h"
#include "platform/PlatCrash.h"

class IStringComposer;
class LogSource;

class LDebugException {
public:
    // What a crash callback is told: the faulting context.
    using Info = plat::CrashContext;

    // Told of every crash report (and of Fatal log messages, with null), in
    // registration order.
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void OnException(const Info* info) = 0;
    };
    static void AddCallback(Callback* callback);

    // The mail action handed to the message box: turns the report into a
    // mail link to the support address.
    class ExceptionSendMail {
    public:
        ExceptionSendMail(const Info* info, const uintptr_t* stack, int stackCount)
            : m_info(info), m_stack(stack), m_stackCount(stackCount) {}
        virtual ~ExceptionSendMail() = default;
        virtual void Send(const char* userText, uint32_t extraId);
        // The mail body: the user text, the exception, the registers, the
        // faulting address and the call stack, cut at 1500 characters.
        int ComposeBody(const char* userText, uint32_t extraId, char* out, int size) const;

    private:
        const Info* m_info;
        const uintptr_t* m_stack;
        int m_stackCount;
    };

    // Windows-style exception codes a signal is reported under.
    enum Code : uint32_t {
        DATATYPE_MISALIGNMENT = 0x80000002u,
        BREAKPOINT = 0x80000003u,
        SINGLE_STEP = 0x80000004u,
        ACCESS_VIOLATION = 0xC0000005u,
        IN_PAGE_ERROR = 0xC0000006u,
        ILLEGAL_INSTRUCTION = 0xC000001Du,
        NONCONTINUABLE_EXCEPTION = 0xC0000025u,
        INVALID_DISPOSITION = 0xC0000026u,
        ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu,
        FLT_DENORMAL_OPERAND = 0xC000008Du,
        FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
        FLT_INEXACT_RESULT = 0xC000008Fu,
        FLT_INVALID_OPERATION = 0xC0000090u,
        FLT_OVERFLOW = 0xC0000091u,
        FLT_STACK_CHECK = 0xC0000092u,
        FLT_UNDERFLOW = 0xC0000093u,
        INT_DIVIDE_BY_ZERO = 0xC0000094u,
        INT_OVERFLOW = 0xC0000095u,
        PRIV_INSTRUCTION = 0xC0000096u,
        STACK_OVERFLOW = 0xC00000FDu,
        ABORT = 0x40000015u,  // the code an aborted program ends with
    };
    // The code a crash is reported under; a signal without one is its own
    // number.
    static uint32_t CodeOf(const Info& info);
    // " EXCEPTION:    <name>\n", or the unknown line with the code (no line feed).
    static void AppendCodeName(IStringComposer& composer, uint32_t code);

    static LogSource& GetLogSource();
    // The exit code of a handled crash.
    static int ExitCodeFor(int signal) { return 128 + signal; }
};

// Runs function(argument) under the crash handler; returns its result.
int RunGuarded(int (*function)(void*), void* argument);
// Writes the report; 1 when the process is to end, 0 to pass the signal on.
int WriteCrashReport(const LDebugException::Info& info);
void AppendExceptionName(IStringComposer& composer, const LDebugException::Info& info);
void AppendRegisters(IStringComposer& composer, const LDebugException::Info& info, uint32_t extraId);
// Tells every registered callback; info is null for a Fatal log message.
void RunCrashCallbacks(const LDebugException::Info* info);

// Configuration variables.
extern int s_exceptionFilterType;  // 0: no box, pass on; 1: Debug and Quit; other: OK only
extern int g_bAllowSupportEmail;
extern LGlobalStr g_SupportEmailAddress;
extern LGlobalStr g_SupportEmailSubject;

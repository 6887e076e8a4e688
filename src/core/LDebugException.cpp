/*
 * Turns a crash context into a text report, delivers it, and decides whether the process ends or
 * the signal goes on to its default action. RunGuarded installs HandleCrash around one function
 * call; on a crash, HandleCrash calls WriteCrashReport and turns its 1 or 0 into an exit code or
 * 0. The report is built in s_report and goes out through plain descriptor writes first; flushing,
 * callbacks and the message box follow only under the log's lock. The addresses CollectStack puts
 * in s_stackCopy serve both the report and the mail action, so they must stay unchanged until the
 * box returns.
 */
#include "core/LDebugException.h"

#include "core/LAllocator.h"
#include "core/LConfigValue.h"
#include "core/LDebugCallStack.h"
#include "core/LLog.h"
#include "core/LMessageBox.h"
#include "core/LStringComposer.h"
#include "core/LSystemUtils.h"
#include "platform/PlatMessageBox.h"

int s_exceptionFilterType = 1;
LCONFIG_INT(s_exceptionFilterType, 1, false);
// Zero makes WriteCrashReport hand the message box a null mail action.
int g_bAllowSupportEmail = 1;
LCONFIG_INT(g_bAllowSupportEmail, 1, false);
// No real mailbox is built in; the configuration names the support address.
LGlobalStr g_SupportEmailAddress("support@palisade.invalid");
LCONFIG_STRING(g_SupportEmailAddress, "support@palisade.invalid", false);
LGlobalStr g_SupportEmailSubject("RQ4 Unhandled Exception");
LCONFIG_STRING(g_SupportEmailSubject, "RQ4 Unhandled Exception", false);

namespace {

// Room for 40 frames of 64-bit addresses with names cut per line, and the
// registers after them.
constexpr int kReportSize = 8000;
// Upper limit for a mail body, applied by ComposeBody even when the caller's buffer is larger.
constexpr int kMailSize = 1500;
constexpr int kMaxStack = 40;

// Static: nothing is allocated while a report is written.
char s_report[kReportSize];
// Raw storage for the pointer list in CollectStack, hence the explicit alignment; with 8-byte
// pointers it is 40 * 8 = 320 bytes.
alignas(16) unsigned char s_stackBuffer[kMaxStack * sizeof(void*)];
// Holds the addresses after CollectStack's local list is gone; it has as many slots as
// s_stackBuffer has pointers, so the copy loop cannot run past its end.
uintptr_t s_stackCopy[kMaxStack];

LGlobalDynArray<LDebugException::Callback*> s_callbacks;

struct CodeName {
    uint32_t code;
    const char* text;
};
// Searched from the top by AppendCodeName. Each text carries its own line feed, so the address
// line that follows starts on a new line.
const CodeName kCodeNames[] = {
    {LDebugException::DATATYPE_MISALIGNMENT, " EXCEPTION:    DATATYPE MISALIGNMENT\n"},
    {LDebugException::BREAKPOINT, " EXCEPTION:    BREAKPOINT\n"},
    {LDebugException::SINGLE_STEP, " EXCEPTION:    SINGLE STEP\n"},
    {LDebugException::ACCESS_VIOLATION, " EXCEPTION:    ACCESS VIOLATION\n"},
    {LDebugException::IN_PAGE_ERROR, " EXCEPTION:    IN PAGE ERROR\n"},
    {LDebugException::ILLEGAL_INSTRUCTION, " EXCEPTION:    ILLEGAL INSTRUCTION\n"},
    {LDebugException::NONCONTINUABLE_EXCEPTION, " EXCEPTION:    NONCONTINUABLE EXCEPTION\n"},
    {LDebugException::INVALID_DISPOSITION, " EXCEPTION:    INVALID DISPOSTION\n"},
    {LDebugException::ARRAY_BOUNDS_EXCEEDED, " EXCEPTION:    ARRAY BOUND EXCEEDED\n"},
    {LDebugException::FLT_DENORMAL_OPERAND, " EXCEPTION:    FLOATING POINT DENORMAL OPERAND\n"},
    {LDebugException::FLT_DIVIDE_BY_ZERO, " EXCEPTION:    FLOATING POINT DIVIDE BY ZERO\n"},
    {LDebugException::FLT_INEXACT_RESULT, " EXCEPTION:    FLOATING POINT INEXACT RESULT\n"},
    {LDebugException::FLT_INVALID_OPERATION, " EXCEPTION:    FLOATING POINT INVALID OPERATION\n"},
    {LDebugException::FLT_OVERFLOW, " EXCEPTION:    FLOATING POINT_OVERFLOW\n"},
    {LDebugException::FLT_STACK_CHECK, " EXCEPTION:    FLOATING POINT STACK CHECK\n"},
    {LDebugException::FLT_UNDERFLOW, " EXCEPTION:    FLOATING POINT UNDERFLOW\n"},
    {LDebugException::INT_DIVIDE_BY_ZERO, " EXCEPTION:    INTEGER DIVIDE BY ZERO\n"},
    {LDebugException::INT_OVERFLOW, " EXCEPTION:    INTEGER OVERFLOW\n"},
    {LDebugException::PRIV_INSTRUCTION, " EXCEPTION:    PRIV INSTRUCTION\n"},
    {LDebugException::STACK_OVERFLOW, " EXCEPTION:    STACK OVERFLOW\n"},
    {LDebugException::ABORT, " EXCEPTION:    ABORT\n"},
};

// The callers of the faulting frame: unwound by the platform when it could,
// otherwise the frame-pointer chain from the context.
int CollectStack(const LDebugException::Info& info, uintptr_t* out) {
    LStaticPointerArray list(s_stackBuffer, sizeof(s_stackBuffer));
    // A frame count of zero means the platform delivered no unwound frames, which selects the
    // frame-pointer walk instead.
    if (info.frameCount > 0) {
        for (int i = 0; i < info.frameCount && !list.IsFull(); ++i) {
            list.AddPointer(reinterpret_cast<void*>(info.frames[i]));
            // The first address outside user space is still listed, then the loop ends: with
            // frames A, B, K, C and K at or above the limit, the list holds A, B, K.
            if (info.frames[i] >= plat::kUserSpaceEnd) break;
        }
    } else {
        WalkCallStack(list, uintptr_t(info.rbp), 0);
    }
    for (int i = 0; i < list.Count(); ++i) out[i] = uintptr_t(list[i]);
    return list.Count();
}

// Gives the platform handler an exit code, or 0 to pass the signal on. Signal 11 with a result of
// 1 gives 128 + 11 = 139.
int HandleCrash(const plat::CrashContext& context) {
    return WriteCrashReport(context) ? LDebugException::ExitCodeFor(context.signal) : 0;
}

// The %lx conversions in AppendRegisters expect unsigned long, which uint64_t need not be; the
// cast makes argument and format agree.
unsigned long Hex(uint64_t v) { return static_cast<unsigned long>(v); }

}  // namespace

// The source is a local static, so it is constructed on the first call, even when that call comes
// from another file's static initialiser.
LogSource& LDebugException::GetLogSource() {
    static LogSource s_source("Exception");
    return s_source;
}

// The channel must exist before "log.cfg" is read, or the configuration
// cannot enable it and a crash report would go to a disabled source.
static LogSource& s_exceptionSourceAtStartup = LDebugException::GetLogSource();

// Null is dropped here because RunCrashCallbacks calls through every stored pointer unchecked.
// Only the pointer is kept, so the object must outlive the last report.
void LDebugException::AddCallback(Callback* callback) {
    if (callback) s_callbacks.AddPointer(callback);
}

// The switch has no default, so a compiler can warn when a new CrashKind is left out. Unknown
// leaves the switch and yields the signal number itself.
uint32_t LDebugException::CodeOf(const Info& info) {
    switch (info.kind) {
        case plat::CrashKind::AccessViolation:
            return ACCESS_VIOLATION;
        case plat::CrashKind::StackOverflow:
            return STACK_OVERFLOW;
        case plat::CrashKind::Misaligned:
            return DATATYPE_MISALIGNMENT;
        case plat::CrashKind::InPageError:
            return IN_PAGE_ERROR;
        case plat::CrashKind::IntDivideByZero:
            return INT_DIVIDE_BY_ZERO;
        case plat::CrashKind::IntOverflow:
            return INT_OVERFLOW;
        case plat::CrashKind::FltDivideByZero:
            return FLT_DIVIDE_BY_ZERO;
        case plat::CrashKind::FltOverflow:
            return FLT_OVERFLOW;
        case plat::CrashKind::FltUnderflow:
            return FLT_UNDERFLOW;
        case plat::CrashKind::FltInexact:
            return FLT_INEXACT_RESULT;
        case plat::CrashKind::FltInvalid:
            return FLT_INVALID_OPERATION;
        case plat::CrashKind::SubscriptRange:
            return ARRAY_BOUNDS_EXCEEDED;
        case plat::CrashKind::IllegalInstruction:
            return ILLEGAL_INSTRUCTION;
        case plat::CrashKind::PrivilegedInstruction:
            return PRIV_INSTRUCTION;
        case plat::CrashKind::Breakpoint:
            return BREAKPOINT;
        case plat::CrashKind::SingleStep:
            return SINGLE_STEP;
        case plat::CrashKind::Abort:
            return ABORT;
        case plat::CrashKind::Unknown:
            break;
    }
    return uint32_t(info.signal);
}

void LDebugException::AppendCodeName(IStringComposer& composer, uint32_t code) {
    for (const CodeName& entry : kCodeNames) {
        if (entry.code == code) {
            composer.Append(entry.text);
            return;
        }
    }
    // Reached when no table entry matches, as for a bare signal number: 31 prints as 0000001fh.
    composer.AppendFormat(" EXCEPTION:    UNKNOWN EXCEPTION - %08xh", code);
}

void AppendExceptionName(IStringComposer& composer, const LDebugException::Info& info) {
    LDebugException::AppendCodeName(composer, LDebugException::CodeOf(info));
}

void AppendRegisters(IStringComposer& composer, const LDebugException::Info& c, uint32_t extraId) {
    composer.AppendFormat("RAX:%016lxh RSI:%016lxh\n", Hex(c.rax), Hex(c.rsi));
    composer.AppendFormat("RBX:%016lxh RDI:%016lxh\n", Hex(c.rbx), Hex(c.rdi));
    composer.AppendFormat("RCX:%016lxh RBP:%016lxh\n", Hex(c.rcx), Hex(c.rbp));
    composer.AppendFormat("RDX:%016lxh RSP:%016lxh\n", Hex(c.rdx), Hex(c.rsp));
    composer.AppendFormat("R8: %016lxh R9: %016lxh\n", Hex(c.r8), Hex(c.r9));
    composer.AppendFormat("R10:%016lxh R11:%016lxh\n", Hex(c.r10), Hex(c.r11));
    composer.AppendFormat("R12:%016lxh R13:%016lxh\n", Hex(c.r12), Hex(c.r13));
    composer.AppendFormat("R14:%016lxh R15:%016lxh\n", Hex(c.r14), Hex(c.r15));
    composer.AppendFormat("RIP:%016lxh EID:%08xh\n", Hex(c.rip), extraId);
    composer.AppendFormat("SS: %04xh CS: %04xh\n", unsigned(c.ss), unsigned(c.cs));
    composer.AppendFormat("FS: %04xh GS: %04xh\n", unsigned(c.fs), unsigned(c.gs));
    // Each flag is shifted down to bit 0 and masked: CF is bit 0, PF 2, AF 4, ZF 6, SF 7 and OF
    // 11. For 0x246 the line shows PF:1 and ZF:1 and the other four as 0.
    const uint64_t f = c.rflags;
    composer.AppendFormat("Flags: %08xh  CF:%d PF:%d AF:%d ZF:%d SF:%d OF:%d\n", unsigned(f), int(f & 1),
                          int((f >> 2) & 1), int((f >> 4) & 1), int((f >> 6) & 1), int((f >> 7) & 1),
                          int((f >> 11) & 1));
}

void RunCrashCallbacks(const LDebugException::Info* info) {
    for (LDebugException::Callback* callback : s_callbacks) callback->OnException(info);
}

int WriteCrashReport(const LDebugException::Info& info) {
    LStringComposer report(s_report, kReportSize);
    AppendExceptionName(report, info);
    const uintptr_t faultAddress = uintptr_t(info.rip);
    // The faulting address is that of the instruction itself, so it is looked up as it stands; the
    // stack below holds return addresses and passes true to be named by the call before.
    AppendAddressList(report, &faultAddress, 1);
    const int stackCount = CollectStack(info, s_stackCopy);
    AppendAddressList(report, s_stackCopy, stackCount, true);
    AppendRegisters(report, info, 0);

    // The report is written with write(2) only, to standard error and to the
    // files the "Exception" source had open before the crash: the interrupted
    // code may hold the log's, stdio's or the heap's lock.
    plat::WriteStandardError(s_report);
    int descriptors[LogSource::kMaxFiles];
    const int descriptorCount =
        LogSourceDescriptors(LDebugException::GetLogSource(), descriptors, LogSource::kMaxFiles);
    for (int i = 0; i < descriptorCount; ++i) {
        plat::WriteAndSync(descriptors[i], "\n[Exception]\n");
        plat::WriteAndSync(descriptors[i], s_report);
    }

    // The rest goes through the log, so only when its lock is free at once.
    if (!LogTryEnter()) return s_exceptionFilterType == 0 ? 0 : 1;
    // Flushing comes before the callbacks, so buffered log text is already handed on if one of
    // them faults.
    LogFlushAll();
    RunCrashCallbacks(&info);
    int result = 1;
    // Filter type 0 shows no box, yet the report, the flush and the callbacks have already
    // happened.
    if (s_exceptionFilterType == 0) {
        result = 0;
    } else if (LMessageBox::GetBoxFunction() == &LMessageBox::DialogBox && !plat::MessageBoxHasDisplay()) {
        // Unattended: nobody can answer Debug, so the run ends with its code.
        result = 1;
    } else {
        // The mail object borrows info and s_stackCopy without copying them, so it is valid only
        // during this call.
        LDebugException::ExceptionSendMail mail(&info, s_stackCopy, stackCount);
        const int kind = s_exceptionFilterType == 1 ? LMessageBox::KIND_DEBUG_QUIT : LMessageBox::KIND_OK;
        const int answer =
            LMessageBox::Show(s_report, "Unhandled Exception", kind, g_bAllowSupportEmail ? &mail : nullptr);
        // Only Debug passes the signal on; any other answer, including that of the OK-only box,
        // ends the process.
        result = answer == LMessageBox::RESULT_DEBUG ? 0 : 1;
    }
    // Every branch above falls through to here, which pairs the successful LogTryEnter; a return
    // added in between would leave the log locked.
    LogLeave();
    return result;
}

int RunGuarded(int (*function)(void*), void* argument) {
    if (!function) return 0;
    // A failed installation is not fatal: the function still runs, without a guard, after a
    // warning.
    const bool guarded = plat::InstallCrashHandler(HandleCrash);
    if (!guarded) LWARN("RunGuarded(): the crash handler could not be installed.\n");
    const int result = function(argument);
    // Removed only if this call installed it, and only when the function returns normally.
    if (guarded) plat::RemoveCrashHandler();
    return result;
}

// ---- mail action ----

int LDebugException::ExceptionSendMail::ComposeBody(const char* userText, uint32_t extraId, char* out,
                                                    int size) const {
    // The smaller limit wins: a size of 4000 is cut to 1500, while 200 stays 200.
    LStringComposer body(out, size < kMailSize ? size : kMailSize);
    if (userText) body.Append(userText);
    // Without a context the body is just the user text and the stack. With one, the registers
    // precede the addresses, so a long body loses its last stack frames first.
    if (m_info) {
        AppendExceptionName(body, *m_info);
        AppendRegisters(body, *m_info, extraId);
        const uintptr_t faultAddress = uintptr_t(m_info->rip);
        AppendAddressList(body, &faultAddress, 1);
    }
    AppendAddressList(body, m_stack, m_stackCount, true);
    return body.GetLength();
}

void LDebugException::ExceptionSendMail::Send(const char* userText, uint32_t extraId) {
    // Static, so the body takes no stack or heap space during a crash; each call overwrites the
    // previous body.
    static char s_body[kMailSize];
    ComposeBody(userText, extraId, s_body, kMailSize);
    LSystemUtils::OpenMailLink(g_SupportEmailAddress.c_str(), g_SupportEmailSubject.c_str(), s_body);
}

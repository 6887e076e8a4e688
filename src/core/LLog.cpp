/*
 * Routes formatted messages from named sources to the debugger output and to log files. A source's
 * mask selects entries in one shared slot table, so several sources can write to the same
 * reference-counted file. Messages at or above a source's warn level take the problem path while
 * g_warningsEnabled is set, which adds a label and source position; fatal ones always take it and
 * end the process. s_logLock guards output and the slots, and since nested calls take it again, it
 * must be re-entrant.
 */
#include "core/LLog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>

#include "core/LConfigValue.h"
#include "core/LDebugException.h"
#include "core/LFilePath.h"
#include "core/LFileSystem.h"
#include "core/LMemory.h"
#include "core/LMessageBox.h"
#include "core/LStringComposer.h"
#include "platform/PlatFiles.h"
#include "platform/PlatSync.h"
#include "platform/PlatSystem.h"

int g_warningsEnabled = 0;
int g_noWarnErrAssertDialogs = 0;
int s_LNoOutputToDebugWindow = 0;
LCONFIG_INT(g_warningsEnabled, 0, false);
LCONFIG_INT(g_noWarnErrAssertDialogs, 0, false);
LCONFIG_INT(s_LNoOutputToDebugWindow, 0, false);

namespace {

// All log state is constant-initialised so that sources constructed during
// static initialisation (in any order) find it ready.
plat::CriticalSection s_logLock;
// Newest source first; the constructor and destructor of LogSource maintain the chain.
LogSource* s_sourceHead = nullptr;
// Bit i of a source's m_fileMask refers to slot i. Each source with the bit set holds one
// reference to the file there.
LogFile* s_slots[LogSource::kMaxFiles] = {};
char s_lastDebugSource[72] = {};
bool s_customNames = true;

// The memory system's Fatal path goes through the log's.
void LogMemoryFatal(const char* message) { LLOG(LogDefaultSource(), LOG_FATAL, "%s", message); }
const LDebugMemory::FatalHook s_previousMemoryFatal = LDebugMemory::SetFatalHook(&LogMemoryFatal);

// Kept per thread, so a position set by one thread cannot end up in another thread's report.
thread_local const char* t_positionFile = nullptr;
thread_local int t_positionLine = 0;

LogFile::LocalTimeFn s_localTimeFn = nullptr;

// Copies with truncation and always terminates when size is not 0: size 4 and "abcdef" store
// "abc". A null src stores an empty string.
void CopyCut(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    size_t n = src ? strlen(src) : 0;
    if (n >= size) n = size - 1;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

void LogLocalTime(LCalendarTime& out) {
    if (s_localTimeFn)
        s_localTimeFn(out);
    else
        LGetLocalTime(out);
}

// Finds the "logs" folder, creating it when missing; false when there is none.
bool LogFindLogsDirectory(char* out, int size) {
    if (LFileSystem* fileSystem = g_pDataFileSystem) {
        LFileSystem::Directory* logs = fileSystem->FindDirectory("logs");
        // The folder is looked up again after creation, because the disk path comes from the
        // directory entry.
        if (!logs) {
            fileSystem->MakeDirectory("logs");
            logs = fileSystem->FindDirectory("logs");
        }
        if (!logs) return false;
        CopyCut(out, static_cast<size_t>(size), logs->m_diskPath.c_str());
        return true;
    }
    // Before the data file system exists (early start-up, tools, tests):
    // "logs" in the working directory, which is the game's data folder.
    if (!plat::IsDirectory("logs")) plat::MakeDirectory("logs");
    if (!plat::IsDirectory("logs")) return false;
    CopyCut(out, static_cast<size_t>(size), "logs\\");
    return true;
}

// A log name may carry a folder of its own, but never one outside the data
// folder: log.cfg is data.
bool LogNameIsSafe(const char* name) {
    if (!name[0] || name[0] == '/' || name[0] == '\\' || strchr(name, ':')) return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            // Tests whole components, so "a/../b" is refused while "a..b" and "..." pass. The
            // terminator counts as a separator, which catches a trailing "..".
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*p == 0) break;
            component = p + 1;
        }
    }
    return true;
}

}  // namespace

// The index in kNames is the returned level, so the order of the names matters: "warn" gives 2.
// Null or an unknown name gives LOG_INVALID.
int32_t LogLevelFromName(const char* name) {
    static const char* const kNames[] = {"Spew", "Log", "Warn", "Error", "Fatal"};
    if (!name) return LOG_INVALID;
    for (int i = 0; i < 5; ++i)
        if (EqualsNoCase(name, kNames[i])) return i;
    return LOG_INVALID;
}

void LogSetPosition(const char* file, int line) {
    t_positionFile = file;
    t_positionLine = line;
}

// ---------------------------------------------------------------------------
// LogSource

LogSource::LogSource(const char* name)
    : m_next(nullptr),
      m_name(name ? name : ""),
      m_fileMask(0),
      m_flags(0),
      m_logLevel(LOG_LOG),
      m_messageLevel(LOG_LOG),
      m_warnLevel(LOG_WARN),
      m_enabled(0) {
    // m_name keeps the caller's pointer, so the text must outlive the source. The lock covers only
    // the linking into the list.
    plat::ScopedLock lock(s_logLock);
    m_next = s_sourceHead;
    s_sourceHead = this;
}

LogSource::~LogSource() {
    plat::ScopedLock lock(s_logLock);
    m_flags &= ~ENABLED;
    m_enabled = 0;
    // Drops this source's file references; a file that no other source uses is closed here.
    ReleaseFiles();
    for (LogSource** p = &s_sourceHead; *p; p = &(*p)->m_next) {
        if (*p == this) {
            *p = m_next;
            break;
        }
    }
}

LogSource* LogSource::GetFirst() { return s_sourceHead; }

void LogSource::SetEnabled(bool on) {
    if (on) {
        m_flags |= ENABLED;
        m_enabled = 1;
    } else {
        m_flags &= ~ENABLED;
        m_enabled = 0;
    }
}

// Prints at the level last stored in m_messageLevel, which each PrintfAt call replaces.
int LogSource::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = PrintfAtV(m_messageLevel, format, args);
    va_end(args);
    return r;
}

int LogSource::PrintfAt(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = PrintfAtV(level, format, args);
    va_end(args);
    return r;
}

int LogSource::PrintfAtV(int32_t level, const char* format, va_list args) {
    m_messageLevel = level;
    // A disabled source still reports its problems, through the default source; its ordinary
    // messages are dropped.
    LogSource& target = m_enabled ? *this : LogDefaultSource();
    // Fatal always ends the program, whatever the log configuration says:
    // callers (the allocator among them) rely on it never returning.
    if (level >= LOG_FATAL) LogFatal(target, format, args);
    // With g_warningsEnabled at 0, a warning or error is printed like an ordinary line, provided
    // the source is enabled. A reported problem returns 0, other messages return m_enabled.
    if (level >= m_warnLevel && g_warningsEnabled) {
        plat::ScopedLock lock(s_logLock);
        LogReportProblem(level, target, format, args);
        return 0;
    }
    if (m_enabled) {
        plat::ScopedLock lock(s_logLock);
        PrintV(format, args);
    }
    return m_enabled;
}

void LogSource::PrintV(const char* format, va_list args) {
    char buffer[4000];
    LStringComposer composer(buffer, sizeof(buffer));
    composer.AppendFormatV(format, args);
    Output(buffer);
}

// Does not look at m_enabled, so the problem path can write through a source that is switched off.
// The flags and the file mask alone decide where the text goes.
void LogSource::Output(const char* text) {
    plat::ScopedLock lock(s_logLock);
    char buffer[8192];
    LStringComposer composer(buffer, sizeof(buffer));
    if (m_flags & TIMESTAMP) composer.AppendFormat("%f: ", LTimeSeconds());
    composer.Append(text);

    if (m_flags & OUTDBGSTR) {
        // A "[name]" header appears only when the source changes. The comparison stops at 71
        // characters because the stored name is cut there; otherwise a longer name would look new
        // on every line.
        if (strncmp(s_lastDebugSource, m_name, sizeof(s_lastDebugSource) - 1) != 0) {
            CopyCut(s_lastDebugSource, sizeof(s_lastDebugSource), m_name);
            char header[96];
            snprintf(header, sizeof(header), "[%s]\n", s_lastDebugSource);
            plat::OutputDebugString(header);
        }
        plat::OutputDebugString(buffer);
        plat::OutputDebugString("\n");
    }
    for (int i = 0; i < kMaxFiles; ++i) {
        if (!(m_fileMask & (1u << i)) || !s_slots[i]) continue;
        s_slots[i]->Write(m_name, buffer);
        if (m_flags & FLUSH) s_slots[i]->Flush();
    }
}

bool LogSource::AddLogFile(const char* fileName) {
    if (!fileName) return false;
    plat::ScopedLock lock(s_logLock);
    // An open file with the same name, ignoring case, is shared before a free slot is considered,
    // so two sources never open it twice.
    int slot = -1;
    for (int i = 0; i < kMaxFiles; ++i) {
        if (s_slots[i] && EqualsNoCase(s_slots[i]->GetName(), fileName)) {
            // A source that already has this file keeps its one reference.
            if (!(m_fileMask & (1u << i))) s_slots[i]->AddRef();
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        for (int i = 0; i < kMaxFiles; ++i) {
            if (!s_slots[i]) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            LWARN("LogSource::AddLogFile(): No free file slot available!\n");
            return false;
        }
        // A file that can't be opened leaves the slot empty and the mask
        // alone: a later file in that slot must not receive this source's lines.
        s_slots[slot] = LogFile::Create(fileName);
        if (!s_slots[slot]) return false;
    }
    // For a newly created file this bit stands for the reference that the object was born with, so
    // no AddRef is needed.
    m_fileMask |= 1u << slot;
    return true;
}

void LogSource::ReleaseFiles() {
    plat::ScopedLock lock(s_logLock);
    for (int i = 0; i < kMaxFiles; ++i) {
        if (!(m_fileMask & (1u << i))) continue;
        // Release deletes the file when its count reaches 0, so the slot must be emptied at once
        // to leave no dangling pointer and to become free again.
        if (s_slots[i] && s_slots[i]->Release() == 0) s_slots[i] = nullptr;
    }
    m_fileMask = 0;
}

void LogSource::Flush() {
    plat::ScopedLock lock(s_logLock);
    for (int i = 0; i < kMaxFiles; ++i)
        if ((m_fileMask & (1u << i)) && s_slots[i]) s_slots[i]->Flush();
}

// Matches the whole name or a leading part that ends before an underscore, ignoring ASCII case:
// "net" matches "NET" and "NET_Send" but not "NETWORK". If m_name is shorter, its terminator
// differs from *n and stops the loop.
bool LogSource::MatchesName(const char* name) const {
    if (!name) return false;
    const char* s = m_name;
    const char* n = name;
    for (; *n; ++n, ++s) {
        int cn = static_cast<unsigned char>(*n), cs = static_cast<unsigned char>(*s);
        if (cn >= 'a' && cn <= 'z') cn -= 32;
        if (cs >= 'a' && cs <= 'z') cs -= 32;
        if (cn != cs) return false;
    }
    return *s == 0 || *s == '_';
}

LogSource& LogDefaultSource() {
    // Built on first use and never destroyed, so problems can be reported
    // during static initialisation and destruction alike.
    alignas(LogSource) static unsigned char storage[sizeof(LogSource)];
    // The function-local static runs the constructor once, on the first call.
    static LogSource* source = new (storage) LogSource("Error");
    return *source;
}

LogSource LOG_SYSTEM("LOG_SYSTEM");
LogSource LOG_DIAG("LOG_DIAG");

// ---------------------------------------------------------------------------
// Problem path

int LogComposeProblem(char* buffer, int size, const char* label, const char* format, va_list args) {
    // With warnings enabled, label "ERROR" and position a.cpp:12, the result is "ERROR at
    // a.cpp:12:", a line break, then "-->" and the message.
    LStringComposer composer(buffer, size);
    composer.Append(label);
    if (g_warningsEnabled)
        composer.AppendFormat(" at %s:%d", t_positionFile ? t_positionFile : "?", t_positionLine);
    composer.Append(":\n-->");
    composer.AppendFormatV(format, args);
    composer.Append("\n");
    return composer.GetLength();
}

void LogReportProblem(int32_t level, LogSource& source, const char* format, va_list args) {
    if (level >= LOG_FATAL) LogFatal(source, format, args);
    LogWarning(level == LOG_ERROR ? "ERROR" : "WARNING", source, format, args);
}

void LogWarning(const char* label, LogSource& source, const char* format, va_list args) {
    plat::ScopedLock lock(s_logLock);
    char buffer[8000];
    LogComposeProblem(buffer, sizeof(buffer), label, format, args);
    source.Output(buffer);
}

void LogFatal(LogSource& source, const char* format, va_list args) {
    // A second Fatal while the first is on its way out (from a callback or
    // the box) ends the process at once.
    static std::atomic<bool> s_inFatal{false};
    // The exchange lets exactly one caller through, from whichever thread.
    if (s_inFatal.exchange(true)) std::_Exit(1);
    // Static: the stack may be nearly spent when the allocator fails.
    static char buffer[8000];
    {
        // The lock is held just for composing and output, so other threads can still log while the
        // callbacks and the box run.
        plat::ScopedLock lock(s_logLock);
        LogComposeProblem(buffer, sizeof(buffer), "FATAL PROBLEM", format, args);
        source.Output(buffer);
    }
    // std::_Exit runs no static destructors and need not flush stdio buffers, so buffered lines
    // must reach the files now.
    LogFlushAll();
    // The crash callbacks get their say (no exception context for a Fatal).
    RunCrashCallbacks(nullptr);
    LMessageBox::Show(buffer, "FATAL ERROR!", 1, nullptr);
    std::_Exit(1);
}

void LogFlushAll() {
    plat::ScopedLock lock(s_logLock);
    for (int i = 0; i < LogSource::kMaxFiles; ++i)
        if (s_slots[i]) s_slots[i]->Flush();
    fflush(stderr);
}

// Collects the descriptors of this source's open files, up to max, and returns how many were
// stored. It takes no lock itself; LogTryEnter and LogLeave let a caller hold it around the call.
int LogSourceDescriptors(const LogSource& source, int* out, int max) {
    int count = 0;
    for (int i = 0; i < LogSource::kMaxFiles && count < max; ++i) {
        if (!(source.m_fileMask & (1u << i)) || !s_slots[i]) continue;
        const int fd = s_slots[i]->GetDescriptor();
        if (fd >= 0) out[count++] = fd;
    }
    return count;
}

// Does not wait for the lock. LogLeave must follow only when this returned true.
bool LogTryEnter() { return s_logLock.TryEnter(); }
void LogLeave() { s_logLock.Leave(); }

void LogDebugString(const char* format, ...) {
    if (s_LNoOutputToDebugWindow) return;
    char buffer[8192];
    LStringComposer composer(buffer, sizeof(buffer));
    va_list args;
    va_start(args, format);
    composer.AppendFormatV(format, args);
    va_end(args);
    plat::OutputDebugString(buffer);
}

// ---------------------------------------------------------------------------
// LogDest, LogFile

LogDest::LogDest(const char* name) : m_name(nullptr), m_refCount(1) {
    size_t n = name ? strlen(name) : 0;
    m_name = new char[n + 1];
    if (n) memcpy(m_name, name, n);
    m_name[n] = 0;
}

LogDest::~LogDest() { delete[] m_name; }

int LogDest::Release() {
    // The count starts at 1 for the creator. After a return of 0 the object is gone and must not
    // be touched.
    if (--m_refCount <= 0) {
        delete this;
        return 0;
    }
    return m_refCount;
}

void LogFile::SetCustomNames(bool on) { s_customNames = on; }
bool LogFile::GetCustomNames() { return s_customNames; }

void LogFile::SetLocalTimeProvider(LocalTimeFn localTime) { s_localTimeFn = localTime; }

bool LogFile::MakeLogPath(const char* name, char* out, int outSize, bool withDate) {
    // out is emptied first, so an early failure leaves an empty string; a path too long for out is
    // stored cut, with false returned.
    if (!out || outSize <= 0) return false;
    out[0] = 0;
    if (!name) return false;
    if (!LogNameIsSafe(name)) {
        LWARN("LogFile::MakeLogPath(): refusing log file name outside the data folder: %s\n", name);
        return false;
    }
    char logsDir[512];
    if (!LogFindLogsDirectory(logsDir, sizeof(logsDir))) return false;
    LFilePath path(name);
    LCalendarTime now{};
    // With custom names on, a dated path gets user and date; with them off, it gets neither. An
    // undated path gets the user alone in both settings, which keeps the backup name apart from
    // the live one.
    const bool appendUser = s_customNames || !withDate;
    const bool appendDate = s_customNames && withDate;
    if (appendDate) LogLocalTime(now);
    if (!path.Decorate(appendUser, appendDate, logsDir, now)) return false;
    std::string native = plat::ToNativePath(path.GetFullPath());
    CopyCut(out, static_cast<size_t>(outSize), native.c_str());
    return static_cast<int>(native.size()) < outSize;
}

LogFile::LogFile(const char* name)
    : LogDest(name), m_stream(nullptr), m_callback(nullptr), m_written(0), m_actualName(), m_lastSource() {
    char path[1024];
    // Every failure leaves m_stream null, which is how Create recognises it; m_actualName then
    // holds text for the warning.
    if (!MakeLogPath(name, path, sizeof(path))) {
        CopyCut(m_actualName, sizeof(m_actualName), name);
        return;
    }
    if (strlen(path) >= static_cast<size_t>(kMaxPath)) {
        LWARN("LogFile actual name %s exceeds max file length %i!\n", path, kMaxPath);
        CopyCut(m_actualName, sizeof(m_actualName), "<invalid>");
        return;
    }
    CopyCut(m_actualName, sizeof(m_actualName), path);
    m_stream = fopen(m_actualName, "w");
}

LogFile::~LogFile() {
    if (m_stream) {
        fclose(static_cast<FILE*>(m_stream));
        m_stream = nullptr;
        // A log that received no text is removed instead of leaving an empty file behind.
        if (!m_written) plat::RemoveFile(m_actualName);
    }
}

LogFile* LogFile::Create(const char* name) {
    LogFile* file = new LogFile(name);
    if (!file->m_stream) {
        LWARN("LogFile::Create(): failed to open file %s\n", file->m_actualName);
        // Drops the creator's single reference, which deletes the object.
        file->Release();
        return nullptr;
    }
    return file;
}

void LogFile::Write(const char* sourceName, const char* text) {
    if (!m_stream) return;
    FILE* f = static_cast<FILE*>(m_stream);
    if (!sourceName) sourceName = "";
    if (strncmp(m_lastSource, sourceName, sizeof(m_lastSource) - 1) != 0) {
        CopyCut(m_lastSource, sizeof(m_lastSource), sourceName);
        fprintf(f, "[%s]\n", m_lastSource);
    }
    // fputs adds no line break, so the text must bring its own.
    fputs(text, f);
    if (m_callback) m_callback(text);
    m_written = 1;
}

int LogFile::GetDescriptor() const { return m_stream ? fileno(static_cast<FILE*>(m_stream)) : -1; }

void LogFile::Flush() {
    if (m_stream) fflush(static_cast<FILE*>(m_stream));
}

// Closes the current file and opens one under a freshly built path, whose date part may have
// changed. If that fails, m_stream stays null, so later writes are ignored and another Reopen
// returns false.
bool LogFile::Reopen() {
    if (!m_stream) return false;
    fclose(static_cast<FILE*>(m_stream));
    m_stream = nullptr;
    if (!m_written) plat::RemoveFile(m_actualName);
    m_written = 0;
    // Forgetting the last source makes the new file start with a header.
    m_lastSource[0] = 0;
    char path[1024];
    if (!MakeLogPath(m_name, path, sizeof(path)) || strlen(path) >= static_cast<size_t>(kMaxPath))
        return false;
    CopyCut(m_actualName, sizeof(m_actualName), path);
    m_stream = fopen(m_actualName, "w");
    return m_stream != nullptr;
}

// Moves the written log to its undated name and starts an empty file under the same m_actualName.
// An earlier backup is removed even when there is nothing new to move.
void LogFile::Backup() {
    char backup[1024];
    if (!MakeLogPath(m_name, backup, sizeof(backup), false)) return;
    plat::RemoveFile(backup);
    if (!m_stream || !m_written) return;
    // Closing before the rename puts the buffered lines into the file that becomes the backup.
    fclose(static_cast<FILE*>(m_stream));
    m_stream = nullptr;
    plat::RenameFile(m_actualName, backup);
    m_stream = fopen(m_actualName, "w");
    m_written = 0;
    m_lastSource[0] = 0;
}

void LogFile::SetWriteCallback(WriteCallback callback) { m_callback = callback; }

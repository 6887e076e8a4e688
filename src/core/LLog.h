// The leveled log: named channels (LogSource) that write to shared log files
// and to the debugger output (standard error). A message below both levels of
// its source costs two comparisons and is never formatted.
//
// Use:
//   static LogSource s_log("FileSystem");
//   LLOG(s_log, LOG_WARN, "LFileSystem::LoadFile(): can't open: %s\n", name);
//   LLOG_WARN(s_log, "...%d\n", n);     LWARN("...\n");  (default source)
//   LLOG_TEXT(s_log, LOG_LOG, untrustedText);  (never a format string)
#pragma once

#include <cstdarg>
#include <cstdint>

// Message levels. A source prints messages at or above its log level and
// sends those at or above its warn level down the problem path.
enum LogLevel : int32_t {
    LOG_SPEW = 0,
    LOG_LOG = 1,
    LOG_WARN = 2,
    LOG_ERROR = 3,
    LOG_FATAL = 4,
    LOG_INVALID = 5,
};

// "Spew", "Log", "Warn", "Error", "Fatal" without regard to case; 5 otherwise.
int32_t LogLevelFromName(const char* name);

// Configuration variables of the log (registered with LConfigValue).
extern int g_warningsEnabled;         // 0: no problem path, no position recorded
extern int g_noWarnErrAssertDialogs;  // registered only
extern int s_LNoOutputToDebugWindow;  // suppresses LogDebugString

class LogDest;
struct LCalendarTime;

// One log channel; a static object per area of the program. No virtuals: the
// fields are read directly by the log macro.
class LogSource {
public:
    enum : uint32_t {
        ENABLED = 1,
        OUTDBGSTR = 2,  // copy each line to the debugger output
        FLUSH = 4,      // flush each file after each line
        TIMESTAMP = 8,  // prefix seconds since the first timer query
    };
    static constexpr int kMaxFiles = 32;

    explicit LogSource(const char* name);
    ~LogSource();
    LogSource(const LogSource&) = delete;
    LogSource& operator=(const LogSource&) = delete;

    // Prints at m_messageLevel (set by the caller just before). Returns the
    // enabled byte, or 0 when the message took the problem path.
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sets the message level and prints; what the log macro calls.
    int PrintfAt(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int PrintfAtV(int32_t level, const char* format, va_list args);
    void PrintV(const char* format, va_list args);
    // Writes one finished message to the debugger output and the files.
    void Output(const char* text);

    // Attaches the file requested under this name (shared by name with other
    // sources); false when name is null or no slot is free.
    bool AddLogFile(const char* fileName);
    void ReleaseFiles();
    void Flush();
    // Name equal, or a prefix followed by '_' ("FileSystem" matches
    // "FileSystem_Gen"); case-insensitive.
    bool MatchesName(const char* name) const;

    void SetEnabled(bool on);
    bool IsEnabled() const { return m_enabled != 0; }
    const char* GetName() const { return m_name; }
    LogSource* GetNext() const { return m_next; }

    // Head of the list of every source (newest first).
    static LogSource* GetFirst();

    LogSource* m_next;
    const char* m_name;
    uint32_t m_fileMask;
    uint32_t m_flags;
    int32_t m_logLevel;
    int32_t m_messageLevel;
    int32_t m_warnLevel;
    uint8_t m_enabled;
};

// The source named "Error": the core library's own problems, and problems of
// disabled sources. Usable during static initialisation; never destroyed.
LogSource& LogDefaultSource();

// The channels every folder writes its start-up and diagnostics to.
extern LogSource LOG_SYSTEM;  // system open and close
extern LogSource LOG_DIAG;    // timings and diagnostics

// Records the calling position shown in WARNING/ERROR lines (per thread).
void LogSetPosition(const char* file, int line);

void LogFlushAll();
// For the crash handler, which must not wait for the log: the file
// descriptors of the source's open files (read without the lock; at most
// max), and a try-lock of the log that fails at once when another thread
// holds it.
int LogSourceDescriptors(const LogSource& source, int* out, int max);
bool LogTryEnter();
void LogLeave();
void LogDebugString(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogReportProblem(int32_t level, LogSource& source, const char* format, va_list args);
void LogWarning(const char* label, LogSource& source, const char* format, va_list args);
[[noreturn]] void LogFatal(LogSource& source, const char* format, va_list args);
// Composes "<label>[ at file:line]:\n--><message>\n" into buffer.
int LogComposeProblem(char* buffer, int size, const char* label, const char* format, va_list args);

// Abstract destination of log text; reference-counted, starts at 1.
class LogDest {
public:
    explicit LogDest(const char* name);
    virtual void Write(const char* sourceName, const char* text) = 0;
    virtual void Flush() = 0;
    virtual bool Reopen() = 0;
    virtual void Backup() = 0;
    virtual void SetWriteCallback(void (*callback)(const char* text)) = 0;
    virtual ~LogDest();

    int AddRef() { return ++m_refCount; }
    int Release();
    const char* GetName() const { return m_name; }

protected:
    char* m_name;  // the name the destination was requested under
    int m_refCount;
};

// A log file in the "logs" folder; shared between sources through the slot table.
class LogFile : public LogDest {
public:
    static constexpr int kMaxPath = 256;
    using WriteCallback = void (*)(const char* text);

    // Null (after a Warn on the default source) when the file can't be opened.
    static LogFile* Create(const char* name);

    explicit LogFile(const char* name);
    ~LogFile() override;

    void Write(const char* sourceName, const char* text) override;
    void Flush() override;
    bool Reopen() override;
    void Backup() override;
    void SetWriteCallback(WriteCallback callback) override;

    bool IsOpen() const { return m_stream != nullptr; }
    // The open file's descriptor, or -1.
    int GetDescriptor() const;
    bool WasWritten() const { return m_written != 0; }
    const char* GetActualName() const { return m_actualName; }

    // Builds the path of a requested name; false when there is no "logs" folder.
    // withDate false leaves the date out (the backup name).
    static bool MakeLogPath(const char* name, char* out, int outSize, bool withDate = true);

    // CUSTOMNAMES: decorate file names with the user name and the date.
    static void SetCustomNames(bool on);
    static bool GetCustomNames();

    // Test seam: the local time used for file names (null restores the
    // clock). The user name comes from g_FilePathUserName when it is set.
    using LocalTimeFn = void (*)(LCalendarTime& out);
    static void SetLocalTimeProvider(LocalTimeFn localTime);

private:
    void* m_stream;  // FILE*
    WriteCallback m_callback;
    uint8_t m_written;
    char m_actualName[kMaxPath];
    char m_lastSource[67];
};

// The log call. Suppressed messages cost two comparisons; a Fatal message
// always takes the Fatal path (it never returns).
#define LLOG(src, level, ...)                                                 \
    do {                                                                      \
        LogSource& l_logSrc_ = (src);                                         \
        const int32_t l_logLvl_ = (level);                                    \
        if (l_logSrc_.m_logLevel <= l_logLvl_ && l_logSrc_.m_enabled) {       \
            if (g_warningsEnabled) LogSetPosition(__FILE__, __LINE__);        \
        } else if (l_logSrc_.m_warnLevel <= l_logLvl_ && g_warningsEnabled) { \
            LogSetPosition(__FILE__, __LINE__);                               \
        } else if (l_logLvl_ < LOG_FATAL) {                                   \
            break;                                                            \
        }                                                                     \
        l_logSrc_.PrintfAt(l_logLvl_, __VA_ARGS__);                           \
    } while (0)

// Untrusted text (players, maps, peers) goes through "%s", never as a format.
#define LLOG_TEXT(src, level, text) LLOG(src, level, "%s", (text))

#define LLOG_SPEW(src, ...) LLOG(src, LOG_SPEW, __VA_ARGS__)
#define LLOG_LOG(src, ...) LLOG(src, LOG_LOG, __VA_ARGS__)
#define LLOG_WARN(src, ...) LLOG(src, LOG_WARN, __VA_ARGS__)
#define LLOG_ERROR(src, ...) LLOG(src, LOG_ERROR, __VA_ARGS__)
#define LLOG_FATAL(src, ...) LLOG(src, LOG_FATAL, __VA_ARGS__)

// Short forms on the default source "Error".
#define LWARN(...) LLOG(LogDefaultSource(), LOG_WARN, __VA_ARGS__)
#define LERROR(...) LLOG(LogDefaultSource(), LOG_ERROR, __VA_ARGS__)
#define LFATAL(...) LLOG(LogDefaultSource(), LOG_FATAL, __VA_ARGS__)

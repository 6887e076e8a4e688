// Configuration files: "config.cfg" and "myconfig.cfg" assign configuration
// variables (LConfigValue.h) with "=", "+=" and "*=" and hand other lines to
// command handlers selected by a prefix line ("LOG:", "PROF:"); "log.cfg"
// configures the log sources. All of them are read with the hand parser.
//
// Line forms of config.cfg / myconfig.cfg:
//   g_someInt = 4        g_someFloat += 0.5      g_someString = "text"
//   LOG:                 (later lines go to the "LOG" handler)
//   ALL ADD TIMESTAMP
//
// Main thread, at start-up. The handler list is built during static
// initialisation; the current handler stays selected from one file into the
// next.
#pragma once

#include "core/LStr.h"

class LHandParser;
class LFile;

// Base of the command handlers, registered under a prefix word.
class LConfig {
public:
    enum Operation : int { OP_SET = 0, OP_ADD = 1, OP_MULTIPLY = 2 };

    explicit LConfig(const char* prefix);
    virtual ~LConfig();
    LConfig(const LConfig&) = delete;
    LConfig& operator=(const LConfig&) = delete;

    // One command line (the prefix already chosen); true when it was valid.
    // Reads up to, not including, the end of the line.
    virtual bool ParseCommand(LHandParser& parser) = 0;
    // "\n<prefix>:\n".
    virtual void WriteHeader(LFile& file);

    const char* GetPrefix() const { return m_prefix.c_str(); }

    // Reads a config file through the data file system; false when it can't
    // be opened. With allowSimAffecting off, assignments to sim-affecting
    // variables are refused.
    static bool ReadFile(const char* fileName, bool allowSimAffecting);
    // The statement loop of ReadFile over whatever the parser has open.
    static void ParseStream(LHandParser& parser, bool allowSimAffecting);
    // One statement at the current token; false when the line is to be skipped.
    static bool ParseStatement(LHandParser& parser, bool allowSimAffecting);
    // The value after the operator, applied to the named variable.
    static bool SetValue(LHandParser& parser, const char* name, Operation operation, bool allowSimAffecting);

    // The handler whose prefix equals the word (case-insensitive), or null.
    static LConfig* FindHandler(const char* prefix);
    static LConfig* GetCurrentHandler();
    static void SetCurrentHandler(LConfig* handler);
    static LConfig* GetFirstHandler();
    LConfig* GetNextHandler() const { return m_next; }

    // Parse errors reported while reading the last file (ReadFile or
    // LLogConfig::ReadFile).
    static int GetLastErrorCount();

protected:
    static void SetLastErrorCount(int count);

private:
    LStr m_prefix;
    LConfig* m_next;
    LConfig* m_prev;
};

// The "LOG" handler: the log-source commands, also the reader of "log.cfg".
//   <source|ALL> SET|ADD [OUTDBGSTR] [FLUSH] [TIMESTAMP] [file]
//   <source|ALL> OFF
//   <source|ALL> LOGLEVEL|WARNLEVEL Spew|Log|Warn|Error|Fatal
class LLogConfig : public LConfig {
public:
    LLogConfig();
    bool ParseCommand(LHandParser& parser) override;

    // Reads "log.cfg": the standard constructs, "CUSTOMNAMES ON|OFF" and
    // log-source commands without a prefix. False when it can't be opened.
    static bool ReadFile(const char* fileName);
    static void ParseStream(LHandParser& parser);
};

extern LLogConfig g_logConfig;

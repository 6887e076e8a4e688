/*
 * Reads configuration text statement by statement, turning assignments into changes of registered
 * variables and handing other lines to the selected command handler. ReadFile opens the file and
 * ParseStream loops over it; ParseStatement peeks at two tokens to choose between a prefix, an
 * assignment and a command, and a false result makes the loop skip the line. The handlers form a
 * linked list kept up by constructor and destructor, and the selected one is a static that
 * outlasts a single file. The log handler has its own reader, which calls the same command parser
 * without needing a prefix.
 */
#include "core/LConfig.h"

#include "core/LConfigValue.h"
#include "core/LFile.h"
#include "core/LHandParser.h"
#include "core/LLog.h"

namespace {

// Constant-initialised, so handlers may register in any order of static
// initialisation.
LConfig* s_firstHandler = nullptr;
LConfig* s_currentHandler = nullptr;
int s_lastErrorCount = 0;

// Gives the code under which ParseStatement recognises a two-character operator: '+' is 43 and '='
// is 61, so "+=" is 43 * 256 + 61 = 11069. One-character tokens are compared with the plain
// character instead.
constexpr int TwoChar(char x, char y) { return x * 256 + y; }

bool IsEol(const LUVal* token) {
    return token && token->m_kind == LUVal::KIND_CHAR && token->m_value.i == kTokEol;
}

// The value was the last thing on its line.
bool AtLineEnd(LHandParser& parser) {
    // Only peeks, so the end-of-line token stays for the caller's loop. No token at all counts as
    // an end too, which lets a last line without a line break pass.
    const LUVal* token = parser.PeekToken(0);
    return !token || IsEol(token);
}

// Signed overflow is undefined in C++, so the sum is formed unsigned and wraps: 2147483647 + 1
// gives -2147483648.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); }

}  // namespace

LLogConfig g_logConfig;

// ------------------------------------------------------------------ LConfig

LConfig::LConfig(const char* prefix) : m_next(s_firstHandler), m_prev(nullptr) {
    m_prefix.Set(prefix);
    // New handlers go to the front, so of two with the same prefix FindHandler returns the one
    // constructed later.
    if (s_firstHandler) s_firstHandler->m_prev = this;
    s_firstHandler = this;
}

LConfig::~LConfig() {
    if (m_prev)
        m_prev->m_next = m_next;
    else if (s_firstHandler == this)
        s_firstHandler = m_next;
    if (m_next) m_next->m_prev = m_prev;
    // A destroyed handler must not stay selected, or the next command line would call through a
    // dangling pointer.
    if (s_currentHandler == this) s_currentHandler = nullptr;
}

void LConfig::WriteHeader(LFile& file) { file.Printf("\n%s:\n", m_prefix.c_str()); }

LConfig* LConfig::FindHandler(const char* prefix) {
    if (!prefix) return nullptr;
    for (LConfig* handler = s_firstHandler; handler; handler = handler->m_next)
        if (EqualsNoCase(handler->m_prefix.c_str(), prefix)) return handler;
    return nullptr;
}

LConfig* LConfig::GetCurrentHandler() { return s_currentHandler; }
void LConfig::SetCurrentHandler(LConfig* handler) { s_currentHandler = handler; }
LConfig* LConfig::GetFirstHandler() { return s_firstHandler; }
int LConfig::GetLastErrorCount() { return s_lastErrorCount; }
void LConfig::SetLastErrorCount(int count) { s_lastErrorCount = count; }

bool LConfig::ReadFile(const char* fileName, bool allowSimAffecting) {
    LHandParser parser;
    parser.AddOperators("+=*=");
    // A file that can't be opened leaves the error count of the previous read in place.
    if (!parser.OpenFile(fileName)) return false;
    ParseStream(parser, allowSimAffecting);
    SetLastErrorCount(parser.GetTotalErrorCount());
    return true;
}

void LConfig::ParseStream(LHandParser& parser, bool allowSimAffecting) {
    while (parser.MoreTokens()) {
        // Statements stop in front of the end-of-line token, so it is taken here; blank lines are
        // passed over the same way.
        if (IsEol(parser.PeekToken(0))) {
            LUVal eol;
            parser.TakeToken(eol);
            continue;
        }
        if (!ParseStatement(parser, allowSimAffecting)) parser.SkipLine();
    }
}

// Tokens are consumed only once the form is known, so a command line reaches its handler whole. A
// prefix ends the statement at the colon, so in "LOG: ALL OFF" the rest is parsed as the next
// statement, by the handler just selected.
bool LConfig::ParseStatement(LHandParser& parser, bool allowSimAffecting) {
    const LUVal* first = parser.PeekToken(0);
    const LUVal* second = first && first->m_kind == LUVal::KIND_STRING ? parser.PeekToken(1) : nullptr;
    if (second && second->m_kind == LUVal::KIND_CHAR) {
        const int code = second->m_value.i;
        LStr word;
        if (code == ':') {
            parser.ExpectWord(&word, nullptr);
            parser.ExpectChar(':');
            LConfig* handler = FindHandler(word.c_str());
            // An unknown prefix leaves the earlier handler selected, so the lines after it still
            // go there.
            if (!handler) {
                parser.ParseError(LHandParser::SEV_MINOR, "No Config handler for prefix: %s\n", word.c_str());
                return false;
            }
            s_currentHandler = handler;
            return true;
        }
        Operation operation = OP_SET;
        bool isAssignment = true;
        if (code == '=')
            operation = OP_SET;
        else if (code == TwoChar('+', '='))
            operation = OP_ADD;
        else if (code == TwoChar('*', '='))
            operation = OP_MULTIPLY;
        else
            isAssignment = false;
        if (isAssignment) {
            parser.ExpectWord(&word, nullptr);
            parser.ExpectChar(code);
            return SetValue(parser, word.c_str(), operation, allowSimAffecting);
        }
    }
    // With no handler selected yet, the line is dropped without a call to ParseError.
    if (!s_currentHandler) return false;
    if (!s_currentHandler->ParseCommand(parser)) {
        parser.ParseError(LHandParser::SEV_MINOR, "Invalid cmd for current Config handler: %s\n",
                          s_currentHandler->GetPrefix());
        return false;
    }
    return true;
}

bool LConfig::SetValue(LHandParser& parser, const char* name, Operation operation, bool allowSimAffecting) {
    const int32_t type = LConfigValue::GetType(name);
    if (type == LConfigValue::TYPE_NONE) {
        parser.ParseError(LHandParser::SEV_MINOR, "Can't find value named: %s\n", name);
        return false;
    }
    if (!allowSimAffecting && LConfigValue::IsSimAffecting(name)) {
        LWARN("Config file trying to change sim-affecting var: %s\n", name);
        return false;
    }

    const LUVal* token = parser.PeekToken(0);
    if (token && token->m_kind == LUVal::KIND_STRING) {
        if (operation != OP_SET) {
            parser.ParseError(LHandParser::SEV_MINOR, "Can't add or multiply string to value: %s\n", name);
            return false;
        }
        LStr text;
        parser.ExpectWord(&text, nullptr);
        // Anything after the value makes the line malformed; nothing is applied.
        if (!AtLineEnd(parser)) {
            parser.ParseError(LHandParser::SEV_MINOR, "Unrecognized SET command with variable: %s\n", name);
            return false;
        }
        // SetString checks the type itself: for an int or float variable it logs a warning and
        // changes nothing, while the line still counts as read.
        LConfigValue::SetString(name, text.c_str());
        return true;
    }

    int intValue = 0;
    float floatValue = 0.0f;
    // The integer form is tried first because it suits both int and float variables, while a float
    // literal suits float variables only. The line end is tested before any write, so "g_x = 4 5"
    // changes nothing.
    const bool isInt = parser.MatchInt(intValue);
    const bool isFloat = !isInt && parser.MatchFloat(floatValue);
    if ((!isInt && !isFloat) || !AtLineEnd(parser)) {
        parser.ParseError(LHandParser::SEV_MINOR, "Unrecognized SET command with variable: %s\n", name);
        return false;
    }

    if (isInt) {
        if (type == LConfigValue::TYPE_FLOAT) {
            // The integer is converted first, so with 1.5 stored "*= 2" gives 3.0.
            const float value = static_cast<float>(intValue);
            const float current = operation == OP_SET ? 0.0f : LConfigValue::GetFloat(name);
            LConfigValue::SetFloat(name, operation == OP_SET   ? value
                                         : operation == OP_ADD ? current + value
                                                               : current * value);
            return true;
        }
        if (type == LConfigValue::TYPE_INT) {
            const int32_t current = operation == OP_SET ? 0 : LConfigValue::GetInt(name);
            LConfigValue::SetInt(name, operation == OP_SET   ? intValue
                                       : operation == OP_ADD ? WrapAdd(current, intValue)
                                                             : WrapMul(current, intValue));
            return true;
        }
        parser.ParseError(LHandParser::SEV_MINOR, "Can't add or multiply value with string: %s\n", name);
        return false;
    }

    // No rounding to int takes place: "g_someInt = 0.5" is an error and keeps the old value.
    if (type != LConfigValue::TYPE_FLOAT) {
        parser.ParseError(LHandParser::SEV_MINOR, "Can't add or multiply float value with: %s\n", name);
        return false;
    }
    const float current = operation == OP_SET ? 0.0f : LConfigValue::GetFloat(name);
    LConfigValue::SetFloat(name, operation == OP_SET   ? floatValue
                                 : operation == OP_ADD ? current + floatValue
                                                       : current * floatValue);
    return true;
}

// --------------------------------------------------------------- LLogConfig

LLogConfig::LLogConfig() : LConfig("LOG") {}

// Works in two steps: the line is read into a verb, option bits and at most one further word, then
// applied to each matching source. A source name that matches nothing is still a valid command and
// returns true.
bool LLogConfig::ParseCommand(LHandParser& parser) {
    enum Verb { VERB_OFF, VERB_ADD, VERB_SET, VERB_WARNLEVEL, VERB_LOGLEVEL };
    // The position in this list is the Verb value, so both must keep the same order, and the loop
    // bound of 5 must follow their length.
    static constexpr const char* kVerbs[] = {"OFF", "ADD", "SET", "WARNLEVEL", "LOGLEVEL"};

    LStr sourceWord;
    LStr verbWord;
    if (!parser.ExpectWord(&sourceWord, nullptr)) return false;
    if (!parser.ExpectWord(&verbWord, nullptr)) return false;
    int verb = -1;
    for (int i = 0; i < 5; ++i)
        if (EqualsNoCase(verbWord.c_str(), kVerbs[i])) verb = i;
    if (verb < 0) return false;

    // The whole line is read before anything changes, so a bad line leaves
    // every source as it was.
    uint32_t options = 0;
    // The one free word is a log file for ADD and SET and a level name for WARNLEVEL and LOGLEVEL;
    // a second free word makes the line invalid.
    LStr extra;
    bool haveExtra = false;
    while (!AtLineEnd(parser)) {
        if (verb == VERB_OFF) return false;
        LStr word;
        if (!parser.ExpectWord(&word, nullptr)) return false;
        if (EqualsNoCase(word.c_str(), "OUTDBGSTR"))
            options |= LogSource::OUTDBGSTR;
        else if (EqualsNoCase(word.c_str(), "FLUSH"))
            options |= LogSource::FLUSH;
        else if (EqualsNoCase(word.c_str(), "TIMESTAMP"))
            options |= LogSource::TIMESTAMP;
        else if (haveExtra)
            return false;
        else {
            extra = word;
            haveExtra = true;
        }
    }

    // Without a level word this stays LOG_INVALID, and the tests below then leave each source's
    // level alone.
    int32_t level = LOG_INVALID;
    if ((verb == VERB_WARNLEVEL || verb == VERB_LOGLEVEL) && haveExtra)
        level = LogLevelFromName(extra.c_str());

    // The default source is built on first use; make sure it is in the list
    // before matching, so "Error" and ALL reach it even when nothing has
    // logged yet.
    LogDefaultSource();
    const bool all = EqualsNoCase(sourceWord.c_str(), "ALL");
    for (LogSource* source = LogSource::GetFirst(); source; source = source->GetNext()) {
        if (!all && !source->MatchesName(sourceWord.c_str())) continue;
        switch (verb) {
            case VERB_OFF:
                source->ReleaseFiles();
                break;
            case VERB_ADD:
                source->m_flags |= LogSource::ENABLED | options;
                source->SetEnabled(true);
                if (haveExtra) source->AddLogFile(extra.c_str());
                break;
            case VERB_SET:
                source->m_flags = LogSource::ENABLED | options;
                source->SetEnabled(true);
                // Old files go before the new one is added; the other way round, the new one would
                // be released as well.
                source->ReleaseFiles();
                if (haveExtra) source->AddLogFile(extra.c_str());
                break;
            case VERB_WARNLEVEL:
                if (level < LOG_INVALID) source->m_warnLevel = level;
                break;
            case VERB_LOGLEVEL:
                if (level < LOG_INVALID) source->m_logLevel = level;
                break;
            default:
                break;
        }
    }
    return true;
}

bool LLogConfig::ReadFile(const char* fileName) {
    LHandParser parser;
    if (!parser.OpenFile(fileName)) return false;
    ParseStream(parser);
    SetLastErrorCount(parser.GetTotalErrorCount());
    return true;
}

void LLogConfig::ParseStream(LHandParser& parser) {
    while (parser.MoreTokens()) {
        if (parser.ParseTryStd(LHandParser::STD_ALL)) continue;
        const LUVal* first = parser.PeekToken(0);
        const LUVal* second = parser.PeekToken(1);
        // "CUSTOMNAMES" counts as a setting only when ON or OFF follows; otherwise the line is
        // tried as a log-source command with that word as the source name.
        if (first && first->m_kind == LUVal::KIND_STRING &&
            EqualsNoCase(first->m_value.text, "CUSTOMNAMES") && second &&
            second->m_kind == LUVal::KIND_STRING &&
            (EqualsNoCase(second->m_value.text, "ON") || EqualsNoCase(second->m_value.text, "OFF"))) {
            LogFile::SetCustomNames(EqualsNoCase(second->m_value.text, "ON"));
            parser.ExpectWord(nullptr, nullptr);
            parser.ExpectWord(nullptr, nullptr);
            continue;
        }
        if (!g_logConfig.ParseCommand(parser)) {
            parser.ParseError(LHandParser::SEV_MINOR, "Unrecognized statement in log source config file\n");
            parser.SkipLine();
        }
    }
}

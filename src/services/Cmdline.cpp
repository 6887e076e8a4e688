/*
 * Turns the command line text into the settings that the accessors return. Parse pulls words from
 * a Reader and hands each option word to ParseOption, which tries five option groups in turn; a
 * word that is not an option becomes the file to open. The handlers take their values from the
 * same Reader, so its position is shared state and the order of Next calls decides how each word
 * is read. Telling a '/' option from a path runs the same groups on a scratch object.
 */
#include "services/Cmdline.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "services/ProductExtensions.h"

Cmdline* g_pCmdline = nullptr;

// The position in this list is the flag's index in m_netDebug, so the order must match the
// NetDebug enum. The SPARE names have no enum constant, but can still be set by name and read by
// index.
const char* const Cmdline::kNetDebugNames[kNetDebugCount] = {
    "SHOW_NET_STATS",
    "VIRTUAL_MODEM",
    "SYNC",
    "SYNC_FIXED_GAMECYCLE",
    "SYNC_AI",
    "SYNC_CRAFT",
    "SYNC_CRAFT_COLLISION",
    "SYNC_WEAPON",
    "SYNC_GAMEOBJECT",
    "SYNC_MOTION",
    "SYNC_FILE_30MB",
    "SYNC_FILE_90MB",
    "SYNC_LOG_TO_FILE",
    "SPARE_7",
    "SPARE_6",
    "SPARE_5",
    "SPARE_4",
    "SPARE_3",
    "SPARE_2",
    "SPARE_1",
};

namespace {

bool Is(const char* option, const char* name) { return strcasecmp(option, name) == 0; }

// atoi without its undefined overflow: out-of-range values are clamped.
int32_t ToNumber(const char* text) {
    // strtol saturates at the limits of long, and text that does not start with a number gives 0,
    // so a missing value reads as 0.
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// Measures the word in a first pass and copies it in a second. Quotes may open in the middle of a
// word: a"b c"d gives ab cd, and an unclosed quote runs to the end of the text. The position is
// left on the blank after the word, which the next call skips.
void Cmdline::NextWord(const char* text, int& position, LStr& word) {
    word.Set("");
    if (!text) return;
    const char* p = text + position;
    while (*p == ' ') ++p;
    const char* start = p;
    bool quoted = false;
    // Collect without the quote characters, so count first.
    int length = 0;
    for (const char* q = start; *q && (quoted || *q != ' '); ++q) {
        if (*q == '"')
            quoted = !quoted;
        else
            ++length;
    }
    // Only the stored text is cut at kMaxLength; the copying loop still walks the whole word, so
    // its tail is not taken for the next word.
    if (length > LStr::kMaxLength) length = LStr::kMaxLength;
    char* out = new char[length + 1];
    int n = 0;
    quoted = false;
    for (; *p && (quoted || *p != ' '); ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (n < length)
            out[n++] = *p;
    }
    out[n] = '\0';
    word.Assign(out, n);
    delete[] out;
    position = static_cast<int>(p - text);
}

// The read position over the command line being parsed.
class Cmdline::Reader {
public:
    explicit Reader(const char* text) : m_text(text) {}
    // The next word; empty at the end.
    const LStr& Next() {
        // The reference handed out is to m_word, which the following call overwrites.
        NextWord(m_text, m_position, m_word);
        return m_word;
    }
    int32_t NextNumber() { return ToNumber(Next().c_str()); }
    // True when a following word exists and is not an option; it is not consumed.
    bool HasValue() const {
        // Peeks with a copy of the position. A word such as -5 counts as an option here, so an
        // optional number cannot be negative.
        int position = m_position;
        LStr peek;
        NextWord(m_text, position, peek);
        return !peek.IsEmpty() && !IsOptionWord(peek.c_str());
    }

private:
    const char* m_text;
    int m_position = 0;
    LStr m_word;
};

// Handlers must change nothing outside their own object, since a mere query runs them too.
bool Cmdline::IsKnownOption(const char* option) {
    // A dry run on a scratch object: the groups only act on names they know.
    Cmdline scratch;
    // With empty text HasValue stops at the empty word and does not call IsOptionWord, which could
    // otherwise lead back here without end.
    Reader none("");
    return scratch.ParseOption(option, none);
}

bool Cmdline::IsOptionWord(const char* word) {
    if (!word) return false;
    // A '-' word is an option whether known or not: -foo is ignored by Parse, while /foo becomes
    // the file.
    if (word[0] == '-') return true;
    // On Linux an absolute path also starts with '/': it is an option only
    // when a group knows the name.
    return word[0] == '/' && IsKnownOption(word + 1);
}

bool Cmdline::ParseOption(const char* option, Reader& reader) {
    // Groups in order; the first that knows the option takes it.
    return ParseNetworkOption(option, reader) || ParseAiOption(option) || ParseSoundOption(option) ||
           ParseDisplayOption(option, reader) || ParseOtherOption(option, reader);
}

bool Cmdline::GetNetDebug(int index) const {
    if (index < 0 || index >= kNetDebugCount) return false;
    return m_netDebug[index] != 0;
}

bool Cmdline::HasEditorFlag() const { return m_editorFlag != 0 || ProductHasEditorExtension(); }

// The "edit" option sets both flags and so is enough by itself. SetEditMode changes only m_edit,
// so switching it on there also needs that option or the editor extension.
bool Cmdline::IsEditMode() const { return HasEditorFlag() && m_edit != 0; }

// Hosting and joining exclude each other, and the later option wins. Value options take the next
// word whatever it looks like: after -name -win the player name is -win and the window mode is
// unchanged.
bool Cmdline::ParseNetworkOption(const char* option, Reader& reader) {
    if (Is(option, "shelltest")) {
        m_shellTest = 1;
    } else if (Is(option, "synchost")) {
        m_netDebug[SYNC] = 1;
        m_netDebug[SYNC_GAMEOBJECT] = 1;
        m_netDebug[SYNC_MOTION] = 1;
        m_netDebug[SYNC_FILE_30MB] = 1;
    } else if (Is(option, "host") || Is(option, "create")) {
        m_host = 1;
        m_join = 0;
        m_directAddress = Is(option, "host") ? 1 : 0;
    } else if (Is(option, "connect") || Is(option, "join")) {
        m_join = 1;
        m_host = 0;
        m_directAddress = Is(option, "connect") ? 1 : 0;
        m_address = reader.Next();
    } else if (Is(option, "name")) {
        m_playerName = reader.Next();
    } else if (Is(option, "email")) {
        m_email = reader.Next();
    } else if (Is(option, "pass")) {
        m_password = reader.Next();
    } else if (Is(option, "game")) {
        m_gameName = reader.Next();
    } else if (Is(option, "spass")) {
        m_sessionPassword = reader.Next();
    } else if (Is(option, "lobby")) {
        m_lobbyServer = reader.Next();
    } else if (Is(option, "gid")) {
        m_gameId = reader.Next();
    } else if (Is(option, "netshell")) {
        m_host = 0;
        m_join = 0;
        m_netShell = 1;
    } else {
        for (int i = 0; i < kNetDebugCount; ++i) {
            if (Is(option, kNetDebugNames[i])) {
                m_netDebug[i] = 1;
                return true;
            }
        }
        return false;
    }
    return true;
}

bool Cmdline::ParseAiOption(const char* option) {
    if (Is(option, "noai")) {
        m_aiEnabled = 0;
    } else if (Is(option, "allowai")) {
        m_aiAllowed = 1;
    } else {
        return false;
    }
    return true;
}

bool Cmdline::ParseSoundOption(const char* option) {
    if (Is(option, "nods")) {
        m_soundEnabled = 0;
    } else if (Is(option, "noMusic")) {
        m_musicEnabled = 0;
    } else {
        return false;
    }
    return true;
}

bool Cmdline::ParseDisplayOption(const char* option, Reader& reader) {
    if (Is(option, "win") || Is(option, "window")) {
        m_windowed = 1;
        // Separates a requested mode from the default, as m_windowed is 0 both by default and
        // after "full".
        m_windowModeGiven = 1;
    } else if (Is(option, "nodeepspace")) {
        m_deepSpace = 0;
    } else if (Is(option, "full") || Is(option, "fullscreen")) {
        m_windowModeGiven = 1;
        m_windowed = 0;
    } else if (Is(option, "wire") || Is(option, "wireframe")) {
        m_wireframe[0] = m_wireframe[1] = 1;
    } else if (Is(option, "multi") || Is(option, "multimon")) {
        m_multiMonitor[0] = m_multiMonitor[1] = 1;
    } else if (Is(option, "res") || Is(option, "resolution")) {
        m_resolutionGiven = 1;
        // The numbers are separate words, as in -res 800 600. Given 800x600, the width reads 800
        // and the height comes from the word after it.
        m_width = reader.NextNumber();
        m_height = reader.NextNumber();
    } else if (Is(option, "bpp")) {
        m_colorDepthGiven = 1;
        m_colorDepth = reader.NextNumber();
    } else {
        return false;
    }
    return true;
}

bool Cmdline::ParseOtherOption(const char* option, Reader& reader) {
    if (Is(option, "demo")) {
        m_demo = 1;
    } else if (Is(option, "resave")) {
        m_resave = 1;
    } else if (Is(option, "nointro")) {
        m_intro = 0;
    } else if (Is(option, "audioasserts")) {
        m_audioAsserts = 1;
    } else if (Is(option, "edit")) {
        m_edit = 1;
        m_editorFlag = 1;
    } else if (Is(option, "record")) {
        m_record = 1;
    } else if (Is(option, "headless")) {
        m_headless = 1;
        // No option sets these three back to 1, so "headless" prevails wherever it stands on the
        // line.
        m_soundEnabled = 0;
        m_musicEnabled = 0;
        m_intro = 0;
    } else if (Is(option, "type")) {
        m_test.classKind = reader.NextNumber();
    } else if (Is(option, "gamebalance")) {
        // budget [race a [race b [class file 1 [class file 2]]]]; an optional
        // value is a following word that is not itself an option.
        m_balanceTest = 1;
        // The budget is not optional: with no word after the option, 0 replaces the default of
        // 4000.
        m_test.budget = reader.NextNumber();
        if (reader.HasValue()) {
            m_test.racesGiven = 1;
            m_test.firstRace = reader.NextNumber();
            // The default second race differs from the first: 3 is paired with 0, and 0 with 1.
            m_test.secondRace = m_test.firstRace == 0 ? 1 : 0;
            if (reader.HasValue()) {
                m_test.secondRaceGiven = 1;
                m_test.secondRace = reader.NextNumber();
                if (reader.HasValue()) {
                    m_test.firstClassFile = reader.Next();
                    if (reader.HasValue()) m_test.secondClassFile = reader.Next();
                }
            }
        }
    } else if (Is(option, "loadsavetest")) {
        m_loadSaveTest = 1;
        m_test.loadSaveInterval = reader.NextNumber();
    } else if (Is(option, "loadsavetext")) {
        m_loadSaveText = 1;
    } else if (Is(option, "settingsFile")) {
        m_settingsFile = reader.Next();
        // The path is kept either way, so HasSettingsFile can be false while GetSettingsFile is
        // not empty.
        m_settingsFileFlag = (ProductHasEditorExtension() && !m_settingsFile.IsEmpty()) ? 1 : 0;
    } else {
        return false;
    }
    return true;
}

void Cmdline::Parse(const char* commandLine) {
    if (!commandLine) return;
    Reader reader(commandLine);
    for (;;) {
        // Held in its own LStr because the handlers refill the reader's word while text still
        // points into this one.
        LStr word = reader.Next();
        if (word.IsEmpty()) break;
        const char* text = word.c_str();
        if (!IsOptionWord(text)) {
            // With several such words the last one wins.
            m_file = word;
            continue;
        }
        // An option no group knows is ignored.
        ParseOption(text + 1, reader);
    }
    // Arguments show in the process list to every local user: the passwords
    // may come from the environment instead (an argument wins).
    if (m_password.IsEmpty())
        if (const char* pass = std::getenv("PALISADE_PASS")) m_password.Set(pass);
    if (m_sessionPassword.IsEmpty())
        if (const char* pass = std::getenv("PALISADE_SPASS")) m_sessionPassword.Set(pass);
}

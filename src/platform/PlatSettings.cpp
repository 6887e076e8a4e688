/*
 * Looks up one value in the per-user settings file, from locating the file to scanning its text.
 * SettingsGetString builds the path through GetSettingsFilePath, GetSettingsFolder and, without a
 * usable XDG_CONFIG_HOME, HomeFolder, then loads the file under a size cap and hands the text to
 * FindValue. The wanted key and the key lines both go through NormaliseKey, so FindValue can
 * compare them character by character without regard to case. Problems travel back as text through
 * Problem, which does nothing when the caller passed no string.
 */
#include "platform/PlatSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace plat {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, not a copy, so that text must outlive the result. A
// string of blanks comes back empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Leaves bytes outside A to Z alone whatever the locale, so non-ASCII letters match only when
// their bytes are the same.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// One separator ('\'), none at either end, runs collapsed: "\Settings//Video\"
// and "settings\video" name the same key.
std::string NormaliseKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (c == '/' || c == '\\') {
            // A separator is written only after some other character, which drops leading ones and
            // collapses runs; a single trailing one can remain and is removed below.
            if (!out.empty() && out.back() != '\\') out.push_back('\\');
        } else {
            out.push_back(c);
        }
    }
    if (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

void Problem(std::string* problems, const char* fileName, size_t line, const char* what) {
    if (!problems) return;
    char buffer[512];
    // Line numbers start at 1, so 0 stands for a problem with the file as a whole.
    if (line > 0)
        std::snprintf(buffer, sizeof(buffer), "%s:%zu: %s\n", fileName, line, what);
    else
        std::snprintf(buffer, sizeof(buffer), "%s: %s\n", fileName, what);
    problems->append(buffer);
}

// Walks the text line by line; the first matching value wins.
bool FindValue(std::string_view text, const char* fileName, std::string_view wantKey,
               std::string_view wantName, std::string& out, std::string* problems) {
    if (text.find('\0') != std::string_view::npos) {
        Problem(problems, fileName, 0, "holds a zero byte; file refused");
        return false;
    }
    std::string currentKey;  // values before the first [key] belong to the product key
    bool keyUsable = true;   // false below a malformed [key] line, up to the next good one
    bool found = false;
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The line leaves text before any check, so each continue below still moves on and the
        // loop ends. A last line without a newline takes the whole rest.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kSettingsMaxLine) {
            Problem(problems, fileName, lineNo, "line too long; skipped");
            continue;
        }
        line = Trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 2) {
                Problem(problems, fileName, lineNo, "key without closing ']'; the key's values are skipped");
                keyUsable = false;
                continue;
            }
            // "[]" gives an empty key, the same as the lines before the first key line: the
            // product's own key.
            std::string_view key = Trim(line.substr(1, line.size() - 2));
            if (key.size() > kSettingsMaxName) {
                Problem(problems, fileName, lineNo, "key path too long; the key's values are skipped");
                keyUsable = false;
                continue;
            }
            currentKey = NormaliseKey(key);
            keyUsable = true;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            Problem(problems, fileName, lineNo, "line without '='; skipped");
            continue;
        }
        const std::string_view name = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (name.empty() || name.size() > kSettingsMaxName) {
            Problem(problems, fileName, lineNo, "empty or over-long value name; skipped");
            continue;
        }
        if (value.size() > kSettingsMaxValue) {
            Problem(problems, fileName, lineNo, "value too long; skipped");
            continue;
        }
        // Tested after the syntax checks, so malformed lines under other keys are reported too.
        if (!keyUsable || !EqualNoCase(currentKey, wantKey) || !EqualNoCase(name, wantName)) continue;
        // The scan goes on after a match to report repeats and later bad lines; out is left
        // untouched when nothing matches.
        if (found) {
            Problem(problems, fileName, lineNo, "value given twice; the first is used");
            continue;
        }
        out.assign(value);
        found = true;
    }
    return found;
}

bool HomeFolder(std::string& out) {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        out = home;
        return true;
    }
    struct passwd pwd;
    struct passwd* result = nullptr;
    char scratch[1024];
    if (getpwuid_r(geteuid(), &pwd, scratch, sizeof(scratch), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
        // pw_dir may point into scratch, so it is copied before the function returns.
        out = result->pw_dir;
        return true;
    }
    return false;
}

}  // namespace

bool GetSettingsFolder(std::string& out) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative value.
    if (xdg && xdg[0] == '/') {
        out = xdg;
    } else {
        if (!HomeFolder(out)) return false;
        out += "/.config";
    }
    // out begins with '/' on both paths, so back() has a character to read. XDG_CONFIG_HOME set to
    // /cfg or /cfg/ gives /cfg/palisade either way.
    if (out.back() != '/') out.push_back('/');
    out += "palisade";
    return true;
}

bool GetSettingsFilePath(std::string& out) {
    if (!GetSettingsFolder(out)) return false;
    out.push_back('/');
    out += kSettingsFileName;
    return true;
}

bool SettingsGetString(const char* keyPath, const char* valueName, std::string& out, std::string* problems) {
    // An empty keyPath is allowed and means the product's own key; an empty valueName could not
    // match, as FindValue skips nameless lines.
    if (!keyPath || !valueName || !valueName[0]) return false;
    std::string path;
    if (!GetSettingsFilePath(path)) return false;

    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // A missing file is the normal case of a fresh install: no problem to report.
        if (errno != ENOENT) Problem(problems, path.c_str(), 0, std::strerror(errno));
        return false;
    }
    // One byte more than allowed tells an over-large file from one that fits.
    std::string text(kSettingsMaxFileBytes + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) {
        Problem(problems, path.c_str(), 0, "read error; file refused");
        return false;
    }
    if (got > kSettingsMaxFileBytes) {
        Problem(problems, path.c_str(), 0, "larger than 64 KiB; file refused");
        return false;
    }
    // Cuts the zero padding that fread did not fill; left in, FindValue would refuse the file for
    // holding a zero byte.
    text.resize(got);
    return FindValue(text, path.c_str(), NormaliseKey(keyPath), valueName, out, problems);
}

}  // namespace plat

/*
 * Reads numbers with the strtod and strtoll variants that take a locale object, and turns language
 * tags, environment variables and settings into language ids. The tag table in LanguageIdFromTag
 * serves both the system language and the keyboard layout; their callers turn its 0 for "unknown"
 * into English (US).
 */
#include "platform/PlatLocale.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/PlatSettings.h"

namespace plat {

namespace {

// A function-local static, so the first call makes the object even when threads race for it; it is
// kept for the life of the process.
locale_t CLocale() {
    // Made once; newlocale never touches the process-wide locale.
    static const locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_locale;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

double ParseDouble(const char* text, const char** end) {
    if (!text) {
        if (end) *end = text;
        return 0.0;
    }
    char* stop = nullptr;
    // errno is put back after the call, so an out-of-range number leaves no ERANGE behind for the
    // caller.
    const int savedErrno = errno;
    const double value = strtod_l(text, &stop, CLocale());
    errno = savedErrno;
    if (end) *end = stop;
    return value;
}

int32_t ParseInt(const char* text, const char** end) {
    if (!text) {
        if (end) *end = text;
        return 0;
    }
    char* stop = nullptr;
    const int savedErrno = errno;
    const long long value = strtoll_l(text, &stop, 10, CLocale());
    errno = savedErrno;
    if (end) *end = stop;
    // strtoll_l itself stops at the 64-bit limits, so longer digit strings clamp correctly too:
    // "3000000000" gives 2147483647.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t LanguageIdFromTag(const char* tag) {
    if (!tag || !*tag) return 0;
    // A leading digit means a decimal id: "1031" gives 1031, while "0" and "70000" give 0.
    if (tag[0] >= '0' && tag[0] <= '9') {
        const int32_t id = ParseInt(tag);
        return id > 0 && id <= 0xffff ? static_cast<uint32_t>(id) : 0;
    }
    char lang[3] = {LowerAscii(tag[0]), tag[1] ? LowerAscii(tag[1]) : '\0', '\0'};
    char region[3] = {'\0', '\0', '\0'};
    // The tests run left to right and stop at the terminator, so a short tag is not read past its
    // end. "en-GB" gives lang "en" and region "gb", hence 2057.
    if (tag[1] && (tag[2] == '_' || tag[2] == '-') && tag[3] && tag[4]) {
        region[0] = LowerAscii(tag[3]);
        region[1] = LowerAscii(tag[4]);
    }
    if (!std::strcmp(lang, "en")) return !std::strcmp(region, "gb") ? kLangEnglishUK : kLangEnglishUS;
    if (!std::strcmp(lang, "de")) return kLangGerman;
    if (!std::strcmp(lang, "fr")) return kLangFrench;
    if (!std::strcmp(lang, "it")) return kLangItalian;
    if (!std::strcmp(lang, "es")) return kLangSpanish;
    if (!std::strcmp(lang, "pt")) return kLangPortuguese;
    if (!std::strcmp(lang, "ja")) return kLangJapanese;
    // "gb" alone names the UK keyboard layout.
    if (!std::strcmp(lang, "gb") && !tag[2]) return kLangEnglishUK;
    return 0;
}

uint32_t GetSystemLanguageId() {
    static const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : kVariables) {
        const char* value = getenv(name);
        // Only unset or empty variables are passed over. The first one with a value decides:
        // LC_ALL=C with LANG=de_DE gives English (US), not German.
        if (!value || !*value) continue;
        const uint32_t id = LanguageIdFromTag(value);
        return id ? id : kLangEnglishUS;
    }
    return kLangEnglishUS;
}

std::string GetProductLanguageName() {
    std::string value;
    if (!SettingsGetString("Settings", "ProductLanguage", value) || value.empty()) value = "en";
    return value;
}

uint32_t GetKeyboardLayoutLanguageId() {
    std::string value;
    if (!SettingsGetString("Settings", "KeyboardLayout", value)) return kLangEnglishUS;
    // An empty setting gives 0 here and so also ends as English (US).
    const uint32_t id = LanguageIdFromTag(value.c_str());
    return id ? id : kLangEnglishUS;
}

int32_t GetKeyboardSubtype() {
    std::string value;
    if (!SettingsGetString("Settings", "KeyboardSubtype", value)) return 0;
    return ParseInt(value.c_str());
}

}  // namespace plat

// Locale-free number reading and the user's language and keyboard layout.
//
// Numbers in data files always use a full stop: they are read through one
// fixed "C" locale object, never through the process-wide locale, so no
// thread can change how another reads (no setlocale anywhere).
//
// The language comes from the settings file ("Settings", "ProductLanguage",
// default "en") and from the environment (LC_ALL, LC_MESSAGES, LANG); the
// keyboard layout from the setting "KeyboardLayout" (and "KeyboardSubtype").
// Languages are reported as Windows-style language ids, which the game's
// tables are keyed by: the primary language is the low 10 bits.
// Threads: any; the locale object is made once and only read.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// As strtod / strtol in the "C" locale: leading white space skipped, reading
// stops at the first character that does not fit, no number gives 0. end,
// when given, receives the first character not read (text when none was).
double ParseDouble(const char* text, const char** end = nullptr);
// Clamped to the 32-bit range.
int32_t ParseInt(const char* text, const char** end = nullptr);

// Windows-style language ids.
enum : uint32_t {
    kLangPrimaryEnglish = 9,
    kLangPrimaryGerman = 7,
    kLangPrimaryJapanese = 17,
    kLangEnglishUS = 1033,
    kLangGerman = 1031,
    kLangFrench = 1036,
    kLangItalian = 1040,
    kLangSpanish = 1034,
    kLangEnglishUK = 2057,
    kLangPortuguese = 2070,
    kLangJapanese = 1041,
};

// A language tag ("de", "de_DE.UTF-8", "en-GB", "pt_PT", "C") or a decimal
// id; 0 when the tag names no language this table knows.
uint32_t LanguageIdFromTag(const char* tag);
// The system's default language: the first of LC_ALL, LC_MESSAGES, LANG that
// is set; English (US) when none names a known language.
uint32_t GetSystemLanguageId();
// The settings file's "ProductLanguage" under "Settings"; "en" when absent.
std::string GetProductLanguageName();
// The current keyboard layout's language: the setting "KeyboardLayout" under
// "Settings" (a tag or a decimal id); English (US) when absent or unknown.
uint32_t GetKeyboardLayoutLanguageId();
// The keyboard subtype a Japanese keyboard reports: the setting
// "KeyboardSubtype" under "Settings"; 0 when absent.
int32_t GetKeyboardSubtype();

}  // namespace plat

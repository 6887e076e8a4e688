// The detected language and the keyboard layout flags.
//
// DetectLanguage runs once at start-up: it picks the language record by the
// system's default language and the key-name table the input layer uses.
// Numbers in data files need no locale switch here: they are always read
// locale-free (platform/PlatLocale.h), whatever the language.
// Threads: main thread; set at start-up, read afterwards.
// State: process state.
#pragma once

#include <cstdint>

// Language codes.
enum LanguageCode : int32_t {
    LANGUAGE_ENGLISH = 1,
    LANGUAGE_JAPANESE = 2,
    LANGUAGE_GERMAN = 3,
};

// Key-name tables of the input layer, selected here and applied there.
enum KeyNameTable : int32_t {
    KEYNAMES_US = 0,
    KEYNAMES_GERMAN = 1,
    KEYNAMES_JAPANESE_1 = 2,
    KEYNAMES_JAPANESE_2 = 3,
};

struct LanguageRecord {
    int32_t m_code = LANGUAGE_ENGLISH;
    int32_t m_keyNames = KEYNAMES_US;
    // With the first Japanese table, the second table's names come along.
    bool m_secondJapaneseNames = false;
};

// The selected record: one for Japanese, one shared by the other languages.
extern LanguageRecord* g_pLanguageRecord;

// Selects the record by the system's default language, stores the code in
// it, chooses its key-name table and reads the keyboard layout flags.
// Returns the code.
int32_t DetectLanguage();
// The code of the selected record.
int32_t GetLanguageCode();

// Keyboard layout flags, from the current layout's input language.
extern bool g_bKeyboardFrench;
extern bool g_bKeyboardItalian;
extern bool g_bKeyboardEnglishUK;
extern bool g_bKeyboardSpanish;
extern bool g_bKeyboardGerman;
extern bool g_bKeyboardPortuguese;
// Sets the six flags from a layout's language id (1036, 1040, 2057, 1034,
// 1031, 2070); DetectLanguage calls it with the current layout's.
void SetKeyboardLayoutFlags(uint32_t layoutLanguageId);

/*
 * Picks one of two static language records from the system's default language, fills it in, then
 * sets six flags from the current keyboard layout. DetectLanguage moves g_pLanguageRecord before
 * writing through it, and GetLanguageCode reads through the same pointer. Language and layout are
 * queried separately, so a German system with a French layout gets German key names and the French
 * flag.
 */
#include "services/Language.h"

#include "platform/PlatLocale.h"

namespace {

LanguageRecord s_japaneseRecord;
LanguageRecord s_defaultRecord;

constexpr int32_t kJapaneseSubtype1 = 3329;
constexpr int32_t kJapaneseSubtype2 = 3333;

}  // namespace

// Points at the default record from the start, so GetLanguageCode returns LANGUAGE_ENGLISH before
// any detection.
LanguageRecord* g_pLanguageRecord = &s_defaultRecord;

bool g_bKeyboardFrench = false;
bool g_bKeyboardItalian = false;
bool g_bKeyboardEnglishUK = false;
bool g_bKeyboardSpanish = false;
bool g_bKeyboardGerman = false;
bool g_bKeyboardPortuguese = false;

void SetKeyboardLayoutFlags(uint32_t layoutLanguageId) {
    g_bKeyboardFrench = layoutLanguageId == plat::kLangFrench;
    g_bKeyboardItalian = layoutLanguageId == plat::kLangItalian;
    g_bKeyboardEnglishUK = layoutLanguageId == plat::kLangEnglishUK;
    g_bKeyboardSpanish = layoutLanguageId == plat::kLangSpanish;
    g_bKeyboardGerman = layoutLanguageId == plat::kLangGerman;
    g_bKeyboardPortuguese = layoutLanguageId == plat::kLangPortuguese;
}

int32_t DetectLanguage() {
    // The low ten bits hold the primary language without its region: 1031 and 3079 both give 7, so
    // regional variants of German compare equal.
    const uint32_t primary = plat::GetSystemLanguageId() & 0x3ff;
    int32_t code = LANGUAGE_ENGLISH;
    if (primary == plat::kLangPrimaryGerman) code = LANGUAGE_GERMAN;
    if (primary == plat::kLangPrimaryJapanese) code = LANGUAGE_JAPANESE;

    g_pLanguageRecord = code == LANGUAGE_JAPANESE ? &s_japaneseRecord : &s_defaultRecord;
    LanguageRecord& record = *g_pLanguageRecord;
    record.m_code = code;
    record.m_secondJapaneseNames = false;
    // Set before the branches, so a Japanese system with neither listed keyboard subtype keeps the
    // US names.
    record.m_keyNames = KEYNAMES_US;
    if (code == LANGUAGE_JAPANESE) {
        const int32_t subtype = plat::GetKeyboardSubtype();
        if (subtype == kJapaneseSubtype1) {
            record.m_keyNames = KEYNAMES_JAPANESE_1;
            record.m_secondJapaneseNames = true;
        } else if (subtype == kJapaneseSubtype2) {
            record.m_keyNames = KEYNAMES_JAPANESE_2;
        }
    } else if (code == LANGUAGE_GERMAN) {
        record.m_keyNames = KEYNAMES_GERMAN;
    }
    SetKeyboardLayoutFlags(plat::GetKeyboardLayoutLanguageId());
    return code;
}

int32_t GetLanguageCode() { return g_pLanguageRecord->m_code; }

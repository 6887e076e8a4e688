/*
 * Fills a key-to-text map from XML and answers lookups from it, giving the key back where no text
 * exists. LoadFile parses a document and hands its root to AddTable, which inserts the entries.
 * LocalizedString and LocalizedText go through the global table when there is one, and
 * FormatDateTime uses LocalizedText to get its pattern.
 */
#include "services/Localized_Strings.h"

#include <cstring>
#include <ctime>

#include "core/LLog.h"
#include "core/LXML.h"
#include "platform/PlatSystem.h"

LogSource LOG_LOCALIZATION("Localization");

Localized_Strings* g_pLocalizedStrings = nullptr;

Localized_Strings::~Localized_Strings() {
    const int32_t count = GetCount();
    m_table.clear();
    LLOG(LOG_LOCALIZATION, LOG_LOG, "Deleted %d translations\n", count);
}

bool Localized_Strings::LoadFile(const char* path) {
    LXMLDocument document(path);
    document.Load();
    const LXMLElement* root = document.FirstChildElement();
    // The result of Load is not used; a missing root element is what marks a failed load.
    if (!root) {
        LLOG(LogDefaultSource(), LOG_LOG, "Unable to load xml file %s\n", path ? path : "(null)");
        return true;
    }
    AddTable(root, "Def");
    return true;
}

void Localized_Strings::AddTable(const LXMLElement* table, const char* /*name*/) {
    if (!table) return;
    for (const LXMLElement* entry = table->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        const char* key = entry->GetAttribute("id", "");
        // Tested before the element's text is read, so the file loaded first wins for a duplicate
        // id. Entries without an id share the empty key, and the first of them stays.
        if (m_table.find(key) != m_table.end()) continue;
        LStr text;
        entry->GetText(text);
        m_table.emplace(LStr(key), std::move(text));
    }
}

const char* Localized_Strings::Lookup(const char* key) const {
    if (!key) return nullptr;
    const auto found = m_table.find(key);
    // An entry whose text has a null buffer counts as untranslated, so callers get the key and not
    // null.
    if (found == m_table.end() || !found->second.GetBuffer()) return key;
    return found->second.GetBuffer();
}

LStr LocalizedString(const LStr& key) {
    if (!g_pLocalizedStrings) return key;
    return g_pLocalizedStrings->LookupString(key);
}

const char* LocalizedText(const char* key) {
    return g_pLocalizedStrings ? g_pLocalizedStrings->Lookup(key) : key;
}

void FormatDateTime(char* buffer, size_t size, int64_t time) {
    // Rejecting size 0 here keeps size - 1 below from wrapping around.
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    plat::LocalTime local{};
    // If the conversion fails, the caller gets the empty string set above.
    if (plat::GetLocalTime(time, local)) {
        std::tm fields{};
        fields.tm_sec = local.sec;
        fields.tm_min = local.min;
        fields.tm_hour = local.hour;
        fields.tm_mday = local.mday;
        fields.tm_mon = local.mon;
        fields.tm_year = local.year;
        fields.tm_wday = local.wday;
        fields.tm_yday = local.yday;
        fields.tm_isdst = local.isdst;
        // strftime leaves its buffer undefined when the text does not fit, so
        // format into room of our own and cut the copy.
        char text[1024];
        const char* key = "GUI_DATE_TIME_FORMAT";
        const char* pattern = LocalizedText(key);
        // Untranslated, the lookup gives back the key: a plain date instead.
        if (std::strcmp(pattern, key) == 0) pattern = "%Y-%m-%d %H:%M";
        // Returns 0 when the result does not fit in text, which leaves the caller an empty string.
        const size_t length = std::strftime(text, sizeof(text), pattern, &fields);
        // Leaves room for the terminator: with size 8, a 16-character date gives n = 7, so
        // "2024-05-01 12:30" becomes "2024-05".
        const size_t n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    buffer[size - 1] = '\0';
}

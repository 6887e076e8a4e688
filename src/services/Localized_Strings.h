// The localized string tables: every text the player sees is a key ("GUI_",
// "UI_", "MP_", "LFR_" keys and the like) translated at the moment of use.
// Program::SystemOpen creates the one global table and loads the three XML
// files of the chosen language into it; an untranslated key shows itself.
// Threads: filled on the main thread before other threads start; read-only
// afterwards (the loading-screen thread reads texts too).
// State: presentation state; no simulation result depends on a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

#include "core/LStr.h"

class LXMLElement;
class LogSource;

extern LogSource LOG_LOCALIZATION;

class Localized_Strings {
public:
    Localized_Strings() = default;
    // Logs the number of translations released.
    ~Localized_Strings();
    Localized_Strings(const Localized_Strings&) = delete;
    Localized_Strings& operator=(const Localized_Strings&) = delete;

    // Loads one table from the data file system. A missing or broken file is
    // logged and adds nothing; always true.
    bool LoadFile(const char* path);
    // Adds every child element of a table element: key = its "id" (empty when
    // absent), text = its text (empty when none). A key already present keeps
    // its first text, also across tables. name is the table's name ("Def").
    void AddTable(const LXMLElement* table, const char* name);

    // Null for null; the stored text; otherwise key itself (the same pointer),
    // also when the stored text is empty. Keys compare byte by byte.
    const char* Lookup(const char* key) const;
    LStr LookupString(const LStr& key) const { return LStr(Lookup(key.c_str())); }

    int32_t GetCount() const { return int32_t(m_table.size()); }

private:
    // Byte order of the keys (unsigned), with plain texts as probes.
    struct KeyLess {
        using is_transparent = void;
        bool operator()(const LStr& a, const LStr& b) const { return std::strcmp(a.c_str(), b.c_str()) < 0; }
        bool operator()(const LStr& a, const char* b) const { return std::strcmp(a.c_str(), b) < 0; }
        bool operator()(const char* a, const LStr& b) const { return std::strcmp(a, b.c_str()) < 0; }
    };

    std::map<LStr, LStr, KeyLess> m_table;
};

// The one table of the run; null outside Program::SystemOpen .. Close.
extern Localized_Strings* g_pLocalizedStrings;

// Lookup on the global table as a new string; the key itself while there is
// no table.
LStr LocalizedString(const LStr& key);
// Lookup on the global table; the key itself while there is no table.
const char* LocalizedText(const char* key);

// The local time of a calendar time (seconds since 1970) in the localized
// "GUI_DATE_TIME_FORMAT" (strftime), cut to fit; buffer[size - 1] is always
// a terminator.
void FormatDateTime(char* buffer, size_t size, int64_t time);

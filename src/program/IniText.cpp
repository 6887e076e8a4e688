/*
 * Turns raw INI text into a compact upper-case copy in one shared cache and answers lookups by
 * scanning that copy. GetIniString and GetIniInt first have LoadIniText make the wanted file
 * current, then let FindIniValue search it. FindIniValue takes no file name and reads whatever was
 * loaded last, so a load must come before it. Loading another file overwrites the text, so a
 * pointer from LoadIniText then shows the new contents.
 */
#include "program/IniText.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/OdfId.h"

namespace {

struct IniCache {
    char name[kIniNameSize] = {};
    char text[kIniTextSize] = {};
    int length = 0;
};

IniCache s_cache;

void UpperCase(char* text) {
    for (; *text; ++text) *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

void CopyCut(char* out, int size, const char* text, size_t n) {
    if (!out || size <= 0) return;
    if (n > size_t(size - 1)) n = size_t(size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

int CompactIniText(const char* text, size_t n, char* out, int size) {
    if (!out || size <= 0) return 0;
    const int room = size - 1;
    int length = 0;
    size_t i = 0;
    while (i < n && length < room) {
        const char c = text[i];
        // The skip stops on the line feed, not past it, so the next pass stores it and the
        // following line still starts a line of its own.
        if (c == ';' || (c == '/' && i + 1 < n && text[i + 1] == '/')) {
            while (i < n && text[i] != '\n') ++i;
        } else if (c == '"') {
            ++i;
            while (i < n && text[i] != '"' && length < room) out[length++] = text[i++];
            if (i < n && text[i] == '"') ++i;
        } else {
            // The cast keeps bytes above 127, which would be negative and fail the test where char
            // is signed.
            if (c == '\n' || static_cast<unsigned char>(c) >= '!') out[length++] = c;
            ++i;
        }
    }
    out[length] = '\0';
    return length;
}

void ClearIniText() {
    s_cache.name[0] = '\0';
    s_cache.text[0] = '\0';
    s_cache.length = 0;
}

const char* LoadIniText(const char* fileName) {
    if (!fileName) return nullptr;
    if (s_cache.length > 0 && EqualsNoCase(s_cache.name, fileName)) return s_cache.text;
    // Emptied before the fetch, so a file that can't be found doesn't leave the previous file's
    // text behind for FindIniValue.
    ClearIniText();
    GenericItem* item = ItemCacheGetItem(fileName);
    if (!item) return nullptr;
    const char* bytes = reinterpret_cast<const char*>(item->Data());
    s_cache.length = bytes ? CompactIniText(bytes, item->Size(), s_cache.text, kIniTextSize) : 0;
    // Quoted text is raised too. FindIniValue raises the section and key the same way, which lets
    // it compare bytes exactly.
    UpperCase(s_cache.text);
    CopyCut(s_cache.name, kIniNameSize, fileName, std::strlen(fileName));
    item->Release();
    return s_cache.length > 0 ? s_cache.text : nullptr;
}

int FindIniValue(const char* section, const char* key, char* out, int size) {
    if (!section || !key) return -1;
    const size_t sectionLength = std::strlen(section);
    const size_t keyLength = std::strlen(key);
    if (sectionLength > kIniMaxLookupName || keyLength > kIniMaxLookupName || keyLength == 0) return -1;
    if (s_cache.length == 0) return -1;

    // Two brackets and the terminator on top of the longest name: 254 + 3 = 257.
    char header[kIniMaxLookupName + 3];
    std::snprintf(header, sizeof(header), "[%s]", section);
    UpperCase(header);
    char wanted[kIniMaxLookupName + 1];
    std::memcpy(wanted, key, keyLength + 1);
    UpperCase(wanted);

    const char* text = s_cache.text;
    const char* found = std::strstr(text, header);
    if (!found) return -1;
    const char* body = found + std::strlen(header);
    if (!*body) return -1;
    const char* bodyEnd = std::strchr(body, '[');
    if (!bodyEnd) bodyEnd = text + s_cache.length;

    // A key counts only where it starts a line and is followed by the
    // separator, so "SIZE" does not match inside "FONTSIZE=" or "SIZE2=".
    for (const char* line = body; line < bodyEnd;) {
        const char* lineEnd = std::strchr(line, '\n');
        if (!lineEnd || lineEnd > bodyEnd) lineEnd = bodyEnd;
        // The strict length test keeps line[keyLength] inside the line. For "SIZE=12" and key
        // "SIZE", 7 > 4 holds and line[4] is the separator.
        if (size_t(lineEnd - line) > keyLength && std::memcmp(line, wanted, keyLength) == 0 &&
            line[keyLength] == '=') {
            const char* value = line + keyLength + 1;
            const char* valueEnd = std::strchr(value, '\n');
            if (!valueEnd) valueEnd = text + s_cache.length;
            CopyCut(out, size, value, size_t(valueEnd - value));
            return 0;
        }
        line = lineEnd < bodyEnd ? lineEnd + 1 : bodyEnd;
    }
    return -1;
}

int GetIniString(const char* section, const char* key, const char* defaultValue, char* out, int size,
                 const char* file) {
    if (!out || size <= 0) return 0;
    // The default goes in first, so a failed load or lookup needs no handling: FindIniValue writes
    // out only when it finds the key.
    CopyCut(out, size, defaultValue ? defaultValue : "", defaultValue ? std::strlen(defaultValue) : 0);
    if (file && *file && section && *section && key && *key && LoadIniText(file))
        FindIniValue(section, key, out, size);
    return 0;
}

int GetIniInt(const char* section, const char* key, int defaultValue, const char* file) {
    if (!file || !*file || !section || !*section || !key || !*key || !LoadIniText(file)) return defaultValue;
    char value[16];
    if (FindIniValue(section, key, value, sizeof(value)) != 0) return defaultValue;
    char* end = nullptr;
    // Base 0 picks the base from the prefix, so "0X1F" gives 31 and "010" gives 8. Scanning stops
    // at the first character that doesn't fit: "12PT" gives 12, while "PT" moves nothing and
    // yields the default.
    const long parsed = std::strtol(value, &end, 0);
    if (end == value) return defaultValue;
    // Where long is wider than int, a value out of range is held at the nearest limit instead of
    // being cut down by the cast.
    if (parsed > INT_MAX) return INT_MAX;
    if (parsed < INT_MIN) return INT_MIN;
    return int(parsed);
}

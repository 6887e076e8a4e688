/*
 * Keeps two names cut to fit and answers string lookups from the settings store, falling back to
 * the caller's default.
 */
#include "services/RegistryPath.h"

#include <cstring>
#include <string>

#include "core/LLog.h"
#include "platform/PlatSettings.h"

namespace {

void CopyCut(char* out, int size, const char* text) {
    if (!out || size <= 0) return;
    size_t n = text ? std::strlen(text) : 0;
    // One byte is kept for the terminator: a 40-character name in a 32-byte field keeps 31.
    if (n > size_t(size - 1)) n = size_t(size - 1);
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

void RegistryPath::Set(const char* company, const char* product) {
    CopyCut(m_company, sizeof(m_company), company);
    CopyCut(m_product, sizeof(m_product), product);
}

int RegistryPath::GetString(const char* path, const char* valueName, const char* def, char* buffer,
                            int size) const {
    std::string value, problems;
    if (plat::SettingsGetString(path ? path : "", valueName ? valueName : "", value, &problems)) {
        CopyCut(buffer, size, value.c_str());
    } else {
        CopyCut(buffer, size, def ? def : "");
    }
    // Problems are logged whether or not the value was found; the result 1 does not tell a stored
    // value from the default.
    if (!problems.empty()) LLOG_TEXT(LogDefaultSource(), LOG_WARN, problems.c_str());
    return 1;
}

// A location in the settings file that stands in for the registry (see
// platform/PlatSettings.h): the product's own key and the key paths below it.
// The company and product names and the root are kept for the callers that
// name them; the settings file is already the product's own, per user.
// Threads: any. State: none beyond the names.
#pragma once

#include <cstdint>

class RegistryPath {
public:
    static constexpr int kMaxName = 31;
    enum Root : int32_t { ROOT_CURRENT_USER = 0, ROOT_LOCAL_MACHINE = 1 };

    RegistryPath() = default;

    // Names longer than 31 characters are cut.
    void Set(const char* company, const char* product);
    void SetRoot(Root root) { m_root = root; }
    Root GetRoot() const { return m_root; }
    const char* GetCompany() const { return m_company; }
    const char* GetProduct() const { return m_product; }

    // The value under the '\'-separated key path, or the default cut to
    // size - 1 characters when the key or value is missing. Returns 1.
    int GetString(const char* path, const char* valueName, const char* def, char* buffer, int size) const;

private:
    Root m_root = ROOT_CURRENT_USER;
    char m_company[kMaxName + 1] = {};
    char m_product[kMaxName + 1] = {};
};

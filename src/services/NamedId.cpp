#include "services/NamedId.h"

#include "core/LLog.h"

#include <cstring>
#include <map>
#include <string_view>

namespace {

// Keys view the ids' own name buffers. std::string_view orders bytes as
// unsigned, case-sensitive.
using Registry = std::map<std::string_view, NamedId*>;

// Made by the first registration, which may happen during static
// initialisation of any translation unit.
Registry* s_registry = nullptr;
// Counts the shutdowns, so holders of cached ids know when theirs are gone.
uint32_t s_generation = 0;

}  // namespace

bool NamedId::IsA(const NamedId* other) const {
    if (!other) return false;
    for (const NamedId* id = this; id; id = id->m_parent)
        if (id == other) return true;
    return false;
}

bool NamedId::IsAByName(const NamedId* id, const char* name) {
    const NamedId* other = NamedIdFind(name);
    return id && other && id->IsA(other);
}

const NamedId* NamedIdRegister(const char* name, const NamedId* parent) {
    if (!name) return nullptr;
    const size_t length = std::strlen(name);
    if (length > size_t(LStr::kMaxLength)) {
        LWARN("NamedIdRegister(): name of %zu characters refused.\n", length);
        return nullptr;
    }
    if (!s_registry) s_registry = new Registry;
    auto it = s_registry->find(std::string_view(name, length));
    if (it != s_registry->end()) return it->second;
    NamedId* id = new NamedId(name, parent);
    s_registry->emplace(std::string_view(id->m_name.c_str(), length), id);
    return id;
}

const NamedId* NamedIdFind(const char* name) {
    if (!name || !s_registry) return nullptr;
    auto it = s_registry->find(std::string_view(name));
    return it != s_registry->end() ? it->second : nullptr;
}

void NamedIdShutdown() {
    if (!s_registry) return;
    for (auto& entry : *s_registry) delete entry.second;
    delete s_registry;
    s_registry = nullptr;
    ++s_generation;
}

uint32_t NamedIdGeneration() { return s_generation; }

const NamedId* MessageRootId() { return NamedIdRegister("Message", nullptr); }

MessageId::MessageId(const char* name) : m_id(NamedIdRegister(name, MessageRootId())) {}

MessageId GetMessageId(const char* name) { return MessageId(name); }

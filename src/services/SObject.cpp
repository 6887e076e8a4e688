/*
 * Links class records into a list during static initialisation, then uses it to write objects
 * under their class name and build them again from that name. Saving writes the name, the object's
 * id and its own data; loading reads them in the same order, so the two functions must change
 * together.
 */
#include "services/SObject.h"

#include <cstring>

#include "core/LLog.h"

namespace {

// Filled during static initialisation; a plain pointer pair needs no
// construction order.
SObjectRegistrar* s_first = nullptr;
SObjectRegistrar* s_last = nullptr;

}  // namespace

SObjectRegistrar::SObjectRegistrar(const char* className, CreateFn create) : m_create(create) {
    const size_t length = className ? std::strlen(className) : 0;
    if (length == 0 || length >= size_t(kNameSize) || !create) {
        // A name that can't round-trip in the 40-byte record is never found.
        LWARN("SObjectRegistrar: class name \"%s\" refused\n", className ? className : "");
        // A refused record stays out of the list, and its empty name makes SaveSObject write "no
        // object" for that class.
        m_className[0] = 0;
        return;
    }
    std::memcpy(m_className, className, length + 1);
    // Appending at the tail keeps registration order, which is why the search finds the first of
    // two equal names.
    if (s_last) {
        s_last->m_next = this;
    } else {
        s_first = this;
    }
    s_last = this;
}

const SObjectRegistrar* SObjectRegistrar::GetFirst() { return s_first; }

const SObjectRegistrar* FindSObjectClass(const char* name) {
    if (!name || !*name) return nullptr;
    for (const SObjectRegistrar* r = s_first; r; r = r->GetNext()) {
        if (std::strcmp(r->GetClassName(), name) == 0) return r;
    }
    return nullptr;
}

bool SaveSObject(FileWriter& writer, SObject* object) {
    char name[SObjectRegistrar::kNameSize] = {};
    const SObjectRegistrar* cls = object && !object->IsNotSaved() ? object->GetClass() : nullptr;
    // Registered names are shorter than the buffer; a refused one is empty.
    if (cls) std::memcpy(name, cls->GetClassName(), std::strlen(cls->GetClassName()) + 1);
    const bool saved = name[0] != 0;
    bool ok = FileWriteString(writer, name, sizeof(name), "name");
    // The call stands before "&& ok" so the pointer entry is written even if the name failed; the
    // object's Save below follows the same pattern.
    ok = FileWritePointer(writer, saved ? object : nullptr, "sObject") && ok;
    if (!saved) return ok;
    return object->Save(writer) && ok;
}

SObject* LoadSObject(FileReader& reader, bool* readOk, uint32_t* storedId) {
    if (readOk) *readOk = false;
    char name[SObjectRegistrar::kNameSize] = {};
    uint32_t stored = 0;
    if (!FileReadString(reader, name, sizeof(name)) || !FileReadPointerValue(reader, stored)) return nullptr;
    // Forces a terminator so that the comparisons below stay inside the buffer.
    name[sizeof(name) - 1] = 0;
    if (name[0] == 0) {
        if (readOk) *readOk = true;
        return nullptr;
    }
    const SObjectRegistrar* cls = FindSObjectClass(name);
    if (!cls) {
        LWARN("LoadSObject(): unknown class \"%s\"\n", name);
        return nullptr;
    }
    SObject* object = cls->Create();
    if (!object) return nullptr;
    // Mapped before Load, so the id is already known while the object reads its own entries.
    reader.MapPointer(stored, object, "SObject");
    // Marks where this object's fixups begin; a failed Load drops those from here on and leaves
    // earlier ones alone.
    const size_t fixups = reader.GetFixupCount();
    if (!object->Load(reader)) {
        // Nothing may point at the object, or into it, once it is gone.
        reader.MapPointer(stored, nullptr, "SObject");
        reader.DropFixupsFrom(fixups);
        delete object;
        return nullptr;
    }
    if (readOk) *readOk = true;
    if (storedId) *storedId = stored;
    return object;
}

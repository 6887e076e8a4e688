// Serialisable script-side objects (the running mission, AI processes): each
// record names its class, so a loader re-creates the object by name from a
// registry filled at static initialisation.
//
// Record: string "name" (40 bytes), pointer "sObject" (the object's file id),
// then the object's own entries. An object that is not to be saved writes the
// record with an empty name, which reads back as "no object".
//
// Threads: the registry is filled before main and only read afterwards; save
// and load run on the thread that saves or loads.
#pragma once

#include "services/File.h"
#include "services/FileReader.h"

class SObject;

// One registered class. Records are static objects that append themselves to
// the registry; the first of two with the same name wins.
class SObjectRegistrar {
public:
    static constexpr int kNameSize = 40;  // 39 characters and the terminator
    using CreateFn = SObject* (*)();

    SObjectRegistrar(const char* className, CreateFn create);
    SObjectRegistrar(const SObjectRegistrar&) = delete;
    SObjectRegistrar& operator=(const SObjectRegistrar&) = delete;

    const char* GetClassName() const { return m_className; }
    SObject* Create() const { return m_create(); }
    const SObjectRegistrar* GetNext() const { return m_next; }
    // The first record in registration order.
    static const SObjectRegistrar* GetFirst();

private:
    char m_className[kNameSize];
    CreateFn m_create;
    SObjectRegistrar* m_next = nullptr;
};

class SObject {
public:
    SObject() = default;
    virtual ~SObject() = default;
    virtual bool Load(FileReader& reader) = 0;
    virtual bool PostLoad() { return true; }
    virtual bool Save(FileWriter& writer) = 0;
    virtual const SObjectRegistrar* GetClass() const = 0;

    bool IsNotSaved() const { return m_notSaved; }
    void SetNotSaved(bool notSaved) { m_notSaved = notSaved; }

private:
    bool m_notSaved = false;
};

// The record with exactly that class name; null when none.
const SObjectRegistrar* FindSObjectClass(const char* name);

// Writes the object's record; a null object or one not to be saved writes the
// "no object" record and succeeds.
bool SaveSObject(FileWriter& writer, SObject* object);
// Re-creates the object of the next record, maps its stored id and loads it.
// Null for "no object", an unknown class or a failed load; readOk (when
// given) tells the first apart from the others; storedId (when given)
// receives the record's stored id, for a loader that maps it as its kind.
SObject* LoadSObject(FileReader& reader, bool* readOk = nullptr, uint32_t* storedId = nullptr);

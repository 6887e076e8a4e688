// The factory of runtime class records: turns an OdfId into the shared
// record of its object definition file, building it on first use by the
// maker whose class label matches the file's "classLabel". One factory per
// family of records (game objects, ordnance, weapons, ...); the record kinds
// fill its two lists themselves: a prototype registers as a maker, and every
// record built registers as loaded.
// Threads: main thread. State: class records are read-only simulation input.
#pragma once

#include <cstdint>

#include "core/LDynArray.h"
#include "services/OdfId.h"

class NamedId;
class ParameterDB;
class ObjectClassFactory;

// Root of every runtime class record. The game object model (src/object)
// builds its record kinds on it.
class ObjectClass {
public:
    virtual ~ObjectClass() = default;
    // A new record of this kind, with this record as its base, read from
    // the open file; it takes the file's id and registers itself as loaded.
    virtual ObjectClass* DeriveFromOdf(ParameterDB& file) = 0;
    // The label that selects this kind in definition files ("craft").
    virtual const char* GetClassLabel() const = 0;
    virtual void ReleaseModel() {}
    // The run-time type node "ObjectClass" (no parent).
    virtual const NamedId* GetType() const;

    OdfId GetOdfId() const { return m_odfId; }
    void SetOdfId(OdfId id) { m_odfId = id; }

protected:
    OdfId m_odfId;
};

class ObjectClassFactory {
public:
    static constexpr int kMaxLabel = 31;

    ObjectClassFactory() = default;
    ~ObjectClassFactory();
    ObjectClassFactory(const ObjectClassFactory&) = delete;
    ObjectClassFactory& operator=(const ObjectClassFactory&) = delete;

    // The record of the file with this id, built on first use; null for an
    // unknown file, or (with a warning) when no maker has its label.
    ObjectClass* GetClass(OdfId id);

    // Used by the record kinds.
    void AddMaker(ObjectClass* prototype) { m_makers.AddPointer(prototype); }
    void AddLoaded(ObjectClass* record) { m_loaded.AddPointer(record); }
    LGlobalDynArray<ObjectClass*>& GetLoaded() { return m_loaded; }
    LGlobalDynArray<ObjectClass*>& GetMakers() { return m_makers; }

private:
    LGlobalDynArray<ObjectClass*> m_loaded;
    LGlobalDynArray<ObjectClass*> m_makers;
};

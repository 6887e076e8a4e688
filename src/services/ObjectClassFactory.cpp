/*
 * Finds class records by OdfId: the records already loaded are scanned first, and a miss opens the
 * definition file and has the maker with the matching label build one.
 */
#include "services/ObjectClassFactory.h"

#include "core/LLog.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"

namespace {}  // namespace

const NamedId* ObjectClass::GetType() const { return NamedIdRegister("ObjectClass", nullptr); }

ObjectClassFactory::~ObjectClassFactory() {
    m_loaded.FreeStorage();
    m_makers.FreeStorage();
}

ObjectClass* ObjectClassFactory::GetClass(OdfId id) {
    for (ObjectClass* record : m_loaded)
        if (record && record->GetOdfId() == id) return record;
    // An id of 0 or out of range has an empty name, which the cache refuses, so it ends here.
    if (!ItemCacheHasFile(id.GetName())) return nullptr;

    ParameterDB file(id);
    char label[kMaxLabel + 1];
    file.GetString("classLabel", label, sizeof(label), "");
    for (ObjectClass* maker : m_makers)
        if (maker && EqualsNoCase(maker->GetClassLabel(), label)) return maker->DeriveFromOdf(file);
    LWARN("Missing class %s in %s.\n", label, file.FileName());
    return nullptr;
}

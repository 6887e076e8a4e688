// Random bytes as "db.pak": the loader must refuse what is damaged and every
// pack it accepts must read without touching memory outside it.
#include <cstddef>
#include <cstdint>

#include "services/ParameterDB.h"
#include "services/ParameterPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_bUsePackFile = 1;
    if (ParameterPackLoadFromMemory(data, size, "fuzz")) {
        const int32_t count = ParameterPackCount();
        for (int32_t i = 0; i < count && i < 64; ++i) {
            const ParameterPackEntry* entry = ParameterPackGetEntry(i);
            ParameterDB db(entry->m_name);
            for (int32_t e = 0; e < db.EntryCount(); ++e) {
                const ParameterDB::Entry& row = db.EntryAt(e);
                float f = 0;
                db.GetFloat(row.m_text + row.m_keyOffset, f);
            }
        }
    }
    ParameterPackRelease();
    return 0;
}

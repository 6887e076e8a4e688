/* Built for an older interface: it answers version 83. */
#include "mission/ScriptApi.h"

PAL_SCRIPT_DECLARE_LAYOUT();

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version) {
    (void)table;
    (void)version;
    return 83;
}

PAL_SCRIPT_EXPORT int32_t ScriptInit(void) { return 83; }

/* Built against another table layout. */
#include "mission/ScriptApi.h"

/* Exports the header's layout value with its lowest bit flipped, so only the layout differs;
   version and entry points match. */
PAL_SCRIPT_EXPORT const uint32_t PalScriptLayout = PAL_SCRIPT_LAYOUT ^ 1u;

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version) {
    (void)table;
    (void)version;
    return PAL_SCRIPT_VERSION;
}

PAL_SCRIPT_EXPORT int32_t ScriptInit(void) { return 1; }

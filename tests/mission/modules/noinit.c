/* A script without its start entry point. */
#include "mission/ScriptApi.h"

PAL_SCRIPT_DECLARE_LAYOUT();

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version) {
    (void)table;
    (void)version;
    return PAL_SCRIPT_VERSION;
}

/* The script of the starter test mission: a rule on WORLD that watches
 * ALWAYS_EVALUATE and counts the cycles it fires in, and a start that
 * answers 7. */
#include "mission/ScriptApi.h"

PAL_SCRIPT_DECLARE_LAYOUT();

static const PalScriptTable* s_table;
static PalPtr s_cycles;

static int32_t Always(PalPtr character) {
    (void)character;
    return 1;
}
static void Count(PalPtr character) {
    (void)character;
    s_table->hot_int_Set(s_cycles, s_table->hot_int_GetValue(s_cycles) + 1);
}

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version) {
    (void)version;
    s_table = table;
    return PAL_SCRIPT_VERSION;
}

PAL_SCRIPT_EXPORT int32_t ScriptInit(void) {
    PalPtr world = s_table->GetWorldCharacter();
    s_cycles = s_table->NewHotInt("cycles");
    s_table->hot_int_Set(s_cycles, 0);
    PalPtr rule = s_table->IIIE_AddRule(s_table->character_GetRuleSet(world), Always, Count, "cycles");
    s_table->hot_type_AddWatcher(s_table->GetAlwaysEvaluate(), rule);
    return 7;
}

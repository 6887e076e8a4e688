/* A module that passes every check. Its start puts rules on WORLD: one
 * watching ALWAYS_EVALUATE that counts its firings in a variable of its
 * own, one that deletes itself when it fires, one watching a timer, and a
 * script of two steps. */
#include "mission/ScriptApi.h"

PAL_SCRIPT_DECLARE_LAYOUT();

static const PalScriptTable* s_table;
static PalPtr s_ruleSet;
static PalPtr s_selfRule;
static PalPtr s_count;
static PalPtr s_timer;

static int32_t Always(PalPtr character) {
    (void)character;
    return 1;
}
static void Count(PalPtr character) {
    (void)character;
    s_table->hot_int_Set(s_count, s_table->hot_int_GetValue(s_count) + 1);
}
static void DeleteSelf(PalPtr character) {
    (void)character;
    s_table->IIIE_DeleteRule(s_ruleSet, s_selfRule);
    s_selfRule = 0;
}
static int32_t TimerFired(PalPtr character) {
    (void)character;
    return s_table->hot_int_GetValue(s_timer) == 1;
}
static void Restart(PalPtr character) {
    (void)character;
    s_table->timer_int_Start(s_timer, 0.5f);
}
static void StepOne(PalPtr script) { (void)script; }

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version) {
    (void)version;
    s_table = table;
    return PAL_SCRIPT_VERSION;
}

PAL_SCRIPT_EXPORT int32_t ScriptInit(void) {
    PalPtr world = s_table->GetWorldCharacter();
    PalPtr always = s_table->GetAlwaysEvaluate();
    s_ruleSet = s_table->character_GetRuleSet(world);
    s_count = s_table->NewHotInt("count");
    s_table->hot_int_Set(s_count, 0);
    s_timer = s_table->NewTimerInt("timer");
    PalPtr counting = s_table->IIIE_AddRule(s_ruleSet, Always, Count, "count");
    s_table->hot_type_AddWatcher(always, counting);
    s_selfRule = s_table->IIIE_AddRule(s_ruleSet, Always, DeleteSelf, "self");
    s_table->hot_type_AddWatcher(always, s_selfRule);
    PalPtr timed = s_table->IIIE_AddRule(s_ruleSet, TimerFired, Restart, "timer");
    s_table->hot_type_AddWatcher(s_timer, timed);
    s_table->timer_int_Start(s_timer, 0.5f);
    PalPtr script = s_table->character_NewScript(world, "steps");
    s_table->script_AddStep(script, StepOne);
    s_table->script_AddStep(script, StepOne);
    return 42;
}

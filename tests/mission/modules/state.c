/* The script-state fixture: run on the starter map as a mission
 * (missions/kld_mp04_state.sol). Its script "state_main" plays the voice
 * line "state_voice.wav" (2 s) holding itself, then waits for the confirm
 * key, then marks the first objective done and fades the screen out
 * (1 s delay, 2 s long) holding itself again, then fades it back in and
 * starts a 12.5 s timer. A rule on ALWAYS_EVALUATE counts the rule-engine
 * ticks into a hot variable and, when the timer runs out, marks the second
 * objective done. The tick counter, the script's step, the variable and
 * the timer go into saved games through the save callbacks; the rule and
 * the rest of the script come back on load. Its lines go to the standard
 * error, each beginning "state: " and naming the tick; the start answers
 * the count of wrong answers. */
#include <stdio.h>

#include "mission/ScriptApi.h"

PAL_SCRIPT_DECLARE_LAYOUT();

#define STEPS 4
#define TIMER_SECONDS 12.5f

enum { STAGE_SCRIPT = 0, STAGE_TIMER = 1, STAGE_DONE = 2 };

static const PalScriptTable* s;
static int32_t s_wrong;
static int32_t s_tick, s_steps, s_stage, s_voice;
static float s_heldSince, s_timerSince;
static PalPtr s_ticks, s_timer;

static void Check(const char* name, int ok) {
    if (ok) return;
    ++s_wrong;
    fprintf(stderr, "state: %s is wrong\n", name);
}

static int32_t Save(PalPtr file);
static int32_t Load(PalPtr file);

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version) {
    (void)version;
    s = table;
    s->AddSaveCallback((PalPtr)&Save);
    s->AddLoadCallback((PalPtr)&Load);
    return PAL_SCRIPT_VERSION;
}

static void Voice(PalPtr script) {
    s_steps = 1;
    Check("a voice line of a missing file", s->PlayVoiceOver(script, "state_no_such_voice.wav", NULL) == -1);
    s_voice = s->PlayVoiceOver(script, "state_voice.wav", script);
    Check("the voice line's stream", s_voice > 0);
    Check("the voice line plays", !s->IsVoiceOverDone(s_voice));
    s_heldSince = s->GetGameTime();
    fprintf(stderr, "state: tick %d the voice line starts\n", (int)s_tick);
}

static void Voiced(PalPtr script) {
    s_steps = 2;
    Check("the voice line is done", s->IsVoiceOverDone(s_voice));
    fprintf(stderr, "state: tick %d the voice line held %.2f s\n", (int)s_tick,
            (double)(s->GetGameTime() - s_heldSince));
    s->WaitForEnterKey(script);
    fprintf(stderr, "state: tick %d waits for the confirm key\n", (int)s_tick);
}

static void Confirmed(PalPtr script) {
    s_steps = 3;
    fprintf(stderr, "state: tick %d the confirm key released the script\n", (int)s_tick);
    s->SetPrimaryObjectiveDone(0, 1);
    s_heldSince = s->GetGameTime();
    s->FadeScreenOut(script, 2.0f, 1.0f, 0, script);
}

static void Faded(PalPtr script) {
    (void)script;
    s_steps = 4;
    fprintf(stderr, "state: tick %d the fade held %.2f s\n", (int)s_tick,
            (double)(s->GetGameTime() - s_heldSince));
    s->FadeScreenIn(NULL, 1.0f, 0.0f, 0, NULL);
    s_timerSince = s->GetGameTime();
    s->timer_int_Start(s_timer, TIMER_SECONDS);
    s_stage = STAGE_TIMER;
}

/* The script from step `from` on: a saved game (a replay's start too)
 * makes it again from the next one. */
static void MakeScript(int32_t from) {
    PalPtr script;
    int32_t i;
    const PalStep steps[STEPS] = {&Voice, &Voiced, &Confirmed, &Faded};
    if (from >= STEPS) return;
    script = s->character_NewScript(s->GetWorldCharacter(), "state_main");
    for (i = from; i < STEPS; ++i) s->script_AddStep(script, steps[i]);
}

static int32_t Always(PalPtr character) {
    (void)character;
    return 1;
}

static void Tick(PalPtr character) {
    (void)character;
    ++s_tick;
    s->hot_int_Set(s_ticks, s_tick);
    if (s_stage == STAGE_TIMER && s->timer_int_GetRemaining(s_timer) <= 0.0f) {
        s_stage = STAGE_DONE;
        s->SetPrimaryObjectiveDone(1, 1);
        fprintf(stderr, "state: tick %d the timer fired %.2f s after it started\n", (int)s_tick,
                (double)(s->GetGameTime() - s_timerSince));
    }
}

static void AddRule(void) {
    s->hot_type_AddWatcher(
        s->GetAlwaysEvaluate(),
        s->IIIE_AddRule(s->character_GetRuleSet(s->GetWorldCharacter()), Always, Tick, "state"));
}

/* Everything the rule and the script read, in one order. */
static int32_t Save(PalPtr file) {
    int32_t counters[5];
    float times[2];
    counters[0] = s_tick;
    counters[1] = s_steps;
    counters[2] = s_stage;
    counters[3] = s_voice;
    counters[4] = s_wrong;
    times[0] = s_heldSince;
    times[1] = s_timerSince;
    return s->WriteInts(file, counters, (int32_t)sizeof counters, "state counters") &&
           s->WriteFloats(file, times, (int32_t)sizeof times, "state times") &&
           s->WriteHotInt(file, s_ticks, "state ticks") && s->WriteTimerInt(file, s_timer, "state timer");
}

static int32_t Load(PalPtr file) {
    int32_t counters[5];
    float times[2];
    if (!s->ReadInts(file, counters, (int32_t)sizeof counters) ||
        !s->ReadFloats(file, times, (int32_t)sizeof times))
        return 0;
    if (counters[1] < 0 || counters[1] > STEPS || counters[2] < STAGE_SCRIPT || counters[2] > STAGE_DONE)
        return 0;
    s_ticks = s->NewHotInt("state ticks");
    s_timer = s->NewTimerInt("state timer");
    if (!s->ReadHotInt(file, s_ticks) || !s->ReadTimerInt(file, s_timer)) return 0;
    s_tick = counters[0];
    s_steps = counters[1];
    s_stage = counters[2];
    s_voice = counters[3];
    s_wrong = counters[4];
    s_heldSince = times[0];
    s_timerSince = times[1];
    Check("the saved tick count", s->hot_int_GetValue(s_ticks) == s_tick);
    AddRule();
    MakeScript(s_steps);
    fprintf(stderr, "state: tick %d loaded at step %d, the timer %s\n", (int)s_tick, (int)s_steps,
            s->timer_int_GetRemaining(s_timer) > 0.0f ? "running" : "stopped");
    return 1;
}

PAL_SCRIPT_EXPORT int32_t ScriptInit(void) {
    s_wrong = 0;
    s_tick = s_steps = 0;
    s_stage = STAGE_SCRIPT;
    s_voice = -1;
    s_heldSince = s_timerSince = 0.0f;
    s_ticks = s->NewHotInt("state ticks");
    s_timer = s->NewTimerInt("state timer");
    s->LoadObjectives("state_objectives.xml");
    Check("Random(0) gives 0", s->Random(0) == 0);
    Check("a hint past the list", s->SetHintState(5, 1) == 2);
    AddRule();
    MakeScript(0);
    return s_wrong;
}

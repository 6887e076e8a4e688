/* The orders fixture: run on the starter map as a mission
 * (missions/kld_mp04_orders.sol, with its paths "Orders_Route", three
 * points from team 1's start toward the centre, and "Orders_Build"). Its
 * start builds two frigates off the route, takes them as free ships and
 * sends them along the route; builds a cruiser at "Orders_Build" fading in
 * over 3 s; shows an overlay text and a chat line. In its first cycle
 * it places the tactical camera on the cruiser; in cycle 60 it pings the
 * radar at the first frigate and at the route's end (and at a point the
 * route lacks, which pings nothing) and fires the game event
 * "StationAttacked" at the cruiser. A rule on ALWAYS_EVALUATE freezes the world in
 * cycle 150 for 100 cycles, in which a timer runs and nothing moves, and
 * tells when both frigates reach the route's end. Its start also prints
 * a RandomVector(10), which two runs must share. Its lines go to the
 * standard error, each beginning "orders: "; the start answers the count
 * of wrong answers. */
#include <stdio.h>

#include "mission/ScriptApi.h"

PAL_SCRIPT_DECLARE_LAYOUT();

#define FREEZE_CYCLE 150
#define FROZEN_CYCLES 100
#define NEAR_END 250.0f
#define PING_CYCLE 60

static const PalScriptTable* s;
static int32_t s_wrong;
static uint32_t s_frigates[2];
static PalVector3 s_frozenAt[2];
static PalPtr s_timer;
static int32_t s_cycle, s_frozenCycles, s_moved, s_reported;
static float s_timerAtFreeze;
static uint32_t s_cruiser;

static void Check(const char* name, int ok) {
    if (ok) return;
    ++s_wrong;
    fprintf(stderr, "orders: %s is wrong\n", name);
}

static int32_t Save(PalPtr file);
static int32_t Load(PalPtr file);

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version) {
    (void)version;
    s = table;
    /* A saved game (a replay's chapter too) loads the module without its
     * ScriptInit: its state and its rule come back through these. */
    s->AddSaveCallback((PalPtr)&Save);
    s->AddLoadCallback((PalPtr)&Load);
    return PAL_SCRIPT_VERSION;
}

static PalVector3 Position(uint32_t h) { return *(const PalVector3*)s->GetObjectPositionRef(h); }

static int Same(PalVector3 a, PalVector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

static int32_t Always(PalPtr character) {
    (void)character;
    return 1;
}

static void Freeze(void) {
    int i;
    s->FreezeWorld();
    for (i = 0; i < 2; ++i) s_frozenAt[i] = Position(s_frigates[i]);
    s->timer_int_Start(s_timer, 30.0f);
    s_timerAtFreeze = s->timer_int_GetRemaining(s_timer);
    fprintf(stderr, "orders: the world freezes at cycle %d\n", (int)s_cycle);
}

static void WhileFrozen(void) {
    int i;
    for (i = 0; i < 2; ++i)
        if (!Same(Position(s_frigates[i]), s_frozenAt[i])) s_moved = 1;
    if (++s_frozenCycles < FROZEN_CYCLES) return;
    s->UnfreezeWorld();
    if (!s_moved && s->timer_int_GetRemaining(s_timer) < s_timerAtFreeze)
        fprintf(stderr, "orders: frozen %d cycles, the timer ran and nothing moved\n", (int)s_frozenCycles);
    else
        fprintf(stderr, "orders: the frozen world moved or its timer stood\n");
    s->timer_int_Stop(s_timer);
}

static void Step(PalPtr character) {
    (void)character;
    ++s_cycle;
    if (s_cycle == 1) {
        /* The game's cameras are placed when its loop opens: the script
         * places its own in its first cycle. */
        PalVector3 build = *(const PalVector3*)s->GetPathPointRef("Orders_Build", 0);
        s->PlaceTacticalCameraOnObject(build.x + 260.0f, build.y + 110.0f, build.z + 260.0f, s_cruiser);
    }
    if (s_cycle == PING_CYCLE) {
        /* Radius in pixels, seconds a pixel of shrinking. */
        s->RadarPingAtObject(s_frigates[0], 24, 2);
        s->RadarPingAtPathPoint("Orders_Route", 32, 2, 2);
        s->RadarPingAtPathPoint("Orders_Route", 32, 2, 3);
        /* The event marks where it fires on the radar and in the chat. */
        Check("no event of an unknown name", s->GetGameEventIndex("NoSuchEvent") == 0);
        s->TriggerGameEvent(s->GetGameEventIndex("StationAttacked"), s_cruiser);
    }
    if (s_cycle == FREEZE_CYCLE) {
        Freeze();
        return;
    }
    if (s_cycle > FREEZE_CYCLE && s_frozenCycles < FROZEN_CYCLES) {
        WhileFrozen();
        return;
    }
    if (!s_reported && s->GetObjectPathPointDistance(&s_frigates[0], "Orders_Route", 2) < NEAR_END &&
        s->GetObjectPathPointDistance(&s_frigates[1], "Orders_Route", 2) < NEAR_END) {
        s_reported = 1;
        fprintf(stderr, "orders: the frigates reached the route's end at cycle %d\n", (int)s_cycle);
    }
}

static void AddStepRule(void) {
    s->hot_type_AddWatcher(
        s->GetAlwaysEvaluate(),
        s->IIIE_AddRule(s->character_GetRuleSet(s->GetWorldCharacter()), Always, Step, "orders"));
}

/* Everything the rule reads, in one order. */
static int32_t Save(PalPtr file) {
    int32_t counters[6];
    int32_t handles[3];
    counters[0] = s_cycle;
    counters[1] = s_frozenCycles;
    counters[2] = s_moved;
    counters[3] = s_reported;
    counters[4] = s_wrong;
    counters[5] = 0;
    handles[0] = (int32_t)s_frigates[0];
    handles[1] = (int32_t)s_frigates[1];
    handles[2] = (int32_t)s_cruiser;
    return s->WriteInts(file, counters, (int32_t)sizeof counters, "counters") &&
           s->WriteInts(file, handles, (int32_t)sizeof handles, "handles") &&
           s->WriteVectors(file, s_frozenAt, (int32_t)sizeof s_frozenAt, "frozenAt") &&
           s->WriteFloats(file, &s_timerAtFreeze, (int32_t)sizeof s_timerAtFreeze, "timerAtFreeze") &&
           s->WriteTimerInt(file, s_timer, "frozen timer");
}

static int32_t Load(PalPtr file) {
    int32_t counters[6];
    int32_t handles[3];
    if (!s->ReadInts(file, counters, (int32_t)sizeof counters) ||
        !s->ReadInts(file, handles, (int32_t)sizeof handles) ||
        !s->ReadVectors(file, s_frozenAt, (int32_t)sizeof s_frozenAt) ||
        !s->ReadFloats(file, &s_timerAtFreeze, (int32_t)sizeof s_timerAtFreeze))
        return 0;
    s_timer = s->NewTimerInt("frozen timer");
    if (!s->ReadTimerInt(file, s_timer)) return 0;
    s_cycle = counters[0];
    s_frozenCycles = counters[1];
    s_moved = counters[2];
    s_reported = counters[3];
    s_wrong = counters[4];
    s_frigates[0] = (uint32_t)handles[0];
    s_frigates[1] = (uint32_t)handles[1];
    s_cruiser = (uint32_t)handles[2];
    AddStepRule();
    fprintf(stderr, "orders: the rules came back at cycle %d\n", (int)s_cycle);
    return 1;
}

PAL_SCRIPT_EXPORT int32_t ScriptInit(void) {
    int i;
    uint32_t cruiser, third = 1;
    PalVector3 random;
    s_wrong = 0;
    Check("CreateAtPathPoint at the point count",
          s->CreateAtPathPoint("concord_frigate", 1, "Orders_Route", 3, 0.0f, 0.0f, 0.0f) == 0);
    for (i = 0; i < 2; ++i)
        Check("CreateAtPathPoint builds a frigate",
              s->CreateAtPathPoint("concord_frigate", 1, "Orders_Route", 0, -500.0f, 0.0f,
                                   -500.0f + 200.0f * i) != 0);
    for (i = 0; i < 2; ++i)
        Check("TakeFreeShipOfKind", s->TakeFreeShipOfKind("concord_frigate", 1, &s_frigates[i]) == 1);
    Check("two frigates taken", s_frigates[0] != 0 && s_frigates[1] != 0 && s_frigates[0] != s_frigates[1]);
    Check("no third free frigate", s->TakeFreeShipOfKind("concord_frigate", 1, &third) == 0 && third == 0);
    for (i = 0; i < 2; ++i) s->OrderGotoPath(s_frigates[i], "Orders_Route", 0);

    cruiser = s->CreateAtPath("concord_cruiser", 1, "Orders_Build", 3.0f);
    Check("CreateAtPath builds the cruiser", cruiser != 0 && s->IsObjectOfKind(cruiser, "concord_cruiser"));
    s->AddOverlayText(-1.0f, 0.18f, "Two frigates set out along the route", 1.0f, 0.85f, 0.3f, 0.0f);
    s->ChatMessage(0.4f, 1.0f, 0.4f, "Orders: %d frigates under way", 2);
    s_cruiser = cruiser;

    /* Three lockstep draws: every run of the mission gets the same. */
    random = s->RandomVector(10.0f);
    Check("RandomVector within its scale", random.x >= 0.0f && random.x <= 10.0f && random.y >= 0.0f &&
                                               random.y <= 10.0f && random.z >= 0.0f && random.z <= 10.0f);
    fprintf(stderr, "orders: RandomVector(10) gave %.6f %.6f %.6f\n", (double)random.x, (double)random.y,
            (double)random.z);

    s_timer = s->NewTimerInt("frozen timer");
    s_cycle = s_frozenCycles = s_moved = s_reported = 0;
    AddStepRule();
    return s_wrong;
}

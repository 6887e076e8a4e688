/*
 * Builds the table of function pointers through which a script module calls the engine. MakeTable
 * first points the slots at generated not-built entries that log once and return a fixed value,
 * then lets this file's functions and the Bind calls overwrite them, and sets the operations on
 * rule objects last. GetScriptTable makes the table on its first call and hands out the same one
 * from then on. IsScriptSlotBound tells whether a slot was overwritten by comparing its pointer
 * with the not-built entry of the same index.
 */
#include "mission/ScriptTable.h"

#include <cstddef>
#include <cstdio>

#include "core/LLog.h"
#include "mission/Cineractive.h"
#include "mission/RuleEngine.h"
#include "mission/ScriptEffects.h"
#include "mission/ScriptInterfaceImp.h"
#include "mission/ScriptOrders.h"
#include "mission/ScriptState.h"
#include "mission/ScriptTools.h"
#include "object/HotVariables.h"
#include "object/RuleObjects.h"

// Ties the layout constant to the text it is hashed from: an edit to the list that changes the
// hash stops the build until the constant follows, so the value in the table's header cannot go
// stale unnoticed.
static_assert(ScriptLayoutHash(PAL_SCRIPT_LAYOUT_TEXT) == PAL_SCRIPT_LAYOUT,
              "the slot or operation list changed: set PAL_SCRIPT_LAYOUT to its new hash");
// SlotAt finds a slot by counting pointers from NewHotInt, which holds only while the slots lie
// without gaps. With 8-byte pointers slot 418 must sit at 24 + 418 * 8 = 3368.
static_assert(offsetof(PalScriptTable, NewHotInt) == 24, "the slots follow the header");
static_assert(offsetof(PalScriptTable, AppendPathToPath) == 24 + 418 * sizeof(void*), "slot 418");
static_assert(offsetof(PalScriptTable, hot_type_AddWatcher) == 24 + 420 * sizeof(void*),
              "the object operations follow the 420 slots");
// Operations start at index 420, so a last index of 450 makes 31 of them. A member inserted in
// between moves this one and fails the check.
static_assert(offsetof(PalScriptTable, MoveFleet_SetFormation) == 24 + 450 * sizeof(void*),
              "the last operation");

namespace {

// One flag per slot, never cleared here, so a module that calls an unbound slot in each cycle
// fills one log line and not thousands.
bool s_notBuiltLogged[PAL_SCRIPT_SLOT_COUNT] = {};

// The slot number indexes the flags without a range check. The callers are the generated entries,
// which pass the number from the slot list itself.
void NotBuilt(int32_t slot, const char* name) {
    if (s_notBuiltLogged[slot]) return;
    s_notBuiltLogged[slot] = true;
    LLOG(LOG_SYSTEM, LOG_WARN, "script slot %d (%s) is not built\n", int(slot), name);
}

// Makes one function per slot with that slot's exact signature; the arguments are ignored. The
// cast also covers slots that return nothing, since a void function may return a void expression.
#define PAL_NOT_BUILT_ENTRY(slot, name, result, missing, args) \
    result NotBuilt_##name args {                              \
        NotBuilt(slot, #name);                                 \
        return static_cast<result>(missing);                   \
    }
PAL_SCRIPT_SLOTS(PAL_NOT_BUILT_ENTRY)
#undef PAL_NOT_BUILT_ENTRY

#define PAL_SLOT_NAME(slot, name, result, missing, args) #name,
const char* const kSlotNames[PAL_SCRIPT_SLOT_COUNT] = {PAL_SCRIPT_SLOTS(PAL_SLOT_NAME)};
#undef PAL_SLOT_NAME

using Fn = void (*)();
// The entries have different signatures, so they are stored under one common pointer type. Through
// that type they may be compared but not called. Index and slot number agree only while the list
// stays in slot order.
#define PAL_NOT_BUILT_POINTER(slot, name, result, missing, args) reinterpret_cast<Fn>(&NotBuilt_##name),
const Fn kNotBuilt[PAL_SCRIPT_SLOT_COUNT] = {PAL_SCRIPT_SLOTS(PAL_NOT_BUILT_POINTER)};
#undef PAL_NOT_BUILT_POINTER

// ---- the object operations ----
// The module's opaque pointers are the engine's own objects.
hot_type* V(PalPtr p) { return static_cast<hot_type*>(p); }
// The three checked casts give null for a variable of another kind, so a Set on the wrong kind
// does nothing and a Get reads zero.
hot_int* I(PalPtr p) { return dynamic_cast<hot_int*>(V(p)); }
hot_float* F(PalPtr p) { return dynamic_cast<hot_float*>(V(p)); }
timer_int* T(PalPtr p) { return dynamic_cast<timer_int*>(V(p)); }
// These casts check nothing at run time: the caller must pass a pointer of exactly this kind.
character* C(PalPtr p) { return static_cast<character*>(p); }
IIIE* S(PalPtr p) { return static_cast<IIIE*>(p); }
Rule* R(PalPtr p) { return static_cast<Rule*>(p); }

void OpAddWatcher(PalPtr v, PalPtr r) {
    if (v && r) V(v)->AddWatcher(R(r));
}
int32_t OpRemoveWatcher(PalPtr v, PalPtr r) { return v && r && V(v)->RemoveWatcher(R(r)) ? 1 : 0; }
void OpPropagate(PalPtr v) {
    if (v) V(v)->Propagate();
}
int32_t OpIsChanged(PalPtr v) { return v ? V(v)->IsChanged() : 0; }
void OpClearChanged(PalPtr v) {
    if (v) V(v)->ClearChanged();
}
void OpMarkChanged(PalPtr v) {
    if (v) V(v)->MarkChanged();
}
void OpIntSet(PalPtr v, int32_t value) {
    if (hot_int* i = v ? I(v) : nullptr) i->Set(value);
}
// A result of 0 can mean a stored zero, a null pointer or a variable that is not a hot_int; the
// caller cannot tell them apart.
int32_t OpIntGet(PalPtr v) {
    hot_int* i = v ? I(v) : nullptr;
    return i ? i->GetValue() : 0;
}
void OpFloatSet(PalPtr v, float value) {
    if (hot_float* f = v ? F(v) : nullptr) f->Set(value);
}
float OpFloatGet(PalPtr v) {
    hot_float* f = v ? F(v) : nullptr;
    return f ? f->GetValue() : 0.0f;
}
void OpTimerStart(PalPtr v, float seconds) {
    if (timer_int* t = v ? T(v) : nullptr) t->Start(seconds);
}
void OpTimerStop(PalPtr v) {
    if (timer_int* t = v ? T(v) : nullptr) t->Stop();
}
void OpTimerTick(PalPtr v, float dt) {
    if (timer_int* t = v ? T(v) : nullptr) t->Tick(dt);
}
float OpTimerRemaining(PalPtr v) {
    timer_int* t = v ? T(v) : nullptr;
    return t ? t->GetRemaining() : 0.0f;
}
PalPtr OpGetRuleSet(PalPtr c) { return c ? C(c)->GetRuleSet() : nullptr; }
PalPtr OpNewScript(PalPtr c, const char* name) { return c ? C(c)->NewScript(name) : nullptr; }
PalPtr OpAddRule(PalPtr s, PalCondition condition, PalAction action, const char* name) {
    return s ? S(s)->AddRule(condition, action, name) : nullptr;
}
PalPtr OpNewRule(PalPtr s, PalConditionPlain condition, PalActionPlain action, const char* name) {
    return s ? S(s)->NewRule(condition, action, name) : nullptr;
}
void OpRemoveRule(PalPtr s, const char* name) {
    if (s) S(s)->RemoveRule(name);
}
void OpDeleteRule(PalPtr s, PalPtr r) {
    if (s && r) S(s)->DeleteRule(R(r));
}
// Takes the pointer as a script and not merely as an IIIE, so a plain rule set must not be passed
// here.
void OpAddStep(PalPtr s, PalStep step) {
    if (s) static_cast<script*>(s)->AddStep(step);
}
// Null comes back for two reasons, told apart in the log: a firing mode outside FIRE_ONE to
// FIRE_NONE, refused before a character slot is used, or a full character table.
PalPtr OpNewCharacter(const char* name, int32_t mode) {
    if (mode < character::FIRE_ONE || mode > character::FIRE_NONE) {
        LLOG(LOG_SYSTEM, LOG_WARN, "NewCharacter(): firing mode %d refused\n", int(mode));
        return nullptr;
    }
    character* c = character::Create(name, mode);
    if (!c)
        LLOG(LOG_SYSTEM, LOG_ERROR, "NewCharacter(): all %d character slots are taken\n",
             int(character::kTableSize));
    return c;
}
void OpDeleteCharacter(PalPtr c) { DeleteCharacter(C(c)); }

// ---- the slots of the rule engine's own objects ----
PalPtr SlotNewHotInt(const char*) { return static_cast<hot_type*>(NewHotInt()); }
// The cast to hot_type comes before the pointer turns opaque because V later turns it back into a
// hot_type; the round trip is defined only for the same type. The name argument is unused.
PalPtr SlotNewDirtyInt(const char*) { return static_cast<hot_type*>(NewDirtyInt()); }
PalPtr SlotNewTimerInt(const char*) { return static_cast<hot_type*>(NewTimerInt()); }
PalPtr SlotNewHotFloat(const char*) { return static_cast<hot_type*>(NewHotFloat()); }
void SlotDelete(PalPtr v) { DeleteMadeVariable(V(v)); }
PalPtr SlotWorld() { return &GetWorldCharacter(); }
PalPtr SlotAlwaysEvaluate() { return static_cast<hot_type*>(&GetAlwaysEvaluate()); }

// The order matters: the not-built fill assigns all the slots, so run after a Bind call it would
// wipe what that call had bound.
PalScriptTable MakeTable() {
    PalScriptTable t{};
    t.header.version = PAL_SCRIPT_VERSION;
    t.header.slotCount = PAL_SCRIPT_SLOT_COUNT;
    t.header.objectOpCount = PAL_SCRIPT_OBJECT_OP_COUNT;
    t.header.bytes = static_cast<int32_t>(sizeof(PalScriptTable));
    t.header.layout = PAL_SCRIPT_LAYOUT;
#define PAL_SET_NOT_BUILT(slot, name, result, missing, args) t.name = &NotBuilt_##name;
    PAL_SCRIPT_SLOTS(PAL_SET_NOT_BUILT)
#undef PAL_SET_NOT_BUILT
    t.NewHotInt = &SlotNewHotInt;
    t.DeleteHotInt = &SlotDelete;
    t.NewDirtyInt = &SlotNewDirtyInt;
    t.DeleteDirtyInt = &SlotDelete;
    t.NewTimerInt = &SlotNewTimerInt;
    t.DeleteTimerInt = &SlotDelete;
    t.NewHotFloat = &SlotNewHotFloat;
    t.DeleteHotFloat = &SlotDelete;
    t.GetWorldCharacter = &SlotWorld;
    t.GetAlwaysEvaluate = &SlotAlwaysEvaluate;
    BindScriptInterfaceSlots(t);
    BindScriptOrderSlots(t);
    BindScriptWorldSlots(t);
    BindScriptEffectSlots(t);
    BindScriptStateSlots(t);
    BindCineractiveSlots(t);
    BindScriptToolSlots(t);

    // Operations have no not-built entry. One that is left unassigned stays null from the
    // initialisation of the table.
    t.hot_type_AddWatcher = &OpAddWatcher;
    t.hot_type_RemoveWatcher = &OpRemoveWatcher;
    t.hot_type_Propagate = &OpPropagate;
    t.hot_type_IsChanged = &OpIsChanged;
    t.hot_type_ClearChanged = &OpClearChanged;
    t.hot_type_MarkChanged = &OpMarkChanged;
    t.hot_int_Set = &OpIntSet;
    t.hot_int_GetValue = &OpIntGet;
    t.hot_float_Set = &OpFloatSet;
    t.hot_float_GetValue = &OpFloatGet;
    t.timer_int_Start = &OpTimerStart;
    t.timer_int_Stop = &OpTimerStop;
    t.timer_int_Tick = &OpTimerTick;
    t.timer_int_GetRemaining = &OpTimerRemaining;
    t.character_GetRuleSet = &OpGetRuleSet;
    t.character_NewScript = &OpNewScript;
    t.IIIE_AddRule = &OpAddRule;
    t.IIIE_NewRule = &OpNewRule;
    t.IIIE_RemoveRule = &OpRemoveRule;
    t.IIIE_DeleteRule = &OpDeleteRule;
    t.script_AddStep = &OpAddStep;
    t.NewCharacter = &OpNewCharacter;
    t.DeleteCharacter = &OpDeleteCharacter;
    return t;
}

// The slots as an array of pointers, in order.
Fn SlotAt(const PalScriptTable& t, int32_t slot) {
    const char* base = reinterpret_cast<const char*>(&t) + offsetof(PalScriptTable, NewHotInt);
    Fn f;
    // Copying the bytes reads the pointer without treating the table as an array of another type.
    __builtin_memcpy(&f, base + size_t(slot) * sizeof(Fn), sizeof f);
    return f;
}

}  // namespace

// Nothing reached from MakeTable may call this function, because entering the initialisation of a
// static again while it runs is undefined. The Bind functions therefore work on the table they are
// passed.
PalScriptTable& GetScriptTable() {
    static PalScriptTable table = MakeTable();
    return table;
}

// Numbers outside the slots count as unbound; 420 is already an operation and gives false.
bool IsScriptSlotBound(int32_t slot) {
    if (slot < 0 || slot >= PAL_SCRIPT_SLOT_COUNT) return false;
    return SlotAt(GetScriptTable(), slot) != kNotBuilt[slot];
}

const char* GetScriptSlotName(int32_t slot) {
    return slot >= 0 && slot < PAL_SCRIPT_SLOT_COUNT ? kSlotNames[slot] : "";
}

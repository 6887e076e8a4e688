/*
 * Advances rules and scripts once per game cycle, and sets up and tears down their state when a
 * game opens and closes. Within a tick, timers, holds and dirty propagation come first, then the
 * rules of the characters, then their scripts. Two callback lists let script modules write and
 * read their own data in one section of the saved game. Both lists run newest first, so modules
 * must register their load callbacks in the same order as their save callbacks for each to read
 * back what it wrote.
 */
#include "mission/RuleEngine.h"

#include <algorithm>
#include <vector>

#include "core/LLog.h"
#include "mission/ScriptEffects.h"
#include "mission/ScriptModules.h"
#include "mission/ScriptOrders.h"
#include "object/HotVariables.h"
#include "object/RuleObjects.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {

// Newest at the back.
std::vector<ScriptFileCallback>& LoadCallbacks() {
    static std::vector<ScriptFileCallback> list;
    return list;
}
std::vector<ScriptFileCallback>& SaveCallbacks() {
    static std::vector<ScriptFileCallback> list;
    return list;
}

void Remove(std::vector<ScriptFileCallback>& list, ScriptFileCallback callback) {
    // The search runs from the back, so of duplicates only the newest entry goes: removing A from
    // {A, B, A} leaves {A, B}. A reverse iterator's base() lies one element past it, hence the
    // next() before erasing. An unknown callback changes nothing.
    auto it = std::find(list.rbegin(), list.rend(), callback);
    if (it != list.rend()) list.erase(std::next(it).base());
}

// No saved game holds more than a module could register.
constexpr int32_t kMaxCallbacks = 100000;

}  // namespace

void RuleEngineTick(float dt) {
    TickTimers(dt);
    // Fades and voice-overs let their scripts go before the scripts step.
    TickScriptHolds(dt);
    PropagateDirty();
    BeginRuleTick();
    // Characters made during the tick wait for the next one.
    const int32_t count = GetCharacterCount();
    for (int32_t i = 0; i < count; ++i)
        if (character* c = GetCharacter(i)) c->GetRuleSet()->Step(*c, c->GetMode());
    // A second loop, so that every rule step of this tick is over before the first script steps.
    for (int32_t i = 0; i < count; ++i)
        if (character* c = GetCharacter(i)) c->StepScripts();
    EndRuleTick();
    ExpireScriptOverlayTexts(dt);
}

void RuleEngineGameOpen() {
    character& world = GetWorldCharacter();
    world.SetName("WORLD");
    world.SetMode(character::FIRE_ALL);
    GetAlwaysEvaluate().Relist();
}

void RuleEngineGameClose() {
    // Holds go while the modules and their scripts still exist.
    DropScriptHolds();
    FreeAllRuleModules();
    FreeAllScriptModules();
    // Whatever no module owned (a game without one) goes too.
    FreeScriptMadeObjects();
    EmptyDirtyList();
    character& world = GetWorldCharacter();
    world.SetName(nullptr);
    world.DeleteScripts();
}

void FreeScriptMadeObjects() {
    DeleteAllRules();
    DeleteAllScripts();
    ClearScriptCallbacks();
    DeleteMadeVariables();
    ResetCharacterTable();
}

void AddScriptLoadCallback(ScriptFileCallback callback) {
    // Null is ignored but duplicates are kept: a callback added twice runs twice and needs two
    // removals.
    if (callback) LoadCallbacks().push_back(callback);
}
void RemoveScriptLoadCallback(ScriptFileCallback callback) { Remove(LoadCallbacks(), callback); }
void AddScriptSaveCallback(ScriptFileCallback callback) {
    if (callback) SaveCallbacks().push_back(callback);
}
void RemoveScriptSaveCallback(ScriptFileCallback callback) { Remove(SaveCallbacks(), callback); }
void ClearScriptCallbacks() {
    LoadCallbacks().clear();
    SaveCallbacks().clear();
}
int32_t ScriptSaveCallbackCount() { return static_cast<int32_t>(SaveCallbacks().size()); }

bool ScriptsSave(FileWriter& w) {
    // Iterates over a copy, so a callback may register or remove callbacks without invalidating
    // the loop. The first failure stops the rest.
    const std::vector<ScriptFileCallback> callbacks = SaveCallbacks();
    bool ok = FileWriteSection(w, "[CCA_Scripts]") &&
              FileWriteInt(w, static_cast<int32_t>(callbacks.size()), "NumScripts");
    for (auto it = callbacks.rbegin(); ok && it != callbacks.rend(); ++it) ok = (*it)(&w) != 0;
    return ok;
}

bool ScriptsLoad(FileReader& r) {
    // Scripts and holds are dropped before anything is read, so a load that fails does not bring
    // the old ones back.
    for (int32_t i = 0; i < GetCharacterCount(); ++i)
        if (character* c = GetCharacter(i)) c->DeleteScripts();
    DropScriptHolds();
    if (!FileReadSection(r, "[CCA_Scripts]")) return false;
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // Zero and 100000 pass; -1 and 100001 are refused before any callback runs.
    if (count < 0 || count > kMaxCallbacks) {
        LWARN("ScriptsLoad(): %d scripts refused\n", int(count));
        return false;
    }
    const std::vector<ScriptFileCallback> callbacks = LoadCallbacks();
    bool ok = true;
    for (auto it = callbacks.rbegin(); ok && it != callbacks.rend(); ++it) ok = (*it)(&r) != 0;
    if (!ok) LWARN("ScriptsLoad(): a script module's load callback failed\n");
    return ok;
}

void InstallRuleEngineHooks() { SetWorldBlock("CCAScripts", &ScriptsSave, &ScriptsLoad); }

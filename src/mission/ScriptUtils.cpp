/*
 * Keeps a small block of scripting state together with a saved game and puts it back on loading.
 * Save and load walk the same sequence: section header, difficulty, the main screen's own data,
 * warp permission, clock, key wait and freeze flag, so a change on one side needs the same change
 * on the other. Loading resets the script state first and then lets the file overwrite it. The
 * freeze itself is not stored here but reached through hooks that the running program fills in.
 */
#include "mission/ScriptUtils.h"

#include "command/OverView.h"
#include "core/LLog.h"
#include "hud/ObjectivesDisplay.h"
#include "mission/ScriptInterfaceImp.h"
#include "mission/ScriptOrders.h"
#include "mission/ScriptProgramHooks.h"
#include "object/Craft.h"
#include "object/ControlInterface.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "ui/ScriptInputCallbacks.h"

float g_scriptElapsedTime = 0.0f;
bool g_waitForEnterKey = false;

namespace {

constexpr int32_t kFirstVersionWithEnterKey = 2151;
// The first of our own versions written without the block.
constexpr int32_t kFirstBlocklessVersion = 3021;

}  // namespace

// A function-local static is built on first use, so the hooks can be filled or asked for at any
// point of start-up.
ScriptProgramHooks& GetScriptProgramHooks() {
    static ScriptProgramHooks s_hooks;
    return s_hooks;
}

// With no hook installed the request is dropped, and IsScriptWorldFrozen then answers false.
void SetScriptWorldFrozen(bool frozen) {
    if (GetScriptProgramHooks().setWorldFrozen) GetScriptProgramHooks().setWorldFrozen(frozen);
}

bool IsScriptWorldFrozen() {
    return GetScriptProgramHooks().isWorldFrozen && GetScriptProgramHooks().isWorldFrozen();
}

void ResetScriptUtils() {
    GetScriptInputCallbacks().SetCallback(nullptr);
    // Call sites: the save-point switch and the weapon-fire switch (the
    // scripting interface's mission switches).
    ResetTeamWarpWatches();
    ResetScriptInterface();
    ResetScriptWorld();
    g_missionAllowWarp = true;
    g_scriptElapsedTime = 0.0f;
    g_waitForEnterKey = false;
}

bool ScriptUtilsSave(FileWriter& w) {
    if (!w.IsSavedGame()) return true;
    OverViewImp* overview = GetMainOverview();
    if (!overview) {
        LWARN("ScriptUtilsSave(): no main screen holds the control groups\n");
        return false;
    }
    // Without a user profile 0 is written, which the range check in ScriptUtilsLoad accepts.
    const int32_t difficulty = g_pUserProfile ? g_pUserProfile->GetDifficulty(false) : 0;
    // The chain stops at the first failed write. Its order is the file format.
    return FileWriteSection(w, "[ScriptUtils]") && FileWriteInt(w, difficulty, "difficultySetting") &&
           overview->Save(w) && FileWriteBool(w, g_missionAllowWarp, "AllowWarp") &&
           FileWriteFloat(w, g_scriptElapsedTime, "ElapsedTime") &&
           FileWriteBool(w, g_waitForEnterKey, "g_waitForEnterKey") &&
           FileWriteBool(w, IsScriptWorldFrozen(), "worldFrozen");
}

bool ScriptUtilsLoad(FileReader& r) {
    // Comes before the early returns, so a file without the block still starts from the reset
    // values.
    ResetScriptUtils();
    // Our own builds of 3021 and 3022 wrote no block; every other saved
    // game holds one. A mission file has no script state: the objectives
    // display forgets its file.
    if (!r.IsSavedGame()) {
        GetObjectivesDisplay().SetObjectivesFile("", 0);
        return true;
    }
    if (r.GetVersion() >= kFirstBlocklessVersion && r.GetVersion() < kSaveFirstLockstepState) return true;
    if (!FileReadSection(r, "[ScriptUtils]")) return false;
    int32_t difficulty = 0;
    if (!FileReadInt(r, difficulty)) return false;
    // Checked before the profile is touched, so a refused value never reaches it.
    if (difficulty < 0 || difficulty > UserProfile::kHardestDifficulty) {
        LWARN("ScriptUtilsLoad(): difficulty %d refused\n", int(difficulty));
        return false;
    }
    if (g_pUserProfile) g_pUserProfile->m_game.difficulty = difficulty;
    OverViewImp* overview = GetMainOverview();
    if (!overview) {
        LWARN("ScriptUtilsLoad(): no main screen takes the control groups\n");
        return false;
    }
    if (!overview->Load(r)) return false;
    float elapsed = 0.0f;
    bool ok = FileReadBool(r, g_missionAllowWarp) && FileReadFloat(r, elapsed);
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (ok && !(elapsed >= 0.0f && elapsed < 1e9f)) {
        LWARN("ScriptUtilsLoad(): elapsed time %g refused\n", double(elapsed));
        return false;
    }
    g_scriptElapsedTime = elapsed;
    // Saves older than 2151 lack this field; reading it anyway would consume the data that
    // follows.
    if (ok && r.GetVersion() >= kFirstVersionWithEnterKey) ok = FileReadBool(r, g_waitForEnterKey);
    // A game saved while a script held the world stands when it loads.
    if (ok && r.GetVersion() >= kSaveFirstFullGameState) {
        bool frozen = false;
        ok = FileReadBool(r, frozen);
        if (ok) SetScriptWorldFrozen(frozen);
    }
    return ok;
}

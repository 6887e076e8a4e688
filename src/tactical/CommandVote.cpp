/*
 * Turns a click on an object or a point, or a bare command mode, into one command word for the
 * selected units. One unit's own answer is taken as it is; several answers are tallied by kind,
 * and the refused ones count only when the first tally yields no kind.
 */
#include "tactical/CommandVote.h"

#include <vector>

#include "net/AiCmdInfo.h"
#include "net/ModeInfo.h"
#include "net/TacticalServices.h"
#include "rules/RtsConfig.h"

int32_t GetDefaultCommandForSelection(GameObject* target, const Vector3* point, bool* plainState) {
    const TacticalServices& s = GetTacticalServices();
    const ModeInfo mode = s.currentMode ? s.currentMode() : ModeInfo();
    if (!target && !point) {
        if (mode.m_modeType != 0 || mode.m_commandKind == CMD_DEFAULT) return CMD_NONE;
        if (plainState) *plainState = false;
        return mode.m_commandKind | kCommandRefused;
    }
    std::vector<uint32_t> handles;
    if (s.currentSelection) s.currentSelection(handles);
    std::vector<GameObject*> kept;
    for (uint32_t handle : handles)
        if (GameObject* o = HandleToLiveGameObject(handle)) kept.push_back(o);
    if (plainState) *plainState = mode.IsPlain();
    if (kept.empty()) return CMD_NONE;
    const int32_t localTeam = s.localPlayerTeam ? s.localPlayerTeam() : 1;
    // The first live unit's team stands for the whole selection.
    if ((s.teamOf ? s.teamOf(kept[0]) : 0) != localTeam) return CMD_NONE;
    if (cfgRIGHT_CLICK_POPUP != 0 && mode.IsPlain() && target && s.isSelected && s.isSelected(target))
        return CMD_POPUP;

    const auto defaultOf = [&](GameObject* unit) -> int32_t {
        if (target)
            return s.defaultCommandForObject ? s.defaultCommandForObject(unit, mode, target) : CMD_NONE;
        // Reached only without a target, and the early return has ruled out both being null, so
        // point can be dereferenced.
        return s.defaultCommandForPoint ? s.defaultCommandForPoint(unit, mode, *point) : CMD_NONE;
    };
    if (kept.size() == 1) return defaultOf(kept[0]);

    int32_t possible[CMD_COUNT] = {};
    int32_t refused[CMD_COUNT] = {};
    for (GameObject* unit : kept) {
        const int32_t word = defaultOf(unit);
        const int32_t kind = word & kCommandKindMask;
        if (kind >= CMD_COUNT) continue;  // no kind: no vote
        ++(word & kCommandRefused ? refused : possible)[kind];
    }
    int32_t best = ChooseBestCommand(possible);
    // When the refused tally yields CMD_COUNT as well, the mask on the return strips the refused
    // bit and the answer becomes CMD_NONE.
    if (best == CMD_COUNT) best = ChooseBestCommand(refused) + kCommandRefused;
    return (best & kCommandKindMask) == CMD_COUNT ? CMD_NONE : best;
}

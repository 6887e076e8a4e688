#include "program/MissionEnd.h"

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "hud/GameHud.h"
#include "mission/AiMission.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ReplaySession.h"
#include "rules/Team.h"
#include "services/DebugMissionCommand.h"
#include "shell/KaldorsLog.h"
#include "shell/MainMenu.h"
#include "terrain/DebriefingData.h"

// A finished mission shows the debriefing loop.
LCONFIG_DEFINE_INT(cfg_ShowKaldorsLog, 1, false);

void EndMission(bool success) {
    LLOG(LOG_SYSTEM, LOG_LOG, "EndMission(%s)\n", success ? "success" : "failure");
    // Call sites, in this order (the front-end game manager): on success
    // the campaign sequence marks the mission won, advances and prepares
    // the next one, or without a sequence the campaign state is reset; on
    // failure the mission is marked lost, the sequence counts the failure
    // and its saved command points come back.
    // The debriefing statistics mark the winners: team 1 and its mutual
    // allies on success, the other teams on failure.
    if (g_debriefingData) {
        const Team* player = TeamsExist() ? GetTeam(1) : nullptr;
        for (int32_t t = 0; t < DebriefingData::kTeams; ++t) {
            const bool side = t == 1 || (player && player->IsMutualAlly(t));
            if (side == success) g_debriefingData->MarkTeamWinner(t);
        }
    }
    // The next loop: the debriefing while cfg_ShowKaldorsLog is set, else
    // the main menu. Call site: the credits first when the campaign
    // sequence asks for them (credits screen). A replay and a headless run
    // have nobody to read either: they end the run as a finished game does.
    if (!IsSessionReplay() && !g_Program.IsHeadless()) {
        LoopMode* next = cfg_ShowKaldorsLog != 0 ? NewKaldorsLogLoop() : NewMainMenuLoop();
        if (next) {
            LoopModeSwitchTo(next, 0);
            return;
        }
    }
    g_Program.SetExitCode(IsSessionReplayOutOfSync() ? kExitReplayOutOfSync : 0);
    LoopModeQuit(nullptr);
}

void InstallMissionEndHooks() {
    GetMissionServices().endMission = &EndMission;
    GetGameHudHooks().endMission = &EndMission;
    GetDebugMissionHooks().endMission = &EndMission;
}

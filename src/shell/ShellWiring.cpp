// What the shell installs in the lower folders' hook tables when the
// program's systems open.
#include "command/FleetConstructionMode.h"
#include "command/OverView.h"
#include "object/Craft.h"
#include "program/LoopMode.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "services/WorldSave.h"
#include "shell/FrontEndGameManager.h"
#include "shell/LoadScreen.h"
#include "world/LoadScreenScene.h"
#include "shell/MainMenu.h"

namespace {

// The local player's team's live craft, as the campaign's fleet capture
// takes them.
void LocalTeamCraft(std::vector<FleetCraftInfo>& out) {
    const int32_t team = GetLocalPlayerTeam();
    if (team <= 0) return;
    for (const Craft* c : Craft::GetCraftList()) {
        if (c->GetTeam() != team) continue;
        FleetCraftInfo info;
        info.prjId.SetName(c->GetClass().GetOdfName());
        info.name.Set(c->GetName() ? c->GetName() : "");
        info.nameIndex = c->GetNameIndex();
        if (FleetShipClass* shipClass = GetCampaignServices().findCraftClass
                                            ? GetCampaignServices().findCraftClass(info.prjId)
                                            : nullptr)
            info.value = shipClass->GetValue();
        info.kindBits = c->m_kindFlags;
        info.dead = c->IsDying();
        out.push_back(info);
    }
}

// The campaign's current mission entry, as the fleet screen asks for it.
bool CurrentMissionEntry(FleetMissionEntry& out) {
    FrontEndGameManager* manager = GetFrontEndGameManager();
    const MissionInfo* mission = manager ? manager->GetSelectedMission() : nullptr;
    if (!mission) return false;
    const int32_t at = manager->GetSelectedEntry();
    out.date = mission->GetDate();
    out.numShips = mission->GetNumShips();
    out.freeCommandPoints = mission->GetFreeCommandPoints();
    out.hero = mission->GetHero() ? mission->GetHero() : "";
    out.sequence = manager->IsSequence();
    out.first = at == 0;
    const MissionInfo* previous = at > 0 ? manager->GetEntry(at - 1) : nullptr;
    out.previousMarked = previous && previous->m_status != 0;
    return true;
}

}  // namespace

void InstallShellHooks() {
    GetFleetConstructionHooks().currentMission = &CurrentMissionEntry;
    // The movie loading screen the world's loading scene starts in movie mode.
    GetLoadScreenHooks().startThread = &LoadScreenStartThread;
    GetLoadScreenHooks().stopThread = &LoadScreenStopThread;
    GetLoadScreenHooks().pass = [](const char* step) { LoadScreenPass(step); };
    // The battle's main-menu request: a fresh menu replaces the whole stack.
    GetOverViewHooks().goMainMenu = [] {
        if (LoopMode* menu = NewMainMenuLoop()) LoopModeReplaceStack(menu);
    };
    GetSaveGameServices().noteCampaignSave = [](int32_t kind, const LStr& campaignName,
                                                const LCalendarTime& date) {
        if (FrontEndGameManager* manager = GetFrontEndGameManager())
            manager->NoteSave(kind, campaignName, date);
    };
    GetCampaignServices().localTeamCraft = &LocalTeamCraft;
}

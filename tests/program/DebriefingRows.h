// What the debriefing's skirmish page shows of each listed player, and what
// the game statistics hold for the same players, as comparable lines
// ("name kills (/losses ("); and a decided game for the program tests that
// look at what follows the decision.
#pragma once

#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "object/Craft.h"
#include "rules/GameStats.h"
#include "shell/KaldorsLog.h"
#include "ui/StandardText.h"

namespace debriefing {

inline std::string LabelText(StandardComponent* row, const char* name) {
    StandardPureTextCodeLabel* t = row ? FindChildText(row, name) : nullptr;
    const char* shown = t ? t->GetDisplayText() : nullptr;
    return shown ? shown : "";
}

// The text up to and with the first "(".
inline std::string Head(const std::string& text) { return text.substr(0, text.find('(') + 1); }

inline std::vector<std::string> ShownRows() {
    std::vector<std::string> out;
    for (int j = 1; j <= 8; ++j) {
        StandardComponent* row = frontend::FindFrontEnd(("player" + std::to_string(j)).c_str());
        if (!row || !row->IsVisible()) continue;
        out.push_back(LabelText(row, "PlayerName") + " " + Head(LabelText(row, "Kills")) + "/" +
                      Head(LabelText(row, "Losses")));
    }
    return out;
}

inline std::vector<std::string> StatRows() {
    std::vector<std::string> out;
    if (const GameStats* stats = GetGameStats())
        for (int32_t p : RankPlayers(*stats)) {
            const GameStatRecord* r = stats->GetRecord(p);
            out.push_back(r->playerName + " " + std::to_string(r->kills) + " (/" + std::to_string(r->losses) +
                          " (");
        }
    return out;
}

// Every craft of the team but its planets destroyed at once: the game is
// decided without the fight (true when there was any).
inline bool DestroyTeamCrafts(int32_t team) {
    std::vector<Craft*> all;
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == team && !c->IsPlanet()) all.push_back(c);
    for (Craft* c : all) c->ShipDestroyed(0);
    return !all.empty();
}

}  // namespace debriefing

// "Map Dialog": the map's size, the mission's script, rule file and title,
// the background, the epochmark, the game-type flags and the nine start
// locations, on a working copy of the set-up's map descriptor that applies
// to the running game and the set-up when it is confirmed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/MPMapDescriptor.h"

namespace plat {
class EditorDialog;
}

enum MapDialogControl : int {
    kMdWidth = 1063,
    kMdHeight = 1064,
    kMdTitle = 1376,
    kMdRuleFile = 1065,
    kMdScriptFile = 1066,
    kMdBackground = 1485,
    kMdBackgroundIntensity = 1067,
    kMdEpochMark = 1070,
    kMdCampaign = 1486,
    kMdDeathMatch = 1488,
    kMdPlanetConquer = 1487,
    kMdEscort = 1489,
    kMdCoOpWave = 1490,
    kMdPlayers = 1071,
    kMdMapId = 1492,
    kMdSl1 = 1453,
    kMdSl2 = 1048,
    kMdSl3 = 1454,  // to 1459 "SL 8"
    kMdSlotGroup = 1461,
    kMdSlType = 1377,
    kMdSlRace = 1390,
    kMdSlColor = 1383,
    kMdSlTeam = 1460,
    kMdSlName = 1462,
    kMdStarfield = 1069,
};
constexpr int kMapDialogResource = 296;

struct MapDialogState {
    MPMapDescriptor copy;
    float width = 0.0f;
    float height = 0.0f;
    bool hasMission = false;
    std::string script, rule, title;
    float backgroundIntensity = 1.0f;
    std::string background;
    float epochMark = 0.0f;
    int shownSlot = 1;
    // The lists: races in race order, backgrounds sorted.
    std::vector<std::string> races;
    std::vector<std::string> backgrounds;
    std::string currentBackground;
};

// The resource number of the "SL n" button (1 to 8), 0 outside.
int SlotButton(int slot);
// The nine team choices: "SP / MP Choosable", "Team 1 Forced" ...
const char* TeamChoiceText(int index);

// The dialog's controls and lists for the state (slot 1 shown).
plat::EditorDialog MakeMapDialog(MapDialogState& state);
void ShowMapSlot(plat::EditorDialog& dialog, MapDialogState& state, int slot);
void StoreMapSlot(const plat::EditorDialog& dialog, MapDialogState& state);
// "OK": the fields into the state and the working copy (not yet applied).
void ReadMapDialog(const plat::EditorDialog& dialog, MapDialogState& state);

// The background names of "textures\<folder>\mbg_*0.<ext>": cut at the first
// "0.", lower-cased, sorted.
std::vector<std::string> ListBackgrounds();

// The working state from the running game; applied back.
void PrepareMapDialog();
// Runs "Map Dialog" (its "Starfield" button opens the starfield dialog
// over it); OK applies.
void OpenMapDialog();
void FreeMapDialog();
MapDialogState* GetMapDialogState();
void ApplyMapDialog(MapDialogState& state);

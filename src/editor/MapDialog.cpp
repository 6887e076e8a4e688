/*
 * Lets the user edit the map's settings on a state object kept apart from the running game until
 * OK. PrepareMapDialog fills that state from the game, MakeMapDialog builds the controls from it,
 * and OK runs ReadMapDialog and then ApplyMapDialog, which writes to the terrain box, teams,
 * mission, background and set-up. The start locations share one group of controls, so the shown
 * slot has to be stored before another is displayed. The state lives in a file-wide pointer until
 * it is freed or prepared again.
 */
#include "editor/MapDialog.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "editor/EditorFields.h"
#include "editor/StarfieldDialog.h"
#include "mission/AiMission.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "platform/PlatEditorDialog.h"
#include "platform/PlatFiles.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "world/SpaceBackground.h"

namespace {

using K = plat::EditorControlKind;

constexpr const char* kRaceUnspecified = "race-unspecified";
constexpr const char* kTypes[] = {"empty", "player", "ai-mission"};
// The index is the locked team plus one: -1 is the choosable entry, 0 is "Team 1 Forced" and 7 is
// "Team 8 Forced". ShowMapSlot and StoreMapSlot both rely on this order.
constexpr const char* kTeamChoices[] = {"SP / MP Choosable", "Team 1 Forced", "Team 2 Forced",
                                        "Team 3 Forced",     "Team 4 Forced", "Team 5 Forced",
                                        "Team 6 Forced",     "Team 7 Forced", "Team 8 Forced"};
constexpr int kTeamChoiceCount = 9;
struct GameTypeBox {
    int id;
    int32_t bit;
    const char* label;
};
// Each bit is a separate power of two, so the boxes combine freely: Death Match with Escort gives
// 2 + 8 = 10.
constexpr GameTypeBox kGameTypes[] = {{kMdCampaign, 1, "Campaign Mission"},
                                      {kMdDeathMatch, 2, "Death Match"},
                                      {kMdPlanetConquer, 4, "Planet Conquer"},
                                      {kMdEscort, 8, "Escort"},
                                      {kMdCoOpWave, 16, "Co-Op Wave"}};
constexpr size_t kSlotFieldChars = 255;
constexpr size_t kMissionChars = 63;

// Sole owner of the state. A pointer from GetMapDialogState dangles once PrepareMapDialog or
// FreeMapDialog has run.
std::unique_ptr<MapDialogState> s_state;

std::string Cut(const std::string& text, size_t chars) { return text.substr(0, chars); }

}  // namespace

// The ids of slots 1 and 2 stand apart and the rest are consecutive: slot 5 gives 1454 + 5 - 3 =
// 1456.
int SlotButton(int slot) {
    if (slot == 1) return kMdSl1;
    if (slot == 2) return kMdSl2;
    if (slot >= 3 && slot <= 8) return kMdSl3 + slot - 3;
    return 0;
}

const char* TeamChoiceText(int index) {
    return index >= 0 && index < kTeamChoiceCount ? kTeamChoices[index] : kTeamChoices[0];
}

// Overwrites the slot controls and moves shownSlot without saving what was typed, so StoreMapSlot
// must come first when the user switches slots.
void ShowMapSlot(plat::EditorDialog& d, MapDialogState& s, int slot) {
    slot = std::clamp(slot, 1, 8);
    s.shownSlot = slot;
    const MapStartSlot& sl = *s.copy.GetSlot(slot);
    d.SetText(kMdSlotGroup, "Start Location " + std::to_string(slot) + " Info");
    d.SetText(kMdSlRace, sl.m_lockedRace.IsEmpty() ? kRaceUnspecified : sl.m_lockedRace.c_str());
    // Slot 1 reads "player" whatever its stored type, and storing the slot then writes that text
    // back.
    d.SetText(kMdSlType, slot == 1 ? "player" : (sl.m_type.IsEmpty() ? "empty" : sl.m_type.c_str()));
    const int32_t team = sl.m_lockedTeam;
    // Team 8 passes the range test but gives index 9, which TeamChoiceText turns into the
    // choosable entry, as it does any index outside 0 to 8.
    d.SetText(kMdSlTeam, team >= 0 && team <= 8 ? TeamChoiceText(team + 1) : TeamChoiceText(0));
    d.SetText(kMdSlName, sl.m_teamName.c_str());
    d.SetText(kMdSlColor, sl.m_color.c_str());
}

// Writes to the slot named by shownSlot, so it must run before ShowMapSlot changes that number.
// The display words "race-unspecified" and "empty" are stored as empty strings, the reverse of
// what ShowMapSlot does; the match is exact, including case.
void StoreMapSlot(const plat::EditorDialog& d, MapDialogState& s) {
    MapStartSlot& sl = *s.copy.GetSlot(s.shownSlot);
    const std::string race = Cut(d.GetText(kMdSlRace), kSlotFieldChars);
    sl.m_lockedRace.Set(race == kRaceUnspecified ? "" : race.c_str());
    const std::string type = Cut(d.GetText(kMdSlType), kSlotFieldChars);
    sl.m_type.Set(type == "empty" ? "" : type.c_str());
    s.copy.CountStartLocations();
    const std::string team = Cut(d.GetText(kMdSlTeam), kSlotFieldChars);
    // Stays -1, the choosable value, when the text matches no choice. "Team 3 Forced" is found at
    // index 3 and stores 2.
    sl.m_lockedTeam = -1;
    for (int i = 0; i < kTeamChoiceCount; ++i)
        if (team == kTeamChoices[i]) sl.m_lockedTeam = i - 1;
    sl.m_teamName.Set(Cut(d.GetText(kMdSlName), kSlotFieldChars).c_str());
    sl.m_color.Set(Cut(d.GetText(kMdSlColor), kSlotFieldChars).c_str());
}

// The returned dialog keeps a pointer to the state in its command handler, so the state must
// outlive it. The controls are added first because the later calls fill them in by id.
plat::EditorDialog MakeMapDialog(MapDialogState& s) {
    plat::EditorDialog d(kMapDialogResource, "Map Dialog");
    d.Add(kMdWidth, K::Edit, "", 100.0f).caption = "Width";
    d.Add(kMdHeight, K::Edit, "", 100.0f).caption = "Height";
    d.Add(kMdTitle, K::Edit, "", 300.0f).caption = "Mission Title";
    d.Add(kMdRuleFile, K::Edit, "", 300.0f).caption = "Rule File";
    d.Add(kMdScriptFile, K::Edit, "", 300.0f).caption = "Script File";
    plat::EditorControl& bg = d.Add(kMdBackground, K::Combo, "", 300.0f);
    bg.caption = "Background";
    // ReadMapDialog takes the background from the list by its current index, so the choice has to
    // be one of the items.
    bg.editable = false;
    d.Add(kMdBackgroundIntensity, K::Edit, "", 100.0f).caption = "Background Intensity";
    d.Add(kMdEpochMark, K::Edit, "", 100.0f).caption = "EpochMark";
    for (size_t i = 0; i < std::size(kGameTypes); ++i)
        d.Add(kGameTypes[i].id, K::Check, kGameTypes[i].label).sameLine = i > 0;
    d.Add(kMdPlayers, K::Edit, "", 80.0f).caption = "Number of Players";
    d.Add(kMdMapId, K::Edit, "", 80.0f).caption = "Map ID";
    for (int slot = 1; slot <= 8; ++slot)
        d.Add(SlotButton(slot), K::Button, ("SL " + std::to_string(slot)).c_str()).sameLine = slot > 1;
    d.Add(kMdSlotGroup, K::Group, "Start Location Info");
    plat::EditorControl& type = d.Add(kMdSlType, K::Combo, "", 250.0f);
    type.caption = "Type";
    for (const char* t : kTypes) type.items.push_back({t, 0, false});
    plat::EditorControl& race = d.Add(kMdSlRace, K::Combo, "", 250.0f);
    race.caption = "Race";
    race.items.push_back({kRaceUnspecified, 0, false});
    for (const std::string& r : s.races) race.items.push_back({r, 0, false});
    plat::EditorControl& color = d.Add(kMdSlColor, K::Combo, "", 250.0f);
    color.caption = "Color";
    for (int32_t i = 0; i < kTeamColorCount; ++i)
        if (const char* name = TeamColorName(i)) color.items.push_back({name, 0, false});
    plat::EditorControl& team = d.Add(kMdSlTeam, K::Combo, "", 250.0f);
    team.caption = "Team";
    for (const char* t : kTeamChoices) team.items.push_back({t, 0, false});
    d.Add(kMdSlName, K::Edit, "", 250.0f).caption = "Name";
    d.Add(kMdStarfield, K::Button, "Starfield");
    d.Add(plat::EditorDialog::kOk, K::Button, "OK", 90.0f);
    d.Add(plat::EditorDialog::kCancel, K::Button, "Cancel", 90.0f).sameLine = true;

    ShowMapSlot(d, s, 1);
    d.SetText(kMdWidth, FormatG(s.width));
    d.SetText(kMdHeight, FormatG(s.height));
    // Ignores case because ListBackgrounds lower-cases its names while the current name comes as
    // the game holds it. Without a match this loop chooses nothing.
    for (size_t i = 0; i < s.backgrounds.size(); ++i) {
        d.AddItem(kMdBackground, s.backgrounds[i]);
        if (strcasecmp(s.backgrounds[i].c_str(), s.currentBackground.c_str()) == 0)
            d.ChooseItem(kMdBackground, static_cast<int>(i));
    }
    if (s.hasMission) {
        d.SetText(kMdScriptFile, s.script);
        d.SetText(kMdRuleFile, s.rule);
        d.SetText(kMdTitle, s.title);
    }
    // One decimal is shown, so 12.34 appears as " 12.3", and OK without an edit stores 12.3.
    char epoch[32];
    std::snprintf(epoch, sizeof(epoch), "%5.1f", s.epochMark);
    d.SetText(kMdEpochMark, epoch);
    d.SetText(kMdBackgroundIntensity, FormatG(s.backgroundIntensity));
    for (const GameTypeBox& g : kGameTypes) d.SetChecked(g.id, (s.copy.m_gameTypeMask & g.bit) != 0);
    d.SetText(kMdPlayers, std::to_string(s.copy.m_numPlayers));
    d.SetText(kMdMapId, std::to_string(s.copy.m_mapId));
    // The inner s refers to the caller's state through the captured pointer; the event kind is
    // ignored and only the id decides.
    d.onCommand = [state = &s](plat::EditorDialog& dlg, int id, plat::EditorEvent) {
        MapDialogState& s = *state;
        for (int slot = 1; slot <= 8; ++slot)
            if (id == SlotButton(slot)) {
                // Pressing the button of the slot already shown leaves its fields as typed. For
                // another slot the order matters: store under the old number, then show the new
                // one.
                if (slot != s.shownSlot) {
                    StoreMapSlot(dlg, s);
                    ShowMapSlot(dlg, s, slot);
                }
                return;
            }
        if (id == kMdStarfield) {
            OpenStarfieldDialog();
        } else if (id == plat::EditorDialog::kOk) {
            // ApplyMapDialog works from the state and never looks at the controls, so the fields
            // must be read into it first.
            ReadMapDialog(dlg, s);
            ApplyMapDialog(s);
            dlg.End(plat::EditorDialog::kOk);
        } else if (id == plat::EditorDialog::kCancel) {
            dlg.End(plat::EditorDialog::kCancel);
        }
    };
    return d;
}

void ReadMapDialog(const plat::EditorDialog& d, MapDialogState& s) {
    // A size that is no positive finite number keeps the box.
    const std::string w = d.GetText(kMdWidth);
    const std::string h = d.GetText(kMdHeight);
    const float width = GetFieldFloat(d, kMdWidth);
    const float height = GetFieldFloat(d, kMdHeight);
    // All three tests are needed: "abc" is no number, "0" and "-5" are not positive, and the
    // finite test covers the value after it was narrowed from double to float.
    if (FieldIsNumber(w) && std::isfinite(width) && width > 0.0f)
        s.width = width;
    else
        LLOG(LOG_SYSTEM, LOG_WARN, "Map Dialog: width \"%s\" is not a positive number; kept\n", w.c_str());
    if (FieldIsNumber(h) && std::isfinite(height) && height > 0.0f)
        s.height = height;
    else
        LLOG(LOG_SYSTEM, LOG_WARN, "Map Dialog: height \"%s\" is not a positive number; kept\n", h.c_str());
    s.copy.m_offLimit = 0;
    // Same condition as in MakeMapDialog: without a mission these fields were never filled, and
    // reading them would blank the descriptor's script, rule file and description.
    if (s.hasMission) {
        s.script = Cut(d.GetText(kMdScriptFile), kMissionChars);
        s.rule = Cut(d.GetText(kMdRuleFile), kMissionChars);
        s.title = Cut(d.GetText(kMdTitle), kMissionChars);
        s.copy.m_scriptFile.Set(s.script.c_str());
        s.copy.m_ruleFile.Set(s.rule.c_str());
        s.copy.m_description.Set(s.title.c_str());
    }
    s.backgroundIntensity = GetFieldFloat(d, kMdBackgroundIntensity);
    // An empty name stands for no choice, and ApplyMapDialog then falls back to currentBackground.
    const plat::EditorControl* bg = d.Find(kMdBackground);
    s.background = bg && bg->current >= 0 && bg->current < static_cast<int>(bg->items.size())
                       ? bg->items[static_cast<size_t>(bg->current)].text
                       : std::string();
    s.epochMark = static_cast<float>(ReadFieldNumber(Cut(d.GetText(kMdEpochMark), 127)));
    s.copy.m_epochMark = s.epochMark;
    // Built from zero out of the boxes alone, so a bit in the old mask that has no box is not
    // carried over.
    int32_t mask = 0;
    for (const GameTypeBox& g : kGameTypes)
        if (d.IsChecked(g.id)) mask |= g.bit;
    s.copy.m_gameTypeMask = mask;
    s.copy.m_numPlayers = GetFieldInt(d, kMdPlayers);
    s.copy.m_mapId = GetFieldInt(d, kMdMapId);
    // Only the shown slot still has to be saved; the others were stored when the user switched
    // away from them.
    StoreMapSlot(d, s);
}

// The same background may be present in several folders and is listed once. A file "mbg_200.dds"
// gives "mbg_20", as the first "0." is the last zero with the dot.
std::vector<std::string> ListBackgrounds() {
    std::vector<std::string> out;
    const char* kinds[][2] = {{"rgb", "tga"}, {"mip", "mip"}, {"dds", "dds"}};
    for (const auto& kind : kinds) {
        const std::string folder = std::string("textures/") + kind[0];
        const std::string pattern = std::string("mbg_*0.") + kind[1];
        plat::DirectoryWalk walk;
        plat::FindData entry;
        // A folder that can't be walked is skipped, so the list may come out shorter or empty.
        if (!walk.Begin(folder.c_str(), pattern.c_str())) continue;
        while (walk.Next(entry)) {
            if (entry.isDirectory) continue;
            std::string name = entry.name;
            const size_t cut = name.find("0.");
            if (cut != std::string::npos) name.resize(cut);
            // Lower-casing comes before the duplicate search, so names that differ only in case
            // count as one. The unsigned char parameter matters because tolower is undefined for
            // negative values other than EOF.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
        walk.Close();
    }
    // The folder's scan order differs between file systems.
    std::sort(out.begin(), out.end());
    return out;
}

MapDialogState* GetMapDialogState() { return s_state.get(); }

// Starts from a fresh state, dropping any earlier edits. The set-up's descriptor is the base when
// there is one; the box's extents, slot 1's type and the team colours are then laid over it from
// the running game.
void PrepareMapDialog() {
    s_state = std::make_unique<MapDialogState>();
    MapDialogState& s = *s_state;
    Transport* transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (setup && setup->GetMapDescriptor()) s.copy = *setup->GetMapDescriptor();
    const Terramap& box = GetTerramap();
    s.copy.m_minExtent = Vector3(box.minX, box.minY, box.minZ);
    s.copy.m_size = Vector3(box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ);
    s.copy.GetSlot(1)->m_type.Set("player");
    // Slot number and team number are the same index here; a slot without a team keeps the colour
    // from the descriptor.
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i)
        if (Team* team = GetTeam(i)) s.copy.GetSlot(i)->m_color.Set(TeamColorName(team->colorIndex));
    s.copy.CountStartLocations();
    s.width = box.maxX - box.minX;
    s.height = box.maxZ - box.minZ;
    if (AiMission* mission = AiMission::GetCurrent()) {
        s.hasMission = true;
        s.script = mission->scriptName;
        s.rule = mission->ruleName;
        s.title = mission->missionTitle;
    }
    s.backgroundIntensity = GetBackgroundIntensity();
    s.epochMark = s.copy.m_epochMark;
    // Missing races are left out, so a position in this list need not equal the race number; slots
    // refer to races by name.
    for (int32_t i = 0; i < RaceLoader::GetRaceCount(); ++i)
        if (Race* race = RaceLoader::GetRace(i)) s.races.push_back(race->name);
    s.backgrounds = ListBackgrounds();
    s.currentBackground = GetBackgroundArt() ? GetBackgroundArt() : "";
}

void ApplyMapDialog(MapDialogState& s) {
    Terramap& box = GetTerramap();
    // Skipped when the box already runs from 0 to the wanted width and height.
    if (box.minX != 0.0f || box.minZ != 0.0f || box.maxX != s.width || box.maxZ != s.height)
        TerramapBoxes::SetSecondBox(s.width, s.height);
    s.copy.m_minExtent = Vector3(box.minX, box.minY, box.minZ);
    box.Set(box.minX, box.minY, box.minZ, s.width, box.maxY, s.height);
    s.copy.m_size = Vector3(s.width - box.minX, box.maxY - box.minY, s.height - box.minZ);
    box.DerivePlayable();
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i) {
        Team* team = GetTeam(i);
        if (!team) continue;
        // The colour travels as a name in the slot and becomes an index again here, used for both
        // the main and the alternative colour.
        const int32_t color = TeamColorIndexFromName(s.copy.GetSlot(i)->m_color.c_str());
        team->SetColorIndex(color);
        team->SetAltColorIndex(color);
    }
    const LStr& race = s.copy.GetSlot(1)->m_lockedRace;
    // The local race follows slot 1, with "concord" standing in when that slot names none.
    LocalRace = RaceLoader::FindRaceByName(race.IsEmpty() ? "concord" : race.c_str());
    // The mission is fetched again instead of being kept in the state, so nothing is written if
    // none is current by now. The snprintf calls cut each text to its fixed array and end it with
    // a null.
    if (AiMission* mission = s.hasMission ? AiMission::GetCurrent() : nullptr) {
        std::snprintf(mission->scriptName, sizeof(mission->scriptName), "%s", s.script.c_str());
        std::snprintf(mission->ruleName, sizeof(mission->ruleName), "%s", s.rule.c_str());
        std::snprintf(mission->missionTitle, sizeof(mission->missionTitle), "%s", s.title.c_str());
    }
    // No listed background chosen keeps the present one.
    const std::string background = s.background.empty() ? s.currentBackground : s.background;
    SetBackgroundArt(background.c_str(), s.backgroundIntensity);
    // Call site: the game's current epochmark takes the edited one (program;
    // the running game keeps none apart from the descriptor yet).
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i)
        if (Team* team = GetTeam(i)) s.copy.GetSlot(i)->m_position = team->GetStartPosition();
    // Comes last so that the descriptor passed on already has the new size, the dialog's fields
    // and the start positions. Without a set-up the changes to the running game stand and this
    // step is skipped.
    Transport* transport = Transport::GetSessionTransport();
    if (GameSetup* setup = transport ? transport->GetGameSetup() : nullptr) setup->SetMapDescriptor(&s.copy);
}

// Reuses a state that already exists. Slot edits stored before a Cancel remain in its copy, so a
// caller frees or prepares the state again to start from the running game.
void OpenMapDialog() {
    if (!s_state) PrepareMapDialog();
    MapDialogState& s = *s_state;
    plat::EditorDialog d = MakeMapDialog(s);
    plat::RunEditorDialog(d);
}

void FreeMapDialog() { s_state.reset(); }

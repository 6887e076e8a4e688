// The main menu's campaign screen and its mission list: the autosave check,
// the list of saved campaigns (a campaign played in sequence) or of single
// missions, and the details of the saved game under the pointer.
//
// Threads: the list's loader thread only opens save files and reads their
// headers into records; the main thread makes the list's buttons from them,
// lays them out and fires "CampaignListLoaded" when it collects the
// loader's result (each update of the menu, or when the list closes, which
// waits for the loader to stop). The component tree is touched by the main
// thread alone.
// State: presentation.
#pragma once

#include <cstdint>
#include <string>

class MainMenuDisplay;
class SaveGameFile;

// Starts the loader for the display's "MissionList" (a running one is
// stopped first). Fires "CampaignListLoadStarted".
void StartCampaignListLoad(MainMenuDisplay* display);
// Stops a running loader (the list stays empty) and waits for it; the
// completion runs as for a finished load. Nothing when none runs.
void StopCampaignListLoad(MainMenuDisplay* display);
// The main thread's part of a finished load: the buttons, their layout and
// "CampaignListLoaded". Nothing while the loader still reads.
void CollectCampaignListLoad(MainMenuDisplay* display);
// Whether a loader is recorded (started and not yet collected).
bool IsCampaignListLoading();
// The autosave check: sets the display's flag and fires "AutosaveFound" or
// "NoAutosaveFound" (after "CorruptedSave" for a file that cannot be read);
// true when the file exists.
bool CheckAutosave(MainMenuDisplay* display);
// The details of record index of the display's saved games, or hides
// "MissionDetails" for an index outside them.
void ShowSavedGameDetails(MainMenuDisplay* display, int32_t index);
// "%02d/%02d/%04d (%02d:%02d %s)" of a broken-down calendar time (month
// 0-11, years since 1900): month, day, year, the hour on the 12-hour clock
// (0 and 12 shown as 12), minute, "AM" or "PM".
std::string SavedGameDateText(int32_t mon, int32_t mday, int32_t year, int32_t hour, int32_t min);

// The saved-game file name of the autosave.
inline constexpr const char kAutosaveFile[] = "Autosave.sav";
// Spacing of the list's buttons.
inline constexpr float kMissionListSpacing = 14.0f;

// The single-mission information screen: before a single-player mission
// starts it shows the fleet the player takes into it and offers "Launch",
// "Previous" (back to the main menu) and "Fleet" (the fleet display's own
// button). Kind 1 is a campaign mission (its fleet from the mission's fleet
// file), kind 3 a game whose set-up the current transport holds (its fleet
// from the local slot's race).
// Threads: the main thread. State: presentation; the fleet chosen reaches
// the game through the persistent fleet the game opens with.
#pragma once

#include <cstdint>
#include <string>

#include "shell/ShellLoopBase.h"
#include "ui/DisplayInterface.h"

class MissionFleetDisplay;
class StandardButton;

inline constexpr const char kSingleMissionInfoConfiguration[] = "gui_singleMissionInfo.cfg";
inline constexpr int32_t kSingleMissionCampaign = 1;
inline constexpr int32_t kSingleMissionTransport = 3;

// The mission's fleet file: the title's extension made ".odf" and its file
// name followed by "_fleet" ("sol/m03.sol" gives "sol/m03_fleet.odf").
std::string MissionFleetFileName(const char* missionTitle);

// The screen's globals: the list kind, the persistent-fleet slot used and
// the fleet display of the screen (none while no screen is built).
extern int32_t g_singleMissionKind;
extern int32_t g_singleMissionFleetSlot;
extern MissionFleetDisplay* g_currentFleetDisplay;

class SingleMissionInfoDisplay : public DisplayInterface {
public:
    enum : int { kFleet = 0, kPrevious = 1, kLaunch = 2, kButtonCount = 3 };
    SingleMissionInfoDisplay();
    ~SingleMissionInfoDisplay() override;

    void LoadContents() override;
    void Update(float dt) override;
    void Draw() override;
    bool CanHoldCursor() override { return true; }

    StandardButton* GetButton(int index) const { return m_buttons[index]; }
    // The fleet file the build read (kind 1), or empty.
    const std::string& GetFleetFile() const { return m_fleetFile; }
    // The click of one of the three buttons.
    static void OnClick(StandardButton* button, int index);
    // The fleet display's buttons: 0 and 1 are the screen's own, 2 and up
    // choose or drop the fleet entry index - 2.
    static void OnFleetEntry(StandardButton* button, int index);

private:
    StandardButton* m_buttons[kButtonCount] = {};
    std::string m_fleetFile;
};

class SingleMissionInfoLoopImp : public ShellLoopBase {
public:
    explicit SingleMissionInfoLoopImp(int32_t kind);
    ~SingleMissionInfoLoopImp() override;
    void Enter() override;
    void Leave() override;
    SingleMissionInfoDisplay* GetDisplay() const { return m_display; }

private:
    SingleMissionInfoDisplay* m_display = nullptr;
};

LoopMode* NewSingleMissionInfoLoop(int32_t kind);

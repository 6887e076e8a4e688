// The fleet screen's mode: the player buys ships of the own race and era
// with command points, decommissions them for a refund, buys upgrades and
// inspects ship data, all on a private copy of the campaign state; saving
// writes the copy back, and the set-up sends it on through the transport's
// local fleet. It talks to its layout only through system events, triggers
// and interface messages. No game is open while it works.
//
// Main thread only. Presentation state: the campaign state reaches a game
// only through Transport::SetupLocalFleet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/UIMode.h"
#include "services/CampaignState.h"

class CraftClass;
class Upgrade;

extern float cfg_GiveCommandPoints;
extern float cfg_COMMAND_POINTS_MULTIPLIER_FOR_DECOMMISSIONING_SHIP;

// The current entry of the campaign's mission list, as the shell reports it.
struct FleetMissionEntry {
    int32_t date = 0;
    int32_t numShips = 0;
    int32_t freeCommandPoints = 0;
    std::string hero;
    // Played as a campaign sequence (not as one mission of the list).
    bool sequence = false;
    // The first mission of the sequence.
    bool first = false;
    // The list marks the entry before this one.
    bool previousMarked = false;
};

struct FleetConstructionHooks {
    // shell (the mission list): the current mission entry; false without one.
    bool (*currentMission)(FleetMissionEntry& out) = nullptr;
};
FleetConstructionHooks& GetFleetConstructionHooks();

class FleetConstructionMode : public UIMode {
public:
    static constexpr const char* kShipTemplate = "PurchaseShipThumbNail";

    explicit FleetConstructionMode(StandardContainer* parent);

    bool HandleEvent(UIEvent* event) override;
    bool Activate() override;
    bool Deactivate() override;

    void PopulateShips(const char* container);
    void PopulateFleet(const char* container);
    void PurchaseShip(const char* classFile);
    void SellShip(int32_t slot);
    void CheckSellShip();
    void ConfirmSellShip(int32_t slot);
    void PopulateUpgrade(const char* name);
    void PurchaseUpgrade(const char* name);
    void PopulateShipData(const char* classFile);
    void PopulateFleetShipData(int32_t slot);
    void SaveCampaignState();

    // The classes the screen offers, in its order: the race's, inside the
    // era window, with a cost above 0; by "showclass" (no case) descending,
    // equal ones cheaper first.
    std::vector<const CraftClass*> EligibleClasses() const;
    // What decommissioning a ship gives back, before the floor.
    static float RefundValue(const FleetObject& ship, const CraftClass& craftClass);
    static int32_t Refund(const FleetObject& ship, const CraftClass& craftClass);
    // The first upgrade of the ship's class of that name (no case) that the
    // ship lacks; null when none.
    static const Upgrade* FindUpgrade(const FleetObject& ship, const CraftClass& craftClass,
                                      const char* name);
    // A hero of a campaign game (not a skirmish) stays in the fleet.
    bool IsUnsellable(const CraftClass& craftClass) const;

    CampaignState& GetWorkingFleet() { return m_fleet; }
    const CampaignState& GetWorkingFleet() const { return m_fleet; }
    void SetWindow(int32_t race, int32_t firstYear, int32_t lastYear, int32_t slots) {
        m_race = race, m_firstYear = firstYear, m_lastYear = lastYear, m_slots = slots;
    }
    int32_t GetSlots() const { return m_slots; }
    int32_t GetFirstYear() const { return m_firstYear; }
    int32_t GetLastYear() const { return m_lastYear; }
    int32_t GetRace() const { return m_race; }
    // The game kind the mode answers for: 0 campaign, 1 skirmish, 2
    // multiplayer.
    static int32_t GameKind();
    // The slot index of an event: "val", or the value of the tag its "tag"
    // names.
    int32_t SlotOf(UIEvent* event) const;
    int32_t SelectedSlot() const;

private:
    const CraftClass* ShipClass(int32_t slot) const;
    void FillShipPanel(StandardComponent* panel, const CraftClass& c, const FleetObject* ship);
    bool IsCampaignGame() const { return GameKind() == 0; }

    CampaignState m_fleet;
    int32_t m_firstYear = 2150, m_lastYear = 2401;
    int32_t m_race = 0;
    int32_t m_slots = 0;
};

void RegisterFleetConstructionElements();
// A ship of the class joins the fleet, named from the class's names.
bool AddFleetShip(CampaignState& fleet, const CraftClass& craftClass);

// The progress a campaign carries from one mission to the next: names, team,
// command points, the fleet roster of FleetObject records, date, difficulty,
// losses and the cheat mark. Saved as the "[SDCampaignState]" block.
//
// The craft class records, the transport and the campaign context belong to
// later subsystems; they are reached through the hooks of CampaignServices,
// which those subsystems install at start-up.
//
// Threads: the main thread.
// State: campaign state is carried between games; a game reads it when its
// fleets are spawned.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LDynArray.h"
#include "core/LStr.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/OdfId.h"

extern int cfg_InitialCommandPoints;

class CampaignState;

// What a campaign ship needs of its craft class record.
class FleetShipClass {
public:
    virtual ~FleetShipClass() = default;
    // The definition's name without extension ("f_highcrest").
    virtual const char* GetDefinitionName() const = 0;
    virtual int GetShipNameCount() const = 0;
    virtual const char* GetShipName(int index) const = 0;
    // The class's rotating name counter.
    virtual int& NameCounter() = 0;
    virtual float GetValue() const = 0;
    // The cost of an upgrade of the class's table; false when it has none.
    virtual bool FindUpgradeCost(int32_t upgradeId, float& cost) const = 0;
};

// A live craft as the fleet capture sees it.
struct FleetCraftInfo {
    // The entity kind bits: game object 0x4, craft 0x8.
    static constexpr uint32_t KIND_CRAFT = 0x8;
    static constexpr uint32_t KIND_GAMEOBJECT = 0x4;

    OdfId prjId;
    LStr name;
    int32_t nameIndex = 0;
    std::vector<int32_t> upgrades;  // installed upgrade ids, in the craft's order
    float value = 0.0f;
    uint32_t kindBits = 0;
    bool dead = false;
    bool excluded = false;
    uint32_t flags = 0;
};

struct CampaignServices {
    // GameObjectClass::FindRuntimeClass (the game object model): the craft class of an
    // object-definition id, null when the id names no craft class.
    FleetShipClass* (*findCraftClass)(OdfId prjId) = nullptr;
    // net (InstallNetHooks): the session transport is the plain single-player
    // one (a TransportLocal, not a skirmish's).
    bool (*isPlainSinglePlayer)() = nullptr;
    // The front-end campaign context's own state (the shell screens); may be null.
    CampaignState* (*contextState)() = nullptr;
    // The local player's team's craft, in the team's object order
    // (GetLocalPlayerTeam, EntityPointerManager::Lookup; object, installed
    // with its caller, the campaign's fleet capture of the shell).
    void (*localTeamCraft)(std::vector<FleetCraftInfo>& out) = nullptr;
};
CampaignServices& GetCampaignServices();

class FleetObject {
public:
    static constexpr int kMaxUpgrades = 25;

    FleetObject();
    virtual ~FleetObject() = default;

    LStr GetName() const { return m_name; }
    void SetName(const char* name, int32_t index);
    int32_t GetNameIndex() const { return m_nameIndex; }
    OdfId GetPrjID() const { return m_prjId; }
    void SetPrjID(OdfId prjId) { m_prjId = prjId; }
    float GetValue() const { return m_value; }
    void SetValue(float value) { m_value = value; }
    int32_t GetUpgradeCount() const { return m_upgradeCount; }
    // -1 for an empty or invalid slot.
    int32_t GetUpgrade(int slot) const;
    bool HasUpgrade(int32_t id) const;
    // False when every slot is used.
    bool AddUpgrade(int32_t id, float cost);
    bool IsPlaced() const { return m_placed; }
    void SetPlaced(bool placed) { m_placed = placed; }
    int32_t GetCaptainVoice() const { return m_captainVoice; }
    void SetCaptainVoice(int32_t voice) { m_captainVoice = voice; }

    bool Write(FileWriter& writer) const;
    bool Read(FileReader& reader);

private:
    LStr m_name;
    int32_t m_nameIndex = 0;
    OdfId m_prjId;
    int32_t m_upgradeCount = 0;
    int32_t m_upgrades[kMaxUpgrades];
    bool m_placed = true;
    float m_value = 0.0f;
    int32_t m_captainVoice = -1;
};

class CampaignState {
public:
    static constexpr float kDevFleetCommandPoints = 1e7f;

    CampaignState();
    CampaignState(const CampaignState& other);
    CampaignState& operator=(const CampaignState&) = delete;
    virtual ~CampaignState();

    void Reset();
    void CopyFrom(const CampaignState& other);

    void SetCampaignName(const LStr& name) { m_campaignName = name; }
    const LStr& GetCampaignName() const { return m_campaignName; }
    void SetCurrentMission(const LStr& mission) { m_currentMission = mission; }
    const LStr& GetCurrentMission() const { return m_currentMission; }
    void ClearFleet() { m_fleet.DeleteAllAndFree(); }

    float GetCommandPoints() const;
    void SetCommandPoints(float points) { m_commandPoints = points; }
    void AddCommandPoints(float points);
    float GetInitialCommandPoints() const { return m_initialCommandPoints; }
    int32_t GetTeam() const { return m_team; }
    void SetTeam(int32_t team) { m_team = team; }
    int32_t GetNumLostShips() const { return m_numLostShips; }
    void SetNumLostShips(int32_t n) { m_numLostShips = n; }
    int32_t GetDifficulty() const { return m_difficulty; }
    void SetDifficulty(int32_t d) { m_difficulty = d; }
    // How often the player restarted the current mission; nothing counts
    // restarts yet, so it stays 0.
    int32_t GetMissionRetries() const { return m_missionRetries; }
    void SetMissionRetries(int32_t n) { m_missionRetries = n; }
    bool IsDevFleet() const { return m_devFleet; }
    void SetDevFleet(bool on) { m_devFleet = on; }
    bool IsCheater() const { return m_cheater; }
    void SetCheater(bool on) { m_cheater = on; }
    // 1 while a campaign file is loaded. Not saved.
    int32_t GetCampaignMarker() const { return m_campaignMarker; }
    void SetCampaignMarker(int32_t marker) { m_campaignMarker = marker; }
    // The profile's difficulty was raised between two missions. Not saved.
    bool IsRaisedDifficulty() const { return m_raisedDifficulty; }
    void SetRaisedDifficulty(bool on) { m_raisedDifficulty = on; }

    LDynArrayBase<FleetObject*>& GetFleet() { return m_fleet; }
    const LDynArrayBase<FleetObject*>& GetFleet() const { return m_fleet; }
    bool RemoveFleetShip(int32_t index);

    void GetDate(LCalendarTime& out) const { out = m_date; }
    void SetDate(const LCalendarTime& date) { m_date = date; }
    void SetDateNow();

    bool AddShip(OdfId prjId, bool allowReservedNames);
    bool AddShipNamed(OdfId prjId, int32_t nameIndex);
    bool AddShipWithUpgrades(OdfId prjId, int32_t nameIndex, int32_t count, const int32_t* upgradeIds);
    bool AddShipFromCraft(const FleetCraftInfo& craft);
    void CaptureFleet();
    // Picks an index into the class's ship names and advances its counter.
    int ChooseShipName(FleetShipClass& shipClass, bool allowReserved);

    bool Write(FileWriter& writer) const;
    bool Read(FileReader& reader);

private:
    bool NameCollides(const char* name, bool allowReserved) const;

    LStr m_campaignName;
    LStr m_currentMission;
    float m_commandPoints;
    int32_t m_team;
    int32_t m_numLostShips;
    int32_t m_difficulty;
    LDynArrayBase<FleetObject*> m_fleet;
    bool m_devFleet;
    LCalendarTime m_date;
    float m_initialCommandPoints;
    int32_t m_reserved;
    bool m_cheater;
    int32_t m_missionRetries = 0;
    int32_t m_campaignMarker = 0;
    bool m_raisedDifficulty = false;
};

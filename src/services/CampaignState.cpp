/*
 * Keeps a campaign's progress between missions and saves or loads it as a tagged block. The state
 * owns its ships through raw pointers in the fleet array, so ships are allocated when added and
 * deleted on removal, reset or capture. Craft classes, the transport and the live craft are
 * reached through hooks in one shared services record, and a missing hook is tolerated. New ships
 * take a name from a counter that the class shares, while the capture path copies the name from
 * the live craft.
 */
#include "services/CampaignState.h"

#include <cstring>

#include "core/LLog.h"

// Read at each Reset, so a changed value takes effect at the next one and leaves a running
// campaign alone.
LCONFIG_DEFINE_INT(cfg_InitialCommandPoints, 20000, true);

namespace {

LogSource s_commandPointsLog("LOG_COMMANDPOINTS");

// Refused to new ships unless the caller allows reserved names. The flagship's name below is
// refused in both cases.
const char* const kReservedNames[] = {"Aurelis", "CNV Aurelis", "CNV Steadrun", "CNV Pathmere",
                                      "CNV Brightwell"};
const char* const kFlagshipName = "CNV Palisade";

// The ship name at index, "" outside the list.
const char* NameAt(const FleetShipClass& cls, int index) {
    if (index < 0 || index >= cls.GetShipNameCount()) return "";
    const char* name = cls.GetShipName(index);
    return name ? name : "";
}

// Null both for an unknown id and while the hook is not installed; the add methods then return
// false without touching the fleet.
FleetShipClass* FindClass(OdfId prjId) {
    auto find = GetCampaignServices().findCraftClass;
    return find ? find(prjId) : nullptr;
}

}  // namespace

// Built on the first call, so installers can fill in the hooks whatever the order of static
// initialisation.
CampaignServices& GetCampaignServices() {
    static CampaignServices services;
    return services;
}

// ---------------------------------------------------------------------------

FleetObject::FleetObject() {
    // Matches the -1 that GetUpgrade returns for an unused slot.
    for (int32_t& u : m_upgrades) u = -1;
}

void FleetObject::SetName(const char* name, int32_t index) {
    m_name.Set(name);
    m_nameIndex = index;
}

int32_t FleetObject::GetUpgrade(int slot) const {
    return slot >= 0 && slot < m_upgradeCount ? m_upgrades[slot] : -1;
}

bool FleetObject::HasUpgrade(int32_t id) const {
    for (int i = 0; i < m_upgradeCount; ++i) {
        if (m_upgrades[i] == id) return true;
    }
    return false;
}

// The cost is added to the ship's value, so a caller sets the base value first. A full ship
// changes neither its list nor its value.
bool FleetObject::AddUpgrade(int32_t id, float cost) {
    if (m_upgradeCount >= kMaxUpgrades) return false;
    m_upgrades[m_upgradeCount++] = id;
    m_value += cost;
    return true;
}

// Each write stands before "&& ok", so later fields are still attempted after a failure and the
// result reports any failure. The order must match Read.
bool FleetObject::Write(FileWriter& w) const {
    bool ok = FileWriteLStr(w, m_name, "FleetObjName");
    ok = FileWriteInt(w, m_nameIndex, "FleetObjNameIndex") && ok;
    ok = m_prjId.Save(w, "PrjID") && ok;
    ok = FileWriteInt(w, m_upgradeCount, "m_upgradeCount") && ok;
    for (int i = 0; i < m_upgradeCount; ++i) ok = FileWriteInt(w, m_upgrades[i], "m_upgrades") && ok;
    ok = FileWriteFloat(w, m_value, "m_value") && ok;
    ok = FileWriteInt(w, m_captainVoice, "m_captainVoice") && ok;
    return ok;
}

// Fields that an older file lacks keep the values the object already had. The placed mark is not
// stored; a loaded ship counts as placed.
bool FleetObject::Read(FileReader& r) {
    if (!FileReadLStr(r, m_name) || !FileReadInt(r, m_nameIndex) || !m_prjId.Load(r)) return false;
    const int32_t version = r.GetVersion();
    if (version >= 3006) {
        int32_t count = 0;
        if (!FileReadInt(r, count)) return false;
        // Checked before the loop because the count indexes a fixed array of kMaxUpgrades slots.
        if (count < 0 || count > kMaxUpgrades) {
            LWARN("FleetObject::Read(): bad m_upgradeCount %d\n", int(count));
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            if (!FileReadInt(r, m_upgrades[i])) return false;
            // Raised with each id, so a read that breaks off leaves the count covering just the
            // ids that arrived.
            m_upgradeCount = i + 1;
        }
        m_upgradeCount = count;
    }
    if (version >= 3018 && !FileReadFloat(r, m_value)) return false;
    if (version >= 3021 && !FileReadInt(r, m_captainVoice)) return false;
    m_placed = true;
    return true;
}

// ---------------------------------------------------------------------------

CampaignState::CampaignState() { Reset(); }

// Reset first gives values to the members that have no initialiser and leaves an empty fleet for
// CopyFrom to fill.
CampaignState::CampaignState(const CampaignState& other) {
    Reset();
    CopyFrom(other);
}

CampaignState::~CampaignState() { m_fleet.DeleteAllAndFree(); }

void CampaignState::Reset() {
    m_campaignName.Set(nullptr);
    m_currentMission.Set(nullptr);
    m_commandPoints = float(cfg_InitialCommandPoints);
    m_team = 0;
    m_numLostShips = 0;
    m_difficulty = 1;
    m_fleet.DeleteAllAndFree();
    m_devFleet = false;
    LGetLocalTime(m_date);
    m_initialCommandPoints = float(cfg_InitialCommandPoints);
    m_reserved = 0;
    m_cheater = false;
    m_campaignMarker = 0;
    m_raisedDifficulty = false;
}

// Makes a deep copy: each ship is duplicated, so the two states never share or delete the same
// object.
void CampaignState::CopyFrom(const CampaignState& other) {
    // Without this test a self-copy would delete the fleet it is about to read.
    if (&other == this) return;
    m_campaignName = other.m_campaignName;
    m_currentMission = other.m_currentMission;
    m_commandPoints = other.m_commandPoints;
    m_team = other.m_team;
    m_missionRetries = other.m_missionRetries;
    m_difficulty = other.m_difficulty;
    m_numLostShips = other.m_numLostShips;
    m_devFleet = other.m_devFleet;
    m_date = other.m_date;
    m_cheater = other.m_cheater;
    m_reserved = other.m_reserved;
    m_campaignMarker = other.m_campaignMarker;
    m_raisedDifficulty = other.m_raisedDifficulty;
    // The copy's starting balance is the source's current one: a source that began with 20000 and
    // now holds 14500 gives 14500 here.
    m_initialCommandPoints = other.m_commandPoints;
    m_fleet.DeleteAllAndFree();
    for (const FleetObject* ship : other.m_fleet) {
        FleetObject* copy = new FleetObject(*ship);
        // The captain voice is not carried over; -1 is also the default of a new ship.
        copy->SetCaptainVoice(-1);
        if (m_fleet.Add(copy) < 0) delete copy;
    }
}

// The dev fleet hides the real balance without changing it, so switching the mode off shows the
// stored points again.
float CampaignState::GetCommandPoints() const {
    return m_devFleet ? kDevFleetCommandPoints : m_commandPoints;
}

void CampaignState::AddCommandPoints(float points) {
    const float sum = m_commandPoints + points;
    LLOG(s_commandPointsLog, LOG_LOG,
         "[CampaignState::AddCommandPoints]\n\tCurrent:\t%f\n\tPoints to add:\t%f\n\tTotal: \t%f\n\n",
         double(m_commandPoints), double(points), double(sum));
    m_commandPoints = sum;
    auto context = GetCampaignServices().contextState;
    // The total is assigned, not the points added, so nothing is counted twice when the context's
    // state is this same object.
    if (CampaignState* own = context ? context() : nullptr) own->m_commandPoints = sum;
}

// Deletes the ship and closes the gap, keeping the order. Indices above the removed one drop by
// one, and pointers to that ship become invalid.
bool CampaignState::RemoveFleetShip(int32_t index) {
    if (index < 0 || index >= m_fleet.Count()) return false;
    delete m_fleet[index];
    const int32_t last = m_fleet.Count() - 1;
    for (int32_t i = index; i < last; ++i) m_fleet[i] = m_fleet[i + 1];
    return m_fleet.SetSize(last);
}

void CampaignState::SetDateNow() { LGetLocalTime(m_date); }

// Compares without regard to case, against the fleet first and then the fixed names.
bool CampaignState::NameCollides(const char* name, bool allowReserved) const {
    for (const FleetObject* ship : m_fleet) {
        if (EqualsNoCase(ship->GetName().c_str(), name)) return true;
    }
    if (!allowReserved) {
        for (const char* reserved : kReservedNames) {
            if (EqualsNoCase(name, reserved)) return true;
        }
    }
    return EqualsNoCase(name, kFlagshipName);
}

// Tries the class's names from its counter onwards and takes the first that does not collide. With
// 5 names, counter 2 and names 2 and 3 taken, it returns 4 and leaves the counter at 3. The
// counter belongs to the class, so it moves on even if the ship is not added afterwards.
int CampaignState::ChooseShipName(FleetShipClass& cls, bool allowReserved) {
    const int names = cls.GetShipNameCount();
    // At least 1, so the remainders below never divide by zero for a class without names.
    const int modulus = names > 0 ? names : 1;
    int& counter = cls.NameCounter();
    if (counter < 0 || counter >= modulus) counter = 0;

    bool fixedIndex = false;
    int index = 0;
    if (EqualsNoCase(cls.GetDefinitionName(), "f_highcrest")) {
        int same = 0;
        for (const FleetObject* ship : m_fleet) {
            const FleetShipClass* shipClass = FindClass(ship->GetPrjID());
            if (shipClass && EqualsNoCase(shipClass->GetDefinitionName(), "f_highcrest")) ++same;
        }
        // The new ship is not in the fleet yet, so this is the fourth of its class. It gets index
        // 3 with no collision test.
        if (same == 3) {
            index = 3;
            fixedIndex = true;
        }
    }
    if (!fixedIndex) {
        int candidate = counter;
        bool found = false;
        for (int tries = 0; tries < modulus; ++tries) {
            if (!NameCollides(NameAt(cls, candidate), allowReserved)) {
                found = true;
                break;
            }
            // Every name is a candidate, the last one included.
            candidate = (candidate + 1) % modulus;
        }
        // With every name taken a duplicate is accepted: the one after the counter.
        index = found ? candidate : (counter + 1) % modulus;
    }
    counter = (counter + 1) % modulus;
    // Reached with the flagship's name just through the duplicate fallback, since the search above
    // rejects it. The counter then stays on the name chosen instead of one past the old position.
    if (!fixedIndex && EqualsNoCase(NameAt(cls, index), kFlagshipName)) {
        // Bounded: a list of nothing but the flagship's name ends where it began.
        for (int step = 0; step < modulus; ++step) {
            counter = (counter + 1) % modulus;
            if (!EqualsNoCase(NameAt(cls, counter), kFlagshipName)) break;
        }
        index = counter;
    }
    return index;
}

bool CampaignState::AddShip(OdfId prjId, bool allowReservedNames) {
    FleetShipClass* cls = FindClass(prjId);
    if (!cls) return false;
    auto singlePlayer = GetCampaignServices().isPlainSinglePlayer;
    // Reserved names are also open when the session is not plain single-player. Without the hook
    // the caller's flag decides alone.
    const bool reserved = allowReservedNames || (singlePlayer && !singlePlayer());
    FleetObject* ship = new FleetObject;
    ship->SetPrjID(prjId);
    const int index = ChooseShipName(*cls, reserved);
    ship->SetName(NameAt(*cls, index), index);
    ship->SetValue(cls->GetValue());
    // Unlike the other add methods, this one leaves the ship unplaced.
    ship->SetPlaced(false);
    if (m_fleet.Add(ship) < 0) {
        delete ship;
        return false;
    }
    return true;
}

bool CampaignState::AddShipNamed(OdfId prjId, int32_t nameIndex) {
    return AddShipWithUpgrades(prjId, nameIndex, 0, nullptr);
}

bool CampaignState::AddShipWithUpgrades(OdfId prjId, int32_t nameIndex, int32_t count,
                                        const int32_t* upgradeIds) {
    FleetShipClass* cls = FindClass(prjId);
    if (!cls) return false;
    FleetObject* ship = new FleetObject;
    ship->SetPrjID(prjId);
    ship->SetName(NameAt(*cls, nameIndex), nameIndex);
    // Set before the upgrades, whose costs add to it: a class value of 1000 with upgrades of 200
    // and 300 gives 1500.
    ship->SetValue(cls->GetValue());
    ship->SetPlaced(true);
    if (count >= 1 && count <= 115 && upgradeIds) {
        for (int32_t i = 0; i < count; ++i) {
            // Starts at 0 for each upgrade, so the cost of the one before cannot carry over.
            float cost = 0.0f;
            cls->FindUpgradeCost(upgradeIds[i], cost);
            ship->AddUpgrade(upgradeIds[i], cost);
        }
    }
    if (m_fleet.Add(ship) < 0) {
        delete ship;
        return false;
    }
    return true;
}

bool CampaignState::AddShipFromCraft(const FleetCraftInfo& craft) {
    if (!FindClass(craft.prjId)) return false;
    FleetObject* ship = new FleetObject;
    ship->SetPrjID(craft.prjId);
    ship->SetName(craft.name.c_str(), craft.nameIndex);
    // The roster keeps the craft's upgrades last installed first.
    for (auto it = craft.upgrades.rbegin(); it != craft.upgrades.rend(); ++it) {
        if (!ship->AddUpgrade(*it, 0.0f)) break;
    }
    // Replaces the value after the upgrades, which were added at cost 0; the live craft's own
    // figure is taken as it is.
    ship->SetValue(craft.value);
    ship->SetPlaced(true);
    if (m_fleet.Add(ship) < 0) {
        delete ship;
        return false;
    }
    return true;
}

// Replaces the roster with the local team's living craft. The old fleet is deleted first, so it
// ends empty if the hook is missing.
void CampaignState::CaptureFleet() {
    m_fleet.DeleteAllAndFree();
    auto list = GetCampaignServices().localTeamCraft;
    if (!list) return;
    std::vector<FleetCraftInfo> craft;
    list(craft);
    constexpr uint32_t kWanted = FleetCraftInfo::KIND_CRAFT | FleetCraftInfo::KIND_GAMEOBJECT;
    for (const FleetCraftInfo& c : craft) {
        // Both kind bits are required: 0xC passes, 0x8 alone does not. Any one of the masked flag
        // bits excludes the craft.
        if (c.dead || c.excluded || (c.kindBits & kWanted) != kWanted || (c.flags & (0x20u | 0xF00u)) != 0) {
            continue;
        }
        AddShipFromCraft(c);
    }
}

bool CampaignState::Write(FileWriter& w) const {
    bool ok = FileWriteSection(w, "[SDCampaignState]");
    ok = FileWriteLStr(w, m_campaignName, "CampaignName") && ok;
    ok = FileWriteFloat(w, m_commandPoints, "CommandPoints") && ok;
    ok = FileWriteInt(w, m_team, "Team") && ok;
    ok = FileWriteLStr(w, m_currentMission, "currentMission") && ok;
    ok = FileWriteInt(w, m_fleet.Count(), "NumFleetObjs") && ok;
    for (const FleetObject* ship : m_fleet) ok = ship->Write(w) && ok;
    ok = FileWriteBool(w, m_devFleet, "DevFleet") && ok;
    ok = FileWriteTime(w, m_date, "date") && ok;
    ok = FileWriteInt(w, m_difficulty, "difficulty") && ok;
    ok = FileWriteInt(w, m_numLostShips, "numLostShips") && ok;
    ok = FileWriteBool(w, m_cheater, "cheater") && ok;
    return ok;
}

// Loaded ships are appended, so the fleet should be empty beforehand. A failure returns at once
// and keeps what was read so far.
bool CampaignState::Read(FileReader& r) {
    int32_t ships = 0;
    if (!FileReadSection(r, "[SDCampaignState]") || !FileReadLStr(r, m_campaignName) ||
        !FileReadFloat(r, m_commandPoints) || !FileReadInt(r, m_team) || !FileReadLStr(r, m_currentMission) ||
        !FileReadInt(r, ships)) {
        return false;
    }
    // Every ship takes several entries; a count beyond the bytes left is bad.
    if (ships < 0 || ships > r.Remaining()) {
        LWARN("CampaignState::Read(): bad NumFleetObjs %d\n", int(ships));
        return false;
    }
    for (int32_t i = 0; i < ships; ++i) {
        FleetObject* ship = new FleetObject;
        if (!ship->Read(r) || m_fleet.Add(ship) < 0) {
            // The ship is not in the fleet on either failure, so it must be freed here.
            delete ship;
            return false;
        }
    }
    if (!FileReadBool(r, m_devFleet)) return false;
    const int32_t version = r.GetVersion();
    if (version >= 3008) {
        if (!FileReadTime(r, m_date)) return false;
    } else {
        // Files before 3008 hold no date, so the time of loading stands in for it.
        SetDateNow();
    }
    if (version >= 3009 && (!FileReadInt(r, m_difficulty) || !FileReadInt(r, m_numLostShips))) return false;
    if (version >= 3019 && !FileReadBool(r, m_cheater)) return false;
    return true;
}

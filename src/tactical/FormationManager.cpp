/*
 * Turns a move or form-up for a list of ship handles into one command per ship. The handles are
 * resolved to copied ship data, split into groups by nearness, and each group is matched to a
 * formation's slots, given a leader and sent its orders slot by slot. The Formation objects in the
 * table are shared and hold the slot assignments of the group being handled, so groups are worked
 * one after another and each starts by clearing them. Service entries are tested before each call,
 * so an unset one is passed over. Save and Load carry just the formations added at run time.
 */
#include "tactical/FormationManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/LDetMath.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "core/Matrix34.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/IParser.h"
#include "net/AiCmdInfo.h"

// The limit is exclusive and is measured to a group's running centre, not to its nearest ship. A
// ship exactly 1200 away opens a new group.
float cfg_MAX_DISTANCE_FROM_CLUSTER = 1200.0f;

namespace {
FormationManager* s_manager = nullptr;

// 16 - 6 = 10 entries. Load refuses a larger count, which Save can't produce because it counts the
// same entries.
constexpr int32_t kMaxDynamic = FormationManager::kTableSize - FormationManager::kFirstDynamic;
// The form-up command word.
constexpr int32_t kFormUpCommand = CMD_FORMFORMATION;

FormationServices& Services() { return GetFormationServices(); }

bool IsComputer(int32_t team) { return Services().isComputerTeam && Services().isComputerTeam(team); }

// The out flag is cleared first, so callers may read it even when the fleet is -1 or the service
// is unset.
bool UserFleet(int32_t fleet, bool& formationless) {
    formationless = false;
    return fleet >= 0 && Services().isUserFormationFleet &&
           Services().isUserFormationFleet(fleet, formationless);
}

// Returns copies in the order of the handles, leaving out those that describe refuses. Later
// changes to formationSlot stay in the copies; the craft learns its slot only through the setSlot
// service.
std::vector<FormationShip> Resolve(const uint32_t* handles, int32_t count) {
    std::vector<FormationShip> ships;
    if (!handles || count <= 0 || !Services().describe) return ships;
    for (int32_t i = 0; i < count; ++i) {
        FormationShip ship;
        if (Services().describe(handles[i], ship)) {
            ship.handle = handles[i];
            // Without a craft process a ship groups as the sheet and keeps no slot.
            if (!ship.hasProcess) {
                ship.formationNum = 3;
                ship.formationSlot = -1;
                ship.formationLeader = 0;
            }
            ships.push_back(ship);
        }
    }
    return ships;
}

std::vector<uint32_t> HandlesOf(const std::vector<FormationShip>& ships) {
    std::vector<uint32_t> handles;
    handles.reserve(ships.size());
    for (const FormationShip& s : ships) handles.push_back(s.handle);
    return handles;
}

// Gives 0 for an empty list; ScaleFor then falls back on its floor of 28.
float LargestRadius(const std::vector<FormationShip>& ships) {
    float r = 0.0f;
    for (const FormationShip& s : ships) r = std::max(r, s.radius);
    return r;
}

// Rotates only. Callers add the group centre or the leader's position themselves.
Vector3 FrameTimes(const Matrix34& frame, const Vector3& v) {
    Vector3 out;
    Matrix34::RotateVector(out, frame, v);
    return out;
}

double Distance(const Vector3& a, const Vector3& b) { return std::sqrt((a - b).LengthSquared()); }
}  // namespace

// One instance serves the whole program and is returned by reference, so whoever installs the
// entries writes straight into it.
FormationServices& GetFormationServices() {
    static FormationServices services;
    return services;
}

// The first ship accepted fixes the group's formation, fleet and player flag; later ships only
// move the centre. The running sum keeps the centre an exact mean without walking the list: ships
// at x = 0 and x = 1000 give 500.
bool ShipGroup::Add(const FormationShip& ship) {
    if (ship.starbase || ship.engineDisabled || ship.derelict) return false;
    ships.push_back(ship);
    m_sum += ship.position;
    if (ships.size() == 1) {
        centre = ship.position;
        formation = ship.formationNum;
        fleetId = ship.fleetId;
        playerGroup = !IsComputer(ship.team);
    } else {
        centre = m_sum / float(ships.size());
    }
    return true;
}

// Rebuilds the sum from the list, because ships is public and can change without passing through
// Add. With no ships the old centre stays.
void ShipGroup::Recentre() {
    m_sum = Vector3();
    for (const FormationShip& s : ships) m_sum += s.position;
    if (!ships.empty()) centre = m_sum / float(ships.size());
}

// The handle of the ship nearest the centre, or 0 for an empty group. Handle 0 also marks "none
// yet" in the loop, so a real ship must not have it. On a tie the earlier ship wins.
uint32_t ShipGroup::CentreShip() const {
    uint32_t best = 0;
    double bestD = 0.0;
    for (const FormationShip& s : ships) {
        const double d = (s.position - centre).LengthSquared();
        if (!best || d < bestD) {
            best = s.handle;
            bestD = d;
        }
    }
    return best;
}

// Index 3 must hold the sheet, since that is the formation number Resolve gives a ship without a
// craft process.
FormationManager::FormationManager() {
    m_table[2] = new XFormation();
    m_table[3] = new SheetFormation();
}

FormationManager::~FormationManager() {
    for (Formation*& f : m_table) {
        delete f;
        f = nullptr;
    }
}

// Takes ownership in every case: a formation with an id outside 0..15 is deleted, not handed back.
// The old entry is freed before the new one goes in, so the pointer must not already be in the
// table. A file with id 2 or 3 replaces the built-in shape.
void FormationManager::Install(Formation* formation) {
    if (!formation || formation->m_formationID < 0 || formation->m_formationID >= kTableSize) {
        delete formation;
        return;
    }
    delete m_table[formation->m_formationID];
    m_table[formation->m_formationID] = formation;
}

void FormationManager::LoadFormationFiles(const char* folder) {
    LLOG(FormationsLog(), LOG_LOG, "Loading Formations From: %s\n", folder);
    if (!g_pDataFileSystem) return;
    const LFileSystem::Directory* dir = g_pDataFileSystem->FindDirectory(folder);
    if (!dir) return;
    for (int32_t i = 0; i < dir->m_files.Count(); ++i) {
        const LFileSystem::File* file = dir->m_files[i];
        const char* name = file->m_name.c_str();
        const size_t n = std::strlen(name);
        // The length test comes first so that name + n - 4 can't point before the start of a short
        // name. Case is ignored, so "WEDGE.FRM" is read too.
        if (n < 4 || strcasecmp(name + n - 4, ".frm") != 0) continue;
        LStr path;
        file->GetFullPath(path);
        IParser parser;
        if (parser.ParseFile(path.c_str()) != IParser::RESULT_OK) {
            LLOG(FormationsLog(), LOG_WARN, "Formation file %s does not parse\n", name);
            return;
        }
        Formation* formation = ReadFormationFile(parser);
        if (!formation) return;
        Install(formation);
    }
}

// Null both for an id outside the table and for an empty entry, so callers need one test. It also
// catches the -111 that a group holds before its first ship.
Formation* FormationManager::Get(int32_t id) const {
    return id >= 0 && id < kTableSize ? m_table[id] : nullptr;
}

// Ignores case, and the lowest id wins when two formations share a name. A null name finds
// nothing.
Formation* FormationManager::FindFormationByName(const char* name) const {
    for (Formation* f : m_table)
        if (f && name && strcasecmp(f->m_name.c_str(), name) == 0) return f;
    return nullptr;
}

// Takes the lowest free id from 6 up and writes it into the formation, which must not be null.
// From then on the table owns it. When all ten entries are taken it returns -1 and the caller
// still owns the formation.
int32_t FormationManager::AddDynamicFormation(Formation* formation) {
    for (int32_t id = kFirstDynamic; id < kTableSize; ++id)
        if (!m_table[id]) {
            m_table[id] = formation;
            formation->m_formationID = id;
            return id;
        }
    return -1;
}

// Puts each ship in the nearest group that will have it, or opens a new one. The centre moves as
// ships join, so the order of the ships matters. With ships at x = 0, 1000 and 2100, the second
// joins the first and the centre becomes 500; the third is then 1600 away and starts its own
// group.
std::vector<ShipGroup> FormationManager::GroupShips(const std::vector<FormationShip>& ships,
                                                    bool force) const {
    std::vector<ShipGroup> groups;  // newest first
    for (const FormationShip& ship : ships) {
        // The same test as in ShipGroup::Add, needed here because a refusal there would still
        // leave an empty group in the list.
        if (ship.starbase || ship.engineDisabled || ship.derelict) continue;
        bool shipFormless = false;
        const bool shipUser = UserFleet(ship.fleetId, shipFormless);
        bool qualify = false;
        int32_t best = -1;
        double bestD = double(cfg_MAX_DISTANCE_FROM_CLUSTER);
        for (size_t g = 0; g < groups.size(); ++g) {
            ShipGroup& group = groups[g];
            // A forced grouping goes by distance alone; otherwise a ship joins only a group that
            // has its own formation number.
            if (!force && ship.formationNum != group.formation) continue;
            bool groupFormless = false;
            const bool groupUser = UserFleet(group.fleetId, groupFormless);
            if (shipUser) {
                if (!groupUser && shipFormless) {
                    group.mixed = true;
                    qualify = true;
                } else if (groupUser && shipFormless && groupFormless) {
                    // The mixed mark matters later: MoveGroup won't keep the old slots of a mixed
                    // group and assigns them afresh.
                    if (ship.fleetId != group.fleetId) group.mixed = true;
                    qualify = true;
                }
            } else if (groupUser && groupFormless) {
                group.mixed = true;
                qualify = true;
            }
            if (!(force || qualify || IsComputer(ship.team) || ship.fleetId == group.fleetId)) continue;
            const double d = Distance(ship.position, group.centre);
            if (d < bestD) {
                bestD = d;
                best = int32_t(g);
            }
        }
        if (best >= 0) {
            groups[size_t(best)].Add(ship);
        } else {
            ShipGroup group;
            group.Add(ship);
            // Inserting at the front shifts the indices of the other groups, which is harmless
            // because best is worked out anew for each ship.
            groups.insert(groups.begin(), std::move(group));
        }
    }
    return groups;
}

// Greedy matching: slots are filled in index order, and each takes the nearest remaining ship of
// the first class in its priority list that has one. An early slot can therefore take a ship that
// a later slot lies closer to. Ships left over keep formationSlot -1. When it returns -1,
// leaderOffset is left untouched.
int32_t FormationManager::AssignSlots(std::vector<FormationShip>& ships, const Vector3& centre,
                                      Formation& formation, float scale, Vector3& leaderOffset) const {
    formation.ClearAssignments();
    for (FormationShip& s : ships) s.formationSlot = -1;
    Vector3 heading;
    for (const FormationShip& s : ships) heading += s.forward;
    // Ships facing opposite ways cancel out. Below a length of 0.1 the sum gives no usable
    // direction, and dividing by it could mean dividing by zero, so +z is used.
    if (heading.LengthSquared() < 0.01)
        heading = Vector3(0.0f, 0.0f, 1.0f);
    else
        heading = heading / float(heading.Length());
    Matrix34 frame;
    Matrix34LookDirection(frame, Vector3(), heading);
    const Terramap& map = GetTerramap();
    // Starting value for the nearest-ship search. The comparison is strict, so a ship this far
    // from the slot or farther is not matched.
    const double bound = double(map.maxX) + double(map.maxZ);
    std::vector<size_t> remaining;
    for (size_t k = 0; k < ships.size(); ++k) remaining.push_back(k);
    for (int32_t i = 0; i < formation.m_positionCount && !remaining.empty(); ++i) {
        FormationSlot& slot = formation.slots[size_t(i)];
        const Vector3 target = FrameTimes(frame, slot.position * scale) + centre;
        for (int32_t p = 0; p < FormationSlot::kPriorities; ++p) {
            const int32_t code = slot.priorities[p];
            // The end code closes the list, and the slot stays free if nothing matched before it.
            // With priorities 2, 8 the slot takes a cruiser or nobody; with 2, 9 it takes a
            // cruiser if one remains, otherwise the nearest ship of any class.
            if (code == FCLASS_END) break;
            int32_t found = -1;
            double bestD = bound;
            for (size_t r = 0; r < remaining.size(); ++r) {
                const FormationShip& s = ships[remaining[r]];
                if (code != FCLASS_ANY && s.classCode != code) continue;
                const double d = Distance(s.position, target);
                if (d < bestD) {
                    bestD = d;
                    found = int32_t(r);
                }
            }
            if (found >= 0) {
                FormationShip& s = ships[remaining[size_t(found)]];
                slot.ship = s.handle;
                s.formationSlot = i;
                if (Services().setSlot) Services().setSlot(s.handle, i, scale, formation.m_formationID);
                // Removing the ship here keeps it from being given a second slot. The found index
                // refers to remaining, not to ships.
                remaining.erase(remaining.begin() + found);
                break;
            }
            if (code == FCLASS_ANY) break;
        }
    }
    int32_t leader = -1;
    int32_t bestRank = 0;
    for (size_t k = 0; k < ships.size(); ++k) {
        const int32_t slot = ships[k].formationSlot;
        if (slot < 0) continue;
        const int32_t rank = formation.slots[size_t(slot)].leaderRank;
        // The lowest rank leads. The strict comparison leaves a tie with the ship that comes first
        // in the list.
        if (leader < 0 || rank < bestRank) {
            leader = int32_t(k);
            bestRank = rank;
        }
    }
    if (leader >= 0)
        leaderOffset = formation.slots[size_t(ships[size_t(leader)].formationSlot)].position * scale;
    return leader;
}

// Settles the fleet first, then the slots and the leader, then sends the orders. The fleet has to
// come first because its id may change here, and the lead ship must be set on the final one.
void FormationManager::MoveGroup(int32_t kind, ShipGroup& group, const Vector3& point, int32_t follow,
                                 int32_t shipCount, int32_t formationId, bool formUp, bool voiceOvers) {
    Formation* formation = Get(formationId);
    if (group.ships.empty() || !formation) return;
    formation->ClearAssignments();
    group.Recentre();
    int32_t fleet = group.fleetId;
    // Recorded before the calls below can replace the id, so a fleet made during this move doesn't
    // count as one with old slots to keep.
    const bool fleetExisted = fleet >= 0;
    bool formationless = false;
    const std::vector<uint32_t> handles = HandlesOf(group.ships);
    if (group.playerGroup && fleet >= 0 && UserFleet(fleet, formationless) && Services().fleetOfGroup)
        fleet = Services().fleetOfGroup(fleet, handles.data(), int32_t(handles.size()));
    // Reached by a player group that had no fleet, and also by one for which fleetOfGroup returned
    // -1.
    if (group.playerGroup && fleet < 0 && Services().newUserFleet)
        fleet =
            Services().newUserFleet(formationId, handles.data(), int32_t(handles.size()), point, true, false);
    // The largest ship sets the spacing for the whole group. With a shipRadius of 2, a largest
    // radius of 20 gives 28 / 2 = 14, and one of 40 gives 20.
    const float scale = formation->ScaleFor(LargestRadius(group.ships));

    int32_t leader = -1;
    Vector3 leaderOffset;
    bool kept = false;
    if (!formUp && group.playerGroup && fleetExisted && !group.mixed) {
        // The slots of the last move stay while every ship names a distinct one.
        kept = true;
        for (const FormationShip& s : group.ships) {
            const int32_t slot = s.formationSlot;
            // A slot that already holds a ship was named twice. For ships naming slots 0, 1, 1 the
            // third finds slot 1 taken, and the whole group is assigned afresh. This relies on the
            // assignments having been cleared above.
            if (slot < 0 || slot >= formation->m_positionCount || formation->slots[size_t(slot)].ship) {
                kept = false;
                break;
            }
            formation->slots[size_t(slot)].ship = s.handle;
        }
        if (kept) {
            int32_t bestRank = 0;
            for (size_t k = 0; k < group.ships.size(); ++k) {
                const FormationShip& s = group.ships[k];
                // A ship recorded as its own leader goes on leading whatever its rank. Only when
                // there is none does the lowest rank decide, as in AssignSlots.
                if (s.formationLeader == s.handle) {
                    leader = int32_t(k);
                    break;
                }
                const int32_t rank = formation->slots[size_t(s.formationSlot)].leaderRank;
                if (leader < 0 || rank < bestRank) {
                    leader = int32_t(k);
                    bestRank = rank;
                }
            }
            leaderOffset =
                formation->slots[size_t(group.ships[size_t(leader)].formationSlot)].position * scale;
        } else {
            formation->ClearAssignments();
        }
    }
    if (!kept) leader = AssignSlots(group.ships, group.centre, *formation, scale, leaderOffset);
    // No ship got a slot, so there is nobody to lead and no order is sent.
    if (leader < 0) return;
    const uint32_t leaderHandle = group.ships[size_t(leader)].handle;

    Vector3 orientation(0.0f, 0.0f, 1.0f);
    bool userFleetFormless = false;
    if (group.playerGroup && UserFleet(fleet, userFleetFormless) && Services().setLeadShip)
        Services().setLeadShip(fleet, leaderHandle);
    if (!voiceOvers && fleet >= 0) {
        if (Services().setLeadShip) Services().setLeadShip(fleet, leaderHandle);
        Vector3 o;
        if (Services().fleetOrientation && Services().fleetOrientation(fleet, o)) orientation = o;
    }
    IssueSlotOrders(kind, *formation, group.ships, leader, leaderOffset, point, orientation, scale, follow,
                    shipCount, formUp, voiceOvers);
}

// Walks the slots, not the ships, so a ship without a slot gets no order. The setCommand parameter
// differs by case: the formation id for a form-up, the ship count for the leader of a move, and
// the follow value for the other ships.
void FormationManager::IssueSlotOrders(int32_t kind, Formation& formation,
                                       const std::vector<FormationShip>& ships, int32_t leader,
                                       const Vector3& leaderOffset, const Vector3& destination,
                                       const Vector3& orientation, float scale, int32_t follow,
                                       int32_t shipCount, bool formUp, bool voiceOvers) {
    formation.FindMiddleSlot();
    const FormationShip& lead = ships[size_t(leader)];
    // A form-up gathers around the place where the leader already is; the destination and the kind
    // of order play no part in it.
    const Vector3 target = formUp ? lead.position : destination;
    Matrix34 frame;
    Matrix34LookDirection(frame, Vector3(), orientation);
    int32_t given = 0;
    for (int32_t i = 0; i < formation.m_positionCount && given < shipCount; ++i) {
        const uint32_t handle = formation.slots[size_t(i)].ship;
        if (!handle) continue;
        const FormationShip* ship = nullptr;
        for (const FormationShip& s : ships)
            if (s.handle == handle) ship = &s;
        if (!ship) continue;
        ++given;
        // The offset from the leader, which is zero for the leader itself. With a scale of 14, a
        // leader slot at (0, 0, 2) and another at (1, 0, 0), the second ship gets (14, 0, -28).
        const Vector3 rel = formation.slots[size_t(i)].position * scale - leaderOffset;
        if (formUp) {
            // Form-up points are world positions, so the offset is turned by the orientation and
            // added to the leader's position. Followers in a move get the offset unturned,
            // together with the leader's handle.
            if (Services().setCommand)
                Services().setCommand(handle, kFormUpCommand, lead.handle, FrameTimes(frame, rel) + target,
                                      formation.m_formationID, voiceOvers);
        } else if (handle == lead.handle) {
            // A leader already at warp has a new warp order stored as pending instead of replacing
            // its current command. Other kinds of order go to it directly.
            if (ship->atWarp && kind == CMD_GO_WARP) {
                if (Services().pushPendingWarp) Services().pushPendingWarp(handle, kind, target);
            } else if (Services().setCommand) {
                Services().setCommand(handle, kind, 0, target, shipCount, voiceOvers);
            }
        } else if (!ship->atWarp && Services().setCommand) {
            Services().setCommand(handle, CMD_FOLLOW, lead.handle, rel, follow, voiceOvers);
        }
    }
}

// The first group heads for the destination itself, and each later one for a point farther to the
// side, so that groups don't arrive on top of each other.
void FormationManager::MoveGroupInFormation(int32_t kind, const Vector3& destination, const uint32_t* handles,
                                            int32_t count, int32_t follow, int32_t formationOverride,
                                            bool voiceOvers) {
    const std::vector<FormationShip> ships = Resolve(handles, count);
    if (ships.empty()) return;
    // The mean direction: a plain mean of the angles points backwards near +-pi.
    float sumSin = 0.0f, sumCos = 0.0f;
    // Adding sines and cosines averages the directions as vectors. For 170 and -170 degrees the
    // sines cancel and the cosines sum to about -1.97, which gives 180 degrees, where a plain mean
    // would give 0.
    for (const FormationShip& s : ships) {
        const float angle = LDetMath::Atan2F(destination.z - s.position.z, destination.x - s.position.x);
        sumSin += LDetMath::SinF(angle);
        sumCos += LDetMath::CosF(angle);
    }
    const float heading = LDetMath::Atan2F(sumSin, sumCos);
    std::vector<ShipGroup> groups = GroupShips(ships, false);
    // The horizontal direction at right angles to the heading. For travel along +z the heading is
    // 90 degrees and the step points along +x.
    const Vector3 step =
        Vector3(LDetMath::SinF(heading), 0.0f, -LDetMath::CosF(heading)) * cfg_formationSpacing;
    Vector3 point = destination;
    for (ShipGroup& group : groups) {
        const int32_t n = int32_t(group.ships.size());
        MoveGroup(kind, group, point, follow, n,
                  formationOverride == -1 ? group.formation : formationOverride, false, voiceOvers);
        // The gap grows with the side of a square that would hold the group just ordered: 5 ships
        // move the next point by 3 spacings, 9 ships also by 3.
        point += step * std::ceil(std::sqrt(float(n)));
    }
}

// Groups the ships by distance alone and gathers each group at its most central ship. An unknown
// formation id does nothing at all.
void FormationManager::FormFormation(const uint32_t* handles, int32_t count, int32_t formation,
                                     bool newFleet) {
    const std::vector<FormationShip> ships = Resolve(handles, count);
    if (ships.empty() || !Get(formation)) return;
    std::vector<ShipGroup> groups = GroupShips(ships, true);
    for (ShipGroup& group : groups) {
        if (group.ships.empty()) continue;
        const uint32_t centreShip = group.CentreShip();
        Vector3 at;
        for (const FormationShip& s : group.ships)
            if (s.handle == centreShip) at = s.position;
        if (newFleet) {
            // A new user formation fleet gathers the group in its rally stage.
            if (Services().newUserFleet) {
                const std::vector<uint32_t> members = HandlesOf(group.ships);
                Services().newUserFleet(formation, members.data(), int32_t(members.size()), at, false, true);
            }
        } else {
            // With the form-up flag set, the point serves only as the rally place if MoveGroup has
            // to create a fleet; the ships themselves form on the leader.
            MoveGroup(CMD_GO, group, at, 0, int32_t(group.ships.size()), formation, true, false);
        }
    }
}

// Writes the count first, then one record per formation. Load reads the fields back in exactly
// this order, so both must change together. Ship assignments are not written.
bool FormationManager::Save(FileWriter& w) const {
    int32_t count = 0;
    for (int32_t id = kFirstDynamic; id < kTableSize; ++id)
        if (m_table[id]) ++count;
    if (!FileWriteInts(w, &count, 4, "count")) return false;
    for (int32_t id = kFirstDynamic; id < kTableSize; ++id) {
        const Formation* f = m_table[id];
        if (!f) continue;
        if (!FileWriteInts(w, &id, 4, "formationIndex") ||
            !FileWriteInts(w, &f->m_positionCount, 4, "m_positionCount") ||
            !FileWriteInts(w, &f->m_formationID, 4, "m_formationID") ||
            !FileWriteInts(w, &f->m_middleSlot, 4, "m_middleSlot") ||
            !FileWriteStdString(w, f->m_name, "m_name"))
            return false;
        // Load creates as many slots as m_positionCount says, so the number written here has to
        // equal it or the records that follow would be read out of place.
        for (const FormationSlot& slot : f->slots) {
            uint8_t raw[28];
            for (int32_t p = 0; p < FormationSlot::kPriorities; ++p) {
                const uint32_t v = uint32_t(slot.priorities[p]);
                // Lowest byte first, whatever the machine's own byte order: 9 becomes 09 00 00 00.
                for (int32_t b = 0; b < 4; ++b) raw[p * 4 + b] = uint8_t(v >> (8 * b));
            }
            if (!FileWriteBytes(w, raw, 28, "m_priorities") ||
                !FileWriteVectors(w, &slot.position, 12, "m_position") ||
                !FileWriteInts(w, &slot.leaderRank, 4, "m_leaderRank"))
                return false;
        }
    }
    return true;
}

// Checks the count, each index and each slot count before using them. A failure returns at once,
// and formations read before it stay in the table.
bool FormationManager::Load(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInts(r, &count, 4)) return false;
    if (count < 0 || count > kMaxDynamic) {
        LLOG(FormationsLog(), LOG_WARN, "Formations: a count of %d run-time formations is refused\n",
             int(count));
        return false;
    }
    for (int32_t n = 0; n < count; ++n) {
        int32_t id = 0, positions = 0, formationId = 0, middle = 0;
        if (!FileReadInts(r, &id, 4)) return false;
        if (id < kFirstDynamic || id >= kTableSize) {
            LLOG(FormationsLog(), LOG_WARN, "Formations: formationIndex %d is outside 6..15\n", int(id));
            return false;
        }
        if (!FileReadInts(r, &positions, 4)) return false;
        // Each slot takes at least 40 bytes: a count beyond what is left is refused.
        if (positions < 0 || int64_t(positions) * 40 > r.Remaining()) {
            LLOG(FormationsLog(), LOG_WARN, "Formations: m_positionCount %d is beyond the file\n",
                 int(positions));
            return false;
        }
        // Held by a unique_ptr until it is complete, so an early return frees it.
        auto f = std::make_unique<Formation>(positions);
        if (!FileReadInts(r, &formationId, 4) || !FileReadInts(r, &middle, 4) ||
            !FileReadStdString(r, f->m_name))
            return false;
        f->m_formationID = formationId;
        f->m_middleSlot = middle;
        for (FormationSlot& slot : f->slots) {
            uint8_t raw[28];
            if (!FileReadBytes(r, raw, 28) || !FileReadVectors(r, &slot.position, 12) ||
                !FileReadInts(r, &slot.leaderRank, 4))
                return false;
            for (int32_t p = 0; p < FormationSlot::kPriorities; ++p) {
                uint32_t v = 0;
                for (int32_t b = 0; b < 4; ++b) v |= uint32_t(raw[p * 4 + b]) << (8 * b);
                slot.priorities[p] = int32_t(v);
            }
        }
        // The old entry is dropped only once the new formation has been read in full.
        delete m_table[id];
        m_table[id] = f.release();
    }
    return true;
}

FormationManager* GetFormationManager() { return s_manager; }

// Any earlier manager is deleted first, so pointers to it or to its formations must not be kept
// across this call.
void CreateFormationManager() {
    delete s_manager;
    s_manager = new FormationManager();
    s_manager->LoadFormationFiles("formations");
}

// Clearing the pointer makes GetFormationManager return null afterwards and lets this be called
// twice.
void DeleteFormationManager() {
    delete s_manager;
    s_manager = nullptr;
}

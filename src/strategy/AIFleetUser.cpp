// The user formation fleet: a player's group held in formation behind its
// lead ship.
#include <cmath>
#include <cstdio>
#include <vector>

#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/GoalLookups.h"
#include "strategy/StrategicTeam.h"
#include "tactical/FormationManager.h"

namespace {

// GetStageName indexes this table with the stage number, so the order here has to follow the stage
// values. Each text takes exactly one integer, the fleet ID.
const char* const kUserStages[3] = {"\nk_USER_FORMATION_IDLE (%d)", "\nk_USER_FORMATION_RALLY (%d)",
                                    "\nk_USER_FORMATION_MOVE (%d)"};

// A craft that has no engine system at all counts as not failed; only engines that are present and
// disabled do.
bool EnginesFailed(const Craft& c) {
    const ShipSystem* engines = c.GetSystem(SYSTEM_ENGINES);
    return engines && engines->IsDisabled();
}

}  // namespace

// The factory is a function static, built on the first call, so every caller gets the same object
// and nothing depends on the order in which globals are set up.
AIFleetFactory& UserFormationFleetFactory() {
    static AIFleetKindFactory<UserFormationFleet> f("UserFormation");
    return f;
}

const AIFleetFactory* UserFormationFleet::GetFactory() const { return &UserFormationFleetFactory(); }

void UserFormationFleet::GetStageName(char* buffer, int32_t length) const {
    // A stage outside 0 to 2 falls back to entry 0, which keeps the table index in range.
    const int32_t s = m_UserFormationStage >= 0 && m_UserFormationStage < 3 ? m_UserFormationStage : 0;
    if (buffer && length > 0) std::snprintf(buffer, size_t(length), kUserStages[s], int(fleetID));
}

GameObject* UserFormationFleet::GetLeadShipObject() { return goals::LiveObject(leadShip); }

// Stores the stage first and then runs its entry action. The action runs on each call, even if the
// fleet is already in that stage, and a number without a case is stored and does nothing more.
void UserFormationFleet::SetStage(int32_t stage) {
    m_UserFormationStage = stage;
    switch (stage) {
        case k_USER_FORMATION_IDLE:
            LogStage("k_USER_FORMATION_IDLE");
            AIFleet::SetFormation(0);
            break;
        case k_USER_FORMATION_RALLY: {
            LogStage("k_USER_FORMATION_RALLY");
            std::vector<uint32_t> members;
            // Handles whose objects are gone stay in shipsInFleet but are not handed to the
            // formation manager.
            for (uint32_t h : shipsInFleet)
                if (goals::LiveObject(h)) members.push_back(h);
            // The manager's group leaves out starbases, failed engines and
            // derelicts, and forms around its centre ship.
            if (FormationManager* m = GetFormationManager(); m && !members.empty())
                m->FormFormation(members.data(), int32_t(members.size()), m_formation, false);
            // The start time is set even when there was no manager or no live member to form up.
            m_rallyStartTime = Now();
            break;
        }
        case k_USER_FORMATION_MOVE:
            LogStage("k_USER_FORMATION_MOVE");
            // Update measures arrival against this same ultimateDestination, so it has to be set
            // before this stage is entered.
            MoveInFormation(ultimateDestination, 2);
            break;
        default:
            break;
    }
}

// Sorts the leader's commands three ways: some are ignored, a single-ship move takes the leader
// out of the fleet, and the others are remembered. Without a live leader nothing is recorded.
void UserFormationFleet::OnLeaderCommand(const AiCmdInfo& command) {
    Craft* lead = goals::LiveCraft(leadShip);
    if (!lead) return;
    switch (command.what) {
        // Returning here leaves the remembered commands alone, so merely selecting the leader does
        // not change what IsWarping answers.
        case CMD_NONE:
        case CMD_DEFAULT:
        case CMD_SELECT:
            return;
        case CMD_GO_SINGLE:
        case CMD_GO_WARP_SINGLE:
            // The player sent the leader alone: it leaves, the rest get a
            // new leader at once.
            lead->ClearFleet();
            // The leaving craft is removed before the choice is made, so it is no longer a member
            // when the new leader is picked.
            RemoveShipByHandle(leadShip);
            ChooseLeadShip();
            GetLeadShipObject();
            return;
        default:
            break;
    }
    m_leadersCommandWhat = command.what;
    if (command.what == CMD_GO || command.what == CMD_GO_WARP) {
        // The path's last point (a point order's path is its point); a GO
        // with neither keeps the rally location.
        if (command.wherePtr && command.wherePtr->GetPointCount() > 0) {
            // The count was tested above 0, so the last index is valid. A last point that is not
            // finite leaves the rally location as it was.
            const Vector3& last = command.wherePtr->GetPoint(command.wherePtr->GetPointCount() - 1);
            if (IsFinite(last)) m_rallyLocation = last;
        } else if (command.HasPoint() && IsFinite(command.actualWhere)) {
            m_rallyLocation = command.actualWhere;
        }
        // Set for both kinds of GO, even when the command brought no usable place.
        m_lastMovementCommandWhat = command.what;
    }
}

// Either record is enough. After a warp GO followed by another kind of order, the first field has
// changed but the movement field still says warp; a later plain GO overwrites both and ends it.
bool UserFormationFleet::IsWarping() const {
    return m_leadersCommandWhat == CMD_GO_WARP || m_lastMovementCommandWhat == CMD_GO_WARP;
}

// Keeps a leader that is still in this fleet with working engines. One with failed engines is
// taken out before a new choice; one that already belongs to another fleet is left alone, and only
// the choice is made.
void UserFormationFleet::CheckLeader() {
    Craft* lead = goals::LiveCraft(leadShip);
    if (!lead) return;
    const bool ours = lead->GetFleetIndex() == fleetID;
    const bool failed = EnginesFailed(*lead);
    if (ours && !failed) return;
    if (ours && failed) {
        lead->ClearFleet();
        RemoveShipByHandle(leadShip);
    }
    ChooseLeadShip();
    GetLeadShipObject();
}

// Returns this fleet when there is nothing to split off or the group is as large as the fleet;
// otherwise a new fleet with the same formation holds the group. Callers must use the returned
// fleet, not assume a new one.
UserFormationFleet* UserFormationFleet::Split(const uint32_t* ships, int32_t count) {
    if (shipsInFleet.empty() || !ships || count <= 0 || count == int32_t(shipsInFleet.size())) return this;
    auto* split = new UserFormationFleet(m_formation);
    for (int32_t i = 0; i < count; ++i) split->AddShip(ships[i]);
    if (m_formationlessMove) split->m_formationlessMove = true;
    // The old leader may have been among the ships just added to the new fleet, so this fleet's
    // leader is checked at once.
    CheckLeader();
    return split;
}

void UserFormationFleet::Update(float seconds) {
    AIFleet::Update(seconds);
    CheckLeader();
    if (m_UserFormationStage != k_USER_FORMATION_MOVE || shipsInFleet.empty()) return;
    // Squared in double so that distances can be compared without a square root.
    const double r2 = double(kArrivalRadius) * double(kArrivalRadius);
    const float members = float(shipsInFleet.size());
    int32_t far = 0;
    for (uint32_t h : shipsInFleet) {
        const Craft* c = goals::LiveCraft(h);
        // Dead members and those within the radius are skipped, yet both still count in members,
        // so a lost ship cannot hold up arrival.
        if (!c || Vector3DistanceSquared(c->GetPosition(), ultimateDestination) <= r2) continue;
        // The move goes on as soon as the far share reaches kFarShare. In a fleet of 8 each
        // distant ship adds 0.125.
        if (float(++far) / members >= kFarShare) return;
    }
    SetStage(k_USER_FORMATION_IDLE);
}

bool UserFormationFleet::Save(FileWriter& w) {
    // Load reads these values by position and passes no names, so both sides must keep this order.
    // The chain stops at the first failed write.
    return AIFleet::Save(w) && FileWriteInt(w, m_formation, "m_formation") &&
           FileWriteVector(w, m_rallyLocation, "m_rallyLocation") &&
           FileWriteInt(w, m_UserFormationStage, "m_UserFormationStage") &&
           FileWriteInt(w, m_leadersCommandWhat, "m_leadersCommandWhat") &&
           FileWriteInt(w, m_lastMovementCommandWhat, "m_lastMovementCommandWhat") &&
           FileWriteBool(w, m_formationlessMove, "m_formationlessMove") &&
           FileWriteFloat(w, m_rallyStartTime, "m_rallyStartTime");
}

bool UserFormationFleet::Load(FileReader& r) {
    // The base part is read first and is already in place when a later check fails; the fields of
    // this class are assigned only after all of them were read and accepted.
    if (!AIFleet::Load(r)) return false;
    int32_t shape = 0, stage = 0, leaders = 0, movement = 0;
    Vector3 rally;
    bool formationless = false;
    float rallyStart = 0.0f;
    if (!FileReadInt(r, shape) || !FileReadVector(r, rally) || !FileReadInt(r, stage) ||
        !FileReadInt(r, leaders) || !FileReadInt(r, movement) || !FileReadBool(r, formationless) ||
        !FileReadFloat(r, rallyStart))
        return false;
    // The stage must be one SetStage knows, and both commands must lie in 0 to CMD_COUNT - 1.
    if (stage < k_USER_FORMATION_IDLE || stage > k_USER_FORMATION_MOVE || leaders < 0 ||
        leaders >= CMD_COUNT || movement < 0 || movement >= CMD_COUNT || !IsFinite(rally) ||
        !std::isfinite(rallyStart)) {
        LLOG(FLEET_LOG, LOG_WARN,
             "UserFormationFleet::Load(): fleet %d: stage %d, commands or rally refused\n", int(fleetID),
             int(stage));
        return false;
    }
    m_formation = shape;
    m_rallyLocation = rally;
    // Assigned directly and not through SetStage, so loading neither forms the ships up again nor
    // issues a new move.
    m_UserFormationStage = stage;
    m_leadersCommandWhat = leaders;
    m_lastMovementCommandWhat = movement;
    m_formationlessMove = formationless;
    m_rallyStartTime = rallyStart;
    return true;
}

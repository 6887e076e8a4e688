// Explore and move fleets, and the fixed order of this folder's factories.
#include <cmath>
#include <cstdio>

#include "net/AiCmdInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/BioPulseFleet.h"
#include "strategy/StrategicTeam.h"

namespace {

// Drives two stage machines, one that gathers a fleet, pauses and scatters it to scout, and one
// that carries a fleet to a point in formation, and lays down the order in which the fleet
// factories are registered. Each Update runs the base fleet's step first and then acts on the
// current stage, which moves on by a destination, a distance or a time test. The stage and the
// start times behind those tests are saved, so a loaded fleet resumes where it stood. The name
// tables must keep the order of the stage enums in the header.
const char* const kExploreStages[4] = {"\nk_EXPLORE_IDLE", "\nk_EXPLORE_RALLY", "\nk_EXPLORE_WAIT",
                                       "\nk_EXPLORE_SCOUT"};
const char* const kMoveStages[3] = {"\nk_MOVE_IDLE", "\nk_MOVE_FORMUP", "\nk_MOVE_TRANSIT"};

}  // namespace

// The factory is a function-local static, built on the first call, so GetFactory and the
// registration below hand out the same object.
AIFleetFactory& ExploreFleetFactory() {
    static AIFleetKindFactory<ExploreFleet> f("Explore");
    return f;
}
AIFleetFactory& MoveFleetFactory() {
    static AIFleetKindFactory<MoveFleet> f("Move");
    return f;
}

void RegisterAIFleetFactories() {
    // Clearing first lets a repeated call rebuild the same list instead of adding to the old one.
    // Being last, the bio pulse factory is the first one a lookup meets, and the strike force
    // factory the last.
    ClearAIFleetFactories();
    // Lookups go newest first: the order is the saved games' contract.
    RegisterAIFleetFactory(StrikeForceFleetFactory());
    RegisterAIFleetFactory(AttackFleetFactory());
    RegisterAIFleetFactory(DefendFleetFactory());
    RegisterAIFleetFactory(EscortFleetFactory());
    RegisterAIFleetFactory(ExploreFleetFactory());
    RegisterAIFleetFactory(MoveFleetFactory());
    // Planet captures save as "PlanetCapture"; "Siege" loads a siege fleet
    // (older saves wrote it for both kinds).
    RegisterAIFleetFactory(PlanetCaptureFleetFactory());
    RegisterAIFleetFactory(SiegeFleetFactory());
    RegisterAIFleetFactory(UserFormationFleetFactory());
    RegisterAIFleetFactory(BioPulseFleetFactory());
}

// ---- explore ----

const AIFleetFactory* ExploreFleet::GetFactory() const { return &ExploreFleetFactory(); }

void ExploreFleet::GetStageName(char* buffer, int32_t length) const {
    CopyStageName(buffer, length, kExploreStages, 4, m_ExploreStage);
}

void ExploreFleet::Update(float seconds) {
    AIFleet::Update(seconds);
    switch (m_ExploreStage) {
        case k_EXPLORE_IDLE:
            if (destinationSet) {
                m_ExploreStage = k_EXPLORE_RALLY;
                LogStage("k_EXPLORE_RALLY");
                // The rally point is a copy, so a destination changed later does not shift a rally
                // already under way.
                m_rallyLocation = ultimateDestination;
                WarpInFormation(m_rallyLocation, 2);
                m_rallyStartTime = Now();
            }
            break;
        case k_EXPLORE_RALLY:
            // Gathering within 250 ends the rally early; otherwise the time limit does, so a
            // straggler cannot hold the fleet here for good. With a start time of 40, the limit
            // passes when Now() reaches 160.
            if (AllLiveMembersWithin(m_rallyLocation, kGatheringRadius) ||
                Now() - m_rallyStartTime >= kRallyTimeout) {
                AIFleet::SetFormation(0);
                m_ExploreStage = k_EXPLORE_WAIT;
                LogStage("k_EXPLORE_WAIT");
                m_waitStart = Now();
            }
            break;
        case k_EXPLORE_WAIT:
            // The comparison is strict: a wait begun at 100 ends on the first update after 108,
            // not on 108 itself.
            if (Now() - m_waitStart > kWaitTime) {
                AIFleet::SetFormation(0);
                m_ExploreStage = k_EXPLORE_SCOUT;
                LogStage("k_EXPLORE_SCOUT");
                CommandLiveMembers(CMD_SCOUT);
            }
            break;
        case k_EXPLORE_SCOUT:
            // Update has no way out of this stage; members found stopped are given the scout order
            // again on each pass.
            CommandStoppedMembers(CMD_SCOUT);
            break;
        default:
            break;
    }
}

// The fields carry on directly after the base record, and Load reads them by position, so a field
// added or moved here must be added or moved there too.
bool ExploreFleet::Save(FileWriter& w) {
    return AIFleet::Save(w) && FileWriteInt(w, m_ExploreStage, "m_ExploreStage") &&
           FileWriteFloat(w, m_rallyStartTime, "m_rallyStartTime") &&
           FileWriteVector(w, m_rallyLocation, "m_rallyLocation") &&
           FileWriteFloat(w, m_waitStart, "m_waitStart");
}

// Values go into locals and reach the members only after the checks, so a refused record leaves
// this class's own fields as they were. The base part has already been loaded by then.
bool ExploreFleet::Load(FileReader& r) {
    if (!AIFleet::Load(r)) return false;
    int32_t stage = 0;
    float rally = 0.0f, wait = 0.0f;
    Vector3 location;
    if (!FileReadInt(r, stage) || !FileReadFloat(r, rally) || !FileReadVector(r, location) ||
        !FileReadFloat(r, wait))
        return false;
    // A start time that is NaN would make both time tests false for good, and the fleet could then
    // leave the rally only by gathering and the wait not at all.
    if (stage < k_EXPLORE_IDLE || stage > k_EXPLORE_SCOUT || !std::isfinite(rally) || !std::isfinite(wait) ||
        !IsFinite(location)) {
        LLOG(FLEET_LOG, LOG_WARN, "ExploreFleet::Load(): fleet %d: stage %d or times refused\n", int(fleetID),
             int(stage));
        return false;
    }
    m_ExploreStage = stage;
    m_rallyStartTime = rally;
    m_rallyLocation = location;
    m_waitStart = wait;
    return true;
}

// ---- move ----

const AIFleetFactory* MoveFleet::GetFactory() const { return &MoveFleetFactory(); }

void MoveFleet::GetStageName(char* buffer, int32_t length) const {
    CopyStageName(buffer, length, kMoveStages, 3, m_MoveStage);
}

void MoveFleet::Update(float seconds) {
    AIFleet::Update(seconds);
    switch (m_MoveStage) {
        case k_MOVE_IDLE:
            if (destinationSet) {
                m_MoveStage = k_MOVE_TRANSIT;
                LogStage("k_MOVE_TRANSIT");
                MoveInFormation(ultimateDestination, formation);
                m_transitStartTime = Now();
                // Clearing the flag is what makes the trip happen once: left set, the return to
                // idle would start the same transit again on the next update.
                destinationSet = false;
            }
            break;
        case k_MOVE_FORMUP:
            if (Now() - m_formStart > kFormUpTime) {
                m_MoveStage = k_MOVE_IDLE;
                LogStage("k_MOVE_IDLE");
            }
            break;
        case k_MOVE_TRANSIT:
            // Arrival within 800 or 60 of elapsed time ends the transit. Going idle gives no new
            // order, so after a timeout the ships simply keep the orders they had.
            if (AllLiveMembersWithin(ultimateDestination, kArrivalRadius) ||
                Now() - m_transitStartTime >= kTransitTimeout) {
                m_MoveStage = k_MOVE_IDLE;
                LogStage("k_MOVE_IDLE");
            }
            break;
        default:
            break;
    }
}

bool MoveFleet::Save(FileWriter& w) {
    return AIFleet::Save(w) && FileWriteInt(w, m_MoveStage, "m_MoveStage") &&
           FileWriteFloat(w, m_transitStartTime, "m_transitStartTime") &&
           FileWriteFloat(w, m_formStart, "m_formStart");
}

// Mirrors Save field by field, and as in the explore fleet the members are stored only once the
// whole record has passed.
bool MoveFleet::Load(FileReader& r) {
    if (!AIFleet::Load(r)) return false;
    int32_t stage = 0;
    float transit = 0.0f, form = 0.0f;
    if (!FileReadInt(r, stage) || !FileReadFloat(r, transit) || !FileReadFloat(r, form)) return false;
    if (stage < k_MOVE_IDLE || stage > k_MOVE_TRANSIT || !std::isfinite(transit) || !std::isfinite(form)) {
        LLOG(FLEET_LOG, LOG_WARN, "MoveFleet::Load(): fleet %d: stage %d or times refused\n", int(fleetID),
             int(stage));
        return false;
    }
    m_MoveStage = stage;
    m_transitStartTime = transit;
    m_formStart = form;
    return true;
}

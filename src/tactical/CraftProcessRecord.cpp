// The craft process's save record: the keyed fields in the order the format
// fixes, then the avoidance record, then (in current saves) the state the
// record leaves out that a loaded game needs to go on as the running one.
#include "core/LLog.h"
#include "object/Craft.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "net/AiPath.h"
#include "tactical/CraftProcess.h"
#include "services/WorldSave.h"

namespace {

// The summary goes out as one block of kBytes bytes made by ToBytes, and ReadInfo takes the same
// count back through FromBytes. A change to kBytes or to either conversion changes the save
// layout.
bool WriteInfo(FileWriter& w, const CommandInfo& info, const char* key) {
    uint8_t bytes[CommandInfo::kBytes];
    info.ToBytes(bytes);
    return FileWriteBytes(w, bytes, sizeof(bytes), key);
}

// Handles are unsigned but travel as signed ints; the casts keep the bit pattern, so 0xFFFFFFFF is
// stored as -1 and comes back unchanged. `handle` is left alone when the read fails.
bool ReadHandle(FileReader& r, uint32_t& handle) {
    int32_t value = 0;
    if (!FileReadInt(r, value)) return false;
    handle = static_cast<uint32_t>(value);
    return true;
}

bool WriteHandle(FileWriter& w, uint32_t handle, const char* key) {
    return FileWriteInt(w, static_cast<int32_t>(handle), key);
}

// A kind outside the table would index the dispatch and status tables.
bool CheckKind(int32_t& kind, const char* key) {
    // The range is half open: CMD_NONE is accepted and CMD_COUNT is refused. Callers chain the
    // result into `ok`, so one bad kind fails the whole load.
    if (kind >= CMD_NONE && kind < CMD_COUNT) return true;
    LWARN("CraftProcess::Load(): %s %d is no command kind; refused\n", key, int(kind));
    return false;
}

// A summary's kind is given again as a command (after a wormhole): it is
// checked like the kinds stored on their own.
bool ReadInfo(FileReader& r, CommandInfo& info, const char* key) {
    uint8_t bytes[CommandInfo::kBytes] = {};
    if (!FileReadBytes(r, bytes, sizeof(bytes))) return false;
    // The bytes are decoded into a local first, and `info` is assigned only after both the kind
    // and the argument type pass. A refused summary therefore leaves the caller's old one in
    // place.
    CommandInfo read = CommandInfo::FromBytes(bytes);
    if (!CheckKind(read.what, key)) return false;
    // Both ends are valid here, unlike the kind check: ARG_CLASS itself is accepted.
    if (read.ArgType < ARG_NONE || read.ArgType > ARG_CLASS) {
        LWARN("CraftProcess::Load(): %s argument type %d is unknown; refused\n", key, int(read.ArgType));
        return false;
    }
    info = read;
    return true;
}

}  // namespace

// The avoidance record of a process without its avoidance object: the
// base record's defaults, so the layout stays the one readers expect.
static bool SaveAvoidance(const AvoidanceInterface* avoidance, FileWriter& w) {
    if (avoidance) return avoidance->Save(w);
    // These two values, a bool and then a vector, must match in type and order what LoadAvoidance
    // reads when it has no object. The vector is written even if the bool failed, because `ok` is
    // tested last.
    bool ok = FileWriteBool(w, true, "AvoidanceOn");
    return FileWriteVector(w, Vector3(), "LastSafeChase") && ok;
}

static bool LoadAvoidance(AvoidanceInterface* avoidance, FileReader& r) {
    if (avoidance) return avoidance->Load(r);
    // The values are read into locals and dropped; the reads matter only because they move the
    // reader past the avoidance record to whatever follows it.
    bool on = true;
    Vector3 chase;
    return FileReadBool(r, on) && FileReadVector(r, chase);
}

// Each write stands to the left of `&& ok`, so it is still carried out after an earlier one has
// failed, while the result remembers the failure. Turning the operands round would skip the
// remaining fields. The order here is the format: Load must read the same types in the same
// sequence.
bool CraftProcess::Save(FileWriter& w) {
    bool ok = AiProcess::Save(w);
    ok = FileWritePointer(w, me, "me") && ok;
    // The count is in bytes, as the sizeof arguments further down show, so 4 stands for a single
    // 32-bit value.
    ok = FileWriteInts(w, &m_this_command, 4, "m_this_command") && ok;
    ok = FileWriteInt(w, Tactics, "Tactics") && ok;
    ok = FileWriteInt(w, EnergyTriangleAutonomy, "EnergyTriangleAutonomy") && ok;
    ok = FileWriteInt(w, WeaponAutonomy, "WeaponAutonomy") && ok;
    ok = FileWriteInt(w, PrimaryCommand, "PrimaryCommand") && ok;
    ok = FileWriteInt(w, ReturnToCommand, "ReturnToCommand") && ok;
    ok = WriteInfo(w, PostWormholeCommandInfo, "PostWormholeCommandInfo") && ok;
    ok = WriteInfo(w, CurrentCommandInfo, "CurrentCommandInfo") && ok;
    ok = WriteHandle(w, CommandedTarget, "CommandedTarget") && ok;
    ok = FileWriteBool(w, m_forceAttackOnDerelict, "m_forceAttackOnDerelict") && ok;
    // The current target is not a field written directly: it comes from GetTargetHandle, and Load
    // gives it back through the combat situation's SetTarget.
    ok = WriteHandle(w, GetTargetHandle(), "currentTarget") && ok;
    ok = FileWriteInt(w, CurrentWeaponNum, "CurrentWeaponNum") && ok;
    ok = FileWriteBool(w, MovingToObject, "MovingToObject") && ok;
    ok = FileWriteBool(w, m_attackingLocation, "m_attackingLocation") && ok;
    ok = WriteHandle(w, GotoObject, "GotoObject") && ok;
    // This is a second handle under the same key as the line above. Load's ReadHandle takes no key
    // and tells the two apart by position alone, so their order has to stay.
    ok = WriteHandle(w, formationLeader, "GotoObject") && ok;
    ok = FileWriteVector(w, GotoObjectLastPosition, "GotoObjectLastPosition") && ok;
    ok = FileWriteFloat(w, ScoutRadius, "ScoutRadius") && ok;
    ok = FileWriteInt(w, m_scoutReservedForRegularAttacks, "m_scoutReservedForRegularAttacks") && ok;
    ok = FileWriteVector(w, m_formationOrientation, "m_formationOrientation") && ok;
    ok = FileWriteVector(w, StartScoutPosition, "StartScoutPosition") && ok;
    ok = FileWriteVector(w, ScoutHuntTarget, "ScoutHuntTarget") && ok;
    ok = FileWriteVector(w, OffsetToTarget, "OffsetToTarget") && ok;
    ok = FileWriteVector(w, WhereIAmHeadingNow, "WhereIAmHeadingNow") && ok;
    ok = FileWriteVector(w, CurrentGoal, "CurrentGoal") && ok;
    ok = FileWriteVector(w, VelocityAtGoal, "VelocityAtGoal") && ok;
    ok = FileWriteBool(w, InitPathPlanning, "InitPathPlanning") && ok;
    ok = FileWriteBool(w, NeedInitAttack, "NeedInitAttack") && ok;
    ok = FileWriteInt(w, FollowThisCommand, "FollowThisCommand") && ok;
    ok = FileWriteInt(w, PrimaryPathNum, "PrimaryPathNum") && ok;
    ok = FileWriteFloat(w, PlannedPathDistance, "PlannedPathDistance") && ok;
    ok = FileWriteInt(w, CurrentPlannedPathPoint, "CurrentPlannedPathPoint") && ok;
    ok = FileWriteBool(w, BlockedByAsteroids, "BlockedByAsteroids") && ok;
    ok = FileWriteFloat(w, FastTurnStart, "FastTurnStart") && ok;
    ok = FileWriteBool(w, AttackingNone, "AttackingNone") && ok;
    ok = FileWriteBool(w, m_anchoredAttack, "m_anchoredAttack") && ok;
    ok = FileWriteInt(w, TargetRelation, "TargetRelation") && ok;
    ok = FileWriteInt(w, BuildingState, "BuildingState") && ok;
    ok = FileWriteVector(w, InitialFleePosition, "InitialFleePosition") && ok;
    ok = WriteHandle(w, QueueDestination, "QueueDestination") && ok;
    ok = FileWriteInt(w, FormationNum, "FormationNum") && ok;
    ok = FileWriteInt(w, FormationMove, "FormationMove") && ok;
    ok = FileWriteInt(w, FormationSlot, "FormationSlot") && ok;
    ok = FileWriteFloat(w, FormationScale, "FormationScale") && ok;
    ok = WriteHandle(w, weaponQueueDest, "weaponQueueDest") && ok;
    ok = FileWriteInt(w, weaponQueueIndex, "weaponQueueIndex") && ok;
    ok = FileWriteVector(w, SafeAnchor, "SafeAnchor") && ok;
    ok = FileWriteVector(w, ClosestPointToPath, "ClosestPointToPath") && ok;
    ok = FileWriteInt(w, OrbitStatus, "OrbitStatus") && ok;
    ok = FileWriteVector(w, NextOrbitPoint, "NextOrbitPoint") && ok;
    ok = FileWriteBool(w, leashSet, "undefbool") && ok;
    // NextOrbitPoint goes out a second time under another key. Load consumes this copy too, for
    // versions that have it, and dropping it here would shift every later field.
    ok = FileWriteVector(w, NextOrbitPoint, "undefvector_3d") && ok;
    ok = FileWriteBool(w, attackFlagA, "undefbool") && ok;
    ok = FileWriteInt(w, m_desiredAttackMode, "m_desiredAttackMode") && ok;
    // Pointers are stored through FileWritePointer and resolved on loading by FileReadPointerOf,
    // which is also told the class name expected, so these three must stay in the order Load asks
    // for them.
    ok = FileWritePointer(w, PrimaryPath, "PrimaryPathPtr") && ok;
    ok = FileWritePointer(w, PlannedPath, "PlannedPathPtr") && ok;
    ok = FileWritePointer(w, QueueManagerPtr, "QueueManagerPtr") && ok;
    ok = SaveAvoidance(avoidance, w) && ok;
    // This block is written unconditionally and comes last, after the avoidance record. Load reads
    // it only for versions from kSaveFirstLockstepState on.
    ok = SaveUnsavedState(w) && ok;
    return ok;
}

// Here `ok` stands to the left, the reverse of Save: after the first failure no further field is
// read, since the reader's position could no longer be relied on. Fields read before the failure
// keep their loaded values, so a false result means a partly filled process.
bool CraftProcess::Load(FileReader& r) {
    const int32_t version = r.GetVersion();
    bool ok = AiProcess::Load(r);
    // "me" is the owner again: PostLoad takes it from the checked owner.
    uint32_t meId = 0;
    // The id is read only to move past it; nothing below uses meId.
    ok = ok && FileReadPointerId(r, meId);
    ok = ok && FileReadInts(r, &m_this_command, 4);
    ok = ok && FileReadInt(r, Tactics);
    ok = ok && FileReadInt(r, EnergyTriangleAutonomy);
    ok = ok && FileReadInt(r, WeaponAutonomy);
    // The kind is checked straight after its read, and the check is skipped when the read failed,
    // so the warning reports only a value that really came from the file.
    ok = ok && FileReadInt(r, PrimaryCommand) && CheckKind(PrimaryCommand, "PrimaryCommand");
    ok = ok && FileReadInt(r, ReturnToCommand) && CheckKind(ReturnToCommand, "ReturnToCommand");
    ok = ok && ReadInfo(r, PostWormholeCommandInfo, "PostWormholeCommandInfo");
    ok = ok && ReadInfo(r, CurrentCommandInfo, "CurrentCommandInfo");
    ok = ok && ReadHandle(r, CommandedTarget);
    ok = ok && FileReadBool(r, m_forceAttackOnDerelict);
    // The target is held in a local until the fields up to the queue pointer have been read, and
    // only then handed to the combat situation.
    uint32_t target = 0;
    ok = ok && ReadHandle(r, target);
    ok = ok && FileReadInt(r, CurrentWeaponNum);
    ok = ok && FileReadBool(r, MovingToObject);
    ok = ok && FileReadBool(r, m_attackingLocation);
    ok = ok && ReadHandle(r, GotoObject);
    ok = ok && ReadHandle(r, formationLeader);
    ok = ok && FileReadVector(r, GotoObjectLastPosition);
    ok = ok && FileReadFloat(r, ScoutRadius);
    // Saves before 2175 have no such field, so nothing is read and the member keeps the value it
    // had. Reading it regardless would take the formation orientation's data for an int.
    if (version >= 2175) ok = ok && FileReadInt(r, m_scoutReservedForRegularAttacks);
    ok = ok && FileReadVector(r, m_formationOrientation);
    ok = ok && FileReadVector(r, StartScoutPosition);
    ok = ok && FileReadVector(r, ScoutHuntTarget);
    ok = ok && FileReadVector(r, OffsetToTarget);
    ok = ok && FileReadVector(r, WhereIAmHeadingNow);
    ok = ok && FileReadVector(r, CurrentGoal);
    ok = ok && FileReadVector(r, VelocityAtGoal);
    ok = ok && FileReadBool(r, InitPathPlanning);
    ok = ok && FileReadBool(r, NeedInitAttack);
    ok = ok && FileReadInt(r, FollowThisCommand);
    ok = ok && FileReadInt(r, PrimaryPathNum);
    ok = ok && FileReadFloat(r, PlannedPathDistance);
    ok = ok && FileReadInt(r, CurrentPlannedPathPoint);
    ok = ok && FileReadBool(r, BlockedByAsteroids);
    ok = ok && FileReadFloat(r, FastTurnStart);
    ok = ok && FileReadBool(r, AttackingNone);
    ok = ok && FileReadBool(r, m_anchoredAttack);
    ok = ok && FileReadInt(r, TargetRelation);
    ok = ok && FileReadInt(r, BuildingState);
    ok = ok && FileReadVector(r, InitialFleePosition);
    ok = ok && ReadHandle(r, QueueDestination);
    ok = ok && FileReadInt(r, FormationNum);
    ok = ok && FileReadInt(r, FormationMove);
    ok = ok && FileReadInt(r, FormationSlot);
    ok = ok && FileReadFloat(r, FormationScale);
    ok = ok && ReadHandle(r, weaponQueueDest);
    ok = ok && FileReadInt(r, weaponQueueIndex);
    ok = ok && FileReadVector(r, SafeAnchor);
    ok = ok && FileReadVector(r, ClosestPointToPath);
    // Both orbit fields entered the format at 2196. For an older save, 2195 for example,
    // OrbitStatus and NextOrbitPoint keep their present values and the next thing read is
    // leashSet.
    if (version >= 2196) {
        ok = ok && FileReadInt(r, OrbitStatus);
        ok = ok && FileReadVector(r, NextOrbitPoint);
    }
    ok = ok && FileReadBool(r, leashSet);
    // The second copy of NextOrbitPoint came with it.
    if (version >= 2196) ok = ok && FileReadVector(r, NextOrbitPoint);
    ok = ok && FileReadBool(r, attackFlagA);
    ok = ok && FileReadInt(r, m_desiredAttackMode);
    // Only a loaded path may stand in these (ids can be forged).
    ok = ok && FileReadPointerOf(r, PrimaryPath, "AIPath", "PrimaryPathPtr");
    ok = ok && FileReadPointerOf(r, PlannedPath, "AIPath", "PlannedPathPtr");
    // The queue a craft stands in maps itself under this name when it loads.
    ok = ok && FileReadPointerOf(r, QueueManagerPtr, "QueueManager", "QueueManagerPtr");
    // Valid formation numbers are 0 to 15. Unlike a bad command kind, one outside that range does
    // not fail the load: -1 or 16 is replaced by 3 and reading goes on.
    if (FormationNum < 0 || FormationNum >= 16) {
        LWARN("CraftProcess::Load(): formation %d is outside the table; 3 kept\n", int(FormationNum));
        FormationNum = 3;
    }
    // The target is set before LoadUnsavedState runs, so the target radius, position and velocity
    // read there are written after this call and have the last word. A failed load leaves the
    // combat target untouched.
    if (ok) combat->SetTarget(target);
    ok = ok && LoadAvoidance(avoidance, r);
    // An older save ends, for this class, with the avoidance record; the members of the extra
    // block then keep the values they had before loading.
    if (version >= kSaveFirstLockstepState) ok = ok && LoadUnsavedState(r);
    return ok;
}

// Works as Save does, writing on after a failure and reporting it at the end. LoadUnsavedState
// mirrors it field by field, so a new field belongs at the same place in both, behind a version
// test on the reading side.
bool CraftProcess::SaveUnsavedState(FileWriter& w) const {
    // The section name has to be the same text that LoadUnsavedState asks for, as that is the
    // first thing it reads.
    bool ok = FileWriteSection(w, "[CraftProcessState]");
    // `param` is a single byte in memory but is stored as a full int; the loader checks the range
    // before narrowing it again.
    ok = FileWriteInt(w, param, "param") && ok;
    ok = FileWriteVector(w, formationSlotPoint, "formationSlotPoint") && ok;
    ok = FileWriteBool(w, wasAtWarp, "wasAtWarp") && ok;
    ok = FileWriteBool(w, movingToAttack, "movingToAttack") && ok;
    ok = FileWriteFloat(w, formationSlotDistance, "formationSlotDistance") && ok;
    ok = WriteHandle(w, blockingObject, "blockingObject") && ok;
    ok = FileWriteBool(w, attackState, "attackState") && ok;
    ok = FileWriteBool(w, scoutState, "scoutState") && ok;
    ok = FileWriteVector(w, leashPoint, "leashPoint") && ok;
    ok = WriteHandle(w, leashObject, "leashObject") && ok;
    ok = FileWriteBool(w, attackFlagB, "attackFlagB") && ok;
    ok = FileWriteBool(w, attackFlagC, "attackFlagC") && ok;
    ok = FileWriteBool(w, movedThisCycle, "movedThisCycle") && ok;
    ok = FileWriteFloat(w, timeSinceAttackMessage, "timeSinceAttackMessage") && ok;
    ok = FileWriteInt(w, chosenAttackMode, "chosenAttackMode") && ok;
    // The array helpers take the size in bytes, so sizeof follows the member's declaration.
    // Changing the length of attackRun, attackRunBytes or flyByPoints changes the layout on both
    // sides at once, and existing saves would no longer line up.
    ok = FileWriteInts(w, attackRun, sizeof(attackRun), "attackRun") && ok;
    ok = FileWriteBytes(w, attackRunBytes, sizeof(attackRunBytes), "attackRunBytes") && ok;
    ok = FileWriteBool(w, stuck, "stuck") && ok;
    ok = FileWriteFloat(w, lastProgressTime, "lastProgressTime") && ok;
    ok = FileWriteVector(w, lastProgressPosition, "lastProgressPosition") && ok;
    ok = FileWriteVectors(w, flyByPoints, sizeof(flyByPoints), "flyByPoints") && ok;
    ok = FileWriteBool(w, flyBySide, "flyBySide") && ok;
    ok = FileWriteBool(w, flyByPending, "flyByPending") && ok;
    ok = FileWriteBool(w, flyBySideKept, "flyBySideKept") && ok;
    ok = FileWriteBool(w, fleetCheckFlag, "fleetCheckFlag") && ok;
    ok = FileWriteBool(w, scriptLocked, "scriptLocked") && ok;
    ok = FileWriteBool(w, inFormationSlot, "inFormationSlot") && ok;
    ok = FileWriteFloat(w, formationHeadingDot, "formationHeadingDot") && ok;
    ok = FileWriteFloat(w, initTime, "initTime") && ok;
    ok = FileWriteBool(w, pendingWarp, "pendingWarp") && ok;
    // The combat situation beyond its target (the candidates and the time of
    // their last choice decide the next recomputation).
    const CombatSituation& c = *combat;
    ok = FileWriteFloat(w, c.targetRadius, "targetRadius") && ok;
    ok = FileWriteVector(w, c.targetPosition, "targetPosition") && ok;
    ok = FileWriteFloat(w, c.targetSurfaceDistance, "targetSurfaceDistance") && ok;
    ok = FileWriteFloat(w, c.weaponRange, "weaponRange") && ok;
    ok = FileWriteVector(w, c.targetVelocity, "targetVelocity") && ok;
    ok = FileWriteFloat(w, c.targetSpeed, "targetSpeed") && ok;
    ok = FileWriteVector(w, c.aimPoint, "aimPoint") && ok;
    ok = FileWriteVector(w, c.areaPoint, "areaPoint") && ok;
    // Three separate members are packed into one block; the loader unpacks them by index, so their
    // order is part of the format.
    const uint8_t bytes[3] = {c.rangeOverride, c.secondRange, c.scratch};
    ok = FileWriteBytes(w, bytes, sizeof(bytes), "rangeBytes") && ok;
    // The eleven handles are cast to signed ints and written as one array. The loader's `fields`
    // table lists the same members in the same order; changing one list alone would put, say, the
    // closest target into the weighted target's place.
    const int32_t candidates[11] = {
        int32_t(c.bestAllyLowShield), int32_t(c.bestAllyStrongShield), int32_t(c.bestValueTarget),
        int32_t(c.bestShieldTarget),  int32_t(c.closestTarget),        int32_t(c.weightedTarget),
        int32_t(c.anyValueTarget),    int32_t(c.anyShieldTarget),      int32_t(c.anyClosestTarget),
        int32_t(c.weakestTeamCraft),  int32_t(c.weakestStarbase)};
    ok = FileWriteInts(w, candidates, sizeof(candidates), "candidates") && ok;
    ok = FileWriteBool(w, c.enemyArmed, "enemyArmed") && ok;
    ok = FileWriteFloat(w, c.closestTargetDistance, "closestTargetDistance") && ok;
    ok = FileWriteFloat(w, c.lastUpdateTime, "lastUpdateTime") && ok;
    ok = WriteHandle(w, followedWormhole, "followedWormhole") && ok;
    ok = FileWriteBool(w, scoutRetreat, "scoutRetreat") && ok;
    // The last update's step: a fleet may move the craft before its own
    // update in the cycle.
    ok = FileWriteFloat(w, cycleDt, "cycleDt") && ok;
    // The special weapons' picture of the fight is kept between the
    // situation's recomputations, so it goes with them.
    const SpecialSituation& s = c.special;
    // Only these counts, the totals, two handles and the centroid of the special situation are
    // written. The loader picks them up under a later version test than the rest of this block,
    // which is why they come at its end together with cycleDt.
    const int32_t counts[2] = {s.friendlyCount, s.hostileCount};
    ok = FileWriteInts(w, counts, sizeof(counts), "specialCounts") && ok;
    // The positions in this array are its only labels: index 0 is the friendly shield total, and
    // index 4 the distance to the nearest hostile. The loader copies them back by the same
    // indices.
    const float totals[5] = {s.friendlyShieldTotal, s.hostileShieldTotal, s.friendlyAttackTotal,
                             s.hostileAttackTotal, s.nearestHostileDistance};
    ok = FileWriteFloats(w, totals, sizeof(totals), "specialTotals") && ok;
    ok = WriteHandle(w, s.nearestHostile, "specialNearestHostile") && ok;
    ok = WriteHandle(w, s.strongestShieldTarget, "specialStrongestShield") && ok;
    ok = FileWriteVector(w, s.hostileCentroid, "specialHostileCentroid") && ok;
    return ok;
}

// Reads what SaveUnsavedState wrote, stopping at the first failure as Load does. Values that have
// a checked range are refused with a warning and a false result, which Load passes on to its
// caller.
bool CraftProcess::LoadUnsavedState(FileReader& r) {
    int32_t storedParam = 0;
    bool ok = FileReadSection(r, "[CraftProcessState]");
    ok = ok && FileReadInt(r, storedParam);
    // The test comes before the cast because narrowing would hide a bad value: 256 would become 0
    // and 257 would become 1. The test on `ok` keeps it from judging a number that was never read.
    if (ok && (storedParam < 0 || storedParam > 255)) {
        LWARN("CraftProcess::Load(): param %d is no byte; refused\n", int(storedParam));
        return false;
    }
    param = static_cast<uint8_t>(storedParam);
    ok = ok && FileReadVector(r, formationSlotPoint);
    ok = ok && FileReadBool(r, wasAtWarp);
    ok = ok && FileReadBool(r, movingToAttack);
    ok = ok && FileReadFloat(r, formationSlotDistance);
    ok = ok && ReadHandle(r, blockingObject);
    ok = ok && FileReadBool(r, attackState);
    ok = ok && FileReadBool(r, scoutState);
    ok = ok && FileReadVector(r, leashPoint);
    ok = ok && ReadHandle(r, leashObject);
    ok = ok && FileReadBool(r, attackFlagB);
    ok = ok && FileReadBool(r, attackFlagC);
    ok = ok && FileReadBool(r, movedThisCycle);
    ok = ok && FileReadFloat(r, timeSinceAttackMessage);
    ok = ok && FileReadInt(r, chosenAttackMode);
    ok = ok && FileReadInts(r, attackRun, sizeof(attackRun));
    ok = ok && FileReadBytes(r, attackRunBytes, sizeof(attackRunBytes));
    ok = ok && FileReadBool(r, stuck);
    ok = ok && FileReadFloat(r, lastProgressTime);
    ok = ok && FileReadVector(r, lastProgressPosition);
    ok = ok && FileReadVectors(r, flyByPoints, sizeof(flyByPoints));
    ok = ok && FileReadBool(r, flyBySide);
    ok = ok && FileReadBool(r, flyByPending);
    ok = ok && FileReadBool(r, flyBySideKept);
    ok = ok && FileReadBool(r, fleetCheckFlag);
    ok = ok && FileReadBool(r, scriptLocked);
    ok = ok && FileReadBool(r, inFormationSlot);
    ok = ok && FileReadFloat(r, formationHeadingDot);
    ok = ok && FileReadFloat(r, initTime);
    ok = ok && FileReadBool(r, pendingWarp);
    // The situation is filled in place through this reference, so `combat` has to exist before
    // loading begins; Load has already used it for SetTarget.
    CombatSituation& c = *combat;
    ok = ok && FileReadFloat(r, c.targetRadius);
    ok = ok && FileReadVector(r, c.targetPosition);
    ok = ok && FileReadFloat(r, c.targetSurfaceDistance);
    ok = ok && FileReadFloat(r, c.weaponRange);
    ok = ok && FileReadVector(r, c.targetVelocity);
    ok = ok && FileReadFloat(r, c.targetSpeed);
    ok = ok && FileReadVector(r, c.aimPoint);
    ok = ok && FileReadVector(r, c.areaPoint);
    // Zeroed first because the three assignments below run whether or not the read took place;
    // after an earlier failure they store zeros instead of indeterminate bytes.
    uint8_t bytes[3] = {};
    ok = ok && FileReadBytes(r, bytes, sizeof(bytes));
    c.rangeOverride = bytes[0];
    c.secondRange = bytes[1];
    c.scratch = bytes[2];
    int32_t candidates[11] = {};
    ok = ok && FileReadInts(r, candidates, sizeof(candidates));
    // A table of member addresses in the order of the saved array, so that one loop can spread the
    // values: candidates[4] goes to closestTarget and candidates[10] to weakestStarbase. Both
    // array sizes and the loop bound have to change together with the list in SaveUnsavedState.
    EntityHandle* fields[11] = {&c.bestAllyLowShield, &c.bestAllyStrongShield, &c.bestValueTarget,
                                &c.bestShieldTarget,  &c.closestTarget,        &c.weightedTarget,
                                &c.anyValueTarget,    &c.anyShieldTarget,      &c.anyClosestTarget,
                                &c.weakestTeamCraft,  &c.weakestStarbase};
    for (int i = 0; i < 11; ++i) *fields[i] = static_cast<EntityHandle>(candidates[i]);
    ok = ok && FileReadBool(r, c.enemyArmed);
    ok = ok && FileReadFloat(r, c.closestTargetDistance);
    ok = ok && FileReadFloat(r, c.lastUpdateTime);
    ok = ok && ReadHandle(r, followedWormhole);
    ok = ok && FileReadBool(r, scoutRetreat);
    // Saves from before this version end after scoutRetreat; cycleDt and the special situation
    // then keep the values they had. The guard also requires `ok`, so the reads inside can return
    // false directly without carrying the flag along.
    if (ok && r.GetVersion() >= kSaveFirstFullGameState) {
        float dt = 0.0f;
        if (!FileReadFloat(r, dt)) return false;
        // Zero is accepted, but a negative step, an infinity or a NaN is refused. The isfinite
        // test is needed for NaN, which would pass `dt < 0.0f` because every such comparison with
        // it is false.
        if (!std::isfinite(dt) || dt < 0.0f) {
            LWARN("CraftProcess::Load(): a cycle step of %g is refused\n", double(dt));
            return false;
        }
        cycleDt = dt;
        SpecialSituation& s = c.special;
        // Counts and totals are held in locals until all the checks have passed, so refused
        // numbers never reach the situation's counts and totals.
        int32_t counts[2] = {};
        float totals[5] = {};
        if (!FileReadInts(r, counts, sizeof(counts)) || !FileReadFloats(r, totals, sizeof(totals)) ||
            !ReadHandle(r, s.nearestHostile) || !ReadHandle(r, s.strongestShieldTarget) ||
            !FileReadVector(r, s.hostileCentroid))
            return false;
        bool finite = std::isfinite(s.hostileCentroid.x) && std::isfinite(s.hostileCentroid.y) &&
                      std::isfinite(s.hostileCentroid.z);
        // A single infinite or NaN total clears `finite` for good, since each step keeps the
        // earlier result. This also covers totals[4], the nearest hostile distance.
        for (float t : totals) finite = finite && std::isfinite(t);
        // No situation counts more crafts than the handle table holds.
        if (!finite || counts[0] < 0 || counts[1] < 0 || counts[0] > 16384 || counts[1] > 16384) {
            LWARN("CraftProcess::Load(): a fight of %d friends and %d hostiles or its totals are refused\n",
                  int(counts[0]), int(counts[1]));
            return false;
        }
        // The indices repeat the order in which SaveUnsavedState filled its two arrays, friendly
        // before hostile in each pair.
        s.friendlyCount = counts[0];
        s.hostileCount = counts[1];
        s.friendlyShieldTotal = totals[0];
        s.hostileShieldTotal = totals[1];
        s.friendlyAttackTotal = totals[2];
        s.hostileAttackTotal = totals[3];
        s.nearestHostileDistance = totals[4];
    }
    return ok;
}

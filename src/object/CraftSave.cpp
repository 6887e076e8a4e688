// A craft's fields in saved games and mission files, written before the
// game object's own. Mission files keep only the crew, the name and the
// first team; saved games keep the whole state.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "terrain/BuildingEffect.h"

namespace {

// The custom name's record: 127 characters and the terminator.
constexpr int32_t kCustomNameChars = 128;

const CraftServices& CS() { return GetCraftServices(); }

}  // namespace

// Writes the fields in the exact order Load reads them; the readers are given no field names, so a
// field added or moved here needs the same change there, with a version check for older files.
// Each write stands before "&& ok" so it still runs after an earlier one failed, and the failure
// is kept until the check near the end.
bool Craft::Save(FileWriter& w) {
    bool ok = FileWriteFloat(w, m_curCrew, "m_curCrew");
    ok = FileWriteInt(w, m_nameIndex, "m_nameIndex") && ok;
    // The name record exists only for index -1. Load decides by the same value whether to read it,
    // so the two conditions have to stay in step.
    if (m_nameIndex == -1) {
        char name[kCustomNameChars] = {};
        // Copies at most 127 characters into a zeroed buffer, so the last byte stays 0 and a
        // longer name is cut, not left unterminated.
        std::strncpy(name, m_customName.c_str(), kCustomNameChars - 1);
        ok = FileWriteString(w, name, kCustomNameChars, "undefstring") && ok;
    }
    // Mission files skip this whole block; Load makes the same choice with r.IsSavedGame().
    if (w.IsSavedGame()) {
        ok = FileWriteBool(w, dorvathState, "dorvathState") && ok;
        ok = FileWriteFloat(w, dorvathTimer, "dorvathTimer") && ok;
        ok = FileWriteBool(w, SpecialForces, "SpecialForces") && ok;
        ok = FileWriteBool(w, m_countAgainstBuildTotalEvenInSpecialForces,
                           "m_countAgainstBuildTotalEvenInSpecialForces") &&
             ok;
        ok = FileWriteBool(w, m_canBeDerelictEvenIfCannotDie, "m_canBeDerelictEvenIfCannotDie") && ok;
        // The control interface's own record.
        ok = SaveControlRecord(w) && ok;
        ok = FileWriteFloat(w, m_selfDestructRadius, "m_selfDestructRadius") && ok;
        ok = FileWriteBool(w, m_blackHoleDeath, "m_blackHoleDeath") && ok;
        ok = FileWriteVector(w, m_blackHoleCenter, "m_blackHoleCenter") && ok;
        ok = FileWriteFloat(w, m_transportDelay, "m_transportDelay") && ok;
        ok = FileWriteInt(w, int32_t(m_transportDestination), "m_transportDestination") && ok;
        ok = FileWriteBool(w, m_isTransporting, "m_isTransporting") && ok;
        ok = FileWriteInt(w, queueStage, "queueStage") && ok;
        // The holding queue's id in this file, 0 for none.
        ok = FileWriteInt(w, int32_t(w.GetPointerId(queueDestination)), "queueDestination") && ok;
        ok = FileWriteInt(w, m_decommissionID, "m_decommissionID") && ok;
        ok = FileWriteBool(w, m_canBeDecommissioned, "m_canBeDecommissioned") && ok;
        ok = FileWriteFloat(w, m_recycleTimer, "m_recycleTimer") && ok;
        // Has to come before SaveDamageState's record, because LoadDamageState looks at the loaded
        // m_dying to decide what the dying time means.
        ok = FileWriteBool(w, m_dying, "m_dying") && ok;
        ok = FileWriteFloat(w, m_leftoverExplosion, "m_leftoverExplosion") && ok;
        ok = FileWriteFloat(w, m_boardingPartyMultiplier, "m_boardingPartyMultiplier") && ok;
        ok = FileWriteBool(w, m_inNebula, "m_inNebula") && ok;
        ok = FileWriteFloat(w, m_percentNebulaWarn, "m_percentNebulaWarn") && ok;
        ok = FileWriteInt(w, m_AIFleet, "m_AIFleet") && ok;
        ok = FileWriteBool(w, m_canRepairSelf, "m_canRepairSelf") && ok;
        ok = FileWriteHexLong(w, m_breakFlags, "m_breakFlags") && ok;
        ok = FileWriteBool(w, m_warpSuppressed, "m_warpSuppressed") && ok;
        ok = FileWriteFloat(w, m_warpSuppressionTimer, "m_warpSuppressionTimer") && ok;
        ok = FileWriteFloat(w, m_warpSuppressionRadius, "m_warpSuppressionRadius") && ok;
        // Set outside the orders by direct control: never carried into a save.
        ok = FileWriteBool(w, false, "m_warpFromDC") && ok;
        ok = FileWriteBool(w, m_warpForever, "m_warpForever") && ok;
        // Load reads these three records under version checks: the damage record from
        // kSaveFirstLockstepState, the nebula and planner records from kSaveFirstFullGameState.
        // Their order is therefore part of the format.
        ok = SaveDamageState(w) && ok;
        ok = SaveNebulaState(w) && ok;
        ok = SavePlannerShape(w) && ok;
    }
    if (!ok) return false;
    return FileWriteInt(w, m_originalTeam, "m_originalTeam") && GameObject::Save(w);
}

// Reads what Save wrote and stops at the first read or check that fails. Many members are filled
// directly, so after a false return the craft may be partly loaded and is not fit for use.
bool Craft::Load(FileReader& r) {
    const int32_t version = r.GetVersion();
    // Files before version 2190 begin with one more float. It is read and dropped so that the crew
    // and the fields after it line up.
    if (version < 2190) {
        float dropped = 0.0f;
        if (!FileReadFloat(r, dropped)) return false;
    }
    float crew = 0.0f;
    int32_t nameIndex = -1;
    if (!FileReadFloat(r, crew) || !FileReadInt(r, nameIndex)) return false;
    // Checked before use because a NaN would slip through the crew limit below: comparing it with
    // m_maximumCrew is false, so it would stay in m_curCrew.
    if (!std::isfinite(crew)) {
        LERROR("Craft::Load(): the crew of %s is not finite\n", GetName() ? GetName() : "?");
        return false;
    }
    m_curCrew = crew;
    // A file of version 2091 or older holds no name record even for -1, so it takes the other
    // branch and no string is read.
    if (version > 2091 && nameIndex == -1) {
        char name[kCustomNameChars] = {};
        if (!FileReadString(r, name, kCustomNameChars)) return false;
        name[kCustomNameChars - 1] = 0;
        // Takes the index the craft holds now, so it must run before m_nameIndex is overwritten
        // with -1.
        UseName(m_nameIndex, -1);
        m_nameIndex = -1;
        m_customName.clear();
        // An empty record leaves m_customName cleared, and SetCraftName is not called.
        if (name[0]) SetCraftName(name);
    } else {
        // A saved index keeps its name even when another craft uses it; -1
        // of an old file draws one from the lockstep generator.
        assign_craft_name(true, nameIndex, false);
    }
    // The limit is the craft's present m_maximumCrew, not a saved one: with a maximum of 100, a
    // saved crew of 120 loads as 100.
    if (m_curCrew > m_maximumCrew) m_curCrew = m_maximumCrew;

    if (r.IsSavedGame()) {
        int32_t destination = 0, queue = 0;
        bool warpFromDirectControl = false;
        if (!(FileReadBool(r, dorvathState) && FileReadFloat(r, dorvathTimer) &&
              FileReadBool(r, SpecialForces) &&
              FileReadBool(r, m_countAgainstBuildTotalEvenInSpecialForces) &&
              FileReadBool(r, m_canBeDerelictEvenIfCannotDie)))
            return false;
        if (!LoadControlRecord(r)) return false;
        // The && chain reads from left to right, which keeps the file order. The direct-control
        // warp flag goes into a local that is then ignored; it is read only so that m_warpForever
        // comes from the right place.
        if (!(FileReadFloat(r, m_selfDestructRadius) && FileReadBool(r, m_blackHoleDeath) &&
              FileReadVector(r, m_blackHoleCenter) && FileReadFloat(r, m_transportDelay) &&
              FileReadInt(r, destination) && FileReadBool(r, m_isTransporting) &&
              FileReadInt(r, queueStage) && FileReadInt(r, queue) && FileReadInt(r, m_decommissionID) &&
              FileReadBool(r, m_canBeDecommissioned) && FileReadFloat(r, m_recycleTimer) &&
              FileReadBool(r, m_dying) && FileReadFloat(r, m_leftoverExplosion) &&
              FileReadFloat(r, m_boardingPartyMultiplier) && FileReadBool(r, m_inNebula) &&
              FileReadFloat(r, m_percentNebulaWarn) && FileReadInt(r, m_AIFleet) &&
              FileReadBool(r, m_canRepairSelf) && FileReadHexLong(r, m_breakFlags) &&
              FileReadBool(r, m_warpSuppressed) && FileReadFloat(r, m_warpSuppressionTimer) &&
              FileReadFloat(r, m_warpSuppressionRadius) && FileReadBool(r, warpFromDirectControl) &&
              FileReadBool(r, m_warpForever)))
            return false;
        if (version >= kSaveFirstLockstepState && !LoadDamageState(r)) return false;
        if (version >= kSaveFirstFullGameState && !(LoadNebulaState(r) && LoadPlannerShape(r))) return false;
        m_transportDestination = static_cast<EntityHandle>(destination);
        // The queue's owner, re-targeted once every object exists; an id
        // that names no game object stays none.
        queueDestination = nullptr;
        // The fixup gets the address of the member itself, so the craft must stay where it is in
        // memory until the fixups have run.
        r.AddTypedFixup(
            &queueDestination, [](void* field, void* object) { *static_cast<void**>(field) = object; },
            static_cast<uint32_t>(queue), "GameObject", "Craft:queueDestination");
    }
    if (!FileReadInt(r, m_originalTeam)) return false;
    // Accepts -1 to 8; a 9 or a -2 makes the load fail.
    if (m_originalTeam < -1 || m_originalTeam >= 9) {
        LERROR("Craft::Load(): %s has first team %d\n", GetName() ? GetName() : "?", m_originalTeam);
        return false;
    }
    return GameObject::Load(r);
}

// The damage and repair state a loaded game needs to go on as the
// uninterrupted one (from version 3023).
bool Craft::SaveDamageState(FileWriter& w) const {
    // Read only while dying; before that it holds a huge value that the
    // text form cannot carry.
    bool ok = FileWriteFloat(w, m_dying ? m_dyingTimeLeft : 0.0f, "m_dyingTimeLeft");
    ok = FileWriteInt(w, int32_t(m_killer), "m_killer") && ok;
    ok = FileWriteFloat(w, m_lastRetaliationTime, "m_lastRetaliationTime") && ok;
    // The five flags share one label, so their position alone tells them apart.
    for (int32_t i = 0; i < 5; ++i) ok = FileWriteBool(w, m_dedicatedRepair[i], "m_dedicatedRepair") && ok;
    // Repeats what the flags already say; LoadDamageState compares the two to detect a damaged
    // record.
    ok = FileWriteInt(w, m_dedicatedRepairCount, "m_dedicatedRepairCount") && ok;
    ok = FileWriteBool(w, m_derelict, "m_derelict") && ok;
    ok = FileWriteBool(w, m_nearObject, "m_nearObject") && ok;
    ok = FileWriteFloat(w, m_repairStartTotal, "m_repairStartTotal") && ok;
    ok = FileWriteFloat(w, m_repairProgress, "m_repairProgress") && ok;
    // The weapon timers: the computer's next weapon decision draws the
    // lockstep generator when its timer runs out.
    ok = FileWriteFloats(w, m_timers, sizeof(m_timers), "m_timers") && ok;
    ok = FileWriteBool(w, queueLeaveRequested, "queueLeaveRequested") && ok;
    return ok;
}

// Apart from queueLeaveRequested, the values are read into locals and copied to the members only
// after the checks pass, so a refused record leaves those members as they were. Load must have
// read m_dying first.
bool Craft::LoadDamageState(FileReader& r) {
    int32_t killer = 0, count = 0;
    float dying = 0.0f, retaliation = 0.0f, total = 0.0f, progress = 0.0f;
    bool flags[5] = {};
    bool derelict = false, nearObject = false;
    if (!(FileReadFloat(r, dying) && FileReadInt(r, killer) && FileReadFloat(r, retaliation))) return false;
    for (bool& f : flags)
        if (!FileReadBool(r, f)) return false;
    if (!(FileReadInt(r, count) && FileReadBool(r, derelict) && FileReadBool(r, nearObject) &&
          FileReadFloat(r, total) && FileReadFloat(r, progress)))
        return false;
    float timers[5] = {};
    // The read and the copy below both rely on the local array matching m_timers; a change in that
    // member's size stops the build here.
    static_assert(sizeof(timers) == sizeof(m_timers));
    if (!FileReadFloats(r, timers, sizeof(timers)) || !FileReadBool(r, queueLeaveRequested)) return false;
    for (float t : timers)
        if (!std::isfinite(t) || t < 0.0f) {
            LERROR("Craft::Load(): a weapon timer of %s is %g; refused\n", GetName() ? GetName() : "?",
                   double(t));
            return false;
        }
    // The saved count must equal the number of set flags: with flags 1, 0, 1, 0, 0 the sum is 2,
    // so a saved count of 3 is refused.
    int32_t on = 0;
    for (bool f : flags) on += f ? 1 : 0;
    if (!std::isfinite(dying) || !std::isfinite(retaliation) || !std::isfinite(total) ||
        !std::isfinite(progress) || count != on) {
        LERROR("Craft::Load(): the damage state of %s is damaged (dedicated repair %d of %d flags)\n",
               GetName() ? GetName() : "?", count, on);
        return false;
    }
    // For a craft that is not dying the file holds 0 as a placeholder, so the huge value is put
    // back in its place.
    m_dyingTimeLeft = m_dying ? dying : 1e30f;
    m_killer = static_cast<EntityHandle>(killer);
    m_lastRetaliationTime = retaliation;
    for (int32_t i = 0; i < 5; ++i) m_dedicatedRepair[i] = flags[i];
    m_dedicatedRepairCount = count;
    m_derelict = derelict;
    m_nearObject = nearObject;
    m_repairStartTotal = total;
    m_repairProgress = progress;
    std::copy(std::begin(timers), std::end(timers), std::begin(m_timers));
    return true;
}

bool Craft::RestoreAfterLoad() {
    // The saved id belongs to an effect of the earlier session, so it serves only as a sign that a
    // deconstruction was running; -1 means none. The new effect's id replaces it, and
    // m_recycleTimer must already be loaded.
    if (m_decommissionID != -1) {
        // The effect is not saved: it starts again for the time left.
        m_decommissionID =
            GetBuildingEffect().StartDeconstruction(this, &GetClass(), GetMatrix(), m_recycleTimer);
        m_renderDisabled = 1;
    }
    if (!GameObject::RestoreAfterLoad()) return false;
    // The AI fleet is looked up again: a saved id no loaded fleet holds
    // leaves the craft in none.
    if (m_AIFleet != -1 && CS().aiFleetExists && !CS().aiFleetExists(m_AIFleet)) m_AIFleet = -1;
    // Hidden parts are worked out again from system health. With 4 break nodes and health 50 of
    // 100 the system has 2 node units, so nodes 2 and 3 are hidden while 0 and 1 stay.
    HideBrokenParts();
    return true;
}

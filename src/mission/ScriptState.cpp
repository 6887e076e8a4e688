/*
 * Serves a script module's calls for saving and loading its own data, for AI fleets, for
 * synchronised random numbers and for various craft, team and saving switches.
 * BindScriptStateSlots at the end enters the functions in the table through which the module calls
 * them. Slots that work on an object, a file, a fleet or a team resolve it first and change
 * nothing when that fails. Array reads fill a local copy before the module's buffer, so a failed
 * read leaves the buffer as it was. Reads take no entry name, so a module has to read its entries
 * in the order it wrote them.
 */
#include "mission/ScriptState.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <algorithm>
#include <vector>

#include "core/LLog.h"
#include "core/Vector3.h"
#include "mission/RuleEngine.h"
#include "mission/ScriptApi.h"
#include "mission/Cineractive.h"
#include "mission/ScriptEffects.h"
#include "mission/ScriptOrders.h"
#include "mission/ScriptUtils.h"
#include "audio/AudioManager.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/HotVariables.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"
#include "tactical/AI.h"
#include "terrain/Shipyard.h"
#include "tactical/AITeam.h"
#include "world/SpaceBackground.h"
#include "world/Starfield.h"
#include "terrain/DebriefingData.h"

namespace {

// Outlives a single mission: one script's choice stays in force until SlotAllowSaving or
// ResetScriptSavingSwitch clears it.
bool s_savingDisallowed = false;

// The pointer must come from a FileWriter*, since a cast from an untyped pointer checks nothing.
// Null stays null, and the callers test for that.
FileWriter* Writer(PalPtr p) { return static_cast<FileWriter*>(p); }
FileReader* Reader(PalPtr p) { return static_cast<FileReader*>(p); }
// The pointer has to be one to the hot_type base, because the first cast adjusts no address. The
// dynamic_cast then gives null for an object of another kind, so a slot can refuse it.
hot_int* HotInt(PalPtr p) { return p ? dynamic_cast<hot_int*>(static_cast<hot_type*>(p)) : nullptr; }
timer_int* Timer(PalPtr p) { return p ? dynamic_cast<timer_int*>(static_cast<hot_type*>(p)) : nullptr; }

// ---- the module's callbacks ----

void SlotAddLoadCallback(PalPtr callback) {
    AddScriptLoadCallback(reinterpret_cast<ScriptFileCallback>(callback));
}
void SlotRemoveLoadCallback(PalPtr callback) {
    RemoveScriptLoadCallback(reinterpret_cast<ScriptFileCallback>(callback));
}
void SlotAddSaveCallback(PalPtr callback) {
    AddScriptSaveCallback(reinterpret_cast<ScriptFileCallback>(callback));
}
void SlotRemoveSaveCallback(PalPtr callback) {
    RemoveScriptSaveCallback(reinterpret_cast<ScriptFileCallback>(callback));
}

// ---- the save-file primitives ----

// An entry's name as the text form can read it back: one word, without
// the brackets and the equals sign the entry's header uses.
class EntryName {
public:
    // Turns "my var[2]" into "my_var_2_". Names that differ only in replaced characters, or only
    // after the 63rd one, end up the same.
    explicit EntryName(const char* name) {
        size_t n = 0;
        // A null name is read as an empty one. The n + 1 keeps the last of the 64 bytes for the
        // terminator, so at most 63 characters are taken.
        for (const char* p = name ? name : ""; *p && n + 1 < sizeof m_text; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            m_text[n++] = c <= ' ' || c >= 0x7f || c == '[' || c == ']' || c == '=' ? '_' : char(c);
        }
        // An empty name would leave the entry's header without a word in front of its bracket.
        if (n == 0) m_text[n++] = '_';
        m_text[n] = 0;
    }
    const char* c_str() const { return m_text; }

private:
    char m_text[64];
};

// A byte length a module hands: not negative, whole elements.
bool LengthOk(int32_t bytes, int32_t element, const char* slot) {
    // With 12-byte elements 24 passes, 30 is refused and 0 passes as an empty array. The sign
    // needs its own test: -12 % 12 is 0 too, and a negative length would later become a huge size.
    if (bytes >= 0 && bytes % element == 0) return true;
    LWARN("%s(): a length of %d bytes refused (whole %d-byte elements)\n", slot, int(bytes), int(element));
    return false;
}

// The element count a text entry stores ("name [N] ="), read ahead of the
// reader; -1 when the line holds none.
int32_t StoredTextCount(const FileReader& r) {
    // The line is the range from b up to e, so each step below is bounded by e and not by a
    // terminator. "speeds [12] =" gives 12.
    const char* b = nullptr;
    const char* e = nullptr;
    if (!r.CurrentLine(b, e)) return -1;
    // The first bracket is the one of the count, because EntryName lets no bracket into a name.
    const char* open = static_cast<const char*>(std::memchr(b, '[', size_t(e - b)));
    if (!open) return -1;
    int64_t n = 0;
    const char* p = open + 1;
    // A digit must follow the bracket directly: "[]", "[ 3]" and "[-1]" all count as no count.
    if (p >= e || *p < '0' || *p > '9') return -1;
    for (; p < e && *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Tested after each digit, so n is at most INT32_MAX before the next one and the 64-bit
        // product cannot overflow. 2147483648 gives -1.
        if (n > INT32_MAX) return -1;
    }
    // Without the closing bracket a damaged "[12x]" would pass as 12.
    return p < e && *p == ']' ? int32_t(n) : -1;
}

// Reads an array into a copy and fills the module's buffer only when the
// entry held exactly the elements asked for.
template <typename T, typename Read>
bool ReadExact(PalPtr reader, PalPtr values, int32_t bytes, int32_t element, const char* slot, Read read) {
    // T must be exactly element bytes in size, as the length is checked with one and the copy made
    // with the other. For vectors, 24 bytes ask for 24 / 12 = 2 elements.
    FileReader* r = Reader(reader);
    if (!r || (!values && bytes > 0) || !LengthOk(bytes, element, slot)) return false;
    const int32_t count = bytes / element;
    // Only the text form has a line to look at; for a binary file the read function alone decides.
    // A wrong count returns before anything is read, so the reader is still at this entry.
    if (!r->IsBinary() && StoredTextCount(*r) != count) {
        LWARN("%s(): the stored count is not the %d asked for\n", slot, int(count));
        return false;
    }
    std::vector<T> copy(static_cast<size_t>(count));
    // Called for a count of 0 as well, so that an empty entry is read past like any other.
    if (!read(*r, copy.data(), bytes)) return false;
    // An empty vector may have a null data pointer and the module may hand null for length 0;
    // memcpy allows neither, even for no bytes.
    if (count > 0) std::memcpy(values, copy.data(), size_t(count) * sizeof(T));
    return true;
}

int32_t SlotWriteFloats(PalPtr writer, PalPtr values, int32_t bytes, const char* name) {
    // A null buffer is accepted with length 0 only, and the entry is then still written, so that
    // the matching read finds it. The length goes on in bytes, not in elements.
    if (!Writer(writer) || (!values && bytes > 0) || !LengthOk(bytes, 4, "WriteFloats")) return 0;
    return FileWriteFloats(*Writer(writer), static_cast<const float*>(values), bytes, EntryName(name).c_str())
               ? 1
               : 0;
}
int32_t SlotWriteVectors(PalPtr writer, PalPtr values, int32_t bytes, const char* name) {
    if (!Writer(writer) || (!values && bytes > 0) || !LengthOk(bytes, 12, "WriteVectors")) return 0;
    // The byte copy below, and the one in ReadExact, rely on both vector types being three packed
    // floats.
    static_assert(sizeof(Vector3) == 12 && sizeof(PalVector3) == 12, "three floats");
    std::vector<Vector3> copy(static_cast<size_t>(bytes / 12));
    if (bytes > 0) std::memcpy(static_cast<void*>(copy.data()), values, size_t(bytes));
    return FileWriteVectors(*Writer(writer), copy.data(), bytes, EntryName(name).c_str()) ? 1 : 0;
}
int32_t SlotWriteBools(PalPtr writer, PalPtr values, int32_t bytes, const char* name) {
    if (!Writer(writer) || (!values && bytes > 0) || !LengthOk(bytes, 1, "WriteBools")) return 0;
    // A module's bool is a byte: any non-zero byte is true.
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    // The bytes are taken over raw first: loading a value such as 2 through a bool pointer would
    // be undefined.
    if (bytes > 0) std::memcpy(raw.data(), values, size_t(bytes));
    // A std::vector<bool> packs its elements and has no bool* to hand on, hence the plain array.
    // The extra element keeps it from being empty at length 0.
    std::unique_ptr<bool[]> copy(new bool[size_t(bytes) + 1]);
    for (int32_t i = 0; i < bytes; ++i) copy[size_t(i)] = raw[size_t(i)] != 0;
    return FileWriteBools(*Writer(writer), copy.get(), bytes, EntryName(name).c_str()) ? 1 : 0;
}
int32_t SlotWriteInts(PalPtr writer, PalPtr values, int32_t bytes, const char* name) {
    if (!Writer(writer) || (!values && bytes > 0) || !LengthOk(bytes, 4, "WriteInts")) return 0;
    return FileWriteInts(*Writer(writer), static_cast<const int32_t*>(values), bytes, EntryName(name).c_str())
               ? 1
               : 0;
}
int32_t SlotWriteHotInt(PalPtr writer, PalPtr variable, const char* name) {
    hot_int* v = HotInt(variable);
    if (!Writer(writer) || !v) return 0;
    const int32_t value = v->GetValue();
    // Stored as an int array of one element, which is what ReadOneInt expects back; the 4 is its
    // length in bytes.
    return FileWriteInts(*Writer(writer), &value, 4, EntryName(name).c_str()) ? 1 : 0;
}
int32_t SlotWriteTimerInt(PalPtr writer, PalPtr timer, const char* name) {
    timer_int* t = Timer(timer);
    if (!Writer(writer) || !t) return 0;
    const int32_t value = t->GetValue();
    const float remaining = t->GetRemaining();
    const EntryName key(name);
    // Two entries under the same name, the value and then the seconds left; SlotReadTimerInt reads
    // them in this order. If the first write fails, the second is not tried.
    return FileWriteInts(*Writer(writer), &value, 4, key.c_str()) &&
                   FileWriteFloats(*Writer(writer), &remaining, 4, key.c_str())
               ? 1
               : 0;
}

int32_t SlotReadFloats(PalPtr reader, PalPtr values, int32_t bytes) {
    return ReadExact<float>(reader, values, bytes, 4, "ReadFloats", &FileReadFloats) ? 1 : 0;
}
int32_t SlotReadVectors(PalPtr reader, PalPtr values, int32_t bytes) {
    return ReadExact<Vector3>(reader, values, bytes, 12, "ReadVectors", &FileReadVectors) ? 1 : 0;
}
int32_t SlotReadBools(PalPtr reader, PalPtr values, int32_t bytes) {
    // Does the work of ReadExact by hand, because that one holds its copy in a std::vector, which
    // gives no bool* for bools.
    FileReader* r = Reader(reader);
    if (!r || (!values && bytes > 0) || !LengthOk(bytes, 1, "ReadBools")) return 0;
    if (!r->IsBinary() && StoredTextCount(*r) != bytes) {
        LWARN("ReadBools(): the stored count is not the %d asked for\n", int(bytes));
        return 0;
    }
    std::unique_ptr<bool[]> copy(new bool[size_t(bytes) + 1]);
    if (!FileReadBools(*r, copy.get(), bytes)) return 0;
    uint8_t* out = static_cast<uint8_t*>(values);
    // The module gets exactly 0 or 1 per byte, whatever non-zero value it once wrote.
    for (int32_t i = 0; i < bytes; ++i) out[i] = copy[size_t(i)] ? 1 : 0;
    return 1;
}
int32_t SlotReadInts(PalPtr reader, PalPtr values, int32_t bytes) {
    return ReadExact<int32_t>(reader, values, bytes, 4, "ReadInts", &FileReadInts) ? 1 : 0;
}
// One int; the variable takes 0 when the read fails.
bool ReadOneInt(FileReader& r, int32_t& value) {
    // An entry of several ints is refused before the read, which has room for one only.
    if (!r.IsBinary() && StoredTextCount(r) != 1) {
        value = 0;
        return false;
    }
    if (FileReadInts(r, &value, 4)) return true;
    value = 0;
    return false;
}
int32_t SlotReadHotInt(PalPtr reader, PalPtr variable) {
    FileReader* r = Reader(reader);
    hot_int* v = HotInt(variable);
    if (!r || !v) return 0;
    int32_t value = 0;
    const bool ok = ReadOneInt(*r, value);
    // Set even after a failed read, so the variable then holds 0 and not its former value. The
    // array reads differ: they leave the module's data alone.
    v->Set(value);
    return ok ? 1 : 0;
}
int32_t SlotReadTimerInt(PalPtr reader, PalPtr timer) {
    FileReader* r = Reader(reader);
    timer_int* t = Timer(timer);
    if (!r || !t) return 0;
    int32_t value = 0;
    float remaining = 0.0f;
    const bool valueOk = ReadOneInt(*r, value);
    bool remainingOk = false;
    // With the first entry unread the position of the second is uncertain, so it is not tried; the
    // timer then takes value 0 and is not started.
    if (valueOk) {
        remainingOk = (r->IsBinary() || StoredTextCount(*r) == 1) && FileReadFloats(*r, &remaining, 4);
        // No timer runs for ever or backwards from a damaged file.
        if (!remainingOk || !std::isfinite(remaining) || remaining > 1e9f) remaining = 0.0f;
    }
    t->Set(value);
    // A saved 12.5 starts the timer with 12.5 s, while 0, a negative or a reset time starts
    // nothing.
    if (remaining > 0.001f) t->Start(remaining);
    // Tells whether both entries were read. A time that was read but put to 0 for its range still
    // counts as read.
    return valueOk && remainingOk ? 1 : 0;
}

// Bound in the table so that a call lands on a function that does nothing and not on an unset
// entry.
void SlotReserved348(const char*) {}
void SlotReserved362(int32_t) {}

// ---- fleets ----
// A module holds a fleet as its id + 1: null is no fleet, and a fleet the
// AI deleted resolves to nothing.
PalPtr FleetValue(const AIFleet* fleet) {
    // The + 1 keeps a fleet with id 0 apart from null: id 0 becomes 1, id 7 becomes 8. No real
    // address reaches the module.
    return fleet ? reinterpret_cast<PalPtr>(uintptr_t(uint32_t(fleet->fleetID)) + 1) : nullptr;
}
AIFleet* FleetOf(PalPtr value) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(value);
    // The largest value allowed is INT32_MAX + 1, which stands for id INT32_MAX; anything above
    // would not fit the int32_t handed to FindByID.
    if (v == 0 || v > uintptr_t(INT32_MAX) + 1) return nullptr;
    return AIFleet::FindByID(int32_t(v - 1));
}

PalPtr SlotNewSiegeFleet() {
    // Call site: the siege fleet kind (strategic AI fleets); until it is
    // built a module gets no fleet.
    LWARN("NewSiegeFleet(): siege fleets are not built\n");
    return nullptr;
}
// The pointer is let go here and later calls find the fleet by its id, so the constructor must
// already have set fleetID.
PalPtr SlotNewMoveFleet() { return FleetValue(new MoveFleet()); }
PalPtr SlotNewAttackFleet() { return FleetValue(new AttackFleet()); }
PalPtr SlotNewDefendFleet() { return FleetValue(new DefendFleet()); }

void OpFleetSetUseWarp(PalPtr fleet, int32_t on) {
    // Only the low byte of a module's bool counts: 0x100 reads as off, 0x101 as on.
    if (AIFleet* f = FleetOf(fleet)) f->SetUseWarp((on & 0xff) != 0);
}
void OpFleetSetStayInFormation(PalPtr fleet, int32_t on) {
    if (AIFleet* f = FleetOf(fleet)) f->SetStayInFormationWhileMoving((on & 0xff) != 0);
}
void OpFleetAddShip(PalPtr fleet, uint32_t handle) {
    AIFleet* f = FleetOf(fleet);
    // The handle must be a live craft's at the time of the call; otherwise the fleet stays as it
    // is.
    if (f && ScriptLiveCraft(handle)) f->AddShip(handle);
}
int32_t OpFleetRemoveShip(PalPtr fleet, int32_t position) {
    AIFleet* f = FleetOf(fleet);
    // With no such fleet or ship the position comes back unchanged and nothing is removed. With
    // three ships, 0 to 2 are valid.
    if (!f || position < 0 || position >= int32_t(f->shipsInFleet.size())) return position;
    return f->RemoveShip(position);
}
void OpFleetRemoveAllShips(PalPtr fleet) {
    if (AIFleet* f = FleetOf(fleet)) f->RemoveAllShips();
}
void OpFleetSetDestination(PalPtr fleet, float x, float y, float z) {
    AIFleet* f = FleetOf(fleet);
    // One infinite or NaN coordinate refuses the whole destination, so the fleet keeps the one it
    // had.
    if (f && std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) f->SetDestination(x, y, z);
}
void OpFleetSetTarget(PalPtr fleet, uint32_t handle) {
    if (AIFleet* f = FleetOf(fleet)) f->SetTarget(handle);
}
void OpMoveFleetSetFormation(PalPtr fleet, int32_t formation) {
    // FleetOf gives the base type; the dynamic_cast leaves out fleets of other kinds, and a null
    // fleet stays null.
    if (MoveFleet* f = dynamic_cast<MoveFleet*>(FleetOf(fleet))) f->SetFormation(formation);
}

// ---- random numbers ----

int32_t SlotRandom(int32_t n) {
    // The generator is shared and each draw moves it on, so a script has to make the same calls on
    // every machine. A refused n returns 0 without a draw.
    if (n <= 0 || !g_syncRandom) return 0;
    return int32_t(g_syncRandom->Rand(uint32_t(n)));
}
float SlotRandomScaled(float scale) {
    if (!g_syncRandom || !std::isfinite(scale)) return 0.0f;
    return g_syncRandom->RandScaled(scale);
}

// ---- objects ----

int32_t SlotIsOutsideMap(uint32_t handle) {
    GameObject* o = ScriptLiveObject(handle);
    // 0 means inside the map or no live object; a script cannot tell the two apart here.
    return o && !o->IsInsideMap() ? 1 : 0;
}
int32_t SlotIsStarbase(uint32_t handle) {
    Craft* c = ScriptLiveCraft(handle);
    return c && c->GetCraftClass().m_isStarbase ? 1 : 0;
}
void SlotRemoveFromDebriefing(uint32_t handle) {
    GameObject* o = ScriptLiveObject(handle);
    if (o && g_debriefingData) g_debriefingData->RemoveCraftRecords(*o);
}
void SlotAddCraftToDebriefing(uint32_t handle) {
    Craft* c = ScriptLiveCraft(handle);
    if (c && g_debriefingData) g_debriefingData->AddScriptedCraft(*c);
}
int32_t SlotIsElapsedTimeAbove(float seconds) { return g_scriptElapsedTime > seconds ? 1 : 0; }
PalPtr SlotSetCanBeDecommissioned(uint32_t handle, int32_t on) {
    Craft* c = ScriptLiveCraft(handle);
    if (c) c->m_canBeDecommissioned = (on & 0xff) != 0;
    // Converted to the base before it becomes an untyped pointer, since the address of a Craft and
    // of its GameObject part need not be equal.
    return c ? static_cast<GameObject*>(c) : nullptr;
}
int32_t SlotSetMasterVolume(float scale) {
    AudioManager* m = GetAudioManager();
    if (!m || !std::isfinite(scale)) return 0;
    m->SetVolumeScale(scale);
    return 1;
}
void SlotSetCraftName(uint32_t handle, const char* name) {
    if (Craft* c = ScriptLiveCraft(handle)) c->SetCraftName(name ? name : "");
}
const char* SlotGetCraftName(uint32_t handle) {
    const Craft* c = ScriptLiveCraft(handle);
    // The text is not copied for the module: it gets the craft's own pointer, or an empty literal,
    // but never null.
    const char* name = c ? c->GetCraftName() : nullptr;
    return name ? name : "";
}
void SlotSetStarfield(const char* background, const char* settingsName) {
    if (!background || !settingsName) return;
    // The slot has no parameter for the background's intensity, so the current one is passed back
    // in.
    SetBackgroundArt(background, GetBackgroundIntensity());
    StarfieldSettings s;
    // strncpy adds no terminator when it fills its limit; the zeroed array supplies it, as the
    // limit stays at least one below the array's size. At most 99 characters are taken.
    std::memset(s.odf, 0, sizeof s.odf);
    std::strncpy(s.odf, settingsName, std::min<size_t>(sizeof s.odf - 1, 99));
    s.intensity = 1.0f;
    s.colour = 1.0f;
    SetStarfieldSettings(s);
}

// ---- saving ----

void SlotDisallowSaving() { s_savingDisallowed = true; }
void SlotAllowSaving() { s_savingDisallowed = false; }

// ---- teams ----

void SlotTeamAllOutAttack(int32_t team) {
    // 368 is this slot's number, under which ScriptTeamOk logs a bad team once per run. The false
    // refuses -1, so the order needs one definite team.
    if (!ScriptTeamOk(team, 368, false)) return;
    if (AI* ai = GetGlobalAI()) ai->OrderTeamAttack(team);
}
int32_t SlotTeamHuntEnemies(int32_t team) {
    if (!ScriptTeamOk(team, 369, false)) return 0;
    AI* ai = GetGlobalAI();
    return ai && ai->OrderTeamAttackAll(team) ? 1 : 0;
}
void SlotSetTeamDistressCallDistance(int32_t team, float distance) {
    if (!ScriptTeamOk(team, 370, false) || !std::isfinite(distance)) return;
    AI* ai = GetGlobalAI();
    // There may be no AI at all, or none for this team; the distance is then dropped.
    if (AI_Team* t = ai ? ai->GetTeam(team) : nullptr) t->m_distressCallDistance = distance;
}
// The technology timeline: nothing gives a team one yet, so these log.
int32_t SlotSetTeamTimelineEra(int32_t era, int32_t tick, int32_t team) {
    if (!ScriptTeamOk(team, 371, false)) return 0;
    // Checked before the timeline, so a wrong era is logged as such even for a team without one.
    if (era < 0 || era > 4) {
        LWARN("SetTeamTimelineEra(): era %d refused (0 to 4)\n", int(era));
        return 0;
    }
    const Team* t = GetTeam(team);
    if (!t || !t->timeline) {
        LWARN("Can't set timeline era %d and tick %d for team %d: no timeline loaded!\n", int(era), int(tick),
              int(team));
        return 0;
    }
    SetTeamEraAndTick(era, tick, team);
    return 1;
}
// The slot number does two jobs: it names the slot in the team error and picks the step, 372 for
// the era and otherwise the tick.
void AdvanceTimeline(int32_t team, int32_t slot) {
    if (!ScriptTeamOk(team, slot, false)) return;
    const Team* t = GetTeam(team);
    if (!t || !t->timeline) {
        LWARN("Can't advance era for team %d: no timeline loaded!\n", int(team));
        return;
    }
    if (slot == 372)
        AdvanceTeamEra(team);
    else
        AdvanceTeamTick(team);
}
void SlotAdvanceTeamEra(int32_t team) { AdvanceTimeline(team, 372); }
void SlotAdvanceTeamTick(int32_t team) { AdvanceTimeline(team, 373); }

uint32_t SlotGetShipyardDockedShip(uint32_t handle) {
    const Shipyard* yard = dynamic_cast<const Shipyard*>(ScriptLiveObject(handle));
    if (!yard) return 0;
    // The yard's handle is resolved again, so a docked ship that is no longer live reads as 0, the
    // same as an empty yard or an object that is no shipyard.
    const Craft* docked = ScriptLiveCraft(yard->GetDockedShip());
    return docked ? docked->GetHandle() : 0;
}
void SlotOpenMissionChoice() {
    // Call site: NewSingleMissionInfoLoop with list kind 0 pushed over the
    // game (the single-mission information screen, shell screens).
    LWARN("OpenMissionChoice(): the mission choice screen is not built\n");
}

}  // namespace

bool IsScriptSavingDisallowed() { return s_savingDisallowed; }
// Has to run between games, or a script that ended with saving disallowed would block it in the
// next one.
void ResetScriptSavingSwitch() { s_savingDisallowed = false; }
// A running cut-scene holds its script too: a save could not give it back.
bool ScriptRefusesSaving() { return s_savingDisallowed || ScriptHoldsAScript() || GetCineractive(); }

// Sets only the entries served here and leaves the rest of the table as it is. A new slot needs
// its line here too, or its entry stays whatever it was before.
void BindScriptStateSlots(PalScriptTable& t) {
    t.AddLoadCallback = &SlotAddLoadCallback;
    t.RemoveLoadCallback = &SlotRemoveLoadCallback;
    t.AddSaveCallback = &SlotAddSaveCallback;
    t.RemoveSaveCallback = &SlotRemoveSaveCallback;
    t.WriteFloats = &SlotWriteFloats;
    t.WriteVectors = &SlotWriteVectors;
    t.WriteTimerInt = &SlotWriteTimerInt;
    t.WriteHotInt = &SlotWriteHotInt;
    t.WriteBools = &SlotWriteBools;
    t.WriteInts = &SlotWriteInts;
    t.ReadFloats = &SlotReadFloats;
    t.ReadVectors = &SlotReadVectors;
    t.ReadTimerInt = &SlotReadTimerInt;
    t.ReadHotInt = &SlotReadHotInt;
    t.ReadBools = &SlotReadBools;
    t.ReadInts = &SlotReadInts;
    t.Reserved348 = &SlotReserved348;
    t.NewSiegeFleet = &SlotNewSiegeFleet;
    t.NewMoveFleet = &SlotNewMoveFleet;
    t.NewAttackFleet = &SlotNewAttackFleet;
    t.NewDefendFleet = &SlotNewDefendFleet;
    t.Random = &SlotRandom;
    t.RandomScaled = &SlotRandomScaled;
    t.IsOutsideMap = &SlotIsOutsideMap;
    t.SetStarfield = &SlotSetStarfield;
    t.IsStarbase = &SlotIsStarbase;
    t.RemoveFromDebriefing = &SlotRemoveFromDebriefing;
    t.AddCraftToDebriefing = &SlotAddCraftToDebriefing;
    t.IsElapsedTimeAbove = &SlotIsElapsedTimeAbove;
    t.SetCanBeDecommissioned = &SlotSetCanBeDecommissioned;
    t.Reserved362 = &SlotReserved362;
    t.SetMasterVolume = &SlotSetMasterVolume;
    t.SetCraftName = &SlotSetCraftName;
    t.GetCraftName = &SlotGetCraftName;
    t.DisallowSaving = &SlotDisallowSaving;
    t.AllowSaving = &SlotAllowSaving;
    t.TeamAllOutAttack = &SlotTeamAllOutAttack;
    t.TeamHuntEnemies = &SlotTeamHuntEnemies;
    t.SetTeamDistressCallDistance = &SlotSetTeamDistressCallDistance;
    t.SetTeamTimelineEra = &SlotSetTeamTimelineEra;
    t.AdvanceTeamEra = &SlotAdvanceTeamEra;
    t.AdvanceTeamTick = &SlotAdvanceTeamTick;
    t.GetShipyardDockedShip = &SlotGetShipyardDockedShip;
    t.OpenMissionChoice = &SlotOpenMissionChoice;

    // The fleet operations take the id + 1 value that the New...Fleet slots return, not a pointer
    // to a fleet.
    t.fleet_SetUseWarp = &OpFleetSetUseWarp;
    t.fleet_SetStayInFormationWhileMoving = &OpFleetSetStayInFormation;
    t.fleet_AddShip = &OpFleetAddShip;
    t.fleet_RemoveShip = &OpFleetRemoveShip;
    t.fleet_RemoveAllShips = &OpFleetRemoveAllShips;
    t.fleet_SetDestination = &OpFleetSetDestination;
    t.fleet_SetTarget = &OpFleetSetTarget;
    t.MoveFleet_SetFormation = &OpMoveFleetSetFormation;
}

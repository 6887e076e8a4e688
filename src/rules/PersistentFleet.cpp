/*
 * Keeps one fleet per player slot, fills it from a fleet file and has it built once the game runs.
 * LoadMissionFleet reads the mission form and LoadSlotFleet the race form; both empty the fleet
 * first, so a selection has to be set after loading. SetFleetPending then marks the fleet, and
 * CreatePendingFleets later hands each marked one to the program's spawn hook with its team's
 * start position. The texts of the ships live in the fleet's own pool and go when it is cleared.
 */
#include "rules/PersistentFleet.h"

#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "rules/EraNames.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/ParameterDB.h"

namespace {

LogSource LOG_PERSISTENT_INFO("PersistentInfo");

PersistentFleet s_fleets[PersistentFleet::kFleetCount];

// One quoted text from the cursor on, at most kTextChars characters kept
// (the rest of the text is skipped); false without an opening and a closing
// quote.
bool ScanQuoted(const char*& cursor, char (&out)[PersistentFleet::kTextChars + 1]) {
    // Works on a copy of the cursor, so a failed scan leaves the caller's cursor where it was.
    const char* p = cursor;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '"') return false;
    ++p;
    size_t n = 0;
    while (*p && *p != '"') {
        // Characters past the limit are dropped but still walked over, so the next scan starts
        // behind the closing quote and not in the middle of a long text.
        if (n < size_t(PersistentFleet::kTextChars)) out[n++] = *p;
        ++p;
    }
    // The loop also stops at the end of the string; that is a text without its closing quote.
    if (*p != '"') return false;
    out[n] = 0;
    cursor = p + 1;
    return true;
}

// A name from a file stays a bare file name (no folder, no leading dot).
bool IsBareName(const char* name) {
    return name[0] && name[0] != '.' && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
           !std::strchr(name, ':');
}

const GameSetup* SessionSetup() {
    const Transport* t = Transport::GetSessionTransport();
    return t ? t->GetGameSetup() : nullptr;
}

}  // namespace

PersistentFleetHooks& GetPersistentFleetHooks() {
    static PersistentFleetHooks s_hooks;
    return s_hooks;
}

// The copy belongs to the pool and stays valid until Clear, so callers neither free it nor keep it
// past a reload.
const char* PersistentFleet::KeepText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(m_texts.Alloc(int32_t(n + 1)));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The ships point into the text pool, so the two have to go together.
void PersistentFleet::Clear() {
    m_ships.clear();
    m_selection.clear();
    m_texts.FreeAll();
    m_created.clear();
    m_pending = false;
}

bool PersistentFleet::LoadFromOdf(OdfId id) {
    // Clear also drops the pending flag; it is carried over so that reloading a marked fleet does
    // not unmark it.
    const bool pending = m_pending;
    Clear();
    m_pending = pending;
    if (id.Get() == 0) return false;
    ParameterDB file(id);
    int32_t count = 0;
    file.GetInt("numShips", count, 0);
    // A count out of range still returns true, with an empty fleet: the result tells that an id
    // was given, not that ships were read.
    if (count < 0 || count > kMaxShips) {
        LERROR("PersistentFleet::LoadFromOdf(): %s has numShips %d, outside 0..%d: no ships read\n",
               file.FileName(), int(count), int(kMaxShips));
        return true;
    }
    // Sized before reading, so ship i of the file is entry i here. A missing or malformed line
    // leaves its entry blank and does not shift the later ones.
    m_ships.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "ship%d", int(i));
        const char* value = file.FindValue(key);
        if (!value) {
            LERROR("PersistentFleet::LoadFromOdf(): No ship entry for ship number %d\n", int(i));
            continue;
        }
        char odf[kTextChars + 1], craftName[kTextChars + 1], label[kTextChars + 1];
        const char* cursor = value;
        if (!ScanQuoted(cursor, odf) || !ScanQuoted(cursor, craftName) || !ScanQuoted(cursor, label)) {
            LERROR("PersistentFleet::LoadFromOdf(): %s: ship number %d is not three quoted texts\n",
                   file.FileName(), int(i));
            continue;
        }
        Ship& ship = m_ships[size_t(i)];
        // A refused file name leaves the definition unset, while the entry keeps its name and
        // label.
        if (IsBareName(odf))
            ship.definition.SetName(odf);
        else
            LERROR("PersistentFleet::LoadFromOdf(): %s: ship number %d names no bare file: refused\n",
                   file.FileName(), int(i));
        ship.craftName = KeepText(craftName);
        ship.label = KeepText(label);
    }
    return true;
}

// A refused name goes on as an id that was never set, so the old fleet is cleared in that case
// too.
bool PersistentFleet::LoadFromFile(const char* name) {
    OdfId id;
    if (name && IsBareName(name)) id.SetName(name);
    return LoadFromOdf(id);
}

bool PersistentFleet::LoadForSlot(int32_t slot) {
    const bool pending = m_pending;
    Clear();
    m_pending = pending;
    const GameSetup* setup = SessionSetup();
    const Race* race = setup && slot >= 0 && slot < GameSetup::kSlotCount
                           ? RaceLoader::FindRaceByNumber(setup->GetSlotRace(slot))
                           : nullptr;
    char fileName[96];
    if (race && IsBareName(race->name)) {
        std::snprintf(fileName, sizeof fileName, "%s_fleet.odf", race->name);
    } else {
        // Without a set-up, a known race or a usable race name the fleet comes from the concord
        // file.
        LWARN(
            "Can't Find the race for this slot or there is a still a slot bug./nWill use concord by default");
        std::snprintf(fileName, sizeof fileName, "%s", "concord_fleet.odf");
    }
    // The fleet is already empty here, so a false result never leaves old ships behind.
    if (!ItemCacheHasFile(fileName)) return false;
    ParameterDB file(fileName);
    std::vector<std::string> names;
    // Tells an era that is not listed (false) from one listed with no ships (true and an empty
    // fleet). Without a set-up era 0 is used.
    if (!file.FindValue(GetEraDisplayName(setup ? setup->GetEra() : 0))) return false;
    file.GetStringList(GetEraDisplayName(setup ? setup->GetEra() : 0), names);
    for (size_t j = 0; j < names.size(); ++j) {
        Ship ship;
        if (IsBareName(names[j].c_str())) ship.definition.SetName(names[j].c_str());
        char label[128];
        // The index keeps labels apart when a class is listed twice: "a.odf" at places 0 and 2
        // gives "a.odf_0" and "a.odf_2".
        std::snprintf(label, sizeof label, "%s_%d", names[j].c_str(), int(j));
        ship.label = KeepText(label);
        m_ships.push_back(ship);
    }
    return true;
}

void PersistentFleet::Spawn(int32_t team, const Matrix34& transform, bool registerIt) {
    if (const auto spawn = GetPersistentFleetHooks().spawn) spawn(*this, team, transform, registerIt);
}

std::string FleetFileName(const char* missionFile) {
    std::string name = missionFile ? missionFile : "";
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    // Only a dot behind the last separator starts an extension: "maps.v2/m01" has its dot at 4 and
    // its slash at 7, so nothing is cut.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    return name + "_fleet.odf";
}

bool LoadMissionFleet(int32_t index, const char* missionFile) {
    const std::string name = FleetFileName(missionFile);
    // The folder is taken off because LoadFromFile refuses names that contain one.
    const size_t slash = name.find_last_of("/\\");
    return GetFleet(index).LoadFromFile(slash == std::string::npos ? name.c_str() : name.c_str() + slash + 1);
}

bool LoadSlotFleet(int32_t index) {
    const GameSetup* setup = SessionSetup();
    return GetFleet(index).LoadForSlot(setup ? setup->GetLocalSlot() : 0);
}

// Builds the name just as LoadMissionFleet does, so the answer is about the file that call would
// read.
bool MissionHasFleet(const char* missionFile) {
    const std::string name = FleetFileName(missionFile);
    const size_t slash = name.find_last_of("/\\");
    return ItemCacheHasFile(slash == std::string::npos ? name.c_str() : name.c_str() + slash + 1);
}

PersistentFleet& GetFleet(int32_t index) {
    return s_fleets[index >= 0 && index < PersistentFleet::kFleetCount ? index : 0];
}

// Unlike GetFleet, an index outside is ignored here and does not fall back to slot 0.
void SetFleetPending(int32_t index, bool pending) {
    if (index >= 0 && index < PersistentFleet::kFleetCount) s_fleets[index].SetPending(pending);
}

void CreatePendingFleets() {
    const GameSetup* setup = SessionSetup();
    // The flags stay set, so a later call with a set-up can still build the fleets.
    if (!setup) return;
    for (int32_t slot = 0; slot < PersistentFleet::kFleetCount; ++slot) {
        PersistentFleet& fleet = s_fleets[slot];
        if (!fleet.IsPending()) continue;
        // Dropped before the team is checked, so a slot without a team is reported once and not
        // tried again on the next call.
        fleet.SetPending(false);
        const int32_t team = setup->GetSlotTeam(slot);
        const Team* record = team >= 1 && team <= 8 ? GetTeam(team) : nullptr;
        if (!record) {
            LLOG(LOG_PERSISTENT_INFO, LOG_WARN, "The fleet of slot %d has no team (%d): not created\n",
                 int(slot), int(team));
            continue;
        }
        Matrix34 at = Matrix34Identity;
        at.SetRow(3, record->GetStartPosition());
        fleet.Spawn(team, at, true);
    }
}

void ClearFleets() {
    for (PersistentFleet& fleet : s_fleets) fleet.Clear();
}

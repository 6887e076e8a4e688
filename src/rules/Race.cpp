/*
 * Loads the playable races from races.odf, hands them out by id, table index, name or race number,
 * and deals out their captain names and music tracks. OpenRaces builds the table and gives the
 * network set-up its race questions; CloseRaces undoes both. The constructor of a race also feeds
 * the shared race number count and the permission sets, so these depend on which races were
 * loaded. Captain names share one cursor and one seeded generator across the races, and both are
 * saved with the game together with each race's name order; music uses the free-running generator
 * and is not saved here.
 */
#include "rules/Race.h"

#include "audio/SoundTables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "core/LLog.h"
#include "net/MPMapDescriptor.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"

RaceLoader g_raceLoader;
// Both point into the race table without owning anything; Unload sets them to null, so they have
// to be looked up again after a reload.
Race* SkarnRace = nullptr;
Race* LocalRace = nullptr;

namespace {

// Owns the races, in the order of races.odf. Saved captain names are matched to races by this
// order.
std::vector<Race*> s_races;
int32_t s_nextRaceId = 0;
// One above the highest race number in use, not the number of races: numbers 0 and 3 give 4.
int32_t s_raceNumberCount = 0;

// The race numbers allowed in each mode that restricts its races, filled by the race constructor.
struct Permissions {
    std::set<int32_t> collectAurex;
    std::set<int32_t> colonize;
    std::set<int32_t> captureTheFlag;
};
// Null outside OpenRaces and CloseRaces; each permission question is then answered with no.
Permissions* s_permissions = nullptr;

// Shared by every race; -1: the next name shuffles the list first.
int32_t s_captainCursor = -1;
// The captain shuffles' own generator, seeded when a game opens; it is not
// the lockstep one, so a loaded game shuffles as the original did.
SRandom s_captainRandom(25, false);

constexpr const char* kUnitListKeys[Race::kUnitLists] = {"minimalUnits", "standardUnits", "superUnits"};
constexpr const char* kStartingLevelKeys[Race::kStartingLevels] = {"normal", "lots"};
constexpr const char* kSkillKeys[Race::kSkills] = {"Targeting", "Evasion", "Repair", "Special"};

// Reads into a buffer of its own and copies only on success, so a missing key leaves the field as
// it was. The constructor relies on this for its defaults.
template <size_t N>
void ReadText(const ParameterDB& file, const char* key, char (&out)[N]) {
    char buffer[N];
    if (file.GetString(key, buffer, static_cast<int>(N))) std::snprintf(out, N, "%s", buffer);
}

// These three pass the field as its own fallback, so the value it already holds is the default.
void ReadFloat(const ParameterDB& file, const char* key, float& out) { file.GetFloat(key, out, out); }
void ReadBool(const ParameterDB& file, const char* key, bool& out) { file.GetBool(key, out, out); }
void ReadColor(const ParameterDB& file, const char* key, Vector3& out) { file.GetTriple(key, out, out); }

// The member pointer picks which of the three sets is asked, so the modes share one null check.
bool InSet(const std::set<int32_t> Permissions::*set, int32_t number) {
    return s_permissions && (s_permissions->*set).count(number) != 0;
}

// Plain functions with the signatures the set-up hooks take; OpenRaces installs them and
// CloseRaces takes them out.
int32_t RaceCountForSetup() { return s_raceNumberCount; }
bool SetupCanPlayCtf(int32_t race) { return RaceNumberCanPlayCaptureTheFlag(race); }
bool SetupCanPlayAurex(int32_t race) { return RaceNumberCanPlayCollectAurex(race); }
bool SetupCanPlayColonize(int32_t race) { return RaceNumberCanPlayColonize(race); }

}  // namespace

// Reads one race definition and enters the race in the shared number count and permission sets. It
// also resets the shared captain cursor, so constructing a race affects the names the other races
// give next.
Race::Race(const ParameterDB& file) {
    ReadText(file, "name", name);
    // The name is the default display key; it has to be in place before the next read, which
    // overwrites it only when the file has a key of its own.
    std::snprintf(displayKey, sizeof(displayKey), "%s", name);
    ReadText(file, "displayKey", displayKey);
    ReadText(file, "officerRes", officerRes);
    ReadText(file, "officerTooltip", officerTooltip);
    ReadText(file, "officerVerboseTooltip", officerVerboseTooltip);
    ReadText(file, "interfaceConfiguration", interfaceConfiguration);
    ReadText(file, "music", music);
    ReadText(file, "transportSprite", transportSprite);
    ReadFloat(file, "maxOfficerMultiplier", maxOfficerMultiplier);
    ReadFloat(file, "repairStrength", repairStrength);
    ReadFloat(file, "boardingStrength", boardingStrength);
    ReadFloat(file, "retreatStrength", retreatStrength);
    ReadFloat(file, "crewRetreatRatio", crewRetreatRatio);
    ReadFloat(file, "crewYellowStatus", crewYellowStatus);
    ReadFloat(file, "crewRedStatus", crewRedStatus);
    ReadFloat(file, "crewAccumulationRate", crewAccumulationRate);
    ReadFloat(file, "planetCrewAccumulationModifier", planetCrewAccumulationModifier);
    char key[64];
    for (int32_t list = 0; list < kUnitLists; ++list)
        for (int32_t i = 0; i < kUnitsPerList; ++i) {
            // Unit keys count from 1: the first of the minimal list is "minimalUnits1". The single
            // character holds the digits 1 to 9 only.
            std::snprintf(key, sizeof(key), "%s%c", kUnitListKeys[list], char('1' + i));
            ReadText(file, key, units[list][i]);
        }

    // Counts up with each race constructed, independent of the race number read below.
    raceId = s_nextRaceId++;
    int32_t number = -1;
    file.GetInt("instantActionSlot", number, -1);
    // A number above the limit is not cut down to it, as that could collide with the race that
    // really holds the highest number.
    if (number > RaceLoader::kMaxRaceNumber) {
        LLOG(LogDefaultSource(), LOG_WARN,
             "Race %s: instantActionSlot %d is above %d; the race is not offered\n", name, int(number),
             int(RaceLoader::kMaxRaceNumber));
        number = -1;
    }
    // Folds negative numbers into -1, the one mark for a race that cannot be picked by number.
    // Such a race stays in the table and can be found by name or id.
    instantActionSlot = number < 0 ? -1 : number;
    ReadBool(file, "transportToFriendsOnNotEasy", transportToFriendsOnNotEasy);
    ReadBool(file, "transportToEnemyOnHard", transportToEnemyOnHard);
    ReadColor(file, "shieldHealthyColor", shieldHealthyColor);
    ReadColor(file, "shieldDamagedColor", shieldDamagedColor);
    ReadColor(file, "tractorBeamColor", tractorBeamColor);
    ReadFloat(file, "recycleVeridiumFraction", recycleVeridiumFraction);
    ReadFloat(file, "recycleMetalFraction", recycleMetalFraction);
    ReadFloat(file, "miningRateModifier", miningRateModifier);
    ReadBool(file, "canPlayCollectAurex", canPlayCollectAurex);
    ReadBool(file, "canPlayColonizePlanets", canPlayColonizePlanets);
    ReadBool(file, "canPlayCaptureTheFlag", canPlayCaptureTheFlag);
    ReadBool(file, "canCommandeer", canCommandeer);
    ReadBool(file, "canBeCommandeered", canBeCommandeered);
    ReadBool(file, "canTrade", canTrade);
    ReadBool(file, "affectedByPsionicInsanity", affectedByPsionicInsanity);
    ReadText(file, "creationLabel", creationLabel);
    ReadText(file, "recycledLabel", recycledLabel);
    ReadText(file, "edEngineSound", edEngineSound);
    ReadText(file, "edWeaponSound", edWeaponSound);
    ReadText(file, "edShieldSound", edShieldSound);
    ReadText(file, "klaxonSound", klaxonSound);
    ReadText(file, "engineStartOneSound", engineStartOneSound);
    ReadText(file, "engineStartTwoSound", engineStartTwoSound);
    ReadText(file, "warpInSound", warpInSound);
    ReadText(file, "warpOutSound", warpOutSound);
    ReadText(file, "planetRaceTexture", planetRaceTexture);
    ReadText(file, "insufficientOfficersEvent", insufficientOfficersEvent);
    for (int32_t level = 0; level < kStartingLevels; ++level)
        for (int32_t r = 0; r < kResourceCount; ++r) {
            std::snprintf(key, sizeof(key), "%s%s", kStartingLevelKeys[level], ResourceName(r));
            file.GetInt(key, startingAmounts[level][r], 0);
        }
    ReadFloat(file, "xpDamageGiven", xpDamageGiven);
    ReadFloat(file, "xpDamageTaken", xpDamageTaken);
    ReadFloat(file, "xpDestroyed", xpDestroyed);
    for (int32_t skill = 0; skill < kSkills; ++skill)
        for (int32_t level = 0; level < kSkillLevels; ++level) {
            std::snprintf(key, sizeof(key), "%s%d", kSkillKeys[skill], int(level));
            // Set before the read because the same vector is passed as the fallback: a level
            // without an entry keeps (0, 1000, 0). Level keys count from 0, as in "Targeting0".
            skillVectors[skill][level] = Vector3(0.0f, 1000.0f, 0.0f);
            file.GetVector(key, skillVectors[skill][level], skillVectors[skill][level]);
        }
    file.GetStringList("possibleCaptainNames", m_fileCaptainNames);
    // The file's order is kept apart from the working list, which gets shuffled. Saved games store
    // places in the file's order.
    m_captainNames = m_fileCaptainNames;
    ReadText(file, "raceIcon", raceIcon);

    if (instantActionSlot >= 0) {
        // Grows to cover this number, whatever order the races load in: 3 and then 0 gives 4 both
        // times.
        if (s_raceNumberCount < instantActionSlot + 1) s_raceNumberCount = instantActionSlot + 1;
        // Skipped when the sets do not exist, which is why OpenRaces creates them before it loads
        // the table.
        if (s_permissions) {
            if (canPlayCollectAurex) s_permissions->collectAurex.insert(instantActionSlot);
            if (canPlayColonizePlanets) s_permissions->colonize.insert(instantActionSlot);
            if (canPlayCaptureTheFlag) s_permissions->captureTheFlag.insert(instantActionSlot);
        }
    }
    raceColor = TeamColor(TeamColorIndexFromName(name));
    // The next name asked for, of whichever race, shuffles that race's list first.
    s_captainCursor = -1;
    ReadMusic();
}

// Fills the track lists from the race's music file. A name without a row in the music table is
// left out, and without the lookup hook there are no tracks at all.
void Race::ReadMusic() {
    for (int32_t& cursor : musicCursors) cursor = -1;
    if (!music[0]) return;
    struct List {
        const char* key;
        int32_t kind;
        int32_t subKind;
    };
    // Kinds 1 and 2 are stored by kind; the three lists of kind 3 are told apart by their
    // sub-kind, 1 to 3.
    static constexpr List kLists[] = {
        {"musicLow", 1, 0},    {"musicHigh", 2, 0},     {"musicVictory", 3, 1},
        {"musicDefeat", 3, 2}, {"musicShipLost", 3, 3},
    };
    const RaceServices& services = GetRaceServices();
    std::unique_ptr<ParameterDB> file;
    for (const List& list : kLists) {
        if (!file) file = std::make_unique<ParameterDB>(music);
        std::vector<std::string> names;
        file->GetStringList(list.key, names);
        std::vector<RaceMusicEntry> entries;
        // Walks the names backwards, so a list starts out in the reverse of the file's order until
        // NextMusicTrack shuffles it.
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            const DbMusicInfo* row = services.findMusicRow ? services.findMusicRow(it->c_str()) : nullptr;
            if (!row) continue;
            RaceMusicEntry entry{row, name, list.kind, list.subKind, {}};
            entry.track.fileName = row->fileName ? row->fileName : "";
            entry.track.ownerName = name;
            entry.track.volume = row->volume;
            entry.track.looping = row->looping;
            entry.track.mood = list.kind;
            entry.track.parameter = list.subKind;
            entry.track.extra = row->extra;
            entries.push_back(std::move(entry));
        }
        // A list without a usable track is not stored; NextMusicTrack then finds nothing and
        // returns null.
        if (entries.empty()) continue;
        (list.kind == 3 ? musicBySubKind[list.subKind] : musicByKind[list.kind]) = std::move(entries);
    }
}

// Steps through the list in order and wraps at its end, so names repeat once the list is used up.
// The text points into the list, so it is good only until the list is shuffled or replaced. With
// no names the fixed text is returned and the cursor does not move.
const char* Race::NextCaptainName() {
    if (m_captainNames.empty()) return "Captain";
    const uint32_t n = static_cast<uint32_t>(m_captainNames.size());
    // Shuffles only the asking race's list, and only while the cursor is -1. The step below turns
    // -1 into 0 and never gives -1 back, so no second shuffle follows until something resets the
    // cursor. A cursor left at 4 by a list of five gives (4 + 1) % 3 = 2 in a list of three.
    if (s_captainCursor == -1)
        for (uint32_t i = 0; i < n; ++i)
            std::swap(m_captainNames[i], m_captainNames[s_captainRandom.Rand(n)]);
    // The cursor is shared: a longer list of another race may have left it
    // past this one's end.
    s_captainCursor = static_cast<int32_t>((static_cast<uint32_t>(s_captainCursor + 1)) % n);
    return m_captainNames[static_cast<size_t>(s_captainCursor)].c_str();
}

// Gives the next track of a kind, or null for an unknown kind or an empty list. The sub-kind
// counts only for kind 3. The result points into the race's own list and must not outlive the
// race.
const RaceMusicEntry* Race::NextMusicTrack(int32_t kind, int32_t subKind) {
    std::vector<RaceMusicEntry>* list = nullptr;
    int32_t cursorIndex = 0;
    if (kind == 1 || kind == 2) {
        // Each list has a cursor of its own: kinds 1 and 2 use 0 and 1, and the sub-kinds 1 to 3
        // of kind 3 use 2 to 4.
        cursorIndex = kind - 1;
        auto it = musicByKind.find(kind);
        if (it != musicByKind.end()) list = &it->second;
    } else if (kind == 3 && subKind >= 1 && subKind <= 3) {
        cursorIndex = 1 + subKind;
        auto it = musicBySubKind.find(subKind);
        if (it != musicBySubKind.end()) list = &it->second;
    } else {
        return nullptr;
    }
    if (!list || list->empty()) return nullptr;
    const uint32_t n = static_cast<uint32_t>(list->size());
    int32_t& cursor = musicCursors[cursorIndex];
    // Music is local to each machine: the free-running generator shuffles.
    if (cursor == -1)
        for (uint32_t i = 0; i < n; ++i) std::swap((*list)[i], (*list)[g_freeRandom->Rand(n)]);
    // The first call goes from -1 to 0, so the shuffle happens once per list; three tracks then
    // play as 0, 1, 2, 0.
    cursor = static_cast<int32_t>((static_cast<uint32_t>(cursor + 1)) % n);
    return &(*list)[static_cast<size_t>(cursor)];
}

RaceServices& GetRaceServices() {
    static RaceServices s_services;
    return s_services;
}

// Writes the cursor, the generator and each race's current name order. LoadCaptainNames reads the
// same values in the same order, so the two have to be changed together.
bool SaveCaptainNames(FileWriter& w) {
    // The generator's state goes out as a signed number and is cast back on loading, which keeps
    // its bits.
    if (!FileWriteInt(w, s_captainCursor, "captainCursor") ||
        !FileWriteInt(w, static_cast<int32_t>(s_captainRandom.GetState()), "captainRandomState") ||
        !FileWriteInt(w, s_captainRandom.GetCursor(), "captainRandomCursor") ||
        !FileWriteInt(w, static_cast<int32_t>(s_races.size()), "raceCount"))
        return false;
    for (const Race* race : s_races) {
        // Each name as its place in the file's list; equal names are alike,
        // so the first unused one of that text serves.
        const std::vector<std::string>& file = race->GetFileCaptainNames();
        // With the file's names Ann, Bo, Ann and the current order Ann, Ann, Bo this becomes 0, 2,
        // 1: the second Ann finds place 0 used and takes place 2.
        std::vector<int32_t> order;
        std::vector<bool> used(file.size(), false);
        for (const std::string& name : race->GetCaptainNames())
            for (size_t i = 0; i < file.size(); ++i)
                if (!used[i] && file[i] == name) {
                    used[i] = true;
                    order.push_back(static_cast<int32_t>(i));
                    break;
                }
        if (!FileWriteInt(w, static_cast<int32_t>(order.size()), "captainCount")) return false;
        for (int32_t i : order)
            if (!FileWriteInt(w, i, "captainName")) return false;
    }
    return true;
}

// Restores what SaveCaptainNames wrote. Nothing is changed until the whole block has been read and
// checked, so a false result leaves names, cursor and generator as they were.
bool LoadCaptainNames(FileReader& r) {
    int32_t cursor = 0, state = 0, randomCursor = 0, races = 0;
    if (!FileReadInt(r, cursor) || !FileReadInt(r, state) || !FileReadInt(r, randomCursor) ||
        !FileReadInt(r, races))
        return false;
    // The cursor is shared, so its limit comes from the longest list of all races: with ten names
    // at most, -1 to 9 is accepted. Without any names the limit is taken as 1, so -1 and 0 still
    // pass.
    size_t longest = 0;
    for (const Race* race : s_races) longest = std::max(longest, race->GetFileCaptainNames().size());
    if (cursor < -1 || cursor >= static_cast<int32_t>(std::max<size_t>(longest, 1)) || randomCursor < -255 ||
        randomCursor > 255 || races != static_cast<int32_t>(s_races.size())) {
        LERROR("Captain names: cursor %d, generator cursor %d or %d races (of %d) out of range\n", cursor,
               randomCursor, races, static_cast<int32_t>(s_races.size()));
        return false;
    }
    // Collects the new orders aside, since a later race may still fail its check.
    std::vector<std::vector<std::string>> lists;
    for (const Race* race : s_races) {
        const std::vector<std::string>& file = race->GetFileCaptainNames();
        int32_t count = 0;
        if (!FileReadInt(r, count)) return false;
        // The count must equal the file's list and no index may occur twice, so an accepted order
        // holds each name exactly once. A definition whose number of names has changed since the
        // save is refused.
        bool ok = count == static_cast<int32_t>(file.size());
        std::vector<int32_t> order;
        std::vector<bool> seen(file.size(), false);
        for (int32_t i = 0; ok && i < count; ++i) {
            int32_t index = -1;
            if (!FileReadInt(r, index)) return false;
            ok = index >= 0 && static_cast<size_t>(index) < file.size() && !seen[static_cast<size_t>(index)];
            if (ok) {
                seen[static_cast<size_t>(index)] = true;
                order.push_back(index);
            }
        }
        if (!ok) {
            LERROR("Captain names: the order saved for race %s does not fit its %d names\n", race->name,
                   static_cast<int32_t>(file.size()));
            return false;
        }
        std::vector<std::string> names;
        for (int32_t i : order) names.push_back(file[static_cast<size_t>(i)]);
        lists.push_back(std::move(names));
    }
    // From here on nothing can fail, so the names, the cursor and the generator change together.
    for (size_t i = 0; i < s_races.size(); ++i) s_races[i]->SetCaptainNames(std::move(lists[i]));
    s_captainCursor = cursor;
    s_captainRandom.SetState(static_cast<uint32_t>(state), randomCursor);
    return true;
}

// ---- the table ----

void RaceLoader::Load() {
    // A second load replaces the table; pointers to the old races are dead after it.
    if (!s_races.empty()) Unload();
    if (!ItemCacheHasFile("races.odf")) {
        LLOG(LogDefaultSource(), LOG_WARN, "races.odf not found: no races\n");
        return;
    }
    OdfId id;
    id.SetName("races.odf");
    ParameterDB file(id);
    int32_t count = 0;
    file.GetInt("numberOfRaces", count, 0);
    // Only the upper end needs a cut: a negative count runs the loop below zero times.
    if (count > kMaxRaces) {
        LLOG(LogDefaultSource(), LOG_WARN, "races.odf: numberOfRaces %d is cut to %d\n", int(count),
             int(kMaxRaces));
        count = kMaxRaces;
    }
    for (int32_t i = 0; i < count; ++i) {
        char key[32];
        char raceFile[128] = "";
        std::snprintf(key, sizeof(key), "race%d", int(i));
        file.GetString(key, raceFile, sizeof(raceFile), "");
        ParameterDB raceDefinition(raceFile);
        s_races.push_back(new Race(raceDefinition));
    }
}

// Deletes the races and starts ids and the number count from 0 again, so a reloaded table is
// numbered like a fresh one. The permission sets are not touched here; CloseRaces deletes them.
void RaceLoader::Unload() {
    for (Race* race : s_races) delete race;
    s_races.clear();
    s_races.shrink_to_fit();
    s_nextRaceId = 0;
    s_raceNumberCount = 0;
    SkarnRace = nullptr;
    LocalRace = nullptr;
}

Race* RaceLoader::FindRace(int32_t raceId) {
    for (Race* race : s_races)
        if (race->raceId == raceId) return race;
    return nullptr;
}

// Compares ids, not pointers. A null race or one not in the table gives 1, which a caller cannot
// tell from the race that really stands at index 1.
int32_t RaceLoader::GetRaceIndex(const Race* race) {
    int32_t index = 1;
    bool found = false;
    for (size_t i = 0; race && i < s_races.size(); ++i)
        if (s_races[i]->raceId == race->raceId) {
            index = static_cast<int32_t>(i);
            found = true;
        }
    return found ? index : 1;
}

// The match is exact, case included; the first race of that name wins.
Race* RaceLoader::FindRaceByName(const char* name) {
    if (!name) return nullptr;
    for (Race* race : s_races)
        if (std::strcmp(race->name, name) == 0) return race;
    return nullptr;
}

Race* RaceLoader::FindRaceByNumber(int32_t number) {
    // The test for negative numbers matters: races that are not offered all hold -1, and a search
    // for -1 would return one of them.
    if (number < 0 || number >= s_raceNumberCount) return nullptr;
    for (Race* race : s_races)
        if (race->instantActionSlot == number) return race;
    // Reached when the numbers have gaps: with 0 and 3 in use, 1 is below the count but belongs to
    // no race.
    return nullptr;
}

int32_t RaceLoader::GetRaceCount() { return static_cast<int32_t>(s_races.size()); }

// Takes the place in the table, not the race number; use this with GetRaceCount and
// FindRaceByNumber with GetRaceNumberCount.
Race* RaceLoader::GetRace(int32_t index) {
    return index >= 0 && index < GetRaceCount() ? s_races[static_cast<size_t>(index)] : nullptr;
}

int32_t RaceLoader::GetRaceNumberCount() { return s_raceNumberCount; }

// ---- opening and closing ----

void OpenRaces() {
    // Must come before the load, because the race constructors enter their permissions here.
    if (!s_permissions) s_permissions = new Permissions;
    g_raceLoader.Load();
    // Looked up after the load, and null when no race has that name.
    SkarnRace = RaceLoader::FindRaceByName("skarn");
    NetSetupServices& setup = GetNetSetupServices();
    setup.raceCount = &RaceCountForSetup;
    setup.raceCanPlayCaptureTheFlag = &SetupCanPlayCtf;
    setup.raceCanPlayCollectAurex = &SetupCanPlayAurex;
    setup.raceCanPlayColonize = &SetupCanPlayColonize;
    setup.raceNumberOfName = &RaceNumberOfName;
}

// Takes the hooks out again, so the set-up does not go on asking about a table that is gone. Race
// pointers held elsewhere are invalid after this.
void CloseRaces() {
    g_raceLoader.Unload();
    delete s_permissions;
    s_permissions = nullptr;
    NetSetupServices& setup = GetNetSetupServices();
    setup.raceCount = nullptr;
    setup.raceCanPlayCaptureTheFlag = nullptr;
    setup.raceCanPlayCollectAurex = nullptr;
    setup.raceCanPlayColonize = nullptr;
    setup.raceNumberOfName = nullptr;
}

// A file without a race entry is looked up as "Unknown", so the result is null unless a race has
// that name; callers have to check.
Race* RaceFromOdf(const ParameterDB& file) {
    char name[64] = "Unknown";
    file.GetString("race", name, sizeof(name), "Unknown");
    return RaceLoader::FindRaceByName(name);
}

// These three go by race number and answer no for -1, since the constructor enters only numbers
// from 0 up.
bool RaceNumberCanPlayCollectAurex(int32_t number) { return InSet(&Permissions::collectAurex, number); }
bool RaceNumberCanPlayColonize(int32_t number) { return InSet(&Permissions::colonize, number); }
bool RaceNumberCanPlayCaptureTheFlag(int32_t number) { return InSet(&Permissions::captureTheFlag, number); }

// Readies the captain names for a new game: the first name asked for then shuffles with the given
// seed. A shuffle permutes the list as it stands, so the seed alone would not fix the outcome; the
// lists are reset as well.
void RacesGameOpen(int32_t seed) {
    s_captainCursor = -1;
    s_captainRandom.Seed(seed);
    for (Race* race : s_races) race->RestoreCaptainOrder();
}

void ChooseLocalRace(int32_t raceNumber) {
    Race* race = RaceLoader::FindRaceByNumber(raceNumber);
    // Falls back to concord for a number no race holds; LocalRace is still null when that race is
    // not loaded either.
    LocalRace = race ? race : RaceLoader::FindRaceByName("concord");
}

// Gives -1 both for an unknown name and for a race that is not offered by number.
int32_t RaceNumberOfName(const char* name) {
    const Race* race = RaceLoader::FindRaceByName(name);
    return race ? race->instantActionSlot : -1;
}

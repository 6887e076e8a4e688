/*
 * Keeps the per-slot records of the running game and the scores derived from them. Open fills
 * eight records from the set-up, or keeps those that Load has just read. Update is where events
 * change a record: the counting kinds store their number and return, while the point kinds go on
 * to recompute that record's score and all side scores. Finish sets the global freeze flag, after
 * which Update answers 0 until Open clears it. The single current object is owned by a pointer
 * here, replaced by RenewGameStats and freed by DeleteGameStats.
 */
#include "rules/GameStats.h"

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/FileReader.h"

LCONFIG_DEFINE_FLOAT(cfg_fStatsWriteFrequency, 120.0f, true);
LCONFIG_DEFINE_INT(cfg_MAX_KILLS, 999, true);
LCONFIG_DEFINE_INT(cfg_MAX_LOSSES, 999, true);
LCONFIG_DEFINE_FLOAT(cfg_MAX_POINTS, 999999.0f, true);
LCONFIG_DEFINE_INT(cfg_killsPerRaceForAchievement, 10, true);
LCONFIG_DEFINE_FLOAT(CFG_MAX_COMBAT_CP_PER_MISSION, 500.0f, true);

// A global rather than a member, so RenewGameStats does not clear it; a new game counts nothing
// until Open has run.
bool statisticsFrozen = false;

namespace {

GameStats* s_stats = nullptr;

// Turns the set-up's type number into the mode: 0 gives 0, 8 gives 1, 9 gives 2, 10 gives 3 and 2
// gives 4. Other numbers, such as 5, give -1.
int32_t ModeOfGameType(int32_t type) {
    switch (type) {
        case 0:
            return 0;
        case 8:
            return 1;
        case 9:
            return 2;
        case 10:
            return 3;
        case 2:
            return 4;
        default:
            return -1;
    }
}

float Bound(float v, float limit) { return std::clamp(v, -limit, limit); }

// Counting kinds take an integer amount: NaN, infinities and values no int
// holds are refused rather than converted.
bool IntegerAmount(float value, int32_t& out) {
    // The upper test is >= because 2147483648.0f is exactly one above the largest int32_t, which a
    // float cannot hold. Converting a value outside the range would be undefined behaviour.
    if (!std::isfinite(value) || value < -2147483648.0f || value >= 2147483648.0f) return false;
    // The fraction is dropped toward zero, so 2.9 counts as 2.
    out = static_cast<int32_t>(value);
    return true;
}

int32_t SaturatingAdd(int32_t a, int32_t b) {
    // Added in 64 bits because signed 32-bit overflow is undefined: 2147483647 + 1 stays at
    // 2147483647.
    const int64_t sum = int64_t(a) + int64_t(b);
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t ColorOfSide(int32_t side) {
    // Colour 0 is the answer for a side outside the team table as well as for a time when no teams
    // exist.
    if (side < 0 || side >= kTeamTableSize || !TeamsExist()) return 0;
    const Team* team = GetTeam(side);
    return team ? team->colorIndex : 0;
}

float CommandPointsOf(const CampaignState* state) { return state ? state->GetCommandPoints() : 0.0f; }

}  // namespace

bool GameStats::Open(Transport* transport) {
    // Starting at the full interval makes the first tick of a multiplayer game pass the limit: 120
    // + 0.1 is above 120, and the timer restarts from 0 where it may reset.
    writeTimer = cfg_fStatsWriteFrequency;
    // Done before the set-up is looked at, so the freeze is lifted even when Open then returns
    // false.
    statisticsFrozen = false;
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (!setup) return false;
    singleMission = transport->IsSinglePlayerMission();
    instantAction = transport->IsInstantAction();
    gameType = setup->GetGameType();
    const MPMapDescriptor* map = setup->GetMapDescriptor();
    mapName = map ? map->GetDisplayName() : setup->GetMapName();
    m_timerResets = setup->IsHost() || setup->IsComputersForbidden();
    // Every game type keeps records, so a time limit can always be decided;
    // mode stays -1 outside the five listed types.
    mode = ModeOfGameType(gameType);

    // Load does not bring back the game type, mode or map name, so those were set above before the
    // saved records are accepted. The mark is used up here; the next Open builds new records.
    if (m_fromSave && recordCount == kRecordSlots) {
        m_fromSave = false;
        return true;
    }
    m_fromSave = false;
    records.clear();
    const int32_t localTeam = GetLocalPlayerTeam();
    for (int32_t slot = 0; slot < kRecordSlots; ++slot) {
        auto record = std::make_unique<GameStatRecord>();
        record->playerName = setup->GetSlotPlayerName(slot).c_str();
        record->side = setup->GetSlotSide(slot);
        record->colorIndex = ColorOfSide(record->side);
        record->slotType = setup->GetSlotType(slot);
        if (singleMission) {
            // A record on the local side reads the local team's campaign points; another reads the
            // team of its slot, so slot 2 reads team 3.
            const int32_t team = record->side == localTeam ? localTeam : slot + 1;
            record->startingCommandPoints = CommandPointsOf(transport->GetTeamCampaignState(team));
        }
        records.push_back(std::move(record));
    }
    recordCount = kRecordSlots;
    return true;
}

// Repeats Open's colour lookup from each record's side. Call it once the teams exist, since
// without them each colour falls back to 0.
void GameStats::TakeTeamColors() {
    for (int32_t i = 0; i < recordCount; ++i)
        if (GameStatRecord* r = GetRecord(i)) r->colorIndex = ColorOfSide(r->side);
}

void GameStats::Finish(float time) {
    endTime = time;
    // The map name is read again at the end; without a session transport or set-up the one from
    // Open stays.
    if (Transport* transport = Transport::GetSessionTransport()) {
        if (GameSetup* setup = transport->GetGameSetup()) {
            const MPMapDescriptor* map = setup->GetMapDescriptor();
            mapName = map ? map->GetDisplayName() : setup->GetMapName();
        }
    }
    statisticsFrozen = true;
}

// Empties the records and the map name but leaves the game type, the timer and the freeze flag as
// they are.
void GameStats::Clear() {
    records.clear();
    recordCount = 0;
    mapName.clear();
    m_fromSave = false;
}

GameStatRecord* GameStats::GetRecord(int32_t index) {
    // Both recordCount and the vector's size are tested, since both are public and could differ.
    // The pointer stays owned by the vector and dies with Clear, Open or Load.
    return index >= 0 && index < recordCount && size_t(index) < records.size() ? records[size_t(index)].get()
                                                                               : nullptr;
}

const GameStatRecord* GameStats::GetRecord(int32_t index) const {
    return const_cast<GameStats*>(this)->GetRecord(index);
}

// Combat 100, planets 50, given 20 and starting 30 with 40 lost make a score of 160. The side
// scores are refreshed even when the index names no record.
void GameStats::RecomputeScores(int32_t index) {
    if (GameStatRecord* r = GetRecord(index)) {
        r->score = Bound(r->combatCommandPoints + r->planetPoints + r->givenPoints +
                             r->startingCommandPoints - r->pointsLost,
                         cfg_MAX_POINTS);
    }
    RecomputeSideScores();
}

void GameStats::RecomputeSideScores() {
    for (int32_t i = 0; i < recordCount; ++i) {
        GameStatRecord* r = GetRecord(i);
        if (!r) continue;
        float sum = 0.0f;
        for (int32_t j = 0; j < recordCount; ++j) {
            const GameStatRecord* other = GetRecord(j);
            // The sum is bounded after each addition, so order matters near the limit: with a
            // limit of 999999, scores of 999999, 5 and -10 add up to 999989.
            if (other && other->side == r->side) sum = Bound(sum + other->score, cfg_MAX_POINTS);
        }
        r->sideScore = sum;
    }
}

bool GameStats::IsComputerRecord(int32_t index) const {
    const GameStatRecord* r = GetRecord(index);
    return r && r->slotType >= 3 && r->slotType <= 5;
}

// Where the timer may not reset, it keeps growing past the interval.
void GameStats::TickWriteTimer(float dt) {
    if (singleMission) return;
    writeTimer += dt;
    if (writeTimer > cfg_fStatsWriteFrequency && m_timerResets) writeTimer = 0.0f;
}

void GameStats::AwardRaceAchievement(int32_t index, int32_t race) {
    const GameStatRecord* r = GetRecord(index);
    if (!r || r->slotType != 1 || singleMission || instantAction || gameType != 0) return;
    // The statistics run on every machine, so this keeps the award to the player whose own record
    // it is: team 3 owns record 2.
    if (index != GetLocalPlayerTeam() - 1) return;
    // Equality, not "at least": with the default of 10 the tenth kill awards and the eleventh does
    // not.
    if (r->raceKills[race] != cfg_killsPerRaceForAchievement) return;
    static const char* const kAwards[4] = {"Achievement36", "Achievement37", "Achievement34",
                                           "Achievement35"};
    // Races 4 to 7 are counted like the others but have no award, and the table ends at 3.
    if (race < 4) XboxAchievementAward(kAwards[race]);
}

// Returns -1 for a refused call, 0 while frozen and otherwise the value applied. The index and
// kind are tested before the freeze, so a bad index gives -1 even after the game is decided.
float GameStats::Update(int32_t kind, int32_t index, float value) {
    if (index < 0 || index >= recordCount || kind < 0 || kind > GAMESTAT_RACE_KILLS) return -1.0f;
    GameStatRecord* r = GetRecord(index);
    if (!r) return -1.0f;
    if (statisticsFrozen) return 0.0f;
    int32_t amount = 0;
    switch (kind) {
        case GAMESTAT_VICTORIOUS:
            // A value other than exactly 1 takes the victory away again.
            r->victorious = value == 1.0f;
            return value;
        case GAMESTAT_KILLS:
            if (!IntegerAmount(value, amount)) return -1.0f;
            if (r->kills < cfg_MAX_KILLS - 1) r->kills = SaturatingAdd(r->kills, amount);
            return value;
        case GAMESTAT_LOSSES:
            if (!IntegerAmount(value, amount)) return -1.0f;
            if (r->losses < cfg_MAX_LOSSES - 1) r->losses = SaturatingAdd(r->losses, amount);
            return value;
        case GAMESTAT_PLANETS_CAPTURED:
            if (!IntegerAmount(value, amount)) return -1.0f;
            r->planetsCaptured = SaturatingAdd(r->planetsCaptured, amount);
            return value;
        case GAMESTAT_GIVEN_POINTS:
            r->givenPoints = Bound(r->givenPoints + value, cfg_MAX_POINTS);
            break;
        case GAMESTAT_PLANET_POINTS:
            r->planetPoints = std::min(r->planetPoints + value, cfg_MAX_POINTS);
            break;
        case GAMESTAT_COMBAT_POINTS: {
            float total = r->combatCommandPoints + value;
            if (singleMission) {
                total = std::min(total, CFG_MAX_COMBAT_CP_PER_MISSION);
                // A total already over the bound is not cut back by a gain.
                if (value >= 0.0f) total = std::max(total, r->combatCommandPoints);
                // Reports the change that really happened. With a limit of 500, a gain of 30 on
                // 490 stores 500 and returns 10; a gain of 20 on 600 stores 600 and returns 0.
                value = total - r->combatCommandPoints;
            }
            r->combatCommandPoints = total;
            break;
        }
        case GAMESTAT_POINTS_LOST:
            r->pointsLost += value;
            break;
        // Here the value is the race, not an amount: 2 adds one kill to raceKills[2]. A race
        // outside 0 to 7 is ignored, yet the value is returned as for a counted kill.
        case GAMESTAT_RACE_KILLS: {
            if (!IntegerAmount(value, amount)) return -1.0f;
            if (amount < 0 || amount >= GameStatRecord::kRaces) return value;
            if (r->raceKills[amount] < cfg_MAX_KILLS - 1) ++r->raceKills[amount];
            // Must follow the increment, because the award compares the new count.
            AwardRaceAchievement(index, amount);
            return value;
        }
    }
    // Reached by the four point kinds only; the counting kinds have returned, since no score
    // depends on them.
    RecomputeScores(index);
    return value;
}

// Load reads the fields back in exactly this order, so a change here needs the same change there.
// The records are indexed directly: recordCount must match the vector and no entry may be null.
bool GameStats::Save(FileWriter& w) const {
    if (!FileWriteInt(w, recordCount, "GameStatsCount") || !FileWriteFloat(w, endTime, "GameStatsEndTime"))
        return false;
    for (int32_t i = 0; i < recordCount; ++i) {
        const GameStatRecord& r = *records[size_t(i)];
        const int32_t ints[6] = {r.side, r.colorIndex, r.kills, r.losses, r.planetsCaptured, r.slotType};
        const float floats[7] = {r.score,       r.sideScore,    r.startingCommandPoints,
                                 r.givenPoints, r.planetPoints, r.combatCommandPoints,
                                 r.pointsLost};
        if (!FileWriteStdString(w, r.playerName, "StatPlayerName") ||
            !FileWriteInts(w, ints, sizeof(ints), "StatCounts") ||
            !FileWriteInts(w, r.raceKills, sizeof(r.raceKills), "StatRaceKills") ||
            !FileWriteFloats(w, floats, sizeof(floats), "StatPoints") ||
            !FileWriteBool(w, r.victorious, "StatVictorious"))
            return false;
    }
    return true;
}

bool GameStats::Load(FileReader& rd) {
    int32_t count = 0;
    float end = 0.0f;
    if (!FileReadInt(rd, count) || !FileReadFloat(rd, end)) return false;
    if (count != 0 && count != kRecordSlots) {
        LLOG(LogDefaultSource(), LOG_ERROR, "GameStats: %d records in the save; refused\n", int(count));
        return false;
    }
    if (!std::isfinite(end)) {
        LLOG(LogDefaultSource(), LOG_ERROR, "GameStats: non-finite end time; refused\n");
        return false;
    }
    // Everything is read into a local list first; a refused or short block leaves the current
    // statistics as they were.
    std::vector<std::unique_ptr<GameStatRecord>> loaded;
    for (int32_t i = 0; i < count; ++i) {
        auto r = std::make_unique<GameStatRecord>();
        int32_t ints[6] = {};
        float floats[7] = {};
        if (!FileReadStdString(rd, r->playerName) || !FileReadInts(rd, ints, sizeof(ints)) ||
            !FileReadInts(rd, r->raceKills, sizeof(r->raceKills)) ||
            !FileReadFloats(rd, floats, sizeof(floats)) || !FileReadBool(rd, r->victorious))
            return false;
        // Scores are turned into whole numbers later: a non-finite one has none.
        for (float f : floats)
            if (!std::isfinite(f)) {
                LLOG(LogDefaultSource(), LOG_ERROR,
                     "GameStats: record %d holds a non-finite value; refused\n", int(i));
                return false;
            }
        // The positions follow the two arrays in Save.
        r->side = ints[0];
        r->colorIndex = ints[1];
        r->kills = ints[2];
        r->losses = ints[3];
        r->planetsCaptured = ints[4];
        r->slotType = ints[5];
        r->score = floats[0];
        r->sideScore = floats[1];
        r->startingCommandPoints = floats[2];
        r->givenPoints = floats[3];
        r->planetPoints = floats[4];
        r->combatCommandPoints = floats[5];
        r->pointsLost = floats[6];
        loaded.push_back(std::move(r));
    }
    records = std::move(loaded);
    recordCount = count;
    endTime = end;
    // A save without records leaves the mark unset, so Open then builds fresh ones.
    m_fromSave = count > 0;
    return true;
}

GameStats* GetGameStats() { return s_stats; }

void RenewGameStats() {
    DeleteGameStats();
    s_stats = new GameStats;
}

void DeleteGameStats() {
    if (s_stats) s_stats->Clear();
    delete s_stats;
    s_stats = nullptr;
}

float UpdateGameStat(int32_t kind, int32_t recordIndex, float value) {
    return s_stats ? s_stats->Update(kind, recordIndex, value) : -1.0f;
}

int32_t StatsTeamOfSlot(int32_t slot) {
    if (s_stats)
        if (const GameStatRecord* r = s_stats->GetRecord(slot)) return r->side;
    // Also reached when the slot lies outside the records, not just when there are no statistics.
    Transport* transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    return setup ? setup->GetSlotTeam(slot) : 0;
}

/*
 * Carries a team through a game in progress: lost ships queue for respawn and come back near the
 * start position, conquered planets earn command points, and diplomacy orders change stances. A
 * destroyed craft enters through QueueRespawn, UpdateRespawnQueue counts its delay down, and
 * RespawnShip hands the roster index to the craft code through TeamServices. SaveTeams and
 * LoadTeams walk the nine records and let Team::Save and Team::Load handle each one, then deal
 * with the view grants and damage switches shared by the teams. The set-up, the campaign state and
 * the running flag are fetched from the world transport at each use, so the code copes with there
 * being none.
 */
#include "rules/TeamUpkeep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "core/LLog.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/Net.h"
#include "net/NetOrderSimple.h"
#include "net/Transport.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/CampaignState.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

LCONFIG_DEFINE_FLOAT(cfg_COMMAND_POINTS_AWARDED_PER_SEC_PER_PLANET_CONQUERED, 1.0f, true);
LogSource LOG_TEAMCRAFTLIST("TeamCraftList");

namespace {

// Distance in world units between the start position and each of the four places
// OffsetStartPosition hands out around it.
constexpr float kFleetSpacing = 300.0f;
// Mission files up to this version hold no team section.
constexpr int32_t kLastVersionWithoutTeams = 2042;
// The allied-victory agreements are saved from this version on.
constexpr int32_t kFirstVersionWithAgreements = 3023;
// One queue entry in the smallest (binary) form: two records of a 4-byte value.
constexpr int64_t kMinQueueEntryBytes = 8;

Transport* WorldTransport() { return Transport::GetWorldTransport(); }

// Null when there is no transport, so callers test the set-up and need not test the transport as
// well.
GameSetup* CurrentSetup() {
    Transport* t = WorldTransport();
    return t ? t->GetGameSetup() : nullptr;
}

bool GameRunning() {
    Transport* t = WorldTransport();
    return t && t->IsGameRunning();
}

// Logs the bad value and always answers false, so a reader can end with "return Refuse(...)". The
// value is a double so that integers and floats share one log format.
bool Refuse(const char* what, int32_t team, double value) {
    LLOG(LOG_SYSTEM, LOG_WARN, "[Teams]: team %d: %s %g can't be right; the section is refused\n", int(team),
         what, value);
    return false;
}

}  // namespace

// Spreads the first four roster entries in a cross around the start so that they do not appear
// inside each other. From (1000, 0, 1000), index 0 gives z 1300, index 1 x 700, index 2 x 1300 and
// index 3 z 700. Any other index gets the start position itself.
Vector3 OffsetStartPosition(const Vector3& position, int32_t index) {
    Vector3 out = position;
    switch (index) {
        case 0:
            out.z += kFleetSpacing;
            break;
        case 1:
            out.x -= kFleetSpacing;
            break;
        case 2:
            out.x += kFleetSpacing;
            break;
        case 3:
            out.z -= kFleetSpacing;
            break;
        default:
            break;
    }
    return out;
}

// The respawn is paid for here, when the ship is queued, not when it is built. A craft the hook
// does not recognise as a destroyed one costs nothing, because the function leaves before the
// count is touched.
void QueueRespawn(Team& team, uint32_t handle) {
    const TeamServices& s = GetTeamServices();
    int32_t fleetIndex = -1;
    if (!team.CanRespawn() || !s.destroyedCraftFleetIndex || !s.destroyedCraftFleetIndex(handle, fleetIndex))
        return;
    const GameSetup* setup = CurrentSetup();
    // The set-up's delay is held to 0..60 seconds, so 90 becomes 60; without a set-up it is 30. A
    // delay of 0 comes due at the next update.
    const float delay = setup ? static_cast<float>(std::clamp(setup->GetRespawnDelay(), 0, 60)) : 30.0f;
    team.respawnQueue.push_back({delay, fleetIndex});
    // Only a positive count goes down: 3 becomes 2, while a negative count stays as it is. Since
    // CanRespawn refuses only 0, a negative count acts as unlimited respawns.
    if (team.respawnsRemaining > 0) --team.respawnsRemaining;
}

// Holds for teams 1..8 while the game runs and is not over; the neutral world team never respawns
// ships. Entries already queued are not checked against this again.
bool Team::CanRespawn() const {
    if (!GameRunning() || teamNumber <= 0 || respawnsRemaining == 0) return false;
    return !IsCurrentGameOver();
}

void Team::UpdateRespawnQueue(float dt) {
    // The index moves on only when an entry stays, because erasing shifts the next one into its
    // place. With delays 0.1, 0.05 and 2.0 and a dt of 0.1, the first two are built in this pass,
    // in queue order, and the third is left with 1.9.
    for (size_t i = 0; i < respawnQueue.size();) {
        respawnQueue[i].secondsUntilRespawn -= dt;
        if (respawnQueue[i].secondsUntilRespawn > 0.0f) {
            ++i;
            continue;
        }
        const int32_t fleetIndex = respawnQueue[i].fleetIndex;
        // The index is copied and the entry erased before the ship is built, so no reference into
        // the vector is held during the call. An entry is tried once: if RespawnShip fails, it is
        // not queued again.
        respawnQueue.erase(respawnQueue.begin() + static_cast<long>(i));
        RespawnShip(fleetIndex);
    }
}

// Income counts planet-seconds: three planets over a dt of 0.5 earn 1.5. At the default rate of
// 1.0 that is 1.5 command points, and the conquest time drops by the same 1.5, independent of the
// rate.
void Team::UpdatePlanetIncome(float dt) {
    const TeamServices& s = GetTeamServices();
    const int32_t planets = s.planetsOwned ? s.planetsOwned(teamNumber) : 0;
    const float earned = static_cast<float>(planets) * dt;
    const GameSetup* setup = CurrentSetup();
    // Written as "not greater than zero" so that a NaN dt is turned away too. The team number test
    // also keeps the slot index teamNumber - 1 below from becoming -1 for the world team.
    if (teamNumber < 1 || !(earned > 0.0f) || !setup || setup->GetGameType() != GAMETYPE_PLANETCONQUER)
        return;
    const float points = cfg_COMMAND_POINTS_AWARDED_PER_SEC_PER_PLANET_CONQUERED * earned;
    // The transport needs no null test here, since the set-up checked above came from it. A team
    // without campaign state still has its statistic and conquest time updated.
    if (CampaignState* state = WorldTransport()->GetTeamCampaignState(teamNumber))
        state->AddCommandPoints(points);
    UpdateGameStat(GAMESTAT_PLANET_POINTS, teamNumber - 1, points);
    conquestTimeLeft = std::max(conquestTimeLeft - earned, 0.0f);
}

bool Team::RespawnShip(int32_t fleetIndex) {
    if (!GameRunning()) return false;
    Transport* transport = WorldTransport();
    const CampaignState* state = transport->GetTeamCampaignState(teamNumber);
    // The roster is looked up again at the moment of respawn, and the index may have come from a
    // saved game, which Load does not range check. This test is what keeps a stale or damaged
    // index away from the spawn hook.
    if (fleetIndex < 0 || !state || fleetIndex >= state->GetFleet().Count()) {
        LLOG(LogDefaultSource(), LOG_WARN,
             "The fleet index of the ship marked for respawn has been lost. The ship cannot be respawned.\n");
        return false;
    }
    const Vector3 start = GetStartPosition();
    const Vector3 position = OffsetStartPosition(start, fleetIndex);
    float heading = 0.0f;
    const GameSetup* setup = transport->GetGameSetup();
    // Outside mission games the ship faces the map centre. The direction is taken from place 0
    // whatever the fleet index, so ships of one team share a heading instead of converging. With x
    // as the first argument, 0 points along +z and a centre straight toward +x gives a quarter
    // turn. Mission games keep heading 0.
    if (!setup || setup->GetGameType() != GAMETYPE_MISSION) {
        const Vector3 toCentre = GetTerramap().GetActualCentre() - OffsetStartPosition(start, 0);
        heading = LDetMath::Atan2F(toCentre.x, toCentre.z);
    }
    if (GetTeamServices().spawnFleetShip)
        GetTeamServices().spawnFleetShip(teamNumber - 1, fleetIndex, position, heading);
    TidyCraftList();
    return true;
}

// Letters without a path, or whose path has no points, are skipped, so a position in the result
// does not tell its letter: with only a and c on the map, c is the second element. Team 3 and
// letter b look up "Flag_nl3b"; one digit is enough because team numbers end at 8.
std::vector<Vector3> Team::GetFlagPositions() const {
    std::vector<Vector3> out;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        char label[16];
        std::snprintf(label, sizeof label, "Flag_nl%c%c", char('0' + teamNumber), letter);
        if (const AiPath* path = AiPath::Find(label))
            if (path->GetPointCount() > 0) out.push_back(path->GetPoint(0));
    }
    return out;
}

// Load reads these values by position and passes no names, so the order and types here must match
// it exactly. A new field needs a version test there, or older saves would be read out of step.
bool Team::Save(FileWriter& w) const {
    bool ok = FileWriteInt(w, colorIndex, "TeamColor") && FileWriteInt(w, mapColorIndex, "MapColor");
    // A map or mission file holds just the two colours; what follows is the state of a running
    // game. This early return also passes on a failed write.
    if (!ok || !w.IsSavedGame()) return ok;
    ok = FileWriteInts(w, relation, sizeof relation, "teamRelation") &&
         FileWriteInts(w, allyShipAttacks, sizeof allyShipAttacks, "allyShipAttacks") &&
         FileWriteInts(w, allyStationAttacks, sizeof allyStationAttacks, "allyStationAttacks") &&
         FileWriteFloats(w, timeOfLastAllyAttack, sizeof timeOfLastAllyAttack, "m_timeOfLastAllyAttack") &&
         FileWriteBool(w, directControlEnable, "m_directControlEnable") &&
         FileWriteInt(w, respawnsRemaining, "m_respawnsRemaining") &&
         FileWriteInt(w, static_cast<int32_t>(respawnQueue.size()), "m_numRespawnQueue");
    for (size_t i = 0; ok && i < respawnQueue.size(); ++i)
        ok = FileWriteFloat(w, respawnQueue[i].secondsUntilRespawn, "secTilRespawn") &&
             FileWriteInt(w, respawnQueue[i].fleetIndex, "fleetIndex");
    ok = ok && FileWriteBool(w, alliedVictory, "m_alliedVictory") &&
         FileWriteFloat(w, conquestTimeLeft, "m_conquestTimeLeft");
    return ok && FileWriteFloats(w, stock, sizeof stock, "resourceStock") &&
           FileWriteFloats(w, collected, sizeof collected, "resourceCollected") &&
           FileWriteFloat(w, commandPointsInUse, "commandPointsInUse");
}

// Everything is read into locals and checked first, and the team is changed only after the last
// check. A truncated or refused record therefore leaves this team as it was.
bool Team::Load(FileReader& r) {
    int32_t color = 0, mapColor = 0;
    if (!FileReadInt(r, color) || !FileReadInt(r, mapColor)) return false;
    if (color < 0 || color >= kTeamColorCount) return Refuse("colour index", teamNumber, color);
    if (mapColor < 0 || mapColor >= kTeamColorCount) return Refuse("map colour index", teamNumber, mapColor);
    if (r.IsSavedGame()) {
        int32_t relations[kTeamTableSize], shipAttacks[kTeamTableSize], stationAttacks[kTeamTableSize];
        float times[kTeamTableSize];
        // The agreement starts from the team's present value, so a save from before it was stored
        // leaves it unchanged. The conquest time, resources and committed points below are treated
        // the same way.
        bool directControl = true, agreed = alliedVictory;
        int32_t respawns = 0, queued = 0;
        if (!FileReadInts(r, relations, sizeof relations) ||
            !FileReadInts(r, shipAttacks, sizeof shipAttacks) ||
            !FileReadInts(r, stationAttacks, sizeof stationAttacks) ||
            !FileReadFloats(r, times, sizeof times) || !FileReadBool(r, directControl) ||
            !FileReadInt(r, respawns) || !FileReadInt(r, queued))
            return false;
        // Relations must be one of the three stances, 0..2. Times must be finite, as a NaN would
        // make later comparisons false without any sign of trouble.
        for (int32_t i = 0; i < kTeamTableSize; ++i) {
            if (relations[i] < ENEMY || relations[i] > ALLY)
                return Refuse("relation", teamNumber, relations[i]);
            if (!std::isfinite(times[i])) return Refuse("ally attack time", teamNumber, times[i]);
        }
        // The count is checked against the bytes left before the vector is sized, so a damaged
        // number cannot ask for a huge allocation. With 80 bytes remaining, at most 10 entries are
        // accepted.
        if (queued < 0 || queued > r.Remaining() / kMinQueueEntryBytes)
            return Refuse("respawn queue length", teamNumber, queued);
        std::vector<RespawnEntry> entries(static_cast<size_t>(queued));
        for (RespawnEntry& e : entries) {
            if (!FileReadFloat(r, e.secondsUntilRespawn) || !FileReadInt(r, e.fleetIndex)) return false;
            if (!std::isfinite(e.secondsUntilRespawn))
                return Refuse("respawn time", teamNumber, e.secondsUntilRespawn);
        }
        if (r.GetVersion() >= kFirstVersionWithAgreements && !FileReadBool(r, agreed)) return false;
        float conquest = conquestTimeLeft;
        float stocked[6], gathered[6];
        float committed = commandPointsInUse;
        std::copy(std::begin(stock), std::end(stock), stocked);
        std::copy(std::begin(collected), std::end(collected), gathered);
        if (r.GetVersion() >= kSaveFirstFullGameState) {
            if (!FileReadFloat(r, conquest)) return false;
            if (!std::isfinite(conquest)) return Refuse("conquest time", teamNumber, conquest);
            if (!FileReadFloats(r, stocked, sizeof stocked) || !FileReadFloats(r, gathered, sizeof gathered))
                return false;
            for (int32_t k = 0; k < 6; ++k) {
                if (!std::isfinite(stocked[k])) return Refuse("resource stock", teamNumber, stocked[k]);
                if (!std::isfinite(gathered[k])) return Refuse("collected resource", teamNumber, gathered[k]);
            }
            // The points ships bought during the game committed.
            if (!FileReadFloat(r, committed)) return false;
            if (!std::isfinite(committed) || committed < 0.0f)
                return Refuse("committed command points", teamNumber, committed);
        }
        // From here on nothing can be refused. Keep new reads and checks above this point.
        std::copy(std::begin(relations), std::end(relations), relation);
        std::copy(std::begin(shipAttacks), std::end(shipAttacks), allyShipAttacks);
        std::copy(std::begin(stationAttacks), std::end(stationAttacks), allyStationAttacks);
        std::copy(std::begin(times), std::end(times), timeOfLastAllyAttack);
        directControlEnable = directControl;
        respawnsRemaining = respawns;
        respawnQueue.insert(respawnQueue.end(), entries.begin(), entries.end());
        alliedVictory = agreed;
        conquestTimeLeft = conquest;
        std::copy(std::begin(stocked), std::end(stocked), stock);
        std::copy(std::begin(gathered), std::end(gathered), collected);
        commandPointsInUse = committed;
    }
    // The colours are set through their setters, for map files as well as saved games, and only
    // once the rest of the record has been accepted.
    SetColorIndex(color);
    SetAltColorIndex(mapColor);
    return true;
}

// Runs after loading, since it needs the saved flag to decide whose respawn count holds. Without a
// game type the counts stay as they are.
void TeamsPostLoad(bool savedGame) {
    if (!TeamsExist()) return;
    const GameType* type = GetGameType();
    for (int32_t t = 0; t < kTeamTableSize; ++t) {
        Team* team = GetTeam(t);
        team->TidyCraftList();
        // A new game gives every team the game type's respawns, teams 5..8
        // as well; a saved game goes on with the respawns it had left.
        if (type && !savedGame) team->respawnsRemaining = type->GetRespawnsPerTeam();
    }
}

namespace {

// The nine records of the game, or (no game open: a map saved by a tool)
// nine default ones, so the section is always whole.
struct TeamTable {
    // Owns the default teams when no game is open and stays empty otherwise. The pointers in the
    // table remain valid as this vector grows, because the teams themselves live on the heap; they
    // end with the table.
    std::vector<std::unique_ptr<Team>> own;
    Team* teams[kTeamTableSize] = {};
    TeamTable() {
        for (int32_t t = 0; t < kTeamTableSize; ++t) {
            if (TeamsExist()) {
                teams[t] = GetTeam(t);
                continue;
            }
            own.push_back(std::make_unique<Team>(t));
            teams[t] = own.back().get();
        }
    }
};

}  // namespace

bool SaveTeams(FileWriter& w) {
    const TeamTable table;
    bool ok = FileWriteSection(w, "[Teams]");
    for (int32_t t = 0; t < kTeamTableSize && ok; ++t) ok = table.teams[t]->Save(w);
    // The view grants and damage switches belong to the whole game rather than to one team, so
    // they follow the nine records once, and only in a saved game.
    if (!ok || !w.IsSavedGame()) return ok;
    bool allowDamage[kTeamTableSize];
    for (int32_t t = 0; t < kTeamTableSize; ++t) allowDamage[t] = IsDamageAllowed(t);
    return FileWriteBytes(w, ViewGrantTable(), sizeof(int32_t) * kTeamTableSize * kTeamTableSize,
                          "giveViewRef") &&
           FileWriteBools(w, allowDamage, kTeamTableSize, "s_AllowDamage");
}

bool LoadTeams(FileReader& r) {
    const TeamTable table;
    // Such a file has no section to read, so each team still at colour 0 gets its own number: team
    // 4 takes colour 4. A colour already set to something else is kept.
    if (!r.IsSavedGame() && r.GetVersion() <= kLastVersionWithoutTeams) {
        for (int32_t t = 0; t < kTeamTableSize; ++t) {
            Team* team = table.teams[t];
            if (team->colorIndex == 0) team->SetColorIndex(t);
            if (team->mapColorIndex == 0) team->SetAltColorIndex(t);
        }
        return true;
    }
    if (!FileReadSection(r, "[Teams]")) return false;
    for (int32_t t = 0; t < kTeamTableSize; ++t)
        if (!table.teams[t]->Load(r)) {
            LLOG(LOG_SYSTEM, LOG_WARN, "[Teams]: team %d could not be read\n", int(t));
            return false;
        }
    if (!r.IsSavedGame()) return true;
    int32_t grants[kTeamTableSize][kTeamTableSize];
    bool allowDamage[kTeamTableSize];
    if (!FileReadBytes(r, grants, sizeof grants) || !FileReadBools(r, allowDamage, kTeamTableSize))
        return false;
    // The grants are counts, so a negative one is refused before the live table is overwritten.
    // The -1 in the log stands for no particular team.
    for (const auto& row : grants)
        for (int32_t count : row)
            if (count < 0) return Refuse("view grant count", -1, count);
    std::copy(&grants[0][0], &grants[0][0] + kTeamTableSize * kTeamTableSize, &ViewGrantTable()[0][0]);
    for (int32_t t = 0; t < kTeamTableSize; ++t) SetDamageAllowed(t, allowDamage[t]);
    // The masks are rebuilt last, when the relations of all nine teams and the view grants are in
    // place.
    for (Team* team : table.teams) team->RecomputeMasks();
    return true;
}

void ExecuteDiplomacy(int32_t node, int32_t kind, int32_t targetSlot, int32_t value) {
    // What a peer sent is checked before anything changes (the latency
    // kind 10 is the transport's, and has no effect on the teams).
    auto refuse = [&](const char* why) {
        LLOG(LOG_NET_ERR, LOG_WARN, "Refusing diplomacy order of node %d (kind %d, slot %d, value %d): %s\n",
             int(node), int(kind), int(targetSlot), int(value), why);
    };
    // These range checks must come first, because both numbers are used below as slot indexes into
    // the set-up. Refusals here are logged, while orders that are well formed but do not apply are
    // dropped silently.
    if (node < 0 || node >= GameSetup::kSlotCount || targetSlot < 0 || targetSlot >= GameSetup::kSlotCount)
        return refuse("slot outside 0..7");
    if (kind < NetOrderSimple::DIPLOMACY_ENEMY || kind > kDiplomacyLatencyKind)
        return refuse("kind outside 6..10");
    if (kind == NetOrderSimple::DIPLOMACY_ALLIED_VICTORY && value != 0 && value != 1)
        return refuse("allied victory neither 0 nor 1");
    GameSetup* setup = CurrentSetup();
    // Human seats only.
    if (!setup || setup->GetSlotType(node) != 1 || !TeamsExist()) return;
    Team* team = GetTeam(setup->GetSlotTeam(node));
    if (!team || team->teamNumber == 0) return;
    if (kind >= NetOrderSimple::DIPLOMACY_ENEMY && kind <= NetOrderSimple::DIPLOMACY_ALLY) {
        if (!setup->IsSlotOccupied(targetSlot)) return;
        const int32_t target = setup->GetSlotTeam(targetSlot);
        // Slots can share a team, so two different slots may still mean the same side; a team
        // takes no stance toward itself.
        if (target < 0 || target >= kTeamTableSize || target == team->teamNumber) return;
        // Kind 6 means enemy, 7 neutral and 8 ally. An order of kind 8 from node 2 against slot 5
        // changes how slot 2's team regards slot 5's team; the answer in the other direction needs
        // that side's own order.
        team->SetRelation(target, kind == 6 ? Team::ENEMY : kind == 7 ? Team::NEUTRAL : Team::ALLY);
        for (int32_t t = 0; t < kTeamTableSize; ++t) GetTeam(t)->RecomputeMasks();
    } else if (kind == NetOrderSimple::DIPLOMACY_ALLIED_VICTORY) {
        // The order carries the state wanted: two quick presses cannot cross.
        // Outside alliance games the flag stays, and the pressed toggle is
        // shown it again.
        if (!setup->IsNotAlliancesGame()) {
            team->alliedVictory = value == 1;
            LLOG(LOG_SYSTEM, LOG_LOG, "Node %d changed allied victory to %d.\n", int(node),
                 team->alliedVictory ? 1 : 0);
        }
    } else {
        return;
    }
    // Reached for the relation kinds and for allied victory, including when the flag was left
    // alone, so the display can be brought back in line. The latency kind has returned before
    // this.
    if (GetTeamServices().diplomacyApplied) GetTeamServices().diplomacyApplied(node, kind, targetSlot, value);
}

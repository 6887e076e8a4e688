// Instant-action (skirmish) sessions and the starting fleets of a game.
//
// A skirmish runs on a TransportLocalInstantAction whose set-up comes from
// an instant-action session file (".ias", beside the map). When a game
// opens, each computer slot buys a fleet out of its budget from the ship
// classes of its race and era; in a new game the fleets of every place are
// then spawned around their start positions. The purchase draws from the
// lockstep generator, so every machine builds the same fleets.
//
// Threads: main thread only.
// State: fleets, rosters and spawned craft are simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LLog.h"
#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "rules/InstantActionServices.h"
#include "rules/PersistentFleet.h"
#include "rules/TeamUpkeep.h"
#include "services/OdfId.h"

class CampaignState;
class TransportLocal;

extern LogSource LOG_AIFLEET;

// Class kinds that pick a fleet bucket (every other kind goes to bucket 0).
enum FleetClassKind : int32_t {
    FLEETKIND_BATTLESHIP = 1,
    FLEETKIND_CRUISER = 2,
    FLEETKIND_DESTROYER = 3,
    FLEETKIND_SCOUT = 5,
};
constexpr int32_t kFleetBucketCount = 4;

// A queued object of a per-team spawn list.
struct QueuedSpawn {
    OdfId classId;
    std::string name;
    int32_t extra = 0;
    bool handled = false;
};

// The session file of a map: the name cut at its first '.' plus ".ias".
std::string InstantActionSessionName(const char* mapFile);
// Replaces the session transport with a skirmish transport on the session file.
void OpenInstantActionSession(const char* path);
// Reads the world transport's set-up from the map's session file, then sets
// the map file name again; false when the file can't be read. Given the
// session file itself, the map is the one the session names, in the
// session's folder (a name with a folder or a leading dot is refused).
bool ReadInstantActionSetup(const char* mapFile);
// The file's header says it holds an instant-action session ("INST").
bool IsInstantActionSessionFile(const char* path);
// The file is a saved game of a skirmish: it goes on on the skirmish transport.
bool IsSavedSkirmish(const char* path);
// The local transport a file is played on: the skirmish transport for a
// saved skirmish, the single-player one for anything else. Null when out of
// memory.
TransportLocal* NewLocalTransportFor(const char* path);

// Fleets of the computer slots (and, with cfg_RANDOM_HUMAN_FLEET, of human
// slots with an empty roster). New games only.
void BuildComputerFleets();
// Buys a fleet of budget points over k buckets for slot from the classes of
// the slot's race and the set-up's era.
void BuildFleet(int32_t budget, int32_t k, CampaignState& state, int32_t slot);
// The same over the given class records (race and era given).
void BuildFleetFromClasses(int32_t budget, int32_t k, CampaignState& state, int32_t slot, int32_t race,
                           int32_t era, std::vector<FleetClassInfo> classes);

// The spawn spiral's offset for turn value b.
Vector3 SpawnSpiralOffset(float b);
// The selected ships of a persistent fleet, for the team on the spiral
// around the transform's position, labelled and named as their entries
// say; the built entries leave the fleet.
void SpawnPersistentFleet(PersistentFleet& fleet, int32_t team, const Matrix34& transform, bool registerIt);

void SpawnStartingFleet(int32_t slot);
bool SpawnFleetObject(int32_t slot, int32_t index, const Vector3& position, float heading, int32_t nameIndex);
void SpawnQueuedObjects(std::vector<QueuedSpawn>& list, int32_t team, const Vector3& position,
                        bool registerIt);

/*
 * Fits out and spawns the ships of a skirmish. Session files fill the transport's game set-up;
 * from its points, fleet size, race and era, FleetBuyer picks classes for computer players and for
 * empty human fleets, and the picks are stored in each slot's CampaignState. Later the spawn
 * functions read that state, look for a free place on a spiral and hand a FleetSpawnRequest to the
 * game. Calls into the game go through the InstantActionServices callbacks, which are tested
 * before use because they may be unset. Fleets must be built before they are spawned, and the
 * upgrade draws come from the shared lockstep generator, so their order matters.
 */
#include "program/InstantAction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/LDetMath.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "services/CampaignState.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "services/SavedGameDetails.h"
#include "program/StartupTables.h"
#include "rules/RtsConfig.h"
#include "services/SRandom.h"
#include "shell/FrontEndGameManager.h"

LogSource LOG_AIFLEET("LOG_AIFLEET");

namespace {

// Distance gained per full turn of the spiral, so a point at turn b lies 250 * b from the centre.
constexpr float kSpiralRadius = 250.0f;
// Twelve points per turn, 30 degrees apart.
constexpr float kSpiralStep = 1.0f / 12.0f;
// The last turn tried, about 10000 units out; it bounds the search when no place is accepted.
constexpr float kSpiralLimit = 40.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr const char kPalisadeName[] = "CNV Palisade";

// Battleships have no case of their own: they share bucket 0 with every kind not listed here.
int32_t BucketOfKind(int32_t kind) {
    switch (kind) {
        case FLEETKIND_CRUISER:
            return 1;
        case FLEETKIND_DESTROYER:
            return 2;
        case FLEETKIND_SCOUT:
            return 3;
        default:
            return 0;
    }
}

const char* KindName(int32_t kind) {
    switch (kind) {
        case FLEETKIND_BATTLESHIP:
            return "Battleship";
        case FLEETKIND_CRUISER:
            return "Cruiser";
        case FLEETKIND_DESTROYER:
            return "Destroyer";
        case FLEETKIND_SCOUT:
            return "Scout";
        default:
            return "";
    }
}

// A bucket's choice: a class of some bucket (row) at an index; row -1 is none.
struct Choice {
    int32_t row = -1;
    int32_t index = -1;
};

// Spends a budget on at most one ship for each of the first k buckets. Every bucket list must be
// sorted by rising cost, since index 0 is taken as the cheapest class and index + 1 as the next
// upgrade. k may not exceed kFleetBucketCount, the size of the choice array; BuildFleetFromClasses
// clamps it. The lists are held by reference and must outlive the buyer.
class FleetBuyer {
public:
    FleetBuyer(int32_t budget, int32_t k,
               const std::vector<const FleetClassInfo*> (&buckets)[kFleetBucketCount])
        : m_budget(budget), m_k(k), m_buckets(buckets) {}

    // Costs are cut to whole points (99.9 counts as 99). The same cut is used when adding and when
    // giving back, so m_spent stays the exact sum of the current choices.
    int32_t CostOf(const Choice& c) const {
        return c.row < 0 ? 0 : static_cast<int32_t>(m_buckets[c.row][static_cast<size_t>(c.index)]->cost);
    }

    // Bucket i takes the dearest class of row that fits the budget (its own
    // current cost given back) when that is dearer than its current choice.
    bool TryFill(int32_t i, int32_t row) {
        const int32_t current = CostOf(m_choice[i]);
        // Computed in 64 bits so that the sum can't overflow. With a budget of 100, 60 spent and a
        // current choice of 20, the room is 60: a class of 55 fits and brings m_spent to 95.
        const int64_t room = static_cast<int64_t>(m_budget) - m_spent + current;
        const auto& list = m_buckets[row];
        for (int32_t idx = static_cast<int32_t>(list.size()) - 1; idx >= 0; --idx) {
            const int32_t cost = static_cast<int32_t>(list[static_cast<size_t>(idx)]->cost);
            if (cost > room) continue;
            // The scan runs from dear to cheap, so once the dearest affordable class is no better
            // than the current one, the rest can't be either.
            if (m_choice[i].row >= 0 && cost <= current) return false;
            m_spent += cost - current;
            m_choice[i] = {row, idx};
            return true;
        }
        return false;
    }

    // First buys the cheapest class of each bucket, then either patches the gaps or upgrades,
    // never both. An empty bucket is no failure by itself; only a class that can't be paid for is.
    void Run() {
        bool failed = false;
        for (int32_t i = 0; i < m_k; ++i) {
            if (m_buckets[i].empty()) continue;
            const int32_t cost = static_cast<int32_t>(m_buckets[i][0]->cost);
            if (static_cast<int64_t>(m_spent) + cost <= m_budget) {
                m_choice[i] = {i, 0};
                m_spent += cost;
            } else {
                failed = true;
            }
        }
        // Each bucket left without a ship, empty ones included, tries the buckets after it. With a
        // budget of 100 and single classes at 60, 50, 15 and 10, the first pass buys 60, 15 and 10
        // (85 spent); bucket 1 then takes a second 15 from bucket 2, which makes exactly 100. The
        // last bucket has nothing after it and stays as it is.
        if (failed) {
            for (int32_t i = 0; i < m_k; ++i) {
                if (m_choice[i].row >= 0) continue;
                for (int32_t j = i + 1; j < kFleetBucketCount; ++j)
                    if (TryFill(i, j)) break;
            }
            return;
        }
        Upgrade();
    }

    // Runs only after a first pass without failures, so each choice still comes from its own
    // bucket. Random single-step upgrades continue until every bucket is closed, either at its
    // dearest class or at the budget.
    void Upgrade() {
        bool open[kFleetBucketCount] = {};
        int32_t openCount = 0;
        for (int32_t i = 0; i < m_k; ++i) {
            open[i] = m_choice[i].row >= 0;
            if (open[i]) ++openCount;
        }
        bool hitBudget = false;
        // The draw picks among the open buckets only, so every draw makes
        // progress; without the lockstep generator there is nothing to
        // draw with and the upgrades stop.
        while (openCount > 0 && m_spent <= m_budget && g_syncRandom) {
            // Picks the nth open bucket; closed ones are stepped over without using up nth. With
            // buckets 0, 2 and 3 open and a draw of 1, the walk passes 0, skips 1 and stops at 2.
            int32_t nth = static_cast<int32_t>(g_syncRandom->Rand(static_cast<uint32_t>(openCount)));
            int32_t b = 0;
            while (!open[b] || nth-- > 0) ++b;
            Choice& c = m_choice[b];
            const auto& list = m_buckets[c.row];
            const int32_t next = c.index + 1;
            if (next < static_cast<int32_t>(list.size())) {
                const int32_t total =
                    m_spent - CostOf(c) + static_cast<int32_t>(list[static_cast<size_t>(next)]->cost);
                // An upgrade must leave at least one point unspent, whereas the first pass and
                // TryFill may use the budget up exactly.
                if (total < m_budget) {
                    m_spent = total;
                    c.index = next;
                    continue;
                }
                hitBudget = true;
            }
            // Each round either moves one index up or closes one bucket, which is why the loop
            // ends.
            open[b] = false;
            --openCount;
        }
        // When no upgrade was stopped by the budget, points may be left over. Buckets from 1 up
        // then try the buckets before them, nearest first, and TryFill swaps only for a dearer
        // class. This step needs no draw, so it also runs without the generator.
        if (!hitBudget && m_k > 1) {
            for (int32_t i = 1; i < m_k; ++i)
                for (int32_t n = i - 1; n >= 0; --n)
                    if (TryFill(i, n)) break;
        }
    }

    // Null for a bucket that got no ship. The pointer leads into the caller's class list.
    const FleetClassInfo* Chosen(int32_t i) const {
        const Choice& c = m_choice[i];
        return c.row < 0 ? nullptr : m_buckets[c.row][static_cast<size_t>(c.index)];
    }
    int32_t GetSpent() const { return m_spent; }

private:
    int32_t m_budget;
    int32_t m_k;
    const std::vector<const FleetClassInfo*> (&m_buckets)[kFleetBucketCount];
    Choice m_choice[kFleetBucketCount];
    int32_t m_spent = 0;
};

GameSetup* WorldSetup() {
    Transport* transport = Transport::GetWorldTransport();
    return transport ? transport->GetGameSetup() : nullptr;
}

}  // namespace

// Cuts at the first dot, so "duel.v2.map" gives "duel.ias". A name such as "duel.ias" maps to
// itself, which ReadInstantActionSetup uses to tell a session file from a map. Null gives ".ias".
std::string InstantActionSessionName(const char* mapFile) {
    std::string name = mapFile ? mapFile : "";
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name + ".ias";
}

// Loads the session beside the map into the world transport's set-up, which must already exist.
// False on any failure; only a set-up that can't be read is shown to the player, the other file
// problems are just logged.
bool ReadInstantActionSetup(const char* mapFile) {
    GameSetup* setup = WorldSetup();
    if (!setup || !mapFile) return false;
    const std::string sessionFile = InstantActionSessionName(mapFile);
    // The header (tag "INST") first; the set-up entry follows it.
    SaveGameFile file(sessionFile.c_str(), true);
    if (file.m_failed || !file.m_reader) {
        LLOG(LOG_DIAG, LOG_WARN, "Instant action session %s can't be read\n", sessionFile.c_str());
        return false;
    }
    if (!file.m_details || file.m_details->GetKind() != SaveDetails::KIND_INSTANT_ACTION) {
        LLOG(LOG_DIAG, LOG_WARN, "%s is not an instant action session\n", sessionFile.c_str());
        return false;
    }
    // The reader stands behind the header that SaveGameFile consumed, so this must come after the
    // checks on the header.
    if (!setup->LoadSession(*file.m_reader)) {
        char text[256];
        std::snprintf(text, sizeof(text), "Instant action session %s is damaged:\nits set-up can't be read.",
                      sessionFile.c_str());
        ShowLoadError(text);
        return false;
    }
    // Started from a map, the set-up keeps the path the caller gave, whatever map name the session
    // holds.
    if (sessionFile != mapFile) {
        setup->SetMapFileRaw(mapFile);
        return true;
    }
    // Named by its own session file, the skirmish is on the map the session
    // names, beside it; that name comes from a file and must be a bare one.
    const std::string map = setup->GetMapFileName();
    // Refusing separators, a colon and a leading dot keeps the map in the session's own folder,
    // since the name is appended to that folder below.
    if (map.empty() || map[0] == '.' || map.find_first_of("/\\:") != std::string::npos) {
        LLOG(LOG_DIAG, LOG_WARN, "Instant action session %s names no plain map file (\"%s\"); refused\n",
             sessionFile.c_str(), map.c_str());
        return false;
    }
    const size_t folderEnd = sessionFile.find_last_of("/\\");
    // "maps/duel.ias" naming "arena.map" gives "maps/arena.map"; without a folder the name is used
    // as it is.
    const std::string path =
        folderEnd == std::string::npos ? map : sessionFile.substr(0, folderEnd + 1) + map;
    if (path.size() >= GameSetupDetails::kMapFileChars) {
        LLOG(LOG_DIAG, LOG_WARN, "Instant action session %s: its map path %s is too long for the set-up\n",
             sessionFile.c_str(), path.c_str());
        return false;
    }
    setup->SetMapFileRaw(path.c_str());
    return true;
}

bool IsInstantActionSessionFile(const char* path) {
    if (!path || !path[0]) return false;
    SaveGameFile header(path, true);
    return header.m_details && header.m_details->GetKind() == SaveDetails::KIND_INSTANT_ACTION;
}

// Tells a skirmish saved during play from a session file, which holds only a set-up to start from
// and is recognized by its details instead.
bool IsSavedSkirmish(const char* path) {
    if (!path || !path[0]) return false;
    SaveGameFile header(path, true);
    return !header.m_failed && header.m_saveGameType == SAVEGAME_SAVED_GAME && header.m_instantAction;
}

// A null or empty path gives the plain local transport. The result is null when memory runs out,
// and it is not registered here.
TransportLocal* NewLocalTransportFor(const char* path) {
    if (IsSavedSkirmish(path)) return new (std::nothrow) TransportLocalInstantAction();
    return new (std::nothrow) TransportLocal();
}

// Replaces the session transport and starts the game at once. The old transport is destroyed
// first, so none is left when the new one can't be allocated.
void OpenInstantActionSession(const char* path) {
    DestroyTransport(TRANSPORT_SESSION);
    TransportLocalInstantAction* transport = new (std::nothrow) TransportLocalInstantAction();
    if (!transport) return;
    Transport::SetSessionTransport(transport);
    // The set-up has to exist before the session file is read, as ReadInstantActionSetup gives up
    // without one.
    transport->CreateGameSetup(true, 0, 0);
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    transport->SetPlayer(manager ? manager->GetPlayerName() : "", "", "", 0, 0);
    LLOG(LOG_DIAG, LOG_LOG, "Creating new Instant Action Session\n");
    transport->StartLocal("Instant Action Game", "", 0);
    ReadInstantActionSetup(path);
    // The set-up screen submits the player's fleet for the local place on
    // every refresh; a session started from its file skips that screen.
    transport->SetupLocalFleet();
    transport->StartGame();
}

void BuildFleetFromClasses(int32_t budget, int32_t k, CampaignState& state, int32_t slot, int32_t race,
                           int32_t era, std::vector<FleetClassInfo> classes) {
    // Slots count from 0, teams from 1.
    state.SetTeam(slot + 1);
    // The kind count comes from the set-up: there are four buckets.
    k = std::clamp(k, 0, kFleetBucketCount);
    const int32_t eraFirst = GetEraFirstYear(era);
    const int32_t eraLast = GetEraLastYear(era);
    // These pointers lead into the by-value class list, which must not change until the chosen
    // ships have been added.
    std::vector<const FleetClassInfo*> candidates;
    for (const FleetClassInfo& c : classes) {
        // Any overlap of the class's years with the era is enough: a class of 2100 to 2120 fits an
        // era of 2115 to 2130.
        if (c.race != race || c.firstYear > eraLast || c.lastYear < eraFirst) continue;
        // Written as a negated test so that a cost that is not a number is dropped along with zero
        // and negative ones.
        if (c.shipNames.empty() || !(c.cost > 0.0f)) continue;
        candidates.push_back(&c);
    }
    // FleetBuyer relies on this rising order. The sort is stable so that classes of equal cost
    // keep their list order and the same draws lead to the same ships.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FleetClassInfo* a, const FleetClassInfo* b) { return a->cost < b->cost; });
    std::vector<const FleetClassInfo*> buckets[kFleetBucketCount];
    // Filling in sorted order leaves each bucket sorted as well.
    for (const FleetClassInfo* c : candidates) buckets[BucketOfKind(c->kind)].push_back(c);

    FleetBuyer buyer(budget, k, buckets);
    buyer.Run();

    for (int32_t i = 0; i < k; ++i) {
        const FleetClassInfo* c = buyer.Chosen(i);
        if (!c) continue;
        LLOG(LOG_AIFLEET, LOG_LOG, "AI slot: %d class: %s\t\t cost: %4.0f", slot, c->name.c_str(),
             static_cast<double>(c->cost));
        LLOG(LOG_AIFLEET, LOG_LOG, " eclass: %s\t cost = %d \n", KindName(c->kind),
             static_cast<int32_t>(c->cost));
        if (state.AddShip(c->id, false)) continue;
        // Without the class factory's record the entry still names its class.
        FleetObject* ship = new FleetObject;
        ship->SetPrjID(c->id);
        ship->SetValue(c->cost);
        // The fleet keeps the entry when Add succeeds; on a negative result it is still ours to
        // delete.
        if (state.GetFleet().Add(ship) < 0) delete ship;
    }
    // Unspent points stay with the player. With a budget of 1000 and ships at 300.5 and 200, 500
    // is spent and 500 remains.
    state.SetCommandPoints(static_cast<float>(budget - buyer.GetSpent()));
}

// Without a set-up, race 0 and era 4 are used. Without a class list no ship is bought and the
// whole budget becomes command points.
void BuildFleet(int32_t budget, int32_t k, CampaignState& state, int32_t slot) {
    std::vector<FleetClassInfo> classes;
    if (GetInstantActionServices().listCraftClasses) GetInstantActionServices().listCraftClasses(classes);
    const GameSetup* setup = WorldSetup();
    const int32_t race = setup ? setup->GetSlotRace(slot) : 0;
    const int32_t era = setup ? setup->GetEra() : 4;
    BuildFleetFromClasses(budget, k, state, slot, race, era, std::move(classes));
}

namespace {

// A player's empty fleet is filled at random unless a single-player mission
// whose current campaign entry takes no ships is played: that mission brings
// the player's fleet itself, and the profile's campaign keeps no random one.
bool RandomHumanFleetWanted(const Transport& transport) {
    if (!transport.IsSinglePlayerMission()) return true;
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    const MissionInfo* entry = manager ? manager->GetSelectedMission() : nullptr;
    return !entry || entry->GetNumShips() > 0;
}

}  // namespace

// Computer slots get a fresh state on every call, while a human fleet is filled only when it is
// empty, so ships already picked are kept.
void BuildComputerFleets() {
    Transport* transport = Transport::GetWorldTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (!setup) return;
    const int32_t points = setup->GetFleetPoints();
    const int32_t kinds = setup->GetFleetSize();
    // The fleets share one generator, so the order of the slots decides which draws each one gets;
    // changing it changes the fleets.
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
        // In a single-player mission computer slots get no new state and fall through to the tests
        // for human slots.
        if (IsComputerSlotType(setup->GetSlotType(slot)) && !transport->IsSinglePlayerMission()) {
            auto* state = new CampaignState;
            BuildFleet(points, kinds, *state, slot);
            transport->SetSlotCampaignState(slot, state);
            continue;
        }
        if (cfg_RANDOM_HUMAN_FLEET == 0 || !setup->IsSlotOccupied(slot) || slot >= Transport::kTeamCount ||
            !RandomHumanFleetWanted(*transport))
            continue;
        CampaignState* state = transport->GetTeamCampaignState(slot + 1);
        // No campaign entry is current while the campaign context does not exist.
        if (state && state->GetFleet().Count() == 0) BuildFleet(points, kinds, *state, slot);
    }
}

// One turn per unit of b, flat in y. b = 1 gives about (0, 0, 250), b = 1.25 about (312.5, 0, 0).
Vector3 SpawnSpiralOffset(float b) {
    const float angle = kTwoPi * b;
    return Vector3(b * LDetMath::SinF(angle) * kSpiralRadius, 0.0f,
                   b * LDetMath::CosF(angle) * kSpiralRadius);
}

namespace {
// The first point of the spawn spiral around `around` where the class may
// stand; false (out unchanged) when the spiral holds none.
bool FirstFreeSpiralPoint(OdfId id, const Vector3& around, Vector3& out) {
    const InstantActionServices& s = GetInstantActionServices();
    if (!s.acceptsPoint) return false;
    // Starts one full turn out, so the nearest point tried is 250 away and the centre itself is
    // never tested here.
    for (float b = 1.0f; b <= kSpiralLimit; b += kSpiralStep) {
        const Vector3 candidate = around + SpawnSpiralOffset(b);
        if (s.acceptsPoint(id, candidate)) {
            out = candidate;
            return true;
        }
    }
    return false;
}
}  // namespace

// Builds the selected ships of the fleet. Each ship built leaves the list and its handle joins the
// created ships; one that can't be built stays.
void SpawnPersistentFleet(PersistentFleet& fleet, int32_t team, const Matrix34& transform, bool registerIt) {
    const InstantActionServices& s = GetInstantActionServices();
    std::vector<PersistentFleet::Ship>& ships = fleet.GetShips();
    // Row 3 of the matrix holds the translation.
    const Vector3 position = transform.GetRow(3);
    bool built = false;
    for (const int32_t index : fleet.GetSelection()) {
        if (index < 0 || size_t(index) >= ships.size()) continue;
        PersistentFleet::Ship& ship = ships[size_t(index)];
        FleetClassInfo cls;
        if (ship.definition.Get() == 0 || !s.findCraftClass || !s.findCraftClass(ship.definition, cls))
            continue;
        // Stays in use when the spiral finds no free point, so the ship is still built.
        Vector3 point = position;
        FirstFreeSpiralPoint(ship.definition, position, point);
        uint32_t handle = 0;
        FleetSpawnRequest request;
        request.team = team;
        request.classId = ship.definition;
        request.position = point;
        request.name = ship.craftName ? ship.craftName : "";
        request.label = ship.label ? ship.label : "";
        request.registerWithMission = registerIt;
        request.builtHandle = &handle;
        if (!s.spawnCraft || s.spawnCraft(request) < 0) continue;
        fleet.GetCreatedShips().push_back(handle);
        // An empty definition marks the ship as built. Erasing it here would shift the indexes
        // still to come, and the mark also keeps an index selected twice from building twice.
        ship.definition = OdfId();
        built = true;
    }
    // With nothing built the indexes are still right, so the selection is kept.
    if (!built) return;
    ships.erase(std::remove_if(ships.begin(), ships.end(),
                               [](const PersistentFleet::Ship& e) { return e.definition.Get() == 0; }),
                ships.end());
    // The indexes named the ships before the built ones left.
    fleet.SetSelection({});
}

// Spawns each entry of the slot's fleet around the team's start, or around the origin when no
// start position service is set. A ship that fails doesn't stop the others.
void SpawnStartingFleet(int32_t slot) {
    Transport* transport = Transport::GetWorldTransport();
    if (!transport) return;
    CampaignState* state = transport->GetTeamCampaignState(slot + 1);
    if (!state) return;
    // Call site: the slot's pending spawn list is marked done (game rules).
    const InstantActionServices& s = GetInstantActionServices();
    // A team set in the state wins over the slot's own number, but the state itself is looked up
    // by slot + 1.
    const int32_t team = state->GetTeam() > 0 ? state->GetTeam() : slot + 1;
    Vector3 start(0.0f, 0.0f, 0.0f);
    if (s.teamStartPosition) s.teamStartPosition(team, start);
    const GameSetup* setup = transport->GetGameSetup();
    const bool mission = setup && setup->GetGameType() == GAMETYPE_MISSION;
    float heading = 0.0f;
    const int32_t count = state->GetFleet().Count();
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 position = OffsetStartPosition(start, i);
        if (i == 0 && !mission) {
            Vector3 centre(0.0f, 0.0f, 0.0f);
            if (s.worldCentre) s.worldCentre(centre);
            // Worked out once from the first ship and reused, so the whole fleet faces the same
            // way. Heading 0 looks along +z: from (-100, 0, 0) towards a centre at the origin it
            // is a quarter turn, facing +x. Missions keep 0.
            heading = LDetMath::Atan2F(centre.x - position.x, centre.z - position.z);
        }
        SpawnFleetObject(slot, i, position, heading, -1);
    }
}

// True only when the ship was built and its upgrade count equals the slot count spawnCraft
// returns. False can therefore also mean a ship that stands in the world with a different number
// of slots. A nameIndex of -1 uses the entry's stored name.
bool SpawnFleetObject(int32_t slot, int32_t index, const Vector3& position, float heading,
                      int32_t nameIndex) {
    Transport* transport = Transport::GetWorldTransport();
    CampaignState* state = transport ? transport->GetTeamCampaignState(slot + 1) : nullptr;
    if (!state || index < 0 || index >= state->GetFleet().Count()) return false;
    FleetObject* entry = state->GetFleet()[index];
    if (!entry) return false;
    const InstantActionServices& s = GetInstantActionServices();
    const uint32_t prj = entry->GetPrjID().Get();

    LLOG(LOG_NET_XBOX, LOG_LOG, "spawn_fleet_object(prjid==%d) find class...\n", static_cast<int32_t>(prj));
    FleetClassInfo cls;
    if (!s.findCraftClass || !s.findCraftClass(entry->GetPrjID(), cls)) return false;
    LLOG(LOG_NET_XBOX, LOG_LOG, "spawn_fleet_object(prjid==%d) class %s found...\n",
         static_cast<int32_t>(prj), cls.name.c_str());

    FleetSpawnRequest request;
    request.team = state->GetTeam() > 0 ? state->GetTeam() : slot + 1;
    request.classId = entry->GetPrjID();
    // Kept as it is when the spiral finds no free point either.
    request.position = position;
    // A start point inside a station or planet (the fifth ship's place is
    // the start itself) must not build the ship inside it: a place where
    // the class may not stand takes the spawn spiral's first free point
    // around it.
    if (s.acceptsPoint && !s.acceptsPoint(request.classId, position))
        FirstFreeSpiralPoint(request.classId, position, request.position);
    request.fleetIndex = index;
    request.heading = heading;
    // Negative values are empty upgrade places; skipping them packs the list, and its size is
    // compared with the slot count at the end.
    for (int32_t u = 0; u < FleetObject::kMaxUpgrades; ++u)
        if (entry->GetUpgrade(u) >= 0) request.upgrades.push_back(entry->GetUpgrade(u));
    request.captain = entry->GetCaptainVoice();

    LLOG(LOG_NET_XBOX, LOG_LOG, "spawn_fleet_object(prjid==%d) setcraftname index %d\n",
         static_cast<int32_t>(prj), nameIndex);
    if (nameIndex == -1) {
        request.name = entry->GetName().c_str();
        if (request.name == kPalisadeName && transport->IsSinglePlayerMission() &&
            request.team == transport->GetLocalTeam())
            XboxAchievementAward("Achievement32");
    } else if (nameIndex >= 0 && nameIndex < static_cast<int32_t>(cls.shipNames.size())) {
        request.name = cls.shipNames[static_cast<size_t>(nameIndex)];
        // Stores the picked name in the fleet entry, so a later spawn with -1 uses it again. An
        // index outside the class's names leaves the request's name untouched.
        entry->SetName(request.name.c_str(), nameIndex);
    }
    LLOG(LOG_NET_XBOX, LOG_LOG, "spawn_fleet_object(prjid==%d) final craftname=='%s'\n",
         static_cast<int32_t>(prj), request.name.c_str());

    if (!s.spawnCraft) return false;
    const int32_t slots = s.spawnCraft(request);
    if (slots < 0) return false;
    LLOG(LOG_NET_XBOX, LOG_LOG, "spawn_fleet_object(prjid==%d) team %d at (%.0f, %.0f, %.0f)\n",
         static_cast<int32_t>(prj), request.team, static_cast<double>(request.position.x),
         static_cast<double>(request.position.y), static_cast<double>(request.position.z));
    return static_cast<int32_t>(request.upgrades.size()) == slots;
}

// Gives each queued object one attempt: entries are marked handled whatever the outcome, so the
// list is empty afterwards. Marking first and erasing after the loop keeps the iteration valid.
void SpawnQueuedObjects(std::vector<QueuedSpawn>& list, int32_t team, const Vector3& position,
                        bool registerIt) {
    const InstantActionServices& s = GetInstantActionServices();
    for (QueuedSpawn& entry : list) {
        if (entry.handled) continue;
        Vector3 point = position;
        FirstFreeSpiralPoint(entry.classId, position, point);
        FleetSpawnRequest request;
        request.team = team;
        request.classId = entry.classId;
        request.position = point;
        request.name = entry.name;
        request.registerWithMission = registerIt;
        if (s.spawnObject) s.spawnObject(request, entry.extra);
        entry.handled = true;
    }
    list.erase(std::remove_if(list.begin(), list.end(), [](const QueuedSpawn& e) { return e.handled; }),
               list.end());
}

// The header record of a map file or saved game (MPMapDescriptor): kind,
// supported game types, player count, names and texts, extent, the values of
// the timed and collecting game types and nine start slots; and the list of
// multiplayer maps found in "sol" at start-up.
//
// A descriptor is read from files and from downloaded maps, so everything in
// it is untrusted: the start-location count is clamped to 0..8 on reading and
// slot lookups never leave the nine records.
//
// Threads: main thread.
// State: the chosen map's descriptor feeds the set-up (simulation input);
// the map list is front-end state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/LDynArray.h"
#include "core/LStr.h"
#include "core/Vector3.h"

class FileReader;
class FileWriter;

// What the set-up record and the descriptor take from the game rules, the
// localized strings, the game statistics and the object model. Those folders
// install the entries when they open; an unset entry gives the documented
// default, so the set-up works before they exist (and tests can fake them).
struct NetSetupServices {
    // Terramap's actual box (rules): default 0..25600 on x and z, y by the
    // height rule.
    void (*worldBox)(Vector3& minCorner, Vector3& maxCorner) = nullptr;
    // Game-rule constants (rules, "RTS_CFG.h"): cfgDEFEND_TIME,
    // cfgPLANETCONQUER_TIMELIMIT, cfgAUREX_COLLECT.
    float (*defendTime)() = nullptr;
    float (*planetConquerTimeLimit)() = nullptr;
    float (*aurexCollect)() = nullptr;
    // Replaces the localized string tables for the set-up's texts (tests);
    // unset, texts come from LocalizedText.
    const char* (*lookupText)(const char* key) = nullptr;
    // Races (rules): the race count (also the random-race value) and the
    // permission sets RaceNumberCanPlayCaptureTheFlag, ...CollectAurex,
    // ...Colonize.
    int32_t (*raceCount)() = nullptr;
    bool (*raceCanPlayCaptureTheFlag)(int32_t race) = nullptr;
    bool (*raceCanPlayCollectAurex)(int32_t race) = nullptr;
    bool (*raceCanPlayColonize)(int32_t race) = nullptr;
    // RaceNumberOfName (rules): the number of the race named exactly name;
    // unset: -1 (no races are open).
    int32_t (*raceNumberOfName)(const char* name) = nullptr;
    // The team the game-statistics player table holds for a slot (rules).
    int32_t (*statsTeamOfSlot)(int32_t slot) = nullptr;
    // ResetPathPlanning (object model).
    void (*resetPathPlanning)() = nullptr;
};
NetSetupServices& GetNetSetupServices();

// The translation of key, or key itself when nothing translates it.
const char* NetLookupText(const char* key);

// A name received from a map or a peer: no folder separators, no drive, no
// leading dot, no control characters, not empty.
bool IsBareFileName(const char* name);

class MapStartSlot {
public:
    MapStartSlot();

    Vector3 m_position;
    LStr m_type;                // "empty", "player", "ai-mission", "ai-easy", ...
    LStr m_teamName;            // text key of a computer player's name
    LStr m_color;               // colour name of a computer player
    int32_t m_lockedTeam = -1;  // Assault side: 0 defender, 1 attacker
    LStr m_lockedRace;          // race forced on this start location
    float m_aurex = -1.0f;
    float m_metal = -1.0f;
    float m_crew = -1.0f;
    float m_veridium = -1.0f;
};

class MPMapDescriptor {
public:
    static constexpr int32_t kVersion = 5;
    static constexpr int kSlotCount = 9;
    static constexpr int32_t kMaxStartLocations = 8;
    // Files older than these carry no game type mask / player count, no map id.
    static constexpr int32_t kFileVersionGameType = 3004;
    static constexpr int32_t kFileVersionMapId = 3011;

    // Defaults; the world box and the three configured values are read now.
    MPMapDescriptor();
    MPMapDescriptor(const MPMapDescriptor& other) = default;
    MPMapDescriptor& operator=(const MPMapDescriptor& other) = default;
    ~MPMapDescriptor() = default;

    // Slot record 0..8; an index outside is clamped into that range.
    MapStartSlot* GetSlot(int index);
    const MapStartSlot* GetSlot(int index) const;

    // Every field under its key; true only when every field was written.
    bool Write(FileWriter& writer) const;
    // For a file of an older version: the fields its readers do not read
    // (game type mask, player count, map id) are left out.
    bool Write(FileWriter& writer, int32_t fileVersion) const;
    // A new descriptor read at the reader's position (older layouts by the
    // descriptor's own version and the file's version); null when any field
    // fails.
    static std::unique_ptr<MPMapDescriptor> Read(FileReader& reader);
    // The descriptor ending the header of a saved-game or map file, looked up
    // in the data file system, then the save file system; null when the file
    // cannot be read.
    static std::unique_ptr<MPMapDescriptor> LoadFromFile(const char* path);

    // Full path := path; file name := the part after the last '\' (or '/').
    void SetPath(const char* path);
    // The translation of the description.
    const char* GetDisplayName() const;
    // Start locations := consecutive "player" slots from slot 1.
    void CountStartLocations();

    const LStr& GetType() const { return m_type; }
    bool IsMission() const { return m_type.Equals("mission"); }
    int32_t GetStartLocations() const { return m_startLocations; }
    void SetStartLocations(int32_t n);
    const LStr& GetFileName() const { return m_fileName; }

    LStr m_type;
    int32_t m_gameTypeMask = 0;
    int32_t m_numPlayers = 2;
    int32_t m_mapId = 0;
    bool m_mapUnits = false;
    bool m_lockedTeams = false;
    bool m_lockedResources = false;
    LStr m_fileName;
    LStr m_description;
    LStr m_fullPath;
    LStr m_creatorName;
    int32_t m_offLimit = 0;
    Vector3 m_minExtent;
    Vector3 m_size;
    float m_epochMark = 0.0f;
    LStr m_scriptFile;
    LStr m_ruleFile;
    float m_defendTime = 0.0f;
    float m_conquestTime = 0.0f;  // never stored: always the configured value
    float m_aurexGoal = 0.0f;

private:
    int32_t m_startLocations = kMaxStartLocations;
    std::array<MapStartSlot, kSlotCount> m_slots;
};

// The multiplayer maps: every "sol" file in the data file system's "\sol"
// folder that carries a descriptor. Filled once at start-up.
void ScanMultiplayerMaps();
// First listed map whose file name equals name without regard to case.
MPMapDescriptor* FindMultiplayerMap(const char* fileName);
void FreeMultiplayerMaps();
// Lists the map of the data file at path (a downloaded map), replacing a
// listed map of that file name; false when it carries no descriptor.
bool AddMultiplayerMap(const char* path);
const LDynArrayBase<MPMapDescriptor*>& GetMultiplayerMaps();

// Races: the playable and scripted factions, read once per run from
// "races.odf" and the race files it names, held in one global table that is
// searched by id, by exact name and by race number (the number under which
// the game set-up offers a race). A race carries what differs between
// factions: HUD configuration, crew and officer factors, recycling and
// mining factors, the fleets of the three fleet sizes, sounds, colours,
// starting amounts, captain names and music.
//
// Race numbers fit the set-up's one-byte fields: at most 256 races are
// read, and a number above 254 is not offered.
//
// Threads: main thread. State: the table is read-only simulation input; the
// captain-name cursor and the shuffled name lists are simulation state,
// reset at every game opening from the set-up's seed; the music cursors are
// local presentation state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/JukeBox.h"
#include "core/Vector3.h"
#include "rules/RtsConfig.h"

class ParameterDB;
class GameSetup;

struct DbMusicInfo;

// One track of a race's music: the music table's row (audio), the race and
// the list it belongs to, and the jukebox's record of it.
struct RaceMusicEntry {
    const DbMusicInfo* row = nullptr;
    std::string raceName;
    int32_t kind = 0;
    int32_t subKind = 0;
    MusicTrackInfo track;
};

class Race {
public:
    static constexpr int32_t kUnitLists = 3;  // minimal, standard, super
    static constexpr int32_t kUnitsPerList = 9;
    static constexpr int32_t kStartingLevels = 2;  // normal, lots
    static constexpr int32_t kSkills = 4;          // Targeting, Evasion, Repair, Special
    static constexpr int32_t kSkillLevels = 5;
    static constexpr int32_t kMusicCursors = 5;  // low, high, victory, defeat, ship lost

    // Every key of the race's definition file; a missing key keeps its
    // default. Takes the next race id.
    explicit Race(const ParameterDB& file);
    virtual ~Race() = default;

    // The next captain name (the cursor is shared by every race); "Captain"
    // when the race has none.
    const char* NextCaptainName();
    // The next track of the kind (1 low, 2 high, 3 with sub-kind 1 victory,
    // 2 defeat, 3 ship lost), or null.
    const RaceMusicEntry* NextMusicTrack(int32_t kind, int32_t subKind);
    // The captain names back in the file's order (a new game).
    void RestoreCaptainOrder() { m_captainNames = m_fileCaptainNames; }
    const std::vector<std::string>& GetCaptainNames() const { return m_captainNames; }
    const std::vector<std::string>& GetFileCaptainNames() const { return m_fileCaptainNames; }
    // A loaded game's order of the same names.
    void SetCaptainNames(std::vector<std::string> names) { m_captainNames = std::move(names); }

    char name[64] = "Unknown";
    char displayKey[64] = "";
    char officerRes[64] = "GUI_CP_OFFICERS_RES";
    char officerTooltip[64] = "GUI_RD_OFFICERS_TOOLTIP";
    char officerVerboseTooltip[64] = "GUI_RD_OFFICERS_VTOOLTIP";
    char interfaceConfiguration[64] = "gui_con.cfg";
    char music[32] = "";
    char transportSprite[32] = "ftransport";
    float maxOfficerMultiplier = 1.0f;
    float repairStrength = 1.0f;
    float boardingStrength = 1.0f;
    float retreatStrength = 0.25f;
    float crewRetreatRatio = 0.15f;
    float crewYellowStatus = 0.5f;
    float crewRedStatus = 0.25f;
    float crewAccumulationRate = 3.0f;
    float planetCrewAccumulationModifier = 1.2f;
    char units[kUnitLists][kUnitsPerList][100] = {};
    int32_t raceId = 0;
    int32_t instantActionSlot = -1;  // the race number; -1 not offered
    bool transportToFriendsOnNotEasy = true;
    bool transportToEnemyOnHard = false;
    Vector3 raceColor;
    Vector3 shieldHealthyColor{0.0f, 1.0f, 0.0f};
    Vector3 shieldDamagedColor{0.0f, 1.0f, 0.0f};
    Vector3 tractorBeamColor{1.0f, 1.0f, 1.0f};
    float recycleVeridiumFraction = 0.8f;
    float recycleMetalFraction = 0.8f;
    float miningRateModifier = 1.0f;
    bool canPlayCollectAurex = true;
    bool canPlayColonizePlanets = true;
    bool canPlayCaptureTheFlag = true;
    bool canCommandeer = true;
    bool canBeCommandeered = true;
    bool canTrade = true;
    bool affectedByPsionicInsanity = true;
    char creationLabel[32] = "KLD_COMMISSIONED";
    char recycledLabel[32] = "KLD_DECOMMISSIONED";
    char edEngineSound[32] = "VX_ENG_CND_Energy_Engines";
    char edWeaponSound[32] = "VX_ENG_CND_Energy_Weapons";
    char edShieldSound[32] = "VX_ENG_CND_Energy_Shields";
    char klaxonSound[32] = "VX_AMB_CND_Klaxon";
    char engineStartOneSound[32] = "VX_ENG_CND_Startup_1";
    char engineStartTwoSound[32] = "VX_ENG_CND_Startup_2";
    char warpInSound[32] = "VX_AMB_CND_Warp_In";
    char warpOutSound[32] = "VX_AMB_CND_Warp_Out";
    char planetRaceTexture[32] = "con_capture";
    char insufficientOfficersEvent[128] = "";
    int32_t startingAmounts[kStartingLevels][kResourceCount] = {};
    float xpDamageGiven = 10.0f;
    float xpDamageTaken = 10.0f;
    float xpDestroyed = 0.0f;
    Vector3 skillVectors[kSkills][kSkillLevels];
    std::map<int32_t, std::vector<RaceMusicEntry>> musicByKind;     // kinds 1 and 2
    std::map<int32_t, std::vector<RaceMusicEntry>> musicBySubKind;  // kind 3
    int32_t musicCursors[kMusicCursors] = {-1, -1, -1, -1, -1};
    char raceIcon[32] = "none";

private:
    void ReadMusic();

    std::vector<std::string> m_fileCaptainNames;
    std::vector<std::string> m_captainNames;
};

// What races need of the audio tables: the music table's row of a name
// (LNameIndex::Find over the music table), or null. Unset: no music.
struct RaceServices {
    const DbMusicInfo* (*findMusicRow)(const char* name) = nullptr;
};
RaceServices& GetRaceServices();
// The "CaptainNames" world block: the shared captain cursor, its
// generator's state and each race's name order, so a loaded game names its
// captains as the uninterrupted one would.
class FileReader;
class FileWriter;
bool SaveCaptainNames(FileWriter& writer);
bool LoadCaptainNames(FileReader& reader);

class RaceLoader {
public:
    static constexpr int32_t kMaxRaces = 256;
    static constexpr int32_t kMaxRaceNumber = 254;

    virtual ~RaceLoader() = default;
    // Reads "races.odf" and every race file it names (unloads first).
    virtual void Load();
    // Destroys every race; count, next id and number count back to 0.
    virtual void Unload();

    static Race* FindRace(int32_t raceId);
    // Table index of the race with the same id (the last match); 1 when none.
    static int32_t GetRaceIndex(const Race* race);
    static Race* FindRaceByName(const char* name);
    static Race* FindRaceByNumber(int32_t number);
    static int32_t GetRaceCount();
    static Race* GetRace(int32_t index);
    // One more than the highest race number (0 when none): also the set-up's
    // "random race" value.
    static int32_t GetRaceNumberCount();
};
extern RaceLoader g_raceLoader;

extern Race* SkarnRace;
extern Race* LocalRace;

// Creates the permission sets, loads the races, finds "skarn" and installs
// the set-up's race entries.
void OpenRaces();
void CloseRaces();
// The race of an object definition's "race" key.
Race* RaceFromOdf(const ParameterDB& file);
bool RaceNumberCanPlayCollectAurex(int32_t number);
bool RaceNumberCanPlayColonize(int32_t number);
bool RaceNumberCanPlayCaptureTheFlag(int32_t number);

// A game opens: the captain cursor is reset and every race's names are
// back in file order, shuffled later from a generator seeded with the
// set-up's seed, so every node and every load of the game names alike.
void RacesGameOpen(int32_t seed);
// LocalRace := the race of that number, else "concord".
void ChooseLocalRace(int32_t raceNumber);
// The race number of the race named exactly name, or -1.
int32_t RaceNumberOfName(const char* name);

/*
 * Holds three independent start-up helpers: lookups in a fixed era table, two game folders read
 * from a configuration file, and a balance test that runs as a small state machine. The folders
 * start as "." and change only when ReadGameConstants finds an acceptable value. BalanceTestStep
 * configures the global test once and then steps it against the installed world. The first step
 * starts the log, builds the class lists and spawns a pairing; later steps wait for the round to
 * end, log it and spawn the next. The pairing position lives in the test's members, so
 * BuildClassLists has to run before NextPairing, and NextPairing has to succeed before Spawn.
 */
#include "program/StartupTables.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "platform/PlatFiles.h"
#include "platform/PlatSystem.h"
#include "services/Localized_Strings.h"
#include "services/Cmdline.h"
#include "services/GameClock.h"
#include "services/IParser.h"
#include "services/SRandom.h"

namespace {

// Cuts text that is too long and always terminates the result when size is not 0; a null text
// becomes an empty string.
void CopyText(char* out, size_t size, const char* text) {
    if (size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

// ---- eras ----

struct Era {
    const char* name;
    int firstYear;
    int lastYear;
    const char* displayKey;
};

// Order matters in two places: EraAt falls back to the last entry, and FindEraByYear names "All"
// by its index 3. The first three ranges join without a gap and together cover the same years as
// the last two.
constexpr Era kEras[kEraCount] = {
    {"Qir", 2150, 2201, "Qir"},          {"Vym", 2202, 2301, "Vym"},           {"Zan", 2302, 2401, "Zan"},
    {"All", 2150, 2401, "GUI_ALL_ERAS"}, {"Any", 2150, 2401, "GUI_ANY_LABEL"},
};

// An index outside the table reads the last entry. That includes kEraNotFound, which is 5, so a
// failed name lookup passed on here gives the years of "Any".
const Era& EraAt(int index) { return kEras[(index >= 0 && index < kEraCount) ? index : kEraCount - 1]; }

// ---- game constants ----

char s_missionsDirectory[kGameFolderSize] = ".";
char s_aiDirectory[kGameFolderSize] = ".";

// The folders name places below the data folder: relative, no drive, no "..".
bool IsDataRelativeFolder(const char* path) {
    // Refuses an empty path, a leading slash of either kind and any colon. The loop then looks at
    // each part between slashes, counting the end of the string as a separator so the last part is
    // checked too. In "a/../b" the second part is exactly ".." and is refused; a name such as
    // "a..b" passes.
    if (!path[0] || path[0] == '/' || path[0] == '\\' || std::strchr(path, ':')) return false;
    const char* part = path;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') return true;
            part = p + 1;
        }
    }
}

// The folder is overwritten only at the very end, so a missing name, a bad status or a refused
// path leaves its former value in place.
void ReadFolder(IParser& parser, const char* name, char* folder) {
    char value[kGameFolderSize];
    int status = IParser::kQuiet;
    if (!parser.GetString(name, status, value, sizeof(value)) || status != IParser::STATUS_OK) return;
    if (!IsDataRelativeFolder(value)) {
        LLOG(LogDefaultSource(), LOG_WARN,
             "game_cfg.h: %s must name a folder inside the data folder; kept '%s'\n", name, folder);
        return;
    }
    CopyText(folder, kGameFolderSize, value);
}

// ---- balance test ----

BalanceTestWorld* s_balanceWorld = nullptr;
// Keeps the warning about a missing world to one line, as BalanceTestStep comes by every game
// cycle.
bool s_balanceNoWorldLogged = false;

constexpr const char* kSensorClasses[] = {"bsensor.odf", "fsensor.odf", "csensor.odf", "ksensor.odf",
                                          "rsensor.odf"};
// Classes of kExcludedKind never enter the lists, even if the settings ask for that kind.
// kEveryKind switches the kind filter off and equals the default classKind.
constexpr int32_t kExcludedKind = 7;
constexpr int32_t kEveryKind = 9;

}  // namespace

// ---- eras ----------------------------------------------------------------------

int GetEraFirstYear(int index) { return EraAt(index).firstYear; }
int GetEraLastYear(int index) { return EraAt(index).lastYear; }

int FindEraByName(const char* name) {
    if (!name) return kEraNotFound;
    for (int i = 0; i < kEraCount; ++i)
        if (EqualsNoCase(kEras[i].name, name)) return i;
    return kEraNotFound;
}

// The single eras come first in the table, so they win over "All" and "Any": 2250 gives 1. Only a
// year outside 2150 to 2401 reaches the final return.
int FindEraByYear(int year) {
    for (int i = 0; i < kEraCount; ++i)
        if (year >= kEras[i].firstYear && year <= kEras[i].lastYear) return i;
    return 3;
}

// ---- game constants ---------------------------------------------------------

const char* GetMissionsDirectory() { return s_missionsDirectory; }
const char* GetAiDirectory() { return s_aiDirectory; }

void ResetGameConstants() {
    CopyText(s_missionsDirectory, kGameFolderSize, ".");
    CopyText(s_aiDirectory, kGameFolderSize, ".");
}

// The result tells whether the file parsed, not whether the folders were taken: a refused folder
// still returns true. When parsing fails both folders keep what they held.
bool ReadGameConstants() {
    IParser* parser = new IParser;
    const bool parsed = parser->ParseFile("game_cfg.h") == IParser::RESULT_OK;
    if (parsed) {
        ReadFolder(*parser, "MISSIONS_DIRECTORY", s_missionsDirectory);
        ReadFolder(*parser, "AI_DIRECTORY", s_aiDirectory);
    }
    delete parser;
    return parsed;
}

// ---- balance test --------------------------------------------------------------

const float BalanceTest::kSpawnPoints2D[kSpawnPoints][2] = {
    {2800, 2800}, {400, 400},  {400, 5200},  {5200, 400},  {5200, 5200},
    {400, 2800},  {2800, 400}, {2800, 5200}, {5200, 2800},
};

// Constructed during static initialisation, so the time in the default log name is that of program
// start, not of the first round.
BalanceTest g_balanceTest;

// Slashes in the user name would split the path, so they become underscores. The time fields count
// years from 1900 and months from 0, hence the additions: month 0 is written as 01.
BalanceTest::BalanceTest() {
    char user[101];
    plat::GetUserName(user, sizeof(user));
    // The name becomes part of a file name.
    for (char* c = user; *c; ++c)
        if (*c == '/' || *c == '\\') *c = '_';
    plat::LocalTime now{};
    plat::GetLocalTime(plat::GetWallClockSeconds(), now);
    std::snprintf(m_logFileName, sizeof(m_logFileName),
                  ".\\Logs\\Actual_Balance_%s_(%04d_%02d_%02d)_(%02d_%02d).txt", user, now.year + 1900,
                  now.mon + 1, now.mday, now.hour, now.min);
}

// Rewinds the pairing position and the run flags. The second index starts at -1 because
// NextPairing advances before it tests, which makes the first pairing (0, 0). Both class file
// names are copied, so the caller's strings need not outlive the call.
void BalanceTest::Configure(const Settings& settings) {
    m_classKind = settings.classKind;
    m_budget = settings.budget;
    m_racesGiven = settings.racesGiven;
    m_secondRaceGiven = settings.secondRaceGiven;
    m_firstRace = settings.firstRace;
    m_secondRace = settings.secondRace;
    m_firstIndex = 0;
    m_secondIndex = -1;
    m_firstFixed = false;
    m_secondFixed = false;
    m_secondTried = false;
    m_started = false;
    m_finished = false;
    CopyText(m_firstClassFile, sizeof(m_firstClassFile), settings.firstClassFile);
    CopyText(m_secondClassFile, sizeof(m_secondClassFile), settings.secondClassFile);
}

void BalanceTest::SetLogFileName(const char* name) { CopyText(m_logFileName, sizeof(m_logFileName), name); }

// A race outside the lists yields a shared empty list, so ListSize gives 0 and NextPairing passes
// over it without a special case. The reference holds until BuildClassLists refills the lists.
const std::vector<BalanceCraftClass>& BalanceTest::GetRaceList(int32_t race) const {
    static const std::vector<BalanceCraftClass> s_empty;
    if (race < 0 || race >= int32_t(m_raceLists.size())) return s_empty;
    return m_raceLists[size_t(race)];
}

int32_t BalanceTest::ListSize(int32_t race) const { return int32_t(GetRaceList(race).size()); }

// Sorts the usable classes by race, in the world's order, and notes where the two classes named in
// the settings ended up. Finding one overrides the race from the settings. A named class that a
// filter drops is not fixed, and its side then runs through the lists as usual. If several classes
// match a name, the last one counts.
void BalanceTest::BuildClassLists(const BalanceTestWorld& world) {
    const int32_t races = world.GetRaceCount();
    m_raceLists.assign(size_t(races > 0 ? races : 0), {});
    const int32_t classes = world.GetCraftClassCount();
    for (int32_t i = 0; i < classes; ++i) {
        const BalanceCraftClass craft = world.GetCraftClass(i);
        if (m_classKind != kEveryKind && craft.kind != m_classKind) continue;
        if (craft.isCargoShip || craft.kind == kExcludedKind) continue;
        const char* file = craft.fileName ? craft.fileName : "";
        bool sensor = false;
        for (const char* name : kSensorClasses) sensor |= EqualsNoCase(file, name);
        if (sensor || craft.race < 0 || craft.race >= races) continue;
        std::vector<BalanceCraftClass>& list = m_raceLists[size_t(craft.race)];
        const int32_t index = int32_t(list.size());
        list.push_back(craft);
        if (m_firstClassFile[0] && EqualsNoCase(file, m_firstClassFile)) {
            m_firstFixed = true;
            m_firstRace = craft.race;
            m_firstIndex = index;
        }
        if (m_secondClassFile[0] && EqualsNoCase(file, m_secondClassFile)) {
            m_secondFixed = true;
            m_secondRace = craft.race;
            // One less than the real position, because NextPairing adds one before it uses the
            // index.
            m_secondIndex = index - 1;
        }
    }
}

// Works like an odometer: the second class turns fastest, then the first class, then the second
// race, then the first race. With 2 classes against 3 the order is (0,0), (0,1), (0,2), (1,0),
// (1,1), (1,2). When no races are given, three races are paired 0-1, 0-2, 1-2. With the second
// class fixed there is a single pairing, valid only if both indexes lie in their lists.
bool BalanceTest::NextPairing() {
    if (m_secondFixed) {
        if (m_secondTried) return false;
        m_secondTried = true;
        ++m_secondIndex;
        return m_firstIndex >= 0 && m_firstIndex < ListSize(m_firstRace) && m_secondIndex >= 0 &&
               m_secondIndex < ListSize(m_secondRace);
    }
    const int32_t races = int32_t(m_raceLists.size());
    ++m_secondIndex;
    // A loop and not a single test, since the race moved to may have no classes; it goes on until
    // both indexes are valid or the races run out.
    while (m_secondIndex >= ListSize(m_secondRace) || m_firstIndex >= ListSize(m_firstRace)) {
        if (!m_firstFixed) ++m_firstIndex;
        m_secondIndex = 0;
        // A fixed first class has no next one, so using up the second list moves straight to the
        // next race.
        if (m_firstIndex >= ListSize(m_firstRace) || m_firstFixed) {
            if (m_racesGiven) return false;
            ++m_secondRace;
            if (m_secondRace >= races) {
                if (m_secondRaceGiven) return false;
                ++m_firstRace;
                m_secondRace = m_firstRace + 1;
                if (m_secondRace >= races) return false;
            }
            m_secondIndex = 0;
            if (!m_firstFixed) m_firstIndex = 0;
        }
    }
    return true;
}

int32_t BalanceTest::LiveCount(const BalanceTestWorld& world, const std::vector<uint32_t>& craft) const {
    int32_t live = 0;
    for (uint32_t handle : craft)
        if (world.IsCraftAlive(handle)) ++live;
    return live;
}

// A round ends after kRoundSeconds, or earlier once no spawn point has living craft from both of
// its groups. Survivors of 3 against 0 at one point and 1 against 2 at another keep it going
// because of the second. A round in which one side got no craft is over at the next step.
bool BalanceTest::RoundOver(const BalanceTestWorld& world) const {
    if (GameClockGetTime() - m_lastSpawnTime >= kRoundSeconds) return true;
    for (int p = 0; p < kSpawnPoints; ++p)
        if (LiveCount(world, m_groups[0][p]) > 0 && LiveCount(world, m_groups[1][p]) > 0) return false;
    return true;
}

// Relies on NextPairing having just returned true, as the class indexes are used unchecked. It
// also discards the handles of the last round, so WriteResult must have counted the survivors
// before.
void BalanceTest::Spawn(BalanceTestWorld& world) {
    for (std::vector<uint32_t>& side : m_sideCraft) {
        for (uint32_t handle : side) world.KillAndRemove(handle);
        side.clear();
    }
    for (auto& groups : m_groups)
        for (std::vector<uint32_t>& group : groups) group.clear();
    world.ResetLiveObjects();

    m_chosen[0] = GetRaceList(m_firstRace)[size_t(m_firstIndex)];
    m_chosen[1] = GetRaceList(m_secondRace)[size_t(m_secondIndex)];
    SRandom& random = *g_freeRandom;
    for (int side = 0; side < 2; ++side) m_fleetCost[side] = 0.0f;
    for (int p = 0; p < kSpawnPoints; ++p) {
        for (int side = 0; side < 2; ++side) {
            // Written as a negated comparison so that a cost that is not a number is caught along
            // with zero and negative ones. The warning appears at the first point only, once per
            // side instead of nine times.
            const BalanceCraftClass& craft = m_chosen[side];
            // A class that costs nothing would never exhaust the budget.
            if (!(craft.cost > 0.0f)) {
                if (p == 0)
                    LLOG(LogDefaultSource(), LOG_WARN, "Balance test: %s has no cost; none spawned\n",
                         craft.fileName ? craft.fileName : "");
                continue;
            }
            float spent = 0.0f;
            // The budget applies to each spawn point, not to the whole fleet. With 4000 and a cost
            // of 1500 two craft fit, as a third would make 4500; nine points give 18 craft and a
            // fleet cost of 27000.
            while (spent + craft.cost <= float(m_budget)) {
                // The table's pairs are x and z; y is drawn separately around 0.
                const float x = kSpawnPoints2D[p][0] + random.RandScaled(800.0f);
                const float y = random.RandSigned() * 100.0f;
                const float z = kSpawnPoints2D[p][1] + random.RandScaled(800.0f);
                // Charged before the spawn is known to have worked, so the loop ends even if the
                // world makes no craft. The fleet cost therefore counts failed attempts, while the
                // ships built count only real handles.
                spent += craft.cost;
                const uint32_t handle = world.SpawnCraft(craft.record, side == 0 ? 2 : 3, Vector3(x, y, z));
                if (!handle) continue;
                m_groups[side][p].push_back(handle);
                m_sideCraft[side].push_back(handle);
            }
            m_fleetCost[side] += spent;
        }
    }
    for (int side = 0; side < 2; ++side) m_shipsBuilt[side] = int32_t(m_sideCraft[side].size());
    m_lastSpawnTime = GameClockGetTime();
}

void BalanceTest::WriteResult(const BalanceTestWorld& world) {
    float surviving[2];
    float lost[2];
    for (int side = 0; side < 2; ++side) {
        surviving[side] = 100.0f * float(LiveCount(world, m_sideCraft[side]));
        lost[side] = m_fleetCost[side] - surviving[side];
    }
    // Each side's ratio is the other side's loss over its own: losses of 9000 and 18000 give 2 and
    // 0.5.
    const float ratio[2] = {lost[1] / lost[0], lost[0] / lost[1]};
    plat::FileStream file;
    // The log is reopened for appending each round, after Step created it with "w". If it can't be
    // opened the line is dropped and the test goes on.
    if (!file.Open(m_logFileName, "a")) return;
    char line[2048];
    const int n =
        std::snprintf(line, sizeof(line), "%s.\t%g\t%d\t%g\t%g\t%g\tVERSUS\t%s.\t%g\t%d\t%g\t%g\t%g\n",
                      m_chosen[0].fileName ? m_chosen[0].fileName : "", double(m_fleetCost[0]),
                      m_shipsBuilt[0], double(surviving[0]), double(lost[0]), double(ratio[0]),
                      m_chosen[1].fileName ? m_chosen[1].fileName : "", double(m_fleetCost[1]),
                      m_shipsBuilt[1], double(surviving[1]), double(lost[1]), double(ratio[1]));
    // snprintf returns the length the full line would have had, so a longer line is capped at the
    // 2047 characters that are in the buffer.
    if (n > 0) file.Write(line, size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1);
}

// The first call has no round to judge, so it skips RoundOver and WriteResult and goes from the
// class lists to the first pairing. A log that can't be opened does not stop the test.
void BalanceTest::Step(BalanceTestWorld& world) {
    if (m_finished) return;
    if (!m_started) {
        m_started = true;
        plat::FileStream file;
        if (file.Open(m_logFileName, "w")) {
            char line[256];
            const int n = std::snprintf(line, sizeof(line), "Balancing with %d resources.\n", m_budget);
            if (n > 0) file.Write(line, size_t(n));
            static const char kHeader[] =
                "CLASS\tFleet Cost\tShips Built\tSurviving\tLost\tRATIO\tVERSUS\tCLASS\tFleet Cost\tShips "
                "Built\tSurviving\tLost\tRATIO\n";
            file.Write(kHeader, sizeof(kHeader) - 1);
        }
        BuildClassLists(world);
    } else {
        if (!RoundOver(world)) return;
        WriteResult(world);
    }
    if (!NextPairing()) {
        // Set before the mission is ended, and tested at the top, so EndMission is called once and
        // later steps do nothing.
        m_finished = true;
        world.EndMission();
        return;
    }
    Spawn(world);
}

// The pointer is kept and used on every later step, so the world must stay alive until another one
// or null is installed.
void BalanceTestSetWorld(BalanceTestWorld* world) { s_balanceWorld = world; }

void BalanceTestStep() {
    static bool s_configured = false;
    if (!s_configured) {
        // The settings are taken on the first call only. Without a command line at that moment the
        // test keeps its default settings.
        s_configured = true;
        if (g_pCmdline) {
            const Cmdline::TestArgs& args = g_pCmdline->GetTestArgs();
            BalanceTest::Settings settings;
            settings.classKind = args.classKind;
            settings.budget = args.budget;
            settings.racesGiven = args.racesGiven != 0;
            settings.secondRaceGiven = args.secondRaceGiven != 0;
            settings.firstRace = args.firstRace;
            settings.secondRace = args.secondRace;
            // These pointers are borrowed from the command line's strings; Configure copies the
            // text before returning.
            settings.firstClassFile = args.firstClassFile.c_str();
            settings.secondClassFile = args.secondClassFile.c_str();
            g_balanceTest.Configure(settings);
        }
    }
    // The game object model, the races and the mission install the world
    // (BalanceTestSetWorld) once they exist.
    if (!s_balanceWorld) {
        // Until a world is installed the test itself is not stepped, so it still begins with its
        // first pairing when one arrives.
        if (!s_balanceNoWorldLogged)
            LLOG(LogDefaultSource(), LOG_WARN, "Balance test: no world to spawn into\n");
        s_balanceNoWorldLogged = true;
        return;
    }
    g_balanceTest.Step(*s_balanceWorld);
}

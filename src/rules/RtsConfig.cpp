/*
 * Holds the game-rule constants as globals that start at built-in defaults and are overwritten by
 * whatever RTS_CFG.h supplies. One macro list, RTS_CONFIG_VALUES, is expanded three times, to
 * define, reset and read the same names, so the three cannot drift apart. ReadRtsConfig also fills
 * the detail presets, which ApplyGraphicsQualityPreset later copies into the view flags, and the
 * multiplayer tables. The rest is lookup by index or name for team colours and resources, cached
 * type nodes, and log lines for achievements and presence.
 */
#include "rules/RtsConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "services/IParser.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"

#define RTS_DEFINE_INT(name, def) int32_t name = def;
#define RTS_DEFINE_FLOAT(name, def) float name = def;
#define RTS_DEFINE_STRING(name, size, def) char name[size] = def;
// Engine entries expand to nothing here because their variables are defined outside this list; the
// reset and read expansions below still assign them.
#define RTS_ENGINE_INT(name)
#define RTS_ENGINE_FLOAT(name)
RTS_CONFIG_VALUES(RTS_DEFINE_INT, RTS_DEFINE_FLOAT, RTS_DEFINE_STRING)
#undef RTS_ENGINE_INT
#undef RTS_ENGINE_FLOAT
#undef RTS_DEFINE_INT
#undef RTS_DEFINE_FLOAT
#undef RTS_DEFINE_STRING

char g_mpStartingResourceKeys[kMpTableSize][kMpKeySize];
char g_mpOfficerLimitKeys[kMpTableSize][kMpKeySize];
// Runs parallel to g_mpOfficerLimitKeys: the same index is the same officer-limit entry.
int32_t g_mpOfficerLimits[kMpTableSize];

LCONFIG_DEFINE_FLOAT(cfg_formationSpacing, 300.0f, true);
float g_objectCullingDistance = 2000.0f;
LCONFIG_DEFINE_FLOAT(g_RandomMapEdgeMultiplier, 8.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_MAP_PLAYABLE_PERCENTAGE, 0.08f, true);
LCONFIG_DEFINE_INT(s_PersistentInfoSaveAsBinary, 0, true);

DetailPreset g_detailPresets[kDetailLevels];
ViewShowFlags g_cinematicViewShow;
ViewShowFlags g_mainViewShow;
// Stays null until something installs a callback, so it is tested before each call.
void (*g_rebuildStarField)(int32_t starCount) = nullptr;

namespace {

LogSource s_achievementsLog("XboxAchievementsLog");
LogSource s_presenceLog("XboxRichPresenceLog");

// A null text becomes an empty string, and text that is too long is cut to size - 1 characters
// plus the terminator.
void CopyText(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// Reads into a scratch buffer first, so a failed lookup leaves the current value of out untouched.
// N comes from the array type, so the target must be a real array and not a pointer.
template <size_t N>
void ReadString(IParser& parser, const char* name, char (&out)[N]) {
    char buffer[N];
    int status = 0;
    if (parser.GetString(name, status, buffer, static_cast<int32_t>(N)) && status == IParser::STATUS_OK)
        CopyText(out, N, buffer);
}

void ReadInt(IParser& parser, const char* name, int32_t& out) {
    int status = 0;
    const int32_t v = parser.GetInt(name, status);
    // Assigning on STATUS_OK alone is what lets a key absent from the file keep its earlier value.
    if (status == IParser::STATUS_OK) out = v;
}

void ReadFloat(IParser& parser, const char* name, float& out) {
    int status = 0;
    const float v = parser.GetFloat(name, status);
    if (status == IParser::STATUS_OK) out = v;
}

// Counts from the file never index past the tables.
int32_t TableCount(const char* name, int32_t count) {
    // A negative count becomes 0, so the loops over the tables do not run.
    if (count <= kMpTableSize) return std::max(count, 0);
    LLOG(LogDefaultSource(), LOG_WARN, "RTS_CFG.h: %s %d is cut to %d\n", name, int(count),
         int(kMpTableSize));
    return kMpTableSize;
}

// Needs the scalar constants read beforehand, since two of them give the table lengths. Entries
// are addressed by text such as "MP_OFFICER_LIMIT[0].m_key".
void ReadMultiplayerTables(IParser& parser) {
    char key[128];
    const int32_t resources = TableCount("MP_RESOURCE_MODES", MP_RESOURCE_MODES);
    for (int32_t i = 0; i < resources; ++i) {
        std::snprintf(key, sizeof(key), "%s[%d].m_key", "MP_STARTING_RESOURCE", int(i));
        int status = 0;
        parser.GetStructString(key, status, g_mpStartingResourceKeys[i], kMpKeySize);
    }
    const int32_t officers = TableCount("MP_OFFICER_LIST_SIZE", MP_OFFICER_LIST_SIZE);
    for (int32_t i = 0; i < officers; ++i) {
        int status = 0;
        std::snprintf(key, sizeof(key), "%s[%d].m_key", "MP_OFFICER_LIMIT", int(i));
        parser.GetStructString(key, status, g_mpOfficerLimitKeys[i], kMpKeySize);
        std::snprintf(key, sizeof(key), "%s[%d].m_officer_limit", "MP_OFFICER_LIMIT", int(i));
        const int32_t limit = parser.GetStructInt(key, status, true);
        if (status == IParser::STATUS_OK) g_mpOfficerLimits[i] = limit;
    }
}

// These getters are handed out as function pointers, so the set-up code sees the constant's value
// at the time of the call, even after a later read or reset.
float DefendTime() { return cfgDEFEND_TIME; }
float PlanetConquerTimeLimit() { return cfgPLANETCONQUER_TIMELIMIT; }
float AurexCollect() { return cfgAUREX_COLLECT; }

// The order is fixed by ReadDetailPresets: 0 to 3 are cinematic flags, 4 to 7 main view flags, 8
// to 11 LOD distances and 12 the star count.
constexpr const char* kDetailKeys[13] = {
    "cinematic_show_grid",  "cinematic_show_background",
    "cinematic_show_stars", "cinematic_show_ordnance",
    "main_show_grid",       "main_show_background",
    "main_show_stars",      "main_show_ordnance",
    "LOD_0_DISTANCE",       "LOD_1_DISTANCE",
    "LOD_2_DISTANCE",       "LOD_3_DISTANCE",
    "STARFIELD_STAR_COUNT",
};

// The position is the team colour's index and the text is also its key in "teamcolor.odf", so
// reordering changes what a stored index means.
constexpr const char* kTeamColorNames[kTeamColorCount] = {
    "empty",   "green",  "blue",   "yellow",   "cyan",        "red",          "white",
    "orange",  "brown",  "purple", "pink",     "magenta",     "gray",         "black",
    "gollari", "talvor", "varrak", "sorvani",  "skarn",       "concord",      "ostrani",
    "kresh",   "tevari", "alien",  "brickred", "burntsienna", "ceruleanblue", "vethrin",
};
Vector3 s_teamColors[kTeamColorCount];

constexpr const char* kResourceNames[kResourceCount] = {"Crew",  "Officers", "Veridium",
                                                        "Aurex", "Metal",    "Biomatter"};

// The nodes are cached until the named-id registry shuts down.
struct TypeNodeCache {
    const NamedId* node = nullptr;
    uint32_t generation = 0;
};

// Registers the node on first use, and again when the registry's generation has moved on, because
// the cached pointer belongs to the earlier registry. The parent is resolved first; without a
// parent function the node goes directly under "Entity".
const NamedId* CachedNode(TypeNodeCache& cache, const char* name, const NamedId* (*parent)()) {
    if (!cache.node || cache.generation != NamedIdGeneration()) {
        const NamedId* up = parent ? parent() : NamedIdRegister("Entity", nullptr);
        cache.node = NamedIdRegister(name, up);
        cache.generation = NamedIdGeneration();
    }
    return cache.node;
}

}  // namespace

// ---- constants ----

void ResetRtsConfig() {
// Puts back the defaults and empties the tables, undoing what an earlier read left behind.
#define RTS_RESET_INT(name, def) name = def;
#define RTS_RESET_FLOAT(name, def) name = def;
#define RTS_RESET_STRING(name, size, def) CopyText(name, size, def);
// Engine entries carry no default in the list, so it is taken from a constant with the same name
// plus _DEFAULT.
#define RTS_ENGINE_INT(name) name = name##_DEFAULT;
#define RTS_ENGINE_FLOAT(name) name = name##_DEFAULT;
    RTS_CONFIG_VALUES(RTS_RESET_INT, RTS_RESET_FLOAT, RTS_RESET_STRING)
#undef RTS_ENGINE_INT
#undef RTS_ENGINE_FLOAT
#undef RTS_RESET_INT
#undef RTS_RESET_FLOAT
#undef RTS_RESET_STRING
    std::memset(g_mpStartingResourceKeys, 0, sizeof(g_mpStartingResourceKeys));
    std::memset(g_mpOfficerLimitKeys, 0, sizeof(g_mpOfficerLimitKeys));
    std::memset(g_mpOfficerLimits, 0, sizeof(g_mpOfficerLimits));
    for (DetailPreset& preset : g_detailPresets) preset = DetailPreset();
}

// Returns false when the file cannot be parsed, with the constants left as they were. It does not
// reset first, so values from an earlier read survive unless ResetRtsConfig has run.
bool ReadRtsConfig() {
    NetSetupServices& setup = GetNetSetupServices();
    // Installed before parsing, so the set-up has its getters even when the file is missing.
    setup.defendTime = &DefendTime;
    setup.planetConquerTimeLimit = &PlanetConquerTimeLimit;
    setup.aurexCollect = &AurexCollect;

    IParser parser;
    if (parser.ParseFile("RTS_CFG.h") != IParser::RESULT_OK) {
        LLOG(LogDefaultSource(), LOG_LOG,
             "RTS_CFG.h not read: the game-rule constants keep their defaults\n");
        return false;
    }
    // Zeroed before reading, so a file that omits them yields 0 and not the previous value;
    // without MP_RESOURCE_MODES, for instance, no starting-resource keys are read.
    cfgDEMAND_LOAD_ODFS = 0;
    MP_RESOURCE_MODES = 0;
    MP_OFFICER_LIST_SIZE = 0;
// #name turns the variable's name into the lookup key, so renaming a constant also changes the key
// expected in the file.
#define RTS_READ_INT(name, def) ReadInt(parser, #name, name);
#define RTS_READ_FLOAT(name, def) ReadFloat(parser, #name, name);
#define RTS_READ_STRING(name, size, def) ReadString(parser, #name, name);
#define RTS_ENGINE_INT(name) ReadInt(parser, #name, name);
#define RTS_ENGINE_FLOAT(name) ReadFloat(parser, #name, name);
    RTS_CONFIG_VALUES(RTS_READ_INT, RTS_READ_FLOAT, RTS_READ_STRING)
#undef RTS_ENGINE_INT
#undef RTS_ENGINE_FLOAT
#undef RTS_READ_INT
#undef RTS_READ_FLOAT
#undef RTS_READ_STRING
    // The renderer's second culling distance starts at the constant (the
    // star field reads its three star counts where it builds).
    g_objectCullingDistance = cfgOBJECT_CULLING_DISTANCE;
    ReadDetailPresets(parser);
    // Must follow the constants above, which supply the two table counts.
    ReadMultiplayerTables(parser);
    return true;
}

// ---- detail presets ----

void ReadDetailPresets(IParser& parser) {
    char key[64];
    for (int32_t level = 0; level < kDetailLevels; ++level) {
        DetailPreset& p = g_detailPresets[level];
        // The first eight pointers match kDetailKeys 0 to 7; the ninth, the star count, serves key
        // 12.
        int32_t* ints[9] = {
            &p.cinematic.grid, &p.cinematic.background, &p.cinematic.stars, &p.cinematic.ordnance,
            &p.main.grid,      &p.main.background,      &p.main.stars,      &p.main.ordnance,
            &p.starCount};
        for (int32_t k = 0; k < 13; ++k) {
            // For level 0 and k = 9 the key is "DETAIL_0_LOD_1_DISTANCE", stored in
            // lodDistance[1].
            std::snprintf(key, sizeof(key), "DETAIL_%d_%s", int(level), kDetailKeys[k]);
            int status = 0;
            // Stored whatever the status: a missing value reads -1.
            if (k >= 8 && k < 12)
                p.lodDistance[k - 8] = parser.GetFloat(key, status);
            else
                *ints[k < 8 ? k : 8] = parser.GetInt(key, status);
        }
    }
}

// The level is clamped in place, so the caller's own setting is corrected too. Uses the presets as
// last read or reset, so it belongs after ReadRtsConfig.
void ApplyGraphicsQualityPreset(int32_t& qualityLevel, float (&lodDistances)[4]) {
    qualityLevel = std::clamp(qualityLevel, int32_t(0), kDetailLevels - 1);
    const DetailPreset& p = g_detailPresets[qualityLevel];
    g_cinematicViewShow = p.cinematic;
    g_mainViewShow = p.main;
    for (int i = 0; i < 4; ++i) lodDistances[i] = p.lodDistance[i];
    if (g_rebuildStarField) g_rebuildStarField(p.starCount);
}

// ---- type nodes ----

const NamedId* GetGameObjectTypeNode() {
    static TypeNodeCache s_cache;
    return CachedNode(s_cache, "GameObject", nullptr);
}

const NamedId* GetCraftTypeNode() {
    static TypeNodeCache s_cache;
    return CachedNode(s_cache, "Craft", &GetGameObjectTypeNode);
}

const NamedId* GetProducerTypeNode() {
    static TypeNodeCache s_cache;
    return CachedNode(s_cache, "Producer", &GetCraftTypeNode);
}

// On an empty registry this call registers the whole chain from the top: Entity, GameObject,
// Craft, Producer, then FarvaultPortal.
const NamedId* GetFarvaultPortalClassId() {
    static TypeNodeCache s_cache;
    return CachedNode(s_cache, "FarvaultPortal", &GetProducerTypeNode);
}

// ---- team colours ----

void ReadTeamColors() {
    ParameterDB file("teamcolor.odf");
    for (int32_t i = 0; i < kTeamColorCount; ++i)
        file.GetTriple(kTeamColorNames[i], s_teamColors[i], Vector3());
}

// The match is case-sensitive. Null and unknown names give 0, the same result as "empty".
int32_t TeamColorIndexFromName(const char* text) {
    if (!text) return 0;
    for (int32_t i = 0; i < kTeamColorCount; ++i)
        if (std::strcmp(kTeamColorNames[i], text) == 0) return i;
    return 0;
}

int32_t TeamColorCount() { return kTeamColorCount; }

// An index outside the table gives null, so callers must check before using the text.
const char* TeamColorName(int32_t index) {
    return index >= 0 && index < kTeamColorCount ? kTeamColorNames[index] : nullptr;
}

Vector3 TeamColor(int32_t index) {
    return index >= 0 && index < kTeamColorCount ? s_teamColors[index] : Vector3();
}

// ---- resources ----

const char* ResourceName(int32_t index) {
    return index >= 0 && index < kResourceCount ? kResourceNames[index] : nullptr;
}

int32_t ResourceIndexFromName(const char* text) {
    // kResourceCount, one past the last valid index, means not found. Case is ignored, so "crew"
    // and "CREW" both give 0.
    if (!text) return kResourceCount;
    for (int32_t i = 0; i < kResourceCount; ++i)
        if (strcasecmp(kResourceNames[i], text) == 0) return i;
    return kResourceCount;
}

// ---- achievements and presence ----

void XboxAchievementAward(const char* achievement) {
    // A null name is replaced because passing null to %s is undefined.
    LLOG(s_achievementsLog, LOG_LOG, "Xbox achievement %s Awarded for PC\n", achievement ? achievement : "");
}

void XboxRichPresenceSet(int32_t presenceType) {
    LLOG(s_presenceLog, LOG_LOG, "Presence Changed to: %d\n", int(presenceType));
    // For these three types the map id is logged as well; its return value is not needed here.
    if (presenceType == 3 || presenceType == 5 || presenceType == 6) XboxRichPresenceMapId();
}

// Follows session transport, game set-up and map descriptor, and a null at any step ends in 0. A
// result of 0 therefore covers both no map and a map whose id is 0.
int32_t XboxRichPresenceMapId() {
    Transport* transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    const MPMapDescriptor* map = setup ? setup->GetMapDescriptor() : nullptr;
    const int32_t id = map ? map->m_mapId : 0;
    if (id != 0)
        LLOG(s_presenceLog, LOG_LOG, "XBxo RP: Map ID %d\n", int(id));
    else
        LLOG(s_presenceLog, LOG_LOG, "No Map ID for %s\n", map ? map->GetFileName().c_str() : "");
    return id;
}

void XboxRichPresenceInactivate() { LLOG(s_presenceLog, LOG_LOG, "PC Call: InactivatePresence()\n"); }

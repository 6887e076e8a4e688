// Game-rule constants: the tuning of the rules read once at start-up from
// "RTS_CFG.h" into plain globals that keep their built-in defaults for every
// value the file does not give; the graphics detail presets of the same
// file; the configuration variables of the game rules; the run-time type
// nodes of the object kinds; the team-colour table of "teamcolor.odf"; the
// resource words; and the platform achievement and presence hooks, which
// only log on this platform.
//
// Threads: main thread. State: the constants are read-only simulation input,
// read before any game starts; the view flags of the presets are local
// presentation state.
#pragma once

#include <cstdint>

#include "core/Vector3.h"
#include "render/Quarn3D_EngineConstants.h"

class NamedId;

// Every constant of "RTS_CFG.h": name and built-in default. Strings carry
// their buffer size (texts are cut to size - 1 characters). The engine's
// own, RTS_ENGINE_INT and RTS_ENGINE_FLOAT (which each use of the list
// defines), are declared with their defaults by the engine
// (render/Quarn3D_EngineConstants.h) and only read and reset here, in the
// file's order.
#define RTS_CONFIG_VALUES(RTS_INT, RTS_FLOAT, RTS_STRING)            \
    RTS_FLOAT(cfgINITIAL_EPOCHMARK, 55000.3f)                        \
    RTS_FLOAT(cfgEPOCHMARK_PER_SECOND, 1.1f)                         \
    RTS_FLOAT(cfgDEFEND_TIME, 900.0f)                                \
    RTS_FLOAT(cfgPLANETCONQUER_TIMELIMIT, 900.0f)                    \
    RTS_FLOAT(cfgAUREX_COLLECT, 15000.0f)                            \
    RTS_FLOAT(cfgBIOMATTER_RECYCLE_FRACTION, 0.5f)                   \
    RTS_FLOAT(cfgTIMELINE_FREQ, 2.0f)                                \
    RTS_FLOAT(cfgWINNERS_BONUS, 0.0f)                                \
    RTS_FLOAT(cfgTSTATION_TIME_BETWEEN_GOLLARI, 60.0f)               \
    RTS_FLOAT(cfgKILL_GOLLARI_TIME_ADD, 5.0f)                        \
    RTS_FLOAT(EASY_SPECIAL_WEAPON_FIRE_MODIFIER, 2.0f)               \
    RTS_FLOAT(DEFAULT_SPECIAL_WEAPON_FIRE_MODIFIER, 1.0f)            \
    RTS_FLOAT(HARD_SPECIAL_WEAPON_FIRE_MODIFIER, 0.25f)              \
    RTS_FLOAT(EASY_MINING_MODIFIER, 2.0f)                            \
    RTS_FLOAT(HARD_MINING_MODIFIER, 0.5f)                            \
    RTS_FLOAT(HARD_AI_COST_HANDICAP, 0.5f)                           \
    RTS_FLOAT(HARD_AI_SPEED_HANDICAP, 0.5f)                          \
    RTS_FLOAT(MEDIUM_AI_COST_HANDICAP, 0.75f)                        \
    RTS_FLOAT(MEDIUM_AI_SPEED_HANDICAP, 0.75f)                       \
    RTS_FLOAT(EASY_AI_COST_HANDICAP, 1.2f)                           \
    RTS_FLOAT(EASY_AI_SPEED_HANDICAP, 1.2f)                          \
    RTS_FLOAT(HARD_AI_CLOAK_PERCENT, 75.0f)                          \
    RTS_FLOAT(MEDIUM_AI_CLOAK_PERCENT, 50.0f)                        \
    RTS_FLOAT(EASY_AI_CLOAK_PERCENT, 25.0f)                          \
    RTS_STRING(EASY_AI, 128, "AI_Easy_Script.dsl")                   \
    RTS_STRING(MEDIUM_AI, 128, "AI_Medium_Script.dsl")               \
    RTS_STRING(HARD_AI, 128, "AI_Hard_Script.dsl")                   \
    RTS_FLOAT(cfgRESOURCE_AUREX_SPACING, 500.0f)                     \
    RTS_INT(cfgFREIGHTERS_PER_MOON, 3)                               \
    RTS_INT(cfgFREIGHTERS_PER_NEBULA, 3)                             \
    RTS_INT(cfgFREIGHTERS_PER_PLANET, 5)                             \
    RTS_FLOAT(cfgz47_RESOURCE_DISTANCE, 300.0f)                      \
    RTS_FLOAT(cfgz47_RESOURCE_INSIDE_DISTANCE, 200.0f)               \
    RTS_FLOAT(cfgRESOURCE_THREAT_PENALTY_COEFFICIENT, 1.0f)          \
    RTS_FLOAT(cfgPLANET_BASE_BUILD_BUFFER, 800.0f)                   \
    RTS_FLOAT(cfgPLANET_REVERSE_ROT_CHANCE, 0.1f)                    \
    RTS_INT(cfgPOP_SPARSE, 1000)                                     \
    RTS_INT(cfgPOP_LIGHT, 5000)                                      \
    RTS_INT(cfgPOP_MEDIUM, 10000)                                    \
    RTS_INT(cfgPOP_HEAVY, 25000)                                     \
    RTS_FLOAT(cfgPLANET_CIVILIAN_RATE_MODIFIER, 0.1f)                \
    RTS_FLOAT(cfg_MIN_MOVE_WARP_DISTANCE, 1500.0f)                   \
    RTS_INT(cfg_DEFAULT_TERRAIN_VALUE, 10)                           \
    RTS_INT(cfg_WARP_INHIBITION_COST, 198)                           \
    RTS_INT(cfg_ALMOST_INTRAVERSIBLE, 198)                           \
    RTS_FLOAT(cfg_PATHING_VERTICAL_BIAS, 5.0f)                       \
    RTS_FLOAT(COMBAT_SLOWDOWN, 0.5f)                                 \
    RTS_FLOAT(FORMATION_LEADER_SLOWDOWN, 0.8f)                       \
    RTS_FLOAT(NEBULAE_PATHING_COST, 100.0f)                          \
    RTS_FLOAT(NEBULAE_PATHING_SAFETY_COEFFICIENT, 1.5f)              \
    RTS_FLOAT(ASTEROID_BELT_PATHING_COST, 1000.0f)                   \
    RTS_FLOAT(BLACKHOLE_PATHING_COST, 1000.0f)                       \
    RTS_FLOAT(BLACKHOLE_PATHING_SAFETY_COEFFICIENT, 1.5f)            \
    RTS_INT(cfgDEFAULT_TO_FORMATION_MOVE, 1)                         \
    RTS_FLOAT(cfgGAMEPACE_MOVEMENTSPEED, 1.0f)                       \
    RTS_FLOAT(cfgPATH_POINT_SELECTION_DISTANCE, 15.0f)               \
    RTS_FLOAT(cfgPATH_POINT_RADIUS, 20.0f)                           \
    RTS_FLOAT(cfgPATH_POINT_RADIUS_SQUARED, 400.0f)                  \
    RTS_FLOAT(cfgPAD_KEEP_ON_SCREEN_MARGIN, 0.15f)                   \
    RTS_FLOAT(cfgPAD_KEEP_ON_SCREEN_SPEED, 1.2f)                     \
    RTS_INT(CIRCLE_IN_PLACE_DURING_COMBAT, 1)                        \
    RTS_FLOAT(CIRCLE_RADIUS_DIVISOR, 6.0f)                           \
    RTS_FLOAT(AI_GRID_SIZE, 400.0f)                                  \
    RTS_INT(cfg_AI_SHOW_GOALS_COUNT, 12)                             \
    RTS_FLOAT(SKINNY_SHIP_COMBAT_FLOOR, -400.0f)                     \
    RTS_FLOAT(SKINNY_SHIP_COMBAT_CEILING, 400.0f)                    \
    RTS_FLOAT(SHIP_COMBAT_FLOOR, -1250.0f)                           \
    RTS_FLOAT(SHIP_COMBAT_CEILING, 1250.0f)                          \
    RTS_FLOAT(DEEP_SPACE_SHIP_COMBAT_FLOOR, -3000.0f)                \
    RTS_FLOAT(DEEP_SPACE_SHIP_COMBAT_CEILING, 3000.0f)               \
    RTS_FLOAT(ANCHOR_PURSUIT_POINT_ANGLE, 0.785398f)                 \
    RTS_FLOAT(ANCHOR_RADIUS, 40.0f)                                  \
    RTS_FLOAT(ANCHOR_PURSUIT_FORCE, 10.0f)                           \
    RTS_FLOAT(CENTER_OF_COMBAT_PERSISTENCE_CUTOFF, 240.0f)           \
    RTS_FLOAT(DOGFIGHT_RANGE, 300.0f)                                \
    RTS_FLOAT(MAP_EDGE_EPSILON, 0.1f)                                \
    RTS_FLOAT(MAP_EDGE_BUFFER, 100.0f)                               \
    RTS_FLOAT(HIGHEST_OCTTREE_GRID_RESOLUTION, 100.0f)               \
    RTS_FLOAT(cfg_WARP_INHIBITION_BUFFER, 5.0f)                      \
    RTS_FLOAT(cfgTACTICAL_SNAP_DISTANCE, 1500.0f)                    \
    RTS_FLOAT(TRANSPORTER_RANGE, 300.0f)                             \
    RTS_FLOAT(TRANSPORTER_DELAY, 1.0f)                               \
    RTS_FLOAT(TRANSPORTER_ACTION_DELAY, 1.0f)                        \
    RTS_INT(TRANSPORTER_MAX, 5)                                      \
    RTS_FLOAT(DECONSTRUCT_PERCENT_TIME, 0.0f)                        \
    RTS_FLOAT(BEAM_MISS_LIFETIME, 0.1f)                              \
    RTS_INT(NORMAL_WEAPON_TEAM_COLOR, 0)                             \
    RTS_INT(SYSTEM_HITPOINTS_BONUS, 200)                             \
    RTS_FLOAT(cfgEnergyTriangleLowShields, 0.0f)                     \
    RTS_FLOAT(cfgShipsKilled, 1000.0f)                               \
    RTS_FLOAT(cfgShipsLost, -10.0f)                                  \
    RTS_FLOAT(cfgShipsBuilt, 100.0f)                                 \
    RTS_FLOAT(cfgStationsKilled, 2000.0f)                            \
    RTS_FLOAT(cfgStationsLost, -50.0f)                               \
    RTS_FLOAT(cfgStationsBuilt, 500.0f)                              \
    RTS_FLOAT(cfgPlanetsColonized, 5000.0f)                          \
    RTS_FLOAT(cfgPlanetsLost, -500.0f)                               \
    RTS_FLOAT(cfgVeridiumGathered, 10.0f)                            \
    RTS_FLOAT(cfgVeridiumSpent, 10.0f)                               \
    RTS_FLOAT(cfgVeridiumBought, -1.0f)                              \
    RTS_FLOAT(cfgVeridiumSold, 1.0f)                                 \
    RTS_FLOAT(cfgAurexGathered, 10.0f)                               \
    RTS_FLOAT(cfgAurexSpent, 10.0f)                                  \
    RTS_FLOAT(cfgMetalGathered, 10.0f)                               \
    RTS_FLOAT(cfgMetalSpent, 10.0f)                                  \
    RTS_FLOAT(cfgMetalBought, -1.0f)                                 \
    RTS_FLOAT(cfgMetalSold, 1.0f)                                    \
    RTS_FLOAT(cfgBiomatterGathered, 10.0f)                           \
    RTS_FLOAT(cfgBiomatterSpent, 10.0f)                              \
    RTS_FLOAT(cfgCrewEnlisted, 10.0f)                                \
    RTS_FLOAT(cfgCrewAssigned, 10.0f)                                \
    RTS_FLOAT(cfgCrewLost, 10.0f)                                    \
    RTS_FLOAT(cfgTradeStations, 100.0f)                              \
    RTS_FLOAT(cfgCargoShips, 100.0f)                                 \
    RTS_FLOAT(cfgShipsSent, 100.0f)                                  \
    RTS_FLOAT(cfgShipsReceived, 10.0f)                               \
    RTS_FLOAT(cfgTradeProfit, 10.0f)                                 \
    RTS_FLOAT(cfg_DEFAULT_TACTICAL_ZOOM, 10.0f)                      \
    RTS_FLOAT(OVERVIEW_PARABOLA_FOCUS, 100.0f)                       \
    RTS_FLOAT(OVERVIEW_MAX_HEIGHT, 400.0f)                           \
    RTS_FLOAT(OVERVIEW_INIT_HEIGHT, 150.0f)                          \
    RTS_FLOAT(OVERVIEW_MIN_HEIGHT, 25.0f)                            \
    RTS_FLOAT(OVERVIEW_INIT_ROTATION, 0.0f)                          \
    RTS_FLOAT(SCROLL_COEFFICIENT, 5.0f)                              \
    RTS_INT(SCROLL_BORDER_WIDTH, 20)                                 \
    RTS_FLOAT(FASTSCROLL_COEFFICIENT, 20.0f)                         \
    RTS_FLOAT(ZOOM_SCROLL_COEFFICIENT, 1.0f)                         \
    RTS_FLOAT(ROTATION_SCROLL_COEFFICIENT, 0.05f)                    \
    RTS_FLOAT(CINEMATIC_ROTATION_COEFFECIENT, 0.01f)                 \
    RTS_FLOAT(cfgSCREENS_FROM_CENTER_FOR_MAX_TETHER, 0.0f)           \
    RTS_FLOAT(cfgREALTIME_TO_REEL_IN_MAXED_TETHER, 0.0f)             \
    RTS_FLOAT(cfgRESET_TETHER_WHEN_CRAFT_UNDER_SPEED, 0.0f)          \
    RTS_INT(SNAP_TO_DISTANCE, 20)                                    \
    RTS_INT(UNHIDE_DISTANCE, 30)                                     \
    RTS_ENGINE_FLOAT(cfgSCREEN_WIDTH)                                \
    RTS_ENGINE_FLOAT(cfgSCREEN_HEIGHT)                               \
    RTS_INT(SELECTION_RECTANGLE_COMMIT_AREA, 100)                    \
    RTS_FLOAT(SCROLL_ACCELERATION, 0.3f)                             \
    RTS_FLOAT(SCROLL_FRICTION, 1.0f)                                 \
    RTS_FLOAT(MAX_SCROLL_SPEED, 10.0f)                               \
    RTS_FLOAT(INITIAL_SCROLL_SPEED, 0.5f)                            \
    RTS_FLOAT(MAX_ROTATE_SPEED, 5.0f)                                \
    RTS_FLOAT(ROTATE_ACCELERATION, 1.0f)                             \
    RTS_FLOAT(ROTATE_FRICTION, 0.9f)                                 \
    RTS_FLOAT(ZOOM_ACCELERATION, 0.0f)                               \
    RTS_FLOAT(ZOOM_FRICTION, 0.0f)                                   \
    RTS_FLOAT(cfgSHELL_CAMERA_SPEED, 0.1f)                           \
    RTS_INT(cfgNEW_CLICKS, 1)                                        \
    RTS_INT(cfgNO_DESELECT, 1)                                       \
    RTS_INT(cfgRIGHT_CLICK_POPUP, 1)                                 \
    RTS_FLOAT(cfgMOVE_CURSOR_NEAR_DIST, 300.0f)                      \
    RTS_FLOAT(cfgMOVE_CURSOR_HALF_DIST, 3000.0f)                     \
    RTS_INT(DEFAULT_CHAT_TEXT_HEIGHT, 15)                            \
    RTS_FLOAT(NEAR_CLIPPING_PLANE, 20.0f)                            \
    RTS_FLOAT(FAR_CLIPPING_PLANE, 20000.0f)                          \
    RTS_FLOAT(CINEMATIC_NEAR_CLIPPING_PLANE, 50.0f)                  \
    RTS_FLOAT(CINEMATIC_FAR_CLIPPING_PLANE, 450.0f)                  \
    RTS_FLOAT(STAR_FAR_CLIP_PLANE, 80000.0f)                         \
    RTS_FLOAT(cfgOBJECT_CULLING_DISTANCE, 2000.0f)                   \
    RTS_ENGINE_FLOAT(cfgLIGHT_INTENSITY)                             \
    RTS_ENGINE_FLOAT(cfgLIGHT_WIDTH)                                 \
    RTS_FLOAT(cfgGHOST_TRANSPARENCY, 0.0f)                           \
    RTS_INT(cfgSTARFIELD_NUM_BSTAR, 1)                               \
    RTS_INT(cfgSTARFIELD_NUM_MSTAR, 7)                               \
    RTS_INT(cfgSTARFIELD_NUM_CSTAR, 1)                               \
    RTS_FLOAT(cfgSTARFIELD_PARALLAX, 0.3f)                           \
    RTS_FLOAT(cfgSTARFIELD_BRIGHTNESS, 1.0f)                         \
    RTS_FLOAT(cfgSTARFIELD_BACKGROUND_STAR_MAX_DISTANCE, 0.0f)       \
    RTS_FLOAT(cfgSTARFIELD_BACKGROUND_STAR_DISTANCE_VARIATION, 0.0f) \
    RTS_FLOAT(cfgSTARFIELD_BACKGROUND_STAR_MAX_SIZE, 0.0f)           \
    RTS_FLOAT(cfgSTARFIELD_BACKGROUND_STAR_SIZE_VARIATION, 0.0f)     \
    RTS_FLOAT(cfgSTARFIELD_MEDIUM_STAR_MAX_DISTANCE, 0.0f)           \
    RTS_FLOAT(cfgSTARFIELD_MEDIUM_STAR_DISTANCE_VARIATION, 0.0f)     \
    RTS_FLOAT(cfgSTARFIELD_MEDIUM_STAR_MAX_SIZE, 0.0f)               \
    RTS_FLOAT(cfgSTARFIELD_MEDIUM_STAR_SIZE_VARIATION, 0.0f)         \
    RTS_FLOAT(cfgSTARFIELD_CLOSE_STAR_MAX_DISTANCE, 0.0f)            \
    RTS_FLOAT(cfgSTARFIELD_CLOSE_STAR_DISTANCE_VARIATION, 0.0f)      \
    RTS_FLOAT(cfgSTARFIELD_CLOSE_STAR_MAX_SIZE, 0.0f)                \
    RTS_FLOAT(cfgSTARFIELD_CLOSE_STAR_SIZE_VARIATION, 0.0f)          \
    RTS_ENGINE_INT(Quarn3D_NUM_ZSORT_BUCKETS)                        \
    RTS_INT(cfgFADE_OUT_ENABLED, 1)                                  \
    RTS_FLOAT(cfgFADE_OUT_MIN_FOV, 0.5f)                             \
    RTS_FLOAT(cfgFADE_OUT_MAX_FOV, 2.0f)                             \
    RTS_FLOAT(cfgFADE_OUT_MAX, 0.875f)                               \
    RTS_INT(cfgTACTICAL_GRID_RENDER, 0)                              \
    RTS_INT(cfgGridPostDrawingMode, 2)                               \
    RTS_INT(FRAMERATE_DISPLAY, 1)                                    \
    RTS_INT(SHOW_QUADTREE, 0)                                        \
    RTS_INT(SHOW_FOOTPRINTS_IN_EDIT_MODE, 0)                         \
    RTS_INT(DEBUG_VECTORS_3D, 0)                                     \
    RTS_INT(DEBUG_SHOW_AI_PATHS, 0)                                  \
    RTS_INT(DEBUG_SHOW_AI_PATHS_RUNNING, 0)                          \
    RTS_INT(DEBUG_SHOW_CURVES, 0)                                    \
    RTS_INT(DEBUG_SHOW_OBJ_POSTS, 1)                                 \
    RTS_INT(DEBUG_SHOW_LOCAL_BOUNDING_BOX, 0)                        \
    RTS_INT(DEBUG_DRAW, 1)                                           \
    RTS_INT(DRAW_PIZZA_BOX, 0)                                       \
    RTS_INT(cfgDEMAND_LOAD_ODFS, 0)                                  \
    RTS_INT(cfgRELOAD_OBJECT_CLASSES, 0)                             \
    RTS_INT(MP_RESOURCE_MODES, 0)                                    \
    RTS_INT(MP_OFFICER_LIST_SIZE, 0)                                 \
    RTS_STRING(cfgINTRO_MOVIE_NAME, 256, "")                         \
    RTS_STRING(cfgSOUND_VOICE_SAMPLE, 32, "")                        \
    RTS_STRING(cfgSOUND_EFFECTS_SAMPLE, 32, "")                      \
    RTS_STRING(cfgSOUND_BUTTON_SAMPLE, 32, "")

#define RTS_DECLARE_INT(name, def) extern int32_t name;
#define RTS_DECLARE_FLOAT(name, def) extern float name;
#define RTS_DECLARE_STRING(name, size, def) extern char name[size];
#define RTS_ENGINE_INT(name)
#define RTS_ENGINE_FLOAT(name)
RTS_CONFIG_VALUES(RTS_DECLARE_INT, RTS_DECLARE_FLOAT, RTS_DECLARE_STRING)
#undef RTS_ENGINE_INT
#undef RTS_ENGINE_FLOAT
#undef RTS_DECLARE_INT
#undef RTS_DECLARE_FLOAT
#undef RTS_DECLARE_STRING

// The multiplayer tables: filled from "RTS_CFG.h", consulted nowhere yet.
constexpr int32_t kMpTableSize = 60;
constexpr int32_t kMpKeySize = 80;
extern char g_mpStartingResourceKeys[kMpTableSize][kMpKeySize];
extern char g_mpOfficerLimitKeys[kMpTableSize][kMpKeySize];
extern int32_t g_mpOfficerLimits[kMpTableSize];

// Configuration variables of the game rules (sim-affecting).
extern float cfg_formationSpacing;
// The world renderer's object culling distance: how far from the camera a
// shot the local team sees is drawn when neither its owner nor its target is
// seen. The constant cfgOBJECT_CULLING_DISTANCE as the constants are read; a
// mission script may change it. (Kept here, below the ordnance draw that
// reads it.)
extern float g_objectCullingDistance;
extern float g_RandomMapEdgeMultiplier;
extern float cfg_MAP_PLAYABLE_PERCENTAGE;
extern int s_PersistentInfoSaveAsBinary;

// Back to every built-in default (tests, a second read).
void ResetRtsConfig();
// Reads "RTS_CFG.h"; false (every value at its default) when the file is
// missing or does not parse. Also installs the set-up's time entries.
bool ReadRtsConfig();

// ---- graphics detail presets ----

constexpr int32_t kDetailLevels = 5;

struct ViewShowFlags {
    int32_t grid = 0;
    int32_t background = 0;
    int32_t stars = 0;
    int32_t ordnance = 0;
};

struct DetailPreset {
    ViewShowFlags cinematic;
    ViewShowFlags main;
    float lodDistance[4] = {};
    int32_t starCount = 0;
};
extern DetailPreset g_detailPresets[kDetailLevels];
// What the game camera shows in the cinematic and the main view.
extern ViewShowFlags g_cinematicViewShow;
extern ViewShowFlags g_mainViewShow;

class IParser;
// Fills the five presets from the open parser; a missing value is -1.
void ReadDetailPresets(IParser& parser);
// Applies the preset of the quality level (clamped to 0..4 and written
// back): the view flags, the four level-of-detail distances of the
// settings, and, when the star field exists, its star count.
void ApplyGraphicsQualityPreset(int32_t& qualityLevel, float (&lodDistances)[4]);
// The star field's rebuild with a star count (world rendering); unset until
// the star field exists.
extern void (*g_rebuildStarField)(int32_t starCount);

// ---- run-time type nodes ----

const NamedId* GetGameObjectTypeNode();
const NamedId* GetCraftTypeNode();
const NamedId* GetProducerTypeNode();
const NamedId* GetFarvaultPortalClassId();

// ---- team colours ----

constexpr int32_t kTeamColorCount = 28;
// Reads "teamcolor.odf"; a missing colour stays black.
void ReadTeamColors();
// Index of the colour named exactly text; 0 ("empty") when none.
int32_t TeamColorIndexFromName(const char* text);
int32_t TeamColorCount();
const char* TeamColorName(int32_t index);
// The colour of an index; black outside the table.
Vector3 TeamColor(int32_t index);

// ---- resources ----

constexpr int32_t kResourceCount = 6;
// "Crew", "Officers", "Veridium", "Aurex", "Metal", "Biomatter".
const char* ResourceName(int32_t index);
// Index of the resource word equal to text without regard to case; 6 when none.
int32_t ResourceIndexFromName(const char* text);

// ---- achievements and presence (log lines only) ----

void XboxAchievementAward(const char* achievement);
void XboxRichPresenceSet(int32_t presenceType);
int32_t XboxRichPresenceMapId();
void XboxRichPresenceInactivate();

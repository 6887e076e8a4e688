/*
 * Holds a strategic AI profile: a flat record of priorities, force sizes and ratios plus a build
 * list, read from a text file in the profile folder. LoadAIP checks the name and the file, then
 * passes one parser to ReadParameters and ReadBuildList. Loaded flags mark what a file really
 * gave, and SwitchTo uses them to lay another profile over this one without touching the rest. Two
 * tables of member pointers drive the work, one for files and switching, the other for Save and
 * Load. A build list is either owned in m_own or borrowed through m_lists, so a lending profile
 * must outlive its borrowers.
 */
#include "strategy/AIP.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LFileSystem.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/IParser.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"

// AIPLOG carries the values read and the refusals, AIP_HEADERS the progress of constructing,
// loading, switching and deleting.
LogSource AIPLOG("AIPLOG");
LogSource AIP_HEADERS("AIP_HEADERS");

namespace {

// The position is the index into the goal limit arrays: entry 2 makes the file names
// MAX_EVAL_DEFEND and MAX_EXEC_DEFEND, which fill element 2. Changing the order would move limits
// to other goal types.
constexpr const char* kGoalTypeNames[7] = {"ATTACK_BASE", "ATTACK",   "DEFEND",        "ESCORT",
                                           "EXPLORE",     "RESOURCE", "PLANET_CAPTURE"};
// Kept in lower case because it is compared with m_name, which LoadAIP has already lowered.
constexpr const char* kFirstDefault = "newdefault.aip";
constexpr const char* kBuildListVariable = "the_build_list";

using F = AIPFlatData;

// A file parameter: its variable name, its field and its loaded flag.
struct Param {
    const char* name;
    // Exactly one of i and d is set in each entry. ReadParameters and SwitchTo test i and take d
    // otherwise, so an entry with neither would go through a null member pointer.
    int32_t F::*i;
    double F::*d;
    // Set to 1 when the last file read held the name and to 0 when it did not; SwitchTo copies
    // only flagged values.
    uint32_t F::*flag;
};

// The file's name is given apart from the field because the two can differ: "threatModifier" fills
// m_threatModifier.
#define PI_(name, field, flag) \
    { name, &F::field, nullptr, &F::flag }
#define PD_(name, field, flag) \
    { name, nullptr, &F::field, &F::flag }

// In the order the file is read.
const Param kParams[] = {
    PI_("planetThreatBonus", m_planetThreatBonus, m_planetThreatBonusFlag),
    PI_("checkTechnologyAvailable", m_checkTechnologyAvailable, m_checkTechnologyAvailableFlag),
    PI_("attack_troops_priority", attack_troops_priority, attack_troops_priority_loaded_flag),
    PI_("attack_region_priority", attack_region_priority, attack_region_priority_loaded_flag),
    PI_("defend_priority", defend_priority, defend_priority_loaded_flag),
    PI_("attack_enemy_base_priority", attack_enemy_base_priority, attack_enemy_base_priority_loaded_flag),
    PI_("planet_capture_priority", planet_capture_priority, planet_capture_priority_loaded_flag),
    PI_("intrinsic_value_bonus", intrinsic_value_bonus, intrinsic_value_bonus_loaded_flag),
    PI_("exploration_priority", exploration_priority, exploration_priority_loaded_flag),
    PI_("explorationFailurePenalty", explorationFailurePenalty, explorationFailurePenalty_loaded_flag),
    PI_("scripted_priority", scripted_priority, scripted_priority_loaded_flag),
    PI_("perimeter_priority", perimeter_priority, perimeter_priority_loaded_flag),
    PI_("resource_priority", resource_priority, resource_priority_loaded_flag),
    PI_("escort_priority", escort_priority, escort_priority_loaded_flag),
    PD_("max_matching_force_ratio", max_matching_force_ratio, max_matching_force_ratio_loaded_flag),
    PD_("min_matching_force_ratio", min_matching_force_ratio, min_matching_force_ratio_loaded_flag),
    PD_("distance_from_goal_match_modifier", distance_from_goal_match_modifier,
        distance_from_goal_match_modifier_flag),
    PI_("min_escort_force", min_escort_force, min_escort_force_loaded_flag),
    PI_("max_escort_force", max_escort_force, max_escort_force_loaded_flag),
    PI_("min_resource_force", min_resource_force, min_resource_force_loaded_flag),
    PI_("max_resource_force", max_resource_force, max_resource_force_loaded_flag),
    PI_("max_defense_force", max_defense_force, max_defense_force_loaded_flag),
    PI_("min_defense_force", min_defense_force, min_defense_force_loaded_flag),
    PI_("min_exploration_force", min_exploration_force, min_exploration_force_loaded_flag),
    PI_("max_exploration_force", max_exploration_force, max_exploration_force_loaded_flag),
    PI_("min_attack_force", min_attack_force, min_attack_force_loaded_flag),
    PI_("max_attack_force", max_attack_force, max_attack_force_loaded_flag),
    PI_("relaxation_cycles", relaxation_cycles, relaxation_cycles_loaded_flag),
    PD_("relaxation_coefficient", relaxation_coefficient, relaxation_coefficient_loaded_flag),
    PI_("recompute_strategy_period", recompute_strategy_period, recompute_strategy_period_loaded_flag),
    PD_("danger_diminishment", danger_diminishment, danger_diminishment_loaded_flag),
    PD_("threatModifier", m_threatModifier, m_threatModifier_flag),
    PI_("distance_from_home_priority_modifier", distance_from_home_priority_modifier,
        distance_from_home_priority_modifier_loaded_flag),
    PI_("distance_from_enemy_priority_modifier", distance_from_enemy_priority_modifier,
        distance_from_enemy_priority_modifier_loaded_flag),
    PI_("avoid_danger_priority_modifier", avoid_danger_priority_modifier,
        avoid_danger_priority_modifier_loaded_flag),
    PI_("human_target_raw_bonus", human_target_raw_bonus, human_target_raw_bonus_loaded_flag),
    PI_("max_misc_bid_bonus", max_misc_bid_bonus, max_misc_bid_bonus_loaded_flag),
    PI_("persistence_modifier", persistence_modifier, persistence_modifier_loaded_flag),
    PI_("patrol_one_in_n", patrol_one_in_n, patrol_one_in_n_loaded_flag),
    PD_("scoutRandomlyRatio", m_scoutRandomlyRatio, m_scoutRandomlyRatio_flag),
    PD_("fleetAIRatio", m_fleetAIRatio, m_fleetAIRatio_flag),
    PD_("resource_veridium_tendency", resource_veridium_tendency, resource_veridium_tendency_flag),
    PD_("resource_aurex_tendency", resource_aurex_tendency, resource_aurex_tendency_flag),
    PD_("resource_metal_tendency", resource_metal_tendency, resource_metal_tendency_flag),
    PD_("resource_biomatter_tendency", resource_biomatter_tendency, resource_biomatter_tendency_flag),
    PD_("resource_distance_multiplier", resource_distance_multiplier, resource_distance_multiplier_flag),
    PD_("resource_health_multiplier", resource_health_multiplier, resource_health_multiplier_flag),
    PD_("resource_lack_multiplier", resource_lack_multiplier, resource_lack_multiplier_flag),
    PD_("resource_enemy_penalty", resource_enemy_penalty, resource_enemy_penalty_flag),
};

#undef PI_
#undef PD_

// A field of "[AIP_FLAT_DATA]", in the order of the section.
struct Flat {
    // Save writes this name with the value. Load goes by position and does not use it.
    const char* key;
    // Only one of these five pointers is set in an entry. The null defaults let each macro stop
    // after the one it fills, and Save and Load test them in the order declared here.
    int32_t F::*i = nullptr;
    double F::*d = nullptr;
    uint32_t F::*hex = nullptr;
    // Points to a whole array member, so the element count is part of the type and an array of
    // another length does not compile.
    int32_t (F::*ints)[F::kGoalTypes] = nullptr;
    bool (F::*bools)[F::kGoalTypes] = nullptr;
};

// The key is the field's own name turned into text, so renaming a field in the record also changes
// the name written to saves.
#define FI_(f) \
    Flat { #f, &F::f }
#define FD_(f) \
    Flat { #f, nullptr, &F::f }
#define FH_(f) \
    Flat { #f, nullptr, nullptr, &F::f }
#define FA_(f) \
    Flat { #f, nullptr, nullptr, nullptr, &F::f }
#define FB_(f) \
    Flat { #f, nullptr, nullptr, nullptr, nullptr, &F::f }

// This order is the save format. Load reads one value per entry without checking names, so moving,
// adding or removing an entry shifts every value after it in existing saves. It differs from the
// order of kParams and also holds values that no profile file sets, such as
// last_strategy_unitcycles and the flags themselves.
const Flat kFlat[] = {
    FI_(AIP_ID),
    FI_(m_currentTechLevel),
    FI_(m_crew_to_spend),
    FI_(m_officers_to_spend),
    FI_(m_veridium_to_spend),
    FI_(m_aurex_to_spend),
    FI_(m_metal_to_spend),
    FI_(m_biomatter_to_spend),
    FI_(attack_troops_priority),
    FI_(attack_region_priority),
    FI_(defend_priority),
    FI_(attack_enemy_base_priority),
    FI_(planet_capture_priority),
    FI_(intrinsic_value_bonus),
    FI_(exploration_priority),
    FI_(explorationFailurePenalty),
    FI_(scripted_priority),
    FI_(resource_priority),
    FI_(escort_priority),
    FI_(perimeter_priority),
    FD_(max_matching_force_ratio),
    FD_(min_matching_force_ratio),
    FD_(distance_from_goal_match_modifier),
    FI_(min_escort_force),
    FI_(max_escort_force),
    FI_(min_resource_force),
    FI_(max_resource_force),
    FI_(max_defense_force),
    FI_(min_defense_force),
    FI_(min_exploration_force),
    FI_(max_exploration_force),
    FI_(min_attack_force),
    FI_(max_attack_force),
    FI_(relaxation_cycles),
    FD_(relaxation_coefficient),
    FI_(recompute_strategy_period),
    FI_(last_strategy_unitcycles),
    FD_(danger_diminishment),
    FD_(m_threatModifier),
    FI_(distance_from_home_priority_modifier),
    FI_(distance_from_enemy_priority_modifier),
    FI_(avoid_danger_priority_modifier),
    FI_(human_target_raw_bonus),
    FI_(max_misc_bid_bonus),
    FI_(persistence_modifier),
    FI_(patrol_one_in_n),
    FD_(m_scoutRandomlyRatio),
    FD_(m_fleetAIRatio),
    FD_(resource_veridium_tendency),
    FD_(resource_aurex_tendency),
    FD_(resource_metal_tendency),
    FD_(resource_biomatter_tendency),
    FD_(resource_distance_multiplier),
    FD_(resource_health_multiplier),
    FD_(resource_lack_multiplier),
    FD_(resource_enemy_penalty),
    FI_(m_checkTechnologyAvailable),
    FI_(m_planetThreatBonus),
    FA_(max_eval_goals_of_type),
    FA_(max_execute_goals_of_type),
    FI_(loaded_first_AIP),
    FH_(m_planetThreatBonusFlag),
    FH_(m_checkTechnologyAvailableFlag),
    FH_(attack_troops_priority_loaded_flag),
    FH_(attack_region_priority_loaded_flag),
    FH_(defend_priority_loaded_flag),
    FH_(attack_enemy_base_priority_loaded_flag),
    FH_(planet_capture_priority_loaded_flag),
    FH_(intrinsic_value_bonus_loaded_flag),
    FH_(exploration_priority_loaded_flag),
    FH_(explorationFailurePenalty_loaded_flag),
    FH_(scripted_priority_loaded_flag),
    FH_(resource_priority_loaded_flag),
    FH_(escort_priority_loaded_flag),
    FH_(perimeter_priority_loaded_flag),
    FH_(max_matching_force_ratio_loaded_flag),
    FH_(min_matching_force_ratio_loaded_flag),
    FH_(distance_from_goal_match_modifier_flag),
    FH_(min_escort_force_loaded_flag),
    FH_(max_escort_force_loaded_flag),
    FH_(min_resource_force_loaded_flag),
    FH_(max_resource_force_loaded_flag),
    FH_(max_defense_force_loaded_flag),
    FH_(min_defense_force_loaded_flag),
    FH_(min_exploration_force_loaded_flag),
    FH_(max_exploration_force_loaded_flag),
    FH_(min_attack_force_loaded_flag),
    FH_(max_attack_force_loaded_flag),
    FH_(relaxation_cycles_loaded_flag),
    FH_(relaxation_coefficient_loaded_flag),
    FH_(recompute_strategy_period_loaded_flag),
    FH_(last_strategy_unitcycles_loaded_flag),
    FH_(danger_diminishment_loaded_flag),
    FH_(m_threatModifier_flag),
    FH_(distance_from_home_priority_modifier_loaded_flag),
    FH_(distance_from_enemy_priority_modifier_loaded_flag),
    FH_(avoid_danger_priority_modifier_loaded_flag),
    FH_(human_target_raw_bonus_loaded_flag),
    FH_(max_misc_bid_bonus_loaded_flag),
    FH_(persistence_modifier_loaded_flag),
    FH_(patrol_one_in_n_loaded_flag),
    FH_(m_scoutRandomlyRatio_flag),
    FH_(m_fleetAIRatio_flag),
    FH_(loaded_first_AIP_loaded_flag),
    FH_(build_list_classes_loaded_flag),
    FB_(max_eval_goals_of_type_loaded_flag),
    FB_(max_execute_goals_of_type_loaded_flag),
    FH_(resource_veridium_tendency_flag),
    FH_(resource_aurex_tendency_flag),
    FH_(resource_metal_tendency_flag),
    FH_(resource_biomatter_tendency_flag),
    FH_(resource_distance_multiplier_flag),
    FH_(resource_health_multiplier_flag),
    FH_(resource_lack_multiplier_flag),
    FH_(resource_enemy_penalty_flag),
};

#undef FI_
#undef FD_
#undef FH_
#undef FA_
#undef FB_

std::string Lower(const char* s) {
    // A null name becomes an empty string.
    std::string out(s ? s : "");
    // tolower is undefined for negative values, which a plain char can hold for letters beyond
    // ASCII; hence the cast.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A profile is named by a bare file name: no folder, no drive, no leading
// dot, so no name can reach outside the profile folder.
bool IsBareName(const char* name) {
    // Null and empty names are refused too. "..\x.aip" fails on its first dot, "sub/x.aip" on the
    // slash and "c:x.aip" on the colon, while the dot inside "newdefault.aip" is allowed.
    if (!name || !*name || name[0] == '.') return false;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') return false;
    return true;
}

}  // namespace

// Every profile starts from the default file, so later files need to name only what differs. The
// result of that load is not examined: if the file is missing, the record keeps its initial values
// and name.
AIP::AIP(int32_t dontDeletePtrs) {
    // One zeroed counter for each unit type, so a unit type number can be used directly as the
    // index.
    m_targetTotals.assign(size_t(UnitTypeCount), 0);
    m_existingCounts.assign(size_t(UnitTypeCount), 0);
    LLOG(AIP_HEADERS, LOG_LOG, "\nCONSTRUCTING AIP: %s\n\n", m_name.c_str());
    DontDeletePtrs = dontDeletePtrs;
    LoadAIP(kDefaultFile, false);
    // Taken after the load, so it remembers the profile the record started with even when SwitchTo
    // later changes m_name.
    m_constructedName = m_name.substr(0, kNameSize - 1);
    // ReadBuildList has just set this to true. Clearing it means a later SwitchTo does not free
    // the default's list but only points m_lists elsewhere; the list stays in m_own until it is
    // replaced or the record goes.
    m_ownBuildList = false;
    DeletePtrsSwitch = false;
}

AIP::~AIP() {
    LLOG(AIP_HEADERS, LOG_LOG, "\nDELETING AIP: %s\n\n", m_name.c_str());
    // Own lists go with the record; shared ones belong to their manager
    // profile.
    m_own.clear();
    m_lists = nullptr;
}

// Clears only what this record owns. A pointer to another profile's lists is kept, and those lists
// are never cleared from here.
void AIP::FreeOwnBuildLists() {
    m_own.clear();
    if (m_lists == &m_own) m_lists = nullptr;
    m_ownBuildList = false;
}

// Returns this when the profile was loaded or is already the current one, and null when the name
// is refused or the file is missing. With force, a profile of the same name is read again.
AIP* AIP::LoadAIP(const char* name, bool force) {
    LLOG(AIP_HEADERS, LOG_LOG, "\nLOADING AIP: %s\n\n", name ? name : "");
    // Lowered and cut to the form in which m_name is stored, so "NewDefault.AIP" matches
    // "newdefault.aip". The cut also fits the fixed name buffer of the save.
    const std::string lower = Lower(name).substr(0, kNameSize - 1);
    // A record that still carries kNoName has loaded nothing, so it goes on to the file whatever
    // name is asked for.
    if (m_name != kNoName && m_name == lower && !force) {
        LLOG(AIP_HEADERS, LOG_LOG, "NOTE: AIP %s already in memory!\n\n", lower.c_str());
        return this;
    }
    // This also stops a null name, which the string join and the log lines further down could not
    // take.
    if (!IsBareName(name)) {
        LLOG(AIPLOG, LOG_WARN, "AIP name '%s' is not a bare file name: refused\n", name ? name : "");
        return nullptr;
    }
    LLOG(AIP_HEADERS, LOG_LOG, "Creating parser...\n");
    IParser parser;
    LLOG(AIP_HEADERS, LOG_LOG, "Adding path...\n");
    // The folder below the data root, found through the data file system.
    parser.AddSearchPath("AIPs");
    LLOG(AIP_HEADERS, LOG_LOG, "Parsing file...\n");
    // Only a file of the profile folder: a bare name would otherwise match
    // a file of that name anywhere in the data.
    const std::string inFolder = std::string("AIPs\\") + name;
    // Without a data file system the file counts as missing.
    const bool present = g_pDataFileSystem && g_pDataFileSystem->FindFileByPath(inFolder.c_str());
    // The parser runs only when the file was found in the profile folder; otherwise the result is
    // set as though the parser had found no file.
    const int result = present ? parser.ParseFile(name, true) : int(IParser::RESULT_NO_FILE);
    LLOG(AIP_HEADERS, LOG_LOG, "\nAIP file parsed\n\n");
    if (result == IParser::RESULT_NO_FILE) {
        // A missing file renames nothing: the profile stays what it was.
        LLOG(AIPLOG, LOG_WARN, "AIP file '%s' not found\n", name);
        return nullptr;
    }
    // The name is stored before the two readers run, because ReadBuildList copies it as the list's
    // name and ReadParameters uses it in its warning.
    m_name = lower;
    // The value is 0 only while the first default file is being read. During that time
    // ReadParameters reports real-number parameters the file leaves out, since no earlier file can
    // have supplied them. It is set back to 1 once both readers are done.
    v.loaded_first_AIP = m_name == kFirstDefault ? 0 : 1;
    ReadParameters(parser);
    ReadBuildList(parser);
    v.loaded_first_AIP = 1;
    return this;
}

// Reads each parameter and notes whether the file held it. A missing one clears its flag but keeps
// the value, so a second file read into the same record changes only what it names. Reading ends
// with two corrections that need all values in place: the strategy period and the goal limits.
void AIP::ReadParameters(IParser& parser) {
    for (const Param& p : kParams) {
        // The variable works both ways: kQuiet goes in and the outcome comes back. It is set anew
        // for every entry so that one result does not carry over to the next call.
        int status = IParser::kQuiet;
        if (p.i) {
            const int32_t value = parser.GetInt(p.name, status);
            if (status != IParser::STATUS_NOT_FOUND) {
                v.*p.i = value;
                v.*p.flag = 1;
                LLOG(AIPLOG, LOG_LOG, "    %s: %d\n", p.name, int(value));
            } else {
                v.*p.flag = 0;
            }
        } else {
            const double value = parser.GetDouble(p.name, status);
            if (status != IParser::STATUS_NOT_FOUND) {
                v.*p.d = value;
                v.*p.flag = 1;
                LLOG(AIPLOG, LOG_LOG, "    %s: %g\n", p.name, value);
            } else {
                v.*p.flag = 0;
                if (v.loaded_first_AIP == 0)
                    LLOG(AIPLOG, LOG_ERROR, "\nAIP ERROR: %s",
                         (std::string("Designers left out AIP parameter from default.aip: ") + p.name)
                             .c_str());
            }
        }
    }
    for (int32_t t = 0; t < 7; ++t) {
        // The longest name, MAX_EVAL_PLANET_CAPTURE, has 23 characters and fits easily.
        char evalName[64], execName[64];
        std::snprintf(evalName, sizeof evalName, "MAX_EVAL_%s", kGoalTypeNames[t]);
        std::snprintf(execName, sizeof execName, "MAX_EXEC_%s", kGoalTypeNames[t]);
        // The first pass handles the evaluation limit and the second the execution limit, with
        // name, field and flag chosen together so that they cannot get mixed up.
        for (int32_t which = 0; which < 2; ++which) {
            const char* n = which == 0 ? evalName : execName;
            int32_t* field = which == 0 ? &v.max_eval_goals_of_type[t] : &v.max_execute_goals_of_type[t];
            bool* flag = which == 0 ? &v.max_eval_goals_of_type_loaded_flag[t]
                                    : &v.max_execute_goals_of_type_loaded_flag[t];
            int status = IParser::kQuiet;
            const int32_t value = parser.GetInt(n, status);
            *flag = status != IParser::STATUS_NOT_FOUND;
            // As with the parameters, a limit the file leaves out keeps its earlier value and only
            // its flag is cleared.
            if (*flag) {
                *field = value;
                LLOG(AIPLOG, LOG_LOG, "    %s: %d\n", n, int(value));
            }
        }
    }
    // Only a period given by this file is corrected. GetRecomputePeriod covers a record whose
    // period came from elsewhere.
    if (v.recompute_strategy_period_loaded_flag && v.recompute_strategy_period <= 0) {
        // No period divides by zero, and a negative one is never due.
        LLOG(AIPLOG, LOG_WARN, "AIP %s: recompute_strategy_period %d is not above 0; %d used\n",
             m_name.c_str(), int(v.recompute_strategy_period), int(kFallbackPeriod));
        v.recompute_strategy_period = kFallbackPeriod;
    }
    // Makes sure that at least as many goals can be evaluated as may be executed. With 3 to
    // evaluate and 5 to execute, the first becomes 5. Negative limits are compared by size in the
    // same way, so -2 and -5 give -5. A zero or a pair with different signs is left as it is. The
    // loop must run after both limits of a type were read.
    for (int32_t t = 0; t < 7; ++t) {
        int32_t& e = v.max_eval_goals_of_type[t];
        const int32_t x = v.max_execute_goals_of_type[t];
        if (e > 0 && x > 0 && e < x) e = x;
        if (e < 0 && x < 0 && x < e) e = x;
    }
}

// Replaces the build list only if the file has one. Without the array the flag stays 0 and the
// present list, owned or shared, remains in use. An array of size 0 is a real list that orders
// nothing, and it does replace the old one.
void AIP::ReadBuildList(IParser& parser) {
    v.build_list_classes_loaded_flag = 0;
    int status = IParser::kQuiet;
    const int32_t count = parser.GetArraySize(kBuildListVariable, status);
    if (status == IParser::STATUS_NOT_FOUND || count < 0) return;
    // Old entries go first. If m_lists pointed to another profile's list, that list is untouched
    // and only the pointer changes below.
    FreeOwnBuildLists();
    // A profile has a single list. GetBuildListEntry and GetBuildListSize read element 0, and Load
    // accepts a class count of 0 or 1 only.
    m_own.assign(1, AIPBuildList());
    m_lists = &m_own;
    m_ownBuildList = true;
    m_buildClassCount = 1;
    m_buildListName = m_name;
    LLOG(AIP_HEADERS, LOG_LOG, "....Loading Build List %s\n", kBuildListVariable);
    LLOG(AIPLOG, LOG_LOG, "....%d Unit Types\n", int(count));
    // The reference stays valid through the loop because m_own is not resized again.
    std::vector<AIPBuildEntry>& entries = m_own[0].entries;
    entries.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        AIPBuildEntry& e = entries[size_t(i)];
        // The braces zero text only; path is filled before each use. Both are renewed for every
        // entry, so no text from the entry before remains.
        char path[160], text[AIPBuildEntry::kNameSize] = {};
        // Builds the path of one array element, for example the_build_list[0].unit_type_name for
        // the first entry.
        std::snprintf(path, sizeof path, "%s[%d].unit_type_name", kBuildListVariable, int(i));
        int s = 0;
        // An entry without a readable name keeps its default name but still takes its place, so
        // positions match those in the file.
        if (parser.GetStructString(path, s, text, sizeof text)) e.unit_type_name = text;
        std::snprintf(path, sizeof path, "%s[%d].units_to_build", kBuildListVariable, int(i));
        // The finite test that follows is needed besides the two range tests, because a NaN fails
        // both comparisons and would slip through. Exactly 1000 is still accepted, while 1000.5
        // becomes -1.
        e.units_to_build = parser.GetStructDouble(path, s);
        // A count no list means (not a number, or beyond 1000 either way)
        // orders nothing.
        if (!std::isfinite(e.units_to_build) || e.units_to_build > 1000.0 || e.units_to_build < -1000.0)
            e.units_to_build = -1.0;
        std::snprintf(path, sizeof path, "%s[%d].m_base_num", kBuildListVariable, int(i));
        int32_t x = parser.GetStructInt(path, s, false);
        // A base slot of the planner: 0 .. 9, a negative number 0.
        e.m_base_num = s == IParser::STATUS_OK ? (x < 0 ? 0 : x > 9 ? 9 : x) : 0;
        std::snprintf(path, sizeof path, "%s[%d].m_buildMAX", kBuildListVariable, int(i));
        x = parser.GetStructInt(path, s, false);
        // The fallbacks differ: a missing m_buildMAX is -1, while a missing m_techLevel is 0.
        e.m_buildMAX = s == IParser::STATUS_OK ? x : -1;
        std::snprintf(path, sizeof path, "%s[%d].m_techLevel", kBuildListVariable, int(i));
        x = parser.GetStructInt(path, s, false);
        e.m_techLevel = s == IParser::STATUS_OK ? x : 0;
        // Loading resolves no class, so at this point the entry knows its unit only by name.
        e.m_class = nullptr;
        LLOG(AIPLOG, LOG_LOG, "    %s...%f\n", e.unit_type_name.c_str(), e.units_to_build);
    }
    // Set last, once all entries are filled in.
    v.build_list_classes_loaded_flag = 1;
}

// Lays source over this record. Only values flagged as present in the source's file are copied, so
// if that file named just defend_priority, all other parameters here stay as they were. The flags
// of this record are not changed; they still describe the file it read itself.
void AIP::SwitchTo(const AIP& source) {
    LLOG(AIP_HEADERS, LOG_LOG, "\nSWITCHING TO AIP: %s\n\n", source.m_name.c_str());
    const F& s = source.v;
    for (const Param& p : kParams) {
        if (!(s.*p.flag)) continue;
        if (p.i)
            v.*p.i = s.*p.i;
        else
            v.*p.d = s.*p.d;
    }
    for (int32_t t = 0; t < F::kGoalTypes; ++t) {
        // A limit needs both the flag and a value other than kUnsetLimit, so a file can name a
        // limit and still leave this record's own in force.
        if (s.max_eval_goals_of_type_loaded_flag[t] && s.max_eval_goals_of_type[t] != F::kUnsetLimit)
            v.max_eval_goals_of_type[t] = s.max_eval_goals_of_type[t];
        if (s.max_execute_goals_of_type_loaded_flag[t] && s.max_execute_goals_of_type[t] != F::kUnsetLimit)
            v.max_execute_goals_of_type[t] = s.max_execute_goals_of_type[t];
    }
    // A source without a list leaves the present one in use.
    if (source.HasBuildList()) {
        // Own lists are released before the new pointer is taken, because FreeOwnBuildLists clears
        // m_lists when it points to m_own. The switch is cleared with them so that the release is
        // not asked for again.
        if (m_ownBuildList || DeletePtrsSwitch) {
            FreeOwnBuildLists();
            DeletePtrsSwitch = false;
        }
        ShareBuildListOf(source);
    }
    // From now on LoadAIP treats the source's name as already loaded here and returns early unless
    // forced.
    m_name = source.m_name;
}

void AIP::ShareBuildListOf(const AIP& source) {
    // A record must not borrow from itself: its list would then carry its current name as though
    // it came from another profile.
    if (&source == this) return;
    // Takes a pointer, not a copy, so source has to stay alive as long as this record uses the
    // list. The cast is needed because the same member also points to the record's own, changeable
    // lists; borrowed ones are only to be read.
    m_lists = const_cast<std::vector<AIPBuildList>*>(&source.BuildLists());
    m_buildClassCount = source.m_buildClassCount;
    m_buildListName = source.m_name;
}

// Null for a missing list, a negative index or one past the end: a list of 3 answers 0, 1 and 2.
// The pointer leads into the list itself, so it must not be kept across a reload or release.
const AIPBuildEntry* AIP::GetBuildListEntry(int32_t index) const {
    if (!HasBuildList() || index < 0) return nullptr;
    const std::vector<AIPBuildEntry>& entries = BuildLists()[0].entries;
    return size_t(index) < entries.size() ? &entries[size_t(index)] : nullptr;
}

int32_t AIP::GetBuildListSize() const { return HasBuildList() ? int32_t(BuildLists()[0].entries.size()) : 0; }

// Load restores the period without a range check, so this test is what keeps a zero or negative
// value from callers that divide by it.
int32_t AIP::GetRecomputePeriod() const {
    return v.recompute_strategy_period > 0 ? v.recompute_strategy_period : kFallbackPeriod;
}

// ---- "[AIP]" ----

bool AIP::Save(FileWriter& w) const {
    // Here and below the write stands before "&& ok", so every value is attempted even after a
    // failure while the failure is still remembered. In the reverse order, the first failed write
    // would skip all later ones.
    bool ok = FileWriteSection(w, "[AIP]");
    ok = FileWriteSection(w, "[AIP_FLAT_DATA]") && ok;
    // Each entry uses its one set pointer. The integer arrays are passed with their size in bytes,
    // the flag arrays with their number of elements.
    for (const Flat& f : kFlat) {
        if (f.i)
            ok = FileWriteInt(w, v.*f.i, f.key) && ok;
        else if (f.d)
            ok = FileWriteDouble(w, v.*f.d, f.key) && ok;
        else if (f.hex)
            ok = FileWriteHexLong(w, v.*f.hex, f.key) && ok;
        else if (f.ints)
            ok = FileWriteInts(w, v.*f.ints, int32_t(sizeof(v.*f.ints)), f.key) && ok;
        else
            ok = FileWriteBools(w, v.*f.bools, F::kGoalTypes, f.key) && ok;
    }
    // The name goes out as a buffer of fixed width. Zeroing it first gives the bytes after the
    // text a defined value, and snprintf cuts a longer name so that it still ends in a zero.
    char name[kNameSize] = {};
    std::snprintf(name, sizeof name, "%s", m_name.c_str());
    ok = FileWriteString(w, name, kNameSize, "AIP_Name") && ok;
    ok = FileWriteInt(w, m_buildClassCount, "BuildClassCount") && ok;
    ok = FileWriteInt(w, DontDeletePtrs, "DontDeletePtrs") && ok;
    ok = FileWriteInt(w, UnitTypeCount, "UnitTypeCount") && ok;
    ok = FileWriteBool(w, DeletePtrsSwitch, "DeletePtrsSwitch") && ok;
    return ok;
}

bool AIP::Load(FileReader& r) {
    if (!FileReadSection(r, "[AIP]") || !FileReadSection(r, "[AIP_FLAT_DATA]")) return false;
    // Values are read into a copy, so a save that breaks off or is refused leaves the record
    // exactly as it was.
    F read = v;
    bool ok = true;
    for (const Flat& f : kFlat) {
        // Reading stops at the first failure, since everything after it would be read from the
        // wrong position.
        if (!ok) break;
        if (f.i)
            ok = FileReadInt(r, read.*f.i);
        else if (f.d)
            ok = FileReadDouble(r, read.*f.d);
        else if (f.hex)
            ok = FileReadHexLong(r, read.*f.hex);
        else if (f.ints)
            ok = FileReadInts(r, read.*f.ints, int32_t(sizeof(read.*f.ints)));
        else
            ok = FileReadBools(r, read.*f.bools, F::kGoalTypes);
    }
    char name[kNameSize] = {};
    int32_t classCount = 0, dontDelete = 0, unitTypes = 0;
    bool deleteSwitch = false;
    // The order matches the end of Save: name, class count, DontDeletePtrs, UnitTypeCount and the
    // switch.
    ok = ok && FileReadString(r, name, kNameSize) && FileReadInt(r, classCount) &&
         FileReadInt(r, dontDelete) && FileReadInt(r, unitTypes) && FileReadBool(r, deleteSwitch);
    if (!ok) return false;
    // The stored bytes may fill the whole buffer without a closing zero, and Lower needs one.
    name[kNameSize - 1] = '\0';
    // The stored sizes describe the saving record: a team's profile keeps
    // its own, so they are checked and not applied.
    if (classCount < 0 || classCount > 1 || (dontDelete != 0 && dontDelete != 1) ||
        unitTypes != UnitTypeCount) {
        LLOG(AIPLOG, LOG_WARN,
             "AIP::Load(): BuildClassCount %d, DontDeletePtrs %d, UnitTypeCount %d do not fit a profile; "
             "refused\n",
             int(classCount), int(dontDelete), int(unitTypes));
        return false;
    }
    // The record changes only from here on, after all checks. Build lists are not part of this
    // block, so m_lists keeps pointing where it did.
    v = read;
    // Lowered again because LoadAIP compares m_name with a lowered name.
    m_name = Lower(name);
    DeletePtrsSwitch = deleteSwitch;
    return true;
}

// ---- debug text (presentation) ----

void AIP::DrawDebugInfo(const AI_Team& team) const {
    FontHandle* handle = FindFontHandle("default");
    Quarn3D_Font* font = handle ? handle->font : nullptr;
    // Without the default font nothing is drawn.
    if (!font) return;
    const Team* record = GetTeam(team.TeamID);
    // Without a team record the text keeps whatever colour the font had. The colour and alpha set
    // here stay on the font after the call.
    if (record) font->m_textColor = Quarn3D_Color{record->color.x, record->color.y, record->color.z};
    font->m_textAlpha = 1.0f;
    const float step = font->GetLineHeight();
    // With a line height of 12 the first line stands at 52 and the next at 64.
    float y = step + 40.0f;
    // Captures by reference, so each call moves y down for the next line. The text is passed
    // through "%s", so a percent sign in it is not taken as a format.
    auto line = [&](const char* text) {
        font->Print(Vector2(20.0f, y), "%s", text);
        y += step;
    };
    char text[160];
    const AI* ai = GetGlobalAI();
    if (ai && ai->GetDebugMode() == 4) {
        // Call site: the resource view's lines ("Veridium Priority: %.8X"
        // and the lack, needs, pool and profile bytes of veridium, metal and
        // aurex) read the team's packed resource priority words, which base
        // building keeps (not built yet: nothing to show).
        return;
    }
    // The formats come from a table, where the compiler may not check them against the arguments.
    // Each entry must hold exactly one %d.
    const struct {
        const char* format;
        int32_t value;
    } priorities[] = {{"attack_troops_priority: %d", v.attack_troops_priority},
                      {"attack_region_priority: %d", v.attack_region_priority},
                      {"defend_priority: %d", v.defend_priority},
                      {"attack_enemy_base_priority: %d", v.attack_enemy_base_priority},
                      {"planet_capture_priority: %d", v.planet_capture_priority},
                      {"exploration_priority: %d", v.exploration_priority},
                      {"resource_priority: %d", v.resource_priority},
                      {"escort_priority: %d", v.escort_priority},
                      {"perimeter_priority: %d", v.perimeter_priority}};
    for (const auto& p : priorities) {
        std::snprintf(text, sizeof text, p.format, int(p.value));
        line(text);
    }
    // An extra step leaves an empty line between the groups.
    y += step;
    std::snprintf(text, sizeof text, "min/max_matching_force_ratio: %g/%g", v.min_matching_force_ratio,
                  v.max_matching_force_ratio);
    line(text);
    std::snprintf(text, sizeof text, "distance_from_goal_match_modifier: %g",
                  v.distance_from_goal_match_modifier);
    line(text);
    y += step;
    // Each format here takes two integers, the minimum first.
    const struct {
        const char* format;
        int32_t lo, hi;
    } forces[] = {{"min/max_escort_force: %d/%d", v.min_escort_force, v.max_escort_force},
                  {"min/max_resource_force: %d/%d", v.min_resource_force, v.max_resource_force},
                  {"min/max_defense_force: %d/%d", v.min_defense_force, v.max_defense_force},
                  {"min/max_exploration_force: %d/%d", v.min_exploration_force, v.max_exploration_force},
                  {"min/max_attack_force: %d/%d", v.min_attack_force, v.max_attack_force}};
    for (const auto& f : forces) {
        std::snprintf(text, sizeof text, f.format, int(f.lo), int(f.hi));
        line(text);
    }
    y += step;
    std::snprintf(text, sizeof text, "m_planetThreatBonus: %d", int(v.m_planetThreatBonus));
    line(text);
    std::snprintf(text, sizeof text, "recompute_strategy_period: %d", int(v.recompute_strategy_period));
    line(text);
    std::snprintf(text, sizeof text, "m_checkTechnologyAvailable: %s",
                  v.m_checkTechnologyAvailable ? "true" : "false");
    line(text);
}

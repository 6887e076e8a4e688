// The strategic and fleet AI: one record per computer team (its profile,
// the recompute schedule, the strategic cycle and the simple targeting),
// the AI profiles read from "AIPs\*.aip" and the manager that holds one
// profile per file.
//
// This header: an AI profile (AIP), the tunable character of a computer
// team: goal priorities, force sizes, relaxation, resource tendencies,
// per-goal-type limits and a build list. Designers write them as
// parameter scripts; a team's own profile starts from
// "palisade_default.aip" and switches by name to the manager's profiles,
// sharing their build lists.
//
// Threads: main thread only. State: simulation state (the profile steers
// the computer teams on every machine alike), saved in "[AIP]".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LLog.h"

class AI_Team;
class FileReader;
class FileWriter;
class GameObject;
class GameObjectClass;
class IParser;

extern LogSource AIPLOG;
extern LogSource AIP_HEADERS;

// One entry of a build list.
struct AIPBuildEntry {
    static constexpr int32_t kNameSize = 64;
    static constexpr int32_t kTeams = 9;

    std::string unit_type_name;  // at most 63 characters
    double units_to_build = 0.0;
    int32_t m_base_num = 0;
    int32_t m_buildMAX = -1;
    int32_t m_techLevel = 0;
    // Resolved from the name on first use by the build step (a name no
    // definition has resolves to nothing, and is logged once).
    GameObjectClass* m_class = nullptr;
    bool m_resolved = false;
    // The units this entry ordered for each team slot.
    int32_t builtCounts[kTeams] = {};
};

struct AIPBuildList {
    std::vector<AIPBuildEntry> entries;
};

// The build step's producers of the team, in the world's list order.
struct AIPProducerLists {
    std::vector<GameObject*> shipyards, rigs, evolvers, research;
};

// The flat part of a profile, in the order of "[AIP_FLAT_DATA]".
struct AIPFlatData {
    static constexpr int32_t kGoalTypes = 8;
    static constexpr int32_t kUnsetLimit = -99999;

    int32_t AIP_ID = 0;
    int32_t m_currentTechLevel = 0;
    int32_t m_crew_to_spend = 0, m_officers_to_spend = 0, m_veridium_to_spend = 0, m_aurex_to_spend = 0,
            m_metal_to_spend = 0, m_biomatter_to_spend = 0;
    int32_t attack_troops_priority = 0, attack_region_priority = 0, defend_priority = 0,
            attack_enemy_base_priority = 0, planet_capture_priority = 0, intrinsic_value_bonus = 0,
            exploration_priority = 0, explorationFailurePenalty = 0, scripted_priority = 0,
            resource_priority = 0, escort_priority = 0, perimeter_priority = 0;
    double max_matching_force_ratio = 0.0, min_matching_force_ratio = 0.0,
           distance_from_goal_match_modifier = 0.0;
    int32_t min_escort_force = 0, max_escort_force = 0, min_resource_force = 0, max_resource_force = 0,
            max_defense_force = 0, min_defense_force = 0, min_exploration_force = 0,
            max_exploration_force = 0, min_attack_force = 0, max_attack_force = 0, relaxation_cycles = 0;
    double relaxation_coefficient = 0.0;
    int32_t recompute_strategy_period = 100;
    int32_t last_strategy_unitcycles = 0;
    double danger_diminishment = 0.0, m_threatModifier = 0.0;
    int32_t distance_from_home_priority_modifier = 0, distance_from_enemy_priority_modifier = 0,
            avoid_danger_priority_modifier = 0, human_target_raw_bonus = 0, max_misc_bid_bonus = 0,
            persistence_modifier = 0, patrol_one_in_n = 0;
    double m_scoutRandomlyRatio = 0.0, m_fleetAIRatio = 0.0, resource_veridium_tendency = 0.0,
           resource_aurex_tendency = 0.0, resource_metal_tendency = 0.0, resource_biomatter_tendency = 0.0,
           resource_distance_multiplier = 0.0, resource_health_multiplier = 0.0,
           resource_lack_multiplier = 0.0, resource_enemy_penalty = 0.0;
    int32_t m_checkTechnologyAvailable = 0, m_planetThreatBonus = 0;
    int32_t max_eval_goals_of_type[kGoalTypes] = {kUnsetLimit, kUnsetLimit, kUnsetLimit, kUnsetLimit,
                                                  kUnsetLimit, kUnsetLimit, kUnsetLimit, kUnsetLimit};
    int32_t max_execute_goals_of_type[kGoalTypes] = {kUnsetLimit, kUnsetLimit, kUnsetLimit, kUnsetLimit,
                                                     kUnsetLimit, kUnsetLimit, kUnsetLimit, kUnsetLimit};
    int32_t loaded_first_AIP = 0;
    // The loaded flags, nonzero for a parameter present in the file last
    // read (saved as 32-bit hexadecimal fields).
    uint32_t m_planetThreatBonusFlag = 0, m_checkTechnologyAvailableFlag = 0;
    uint32_t attack_troops_priority_loaded_flag = 0, attack_region_priority_loaded_flag = 0,
             defend_priority_loaded_flag = 0, attack_enemy_base_priority_loaded_flag = 0,
             planet_capture_priority_loaded_flag = 0, intrinsic_value_bonus_loaded_flag = 0,
             exploration_priority_loaded_flag = 0, explorationFailurePenalty_loaded_flag = 0,
             scripted_priority_loaded_flag = 0, resource_priority_loaded_flag = 0,
             escort_priority_loaded_flag = 0, perimeter_priority_loaded_flag = 0;
    uint32_t max_matching_force_ratio_loaded_flag = 0, min_matching_force_ratio_loaded_flag = 0,
             distance_from_goal_match_modifier_flag = 0;
    uint32_t min_escort_force_loaded_flag = 0, max_escort_force_loaded_flag = 0,
             min_resource_force_loaded_flag = 0, max_resource_force_loaded_flag = 0,
             max_defense_force_loaded_flag = 0, min_defense_force_loaded_flag = 0,
             min_exploration_force_loaded_flag = 0, max_exploration_force_loaded_flag = 0,
             min_attack_force_loaded_flag = 0, max_attack_force_loaded_flag = 0,
             relaxation_cycles_loaded_flag = 0;
    uint32_t relaxation_coefficient_loaded_flag = 0, recompute_strategy_period_loaded_flag = 0,
             last_strategy_unitcycles_loaded_flag = 0, danger_diminishment_loaded_flag = 0,
             m_threatModifier_flag = 0;
    uint32_t distance_from_home_priority_modifier_loaded_flag = 0,
             distance_from_enemy_priority_modifier_loaded_flag = 0,
             avoid_danger_priority_modifier_loaded_flag = 0, human_target_raw_bonus_loaded_flag = 0,
             max_misc_bid_bonus_loaded_flag = 0, persistence_modifier_loaded_flag = 0,
             patrol_one_in_n_loaded_flag = 0;
    uint32_t m_scoutRandomlyRatio_flag = 0, m_fleetAIRatio_flag = 0;
    uint32_t loaded_first_AIP_loaded_flag = 0, build_list_classes_loaded_flag = 0;
    bool max_eval_goals_of_type_loaded_flag[kGoalTypes] = {};
    bool max_execute_goals_of_type_loaded_flag[kGoalTypes] = {};
    uint32_t resource_veridium_tendency_flag = 0, resource_aurex_tendency_flag = 0,
             resource_metal_tendency_flag = 0, resource_biomatter_tendency_flag = 0,
             resource_distance_multiplier_flag = 0, resource_health_multiplier_flag = 0,
             resource_lack_multiplier_flag = 0, resource_enemy_penalty_flag = 0;
};

class AIP {
public:
    static constexpr const char* kNoName = "NO AIP YET!";
    static constexpr const char* kDefaultFile = "palisade_default.aip";
    static constexpr int32_t kNameSize = 512;
    static constexpr int32_t kUnitTypeCount = 900;
    // The period a profile may not go without: at 0 or less no cycle is
    // ever due (and the remainder would divide by zero).
    static constexpr int32_t kFallbackPeriod = 100;

    // dontDeletePtrs: 1 for a team's profile, 0 for the manager's.
    explicit AIP(int32_t dontDeletePtrs);
    ~AIP();
    AIP(const AIP&) = delete;
    AIP& operator=(const AIP&) = delete;

    // Reads "AIPs\<name>" through the data file system; this profile, or
    // null when the file was not found (the profile keeps its name and
    // values). The name must be a bare file name.
    AIP* LoadAIP(const char* name, bool force);
    // Takes the source's present parameters, its build list when it has
    // one, and its name.
    void SwitchTo(const AIP& source);

    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    const AIPBuildEntry* GetBuildListEntry(int32_t index) const;
    int32_t GetBuildListSize() const;
    int32_t GetBuildClassCount() const { return m_buildClassCount; }
    bool HasBuildList() const { return m_buildClassCount > 0 && m_lists && !m_lists->empty(); }
    // The lists in use, own or shared (empty when none).
    std::vector<AIPBuildList>& BuildLists() { return m_lists ? *m_lists : m_own; }
    const std::vector<AIPBuildList>& BuildLists() const { return m_lists ? *m_lists : m_own; }
    // Shares the lists of a manager profile, recording its name as the
    // build list's (the switch, and a loaded team's profile).
    void ShareBuildListOf(const AIP& source);

    // The build step (AIPBuildStep.cpp): count what the team has, work out
    // its tech level and walk the build list, ordering each entry's
    // shortfall from free producers; the walk stops at the first entry
    // that needs units and finds no producer (blocked code 7).
    void RunBuildStep(AI_Team& team);
    void CountUnits(AI_Team& team, AIPProducerLists& lists);
    void UpdateTechLevel();
    void WalkBuildList(AI_Team& team, AIPProducerLists& lists);
    // True to go on with the next entry.
    bool BuildEntry(AI_Team& team, AIPBuildEntry& entry, std::vector<GameObject*>& producers);
    // False when no order was given (base building found no spot).
    bool OrderUnit(AI_Team& team, GameObject& producer, GameObjectClass& c, int32_t baseNumber);
    // The entry's class, resolved on first use; null for an unknown name.
    GameObjectClass* ResolveEntry(AIPBuildEntry& entry) const;
    // The per-class tables' cell of a class, grown to hold it.
    size_t ClassSlot(const GameObjectClass& c);

    // Presentation: the profile's debug lines in the team's colour.
    void DrawDebugInfo(const AI_Team& team) const;

    const std::string& GetName() const { return m_name; }
    const std::string& GetBuildListName() const { return m_buildListName; }
    const std::string& GetConstructedName() const { return m_constructedName; }
    // The period the schedule uses: the file's when above 0.
    int32_t GetRecomputePeriod() const;

    AIPFlatData v;
    int32_t UnitTypeCount = kUnitTypeCount;
    int32_t DontDeletePtrs = 0;
    bool DeletePtrsSwitch = false;
    // The build step's counts per object class.
    std::vector<int32_t> m_targetTotals, m_existingCounts;
    // The build step's entry being processed and its blocked code (0, or
    // 7 when the last entry found no producer).
    int32_t m_buildEntryIndex = -1;
    const GameObjectClass* m_buildEntryClass = nullptr;
    int32_t m_buildBlockedCode = 0;
    // The last class asked to build, its list line and reason code (shown
    // by the debug text).
    std::string m_lastAskedToBuild;
    int32_t m_lastAskedLine = -1;
    int32_t m_lastReason = 0;

private:
    void ReadParameters(IParser& parser);
    void ReadBuildList(IParser& parser);
    void FreeOwnBuildLists();

    std::string m_name = kNoName;
    std::string m_buildListName = kNoName;
    std::string m_constructedName;
    int32_t m_buildClassCount = 0;
    // The lists read from this profile's own file; m_lists points at them
    // or at a manager profile's, which outlive the teams' profiles.
    std::vector<AIPBuildList> m_own;
    std::vector<AIPBuildList>* m_lists = nullptr;
    bool m_ownBuildList = false;
};

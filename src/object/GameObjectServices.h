// What the game object model needs of subsystems built later: teams, the
// playable map box, the AI manager and the behaviour processes, the
// interface and editor notices, the cut-scene and show-everything switches,
// chat, sounds and the debriefing. The owners install the entries when they
// open; an unset entry answers neutrally (no team, neutral relations, no
// clamp, nothing told), so objects live and simulate before those exist and
// tests can stand in for them.
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class AiProcess;
class FileReader;
class FileWriter;
class GameObject;

struct GameObjectServices {
    // Weapons: the live owner of a live ordnance of the handle; unset or
    // none: 0.
    uint32_t (*ordnanceOwner)(uint32_t ordnance) = nullptr;
    // Team::CreateTeamTable, before the features' pre-load.
    void (*createTeams)() = nullptr;
    // Team relation of a to b (0 enemy, 1 neutral, 2 ally); unset: 1.
    int32_t (*teamRelation)(int32_t a, int32_t b) = nullptr;
    // Team bit mask; unset: 1 << team for teams 0..8, else 0.
    uint32_t (*teamMask)(int32_t team) = nullptr;
    // Team colours; unset: white.
    Vector3 (*teamColor)(int32_t team) = nullptr;
    Vector3 (*teamSecondColor)(int32_t team) = nullptr;
    // Team::AddCraft / Team::RemoveCraft (team membership by handle).
    void (*addMember)(int32_t team, GameObject& object) = nullptr;
    void (*removeMember)(int32_t team, GameObject& object) = nullptr;
    // Team::NextFleetIndex; unset: 0.
    int32_t (*nextFleetIndex)(int32_t team) = nullptr;
    // The team is computer-controlled and its player's slot type (3 easy,
    // 4 medium, 5 hard, 6 neural); unset: not computer.
    bool (*isComputerTeam)(int32_t team, int32_t& slotType) = nullptr;
    // GetLocalPlayerTeam; unset: -1 (no team).
    int32_t (*localPlayerTeam)() = nullptr;
    // GetLocalTeamMask; unset: 0.
    uint32_t (*localTeamMask)() = nullptr;

    // Terramap: the playable map box; false when none (no clamp).
    bool (*mapBox)(Vector3& minCorner, Vector3& maxCorner) = nullptr;

    // AI: the team is computer-controlled, the team's AI record, the
    // distress call (victim, attacker handle).
    bool (*isTeamAiControlled)(int32_t team) = nullptr;
    void* (*teamAiInfo)(int32_t team) = nullptr;
    // strategy: the team's best point against the enemy bases (height 0);
    // false while its map holds none.
    bool (*enemyBaseBestPoint)(int32_t team, Vector3& out) = nullptr;
    void (*sendDistressCall)(GameObject& victim, uint32_t attacker) = nullptr;
    // The behaviour process: its current target (0 none), whether it can
    // attack that target (tactical: the attack behaviour), its debug drawing.
    uint32_t (*processTarget)(AiProcess* process) = nullptr;
    bool (*processCanAttack)(AiProcess* process, uint32_t target) = nullptr;
    // The collision response moved the process's craft off a body.
    void (*processBumpedInto)(AiProcess* process, GameObject& body) = nullptr;
    void (*drawProcessDebug)(AiProcess* process, const float rect[4], int32_t kind) = nullptr;
    // The point the process last steered to (its SafeAnchor); unset: none.
    bool (*processSafeAnchor)(AiProcess* process, Vector3& point) = nullptr;

    // Interface: the root component's object-removed notice, the team
    // change notice, the edited object cleared, the command palette closed,
    // the object's edit display opened (editor).
    void (*objectRemoved)(uint32_t handle) = nullptr;
    void (*teamChanged)(uint32_t handle) = nullptr;
    void (*forgetEditedObject)(GameObject& object) = nullptr;
    // The object took a hostile hit (the game pad rumbles for the object
    // the camera looks at).
    void (*hostileHit)(GameObject& object) = nullptr;
    void (*closeCommandPalette)() = nullptr;
    void (*openEditDisplay)(GameObject& object) = nullptr;

    // The show-everything switch (mission scripting) and the cut-scene
    // camera (command interface); unset: off.
    bool (*showAll)() = nullptr;
    bool (*cutsceneCamera)() = nullptr;

    // HUD chat: a team message to that team.
    void (*teamChat)(int32_t team, const char* text) = nullptr;
    // Localized_Strings::Lookup; unset: the key.
    const char* (*localize)(const char* key) = nullptr;
    // Audio: the advisor event at an object, the object's ambient sound.
    void (*advisorEvent)(const char* event, GameObject& at) = nullptr;
    void (*startAmbientSound)(GameObject& object, const char* sound) = nullptr;
    // Debriefing: one engagement record (victim handle, team, group, then
    // the attacker's; shell: the debriefing).
    void (*recordEngagement)(uint32_t victim, int32_t victimTeam, int32_t victimGroup, uint32_t attacker,
                             int32_t attackerTeam, int32_t attackerGroup) = nullptr;
    // The game set-up: its game type (2 mission), the computer build factor
    // and the ship build-time factor; unset: 0, 1.0, 1.0.
    int32_t (*gameType)() = nullptr;
    float (*computerBuildFactor)() = nullptr;
    float (*buildTimeFactor)() = nullptr;
    // Special flags (weapons): the holder's record from "FlagHandle" on, the
    // read and attach of a flag of a saved handle, the hand-over to another
    // object within reach, the flag's deletion with its holder, its update.
    bool (*saveSpecialFlag)(const GameObject& holder, FileWriter& w) = nullptr;
    bool (*loadSpecialFlag)(GameObject& holder, FileReader& r, int32_t handle) = nullptr;
    void (*passSpecialFlag)(GameObject& holder, GameObject& other) = nullptr;
    void (*deleteSpecialFlag)(GameObject& holder) = nullptr;
    // The held flag's step of the holder's cycle.
    void (*updateSpecialFlag)(GameObject& holder, float dt) = nullptr;
    // The transport's selection notices.
    void (*markObject)(uint32_t handle) = nullptr;
    void (*unmarkObject)(uint32_t handle) = nullptr;
    // weapons (special-object effects): a boarding party of crew leaves the
    // craft for the destination, resolving after the duration.
    void (*startBoardingParty)(GameObject& from, GameObject& to, float duration, int32_t crew) = nullptr;
    // weapons: a ship system (3 sensors) of the victim is disabled for a time.
    void (*startTimedDisable)(GameObject& victim, GameObject* owner, int32_t system,
                              float duration) = nullptr;
    // weapons: the craft wears a hologram decoy that may not attack.
    bool (*holoDecoyRefusesAttack)(const GameObject& craft) = nullptr;
};
GameObjectServices& GetGameObjectServices();

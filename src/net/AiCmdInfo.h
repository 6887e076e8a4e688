// One unit command (AiCmdInfo) and the command vocabulary: the 53 command
// kinds with their names and priorities, the six interaction names, the vote
// by which a selection agrees on one default command, and the helpers that
// turn a stored handle back into an object.
//
// A record is a value. A copy copies an unnamed path and the mates list; a
// named path belongs to the global path list and is shared; a move hands
// both over. The record frees what it owns when it is cleared or destroyed.
// What callers elsewhere call AiCmdInfoKind, AiCmdInfoPoint and
// AiCmdInfoTarget are the constructors (kind), (kind, point, param,
// voiceOvers) and (kind, target, param, voiceOvers).
//
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Vector3.h"

class AiPath;
void DeleteUnnamedAiPath(AiPath** path);
class FileReader;
class FileWriter;
class GameObject;
class ObjectClass;  // game-object and weapon class records

enum CommandKind : int32_t {
    CMD_NONE = 0,
    CMD_DEFAULT = 1,
    CMD_SELECT = 2,
    CMD_POPUP = 3,
    CMD_STOP = 4,
    CMD_GO = 5,
    CMD_GO_SINGLE = 6,
    CMD_GO_RADAR_MAP = 7,
    CMD_GO_DIRECTION = 8,
    CMD_GO_WOK = 9,
    CMD_ATTACK = 10,
    CMD_SPECIAL_ATTACK = 11,
    CMD_ANCHORED_ATTACK = 12,
    CMD_TRANSPORT_ATTACK = 13,
    CMD_FIRE_VORLANCE = 14,
    CMD_CEASE_FIRE_VORLANCE = 15,
    CMD_FIRE_VEXON = 16,
    CMD_TACTICS = 17,
    CMD_ENERGY_TRIANGLE_AUTONOMY = 18,
    CMD_WEAPON_AUTONOMY = 19,
    CMD_SPEED_MODIFY = 20,
    CMD_ENERGY_ALLOCATION = 21,
    CMD_DOCK = 22,
    CMD_UNDOCK = 23,
    CMD_SILENT_MODE = 24,
    CMD_SCOUT = 25,
    CMD_PATROL = 26,
    CMD_SEARCH_AND_DESTROY = 27,
    CMD_GUARD = 28,
    CMD_SHADOW = 29,
    CMD_QUEUE = 30,
    CMD_FORMATION = 31,
    CMD_FORMFORMATION = 32,
    CMD_SET_FORMATION = 33,
    CMD_SET_FORMATION_ORIENTATION = 34,
    CMD_FOLLOW = 35,
    CMD_TRANSPORT = 36,
    CMD_TRANSPORT_SPECIAL = 37,
    CMD_SET_RALLY_POINT = 38,
    CMD_CANCEL_BUILD = 39,
    CMD_BUILD = 40,
    CMD_DECOMMISSION = 41,
    CMD_CANCEL_BUILD_QUEUE_ITEM = 42,
    CMD_WORMHOLE = 43,
    CMD_GORALLY = 44,
    CMD_GO_WARP = 45,
    CMD_GO_WARP_SINGLE = 46,
    CMD_SET_ATTACK_MODE = 47,
    CMD_WEAPON_QUEUE = 48,
    CMD_UPGRADE = 49,
    CMD_PLANET_UPGRADE = 50,
    CMD_GET_SUPER_REPAIR = 51,
    CMD_ORBIT = 52,
    CMD_COUNT = 53,  // also "no kind": an unknown name, no vote
};

// In a command word: the low 12 bits hold the kind, this bit marks a
// command that cannot be carried out at that target.
constexpr int32_t kCommandKindMask = 0xfff;
constexpr int32_t kCommandRefused = 0x4000;

enum InteractionKind : int32_t {
    INTERACTION_HAIL = 0,
    INTERACTION_SCAN = 1,
    INTERACTION_BOARD = 2,
    INTERACTION_EXTRA1 = 3,
    INTERACTION_EXTRA2 = 4,
    INTERACTION_EXTRA3 = 5,
    INTERACTION_COUNT = 6,  // also "unrecognised"
};

// What a command applies to.
enum AiCmdArgType : int32_t { ARG_NONE = 0, ARG_POINT = 1, ARG_TARGET = 2, ARG_CLASS = 3 };

class AiCmdInfo {
public:
    // The largest finite float in all three components: no point.
    static const Vector3 kNoPoint;

    AiCmdInfo() = default;
    explicit AiCmdInfo(int32_t kind);
    AiCmdInfo(int32_t kind, const GameObject* target, int32_t param, bool voiceOvers);
    AiCmdInfo(int32_t kind, const GameObject* target, const Vector3& point, int32_t param, bool voiceOvers);
    AiCmdInfo(int32_t kind, ObjectClass* objectClass, const Vector3& point, bool voiceOvers);
    AiCmdInfo(int32_t kind, ObjectClass* objectClass);
    AiCmdInfo(int32_t kind, const Vector3& point, int32_t param, bool voiceOvers);
    AiCmdInfo(int32_t kind, int32_t param, bool turnOn);
    AiCmdInfo(int32_t kind, AiPath* path, bool voiceOvers, bool fullyPlannedPath);
    // ArgType 2 with a target, else 1 with a point, else 0; the mates list
    // is copied.
    AiCmdInfo(int32_t kind, const GameObject* target, const Vector3* point, ObjectClass* weaponClass,
              bool turnOn, const std::vector<int32_t>* mates, bool voiceOvers);

    AiCmdInfo(const AiCmdInfo& other);
    AiCmdInfo(AiCmdInfo&& other) noexcept;
    AiCmdInfo& operator=(const AiCmdInfo& other);
    AiCmdInfo& operator=(AiCmdInfo&& other) noexcept;
    // Inline: orders make and drop a record each; most hold no path.
    ~AiCmdInfo() {
        if (wherePtr) DeleteUnnamedAiPath(&wherePtr);
    }

    // The reset state; frees nothing (what was held is forgotten).
    void Reset();
    // Deletes an unnamed path and the mates list, then resets.
    void Clear();

    // The "[AiCmdInfo]" section; true when every field was written / read.
    // Load clears the record first and refuses a kind outside 0..52 and an
    // ArgType outside 0..3. The path comes back through the pointer fix-ups.
    bool Save(FileWriter& writer) const;
    bool Load(FileReader& reader);

    bool HasPoint() const;
    // Sets the mates list (a copy); null removes it.
    void SetMates(const std::vector<int32_t>* mates);
    const std::vector<int32_t>* GetMates() const { return mates.get(); }

    int32_t ArgType = ARG_NONE;
    int32_t what = CMD_NONE;
    uint32_t who = 0;
    float amount = 0.0f;
    AiPath* wherePtr = nullptr;  // owned when it has no label
    int32_t param = 0;
    Vector3 actualWhere = kNoPoint;
    ObjectClass* gameObjectClass = nullptr;
    ObjectClass* weaponClass = nullptr;
    bool voiceOvers = false;
    bool fullyPlannedPath = false;
    bool turnOn = true;
    // The point is only where the target stood when the command was given
    // (GameObject::SetCommand filled it in); the record named none itself.
    bool pointFromTarget = false;

private:
    void CopyOwned(const AiCmdInfo& other);
    void TakeOwned(AiCmdInfo& other);

    std::unique_ptr<std::vector<int32_t>> mates;
};

// The kind named by text, ignoring case; CMD_COUNT when none.
int32_t CommandKindFromName(const char* text);
// The table's name of a kind; null outside 0..52.
const char* CommandKindName(int32_t kind);
// The interaction named by text, ignoring case; INTERACTION_COUNT when none.
int32_t InteractionKindFromName(const char* text);
float GetCommandPriority(int32_t kind);
// The kind most votes agree on by priority, then count, then the later
// kind; CMD_COUNT when no kind has a vote.
int32_t ChooseBestCommand(const int32_t counts[CMD_COUNT]);

// Handles back to objects (EntityPointerManager::Lookup).
GameObject* HandleToGameObject(uint32_t handle);      // dead objects too
GameObject* HandleToLiveGameObject(uint32_t handle);  // not flagged dead
GameObject* HandleToLiveCraft(uint32_t handle);
GameObject* CastToCraft(GameObject* object);

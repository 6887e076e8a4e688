/*
 * Implements the record that carries one order: its kind, its target, point, path or class, and a
 * few switches. Constructors fill it for the different forms of argument; copying, moving and
 * clearing look after the two things it holds by pointer, the path and the mates list. Save and
 * Load write and read the fields in one fixed order, and Load checks the kinds before storing
 * them. The rest translates command names, ranks kinds against one another and resolves handles
 * through a table of service functions, each tested before it is called.
 */
#include "net/AiCmdInfo.h"

#include <cfloat>
#include <cstring>
#include <strings.h>

#include "core/LLog.h"
#include "services/WeaponLists.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ObjectClassFactory.h"
#include "services/WorldSave.h"
#include "services/OdfId.h"
#include "net/AiPath.h"
#include "net/TacticalServices.h"

// Marks "no point given"; HasPoint compares against these same values.
const Vector3 AiCmdInfo::kNoPoint(FLT_MAX, FLT_MAX, FLT_MAX);

namespace {

// Indexed by command kind, so the order must follow the enumeration. Too many names fail to
// compile, but too few leave null entries, which strlen in CommandKindFromName cannot take. Two
// names carry a "CMD_" prefix and are matched with it.
constexpr const char* kCommandNames[CMD_COUNT] = {
    "NONE",
    "DEFAULT",
    "SELECT",
    "POPUP",
    "STOP",
    "GO",
    "GO_SINGLE",
    "GO_RADAR_MAP",
    "GO_DIRECTION",
    "GO_WOK",
    "ATTACK",
    "SPECIAL_ATTACK",
    "ANCHORED_ATTACK",
    "TRANSPORT_ATTACK",
    "FIRE_VORLANCE",
    "CMD_CEASE_FIRE_VORLANCE",
    "FIRE_VEXON",
    "TACTICS",
    "ENERGY_TRIANGLE_AUTONOMY",
    "WEAPON_AUTONOMY",
    "CMD_SPEED_MODIFY",
    "ENERGY_ALLOCATION",
    "DOCK",
    "UNDOCK",
    "SILENT_MODE",
    "SCOUT",
    "PATROL",
    "SEARCH_AND_DESTROY",
    "GUARD",
    "SHADOW",
    "QUEUE",
    "FORMATION",
    "FORMFORMATION",
    "SET_FORMATION",
    "SET_FORMATION_ORIENTATION",
    "FOLLOW",
    "TRANSPORT",
    "TRANSPORT_SPECIAL",
    "SET_RALLY_POINT",
    "CANCEL_BUILD",
    "BUILD",
    "DECOMMISSION",
    "CANCEL_BUILD_QUEUE_ITEM",
    "WORMHOLE",
    "GORALLY",
    "GO_WARP",
    "GO_WARP_SINGLE",
    "SET_ATTACK_MODE",
    "WEAPON_QUEUE",
    "UPGRADE",
    "PLANET_UPGRADE",
    "GET_SUPER_REPAIR",
    "ORBIT",
};

constexpr const char* kInteractionNames[INTERACTION_COUNT] = {"Hail",   "Scan",   "Board",
                                                              "Extra1", "Extra2", "Extra3"};

// The no-point marker as a text save gives it back ("%g" of the largest float).
constexpr float kTextNoPoint = 3.4e38f;

const TacticalServices& Services() { return GetTacticalServices(); }

// Orders keep handles, not object pointers. 0 stands for no object and is also the answer while
// the service is not set.
uint32_t HandleOf(const GameObject* object) {
    return object && Services().handleOf ? Services().handleOf(object) : 0;
}

// While the service is unset nothing counts as a game object, so lookups give null.
bool IsGameObject(const GameObject* o) { return o && Services().isGameObject && Services().isGameObject(o); }
// The opposite default: without the service an object counts as alive.
bool IsDead(const GameObject* o) { return Services().isDead && Services().isDead(o); }

// A missing class is written as a default id, so the field is always present and Load can read it
// unconditionally.
bool SaveClassId(FileWriter& w, const ObjectClass* record, const char* key) {
    return (record ? record->GetOdfId() : OdfId()).Save(w, key);
}

// Returns false so that Load can log and fail in one statement.
bool Refuse(const char* what, int32_t value) {
    LLOG(LogDefaultSource(), LOG_WARN, "AiCmdInfo::Load(): %s %d refused\n", what, int(value));
    return false;
}

}  // namespace

// ---- the record ----

AiCmdInfo::AiCmdInfo(int32_t kind) { what = kind; }

AiCmdInfo::AiCmdInfo(int32_t kind, const GameObject* target, int32_t param_, bool voiceOvers_) {
    what = kind;
    ArgType = ARG_TARGET;
    who = HandleOf(target);
    param = param_;
    voiceOvers = voiceOvers_;
}

AiCmdInfo::AiCmdInfo(int32_t kind, const GameObject* target, const Vector3& point, int32_t param_,
                     bool voiceOvers_)
    : AiCmdInfo(kind, target, param_, voiceOvers_) {
    // The type stays ARG_TARGET; the point travels along as extra information.
    actualWhere = point;
}

AiCmdInfo::AiCmdInfo(int32_t kind, ObjectClass* objectClass, const Vector3& point, bool voiceOvers_)
    : AiCmdInfo(kind, objectClass) {
    actualWhere = point;
    voiceOvers = voiceOvers_;
}

AiCmdInfo::AiCmdInfo(int32_t kind, ObjectClass* objectClass) {
    what = kind;
    ArgType = ARG_CLASS;
    gameObjectClass = objectClass;
}

AiCmdInfo::AiCmdInfo(int32_t kind, const Vector3& point, int32_t param_, bool voiceOvers_) {
    what = kind;
    ArgType = ARG_POINT;
    actualWhere = point;
    param = param_;
    voiceOvers = voiceOvers_;
}

AiCmdInfo::AiCmdInfo(int32_t kind, int32_t param_, bool turnOn_) {
    what = kind;
    param = param_;
    turnOn = turnOn_;
}

// A path counts as a point argument. An unlabelled path belongs to the record from here on,
// because Clear passes it to DeleteUnnamedAiPath; the caller must not free it.
AiCmdInfo::AiCmdInfo(int32_t kind, AiPath* path, bool voiceOvers_, bool fullyPlannedPath_) {
    what = kind;
    ArgType = ARG_POINT;
    wherePtr = path;
    voiceOvers = voiceOvers_;
    fullyPlannedPath = fullyPlannedPath_;
}

AiCmdInfo::AiCmdInfo(int32_t kind, const GameObject* target, const Vector3* point, ObjectClass* weaponClass_,
                     bool turnOn_, const std::vector<int32_t>* mates_, bool voiceOvers_) {
    what = kind;
    // The target outranks the point: with both given the type is ARG_TARGET, though the point is
    // still stored below.
    ArgType = target ? ARG_TARGET : point ? ARG_POINT : ARG_NONE;
    who = HandleOf(target);
    if (point) actualWhere = *point;
    weaponClass = weaponClass_;
    turnOn = turnOn_;
    voiceOvers = voiceOvers_;
    SetMates(mates_);
}

AiCmdInfo::AiCmdInfo(const AiCmdInfo& other)
    : ArgType(other.ArgType),
      what(other.what),
      who(other.who),
      amount(other.amount),
      param(other.param),
      actualWhere(other.actualWhere),
      gameObjectClass(other.gameObjectClass),
      weaponClass(other.weaponClass),
      voiceOvers(other.voiceOvers),
      fullyPlannedPath(other.fullyPlannedPath),
      turnOn(other.turnOn),
      pointFromTarget(other.pointFromTarget) {
    // Path and mates are left out of the list above, since copying them takes more than an
    // assignment.
    CopyOwned(other);
}

AiCmdInfo::AiCmdInfo(AiCmdInfo&& other) noexcept
    : ArgType(other.ArgType),
      what(other.what),
      who(other.who),
      amount(other.amount),
      param(other.param),
      actualWhere(other.actualWhere),
      gameObjectClass(other.gameObjectClass),
      weaponClass(other.weaponClass),
      voiceOvers(other.voiceOvers),
      fullyPlannedPath(other.fullyPlannedPath),
      turnOn(other.turnOn),
      pointFromTarget(other.pointFromTarget) {
    TakeOwned(other);
}

AiCmdInfo& AiCmdInfo::operator=(const AiCmdInfo& other) {
    if (this == &other) return *this;
    // The copy is complete before this record is cleared, so an exception while copying leaves the
    // old contents intact.
    AiCmdInfo copy(other);
    return *this = std::move(copy);
}

AiCmdInfo& AiCmdInfo::operator=(AiCmdInfo&& other) noexcept {
    if (this == &other) return *this;
    // Frees the old path and mates before their pointers are overwritten.
    Clear();
    ArgType = other.ArgType;
    what = other.what;
    who = other.who;
    amount = other.amount;
    param = other.param;
    actualWhere = other.actualWhere;
    gameObjectClass = other.gameObjectClass;
    weaponClass = other.weaponClass;
    voiceOvers = other.voiceOvers;
    fullyPlannedPath = other.fullyPlannedPath;
    turnOn = other.turnOn;
    pointFromTarget = other.pointFromTarget;
    TakeOwned(other);
    return *this;
}

// The mates list goes with its pointer; the fields need no reset.

void AiCmdInfo::CopyOwned(const AiCmdInfo& other) {
    // A named path belongs to the global list and is shared.
    wherePtr = other.wherePtr && !other.wherePtr->GetLabel() ? new AiPath(*other.wherePtr) : other.wherePtr;
    // The mates are copied into a list of their own, so the two records can change independently.
    SetMates(other.mates.get());
}

// Expects the receiver to hold no path of its own: it is newly built or has just been cleared. The
// source's pointer is nulled so that one record alone owns the path.
void AiCmdInfo::TakeOwned(AiCmdInfo& other) {
    wherePtr = other.wherePtr;
    other.wherePtr = nullptr;
    mates = std::move(other.mates);
}

// Puts the fields back to their defaults without freeing what they point to. On a record that
// still owns something call Clear, which frees first and then comes here.
void AiCmdInfo::Reset() {
    ArgType = ARG_NONE;
    what = CMD_NONE;
    who = 0;
    amount = 0.0f;
    wherePtr = nullptr;
    param = 0;
    actualWhere = kNoPoint;
    gameObjectClass = nullptr;
    weaponClass = nullptr;
    voiceOvers = false;
    fullyPlannedPath = false;
    turnOn = true;
    pointFromTarget = false;
    // Forgotten, not freed: Reset frees nothing.
    (void)mates.release();
}

void AiCmdInfo::Clear() {
    // Must run before Reset, which would otherwise just drop the pointers.
    DeleteUnnamedAiPath(&wherePtr);
    mates.reset();
    Reset();
}

bool AiCmdInfo::HasPoint() const {
    // One coordinate that differs is enough, so a point with a single FLT_MAX component still
    // counts as given.
    return actualWhere.x != FLT_MAX || actualWhere.y != FLT_MAX || actualWhere.z != FLT_MAX;
}

void AiCmdInfo::SetMates(const std::vector<int32_t>* list) {
    if (list)
        mates = std::make_unique<std::vector<int32_t>>(*list);
    else
        mates.reset();
}

bool AiCmdInfo::Save(FileWriter& w) const {
    // Load reads in exactly this order. The mates list is written only when hasMates is true, and
    // that flag precedes it so the reader knows whether to expect it.
    return FileWriteSection(w, "[AiCmdInfo]") && FileWriteInt(w, ArgType, "ArgType") &&
           FileWriteInt(w, what, "what") && FileWriteInt(w, static_cast<int32_t>(who), "who") &&
           FileWritePointer(w, wherePtr, "wherePtr") && FileWriteLong(w, param, "param") &&
           FileWriteVector(w, actualWhere, "actualWhere") && FileWriteBool(w, voiceOvers, "voiceOvers") &&
           FileWriteBool(w, fullyPlannedPath, "fullyPlannedPath") && FileWriteBool(w, turnOn, "turnOn") &&
           FileWriteFloat(w, amount, "amount") && SaveClassId(w, gameObjectClass, "gameObjectClass") &&
           SaveClassId(w, weaponClass, "weaponClass") && FileWriteBool(w, mates != nullptr, "hasMates") &&
           (!mates || FileWriteIntVector(w, *mates, "undef_intvector")) &&
           FileWriteBool(w, pointFromTarget, "pointFromTarget");
}

bool AiCmdInfo::Load(FileReader& r) {
    // Whatever the record held is freed first. A failure further down leaves it partly filled, so
    // callers must heed the result.
    Clear();
    int32_t argType = 0, kind = 0, handle = 0;
    if (!FileReadSection(r, "[AiCmdInfo]") || !FileReadInt(r, argType) || !FileReadInt(r, kind) ||
        !FileReadInt(r, handle))
        return false;
    // Both numbers are checked before they are stored; kind later serves as an index into the name
    // table.
    if (argType < ARG_NONE || argType > ARG_CLASS) return Refuse("ArgType", argType);
    if (kind < 0 || kind >= CMD_COUNT) return Refuse("command kind", kind);
    ArgType = argType;
    what = kind;
    who = static_cast<uint32_t>(handle);
    OdfId objectClassId, weaponClassId;
    bool hasMates = false;
    if (!FileReadPointerOf(r, wherePtr, "AIPath", "AiCmdInfo:where") || !FileReadLong(r, param) ||
        !FileReadVector(r, actualWhere) || !FileReadBool(r, voiceOvers) ||
        !FileReadBool(r, fullyPlannedPath) || !FileReadBool(r, turnOn) || !FileReadFloat(r, amount) ||
        !objectClassId.Load(r) || !weaponClassId.Load(r) || !FileReadBool(r, hasMates))
        return false;
    // Text saves print floats with six digits, which turns the largest float
    // into a slightly smaller one: no real point lies out there.
    if (actualWhere.x >= kTextNoPoint && actualWhere.y >= kTextNoPoint && actualWhere.z >= kTextNoPoint)
        actualWhere = kNoPoint;
    const WeaponListServices& classes = GetWeaponListServices();
    // The file holds ids, not pointers; the classes are looked up again through the registered
    // services.
    gameObjectClass = ClassOfId(objectClassId, classes.buildCraftClass);
    weaponClass = ClassOfId(weaponClassId, classes.getWeaponClass);
    if (hasMates) {
        mates = std::make_unique<std::vector<int32_t>>();
        if (!FileReadIntList(r, *mates)) return false;
    }
    // Older files: a target's point counts as the record's own, as it did.
    if (r.GetVersion() >= kSaveFirstFullGameState && !FileReadBool(r, pointFromTarget)) return false;
    return true;
}

// ---- the vocabulary ----

int32_t CommandKindFromName(const char* text) {
    if (!text) return CMD_COUNT;
    const size_t n = std::strlen(text);
    for (int32_t i = 0; i < CMD_COUNT; ++i)
        if (std::strlen(kCommandNames[i]) == n && strncasecmp(kCommandNames[i], text, n) == 0) return i;
    return CMD_COUNT;
}

const char* CommandKindName(int32_t kind) {
    return kind >= 0 && kind < CMD_COUNT ? kCommandNames[kind] : nullptr;
}

int32_t InteractionKindFromName(const char* text) {
    if (!text) return INTERACTION_COUNT;
    for (int32_t i = 0; i < INTERACTION_COUNT; ++i)
        if (strcasecmp(kInteractionNames[i], text) == 0) return i;
    return INTERACTION_COUNT;
}

// A higher value wins in ChooseBestCommand. Kinds not listed get 2.5.
float GetCommandPriority(int32_t kind) {
    switch (kind) {
        case CMD_NONE:
            return 0.0f;
        case CMD_GO:
        case CMD_GO_SINGLE:
        case CMD_GO_WOK:
        case CMD_WORMHOLE:
        case CMD_GO_WARP:
        case CMD_GO_WARP_SINGLE:
            return 1.0f;
        case CMD_QUEUE:
        case CMD_FOLLOW:
            return 2.0f;
        case CMD_TRANSPORT:
        case CMD_TRANSPORT_SPECIAL:
            return 3.0f;
        case CMD_DOCK:
            return 4.0f;
        case CMD_ATTACK:
        case CMD_ANCHORED_ATTACK:
        case CMD_TRANSPORT_ATTACK:
            return 7.0f;
        case CMD_SPECIAL_ATTACK:
            return 8.0f;
        default:
            return 2.5f;
    }
}

// Picks one kind from how many times each was proposed. Priority decides first: three CMD_GO
// against one CMD_ATTACK gives the attack, 7 over 1. At equal priority the larger count wins, and
// at equal counts the later kind, because of the >=. With all counts zero the result is CMD_COUNT.
int32_t ChooseBestCommand(const int32_t counts[CMD_COUNT]) {
    int32_t bestPriority = -1, bestCount = -1, result = CMD_COUNT;
    for (int32_t i = 0; i < CMD_COUNT; ++i) {
        if (counts[i] == 0) continue;
        // The cast drops the fraction, so 2.5 ranks as 2 here, level with CMD_QUEUE and
        // CMD_FOLLOW, and the count decides between them.
        const int32_t p = static_cast<int32_t>(GetCommandPriority(i));
        if (p > bestPriority || (p == bestPriority && counts[i] >= bestCount)) {
            result = i;
            bestPriority = p;
            bestCount = counts[i];
        }
    }
    return result;
}

// ---- handles ----

GameObject* HandleToGameObject(uint32_t handle) {
    // A null result from the lookup is caught by IsGameObject, so stale handles come out as null.
    GameObject* o = Services().lookup ? Services().lookup(handle) : nullptr;
    return IsGameObject(o) ? o : nullptr;
}

GameObject* HandleToLiveGameObject(uint32_t handle) {
    GameObject* o = HandleToGameObject(handle);
    return o && !IsDead(o) ? o : nullptr;
}

// Skips the game object test, as the craft test is the narrower one.
GameObject* HandleToLiveCraft(uint32_t handle) {
    GameObject* o = Services().lookup ? Services().lookup(handle) : nullptr;
    return o && !IsDead(o) && CastToCraft(o) ? o : nullptr;
}

// A filter, not a conversion: the same pointer comes back, or null when it is no craft.
GameObject* CastToCraft(GameObject* object) {
    return object && Services().isCraft && Services().isCraft(object) ? object : nullptr;
}

// Returned by reference so that the program can install its functions; until then the helpers
// above fall back to their defaults.
TacticalServices& GetTacticalServices() {
    static TacticalServices s_services;
    return s_services;
}

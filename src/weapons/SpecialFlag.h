// Special flags: named tokens a mission script puts on a game object. Each
// has a unique handle, at most one holder (an object carries at most one),
// and restrictions that decide who may take it over when its holder hands
// it on. A flag is saved inside its holder's record and dies with it.
// Threads: main thread. State: simulation state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "object/Entity.h"

class FileReader;
class FileWriter;
class GameObject;
class LogSource;

extern LogSource LOG_SPECIAL_FLAG;

class SpecialFlag {
public:
    enum : uint32_t {
        ACCEPT_TEAM = 0x001,
        ACCEPT_FRIEND = 0x002,
        ACCEPT_HOSTILE = 0x004,
        ACCEPT_NEUTRAL = 0x008,
        ACCEPT_ODF = 0x010,
        ACCEPT_HANDLE = 0x020,
        REQUIRE_TEAM = 0x040,
        REQUIRE_FRIEND = 0x080,
        REQUIRE_HOSTILE = 0x100,
        REQUIRE_NEUTRAL = 0x200,
        REFUSE_ALL = 0x400,
    };
    // "odfRestrict" keeps 31 characters.
    static constexpr size_t kMaxOdfName = 31;

    // A script's new flag: the next handle.
    SpecialFlag();
    // A loaded flag under its saved handle; false in Registered() when that
    // handle is taken already.
    explicit SpecialFlag(uint32_t handle);
    virtual ~SpecialFlag();
    SpecialFlag(const SpecialFlag&) = delete;
    SpecialFlag& operator=(const SpecialFlag&) = delete;

    virtual void Update(float /*dt*/) {}
    virtual bool AcceptsHolder(const GameObject& candidate) const;
    virtual void AttachTo(GameObject& object);
    virtual void DetachFrom(GameObject& object);

    void SetName(const char* text);
    void AddRestrictions(uint32_t bits);
    // False (and nothing added) for a name longer than "odfRestrict" keeps.
    bool AddOdfRestriction(uint32_t bits, const char* name);
    void AddHandleRestriction(uint32_t bits, EntityHandle handle);
    void ClearRestrictions();

    // The record after "FlagHandle": mask and both lists.
    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    static SpecialFlag* Find(uint32_t handle);
    static bool SaveNextHandle(FileWriter& w);
    static bool LoadNextHandle(FileReader& r);
    // The counter starts again with every game.
    static void ResetNextHandle();
    static uint32_t NextHandle();

    uint32_t GetHandle() const { return m_handle; }
    GameObject* GetHolder() const { return m_holder; }
    bool Registered() const { return m_registered; }
    const std::string& GetName() const { return m_name; }
    uint32_t GetRestrictions() const { return m_restrictions; }
    const std::vector<std::string>& GetOdfRestrictions() const { return m_odfRestrictions; }
    const std::vector<EntityHandle>& GetHandleRestrictions() const { return m_handleRestrictions; }

private:
    uint32_t m_handle = 0;
    GameObject* m_holder = nullptr;
    std::string m_name;
    uint32_t m_restrictions = 0;
    std::vector<std::string> m_odfRestrictions;
    std::vector<EntityHandle> m_handleRestrictions;
    bool m_registered = false;
};

// --- the holder's side ---
// The holder hands its flag to the other when the other may take it (the
// reach is the caller's).
void SpecialFlagTryPass(GameObject& holder, GameObject& other);
// The holder's clean-up deletes its flag.
void SpecialFlagDeleteHeld(GameObject& holder);
// The holder's cycle updates its flag.
void SpecialFlagUpdateHeld(GameObject& holder, float dt);
// The holder's record: "FlagHandle" and, with a flag, the flag's record.
bool SpecialFlagSaveHeld(const GameObject& holder, FileWriter& w);
// A non-zero "FlagHandle" read: the flag of that handle reads its record and
// is attached.
bool SpecialFlagLoadHeld(GameObject& holder, FileReader& r, int32_t handle);

// --- the script interface; unknown handles do nothing and give false, 0 or -1 ---
uint32_t ScriptCreateSpecialFlag(uint32_t objectHandle, const char* name);
bool ScriptMoveSpecialFlag(uint32_t flagHandle, uint32_t objectHandle);
uint32_t ScriptSpecialFlagHolder(uint32_t flagHandle);
int32_t ScriptSpecialFlagHolderTeam(uint32_t flagHandle);
int32_t ScriptSpecialFlagHolderPerceivedTeam(uint32_t flagHandle);
bool ScriptSpecialFlagHolderRaceIs(uint32_t flagHandle, const char* race);
bool ScriptHoldsSpecialFlag(uint32_t objectHandle);
bool ScriptAddSpecialFlagRestrictions(uint32_t flagHandle, uint32_t bits);
bool ScriptAddSpecialFlagOdfRestriction(uint32_t flagHandle, uint32_t bits, const char* name);
bool ScriptAddSpecialFlagHandleRestriction(uint32_t flagHandle, uint32_t bits, uint32_t handle);
bool ScriptClearSpecialFlagRestrictions(uint32_t flagHandle);

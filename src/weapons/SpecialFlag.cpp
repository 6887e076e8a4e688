/*
 * Keeps flags that a game object can carry and hand on to another object that meets the flag's
 * restrictions. A registry finds a flag by its handle for the script functions, while holder and
 * flag point at each other; AttachTo and DetachFrom change both pointers together. A flag is
 * deleted through its holder. In a saved game the holder writes the flag's handle and
 * restrictions, and loading makes the flag again under the same handle. LoadNextHandle has to run
 * after the flags are loaded, because it raises the counter above the handles it finds in the
 * registry.
 */
#include "weapons/SpecialFlag.h"

#include <cstring>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/OdfId.h"

LogSource LOG_SPECIAL_FLAG("LOG_SPECIAL_FLAG");

namespace {
// Made on first use, so it does not depend on the order in which statics are built. The map has to
// stay sorted: LoadNextHandle takes its last key as the highest handle.
std::map<uint32_t, SpecialFlag*>& Registry() {
    static std::map<uint32_t, SpecialFlag*> s_flags;
    return s_flags;
}

// Starts at 1 because 0 stands for no flag, both in the saved record and in the script results.
uint32_t& Counter() {
    static uint32_t s_next = 1;
    return s_next;
}

// Every game hands out handles from 1 again.
class SpecialFlagFeature : public GameFeature {
public:
    const char* GetFeatureName() const override { return "SpecialFlagFeature"; }
    void GameOpenPreLoad() override { SpecialFlag::ResetNextHandle(); }
};
SpecialFlagFeature s_feature;

// The cast is unchecked, so m_specialFlag must never hold anything but a SpecialFlag or null.
SpecialFlag* HeldFlag(const GameObject& o) { return static_cast<SpecialFlag*>(o.m_specialFlag); }

GameObject* LiveObject(uint32_t handle) {
    Entity* e = handle ? GetEntityPointerManager().Lookup(handle) : nullptr;
    if (!e || !(e->m_kindFlags & Entity::KIND_GAME_OBJECT)) return nullptr;
    GameObject* o = static_cast<GameObject*>(e);
    return o->IsDead() ? nullptr : o;
}

// Asks the holder's team about the team the candidate appears to be on, whereas the same-team test
// in AcceptsHolder uses the real one.
bool NeutralToward(const GameObject& holder, const GameObject& candidate) {
    const Team* team = GetTeam(holder.GetTeam());
    return team && team->IsNeutralTo(candidate.GetPerceivedTeam());
}
}  // namespace

SpecialFlag::SpecialFlag() : m_handle(Counter()++) {
    m_registered = Registry().emplace(m_handle, this).second;
}

// emplace does not replace an entry, so a handle already in use leaves the new flag unregistered.
// SpecialFlagLoadHeld recognises a duplicate that way.
SpecialFlag::SpecialFlag(uint32_t handle) : m_handle(handle) {
    m_registered = handle != 0 && Registry().emplace(m_handle, this).second;
}

SpecialFlag::~SpecialFlag() {
    // The holder's pointer is cleared only if it still names this flag, and the registry entry
    // only if this flag made it; a rejected duplicate must not erase the entry of the real one.
    if (m_holder && m_holder->m_specialFlag == this) m_holder->m_specialFlag = nullptr;
    if (m_registered) Registry().erase(m_handle);
}

void SpecialFlag::ResetNextHandle() { Counter() = 1; }
uint32_t SpecialFlag::NextHandle() { return Counter(); }

SpecialFlag* SpecialFlag::Find(uint32_t handle) {
    auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : it->second;
}

// REFUSE_ALL and a flag already carried refuse at once, and an empty mask accepts. Otherwise every
// REQUIRE bit set must hold, and after that at least one ACCEPT rule must match as well. With
// REQUIRE_TEAM and ACCEPT_ODF, a teammate of a listed class passes, but a teammate of another
// class does not.
bool SpecialFlag::AcceptsHolder(const GameObject& candidate) const {
    const uint32_t m = m_restrictions;
    if (m & REFUSE_ALL) return false;
    if (candidate.m_specialFlag) return false;
    if (m == 0) return true;
    const GameObject* h = m_holder;
    // Without a holder all four relations are false, so any REQUIRE bit refuses and only the name
    // and handle lists can still accept.
    const bool team = h && candidate.GetTeam() == h->GetTeam();
    const bool friendly = h && h->IsFriendlyTo(candidate);
    const bool hostile = h && h->IsHostileTo(candidate);
    const bool neutral = h && NeutralToward(*h, candidate);
    if ((m & REQUIRE_TEAM) && !team) return false;
    if ((m & REQUIRE_FRIEND) && !friendly) return false;
    if ((m & REQUIRE_HOSTILE) && !hostile) return false;
    if ((m & REQUIRE_NEUTRAL) && !neutral) return false;
    if (((m & ACCEPT_TEAM) && team) || ((m & ACCEPT_FRIEND) && friendly) ||
        ((m & ACCEPT_HOSTILE) && hostile) || ((m & ACCEPT_NEUTRAL) && neutral))
        return true;
    if (m & ACCEPT_ODF)
        for (const std::string& name : m_odfRestrictions) {
            OdfId id;
            id.SetName(name.c_str());
            if (id.Get() == candidate.GetClass().GetOdfId().Get()) return true;
        }
    if (m & ACCEPT_HANDLE)
        for (EntityHandle handle : m_handleRestrictions)
            if (handle == candidate.GetHandle()) return true;
    return false;
}

// Checks nothing: the object must carry no flag, and this flag must already be detached from its
// former holder, or that holder would keep pointing here.
void SpecialFlag::AttachTo(GameObject& object) {
    object.m_specialFlag = this;
    m_holder = &object;
}

void SpecialFlag::DetachFrom(GameObject& object) {
    object.m_specialFlag = nullptr;
    m_holder = nullptr;
}

void SpecialFlag::SetName(const char* text) {
    if (!m_name.empty())
        LLOG(LOG_SPECIAL_FLAG, LOG_LOG, "Changing name from %s to %s.\n", m_name.c_str(), text ? text : "");
    // A copy of the script's text, never used as a format.
    m_name = text ? text : "";
}

void SpecialFlag::AddRestrictions(uint32_t bits) {
    m_restrictions |= bits;
    LLOG(LOG_SPECIAL_FLAG, LOG_LOG, "Restrictions: 0x%x\n", m_restrictions);
}

bool SpecialFlag::AddOdfRestriction(uint32_t bits, const char* name) {
    const char* n = name ? name : "";
    // A longer name would be cut by the saved record and stop matching.
    if (std::strlen(n) > kMaxOdfName) {
        LLOG(LOG_SPECIAL_FLAG, LOG_LOG, "Restriction ODF %.31s... is longer than %d characters: refused.\n",
             n, int(kMaxOdfName));
        return false;
    }
    // Changed only after the name has been accepted, so a refused call leaves the restrictions as
    // they were.
    m_restrictions |= bits;
    m_odfRestrictions.emplace_back(n);
    LLOG(LOG_SPECIAL_FLAG, LOG_LOG, "Restrictions: 0x%x\n", m_restrictions);
    LLOG(LOG_SPECIAL_FLAG, LOG_LOG, "Restriction ODF: %s\n", n);
    return true;
}

// The list is consulted only while ACCEPT_HANDLE is in the mask, so the bits passed here or
// earlier must include it.
void SpecialFlag::AddHandleRestriction(uint32_t bits, EntityHandle handle) {
    m_restrictions |= bits;
    m_handleRestrictions.push_back(handle);
    LLOG(LOG_SPECIAL_FLAG, LOG_LOG, "Restrictions: 0x%x\n", m_restrictions);
}

// An empty mask means no restriction: afterwards any object without a flag is accepted.
void SpecialFlag::ClearRestrictions() {
    m_restrictions = 0;
    m_odfRestrictions.clear();
    m_handleRestrictions.clear();
}

bool SpecialFlag::Save(FileWriter& w) const {
    if (!FileWriteInt(w, static_cast<int32_t>(m_restrictions), "Restrictions") ||
        !FileWriteInt(w, static_cast<int32_t>(m_odfRestrictions.size()), "NumODFRestrictions"))
        return false;
    for (const std::string& name : m_odfRestrictions) {
        // Holds 31 characters and the closing zero, so kMaxOdfName has to stay within that.
        char field[32] = {};
        std::strncpy(field, name.c_str(), sizeof(field) - 1);
        if (!FileWriteString(w, field, int32_t(sizeof(field)), "odfRestrict")) return false;
    }
    if (!FileWriteInt(w, static_cast<int32_t>(m_handleRestrictions.size()), "NumHandleRestrictions"))
        return false;
    for (EntityHandle h : m_handleRestrictions)
        if (!FileWriteInt(w, static_cast<int32_t>(h), "handleRestrict")) return false;
    return true;
}

// Reads the fields in the order Save writes them, so the two must change together. A failure can
// leave the flag partly filled, and SpecialFlagLoadHeld then deletes it.
bool SpecialFlag::Load(FileReader& r) {
    int32_t mask = 0, names = 0;
    if (!FileReadInt(r, mask) || !FileReadInt(r, names)) return false;
    // Each name takes at least one byte: a count beyond the bytes left is a damaged file.
    if (names < 0 || names > r.Remaining()) {
        LERROR("special flag %08x: %d restriction names with %lld bytes left: refused\n", m_handle, names,
               static_cast<long long>(r.Remaining()));
        return false;
    }
    m_restrictions = static_cast<uint32_t>(mask);
    m_odfRestrictions.clear();
    for (int32_t i = 0; i < names; ++i) {
        char field[32] = {};
        if (!FileReadString(r, field, int32_t(sizeof(field)))) return false;
        // Closes the text even if the stored field fills all 32 bytes.
        field[sizeof(field) - 1] = 0;
        m_odfRestrictions.emplace_back(field);
    }
    int32_t handles = 0;
    if (!FileReadInt(r, handles)) return false;
    if (handles < 0 || handles > r.Remaining()) {
        LERROR("special flag %08x: %d restriction handles with %lld bytes left: refused\n", m_handle, handles,
               static_cast<long long>(r.Remaining()));
        return false;
    }
    m_handleRestrictions.clear();
    for (int32_t i = 0; i < handles; ++i) {
        int32_t h = 0;
        if (!FileReadInt(r, h)) return false;
        m_handleRestrictions.push_back(static_cast<EntityHandle>(h));
    }
    return true;
}

bool SpecialFlag::SaveNextHandle(FileWriter& w) {
    return FileWriteInt(w, static_cast<int32_t>(Counter()), "SpecialFlagNextHandle");
}

bool SpecialFlag::LoadNextHandle(FileReader& r) {
    int32_t next = 0;
    if (!FileReadInt(r, next)) return false;
    // Above every loaded handle, whatever the file says.
    uint32_t floor = 1;
    if (!Registry().empty()) floor = Registry().rbegin()->first + 1;
    // With 7 as the highest loaded handle, a stored 5 becomes 8, while a stored 12 is kept.
    Counter() = static_cast<uint32_t>(next) > floor ? static_cast<uint32_t>(next) : floor;
    return true;
}

// --- the holder's side ---

void SpecialFlagTryPass(GameObject& holder, GameObject& other) {
    SpecialFlag* flag = HeldFlag(holder);
    // The question comes before the detach because the team relations are judged against the
    // present holder.
    if (!flag || &other == &holder || !flag->AcceptsHolder(other)) return;
    flag->DetachFrom(holder);
    flag->AttachTo(other);
}

void SpecialFlagDeleteHeld(GameObject& holder) {
    SpecialFlag* flag = HeldFlag(holder);
    // Cleared before the delete, so the destructor finds nothing left to undo on the holder.
    // Deleting null does nothing.
    holder.m_specialFlag = nullptr;
    delete flag;
}

void SpecialFlagUpdateHeld(GameObject& holder, float dt) {
    if (SpecialFlag* flag = HeldFlag(holder)) flag->Update(dt);
}

bool SpecialFlagSaveHeld(const GameObject& holder, FileWriter& w) {
    const SpecialFlag* flag = HeldFlag(holder);
    // A 0 tells the loader that no flag record follows.
    if (!FileWriteInt(w, flag ? static_cast<int32_t>(flag->GetHandle()) : 0, "FlagHandle")) return false;
    return !flag || flag->Save(w);
}

// The caller has already read the handle and must not pass 0, which is never registered and would
// be refused as a duplicate.
bool SpecialFlagLoadHeld(GameObject& holder, FileReader& r, int32_t handle) {
    auto* flag = new SpecialFlag(static_cast<uint32_t>(handle));
    if (!flag->Registered()) {
        LERROR("special flag %08x is loaded twice: the saved game is refused\n", unsigned(handle));
        delete flag;
        return false;
    }
    if (!flag->Load(r)) {
        delete flag;
        return false;
    }
    // The old flag goes only after the new record has been read in full, so a failed load leaves
    // the holder as it was.
    if (holder.m_specialFlag) SpecialFlagDeleteHeld(holder);
    flag->AttachTo(holder);
    return true;
}

// --- the script interface ---

uint32_t ScriptCreateSpecialFlag(uint32_t objectHandle, const char* name) {
    GameObject* o = LiveObject(objectHandle);
    // An object carries at most one flag.
    if (!o || o->m_specialFlag) return 0;
    auto* flag = new SpecialFlag();
    flag->SetName(name);
    flag->AttachTo(*o);
    return flag->GetHandle();
}

bool ScriptMoveSpecialFlag(uint32_t flagHandle, uint32_t objectHandle) {
    SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    GameObject* o = LiveObject(objectHandle);
    // Everything is checked before the detach, so a refused move leaves the flag where it is. A
    // move to the present holder is refused too, as that object already carries a flag.
    // AcceptsHolder is not asked: a script may move a flag against its restrictions.
    if (!flag || !o || o->m_specialFlag) return false;
    if (flag->GetHolder()) flag->DetachFrom(*flag->GetHolder());
    flag->AttachTo(*o);
    return true;
}

uint32_t ScriptSpecialFlagHolder(uint32_t flagHandle) {
    const SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    // An unknown flag and one without a holder both give 0; the team queries below give -1 for
    // both.
    return flag && flag->GetHolder() ? flag->GetHolder()->GetHandle() : 0;
}

int32_t ScriptSpecialFlagHolderTeam(uint32_t flagHandle) {
    const SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    return flag && flag->GetHolder() ? flag->GetHolder()->GetTeam() : -1;
}

int32_t ScriptSpecialFlagHolderPerceivedTeam(uint32_t flagHandle) {
    const SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    return flag && flag->GetHolder() ? flag->GetHolder()->GetPerceivedTeam() : -1;
}

bool ScriptSpecialFlagHolderRaceIs(uint32_t flagHandle, const char* race) {
    const SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    const GameObject* h = flag ? flag->GetHolder() : nullptr;
    return h && h->m_race && race && std::strcmp(h->m_race->name, race) == 0;
}

bool ScriptHoldsSpecialFlag(uint32_t objectHandle) {
    const GameObject* o = LiveObject(objectHandle);
    return o && o->m_specialFlag;
}

bool ScriptAddSpecialFlagRestrictions(uint32_t flagHandle, uint32_t bits) {
    SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    if (flag) flag->AddRestrictions(bits);
    return flag != nullptr;
}

bool ScriptAddSpecialFlagOdfRestriction(uint32_t flagHandle, uint32_t bits, const char* name) {
    SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    // False for an unknown flag as well as for a name that is too long.
    return flag && flag->AddOdfRestriction(bits, name);
}

bool ScriptAddSpecialFlagHandleRestriction(uint32_t flagHandle, uint32_t bits, uint32_t handle) {
    SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    if (flag) flag->AddHandleRestriction(bits, handle);
    return flag != nullptr;
}

bool ScriptClearSpecialFlagRestrictions(uint32_t flagHandle) {
    SpecialFlag* flag = SpecialFlag::Find(flagHandle);
    if (flag) flag->ClearRestrictions();
    return flag != nullptr;
}

/*
 * Keeps one process-wide array that pairs a craft class with a weapon class list per team, and
 * writes it to and reads it from saved games. Class pointers can't go into a file, so saving turns
 * each into its id, and loading turns the ids back through the callbacks held here. Those
 * callbacks must therefore be set before a load, or no id resolves and the entries are dropped.
 * Saving and loading must keep the same field order.
 */
#include "services/WeaponLists.h"

#include "core/LLog.h"
#include "core/LMemory.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ObjectClassFactory.h"
#include "services/OdfId.h"

namespace {

WeaponListServices s_weaponServices;

class WeaponLists : public LDebugMemory::CleanupCallback {
public:
    void Cleanup() override { Clear(); }
    void Clear() {
        for (WeaponListEntry* entry : m_entries) delete entry;
        m_entries.FreeStorage();
    }
    LDynArrayBase<WeaponListEntry*> m_entries;
};

WeaponLists& TheWeaponLists() {
    // The object is never deleted, so no static destructor runs on it at exit and references to
    // its array stay valid.
    static WeaponLists* s_lists = new WeaponLists;  // emptied by the memory system's cleanup
    return *s_lists;
}

}  // namespace

void SetWeaponListServices(const WeaponListServices& services) { s_weaponServices = services; }
const WeaponListServices& GetWeaponListServices() { return s_weaponServices; }

ObjectClass* ClassOfId(OdfId id, ObjectClass* (*build)(OdfId)) {
    // Valid ids run from 1 to the table's count inclusive: with 500 ids, 500 is built and 501
    // gives null.
    if (id.Get() == 0 || id.Get() > static_cast<uint32_t>(OdfIdCount()) || !build) return nullptr;
    return build(id);
}

LDynArrayBase<WeaponListEntry*>& GetWeaponLists() { return TheWeaponLists().m_entries; }

void ClearWeaponLists() { TheWeaponLists().Clear(); }

bool WeaponListContains(int team, const ObjectClass* weaponClass) {
    if (team < 0 || team >= WeaponListEntry::kTeams) return false;
    for (const WeaponListEntry* entry : GetWeaponLists())
        for (const ObjectClass* weapon : entry->m_weapons[team])
            if (weapon == weaponClass) return true;
    return false;
}

bool SaveWeaponLists(FileWriter& writer) {
    if (!writer.IsSavedGame()) return true;
    const LDynArrayBase<WeaponListEntry*>& lists = GetWeaponLists();
    // A failed write is remembered, but the loops still run to the end.
    bool ok = true;
    int32_t count = lists.Count();
    ok &= FileWriteInts(writer, &count, 4, "numEntries");
    for (const WeaponListEntry* entry : lists) {
        const OdfId craftId = entry->m_craftClass ? entry->m_craftClass->GetOdfId() : OdfId();
        ok &= craftId.Save(writer, "m_pCraftClass");
        // No team number is written, only nine counted lists in team order, empty ones included,
        // so changing kTeams changes the file format.
        for (const LDynArrayBase<ObjectClass*>& weapons : entry->m_weapons) {
            int32_t n = weapons.Count();
            ok &= FileWriteInts(writer, &n, 4, "numEntries");
            for (const ObjectClass* weapon : weapons) {
                const OdfId weaponId = weapon ? weapon->GetOdfId() : OdfId();
                ok &= weaponId.Save(writer, "weaponClass");
            }
        }
    }
    return ok;
}

bool LoadWeaponLists(FileReader& reader) {
    if (!reader.IsSavedGame()) return true;
    // Emptied before the count is read, so a bad count leaves no entries from the previous game.
    ClearWeaponLists();
    LDynArrayBase<WeaponListEntry*>& lists = GetWeaponLists();
    int32_t count = 0;
    if (!FileReadInts(reader, &count, 4)) return false;
    // Every entry takes bytes of the file, so a count beyond them is corrupt.
    if (count < 0 || count > reader.Remaining()) {
        LWARN("LoadWeaponLists(): %d entries do not fit the file\n", count);
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        OdfId craftId;
        if (!craftId.Load(reader)) ok = false;
        // GameObjectClass::BuildRuntimeClass (game object model) builds the record.
        ObjectClass* craftClass = (craftId.Get() != 0 && s_weaponServices.buildCraftClass)
                                      ? s_weaponServices.buildCraftClass(craftId)
                                      : nullptr;
        if (!craftClass) ok = false;
        // With an unknown craft class the entry's nine lists are still read and thrown away, so
        // that the next entry starts at the right place in the file.
        WeaponListEntry* entry = craftClass ? new WeaponListEntry : nullptr;
        if (entry) entry->m_craftClass = craftClass;
        for (int team = 0; team < WeaponListEntry::kTeams; ++team) {
            int32_t n = 0;
            if (!FileReadInts(reader, &n, 4) || n < 0 || n > reader.Remaining()) {
                LWARN("LoadWeaponLists(): bad weapon count in entry %d\n", i);
                // This entry is not in the array yet, so nothing else would free it; entries
                // finished earlier stay in the array.
                delete entry;
                return false;
            }
            for (int32_t k = 0; k < n; ++k) {
                OdfId weaponId;
                if (!weaponId.Load(reader)) ok = false;
                // WeaponClass::GetWeaponClass (weapons) resolves the record.
                ObjectClass* weapon = (weaponId.Get() != 0 && s_weaponServices.getWeaponClass)
                                          ? s_weaponServices.getWeaponClass(weaponId)
                                          : nullptr;
                if (!weapon) {
                    ok = false;
                    // Only this weapon is left out: of three ids with one unknown, two are kept
                    // and the result is false.
                    continue;
                }
                if (entry) entry->m_weapons[team].AddPointer(weapon);
            }
        }
        if (entry) lists.AddPointer(entry);
    }
    return ok;
}

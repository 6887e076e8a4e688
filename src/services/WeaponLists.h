// The weapon classes each team's craft of one class carry: a global array of
// craft classes and their per-team weapon lists that saved games carry, and
// what loading needs of the class records.
// Threads: main thread only.
// State: simulation state saved with the game.
#pragma once

#include "core/LDynArray.h"
#include "services/OdfId.h"

class FileReader;
class FileWriter;
class ObjectClass;

// The weapon classes each team's craft of one class carry.
struct WeaponListEntry {
    static constexpr int kTeams = 9;

    ObjectClass* m_craftClass = nullptr;
    LDynArrayBase<ObjectClass*> m_weapons[kTeams];
};

// What loading needs of the class records.
struct WeaponListServices {
    // GameObjectClass::BuildRuntimeClass (game object model): the craft class
    // record of an id, built once; null when unknown.
    ObjectClass* (*buildCraftClass)(OdfId id) = nullptr;
    // WeaponClass::GetWeaponClass (weapons): the weapon class record of an id.
    ObjectClass* (*getWeaponClass)(OdfId id) = nullptr;
};
void SetWeaponListServices(const WeaponListServices& services);
// The class record of an id read from a file or a peer: none for 0, for an
// id past the id table or without the builder.
ObjectClass* ClassOfId(OdfId id, ObjectClass* (*build)(OdfId));
const WeaponListServices& GetWeaponListServices();

// The global array; entries are owned by it.
LDynArrayBase<WeaponListEntry*>& GetWeaponLists();
void ClearWeaponLists();
// True when any craft class's list for the team holds the weapon class.
bool WeaponListContains(int team, const ObjectClass* weaponClass);
// Only in a full saved game (the stream's saved-game flag); otherwise
// nothing happens and the result is true. Loading empties the array first
// and reads every entry; false when any entry failed.
bool SaveWeaponLists(FileWriter& writer);
bool LoadWeaponLists(FileReader& reader);

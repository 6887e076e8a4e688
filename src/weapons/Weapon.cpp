#include "weapons/Weapon.h"

#include <algorithm>
#include <cstring>

#include "services/File.h"
#include "services/FileReader.h"

namespace {
std::vector<WeaponClass*>& Registered() {
    static std::vector<WeaponClass*> s_list;
    return s_list;
}
}  // namespace

WeaponClass* WeaponClass::GetWeaponClass(OdfId id) {
    // Call site: the weapon class factory builds the record of the file.
    for (WeaponClass* c : Registered())
        if (c->m_odfId == id) return c;
    return nullptr;
}

void WeaponClass::Register(WeaponClass* weaponClass) { Registered().push_back(weaponClass); }

void WeaponClass::Unregister(WeaponClass* weaponClass) {
    std::vector<WeaponClass*>& list = Registered();
    list.erase(std::remove(list.begin(), list.end(), weaponClass), list.end());
}

bool WeaponClass::IsSameKind(const WeaponClass& other) const {
    return std::strncmp(m_kindTag, other.m_kindTag, 4) == 0 && m_ordnanceClass == other.m_ordnanceClass;
}

bool Weapon::Save(FileWriter& w) const {
    return FileWriteBool(w, m_active, "active") && FileWriteInt(w, m_ammo, "ammo") &&
           FileWriteFloat(w, m_specialTime, "specialTime");
}

bool Weapon::Load(FileReader& r) {
    return FileReadBool(r, m_active) && FileReadInt(r, m_ammo) && FileReadFloat(r, m_specialTime);
}

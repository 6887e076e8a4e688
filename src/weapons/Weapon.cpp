#include "weapons/Weapon.h"

#include <algorithm>
#include <cstring>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "object/GameObjectClass.h"
#include "scene/Quarn3D_Database.h"
#include "services/File.h"
#include "services/GameClock.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "weapons/OrdnanceClass.h"

float cfg_weaponRange = 2.5f;
float cfg_weaponRangeWeight = 1.0f;

namespace {
LogSource& MissingHardPoints() {
    static LogSource s_log("MissingHardPoints");
    return s_log;
}
}  // namespace

std::vector<Weapon*>& Weapon::GlobalWeaponList() {
    static std::vector<Weapon*> s_list;
    return s_list;
}

Weapon::Weapon(WeaponClass* weaponClass, GameObject* owner, const std::vector<std::string>& hardpointNames,
               bool local)
    : m_class(weaponClass), m_isLocal(local) {
    if (!local) GlobalWeaponList().push_back(this);
    m_ownerHandle = owner ? owner->GetHandle() : 0;
    m_ordnanceClass = weaponClass->m_ordnanceClass;
    // Call site: OrdnanceClass::Preload of the ordnance class (render layer).
    m_currentOrdnanceCount = weaponClass->m_ordnanceCapacity != 0 ? weaponClass->m_ordnanceCapacity : -1;
    m_weaponFleet = -1;

    Quarn3D_Database* model = owner ? owner->GetRootNode() : nullptr;
    for (const std::string& entry : hardpointNames) {
        std::string name = entry;
        float halfAngle = weaponClass->m_fireArc;
        const size_t comma = name.find(',');
        if (comma != std::string::npos) {
            halfAngle =
                static_cast<float>(std::atof(name.c_str() + comma + 1)) * WeaponClass::kDegreesToHalfAngle;
            name.resize(comma);
        }
        Quarn3D_Node* node = model ? model->FindNodeByType(name.c_str(), QUARN3D_ELEMENT_NODE) : nullptr;
        if (node) {
            m_hardpoints.emplace_back(node, halfAngle);
            continue;
        }
        char className[64] = "";
        if (owner) owner->GetClass().GetOdfId().GetBaseName(className, sizeof(className));
        LLOG_LOG(MissingHardPoints(), "Missing hardpoint %s on %s (%s).", name.c_str(),
                 owner && owner->GetName() ? owner->GetName() : "", className);
    }

    m_triggered = false;
    SRandom* random = local ? g_freeRandom : g_syncRandom;
    m_shotTimer = (random ? random->RandScaled(1.0f) : 0.0f) * weaponClass->m_shotDelay;
    m_specialDurationTimer = weaponClass->m_specialDurationTimer;
    m_specialCooldownTimer = 0.0f;
}

Weapon::~Weapon() {
    // Call site: looping sounds 1 and 2 stop at once (audio, with the firing step).
    std::vector<Weapon*>& list = GlobalWeaponList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
}

void Weapon::SetOwner(GameObject* owner) { m_ownerHandle = owner ? owner->GetHandle() : 0; }

void Weapon::SetTargetObject(GameObject* target) {
    m_targetHandle = target ? target->GetHandle() : 0;
    // Call site: the trigger trace line (the firing step).
    m_triggered = !target || m_targetHandle != 0;
    m_lastTriggerTime = GameClockGetTime();
}

void Weapon::SetTargetPoint(const Vector3& point) {
    m_triggered = true;
    m_targetHandle = 0;
    m_targetPos = point;
}

bool Weapon::Save(FileWriter& w) const {
    return FileWriteFloat(w, m_shotTimer, "m_shotTimer") && FileWriteBool(w, m_on, "m_on") &&
           FileWriteBool(w, m_isExtra, "m_isExtra") && FileWriteInt(w, m_weaponFleet, "m_weaponFleet") &&
           FileWriteBool(w, m_isRemovable, "m_isRemovable") &&
           FileWriteInt(w, static_cast<int32_t>(m_targetHandle), "WeaponTargetHandle") &&
           FileWriteFloat(w, m_specialDurationTimer, "m_specialDurationTimer") &&
           FileWriteFloat(w, m_specialCooldownTimer, "m_specialCooldownTimer") &&
           FileWriteInt(w, m_currentOrdnanceCount, "m_currentOrdnanceCount");
}

bool Weapon::Load(FileReader& r) {
    int32_t target = 0;
    if (!(FileReadFloat(r, m_shotTimer) && FileReadBool(r, m_on) && FileReadBool(r, m_isExtra) &&
          FileReadInt(r, m_weaponFleet) && FileReadBool(r, m_isRemovable) && FileReadInt(r, target) &&
          FileReadFloat(r, m_specialDurationTimer) && FileReadFloat(r, m_specialCooldownTimer)))
        return false;
    m_targetHandle = static_cast<EntityHandle>(target);
    if (r.GetVersion() >= 3015 && !FileReadInt(r, m_currentOrdnanceCount)) return false;
    return true;
}

GameObject* Weapon::GetOwnerCraft() const {
    Entity* e = m_ownerHandle ? GetEntityPointerManager().Lookup(m_ownerHandle) : nullptr;
    if (!e || !(e->m_kindFlags & Entity::KIND_GAME_OBJECT)) return nullptr;
    GameObject* o = static_cast<GameObject*>(e);
    return o->IsDead() ? nullptr : o;
}

float Weapon::GetRange() const {
    const float base = cfg_weaponRange * m_class->m_range;
    GameObject* owner = GetOwnerCraft();
    ShipSystem* weapons = owner ? owner->GetSystem(4) : nullptr;
    if (!weapons) return 0.0f;
    const float w = cfg_weaponRangeWeight;
    const float r = (static_cast<float>(weapons->m_level) / 2000.0f) * w * base + base * (1.0f - w);
    return r * weapons->GetPerformance();
}

bool Weapon::CanFireAtObject(GameObject* target) const {
    GameObject* owner = target ? GetOwnerCraft() : nullptr;
    if (!owner || m_hardpoints.empty()) return false;
    const float reach = GetRange() + target->GetRadius() + owner->GetRadius();
    const Vector3 d = target->GetSphere().centre - owner->GetSphere().centre;
    return d.LengthSquared() <= reach * reach;
}

float Weapon::GetHitChance(GameObject* target) const {
    float chance = m_class->m_hitChance.GetDefault();
    if (target) m_class->m_hitChance.Find(static_cast<int32_t>(target->GetClass().GetOdfId().Get()), chance);
    return chance;
}

#include "weapons/TechAssim.h"

#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/WeaponSystem.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"
#include "terrain/Producer.h"
#include "terrain/ResearchStation.h"

namespace {
TechAssimWeaponClass s_techAssimPrototype;

// The research station the weapon sits on, or null.
ResearchStation* StationOf(const Weapon& weapon) {
    return dynamic_cast<ResearchStation*>(weapon.GetOwnerCraft());
}

bool BeingTakenApart(const Craft& craft) { return craft.m_beingAssimilated || craft.m_decommissionID != -1; }

// The queue's place on the owner: its "repair" node's point and forward
// axis in the owner's frame; a station's "dock" without it (the starter
// stations have no repair node); the owner's centre and bow without either.
void RepairPlace(GameObject* owner, Vector3& point, Vector3& direction) {
    point = Vector3(0.0f, 0.0f, 0.0f);
    direction = Vector3(0.0f, 0.0f, 1.0f);
    Quarn3D_Database* model = owner ? owner->GetRootNode() : nullptr;
    Quarn3D_Node* node = model ? model->FindNodeByType("repair", QUARN3D_NODE_GROUP) : nullptr;
    if (!node && model) node = model->FindNodeByType("dock", QUARN3D_NODE_GROUP);
    if (!node) return;
    Matrix34 local;
    node->GetWorldMatrix(local);
    point = local.GetRow(3);
    direction = local.GetRow(2);
}
}  // namespace

int32_t TechAssimKindPrototypeCount() { return 1; }

TechAssimWeaponClass::TechAssimWeaponClass() {
    m_kindTag = kTag;
    m_needTarget = true;
}

TechAssimWeaponClass::TechAssimWeaponClass(const TechAssimWeaponClass& base, ParameterDB& file)
    : WeaponClass(base, file) {
    for (int32_t i = 0;; ++i) {
        char key[32];
        std::snprintf(key, sizeof(key), "assignClass%d", i);
        OdfId id;
        if (!file.GetOdfId(key, id)) break;
        if (i == kMaxAssignClasses) {
            LWARN("%s: more than %d \"assignClass\" keys; the rest are left out\n", file.FileName(),
                  kMaxAssignClasses);
            break;
        }
        m_assignClasses.push_back(id);
    }
}

ObjectClass* TechAssimWeaponClass::DeriveFromOdf(ParameterDB& file) {
    return new TechAssimWeaponClass(*this, file);
}

Weapon* TechAssimWeaponClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new TechAssimWeapon(this, owner, hardpoints, false);
}

WeaponClass* AssimilatableWeaponOf(const GameObject& object, int32_t team) {
    const WeaponSystem* weapons =
        object.IsCraft() ? static_cast<const Craft&>(object).GetWeaponSystem() : nullptr;
    if (!weapons) return nullptr;
    for (Weapon* w : weapons->GetWeapons()) {
        WeaponClass* c = w ? w->GetClass() : nullptr;
        if (!c || !c->m_assimilatable[0] || c->m_weaponType != WeaponClass::SPECIAL) continue;
        // Call site: the team has the weapon's technology already
        // (TeamHasTechnology, the rules' global technology list, which this
        // game does not keep). A team has learnt the weapon while one of its
        // research pods was researched from it, so that the craft whose
        // research has ended is taken apart rather than researched again.
        if (ResearchPod::TeamHasAssimilated(team, c->GetOdfId())) continue;
        return c;
    }
    return nullptr;
}

bool TechAssimWeaponClass::CanTarget(GameObject* owner, GameObject* target) const {
    if (!WeaponClass::CanTarget(owner, target) || !target || !target->IsCraft()) return false;
    const auto& craft = *static_cast<const Craft*>(target);
    return !craft.dorvathState && craft.m_canBeDecommissioned &&
           AssimilatableWeaponOf(craft, owner ? owner->GetTeam() : -1) != nullptr;
}

// --- the queue ---

TechAssimQueueManager::TechAssimQueueManager(TechAssimWeapon& weapon, GameObject* owner, const Vector3& point,
                                             const Vector3& direction)
    : OrientedQueueManager(owner, point, direction, 0), m_weapon(weapon) {}

TechAssimQueueManager::~TechAssimQueueManager() {
    // A craft taken apart at the front goes with the queue.
    if (Craft* front = GetFrontCraft(); front && BeingTakenApart(*front)) front->CompleteDecommission();
}

void TechAssimQueueManager::Add(Craft& craft) {
    if (craft.queueStage == 3) return;
    OrientedQueueManager::Add(craft);
}

void TechAssimQueueManager::Simulate(float dt) {
    OrientedQueueManager::Simulate(dt);
    Craft* front = GetFrontCraft();
    if (!front || m_weapon.ProcessCraft(*front)) return;
    if (!BeingTakenApart(*front)) {
        // Taken apart over its decommission time; the craft's own step
        // ends it and takes it out of play.
        front->m_beingAssimilated = 1;
        front->StartDecommission();
    } else if (front->m_recycleTimer <= 0.0f) {
        mPopFrontElement();
        front->CompleteDecommission();
    }
}

// --- the weapon ---

TechAssimWeapon::TechAssimWeapon(WeaponClass* weaponClass, GameObject* owner,
                                 const std::vector<std::string>& hardpoints, bool local)
    : Weapon(weaponClass, owner, hardpoints, local) {
    Vector3 point, direction;
    RepairPlace(owner, point, direction);
    m_queue = std::make_unique<TechAssimQueueManager>(*this, owner, point, direction);
}

TechAssimWeapon::~TechAssimWeapon() = default;

void TechAssimWeapon::Simulate(float dt) {
    m_queue->Simulate(dt);
    if (GetOwnerCraft() && m_triggered) FireHit(nullptr, false);
    m_triggered = false;
}

void TechAssimWeapon::FireHit(Quarn3D_Node*, bool) {
    GameObject* target = GetTargetCraft();
    GameObject* owner = GetOwnerCraft();
    if (!target || !owner || !target->IsCraft()) return;
    target->SetCommand(AiCmdInfo(CMD_WEAPON_QUEUE, owner, nullptr, m_class, true, nullptr, false));
}

bool TechAssimWeapon::ProcessCraft(Craft& craft) {
    if (BeingTakenApart(craft)) return false;
    ResearchStation* station = StationOf(*this);
    WeaponClass* w = station ? AssimilatableWeaponOf(craft, station->GetTeam()) : nullptr;
    if (m_lastPod && m_lastWeaponClass && m_lastWeaponClass != w) {
        // Another weapon at the front: the research under way is given up.
        m_lastPod = nullptr;
        m_lastWeaponClass = nullptr;
        if (station) station->CancelBuild();
        m_cancelled = false;
        return true;
    }
    if (!w || !station) return false;
    if (station->IsBusy()) return true;
    if (!m_lastPod) {
        char file[80];
        std::snprintf(file, sizeof(file), "%s.odf", w->m_assimilatable);
        m_lastPod = GameObjectClass::BuildRuntimeClassByName(file);
        if (!m_lastPod) {
            LWARN("%s: \"assimilatable\" %s names no class; the craft is taken apart without research\n",
                  w->GetOdfId().GetName(), w->m_assimilatable);
            return false;
        }
        station->Enqueue(m_lastPod);
        station->StartBuild();
        station->SetAssimilatedWeapon(w->GetOdfId());
        m_lastWeaponClass = w;
        return true;
    }
    if (m_cancelled) {
        station->CancelBuild();
        m_lastPod = nullptr;
        m_lastWeaponClass = nullptr;
        m_cancelled = false;
        return false;
    }
    // The research has ended: its weapon goes to the assign classes.
    m_lastPod = nullptr;
    if (m_lastWeaponClass) AssignWeaponToClasses(m_lastWeaponClass->GetOdfId(), station->GetTeam());
    m_lastWeaponClass = nullptr;
    return true;
}

void TechAssimWeapon::AssignWeaponToClasses(OdfId weaponClass, int32_t team) {
    WeaponClass* learnt = WeaponClass::GetWeaponClass(weaponClass);
    for (OdfId id : static_cast<const TechAssimWeaponClass*>(m_class)->m_assignClasses) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClass(id);
        // The assignment itself changes nothing in this game: the classes
        // are made ready (loaded) for the team and the weapon.
        (void)c;
        (void)team;
        (void)learnt;
    }
}

bool TechAssimWeapon::Save(FileWriter& w) const {
    if (!Weapon::Save(w)) return false;
    if (!w.IsSavedGame()) return true;
    const OdfId pod = m_lastPod ? m_lastPod->GetOdfId() : OdfId();
    const OdfId weapon = m_lastWeaponClass ? m_lastWeaponClass->GetOdfId() : OdfId();
    return m_queue->Save(w) && FileWriteBool(w, m_lastPod != nullptr, "undef_bool") &&
           (!m_lastPod || pod.Save(w, "lastPod")) &&
           FileWriteBool(w, m_lastWeaponClass != nullptr, "undef_bool") &&
           (!m_lastWeaponClass || weapon.Save(w, "lastWeaponClass"));
}

bool TechAssimWeapon::Load(FileReader& r) {
    if (!Weapon::Load(r)) return false;
    if (!r.IsSavedGame() || r.GetVersion() < kSaveFirstFullGameState) return true;
    bool hasPod = false, hasWeapon = false;
    OdfId pod, weapon;
    if (!m_queue->Load(r) || !FileReadBool(r, hasPod) || (hasPod && !pod.Load(r)) ||
        !FileReadBool(r, hasWeapon) || (hasWeapon && !weapon.Load(r)))
        return false;
    m_lastPod = hasPod ? GameObjectClass::BuildRuntimeClass(pod) : nullptr;
    if (hasPod && !m_lastPod) LWARN("Tech assimilation: the saved \"lastPod\" names no class; cleared\n");
    m_lastWeaponClass = hasWeapon ? WeaponClass::GetWeaponClass(weapon) : nullptr;
    if (hasWeapon && !m_lastWeaponClass)
        LWARN("Tech assimilation: the saved \"lastWeaponClass\" names no weapon class; cleared\n");
    return true;
}

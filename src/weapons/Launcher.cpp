/*
 * Turns the firing step's hits and misses into launched ordnance for three weapon kinds. Each
 * record class tags its kind, derives a further record from a parameter file and makes weapons
 * that keep a pointer to it. A shot first gets a frame, either the hardpoint's own or one turned
 * along a computed direction, and then goes to one of the base weapon's fire calls: at an object,
 * at a point or without a target.
 */
#include "weapons/Launcher.h"

#include "core/Matrix34.h"
#include "object/GameObject.h"
#include "weapons/Cannon.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"

// --- torpedo launcher ---

LauncherClass::LauncherClass() { m_kindTag = MakeKindTag("LNCH"); }

ObjectClass* LauncherClass::DeriveFromOdf(ParameterDB& file) { return new LauncherClass(*this, file); }

// Passes false for the local flag; NewWeaponLocal is the way to set it.
Weapon* LauncherClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new Launcher(this, owner, hardpoints, false);
}

Weapon* LauncherClass::NewWeaponLocal(GameObject* owner, const std::vector<std::string>& hardpoints,
                                      bool local) {
    return new Launcher(this, owner, hardpoints, local);
}

bool LauncherClass::CanTarget(GameObject* owner, GameObject* target) const {
    if (!m_ordnanceClass) return false;
    // A null target still reaches the ordnance's test, with the origin standing in for its
    // position.
    return m_ordnanceClass->CanTarget(owner, target,
                                      target ? target->GetPosition() : Vector3(0.0f, 0.0f, 0.0f));
}

float Launcher::GetRange() const {
    const float range = Weapon::GetRange();
    // Only the torpedo launcher type with an owner craft gets the enhancer's factor: a range of
    // 800 with a factor of 1.5 gives 1200.
    if (m_class->m_weaponType == WeaponClass::TORPEDO_LAUNCHER)
        if (GameObject* owner = GetOwnerCraft()) return range * WeaponEnhancerRangeFactor(owner);
    return range;
}

// A target craft wins over a target point; with neither, nothing is launched.
void Launcher::FireHit(Quarn3D_Node* hardpoint, bool local) {
    Matrix34 frame;
    if (GameObject* target = GetTargetCraft()) {
        // Along the tube: the torpedo turns onto its target by itself.
        HardpointFrame(hardpoint, frame);
        FireAtObject(target, hardpoint, frame, local);
    } else if (m_class->m_targetLocation) {
        // A point can't be homed on like a craft, so this shot is aimed from the start.
        ShotFrame(hardpoint, AimDirection(hardpoint, m_ordnanceClass ? m_ordnanceClass->m_shotSpeed : 0.0f),
                  frame);
        FireAtPoint(m_targetPos, hardpoint, frame, local);
    }
}

void Launcher::FireMiss(Quarn3D_Node* hardpoint, bool local) {
    Matrix34 frame;
    HardpointFrame(hardpoint, frame);
    FireWithoutTarget(hardpoint, frame, local);
}

// --- mine layer ---

MineLayerClass::MineLayerClass() {
    m_kindTag = MakeKindTag("MLAY");
    // FireHit launches without asking for a target.
    m_needTarget = false;
}

ObjectClass* MineLayerClass::DeriveFromOdf(ParameterDB& file) { return new MineLayerClass(*this, file); }

Weapon* MineLayerClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new MineLayer(this, owner, hardpoints, false);
}

void MineLayer::FireHit(Quarn3D_Node* hardpoint, bool local) {
    Matrix34 frame;
    HardpointFrame(hardpoint, frame);
    // A mine is laid at no target, so no target fire fills its damage
    // record: it takes its layer's damage here, or it would strike for 0.
    if (Ordnance* mine = FireWithoutTarget(hardpoint, frame, local))
        mine->InitDamage(nullptr, hardpoint, local);
}

// --- farvault conduit ---

FarvaultConduitClass::FarvaultConduitClass() { m_kindTag = MakeKindTag("FVCO"); }

ObjectClass* FarvaultConduitClass::DeriveFromOdf(ParameterDB& file) {
    return new FarvaultConduitClass(*this, file);
}

Weapon* FarvaultConduitClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new FarvaultConduit(this, owner, hardpoints, false);
}

void FarvaultConduit::FireHit(Quarn3D_Node* hardpoint, bool local) {
    const float speed = m_ordnanceClass ? m_ordnanceClass->m_shotSpeed : 0.0f;
    Matrix34 frame;
    ShotFrame(hardpoint, AimDirection(hardpoint, speed), frame);
    // The reverse of the launcher's order: a weapon that targets locations fires at the point even
    // when it holds a target craft.
    if (m_class->m_targetLocation)
        FireAtPoint(m_targetPos, hardpoint, frame, local);
    else if (GameObject* target = GetTargetCraft())
        FireAtObject(target, hardpoint, frame, local);
}

void FarvaultConduit::FireMiss(Quarn3D_Node* hardpoint, bool local) {
    const float speed = m_ordnanceClass ? m_ordnanceClass->m_shotSpeed : 0.0f;
    Matrix34 frame;
    // Only the direction differs from a hit, and the ordnance gets no target.
    ShotFrame(hardpoint, MissDirection(hardpoint, speed, local), frame);
    FireWithoutTarget(hardpoint, frame, local);
}

// The object's side of the cloaking device: finding it, its state and the
// orders that switch it.
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "weapons/CloakingDevice.h"

// The pointer is cleared first, so a search that finds nothing leaves it null. With several
// cloaking devices aboard, the first in the weapon system's order is kept.
bool GameObject::FindCloakingDevice() {
    m_cloakingDevice = nullptr;
    if (const auto* ws = dynamic_cast<const WeaponSystem*>(GetSystem(SYSTEM_WEAPONS)))
        for (Weapon* w : ws->GetWeapons())
            if (auto* device = dynamic_cast<CloakingDevice*>(w)) {
                m_cloakingDevice = device;
                break;
            }
    return m_cloakingDevice != nullptr;
}

// Only the remembered device is dropped; a call for another one changes nothing.
void GameObject::ForgetCloakingDevice(const CloakingDevice* device) {
    if (m_cloakingDevice == device) m_cloakingDevice = nullptr;
}

int32_t GameObject::GetCloakState() const {
    return m_cloakingDevice ? m_cloakingDevice->GetCloakState() : m_cloakState;
}

bool GameObject::CanUseCloak() const {
    const ShipSystem* weapons = GetSystem(SYSTEM_WEAPONS);
    return m_cloakingDevice && weapons && !weapons->IsDisabled();
}

// Gives the device to switch on, or null when the order cannot be met: its state must be VISIBLE,
// it must not be on already, and the weapon system must not be disabled.
CloakingDevice* GameObject::Cloak() {
    auto* ws = dynamic_cast<WeaponSystem*>(GetSystem(SYSTEM_WEAPONS));
    CloakingDevice* device = m_cloakingDevice;
    if (!device || !ws || ws->IsDisabled() || device->GetCloakState() != CloakingDevice::VISIBLE ||
        device->m_on)
        return nullptr;
    ws->SelectWeapon(device);
    device->SetTargetObject(nullptr);
    // Puts the last hit far in the past: at clock 50, WasHitWithin(10) compares 10050 with 10 and
    // answers false.
    WhenLastHit = -10000.0f;
    return device;
}

// Unlike Cloak, a disabled or absent weapon system does not stop this order.
CloakingDevice* GameObject::Decloak() {
    auto* ws = dynamic_cast<WeaponSystem*>(GetSystem(SYSTEM_WEAPONS));
    CloakingDevice* device = m_cloakingDevice;
    if (!device || device->GetCloakState() != CloakingDevice::CLOAKED) return nullptr;
    if (ws) ws->SelectWeapon(device);
    device->SetTargetObject(nullptr);
    return device;
}

void GameObject::UpdateCloakAppearance() {
    if (m_cloakingDevice) m_cloakingDevice->UpdateAppearance();
}

// The root records of the weapon kinds, built at start-up. They sit in one
// file that the class registry refers to, so that every kind's code is
// linked wherever the registry is.
#include "weapons/AreaWeapons.h"
#include "weapons/CloakingDevice.h"
#include "weapons/Cannon.h"
#include "weapons/Launcher.h"

namespace {
CannonClass s_cannonPrototype;
TransientRiftWeaponClass s_transientRiftPrototype;
LauncherClass s_launcherPrototype;
MineLayerClass s_mineLayerPrototype;
FarvaultConduitClass s_farvaultConduitPrototype;
ToggleWeaponClass s_toggleWeaponPrototype;
HoloGenWeaponClass s_holoGenPrototype;
AreaEffectCannonClass s_areaCannonPrototype;
AreaEffectMissileClass s_areaMissilePrototype;
}  // namespace

int32_t BioPulseKindPrototypeCount();
int32_t DronesKindPrototypeCount();
int32_t TechAssimKindPrototypeCount();
int32_t WormholeGeneratorKindPrototypeCount();

int32_t WeaponKindPrototypeCount() {
    return 9 + DeviceKindPrototypeCount() + BioPulseKindPrototypeCount() + DronesKindPrototypeCount() +
           TechAssimKindPrototypeCount() + WormholeGeneratorKindPrototypeCount();
}

// The root records of the weapon kinds, built at start-up. They sit in one
// file that the class registry refers to, so that every kind's code is
// linked wherever the registry is.
#include "weapons/Cannon.h"
#include "weapons/Launcher.h"

namespace {
CannonClass s_cannonPrototype;
TransientRiftWeaponClass s_transientRiftPrototype;
LauncherClass s_launcherPrototype;
MineLayerClass s_mineLayerPrototype;
FarvaultConduitClass s_farvaultConduitPrototype;
}  // namespace

int32_t WeaponKindPrototypeCount() { return 5; }

#include "terrain/TerrainKindsWiring.h"

#include "net/TacticalServices.h"
#include "terrain/AreaEffectObject.h"
#include "terrain/AsteroidField.h"
#include "terrain/BlackHole.h"
#include "terrain/FarvaultPortal.h"
#include "object/Scanner.h"
#include "render/Quarn3D_Device.h"
#include "terrain/Nebula.h"
#include "terrain/NebulaInstance.h"
#include "terrain/NebulaSet.h"
#include "terrain/TerrainObject.h"
#include "terrain/Wormhole.h"

namespace {
// The terrain kinds' prototypes live here, so that whoever installs the
// hooks links them.
TerrainObjectClass s_terrainPrototype;
AreaEffectObjectClass s_areaEffectPrototype;
BlackHoleClass s_blackHolePrototype;
AsteroidFieldClass s_asteroidFieldPrototype;
FarvaultPortalClass s_farvaultPortalPrototype;
WormholeClass s_wormholePrototype;
NebulaClass s_nebulaPrototype;
NebulaSetClass s_nebulaSetPrototype;
}  // namespace

void InstallTerrainKindHooks() {
    // Belt paths lay their fields and take them with them when they go.
    TacticalServices& paths = GetTacticalServices();
    paths.asteroidFieldSpacing = &AsteroidFieldSpacing;
    paths.buildAsteroidField = [](const char* className, const Vector3& position, AiPath* path) {
        BuildAsteroidField(className, position, path);
    };
    paths.deleteAsteroidFieldsAlong = &DeleteAsteroidFieldsAlong;
    paths.deleteNebulasAlong = &DeleteNebulasAlong;
    // Detection inside nebulas: a scanner sees into a sensor-blocking nebula
    // only from within it.
    Quarn3D_NebulaDeviceHooks& device = Quarn3D_GetNebulaDeviceHooks();
    device.releaseNebulaDeviceResources = &ReleaseNebulaDeviceResources;
    device.restoreNebulaDeviceResources = &RestoreNebulaDeviceResources;
    ScannerServices& scanners = GetScannerServices();
    scanners.nebulaAt = [](const Vector3& p) -> void* { return FindNebulaAt(p); };
    scanners.nebulaBlocksSensors = [](void* nebula) {
        return nebula && static_cast<Nebula*>(nebula)->GetNebulaClass().m_disableSensors;
    };
}

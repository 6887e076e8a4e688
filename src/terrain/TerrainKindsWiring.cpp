#include "terrain/TerrainKindsWiring.h"

#include "terrain/AreaEffectObject.h"
#include "terrain/BlackHole.h"
#include "terrain/TerrainObject.h"

namespace {
// The terrain kinds' prototypes live here, so that whoever installs the
// hooks links them.
TerrainObjectClass s_terrainPrototype;
AreaEffectObjectClass s_areaEffectPrototype;
BlackHoleClass s_blackHolePrototype;
}  // namespace

void InstallTerrainKindHooks() {}

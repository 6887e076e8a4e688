#include "terrain/ConstructionWiring.h"

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "terrain/BuildingEffect.h"
#include "terrain/ConstructionObject.h"
#include "terrain/ConstructionRig.h"
#include "terrain/Scrap.h"

namespace {
// The kinds' prototypes: whoever installs the hooks links them.
ConstructionRigClass s_rigPrototype;
ConstructionObjectClass s_placeholderPrototype;
ScrapClass s_scrapPrototype;
BackgroundObjectClass s_backgroundPrototype;

// A dismantled craft's model comes down where the craft was: the craft
// itself goes in the same step.
void StartDismantle(Craft& craft, float seconds) {
    GetBuildingEffect().StartDeconstruction(&craft, &craft.GetClass(), craft.GetMatrix(), seconds);
}
}  // namespace

void InstallConstructionHooks() { GetCraftServices().startDeconstruction = &StartDismantle; }

#include "world/WorldWiring.h"

#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "services/WorldSave.h"
#include "world/SpaceBackground.h"
#include "world/Starfield.h"

void InstallWorldHooks() {
    SetWorldBlock("Background", &WriteBackgroundSettings, &ReadBackgroundSettings);
    SetWorldBlock("Starfield", &WriteStarfieldSettings, &ReadStarfieldSettings);
    g_rebuildStarField = [](int32_t starCount) {
        SetStarfieldMaxStars(starCount);
        if (Quarn3D_GraphicsEngine::Get()) RebuildStarfield();
    };
}

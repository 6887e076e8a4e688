// The effects the engine draws with by fixed names, each acquired once on
// first use and kept for the run, and the preload of the shader folders.
// Threads: the device-owning thread; the table has no lock.
#pragma once

#include "core/LFileSystem.h"

class Quarn3D_Effect;

Quarn3D_Effect* Quarn3D_GetScreenGeometryEffect();
Quarn3D_Effect* Quarn3D_GetStencilWriteScreenGeometryEffect();
Quarn3D_Effect* Quarn3D_GetStencilTestScreenGeometryEffect();
Quarn3D_Effect* Quarn3D_GetSelfIlluminationEffect();
Quarn3D_Effect* Quarn3D_GetFlatDiffuseEffect();
Quarn3D_Effect* Quarn3D_GetShieldBulletEffect();
Quarn3D_Effect* Quarn3D_GetShieldBeamEffect();
Quarn3D_Effect* Quarn3D_GetCloakingEffect();
Quarn3D_Effect* Quarn3D_GetFarvaultPortalEffect();
Quarn3D_Effect* Quarn3D_GetDamagedEffect();
Quarn3D_Effect* Quarn3D_GetPlanetCaptureEffect();
Quarn3D_Effect* Quarn3D_GetZwriteEffect();

// Fills an empty slot with the named effect once it has something compiled;
// an effect that failed is released and asked for again on the next call.
Quarn3D_Effect* Quarn3D_AcquireEffectInto(Quarn3D_Effect*& slot, const char* name);

void Quarn3D_PreloadShaders();
void Quarn3D_PreloadShaderFolder(LFileSystem::Directory* folder);
// Empties the table (the cache deleted its effects at shutdown).
void Quarn3D_ForgetShaderList();

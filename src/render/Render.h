// The rendering engine's device side: the graphics engine, its device over
// the platform's graphics layer, effects, textures, texture materials, the
// shader list, pixel and vertex formats, device textures,
// result texts, the engine's log hooks and float-control calls, and the
// engine's list of model databases.
// Threads: the device-owning thread draws (the main thread, or the loading
// screen while it holds the device); resources may be made on any thread.
// State: presentation state only; nothing here is simulation state.
#pragma once

#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "services/Quarn3D_GraphicsSettings.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"

// Installs this engine's side of the scene meshes' services (frame time,
// current instance, camera culling and viewport, default lighting material,
// instance-tree spheres) and removes it when the engine goes.
// Threads: the main thread, at engine start and end.
#pragma once

class Quarn3D_GraphicsEngine;

void Quarn3D_InstallSceneMeshServices(Quarn3D_GraphicsEngine* engine);
void Quarn3D_RemoveSceneMeshServices();

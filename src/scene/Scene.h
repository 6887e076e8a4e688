// Scene and model engine: the math types, the named scene database, nodes and
// instances, meshes, Q3D model files, BSP ray casts, hull chunks and damage.
// Threads: the main thread, and the hull-fracture worker for chunk building.
// State: the math types are used by simulation code; the scene itself is
// presentation state that the simulation writes transforms into.
#pragma once

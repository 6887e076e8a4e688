// Scene and model engine: the math types, the named scene database, nodes and
// instances, meshes, lights and detail levels, animation, additive objects,
// Q3D model files, BSP ray casts, hull chunks and damage.
// Threads: the main thread; loader threads take the process-wide database
// lock (Quarn3D_SceneLink.h) for every database operation; the hull-fracture
// worker builds chunks.
// State: the math types are used by simulation code; the scene itself is
// presentation state that the simulation writes transforms into and never
// reads back into a simulation decision. Animation and detail levels follow
// engine time and draw no lockstep random numbers.
#pragma once

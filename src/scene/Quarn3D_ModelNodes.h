// The node classes a model file names by node type that live in other
// modules (mesh nodes, sprite nodes, particle emitters), made for the model
// reader, and the mesh field a texture-coordinate animation drives.
// Threads: as the database. State: presentation only.
#pragma once

#include "core/Vector2.h"

class Quarn3D_Database;
class Quarn3D_Node;

// Null when the node cannot be made.
Quarn3D_Node* Quarn3D_CreateMeshNode(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
Quarn3D_Node* Quarn3D_CreateSpriteNode(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
Quarn3D_Node* Quarn3D_CreateParticleEmitterNode(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                const char* name, const char* definition);
// The texture-coordinate offset of a mesh node, or null.
Vector2* Quarn3D_MeshTexCoordOffset(Quarn3D_Node* mesh);

/*
 * Lets the model reader create mesh, sprite and emitter nodes, and reach a mesh's
 * texture-coordinate offset, through base-class pointers, without including the concrete node
 * classes.
 */
#include "scene/Quarn3D_ModelNodes.h"

#include "render/Quarn3D_SpriteNode.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_Stream.h"

Quarn3D_Node* Quarn3D_CreateMeshNode(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name) {
    return new Quarn3D_Mesh(database, parent, name);
}

Quarn3D_Node* Quarn3D_CreateSpriteNode(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name) {
    return new Quarn3D_SpriteNode(database, parent, name);
}

Quarn3D_Node* Quarn3D_CreateParticleEmitterNode(Quarn3D_Database*, Quarn3D_Node*, const char*,
                                                const char* definition) {
    // Call site: Quarn3D_GraphicsEngine::CreateParticleEmitter (particle
    // systems) is not built yet, so no definition is found.
    QUARN3D_WARNING("Could not find particle emitter definition '%s'", definition ? definition : "");
    return nullptr;
}

// The result points into the mesh, so it is valid no longer than the node. IsMesh is tested first
// because the static_cast itself checks nothing.
Vector2* Quarn3D_MeshTexCoordOffset(Quarn3D_Node* mesh) {
    if (!mesh || !mesh->IsMesh()) return nullptr;
    return &static_cast<Quarn3D_Mesh*>(mesh)->texCoordOffset;
}

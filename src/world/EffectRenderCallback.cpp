/*
 * Draws each visited mesh through the simple mesh's own Render, bypassing any override in derived
 * classes.
 */
#include "world/EffectRenderCallback.h"

#include "scene/Quarn3D_Mesh.h"

int EffectRenderCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    if (!node || !node->IsMesh()) return 0;
    if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(node)) mesh->Quarn3D_SimpleMesh::Render(m_effect, nullptr);
    return 0;
}

/*
 * Keeps at most one of a node's detail children showing. Init gathers and hides them, ordered from
 * coarsest to finest; SelectLOD then turns a level into an index and swaps the hidden flags of the
 * old and new child. RemoveHiddenLevels belongs after a choice, since until then the gathered
 * levels are all hidden and would all be dropped.
 */
#include "scene/Quarn3D_LODControlNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int Quarn3D_LODLevelForDistance(float distance, float radius) {
    // A distance of 100 at radius 20 gives 300. The thresholds must fall from t[0] to t[3] for
    // every level to be reachable.
    const float ratio = float(double(distance) / double(radius) * 60.0);
    const float* t = Quarn3D_Scene().lodThresholds;
    if (ratio < t[3]) return 4;
    if (ratio < t[2]) return 3;
    if (ratio < t[1]) return 2;
    if (ratio < t[0]) return 1;
    return 0;
}

Quarn3D_LODControlNode::Quarn3D_LODControlNode(Quarn3D_Database* database, Quarn3D_Node* parent,
                                               const char* name)
    : Quarn3D_Node(database, parent, name, true) {
    RefreshParentMasks();
}

void Quarn3D_LODControlNode::Init() {
    if (!m_levels.empty()) return;
    for (Quarn3D_Node* c = m_firstChild; c; c = c->GetNextSibling()) {
        // Interned names are lower-case already.
        if (!c->GetName() || !strstr(c->GetName(), "lod")) continue;
        m_levels.push_back({c, c->SelectLODRecursive(0)});
        c->SetFlags(FLAG_HIDDEN | FLAG_HIDE_CHILDREN);
    }
    // Fewest triangles first, so index 0 is the coarsest; equal counts keep their sibling order.
    std::stable_sort(m_levels.begin(), m_levels.end(),
                     [](const Level& a, const Level& b) { return a.triangles < b.triangles; });
    ComputeBounds(&m_sphere, nullptr);
}

void Quarn3D_LODControlNode::SelectLOD(int level) {
    if (m_levels.empty()) return;
    if (level == -1) {
        const Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
        const Vector3 p = scene.currentWorldView.GetRow(3) + m_sphere.centre;
        const float d = float(p.Length() - double(m_sphere.radius));
        level = Quarn3D_LODLevelForDistance(d, m_sphere.radius);
        if (level > scene.detailLevelCap) level = scene.detailLevelCap;
    }
    // With three levels, level 4 becomes index 2.
    size_t index = size_t(std::clamp(level, 0, int(m_levels.size()) - 1));
    if (level >= int(m_levels.size())) index = m_levels.size() - 1;
    if (int(index) == m_current) return;
    if (m_current >= 0) m_levels[size_t(m_current)].node->SetFlags(FLAG_HIDDEN | FLAG_HIDE_CHILDREN);
    m_levels[index].node->ClearFlags(FLAG_HIDDEN | FLAG_HIDE_CHILDREN);
    m_current = int(index);
}

void Quarn3D_LODControlNode::RemoveHiddenLevels() {
    const Level* current = GetCurrentLevel();
    // The node is remembered because erasing shifts the indices, so m_current has to be found
    // again.
    Quarn3D_Node* currentNode = current ? current->node : nullptr;
    std::erase_if(m_levels, [](const Level& l) { return (l.node->GetFlags() & FLAG_HIDDEN) != 0; });
    m_current = -1;
    for (size_t i = 0; i < m_levels.size(); ++i)
        if (m_levels[i].node == currentNode) m_current = int(i);
}

// A level-of-detail node: shows one of its "lod" children, chosen by the
// detail level or by the node's distance from the camera.
// Threads: as the database. State: presentation only (never read by the
// simulation).
#pragma once

#include <cstddef>
#include <vector>

#include "scene/Quarn3D_Node.h"

// 0..4 from the graphics settings' thresholds; 4 is the nearest.
int Quarn3D_LODLevelForDistance(float distance, float radius);

class Quarn3D_LODControlNode : public Quarn3D_Node {
public:
    struct Level {
        Quarn3D_Node* node;
        int triangles;
    };

    Quarn3D_LODControlNode(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);

    int32_t GetNodeType() const override { return QUARN3D_NODE_LOD; }
    // -1 chooses by distance from the camera.
    void SelectLOD(int level) override;

    void Init();
    // Drops the levels whose node is hidden; the nodes stay in the tree.
    void RemoveHiddenLevels();

    const std::vector<Level>& GetLevels() const { return m_levels; }
    const Level* GetCurrentLevel() const { return m_current < 0 ? nullptr : &m_levels[size_t(m_current)]; }
    const Sphere& GetSphere() const { return m_sphere; }

private:
    int m_current = -1;
    std::vector<Level> m_levels;
    Sphere m_sphere{Vector3Zero, -1.0f};
};

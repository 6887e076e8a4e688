// The mesh node: a scene-graph node that carries a simple mesh. It culls
// itself against the current camera, keeps its face groups' detail blends
// in step with its size on screen, draws through the simple mesh (or the
// current instance's damaged copy), answers ray queries in world space and
// can merge its face groups by material.
// Threads: as the database; drawing on the device-owning thread.
// State: ray queries serve the simulation; the rest is presentation.
#pragma once

#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "core/Sphere.h"

class Quarn3D_Mesh : public Quarn3D_Node, public Quarn3D_SimpleMesh {
public:
    Quarn3D_Mesh(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
    ~Quarn3D_Mesh() override;

    int32_t GetNodeType() const override { return QUARN3D_NODE_MESH; }
    void Render() override;
    void UpdateScreenSize() override;
    uint32_t GetTypeMask() const override;
    void Scale(float x, float y, float z) override;
    void AddTransformedVertices(Collector& collector, const Matrix34& world) override;
    int Read(Quarn3D_Stream& stream) override;
    void Write(Quarn3D_Stream& stream) override;
    int SelectLODRecursive(int level) override;
    virtual bool HasDepthSortedGeometry();

    // The local bounding sphere in camera space.
    Sphere GetViewSphere() const;
    bool Raycast(BSPRay& ray);
    void MergeFaceGroupsByMaterial();

    // The last screen-size factor handed to the face groups.
    float m_lastScreenSize = 0.0f;
};

// Every mesh node of the database builds its buffers with every build
// option (the graphics engine's model loads call it).
void Quarn3D_BuildMeshBuffers(Quarn3D_Database* database);
// Without a device: the face planes, trees and centroids that ray casts,
// decals and hits need, and no buffers.
void Quarn3D_PrepareMeshGeometry(Quarn3D_Database* database);

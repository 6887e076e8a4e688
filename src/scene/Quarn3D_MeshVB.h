// The vertex and index buffers a simple mesh draws from: one vertex per
// corner of each face group (position, normal, texture coordinate; tangent
// frames in a second stream), 16-bit indices per group (32-bit for a group
// of more than 65,536 corners), one draw record per group; and the engine's
// shared dynamic buffers, made and released with the device.
// Threads: buffers may be filled on any thread (the hull-damage worker
// does); binding and drawing run on the device-owning thread.
// State: presentation only.
#pragma once

#include <cstdint>
#include <vector>

namespace plat::gfx {
class Device;
}
struct Quarn3D_BufferHandle;
class Quarn3D_SimpleMesh;
class Quarn3D_Effect;

class Quarn3D_MeshVB {
public:
    enum Kind : int { KIND_STREAKS = 0, KIND_SPOTS = 1, KIND_GEOMETRY = 2 };
    static constexpr int kDynamicVertexBytes = 2097152;
    static constexpr int kDynamicIndexBytes = 1048576;

    struct DrawRecord {
        int32_t vertexCount;
        int32_t triangleCount;
        int32_t baseVertex;
        int32_t startIndex;
    };

    Quarn3D_MeshVB() = default;
    virtual ~Quarn3D_MeshVB();
    Quarn3D_MeshVB(const Quarn3D_MeshVB&) = delete;
    Quarn3D_MeshVB& operator=(const Quarn3D_MeshVB&) = delete;

    // Kinds 0 and 1 are the damage-mark buffers (null without marks); any
    // other kind the indexed geometry of the face groups.
    static Quarn3D_MeshVB* Create(Quarn3D_SimpleMesh& mesh, int kind);

    void Bind(Quarn3D_Effect* effect);
    void Draw(int faceGroupIndex);
    static void Unbind();

    static void CreateDynamicBuffers(plat::gfx::Device* device);
    static void ReleaseDynamicBuffers();
    static void BindDynamic(Quarn3D_Effect* effect);
    static void DrawDynamic(int recordIndex);
    static int DynamicSetCount();
    // The dynamic writer's state: current set, strides, second stream used.
    static void SetDynamicState(int set, int stride, int secondStride, bool secondStreamUsed);
    static std::vector<DrawRecord>& DynamicRecords();

    int32_t faceGroupCount = 0;
    std::vector<DrawRecord> records;
    int32_t indexCount = 0;
    int32_t vertexCount = 0;
    Quarn3D_BufferHandle* vertexBuffer = nullptr;
    int32_t stride = 0;
    Quarn3D_BufferHandle* secondBuffer = nullptr;
    int32_t secondStride = 0;
    Quarn3D_BufferHandle* indexBuffer = nullptr;
    // 4-byte indices (a group of more than 65,536 corners).
    bool wideIndices = false;
};

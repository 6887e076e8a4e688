/*
 * Packs mesh geometry into device buffers and issues the draw calls for it. Create turns a mesh's
 * face groups into one vertex buffer, an optional tangent buffer and one index buffer, with a draw
 * record per group; Bind then sets the streams and Draw picks a record by group index. Streak and
 * spot marks use the same class as plain unindexed triangles. A second path serves geometry that
 * changes often: process-wide dynamic buffer sets and records, where SetDynamicState chooses the
 * set and strides before BindDynamic and DrawDynamic use them.
 */
#include "scene/Quarn3D_MeshVB.h"

#include <cstring>

#include "platform/PlatGfx.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

namespace {

// One group of dynamic buffers that are bound together. Pointers stay null when there was no
// device or creation failed.
struct DynamicSet {
    VertexBuffer* first = nullptr;
    VertexBuffer* second = nullptr;
    IndexBuffer* index = nullptr;
};

// Shared by the static dynamic-buffer methods, with no locking of its own.
struct DynamicState {
    std::vector<DynamicSet> sets;
    std::vector<Quarn3D_MeshVB::DrawRecord> records;
    // Index into sets; BindDynamic checks its range, SetDynamicState does not.
    int current = 0;
    int stride = 0;
    int secondStride = 0;
    // When false, the second buffer is held back from binding even though the set owns one.
    bool secondUsed = false;
};

// Allocated once and never deleted, so it stays usable while other static objects are destroyed at
// exit.
DynamicState& Dynamic() {
    static DynamicState* state = new DynamicState;
    return *state;
}

// Reports and carries on, so callers still have to test the pointers they get. File and line name
// this helper, which leaves the call text to tell the failures apart.
void Check(Result r, const char* call) {
    if (Failed(r)) Quarn3D_ReportD3DFailure(call, r, __FILE__, __LINE__);
}

Quarn3D_GraphicsEngine* Engine() { return Quarn3D_GraphicsEngine::Get(); }

// The vertex format of the effect's current technique; -1 without one.
int TechniqueFormat(Quarn3D_Effect* effect) {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    return effect && s.techniqueVertexFormat ? s.techniqueVertexFormat(effect) : -1;
}

// Stream 0 is set first whatever the format. Without a usable vertex format it stops there,
// leaving stream 1, the indices and the declaration as they were.
void BindStreams(Buffer* first, int stride, Buffer* second, int secondStride, Buffer* index, int format) {
    Device* device = GetD3DDevice();
    if (!device) return;
    Check(device->SetStreamSource(0, first, 0, uint32_t(stride)), "pD3DDevice->SetStreamSource");
    if (format < 0) return;
    if (format == kVertexFormatNone) return;
    if (format == kPosNormTex1ST && second) {
        Check(device->SetStreamSource(1, second, 0, uint32_t(secondStride)), "pD3DDevice->SetStreamSource");
    } else {
        // Clears the second stream so that a tangent buffer from an earlier draw does not stay
        // bound.
        Check(device->SetStreamSource(1, nullptr, 0, 0), "pD3DDevice->SetStreamSource");
    }
    Check(device->SetIndices(index), "pD3DDevice->SetIndices");
    Check(device->SetVertexDeclaration(Quarn3D_GetVertexDeclaration(format)),
          "pD3DDevice->SetVertexDeclaration");
}

}  // namespace

// The buffers came from the engine and go back through it; once the engine is gone nothing is
// released here.
Quarn3D_MeshVB::~Quarn3D_MeshVB() {
    if (Quarn3D_GraphicsEngine* engine = Engine()) {
        engine->ReleaseIndexBuffer(indexBuffer);
        engine->ReleaseVertexBuffer(vertexBuffer);
        engine->ReleaseVertexBuffer(secondBuffer);
    }
}

// Returns a new object that the caller owns, never null. Without an engine or without vertices it
// holds no buffers, and Draw then does nothing.
Quarn3D_MeshVB* Quarn3D_MeshVB::Create(Quarn3D_SimpleMesh& mesh, int kind) {
    Quarn3D_GraphicsEngine* engine = Engine();
    auto* vb = new Quarn3D_MeshVB;
    if (kind == KIND_STREAKS || kind == KIND_SPOTS) {
        // Unindexed mark vertices, 72 bytes per triangle.
        const int n = kind == KIND_STREAKS ? mesh.streakTriangleCount : int(mesh.spotTriangles.size());
        if (n == 0 || !engine) return vb;
        // Each triangle has three vertices of 24 bytes, hence 72 bytes: 10 triangles give 30
        // vertices and 720 bytes.
        vb->vertexCount = 3 * n;
        vb->stride = 24;
        vb->vertexBuffer = engine->CreateVertexBuffer(72 * n);
        if (auto* out = static_cast<float*>(vb->vertexBuffer ? vb->vertexBuffer->Lock() : nullptr)) {
            if (kind == KIND_STREAKS)
                mesh.FillStreakVertices(out);
            else
                mesh.FillSpotVertices(out);
            vb->vertexBuffer->Unlock();
        }
        return vb;
    }
    vb->faceGroupCount = int32_t(mesh.faceGroups.size());
    vb->records.resize(mesh.faceGroups.size());
    const bool hasNormals = !mesh.normals.empty();
    const bool hasTexCoords = !mesh.texCoords.empty();
    // The first group decides for the whole mesh, because all groups share one second buffer with
    // one stride.
    const bool tangents = !mesh.faceGroups.empty() && mesh.faceGroups[0]->HasTangents();
    int vertices = 0, indices = 0;
    for (const Quarn3D_FaceGroup* g : mesh.faceGroups) {
        vertices += g->GetCornerCount();
        indices += 3 * g->GetFaceCount();
        // Indices count from the start of their own group, so the limit is per group: 65536
        // corners still fit, as the highest index is 65535. One larger group makes the whole index
        // buffer four bytes wide.
        if (g->GetCornerCount() > 65536) vb->wideIndices = true;
    }
    vb->vertexCount = vertices;
    vb->indexCount = indices;
    // Position takes 12 bytes, a normal 12 and a texture coordinate 8, so a full vertex has 32.
    // The copy loop below must write the same parts in the same order.
    vb->stride = 12 + (hasNormals ? 12 : 0) + (hasTexCoords ? 8 : 0);
    if (tangents) vb->secondStride = 24;
    // Draw records are known without a device; buffers need one.
    int baseVertex = 0, startIndex = 0;
    for (size_t i = 0; i < mesh.faceGroups.size(); ++i) {
        const Quarn3D_FaceGroup* g = mesh.faceGroups[i];
        // For groups of 4 corners with 2 faces and 3 corners with 1 face, the records start at
        // vertex 0, index 0 and at vertex 4, index 6.
        vb->records[i] = DrawRecord{g->GetCornerCount(), g->GetFaceCount(), baseVertex, startIndex};
        baseVertex += g->GetCornerCount();
        startIndex += 3 * g->GetFaceCount();
    }
    if (!engine || vertices == 0) return vb;
    const int indexBytes = vb->wideIndices ? 4 : 2;
    vb->vertexBuffer = engine->CreateVertexBuffer(vertices * vb->stride);
    if (tangents) vb->secondBuffer = engine->CreateVertexBuffer(vertices * 24);
    if (indices > 0) vb->indexBuffer = engine->CreateIndexBuffer(indices * indexBytes);
    // The buffer was asked for by size in bytes alone, so the device has to be told that its
    // entries are four bytes wide.
    if (vb->indexBuffer && vb->indexBuffer->m_buffer && vb->wideIndices)
        vb->indexBuffer->m_buffer->SetIndexFormat(FMT_INDEX32);

    // A missing buffer or a failed lock leaves its pointer null, and the loops skip that stream
    // while still filling the others.
    auto* v = static_cast<uint8_t*>(vb->vertexBuffer ? vb->vertexBuffer->Lock() : nullptr);
    auto* t = static_cast<float*>(vb->secondBuffer ? vb->secondBuffer->Lock() : nullptr);
    auto* ix = static_cast<uint8_t*>(vb->indexBuffer ? vb->indexBuffer->Lock() : nullptr);
    // Groups are written in the order used for the records above; any other order would make
    // baseVertex and startIndex point at the wrong data.
    for (const Quarn3D_FaceGroup* g : mesh.faceGroups) {
        for (const Quarn3D_FaceGroup::Face& f : g->faces)
            for (int32_t c : f.c) {
                if (!ix) continue;
                if (vb->wideIndices) {
                    const uint32_t value = uint32_t(c);
                    std::memcpy(ix, &value, 4);
                } else {
                    // Fits because wideIndices is false only when no group has more than 65536
                    // corners.
                    const uint16_t value = uint16_t(c);
                    std::memcpy(ix, &value, 2);
                }
                ix += indexBytes;
            }
        for (size_t k = 0; k < g->corners.size(); ++k) {
            const Quarn3D_FaceGroup::Corner& c = g->corners[k];
            if (v) {
                // Corner indices are used as they are, so each must lie within its array. Normal
                // and texture indices are read only when the mesh has such data.
                std::memcpy(v, &mesh.positions[size_t(c.positionIndex)], 12);
                v += 12;
                if (hasNormals) {
                    std::memcpy(v, &mesh.normals[size_t(c.normalIndex)], 12);
                    v += 12;
                }
                if (hasTexCoords) {
                    std::memcpy(v, &mesh.texCoords[size_t(c.texCoordIndex)], 8);
                    v += 8;
                }
            }
            if (t) {
                // A group with fewer frames than corners gets default frames for the rest, which
                // keeps both streams the same length.
                const Quarn3D_FaceGroup::TangentFrame frame =
                    k < g->tangentFrames.size() ? g->tangentFrames[k] : Quarn3D_FaceGroup::TangentFrame{};
                std::memcpy(t, &frame, 24);
                // Six floats are the 24 bytes of one frame.
                t += 6;
            }
        }
    }
    if (vb->vertexBuffer) vb->vertexBuffer->Unlock();
    if (vb->secondBuffer) vb->secondBuffer->Unlock();
    if (vb->indexBuffer) vb->indexBuffer->Unlock();
    return vb;
}

// Takes the layout from the effect's current technique, so the technique must be chosen before
// this call.
void Quarn3D_MeshVB::Bind(Quarn3D_Effect* effect) {
    BindStreams(vertexBuffer ? vertexBuffer->m_buffer : nullptr, stride,
                secondBuffer ? secondBuffer->m_buffer : nullptr, secondStride,
                indexBuffer ? indexBuffer->m_buffer : nullptr, TechniqueFormat(effect));
}

// Expects Bind to have set the streams. An index out of range or an empty group draws nothing.
void Quarn3D_MeshVB::Draw(int faceGroupIndex) {
    Device* device = GetD3DDevice();
    if (!device || !vertexBuffer || !vertexBuffer->m_buffer) return;
    if (indexBuffer) {
        if (faceGroupIndex < 0 || size_t(faceGroupIndex) >= records.size()) return;
        const DrawRecord& r = records[size_t(faceGroupIndex)];
        if (r.triangleCount == 0 || r.vertexCount == 0) return;
        // The device adds baseVertex to each index, which is why the stored indices can start from
        // zero in each group.
        Check(device->DrawIndexedPrimitive(PT_TRIANGLELIST, r.baseVertex, 0, uint32_t(r.vertexCount),
                                           uint32_t(r.startIndex), uint32_t(r.triangleCount)),
              "pD3DDevice->DrawIndexedPrimitive");
    } else {
        // Without an index buffer the whole vertex buffer is drawn as triangles, and the group
        // index plays no part.
        Check(device->DrawPrimitive(PT_TRIANGLELIST, 0, uint32_t(vertexCount / 3)),
              "pD3DDevice->DrawPrimitive");
    }
}

// Drops the device's hold on the buffers, so that none stays bound after drawing.
void Quarn3D_MeshVB::Unbind() {
    Device* device = GetD3DDevice();
    if (!device) return;
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

// Each call adds one more set. Without a device the set is still added, with null buffers, and
// DynamicSetCount includes it.
void Quarn3D_MeshVB::CreateDynamicBuffers(Device* device) {
    DynamicState& d = Dynamic();
    DynamicSet set;
    if (device) {
        Check(device->CreateVertexBuffer(kDynamicVertexBytes, USAGE_DYNAMIC | USAGE_WRITEONLY, 0,
                                         POOL_DEFAULT, &set.first),
              "pDev->CreateVertexBuffer");
        Check(device->CreateVertexBuffer(kDynamicVertexBytes, USAGE_DYNAMIC | USAGE_WRITEONLY, 0,
                                         POOL_DEFAULT, &set.second),
              "pDev->CreateVertexBuffer");
        // Indices here are 16 bits wide, so one record can reach at most 65536 vertices from its
        // baseVertex.
        Check(device->CreateIndexBuffer(kDynamicIndexBytes, USAGE_DYNAMIC | USAGE_WRITEONLY, FMT_INDEX16,
                                        POOL_DEFAULT, &set.index),
              "pDev->CreateIndexBuffer");
        if (set.first) set.first->SetName("DynamicVB");
        if (set.second) set.second->SetName("DynamicVB");
        if (set.index) set.index->SetName("DynamicIB");
    }
    if (set.first) MemTrackAddGeometry("DynamicVB", kDynamicVertexBytes, set.first);
    if (set.second) MemTrackAddGeometry("DynamicVB", kDynamicVertexBytes, set.second);
    if (set.index) MemTrackAddGeometry("DynamicIB", kDynamicIndexBytes, set.index);
    d.sets.push_back(set);
}

// Unbinds first, so the device no longer refers to the buffers, then releases every set and resets
// the current index to 0. The strides keep their values until the next SetDynamicState.
void Quarn3D_MeshVB::ReleaseDynamicBuffers() {
    DynamicState& d = Dynamic();
    if (Device* device = GetD3DDevice()) {
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        device->SetIndices(nullptr);
    }
    for (DynamicSet& s : d.sets) {
        // Tracking is removed while the pointers are still valid, since they are the keys under
        // which the buffers were recorded.
        for (const void* b : {static_cast<const void*>(s.first), static_cast<const void*>(s.second),
                              static_cast<const void*>(s.index)})
            if (b) MemTrackRemoveGeometry(b);
        if (s.first) s.first->Release();
        if (s.second) s.second->Release();
        if (s.index) s.index->Release();
    }
    d.sets.clear();
    d.records.clear();
    d.current = 0;
}

int Quarn3D_MeshVB::DynamicSetCount() { return int(Dynamic().sets.size()); }

// Call it before BindDynamic, which reads these values; nothing is sent to the device here.
void Quarn3D_MeshVB::SetDynamicState(int set, int stride, int secondStride, bool secondStreamUsed) {
    DynamicState& d = Dynamic();
    d.current = set;
    d.stride = stride;
    d.secondStride = secondStride;
    d.secondUsed = secondStreamUsed;
}

// Returns the live list, not a copy: the caller fills it, and DrawDynamic looks up its entries by
// index.
std::vector<Quarn3D_MeshVB::DrawRecord>& Quarn3D_MeshVB::DynamicRecords() { return Dynamic().records; }

// An index outside the list, as after ReleaseDynamicBuffers has emptied it, binds nothing and
// leaves the device's streams as they were.
void Quarn3D_MeshVB::BindDynamic(Quarn3D_Effect* effect) {
    DynamicState& d = Dynamic();
    if (d.current < 0 || size_t(d.current) >= d.sets.size()) return;
    const DynamicSet& s = d.sets[size_t(d.current)];
    BindStreams(s.first, d.stride, d.secondUsed ? s.second : nullptr, d.secondStride, s.index,
                TechniqueFormat(effect));
}

// Draws from whatever streams are bound, so BindDynamic must come first with the set that the
// record was written for.
void Quarn3D_MeshVB::DrawDynamic(int recordIndex) {
    DynamicState& d = Dynamic();
    Device* device = GetD3DDevice();
    if (!device || recordIndex < 0 || size_t(recordIndex) >= d.records.size()) return;
    const DrawRecord& r = d.records[size_t(recordIndex)];
    Check(device->DrawIndexedPrimitive(PT_TRIANGLELIST, r.baseVertex, 0, uint32_t(r.vertexCount),
                                       uint32_t(r.startIndex), uint32_t(r.triangleCount)),
          "pD3DDevice->DrawIndexedPrimitive");
}

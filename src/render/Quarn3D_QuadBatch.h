// The device's dynamic batches: immediate-mode polygons (mostly quads) are
// appended vertex by vertex during a frame and drawn with one indexed draw
// per effect pass. Each batch keeps the pending geometry in memory and a
// ring of dynamic vertex and index buffers that the device makes at reset
// and drops at loss; data are written behind what earlier draws read, and a
// full buffer moves on to the next ring slot, which starts again at 0.
// Threads: the device-owning thread only; no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatGfx.h"

class Quarn3D_Effect;
class Quarn3D_TextureMaterial;

// The sprite vertex (vertex format 7): clip-space position, packed colour
// (A8R8G8B8), texture coordinates.
struct Quarn3D_SpriteVertex {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(Quarn3D_SpriteVertex) == 28, "vertex format 7 is 28 bytes");
// The nebula batches' layouts (their users give the fields meaning).
struct Quarn3D_BatchVertex24 {
    float v[6];
};
struct Quarn3D_BatchVertex32 {
    float v[8];
};
static_assert(sizeof(Quarn3D_BatchVertex24) == 24 && sizeof(Quarn3D_BatchVertex32) == 32, "batch layouts");

// What a flush hands the draw callback: the first callback value, seven
// zeros, 6.0 and a zero.
struct Quarn3D_BatchDrawParams {
    void* m_value = nullptr;
    uint32_t m_zeros[7] = {};
    float m_six = 6.0f;
    uint32_t m_zero = 0;
};

class Quarn3D_QuadBatchBase {
public:
    static constexpr uint32_t kVertexBufferBytes = 0x40000;
    static constexpr uint32_t kIndexBufferBytes = 0x10000;
    // Total draws the batches made (statistics and tests).
    static uint64_t s_flushes;
};

template <typename V>
class Quarn3D_QuadBatch : public Quarn3D_QuadBatchBase {
public:
    Quarn3D_QuadBatch() = default;
    ~Quarn3D_QuadBatch() { ReleaseBuffers(); }
    Quarn3D_QuadBatch(const Quarn3D_QuadBatch&) = delete;
    Quarn3D_QuadBatch& operator=(const Quarn3D_QuadBatch&) = delete;

    // n consecutive vertices of one polygon (3 or more) to fill before the
    // next call; null for a polygon no buffer could hold (logged).
    V* Reserve(int n);
    // Writes what is pending into the current buffers and draws it.
    void Flush();
    bool HasPending() const { return m_nextVertex != m_firstVertex; }
    // The pending draw starts at the write positions.
    void BeginPending() {
        m_firstVertex = m_nextVertex;
        m_firstIndex = m_nextIndex;
    }
    void ClearCallback() {
        m_callbackValue = nullptr;
        m_callback = nullptr;
        m_callbackValue2 = 0;
        m_effect = nullptr;
    }
    // Ring slots of one vertex and one index buffer each (device reset).
    void CreateBuffers(plat::gfx::Device* device, int slots);
    void ReleaseBuffers();
    int GetRingLength() const { return static_cast<int>(m_Buffers.size()); }

    std::vector<V> m_vertices;
    std::vector<uint16_t> m_indices;
    std::vector<plat::gfx::VertexBuffer*> m_Buffers;
    std::vector<plat::gfx::IndexBuffer*> m_IndexBuffers;
    int m_vertexFormat = 7;
    int m_iCurrentBuffer = 0;
    int m_nextVertex = 0;
    int m_nextIndex = 0;
    int m_firstVertex = 0;
    int m_firstIndex = 0;
    // The draw callback: the material applies its states to the effect at
    // each flush, with the first value as its texture and the second as its
    // draw flags.
    void* m_callbackValue = nullptr;
    const Quarn3D_TextureMaterial* m_callback = nullptr;
    uint32_t m_callbackValue2 = 0;
    // Null: the shared "screengeometry" effect.
    Quarn3D_Effect* m_effect = nullptr;
};

extern template class Quarn3D_QuadBatch<Quarn3D_SpriteVertex>;
extern template class Quarn3D_QuadBatch<Quarn3D_BatchVertex24>;
extern template class Quarn3D_QuadBatch<Quarn3D_BatchVertex32>;

using Quarn3D_SpriteBatch = Quarn3D_QuadBatch<Quarn3D_SpriteVertex>;

// The device's three batches (made with the device, freed with it; null
// without a device).
Quarn3D_SpriteBatch* Quarn3D_GetSpriteBatch();
Quarn3D_QuadBatch<Quarn3D_BatchVertex24>* Quarn3D_GetPuffBatch();
Quarn3D_QuadBatch<Quarn3D_BatchVertex32>* Quarn3D_GetImpostorBatch();
// Made by the device's constructor and freed by its destructor.
void Quarn3D_CreateDeviceBatches();
void Quarn3D_DestroyDeviceBatches();
// Every batch's buffer pairs: made at device reset, dropped at loss.
void Quarn3D_CreateBatchBuffers(plat::gfx::Device* device);
void Quarn3D_ReleaseBatchBuffers();

class Quarn3D_Texture;

// The transparent flush's drawing of the depth-sorted queue's items, far to
// near, through the sprite batch: consecutive items of one texture and
// material share a batch; without batching each is a fan of its own
// (format 8 when its flag says so, else 7).
class Quarn3D_SortedItemDrawer {
public:
    explicit Quarn3D_SortedItemDrawer(bool batch) : m_batch(batch) {}
    ~Quarn3D_SortedItemDrawer() { Finish(); }
    Quarn3D_SortedItemDrawer(const Quarn3D_SortedItemDrawer&) = delete;
    Quarn3D_SortedItemDrawer& operator=(const Quarn3D_SortedItemDrawer&) = delete;

    void Draw(Quarn3D_Texture* texture, const Quarn3D_TextureMaterial* material,
              const Quarn3D_SpriteVertex* v, int count, bool format8);
    // Flushes what is pending and clears the batch's draw state.
    void Finish();
    int GetDrawnCount() const { return m_drawn; }

private:
    bool m_batch;
    bool m_started = false;
    Quarn3D_Texture* m_texture = nullptr;
    const Quarn3D_TextureMaterial* m_material = nullptr;
    int m_drawn = 0;
};

// The depth-sorted batch of transparent screen-facing primitives (sprites
// and similar triangle fans): while it is enabled every such primitive is
// copied into one growing byte buffer with its depth instead of being
// drawn; the device's transparent flush sorts the batch into depth buckets
// and draws it back to front through the sprite batch, grouping primitives
// of one texture and material. The same module holds the engine's shadow
// switch (the conversion of a Matrix34 to the device's 4 x 4 matrix is
// Matrix34ToD3DMatrix, with the math types).
// Threads: the device-owning thread only; no lock.
// State: presentation only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Quarn3D_Texture;
class Quarn3D_TextureMaterial;

// "g_bBatchZSorter": the flush joins primitives of one texture and material
// into one draw of the sprite batch (0: each primitive is drawn at once).
extern int g_bBatchZSorter;

// One queued primitive; its triangle fan's vertices follow the header.
struct Quarn3D_ZSortPrimitive {
    float m_depth = 0.0f;
    // Byte offset of the next record of its bucket in the batch's buffer
    // (-1 ends the chain): offsets survive the buffer's growth untouched.
    int32_t m_next = -1;
    // The draw callback: the material applies its states with the texture.
    const Quarn3D_TextureMaterial* m_material = nullptr;
    Quarn3D_Texture* m_texture = nullptr;
    uint16_t m_vertexCount = 0;
    // 0: the device's vertex format 7 (28 bytes), otherwise format 8 (32).
    uint8_t m_kind = 0;

    void* Vertices() { return reinterpret_cast<uint8_t*>(this) + sizeof(Quarn3D_ZSortPrimitive); }
    const void* Vertices() const {
        return reinterpret_cast<const uint8_t*>(this) + sizeof(Quarn3D_ZSortPrimitive);
    }
    static int VertexSize(uint8_t kind) { return kind == 0 ? 28 : 32; }
    // Header and vertices, rounded up so the next record stays aligned.
    static size_t RecordSize(int vertexCount, uint8_t kind);
};

class Quarn3D_ZSort {
public:
    static constexpr int kGrowthStep = 74000;
    static constexpr int kDefaultBuckets = 16384;
    static constexpr int kMaxFanVertices = 65535;

    // The batch (enabled) with the game constant's bucket count.
    static Quarn3D_ZSort* Create();
    // bucketCount outside 2 .. 4194304 falls back to the default (logged).
    static Quarn3D_ZSort* Create(int bucketCount);
    static void Destroy(Quarn3D_ZSort* batch);

    bool SetEnabled(bool on) {
        const bool previous = m_enabled != 0;
        m_enabled = on ? 1 : 0;
        return previous;
    }
    bool IsEnabled() const { return m_enabled != 0; }

    // Enabled: a record reserved in the buffer with depth, count and kind
    // filled; disabled: the shared scratch record with count and kind set.
    // The caller fills material, texture and vertices before the next call.
    // Null (with a warning) for a fan the record's count cannot hold.
    Quarn3D_ZSortPrimitive* AllocPrimitive(float depth, int vertexCount, uint8_t kind);
    // Enabled: queued while there is room (a full batch drops it; its
    // records are scratch ones); disabled, or for a scratch record handed
    // out while disabled: drawn at once.
    void Submit(Quarn3D_ZSortPrimitive* record);
    // Chains the queued records into depth buckets (see the chains below).
    void SortIntoBuckets();
    // The device's transparent flush: sort, draw back to front, empty.
    void Flush();
    // Forgets every queued record without drawing it.
    void Clear();

    int GetItemCount() const { return m_itemCount; }
    int GetItemCapacity() const { return m_itemCapacity; }
    int GetBucketCount() const { return static_cast<int>(m_buckets.size()); }
    int GetBucketsUsed() const { return m_bucketsUsed; }
    float GetBucketScale() const { return m_bucketScale; }
    float GetNearest() const { return m_nearest; }
    float GetFarthest() const { return m_farthest; }
    int GetCapacity() const { return m_capacity; }
    int GetBytesUsed() const { return m_used; }
    int GetDrawnCount() const { return m_drawnCount; }
    // After SortIntoBuckets: the first record of bucket b (null when empty)
    // and the record after r in its bucket.
    const Quarn3D_ZSortPrimitive* GetBucketHead(int bucket) const;
    const Quarn3D_ZSortPrimitive* GetNext(const Quarn3D_ZSortPrimitive* record) const;
    // The items in submission order.
    const Quarn3D_ZSortPrimitive* GetItem(int index) const;

    // Flushes completed since start (statistics).
    static uint64_t s_completedFlushes;

private:
    explicit Quarn3D_ZSort(int bucketCount);
    // n bytes at the end of the used part; the buffer grows to at least
    // used + n.
    uint8_t* AllocBytes(size_t n);
    Quarn3D_ZSortPrimitive* At(int32_t offset) {
        return reinterpret_cast<Quarn3D_ZSortPrimitive*>(m_buffer.data() + offset);
    }
    const Quarn3D_ZSortPrimitive* At(int32_t offset) const {
        return reinterpret_cast<const Quarn3D_ZSortPrimitive*>(m_buffer.data() + offset);
    }
    bool InBuffer(const Quarn3D_ZSortPrimitive* record) const;
    void DrawNow(const Quarn3D_ZSortPrimitive* record);

    uint8_t m_enabled = 1;
    int m_growthStep = kGrowthStep;
    int m_capacity = kGrowthStep;
    std::vector<uint8_t> m_buffer;
    int m_used = 0;
    float m_bucketScale = 0.0f;
    float m_nearest = 3.4028235e38f;
    float m_farthest = 1.1754944e-38f;
    int m_itemCapacity = 0;
    int m_itemCount = 0;
    std::vector<int32_t> m_items;
    int m_bucketsUsed = 0;
    std::vector<int32_t> m_buckets;
    int m_drawnCount = 0;
    // The record a disabled batch hands out, with room for its vertices.
    std::vector<uint64_t> m_scratch;
};

// The device's batch (null without a device).
Quarn3D_ZSort* Quarn3D_GetZSort();

// What the shadow switch needs of the shadow module (installed by it; until
// then the switch only records the setting).
struct Quarn3D_ShadowSwitchHooks {
    // True while the shadow depth-stencil surface exists.
    bool (*isSetUp)() = nullptr;
    // Creates the depth-stencil surface and what the shadow maps need.
    void (*create)() = nullptr;
    // Forgets the surface in the device-memory tracker and releases it.
    void (*releaseDepthStencil)() = nullptr;
    // Quarn3D_ReleaseShadowMaps.
    void (*releaseMaps)() = nullptr;
};
void Quarn3D_SetShadowSwitchHooks(const Quarn3D_ShadowSwitchHooks& hooks);
// On: creates the shadow maps when they are not set up; off: releases them
// when they are; either way the graphics settings' shadow flag follows.
void Quarn3D_SetShadowsEnabled(bool on);

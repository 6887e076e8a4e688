/*
 * Queues transparent triangle fans in one byte buffer and draws them from the largest depth to the
 * smallest. A caller gets a record from AllocPrimitive, fills in texture, material and vertices,
 * and hands it to Submit, which notes its offset and widens the depth range. Flush chains these
 * offsets into buckets through SortIntoBuckets, walks them from the last bucket down and empties
 * the batch with Clear. With the batch disabled, the same two calls draw the fan at once from a
 * scratch record. The shadow switch shares only the engine lookup with the batch.
 */
#include "scene/Quarn3D_ZSort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/LConfigValue.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_QuadBatch.h"
#include "render/Quarn3D_EngineConstants.h"

LCONFIG_DEFINE_INT(g_bBatchZSorter, 1, true);

uint64_t Quarn3D_ZSort::s_completedFlushes = 0;

namespace {

// Two buckets still leave one item slot, int(2 * 0.666) = 1; a single bucket would leave none, and
// an enabled batch would drop every record.
constexpr int kMinBuckets = 2;
constexpr int kMaxBuckets = 1 << 22;
// The x87 rounding field for "towards plus infinity".
constexpr uint32_t kRoundUp = 0x800;

Quarn3D_ShadowSwitchHooks s_shadowHooks;

}  // namespace

// With a 32-byte header, three vertices of kind 0 take 32 + 84 = 116 bytes, rounded up to 120.
size_t Quarn3D_ZSortPrimitive::RecordSize(int vertexCount, uint8_t kind) {
    const size_t bytes = sizeof(Quarn3D_ZSortPrimitive) + size_t(vertexCount) * size_t(VertexSize(kind));
    return (bytes + 7) & ~size_t(7);
}

Quarn3D_ZSort* Quarn3D_ZSort::Create() {
    // The game constant from "RTS_CFG.h" (read before the device is made).
    return Create(Quarn3D_NUM_ZSORT_BUCKETS);
}

Quarn3D_ZSort* Quarn3D_ZSort::Create(int bucketCount) {
    if (bucketCount < kMinBuckets || bucketCount > kMaxBuckets) {
        Quarn3D_LogWarning("Quarn3D_NUM_ZSORT_BUCKETS %d is outside %d .. %d; %d used", bucketCount,
                           kMinBuckets, kMaxBuckets, kDefaultBuckets);
        bucketCount = kDefaultBuckets;
    }
    return new Quarn3D_ZSort(bucketCount);
}

void Quarn3D_ZSort::Destroy(Quarn3D_ZSort* batch) { delete batch; }

// Items are capped at two thirds of the buckets, so 16384 buckets take 10922 items. m_items is
// sized from m_itemCapacity, which must therefore stay declared before it.
Quarn3D_ZSort::Quarn3D_ZSort(int bucketCount)
    : m_buffer(size_t(kGrowthStep)),
      m_itemCapacity(int(double(bucketCount) * 0.6666666666666666)),
      m_items(size_t(m_itemCapacity)),
      m_buckets(size_t(bucketCount), -1) {}

uint8_t* Quarn3D_ZSort::AllocBytes(size_t n) {
    if (size_t(m_used) + n > size_t(m_capacity)) {
        // A record larger than one growth step still fits: offsets need no
        // fix-up, so the buffer simply grows in place of a copy walk.
        const size_t wanted = std::max(size_t(m_capacity) + size_t(m_growthStep), size_t(m_used) + n);
        // The resize may move the buffer, so record pointers handed out earlier become invalid
        // while stored offsets stay good.
        m_buffer.resize(wanted);
        m_capacity = int(wanted);
    }
    uint8_t* p = m_buffer.data() + m_used;
    m_used += int(n);
    return p;
}

Quarn3D_ZSortPrimitive* Quarn3D_ZSort::AllocPrimitive(float depth, int vertexCount, uint8_t kind) {
    if (vertexCount < 0 || vertexCount > kMaxFanVertices) {
        // The record's count is 16 bits: a larger fan would be cut short.
        Quarn3D_LogWarning("Quarn3D_ZSort: a fan of %d vertices is refused (at most %d)", vertexCount,
                           kMaxFanVertices);
        return nullptr;
    }
    const size_t size = Quarn3D_ZSortPrimitive::RecordSize(vertexCount, kind);
    Quarn3D_ZSortPrimitive* record;
    // A full batch would drop the record at Submit: the scratch record
    // stands in, so frames without a flush cannot grow the buffer.
    const bool full = m_enabled && m_itemCount >= m_itemCapacity;
    // Records come from the buffer only while the batch is enabled and has a free item slot.
    if (m_enabled && !full) {
        // The buffer's size is an int; far beyond any frame's worth of fans.
        if (size_t(m_used) + size > size_t(0x7FFFFFF0)) {
            Quarn3D_LogWarning("Quarn3D_ZSort: the batch is full; a fan is refused");
            return nullptr;
        }
        record = new (AllocBytes(size)) Quarn3D_ZSortPrimitive;
    } else {
        const size_t words = (size + 7) / 8;
        // The scratch record is built of 64-bit words to keep it aligned, and the next scratch
        // request overwrites it.
        if (m_scratch.size() < words) m_scratch.resize(words);
        record = new (m_scratch.data()) Quarn3D_ZSortPrimitive;
    }
    record->m_depth = depth;
    record->m_vertexCount = uint16_t(vertexCount);
    record->m_kind = kind;
    return record;
}

// Only the used part of the buffer counts, which is how Submit tells a queued record from the
// scratch one.
bool Quarn3D_ZSort::InBuffer(const Quarn3D_ZSortPrimitive* record) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(record);
    return p >= m_buffer.data() && p < m_buffer.data() + m_used;
}

void Quarn3D_ZSort::Submit(Quarn3D_ZSortPrimitive* record) {
    if (!record) return;
    // This test must come before the InBuffer one: a full batch hands out scratch records, which
    // would otherwise be drawn at once, out of depth order.
    if (m_itemCount >= m_itemCapacity && m_enabled) return;
    if (!m_enabled || !InBuffer(record)) {
        DrawNow(record);
        return;
    }
    m_nearest = std::min(m_nearest, record->m_depth);
    m_farthest = std::max(m_farthest, record->m_depth);
    m_items[size_t(m_itemCount++)] = int32_t(reinterpret_cast<const uint8_t*>(record) - m_buffer.data());
}

void Quarn3D_ZSort::DrawNow(const Quarn3D_ZSortPrimitive* record) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Without an engine or device the fan is silently skipped.
    if (!engine || !engine->m_device) return;
    engine->m_device->DrawTriangleFanUP(record->Vertices(), record->m_vertexCount,
                                        record->m_kind ? kPosRHWColor2Tex1 : kPosRHWColorTex1,
                                        record->m_texture, record->m_material, 0, nullptr);
}

void Quarn3D_ZSort::SortIntoBuckets() {
    // One and a half buckets per item keep the chains short: 4 items use 6 buckets, and a single
    // item uses 1.
    const int buckets = std::min(int(double(m_itemCount) * 1.5), int(m_buckets.size()));
    m_bucketsUsed = buckets;
    std::fill(m_buckets.begin(), m_buckets.begin() + buckets, -1);
    if (buckets <= 0) return;
    const float range = m_farthest - m_nearest;
    // All depths equal (or none ordered): one bucket holds everything.
    const bool spread = range > 0.0f;
    m_bucketScale = spread ? float(buckets) / range : 0.0f;
    for (int i = 0; i < m_itemCount; ++i) {
        const int32_t offset = m_items[size_t(i)];
        Quarn3D_ZSortPrimitive* record = At(offset);
        int d = 0;
        if (spread) {
            // With 6 buckets and depths from 10 to 34 the scale is 0.25: depth 22 gives bucket 3,
            // while depth 34 gives 6 and is held to the last bucket, 5. Testing the upper end
            // first also keeps an oversized value away from the int conversion.
            const float x = (record->m_depth - m_nearest) * m_bucketScale;
            if (x >= float(buckets))
                d = buckets - 1;
            else if (x > 0.0f)
                d = std::min(int(x), buckets - 1);
        }
        // Largest depth first; a later record goes before equal depths.
        int32_t* link = &m_buckets[size_t(d)];
        while (*link != -1 && At(*link)->m_depth > record->m_depth) link = &At(*link)->m_next;
        record->m_next = *link;
        *link = offset;
    }
}

// Buckets beyond the used count give null, so after Clear every bucket reads as empty.
const Quarn3D_ZSortPrimitive* Quarn3D_ZSort::GetBucketHead(int bucket) const {
    if (bucket < 0 || bucket >= m_bucketsUsed || m_buckets[size_t(bucket)] == -1) return nullptr;
    return At(m_buckets[size_t(bucket)]);
}

const Quarn3D_ZSortPrimitive* Quarn3D_ZSort::GetNext(const Quarn3D_ZSortPrimitive* record) const {
    return record && record->m_next != -1 ? At(record->m_next) : nullptr;
}

const Quarn3D_ZSortPrimitive* Quarn3D_ZSort::GetItem(int index) const {
    return index >= 0 && index < m_itemCount ? At(m_items[size_t(index)]) : nullptr;
}

void Quarn3D_ZSort::Flush() {
    // The previous rounding mode is kept here and put back as the last step, so nothing between
    // may return early.
    const uint32_t rounding = Quarn3D_SetFPURounding(kRoundUp);
    m_drawnCount = 0;
    SortIntoBuckets();
    Quarn3D_SpriteBatch* batch = Quarn3D_GetSpriteBatch();
    const bool batching = g_bBatchZSorter != 0 && batch;
    bool first = true;
    const Quarn3D_Texture* texture = nullptr;
    const Quarn3D_TextureMaterial* material = nullptr;
    // Draws what is pending under the state it was gathered with, before that state is replaced.
    // It uses batch unchecked, so it may run only when batching is true.
    auto endPending = [&]() {
        if (batch->HasPending()) batch->Flush();
        batch->BeginPending();
        batch->ClearCallback();
    };
    for (int b = m_bucketsUsed - 1; b >= 0; --b) {
        for (int32_t offset = m_buckets[size_t(b)]; offset != -1; offset = At(offset)->m_next) {
            const Quarn3D_ZSortPrimitive* record = At(offset);
            ++m_drawnCount;
            // The sprite batch holds 28-byte vertices only: a fan of the
            // wider format is drawn by itself, in its place in the order.
            if (!batching || record->m_kind != 0) {
                // The pending sprites lie farther back and must be drawn before this fan. Setting
                // first again makes the next sprite set up its state anew, since endPending
                // cleared it.
                if (batching && !first) {
                    endPending();
                    first = true;
                }
                DrawNow(record);
                continue;
            }
            // Only neighbours in depth order are joined: textures A, A, B, A take three draws,
            // because merging the last A with the others would break the order.
            if (first || record->m_texture != texture || record->m_material != material) {
                endPending();
                batch->m_callbackValue = record->m_texture;
                batch->m_callback = record->m_material;
                batch->m_callbackValue2 = 0;
                batch->m_effect = nullptr;
                batch->m_vertexFormat = kPosRHWColorTex1;
                batch->BeginPending();
                texture = record->m_texture;
                material = record->m_material;
                first = false;
            }
            // Fewer than three vertices make no triangle; the record still counts in m_drawnCount.
            if (record->m_vertexCount < 3) continue;
            // If Reserve gives no room, this fan is left out and the walk goes on.
            if (Quarn3D_SpriteVertex* to = batch->Reserve(record->m_vertexCount))
                std::memcpy(to, record->Vertices(), sizeof(Quarn3D_SpriteVertex) * record->m_vertexCount);
        }
    }
    // The last run has no later state change to push it out, so it is drawn here.
    if (batching) endPending();
    ++s_completedFlushes;
    // Must follow the drawing, since the chains live inside the records that Clear gives up.
    Clear();
    Quarn3D_SetFPURounding(rounding);
}

void Quarn3D_ZSort::Clear() {
    std::fill(m_buckets.begin(), m_buckets.begin() + m_bucketsUsed, -1);
    m_bucketsUsed = 0;
    m_itemCount = 0;
    // The buffer keeps its size, so later frames reuse the memory without growing it again.
    m_used = 0;
    // The limits start reversed, so the first ordinary positive depth replaces both.
    m_nearest = 3.4028235e38f;
    m_farthest = 1.1754944e-38f;
}

Quarn3D_ZSort* Quarn3D_GetZSort() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine && engine->m_device ? engine->m_device->m_zSort : nullptr;
}

void Quarn3D_SetShadowSwitchHooks(const Quarn3D_ShadowSwitchHooks& hooks) { s_shadowHooks = hooks; }

void Quarn3D_SetShadowsEnabled(bool on) {
    // Asking for the present state first keeps a repeated call from creating or releasing twice.
    // If creation leaves isSetUp false, the next call with on tries again, though the setting
    // already reads 1.
    const bool setUp = s_shadowHooks.isSetUp && s_shadowHooks.isSetUp();
    if (on && !setUp) {
        if (s_shadowHooks.create) s_shadowHooks.create();
    } else if (!on && setUp) {
        if (s_shadowHooks.releaseDepthStencil) s_shadowHooks.releaseDepthStencil();
        if (s_shadowHooks.releaseMaps) s_shadowHooks.releaseMaps();
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_settings) engine->m_settings->m_shadows = on ? 1 : 0;
}

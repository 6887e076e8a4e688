/*
 * Gathers polygons in memory as indexed triangles and draws them from a ring of dynamic buffers.
 * Reserve makes room for a polygon's vertices and writes its indices; Flush copies both arrays
 * behind the data already in the current ring slot and draws them. When a slot is full, Reserve
 * flushes and moves to the next one. Flush itself leaves the write positions alone, so a caller
 * that goes on must follow it with BeginPending. The sorted-item drawer feeds the shared sprite
 * batch this way, and the batch objects exist independently of their buffers.
 */
#include "render/Quarn3D_QuadBatch.h"

#include <cstring>

#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

// Goes up once per flush that found an effect, however many passes it has; geometry dropped for
// want of buffers does not count.
uint64_t Quarn3D_QuadBatchBase::s_flushes = 0;

namespace {

// Ring slots per batch.
constexpr int kRingSlots = 2;

Quarn3D_SpriteBatch* s_spriteBatch = nullptr;
Quarn3D_QuadBatch<Quarn3D_BatchVertex24>* s_puffBatch = nullptr;
Quarn3D_QuadBatch<Quarn3D_BatchVertex32>* s_impostorBatch = nullptr;

// The caller passes its own __LINE__, since one taken in here would report this line for each
// failure.
void Report(Result r, const char* call, int line) {
    if (Failed(r)) Quarn3D_ReportD3DFailure(call, r, __FILE__, line);
}

}  // namespace

template <typename V>
V* Quarn3D_QuadBatch<V>::Reserve(int n) {
    // A polygon becomes a fan of n - 2 triangles, so 6 vertices need 12 indices.
    const int indexCount = n == 4 ? 6 : 3 * (n - 2);
    // A polygon no buffer can hold would be written past its end.
    if (n < 3 || static_cast<uint64_t>(n) * sizeof(V) > kVertexBufferBytes - 1 ||
        static_cast<uint64_t>(indexCount) * 2 > kIndexBufferBytes) {
        Quarn3D_LogError("Quarn3D_QuadBatch::Reserve: a polygon of %d vertices does not fit a batch", n);
        return nullptr;
    }
    // Vertices and indices must both fit behind the write positions, or the pending part is drawn
    // from the old slot first. All four positions then restart together at 0, which makes the next
    // Flush discard the new slot. With a single slot, (0 + 1) % 1 picks the same one again.
    if (static_cast<uint64_t>(m_nextVertex + n) * sizeof(V) > kVertexBufferBytes - 1 ||
        static_cast<uint64_t>(m_nextIndex + indexCount) * 2 > kIndexBufferBytes) {
        if (HasPending()) Flush();
        const int ring = GetRingLength();
        m_iCurrentBuffer = ring > 0 ? (m_iCurrentBuffer + 1) % ring : 0;
        m_nextVertex = m_nextIndex = m_firstVertex = m_firstIndex = 0;
    }
    // Indices count from the first pending vertex, as the draw passes m_firstVertex as its base.
    // With m_firstVertex 100 and m_nextVertex 104, b is 4 and a quad gets 4, 5, 6, 4, 6, 7. The
    // buffer size keeps them within 16 bits: even 24-byte vertices stop at 10922.
    const uint16_t b = static_cast<uint16_t>(m_nextVertex - m_firstVertex);
    if (n == 4) {
        const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                  b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
        m_indices.insert(m_indices.end(), quad, quad + 6);
    } else {
        for (int i = 1; i <= n - 2; ++i) {
            m_indices.push_back(b);
            m_indices.push_back(static_cast<uint16_t>(b + i));
            m_indices.push_back(static_cast<uint16_t>(b + i + 1));
        }
    }
    m_nextIndex += indexCount;
    m_nextVertex += n;
    const size_t at = m_vertices.size();
    // Growing the vector may move it, so a pointer from an earlier Reserve is dead from here on.
    m_vertices.resize(at + static_cast<size_t>(n));
    return m_vertices.data() + at;
}

template <typename V>
void Quarn3D_QuadBatch<V>::Flush() {
    // Without a device or a buffer pair in the current slot the pending geometry is dropped, so
    // the arrays cannot grow without end while the buffers are gone.
    Device* device = GetD3DDevice();
    const int ring = GetRingLength();
    if (!device || ring == 0 || m_iCurrentBuffer >= ring || !m_Buffers[size_t(m_iCurrentBuffer)] ||
        !m_IndexBuffers[size_t(m_iCurrentBuffer)]) {
        m_vertices.clear();
        m_indices.clear();
        return;
    }
    VertexBuffer* vb = m_Buffers[size_t(m_iCurrentBuffer)];
    IndexBuffer* ib = m_IndexBuffers[size_t(m_iCurrentBuffer)];
    // A draw that starts at 0 discards the old contents; a later one promises not to touch what
    // earlier draws read. One flag serves both buffers because their positions leave 0 and return
    // to it together. After one sprite quad the next data go to vertex byte 4 * 28 = 112 and index
    // byte 6 * 2 = 12.
    const uint32_t flags = m_firstVertex != 0 ? LOCK_NOOVERWRITE : LOCK_DISCARD;
    // The platform takes size 0 as the whole buffer: nothing pending locks nothing.
    const uint32_t vertexBytes = static_cast<uint32_t>(m_vertices.size() * sizeof(V));
    const uint32_t indexBytes = static_cast<uint32_t>(m_indices.size() * 2);
    if (vertexBytes > 0) {
        void* to = nullptr;
        Result r = vb->Lock(static_cast<uint32_t>(m_firstVertex) * sizeof(V), vertexBytes, &to, flags);
        if (Failed(r))
            Quarn3D_ReportD3DFailure("m_Buffers[m_iCurrentBuffer]->Lock", r, __FILE__, __LINE__);
        else {
            std::memcpy(to, m_vertices.data(), vertexBytes);
            vb->Unlock();
        }
    }
    if (indexBytes > 0) {
        void* to = nullptr;
        Result r = ib->Lock(static_cast<uint32_t>(m_firstIndex) * 2, indexBytes, &to, flags);
        if (Failed(r))
            Quarn3D_ReportD3DFailure("m_IndexBuffers[m_iCurrentBuffer]->Lock", r, __FILE__, __LINE__);
        else {
            std::memcpy(to, m_indices.data(), indexBytes);
            ib->Unlock();
        }
    }
    Quarn3D_Effect* effect = m_effect ? m_effect : Quarn3D_GetScreenGeometryEffect();
    if (effect) {
        if (m_callback) {
            Quarn3D_BatchDrawParams params;
            params.m_value = m_callbackValue;
            Quarn3D_TextureSet set;
            // The untyped value is cast back here, so with a callback set m_callbackValue must
            // hold a Quarn3D_Texture pointer or null.
            set.m_diffuse = static_cast<Quarn3D_Texture*>(params.m_value);
            m_callback->Apply(effect, set, m_callbackValue2);
        }
        Quarn3D_ApplyDepthState(effect);
        Report(device->SetVertexDeclaration(Quarn3D_GetVertexDeclaration(m_vertexFormat)),
               "pDev->SetVertexDeclaration", __LINE__);
        Report(device->SetStreamSource(0, vb, 0, sizeof(V)), "pDev->SetStreamSource", __LINE__);
        Report(device->SetIndices(ib), "pDev->SetIndices", __LINE__);
        const int passes = effect->Begin();
        const int vertices = m_nextVertex - m_firstVertex;
        const int primitives = (m_nextIndex - m_firstIndex) / 3;
        for (int p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            if (primitives > 0)
                Report(device->DrawIndexedPrimitive(
                           PT_TRIANGLELIST, m_firstVertex, 0, static_cast<uint32_t>(vertices),
                           static_cast<uint32_t>(m_firstIndex), static_cast<uint32_t>(primitives)),
                       "pDev->DrawIndexedPrimitive", __LINE__);
            effect->EndPass();
        }
        effect->End();
        // Unbinds the ring's buffers so that the device does not keep them as its current stream
        // and indices after the draw.
        Report(device->SetStreamSource(0, nullptr, 0, 0), "pDev->SetStreamSource", __LINE__);
        Report(device->SetIndices(nullptr), "pDev->SetIndices", __LINE__);
        ++s_flushes;
    }
    m_vertices.clear();
    m_indices.clear();
}

template <typename V>
void Quarn3D_QuadBatch<V>::CreateBuffers(Device* device, int slots) {
    // A ring that exists is kept, so a second call without ReleaseBuffers does nothing.
    if (!device || GetRingLength() > 0) return;
    for (int i = 0; i < slots; ++i) {
        VertexBuffer* vb = nullptr;
        IndexBuffer* ib = nullptr;
        Result r = device->CreateVertexBuffer(kVertexBufferBytes, USAGE_DYNAMIC | USAGE_WRITEONLY, 0,
                                              POOL_DEFAULT, &vb);
        if (Failed(r)) Quarn3D_ReportD3DFailure("CreateVertexBuffer", r, __FILE__, __LINE__);
        r = device->CreateIndexBuffer(kIndexBufferBytes, USAGE_DYNAMIC | USAGE_WRITEONLY, FMT_INDEX16,
                                      POOL_DEFAULT, &ib);
        if (Failed(r)) Quarn3D_ReportD3DFailure("CreateIndexBuffer", r, __FILE__, __LINE__);
        // A slot is only usable as a pair: a half-made one is released and the ring stays shorter,
        // which Reserve and Flush handle by asking GetRingLength.
        if (!vb || !ib) {
            if (vb) vb->Release();
            if (ib) ib->Release();
            break;
        }
        vb->SetName("DynamicVB");
        ib->SetName("DynamicIB");
        MemTrackAddGeometry("DynamicVB", kVertexBufferBytes, vb);
        MemTrackAddGeometry("DynamicIB", kIndexBufferBytes, ib);
        m_Buffers.push_back(vb);
        m_IndexBuffers.push_back(ib);
    }
    m_iCurrentBuffer = 0;
    m_nextVertex = m_nextIndex = m_firstVertex = m_firstIndex = 0;
}

template <typename V>
void Quarn3D_QuadBatch<V>::ReleaseBuffers() {
    for (VertexBuffer* b : m_Buffers) {
        // The tracker knows a buffer by its pointer, so the entry goes before the reference does.
        if (b) MemTrackRemoveGeometry(b);
        if (b) b->Release();
    }
    for (IndexBuffer* b : m_IndexBuffers) {
        if (b) MemTrackRemoveGeometry(b);
        if (b) b->Release();
    }
    m_Buffers.clear();
    m_IndexBuffers.clear();
    // Pending geometry goes with the buffers, because its positions refer to them; HasPending is
    // false afterwards.
    m_vertices.clear();
    m_indices.clear();
    m_iCurrentBuffer = 0;
    m_nextVertex = m_nextIndex = m_firstVertex = m_firstIndex = 0;
}

// The member definitions are visible only here, so another vertex type needs its own line here and
// a matching extern line in the header, or it will not link.
template class Quarn3D_QuadBatch<Quarn3D_SpriteVertex>;
template class Quarn3D_QuadBatch<Quarn3D_BatchVertex24>;
template class Quarn3D_QuadBatch<Quarn3D_BatchVertex32>;

Quarn3D_SpriteBatch* Quarn3D_GetSpriteBatch() { return s_spriteBatch; }
Quarn3D_QuadBatch<Quarn3D_BatchVertex24>* Quarn3D_GetPuffBatch() { return s_puffBatch; }
Quarn3D_QuadBatch<Quarn3D_BatchVertex32>* Quarn3D_GetImpostorBatch() { return s_impostorBatch; }

void Quarn3D_CreateDeviceBatches() {
    // Makes only the objects; until Quarn3D_CreateBatchBuffers runs, their rings are empty.
    if (!s_spriteBatch) s_spriteBatch = new Quarn3D_SpriteBatch;
    if (!s_puffBatch) s_puffBatch = new Quarn3D_QuadBatch<Quarn3D_BatchVertex24>;
    if (!s_impostorBatch) s_impostorBatch = new Quarn3D_QuadBatch<Quarn3D_BatchVertex32>;
}

void Quarn3D_DestroyDeviceBatches() {
    // Each destructor releases its remaining buffers, and the nulls let the getters and a later
    // create start afresh.
    delete s_spriteBatch;
    delete s_puffBatch;
    delete s_impostorBatch;
    s_spriteBatch = nullptr;
    s_puffBatch = nullptr;
    s_impostorBatch = nullptr;
}

void Quarn3D_CreateBatchBuffers(Device* device) {
    if (s_spriteBatch) s_spriteBatch->CreateBuffers(device, kRingSlots);
    if (s_puffBatch) s_puffBatch->CreateBuffers(device, kRingSlots);
    if (s_impostorBatch) s_impostorBatch->CreateBuffers(device, kRingSlots);
}

void Quarn3D_ReleaseBatchBuffers() {
    if (s_spriteBatch) s_spriteBatch->ReleaseBuffers();
    if (s_puffBatch) s_puffBatch->ReleaseBuffers();
    if (s_impostorBatch) s_impostorBatch->ReleaseBuffers();
}

void Quarn3D_SortedItemDrawer::Draw(Quarn3D_Texture* texture, const Quarn3D_TextureMaterial* material,
                                    const Quarn3D_SpriteVertex* v, int count, bool format8) {
    if (!v || count < 3) return;
    ++m_drawn;
    Quarn3D_SpriteBatch* batch = m_batch ? s_spriteBatch : nullptr;
    if (!batch) {
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        if (engine && engine->m_device)
            engine->m_device->DrawTriangleFanUP(v, count, format8 ? kPosRHWColor2Tex1 : kPosRHWColorTex1,
                                                texture, material, 0, nullptr);
        return;
    }
    // Flush reads the callback fields when it draws, so the old geometry must go out before they
    // change. Items with textures A, A, B and one material give one draw for both A's and start
    // another for B. On the first item this also draws what another user left pending, with that
    // user's state.
    if (!m_started || texture != m_texture || material != m_material) {
        if (batch->HasPending()) batch->Flush();
        batch->ClearCallback();
        batch->m_callbackValue = texture;
        batch->m_callback = material;
        batch->m_callbackValue2 = 0;
        batch->m_effect = nullptr;
        batch->m_vertexFormat = kPosRHWColorTex1;
        // Needed after the flush above: otherwise the drawn vertices would still count as pending.
        batch->BeginPending();
        m_texture = texture;
        m_material = material;
        m_started = true;
    }
    // Reserve may flush and change slots in the middle of a run; the callback fields stay, so the
    // rest of the run draws with the same state.
    if (Quarn3D_SpriteVertex* to = batch->Reserve(count))
        std::memcpy(to, v, sizeof(Quarn3D_SpriteVertex) * size_t(count));
}

void Quarn3D_SortedItemDrawer::Finish() {
    if (!m_started || !s_spriteBatch) return;
    if (s_spriteBatch->HasPending()) s_spriteBatch->Flush();
    s_spriteBatch->BeginPending();
    s_spriteBatch->ClearCallback();
    // Makes the destructor's Finish do nothing after an explicit one, and makes the next Draw set
    // the batch up again even for the same texture and material.
    m_started = false;
}

/*
 * Queues glow draws as they are requested during a frame and plays them back in Flush, which tests
 * each item for distance, view and occlusion before it calls the item's callback. Items and their
 * payloads lie in one arena that Flush rewinds, so a pointer from AddLight lasts only until the
 * next Flush. The constructor loads the level table and publishes the manager in s_active, through
 * which the two plain functions handed out as pointers, PickGlowLevel and DrawSpriteGlow, reach
 * it. When the table can't be loaded the queue still works, but sprite glows draw nothing.
 */
#include "render/Quarn3D_PointLightManager.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LFileSystem.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Instance.h"

// A squared distance, compared with a squared length in Flush: 1000000 lets glows through up to
// 1000 units from the camera.
float g_fLightCullDistanceSQR = 1000000.0f;
LCONFIG_FLOAT(g_fLightCullDistanceSQR, 1000000.0f, true);

namespace {

// An instance with this bit in m_flags is left out of the occluders that Flush gathers, so it
// hides no glow.
constexpr uint32_t kNoOcclusionFlag = 0x20;

// The manager constructed last. The destructor clears it only while it still points to the one
// being destroyed.
Quarn3D_PointLightManagerImp* s_active = nullptr;

// Assembles the bytes in little-endian order, so neither alignment nor the host's byte order
// matters; 00 00 80 3F gives 1.0. The memcpy moves the bits over without an aliasing cast.
float ReadFloat(const uint8_t* p) {
    uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
int32_t ReadInt(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The sprites' view of the level table.
bool PickGlowLevel(float size, Quarn3D_GlowLevel* out) {
    Quarn3D_PointLightManagerImp* m = s_active;
    // On either false return nothing has been written to out.
    if (!m || m->GetLevelCount() <= 0) return false;
    float scale = 1.0f;
    const Quarn3D_PointLightLevel* level = m->GetLevel(m->PickLevel(&scale, size));
    if (!level || !level->m_texture) return false;
    out->texture = level->m_texture;
    out->u = level->m_u;
    out->v = level->m_v;
    out->du = level->m_du;
    out->dv = level->m_dv;
    out->imageSize = level->m_size;
    out->scale = scale;
    return true;
}

// The callback AddSpriteLight queues. Its payload is the raw bytes of one colour. All glows share
// a single sprite, so the colour must be set right before each draw.
void DrawSpriteGlow(void* payload, const Vector3& position) {
    Quarn3D_PointLightManagerImp* m = s_active;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Without light.dat there is no glow sprite and nothing to draw.
    if (!m || !m->GetGlowSprite() || !engine || !engine->m_camera) return;
    Quarn3D_Color color;
    std::memcpy(&color, payload, sizeof(color));
    m->GetGlowSprite()->SetColor(color);
    m->GetGlowSprite()->DrawLightGlow(engine->m_camera, position, 1.0f);
}

}  // namespace

Quarn3D_PointLightManagerImp::Quarn3D_PointLightManagerImp() {
    m_lightMaterial = new Quarn3D_TextureMaterial(nullptr, "Light", 3, 0.0f, 2, 2, 2, 2, 0);
    // Registration comes before the file is read, so each early return below leaves a usable
    // manager with zero levels, for which PickGlowLevel answers false.
    s_active = this;
    Quarn3D_SetGlowLevelPicker(&PickGlowLevel, m_lightMaterial);
    if (!g_pDataFileSystem) return;
    LFileSystem::File* f = g_pDataFileSystem->FindFileByPath("misc\\light.dat");
    if (!f) return;
    uint8_t* bytes = g_pDataFileSystem->LoadFile(f, nullptr, 0);
    if (!bytes) {
        Quarn3D_LogWarning("Quarn3D_PointLightManagerImp: can't read misc\\light.dat\n");
        return;
    }
    const bool ok = ReadLevels(bytes, f->m_size);
    delete[] bytes;
    // A table with zero levels is accepted too, so the sprite can exist without any level.
    if (ok) m_glowSprite = new Quarn3D_Sprite(nullptr, "PointLightSprite");
}

Quarn3D_PointLightManagerImp::~Quarn3D_PointLightManagerImp() {
    // A newer manager may have taken over the registration, which must then stay. The picker was
    // given m_lightMaterial, so it is removed before the material is deleted.
    if (s_active == this) {
        s_active = nullptr;
        Quarn3D_SetGlowLevelPicker(nullptr, nullptr);
    }
    delete m_glowSprite;
    delete m_lightMaterial;
}

// The layout is a count and a base level of four bytes each, then 36-byte records: a 16-byte name
// and five floats. All checks run before the first level is written, and the counts start at zero,
// so a refused table leaves no levels.
bool Quarn3D_PointLightManagerImp::ReadLevels(const uint8_t* bytes, size_t size) {
    m_levelCount = m_baseLevel = 0;
    if (!bytes || size < 8) {
        Quarn3D_LogWarning("misc\\light.dat: shorter than its header\n");
        return false;
    }
    const int32_t n = ReadInt(bytes), base = ReadInt(bytes + 4);
    if (n < 0 || n > kMaxLevels) {
        Quarn3D_LogWarning("misc\\light.dat: level count %d is not in 0 .. 32\n", n);
        return false;
    }
    if (n > 0 && (base < 0 || base >= n)) {
        Quarn3D_LogWarning("misc\\light.dat: base level %d is not below the count %d\n", base, n);
        return false;
    }
    // Two levels need 8 + 2 * 36 = 80 bytes; extra bytes at the end are accepted.
    if (size < 8u + static_cast<size_t>(kRecordBytes) * static_cast<size_t>(n)) {
        Quarn3D_LogWarning("misc\\light.dat: %zu bytes do not hold %d levels\n", size, n);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const uint8_t* r = bytes + 8 + kRecordBytes * i;
        // The name is passed on as a C string below, so a zero must lie within its 16 bytes or the
        // read would run into the floats.
        if (!std::memchr(r, 0, 16)) {
            Quarn3D_LogWarning("misc\\light.dat: the name of level %d is not terminated\n", i);
            return false;
        }
    }
    for (int i = 0; i < n; ++i) {
        const uint8_t* r = bytes + 8 + kRecordBytes * i;
        Quarn3D_PointLightLevel& level = m_levels[i];
        level.m_u = ReadFloat(r + 16);
        level.m_v = ReadFloat(r + 20);
        level.m_du = ReadFloat(r + 24);
        level.m_dv = ReadFloat(r + 28);
        level.m_size = ReadFloat(r + 32);
        // Call site: a new texture takes the engine's default texture
        // setting (not kept by the engine yet).
        level.m_texture = Quarn3D_FindOrCreateTexture(nullptr, reinterpret_cast<const char*>(r), 0);
        if (level.m_texture) level.m_texture->m_addressU = level.m_texture->m_addressV = 3;  // clamp
    }
    m_levelCount = n;
    m_baseLevel = base;
    return true;
}

const Quarn3D_PointLightLevel* Quarn3D_PointLightManagerImp::GetLevel(int index) {
    return index >= 0 && index < m_levelCount ? &m_levels[index] : nullptr;
}

// Level base + i serves sizes up to 2^i, and scale is the size as a fraction of that. With base 2
// of 6 levels, size 3 stops at i = 2 and gives level 4 with scale 0.75; size 20 stops at the last
// level, 5, with scale capped at 1.
int Quarn3D_PointLightManagerImp::PickLevel(float* scale, float s) {
    const int a = m_baseLevel, n = m_levelCount;
    int i = 0;
    while (s > std::ldexp(1.0f, i) && i < n - a - 1) ++i;
    const float k = std::fmin(1.0f, s / std::ldexp(1.0f, i));
    if (scale) *scale = k;
    int level = i + a;
    if (i == 0) {
        // Small sizes step below the base, one level per doubling needed to reach 0.5, while scale
        // stays relative to the base. From base 2, size 0.2 goes through 0.4 to 0.8 and ends at
        // level 0. The level test also ends the loop for size 0.
        for (float t = k; t < 0.5f && level > 0; t *= 2.0f) --level;
    }
    return level;
}

// Returns room for payloadBytes that the caller fills in before the next Flush, or null when
// refused. New items go to the head of the list, so Flush visits them last in, first out.
void* Quarn3D_PointLightManagerImp::AddLight(int payloadBytes, Quarn3D_PointLightCallback callback,
                                             const Vector3& position) {
    if (payloadBytes < 0 || !callback) return nullptr;
    // Rounds the header up to a multiple of 8 to align the payload. Flush repeats this formula to
    // find the payload, so both must change together.
    const int32_t header = static_cast<int32_t>((sizeof(Item) + 7) & ~size_t(7));
    // An item has to fit in one arena chunk. Subtracting the header on this side keeps a huge
    // payloadBytes from overflowing a sum.
    if (payloadBytes > m_queueArena.GetChunkSize() - header) return nullptr;
    auto* item = static_cast<Item*>(m_queueArena.Alloc(header + payloadBytes));
    item->position = position;
    item->callback = callback;
    item->next = m_queue;
    m_queue = item;
    return reinterpret_cast<uint8_t*>(item) + header;
}

void Quarn3D_PointLightManagerImp::AddSpriteLight(float intensity, const Quarn3D_Color& color,
                                                  const Vector3& position) {
    // The switch covers sprite lights only; AddLight queues regardless of it.
    if (!m_enabled) return;
    void* payload = AddLight(static_cast<int>(sizeof(Quarn3D_Color)), &DrawSpriteGlow, position);
    if (!payload) return;
    const Quarn3D_Color c(color.r * intensity, color.g * intensity, color.b * intensity);
    std::memcpy(payload, &c, sizeof(c));
}

int Quarn3D_PointLightManagerImp::QueuedCount() const {
    int n = 0;
    for (const Item* i = m_queue; i; i = i->next) ++n;
    return n;
}

void Quarn3D_PointLightManagerImp::Flush() {
    if (!m_queue) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (device) device->m_depthFunction = 7;  // always: glows draw over everything
    std::vector<Quarn3D_Instance*> gathered;
    Quarn3D_AxisAlignedBSP* tree = nullptr;
    // Without bspRaycast nothing is gathered, and then no glow counts as hidden.
    if (bspRaycast && engine) {
        for (Quarn3D_Instance* i : engine->m_frameInstances)
            if (i && !(i->m_flags & kNoOcclusionFlag)) gathered.push_back(i);
        // The tree's few heap calls go through the pooled heap: an arena of its
        // own would save well under a microsecond a frame (bench_bsp).
        if (!gathered.empty()) tree = BuildInstanceTree(gathered.data(), static_cast<int>(gathered.size()));
    }
    const Vector3 eye = camera ? camera->GetPosition() : Vector3{};
    // Without a camera the loop draws nothing, yet the queue is still emptied below.
    for (Item* item = m_queue; item && camera; item = item->next) {
        const Vector3 d = item->position - eye;
        // Written as a negated less-than so that a NaN distance is skipped as well.
        if (!(d.x * d.x + d.y * d.y + d.z * d.z < g_fLightCullDistanceSQR)) continue;
        Vector3 view;
        Matrix34::TransformPoint(view, item->position, camera->m_viewMatrix);
        if (camera->SphereInFrustum(view, 0.0f, true) == Quarn3D_Camera::OUTSIDE) continue;
        bool hidden = false;
        if (tree) {
            BSPRay ray;
            ray.start = eye;
            ray.end = item->position;
            hidden = RaycastInstanceTree(tree, ray, gathered.data(), static_cast<int>(gathered.size()));
        } else {
            // Reached with instances only when no tree was built from them; the first hit settles
            // it.
            for (Quarn3D_Instance* i : gathered) {
                if (i->RaycastSegment(eye, item->position, nullptr, nullptr)) {
                    hidden = true;
                    break;
                }
            }
        }
        if (hidden) continue;
        item->callback(reinterpret_cast<uint8_t*>(item) + ((sizeof(Item) + 7) & ~size_t(7)), item->position);
    }
    if (tree) Quarn3D_AxisAlignedBSP::Free(tree);
    // Rewinding invalidates every item, so the list head must be cleared with it. A light added
    // from inside a callback lands ahead of the walk and is dropped here undrawn.
    m_queueArena.Rewind();
    m_queue = nullptr;
    if (device) device->m_depthFunction = 3;  // less-or-equal
}

// The caller owns the result and can delete it through the base class, whose destructor is
// virtual.
Quarn3D_PointLightManager* Quarn3D_CreatePointLightManager() { return new Quarn3D_PointLightManagerImp; }

// The engine's queue of point-like glows: effects and sprites queue a draw
// at a world position during the frame; the flush draws each one that is
// near enough, in view and not hidden behind an instance (ray casts, not
// the depth buffer). It also owns the light-glow levels of "misc\light.dat"
// and the additive "Light" material glows are drawn with.
// Threads: the main thread. State: presentation only.
#pragma once

#include <cstdint>

#include "core/LMemory.h"
#include "scene/Quarn3D_Color.h"
#include "core/Vector3.h"

class Quarn3D_Sprite;
class Quarn3D_Texture;
class Quarn3D_TextureMaterial;

extern float g_fLightCullDistanceSQR;

struct Quarn3D_PointLightLevel {
    Quarn3D_Texture* m_texture = nullptr;
    float m_u = 0.0f, m_v = 0.0f, m_du = 0.0f, m_dv = 0.0f;
    float m_size = 0.0f;
};

using Quarn3D_PointLightCallback = void (*)(void* payload, const Vector3& position);

class Quarn3D_PointLightManager {
public:
    virtual ~Quarn3D_PointLightManager() = default;
    virtual void AddSpriteLight(float intensity, const Quarn3D_Color& color, const Vector3& position) = 0;
    virtual int GetLevelCount() = 0;
    virtual const Quarn3D_PointLightLevel* GetLevel(int index) = 0;
    virtual int PickLevel(float* scale, float size) = 0;
    virtual Quarn3D_TextureMaterial* GetLightMaterial() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void* AddLight(int payloadBytes, Quarn3D_PointLightCallback callback,
                           const Vector3& position) = 0;
    virtual void Flush() = 0;
};

class Quarn3D_PointLightManagerImp : public Quarn3D_PointLightManager {
public:
    static constexpr int kMaxLevels = 32;
    static constexpr int kRecordBytes = 36;
    static constexpr int kFileBytes = 8 + kRecordBytes * kMaxLevels;

    Quarn3D_PointLightManagerImp();
    ~Quarn3D_PointLightManagerImp() override;

    void AddSpriteLight(float intensity, const Quarn3D_Color& color, const Vector3& position) override;
    int GetLevelCount() override { return m_levelCount; }
    const Quarn3D_PointLightLevel* GetLevel(int index) override;
    int PickLevel(float* scale, float size) override;
    Quarn3D_TextureMaterial* GetLightMaterial() override { return m_lightMaterial; }
    void SetEnabled(bool enabled) override { m_enabled = enabled ? 1 : 0; }
    void* AddLight(int payloadBytes, Quarn3D_PointLightCallback callback, const Vector3& position) override;
    void Flush() override;

    // Reads the level table from the bytes of "misc\light.dat": false (no
    // levels, a log line) when the counts or sizes do not hold.
    bool ReadLevels(const uint8_t* bytes, size_t size);
    int GetBaseLevel() const { return m_baseLevel; }
    int QueuedCount() const;
    Quarn3D_Sprite* GetGlowSprite() const { return m_glowSprite; }

private:
    struct Item {
        Item* next;
        Vector3 position;
        Quarn3D_PointLightCallback callback;
    };

    int32_t m_levelCount = 0;
    int32_t m_baseLevel = 0;
    Quarn3D_PointLightLevel m_levels[kMaxLevels];
    Quarn3D_TextureMaterial* m_lightMaterial = nullptr;
    uint8_t m_enabled = 1;
    LMemoryArena m_queueArena{2000};
    Item* m_queue = nullptr;
    Quarn3D_Sprite* m_glowSprite = nullptr;
};

Quarn3D_PointLightManager* Quarn3D_CreatePointLightManager();

// Sprite tables (".spr"): the text files that declare sprites, keyframed
// animations, sprite-node definitions, particle-emitter definitions and
// decal materials. A table may include others; each included file starts
// again from the defaults (reference size 256 x 256, material "default").
// Threads: the main thread. State: presentation only.
#pragma once

#include <cstdint>
#include <string>

#include "render/Quarn3D_TextFileParser.h"
#include "scene/Quarn3D_Color.h"

class Quarn3D_AnimationData;
class Quarn3D_Database;
class Quarn3D_DatabaseElement;
class Quarn3D_SpriteNodeData;
class Quarn3D_Texture;

// What an "@emitter" block declares.
struct Quarn3D_EmitterSettings {
    enum : int { kSpray = 1, kCloud = 2, kBeam = 3, kDust = 4 };
    int type = kSpray;
    Quarn3D_SpriteNodeData* sprite = nullptr;
    Quarn3D_Color color{1.0f, 1.0f, 1.0f};
    float expansionRate = 0.0f;
    float firingPeriod = 0.0f;
    float velocity = 0.0f;
    float lifespan = 0.0f;
    float cloudRadius = 0.0f;
    int particleCount = 0;
    float spreadAngle = 0.0f;  // radians
    float maxStartDistance = 0.0f;
    int maxParticles = 25;
};
// Makes the emitter of the settings' type in the database (no parent node)
// with its colour; the particle systems install it.
using Quarn3D_EmitterMaker = Quarn3D_DatabaseElement* (*)(Quarn3D_Database* database, const char* name,
                                                          const Quarn3D_EmitterSettings& settings);
void Quarn3D_SetEmitterMaker(Quarn3D_EmitterMaker maker);

// What a "@decalmaterial" block declares (missing parts are null).
struct Quarn3D_DecalMaterialSettings {
    Quarn3D_Texture* baseTexture = nullptr;
    Quarn3D_Texture* fireTexture1 = nullptr;
    Quarn3D_Texture* fireTexture2 = nullptr;
    Quarn3D_AnimationData* sparkAnimation = nullptr;
    Quarn3D_AnimationData* fireAnimation1 = nullptr;
    Quarn3D_AnimationData* fireAnimation2 = nullptr;
};
// Makes the decal material in the "Global" database; the scene engine's
// decal materials install it.
using Quarn3D_DecalMaterialMaker = void (*)(const char* name, const Quarn3D_DecalMaterialSettings& settings);
void Quarn3D_SetDecalMaterialMaker(Quarn3D_DecalMaterialMaker maker);

class Quarn3D_SpriteTableParser : public Quarn3D_TextFileParser {
public:
    // Generated and read animations hold at most this many keys.
    static constexpr int kMaxKeys = 4096;
    // Numbered texture animations name frames 0 to 99.
    static constexpr int kMaxTextureFrames = 100;

    explicit Quarn3D_SpriteTableParser(ProgressCallback progress = nullptr);

    int GetReferenceWidth() const { return m_referenceWidth; }
    int GetReferenceHeight() const { return m_referenceHeight; }

protected:
    bool ParseLine(char* line) override;
    Quarn3D_TextFileParser* CreateChild() override { return new Quarn3D_SpriteTableParser(m_progress); }

private:
    bool ParseSprite(const char* name);
    bool ParseAnimation();
    bool ParseDecalMaterial();
    bool ParseSpriteNode();
    bool ParseEmitter();
    bool ReadKeyframes(Quarn3D_AnimationData* data, int count, float duration, bool intensity);
    void GenerateKeyframes(Quarn3D_AnimationData* data, int mode, const Vector2& origin, const Vector2& size,
                           int address, int count);
    void SetReferenceWidth(int width);
    void SetReferenceHeight(int height);

    int m_referenceWidth = 256;
    int m_referenceHeight = 256;
    float m_inverseWidth = 0.00390625f;
    float m_inverseHeight = 0.00390625f;
    std::string m_material = "default";
};

// Sprite nodes: a small sprite effect at a point of a model (a running
// light, a glow, a flat quad or a point light). The definition is declared
// in a sprite table ("@sprite_node") and is an element of type 6; the node
// of type 3 in a model names it and may carry light parameters of its own,
// which give it a private copy of the definition.
// Threads: the main thread. State: presentation only.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Color.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

class Quarn3D_Sprite;
class Quarn3D_Stream;

class Quarn3D_SpriteNodeData : public Quarn3D_DatabaseElement {
public:
    enum : int32_t { kModeFlat = 0, kModeBillboard = 1, kModeLight = 2 };
    enum : int32_t { kTargetColor = 6, kTargetVisible = 7, kTargetIntensity = 8 };
    // At most this many durations in an "lpattern_" parameter.
    static constexpr int kMaxPatternDurations = 256;

    struct Channel {
        Quarn3D_AnimationData* m_data = nullptr;
        void* m_target = nullptr;
        const char* m_name = nullptr;
    };

    // A null database means the engine's "Global" database; owned data
    // elements (made by a light pattern) are deleted with the definition.
    Quarn3D_SpriteNodeData(Quarn3D_Database* database, const char* name);
    ~Quarn3D_SpriteNodeData() override;
    int32_t GetType() const override { return QUARN3D_ELEMENT_SPRITE_NODE_DATA; }

    void SetSizeAndMode(const Vector2& size, int32_t mode);
    void SetColor(const Quarn3D_Color& color) { m_color = color; }
    void AddAnimation(Quarn3D_AnimationData* data);
    void Animate(float time, float phase);
    // A definition of the same name, settings and channels (not owned ones).
    Quarn3D_SpriteNodeData* Clone(Quarn3D_Database* database) const;
    // Applies a node's ';'-separated light parameters.
    void ApplyParameters(const char* parameters);

    Vector2 m_size{5.0f, 5.0f};
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    Quarn3D_Sprite* m_sprite = nullptr;
    int32_t m_mode = kModeBillboard;
    uint8_t m_visible = 1;
    float m_intensity = 1.0f;
    std::vector<Vector3> m_corners;
    std::vector<Channel> m_channels;
    std::vector<Quarn3D_AnimationData*> m_ownedData;
};

class Quarn3D_SpriteNode : public Quarn3D_Node {
public:
    Quarn3D_SpriteNode(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
    ~Quarn3D_SpriteNode() override;

    int32_t GetNodeType() const override { return QUARN3D_NODE_SPRITE; }
    void Render() override;
    void AddTransformedVertices(Collector& collector, const Matrix34& world) override;
    // The definition's parameter string (model files from version 2.0).
    int Read(Quarn3D_Stream& stream) override;
    // Looks the definition up by the node name and applies parameters
    // (Read's work without a stream; tests and tools).
    void Resolve(const char* parameters, const char* modelName);

    Quarn3D_SpriteNodeData* m_definition = nullptr;
    bool m_ownsDefinition = false;
};

// The phase of an instance's blinking from its address (0 to 19.92 s).
float Quarn3D_SpriteNodePhase(const void* instance);

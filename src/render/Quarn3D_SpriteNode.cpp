/*
 * Places sprite effects and point lights at model nodes. Read takes an optional parameter string
 * from the model stream and hands it to Resolve, which finds a definition by node name and, when
 * there are parameters, gives the node a private changed copy. Render first lets the definition's
 * channels write its colour, visibility and intensity, then adds a light or draws a billboard or
 * flat quad according to the mode. Nodes without parameters share one definition, so those
 * animated values are scratch state that holds just for the current Render call.
 */
#include "render/Quarn3D_SpriteNode.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/PlatLocale.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Stream.h"

namespace {

// An element made in a database for the database's lists is taken out of
// them when something else owns it.
void DetachFromDatabase(Quarn3D_DatabaseElement* e) {
    if (Quarn3D_Database* db = e->GetDatabase()) db->RemoveSpriteNodeData(e);
}

// Animate picks the member it writes by value type alone, so this pairing of target code and type
// is what keeps a channel from writing the wrong member.
bool TargetFits(int32_t code, int32_t type) {
    switch (code) {
        case Quarn3D_SpriteNodeData::kTargetColor:
            return type == Quarn3D_AnimationData::TYPE_COLOR;
        case Quarn3D_SpriteNodeData::kTargetVisible:
            return type == Quarn3D_AnimationData::TYPE_BOOL;
        case Quarn3D_SpriteNodeData::kTargetIntensity:
            return type == Quarn3D_AnimationData::TYPE_FLOAT;
        default:
            return false;
    }
}

}  // namespace

Quarn3D_SpriteNodeData::Quarn3D_SpriteNodeData(Quarn3D_Database* database, const char* name)
    : Quarn3D_DatabaseElement(name) {
    // With neither a given nor a global database the definition stays unregistered, and whoever
    // made it holds the one pointer to it.
    if (!database) database = Quarn3D_Scene().globalDatabase;
    if (database) database->AddSpriteNodeData(this);
}

Quarn3D_SpriteNodeData::~Quarn3D_SpriteNodeData() {
    // Channels may also point at animation data from a sprite table; that is not deleted here,
    // just the data made by ApplyParameters.
    for (Quarn3D_AnimationData* d : m_ownedData) delete d;
}

void Quarn3D_SpriteNodeData::SetSizeAndMode(const Vector2& size, int32_t mode) {
    m_size = size;
    m_mode = mode;
    // The corners are computed here and nowhere else, so a later write to m_size does not move
    // them. A size of 4 by 2 gives w = 2 and h = 1, hence corners (2,-1), (2,1), (-2,1) and
    // (-2,-1), centred on the node.
    if (mode != kModeFlat) return;
    const float w = size.x * 0.5f, h = size.y * 0.5f;
    m_corners = {{w, -h, 0.0f}, {w, h, 0.0f}, {-w, h, 0.0f}, {-w, -h, 0.0f}};
}

void Quarn3D_SpriteNodeData::AddAnimation(Quarn3D_AnimationData* data) {
    if (!data || !TargetFits(data->m_targetCode, data->GetTypeCode())) return;
    void* target = data->m_targetCode == kTargetColor     ? static_cast<void*>(&m_color)
                   : data->m_targetCode == kTargetVisible ? static_cast<void*>(&m_visible)
                                                          : static_cast<void*>(&m_intensity);
    // Capacity grows by a quarter plus five: an empty list reserves 5, and a full list of 5
    // reserves 5 * 5 / 4 + 5 = 11.
    if (m_channels.size() == m_channels.capacity()) m_channels.reserve(m_channels.size() * 5 / 4 + 5);
    m_channels.push_back({data, target, nullptr});
}

void Quarn3D_SpriteNodeData::Animate(float time, float phase) {
    // Channels run in the order they were added, so of two channels with the same value type the
    // later one wins.
    for (Channel& c : m_channels) {
        // The blend kind writes a record of two keys and a weight: its first
        // key is the value.
        alignas(16) unsigned char value[64] = {};
        c.m_data->Evaluate(time, phase, value, Quarn3D_AnimationData::PLAY_DEFAULT);
        switch (c.m_data->GetTypeCode()) {
            case Quarn3D_AnimationData::TYPE_BOOL: {
                bool b = false;
                std::memcpy(&b, value, sizeof(b));
                m_visible = b ? 1 : 0;
                break;
            }
            case Quarn3D_AnimationData::TYPE_COLOR:
                std::memcpy(&m_color, value, sizeof(m_color));
                break;
            default:
                std::memcpy(&m_intensity, value, sizeof(m_intensity));
                break;
        }
    }
}

// Channels are shared by pointer, so the animation data has to outlive the clone. Visibility is
// not copied and starts at 1.
Quarn3D_SpriteNodeData* Quarn3D_SpriteNodeData::Clone(Quarn3D_Database* database) const {
    auto* c = new Quarn3D_SpriteNodeData(database, GetName());
    c->m_size = m_size;
    c->m_color = m_color;
    c->m_sprite = m_sprite;
    c->m_mode = m_mode;
    c->m_intensity = m_intensity;
    c->m_corners = m_corners;
    // Going through AddAnimation makes the targets point into the clone instead of into this
    // definition.
    for (const Channel& ch : m_channels) c->AddAnimation(ch.m_data);
    return c;
}

// Parameters apply from left to right and the order matters: "lintensity_2;lcolor_255_0_0_3" ends
// with m_size.x = 3, because the colour overwrites it, while the reverse order ends with 6.
void Quarn3D_SpriteNodeData::ApplyParameters(const char* parameters) {
    if (!parameters) return;
    std::string all = parameters;
    size_t start = 0;
    // The test includes start == size, so a trailing ';' yields one last empty piece that matches
    // no prefix; start then passes the size and the loop ends.
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string p = all.substr(start, end - start);
        // Advanced before the piece is parsed, so the continue in the pattern branch cannot meet
        // the same piece again.
        start = end + 1;
        // The numbers of a parameter, separated by '_'.
        auto numbers = [](const char* s, std::vector<double>& out, size_t limit) {
            while (*s && out.size() < limit) {
                const char* next = nullptr;
                const double v = plat::ParseDouble(s, &next);
                if (next == s) break;
                out.push_back(v);
                s = next;
                if (*s != '_') break;
                ++s;
            }
        };
        if (strncasecmp(p.c_str(), "lintensity_", 11) == 0) {
            m_size.x *= static_cast<float>(plat::ParseDouble(p.c_str() + 11));
        } else if (strncasecmp(p.c_str(), "lcolor_", 7) == 0) {
            std::vector<double> v;
            numbers(p.c_str() + 7, v, 4);
            // "lcolor_255_128_0" gives about (1, 0.5, 0). With fewer than three numbers the colour
            // stays as it was, yet m_size.x is still reset to 1.
            if (v.size() >= 3) m_color = {float(v[0] / 255.0), float(v[1] / 255.0), float(v[2] / 255.0)};
            m_size.x = v.size() >= 4 ? float(v[3]) : 1.0f;
        } else if (strncasecmp(p.c_str(), "lpattern_", 9) == 0) {
            std::vector<double> v;
            numbers(p.c_str() + 9, v, 2 + kMaxPatternDurations);
            if (v.size() < 2) continue;
            const int n = int(v.size()) - 2;
            // A pattern replaces the inherited channels, colour and visibility ones included. Data
            // of an earlier pattern stays in m_ownedData until the destructor.
            m_channels.clear();
            auto* data = static_cast<AnimationData<float>*>(Quarn3D_CreateAnimationData(
                nullptr, "LightIntensity", n + 1, Quarn3D_AnimationData::TYPE_FLOAT));
            // Outside any database: this definition owns it.
            if (Quarn3D_Database* db = data->GetDatabase()) db->RemoveAnimationData(data);
            m_ownedData.push_back(data);
            std::vector<float>& times = data->GetTimes();
            std::vector<float>& values = data->GetValues();
            times.assign(size_t(n + 1), 0.0f);
            double sum = 0.0;
            // Durations add up to key times while the values alternate. "lpattern_0.1_0_1_0.5_2"
            // has n = 3: times 0, 1, 1.5, 3.5, values 0, 1, 0, 1 and a duration of 3.5.
            for (int i = 1; i <= n; ++i) {
                sum += v[size_t(i + 1)];
                times[size_t(i)] = float(sum);
                values[size_t(i)] = float(i % 2);
            }
            values[0] = 0.0f;
            data->m_kind = Quarn3D_AnimationData::KIND_EXPONENTIAL;
            data->m_timeConstant = float(v[0]);
            // The second value rides with the data as its time offset.
            data->m_timeOffset = float(v[1]);
            data->m_duration = float(sum);
            data->m_playFlags |= Quarn3D_AnimationData::PLAY_REAL_TIME;
            // The code must be set before AddAnimation, which refuses data whose target and type
            // do not match.
            data->m_targetCode = kTargetIntensity;
            AddAnimation(data);
        }
    }
}

// Folds the low 32 bits of the address into one byte and scales it by 10/128. Bytes 0, 1, 2, 3
// from the top fold to 3, a phase of 0.234375. One instance keeps its phase for life, so its nodes
// stay in step with each other.
float Quarn3D_SpriteNodePhase(const void* instance) {
    const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance));
    const uint32_t b3 = a >> 24 & 0xFF, b2 = a >> 16 & 0xFF, b1 = a >> 8 & 0xFF, b0 = a & 0xFF;
    const uint32_t folded = ((((b3 * 2) ^ b2) * 2 ^ b1) * 2 ^ b0) & 255;
    return float(folded) * 0.078125f;
}

Quarn3D_SpriteNode::Quarn3D_SpriteNode(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name)
    : Quarn3D_Node(database, parent, name, true) {
    RefreshParentMasks();
}

Quarn3D_SpriteNode::~Quarn3D_SpriteNode() {
    if (m_ownsDefinition) delete m_definition;
}

void Quarn3D_SpriteNode::Resolve(const char* parameters, const char* modelName) {
    // Resolve may be called again, so a private copy from an earlier call is freed first.
    if (m_ownsDefinition) delete m_definition;
    m_definition = nullptr;
    m_ownsDefinition = false;
    std::string defName = GetName() ? GetName() : "";
    // The name counts up to its first '_', so "beacon_03" and "beacon_left" both look up "beacon".
    const size_t cut = defName.find('_');
    if (cut != std::string::npos) defName.resize(cut);
    Quarn3D_Database* global = Quarn3D_Scene().globalDatabase;
    auto* found = global ? static_cast<Quarn3D_SpriteNodeData*>(
                               global->FindElement(defName.c_str(), QUARN3D_ELEMENT_SPRITE_NODE_DATA))
                         : nullptr;
    if (!found) {
        Quarn3D_LogError("Unresolved sprite node '%s' in q3d '%s'.", defName.c_str(),
                         modelName ? modelName : "");
        return;
    }
    m_definition = found;
    if (parameters && *parameters) {
        // Cloning with a null database registers the copy in the global one under the name of the
        // original. It is taken out at once, so lookups keep finding the shared definition and
        // this node alone owns the copy.
        m_definition = found->Clone(nullptr);
        DetachFromDatabase(m_definition);
        m_ownsDefinition = true;
        m_definition->ApplyParameters(parameters);
    }
}

int Quarn3D_SpriteNode::Read(Quarn3D_Stream& stream) {
    char* parameters = nullptr;
    // Older streams hold no such string, and reading one would eat the data that follows. A failed
    // stream returns 1; an unresolved name still returns 0 and leaves a node that draws nothing.
    if (stream.GetVersion() > 1.99f) parameters = stream.ReadString();
    if (stream.Failed()) {
        delete[] parameters;
        return 1;
    }
    Resolve(parameters, stream.GetName());
    delete[] parameters;
    return 0;
}

void Quarn3D_SpriteNode::Render() {
    Quarn3D_SpriteNodeData* d = m_definition;
    if (!d || !d->m_sprite) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    // Must come before the visibility test, since a channel may change m_visible on this very
    // call. Lights do not look at m_visible; they dim through m_intensity.
    d->Animate(engine->GetTime(), Quarn3D_SpriteNodePhase(engine->m_instance));
    const Matrix34& world = Quarn3D_Scene().currentWorld;
    const Vector3 position = world.GetRow(3);
    if (d->m_mode == Quarn3D_SpriteNodeData::kModeLight) {
        if (engine->m_pointLightManager)
            engine->m_pointLightManager->AddSpriteLight(d->m_intensity * d->m_size.x, d->m_color, position);
        return;
    }
    if (!d->m_visible) return;
    Quarn3D_Camera* camera = engine->m_camera;
    if (!camera) return;
    // Several definitions may name the same sprite, so the colour is set again right before the
    // draw.
    d->m_sprite->SetColor(d->m_color);
    if (d->m_mode == Quarn3D_SpriteNodeData::kModeBillboard) {
        // DrawBillboard takes half extents, so a size of 5 spans 10 units here, while a flat quad
        // of size 5 spans 5.
        d->m_sprite->DrawBillboard(camera, position, d->m_size.x, d->m_size.y);
        return;
    }
    if (d->m_corners.size() != 4) return;
    // The corners are in the node's own space: the node's camera-space
    // position gives the depth key, and the frustum test is of the node.
    Vector3 inCamera;
    Matrix34::TransformPoint(inCamera, position, camera->m_viewMatrix);
    float radius = 0.0f;
    // The farthest corner from the node's origin bounds the quad however it is turned: corners at
    // (±2, ±1) give a radius of about 2.24.
    for (const Vector3& c : d->m_corners) radius = std::max(radius, float(c.Length()));
    if (camera->SphereInFrustum(inCamera, radius, true) == Quarn3D_Camera::OUTSIDE) return;
    Matrix44 m;
    Matrix44 worldMatrix;
    Matrix34ToD3DMatrix(worldMatrix, world);
    Matrix44Multiply(m, worldMatrix, camera->m_deviceViewProjection);
    d->m_sprite->DrawWorldQuad(m, d->m_corners.data(), inCamera.z != 0.0f ? inCamera.z : 0.000002f, false);
}

void Quarn3D_SpriteNode::AddTransformedVertices(Collector& collector, const Matrix34& world) {
    const Quarn3D_SpriteNodeData* d = m_definition;
    if (!d) return;
    const Vector3 p = world.GetRow(3);
    if (d->m_mode == Quarn3D_SpriteNodeData::kModeLight) {
        collector.push_back(p);
    } else if (d->m_mode == Quarn3D_SpriteNodeData::kModeBillboard) {
        // A billboard turns with the camera, so its half diagonal is used along all three axes:
        // half extents 3 and 4 give r = 5 and six points.
        const float r = std::sqrt(d->m_size.x * d->m_size.x + d->m_size.y * d->m_size.y);
        for (const Vector3& axis : {Vector3{r, 0, 0}, Vector3{0, r, 0}, Vector3{0, 0, r}}) {
            collector.push_back(p + axis);
            collector.push_back(p - axis);
        }
    } else {
        for (const Vector3& c : d->m_corners) {
            Vector3 out;
            Matrix34::TransformPoint(out, c, world);
            collector.push_back(out);
        }
    }
}

// The planet model: the generated database a planet class draws with. The
// surface is the shared unit cube sphere scaled to the radius (six faces
// with their own textures, then the capture overlay and the atmosphere
// passes); a glowing corona ring, drawn after the surface facing the
// camera, takes its texture from a simple scattering model computed the
// first time the engine needs it.
// Threads: the main thread; the corona's loader may run where the engine
// loads textures and reads only its corona's members. State: presentation.
#pragma once

#include <cstdint>

#include "core/Matrix34.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Color.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Mesh.h"
#include "world/GroundMesh.h"

class CoronaMesh;
class ParameterDB;
class Quarn3D_LightingMaterial;

// Fills the corona texture from its mesh's radius, width, colour and alpha.
class CoronaDemandLoader : public Quarn3D_TextureLoader {
public:
    explicit CoronaDemandLoader(const CoronaMesh& corona) : m_corona(corona) {}
    void Load(Quarn3D_Texture* texture) override;

private:
    const CoronaMesh& m_corona;
};

// The optical depth through a shell of height h over radius r along the
// line at distance a from the centre (b: the far end's distance).
float CoronaOpticalDepth(float a, float b, float r, float h);
// The 64 rows of the corona texture (0xAARRGGBB, every column alike).
void ComputeCoronaRows(float radius, float width, float baseAlpha, const Quarn3D_Color& colour,
                       uint32_t rows[64]);

// Where the ring sits for a camera at distance d from a planet of radius r
// with outer radius ro: false when the camera is inside either sphere or
// no frame exists.
struct CoronaFrame {
    float offset = 0.0f;
    float depthScale = 0.0f;
    float ringScale = 0.0f;
};
bool SolveCoronaFrame(float d, float r, float ro, float k, float x, CoronaFrame* out);

class CoronaMesh : public Quarn3D_Mesh {
public:
    static constexpr int kSegments = 128;
    static constexpr int kTextureSide = 64;

    // outerRadius = radius + width. The width is cut to 0.3 of the radius
    // (warned) where the ring's inner scale would be infinite or negative,
    // the base alpha kept inside [0.01, 0.99].
    CoronaMesh(Quarn3D_Database* database, float radius, float outerRadius, float selfIllumination,
               const Quarn3D_Color& colour, float baseAlpha);
    ~CoronaMesh() override;

    // K = (R + W) / (R - 3W): the inner ring lies at 1 / K.
    float GetInnerScale() const { return (m_radius + m_width) / (m_radius - 3.0f * m_width); }
    float GetRadius() const { return m_radius; }
    float GetWidth() const { return m_width; }
    float GetBaseAlpha() const { return m_baseAlpha; }
    const Quarn3D_Color& GetColour() const { return m_colour; }
    Quarn3D_Texture* GetTexture() const { return m_texture; }

private:
    float m_radius;
    float m_width;
    Quarn3D_Color m_colour;
    float m_baseAlpha;
    float m_selfIllumination;
    CoronaDemandLoader m_loader;
    Quarn3D_Texture* m_texture = nullptr;
    Quarn3D_LightingMaterial* m_material = nullptr;
};

class Planet_Database : public Quarn3D_Database {
public:
    Planet_Database(const char* name, float radius, bool hasBump, const GroundFaceRecord faceRecords[6],
                    float coronaWidth, const Quarn3D_Color& coronaColour, float coronaSelfIllumination,
                    float coronaBaseAlpha);
    ~Planet_Database() override;

    GroundMesh* GetGroundMesh() const { return m_ground; }
    CoronaMesh* GetCorona() const { return m_corona; }
    float GetRadius() const { return m_radius; }
    float GetCoronaWidth() const { return m_coronaWidth; }
    // After the surface: the ring facing the engine's current camera.
    // False when nothing was drawn.
    bool DrawCorona(const Matrix34& instance);

private:
    GroundMesh* m_ground = nullptr;
    CoronaMesh* m_corona = nullptr;
    float m_radius;
    float m_coronaWidth;
};

// The planet class's model from its model keys (every texture, material
// and effect), or null without a graphics engine.
Planet_Database* BuildPlanetDatabase(ParameterDB& file, float radius);
// The capture layer a planet's instance hands its model each frame.
void SetPlanetCaptureLayer(Quarn3D_Database* model, float pulse, const char* const faces[6]);

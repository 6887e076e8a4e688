/*
 * Builds a planet's drawable model from its class's parameters and draws the glowing ring round
 * it. BuildPlanetDatabase reads the keys, creates a Planet_Database with a cube-sphere ground and,
 * for a positive width, a CoronaMesh, then gives the ground's faces their textures and material.
 * The ring is built once at unit size; its texture is filled when the loader runs
 * ComputeCoronaRows, which samples CoronaOpticalDepth. At draw time DrawCorona asks
 * SolveCoronaFrame where the ring sits for the current camera and hands the mesh a matrix and a
 * scale.
 */
#include "world/PlanetDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "core/LLog.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_LODControlNode.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/ParameterDB.h"

// --- the corona's texture ---

float CoronaOpticalDepth(float a, float b, float r, float h) {
    // The line crosses one axis at a and the perpendicular one at b, which gives this squared
    // distance from the centre: a = 3 and b = 4 give 144 / 25 = 5.76, a distance of 2.4. h must be
    // above zero, as it divides below.
    const double a2 = double(a) * a, b2 = double(b) * b;
    double h2 = a2 * b2 / (a2 + b2);
    const double rOut = double(r) + h;
    if (h2 > rOut * rOut) return 0.0f;
    double along = a;
    // A negative a, whatever its size, selects the line that just grazes the surface. Its squared
    // distance is exactly r * r, which the hit test below counts as a miss, so the whole path is
    // taken.
    if (a < 0.0f) {
        h2 = double(r) * r;
        along = r;
    }
    // t is measured from the line's point nearest the centre. A line that misses the planet is
    // symmetric, so the half up to t = 0 is summed and doubled by m; one that hits ends at the
    // surface and counts once.
    const double tIn = -std::sqrt(rOut * rOut - h2);
    double tOut = 0.0, m = 2.0;
    if (h2 < double(r) * r) {
        tOut = -std::sqrt(double(r) * r - h2);
        m = 1.0;
    }
    double sum = 0.0, previous = 0.0;
    // Trapezoid sum of a density that falls from 1 at the surface to 0 at the outer edge, squared.
    // The sample at tIn is taken as zero. The constant factor 1/32 is left out, because
    // ComputeCoronaRows uses only ratios of depths, where it cancels.
    for (int i = 1; i <= 16; ++i) {
        const double t = tIn * (1.0 - i / 16.0) + tOut * (i / 16.0);
        const double q = (rOut - std::sqrt(along * along + t * t)) / h;
        const double term = q * q;
        sum += term + previous;
        previous = term;
    }
    return float(sum * (tOut - tIn) * m);
}

void ComputeCoronaRows(float radius, float width, float baseAlpha, const Quarn3D_Color& colour,
                       uint32_t rows[64]) {
    const float h = width, b = 100.0f * radius;
    const float grazing = CoronaOpticalDepth(-1.0f, b, radius, h);
    // Chosen so that the grazing line lets through exactly baseAlpha. With 0.7 the texture's alpha
    // there is 1 - 0.7 = 0.3, so a lower baseAlpha makes a denser ring.
    const float k = grazing > 0.0f ? -std::log(baseAlpha) / grazing : 0.0f;
    float glow[64], transmission[64];
    for (int j = 0; j < 64; ++j) {
        const float t = (float(j) + 0.1f) / 64.0f;
        // Equals radius + h - 4 * h * t. CoronaMesh keeps the width under a third of the radius,
        // so d stays positive and does not select the grazing case by accident.
        const float d = (1.0f - t) * (radius + h) + t * (radius - 3.0f * h);
        const float e = CoronaOpticalDepth(d, b, radius, h);
        glow[j] = grazing > 0.0f ? e / grazing : 0.0f;
        transmission[j] = std::exp(-e * k);
    }
    // Row 15 (t = 15.1/64) lies about 0.056h above the surface and row 16 (t = 16.1/64) about
    // 0.006h below it, where only the near half of the path counts. Copying row 15 hides the
    // sudden drop.
    glow[16] = glow[15];
    transmission[16] = transmission[15];
    // Towards the planet the glow fades out and the ring turns clear, so its
    // inner edge meets the surface without a line.
    const float lastGlow = glow[63], lastTransmission = transmission[63];
    for (int j = 16; j < 64; ++j) {
        const float w = float(j - 16) / 47.0f;
        glow[j] -= w * lastGlow;
        transmission[j] += w * (1.0f - lastTransmission);
    }
    // Without the clamp a product above 1 would spill into the next channel's bits when the bytes
    // are packed.
    auto byte = [](float v) { return uint32_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    for (int j = 0; j < 64; ++j) {
        const float opacity = 1.0f - transmission[j];
        rows[j] = byte(opacity) << 24 | byte(glow[j] * colour.r) << 16 | byte(glow[j] * colour.g) << 8 |
                  byte(glow[j] * colour.b);
    }
}

void CoronaDemandLoader::Load(Quarn3D_Texture* texture) {
    Quarn3D_DeviceTexture* dt = texture ? texture->m_deviceTexture : nullptr;
    // The rows are written as 32-bit ARGB words, so a texture of another format is left untouched.
    if (!dt || !dt->m_texture || dt->m_texture->GetFormat() != plat::gfx::FMT_A8R8G8B8) return;
    uint32_t rows[64];
    ComputeCoronaRows(m_corona.GetRadius(), m_corona.GetWidth(), m_corona.GetBaseAlpha(),
                      m_corona.GetColour(), rows);
    int pitch = 0;
    auto* bits = static_cast<uint8_t*>(dt->Lock(&pitch, nullptr, 0));
    if (!bits) return;
    // rows holds 64 entries, which caps the height. The pitch counts bytes and may be larger than
    // a row's pixels, so rows are stepped in bytes.
    const int w = int(dt->m_texture->Width()), h = std::min(int(dt->m_texture->Height()), 64);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + ptrdiff_t(y) * pitch);
        for (int x = 0; x < w; ++x) row[x] = rows[y];
    }
    dt->Unlock();
}

// --- the corona's frame ---

bool SolveCoronaFrame(float d, float r, float ro, float k, float x, CoronaFrame* out) {
    const double d2 = double(d) * d, r2 = double(r) * r, ro2 = double(ro) * ro;
    // Outside both spheres the roots below have positive arguments. tO and tI are then the
    // tangents of the half angles under which the camera sees the outer sphere and the planet.
    if (d2 <= ro2 || d2 <= r2) return false;
    const double tO = ro / std::sqrt(d2 - ro2), tI = r / std::sqrt(d2 - r2);
    // The cotangent of the angle from the view axis to the ring's inner rim. x = 1 gives 1 / tI,
    // the planet's silhouette; a larger x, such as DrawCorona's 4, moves the rim inwards over the
    // disc.
    const double t = (x * k - k + 1.0) / tI + (k - x * k) / tO;
    const double wq = t * t + 1.0, vq = -2.0 * d * t;
    const double disc = vq * vq - 4.0 * wq * (d2 - tI * tI * (d2 - r2));
    if (disc < 0.0) return false;
    // s solves (d - t * s)^2 + s^2 = r^2, the radius at which that line meets the planet; the
    // smaller root is the near side. With d = 5, r = 3 and x = 1, t is 4/3, s is 2.4 and the
    // offset is 1.8.
    const double s = (-vq - std::sqrt(disc)) / (2.0 * wq);
    if (out) {
        // The mesh's inner rim (radius 1 / k, z = 0) lands on the planet with radius s, its outer
        // rim (radius 1, z = 1) on the cone that touches the outer sphere.
        out->offset = float(d - t * s);
        out->depthScale = float(t * s - k * s / tO);
        out->ringScale = float(k * s);
    }
    return true;
}

// --- the corona's mesh ---

CoronaMesh::CoronaMesh(Quarn3D_Database* database, float radius, float outerRadius, float selfIllumination,
                       const Quarn3D_Color& colour, float baseAlpha)
    : Quarn3D_Mesh(database, nullptr, "Corona"),
      m_radius(radius),
      m_width(outerRadius - radius),
      m_colour(colour),
      m_baseAlpha(baseAlpha),
      m_selfIllumination(selfIllumination),
      m_loader(*this) {
    // Must come before GetInnerScale is used below. At the replacement width the scale is 1.3 /
    // 0.1 = 13.
    if (m_width >= m_radius / 3.0f) {
        LWARN("CoronaMesh: corona width %g is not below a third of the radius %g; %g taken\n",
              double(m_width), double(m_radius), double(0.3f * m_radius));
        m_width = 0.3f * m_radius;
    }
    // The negated test also catches NaN, which becomes 0.7 like the infinities. At 0 the logarithm
    // in ComputeCoronaRows would be infinite; at 1 it would be zero and the ring fully clear.
    if (!(m_baseAlpha > 0.0f && m_baseAlpha < 1.0f)) {
        const float kept = std::isfinite(m_baseAlpha) ? std::clamp(m_baseAlpha, 0.01f, 0.99f) : 0.7f;
        LWARN("CoronaMesh: corona base alpha %g is outside (0, 1); %g taken\n", double(m_baseAlpha),
              double(kept));
        m_baseAlpha = kept;
    }
    const float s = m_selfIllumination;
    // Ambient s and diffuse 1 - s add up to 1: at 0.3, 30 percent is ambient and 70 percent
    // follows the light.
    m_material = new Quarn3D_LightingMaterial(
        database, "PlanetLightingMaterial", Quarn3D_LightingMaterial::KIND_PLAIN, Quarn3D_Color{s, s, s},
        Quarn3D_Color{1 - s, 1 - s, 1 - s}, Quarn3D_Color{0, 0, 0}, 0.0f, 0);
    // The loader refers back to this mesh and reads it only when Load runs, so the mesh must
    // outlive any load of the texture.
    m_texture = new Quarn3D_Texture(&m_loader, database, "CoronaTexture", kTextureSide, kTextureSide,
                                    Quarn3D_Texture::kFixedA8R8G8B8 | Quarn3D_Texture::kNeedsAlpha, 1);
    m_texture->m_addressU = 1;  // wrap around the ring
    m_texture->m_addressV = 3;  // clamp across it

    const float inner = 1.0f / GetInnerScale();
    positions.resize(2 * kSegments);
    normals.resize(2 * kSegments);
    texCoords.resize(2 * kSegments);
    auto* g = new Quarn3D_FaceGroup;
    g->corners.resize(2 * kSegments);
    // Even vertices form the inner rim at the texture's last row, odd ones the outer rim at its
    // first row, matching the order of ComputeCoronaRows.
    for (int i = 0; i < kSegments; ++i) {
        const double a = 2.0 * M_PI * i / kSegments;
        const float c = float(std::cos(a)), sn = float(std::sin(a));
        positions[size_t(2 * i)] = Vector3(c * inner, sn * inner, 0.0f);
        positions[size_t(2 * i + 1)] = Vector3(c, sn, 1.0f);
        normals[size_t(2 * i)] = normals[size_t(2 * i + 1)] = Vector3(c, sn, 0.0f);
        texCoords[size_t(2 * i)] = Vector2(float(i) / kSegments, 1.0f);
        texCoords[size_t(2 * i + 1)] = Vector2(float(i) / kSegments, 0.0f);
        for (int k = 0; k < 2; ++k) g->corners[size_t(2 * i + k)] = {2 * i + k, 2 * i + k, 2 * i + k};
    }
    g->SetFaceCountAndMaterial(2 * kSegments, m_material);
    for (int i = 0; i < kSegments; ++i) {
        // The modulo closes the ring: segment 127 joins vertices 254 and 255 to 0 and 1. There u
        // runs back from 127/128 to 0, which does not show because the texture's columns are
        // alike.
        const int in0 = 2 * i, out0 = in0 + 1, in1 = (2 * i + 2) % (2 * kSegments), out1 = in1 + 1;
        g->SetFace(2 * i, in0, out0, in1);
        g->SetFace(2 * i + 1, out0, out1, in1);
    }
    g->textures.diffuse = m_texture;
    g->AssignMaterials(m_material, Quarn3D_FindTextureMaterial(nullptr, "corona"));
    g->SetShaderName("corona");
    faceGroups.push_back(g);
    cullMode = 0;  // seen from either side
    flags |= FLAG_BUILD_GEOMETRY | FLAG_STORED_NORMALS;
    g->ComputeFacePlanes(positions.data(), false);
    g->ComputeCentroids(positions.data());
    totalFaces = g->GetFaceCount();
    boundsMin = Vector3(-1, -1, -1);
    boundsMax = Vector3(1, 1, 1);
    boundingSphere.centre = Vector3Zero;
    boundingSphere.radius = 1.0f;
}

// The texture belongs to the database, which destroys it.
CoronaMesh::~CoronaMesh() = default;

// --- the planet's database ---

Planet_Database::Planet_Database(const char* name, float radius, bool hasBump,
                                 const GroundFaceRecord faceRecords[6], float coronaWidth,
                                 const Quarn3D_Color& coronaColour, float coronaSelfIllumination,
                                 float coronaBaseAlpha)
    : Quarn3D_Database(name, 1.0f), m_radius(radius), m_coronaWidth(coronaWidth) {
    auto* root = new Quarn3D_LODControlNode(this, nullptr, "geometryPlanet");
    char groundName[32];
    std::snprintf(groundName, sizeof(groundName), "lodGeoCube%d", 0);
    m_ground = new GroundMesh(this, root, groundName, radius, hasBump);
    BuildCubeSphere(*m_ground, 32, nullptr, false, 256, faceRecords);
    root->Init();
    SetRootNode(root);
    if (coronaWidth > 0.0f)
        m_corona = new CoronaMesh(this, radius, radius + coronaWidth, coronaSelfIllumination, coronaColour,
                                  coronaBaseAlpha);
    // The bounds span the surface alone; the corona reaches further out.
    m_boxMin = Vector3(-radius, -radius, -radius);
    m_boxMax = Vector3(radius, radius, radius);
    m_sphere.centre = Vector3Zero;
    m_sphere.radius = radius;
}

// Runs before the base destructor, so the textures go while the database itself is still whole.
Planet_Database::~Planet_Database() { Quarn3D_DestroyTextures(this); }

bool Planet_Database::DrawCorona(const Matrix34& instance) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (!m_corona || !camera) return false;
    const Vector3 p = instance.GetRow(3);
    const Vector3 v = camera->GetPosition() - p;
    const float d = float(v.Length());
    // Taken from the mesh, because its constructor may have cut the width; m_coronaWidth keeps the
    // value as given.
    const float r = m_corona->GetRadius(), ro = r + m_corona->GetWidth();
    CoronaFrame frame;
    if (!SolveCoronaFrame(d, r, ro, m_corona->GetInnerScale(), 4.0f, &frame)) return false;

    Matrix34 world = Matrix34Identity;
    Vector3 scale;
    if (!camera->m_orthographic) {
        // A solved frame means d is greater than ro, so dividing by d is defined. Row 2 points at
        // the camera, which puts the outer rim on the camera's side of the inner one when
        // depthScale is positive.
        const Vector3 dir = v * (1.0f / d);
        const Vector3 x = Vector3Normalized(Vector3Cross(camera->m_cameraMatrix.GetRow(1), dir));
        const Vector3 y = Vector3Normalized(Vector3Cross(x, dir));
        world.SetRow(0, x);
        world.SetRow(1, y);
        world.SetRow(2, dir);
        world.SetRow(3, p + v * (frame.offset / d));
        scale = Vector3(frame.ringScale, frame.ringScale, frame.depthScale);
    } else {
        // Fixed axes lay the ring flat across world y. The rims get the radii ro and ro / K = r -
        // 3w, for example 110 and 70 for a radius of 100 and a width of 10.
        world.SetRow(0, Vector3(0, 0, 1));
        world.SetRow(1, Vector3(1, 0, 0));
        world.SetRow(2, Vector3(0, 1, 0));
        world.SetRow(3, Vector3(p.x, p.y - v.y * frame.offset / d, p.z));
        scale = Vector3(ro, ro, ro);
    }
    Quarn3D_ZSort* zsort = Quarn3D_GetZSort();
    // Sorting is switched off so that the ring is drawn within this call, while the scale and
    // depth settings below hold. The earlier states are kept and put back afterwards.
    const bool queued = zsort && zsort->SetEnabled(false);
    const bool depthWrites = Quarn3D_Device::GetZWriteEnable();
    Quarn3D_Device::SetZWriteEnable(false);
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    const Quarn3D_InstanceScaleState kept = scene.instanceScale;
    scene.instanceScale.active = true;
    scene.instanceScale.scale = scale;
    scene.instanceScale.offset = Vector3Zero;
    m_corona->RenderAt(world);
    scene.instanceScale = kept;
    Quarn3D_Device::SetZWriteEnable(depthWrites);
    if (zsort) zsort->SetEnabled(queued);
    return true;
}

// --- built from the class's model keys ---

namespace {

// A face texture "<name><face>" of the planet's own database, clamped; null
// when no file of that name exists (warned once per name).
Quarn3D_Texture* FaceTexture(Quarn3D_Database* db, const std::string& name, int face, bool request) {
    if (name.empty()) return nullptr;
    char file[96];
    std::snprintf(file, sizeof(file), "%s%d", name.c_str(), face);
    Quarn3D_Texture* t = Quarn3D_FindTexture(db, file);
    if (!t) {
        if (!Quarn3D_IsTextureFileName(file)) {
            static std::set<std::string> s_warned;
            if (s_warned.insert(file).second) LWARN("Planet texture %s was not found\n", file);
            return nullptr;
        }
        t = new Quarn3D_Texture(nullptr, db, file, -1, -1, 0, -1);
    }
    // Clamping keeps filtering at a face's edge from picking up texels of the opposite edge.
    t->m_addressU = t->m_addressV = 3;
    if (request) t->Request(1);
    return t;
}

Quarn3D_Color ColourKey(ParameterDB& file, const char* key, const Vector3& def, bool* given = nullptr) {
    Vector3 c;
    const bool found = file.GetTriple(key, c, def, true);
    if (given) *given = found;
    return Quarn3D_Color{c.x, c.y, c.z};
}

}  // namespace

Planet_Database* BuildPlanetDatabase(ParameterDB& file, float radius) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return nullptr;
    float coronaWidth = 0.0f, selfIllumination = 0.3f, baseAlpha = 0.7f, specularPower = 10.0f;
    file.GetFloat("coronaWidth", coronaWidth, 0.0f);
    // Zero means no corona mesh is built at all.
    if (!std::isfinite(coronaWidth) || coronaWidth < 0.0f) coronaWidth = 0.0f;
    file.GetFloat("coronaSelfIllumination", selfIllumination, 0.3f);
    file.GetFloat("coronaBaseAlpha", baseAlpha, 0.7f);
    file.GetFloat("specularPower", specularPower, 10.0f);
    const Quarn3D_Color coronaColour = ColourKey(file, "coronaColor", Vector3Zero);
    std::string ground, atmosphere, specular, bump, shader;
    file.GetStdString("groundTextureName", ground, "PB_TERRN");
    file.GetStdString("atmosphereTextureName", atmosphere, "");
    file.GetStdString("specularTextureName", specular, "");
    file.GetStdString("bumpTextureName", bump, "");
    file.GetStdString("shadername", shader, "");
    bool selfLit = false, specularGiven = false;
    file.GetBool("selfIlluminating", selfLit, false);
    const Quarn3D_Color ambient = ColourKey(file, "ambient", Vector3Zero);
    const Quarn3D_Color diffuse = ColourKey(file, "diffuse", Vector3(1, 1, 1));
    const Quarn3D_Color specularColour = ColourKey(file, "specular", Vector3Zero, &specularGiven);

    auto* db = new Planet_Database("PlanetDatabase", radius, !bump.empty(), nullptr, coronaWidth,
                                   coronaColour, selfIllumination, baseAlpha);
    // The caller receives the database with this reference already taken.
    db->AddRef();
    uint32_t flags = selfLit ? 0x1u : 0u;  // the lighting material's self-lit bit
    // The key's presence decides, not its value: a specular colour given as black still selects
    // the specular material.
    if (specularGiven) flags |= Quarn3D_LightingMaterial::FLAG_SPECULAR;
    auto* material = new Quarn3D_LightingMaterial(
        db, "PlanetLightingMaterial",
        specularGiven ? Quarn3D_LightingMaterial::KIND_SPECULAR : Quarn3D_LightingMaterial::KIND_PLAIN,
        ambient, diffuse, specularColour, specularPower, flags);
    Quarn3D_Texture* detail = Quarn3D_FindOrCreateTexture(nullptr, "PlanetDetail", 0);
    if (detail) detail->Request(1);
    Quarn3D_TextureMaterial* opaque = Quarn3D_FindTextureMaterial(nullptr, "opaque");
    GroundMesh* mesh = db->GetGroundMesh();
    // Only the first six groups are the planet's faces; later ones are left alone.
    for (int f = 0; f < 6 && f < int(mesh->faceGroups.size()); ++f) {
        Quarn3D_FaceGroup* g = mesh->faceGroups[size_t(f)];
        g->textures.diffuse = FaceTexture(db, ground, f, true);
        g->textures.normal = FaceTexture(db, bump, f, true);
        g->textures.specular = FaceTexture(db, specular, f, true);
        g->textures.detail = detail && Quarn3D_IsTextureFileName("PlanetDetail") ? detail : nullptr;
        g->AssignMaterials(material, opaque);
        if (!shader.empty())
            g->SetShaderName(shader.c_str());
        else
            g->RefreshEffect(true);
        mesh->SetAtmosphereTexture(FaceTexture(db, atmosphere, f, false), f);
    }
    return db;
}

void SetPlanetCaptureLayer(Quarn3D_Database* model, float pulse, const char* const faces[6]) {
    auto* planet = dynamic_cast<Planet_Database*>(model);
    GroundMesh* mesh = planet ? planet->GetGroundMesh() : nullptr;
    if (!mesh) return;
    mesh->m_overlayPulse = pulse;
    for (int f = 0; f < 6; ++f) {
        Quarn3D_Texture* t = nullptr;
        // A null list or an empty name leaves t null, which clears that face's overlay.
        if (faces && faces[f] && faces[f][0]) {
            t = Quarn3D_FindOrCreateTexture(nullptr, faces[f], 0);
            if (t) t->m_addressU = t->m_addressV = 3;
        }
        // Called each frame, so the overlay is set only when the texture differs.
        if (t != mesh->m_overlayTextures[f]) mesh->SetOverlayTexture(t, f);
    }
}

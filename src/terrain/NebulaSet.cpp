/*
 * Turns a numbered stack of images into a cloud of particles. LoadModel reads slices through
 * ReadSlice until one is missing, makes a particle of each texel whose alpha is not zero, up to a
 * limit, then centres and jitters them and builds a model that holds just the bounds. FitEllipsoid
 * takes its size from that model, so it must run after LoadModel; ReleaseModel undoes the load.
 * The particles belong to the class, while the objects list themselves for as long as they exist
 * and draw just a box in the editor.
 */
#include "terrain/NebulaSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "platform/PlatImage.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/UserProfile.h"

namespace {
std::vector<NebulaSet*>& List() {
    static std::vector<NebulaSet*> s_list;
    return s_list;
}

// The jitter's own generator: the slices read the same with or without a
// device, and nothing of the lockstep generator depends on the pictures.
constexpr int32_t kJitterSeed = 0x4E425354;

struct Texel {
    uint8_t r, g, b, a;
};

// One slice's texels, row by row; false when the slice is not a texture
// (the end of the stack) or cannot be read (logged).
bool ReadSlice(const std::string& name, uint32_t& width, uint32_t& height, std::vector<Texel>& out) {
    if (!g_pDataFileSystem || !Quarn3D_IsTextureFileName(name.c_str())) return false;
    // The texture list's own lookup (extensions and their order).
    LFileSystem::File* file = nullptr;
    {
        Quarn3D_Texture probe(nullptr, nullptr, name.c_str(), -1, -1, 0, -1);
        file = probe.FindFile();
    }
    if (!file) return false;
    const LFileSystem::FileSource source = LFileSystem::GetSource(file);
    if (source.m_size == 0 || source.m_size > NebulaSetClass::kMaxSliceBytes) {
        LWARN("Nebula set slice %s refused: %u bytes\n", name.c_str(), source.m_size);
        return false;
    }
    std::unique_ptr<uint8_t[]> data(g_pDataFileSystem->LoadFile(source));
    if (!data) return false;
    plat::image::Image image;
    std::string error;
    if (!plat::image::ReadImage(data.get(), source.m_size, &image, &error) || image.levels.empty()) {
        LWARN("Nebula set slice %s refused: %s\n", name.c_str(), error.c_str());
        return false;
    }
    const plat::image::Level& level = image.levels[0];
    const uint32_t bytesPerTexel = image.format == plat::gfx::FMT_R8G8B8 ? 3u : 4u;
    const bool known = image.format == plat::gfx::FMT_A8R8G8B8 || image.format == plat::gfx::FMT_X8R8G8B8 ||
                       image.format == plat::gfx::FMT_R8G8B8;
    // The pitch may exceed a row's texels through padding but not fall short, and the buffer must
    // hold all the rows, because the loop below reads by pitch without further checks. A 24-bit
    // row of 100 texels needs a pitch of at least 300 bytes.
    if (!known || level.pitch < level.width * bytesPerTexel ||
        level.bytes.size() < size_t(level.pitch) * level.height) {
        LWARN("Nebula set slice %s refused: not a 24- or 32-bit colour image\n", name.c_str());
        return false;
    }
    width = level.width;
    height = level.height;
    out.resize(size_t(width) * height);
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* p = level.bytes.data() + size_t(row) * level.pitch;
        for (uint32_t column = 0; column < width; ++column, p += bytesPerTexel) {
            // B, G, R (, A) in memory.
            const uint8_t alpha = image.format == plat::gfx::FMT_A8R8G8B8 ? p[3] : 255;
            out[size_t(row) * width + column] = Texel{p[2], p[1], p[0], alpha};
        }
    }
    return true;
}

// Compares addresses without touching what the pointer refers to, so it can be asked about a
// database that is already gone.
bool ListsDatabase(const Quarn3D_Database* database) {
    Quarn3D_DatabaseLock lock;
    for (Quarn3D_Database* d = Quarn3D_GetFirstDatabase(); d; d = d->GetNextInList())
        if (d == database) return true;
    return false;
}
}  // namespace

// --- the class record ---

NebulaSetClass::NebulaSetClass() {
    m_signature = kSignature;
    m_avoidMe = false;
}

NebulaSetClass::NebulaSetClass(const NebulaSetClass& base, ParameterDB& file) : GameObjectClass(base, file) {
    m_signature = kSignature;
}

ObjectClass* NebulaSetClass::DeriveFromOdf(ParameterDB& file) { return new NebulaSetClass(*this, file); }

const NamedId* NebulaSetClass::GetType() const {
    return NamedIdRegister("NebulaSetClass", GameObjectClass::GetType());
}

GameObject* NebulaSetClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<NebulaSet>(*this, outsideLockstep);
}

void NebulaSetClass::LoadModel(ParameterDB& file) {
    const char* fileName = file.FileName();
    char texture[64] = "";
    file.GetString("textureName", texture, sizeof(texture), "");
    file.GetFloat("unitsPerTexel", m_unitsPerTexel, 400.0f);
    file.GetFloat("radiusScale", m_radiusScale, 1.0f);
    // Slice names are bare texture names: a path in a data file names nothing.
    if (std::strpbrk(texture, "/\\:") || texture[0] == '.') {
        LWARN("%s: \"textureName\" %s is not a bare name; no slices read\n", fileName, texture);
        // With the name emptied the slice loop never starts, and the class ends up with no
        // particles and a box of zero size.
        texture[0] = '\0';
    }
    // One bad value resets both, since infinity or NaN would otherwise spread into the particle
    // sizes, the positions or the box.
    if (!std::isfinite(m_unitsPerTexel) || !std::isfinite(m_radiusScale)) {
        LWARN("%s: \"unitsPerTexel\" and \"radiusScale\" must be numbers; the defaults taken\n", fileName);
        m_unitsPerTexel = 400.0f;
        m_radiusScale = 1.0f;
    }
    m_textureName = texture;
    m_particles.clear();
    m_sliceCount = 0;

    struct Placed {
        uint32_t column, slice, row;
    };
    std::vector<Placed> placed;
    uint32_t width = 0, height = 0;
    // One size serves the whole cloud: 400 units per texel at scale 1 give 200, half the spacing
    // between texels.
    const float size = m_radiusScale * m_unitsPerTexel * 0.5f;
    for (int32_t b = 0; !m_textureName.empty(); ++b) {
        if (b == kMaxSlices) {
            LWARN("%s: more than %d slices; the rest are not read\n", fileName, kMaxSlices);
            break;
        }
        char name[96];
        // Numbers start at 00 and are padded to two digits, so the name "fog" asks for fog_00,
        // fog_01 and so on. A gap ends the stack, and slices after it are not read.
        std::snprintf(name, sizeof(name), "%s_%02d", m_textureName.c_str(), b);
        std::vector<Texel> texels;
        uint32_t w = 0, h = 0;
        if (!ReadSlice(name, w, h, texels)) break;
        width = w;
        height = h;
        m_sliceCount = b + 1;
        for (uint32_t row = 0; row < h; ++row)
            for (uint32_t column = 0; column < w; ++column) {
                const Texel& t = texels[size_t(row) * w + column];
                if (t.a == 0) continue;
                if (int64_t(m_particles.size()) >= kMaxParticles) continue;
                Quarn3D_CloudPuff p{};
                p.size = size;
                p.r = t.r / 255.0f;
                p.g = t.g / 255.0f;
                p.b = t.b / 255.0f;
                p.a = t.a / 255.0f;
                m_particles.push_back(p);
                // Entry i of placed belongs to particle i. Positions wait for the second loop
                // because the stack's height, and so its centre, is known only after the last
                // slice.
                placed.push_back({column, uint32_t(b), row});
            }
        if (int64_t(m_particles.size()) >= kMaxParticles) {
            LWARN("%s: more than %lld particles; the rest are dropped\n", fileName,
                  static_cast<long long>(kMaxParticles));
            break;
        }
    }

    // Centred on the stack, by the last slice's size.
    const float u = m_unitsPerTexel;
    // Columns run along x, slices along y and rows along z. Three slices of 64 x 32 texels at 400
    // units give half sizes of 12800, 600 and 6400.
    const Vector3 half(float(width) * u * 0.5f, float(m_sliceCount) * u * 0.5f, float(height) * u * 0.5f);
    SRandom jitter(kJitterSeed, false);
    for (size_t i = 0; i < m_particles.size(); ++i) {
        Quarn3D_CloudPuff& p = m_particles[i];
        // The 0.5 puts the particle in the middle of its cell: at 400 units, column 0 of 64 lands
        // at 200 - 12800 = -12600 and column 63 at 12600.
        p.x = (float(placed[i].column) + 0.5f) * u - half.x;
        p.y = (float(placed[i].slice) + 0.5f) * u - half.y;
        p.z = (float(placed[i].row) + 0.5f) * u - half.z;
        // Draws are taken in a fixed order, x, y, z for each particle in turn, so an extra draw or
        // a changed order moves the particles that follow. A draw of 1 shifts by 160 at 400 units,
        // which stays inside the half cell of 200.
        p.x += jitter.RandSigned() * 0.4f * u;
        p.y += jitter.RandSigned() * 0.4f * u;
        p.z += jitter.RandSigned() * 0.4f * u;
    }

    // The model carries only the box.
    auto* model = new Quarn3D_Database(fileName, 1.0f);
    model->AddRef();
    model->m_boxMin = Vector3(-half.x, -half.y, -half.z);
    model->m_boxMax = half;
    model->m_sphere.centre = Vector3Zero;
    model->m_sphere.radius = float(half.Length());
    m_model = model;
}

void NebulaSetClass::ReleaseModel() {
    // The class's own model; the engine's shutdown may have taken it first.
    if (m_model && ListsDatabase(m_model)) m_model->Release();
    // Cleared before the base's ReleaseModel runs, so the base does not see a model this class has
    // already given up.
    m_model = nullptr;
    m_particles.clear();
    m_sliceCount = 0;
    GameObjectClass::ReleaseModel();
}

void NebulaSetClass::FitEllipsoid() {
    const float r = m_model ? m_model->m_sphere.radius : 0.0f;
    // The floor keeps 1 / s finite when there is no model or the stack is empty; m_sphere below
    // still gets the unraised radius, zero included.
    const float s = std::max(r, 0.01f);
    m_ellipsoid = Matrix34Identity;
    m_ellipsoidInverse = Matrix34Identity;
    for (int i = 0; i < 3; ++i) {
        m_ellipsoid.m[i][i] = s;
        m_ellipsoidInverse.m[i][i] = 1.0f / s;
    }
    m_sphere.centre = Vector3Zero;
    m_sphere.radius = r;
}

// --- the object ---

NebulaSet::NebulaSet(NebulaSetClass& objectClass, bool outsideLockstep)
    : GameObject(objectClass, outsideLockstep) {
    m_kindFlags |= KIND_NEBULA_SET;
    List().push_back(this);
}

NebulaSet::~NebulaSet() {
    std::vector<NebulaSet*>& list = List();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty()) list.shrink_to_fit();
}

const std::vector<NebulaSet*>& NebulaSet::GetList() { return List(); }

const NamedId* NebulaSet::GetType() const { return NamedIdRegister("NebulaSet", GetGameObjectTypeNode()); }

void NebulaSet::Render(Quarn3D_Camera* camera) {
    // Outside the editor nothing is drawn here, and m_rendered keeps its value.
    if (m_dead || !camera || !(g_pUserProfile && g_pUserProfile->IsEditorMode())) return;
    const Quarn3D_Database* model = GetNebulaSetClass().m_model;
    if (!model) return;
    camera->DrawBox3D(model->m_boxMin, model->m_boxMax, GetMatrix(), 0xFFFF0000u);
    m_rendered = true;
}

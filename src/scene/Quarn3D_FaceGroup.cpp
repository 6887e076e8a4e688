/*
 * Stores a mesh's triangles for one material, reads and writes them, tests rays against them and
 * picks the effect they draw with. Faces index corners, and corners index the mesh's position,
 * normal and texture-coordinate arrays, so geometry methods take those arrays from outside. Face
 * planes must be current before normals are accumulated or rays are tested, and Prepare runs the
 * derived-data steps in a working order. Material changes lead to RefreshEffect, which gets an
 * effect by name from the mesh services or, on a deferring thread, leaves a stale mark for
 * RefreshStaleEffect.
 */
#include "scene/Quarn3D_FaceGroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/LLog.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "scene/Quarn3D_Stream.h"
#include "services/GameParameter.h"

// Setting this to 0 makes Raycast report no hit for any group, because there is no slower path
// behind the tree.
int bspRaycast = 1;
bool puntdetail = false;
static const IntGameParameter s_bspRaycastParam = RegisterIntGameParameter("bspRaycast", &bspRaycast);
static const BoolGameParameter s_puntDetailParam = RegisterBoolGameParameter("puntdetail", &puntdetail);

namespace {

// Thread-local, so a worker that defers its effect choices does not stop the main thread from
// choosing its own.
thread_local bool t_deferEffects = false;

// The services are a table of hooks that may be unset. Code here tests a hook before calling it
// and does without the feature when it is null.
Quarn3D_MeshServices& Services() { return Quarn3D_GetMeshServices(); }

const char* TextureName(const Quarn3D_Texture* t) {
    return t && Services().textureName ? Services().textureName(t) : nullptr;
}

bool TextureReady(const Quarn3D_Texture* t) {
    return t && Services().textureReady && Services().textureReady(t);
}

// Clears the caller's pointer even when no release hook is set, so the group cannot go on using an
// effect it gave up.
void ReleaseEffect(Quarn3D_Effect*& effect) {
    if (effect && Services().releaseEffect) Services().releaseEffect(effect);
    effect = nullptr;
}

Quarn3D_Effect* AcquireEffect(const char* name) {
    return name && *name && Services().acquireEffect ? Services().acquireEffect(name) : nullptr;
}

// A missing texture still writes a null name and zero flags. ReadTextureReference always consumes
// both fields, so leaving one out would shift everything after it.
void WriteTextureReference(Quarn3D_Stream& stream, const Quarn3D_Texture* t) {
    const char* name = TextureName(t);
    stream.WriteString(name);
    stream.WriteU32(name && Services().textureLoadFlags ? Services().textureLoadFlags(t) : 0);
}

}  // namespace

// ---- free functions ---------------------------------------------------------------

double RayPlaneFraction(const Vector3& s, const Vector3& en, const Plane& p) {
    // Only a crossing from the front of the plane to its back counts, which makes faces one-sided.
    // With a start distance of 3 and an end distance of -1 the result is 3 / (3 + 1) = 0.75. The
    // distances are narrowed to float before their signs are tested.
    const float e = float(double(p.a) * s.x + double(p.b) * s.y + double(p.c) * s.z + p.d);
    if (e < 0.0f) return -1.0;
    const float f = float(double(p.a) * en.x + double(p.b) * en.y + double(p.c) * en.z + p.d);
    if (f > 0.0f) return -1.0;
    if (e == f) return 0.0;
    return double(e) / (double(e) - f);
}

static double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The point must lie on the inner side of all three edges, judged against n; points on an edge
// count as inside. The normal has to follow the face plane's convention: for a=(0,0,0), b=(1,0,0),
// c=(0,1,0) that is (0,0,-1), and the opposite normal would reject every interior point.
bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                     const Vector3& n) {
    return Dot(Vector3Cross(p - a, b - a), n) >= 0.0 && Dot(Vector3Cross(p - b, c - b), n) >= 0.0 &&
           Dot(Vector3Cross(p - c, a - c), n) >= 0.0;
}

float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c) {
    return float(0.5 * Vector3Length(Vector3Cross(b - a, b - c)));
}

// Intersects the median from a with the median from b by solving for t along the line from m, the
// middle of bc, to a. A proper triangle gives t = 1/3, its centroid. Collapsed triangles make the
// divisor zero, and the resulting NaN or out-of-range t becomes 0.5, halfway between m and a.
Vector3 TriangleMedianPoint(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 m = (b + c) * 0.5f, n = (a + c) * 0.5f;
    const Vector3 u = a - m, v = b - n, w = m - n;
    const double uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v), uw = Dot(u, w), vw = Dot(v, w);
    double t = (uv * vw - vv * uw) / (uu * vv - uv * uv);
    if (std::isnan(t) || t < 0.0 || t > 1.0) t = 0.5;
    return m + u * float(t);
}

Quarn3D_Texture* ReadTextureReference(Quarn3D_Stream& stream) {
    char* name = stream.ReadString();
    // The flags are read even when the name is null, to keep the stream at the next field. The
    // string from ReadString belongs to this function and is freed below.
    const uint32_t flags = stream.ReadU32();
    Quarn3D_Texture* texture = nullptr;
    if (name && Services().findOrCreateTexture)
        texture = Services().findOrCreateTexture(nullptr, name, flags | Services().defaultTextureLoadFlags);
    delete[] name;
    return texture;
}

// ---- corner hash ------------------------------------------------------------------

CornerHash::CornerHash(std::vector<Quarn3D_FaceGroup::Corner>& list) : m_list(&list) {
    // Corners already in the list keep their indices. If the list holds duplicates, FindOrAdd
    // returns the lowest index, since entries are searched in the order they were added.
    for (size_t i = 0; i < list.size(); ++i) Index(int(i));
}

CornerHash::CornerHash() : m_list(&m_own) {}

void CornerHash::Index(int corner) {
    const Quarn3D_FaceGroup::Corner& c = (*m_list)[size_t(corner)];
    // Positions 3 and 259 share bucket 3, so entries must be compared in full. Each entry keeps
    // its own copy of the corner and stays valid when the list reallocates. Corners pushed onto
    // the list directly are not seen by the hash.
    m_buckets[uint32_t(c.positionIndex) & 0xFFu].push_back(Entry{c, corner});
}

int CornerHash::FindOrAdd(int32_t position, int32_t normal, int32_t texCoord) {
    const Quarn3D_FaceGroup::Corner key{position, normal, texCoord};
    for (const Entry& e : m_buckets[uint32_t(position) & 0xFFu])
        if (e.corner == key) return e.index;
    m_list->push_back(key);
    Index(int(m_list->size() - 1));
    return int(m_list->size() - 1);
}

// ---- construction -----------------------------------------------------------------

Quarn3D_FaceGroup::Quarn3D_FaceGroup() {
    // Takes the defaults the services hold at this moment; a default replaced later does not reach
    // groups already built.
    m_lightingMaterial = Services().defaultLightingMaterial;
    m_textureMaterial = Services().defaultTextureMaterial;
}

Quarn3D_FaceGroup::~Quarn3D_FaceGroup() { Quarn3D_AxisAlignedBSP::Free(raycastTree); }

// Defines what counts as the material block. A new material field has to be added here to reach
// CopyMaterialsFrom, TakeMaterialBlockFrom and Clone.
void Quarn3D_FaceGroup::CopyMaterialBlock(const Quarn3D_FaceGroup& other) {
    m_lightingMaterial = other.m_lightingMaterial;
    m_textureMaterial = other.m_textureMaterial;
    textures = other.textures;
    materialWeight = other.materialWeight;
    m_effect = other.m_effect;
    std::memcpy(m_shaderName, other.m_shaderName, sizeof(m_shaderName));
}

Quarn3D_FaceGroup* Quarn3D_FaceGroup::CopyMaterialsFrom(const Quarn3D_FaceGroup& other) {
    auto* group = new Quarn3D_FaceGroup;
    group->CopyMaterialBlock(other);
    return group;
}

// The raycast tree is not copied: each group frees its own tree, so a shared pointer would be
// freed twice. Raycast on the clone finds nothing until RebuildRaycastTree or Prepare has run. The
// caller owns the returned group.
Quarn3D_FaceGroup* Quarn3D_FaceGroup::Clone() const {
    auto* group = CopyMaterialsFrom(*this);
    group->texelDensity = texelDensity;
    group->firstFace = firstFace;
    group->faces = faces;
    group->tangentFrames = tangentFrames;
    group->corners = corners;
    return group;
}

// ---- records ----------------------------------------------------------------------

int Quarn3D_FaceGroup::Read(Quarn3D_Stream& stream, Quarn3D_SimpleMesh& mesh, uint32_t flags) {
    // The mesh's position, normal and texture-coordinate arrays must already be filled, because
    // corner indices are checked against their sizes. SetFaceCount resets the lighting material,
    // so it has to run before ReadMaterials. The flags must match those used for writing, or the
    // material record is taken for face data. A refused group may be left partly filled.
    const float v = stream.GetVersion();
    const int faceCount = stream.ReadU16();
    SetFaceCount(faceCount);
    if (flags & kWithMaterials) ReadMaterials(stream);
    auto refuse = [&](const char* why) {
        QUARN3D_ERROR("Face group in '%s' refused: %s", stream.GetName(), why);
        return 1;
    };
    // From 1.97 on the record holds faces, then a corner table. Indices are 16-bit below 2.06 and
    // 32-bit from there; normals have their own index from 2.02, and before that they share the
    // position's.
    if (v >= 1.97f) {
        const bool wide = v >= 2.06f;
        for (Face& f : faces)
            for (int32_t& c : f.c) c = wide ? int32_t(stream.ReadU32()) : int32_t(stream.ReadU16());
        const uint32_t cornerCount = stream.ReadU32();
        // Every corner takes at least four bytes, and 16-bit meshes cannot
        // index more than three per face of the mesh; bound it before sizing.
        if (stream.Failed() || cornerCount > 0x1000000u) return refuse("corner count too large or cut off");
        corners.clear();
        for (uint32_t i = 0; i < cornerCount; ++i) {
            Corner c;
            if (wide) {
                c.positionIndex = int32_t(stream.ReadU32());
                c.normalIndex = int32_t(stream.ReadU32());
                c.texCoordIndex = int32_t(stream.ReadU32());
            } else if (v >= 2.02f) {
                c.positionIndex = stream.ReadU16();
                c.normalIndex = stream.ReadU16();
                c.texCoordIndex = stream.ReadU16();
            } else {
                c.positionIndex = stream.ReadU16();
                c.normalIndex = c.positionIndex;
                c.texCoordIndex = stream.ReadU16();
            }
            if (stream.Failed()) return refuse("cut off");
            corners.push_back(c);
        }
    } else {
        corners.clear();
        // Older records have no corner table, just a position and texture-coordinate pair per face
        // corner. The hash builds the table: the pair (7, 2) met twice yields one corner {7, 7,
        // 2}, and both faces refer to it.
        CornerHash hash(corners);
        for (Face& f : faces)
            for (int32_t& c : f.c) {
                const int32_t position = stream.ReadU16();
                const int32_t texCoord = stream.ReadU16();
                c = hash.FindOrAdd(position, position, texCoord);
            }
    }
    if (stream.Failed()) return refuse("cut off");
    const int cornerCount = int(corners.size());
    // Later code indexes these tables without checks, so both levels are tested here: faces
    // against corners, then corners against the mesh arrays. A 32-bit value too large for int32_t
    // has turned negative by now, which is why the sign is tested before the cast to size_t.
    for (const Face& f : faces)
        for (int32_t c : f.c)
            if (c < 0 || c >= cornerCount) return refuse("a face corner is not below the corner count");
    for (const Corner& c : corners)
        if (c.positionIndex < 0 || size_t(c.positionIndex) >= mesh.positions.size() || c.normalIndex < 0 ||
            size_t(c.normalIndex) >= mesh.normals.size() || c.texCoordIndex < 0 ||
            size_t(c.texCoordIndex) >= mesh.texCoords.size())
            return refuse("a corner index is not below its mesh array");

    tangentFrames.clear();
    if (mesh.flags & Quarn3D_SimpleMesh::FLAG_TANGENTS) {
        if (v >= 1.97f) {
            tangentFrames.resize(corners.size());
            for (TangentFrame& t : tangentFrames) {
                t.tangent.x = stream.ReadFloat();
                t.tangent.y = stream.ReadFloat();
                t.tangent.z = stream.ReadFloat();
                t.binormal.x = stream.ReadFloat();
                t.binormal.y = stream.ReadFloat();
                t.binormal.z = stream.ReadFloat();
                if (stream.Failed()) return refuse("cut off");
            }
        } else if (Services().computeTangentFrames) {
            Services().computeTangentFrames(*this, mesh.positions.data(), int(mesh.positions.size()),
                                            mesh.normals.data(), int(mesh.normals.size()),
                                            mesh.texCoords.data(), int(mesh.texCoords.size()));
        }
    }
    // Frees the tree of an earlier Read before the pointer is replaced. Records up to 1.991 carry
    // no tree, which leaves it null for Prepare to build.
    Quarn3D_AxisAlignedBSP::Free(raycastTree);
    raycastTree = nullptr;
    if (v > 1.991f) {
        raycastTree = ReadAxisAlignedBSP(stream, faceCount);
        if (!raycastTree) return refuse("bad face tree");
    }
    return stream.Failed() ? refuse("cut off") : 0;
}

// Writes the newest layout, with 32-bit indices and separate normal indices, in the field order
// Read expects. The face count is a 16-bit field, hence the limit. A missing tree is built here
// and stays with the group afterwards.
bool Quarn3D_FaceGroup::Write(Quarn3D_Stream& stream, Quarn3D_SimpleMesh& mesh, uint32_t flags) {
    if (faces.size() > 0xFFFF) {
        QUARN3D_ERROR("Face group of %zu faces cannot be written: at most 65535 fit", faces.size());
        return false;
    }
    stream.WriteU16(uint16_t(faces.size()));
    if (flags & kWithMaterials) WriteMaterials(stream);
    for (const Face& f : faces)
        for (int32_t c : f.c) stream.WriteU32(uint32_t(c));
    stream.WriteU32(uint32_t(corners.size()));
    for (const Corner& c : corners) {
        stream.WriteU32(uint32_t(c.positionIndex));
        stream.WriteU32(uint32_t(c.normalIndex));
        stream.WriteU32(uint32_t(c.texCoordIndex));
    }
    if (mesh.flags & Quarn3D_SimpleMesh::FLAG_TANGENTS) {
        // The reader takes one frame per corner: a short list is padded so
        // the record stays readable.
        for (size_t i = 0; i < corners.size(); ++i) {
            const TangentFrame t = i < tangentFrames.size() ? tangentFrames[i] : TangentFrame{};
            const float values[6] = {t.tangent.x,  t.tangent.y,  t.tangent.z,
                                     t.binormal.x, t.binormal.y, t.binormal.z};
            for (float f : values) stream.WriteFloat(f);
        }
    }
    if (!raycastTree && !mesh.positions.empty() && !corners.empty())
        raycastTree = BuildFaceTree(*this, mesh.positions.data(), int(mesh.positions.size()));
    if (raycastTree) {
        raycastTree->Write(stream);
    } else {
        // An empty tree: the reader always expects one.
        Quarn3D_AxisAlignedBSP empty;
        empty.Write(stream);
    }
    return true;
}

void Quarn3D_FaceGroup::ReadMaterials(Quarn3D_Stream& stream) {
    const float v = stream.GetVersion();
    m_effect = nullptr;
    // Must be cleared before the texture material is set below: RefreshEffect leaves the effect
    // alone while a shader name is present, so an old name would block the new choice.
    m_shaderName[0] = '\0';
    textures.glow = nullptr;

    char* lighting = stream.ReadString();
    m_lightingMaterial = nullptr;
    // The cast rejects an element that is not a lighting material. That case, an unknown name and
    // a null name all end at the default material.
    if (lighting && stream.GetDatabase())
        m_lightingMaterial = dynamic_cast<Quarn3D_LightingMaterial*>(
            stream.GetDatabase()->FindElement(lighting, QUARN3D_ELEMENT_LIGHTING_MATERIAL));
    if (!m_lightingMaterial) m_lightingMaterial = Services().defaultLightingMaterial;
    delete[] lighting;
    if (v < 1.94f) return;

    if (v >= 1.99f) {
        textures.diffuse = ReadTextureReference(stream);
        textures.normal = ReadTextureReference(stream);
        textures.specular = ReadTextureReference(stream);
        textures.detail = ReadTextureReference(stream);
        if (v >= 2.0f) textures.glow = ReadTextureReference(stream);
        // Without a stored glow texture one is derived from the diffuse name: "hull" tries
        // "hull_Glow", and it is used only if the services recognise that texture file name.
        if (!textures.glow && textures.diffuse && TextureName(textures.diffuse)) {
            const std::string glow = std::string(TextureName(textures.diffuse)) + "_Glow";
            if (Services().isTextureFileName && Services().isTextureFileName(glow.c_str()) &&
                Services().findOrCreateTexture)
                textures.glow =
                    Services().findOrCreateTexture(nullptr, glow.c_str(), Services().defaultTextureLoadFlags);
        }
    } else {
        const uint32_t n = stream.ReadU32();
        // Only the first two references are kept, but the rest must still be read to reach the
        // material name. The failure test ends the loop early when a damaged count exceeds the
        // data.
        for (uint32_t i = 0; i < n && !stream.Failed(); ++i) {
            Quarn3D_Texture* t = ReadTextureReference(stream);
            if (i == 0) textures.diffuse = t;
            if (i == 1) textures.normal = t;
        }
    }
    char* material = stream.ReadString();
    if (material) {
        // The effect name depends on the textures, so they are read first. Tangents are assumed
        // present because Read loads the frames after this record.
        SetTextureMaterialByName(material, true);
    } else {
        m_textureMaterial = Services().defaultTextureMaterial;
    }
    delete[] material;
    if (v >= 2.05f) {
        // Read last so that a stored shader name replaces the effect just chosen from the
        // material.
        char* shader = stream.ReadString();
        if (shader) SetShaderName(shader);
        delete[] shader;
    }
}

void Quarn3D_FaceGroup::WriteMaterials(Quarn3D_Stream& stream) const {
    // The default material is written as a null name, which ReadMaterials resolves to whatever
    // default is set when loading.
    const bool isDefault = !m_lightingMaterial || m_lightingMaterial == Services().defaultLightingMaterial;
    stream.WriteString(isDefault ? nullptr : m_lightingMaterial->GetName());
    WriteTextureReference(stream, textures.diffuse);
    WriteTextureReference(stream, textures.normal);
    WriteTextureReference(stream, textures.specular);
    WriteTextureReference(stream, textures.detail);
    WriteTextureReference(stream, textures.glow);
    stream.WriteString(m_textureMaterial && Services().textureMaterialName
                           ? Services().textureMaterialName(m_textureMaterial)
                           : nullptr);
    stream.WriteString(m_shaderName);
}

// ---- faces ------------------------------------------------------------------------

void Quarn3D_FaceGroup::SetFaceCount(int n) {
    // Existing faces survive a resize, and a negative count acts as 0. The lighting material goes
    // back to the default, so set a custom one afterwards or use SetFaceCountAndMaterial.
    faces.resize(size_t(n < 0 ? 0 : n));
    m_lightingMaterial = Services().defaultLightingMaterial;
}

void Quarn3D_FaceGroup::SetFaceCountAndMaterial(int n, Quarn3D_LightingMaterial* material) {
    faces.resize(size_t(n < 0 ? 0 : n));
    m_lightingMaterial = material ? material : Services().defaultLightingMaterial;
}

// Missing corners are added with one index for position, normal and texture coordinate. With three
// corners present, SetFace(0, 2, 5, 4) adds {3,3,3}, {4,4,4} and {5,5,5}. The face i must already
// exist; its plane and centroid are not updated.
Quarn3D_FaceGroup::Face& Quarn3D_FaceGroup::SetFace(int i, int a, int b, int c) {
    const int top = std::max({a, b, c});
    while (int(corners.size()) <= top) {
        const int32_t k = int32_t(corners.size());
        corners.push_back(Corner{k, k, k});
    }
    Face& f = faces[size_t(i)];
    f.c[0] = a;
    f.c[1] = b;
    f.c[2] = c;
    return f;
}

// Stored planes keep facing the old way until ComputeFacePlanes runs again.
void Quarn3D_FaceGroup::FlipWinding() {
    for (Face& f : faces) std::swap(f.c[0], f.c[2]);
}

// Returns true when faces were removed. Later faces then have lower indices, so a tree built
// before no longer fits.
bool Quarn3D_FaceGroup::ComputeFacePlanes(const Vector3* positions, bool removeDegenerate) {
    bool removed = false;
    size_t i = 0;
    while (i < faces.size()) {
        Face& f = faces[i];
        PlaneFromPoints(f.plane, positions[corners[size_t(f.c[0])].positionIndex],
                        positions[corners[size_t(f.c[1])].positionIndex],
                        positions[corners[size_t(f.c[2])].positionIndex]);
        const Vector3 n(f.plane.a, f.plane.b, f.plane.c);
        if (n.LengthSquared() == 0.0) {
            if (removeDegenerate) {
                faces.erase(faces.begin() + long(i));
                removed = true;
                // The next face has moved into slot i, so the index must not advance.
                continue;
            }
            f.plane = Plane(1.0f, 0.0f, 0.0f, 0.0f);
        }
        ++i;
    }
    return removed;
}

void Quarn3D_FaceGroup::ComputeCentroids(const Vector3* positions) {
    for (Face& f : faces) {
        const Vector3 sum = positions[corners[size_t(f.c[0])].positionIndex] +
                            positions[corners[size_t(f.c[1])].positionIndex] +
                            positions[corners[size_t(f.c[2])].positionIndex];
        f.centroid = sum * 0.33333334f;
    }
}

// Adds to what the array holds, so the caller starts from zeroed normals. Plane normals are
// unnormalised and as long as twice the face's area: a triangle of area 2 pulls four times as hard
// as one of area 0.5.
void Quarn3D_FaceGroup::AccumulateNormals(Vector3* normals) const {
    for (const Face& f : faces) {
        const Vector3 n(f.plane.a, f.plane.b, f.plane.c);
        for (int32_t c : f.c) normals[corners[size_t(c)].normalIndex] += n;
    }
}

// Area-weighted mean of the two gradient lengths. A face of area 1 with lengths 2 and 4 and one of
// area 3 with lengths 1 and 1 give (6 + 6) / (4 * 2) = 1.5. Faces without usable gradients are
// skipped, and if none remain the old value stays.
void Quarn3D_FaceGroup::ComputeTexelDensity(const Quarn3D_SimpleMesh& mesh) {
    if (!Services().triangleTextureGradients) return;
    double sum = 0.0, weight = 0.0;
    for (const Face& f : faces) {
        const Corner& c0 = corners[size_t(f.c[0])];
        const Corner& c1 = corners[size_t(f.c[1])];
        const Corner& c2 = corners[size_t(f.c[2])];
        Vector3 du, dv;
        const Vector3 &p0 = mesh.positions[size_t(c0.positionIndex)],
                      &p1 = mesh.positions[size_t(c1.positionIndex)],
                      &p2 = mesh.positions[size_t(c2.positionIndex)];
        if (!Services().triangleTextureGradients(p0, p1, p2, mesh.texCoords[size_t(c0.texCoordIndex)],
                                                 mesh.texCoords[size_t(c1.texCoordIndex)],
                                                 mesh.texCoords[size_t(c2.texCoordIndex)], &du, &dv))
            continue;
        const double a = TriangleArea(p0, p1, p2);
        sum += (Vector3Length(du) + Vector3Length(dv)) * a;
        weight += a;
    }
    if (weight > 0.0) texelDensity = float(sum / (weight * 2.0));
}

// Planes come first because that step can delete degenerate faces, which decides whether a stored
// tree may be kept. Centroids and texel density follow and cover just the faces that are left.
void Quarn3D_FaceGroup::Prepare(Quarn3D_SimpleMesh& mesh, uint32_t flags, const char* databaseName) {
    bool removed = false;
    if (flags & Quarn3D_SimpleMesh::BUILD_PLANES) removed = ComputeFacePlanes(mesh.positions.data(), true);
    if (flags & Quarn3D_SimpleMesh::BUILD_TREES) {
        if (!removed && raycastTree) {
            // The stored tree still fits the faces.
        } else {
            if (removed && databaseName)
                LLOG(LOG_DIAG, 1, "Database %s contains degenerate triangles; re-export", databaseName);
            RebuildRaycastTree(mesh.positions.data(), int(mesh.positions.size()));
        }
    }
    if (flags & Quarn3D_SimpleMesh::BUILD_CENTROIDS) ComputeCentroids(mesh.positions.data());
    if (flags & Quarn3D_SimpleMesh::BUILD_TEXEL_DENSITY) ComputeTexelDensity(mesh);
}

void Quarn3D_FaceGroup::RebuildRaycastTree(const Vector3* positions, int positionCount) {
    Quarn3D_AxisAlignedBSP::Free(raycastTree);
    raycastTree = nullptr;
    // With no positions or corners the tree stays null, and Raycast then reports no hit.
    if (positionCount > 0 && !corners.empty()) raycastTree = BuildFaceTree(*this, positions, positionCount);
}

void Quarn3D_FaceGroup::ScaleRaycastTree(float x, float y, float z) {
    if (raycastTree) ScaleBox(raycastTree->rootMin, raycastTree->rootMax, x, y, z);
}

// ---- ray queries ------------------------------------------------------------------

bool Quarn3D_FaceGroup::Raycast(BSPRay& query, const Vector3* positions) const {
    if (raycastTree && bspRaycast) return RaycastFaceGroupTree(raycastTree, query, *this, positions);
    LLOG(LogDefaultSource(), 3, "Quarn3D_FaceGroup::Raycast(): no raycasting bsp!");
    return false;
}

// The query's bestFraction is an upper limit that shrinks with each hit: at 0.5, a hit at 0.75 is
// dropped and one at 0.25 replaces it. Equal fractions keep the earlier face. The cheap plane test
// runs before the triangle test, and hitNormal is left unnormalised.
bool Quarn3D_FaceGroup::RaycastFace(int faceIndex, BSPRay& query, const Vector3* positions) const {
    if (faceIndex < 0 || size_t(faceIndex) >= faces.size()) return false;
    const Face& f = faces[size_t(faceIndex)];
    const double t = RayPlaneFraction(query.start, query.end, f.plane);
    if (t < 0.0) return false;
    const float tf = float(t);
    if (tf >= query.bestFraction) return false;
    const Vector3 d = query.end - query.start;
    const Vector3 hit(float(query.start.x + double(tf) * d.x), float(query.start.y + double(tf) * d.y),
                      float(query.start.z + double(tf) * d.z));
    const Vector3 n(f.plane.a, f.plane.b, f.plane.c);
    if (!PointInTriangle(hit, positions[corners[size_t(f.c[0])].positionIndex],
                         positions[corners[size_t(f.c[1])].positionIndex],
                         positions[corners[size_t(f.c[2])].positionIndex], n))
        return false;
    query.bestFraction = tf;
    query.hitNormal = n;
    return true;
}

bool Quarn3D_FaceGroup::RaycastFaceList(int count, const uint16_t* faceIndices, BSPRay& query,
                                        const Vector3* positions) const {
    bool hit = false;
    for (int i = 0; i < count; ++i) {
        if (RaycastFace(faceIndices[i], query, positions)) {
            // Without FLAG_NEAREST the first hit in list order ends the search, which need not be
            // the closest. With it every listed face is tested and bestFraction narrows to the
            // nearest.
            if (!(query.flags & BSPRay::FLAG_NEAREST)) return true;
            hit = true;
        }
    }
    return hit;
}

// ---- materials and effects --------------------------------------------------------

uint32_t Quarn3D_FaceGroup::LightingFlags() const {
    return m_lightingMaterial ? m_lightingMaterial->m_flags : 0;
}

Quarn3D_TextureMaterial* Quarn3D_FaceGroup::GetEffectiveTextureMaterial() const {
    // The current instance's material wins over the group's own, which wins over the default.
    Quarn3D_MeshServices& s = Services();
    if (s.currentInstance && s.instanceTextureMaterial)
        if (Quarn3D_Instance* i = s.currentInstance())
            if (Quarn3D_TextureMaterial* m = s.instanceTextureMaterial(i)) return m;
    return m_textureMaterial ? m_textureMaterial : s.defaultTextureMaterial;
}

void Quarn3D_FaceGroup::SetLightingMaterial(Quarn3D_LightingMaterial* material) {
    m_lightingMaterial = material;
    // A group without faces is treated as having tangents, so the effect chosen before it is
    // filled is the tangent one.
    RefreshEffect(HasTangents() || faces.empty());
}

void Quarn3D_FaceGroup::SetTextureMaterial(Quarn3D_TextureMaterial* material) {
    m_textureMaterial = material;
    RefreshEffect(HasTangents() || faces.empty());
}

// An unset hook or a failed lookup leaves the material null; RefreshEffect then drops the effect
// and picks none, unless a shader name is set.
void Quarn3D_FaceGroup::SetTextureMaterialByName(const char* name, bool hasTangents) {
    m_textureMaterial =
        Services().findTextureMaterial ? Services().findTextureMaterial(nullptr, name) : nullptr;
    RefreshEffect(hasTangents);
}

void Quarn3D_FaceGroup::SetShaderName(const char* name) {
    const size_t length = name ? std::strlen(name) : 0;
    if (length >= size_t(kShaderNameSize))
        QUARN3D_WARNING("Shader name '%s' is longer than %d characters and is cut", name,
                        kShaderNameSize - 1);
    // One byte is kept for the terminator, so a 70-character name keeps its first 63. A null or
    // empty name clears the field and the effect, and RefreshEffect may then choose by material
    // again.
    const size_t kept = std::min(length, size_t(kShaderNameSize - 1));
    if (kept) std::memcpy(m_shaderName, name, kept);
    m_shaderName[kept] = '\0';
    if (t_deferEffects) {
        m_effectStale = true;
        return;
    }
    ReleaseEffect(m_effect);
    m_effect = AcquireEffect(m_shaderName);
}

// The previous state is saved so that ending an inner scope does not end the deferral of an outer
// one.
Quarn3D_DeferredEffectsScope::Quarn3D_DeferredEffectsScope() : m_previous(t_deferEffects) {
    t_deferEffects = true;
}
Quarn3D_DeferredEffectsScope::~Quarn3D_DeferredEffectsScope() { t_deferEffects = m_previous; }
bool Quarn3D_DeferredEffectsScope::Active() { return t_deferEffects; }

void Quarn3D_FaceGroup::RefreshStaleEffect() {
    if (!m_effectStale) return;
    // Cleared before the refresh, because RefreshEffect sets the mark again if effects are still
    // deferred.
    m_effectStale = false;
    // A named shader is acquired here, since RefreshEffect does nothing for groups that have one.
    if (m_shaderName[0]) {
        ReleaseEffect(m_effect);
        m_effect = AcquireEffect(m_shaderName);
        return;
    }
    // Tangent frames may have arrived after the group was marked, so the remembered answer is
    // combined with the current one.
    RefreshEffect(m_staleTangents || HasTangents());
}

void Quarn3D_FaceGroup::RefreshEffect(bool hasTangents) {
    if (t_deferEffects) {
        m_effectStale = true;
        m_staleTangents = hasTangents;
        return;
    }
    // An explicit shader name outranks the effect derived from materials, textures, lighting flags
    // and tangents.
    if (m_shaderName[0]) return;
    ReleaseEffect(m_effect);
    if (m_lightingMaterial && m_textureMaterial && Services().effectName)
        m_effect =
            AcquireEffect(Services().effectName(m_textureMaterial, textures, LightingFlags(), hasTangents));
}

// The stored effect goes to the release hook when it is next replaced, so the caller must hand
// over one the group may release.
void Quarn3D_FaceGroup::SetEffect(Quarn3D_Effect* effect) {
    ReleaseEffect(m_effect);
    m_effect = effect;
}

// While a normal, specular or detail texture is still loading, an effect is named from the ready
// ones instead. With the normal map pending and the detail map ready, the set holds diffuse and
// detail but no normal. Diffuse stays in the set either way, and a pending glow texture alone
// triggers no substitute. The group's own effect is unchanged.
Quarn3D_Effect* Quarn3D_FaceGroup::GetRenderEffect(bool allowSubstitute) {
    auto settled = [](const Quarn3D_Texture* t) { return !t || TextureReady(t); };
    if (!allowSubstitute || !m_textureMaterial ||
        (settled(textures.normal) && settled(textures.specular) && settled(textures.detail)))
        return m_effect;
    TextureSet set;
    set.diffuse = textures.diffuse;
    if (TextureReady(textures.normal)) set.normal = textures.normal;
    if (TextureReady(textures.detail)) set.detail = textures.detail;
    if (TextureReady(textures.specular)) set.specular = textures.specular;
    if (TextureReady(textures.glow)) set.glow = textures.glow;
    if (!Services().effectName) return m_effect;
    return AcquireEffect(Services().effectName(m_textureMaterial, set, LightingFlags(), HasTangents()));
}

void Quarn3D_FaceGroup::ApplyMaterials(Quarn3D_Effect* effect) {
    Quarn3D_MeshServices& s = Services();
    Quarn3D_LightingMaterial* lighting =
        s.overrideLightingMaterial ? s.overrideLightingMaterial : m_lightingMaterial;
    if (s.setLightingMaterial) s.setLightingMaterial(effect, lighting);
    // The flags come from the lighting material in use, which may be the override, so they can
    // differ from LightingFlags(). Depth states are committed after both materials have been
    // applied.
    if (Quarn3D_TextureMaterial* material = GetEffectiveTextureMaterial(); material && s.applyTextureMaterial)
        s.applyTextureMaterial(material, effect, textures, lighting ? lighting->m_flags : 0);
    if (s.commitDepthStates) s.commitDepthStates(effect);
}

void Quarn3D_FaceGroup::UpdateDetailBlend(float screenScale) {
    const float s = float(double(screenScale) / texelDensity);
    if (!textures.detail) return;
    if (puntdetail) {
        textures.detailBlend = 0.0f;
        return;
    }
    Quarn3D_MeshServices& sv = Services();
    if (!sv.textureWidth) return;
    int width = sv.textureWidth(textures.detail);
    // A negative width means the texture is not loaded yet, so it is loaded and asked again. If
    // the width is still not positive, the previous blend stays.
    if (width < 0 && sv.ensureTextureLoaded) {
        sv.ensureTextureLoaded(textures.detail);
        width = sv.textureWidth(textures.detail);
    }
    if (width <= 0) return;
    // For a 256-wide texture at scale 6 the divisor is 1536. An s of 768 gives 0, 1536 gives 0.5
    // and 2304 gives 1; values beyond either end are clamped.
    const float c = float(double(s) / (double(width) * textures.detailTexCoordScale) - 0.5);
    textures.detailBlend = c <= 0.0f ? 0.0f : c >= 1.0f ? 1.0f : c;
}

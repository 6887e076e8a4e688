/*
 * Loads, saves, edits and draws a triangle mesh whose face groups index shared arrays of
 * positions, normals and texture coordinates through per-group corners. Read or AppendTransformed
 * fills those arrays, Weld merges near-equal entries, and BuildBuffers then numbers the faces,
 * derives normals where none are stored and makes the vertex buffer. Render takes that buffer, or
 * has PrepareToDraw make one, picks an effect for each group and passes both to DrawFaceGroup,
 * then lays damage marks on top. Edits do not touch a buffer that already exists, so BuildBuffers
 * has to follow them before they show. Under a deferred-effects scope the effect and texture work
 * is put off until a later call outside it.
 */
#include "scene/Quarn3D_SimpleMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_MeshVB.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Stream.h"
#include "services/BoundingSphereFit.h"
#include "services/GameParameter.h"

float positionMergeThreshold = 0.01f;
float normalMergeThreshold = 0.0001f;
float TexCoordMergeThreshold = 0.000001f;
// RequestTextures reads this at each call, so a change affects later requests only.
bool PreloadTextures = true;
// These registrations run during static initialization and hand out the addresses of the variables
// above, which have constant initial values and therefore already hold their defaults by then.
static const FloatGameParameter s_positionMerge =
    RegisterFloatGameParameter("positionMergeThreshold", &positionMergeThreshold);
static const FloatGameParameter s_normalMerge =
    RegisterFloatGameParameter("normalMergeThreshold", &normalMergeThreshold);
static const FloatGameParameter s_texCoordMerge =
    RegisterFloatGameParameter("TexCoordMergeThreshold", &TexCoordMergeThreshold);
static const BoolGameParameter s_preload = RegisterBoolGameParameter("PreloadTextures", &PreloadTextures);

namespace {

// Many hooks in this table are tested before they are called, so a hook left unset skips its step
// instead of crashing.
Quarn3D_MeshServices& Services() { return Quarn3D_GetMeshServices(); }

// One statement per component fixes the read order as x, y, z; reads placed in a constructor's
// argument list could run in any order.
Vector3 ReadVector3(Quarn3D_Stream& s) {
    Vector3 v;
    v.x = s.ReadFloat();
    v.y = s.ReadFloat();
    v.z = s.ReadFloat();
    return v;
}

void WriteVector3(Quarn3D_Stream& s, const Vector3& v) {
    s.WriteFloat(v.x);
    s.WriteFloat(v.y);
    s.WriteFloat(v.z);
}

}  // namespace

Quarn3D_SimpleMesh::Quarn3D_SimpleMesh() = default;

// The mesh owns its per-instance copies but not the instances paired with them, so only the first
// of each pair is deleted. The guard ends with the body, before the mutex member itself is
// destroyed.
Quarn3D_SimpleMesh::~Quarn3D_SimpleMesh() {
    FreeGeometry();
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& copy : instanceCopies) delete copy.first;
    instanceCopies.clear();
}

// The other mesh must not be this one, because FreeGeometry would empty the very group list about
// to be copied. Flags, cull mode and bounds are not carried over.
void Quarn3D_SimpleMesh::CopyLayoutFrom(const Quarn3D_SimpleMesh& other) {
    FreeGeometry();
    for (const Quarn3D_FaceGroup* g : other.faceGroups)
        faceGroups.push_back(Quarn3D_FaceGroup::CopyMaterialsFrom(*g));
}

// Deletes the buffers and the groups, both owned through raw pointers, and nulls the buffer
// pointers so that a second call is harmless. Nothing here recounts totalFaces or the bounds; they
// keep describing the old geometry until Read, BuildBuffers or ComputeBounds sets them again.
void Quarn3D_SimpleMesh::FreeGeometry() {
    delete geometryBuffer;
    delete streakBuffer;
    delete spotBuffer;
    geometryBuffer = streakBuffer = spotBuffer = nullptr;
    ClearDamageMarks();
    for (Quarn3D_FaceGroup* g : faceGroups) delete g;
    faceGroups.clear();
    positions.clear();
    normals.clear();
    texCoords.clear();
}

// Negative counts are taken as zero, since a negative int cast to size_t would ask for an enormous
// array. The new groups have no faces yet.
void Quarn3D_SimpleMesh::Reset(int groupCount, int positionCount, int normalCount, int texCoordCount) {
    FreeGeometry();
    positions.resize(size_t(std::max(positionCount, 0)));
    normals.resize(size_t(std::max(normalCount, 0)));
    texCoords.resize(size_t(std::max(texCoordCount, 0)));
    for (int i = 0; i < groupCount; ++i) faceGroups.push_back(new Quarn3D_FaceGroup);
}

// ---- records ----------------------------------------------------------------------

int Quarn3D_SimpleMesh::Read(Quarn3D_Stream& stream, bool withMaterials) {
    // The record has no field tags, so each version test must consume exactly the bytes that
    // version wrote; one wrong test shifts everything after it. A refusal before Reset leaves the
    // old geometry in place, while a later one leaves the mesh partly filled. Both return 1.
    const float v = stream.GetVersion();
    Quarn3D_MeshServices& s = Services();
    char* materialName = nullptr;
    std::vector<Quarn3D_Texture*> textureList;
    // Frees the material name on each refusal, so an early return must go through here until the
    // name is released at the end.
    auto fail = [&](const char* why) {
        QUARN3D_ERROR("Mesh record in '%s' refused: %s", stream.GetName(), why);
        delete[] materialName;
        return 1;
    };
    // Before 1.94 the material and textures belong to the whole mesh, so they are read here and
    // handed to the groups once those exist. Files older than 1.93 carry no flags, and the mesh
    // then keeps the value it already had.
    if (v < 1.94f) materialName = stream.ReadString();
    if (v >= 1.93f) flags = stream.ReadU32();
    if (v < 1.94f) {
        // Files before 1.93 hold exactly one texture with no count. The limit of 256 stops a
        // damaged count from driving a long run of reads.
        const uint32_t n = v >= 1.93f ? stream.ReadU32() : 1;
        if (n > 256) return fail("texture list too long");
        for (uint32_t i = 0; i < n && !stream.Failed(); ++i) {
            char* name = v >= 1.7f ? stream.ReadString() : nullptr;
            const uint32_t loadFlags = v >= 1.93f ? stream.ReadU32() : 0;
            // Before 1.7 no texture name is stored and the material name serves for both: a mesh
            // with the material "rock" asks for the texture "rock".
            const char* use = v >= 1.7f ? name : materialName;
            Quarn3D_Texture* t = nullptr;
            if (use && s.findOrCreateTexture)
                t = s.findOrCreateTexture(nullptr, use, loadFlags | s.defaultTextureLoadFlags);
            // A texture that was not found is still pushed as null, so the later entries keep
            // their positions; place 0 becomes diffuse and place 1 normal.
            textureList.push_back(t);
            delete[] name;
        }
    }
    // This string is read only to move past it.
    if (v >= 1.92f && v < 1.94f) delete[] stream.ReadString();
    if (v >= 1.91f) reserved = stream.ReadU16();
    const int positionCount = stream.ReadU16();
    // Before 2.02 there was one normal per position, so no separate count is stored.
    const int normalCount = v >= 2.02f ? stream.ReadU16() : positionCount;
    const int texCoordCount = stream.ReadU16();
    const int groupCount = stream.ReadU16();
    // Checked before Reset so that counts from a cut-off stream do not size the arrays or discard
    // the existing geometry.
    if (stream.Failed()) return fail("cut off");
    Reset(0, positionCount, normalCount, texCoordCount);
    for (Vector3& p : positions) p = ReadVector3(stream);
    // Without this flag the record holds no normals; the array is sized but its values wait for
    // ComputeNormals in BuildBuffers.
    if (flags & FLAG_STORED_NORMALS)
        for (Vector3& n : normals) {
            n = ReadVector3(stream);
            // Normals stored before 2.03 point the opposite way, so (0, 0, 1) in such a file
            // becomes (0, 0, -1).
            if (v < 2.03f) n = n.Negate();
        }
    for (Vector2& t : texCoords) {
        t.x = stream.ReadFloat();
        t.y = stream.ReadFloat();
    }
    if (stream.Failed()) return fail("cut off");
    for (int i = 0; i < groupCount; ++i) {
        auto* group = new Quarn3D_FaceGroup;
        // The group joins the list before it is read, so the mesh already owns it and frees it if
        // the read fails.
        faceGroups.push_back(group);
        if (group->Read(stream, *this, withMaterials ? Quarn3D_FaceGroup::kWithMaterials : 0) != 0)
            return fail("bad face group");
    }
    // Counted now: level-of-detail nodes sort their levels by these counts
    // when the file is read, before any buffer is built.
    totalFaces = 0;
    for (Quarn3D_FaceGroup* g : faceGroups) {
        g->firstFace = totalFaces;
        totalFaces += g->GetFaceCount();
    }
    cullMode = stream.ReadU8();
    // Versions before 2.01 end with a counted list of 16-bit values that is skipped.
    if (v < 2.01f) {
        const int n = stream.ReadU16();
        for (int i = 0; i < n && !stream.Failed(); ++i) stream.ReadU16();
    }
    if (stream.Failed()) return fail("cut off");

    if (v < 1.94f) {
        Quarn3D_TextureMaterial* material = nullptr;
        if (flags & FLAG_SELF_ILLUMINATING) {
            material = s.findTextureMaterial ? s.findTextureMaterial(nullptr, "self_illuminating") : nullptr;
        } else if (!materialName) {
            material = s.defaultTextureMaterial;
        } else if (s.findTextureMaterial) {
            // The oldest files name a material of the model's own database.
            material = s.findTextureMaterial(v < 1.7f ? stream.GetDatabase() : nullptr, materialName);
        }
        // These assignments replace what the groups' own records set. Textures go in before
        // SetTextureMaterial is called, and entries past the second are not used.
        for (Quarn3D_FaceGroup* g : faceGroups) {
            if (!textureList.empty()) g->textures.diffuse = textureList[0];
            if (textureList.size() > 1) g->textures.normal = textureList[1];
            g->SetTextureMaterial(material);
        }
    }
    delete[] materialName;
    return 0;
}

// Writes only the newest layout: no mesh-wide material or texture list, and a normal count of its
// own. Counts are stored in 16 bits, so 65535 entries fit and 65536 are refused before a single
// byte is written.
bool Quarn3D_SimpleMesh::Write(Quarn3D_Stream& stream, bool withMaterials) {
    if (positions.size() > 0xFFFF || normals.size() > 0xFFFF || texCoords.size() > 0xFFFF ||
        faceGroups.size() > 0xFFFF) {
        QUARN3D_ERROR(
            "Mesh cannot be written: more than 65535 positions, normals, texture coordinates or groups");
        return false;
    }
    // This changes the mesh as well as the record: from now on BuildBuffers keeps the present
    // normals and no longer recomputes them.
    flags |= FLAG_STORED_NORMALS;
    stream.WriteU32(flags);
    stream.WriteU16(uint16_t(reserved));
    stream.WriteU16(uint16_t(positions.size()));
    stream.WriteU16(uint16_t(normals.size()));
    stream.WriteU16(uint16_t(texCoords.size()));
    stream.WriteU16(uint16_t(faceGroups.size()));
    for (const Vector3& p : positions) WriteVector3(stream, p);
    for (const Vector3& n : normals) WriteVector3(stream, n);
    for (const Vector2& t : texCoords) {
        stream.WriteFloat(t.x);
        stream.WriteFloat(t.y);
    }
    bool ok = true;
    // The call stands before "&& ok" so that each group is still written after one has failed;
    // with the operands swapped, the first failure would skip the rest.
    for (Quarn3D_FaceGroup* g : faceGroups)
        ok = g->Write(stream, *this, withMaterials ? Quarn3D_FaceGroup::kWithMaterials : 0) && ok;
    stream.WriteU8(cullMode);
    return ok;
}

// ---- build ------------------------------------------------------------------------

void Quarn3D_SimpleMesh::BuildBuffers(uint32_t buildFlags) {
    // buildFlags chooses the work for this call, while the member flags describe the mesh itself;
    // BUILD_GEOMETRY and FLAG_BUILD_GEOMETRY share the value 0x1 but belong to different sets. The
    // steps run in order of need: groups are prepared before faces are counted, and normals are
    // ready before tangents and the buffer use them.
    Quarn3D_MeshServices& s = Services();
    if (buildFlags & BUILD_BOUNDS) ComputeBounds();
    if (buildFlags & BUILD_PREPARE)
        for (Quarn3D_FaceGroup* g : faceGroups) g->Prepare(*this, buildFlags, nullptr);
    // Numbers the faces across the groups: groups of 3, 0 and 5 faces get firstFace 0, 3 and 3,
    // with a total of 8.
    totalFaces = 0;
    for (Quarn3D_FaceGroup* g : faceGroups) {
        g->firstFace = totalFaces;
        totalFaces += g->GetFaceCount();
    }
    if ((buildFlags & BUILD_GEOMETRY) && !(flags & FLAG_STORED_NORMALS)) ComputeNormals();
    delete geometryBuffer;
    geometryBuffer = nullptr;
    // Tangents take precedence over plain geometry when both flags are set, and groups that
    // already have them are left alone. With neither flag no buffer is made here, and
    // geometryBuffer stays null until PrepareToDraw builds it.
    if (flags & FLAG_TANGENTS) {
        for (Quarn3D_FaceGroup* g : faceGroups)
            if (!g->HasTangents() && s.computeTangentFrames)
                s.computeTangentFrames(*g, positions.data(), int(positions.size()), normals.data(),
                                       int(normals.size()), texCoords.data(), int(texCoords.size()));
        geometryBuffer = Quarn3D_MeshVB::Create(*this, Quarn3D_MeshVB::KIND_GEOMETRY);
    } else if (flags & FLAG_BUILD_GEOMETRY) {
        geometryBuffer = Quarn3D_MeshVB::Create(*this, Quarn3D_MeshVB::KIND_GEOMETRY);
        for (Quarn3D_FaceGroup* g : faceGroups) g->RefreshEffect(g->HasTangents());
    } else {
        for (Quarn3D_FaceGroup* g : faceGroups) g->RefreshEffect(g->HasTangents());
    }
    // Texture requests belong to the main thread: a worker's mesh asks for
    // its textures when the owner collects it.
    if (Quarn3D_DeferredEffectsScope::Active())
        texturesUnrequested = true;
    else
        RequestTextures();
}

void Quarn3D_SimpleMesh::RequestTextures() {
    // Cleared even when preloading is off or no hook is set; otherwise RefreshStaleEffects would
    // come back here on every draw.
    texturesUnrequested = false;
    Quarn3D_MeshServices& s = Services();
    if (!PreloadTextures || !s.requestTexture) return;
    for (Quarn3D_FaceGroup* g : faceGroups) {
        const TextureSet& t = g->textures;
        if (t.detail) s.requestTexture(t.detail, 6);
        if (t.diffuse) s.requestTexture(t.diffuse, 1);
        if (t.specular) s.requestTexture(t.specular, 5);
        if (t.normal) s.requestTexture(t.normal, 4);
        if (t.glow) s.requestTexture(t.glow, 1);
    }
}

// The sphere is centred on the box and reaches the farthest position, so it encloses the mesh but
// need not be the smallest such sphere. Positions (0, 0, 0) and (4, 2, 4) give centre (2, 1, 2)
// and radius 3.
void Quarn3D_SimpleMesh::ComputeBounds() {
    if (positions.empty()) {
        boundsMin = boundsMax = Vector3Zero;
        boundingSphere = Sphere{};
        return;
    }
    // Starting from a real position rather than zero keeps the origin out of the box of a mesh
    // that lies away from it.
    boundsMin = boundsMax = positions[0];
    for (const Vector3& p : positions) {
        boundsMin =
            Vector3(std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z));
        boundsMax =
            Vector3(std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z));
    }
    const Vector3 centre((boundsMin + boundsMax) * 0.5f);
    double r2 = 0.0;
    for (const Vector3& p : positions) r2 = std::max(r2, Vector3DistanceSquared(p, centre));
    boundingSphere.centre = centre;
    boundingSphere.radius = float(std::sqrt(r2));
}

// The groups add into one shared array, so a normal used by several groups gathers from all of
// them and shading stays continuous across the seam. It must be zeroed first and normalized only
// after the last group has added its share.
void Quarn3D_SimpleMesh::ComputeNormals() {
    for (Vector3& n : normals) n = Vector3Zero;
    for (const Quarn3D_FaceGroup* g : faceGroups) g->AccumulateNormals(normals.data());
    for (Vector3& n : normals) n = Vector3Normalized(n);
}

void Quarn3D_SimpleMesh::RefreshStaleEffects() {
    // Inside the scope nothing is chosen and the stale marks stay, so the first call outside it
    // does the work.
    if (Quarn3D_DeferredEffectsScope::Active()) return;
    for (Quarn3D_FaceGroup* g : faceGroups)
        if (g->IsEffectStale()) g->RefreshStaleEffect();
    if (texturesUnrequested) RequestTextures();
}

void Quarn3D_SimpleMesh::PrepareToDraw() {
    RefreshStaleEffects();
    // An existing buffer is kept as it is, even if positions or faces have changed since it was
    // built.
    if (geometryBuffer || Quarn3D_DeferredEffectsScope::Active()) return;
    geometryBuffer = Quarn3D_MeshVB::Create(*this, Quarn3D_MeshVB::KIND_GEOMETRY);
    for (Quarn3D_FaceGroup* g : faceGroups) g->RefreshEffect(g->HasTangents());
}

// Keeps the remaining groups in order. Removal shifts later groups to lower indices, and
// DrawFaceGroup passes such an index to the buffer, so call this before BuildBuffers. Face
// numbering is unaffected, since the removed groups hold no faces.
void Quarn3D_SimpleMesh::RemoveEmptyFaceGroups() {
    size_t kept = 0;
    for (Quarn3D_FaceGroup* g : faceGroups) {
        if (g->GetFaceCount() == 0) {
            delete g;
        } else {
            // kept never passes the element being visited, so this write cannot overwrite a group
            // not yet seen.
            faceGroups[kept++] = g;
        }
    }
    faceGroups.resize(kept);
}

// ---- weld and append --------------------------------------------------------------

namespace {

// The cell of a coordinate in a grid of the given spacing; far values share
// the edge cells (only slower, never wrong).
int64_t CellOf(double c, double spacing) {
    // floor rather than a cast keeps cells equally wide across zero: with spacing 0.02, -0.01
    // falls in cell -1 and 0.01 in cell 0, where truncation would put both in 0. Clamping keeps
    // the conversion to int64_t defined and leaves room for the neighbour offsets.
    const double k = std::floor(c / spacing);
    return int64_t(std::clamp(k, -1e15, 1e15));
}

struct CellKey {
    int64_t k[3];
    bool operator==(const CellKey& o) const { return k[0] == o.k[0] && k[1] == o.k[1] && k[2] == o.k[2]; }
};
struct CellKeyHash {
    // Multiplying after each coordinate makes the order count, so (1, 2, 3) and (3, 2, 1) hash
    // apart in general. Collisions cost time only, because operator== settles the match.
    size_t operator()(const CellKey& key) const {
        uint64_t h = 1469598103934665603ull;
        for (int64_t v : key.k) h = (h ^ uint64_t(v)) * 1099511628211ull;
        return size_t(h);
    }
};

inline int Coords(const Vector3& v, double c[3]) {
    c[0] = v.x, c[1] = v.y, c[2] = v.z;
    return 3;
}
// The return value is the number of real dimensions. With z fixed at 0, Compact searches 9 cells
// for a texture coordinate instead of 27.
inline int Coords(const Vector2& v, double c[3]) {
    c[0] = v.x, c[1] = v.y, c[2] = 0.0;
    return 2;
}

// Compacts in place: each entry merges into the first earlier survivor
// within the threshold; remap[source] is its new place. Survivors are kept
// in a grid of cells twice the threshold wide, so a match lies in an entry's
// cell or a neighbouring one whatever the rounding; the earliest survivor
// matching there is the first in order, as a scan of all of them finds.
template <class T, class Dist>
std::vector<int32_t> Compact(std::vector<T>& values, double threshold, Dist dist) {
    // Distances are compared squared, so a negative threshold acts like its magnitude. Zero merges
    // only entries at distance zero, and the spacing then falls back to 1 to avoid dividing by
    // zero.
    const double s = threshold * threshold;
    std::vector<int32_t> remap(values.size());
    // Entries are compared with survivors, never with entries already merged away, so chains do
    // not collapse. At threshold 0.01, x values 0, 0.008 and 0.016 keep the first and third and
    // give remap {0, 0, 1}.
    std::vector<T> kept;
    kept.reserve(values.size());
    const bool merges = s >= 0.0;  // a NaN threshold merges nothing
    const double spacing = s > 0.0 ? 2.0 * std::sqrt(s) : 1.0;
    std::unordered_map<CellKey, std::vector<int32_t>, CellKeyHash> grid;
    for (size_t i = 0; i < values.size(); ++i) {
        double c[3];
        const int dims = Coords(values[i], c);
        // Non-finite coordinates are never within any distance.
        const bool placed = merges && std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
        CellKey key{};
        int32_t found = -1;
        if (placed) {
            for (int d = 0; d < 3; ++d) key.k[d] = CellOf(c[d], spacing);
            const int zSpan = dims == 3 ? 1 : 0;
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -zSpan; dz <= zSpan; ++dz) {
                        const auto cellIt = grid.find(CellKey{{key.k[0] + dx, key.k[1] + dy, key.k[2] + dz}});
                        if (cellIt == grid.end()) continue;
                        for (int32_t j : cellIt->second) {
                            // Each cell lists its survivors in rising order, so once a match is
                            // known, the rest of a cell from that index on cannot be earlier.
                            if (found >= 0 && j >= found) break;
                            if (dist(kept[size_t(j)], values[i]) <= s) {
                                found = j;
                                break;
                            }
                        }
                    }
        }
        if (found >= 0) {
            remap[i] = found;
        } else {
            // An unplaced entry is kept but not put in the grid, so nothing later can merge into
            // it.
            remap[i] = int32_t(kept.size());
            if (placed) grid[key].push_back(int32_t(kept.size()));
            kept.push_back(values[i]);
        }
    }
    values.swap(kept);
    return remap;
}

}  // namespace

// Each merged entry takes the value of its first survivor, not an average. The tables pm, nm and
// tm lead from old array indices to new ones, and each group's corners are then rebuilt through
// them, so corners that have become identical share one entry. Faces are kept even if two of their
// corners now coincide.
void Quarn3D_SimpleMesh::Weld(float p, float n, float t) {
    auto d3 = [](const Vector3& a, const Vector3& b) { return Vector3DistanceSquared(a, b); };
    auto d2 = [](const Vector2& a, const Vector2& b) {
        const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
        return dx * dx + dy * dy;
    };
    const std::vector<int32_t> pm = Compact(positions, p, d3);
    const std::vector<int32_t> nm = Compact(normals, n, d3);
    const std::vector<int32_t> tm = Compact(texCoords, t, d2);
    for (Quarn3D_FaceGroup* g : faceGroups) {
        std::vector<Quarn3D_FaceGroup::Corner> old;
        // Swapping the old corners out leaves g->corners empty for the hash to fill while the old
        // list is still being read.
        old.swap(g->corners);
        CornerHash hash(g->corners);
        std::vector<int32_t> remap(old.size());
        for (size_t i = 0; i < old.size(); ++i)
            remap[i] = hash.FindOrAdd(pm[size_t(old[i].positionIndex)], nm[size_t(old[i].normalIndex)],
                                      tm[size_t(old[i].texCoordIndex)]);
        for (Quarn3D_FaceGroup::Face& f : g->faces)
            for (int32_t& c : f.c) c = remap[size_t(c)];
        // Merging may have moved corners, so the planes are computed again from the new positions.
        g->ComputeFacePlanes(positions.data(), true);
    }
}

// Adds the source's groups after the existing ones. The source must be a different mesh, because
// the loop walks its group list while this one grows. totalFaces and firstFace are not updated
// here; BuildBuffers counts them again.
void Quarn3D_SimpleMesh::AppendTransformed(const Quarn3D_SimpleMesh& source, const Matrix34& m) {
    const Vector3 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2);
    const Vector3 c = Vector3Cross(r0, r2);
    // This is row 1 dotted with row 0 x row 2, which is the negative of the usual determinant, so
    // a positive value means a mirror. The identity gives -1; negating row 0 gives +1.
    const double det = double(r1.x) * c.x + double(r1.y) * c.y + double(r1.z) * c.z;
    const bool mirrors = det > 0.0;
    // -1 marks an entry not copied yet. The tables span all source groups, so an entry shared
    // between groups is transformed and added once, and entries no face uses are left behind.
    std::vector<int32_t> pm(source.positions.size(), -1), nm(source.normals.size(), -1),
        tm(source.texCoords.size(), -1);
    for (const Quarn3D_FaceGroup* src : source.faceGroups) {
        auto* group = Quarn3D_FaceGroup::CopyMaterialsFrom(*src);
        faceGroups.push_back(group);
        CornerHash hash(group->corners);
        for (const Quarn3D_FaceGroup::Face& sf : src->faces) {
            Quarn3D_FaceGroup::Face f{};
            for (int k = 0; k < 3; ++k) {
                const Quarn3D_FaceGroup::Corner& c = src->corners[size_t(sf.c[k])];
                // p refers into pm, not into positions, so it stays valid when push_back
                // reallocates the positions.
                int32_t& p = pm[size_t(c.positionIndex)];
                if (p < 0) {
                    Vector3 out;
                    Matrix34::TransformPoint(out, source.positions[size_t(c.positionIndex)], m);
                    p = int32_t(positions.size());
                    positions.push_back(out);
                }
                int32_t& n = nm[size_t(c.normalIndex)];
                if (n < 0) {
                    Vector3 out;
                    Matrix34::RotateVector(out, m, source.normals[size_t(c.normalIndex)]);
                    n = int32_t(normals.size());
                    normals.push_back(out);
                }
                int32_t& t = tm[size_t(c.texCoordIndex)];
                if (t < 0) {
                    t = int32_t(texCoords.size());
                    texCoords.push_back(source.texCoords[size_t(c.texCoordIndex)]);
                }
                f.c[k] = hash.FindOrAdd(p, n, t);
            }
            group->faces.push_back(f);
        }
        // A mirror reverses the turn of each triangle, so the corner order is flipped to keep its
        // front side outward.
        if (mirrors) group->FlipWinding();
    }
}

// Walks the groups to turn a mesh-wide number into one within a group: with groups of 3, 0 and 5
// faces, face 4 is face 1 of the third. Numbers outside the mesh give null.
Quarn3D_FaceGroup::Face* Quarn3D_SimpleMesh::GetFace(int i) {
    if (i < 0) return nullptr;
    for (Quarn3D_FaceGroup* g : faceGroups) {
        if (i < g->GetFaceCount()) return &g->faces[size_t(i)];
        i -= g->GetFaceCount();
    }
    return nullptr;
}

// Counts through the groups as GetFace does, but i must not be negative. Past the last face it
// returns a corner of zero indices, so GetCornerPosition then gives the first position and needs a
// mesh that has one.
const Quarn3D_FaceGroup::Corner& Quarn3D_SimpleMesh::GetCorner(int i, int k) {
    for (Quarn3D_FaceGroup* g : faceGroups) {
        if (i < g->GetFaceCount()) return g->corners[size_t(g->faces[size_t(i)].c[k])];
        i -= g->GetFaceCount();
    }
    static const Quarn3D_FaceGroup::Corner none{0, 0, 0};
    return none;
}

const Vector3& Quarn3D_SimpleMesh::GetCornerPosition(int i, int k) {
    return positions[size_t(GetCorner(i, k).positionIndex)];
}

// ---- drawing ----------------------------------------------------------------------

// A face's front is the side of (P2 - P0) x (P1 - P0), the side every face
// plane, ray test and clip of the engine takes as outside. Seen from that
// side in the left-handed view the corners run counter-clockwise on screen,
// so the back faces that mode 1 drops are the clockwise ones (the device
// keeps Direct3D's meaning of the two cull states).
int Quarn3D_SimpleMesh::CullState(uint8_t mode, const Matrix34& world, bool deviceMirror) {
    // A negative determinant means the world matrix reverses winding, and a mirrored device
    // reverses it again, so two mirrors cancel. Mode 1 gives 2 under a plain matrix, 3 with x
    // negated, and 2 again if the device mirrors too.
    bool mirrored = Matrix34Determinant3x3(world.GetRow(0), world.GetRow(1), world.GetRow(2)) < 0.0f;
    if (deviceMirror) mirrored = !mirrored;
    switch (mode) {
        case 0:
            return 1;
        case 1:
        case 3:
            return mirrored ? 3 : 2;
        case 2:
            return mirrored ? 2 : 3;
        default:
            return 1;
    }
}

namespace {

// The defaults mean no cloak: no distortion, no colour and full opacity.
struct CloakSet {
    float time = 0.0f;
    float enable = 0.0f;
    float amplitude = 0.0f;
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float opacity = 1.0f;
};

// Sizes are in bytes: 4 for one float, 16 for the four of the colour. Sending the defaults matters
// too, as it replaces values a cloaked instance may have left on an effect.
void ApplyCloak(Quarn3D_Effect* effect, const CloakSet& c) {
    Quarn3D_MeshServices& s = Services();
    if (!effect || !s.setParameter) return;
    s.setParameter(effect, "Quarn3D_DistortionWaveAmplitude", &c.amplitude, 4);
    s.setParameter(effect, "Quarn3D_EnableCloakDistortion", &c.enable, 4);
    s.setParameter(effect, "Quarn3D_CloakTime", &c.time, 4);
    s.setParameter(effect, "Quarn3D_CloakColor", c.color, 16);
    s.setParameter(effect, "Quarn3D_Opacity", &c.opacity, 4);
}

}  // namespace

void Quarn3D_SimpleMesh::Render(Quarn3D_Effect* forcedEffect, Quarn3D_MeshVB* buffer) {
    Quarn3D_MeshServices& s = Services();
    // A mesh a worker built gets its effects at its first draw at the latest.
    if (buffer)
        RefreshStaleEffects();
    else
        PrepareToDraw();
    // If PrepareToDraw could not build a buffer, vb is null and DrawFaceGroup takes its dynamic
    // path.
    Quarn3D_MeshVB* vb = buffer ? buffer : geometryBuffer;
    CloakSet cloak;
    cloak.time = s.engineTime ? s.engineTime() : 0.0f;
    Quarn3D_Instance* instance = s.currentInstance ? s.currentInstance() : nullptr;
    Quarn3D_MeshServices::Cloak ic;
    if (instance && s.instanceCloak && s.instanceCloak(instance, &ic) && ic.on) {
        const bool coloured = std::fabs(ic.color.r) >= 0.000001f || std::fabs(ic.color.g) >= 0.000001f ||
                              std::fabs(ic.color.b) >= 0.000001f;
        cloak.color[0] = ic.color.r;
        cloak.color[1] = ic.color.g;
        cloak.color[2] = ic.color.b;
        // The fourth component is a switch rather than an alpha: 1 when the cloak has a colour, 0
        // when it is black.
        cloak.color[3] = coloured ? 1.0f : 0.0f;
        cloak.opacity = ic.opacity;
        // The wave grows with the size of the instance: distortion 0.5 on a radius of 6 gives an
        // amplitude of about 0.1.
        cloak.amplitude = float(double(ic.distortion) * ic.boundingRadius * 0.033333335f);
        cloak.enable = 1.0f;
    }
    for (int i = 0; i < int(faceGroups.size()); ++i) {
        Quarn3D_FaceGroup* g = faceGroups[size_t(i)];
        // A forced effect wins over the override material, which in turn wins over the group's own
        // effect.
        if (forcedEffect) {
            DrawFaceGroup(forcedEffect, i, vb);
        } else if (Quarn3D_LightingMaterial* o = s.overrideLightingMaterial) {
            if ((o->m_flags & 0x10) && !g->textures.glow) continue;
            if (!(o->m_flags & 0x4) && o->m_kind == 0) {
                DrawFaceGroup(s.flatDiffuseEffect ? s.flatDiffuseEffect() : nullptr, i, vb);
            } else {
                Quarn3D_TextureMaterial* m = g->GetEffectiveTextureMaterial();
                Quarn3D_Effect* effect = nullptr;
                if (m && s.effectName && s.acquireEffect) {
                    const char* name = s.effectName(m, g->textures, o->m_flags, g->HasTangents());
                    if (name) effect = s.acquireEffect(name);
                }
                ApplyCloak(effect, cloak);
                DrawFaceGroup(effect, i, vb);
                // The effect was acquired for this one draw, so it is released straight after it.
                if (effect && s.releaseEffect) s.releaseEffect(effect);
            }
        } else {
            Quarn3D_Effect* effect = g->GetRenderEffect(true);
            if (instance) ApplyCloak(effect, cloak);
            if (effect && s.setParameter) s.setParameter(effect, "Quarn3D_DecalTiling", &decalTiling, 4);
            DrawFaceGroup(effect, i, vb);
            // A stand-in effect for textures still loading was acquired for
            // this draw only; keeping it would grow its count every frame.
            if (effect && effect != g->GetEffect() && s.releaseEffect) s.releaseEffect(effect);
            // Self-illumination is a second draw of the same group, after its ordinary one.
            if (g->LightingFlags() & 0x1) {
                Quarn3D_Effect* self = s.selfIlluminationEffect ? s.selfIlluminationEffect() : nullptr;
                ApplyCloak(self, cloak);
                DrawFaceGroup(self, i, vb);
            }
        }
    }
    // Damage marks: streaks, then spots, over the faces with the shared
    // damaged effect, unless a special pass or a whole broken drawing runs.
    const bool marks = !s.overrideLightingMaterial && !forcedEffect &&
                       !(instance && s.instanceDrawsWhole && s.instanceDrawsWhole(instance));
    // The mark buffers are built on first need and kept, even when this pass does not draw them.
    if (!streakBuffer && streakTriangleCount > 0)
        streakBuffer = Quarn3D_MeshVB::Create(*this, Quarn3D_MeshVB::KIND_STREAKS);
    if (streakBuffer && marks) DrawDamageMarks(streakBuffer, nullptr);
    if (!spotBuffer && !spotTriangles.empty())
        spotBuffer = Quarn3D_MeshVB::Create(*this, Quarn3D_MeshVB::KIND_SPOTS);
    if (!damageSpots.empty() && spotBuffer && marks) DrawDamageMarks(spotBuffer, &cloak);
}

// cloakSet is a void pointer because CloakSet is local to this source file and the header cannot
// name it. It must point to a CloakSet or be null.
void Quarn3D_SimpleMesh::DrawDamageMarks(Quarn3D_MeshVB* buffer, const void* cloakSet) {
    Quarn3D_MeshServices& s = Services();
    Quarn3D_Effect* effect = s.damagedEffect ? s.damagedEffect() : nullptr;
    if (!effect) return;
    if (s.setTextureParameter && s.damageSpotVolumeTexture)
        s.setTextureParameter(effect, "Quarn3D_VolumeTexture", s.damageSpotVolumeTexture());
    if (cloakSet) ApplyCloak(effect, *static_cast<const CloakSet*>(cloakSet));
    const Matrix34& world = Quarn3D_Scene().currentWorld;
    if (s.setWorld) s.setWorld(effect, &world.m[0][0]);
    if (s.setCullState) s.setCullState(effect, CullState(cullMode, world, s.mirror));
    buffer->Bind(effect);
    const int passes = s.begin ? s.begin(effect) : 0;
    for (int p = 0; p < passes; ++p) {
        if (s.beginPass) s.beginPass(effect, p);
        buffer->Draw(0);
        if (s.endPass) s.endPass(effect);
    }
    if (s.end) s.end(effect);
}

void Quarn3D_SimpleMesh::DrawIfVisible() {
    Quarn3D_MeshServices& s = Services();
    Sphere view;
    Matrix34::TransformPoint(view.centre, boundingSphere.centre, Quarn3D_Scene().currentWorldView);
    view.radius = boundingSphere.radius;
    const Quarn3D_InstanceScaleState& scale = Quarn3D_Scene().instanceScale;
    // The largest axis scale keeps the sphere around the whole mesh: a radius of 2 under scale (1,
    // 2, 3) becomes 6. A smaller factor could hide a mesh that is still partly in view.
    if (scale.active) view.radius *= std::max({scale.scale.x, scale.scale.y, scale.scale.z});
    if (s.sphereOutsideView && s.sphereOutsideView(view.centre, view.radius) == 1) return;
    Render(nullptr, nullptr);
}

// Parameters are set and the buffer bound before begin, so all passes share them. A null effect
// draws nothing, which lets Render pass on a failed lookup unchecked.
void Quarn3D_SimpleMesh::DrawFaceGroup(Quarn3D_Effect* effect, int groupIndex, Quarn3D_MeshVB* buffer) {
    if (!effect) return;
    Quarn3D_MeshServices& s = Services();
    const Matrix34& world = Quarn3D_Scene().currentWorld;
    if (s.setWorld) s.setWorld(effect, &world.m[0][0]);
    if (s.setCamera) s.setCamera(effect);
    if (s.setCullState) s.setCullState(effect, CullState(cullMode, world, s.mirror));
    if (s.setLights) s.setLights(effect, this);
    faceGroups[size_t(groupIndex)]->ApplyMaterials(effect);
    if (s.setElapsedTime) s.setElapsedTime(effect, -1.0f);
    if (s.hasParameter && s.setParameter && s.hasParameter(effect, "Quarn3D_DiffuseTextureUVOffset"))
        s.setParameter(effect, "Quarn3D_DiffuseTextureUVOffset", &texCoordOffset, 8);
    Quarn3D_MeshServices::Shadow shadow;
    Quarn3D_Instance* instance = s.currentInstance ? s.currentInstance() : nullptr;
    if (instance && s.instanceShadow && s.hasParameter && s.hasParameter(effect, "Quarn3D_Shadow1") &&
        s.instanceShadow(instance, &shadow)) {
        float product[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Multiplies first by second, both stored row by row, so element (r, c) is row r
                // of first times column c of second. Summing in double limits rounding.
                double sum = 0.0;
                for (int k = 0; k < 4; ++k) sum += double(shadow.first[r * 4 + k]) * shadow.second[k * 4 + c];
                product[r * 4 + c] = float(sum);
            }
        // A map of size 1024 has a texel of 1/1024, about 0.00098.
        const float texel = 1.0f / float(shadow.size), size = float(shadow.size);
        s.setParameter(effect, "ViewInverse", product, 64);
        if (s.setTextureParameter) s.setTextureParameter(effect, "Quarn3D_Shadow1", shadow.texture);
        s.setParameter(effect, "Quarn3D_ShadowMapTexelSize", &texel, 4);
        s.setParameter(effect, "Quarn3D_ShadowMapSize", &size, 4);
    } else if (s.hasParameter && s.setParameter && s.hasParameter(effect, "Quarn3D_ShadowMapSize")) {
        // Without a shadow the size is set to zero and the texture cleared, so an effect used for
        // several instances does not keep the previous one's map.
        const float zero = 0.0f;
        s.setParameter(effect, "Quarn3D_ShadowMapSize", &zero, 4);
        if (s.setTextureParameter) s.setTextureParameter(effect, "Quarn3D_Shadow1", nullptr);
    }
    if (buffer) {
        buffer->Bind(effect);
    } else {
        Quarn3D_MeshVB::BindDynamic(effect);
    }
    const int passes = s.begin ? s.begin(effect) : 1;
    for (int p = 0; p < passes; ++p) {
        if (s.beginPass) s.beginPass(effect, p);
        if (buffer) {
            buffer->Draw(groupIndex);
        } else {
            Quarn3D_MeshVB::DrawDynamic(groupIndex);
        }
        if (s.endPass) s.endPass(effect);
    }
    // Only the dynamic path is unbound here.
    if (!buffer) Quarn3D_MeshVB::Unbind();
    if (s.end) s.end(effect);
}

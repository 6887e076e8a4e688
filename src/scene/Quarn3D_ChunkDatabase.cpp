/*
 * Breaks a model's hull into debris chunks. When g_bGenerateChunks is set, creating the root cuts
 * its mesh with craters and random planes and writes a material file plus a set file per explosion
 * level. At run time a request picks one of those levels, reads its chunks on the scheduler,
 * recentres them and rebuilds the hull left around the crater. The main thread must first call
 * RequestFragmentation, then poll IsFragmentationDone or call WaitForFragmentation before it uses
 * the set. Generation and requests share one mutex, and the files hold model coordinates while a
 * prepared mesh is relative to its own centroid.
 */
#include "scene/Quarn3D_ChunkDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "platform/PlatFiles.h"
#include "platform/PlatTime.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_Stream.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"
#include "services/GameParameter.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"

#include "core/LConfigValue.h"

int g_bGenerateChunks = 0;
// CarveCrater and RebuildRemainder divide the hull radius by this, so it must not be zero. Both
// must see the same value, or the crater rebuilt at run time no longer fits the cut surface stored
// in the file.
float chunkTextureSize = 30.0f;
// Share of the random direction in a split plane's normal; the rest goes to the longest axis of
// the piece. 0 cuts squarely across that axis, 1 ignores it.
float chunk_split_spread = 0.6f;
// Narrowed to a byte and copied into each chunk mesh when it is built and again at every Render,
// so a change shows on the next draw.
int chunkcull = 1;
int chunk_cell = -1;

namespace {

LConfigValue::Registrar s_generateChunks("g_bGenerateChunks", __FILE__, &g_bGenerateChunks, 0, true);
const FloatGameParameter s_textureSize = RegisterFloatGameParameter("chunkTextureSize", &chunkTextureSize);
const FloatGameParameter s_splitSpread =
    RegisterFloatGameParameter("chunk_split_spread", &chunk_split_spread);
const IntGameParameter s_cull = RegisterIntGameParameter("chunkcull", &chunkcull);
// Registered for scripts; nothing reads it.
const IntGameParameter s_cell = RegisterIntGameParameter("chunk_cell", &chunk_cell);

// The item cache's folder of the generation files.
const char* const kChunkGenFolder = "odf\\chunkgen";
// Bounds of a generation file's explosion: chunks per explosion, and the
// smallest chunk size (a fraction of the region's share of volume).
constexpr int kMaxChunksPerExplosion = 1000;
constexpr float kMinChunkSize = 0.01f;

// Generation and every fragmentation request hold it, so they never overlap.
std::mutex& ChunkMutex() {
    // A function-local static is built at its first use under the language's own guard, so two
    // threads may race to the first call. The mutex is not recursive: nothing called during
    // generation or RunFragmentation may lock it again.
    static std::mutex mutex;
    return mutex;
}

// Upper limit for the variant count in a material file. A larger count refuses the file before any
// variant list is filled from it.
constexpr uint32_t kMaxVariants = 1000;
// A chunk record is at least its split flag and a mesh header.
constexpr uint64_t kMinChunkBytes = 4 + 4 + 2 + 2 + 2 + 2 + 2 + 1;

// Everything of source into destination's groups of the same index.
void CopyAllInto(const Quarn3D_SimpleMesh& source, Quarn3D_SimpleMesh& destination) {
    // No planes are given and both outputs are the same mesh, so every face arrives whichever side
    // it is counted on.
    Quarn3D_ClipMeshByPlanes(source, {}, {}, &destination, &destination, false, nullptr);
}

// Generation, the CSG and the plane splits all weld through here, so pieces that meet are merged
// with the same tolerances.
void WeldChunk(Quarn3D_SimpleMesh& m) { m.Weld(0.1f, 0.001f, 0.001f); }

std::string DataRoot() {
    // WritePath puts a slash after the root, so an empty root would turn a relative data path into
    // one from the top of the disk. The current directory stands in for a missing file system, a
    // null root and an empty one.
    if (g_pDataFileSystem && g_pDataFileSystem->GetRootPath() && *g_pDataFileSystem->GetRootPath())
        return g_pDataFileSystem->GetRootPath();
    return ".";
}

// The disk path of a data path for writing; its folders are made.
std::string WritePath(const std::string& dataPath) {
    // Folders and files that exist in another case ("Q3D/") are written
    // into, not made again beside them where the data file system would
    // never look.
    std::string resolved = DataRoot();
    size_t start = 0;
    // Resolves one path part at a time, each on top of the spelling already found: for
    // "q3d/chunks/a.q3d" first the root with q3d, then chunks, then a.q3d. After the last part
    // start becomes size + 1, which ends the loop.
    while (start <= dataPath.size()) {
        size_t slash = dataPath.find('/', start);
        if (slash == std::string::npos) slash = dataPath.size();
        resolved = plat::ResolvePath((resolved + "/" + dataPath.substr(start, slash - start)).c_str());
        start = slash + 1;
    }
    const std::filesystem::path path(resolved);
    std::error_code error;
    // The error_code form does not throw. A folder that could not be made is not reported here; it
    // shows when the caller fails to open the file.
    std::filesystem::create_directories(path.parent_path(), error);
    return path.string();
}

// The data file system learns a file written at run time.
void LearnFolder(const char* folder) {
    if (!g_pDataFileSystem) return;
    // A folder already known needs only a rescan to pick up the new file.
    if (g_pDataFileSystem->FindDirectory(folder)) {
        g_pDataFileSystem->Rescan(folder);
        return;
    }
    // The folder chain is made on disk already; scan it in from the top.
    std::string built;
    const std::string f = folder;
    size_t start = 0;
    while (start <= f.size()) {
        const size_t slash = f.find('/', start);
        const std::string part = f.substr(0, slash == std::string::npos ? f.size() : slash);
        // Looks for the first part of the chain that is not known yet and rescans its parent. For
        // "q3d/chunks" with q3d known and chunks new, the scan runs on "q3d". The loop stops
        // there, as deeper parts cannot be known before that one.
        if (!g_pDataFileSystem->FindDirectory(part.c_str())) {
            const size_t parentEnd = part.find_last_of('/');
            g_pDataFileSystem->Rescan(parentEnd == std::string::npos ? ""
                                                                     : part.substr(0, parentEnd).c_str());
            break;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // Checked again because the scan of the parent may have made the folder known; if it did, its
    // files are scanned too.
    if (g_pDataFileSystem->FindDirectory(folder)) g_pDataFileSystem->Rescan(folder);
}

}  // namespace

// ---- names and paths -------------------------------------------------------------

bool Quarn3D_IsSafeChunkName(const char* name) {
    // The name is joined straight into file paths, so it must remain a single file name. "hull01"
    // passes; null, an empty name, "a/b", "c:x", "a..b" and ".hull" do not.
    if (!name || !*name) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
    if (std::strstr(name, "..")) return false;
    return name[0] != '.';
}

std::string Quarn3D_ChunkMaterialPath(const std::string& name) { return "q3d/chunks/" + name + ".q3d"; }

// The level is added without a separator: the name "tank" at level 2 gives q3d/chunks/tank2.q3d,
// beside the material file tank.q3d. Writer and reader both build the path here, so they agree.
std::string Quarn3D_ChunkSetPath(const std::string& name, int level) {
    return "q3d/chunks/" + name + std::to_string(level) + ".q3d";
}

void Quarn3D_StartChunkScheduler() { Quarn3D_GetChunkScheduler().Start(2, 0, false); }
void Quarn3D_StopChunkScheduler() { Quarn3D_GetChunkScheduler().Stop(); }

// The set owns its chunks. The list is cleared after the deletes, so a second call does nothing.
void Quarn3D_ChunkSet::DestroyChunks() {
    for (Quarn3D_ChunkDatabase_Imp* c : chunks) delete c;
    chunks.clear();
}

// ---- the chunk mesh --------------------------------------------------------------

Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::Quarn3D_ChunkMesh() {
    cullMode = uint8_t(chunkcull);
    texCoordOffset = Vector2(0.0f, 0.0f);
}

// Averages the triangle midpoints weighted by area times the group's material weight, so this is
// the centre of the surface and not of the volume. Areas 3 at x = 0 and 1 at x = 4 with weight 1
// give x = 1. It also stores each face's own centroid, which Recentre then shifts, and returns the
// weighted area. A mesh without area yields the zero vector.
float Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::ComputeCentroid(Vector3& out) {
    float total = 0.0f;
    Vector3 sum;
    for (Quarn3D_FaceGroup* g : faceGroups)
        for (Quarn3D_FaceGroup::Face& f : g->faces) {
            const Vector3& p0 = positions[size_t(g->corners[size_t(f.c[0])].positionIndex)];
            const Vector3& p1 = positions[size_t(g->corners[size_t(f.c[1])].positionIndex)];
            const Vector3& p2 = positions[size_t(g->corners[size_t(f.c[2])].positionIndex)];
            f.centroid = TriangleMedianPoint(p0, p1, p2);
            const float w = TriangleArea(p0, p1, p2) * g->materialWeight;
            total += w;
            sum += f.centroid * w;
        }
    out = total > 0.0f ? sum * (1.0f / total) : Vector3Zero;
    return total;
}

// Positions move first because the face planes are recomputed from them. The face centroids and
// the sphere centre move by the same amount, but the bounding box does not; Prepare rebuilds it
// straight afterwards.
void Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::Recentre(const Vector3& c) {
    for (Vector3& p : positions) p -= c;
    for (Quarn3D_FaceGroup* g : faceGroups) {
        g->ComputeFacePlanes(positions.data(), false);
        for (Quarn3D_FaceGroup::Face& f : g->faces) f.centroid -= c;
    }
    boundingSphere.centre -= c;
}

// Compacts in place and keeps the order, which matters because groups are matched by index. Face
// counts 4, 0, 2 with material indices -1, 0, 1 leave two groups with -1, 1. The indices follow
// only when there is one per group; otherwise they stay untouched.
void Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::RemoveEmptyGroups() {
    const bool paired = materialIndices.size() == faceGroups.size();
    size_t kept = 0;
    for (size_t i = 0; i < faceGroups.size(); ++i) {
        if (faceGroups[i]->GetFaceCount() == 0) {
            delete faceGroups[i];
            continue;
        }
        if (paired) materialIndices[kept] = materialIndices[i];
        faceGroups[kept++] = faceGroups[i];
    }
    faceGroups.resize(kept);
    if (paired) materialIndices.resize(kept);
}

// Puts the group for cut surfaces in front, with material index -1 meaning the interior material.
// Cutter and cap faces arrive in group 0, and KeepFirstFaceGroupOnly and GenerateLevel count on it
// being there. Without an interior material a plain new group takes the place, so the positions
// stay the same.
void Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::InsertInteriorFaceGroup() {
    const Quarn3D_FaceGroup* interior = Quarn3D_GetDamageInteriorFaceGroup();
    faceGroups.insert(faceGroups.begin(),
                      interior ? Quarn3D_FaceGroup::CopyMaterialsFrom(*interior) : new Quarn3D_FaceGroup());
    materialIndices.insert(materialIndices.begin(), -1);
}

// The indices travel with the layout, so that group i and index i keep describing the same
// material.
void Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::CopyFaceGroupsFrom(const Quarn3D_ChunkMesh& other) {
    CopyLayoutFrom(other);
    materialIndices = other.materialIndices;
}

// Undoes InsertInteriorFaceGroup on a parent once its children have copied the layout. The mesh
// owns its groups, so the group is deleted as well as unlinked.
void Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::RemoveFirstFaceGroup() {
    if (faceGroups.empty()) return;
    delete faceGroups.front();
    faceGroups.erase(faceGroups.begin());
    if (!materialIndices.empty()) materialIndices.erase(materialIndices.begin());
}

// Reduces a remainder to its cut surface, which is group 0. A mesh with no group or one group is
// left as it is.
void Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::KeepFirstFaceGroupOnly() {
    for (size_t i = 1; i < faceGroups.size(); ++i) delete faceGroups[i];
    if (faceGroups.size() > 1) faceGroups.resize(1);
    if (materialIndices.size() > 1) materialIndices.resize(1);
}

// Turns the stored indices into materials. With three blocks, indices {-1, 2} give group 0 the
// interior material and group 1 the third block. When there is no source, such as an absent
// interior group, the group keeps the material it has.
void Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::ApplyMaterials(
    const std::vector<Quarn3D_FaceGroup*>& blocks) {
    const Quarn3D_FaceGroup* interior = Quarn3D_GetDamageInteriorFaceGroup();
    for (size_t i = 0; i < faceGroups.size() && i < materialIndices.size(); ++i) {
        const int32_t index = materialIndices[i];
        const Quarn3D_FaceGroup* from = index >= 0 && size_t(index) < blocks.size() ? blocks[size_t(index)]
                                        : index == -1                               ? interior
                                                                                    : nullptr;
        Quarn3D_FaceGroup* g = faceGroups[i];
        if (from) g->TakeMaterialBlockFrom(*from);
        // Hull pieces lose their glow once broken off. This has to follow the block copy, which
        // could bring a glow texture in again.
        if (index >= 0) g->textures.glow = nullptr;
        // Comes last, so the effect is chosen from the new material and the cleared glow.
        g->RefreshEffect(g->HasTangents() || g->faces.empty());
    }
}

void Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::CollectAnimatedMaterials() {
    animations.clear();
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    // The spark lookup is an optional service; without it the list stays empty and Render has
    // nothing to play.
    if (!s.decalSpark) return;
    for (const Quarn3D_FaceGroup* g : faceGroups) {
        Quarn3D_AnimationData* spark = nullptr;
        void* target = nullptr;
        if (g->GetTextureMaterial() && s.decalSpark(g->GetTextureMaterial(), &spark, &target) && spark) {
            Quarn3D_AnimationChannelReference r;
            r.Init(spark, target, nullptr);
            animations.push_back(r);
        }
    }
}

int Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh::FaceCount() const {
    int n = 0;
    for (const Quarn3D_FaceGroup* g : faceGroups) n += g->GetFaceCount();
    return n;
}

// ---- the database ----------------------------------------------------------------

Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkDatabase_Imp() = default;

Quarn3D_ChunkDatabase_Imp::~Quarn3D_ChunkDatabase_Imp() {
    // The request holds a pointer to this chunk, and the worker reads its mesh, materials and
    // variants. It must therefore be gone before anything below is deleted.
    if (request) {
        // A job still queued is taken off unrun; a running one is awaited.
        if (!Quarn3D_GetChunkScheduler().Remove(request))
            while (!request->IsDone()) plat::Sleep(1);
        delete request;
        request = nullptr;
    }
    // Children borrow the root's tree through NewChild. Only level 0 may delete it, or it would be
    // freed once per piece.
    if (level == 0) delete planeBSP;
    for (Quarn3D_FaceGroup* m : materials) delete m;
}

// Makes an empty mesh with the parent's group layout, ready to receive clipped faces. The new
// level is also the index of the explosion GenerateLevel applies to it. Pieces start as final
// debris; GenerateLevel marks the remainder for further splitting itself.
Quarn3D_ChunkDatabase_Imp* Quarn3D_ChunkDatabase_Imp::NewChild() const {
    auto* child = new Quarn3D_ChunkDatabase_Imp;
    child->name = name;
    child->level = level + 1;
    child->splitFurther = 0;
    child->planeBSP = planeBSP;
    child->hullRadius = hullRadius;
    child->mesh.CopyFaceGroupsFrom(mesh);
    return child;
}

// Moves the mesh so that its centroid lies at the origin and keeps the offset in centroid. The
// order counts: the centroid is measured before the shift, and the bounds and planes are built
// from shifted positions. Emptied groups go last, after which group numbers may differ from those
// the clipping used.
void Quarn3D_ChunkDatabase_Imp::Prepare() {
    weightedArea = mesh.ComputeCentroid(centroid);
    mesh.Recentre(centroid);
    mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_BOUNDS | Quarn3D_SimpleMesh::BUILD_PLANES);
    mesh.RemoveEmptyGroups();
}

void Quarn3D_ChunkDatabase_Imp::Render(float age) {
    // Big hulls tile the decal less. The value stays 1 up to a radius of 59, is 30 / 60 = 0.5 at
    // 89, and never falls below 0.03. Testing the divisor against 1 also keeps zero and negative
    // divisors, from radii of 29 or less, out of the division.
    const float divisor = hullRadius - 29.0f;
    mesh.decalTiling = divisor < 1.0f ? 1.0f : std::clamp(30.0f / divisor, 0.03f, 1.0f);
    // The decal material's spark texture follows the chunk's age.
    for (Quarn3D_AnimationChannelReference& r : mesh.animations) r.Play(age, 0.0f, 255, nullptr);
    mesh.cullMode = uint8_t(chunkcull);
    mesh.DrawIfVisible();
}

// Sums the effect of a blast at p over all faces, with p in the mesh's own centred coordinates.
// The turn is taken about the origin, so the mesh must have been through Prepare. The three
// results are raw sums; nothing here divides them by area or mass.
void Quarn3D_ChunkDatabase_Imp::ComputeExplosionResponse(const Vector3& p, Vector3& push, Vector3& turn,
                                                         Vector3& inertia) {
    push = turn = inertia = Vector3Zero;
    for (int gi = 0; gi < int(mesh.faceGroups.size()); ++gi) {
        const Quarn3D_FaceGroup* g = mesh.faceGroups[size_t(gi)];
        for (const Quarn3D_FaceGroup::Face& f : g->faces) {
            const Vector3& p0 = mesh.positions[size_t(g->corners[size_t(f.c[0])].positionIndex)];
            const Vector3& p1 = mesh.positions[size_t(g->corners[size_t(f.c[1])].positionIndex)];
            const Vector3& p2 = mesh.positions[size_t(g->corners[size_t(f.c[2])].positionIndex)];
            const float a = TriangleArea(p0, p1, p2);
            const Vector3 c = (p0 + p1 + p2) * 0.33333334f;
            const Vector3 b = c - p;
            const Vector3 s = Vector3Normalized(b);
            // The weight runs from near 1 close to the blast down towards 0 far away. A face of
            // area 4 at distance 6 gets 4 / (4 + 36) = 0.1.
            const float w = a / (a + float(b.LengthSquared()));
            push += s * w;
            turn += Vector3Cross(c, s * w);
            // Adds area times squared distance from each axis, as for a thin shell. An area of 2
            // at (1, 2, 0) adds 8, 2 and 10.
            inertia.x += a * (c.y * c.y + c.z * c.z);
            inertia.y += a * (c.z * c.z + c.x * c.x);
            inertia.z += a * (c.y * c.y + c.x * c.x);
        }
    }
}

void Quarn3D_ChunkDatabase_Imp::RequestFragmentation(Quarn3D_ChunkSet* set) {
    // One request at a time: a second call while one is pending changes nothing, not even the set
    // passed in.
    if (!set || request) return;
    // Provisional values until the job ends. The mesh is centred on its centroid, so the region
    // starts at zero with the bounding radius. If the files cannot be read these values stay.
    set->regionCentre = set->craterPoint = Vector3Zero;
    set->regionRadius = set->craterRadius = mesh.boundingSphere.radius;
    // The variant is drawn here, on the main thread, from the free-running
    // generator: debris is what one machine shows.
    const uint32_t draw = g_freeRandom ? g_freeRandom->Rand(429397397u) : 0u;
    // The worker copies this chunk's materials while it is drawn: its first
    // draw's buffer and effects are made now, so drawing changes none of
    // them meanwhile. Its material file is read here too, since naming
    // textures and texture materials is the main thread's work.
    mesh.PrepareToDraw();
    // Only a chunk with a model database and no variants yet needs the file. Remainders read from
    // a set carry materials and variants already, and generation fills both itself. After a failed
    // read the variants are still empty, so the next request tries again.
    if (!g_bGenerateChunks && modelDatabase && variants.empty()) ReadChunkMaterials();
    // The request keeps bare pointers to this chunk and to the set, so the caller must keep the
    // set alive until the request has been collected.
    request = new Quarn3D_ChunkFragmentation_Request(this, set, draw);
    Quarn3D_GetChunkScheduler().Schedule(request, 0.0f);
}

// More than a query: the first call after the job ends finishes the chunks' effects and frees the
// request, so it belongs on the owner thread. It also returns true when nothing was ever
// requested; true does not mean that chunks were made.
bool Quarn3D_ChunkDatabase_Imp::IsFragmentationDone() {
    if (!request) return true;
    if (!request->IsDone()) return false;
    // Collected on the owner thread: the chunks read choose their effects.
    if (request->set)
        for (Quarn3D_ChunkDatabase_Imp* c : request->set->chunks) c->mesh.RefreshStaleEffects();
    delete request;
    request = nullptr;
    return true;
}

void Quarn3D_ChunkDatabase_Imp::WaitForFragmentation() {
    if (IsFragmentationDone()) return;
    AsynchScheduler& scheduler = Quarn3D_GetChunkScheduler();
    // Raises the worker while this thread has nothing to do but poll every 10 ms, then puts back
    // 2. The early return above leaves the priority alone when there is nothing to wait for.
    scheduler.SetPriority(3);
    while (!IsFragmentationDone()) plat::Sleep(10);
    scheduler.SetPriority(2);
}

void Quarn3D_ChunkDatabase_Imp::GetBoundingSphere(Vector3& c, float& r) {
    c = mesh.boundingSphere.centre;
    r = mesh.boundingSphere.radius;
}

void Quarn3D_ChunkDatabase_Imp::GetBoundingBox(Vector3& min, Vector3& max) {
    min = mesh.boundsMin;
    max = mesh.boundsMax;
}

void Quarn3D_ChunkFragmentation_Request::Run(float) {
    // Lives for the whole run, so effect choices are put off while the worker builds meshes.
    // IsFragmentationDone makes them later through RefreshStaleEffects.
    Quarn3D_DeferredEffectsScope deferred;
    if (database && set) database->RunFragmentation(*set, variantDraw);
}

// ---- gathering a root ------------------------------------------------------------

void Quarn3D_ChunkDatabase_Imp::GatherNodeGeometry(Quarn3D_Node* node) {
    if (!node) return;
    const uint32_t flags = node->GetFlags();
    // A hidden node drops only its own mesh; its children are still visited unless
    // FLAG_HIDE_CHILDREN is set. Each mesh is appended through its world matrix, so all parts
    // share one coordinate system.
    if (!(flags & Quarn3D_Node::FLAG_HIDDEN) && node->IsMesh())
        if (auto* m = dynamic_cast<Quarn3D_Mesh*>(node)) {
            Matrix34 world;
            node->GetWorldMatrix(world);
            mesh.AppendTransformed(*m, world);
        }
    if (flags & Quarn3D_Node::FLAG_HIDE_CHILDREN) return;
    for (Quarn3D_Node* c = node->GetFirstChild(); c; c = c->GetNextSibling()) GatherNodeGeometry(c);
}

// Returns a root the caller owns, or null when the node and its children give no faces. Without
// generation the root has neither materials nor variants; the first fragmentation request reads
// them.
Quarn3D_ChunkDatabase_Imp* Quarn3D_CreateChunkDatabase(const char* name, Quarn3D_Node* node) {
    auto* d = new Quarn3D_ChunkDatabase_Imp;
    d->modelDatabase = node ? node->GetDatabase() : nullptr;
    d->name = name ? name : "";
    d->level = 0;
    d->GatherNodeGeometry(node);
    if (g_bGenerateChunks) WeldChunk(d->mesh);
    d->mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_BOUNDS | Quarn3D_SimpleMesh::BUILD_PLANES);
    // Measured on the whole model before any cut. Every later piece inherits this value, not its
    // own radius, so texture scale and decal tiling match across all debris.
    d->hullRadius = d->mesh.boundingSphere.radius;
    d->splitFurther = 1;
    // At the root, group i uses material i. The files refer to materials by these numbers, so they
    // are fixed before any interior group is inserted.
    d->mesh.materialIndices.clear();
    for (size_t i = 0; i < d->mesh.faceGroups.size(); ++i) d->mesh.materialIndices.push_back(int32_t(i));

    if (g_bGenerateChunks && d->mesh.FaceCount() > 0) {
        if (!Quarn3D_IsSafeChunkName(d->name.c_str())) {
            LLOG(LOG_CHUNKDB, LOG_WARN, "Chunk generation refused for the name '%s'", d->name.c_str());
        } else {
            // Held until the files are written, so no worker reads a level file that is half
            // finished.
            std::lock_guard<std::mutex> guard(ChunkMutex());
            const uint32_t t0 = plat::GetTickCount();
            d->planeBSP = Quarn3D_ConvexifyMesh(d->mesh, false);
            for (const Quarn3D_FaceGroup* g : d->mesh.faceGroups)
                d->materials.push_back(Quarn3D_FaceGroup::CopyMaterialsFrom(*g));
            // A fixed starting seed, so that a model without a parameter file gets the same
            // defaults on each run.
            SRandom random(17, false);
            const std::vector<Quarn3D_ChunkExplosion> explosions =
                d->ReadExplosionParams(d->name.c_str(), random);
            d->GenerateLevel(explosions, random);
            d->WriteChunkMaterials(int(explosions.size()));
            LLOG(LOG_CHUNKDB, LOG_LOG, "Total generation time: %f seconds",
                 double(plat::GetTickCount() - t0) * 0.001);
            d->variants.clear();
            for (int i = 0; i < int(explosions.size()); ++i) d->variants.push_back(i);
        }
    }
    if (d->mesh.FaceCount() == 0) {
        delete d;
        return nullptr;
    }
    // Must follow generation: the set files are written in model coordinates, and RebuildRemainder
    // and RunFragmentation subtract the centroid found here.
    d->Prepare();
    return d;
}

// ---- generation ------------------------------------------------------------------

std::vector<Quarn3D_ChunkExplosion> Quarn3D_ChunkDatabase_Imp::ReadExplosionParams(const char* fileName,
                                                                                   SRandom& random) {
    std::vector<Quarn3D_ChunkExplosion> list;
    const std::string odfName = std::string(fileName) + ".odf";
    const std::string dataPath = "odf/chunkgen/" + odfName;
    // The item cache serves object definitions by bare name: the generation
    // file must be the chunkgen folder's, and a new one may not shadow a
    // file of another folder.
    if (!ItemCacheIsBuilt()) ItemCacheRebuild();
    // Three cases follow. A file in the chunkgen folder is read; a name held by another folder
    // gives defaults that are not saved; an unknown name gives defaults and writes them as a new
    // file.
    const char* folder = ItemCacheGetFolder(odfName.c_str());
    const bool ours = folder && EqualsNoCase(folder, kChunkGenFolder);
    if (folder && !ours)
        LLOG(LOG_CHUNKDB, LOG_WARN, "Chunk generation file name %s is taken by %s; generated with defaults",
             odfName.c_str(), folder);
    if (ours) {
        const ParameterDB values(odfName.c_str());
        int32_t seed = 17;
        values.GetInt("seed", seed, 17);
        random.Seed(uint32_t(seed));
        // Every level needs its explosion: fewer than one counts as one.
        int32_t n = 1;
        values.GetInt("numExplosions", n, 1);
        // Held to 1..64: 0 becomes 1 and 100 becomes 64. Keys are numbered from 0, so explosion 2
        // reads offset2, size2, minSize2 and numChunks2.
        n = std::clamp(n, 1, 64);
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            Quarn3D_ChunkExplosion e;
            values.GetVector(("offset" + k).c_str(), e.offset, Vector3Zero);
            values.GetFloat(("size" + k).c_str(), e.size, 1.0f);
            values.GetFloat(("minSize" + k).c_str(), e.minSize, 0.9f);
            values.GetInt(("numChunks" + k).c_str(), e.numChunks, 50);
            // Each split adds cap faces: a count or a size of nothing would
            // split until memory runs out.
            if (e.numChunks < 1 || e.numChunks > kMaxChunksPerExplosion || !(e.minSize >= kMinChunkSize)) {
                LLOG(LOG_CHUNKDB, LOG_WARN,
                     "%s: numChunks%i %i and minSize%i %g held to 1..%i and at least %g", odfName.c_str(), i,
                     e.numChunks, i, double(e.minSize), kMaxChunksPerExplosion, double(kMinChunkSize));
                e.numChunks = std::clamp(e.numChunks, 1, kMaxChunksPerExplosion);
                // Written as a negated comparison so that a NaN is replaced too; a plain "less
                // than" test would let it through.
                if (!(e.minSize >= kMinChunkSize)) e.minSize = kMinChunkSize;
            }
            list.push_back(e);
        }
        return list;
    }
    FILE* file = folder ? nullptr : std::fopen(WritePath(dataPath).c_str(), "w");
    if (!file && !folder)
        LLOG(LogDefaultSource(), LOG_ERROR, "Failed to create chunk generation file %s", dataPath.c_str());
    // Prints only if a file is open, while the random draws below happen either way. The
    // parameters are therefore the same whether or not they can be saved.
    auto print = [&](const char* format, auto... args) {
        if (file) std::fprintf(file, format, args...);
    };
    print("//automatically generated using sane random defaults\n");
    const int seed = int(random.Rand(100));
    print("seed = %i\n", seed);
    const int n = int(random.Rand(3)) + 1;
    print("numExplosions = %i\n", n);
    // Each value takes the next random numbers, so adding, removing or reordering a draw changes
    // every value after it.
    for (int i = 0; i < n; ++i) {
        Quarn3D_ChunkExplosion e;
        e.offset = random.RandUnitVector() * 0.8f;
        print("offset%i = %6.2f, %6.2f, %6.2f\n", i, double(e.offset.x), double(e.offset.y),
              double(e.offset.z));
        e.size = random.RandScaled(0.7f) + 0.1f;
        print("size%i = %6.2f\n", i, double(e.size));
        e.minSize = random.RandScaled(0.92f) + 0.2f;
        print("minSize%i = %6.2f\n", i, double(e.minSize));
        // Scales the chunk count with the hull: a radius of 20 gives 0.4, 50 gives 1 and 75 or
        // more gives 1.5. Radii up to 10 and from 1000 upwards use 1.
        const float f =
            hullRadius <= 10.0f || hullRadius >= 1000.0f ? 1.0f : std::min(0.02f * hullRadius, 1.5f);
        // A radius of 50 with two explosions calls Rand(25) and adds 5. The addition gives even a
        // small hull several pieces.
        e.numChunks = int(random.Rand(uint32_t(f * (1.0f / float(n)) * 50.0f))) + 5;
        print("numChunks%i = %i\n", i, e.numChunks);
        list.push_back(e);
    }
    if (file) {
        // Closed before the folder is scanned, so the complete file is on disk. Adding it to the
        // item cache lets the next lookup of this name find it in the chunkgen folder.
        std::fclose(file);
        LearnFolder("odf/chunkgen");
        ItemCacheAddFile(odfName.c_str(), kChunkGenFolder);
    }
    // Restarts the generator from the seed just printed. A later run that reads the file seeds
    // with the same number and so enters generation in the same random state.
    random.Seed(seed);
    return list;
}

// Applies explosion number level to this mesh and writes that level's set file. All levels but the
// last carve a crater, shatter what lies inside and recurse on what lies outside; the last
// shatters everything left. With three explosions the files are finished in the order 2, 1, 0,
// because each level recurses before it writes.
void Quarn3D_ChunkDatabase_Imp::GenerateLevel(const std::vector<Quarn3D_ChunkExplosion>& explosions,
                                              SRandom& random) {
    const int k = level;
    if (k < 0 || size_t(k) >= explosions.size()) return;
    Quarn3D_ChunkSet set;
    if (size_t(k) + 1 < explosions.size()) {
        const Quarn3D_ChunkExplosion& e = explosions[size_t(k)];
        const float R = mesh.boundingSphere.radius;
        const Vector3 C = mesh.boundingSphere.centre;
        // Offset and size are fractions of the bounding radius. With a radius of 100, an offset of
        // (0.8, 0, 0) and a size of 0.5, the aim is 80 units along x and the crater radius is 50.
        const Vector3 centre = C + e.offset * R;
        const float craterRadius = R * e.size;
        // The crater is centred on the vertex nearest the aimed point, so it bites into the
        // surface and not into empty space. A mesh without vertices keeps the sphere's centre.
        Vector3 P = C;
        double best = 0.0;
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            const double d = Vector3DistanceSquared(mesh.positions[i], centre);
            if (i == 0 || d < best) {
                best = d;
                P = mesh.positions[i];
            }
        }
        // Inserted before the children are made, so both copy a layout with the cut group in
        // front. The parent drops it again after the carving and keeps its own numbering.
        mesh.InsertInteriorFaceGroup();
        std::unique_ptr<Quarn3D_ChunkDatabase_Imp> inside(NewChild());
        std::unique_ptr<Quarn3D_ChunkDatabase_Imp> outside(NewChild());
        if (planeBSP) CarveCrater(P, craterRadius, *inside, *outside, *planeBSP, true);
        mesh.RemoveFirstFaceGroup();
        set.craterPoint = P;
        set.craterRadius = craterRadius;
        WeldChunk(inside->mesh);
        WeldChunk(outside->mesh);
        const uint32_t build = Quarn3D_SimpleMesh::BUILD_BOUNDS | Quarn3D_SimpleMesh::BUILD_PLANES;
        inside->mesh.BuildBuffers(build);
        outside->mesh.BuildBuffers(build);
        LLOG(LOG_CHUNKDB, LOG_LOG, "split chunk %s%i with %i faces into %i inside faces and %i outside faces",
             name.c_str(), k, mesh.FaceCount(), inside->mesh.FaceCount(), outside->mesh.FaceCount());
        if (outside->mesh.FaceCount() > 0) {
            Quarn3D_ChunkDatabase_Imp* o = outside.release();
            o->splitFurther = 1;
            set.chunks.push_back(o);
            // Must run before the next step: deeper levels cut the full remaining hull, while the
            // stored chunk needs only the crater surface. RebuildRemainder takes the hull faces
            // back from the parent at run time.
            o->GenerateLevel(explosions, random);
            // The remainder keeps only the crater's cut surface.
            o->mesh.KeepFirstFaceGroupOnly();
        }
        // The inside piece stays owned here; the fracture puts new chunks, or a copy, into the set
        // and never the source itself.
        inside->FractureRegion(set, e, random);
    } else {
        set.craterPoint = Vector3Zero;
        set.craterRadius = 0.0f;
        // A remainder from an earlier level already starts with an interior group. Only a root
        // with a single explosion still needs one.
        if (mesh.materialIndices.empty() || mesh.materialIndices[0] != -1) mesh.InsertInteriorFaceGroup();
        FractureRegion(set, explosions[size_t(k)], random);
    }
    LLOG(LOG_CHUNKDB, LOG_LOG, "Chunk %s%i split to create %i chunks\n", name.c_str(), k,
         int(set.chunks.size()));
    Quarn3D_WriteChunkSet(set, name, k);
    set.DestroyChunks();
}

void Quarn3D_ChunkDatabase_Imp::FractureRegion(Quarn3D_ChunkSet& set, const Quarn3D_ChunkExplosion& e,
                                               SRandom& random) {
    set.regionRadius = mesh.boundingSphere.radius;
    // Also fills the faces' centroids; here it supplies the point around which FractureChunk
    // splits first. The weighted area it returns is not needed.
    mesh.ComputeCentroid(set.regionCentre);
    const Vector3 d = mesh.boundsMax - mesh.boundsMin;
    const int target = std::max(1, e.numChunks);
    const double volume = std::fabs(double(d.x) * d.y * d.z);
    // The radius of a sphere holding minSize of one chunk's share of the box, since 0.23873241 is
    // 3 / (4 pi). A 10 x 10 x 10 box, minSize 0.9 and 50 chunks give the cube root of 4.3, about
    // 1.63.
    const float minRadius = float(std::cbrt(volume * e.minSize * 0.23873241 / target));
    Quarn3D_FractureChunk(set, *this, target, minRadius, random);
}

void Quarn3D_ChunkDatabase_Imp::CarveCrater(const Vector3& point, float radius,
                                            Quarn3D_ChunkDatabase_Imp& inside,
                                            Quarn3D_ChunkDatabase_Imp& outside, const Quarn3D_PlaneBSP& bsp,
                                            bool weld) {
    // A hull of radius 300 with a texture size of 30 gives a scale of 10; hulls of radius 10 or
    // less use the texture size itself. RebuildRemainder repeats this formula and must stay in
    // step with it.
    const float scale = hullRadius > 10.0f ? hullRadius / chunkTextureSize : chunkTextureSize;
    Quarn3D_SimpleMesh* spikes = Quarn3D_AcquireDamageSpikes(point, radius, scale);
    if (!spikes) {
        // Without a cutter there is no crater: the whole chunk stays outside.
        CopyAllInto(mesh, outside.mesh);
        return;
    }
    Quarn3D_MeshCSG(mesh, &bsp, *spikes, &inside.mesh, &outside.mesh, weld, nullptr);
    Quarn3D_ReleaseDamageSpikes(spikes);
}

void Quarn3D_MeshCSG(const Quarn3D_SimpleMesh& mesh, const Quarn3D_PlaneBSP* bsp, Quarn3D_SimpleMesh& cutter,
                     Quarn3D_SimpleMesh* inside, Quarn3D_SimpleMesh* outside, bool weld,
                     const Quarn3D_ClipBox* box) {
    {
        // Cuts the mesh by the cutter first. This leaves both parts open where the cutter passed
        // through; the steps below close them with the cutter's own surface. The inner block frees
        // the cutter's tree before that begins.
        std::unique_ptr<Quarn3D_PlaneBSP_Imp> cutterBSP(Quarn3D_ConvexifyMesh(cutter, true));
        Quarn3D_ClipMeshByBSP(mesh, *cutterBSP, inside, outside, weld, box);
    }
    // Turns the cutter inside out: the winding of group 0 and all normals, which have to agree.
    // Calling it twice restores the cutter.
    auto flip = [&cutter] {
        if (!cutter.faceGroups.empty()) cutter.faceGroups[0]->FlipWinding();
        for (Vector3& n : cutter.normals) n = n * -1.0f;
    };
    // Keeps the cutter faces that lie within the mesh's solid. The inside part takes them as they
    // face, the outside part takes them reversed, since the same wall is seen from the other side.
    // The second flip hands the cutter back as it came. Without a tree for the mesh both parts
    // stay open.
    if (bsp) {
        if (inside) Quarn3D_ClipMeshByBSP(cutter, *bsp, inside, nullptr, weld, nullptr);
        flip();
        if (outside) Quarn3D_ClipMeshByBSP(cutter, *bsp, outside, nullptr, weld, nullptr);
        flip();
    }
    if (weld) {
        if (inside) WeldChunk(*inside);
        if (outside) WeldChunk(*outside);
    }
}

// Cuts a piece in two through the centre of its bounding sphere and closes both halves. The tree
// is split by the same plane, so each half gets its own for later cuts. The caller owns both new
// trees and must keep bsp alive until this returns, because the cap is clipped by it.
void Quarn3D_SplitChunk(Quarn3D_ChunkDatabase_Imp& source, Quarn3D_ChunkDatabase_Imp& a,
                        Quarn3D_ChunkDatabase_Imp& z, const Quarn3D_PlaneBSP& bsp, Quarn3D_PlaneBSP*& bspA,
                        Quarn3D_PlaneBSP*& bspZ, float textureScale, SRandom& random) {
    const Vector3 d = source.mesh.boundsMax - source.mesh.boundsMin;
    // Picks the longest side of the box so that long pieces are cut across and not into slivers. z
    // wins only when it is strictly longest, y only over a shorter x, so a cube uses x.
    const Vector3 axis = d.z > std::max(d.x, d.y) ? Vector3(0, 0, 1)
                         : d.y > d.x              ? Vector3(0, 1, 0)
                                                  : Vector3(1, 0, 0);
    // With a spread of 0.6, a random (0, 1, 0) and the x axis give (0.4, 0.6, 0), normalised to
    // about (0.55, 0.83, 0).
    const Vector3 n =
        Vector3Normalized(random.RandUnitVector() * chunk_split_spread + axis * (1.0f - chunk_split_spread));
    const Vector3& c = source.mesh.boundingSphere.centre;
    Quarn3D_PlaneD plane;
    plane.a = n.x;
    plane.b = n.y;
    plane.c = n.z;
    // Chosen so that the sphere centre satisfies the plane equation: normal (1, 0, 0) and centre
    // (5, 2, 0) give d = -5. Doubles keep the sum accurate for pieces far from the origin.
    plane.d = -(double(n.x) * c.x + double(n.y) * c.y + double(n.z) * c.z);
    Quarn3D_ClipMeshByPlanes(source.mesh, {plane}, {0}, &a.mesh, &z.mesh, true, nullptr);
    bsp.Split(plane, bspA, bspZ);
    Quarn3D_SimpleMesh cap;
    // The cap starts as a quad sized from the bounding radius and is then trimmed to the solid's
    // outline by the piece's own tree. It borrows the material of group 0, the cut surface.
    Quarn3D_BuildCapQuad(cap, n, c, source.mesh.boundingSphere.radius, textureScale,
                         source.mesh.faceGroups.empty() ? nullptr : source.mesh.faceGroups[0]);
    Quarn3D_ClipMeshByBSP(cap, bsp, &a.mesh, nullptr, true, nullptr);
    // The second half sees the cut from the other side, so winding and normals are reversed
    // together. The cap is local, so it is not turned back.
    cap.faceGroups[0]->FlipWinding();
    for (Vector3& v : cap.normals) v = v * -1.0f;
    Quarn3D_ClipMeshByBSP(cap, bsp, &z.mesh, nullptr, true, nullptr);
    WeldChunk(a.mesh);
    WeldChunk(z.mesh);
}

// Splits pieces until finished and waiting ones together reach the target, or until none is left
// to split. work and bsps run in parallel: entry i of one belongs to entry i of the other, so both
// are always changed together. The source remains the caller's.
void Quarn3D_FractureChunk(Quarn3D_ChunkSet& set, Quarn3D_ChunkDatabase_Imp& source, int target,
                           float minRadius, SRandom& random) {
    std::vector<Quarn3D_ChunkDatabase_Imp*> work{&source};
    std::vector<Quarn3D_PlaneBSP*> bsps{Quarn3D_ConvexifyMesh(source.mesh, false)};
    const uint32_t build = Quarn3D_SimpleMesh::BUILD_BOUNDS | Quarn3D_SimpleMesh::BUILD_PLANES;
    while (!work.empty() && set.chunks.size() + work.size() < size_t(std::max(target, 1))) {
        size_t i = 0;
        double best = 0.0;
        // Takes the waiting piece nearest the region's centre, the later one on a tie. Cuts
        // therefore gather there, leaving small debris in the middle and larger pieces further
        // out.
        for (size_t j = 0; j < work.size(); ++j) {
            const double d = Vector3DistanceSquared(work[j]->mesh.boundingSphere.centre, set.regionCentre);
            if (j == 0 || d <= best) {
                best = d;
                i = j;
            }
        }
        Quarn3D_ChunkDatabase_Imp* w = work[i];
        Quarn3D_PlaneBSP* b = bsps[i];
        work.erase(work.begin() + long(i));
        bsps.erase(bsps.begin() + long(i));
        auto* a = w->NewChild();
        auto* z = w->NewChild();
        Quarn3D_PlaneBSP* bspA = nullptr;
        Quarn3D_PlaneBSP* bspZ = nullptr;
        Quarn3D_SplitChunk(*w, *a, *z, *b, bspA, bspZ, chunkTextureSize, random);
        // The split has made new trees for both halves, so the old one can go. The piece itself is
        // deleted too, unless it is the caller's source.
        delete b;
        if (w != &source) delete w;
        for (auto [x, bx] : {std::pair{a, bspA}, std::pair{z, bspZ}}) {
            x->mesh.BuildBuffers(build);
            // A piece below the minimum radius is final and no longer needs its tree. Larger
            // pieces with faces wait for another cut; larger ones without faces are dropped.
            if (x->mesh.boundingSphere.radius < minRadius) {
                set.chunks.push_back(x);
                delete bx;
            } else if (x->mesh.FaceCount() > 0) {
                work.push_back(x);
                bsps.push_back(bx);
            } else {
                delete x;
                delete bx;
            }
        }
    }
    // Pieces still waiting at the target become chunks as they are. Their trees are of no further
    // use and do not go into the set.
    for (Quarn3D_PlaneBSP* b : bsps) delete b;
    for (Quarn3D_ChunkDatabase_Imp* w : work) {
        if (w != &source) {
            set.chunks.push_back(w);
            continue;
        }
        // A target already reached leaves the region whole: the set gets a
        // copy, since the caller keeps (or destroys) the source itself.
        Quarn3D_ChunkDatabase_Imp* copy = source.NewChild();
        CopyAllInto(source.mesh, copy->mesh);
        copy->mesh.BuildBuffers(build);
        set.chunks.push_back(copy);
    }
}

// ---- files -----------------------------------------------------------------------

bool Quarn3D_ChunkDatabase_Imp::WriteChunkMaterials(int variantCount) {
    const std::string path = Quarn3D_ChunkMaterialPath(name);
    Quarn3D_BinaryFileStream stream;
    if (stream.OpenWrite(WritePath(path).c_str()) != 0) {
        LLOG(LogDefaultSource(), LOG_ERROR, "Failed to create chunk material file %s", path.c_str());
        return false;
    }
    stream.WriteHeader();
    // Count, materials and then the variant count, in the order Quarn3D_ReadChunkMaterialRecord
    // reads them. A change here needs the same change there.
    stream.WriteU32(uint32_t(materials.size()));
    for (const Quarn3D_FaceGroup* m : materials) m->WriteMaterials(stream);
    stream.WriteU32(uint32_t(variantCount));
    stream.Close();
    // Makes the new file known, so that a later request can open it through the data file system.
    LearnFolder("q3d/chunks");
    return !stream.Failed();
}

bool Quarn3D_WriteChunkSetRecord(Quarn3D_Stream& stream, Quarn3D_ChunkSet& set) {
    stream.WriteVector3(set.regionCentre);
    stream.WriteFloat(set.regionRadius);
    stream.WriteVector3(set.craterPoint);
    stream.WriteFloat(set.craterRadius);
    stream.WriteU32(uint32_t(set.chunks.size()));
    for (Quarn3D_ChunkDatabase_Imp* c : set.chunks) {
        // Done before writing, so that the mesh and the index list that follows it have the same
        // number of groups.
        c->mesh.RemoveEmptyGroups();
        stream.WriteU32(c->splitFurther ? 1u : 0u);
        // A refused mesh leaves the record unreadable: stop here.
        if (!c->mesh.Write(stream, false)) return false;
        // One index per group, so the reader can take the count from the mesh. -1 is stored as
        // 0xFFFFFFFF and becomes -1 again when it is cast back on reading.
        for (size_t i = 0; i < c->mesh.faceGroups.size(); ++i)
            stream.WriteU32(uint32_t(i < c->mesh.materialIndices.size() ? c->mesh.materialIndices[i] : -1));
    }
    return true;
}

bool Quarn3D_WriteChunkSet(Quarn3D_ChunkSet& set, const std::string& name, int level) {
    const std::string path = Quarn3D_ChunkSetPath(name, level);
    Quarn3D_BinaryFileStream stream;
    if (stream.OpenWrite(WritePath(path).c_str()) != 0) {
        LLOG(LogDefaultSource(), LOG_ERROR, "Failed to create chunk set file %s", path.c_str());
        return false;
    }
    stream.WriteHeader();
    const bool written = Quarn3D_WriteChunkSetRecord(stream, set);
    // Closed before the check, so that a write error found while closing counts as well, and
    // because some systems will not remove an open file.
    stream.Close();
    if (!written || stream.Failed()) {
        // No half-written level file stays for a later read to trip on.
        std::error_code error;
        std::filesystem::remove(WritePath(path), error);
        LLOG(LogDefaultSource(), LOG_ERROR, "Chunk set file %s not written: a chunk mesh was refused",
             path.c_str());
        return false;
    }
    LearnFolder("q3d/chunks");
    return true;
}

int Quarn3D_ReadChunkMaterialRecord(Quarn3D_Stream& stream, std::vector<Quarn3D_FaceGroup*>& out,
                                    int& variantCount) {
    const uint32_t n = stream.ReadU32();
    // Each record holds at least its lighting-material name length.
    if (stream.Failed() || n > 65535 || !stream.HasLeft(uint64_t(n) * 2)) return 1;
    std::vector<Quarn3D_FaceGroup*> list;
    for (uint32_t i = 0; i < n && !stream.Failed(); ++i) {
        auto* g = new Quarn3D_FaceGroup;
        g->ReadMaterials(stream);
        g->materialWeight = 1.0f;
        list.push_back(g);
    }
    const uint32_t variants = stream.ReadU32();
    // Covers a failure in the loop as well as a bad variant count. The partial list is freed, and
    // neither output has been touched.
    if (stream.Failed() || variants > kMaxVariants) {
        for (Quarn3D_FaceGroup* g : list) delete g;
        return 1;
    }
    // Replaces the pointers in out without deleting what they point to, so the caller must pass an
    // empty list.
    out = std::move(list);
    variantCount = int(variants);
    return 0;
}

int Quarn3D_ChunkDatabase_Imp::ReadChunkMaterials() {
    const std::string path = Quarn3D_ChunkMaterialPath(name);
    Quarn3D_BinaryFileStream stream;
    // The name is tested first, so a refused name never reaches the file system.
    if (!Quarn3D_IsSafeChunkName(name.c_str()) || stream.OpenRead(path.c_str(), true) != 0) {
        LLOG(LOG_CHUNKDB, LOG_LOG, "No chunk material file: %s", name.c_str());
        return 1;
    }
    if (stream.ReadHeader() != 0) {
        LLOG(LOG_CHUNKDB, LOG_LOG, "Invalid chunk material file: %s", name.c_str());
        return 1;
    }
    // Lighting materials are named in the model's own database.
    stream.SetDatabase(modelDatabase);
    std::vector<Quarn3D_FaceGroup*> list;
    int count = 0;
    if (Quarn3D_ReadChunkMaterialRecord(stream, list, count) != 0) {
        LLOG(LOG_CHUNKDB, LOG_LOG, "Invalid chunk material file: %s", name.c_str());
        return 1;
    }
    // The old materials go only after the whole record has been read; any failure above leaves the
    // chunk as it was.
    for (Quarn3D_FaceGroup* m : materials) delete m;
    materials = std::move(list);
    // Appends, so it relies on the list being empty, which RequestFragmentation checks. A count of
    // 3 gives 0, 1, 2.
    for (int i = 0; i < count; ++i) variants.push_back(i);
    return 0;
}

int Quarn3D_ReadChunkSetRecord(Quarn3D_Stream& stream, Quarn3D_ChunkSet& set, const std::string& name,
                               int level, const std::vector<Quarn3D_FaceGroup*>& materials,
                               const std::vector<int32_t>& remainingVariants) {
    // Everything is read into a local set first. The caller's set changes only at the end, so a
    // refused file leaves it as it was.
    Quarn3D_ChunkSet read;
    read.regionCentre = stream.ReadVector3();
    read.regionRadius = stream.ReadFloat();
    read.craterPoint = stream.ReadVector3();
    read.craterRadius = stream.ReadFloat();
    const uint32_t count = stream.ReadU32();
    auto refuse = [&](const char* why) {
        LLOG(LOG_CHUNKDB, LOG_WARN, "Chunk set file %s refused (%s); the chunk breaks into nothing",
             stream.GetName(), why);
        read.DestroyChunks();
        return 1;
    };
    if (stream.Failed()) return refuse("cut off");
    // A chunk takes at least 19 bytes, so a count of 100 needs 1900. This bounds the loop and its
    // allocations by the real size of the file.
    if (!stream.HasLeft(uint64_t(count) * kMinChunkBytes)) return refuse("more chunks than bytes");
    for (uint32_t i = 0; i < count; ++i) {
        auto* c = new Quarn3D_ChunkDatabase_Imp;
        // Added to the list before it is filled, so that a refusal further down frees this chunk
        // along with the others.
        read.chunks.push_back(c);
        c->name = name;
        c->level = level + 1;
        c->splitFurther = stream.ReadU32() != 0 ? 1 : 0;
        if (stream.Failed() || c->mesh.Read(stream, false) != 0 || stream.Failed()) return refuse("bad mesh");
        if (!stream.HasLeft(uint64_t(c->mesh.faceGroups.size()) * 4)) return refuse("cut off");
        c->mesh.materialIndices.clear();
        for (size_t g = 0; g < c->mesh.faceGroups.size(); ++g) {
            const int32_t index = int32_t(stream.ReadU32());
            // Allowed are -1 for the interior and the positions in the material list: with three
            // materials 2 passes and 3 is refused.
            if (index < -1 || (index >= 0 && size_t(index) >= materials.size()))
                return refuse("material index out of range");
            c->mesh.materialIndices.push_back(index);
        }
        if (stream.Failed()) return refuse("cut off");
        // A remainder can be fractured again but is given no model database to read materials
        // with. It therefore carries its own copies of the materials and the variants not used
        // yet.
        if (c->splitFurther) {
            for (const Quarn3D_FaceGroup* m : materials)
                c->materials.push_back(Quarn3D_FaceGroup::CopyMaterialsFrom(*m));
            c->variants = remainingVariants;
        }
        // Runs after all indices are checked. The animated materials are collected afterwards,
        // because the lookup goes by the materials just applied.
        c->mesh.ApplyMaterials(materials);
        c->mesh.CollectAnimatedMaterials();
    }
    set.regionCentre = read.regionCentre;
    set.regionRadius = read.regionRadius;
    set.craterPoint = read.craterPoint;
    set.craterRadius = read.craterRadius;
    // The caller's old chunks are deleted before the new ones take their place; ownership passes
    // to the set.
    set.DestroyChunks();
    set.chunks = std::move(read.chunks);
    return 0;
}

int Quarn3D_ReadChunkSet(const std::vector<int32_t>& variants, uint32_t variantDraw, Quarn3D_ChunkSet& set,
                         const std::string& name, const std::vector<Quarn3D_FaceGroup*>& materials) {
    if (variants.empty()) return 1;
    // The last level file breaks up the whole remaining hull: it comes last.
    const size_t i = variants.size() == 1 ? 0 : size_t(variantDraw % uint32_t(variants.size() - 1));
    const int id = variants[i];
    std::vector<int32_t> rest = variants;
    rest.erase(rest.begin() + long(i));
    if (!Quarn3D_IsSafeChunkName(name.c_str())) return 1;
    const std::string path = Quarn3D_ChunkSetPath(name, id);
    Quarn3D_BinaryFileStream stream;
    if (stream.OpenRead(path.c_str(), true) != 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "No database file for chunk %s", name.c_str());
        return 1;
    }
    if (stream.ReadHeader() != 0) return 1;
    return Quarn3D_ReadChunkSetRecord(stream, set, name, id, materials, rest);
}

// Completes a remainder, which the file stores as the crater's cut surface alone. The outer faces
// come from the parent as it is now, so whatever earlier explosions removed stays removed.
void Quarn3D_ChunkDatabase_Imp::RebuildRemainder(Quarn3D_ChunkDatabase_Imp& parent,
                                                 Quarn3D_ChunkDatabase_Imp& remainder,
                                                 const Vector3& craterPoint, float craterRadius) {
    Quarn3D_ChunkMesh& m = remainder.mesh;
    // The file holds model coordinates, while the parent's mesh lies around its own centroid. Both
    // must share one system before they are joined.
    for (Vector3& p : m.positions) p -= parent.centroid;
    // The parent's groups (empty, with its materials) first, then the cut.
    std::vector<Quarn3D_FaceGroup*> groups;
    for (const Quarn3D_FaceGroup* g : parent.mesh.faceGroups)
        groups.push_back(Quarn3D_FaceGroup::CopyMaterialsFrom(*g));
    std::vector<int32_t> indices = parent.mesh.materialIndices;
    // Brings the list to one index per group, giving groups without an index the interior
    // material.
    indices.resize(groups.size(), -1);
    // The group pointers move over to the new list, so nothing is deleted. The parent's groups
    // must come first, because clipping puts faces from parent group i into group i here. Three
    // parent groups and one cut group give four.
    for (Quarn3D_FaceGroup* g : m.faceGroups) groups.push_back(g);
    for (size_t i = 0; i < m.faceGroups.size(); ++i)
        indices.push_back(i < m.materialIndices.size() ? m.materialIndices[i] : -1);
    m.faceGroups = std::move(groups);
    m.materialIndices = std::move(indices);
    // Same formula as in CarveCrater, so that the spikes match those that made the stored cut
    // surface.
    const float scale = parent.hullRadius > 10.0f ? parent.hullRadius / chunkTextureSize : chunkTextureSize;
    Quarn3D_SimpleMesh* spikes =
        Quarn3D_AcquireDamageSpikes(craterPoint - parent.centroid, craterRadius, scale);
    if (!spikes) {
        // Without a cutter nothing can be removed, so the remainder is the whole parent.
        CopyAllInto(parent.mesh, m);
        return;
    }
    {
        std::unique_ptr<Quarn3D_PlaneBSP_Imp> bsp(Quarn3D_ConvexifyMesh(*spikes, true));
        // Only the part outside the crater is kept. No cap is built, since the cut surface came
        // from the file.
        Quarn3D_ClipMeshByBSP(parent.mesh, *bsp, nullptr, &m, false, nullptr);
    }
    Quarn3D_ReleaseDamageSpikes(spikes);
}

void Quarn3D_ChunkDatabase_Imp::RunFragmentation(Quarn3D_ChunkSet& set, uint32_t variantDraw) {
    std::lock_guard<std::mutex> guard(ChunkMutex());
    // On failure the set keeps the values from the request, and the caller finds no new chunks in
    // it.
    if (Quarn3D_ReadChunkSet(variants, variantDraw, set, name, materials) != 0) return;
    for (Quarn3D_ChunkDatabase_Imp* c : set.chunks) {
        // Must come before Prepare, which computes the centroid and the buffers from the finished
        // mesh and removes the empty groups the clipping needs.
        if (c->splitFurther) RebuildRemainder(*this, *c, set.craterPoint, set.craterRadius);
        c->Prepare();
        c->hullRadius = hullRadius;
        // A remainder was shifted by this chunk's centroid, so its own is measured from there:
        // (10, 0, 0) plus (-2, 0, 0) gives (8, 0, 0) in model coordinates. The other chunks were
        // never shifted and have theirs in model coordinates already.
        if (c->splitFurther) c->centroid += centroid;
    }
    // From here on the region's centre is relative to this chunk's centre, while craterPoint stays
    // in the file's model coordinates.
    set.regionCentre -= centroid;
}

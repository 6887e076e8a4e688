// Hull fracturing: the chunk databases a shattered hull breaks into. A root
// is gathered from a model's node tree; at play time the chunk worker reads
// one of its level files and cuts the crater out of the parent to rebuild
// the remainder. In generation mode (a developer step) the whole mesh is cut
// into levels of chunks around explosion points and written to chunk files.
// Threads: roots and generation on the main thread; fragmentation requests
// on the chunk worker, both under "ChunkMutex". The worker does no effect
// work: its meshes choose effects when the main thread collects them.
// State: presentation only. Debris is what one machine shows, so nothing
// here draws from the lockstep generator: generation has its own generator
// seeded from the parameter file, and the variant draw comes from the
// free-running one on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_PlaneClip.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "core/Vector3.h"
#include "services/AsynchScheduler.h"

class Quarn3D_Node;
class Quarn3D_Database;
class Quarn3D_PlaneBSP;
class Quarn3D_FaceGroup;
class Quarn3D_Stream;
class SRandom;
class Quarn3D_ChunkDatabase_Imp;

extern int g_bGenerateChunks;
extern float chunkTextureSize;
extern float chunk_split_spread;
extern int chunkcull;
extern int chunk_cell;

struct Quarn3D_ChunkExplosion {
    Vector3 offset;  // from the hull's sphere centre, in units of its radius
    float size = 1.0f;
    float minSize = 0.9f;
    int numChunks = 50;
};

// What one explosion broke off (the region) and where the spikes cut it out
// (the crater; radius 0 for the last level).
struct Quarn3D_ChunkSet {
    Vector3 regionCentre;
    float regionRadius = 0.0f;
    Vector3 craterPoint;
    float craterRadius = 0.0f;
    std::vector<Quarn3D_ChunkDatabase_Imp*> chunks;
    void DestroyChunks();
};

class Quarn3D_ChunkDatabase {
public:
    virtual ~Quarn3D_ChunkDatabase() = default;
    virtual void Render(float age) = 0;
    virtual void ComputeExplosionResponse(const Vector3& point, Vector3& push, Vector3& turn,
                                          Vector3& inertia) = 0;
    virtual void RequestFragmentation(Quarn3D_ChunkSet* set) = 0;
    virtual bool IsFragmentationDone() = 0;
    virtual void WaitForFragmentation() = 0;
    virtual void GetBoundingSphere(Vector3& centre, float& radius) = 0;
    virtual void GetBoundingBox(Vector3& min, Vector3& max) = 0;
};

class Quarn3D_ChunkFragmentation_Request : public AsynchRequest {
public:
    Quarn3D_ChunkFragmentation_Request(Quarn3D_ChunkDatabase_Imp* database, Quarn3D_ChunkSet* set,
                                       uint32_t variantDraw)
        : database(database), set(set), variantDraw(variantDraw) {}
    void Run(float elapsed) override;
    // The worker's last touch of the request.
    void End() override { done.store(1, std::memory_order_release); }
    bool IsDone() const { return done.load(std::memory_order_acquire) != 0; }

    Quarn3D_ChunkDatabase_Imp* database;
    Quarn3D_ChunkSet* set;
    std::atomic<uint8_t> done{0};
    // A raw draw of the free-running generator made when the request was
    // queued; the variant is this value modulo the choice count, which is
    // what the draw would have given with the count known.
    uint32_t variantDraw;
};

class Quarn3D_ChunkDatabase_Imp : public Quarn3D_ChunkDatabase {
public:
    class Quarn3D_ChunkMesh : public Quarn3D_SimpleMesh {
    public:
        Quarn3D_ChunkMesh();
        virtual ~Quarn3D_ChunkMesh() = default;
        // Face centroids set; the area-weighted centroid; the total weight.
        float ComputeCentroid(Vector3& centroid);
        void Recentre(const Vector3& c);
        // The material-index list follows the groups that stay.
        void RemoveEmptyGroups();
        // Group 0 becomes an empty damage-interior group (index -1).
        void InsertInteriorFaceGroup();
        void CopyFaceGroupsFrom(const Quarn3D_ChunkMesh& other);
        void RemoveFirstFaceGroup();
        void KeepFirstFaceGroupOnly();
        // Each group's material block from materials[index] (the interior
        // group for -1); the glow texture is not carried over.
        void ApplyMaterials(const std::vector<Quarn3D_FaceGroup*>& materials);
        int FaceCount() const;
        // One animation reference per group whose texture material is a
        // decal material with a spark animation: it drives the spark.
        void CollectAnimatedMaterials();

        std::vector<Quarn3D_AnimationChannelReference> animations;
        // One index per face group: into the database's materials, -1 the
        // damage interior.
        std::vector<int32_t> materialIndices;
    };

    Quarn3D_ChunkDatabase_Imp();
    ~Quarn3D_ChunkDatabase_Imp() override;
    Quarn3D_ChunkDatabase_Imp(const Quarn3D_ChunkDatabase_Imp&) = delete;
    Quarn3D_ChunkDatabase_Imp& operator=(const Quarn3D_ChunkDatabase_Imp&) = delete;

    void Render(float age) override;
    void ComputeExplosionResponse(const Vector3& point, Vector3& push, Vector3& turn,
                                  Vector3& inertia) override;
    void RequestFragmentation(Quarn3D_ChunkSet* set) override;
    bool IsFragmentationDone() override;
    void WaitForFragmentation() override;
    void GetBoundingSphere(Vector3& centre, float& radius) override;
    void GetBoundingBox(Vector3& min, Vector3& max) override;

    // Centroid, recentre, bounds and planes, empty groups dropped.
    void Prepare();
    void GatherNodeGeometry(Quarn3D_Node* node);
    // On the chunk worker (holding "ChunkMutex").
    void RunFragmentation(Quarn3D_ChunkSet& set, uint32_t variantDraw);
    // 0 on success; materials of the level files in materials.
    int ReadChunkMaterials();
    // A new database for a child of this one: the next level, no further
    // split, the shared plane BSP, empty groups with these materials.
    Quarn3D_ChunkDatabase_Imp* NewChild() const;

    // Generation.
    std::vector<Quarn3D_ChunkExplosion> ReadExplosionParams(const char* name, SRandom& random);
    void GenerateLevel(const std::vector<Quarn3D_ChunkExplosion>& explosions, SRandom& random);
    void FractureRegion(Quarn3D_ChunkSet& set, const Quarn3D_ChunkExplosion& explosion, SRandom& random);
    void CarveCrater(const Vector3& point, float radius, Quarn3D_ChunkDatabase_Imp& inside,
                     Quarn3D_ChunkDatabase_Imp& outside, const Quarn3D_PlaneBSP& bsp, bool weld);
    bool WriteChunkMaterials(int variantCount);
    static void RebuildRemainder(Quarn3D_ChunkDatabase_Imp& parent, Quarn3D_ChunkDatabase_Imp& remainder,
                                 const Vector3& craterPoint, float craterRadius);

    float hullRadius = 0.0f;
    float weightedArea = 0.0f;
    Vector3 centroid;
    int splitFurther = 0;
    Quarn3D_ChunkMesh mesh;
    std::string name;
    int level = 0;
    Quarn3D_PlaneBSP* planeBSP = nullptr;
    Quarn3D_ChunkFragmentation_Request* request = nullptr;
    std::vector<int32_t> variants;
    // Owned material blocks (faceless groups).
    std::vector<Quarn3D_FaceGroup*> materials;
    Quarn3D_Database* modelDatabase = nullptr;
};

// A new root, or null when the gathered mesh has no faces.
Quarn3D_ChunkDatabase_Imp* Quarn3D_CreateChunkDatabase(const char* name, Quarn3D_Node* node);

// True for a bare file name: no separator, no drive, no "..", not empty.
bool Quarn3D_IsSafeChunkName(const char* name);
// "q3d/chunks/" + name + ".q3d" and "q3d/chunks/" + name + level + ".q3d".
std::string Quarn3D_ChunkMaterialPath(const std::string& name);
std::string Quarn3D_ChunkSetPath(const std::string& name, int level);

// Reads one chunk set record (after the header) into set: chunks with
// indices checked against materials. 0 on success; on failure (logged) set
// is left as it was.
int Quarn3D_ReadChunkSetRecord(Quarn3D_Stream& stream, Quarn3D_ChunkSet& set, const std::string& name,
                               int level, const std::vector<Quarn3D_FaceGroup*>& materials,
                               const std::vector<int32_t>& remainingVariants);
// Picks a variant (the only one, else draw mod (count - 1)), opens and reads
// its file. 0 on success.
int Quarn3D_ReadChunkSet(const std::vector<int32_t>& variants, uint32_t variantDraw, Quarn3D_ChunkSet& set,
                         const std::string& name, const std::vector<Quarn3D_FaceGroup*>& materials);
// Reads a chunk material record (after the header); 0 on success.
int Quarn3D_ReadChunkMaterialRecord(Quarn3D_Stream& stream, std::vector<Quarn3D_FaceGroup*>& materials,
                                    int& variantCount);
bool Quarn3D_WriteChunkSet(Quarn3D_ChunkSet& set, const std::string& name, int level);
// Appends the set record after a header the caller wrote; false when a
// chunk's mesh cannot be written (the record is then incomplete).
bool Quarn3D_WriteChunkSetRecord(Quarn3D_Stream& stream, Quarn3D_ChunkSet& set);

void Quarn3D_FractureChunk(Quarn3D_ChunkSet& set, Quarn3D_ChunkDatabase_Imp& source, int target,
                           float minRadius, SRandom& random);
void Quarn3D_SplitChunk(Quarn3D_ChunkDatabase_Imp& source, Quarn3D_ChunkDatabase_Imp& a,
                        Quarn3D_ChunkDatabase_Imp& z, const Quarn3D_PlaneBSP& bsp, Quarn3D_PlaneBSP*& bspA,
                        Quarn3D_PlaneBSP*& bspZ, float textureScale, SRandom& random);
// Cuts cutter out of mesh: the part inside goes to inside, the rest to
// outside; with a BSP of mesh's solid the cutter's surface closes both.
void Quarn3D_MeshCSG(const Quarn3D_SimpleMesh& mesh, const Quarn3D_PlaneBSP* bsp, Quarn3D_SimpleMesh& cutter,
                     Quarn3D_SimpleMesh* inside, Quarn3D_SimpleMesh* outside, bool weld,
                     const Quarn3D_ClipBox* box);

// The worker of fracture requests and hole jobs.
void Quarn3D_StartChunkScheduler();
void Quarn3D_StopChunkScheduler();

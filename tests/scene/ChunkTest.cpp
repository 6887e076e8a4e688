// Hull fracturing and debris: generated chunk files, their reading on the
// chunk worker, and the chunk manager's ring, impulses and aiming.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MeshFixture.h"
#include "core/LConfigValue.h"
#include "platform/PlatTime.h"
#include "scene/Quarn3D_ChunkDatabase.h"
#include "scene/Quarn3D_ChunkManager.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_Stream.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"
#include "services/OdfId.h"
#include "services/SRandom.h"
#include "support/BlockingJob.h"
#include "support/TempDataTree.h"
#include "support/ViewerAt.h"

namespace {

// Distance hook installed by SetUp: it returns the squared distance from p to the triangle's first
// point alone. The other two vectors are ignored and the two float outputs are left unwritten, so
// a caller can use only the return value.
float PointTriangle(const Vector3& p, const Vector3& o, const Vector3&, const Vector3&, float*, float*) {
    return float(Vector3DistanceSquared(p, o));
}

// Counts references, explosions and their flags.
class RecordingFactory : public Quarn3D_ExplosionFXFactory {
public:
    void SpawnExplosion(const Vector3&, const Vector3&, const Vector3&, float size, uint32_t flags) override {
        // Appended in call order, because one test compares the whole sequence ({8, 2}) and others
        // count how often a value occurs.
        flags_.push_back(flags);
        sizes.push_back(size);
    }
    // The count tells who holds the factory. It starts at 1, so 0 after Shatter means the caller's
    // reference was taken over and dropped, while 2 after Quarn3D_SpawnDebrisChunk means the chunk
    // added one of its own.
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    // Hands out an empty list: the pointer is null and the count 0, so callers have to go by the
    // count.
    void GetFireEffects(const char* const*& items, int& count) override {
        items = nullptr;
        count = 0;
    }
    void GetSmokeEffects(const char* const*& items, int& count) override {
        items = nullptr;
        count = 0;
    }
    int refs = 1;  // the caller's own
    std::vector<uint32_t> flags_;
    std::vector<float> sizes;
};

// Makes sure the g_bDisableChunks variable exists before a test sets it. Find keeps it from being
// registered again by the next test's SetUp, and the static gives the registration an address that
// outlives this call.
int* DisableChunksVariable() {
    static int local = 0;
    if (!LConfigValue::Find("g_bDisableChunks"))
        LConfigValue::RegisterInt("g_bDisableChunks", __FILE__, &local, 0, true);
    return nullptr;
}

// Fixture for all the tests here. It puts a scratch data tree, a seeded free generator and a box
// as hull damage template in place of the real ones, and restores the globals it changes
// afterwards. A test that swaps further globals, such as g_syncRandom or the chunk manager, puts
// them back itself.
class ChunkTest : public MeshFixture {
protected:
    void SetUp() override {
        MeshFixture::SetUp();
        DisableChunksVariable();
        // The hooks and the template are set up here and taken down in the opposite order in
        // TearDown. The template is a fixture member, so it still exists when hull damage is shut
        // down.
        Quarn3D_SetTriangleDistanceHooks({&PointTriangle, nullptr});
        Quarn3D_BuildBoxMesh(spikes, Vector3(0, 0, 0), Vector3(1, 1, 1), nullptr);
        spikes.boundingSphere.centre = Vector3(0, 0, 0);
        spikes.boundingSphere.radius = 1.0f;
        Quarn3D_InitHullDamageWithTemplate(&spikes);
        // The tree has to be open and mounted before the item cache is rebuilt, since the cache is
        // to list the files of this tree.
        tree.Open("chunktest");
        tree.Mount();
        ItemCacheRebuild();
        // Points the global free generator at the fixture's own. Tests that need repeatable draws
        // call freeRandom.Seed just before the step they compare.
        savedFree = g_freeRandom;
        g_freeRandom = &freeRandom;
        savedGenerate = g_bGenerateChunks;
        savedMax = max_chunks;
    }
    void TearDown() override {
        // The globals go back first. g_freeRandom in particular must not keep pointing at a member
        // of a fixture that is about to be destroyed.
        g_bGenerateChunks = savedGenerate;
        max_chunks = savedMax;
        g_freeRandom = savedFree;
        LConfigValue::SetInt("g_bDisableChunks", 0);
        // Drops the one reference BuildModel took. The pointer is null for a test that built no
        // model or has already released it.
        if (model) model->Release();
        model = nullptr;
        ItemCacheClear();
        tree.Close();
        Quarn3D_ShutdownHullDamage();
        Quarn3D_SetTriangleDistanceHooks({});
        MeshFixture::TearDown();
    }

    // A model "boxship" whose root holds one mesh: a box of half-size h.
    Quarn3D_Node* BuildModel(float h = 20.0f) {
        model = new Quarn3D_Database("boxship", 1.0f);
        // This reference belongs to the fixture and is dropped in TearDown. A second call
        // overwrites the pointer, so a test that builds more than one model has to release the
        // earlier one first.
        model->AddRef();
        auto* root = new Quarn3D_Node(model, nullptr, "root");
        model->SetRootNode(root);
        auto* box = new Quarn3D_Mesh(model, root, "hull");
        // With the default h of 20 the box reaches from -20 to 20 on each axis. Its six sides make
        // 12 triangles, the number later tests compare cut meshes with.
        Quarn3D_BuildBoxMesh(*box, Vector3(0, 0, 0), Vector3(h, h, h), nullptr);
        box->BuildBuffers(Quarn3D_SimpleMesh::BUILD_BOUNDS | Quarn3D_SimpleMesh::BUILD_PLANES);
        return root;
    }
    // A generation file the data file system and the item cache know.
    void WriteParams(const std::string& name, const std::string& text) {
        // The order matters: the file is written, the file system rescans to see it, and only then
        // is the item cache rebuilt from what is there. Files a test wrote earlier through the
        // tree are picked up by the same call.
        tree.Write("odf/chunkgen/" + name + ".odf", text);
        tree.Fs()->Rescan("");
        ItemCacheRebuild();
    }
    std::string Read(const std::string& path) {
        // A file that cannot be opened gives an empty string, not an error. The tests use that to
        // check that a file is absent, so an existing but empty file looks the same.
        std::ifstream in(tree.Root() / path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Generates the files of the model's root and returns the root.
    std::unique_ptr<Quarn3D_ChunkDatabase_Imp> Generate(Quarn3D_Node* root,
                                                        const char* name = "boxship_root") {
        // Generation is switched on for this one call only. It is left at 0 afterwards, so a chunk
        // database created later in the test reads the files instead of writing them again.
        g_bGenerateChunks = 1;
        std::unique_ptr<Quarn3D_ChunkDatabase_Imp> d(Quarn3D_CreateChunkDatabase(name, root));
        g_bGenerateChunks = 0;
        return d;
    }
    // Reads a chunk set file back.
    int ReadSet(const std::string& name, int level, Quarn3D_ChunkSet& set,
                const std::vector<Quarn3D_FaceGroup*>& materials) {
        // A list of one level with a draw of 0 leaves no choice of variant, so the file read is
        // name plus level, such as boxship_root0. The result is 0 on success and 1 on failure.
        return Quarn3D_ReadChunkSet({level}, 0, set, name, materials);
    }

    Quarn3D_SimpleMesh spikes;
    TempDataTree tree;
    SRandom freeRandom{7, false};
    SRandom* savedFree = nullptr;
    int savedGenerate = 0;
    int savedMax = 1500;
    Quarn3D_Database* model = nullptr;
};

// With a single explosion there is one level file, number 0, and nothing is left over to break
// again. The material file boxship_root.q3d is written beside it and carries the list of variants.
TEST_F(ChunkTest, OneExplosionGivesALevelZeroSetWithoutRemainder) {
    WriteParams("boxship_root", "seed = 5\nnumExplosions = 1\nnumChunks0 = 6\nminSize0 = 0.1\n");
    auto root = Generate(BuildModel());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->variants, std::vector<int32_t>{0});
    ASSERT_FALSE(Read("q3d/chunks/boxship_root.q3d").empty());
    ASSERT_FALSE(Read("q3d/chunks/boxship_root0.q3d").empty());
    EXPECT_TRUE(Read("q3d/chunks/boxship_root1.q3d").empty());

    // Cleared so that the value checked next can only have come from the material file, not from
    // the generation that just ran.
    root->variants.clear();
    ASSERT_EQ(root->ReadChunkMaterials(), 0);
    EXPECT_EQ(root->variants, std::vector<int32_t>{0});
    EXPECT_EQ(root->materials.size(), 1u);
    Quarn3D_ChunkSet set;
    ASSERT_EQ(ReadSet("boxship_root", 0, set, root->materials), 0);
    EXPECT_EQ(set.craterRadius, 0.0f);
    ASSERT_GE(set.chunks.size(), 2u);
    // numChunks0 is an upper limit on the pieces, not a promise: cutting may stop earlier, so only
    // 2 to 6 are asked for.
    EXPECT_LE(set.chunks.size(), 6u);
    int faces = 0;
    for (Quarn3D_ChunkDatabase_Imp* c : set.chunks) {
        // No piece of a last level is marked for another break, and each stands one level below
        // the file it came from: file 0 gives level 1.
        EXPECT_EQ(c->splitFurther, 0);
        EXPECT_EQ(c->level, 1);
        faces += c->mesh.FaceCount();
    }
    EXPECT_GT(faces, 12);  // the box's faces, cut, plus the cut surfaces
    set.DestroyChunks();
}

TEST_F(ChunkTest, AVariantListOfTwoYieldsItsFirstAndOfOneItsOnly) {
    WriteParams("boxship_root", "seed = 5\nnumExplosions = 1\nnumChunks0 = 3\n");
    auto root = Generate(BuildModel());
    ASSERT_NE(root, nullptr);
    // Level files 3 and 5: copies of level 0 with different region radii.
    std::string bytes = Read("q3d/chunks/boxship_root0.q3d");
    // Guards the patch below, which writes bytes 26 to 29 and needs them to lie inside the file.
    ASSERT_GT(bytes.size(), 40u);
    // Returns a copy of the level 0 file with another region radius at byte 26. The radius then
    // works as a label: it shows which of the two files a read really opened.
    auto withRadius = [&](float r) {
        std::string b = bytes;
        std::memcpy(&b[14 + 12], &r, 4);
        return b;
    };
    tree.Write("q3d/chunks/boxship_root3.q3d", withRadius(3.0f));
    tree.Write("q3d/chunks/boxship_root5.q3d", withRadius(5.0f));
    tree.Fs()->Rescan("q3d/chunks");
    // Even and odd, small and large draws all give the first entry of {3, 5}, so the radius is 3
    // each time. The list {5} gives 5, which shows that the second file is readable too.
    for (uint32_t draw : {0u, 1u, 7u, 12345u}) {
        Quarn3D_ChunkSet set;
        ASSERT_EQ(Quarn3D_ReadChunkSet({3, 5}, draw, set, "boxship_root", root->materials), 0);
        EXPECT_EQ(set.regionRadius, 3.0f);
        set.DestroyChunks();
        ASSERT_EQ(Quarn3D_ReadChunkSet({5}, draw, set, "boxship_root", root->materials), 0);
        EXPECT_EQ(set.regionRadius, 5.0f);
        set.DestroyChunks();
    }
    // Nothing to choose from and a chosen level without a file both end with 1. Level 9 was never
    // written.
    Quarn3D_ChunkSet none;
    EXPECT_EQ(Quarn3D_ReadChunkSet({}, 0, none, "boxship_root", root->materials), 1);
    EXPECT_EQ(Quarn3D_ReadChunkSet({9}, 0, none, "boxship_root", root->materials), 1);
}

// No generation file is written beforehand, so generating has to make one up. The checks fix its
// layout: the comment line first, whole numbers for seed and counts, two decimals for offsets and
// sizes.
TEST_F(ChunkTest, ANewChunkgenFileHoldsTwoDecimalValues) {
    auto root = Generate(BuildModel());
    ASSERT_NE(root, nullptr);
    const std::string text = Read("odf/chunkgen/boxship_root.odf");
    // rfind with a start position of 0 can match only at the very beginning, so this is a test for
    // the prefix.
    ASSERT_EQ(text.rfind("//automatically generated using sane random defaults\n", 0), 0u);
    EXPECT_TRUE(std::regex_search(text, std::regex("seed = [0-9]+\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("numExplosions = [1-3]\n")));
    // In these patterns the plus after the space means one or more spaces, and the minus is
    // optional. Padded values such as "=   0.25" and "=  -0.25" therefore both match, but a third
    // decimal does not.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("offset0 = +-?[0-9]+\\.[0-9]{2}, +-?[0-9]+\\.[0-9]{2}, +-?[0-9]+\\.[0-9]{2}\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("size0 = +[0-9]+\\.[0-9]{2}\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("minSize0 = +[0-9]+\\.[0-9]{2}\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("numChunks0 = [0-9]+\n")));
    // One level file per explosion, and the material file counts them.
    const int n = int(root->variants.size());
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i)
        EXPECT_FALSE(Read("q3d/chunks/boxship_root" + std::to_string(i) + ".q3d").empty()) << i;
    // The same generation again reads the file back: the same files.
    const std::string level0 = Read("q3d/chunks/boxship_root0.q3d");
    // Generates a second time from the same node. If the existing file were ignored, newly drawn
    // values would show up as a different text.
    auto again = Generate(model->GetRootNode());
    EXPECT_EQ(Read("odf/chunkgen/boxship_root.odf"), text);
    EXPECT_EQ(again->variants.size(), size_t(n));
}

// The generation file is an object definition: its includes count, its
// own keys beat theirs, and the file a generation writes is found again.
TEST_F(ChunkTest, TheGenerationFileIsReadAsAnObjectDefinitionWithItsIncludes) {
    // Written before WriteParams, whose rescan and cache rebuild then cover the included file as
    // well.
    tree.Write("odf/chunkgen/chunkbase.odf", "seed = 9\nnumExplosions = 2\nnumChunks0 = 3\nsize1 = 0.25\n");
    // The text also tries the parser: an include line, a key in capitals and an offset list with
    // and without spaces after its commas. NUMCHUNKS1 has to count as numChunks1, giving 8 for the
    // second explosion.
    WriteParams("boxship_root",
                "#include \"chunkbase.odf\"\nnumChunks0 = 7\nNUMCHUNKS1 = 8\noffset1 = 0.5,-0.25, 0.125\n");
    Quarn3D_ChunkDatabase_Imp d;
    SRandom random(1, false);
    const std::vector<Quarn3D_ChunkExplosion> list = d.ReadExplosionParams("boxship_root", random);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].numChunks, 7);  // its own value beats the include's
    EXPECT_EQ(list[1].numChunks, 8);
    EXPECT_EQ(list[1].size, 0.25f);  // from the include
    EXPECT_EQ(list[1].offset.x, 0.5f);
    EXPECT_EQ(list[1].offset.y, -0.25f);
    EXPECT_EQ(list[1].offset.z, 0.125f);
    // The seed 9 stands only in the included file. Equal states mean that the passed generator was
    // reseeded with it and that nothing was drawn from it afterwards, since every value checked
    // here came from the files.
    EXPECT_EQ(random.GetState(), SRandom(9, false).GetState());

    // A generation without a file writes one that the next one reads.
    Quarn3D_ChunkDatabase_Imp fresh;
    // This database was built without a node, so its radius is set by hand to the half-size
    // BuildModel uses by default.
    fresh.hullRadius = 20.0f;
    const std::vector<Quarn3D_ChunkExplosion> made = fresh.ReadExplosionParams("newship_root", random);
    const std::string written = Read("odf/chunkgen/newship_root.odf");
    ASSERT_FALSE(written.empty());
    // The test does no rescan or cache rebuild here, so the writer itself must have made the new
    // file known. The folder comes back with a backslash.
    EXPECT_STREQ(ItemCacheGetFolder("newship_root.odf"), "odf\\chunkgen");
    random.Seed(12345);  // a second writer would draw other values
    const std::vector<Quarn3D_ChunkExplosion> again = fresh.ReadExplosionParams("newship_root", random);
    EXPECT_EQ(Read("odf/chunkgen/newship_root.odf"), written);
    ASSERT_EQ(again.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(again[i].numChunks, made[i].numChunks) << i;
        // Rounding to two decimals moves a value by at most 0.005, for example 0.127 to 0.13. The
        // second read sees the rounded number while the first kept the exact one.
        EXPECT_NEAR(again[i].minSize, made[i].minSize, 0.005f) << i;  // written with two decimals
    }
}

// Counts and sizes that would split without end are held in bounds.
TEST_F(ChunkTest, ChunkCountsAndSizesOfAGenerationFileAreBounded) {
    // One generation text with the values that must come out of it. Counts are held between 1 and
    // 1000 and the smallest size at 0.01 or more: -5 becomes 1, 2147483647 becomes 1000, and a
    // size that is not a number falls to 0.01. Values within the range, such as 12 and 0.5, pass
    // unchanged.
    struct Case {
        const char* text;
        int numChunks;
        float minSize;
    };
    const Case cases[] = {
        {"numChunks0 = 2147483647\nminSize0 = 0\n", 1000, 0.01f},
        {"numChunks0 = -5\nminSize0 = -1\n", 1, 0.01f},
        {"numChunks0 = 1000\nminSize0 = nan\n", 1000, 0.01f},
        {"numChunks0 = 12\nminSize0 = 0.5\n", 12, 0.5f},
    };
    for (const Case& c : cases) {
        WriteParams("boxship_root", std::string("numExplosions = 1\n") + c.text);
        Quarn3D_ChunkDatabase_Imp d;
        SRandom random(1, false);
        const std::vector<Quarn3D_ChunkExplosion> list = d.ReadExplosionParams("boxship_root", random);
        ASSERT_EQ(list.size(), 1u) << c.text;
        EXPECT_EQ(list[0].numChunks, c.numChunks) << c.text;
        EXPECT_EQ(list[0].minSize, c.minSize) << c.text;
    }
    // The largest count still ends, with at most that many chunks.
    WriteParams("boxship_root", "numExplosions = 1\nnumChunks0 = 50000\nminSize0 = 0\n");
    // The count of 50000 is cut to 1000 and the size of 0 raised to 0.01. Some pieces may not
    // split further, so the result is checked against a range, more than 500 and at most 1000.
    auto root = Generate(BuildModel());
    ASSERT_NE(root, nullptr);
    Quarn3D_ChunkSet set;
    ASSERT_EQ(ReadSet("boxship_root", 0, set, root->materials), 0);
    EXPECT_LE(set.chunks.size(), 1000u);
    EXPECT_GT(set.chunks.size(), 500u);
    set.DestroyChunks();
}

// Two explosions make two levels. Level 0 blasts a crater at offset0 and leaves a remainder for
// level 1 to break. The test looks at the remainder twice: as stored in the file, and as rebuilt
// when a fragmentation is played.
TEST_F(ChunkTest, CraterLevelsLeaveARemainderThatRebuildsFromTheParent) {
    WriteParams("boxship_root",
                "seed = 3\nnumExplosions = 2\noffset0 = 0.5, 0.5, 0.5\nsize0 = 0.4\nnumChunks0 = 4\n"
                "numChunks1 = 4\n");
    auto root = Generate(BuildModel());
    ASSERT_NE(root, nullptr);
    Quarn3D_ChunkSet set;
    ASSERT_EQ(ReadSet("boxship_root", 0, set, root->materials), 0);
    // A radius above 0 marks a level with a crater. The single explosion of the first test gives
    // exactly 0.
    EXPECT_GT(set.craterRadius, 0.0f);
    ASSERT_GE(set.chunks.size(), 2u);
    // In the file the remainder comes first and is the piece marked for a further break. It holds
    // just one face group, whose index -1 stands for no entry in the material list, because its
    // other faces can be taken from the parent.
    EXPECT_EQ(set.chunks[0]->splitFurther, 1);
    EXPECT_EQ(set.chunks[0]->mesh.faceGroups.size(), 1u);  // only its cut surface
    EXPECT_EQ(set.chunks[0]->mesh.materialIndices, std::vector<int32_t>{-1});
    set.DestroyChunks();

    // On the worker: the remainder becomes the parent minus the crater.
    g_bGenerateChunks = 0;
    // Created with generation off, so this object works from the files alone, as it would in play.
    auto fresh = std::unique_ptr<Quarn3D_ChunkDatabase_Imp>(
        Quarn3D_CreateChunkDatabase("boxship_root", model->GetRootNode()));
    ASSERT_NE(fresh, nullptr);
    Quarn3D_ChunkSet played;
    freeRandom.Seed(1);  // a draw of 0 mod 1 picks variant 0 anyway
    // The request only queues the work. The set may be looked at once WaitForFragmentation has
    // returned, and it has to outlive the request.
    fresh->RequestFragmentation(&played);
    fresh->WaitForFragmentation();
    ASSERT_GE(played.chunks.size(), 2u);
    Quarn3D_ChunkDatabase_Imp* remainder = nullptr;
    for (Quarn3D_ChunkDatabase_Imp* c : played.chunks)
        if (c->splitFurther) remainder = c;
    ASSERT_NE(remainder, nullptr);
    // The stored remainder had only its cut surface. More faces than the whole box's 12 show that
    // the parent's hull, cut along the crater, has been added to it.
    EXPECT_GT(remainder->mesh.FaceCount(), 12);
    // The remainder keeps the parent's radius and points to level 1, so its own break will read
    // boxship_root1.
    EXPECT_EQ(remainder->hullRadius, fresh->hullRadius);
    EXPECT_EQ(remainder->variants, std::vector<int32_t>{1});
    EXPECT_GT(remainder->weightedArea, 0.0f);
    played.DestroyChunks();
}

// Texture and effect work by thread: the chunk worker must do none of it.
struct TextureWork {
    // A function-local static is shared by all tests of the run, so Install empties it. Each entry
    // holds the calling thread, which is what the tests check.
    static std::vector<std::pair<std::thread::id, std::string>>& Calls() {
        static std::vector<std::pair<std::thread::id, std::string>> calls;
        return calls;
    }
    // The hooks capture nothing and so need a static place to find the services they forward to.
    static Quarn3D_MeshServices& Plain() {
        static Quarn3D_MeshServices plain;
        return plain;
    }
    static void Log(const char* what) { Calls().push_back({std::this_thread::get_id(), what}); }
    // Logs every texture, texture-material and effect call of the services.
    static void Install() {
        Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
        // Copied before any hook is replaced. Done the other way round, the wrappers would find
        // themselves in Plain and call each other without end.
        Plain() = s;
        Calls().clear();
        s.findOrCreateTexture = [](Quarn3D_Database* d, const char* name, uint32_t flags) {
            Log("find texture");
            return Plain().findOrCreateTexture(d, name, flags);
        };
        s.requestTexture = [](Quarn3D_Texture* t, int group) {
            Log("request texture");
            Plain().requestTexture(t, group);
        };
        s.findTextureMaterial = [](Quarn3D_Database* d, const char* name) {
            Log("find texture material");
            return Plain().findTextureMaterial(d, name);
        };
        s.effectName = [](Quarn3D_TextureMaterial*, const TextureSet&, uint32_t, bool) { return "diffuse"; };
        // Gives a made-up address instead of an effect. It may be compared but never dereferenced,
        // which is why the release hook below only sets the pointer to null.
        s.acquireEffect = [](const char*) {
            Log("acquire effect");
            return reinterpret_cast<Quarn3D_Effect*>(0x100);
        };
        s.releaseEffect = [](Quarn3D_Effect*& e) {
            Log("release effect");
            e = nullptr;
        };
    }
};

// A generated boxship whose hull is painted with the texture "hullpaint".
TEST_F(ChunkTest, ChunksAskForTheirTexturesOnTheMainThreadWhenCollected) {
    WriteParams("boxship_root", "seed = 5\nnumExplosions = 1\nnumChunks0 = 4\n");
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    Quarn3D_LightingMaterial lit(nullptr, "ChunkPaintLit");
    // Set before the model is built. The material lives on this test's stack, so the pointer has
    // to be cleared again before the test ends.
    s.defaultLightingMaterial = &lit;
    Quarn3D_Node* root = BuildModel();
    auto* hull = static_cast<Quarn3D_Mesh*>(root->GetFirstChild());
    Quarn3D_Texture* paint = s.findOrCreateTexture(nullptr, "hullpaint", 0);
    for (Quarn3D_FaceGroup* g : hull->faceGroups) {
        g->textures.diffuse = paint;
        g->SetLightingMaterial(&lit);
    }
    // Only the files are wanted, so the generating database is dropped at once. This happens
    // before Install, which keeps the calls made by generation out of the log.
    Generate(root).reset();

    TextureWork::Install();
    auto fresh =
        std::unique_ptr<Quarn3D_ChunkDatabase_Imp>(Quarn3D_CreateChunkDatabase("boxship_root", root));
    ASSERT_NE(fresh, nullptr);
    // Forgets what creating the database requested, so that only requests made from the
    // fragmentation onwards count.
    AsFake(paint)->requests.clear();
    Quarn3D_ChunkSet played;
    fresh->RequestFragmentation(&played);
    fresh->WaitForFragmentation();
    ASSERT_GE(played.chunks.size(), 2u);
    int painted = 0;
    for (Quarn3D_ChunkDatabase_Imp* c : played.chunks)
        for (const Quarn3D_FaceGroup* g : c->mesh.faceGroups) painted += g->textures.diffuse == paint;
    EXPECT_GT(painted, 0);
    // There has to be at least one request for each painted face group among the pieces. With
    // three such groups, three or more requests are expected.
    EXPECT_GE(AsFake(paint)->requests.size(), size_t(painted));  // asked for at the collect
    ASSERT_FALSE(TextureWork::Calls().empty());
    // The work was queued to the worker, yet every logged call must carry the id of the thread
    // running this test, which is the one that collected the result.
    for (const auto& [thread, what] : TextureWork::Calls())
        EXPECT_EQ(thread, std::this_thread::get_id()) << what;
    played.DestroyChunks();
    s.defaultLightingMaterial = nullptr;
}

// A root queued for breaking is drawn while the worker copies its materials.
TEST_F(ChunkTest, AQueuedRootIsReadyToDrawSoDrawingItChangesNoEffectTheWorkerCopies) {
    WriteParams("boxship_root", "seed = 5\nnumExplosions = 1\nnumChunks0 = 4\n");
    Quarn3D_LightingMaterial lit(nullptr, "QueuedRootLit");
    Quarn3D_GetMeshServices().defaultLightingMaterial = &lit;
    Quarn3D_Node* root = BuildModel();
    for (Quarn3D_FaceGroup* g : static_cast<Quarn3D_Mesh*>(root->GetFirstChild())->faceGroups)
        g->SetLightingMaterial(&lit);
    Generate(root).reset();
    TextureWork::Install();
    auto fresh =
        std::unique_ptr<Quarn3D_ChunkDatabase_Imp>(Quarn3D_CreateChunkDatabase("boxship_root", root));
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->mesh.geometryBuffer, nullptr);  // built without one

    // Keeps the worker busy, so the request made below stays in the queue and the root can be
    // examined and drawn in that state. The test waits until the job has really started, as it
    // could otherwise run after the request.
    BlockingJob blocker;
    Quarn3D_GetChunkScheduler().Schedule(&blocker, 0.0f);
    while (!blocker.started) plat::Sleep(1);
    Quarn3D_ChunkSet played;
    fresh->RequestFragmentation(&played);
    // The worker is still held by the blocker, so the buffer and the effects checked here can only
    // have been made by RequestFragmentation itself, on this thread.
    EXPECT_NE(fresh->mesh.geometryBuffer, nullptr);
    for (const Quarn3D_FaceGroup* g : fresh->mesh.faceGroups) {
        EXPECT_FALSE(g->IsEffectStale());
        EXPECT_EQ(g->GetEffect(), reinterpret_cast<Quarn3D_Effect*>(0x100));
    }
    // The draw while the request waits releases and acquires no effect.
    TextureWork::Calls().clear();
    fresh->mesh.Render(nullptr, nullptr);
    for (const auto& [thread, what] : TextureWork::Calls()) EXPECT_NE(what, "release effect");
    // Frees the worker, after which the request can run and be collected. The wait for the blocker
    // to finish is needed because the job lives on this stack and must not be destroyed while the
    // worker is inside it.
    blocker.release = true;
    fresh->WaitForFragmentation();
    while (!blocker.finished) plat::Sleep(1);
    ASSERT_GE(played.chunks.size(), 2u);
    played.DestroyChunks();
    Quarn3D_GetMeshServices().defaultLightingMaterial = nullptr;
}

TEST_F(ChunkTest, ATargetAlreadyReachedLeavesACopyOfTheRegionInTheSet) {
    // Zero explosions are taken as one and zero chunks as one. The region already is one piece, so
    // nothing is cut and the set gets an unchanged copy with the box's 12 faces.
    WriteParams("boxship_root", "numExplosions = 0\nnumChunks0 = 0\n");
    auto root = Generate(BuildModel());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->variants, std::vector<int32_t>{0});  // fewer than one explosion counts as one
    Quarn3D_ChunkSet set;
    ASSERT_EQ(ReadSet("boxship_root", 0, set, root->materials), 0);
    ASSERT_EQ(set.chunks.size(), 1u);
    EXPECT_EQ(set.chunks[0]->mesh.FaceCount(), 12);
    set.DestroyChunks();
    EXPECT_EQ(root->mesh.FaceCount(), 12);  // the root itself is untouched
}

TEST_F(ChunkTest, BadChunkFilesDropTheirSet) {
    WriteParams("boxship_root", "seed = 5\nnumExplosions = 1\nnumChunks0 = 3\n");
    auto root = Generate(BuildModel());
    ASSERT_NE(root, nullptr);
    const std::string good = Read("q3d/chunks/boxship_root0.q3d");
    ASSERT_GT(good.size(), 60u);
    const std::vector<Quarn3D_FaceGroup*> one(root->materials.begin(), root->materials.begin() + 1);
    struct Case {
        const char* what;
        std::string bytes;
        const std::vector<Quarn3D_FaceGroup*>* materials;
    };
    // Overwrites the four bytes at offset 46 with a count far beyond the file's length, so a
    // reader that believed it would run past the end.
    std::string huge = good;
    const uint32_t many = 0x7FFFFFFF;
    std::memcpy(&huge[14 + 32], &many, 4);
    std::string badIndex = good;
    const int32_t minusTwo = -2;
    // The file ends with a material index. -1 is allowed and means no entry, so -2 is the first
    // value below the permitted range.
    std::memcpy(&badIndex[badIndex.size() - 4], &minusTwo, 4);
    const std::vector<Case> cases = {
        {"cut off", good.substr(0, good.size() - 7), &root->materials},
        {"huge count", huge, &root->materials},
        {"index below -1", badIndex, &root->materials},
        {"empty", std::string(), &root->materials},
    };
    for (const Case& c : cases) {
        tree.Write("q3d/chunks/bad0.q3d", c.bytes);
        tree.Fs()->Rescan("q3d/chunks");
        Quarn3D_ChunkSet set;
        // A value no file here supplies. Finding it unchanged after the failed read shows that the
        // set is not filled in part.
        set.regionRadius = 42.0f;
        EXPECT_EQ(ReadSet("bad", 0, set, *c.materials), 1) << c.what;
        EXPECT_TRUE(set.chunks.empty()) << c.what;
        EXPECT_EQ(set.regionRadius, 42.0f) << c.what;
    }
    // A material index beyond a shorter material list is refused too.
    Quarn3D_ChunkSet set;
    std::vector<Quarn3D_FaceGroup*> none;
    // The same intact bytes are read twice. They fail with an empty material list and succeed with
    // the right one, so the refusal comes from the indices and not from the file.
    tree.Write("q3d/chunks/bad0.q3d", good);
    tree.Fs()->Rescan("q3d/chunks");
    EXPECT_EQ(ReadSet("bad", 0, set, none), 1);
    EXPECT_EQ(ReadSet("bad", 0, set, root->materials), 0);
    set.DestroyChunks();
}

// A chunk mesh the record cannot hold (more than 65535 positions) fails the
// write and leaves no level file behind.
TEST_F(ChunkTest, ARefusedChunkMeshFailsTheWriteAndLeavesNoFile) {
    Quarn3D_ChunkSet set;
    auto* chunk = new Quarn3D_ChunkDatabase_Imp();
    Quarn3D_BuildBoxMesh(chunk->mesh, Vector3(0, 0, 0), Vector3(1, 1, 1), nullptr);
    // One index for each face group, all -1: this mesh has no materials to refer to.
    chunk->mesh.materialIndices.assign(chunk->mesh.faceGroups.size(), -1);
    set.chunks.push_back(chunk);
    // This write has to succeed first. It leaves a file in place, so the failing write below must
    // also remove the older one instead of leaving it to be read as if it were current.
    ASSERT_TRUE(Quarn3D_WriteChunkSet(set, "refused", 0));
    EXPECT_TRUE(std::filesystem::exists(tree.Root() / "q3d" / "chunks" / "refused0.q3d"));
    chunk->mesh.positions.resize(70000, Vector3(0, 0, 0));
    EXPECT_FALSE(Quarn3D_WriteChunkSet(set, "refused", 0));
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "q3d" / "chunks" / "refused0.q3d"));
    set.DestroyChunks();
}

TEST_F(ChunkTest, FoldersOfAnotherCaseAreWrittenIntoNotMadeAgain) {
    // Where file names are case-sensitive, Q3D and q3d are two different folders. The generator
    // writes to lower-case paths, and the checks make sure that it used the existing folders and
    // created no second pair.
    tree.Write("Q3D/Chunks/other.q3d", "x");
    tree.Write("ODF/ChunkGen/other.odf", "seed = 1\n");
    // SetUp mounted the tree before these folders existed, so it is mounted again and the cache
    // rebuilt.
    tree.Mount();
    ItemCacheRebuild();
    auto root = Generate(BuildModel());
    ASSERT_NE(root, nullptr);
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(tree.Root() / "Q3D/Chunks/boxship_root.q3d"));
    EXPECT_TRUE(fs::exists(tree.Root() / "Q3D/Chunks/boxship_root0.q3d"));
    EXPECT_TRUE(fs::exists(tree.Root() / "ODF/ChunkGen/boxship_root.odf"));
    EXPECT_FALSE(fs::exists(tree.Root() / "q3d"));
    EXPECT_FALSE(fs::exists(tree.Root() / "odf"));
    // The data file system finds what was written.
    root->variants.clear();
    EXPECT_EQ(root->ReadChunkMaterials(), 0);
    EXPECT_FALSE(root->variants.empty());
}

TEST_F(ChunkTest, NamesWithSeparatorsDrivesOrDotsAreRefusedBeforeWriting) {
    for (const char* name : {"../evil", "a/b", "a\\b", "c:x", "..", ".hidden", ""}) {
        EXPECT_FALSE(Quarn3D_IsSafeChunkName(name)) << name;
        auto d = Generate(BuildModel(), name);
        // Each pass builds a new model, and TearDown releases only the one the pointer holds at
        // the end. Setting it to null keeps the last model from being released twice.
        model->Release();
        model = nullptr;
    }
    EXPECT_TRUE(Quarn3D_IsSafeChunkName("concord_cruiser_root"));
    // Neither output folder exists in a new tree, so finding none after seven refused names shows
    // that nothing was written or even prepared.
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "q3d"));
    EXPECT_FALSE(std::filesystem::exists(tree.Root().parent_path() / "evil.odf"));
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "odf" / "chunkgen" / "a"));
}

TEST_F(ChunkTest, ADecalMaterialsSparkPlaysAtTheChunksAge) {
    // Static because the hook captures nothing. Its address serves only as a recognisable target.
    static int sparkSlot = 0;
    Quarn3D_GetMeshServices().decalSpark = [](Quarn3D_TextureMaterial* m, Quarn3D_AnimationData** a,
                                              void** t) {
        // Answers for the material "burn" alone. For any other it returns false and leaves both
        // outputs unset.
        if (m != reinterpret_cast<Quarn3D_TextureMaterial*>(FakeMaterial("burn"))) return false;
        *a = reinterpret_cast<Quarn3D_AnimationData*>(0x10);
        *t = &sparkSlot;
        return true;
    };
    Quarn3D_ChunkDatabase_Imp::Quarn3D_ChunkMesh mesh;
    // Three groups with the spark material in the middle: collecting has to skip the plain ones on
    // either side and end with exactly one animation.
    for (const char* name : {"plain", "burn", "plain"}) {
        mesh.faceGroups.push_back(new Quarn3D_FaceGroup);
        mesh.faceGroups.back()->AssignMaterials(
            nullptr, reinterpret_cast<Quarn3D_TextureMaterial*>(FakeMaterial(name)));
    }
    mesh.CollectAnimatedMaterials();
    ASSERT_EQ(mesh.animations.size(), 1u);
    EXPECT_EQ(mesh.animations[0].m_target, &sparkSlot);
    EXPECT_EQ(mesh.animations[0].m_name, nullptr);
}

// ---- the chunk manager ---------------------------------------------------------

TEST_F(ChunkTest, DisabledChunksOrAnUnknownComponentSpawnNothingAndReleaseTheFactory) {
    Quarn3D_Node* root = BuildModel();
    Quarn3D_ChunkManager manager;
    LConfigValue::SetInt("g_bDisableChunks", 1);
    // No chunk is spawned here, yet the reference handed to Shatter has to be given up. The count
    // going from 1 to 0 shows that an early return does not leak it.
    RecordingFactory factory;
    manager.Shatter("boxship_root", root, Matrix34Identity, Vector3(), Vector3(), Vector3(), nullptr,
                    &factory);
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(factory.refs, 0);
    LConfigValue::SetInt("g_bDisableChunks", 0);

    // The instance is not handed a manager, so its shatter calls depend on this global one. It is
    // cleared again before the local manager goes out of scope.
    Quarn3D_SetChunkManager(&manager);
    model->AddRef();  // the instance's, released with it
    {
        Quarn3D_Instance ship;
        ship.SetDatabase(model);
        RecordingFactory other;
        EXPECT_EQ(ship.ShatterComponent(Vector3(), Vector3(), Vector3(), "nosuch", &other), nullptr);
        EXPECT_EQ(other.refs, 0);
        EXPECT_EQ(manager.Count(), 0);
        RecordingFactory whole;
        ship.ShatterIntoChunks(Vector3(), Vector3(), Vector3(), &whole);
        EXPECT_EQ(manager.Count(), 1);
        EXPECT_EQ(whole.refs, 1);  // the chunk's own
        // The chunk still refers to the factory, which is destroyed at the end of this block, so
        // the chunks have to go first.
        manager.ClearAll();
        EXPECT_EQ(whole.refs, 0);
    }
    Quarn3D_SetChunkManager(nullptr);
}

TEST_F(ChunkTest, AFullRingDestroysItsFrontAndHoldsAtLeastOneSlot) {
    Quarn3D_Node* root = BuildModel(2.0f);
    // Set before the manager is constructed, which then reports this capacity.
    max_chunks = 3;
    Quarn3D_ChunkManager manager;
    EXPECT_EQ(manager.Capacity(), 3);
    RecordingFactory factories[4];
    for (RecordingFactory& f : factories) {
        // The test never frees this database: it goes to the spawned chunk. The fourth spawn finds
        // three slots taken and pushes out the first chunk, so entry 0 then belongs to
        // factories[1].
        auto* d = Quarn3D_CreateChunkDatabase("boxship_root", root);
        Quarn3D_SpawnDebrisChunk(Vector3(), d, Matrix34Identity, Vector3(), Vector3(), Vector3(), 5.0f,
                                 manager, &f);
    }
    EXPECT_EQ(manager.Count(), 3);
    EXPECT_EQ(factories[0].refs, 1);  // only the caller's: the front chunk is gone
    for (int i = 1; i < 4; ++i) EXPECT_EQ(factories[i].refs, 2) << i;
    EXPECT_EQ(manager.Entry(0)->factory, &factories[1]);
    // The factories were declared after the manager and are destroyed before it. Chunks still
    // alive at that point would release factories that no longer exist.
    manager.ClearAll();
    max_chunks = 0;
    Quarn3D_ChunkManager tiny;
    // A limit of 0 is raised to 1, so there is a slot for a new chunk even then.
    EXPECT_EQ(tiny.Capacity(), 1);
}

TEST_F(ChunkTest, ALateRequestHoldsLifeAtTheDelayWithoutFading) {
    Quarn3D_Node* root = BuildModel();
    Quarn3D_ChunkManager manager;
    BlockingJob blocker;
    // Occupies the worker so that the chunk's request cannot be answered until the test allows it.
    Quarn3D_GetChunkScheduler().Schedule(&blocker, 0.0f);
    while (!blocker.started) plat::Sleep(1);
    RecordingFactory factory;
    // Raises the count to 2. Shatter takes over one reference, which goes with the chunk, and the
    // 1 left at the end is the test's own.
    factory.AddRef();
    manager.Shatter("boxship_root", root, Matrix34Identity, Vector3(), Vector3(), Vector3(), nullptr,
                    &factory);
    ASSERT_EQ(manager.Count(), 1);
    Quarn3D_DebrisChunk* chunk = manager.Entry(0);
    // Five seconds pass in ten steps. While the chunk waits for its set, its life must stop at
    // chunk_delay, it must not fade, and no explosion may be played.
    for (int i = 0; i < 10; ++i) manager.Update(0.5f);
    EXPECT_EQ(chunk->life, chunk_delay);
    EXPECT_EQ(chunk->fade, 1.0f);
    EXPECT_EQ(chunk->waitingForSet, 1);
    EXPECT_TRUE(factory.flags_.empty());
    blocker.release = true;
    while (!blocker.finished) plat::Sleep(1);
    // No data files: the request ends with an empty set, the chunk explodes
    // (flags 8), lives out its delay and breaks into nothing (flags 2).
    for (int i = 0; i < 400 && manager.Count() > 0; ++i) {
        // At most 400 steps of 0.05 are taken, 20 seconds of chunk time. The short sleep gives the
        // worker real time to answer.
        manager.Update(0.05f);
        plat::Sleep(1);
    }
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(factory.flags_, (std::vector<uint32_t>{8, 2}));
    EXPECT_EQ(factory.refs, 1);
}

TEST_F(ChunkTest, HalfTheMassFliesTwiceAsFastAndARootsPushIgnoresItsMass) {
    Quarn3D_Node* root = BuildModel(2.0f);
    Quarn3D_ChunkManager manager;
    Quarn3D_DebrisChunk* chunks[2];
    for (Quarn3D_DebrisChunk*& c : chunks)
        c = Quarn3D_SpawnDebrisChunk(Vector3(), Quarn3D_CreateChunkDatabase("boxship_root", root),
                                     Matrix34Identity, Vector3(), Vector3(), Vector3(), 5.0f, manager,
                                     nullptr);
    chunks[1]->mass = chunks[0]->mass * 0.5f;
    for (Quarn3D_DebrisChunk* c : chunks) {
        // The same seed before each call makes the random part of the push equal for both chunks,
        // so any difference in speed comes from the mass.
        freeRandom.Seed(11);
        c->ApplyExplosion(Vector3(10, 0, 0), 0.5f);
    }
    const double v0 = chunks[0]->velocity.Length(), v1 = chunks[1]->velocity.Length();
    ASSERT_GT(v0, 0.0);
    // The same strength of 0.5 acts on both masses. Dividing it by half the mass doubles the
    // velocity, hence the ratio of 2.
    EXPECT_NEAR(v1 / v0, 2.0, 1e-4);
    // Strength scaled by the chunk's own mass: the same velocity change.
    for (Quarn3D_DebrisChunk* c : chunks) {
        // Starts again from rest, because the push adds to the velocity left by the first half of
        // the test.
        c->velocity = Vector3();
        freeRandom.Seed(11);
        c->ApplyExplosion(Vector3(10, 0, 0), chunk_explosion * c->mass);
    }
    EXPECT_NEAR(chunks[0]->velocity.Length(), chunks[1]->velocity.Length(), 1e-4);
    EXPECT_LT(chunks[0]->velocity.x, 0.0f);  // pushed away from the point
}

TEST_F(ChunkTest, OnlyAChunkHeadingForTheViewerInRangeIsAimed) {
    Quarn3D_Node* root = BuildModel(2.0f);
    Quarn3D_ChunkManager manager;
    Quarn3D_DebrisChunk* c =
        Quarn3D_SpawnDebrisChunk(Vector3(), Quarn3D_CreateChunkDatabase("boxship_root", root),
                                 Matrix34Identity, Vector3(), Vector3(), Vector3(), 5.0f, manager, nullptr);
    const Vector3 viewer(100, 0, 0);
    struct Case {
        Vector3 velocity;
        bool aimed;
    };
    // The chunk sits at the origin and the viewer 100 units along x. Speed 10 needs 10 s and speed
    // 60 about 1.7 s, both out of range. The velocity (30, 10, 0) has a speed of about 31.6, needs
    // about 3.2 s and points some 18 degrees off, so it is aimed.
    const Case cases[] = {
        {Vector3(-30, 0, 0), false},  // receding
        {Vector3(10, 0, 0), false},   // ten seconds away
        {Vector3(60, 0, 0), false},   // under two seconds
        {Vector3(0, 30, 0), false},   // outside the cone
        {Vector3(30, 10, 0), true},   // about 3 s away, inside the cone
    };
    for (const Case& k : cases) {
        c->velocity = k.velocity;
        EXPECT_EQ(c->AimAtCamera(viewer), k.aimed) << k.velocity.x << " " << k.velocity.y;
        if (k.aimed) {
            // Aiming turns the velocity and keeps its length: (30, 10, 0) becomes about (31.6, 0,
            // 0). A chunk that is refused keeps its velocity exactly.
            EXPECT_NEAR(c->velocity.Length(), k.velocity.Length(), 1e-3);
            EXPECT_NEAR(c->velocity.y, 0.0f, 1e-4);
        } else {
            EXPECT_EQ(c->velocity.x, k.velocity.x);
            EXPECT_EQ(c->velocity.y, k.velocity.y);
        }
    }
}

TEST_F(ChunkTest, AShatteredHullFliesAndBreaksAgainWithoutTouchingTheLockstepGenerator) {
    WriteParams("boxship_root",
                "seed = 3\nnumExplosions = 2\noffset0 = 0.5, 0.5, 0.5\nsize0 = 0.4\nnumChunks0 = 5\n"
                "numChunks1 = 5\n");
    Quarn3D_Node* root = BuildModel();
    Generate(root).reset();
    // Stands in for the lockstep generator. At the end its state is compared with a fresh one of
    // the same seed, so a single draw by the debris code would fail the test.
    SRandom sync(1234, false);
    SRandom* savedSync = g_syncRandom;
    g_syncRandom = &sync;
    std::vector<int> counts;
    for (int run = 0; run < 2; ++run) {
        // Both runs start from the same seed with a new manager, so their chunk counts have to
        // agree.
        freeRandom.Seed(99);
        Quarn3D_ChunkManager manager;
        const ViewerAt viewer(Vector3(0, 0, -300));
        RecordingFactory factory;
        manager.Shatter("boxship_root", root, Matrix34Identity, Vector3(), Vector3(1, 0, 0),
                        Vector3(0, 0.1f, 0), nullptr, &factory);
        int most = 0, total = 0;
        for (int i = 0; i < 200; ++i) {
            // Let the worker keep up the same way in both runs.
            for (int k = 0; k < manager.Count(); ++k)
                if (Quarn3D_DebrisChunk* e = manager.Entry(k))
                    if (e->waitingForSet) e->database->WaitForFragmentation();
            manager.Update(0.1f);
            // Two figures are kept for each run: the peak number of live chunks, and the sum over
            // all 200 steps, which also shows chunks dying at different times.
            most = std::max(most, manager.LiveCount());
            total += manager.LiveCount();
        }
        counts.push_back(most);
        counts.push_back(total);
        EXPECT_GT(most, 2) << run;
        // One flag 2 comes from the first break of the hull. A second needs a piece that broke
        // again.
        EXPECT_GE(std::count(factory.flags_.begin(), factory.flags_.end(), 2u), 2) << run;  // re-broken
        manager.ClearAll();
        EXPECT_EQ(factory.refs, 0);
    }
    EXPECT_EQ(counts[0], counts[2]);
    EXPECT_EQ(counts[1], counts[3]);
    EXPECT_EQ(sync.GetState(), SRandom(1234, false).GetState());
    g_syncRandom = savedSync;
}

// A break aims one piece at wherever the engine says the viewer stands: the
// same break is run with the viewer out of reach, then with it a little off
// a piece's path three seconds ahead, and that piece turns straight at it.
TEST_F(ChunkTest, ABreakTurnsOnePieceTowardsTheEnginesViewer) {
    WriteParams("boxship_root",
                "seed = 3\nnumExplosions = 2\noffset0 = 0.5, 0.5, 0.5\nsize0 = 0.4\nnumChunks0 = 5\n"
                "numChunks1 = 5\n");
    Quarn3D_Node* root = BuildModel();
    Generate(root).reset();
    struct Piece {
        Vector3 position, velocity;
    };
    // Shatters the hull with a fixed seed and returns position and velocity of the pieces at the
    // first step with more than one live chunk. The viewer's place is the only thing that differs
    // between two calls.
    auto firstBreak = [&](const Vector3& viewerAt) {
        freeRandom.Seed(99);
        const ViewerAt viewer(viewerAt);
        Quarn3D_ChunkManager manager;
        manager.Shatter("boxship_root", root, Matrix34Identity, Vector3(), Vector3(1, 0, 0),
                        Vector3(0, 0.1f, 0), nullptr, nullptr);
        std::vector<Piece> pieces;
        for (int i = 0; i < 200 && pieces.empty(); ++i) {
            for (int k = 0; k < manager.Count(); ++k)
                if (Quarn3D_DebrisChunk* e = manager.Entry(k))
                    if (e->waitingForSet) e->database->WaitForFragmentation();
            manager.Update(0.1f);
            if (manager.LiveCount() > 1)
                for (int k = 0; k < manager.Count(); ++k)
                    if (Quarn3D_DebrisChunk* e = manager.Entry(k))
                        pieces.push_back({e->transform.GetRow(3), e->velocity});
        }
        manager.ClearAll();
        return pieces;
    };
    // So far away that no piece can arrive within the time range. These are the velocities without
    // any aiming.
    const std::vector<Piece> away = firstBreak(Vector3(1e7f, 0, 0));
    ASSERT_GT(away.size(), 1u);
    const Piece& first = away[0];
    ASSERT_GT(first.velocity.Length(), 0.1);
    // Three seconds ahead, a tenth of the way off to the side.
    const Vector3 side = Vector3Normalized(Vector3Cross(first.velocity, Vector3(0, 1, 0))) *
                         float(0.3 * first.velocity.Length());
    // In three seconds the piece covers 3 times its speed, and the side step is 0.3 times its
    // speed. The viewer is thus about 6 degrees off the path and 3.0 seconds away, inside the
    // limits for aiming but off the line, so that a turn can be measured.
    const Vector3 at = first.position + first.velocity * 3.0f + side;
    const std::vector<Piece> seen = firstBreak(at);
    ASSERT_EQ(seen.size(), away.size());
    EXPECT_NEAR(seen[0].velocity.Length(), first.velocity.Length(), 1e-3) << "same speed";
    EXPECT_GT((seen[0].velocity - first.velocity).Length(), 0.01) << "turned";
    const Vector3 towards = Vector3Normalized(at - seen[0].position);
    EXPECT_NEAR(Vector3Normalized(seen[0].velocity).x, towards.x, 1e-4);
    EXPECT_NEAR(Vector3Normalized(seen[0].velocity).z, towards.z, 1e-4);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].velocity.x, away[i].velocity.x) << "at most one piece is aimed";
}

// The starter data: a ship of make_models, its chunks cut by make_chunks.
TEST_F(ChunkTest, AStarterShipBreaksIntoItsGeneratedChunksTheSameWayForTheSameSeed) {
    // The scratch tree gives way to the real data folder for this test. TearDown closes it a
    // second time.
    tree.Close();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The model and chunk paths are relative, so the working directory is moved to the data folder
    // and put back at the end.
    ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
    LFileSystem data("");
    LFileSystem* savedFs = g_pDataFileSystem;
    g_pDataFileSystem = &data;
    Quarn3D_Database* spikesModel = Quarn3D_ReadModelFile("q3d/damagespikes.q3d", 1.0f, "damagespikes");
    ASSERT_NE(spikesModel, nullptr);
    spikesModel->AddRef();
    Quarn3D_SimpleMesh* template_ = nullptr;
    // Takes the first mesh found in the model as the template. It belongs to spikesModel, which
    // therefore has to stay alive until hull damage is shut down.
    for (Quarn3D_Node* n = spikesModel->GetFirstNode(); n && !template_; n = spikesModel->GetNextNode(n))
        template_ = dynamic_cast<Quarn3D_Mesh*>(n);
    Quarn3D_InitHullDamageWithTemplate(template_);
    model = Quarn3D_ReadModelFile("q3d/concord_frigate.q3d", 1.0f, "concord_frigate");
    ASSERT_NE(model, nullptr);
    model->AddRef();
    model->GetRootNode()->SelectLODRecursive(0);

    SRandom sync(77, false);
    SRandom* savedSync = g_syncRandom;
    g_syncRandom = &sync;
    std::vector<int> counts;
    for (int run = 0; run < 2; ++run) {
        freeRandom.Seed(5);
        Quarn3D_ChunkManager manager;
        const ViewerAt viewer(Vector3(0, 50, -400));
        RecordingFactory factory;
        manager.Shatter("concord_frigate_root", model->GetRootNode(), Matrix34Identity, Vector3(),
                        Vector3(0, 0, 5), Vector3(0.05f, 0, 0), nullptr, &factory);
        ASSERT_EQ(manager.Count(), 1);
        // Waits before the first Update, so that the set can be inspected while the hull chunk
        // still holds it.
        manager.Entry(0)->database->WaitForFragmentation();
        ASSERT_GE(manager.Entry(0)->set.chunks.size(), 2u) << "the chunk files were not read";
        int most = 0;
        for (int i = 0; i < 200; ++i) {
            for (int k = 0; k < manager.Count(); ++k)
                if (Quarn3D_DebrisChunk* e = manager.Entry(k))
                    if (e->waitingForSet) e->database->WaitForFragmentation();
            manager.Update(0.1f);
            most = std::max(most, manager.LiveCount());
            // Records the count at every step, 200 for each run. The final comparison sets the
            // first 200 against the second 200, so the runs have to agree step by step and not
            // just in their totals.
            counts.push_back(manager.LiveCount());
        }
        EXPECT_GT(most, 8);
        EXPECT_GE(std::count(factory.flags_.begin(), factory.flags_.end(), 2u), 2);  // broken again
    }
    EXPECT_TRUE(std::equal(counts.begin(), counts.begin() + 200, counts.begin() + 200));
    EXPECT_EQ(sync.GetState(), SRandom(77, false).GetState());
    g_syncRandom = savedSync;
    // Shut down before the spike model is released, because the template in use is one of its
    // meshes.
    Quarn3D_ShutdownHullDamage();
    spikesModel->Release();
    // The replaced file system is local to this test, so the global pointer has to be restored
    // before the function ends.
    g_pDataFileSystem = savedFs;
    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace

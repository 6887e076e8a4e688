// The engine's model databases over a small model reader of the test's own,
// on a data file system in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"

namespace {

// Checks how the engine finds, loads, shares, scales and frees model databases, with a reader that
// never opens the model file. ReadModel notes each path and name it is given and returns a fixed
// small database, so the length of the log tells a fresh load from a reused database. The fixture
// makes a temporary folder with three files and points the global data file system and the global
// model reader at its own. Both are process-wide, so TearDown must undo them for the tests that
// follow.
struct Read {
    std::string path;
    std::string name;
};
// ReadModel is passed as a plain function pointer and has no fixture to write to, so its log and
// its depth setting are globals that SetUp resets.
std::vector<Read> s_reads;
float s_flatDepth = -1.0f;  // >= 0: every model read has this depth

// The test's model reader: a database 30 deep along z with one node at z 10.
Quarn3D_Database* ReadModel(const char* path, float scale, const char* name) {
    s_reads.push_back({path, name});
    auto* db = new Quarn3D_Database(name, scale);
    db->m_boxMin = Vector3(0.0f, 0.0f, -10.0f);
    // At the default -1 the box runs from -10 to 20, a depth of 30; a depth of 0 puts both ends at
    // -10.
    db->m_boxMax = Vector3(0.0f, 0.0f, s_flatDepth >= 0.0f ? -10.0f + s_flatDepth : 20.0f);
    auto* node = new Quarn3D_Node(db, nullptr, "part");
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(0.0f, 0.0f, 10.0f));
    node->SetTransformChecked(m);
    return db;
}

class ModelDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char folder[] = "/tmp/palisade_models_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        for (const char* f : {"ship.q3d", "DEFAULT.Q3D", "hull.lod"}) {
            FILE* file = std::fopen((m_folder + "/" + f).c_str(), "wb");
            ASSERT_NE(file, nullptr);
            // The content does not matter, only that the file can be found.
            std::fputs("model", file);
            std::fclose(file);
        }
        m_savedFs = g_pDataFileSystem;
        g_pDataFileSystem = new LFileSystem(m_folder.c_str());
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        Quarn3D_SetModelReader(&ReadModel);
        s_reads.clear();
        s_flatDepth = -1.0f;
    }
    void TearDown() override {
        // Tests leave references unreleased, so the databases are destroyed whatever their counts,
        // while the engine still exists.
        m_engine->DestroyAllDatabases();
        EXPECT_EQ(m_engine->GetDatabaseCount(), 0);
        delete m_engine;
        Quarn3D_SetModelReader(nullptr);
        delete g_pDataFileSystem;
        g_pDataFileSystem = m_savedFs;
        std::system(("rm -rf " + m_folder).c_str());
    }
    static bool EndsWith(const std::string& s, const std::string& end) {
        // The size check comes first because the subtraction is unsigned and would wrap for a
        // string shorter than the ending.
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    }

    std::string m_folder;
    LFileSystem* m_savedFs = nullptr;
    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
};

TEST_F(ModelDatabasesTest, AcquiringTwiceLoadsOnceAndCountsTwoReferences) {
    Quarn3D_Database* a = m_engine->AcquireDatabase("Ship", 1.0f);
    Quarn3D_Database* b = m_engine->AcquireDatabase("SHIP", 1.0f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    ASSERT_EQ(s_reads.size(), 1u);
    // ".Q3D" was appended and the lookup ignores case.
    EXPECT_TRUE(EndsWith(s_reads[0].path, "ship.q3d")) << s_reads[0].path;
    // Another scale is another database.
    Quarn3D_Database* big = m_engine->AcquireDatabase("ship", 2.0f);
    EXPECT_NE(big, a);
    EXPECT_EQ(big->GetModelScale(), 2.0f);
    EXPECT_EQ(m_engine->FindDatabaseByName("ship"), a);
    // The engine walks the scene's one database list.
    EXPECT_EQ(m_engine->GetFirstDatabase(), a);
    EXPECT_EQ(m_engine->GetFirstDatabase(), Quarn3D_Scene().firstDatabase);
    // A new database joins the end of the list: first a, then big, then null.
    EXPECT_EQ(m_engine->GetNextDatabase(a), big);
    EXPECT_EQ(m_engine->GetNextDatabase(big), nullptr);
    EXPECT_EQ(m_engine->GetDatabaseCount(), 2);
    // Releases bring it back to one reference, then delete it.
    EXPECT_EQ(a->Release(), 1);
    // The count reaches zero and the database is gone, so a must not be used from here on; the
    // list now starts with big.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(m_engine->GetFirstDatabase(), big);
}

TEST_F(ModelDatabasesTest, NameWithADotIsLookedUpUnchanged) {
    // Had the extension been added, "hull.lod.Q3D" would not exist and the path would be that of
    // DEFAULT.Q3D.
    ASSERT_NE(m_engine->AcquireDatabase("hull.lod", 1.0f), nullptr);
    ASSERT_EQ(s_reads.size(), 1u);
    EXPECT_TRUE(EndsWith(s_reads[0].path, "hull.lod")) << s_reads[0].path;
}

TEST_F(ModelDatabasesTest, MissingModelFallsBackToDefaultAndMissingDefaultGivesNull) {
    Quarn3D_Database* db = m_engine->AcquireDatabase("nothere", 1.0f);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(s_reads.size(), 1u);
    EXPECT_TRUE(EndsWith(s_reads[0].path, "DEFAULT.Q3D")) << s_reads[0].path;
    // The fallback goes by its own name, not by the one asked for.
    EXPECT_STREQ(db->GetName(), "DEFAULT");
    // An empty or null name gives null at once, although DEFAULT.Q3D is still there.
    EXPECT_EQ(m_engine->AcquireDatabase("", 1.0f), nullptr);
    EXPECT_EQ(m_engine->AcquireDatabase(nullptr, 1.0f), nullptr);

    // The DEFAULT database loaded above is still held, yet the next request gives null: the
    // fallback depends on the file being found, not on a loaded copy.
    std::remove((m_folder + "/DEFAULT.Q3D").c_str());
    delete g_pDataFileSystem;
    g_pDataFileSystem = new LFileSystem(m_folder.c_str());
    EXPECT_EQ(m_engine->AcquireDatabase("other", 1.0f), nullptr);
    float scale = -1.0f;
    EXPECT_EQ(m_engine->AcquireDatabaseScaledToSize("other", 50.0f, &scale), nullptr);
    // A failed load leaves the caller's scale as it was.
    EXPECT_EQ(scale, -1.0f);
}

TEST_F(ModelDatabasesTest, SizedDatabasesHaveTheirOwnKey) {
    float scale = 0.0f;
    Quarn3D_Database* sized = m_engine->AcquireDatabaseScaledToSize("ship", 2.0f, &scale);
    ASSERT_NE(sized, nullptr);
    // 30 is the box depth from ReadModel, so the scale is about 0.02455 and the node at z = 10
    // ends up near 0.2455.
    const float expected = 2.0f * 112.316696f / (30.0f * 305.0f);
    EXPECT_FLOAT_EQ(scale, expected);
    EXPECT_EQ(sized->GetModelScale(), 2.0f);  // known by its size from now on
    // Node positions took the scale.
    Quarn3D_Node* part = sized->GetFirstNode();
    ASSERT_NE(part, nullptr);
    EXPECT_FLOAT_EQ(part->GetLocalMatrix().m[3][2], 10.0f * expected);
    // Asking by scale 2.0 is not asking for size 2.0.
    Quarn3D_Database* scaled = m_engine->AcquireDatabase("ship", 2.0f);
    // Both databases report a model scale of 2.0, so the lookup must also tell a size from a
    // scale.
    EXPECT_NE(scaled, sized);
    float again = -1.0f;
    EXPECT_EQ(m_engine->AcquireDatabaseScaledToSize("ship", 2.0f, &again), sized);
    EXPECT_EQ(again, -1.0f);  // found: the scale is not written
    EXPECT_EQ(sized->GetRefCount(), 2);
}

TEST_F(ModelDatabasesTest, FlatModelKeepsScaleOne) {
    // Set before the request, since the reader looks at it during the load. The scale is a
    // division by the depth, and for a depth of 0 the result is 1.
    s_flatDepth = 0.0f;
    float scale = 0.0f;
    ASSERT_NE(m_engine->AcquireDatabaseScaledToSize("ship", 40.0f, &scale), nullptr);
    EXPECT_EQ(scale, 1.0f);
}

// Stays outside the fixture, whose SetUp would install ReadModel; it relies on the global reader
// being null, as TearDown leaves it.
TEST(ModelDatabasesUnwired, WithoutAModelReaderNothingLoads) {
    Quarn3D_GraphicsSettings settings;
    Quarn3D_GraphicsEngine engine("t", &settings);
    EXPECT_EQ(engine.AcquireDatabase("ship", 1.0f), nullptr);
    EXPECT_EQ(engine.GetFirstDatabase(), nullptr);
}

}  // namespace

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

// The test's stand-in for a scene database: what the hooks read and write.
// It is handed to the engine as the opaque database pointer.
struct FakeDatabase {
    std::string name;
    std::string path;
    float scale = 1.0f;
    float minZ = -10.0f, maxZ = 20.0f;
    int refs = 0;
    int builds = 0;
    float sizedBy = 0.0f;
};

namespace {

FakeDatabase* F(Quarn3D_Database* db) { return reinterpret_cast<FakeDatabase*>(db); }
const FakeDatabase* F(const Quarn3D_Database* db) { return reinterpret_cast<const FakeDatabase*>(db); }
Quarn3D_Database* D(FakeDatabase* db) { return reinterpret_cast<Quarn3D_Database*>(db); }

std::vector<std::string> s_reads;
float s_flatDepth = -1.0f;  // >= 0: every model read has this depth

Quarn3D_Database* Read(const char* path, float scale, const char* name) {
    s_reads.push_back(path);
    auto* db = new FakeDatabase;
    db->name = name;
    db->path = path;
    db->scale = scale;
    if (s_flatDepth >= 0.0f) db->maxZ = db->minZ + s_flatDepth;
    Quarn3D_GraphicsEngine::Get()->AddDatabase(D(db));
    return D(db);
}

Quarn3D_SceneDatabaseHooks Hooks() {
    Quarn3D_SceneDatabaseHooks h;
    h.readModelFile = &Read;
    h.getName = [](const Quarn3D_Database* db) { return F(db)->name.c_str(); };
    h.getModelScale = [](const Quarn3D_Database* db) { return F(db)->scale; };
    h.setModelScale = [](Quarn3D_Database* db, float s) { F(db)->scale = s; };
    h.getBoundsZ = [](const Quarn3D_Database* db, float* lo, float* hi) {
        *lo = F(db)->minZ;
        *hi = F(db)->maxZ;
    };
    h.addRef = [](Quarn3D_Database* db) { return ++F(db)->refs; };
    h.buildMeshBuffers = [](Quarn3D_Database* db) { ++F(db)->builds; };
    h.applySizeScale = [](Quarn3D_Database* db, float s) { F(db)->sizedBy = s; };
    h.destroy = [](Quarn3D_Database* db) {
        Quarn3D_GraphicsEngine::Get()->RemoveDatabase(db);
        delete F(db);
    };
    return h;
}

class ModelDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/palisade_models_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        for (const char* f : {"ship.q3d", "DEFAULT.Q3D", "hull.lod"}) {
            FILE* file = std::fopen((m_folder + "/" + f).c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("model", file);
            std::fclose(file);
        }
        m_savedFs = g_pDataFileSystem;
        g_pDataFileSystem = new LFileSystem(m_folder.c_str());
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        Quarn3D_SetSceneDatabaseHooks(Hooks());
        s_reads.clear();
        s_flatDepth = -1.0f;
    }
    void TearDown() override {
        m_engine->DestroyAllDatabases();
        EXPECT_EQ(m_engine->GetDatabaseCount(), 0);
        delete m_engine;
        Quarn3D_SetSceneDatabaseHooks(Quarn3D_SceneDatabaseHooks());
        delete g_pDataFileSystem;
        g_pDataFileSystem = m_savedFs;
        std::system(("rm -rf " + m_folder).c_str());
    }
    static bool EndsWith(const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    }

    std::string m_folder;
    LFileSystem* m_savedFs = nullptr;
    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
};

TEST_F(ModelDatabasesTest, AcquiringTwiceLoadsOnceAndCountsTwoReferences) {
    FakeDatabase* a = F(m_engine->AcquireDatabase("Ship", 1.0f));
    FakeDatabase* b = F(m_engine->AcquireDatabase("SHIP", 1.0f));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refs, 2);
    EXPECT_EQ(a->builds, 1);
    ASSERT_EQ(s_reads.size(), 1u);
    // ".Q3D" was appended and the lookup ignores case.
    EXPECT_TRUE(EndsWith(s_reads[0], "ship.q3d")) << s_reads[0];
    // Another scale is another database.
    FakeDatabase* big = F(m_engine->AcquireDatabase("ship", 2.0f));
    EXPECT_NE(big, a);
    EXPECT_EQ(big->scale, 2.0f);
    EXPECT_EQ(F(m_engine->FindDatabaseByName("ship")), a);
    EXPECT_EQ(F(m_engine->GetFirstDatabase()), a);
    EXPECT_EQ(F(m_engine->GetNextDatabase(D(a))), big);
    EXPECT_EQ(m_engine->GetNextDatabase(D(big)), nullptr);
}

TEST_F(ModelDatabasesTest, NameWithADotIsLookedUpUnchanged) {
    ASSERT_NE(m_engine->AcquireDatabase("hull.lod", 1.0f), nullptr);
    ASSERT_EQ(s_reads.size(), 1u);
    EXPECT_TRUE(EndsWith(s_reads[0], "hull.lod")) << s_reads[0];
}

TEST_F(ModelDatabasesTest, MissingModelFallsBackToDefaultAndMissingDefaultGivesNull) {
    FakeDatabase* db = F(m_engine->AcquireDatabase("nothere", 1.0f));
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(EndsWith(db->path, "DEFAULT.Q3D")) << db->path;
    EXPECT_EQ(db->name, "DEFAULT");
    EXPECT_EQ(m_engine->AcquireDatabase("", 1.0f), nullptr);
    EXPECT_EQ(m_engine->AcquireDatabase(nullptr, 1.0f), nullptr);

    std::remove((m_folder + "/DEFAULT.Q3D").c_str());
    delete g_pDataFileSystem;
    g_pDataFileSystem = new LFileSystem(m_folder.c_str());
    EXPECT_EQ(m_engine->AcquireDatabase("other", 1.0f), nullptr);
    float scale = -1.0f;
    EXPECT_EQ(m_engine->AcquireDatabaseScaledToSize("other", 50.0f, &scale), nullptr);
    EXPECT_EQ(scale, -1.0f);
}

TEST_F(ModelDatabasesTest, SizedDatabasesHaveTheirOwnKey) {
    float scale = 0.0f;
    FakeDatabase* sized = F(m_engine->AcquireDatabaseScaledToSize("ship", 2.0f, &scale));
    ASSERT_NE(sized, nullptr);
    EXPECT_FLOAT_EQ(scale, 2.0f * 112.316696f / (30.0f * 305.0f));
    EXPECT_EQ(sized->sizedBy, scale);
    EXPECT_EQ(sized->scale, 2.0f);  // known by its size from now on
    // Asking by scale 2.0 is not asking for size 2.0.
    FakeDatabase* scaled = F(m_engine->AcquireDatabase("ship", 2.0f));
    EXPECT_NE(scaled, sized);
    float again = -1.0f;
    EXPECT_EQ(F(m_engine->AcquireDatabaseScaledToSize("ship", 2.0f, &again)), sized);
    EXPECT_EQ(again, -1.0f);  // found: the scale is not written
    EXPECT_EQ(sized->refs, 2);
}

TEST_F(ModelDatabasesTest, FlatModelKeepsScaleOne) {
    s_flatDepth = 0.0f;
    float scale = 0.0f;
    FakeDatabase* db = F(m_engine->AcquireDatabaseScaledToSize("ship", 40.0f, &scale));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(scale, 1.0f);
}

TEST(ModelDatabasesUnwired, WithoutTheSceneHooksNothingLoads) {
    Quarn3D_GraphicsSettings settings;
    Quarn3D_GraphicsEngine engine("t", &settings);
    EXPECT_EQ(engine.AcquireDatabase("ship", 1.0f), nullptr);
    EXPECT_EQ(engine.GetFirstDatabase(), nullptr);
}

}  // namespace

// Asteroid fields: how many rocks a class gives, the tumbling that runs
// only while a field is drawn (energy held, rocks kept inside their sphere,
// a hand move warned once), the lockstep draws that do not depend on the
// models, the path spline belts are laid on, and a belted field's record
// in text and binary saves.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "command/OverView.h"
#include "net/AiPath.h"
#include "net/TacticalServices.h"
#include "object/CraftServices.h"
#include "object/ObjectFixture.h"
#include "render/Quarn3D_SpriteNode.h"
#include "scene/Quarn3D_Database.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "terrain/AsteroidField.h"
#include "terrain/TerrainWiring.h"

namespace {

// Builds asteroid fields in a small object world and reads their rocks, energy and belt anchors
// back after cycles, saves and editor moves. The fixture supplies a class file for each case and
// answers path lookups with the same spline that the tests measure. Rocks tumble in cycles run
// through DrawnCycles, which marks the field as drawn before each step. SaveAll and LoadAll share
// one file; a load replaces the objects but leaves the belt paths standing, so a loaded field can
// be compared with the path pointer the test still holds.
class FieldWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/other/mafield2.odf", "classLabel = \"asteroidfield\"\nfieldRadius = 150\n"},
            {"odf/other/four.odf", "classLabel = \"asteroidfield\"\nminAsteroids = 4\nmaxAsteroids = 4\n"},
            {"odf/other/one.odf", "classLabel = \"asteroidfield\"\nminAsteroids = 1\nmaxAsteroids = 1\n"},
            {"odf/other/upside.odf", "classLabel = \"asteroidfield\"\nminAsteroids = 6\nmaxAsteroids = 2\n"},
            {"odf/other/huge.odf", "classLabel = \"asteroidfield\"\nminAsteroids = 70\nmaxAsteroids = 900\n"},
            {"odf/other/tight.odf", "classLabel = \"asteroidfield\"\nfieldRadius = 20\n"},
        };
    }
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        GetCraftServices() = CraftServices();
        // An empty path is answered with false and leaves the output untouched; any other path
        // gives its spline point. TearDown clears the hook again.
        GetTacticalServices().pathPositionAt = [](const AiPath& path, float t, Vector3& out) {
            if (path.GetPointCount() == 0) return false;
            out = OverViewImp::GetPathPoint(path, t);
            return true;
        };
        m_file = (m_tree.Root() / "fields.sav").string();
    }
    // Most tests that make a belt with new leave it behind, so the paths are deleted here, first,
    // while the objects and the path hook are still in place.
    void TearDown() override {
        DeleteAllAiPaths();
        GetTacticalServices().pathPositionAt = nullptr;
        GetCraftServices() = CraftServices();
        ObjectWorld::TearDown();
    }
    // The cast is unchecked, so the file must name a class whose label is asteroidfield. Callers
    // do not delete the result.
    AsteroidField* Field(const char* file, const Vector3& at = Vector3Zero) {
        return static_cast<AsteroidField*>(BuildAt(file, 0, at));
    }
    // Cycles in which the field counts as drawn in the frame before.
    static void DrawnCycles(AsteroidField& f, int n, float dt = 0.033f) {
        for (int i = 0; i < n; ++i) {
            // Set before each cycle rather than once, so the run does not depend on the mark
            // outlasting a cycle.
            f.m_rendered = 1;
            Cycle(dt);
        }
    }
    // Row 3 of a rock's matrix is its position. The distance is taken from the origin, and a field
    // without rocks gives 0.
    static double LargestRadius(const AsteroidField& f) {
        double r = 0.0;
        for (const Asteroid& a : f.GetAsteroids())
            r = std::max(r, std::sqrt(a.matrix.GetRow(3).LengthSquared()));
        return r;
    }
    bool SaveAll(bool binary) {
        FileWriterDisk w(m_file);
        w.SetSavedGame(true);
        w.SetBinary(binary);
        return SaveAllObjects(w);
    }
    // The binary flag must match the one given to SaveAll. The old objects go with the closed
    // game, then all objects are read before ApplyFixups and the after-load pass run over them. A
    // field that refuses its record ends the load early with false.
    bool LoadAll(bool binary) {
        CloseGame();
        OpenGame();
        FileReader r(m_file);
        r.SetSavedGame(true);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        if (!GameObject::LoadAllObjects(r)) return false;
        r.ApplyFixups();
        return RestoreAllObjectsAfterLoad(true);
    }
    static std::vector<AsteroidField*> Fields() { return AsteroidField::GetList(); }
    std::string m_file;
};

TEST_F(FieldWorld, TheClassKeysSetHowManyRocksAFieldHas) {
    struct Case {
        const char* file;
        size_t fewest, most;
    };
    // The first file sets no counts and shows the default range of 7 to 10. A maximum below the
    // minimum is raised to it (6 and 2 give 6), and both ends are capped at 64 (70 and 900 give
    // 64).
    const Case cases[] = {{"mafield2.odf", 7, 10},
                          {"four.odf", 4, 4},
                          {"one.odf", 1, 1},
                          {"upside.odf", 6, 6},
                          {"huge.odf", 64, 64}};
    for (const Case& c : cases) {
        std::set<size_t> seen;
        for (int i = 0; i < 40; ++i) {
            const size_t n = Field(c.file)->GetAsteroids().size();
            EXPECT_GE(n, c.fewest) << c.file;
            EXPECT_LE(n, c.most) << c.file;
            seen.insert(n);
        }
        // Every size in the range must turn up: 10 - 7 + 1 = 4 different counts. With an even
        // draw, 40 builds miss one of them about four times in 100,000 runs.
        if (c.most > c.fewest) EXPECT_EQ(seen.size(), c.most - c.fewest + 1) << c.file;
    }
}

// No cycle runs between the two builds, so the draws have to move on from field to field and
// cannot hang on the class and the cycle alone.
TEST_F(FieldWorld, TwoFieldsOfOneClassInOneCycleGetDifferentRocks) {
    AsteroidField* a = Field("four.odf");
    AsteroidField* b = Field("four.odf");
    EXPECT_NE(a->GetAsteroids()[0].matrix.GetRow(3).x, b->GetAsteroids()[0].matrix.GetRow(3).x);
}

TEST_F(FieldWorld, AnUndrawnFieldKeepsItsRocksFrozenADrawnOneTumblesInsideItsSphere) {
    AsteroidField* f = Field("mafield2.odf");
    // A copy, because the field moves its rocks in place.
    const std::vector<Asteroid> start = f->GetAsteroids();
    for (int i = 0; i < 30; ++i) Cycle(0.033f);
    for (size_t i = 0; i < start.size(); ++i)
        EXPECT_EQ(f->GetAsteroids()[i].matrix.GetRow(3).x, start[i].matrix.GetRow(3).x) << i;

    const double reference = f->GetReferenceEnergy();
    LogCapture log;
    DrawnCycles(*f, 300);
    // 300 steps of 0.033 s, about 10 s of tumbling, must not drift far enough to set off the
    // energy warning.
    EXPECT_EQ(log.Finish().find("Total energy"), std::string::npos);
    double moved = 0.0;
    for (size_t i = 0; i < start.size(); ++i)
        moved += std::sqrt(
            Vector3DistanceSquared(f->GetAsteroids()[i].matrix.GetRow(3), start[i].matrix.GetRow(3)));
    EXPECT_GT(moved, 10.0);
    // Containment is a squared radius with 1 added, so the limit is the root of what is left after
    // taking the 1 off. A containment of 1 therefore means radius 0, which is the field with no
    // room for its rocks.
    EXPECT_LE(LargestRadius(*f), std::sqrt(f->GetContainment() - 1.0) + 1e-3);
    const AsteroidField::Energy e = f->ComputeEnergy();
    EXPECT_NEAR(e.total, reference, std::fabs(reference) * 0.02);
    EXPECT_NEAR(e.centre.Length(), 0.0, 1e-3);
}

// With one rock the centre of the field's mass is the rock itself, so holding that centre at the
// origin leaves the rock no other place and no speed.
TEST_F(FieldWorld, ASingleRockComesToRestAtTheCentre) {
    AsteroidField* f = Field("one.odf");
    ASSERT_EQ(f->GetAsteroids().size(), 1u);
    EXPECT_EQ(f->GetAsteroids()[0].velocity.LengthSquared(), 0.0);
    DrawnCycles(*f, 20);
    EXPECT_NEAR(f->GetAsteroids()[0].matrix.GetRow(3).Length(), 0.0, 1e-4);
}

TEST_F(FieldWorld, ARockMovedByHandIsWarnedOnceAndTheNewEnergyKept) {
    AsteroidField* f = Field("mafield2.odf");
    DrawnCycles(*f, 5);
    Asteroid& a = f->GetAsteroids()[0];
    // The added 40 makes the jump in energy large even when the rock was almost at rest.
    a.velocity = a.velocity * 4.0f + Vector3(40.0f, 0.0f, 0.0f);
    LogCapture log;
    DrawnCycles(*f, 30);
    const std::string text = log.Finish();
    const size_t first = text.find("Total energy of astroid field changed");
    ASSERT_NE(first, std::string::npos) << text;
    // A second warning would mean the old reference energy was kept, since each later step would
    // then differ from it again. The next check shows the reference now follows the changed rock.
    EXPECT_EQ(text.find("Total energy", first + 1), std::string::npos) << text;
    EXPECT_NEAR(f->ComputeEnergy().total, f->GetReferenceEnergy(), std::fabs(f->GetReferenceEnergy()) * 0.02);
}

TEST_F(FieldWorld, PlacementDrawsTheSameLockstepNumbersWithOrWithoutModels) {
    // Field has to find this same class object by name later, or the models put into it below
    // would have no effect.
    auto* c = static_cast<AsteroidFieldClass*>(GameObjectClass::BuildRuntimeClassByName("tight.odf"));
    ASSERT_NE(c, nullptr);
    auto drawsAfterTwoFields = [&] {
        g_syncRandom->Seed(99);
        Field("tight.odf");
        Field("tight.odf");
        // The next number after two builds shows how many were used: from the same seed, equal
        // results mean equally many draws. The range of a million makes a chance match unlikely.
        return g_syncRandom->Rand(1000000);
    };
    const uint32_t bare = drawsAfterTwoFields();
    // A rock bigger than the field: no room, so the rocks stay at the centre.
    auto* big = new Quarn3D_Database("bigrock", 1.0f);
    // Radius 30 against a field radius of 20 leaves no room. The sphere's centre lies off the
    // origin, yet the rock's modelRadius below is the plain 30.
    big->m_sphere = Sphere{Vector3(1.0f, 0.0f, 0.0f), 30.0f};
    for (Quarn3D_Database*& m : c->m_models) {
        // Each slot holds its own reference to the one shared database.
        big->AddRef();
        m = big;
    }
    const uint32_t modelled = drawsAfterTwoFields();
    EXPECT_EQ(modelled, bare);
    AsteroidField* f = Field("tight.odf");
    EXPECT_EQ(f->GetContainment(), 1.0f);
    EXPECT_EQ(LargestRadius(*f), 0.0);
    DrawnCycles(*f, 5);
    EXPECT_EQ(LargestRadius(*f), 0.0);
    EXPECT_EQ(f->GetAsteroids()[0].modelRadius, 30.0f);
}

// Both nodes hang under the same root, so the sprite node must be told apart by its type. The
// nodes belong to the database and are not deleted here.
TEST_F(FieldWorld, TheModelsSpriteNodesAreHidden) {
    auto* db = new Quarn3D_Database("glinting", 1.0f);
    db->AddRef();
    auto* root = new Quarn3D_Node(db, nullptr, "root");
    auto* glint = new Quarn3D_SpriteNode(db, root, "glint");
    auto* plain = new Quarn3D_Node(db, root, "plain");
    AsteroidFieldClass::HideSpriteNodes(db);
    EXPECT_TRUE(glint->GetFlags() & Quarn3D_Node::FLAG_HIDDEN);
    EXPECT_FALSE(plain->GetFlags() & Quarn3D_Node::FLAG_HIDDEN);
    db->Release();
}

TEST_F(FieldWorld, ThePathSplineRunsThroughThePointsAndHoldsItsEnds) {
    AiPath path("spline");
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(100, 0, 0), Vector3(200, 0, 0),
                             Vector3(200, 0, 0.0005f), Vector3(300, 0, 100)})
        path.AppendPoint(p);
    struct Case {
        float t;
        Vector3 expected;
    };
    // At 1.5 the Catmull-Rom weights give (-0 + 9*100 + 9*200 - 200) / 16 = 156.25. At 0.5 the
    // result 50 needs a point at -100 before the first; repeating the first point would give
    // 43.75. Points 2 and 3 almost coincide, and at 2.5 the plain weights would throw z to about
    // -6.25, so such a short piece has to hold its place. Outside 0 to 4 the end points are held.
    const Case cases[] = {
        {-1.0f, Vector3(0, 0, 0)},    {0.0f, Vector3(0, 0, 0)},       {1.0f, Vector3(100, 0, 0)},
        {0.5f, Vector3(50, 0, 0)},    {1.5f, Vector3(156.25f, 0, 0)}, {2.5f, Vector3(200, 0, 0)},
        {4.0f, Vector3(300, 0, 100)}, {9.0f, Vector3(300, 0, 100)},
    };
    for (const Case& c : cases) {
        const Vector3 p = OverViewImp::GetPathPoint(path, c.t);
        EXPECT_NEAR(p.x, c.expected.x, 1e-3f) << c.t;
        EXPECT_NEAR(p.z, c.expected.z, 1e-3f) << c.t;
    }
}

TEST_F(FieldWorld, ABeltIsLaidTwoFieldRadiiApartAndItsFieldsRoundTripBothSaveForms) {
    float spacing = 0.0f;
    ASSERT_TRUE(AsteroidFieldSpacing("mafield2.odf", spacing));
    EXPECT_EQ(spacing, 300.0f);
    EXPECT_FALSE(AsteroidFieldSpacing("testa.odf", spacing));

    AiPath* belt = new AiPath("Belt_T");
    belt->pathType = AiPath::TYPE_ASTEROID_BELT;
    belt->asteroid_belt_speed = 0.25f;
    belt->AppendPoint(Vector3(0, 0, 0));
    belt->AppendPoint(Vector3(1500, 0, 0));
    belt->LayAsteroidBelt();
    // 1500 units of path at a spacing of 300 give five fields.
    ASSERT_EQ(Fields().size(), 5u);
    for (AsteroidField* f : Fields()) {
        EXPECT_EQ(f->GetBelt(), belt);
        EXPECT_EQ(f->m_asteroid_belt_speed_coefficient, 0.25f);
        EXPECT_TRUE(f->IsPlannerObstacle());
    }
    const float t = Fields()[2]->m_closest_t_on_path;
    // The spline through two points is a straight, even line, so t is x / 1500. The tolerance of
    // 0.011 allows 16.5 units along the path.
    EXPECT_NEAR(t, Fields()[2]->GetTransformPosition().x / 1500.0f, 0.011f);

    // The second round saves what the text load produced, so the two forms are chained. The exact
    // comparison of t asks the text form to keep every bit of the float.
    for (bool binary : {false, true}) {
        ASSERT_TRUE(SaveAll(binary)) << binary;
        ASSERT_TRUE(LoadAll(binary)) << binary;
        ASSERT_EQ(Fields().size(), 5u) << binary;
        for (AsteroidField* f : Fields()) {
            EXPECT_EQ(f->GetBelt(), belt) << binary;
            EXPECT_EQ(f->m_asteroid_belt_speed_coefficient, 0.25f) << binary;
        }
        EXPECT_EQ(Fields()[2]->m_closest_t_on_path, t) << binary;
    }

    // A label no path has leaves the field without a belt.
    belt->SetLabel("Renamed");
    LogCapture log;
    // Reads the binary file the last round left. A belt that cannot be found does not fail the
    // load; the log names the label instead.
    ASSERT_TRUE(LoadAll(true));
    EXPECT_NE(log.Finish().find("\"Belt_T\""), std::string::npos);
    for (AsteroidField* f : Fields()) EXPECT_EQ(f->GetBelt(), nullptr);

    // The path going takes its fields with it.
    belt->SetLabel("Belt_T");
    ASSERT_TRUE(LoadAll(true));
    delete belt;
    // The fields are checked after one cycle, not directly after the delete.
    Cycle();
    EXPECT_TRUE(Fields().empty());
}

// The editor's drag ends with the field told it moved: a belted field takes
// its belt's nearest point again, a field without a belt stays as it was.
TEST_F(FieldWorld, AFieldMovedByTheEditorReanchorsToItsBelt) {
    AiPath* belt = new AiPath("Belt_M");
    belt->pathType = AiPath::TYPE_ASTEROID_BELT;
    belt->AppendPoint(Vector3(0, 0, 0));
    belt->AppendPoint(Vector3(1500, 0, 0));
    belt->LayAsteroidBelt();
    ASSERT_FALSE(Fields().empty());
    AsteroidField* field = Fields()[0];
    ASSERT_EQ(field->GetBelt(), belt);
    EXPECT_NEAR(field->m_closest_t_on_path, 0.0f, 0.011f);
    AsteroidField* loose = Field("four.odf", Vector3(0, 0, 3000));
    ASSERT_EQ(loose->GetBelt(), nullptr);

    // The belted field goes from about x = 0 to 750, halfway along, and 40 units off to the side.
    // The loose field gets the same move for comparison.
    for (AsteroidField* f : {field, loose}) {
        Matrix34 moved = f->GetMatrix();
        moved.SetRow(3, moved.GetRow(3) + Vector3(750, 0, 40));
        f->SetTransform(moved);
    }
    // Only the move itself: the anchor is the old one until told.
    EXPECT_NEAR(field->m_closest_t_on_path, 0.0f, 0.011f);
    const float looseT = loose->m_closest_t_on_path;
    field->OnEditorMoved();
    loose->OnEditorMoved();
    const Vector3 at = field->GetTransformPosition();
    EXPECT_NEAR(field->m_closest_t_on_path, at.x / 1500.0f, 0.011f);
    EXPECT_NEAR(field->m_asteroid_belt_time, field->m_closest_t_on_path, 1e-6f);
    // The offset runs from the nearest path point to the field: 40 sideways, and along the path at
    // most the 9 units by which the found point may miss.
    EXPECT_NEAR(field->m_closest_offset.z, 40.0f, 1e-3f);
    EXPECT_NEAR(field->m_closest_offset.x, 0.0f, 1500.0f * 0.006f);
    EXPECT_TRUE(field->IsPlannerObstacle());
    EXPECT_EQ(loose->GetBelt(), nullptr);
    EXPECT_EQ(loose->m_closest_t_on_path, looseT);
    EXPECT_FALSE(loose->IsPlannerObstacle());
}

TEST_F(FieldWorld, ABeltLabelLongerThanTheFileIsRefused) {
    AiPath* belt = new AiPath("Belt_T");
    belt->pathType = AiPath::TYPE_ASTEROID_BELT;
    belt->AppendPoint(Vector3(0, 0, 0));
    belt->AppendPoint(Vector3(100, 0, 0));
    belt->LayAsteroidBelt();
    ASSERT_TRUE(SaveAll(false));
    std::stringstream text;
    text << std::ifstream(m_file).rdbuf();
    std::string s = text.str();
    const size_t at = s.find("label_length");
    ASSERT_NE(at, std::string::npos);
    // The label Belt_T has six characters, so the first 6 after the key is the stored length. Only
    // the number grows; the label text stays, and the load must fail on the claimed length.
    const size_t value = s.find("6", at);
    s.replace(value, 1, "6000000");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // LoadAll opens it.
    std::ofstream(m_file, std::ios::binary) << s;
    LogCapture log;
    EXPECT_FALSE(LoadAll(false));
    EXPECT_NE(log.Finish().find("belt label"), std::string::npos);
}

}  // namespace

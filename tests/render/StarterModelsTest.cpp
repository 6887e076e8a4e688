// The starter models the build writes, read through the engine's model
// databases and the model-file reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_SceneMeshServices.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "core/Plane.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_LODControlNode.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Stream.h"

namespace {

// Texts reported through the engine's error and warning hooks since the last clear, shared by the
// tests below. Loading tests expect it to stay empty, while the truncation test expects it to
// fill. The `<< s_reports.front()` in those checks is evaluated only when the check fails, which
// is when there is a first entry to read.
std::vector<std::string> s_reports;
// Copies the text into a string of its own, so the report stays readable after the hook returns.
// The other two arguments are dropped.
void Capture(const char*, int, const char* text) { s_reports.push_back(text); }

// A file that can't be opened gives an empty vector and no error, so several callers first assert
// that the result isn't empty. Without that, two absent files would compare as equal.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const std::string kModels = std::string(PALISADE_DATA_DIR) + "/q3d/";

// Gives 18 names: the two models that aren't ships, then four classes for each of four races, such
// as "concord_scout". The rigs aren't in the list; their own test below builds their names.
std::vector<std::string> StarterNames() {
    std::vector<std::string> names = {"DEFAULT", "damagespikes"};
    for (const char* race : {"concord", "varrak", "sorvani", "skarn"})
        for (const char* cls : {"scout", "frigate", "cruiser", "starbase"})
            names.push_back(std::string(race) + "_" + cls);
    return names;
}

// Runs an engine over the built data folder without opening a device, so models load as geometry
// only. The global file system is swapped for the length of a test and put back afterwards.
class StarterModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedFs = g_pDataFileSystem;
        g_pDataFileSystem = new LFileSystem(PALISADE_DATA_DIR);
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        m_engine->m_errorHook = &Capture;
        m_engine->m_warningHook = &Capture;
        // The vector outlives a single test, so what an earlier test left in it must go before
        // this one checks it.
        s_reports.clear();
    }
    void TearDown() override {
        // Teardown runs backwards through SetUp: databases, engine, file system, and last the
        // saved global pointer. The engine is gone before the file system that its loads read
        // through.
        m_engine->DestroyAllDatabases();
        delete m_engine;
        delete g_pDataFileSystem;
        g_pDataFileSystem = m_savedFs;
    }
    // The cast is unchecked and relies on the lookup being limited to node elements. A null result
    // stays null through it, so callers test the pointer where a name may be absent. Casting
    // further to a mesh, light or LOD node is up to the caller, who must know what the name stands
    // for.
    Quarn3D_Node* Find(Quarn3D_Database* db, const char* name) {
        return static_cast<Quarn3D_Node*>(db->FindElement(name, QUARN3D_ELEMENT_NODE));
    }

    LFileSystem* m_savedFs = nullptr;
    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
};

TEST_F(StarterModelsTest, EveryModelLoadsWithoutAWarningAndShipsCarryTheirNodes) {
    for (const std::string& name : StarterNames()) {
        Quarn3D_Database* db = m_engine->AcquireDatabase(name.c_str(), 1.0f);
        ASSERT_NE(db, nullptr) << name;
        EXPECT_STREQ(db->GetName(), name.c_str());
        ASSERT_NE(db->GetRootNode(), nullptr);
        EXPECT_EQ(db->GetRootNode()->GetParent(), nullptr);
        // DEFAULT and damagespikes aren't ships: they have no underscore in their names and only
        // need to pass the general checks above.
        if (name.find('_') == std::string::npos || name == "damagespikes") continue;
        EXPECT_STREQ(db->GetRootNode()->GetName(), Quarn3D_InternName(name.c_str()));
        ASSERT_NE(db->m_hardpointsNode, nullptr) << name;
        EXPECT_NE(db->m_damageNode, nullptr);
        ASSERT_NE(db->m_lightsNode, nullptr);
        for (const char* n : {"hp_weapon_1", "hp_destroy_1", "hp_target_1", "hp_trail_1"})
            EXPECT_EQ(Find(db, n)->GetParent(), db->m_hardpointsNode) << n;
        for (const char* n : {"engines", "shields", "sensors", "in_core", "crew", "target", "plasmalrg"})
            EXPECT_NE(Find(db, n), nullptr) << n;
        EXPECT_EQ(Find(db, "plasmalrg")->GetParent(), Find(db, "engines"));
        auto* lod = static_cast<Quarn3D_LODControlNode*>(Find(db, "geometry"));
        ASSERT_EQ(lod->GetNodeType(), QUARN3D_NODE_LOD);
        ASSERT_EQ(lod->GetLevels().size(), 3u);
        // Level 0, shown farthest away, is the coarsest.
        EXPECT_STREQ(lod->GetLevels()[0].node->GetName(), "hull_lod2");
        EXPECT_STREQ(lod->GetLevels()[2].node->GetName(), "hull_lod0");
        // The comparison is strict, so two levels with the same triangle count fail: each step
        // towards level 2 has to add detail.
        EXPECT_LT(lod->GetLevels()[0].triangles, lod->GetLevels()[1].triangles) << name;
        EXPECT_LT(lod->GetLevels()[1].triangles, lod->GetLevels()[2].triangles) << name;
        // Every hull level has its team-coloured region, its panels and its
        // self-lit parts.
        for (const auto& level : lod->GetLevels()) {
            const auto* mesh = static_cast<Quarn3D_Mesh*>(level.node);
            // Face groups are checked by position, so the order in which the model is written
            // matters: the team region must come first and the group with flag 0x1 last. The
            // middle group is only counted.
            ASSERT_EQ(mesh->faceGroups.size(), 3u) << name;
            EXPECT_TRUE(mesh->faceGroups[0]->GetLightingMaterial()->m_flags &
                        Quarn3D_LightingMaterial::FLAG_TEAM);
            EXPECT_TRUE(mesh->faceGroups[2]->GetLightingMaterial()->m_flags & 0x1u) << name;
        }
        int lights = 0;
        for (Quarn3D_Node* c = db->m_lightsNode->GetFirstChild(); c; c = c->GetNextSibling()) ++lights;
        EXPECT_EQ(lights, 2);
        EXPECT_NE(db->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_CHANNEL), nullptr);
        auto* team = static_cast<Quarn3D_LightingMaterial*>(
            db->FindElement("team_hull", QUARN3D_ELEMENT_LIGHTING_MATERIAL));
        ASSERT_NE(team, nullptr);
        EXPECT_TRUE(team->m_flags & Quarn3D_LightingMaterial::FLAG_TEAM);
        // A box with no depth along z would mean that the bounds were never filled in from the
        // geometry.
        EXPECT_GT(db->m_boxMax.z - db->m_boxMin.z, 0.0f);
    }
    // Checked once after the loop, so a report from one of the 18 loads is still there to fail the
    // test and be printed.
    EXPECT_TRUE(s_reports.empty()) << s_reports.front();
    EXPECT_TRUE(Find(m_engine->AcquireDatabase("damagespikes", 1.0f), "spikes")->IsMesh());
}

// Every generated mesh is closed and faces out: each edge is crossed once
// each way by the faces beside it (hard and smooth edges alike share their
// positions), and the enclosed volume, taken with the faces' own sides, is
// positive.
TEST_F(StarterModelsTest, GeneratedMeshesAreClosedAndFaceOut) {
    for (const std::string& name : StarterNames()) {
        Quarn3D_Database* db = m_engine->AcquireDatabase(name.c_str(), 1.0f);
        ASSERT_NE(db, nullptr) << name;
        int meshes = 0;
        for (Quarn3D_Node* n = db->GetFirstNode(); n; n = db->GetNextNode(n)) {
            auto* mesh = dynamic_cast<Quarn3D_Mesh*>(n);
            if (!mesh) continue;
            using Point = std::tuple<float, float, float>;
            // Counts directed edges by the positions of their ends, not by corner index. Corners
            // that differ only in normal or texture coordinates therefore still meet, but
            // positions must match to the last bit.
            std::map<std::pair<Point, Point>, int> edges;
            // Sums p0 . (p2 x p1), six times the signed volume of the tetrahedron from the origin
            // to each face. For the face (1,0,0), (0,0,1), (0,1,0) the term is 1; the other three
            // faces of that tetrahedron pass through the origin and add 0, giving 6 x 1/6. Only
            // the sign matters here, so the factor six stays in.
            double volume = 0.0;
            for (const Quarn3D_FaceGroup* g : mesh->faceGroups)
                for (const Quarn3D_FaceGroup::Face& f : g->faces) {
                    // A face holds corner indices, and a corner holds the position index, so two
                    // lookups lead to each point.
                    Vector3 p[3];
                    for (int k = 0; k < 3; ++k)
                        p[k] = mesh->positions[size_t(g->corners[size_t(f.c[k])].positionIndex)];
                    // The engine's front side: (p2 - p0) x (p1 - p0) points out.
                    const Vector3 c = Vector3Cross(p[2], p[1]);
                    volume += double(p[0].x) * c.x + double(p[0].y) * c.y + double(p[0].z) * c.z;
                    for (int k = 0; k < 3; ++k) {
                        const Vector3 &a = p[k], &b = p[(k + 1) % 3];
                        // The modulo closes the triangle: k = 2 gives the edge from p[2] back to
                        // p[0].
                        ++edges[{Point(a.x, a.y, a.z), Point(b.x, b.y, b.z)}];
                    }
                }
            for (const auto& [edge, count] : edges) {
                // A missing face leaves an edge with no reverse, and a flipped face runs along its
                // neighbour's edge in the same direction, so the counts differ. Counts are
                // compared with each other and not with 1, so two closed parts touching along one
                // edge, with 2 each way, still pass.
                const auto back = edges.find({edge.second, edge.first});
                ASSERT_TRUE(back != edges.end() && back->second == count)
                    << name << " " << mesh->GetName() << ": an open or doubled edge from ("
                    << std::get<0>(edge.first) << ", " << std::get<1>(edge.first) << ", "
                    << std::get<2>(edge.first) << ") to (" << std::get<0>(edge.second) << ", "
                    << std::get<1>(edge.second) << ", " << std::get<2>(edge.second) << ")";
            }
            EXPECT_GT(volume, 0.0) << name << " " << mesh->GetName();
            ++meshes;
        }
        // Without this a model that held no mesh at all would pass, since the checks above would
        // never run.
        EXPECT_GT(meshes, 0) << name;
    }
}

// Triangle budgets at the highest detail: what a scout, a frigate, a cruiser
// and a station show with every part on.
TEST_F(StarterModelsTest, ShipsStayWithinTheirTriangleBudgets) {
    const struct {
        const char* cls;
        int budget;
    } kBudgets[] = {{"scout", 1000}, {"frigate", 2000}, {"cruiser", 3000}, {"starbase", 8000}};
    for (const char* race : {"concord", "varrak", "sorvani", "skarn"})
        for (const auto& b : kBudgets) {
            Quarn3D_Instance ship;
            ship.SetModel((std::string(race) + "_" + b.cls).c_str());
            // A model that can't be found is replaced by DEFAULT, which could slip under the
            // budget unnoticed. Checking the name first makes sure the ship itself is measured.
            ASSERT_STREQ(ship.GetDatabase()->GetName(), (std::string(race) + "_" + b.cls).c_str());
            // Detail 4 stands for the highest setting and 0 for the lowest. The low count must be
            // strictly smaller, so a ship that ignores the setting fails.
            const int top = ship.GetTriangleCount(4), bottom = ship.GetTriangleCount(0);
            EXPECT_LE(top, b.budget) << race << " " << b.cls;
            EXPECT_LT(bottom, top) << race << " " << b.cls;
        }
}

// Rays from outside hit a starter ship's hull from its front: the first hit
// or the nearest, with the normal pointing back out.
TEST_F(StarterModelsTest, RaysHitAStarterShipFromOutside) {
    Quarn3D_Instance ship;
    ship.SetModel("concord_cruiser");
    Matrix34 at = Matrix34Identity;
    // Row 3 holds the translation. With the ship at z = 500, a ray at world z = 503 crosses the
    // hull at its own z = 3, the height at which the side is looked up below.
    at.SetRow(3, Vector3(0.0f, 0.0f, 500.0f));
    ship.SetTransform(at);
    // The hull's side where the ray crosses it: its ring of sections
    // nearest z = 3, near y = 0, at the highest detail.
    auto* hull = static_cast<Quarn3D_Mesh*>(Find(ship.GetDatabase(), "hull_lod0"));
    ASSERT_NE(hull, nullptr);
    float side = 0.0f;
    // Takes the largest x among vertices within 1 of z = 3 and 1.5 of y = 0. If none lie there,
    // side stays 0 and the assertion after the loop stops the test before a meaningless
    // comparison.
    for (const Vector3& p : hull->positions)
        if (std::fabs(p.z - 3.0f) < 1.0f && std::fabs(p.y) < 1.5f) side = std::max(side, p.x);
    ASSERT_GT(side, 2.0f);
    const Vector3 start(100.0f, 0.0f, 503.0f), end(0.0f, 0.0f, 503.0f);
    float fraction = -1.0f;
    Vector3 normal;
    ASSERT_TRUE(ship.RaycastSegment(start, end, &fraction, &normal));
    // The fraction runs from start to end over 100 units. A side at x = 10 would be met after 90
    // of them, at 0.9, and the tolerance of 0.01 allows one unit of error.
    EXPECT_NEAR(fraction, (100.0f - side) / 100.0f, 0.01f);
    EXPECT_GT(normal.x, 0.9f);
    EXPECT_LT(std::fabs(normal.y), 0.3f);
    // Both outputs are optional: a caller that only wants to know whether there is a hit passes
    // null for each.
    EXPECT_TRUE(ship.RaycastSegment(start, end, nullptr, nullptr));
    // From inside out nothing is hit; beside the ship neither.
    EXPECT_FALSE(ship.RaycastSegment(Vector3(0.0f, 0.0f, 503.0f), start, &fraction, nullptr));
    // This segment runs parallel to the first but 60 units up in y, so it passes clear of the
    // hull.
    EXPECT_FALSE(ship.RaycastSegment(Vector3(100.0f, 60.0f, 508.0f), Vector3(0.0f, 60.0f, 508.0f), &fraction,
                                     nullptr));
    EXPECT_TRUE(s_reports.empty()) << s_reports.front();
}

// A ray through a tree of two ships finds the nearer one, whichever the
// tree tests first.
TEST_F(StarterModelsTest, AnInstanceTreeGivesTheNearestShip) {
    Quarn3D_InstallSceneMeshServices(m_engine);
    Quarn3D_Instance near, far;
    for (Quarn3D_Instance* ship : {&near, &far}) ship->SetModel("concord_cruiser");
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(0.0f, 0.0f, 200.0f));
    near.SetTransform(at);
    at.SetRow(3, Vector3(0.0f, 0.0f, 400.0f));
    far.SetTransform(at);
    // The array order is reversed for the second pass, so a search that stopped at its first hit
    // would return the far ship in one of the two.
    for (bool nearFirst : {true, false}) {
        std::array<Quarn3D_Instance*, 2> ships{&near, &far};
        if (!nearFirst) std::swap(ships[0], ships[1]);
        Quarn3D_AxisAlignedBSP* tree = BuildInstanceTree(ships.data(), 2);
        ASSERT_NE(tree, nullptr);
        BSPRay ray;
        ray.start = Vector3(0.0f, 0.0f, 0.0f);
        // The ray is 1000 long, so the ships' origins lie at fractions 0.2 and 0.4. A result under
        // 0.2 can only come from the near ship.
        ray.end = Vector3(0.0f, 0.0f, 1000.0f);
        ray.flags = BSPRay::FLAG_NEAREST;
        ASSERT_TRUE(RaycastInstanceTree(tree, ray, ships.data(), 2));
        // The near ship's stern, short of 200 along z.
        EXPECT_LT(ray.bestFraction, 0.2f);
        // The ray travels along +z, so a surface facing back towards its start has a normal with
        // negative z.
        EXPECT_LT(ray.hitNormal.z, 0.0f);
        Quarn3D_AxisAlignedBSP::Free(tree);
    }
    Quarn3D_RemoveSceneMeshServices();
}

TEST_F(StarterModelsTest, AMissingModelGivesDefault) {
    Quarn3D_Database* db = m_engine->AcquireDatabase("no_such_ship", 1.0f);
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->GetName(), "DEFAULT");
}

TEST_F(StarterModelsTest, ScaleDoublesVerticesAndPositionsButNotLightRanges) {
    // Read straight from the file and not through AcquireDatabase, so the same model can be held
    // at two scales under two names. The test owns both results and deletes them itself.
    Quarn3D_Database* one = Quarn3D_ReadModelFile((kModels + "concord_scout.q3d").c_str(), 1.0f, "a");
    Quarn3D_Database* two = Quarn3D_ReadModelFile((kModels + "concord_scout.q3d").c_str(), 2.0f, "b");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    auto* m1 = static_cast<Quarn3D_Mesh*>(Find(one, "hull_lod0"));
    auto* m2 = static_cast<Quarn3D_Mesh*>(Find(two, "hull_lod0"));
    ASSERT_EQ(m1->positions.size(), m2->positions.size());
    // Exact equality is intended: doubling an ordinary float only changes its exponent, so no
    // rounding can creep in.
    for (size_t i = 0; i < m1->positions.size(); ++i)
        EXPECT_EQ(m1->positions[i].z * 2.0f, m2->positions[i].z);
    EXPECT_EQ(Find(one, "engines")->GetLocalMatrix().m[3][2] * 2.0f,
              Find(two, "engines")->GetLocalMatrix().m[3][2]);
    auto* l1 = static_cast<Quarn3D_Light*>(Find(one, "light_point"));
    auto* l2 = static_cast<Quarn3D_Light*>(Find(two, "light_point"));
    EXPECT_EQ(l1->m_range, l2->m_range);
    delete one;
    delete two;
}

TEST_F(StarterModelsTest, MeshesWrittenBackGiveTheSameBytes) {
    // Texture references and materials go back out by the engine's names.
    Quarn3D_InstallSceneMeshServices(m_engine);
    Quarn3D_CreateBuiltinMaterials();
    for (const char* name : {"concord_cruiser", "damagespikes"}) {
        const std::vector<uint8_t> file = FileBytes(kModels + name + ".q3d");
        ASSERT_FALSE(file.empty());
        Quarn3D_BinaryFileStream in;
        in.OpenMemory(file.data(), file.size(), name);
        // The file is read piece by piece here and not by the model reader, because the test needs
        // the stream's position after each node. The calls must follow the file's order: header,
        // material count, materials, node count, nodes.
        auto* db = new Quarn3D_Database(name, 1.0f);
        in.SetDatabase(db);
        ASSERT_EQ(in.ReadHeader(), 0);
        const uint16_t materials = in.ReadU16();
        for (int i = 0; i < materials; ++i) in.ReadLightingMaterial();
        const uint16_t nodes = in.ReadU16();
        int meshes = 0;
        for (int i = 0; i < nodes; ++i) {
            ASSERT_EQ(in.ReadNode(1.0f), 0);
            // Offset just past the node that was read. With 1000 bytes in the file and 400
            // remaining it is 600; a written body of 150 bytes is then compared with bytes 450 to
            // 599.
            const size_t end = file.size() - size_t(in.Remaining());
            Quarn3D_Node* node = db->GetFirstNode();
            for (Quarn3D_Node* n = node; n; n = db->GetNextNode(n)) node = n;  // the newest node
            if (!node->IsMesh()) continue;
            Quarn3D_MemoryStream out;
            node->Write(out);
            const std::vector<uint8_t>& body = out.Bytes();
            // Keeps the subtraction below from wrapping, which would put the iterator outside the
            // file's bytes.
            ASSERT_LE(body.size(), end);
            const auto at = file.begin() + long(end - body.size());
            // Reporting the first differing byte points to the field that was written differently,
            // which a plain comparison of the vectors would not.
            const auto diff = std::mismatch(body.begin(), body.end(), at);
            EXPECT_EQ(diff.first, body.end()) << name << " " << node->GetName() << " differs at body byte "
                                              << (diff.first - body.begin()) << " of " << body.size();
            ++meshes;
        }
        EXPECT_GT(meshes, 0);
        delete db;
    }
    Quarn3D_RemoveSceneMeshServices();
    Quarn3D_DestroyMaterials(nullptr);
}

TEST_F(StarterModelsTest, EveryPrefixOfAGeneratedModelIsRefused) {
    for (const char* name : {"DEFAULT", "damagespikes", "concord_scout"}) {
        const std::vector<uint8_t> file = FileBytes(kModels + name + ".q3d");
        ASSERT_FALSE(file.empty());
        // The larger model in steps, every byte of the small ones.
        const size_t step = file.size() > 20000 ? 97 : 1;
        // n stops short of the full size, so the complete and valid file is never tried. It starts
        // at 0, so empty input has to be refused too. At a step of 97 a 30000-byte file gives 310
        // prefixes.
        for (size_t n = 0; n < file.size(); n += step) {
            // Cleared for each prefix, so the check below proves that this very refusal was
            // reported and not an earlier one.
            s_reports.clear();
            EXPECT_EQ(Quarn3D_ReadModelMemory(file.data(), n, 1.0f, name), nullptr) << n;
            EXPECT_FALSE(s_reports.empty()) << n;
        }
        // A refused read must not leave a partly built database registered with the engine.
        EXPECT_EQ(m_engine->GetDatabaseCount(), 0);
    }
}

TEST_F(StarterModelsTest, TheModelsAreTheSameEachRunAndQ3DInfoOfDefaultIsKnown) {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place. The same buffer then names the folder.
    char folder[] = "/tmp/palisade_make_models_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string bin = PALISADE_BINARY_DIR;
    ASSERT_EQ(std::system((bin + "/make_models " + folder).c_str()), 0);
    for (const std::string& name : StarterNames())
        EXPECT_EQ(FileBytes(std::string(folder) + "/" + name + ".q3d"), FileBytes(kModels + name + ".q3d"))
            << name;
    std::system((std::string("rm -rf ") + folder).c_str());

    const std::string out = testing::TempDir() + "q3dinfo_default.txt";
    ASSERT_EQ(std::system((bin + "/q3dinfo " + kModels + "DEFAULT.q3d > " + out).c_str()), 0);
    // The expected text is kept in the source tree and compared byte for byte, so a deliberate
    // change to the tool's output or to the DEFAULT model needs this file updated with it.
    const std::vector<uint8_t> expected =
        FileBytes(std::string(PALISADE_SOURCE_DIR) + "/tests/render/q3dinfo_DEFAULT.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(FileBytes(out), expected);
    // A refused file: exit 1 with the reader's message.
    const std::string bad = testing::TempDir() + "bad.q3d";
    FILE* f = fopen(bad.c_str(), "wb");
    // fputs stops at the first zero byte, so the file holds just the ten characters before it.
    fputs("Quarn3D_SW\x00\x00", f);
    fclose(f);
    // system returns a wait status and not the exit code itself, so the code has to be taken out
    // with WEXITSTATUS before it is compared with 1.
    EXPECT_EQ(WEXITSTATUS(std::system((bin + "/q3dinfo " + bad + " 2>/dev/null").c_str())), 1);
}

// The panel textures come out the same on every run, and q3dinfo reads every
// starter model the build writes.
TEST_F(StarterModelsTest, TheHullTexturesAreTheSameEachRunAndQ3DInfoReadsEveryModel) {
    char folder[] = "/tmp/palisade_make_hull_textures_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string bin = PALISADE_BINARY_DIR;
    ASSERT_EQ(std::system((bin + "/make_hull_textures " + folder).c_str()), 0);
    for (const char* race : {"concord", "varrak", "sorvani", "skarn"})
        for (const char* kind : {"_hull", "_team", "_glow", "_hull_n"}) {
            const std::string name = std::string(race) + kind + ".tga";
            const std::vector<uint8_t> made = FileBytes(std::string(folder) + "/" + name);
            // An 18-byte TGA header and 256 x 256 pixels of three bytes make 196626 bytes. The
            // check also catches a texture that was never written, which would read as empty.
            EXPECT_EQ(made.size(), 18u + 256u * 256u * 3u) << name;
            EXPECT_EQ(made, FileBytes(std::string(PALISADE_DATA_DIR) + "/textures/" + name)) << name;
        }
    std::system((std::string("rm -rf ") + folder).c_str());
    for (const std::string& name : StarterNames())
        EXPECT_EQ(std::system((bin + "/q3dinfo " + kModels + name + ".q3d > /dev/null").c_str()), 0) << name;
}

}  // namespace

// Without a device a model loads with its geometry but no mesh buffers.
TEST_F(StarterModelsTest, HeadlessLoadsBuildNoMeshBuffers) {
    Quarn3D_Database* db = m_engine->AcquireDatabase("concord_cruiser", 1.0f);
    ASSERT_NE(db, nullptr);
    int meshes = 0;
    for (Quarn3D_Node* n = db->GetFirstNode(); n; n = db->GetNextNode(n))
        if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(n)) {
            ++meshes;
            // The positions must be there even though the buffer isn't: the geometry tests and ray
            // casts above work from them without a device.
            EXPECT_FALSE(mesh->positions.empty()) << n->GetName();
            EXPECT_EQ(mesh->geometryBuffer, nullptr) << n->GetName();
        }
    EXPECT_GT(meshes, 0);
}

// A construction rig's model: six drone bays under its hardpoints, and two
// doors that are the model's one animation. Played forward once (the rig's
// mode 2) they swing from shut up and out; played backward once (mode 4)
// they end shut; at rest they stand shut.
TEST_F(StarterModelsTest, ARigsDoorsOpenInModeTwoAndEndShutInModeFour) {
    constexpr int32_t kOpening = 2, kClosing = 4;
    for (const char* race : {"concord", "varrak", "sorvani", "skarn"}) {
        SCOPED_TRACE(race);
        const std::string name = std::string(race) + "_rig";
        Quarn3D_Database* db = m_engine->AcquireDatabase(name.c_str(), 1.0f);
        ASSERT_NE(db, nullptr);
        ASSERT_STREQ(db->GetRootNode()->GetName(), Quarn3D_InternName(name.c_str()));
        ASSERT_NE(db->m_hardpointsNode, nullptr);
        Quarn3D_Node* doors[2] = {Find(db, "door_port"), Find(db, "door_starboard")};
        ASSERT_TRUE(doors[0] && doors[1]);
        for (int n = 1; n <= 6; ++n) {
            Quarn3D_Node* bay = Find(db, ("hp_bay_" + std::to_string(n)).c_str());
            ASSERT_NE(bay, nullptr) << n;
            EXPECT_EQ(bay->GetParent(), db->m_hardpointsNode);
            EXPECT_LT(bay->GetLocalMatrix().GetRow(3).y, doors[0]->GetLocalMatrix().GetRow(3).y)
                << "bay " << n << " lies under the doors";
        }
        int channels = 0;
        for (auto* c = db->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_CHANNEL); c;
             c = db->GetNextAnimationChannel(static_cast<Quarn3D_AnimationChannel*>(c)))
            ++channels;
        // One channel for each door. Since play drives every channel in the database, a further
        // one would be moved along with the doors.
        EXPECT_EQ(channels, 2) << "the doors are the one animation";
        // How far a door's panel points up: 0 shut.
        const auto play = [&](int32_t flags, float t) {
            // Sets each channel to time t under the given mode, so both doors are posed together
            // and the checks can read their local matrices straight afterwards.
            for (auto* c = static_cast<Quarn3D_AnimationChannel*>(
                     db->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_CHANNEL));
                 c; c = db->GetNextAnimationChannel(c))
                c->m_reference.Play(t, 0.0f, flags, nullptr);
        };
        // A panel reaches from its hinge to the spine: the port one along
        // its frame's +x, the starboard one along -x.
        const auto panel = [&](int door) {
            // Row 0 is the frame's x axis as seen from the parent. Negating it for the starboard
            // door makes both results point from hinge to spine, so one set of checks serves both.
            return doors[door]->GetLocalMatrix().GetRow(0) * (door == 0 ? 1.0f : -1.0f);
        };
        const auto up = [&](int door) { return panel(door).y; };
        // Read before anything has been played, so this is the pose stored in the file.
        EXPECT_NEAR(up(0), 0.0f, 1e-5f) << "shut at rest";
        EXPECT_NEAR(up(1), 0.0f, 1e-5f);
        const struct {
            const char* what;
            int32_t mode;
            float seconds;
            bool open;
        } rows[] = {
            {"opening starts shut", kOpening, 0.0f, false},
            {"opening ends open and stays", kOpening, 5.0f, true},
            {"closing starts open", kClosing, 0.0f, true},
            {"closing ends shut and stays", kClosing, 5.0f, false},
        };
        // The rows run in order on the same doors. Five seconds is meant to lie past the end of
        // the swing, so those rows show that the last pose is held and not wrapped round to the
        // start.
        for (const auto& row : rows) {
            play(row.mode, row.seconds);
            for (int door = 0; door < 2; ++door)
                if (row.open) {
                    // For a unit axis, y above 0.9 means a swing of more than about 64 degrees.
                    // The sign check after it asks for more: shut, the port panel points along +x,
                    // so a negative x means it has gone past upright.
                    EXPECT_GT(up(door), 0.9f) << row.what << " door " << door;
                    // Each swings out to its own side.
                    EXPECT_LT(panel(door).x * (door == 0 ? 1.0f : -1.0f), 0.0f);
                } else {
                    EXPECT_NEAR(up(door), 0.0f, 1e-4f) << row.what << " door " << door;
                }
        }
    }
    EXPECT_TRUE(s_reports.empty()) << s_reports.front();
}

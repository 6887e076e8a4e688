/*
 * Checks how meshes are read, written, welded, merged, buffered, drawn and hit by rays. The
 * reading tests build geometry records byte by byte in a memory stream, rewind it at a chosen
 * version and compare the resulting mesh. The drawing tests replace entries in the global mesh
 * services table with lambdas that log into static variables, so a test must empty its log and set
 * its hooks before it renders. Pointers handed out as effects or instances there are only tags,
 * never real objects. Shared scene matrices that a test changes are put back at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cmath>

#include "MeshFixture.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_MeshVB.h"

namespace {

using SimpleMeshTest = MeshFixture;

// A geometry record of the given version: three positions, one face group.
void WriteRecord(MemoryStream& s, float version, uint32_t flags, const Vector3& normal) {
    // The version decides which fields exist. A 2.0 record has flags and the reserved word but no
    // normal count, and ends with three extra words; a 2.02 record has the normal count and lacks
    // those words.
    if (version >= 1.93f) s.U32(flags);
    if (version >= 1.91f) s.U16(7);  // reserved
    s.U16(3);
    if (version >= 2.02f) s.U16(3);
    s.U16(3);
    s.U16(1);
    const Vector3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const Vector3& v : p) {
        s.F(v.x);
        s.F(v.y);
        s.F(v.z);
    }
    // The normal count above is written from 2.02 whatever the flags say, but the normals
    // themselves follow only when this bit is set.
    if (flags & Quarn3D_SimpleMesh::FLAG_STORED_NORMALS)
        for (int i = 0; i < 3; ++i) {
            s.F(normal.x);
            s.F(normal.y);
            s.F(normal.z);
        }
    for (int i = 0; i < 3; ++i) {
        s.F(0.5f * i);
        s.F(0.25f);
    }
    // The face group (no materials).
    s.U16(1);
    // The face is three 16-bit corner numbers. After it comes a 32-bit corner count, then the
    // corners: position and texture coordinate index before 2.02, with a normal index between them
    // from 2.02.
    for (int i = 0; i < 3; ++i) s.U16(uint16_t(i));
    s.U32(3);
    for (int i = 0; i < 3; ++i) {
        s.U16(uint16_t(i));
        if (version >= 2.02f) s.U16(uint16_t(i));
        s.U16(uint16_t(i));
    }
    for (int i = 0; i < 6; ++i) s.F(0.0f);
    s.U32(0);
    s.U32(0);
    s.U16(0);
    s.WriteU8(2);  // cull mode
    // Only records below 2.01 end with these words, so of the versions used here only 2.0 has
    // them. A reader that ignored them would fail the AtEnd check.
    if (version < 2.01f) {
        s.U16(2);
        s.U16(9);
        s.U16(9);
    }
    // The version given here is the one the reader goes by, so a record can be written in one
    // layout and read as another.
    s.Rewind(version);
}

TEST_F(SimpleMeshTest, NormalsByVersion) {
    struct Case {
        float version;
        uint32_t flags;
        float z;
    };
    // Both records store the same normal (0, 0, 1). Read as 2.02 it comes out negated, read as
    // 2.03 it stays as stored, so the sign change lies exactly between these two versions.
    const Case cases[] = {{2.02f, 0x10, -1.0f}, {2.03f, 0x10, 1.0f}};
    for (const Case& c : cases) {
        MemoryStream s;
        WriteRecord(s, c.version, c.flags, Vector3(0, 0, 1));
        Quarn3D_SimpleMesh mesh;
        ASSERT_EQ(mesh.Read(s, false), 0) << c.version;
        // Being at the end proves that each written byte was consumed. A field read under the
        // wrong version would leave bytes over even if the values checked below happened to match.
        EXPECT_TRUE(s.AtEnd());
        EXPECT_EQ(mesh.normals[2].z, c.z) << c.version;
        EXPECT_EQ(mesh.cullMode, 2);
        EXPECT_EQ(mesh.reserved, 7);
    }
    // 2.0: no normal count, normals as many as positions and computed by a
    // build with mask 0x1.
    MemoryStream s;
    // With flags 0 no normals are in the record, yet Read must still size the array to the three
    // positions so that the build has somewhere to put its results.
    WriteRecord(s, 2.0f, 0, Vector3());
    Quarn3D_SimpleMesh mesh;
    ASSERT_EQ(mesh.Read(s, false), 0);
    EXPECT_TRUE(s.AtEnd());
    ASSERT_EQ(mesh.normals.size(), 3u);
    mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_GEOMETRY | Quarn3D_SimpleMesh::BUILD_PREPARE |
                      Quarn3D_SimpleMesh::BUILD_PLANES);
    // Face (0,1,2): normal (P2 - P0) x (P1 - P0) = -z.
    EXPECT_FLOAT_EQ(mesh.normals[0].z, -1.0f);
    EXPECT_EQ(mesh.totalFaces, 1);

    // Writing always stores normals.
    MemoryStream out;
    // Write changes the mesh as well as the stream: this mesh was read with flags 0 and has the
    // stored-normals bit afterwards.
    ASSERT_TRUE(mesh.Write(out, false));
    EXPECT_TRUE(mesh.flags & Quarn3D_SimpleMesh::FLAG_STORED_NORMALS);
    // 2.06 lies above the 2.02 case that negates normals, so the computed -1 must come back with
    // its sign unchanged.
    out.Rewind(2.06f);
    Quarn3D_SimpleMesh back;
    ASSERT_EQ(back.Read(out, false), 0);
    EXPECT_TRUE(back.flags & Quarn3D_SimpleMesh::FLAG_STORED_NORMALS);
    EXPECT_FLOAT_EQ(back.normals[0].z, -1.0f);
    EXPECT_TRUE(out.AtEnd());
}

TEST_F(SimpleMeshTest, BeforeVersion194MaterialsComeFromTheMeshRecord) {
    struct Case {
        uint32_t flags;
        const char* material;
    };
    // The records differ only in the flags. Bit 0x4 makes the group take "self_illuminating" in
    // place of the material named in the record; without it the name "plating" is used.
    for (const Case& c : {Case{0x4, "self_illuminating"}, Case{0, "plating"}}) {
        MemoryStream s(1.93f);
        s.Str("plating");
        s.U32(c.flags);
        // The count covers the two name and number pairs that follow, which end up as the diffuse
        // and normal textures in that order. The third name stands outside the count and must be
        // read past without effect.
        s.U32(2);
        s.Str("hull");
        s.U32(0);
        s.Str("hull_n");
        s.U32(0);
        s.Str("dropped");
        s.U16(0);  // reserved
        // This layout has three counts: positions, texture coordinates and face groups. There is
        // none for normals, as these versions tie normals to positions.
        s.U16(3);
        s.U16(3);
        s.U16(1);
        // The remainders give the points (0, 1, 2), (3, 0, 1) and (2, 3, 0), three different
        // positions that don't lie on one line.
        for (int i = 0; i < 9; ++i) s.F(float(i % 4));
        for (int i = 0; i < 6; ++i) s.F(0.0f);
        s.U16(1);        // one face of inline (position, texture coordinate) pairs
        s.Str(nullptr);  // its lighting material: the default
        for (int i = 0; i < 3; ++i) {
            s.U16(uint16_t(i));
            s.U16(uint16_t(i));
        }
        s.WriteU8(1);
        s.U16(0);
        s.Rewind(1.93f);
        Quarn3D_SimpleMesh mesh;
        // The second argument is true here and false for the bare geometry records above: it tells
        // Read that the material and texture header comes first.
        ASSERT_EQ(mesh.Read(s, true), 0);
        EXPECT_TRUE(s.AtEnd());
        const Quarn3D_FaceGroup& g = *mesh.faceGroups[0];
        EXPECT_EQ(AsFake(g.textures.diffuse)->name, "hull");
        EXPECT_EQ(AsFake(g.textures.normal)->name, "hull_n");
        EXPECT_EQ(g.GetTextureMaterial(),
                  reinterpret_cast<Quarn3D_TextureMaterial*>(FakeMaterial(c.material)));
    }
}

TEST_F(SimpleMeshTest, CutOffOrCorruptRecordIsRefused) {
    MemoryStream s;
    WriteRecord(s, 2.06f, 0, Vector3());
    // 2.06 reads face corners as u32: the 2.02-style record is garbage there.
    s.Rewind(2.06f);
    Quarn3D_SimpleMesh mesh;
    EXPECT_EQ(mesh.Read(s, false), 1);
    MemoryStream cut;
    WriteRecord(cut, 2.03f, 0, Vector3());
    // Half of a well-formed record is left, so the data runs out partway and Read has to return 1
    // instead of carrying on with a partial mesh.
    cut.bytes.resize(cut.bytes.size() / 2);
    Quarn3D_SimpleMesh m2;
    EXPECT_EQ(m2.Read(cut, false), 1);
}

TEST_F(SimpleMeshTest, WeldMergesIntoEarlierSurvivors) {
    Quarn3D_SimpleMesh mesh;
    auto* g = new Quarn3D_FaceGroup;
    mesh.faceGroups.push_back(g);
    // With a threshold of 0.1, the point at 0.05 merges into the origin. The point at 0.12 is only
    // 0.07 from that merged point but 0.12 from the origin, and since merged points attract
    // nothing, it survives as position 1.
    mesh.positions = {{0, 0, 0}, {0.05f, 0, 0}, {0.12f, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}};
    mesh.texCoords = {{0, 0}};
    // Four corners, one for each position, with a common normal and texture coordinate. Corners 0
    // and 1 can therefore become equal only through the weld of their positions.
    g->corners = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    g->faces.resize(2);
    g->faces[0].c[0] = 0;
    g->faces[0].c[1] = 3;
    g->faces[0].c[2] = 2;
    g->faces[1].c[0] = 1;
    g->faces[1].c[1] = 3;
    g->faces[1].c[2] = 2;
    mesh.Weld(0.1f, 0.001f, 0.001f);
    ASSERT_EQ(mesh.positions.size(), 3u);
    EXPECT_EQ(mesh.positions[1].x, 0.12f);
    // Corners 0 and 1 became one; the two faces are now the same triangle.
    EXPECT_EQ(g->GetCornerCount(), 3);
    EXPECT_EQ(g->faces[0].c[0], g->faces[1].c[0]);
}

// Survivors are looked up through a grid: the result must be what a scan of
// every earlier survivor gives, across cell edges, for negative coordinates,
// thresholds of 0 and non-finite points.
TEST_F(SimpleMeshTest, WeldKeepsTheFirstSurvivorOfAFullScan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float threshold : {0.25f, 0.0f, 1.0f}) {
        SCOPED_TRACE(threshold);
        std::vector<Vector3> points;
        // A fixed seed gives the same sequence on every run, so a failure can be reproduced.
        uint32_t seed = 12345;
        auto next = [&seed] {
            // Unsigned arithmetic wraps by definition. The shift below drops the low bits, which
            // in a generator modulo a power of two repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            return float(int32_t(seed >> 8) % 4000 - 2000) * 0.0011f;  // -2.2 .. 2.2, on a lattice
        };
        // The order in which the three calls are evaluated is up to the compiler, so the
        // coordinates may swap places between builds. That does no harm, as the expected list is
        // made from the same points.
        for (int i = 0; i < 1500; ++i) points.push_back(Vector3(next(), next(), next()));
        points.push_back(points[7]);  // an exact repeat
        // The distance to a point with a NaN coordinate is NaN and fails the <= test, so both of
        // these must survive, even though they look alike.
        points.push_back(Vector3(nan, 0, 0));
        points.push_back(Vector3(nan, 0, 0));
        points.push_back(Vector3(std::numeric_limits<float>::infinity(), 0, 0));

        // This is the plain quadratic scan that serves as the reference: a point is dropped if an
        // earlier survivor lies within the threshold, and otherwise becomes a survivor itself, in
        // input order.
        std::vector<Vector3> expected;
        // The limit is inclusive, so at threshold 0 the exact repeat of point 7 still merges, at a
        // squared distance of 0.
        const double s = double(threshold) * threshold;
        for (const Vector3& p : points) {
            bool merged = false;
            for (const Vector3& k : expected)
                if (Vector3DistanceSquared(k, p) <= s) {
                    merged = true;
                    break;
                }
            if (!merged) expected.push_back(p);
        }

        Quarn3D_SimpleMesh mesh;
        // The group has no corners, so no position is referred to by a face. The weld must still
        // keep the survivors and not discard them as unused.
        mesh.faceGroups.push_back(new Quarn3D_FaceGroup);
        mesh.positions = points;
        mesh.normals = {{0, 0, 1}};
        mesh.texCoords = {{0, 0}};
        mesh.Weld(threshold, 0.001f, 0.001f);
        ASSERT_EQ(mesh.positions.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const Vector3& a = mesh.positions[i];
            const Vector3& b = expected[i];
            // NaN doesn't compare equal to itself, so a matching pair needs its own test. Only x
            // can be NaN in this data; y and z are always finite.
            const bool same =
                (a.x == b.x || (std::isnan(a.x) && std::isnan(b.x))) && a.y == b.y && a.z == b.z;
            ASSERT_TRUE(same) << "survivor " << i;
        }
    }
}

TEST_F(SimpleMeshTest, MirroredAppendReversesCorners) {
    Quarn3D_SimpleMesh src;
    auto* g = new Quarn3D_FaceGroup;
    src.faceGroups.push_back(g);
    AddTriangle(src, *g, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    Quarn3D_SimpleMesh dst;
    Matrix34 mirror = Matrix34Identity;
    // Negating a single axis makes the determinant negative, which turns the winding of each
    // triangle round unless its corners are reversed as well.
    mirror.m[0][0] = -1.0f;
    dst.AppendTransformed(src, mirror);
    ASSERT_EQ(dst.faceGroups.size(), 1u);
    const Quarn3D_FaceGroup& d = *dst.faceGroups[0];
    ASSERT_EQ(d.GetFaceCount(), 1);
    // The source face runs (0,0,0), (1,0,0), (0,1,0). Reversed, its first corner is the one with y
    // = 1 and its last is the origin, whose x may be -0.0, which compares equal to 0.
    EXPECT_EQ(dst.positions[size_t(d.corners[size_t(d.faces[0].c[0])].positionIndex)].y, 1.0f);
    EXPECT_EQ(dst.positions[size_t(d.corners[size_t(d.faces[0].c[2])].positionIndex)].x, 0.0f);
    // Only the face's corner order is reversed. The positions keep their source order, so index 1
    // is still the second vertex, now at x = -1.
    EXPECT_EQ(dst.positions[1].x, -1.0f);
    // Unmirrored keeps the order.
    Quarn3D_SimpleMesh plain;
    plain.AppendTransformed(src, Matrix34Identity);
    EXPECT_EQ(plain.faceGroups[0]->faces[0].c[0], 0);
    EXPECT_EQ(plain.faceGroups[0]->faces[0].c[2], 2);
}

TEST_F(SimpleMeshTest, MergeByMaterialStoresSharedCornersOnce) {
    Quarn3D_Mesh mesh(db, nullptr, "hull");
    auto* lm = new Quarn3D_LightingMaterial(db, "Paint");
    Quarn3D_FaceGroup* groups[3];
    for (auto*& g : groups) {
        g = new Quarn3D_FaceGroup;
        mesh.faceGroups.push_back(g);
    }
    // Groups 0 and 2 are left without a lighting material of their own and so belong together,
    // although group 1 with another material lies between them.
    groups[1]->SetLightingMaterial(lm);
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.normals = {{0, 0, 1}};
    mesh.texCoords = {{0, 0}};
    groups[0]->corners = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    groups[0]->faces.resize(1);
    groups[0]->faces[0] = Quarn3D_FaceGroup::Face{{0, 1, 2}, {}, {}};
    groups[1]->corners = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};
    groups[1]->faces.resize(1);
    groups[1]->faces[0] = Quarn3D_FaceGroup::Face{{0, 1, 2}, {}, {}};
    // This group lists positions 1, 3 and 2, so its face indices can't be copied as they are: they
    // have to be mapped to the merged group's corners. Of the six corners from both groups, four
    // are distinct.
    groups[2]->corners = {{1, 0, 0}, {3, 0, 0}, {2, 0, 0}};
    groups[2]->faces.resize(1);
    groups[2]->faces[0] = Quarn3D_FaceGroup::Face{{0, 1, 2}, {}, {}};
    mesh.MergeFaceGroupsByMaterial();
    ASSERT_EQ(mesh.faceGroups.size(), 2u);
    EXPECT_EQ(mesh.faceGroups[0]->GetFaceCount(), 2);
    EXPECT_EQ(mesh.faceGroups[0]->GetCornerCount(), 4);  // positions 1 and 2 shared
    EXPECT_EQ(mesh.faceGroups[1]->GetLightingMaterial(), lm);
    EXPECT_EQ(mesh.faceGroups[1]->GetFaceCount(), 1);
}

TEST_F(SimpleMeshTest, DrawRecordsAndEmptyStreakBuffer) {
    Quarn3D_SimpleMesh mesh;
    // All the vectors are zero but the indices differ, so the corners pushed below are distinct by
    // index and the counts come out as given.
    mesh.positions.assign(16, Vector3());
    mesh.normals.assign(16, Vector3());
    mesh.texCoords.assign(16, Vector2());
    const int corners[2] = {10, 6}, faces[2] = {4, 2};
    for (int k = 0; k < 2; ++k) {
        auto* g = new Quarn3D_FaceGroup;
        for (int i = 0; i < corners[k]; ++i) g->corners.push_back({i, i, i});
        g->faces.resize(size_t(faces[k]), Quarn3D_FaceGroup::Face{{0, 1, 2}, {}, {}});
        mesh.faceGroups.push_back(g);
    }
    std::unique_ptr<Quarn3D_MeshVB> vb(Quarn3D_MeshVB::Create(mesh, Quarn3D_MeshVB::KIND_GEOMETRY));
    ASSERT_EQ(vb->records.size(), 2u);
    const Quarn3D_MeshVB::DrawRecord& a = vb->records[0];
    const Quarn3D_MeshVB::DrawRecord& b = vb->records[1];
    // The first group starts both buffers. The second begins after its 10 vertices and 4 x 3 = 12
    // indices, and the total is 12 + 2 x 3 = 18 indices.
    EXPECT_EQ((std::vector<int>{a.vertexCount, a.triangleCount, a.baseVertex, a.startIndex}),
              (std::vector<int>{10, 4, 0, 0}));
    EXPECT_EQ((std::vector<int>{b.vertexCount, b.triangleCount, b.baseVertex, b.startIndex}),
              (std::vector<int>{6, 2, 10, 12}));
    // Three floats of position, three of normal and two of texture coordinate make 8 x 4 = 32
    // bytes.
    EXPECT_EQ(vb->stride, 32);
    EXPECT_EQ(vb->indexCount, 18);
    // A group of more than 65,536 corners takes 32-bit indices.
    auto* big = new Quarn3D_FaceGroup;
    // The corners may all be equal, as only their number matters. The highest index is 65536, one
    // more than 16 bits can hold.
    for (int i = 0; i < 65537; ++i) big->corners.push_back({0, 0, 0});
    big->faces.resize(1, Quarn3D_FaceGroup::Face{{0, 1, 65536}, {}, {}});
    mesh.faceGroups.push_back(big);
    std::unique_ptr<Quarn3D_MeshVB> wide(Quarn3D_MeshVB::Create(mesh, Quarn3D_MeshVB::KIND_GEOMETRY));
    EXPECT_TRUE(wide->wideIndices);
    // The choice of index size belongs to each buffer, so the one created before the large group
    // was added keeps its 16-bit indices.
    EXPECT_FALSE(vb->wideIndices);
    std::unique_ptr<Quarn3D_MeshVB> streaks(Quarn3D_MeshVB::Create(mesh, Quarn3D_MeshVB::KIND_STREAKS));
    EXPECT_EQ(streaks->vertexBuffer, nullptr);
    // This buffer object exists without a vertex buffer, so Draw has to cope with the null pointer
    // and return.
    streaks->Draw(0);  // nothing to draw
}

TEST_F(SimpleMeshTest, CullModeFollowsMirroring) {
    // One negated axis is enough to count as mirrored. A mirrored world swaps states 2 and 3, and
    // a mirrored device swaps them back: mode 2 gives 3, then 2, then 3 again. Mode 0 and the
    // unknown mode 7 both give 1, which is no culling.
    Matrix34 mirrored = Matrix34Identity;
    mirrored.m[2][2] = -1.0f;
    struct Case {
        uint8_t mode;
        bool mirror;
        bool deviceMirror;
        int state;
    };
    // Mode 1 culls clockwise (2) unmirrored: the engine's front faces wind
    // counter-clockwise on screen.
    const Case cases[] = {{0, false, false, 1}, {1, false, false, 2}, {1, true, false, 3},
                          {3, true, false, 3},  {2, false, false, 3}, {2, true, false, 2},
                          {2, true, true, 3},   {7, false, false, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(
            Quarn3D_SimpleMesh::CullState(c.mode, c.mirror ? mirrored : Matrix34Identity, c.deviceMirror),
            c.state)
            << int(c.mode) << c.mirror << c.deviceMirror;
}

// Counts draws through stand-in effect hooks.
struct DrawLog {
    // Static members can be used by lambdas without captures. They keep their contents between
    // tests, so a test clears them before it draws.
    static inline std::vector<std::string> draws;
    static inline int screenViewport = 0;
};

TEST_F(SimpleMeshTest, MeshNodeCullsAndScalesByScreenSize) {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    // The camera looks along +z from the origin in view space, so a sphere is outside once even
    // its nearest-to-front point, centre z plus radius, is below 0.
    s.sphereOutsideView = [](const Vector3& c, float r) { return c.z + r < 0.0f ? 1 : 0; };
    s.cameraViewport = [](float* w, float* fov) {
        // The count reveals whether the mesh got as far as asking for the viewport, which a culled
        // mesh must not do.
        ++DrawLog::screenViewport;
        *w = 640.0f;
        *fov = 1.5707964f;
        return true;
    };
    s.begin = [](Quarn3D_Effect*) {
        DrawLog::draws.push_back("draw");
        return 0;
    };
    s.acquireEffect = [](const char* name) {
        // The name's own characters serve as the effect pointer. Nothing in these hooks uses it as
        // a real effect.
        return reinterpret_cast<Quarn3D_Effect*>(const_cast<char*>(name));
    };
    s.effectName = [](Quarn3D_TextureMaterial*, const TextureSet&, uint32_t, bool) { return "diffuse"; };
    DrawLog::draws.clear();
    DrawLog::screenViewport = 0;

    auto* lm = new Quarn3D_LightingMaterial(db, "Default");
    s.defaultLightingMaterial = lm;
    Quarn3D_Mesh mesh(db, nullptr, "hull");
    auto* g = new Quarn3D_FaceGroup;
    mesh.faceGroups.push_back(g);
    AddTriangle(mesh, *g, Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    // Render culls by the bounding sphere, so the bounds have to be built first.
    mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_BOUNDS);

    // Behind the camera: nothing drawn, the screen size not updated.
    Quarn3D_Scene().currentWorldView = Matrix34Identity;
    // Row 3 of the matrix holds the translation. At z = -10 the small triangle's sphere lies
    // wholly behind the camera, and Render must leave before it touches the screen size.
    Quarn3D_Scene().currentWorldView.m[3][2] = -10.0f;
    mesh.Render();
    EXPECT_TRUE(DrawLog::draws.empty());
    EXPECT_EQ(DrawLog::screenViewport, 0);
    EXPECT_EQ(mesh.m_lastScreenSize, 0.0f);

    // Camera inside the sphere: f = 4 / d; tan(45 degrees) = 1.
    Quarn3D_Scene().currentWorldView.m[3][2] = 0.25f;
    mesh.Render();
    EXPECT_EQ(DrawLog::draws.size(), 1u);
    const Sphere v = mesh.GetViewSphere();
    const double d = std::sqrt(v.centre.LengthSquared());
    // This confirms that the camera really is inside the sphere; otherwise the size checked next
    // would not come from that case.
    ASSERT_LE(d, v.radius);
    EXPECT_NEAR(mesh.m_lastScreenSize, 4.0 / d * 640.0, 1e-2);

    // A self-illuminating lighting material draws the group a second time.
    auto* self = new Quarn3D_LightingMaterial(db, "Lamp");
    self->m_flags = 0x1;
    // Any non-null pointer will do, because the begin hook ignores which effect it is given.
    s.selfIlluminationEffect = []() { return reinterpret_cast<Quarn3D_Effect*>(&DrawLog::draws); };
    g->SetLightingMaterial(self);
    DrawLog::draws.clear();
    mesh.Render();
    EXPECT_EQ(DrawLog::draws.size(), 2u);
    Quarn3D_Scene().currentWorldView = Matrix34Identity;
}

TEST_F(SimpleMeshTest, StandInEffectForLoadingTexturesIsReleasedAfterTheDraw) {
    // Acquiring adds one and releasing takes one away, so held is the number of effect references
    // outstanding at any moment.
    static int held = 0;
    static std::vector<std::string> drawnWith;
    held = 0;
    drawnWith.clear();
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    s.acquireEffect = [](const char* name) {
        ++held;
        return reinterpret_cast<Quarn3D_Effect*>(const_cast<char*>(name));
    };
    s.releaseEffect = [](Quarn3D_Effect*& e) {
        --held;
        // The pointer comes in by reference and is cleared, so that the holder can't release the
        // same effect twice.
        e = nullptr;
    };
    s.effectName = [](Quarn3D_TextureMaterial*, const TextureSet& t, uint32_t, bool) {
        // The name follows the texture set passed in. It reads "diffuse" only if the renderer
        // takes the normal texture out of the set while that texture is still loading.
        return t.normal ? "diffusebump" : "diffuse";
    };
    s.begin = [](Quarn3D_Effect* e) {
        drawnWith.push_back(reinterpret_cast<const char*>(e));
        return 0;
    };
    auto* lm = new Quarn3D_LightingMaterial(db, "Default");
    s.defaultLightingMaterial = lm;
    Quarn3D_SimpleMesh mesh;
    auto* g = new Quarn3D_FaceGroup;
    mesh.faceGroups.push_back(g);
    AddTriangle(mesh, *g, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    g->textures.normal = s.findOrCreateTexture(nullptr, "bumps", 0);
    AsFake(g->textures.normal)->ready = false;
    // One tangent frame for each of the three corners, so that the bump effect has what it needs
    // once the texture is ready.
    g->tangentFrames.resize(3);
    mesh.BuildBuffers(0);  // the group's own effect: held once
    ASSERT_EQ(held, 1);
    mesh.Render(nullptr, nullptr);
    mesh.Render(nullptr, nullptr);
    EXPECT_EQ(drawnWith, (std::vector<std::string>{"diffuse", "diffuse"}));
    EXPECT_EQ(held, 1);
    AsFake(g->textures.normal)->ready = true;
    mesh.Render(nullptr, nullptr);
    EXPECT_EQ(drawnWith.back(), "diffusebump");
    EXPECT_EQ(held, 1);
}

struct CloakLog {
    static inline std::vector<std::string> params;
    static inline std::vector<float> values;
    static inline std::vector<std::string> draws;
};

TEST_F(SimpleMeshTest, CloakSetAndOverridePasses) {
    using Log = CloakLog;
    Log::params.clear();
    Log::values.clear();
    Log::draws.clear();
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    // Only the address is used, as a non-null instance.
    static int instanceTag = 0;
    s.currentInstance = [] { return reinterpret_cast<Quarn3D_Instance*>(&instanceTag); };
    s.instanceCloak = [](Quarn3D_Instance*, Quarn3D_MeshServices::Cloak* c) {
        c->on = true;
        c->color = Quarn3D_Color{0.0f, 0.5f, 0.0f};
        c->opacity = 0.25f;
        c->distortion = 3.0f;
        c->boundingRadius = 10.0f;
        return true;
    };
    s.engineTime = [] { return 7.5f; };
    // Parameters are flattened into one list of floats in call order. The amplitude is value 0,
    // the enable flag 1, the time 2, the colour 3 to 6 and the opacity 7.
    s.setParameter = [](Quarn3D_Effect*, const char* name, const void* data, int bytes) {
        Log::params.push_back(name);
        const auto* f = static_cast<const float*>(data);
        for (int i = 0; i < bytes / 4; ++i) Log::values.push_back(f[i]);
    };
    s.acquireEffect = [](const char* name) {
        return reinterpret_cast<Quarn3D_Effect*>(const_cast<char*>(name));
    };
    s.effectName = [](Quarn3D_TextureMaterial*, const TextureSet&, uint32_t, bool) { return "glow"; };
    s.flatDiffuseEffect = [] { return reinterpret_cast<Quarn3D_Effect*>(const_cast<char*>("flatdiffuse")); };
    s.begin = [](Quarn3D_Effect* e) {
        Log::draws.push_back(reinterpret_cast<const char*>(e));
        return 0;
    };
    auto* lm = new Quarn3D_LightingMaterial(db, "Default");
    s.defaultLightingMaterial = lm;
    Quarn3D_SimpleMesh mesh;
    Quarn3D_FaceGroup* groups[2] = {new Quarn3D_FaceGroup, new Quarn3D_FaceGroup};
    for (Quarn3D_FaceGroup* g : groups) {
        mesh.faceGroups.push_back(g);
        AddTriangle(mesh, *g, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    }
    // Only the second group gets a glow texture, which is what separates the two in the glow pass
    // below.
    groups[1]->textures.glow = s.findOrCreateTexture(nullptr, "lights", 0);
    mesh.BuildBuffers(0);
    mesh.Render(nullptr, nullptr);
    // The cloak set precedes each group's draw: amplitude, enable, time,
    // colour (alpha 1 with a colour), opacity.
    ASSERT_GE(Log::params.size(), 5u);
    EXPECT_EQ(Log::params[0], "Quarn3D_DistortionWaveAmplitude");
    // Distortion times bounding radius, divided by 30: 3 x 10 / 30 gives an amplitude of about 1.
    EXPECT_NEAR(Log::values[0], 3.0f * 10.0f * 0.033333335f, 1e-5f);
    EXPECT_EQ(Log::values[1], 1.0f);
    EXPECT_EQ(Log::values[2], 7.5f);
    EXPECT_EQ((std::vector<float>(Log::values.begin() + 3, Log::values.begin() + 7)),
              (std::vector<float>{0.0f, 0.5f, 0.0f, 1.0f}));
    EXPECT_EQ(Log::values[7], 0.25f);
    EXPECT_EQ(Log::draws.size(), 2u);

    // A glow pass: groups without a glow texture are skipped when the
    // override asks for it; kind 0 without 0x4 draws flat.
    Quarn3D_LightingMaterial glowPass(db, "GlowPass");
    // Bit 0x10 skips groups without a glow texture, so one draw is left of two, and 0x4 keeps the
    // named effect in use instead of the flat one.
    glowPass.m_flags = 0x10 | 0x4;
    s.overrideLightingMaterial = &glowPass;
    Log::draws.clear();
    mesh.Render(nullptr, nullptr);
    EXPECT_EQ(Log::draws, (std::vector<std::string>{"glow"}));
    glowPass.m_flags = 0;
    glowPass.m_kind = 0;
    Log::draws.clear();
    mesh.Render(nullptr, nullptr);
    EXPECT_EQ(Log::draws, (std::vector<std::string>{"flatdiffuse", "flatdiffuse"}));
    // The override is a plain pointer to a local object, so it has to be cleared before glowPass
    // goes out of scope.
    s.overrideLightingMaterial = nullptr;
}

TEST_F(SimpleMeshTest, MeshNodeRaycastInWorldSpace) {
    Quarn3D_Mesh mesh(db, nullptr, "hull");
    EXPECT_EQ(mesh.GetNodeType(), QUARN3D_NODE_MESH);
    auto* g = new Quarn3D_FaceGroup;
    mesh.faceGroups.push_back(g);
    AddWallX(mesh, *g, 0.0f, -1.0f, 1.0f);
    mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL & ~Quarn3D_SimpleMesh::BUILD_GEOMETRY);
    Quarn3D_Scene().currentWorld = Matrix34Identity;
    Quarn3D_Scene().currentWorld.m[3][0] = 10.0f;  // the mesh sits at x = 10
    BSPRay ray;
    ray.start = Vector3(0, 0.2f, 0.3f);
    ray.end = Vector3(20, 0.2f, 0.3f);
    ASSERT_TRUE(mesh.Raycast(ray));
    // The wall is at x = 0 in the mesh and at x = 10 in the world, halfway along a ray from 0 to
    // 20.
    EXPECT_NEAR(ray.bestFraction, 0.5f, 1e-5f);
    // Raycast works in the mesh's own space, so it has to put the ray back: a caller may pass the
    // same ray on to other meshes.
    EXPECT_EQ(ray.start.x, 0.0f);  // restored to world space
    // The ray travels towards +x, so a normal with negative x faces back to its start.
    EXPECT_LT(ray.hitNormal.x, 0.0f);
    BSPRay miss;
    miss.start = Vector3(0, 5, 0);
    miss.end = Vector3(20, 5, 0);
    EXPECT_FALSE(mesh.Raycast(miss));
    Quarn3D_Scene().currentWorld = Matrix34Identity;
    // Scaling doubles positions and the tree's box.
    const float before = g->raycastTree->rootMax.y;
    mesh.Scale(2, 2, 2);
    EXPECT_EQ(mesh.positions[1].y, 2.0f);
    // Doubling is exact in binary floating point, so the box can be compared without a tolerance.
    EXPECT_EQ(g->raycastTree->rootMax.y, before * 2.0f);
}

}  // namespace

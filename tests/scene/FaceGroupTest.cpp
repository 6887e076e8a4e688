/*
 * Checks a mesh's face groups: removing degenerate faces, casting rays at single faces and through
 * the tree, reading and writing binary records, blending the detail texture and naming the shader.
 * Most tests build a small mesh in code and compare the results with values that can be worked out
 * by hand. Record tests fill a MemoryStream field by field, or through Write, then Rewind it with
 * a format version before Read, because the layout depends on that version. Tests that change a
 * global setting put it back, since later tests share it.
 */
#include <gtest/gtest.h>

#include "MeshFixture.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Light.h"

namespace {

using FaceGroupTest = MeshFixture;

// Each triangle adds three corners, so the five faces start at corners 0, 3, 6, 9 and 12. Dropping
// the second and fourth leaves faces starting at 0, 6 and 12: the survivors keep their order, and
// their corner indices are not renumbered.
TEST_F(FaceGroupTest, CollinearFacesAreRemovedInOrder) {
    Quarn3D_SimpleMesh mesh;
    auto* g = new Quarn3D_FaceGroup;
    mesh.faceGroups.push_back(g);
    AddTriangle(mesh, *g, Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));
    AddTriangle(mesh, *g, Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2));  // collinear
    AddTriangle(mesh, *g, Vector3(5, 0, 0), Vector3(5, 1, 0), Vector3(6, 0, 0));
    AddTriangle(mesh, *g, Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(3, 0, 0));  // repeated point
    AddTriangle(mesh, *g, Vector3(9, 0, 0), Vector3(9, 1, 0), Vector3(10, 0, 0));
    g->Prepare(mesh, Quarn3D_SimpleMesh::BUILD_PLANES | Quarn3D_SimpleMesh::BUILD_TREES, "Ship");
    ASSERT_EQ(g->GetFaceCount(), 3);
    EXPECT_EQ(g->faces[0].c[0], 0);
    EXPECT_EQ(g->faces[1].c[0], 6);
    EXPECT_EQ(g->faces[2].c[0], 12);
    EXPECT_NE(g->raycastTree, nullptr);
    // Without removal a degenerate face keeps a stand-in plane.
    Quarn3D_FaceGroup h;
    AddTriangle(mesh, h, Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2));
    EXPECT_FALSE(h.ComputeFacePlanes(mesh.positions.data(), false));
    EXPECT_EQ(h.faces[0].plane.a, 1.0f);
    EXPECT_EQ(h.faces[0].plane.d, 0.0f);
}

TEST_F(FaceGroupTest, FaceRayTestsFrontOnlyEdgesAndVerticesHit) {
    Quarn3D_SimpleMesh mesh;
    Quarn3D_FaceGroup g;
    // Normal (P2 - P0) x (P1 - P0) points to -z: the front is below.
    AddTriangle(mesh, g, Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0));
    g.ComputeFacePlanes(mesh.positions.data(), false);
    // Here (0, 2, 0) x (2, 0, 0) = (0, 0, -4), so c is negative and a ray must travel towards +z
    // to meet the front. The cases below rely on this winding.
    ASSERT_LT(g.faces[0].plane.c, 0.0f);
    struct Case {
        const char* what;
        Vector3 start, end;
        bool hit;
    };
    // The triangle lies in z = 0 with its hypotenuse on x + y = 2. So (1, 1) is exactly on the
    // border and counts as a hit, while (1.5, 1.5) sums to 3 and misses. Each hit runs from z = -1
    // to z = 1 and so meets the plane at fraction 0.5.
    const Case cases[] = {
        {"through the middle from the front", {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, true},
        {"from behind", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, false},
        {"ends in front", {0.5f, 0.5f, -2}, {0.5f, 0.5f, -1}, false},
        {"on an edge", {1, 0, -1}, {1, 0, 1}, true},
        {"on the hypotenuse", {1, 1, -1}, {1, 1, 1}, true},
        {"on a vertex", {2, 0, -1}, {2, 0, 1}, true},
        {"outside", {1.5f, 1.5f, -1}, {1.5f, 1.5f, 1}, false},
    };
    for (const Case& c : cases) {
        // A fresh ray for each case, because a hit stores its fraction in bestFraction and would
        // make the next equal hit fail.
        BSPRay ray;
        ray.start = c.start;
        ray.end = c.end;
        EXPECT_EQ(g.RaycastFace(0, ray, mesh.positions.data()), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(ray.bestFraction, 0.5f, 1e-6f) << c.what;
        }
    }
    // A hit no nearer than the best fraction so far is no hit.
    BSPRay far;
    far.start = Vector3(0.5f, 0.5f, -1);
    far.end = Vector3(0.5f, 0.5f, 1);
    // The face is met at 0.5, which is beyond 0.4.
    far.bestFraction = 0.4f;
    EXPECT_FALSE(g.RaycastFace(0, far, mesh.positions.data()));
}

TEST_F(FaceGroupTest, RaycastNeedsTreeAndTunable) {
    Quarn3D_SimpleMesh mesh;
    Quarn3D_FaceGroup g;
    AddTriangle(mesh, g, Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0));
    g.ComputeFacePlanes(mesh.positions.data(), false);
    BSPRay ray;
    ray.start = Vector3(0.5f, 0.5f, -1);
    ray.end = Vector3(0.5f, 0.5f, 1);
    EXPECT_FALSE(g.Raycast(ray, mesh.positions.data()));  // no tree yet
    g.RebuildRaycastTree(mesh.positions.data(), int(mesh.positions.size()));
    EXPECT_TRUE(g.Raycast(ray, mesh.positions.data()));
    // bspRaycast is a global, so its value is kept and restored for the tests that follow.
    const int saved = bspRaycast;
    bspRaycast = 0;
    // The earlier hit left its own fraction in the ray. Without this reset the cast would fail for
    // being no nearer, and the check would pass even if bspRaycast were ignored.
    ray.bestFraction = 1.0f;
    EXPECT_FALSE(g.Raycast(ray, mesh.positions.data()));
    bspRaycast = saved;
}

// A mesh of n positions, normals and texture coordinates for reading groups into.
void SizeMesh(Quarn3D_SimpleMesh& mesh, int n) {
    mesh.positions.assign(size_t(n), Vector3());
    // The y values run 0, 1, 4, 4, so the triangles these tests form from the first four points
    // are not collinear.
    for (int i = 0; i < n; ++i) mesh.positions[size_t(i)] = Vector3(float(i), float(i * i % 5), 0);
    mesh.normals.assign(size_t(n), Vector3(0, 0, 1));
    mesh.texCoords.assign(size_t(n), Vector2());
}

// Writes a tree record that refers to no faces, letting a test concentrate on the face data in
// front of it.
void EmptyTree(MemoryStream& s) {
    for (int i = 0; i < 6; ++i) s.F(0.0f);
    s.U32(0);
    s.U32(0);
    s.U16(0);
}

TEST_F(FaceGroupTest, OldRecordsShareInlineCornersAndPairGlowByVersion) {
    // 1.96: faces hold (position, texture coordinate) pairs; no materials.
    Quarn3D_SimpleMesh mesh;
    SizeMesh(mesh, 4);
    MemoryStream s(1.96f);
    s.U16(2);
    // The six pairs hold four distinct ones: (0,0), (1,1), (2,2) and (3,0). The second face reuses
    // corners 2 and 1 of the first and adds only corner 3.
    const uint16_t pairs[2][6] = {{0, 0, 1, 1, 2, 2}, {2, 2, 1, 1, 3, 0}};
    for (const auto& face : pairs)
        for (uint16_t v : face) s.U16(v);
    EmptyTree(s);
    s.Rewind(1.96f);
    Quarn3D_FaceGroup g;
    ASSERT_EQ(g.Read(s, mesh, 0), 0);
    ASSERT_EQ(g.GetCornerCount(), 4);  // (2,2) and (1,1) shared
    EXPECT_EQ(g.faces[1].c[0], g.faces[0].c[2]);
    EXPECT_EQ(g.faces[1].c[1], g.faces[0].c[1]);
    EXPECT_EQ(g.corners[3].positionIndex, 3);
    // The old record stores no normal index, so the corner takes its position index for the normal
    // as well.
    EXPECT_EQ(g.corners[3].normalIndex, 3);
    EXPECT_EQ(g.corners[3].texCoordIndex, 0);

    // Names the texture file that can be found, which allows diffuse "hull" to be paired with
    // "hull_Glow".
    FakeTextureFiles() = {"hull_Glow"};
    auto materials = [&](float version, int refs) {
        MemoryStream m(version);
        m.Str(nullptr);  // default lighting material
        // Only versions before 1.99 store the number of texture references. Later readers must
        // know it from the version, four at 1.99 and five at 2.0; a wrong number would leave the
        // stream failed or not at its end.
        if (version < 1.99f) m.U32(uint32_t(refs));
        const char* names[] = {"hull", "hull_n", "extra", "detail", "own_glow"};
        for (int i = 0; i < refs; ++i) {
            m.Str(names[i]);
            m.U32(0);
        }
        m.Str("metal");
        if (version >= 2.05f) m.Str(nullptr);
        m.Rewind(version);
        auto* group = new Quarn3D_FaceGroup;
        group->ReadMaterials(m);
        EXPECT_FALSE(m.Failed());
        EXPECT_TRUE(m.AtEnd());
        return std::unique_ptr<Quarn3D_FaceGroup>(group);
    };
    auto name = [](Quarn3D_Texture* t) { return t ? AsFake(t)->name : std::string("-"); };
    {
        auto g198 = materials(1.98f, 2);
        EXPECT_EQ(name(g198->textures.diffuse), "hull");
        EXPECT_EQ(name(g198->textures.normal), "hull_n");
        EXPECT_EQ(g198->textures.glow, nullptr);  // no pairing before 1.99
        // The third reference is read past but not used: specular stays null, and the normal map
        // is still the second one.
        auto g198b = materials(1.98f, 3);
        EXPECT_EQ(name(g198b->textures.normal), "hull_n");
        EXPECT_EQ(g198b->textures.specular, nullptr);
    }
    {
        auto g199 = materials(1.99f, 4);
        EXPECT_EQ(name(g199->textures.glow), "hull_Glow");
        EXPECT_EQ(name(g199->textures.specular), "extra");
        EXPECT_EQ(name(g199->textures.detail), "detail");
    }
    {
        auto g200 = materials(2.0f, 5);
        EXPECT_EQ(name(g200->textures.glow), "own_glow");  // a stored glow is kept
        EXPECT_EQ(g200->GetTextureMaterial(),
                  reinterpret_cast<Quarn3D_TextureMaterial*>(FakeMaterial("metal")));
    }
}

TEST_F(FaceGroupTest, CurrentRecordWrittenReadAndWrittenAgainGivesSameBytes) {
    Quarn3D_LightingMaterial* lm = new Quarn3D_LightingMaterial(db, "Paint");
    Quarn3D_SimpleMesh mesh;
    mesh.flags = Quarn3D_SimpleMesh::FLAG_TANGENTS;
    auto* g = new Quarn3D_FaceGroup;
    mesh.faceGroups.push_back(g);
    for (int i = 0; i < 30; ++i)
        AddTriangle(mesh, *g, Vector3(float(i), 0, 0), Vector3(float(i), 1, 0),
                    Vector3(float(i) + 1, 0, 0.5f));
    // One frame per corner, to match the mesh's tangent flag.
    g->tangentFrames.resize(g->corners.size(),
                            Quarn3D_FaceGroup::TangentFrame{Vector3(1, 0, 0), Vector3(0, 1, 0)});
    g->SetLightingMaterial(lm);
    Quarn3D_MeshServices& sv = Quarn3D_GetMeshServices();
    g->textures.diffuse = sv.findOrCreateTexture(nullptr, "hull", 0x20);
    g->textures.glow = sv.findOrCreateTexture(nullptr, "hull_lights", 0);
    g->SetTextureMaterialByName("metal", true);
    g->SetShaderName("diffusebumpspecular");

    MemoryStream first;
    // The database lets the reader resolve the lighting material to the same object, which is
    // compared by pointer below.
    first.SetDatabase(db);
    ASSERT_TRUE(g->Write(first, mesh, Quarn3D_FaceGroup::kWithMaterials));
    first.Rewind(2.06f);
    Quarn3D_FaceGroup back;
    ASSERT_EQ(back.Read(first, mesh, Quarn3D_FaceGroup::kWithMaterials), 0);
    EXPECT_TRUE(first.AtEnd());
    EXPECT_EQ(back.GetLightingMaterial(), lm);
    EXPECT_STREQ(back.GetShaderName(), "diffusebumpspecular");
    EXPECT_EQ(AsFake(back.textures.diffuse)->flags, 0x20u);
    EXPECT_EQ(back.tangentFrames.size(), g->corners.size());
    // The test itself calls neither Prepare nor RebuildRaycastTree, yet the group read back has a
    // tree.
    ASSERT_NE(back.raycastTree, nullptr);
    MemoryStream second;
    ASSERT_TRUE(back.Write(second, mesh, Quarn3D_FaceGroup::kWithMaterials));
    // Comparing whole streams also covers stored values that have no check of their own above.
    EXPECT_EQ(first.bytes, second.bytes);
}

TEST_F(FaceGroupTest, CorruptRecordsAreRefused) {
    Quarn3D_SimpleMesh mesh;
    SizeMesh(mesh, 3);
    struct Case {
        const char* what;
        uint32_t faceCorner;
        uint32_t position;
        uint32_t treeIndex;
    };
    // Each case puts one index at the first value out of range: 3 for three corners, 3 for three
    // positions, 1 for one face. The other two stay at 0, which is valid, so only the named index
    // can cause the refusal.
    const Case cases[] = {
        {"face corner not below the corner count", 3, 0, 0},
        {"position index not below the mesh's", 0, 3, 0},
        {"tree index not below the face count", 0, 0, 1},
    };
    for (const Case& c : cases) {
        MemoryStream s;
        // The record holds one face with its three corner indices, then three corners of three
        // indices each with the position first, then the tree. Face indices take 32 bits here,
        // against 16 in the 1.96 record.
        s.U16(1);
        s.U32(c.faceCorner);
        s.U32(1);
        s.U32(2);
        s.U32(3);
        s.U32(c.position);
        s.U32(0);
        s.U32(0);
        s.U32(1);
        s.U32(1);
        s.U32(1);
        s.U32(2);
        s.U32(2);
        s.U32(2);
        for (int i = 0; i < 6; ++i) s.F(0.0f);
        s.U32(1);
        s.U16(0);
        s.U16(0);
        s.U32(1);
        s.U32(1);
        s.U16(uint16_t(c.treeIndex));
        s.U16(1);
        s.Rewind(2.06f);
        Quarn3D_FaceGroup g;
        // Read returns 1 for a refused record and 0 for an accepted one.
        EXPECT_EQ(g.Read(s, mesh, 0), 1) << c.what;
    }
}

TEST_F(FaceGroupTest, DetailBlendFollowsScreenScale) {
    Quarn3D_FaceGroup g;
    g.textures.detail = Quarn3D_GetMeshServices().findOrCreateTexture(nullptr, "grain", 0);
    g.texelDensity = 1.0f;
    // At density 1 the three results fit (scale - 768) / 1536: 2304 gives 1, 768 gives 0 and 1536
    // gives 0.5.
    g.UpdateDetailBlend(2304.0f);
    EXPECT_EQ(g.textures.detailBlend, 1.0f);
    g.UpdateDetailBlend(768.0f);
    EXPECT_EQ(g.textures.detailBlend, 0.0f);
    g.UpdateDetailBlend(1536.0f);  // c = 0.5
    EXPECT_FLOAT_EQ(g.textures.detailBlend, 0.5f);
    // The switch forces the blend to 0 at the same scale that gave 1 above.
    puntdetail = true;
    g.UpdateDetailBlend(2304.0f);
    EXPECT_EQ(g.textures.detailBlend, 0.0f);
    puntdetail = false;
}

TEST_F(FaceGroupTest, LongShaderNameIsCutWithWarning) {
    Quarn3D_FaceGroup g;
    const std::string longName(80, 'x');
    // Emptied first, so that a report found afterwards comes from this call.
    SceneReports().clear();
    g.SetShaderName(longName.c_str());
    EXPECT_EQ(std::string(g.GetShaderName()), std::string(63, 'x'));
    EXPECT_FALSE(SceneReports().empty());
}

TEST_F(FaceGroupTest, FreeFunctions) {
    // Start and end coincide on the plane z = 1, so there is no length to divide by, and the
    // result is 0.
    EXPECT_EQ(RayPlaneFraction(Vector3(0, 0, 1), Vector3(0, 0, 1), Plane(0, 0, 1, -1)), 0.0);
    // A start behind the plane gives -1, even though the segment crosses it.
    EXPECT_EQ(RayPlaneFraction(Vector3(0, 0, -1), Vector3(0, 0, 1), Plane(0, 0, 1, 0)), -1.0);
    // The distance falls from 3 to -1, so the crossing is at 3 / (3 + 1) = 0.75.
    EXPECT_DOUBLE_EQ(RayPlaneFraction(Vector3(0, 0, 3), Vector3(0, 0, -1), Plane(0, 0, 1, 0)), 0.75);
    EXPECT_FLOAT_EQ(TriangleArea(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0)), 2.0f);
    const Vector3 m = TriangleMedianPoint(Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(0, 3, 0));
    EXPECT_NEAR(m.x, 1.0f, 1e-5f);  // the centroid, where the medians meet
    EXPECT_NEAR(m.y, 1.0f, 1e-5f);
}

}  // namespace

// The cube sphere: the face table, the vertex and triangle counts, the two
// windings and the texel inset.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/Quarn3D_FaceGroup.h"
#include "world/GroundMesh.h"

namespace {

// The engine's face normal: (P2 - P0) x (P1 - P0), as the face planes take it.
Vector3 FaceNormal(const Quarn3D_SimpleMesh& m, const Quarn3D_FaceGroup& g,
                   const Quarn3D_FaceGroup::Face& f) {
    // Two lookups: a face holds corner numbers within its group, and each corner holds an index
    // into the mesh's positions.
    const Vector3& p0 = m.positions[size_t(g.corners[size_t(f.c[0])].positionIndex)];
    const Vector3& p1 = m.positions[size_t(g.corners[size_t(f.c[1])].positionIndex)];
    const Vector3& p2 = m.positions[size_t(g.corners[size_t(f.c[2])].positionIndex)];
    // The operand order sets the sign. For P0 (0, 0, 0), P1 (1, 0, 0) and P2 (0, 1, 0) the result
    // is (0, 0, -1); swapping the operands would turn the inside and outside checks round.
    return Vector3Cross(p2 - p0, p1 - p0);
}

// The mean of the three corners. As the sphere is centred on the origin, it also serves as the
// outward direction, so the sign of its dot product with the normal tells which way a triangle
// faces.
Vector3 FaceCentre(const Quarn3D_SimpleMesh& m, const Quarn3D_FaceGroup& g,
                   const Quarn3D_FaceGroup::Face& f) {
    Vector3 c(0, 0, 0);
    for (int k = 0; k < 3; ++k) c += m.positions[size_t(g.corners[size_t(f.c[k])].positionIndex)];
    return c * (1.0f / 3.0f);
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

TEST(CubeSphere, EightCellsGiveSixFacesOf81VerticesAnd128TrianglesSeenFromInside) {
    GroundMesh sky(nullptr, nullptr, "CubeSphereSky", 100.0f, false);
    ASSERT_TRUE(BuildCubeSphere(sky, 8, nullptr, true, 0, nullptr));
    // A sphere seen from inside keeps its vertices in its own mesh, which is why the checks below
    // read sky directly.
    EXPECT_EQ(sky.GetSharedGeometry(), nullptr);
    ASSERT_EQ(sky.faceGroups.size(), 6u);
    // Eight cells need 9 x 9 = 81 vertices a face and 8 * 8 * 2 = 128 triangles. Faces do not
    // share the vertices along their common edges; merged, there would be 386 instead of 486.
    EXPECT_EQ(sky.positions.size(), size_t(6 * 81));
    EXPECT_EQ(sky.GetTriangleCount(), 6 * 128);
    for (int f = 0; f < 6; ++f) {
        const Quarn3D_FaceGroup& g = *sky.faceGroups[size_t(f)];
        EXPECT_EQ(g.GetCornerCount(), 81);
        ASSERT_EQ(g.GetFaceCount(), 128);
        // The face's middle vertex (4, 4) is its centre direction at the radius.
        const Vector3& middle = sky.positions[size_t(g.corners[size_t(4 * 9 + 4)].positionIndex)];
        // Rows are nine corners wide, so (4, 4) is corner 40 of 0 to 80.
        const Vector3 n = kCubeSphereFaces[f].n * 100.0f;
        EXPECT_NEAR(middle.x, n.x, 1e-3f);
        EXPECT_NEAR(middle.y, n.y, 1e-3f);
        EXPECT_NEAR(middle.z, n.z, 1e-3f);
        // Every triangle faces the centre: its normal points inward.
        for (const Quarn3D_FaceGroup::Face& face : g.faces)
            EXPECT_LT(Dot(FaceNormal(sky, g, face), FaceCentre(sky, g, face)), 0.0f) << f;
    }
    // Every vertex lies on the sphere; normals point out of it.
    for (size_t i = 0; i < sky.positions.size(); ++i) {
        EXPECT_NEAR(Vector3Length(sky.positions[i]), 100.0, 1e-3);
        // For a unit normal the product reaches the radius, 100, only when it points straight out;
        // an inward one would give -100. The vertex normals point outward even though these
        // triangles face inward.
        EXPECT_NEAR(Dot(sky.normals[i], sky.positions[i]), 100.0f, 1e-2f);
    }
}

TEST(CubeSphere, SharedGeometryIsOneUnitSphereSeenFromOutsideWithTheTexelInset) {
    {
        // Both meshes live in this inner block so that their destructors have run before the use
        // count is checked after it.
        GroundMesh first(nullptr, nullptr, "CubeSphereFirst", 500.0f, true);
        GroundMesh second(nullptr, nullptr, "CubeSphereSecond", 20.0f, false);
        ASSERT_TRUE(BuildCubeSphere(first, 32, nullptr, false, 256, nullptr));
        ASSERT_TRUE(BuildCubeSphere(second, 32, nullptr, false, 256, nullptr));
        Quarn3D_SimpleMesh* shared = GetSharedCubeSphere();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(first.GetSharedGeometry(), shared);
        EXPECT_EQ(second.GetSharedGeometry(), shared);
        EXPECT_EQ(GetSharedCubeSphereUseCount(), 2);
        EXPECT_EQ(first.faceGroups.size(), 6u);
        EXPECT_EQ(first.m_meshFlags, GroundMesh::MESH_ALWAYS | GroundMesh::MESH_BUMP);
        // The sphere is stored once however many meshes use it: 33 x 33 vertices a face, 6534 in
        // all, and 32 * 32 * 2 = 2048 triangles a face.
        EXPECT_EQ(shared->positions.size(), size_t(6 * 33 * 33));
        EXPECT_EQ(shared->GetTriangleCount(), 6 * 2048);
        float lowest = 1.0f, highest = 0.0f;
        for (const Vector2& t : shared->texCoords) {
            lowest = std::fmin(lowest, std::fmin(t.x, t.y));
            highest = std::fmax(highest, std::fmax(t.x, t.y));
        }
        // The outermost coordinates fall on the centres of the first and last of 256 texels, about
        // 0.00195 and 0.99805, rather than on 0 and 1.
        EXPECT_FLOAT_EQ(lowest, 0.5f / 256.0f);
        EXPECT_FLOAT_EQ(highest, 255.5f / 256.0f);
        // The length is 1 although the two meshes were made with radii 500 and 20, so the shared
        // positions must not be scaled for either user.
        for (size_t i = 0; i < shared->positions.size(); ++i)
            EXPECT_NEAR(Vector3Length(shared->positions[i]), 1.0, 1e-5);
        for (const Quarn3D_FaceGroup* g : shared->faceGroups)
            for (const Quarn3D_FaceGroup::Face& face : g->faces)
                EXPECT_GT(Dot(FaceNormal(*shared, *g, face), FaceCentre(*shared, *g, face)), 0.0f);
        EXPECT_NE(first.GetTypeMask() & GroundMesh::kGroundTypeBit, 0u);
    }
    // The last user frees the shared sphere.
    EXPECT_EQ(GetSharedCubeSphereUseCount(), 0);
    // The pointer taken inside the block is dangling by now, so the sphere is asked for again.
    EXPECT_EQ(GetSharedCubeSphere(), nullptr);
}

TEST(CubeSphere, CellCountsOutsideTheTableAreRefused) {
    GroundMesh mesh(nullptr, nullptr, "CubeSphereBad", 1.0f, false);
    EXPECT_FALSE(BuildCubeSphere(mesh, 0, nullptr, true, 0, nullptr));
    EXPECT_FALSE(BuildCubeSphere(mesh, 65, nullptr, true, 0, nullptr));
    // Both refused calls used this same mesh, so neither may leave a partly built face group
    // behind.
    EXPECT_TRUE(mesh.faceGroups.empty());
}

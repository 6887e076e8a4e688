/*
 * Checks the path from a triangle mesh to a plane BSP and on to clipping other meshes against it.
 * Quarn3D_ConvexifyMesh turns closed meshes into convex leaves held by a BSP, and the clip
 * functions then sort a mesh's surface into an inside and an outside destination. The clip tests
 * mostly compare surface areas, since the two sides must add up to the source area however the
 * triangles were cut. The helpers build the input shapes, and several tests also read the captured
 * log or the BSP's nodes and leaves directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MeshFixture.h"
#include "scene/Quarn3D_PlaneClip.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"
#include "support/LogCapture.h"

namespace {

using MeshClipTest = MeshFixture;

// Appends a closed box to group 0 of mesh, sharing its positions.
void AppendBox(Quarn3D_SimpleMesh& mesh, const Vector3& centre, const Vector3& half) {
    Quarn3D_SimpleMesh box;
    Quarn3D_BuildBoxMesh(box, centre, half, nullptr);
    if (mesh.faceGroups.empty()) mesh.faceGroups.push_back(new Quarn3D_FaceGroup());
    Quarn3D_FaceGroup& g = *mesh.faceGroups[0];
    // These offsets must be read before anything is inserted, because they are the amounts by
    // which the box's own indices shift once its data sits behind what the mesh already holds.
    const int32_t p0 = int32_t(mesh.positions.size()), n0 = int32_t(mesh.normals.size()),
                  t0 = int32_t(mesh.texCoords.size()), c0 = int32_t(g.corners.size());
    mesh.positions.insert(mesh.positions.end(), box.positions.begin(), box.positions.end());
    mesh.normals.insert(mesh.normals.end(), box.normals.begin(), box.normals.end());
    mesh.texCoords.insert(mesh.texCoords.end(), box.texCoords.begin(), box.texCoords.end());
    for (const Quarn3D_FaceGroup::Corner& c : box.faceGroups[0]->corners)
        g.corners.push_back({c.positionIndex + p0, c.normalIndex + n0, c.texCoordIndex + t0});
    // Faces refer to corners and corners refer to positions, so the two are shifted by different
    // offsets. The loop takes each face by value and leaves the box unchanged.
    for (Quarn3D_FaceGroup::Face f : box.faceGroups[0]->faces) {
        for (int32_t& c : f.c) c += c0;
        g.faces.push_back(f);
    }
}

// A closed L-shaped prism (one reflex vertical edge), z from 0 to 1.
void BuildLPrism(Quarn3D_SimpleMesh& mesh) {
    // The outline's points get indices 0 to 5 at z = 0 and 6 to 11 at z = 1, so the point above i
    // is i + 6. The reflex edge stands at (1, 1), index 3.
    const float xy[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    for (int z = 0; z < 2; ++z)
        for (const auto& p : xy) {
            // The three arrays grow in step, so a single number names a point's position, normal
            // and texture coordinate; SetFace below is given nothing else.
            mesh.positions.push_back(Vector3(p[0], p[1], float(z)));
            mesh.normals.push_back(Vector3(0, 0, 1));
            mesh.texCoords.push_back(Vector2(0, 0));
        }
    auto* g = new Quarn3D_FaceGroup();
    mesh.faceGroups.push_back(g);
    auto add = [&](int a, int b, int c) {
        g->faces.push_back(Quarn3D_FaceGroup::Face{});
        g->SetFace(g->GetFaceCount() - 1, a, b, c);
    };
    // A fan from point 0 works although the outline is not convex, because (0, 0) sees every other
    // point. The triangles' areas are 1, 0.5, 0.5 and 1, which make up the L's area of 3.
    const int cap[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}};
    for (const auto& t : cap) {
        add(t[0], t[1], t[2]);              // bottom, facing -z
        add(t[0] + 6, t[2] + 6, t[1] + 6);  // top, facing +z
    }
    for (int i = 0; i < 6; ++i) {
        const int j = (i + 1) % 6;
        // Corners run clockwise seen from outside. For i = 0 they are (0,0,0), (2,0,1), (2,0,0),
        // whose right-hand normal is +y while the outside is -y. Turning one wall round would
        // break the match with its neighbours and with the caps.
        add(i, j + 6, j);
        add(i, i + 6, j + 6);
    }
}

// A square in the plane z = height from lo to hi on x and y.
void BuildQuad(Quarn3D_SimpleMesh& mesh, float lo, float hi, float height) {
    mesh.positions = {Vector3(lo, lo, height), Vector3(hi, lo, height), Vector3(hi, hi, height),
                      Vector3(lo, hi, height)};
    mesh.normals.assign(4, Vector3(0, 0, 1));
    mesh.texCoords = {Vector2(0, 0), Vector2(1, 0), Vector2(1, 1), Vector2(0, 1)};
    auto* g = new Quarn3D_FaceGroup();
    mesh.faceGroups.push_back(g);
    g->SetFaceCount(2);
    // Both triangles use the diagonal 0-2, so a cut across the square also crosses an edge that
    // they share.
    g->SetFace(0, 0, 1, 2);
    g->SetFace(1, 0, 2, 3);
}

// Copies the planes of a node into a vector so that tests can compare them with ==. It serves
// leaves, which have negative indices, and inner nodes alike.
std::vector<int32_t> LeafPlanes(const Quarn3D_PlaneBSP& bsp, int32_t node) {
    int n = 0;
    const int32_t* p = bsp.GetPlanes(node, n);
    return std::vector<int32_t>(p, p + n);
}

TEST_F(MeshClipTest, ABoxConvexifiesToOneLeafOfItsFacePlanes) {
    Quarn3D_SimpleMesh box;
    Quarn3D_BuildBoxMesh(box, Vector3(1, 2, 3), Vector3(1, 0.5f, 2), nullptr);
    LogCapture capture({&LOG_CHUNKDB});
    std::unique_ptr<Quarn3D_PlaneBSP_Imp> bsp(Quarn3D_ConvexifyMesh(box, false));
    const std::string log = capture.Finish();
    // The box's 12 triangles have 36 sides, each shared by two, which gives 18 edges: 12 of the
    // box and 6 face diagonals.
    EXPECT_NE(log.find("Convexified mesh: 1 connected meshes with 18 edges and 0 notches.\n"),
              std::string::npos)
        << log;
    // A negative root is a leaf. A convex solid needs no split, so there are no inner nodes and no
    // further root in the chain.
    ASSERT_LT(bsp->GetRoot(), 0);
    EXPECT_EQ(bsp->NodeCount(), 0);
    EXPECT_EQ(bsp->GetNextRoot(bsp->GetRoot()), Quarn3D_PlaneBSP::kNone);
    std::vector<int32_t> expected;
    // There is one plane per triangle, in face order; the two triangles of a side keep separate
    // entries even though their planes coincide.
    for (int i = 0; i < 12; ++i) expected.push_back(i);
    EXPECT_EQ(LeafPlanes(*bsp, bsp->GetRoot()), expected);
    // Every face plane points out of the box.
    for (const Quarn3D_PlaneD& p : bsp->GetPlaneArray()) EXPECT_LT(p.a * 1 + p.b * 2 + p.c * 3 + p.d, 0.0);
}

TEST_F(MeshClipTest, AnOpenTriangleGivesEmptySpaceOrIsLeftOut) {
    Quarn3D_SimpleMesh tri;
    auto* g = new Quarn3D_FaceGroup();
    tri.faceGroups.push_back(g);
    AddTriangle(tri, *g, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    // With skip set, the open piece is dropped before it is counted, so the log shows 0 meshes.
    // Without it the piece is counted with its 3 edges but still encloses nothing. The BSP is
    // empty either way.
    for (bool skip : {false, true}) {
        LogCapture capture({&LOG_CHUNKDB});
        std::unique_ptr<Quarn3D_PlaneBSP_Imp> bsp(Quarn3D_ConvexifyMesh(tri, skip));
        const std::string log = capture.Finish();
        EXPECT_EQ(bsp->GetRoot(), Quarn3D_PlaneBSP::kNone);
        EXPECT_EQ(bsp->LeafCount(), 0);
        EXPECT_NE(log.find(skip ? "0 connected meshes with 0 edges" : "1 connected meshes with 3 edges"),
                  std::string::npos)
            << log;
    }
}

TEST_F(MeshClipTest, TwoBoxesChainSecondFirstAndClipAsTheirUnion) {
    Quarn3D_SimpleMesh mesh;
    AppendBox(mesh, Vector3(0, 0, 0), Vector3(1, 1, 1));
    AppendBox(mesh, Vector3(5, 0, 0), Vector3(1, 1, 1));
    std::unique_ptr<Quarn3D_PlaneBSP_Imp> bsp(Quarn3D_ConvexifyMesh(mesh, true));
    const int32_t root = bsp->GetRoot();
    ASSERT_LT(root, 0);
    // The first box owns planes 0 to 11 and the second starts at 12, so this shows that the chain
    // begins with the box added last.
    EXPECT_EQ(LeafPlanes(*bsp, root).front(), 12);
    const int32_t next = bsp->GetNextRoot(root);
    ASSERT_LT(next, 0);
    EXPECT_EQ(LeafPlanes(*bsp, next).front(), 0);
    EXPECT_EQ(bsp->GetNextRoot(next), Quarn3D_PlaneBSP::kNone);

    // A strip at z = 0 across both boxes: each box keeps a 2 x 2 square.
    Quarn3D_SimpleMesh quad;
    BuildQuad(quad, -2, 8, 0);
    // Only y changes, so the square stays in z = 0 and the planes of its faces remain right. The
    // strip is 10 long and 1 wide; each box covers 2 of its length, leaving 4 inside and 6
    // outside.
    quad.positions[2].y = quad.positions[3].y = 0.5f;
    quad.positions[0].y = quad.positions[1].y = -0.5f;
    Quarn3D_SimpleMesh in, out;
    in.CopyLayoutFrom(quad);
    out.CopyLayoutFrom(quad);
    Quarn3D_ClipMeshByBSP(quad, *bsp, &in, &out, false, nullptr);
    EXPECT_NEAR(Quarn3D_MeshSurfaceArea(in), 2 * 2 * 1.0, 1e-4);
    EXPECT_NEAR(Quarn3D_MeshSurfaceArea(out), 10 - 4.0, 1e-4);
}

TEST_F(MeshClipTest, AnLShapedPrismSplitsAtItsNotchAndKeepsItsSolid) {
    Quarn3D_SimpleMesh prism;
    BuildLPrism(prism);
    LogCapture capture({&LOG_CHUNKDB});
    std::unique_ptr<Quarn3D_PlaneBSP_Imp> bsp(Quarn3D_ConvexifyMesh(prism, false));
    const std::string log = capture.Finish();
    EXPECT_EQ(log.find("and 0 notches"), std::string::npos) << log;
    // One split and two leaves are the least that can describe a solid that is not convex. The
    // exact numbers are left open, and the areas below check the shape instead.
    EXPECT_GE(bsp->NodeCount(), 1);
    EXPECT_GE(bsp->LeafCount(), 2);

    // A square through the middle of the prism: the L's area of 3 is inside.
    Quarn3D_SimpleMesh quad, in, out;
    // The square is 4 by 4, so the 16 splits into 3 inside and 13 outside.
    BuildQuad(quad, -1, 3, 0.5f);
    in.CopyLayoutFrom(quad);
    out.CopyLayoutFrom(quad);
    Quarn3D_ClipMeshByBSP(quad, *bsp, &in, &out, false, nullptr);
    EXPECT_NEAR(Quarn3D_MeshSurfaceArea(in), 3.0, 1e-4);
    EXPECT_NEAR(Quarn3D_MeshSurfaceArea(out), 13.0, 1e-4);
}

TEST_F(MeshClipTest, AFaceCoplanarWithTheSplitGoesToNeitherChild) {
    Quarn3D_SimpleMesh box;
    Quarn3D_BuildBoxMesh(box, Vector3(0, 0, 0), Vector3(1, 1, 1), nullptr);
    std::vector<Quarn3D_PlaneD> planes;
    std::vector<Quarn3D_Vector3D> vertices;
    for (const Vector3& p : box.positions) vertices.push_back({p.x, p.y, p.z});
    const Quarn3D_FaceGroup& g = *box.faceGroups[0];
    const float bounds[6] = {-1, -1, -1, 1, 1, 1};
    // The mesh is given the address of the vector, so planes may still grow afterwards, but it is
    // filled before the first AddFace names an entry.
    Quarn3D_WEMesh_Imp sub(&planes, bounds);
    for (size_t i = 0; i < g.faces.size(); ++i) {
        const Plane& p = g.faces[i].plane;
        planes.push_back({p.a, p.b, p.c, p.d});
    }
    for (size_t i = 0; i < g.faces.size(); ++i) {
        std::vector<int32_t> loop;
        // A face stores corner indices, while AddFace takes indices into vertices, so each one is
        // translated through its corner.
        for (int32_t c : g.faces[i].c) loop.push_back(g.corners[size_t(c)].positionIndex);
        sub.AddFace(int32_t(i), loop, vertices);
    }
    // Face 0 and its partner 1 lie in the +x plane; the rest is behind it.
    Quarn3D_WEMesh_Imp first(&planes, bounds), second(&planes, bounds);
    // Of the 12 faces, the two in the splitting plane are dropped and the other 10 lie wholly
    // behind it, so none is cut and the second child gets nothing. The children keep the original
    // plane numbers, which lets the loop below look for 0 and 1.
    sub.SplitByFace(0, vertices, first, second);
    EXPECT_EQ(first.faces.size(), 10u);
    EXPECT_TRUE(second.faces.empty());
    for (const Quarn3D_WEMesh_Imp::Face& f : first.faces) {
        EXPECT_NE(f.plane, 0);
        EXPECT_NE(f.plane, 1);
    }
}

TEST_F(MeshClipTest, SplitAndAddNodeKeepEmptySpaceEmpty) {
    Quarn3D_PlaneBSP_Imp empty;
    // A node with empty space on both sides says nothing, so AddNode stores none and hands back
    // kNone.
    EXPECT_EQ(empty.AddNode(0, Quarn3D_PlaneBSP::kNone, Quarn3D_PlaneBSP::kNone), Quarn3D_PlaneBSP::kNone);
    EXPECT_EQ(empty.NodeCount(), 0);
    Quarn3D_PlaneBSP *neg = nullptr, *pos = nullptr;
    empty.Split({1, 0, 0, 0}, neg, pos);
    EXPECT_EQ(neg->GetRoot(), Quarn3D_PlaneBSP::kNone);
    EXPECT_EQ(pos->GetRoot(), Quarn3D_PlaneBSP::kNone);
    // The cutting plane is recorded even though no node refers to it.
    EXPECT_EQ(neg->GetPlaneArray().size(), 1u);
    // The caller owns both results of Split. They are freed here because the same two pointers are
    // filled again below.
    delete neg;
    delete pos;

    // A unit box cut at x = 0.25: each half keeps its side of a strip.
    Quarn3D_SimpleMesh box;
    Quarn3D_BuildBoxMesh(box, Vector3(0, 0, 0), Vector3(1, 1, 1), nullptr);
    std::unique_ptr<Quarn3D_PlaneBSP_Imp> bsp(Quarn3D_ConvexifyMesh(box, false));
    bsp->Split({1, 0, 0, -0.25}, neg, pos);
    std::unique_ptr<Quarn3D_PlaneBSP> n(neg), p(pos);
    ASSERT_GE(n->GetRoot(), 0);
    // Each half gets a new root on the cutting plane, with the old tree under its own side and
    // empty space under the other. The old root's index still holds in both halves.
    EXPECT_EQ(n->GetNegativeChild(n->GetRoot()), bsp->GetRoot());
    EXPECT_EQ(n->GetPositiveChild(n->GetRoot()), Quarn3D_PlaneBSP::kNone);
    EXPECT_EQ(p->GetNegativeChild(p->GetRoot()), Quarn3D_PlaneBSP::kNone);
    EXPECT_EQ(p->GetPositiveChild(p->GetRoot()), bsp->GetRoot());
    // The box's planes take 0 to 11, so the appended cut is number 12.
    EXPECT_EQ(LeafPlanes(*n, n->GetRoot()), std::vector<int32_t>{12});
    Quarn3D_SimpleMesh quad;
    BuildQuad(quad, -2, 2, 0);
    const struct {
        const Quarn3D_PlaneBSP* bsp;
        double inside;
    } cases[] = {{n.get(), 1.25 * 2}, {p.get(), 0.75 * 2}};
    // The box spans -1 to 1, so the cut at 0.25 leaves widths of 1.25 and 0.75, each 2 deep in y.
    // The rest of the 4 by 4 square goes outside.
    for (const auto& c : cases) {
        Quarn3D_SimpleMesh in, out;
        in.CopyLayoutFrom(quad);
        out.CopyLayoutFrom(quad);
        Quarn3D_ClipMeshByBSP(quad, *c.bsp, &in, &out, false, nullptr);
        EXPECT_NEAR(Quarn3D_MeshSurfaceArea(in), c.inside, 1e-4);
        EXPECT_NEAR(Quarn3D_MeshSurfaceArea(out), 16 - c.inside, 1e-4);
    }
}

TEST_F(MeshClipTest, ASplitEdgeSharedByTwoTrianglesGivesOneCorner) {
    Quarn3D_SimpleMesh quad;
    BuildQuad(quad, 0, 1, 0);  // the diagonal 0-2 crosses x = 0.5
    const std::vector<Quarn3D_PlaneD> planes = {{1, 0, 0, -0.5}};
    Quarn3D_SimpleMesh in, out;
    in.CopyLayoutFrom(quad);
    out.CopyLayoutFrom(quad);
    Quarn3D_ClipMeshByPlanes(quad, planes, {0}, &in, &out, false, nullptr);
    // Two old corners each and the three cuts of the bottom, diagonal and top.
    EXPECT_EQ(in.positions.size(), 5u);
    EXPECT_EQ(out.positions.size(), 5u);
    // Both triangles cut the diagonal at (0.5, 0.5), yet the point must appear once, as a position
    // and as a corner. Separate cuts would give 6.
    EXPECT_EQ(in.faceGroups[0]->corners.size(), 5u);
    EXPECT_NEAR(Quarn3D_MeshSurfaceArea(in), 0.5, 1e-6);
    EXPECT_NEAR(Quarn3D_MeshSurfaceArea(out), 0.5, 1e-6);
    for (const Vector3& p : in.positions) EXPECT_LE(p.x, 0.5f);
    // The cut's texture coordinates are interpolated too.
    for (size_t i = 0; i < in.positions.size(); ++i)
        if (in.positions[i].x == 0.5f) {
            const Quarn3D_FaceGroup& g = *in.faceGroups[0];
            for (const Quarn3D_FaceGroup::Corner& c : g.corners)
                if (c.positionIndex == int32_t(i)) {
                    // The square's texture coordinates equal its x and y, so a cut at x = 0.5 must
                    // carry 0.5 here too.
                    EXPECT_FLOAT_EQ(in.texCoords[size_t(c.texCoordIndex)].x, 0.5f);
                }
        }
}

TEST_F(MeshClipTest, PlaneClippingEdgeCases) {
    Quarn3D_SimpleMesh tri;
    auto* g = new Quarn3D_FaceGroup();
    tri.faceGroups.push_back(g);
    AddTriangle(tri, *g, Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 4, 0));
    // The planes are z = 0, x = 1 and x = 10, with the negative side counted as inside. The
    // triangle's area is 8, and the part beyond x = 1 has legs of 3 and an area of 4.5, leaving
    // 3.5 inside.
    const std::vector<Quarn3D_PlaneD> planes = {{0, 0, 1, 0}, {1, 0, 0, -1}, {1, 0, 0, -10}};
    const Quarn3D_ClipBox farBox{{1.5f, 1.5f, -1, 1.8f, 1.8f, 1}};  // inside the triangle, no corner in it
    // A list entry ~i means plane i turned round, which also works for plane 0, where a minus sign
    // could not. A face lying in a plane counts as inside. With the box given, a triangle with no
    // corner in it goes outside whole, even though it overlaps the box and plane 1 alone would
    // keep 3.5.
    const struct {
        const char* name;
        std::vector<int32_t> list;
        const Quarn3D_ClipBox* box;
        double inside, outside;
    } cases[] = {
        {"no planes", {}, nullptr, 8, 0},
        {"lying in the plane", {0}, nullptr, 8, 0},
        {"negated reference", {~1}, nullptr, 4.5, 3.5},
        {"crossing x = 1", {1}, nullptr, 3.5, 4.5},
        {"all corners out of a box", {1}, &farBox, 0, 8},
        {"far plane", {2}, nullptr, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Quarn3D_SimpleMesh in, out;
        in.CopyLayoutFrom(tri);
        out.CopyLayoutFrom(tri);
        Quarn3D_ClipMeshByPlanes(tri, planes, c.list, &in, &out, false, c.box);
        EXPECT_NEAR(Quarn3D_MeshSurfaceArea(in), c.inside, 1e-5);
        EXPECT_NEAR(Quarn3D_MeshSurfaceArea(out), c.outside, 1e-5);
        // A null destination drops its side only.
        Quarn3D_SimpleMesh only;
        only.CopyLayoutFrom(tri);
        // The outside area must come out the same as in the call above, so leaving out one
        // destination has no effect on the other.
        Quarn3D_ClipMeshByPlanes(tri, planes, c.list, nullptr, &only, false, c.box);
        EXPECT_NEAR(Quarn3D_MeshSurfaceArea(only), c.outside, 1e-5);
    }
}

TEST_F(MeshClipTest, ALargeDestinationIsWeldedOnlyWithTheFlag) {
    Quarn3D_SimpleMesh mesh;
    auto* g = new Quarn3D_FaceGroup();
    mesh.faceGroups.push_back(g);
    // The same triangle is added again and again, each time with three positions of its own, so
    // 10701 * 3 = 32103 positions can weld down to 3.
    for (int i = 0; i < 10701; ++i)
        AddTriangle(mesh, *g, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    for (bool weld : {false, true}) {
        Quarn3D_SimpleMesh in;
        in.CopyLayoutFrom(mesh);
        // An empty plane list sends everything inside, so this call is a plain copy and
        // differences in the position count come from the weld flag. Welding merges positions
        // only: faces that end up identical are all kept.
        Quarn3D_ClipMeshByPlanes(mesh, {}, {}, &in, nullptr, weld, nullptr);
        EXPECT_EQ(in.positions.size(), weld ? 3u : 32103u);
        EXPECT_EQ(in.faceGroups[0]->faces.size(), 10701u);
    }
}

}  // namespace

/*
 * Checks scene nodes directly, without a model file: transforms and scale, the parent, child and
 * sibling links, type masks, world matrices, triangle counts, bounds and rendering. Each test
 * builds a small tree by passing the parent to the constructor, changes it and compares the
 * results with values worked out by hand. Nodes are created with new in a database, and no test
 * deletes them. Some tests also set matrices or the global database in the shared scene state
 * before they call a node.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/Quarn3D_Node.h"
#include "SceneFixture.h"

namespace {

class NodeTest : public SceneFixture {};

Matrix34 Translation(float x, float y, float z) {
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(x, y, z));
    return m;
}

// Compares without tolerance, so it suits only results expected to match to the last bit.
bool SameMatrix(const Matrix34& a, const Matrix34& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

// Follows only the forward links, so tests that unlink nodes check GetPrevSibling separately.
// Names come back in lower case, as in "A" becoming "a".
std::vector<std::string> Children(Quarn3D_Node* n) {
    std::vector<std::string> names;
    for (Quarn3D_Node* c = n->GetFirstChild(); c; c = c->GetNextSibling()) names.push_back(c->GetName());
    return names;
}

// A scale of (2, 1, 1) must double row 0 and leave the other rotation rows and the translation
// alone. Without a scale GetTransform returns the local matrix itself, which is why the addresses
// are compared. With one it returns another matrix.
TEST_F(NodeTest, TransformAppliesTheScaleToTheRotationRowsOnly) {
    auto* n = new Quarn3D_Node(db, nullptr, "n");
    EXPECT_EQ(n->GetFlags(), uint32_t(Quarn3D_Node::FLAG_IDENTITY));
    Matrix34 m = Matrix34RotationY(0.5f);
    m.SetRow(3, Vector3(1, 2, 3));
    n->SetTransform(m);
    EXPECT_EQ(n->GetFlags() & Quarn3D_Node::FLAG_IDENTITY, 0u);
    EXPECT_EQ(&n->GetTransform(), &n->GetLocalMatrix());
    n->SetScale(2, 1, 1);
    const Matrix34& t = n->GetTransform();
    EXPECT_NE(&t, &n->GetLocalMatrix());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(t.m[0][c], m.m[0][c] * 2.0f);
        EXPECT_EQ(t.m[1][c], m.m[1][c]);
        EXPECT_EQ(t.m[2][c], m.m[2][c]);
        EXPECT_EQ(t.m[3][c], m.m[3][c]);
    }
}

// Adding A, B and C gives c, b, a, and adding null changes nothing. Detaching b from the middle
// and then c from the front covers both ways in which a's back link has to be updated.
TEST_F(NodeTest, ChildrenAreListedMostRecentFirstAndDetachUnlinks) {
    auto* parent = new Quarn3D_Node(db, nullptr, "parent");
    auto* a = new Quarn3D_Node(db, parent, "A");
    auto* b = new Quarn3D_Node(db, parent, "B");
    auto* c = new Quarn3D_Node(db, nullptr, "C");
    parent->AddChild(c, true);
    parent->AddChild(nullptr, true);
    EXPECT_EQ(Children(parent), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(a->GetPrevSibling(), b);
    b->Detach(true);
    EXPECT_EQ(Children(parent), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(a->GetPrevSibling(), c);
    c->Detach(true);
    EXPECT_EQ(Children(parent), (std::vector<std::string>{"a"}));
    EXPECT_EQ(a->GetPrevSibling(), nullptr);
}

// Both attempts would close a loop in the tree. Each must be refused with one report and leave the
// links unchanged, because walks up the parents end only at a node without one.
TEST_F(NodeTest, AttachingUnderItselfOrADescendantIsRefused) {
    auto* top = new Quarn3D_Node(db, nullptr, "top");
    auto* mid = new Quarn3D_Node(db, top, "mid");
    auto* leaf = new Quarn3D_Node(db, mid, "leaf");
    leaf->AddChild(top, true);
    mid->AddChild(mid, true);
    EXPECT_EQ(SceneReports().size(), 2u);
    EXPECT_EQ(top->GetParent(), nullptr);
    EXPECT_EQ(leaf->GetFirstChild(), nullptr);
    EXPECT_TRUE(leaf->IsSelfOrDescendantOf(top));
    EXPECT_FALSE(top->IsSelfOrDescendantOf(leaf));
    Matrix34 world;
    leaf->GetWorldMatrix(world);  // terminates
    EXPECT_TRUE(SameMatrix(world, Matrix34Identity));
}

// A node's child mask combines the types of everything below it but not its own. The top has 1 for
// the group and 2 for the mesh, giving 3. Detaching the mesh must be passed up through the group,
// which leaves 1.
TEST_F(NodeTest, ChildTypeMasksFollowTheTreeUpwards) {
    auto* top = new Quarn3D_Node(db, nullptr, "top");
    auto* group = new Quarn3D_Node(db, top, "group");
    auto* mesh = new TypedNode(db, group, "mesh", QUARN3D_NODE_MESH);
    EXPECT_EQ(mesh->GetTypeMask(), 2u);
    EXPECT_EQ(group->GetChildTypeMask(), 2u);
    EXPECT_EQ(top->GetChildTypeMask(), 3u);  // the group and the mesh below it
    EXPECT_TRUE(mesh->IsMesh());
    mesh->Detach(true);
    EXPECT_EQ(group->GetChildTypeMask(), 0u);
    EXPECT_EQ(top->GetChildTypeMask(), 1u);
}

// The leaf is created with caching on. Its first world matrix stores the part below the top node,
// here (0, 10, 1).
TEST_F(NodeTest, CachedWorldMatrixStaysUntilTheCacheIsDisabled) {
    auto* top = new Quarn3D_Node(db, nullptr, "top");
    auto* mid = new Quarn3D_Node(db, top, "mid");
    auto* leaf = new Quarn3D_Node(db, mid, "leaf", true);
    top->SetTransform(Translation(100, 0, 0));
    mid->SetTransform(Translation(0, 10, 0));
    leaf->SetTransform(Translation(0, 0, 1));
    Matrix34 w;
    leaf->GetWorldMatrix(w);
    EXPECT_TRUE(SameMatrix(w, Translation(100, 10, 1)));
    EXPECT_TRUE(leaf->GetFlags() & Quarn3D_Node::FLAG_CACHE_VALID);

    // The stored part still holds mid's old 10, so the result is (200, 10, 1): the move of the top
    // shows, but mid's change to 20 does not. A caller that edits a node in between must disable
    // the cache to see the change.
    mid->GetLocalMatrixForWrite().SetRow(3, Vector3(0, 20, 0));
    top->SetTransform(Translation(200, 0, 0));  // the placement still moves it
    leaf->GetWorldMatrix(w);
    EXPECT_TRUE(SameMatrix(w, Translation(200, 10, 1)));

    // Called on the top, this must reach the leaf two levels down and clear both cache flags. The
    // next query then picks up mid's 20.
    top->DisableWorldMatrixCache();
    EXPECT_EQ(leaf->GetFlags() & (Quarn3D_Node::FLAG_CACHES_WORLD | Quarn3D_Node::FLAG_CACHE_VALID), 0u);
    leaf->GetWorldMatrix(w);
    EXPECT_TRUE(SameMatrix(w, Translation(200, 20, 1)));
}

// An offset of 0.0005 still counts as identity, while 0.002 does not. The matrix is stored as
// given in both cases and only the flag differs.
TEST_F(NodeTest, NearIdentityFromAFileCountsAsIdentity) {
    auto* top = new Quarn3D_Node(db, nullptr, "top");
    auto* mid = new Quarn3D_Node(db, top, "mid");
    auto* leaf = new Quarn3D_Node(db, mid, "leaf");
    Matrix34 nearly = Matrix34Identity;
    nearly.m[3][0] = 0.0005f;
    leaf->SetTransformChecked(nearly);
    EXPECT_TRUE(leaf->GetFlags() & Quarn3D_Node::FLAG_IDENTITY);
    Matrix34 w;
    leaf->GetWorldMatrix(w);  // every ancestor identity: its own matrix
    EXPECT_TRUE(SameMatrix(w, nearly));

    mid->SetTransformChecked(Translation(0, 5, 0));
    EXPECT_FALSE(mid->GetFlags() & Quarn3D_Node::FLAG_IDENTITY);
    // The leaf is flagged as identity, so its 0.0005 is skipped and the result is exactly mid's
    // (0, 5, 0).
    leaf->GetWorldMatrix(w);  // the nearest non-identity ancestor's composition
    EXPECT_TRUE(SameMatrix(w, Translation(0, 5, 0)));

    Matrix34 off = Matrix34Identity;
    off.m[3][0] = 0.002f;
    leaf->SetTransformChecked(off);
    leaf->GetWorldMatrix(w);
    EXPECT_TRUE(SameMatrix(w, Translation(0.002f, 5, 0)));
}

// Starts at 10 + 5 = 15 triangles. Hiding the group's children drops m2 and leaves 10, and hiding
// m1 as well leaves 0.
TEST_F(NodeTest, DetailPassCountsVisibleTrianglesAndStopsAtHiddenChildren) {
    auto* top = new Quarn3D_Node(db, nullptr, "top");
    auto* m1 = new TypedNode(db, top, "m1", QUARN3D_NODE_MESH);
    auto* group = new Quarn3D_Node(db, top, "group");
    auto* m2 = new TypedNode(db, group, "m2", QUARN3D_NODE_MESH);
    m1->triangles = 10;
    m2->triangles = 5;
    EXPECT_EQ(top->SelectLODRecursive(0), 15);
    group->SetFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
    EXPECT_EQ(group->SelectLODRecursive(0), 0);
    EXPECT_EQ(top->SelectLODRecursive(0), 10);
    m1->SetFlags(Quarn3D_Node::FLAG_HIDDEN);
    EXPECT_EQ(top->SelectLODRecursive(0), 0);
}

TEST_F(NodeTest, BoundsCollectTransformedVerticesOfTheTree) {
    auto* top = new Quarn3D_Node(db, nullptr, "top");
    auto* group = new Quarn3D_Node(db, top, "group");
    // Filled with nines to show that a tree without vertices resets both results to zero instead
    // of leaving them untouched.
    Sphere s{Vector3(9, 9, 9), 9};
    PointsBox box{Vector3(9, 9, 9), Vector3(9, 9, 9)};
    top->ComputeBounds(&s, &box);
    EXPECT_EQ(s.radius, 0.0f);
    EXPECT_EQ(s.centre.x, 0.0f);
    EXPECT_EQ(box.minimum.x, 0.0f);
    EXPECT_EQ(box.maximum.z, 0.0f);

    group->SetTransform(Translation(10, 0, 0));
    auto* mesh = new TypedNode(db, group, "mesh", QUARN3D_NODE_MESH);
    // The group moves x from -1..1 to 9..11, and y runs from 0 to 2, so the centre is (10, 1, 0).
    mesh->points = {Vector3(-1, 0, 0), Vector3(1, 2, 0)};
    top->SetTransform(Translation(500, 0, 0));  // the starting node's own transform is not applied
    top->ComputeBounds(&s, &box);
    EXPECT_EQ(box.minimum.x, 9.0f);
    EXPECT_EQ(box.maximum.x, 11.0f);
    EXPECT_EQ(box.maximum.y, 2.0f);
    EXPECT_EQ(s.centre.x, 10.0f);
    EXPECT_EQ(s.centre.y, 1.0f);

    db->SetRootNode(top);
    db->ComputeBounds();
    EXPECT_EQ(db->m_boxMin.x, 9.0f);
    EXPECT_EQ(db->m_sphere.centre.y, 1.0f);
    // Half the box diagonal: half extents of 1 in x and y give the square root of 2.
    EXPECT_FLOAT_EQ(db->m_sphere.radius, 1.4142135f);
}

// Copies the scene's current matrices during Render, since they are shared state that may have
// changed by the time a test looks at them.
class CountingNode : public Quarn3D_Node {
public:
    using Quarn3D_Node::Quarn3D_Node;
    void Render() override {
        ++renders;
        world = Quarn3D_Scene().currentWorld;
        worldView = Quarn3D_Scene().currentWorldView;
    }
    int renders = 0;
    Matrix34 world, worldView;
};

// The instance scale must appear on the world matrix diagonal as 2, 3, 4 while the translation of
// 1 stays unscaled. The camera's -5 shows up only in the world view matrix.
TEST_F(NodeTest, RenderAtSetsTheCurrentMatricesWithTheInstanceScale) {
    auto* n = new CountingNode(db, nullptr, "n");
    Quarn3D_Scene().cameraView = Translation(0, 0, -5);
    Quarn3D_Scene().instanceScale = {true, Vector3(2, 3, 4), Vector3(0, 0, 0)};
    n->RenderAt(Translation(1, 0, 0));
    EXPECT_EQ(n->renders, 1);
    EXPECT_EQ(n->world.m[0][0], 2.0f);
    EXPECT_EQ(n->world.m[1][1], 3.0f);
    EXPECT_EQ(n->world.m[2][2], 4.0f);
    EXPECT_EQ(n->world.m[3][0], 1.0f);
    EXPECT_EQ(n->worldView.m[3][2], -5.0f);
}

TEST_F(NodeTest, NullDatabaseMeansTheGlobalOne) {
    // Set only while the node is constructed and cleared before the checks, so the node must have
    // kept the database itself. The lookup in capitals must still find "shared".
    Quarn3D_Scene().globalDatabase = db;
    auto* n = new Quarn3D_Node(nullptr, nullptr, "shared");
    Quarn3D_Scene().globalDatabase = nullptr;
    EXPECT_EQ(n->GetDatabase(), db);
    EXPECT_EQ(db->FindElement("SHARED", QUARN3D_ELEMENT_NODE), n);
}

}  // namespace

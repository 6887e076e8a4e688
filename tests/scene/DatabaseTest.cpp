/*
 * Checks how a scene database registers its elements, finds them by name, type or serial id,
 * deletes them, and walks its node tree. Elements register themselves when constructed with a
 * database pointer, which is why many tests create them with a bare new. RecordingWalk notes the
 * nodes it visits and their world matrices, and the walk tests compare those records with a small
 * fixed tree. The database list, the scene's instance scale and the collected reports are reached
 * through global functions, so they are shared between objects. The last test runs lookups,
 * additions and deletions on several threads during walks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Node.h"
#include "SceneFixture.h"

namespace {

using Strings = std::vector<std::string>;

class DatabaseTest : public SceneFixture {};

TEST_F(DatabaseTest, FindsByInternedNameAndType) {
    auto* node = new Quarn3D_Node(db, nullptr, "hull");
    auto* material = new Quarn3D_LightingMaterial(db, "Hull");
    auto* second = new Quarn3D_Node(db, nullptr, "HULL");
    struct Case {
        const char* name;
        int32_t type;
        Quarn3D_DatabaseElement* expected;
    };
    // Names match whatever their letter case, and the type keeps the node and the material of the
    // same name apart. An unknown name, an unused type and a null name all give null.
    const Case cases[] = {
        {"HULL", QUARN3D_ELEMENT_NODE, node},  // the first of two equal names
        {"hull", QUARN3D_ELEMENT_NODE, node},       {"HULL", QUARN3D_ELEMENT_LIGHTING_MATERIAL, material},
        {"HULL", QUARN3D_ELEMENT_TEXTURE, nullptr}, {"engine", QUARN3D_ELEMENT_NODE, nullptr},
        {nullptr, QUARN3D_ELEMENT_NODE, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db->FindElement(c.name, c.type), c.expected) << (c.name ? c.name : "null") << " " << c.type;
    // Interning folds letter case, so differently written names end up as the same interned value
    // and can be compared directly.
    EXPECT_EQ(node->GetName(), Quarn3D_InternName("hULl"));
    EXPECT_TRUE(node->HasName(second->GetName()));
    EXPECT_EQ(db->FindNodeByType("Hull", QUARN3D_NODE_GROUP), node);
    EXPECT_EQ(db->FindNodeByType("Hull", QUARN3D_NODE_MESH), nullptr);
    EXPECT_EQ(db->FindNodeByType(nullptr, QUARN3D_NODE_GROUP), nullptr);
    delete node;
    // With the first node gone, the lookup falls through to the second one of the same name.
    EXPECT_EQ(db->FindElement("hull", QUARN3D_ELEMENT_NODE), second);
}

TEST_F(DatabaseTest, SerialIdsRunAcrossTypesAndListsKeepCreationOrder) {
    auto* a = new Quarn3D_Node(db, nullptr, "a");
    auto* m = new Quarn3D_LightingMaterial(db, "m");
    auto* b = new Quarn3D_Node(db, nullptr, "b");
    auto* c = new Quarn3D_Node(db, nullptr, "c");
    EXPECT_EQ(a->GetSerialId(), 1);
    EXPECT_EQ(m->GetSerialId(), 2);
    EXPECT_EQ(b->GetSerialId(), 3);
    // Four elements took the ids 1 to 4 regardless of type, so the next is 5.
    EXPECT_EQ(db->GetNextSerialId(), 5);
    EXPECT_EQ(db->FindNodeById(3), b);
    // Id 2 belongs to the material, and a node lookup must not return it.
    EXPECT_EQ(db->FindNodeById(2), nullptr);
    EXPECT_EQ(db->FindNodeById(0), nullptr);
    EXPECT_EQ(db->GetFirstNode(), a);
    EXPECT_EQ(db->GetNextNode(a), b);
    delete b;  // constant-time unlink from the middle
    // The neighbours of the deleted node are joined, so a is now followed by c.
    EXPECT_EQ(db->GetNextNode(a), c);
    EXPECT_EQ(db->GetNextNode(c), nullptr);
    EXPECT_EQ(db->FindElement("b", QUARN3D_ELEMENT_NODE), nullptr);
    EXPECT_EQ(m->GetDatabase(), db);
}

TEST_F(DatabaseTest, TheKeyHashShiftsLowerCasedBytesByPositionAndAddsTheType) {
    // "ab": 'a' << 0 ^ 'b' << 1 = 97 ^ 196 = 165; plus type 4.
    EXPECT_EQ(Quarn3D_HashElementKey("ab", 4), 169u);
    // Letters are lower-cased before hashing, so both spellings give the same key.
    EXPECT_EQ(Quarn3D_HashElementKey("AB", 4), 169u);
    // A byte of 128 or more counts as negative: 0xFF is -1, all bits set.
    EXPECT_EQ(Quarn3D_HashElementKey("\xff", 0), 0xFFFFFFFFu);
    EXPECT_EQ(Quarn3D_HashElementKey("", 7), 7u);
}

TEST_F(DatabaseTest, DeletionRunsByTypeAndReferencesKeepTheDatabase) {
    // The elements write to this list as they are destroyed, so it has to outlive the database's
    // last release.
    Strings deaths;
    new TestElement(db, "data", QUARN3D_ELEMENT_ANIMATION_DATA, &deaths);
    new TypedNode(db, nullptr, "node", QUARN3D_NODE_GROUP, &deaths);
    new TestElement(db, "material", QUARN3D_ELEMENT_LIGHTING_MATERIAL, &deaths);
    new TestElement(db, "sprite1", QUARN3D_ELEMENT_SPRITE, &deaths);
    new TestElement(db, "sprite2", QUARN3D_ELEMENT_SPRITE, &deaths);
    // A new database starts with one reference held by its creator, so AddRef gives 2 and the
    // first Release leaves it alive.
    EXPECT_EQ(db->AddRef(), 2);
    EXPECT_EQ(db->Release(), 1);
    EXPECT_TRUE(deaths.empty());
    EXPECT_EQ(db->Release(), 0);
    // The last release destroyed the database, so the pointer is cleared to keep later code from
    // using it.
    db = nullptr;
    // Each entry is the type number and the name. Deletion goes up through the type numbers,
    // almost the reverse of the creation order above, while the two sprites keep the order in
    // which they were made.
    EXPECT_EQ(deaths, (Strings{"0:sprite1", "0:sprite2", "1:material", "4:node", "7:data"}));
}

TEST_F(DatabaseTest, DatabaseListKeepsCreationOrder) {
    auto* second = new Quarn3D_Database("Second", 2.0f);
    auto* third = new Quarn3D_Database("Third", 1.0f);
    std::vector<Quarn3D_Database*> order;
    for (Quarn3D_Database* d = Quarn3D_GetFirstDatabase(); d; d = d->GetNextInList()) order.push_back(d);
    EXPECT_EQ(order, (std::vector<Quarn3D_Database*>{db, second, third}));
    // Removing the middle entry must leave its neighbours linked in their old order.
    delete second;
    order.clear();
    for (Quarn3D_Database* d = Quarn3D_GetFirstDatabase(); d; d = d->GetNextInList()) order.push_back(d);
    EXPECT_EQ(order, (std::vector<Quarn3D_Database*>{db, third}));
    EXPECT_STREQ(third->GetName(), "Third");
    delete third;
}

// root { a { a1 a2 } b }; children are walked most recent first.
class WalkTest : public SceneFixture {
protected:
    // Siblings are created in reverse, b before a and a2 before a1, because the newest child is
    // walked first.
    void SetUp() override {
        SceneFixture::SetUp();
        root = new TypedNode(db, nullptr, "root", QUARN3D_NODE_GROUP);
        b = new TypedNode(db, root, "b", QUARN3D_NODE_GROUP);
        a = new TypedNode(db, root, "a", QUARN3D_NODE_GROUP);
        a2 = new TypedNode(db, a, "a2", QUARN3D_NODE_MESH);
        a1 = new TypedNode(db, a, "a1", QUARN3D_NODE_GROUP);
        db->SetRootNode(root);
    }
    // The mask has one bit for each node type, and stopAt ends the walk after that many visits.
    // The default of -1 sets no limit.
    Strings Walk(uint32_t mask = 0xFFFFFFFFu, int stopAt = -1) {
        RecordingWalk walk(mask, stopAt);
        db->Traverse(Matrix34Identity, walk);
        return walk.visited;
    }

    TypedNode *root, *a, *a1, *a2, *b;
};

TEST_F(WalkTest, VisitsDepthFirstAndHonoursMasksAndFlags) {
    EXPECT_EQ(Walk(), (Strings{"root", "a", "a1", "a2", "b"}));
    EXPECT_EQ(Walk(0), Strings{});
    // Without the limit of 2 the walk would go on to the groups a1 and b.
    EXPECT_EQ(Walk(1u << QUARN3D_NODE_GROUP, 2), (Strings{"root", "a"}));
    // Only meshes wanted: the groups above the mesh are visited on the way
    // (the callback filters by type); b's subtree has no mesh.
    EXPECT_EQ(Walk(1u << QUARN3D_NODE_MESH), (Strings{"root", "a", "a2"}));
    // Hiding a node drops that node alone; its children are still walked, so a2 appears without
    // its parent.
    a->SetFlags(Quarn3D_Node::FLAG_HIDDEN);
    EXPECT_EQ(Walk(1u << QUARN3D_NODE_MESH), (Strings{"root", "a2"}));
    a->ClearFlags(Quarn3D_Node::FLAG_HIDDEN);
    a->SetFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
    EXPECT_EQ(Walk(), (Strings{"root", "a", "b"}));
    // root's child mask still holds the mesh below a, but a is not entered.
    EXPECT_EQ(Walk(1u << QUARN3D_NODE_MESH), Strings{"root"});
}

TEST_F(WalkTest, ComposesWorldMatricesAndRestoresThem) {
    // Row 3 of a matrix holds the translation. Giving root, a and the outer world each a different
    // axis shows which of them reached a node.
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(10, 0, 0));
    root->SetTransform(m);
    m.SetRow(3, Vector3(0, 1, 0));
    a->SetTransform(m);
    Matrix34 world = Matrix34Identity;
    world.SetRow(3, Vector3(0, 0, 100));
    RecordingWalk walk;
    db->Traverse(world, walk);
    ASSERT_EQ(walk.worlds.size(), 5u);
    // In visiting order: root, a, a1, a2, b. The last one has y = 0 again, which shows that a's
    // matrix was dropped when the walk came back up to root's level.
    const Vector3 expected[] = {{10, 0, 100}, {10, 1, 100}, {10, 1, 100}, {10, 1, 100}, {10, 0, 100}};
    for (size_t i = 0; i < 5; ++i) {
        const Vector3 p = walk.worlds[i].GetRow(3);
        EXPECT_TRUE(p.x == expected[i].x && p.y == expected[i].y && p.z == expected[i].z) << walk.visited[i];
    }

    // An instance drawn at scale 2 with offset (1, 0, 0): scaled, offset, placed.
    Quarn3D_Scene().instanceScale = {true, Vector3(2, 2, 2), Vector3(1, 0, 0)};
    RecordingWalk scaled;
    db->Traverse(Matrix34Identity, scaled);
    EXPECT_EQ(scaled.worlds[0].m[0][0], 2.0f);
    // Adding the offset before scaling would give (10 + 1) * 2 = 22 instead.
    EXPECT_EQ(scaled.worlds[0].GetRow(3).x, 21.0f);  // 10 * 2 + 1
}

// Starts a second walk on the same database from inside its first visit and keeps the number of
// nodes that walk reached.
class NestedWalk : public RecordingWalk {
public:
    explicit NestedWalk(Quarn3D_Database* db) : m_db(db) {}
    int Visit(Quarn3D_Node* node) override {
        // The list is empty only until the base class records the first node below, so the inner
        // walk is tried once.
        if (visited.empty()) {
            RecordingWalk inner;
            m_db->Traverse(Matrix34Identity, inner);
            innerVisits = inner.visited.size();
        }
        return RecordingWalk::Visit(node);
    }
    // Starts at a value the tree cannot produce, so a 0 proves that the inner walk was tried and
    // visited nothing.
    size_t innerVisits = 99;

private:
    Quarn3D_Database* m_db;
};

TEST_F(WalkTest, AWalkStartedFromACallbackIsRefused) {
    NestedWalk walk(db);
    db->Traverse(Matrix34Identity, walk);
    EXPECT_EQ(walk.innerVisits, 0u);
    // The refusal does not disturb the outer walk, which still reaches all five nodes.
    EXPECT_EQ(walk.visited, (Strings{"root", "a", "a1", "a2", "b"}));
    ASSERT_EQ(SceneReports().size(), 1u);
    EXPECT_NE(SceneReports()[0].find("inside another walk"), std::string::npos);
    // The refusal leaves later walks working.
    EXPECT_EQ(Walk().size(), 5u);
}

TEST_F(DatabaseTest, TreesDeeperThanTheWalkStackAreCutWithOneErrorLine) {
    Quarn3D_Node* parent = nullptr;
    // Builds a single chain in which each node is the child of the one before, so the depth equals
    // the node count.
    for (int i = 0; i < 45; ++i) {
        auto* n = new Quarn3D_Node(db, parent, ("n" + std::to_string(i)).c_str());
        if (!parent) db->SetRootNode(n);
        parent = n;
    }
    // Both passes are cut at the same depth, but the error line is reported once and not again for
    // the second pass.
    for (int pass = 0; pass < 2; ++pass) {
        RecordingWalk walk;
        db->Traverse(Matrix34Identity, walk);
        EXPECT_EQ(walk.visited.size(), size_t(Quarn3D_Database::kWalkFrames - 1));
    }
    EXPECT_EQ(SceneReports().size(), 1u);
}

TEST_F(DatabaseTest, ThreadsAddAndFindWhileAnotherWalks) {
    auto* root = new Quarn3D_Node(db, nullptr, "root");
    db->SetRootNode(root);
    // Thirty nodes go under root and thirty under its first child, so with root itself a full walk
    // visits 61. The tree is complete before a thread starts.
    for (int i = 0; i < 60; ++i) new Quarn3D_Node(db, i < 30 ? root : root->GetFirstChild(), "child");
    std::atomic<bool> stop{false};
    std::thread walker([&] {
        while (!stop) {
            RecordingWalk walk;
            db->Traverse(Matrix34Identity, walk);
            EXPECT_GE(walk.visited.size(), 61u);
        }
    });
    std::vector<std::thread> loaders;
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        // It also keeps the names of different loaders apart.
        loaders.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string name = "m" + std::to_string(t) + "_" + std::to_string(i);
                auto* m = new Quarn3D_LightingMaterial(db, name.c_str());
                EXPECT_EQ(db->FindElement(name.c_str(), QUARN3D_ELEMENT_LIGHTING_MATERIAL), m);
                // Odd entries are deleted again, so unlinking is mixed with the other threads'
                // additions and lookups.
                if (i % 2) delete m;
            }
        });
    }
    // The loaders are joined before the flag is set, so the walker keeps running for as long as
    // they work. Both joins come before the count, which then has the list to itself.
    for (std::thread& t : loaders) t.join();
    stop = true;
    walker.join();
    int materials = 0;
    for (Quarn3D_DatabaseElement* e = db->GetFirstElement(QUARN3D_ELEMENT_LIGHTING_MATERIAL); e;
         e = db->GetNextElement(e))
        ++materials;
    // Each of the three loaders keeps the even half of its 300 materials: 3 * 150 = 450.
    EXPECT_EQ(materials, 450);
}

}  // namespace

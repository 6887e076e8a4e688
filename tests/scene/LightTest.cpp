/*
 * Checks how lighting materials derive stored values from their constructor arguments, how far
 * each kind of light reaches, and how a LOD control node picks the one level child it shows. The
 * light tests build objects in the fixture's db and compare fields or reach results. The LOD tests
 * share a small tree whose level list is built by FinishLoading, and then drive it through
 * SelectLOD. One of them also changes the global scene state, which the fixture puts back after
 * each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/Quarn3D_LODControlNode.h"
#include "scene/Quarn3D_Light.h"
#include "SceneFixture.h"

namespace {

class LightTest : public SceneFixture {};

TEST_F(LightTest, LightingMaterialDerivesLevelAndFlags) {
    struct Case {
        const char* name;
        int32_t kind;
        float power;
        uint32_t flags;
        int32_t level;
        uint32_t expectedFlags;
    };
    // The expected levels agree with power / 10 rounded to nearest and held to 1..5: 24 gives 2,
    // 35 gives 4, 4 is raised to 1 and 60 is cut to 5. Flags passed in are kept; a name starting
    // with "team", whatever its letter case, adds 2, and kind 2 adds 0x20, so 0x100 becomes 0x122.
    // "te" is shorter than that prefix and must add nothing.
    const Case cases[] = {
        {"hull", 1, 24.0f, 0, 2, 0},     {"hull4", 1, 4.0f, 1, 1, 1},
        {"hull60", 1, 60.0f, 0, 5, 0},   {"TEAM_HULL", 1, 10.0f, 0, 1, 2},
        {"shiny", 2, 35.0f, 0, 4, 0x20}, {"teamshiny", 2, 15.0f, 0x100, 2, 0x122},
        {"te", 1, -50.0f, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Quarn3D_LightingMaterial m(db, c.name, c.kind, Quarn3D_Color(), Quarn3D_Color(), Quarn3D_Color(),
                                   c.power, c.flags);
        EXPECT_EQ(m.m_specularLevel, c.level) << c.name;
        EXPECT_EQ(m.m_flags, c.expectedFlags) << c.name;
        EXPECT_EQ(m.m_kind, c.kind);
        EXPECT_EQ(m.m_power, c.power);
    }
    EXPECT_EQ(db->GetFirstElement(QUARN3D_ELEMENT_LIGHTING_MATERIAL), nullptr);  // each removed itself
}

TEST_F(LightTest, FullConstructorClampsColoursAndDefaultsHold) {
    auto* m = new Quarn3D_LightingMaterial(db, "m", 1, Quarn3D_Color(1.5f, -0.2f, 0.5f),
                                           Quarn3D_Color(1, 1, 1), Quarn3D_Color(0, 2, 0), 10, 0);
    EXPECT_EQ(m->m_ambient.r, 1.0f);
    EXPECT_EQ(m->m_ambient.g, 0.0f);
    EXPECT_EQ(m->m_ambient.b, 0.5f);
    EXPECT_EQ(m->m_specular.g, 1.0f);
    // With only a name given, the flag is still derived from it, and the lookup below finds
    // "Team1" as "team1", so names match without regard to case.
    auto* d = new Quarn3D_LightingMaterial(db, "Team1");
    EXPECT_EQ(d->m_flags, 2u);
    EXPECT_EQ(d->m_kind, 1);
    EXPECT_EQ(d->m_specularLevel, 1);
    EXPECT_EQ(d->m_power, 10.0f);
    EXPECT_EQ(d->m_diffuse.r, 1.0f);
    EXPECT_EQ(d->m_specular.g, 1.0f);
    EXPECT_EQ(d->m_specular.r, 0.0f);
    EXPECT_EQ(db->FindElement("team1", QUARN3D_ELEMENT_LIGHTING_MATERIAL), d);
}

TEST_F(LightTest, LightKindsAndReach) {
    auto* top = new Quarn3D_Node(db, nullptr, "lights");
    auto* point = new Quarn3D_Point_Light(db, top, "p");
    auto* dir = new Quarn3D_Directional_Light(db, top, "d");
    auto* amb = new Quarn3D_AmbientLight(db, top, "a");
    EXPECT_EQ(point->GetLightType(), 2);
    EXPECT_EQ(dir->GetLightType(), 1);
    EXPECT_EQ(amb->GetLightType(), 4);
    EXPECT_EQ(amb->m_color.r, 0.0f);
    EXPECT_EQ(point->m_color.r, 1.0f);
    EXPECT_EQ(point->GetNodeType(), QUARN3D_NODE_LIGHT);
    EXPECT_TRUE(point->GetFlags() & Quarn3D_Node::FLAG_CACHES_WORLD);
    EXPECT_EQ(top->GetChildTypeMask(), 4u);

    point->m_range = 10;
    point->m_falloff = 5;
    point->m_reachFrame.SetRow(3, Vector3(100, 0, 0));
    EXPECT_TRUE(point->AffectsPoint(Vector3(119.9f, 0, 0)));   // 10 + 5 + 5
    EXPECT_FALSE(point->AffectsPoint(Vector3(120.0f, 0, 0)));  // strictly inside
    // The sphere test has a shorter reach than the point test: distances 29 and 31 bracket 10 + 5
    // + 15 = 30, range plus falloff plus the sphere's own radius, without the further 5 that
    // counts for a point.
    EXPECT_TRUE(point->AffectsSphere({Vector3(100, 29, 0), 15}));
    EXPECT_FALSE(point->AffectsSphere({Vector3(100, 31, 0), 15}));
    EXPECT_TRUE(dir->AffectsPoint(Vector3(1e9f, 0, 0)));
    EXPECT_TRUE(dir->IsVisible(Matrix34Identity));
    EXPECT_TRUE(amb->AffectsSphere({Vector3(1e9f, 0, 0), 1}));
}

class LODTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        top = new Quarn3D_Node(db, nullptr, "top");
        lod = new Quarn3D_LODControlNode(db, top, "lod");
        lod0 = new TypedNode(db, lod, "HULL_LOD0", QUARN3D_NODE_MESH);
        antenna = new TypedNode(db, lod, "ANTENNA", QUARN3D_NODE_MESH);
        lod1 = new TypedNode(db, lod, "HULL_LOD1", QUARN3D_NODE_MESH);
        // The counts and points must be in place before FinishLoading, which sorts the levels by
        // triangles and computes the bounding sphere. The antenna is a mesh node like the others,
        // so only its name keeps it out of the level list.
        lod0->triangles = 300;
        lod1->triangles = 120;
        antenna->triangles = 7;
        lod0->points = {Vector3(-4, 0, 0), Vector3(4, 0, 0)};
        top->FinishLoading();
    }
    void TearDown() override {
        // The scene state outlives the test, so a cap or view left behind would change which level
        // later tests get.
        Quarn3D_Scene().detailLevelCap = 4;
        Quarn3D_Scene().currentWorldView = Matrix34Identity;
        SceneFixture::TearDown();
    }

    Quarn3D_Node* top;
    Quarn3D_LODControlNode* lod;
    TypedNode *lod0, *lod1, *antenna;
};

// Masking with this and comparing with the whole value demands both bits; comparing with 0 demands
// neither.
constexpr uint32_t kHiddenBoth = Quarn3D_Node::FLAG_HIDDEN | Quarn3D_Node::FLAG_HIDE_CHILDREN;

TEST_F(LODTest, SetUpHidesTheLevelChildrenAndSortsByTriangles) {
    ASSERT_EQ(lod->GetLevels().size(), 2u);
    EXPECT_EQ(lod->GetLevels()[0].node, lod1);
    EXPECT_EQ(lod->GetLevels()[0].triangles, 120);
    EXPECT_EQ(lod->GetLevels()[1].node, lod0);
    EXPECT_EQ(lod0->GetFlags() & kHiddenBoth, kHiddenBoth);
    EXPECT_EQ(lod1->GetFlags() & kHiddenBoth, kHiddenBoth);
    EXPECT_EQ(antenna->GetFlags() & kHiddenBoth, 0u);
    EXPECT_EQ(lod->GetCurrentLevel(), nullptr);
    EXPECT_EQ(lod->GetSphere().radius, 4.0f);  // hidden children count
    top->FinishLoading();                      // a second set-up changes nothing
    EXPECT_EQ(lod->GetLevels().size(), 2u);
}

TEST_F(LODTest, SelectLODShowsOneEntry) {
    lod->SelectLOD(1);
    EXPECT_EQ(lod->GetCurrentLevel()->node, lod0);
    EXPECT_EQ(lod0->GetFlags() & kHiddenBoth, 0u);
    lod->SelectLOD(3);  // past the list: the last entry
    EXPECT_EQ(lod->GetCurrentLevel()->node, lod0);
    lod->SelectLOD(0);
    EXPECT_EQ(lod->GetCurrentLevel()->node, lod1);
    EXPECT_EQ(lod0->GetFlags() & kHiddenBoth, kHiddenBoth);
    EXPECT_EQ(lod1->GetFlags() & kHiddenBoth, 0u);
    // The tree's triangle count follows the shown level.
    EXPECT_EQ(top->SelectLODRecursive(0), 127);
    // The antenna's 7 triangles count at either level: 120 + 7 = 127, and 300 + 7 = 307 because 4
    // runs past the list to lod0.
    EXPECT_EQ(top->SelectLODRecursive(4), 307);
}

TEST_F(LODTest, DistanceChoosesTheLevelUnderTheCap) {
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    const float* t = scene.lodThresholds;
    struct Case {
        float ratio;
        int level;
    };
    const Case cases[] = {{t[3] - 1, 4}, {t[3], 3}, {t[2], 2}, {t[1], 1}, {t[0] - 1, 1}, {t[0], 0}};
    // The distance is worked back from distance * 60 / size, the ratio held against the
    // thresholds. A ratio equal to a threshold already takes the coarser level.
    for (const Case& c : cases) EXPECT_EQ(Quarn3D_LODLevelForDistance(c.ratio * 2.0f / 60.0f, 2.0f), c.level);

    // Close to the camera: the level with the most triangles, unless capped.
    scene.currentWorldView.SetRow(3, Vector3(0, 0, 5));
    // A negative argument makes SelectLOD work out the level from the view and the cap instead of
    // taking an index.
    lod->SelectLOD(-1);
    EXPECT_EQ(lod->GetCurrentLevel()->node, lod0);
    scene.detailLevelCap = 0;
    lod->SelectLOD(-1);
    EXPECT_EQ(lod->GetCurrentLevel()->node, lod1);
    // Far away: the fewest triangles.
    scene.detailLevelCap = 4;
    // The cap is lifted first, so distance alone accounts for lod1 here.
    scene.currentWorldView.SetRow(3, Vector3(0, 0, 1e6f));
    lod->SelectLOD(-1);
    EXPECT_EQ(lod->GetCurrentLevel()->node, lod1);
}

TEST_F(LODTest, RemoveHiddenLevelsKeepsTheShownOne) {
    lod->SelectLOD(4);
    lod->RemoveHiddenLevels();
    ASSERT_EQ(lod->GetLevels().size(), 1u);
    EXPECT_EQ(lod->GetCurrentLevel()->node, lod0);
    EXPECT_EQ(lod1->GetParent(), lod);  // still in the tree, hidden
    EXPECT_EQ(lod1->GetFlags() & kHiddenBoth, kHiddenBoth);
    // The list has shrunk to one entry, so index 0, which used to mean lod1, now means lod0.
    lod->SelectLOD(0);
    EXPECT_EQ(lod->GetCurrentLevel()->node, lod0);
}

}  // namespace

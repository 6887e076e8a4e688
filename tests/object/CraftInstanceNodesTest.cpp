// What a starter cruiser's craft instance draws of its model: no break piece
// on an intact hull, a broken-off part's piece in its place, and nothing of
// a failed system's node; the shared model is left as it was. Its detail
// levels are in order of their triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "object/Craft.h"
#include "object/CraftInstance.h"
#include "object/GameObjectWiring.h"
#include "program/InstantAction.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Race.h"
#include "scene/Quarn3D_LODControlNode.h"
#include "scene/Quarn3D_Node.h"
#include "support/StarterDataFolder.h"

namespace {

// The meshes a draw walk reaches.
class MeshRecorder : public Quarn3D_DatabaseTraversalCallback {
public:
    int Visit(Quarn3D_Node* node) override {
        if (node->IsMesh() && node->GetName()) meshes.push_back(node->GetName());
        return 0;
    }
    uint32_t GetTypeMask() override { return 0x802; }
    bool Saw(const char* name) const { return std::find(meshes.begin(), meshes.end(), name) != meshes.end(); }
    std::vector<std::string> meshes;
};

TEST(CraftInstanceNodes, BreakPiecesShowOnlyForBrokenPartsAndFailedSystemsHideTheirNodes) {
    StarterDataFolder folder;
    ASSERT_TRUE(folder.Entered());
    OpenRaces();
    InstallCraftHooks();
    Quarn3D_GraphicsSettings settings;
    auto* engine = new Quarn3D_GraphicsEngine("t", &settings);
    ASSERT_GT(LoadShipClasses(), 0);
    CraftClass* cruiser = nullptr;
    for (GameObjectClass* c : GameObjectClass::GetClassList())
        if (c->IsCraftClass() && c->m_model && c->m_baseName == "concord_cruiser")
            cruiser = static_cast<CraftClass*>(c);
    ASSERT_NE(cruiser, nullptr);
    ASSERT_NE(cruiser->m_enginesNode, nullptr);
    // The hull's detail levels were sorted by their triangle counts as the
    // file was read: fewest first.
    const Quarn3D_LODControlNode* geometry = nullptr;
    for (Quarn3D_Node* n = cruiser->m_model->GetFirstNode(); n; n = cruiser->m_model->GetNextNode(n))
        if (n->GetNodeType() == QUARN3D_NODE_LOD) geometry = static_cast<const Quarn3D_LODControlNode*>(n);
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->GetLevels().size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_GT(geometry->GetLevels()[i].triangles, 0) << i;
    EXPECT_LT(geometry->GetLevels()[0].triangles, geometry->GetLevels()[1].triangles);
    EXPECT_LT(geometry->GetLevels()[1].triangles, geometry->GetLevels()[2].triangles);
    EXPECT_STREQ(geometry->GetLevels()[0].node->GetName(), "hull_lod2");
    {
        CraftInstance instance;
        instance.m_class = cruiser;
        cruiser->m_model->AddRef();
        instance.SetDatabase(cruiser->m_model);
        struct Case {
            const char* name;
            bool hideShields, enginesWork;
            std::vector<const char*> seen, unseen;
        };
        const Case cases[] = {
            {"intact",
             false,
             true,
             {"shields_mesh", "engines_mesh", "sensors_mesh"},
             {"shields_break", "engines_break", "sensors_break", "damage_1_break"}},
            {"shields broken off", true, true, {"shields_break", "engines_mesh"}, {"shields_mesh"}},
            {"engines failed",
             false,
             false,
             {"shields_mesh", "sensors_mesh"},
             {"engines_mesh", "engines_break"}},
        };
        for (const Case& c : cases) {
            if (c.hideShields)
                instance.HideNamedComponent("shields");
            else
                instance.ShowNamedComponent("shields");
            instance.m_enginesActive = c.enginesWork;
            MeshRecorder walk;
            instance.Render(nullptr, &walk);
            for (const char* m : c.seen) EXPECT_TRUE(walk.Saw(m)) << c.name << ": " << m;
            for (const char* m : c.unseen) EXPECT_FALSE(walk.Saw(m)) << c.name << ": " << m;
            // Other instances of the class start from shown children.
            const auto* engines = static_cast<const Quarn3D_Node*>(cruiser->m_enginesNode);
            EXPECT_FALSE(engines->GetFlags() & Quarn3D_Node::FLAG_HIDE_CHILDREN) << c.name;
        }
    }
    GameObjectClass::DeleteAllClassRecords();
    engine->DestroyAllDatabases();
    delete engine;
    CloseRaces();
}

}  // namespace

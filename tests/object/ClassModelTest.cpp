// What a class record takes from the engine when it loads: its model (one
// reference, given back when the models are released), the inside-hull
// damage material on the model's "in_" meshes, and its map sprites.
#include <strings.h>

#include <fstream>
#include <sstream>

#include "ObjectFixture.h"
#include "object/Spirit.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Mesh.h"

namespace {

std::string StarterFile(const char* name) {
    std::ifstream in(std::string(PALISADE_DATA_DIR "/") + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ClassModels : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"q3d/concord_scout.q3d", StarterFile("q3d/concord_scout.q3d")},
                {"odf/ships/cut.odf",
                 "classLabel = \"testobj\"\nbaseName = \"concord_scout\"\n"
                 "insideHullDamageMaterial = \"hullcut\"\nmapSprite = \"map_scout\"\n"},
                {"odf/ships/lost.odf",
                 "classLabel = \"testobj\"\nbaseName = \"concord_scout\"\n"
                 "mapSprite = \"no_such_sprite\"\nmapIcon = \"map_scout\"\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        Quarn3D_GraphicsSettings settings;
        m_engine = new Quarn3D_GraphicsEngine("t", &settings);
        // The sprite tables fill the engine's global database as the program
        // opens; headless it is made here.
        m_engine->m_globalDatabase = new Quarn3D_Database("Global", 1.0f);
        m_engine->m_globalDatabase->AddRef();
        m_material = new Quarn3D_TextureMaterial(nullptr, "hullcut", 3, 0.0f, 3, 2, 2, 1, 0);
        m_sprite = new Quarn3D_Sprite(m_engine->m_globalDatabase, "map_scout");
    }
    void TearDown() override {
        GameObject::DeleteAllObjects();
        GameObjectClass::DeleteAllClassRecords();
        delete m_material;
        m_engine->DestroyAllDatabases();
        delete m_engine;
        ObjectWorld::TearDown();
    }
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    Quarn3D_TextureMaterial* m_material = nullptr;
    Quarn3D_Sprite* m_sprite = nullptr;
};

TEST_F(ClassModels, TheInsideHullMaterialGoesToTheInteriorMeshesOnly) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("cut");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->m_model, nullptr);
    int32_t inside = 0, outside = 0;
    for (Quarn3D_Node* n = c->m_model->GetFirstNode(); n; n = c->m_model->GetNextNode(n)) {
        auto* mesh = dynamic_cast<Quarn3D_Mesh*>(n);
        if (!mesh || mesh->faceGroups.empty()) continue;
        const bool interior = n->GetName() && strncasecmp(n->GetName(), "in_", 3) == 0;
        for (const Quarn3D_FaceGroup* g : mesh->faceGroups) {
            if (interior)
                EXPECT_EQ(g->GetTextureMaterial(), m_material) << n->GetName();
            else
                EXPECT_NE(g->GetTextureMaterial(), m_material) << (n->GetName() ? n->GetName() : "");
        }
        (interior ? inside : outside) += 1;
    }
    EXPECT_GT(inside, 0) << "the starter scout has an interior mesh";
    EXPECT_GT(outside, 0);
}

TEST_F(ClassModels, MapSpritesAreTheNamedSpritesWhenTheFileNamesThem) {
    const GameObjectClass* cut = GameObjectClass::BuildRuntimeClassByName("cut");
    const GameObjectClass* lost = GameObjectClass::BuildRuntimeClassByName("lost");
    const GameObjectClass* plain = GameObjectClass::BuildRuntimeClassByName("testa");
    ASSERT_TRUE(cut && lost && plain);
    EXPECT_EQ(cut->m_mapSpriteElement, m_sprite);
    EXPECT_EQ(cut->m_mapIconElement, nullptr) << "no key: no sprite";
    EXPECT_EQ(lost->m_mapSpriteElement, nullptr) << "no sprite of that name";
    EXPECT_EQ(lost->m_mapIconElement, m_sprite);
    EXPECT_EQ(plain->m_mapSpriteElement, nullptr);
    EXPECT_STREQ(plain->m_mapSprite, "none");
}

TEST_F(ClassModels, ReleasingTheModelsAndSpiritsGivesTheirReferencesBack) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("cut");
    ASSERT_NE(c, nullptr);
    Quarn3D_Database* model = c->m_model;
    ASSERT_NE(model, nullptr);
    model->AddRef();  // held here so the model outlives the class's release
    const int32_t held = model->GetRefCount();

    // A spirit drawn takes a reference of its own (headless it has no
    // instance and takes none); either way it gives back what it took.
    GameObjectSpirit* spirit = c->NewSpirit();
    ASSERT_NE(spirit, nullptr);
    EXPECT_LE(model->GetRefCount(), held + 1);
    delete spirit;
    EXPECT_EQ(model->GetRefCount(), held);

    GameObjectClass::ReleaseAllModels();
    EXPECT_EQ(c->m_model, nullptr);
    EXPECT_EQ(model->GetRefCount(), held - 1);
    // A new game loads the model again and holds one reference to it.
    ASSERT_EQ(GameObjectClass::BuildRuntimeClassByName("cut"), c);
    EXPECT_EQ(c->m_model, model);
    EXPECT_EQ(model->GetRefCount(), held);
    model->Release();
}

}  // namespace

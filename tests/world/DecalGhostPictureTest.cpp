// A loaded decal list and a ghost drawn for real on llvmpipe: a box hull
// with the starter "burn" put back on its face after a load, beside the
// ghost of a structure out of sight, at 256 x 256 against a committed
// reference (tests/world/reference; PALISADE_UPDATE_REFERENCES=1 rewrites
// it). In a cut-scene view the ghost is not drawn.
#include <filesystem>
#include <string>

#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ObjectFixture.h"
#include "object/Spirit.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_DecalDatabase.h"
#include "scene/Quarn3D_DecalMaterial.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "support/ReferencePicture.h"
#include "world/DecalManager.h"
#include "world/Ghost.h"

namespace {

// Renders one frame holding a decal and a ghost and compares it with a stored picture. The test
// fills a temporary data tree, starts the engine on it, opens the game features, sends a decal
// record through a save file, and hides a structure so that the ghost feature takes it over. Draw
// then renders the hull and the ghosts in a single scene and reads the pixels back. TearDown copes
// with a test that stopped at any of these stages, so the flags and pointers it checks must be
// kept up to date.
constexpr int kSide = 256;
constexpr uint32_t kBackground = 0xFF000000u;

class DecalGhostPicture : public ShaderFixture {
protected:
    void TearDown() override {
        // The test switches this global to the cut-scene kind; the value from before the test,
        // copied when the fixture was constructed, goes back for later tests.
        g_cameraKind = m_cameraKind;
        // Set only after both open calls, so a test that failed earlier skips the closing steps.
        // Objects are deleted before the models they draw are released.
        if (m_gameOpen) {
            GameFeaturesGameClosePre();
            GameObject::DeleteAllObjects();
            GameObjectClass::ReleaseAllModels();
            GameFeaturesGameClose();
        }
        GetDecalManager().SystemClose();
        // The transport is a member of this fixture, so the session must stop pointing at it
        // before the fixture is destroyed.
        Transport::SetSessionTransport(nullptr);
        GameObjectClass::DeleteAllClassRecords();
        GetGameObjectServices().showAll = nullptr;
        GetGameObjectServices().localTeamMask = nullptr;
        ItemCacheClear();
        // The engine is null when the test failed before Start; deleting a null camera or sun does
        // nothing.
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;
        delete m_sun;
        ShaderFixture::TearDown();
    }
    GameObject* Build(const char* file, int32_t team, const Vector3& at) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return GameObjectClass::BuildRuntimeClassByName(file)->BuildObject(t, team, 0, nullptr, false, 0,
                                                                           0.0f, 2, -1);
    }
    // Only the hull and the ghosts are rendered here, never the depot itself, so pixels at the
    // depot's place can come from its ghost alone.
    refpicture::Picture Draw(GameObject& hull) {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
        m_engine->ClearLights();
        m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, m_sunMatrix);
        hull.Render(m_camera);
        GetGhostFeature().Render(m_camera, true);
        // Transparent surfaces are queued while rendering; without this flush before the read-back
        // they would be missing from the picture.
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kSide, kSide);
        Dev()->EndScene();
        return got;
    }

    TestObjectClass m_prototype;
    TransportLocal m_transport;
    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Directional_Light* m_sun = nullptr;
    Matrix34 m_sunMatrix = Matrix34Identity;
    int32_t m_cameraKind = g_cameraKind;
    bool m_gameOpen = false;
};

TEST_F(DecalGhostPicture, ALoadedBurnAndAGhostMatchTheirReference) {
    // All files are written into the tree before Start and ItemCacheRebuild below, so that the
    // rebuilt cache lists them.
    for (const auto& e : std::filesystem::directory_iterator(std::string(PALISADE_DATA_DIR) + "/textures"))
        m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
    m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
    m_tree.Write("q3d/DEFAULT.q3d", ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/DEFAULT.q3d"));
    for (const char* file : {"decal.odf", "light.odf"})
        m_tree.Write(std::string("odf/other/") + file,
                     ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/odf/other/" + file));
    m_tree.Write("odf/ships/boxhull.odf", "classLabel = \"craft\"\nbaseName = \"DEFAULT\"\nhasHull = 1\n");
    m_tree.Write("odf/ships/depot.odf", "classLabel = \"testobj\"\nbaseName = \"DEFAULT\"\n");
    Start(kSide, kSide);
    ItemCacheRebuild();
    InstallGameObjectHooks();
    m_transport.CreateGameSetup(true, 0, 0);
    Transport::SetSessionTransport(&m_transport);
    GameFeaturesGameOpenPreLoad();
    GameFeaturesGameOpenPostLoad();
    m_gameOpen = true;
    ASSERT_NE(GetGhostFeature().GetMaterial(), nullptr);
    {
        // The table is parsed before "burn" is looked up below, since the lookup finds materials
        // that have already been made.
        Quarn3D_SpriteTableParser table;
        table.Parse(nullptr, "sprites.spr");
    }
    // The engine's maker made the starter decal material, its textures
    // clamped to the decal's box.
    auto* burn = dynamic_cast<Quarn3D_DecalMaterial*>(Quarn3D_FindTextureMaterial(nullptr, "burn"));
    ASSERT_NE(burn, nullptr);
    ASSERT_NE(burn->m_base, nullptr);
    EXPECT_EQ(burn->m_base->m_addressU, 3);
    EXPECT_EQ(burn->m_base->m_addressV, 3);
    // Loaded now, as the game's loader would have them by the first frame.
    burn->m_base->EnsureLoaded();
    // The second texture is optional, so it is loaded only when the material has one.
    if (burn->m_fire1) burn->m_fire1->EnsureLoaded();
    GetDecalManager().ReadNames();
    // On an empty list at() throws, which fails the test here.
    ASSERT_EQ(GetDecalManager().Names().at(0), "burn");

    m_camera = new Quarn3D_Camera(nullptr, nullptr, "DecalGhostCamera");
    m_camera->SetViewportToDevice();
    m_camera->UpdateProjection();
    // With the identity transform the camera sits at the origin looking along +z, so the hull and
    // the depot at z = 45 are in front of it, 8 to either side.
    m_camera->SetTransform(Matrix34Identity);
    m_engine->SetCamera(m_camera);
    m_engine->m_device->SetCamera(m_camera);
    m_sun = new Quarn3D_Directional_Light(nullptr, nullptr, "DecalGhostSun");
    Matrix34LookDirection(m_sunMatrix, Vector3Zero, Vector3(0.3f, -0.5f, 0.8f));
    GetGameObjectServices().showAll = [] { return true; };
    // The mask is 1 << 1 = 2, which makes team 1 the local team; the depot's wasVisible below uses
    // the same bit.
    GetGameObjectServices().localTeamMask = [] { return 1u << 1; };

    // A saved list with a burn on the box's face toward the camera, loaded
    // and put back on the hull after the load.
    GameObject* hull = Build("boxhull.odf", 1, Vector3(-8, 0, 45));
    ASSERT_NE(hull, nullptr);
    ASSERT_NE(hull->GetRenderInstance(), nullptr);
    DecalManager& decals = GetDecalManager();
    DecalManager::DecalRecord record;
    record.direction = Vector3(0, 0, -1);
    // The position is in the hull's own space: with the hull at (-8, 0, 45), (1, 1, -5) lands at
    // (-7, 1, 40), on the face toward the camera, and the direction points out of that face.
    record.position = Vector3(1, 1, -5);
    decals.AddList(hull->GetHandle()).records = {record};
    const std::string path = (m_tree.Root() / "decals.txt").string();
    {
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        ASSERT_TRUE(DecalManager::SaveDecals(w));
    }
    // This empties the lists in memory, so the record checked further down can only have come from
    // the file.
    decals.GameClose();
    {
        FileReader r(path);
        r.SetSavedGame(true);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(DecalManager::LoadDecals(r));
    }
    // The loaded record is only data until this call cuts it into the hull's mesh and fills in
    // decalHandle. The hull must still exist, because the list finds it by handle.
    decals.GameOpenPostLoad();
    const DecalManager::DecalRecord& loaded = decals.Bucket(int32_t(hull->GetHandle()))[0].records[0];
    ASSERT_GE(loaded.decalHandle, 0);
    const Quarn3D_DecalDatabase* cut = hull->GetRenderInstance()->GetDecalDatabase();
    ASSERT_NE(cut, nullptr);
    const Quarn3D_DecalDatabase::DecalSet* set = cut->FindSet(loaded.decalHandle);
    ASSERT_NE(set, nullptr);
    // A set could be found and still hold no geometry; meshes in it show that the burn's box met
    // the hull's face.
    ASSERT_FALSE(set->meshes.empty());

    // A structure of team 2 the local team saw drops out of sight.
    GameObject* depot = Build("depot.odf", 2, Vector3(8, 0, 45));
    ASSERT_NE(depot, nullptr);
    // Seen once by the local team's bit and now by no one: that is the state in which Simulate
    // leaves a ghost in the depot's place.
    depot->wasVisible = 1u << 1;
    depot->isVisible = 0;
    GetGhostFeature().Simulate(0.1f);
    ASSERT_EQ(GetGhostFeature().GetGhosts().size(), 1u);
    ASSERT_NE(GetGhostFeature().GetGhosts().front()->GetInstance(), nullptr);

    const refpicture::Picture got = Draw(*hull);
    // The ghosts' light and sprite factor are the ghosts' alone.
    EXPECT_EQ(Quarn3D_GetMeshServices().overrideLightingMaterial, nullptr);
    EXPECT_EQ(m_engine->m_colorMultiplier, 1.0f);
    const Vector2 ghostAt = m_camera->ProjectToScreen(Vector3(8, 0, 40));
    // Both points lie on the front faces at z = 40. The hull's is taken at y = -3, below the
    // burn's centre at y = 1.
    const Vector2 hullAt = m_camera->ProjectToScreen(Vector3(-8, -3, 40));
    EXPECT_NE(got.At(int(ghostAt.x), int(ghostAt.y)), 0u);
    EXPECT_NE(got.At(int(hullAt.x), int(hullAt.y)), 0u);
    // A corner pixel that neither box covers has to stay background. The clear colour 0xFF000000
    // is expected as 0, so the alpha byte does not count in this comparison.
    EXPECT_EQ(got.At(2, 2), 0u);
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/world/reference/decal_ghost.tga");

    // In a cut-scene view the ghost is not drawn; the hull still is.
    g_cameraKind = CAMERA_KIND_CUTSCENE;
    // Nothing is simulated between the two draws, so the hull's pixel must match exactly, while
    // the ghost's falls back to the background.
    const refpicture::Picture scene = Draw(*hull);
    EXPECT_EQ(scene.At(int(ghostAt.x), int(ghostAt.y)), 0u);
    EXPECT_EQ(scene.At(int(hullAt.x), int(hullAt.y)), got.At(int(hullAt.x), int(hullAt.y)));
}

}  // namespace

// What the graphics engine sets up for the scene engine: the name tables,
// the "Global" database with its materials, the detail settings, the report
// hooks and the additive objects, and that it takes them down at shutdown.
#include "RenderFixture.h"
#include "scene/Quarn3D_AdditiveObject.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_ChunkManager.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"
#include "render/Quarn3D_Device.h"

namespace {

// Starts a graphics engine and checks what it installs in the scene's shared state, then checks
// that shutdown takes it out again. The fixture-based tests call Open, which builds and
// initialises the engine; TearDown later shuts down and deletes whatever m_engine still points to,
// so a test that deletes the engine itself must null that pointer. The two plain tests at the end
// build an engine on the stack and never call Init, since instance state and light lists need no
// device. DepthProbe is drawn by the additive object manager and notes the device's depth function
// at that moment.
class DepthProbe : public Quarn3D_AdditiveObject {
public:
    // Reads the state through the engine singleton while RenderAll is running; depth stays -1 if
    // the manager never calls this.
    void Render() override { depth = Quarn3D_GraphicsEngine::Get()->m_device->m_depthFunction; }
    int depth = -1;
};

TEST_F(EngineFixture, InitGivesTheSceneItsGlobalDatabaseMaterialsAndHooks) {
    // Both values are set before Open so that engine start-up can carry them into the scene state,
    // where they are looked up further down.
    m_settings.m_lodThresholds[2] = 123.0f;
    m_settings.m_detailLevelCap = 2;
    Open();
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    Quarn3D_Database* global = m_engine->m_globalDatabase;
    ASSERT_NE(global, nullptr);
    EXPECT_STREQ(global->GetName(), "Global");
    EXPECT_EQ(global->GetModelScale(), 1.0f);
    EXPECT_EQ(global->GetRefCount(), 1);
    EXPECT_EQ(scene.globalDatabase, global);
    EXPECT_EQ(m_engine->GetFirstDatabase(), global);

    // FindElement takes a name and an element type; the static_cast is unchecked and relies on
    // that type argument matching the class.
    auto* def = static_cast<Quarn3D_LightingMaterial*>(
        global->FindElement("DEFAULT", QUARN3D_ELEMENT_LIGHTING_MATERIAL));
    EXPECT_EQ(def, m_engine->m_defaultLightingMaterial);
    auto* glow = static_cast<Quarn3D_LightingMaterial*>(
        global->FindElement("glowmaterial", QUARN3D_ELEMENT_LIGHTING_MATERIAL));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow, m_engine->m_glowLightingMaterial);
    EXPECT_EQ(glow->m_kind, 0);
    EXPECT_EQ(glow->m_ambient.r, 1.0f);
    EXPECT_EQ(glow->m_diffuse.g, 0.0f);
    EXPECT_EQ(glow->m_specular.b, 0.0f);
    EXPECT_EQ(glow->m_power, 0.0f);

    // Elements made without a database land in "Global".
    auto* light = new Quarn3D_Point_Light(nullptr, nullptr, "lamp");
    // The lamp was given neither a database nor a parent, so the database it reports is the
    // fallback.
    EXPECT_EQ(light->GetDatabase(), global);

    EXPECT_EQ(scene.lodThresholds[2], 123.0f);
    EXPECT_EQ(scene.detailLevelCap, 2);

    // The scene's reports reach the engine's hooks.
    QUARN3D_WARNING("scene warning %d", 7);
    QUARN3D_ERROR("scene error");
    // The recorder's lists are static and emptied in TearDown, and the hooks are set before Init.
    // A count of one therefore also shows that start-up itself sent no warning.
    ASSERT_EQ(HookRecorder::Warnings().size(), 1u);
    EXPECT_EQ(HookRecorder::Warnings()[0], "scene warning 7");
    ASSERT_EQ(HookRecorder::Errors().size(), 1u);
    EXPECT_EQ(HookRecorder::Errors()[0], "scene error");

    // Additive objects draw at less-or-equal depth.
    ASSERT_NE(m_engine->m_additiveObjectManager, nullptr);
    // Any value other than the expected 3 would do here; it proves that RenderAll sets the depth
    // function rather than finding it already right.
    m_engine->m_device->m_depthFunction = 7;
    DepthProbe probe;
    m_engine->m_additiveObjectManager->Add(&probe);
    m_engine->m_additiveObjectManager->RenderAll();
    EXPECT_EQ(probe.depth, 3);
}

TEST_F(EngineFixture, ShutdownDeletesEveryDatabaseAndTheNameTables) {
    Open();
    auto* model = new Quarn3D_Database("model", 1.0f);
    // This reference is never released by the test, so the empty database list after Shutdown
    // shows that the engine does not wait for outside references to go.
    model->AddRef();
    const char* before = Quarn3D_InternName("hull");
    // Interned names ignore case and can be compared by pointer: "HULL" gives back the very
    // pointer made for "hull".
    EXPECT_EQ(Quarn3D_InternName("HULL"), before);
    // "Global" and "model" make two; a database joins the engine's list simply by being
    // constructed.
    EXPECT_EQ(m_engine->GetDatabaseCount(), 2);
    m_engine->Shutdown();
    EXPECT_EQ(m_engine->GetFirstDatabase(), nullptr);
    EXPECT_EQ(Quarn3D_Scene().globalDatabase, nullptr);
    EXPECT_EQ(m_engine->m_additiveObjectManager, nullptr);
    // A second shutdown (the destructor's) does nothing more.
    m_engine->Shutdown();
    delete m_engine;
    // Without this, TearDown would call Shutdown on the deleted engine and delete it a second
    // time.
    m_engine = nullptr;
    EXPECT_EQ(Quarn3D_Scene().errorHook, nullptr);
}

TEST_F(EngineFixture, TheEngineOwnsTheChunkManagerAndInstallsTheDamageMarkHooks) {
    Open();
    Quarn3D_ChunkManager* chunks = m_engine->m_chunkManager;
    ASSERT_NE(chunks, nullptr);
    EXPECT_EQ(Quarn3D_GetChunkManager(), chunks);
    EXPECT_FALSE(Quarn3D_GetChunkScheduler().IsStopped());

    // A chunk in the ring: RenderChunks draws with depth writes at
    // less-or-equal, ClearChunks empties the ring.
    auto* model = new Quarn3D_Database("chunky", 1.0f);
    // Paired with the Release further down, which comes only after ClearChunks has emptied the
    // ring, so no chunk made from this model is left by then.
    model->AddRef();
    auto* root = new Quarn3D_Node(model, nullptr, "root");
    model->SetRootNode(root);
    auto* hull = new Quarn3D_Mesh(model, root, "hull");
    Quarn3D_BuildBoxMesh(*hull, Vector3(0, 0, 0), Vector3(2, 2, 2), nullptr);
    chunks->Shatter("chunky_root", root, Matrix34Identity, Vector3(), Vector3(), Vector3(), nullptr, nullptr);
    // The model has a single mesh, and shattering its root yields a single chunk.
    EXPECT_EQ(chunks->Count(), 1);
    // Both states start out opposite to what is expected, so the checks after RenderChunks can
    // pass only if it sets them itself.
    Quarn3D_Device::SetZWriteEnable(false);
    m_engine->m_device->m_depthFunction = 7;
    m_engine->RenderChunks();
    EXPECT_TRUE(Quarn3D_Device::GetZWriteEnable());
    EXPECT_EQ(m_engine->m_device->m_depthFunction, 3);
    m_engine->ClearChunks();
    EXPECT_EQ(chunks->Count(), 0);
    model->Release();

    // The service table is not part of the engine: the same reference is read again after the
    // engine is deleted, to see that its hooks were removed.
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    ASSERT_NE(s.damagedEffect, nullptr);
    ASSERT_NE(s.damageSpotVolumeTexture, nullptr);
    ASSERT_NE(s.instanceDrawsWhole, nullptr);
    Quarn3D_Instance instance;
    // The installed hook answers from the instance's m_drawBrokenWhole, which is off in a new
    // instance.
    EXPECT_FALSE(s.instanceDrawsWhole(&instance));
    instance.m_drawBrokenWhole = true;
    EXPECT_TRUE(s.instanceDrawsWhole(&instance));

    m_engine->Shutdown();
    EXPECT_EQ(m_engine->m_chunkManager, nullptr);
    EXPECT_EQ(Quarn3D_GetChunkManager(), nullptr);
    delete m_engine;
    m_engine = nullptr;
    EXPECT_EQ(s.damagedEffect, nullptr);
    EXPECT_EQ(s.instanceDrawsWhole, nullptr);
}

TEST_F(EngineFixture, TheCurrentCameraSetsTheDeviceViewAndProjection) {
    Open(64, 48);
    auto* camera = new Quarn3D_Camera(nullptr, nullptr, "main");
    // No SetCamera call is needed: with none set before, the newly constructed camera is already
    // the engine's current one.
    ASSERT_EQ(m_engine->m_camera, camera);
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(1.0f, 2.0f, -30.0f));
    camera->SetTransform(m);
    camera->SetViewportToDevice();
    // The aspect is height over width, here 48 / 64 = 0.75, the inverse of the usual convention.
    // The horizontal projection scale therefore comes out as three quarters of the vertical one,
    // as checked below.
    EXPECT_EQ(camera->m_aspect, 48.0f / 64.0f);
    camera->UpdateProjection();
    Matrix44 view;
    // The camera keeps a 3-column view matrix, so it is widened to 4x4 before being compared with
    // the device's. The comparison is exact because the device should hold the same numbers, not
    // recomputed ones.
    Matrix34ToD3DMatrix(view, camera->m_viewMatrix);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m_engine->m_device->m_projection.m[r][c], camera->m_deviceProjection.m[r][c]) << r << c;
            EXPECT_EQ(m_engine->m_device->m_view.m[r][c], view.m[r][c]);
        }
    // Depth 0..1 from near to far, and 1 / aspect across.
    EXPECT_NEAR(camera->m_deviceProjection.m[0][0] * (64.0f / 48.0f), camera->m_deviceProjection.m[1][1],
                1e-5f);
    plat::gfx::Viewport v{};
    Dev()->GetViewport(&v);
    EXPECT_EQ(v.width, 64u);
    EXPECT_EQ(v.height, 48u);
}

// Setting an instance copies two values into the engine: an alpha of 0.25 gives translucent 1 and
// opacity 0.25. Passing null has to restore 0 and 1.0, or the next thing drawn would inherit the
// last instance's translucency.
TEST(EngineCurrentInstance, CopiesTheInstancesTranslucencyAndOpacity) {
    Quarn3D_GraphicsSettings settings;
    Quarn3D_GraphicsEngine engine("t", &settings);
    Quarn3D_Instance instance;
    instance.SetAlpha(0.25f);
    engine.SetCurrentInstance(&instance);
    EXPECT_EQ(engine.m_instance, &instance);
    EXPECT_EQ(engine.m_instanceTranslucent, 1);
    EXPECT_EQ(engine.m_instanceOpacity, 0.25f);
    engine.SetCurrentInstance(nullptr);
    EXPECT_EQ(engine.m_instanceTranslucent, 0);
    EXPECT_EQ(engine.m_instanceOpacity, 1.0f);
}

TEST(EngineInstanceLights, TheModelsLightsFaceTheInstance) {
    Quarn3D_GraphicsSettings settings;
    Quarn3D_GraphicsEngine engine("t", &settings);
    auto* model = new Quarn3D_Database("lit", 1.0f);
    auto* root = new Quarn3D_Node(model, nullptr, "root");
    model->SetRootNode(root);
    auto* lamp = new Quarn3D_Point_Light(model, root, "lamp");
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(0.0f, 10.0f, 0.0f));
    lamp->SetTransformChecked(m);
    lamp->m_color = Quarn3D_Color(0.5f, 0.25f, 1.0f);
    auto* off = new Quarn3D_Point_Light(model, root, "off");
    // A hidden light must not be gathered, which is why one entry is expected below although the
    // model holds two lights.
    off->SetFlags(Quarn3D_Node::FLAG_HIDDEN);
    model->AddRef();
    Quarn3D_Instance instance;
    instance.SetDatabase(model);
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(0.0f, 0.0f, 50.0f));
    instance.SetTransform(at);
    EXPECT_TRUE(engine.AddInstanceLights(&instance));
    ASSERT_EQ(engine.GetLightCount(), 1);
    const Quarn3D_LightEntry* e = engine.GetLight(0);
    EXPECT_EQ(e->m_light, lamp);
    EXPECT_EQ(e->m_color.g, 0.25f);
    // The entry's transform is in world space: the lamp at (0, 10, 0) in the model plus the
    // instance at (0, 0, 50) gives (0, 10, 50). Row 2 is the direction it shines, from there to
    // the instance: (0, -10, 0), normalised to (0, -1, 0).
    EXPECT_FLOAT_EQ(e->m_transform.m[3][1], 10.0f);
    EXPECT_FLOAT_EQ(e->m_transform.m[3][2], 50.0f);
    EXPECT_NEAR(e->m_transform.m[2][1], -1.0f, 1e-6f);  // looking down at the instance
    Quarn3D_Instance empty;
    // An instance without a model and a null instance both report false instead of failing.
    EXPECT_FALSE(engine.AddInstanceLights(&empty));
    EXPECT_FALSE(engine.AddInstanceLights(nullptr));
}

}  // namespace

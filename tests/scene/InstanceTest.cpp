// Instances: defaults, opacity, particle systems, culling, random surface
// points, placement; the walks over their models (detail levels, component
// searches, hidden and broken parts, glow and its trail, deferred drawing);
// and their damage decals.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_DecalDatabase.h"
#include "scene/Quarn3D_DecalMaterial.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_InstanceWalks.h"
#include "scene/Quarn3D_Light.h"
#include "services/SRandom.h"

namespace {

// The colour is copied at the moment of the draw, because RenderGlow changes the shared glow
// material between its passes. Reading the material afterwards would show only its last state.
struct Drawn {
    std::string name;
    // The red channel of the material's ambient colour, or -1 when there is no engine or glow
    // material, so a missing material can't be mistaken for a black one.
    float glowColour;
};
std::vector<Drawn> s_drawn;
// Both lists live at file scope because a node has no way back to the fixture. SetUp empties them,
// and a test that renders more than once clears them itself so that its indices count from 0
// again.
std::vector<int> s_selected;

// A node that records its draws (with the glow material's colour then) and
// the levels selected on it. Type 1 stands in for a mesh.
class DrawNode : public TypedNode {
public:
    // The masks are refreshed here although the base constructor has run: while that one runs, a
    // virtual call still reaches the base GetTypeMask, which knows nothing of m_glows. Only in
    // this body does the node report its glow bit.
    DrawNode(Quarn3D_Database* db, Quarn3D_Node* parent, const char* name, int32_t type = 1,
             bool glows = false)
        : TypedNode(db, parent, name, type), m_glows(glows) {
        RefreshParentMasks();
    }
    void Render() override {
        const Quarn3D_GraphicsEngine* e = Quarn3D_GraphicsEngine::Get();
        const Quarn3D_LightingMaterial* glow = e ? e->m_glowLightingMaterial : nullptr;
        s_drawn.push_back({GetName() ? GetName() : "", glow ? glow->m_ambient.r : -1.0f});
    }
    void SelectLOD(int level) override { s_selected.push_back(level); }
    // Adds the glow bit to whatever the base reports, so a glowing node still counts as its own
    // type and is found by the solid pass as well as the glow pass.
    uint32_t GetTypeMask() const override {
        return TypedNode::GetTypeMask() | (m_glows ? Quarn3D_Node::kGlowMaskBit : 0u);
    }

private:
    bool m_glows;
};

std::vector<std::string> s_warnings;

// Gives each test an engine, a global database with the glow material, and a camera. Instances are
// locals of the test bodies, so they are gone before TearDown releases the databases and the
// engine.
class InstanceTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        engine = new Quarn3D_GraphicsEngine("t", &settings);
        // The hook needs no capture, as s_warnings has static storage. Tests count its entries to
        // see that a refused call was also reported.
        engine->m_warningHook = [](const char*, int, const char* text) { s_warnings.push_back(text); };
        global = new Quarn3D_Database("Global", 1.0f);
        Quarn3D_Scene().globalDatabase = global;
        engine->m_glowLightingMaterial = new Quarn3D_LightingMaterial(global, "GlowMaterial");
        s_drawn.clear();
        s_selected.clear();
        s_warnings.clear();
        camera = new Quarn3D_Camera(db, nullptr, "camera");
    }
    // The hooks, the detail switches, the trail switch and the cull radius are global to the
    // process. They are put back here, since a test that changes one would otherwise alter the
    // tests that run after it.
    void TearDown() override {
        Quarn3D_SetParticleSystemHooks(Quarn3D_ParticleSystemHooks());
        g_bForceLOD = 1;
        g_iLODOverride = 4;
        g_bUseTrail = 0;
        g_CullScreenRadius = 25.0f;
        // Released before the engine goes, then nulled so that nothing can reach the database
        // through this pointer again.
        if (db) db->Release();
        db = nullptr;
        delete engine;  // takes the remaining databases with it
        SceneFixture::TearDown();
    }
    // A model: root "hull" with a mesh "body", a component "wing" with a
    // "break" part and an ordinary part, and an interior "in_core".
    Quarn3D_Database* MakeModel(float radius = 10.0f) {
        auto* m = new Quarn3D_Database("model", 1.0f);
        // Type 0 keeps the root out of the mesh draws, so the draw counts in the tests cover only
        // the nodes below it.
        auto* root = new DrawNode(m, nullptr, "hull", 0);
        // The one node built with the glow bit. A glow pass therefore adds exactly one draw, which
        // is what the counts in GlowRampAndTrail rest on.
        new DrawNode(m, root, "body", 1, true);
        // Kept in the fixture for tests that need the node itself. A second MakeModel call
        // overwrites it, so it belongs to the latest model.
        wing = new DrawNode(m, root, "wing", 1);
        auto* broken = new DrawNode(m, wing, "break", 1);
        new DrawNode(m, broken, "shard", 1);
        // An ordinary walk draws "break" but stops there and doesn't reach "shard". Showing a
        // broken component has to lift this flag for a while.
        broken->SetFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
        new DrawNode(m, wing, "flap", 1);
        new DrawNode(m, root, "in_core", 1);
        m->SetRootNode(root);
        // The nodes have no geometry to measure, so the sphere is set by hand. Its radius is what
        // the pixel size, and with it culling and glow, is worked out from.
        m->m_sphere.radius = radius;
        // A new database starts with a count of 0. This reference is the one that SetDatabase
        // takes over without adding its own, so a test that wants to keep the model needs another
        // AddRef.
        m->AddRef();
        return m;
    }
    std::vector<std::string> DrawnNames() const {
        std::vector<std::string> names;
        for (const Drawn& d : s_drawn) names.push_back(d.name);
        return names;
    }

    Quarn3D_GraphicsSettings settings;
    Quarn3D_GraphicsEngine* engine = nullptr;
    Quarn3D_Database* global = nullptr;
    Quarn3D_Camera* camera = nullptr;
    Quarn3D_Node* wing = nullptr;
};

TEST_F(InstanceTest, DefaultsAndOpacity) {
    Quarn3D_Instance instance;
    EXPECT_EQ(instance.m_flags, 0x13u);
    EXPECT_EQ(instance.m_opacity, 1.0f);
    EXPECT_EQ(instance.m_lod, -1);
    EXPECT_EQ(instance.m_animationFlags, 3);
    EXPECT_EQ(instance.m_renderMode, 3);
    EXPECT_EQ(instance.GetDatabase(), nullptr);
    // The box starts at 1 so that the zeros below prove it was written: without a model
    // GetLocalBox gives an empty box at the origin and doesn't leave its arguments alone.
    Vector3 lo(1, 1, 1), hi(1, 1, 1);
    instance.GetLocalBox(lo, hi);
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(hi.z, 0.0f);
    instance.SetAlpha(0.5f);
    EXPECT_TRUE(instance.m_flags & Quarn3D_Instance::FLAG_TRANSLUCENT);
    instance.SetAlpha(1.0f);
    EXPECT_FALSE(instance.m_flags & Quarn3D_Instance::FLAG_TRANSLUCENT);
    // With no model there is nothing to put a decal on, so the call is refused with -1.
    EXPECT_EQ(instance.AddDecal(nullptr, 0, Vector3(0, 0, 1), "scorch", nullptr, 0.0f), -1);
}

// Particle systems of the test: the handle's life value, and what was stopped.
std::vector<float> s_life;
// Handles in the order they were stopped. In this test handle h is also the index into s_life.
std::vector<int32_t> s_stopped;

// An instance holds at most 18 particle systems. Adding one more first drops those that report
// themselves dead, and stops one living system to make room.
TEST_F(InstanceTest, TheNineteenthParticleSystemMakesRoom) {
    Quarn3D_ParticleSystemHooks hooks;
    hooks.getLife = [](int32_t h) { return s_life[size_t(h)]; };
    hooks.stop = [](int32_t h) { s_stopped.push_back(h); };
    // The return value says whether the system still lives. False makes the instance forget the
    // entry, and a life of exactly 0 still counts as living.
    hooks.setAlpha = [](int32_t h, float) { return s_life[size_t(h)] >= 0.0f; };
    Quarn3D_SetParticleSystemHooks(hooks);
    struct Case {
        std::vector<float> life;  // of the 18 attached systems
        int32_t stopped;          // -1: none
        size_t count;             // entries after the 19th
    };
    // With handle 5 dead, the search settles on handle 4, the last living one before it. Both
    // leave and the newcomer joins: 18 - 2 + 1 = 17 entries, against 18 - 1 + 1 = 18 in the other
    // cases.
    std::vector<float> alive(18, 1.0f), idle(18, 0.0f), oneDead(18, 1.0f);
    oneDead[5] = -1.0f;
    const Case cases[] = {
        {alive, 17, 18},   // the last living one goes
        {idle, 0, 18},     // none above 0: the first
        {oneDead, 4, 17},  // the dead one leaves, and the victim found before it
    };
    for (const Case& c : cases) {
        s_life = c.life;
        // The hooks index s_life by handle, so the newcomer needs its value before it is added.
        // Without it handle 18 would read past the end.
        s_life.push_back(1.0f);  // the newcomer, handle 18
        s_stopped.clear();
        Quarn3D_Instance instance;
        for (int32_t h = 0; h < 18; ++h) instance.AddParticleSystem(h, Vector3(), Vector3(0, 0, 1));
        instance.AddParticleSystem(18, Vector3(), Vector3(0, 0, 1));
        ASSERT_EQ(s_stopped.size(), c.stopped < 0 ? 0u : 1u);
        if (c.stopped >= 0) {
            EXPECT_EQ(s_stopped[0], c.stopped);
        }
        EXPECT_EQ(instance.GetParticleEntries().size(), c.count);
        EXPECT_EQ(instance.GetParticleEntries().back().handle, 18);
        // Systems that died leave at the next opacity change.
        s_life[18] = -1.0f;
        // The opacity change calls setAlpha on the entries. Handle 18 now answers false and is
        // dropped, which leaves one entry fewer.
        instance.SetAlpha(0.5f);
        EXPECT_EQ(instance.GetParticleEntries().size(), c.count - 1);
        s_stopped.clear();
    }
}

TEST_F(InstanceTest, CullingByScreenSize) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(0, 0, 100));
    instance.SetTransform(at);
    // About 1.657 world units. The two cases thus get radii of about 41.26 and 41.44, on either
    // side of the cull limit of 25 pixels.
    const double perPixel = 100.0 * std::tan(0.3926991) / 25.0;  // world radius of one pixel at 100
    for (auto [pixels, visible] : {std::pair{24.9, false}, std::pair{25.01, true}}) {
        // The radius is changed in the model itself, and the next call must already see it: the
        // instance may not keep a size from an earlier frame.
        instance.GetDatabase()->m_sphere.radius = float(pixels * perPixel);
        EXPECT_EQ(instance.IsVisible(camera), visible) << pixels;
    }
    EXPECT_NEAR(instance.GetPixelSize(camera), 25.01f, 1e-3f);
    // Behind the camera it is culled whatever its size.
    at.SetRow(3, Vector3(0, 0, -100));
    instance.SetTransform(at);
    EXPECT_FALSE(instance.IsVisible(camera));
    instance.m_flags &= ~Quarn3D_Instance::FLAG_VISIBLE;
    EXPECT_FALSE(instance.Draw(camera, nullptr));
}

// The generator's state must not move when there is no triangle to choose from. One number taken
// here would shift all the numbers drawn from it afterwards.
TEST_F(InstanceTest, SyncedRandomVertexWithoutTrianglesDrawsNothing) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    SRandom* saved = g_syncRandom;
    SRandom sync(1234, false);
    // The global points at a local from here on and must be restored before the function ends. The
    // checks between are EXPECTs, so a failing one still reaches that line.
    g_syncRandom = &sync;
    const uint32_t before = sync.GetState();
    Vector3 p(5, 5, 5), n;
    instance.GetRandomVertexSynced(p, &n, -1);
    EXPECT_EQ(sync.GetState(), before);
    // The point and normal start with other values and come back as the origin and the x axis, so
    // a caller gets defined results even from an empty model.
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(n.x, 1.0f);
    EXPECT_EQ(n.y, 0.0f);
    g_syncRandom = saved;
}

TEST_F(InstanceTest, HullRepairAndDirection) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    // A level close enough to zero counts as a repair, not only zero itself. The level is stored
    // unrounded in both cases.
    for (auto [level, repairs] : {std::pair{0.5f, false}, std::pair{0.0000005f, true}}) {
        s_selected.clear();
        instance.SetHullDamage(level);
        EXPECT_EQ(instance.m_hullDamage, level);
        EXPECT_EQ(!s_selected.empty(), repairs) << level;  // the repair walks the meshes
    }
    // Row 2 of the transform holds the direction, scaled to length 1, so 5 becomes 1. Row 0 can't
    // be derived when the direction and the up axis are parallel: their cross product is zero, and
    // it stays zero instead of turning into NaN.
    instance.SetDirection(Vector3(0, 5, 0));  // along the current up axis
    EXPECT_EQ(instance.m_transform.m[2][1], 1.0f);
    EXPECT_EQ(instance.m_transform.m[0][0], 0.0f);
    EXPECT_EQ(instance.m_transform.m[0][1], 0.0f);
    EXPECT_EQ(instance.m_transform.m[0][2], 0.0f);
    // The collapsed row must not spoil the next call, which still has to set its direction.
    instance.SetDirection(Vector3(1, 0, 0));
    EXPECT_EQ(instance.m_transform.m[2][0], 1.0f);
}

// Follows the counts: the first model has 2 references, its own and the test's. SetDatabase adopts
// one, so the count stays 2, and it falls to 1 when the second model arrives.
TEST_F(InstanceTest, ReplacingTheModelReleasesTheOldOne) {
    Quarn3D_Database* first = MakeModel();
    first->AddRef();  // the test's own
    Quarn3D_Database* second = MakeModel();
    {
        Quarn3D_Instance instance;
        instance.SetDatabase(first);
        EXPECT_EQ(first->GetRefCount(), 2);
        // Puts a second node of the old model on the list beside its interior. If the swap left
        // either behind, the list would hold a pointer into a model that may be freed.
        instance.HideNamedComponent("wing");
        instance.SetDatabase(second);
        EXPECT_EQ(first->GetRefCount(), 1);
        // The old model's nodes left the list; the new model's interior joined it.
        ASSERT_EQ(instance.GetHiddenComponents().size(), 1u);
        EXPECT_EQ(instance.GetHiddenComponents()[0]->GetDatabase(), second);
        EXPECT_EQ(second->GetRefCount(), 1);
    }
    // The test's own reference kept the model alive so that its count could be read after the
    // swap. This gives up the last one.
    first->Release();
}

// Three sources compete for the level. The instance's own is used while the selector is -1, a
// selector of 1 turns level 2 into 1, and the forced level beats both.
TEST_F(InstanceTest, DetailLevelOfAWalk) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    instance.SetLODLevel(2);
    g_bForceLOD = 0;
    engine->m_lodSelector = -1;
    instance.Render(camera, nullptr);
    ASSERT_FALSE(s_selected.empty());
    EXPECT_EQ(s_selected[0], 2);
    engine->m_lodSelector = 1;
    EXPECT_EQ(Quarn3D_WalkDetailLevel(2), 1);
    g_bForceLOD = 1;
    // The selector is still 1 and the instance still asks for 2, so a 3 can come only from the
    // forced level.
    g_iLODOverride = 3;
    s_selected.clear();
    instance.Render(camera, nullptr);
    EXPECT_EQ(s_selected[0], 3);
}

// Names are compared without regard to case. FindComponent respects FLAG_HIDE_CHILDREN and misses
// "shard", while FindComponentAll looks below such nodes too.
TEST_F(InstanceTest, ComponentSearchesAndHiding) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    Quarn3D_Node* root = instance.GetDatabase()->GetRootNode();
    FindComponent find("SHARD");
    find.Walk(root);
    EXPECT_EQ(find.m_result, nullptr);  // below "break", whose children are hidden
    FindComponentAll findAll("SHARD");
    findAll.Walk(root);
    ASSERT_NE(findAll.m_result, nullptr);
    EXPECT_STREQ(findAll.m_result->GetName(), "shard");

    // The interior was hidden when the model arrived.
    ASSERT_EQ(instance.GetHiddenComponents().size(), 1u);
    EXPECT_STREQ(instance.GetHiddenComponents()[0]->GetName(), "in_core");
    instance.HideNamedComponent("Wing");
    instance.HideNamedComponent("wing");  // never listed twice
    ASSERT_EQ(instance.GetHiddenComponents().size(), 2u);
    // Removes the node that was listed under another spelling and leaves the interior, which was
    // hidden for its own reason.
    instance.ShowNamedComponent("WING");
    ASSERT_EQ(instance.GetHiddenComponents().size(), 1u);
    EXPECT_STREQ(instance.GetHiddenComponents()[0]->GetName(), "in_core");
    // Takes the interior off the list, so nothing stays hidden.
    instance.ShowInterior(true);
    EXPECT_TRUE(instance.GetHiddenComponents().empty());
}

TEST_F(InstanceTest, ABrokenComponentShowsItsBreakPartOnlyDuringTheWalk) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    Quarn3D_Node* broken = nullptr;
    Quarn3D_Node* flap = nullptr;
    // "wing" has just the two children "break" and "flap", so whatever isn't the first must be the
    // second.
    for (Quarn3D_Node* c = wing->GetFirstChild(); c; c = c->GetNextSibling())
        (std::string(c->GetName()) == "break" ? broken : flap) = c;
    // Remembered before the walk, because the walk changes how these parts are drawn. The change
    // must not last, since the nodes belong to the model and not to one instance.
    const uint32_t brokenFlags = broken->GetFlags(), flapFlags = flap->GetFlags();
    // For the drawing, a hidden component is a broken one: its "break" part appears with the
    // "shard" below it, and "flap" disappears.
    instance.HideNamedComponent("wing");
    instance.Render(camera, nullptr);
    const std::vector<std::string> names = DrawnNames();
    auto drew = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_TRUE(drew("wing"));  // a hidden component draws itself, not its ordinary parts
    EXPECT_TRUE(drew("break"));
    EXPECT_TRUE(drew("shard"));
    EXPECT_FALSE(drew("flap"));
    EXPECT_FALSE(drew("in_core"));
    EXPECT_TRUE(drew("body"));
    EXPECT_EQ(broken->GetFlags(), brokenFlags);
    EXPECT_EQ(flap->GetFlags(), flapFlags);
    // Drawn whole while broken components are drawn whole.
    s_drawn.clear();
    instance.m_drawBrokenWhole = true;
    instance.Render(camera, nullptr);
    EXPECT_NE(std::find(DrawnNames().begin(), DrawnNames().end(), "flap"), DrawnNames().end());
}

TEST_F(InstanceTest, GlowRampAndTrail) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(0, 0, 100));
    instance.SetTransform(at);
    const double perPixel = 100.0 * std::tan(0.3926991) / 25.0;
    // 100 pixels: the solid pass only, intensity 0.
    instance.GetDatabase()->m_sphere.radius = float(100.0 * perPixel);
    // The four draws are "body", "wing", "break" and "flap". At this size the intensity is 0, so
    // the glow pass is skipped and "body" isn't drawn a second time.
    instance.RenderGlow(camera, true);
    EXPECT_EQ(s_drawn.size(), 4u);  // the solid pass: every mesh but the hidden "in_core" and "shard"
    EXPECT_NEAR(engine->m_glowIntensity, 0.0f, 1e-5f);
    // 200 pixels: half strength, and the glow pass draws the glowing mesh.
    s_drawn.clear();
    instance.GetDatabase()->m_sphere.radius = float(200.0 * perPixel);
    instance.RenderGlow(camera, true);
    EXPECT_NEAR(engine->m_glowIntensity, 0.5f, 1e-4f);
    ASSERT_EQ(s_drawn.size(), 5u);
    EXPECT_EQ(s_drawn[4].name, "body");
    EXPECT_NEAR(s_drawn[4].glowColour, 0.5f, 1e-4f);
    // The glow pass has to leave the engine's mode and the material's flag bits as the next draw
    // expects them.
    EXPECT_EQ(engine->m_renderMode, 3);
    EXPECT_EQ(engine->m_glowLightingMaterial->m_flags & 0x18u, 0u);
    // The trail at speed 10: 8 passes, the first at 0.8 of the glow.
    s_drawn.clear();
    g_bUseTrail = 1;
    // From here the draws fall into fixed places: 0 to 3 the solid pass, 4 the halo, 5 to 12 the
    // trail. The trail fades from 0.8 to 0.1 of the glow, that is from 0.4 to 0.05.
    instance.m_velocity = Vector3(0, 0, 10);
    instance.RenderGlow(camera, true);
    ASSERT_EQ(s_drawn.size(), 5u + 8u);
    EXPECT_NEAR(s_drawn[5].glowColour, 0.8f * 0.5f, 1e-4f);
    EXPECT_NEAR(s_drawn[12].glowColour, 0.1f * 0.5f, 1e-4f);
    EXPECT_EQ(instance.m_transform.m[3][2], 100.0f);  // put back
    // Glow by opacity fades the solid pass only, not the halo or the trail.
    s_drawn.clear();
    // With an opacity of 0.5 the solid pass gets 0.5 x 0.5 = 0.25, while the halo stays at 0.5 and
    // the trail still begins at 0.4.
    instance.m_flags |= Quarn3D_Instance::FLAG_GLOW_BY_OPACITY;
    instance.m_opacity = 0.5f;
    instance.RenderGlow(camera, true);
    ASSERT_EQ(s_drawn.size(), 5u + 8u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(s_drawn[i].glowColour, 0.25f, 1e-4f) << i;
    EXPECT_NEAR(s_drawn[4].glowColour, 0.5f, 1e-4f);
    EXPECT_NEAR(s_drawn[5].glowColour, 0.8f * 0.5f, 1e-4f);
    instance.m_flags &= ~uint32_t(Quarn3D_Instance::FLAG_GLOW_BY_OPACITY);
    instance.m_opacity = 1.0f;
    // Switches the trail off for this instance alone. The global switch is still on and the
    // velocity still set, so the missing 8 draws come from this flag.
    instance.m_trailAllowed = false;
    s_drawn.clear();
    instance.RenderGlow(camera, true);
    EXPECT_EQ(s_drawn.size(), 5u);
}

TEST_F(InstanceTest, DeferredInstancesAreListedNotDrawnAndCloakingRestoresTheMode) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    // Render now only enters the instance in the engine's lists, to be drawn later. It lands in
    // three: the frame's, the deferred one and, because of "body", the glow one.
    instance.m_deferred = 1;
    instance.Render(camera, nullptr);
    EXPECT_TRUE(s_drawn.empty());
    ASSERT_EQ(engine->m_frameInstances.size(), 1u);
    EXPECT_EQ(engine->m_deferredInstances.size(), 1u);
    EXPECT_EQ(engine->m_glowInstances.size(), 1u);  // "body" glows
    // A mode unlike the engine's own, so that one left behind by RenderCloaked would show.
    instance.m_renderMode = 7;
    instance.RenderCloaked(camera);
    EXPECT_EQ(engine->m_renderMode, 3);
}

TEST_F(InstanceTest, APendingModelChangeTakesOverOnTheFrameItIsDone) {
    Quarn3D_Instance instance;
    // Handed to the instance, which clears its pointer once the change is made. The test doesn't
    // delete it.
    auto* request = new Quarn3D_ModelChangeRequest;
    request->m_database = MakeModel();
    instance.m_pendingModel = request;
    EXPECT_FALSE(instance.Draw(camera, nullptr));
    EXPECT_EQ(instance.GetDatabase(), nullptr);
    request->m_done = true;
    // Draw returns false on the frame of the change as well, although the model is in place when
    // it returns.
    EXPECT_FALSE(instance.Draw(camera, nullptr));
    EXPECT_NE(instance.GetDatabase(), nullptr);
    EXPECT_EQ(instance.m_pendingModel, nullptr);
}

TEST_F(InstanceTest, DecalIdsChainInTheirBucketsAndBadCallsAreRefused) {
    // Decals find their material by name, so it has to stay alive for as long as the test adds
    // any.
    auto scorch = std::make_unique<Quarn3D_DecalMaterial>(nullptr, "scorch", nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr);
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeModel());
    const Plane box[4] = {Plane(1, 0, 0, 1000), Plane(0, 1, 0, 1000), Plane(-1, 0, 0, -999),
                          Plane(0, -1, 0, -999)};
    // Ids count up from 0. The 68 decals are just enough to give bucket 3 a second entry: 67 = 64
    // + 3, and the newer set hangs behind the older one.
    for (int i = 0; i < 68; ++i)
        EXPECT_EQ(instance.AddDecal(box, 4, Vector3(0, 0, 1), "scorch", nullptr, 0.0f), i);
    const Quarn3D_DecalDatabase* decals = instance.GetDecalDatabase();
    ASSERT_NE(decals, nullptr);
    EXPECT_STREQ(decals->GetName(), "decal database");
    const Quarn3D_DecalDatabase::DecalSet* s = decals->GetBucket(3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 3);
    ASSERT_NE(s->next, nullptr);
    EXPECT_EQ(s->next->id, 67);
    // A decal that touches no surface still gets its id and its set, just without meshes. Callers
    // can't read a valid id as a hit.
    EXPECT_TRUE(decals->FindSet(5)->meshes.empty());  // a box that misses
    EXPECT_EQ(instance.AddDecal(box, 3, Vector3(0, 0, 1), "scorch", nullptr, 0.0f), -1);
    EXPECT_EQ(instance.AddDecal(box, 4, Vector3(0, 0, 1), "nosuch", nullptr, 0.0f), -1);
    // A texture material that is no decal material is refused too.
    Quarn3D_TextureMaterial plain(nullptr, "plain_scorch", 3, 0.0f, 3, 2, 2, 1, 0);
    EXPECT_EQ(instance.AddDecal(box, 4, Vector3(0, 0, 1), "plain_scorch", nullptr, 0.0f), -1);
    // One warning for each of the three refused calls. None of them used up an id, so the next is
    // still 68.
    EXPECT_EQ(s_warnings.size(), 3u);
    EXPECT_EQ(decals->GetNextId(), 68);
}

std::vector<std::string> s_created;

TEST_F(InstanceTest, ShatteringAComponentHidesItAndLightsItsFire) {
    Quarn3D_ParticleSystemHooks hooks;
    hooks.create = [](const char* definition, const Vector3&, const Vector3&, const Vector3&, float size) {
        s_created.push_back(std::string(definition) + "@" + std::to_string(int(size)));
        // Handles start at 1, the length of the list after the push. The size is cut to a whole
        // number, so the expected strings stay short.
        return int32_t(s_created.size());
    };
    Quarn3D_SetParticleSystemHooks(hooks);
    s_created.clear();
    Quarn3D_Instance instance;
    Quarn3D_Database* model = MakeModel();
    // Type 0, so it marks a place and isn't a mesh. It has to lie below "wing" for the fire to
    // belong to that component.
    auto* fire = new DrawNode(model, wing, "plasmalrg", 0);
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(0, 2, 0));
    fire->SetTransformChecked(m);
    instance.SetDatabase(model);
    // An unknown name gives null and starts nothing, which the single entry in s_created confirms
    // after the next call.
    EXPECT_EQ(instance.ShatterComponent(Vector3(), Vector3(), Vector3(), "nosuch"), nullptr);
    EXPECT_EQ(instance.ShatterComponent(Vector3(), Vector3(), Vector3(), "wing"), wing);
    ASSERT_EQ(s_created, std::vector<std::string>{"psfire.odf@4"});
    ASSERT_EQ(instance.GetParticleEntries().size(), 1u);
    // The particle system takes the marker's own frame: its position gives y = 2, and its
    // untouched z axis gives the direction.
    EXPECT_EQ(instance.GetParticleEntries()[0].position.y, 2.0f);
    EXPECT_EQ(instance.GetParticleEntries()[0].direction.z, 1.0f);
    EXPECT_EQ(instance.GetHiddenComponents().back(), wing);

    // A hull hit starts its effects at the point and opens the interior.
    s_created.clear();
    instance.ApplyHullDamage({"spark.odf", "smoke.odf"}, Vector3(1, 0, 0), 3.0f, Vector3(0, 1, 0));
    EXPECT_EQ(s_created, (std::vector<std::string>{"spark.odf@3", "smoke.odf@3"}));
    // The fire from before plus the two new effects. Hull damage adds to the entries and doesn't
    // replace them.
    EXPECT_EQ(instance.GetParticleEntries().size(), 3u);
    EXPECT_TRUE(instance.m_showInterior);
    for (Quarn3D_Node* n : instance.GetHiddenComponents()) EXPECT_STRNE(n->GetName(), "in_core");
}

// The frame and the fire of a shattered component come from inside it, never
// from the components beside it.
TEST_F(InstanceTest, ShatteringAComponentIgnoresItsSiblingsFrameAndFire) {
    Quarn3D_ParticleSystemHooks hooks;
    hooks.create = [](const char* definition, const Vector3&, const Vector3&, const Vector3&, float size) {
        s_created.push_back(std::string(definition) + "@" + std::to_string(int(size)));
        return int32_t(s_created.size());
    };
    Quarn3D_SetParticleSystemHooks(hooks);
    s_created.clear();
    Quarn3D_Instance instance;
    Quarn3D_Database* model = MakeModel();
    for (Quarn3D_Node* sibling = model->GetRootNode()->GetFirstChild(); sibling;
         sibling = sibling->GetNextSibling()) {
        if (sibling == wing) continue;
        // The markers go below "body" and "in_core", not beside them, so the chain this loop
        // follows doesn't grow while it runs.
        new DrawNode(model, sibling, "plasmalrg", 0);
        new DrawNode(model, sibling, "orientation", 0);
    }
    instance.SetDatabase(model);
    EXPECT_EQ(instance.ShatterComponent(Vector3(), Vector3(), Vector3(), "wing"), wing);
    // "wing" has no marker of its own here, so a single entry would mean that the search had
    // wandered into a neighbour.
    EXPECT_TRUE(s_created.empty());
    EXPECT_TRUE(instance.GetParticleEntries().empty());
}

// The radius is an argument, so the instance needs no model. With radius 2 around z = 10, the
// segment of length 20 enters at 8, and 8 / 20 = 0.4.
TEST_F(InstanceTest, SegmentsAgainstTheInstanceSphere) {
    Quarn3D_Instance instance;
    instance.SetPosition(Vector3(0, 0, 10));
    struct Case {
        Vector3 start, end;
        bool hit;
        float fraction;
    };
    const Case cases[] = {
        {Vector3(0, 0, 0), Vector3(0, 0, 20), true, 0.4f},   // enters at z = 8
        {Vector3(0, 0, 9), Vector3(0, 0, 20), false, 0.0f},  // starts inside
        {Vector3(5, 0, 0), Vector3(5, 0, 20), false, 0.0f},  // passes beside
        {Vector3(0, 0, 0), Vector3(0, 0, 5), false, 0.0f},   // stops short
        {Vector3(0, 0, 0), Vector3(0, 0, 0), false, 0.0f},   // no length
    };
    for (const Case& c : cases) {
        // The fraction and normal are checked only on a hit. The normal points out of the sphere,
        // back towards the start, hence z = -1.
        float f = -1.0f;
        Vector3 n;
        EXPECT_EQ(SegmentHitsInstanceSphere(&instance, 2.0f, c.start, c.end, &f, &n), c.hit);
        if (c.hit) {
            EXPECT_NEAR(f, c.fraction, 1e-6f);
            EXPECT_NEAR(n.z, -1.0f, 1e-6f);
        }
    }
}

}  // namespace

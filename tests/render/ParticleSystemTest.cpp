// Particle systems from object definition files: colour keys, spin, the
// emission interval, the emission switch, removal, handles, the definition's
// own generator and the lockstep generator left alone, dependent cycles,
// refused capacities, the on-screen size cull and a drawn particle read back.
#include <cmath>
#include <set>

#include "ShaderFixture.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"

using namespace plat::gfx;

namespace {

// Runs particle tests on definition files that they write themselves. A test calls Def for its
// files first and Begin next, so the cache rebuild in Begin finds them; only then does it create
// systems by name. The pack switch, the emission setting, the systems, the definitions and the
// item cache are global state, so TearDown puts them back for the next test.
class ParticleFixture : public ShaderFixture {
protected:
    // The pack switch is saved after the base set-up and turned off, so lookups go to the loose
    // files written by Def. TearDown restores the saved value, not a fixed one.
    void SetUp() override {
        ShaderFixture::SetUp();
        m_savedPack = g_bUsePackFile;
        g_bUsePackFile = 0;
    }
    // Systems and their definitions go first, while the engine that the base class owns is still
    // up. The emission setting returns to exactly 1, the one value that lets systems emit.
    void TearDown() override {
        Quarn3D_ResetParticleSystemsAndDefinitions();
        cfg_useParticleSystem = 1.0f;
        ItemCacheClear();
        g_bUsePackFile = m_savedPack;
        ShaderFixture::TearDown();
    }
    void Def(const std::string& name, const std::string& text) {
        m_tree.Write("odf/other/" + name + ".odf", text);
    }
    // The order matters: the item cache is rebuilt once the engine has started, and a definition
    // written after this call would miss that rebuild.
    void Begin() {
        Start(64, 48);
        ItemCacheRebuild();
    }
    static OdfId Id(const char* name) {
        OdfId id;
        id.SetName(name);
        return id;
    }
    // Places the system at the origin with no velocity, facing +z, and returns its handle. A
    // handle of 0 means that nothing was created.
    static int32_t Create(const char* name, float scale = 1.0f) {
        return Quarn3D_CreateParticleSystem(Id(name), Vector3Zero, Vector3Zero, {0, 0, 1}, scale);
    }
    int m_savedPack = 0;
};

}  // namespace

TEST_F(ParticleFixture, ColourKeysAndSpinBoundsComeFromTheFile) {
    Def("black", "startcolor = 0 0 0\nmaxParticles = 1\n");
    Def("keys", "particleColor0 = 1 0 0\nparticleColor1 = 0 1 0\nparticleColor2 = 0 0 1\n");
    // The plain angular velocity key is 0 and the max key is 2, so a spin above 0 can come only
    // from the max key. One burst of 400 fills the capacity, and a lifetime of 100 keeps the
    // particles alive for the check.
    Def("spin",
        "particleAngularVelocity = 0\nparticleAngularVelocityMax = 2\nrotate = 1\nparticleLifetime = 100\n"
        "maxParticles = 400\nburstAmount = 400\nlaunchPeriod = 0.1\n");
    Begin();
    const Quarn3D_ParticleDefinition* black = Quarn3D_FindParticleDefinition(Id("black"));
    ASSERT_NE(black, nullptr);
    ASSERT_EQ(black->m_colors.size(), 2u) << "start without end gives two keys";
    for (const Quarn3D_Color& c : black->m_colors) {
        EXPECT_EQ(c.r, 0.0f);
        EXPECT_EQ(c.g, 0.0f);
        EXPECT_EQ(c.b, 0.0f);
    }
    const Quarn3D_ParticleDefinition* keys = Quarn3D_FindParticleDefinition(Id("keys"));
    ASSERT_EQ(keys->m_colors.size(), 3u);
    EXPECT_EQ(keys->m_colors[2].b, 1.0f);

    const int32_t h = Create("spin");
    // The step of 0.2 is longer than the launch period of 0.1, so a burst is due in this single
    // update.
    Quarn3D_UpdateParticleSystems(0.2f);
    Quarn3D_ParticleSystem* s = Quarn3D_GetParticleSystem(h);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->m_count, 400);
    EXPECT_EQ(s->m_definition->m_renderMode, 1);
    // Both start values lie outside the expected range of 0 to 2, so the first particle replaces
    // them.
    float lo = 10.0f, hi = -1.0f;
    for (int32_t i = 0; i < s->m_count; ++i) {
        lo = std::min(lo, s->At(i).m_spin);
        hi = std::max(hi, s->At(i).m_spin);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 2.0f);
    // With 400 evenly spread draws between 0 and 2, the chance that none passes 1.9 is 0.95^400,
    // about one in a billion, so the bound is tight without making the test flaky.
    EXPECT_GT(hi, 1.9f) << "the max key is read when the plain key is 0";
}

// A launch period of 0.001 would ask for 50 bursts in each 0.05 update. The test shows that one
// burst of 3 comes instead and that the burst clock advances in steps of 0.016. The lifetime of
// 100 and the capacity of 1000 keep expiry and the limit from changing the count, which runs 3, 6,
// 9, 12, 15.
TEST_F(ParticleFixture, ShortPeriodsAreLimitedAndOneBurstComesPerUpdate) {
    Def("fast", "launchPeriod = 0.001\nburstAmount = 3\nparticleLifetime = 100\nmaxParticles = 1000\n");
    Begin();
    const int32_t h = Create("fast");
    Quarn3D_ParticleSystem* s = Quarn3D_GetParticleSystem(h);
    ASSERT_NE(s, nullptr);
    for (int i = 1; i <= 5; ++i) {
        Quarn3D_UpdateParticleSystems(0.05f);
        EXPECT_EQ(s->m_count, 3 * i) << "one burst per 50 ms update, update " << i;
    }
    // The burst clock caught up in steps of 0.016 without emitting more.
    EXPECT_LE(s->m_lastBurst, s->m_time);
    // The clock may lag by less than one step, since a further whole step would pass the current
    // time. The extra 1e-5 allows for float rounding.
    EXPECT_GE(s->m_lastBurst, s->m_time - 0.016f - 1e-5f);
    // The burst clock runs at k * 0.016 - 0.001, so adding 0.001 gives a whole multiple of the
    // step. After five updates the time is 0.25 and the clock stands at 0.239; the next value,
    // 0.255, would lie in the future.
    EXPECT_NEAR(std::fmod(s->m_lastBurst + 0.001f, 0.016f), 0.0f, 1e-4f);
}

TEST_F(ParticleFixture, EmissionSwitchStopAndRemoval) {
    Def("puff", "launchPeriod = 0.05\nparticleLifetime = 0.3\nmaxParticles = 50\n");
    Begin();
    const int32_t h = Create("puff");
    // Four updates make 0.24 seconds, less than the lifetime of 0.3, so the earliest particles are
    // still alive at the check.
    for (int i = 0; i < 4; ++i) Quarn3D_UpdateParticleSystems(0.06f);
    Quarn3D_ParticleSystem* s = Quarn3D_GetParticleSystem(h);
    ASSERT_GT(s->m_count, 0);

    // Any value but exactly 1 stops emission; running particles age out.
    cfg_useParticleSystem = 0.5f;
    // Ten updates make 0.6 seconds, twice the lifetime, so particles born just before the switch
    // changed have expired too. The system itself stays, which keeps the pointer s valid.
    for (int i = 0; i < 10; ++i) Quarn3D_UpdateParticleSystems(0.06f);
    EXPECT_EQ(s->m_count, 0);
    EXPECT_TRUE(Quarn3D_ParticleSystemExists(h)) << "still emitting time left";
    cfg_useParticleSystem = 1.0f;

    // Stopped and empty: gone at the next update.
    const int32_t g = Create("puff");
    // This system is stopped before its first update and so holds no particles. Until that update
    // runs it still exists and reports a time of 0 or more.
    Quarn3D_ParticleSystemStop(g);
    EXPECT_GE(Quarn3D_ParticleSystemGetTime(g), 0.0f);
    Quarn3D_UpdateParticleSystems(0.016f);
    EXPECT_FALSE(Quarn3D_ParticleSystemExists(g));
    // A handle whose system is gone gives -1, while handle 0 gives 0, so a caller can tell the two
    // apart.
    EXPECT_EQ(Quarn3D_ParticleSystemGetTime(g), -1.0f);
    EXPECT_EQ(Quarn3D_ParticleSystemGetTime(0), 0.0f);
    EXPECT_FALSE(Quarn3D_ParticleSystemSetAlpha(g, 0.5f));
    EXPECT_TRUE(Quarn3D_ParticleSystemSetAlpha(h, 0.5f));
}

// The counter is raised before it is used, so 1999999999 yields 2000000000. Once it has passed two
// billion it restarts at 0 and the next handle is 1, which keeps 0 free to mean no system. No
// update runs here, so the created systems stay alive and their handles stay taken.
TEST_F(ParticleFixture, HandlesWrapPastTwoBillionAndNeverGiveZero) {
    Def("h", "maxParticles = 1\n");
    Begin();
    Quarn3D_SetParticleHandleCounter(1999999999);
    EXPECT_EQ(Create("h"), 2000000000);
    EXPECT_EQ(Create("h"), 2000000001);
    EXPECT_EQ(Create("h"), 1) << "the counter restarted at 0";
    EXPECT_EQ(Create("h"), 2);
    // A handle still in use is skipped.
    Quarn3D_SetParticleHandleCounter(0);
    // Handles 1 and 2 still belong to live systems, so the search moves on to 3. An empty id then
    // creates nothing and returns 0.
    EXPECT_EQ(Create("h"), 3);
    EXPECT_EQ(Quarn3D_CreateParticleSystem(OdfId(), Vector3Zero, Vector3Zero, {0, 0, 1}, 1.0f), 0);
    EXPECT_FALSE(Quarn3D_ParticleSystemExists(0));
}

TEST_F(ParticleFixture, OwnSeedRepeatsAndNoDrawTouchesTheLockstepGenerator) {
    const std::string body =
        "launchPeriod = 0.02\nburstAmount = 2\nparticleLifetime = 5\nparticleVelocity = 3\n"
        "particleVelocityVariance = 2\nlaunchRadius = 1\nmaxParticles = 300\n";
    Def("seeded", body + "randomSeed = 99\n");
    Def("free", body);
    Begin();
    // Returns the x positions after 0.6 seconds. Radius and velocity variance make them depend on
    // the random draws, and the lifetime of 5 means that no particle has expired by then.
    auto run = [](const char* name) {
        const int32_t h = Create(name);
        for (int i = 0; i < 20; ++i) Quarn3D_UpdateParticleSystems(0.03f);
        std::vector<float> xs;
        Quarn3D_ParticleSystem* s = Quarn3D_GetParticleSystem(h);
        for (int32_t i = 0; i < s->m_count; ++i) xs.push_back(s->At(i).m_position.x);
        return xs;
    };
    const uint32_t freeBefore = g_freeRandom->GetState();
    const std::vector<float> first = run("seeded");
    EXPECT_EQ(g_freeRandom->GetState(), freeBefore) << "a seeded definition leaves the free generator";
    // The definitions must go as well as the systems: the seeded generator belongs to the
    // definition, and a kept one would carry on its sequence where the first run left it.
    Quarn3D_ResetParticleSystemsAndDefinitions();
    const std::vector<float> again = run("seeded");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, again) << "the seed repeats the same particles";

    // A thousand updates of an unseeded system: the lockstep generator
    // keeps its state, the free-running one moved.
    SRandom sync(12345, false);
    SRandom* saved = g_syncRandom;
    // The global now points at a local object, so it has to be restored before this test returns.
    // The checks up to that point are EXPECT, because a failing ASSERT would leave the test early
    // and skip the restore.
    g_syncRandom = &sync;
    const uint32_t syncState = sync.GetState();
    const int32_t syncCursor = sync.GetCursor();
    const int32_t h = Create("free");
    // A thousand updates make 30 seconds, six lifetimes, so the run covers both births and expiry.
    for (int i = 0; i < 1000; ++i) Quarn3D_UpdateParticleSystems(0.03f);
    EXPECT_GT(Quarn3D_GetParticleSystem(h)->m_count, 0);
    EXPECT_EQ(sync.GetState(), syncState);
    EXPECT_EQ(sync.GetCursor(), syncCursor);
    EXPECT_NE(g_freeRandom->GetState(), freeBefore);
    g_syncRandom = saved;
}

// A definition may name dependents that lead back to itself. Creating cyca makes a cycb, whose own
// cyca is refused with a warning, so creation ends instead of recursing. A capacity that is
// negative or far too large also gives a warning, but the system is still created and simply never
// holds a particle.
TEST_F(ParticleFixture, DependentCyclesAndBadCapacitiesAreRefused) {
    Def("cyca", "maxParticles = 2\ndependentParticleSystems = \"cycb\"\n");
    Def("cycb", "maxParticles = 2\ndependentParticleSystems = \"cyca\"\n");
    Def("huge", "maxParticles = 2000000000\nlaunchPeriod = 0.02\n");
    Def("negative", "maxParticles = -5\nlaunchPeriod = 0.02\n");
    Def("parent", "maxParticles = 2\ndependentParticleSystems = \"cycb\" \"huge\"\n");
    Begin();
    Quarn3D_PreloadParticleSystem(Id("cyca"));
    EXPECT_TRUE(HookRecorder::WarnedWith("depends on itself"));
    // The recorder is emptied so that the next check sees the warning from creation, not the one
    // already left by the preload.
    HookRecorder::Clear();
    const int32_t h = Create("cyca");
    ASSERT_NE(h, 0);
    EXPECT_TRUE(HookRecorder::WarnedWith("depends on itself"));
    EXPECT_EQ(Quarn3D_ParticleSystemCount(), 2) << "a and its b; b's a is refused";
    EXPECT_EQ(Quarn3D_GetParticleSystem(h)->m_dependents.size(), 1u);

    for (const char* bad : {"huge", "negative"}) {
        HookRecorder::Clear();
        const int32_t b = Create(bad);
        EXPECT_TRUE(HookRecorder::WarnedWith("maxParticles")) << bad;
        // Five updates of 0.05 pass the launch period of 0.02 many times over, so the zero count
        // shows the refused capacity and not a burst that was not yet due.
        for (int i = 0; i < 5; ++i) Quarn3D_UpdateParticleSystems(0.05f);
        EXPECT_EQ(Quarn3D_GetParticleSystem(b)->m_count, 0) << bad;
    }
    // Stopping and alpha reach the dependents; the parent's finish takes them.
    const int32_t p = Create("parent");
    EXPECT_EQ(Quarn3D_GetParticleSystem(p)->m_dependents.size(), 2u);
    Quarn3D_ParticleSystemSetAlpha(p, 0.25f);
    // Dependents are stored as handles, so each is looked up again before use.
    EXPECT_EQ(Quarn3D_GetParticleSystem(Quarn3D_GetParticleSystem(p)->m_dependents[0])->m_alpha, 0.25f);
    const int before = Quarn3D_ParticleSystemCount();
    Quarn3D_ParticleSystemStop(p);
    Quarn3D_UpdateParticleSystems(0.01f);
    // Under parent, cycb may create a cyca, since no cyca stands above it in this chain; that
    // one's cycb is refused. With huge and the parent itself this makes four systems.
    EXPECT_EQ(Quarn3D_ParticleSystemCount(), before - 4) << "the parent, b, b's a and huge";
}

TEST_F(ParticleFixture, SmallOnScreenSystemsAreCulledUnlessAlwaysVisible) {
    // The delay of -1 makes a burst due in the first update, and the period of 50 keeps a second
    // one away, so each system holds exactly one particle.
    const std::string body =
        "particleLifetime = 100\nparticleSize = 1\nmaxParticles = 4\nlaunchPeriod = 50\n"
        "launchDelay = -1\nspriteList = \"dot\"\n";
    Def("small", body);
    Def("shown", body + "alwaysVisible = true\n");
    Begin();
    auto* sprite = new Quarn3D_Sprite(nullptr, "dot");
    sprite->SetTexture("pixel", 0);
    sprite->SetTextureMaterial("nofilter");
    Quarn3D_Camera camera(nullptr, nullptr, "cullcam");
    camera.SetViewport(Rect2f(0, 0, 64, 48));
    camera.UpdateProjection();
    m_engine->SetCamera(&camera);
    // The distance at which a radius of 1 covers 10 pixels.
    const float distance = 64.0f * 1.0f * 0.5f / (10.0f * std::tan(camera.m_fov * 0.5f));
    for (const char* name : {"small", "shown"}) {
        const int32_t h =
            Quarn3D_CreateParticleSystem(Id(name), {0, 0, distance}, Vector3Zero, {0, 0, 1}, 1.0f);
        Quarn3D_UpdateParticleSystems(0.01f);
        Quarn3D_ParticleSystem* s = Quarn3D_GetParticleSystem(h);
        ASSERT_EQ(s->m_count, 1) << name;
        // Position and radius are set by hand after the update, so the size on screen does not
        // depend on what the simulation worked out.
        s->At(0).m_position = {0, 0, distance};
        s->m_radius = 1.0f;
    }
    ASSERT_EQ(Dev()->BeginScene(), S_OK);
    Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    const uint64_t draws = Dev()->GetDrawCount();
    Quarn3D_RenderParticleSystems();
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 1) << "only the always-visible system draws";
    Dev()->EndScene();

    // A near, large white particle lands on the centre pixel.
    Quarn3D_ResetParticleSystems();
    const int32_t h = Quarn3D_CreateParticleSystem(Id("shown"), {0, 0, 20}, Vector3Zero, {0, 0, 1}, 1.0f);
    Quarn3D_UpdateParticleSystems(0.01f);
    Quarn3D_ParticleSystem* s = Quarn3D_GetParticleSystem(h);
    s->At(0).m_position = {0, 0, 20};
    s->At(0).m_size = 3.0f;
    s->m_radius = 3.0f;
    ASSERT_EQ(Dev()->BeginScene(), S_OK);
    Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    Quarn3D_RenderParticleSystems();
    Dev()->EndScene();
    // The mask drops alpha. Pixel 32, 24 is the middle of the 64 by 48 target, and the corner must
    // keep the black of the clear, which shows that the particle does not fill the picture.
    const uint32_t centre = BackBufferPixel(Dev(), 32, 24) & 0xFFFFFFu;
    const uint32_t corner = BackBufferPixel(Dev(), 1, 1) & 0xFFFFFFu;
    EXPECT_GT(centre & 0xFF, 0xC0u) << std::hex << centre;
    EXPECT_EQ(corner, 0u);
    // The camera is a local object, so the engine must let go of it before the test ends.
    m_engine->SetCamera(nullptr);
}

// Samples each curve kind from 0 to 7 at chosen points; kind 1, for example, returns its input of
// 0.3. No definitions are needed, so the test calls Start directly and skips the cache rebuild.
TEST_F(ParticleFixture, InterpolantsFollowTheirCurves) {
    Start(16, 16);
    struct Case {
        int kind;
        float x, want;
    } const cases[] = {
        {0, 0.3f, 1.0f},    {1, 0.3f, 0.3f},      {2, 0.5f, 1.0f}, {2, 1.0f, 0.0f},      {3, 0.5f, 0.4375f},
        {4, 0.5f, 0.4375f}, {5, 0.5f, 0.984375f}, {6, 1.0f, 1.0f}, {6, 0.000001f, 0.0f}, {7, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Quarn3D_ParticleInterpolant(c.kind, c.x), c.want, 1e-4f)
            << "kind " << c.kind << " at " << c.x;
    HookRecorder::Clear();
    // An unknown kind is not fatal: it returns 0 and warns.
    EXPECT_EQ(Quarn3D_ParticleInterpolant(9, 0.5f), 0.0f);
    EXPECT_TRUE(HookRecorder::WarnedWith("Unexpected interpolant specified."));
}

TEST_F(ParticleFixture, RotatedStretchedAndFullThreeDParticlesLandOnTheCentre) {
    const std::string body =
        "particleLifetime = 100\nparticleSize = 3\nmaxParticles = 1\nlaunchPeriod = 50\n"
        "launchDelay = -1\nalwaysVisible = true\nspriteList = \"dot\"\n";
    // Equal minimum and maximum fix the spin at 1, so the random draw cannot change the picture.
    Def("rot", body + "rotate = 1\nparticleAngularVelocityMin = 1\nparticleAngularVelocityMax = 1\n");
    Def("str", body + "stretch = 1\nstretchFactor = 0.5\n");
    Def("f3d", body + "full3D = 1\n");
    Begin();
    auto* sprite = new Quarn3D_Sprite(nullptr, "dot");
    sprite->SetTexture("pixel", 0);
    sprite->SetTextureMaterial("nofilter");
    Quarn3D_Camera camera(nullptr, nullptr, "modecam");
    camera.SetViewport(Rect2f(0, 0, 64, 48));
    camera.UpdateProjection();
    m_engine->SetCamera(&camera);
    for (const char* name : {"rot", "str", "f3d"}) {
        // The system of the previous mode is removed, so the pixels read below come from one mode
        // alone.
        Quarn3D_ResetParticleSystems();
        const int32_t h = Quarn3D_CreateParticleSystem(Id(name), {0, 0, 20}, Vector3Zero, {0, 0, 1}, 1.0f);
        Quarn3D_UpdateParticleSystems(0.01f);
        Quarn3D_ParticleSystem* s = Quarn3D_GetParticleSystem(h);
        ASSERT_EQ(s->m_count, 1) << name;
        Quarn3D_ParticleRecord& p = s->At(0);
        p.m_position = {0, 0, 20};
        p.m_frame = Matrix34Identity;
        // Row 3 of the frame holds the translation and repeats the position, so a mode that draws
        // from the frame lands on the same spot. The velocity along x gives stretching a direction
        // that is not zero.
        p.m_frame.SetRow(3, {0, 0, 20});
        p.m_velocity = {1, 0, 0};
        s->m_radius = 3.0f;
        // The first frame uploads the texture; the second is compared.
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(Dev()->BeginScene(), S_OK);
            // Each frame clears first, so the picture read back holds the second draw alone.
            Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            Quarn3D_RenderParticleSystems();
            Dev()->EndScene();
        }
        EXPECT_GT(BackBufferPixel(Dev(), 32, 24) & 0xFF, 0xC0u) << name;
        EXPECT_EQ(BackBufferPixel(Dev(), 1, 1) & 0xFFFFFFu, 0u) << name;
    }
    m_engine->SetCamera(nullptr);
}

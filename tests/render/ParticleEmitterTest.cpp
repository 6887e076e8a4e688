// Node-based emitters: the spray's detail-scaled rate, the cloud's fill of
// the engine's list, the dust around the focus craft or the camera and its
// switch, the definitions sprite tables make, and dust drawn and read back.
#include <cmath>

#include "ShaderFixture.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteNode.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_EmitterDefinitionList.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Stream.h"
#include "services/SRandom.h"

using namespace plat::gfx;

namespace {

// Plays the game behind the dust hooks. Its state sits in function-local statics, so it outlives a
// test: the fixture's SetUp puts the focus flag back to false but leaves the velocity, which a
// test that turns focus on sets for itself.
struct FakeGame {
    static bool& HasFocus() {
        static bool b = false;
        return b;
    }
    static Vector3& Velocity() {
        static Vector3 v;
        return v;
    }
    // Without focus it returns false and leaves the four outputs untouched. With focus the craft
    // stays at (0, 0, 500) with radius 260, so just the velocity varies from test to test.
    static bool Focus(Vector3* position, Vector3* velocity, float* radius, bool* warp) {
        if (!HasFocus()) return false;
        *position = {0, 0, 500};
        *velocity = Velocity();
        *radius = 260.0f;
        *warp = false;
        return true;
    }
    static float Chase() { return 250.0f; }
};

// Every test starts with the dust hooks pointing at FakeGame and no focus craft. Look and Make
// build the inputs that the tests share.
class EmitterFixture : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        Quarn3D_DustHooks hooks;
        hooks.focusCraft = &FakeGame::Focus;
        hooks.chaseDistance = &FakeGame::Chase;
        Quarn3D_SetDustHooks(hooks);
        FakeGame::HasFocus() = false;
    }
    // The particle list, hooks, dust switch and current world matrix are global and would carry
    // over into the next test. The base teardown comes last, so the particles go while the base
    // fixture is still up.
    void TearDown() override {
        Quarn3D_ReleaseEngineParticles();
        Quarn3D_SetDustHooks({});
        Quarn3D_SetSpaceDustEnabled(true);
        Quarn3D_Scene().currentWorld = Matrix34Identity;
        ShaderFixture::TearDown();
    }
    // Builds a new look and sprite on each call, so a test can change the size or colour of one
    // emitter's look without touching another's. Nothing here frees them.
    Quarn3D_SpriteNodeData* Look() {
        auto* look = new Quarn3D_SpriteNodeData(nullptr, "look");
        look->m_sprite = new Quarn3D_Sprite(nullptr, "lookdot");
        look->m_sprite->SetTexture("pixel", 0);
        look->m_sprite->SetTextureMaterial("nofilter");
        return look;
    }
    // The cast is unchecked, so the settings must describe a particle emitter. The result is a
    // definition; tests call CreateInstance on it to get the emitter they update.
    Quarn3D_ParticleEmitter* Make(const Quarn3D_EmitterSettings& s, const char* name) {
        return static_cast<Quarn3D_ParticleEmitter*>(Quarn3D_MakeEmitterDefinition(nullptr, name, s));
    }
};

}  // namespace

TEST_F(EmitterFixture, SprayRateFollowsTheDetailLevel) {
    m_settings.m_detail = 1;
    Start();
    Quarn3D_EmitterSettings s;
    s.type = Quarn3D_EmitterSettings::kSpray;
    s.sprite = Look();
    s.firingPeriod = 0.1f;
    // Particles that live 100 s outlast the 10 s run, and no pass over the engine's list is made
    // here, so growth of the list between two updates means an emission.
    s.lifespan = 100.0f;
    Quarn3D_ParticleEmitter* def = Make(s, "spray");
    Quarn3D_ParticleEmitter* spray = def->CreateInstance(nullptr, nullptr, "spray1");
    EXPECT_EQ(spray->GetNodeType(), QUARN3D_NODE_PARTICLE_EMITTER);
    EXPECT_EQ(def->GetNodeType(), QUARN3D_NODE_PARTICLE_DEFINITION);
    std::vector<int> emittedAt;
    // 1000 updates of 0.01 s make 10 s. One particle per 0.25 s is one per 25 updates, hence 40 in
    // all.
    for (int i = 1; i <= 1000; ++i) {
        const size_t before = Quarn3D_EngineParticles().size();
        spray->Update(0.01f);
        ASSERT_LE(Quarn3D_EngineParticles().size(), before + 1) << "at most one per update";
        if (Quarn3D_EngineParticles().size() > before) emittedAt.push_back(i);
    }
    // r = 0.4: the 0.1 s period takes 0.25 s of real time, 40 in 10 s.
    EXPECT_NEAR(double(emittedAt.size()), 40.0, 1.0);
    // The total alone would also accept bursts and pauses. The gaps must be even too, with one
    // update of slack for rounding in the summed time steps.
    for (size_t i = 1; i < emittedAt.size(); ++i) EXPECT_NEAR(emittedAt[i] - emittedAt[i - 1], 25, 1) << i;
}

TEST_F(EmitterFixture, CloudFillsTheWholeListUpToItsCount) {
    Start();
    Quarn3D_EmitterSettings s;
    s.sprite = Look();
    s.type = Quarn3D_EmitterSettings::kSpray;
    s.lifespan = 100.0f;
    Quarn3D_ParticleEmitter* spray = Make(s, "filler")->CreateInstance(nullptr, nullptr, "f");
    s.type = Quarn3D_EmitterSettings::kCloud;
    s.particleCount = 50;
    s.cloudRadius = 30.0f;
    s.velocity = 0.1f;
    s.lifespan = 5.0f;
    Quarn3D_ParticleEmitter* cloud = Make(s, "cloud")->CreateInstance(nullptr, nullptr, "c");
    // 30 foreign particles leave room for 20 more under the cloud's count of 50. A cloud that
    // counted just its own would bring the list to 80.
    for (int i = 0; i < 30; ++i) Quarn3D_EngineParticles().push_back(spray->CreateParticle(1));
    cloud->Update(0.016f);
    EXPECT_EQ(Quarn3D_EngineParticles().size(), 50u) << "the cloud counts every particle of the list";
    cloud->Update(0.016f);
    EXPECT_EQ(Quarn3D_EngineParticles().size(), 50u);
    cloud->m_emitting = 0;
    // The list has to be emptied first: at 50 particles the cloud would add nothing even with
    // emission on, and the check would prove nothing.
    Quarn3D_ReleaseEngineParticles();
    cloud->Update(0.016f);
    EXPECT_TRUE(Quarn3D_EngineParticles().empty());
    // Its bounds are the corners of its radius.
    Quarn3D_Node::Collector corners;
    cloud->AddTransformedVertices(corners, Matrix34Identity);
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_EQ(corners[1].x, 30.0f);
}

TEST_F(EmitterFixture, DustGathersAroundTheCameraOrTheFocusCraftAndDiesWithTheSwitch) {
    Start();
    Quarn3D_EmitterSettings s;
    s.type = Quarn3D_EmitterSettings::kDust;
    s.sprite = Look();
    s.lifespan = 6.0f;
    s.maxParticles = 40;
    auto* def = static_cast<Quarn3D_ParticleEmitter_Dust*>(Make(s, "dust"));
    Quarn3D_Camera camera(nullptr, nullptr, "dustcam");
    // The camera stands off the origin so that a sphere around it can be told from one around the
    // world's centre.
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, {100, 0, 0});
    camera.SetTransform(m);
    auto* dust = static_cast<Quarn3D_ParticleEmitter_Dust*>(def->CreateInstance(nullptr, &camera, "dust1"));
    EXPECT_EQ(def->m_camera, &camera);

    // No focus craft: on a sphere of the chase distance around the camera.
    dust->Update(0.016f);
    // One update fills the list to maxParticles; dust does not build up at a firing period as the
    // spray does.
    ASSERT_EQ(Quarn3D_EngineParticles().size(), 40u);
    EXPECT_EQ(def->m_liveCount, 40);
    for (Quarn3D_Particle* p : Quarn3D_EngineParticles())
        EXPECT_NEAR(Vector3Length(p->Position() - Vector3{100, 0, 0}), 250.0, 0.05);
    dust->Update(0.016f);
    EXPECT_EQ(Quarn3D_EngineParticles().size(), 40u) << "the definition's live count holds the limit";
    // With no focus craft there is no velocity to follow, so the streak must be exactly zero.
    dust->UpdateDust(0.1f);
    EXPECT_EQ(def->m_streak.LengthSquared(), 0.0);

    // The switch off: every dust particle dies at the next pass.
    Quarn3D_SetSpaceDustEnabled(false);
    Quarn3D_UpdateEngineParticles();
    EXPECT_TRUE(Quarn3D_EngineParticles().empty());
    // The count has to fall as the particles die. If it stayed at 40 the limit would still look
    // reached, and the refill around the focus craft below would make nothing.
    EXPECT_EQ(def->m_liveCount, 0);
    dust->Update(0.016f);
    EXPECT_TRUE(Quarn3D_EngineParticles().empty()) << "no dust is made while the switch is off";
    Quarn3D_SetSpaceDustEnabled(true);

    // A focus craft of radius 260 (k = 2): four radii around it, and a
    // streak along its velocity limited outside warp.
    FakeGame::HasFocus() = true;
    FakeGame::Velocity() = {0, 0, 3};
    dust->Update(0.016f);
    for (Quarn3D_Particle* p : Quarn3D_EngineParticles())
        EXPECT_NEAR(Vector3Length(p->Position() - Vector3{0, 0, 500}), 1040.0, 0.2);
    dust->UpdateDust(0.1f);
    // With k = 2 the length is 1.3 x 2 = 2.6, and the streak vector is four times that, 10.4,
    // along the craft's +z velocity.
    EXPECT_NEAR(dust->m_streakLength, 1.3f * 2.0f, 1e-5f);
    EXPECT_NEAR(def->m_streak.z, 4.0f * 2.6f, 1e-4f);
    // This is not a copy of the hook's flag: FakeGame reports warp as false and the field still
    // reads 1.
    EXPECT_EQ(def->m_warp, 1);
    EXPECT_EQ(s.sprite->m_size.x, 2.0f);
    // These particles were made before UpdateDust worked out the streak, so they are checked for
    // it after a pass over the list.
    Quarn3D_UpdateEngineParticles();
    ASSERT_FALSE(Quarn3D_EngineParticles().empty());
    EXPECT_EQ(Quarn3D_EngineParticles()[0]->m_streakOn, 1);
}

TEST_F(EmitterFixture, SpriteTablesMakeDefinitionsAndTheEngineMakesInstances) {
    m_tree.Write("sprites.spr",
                 "sprite_table\n@reference 1\npuff pixel 0 0 1 1\n"
                 "@sprite_node puff puff const (2,2) (1,1,1) billboard\n"
                 "@emitter puffs\ntype spray\nsprite puff\nfiring_period 0.5\nlifespan 3\nvelocity 4\n"
                 "@end_emitter\n");
    Start(64, 48);
    Quarn3D_SpriteTableParser parser;
    ASSERT_EQ(parser.Parse(nullptr, "sprites.spr"), 0);
    // Drops whatever was recorded during start-up and parsing, so the warning found below comes
    // from the failed lookup.
    HookRecorder::Clear();
    EXPECT_EQ(m_engine->CreateParticleEmitter(nullptr, nullptr, "x", "nosuch"), nullptr);
    EXPECT_TRUE(HookRecorder::WarnedWith("Could not find particle emitter definition 'nosuch'"));
    auto* e = static_cast<Quarn3D_ParticleEmitter*>(
        m_engine->CreateParticleEmitter(nullptr, nullptr, "p", "puffs"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->m_definition, nullptr);
    EXPECT_EQ(e->m_velocity, 4.0f);
    EXPECT_EQ(static_cast<Quarn3D_ParticleEmitter_Spray*>(e)->m_period, 0.5f);

    // A model written with emitter nodes keeps their definitions by name.
    Quarn3D_MemoryStream stream;
    // Two strings read back to back must both be the definition's name, so the instance writes
    // "puffs", not its own name "p", and nothing after it that would shift the second read.
    e->Write(stream);
    e->m_definition->Write(stream);
    stream.Rewind();
    for (const char* who : {"instance", "definition"}) {
        char* name = stream.ReadString();
        EXPECT_STREQ(name, "puffs") << who;
        // ReadString hands over an array that the caller must delete.
        delete[] name;
    }

    // A particle flies along the world matrix's forward axis and is drawn.
    Matrix34 world = Matrix34Identity;
    world.SetRow(3, {0, 0, 20});
    Quarn3D_Scene().currentWorld = world;
    m_settings.m_detail = 4;
    // One particle comes out although the 0.1 s step is shorter than the 0.5 s period. It starts
    // at the world matrix's position, z = 20.
    e->Update(0.1f);
    ASSERT_EQ(Quarn3D_EngineParticles().size(), 1u);
    Quarn3D_Particle* p = Quarn3D_EngineParticles()[0];
    // At velocity 4, half a second carries it 2 units, from z = 20 to 22. Update returns true
    // while the particle lives.
    ASSERT_TRUE(p->Update(0.5f));
    EXPECT_NEAR(p->Position().z, 22.0f, 1e-5f);
    Quarn3D_Camera camera(nullptr, nullptr, "cam");
    camera.SetViewport(Rect2f(0, 0, 64, 48));
    camera.UpdateProjection();
    m_engine->SetCamera(&camera);
    ASSERT_NE(e->m_look, nullptr);
    ASSERT_NE(e->m_look->m_sprite, nullptr);
    ASSERT_NE(e->m_look->m_sprite->GetTexture(), nullptr);
    e->m_look->m_sprite->GetTexture()->EnsureLoaded();
    ASSERT_EQ(Dev()->BeginScene(), S_OK);
    Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // The first bind uploads the texture; the second frame is compared.
    Quarn3D_RenderEngineParticles(&camera);
    Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    const uint64_t draws = Dev()->GetDrawCount();
    Quarn3D_RenderEngineParticles(&camera);
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 1) << "one batch";
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 1);
    Dev()->EndScene();
    EXPECT_GT(BackBufferPixel(Dev(), 32, 24) & 0xFF, 0xC0u);
    EXPECT_EQ(BackBufferPixel(Dev(), 1, 1) & 0xFFFFFFu, 0u);
    // The camera is a local of this test, so the engine must let go of it before it is destroyed.
    m_engine->SetCamera(nullptr);
    // The age is now 0.5 + 3.0 = 3.5 s against a lifespan of 3. The end is also recorded on the
    // definition, not just returned.
    EXPECT_FALSE(p->Update(3.0f)) << "past its lifespan";
    EXPECT_EQ(e->m_definition->m_particleEnded, 1);
}

namespace {

// A particle that stays where it is put.
struct StillParticle : Quarn3D_Particle {
    // Row 3 of the frame is the position. With an Update that ignores time and returns true, the
    // particle neither moves nor expires, so pixels can be checked at fixed places.
    StillParticle(Quarn3D_ParticleEmitter* e, const Vector3& at) : Quarn3D_Particle(e) {
        m_frame.SetRow(3, at);
    }
    bool Update(float) override { return true; }
};

}  // namespace

TEST_F(EmitterFixture, ParticlesWriteNoDepthAndAStreakTakesTheParticleHeight) {
    Start(64, 48);
    // Size and colour belong to the look, so each emitter gets its own. The spray is constructed
    // directly, without a definition, because the particles are placed by hand.
    auto makeLook = [&](const char* name, const Quarn3D_Color& colour, float w, float h) {
        Quarn3D_SpriteNodeData* look = Look();
        look->m_size = Vector2(w, h);
        look->m_color = colour;
        look->m_sprite->GetTexture()->EnsureLoaded();
        return new Quarn3D_ParticleEmitter_Spray(nullptr, nullptr, name, look, 0, 0, 1, 0, 10, 1);
    };
    Quarn3D_ParticleEmitter* red = makeLook("red", {1, 0, 0}, 1.0f, 1.0f);
    Quarn3D_ParticleEmitter* green = makeLook("green", {0, 1, 0}, 1.0f, 1.0f);
    Quarn3D_ParticleEmitter* tall = makeLook("tall", {1, 1, 1}, 0.1f, 2.0f);
    Quarn3D_Camera camera(nullptr, nullptr, "cam");
    camera.SetViewport(Rect2f(0, 0, 64, 48));
    camera.UpdateProjection();
    m_engine->SetCamera(&camera);
    auto draw = [&] {
        // A failed ASSERT inside the lambda leaves just the lambda; the test itself goes on to its
        // pixel checks.
        ASSERT_EQ(Dev()->BeginScene(), S_OK);
        for (int pass = 0; pass < 2; ++pass) {  // the first uploads the textures
            Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            Quarn3D_RenderEngineParticles(&camera);
        }
        Dev()->EndScene();
    };

    // The near particle first, the far one after it: the far one still shows.
    Quarn3D_EngineParticles().push_back(new StillParticle(red, {0, 0, 20}));
    Quarn3D_EngineParticles().push_back(new StillParticle(green, {0, 0, 30}));
    // Depth writes are turned on beforehand so that the renderer has to switch them off itself and
    // then restore them. Had the near red particle written depth, the green one behind it would
    // fail the depth test and the centre would stay red.
    Quarn3D_Device::SetZWriteEnable(true);
    draw();
    EXPECT_EQ(BackBufferPixel(Dev(), 32, 24) & 0xFFFFFFu, 0x00FF00u) << "the near particle wrote depth";
    EXPECT_TRUE(Quarn3D_Device::GetZWriteEnable()) << "the caller's depth writes come back";
    Quarn3D_ReleaseEngineParticles();

    // A streak along x is as wide as the particle is high (2), not as its width (0.1).
    auto* streak = new StillParticle(tall, {0, 0, 20});
    streak->m_streakOn = 1;
    streak->m_streak = Vector3(4, 0, 0);
    Quarn3D_EngineParticles().push_back(streak);
    draw();
    int rows = 0;
    // Counts the non-black pixels in the middle column, which is the streak's thickness. Using the
    // width of 0.1 would give about a twentieth of the expected rows.
    for (int y = 0; y < 48; ++y) rows += (BackBufferPixel(Dev(), 32, y) & 0xFFFFFFu) != 0;
    const float pixelsPerUnit = camera.ProjectedSize(Vector3(0, 0, 20), 1.0f);
    EXPECT_GE(rows, int(2.0f * pixelsPerUnit)) << pixelsPerUnit << " pixels a unit";
    m_engine->SetCamera(nullptr);
    Quarn3D_ReleaseEngineParticles();  // before the emitters they point at
    for (Quarn3D_ParticleEmitter* e : {red, green, tall}) {
        // Works from the inside out, since the sprite is reached through the look and the look
        // through the emitter.
        delete e->m_look->m_sprite;
        delete e->m_look;
        delete e;
    }
}

// Space dust is added over the sky, so its look must carry its glow in its
// colour: a blend that adds the colour ignores alpha, and a texture that is
// white all over draws a flat square.
TEST_F(EmitterFixture, StarterDustDrawsAGlowNotASquare) {
    const std::string data = PALISADE_DATA_DIR;
    // The table comes from the source tree and the textures from the data directory. Both are
    // copied into the test's tree before the engine starts.
    m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
    for (const auto& e : std::filesystem::directory_iterator(data + "/textures"))
        m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
    Start(64, 64);
    // The program makes the list as it opens; the table's dust is found in it.
    Quarn3D_EmitterDefinitionList::Create();
    // A destructor does the cleanup so that it also runs when an ASSERT returns early. Particles
    // go before the list, because they point at definitions held in it.
    struct ListGoes {
        ~ListGoes() {
            Quarn3D_ReleaseEngineParticles();
            Quarn3D_EmitterDefinitionList::Destroy();
        }
    } listGoes;
    ASSERT_EQ(Quarn3D_SpriteTableParser().Parse(nullptr, "sprites.spr"), 0);
    auto* dust = static_cast<Quarn3D_ParticleEmitter*>(Quarn3D_EmitterDefinitionList::Find("spacedust"));
    ASSERT_NE(dust, nullptr);
    ASSERT_NE(dust->m_look, nullptr);
    ASSERT_NE(dust->m_look->m_sprite, nullptr);
    ASSERT_NE(dust->m_look->m_sprite->GetTexture(), nullptr);
    dust->m_look->m_sprite->GetTexture()->EnsureLoaded();
    Quarn3D_Camera camera(nullptr, nullptr, "cam");
    camera.SetViewport(Rect2f(0, 0, 64, 64));
    camera.UpdateProjection();
    m_engine->SetCamera(&camera);
    // A mote 48 pixels across at the centre of the view.
    const Vector3 at(0, 0, 20);
    // ProjectedSize gives the pixels one unit covers at that depth, so this is the world length of
    // 24 pixels. The quad then spans about pixels 8 to 56 on both axes.
    const float half = 24.0f / camera.ProjectedSize(at, 1.0f);
    dust->m_look->m_size = Vector2(half, half);
    // Placed by hand, because the dust emitter would put its particles on a sphere around the
    // camera or craft instead of in the centre of the view.
    Quarn3D_EngineParticles().push_back(new StillParticle(dust, at));
    ASSERT_EQ(Dev()->BeginScene(), S_OK);
    for (int pass = 0; pass < 2; ++pass) {  // the first uploads the texture
        Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Quarn3D_RenderEngineParticles(&camera);
    }
    Dev()->EndScene();
    m_engine->SetCamera(nullptr);
    // The low byte of the pixel is blue. The sampled corners lie 28 to 30 pixels from the centre,
    // beyond the 24-pixel disc but within the quad.
    auto blue = [&](int x, int y) { return BackBufferPixel(Dev(), x, y) & 0xFF; };
    EXPECT_GT(blue(32, 32), 0x90u) << "a bright core";
    // Inside the quad but off the glow's disc: the corners stay dark.
    for (const auto& [x, y] : {std::pair{11, 11}, {52, 11}, {11, 52}, {52, 52}})
        EXPECT_LT(blue(x, y), 0x20u) << "the quad's corner at " << x << ", " << y;
    // Compares points 18 and 8 pixels above the centre, both on the disc; a disc of even
    // brightness would fail here.
    EXPECT_LT(blue(32, 14), blue(32, 24)) << "the glow falls off from the core";
    EXPECT_EQ(BackBufferPixel(Dev(), 2, 2) & 0xFFFFFFu, 0u) << "outside the quad";
}

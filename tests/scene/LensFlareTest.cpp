// Lens flares on llvmpipe: the edge factors, the flash and its trigger, the
// delayed fade of the visibility, the sprite chain through the screen
// centre, hiding instances, sources at or behind the camera plane, the
// keys of "lens_flare.odf", and the starter flare drawn and compared with a
// committed reference (PALISADE_UPDATE_REFERENCES=1 rewrites it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "render/ShaderFixture.h"
#include "scene/MeshFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_LensFlare.h"
#include "scene/Quarn3D_Mesh.h"
#include "services/OdfId.h"
#include "support/ImageFiles.h"
#include "support/ReferencePicture.h"

using namespace plat::gfx;

namespace {

// Sprite sizes are fractions of the height: 0.25 is 24 pixels. The screen centre is at pixel (64,
// 48).
constexpr int kWidth = 128;
constexpr int kHeight = 96;

// A visible-list record of the world renderer: the object first.
struct HiderRecord {
    Quarn3D_Instance* instance;
    float depth;
    float radius;
};
// The flare code steps through the records by their size alone and calls this to get at the
// instance, so it needn't know the record's type.
Quarn3D_Instance* InstanceOf(const void* record) { return static_cast<const HiderRecord*>(record)->instance; }

// The sprite and source lists and the settings are global. A test fills them after Open, and
// TearDown checks that they are empty again once the camera is gone.
class LensFlareTest : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        // Plain white, so that a drawn pixel's value is the flare's intensity and nothing from the
        // texture.
        m_tree.Write("textures/white.tga", imagefiles::Tga(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
    }
    void TearDown() override {
        ItemCacheClear();
        // The engine must let go of the camera before it is deleted, or it would keep a dangling
        // pointer.
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;  // the last camera takes both lists with it
        EXPECT_TRUE(Quarn3D_GetLensFlareSources().empty());
        EXPECT_TRUE(Quarn3D_GetLensFlareSprites().empty());
        Quarn3D_ReleaseCameraGlobals();
        // Deleting the camera empties the lists but the settings are put back to their defaults
        // here, since several tests change them.
        Quarn3D_GetLensFlareSettings() = Quarn3D_LensFlareSettings();
        ShaderFixture::TearDown();
    }
    // Separate from SetUp because some tests first write their own data files: the item cache is
    // rebuilt here and has to find them. The camera ends up at the origin, looking along +z.
    void Open() {
        Start(kWidth, kHeight);
        ItemCacheRebuild();
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "FlareCamera");
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        m_camera->SetTransform(Matrix34Identity);
        m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        m_white = new Quarn3D_Sprite(nullptr, "flaretest");
        m_white->SetTexture("white", 0);
        m_white->SetTextureMaterial("nofilter");
        // Loaded now, so the pixels of the first frame don't depend on when the texture arrives.
        m_white->GetTexture()->EnsureLoaded();
    }
    void Begin() {
        ASSERT_EQ(Dev()->BeginScene(), S_OK);
        // Black, so that whatever is lit afterwards was drawn by the flare.
        Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    }
    // The next frame is dt seconds after the previous one.
    void Step(float dt) {
        // The frame time is the difference of two floats near 10, so it is off by up to about a
        // millionth. That is why the tests compare levels with a tolerance of 1e-5.
        m_engine->m_previousTime = 10.0f;
        m_engine->m_currentTime = 10.0f + dt;
    }
    // Each call counts as one frame for the source's timers, even when several follow each other
    // inside one scene.
    void Render(Quarn3D_LensFlareSource& f, float dt, const Quarn3D_LensFlareHiders& hiders = {}) {
        Step(dt);
        Quarn3D_RenderLensFlare(&f, hiders);
    }
    // A world point at depth z seen at screen fraction (fx, fy), y down.
    Vector3 AtScreen(float fx, float fy, float z) const {
        const double t = std::tan(double(m_camera->m_fov) * 0.5);
        const double aspect = double(kWidth) / kHeight;
        return Vector3(float((fx * 2.0 - 1.0) * t * aspect * z), float((1.0 - fy * 2.0) * t * z), z);
    }
    // A new source has no owner and starts with full visibility. Tests that measure something else
    // set the flash level to 0 so that it adds no light.
    Quarn3D_LensFlareSource Source(const Vector3& p, float radius = 50.0f) {
        Quarn3D_LensFlareSource f;
        f.Init(p, radius, nullptr);
        return f;
    }
    void OneSprite(float size, float distance) {
        Quarn3D_LensFlareSprite s;
        s.m_sprite = m_white;
        s.m_width = s.m_height = size;
        s.m_distance = distance;
        Quarn3D_GetLensFlareSprites().push_back(s);
    }
    // Drops the alpha byte, which the clear sets to 0xFF. An untouched pixel then reads as 0,
    // which LitBox relies on.
    uint32_t Pixel(int x, int y) { return BackBufferPixel(Dev(), x, y) & 0x00FFFFFFu; }
    int Red(int x, int y) { return int((Pixel(x, y) >> 16) & 0xFF); }
    // The box of lit pixels: x0, y0, x1, y1 (inclusive); x0 > x1 when none.
    void LitBox(int box[4]) {
        // The starting values lie outside the picture on the wrong sides, so the first lit pixel
        // replaces all four and an empty picture leaves x0 above x1.
        box[0] = box[1] = 1 << 20;
        box[2] = box[3] = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (Pixel(x, y)) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                }
    }

    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Sprite* m_white = nullptr;
};

}  // namespace

TEST_F(LensFlareTest, EdgeFactorsScaleTheIntensity) {
    Open();
    OneSprite(0.25f, 0.0f);
    // At the centre with every sample visible the intensity is the visibility.
    Quarn3D_LensFlareSource f = Source(Vector3(0, 0, 1000));
    f.m_visibility = 0.5f;
    f.m_flashLevel = 0.0f;
    Begin();
    // With no time passing, the visibility stays at the 0.5 just set: 0.5 x 255 gives 128.
    Render(f, 0.0f);
    EXPECT_NEAR(Red(64, 48), 128, 3);
    Dev()->EndScene();

    // At the top-left corner both edge factors are 0.5: a quarter of the
    // visibility, and the sprite is half the size.
    Quarn3D_LensFlareSource c = Source(AtScreen(0.0f, 0.0f, 1000.0f));
    c.m_visibility = 1.0f;
    c.m_flashLevel = 0.0f;
    Begin();
    Render(c, 0.0f);
    // 0.5 x 0.5 of full visibility is 0.25, and 0.25 x 255 gives 64. The pixel lies just inside
    // the quarter of the sprite that is on screen.
    EXPECT_NEAR(Red(1, 1), 64, 3);
    int box[4];
    LitBox(box);
    // Side 0.5 x 0.25 x 96 = 12 pixels centred on the corner: 6 on screen.
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 0);
    EXPECT_NEAR(box[2], 5, 1);
    EXPECT_NEAR(box[3], 5, 1);
    Dev()->EndScene();
}

TEST_F(LensFlareTest, ASpriteAtHalfDistanceSitsAtTheScreenCentre) {
    Open();
    OneSprite(0.2f, 0.5f);
    Quarn3D_LensFlareSource f = Source(AtScreen(0.2f, 0.3f, 1000.0f));
    f.m_flashLevel = 0.0f;
    Begin();
    Render(f, 0.0f);
    int box[4];
    LitBox(box);
    ASSERT_LE(box[0], box[2]) << "something was drawn";
    // The box includes both its end pixels, so 1 is added before halving: pixels 54 to 73 have
    // their middle at 64.
    EXPECT_NEAR((box[0] + box[2] + 1) * 0.5, kWidth / 2, 1.0);
    EXPECT_NEAR((box[1] + box[3] + 1) * 0.5, kHeight / 2, 1.0);
    Dev()->EndScene();
}

TEST_F(LensFlareTest, AQuickUncoveringFlashesAndTheFlashFallsByItsSpeed) {
    Open();
    Quarn3D_LensFlareSettings& s = Quarn3D_GetLensFlareSettings();
    // At this speed a frame of 0.05 s takes 0.1 off the level, which gives the steps 0.9, 0.8 and
    // 0.7 below.
    s.m_flashSpeed = 2.0f;
    Quarn3D_LensFlareSource f = Source(Vector3(0, 0, 1000));
    f.m_flashLevel = 0.0f;
    Begin();
    Render(f, 0.05f);
    EXPECT_EQ(f.m_flashLevel, 1.0f) << "z x m above 0.8 within the trigger time";
    // While armed, a source in full view doesn't flash again. Otherwise the level would jump back
    // to 1 on each of the next frames.
    EXPECT_TRUE(f.m_flashArmed);
    EXPECT_FALSE(f.m_hiddenLastFrame);
    for (float want : {0.9f, 0.8f, 0.7f}) {
        Render(f, 0.05f);
        EXPECT_NEAR(f.m_flashLevel, want, 1e-5f) << "armed: no second flash";
    }
    // Visible for longer than the trigger time: no flash.
    Quarn3D_LensFlareSource slow = Source(Vector3(0, 0, 1000));
    slow.m_flashLevel = 0.0f;
    slow.m_hiddenLastFrame = false;
    // The source has been coming into view for longer than the trigger allows, so its full
    // visibility no longer counts as sudden.
    slow.m_triggerTimer = 0.5f;
    Render(slow, 0.05f);
    EXPECT_EQ(slow.m_flashLevel, 0.0f);
    Dev()->EndScene();
}

// The visibility moves by a share of what is left, here 0.05 x 4 = a fifth: 0.2, 0.36, 0.488 and
// so on. Once less than 0.05 is left it moves by a fixed 0.01 a frame, so it does arrive, and it
// is capped at its target.
TEST_F(LensFlareTest, VisibilityWaitsThenGrowsWithoutOvershoot) {
    Open();
    Quarn3D_GetLensFlareSettings().m_fadeSpeed = 4.0f;
    Quarn3D_LensFlareSource f = Source(Vector3(0, 0, 1000));
    f.m_visibility = 0.0f;
    f.m_flashLevel = 0.0f;
    Begin();
    const float dt = 0.05f;
    // These two frames use up the delay of 0.1 s. The growth starts with the third.
    Render(f, dt);
    Render(f, dt);
    EXPECT_EQ(f.m_visibility, 0.0f) << "the first 0.1 s only wait";
    float previous = 0.0f;
    int frames = 0;
    // The limit of 100 frames ends the test if the visibility gets stuck. About 19 are needed.
    while (f.m_visibility < 1.0f && frames < 100) {
        Render(f, dt);
        const float want = std::min(1.0f, previous + dt * std::max(1.0f - previous, 0.05f) * 4.0f);
        ASSERT_NEAR(f.m_visibility, want, 1e-5f) << "frame " << frames;
        ASSERT_LE(f.m_visibility, 1.0f);
        previous = f.m_visibility;
        ++frames;
    }
    EXPECT_EQ(f.m_visibility, 1.0f);
    EXPECT_NEAR(f.m_visibility, 1.0f, 0.0f);
    EXPECT_GT(frames, 10) << "the last stretch moves at the floor of 0.05";
    // One more frame at the target resets the delay, so the next change of visibility has to wait
    // again.
    Render(f, dt);
    EXPECT_EQ(f.m_fadeDelay, 0.0f) << "settled: the delay starts again";
    Dev()->EndScene();
}

TEST_F(LensFlareTest, AnInstanceBetweenCameraAndSourceHidesSamples) {
    Open();
    // A wall at z = 500 over x < -1 (facing the camera): it hides the two
    // left columns of samples.
    auto* model = new Quarn3D_Database("flarewall", 1.0f);
    auto* root = new Quarn3D_Node(model, nullptr, "root");
    model->SetRootNode(root);
    auto* mesh = new Quarn3D_Mesh(model, root, "wall");
    auto* g = new Quarn3D_FaceGroup;
    mesh->faceGroups.push_back(g);
    const float z = 500.0f;
    // The two triangles make a rectangle that ends at x = -1, just short of the axis. The middle
    // column of samples therefore stays visible.
    AddTriangle(*mesh, *g, Vector3(-1000, -1000, z), Vector3(-1, -1000, z), Vector3(-1000, 1000, z));
    AddTriangle(*mesh, *g, Vector3(-1, 1000, z), Vector3(-1000, 1000, z), Vector3(-1, -1000, z));
    mesh->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL & ~Quarn3D_SimpleMesh::BUILD_GEOMETRY);
    // Set by hand. The corners are 1500 from the origin, so the sphere encloses the wall and a
    // test against it can't rule the wall out too early.
    model->m_sphere.radius = 3000.0f;
    // This reference passes to the instance with SetDatabase.
    model->AddRef();
    Quarn3D_Instance wall;
    wall.SetDatabase(model);
    wall.SetTransform(Matrix34Identity);

    // The record without an instance comes first: it must be skipped, and the wall behind it still
    // found.
    const HiderRecord records[2] = {{nullptr, 0.0f, 0.0f}, {&wall, z, 1000.0f}};
    const Quarn3D_LensFlareHiders hiders{records, 2, sizeof(HiderRecord), &InstanceOf};
    Quarn3D_LensFlareSource f = Source(Vector3(0, 0, 1000));
    f.m_flashLevel = 0.0f;
    // The delay has already run out, so the first frame moves the visibility from 1 to 1 - 0.05 x
    // 0.4 x 4 = 0.92.
    f.m_fadeDelay = 0.1f;
    Begin();
    Render(f, 0.05f, hiders);
    // 15 of 25 samples: m = 0.6, and the visibility moves towards it.
    EXPECT_NEAR(f.m_visibility, 1.0f - 0.05f * 0.4f * 4.0f, 1e-5f);
    // Two more seconds are ample to settle. The check then shows that the visibility stops at 0.6
    // and doesn't sink below it.
    for (int i = 0; i < 40; ++i) Render(f, 0.05f, hiders);
    EXPECT_NEAR(f.m_visibility, 0.6f, 1e-5f);

    // The source's own instance never hides it.
    Quarn3D_LensFlareSource own = Source(Vector3(0, 0, 1000));
    // The same wall and the same position as before; only the owner differs. Were the wall
    // counted, the visibility would fall to 0.92 in the first frame.
    own.m_owner = &wall;
    own.m_flashLevel = 0.0f;
    own.m_fadeDelay = 0.1f;
    for (int i = 0; i < 5; ++i) Render(own, 0.05f, hiders);
    EXPECT_EQ(own.m_visibility, 1.0f);
    Dev()->EndScene();
}

TEST_F(LensFlareTest, ASourceAtOrBehindTheCameraPlaneOnlyDecaysItsFlash) {
    Open();
    OneSprite(0.25f, 0.0f);
    // With a flash sprite, a size and a level of 0.8, there is something to draw, so an unchanged
    // draw count means that the source was turned away.
    Quarn3D_GetLensFlareSettings().m_flashSprite = m_white;
    Quarn3D_GetLensFlareSettings().m_flashSize = 0.5f;
    Begin();
    // One point behind the camera, one beside it on its plane and one at the camera itself. With a
    // depth of 0 there is no screen position to divide out.
    for (const Vector3& p : {Vector3(0, 0, -1000), Vector3(300, 0, 0), Vector3(0, 0, 0)}) {
        Quarn3D_LensFlareSource f = Source(p);
        f.m_flashLevel = 0.8f;
        f.m_visibility = 0.7f;
        f.m_hiddenLastFrame = false;
        const uint64_t draws = Dev()->GetDrawCount();
        Render(f, 0.1f);
        EXPECT_EQ(Dev()->GetDrawCount(), draws) << "nothing drawn for " << p.x << "," << p.z;
        EXPECT_NEAR(f.m_flashLevel, 0.7f, 1e-6f);
        EXPECT_EQ(f.m_visibility, 0.7f);
        // Out of view counts as hidden, so a source that comes back can flash again.
        EXPECT_TRUE(f.m_hiddenLastFrame);
    }
    int box[4];
    LitBox(box);
    EXPECT_GT(box[0], box[2]) << "an empty frame";
    Dev()->EndScene();
}

TEST_F(LensFlareTest, TheFileKeysAndTheFirstMissingSpriteKey) {
    // Has to be written before Open, which rebuilds the item cache. The sprite keys leave out
    // number 2 on purpose.
    m_tree.Write(
        "odf/other/lens_flare.odf",
        "flareFadeSpeed = 2.5\nflashSize = 0.4\nflashSpeed = 3\nflashBrightness = 0.75\n"
        "flashTriggerSpeed = 0.2\nflareMinVisibility = 0.1\nflashSprite = \"flaretest\"\n"
        "sprite0 = \"flaretest\"\nsize0 = 0.3\ndistance0 = 0.25\ncolor0 = 0.5 0.25 1\nresize0 = true\n"
        "sprite1 = \"nosuchsprite\"\nwidth1 = 0.1\n"
        "sprite3 = \"flaretest\"\n");
    Open();
    // Cleared so that the 1 found after loading can come only from the load.
    m_white->GetTexture()->m_pinned = 0;
    Quarn3D_LoadLensFlares();
    const Quarn3D_LensFlareSettings& s = Quarn3D_GetLensFlareSettings();
    EXPECT_EQ(s.m_fadeSpeed, 2.5f);
    EXPECT_EQ(s.m_flashSize, 0.4f);
    EXPECT_EQ(s.m_flashSpeed, 3.0f);
    EXPECT_EQ(s.m_flashBrightness, 0.75f);
    EXPECT_EQ(s.m_flashTriggerSpeed, 0.2f);
    EXPECT_EQ(s.m_minVisibility, 0.1f);
    EXPECT_EQ(s.m_flashSprite, m_white);
    EXPECT_EQ(m_white->GetTexture()->m_pinned, 1) << "its textures requested and pinned";
    const auto& list = Quarn3D_GetLensFlareSprites();
    ASSERT_EQ(list.size(), 2u) << "key 2 is missing, so key 3 is never read";
    EXPECT_EQ(list[0].m_sprite, m_white);
    // The single key size0 sets both the width and the height. The second sprite gives just its
    // width and keeps the default height of 0.5.
    EXPECT_EQ(list[0].m_width, 0.3f);
    EXPECT_EQ(list[0].m_height, 0.3f);
    EXPECT_EQ(list[0].m_distance, 0.25f);
    EXPECT_EQ(list[0].m_color.r, 0.5f);
    EXPECT_EQ(list[0].m_color.g, 0.25f);
    EXPECT_EQ(list[0].m_color.b, 1.0f);
    EXPECT_TRUE(list[0].m_resize);
    EXPECT_EQ(list[1].m_sprite, nullptr) << "an unknown sprite is kept undrawn";
    EXPECT_EQ(list[1].m_width, 0.1f);
    EXPECT_EQ(list[1].m_height, 0.5f);
    EXPECT_EQ(list[1].m_distance, 0.0f);
    EXPECT_EQ(list[1].m_color.g, 1.0f);
    EXPECT_FALSE(list[1].m_resize);

    // Sources keep their search keys.
    Quarn3D_LensFlareSource key;
    // The fixture's address serves as an owner that is compared but not used as an instance. A
    // source without an owner must not match it.
    key.SetOwner(reinterpret_cast<Quarn3D_Instance*>(this));
    Quarn3D_GetLensFlareSources().push_back(Source(Vector3(1, 2, 3)));
    Quarn3D_GetLensFlareSources().back().m_owner = reinterpret_cast<Quarn3D_Instance*>(this);
    EXPECT_TRUE(Quarn3D_LensFlareSource::SameOwner(Quarn3D_GetLensFlareSources().back(), key));
    EXPECT_FALSE(Quarn3D_LensFlareSource::SameOwner(Source(Vector3()), key));
}

namespace {

// Points into the source tree, so an update run rewrites the committed picture itself.
std::string ReferencePath() {
    return std::string(PALISADE_SOURCE_DIR) + "/tests/scene/reference/lens_flare.tga";
}

}  // namespace

TEST_F(LensFlareTest, TheStarterFlareAfterASuddenUncoveringMatchesItsReference) {
    // The starter data: the sprite table, its flare art and "lens_flare.odf".
    for (const auto& e : std::filesystem::directory_iterator(std::string(PALISADE_DATA_DIR) + "/textures"))
        m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
    m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
    m_tree.Write("odf/other/lens_flare.odf",
                 ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/odf/other/lens_flare.odf"));
    Open();
    {
        // The flares look up their sprites by name, so the table has to be read before they are
        // loaded. The parser can go afterwards, as the sprites stay.
        Quarn3D_SpriteTableParser table;
        table.Parse(nullptr, "sprites.spr");
    }
    Quarn3D_LoadLensFlares();
    ASSERT_EQ(Quarn3D_GetLensFlareSprites().size(), 5u);
    ASSERT_NE(Quarn3D_GetLensFlareSettings().m_flashSprite, nullptr);
    for (const Quarn3D_LensFlareSprite& s : Quarn3D_GetLensFlareSprites()) {
        ASSERT_NE(s.m_sprite, nullptr);
        // Each texture is loaded before the first frame, so the picture always shows the whole
        // chain.
        s.m_sprite->GetTexture()->EnsureLoaded();
    }

    // Up and left of the centre, hidden until now and suddenly in view: the
    // first frame arms the flash, the second draws it with the chain.
    Quarn3D_LensFlareSource f = Source(AtScreen(0.3f, 0.35f, 2000.0f), 60.0f);
    f.m_flashLevel = 0.0f;
    Begin();
    Render(f, 0.02f);
    Dev()->EndScene();
    ASSERT_EQ(f.m_flashLevel, 1.0f);
    // Clears away the first frame, so the picture holds only the second, where the flash is at
    // work.
    Begin();
    Render(f, 0.02f);
    const refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kWidth, kHeight);
    Dev()->EndScene();

    // The flash is bright at the source; the ring at distance 0.5 is centred
    // on the screen centre and the chain runs on to the mirrored side.
    const int srcX = int(0.3f * kWidth), srcY = int(0.35f * kHeight);
    EXPECT_GT((got.At(srcX, srcY) >> 16) & 0xFF, 200u);
    int box[4];
    LitBox(box);
    // The source is left of and above the centre, so light beyond pixel (64, 48) must come from
    // sprites further along the chain.
    EXPECT_GT(box[2], kWidth / 2) << "sprites reach past the centre";
    EXPECT_GT(box[3], kHeight / 2);

    refpicture::ExpectLikeReference(got, ReferencePath());
}

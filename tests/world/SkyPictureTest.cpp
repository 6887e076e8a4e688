// The sky drawn for real on llvmpipe: the default sky box with the star
// field over it, 256 x 256, looking along +z and along -y, read back and
// compared with committed references (tests/world/reference).
// PALISADE_UPDATE_REFERENCES=1 rewrites the references from this run.
// Also the background's loading rules, which need the engine.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/PlatImage.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "render/ShaderFixture.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "services/OdfId.h"
#include "services/SRandom.h"
#include "support/ReferencePicture.h"
#include "world/GroundMesh.h"
#include "world/SpaceBackground.h"
#include "world/Starfield.h"

namespace {

// Draws the sky through the real device and checks both the pixels and the loading state behind
// them. SkyFixture copies the art, tables and models into the test's file tree, starts the engine,
// reads the configuration and sprites, and opens the background with its own camera. Tests then
// choose art and star settings, aim with Look, and draw between BeginScene and EndScene.
// Background and star field live in global state, so TearDown has to release them before the
// shader engine goes.
constexpr int kSide = 256;
using refpicture::Picture;

std::string ReferencePath(const std::string& name) {
    return std::string(PALISADE_SOURCE_DIR) + "/tests/world/reference/" + name + ".tga";
}

class SkyFixture : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        const std::string data = PALISADE_DATA_DIR;
        // The sky boxes stand in textures/rgb, the other art beside it.
        const std::filesystem::path textures = data + "/textures";
        for (const auto& e : std::filesystem::recursive_directory_iterator(textures))
            if (e.path().extension() == ".tga")
                m_tree.Write("textures/" + std::filesystem::relative(e.path(), textures).string(),
                             ReadAll(e.path().string()));
        m_tree.Write("misc/light.dat", ReadAll(data + "/misc/light.dat"));
        m_tree.Write("stars.dat", ReadAll(data + "/stars.dat"));
        m_tree.Write("RTS_CFG.h", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/RTS_CFG.h"));
        m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
        for (const char* odf : {"vxnone.odf", "starfield_starter.odf"})
            m_tree.Write(std::string("odf/other/") + odf,
                         ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/odf/other/" + odf));
        m_tree.Write("q3d/concord_cruiser.q3d", ReadAll(data + "/q3d/concord_cruiser.q3d"));
        // The tree is filled first, then the engine starts and the item cache is rebuilt, so that
        // the cache sees the files that the parsers and loaders below ask for by bare name.
        Start(kSide, kSide);
        ItemCacheRebuild();
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs, so it
        // has to cope with a camera that was never made.
        ASSERT_TRUE(ReadRtsConfig());
        Quarn3D_SpriteTableParser sprites;
        ASSERT_EQ(sprites.Parse(nullptr, "sprites.spr"), 0);
        OpenSpaceBackground();
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "SkyCamera");
        m_camera->SetViewportToDevice();
        m_camera->SetNearPlane(NEAR_CLIPPING_PLANE);
        m_previous = m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
    }
    void TearDown() override {
        ReleaseStarfield();
        CloseSpaceBackground();
        SetStarfieldSettings(StarfieldSettings{});
        // Setting the star field builds its parts at once, so putting the defaults back may create
        // new ones; the second release drops those while the engine is still there.
        ReleaseStarfield();
        if (m_engine) m_engine->SetCamera(m_previous);
        delete m_camera;
        ResetRtsConfig();
        ItemCacheClear();
        ShaderFixture::TearDown();
    }
    void Look(const Vector3& eye, const Vector3& direction) {
        Matrix34 at;
        Matrix34LookDirection(at, eye, direction);
        m_camera->SetTransform(at);
        m_camera->UpdateProjection();
    }
    Picture Draw() {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        DrawBackground(m_camera, true, true);
        Dev()->EndScene();
        return refpicture::ReadBackBuffer(Dev(), kSide, kSide);
    }
    static int CountBlack(const Picture& p) {
        int n = 0;
        for (uint32_t c : p.pixels) n += c == 0;
        return n;
    }
    // A pixel counts once when at least one of its three colour channels is above the level: with
    // 120, 0x790000 counts because red is 121, and 0x787878 does not because each channel is
    // exactly 120.
    static int CountBrighterThan(const Picture& p, int level) {
        int n = 0;
        for (uint32_t c : p.pixels)
            n += int((c >> 16) & 0xFF) > level || int((c >> 8) & 0xFF) > level || int(c & 0xFF) > level;
        return n;
    }

    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Camera* m_previous = nullptr;
};

}  // namespace

TEST_F(SkyFixture, TheSkyBoxWithTheStarFieldMatchesItsReferences) {
    StarfieldSettings settings;
    std::strcpy(settings.odf, "starfield_starter.odf");
    SetStarfieldSettings(settings);
    SetBackgroundArt(kDefaultBackgroundArt, 1.0f);
    ASSERT_NE(GetBackgroundDatabase(), nullptr);
    const struct {
        const char* name;
        Vector3 direction;
    } views[] = {{"sky_plus_z", Vector3(0, 0, 1)}, {"sky_minus_y", Vector3(0, -1, 0)}};
    for (const auto& v : views) {
        Look(Vector3(4000, 0, 4000), v.direction);
        const Picture p = Draw();
        // The faces meet: no pixel is left at the clear colour.
        EXPECT_EQ(CountBlack(p), 0) << v.name;
        // Stars shine over the dim sky.
        EXPECT_GT(CountBrighterThan(p, 120), 10) << v.name;
        // The streamed message is evaluated just when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
        refpicture::ExpectLikeReference(p, ReferencePath(v.name));
    }
    // The camera is back at the normal far distance.
    EXPECT_EQ(m_camera->m_far, FAR_CLIPPING_PLANE);
}

TEST_F(SkyFixture, WithoutTheBackgroundTheViewIsBlackAndTheStarsStillShine) {
    SetStarfieldSettings(StarfieldSettings{});
    Look(Vector3(0, 0, 0), Vector3(0, 0, 1));
    EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    // The clear colour is not black, so black pixels found below were painted by DrawBackground
    // and not left by the clear.
    Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET, 0xFF405060u, 1.0f, 0);
    DrawBackground(m_camera, false, true);
    Dev()->EndScene();
    int black = 0, lit = 0;
    // Every second pixel in both directions gives 128 x 128 = 16384 samples, so the threshold of
    // 256 * 256 / 8 = 8192 asks for more than half of them to be black.
    for (int y = 0; y < kSide; y += 2)
        for (int x = 0; x < kSide; x += 2) {
            const uint32_t c = BackBufferPixel(Dev(), x, y) & 0x00FFFFFFu;
            black += c == 0;
            lit += c != 0;
        }
    EXPECT_GT(black, kSide * kSide / 8);
    EXPECT_GT(lit, 0);
    EXPECT_EQ(BackBufferPixel(Dev(), 0, 0) & 0x00FFFFFFu, 0u);
}

TEST_F(SkyFixture, TheCatalogueDrawsOncePerBatchAndPassAndTheSpriteStarsComeFromTheirOwnGenerator) {
    StarfieldSettings settings;
    std::strcpy(settings.odf, "starfield_starter.odf");
    // g_syncRandom must not move while the stars are built: a draw from it for scenery would shift
    // the later numbers of whatever shares that generator. Without a generator there is nothing to
    // compare.
    const uint32_t lockstep = g_syncRandom ? g_syncRandom->GetState() : 0;
    SetStarfieldSettings(settings);
    if (g_syncRandom) {
        EXPECT_EQ(g_syncRandom->GetState(), lockstep);
    }
    const StarCloud* cloud = GetStarCloud();
    ASSERT_NE(cloud, nullptr);
    ASSERT_FALSE(cloud->batches.empty());
    EXPECT_LE(cloud->batches.size(), size_t(kMaxStarBatches));
    int previousLevel = -1;
    for (const StarCloud::Batch& b : cloud->batches) {
        EXPECT_NE(b.buffer, nullptr);
        EXPECT_LE(b.starCount, kMaxStarsPerBatch);
        EXPECT_GE(b.glowLevel, previousLevel);  // grouped in sprite order
        previousLevel = b.glowLevel;
    }
    // bstar 1, mstar 2 + 1 + 1 + 1 + 1, cstar 1.
    const StarSpriteSet* sprites = GetStarSpriteSet();
    ASSERT_NE(sprites, nullptr);
    ASSERT_EQ(sprites->sprites.size(), 8u);
    // The vector is copied by value because the rebuild replaces the set it came from.
    const std::vector<StarSpriteSet::Placed> first = sprites->sprites;
    RebuildStarfield();
    ASSERT_EQ(GetStarSpriteSet()->sprites.size(), first.size());
    // Placement is random but seeded from the settings, so the same settings must give the same
    // corners exactly, without a tolerance.
    for (size_t i = 0; i < first.size(); ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(GetStarSpriteSet()->sprites[i].corners[k].x, first[i].corners[k].x);

    Look(Vector3(0, 0, 0), Vector3(0, 0, 1));
    // The counter runs on across frames, so the test takes the difference around one draw.
    const uint64_t calls = GetStarCloudDrawCalls();
    EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    DrawStarfield(m_camera);
    Dev()->EndScene();
    EXPECT_EQ(GetStarCloudDrawCalls() - calls, GetStarCloud()->batches.size());
    // Drawing never rebuilds: the parts are the same objects.
    const StarCloud* before = GetStarCloud();
    EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    DrawStarfield(m_camera);
    Dev()->EndScene();
    EXPECT_EQ(GetStarCloud(), before);
}

TEST_F(SkyFixture, TheSameNameInOtherCaseDoesNothingAndAnotherIntensityRebuilds) {
    SetBackgroundArt("mbg_blurple", 0.5f);
    Quarn3D_Database* first = GetBackgroundDatabase();
    ASSERT_NE(first, nullptr);
    // The name is compared without regard to case, so with the same intensity the database stays
    // the same object and nothing is loaded again.
    SetBackgroundArt("MBG_Blurple", 0.5f);
    EXPECT_EQ(GetBackgroundDatabase(), first);
    EXPECT_EQ(GetBackgroundInstance()->GetDatabase(), first);
    SetBackgroundArt("MBG_Blurple", 0.8f);
    // The changed intensity is proved through the material, not by comparing pointers, because a
    // new database may be given the address of a freed one.
    Quarn3D_Database* second = GetBackgroundDatabase();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(GetBackgroundArt(), "mbg_blurple");
    auto* material = static_cast<Quarn3D_LightingMaterial*>(
        second->FindElement("mbg_blurple", QUARN3D_ELEMENT_LIGHTING_MATERIAL));
    ASSERT_NE(material, nullptr);
    // The intensity becomes the material's ambient colour; with diffuse at 0, the scene's lights
    // add nothing to it.
    EXPECT_FLOAT_EQ(material->m_ambient.r, 0.8f);
    EXPECT_FLOAT_EQ(material->m_diffuse.g, 0.0f);
    // The six faces carry "mbg_blurple0" .. "mbg_blurple5", clamped.
    auto* mesh = static_cast<GroundMesh*>(second->GetRootNode());
    ASSERT_EQ(mesh->faceGroups.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const Quarn3D_Texture* t = mesh->faceGroups[size_t(i)]->textures.diffuse;
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->m_name, "mbg_blurple" + std::to_string(i));
        // Address mode 3 is clamp and 1 is wrap; wrapping would let the filter blend in the
        // opposite edge and show a seam where faces meet.
        EXPECT_EQ(t->m_addressU, 3);
        EXPECT_EQ(t->m_addressV, 3);
    }
    // A sky without textures leaves its faces untextured.
    SetBackgroundArt("mbg_missing", 1.0f);
    ASSERT_NE(GetBackgroundDatabase(), nullptr);
    for (const Quarn3D_FaceGroup* g :
         static_cast<GroundMesh*>(GetBackgroundDatabase()->GetRootNode())->faceGroups)
        EXPECT_EQ(g->textures.diffuse, nullptr);
    // Releasing drops the database and clears the name, but the instance itself stays and can be
    // asked for its database.
    ReleaseBackground();
    EXPECT_EQ(GetBackgroundDatabase(), nullptr);
    EXPECT_EQ(GetBackgroundInstance()->GetDatabase(), nullptr);
    EXPECT_STREQ(GetBackgroundArt(), "");
}

TEST_F(SkyFixture, AModelNameLoadsTheModelWithClampedTextures) {
    // The starter model has no textures: one loaded first gets wrapping
    // textures on every mesh, and the background's load of the same model
    // clamps them.
    Quarn3D_Database* held = m_engine->AcquireDatabase("concord_cruiser.q3d", 1.0f);
    ASSERT_NE(held, nullptr);
    auto* stripes = new Quarn3D_Texture(nullptr, held, "mbg_blurple3", -1, -1, 0, -1);
    ASSERT_NE(stripes, nullptr);
    stripes->m_addressU = stripes->m_addressV = 1;
    for (Quarn3D_Node* n = held->GetFirstNode(); n; n = held->GetNextNode(n))
        if (n->IsMesh())
            for (Quarn3D_FaceGroup* g : static_cast<Quarn3D_Mesh*>(n)->faceGroups)
                g->textures.diffuse = stripes;
    SetBackgroundArt("concord_cruiser.q3d", 1.0f);
    Quarn3D_Database* db = GetBackgroundDatabase();
    ASSERT_EQ(db, held);
    EXPECT_EQ(GetBackgroundInstance()->GetDatabase(), db);
    EXPECT_NE(GetBackgroundInstance()->m_flags & 0x20u, 0u);
    int textures = 0;
    for (Quarn3D_Node* n = db->GetFirstNode(); n; n = db->GetNextNode(n))
        if (n->IsMesh())
            for (const Quarn3D_FaceGroup* g : static_cast<Quarn3D_Mesh*>(n)->faceGroups)
                if (const Quarn3D_Texture* t = g->textures.diffuse) {
                    ++textures;
                    EXPECT_EQ(t->m_addressU, 3) << t->m_name;
                    EXPECT_EQ(t->m_addressV, 3) << t->m_name;
                }
    // Without this count the test would pass even if no face group had a texture.
    EXPECT_GT(textures, 0);
    // The order matters: the background lets go of the model first, then the textures are
    // destroyed while the database is still held, and this test's own reference goes at the end.
    ReleaseBackground();
    Quarn3D_DestroyTextures(held);
    held->Release();
}

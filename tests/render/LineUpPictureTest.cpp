// The starter fleet drawn for real: every race's scout, frigate, cruiser and
// starbase in one 1024 x 512 frame on llvmpipe, under a sun and the engine's
// ambient light, each race in its team colour, with the generated hull
// textures; read back and compared with a committed reference
// (tests/render/reference/starter_line_up.tga). PALISADE_UPDATE_REFERENCES=1
// rewrites it for review.
#include <filesystem>
#include <string>

#include "ShaderFixture.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "support/ReferencePicture.h"

namespace {

constexpr int kWidth = 1024, kHeight = 512;
constexpr uint32_t kBackground = 0xFF080C14u;
const char* const kRaces[] = {"concord", "varrak", "sorvani", "skarn"};
const char* const kClasses[] = {"scout", "frigate", "cruiser", "starbase"};
const float kLengths[] = {15.0f, 30.0f, 60.0f, 120.0f};
// Cells of 80 x 40 units; a ship fills more of its cell the larger its
// class, so sizes still read in order.
constexpr float kCellWidth = 80.0f, kCellHeight = 40.0f;
const float kFill[] = {0.5f, 0.66f, 0.84f, 0.46f};
const Quarn3D_Color kTeams[] = {
    {0.25f, 0.5f, 1.0f}, {0.9f, 0.2f, 0.15f}, {0.2f, 0.85f, 0.4f}, {1.0f, 0.7f, 0.1f}};

class LineUpPictureTest : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        const std::string data = PALISADE_DATA_DIR;
        for (const char* race : kRaces) {
            for (const char* cls : kClasses) {
                const std::string name = std::string(race) + "_" + cls + ".q3d";
                m_tree.Write("q3d/" + name, ReadAll(data + "/q3d/" + name));
            }
            for (const char* texture : {"_hull", "_team", "_glow", "_hull_n"}) {
                const std::string name = std::string(race) + texture + ".tga";
                m_tree.Write("textures/" + name, ReadAll(data + "/textures/" + name));
            }
        }
        Start(kWidth, kHeight);
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "LineUpCamera");
        m_camera->SetViewportToDevice();
        // Far off and narrow: the rows and columns keep their sizes.
        m_camera->UpdateProjection();
        Matrix34 at;
        Matrix34LookDirection(at, Vector3(0.0f, 0.0f, 192.0f), Vector3(0.0f, 0.0f, -1.0f));
        m_camera->SetTransform(at);
        m_previous = m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        m_sun = new Quarn3D_Directional_Light(nullptr, nullptr, "LineUpSun");
        Matrix34LookDirection(m_sunMatrix, Vector3(0, 0, 0), Vector3(-0.5f, -0.6f, -0.62f));
    }
    void TearDown() override {
        if (m_engine) m_engine->SetCamera(m_previous);
        delete m_camera;
        delete m_sun;
        ShaderFixture::TearDown();
    }
    // The ship's frame in its cell: ships nose right and a little toward the
    // camera, tilted to show their backs; stations tilted to show the ring.
    static Matrix34 Pose(int race, int cls) {
        const bool station = cls == 3;
        const Vector3 nose = station ? Vector3(-1.0f, 0.0f, 0.25f) : Vector3(-1.0f, -0.12f, 0.4f);
        const Vector3 hint = station ? Vector3(0.0f, 1.0f, 1.1f) : Vector3(0.0f, 1.0f, 0.9f);
        const Vector3 n = Vector3Normalized(nose);
        const Vector3 x = Vector3Normalized(Vector3Cross(hint, n));
        const Vector3 up = Vector3Cross(n, x);
        Matrix34 m = Matrix34Identity;
        m.SetRow(0, x);
        m.SetRow(1, up);
        m.SetRow(2, n);
        m.SetRow(3, Vector3((1.5f - float(cls)) * kCellWidth, (1.5f - float(race)) * kCellHeight, 0.0f));
        return m;
    }

    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Camera* m_previous = nullptr;
    Quarn3D_Light* m_sun = nullptr;
    Matrix34 m_sunMatrix;
};

}  // namespace

TEST_F(LineUpPictureTest, EveryRacesFourClassesMatchTheReference) {
    Quarn3D_Instance ships[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            ships[r][c].SetModel((std::string(kRaces[r]) + "_" + kClasses[c]).c_str());
    // The panels are on the device before the one frame is drawn.
    for (const char* race : kRaces)
        for (const char* texture : {"_hull", "_team", "_glow", "_hull_n"}) {
            Quarn3D_Texture* t = Quarn3D_FindTexture(nullptr, (std::string(race) + texture).c_str());
            ASSERT_NE(t, nullptr) << race << texture;
            t->EnsureLoaded();
        }
    ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
    m_engine->ClearLights();
    m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, m_sunMatrix);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            Quarn3D_Instance& ship = ships[r][c];
            ASSERT_STREQ(ship.GetDatabase()->GetName(), (std::string(kRaces[r]) + "_" + kClasses[c]).c_str());
            ship.m_flags &= ~uint32_t(Quarn3D_Instance::FLAG_ANIMATION_CLOCK);
            ship.HideNamedComponent("lights");
            ship.SetTransform(Pose(r, c));
            ship.SetUniformScale(kFill[c] * kCellWidth / kLengths[c]);
            ship.UpdateBounds();
            m_engine->m_teamColor = kTeams[r];
            EXPECT_TRUE(ship.Draw(m_camera, nullptr)) << kRaces[r] << " " << kClasses[c];
        }
    Dev()->EndScene();
    const refpicture::Picture p = refpicture::ReadBackBuffer(Dev(), kWidth, kHeight);
    // Every cell holds a ship of a fair size.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            int covered = 0;
            for (int y = r * kHeight / 4; y < (r + 1) * kHeight / 4; ++y)
                for (int x = c * kWidth / 4; x < (c + 1) * kWidth / 4; ++x)
                    covered += p.At(x, y) != (kBackground & 0x00FFFFFFu);
            EXPECT_GT(covered, 1500) << kRaces[r] << " " << kClasses[c];
        }
    EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
    refpicture::ExpectLikeReference(
        p, std::string(PALISADE_SOURCE_DIR) + "/tests/render/reference/starter_line_up.tga");
}

// Team-coloured materials take the engine's current team colour: the same
// cruiser drawn for a red and a blue team differs only where its team
// region shows, red in one picture and blue in the other.
TEST_F(LineUpPictureTest, TheTeamRegionTakesTheTeamColour) {
    Quarn3D_Instance ship;
    ship.SetModel("concord_cruiser");
    ship.m_flags &= ~uint32_t(Quarn3D_Instance::FLAG_ANIMATION_CLOCK);
    ship.HideNamedComponent("lights");
    ship.SetTransform(Pose(0, 2));
    ship.SetUniformScale(3.0f);
    auto draw = [&](const Quarn3D_Color& team) {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
        m_engine->ClearLights();
        m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 1.0f, 1.0f}, m_sunMatrix);
        m_engine->m_teamColor = team;
        EXPECT_TRUE(ship.Draw(m_camera, nullptr));
        Dev()->EndScene();
        return refpicture::ReadBackBuffer(Dev(), kWidth, kHeight);
    };
    const refpicture::Picture red = draw({1.0f, 0.0f, 0.0f}), blue = draw({0.0f, 0.0f, 1.0f});
    int differing = 0, reddish = 0, bluish = 0, covered = 0;
    for (size_t i = 0; i < red.pixels.size(); ++i) {
        const uint32_t r = red.pixels[i], b = blue.pixels[i];
        covered += r != (kBackground & 0x00FFFFFFu);
        if (r == b) continue;
        ++differing;
        reddish += int((r >> 16) & 0xFF) > int(r & 0xFF) + 20;
        bluish += int(b & 0xFF) > int((b >> 16) & 0xFF) + 20;
    }
    EXPECT_GT(differing, 200);
    EXPECT_LT(differing, covered / 2) << "the team region is a part of the hull, not all of it";
    EXPECT_GT(reddish, differing * 3 / 4);
    EXPECT_GT(bluish, differing * 3 / 4);
}

// A held planet's marks drawn for real on llvmpipe with the starter sprite
// table and its art: the owner race's icon and the capture indicator swept
// to two fills, read back and compared with a committed reference
// (tests/terrain/reference; PALISADE_UPDATE_REFERENCES=1 rewrites it).
#include <algorithm>
#include <filesystem>
#include <string>

#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "support/ReferencePicture.h"
#include "terrain/Planet.h"

namespace {

// Rows 110 and 146 and columns 76 and 180 probed at the end hold only for this size: they lie 18
// and 52 pixels either side of the middle, 128.
constexpr int kSide = 256;

class PlanetIndicatorPicture : public ShaderFixture {
protected:
    // The engine is told to forget the camera before the camera is deleted, so it never holds a
    // dangling pointer. The base's teardown comes last because the steps before it still use the
    // engine. The null check covers a test that failed before the engine was started.
    void TearDown() override {
        ItemCacheClear();
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;
        ShaderFixture::TearDown();
    }
    // The art and the sprite table are written into the test's tree first, since the parser then
    // reads the table from there by its bare name. A failed ASSERT leaves only this function, so
    // the caller has to wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void OpenScene() {
        const std::string data = PALISADE_DATA_DIR, source = PALISADE_SOURCE_DIR;
        for (const char* art : {"radialcapture.tga", "raceicons.tga"})
            m_tree.Write(std::string("textures/") + art, ReadAll(data + "/textures/" + art));
        m_tree.Write("sprites.spr", ReadAll(source + "/data/sprites.spr"));
        Start(kSide, kSide);
        ItemCacheRebuild();
        {
            Quarn3D_SpriteTableParser table;
            table.Parse(nullptr, "sprites.spr");
        }
        for (const char* name : {"radialcapture", "race_icon_concord", "race_icon_varrak"}) {
            auto* s = static_cast<Quarn3D_Sprite*>(
                m_engine->m_globalDatabase->FindElement(name, QUARN3D_ELEMENT_SPRITE));
            ASSERT_NE(s, nullptr) << name;
            ASSERT_NE(s->GetTexture(), nullptr) << name;
            // Loaded here, so that the single frame drawn later does not depend on when a texture
            // arrives.
            s->GetTexture()->EnsureLoaded();
        }
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "IndicatorCamera");
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        m_camera->SetTransform(Matrix34Identity);
        m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
    }
    // The leader's timer that sweeps the indicator to the fill.
    static float TimerFor(float fill) { return cfg_planetCaptureTime * (1.0f - fill / 2.3f); }

    Quarn3D_Camera* m_camera = nullptr;
};

}  // namespace

TEST_F(PlanetIndicatorPicture, TwoHeldPlanetsShowTheirIconsAndTheirCaptureSweptToAQuarterAndThreeQuarters) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    // Checks the helper against the real function first, so a changed fill formula shows here and
    // not as a puzzling picture.
    ASSERT_FLOAT_EQ(PlanetCaptureFill(TimerFor(0.25f)), 0.25f);
    const Vector3 left(-5, 0, 30), right(5, 0, 30);
    const Vector3 red(1.0f, 0.3f, 0.2f), green(0.3f, 1.0f, 0.4f);
    ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawPlanetRaceIcon(m_camera, "race_icon_concord", left, 3.0f, red);
    DrawPlanetCaptureIndicator(m_camera, left, 3.0f, TimerFor(0.25f), red);
    DrawPlanetRaceIcon(m_camera, "race_icon_varrak", right, 3.0f, green);
    DrawPlanetCaptureIndicator(m_camera, right, 3.0f, TimerFor(0.75f), green);
    // Must come before the read-back, or marks still waiting among the transparent draws would be
    // missing from the picture.
    m_engine->m_device->FlushTransparent(true);
    const refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kSide, kSide);
    Dev()->EndScene();

    // On the indicator's ring, at 45 degrees from the axes: the quarter
    // sweeps from twelve o'clock to three, the three quarters on to nine.
    auto lit = [&](int x, int y) {
        int most = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                for (int shift : {0, 8, 16})
                    most = std::max(most, int((got.At(x + dx, y + dy) >> shift) & 0xFF));
        return most > 40;
    };
    // The ring's centre column, then the quadrants expected to be lit.
    const struct {
        int x;
        bool topRight, bottomRight, bottomLeft, topLeft;
    } rings[] = {{76, true, false, false, false}, {180, true, true, true, false}};
    for (const auto& r : rings) {
        EXPECT_EQ(lit(r.x + 18, 110), r.topRight) << r.x;
        EXPECT_EQ(lit(r.x + 18, 146), r.bottomRight) << r.x;
        EXPECT_EQ(lit(r.x - 18, 146), r.bottomLeft) << r.x;
        EXPECT_EQ(lit(r.x - 18, 110), r.topLeft) << r.x;
    }
    // The probes above do not depend on the reference, so they still catch a wrong sweep when the
    // reference is being rewritten.
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/terrain/reference/planet_indicator.tga");
}

// Shots drawn for real on llvmpipe: a concord beam and a skarn torpedo of
// the starter files, with the starter sprite table and its art, drawn
// through the ordnance pass at 256 x 256, read back and compared with a
// committed reference (tests/weapons/reference; PALISADE_UPDATE_REFERENCES=1
// rewrites it).
#include <cstdlib>
#include <string>

#include "ShotPictureFixture.h"
#include "rules/RtsConfig.h"
#include "support/ReferencePicture.h"
#include "weapons/Beam.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/Projectile.h"
#include "weapons/TractorBeam.h"

namespace {

constexpr int kSide = kShotPictureSide;

// The drawing pass draws only shots with a render instance; these carry a
// plain one, and are placed and coloured as a firing craft would leave them.
template <class Base>
using Placed = ShownShot<Base>;

struct PlacedVorlance : Placed<Vorlance> {
    using ShownShot::ShownShot;
    void Place(const Vector3& from, const Vector3& to, const Quarn3D_Color& colour) {
        m_startPos = from;
        m_endPos = to;
        m_intensity = 1.0f;
        m_radiusFraction = 1.0f;
        m_color = colour;
        Show();
    }
};

struct PlacedKelvoron : Placed<KelvoronTorpedo> {
    using ShownShot::ShownShot;
    void Place(const Quarn3D_Color& colour) {
        m_color = colour;
        Show();
    }
};

struct PlacedTractor : Placed<TractorBeam> {
    using ShownShot::ShownShot;
    void Place(const Vector3& from, const Vector3& to, const Vector3& colour, float width) {
        m_startPos = from;
        m_endPos = to;
        m_colour = colour;
        m_width = width;
        m_intensity = 1.0f;
        Show();
    }
};

class OrdnancePicture : public ShotPictureFixture {
protected:
    // The starter shots' files, textures and sprites; a camera at the origin
    // looking along z.
    void OpenScene() {
        for (const char* file :
             {"weapons/vorlance/concord_vorlance_shot.odf", "weapons/vexon/skarn_kelvoron_shot.odf",
              "special_weapons/concord_tractor_beam.odf"})
            WriteOdf(file);
        OpenSceneWithWritten({"beam", "torpedo"}, "OrdnanceCamera");
    }
};

TEST_F(OrdnancePicture, ABeamAndATorpedoMatchTheirReference) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    auto* beamRecord = dynamic_cast<VorlanceClass*>(Record("concord_vorlance_shot"));
    auto* torpedoRecord = dynamic_cast<KelvoronTorpedoClass*>(Record("skarn_kelvoron_shot"));
    ASSERT_NE(beamRecord, nullptr);
    ASSERT_NE(torpedoRecord, nullptr);
    // A beam across the view from low left to the upper right, in the
    // concord's colour; the torpedo above it in the skarn's.
    auto* beam = new PlacedVorlance(*beamRecord);
    beam->Init(nullptr, Matrix34Identity, nullptr, false);
    beam->Place(Vector3(-8, -5, 30), Vector3(9, 3, 30), Quarn3D_Color(0.6f, 0.8f, 1.0f));
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(-4, 5, 30));
    auto* torpedo = new PlacedKelvoron(*torpedoRecord);
    torpedo->Init(nullptr, at, nullptr, false);
    torpedo->Place(Quarn3D_Color(0.8f, 0.4f, 1.0f));
    ASSERT_EQ(OrdnanceLockstepList().size(), 2u);
    // The beam's record has a light: it lights both ends; the torpedo's has none.
    m_engine->ClearLights();
    OrdnanceUpdateLights();
    ASSERT_EQ(m_engine->GetLightCount(), 2);
    m_engine->ClearLights();

    // The additive sprites are depth-sorted (the pass flushes them).
    const refpicture::Picture got = Draw();

    // Something lit, the corners dark.
    EXPECT_GT(Lit(got), 200);
    EXPECT_EQ(got.At(2, 2), 0u);
    EXPECT_EQ(got.At(kSide - 3, kSide - 3), 0u);
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/weapons/reference/beam_torpedo.tga");
}

// A shot whose owner and target nobody sees is drawn only within the
// renderer's object culling distance of the camera (a mission script sets it).
TEST_F(OrdnancePicture, AShotNobodyOwnsIsDrawnOnlyWithinTheObjectCullingDistance) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    auto* torpedoRecord = dynamic_cast<KelvoronTorpedoClass*>(Record("skarn_kelvoron_shot"));
    ASSERT_NE(torpedoRecord, nullptr);
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(0, 0, 30));
    auto* torpedo = new PlacedKelvoron(*torpedoRecord);
    torpedo->Init(nullptr, at, nullptr, false);
    torpedo->Place(Quarn3D_Color(0.8f, 0.4f, 1.0f));
    const float saved = g_objectCullingDistance;
    g_objectCullingDistance = 40.0f;
    const int near = Lit(Draw());
    g_objectCullingDistance = 20.0f;
    const int beyond = Lit(Draw());
    g_objectCullingDistance = saved;
    EXPECT_GT(near, 50) << "30 units off, within 40";
    EXPECT_EQ(beyond, 0) << "30 units off, beyond 20";
}

// The tractor beam's three braided strands sway with the real clock, so the
// picture is checked for what holds at any time: lit along the beam, in the
// race's colour, dark away from it.
TEST_F(OrdnancePicture, ATractorBeamDrawsItsStrandsInItsColour) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    auto* record = dynamic_cast<TractorBeamClass*>(Record("concord_tractor_beam"));
    ASSERT_NE(record, nullptr);
    auto* tractor = new PlacedTractor(*record);
    tractor->Init(nullptr, Matrix34Identity, nullptr, false);
    // Across the view at mid height, green.
    tractor->Place(Vector3(-9, 0, 30), Vector3(9, 0, 30), Vector3(0.2f, 1.0f, 0.3f), 10.0f);
    ASSERT_EQ(OrdnanceLockstepList().size(), 1u);

    const refpicture::Picture got = Draw();

    int lit = 0, green = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint32_t p = got.At(x, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            if (g < 24) continue;
            ++lit;
            green += g > r && g > b;
            EXPECT_LT(std::abs(y - kSide / 2), kSide / 4) << x << "," << y << ": lit far from the beam";
        }
    EXPECT_GT(lit, 300);
    EXPECT_GT(green, lit * 9 / 10);
    // Lit from one end to the other at the middle row's band.
    for (const int x : {kSide / 5, kSide / 2, kSide * 4 / 5}) {
        int column = 0;
        for (int y = kSide / 4; y < kSide * 3 / 4; ++y) column += ((got.At(x, y) >> 8) & 0xFF) >= 24;
        EXPECT_GT(column, 0) << x;
    }
}

}  // namespace

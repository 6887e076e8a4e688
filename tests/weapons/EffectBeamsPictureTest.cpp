// The sprite-drawn beams of the starter files drawn for real on llvmpipe at
// 256 x 256 through the ordnance pass: a clairvoyant link while it strikes,
// a warp-core overload and a psychonic blast, each a band of its record's
// colour and Radius between its two ends, compared with a committed
// reference (tests/weapons/reference; PALISADE_UPDATE_REFERENCES=1 rewrites
// it). A link past its life draws nothing.
#include <string>

#include "ShotPictureFixture.h"
#include "weapons/EffectBeams.h"
#include "weapons/TrackingBeams.h"

namespace {

constexpr int kSide = kShotPictureSide;

// Placed between the ends a firing ship would give them.
template <class Base>
struct Placed : ShownShot<Base> {
    using ShownShot<Base>::ShownShot;
    void Place(const Vector3& from, const Vector3& to) {
        this->m_startPos = from;
        this->m_endPos = to;
        this->Show();
    }
};

class EffectBeamsPicture : public ShotPictureFixture {
protected:
    void OpenScene() {
        ShotPictureFixture::OpenScene(
            {"concord_link_beam.odf", "concord_warpcore_beam.odf", "skarn_psychonic_beam.odf"}, {"beam"},
            "EffectBeamsCamera");
    }
};

TEST_F(EffectBeamsPicture, TheLinkTheOverloadAndTheBlastDrawTheirBands) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    auto* linkRecord = dynamic_cast<ClairvoyantLinkClass*>(Record("concord_link_beam"));
    auto* coreRecord = dynamic_cast<WarpCoreOverloadClass*>(Record("concord_warpcore_beam"));
    auto* blastRecord = dynamic_cast<PsychonicBlastClass*>(Record("skarn_psychonic_beam"));
    ASSERT_TRUE(linkRecord && coreRecord && blastRecord);
    // Three bands across the view: the violet link high, the overload in
    // white-gold through the middle, the orange blast low.
    auto* link = new Placed<ClairvoyantLink>(*linkRecord);
    link->Init(nullptr, Matrix34Identity, nullptr, false);
    link->Place(Vector3(-9, 5, 30), Vector3(9, 6, 30));
    auto* core = new Placed<SpriteBeam>(*coreRecord);
    core->Init(nullptr, Matrix34Identity, nullptr, false);
    core->Place(Vector3(-9, -1, 30), Vector3(9, 1, 30));
    auto* blast = new Placed<PsychonicBlast>(*blastRecord);
    blast->Init(nullptr, Matrix34Identity, nullptr, false);
    blast->Place(Vector3(-9, -6, 30), Vector3(9, -5, 30));
    ASSERT_EQ(OrdnanceLockstepList().size(), 3u);

    const refpicture::Picture got = Draw();
    EXPECT_GT(Lit(got), 600);
    EXPECT_EQ(got.At(2, 2), 0u);
    EXPECT_EQ(got.At(kSide - 3, kSide - 3), 0u);
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/weapons/reference/effect_beams.tga");

    // The link's life spent, its band goes; the other two stay.
    link->m_lifeTimer = 0.0f;
    const int before = Lit(got);
    const int after = Lit(Draw());
    EXPECT_LT(after, before);
    EXPECT_GT(after, 300);
}

}  // namespace

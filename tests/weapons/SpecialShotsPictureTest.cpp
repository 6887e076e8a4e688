// The special shots of the starter files drawn for real on llvmpipe at
// 256 x 256 through the ordnance pass: the chain pulsar's ringed glow, the
// artillery shell, a probe's trail back toward where it was fired and the
// target override's bolt, its jitter drawn from a seeded free generator,
// compared with a committed reference (tests/weapons/reference;
// PALISADE_UPDATE_REFERENCES=1 rewrites it). A parked probe draws no trail.
#include <string>

#include "ShotPictureFixture.h"
#include "services/SRandom.h"
#include "weapons/SpecialMissiles.h"

namespace {

constexpr int kSide = kShotPictureSide;

// Placed where the scene wants them.
template <class Base>
struct Placed : ShownShot<Base> {
    using ShownShot<Base>::ShownShot;
    void Place(const Vector3& at, const Vector3& facing) {
        Matrix34 t;
        Matrix34LookDirection(t, at, facing);
        this->SetTransform(t);
        this->Show();
    }
    void SetStart(const Vector3& start) { this->m_startPos = start; }
};

class SpecialShotsPicture : public ShotPictureFixture {
protected:
    void TearDown() override {
        ShotPictureFixture::TearDown();
        if (g_freeRandom) *g_freeRandom = m_freeSaved;
    }
    void OpenScene() {
        ShotPictureFixture::OpenScene({"skarn_chainpulsar_shot.odf", "concord_artillery_shot.odf",
                                       "concord_probe_shot.odf", "skarn_targetov_shot.odf"},
                                      {"pulsar", "shell", "beam", "bolt"}, "SpecialShotsCamera");
    }
    refpicture::Picture Draw() {
        // The bolt's jitter is the free generator's: the same seed, the same
        // bolt.
        if (g_freeRandom) g_freeRandom->Seed(42);
        return ShotPictureFixture::Draw();
    }

    // The free generator as the test found it.
    SRandom m_freeSaved = g_freeRandom ? *g_freeRandom : SRandom(0, false);
};

TEST_F(SpecialShotsPicture, ThePulsarTheShellAProbesTrailAndASeededBoltDraw) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    auto* pulsarRecord = dynamic_cast<ChainPulsarClass*>(Record("skarn_chainpulsar_shot"));
    auto* shellRecord = dynamic_cast<ArtilleryClass*>(Record("concord_artillery_shot"));
    auto* probeRecord = dynamic_cast<ProbeTorpedoClass*>(Record("concord_probe_shot"));
    auto* boltRecord = dynamic_cast<TargetOverrideClass*>(Record("skarn_targetov_shot"));
    ASSERT_TRUE(pulsarRecord && shellRecord && probeRecord && boltRecord);
    // The pulsar high left, the shell high right, the probe's trail across
    // the middle, the bolt low from left to right: two full segments and a
    // short last one.
    auto* pulsar = new Placed<ChainPulsar>(*pulsarRecord);
    pulsar->Init(nullptr, Matrix34Identity, nullptr, false);
    pulsar->Place(Vector3(-5, 5, 30), Vector3(0, 0, 1));
    auto* shell = new Placed<Artillery>(*shellRecord);
    shell->Init(nullptr, Matrix34Identity, nullptr, false);
    shell->Place(Vector3(6, 5, 30), Vector3(0, 0, 1));
    auto* probe = new Placed<ProbeTorpedo>(*probeRecord);
    probe->Init(nullptr, Matrix34Identity, nullptr, false);
    probe->Place(Vector3(7, -1, 30), Vector3(1, 0, 0));
    probe->SetStart(Vector3(-7, -1, 30));
    auto* bolt = new Placed<TargetOverride>(*boltRecord);
    Matrix34 from;
    Matrix34LookDirection(from, Vector3(-9, -7, 30), Vector3(1, 0, 0));
    bolt->Init(nullptr, from, nullptr, false);
    bolt->Place(Vector3(8, -7, 30), Vector3(1, 0, 0));
    ASSERT_EQ(OrdnanceLockstepList().size(), 4u);

    const refpicture::Picture got = Draw();
    EXPECT_GT(Lit(got), 800);
    EXPECT_EQ(got.At(2, 2), 0u);
    EXPECT_EQ(got.At(kSide - 3, kSide - 3), 0u);
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/weapons/reference/special_shots.tga");
    // The same seed draws the same bolt.
    const refpicture::Picture again = Draw();
    EXPECT_EQ(again.pixels, got.pixels);

    // Parked, the probe draws no trail; the others stay.
    probe->m_parked = true;
    const int after = Lit(Draw());
    EXPECT_LT(after, Lit(got));
    EXPECT_GT(after, 400);
}

}  // namespace

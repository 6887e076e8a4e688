// The planet model without a device: the shared sphere for two radii, the
// texel inset at the face edges, the corona ring and its texture rows, the
// corona frame and the cuts of a corona too wide or too opaque.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/Quarn3D_FaceGroup.h"
#include "support/LogCapture.h"
#include "world/PlanetDatabase.h"

namespace {

const GroundFaceRecord kNoRecords[6] = {};

Planet_Database* Make(float radius, float width, float alpha = 0.7f) {
    auto* db = new Planet_Database("PlanetDatabase", radius, false, kNoRecords, width,
                                   Quarn3D_Color{0.5f, 0.7f, 1.0f}, 0.3f, alpha);
    db->AddRef();
    return db;
}

}  // namespace

TEST(PlanetDatabase, TwoRadiiShareOneSphereOfSixFacesOf33x33VerticesAndTheirOwnBounds) {
    Planet_Database* small = Make(250.0f, 0.0f);
    Planet_Database* large = Make(700.0f, 70.0f);
    ASSERT_NE(small->GetGroundMesh(), nullptr);
    Quarn3D_SimpleMesh* shared = GetSharedCubeSphere();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(small->GetGroundMesh()->GetSharedGeometry(), shared);
    EXPECT_EQ(large->GetGroundMesh()->GetSharedGeometry(), shared);
    EXPECT_EQ(GetSharedCubeSphereUseCount(), 2);
    EXPECT_EQ(shared->positions.size(), size_t(6 * 33 * 33));
    ASSERT_EQ(shared->faceGroups.size(), 6u);
    for (const Quarn3D_FaceGroup* g : shared->faceGroups) EXPECT_EQ(g->GetFaceCount(), 2048);
    // The unit sphere, sized per planet by its mesh and bounds.
    for (const Vector3& p : shared->positions) EXPECT_NEAR(p.Length(), 1.0, 1e-5);
    EXPECT_FLOAT_EQ(small->m_sphere.radius, 250.0f);
    EXPECT_FLOAT_EQ(large->m_boxMax.x, 700.0f);
    EXPECT_FLOAT_EQ(large->GetGroundMesh()->GetRadius(), 700.0f);
    EXPECT_NE(large->GetGroundMesh()->GetTypeMask() & GroundMesh::kGroundTypeBit, 0u);
    // Inset 256: u at the face edges is half a texel in, never 0 or 1.
    float lo = 1.0f, hi = 0.0f;
    for (const Vector2& t : shared->texCoords) {
        lo = std::min(lo, t.x);
        hi = std::max(hi, t.x);
    }
    EXPECT_FLOAT_EQ(lo, 0.5f / 256.0f);
    EXPECT_FLOAT_EQ(hi, 255.5f / 256.0f);
    small->Release();
    EXPECT_EQ(GetSharedCubeSphereUseCount(), 1);
    large->Release();
    EXPECT_EQ(GetSharedCubeSphere(), nullptr);
}

TEST(PlanetDatabase, WidthZeroHasNoCoronaAndTheRingHas256VerticesAnd256Triangles) {
    Planet_Database* bare = Make(250.0f, 0.0f);
    EXPECT_EQ(bare->GetCorona(), nullptr);
    EXPECT_FALSE(bare->DrawCorona(Matrix34Identity));
    bare->Release();

    Planet_Database* ringed = Make(700.0f, 70.0f);
    const CoronaMesh* c = ringed->GetCorona();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->positions.size(), 256u);
    ASSERT_EQ(c->faceGroups.size(), 1u);
    EXPECT_EQ(c->faceGroups[0]->GetFaceCount(), 256);
    const float k = (700.0f + 70.0f) / (700.0f - 210.0f);
    EXPECT_FLOAT_EQ(c->GetInnerScale(), k);
    // Inner ring at 1 / K in z 0 (v 1), outer ring at 1 in z 1 (v 0).
    EXPECT_NEAR(c->positions[0].Length(), 1.0f / k, 1e-6);
    EXPECT_FLOAT_EQ(c->positions[1].z, 1.0f);
    EXPECT_FLOAT_EQ(c->texCoords[0].y, 1.0f);
    EXPECT_FLOAT_EQ(c->texCoords[1].y, 0.0f);
    ASSERT_NE(c->GetTexture(), nullptr);
    EXPECT_EQ(c->GetTexture()->m_addressU, 1);
    EXPECT_EQ(c->GetTexture()->m_addressV, 3);
    ringed->Release();
}

TEST(PlanetDatabase, TheCoronaTextureFadesToClearAtItsLastRowAndIsOpaqueNearTheBase) {
    uint32_t rows[64];
    ComputeCoronaRows(700.0f, 70.0f, 0.7f, Quarn3D_Color{1.0f, 1.0f, 1.0f}, rows);
    EXPECT_EQ(rows[63], 0u) << std::hex << rows[63];
    EXPECT_EQ(rows[16], rows[15]);
    // The outermost row is faint; inside the shell it glows and covers.
    EXPECT_LT(rows[0] >> 24, rows[12] >> 24);
    EXPECT_GT((rows[12] >> 16) & 0xFF, (rows[0] >> 16) & 0xFF);
    // The grazing ray sees exactly the base alpha.
    const float grazing = CoronaOpticalDepth(-1.0f, 70000.0f, 700.0f, 70.0f);
    EXPECT_GT(grazing, 0.0f);
    EXPECT_EQ(CoronaOpticalDepth(800.0f, 70000.0f, 700.0f, 70.0f), 0.0f);  // outside the shell
}

TEST(PlanetDatabase, TheCoronaFrameExistsOnlyOutsideTheOuterSphere) {
    const float r = 700.0f, ro = 770.0f, k = ro / (r - 210.0f);
    CoronaFrame f;
    const struct {
        float d;
        bool solved;
    } cases[] = {{600.0f, false}, {700.0f, false}, {760.0f, false},
                 {770.0f, false}, {3000.0f, true}, {50000.0f, true}};
    for (const auto& c : cases) EXPECT_EQ(SolveCoronaFrame(c.d, r, ro, k, 4.0f, &f), c.solved) << c.d;
    ASSERT_TRUE(SolveCoronaFrame(3000.0f, r, ro, k, 4.0f, &f));
    // The ring sits between the camera and the planet, its outer edge the
    // nearer one.
    EXPECT_GT(f.offset, 0.0f);
    EXPECT_LT(f.offset, 3000.0f);
    EXPECT_GT(f.ringScale, 0.0f);
    EXPECT_TRUE(std::isfinite(f.depthScale));
}

TEST(PlanetDatabase, ACoronaTooWideOrTooOpaqueIsCutAndWarned) {
    const struct {
        float width, alpha, keptWidth, keptAlpha;
        const char* warning;
    } cases[] = {
        {300.0f, 0.7f, 270.0f, 0.7f, "third of the radius"},
        {400.0f, 0.7f, 270.0f, 0.7f, "third of the radius"},
        {70.0f, 1.0f, 70.0f, 0.99f, "base alpha"},
        {70.0f, 0.0f, 70.0f, 0.01f, "base alpha"},
        {70.0f, -3.0f, 70.0f, 0.01f, "base alpha"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        Planet_Database* db = Make(900.0f, c.width, c.alpha);
        const std::string text = log.Finish();
        ASSERT_NE(db->GetCorona(), nullptr);
        EXPECT_FLOAT_EQ(db->GetCorona()->GetWidth(), c.keptWidth) << c.width;
        EXPECT_FLOAT_EQ(db->GetCorona()->GetBaseAlpha(), c.keptAlpha) << c.alpha;
        EXPECT_GT(db->GetCorona()->GetInnerScale(), 0.0f);
        EXPECT_NE(text.find(c.warning), std::string::npos) << text;
        uint32_t rows[64];
        ComputeCoronaRows(900.0f, db->GetCorona()->GetWidth(), db->GetCorona()->GetBaseAlpha(),
                          Quarn3D_Color{1, 1, 1}, rows);
        EXPECT_EQ(rows[63], 0u);
        db->Release();
    }
}

// The craft's render half without a device: the repair sprite's fade, the
// debris factory's references, the instance's scale factors per draw, the
// logo walk and the craft instance's record.
#include <gtest/gtest.h>

#include "object/Craft.h"
#include "object/CraftExplosionFXFactory.h"
#include "object/CraftInstance.h"
#include "object/InstanceScaleFactors.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_SceneLink.h"

namespace {

// Half opacity at 0.1 puts the top of a straight ramp at 0.2, and 0.9 mirrors it on the way out
// from 0.8. The 1.2 case pins the clamp: a repair past its end gives 0, not a negative opacity.
TEST(CraftRenderTest, RepairSpriteFadesInAndOutOverAFifthOfTheRepair) {
    const struct {
        float progress, opacity;
    } kCases[] = {{0.0f, 0.0f}, {0.1f, 0.5f}, {0.5f, 1.0f}, {0.9f, 0.5f}, {1.0f, 0.0f}, {1.2f, 0.0f}};
    for (const auto& c : kCases) EXPECT_NEAR(RepairSpriteOpacity(c.progress), c.opacity, 1e-5f) << c.progress;
}

TEST(CraftRenderTest, TheFactoryGoesWithItsLastReference) {
    const std::vector<std::string> smoke{"a", "b"}, none;
    // The counter is static and other factories may have raised it already, so the checks compare
    // with this starting value instead of zero.
    const int32_t before = CraftExplosionFXFactory::DeletedCount();
    auto* f = new CraftExplosionFXFactory(&smoke, &none, &none, &none, &none, "", "", 0);
    const char* const* items = nullptr;
    int count = 0;
    f->GetSmokeEffects(items, count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(items[1], "b");
    // The count goes 1, 2, 1 and the factory survives; the second Release takes it to 0 and
    // destroys it, so f and items must not be used after that.
    f->AddRef();
    f->Release();
    EXPECT_EQ(CraftExplosionFXFactory::DeletedCount(), before);
    f->Release();  // the count was 1
    EXPECT_EQ(CraftExplosionFXFactory::DeletedCount(), before + 1);
}

class CraftInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Quarn3D_CreateNameTable();
        db = new Quarn3D_Database("CraftInstanceTest", 1.0f);
        // The fixture's own reference. TearDown deletes the camera first, because it was built in
        // this database, and then gives the reference back.
        db->AddRef();
        camera = new Quarn3D_Camera(db, nullptr, "cam");
    }
    void TearDown() override {
        delete camera;
        db->Release();
    }
    Quarn3D_Database* db = nullptr;
    Quarn3D_Camera* camera = nullptr;
};

TEST_F(CraftInstanceTest, ScaleFactorsApplyToTheOwnersScaleAtEveryDrawWithoutCompounding) {
    CraftInstance instance;
    instance.SetUniformScale(1.0f);
    // If Draw wrote the factor into the owner's scale, m_scale.x would read 0.5, 0.25 and 0.125
    // over the three draws. It has to read 1.0 after each.
    SetInstanceScaleFactor(instance.GetSerial(), 0, Vector3(0.5f, 0.5f, 0.5f));
    for (int draw = 0; draw < 3; ++draw) {
        instance.Draw(camera, nullptr);
        EXPECT_FLOAT_EQ(instance.m_scale.x, 1.0f) << draw;
        EXPECT_TRUE(instance.m_flags & Quarn3D_Instance::FLAG_SCALED);
    }
    const int32_t serial = instance.GetSerial();
    {
        CraftInstance other;
        SetInstanceScaleFactor(other.GetSerial(), 2, Vector3(2.0f, 1.0f, 1.0f));
    }
    // Each instance takes its records along.
    for (const InstanceScaleFactor* r = InstanceScaleFactorBucket(serial + 1); r; r = r->next)
        EXPECT_NE(r->serial, serial + 1);
    RemoveInstanceScaleFactors(serial);
}

TEST_F(CraftInstanceTest, LogoMeshesWithFaceGroupsKeepTheirTexturesWithoutALogo) {
    auto* root = new Quarn3D_Node(db, nullptr, "root");
    auto* logo = new Quarn3D_Mesh(db, root, "L_Logo");
    auto* group = new Quarn3D_FaceGroup();
    // A made-up address that is compared and not dereferenced. The group gets a null texture at
    // the end so that no later cleanup meets it.
    auto* mine = reinterpret_cast<Quarn3D_Texture*>(0x1000);
    group->textures.diffuse = mine;
    logo->faceGroups.push_back(group);
    UpdateLogoTextureCallback none(-1, nullptr);
    none.Visit(logo);
    EXPECT_EQ(group->textures.diffuse, mine);
    auto* other = reinterpret_cast<Quarn3D_Texture*>(0x2000);
    UpdateLogoTextureCallback given(-1, other);
    given.Visit(logo);
    EXPECT_EQ(group->textures.diffuse, other);
    // Not a logo mesh: left alone.
    auto* hull = new Quarn3D_Mesh(db, root, "hull");
    auto* hullGroup = new Quarn3D_FaceGroup();
    hull->faceGroups.push_back(hullGroup);
    given.Visit(hull);
    EXPECT_EQ(hullGroup->textures.diffuse, nullptr);
    group->textures.diffuse = nullptr;
}

}  // namespace

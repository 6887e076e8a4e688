// Shield hits: lifetimes, the strength that colours them, the shader they
// take, ids and removal with the craft.
#include <gtest/gtest.h>

#include <memory>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/ObjectFixture.h"
#include "object/ShipSystem.h"
#include "rules/Race.h"
#include "scene/Quarn3D_Database.h"
#include "world/ShieldEffect.h"

namespace {

class ShieldHitWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/ships/cruiser.odf",
             "classLabel = \"craft\"\nhasHull = 1\nhasShields = 1\nhullLevel = 1400\nshieldsLevel = 1300\n"
             "maxShieldHitPoints = 500.0\nmaximumCrew = 0\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        GetCraftServices() = CraftServices();
        // Stand-ins for the shield models a graphics engine would load.
        for (int32_t i = 0; i < kShieldEffectCount; ++i) {
            m_models[i] = std::make_unique<Quarn3D_Database>(kShieldEffectNames[i], 1.0f);
            m_models[i]->AddRef();
            GetShieldEffect().SetModel(i, m_models[i].get());
        }
    }
    void TearDown() override {
        ObjectWorld::TearDown();
        EXPECT_TRUE(GetShieldEffect().m_hits.empty());  // every craft took its hits along
        for (int32_t i = 0; i < kShieldEffectCount; ++i) GetShieldEffect().SetModel(i, nullptr);
        GetCraftServices() = CraftServices();
    }
    Craft* Build() {
        auto* c = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("cruiser.odf"));
        return static_cast<Craft*>(c->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
    }
    static ShieldHit* Hit(int32_t id) {
        auto it = GetShieldEffect().m_hits.find(id);
        return it == GetShieldEffect().m_hits.end() ? nullptr : it->second;
    }
    std::unique_ptr<Quarn3D_Database> m_models[kShieldEffectCount];
};

TEST_F(ShieldHitWorld, LifetimeStrengthAndShader) {
    Craft* c = Build();
    // 1.5 s in 0.5 s ticks: gone in the third.
    const int32_t timed = CreateShieldHit(c, Vector3(0, 0, 1), Matrix34Identity, 0, 1.5f, 1, nullptr);
    ASSERT_GE(timed, 0);
    GetShieldEffect().Simulate(0.5f);
    GetShieldEffect().Simulate(0.5f);
    EXPECT_NE(Hit(timed), nullptr);
    GetShieldEffect().Simulate(0.5f);
    EXPECT_EQ(Hit(timed), nullptr);

    // Following the shields: full is 1.0, at 0.1 the shader gets 0.15.
    ShipSystem* shields = c->GetSystem(SYSTEM_SHIELDS);
    const int32_t follows = CreateShieldHit(c, Vector3Zero, Matrix34Identity, 8, 0.0f, 1, nullptr);
    EXPECT_FLOAT_EQ(Hit(follows)->ShaderStrength(), 1.0f);
    EXPECT_EQ(Hit(follows)->DiffuseColour().x, c->m_race ? c->m_race->shieldHealthyColor.x : 1.0f);
    shields->m_health = shields->m_maxHealth * 0.1f;
    UpdateShieldHit(follows, Vector3Zero, Matrix34Identity);
    EXPECT_FLOAT_EQ(Hit(follows)->ShaderStrength(), 0.15f);
    // Without bit 0 the material is white; 6 and 7 take the beam shader.
    const int32_t plain = CreateShieldHit(c, Vector3Zero, Matrix34Identity, 6, 0.0f, 0, nullptr);
    const Vector3 white = Hit(plain)->DiffuseColour();
    EXPECT_EQ(white.x + white.y + white.z, 3.0f);
    EXPECT_TRUE(Hit(plain)->UsesBeamShader());
    EXPECT_FALSE(Hit(follows)->UsesBeamShader());
    // A zero row in the frame stays a unit axis.
    Matrix34 flat = Matrix34Identity;
    flat.SetRow(2, Vector3Zero);
    UpdateShieldHit(plain, Vector3Zero, flat);
    EXPECT_EQ(Hit(plain)->m_frame.GetRow(2).z, 1.0f);

    // Ids keep growing; none comes back.
    DestroyShieldHit(plain);
    DestroyShieldHit(plain);
    const int32_t next = CreateShieldHit(c, Vector3Zero, Matrix34Identity, 0, 0.0f, 0, nullptr);
    EXPECT_GT(next, plain);
    // No owner, an index without a model: -1.
    EXPECT_EQ(CreateShieldHit(nullptr, Vector3Zero, Matrix34Identity, 0, 1.0f, 0, nullptr), -1);
    EXPECT_EQ(CreateShieldHit(c, Vector3Zero, Matrix34Identity, 11, 1.0f, 0, nullptr), -1);
    EXPECT_EQ(ShieldEffectIndex("XSHLDBM_02"), 7);
    EXPECT_EQ(ShieldEffectIndex("nothing"), -1);
    EXPECT_STREQ(DefaultShieldEffectName(), "xshldx01");

    // The craft's hits go with it.
    GameObject::DeleteAllObjects();
    RemoveShieldHitsOf(nullptr);
    EXPECT_TRUE(GetShieldEffect().m_hits.empty());
}

}  // namespace

// The starter skirmish's map light: the new map's directional light, kept in
// the shipped map file with its colour, a hidden object no team sees.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "StarterGameFixture.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/GameObject.h"
#include "program/InstantAction.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Light.h"
#include "world/GameCamera.h"

namespace {

class StarterLight : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_starterlight_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    }
    void TearDown() override {
        if (m_entered) LeaveSkirmish();
    }
};

TEST_F(StarterLight, TheMapHoldsOneLitDirectionalLightAtItsCentre) {
    int lights = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        const GameObjectClass& c = o->GetClass();
        if (c.m_lightKind == GameObjectClass::LIGHT_NONE) continue;
        ++lights;
        EXPECT_EQ(c.m_lightKind, GameObjectClass::LIGHT_DIRECTIONAL);
        EXPECT_EQ(c.m_baseName, "dlight");
        ASSERT_NE(c.m_light, nullptr);
        EXPECT_EQ(c.m_light->GetLightType(), Quarn3D_Light::LIGHT_DIRECTIONAL);
        EXPECT_TRUE(c.m_hidden);
        EXPECT_FALSE(o->IsVisibleToLocalTeam());
        // Lit with the colour the map file keeps: the frame adds its light.
        EXPECT_TRUE(o->m_lit);
        EXPECT_TRUE(LightColorCounts(o->m_lightColor, false));
        const Vector3 at = o->GetPosition();
        EXPECT_NEAR(at.x, 4000.0f, 0.01f);
        EXPECT_NEAR(at.z, 4000.0f, 0.01f);
        const Vector3 forward = o->GetMatrix().GetRow(2);
        const float third = 1.0f / std::sqrt(3.0f);
        EXPECT_NEAR(forward.x, third, 1e-5f);
        EXPECT_NEAR(forward.y, -third, 1e-5f);
        EXPECT_NEAR(forward.z, third, 1e-5f);
    }
    EXPECT_EQ(lights, 1);
}

}  // namespace

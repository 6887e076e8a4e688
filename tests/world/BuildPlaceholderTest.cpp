// The build placeholder drawn with a drawing engine: the colour it leaves as
// the engine's team colour, the model reference it gives back, and the
// height line only when asked for (the movement cursor asks for none).
#include <gtest/gtest.h>

#include <vector>

#include "object/GameObjectClass.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "world/BuildPlaceholder.h"
#include "DrawingObjectWorld.h"

namespace {

int s_linePoints = 0;
void CountLine(const Quarn3D_ScreenLinePoint*, int count, uint32_t) { s_linePoints += count; }

class BuildPlaceholderWorld : public DrawingObjectWorld {
protected:
    void SetUp() override {
        DrawingObjectWorld::SetUp();
        if (HasFatalFailure()) return;
        m_class = GameObjectClass::BuildRuntimeClassByName("testa.odf");
        ASSERT_NE(m_class, nullptr);
        // A model of no meshes: the placeholder draws it and nothing shows.
        m_model = new Quarn3D_Database("placeholder", 1.0f);
        m_model->AddRef();
        m_keptModel = m_class->m_model;
        m_class->m_model = m_model;
        // Above the grid plane, in front of the camera.
        m_transform.SetRow(3, Vector3(0.0f, 50.0f, 300.0f));
        s_linePoints = 0;
        Quarn3D_SetScreenLineSink(&CountLine);
    }
    void TearDown() override {
        Quarn3D_SetScreenLineSink(nullptr);
        if (m_class) m_class->m_model = m_keptModel;
        if (m_model) m_model->Release();
        DrawingObjectWorld::TearDown();
    }
    GameObjectClass* m_class = nullptr;
    Quarn3D_Database* m_model = nullptr;
    Quarn3D_Database* m_keptModel = nullptr;
    Matrix34 m_transform = Matrix34Identity;
};

TEST_F(BuildPlaceholderWorld, TheLastColourStaysTheTeamColourAndTheModelIsGivenBack) {
    const int32_t references = m_model->GetRefCount();
    const Quarn3D_Color red{1.0f, 0.0f, 0.0f}, green{0.0f, 1.0f, 0.0f};
    DrawBuildPlaceholder(m_class, m_transform, red, 1.0f, false);
    EXPECT_FLOAT_EQ(m_engine->m_teamColor.r, 1.0f);
    DrawBuildPlaceholder(m_class, m_transform, green, 0.5f, false);
    EXPECT_FLOAT_EQ(m_engine->m_teamColor.r, 0.0f) << "not set back after the draw";
    EXPECT_FLOAT_EQ(m_engine->m_teamColor.g, 1.0f);
    EXPECT_EQ(m_model->GetRefCount(), references) << "the stack instance's reference went with it";
}

TEST_F(BuildPlaceholderWorld, OnlyAPlaceholderThatAsksDrawsAHeightLine) {
    const Quarn3D_Color white{1.0f, 1.0f, 1.0f};
    // The movement cursor's placeholder.
    DrawBuildPlaceholder(m_class, m_transform, white, 1.0f, false);
    EXPECT_EQ(s_linePoints, 0);
    // The construction rig's, the ship preview's and the feature's.
    DrawBuildPlaceholder(m_class, m_transform, white, 0.5f, true);
    EXPECT_GT(s_linePoints, 0);
}

TEST_F(BuildPlaceholderWorld, TheFeatureDrawsItsPendingPlaceholderOnlyInThePlayersView) {
    PlaceholderFeature& feature = GetPlaceholderFeature();
    feature.m_class = m_class;
    feature.m_transform = m_transform;
    feature.m_colour = Quarn3D_Color{0.0f, 0.0f, 1.0f};
    m_engine->m_teamColor = Quarn3D_Color{1.0f, 1.0f, 1.0f};
    feature.Render(m_camera, false);
    EXPECT_EQ(s_linePoints, 0);
    EXPECT_FLOAT_EQ(m_engine->m_teamColor.r, 1.0f);
    feature.Render(m_camera, true);
    EXPECT_GT(s_linePoints, 0);
    EXPECT_FLOAT_EQ(m_engine->m_teamColor.r, 0.0f);
    EXPECT_FLOAT_EQ(m_engine->m_teamColor.b, 1.0f);
    // A game opening forgets it.
    feature.GameOpenPreLoad();
    EXPECT_EQ(feature.m_class, nullptr);
}

}  // namespace

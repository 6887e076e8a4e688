// The pick of the game object under the mouse, on starter ships before a
// fixed camera: within 16 pixels by distance, beyond only through the
// model, and a fast ship kept for a moment after the mouse leaves it.
#include <gtest/gtest.h>

#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
// The fixture after the object records it uses.
#include "StarterGameFixture.h"
#include "object/GameObjectServices.h"
#include "scene/Quarn3D_Camera.h"
#include "ui/CursorObject.h"
#include "ui/UIFramework.h"
#include "rules/Terramap.h"

namespace {

class CursorPickTest : public StarterGameFixture {
protected:
    void SetUp() override {
        Enter("palisade_pick_");
        if (HasFatalFailure()) return;
        GetEntityPointerManager().GameOpenPreLoad();
        // A map big enough for the far ship: objects are kept inside its box.
        m_savedMap = GetTerramap();
        Terramap& map = GetTerramap();
        map.playMinX = map.playMinY = map.playMinZ = -20000.0f;
        map.playMaxX = map.playMaxY = map.playMaxZ = 20000.0f;
        UIFrameworkState& state = GetUIFrameworkState();
        state.screenRect = Rect2f(0.0f, 0.0f, 1024.0f, 768.0f);
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "PickCamera");
        m_camera->SetViewport(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        m_camera->SetFarPlane(30000.0f);
        m_camera->UpdateProjection();
        m_camera->SetTransform(Matrix34Identity);  // at the origin, looking along +z
        m_previousCamera = m_engine->SetCamera(m_camera);
        m_savedShowAll = GetGameObjectServices().showAll;
        GetGameObjectServices().showAll = [] { return true; };
        ResetCursorObject();
    }
    void TearDown() override {
        if (!m_entered) return;
        GameObject::DeleteAllObjects();
        GetEntityPointerManager().GameClose();
        ResetCursorObject();
        GetGameObjectServices().showAll = m_savedShowAll;
        GetTerramap() = m_savedMap;
        m_engine->SetCamera(m_previousCamera);
        delete m_camera;
        Leave();
    }
    GameObject* Ship(const Vector3& at) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("concord_cruiser.odf");
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        Matrix34 m = Matrix34Identity;
        m.SetRow(3, at);
        return c->BuildObject(m, 1, 0, nullptr, true, 0, 0.0f, 2, -1);
    }
    // The mouse dx pixels right of where the point projects.
    void MouseBeside(const Vector3& at, int dx) {
        const Vector2 p = m_camera->ProjectToScreen(at);
        GetUIFrameworkState().mouseX = int32_t(p.x) + dx;
        GetUIFrameworkState().mouseY = int32_t(p.y);
    }

    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Camera* m_previousCamera = nullptr;
    bool (*m_savedShowAll)() = nullptr;
    Terramap m_savedMap;
};

}  // namespace

TEST_F(CursorPickTest, FifteenPixelsPickByDistanceSeventeenOnlyThroughTheModel) {
    // Far off the ship is a few pixels wide: 17 pixels beside it misses.
    const Vector3 far(0.0f, 0.0f, 15000.0f);
    GameObject* distant = Ship(far);
    ASSERT_NE(distant, nullptr);
    MouseBeside(far, 15);
    PickCursorObject(0.016f);
    EXPECT_EQ(GetCursorObject(), distant);
    EXPECT_EQ(GetCursorHoverObject(), distant);
    ResetCursorObject();
    MouseBeside(far, 17);
    PickCursorObject(0.016f);
    EXPECT_EQ(GetCursorObject(), nullptr);
    GameObject::DeleteAllObjects();

    // Close by its hull fills the screen: 17 pixels from its centre lie on it.
    const Vector3 near(0.0f, 0.0f, 150.0f);
    GameObject* close = Ship(near);
    ASSERT_NE(close, nullptr);
    ResetCursorObject();
    MouseBeside(near, 17);
    PickCursorObject(0.016f);
    EXPECT_EQ(GetCursorObject(), close);
}

TEST_F(CursorPickTest, AFastShipIsKeptForATenthOfASecondAfterTheMouseLeaves) {
    const Vector3 at(0.0f, 0.0f, 15000.0f);
    GameObject* ship = Ship(at);
    ASSERT_NE(ship, nullptr);
    MouseBeside(at, 0);
    PickCursorObject(0.016f);
    ASSERT_EQ(GetCursorObject(), ship);
    EXPECT_FLOAT_EQ(GetCursorHoldTimer(), 0.1f);

    ship->m_velocity = Vector3(0.0f, 0.0f, 40.0f);
    MouseBeside(at, 300);
    PickCursorObject(0.05f);
    EXPECT_EQ(GetCursorObject(), ship) << "held";
    PickCursorObject(0.05f);
    EXPECT_EQ(GetCursorObject(), ship) << "held to the end of the tenth";
    PickCursorObject(0.016f);
    EXPECT_EQ(GetCursorObject(), nullptr) << "the hold is over";

    // A slow ship is let go at once.
    MouseBeside(at, 0);
    PickCursorObject(0.016f);
    ship->m_velocity = Vector3(0.0f, 0.0f, 4.0f);
    MouseBeside(at, 300);
    PickCursorObject(0.016f);
    EXPECT_EQ(GetCursorObject(), nullptr);
}

TEST_F(CursorPickTest, PickingDisabledPicksNothing) {
    const Vector3 at(0.0f, 0.0f, 2000.0f);
    ASSERT_NE(Ship(at), nullptr);
    MouseBeside(at, 0);
    SetCursorPickingEnabled(false);
    PickCursorObject(0.016f);
    EXPECT_EQ(GetCursorObject(), nullptr);
    SetCursorPickingEnabled(true);
    PickCursorObject(0.016f);
    EXPECT_NE(GetCursorObject(), nullptr);
}

// The game cameras over a small headless world: a map box, a profile, clocks
// the test moves by hand, and test objects to look at.
#pragma once

#include <gtest/gtest.h>

#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/MapCamera.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "object/ObjectFixture.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"

// Runs the game cameras on hand-set time with a profile that belongs to the fixture. SetUp lets
// ObjectWorld build first, then installs the clocks, map box, profile and team mask before it
// resets the cameras and makes the tactical one current. A test can then place a Target or choose
// a height mode. TearDown takes back the transport, clocks and profile before ObjectWorld goes.
class CameraWorld : public ObjectWorld {
protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        if (HasFatalFailure()) return;
        s_ms = 1000;
        s_seconds = 10.0f;
        // The lambdas capture nothing, so the clock values have to be static members. Statics
        // outlive a single test, which is why SetUp gives them fresh values.
        SetGameCameraClocks([] { return s_ms; }, [] { return s_seconds; });
        GetTerramap().Set(0.0f, -1000.0f, 0.0f, 8000.0f, 1000.0f, 8000.0f);
        m_savedProfile = g_pUserProfile;
        g_pUserProfile = &m_profile;
        GetGameObjectServices().localTeamMask = [] { return s_localMask; };
        s_localMask = 1;
        GetMapCamera().Reset();
        GetParabolicCamera().Reset();
        GetParabolicCamera().GameOpenPreLoad();
        TacticalCamera& tactical = GetTacticalCamera();
        tactical.GameOpenPreLoad();
        tactical.SetExternalControl(false, nullptr);
        tactical.Reset();
        tactical.Update(nullptr);
        GetGameCameraManager().SetCurrent(&tactical);
    }
    void TearDown() override {
        // m_transport dies with the fixture, so the session pointer to it is cleared first.
        Transport::SetSessionTransport(nullptr);
        GetTacticalCamera().GameClose();
        SetGameCameraClocks(nullptr, nullptr);
        g_pUserProfile = m_savedProfile;
        ObjectWorld::TearDown();
    }
    // A game object of the given radius, seen by the local team.
    TestObject* Target(const Vector3& at, float radius) {
        TestObject* o = Make("testa", "target", 1, at);
        if (!o) return nullptr;
        o->SetSphere(Sphere{Vector3Zero, radius});
        o->isVisible = 1;
        return o;
    }
    // The map's height mode through a local set-up.
    void SetHeightMode(int32_t mode) {
        Transport::SetSessionTransport(&m_transport);
        // The set-up is created on the first call only; a later call changes the mode in the same
        // one.
        if (!m_transport.GetGameSetup()) m_transport.CreateGameSetup(true, 0, 0);
        m_transport.GetGameSetup()->GetDetails().m_heightMode = mode;
    }

    static inline uint32_t s_ms = 0;
    static inline float s_seconds = 0.0f;
    static inline uint32_t s_localMask = 1;
    UserProfile m_profile;
    UserProfile* m_savedProfile = nullptr;
    TransportLocal m_transport;
    Quarn3D_Camera m_node{nullptr, nullptr, "node"};
};

// Uses EXPECT for each axis, so a miss on one still lets the others report.
inline void ExpectNear(const Vector3& a, const Vector3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

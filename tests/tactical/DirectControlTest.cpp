// The direct-control step of the proxy craft the player flies: the chase
// point of a skarn craft from its facing matrix, the flown transform taken
// whole at warp, the shown transform banked by the flight model from the
// player's inputs over the cycle's time step, and its log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "object/HoverCraftControlBase.h"
#include "object/SkarnControl.h"
#include "object/SmoothControl.h"
#include "rules/Race.h"
#include "core/Matrix34.h"
#include "services/ParameterDB.h"
#include "support/LogCapture.h"
#include "CraftProcessFixture.h"

using namespace craft_process_test;

namespace {

const Vector3 kStart(5000, 2500, 5000);
const Vector3 kFlown(5200, 2400, 4700);

const char kSkarnPhysics[] =
    "physics = \"skarn\"\ncombatSpeed = 20\nmaxShipSpeed = 40\nminShipSpeed = 10\nbraccelControlStiffness = "
    "4\n"
    "tooSlowToTurn = 1\nrotationAcceleration = 2\nmaxRotationSpeed = 0.25\nrotationStiffness = 9\n";

Matrix34 Rotation(float pitch, float yaw, float roll, const Vector3& at) {
    Matrix34 m = Matrix34Identity;
    Matrix34SetRotationEuler(m, pitch, yaw, roll);
    m.SetRow(3, at);
    return m;
}

float Roll(const Matrix34& m) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Matrix34GetEulerAngles(m, x, y, z);
    return z;
}

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

void ExpectNear(const Vector3& a, const Vector3& b, double tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

void ExpectOrthonormal(const Matrix34& m, const char* what) {
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(Dot(m.GetRow(r), m.GetRow(r)), 1.0, 1e-5) << what << " row " << r;
    EXPECT_NEAR(Dot(m.GetRow(0), m.GetRow(1)), 0.0, 1e-5) << what;
    EXPECT_NEAR(Dot(m.GetRow(0), m.GetRow(2)), 0.0, 1e-5) << what;
    EXPECT_NEAR(Dot(m.GetRow(1), m.GetRow(2)), 0.0, 1e-5) << what;
    // Right-handed as the flight model builds it: right = up x forward.
    const Vector3 r = Vector3Cross(m.GetRow(1), m.GetRow(2));
    EXPECT_GT(Dot(r, m.GetRow(0)), 0.99) << what;
}

class DirectControl : public CraftProcessWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        auto files = CraftProcessWorld::ExtraFiles();
        files.push_back({"odf/physics/flp_skarn.odf", kSkarnPhysics});
        files.push_back(
            {"odf/ships/skarnship.odf",
             "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nenginesLevel = 900\n"
             "physicsFile = \"flp_skarn.odf\"\n"});
        return files;
    }
    void SetUp() override {
        CraftProcessWorld::SetUp();
        s_yaw = s_pitch = 0.0f;
        s_offset = Vector3(0, 0, 100);
        CraftProcessServices& s = GetCraftProcessServices();
        s.isDirectControlProxy = [](const Craft&) { return true; };
        s.directControlInputs = [](const Craft&, float& yaw, float& pitch) {
            yaw = s_yaw;
            pitch = s_pitch;
        };
        s.directControlChaseOffset = [](const Craft&) { return s_offset; };
    }
    // A proxy on the smooth flight model: its flown transform at kFlown,
    // its shown transform as given.
    Craft* Proxy(const Matrix34& flown, const Matrix34& shown) {
        GameObject* o = Spawn("flyer.odf", 1, nullptr, kStart);
        EXPECT_TRUE(o && o->IsCraft());
        Craft* c = static_cast<Craft*>(o);
        c->m_directControlTransform = flown;
        c->SetTransform(shown);
        return c;
    }
    static SmoothControl& Smooth(Craft& c) { return *dynamic_cast<SmoothControl*>(c.GetControl()); }
    static void NextCase() {
        GameObject::DeleteAllObjects();
        MissionShutdown();
        MissionGameOpen();
        FindMissionClass("test");
    }

    static inline float s_yaw = 0.0f, s_pitch = 0.0f;
    static inline Vector3 s_offset;
};

// A skarn craft chases the offset in its facing matrix: the body turned back
// by the flight model's visual yaw offset, so it looks where it travels. Its
// transform is left to the flight model.
TEST_F(DirectControl, SkarnChasePointIsTheOffsetInTheFacingMatrix) {
    Race skarn(ParameterDB("no_such_race.odf"));
    std::snprintf(skarn.name, sizeof skarn.name, "%s", "skarn");
    const float kQuarter = 1.5707964f;
    struct Case {
        const char* name;
        float bodyYaw;
        float visualOffset;
        Vector3 along;  // where the chase point lies from the craft
    } cases[] = {
        {"no offset", 0.0f, 0.0f, Vector3(0, 0, 1)},
        {"a quarter to the right", 0.0f, kQuarter, Vector3(-1, 0, 0)},
        {"a quarter to the left", 0.0f, -kQuarter, Vector3(1, 0, 0)},
        {"half a turn", 0.0f, 2.0f * kQuarter, Vector3(0, 0, -1)},
        {"turned body, offset back to +z", kQuarter, kQuarter, Vector3(0, 0, 1)},
    };
    for (const Case& k : cases) {
        GameObject* o = Spawn("skarnship.odf", 1, nullptr, kStart);
        ASSERT_TRUE(o && o->IsCraft()) << k.name;
        Craft* c = static_cast<Craft*>(o);
        SkarnControl* control = dynamic_cast<SkarnControl*>(c->GetControl());
        ASSERT_NE(control, nullptr) << k.name;
        c->m_race = &skarn;
        c->SetTransform(Rotation(0.0f, k.bodyYaw, 0.0f, kStart));
        c->m_directControlTransform = Rotation(0.3f, 1.0f, 0.0f, kFlown);
        control->m_desiredRelativeFacing = k.visualOffset;
        const Matrix34 before = c->GetMatrix();
        Tick(0.1f);
        ExpectNear(P(c).SafeAnchor, kStart + k.along * 100.0f, 1e-3, k.name);
        EXPECT_EQ(std::memcmp(&before, &c->GetMatrix(), sizeof before), 0) << k.name;
        NextCase();
    }
}

// Other races: only the skarn flight model turns its facing matrix.
TEST_F(DirectControl, FacingMatrixOfOtherFlightModelsIsTheTransform) {
    Craft* c = Proxy(Rotation(0, 0, 0, kFlown), Rotation(0.2f, 0.5f, 0.1f, kStart));
    const Matrix34 f = c->GetFacingMatrix();
    EXPECT_EQ(std::memcmp(&f, &c->GetMatrix(), sizeof f), 0);
}

// While the warp effect runs the shown craft takes the flown transform
// whole, and chases the offset in it.
TEST_F(DirectControl, WarpingProxyTakesTheStoredTransform) {
    s_yaw = 1.0f;  // no bank at warp
    const Matrix34 flown = Rotation(0.2f, -0.8f, 0.3f, kFlown);
    Craft* c = Proxy(flown, Rotation(0, 0, 0, kStart));
    auto* control = dynamic_cast<HoverCraftControlBase*>(c->GetControl());
    ASSERT_NE(control, nullptr);
    control->m_warpEffectState = HoverCraftControlBase::WARP_EFFECT_UP;
    Tick(0.1f);
    EXPECT_EQ(std::memcmp(&flown, &c->GetMatrix(), sizeof flown), 0);
    Vector3 chase;
    Matrix34::TransformPoint(chase, s_offset, flown);
    ExpectNear(P(c).SafeAnchor, chase, 1e-4, "chase");
}

// Without input a level proxy takes the flown heading and position and
// stays level; it chases the offset in the flown transform.
TEST_F(DirectControl, ZeroInputKeepsHeadingAndPosition) {
    struct Case {
        const char* name;
        float pitch, yaw;
    } cases[] = {
        {"level, ahead", 0.0f, 0.0f},
        {"climbing, turned", 0.3f, 1.2f},
        {"diving, turned back", -0.4f, -2.5f},
    };
    for (const Case& k : cases) {
        const Matrix34 flown = Rotation(k.pitch, k.yaw, 0.0f, kFlown);
        Craft* c = Proxy(flown, Rotation(0, 0, 0, kStart));
        Tick(0.1f);
        const Matrix34& shown = c->GetMatrix();
        EXPECT_EQ(std::memcmp(&shown.m[3], &flown.m[3], sizeof shown.m[3]), 0) << k.name;
        ExpectNear(shown.GetRow(2), flown.GetRow(2), 1e-5, k.name);
        ExpectNear(shown.GetRow(1), flown.GetRow(1), 1e-5, k.name);
        EXPECT_NEAR(Roll(shown), 0.0f, 1e-5) << k.name;
        ExpectOrthonormal(shown, k.name);
        Vector3 chase;
        Matrix34::TransformPoint(chase, s_offset, flown);
        ExpectNear(P(c).SafeAnchor, chase, 1e-3, k.name);
        NextCase();
    }
}

// The player's inputs bank the shown craft by the flight model's amount for
// one cycle, over the cycle's time step; heading and position stay the
// flown craft's and the result stays orthonormal.
TEST_F(DirectControl, InputsBankByTheFlightModelsAmountOverTheCycle) {
    struct Case {
        const char* name;
        float yaw, pitch;
        float roll;  // of the shown craft before the cycle
        float dt;
    } cases[] = {
        {"turn right from level", 1.0f, 0.0f, 0.0f, 0.1f},
        {"turn left from level", -1.0f, 0.0f, 0.0f, 0.1f},
        {"turn right, half the cycle", 1.0f, 0.0f, 0.0f, 0.05f},
        {"turn and pitch", 0.5f, 0.8f, 0.0f, 0.1f},
        {"turn further into a bank", 1.0f, 0.0f, -0.05f, 0.1f},
        {"no input levels out", 0.0f, 0.0f, 0.1f, 0.1f},
    };
    float rightFull = 0.0f, rightHalf = 0.0f;
    for (const Case& k : cases) {
        s_yaw = k.yaw;
        s_pitch = k.pitch;
        const Matrix34 flown = Rotation(0.2f, 0.7f, 0.0f, kFlown);
        Craft* c = Proxy(flown, Rotation(0.2f, 0.7f, k.roll, kStart));
        const float startRoll = Roll(c->GetMatrix());
        const float expected = Smooth(*c).ApplyDirectControlBank(k.yaw, k.pitch, startRoll, k.dt);
        EXPECT_GT(std::fabs(expected - startRoll), 1e-5f) << k.name << ": the case must bank";
        Tick(k.dt);
        const Matrix34& shown = c->GetMatrix();
        EXPECT_NEAR(Roll(shown), expected, 2e-6) << k.name;
        ExpectNear(shown.GetRow(2), flown.GetRow(2), 1e-5, k.name);
        EXPECT_EQ(std::memcmp(&shown.m[3], &flown.m[3], sizeof shown.m[3]), 0) << k.name;
        ExpectOrthonormal(shown, k.name);
        if (std::strcmp(k.name, "turn right from level") == 0) rightFull = Roll(shown);
        if (std::strcmp(k.name, "turn right, half the cycle") == 0) rightHalf = Roll(shown);
        NextCase();
    }
    // The amount follows the cycle's time step.
    EXPECT_NEAR(rightHalf * 2.0f, rightFull, 1e-6f);
}

// Many cycles of banking keep the shown transform a rotation, and the same
// inputs give bit-identical transforms and chase points.
TEST_F(DirectControl, SameInputsGiveBitIdenticalTransforms) {
    Matrix34 shown[2];
    Vector3 chase[2];
    for (int run = 0; run < 2; ++run) {
        Craft* c = Proxy(Rotation(0.1f, -1.3f, 0.0f, kFlown), Rotation(0, 0, 0, kStart));
        for (int cycle = 0; cycle < 200; ++cycle) {
            s_yaw = cycle < 120 ? 1.0f : -0.5f;
            s_pitch = cycle % 3 == 0 ? 0.4f : 0.0f;
            Tick(0.033f);
        }
        shown[run] = c->GetMatrix();
        chase[run] = P(c).SafeAnchor;
        ExpectOrthonormal(shown[run], "after 200 cycles");
        NextCase();
    }
    EXPECT_EQ(std::memcmp(&shown[0], &shown[1], sizeof shown[0]), 0);
    EXPECT_EQ(std::memcmp(&chase[0], &chase[1], sizeof chase[0]), 0);
}

// The banking lines before and after the flight model's step; i marks a
// shown roll that flipped while the flown craft is level.
TEST_F(DirectControl, BankingLinesOnTheLogChannel) {
    LogSource* channel = LogCapture::FindSource("LOG_DCBANK");
    ASSERT_NE(channel, nullptr);
    {
        Proxy(Rotation(0, 0, 0, kFlown), Rotation(0, 0, 0, kStart));
        LogCapture capture({channel});
        Tick(0.1f);
        const std::string text = capture.Finish();
        EXPECT_THAT(text, ::testing::HasSubstr("Before: pitch: 0.0000\t yaw: 0.0000\t roll: 0.0000\t pitch2: "
                                               "0.0000\t yaw2: 0.0000\t roll2: 0.0000\t i:0\n"));
        EXPECT_THAT(text, ::testing::HasSubstr("After2: pitch: 0.0000\t yaw: 0.0000\t roll: 0.0000\t pitch2: "
                                               "0.0000\t yaw2: 0.0000\t roll2: 0.0000\n"));
        NextCase();
    }
    {
        Proxy(Rotation(0.25f, 0.5f, 0, kFlown), Rotation(0, 0, 2.5f, kStart));
        LogCapture capture({channel});
        Tick(0.1f);
        const std::string text = capture.Finish();
        EXPECT_THAT(text, ::testing::HasSubstr("Before: pitch: 0.2500\t yaw: 0.5000\t roll: 0.0000\t pitch2: "
                                               "0.0000\t yaw2: 0.0000\t roll2: 2.5000\t i:1\n"));
        EXPECT_THAT(text, ::testing::HasSubstr("After2: pitch: 0.2500\t yaw: 0.5000\t roll: 0.0000\t pitch2: "
                                               "0.2500\t yaw2: 0.5000\t roll2: "));
    }
}

}  // namespace

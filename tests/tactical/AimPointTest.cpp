// The movement step hands its aim point to the flight control to rewrite
// only while the alternative goal-point switch is on (the goal is the path
// step's current point, the aim point its next one), and the control notes
// each goal it is sent.
#include <gtest/gtest.h>

#include "object/ControlInterface.h"
#include "services/GameClock.h"
#include "tactical/CraftProcess.h"
#include "CraftProcessFixture.h"

using namespace craft_process_test;

namespace {

// Flattens the aim point to the goal's height and keeps what it was told.
class AimRecorder : public ControlInterface {
public:
    void ClearGoals() override {}
    void TrackWarpTarget(const Vector3& point) override {
        ++noted;
        notedGoal = point;
    }
    bool IsWarpEffectActive() const override { return false; }
    float GetArrivalDistanceSquared() const override { return 0.0f; }
    void AdjustPathStep(ControlPathStep& step) override {
        ++adjusted;
        given = step;
        step.next.y = step.current.y;
    }
    void SetDesiredDirection(const Vector3&) override {}
    void SetDesiredVelocity(const Vector3&, float) override {}
    void SetDesiredSpeed(float) override {}
    void GoTo(const ControlGoToStep& step) override {
        ++goTos;
        last = step;
    }
    void SetDesiredDisplacement(const Vector3&) override {}
    void FacePoint(const Vector3&) override {}
    void RequestFacingSnap() override {}
    Vector3 GetHeading() const override { return Vector3(0.0f, 0.0f, 1.0f); }
    void SetHeading(const Vector3&, const Vector3&) override {}
    void Simulate(float) override {}
    void Reset() override {}
    void RefreshAttitude() override {}

    int adjusted = 0, goTos = 0, noted = 0;
    Vector3 notedGoal;
    ControlPathStep given{};
    ControlGoToStep last{};
};

class AimPoint : public CraftProcessWorld {
protected:
    void SetUp() override {
        CraftProcessWorld::SetUp();
        GameClockReset(100.0f);
        m_saved = cfg_useAltGoalPointModification;
    }
    void TearDown() override {
        cfg_useAltGoalPointModification = m_saved;
        CraftProcessWorld::TearDown();
    }
    int m_saved = 0;
};

TEST_F(AimPoint, TheControlRewritesTheAimPointOnlyWhileTheSwitchIsOn) {
    const Vector3 start(5000, 2500, 5000), goal(5000, 2800, 5600);
    for (const int on : {0, 1}) {
        SCOPED_TRACE(on);
        cfg_useAltGoalPointModification = on;
        GameObject* o = Spawn("flyer.odf", 1, nullptr, start);
        ASSERT_TRUE(o && o->IsCraft());
        Craft* c = static_cast<Craft*>(o);
        c->SetImpulseSpeed(1.0f);
        auto* recorder = new AimRecorder;
        delete c->m_control;
        c->m_control = recorder;
        c->SetCommand(AiCmdInfo(CMD_GO, goal, 0, false));
        c->ResetControl(0.033f);
        Tick(0.033f);
        ASSERT_GE(recorder->goTos, 1);
        // The control notes the goal of every request it is sent.
        EXPECT_GE(recorder->noted, recorder->goTos);
        EXPECT_EQ(recorder->notedGoal.z, recorder->last.arrival.z);
        if (!on) {
            EXPECT_EQ(recorder->adjusted, 0);
            EXPECT_GT(recorder->last.lookAhead.y, start.y) << "the aim climbs toward the goal";
        } else {
            ASSERT_GE(recorder->adjusted, 1);
            EXPECT_EQ(recorder->given.current.x, recorder->last.arrival.x);
            EXPECT_EQ(recorder->given.current.y, recorder->last.arrival.y);
            EXPECT_EQ(recorder->given.current.z, recorder->last.arrival.z);
            EXPECT_EQ(recorder->last.lookAhead.y, recorder->last.arrival.y) << "the rewritten aim went out";
            EXPECT_EQ(recorder->last.lookAhead.z, recorder->given.next.z);
        }
        GameObject::DeleteAllObjects();
        MissionShutdown();
        MissionGameOpen();
        FindMissionClass("test");
    }
}

}  // namespace

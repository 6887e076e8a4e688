// The scripting table's craft switches, searches, voice-overs, fades and
// input callback on the starter skirmish, headless, every call through the
// table a module is handed; the scripts a fade or a voice-over holds step
// again only when the held time has passed in the rule engine's tick.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "mission/AiMission.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "mission/ScriptUtils.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/RuleObjects.h"
#include "program/ProgramWiring.h"
#include "rules/RtsConfig.h"
#include "services/SaveFolder.h"
#include "tactical/AI.h"
#include "ui/OverlayText.h"
#include "ui/ScriptInputCallbacks.h"
#include "world/RenderFrame.h"

extern int cfg_SkipVO;

namespace {

const PalScriptTable& T() { return GetScriptTable(); }

int s_steps = 0;
void CountStep(PalPtr) { ++s_steps; }

int s_callbackCalls = 0;
int32_t FalseAtOnce() {
    ++s_callbackCalls;
    return 0;
}

class ScriptEffectsSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_scripteffects_");
        if (HasFatalFailure()) return;
        InstallProgramHooks();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        GetGlobalAI()->DisableTeamAI(2);
    }
    void TearDown() override {
        cfg_SkipVO = 0;
        if (m_entered) {
            LeaveSkirmish();
            m_paths.clear();
        }
        for (AiPath* p : m_paths) delete p;
    }
    AiPath* Path(const char* name, std::initializer_list<Vector3> points) {
        AiPath* p = new AiPath(name);
        for (const Vector3& v : points) p->AppendPoint(v);
        m_paths.push_back(p);
        return p;
    }
    static void Cycles(int n) {
        for (int i = 0; i < n; ++i) g_Program.GameCycle(33);
    }
    // A script on WORLD that counts its steps (one step per tick, repeated).
    static script* CountingScript() {
        script* s = GetWorldCharacter().NewScript("counting");
        for (int i = 0; i < 400; ++i) s->AddStep(&CountStep);
        return s;
    }
    std::vector<AiPath*> m_paths;
};

TEST_F(ScriptEffectsSkirmish, TargetableBitsPathPointSearchesAndVisibleHostiles) {
    std::vector<Craft*> mine = TeamCrafts(1);
    std::vector<Craft*> theirs = TeamCrafts(2);
    ASSERT_GE(mine.size(), 2u);
    ASSERT_FALSE(theirs.empty());
    Craft& a = *mine[0];
    Craft& b = *mine[1];
    const uint32_t before = a.ignoredAsTargetFlags;
    EXPECT_EQ(T().SetTargetableByTeam(a.GetHandle(), 2, 0), static_cast<GameObject*>(&a));
    EXPECT_EQ(a.ignoredAsTargetFlags, before | 4u);
    T().SetTargetableByTeam(a.GetHandle(), 2, 1);
    EXPECT_EQ(a.ignoredAsTargetFlags, before & ~4u);
    T().SetTargetableByTeam(a.GetHandle(), 40, 0);  // no such bit
    T().SetTargetableByTeam(a.GetHandle(), -1, 0);
    EXPECT_EQ(a.ignoredAsTargetFlags, before & ~4u);

    // Three points: one on each craft and one far off. Beyond the end the
    // last point is measured from, before the start the first.
    const Vector3 far = a.GetPosition() + Vector3(0.0f, 30000.0f, 0.0f);
    Path("p", {a.GetPosition(), far, b.GetPosition()});
    EXPECT_EQ(T().FindNearestCraftToPathPoint("p", 99), b.GetHandle());
    EXPECT_EQ(T().FindNearestCraftToPathPoint("p", 2), b.GetHandle());
    EXPECT_EQ(T().FindNearestCraftToPathPoint("p", -5), a.GetHandle());
    EXPECT_EQ(T().FindNearestCraftToPathPoint("no such path", 0), 0u);

    // An enemy beside the craft: found only while team 1 sees it.
    Craft& enemy = *theirs[0];
    enemy.SetPosition(a.GetPosition() + Vector3(150.0f, 0.0f, 0.0f));
    enemy.isVisible |= 1u << 1;
    EXPECT_EQ(T().FindNearestVisibleHostile(a.GetHandle(), 1000.0f), enemy.GetHandle());
    enemy.isVisible &= ~(1u << 1);
    EXPECT_NE(T().FindNearestVisibleHostile(a.GetHandle(), 1000.0f), enemy.GetHandle());
    EXPECT_EQ(T().FindNearestVisibleHostile(a.GetHandle(), 1000.0f), 0u)
        << "no other hostile stands within 1000 of the craft at the start";
}

TEST_F(ScriptEffectsSkirmish, TheNearestStarbaseIsTheTeamsOwnOrAnyAndAMissingObjectFindsNone) {
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_FALSE(mine.empty());
    const uint32_t own = T().FindNearestStarbase(mine[0]->GetHandle(), 1);
    ASSERT_NE(own, 0u) << "team 1 starts with a starbase";
    EXPECT_EQ(T().IsStarbase(own), 1);
    EXPECT_EQ(T().GetObjectControllingTeam(own), 1);
    const uint32_t enemy = T().FindNearestStarbase(mine[0]->GetHandle(), 2);
    EXPECT_NE(enemy, 0u);
    EXPECT_NE(enemy, own);
    EXPECT_EQ(T().FindNearestStarbase(0, -1), 0u);
    EXPECT_EQ(T().IsStarbase(mine[0]->GetHandle()), 0);
}

// Gates by their class: a sensor array nearer than any gate is passed over,
// the searcher itself never counts, and a removed gate is gone.
TEST_F(ScriptEffectsSkirmish, TheNearestFarvaultGateIsFoundByItsClassAndNotTheSensorArrayNearer) {
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_FALSE(mine.empty());
    const uint32_t from = mine[0]->GetHandle();
    EXPECT_EQ(T().FindNearestFarvaultGate(from), 0u) << "the starter map has no gate";
    const uint32_t sensor = T().CreateNearObject("concord_sensorarray", 1, from, 0.0f, 0.0f, 300.0f);
    const uint32_t nearGate = T().CreateNearObject("concord_farvaultgate", 1, from, 0.0f, 0.0f, 900.0f);
    const uint32_t farGate = T().CreateNearObject("concord_farvaultgate", 2, from, 0.0f, 0.0f, 2500.0f);
    ASSERT_TRUE(sensor && nearGate && farGate) << "the gate or the sensor array was not built";
    EXPECT_EQ(T().FindNearestFarvaultGate(from), nearGate);
    EXPECT_EQ(T().FindNearestFarvaultGate(sensor), nearGate);
    EXPECT_EQ(T().FindNearestFarvaultGate(nearGate), farGate) << "a gate is not its own nearest";
    T().RemoveObject(nearGate);
    EXPECT_EQ(T().FindNearestFarvaultGate(from), farGate);
    EXPECT_EQ(T().FindNearestFarvaultGate(0), 0u);
    EXPECT_EQ(T().FindNearestFarvaultGate(0xdead), 0u);
}

// The renderer's object culling distance starts at the constant the game
// read; a script sets it, the reset and the next world load give the
// constant back, and a value that is no number is refused.
TEST_F(ScriptEffectsSkirmish, TheObjectCullingDistanceIsSetResetAndBackAtTheConstantAfterALoad) {
    EXPECT_FLOAT_EQ(g_objectCullingDistance, cfgOBJECT_CULLING_DISTANCE);
    T().SetObjectCullingDistance(350.0f);
    EXPECT_FLOAT_EQ(g_objectCullingDistance, 350.0f);
    T().SetObjectCullingDistance(std::nanf(""));
    EXPECT_FLOAT_EQ(g_objectCullingDistance, 350.0f);
    T().ResetObjectCullingDistance();
    EXPECT_FLOAT_EQ(g_objectCullingDistance, cfgOBJECT_CULLING_DISTANCE);
    T().SetObjectCullingDistance(5000.0f);
    ResetScriptUtils();
    EXPECT_FLOAT_EQ(g_objectCullingDistance, cfgOBJECT_CULLING_DISTANCE);
}

TEST_F(ScriptEffectsSkirmish, AVoiceOverHoldsItsLengthInGameTimeAndNoneAfterTheEndOrWhenSkipped) {
    // 0.15 s of 22050 Hz mono: its header says so whatever the device plays.
    const char* line = "s_fle02_skarnspotted_01.wav";
    script* held = CountingScript();
    s_steps = 0;
    const int32_t stream = T().PlayVoiceOver(held, line, held);
    ASSERT_GE(stream, 1);
    EXPECT_EQ(T().IsVoiceOverDone(stream), 0);
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_INVALID_POINT) << "a save would lose the held script";
    Cycles(4);  // 0.132 s
    EXPECT_EQ(s_steps, 0) << "the script stepped while the voice held it";
    EXPECT_EQ(T().IsVoiceOverDone(stream), 0);
    Cycles(1);  // 0.165 s
    EXPECT_EQ(T().IsVoiceOverDone(stream), 1);
    EXPECT_EQ(s_steps, 1) << "released in the tick, the script steps in the same tick";
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_NONE);
    // Numbers grow and are never reused.
    const int32_t next = T().PlayVoiceOver(held, line, nullptr);
    EXPECT_EQ(next, stream + 1);
    T().StopVoiceOver(next);
    EXPECT_EQ(T().IsVoiceOverDone(next), 1);

    EXPECT_EQ(T().PlayVoiceOver(held, "no_such_line.wav", held), -1);
    EXPECT_EQ(T().PlayVoiceOver(held, "..\\config.cfg", nullptr), -1);
    cfg_SkipVO = 1;
    EXPECT_EQ(T().PlayVoiceOver(held, line, nullptr), -1);
    cfg_SkipVO = 0;
    SetMissionSucceeded(1e6f);
    EXPECT_EQ(T().PlayVoiceOver(held, line, held), -1) << "a held voice-over after the mission's end";
    EXPECT_EQ(held->GetHoldCount(), 0);
}

TEST_F(ScriptEffectsSkirmish, AFadeOutReleasesItsScriptAtItsDelayAndDurationInGameTime) {
    script* held = CountingScript();
    s_steps = 0;
    T().FadeScreenOut(held, 2.0f, 1.0f, 0, held);
    EXPECT_EQ(GetScreenFade().GetMode(), ScreenFade::kToCover);
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_INVALID_POINT);
    // 3 s of 33 ms cycles: the 91st passes 3.0 s.
    Cycles(90);
    EXPECT_EQ(s_steps, 0);
    EXPECT_EQ(held->GetHoldCount(), 1);
    Cycles(1);
    EXPECT_EQ(held->GetHoldCount(), 0);
    EXPECT_EQ(s_steps, 1);
    EXPECT_EQ(T().ClearScreenFade(), 0);
    EXPECT_EQ(GetScreenFade().GetMode(), ScreenFade::kOff);

    // A script deleted while a fade holds it is not touched after.
    script* gone = CountingScript();
    T().FadeScreenIn(gone, 0.5f, 0.0f, 1, gone);
    GetWorldCharacter().DeleteScripts();
    Cycles(20);
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_NONE);
}

TEST_F(ScriptEffectsSkirmish, AnInputCallbackFalseAtOnceIsNeverCalledAgain) {
    s_callbackCalls = 0;
    T().SetInputCallback(reinterpret_cast<PalPtr>(&FalseAtOnce));
    for (int i = 0; i < 5; ++i) GetScriptInputCallbacks().PreUpdate(0.033f);
    EXPECT_EQ(s_callbackCalls, 1);
    EXPECT_EQ(GetScriptInputCallbacks().GetCallback(), nullptr);
}

}  // namespace

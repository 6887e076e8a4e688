// The scripting table's first families as a module sees them: every slot
// up to the queries is bound (but the two that wait on the special
// weapons), the variable factories make what the rule engine holds, and a
// team outside the table gives the missing value without a game.
#include <gtest/gtest.h>

#include <cmath>

#include "mission/ScriptApi.h"
#include "mission/ScriptInterfaceImp.h"
#include "mission/ScriptTable.h"
#include "object/HotVariables.h"

namespace {

const PalScriptTable& T() { return GetScriptTable(); }

TEST(ScriptInterfaceTable, EverySlotUpToTheQueriesIsBoundButTheTwoThatWaitOnTheSpecialWeapons) {
    for (int32_t slot = 0; slot <= 134; ++slot) {
        const bool waits = slot == 88 || slot == 89;
        EXPECT_EQ(IsScriptSlotBound(slot), !waits) << slot << " " << GetScriptSlotName(slot);
    }
}

// The orders and the world slots: every one bound.
TEST(ScriptInterfaceTable, EveryOrderAndWorldSlotIsBound) {
    for (int32_t slot = 135; slot <= 239; ++slot) {
        EXPECT_TRUE(IsScriptSlotBound(slot)) << slot << " " << GetScriptSlotName(slot);
    }
}

TEST(ScriptInterfaceTable, TheFactoriesMakeTheirVariablesWithTheirFirstValues) {
    const int32_t made = MadeVariableCount();
    PalPtr i = T().NewHotInt("i");
    PalPtr t = T().NewTimerInt("t");
    PalPtr f = T().NewHotFloat("f");
    PalPtr d = T().NewDirtyInt("d");
    ASSERT_TRUE(i && t && f && d);
    EXPECT_EQ(T().hot_int_GetValue(i), -1);
    EXPECT_EQ(T().hot_int_GetValue(t), 0);
    EXPECT_EQ(T().hot_float_GetValue(f), -1.0f);
    EXPECT_TRUE(static_cast<hot_type*>(d)->IsOnDirtyList()) << "a dirty int is listed from the start";
    EXPECT_EQ(MadeVariableCount(), made + 4);
    T().DeleteHotInt(nullptr);
    EXPECT_EQ(MadeVariableCount(), made + 4) << "deleting null does nothing";
    T().DeleteHotInt(i);
    T().DeleteTimerInt(t);
    T().DeleteHotFloat(f);
    T().DeleteDirtyInt(d);
    EXPECT_EQ(MadeVariableCount(), made);
    EmptyDirtyList();
}

TEST(ScriptInterfaceTable, TheBuiltInVariablesLiveForTheRunAndTheCutSceneOnesStartAt0) {
    EXPECT_EQ(T().GetCineractiveCancelVar(), static_cast<hot_type*>(&GetCineractiveCancelVariable()));
    EXPECT_EQ(T().GetCineractiveDoneVar(), static_cast<hot_type*>(&GetCineractiveDoneVariable()));
    EXPECT_EQ(T().hot_int_GetValue(T().GetCineractiveCancelVar()), 0);
    EXPECT_EQ(T().hot_int_GetValue(T().GetCineractiveDoneVar()), 0);
    PalPtr each[] = {T().GetTeamHolderCountVar1(), T().GetTeamHolderCountVar8(), T().GetTeamStrengthVar1(),
                     T().GetTeamStrengthVar8(),    T().GetTeamWarpVar1(),        T().GetTeamWarpVar8(),
                     T().GetSelectionCountVar()};
    for (PalPtr p : each) EXPECT_NE(p, nullptr);
    EXPECT_NE(T().GetTeamWarpVar1(), T().GetTeamWarpVar2());
    EXPECT_EQ(T().GetTeamWarpVar3(), T().GetTeamWarpVar3()) << "the same variable on every call";
}

// Without a game: no AI, no transport, no teams; the missing values.
TEST(ScriptInterfaceTable, WithoutAGameEverySlotAnswersItsMissingValue) {
    EXPECT_EQ(T().GetCommandPoints(1), 0.0f);
    for (int32_t team = 0; team <= 8; ++team) EXPECT_EQ(T().GetTeamReserveValue(team), 0.0f) << team;
    EXPECT_EQ(T().IsTeamAIControlled(2), 0);
    EXPECT_EQ(T().EnableTeamAI(2), 0);
    EXPECT_EQ(T().GetObjectControllingTeam(12345), 0);
    EXPECT_EQ(T().GetCrew(12345), -1.0f);
    EXPECT_EQ(T().IsDerelict(12345), 1);
    EXPECT_EQ(T().IsNotGameObject(12345), 1);
    EXPECT_EQ(T().GetWeaponsState(12345), -2.0f);
    EXPECT_GT(T().GetPathPointDistance("none", 0, "none", 1), 1e29f);
    EXPECT_EQ(T().FindNearestObject(nullptr, -1.0f, -1, nullptr, -1, 0, 0, 0), 0u);
    EXPECT_EQ(T().GetObjectDistance(nullptr, nullptr), 1e30f);
    T().SetTeamAIControlled(nullptr, nullptr);
    EXPECT_EQ(T().GetFirstCraft(), 0u);
    EXPECT_EQ(T().GetNextCraft(), 0u);
}

}  // namespace

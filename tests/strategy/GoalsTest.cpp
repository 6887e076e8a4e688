// Goals, agents, squads and plans of a computer team on a small synthetic
// world (an 8000-unit playable box, crafts of a data tree of the test's
// own, the AI with its nine team records) under a fixed profile: each
// kind's table, needs, utility (integers first, then single precision in
// the table's order, BAD_UTILITY past int32), validity and agent scores;
// plans' means and order; agents leaving; goal generation and the
// scheduler's record in both save forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "strategy/AIP.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/Agent.h"
#include "strategy/Goal.h"
#include "strategy/GoalKinds.h"
#include "strategy/Scheduler.h"
#include "strategy/Squad.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "support/LogCapture.h"
#include "support/SavedText.h"
#include "support/TempDataTree.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "strategy/GoalsWorld.h"

namespace {

// ---- the kinds ----

TEST_F(GoalsWorld, EachKindHasItsCodeCategoryWeightsFlagsAndName) {
    // One row per kind that MakeGoal can build. Kind 6 has a name but no goal class, so it is
    // tested apart below.
    const struct {
        int32_t kind, category;
        float w[3];
        // Whether Execute may run before the minimum force is committed; the satisfaction test
        // further down shows defend doing so and explore refusing.
        bool unsatisfied;
        int32_t keep;
        const char* name;
    } rows[] = {
        {1, 1, {1, 0, 0}, false, 1, "ATTACK_BASE"}, {2, 1, {1, 1, 0}, false, 1, "ATTACK"},
        {3, 2, {0, 1, 0}, true, 1, "DEFEND"},       {4, 2, {0, 1, 1}, true, 0, "ESCORT"},
        {5, 3, {1, 0, 1}, false, 1, "EXPLORE"},     {7, 1, {1, 0, 0}, false, 1, "PLANET_CAPTURE"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<VXGoal> g(MakeGoal(r.kind));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->kind, r.kind);
        EXPECT_EQ(g->category, r.category);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g->GetWeights()[i], r.w[i]);
        EXPECT_EQ(g->MayExecuteUnsatisfied(), r.unsatisfied);
        EXPECT_EQ(g->keep, r.keep);
        // A new goal starts at BAD_UTILITY, so it cannot be taken for a rated one before
        // ComputeUtility has run.
        EXPECT_EQ(g->utility, BAD_UTILITY);
        // GetTypeName writes into the caller's buffer, which must hold kNameSize characters.
        char name[Goal::kNameSize];
        g->GetTypeName(name);
        EXPECT_STREQ(name, r.name);
    }
    EXPECT_EQ(MakeGoal(0), nullptr) << "NULL makes no goal";
    EXPECT_EQ(MakeGoal(6), nullptr) << "RESOURCE makes no goal";
    EXPECT_EQ(MakeGoal(8), nullptr);
    EXPECT_STREQ(Goal::TypeName(6), "RESOURCE");
}

// Needs are tested on goals without a target, so the strengths come from the painted cell and the
// counts from the fixed profile. The three attacking kinds share one row of numbers, while defend
// and escort accept a single ship.
TEST_F(GoalsWorld, NeedsComeFromTheThreatAndTheProfilesForceSizes) {
    Paint(P, Cells{});
    const struct {
        int32_t kind;
        int32_t minCount, maxCount;
        float minStrength, maxStrength;
    } rows[] = {
        {1, 2, 6, 10.0f, 40.0f},
        {2, 2, 6, 10.0f, 40.0f},
        {7, 2, 6, 10.0f, 40.0f},
        {3, 1, 4, 10.0f, 40.0f},
        {4, 1, 3, 10.0f, 40.0f},
        // Explore: the minimum count alone.
        {5, 1, 0, 0.0f, 0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(Goal::TypeName(r.kind));
        auto g = MakeGoalAt(r.kind, P);
        // The force fields are filled by SetNeeds alone; a goal that skips it keeps a zero minimum
        // and so counts as satisfied at once.
        g->SetNeeds();
        EXPECT_EQ(g->minimumForce.count, r.minCount);
        EXPECT_EQ(g->maximumForce.count, r.maxCount);
        EXPECT_EQ(g->minimumForce.strength, r.minStrength);
        EXPECT_EQ(g->maximumForce.strength, r.maxStrength);
        // No kind asks for a value, so only count and strength can hold a goal back.
        EXPECT_EQ(g->minimumForce.value, 0.0f);
    }
}

// Integers -3 x 4 + 2 x 1 = -10 first; then each kind's terms in the
// table's order; Dh = 1 adds the perimeter's 1000.
TEST_F(GoalsWorld, EachKindsUtilityIsItsTermsOfTheMapAndTheProfile) {
    Craft* target = Make(fighter, 1, P);
    // The seen mask has one bit per team. Without the bit for kTeam the attack row would come out
    // as BAD_UTILITY instead of 1085.
    target->seen |= 1u << kTeam;
    Paint(P, Cells{});
    // Each sum can be checked by hand. Attack, for example, is -10 + 10 + 7 + 18 + 10 + 50 + 1000
    // = 1085, and planet capture reaches 1054.5, which is cut to 1054.
    const struct {
        int32_t kind;
        int32_t utility;
        const char* sum;
    } rows[] = {
        {1, 1207, "-10 + 2.5x4 + 3x50 + 1x7 + 10x5 + 1000"},
        {2, 1085, "-10 + 2.5x4 + 1x7 + 6x3 + 20x0.5 + 10x5 + 1000"},
        {3, 1095, "-10 - 2.5x4 + 2x40 + 1x7 + 6x3 + 20x0.5 + 1000"},
        {4, 1050, "-10 + 60 + 1000"},
        {5, 1058, "-10 + 1x90 - 2x11 + 1000"},
        {7, 1054, "-10 + 2.5x4 + 3x0.5 + 6x0.5 + 10x5 + 1000, truncated"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sum);
        // Explore and defend are rated on the bare position; the other kinds get the enemy craft
        // as their target.
        auto g = MakeGoalAt(r.kind, P, r.kind == 5 || r.kind == 3 ? 0 : target->GetHandle());
        EXPECT_EQ(g->ComputeUtility(), r.utility);
        // ComputeUtility both returns the result and stores it in the goal, and the two must agree
        // here.
        EXPECT_EQ(g->utility, r.utility) << "stored";
    }
    // Off the perimeter, without deaths: the defend goal loses 1000 and
    // gains back the 10 the deaths took.
    Cells far;
    far.Dh = 2;
    far.Dt = 0.0;
    Paint(P, far);
    // The sum is 107: 1095 less the perimeter's 1000, plus the 10 that the deaths took, plus 2
    // more.
    EXPECT_EQ(MakeGoalAt(3, P)->ComputeUtility(), 2 - 12 + 80 + 7 + 18 + 10 + 2);
}

TEST_F(GoalsWorld, TermsAfterTheIntegersAddInSinglePrecisionAndPastInt32TheUtilityIsBad) {
    // With Ex at zero the 2 x 11 term drops out, which leaves the integers, the exploration
    // priority and the perimeter.
    Cells c;
    c.Ex = 0;
    Paint(P, c);
    // -10 + 2^25 is 33554422, which single precision rounds to 33554424;
    // the perimeter's 1 is then lost too. Double precision gives 33554423.
    Profile().exploration_priority = 33554432;
    Profile().perimeter_priority = 1;
    // Floats between 2^24 and 2^25 lie 2 apart. Adding 1 to 33554422 gives 33554423, halfway
    // between two floats, and rounding to even picks 33554424. A change to double, or to another
    // order of the terms, would show up here.
    EXPECT_EQ(MakeGoalAt(5, P)->ComputeUtility(), 33554424);

    // Each row spoils one profile value so that the sum no longer fits an int32. In the first,
    // 2147483647 becomes 2147483648 as a float, and the -10 is too small to bring it back. NaN and
    // infinity have no integer value at all, so they must be caught before the conversion.
    const struct {
        const char* rule;
        void (*set)(AIPFlatData&);
        int32_t kind;
    } rows[] = {
        {"a term past int32", [](AIPFlatData& v) { v.exploration_priority = 2147483647; }, 5},
        {"the integer terms past int32",
         [](AIPFlatData& v) { v.distance_from_enemy_priority_modifier = 2147483647; }, 5},
        {"a NaN modifier", [](AIPFlatData& v) { v.m_threatModifier = std::nan(""); }, 3},
        {"an infinite modifier",
         [](AIPFlatData& v) { v.m_threatModifier = std::numeric_limits<double>::infinity(); }, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rule);
        // The profile is shared by the rows, so each works on a saved copy's original and restores
        // it before the next.
        AIPFlatData saved = Profile();
        r.set(Profile());
        auto g = MakeGoalAt(r.kind, P);
        EXPECT_EQ(g->ComputeUtility(), BAD_UTILITY);
        EXPECT_EQ(g->utility, BAD_UTILITY);
        Profile() = saved;
    }
}

// Being undetected is a passing state: the rating is refused, but the goal stays valid and keeps
// its last stored utility, so it can be rated again once the target is seen.
TEST_F(GoalsWorld, AnAttackOnAnUndetectedTargetIsBadForTheRatingButKeepsItsStoredUtility) {
    Craft* target = Make(fighter, 1, P);
    Paint(P, Cells{});
    // The goal starts away from the target on purpose, so the later check on x can only pass if
    // ComputeUtility moved it.
    auto g = MakeGoalAt(2, Vector3(10.0f, 0.0f, 10.0f), target->GetHandle());
    g->utility = 777;
    EXPECT_EQ(g->ComputeUtility(), BAD_UTILITY);
    EXPECT_EQ(g->utility, 777) << "the stored utility stays";
    EXPECT_EQ(g->position.x, P.x) << "the goal followed its target";
    EXPECT_FALSE(g->IsInvalid()) << "undetected is not invalid";
    target->seen |= 1u << kTeam;
    EXPECT_EQ(g->ComputeUtility(), 1085);
    // Its agents score BAD + the distance term + 1 while the target hides.
    target->seen = 0;
    // The craft stands 100 units from the goal, which at the modifier of 0.5 gives the 50 in the
    // expected score. The sum starts from BAD_UTILITY, so it stays far below the score of any
    // normally rated goal.
    Craft* mine = Make(fighter, kTeam, P + Vector3(100.0f, 0.0f, 0.0f));
    EXPECT_EQ(g->ScoreAgent(*AgentFor(*mine)), BAD_UTILITY + 50 + 1);
}

// IsInvalid answers from the target when there is one and from the map otherwise. The second half
// covers the cache: a true result sticks for most kinds until SetInvalid(false) clears it.
TEST_F(GoalsWorld, ValidityOfEachKind) {
    Craft* enemy = Make(fighter, 1, P);
    // Cells with no bases, no frontier and zero Hp, the opposite of the default Cells, under which
    // the untargeted kinds tested below are valid.
    Cells none;
    none.Bown = none.Ben = 0;
    none.frontierDistance = 0;
    none.Hp = 0.0;
    Paint(P, none);
    // Without bases, frontier or a target, every kind is invalid.
    for (int32_t kind : {1, 2, 3, 4, 5, 7}) EXPECT_TRUE(MakeGoalAt(kind, P)->IsInvalid()) << kind;
    // With a live target, the target kinds are valid whatever the map.
    for (int32_t kind : {1, 2, 4, 7})
        EXPECT_FALSE(MakeGoalAt(kind, P, enemy->GetHandle())->IsInvalid()) << kind;
    Paint(P, Cells{});
    for (int32_t kind : {1, 3, 5, 7}) EXPECT_FALSE(MakeGoalAt(kind, P)->IsInvalid()) << kind;

    // A cached result stays; attack-base and planet-capture goals on a
    // target test anew.
    auto attack = MakeGoalAt(2, P, enemy->GetHandle());
    // Attack and siege aim at the same craft, so any difference between them below comes from the
    // kind and not from the target.
    auto siege = MakeGoalAt(1, P, enemy->GetHandle());
    EXPECT_FALSE(attack->IsInvalid());
    enemy->SetDying(true);
    EXPECT_TRUE(attack->IsInvalid());
    EXPECT_TRUE(siege->IsInvalid());
    // The craft is usable again, which separates the two: the attack goal still gives its cached
    // answer, while the siege goal looks at the target once more.
    enemy->SetDying(false);
    EXPECT_TRUE(attack->IsInvalid()) << "cached";
    EXPECT_FALSE(siege->IsInvalid()) << "made anew";
    auto explore = MakeGoalAt(5, P);
    Paint(P, none);
    EXPECT_TRUE(explore->IsInvalid());
    Paint(P, Cells{});
    EXPECT_TRUE(explore->IsInvalid()) << "cached until the scheduler clears it";
    // Clearing the flag does not make the goal valid, it only forces a new test, and that test now
    // finds the repainted cells.
    explore->SetInvalid(false);
    EXPECT_FALSE(explore->IsInvalid());
    // An invalid goal's utility is BAD.
    EXPECT_EQ(attack->ComputeUtility(), BAD_UTILITY);
}

// An agent's score is the goal's utility, the distance times the profile's modifier, and 1. Craft
// that may not serve score BAD_UTILITY, and CanUseAgent must agree with that.
TEST_F(GoalsWorld, AgentsScoreTheUtilityPlusTheDistanceTermPlusOneAndUnusableCraftNever) {
    Paint(P, Cells{});
    auto g = MakeGoalAt(3, P);
    Craft* on = Make(fighter, kTeam, P);
    // The distance is the sum of the axis offsets, 60 + 20 + 20 = 100; the straight line would be
    // about 66 and would not give the expected 50.
    Craft* off = Make(fighter, kTeam, P + Vector3(60.0f, -20.0f, 20.0f));
    EXPECT_EQ(g->ScoreAgent(*AgentFor(*on)), 1095 + 1) << "on the goal: L = 0";
    EXPECT_EQ(g->ScoreAgent(*AgentFor(*off)), 1095 + 50 + 1) << "L = 100 at 0.5";
    // Each row changes one property of an otherwise usable fighter, so a failure points at a
    // single rule.
    const struct {
        const char* rule;
        void (*spoil)(Craft&);
    } rows[] = {
        {"a cargo ship", [](Craft& c) { c.m_kindFlags |= 0x40000000u; }},
        {"a construction rig", [](Craft& c) { c.m_kindFlags |= 0x40u; }},
        {"a freighter", [](Craft& c) { c.m_kindFlags |= 0x80u; }},
        {"a mining station", [](Craft& c) { c.m_kindFlags |= 0x100000u; }},
        {"a starbase", [](Craft& c) { c.m_kindFlags |= 0x400u; }},
        {"a craft withdrawn by a script", [](Craft& c) { c.m_aiOrdered = 1; }},
        {"a dying craft", [](Craft& c) { c.SetDying(true); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rule);
        // A fresh craft for each row keeps the flags of one rule from leaking into the next.
        Craft* c = Make(fighter, kTeam, P);
        r.spoil(*c);
        auto agent = AgentFor(*c);
        EXPECT_EQ(g->ScoreAgent(*agent), BAD_UTILITY);
        EXPECT_FALSE(g->CanUseAgent(*agent));
        // Planet capture has a scoring formula of its own, so the refusal is checked there too.
        auto capture = MakeGoalAt(7, P);
        EXPECT_EQ(capture->ScoreAgent(*agent), BAD_UTILITY);
    }
    // A distance no int holds scores BAD, not a wrapped value.
    Profile().distance_from_goal_match_modifier = 1e300;
    // The craft away from the goal is needed here: for the one standing on it the distance is 0,
    // and 0 times 1e300 would still be 0.
    EXPECT_EQ(g->ScoreAgent(*AgentFor(*off)), BAD_UTILITY);
}

TEST_F(GoalsWorld, APlanetCaptureScoreAddsTheHullTermAndNoOne) {
    Paint(P, Cells{});
    Craft* target = Make(fighter, 1, P);
    auto g = MakeGoalAt(7, P, target->GetHandle());
    // The rows fit 10 points for each hull point short of 3000. A hull of 2000 gives 1000 x 10 =
    // 10000; 3000 and above give nothing; at 2999.95 the shortfall is too small to leave a whole
    // point. The offset {40, 0, 60} adds 100 x 0.5 = 50.
    const struct {
        float hull;
        Vector3 offset;
        int32_t score;
    } rows[] = {
        {2000.0f, {0, 0, 0}, 10000 + 1054}, {2000.0f, {40, 0, 60}, 50 + 10000 + 1054},
        {3000.0f, {0, 0, 0}, 1054},         {5000.0f, {0, 0, 0}, 1054},  // H below 0 counts 0
        {2999.95f, {0, 0, 0}, 1054},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hull);
        Craft* c = Make(fighter, kTeam, P + r.offset, r.hull);
        EXPECT_EQ(g->ScoreAgent(*AgentFor(*c)), r.score);
    }
    EXPECT_EQ(g->GetDisplayRadius(), 1000.0f) << "no planet target";
}

// Follows one goal through its life: satisfied or not, committed or not, executed into a fleet,
// and joined by a squad afterwards. The goals are used before and after SetNeeds, since that call
// decides whether the force test can fail.
TEST_F(GoalsWorld, SatisfactionCommitmentAndExecutionIntoTheKindsFleet) {
    Paint(P, Cells{});
    auto explore = MakeGoalAt(5, P);
    EXPECT_TRUE(explore->IsSatisfied()) << "a zero minimum at once";
    EXPECT_FALSE(explore->IsUndercommitted()) << "no agents";
    // The generator's state serves as a probe: Execute draws a random number only after the force
    // test, so a changed state shows how far it got.
    const uint32_t before = g_syncRandom->GetState();
    EXPECT_EQ(explore->Execute(), kGoalExecuted);
    EXPECT_NE(g_syncRandom->GetState(), before) << "it got past the force test: its target point was drawn";
    EXPECT_TRUE(explore->executing);
    const AIFleet* scouts = AIFleet::FindByID(explore->fleetId);
    ASSERT_NE(scouts, nullptr) << "an exploration fleet";
    EXPECT_NE(dynamic_cast<const ExploreFleet*>(scouts), nullptr);
    EXPECT_TRUE(scouts->destinationSet) << "the fleet has the goal's point";
    EXPECT_EQ(scouts->ultimateDestination.x, P.x);
    // Reset by hand, so the next Execute is judged on the force test and not on already running.
    explore->executing = false;

    // Now the minimum is one ship and none is committed, which turns the same goal from satisfied
    // to unsatisfied.
    explore->SetNeeds();
    EXPECT_FALSE(explore->IsSatisfied());
    // Undercommitted means that some agents are in but too few; a goal with none at all does not
    // count.
    EXPECT_FALSE(explore->IsUndercommitted()) << "unsatisfied, but no agent committed";
    const uint32_t unsatisfied = g_syncRandom->GetState();
    EXPECT_EQ(explore->Execute(), kGoalNotExecuted);
    EXPECT_EQ(g_syncRandom->GetState(), unsatisfied) << "stopped at the force test";

    Craft* c = Make(fighter, kTeam, P, 250.0f);
    auto agent = AgentFor(*c);
    auto defend = MakeGoalAt(3, P);
    defend->SetNeeds();
    EXPECT_EQ(defend->CommitAgent(*agent), 0);
    EXPECT_TRUE(agent->IsCommitted());
    EXPECT_EQ(defend->committedForce.count, 1);
    EXPECT_EQ(defend->committedForce.strength, 250.0f);
    EXPECT_EQ(defend->committedForce.value, 2.0f) << "the class's intrinsic value";
    EXPECT_FALSE(defend->IsUndercommitted()) << "1 of 1 ships, 250 of 10 strength: satisfied";
    // Raising the minimum to two makes the one committed ship too few without touching the
    // commitment itself.
    defend->minimumForce.count = 2;
    EXPECT_TRUE(defend->IsUndercommitted()) << "1 of 2 ships";
    // Any value other than zero would do; it is set so that the clearing by RemoveAgent can be
    // seen.
    c->m_strategicAssignment = 3;
    EXPECT_EQ(defend->RemoveAgent(*agent), agent.get());
    EXPECT_FALSE(agent->IsCommitted());
    EXPECT_EQ(c->m_strategicAssignment, 0) << "the assignment is cleared";
    EXPECT_EQ(defend->committedForce.count, 0);
    EXPECT_EQ(defend->RemoveAgent(*agent), nullptr) << "not committed twice";
    // The goal has no ships left at this point, yet it executes and creates its fleet, which
    // starts empty.
    EXPECT_EQ(defend->Execute(), kGoalExecuted) << "a defend goal may execute unsatisfied";
    const AIFleet* guards = AIFleet::FindByID(defend->fleetId);
    ASSERT_NE(guards, nullptr);
    EXPECT_NE(dynamic_cast<const DefendFleet*>(guards), nullptr);
    EXPECT_TRUE(guards->shipsInFleet.empty()) << "the agent was taken off before";
    defend->CommitAgent(*agent);
    Squad squad;
    // The squad gets a heap copy because the local smart pointer still owns the first agent, and
    // the test never deletes what it adds to a squad.
    squad.AddAgent(new VXAgent(*agent));
    EXPECT_EQ(defend->CommitSquad(squad), 1);
    // No second Execute is needed: committing to a goal that already runs puts the ship into the
    // fleet straight away and sets its fleet index and assignment.
    ASSERT_EQ(guards->shipsInFleet.size(), 1u) << "a squad committed to an executing goal joins its fleet";
    EXPECT_EQ(guards->shipsInFleet[0], c->GetHandle());
    EXPECT_EQ(c->GetFleetIndex(), guards->fleetID);
    EXPECT_EQ(c->m_strategicAssignment, GOAL_DEFEND);
}

// ---- plans ----

// A goal whose agents score what the test says, by agent.
class ScoredGoal : public DefendGoal {
public:
    // Agents are matched by address, so a test must list the very objects it puts in the squad; an
    // agent not listed scores BAD_UTILITY.
    std::vector<std::pair<const Agent*, int32_t>> scores;
    int32_t ScoreAgent(const Agent& a) override {
        for (auto& [agent, score] : scores)
            if (agent == &a) return score;
        return BAD_UTILITY;
    }
    // Always valid, so these plan tests need neither a painted map nor a target.
    bool IsInvalid() override { return false; }
};

// The value of a plan is the mean of the scores that are not BAD_UTILITY, while the entries keep
// every agent, sorted from best to worst. In the first row 10 and 20 give 15 and the bad entry
// goes last without counting. In the fifth, 17 / 3 is cut to 5.
TEST_F(GoalsWorld, APlanIsTheMeanOfItsUsableScoresWithItsEntriesBestFirst) {
    const struct {
        const char* rule;
        std::vector<int32_t> scores;
        int32_t value;
        std::vector<int32_t> order;
    } rows[] = {
        {"10, 20, BAD", {10, 20, BAD_UTILITY}, 15, {20, 10, BAD_UTILITY}},
        {"all BAD", {BAD_UTILITY, BAD_UTILITY}, BAD_UTILITY, {BAD_UTILITY, BAD_UTILITY}},
        {"near BAD the sum needs 64 bits",
         {BAD_UTILITY + 1, BAD_UTILITY + 3},
         BAD_UTILITY + 2,
         {BAD_UTILITY + 3, BAD_UTILITY + 1}},
        {"the mean truncates toward zero", {-3, -4}, -3, {-3, -4}},
        {"equal scores keep their order", {5, 7, 5}, 5, {7, 5, 5}},
        {"an empty squad", {}, BAD_UTILITY, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rule);
        Squad squad;
        ScoredGoal goal;
        for (int32_t s : r.scores) {
            auto* a = new VXAgent();
            squad.AddAgent(a);
            goal.scores.push_back({a, s});
        }
        // Declared last, so the plan is destroyed before the squad and the goal it points to.
        Plan plan;
        plan.SetGoal(&goal);
        plan.SetSquad(&squad);
        // The entries come from the squad's agents as soon as goal and squad are set, before
        // anything is scored.
        ASSERT_EQ(plan.entries.size(), r.scores.size());
        EXPECT_EQ(plan.Evaluate(), r.value);
        EXPECT_EQ(plan.value, r.value);
        std::vector<int32_t> order;
        for (const PlanEntry& e : plan.entries) order.push_back(e.score);
        EXPECT_EQ(order, r.order);
    }
    Plan a, b;
    a.value = 3;
    b.value = 9;
    // The comparison puts the higher value first, so a sort with it leads with the best plan.
    EXPECT_TRUE(PlanBefore(&b, &a));
}

TEST_F(GoalsWorld, AnAgentWhoseShipChangedTeamLeavesItsSquadAndTheGoalsForceShrinks) {
    Craft* c1 = Make(fighter, kTeam, P, 100.0f);
    Craft* c2 = Make(fighter, kTeam, P, 300.0f);
    Craft* c3 = Make(fighter, kTeam, P, 500.0f);
    Squad squad;
    ScoredGoal goal;
    // Two usable ships can never reach nine, so the goal stays short of its minimum while both are
    // committed.
    goal.minimumForce.count = 9;
    std::vector<VXAgent*> agents;
    for (Craft* c : {c1, c2, c3}) {
        auto* a = new VXAgent();
        a->team = kTeam;
        a->SetUnit(c->GetHandle());
        squad.AddAgent(a);
        agents.push_back(a);
    }
    goal.scores = {{agents[0], 30}, {agents[1], 20}, {agents[2], BAD_UTILITY}};
    Plan plan;
    plan.SetGoal(&goal);
    plan.SetSquad(&squad);
    // The plan is registered with both sides. Later only the squad is asked to drop its invalid
    // agents, and the plan's entries and the goal's force must follow from there.
    squad.AddMatch(&plan);
    goal.AddMatch(&plan);
    plan.Evaluate();
    EXPECT_EQ(plan.CommitAgents(), 2) << "every usable agent, not only what the minimum needs";
    EXPECT_EQ(goal.committedForce.count, 2);
    // The strength is the sum of the hulls, 100 + 300; the third ship is unusable for this goal
    // and adds nothing.
    EXPECT_EQ(goal.committedForce.strength, 400.0f);
    // One agent scored BAD_UTILITY and stays uncommitted, so the squad as a whole is not.
    EXPECT_EQ(squad.IsAllCommitted(), 0);

    // The first entry's ship (hull 100) joins another team: at the next
    // squad processing it leaves, committed, with its plan entry.
    c1->SetTeam(1);
    EXPECT_TRUE(agents[0]->IsInvalid());
    // The result is no count of the agents that left: here one leaves, two stay and it is 1, while
    // further down two leave, none stays and it is 0.
    EXPECT_EQ(squad.RemoveInvalidAgents(), 1);
    EXPECT_EQ(squad.GetSize(), 2);
    EXPECT_EQ(goal.committedForce.count, 1);
    // The departed ship takes its own 100 out of the 400, so the goal's force keeps matching the
    // agents still committed.
    EXPECT_EQ(goal.committedForce.strength, 300.0f);
    ASSERT_EQ(plan.entries.size(), 2u);
    // The remaining entries name the agents themselves: the second agent
    // is still the committed one.
    EXPECT_EQ(plan.entries[0].agent, agents[1]);
    EXPECT_TRUE(plan.entries[0].committed);
    EXPECT_EQ(plan.entries[1].agent, agents[2]);
    EXPECT_FALSE(plan.entries[1].committed);

    // Releasing also sets the entry's score to BAD_UTILITY, so the plan would have to be evaluated
    // again before that agent could count.
    EXPECT_EQ(plan.ReleaseAgents(), 1);
    EXPECT_EQ(goal.committedForce.count, 0);
    EXPECT_EQ(plan.entries[0].score, BAD_UTILITY);

    // Gone ships too; an emptied squad is all committed.
    c2->SetDying(true);
    c3->SetTeam(1);
    EXPECT_EQ(squad.RemoveInvalidAgents(), 0);
    EXPECT_EQ(squad.GetSize(), 0);
    // With no agents there is nobody left uncommitted, so an empty squad passes; its type is 0,
    // where a squad with a fighter gives 1.
    EXPECT_EQ(squad.IsAllCommitted(), 1);
    EXPECT_EQ(squad.ComputeType(), 0);
    EXPECT_TRUE(plan.entries.empty());
}

TEST_F(GoalsWorld, CommittedAgentsMoveToANewSquadAndAStrengthCoversOnlyInAllThree) {
    Craft* c1 = Make(fighter, kTeam, P);
    Craft* c2 = Make(fighter, kTeam, P);
    Squad squad;
    ScoredGoal goal;
    // One usable agent cannot fill a minimum of five, so the goal is still short when its agent is
    // moved away.
    goal.minimumForce.count = 5;
    auto* a1 = new VXAgent();
    auto* a2 = new VXAgent();
    a1->team = a2->team = kTeam;
    a1->SetUnit(c1->GetHandle());
    a2->SetUnit(c2->GetHandle());
    squad.AddAgent(a1);
    squad.AddAgent(a2);
    goal.scores = {{a1, 5}, {a2, BAD_UTILITY}};
    Plan plan;
    plan.SetGoal(&goal);
    plan.SetSquad(&squad);
    squad.AddMatch(&plan);
    plan.Evaluate();
    ASSERT_EQ(plan.CommitAgents(), 1);
    Squad formed;
    // The same agent object changes squads, not a copy, and the move ends its commitment: the
    // goal's force falls to zero and the plan loses the entry.
    EXPECT_EQ(plan.MoveCommittedToSquad(formed), 1);
    ASSERT_EQ(formed.GetSize(), 1);
    EXPECT_EQ(formed.agents[0], a1);
    EXPECT_FALSE(a1->IsCommitted());
    EXPECT_EQ(squad.GetSize(), 1);
    EXPECT_EQ(squad.agents[0], a2);
    EXPECT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(goal.committedForce.count, 0);
    EXPECT_EQ(formed.ComputeType(), 1);

    // Exceeds needs only one of the three fields to be greater, so both directions can hold at
    // once: big wins on count, 2 to 1, and small on strength, 6 to 5.
    Squad_Strength big, small;
    big.count = 2, big.strength = 5, big.value = 1;
    small.count = 1, small.strength = 6, small.value = 1;
    EXPECT_TRUE(big.Exceeds(small));
    EXPECT_TRUE(small.Exceeds(big));
    EXPECT_FALSE(big.Covers(small));
    // With strength level at 5, big is at least equal in all three fields, so it covers small, and
    // small is greater in none. Equal fields count for Covers and not for Exceeds.
    small.strength = 5;
    EXPECT_TRUE(big.Covers(small));
    EXPECT_FALSE(small.Exceeds(big));
}

// ---- generation ----

TEST_F(GoalsWorld, TheTeamMakesOneExplorationGoalPerGoalCellInvalidUntilItsCellIsOnTheFrontier) {
    Scheduler& s = TeamScheduler();
    // The box of 8000 units makes 8 by 8 goal cells of 1000 units, so 64 goals are expected.
    const int32_t rows = Map().GetGoalRows(), columns = Map().GetGoalColumns();
    ASSERT_EQ(rows, 8);
    ASSERT_EQ(columns, 8);
    ASSERT_EQ(int32_t(s.newGoals.size()), rows * columns) << "made at set-up";
    // Rows from 0 up z, columns up x, at the cells' centres and the box's
    // middle height.
    const VXGoal& g9 = static_cast<const VXGoal&>(*s.newGoals[9]);
    EXPECT_EQ(g9.kind, GOAL_EXPLORE);
    EXPECT_EQ(g9.team, kTeam);
    // Index 9 is row 1, column 1 with eight columns to a row, and the centre of that cell is 1000
    // + 500 = 1500 on both axes.
    EXPECT_EQ(g9.position.x, 1500.0f);
    EXPECT_EQ(g9.position.z, 1500.0f);
    EXPECT_EQ(g9.position.y, 0.0f);

    Craft* scout = Make(fighter, kTeam, Vector3(3250.0f, 0.0f, 3250.0f));
    (void)scout;
    Map().Prepare();
    Map().Update();
    int32_t valid = 0;
    // This loop also leaves every goal with a cached invalid result, which is why the loop after
    // exploring has to clear the flag before it asks again.
    for (Goal* g : s.newGoals) valid += g->IsInvalid() ? 0 : 1;
    EXPECT_EQ(valid, 0) << "before any cell is explored";
    Map().MarkExplored(Vector3(3250.0f, 0.0f, 3250.0f));
    Map().Update();
    std::vector<Vector3> frontier;
    for (Goal* g : s.newGoals) {
        // Without this the cached answer from before the exploration would come back and the
        // frontier would look empty.
        g->SetInvalid(false);
        if (!g->IsInvalid()) frontier.push_back(static_cast<VXGoal*>(g)->position);
    }
    // The explored exploration cell: row 9 from the top (z 3000..3500),
    // column 6 (x 3000..3500). Goal centres lie at 500 + 1000k: the two at
    // z 3500 (row 9) and x 2500 or 3500 (columns 5 and 7) touch it; those
    // at z 2500 or 4500 lie two rows off, and no centre lies in the
    // explored cell itself.
    ASSERT_EQ(frontier.size(), 2u);
    EXPECT_EQ(frontier[0].x, 2500.0f);
    // Counted from the top, (8000 - 3500) / 500 is exactly 9, so a centre on the cell's edge
    // belongs to row 9 and counts as a neighbour.
    EXPECT_EQ(frontier[0].z, 3500.0f);
    EXPECT_EQ(frontier[1].x, 3500.0f);
    EXPECT_EQ(frontier[1].z, 3500.0f);
    // The next rating tests them anew: unexplored again, invalid again.
    Map().ClearExploration();
    Map().Update();
    for (Goal* g : s.newGoals) {
        g->SetInvalid(false);
        EXPECT_TRUE(g->IsInvalid());
    }
}

TEST_F(GoalsWorld, GoalsAndAgentsPrintTheirDebugLines) {
    Paint(P, Cells{});
    Craft* c = Make(fighter, kTeam, P, 250.0f);
    auto agent = AgentFor(*c);
    auto g = MakeGoalAt(3, P);
    {
        // The inner scope ends this capture before the second one at the end of the test starts.
        LogCapture log({&LOG_STRATEGIC_AI});
        // Printed before rating and needs, so the line must show the name BAD_UTILITY instead of a
        // number, and both strengths as 0.
        g->DebugPrint(LOG_STRATEGIC_AI);
        g->ComputeUtility();
        g->SetNeeds();
        g->CommitAgent(*agent);
        g->DebugPrint(LOG_STRATEGIC_AI);
        agent->DebugPrint(LOG_STRATEGIC_AI);
        const std::string text = log.Finish();
        // R and C fit map cells of 250 units with rows counted from the top: 1250 / 250 = 5 and
        // (8000 - 1250) / 250 = 27.
        EXPECT_NE(
            text.find(
                "raw=BAD_UTILITY (DEFEND),\t(x=1250,y=   0,z=1250),\t(R= 27,C=  5)\n\t\tSTRENGTH NEEDED: 0 "
                "CURRENT STR: 0\n"),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("raw=       1095 (DEFEND)"), std::string::npos) << text;
        EXPECT_NE(text.find("STRENGTH NEEDED: 10 CURRENT STR: 250\n"), std::string::npos) << text;
        EXPECT_NE(text.find("    Committed Agents:\n"), std::string::npos) << text;
        EXPECT_NE(text.find("        Agent: handle=" + std::to_string(int(c->GetHandle())) +
                            ",\ttype=fighter,\tSTRENGTH: 250 \t(x=1250,y=   0,z=1250),\t(R= 27,C=  5)\n"),
                  std::string::npos)
            << text;
    }
    // An agent holds its ship by handle and may outlive it, so printing must cope with a ship that
    // is gone.
    c->SetDying(true);
    LogCapture log({&LOG_STRATEGIC_AI});
    agent->DebugPrint(LOG_STRATEGIC_AI);
    EXPECT_NE(log.Finish().find("    ****Object Destroyed"), std::string::npos);
}

TEST_F(GoalsWorld, WorldObjectsGetOneGoalPerTeamByWhatTheyAreToIt) {
    // Only the AI team's own view is changed, and that is the relation the goals made for kTeam
    // depend on.
    GetTeam(kTeam)->SetRelation(3, Team::ALLY);
    // The station kinds of the data tree are plain crafts: the starbase
    // kind bit is what the generation reads (the starter map has real
    // ones).
    Craft* ownBase = Make(base, kTeam, P);
    ownBase->m_kindFlags |= 0x400u;
    Craft* ownCruiser = Make(fighter, kTeam, P);
    Craft* neutral = Make(fighter, 0, P);
    Craft* enemyBase = Make(base, 1, P);
    enemyBase->m_kindFlags |= 0x400u;
    Craft* enemy = Make(fighter, 1, P);
    Craft* allyTender = Make(tender, 3, P);
    Craft* allyFighter = Make(fighter, 3, P);
    Scheduler s;
    // The five are the own base, the neutral craft, the enemy base, the enemy fighter and the
    // allied tender. The team's own fighter and the allied fighter get none.
    ASSERT_EQ(GenerateGoalsFor(kTeam, s), 5);
    // Looks a goal up by its target's handle and gives GOAL_NULL when no goal aims at the craft.
    auto kindOf = [&](const Craft* c) {
        for (Goal* g : s.newGoals)
            if (static_cast<VXGoal*>(g)->target == c->GetHandle()) return g->kind;
        return int32_t(GOAL_NULL);
    };
    EXPECT_EQ(kindOf(ownBase), GOAL_DEFEND);
    EXPECT_EQ(kindOf(ownCruiser), GOAL_NULL);
    EXPECT_EQ(kindOf(neutral), GOAL_ATTACK);
    EXPECT_EQ(kindOf(enemyBase), GOAL_ATTACK_BASE);
    EXPECT_EQ(kindOf(enemy), GOAL_ATTACK);
    EXPECT_EQ(kindOf(allyTender), GOAL_ESCORT);
    EXPECT_EQ(kindOf(allyFighter), GOAL_NULL);
    EXPECT_EQ(ownBase->m_goalKindMarker[kTeam], GOAL_DEFEND);
    EXPECT_EQ(allyTender->m_goalKindMarker[kTeam], GOAL_ESCORT);
    EXPECT_EQ(ownCruiser->m_goalKindMarker[kTeam], 0);
    // The marker on each craft, indexed by team, remembers that a goal was made, so a second pass
    // over the same objects adds nothing.
    EXPECT_EQ(GenerateGoalsFor(kTeam, s), 0) << "each marker once";
    // Every other team gets its own goal on the neutral craft.
    Scheduler other;
    // A different team has its own marker slot, so what was made for kTeam does not block it.
    GenerateGoalsFor(4, other);
    EXPECT_EQ(neutral->m_goalKindMarker[4], GOAL_ATTACK);
    EXPECT_EQ(neutral->m_goalKindMarker[kTeam], GOAL_ATTACK);

    // The escort goal creates no fleet of its own kind yet and is dropped
    // by the scheduler once invalid: its ship gone, it is.
    Goal* escort = nullptr;
    for (Goal* g : s.newGoals)
        if (g->kind == GOAL_ESCORT) escort = g;
    ASSERT_NE(escort, nullptr);
    EXPECT_FALSE(escort->IsInvalid());
    // A keep of 0 sets escort apart from the other kinds, which all have 1.
    EXPECT_EQ(escort->keep, 0);
    allyTender->SetDying(true);
    EXPECT_TRUE(escort->IsInvalid());
}

TEST_F(GoalsWorld, AddUnitMakesAnAgentInASquadOfItsOwnForUsableCraftOnlyAndOnce) {
    Scheduler& s = TeamScheduler();
    // The count is taken first because set-up may already have put squads in the list; the test
    // looks only at the difference.
    const size_t before = s.newSquads.size();
    Craft* f = Make(fighter, kTeam, P);
    Craft* t = Make(tender, kTeam, P);
    Craft* b = Make(base, kTeam, P);
    Craft* rig = Make(fighter, kTeam, P);
    // The bit marks the fighter as a construction rig, so it is refused although its class is the
    // usable one.
    rig->m_kindFlags |= 0x40u;
    AI_Team& team = *GetGlobalAI()->GetTeam(kTeam);
    for (Craft* c : {f, t, b, rig}) team.AddUnit(c->GetHandle());
    ASSERT_EQ(s.newSquads.size(), before + 1) << "support, starbase and rig get none";
    const Squad& squad = *s.newSquads.back();
    ASSERT_EQ(squad.GetSize(), 1);
    const VXAgent& agent = static_cast<const VXAgent&>(*squad.agents[0]);
    EXPECT_EQ(agent.type, 1);
    EXPECT_EQ(agent.unit, f->GetHandle());
    EXPECT_EQ(agent.team, kTeam);
    EXPECT_EQ(agent.craftClass, fighter);
    EXPECT_EQ(agent.GetValue(), 2.0f);
    // Adding the same handle again must be harmless, or one ship would serve in two squads and be
    // counted twice.
    team.AddUnit(f->GetHandle());
    EXPECT_EQ(s.newSquads.size(), before + 1) << "a unit a live agent holds gets no second one";
}

// ---- the record ----

TEST_F(GoalsWorld, TheSchedulersRecordComesBackFromBothSaveFormsAndASpoiledOneIsRefused) {
    // Builds a scheduler by hand with agents, squads, goals and one committed plan, saves it, and
    // loads it into another. The main point is that the links come back as pointers between the
    // loaded objects, not merely as equal values. The last part checks that a refused load changes
    // nothing.
    Paint(P, Cells{});
    Craft* f1 = Make(fighter, kTeam, P);
    Craft* f2 = Make(fighter, kTeam, P + Vector3(10.0f, 0.0f, 0.0f));
    Scheduler s;
    s.SetTeam(kTeam);
    for (Craft* c : {f1, f2}) {
        auto* a = new VXAgent();
        a->team = kTeam;
        a->SetUnit(c->GetHandle());
        auto* squad = new Squad();
        squad->AddAgent(a);
        s.squadLists[1].push_back(squad);
    }
    // An empty squad in the new list must survive the save as well.
    s.AddSquad(new Squad());
    VXGoal* defend = MakeGoal(GOAL_DEFEND);
    defend->team = kTeam;
    defend->position = P;
    defend->SetNeeds();
    defend->utility = 1095;
    // Defend has category 2 in the kinds table, and the goal is filed in the list with that index,
    // next to its utility.
    s.goalLists[2].push_back(GoalEntry{1095, defend});
    VXGoal* explore = MakeGoal(GOAL_EXPLORE);
    explore->team = kTeam;
    // The z of 8500 lies outside the 8000-unit box, so the later check shows that positions are
    // stored as they are.
    explore->position = Vector3(500.0f, 0.0f, 8500.0f);
    s.AddGoal(explore);
    s.evaluationLimits[2] = 1;
    auto* plan = new Plan();
    plan->SetGoal(defend);
    plan->SetSquad(s.squadLists[1][1]);
    // Evaluate must come before CommitAgents, because committing goes by the scores it fills in.
    plan->Evaluate();
    plan->CommitAgents();
    // The plan is entered in three places: the scheduler, the goal and the squad. The load has to
    // rebuild all three, which the checks on matches below confirm.
    s.matches.push_back(plan);
    defend->AddMatch(plan);
    s.squadLists[1][1]->AddMatch(plan);
    // The counters are set by hand and read back as plain numbers; they need not follow from the
    // lists.
    s.committedTotal = 1;
    s.agentsTotal = 2;
    s.executingCounts[3] = 1;

    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string path = (tree.Root() / (text ? "scheduler.txt" : "scheduler.bin")).string();
        {
            // The writer lives in its own block, so the file is closed before the reader opens it.
            FileWriterDisk w(path);
            w.SetBinary(!text);
            ASSERT_TRUE(s.Save(w));
        }
        FileReader r(path);
        r.SetBinary(!text);
        r.SetVersion(kSaveCurrentVersion);
        Scheduler back;
        // A squad already present before loading: the saved record also holds one new squad, so a
        // size of 1 afterwards means replaced, while 2 would mean appended.
        back.AddSquad(new Squad());
        ASSERT_TRUE(back.Load(r));
        EXPECT_EQ(back.team, kTeam);
        EXPECT_EQ(back.committedTotal, 1);
        EXPECT_EQ(back.agentsTotal, 2);
        EXPECT_EQ(back.executingCounts[3], 1);
        ASSERT_EQ(back.squadLists[1].size(), 2u);
        ASSERT_EQ(back.newSquads.size(), 1u) << "the loaded lists replace what was there";
        ASSERT_EQ(back.goalLists[2].size(), 1u);
        ASSERT_EQ(back.newGoals.size(), 1u);
        EXPECT_EQ(back.evaluationLimits[2], 1);
        const VXGoal& d = static_cast<const VXGoal&>(*back.goalLists[2][0].goal);
        EXPECT_EQ(back.goalLists[2][0].utility, 1095);
        EXPECT_EQ(d.kind, GOAL_DEFEND);
        EXPECT_EQ(d.utility, 1095);
        EXPECT_EQ(d.minimumForce.strength, 10.0f);
        EXPECT_EQ(d.position.x, P.x);
        // The goal was never executed, so it has no fleet, and -1 stands for that.
        EXPECT_EQ(d.fleetId, -1);
        const VXGoal& e = static_cast<const VXGoal&>(*back.newGoals[0]);
        EXPECT_EQ(e.kind, GOAL_EXPLORE);
        EXPECT_EQ(e.position.z, 8500.0f);
        ASSERT_EQ(back.matches.size(), 1u);
        const Plan& p = *back.matches[0];
        // Compared by address: the plan must point at the goal object in the loaded list, not at a
        // second copy of it.
        EXPECT_EQ(p.goal, &d);
        EXPECT_EQ(p.squad, back.squadLists[1][1]);
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_EQ(p.entries[0].agent, back.squadLists[1][1]->agents[0]);
        EXPECT_TRUE(p.entries[0].committed);
        ASSERT_EQ(d.committedAgents.size(), 1u);
        EXPECT_EQ(d.committedAgents[0], p.entries[0].agent);
        ASSERT_EQ(d.matches.size(), 1u);
        EXPECT_EQ(d.matches[0], &p);
        EXPECT_EQ(back.squadLists[1][1]->matches[0], &p);
        const VXAgent& a = static_cast<const VXAgent&>(*p.entries[0].agent);
        // The plan was made with the second squad, so its agent must be the one that holds the
        // second craft.
        EXPECT_EQ(a.unit, f2->GetHandle());
        EXPECT_TRUE(a.IsCommitted());
        EXPECT_EQ(a.craftClass, fighter);
    }

    // A spoiled text record: the scheduler keeps what it had, one warning.
    const std::string path = (tree.Root() / "scheduler.txt").string();
    // Each value breaks one bound that Load must check before using it. The record has two agents,
    // so 77 names none; kind 6 is one MakeGoal refuses; and no goal list holds more than one goal,
    // so a limit of 5 is past its end.
    const struct {
        const char* rule;
        const char* key;
        const char* value;
    } rows[] = {
        {"a goal list out of range", "goalList", "9"},
        {"a plan's agent beyond the lists", "agent", "77"},
        {"a goal of no kind", "goalKind", "6"},
        {"a squad count past the file", "numSquads", "900000"},
        {"an evaluation limit past its list", "evaluationLimits", "4 0 0 5 0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rule);
        std::string text = ReadWholeFile(path);
        // Fails the row if the key is not in the text, so a renamed key cannot turn the test into
        // a load of an intact record.
        ASSERT_TRUE(ReplaceSavedValue(text, r.key, r.value)) << r.key;
        tree.Write("spoiled.txt", text);
        FileReader reader((tree.Root() / "spoiled.txt").string());
        reader.SetVersion(kSaveCurrentVersion);
        Scheduler back;
        back.AddSquad(new Squad());
        LogCapture log({&LOG_STRATEGIC_AI});
        EXPECT_FALSE(back.Load(reader));
        // The squad put in beforehand is still the only one and no goal has been added, so a
        // refused load leaves no half-read lists behind.
        EXPECT_EQ(back.newSquads.size(), 1u);
        EXPECT_EQ(back.GoalCount(), 0);
    }
}

}  // namespace

// The scheduler's steps on the goals' synthetic world under its fixed
// profile: pruning by the evaluation limit, the execution limit, goals
// that execute and end at once (their agents come back as a squad),
// idle squads sent out, goals whose targets die, the match walk's end,
// the table of agent types and categories, and the top goals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/AiCmdInfo.h"
#include "strategy/GoalLookups.h"
#include "strategy/GoalsWorld.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "support/SavedText.h"

namespace {

// A goal whose fleet the test stands for: execution gets an id. With
// `ends`, the fleet's creation also ends the goal (result 3).
template <typename Kind>
class Fleeted : public Kind {
public:
    bool ends = false;
    int32_t CreateFleet() override {
        if (ends) this->SetInvalid(true);
        return 1;
    }
};

class SchedulerWorld : public GoalsWorld {
protected:
    void SetUp() override {
        GoalsWorld::SetUp();
        if (HasFatalFailure()) return;
        Paint(P, Cells{});
        // Every cell empty: each goal's utility is what the test paints.
        Zero();
        Profile().distance_from_goal_match_modifier = 0.0;
        s.SetTeam(kTeam);
    }

    static void Zero() {
        Cells none;
        none.De = none.Dh = none.Bown = none.Ben = none.Ex = 0;
        none.frontierDistance = 0;
        none.Th = none.Rs = 0.0f;
        none.Hv = none.Hp = none.Dt = 0.0;
        Paint(Vector3(), none);
    }

    // An attack goal on a detected enemy at the point; utility 5 x hv.
    VXGoal* Attack(const Vector3& at, double hv, Craft** target = nullptr) {
        Craft* enemy = Make(fighter, 1, at);
        enemy->seen |= 1u << kTeam;
        *Map().HostileValue().Clamped(at) = hv;
        VXGoal* g = MakeGoal(GOAL_ATTACK);
        g->team = kTeam;
        g->position = at;
        g->target = enemy->GetHandle();
        if (target) *target = enemy;
        s.AddGoal(g);
        return g;
    }

    // A defend goal of an own base count at the point; utility 40 x bases.
    template <typename Goal = Fleeted<DefendGoal>>
    Goal* Defend(const Vector3& at, int32_t bases) {
        *StrategicMap::SharedOwnBases().Clamped(at) = bases;
        Goal* g = new Goal();
        g->team = kTeam;
        g->position = at;
        s.AddGoal(g);
        return g;
    }

    // A team-2 fighter in a squad of its own.
    Squad* Ship(const Vector3& at) {
        Craft* c = Make(fighter, kTeam, at);
        auto* a = new VXAgent();
        a->team = kTeam;
        a->SetUnit(c->GetHandle());
        auto* squad = new Squad();
        squad->AddAgent(a);
        s.AddSquad(squad);
        return squad;
    }

    void Recompute() {
        s.ProcessSquadChanges();
        s.PrioritizeGoals();
        s.SortMatches();
        s.ProcessMatches();
    }

    static const Craft& CraftOf(const Squad& squad) {
        return *goals::LiveCraft(static_cast<const VXAgent*>(squad.agents.at(0))->unit);
    }

    Scheduler s;
};

Vector3 At(int32_t i) { return Vector3(500.0f + 1000.0f * float(i), 0.0f, 500.0f); }

TEST_F(SchedulerWorld, TheEvaluationLimitAdmitsTheValidGoalsOfHighestUtilityAndTheRestLoseTheirMatches) {
    Profile().max_eval_goals_of_type[GOAL_ATTACK - 1] = 3;
    const double hv[] = {4, 9, 1, 7, 3};
    std::vector<VXGoal*> g;
    for (int32_t i = 0; i < 5; ++i) g.push_back(Attack(At(i), hv[i]));
    Craft* dead = nullptr;
    VXGoal* gone = Attack(At(5), 20, &dead);
    dead->SetDying(true);
    Ship(At(0));
    Ship(At(1));
    s.ProcessSquadChanges();
    EXPECT_EQ(s.matches.size(), 0u) << "nothing admitted before the first pruning";
    s.PrioritizeGoals();

    const std::vector<GoalEntry>& list = s.goalLists[GOAL_CATEGORY_ATTACK];
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(s.evaluationLimits[GOAL_CATEGORY_ATTACK], 3);
    const std::vector<Goal*> admitted = {g[1], g[3], g[0]};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].goal, admitted[i]) << i;
        EXPECT_EQ(list[i].goal->matches.size(), 2u) << "one plan per squad";
    }
    for (size_t i = 3; i < 6; ++i) EXPECT_TRUE(list[i].goal->matches.empty()) << i;
    EXPECT_EQ(s.matches.size(), 6u);
    EXPECT_EQ(s.evaluatedCounts[GOAL_ATTACK], 3);
    // Past the limit, in the order met: the dead target's goal sorted last.
    EXPECT_EQ(list[3].goal, g[4]);
    EXPECT_EQ(list[4].goal, g[2]);
    EXPECT_EQ(list[5].goal, gone);
    EXPECT_EQ(list[5].utility, BAD_UTILITY);

    // No limit: every valid goal, never the one without a live target.
    Profile().max_eval_goals_of_type[GOAL_ATTACK - 1] = AIPFlatData::kUnsetLimit;
    s.PrioritizeGoals();
    EXPECT_EQ(s.evaluationLimits[GOAL_CATEGORY_ATTACK], 5);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(list[i].goal->matches.size(), 2u) << i;
    EXPECT_TRUE(gone->matches.empty());
    EXPECT_EQ(s.matches.size(), 10u);
}

TEST_F(SchedulerWorld, ASecondDefendGoalPastTheExecutionLimitCommitsNothingAndIsSkippedOnce) {
    Profile().max_execute_goals_of_type[GOAL_DEFEND - 1] = 1;
    auto* first = Defend(At(0), 2);
    auto* second = Defend(At(1), 1);
    Squad* a = Ship(At(0));
    Squad* b = Ship(At(1));
    Recompute();
    EXPECT_TRUE(first->executing);
    EXPECT_EQ(first->committedAgents.size(), 1u) << "one ship satisfies it: the second plan commits none";
    EXPECT_EQ(s.executingCounts[GOAL_DEFEND], 1);
    EXPECT_FALSE(second->executing);
    EXPECT_TRUE(second->committedAgents.empty());
    EXPECT_TRUE(second->limitSkipped);
    EXPECT_EQ(s.committedTotal, 1);
    EXPECT_EQ(s.agentsTotal, 2);
    // The squad left over goes to the executing goal.
    const Squad* idle = a->IsAllCommitted() ? b : a;
    EXPECT_EQ(CraftOf(*idle).GetNewOrder().what, CMD_GO_WARP);
    EXPECT_EQ(CraftOf(*idle).GetNewOrder().actualWhere.x, first->position.x);

    // The next recompute: the first still executes and is satisfied; the
    // second is skipped again, once.
    s.ProcessSquadChanges();
    s.PrioritizeGoals();
    EXPECT_EQ(s.executingCounts[GOAL_DEFEND], 1) << "satisfied and valid";
    EXPECT_FALSE(second->limitSkipped) << "cleared by the pruning";
    s.SortMatches();
    s.ProcessMatches();
    EXPECT_TRUE(second->limitSkipped);
    EXPECT_TRUE(second->committedAgents.empty());
    EXPECT_TRUE(first->executing);
}

TEST_F(SchedulerWorld, AGoalThatEndsAsItExecutesGivesItsAgentsBackAsASquadMatchedNextTime) {
    auto* ending = Defend(At(0), 2);
    ending->ends = true;
    Squad* a = Ship(At(0));
    const Agent* agent = a->agents[0];
    Recompute();
    EXPECT_TRUE(ending->executing);
    EXPECT_TRUE(ending->committedAgents.empty());
    ASSERT_EQ(s.newSquads.size(), 1u);
    ASSERT_EQ(s.newSquads[0]->agents.size(), 1u);
    EXPECT_EQ(s.newSquads[0]->agents[0], agent);
    EXPECT_FALSE(agent->IsCommitted());
    EXPECT_EQ(s.committedTotal, 0);

    s.ProcessSquadChanges();
    EXPECT_TRUE(s.newSquads.empty());
    ASSERT_EQ(s.squadLists[1].size(), 1u) << "the emptied squad went";
    EXPECT_EQ(s.squadLists[1][0]->agents.at(0), agent);
    EXPECT_EQ(s.agentsTotal, 1);
    EXPECT_EQ(s.squadLists[1][0]->matches.size(), 1u) << "matched with the goals within the limit";
}

TEST_F(SchedulerWorld, AnEscortThatEndsAsItExecutesTakesItsPlansAndTheWalkGoesOnToTheNextGoal) {
    Craft* ward = Make(tender, 3, At(2));
    auto* escort = new Fleeted<EscortGoal>();
    escort->ends = true;
    escort->team = kTeam;
    escort->position = At(2);
    escort->target = ward->GetHandle();
    s.AddGoal(escort);
    auto* defend = Defend(At(0), 1);
    Ship(At(0));
    Ship(At(1));
    s.ProcessSquadChanges();
    s.PrioritizeGoals();
    ASSERT_EQ(s.goalLists[GOAL_CATEGORY_DEFEND].at(0).goal, escort) << "60 before 40";
    s.SortMatches();
    ASSERT_EQ(s.matches.size(), 4u);
    s.ProcessMatches();
    EXPECT_TRUE(escort->matches.empty()) << "a goal not kept loses its plans";
    ASSERT_EQ(s.matches.size(), 2u);
    for (const Plan* p : s.matches) EXPECT_EQ(p->goal, defend);
    EXPECT_TRUE(defend->executing) << "the walk went on past the removed plans";
    EXPECT_EQ(defend->committedAgents.size(), 1u);
    ASSERT_EQ(s.newSquads.size(), 1u);
    EXPECT_EQ(s.newSquads[0]->GetSize(), 1);
    EXPECT_EQ(s.committedTotal, 1);
}

TEST_F(SchedulerWorld, WithNothingExecutingIdleSquadsWarpToTheGoalOfHighestUtility) {
    // Three ships a goal: the two commit, cannot execute and are freed.
    Profile().min_attack_force = 3;
    Attack(At(0), 3);
    VXGoal* best = Attack(At(3), 8);
    Squad* a = Ship(At(1));
    Squad* b = Ship(At(2));
    Recompute();
    EXPECT_TRUE(s.GetExecutingGoals().empty());
    EXPECT_EQ(s.committedTotal, 0) << "undercommitted goals are freed";
    for (const Squad* q : {a, b}) {
        const AiCmdInfo& c = CraftOf(*q).GetNewOrder();
        EXPECT_EQ(c.what, CMD_GO_WARP);
        EXPECT_EQ(c.actualWhere.x, best->position.x);
        EXPECT_EQ(c.actualWhere.z, best->position.z);
    }
}

TEST_F(SchedulerWorld, AnEscortWhoseTargetDiesGoesAtTheNextRatingAnAttackStaysWithBadUtility) {
    Craft* ward = Make(tender, 3, At(2));
    auto* escort = new EscortGoal();
    escort->team = kTeam;
    escort->position = At(2);
    escort->target = ward->GetHandle();
    s.AddGoal(escort);
    Craft* enemy = nullptr;
    VXGoal* attack = Attack(At(1), 6, &enemy);
    Ship(At(0));
    s.ProcessSquadChanges();
    s.PrioritizeGoals();
    ASSERT_EQ(s.goalLists[GOAL_CATEGORY_DEFEND].size(), 1u);
    EXPECT_EQ(s.goalLists[GOAL_CATEGORY_ATTACK].at(0).utility, 30);
    EXPECT_FALSE(escort->matches.empty());

    ward->SetDying(true);
    enemy->SetDying(true);
    LogCapture log({&LOG_STRATEGIC_AI});
    s.PrioritizeGoals();
    const std::string text = log.Finish();
    EXPECT_NE(text.find("\tRemoving Completed Goal: "), std::string::npos) << text;
    EXPECT_TRUE(s.goalLists[GOAL_CATEGORY_DEFEND].empty());
    ASSERT_EQ(s.goalLists[GOAL_CATEGORY_ATTACK].size(), 1u);
    EXPECT_EQ(s.goalLists[GOAL_CATEGORY_ATTACK][0].goal, attack);
    EXPECT_EQ(s.goalLists[GOAL_CATEGORY_ATTACK][0].utility, BAD_UTILITY);
    EXPECT_EQ(s.evaluationLimits[GOAL_CATEGORY_ATTACK], 0);
    EXPECT_TRUE(attack->matches.empty());
    for (const Plan* p : s.matches) EXPECT_NE(p->goal, static_cast<Goal*>(escort)) << "no plan names it";
}

// The profile's limits run from "ATTACK_BASE" (kind 1): each kind takes
// the pair read for its own type name, never its neighbour's.
TEST_F(SchedulerWorld, EachGoalKindTakesTheLimitsReadForItsOwnTypeName) {
    Profile().max_execute_goals_of_type[GOAL_DEFEND - 1] = 0;
    Profile().max_eval_goals_of_type[GOAL_DEFEND - 1] = 0;
    auto* attack = Attack(At(0), 40);
    Ship(At(0));
    s.ProcessSquadChanges();
    s.PrioritizeGoals();
    EXPECT_EQ(s.evaluationLimits[GOAL_CATEGORY_ATTACK], 1) << "DEFEND's eval limit of 0 admits it";
    s.SortMatches();
    ASSERT_EQ(s.matches.size(), 1u);
    s.ProcessMatches();
    EXPECT_FALSE(attack->limitSkipped) << "nor does DEFEND's execution limit of 0 hold it";

    // Its own execution limit of 0 does.
    Profile().max_execute_goals_of_type[GOAL_ATTACK - 1] = 0;
    s.ProcessSquadChanges();
    s.PrioritizeGoals();
    s.SortMatches();
    s.ProcessMatches();
    EXPECT_TRUE(attack->limitSkipped);
}

TEST_F(SchedulerWorld, TheMatchWalkStopsOnceEveryAgentIsCommitted) {
    // The first plan takes the only ship; the defend goal after it would be
    // skipped by its limit of 0 had the walk reached it.
    Profile().max_execute_goals_of_type[GOAL_DEFEND - 1] = 0;
    Attack(At(0), 40);
    auto* later = Defend(At(1), 1);
    Ship(At(0));
    s.ProcessSquadChanges();
    s.PrioritizeGoals();
    s.SortMatches();
    ASSERT_EQ(s.matches.size(), 2u);
    ASSERT_NE(s.matches[0]->goal, static_cast<Goal*>(later));
    s.ProcessMatches();
    EXPECT_FALSE(later->limitSkipped);

    // With the attack past its own limit, its plan commits nothing and the
    // walk reaches the defend goal.
    Profile().max_execute_goals_of_type[GOAL_ATTACK - 1] = 0;
    s.ProcessSquadChanges();
    s.PrioritizeGoals();
    s.SortMatches();
    s.ProcessMatches();
    EXPECT_TRUE(later->limitSkipped);
}

TEST_F(SchedulerWorld, SquadsOfAnAgentTypeMatchOnlyTheCategoriesTheTableGivesIt) {
    // The AI manager's three pairs: type 1 serves categories 1, 2 and 3.
    for (int32_t c = 0; c < Scheduler::kCategories; ++c) EXPECT_EQ(Scheduler::Serves(1, c), c >= 1) << c;
    EXPECT_FALSE(Scheduler::Serves(0, 1));
    EXPECT_FALSE(Scheduler::Serves(2, 1));
    LogCapture log({&LOG_STRATEGIC_AI});
    Scheduler::AddPair(3, 1);
    Scheduler::AddPair(1, 4);
    Scheduler::AddPair(-1, 0);
    const std::string text = log.Finish();
    size_t refusals = 0;
    for (size_t at = text.find("lie outside the table; refused"); at != std::string::npos;
         at = text.find("lie outside the table; refused", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 3u) << text;
    EXPECT_FALSE(Scheduler::Serves(3, 1));
}

TEST_F(SchedulerWorld, TopGoalsMergeTheCategoriesByUtilityEarlierCategoriesFirstOnTies) {
    auto entry = [](int32_t u) { return GoalEntry{u, nullptr}; };
    s.goalLists[1] = {entry(50), entry(30), entry(10)};
    s.goalLists[2] = {entry(40), entry(30)};
    s.goalLists[3] = {entry(60), entry(30), entry(5)};
    std::vector<GoalEntry*> order = {&s.goalLists[3][0], &s.goalLists[1][0], &s.goalLists[2][0],
                                     &s.goalLists[1][1], &s.goalLists[2][1]};
    // Each entry its own goal, to tell them apart.
    std::vector<std::unique_ptr<VXGoal>> goals;
    for (auto& list : s.goalLists)
        for (GoalEntry& e : list) {
            goals.emplace_back(MakeGoal(GOAL_EXPLORE));
            e.goal = goals.back().get();
        }
    const std::vector<GoalEntry> top = s.GetTopGoals(5);
    ASSERT_EQ(top.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(top[k].utility, order[k]->utility) << k;
        EXPECT_EQ(top[k].goal, order[k]->goal) << k;
    }
    EXPECT_EQ(s.GetTopGoals(0).size(), 0u);
    EXPECT_EQ(s.GetTopGoals(100).size(), 8u);
    // The test's entries are not the scheduler's to delete.
    for (auto& list : s.goalLists) list.clear();
}

}  // namespace

namespace {

TEST_F(SchedulerWorld, ACutRecordIsRefusedAndTheSchedulerKeepsWhatItHad) {
    Defend(At(0), 2);
    Attack(At(1), 5);
    Ship(At(0));
    Ship(At(2));
    Recompute();
    ASSERT_FALSE(s.matches.empty());
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string path = (tree.Root() / (text ? "cut.txt" : "cut.bin")).string();
        {
            FileWriterDisk w(path);
            w.SetBinary(!text);
            ASSERT_TRUE(s.Save(w));
        }
        const std::string whole = ReadWholeFile(path);
        // Cut in the counts, the squads, the goals and the plans; a text
        // after a whole line (a number cut short is still a number).
        for (size_t cut : {size_t(12), whole.size() / 4, whole.size() / 2, whole.size() - 3}) {
            if (text) cut = whole.rfind('\n', cut) + 1;
            SCOPED_TRACE(cut);
            tree.Write("cut_part", whole.substr(0, cut));
            FileReader r((tree.Root() / "cut_part").string());
            r.SetBinary(!text);
            r.SetVersion(kSaveCurrentVersion);
            Scheduler back;
            back.SetTeam(kTeam);
            back.AddSquad(new Squad());
            LogCapture quiet({&LOG_STRATEGIC_AI});
            EXPECT_FALSE(back.Load(r));
            EXPECT_EQ(back.newSquads.size(), 1u);
            EXPECT_EQ(back.GoalCount(), 0);
            EXPECT_TRUE(back.matches.empty());
        }
    }
}

}  // namespace

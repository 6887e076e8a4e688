// The observable variables and the rule engine, case by case: what gets
// listed as dirty, when timers fire, what each firing mode fires, how
// scripts step, and what deleting a rule or a character leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mission/RuleEngine.h"
#include "object/HotVariables.h"
#include "object/RuleObjects.h"
#include "services/SRandom.h"

namespace {

std::vector<std::string> s_fired;
std::vector<int32_t> s_seen;
// SeeValue reads through this pointer, so a case has to set it before the first tick that
// evaluates the rule.
hot_int* s_watched = nullptr;

int32_t True(void*) { return 1; }
void FireA(void*) { s_fired.push_back("a"); }
void FireB(void*) { s_fired.push_back("b"); }
void FireC(void*) { s_fired.push_back("c"); }
// The action's argument is the character that owns the rule, which is what the cast relies on. The
// entry is logged before the delete, so the log shows that the action ran.
void DeleteOwner(void* c) {
    s_fired.push_back("deleted");
    DeleteCharacter(static_cast<character*>(c));
}
// Returning 0 keeps the rule from firing. The condition just logs the value it was evaluated
// against, so s_seen gains one entry per evaluation.
int32_t SeeValue(void*) {
    s_seen.push_back(s_watched->GetValue());
    return 0;
}

// Gives a case an empty start: script-made objects freed, logs and dirty list emptied, the
// lockstep generator back at seed 25 and a game open. The fixed seed is what lets two runs of the
// same case draw the same numbers.
void Clean() {
    FreeScriptMadeObjects();
    EmptyDirtyList();
    s_fired.clear();
    s_seen.clear();
    delete g_syncRandom;
    g_syncRandom = new SRandom(25, true);
    RuleEngineGameOpen();
    // ALWAYS_EVALUATE stays listed; the cases count the others.
}

int32_t OthersDirty() { return DirtyListCount() - 1; }

struct Case {
    const char* name;
    std::function<void()> run;
};

TEST(RuleEngineCases, VariablesTimersModesAndScriptsBehaveAsTheRulesSay) {
    const Case cases[] = {
        {"Set(5) twice in a cycle lists the variable once; Set(5) on 5 does nothing",
         [] {
             hot_int* v = NewHotInt();
             // A new hot int holds -1, so the first 5 is a real change; the second Set finds the 5
             // already there.
             v->Set(5);
             v->Set(5);
             EXPECT_EQ(OthersDirty(), 1);
             PropagateDirty();
             EXPECT_EQ(OthersDirty(), 0);
             // Propagation took the variable off the list but left the 5 in it, so an equal Set
             // has no change to report and must not list it again.
             v->Set(5);
             EXPECT_EQ(OthersDirty(), 0);
             EXPECT_EQ(v->IsChanged(), 0);
         }},
        {"3 and back before the tick still propagates once",
         [] {
             hot_int* v = NewHotInt();
             character* c = character::Create("c", character::FIRE_ALL);
             Rule* r = c->GetRuleSet()->AddRule(&True, &FireA, "a");
             v->AddWatcher(r);
             v->Set(3);
             // -1 is the value the variable began with. IsChanged stays 1 all the same: the flag
             // records that a Set changed something, not that the value differs from the one
             // before the cycle.
             v->Set(-1);
             EXPECT_EQ(v->IsChanged(), 1);
             RuleEngineTick(0.1f);
             EXPECT_EQ(s_fired.size(), 1u);
             EXPECT_EQ(OthersDirty(), 0);
         }},
        {"Start(0.0005) fires at once and is not on the active list",
         [] {
             timer_int* t = NewTimerInt();
             EXPECT_EQ(t->GetValue(), 0);
             t->Start(0.0005f);
             EXPECT_EQ(t->GetValue(), 1);
             EXPECT_EQ(t->IsChanged(), 1);
             EXPECT_FALSE(t->IsRunning());
             EXPECT_EQ(ActiveTimerCount(), 0);
         }},
        {"1.0 ticked by 0.4 three times fires on the third; a restart is not listed twice",
         [] {
             timer_int* t = NewTimerInt();
             t->Start(1.0f);
             // The second Start finds the timer already active. One entry has to remain, or a tick
             // could take its time off twice.
             t->Start(1.0f);
             EXPECT_EQ(ActiveTimerCount(), 1);
             TickTimers(0.4f);
             TickTimers(0.4f);
             EXPECT_EQ(t->GetValue(), 0);
             // 1.0 less two steps of 0.4 leaves 0.2, with a tolerance because 0.4 has no exact
             // float form. The third step goes past zero and fires the timer.
             EXPECT_NEAR(t->GetRemaining(), 0.2f, 1e-5f);
             TickTimers(0.4f);
             EXPECT_EQ(t->GetValue(), 1);
             EXPECT_EQ(ActiveTimerCount(), 0);
         }},
        {"Stop on a fired timer keeps its value",
         [] {
             timer_int* t = NewTimerInt();
             t->Start(0.0f);
             t->Stop();
             EXPECT_EQ(t->GetValue(), 1);
             EXPECT_EQ(t->GetRemaining(), 0.0f);
         }},
        {"a rule watching a timer sees 2, then 0, then 0 after it fires",
         [] {
             timer_int* t = NewTimerInt();
             s_watched = t;
             character* c = character::Create("c", character::FIRE_ALL);
             Rule* r = c->GetRuleSet()->AddRule(&SeeValue, &FireA, "see");
             t->AddWatcher(r);
             t->Start(0.0f);
             // Start leaves the value at 1, but the first value the rule sees is 2. Four ticks
             // give three entries, so on one of them the rule is not evaluated.
             for (int i = 0; i < 4; ++i) RuleEngineTick(0.1f);
             EXPECT_EQ(s_seen, (std::vector<int32_t>{2, 0, 0}));
         }},
        {"mode 1 fires a true rule every tick though it is evaluated once",
         [] {
             hot_int* v = NewHotInt();
             character* c = character::Create("c", character::FIRE_ALL);
             v->AddWatcher(c->GetRuleSet()->AddRule(&True, &FireA, "a"));
             v->Set(1);
             for (int i = 0; i < 5; ++i) RuleEngineTick(0.1f);
             EXPECT_EQ(s_fired.size(), 5u);
         }},
        {"mode 0 fires one of three true rules a tick, the same in two runs",
         [] {
             std::vector<std::string> runs[2];
             for (auto& run : runs) {
                 Clean();
                 // A dirty int is listed from its creation, so the rules get evaluated without a
                 // Set.
                 dirty_int* always = NewDirtyInt();
                 character* c = character::Create("c", character::FIRE_ONE);
                 for (auto fire : {&FireA, &FireB, &FireC})
                     always->AddWatcher(c->GetRuleSet()->AddRule(&True, fire, "r"));
                 for (int i = 0; i < 30; ++i) {
                     const size_t before = s_fired.size();
                     RuleEngineTick(0.1f);
                     EXPECT_EQ(s_fired.size(), before + 1);
                 }
                 run = s_fired;
             }
             EXPECT_EQ(runs[0], runs[1]);
             int kinds = 0;
             // Each comparison adds 0 or 1, so kinds counts the distinct actions in the log, not
             // the firings. The seed is fixed, so the 30 picks do not vary from one test run to
             // the next.
             for (const char* k : {"a", "b", "c"}) kinds += std::count(runs[0].begin(), runs[0].end(), k) > 0;
             EXPECT_EQ(kinds, 3) << "the lockstep generator picks among all three";
         }},
        {"NewScript on WORLD keeps earlier scripts; on a mode-0 character it replaces the newest",
         [] {
             character& world = GetWorldCharacter();
             world.NewScript("one")->AddStep(nullptr);
             world.NewScript("two")->AddStep(nullptr);
             EXPECT_EQ(world.GetScriptCount(), 2);
             character* c = character::Create("c", character::FIRE_ONE);
             c->NewScript("one");
             script* two = c->NewScript("two");
             EXPECT_EQ(c->GetScriptCount(), 1);
             EXPECT_EQ(c->GetScript(0), two);
             // Two on WORLD and two made for c give 4, though c itself lists just one.
             EXPECT_EQ(LiveScriptCount(), 4) << "the dropped one waits for the close";
             RuleEngineTick(0.1f);
             EXPECT_EQ(c->GetScriptCount(), 0) << "a script without steps goes on its first tick";
         }},
        {"a held script does not advance and a finished held one stays",
         [] {
             script* s = GetWorldCharacter().NewScript("held");
             s->AddStep(nullptr);
             s->AddHold();
             RuleEngineTick(0.1f);
             EXPECT_EQ(s->GetCounter(), 0);
             s->ReleaseHold();
             RuleEngineTick(0.1f);
             // The tick before took the script past its only step but left it listed. The new hold
             // keeps it there; once that is released, the next tick removes it.
             s->AddHold();
             RuleEngineTick(0.1f);
             EXPECT_EQ(GetWorldCharacter().GetScriptCount(), 1);
             s->ReleaseHold();
             RuleEngineTick(0.1f);
             EXPECT_EQ(GetWorldCharacter().GetScriptCount(), 0);
         }},
        {"RemoveRule of an unknown name changes nothing; DeleteRule of a watched, queued rule detaches it",
         [] {
             hot_int* v = NewHotInt();
             character* c = character::Create("c", character::FIRE_ALL);
             Rule* r = c->GetRuleSet()->AddRule(&True, &FireA, "a");
             v->AddWatcher(r);
             c->GetRuleSet()->RemoveRule("b");
             EXPECT_EQ(c->GetRuleSet()->GetRuleCount(), 1);
             v->Set(1);
             // Propagating without a full tick leaves the rule queued and not yet fired, which is
             // the state the delete has to cope with.
             PropagateDirty();
             EXPECT_EQ(c->GetRuleSet()->GetQueuedCount(), 1);
             // Both the variable's watchers and the rule set's queue refer to the rule. Both have
             // to let go of it, or the tick below could reach a deleted rule.
             c->GetRuleSet()->DeleteRule(r);
             EXPECT_EQ(v->GetWatcherCount(), 0);
             EXPECT_EQ(c->GetRuleSet()->GetQueuedCount(), 0);
             RuleEngineTick(0.1f);
             EXPECT_TRUE(s_fired.empty());
         }},
        {"a rule that deletes its own character finishes its step; the character goes after the tick",
         [] {
             character* c = character::Create("c", character::FIRE_ALL);
             const int32_t slot = c->GetIndex();
             GetAlwaysEvaluate().AddWatcher(c->GetRuleSet()->AddRule(&True, &DeleteOwner, "x"));
             GetAlwaysEvaluate().AddWatcher(c->GetRuleSet()->AddRule(&True, &FireA, "a"));
             RuleEngineTick(0.1f);
             EXPECT_EQ(s_fired, (std::vector<std::string>{"a", "deleted"}));
             EXPECT_EQ(GetCharacter(slot), nullptr);
             EXPECT_EQ(LiveRuleCount(), 0);
             EXPECT_EQ(GetAlwaysEvaluate().GetWatcherCount(), 0);
             RuleEngineTick(0.1f);
             EXPECT_EQ(s_fired.size(), 2u);
         }},
        {"the 101st character is refused; the table starts again after a close",
         [] {
             // A failed ASSERT returns from the lambda, so an early refusal ends the loop instead
             // of repeating it without end.
             while (GetCharacterCount() < character::kTableSize)
                 ASSERT_NE(character::Create("c", character::FIRE_NONE), nullptr);
             EXPECT_EQ(character::Create("one too many", character::FIRE_NONE), nullptr);
             ResetCharacterTable();
             EXPECT_EQ(GetCharacterCount(), 1);
             EXPECT_NE(character::Create("again", character::FIRE_NONE), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleaning before the case, not after it, also covers a case that ended early on a failed
        // ASSERT.
        Clean();
        c.run();
    }
    Clean();
    // The Clean above opened a game again, so it has to be closed here, while the generator still
    // exists.
    RuleEngineGameClose();
    delete g_syncRandom;
    g_syncRandom = nullptr;
}

}  // namespace

/*
 * Runs small worlds of test objects cycle by cycle and checks the order and the moment at which
 * they act, pause, die and are freed. The objects write each step into a shared StepLog, which the
 * tests clear just before the part they examine and then compare as a whole, so an extra or
 * misplaced step fails too. Others follow handles, the scanner grid, the object pool or the sync
 * checksum across cycles. Removal takes effect during a Cycle, so the tests keep handles or
 * addresses for what they check afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ObjectFixture.h"

namespace {

using Log = std::vector<std::string>;

TEST_F(ObjectWorld, ObjectsRunNewestFirstAfterTheCurrentObject) {
    Make("testa", "A");
    Make("testa", "B");
    Make("testa", "C");
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("testa");
    GameObject* current = c->BuildCurrentObject(Matrix34Identity, 1, "P");
    ASSERT_EQ(GameObject::GetCurrent(), current);
    // The low 14 bits of the handle are the part compared; 8192 is half of their 16384 values, so
    // the current object's number is apart from those of ordinary objects.
    EXPECT_EQ(current->GetHandle() & 0x3FFF, 8192u);  // the local range
    StepLog().clear();
    GameObject::SimulateAll(0.1f);
    EXPECT_EQ(StepLog(), (Log{"sim P", "sim C", "sim B", "sim A"}));
    // The current object isn't counted, although it was simulated with the others.
    EXPECT_EQ(GameObject::GetObjectCount(), 3);
}

TEST_F(ObjectWorld, RemovedDuringTheSimulationIsFreedThatCycleAndNotRunAgain) {
    Make("testa", "A");
    TestObject* b = Make("testa", "B");
    // Taken now, because the pointer is no longer valid once the cycle has freed the object.
    const EntityHandle hb = b->GetHandle();
    b->removeInSimulate = true;
    StepLog().clear();
    Cycle();
    // B is newer and runs first, and its removal doesn't keep A from running. B is freed after the
    // simulation and before the effects, so it gets no effects step.
    EXPECT_EQ(StepLog(), (Log{"sim B", "sim A", "freed", "effects A"}));
    EXPECT_EQ(GetEntityPointerManager().Lookup(hb), nullptr);
    EXPECT_EQ(GameObject::GetObjectCount(), 1);
    StepLog().clear();
    Cycle();
    EXPECT_EQ(StepLog(), (Log{"sim A", "effects A"}));
}

TEST_F(ObjectWorld, DyingObjectsSimulateWithoutEffectsAndADyingCurrentObjectRestsEntirely) {
    TestObject* a = Make("testa", "A");
    a->SetDying(true);
    GameObject* p =
        GameObjectClass::BuildRuntimeClassByName("testa")->BuildCurrentObject(Matrix34Identity, 1, "P");
    p->SetDying(true);
    StepLog().clear();
    Cycle();
    // A dying ordinary object still simulates but has no effects step; the dying current object
    // leaves no entry at all.
    EXPECT_EQ(StepLog(), (Log{"sim A"}));
}

TEST_F(ObjectWorld, APausedObjectRunsOnlyItsPauseAndResumesTheCycleAfter) {
    TestObject* a = Make("testa", "A");
    // Not deleted here: the pause attaches itself to the object's effects and is taken off them
    // when its two cycles are over.
    new TestPause(a, 2);
    StepLog().clear();
    Cycle();
    EXPECT_EQ(StepLog(), (Log{"pause"}));
    StepLog().clear();
    Cycle();  // the pause finishes and is removed in the same cycle
    // The effects step is back in the cycle that ends the pause, while the simulation step has to
    // wait for the next one.
    EXPECT_EQ(StepLog(), (Log{"pause", "effects A"}));
    EXPECT_TRUE(a->GetEffects().empty());
    StepLog().clear();
    Cycle();
    EXPECT_EQ(StepLog(), (Log{"sim A", "effects A"}));
}

TEST_F(ObjectWorld, ASecondCurrentObjectFreesTheFirst) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("testa");
    GameObject* first = c->BuildCurrentObject(Matrix34Identity, 1, nullptr);
    const EntityHandle h = first->GetHandle();
    StepLog().clear();
    GameObject* second = c->BuildCurrentObject(Matrix34Identity, 1, nullptr);
    // The first object is freed while the second is being built, without waiting for a Cycle.
    EXPECT_EQ(StepLog(), (Log{"freed"}));
    EXPECT_EQ(GameObject::GetCurrent(), second);
    EXPECT_EQ(GetEntityPointerManager().Lookup(h), nullptr);
    // Physics ships are named from a local counter, never the lockstep one.
    EXPECT_EQ(GameObjectClass::LabelCounter(), 1000);
}

TEST_F(ObjectWorld, MotionPredictionSamples) {
    TestObject* a = Make("testa", "A");
    a->m_velocity = Vector3(0, 0, 10);
    std::vector<Vector3> pos, fwd, up;
    // 30 divided by 0.1 would be 300 steps, yet 100 samples come back. Below, 0.05 is less than
    // one step and still gives one sample, the object's own position.
    EXPECT_EQ(a->PredictMotionWithUp(30.0f, 0.1f, pos, fwd, &up), 100);
    EXPECT_EQ(pos.size(), 100u);
    EXPECT_FLOAT_EQ(pos.back().z, a->GetPosition().z + 10.0f);
    EXPECT_FLOAT_EQ(fwd[50].z, 1.0f);
    EXPECT_EQ(a->PredictMotionWithUp(0.05f, 0.1f, pos, fwd, &up), 1);
    EXPECT_FLOAT_EQ(pos[0].z, a->GetPosition().z);
}

TEST_F(ObjectWorld, ObjectsLiveInTheGridAndLeaveItAtCleanup) {
    TestObject* a = Make("testa", "A", 1, Vector3(500, 0, 500));
    Make("testa", "B", 1, Vector3(-3000, 0, 0));
    int found = 0;
    // The results are chained through resultLink. Entries owned by the object are counted, so
    // being listed twice would fail as well as being missed.
    for (ScannerGridEntry* e = FindGameObjectsInSphere(Vector3(500, 0, 500), 10.0f); e; e = e->resultLink)
        found += e->owner == a ? 1 : 0;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(FindFirstObjectOnSegment(Vector3(400, 0, 500), Vector3(600, 0, 500), nullptr, nullptr), a);
    // The same segment with the object passed as the one to leave out: nothing else lies on it.
    EXPECT_EQ(FindFirstObjectOnSegment(Vector3(400, 0, 500), Vector3(600, 0, 500), a, nullptr), nullptr);
    a->Remove();
    Cycle();
    EXPECT_EQ(FindGameObjectsInSphere(Vector3(500, 0, 500), 10.0f), nullptr);
}

TEST_F(ObjectWorld, TwoRunsGiveTheSameChecksumEveryCycle) {
    const auto run = [this] {
        CloseGame();
        // Both runs open the game with the same seed, which the drifting objects need to repeat
        // their course.
        OpenGame(1234);
        for (int i = 0; i < 6; ++i) {
            TestObject* o = Make(i % 2 ? "testa" : "testb", nullptr, 1 + i % 2, Vector3(100.0f * i, 0, 0));
            o->drift = true;
            o->m_velocity = Vector3(0, 0, 5.0f + i);
        }
        std::vector<uint32_t> sums;
        for (int cycle = 0; cycle < 40; ++cycle) {
            // An object leaves halfway through, so the comparison covers a removal as well as
            // steady movement.
            if (cycle == 20) GameObject::GetFirst()->Remove();
            Cycle();
            sums.push_back(WorldSyncChecksum());
        }
        return sums;
    };
    const std::vector<uint32_t> first = run();
    const std::vector<uint32_t> second = run();
    EXPECT_EQ(first, second);
    // Guards against a checksum that ignores the state: it would be equal in both runs and prove
    // nothing.
    EXPECT_NE(first[0], first[39]);
}

TEST_F(ObjectWorld, HiddenFadeIsPresentationOnly) {
    TestObject* a = Make("testa", "A");
    a->isHidden = 1;
    const uint32_t before = WorldSyncChecksum();
    for (int i = 0; i < 10; ++i) Cycle(0.5f);
    EXPECT_FLOAT_EQ(a->m_hideOpacity, 0.0f);
    EXPECT_EQ(WorldSyncChecksum(), before);
    GetGameObjectServices().showAll = [] { return true; };
    Cycle(0.5f);
    // Half a second brings back 0.1, a rate of 0.2 a second; at that rate a full fade takes ten
    // cycles of 0.5 s, the number run above.
    EXPECT_FLOAT_EQ(a->m_hideOpacity, 0.1f);
}

TEST_F(ObjectWorld, UseFlagsExpireEverywhereButSpeakOnlyToTheUserTeam) {
    static std::vector<std::string> said;
    said.clear();
    GetGameObjectServices().teamChat = [](int32_t team, const char* text) {
        said.push_back(std::to_string(team) + ":" + text);
    };
    TestObject* target = Make("testa", "T", 1);
    TestObject* user = Make("testa", "U", 2);
    for (int32_t local : {1, 2}) {
        // Static because the service function captures nothing and so can't hold a local variable.
        static int32_t s_local;
        s_local = local;
        GetGameObjectServices().localPlayerTeam = [] { return s_local; };
        EXPECT_EQ(target->SetUseFlag(0, user->GetHandle()), 2);
        // The timer starts at 1.5, so cycles of one second leave 0.5 and then -0.5, and the flag
        // expires in the second; the limit of 3 stops the loop if it doesn't.
        for (int i = 0; i < 3 && target->GetUseFlag(0).m_used; ++i) Cycle(1.0f);
        EXPECT_FALSE(target->GetUseFlag(0).m_used);
    }
    // The flag expired in both passes, but the message came once, when the local player was on the
    // user's team 2. The game state is thus the same for either player and only the chat differs.
    EXPECT_EQ(said, (std::vector<std::string>{"2:MSG_USE_NORESPONSE_HAIL"}));
}

TEST_F(ObjectWorld, AUseTimerThatLandsExactlyOnZeroExpires) {
    TestObject* target = Make("testa", "T", 1);
    TestObject* user = Make("testa", "U", 2);
    // 1.5 less twelve steps of 0.125 is exactly 0; so is 1.5 less six of 0.25.
    for (float dt : {0.125f, 0.25f, 0.1875f}) {
        SCOPED_TRACE(dt);
        ASSERT_EQ(target->SetUseFlag(0, user->GetHandle()), 2);
        // 1.5 is eight steps of 0.1875, and these fractions are exact in binary, so the timer
        // meets 0 itself and doesn't skip past it.
        ASSERT_EQ(target->GetUseFlag(0).m_secUntilReset, 1.5f);
        for (int i = 0; i < 40 && target->GetUseFlag(0).m_used; ++i) Cycle(dt);
        EXPECT_FALSE(target->GetUseFlag(0).m_used);
        EXPECT_EQ(target->SetUseFlag(0, user->GetHandle()), 2) << "a later use is taken";
        target->ClearUseFlag(0);
    }
}

TEST_F(ObjectWorld, SelectionReachesTheTransportAndAPausedObjectStaysUnselected) {
    static std::vector<std::string> notices;
    notices.clear();
    GetGameObjectServices().markObject = [](uint32_t) { notices.push_back("mark"); };
    GetGameObjectServices().unmarkObject = [](uint32_t) { notices.push_back("unmark"); };
    TestObject* a = Make("testa", "A");
    a->SetSelected(true);
    EXPECT_EQ(a->isSelected, 1);
    a->SetSelected(false);
    EXPECT_EQ(a->isSelected, 0);
    TestObject* paused = Make("testa", "P");
    new TestPause(paused, 5);
    EXPECT_FALSE(paused->SetSelected(true));
    EXPECT_EQ(paused->isSelected, 0);
    // The third notice comes from the paused object: the refused selection still tells the
    // transport that the object is unmarked.
    EXPECT_EQ(notices, (std::vector<std::string>{"mark", "unmark", "unmark"}));
}

TEST_F(ObjectWorld, CellsAreReusedAndEveryObjectGoesAtClose) {
    const int32_t before = GameObjectPool::CellsInUse();
    TestObject* a = Make("testa", "A");
    // Kept as a bare address to compare with later; the object behind it is gone after the Cycle.
    void* cell = a;
    a->Remove();
    Cycle();
    TestObject* b = Make("testa", "B");
    EXPECT_EQ(static_cast<void*>(b), cell);  // the freed cell first
    Make("testa", "C");
    GameObjectClass::BuildRuntimeClassByName("testa")->BuildCurrentObject(Matrix34Identity, 1, nullptr);
    // B, C and the current object: the current one takes a cell of the pool although the object
    // count leaves it out.
    EXPECT_EQ(GameObjectPool::CellsInUse(), before + 3);
    StepLog().clear();
    GameObject::DeleteAllObjects();
    EXPECT_EQ(StepLog(), (Log{"freed", "freed", "freed"}));
    EXPECT_EQ(GameObjectPool::CellsInUse(), before);
    EXPECT_EQ(GameObject::GetCurrent(), nullptr);
    // Without a special flag, touching another object changes nothing.
    TestObject* d = Make("testa", "D");
    TestObject* e = Make("testa", "E");
    d->TouchSpecialFlag(*e);
    EXPECT_EQ(d->m_specialFlag, nullptr);
    EXPECT_EQ(e->m_specialFlag, nullptr);
}

TEST_F(ObjectWorld, TheHandleTableClosesAfterEveryOtherFeature) {
    std::vector<std::string> names;
    CloseGame();  // sorted by close priority
    for (int32_t i = 0; i < GameFeatureCount(); ++i) names.push_back(GameFeatureAt(i)->GetFeatureName());
    ASSERT_FALSE(names.empty());
    // Closing last keeps the handle table in place while the other features close.
    EXPECT_EQ(names.back(), "EntityPointerManager");
    EXPECT_NE(std::find(names.begin(), names.end(), "GameObjectFeature"), names.end());
    // Opens the game again so that the fixture ends as it began.
    OpenGame();
}

}  // namespace

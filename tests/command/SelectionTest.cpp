// The main screen's selection and control groups: the 2000 limit, who may
// stand beside whom, the SELECT orders, the group keys with their double
// tap, and the select-next walk.
#include <gtest/gtest.h>

#include "SelectionFixture.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/RoundBuffer.h"

namespace {

using SelectionRules = SelectionWorld;

TEST_F(SelectionRules, The2001stUnitIsRefusedAndAToggleAt2000Removes) {
    std::vector<Craft*> ships;
    // The bound is inclusive, giving one ship more than the limit; the last one is left for the
    // refused attempt. In the Select calls the third argument empties the selection first, and the
    // fourth asks for a select order to be queued.
    for (int i = 0; i <= OverViewImp::kMaxSelection; ++i) ships.push_back(Ship(1, Vector3(float(i), 0, 0)));
    for (int i = 0; i < OverViewImp::kMaxSelection; ++i)
        m_screen->Select(ships[i], OverViewImp::SELECT_ADD, false, false);
    ASSERT_EQ(m_screen->GetSelectionCount(), OverViewImp::kMaxSelection);
    m_screen->Select(ships.back(), OverViewImp::SELECT_ADD, false, false);
    EXPECT_EQ(m_screen->GetSelectionCount(), OverViewImp::kMaxSelection);
    EXPECT_FALSE(ships.back()->isSelected);
    // A full selection must still accept a toggle on a member, since that removes it: 2000 becomes
    // 1999, and both the craft's own flag and the handle lookup must agree.
    m_screen->Select(ships[5], OverViewImp::SELECT_TOGGLE, false, false);
    EXPECT_EQ(m_screen->GetSelectionCount(), OverViewImp::kMaxSelection - 1);
    EXPECT_FALSE(ships[5]->isSelected);
    EXPECT_FALSE(m_screen->IsHandleSelected(ships[5]->GetHandle()));
}

// In the expected string a capital stands for the craft added last, and a small letter for the
// first craft at the same position. For "oo" plus an enemy, "oo" means both original crafts remain
// in order; for "e" plus an own craft, "O" means only the newcomer remains.
TEST_F(SelectionRules, WhoMayJoinWhom) {
    struct Case {
        const char* name;
        // Selected first, in order: 'o' own craft, 'e' enemy, 'b' own starbase.
        const char* first;
        char added;
        // What stays selected, in order.
        const char* expected;
    } cases[] = {
        {"an own craft replaces a lone enemy", "e", 'o', "O"},
        {"an enemy onto a group does nothing", "oo", 'e', "oo"},
        {"a lone starbase gives way", "b", 'o', "O"},
        {"a starbase joins no group", "o", 'b', "o"},
        {"an enemy replaces a lone enemy", "e", 'e', "E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one world and screen, so each has to start from an empty selection.
        // Crafts of earlier cases stay in the world but are no longer selected.
        m_screen->ClearSelection();
        std::vector<Craft*> first;
        for (const char* k = c.first; *k; ++k) {
            Craft* craft = *k == 'e' ? Ship(2) : *k == 'b' ? Ship(1, Vector3Zero, "base.odf") : Ship(1);
            first.push_back(craft);
            m_screen->Select(craft, OverViewImp::SELECT_ADD, false, false);
        }
        Craft* added = c.added == 'e' ? Ship(2) : c.added == 'b' ? Ship(1, Vector3Zero, "base.odf") : Ship(1);
        m_screen->Select(added, OverViewImp::SELECT_ADD, false, false);
        std::vector<EntityHandle> expected;
        for (size_t i = 0; c.expected[i]; ++i)
            expected.push_back(c.expected[i] >= 'A' && c.expected[i] <= 'Z' ? added->GetHandle()
                                                                            : first[i]->GetHandle());
        EXPECT_EQ(Selected(), expected);
        // The flag on the craft and the screen's handle list are two records of the same fact;
        // this also checks that a craft which was replaced has lost its flag.
        for (Craft* craft : first)
            EXPECT_EQ(craft->isSelected != 0, m_screen->IsHandleSelected(craft->GetHandle()));
    }
}

// Both calls ask for the selection to be emptied and for an order, so a count of 0 shows that the
// refused object was not appended even as the only candidate.
TEST_F(SelectionRules, AnUnseenEnemyIsNotSelectedAndAPausedObjectAppendsNothing) {
    Craft* hidden = Ship(2);
    hidden->isVisible = 0;
    m_screen->Select(hidden, OverViewImp::SELECT_ADD, true, true);
    EXPECT_EQ(m_screen->GetSelectionCount(), 0);
    Craft* paused = Ship(1);
    new TestPause(paused, 100);
    m_screen->Select(paused, OverViewImp::SELECT_ADD, true, true);
    EXPECT_EQ(m_screen->GetSelectionCount(), 0);
    EXPECT_FALSE(paused->isSelected);
}

TEST_F(SelectionRules, SelectOrdersGoForOwnObjectsOnlyAsOneObjectsOrder) {
    Craft* a = Ship(1);
    Craft* b = Ship(1);
    Craft* enemy = Ship(2);
    m_screen->Select(enemy, OverViewImp::SELECT_ADD, true, true);
    EXPECT_TRUE(m_screen->GetPendingSelectOrders().empty());
    // Replaces the enemy, and b then joins without emptying. The queue therefore holds a and b in
    // the order they were selected, with nothing from the enemy.
    m_screen->Select(a, OverViewImp::SELECT_ADD, true, true);
    m_screen->Select(b, OverViewImp::SELECT_ADD, false, true);
    EXPECT_EQ(m_screen->GetPendingSelectOrders(), (std::vector<uint32_t>{a->GetHandle(), b->GetHandle()}));
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    // The flush writes into the current round, so one must be set before it. The pointer is
    // cleared straight after, as the round is a local object that ends with the test.
    RoundBuffer::SetCurrent(&round);
    m_screen->FlushSelectOrders();
    RoundBuffer::SetCurrent(nullptr);
    EXPECT_TRUE(m_screen->GetPendingSelectOrders().empty());
    // Built from the same two handles to give the size of a single order. Two separate orders
    // would make the round longer than its opening part plus this size.
    NetOrderObjectsCommand expected(m_screen->GetSelectionHandles(), 2, AiCmdInfo(CMD_SELECT));
    ASSERT_EQ(round.GetLength(), RoundBuffer::kBeginLength + expected.GetSize()) << "one order for both";
    EXPECT_EQ(round.GetBytes()[RoundBuffer::kBeginLength], 12) << "an objects-command order";
}

TEST_F(SelectionRules, GroupKeys) {
    Craft* a = Ship(1, Vector3(0, 0, 0));
    Craft* b = Ship(1, Vector3(100, 0, 0));
    Craft* c = Ship(1, Vector3(1000, 0, 0));
    m_screen->Select(a, OverViewImp::SELECT_ADD, true, false);
    m_screen->Select(b, OverViewImp::SELECT_ADD, false, false);
    // The arguments after the group number are Control, Alt and the time of the press in
    // milliseconds.
    m_screen->HandleGroupKey(1, true, false, 1000);  // Control: store a, b
    EXPECT_EQ(a->selectGroup, 1);
    EXPECT_EQ(m_screen->GetCraftGroup(1).members,
              (std::vector<EntityHandle>{a->GetHandle(), b->GetHandle()}));

    // Control replaces the members; Alt toggles them.
    m_screen->Select(b, OverViewImp::SELECT_ADD, true, false);
    m_screen->Select(c, OverViewImp::SELECT_ADD, false, false);
    // The selection is b and c while the group holds a and b. Toggling takes b out and adds c,
    // leaving a and c, and b's group number falls back to -1, meaning no group.
    m_screen->HandleGroupKey(1, false, true, 1100);
    EXPECT_EQ(m_screen->GetCraftGroup(1).members,
              (std::vector<EntityHandle>{a->GetHandle(), c->GetHandle()}));
    EXPECT_EQ(b->selectGroup, -1);
    m_screen->HandleGroupKey(1, true, false, 1200);
    EXPECT_EQ(m_screen->GetCraftGroup(1).members,
              (std::vector<EntityHandle>{b->GetHandle(), c->GetHandle()}));
    EXPECT_EQ(a->selectGroup, -1);

    // The second tap comes at 5749 or 5750, either side of the limit: a gap of 749 ms moves the
    // camera, and 750 ms only selects the group again.
    struct Tap {
        uint32_t gapMs;
        bool focuses;
    } taps[] = {{749, true}, {750, false}};
    for (const Tap& t : taps) {
        SCOPED_TRACE(t.gapMs);
        // The camera starts on c, so a focus on b can be told from no focus at all. Emptying the
        // selection next shows that the first tap really brings the group back.
        GetTacticalCamera().LookAtObject(c);
        m_screen->Select(nullptr, OverViewImp::SELECT_ADD, true, false);
        m_screen->HandleGroupKey(1, false, false, 5000);
        EXPECT_EQ(Selected(), (std::vector<EntityHandle>{b->GetHandle(), c->GetHandle()}));
        m_screen->HandleGroupKey(1, false, false, 5000 + t.gapMs);
        EXPECT_EQ(m_screen->GetSelectionCount(), 2);
        // The centroid lies at 550: b is the nearer.
        EXPECT_EQ(GetTacticalCamera().GetTargetObject(), static_cast<Entity*>(t.focuses ? b : c));
    }
}

TEST_F(SelectionRules, ForgettingAnObjectTakesItOutOfSelectionAndGroups) {
    Craft* a = Ship(1);
    Craft* b = Ship(1);
    m_screen->Select(a, OverViewImp::SELECT_ADD, true, false);
    m_screen->Select(b, OverViewImp::SELECT_ADD, false, false);
    // Stores the selection as group 3 directly, without the key's time, so that a is in both
    // places when it is removed.
    m_screen->AssignGroup(3, true, false);
    a->Remove();
    EXPECT_EQ(Selected(), (std::vector<EntityHandle>{b->GetHandle()}));
    EXPECT_EQ(m_screen->GetCraftGroup(3).members, (std::vector<EntityHandle>{b->GetHandle()}));
    EXPECT_EQ(a->selectGroup, -1);
}

TEST_F(SelectionRules, SelectNextOfKindWithoutACandidateKeepsTheReference) {
    Craft* only = Ship(1);
    m_screen->Select(only, OverViewImp::SELECT_ADD, true, false);
    // The only ship is also the one the walk starts from, so it has to stay selected instead of
    // the selection ending up empty. With a second ship the walk moves on to it, and then wraps
    // round to the first.
    m_screen->SelectNextOfKind(0);
    EXPECT_EQ(Selected(), (std::vector<EntityHandle>{only->GetHandle()}));
    Craft* other = Ship(1);
    m_screen->SelectNextOfKind(0);
    EXPECT_EQ(Selected(), (std::vector<EntityHandle>{other->GetHandle()}));
    m_screen->SelectNextOfKind(0);
    EXPECT_EQ(Selected(), (std::vector<EntityHandle>{only->GetHandle()}));
}

}  // namespace

#include "core/LSafePointer.h"

#include <gtest/gtest.h>

#include "core/LMemory.h"

namespace {

struct Widget : LSafePointedTo<Widget> {
    int id = 0;
};
struct Button : Widget {
    int clicks = 0;
};

TEST(LSafePointer, AllPointersTurnNullWhenTargetDies) {
    LSafePointer<Widget> a, b;
    {
        Widget w;
        a = &w;
        b = a;  // a copy links itself too
        EXPECT_EQ(w.CountSafePointers(), 2);
        EXPECT_EQ(a.Get(), &w);
        EXPECT_EQ(b.Get(), &w);
    }
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_FALSE(a);
}

TEST(LSafePointer, DyingPointerRemovesExactlyItsOwnNode) {
    auto* w = new Widget;
    LSafePointer<Widget> first(w);
    LSafePointer<Widget> last(w);
    {
        LSafePointer<Widget> middle(w);
        EXPECT_EQ(w->CountSafePointers(), 3);
    }
    EXPECT_EQ(w->CountSafePointers(), 2);
    delete w;
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(last.Get(), nullptr);
}

TEST(LSafePointer, RetargetAndReleaseMoveTheLink) {
    Widget x, y;
    LSafePointer<Widget> p(&x);
    p = &y;
    EXPECT_EQ(x.CountSafePointers(), 0);
    EXPECT_EQ(y.CountSafePointers(), 1);
    p = &y;  // same target: still one link
    EXPECT_EQ(y.CountSafePointers(), 1);
    p = nullptr;
    EXPECT_EQ(y.CountSafePointers(), 0);
    x.RemoveSafePointer(&p);  // not linked: the list stays as it is
    EXPECT_EQ(x.CountSafePointers(), 0);
}

TEST(LSafePointer, CopiedTargetStartsWithoutPointersAndDerivedTargetsWork) {
    Button original;
    LSafePointer<Button> p(&original);
    LSafePointer<Widget> q(&original);
    {
        Button copy = original;
        EXPECT_EQ(copy.CountSafePointers(), 0);
        copy = original;
        EXPECT_EQ(copy.CountSafePointers(), 0);
    }
    EXPECT_EQ(original.CountSafePointers(), 2);
    p->clicks = 3;
    EXPECT_EQ(original.clicks, 3);
}

TEST(LSafePointer, NodesComeBackToThePool) {
    LMemoryPool& pool = GetSafePointerLinkPool();
    EXPECT_EQ(&pool, &GetSafePointerLinkPool());
    Widget w;
    { LSafePointer<Widget> p(&w); }
    void* freed = pool.FreeListHead();  // the node just given back
    ASSERT_NE(freed, nullptr);
    { Widget lonely; }  // destroyed without safe pointers: the pool is untouched
    EXPECT_EQ(pool.FreeListHead(), freed);
    LSafePointer<Widget> again(&w);
    EXPECT_NE(pool.FreeListHead(), freed);  // the last freed node is reused first
}

}  // namespace

namespace {

TEST(LSafePointer, LinkPoolIsFreedAtCloseOnlyWhenNoLinkIsInUse) {
    const int32_t before = SafePointerLinksInUse();
    ASSERT_EQ(before, 0) << "another test left safe pointers aimed at live objects";
    Widget w;
    {
        LSafePointer<Widget> a(&w), b(&w);
        EXPECT_EQ(SafePointerLinksInUse(), 2);
        // A link in use keeps the arena: the pointers stay whole.
        EXPECT_FALSE(ReleaseSafePointerLinkPool());
        EXPECT_EQ(w.CountSafePointers(), 2);
        EXPECT_EQ(a.Get(), &w);
    }
    EXPECT_EQ(SafePointerLinksInUse(), 0);
    {
        auto* gone = new Widget;
        LSafePointer<Widget> c(gone);
        EXPECT_EQ(SafePointerLinksInUse(), 1);
        delete gone;  // the target's end gives its links back
        EXPECT_EQ(SafePointerLinksInUse(), 0);
    }
    EXPECT_TRUE(ReleaseSafePointerLinkPool());
    // The pool serves again after its arena was freed.
    LSafePointer<Widget> d(&w);
    EXPECT_EQ(w.CountSafePointers(), 1);
    EXPECT_EQ(d.Get(), &w);
}

}  // namespace

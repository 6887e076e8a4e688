/*
 * Pins down what callers of LDynArrayBase can rely on: how capacity grows, what an add or extend
 * returns, and what shrinking, freeing or a failed growth does to the count. The allocator tests
 * watch the same growth from the other side, through a mock and a fixed buffer. Further tests
 * cover LGlobalDynArray, which registers itself for cleanup, and the intrusive LLinkedList, whose
 * nodes carry their own links. Capacities are compared exactly, so a change to the growth rule
 * shows up in several tests at once.
 */
#include "core/LDynArray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/LAllocator.h"
#include "core/LLinkedList.h"
#include "core/LMemory.h"

namespace {

struct Point3 {
    float x, y, z;
};
struct Vertex28 {
    float v[7];
};

// Capacity after each of n single adds, for every element kind the program uses.
template <typename T>
std::vector<int32_t> CapacitiesAfterAdds(int n) {
    LDynArrayBase<T> a;
    std::vector<int32_t> caps;
    for (int i = 0; i < n; ++i) {
        // Add returns the index of the new element, so caps[i] is the capacity with i + 1
        // elements.
        EXPECT_EQ(a.Add(T{}), i);
        caps.push_back(a.Capacity());
    }
    return caps;
}

TEST(LDynArray, GrowthRulesByElementKind) {
    // Pointers and 4-byte elements: m + m/4 + 8. Pointers are 8 bytes here but
    // keep the pointer rule.
    for (auto caps : {CapacitiesAfterAdds<void*>(21), CapacitiesAfterAdds<int>(21)}) {
        // In the rule m is the count after the add, and m/4 drops the fraction.
        EXPECT_EQ(caps[0], 9);    // 1 + 0 + 8
        EXPECT_EQ(caps[8], 9);    // 9th add still fits
        EXPECT_EQ(caps[9], 20);   // 10 + 2 + 8
        EXPECT_EQ(caps[20], 34);  // 21 + 5 + 8
    }
    // Larger elements: m + m/4 + 5.
    for (auto caps :
         {CapacitiesAfterAdds<Point3>(7), CapacitiesAfterAdds<double>(7), CapacitiesAfterAdds<Vertex28>(7)}) {
        // 1 + 0 + 5; these six slots are used up when the 7th add grows the array again.
        EXPECT_EQ(caps[0], 6);
        EXPECT_EQ(caps[6], 13);  // 7 + 1 + 5
    }
}

TEST(LDynArray, AddPointerAdd12AndExtend) {
    LDynArrayBase<int*> ptrs;
    int values[12];
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ptrs.AddPointer(&values[i]), i);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ptrs[i], &values[i]);

    LDynArrayBase<Point3> pts;
    EXPECT_EQ(pts.Add12(1.0f, 2.0f, 3.0f), 0);
    EXPECT_EQ(pts.Capacity(), 6);
    // The 7th add outgrows the first capacity, so the check on element 0 below also covers
    // carrying the contents over.
    for (int i = 1; i < 10; ++i) pts.Add12(float(i), 0.0f, -float(i));
    EXPECT_EQ(pts.Count(), 10);
    EXPECT_EQ(pts[0].y, 2.0f);
    EXPECT_EQ(pts[9].x, 9.0f);
    EXPECT_EQ(pts[9].z, -9.0f);

    LDynArrayBase<int> ints;
    ints.Add(7);
    EXPECT_EQ(ints.Extend(10), 1);  // the old count
    EXPECT_EQ(ints.Count(), 11);
    EXPECT_EQ(ints.Capacity(), 11 + 2 + 8);
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(ints.Extend(0), 11);
    EXPECT_EQ(ints.Count(), 11);
}

TEST(LDynArray, ContentsSurviveGrowthAndSelfAdd) {
    LDynArrayBase<int> a;
    for (int i = 0; i < 1000; ++i) a.Add(i * 3);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a[i], i * 3);

    // Adding an element of the array itself while the storage must move.
    LDynArrayBase<Point3> p;
    p.Add(Point3{1, 2, 3});
    while (p.Count() < p.Capacity()) p.Add(Point3{0, 0, 0});
    // Six elements fill the first capacity, so this add has to grow while its source lies in the
    // old block.
    p.Add(p[0]);
    EXPECT_EQ(p[p.Count() - 1].z, 3.0f);
}

TEST(LDynArray, SetCapacityZeroKeepsCountAndFreeStorageEmpties) {
    LDynArrayBase<int> a(4);
    EXPECT_EQ(a.Capacity(), 4);
    EXPECT_NE(a.Data(), nullptr);
    EXPECT_EQ(a.Count(), 0);
    a.Add(1);
    a.Add(2);
    // Gives up the storage but not the count: until new storage is set up, Count() says 2 while
    // Data() is null, so the elements must not be read.
    EXPECT_TRUE(a.SetCapacity(0));
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Count(), 2);

    a.InitWithCapacity(3);
    a.Add(5);
    // Unlike SetCapacity(0), this also resets the count.
    a.FreeStorage();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(LDynArray, SetSizeMakesCapacityExact) {
    LDynArrayBase<double> a;
    a.Add(1.5);
    a.Add(2.5);
    // No slack is added here, unlike growth by Add, and the elements already present are kept.
    EXPECT_TRUE(a.SetSize(40));
    EXPECT_EQ(a.Count(), 40);
    EXPECT_EQ(a.Capacity(), 40);
    EXPECT_EQ(a[1], 2.5);
    EXPECT_TRUE(a.SetSize(1));
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(a.Capacity(), 1);
    EXPECT_EQ(a[0], 1.5);
}

class MockAllocator : public IAllocator {
public:
    MOCK_METHOD(void*, Malloc, (size_t), (override));
    MOCK_METHOD(void*, Realloc, (void*, size_t, size_t), (override));
    MOCK_METHOD(void, Free, (void*), (override));
};

TEST(LDynArray, AllocatorSeesByteSizesOfElementsInUse) {
    using ::testing::Return;
    alignas(16) static unsigned char first[256];
    alignas(16) static unsigned char second[256];
    MockAllocator alloc;
    {
        ::testing::InSequence seq;
        EXPECT_CALL(alloc, Malloc(3 * sizeof(Point3))).WillOnce(Return(first));
        // Grown at the 4th add: 3 elements in use are carried, room for 4 + 1 + 5.
        EXPECT_CALL(alloc, Realloc(first, 3 * sizeof(Point3), 10 * sizeof(Point3)))
            .WillOnce([&](void* block, size_t oldSize, size_t) {
                // The array leaves the copying to Realloc, so the mock has to do it or a[2] would
                // not hold 2.
                std::memcpy(second, block, oldSize);
                return second;
            });
        EXPECT_CALL(alloc, Free(second));
    }
    // Declared after alloc and therefore destroyed before it, which is when the expected Free
    // arrives.
    LDynArrayBase<Point3> a(3, &alloc);
    for (int i = 0; i < 4; ++i) a.Add12(float(i), 0.0f, 0.0f);
    EXPECT_EQ(a.Data(), reinterpret_cast<Point3*>(second));
    EXPECT_EQ(a[2].x, 2.0f);
    EXPECT_EQ(a.Capacity(), 10);
}

TEST(LDynArray, FailedGrowthLeavesArrayUnchanged) {
    alignas(16) unsigned char buffer[32];
    LStaticAllocator alloc(buffer, sizeof(buffer));
    LDynArrayBase<int> a(8, &alloc);  // fills the buffer exactly
    for (int i = 0; i < 8; ++i) ASSERT_EQ(a.Add(i), i);
    // The 9th element asks for 9 + 2 + 8 = 19 ints, or 76 bytes, which the 32-byte buffer cannot
    // give; the add then reports -1 and changes nothing.
    EXPECT_EQ(a.Add(99), -1);
    EXPECT_EQ(a.Extend(3), -1);
    EXPECT_EQ(a.Count(), 8);
    EXPECT_EQ(a.Capacity(), 8);
    EXPECT_EQ(a.Data(), reinterpret_cast<int*>(buffer));
    EXPECT_EQ(a[7], 7);
}

struct Owned {
    static int s_deleted;
    virtual ~Owned() { ++s_deleted; }
};
int Owned::s_deleted = 0;
struct OwnedChild : Owned {
    explicit OwnedChild(int* flag) : m_flag(flag) {}
    ~OwnedChild() override { *m_flag = 1; }
    int* m_flag;
};

TEST(LDynArray, DeleteAllAndFreeDeletesThroughVirtualDestructor) {
    // The counter is static and would carry over from an earlier run of this test in the same
    // process.
    Owned::s_deleted = 0;
    int childGone = 0;
    LDynArrayBase<Owned*> a;
    a.Add(new Owned);
    a.Add(nullptr);
    a.Add(new OwnedChild(&childGone));
    a.DeleteAllAndFree();
    // Two, not three: the null entry runs no destructor, and the child counts once, through the
    // base destructor that follows its own.
    EXPECT_EQ(Owned::s_deleted, 2);
    EXPECT_EQ(childGone, 1);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
}

TEST(LDynArray, GlobalArrayRegistersAndEmptiesAtCleanup) {
    // Other objects may already be registered, so only the difference is checked.
    const int before = LDebugMemory::GetCleanupCallbackCount();
    {
        LGlobalDynArray<double> g;
        EXPECT_EQ(LDebugMemory::GetCleanupCallbackCount(), before + 1);
        EXPECT_EQ(g.Capacity(), 0);
        EXPECT_EQ(g.GetAllocator(), nullptr);
        for (int i = 0; i < 5; ++i) g.Add(i);
        static_cast<LDebugMemory::CleanupCallback&>(g).Cleanup();
        EXPECT_EQ(g.Count(), 0);
        EXPECT_EQ(g.Capacity(), 0);
        EXPECT_EQ(g.Data(), nullptr);
        g.Add(1.0);  // usable again; the destructor releases it
    }
    // The destructor has taken the array off the cleanup list again.
    EXPECT_EQ(LDebugMemory::GetCleanupCallbackCount(), before);
}

// ---- intrusive lists ----

struct Node : LLinkedList_ElementBase {
    explicit Node(int v) : value(v) {}
    int value;
};

struct CountingList : LLinkedList<Node> {
    void OnEmpty() override { ++emptied; }
    int emptied = 0;
};

std::vector<int> Values(const CountingList& list) {
    std::vector<int> out;
    // Next returns null after the last element, although GetPrev on the first one leads back to
    // the list itself.
    for (Node* n = list.First(); n; n = CountingList::Next(n)) out.push_back(n->value);
    return out;
}

TEST(LLinkedList, InsertUnlinkAndOnEmpty) {
    CountingList list;
    Node a(1), b(2), c(3);
    list.Append(&a);
    list.Append(&c);
    b.InsertAfter(&a);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.GetPrev(), &list);

    b.Unlink();  // middle
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_FALSE(b.IsLinked());
    EXPECT_EQ(b.GetNext(), nullptr);
    a.Unlink();  // first, with another behind it
    EXPECT_EQ(list.emptied, 0);
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
    EXPECT_EQ(c.GetPrev(), &list);
    b.Unlink();  // already out: nothing happens
    EXPECT_EQ(list.emptied, 0);
    c.Unlink();  // the last one
    EXPECT_EQ(list.emptied, 1);
    EXPECT_TRUE(list.IsEmpty());

    // The last element of a longer list is not the only one: no OnEmpty.
    list.InsertFirst(&b);
    list.InsertFirst(&a);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
    b.Unlink();
    EXPECT_EQ(list.emptied, 1);
    a.Unlink();
    EXPECT_EQ(list.emptied, 2);
}

TEST(LLinkedList, DeadHeadDetachesItsElements) {
    Node a(1), b(2);
    {
        CountingList list;
        // The nodes outlive the list, which must clear their links when it goes; otherwise the
        // Unlink below would reach into a destroyed object.
        list.Append(&a);
        list.Append(&b);
    }
    EXPECT_FALSE(a.IsLinked());
    EXPECT_FALSE(b.IsLinked());
    a.Unlink();  // must not touch the dead head
}

}  // namespace

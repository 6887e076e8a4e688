/*
 * Checks the table that gives entities their 32-bit handles and turns handles back into pointers.
 * A handle has bit 31 set, a generation of 1 to 32767 from bit 15 and a slot index in the low 14
 * bits, so a reused slot gives a new handle and old copies stop resolving. Slots below 8192 serve
 * the lockstep and the rest serve local entities, each side with its own free list. The fixture
 * opens the one shared manager before each test and closes it after. The save tests carry
 * generations and free list over, so that a loaded game goes on with the same handles.
 */
#include <gtest/gtest.h>

#include <vector>

#include "object/Entity.h"
#include "object/EntityPointerManager.h"
#include "support/LogCapture.h"

namespace {

// Entities declared in a test body are destroyed before TearDown closes the table, so they can
// still give their slots back.
struct EntityTable : ::testing::Test {
    void SetUp() override { GetEntityPointerManager().GameOpenPreLoad(); }
    void TearDown() override { GetEntityPointerManager().GameClose(); }
    EntityPointerManager& m = GetEntityPointerManager();
};

TEST_F(EntityTable, LockstepRangeEndsAtTheSplitEvenWithLocalSlotsFree) {
    std::vector<Entity*> made;
    Entity dummy(false);  // the first slot
    // The dummy entity holds slot 0, so the loop starts at 1 and fills the lockstep side up to its
    // last slot.
    for (int i = 1; i < EntityPointerManager::kSplit; ++i) {
        const EntityHandle h = m.AddEntity(&dummy);
        ASSERT_NE(h, 0u) << i;
        EXPECT_EQ(h & 0x3FFF, static_cast<uint32_t>(i));
    }
    LogCapture log;
    EXPECT_EQ(m.AddEntity(&dummy), 0u);
    EXPECT_NE(log.Finish().find("no room on free list without overriding async list"), std::string::npos);
    EXPECT_NE(m.AddEntityOutsideLockstep(&dummy), 0u);
    EXPECT_EQ(m.GetLockstepHighWater(), EntityPointerManager::kSplit);
}

TEST_F(EntityTable, StaleDeadZeroPositiveAndClosedHandlesResolveToNothing) {
    Entity* a = new Entity(false);
    const EntityHandle ha = a->GetHandle();
    EXPECT_EQ(m.Lookup(ha), a);
    EXPECT_EQ(m.Lookup(0), nullptr);
    EXPECT_EQ(m.Lookup(ha & 0x7FFFFFFF), nullptr);
    // Remove marks the entity dead but leaves it in its slot. Lookup hides it from here on, while
    // LookupEvenIfDead finds it until the delete frees the slot.
    a->Remove();
    EXPECT_EQ(m.Lookup(ha), nullptr);
    EXPECT_EQ(m.LookupEvenIfDead(ha), a);
    delete a;
    Entity b(false);  // reuses the freed slot with the next generation
    EXPECT_EQ(b.GetHandle() & 0x3FFF, ha & 0x3FFF);
    EXPECT_NE(b.GetHandle(), ha);
    EXPECT_EQ(m.Lookup(ha), nullptr);
    EXPECT_EQ(m.Lookup(b.GetHandle()), &b);
    m.GameClose();
    EXPECT_EQ(m.Lookup(b.GetHandle()), nullptr);
    // Opened again so that b's destructor and TearDown find an open table.
    m.GameOpenPreLoad();
}

TEST_F(EntityTable, MalformedHandlesFindNothingAndFreeNothing) {
    Entity a(false);
    const EntityHandle h = a.GetHandle();
    const EntityHandle bad[] = {
        h & 0x7FFFFFFFu,     // bit 31 clear
        h | 0x4000u,         // bit 14: the old sign-extended index
        h | 0x40000000u,     // bit 30: outside the generation range
        (h & ~0x7FFF8000u),  // generation 0
        0xFFFFFFFFu,
    };
    for (EntityHandle b : bad) {
        EXPECT_FALSE(EntityPointerManager::IsWellFormed(b)) << std::hex << b;
        EXPECT_EQ(m.Lookup(b), nullptr) << std::hex << b;
        EXPECT_EQ(m.LookupEvenIfDead(b), nullptr) << std::hex << b;
        LogCapture log;
        // The low 14 bits of each bad handle except perhaps the last are those of a's slot. A
        // removal that went by the index alone would free a.
        m.RemoveEntity(b);
        EXPECT_NE(log.Finish().find("Remove Failed"), std::string::npos);
        EXPECT_EQ(m.Lookup(h), &a);
    }
    EXPECT_EQ(m.GetLockstepCount(), 1);
}

TEST_F(EntityTable, GenerationWrapsToOneAndLocalSlotsGoBackToTheLocalList) {
    Entity dummy(false);
    // Slot 0 is dummy's; the next lockstep slot is freed 32767 times.
    EntityHandle h = m.AddEntity(&dummy);
    const uint32_t index = h & 0x3FFF;
    // The slot starts at generation 1 and each removal adds one, so 32766 rounds reach 32767, the
    // top of the 15 bits. The next one wraps to 1, because generation 0 marks a malformed handle.
    for (int i = 0; i < 32766; ++i) {
        m.RemoveEntity(h);
        h = m.AddEntity(&dummy);
        ASSERT_EQ(h & 0x3FFF, index);
    }
    EXPECT_EQ((h >> 15) & 0x7FFF, 32767u);
    m.RemoveEntity(h);
    h = m.AddEntity(&dummy);
    EXPECT_EQ((h >> 15) & 0x7FFF, 1u);

    const EntityHandle local = m.AddEntityOutsideLockstep(&dummy);
    EXPECT_GE(local & 0x3FFF, 8192u);
    m.RemoveEntity(local);
    EXPECT_EQ(m.AddEntityOutsideLockstep(&dummy) & 0x3FFF, local & 0x3FFF);
    EXPECT_LT(m.AddEntity(&dummy) & 0x3FFF, 8192u);
}

TEST_F(EntityTable, SavedSequenceSevenGivesGenerationEightAndWrapsAtTheTop) {
    m.SetFreeGenerations(7 + 1);
    Entity a(false);
    EXPECT_EQ((a.GetHandle() >> 15) & 0x7FFF, 8u);
    EXPECT_EQ(m.GetHighestGeneration(), 8);
    // 32768 doesn't fit the 15 bits, so the free slots start again at 1.
    m.SetFreeGenerations(32767 + 1);
    Entity b(false);
    EXPECT_EQ((b.GetHandle() >> 15) & 0x7FFF, 1u);
    EXPECT_EQ((a.GetHandle() >> 15) & 0x7FFF, 8u);  // slots in use keep theirs
}

TEST_F(EntityTable, RequestedHandlesRefuseBusyLocalMalformedAndUnlistedSlots) {
    Entity a(false);
    const EntityHandle want = 0x80000000u | (5u << 15) | 20u;
    Entity b(false);
    // Moves b out of the slot it was given and into slot 20 at generation 5, which makes that slot
    // busy for the first refusal below.
    EXPECT_TRUE(b.SetHandle(want));
    EXPECT_EQ(m.Lookup(want), &b);
    LogCapture log;
    EXPECT_EQ(m.AddEntityWithHandle(&a, want), 0u);                              // busy
    EXPECT_EQ(m.AddEntityWithHandle(&a, 0x80000000u | (1u << 15) | 9000u), 0u);  // local slot
    EXPECT_EQ(m.AddEntityWithHandle(&a, (1u << 15) | 30u), 0u);                  // bit 31 clear
    EXPECT_EQ(m.AddEntityWithHandle(&a, 0x80000000u | 30u), 0u);                 // generation 0
    EXPECT_NE(log.Finish().find("manager is busy"), std::string::npos);
    // Slot 21 is next on the list; unlinking slot 20 bridged over it.
    Entity c(false);
    EXPECT_NE(c.GetHandle() & 0x3FFF, 20u);
}

TEST_F(EntityTable, RestoredHandleStateGivesTheSameHandlesAsTheGameThatWasSaved) {
    // A game that churned: slots freed in an order of their own, one slot
    // reused three times, and local entities that must not count.
    std::vector<Entity*> made;
    for (int i = 0; i < 6; ++i) made.push_back(new Entity(false));
    delete made[4];
    delete made[1];
    // Slot 1 was freed last and so is reused first. One delete and these three take its generation
    // from 1 to 5, while slot 4 stands at 2.
    for (int k = 0; k < 3; ++k) delete new Entity(false);
    for (int k = 0; k < 5; ++k) delete new Entity(true);
    const int32_t sequence = m.GetHighestGeneration();
    EXPECT_EQ(sequence, 5);  // the local churn (up to 6) is not counted
    std::vector<uint16_t> generations, freeList;
    m.GetLockstepState(generations, freeList);
    std::vector<EntityHandle> kept;
    for (int i : {0, 2, 3, 5}) kept.push_back(made[size_t(i)]->GetHandle());
    // What the game would hand out if it simply went on: slot 1 at generation 5, slot 4 at 2, then
    // the unused slot 6 at 1. The restored table has to repeat this.
    std::vector<EntityHandle> uninterrupted;
    for (int k = 0; k < 3; ++k) uninterrupted.push_back(m.AddEntity(nullptr));

    // The load: a fresh table, the state, then each object straight onto its handle.
    m.GameOpenPreLoad();
    ASSERT_TRUE(m.RestoreLockstepState(generations, freeList));
    Entity dummy(false);  // takes the first free slot, as the first new object after the load does
    const EntityHandle first = dummy.GetHandle();
    for (EntityHandle h : kept) {
        // The kept slots are not on the restored free list, so the new object made before them
        // can't have taken one.
        m.RequestNextHandle(h);
        EXPECT_EQ(m.AddEntity(nullptr), h);
    }
    std::vector<EntityHandle> after = {first};
    for (int k = 0; k < 2; ++k) after.push_back(m.AddEntity(nullptr));
    EXPECT_EQ(after, uninterrupted);
    EXPECT_EQ(m.GetHighestGeneration(), sequence);
    LogCapture quiet;  // the old game's entities find their handles gone
    for (size_t i = 0; i < made.size(); ++i)
        if (i != 1 && i != 4) delete made[i];
}

TEST_F(EntityTable, DamagedHandleStateIsRefusedAndLeavesTheTable) {
    // Each refusal below has one defect: a generation of 0, one above 32767, a list of the wrong
    // length, a slot listed twice and a slot on the local side.
    std::vector<uint16_t> generations(size_t(EntityPointerManager::kSplit), 1), freeList = {3, 4};
    LogCapture log;
    auto bad = generations;
    bad[7] = 0;
    EXPECT_FALSE(m.RestoreLockstepState(bad, freeList));
    bad[7] = 40000;
    EXPECT_FALSE(m.RestoreLockstepState(bad, freeList));
    EXPECT_FALSE(m.RestoreLockstepState(std::vector<uint16_t>(10, 1), freeList));
    EXPECT_FALSE(m.RestoreLockstepState(generations, {3, 3}));
    EXPECT_FALSE(m.RestoreLockstepState(generations, {8192}));
    EXPECT_NE(log.Finish().find("Entity handle state"), std::string::npos);
    EXPECT_EQ(m.AddEntity(nullptr) & 0x3FFF, 0u);  // still the fresh table

    // A slot kept for a loaded object takes only its own generation.
    EntityPointerManager& t = m;
    t.GameOpenPreLoad();
    generations[3] = 2;
    generations[9] = 12;
    ASSERT_TRUE(t.RestoreLockstepState(generations, freeList));
    LogCapture refused;
    // Slot 9 was saved at generation 12 and is on neither side of the free list, so a request with
    // generation 11 is refused and 12 is taken.
    EXPECT_EQ(t.AddEntityWithHandle(nullptr, 0x80000000u | (11u << 15) | 9u), 0u);
    EXPECT_NE(refused.Finish().find("generation is 12"), std::string::npos);
    EXPECT_EQ(t.AddEntityWithHandle(nullptr, 0x80000000u | (12u << 15) | 9u), 0x80000000u | (12u << 15) | 9u);
    EXPECT_EQ(t.AddEntity(nullptr) & 0x3FFF, 3u);
    EXPECT_EQ(t.AddEntity(nullptr) & 0x3FFF, 4u);
    // The list held just slots 3 and 4, in that order. The other slots are held back, so a new
    // entity gets 0 instead of a slot that a loaded object may claim.
    EXPECT_EQ(t.AddEntity(nullptr), 0u) << "the rest waits for loaded objects";
}

TEST_F(EntityTable, LightColourAndEntityList) {
    Entity a(false);
    EXPECT_EQ(a.m_lit, 1);
    // A colour counts as light when a component is above zero: black clears m_lit, and 0.1 of
    // green alone sets it again.
    a.SetLightColor(Vector3(0, 0, 0));
    EXPECT_EQ(a.m_lit, 0);
    a.SetLightColor(Vector3(0, 0.1f, 0));
    EXPECT_EQ(a.m_lit, 1);
    const int32_t before = Entity::GetCount();
    {
        Entity b(true);
        EXPECT_EQ(Entity::GetCount(), before + 1);
        EXPECT_GE(b.GetHandle() & 0x3FFF, 8192u);
        b.m_rendered = 1;
        // Static, so it goes over the entity list, and local entities such as b are on that list
        // too.
        Entity::ClearRenderedFlags();
        EXPECT_EQ(b.m_rendered, 0);
    }
    EXPECT_EQ(Entity::GetCount(), before);
}

}  // namespace

#include "core/LAllocator.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/PlatCrash.h"

namespace {

class LTempAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_temp.GetSlotMask(), 0u) << "a temporary slot was left out"; }
    void TearDown() override { EXPECT_EQ(m_temp.GetSlotMask(), 0u); }
    LTempAllocator& m_temp = LTempAllocator::Get();
};

TEST_F(LTempAllocatorTest, SlotsInOrderThenHeapAndLowestFreeSlotReused) {
    std::vector<void*> blocks;
    for (int i = 0; i < 33; ++i) blocks.push_back(m_temp.Malloc(100));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(LTempAllocator::SlotOf(blocks[i]), i);
    EXPECT_EQ(LTempAllocator::SlotOf(blocks[32]), -1);
    EXPECT_EQ(m_temp.GetSlotMask(), 0xffffffffu);

    m_temp.Free(blocks[5]);
    EXPECT_EQ(m_temp.GetSlotMask(), ~(1u << 5));
    void* again = m_temp.Malloc(2048);  // a full slot's size still fits
    EXPECT_EQ(again, blocks[5]);
    blocks[5] = again;
    for (void* b : blocks) m_temp.Free(b);
}

TEST_F(LTempAllocatorTest, LargeRequestsAndReallocMoves) {
    void* big = m_temp.Malloc(3000);
    EXPECT_EQ(LTempAllocator::SlotOf(big), -1);
    EXPECT_EQ(m_temp.GetSlotMask(), 0u);
    std::memset(big, 0x5a, 3000);
    // A heap block stays on the heap even when it shrinks to slot size.
    void* smaller = m_temp.Realloc(big, 3000, 100);
    EXPECT_EQ(LTempAllocator::SlotOf(smaller), -1);
    EXPECT_EQ(static_cast<unsigned char*>(smaller)[99], 0x5a);
    m_temp.Free(smaller);

    void* slot = m_temp.Malloc(64);
    ASSERT_EQ(LTempAllocator::SlotOf(slot), 0);
    std::memcpy(slot, "temporary", 10);
    EXPECT_EQ(m_temp.Realloc(slot, 64, 2048), slot);  // stays in its slot
    void* moved = m_temp.Realloc(slot, 64, 4096);
    EXPECT_EQ(LTempAllocator::SlotOf(moved), -1);
    EXPECT_STREQ(static_cast<char*>(moved), "temporary");
    EXPECT_EQ(m_temp.GetSlotMask(), 0u);  // the slot was freed by the move
    m_temp.Free(moved);
}

TEST(LStaticAllocator, ExactFitSucceedsOneMoreFails) {
    alignas(16) unsigned char buffer[100];
    LStaticAllocator alloc(buffer, sizeof(buffer));
    EXPECT_EQ(alloc.Malloc(40), buffer);
    EXPECT_EQ(alloc.Malloc(60), buffer + 40);  // exactly what is left
    EXPECT_EQ(alloc.BytesLeft(), 0u);
    EXPECT_EQ(alloc.Malloc(1), nullptr);

    LStaticAllocator other(buffer, sizeof(buffer));
    EXPECT_EQ(other.Malloc(99), buffer);
    EXPECT_EQ(other.Malloc(2), nullptr);
    EXPECT_EQ(other.Malloc(1), buffer + 99);
}

TEST(LStaticAllocator, ReallocServesOneGrowingBlockAtTheStart) {
    alignas(16) unsigned char buffer[64];
    LStaticAllocator alloc(buffer, sizeof(buffer));
    void* block = alloc.Malloc(16);
    std::memcpy(block, "abc", 4);
    EXPECT_EQ(alloc.Realloc(block, 16, 64), buffer);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "abc");
    EXPECT_EQ(alloc.BytesLeft(), 0u);
    EXPECT_EQ(alloc.Realloc(buffer, 64, 65), nullptr);
    // A block that is not the one at the start cannot be grown in place.
    LStaticAllocator two(buffer, sizeof(buffer));
    two.Malloc(8);
    void* second = two.Malloc(8);
    EXPECT_EQ(two.Realloc(second, 8, 16), nullptr);
}

TEST(LStaticPointerArray, CapacityFixedByBufferAndNeverMoves) {
    alignas(16) unsigned char buffer[64];
    LStaticPointerArray array(buffer, sizeof(buffer));
    EXPECT_EQ(array.Capacity(), int32_t(64 / sizeof(void*)));
    EXPECT_EQ(static_cast<void*>(array.Data()), static_cast<void*>(buffer));
    int dummy[16];
    int added = 0;
    while (!array.IsFull()) {
        EXPECT_EQ(array.AddPointer(&dummy[added]), added);
        ++added;
    }
    EXPECT_EQ(added, array.Capacity());
    EXPECT_EQ(array.AddPointer(&dummy[15]), -1);  // no room to grow: refused, unchanged
    EXPECT_EQ(array.Count(), added);
    EXPECT_EQ(array[added - 1], &dummy[added - 1]);
}

TEST(LDefaultAllocator, ReallocCopiesTheSmallerSize) {
    LDefaultAllocator& alloc = LDefaultAllocator::Get();
    char* block = static_cast<char*>(alloc.Malloc(10));
    std::memcpy(block, "012345678", 10);
    char* grown = static_cast<char*>(alloc.Realloc(block, 10, 200));
    EXPECT_STREQ(grown, "012345678");
    char* shrunk = static_cast<char*>(alloc.Realloc(grown, 200, 4));
    EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);
    alloc.Free(shrunk);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif

// Runs the check in a child over a heap with a spread of live and free
// blocks; damage(), when given, breaks the heap first. The child's status.
int CheckHeapInChild(void (*damage)()) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::vector<void*> blocks;
        for (int i = 1; i < 200; ++i) blocks.push_back(std::malloc(size_t(i) * 37));
        for (size_t i = 0; i < blocks.size(); i += 2) std::free(blocks[i]);
        if (damage) damage();
        LCheckHeap();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A free block in the fast bins whose size field is overwritten, as a write
// before the start of a block does: the consolidation of the walk meets it.
void BreakAFastBinChunk() {
    // Volatile, so the optimizer keeps every allocation and the write.
    void* volatile blocks[9];
    for (int i = 0; i < 9; ++i) blocks[i] = std::malloc(40);
    for (int i = 0; i < 9; ++i) std::free(blocks[i]);  // seven fill the thread cache, two go to the fast bins
    static_cast<size_t volatile*>(blocks[8])[-1] = 0x3;
}

TEST(LCheckHeap, SoundHeapPassesTheWalk) {
    const int status = CheckHeapInChild(nullptr);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (kSanitizedHeap) GTEST_SKIP() << "the sanitizer's heap has no glibc bins to break";
    // The same walk over a broken heap does not come back.
    const int broken = CheckHeapInChild(&BreakAFastBinChunk);
    EXPECT_FALSE(WIFEXITED(broken) && WEXITSTATUS(broken) == 0) << broken;
}

}  // namespace

#include "platform/PlatSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Under the address sanitizer its own allocator is the C heap, and it takes
// no tuning.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTunableHeap = false;
#else
constexpr bool kTunableHeap = true;
#endif

// Every limit is brought inside what the C library takes, so none is refused,
// and the heap keeps serving blocks around the limits afterwards.
TEST(PlatSystem, HeapFastBinLimitIsAlwaysTakenWithinTheLibrarysRange) {
    const int limits[] = {0, 1, 64, 128, 144, 152, 160, 161, 100000, -1};
    for (int limit : limits) {
        EXPECT_EQ(plat::SetHeapFastBinLimit(limit), kTunableHeap) << "limit " << limit;
        for (size_t size : {size_t{8}, size_t{120}, size_t{144}, size_t{160}, size_t{4096}}) {
            void* block = malloc(size);
            ASSERT_NE(block, nullptr);
            memset(block, 0x5a, size);
            free(block);
        }
    }
    // Leave it as the allocator sets it.
    EXPECT_EQ(plat::SetHeapFastBinLimit(144), kTunableHeap);
}

}  // namespace

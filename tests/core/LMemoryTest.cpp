/*
 * Tests the memory system from single blocks up to shutdown and use by many threads. Requests of
 * up to 64 bytes come from pools whose sizes lie 4 bytes apart and larger ones from the heap; a
 * tag in front of each block says which, and Free depends on it. The tests therefore check tags,
 * alignment and contents together, since a block that overruns its place damages a neighbour or a
 * header. Threads keep freed blocks in caches of their own, so the later tests compare counts
 * taken before and after to show that nothing carved goes missing. Failures and shutdown run in
 * child processes because they end the process or tear down shared state.
 */
#include "core/LMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/LStr.h"

namespace {

// Tests of this binary start threads; like the program, switch the memory
// lock on before any of them exists.
const bool s_lockingEnabled = [] {
    // Runs as a static initializer, hence before main and before any test can start a thread.
    LDebugMemory::EnableThreadLocking();
    return true;
}();

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Rounds up to a multiple of 4 and puts the result in the low byte: 5 gives (5 + 3) & ~3 = 8, so
// 0xffaabb08, and 61 gives 64, so 0xffaabb40. Zero counts as 4, and sizes above 64 share the heap
// tag ending in ff.
uint32_t ExpectedTag(size_t size) {
    if (size > 64) return 0xffaabbffu;
    const size_t cls = size == 0 ? 4 : (size + 3) & ~size_t{3};
    return 0xffaabb00u | static_cast<uint32_t>(cls);
}

TEST(LMemorySystemPool, EverySizeGetsItsClassTagAndIs16ByteAligned) {
    // Going up to 200 takes in the pools and the heap, with the switch between 64 and 65.
    for (size_t size = 0; size <= 200; ++size) {
        void* block = LMemorySystemPool::Alloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(Aligned16(block)) << "size " << size;
        EXPECT_EQ(LDebugMemory::BlockTag(block), ExpectedTag(size)) << "size " << size;
        memset(block, 0xab, size);
        LMemorySystemPool::Free(block);
    }
}

TEST(LMemorySystemPool, ClassBoundaries) {
    // The tags are written out and not taken from ExpectedTag, so a rounding mistake in that
    // helper cannot hide here.
    struct Case {
        size_t size;
        uint32_t tag;
    };
    const Case cases[] = {{0, 0xffaabb04u},  {1, 0xffaabb04u},  {4, 0xffaabb04u},   {5, 0xffaabb08u},
                          {60, 0xffaabb3cu}, {61, 0xffaabb40u}, {62, 0xffaabb40u},  {63, 0xffaabb40u},
                          {64, 0xffaabb40u}, {65, 0xffaabbffu}, {4096, 0xffaabbffu}};
    for (const Case& c : cases) {
        void* block = LMemorySystemPool::Alloc(c.size);
        EXPECT_EQ(LDebugMemory::BlockTag(block), c.tag) << "size " << c.size;
        LMemorySystemPool::Free(block);
    }
    // 61..64 share one pool, so a freed 61-byte block serves a 64-byte request.
    void* a = LMemorySystemPool::Alloc(61);
    LMemorySystemPool::Free(a);
    EXPECT_EQ(LMemorySystemPool::Alloc(64), a);
    // Frees the block handed out in the line above, which has the address a if that check held.
    LMemorySystemPool::Free(a);
}

// A request for no bytes is served from the 4-byte class, so each one has an address of its own
// and is freed like any other block.
TEST(LMemorySystemPool, ZeroByteRequestsAreDistinctBlocks) {
    void* a = LMemorySystemPool::Alloc(0);
    void* b = LMemorySystemPool::Alloc(0);
    EXPECT_NE(a, b);
    EXPECT_EQ(LDebugMemory::BlockTag(a), 0xffaabb04u);
    EXPECT_EQ(LDebugMemory::BlockTag(b), 0xffaabb04u);
    LMemorySystemPool::Free(b);
    LMemorySystemPool::Free(a);
}

TEST(LMemorySystemPool, LastFreedIsFirstReusedInItsClass) {
    // Steps of 3 reach each of the 16 classes at least once, from 1 up to 64.
    for (size_t size = 1; size <= 64; size += 3) {
        void* a = LMemorySystemPool::Alloc(size);
        void* b = LMemorySystemPool::Alloc(size);
        LMemorySystemPool::Free(a);
        LMemorySystemPool::Free(b);
        // Any size of the same class: b first, then a.
        const size_t other = ((size - 1) | 3);
        // Setting the two low bits of size - 1 stays within the class: 10 gives 11, and both round
        // up to 12; 64 gives 63, and both belong to the 64 class.
        EXPECT_EQ(LMemorySystemPool::Alloc(other), b) << "size " << size;
        EXPECT_EQ(LMemorySystemPool::Alloc(size), a) << "size " << size;
        // a and b are live again after the two checks, so freeing both here is not a double free.
        LMemorySystemPool::Free(a);
        LMemorySystemPool::Free(b);
    }
}

// Blocks of one class laid side by side must not overlap each other or the
// headers: fill many blocks of every class, then check each one.
TEST(LMemorySystemPool, NeighbouringBlocksKeepTheirContents) {
    // Remembers what was written, so the check can run after the last block has been filled.
    struct Block {
        unsigned char* p;
        size_t size;
        unsigned char fill;
    };
    std::vector<Block> blocks;
    // 300 rounds of 70 sizes keep 21000 blocks alive at once, enough to lie side by side in the
    // pools. Sizes 65 to 70 mix heap blocks in.
    for (int round = 0; round < 300; ++round) {
        for (size_t size = 1; size <= 70; ++size) {
            auto* p = static_cast<unsigned char*>(LMemorySystemPool::Alloc(size));
            // The fill shifts by 7 from one round to the next and wraps at 256, so consecutive
            // blocks of the same size hold different bytes and a spill from one into the other
            // shows.
            const auto fill = static_cast<unsigned char>(round * 7 + size);
            memset(p, fill, size);
            blocks.push_back({p, size, fill});
        }
    }
    for (const Block& b : blocks) {
        for (size_t i = 0; i < b.size; ++i) ASSERT_EQ(b.p[i], b.fill) << "size " << b.size;
        // The tag sits in front of the block, so this catches a neighbour that wrote past its end
        // into the header.
        EXPECT_EQ(LDebugMemory::BlockTag(b.p), ExpectedTag(b.size));
    }
    for (const Block& b : blocks) LMemorySystemPool::Free(b.p);
}

TEST(LMemorySystemPool, AlignedRequests) {
    const size_t alignments[] = {8, 16, 32, 64, 256, 4096};
    for (size_t alignment : alignments) {
        // Zero is included: an aligned request for no bytes must still give a block that can be
        // freed.
        for (size_t size : {size_t{0}, size_t{10}, size_t{100}, size_t{5000}}) {
            void* block = LMemorySystemPool::AllocAligned(size, alignment, false);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            EXPECT_TRUE(Aligned16(block));
            // Blocks are 16-byte aligned anyway, so only a stricter alignment is sure to carry the
            // aligned heap tag; for 8 and 16 the test leaves the tag open.
            if (alignment > 16) {
                EXPECT_EQ(LDebugMemory::BlockTag(block), LMemorySystemPool::kTagAlignedHeap);
            }
            memset(block, 0x5a, size);
            // The same Free takes aligned blocks too, going by their tag; the caller need not
            // remember how a block was made.
            LMemorySystemPool::Free(block);
        }
    }
}

// An impossible request has two outcomes: TryAlloc and AllocAligned with true return null, while
// Alloc reports and ends the process. The last check replaces the report with a hook that returns.
// Were Alloc to return as well, the child would leave with code 0, which EXPECT_DEATH counts as a
// failure.
TEST(LMemorySystemPool, HeapFailure) {
    EXPECT_EQ(LMemorySystemPool::TryAlloc(SIZE_MAX), nullptr);
    // Adding room for a header or for the alignment to this size would wrap past zero, so the sum
    // must be caught and not turned into a small request.
    EXPECT_EQ(LMemorySystemPool::AllocAligned(SIZE_MAX - 8, 64, true), nullptr);
    EXPECT_DEATH(LMemorySystemPool::Alloc(SIZE_MAX),
                 "LMemorySystemPool::Alloc\\(\\) attempt to malloc\\(\\)");
    // A Fatal path that returns (its message suppressed) still ends the process.
    EXPECT_DEATH(
        {
            LDebugMemory::SetFatalHook([](const char*) { fputs("suppressed\n", stderr); });
            void* block = LMemorySystemPool::Alloc(SIZE_MAX);
            fprintf(stderr, "returned %p\n", block);
            exit(0);
        },
        "suppressed");
}

TEST(LMemorySystemPool, BadHeaderIsRefused) {
    alignas(16) unsigned char fake[32] = {};
    const uint32_t tag = 0xffaabb90u;  // index outside the size table
    // Places the tag in the four bytes directly before the address passed to Free, where a real
    // block has its own.
    memcpy(fake + 12, &tag, 4);
    EXPECT_DEATH(LMemorySystemPool::Free(fake + 16), "bad header");
}

#if PALISADE_POOLED_ALLOCATOR
TEST(GlobalOperatorNew, GoesThroughThePools) {
    char* small = new char[40];
    EXPECT_EQ(LDebugMemory::BlockTag(small), 0xffaabb28u);
    // Kept as an integer, because a pointer's value may no longer be relied on once its block is
    // deleted.
    const auto smallAddress = reinterpret_cast<uintptr_t>(small);
    delete[] small;
    // 37 rounds up to 40, the class of the block just freed, so the same address has to come back.
    char* again = new char[37];  // same class, last freed
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again), smallAddress);
    delete[] again;

    auto* large = new std::vector<int>(1000);
    EXPECT_EQ(LDebugMemory::BlockTag(large->data()), 0xffaabbffu);
    delete large;

    // An alignment above the default makes the compiler call the aligned form of operator new,
    // which must reach the memory system too.
    struct alignas(64) Wide {
        char bytes[64];
    };
    auto* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    delete wide;

    // The nothrow form has to report failure with null; going through the fatal path would end the
    // test run.
    void* nothrow = operator new(SIZE_MAX, std::nothrow);
    EXPECT_EQ(nothrow, nullptr);
}
#endif

TEST(ReallocateBlock, CopiesTheSmallerSize) {
    // ReallocateBlock is told the old size by its caller, copies the smaller of the two sizes and
    // takes over the old block. After each call only the new pointer may be used, which is why
    // just shrunk and fresh are deleted at the end.
    auto* block = static_cast<char*>(::operator new[](10));
    memcpy(block, "0123456789", 10);
    auto* grown = static_cast<char*>(ReallocateBlock(block, 10, 100));
    EXPECT_EQ(memcmp(grown, "0123456789", 10), 0);
    auto* shrunk = static_cast<char*>(ReallocateBlock(grown, 100, 4));
    EXPECT_EQ(memcmp(shrunk, "0123", 4), 0);
    // With a null block there is nothing to copy, so the call is a plain allocation.
    auto* fresh = static_cast<char*>(ReallocateBlock(nullptr, 0, 8));
    ASSERT_NE(fresh, nullptr);
    ::operator delete[](fresh);
    ::operator delete[](shrunk);
}

TEST(LMemoryArena, BumpsWithinAChunkAndChainsNewOnes) {
    LMemoryArena arena(64);
    auto* a = static_cast<char*>(arena.Alloc(24));
    auto* b = static_cast<char*>(arena.Alloc(40));
    // 24 + 40 fills the 64-byte chunk exactly, so both still fit in the first one.
    EXPECT_EQ(b, a + 24);
    EXPECT_EQ(arena.GetChunkCount(), 1);
    auto* c = static_cast<char*>(arena.Alloc(1));  // no room left: next chunk
    EXPECT_EQ(arena.GetChunkCount(), 2);
    auto* d = static_cast<char*>(arena.Alloc(3));  // results stay pointer aligned
    // The one-byte request before it moved the position by 8, not 1; otherwise this pointer would
    // be misaligned.
    EXPECT_EQ(d, c + 8);

    arena.Rewind();  // reuses the chunks from the first one
    // Rewind keeps the chunks but starts handing them out again, so a and c come back and the
    // earlier contents must no longer be used.
    EXPECT_EQ(arena.Alloc(64), a);
    EXPECT_EQ(arena.Alloc(8), c);
    EXPECT_EQ(arena.GetChunkCount(), 2);

    arena.FreeAll();
    EXPECT_EQ(arena.GetChunkCount(), 0);
    // An arena remains usable after FreeAll and fetches a fresh chunk when needed.
    memset(arena.Alloc(64), 1, 64);
    EXPECT_EQ(arena.GetChunkCount(), 1);
    // A block never spans chunks, so a request for more than one chunk holds cannot be met and is
    // fatal.
    EXPECT_DEATH(arena.Alloc(65), "exceeds the chunk size");
}

// An element of 20 bytes is rounded up to 24, a multiple of 8, and the fills below use that full
// size.
TEST(LMemoryPool, ReusesFreedElementsLastFirst) {
    LMemoryPool pool(20, 4);
    EXPECT_EQ(pool.GetElementSize(), 24);
    std::vector<void*> elements;
    for (int i = 0; i < 10; ++i) {
        elements.push_back(pool.Alloc());
        memset(elements.back(), i, 24);
    }
    // Ten elements at four to a chunk need three chunks: 4 + 4 + 2.
    EXPECT_EQ(pool.GetArena().GetChunkCount(), 3);
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 24; ++j) ASSERT_EQ(static_cast<unsigned char*>(elements[i])[j], i);
    }
    pool.Free(elements[3]);
    pool.Free(elements[7]);
    // Freeing null must leave the free list alone; otherwise the next Alloc would not return
    // elements[7].
    pool.Free(nullptr);
    EXPECT_EQ(pool.Alloc(), elements[7]);
    EXPECT_EQ(pool.Alloc(), elements[3]);
    // Gives the chunks back although most elements are still in use, so the pointers collected
    // above are dead from here on. The pool itself can still allocate.
    pool.FreeAll();
    EXPECT_EQ(pool.GetArena().GetChunkCount(), 0);
    EXPECT_NE(pool.Alloc(), nullptr);
}

TEST(LMemoryPool, ConcurrentUse) {
    LMemoryPool pool(48, 64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, t] {
            std::vector<unsigned char*> mine;
            for (int i = 0; i < 20000; ++i) {
                // Two steps out of three allocate until the thread holds 50 elements, then the
                // rest free, so the four threads keep pushing and popping the shared free list.
                if (mine.size() < 50 && (i % 3) != 2) {
                    auto* e = static_cast<unsigned char*>(pool.Alloc());
                    memset(e, t + 1, 48);
                    mine.push_back(e);
                } else if (!mine.empty()) {
                    unsigned char* e = mine.back();
                    mine.pop_back();
                    // Each thread fills with its own number, so an element given to two threads at
                    // once shows a foreign byte here.
                    for (int j = 0; j < 48; ++j) ASSERT_EQ(e[j], t + 1);
                    pool.Free(e);
                }
            }
            for (unsigned char* e : mine) pool.Free(e);
        });
    }
    for (std::thread& t : threads) t.join();
}

// Runs in a child process: cleanup empties every registered global of this
// binary.
struct Recorder : LDebugMemory::CleanupCallback {
    // Constructing the base class is all it takes to register; no test calls a register function.
    // The vector is held by reference and has to outlive the callback.
    Recorder(std::vector<int>& order, int id) : m_order(order), m_id(id) {}
    void Cleanup() override { m_order.push_back(m_id); }
    std::vector<int>& m_order;
    int m_id;
};

// Leaves through exit, so the locals are not destroyed and their destructors play no part in the
// result.
[[noreturn]] void ShutdownChild() {
    std::vector<int> order;
    Recorder first(order, 1);
    Recorder second(order, 2);
    auto* gone = new Recorder(order, 99);
    Recorder third(order, 3);
    // Destroying a callback must take it off the list; a stale entry would make Shutdown call into
    // freed memory.
    delete gone;  // a callback that died early is never called

    LGlobalMemoryPool pool(16, 16);
    // Gives the pool a chunk, so that the count of 0 checked below really comes from Shutdown.
    memset(pool.Alloc(), 0, 16);
    LGlobalStr name("a global name");

    // Also switches the memory lock off, so no other thread may be using the allocator at this
    // point.
    LDebugMemory::Shutdown();
    // Building the expected vector allocates, so the memory system must still serve requests after
    // Shutdown.
    const bool ok = order == std::vector<int>{3, 2, 1} && pool.GetArena().GetChunkCount() == 0 &&
                    !name.HasBuffer() && LDebugMemory::GetCleanupCallbackCount() == 0 &&
                    !LDebugMemory::IsThreadLockingOn();
    fprintf(stderr, "order:");
    for (int i : order) fprintf(stderr, " %d", i);
    fprintf(stderr, "\n");
    exit(ok ? 0 : 1);
}

TEST(LDebugMemory, ShutdownRunsCleanupCallbacksNewestFirst) {
    EXPECT_EXIT(ShutdownChild(), ::testing::ExitedWithCode(0), "order: 3 2 1\n");
}

// 8 threads with locking on: mixed sizes, blocks freed by other threads.
TEST(LMemorySystemPool, ThreadStressWithHandOver) {
    // Without the lock the hand-overs below would race inside the pools, and a failure would say
    // nothing about the allocator.
    ASSERT_TRUE(LDebugMemory::IsThreadLockingOn());
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40000;
    struct Item {
        unsigned char* p;
        uint32_t size;
        unsigned char fill;
    };
    struct Queue {
        std::mutex mutex;
        std::deque<Item> items;
    };
    // Built at its final size, because a mutex can be neither copied nor moved and the vector
    // therefore cannot grow.
    std::vector<Queue> queues(kThreads);
    std::atomic<int> bad{0};

    // Counts at most one content error per block, plus one for a wrong tag or alignment. The
    // counter is atomic because the threads share it.
    auto check = [&bad](const Item& item) {
        for (uint32_t i = 0; i < item.size; ++i) {
            if (item.p[i] != item.fill) {
                bad.fetch_add(1);
                break;
            }
        }
        const uint32_t expected = ExpectedTag(item.size);
        if (LDebugMemory::BlockTag(item.p) != expected || !Aligned16(item.p)) bad.fetch_add(1);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread repeats the same run of sizes and choices; only the
            // interleaving of the threads varies.
            uint32_t seed = 12345u + static_cast<uint32_t>(t) * 7919u;
            std::vector<Item> local;
            for (int i = 0; i < kPerThread; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Sizes 0 to 200 mix pool and heap blocks. Size, fill, action and target are drawn
                // from different bits of the seed.
                const uint32_t size = (seed >> 8) % 201;
                Item item{static_cast<unsigned char*>(LMemorySystemPool::New(size)), size,
                          static_cast<unsigned char>(seed >> 24)};
                memset(item.p, item.fill, size);
                // Two bits give four values, and two of them fall to the default, so about half
                // the blocks are freed by a thread that did not allocate them.
                switch ((seed >> 4) & 3) {
                    case 0:  // freed at once
                        check(item);
                        LMemorySystemPool::Delete(item.p);
                        break;
                    case 1:  // kept a while
                        local.push_back(item);
                        // Holds up to 64 blocks and frees the oldest first, the reverse of the
                        // order in which a free list hands them out.
                        if (local.size() > 64) {
                            check(local.front());
                            LMemorySystemPool::Delete(local.front().p);
                            local.erase(local.begin());
                        }
                        break;
                    default: {  // handed to another thread
                        // The offset is 1 to 7, so the target is never the thread itself: for t =
                        // 3, a remainder of 0 gives 4 and a remainder of 6 gives 10 % 8 = 2.
                        Queue& q = queues[(t + 1 + (seed >> 16) % (kThreads - 1)) % kThreads];
                        std::lock_guard<std::mutex> lock(q.mutex);
                        q.items.push_back(item);
                        break;
                    }
                }
                if ((i & 15) == 0) {
                    std::deque<Item> taken;
                    {
                        std::lock_guard<std::mutex> lock(queues[t].mutex);
                        // Swapping empties the queue in one short step, so the checks and frees
                        // run without holding up threads that want to push.
                        taken.swap(queues[t].items);
                    }
                    for (const Item& got : taken) {
                        check(got);
                        LMemorySystemPool::Delete(got.p);
                    }
                }
            }
            for (const Item& item : local) {
                check(item);
                LMemorySystemPool::Delete(item.p);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Threads may push to a queue after its owner has looked for the last time. The rest is freed
    // here, and no lock is needed once the threads have been joined.
    for (Queue& q : queues) {
        for (const Item& item : q.items) {
            check(item);
            LMemorySystemPool::Delete(item.p);
        }
    }
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

// Live blocks of the pools never overlap one another.
bool NoOverlaps(std::vector<std::pair<uintptr_t, size_t>> ranges) {
    // Once sorted by start, comparing neighbours is enough to find an overlap. The vector is
    // passed by value, so the caller's order is kept.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        // Ranges that merely touch are allowed: blocks in a chunk may follow each other without a
        // gap.
        if (ranges[i - 1].first + ranges[i - 1].second > ranges[i].first) return false;
    }
    return true;
}

// One thread frees (its cache goes back when it ends), another allocates the
// same classes: the blocks come back whole, tagged and apart.
TEST(LMemorySystemPool, BlocksFreedOnOneThreadServeAnother) {
    ASSERT_TRUE(LDebugMemory::IsThreadLockingOn());
    constexpr int kPerClass = 150;  // more than a cache holds
    // Reserved up front: the test's own vectors stay out of the small pools.
    std::vector<uintptr_t> freedByFirst;
    freedByFirst.reserve(16 * kPerClass);
    LMemorySystemPool::PoolCounts before[16];
    int32_t cachedBefore[16];
    for (int c = 0; c < 16; ++c) {
        // c * 4 + 1 is the smallest size of each class, from 1 up to 61. The counts are taken as a
        // starting point because earlier tests have used the same pools.
        before[c] = LMemorySystemPool::GetPoolCounts(size_t(c) * 4 + 1);
        cachedBefore[c] = LMemorySystemPool::GetThreadCacheCount(size_t(c) * 4 + 1);
    }
    std::thread first([&] {
        std::vector<unsigned char*> blocks;
        blocks.reserve(16 * kPerClass);
        for (size_t size = 1; size <= 64; size += 4) {
            for (int i = 0; i < kPerClass; ++i) {
                auto* p = static_cast<unsigned char*>(LMemorySystemPool::New(size));
                memset(p, 0x11, size);
                blocks.push_back(p);
            }
        }
        for (unsigned char* p : blocks) {
            // Stored as integers: the second thread compares these addresses but must not use them
            // as pointers to live blocks.
            freedByFirst.push_back(reinterpret_cast<uintptr_t>(p));
            LMemorySystemPool::Delete(p);
        }
        // The cache belongs to the calling thread, so its count has to be read here, before the
        // thread ends and gives it back.
        EXPECT_GT(LMemorySystemPool::GetThreadCacheCount(1), 0);
    });
    first.join();
    // Whatever the first thread carved or took, all of it is back in the
    // shared pools now that it has ended (this thread's cache counted too:
    // the thread's start record came from it).
    for (int c = 0; c < 16; ++c) {
        const LMemorySystemPool::PoolCounts after = LMemorySystemPool::GetPoolCounts(size_t(c) * 4 + 1);
        const int32_t cached = LMemorySystemPool::GetThreadCacheCount(size_t(c) * 4 + 1);
        // New blocks must turn up again as free ones: if 150 were carved and one lies in this
        // thread's cache, the shared list has to have grown by 149.
        EXPECT_EQ(after.carved - before[c].carved,
                  after.sharedFree - before[c].sharedFree + cached - cachedBefore[c])
            << "class " << c;
    }

    std::atomic<int> bad{0};
    std::atomic<int> reused{0};
    std::thread second([&] {
        std::vector<std::pair<uintptr_t, size_t>> ranges;
        std::vector<unsigned char*> blocks;
        ranges.reserve(16 * kPerClass);
        blocks.reserve(16 * kPerClass);
        for (size_t size = 1; size <= 64; size += 4) {
            for (int i = 0; i < kPerClass; ++i) {
                auto* p = static_cast<unsigned char*>(LMemorySystemPool::New(size));
                if (LDebugMemory::BlockTag(p) != ExpectedTag(size) || !Aligned16(p)) bad.fetch_add(1);
                memset(p, static_cast<int>(size), size);
                blocks.push_back(p);
                // The range starts at the header, 16 bytes before the block, so an overlap with a
                // neighbour's header counts as well.
                ranges.emplace_back(reinterpret_cast<uintptr_t>(p) - 16,
                                    LMemorySystemPool::ElementSize(size));
                if (std::find(freedByFirst.begin(), freedByFirst.end(), reinterpret_cast<uintptr_t>(p)) !=
                    freedByFirst.end())
                    reused.fetch_add(1);
            }
        }
        if (!NoOverlaps(ranges)) bad.fetch_add(1);
        // k runs on through both loops in the order of allocation, which pairs each block with the
        // size it was filled with.
        size_t k = 0;
        for (size_t size = 1; size <= 64; size += 4) {
            for (int i = 0; i < kPerClass; ++i, ++k) {
                for (size_t j = 0; j < size; ++j) {
                    if (blocks[k][j] != static_cast<unsigned char>(size)) {
                        bad.fetch_add(1);
                        break;
                    }
                }
                LMemorySystemPool::Delete(blocks[k]);
            }
        }
    });
    second.join();
    EXPECT_EQ(bad.load(), 0);
    // The first thread's newest batches are the first the second one takes.
    EXPECT_GE(reused.load(), 16 * 32);
}

// Runs in a child: 8 threads of mixed sizes with hand-overs, then shutdown;
// every block carved since the start is back on a shared free list.
[[noreturn]] void StressThenShutdownChild() {
    constexpr int kThreads = 8;
    // The globals of this binary let their blocks go first, so that shutdown
    // below only flushes.
    LDebugMemory::RunCleanupCallbacks();
    LMemorySystemPool::PoolCounts before[LMemorySystemPool::kPoolCount];
    int32_t cachedBefore[LMemorySystemPool::kPoolCount];
    for (int c = 0; c < LMemorySystemPool::kPoolCount; ++c) {
        // c * 4 + 4 is the largest size of each class, 4 for the first; any size of the class
        // would name the same pool.
        before[c] = LMemorySystemPool::GetPoolCounts(size_t(c) * 4 + 4);
        cachedBefore[c] = LMemorySystemPool::GetThreadCacheCount(size_t(c) * 4 + 4);
    }
    {
        std::mutex mutex;
        // Shared by the threads and guarded by the mutex. Whichever thread first fills its own
        // list frees what the others have left here.
        std::vector<void*> handed;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                uint32_t seed = 99u + static_cast<uint32_t>(t) * 31u;
                std::vector<void*> mine;
                for (int i = 0; i < 30000; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    // Sizes 0 to 99, so roughly a third go to the heap and do not touch the pool
                    // counts.
                    void* p = LMemorySystemPool::New((seed >> 8) % 100);
                    if ((seed >> 4) % 3 == 0) {
                        std::lock_guard<std::mutex> lock(mutex);
                        handed.push_back(p);
                    } else {
                        mine.push_back(p);
                    }
                    if (mine.size() > 200) {
                        for (void* q : mine) LMemorySystemPool::Delete(q);
                        mine.clear();
                        // The lock lasts to the end of this block, so no thread can push between
                        // the deletes and the clear and have its block forgotten.
                        std::lock_guard<std::mutex> lock(mutex);
                        for (void* q : handed) LMemorySystemPool::Delete(q);
                        handed.clear();
                    }
                }
                for (void* q : mine) LMemorySystemPool::Delete(q);
            });
        }
        for (std::thread& t : threads) t.join();
        // The vectors go out of scope right after this, before the counts are taken, so their own
        // storage is not mistaken for lost blocks.
        for (void* q : handed) LMemorySystemPool::Delete(q);
    }
    // The ended threads have given back their caches; this call has to flush the one of the
    // current thread.
    LDebugMemory::Shutdown();
    bool ok = true;
    for (int c = 0; c < LMemorySystemPool::kPoolCount; ++c) {
        const LMemorySystemPool::PoolCounts after = LMemorySystemPool::GetPoolCounts(size_t(c) * 4 + 4);
        const int64_t carved = after.carved - before[c].carved;
        // Blocks that lay in this thread's cache at the start are on the shared list now and must
        // not count as returned. With 10 shared and 5 cached before and 100 carved since, the list
        // ends at 115, and 115 - 10 - 5 = 100.
        const int64_t returned = after.sharedFree - before[c].sharedFree - cachedBefore[c];
        if (carved != returned || LMemorySystemPool::GetThreadCacheCount(size_t(c) * 4 + 4) != 0) {
            fprintf(stderr, "class %d: carved %lld, back %lld\n", c * 4 + 4, (long long)carved,
                    (long long)returned);
            ok = false;
        }
    }
    fprintf(stderr, ok ? "all flushed\n" : "not flushed\n");
    exit(ok ? 0 : 1);
}

TEST(LMemorySystemPool, StressOnEightThreadsEndsWithEveryCacheFlushed) {
    EXPECT_EXIT(StressThenShutdownChild(), ::testing::ExitedWithCode(0), "all flushed\n");
}

}  // namespace

namespace {

// The Fatal report runs outside the memory lock: a hook that allocates and
// takes the memory lock itself (as the log path may) still gets to report.
// Were the lock held, the child would hang until the alarm ends it silently.
TEST(LMemorySystemPool, FatalReportRunsOutsideTheMemoryLock) {
    // With locking off no lock would be taken, and the test would pass whatever the order of
    // report and unlock.
    ASSERT_TRUE(LDebugMemory::IsThreadLockingOn());
    // Being killed by the alarm is a death too, so it is the expected text that tells a proper
    // report from a hang.
    EXPECT_DEATH(
        {
            alarm(5);
            LDebugMemory::SetFatalHook([](const char* message) {
                // Reads the pool counts and then allocates, so the hook enters the memory system
                // again while the failed request is still being reported.
                const LMemorySystemPool::PoolCounts counts = LMemorySystemPool::GetPoolCounts(8);
                char* scratch = static_cast<char*>(LMemorySystemPool::New(8));
                LMemorySystemPool::Delete(scratch);
                // Prints 1 if the count is not negative, not the number of chunks, so the expected
                // text does not depend on how much the pools have grown.
                fprintf(stderr, "reported with %d chunks: %s", int(counts.chunks >= 0), message);
            });
            LMemorySystemPool::New(SIZE_MAX);
        },
        "reported with 1 chunks: LMemorySystemPool::Alloc\\(\\) attempt to malloc\\(\\)");
}

}  // namespace

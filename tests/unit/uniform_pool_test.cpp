// Where the uniform pool puts ranges, when it grows, and what freeing does, for several offset
// alignments, without a GL context.
#include "render/uniform_pool.h"

#include "base/print.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct PoolFixture {
    UniformBufferPool pool;
    explicit PoolFixture(uint32_t alignment) {
        pool = UniformBufferPool{};
        uniform_pool_reset(&pool, alignment);
    }
    ~PoolFixture() { dynarray_destroy(&pool.ranges); }
};

std::vector<UniformRange> ranges_of(const UniformBufferPool* pool) {
    std::vector<UniformRange> out;
    for (uint32_t i = 0; i < pool->ranges.count; i++)
        out.push_back(*dynarray_at<UniformRange>(&pool->ranges, i));
    return out;
}

// Sorted, disjoint, aligned, inside the buffer, and high_water at the end of the last range.
void expect_consistent(const UniformBufferPool* pool) {
    uint32_t previous_end = 0;
    for (const UniformRange& r : ranges_of(pool)) {
        EXPECT_EQ(r.offset % pool->alignment, 0u);
        EXPECT_EQ(r.size % pool->alignment, 0u);
        EXPECT_GE(r.offset, previous_end);
        EXPECT_LE(r.offset + r.size, pool->size);
        previous_end = r.offset + r.size;
    }
    EXPECT_EQ(pool->high_water, previous_end);
}

// One step of a scenario: allocate `bytes`, or free `range` when `free_it` is set; then the range
// returned (allocations only), the buffer size and high_water.
struct Step {
    bool free_it;
    uint32_t bytes;
    UniformRange range;
    uint32_t size_after;
    uint32_t high_water_after;
};

void run_steps(uint32_t alignment, uint32_t initial_size, const std::vector<Step>& steps) {
    PoolFixture f(alignment);
    EXPECT_EQ(f.pool.size, initial_size);
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(testing::Message() << "alignment " << alignment << ", step " << i);
        const Step& s = steps[i];
        if (s.free_it) {
            uniform_pool_remove(&f.pool, s.range);
        } else {
            UniformRange got = uniform_pool_place(&f.pool, s.bytes);
            EXPECT_EQ(got.offset, s.range.offset);
            EXPECT_EQ(got.size, s.range.size);
        }
        EXPECT_EQ(f.pool.size, s.size_after);
        EXPECT_EQ(f.pool.high_water, s.high_water_after);
        expect_consistent(&f.pool);
    }
}

Step alloc(uint32_t bytes, uint32_t offset, uint32_t size, uint32_t pool_size, uint32_t hw) {
    return Step{false, bytes, {offset, size}, pool_size, hw};
}
Step release(uint32_t offset, uint32_t size, uint32_t pool_size, uint32_t hw) {
    return Step{true, 0, {offset, size}, pool_size, hw};
}

} // namespace

TEST(UniformPoolArithmetic, InitialSizeIsTheFirstMultipleOfTheAlignmentAbove1023) {
    const uint32_t table[][2] = {{1, 1024},    {16, 1024},   {64, 1024},   {256, 1024},
                                 {1000, 2000}, {1024, 1024}, {4096, 4096}, {3, 1026}};
    for (const auto& row : table)
        EXPECT_EQ(uniform_pool_initial_size(row[0]), row[1]) << row[0];
}

TEST(UniformPoolArithmetic, Alignment256GrowsByEightAndPrefersTheSpaceAfterTheLastRange) {
    run_steps(256, 1024,
              {
                  alloc(32, 0, 256, 1024, 256),
                  // 768 bytes are left after high_water and there is no gap: grow to 8192 and
                  // place at the old end, leaving 256..1024 free.
                  alloc(1028, 1024, 1280, 8192, 2304),
                  alloc(1024, 2304, 1024, 8192, 3328),
                  // Freeing a range in the middle leaves high_water alone.
                  release(1024, 1280, 8192, 3328),
                  // The space after the last range is tried before the gap at 256.
                  alloc(512, 3328, 512, 8192, 3840),
                  // Too big for the tail (4352 left) and every gap: grow again, 8192 * 8.
                  alloc(4608, 8192, 4608, 65536, 12800),
                  // Freeing the last range brings high_water down to the one before it.
                  release(8192, 4608, 65536, 3840),
                  // A request of 0 bytes is an empty range at high_water.
                  alloc(0, 3840, 0, 65536, 3840),
                  release(3840, 0, 65536, 3840),
                  // Freeing twice: the second call changes nothing.
                  release(3328, 512, 65536, 3328),
                  release(3328, 512, 65536, 3328),
                  // Never allocated: nothing happens.
                  release(0, 512, 65536, 3328),
                  release(2304, 1024, 65536, 256),
                  release(0, 256, 65536, 0),
                  // All free: the next range starts at 0 again; the buffer never shrinks.
                  alloc(1, 0, 256, 65536, 256),
              });
}

TEST(UniformPoolArithmetic, GapIsUsedOnlyWhenTheTailIsFull) {
    run_steps(256, 1024,
              {
                  alloc(256, 0, 256, 1024, 256),
                  alloc(256, 256, 256, 1024, 512),
                  alloc(256, 512, 256, 1024, 768),
                  alloc(256, 768, 256, 1024, 1024),
                  release(256, 256, 1024, 1024),
                  // The tail is full, so the first gap that fits takes it.
                  alloc(100, 256, 256, 1024, 1024),
                  // No gap now: the buffer grows.
                  alloc(1, 1024, 256, 8192, 1280),
              });
    // The range list stays sorted by offset after a gap insertion.
    PoolFixture f(256);
    for (int i = 0; i < 4; i++)
        uniform_pool_place(&f.pool, 256);
    uniform_pool_remove(&f.pool, {0, 256});
    uniform_pool_remove(&f.pool, {512, 256});
    EXPECT_EQ(uniform_pool_place(&f.pool, 200).offset, 0u);
    EXPECT_EQ(uniform_pool_place(&f.pool, 200).offset, 512u);
    std::vector<UniformRange> got = ranges_of(&f.pool);
    ASSERT_EQ(got.size(), 4u);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(got[i].offset, 256u * i);
}

TEST(UniformPoolArithmetic, Alignment1000WhichDoesNotDivide1024) {
    run_steps(1000, 2000,
              {
                  alloc(1, 0, 1000, 2000, 1000),
                  alloc(1001, 2000, 2000, 16000, 4000),
                  alloc(999, 4000, 1000, 16000, 5000),
                  // 11000 bytes left; 11001 needs 12000: grow to 128000.
                  alloc(11001, 16000, 12000, 128000, 28000),
                  // The gap between 1000 and 2000 is found once the tail is too small.
                  alloc(100000, 28000, 100000, 128000, 128000),
                  alloc(5, 1000, 1000, 128000, 128000),
              });
}

TEST(UniformPoolArithmetic, Alignment16AsLlvmpipeReports) {
    run_steps(16, 1024,
              {
                  alloc(32, 0, 32, 1024, 32),          // the frame block
                  alloc(1028, 1024, 1040, 8192, 2064), // the MIDI block: no room in 992 bytes
                  alloc(1024, 2064, 1024, 8192, 3088), // the audio block
                  alloc(4, 3088, 16, 8192, 3104),
                  // Freed below the tail, the frame block's slot is reused only once the
                  // tail is full.
                  release(0, 32, 8192, 3104),
                  alloc(16, 3104, 16, 8192, 3120),
                  alloc(5072, 3120, 5072, 8192, 8192),
                  alloc(17, 0, 32, 8192, 8192),
              });
}

TEST(UniformPoolArithmetic, RandomAllocationsAndFreesKeepTheRangesConsistent) {
    for (uint32_t alignment : {16u, 256u, 1000u}) {
        SCOPED_TRACE(alignment);
        PoolFixture f(alignment);
        std::vector<UniformRange> live;
        srand(1234);
        for (int i = 0; i < 2000; i++) {
            if (!live.empty() && rand() % 3 == 0) {
                size_t pick = static_cast<size_t>(rand()) % live.size();
                uniform_pool_remove(&f.pool, live[pick]);
                live.erase(live.begin() + static_cast<long>(pick));
            } else {
                uint32_t old_size = f.pool.size;
                UniformRange r = uniform_pool_place(&f.pool, static_cast<uint32_t>(rand() % 3000));
                // Growth multiplies by 8 and places the range at the old end.
                if (f.pool.size != old_size) {
                    EXPECT_EQ(r.offset, old_size);
                    EXPECT_EQ(f.pool.size % old_size, 0u);
                }
                live.push_back(r);
            }
            expect_consistent(&f.pool);
            if (HasFailure()) return;
        }
        EXPECT_EQ(f.pool.ranges.count, live.size());
    }
}

TEST(UniformPoolArithmetic, RequestBeyondThirtyTwoBitsIsRefusedWithoutChangingThePool) {
    PoolFixture f(256);
    uniform_pool_place(&f.pool, 32);
    std::string messages;
    print_set_capture(&messages);
    UniformRange r = uniform_pool_place(&f.pool, UINT32_MAX);
    print_set_capture(nullptr);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(messages, "Uniform data of 4294967295 bytes does not fit the uniform buffer.\n");
    EXPECT_EQ(f.pool.size, 1024u);
    EXPECT_EQ(f.pool.high_water, 256u);
    EXPECT_EQ(f.pool.ranges.count, 1u);
}

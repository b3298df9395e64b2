/*
 * Tests the heap that lives inside a caller's buffer: block layout, first-fit search, merging on
 * free, the empty and full cases, and what happens when its bookkeeping is damaged. Payloads are
 * 16-aligned, each block carries an 8-byte header in front of the payload, and a free block keeps
 * its list links in its first 8 payload bytes; several tests read or write those words directly.
 * Most cases share a fixture with a fresh 4096-byte heap. A long random run compares the heap with
 * a plain list of live blocks, and a countdown makes chosen requests fail.
 */
#include "base/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A 16-aligned buffer with a chosen offset, so the layout arithmetic can be checked exactly.
struct Buffer {
  explicit Buffer(size_t size, size_t offset = 0) : raw(size + 64) {
    // Rounds up to a multiple of 16: 0x1001 becomes 0x1010. The 64 spare bytes of raw pay for up
    // to 15 bytes of rounding plus the offset, so an offset may be at most 49. base points into
    // raw and is valid only as long as this object lives.
    uintptr_t a = (reinterpret_cast<uintptr_t>(raw.data()) + 15) & ~uintptr_t(15);
    base = reinterpret_cast<uint8_t*>(a) + offset;
  }
  std::vector<uint8_t> raw;
  uint8_t* base;
};

struct HeapFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.base, kSize), KVX_QNL_OK); }
  static constexpr uint32_t kSize = 4096;
  Buffer buf{kSize};
  Env env;
  Heap2* heap() { return &env.heap; }
  uint32_t freshFree() const {
    uintptr_t b = reinterpret_cast<uintptr_t>(buf.base);
    // Repeats the heap's own layout. p is the first 16-aligned payload with 8 header bytes before
    // it, e the end payload, and the 8 bytes before e are its header. With a 16-aligned base, p is
    // at 16 and e at 4080, so 4080 - 16 - 8 = 4056 bytes are free.
    uintptr_t p = (b + 23) & ~uintptr_t(15), e = (b + kSize - 8) & ~uintptr_t(15);
    return static_cast<uint32_t>(e - p - 8);
  }
};

TEST_F(HeapFixture, ZeroSizeRequestsShareOneAddressOutsideTheHeap) {
  void* a = kvx_qnl_Heap2_malloc(&env, 0);
  void* b = kvx_qnl_Heap2_malloc(&env, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a < static_cast<void*>(buf.base) || a >= static_cast<void*>(buf.base + kSize));
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(heap()), 0u);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, a), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getFreeSize(heap()), freshFree());
}

TEST_F(HeapFixture, BlockSizeIsRequestPlusHeaderRoundedTo16) {
  struct Case { uint32_t request, block; };
  for (Case c : {Case{1, 16}, Case{8, 16}, Case{9, 32}, Case{24, 32}, Case{25, 48}, Case{1000, 1008}}) {
    uint32_t before = kvx_qnl_Heap2_getUsedSize(heap());
    void* p = kvx_qnl_Heap2_malloc(&env, c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // Usage counts whole blocks: 9 + 8 = 17 rounds up to 32, while 1000 + 8 is already a multiple
    // of 16.
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(heap()) - before, c.block) << c.request;
    std::memset(p, 0xA5, c.request);
    EXPECT_EQ(kvx_qnl_Heap2_checks(heap()), 1);
    ASSERT_EQ(kvx_qnl_Heap2_free(&env, p), KVX_QNL_OK);
  }
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(heap()), 0u);
  EXPECT_EQ(kvx_qnl_Heap2_getMaxUsedSize(heap()), 1008u);
}

TEST(Heap2, SmallestBufferHoldsOneBlock) {
  Buffer b(64);
  Env env;
  // 16-aligned start: first payload at +16, one 16-byte block needs the end payload at +32.
  ASSERT_EQ(kvx_qnl_construct_Env(&env, b.base, 40), KVX_QNL_OK);
  // 32 - 16 - 8 = 8 bytes; a request of 9 would need a 32-byte block.
  EXPECT_EQ(kvx_qnl_Heap2_getFreeSize(&env.heap), 8u);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 9), nullptr);
  void* p = kvx_qnl_Heap2_malloc(&env, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kvx_qnl_Heap2_getFreeSize(&env.heap), 0u);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 1), nullptr);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, p), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
  // One byte less moves the end payload down to 16, onto the first one, so no block fits. The
  // refused construct still leaves env as an empty heap, which malloc answers with null.
  EXPECT_EQ(kvx_qnl_construct_Env(&env, b.base, 39), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 1), nullptr);
  for (uint32_t tiny : {0u, 1u, 7u, 8u, 20u})
    EXPECT_EQ(kvx_qnl_construct_Env(&env, b.base, tiny), KVX_QNL_ERROR_ARGUMENT) << tiny;
}

TEST(Heap2, NullBufferWithSizeRefusedEmptyHeapAllowed) {
  Env env;
  EXPECT_EQ(kvx_qnl_construct_Env(&env, nullptr, 100), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_construct_Env(&env, nullptr, 0), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 1), nullptr);
  EXPECT_EQ(kvx_qnl_Heap2_getFreeSize(&env.heap), 0u);
  EXPECT_EQ(kvx_qnl_Heap2_checks(&env.heap), 1);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_construct_Env(nullptr, nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
}

TEST_F(HeapFixture, FreesCoalesceLifoAndRestoreTheFirstBlock) {
  uint8_t* x = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 100));
  uint8_t* y = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 100));
  uint8_t* z = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 100));
  ASSERT_TRUE(x && y && z);
  // After a split the remainder heads the free list, so blocks come out in address order.
  EXPECT_EQ(y - x, 112);
  EXPECT_EQ(z - y, 112);
  ASSERT_EQ(kvx_qnl_Heap2_free(&env, y), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Heap2_free(&env, x), KVX_QNL_OK);
  // X and Y merged into one block at the head of the list: the next fit comes from it.
  uint8_t* w = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 200));
  // The merged block has 224 bytes and the request needs 208. Unmerged, neither 112-byte part
  // would do and w would come from past z.
  EXPECT_EQ(w, x);
  ASSERT_EQ(kvx_qnl_Heap2_free(&env, w), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Heap2_free(&env, z), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getFreeSize(heap()), freshFree());
  // One request for the whole free size succeeds only if all the pieces are a single block again.
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, freshFree()), x);
}

TEST_F(HeapFixture, FirstFitTakesTheListHeadNotTheBestBlock) {
  void* a = kvx_qnl_Heap2_malloc(&env, 500);
  // The separators stay allocated, so a and b cannot merge with each other or with the remainder
  // when freed.
  void* sep1 = kvx_qnl_Heap2_malloc(&env, 8);
  void* b = kvx_qnl_Heap2_malloc(&env, 40);
  void* sep2 = kvx_qnl_Heap2_malloc(&env, 8);
  ASSERT_TRUE(a && sep1 && b && sep2);
  kvx_qnl_Heap2_free(&env, a);
  kvx_qnl_Heap2_free(&env, b);  // list: b (48), a (512), remainder
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 40), b);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 40), a);
}

TEST_F(HeapFixture, FullHeapReportsNoFreeSpace) {
  void* p = kvx_qnl_Heap2_malloc(&env, freshFree());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kvx_qnl_Heap2_getFreeSize(heap()), 0u);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 1), nullptr);
  // Adding 8 + 15 in 32 bits would wrap these two sizes to blocks of 16 and 0 bytes; they have to
  // be refused.
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 0xFFFFFFF0u), nullptr);
  kvx_qnl_Heap2_free(&env, p);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, freshFree() + 1), nullptr);
}

TEST_F(HeapFixture, DestructWithLiveBlockEmptiesTheRecord) {
  void* p = kvx_qnl_Heap2_malloc(&env, 32);
  ASSERT_NE(p, nullptr);
  // destruct reports the live block but still empties the record, so from here on malloc gives
  // null and free refuses p.
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 1), nullptr);
  EXPECT_EQ(kvx_qnl_Heap2_getFreeSize(heap()), 0u);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, p), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Heap2_checks(heap()), 1);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(heap()), 0u);
}

TEST_F(HeapFixture, PeakKeepsTheHighestUse) {
  void* a = kvx_qnl_Heap2_malloc(&env, 200);
  void* b = kvx_qnl_Heap2_malloc(&env, 300);
  kvx_qnl_Heap2_free(&env, a);
  kvx_qnl_Heap2_free(&env, b);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(heap()), 0u);
  EXPECT_EQ(kvx_qnl_Heap2_getMaxUsedSize(heap()), 208u + 320u);
}

TEST_F(HeapFixture, SwappedEnvsKeepWorkingOnTheirOwnBuffers) {
  Buffer other(1024);
  Env env2;
  ASSERT_EQ(kvx_qnl_construct_Env(&env2, other.base, 1024), KVX_QNL_OK);
  void* a = kvx_qnl_Heap2_malloc(&env, 64);
  kvx_qnl_swap_Env(&env, &env2);
  void* b = kvx_qnl_Heap2_malloc(&env2, 64);  // env2 now holds the first heap
  EXPECT_GE(static_cast<uint8_t*>(b), buf.base);
  EXPECT_LT(static_cast<uint8_t*>(b), buf.base + kSize);
  // a was taken through env before the swap. The buffers did not move, so it now belongs to the
  // heap that env2 holds.
  EXPECT_EQ(kvx_qnl_Heap2_free(&env2, a), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env2, b), KVX_QNL_OK);
  kvx_qnl_swap_Env(&env, &env2);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env2), KVX_QNL_OK);
}

TEST(Env, TickIsMonotonicNanoseconds) {
  int64_t a = kvx_qnl_Env_getTick(nullptr);
  int64_t b = kvx_qnl_Env_getTick(nullptr);
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
}

// ---- damage ------------------------------------------------------------------

TEST_F(HeapFixture, DoubleFreeIsRefusedAndHeapStaysValid) {
  void* a = kvx_qnl_Heap2_malloc(&env, 64);
  // b stays allocated behind a, so the second free meets a as a free block of its own.
  void* b = kvx_qnl_Heap2_malloc(&env, 64);
  ASSERT_EQ(kvx_qnl_Heap2_free(&env, a), KVX_QNL_OK);
  uint32_t used = kvx_qnl_Heap2_getUsedSize(heap());
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, a), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(heap()), used);
  EXPECT_EQ(kvx_qnl_Heap2_checks(heap()), 1);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, b), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
}

TEST_F(HeapFixture, ForeignAndMisalignedPointersAreRefused) {
  void* a = kvx_qnl_Heap2_malloc(&env, 64);
  alignas(16) uint8_t local[64] = {};
  // In turn: an aligned address outside the buffer, one that is not 16-aligned, one inside a block
  // with no header before it, and one past the buffer's end.
  for (void* bad : {static_cast<void*>(local + 16), static_cast<void*>(static_cast<uint8_t*>(a) + 1),
                    static_cast<void*>(static_cast<uint8_t*>(a) + 16), static_cast<void*>(buf.base + kSize + 64)}) {
    EXPECT_EQ(kvx_qnl_Heap2_free(&env, bad), KVX_QNL_ERROR_STATE);
  }
  EXPECT_EQ(kvx_qnl_Heap2_checks(heap()), 1);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, a), KVX_QNL_OK);
}

// Writes raw words into the heap's own bookkeeping, the way a stray write would.
void poke(void* at, uint32_t value) { std::memcpy(at, &value, 4); }

struct DamageCase {
  const char* name;
  void (*damage)(uint8_t* a, uint8_t* b);
};

TEST_F(HeapFixture, DamagedHeadersAreRefusedWithoutHanging) {
  // b - 4 is the size word and b - 8 the boundary tag. The low bit of the size word is no part of
  // the size: 17 stands for a size of 16, while the block has 48 bytes, so the next header is not
  // where that size says. 0xFFFFFFF1 gives a size far beyond the heap.
  const DamageCase cases[] = {
      {"overrun into neighbour's size word", [](uint8_t*, uint8_t* b) { poke(b - 4, 0x41414141); }},
      {"overrun into neighbour's boundary tag", [](uint8_t*, uint8_t* b) { poke(b - 8, 0x41414141); }},
      {"zeroed header", [](uint8_t*, uint8_t* b) { poke(b - 8, 0); poke(b - 4, 0); }},
      {"size word of 16 in a larger block", [](uint8_t*, uint8_t* b) { poke(b - 4, 17); }},
      {"huge size word", [](uint8_t*, uint8_t* b) { poke(b - 4, 0xFFFFFFF1u); }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer local(kSize);
    Env e;
    ASSERT_EQ(kvx_qnl_construct_Env(&e, local.base, kSize), KVX_QNL_OK);
    uint8_t* a = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&e, 40));
    uint8_t* b = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&e, 40));
    uint8_t* cblk = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&e, 40));
    ASSERT_TRUE(a && b && cblk);
    uint32_t used = kvx_qnl_Heap2_getUsedSize(&e.heap);
    c.damage(a, b);
    EXPECT_EQ(kvx_qnl_Heap2_checks(&e.heap), 0);
    EXPECT_EQ(kvx_qnl_Heap2_dump(&e.heap), KVX_QNL_ERROR_STATE);
    EXPECT_EQ(kvx_qnl_Heap2_free(&e, b), KVX_QNL_ERROR_STATE);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&e.heap), used);
    EXPECT_EQ(kvx_qnl_destruct_Env(&e), KVX_QNL_ERROR_STATE);
  }
}

TEST_F(HeapFixture, RefusedFreeChangesNothingWhenTheNeighbourIsDamaged) {
  uint8_t* a = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 40));
  uint8_t* b = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 40));
  uint8_t* c = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 40));
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(kvx_qnl_Heap2_free(&env, c), KVX_QNL_OK);  // c merges with the remainder
  // Corrupt the free block's list node: freeing b must validate it before touching b.
  uint32_t saved[2];
  std::memcpy(saved, c, 8);
  poke(c, 0x12345678);
  uint8_t header[8];
  // Freeing b wants to merge it with the free block at c, which means using c's links. A free that
  // wrote b's header first and then failed would leave the heap half changed; the saved copy shows
  // that it did not.
  std::memcpy(header, b - 8, 8);
  uint32_t used = kvx_qnl_Heap2_getUsedSize(heap());
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, b), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(std::memcmp(header, b - 8, 8), 0);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(heap()), used);
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 2000), nullptr);
  // Restoring these 8 bytes is enough to make the heap valid, so the refused calls left the rest
  // intact.
  std::memcpy(c, saved, 8);
  EXPECT_EQ(kvx_qnl_Heap2_checks(heap()), 1);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, b), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env, a), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
}

TEST_F(HeapFixture, FreeListCycleDoesNotHangAllocation) {
  uint8_t* a = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 40));
  uint8_t* s1 = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 40));
  uint8_t* b = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 40));
  uint8_t* s2 = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 40));
  ASSERT_TRUE(a && s1 && b && s2);
  kvx_qnl_Heap2_free(&env, a);
  kvx_qnl_Heap2_free(&env, b);  // list: b, a, remainder
  // Make a and b point at each other both ways: consistent links, but a cycle without the sentinel.
  uint32_t offA, offB;
  std::memcpy(&offB, a + 4, 4);  // a.prev is b
  std::memcpy(&offA, b, 4);      // b.next is a
  poke(a, offB);
  poke(b + 4, offA);
  // The remainder would fit 3000 bytes but can no longer be reached from a or b, and those two
  // 48-byte blocks are too small. The search has to give up by itself instead of going round for
  // ever.
  EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 3000), nullptr);
  EXPECT_EQ(kvx_qnl_Heap2_checks(heap()), 0);
  kvx_qnl_Heap2_getFreeSize(heap());
}

// ---- randomised shadow model -------------------------------------------------

TEST(Heap2, RandomSequenceMatchesShadowModel) {
  constexpr uint32_t kSize = 1 << 16;
  // The offset of 5 starts the heap at an unaligned address, so its own rounding is tested.
  Buffer b(kSize, 5);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, b.base, kSize), KVX_QNL_OK);
  std::mt19937 rng(1234);
  struct Live { uint8_t* p; uint32_t size; uint32_t block; uint8_t tag; };
  std::vector<Live> live;
  uint32_t expectUsed = 0, expectPeak = 0;
  for (int step = 0; step < 20000; ++step) {
    bool doAlloc = live.empty() || (rng() % 100) < 55;
    if (doAlloc) {
      uint32_t size = (rng() % 8 == 0) ? rng() % 4000 : rng() % 200;
      uint8_t* p = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, size));
      if (size == 0) { ASSERT_NE(p, nullptr); continue; }
      // The model of the heap's rounding: 200 bytes give (200 + 23) & ~15 = 208.
      uint32_t block = std::max<uint32_t>(16, (size + 8 + 15) & ~15u);
      if (p == nullptr) {
        // A refusal is right only when no single block is large enough, so the free size must
        // describe one block; a sum over all fragments could exceed size.
        ASSERT_LT(kvx_qnl_Heap2_getFreeSize(&env.heap), size);
        continue;
      }
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      ASSERT_GE(p, b.base + 8);
      ASSERT_LE(p + size, b.base + kSize);
      for (const Live& l : live) {
        ASSERT_TRUE(p + size <= l.p || l.p + l.size <= p) << "overlap";
      }
      uint8_t tag = static_cast<uint8_t>(rng());
      std::memset(p, tag, size);
      live.push_back({p, size, block, tag});
      expectUsed += block;
      expectPeak = std::max(expectPeak, expectUsed);
    } else {
      size_t i = rng() % live.size();
      Live l = live[i];
      // Checked before the free, which puts list links into the first 8 bytes.
      for (uint32_t k = 0; k < l.size; ++k) ASSERT_EQ(l.p[k], l.tag) << "block contents damaged";
      ASSERT_EQ(kvx_qnl_Heap2_free(&env, l.p), KVX_QNL_OK);
      live[i] = live.back();
      live.pop_back();
      expectUsed -= l.block;
    }
    ASSERT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), expectUsed);
    ASSERT_EQ(kvx_qnl_Heap2_getMaxUsedSize(&env.heap), expectPeak);
    if (step % 16 == 0) {
      ASSERT_EQ(kvx_qnl_Heap2_checks(&env.heap), 1) << step;
    }
  }
  for (const Live& l : live) ASSERT_EQ(kvx_qnl_Heap2_free(&env, l.p), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(Heap2Asan, OverrunOfAnAllocatedBlockIsCaught) {
  Buffer b(1024);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, b.base, 1024), KVX_QNL_OK);
  volatile uint8_t* p = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, 20));
  // The block has 24 payload bytes, but just 20 were asked for, so byte 20 must be caught although
  // it lies inside the block. EXPECT_DEATH runs the write in a child process, which leaves this
  // heap as it was; volatile keeps the write from being dropped.
  EXPECT_DEATH(p[20] = 1, "AddressSanitizer");
  kvx_qnl_Heap2_free(&env, const_cast<uint8_t*>(p));
  EXPECT_DEATH(p[8] = 1, "AddressSanitizer");  // the first 8 bytes hold the free-list node
  kvx_qnl_destruct_Env(&env);
}
#endif

// The test build's failure countdown: the n-th counted request fails, once or from then on.
TEST_F(HeapFixture, FailureCountdownRefusesTheChosenRequest) {
  struct Case {
    // Counted from 1: 0 lets every request pass, and 9 is never reached by five requests.
    int64_t at;
    int sticky;
    std::vector<bool> granted;  // five requests of 32 bytes
  };
  const Case cases[] = {
      {0, 0, {true, true, true, true, true}},
      {1, 0, {false, true, true, true, true}},
      {3, 0, {true, true, false, true, true}},
      {3, 1, {true, true, false, false, false}},
      {9, 1, {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    kvx_qnl_HeapFault_arm(c.at, c.sticky);
    std::vector<void*> got;
    for (bool want : c.granted) {
      EXPECT_EQ(kvx_qnl_Heap2_malloc(&env, 0), kvx_qnl_Heap2_malloc(&env, 0));  // not counted
      void* p = kvx_qnl_Heap2_malloc(&env, 32);
      EXPECT_EQ(p != nullptr, want) << "at " << c.at << " sticky " << c.sticky;
      // Refused requests are kept as null, so the loop below also shows that freeing null
      // succeeds.
      got.push_back(p);
    }
    EXPECT_EQ(kvx_qnl_HeapFault_count(), 5);
    const int64_t refused = std::count(c.granted.begin(), c.granted.end(), false);
    EXPECT_EQ(kvx_qnl_HeapFault_failed(), refused);
    // The counts are read before this, since disarm sets the count back to 0. A countdown left
    // armed would reach into later tests.
    kvx_qnl_HeapFault_disarm();
    for (void* p : got) EXPECT_EQ(kvx_qnl_Heap2_free(&env, p), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(heap()), 0u);
    EXPECT_EQ(kvx_qnl_Heap2_checks(heap()), 1);
  }
  EXPECT_EQ(kvx_qnl_HeapFault_count(), 0);
}

}  // namespace

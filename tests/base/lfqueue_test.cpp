#include "base/lfqueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

class LfQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buf_.resize(kHeap);
    ASSERT_EQ(kvx_qnl_construct_Env(&env_, buf_.data(), kHeap), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_construct_ConcurrentLinkedQueue(&q_, &env_), KVX_QNL_OK);
  }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_ConcurrentLinkedQueue(&q_), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), 0u);
    EXPECT_EQ(kvx_qnl_destruct_Env(&env_), KVX_QNL_OK);
  }
  static constexpr uint32_t kHeap = 4u << 20;
  std::vector<uint8_t> buf_;
  Env env_;
  ConcurrentLinkedQueue q_;
};

TEST(LfQueueSize, BufferSizeCoversValidCapacitiesOnly) {
  struct Case { int32_t capacity; uint32_t bytes; };
  const Case cases[] = {
      {-1, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}, {1, 16u}, {3, 32u},
      {0x40000, 8u + 8u * 0x40000u}, {0x40001, 0xFFFFFFFFu}, {INT32_MIN, 0xFFFFFFFFu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_getBufferSize(c.capacity), c.bytes) << c.capacity;
}

TEST_F(LfQueueTest, InitRefusesCapacitiesOutsideRange) {
  for (int32_t capacity : {0, -1, 0x40001}) {
    EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q_, capacity), KVX_QNL_ERROR_ARGUMENT) << capacity;
    EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 1), 0);
  }
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(nullptr, 4), KVX_QNL_ERROR_ARGUMENT);
}

TEST_F(LfQueueTest, NullAndUninitialisedQueuesAreRefused) {
  EXPECT_EQ(kvx_qnl_construct_ConcurrentLinkedQueue(nullptr, &env_), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_ConcurrentLinkedQueue(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_recycle(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_getCapacity(nullptr), -1);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_size(nullptr), -1);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(nullptr, 1), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(nullptr), 0u);
  // Constructed but not initialised: nothing to store into.
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_getCapacity(&q_), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 7), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), 0u);
}

TEST_F(LfQueueTest, CapacityThreeRefusesFourthOfferUntilPolled) {
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q_, 3), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_getCapacity(&q_), 3);
  for (uint32_t v = 1; v <= 3; ++v) EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, v), 1);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 4), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_size(&q_), 3);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), 1u);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 4), 1);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 5), 0);
  for (uint32_t v = 2; v <= 4; ++v) EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), v);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), 0u);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_size(&q_), 0);
}

TEST_F(LfQueueTest, ZeroItemIsRefusedAndEmptyPollGivesZero) {
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q_, 2), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), 0u);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 0), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_size(&q_), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 0xFFFFFFFFu), 1);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 0), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_size(&q_), 1);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), 0xFFFFFFFFu);
}

// Random interleaving of offers and polls against a reference deque, so the free list cycles
// through every node many times at every fill level.
TEST_F(LfQueueTest, KeepsOfferOrderWhileNodesCycle) {
  constexpr int32_t kCapacity = 5;
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q_, kCapacity), KVX_QNL_OK);
  std::mt19937 rng(12345);
  std::deque<uint32_t> ref;
  uint32_t next = 1;
  for (int step = 0; step < 20000; ++step) {
    if (rng() % 2) {
      int32_t stored = kvx_qnl_ConcurrentLinkedQueue_offer(&q_, next);
      ASSERT_EQ(stored, ref.size() < kCapacity ? 1 : 0) << step;
      if (stored) ref.push_back(next++);
    } else {
      uint32_t got = kvx_qnl_ConcurrentLinkedQueue_poll(&q_);
      ASSERT_EQ(got, ref.empty() ? 0u : ref.front()) << step;
      if (!ref.empty()) ref.pop_front();
    }
    ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_size(&q_), (int32_t)ref.size());
  }
}

TEST_F(LfQueueTest, LargestCapacityFillsExactly) {
  constexpr int32_t kCapacity = KVX_QNL_CLQ_MAX_CAPACITY;
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q_, kCapacity), KVX_QNL_OK);
  for (int32_t i = 1; i <= kCapacity; ++i)
    ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, (uint32_t)i), 1) << i;
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 1), 0);
  for (int32_t i = 1; i <= kCapacity; ++i)
    ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), (uint32_t)i) << i;
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), 0u);
}

TEST_F(LfQueueTest, HeapUseMatchesBufferSizeAndIsReturned) {
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q_, 100), KVX_QNL_OK);
  uint32_t used = kvx_qnl_Heap2_getUsedSize(&env_.heap);
  EXPECT_GE(used, kvx_qnl_ConcurrentLinkedQueue_getBufferSize(100));
  EXPECT_LE(used, kvx_qnl_ConcurrentLinkedQueue_getBufferSize(100) + 24u);  // header + rounding
  // init again replaces the block; items still queued are dropped by recycle and destruct.
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 9), 1);
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q_, 100), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), used);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q_), 0u);
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 9), 1);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_recycle(&q_), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), 0u);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_getCapacity(&q_), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 9), 0);
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q_, 1), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q_, 9), 1);
}

TEST(LfQueueMemory, ExhaustedHeapGivesMemoryErrorAndStaysUsable) {
  std::vector<uint8_t> buf(4096);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.data(), (uint32_t)buf.size()), KVX_QNL_OK);
  ConcurrentLinkedQueue q;
  ASSERT_EQ(kvx_qnl_construct_ConcurrentLinkedQueue(&q, &env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q, 1000), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q, 1), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q), 0u);
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q, 10), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_offer(&q, 1), 1);
  EXPECT_EQ(kvx_qnl_destruct_ConcurrentLinkedQueue(&q), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
}

}  // namespace

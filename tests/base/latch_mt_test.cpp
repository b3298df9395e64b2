// CountDownLatch: counts, codes, heap use, and release of waiting threads.
#include "base/latch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/heap_env.h"

namespace {

class LatchTest : public ::testing::Test {
 protected:
  HeapEnv heap;
  CountDownLatch latch;
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_CountDownLatch(&latch, &heap.env), KVX_QNL_OK); }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_CountDownLatch(&latch), KVX_QNL_OK);
    EXPECT_EQ(heap.used(), 0u);
  }
  int32_t count() {
    int32_t c = -99;
    EXPECT_EQ(kvx_qnl_CountDownLatch_getCount(&latch, &c), KVX_QNL_OK);
    return c;
  }
};

TEST_F(LatchTest, BufferSizeAndHeapUse) {
  EXPECT_EQ(kvx_qnl_CountDownLatch_getBufferSize(),
            kvx_qnl_Lock_getBufferSize(0) + kvx_qnl_Condition_getBufferSize());
  ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, 1), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), heapBlockBytes(kvx_qnl_Lock_getBufferSize(0)) +
                             heapBlockBytes(kvx_qnl_Condition_getBufferSize()));
  ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, 2), KVX_QNL_OK);  // re-init replaces them
  EXPECT_EQ(heap.used(), heapBlockBytes(kvx_qnl_Lock_getBufferSize(0)) +
                             heapBlockBytes(kvx_qnl_Condition_getBufferSize()));
  EXPECT_EQ(kvx_qnl_CountDownLatch_recycle(&latch), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(latch.env, &heap.env);
}

TEST_F(LatchTest, NullAndBadArguments) {
  int32_t c = 0;
  EXPECT_EQ(kvx_qnl_construct_CountDownLatch(nullptr, &heap.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_CountDownLatch(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_CountDownLatch_init(nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_CountDownLatch_recycle(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_CountDownLatch_await(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_CountDownLatch_awaitMillis(nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_CountDownLatch_getCount(nullptr, &c), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_CountDownLatch_getCount(&latch, nullptr), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, 3), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_CountDownLatch_init(&latch, -1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(count(), 3);  // a refused init changes nothing
}

TEST_F(LatchTest, CountsDownToZeroAndNoFurther) {
  ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, 3), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(&latch), KVX_QNL_OK);
  EXPECT_EQ(count(), 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(&latch), KVX_QNL_OK);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(kvx_qnl_CountDownLatch_await(&latch), KVX_QNL_OK);
}

TEST_F(LatchTest, ZeroLatchLetsWaitersThroughAtOnce) {
  ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, 0), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_CountDownLatch_await(&latch), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_CountDownLatch_awaitMillis(&latch, 0), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(&latch), KVX_QNL_OK);
  EXPECT_EQ(count(), 0);
}

TEST_F(LatchTest, TimedWaitExpires) {
  ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, 1), KVX_QNL_OK);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kvx_qnl_CountDownLatch_awaitMillis(&latch, 20), KVX_QNL_ERROR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
  EXPECT_EQ(count(), 1);
}

TEST_F(LatchTest, UninitialisedMembersAreReportedNotWaitedOn) {
  // A constructed latch counts 0; after recycle too. Force a count without a Lock.
  __atomic_store_n(&latch.count, 1, __ATOMIC_SEQ_CST);
  EXPECT_EQ(kvx_qnl_CountDownLatch_await(&latch), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_CountDownLatch_awaitMillis(&latch, 0), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(&latch), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(count(), 0);
}

// With 0 ms the wait never sleeps: it keeps testing until another thread counts down.
TEST_F(LatchTest, ZeroMillisWaitReturnsAfterTheCountDown) {
  ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, 1), KVX_QNL_OK);
  std::atomic<bool> counted{false};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    counted = true;
    EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(&latch), KVX_QNL_OK);
  });
  EXPECT_EQ(kvx_qnl_CountDownLatch_awaitMillis(&latch, 0), KVX_QNL_OK);
  EXPECT_TRUE(counted.load());
  t.join();
}

TEST_F(LatchTest, SecondCountDownReleasesAllWaiters) {
  ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, 2), KVX_QNL_OK);
  std::atomic<int> released{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&, i] {
      KvxResult r = i % 2 ? kvx_qnl_CountDownLatch_await(&latch)
                          : kvx_qnl_CountDownLatch_awaitMillis(&latch, 60000);
      EXPECT_EQ(r, KVX_QNL_OK);
      ++released;
    });
  EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(&latch), KVX_QNL_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(released.load(), 0);
  EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(&latch), KVX_QNL_OK);
  for (auto& t : ts) t.join();
  EXPECT_EQ(released.load(), 4);
}

// Many threads count down at once, more often than the count: the count stops at 0 and every
// waiter is released.
TEST_F(LatchTest, ManyThreadsReleaseTheLatchAndNeverTakeItBelowZero) {
  constexpr int kThreads = 8, kEach = 50, kCount = kThreads * kEach / 2;
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(kvx_qnl_CountDownLatch_init(&latch, kCount), KVX_QNL_OK);
    std::atomic<int> below{0}, released{0};
    std::vector<std::thread> ts;
    for (int w = 0; w < 3; ++w)
      ts.emplace_back([&] {
        EXPECT_EQ(kvx_qnl_CountDownLatch_await(&latch), KVX_QNL_OK);
        ++released;
      });
    for (int t = 0; t < kThreads; ++t)
      ts.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          EXPECT_EQ(kvx_qnl_CountDownLatch_countDown(&latch), KVX_QNL_OK);
          int32_t c = 0;
          kvx_qnl_CountDownLatch_getCount(&latch, &c);
          if (c < 0) ++below;
        }
      });
    for (auto& t : ts) t.join();
    EXPECT_EQ(below.load(), 0);
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(count(), 0);
  }
}

}  // namespace

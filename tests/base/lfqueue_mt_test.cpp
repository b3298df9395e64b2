#include "base/lfqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

#if defined(__arm__) || defined(__SANITIZE_THREAD__)
constexpr uint32_t kPerProducer = 4000;
#else
constexpr uint32_t kPerProducer = 50000;
#endif

// Items are (producer << 20) | (sequence + 1): never zero, and each consumer must see one
// producer's items in increasing order.
TEST(LfQueueThreads, EightProducersEightConsumersDeliverEachItemOnce) {
  constexpr int kProducers = 8;
  constexpr int kConsumers = 8;
  constexpr uint32_t kTotal = kProducers * kPerProducer;
  std::vector<uint8_t> buf(1 << 16);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.data(), (uint32_t)buf.size()), KVX_QNL_OK);
  ConcurrentLinkedQueue q;
  ASSERT_EQ(kvx_qnl_construct_ConcurrentLinkedQueue(&q, &env), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ConcurrentLinkedQueue_init(&q, 256), KVX_QNL_OK);

  std::vector<std::atomic<uint8_t>> seen(kTotal);
  std::atomic<uint32_t> consumed{0};
  std::atomic<int> orderErrors{0}, badItems{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (uint32_t i = 0; i < kPerProducer;) {
        if (kvx_qnl_ConcurrentLinkedQueue_offer(&q, ((uint32_t)p << 20) | (i + 1)))
          ++i;
        else
          std::this_thread::yield();
      }
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      uint32_t last[kProducers] = {};
      while (consumed.load() < kTotal) {
        uint32_t item = kvx_qnl_ConcurrentLinkedQueue_poll(&q);
        if (!item) { std::this_thread::yield(); continue; }
        uint32_t p = item >> 20, seq = item & 0xFFFFF;
        if (p >= kProducers || seq == 0 || seq > kPerProducer) { ++badItems; continue; }
        if (seq <= last[p]) ++orderErrors;
        last[p] = seq;
        seen[p * kPerProducer + seq - 1].fetch_add(1);
        consumed.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(badItems.load(), 0);
  EXPECT_EQ(orderErrors.load(), 0);
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < kTotal; ++i) wrong += seen[i].load() != 1;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_size(&q), 0);
  EXPECT_EQ(kvx_qnl_ConcurrentLinkedQueue_poll(&q), 0u);
  EXPECT_EQ(kvx_qnl_destruct_ConcurrentLinkedQueue(&q), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
}

}  // namespace

// LinkedBlockingQueue across threads: blocking hand-over and producer/consumer stress.
#include "base/blockingqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/heap_env.h"

namespace {

#if defined(__arm__)
constexpr int kItems = 2000;  // qemu is slower
#else
constexpr int kItems = 4000;
#endif
// Ends a consumer. It differs from 0, which means no item, and from every encoded item, since the
// few producers used here never fill the upper bits.
constexpr uintptr_t kStop = ~(uintptr_t)0;

// Packs the producer plus one above bit 20 and the sequence number below it, so a sequence number
// must stay under 1048576. Producer 2 with sequence 5 gives 3 * 1048576 + 5 = 3145733. The plus
// one keeps the upper part nonzero, so no item can equal the 0 that the queue refuses.
uintptr_t encode(int producer, int seq) { return ((uintptr_t)(producer + 1) << 20) | (uintptr_t)seq; }

// The heap is declared before the queue that uses its environment, so it is built first and
// destroyed last. A test must leave the queue empty, because destruct refuses a queue that still
// holds items.
class QueueThreads : public ::testing::Test {
 protected:
  HeapEnv heap{1u << 18};
  LinkedBlockingQueue q;
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_LinkedBlockingQueue(&q, &heap.env), KVX_QNL_OK); }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_LinkedBlockingQueue(&q), KVX_QNL_OK);
    EXPECT_EQ(heap.used(), 0u);
  }
};

TEST_F(QueueThreads, PutWaitsForRoomAndTakeForAnItem) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 1), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_put(&q, 1), 1);
  // -1 is neither result of put, so reading it shows that the call has not returned.
  std::atomic<int> putResult{-1};
  std::thread producer([&] { putResult = kvx_qnl_LinkedBlockingQueue_put(&q, 2); });
  // The sleep gives the producer time to block. If the thread starts late the value is still -1,
  // so slow scheduling cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(putResult.load(), -1);  // still waiting for room
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_take(&q), 1u);
  producer.join();
  EXPECT_EQ(putResult.load(), 1);

  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_take(&q), 2u);
  // 1 has already left the queue and take cannot return it here, so it marks a call still in
  // progress.
  std::atomic<uintptr_t> taken{1};
  std::thread consumer([&] { taken = kvx_qnl_LinkedBlockingQueue_take(&q); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(taken.load(), 1u);  // still waiting for an item
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 3), 1);
  consumer.join();
  EXPECT_EQ(taken.load(), 3u);
}

TEST_F(QueueThreads, TimedWaitsReturnOnceTheOtherSideActs) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 1), KVX_QNL_OK);
  // The one-minute limits far exceed the time a hand-over needs, so the results come from the
  // other side acting and not from a wait running out.
  std::thread consumer([&] { EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_pollMillis(&q, 60000), 7u); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_offerMillis(&q, 7, 60000), 1);
  consumer.join();
  // Item 8 fills the only slot, so the offer of 9 has to wait until 8 is polled.
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 8), 1);
  std::thread producer([&] { EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offerMillis(&q, 9, 60000), 1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_pollMillis(&q, 60000), 8u);
  producer.join();
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_take(&q), 9u);
}

struct StressCase {
  int32_t capacity;
  int producers;
  int consumers;
};

// Takes the parameter through WithParamInterface because QueueThreads already derives from Test;
// TestWithParam would bring in a second Test base.
class QueueStress : public QueueThreads, public ::testing::WithParamInterface<StressCase> {};

// Every item is delivered exactly once, and each consumer sees each producer's items in the
// order they were put. Producers and consumers mix the blocking, polling and timed forms.
TEST_P(QueueStress, EveryItemOnceAndInOrderPerProducer) {
  const StressCase c = GetParam();
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, c.capacity), KVX_QNL_OK);
  // Sized before the threads start. Each consumer appends only to its own list, and the lists are
  // read after the joins, so they need no lock.
  std::vector<std::vector<uintptr_t>> got(c.consumers);
  std::vector<std::thread> ts;
  for (int k = 0; k < c.consumers; ++k)
    ts.emplace_back([&, k] {
      for (int n = 0;; ++n) {
        uintptr_t item = 0;
        switch (n % 3) {
          case 0: item = kvx_qnl_LinkedBlockingQueue_take(&q); break;
          case 1: item = kvx_qnl_LinkedBlockingQueue_pollMillis(&q, 5); break;
          default: item = kvx_qnl_LinkedBlockingQueue_poll(&q); break;
        }
        // The stop value is nonzero, so it must be tested before the item is stored. Each consumer
        // leaves after taking one stop.
        if (item == kStop) return;
        if (item != 0) got[k].push_back(item); else std::this_thread::yield();
      }
    });
  std::vector<std::thread> producers;
  for (int p = 0; p < c.producers; ++p)
    producers.emplace_back([&, p] {
      for (int seq = 1; seq <= kItems; ++seq) {
        const uintptr_t item = encode(p, seq);
        // A refused item is retried with the next form before the following item is sent, which
        // keeps each producer's order. Sequence 1 tries the timed offer, then the plain offer,
        // then put, which waits for room.
        for (int attempt = 0;; ++attempt) {
          int32_t ok = 0;
          switch ((seq + attempt) % 3) {
            case 0: ok = kvx_qnl_LinkedBlockingQueue_put(&q, item); break;
            case 1: ok = kvx_qnl_LinkedBlockingQueue_offerMillis(&q, item, 5); break;
            default: ok = kvx_qnl_LinkedBlockingQueue_offer(&q, item); break;
          }
          if (ok) break;
          std::this_thread::yield();
        }
      }
    });
  // The stops go in only after every producer has finished. First-in, first-out order then places
  // them behind all items, so no consumer leaves while items remain.
  for (auto& t : producers) t.join();
  for (int k = 0; k < c.consumers; ++k) ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_put(&q, kStop), 1);
  for (auto& t : ts) t.join();

  std::vector<std::vector<int>> seen(c.producers, std::vector<int>(kItems + 1, 0));
  for (int k = 0; k < c.consumers; ++k) {
    // Tracked per consumer, since only the order one consumer sees is defined. Gaps are fine,
    // because other consumers took the missing numbers.
    std::vector<int> last(c.producers, 0);
    for (uintptr_t item : got[k]) {
      const int p = (int)(item >> 20) - 1, seq = (int)(item & 0xFFFFF);
      // Guards the indexing of the two tables below against a damaged item.
      ASSERT_TRUE(p >= 0 && p < c.producers && seq >= 1 && seq <= kItems) << item;
      EXPECT_GT(seq, last[p]) << "consumer " << k << " producer " << p;
      last[p] = seq;
      ++seen[p][seq];
    }
  }
  // A count of 0 would be a lost item and 2 a repeated one.
  for (int p = 0; p < c.producers; ++p)
    for (int seq = 1; seq <= kItems; ++seq) ASSERT_EQ(seen[p][seq], 1) << p << " " << seq;
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_size(&q), 0);
}

// Capacity 1 makes both sides wait often, while the uneven pairs keep the queue mostly full (4
// producers, 2 consumers) or mostly empty (2 and 4).
INSTANTIATE_TEST_SUITE_P(SmallCapacities, QueueStress,
                         ::testing::Values(StressCase{1, 1, 1}, StressCase{1, 3, 3},
                                           StressCase{3, 4, 2}, StressCase{3, 2, 4},
                                           StressCase{16, 4, 4}));

}  // namespace

// LinkedBlockingQueue in one thread: sizes, states, codes, order and the node pool.
#include "base/blockingqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "base/heap_env.h"

namespace {

// The share of the buffer size taken by two locks and two conditions. It depends on the platform,
// so the tests add or subtract it to reason about the nodes alone.
int32_t platformBytes() {
  return 2 * (kvx_qnl_Lock_getBufferSize(0) + kvx_qnl_Condition_getBufferSize());
}

class QueueTest : public ::testing::Test {
 protected:
  HeapEnv heap{1u << 20};
  LinkedBlockingQueue q;
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_LinkedBlockingQueue(&q, &heap.env), KVX_QNL_OK); }
  // Empties the queue first, because destruct refuses one with items left. It uses poll, since
  // take would block for good once the queue is empty. Tests that never reach a successful init
  // pass through here too, so poll and destruct must cope with that state.
  void TearDown() override {
    while (kvx_qnl_LinkedBlockingQueue_poll(&q) != 0) {
    }
    EXPECT_EQ(kvx_qnl_destruct_LinkedBlockingQueue(&q), KVX_QNL_OK);
    EXPECT_EQ(heap.used(), 0u);
  }
};

TEST(QueueSizes, BufferSizeCoversNodesAndPlatformObjects) {
  const int32_t node = (int32_t)sizeof(LinkedBlockingQueueNode);
  // The node block has two nodes more than the capacity. Capacity 0 still has a size here,
  // although init refuses it.
  for (int32_t cap : {0, 1, 7, 1000})
    EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getBufferSize(cap), node * (cap + 2) + platformBytes()) << cap;
#if defined(__arm__)
  // With 8-byte nodes, capacity 5 needs 7 nodes, or 56 bytes, which is 8 * 5 + 16.
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getBufferSize(5), 8 * 5 + 16 + platformBytes());
#endif
  // Sizes that do not fit are refused instead of wrapping.
  for (int32_t cap : {-1, -2, INT32_MIN, INT32_MAX, INT32_MAX / node})
    EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getBufferSize(cap), -1) << cap;
}

TEST_F(QueueTest, InitRefusesBadCapacitiesAndLeavesTheQueueUsable) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 2), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 9), 1);
  const int32_t node = (int32_t)sizeof(LinkedBlockingQueueNode);
  // The last capacity is the smallest one that overflows. With 8-byte nodes it is 268435454, and
  // two more nodes make 268435456 * 8 = 2147483648, one past INT32_MAX. The queue holds an item
  // during these calls, so the capacity must be checked before the state, or the code would be
  // KVX_QNL_ERROR_STATE.
  for (int32_t cap : {0, -1, INT32_MIN, INT32_MAX, INT32_MAX / node, 0x7FFFFFFF / node - 1})
    EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, cap), KVX_QNL_ERROR_ARGUMENT) << cap;
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getCapacity(&q), 2);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_poll(&q), 9u);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_init(nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
}

TEST_F(QueueTest, InitTakesExactlyTheReportedHeap) {
  // The same queue is initialised again for each capacity without a recycle. The heap figure only
  // matches if init on an empty queue gives back the earlier blocks.
  for (int32_t cap : {1, 3, 64}) {
    ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, cap), KVX_QNL_OK);
    // The charge is worked out for five separate blocks: two locks, two conditions and one block
    // with all the nodes. Allocating them in another grouping would change the expected total.
    const uint32_t want = 2 * heapBlockBytes(kvx_qnl_Lock_getBufferSize(0)) +
                          2 * heapBlockBytes(kvx_qnl_Condition_getBufferSize()) +
                          heapBlockBytes(kvx_qnl_LinkedBlockingQueue_getBufferSize(cap) - platformBytes());
    EXPECT_EQ(heap.used(), want) << cap;
    EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getCapacity(&q), cap);
    EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_size(&q), 0);
  }
}

TEST_F(QueueTest, CapacityOneHoldsOneItem) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 1), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 11), 1);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 12), 0);
  // The repeated offer shows that a refusal leaves the state alone. The limit is the capacity, not
  // the three nodes that a capacity of 1 allocates.
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 12), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_size(&q), 1);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_poll(&q), 11u);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_poll(&q), 0u);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_size(&q), 0);
}

TEST_F(QueueTest, WaitsOfZeroOrLessGiveUpAtOnce) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 1), KVX_QNL_OK);
  auto t0 = std::chrono::steady_clock::now();
  // A negative time means no wait, not an endless one. The queue is empty here, and the put below
  // fills it so that the offers meet a full queue.
  for (int32_t ms : {0, -5}) EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_pollMillis(&q, ms), 0u);
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_put(&q, 1), 1);
  for (int32_t ms : {0, -5}) EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offerMillis(&q, 2, ms), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

TEST_F(QueueTest, TimedWaitsExpireWithNothingDone) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 1), KVX_QNL_OK);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_pollMillis(&q, 20), 0u);
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_offerMillis(&q, 5, 20), 1);  // room: no wait
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offerMillis(&q, 6, 20), 0);
  // Two waits run out, the poll on the empty queue and the offer of 6 on the full one, so at least
  // 20 + 20 ms must pass. The offer of 5 finds room and adds nothing to that bound.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_pollMillis(&q, 20), 5u);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_size(&q), 0);
}

TEST_F(QueueTest, ZeroItemIsRefused) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 2), KVX_QNL_OK);
  // The queue is empty with room for two, so the refusals come from the value. Poll and take
  // return 0 for no item, so a stored 0 could not be told apart.
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_put(&q, 0), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 0), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offerMillis(&q, 0, 10), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_size(&q), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_poll(&q), 0u);
}

// Items come out in insertion order as the node index wraps, for several fill levels.
TEST_F(QueueTest, FifoAcrossTheNodeWrap) {
  for (int32_t cap : {1, 2, 3, 8}) {
    ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, cap), KVX_QNL_OK);
    std::deque<uintptr_t> model;
    uintptr_t next = 1;
    // The level and the drain amount vary from step to step, so fills and drains meet the end of
    // the node block at different positions. With capacity 3 the first steps fill to 1, 2 and 3
    // items and take 0, 2 and 1.
    for (int step = 0; step < 20 * (cap + 2); ++step) {
      // Fill to a level that cycles through 1..cap, then drain half.
      int level = 1 + step % cap;
      while ((int)model.size() < level) {
        ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, next), 1);
        model.push_back(next++);
      }
      if ((int)model.size() == cap) {
        // The value is not advanced after this refusal, so the next successful offer uses it again
        // and the model stays in step.
        ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, next), 0);
      }
      // Never asks for more than the model holds: one item gives at most 0 + 1, two give at most 1
      // + 1. This matters because take on an empty queue would block the only thread.
      for (int k = (int)model.size() / 2 + (step % 2); k > 0; --k) {
        ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_take(&q), model.front()) << cap << " " << step;
        model.pop_front();
      }
      ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_size(&q), (int32_t)model.size());
    }
    // The queue must be empty before the next capacity, since init refuses a queue that still
    // holds items.
    while (!model.empty()) {
      ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_poll(&q), model.front());
      model.pop_front();
    }
    // Makes sure that enough items passed to go round the cap + 2 nodes at least three times;
    // otherwise the wrap might not have been tested.
    EXPECT_GT(next, (uintptr_t)(3 * (cap + 2)));
  }
}

TEST_F(QueueTest, WordSizedItemsPassUnchanged) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 3), KVX_QNL_OK);
  int object = 0;
  // Only 0 is reserved. An all-ones word and a pointer must both survive the trip, so items can
  // carry addresses.
  const uintptr_t items[] = {UINTPTR_MAX, (uintptr_t)&object, 1};
  for (uintptr_t it : items) ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_put(&q, it), 1);
  for (uintptr_t it : items) EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_take(&q), it);
}

TEST_F(QueueTest, DestructWithItemsLeftIsRefusedAndTheQueueStaysUsable) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 2), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 3), 1);
  // Compared after the three refused calls, which must neither free nor allocate anything. Init
  // with a larger capacity is among them, so a queue cannot be resized while it holds items.
  const uint32_t used = heap.used();
  EXPECT_EQ(kvx_qnl_destruct_LinkedBlockingQueue(&q), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_recycle(&q), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 4), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(heap.used(), used);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 4), 1);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_poll(&q), 3u);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_poll(&q), 4u);
}

TEST_F(QueueTest, RecycleReturnsToConstructed) {
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 2), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_recycle(&q), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
  // Recycle frees the blocks but keeps the environment, which is why init works again without
  // another construct.
  EXPECT_EQ(q.env, &heap.env);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getCapacity(&q), 0);
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 2), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_put(&q, 8), 1);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_take(&q), 8u);
}

// Before init (or after a failed one) every operation fails at once: none blocks.
TEST_F(QueueTest, UninitialisedQueueRefusesAtOnce) {
  // A constructed queue without nodes reports 0 for capacity and size, while a null queue reports
  // -1.
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getCapacity(&q), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_size(&q), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_put(&q, 1), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offerMillis(&q, 1, 1000), 0);
  // No other thread exists to add an item, so a take that waited here would hang the test.
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_take(&q), 0u);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_pollMillis(&q, 1000), 0u);
}

TEST_F(QueueTest, NullQueue) {
  EXPECT_EQ(kvx_qnl_construct_LinkedBlockingQueue(nullptr, &heap.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_LinkedBlockingQueue(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_recycle(nullptr), KVX_QNL_ERROR_ARGUMENT);
  // Failure shows in each call's own return type: an error code for the lifecycle calls, -1 for
  // the two counts, and 0 for adding or taking an item.
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getCapacity(nullptr), -1);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_size(nullptr), -1);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_put(nullptr, 1), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offer(nullptr, 1), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offerMillis(nullptr, 1, 1), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_take(nullptr), 0u);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_poll(nullptr), 0u);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_pollMillis(nullptr, 1), 0u);
}

TEST(QueueMemory, NodeBlockThatDoesNotFitGivesMemoryError) {
  HeapEnv heap(1u << 14);
  LinkedBlockingQueue q;
  ASSERT_EQ(kvx_qnl_construct_LinkedBlockingQueue(&q, &heap.env), KVX_QNL_OK);
  // The capacity is a valid argument but too big for this heap: even with 8-byte nodes, 4098 nodes
  // need 32784 bytes against 16384. The result is therefore a memory error and not an argument
  // error.
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 1 << 12), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_getCapacity(&q), 0);
  // After the failed init the queue acts as if it had never been initialised, so put and take
  // return at once.
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_put(&q, 1), 0);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_take(&q), 0u);
  // A smaller init on the same heap must work without a new construct, so the failed attempt may
  // not leave the queue in a state that blocks it. The final heap check also covers anything that
  // attempt allocated.
  ASSERT_EQ(kvx_qnl_LinkedBlockingQueue_init(&q, 16), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_offer(&q, 1), 1);
  EXPECT_EQ(kvx_qnl_LinkedBlockingQueue_poll(&q), 1u);
  EXPECT_EQ(kvx_qnl_destruct_LinkedBlockingQueue(&q), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
}

}  // namespace

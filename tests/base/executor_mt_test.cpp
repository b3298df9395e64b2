// ParallelExecutor with worker threads of its own.
#include "base/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/heap_env.h"
#include "base/executor_tasks.h"

namespace {

// Puts a ParallelExecutor that starts its own threads through fork and join, execute, shutdown,
// offer and take, and destruct, and counts how often each task ran. Settings are written into the
// executor between construct and init, so a test may still change them before it calls init.
// ThreadMode repeats its tests for several mixes of threads and caller participation, while
// FullResultQueue builds one exact state with both queues full. Gate holds workers inside a task
// so that a test can act at a known moment. Teardown destructs the executor and expects the heap
// to be empty again.
constexpr int32_t kTasks = 10000;

struct Mode { int32_t threadCount; int32_t callerParticipates; int32_t pinThreads; };

class ThreadMode : public ::testing::TestWithParam<Mode> {
 protected:
  // Stops before init, because each test picks its own queue capacity.
  void SetUp() override {
    ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex_, &heap_.env), KVX_QNL_OK);
    ex_.threadCount = GetParam().threadCount;
    ex_.callerParticipates = GetParam().callerParticipates;
    ex_.pinThreads = GetParam().pinThreads;
    ex_.cpuMask = 0x3;
  }
  // Also runs after a skipped or failed test, so destruct has to accept an executor that was never
  // initialised. A test that destructs by itself must construct again before it ends.
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex_), KVX_QNL_OK);
    EXPECT_EQ(heap_.used(), 0u);
  }
  HeapEnv heap_{4u << 20};
  ParallelExecutor ex_;
};

TEST_P(ThreadMode, ForkAndJoinTenThousandTasks) {
  // The capacity equals the number of tasks, so no fork can be refused here, however slow the
  // workers are.
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 8, kTasks), KVX_QNL_OK);
  EXPECT_GE(kvx_executor_workerCount(&ex_), 1);
  // Value-initialised, so every counter starts at zero. The tasks keep a raw pointer into this
  // vector, which must therefore outlive the join.
  std::vector<std::atomic<int>> runs(kTasks);
  for (int32_t i = 0; i < kTasks; ++i) {
    // c dies at the end of each iteration, maybe before a worker gets to the task, so the test
    // relies on fork having copied it.
    Counted c{runs.data(), i, i == 4321 ? 0x80000004u : 0u};
    ASSERT_EQ(kvx_qnl_ParallelExecutor_fork(&ex_, runCounted, &c, sizeof(c)), KVX_QNL_OK) << i;
  }
  uint32_t out = 0;
  // Two results are kept apart: the return value says whether the join worked, and out holds the
  // OR of the task codes. A task that fails does not make join2 fail.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(&ex_, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 0x80000004u);
  int wrong = 0;
  for (auto& r : runs) wrong += r.load() != 1;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), 0);
}

// More tasks than the queues hold: fork is refused when taskQueue is full, the caller joins and
// goes on; results that fill resultQueue wait for the join.
TEST_P(ThreadMode, SmallQueuesWithRepeatedJoins) {
  constexpr int32_t kQueue = 8;
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 4, kQueue), KVX_QNL_OK);
  constexpr int32_t kCount = 2000;
  std::vector<std::atomic<int>> runs(kCount);
  uint32_t all = 0;
  // No increment in the header: i moves on only after an accepted fork, so a refused task is tried
  // again after the join.
  for (int32_t i = 0; i < kCount;) {
    // Codes cycle through bits 0 to 15, so 2000 tasks set each bit 125 times and the OR over all
    // joins is 0xFFFF.
    Counted c{runs.data(), i, 1u << (i % 16)};
    KvxResult r = kvx_qnl_ParallelExecutor_fork(&ex_, runCounted, &c, sizeof(c));
    if (r == KVX_QNL_OK) {
      ++i;
      continue;
    }
    ASSERT_EQ(r, KVX_QNL_ERROR_STATE);
    all |= kvx_qnl_ParallelExecutor_join(&ex_);
  }
  // Collects the tasks accepted since the last refusal; without it their codes and run counts
  // could be missing.
  all |= kvx_qnl_ParallelExecutor_join(&ex_);
  EXPECT_EQ(all, 0xFFFFu);
  int wrong = 0;
  for (auto& r : runs) wrong += r.load() != 1;
  EXPECT_EQ(wrong, 0);
}

TEST_P(ThreadMode, ExecuteCoversEachIndexOnce) {
  constexpr int32_t kQueue = 64;
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 8, kQueue), KVX_QNL_OK);
  for (int round = 0; round < 200; ++round) {
    auto cov = std::make_unique<Coverage>();
    // Runs from 1 to 64 and starts again (round 63 gives 64, round 64 gives 1), so it never asks
    // for more markers than the queue holds.
    const int32_t count = 1 + round % kQueue;
    cov->expectedCount = count;
    uint32_t out = 0;
    ASSERT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, coverIndex, cov.get(), count, &out), KVX_QNL_OK);
    for (int32_t i = 0; i < count; ++i)
      ASSERT_EQ(cov->hits[i].load(), 1) << "round " << round << " index " << i;
    // For count 8 the expected value is 0x800000DF: indices 0 to 4 give 0x1F, index 5 gives
    // 0x80000010, and 6 and 7 add 0xC0.
    EXPECT_EQ(out, indexCodes(count));
    EXPECT_EQ(cov->calls.load(), count);
    EXPECT_EQ(cov->badCount.load(), 0);
  }
  // Count below 1: one index per worker.
  auto cov = std::make_unique<Coverage>();
  // expectedCount stays -1, so coverIndex accepts whatever count it is given; out may be null.
  ASSERT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, coverIndex, cov.get(), -1, nullptr), KVX_QNL_OK);
  EXPECT_EQ(cov->calls.load(), kvx_executor_workerCount(&ex_));
}

// An execute whose markers do not fit fails, and no index function is still running (or runs
// later) once it has returned.
TEST_P(ThreadMode, FailedExecuteWaitsForRunningIndices) {
  constexpr int32_t kQueue = 4;
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 4, kQueue), KVX_QNL_OK);
  for (int round = 0; round < 20; ++round) {
    auto cov = std::make_unique<Coverage>();
    // Each index sleeps 5 ms, which keeps the workers busy while 100 markers are pushed at a queue
    // of 4.
    cov->sleepMicros = 5000;
    uint32_t out = 0;
    EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, coverIndex, cov.get(), 100, &out),
              KVX_QNL_ERROR_STATE);
    // cov is freed at the end of the round, so a call still in flight here would go on to use
    // freed memory.
    EXPECT_EQ(cov->inFlight.load(), 0);
    const int calls = cov->calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cov->calls.load(), calls);
    // A marker left in either queue would take room from the next round.
    EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfWaitingTasks(&ex_), 0);
    EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfFinishedTasks(&ex_), 0);
  }
  auto cov = std::make_unique<Coverage>();
  // Exactly kQueue indices still fit after 20 failures, so the failed rounds used up no capacity.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, coverIndex, cov.get(), kQueue, nullptr), KVX_QNL_OK);
  EXPECT_EQ(cov->calls.load(), kQueue);
}

struct Gate {
  std::atomic<int> started{0};
  std::atomic<bool> open{false};
  std::atomic<int> ran{0};
};
// The task data is a copy of a Gate pointer, not of the Gate, so all tasks share one gate. That is
// why data is read as Gate**.
uint32_t waitAtGate(void* data) {
  Gate* g = *static_cast<Gate**>(data);
  g->started.fetch_add(1);
  while (!g->open.load()) std::this_thread::yield();
  g->ran.fetch_add(1);
  return 0;
}

TEST_P(ThreadMode, ShutdownCancelsWaitingTasksAndRefusesForks) {
  if (GetParam().callerParticipates) GTEST_SKIP() << "the caller would run the gated tasks";
  // Overrides the mode, so that exactly two tasks can enter the gate and the other eight stay
  // queued.
  ex_.threadCount = 2;
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 2, 16), KVX_QNL_OK);
  Gate gate;
  Gate* g = &gate;
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(kvx_qnl_ParallelExecutor_fork(&ex_, waitAtGate, &g, sizeof(g)), KVX_QNL_OK);
  while (gate.started.load() < 2) std::this_thread::yield();
  // Shutdown from another thread, as the controller is busy.
  KvxResult shut = 1;
  // Returns while both workers are still held at the gate, so shutdown does not wait for running
  // tasks. Joining the thread makes the plain variable shut readable here.
  std::thread([&] { shut = kvx_qnl_ParallelExecutor_shutdown(&ex_); }).join();
  EXPECT_EQ(shut, KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(&ex_, waitAtGate, &g, sizeof(g)), KVX_QNL_TASK_CANCELLED);
  gate.open = true;
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(&ex_, &out), KVX_QNL_OK);
  // The two gated tasks return 0 and the eight cancelled ones all carry the same code, so the OR
  // is that code alone.
  EXPECT_EQ(out, KVX_QNL_TASK_CANCELLED);
  EXPECT_EQ(gate.ran.load(), 2);
}

TEST_P(ThreadMode, RecordsThroughOfferAndTake) {
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 4, 16), KVX_QNL_OK);
  // workerCount includes a participating caller, who runs tasks only while joining. This test
  // never joins, so take needs a real worker thread to produce results.
  if (kvx_executor_workerCount(&ex_) - ex_.callerParticipates < 1) GTEST_SKIP() << "no worker";
  std::vector<std::atomic<int>> runs(3);
  std::vector<ParallelExecutorTask*> tasks;
  for (int32_t i = 0; i < 3; ++i) {
    Counted c{runs.data(), i, 0x100u << i};
    ParallelExecutorTask* t = kvx_qnl_ParallelExecutor_newTask(&ex_, runCounted, &c, sizeof(c));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(kvx_qnl_ParallelExecutor_offer(&ex_, t), 1);
  }
  uint32_t all = 0;
  for (int i = 0; i < 3; ++i) {
    ParallelExecutorTask* t = kvx_qnl_ParallelExecutor_take(&ex_);
    ASSERT_NE(t, nullptr);
    // Records may come back in any order; 0x100, 0x200 and 0x400 combine to 0x700 either way.
    all |= t->result;
    // A taken record belongs to the taker. If it were not deleted, the heap check in TearDown
    // would fail.
    EXPECT_EQ(kvx_qnl_ParallelExecutor_deleteTask(&ex_, t), KVX_QNL_OK);
  }
  EXPECT_EQ(all, 0x700u);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_pollMillis(&ex_, 1), nullptr);
}

TEST_P(ThreadMode, DestructWithTasksOutstandingReturnsEverything) {
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 4, 256), KVX_QNL_OK);
  std::vector<std::atomic<int>> runs(200);
  for (int32_t i = 0; i < 200; ++i) {
    Counted c{runs.data(), i, 0};
    ASSERT_EQ(kvx_qnl_ParallelExecutor_fork(&ex_, runCounted, &c, sizeof(c)), KVX_QNL_OK);
  }
  const KvxResult r = kvx_qnl_destruct_ParallelExecutor(&ex_);
  // Both results are valid: the workers may or may not have finished all 200 tasks by now. For the
  // same reason a counter may be 0 or 1.
  EXPECT_TRUE(r == KVX_QNL_OK || r == KVX_QNL_TASK_CANCELLED) << std::hex << r;
  EXPECT_EQ(heap_.used(), 0u);
  for (auto& n : runs) EXPECT_LE(n.load(), 1);
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex_, &heap_.env), KVX_QNL_OK);
}

// One worker, queues of two: two finished results fill resultQueue while the worker is held in
// a gated task and two more tasks wait in taskQueue.
class FullResultQueue : public ::testing::Test {
 protected:
  // The order matters: two tasks must finish before the gated one is forked, and that one must
  // have left taskQueue before two more fill it. It ends with five tasks outstanding: two
  // finished, one running and two waiting.
  void start(int32_t callerParticipates) {
    ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex_, &heap_.env), KVX_QNL_OK);
    ex_.threadCount = 1;
    ex_.callerParticipates = callerParticipates;
    ex_.pinThreads = 0;
    ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 1, 2), KVX_QNL_OK);
    ASSERT_EQ(ex_.startedThreads, 1);
    // Taken after init, so it covers the queues and the thread but no task records. Heap use must
    // return to this value once the tasks are collected.
    baseline_ = heap_.used();
    for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(fork(i, 0x1u << i), KVX_QNL_OK);
    while (kvx_qnl_ParallelExecutor_getNumberOfFinishedTasks(&ex_) < 2) std::this_thread::yield();
    Gate* g = &gate_;
    ASSERT_EQ(kvx_qnl_ParallelExecutor_fork(&ex_, waitAtGate, &g, sizeof(g)), KVX_QNL_OK);
    while (gate_.started.load() < 1) std::this_thread::yield();
    for (int32_t i = 2; i < 4; ++i) ASSERT_EQ(fork(i, 0x1u << i), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ParallelExecutor_getNumberOfWaitingTasks(&ex_), 2);
  }
  void TearDown() override {
    // Opened before destruct, because a worker still spinning in waitAtGate could not end, for
    // example after a failed assertion.
    gate_.open = true;
    EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex_), KVX_QNL_OK);
    EXPECT_EQ(heap_.used(), 0u);
  }
  KvxResult fork(int32_t i, uint32_t code) {
    Counted c{runs_, i, code};
    return kvx_qnl_ParallelExecutor_fork(&ex_, runCounted, &c, sizeof(c));
  }
  HeapEnv heap_{1u << 16};
  ParallelExecutor ex_;
  Gate gate_;
  std::atomic<int> runs_[4] = {};
  uint32_t baseline_ = 0;
};

// The joining caller runs the two waiting tasks; resultQueue has no room for them, so join
// collects them at once instead of losing them.
TEST_F(FullResultQueue, JoinKeepsTasksTheCallerRanWhenResultsAreFull) {
  start(1);
  // The only worker is held, so tasks 2 and 3 can run only in the joining caller. The join cannot
  // end before the gate opens, which therefore needs another thread.
  std::thread opener([&] {
    while (runs_[2].load() + runs_[3].load() < 2) std::this_thread::yield();
    gate_.open = true;
  });
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(&ex_, &out), KVX_QNL_OK);
  opener.join();
  EXPECT_EQ(out, 0xFu);
  for (auto& r : runs_) EXPECT_EQ(r.load(), 1);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), 0);
  EXPECT_EQ(heap_.used(), baseline_);
}

// Shutdown cannot move the waiting tasks to a full resultQueue: it drops them, says so, and
// join still ends.
TEST_F(FullResultQueue, ShutdownDropsWhatResultsCannotTake) {
  start(0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_shutdown(&ex_), KVX_QNL_ERROR_STATE);
  // Five were outstanding and two were dropped, which leaves two finished and the one at the gate.
  // This is checked before the gate opens.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), 3);
  gate_.open = true;
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(&ex_, &out), KVX_QNL_OK);
  // Only the finished codes 0x1 and 0x2 arrive; dropped tasks add nothing, not even a cancelled
  // code.
  EXPECT_EQ(out, 0x3u);
  EXPECT_EQ(runs_[2].load() + runs_[3].load(), 0);
  EXPECT_EQ(heap_.used(), baseline_);
}

INSTANTIATE_TEST_SUITE_P(Modes, ThreadMode,
                         ::testing::Values(Mode{4, 0, 0}, Mode{3, 1, 0}, Mode{-1, 0, 0},
                                           Mode{2, 1, 1}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           const Mode& m = info.param;
                           // Test names may hold only letters, digits and underscores, so -1
                           // cannot be printed as a number.
                           return std::string(m.threadCount < 0 ? "auto" : std::to_string(m.threadCount)) +
                                  "workers" + (m.callerParticipates ? "_caller" : "") +
                                  (m.pinThreads ? "_pinned" : "");
                         });

}  // namespace

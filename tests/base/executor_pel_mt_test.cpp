// ParallelExecutor on a Pel: tasks and index ranges run as Pel commands.
#include "base/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/executor_tasks.h"
#include "base/pel_rig.h"

namespace {

// Drives a ParallelExecutor whose pel field is set between construct and init, so that its work
// goes to a Pel instead of threads of its own. Each forked task takes an entry in the pelTasks
// table, and an event slot on a running Pel, until a join gives them back; several tests fill one
// of these on purpose and then check that a join recovers. PelModeTest repeats its tests for
// several worker setups, and the tests after it build their own rig for a small heap, exhausted
// slots or a stopped Pel. The executor is destructed while its rig still exists, and the heap must
// then be empty.
struct PelMode { int32_t workers; bool participates; };

class PelModeTest : public ::testing::TestWithParam<PelMode> {
 protected:
  // The rig comes up first because the executor borrows its Pel. The pointer must be in place
  // before the tests call init, which creates the pelTasks table.
  void SetUp() override {
    PelOptions o;
    o.workers = GetParam().workers;
    o.participates = GetParam().participates;
    ASSERT_EQ(rig_.init(o), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex_, &heap_.env), KVX_QNL_OK);
    ex_.pel = rig_.pel;
  }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex_), KVX_QNL_OK);
    EXPECT_EQ(heap_.used(), 0u);
  }
  // The Counted is local and gone on return, so the task works on fork's copy; runs has to live
  // until the join.
  KvxResult fork(std::vector<std::atomic<int>>& runs, int32_t i, uint32_t code) {
    Counted c{runs.data(), i, code};
    return kvx_qnl_ParallelExecutor_fork(&ex_, runCounted, &c, sizeof(c));
  }
  // Declared first and so destroyed last, after the executor that points to its Pel.
  PelRig rig_;
  HeapEnv heap_{1u << 20};
  ParallelExecutor ex_;
};

// The Pel has 512 event slots and each forked task holds one until join: fork in batches.
TEST_P(PelModeTest, ForkAndJoinTenThousandTasks) {
  constexpr int32_t kTasks = 10000, kBatch = 500;
  // The table gets twice the queue capacity passed to init, so 250 makes room for one batch of
  // 500.
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 1, kBatch / 2), KVX_QNL_OK);
  EXPECT_EQ(ex_.pelTasks->capacity, kBatch);
  // The count comes from the Pel, not from the thread count of 1 given to init.
  EXPECT_EQ(kvx_executor_workerCount(&ex_), GetParam().workers);
  std::vector<std::atomic<int>> runs(kTasks);
  uint32_t all = 0;
  for (int32_t base = 0; base < kTasks; base += kBatch) {
    for (int32_t i = base; i < base + kBatch; ++i)
      ASSERT_EQ(fork(runs, i, i == 4321 ? 0x80000004u : 1u << (i % 4)), KVX_QNL_OK) << i;
    uint32_t out = 0;
    ASSERT_EQ(kvx_qnl_ParallelExecutor_join2(&ex_, &out), KVX_QNL_OK);
    // Index 4321 falls in the batch 4000 to 4499. Only that join may show the top bit, which
    // proves that a join does not report codes of earlier batches again.
    EXPECT_EQ(out & 0x80000000u, base == 4000 ? 0x80000000u : 0u) << base;
    all |= out;
  }
  // The values of i % 4 set bits 0 to 3, and task 4321 adds the top bit.
  EXPECT_EQ(all, 0x8000000Fu);
  int wrong = 0;
  for (auto& r : runs) wrong += r.load() != 1;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex_), KVX_QNL_OK);
}

TEST_P(PelModeTest, TableFullRefusesUntilJoined) {
  // A capacity of 2 gives four table entries, so the fifth fork is the first one refused.
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 1, 2), KVX_QNL_OK);
  std::vector<std::atomic<int>> runs(5);
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(fork(runs, i, 0), KVX_QNL_OK);
  const uint32_t used = heap_.used();
  EXPECT_EQ(fork(runs, 4, 0), KVX_QNL_ERROR_STATE);
  // A refused fork must leave no data copy behind.
  EXPECT_EQ(heap_.used(), used);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex_), KVX_QNL_OK);
  EXPECT_EQ(fork(runs, 4, 0x40), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex_), 0x40u);
  // Index 4 was forked twice but counts one run, so the refused attempt never ran.
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST_P(PelModeTest, ExecuteCoversEachIndexOnceAndKeepsCodes) {
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 1, 4), KVX_QNL_OK);
  // Goes up to 64 although init was given a capacity of only 4: on a Pel, execute is not limited
  // by the task table, while in thread mode its markers have to fit the queue.
  for (int32_t count = 1; count <= 64; ++count) {
    auto cov = std::make_unique<Coverage>();
    cov->expectedCount = count;
    uint32_t out = 0;
    ASSERT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, coverIndex, cov.get(), count, &out), KVX_QNL_OK);
    for (int32_t i = 0; i < count; ++i)
      ASSERT_EQ(cov->hits[i].load(), 1) << "count " << count << " index " << i;
    EXPECT_EQ(out, indexCodes(count)) << count;
    EXPECT_EQ(cov->calls.load(), count);
    EXPECT_EQ(cov->badCount.load(), 0);
  }
  auto cov = std::make_unique<Coverage>();
  cov->expectedCount = GetParam().workers;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, coverIndex, cov.get(), 0, nullptr), KVX_QNL_OK);
  // A count below 1 means one index per Pel worker.
  EXPECT_EQ(cov->calls.load(), GetParam().workers);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, nullptr, cov.get(), 3, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

TEST_P(PelModeTest, ShutdownRefusesLaterForks) {
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 1, 8), KVX_QNL_OK);
  std::vector<std::atomic<int>> runs(2);
  ASSERT_EQ(fork(runs, 0, 0x8), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_shutdown(&ex_), KVX_QNL_OK);
  EXPECT_EQ(fork(runs, 1, 0), KVX_QNL_TASK_CANCELLED);
  // Tasks forked before the shutdown still run and report their code, unlike in thread mode, where
  // waiting tasks are cancelled. The refused fork adds nothing to the result.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex_), 0x8u);
  EXPECT_EQ(runs[0].load(), 1);
  EXPECT_EQ(runs[1].load(), 0);
}

TEST_P(PelModeTest, ThreadModeOperationsAreRefused) {
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 1, 8), KVX_QNL_OK);
  int x = 0;
  // A zeroed record that no executor created. The calls below have to turn it down, as there are
  // no queues to put it in.
  ParallelExecutorTask fake{};
  EXPECT_EQ(kvx_qnl_ParallelExecutor_newTask(&ex_, runCounted, &x, sizeof(x)), nullptr);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_newTask_v1(&ex_, runCounted, 4), nullptr);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork_v1(&ex_, &fake), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_deleteTask(&ex_, &fake), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_put(&ex_, &fake), 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_offer(&ex_, &fake), 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_offerMillis(&ex_, &fake, 1), 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_take(&ex_), nullptr);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_poll(&ex_), nullptr);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_pollMillis(&ex_, 1), nullptr);
  // The counters answer -1 for not supported, which a caller can tell apart from 0 for no tasks.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), -1);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfWaitingTasks(&ex_), -1);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfFinishedTasks(&ex_), -1);
}

TEST_P(PelModeTest, DestructJoinsForkedTasks) {
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 1, 64), KVX_QNL_OK);
  std::vector<std::atomic<int>> runs(100);
  // 100 tasks fit the 128 entries that a capacity of 64 gives.
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(fork(runs, i, i == 7 ? 0x80u : 0u), KVX_QNL_OK);
  // With a Pel, destruct finishes the forked tasks and returns the OR of their codes, here 0x80
  // from index 7. All 100 counters are therefore 1 afterwards.
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex_), 0x80u);
  EXPECT_EQ(heap_.used(), 0u);
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
  // TearDown destructs once more and needs a constructed executor.
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex_, &heap_.env), KVX_QNL_OK);
}

INSTANTIATE_TEST_SUITE_P(Workers, PelModeTest,
                         ::testing::Values(PelMode{4, true}, PelMode{3, false}, PelMode{1, true}),
                         [](const ::testing::TestParamInfo<PelMode>& info) {
                           return std::to_string(info.param.workers) + "workers" +
                                  (info.param.participates ? "_caller" : "");
                         });

// A data copy that does not fit fails that fork only; join skips the entry.
TEST(PelModeMemory, FailedCopyIsSkippedByJoin) {
  PelOptions o;
  o.workers = 2;
  PelRig rig(o);
  // Room for the table and the small copies, but not for the 8192 bytes of big.
  HeapEnv heap(4096);
  ParallelExecutor ex;
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex, &heap.env), KVX_QNL_OK);
  ex.pel = rig.pel;
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex, 1, 8), KVX_QNL_OK);
  std::vector<std::atomic<int>> runs(2);
  std::vector<uint8_t> big(8192);
  Counted c{runs.data(), 0, 0x2};
  ASSERT_EQ(kvx_qnl_ParallelExecutor_fork(&ex, runCounted, &c, sizeof(c)), KVX_QNL_OK);
  // The zeros in big are never read as a Counted, because the fork fails before the task can run.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(&ex, runCounted, big.data(), (int32_t)big.size()),
            KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(&ex, runCounted, &c, -1), KVX_QNL_ERROR_ARGUMENT);
  // Changing c after the first fork is harmless, as that task has its own copy; the two counters
  // checked below confirm it.
  c.index = 1;
  ASSERT_EQ(kvx_qnl_ParallelExecutor_fork(&ex, runCounted, &c, sizeof(c)), KVX_QNL_OK);
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(&ex, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 0x2u);
  EXPECT_EQ(runs[0].load(), 1);
  EXPECT_EQ(runs[1].load(), 1);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex), KVX_QNL_OK);  // nothing left, not stuck
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
}

// With every event slot held by forked tasks, a further enqueue times out: that fork fails,
// and join skips its entry instead of failing for ever.
TEST(PelModeMemory, FailedEnqueueIsSkippedByJoin) {
  PelOptions o;
  o.workers = 2;
  o.idleMillis = 50;
  PelRig rig(o);
  HeapEnv heap(1u << 20);
  ParallelExecutor ex;
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex, &heap.env), KVX_QNL_OK);
  ex.pel = rig.pel;
  // The table has twice as many entries as the Pel has slots, so the slots run out first.
  // Otherwise the failure would be KVX_QNL_ERROR_STATE and not a timeout.
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex, 1, KVX_QNL_PEL_SLOTS), KVX_QNL_OK);
  std::vector<std::atomic<int>> runs(KVX_QNL_PEL_SLOTS + 1);
  int32_t accepted = 0;
  KvxResult last = KVX_QNL_OK;
  // Tries one fork more than there are slots and stops at the first refusal, keeping its code in
  // last.
  for (int32_t i = 0; i <= KVX_QNL_PEL_SLOTS && last == KVX_QNL_OK; ++i) {
    Counted c{runs.data(), i, 0x4};
    last = kvx_qnl_ParallelExecutor_fork(&ex, runCounted, &c, sizeof(c));
    if (last == KVX_QNL_OK) ++accepted;
  }
  EXPECT_EQ(last, KVX_QNL_ERROR_TIMEOUT);
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(&ex, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 0x4u);
  int ran = 0;
  for (auto& r : runs) ran += r.load();
  // Compared with the accepted forks and not with a fixed number, so the test does not depend on
  // exactly how many slots were free.
  EXPECT_EQ(ran, accepted);
  Counted c{runs.data(), 0, 0x8};
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(&ex, runCounted, &c, sizeof(c)), KVX_QNL_OK);
  // Exactly 0x8: the join freed the slots, and the 0x4 of the earlier tasks is not reported again.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex), 0x8u);
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
}

// A Pel that is not running runs each fork at once in the calling thread.
TEST(PelModeIdle, ForkOnAStoppedPelRunsInline) {
  PelRig rig;  // constructed, not initialised
  HeapEnv heap;
  ParallelExecutor ex;
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex, &heap.env), KVX_QNL_OK);
  ex.pel = rig.pel;
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex, 1, 8), KVX_QNL_OK);
  std::vector<std::atomic<int>> runs(1);
  Counted c{runs.data(), 0, 0x80000010u};
  // Run inline, the task's own code becomes the return value of fork. The join below then has
  // nothing left to report.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(&ex, runCounted, &c, sizeof(c)), 0x80000010u);
  EXPECT_EQ(runs[0].load(), 1);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex), KVX_QNL_OK);
  auto cov = std::make_unique<Coverage>();
  cov->expectedCount = 3;
  uint32_t out = 0;
  // Unlike fork, execute returns KVX_QNL_OK and hands the codes over in out: 0x1, 0x2 and 0x4 make
  // 0x7.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex, coverIndex, cov.get(), 3, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 0x7u);
  EXPECT_EQ(cov->calls.load(), 3);
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
}

}  // namespace

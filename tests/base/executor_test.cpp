// ParallelExecutor without threads of its own: the inline path (null executor), argument
// checks, sizes, and thread mode with no workers, where the joining caller runs every task.
#include "base/executor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/heap_env.h"

namespace {

// Records what ran in plain globals and ints without atomics, which works because every task here
// runs in the thread that calls fork, execute or join. recordIndex logs its calls in gCalls, while
// runJob reports through pointers carried in its task data. The globals outlive a single test, so
// a test that reads them resets them first. CallerOnly sets up an executor without threads, where
// forked tasks stay queued until the test joins, which makes queue counts and heap use exact at
// each step.
struct Call { void* arg; int32_t index; int32_t count; };
std::vector<Call> gCalls;
// One bit per index, so n indices run once each give (1 << n) - 1. This holds only for indices
// below 32.
uint32_t recordIndex(void* arg, int32_t index, int32_t count) {
  gCalls.push_back({arg, index, count});
  return 1u << index;
}

void* gSeenData;
// Keeps the pointer itself, not what it points to, so a test can tell the caller's own data from a
// copy.
uint32_t returnArgumentError(void* data) {
  gSeenData = data;
  return KVX_QNL_ERROR_ARGUMENT;
}

int gRuns;
// Ignores its data, so it can also be forked with a null pointer.
uint32_t countRun(void*) {
  ++gRuns;
  return 0;
}

// Task data: the code to return and a slot to mark.
struct Job { int* runs; uint32_t code; std::thread::id* ranOn; };
uint32_t runJob(void* data) {
  Job* job = static_cast<Job*>(data);
  ++*job->runs;
  if (job->ranOn) *job->ranOn = std::this_thread::get_id();
  return job->code;
}

TEST(ExecutorInline, ForkRunsAtOnceWithTheCallersData) {
  int local = 0;
  // With a null executor the data is passed straight through and its size is not used. A copy of 5
  // bytes or of 1 << 30 would read past the 4-byte int, and -7 would be refused by an initialised
  // executor.
  for (int32_t size : {0, 5, -7, 1 << 30}) {
    gSeenData = nullptr;
    EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(nullptr, returnArgumentError, &local, size),
              KVX_QNL_ERROR_ARGUMENT) << size;
    // Needed because the task returns the same code as a failed argument check; the stored pointer
    // proves that the task really ran.
    EXPECT_EQ(gSeenData, &local);
  }
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(nullptr), KVX_QNL_OK);
  // Starts non-zero to show that join2 writes out even when there is nothing to join.
  uint32_t out = 123;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(nullptr, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(nullptr, nullptr), KVX_QNL_OK);
}

TEST(ExecutorInline, ForkArgumentChecksComeFirst) {
  HeapEnv heap;
  ParallelExecutor ex;
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex, &heap.env), KVX_QNL_OK);
  // ex is constructed but not initialised. A valid fork on it would give KVX_QNL_ERROR_STATE, so
  // getting the argument error shows which check comes first.
  for (ParallelExecutor* e : {(ParallelExecutor*)nullptr, &ex}) {
    gRuns = 0;
    int x = 0;
    EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(e, nullptr, &x, 4), KVX_QNL_ERROR_ARGUMENT);
    // Null data is refused only together with a size; with size 0 it is accepted, as the fork
    // below shows.
    EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(e, countRun, nullptr, 5), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(gRuns, 0);
  }
  gRuns = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(nullptr, countRun, nullptr, 0), KVX_QNL_OK);
  EXPECT_EQ(gRuns, 1);
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex), KVX_QNL_OK);
}

TEST(ExecutorInline, ExecuteCallsEveryIndexInOrder) {
  struct Case { int32_t count; int32_t calls; };
  // Each row gives the count passed and the calls expected. Without an executor the caller is the
  // only worker, so 0 and -3 both become one call.
  const Case cases[] = {{0, 1}, {-3, 1}, {1, 1}, {4, 4}};
  int tag = 0;
  for (const Case& c : cases) {
    gCalls.clear();
    uint32_t out = 0xDEAD;
    EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(nullptr, recordIndex, &tag, c.count, &out), KVX_QNL_OK);
    ASSERT_EQ((int32_t)gCalls.size(), c.calls) << c.count;
    for (int32_t i = 0; i < c.calls; ++i) {
      EXPECT_EQ(gCalls[i].arg, &tag);
      EXPECT_EQ(gCalls[i].index, i);
      // The function sees the corrected count, not the 0 or -3 that was passed.
      EXPECT_EQ(gCalls[i].count, c.calls);
    }
    // For four calls this is 0xF; the 0xDEAD set before must be gone.
    EXPECT_EQ(out, (1u << c.calls) - 1);
  }
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(nullptr, nullptr, &tag, 3, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

TEST(ExecutorSize, BufferSizeFormula) {
  const int32_t queue = kvx_qnl_LinkedBlockingQueue_getBufferSize(8);
  // The formula adds a record with its data for each task, one Thread for each thread, and two
  // queues, for waiting tasks and for results.
  const int32_t task = (int32_t)sizeof(ParallelExecutorTask);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getBufferSize(2, 8, 16, 10),
            10 * (16 + task) + 2 * (int32_t)sizeof(Thread) + 2 * queue);
#if defined(__arm__)
  // On 32-bit ARM the sizes are fixed: 10 * (16 + 8) = 240 for the tasks and 2 * 24 = 48 for the
  // threads.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getBufferSize(2, 8, 16, 10), 240 + 48 + 2 * queue);
#endif
  // Zero tasks and zero data bytes are valid, unlike zero threads or a zero queue capacity, which
  // the table below expects to be refused.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getBufferSize(1, 1, 0, 0), (int32_t)sizeof(Thread) +
            2 * kvx_qnl_LinkedBlockingQueue_getBufferSize(1));
  // Each row breaks one rule. In the last one every argument is in range, but two tasks of
  // 0x7FFFFFFF bytes do not fit an int32_t total.
  const int32_t refused[][4] = {{0, 8, 16, 10}, {2, 0, 16, 10}, {2, 8, -1, 10},
                                {2, 8, 16, -1}, {2, 8, 0x7FFFFFFF, 2}};
  for (const auto& a : refused)
    EXPECT_EQ(kvx_qnl_ParallelExecutor_getBufferSize(a[0], a[1], a[2], a[3]), -1)
        << a[0] << " " << a[1] << " " << a[2] << " " << a[3];
}

TEST(ExecutorSize, SmallHelpers) {
  EXPECT_EQ(kvx_qnl_concurrent_test_stub(0x1234u), 0x1234u);
  const uint64_t fib[] = {1, 1, 2, 3, 5, 8, 13, 21};
  for (int32_t n = 0; n < 8; ++n) EXPECT_EQ(kvx_qnl_concurrent_test_fib(n), fib[n]) << n;
  // The sequence starts with 1, 1 at n = 0, and a negative n also gives 1.
  EXPECT_EQ(kvx_qnl_concurrent_test_fib(-4), 1u);
  EXPECT_EQ(kvx_qnl_concurrent_test_fib(30), 1346269u);
  EXPECT_EQ(kvx_qnl_concurrent_test_getTestCancelled(0), 0);
  EXPECT_EQ(kvx_qnl_concurrent_test_getTestCancelled(0x20000), 1);
}

// With no other thread, nothing changes between two calls of a test, so it can compare exact
// counts without waiting.
class CallerOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex_, &heap_.env), KVX_QNL_OK);
    // Takes precedence over the thread count of 2 passed to init, so no thread starts. It is
    // accepted only because the caller participates.
    ex_.threadCount = 0;
    ex_.callerParticipates = 1;
    ex_.pinThreads = 0;
    ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 2, kQueue), KVX_QNL_OK);
    EXPECT_EQ(ex_.startedThreads, 0);
  }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex_), KVX_QNL_OK);
    EXPECT_EQ(heap_.used(), 0u);
  }
  // job is gone when this returns, long before a join runs the task, so the task depends on fork's
  // copy.
  uint32_t forkJob(uint32_t code, std::thread::id* ranOn = nullptr) {
    Job job{&runs_, code, ranOn};
    return kvx_qnl_ParallelExecutor_fork(&ex_, runJob, &job, sizeof(job));
  }
  static constexpr int32_t kQueue = 4;
  HeapEnv heap_;
  ParallelExecutor ex_;
  int runs_ = 0;
};

TEST(ExecutorInit, RefusesBadArguments) {
  HeapEnv heap;
  ParallelExecutor ex;
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex, &heap.env), KVX_QNL_OK);
  EXPECT_EQ(ex.threadCount, -1);
  EXPECT_EQ(ex.pinThreads, 1);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_init(nullptr, 1, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_init(&ex, 0, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_init(&ex, 1, 0), KVX_QNL_ERROR_ARGUMENT);
  ex.threadCount = 0;
  // No threads and no participating caller would leave nobody to run a task, so init refuses this.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_init(&ex, 1, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_ParallelExecutor(nullptr, &heap.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_recycle(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_shutdown(nullptr), KVX_QNL_ERROR_ARGUMENT);
  // Not initialised: nothing is queued or run, and nothing is lost.
  int x = 0;
  // The arguments are valid here, so the missing init is what gets reported.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(&ex, countRun, &x, sizeof(x)), KVX_QNL_ERROR_STATE);
  uint32_t out = 7;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex, recordIndex, &x, 2, &out), KVX_QNL_ERROR_STATE);
  // out is cleared even when execute fails, so a caller never reads its old value.
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex), KVX_QNL_OK);
}

TEST(ExecutorInit, OutOfMemoryIsReportedAndReleased) {
  HeapEnv heap(2048);
  ParallelExecutor ex;
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex, &heap.env), KVX_QNL_OK);
  ex.threadCount = 0;
  ex.callerParticipates = 1;
  // The first init asks for queues too long for 2048 bytes, the second for too many threads. A
  // failed init leaves the executor fit for another init or for destruct.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_init(&ex, 1, 1000), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_init(&ex, 100000, 4), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
}

TEST_F(CallerOnly, JoinRunsEveryTaskInTheCaller) {
  std::thread::id ranOn;
  EXPECT_EQ(forkJob(0x1, &ranOn), KVX_QNL_OK);
  EXPECT_EQ(forkJob(0x80000010u), KVX_QNL_OK);
  EXPECT_EQ(forkJob(0x4), KVX_QNL_OK);
  // Forking only queues the work; nothing runs until the join.
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), 3);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfWaitingTasks(&ex_), 3);
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(&ex_, &out), KVX_QNL_OK);
  // 0x1, 0x80000010 and 0x4 combine to 0x80000015, so the failure bit of one task does not hide
  // the codes of the others.
  EXPECT_EQ(out, 0x80000015u);
  EXPECT_EQ(runs_, 3);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), 0);
  // Nothing outstanding: join returns at once.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex_), KVX_QNL_OK);
}

TEST_F(CallerOnly, FullQueueRefusesForkAndFreesTheRecord) {
  for (int i = 0; i < kQueue; ++i) ASSERT_EQ(forkJob(0), KVX_QNL_OK);
  // Measured with the queue full, so the refused fork has to free the record it allocated to get
  // back to this value.
  const uint32_t used = heap_.used();
  EXPECT_EQ(forkJob(0), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(heap_.used(), used);
  // The refused task must not be counted as outstanding, or the join below would wait for it.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), kQueue);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex_), KVX_QNL_OK);
  EXPECT_EQ(runs_, kQueue);
}

TEST_F(CallerOnly, NegativeSizesAreRefused) {
  Job job{&runs_, 0, nullptr};
  // A null executor ignores the size; this one has to copy the data, so a negative size is an
  // error.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork(&ex_, runJob, &job, -8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_newTask(&ex_, runJob, &job, -1), nullptr);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_newTask_v1(&ex_, runJob, -1), nullptr);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), 0);
}

TEST_F(CallerOnly, ShutdownCancelsQueuedTasksAndRefusesLaterForks) {
  ASSERT_EQ(forkJob(0), KVX_QNL_OK);
  ASSERT_EQ(forkJob(0), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_shutdown(&ex_), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfWaitingTasks(&ex_), 0);
  // Shutdown moves the two waiting tasks to the results as cancelled, so a later join still finds
  // and reports them.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfFinishedTasks(&ex_), 2);
  const uint32_t used = heap_.used();
  EXPECT_EQ(forkJob(0), KVX_QNL_TASK_CANCELLED);
  EXPECT_EQ(heap_.used(), used);
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join2(&ex_, &out), KVX_QNL_OK);
  EXPECT_EQ(out, KVX_QNL_TASK_CANCELLED);
  EXPECT_EQ(runs_, 0);
}

TEST_F(CallerOnly, DestructCancelsOutstandingTasks) {
  ASSERT_EQ(forkJob(0), KVX_QNL_OK);
  // Nobody joined, so destruct cancels the queued task without running it and says so in its
  // return value.
  EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex_), KVX_QNL_TASK_CANCELLED);
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(heap_.used(), 0u);
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex_, &heap_.env), KVX_QNL_OK);
}

TEST_F(CallerOnly, ExecuteRunsEachIndexOnceInTheCaller) {
  int tag = 0;
  gCalls.clear();
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, recordIndex, &tag, 3, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 7u);
  ASSERT_EQ(gCalls.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    // A single thread takes the markers in the order they were queued, so here the order of the
    // indices is fixed too.
    EXPECT_EQ(gCalls[i].index, i);
    EXPECT_EQ(gCalls[i].count, 3);
  }
  // Count below 1: the worker count, which is the caller alone.
  gCalls.clear();
  // The caller is the only worker, so the count becomes 1.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, recordIndex, &tag, 0, &out), KVX_QNL_OK);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].count, 1);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, nullptr, &tag, 3, &out), KVX_QNL_ERROR_ARGUMENT);
}

TEST_F(CallerOnly, ExecuteBeyondTheQueueFailsAndLeavesNothingQueued) {
  int tag = 0;
  gCalls.clear();
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, recordIndex, &tag, kQueue + 1, &out),
            KVX_QNL_ERROR_STATE);
  // Five markers do not fit a queue of 4, and with no worker to start early, not a single index
  // runs. The markers already queued are withdrawn.
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfWaitingTasks(&ex_), 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfFinishedTasks(&ex_), 0);
  // A full queue's worth still works, so the failed call left no slot taken.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_execute(&ex_, recordIndex, &tag, kQueue, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 0xFu);
}

TEST_F(CallerOnly, QueuedRecordsThroughPutOfferAndPoll) {
  Job job{&runs_, 0x8, nullptr};
  ParallelExecutorTask* t = kvx_qnl_ParallelExecutor_newTask(&ex_, runJob, &job, sizeof(job));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->result, 0u);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_offer(&ex_, t), 1);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_poll(&ex_), nullptr);  // not run yet
  // This variant only reserves space for the data. The caller has to fill it before queueing the
  // record, since a task may run from then on.
  ParallelExecutorTask* u = kvx_qnl_ParallelExecutor_newTask_v1(&ex_, runJob, sizeof(job));
  ASSERT_NE(u, nullptr);
  *static_cast<Job*>(kvx_qnl_ParallelExecutorTask_data(u)) = job;
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork_v1(&ex_, u), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_put(&ex_, nullptr), 0);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_fork_v1(&ex_, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_deleteTask(&ex_, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // Only the two real records count; the refused null calls leave the number unchanged.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex_), 2);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex_), 0x8u);
  EXPECT_EQ(runs_, 2);
  // A record that was never queued is the caller's to delete.
  ParallelExecutorTask* v = kvx_qnl_ParallelExecutor_newTask_v1(&ex_, runJob, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_deleteTask(&ex_, v), KVX_QNL_OK);
}

TEST_F(CallerOnly, RecycleKeepsTheParameters) {
  ASSERT_EQ(forkJob(0), KVX_QNL_OK);
  // Returns KVX_QNL_OK although a task is still queued, where destruct would report it as
  // cancelled.
  EXPECT_EQ(kvx_qnl_ParallelExecutor_recycle(&ex_), KVX_QNL_OK);
  EXPECT_EQ(heap_.used(), 0u);
  // The settings survive while all memory is given back, so init can follow directly, here with a
  // different capacity.
  EXPECT_EQ(ex_.threadCount, 0);
  EXPECT_EQ(ex_.callerParticipates, 1);
  EXPECT_EQ(ex_.pinThreads, 0);
  ASSERT_EQ(kvx_qnl_ParallelExecutor_init(&ex_, 1, 2), KVX_QNL_OK);
  EXPECT_EQ(forkJob(0x2), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ParallelExecutor_join(&ex_), 0x2u);
}

}  // namespace

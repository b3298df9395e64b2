// Pel without worker threads: parameters, argument checks, the inline path, events, waits and
// pools. With one worker and the caller participating no thread is started, so every command
// stays queued until the caller waits and runs it: the states in between are observable.
#include <gtest/gtest.h>

#include <vector>

#include "pel_rig.h"

namespace {

// Plain integers are enough because the work in these tests runs in the calling thread.
struct Counts {
  std::vector<int> hits;
  // The default is larger than any index used, so no item fails unless a test sets it.
  uint32_t failAt = 0xFFFFFFFFu;  // index whose item reports a failure
  int calls = 0;
  int lastBegin = -1, lastEnd = -1, lastCount = -1;
  bool sawPel = false;
};

// The checked access throws for an index outside hits, so a test must size hits to its item count
// before running this.
uint32_t countItem(Counts* c, int32_t i, PelContext* ctx) {
  c->hits.at(i)++;
  c->calls++;
  c->lastCount = ctx->count;
  c->sawPel = ctx->pel != nullptr;
  return (uint32_t)i == c->failAt ? KVX_QNL_ERROR_FAILED | 0x5u : 0u;
}
// Always returns a nonzero code, which lets a test see whether the code of a range call reaches
// the caller.
uint32_t countRange(Counts* c, int32_t b, int32_t e, PelContext* ctx) {
  c->calls++;
  c->lastBegin = b;
  c->lastEnd = e;
  c->lastCount = ctx->count;
  for (int32_t i = b; i < e; ++i) c->hits.at(i)++;
  return 0x7u;
}
uint32_t countTask(Counts* c, PelContext* ctx) {
  c->calls++;
  c->lastCount = ctx->count;
  c->sawPel = ctx->pel != nullptr;
  return 0;
}
// A code without the failure bit still counts: whatever waits for it is not run.
uint32_t codeTask(Counts* c, PelContext* ctx) {
  c->calls++;
  c->lastCount = ctx->count;
  return 0x3u;
}
uint32_t failTask(Counts* c, PelContext*) {
  c->calls++;
  return KVX_QNL_ERROR_FAILED | 0x40u;
}

KVX_PEL_ITEMS_KERNEL(kItems, Counts, countItem);
// Same function as kItems; the two differ only in whether the item codes are kept when the pool
// runs them.
KVX_PEL_ITEMS_KERNEL_OR(kItemsOr, Counts, countItem);
KVX_PEL_RANGE_KERNEL_OR(kRangeOr, Counts, countRange);
KVX_PEL_TASK(kTask, Counts, countTask);
KVX_PEL_TASK(kFailTask, Counts, failTask);
KVX_PEL_TASK(kCodeTask, Counts, codeTask);
// Has no functions to call, so execute and enqueueKernel are expected to refuse it.
const PelKernel kNoLoop = {nullptr, nullptr, 1};

// For ids that are still valid: the query itself must succeed. The start value differs from the
// codes used here, so an unwritten result is noticed.
uint32_t eventInfo(Pel* pel, uint32_t id) {
  uint32_t out = 0xDEADu;
  EXPECT_EQ(kvx_qnl_Pel_getEventInfo(pel, id, 0, &out), KVX_QNL_OK);
  return out;
}

// One worker with the caller participating, hence no thread. Tests that expect a timeout or could
// hang on a lost wakeup pass a shorter idle time.
PelOptions solo(int32_t idleMillis = 3000) {
  PelOptions o;
  o.workers = 1;
  o.idleMillis = idleMillis;
  return o;
}

}  // namespace

// ---- record and parameters ---------------------------------------------------------------------

TEST(PelRecord, NullRecordsAreRefused) {
  HeapEnv h;
  EXPECT_EQ(kvx_qnl_construct_Pel(nullptr, &h.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Pel(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Pel_init(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Pel_recycle(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Pel_resetParams(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Pel_getParams(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // The worker count has no error code: without a Pel the caller itself is the one worker.
  EXPECT_EQ(kvx_qnl_Pel_getNumberOfWorkers(nullptr), 1);
}

TEST(PelRecord, ConstructionSetsDefaultsAndResetKeepsHooks) {
  PelRig rig;
  const PelParams& p = rig.pel->params;
  EXPECT_EQ(p.numWorkers, 0);
  EXPECT_EQ(p.affinityMask, 0u);
  EXPECT_EQ(p.callerAffinityMask, 0u);
  EXPECT_EQ(p.callerParticipates, 1);
  EXPECT_EQ(p.pinWorkers, 0);
  EXPECT_EQ(p.workStealing, 0);
  EXPECT_EQ(p.idleWaitMillis, 3000);
  EXPECT_EQ(p.onThreadStart, nullptr);

  // This record never went through a constructor, so resetParams has to write each default itself.
  // hookArg is left as it was, which the last check confirms.
  PelParams q;
  q.numWorkers = 9;
  q.idleWaitMillis = 1;
  q.hookArg = 77;
  EXPECT_EQ(kvx_qnl_Pel_resetParams(&q), KVX_QNL_OK);
  EXPECT_EQ(q.numWorkers, 0);
  EXPECT_EQ(q.idleWaitMillis, 3000);
  EXPECT_EQ(q.callerParticipates, 1);
  EXPECT_EQ(q.hookArg, 77u);
}

TEST(PelRecord, UninitialisedReportsOneWorker) {
  PelRig rig;
  PelParams out;
  // An odd start value proves that getParams writes the field. It reports 1, the caller alone,
  // although the stored parameter is still 0.
  out.numWorkers = 42;
  EXPECT_EQ(kvx_qnl_Pel_getParams(rig.pel, &out), KVX_QNL_OK);
  EXPECT_EQ(out.numWorkers, 1);
  EXPECT_EQ(out.idleWaitMillis, 3000);
  EXPECT_EQ(out.callerParticipates, 1);
  EXPECT_EQ(kvx_qnl_Pel_getNumberOfWorkers(rig.pel), 1);
  // Recycling a Pel that was never initialised is accepted and does nothing harmful to the
  // caller's result.
  EXPECT_EQ(kvx_qnl_Pel_recycle(rig.pel), KVX_QNL_OK);
}

TEST(PelRecord, TooManyThreadsStartNothing) {
  PelRig rig;
  PelOptions o;
  o.workers = 18;  // 17 threads with the caller participating
  EXPECT_EQ(rig.init(o), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_FALSE(rig.initialised());
  EXPECT_EQ(rig.heap.used(), 0u);
  o.workers = 17;
  // Without the caller 17 workers need 17 threads too, the same excess as 18 workers with it. The
  // limit is therefore on threads, not on numWorkers.
  o.participates = false;
  EXPECT_EQ(rig.init(o), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(rig.heap.used(), 0u);
}

TEST(PelRecord, BufferSizeCoversWhatInitTakes) {
  PelRig rig;
  EXPECT_EQ(rig.init(solo()), KVX_QNL_OK);
  EXPECT_GT(rig.heap.used(), 0u);
  // getBufferSize is an upper bound, so the heap may show less than that but not more.
  EXPECT_LE(rig.heap.used(), (uint32_t)kvx_qnl_Pel_getBufferSize());
  EXPECT_EQ(kvx_qnl_Pel_getNumberOfWorkers(rig.pel), 1);
  EXPECT_EQ(kvx_qnl_Pel_recycle(rig.pel), KVX_QNL_OK);
  EXPECT_EQ(rig.heap.used(), 0u);
}

TEST(PelRecord, InitFailsCleanlyWhenTheHeapIsShort) {
  // Heaps from too small for anything to large enough: every failure is the memory code, leaves
  // nothing allocated, and work on the Pel still runs (in the calling thread).
  int failed = 0, started = 0;
  // Tries 61 heap sizes, so that init runs out of memory at different points and has to undo
  // different amounts of work.
  for (uint32_t size = 64; size <= 1024; size += 16) {
    HeapEnv small(size);
    std::unique_ptr<Pel> pel(new Pel);
    ASSERT_EQ(kvx_qnl_construct_Pel(pel.get(), &small.env), KVX_QNL_OK);
    pel->params.numWorkers = 1;
    KvxResult r = kvx_qnl_Pel_init(pel.get());
    if (r == KVX_QNL_OK) {
      ++started;
    } else {
      ++failed;
      EXPECT_EQ(r, KVX_QNL_ERROR_MEMORY) << size;
      EXPECT_EQ(small.used(), 0u) << size;
    }
    // Runs in both outcomes: with a started Pel the work goes through the pool, after a failed
    // init it runs inline, and the result must be the same.
    Counts c;
    c.hits.assign(3, 0);
    EXPECT_EQ(kvx_qnl_Pel_execute(pel.get(), &kItems, &c, 3), KVX_QNL_OK);
    EXPECT_EQ(c.hits, std::vector<int>({1, 1, 1}));
    EXPECT_EQ(kvx_qnl_destruct_Pel(pel.get()), KVX_QNL_OK);
    EXPECT_EQ(small.used(), 0u);
  }
  // Guards the loop itself: if all sizes failed or all succeeded, the checks above would have
  // covered only one of the two paths.
  EXPECT_GT(failed, 3);
  EXPECT_GT(started, 0);
}

TEST(PelSplit, StaticSplitSpreadsTheRemainder) {
  struct Case {
    int32_t workers, count;
    std::vector<int32_t> ends;
  };
  // The end of pair k is (k + 1) * count / workers, rounded down. For 4 workers and 10 items that
  // gives 10/4 = 2, 20/4 = 5, 30/4 = 7 and 40/4 = 10. With fewer items than workers some pairs are
  // empty, as in 4 and 3, where the first one is 0 to 0.
  const Case cases[] = {
      {4, 10, {2, 5, 7, 10}}, {4, 0, {0, 0, 0, 0}},  {4, 3, {0, 1, 2, 3}},
      {3, 3, {1, 2, 3}},      {1, 7, {7}},           {5, 12, {2, 4, 7, 9, 12}},
      {16, 17, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}},
  };
  for (const Case& c : cases) {
    PelRange pairs[KVX_QNL_PEL_MAX_WORKERS];
    kvx_pel_splitStatic(pairs, c.workers, c.count);
    // Each pair must begin where the one before it ended, so no item is left out or given to two
    // workers.
    int32_t at = 0;
    for (int32_t k = 0; k < c.workers; ++k) {
      EXPECT_EQ(pairs[k].begin, at) << c.workers << "/" << c.count << " pair " << k;
      EXPECT_EQ(pairs[k].end, c.ends[k]) << c.workers << "/" << c.count << " pair " << k;
      at = pairs[k].end;
    }
  }
}

// ---- argument checks ---------------------------------------------------------------------------

TEST(PelArguments, RefusedInTheOrderGiven) {
  PelRig rig(solo());
  uint32_t id = 0, out = 0;
  uint64_t out64 = 1;
  // hits stays empty on purpose of the checks: an item that ran in spite of a refused call would
  // throw in countItem.
  Counts c;
  // The same arguments are refused with a null Pel and with a running one, so the argument checks
  // do not depend on the Pel.
  for (Pel* pel : {static_cast<Pel*>(nullptr), rig.pel}) {
    EXPECT_EQ(kvx_qnl_Pel_execute(pel, &kItems, &c, -1), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_execute(pel, &kNoLoop, &c, 1), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_enqueueKernel(pel, &kItems, &c, -1, 0, nullptr, &id),
              KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_enqueueKernel(pel, &kItems, &c, 1, -1, nullptr, &id),
              KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_enqueueKernel(pel, &kNoLoop, &c, 1, 0, nullptr, &id),
              KVX_QNL_ERROR_ARGUMENT);
    // Asks for one prerequisite but gives no list; with a count of 0 a null list is fine.
    EXPECT_EQ(kvx_qnl_Pel_enqueueKernel(pel, &kItems, &c, 1, 1, nullptr, &id),
              KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_enqueueTask(pel, &kTask, &c, -1, nullptr, &id), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_enqueueTask(pel, &kTask, &c, 2, nullptr, &id), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_waitForEvents(pel, 0, &id), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_waitForEvents(pel, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_getEventInfo(pel, 1, 1, &out), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_getEventInfo(pel, 1, 0, nullptr), KVX_QNL_ERROR_ARGUMENT);
    // Profiling values 0 to 3 are the accepted range as far as tested here: 4 is refused, while 3
    // passes below and yields 0.
    EXPECT_EQ(kvx_qnl_Pel_getEventProfilingInfo(pel, 1, 4, &out64), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_getEventProfilingInfo(pel, 1, 0, nullptr), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Pel_getEventProfilingInfo(pel, 1, 3, &out64), KVX_QNL_OK);
    EXPECT_EQ(out64, 0u);
  }
  // None of the refused calls may have run any work.
  EXPECT_EQ(c.calls, 0);
  EXPECT_EQ(kvx_qnl_Pel_finish(rig.pel), KVX_QNL_OK);
}

TEST(PelArguments, NullPelIsQuiet) {
  // Starts nonzero so that the 0 below is known to have been written by the call.
  uint32_t out = 9;
  EXPECT_EQ(kvx_qnl_Pel_getEventInfo(nullptr, 5, 0, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(kvx_qnl_Pel_retainEvent(nullptr, 5), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(nullptr, 5), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_finish(nullptr), KVX_QNL_OK);
  uint32_t ids[2] = {5, 6};
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(nullptr, 2, ids), KVX_QNL_OK);
}

// ---- the inline path ---------------------------------------------------------------------------

TEST(PelInline, NullPelRunsItemsInTheCallingThread) {
  Counts c;
  c.hits.assign(5, 0);
  c.failAt = 3;
  // kind 1: every index, codes OR-ed (whatever the worker loop would do with them)
  EXPECT_EQ(kvx_qnl_Pel_execute(nullptr, &kItems, &c, 5), KVX_QNL_ERROR_FAILED | 0x5u);
  // The failure at index 3 does not stop the loop: index 4 is still run and the code is returned
  // at the end.
  EXPECT_EQ(c.hits, std::vector<int>({1, 1, 1, 1, 1}));
  EXPECT_FALSE(c.sawPel);
  EXPECT_EQ(c.lastCount, 5);
  // kind 2: one call over the whole range
  c.calls = 0;
  EXPECT_EQ(kvx_qnl_Pel_execute(nullptr, &kRangeOr, &c, 5), 0x7u);
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(c.lastBegin, 0);
  EXPECT_EQ(c.lastEnd, 5);
  // An empty range makes no call at all, so the call count stays at 1 and the result is success
  // instead of 0x7.
  EXPECT_EQ(kvx_qnl_Pel_execute(nullptr, &kRangeOr, &c, 0), KVX_QNL_OK);
  EXPECT_EQ(c.calls, 1);
  // kind 0: once, even for a count of 0
  c.calls = 0;
  EXPECT_EQ(kvx_qnl_Pel_execute(nullptr, &kCodeTask, &c, 0), 0x3u);
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(c.lastCount, 0);
  // the enqueues: event id 0 (nothing to wait for), the wait list ignored
  uint32_t id = 1234, list[1] = {99};
  EXPECT_EQ(kvx_qnl_Pel_enqueueKernel(nullptr, &kItems, &c, 2, 1, list, &id), KVX_QNL_OK);
  EXPECT_EQ(id, 0u);
  id = 1234;
  // With no event to carry it, the code of the task comes back as the result of the enqueue
  // itself.
  EXPECT_EQ(kvx_qnl_Pel_enqueueTask(nullptr, &kCodeTask, &c, 0, nullptr, &id), 0x3u);
  EXPECT_EQ(id, 0u);
  id = 1234;
  EXPECT_EQ(kvx_qnl_Pel_enqueueTask(nullptr, &kItems, &c, 0, nullptr, &id), KVX_QNL_OK);
  EXPECT_EQ(id, 0u);
  // One code task through execute, two kernel items and one code task through enqueueTask. The
  // items kernel passed to enqueueTask adds nothing.
  EXPECT_EQ(c.calls, 1 + 2 + 1);
  EXPECT_EQ(kvx_qnl_Pel_execute(nullptr, nullptr, &c, 3), KVX_QNL_OK);
}

TEST(PelInline, UninitialisedPelRunsWorkInline) {
  PelRig rig;  // constructed, never initialised
  Counts c;
  c.hits.assign(4, 0);
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kItemsOr, &c, 4), KVX_QNL_OK);
  uint32_t id = 77;
  EXPECT_EQ(kvx_qnl_Pel_enqueueKernel(rig.pel, &kItems, &c, 4, 0, nullptr, &id), KVX_QNL_OK);
  EXPECT_EQ(id, 0u);
  // One pass came from execute and one from the enqueue, which ran its items before returning.
  EXPECT_EQ(c.hits, std::vector<int>({2, 2, 2, 2}));
  id = 77;
  EXPECT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kCodeTask, &c, 0, nullptr, &id), 0x3u);
  EXPECT_EQ(id, 0u);
  // Id 0 stands for work that is already done, so the wait returns at once.
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &id), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, 1), KVX_QNL_OK);
  uint32_t out = 5;
  EXPECT_EQ(kvx_qnl_Pel_getEventInfo(rig.pel, 1, 0, &out), KVX_QNL_OK);
  EXPECT_EQ(out, 0u);
  // A count of 0 runs nothing on a Pel, initialised or not.
  c.calls = 0;
  // Differs from the null Pel, where a task runs once even for a count of 0.
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kTask, &c, 0), KVX_QNL_OK);
  EXPECT_EQ(c.calls, 0);
}

// ---- commands, events, results -----------------------------------------------------------------

TEST(PelCommands, ExecuteReturnsTheOrOfItemCodes) {
  PelRig rig(solo());
  Counts c;
  c.hits.assign(6, 0);
  c.failAt = 4;
  // hits shows that index 5 still ran after the failure at index 4: within a kernel, a failing
  // item does not cancel the others.
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kItemsOr, &c, 6), KVX_QNL_ERROR_FAILED | 0x5u);
  EXPECT_EQ(c.hits, std::vector<int>(6, 1));
  EXPECT_TRUE(c.sawPel);
  // The plain kernel pattern discards item codes.
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kItems, &c, 6), KVX_QNL_OK);
  EXPECT_EQ(c.hits, std::vector<int>(6, 2));
  // Through the pool a range kernel is called once per index.
  c.calls = 0;
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kRangeOr, &c, 6), 0x7u);
  EXPECT_EQ(c.calls, 6);
  // Each of the six calls covers one index, unlike the inline path, which makes a single call from
  // 0 to the count. A range kernel must therefore give the same result for any cut.
  EXPECT_EQ(c.lastEnd - c.lastBegin, 1);
  c.calls = 0;
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kTask, &c, 0), KVX_QNL_OK);
  EXPECT_EQ(c.calls, 0);
  // Every slot went back to the pool.
  EXPECT_EQ(rig.pel->freeSlots, (uint32_t)KVX_QNL_PEL_SLOTS);
}

TEST(PelEvents, InfoWhileQueuedAndAfterCompletion) {
  PelRig rig(solo());
  Counts c;
  uint32_t id = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kCodeTask, &c, 0, nullptr, &id), KVX_QNL_OK);
  ASSERT_NE(id, 0u);
  // Nothing runs until somebody waits, so the pending state can be observed here without a race.
  EXPECT_EQ(eventInfo(rig.pel, id), KVX_QNL_PEL_EVENT_PENDING);
  EXPECT_EQ(c.calls, 0);  // nobody has run it yet
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &id), KVX_QNL_OK);
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(eventInfo(rig.pel, id), 0x3u);
  // Adds a second reference to the one from the enqueue, so the event survives the first release
  // and goes away with the second.
  EXPECT_EQ(kvx_qnl_Pel_retainEvent(rig.pel, id), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, id), KVX_QNL_OK);
  EXPECT_EQ(eventInfo(rig.pel, id), 0x3u);
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, id), KVX_QNL_OK);
  uint32_t out = 0;
  EXPECT_EQ(kvx_qnl_Pel_getEventInfo(rig.pel, id, 0, &out), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, id), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Pel_retainEvent(rig.pel, id), KVX_QNL_ERROR_STATE);
  // Id 0 names no event, so releasing it succeeds, whereas a stale id is a state error.
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, 0), KVX_QNL_OK);
  // A stale id counts as complete for waiters.
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &id), KVX_QNL_OK);
}

TEST(PelEvents, CommandsWithoutAReferenceCannotBeRetained) {
  PelRig rig(solo());
  Counts c;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, nullptr), KVX_QNL_OK);
  // No id was handed out, so it is worked out from nextId, which stands one past the latest
  // command.
  uint32_t id = rig.pel->nextId - 1u;
  EXPECT_EQ(eventInfo(rig.pel, id), KVX_QNL_PEL_EVENT_PENDING);
  // The command is still queued and can be queried, but since nobody holds a reference it may be
  // freed on completion, and a new reference is refused.
  EXPECT_EQ(kvx_qnl_Pel_retainEvent(rig.pel, id), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Pel_finish(rig.pel), KVX_QNL_OK);
  EXPECT_EQ(c.calls, 1);
  uint32_t out;
  EXPECT_EQ(kvx_qnl_Pel_getEventInfo(rig.pel, id, 0, &out), KVX_QNL_ERROR_STATE);  // freed
}

TEST(PelEvents, FailureSkipsLaterPartsAndDependents) {
  PelRig rig(solo());
  Counts c;
  c.hits.assign(3, 0);
  // The first item fails, so the remaining two show whether the kernel goes on.
  c.failAt = 0;
  uint32_t k = 0, t1 = 0, t2 = 0, other = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueKernel(rig.pel, &kItemsOr, &c, 3, 0, nullptr, &k), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 1, &k, &t1), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 1, &t1, &t2), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &other), KVX_QNL_OK);
  uint32_t all[4] = {k, t1, t2, other};
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 4, all), KVX_QNL_OK);
  const uint32_t code = KVX_QNL_ERROR_FAILED | 0x5u;
  EXPECT_EQ(eventInfo(rig.pel, k), code);
  EXPECT_EQ(eventInfo(rig.pel, t1), code | KVX_QNL_PEL_SKIPPED);
  // t2 waits only for t1, so the code of the kernel has reached it through a skipped command,
  // unchanged apart from the bit that is already set.
  EXPECT_EQ(eventInfo(rig.pel, t2), code | KVX_QNL_PEL_SKIPPED);
  EXPECT_EQ(eventInfo(rig.pel, other), 0u);
  EXPECT_EQ(c.calls, 3 + 1);  // the kernel's items and the independent task
  for (uint32_t id : all) EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, id), KVX_QNL_OK);

  // A task's code passes on too, with or without the failure bit.
  uint32_t w = 0, dep = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kCodeTask, &c, 0, nullptr, &w), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 1, &w, &dep), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &dep), KVX_QNL_OK);
  // A plain nonzero code is enough to skip a dependent, so a task that has dependents must return
  // 0 to let them run.
  EXPECT_EQ(eventInfo(rig.pel, dep), 0x3u | KVX_QNL_PEL_SKIPPED);
  kvx_qnl_Pel_releaseEvent(rig.pel, w);
  kvx_qnl_Pel_releaseEvent(rig.pel, dep);
  uint32_t f = 0, after = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kFailTask, &c, 0, nullptr, &f), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_enqueueKernel(rig.pel, &kItems, &c, 3, 1, &f, &after), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &after), KVX_QNL_OK);
  EXPECT_EQ(eventInfo(rig.pel, after), KVX_QNL_ERROR_FAILED | 0x40u | KVX_QNL_PEL_SKIPPED);
  // Still the counts from the first kernel: a skipped kernel runs none of its items.
  EXPECT_EQ(c.hits, std::vector<int>({1, 1, 1}));
  kvx_qnl_Pel_releaseEvent(rig.pel, f);
  kvx_qnl_Pel_releaseEvent(rig.pel, after);
}

TEST(PelEvents, DependentOfAnAlreadyFailedCommandIsSkipped) {
  // The prerequisite completes (with a failure) before its dependent is enqueued.
  PelRig rig(solo());
  Counts c;
  uint32_t f = 0, dep = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kFailTask, &c, 0, nullptr, &f), KVX_QNL_OK);
  // Waiting first makes sure the failure is already recorded, so the enqueue below has to look at
  // the finished event instead of being told later. The event is kept until the end, because a
  // released id would count as complete without a code.
  ASSERT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &f), KVX_QNL_OK);
  const uint32_t failed = eventInfo(rig.pel, f);
  ASSERT_NE(failed, 0u);
  int callsBefore = c.calls;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 1, &f, &dep), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &dep), KVX_QNL_OK);
  EXPECT_EQ(eventInfo(rig.pel, dep), failed | KVX_QNL_PEL_SKIPPED);
  EXPECT_EQ(c.calls, callsBefore);
  kvx_qnl_Pel_releaseEvent(rig.pel, f);
  kvx_qnl_Pel_releaseEvent(rig.pel, dep);
}

TEST(PelEvents, DuplicateWaitEntryAttachesOnce) {
  PelRig rig(solo(200));
  Counts c;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &a), KVX_QNL_OK);
  uint32_t list[3] = {a, a, a};
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 3, list, &b), KVX_QNL_OK);
  // Three entries of the same event make one prerequisite. The event completes only once, so a
  // count of 3 would never reach zero and the wait below could not end normally.
  EXPECT_EQ(rig.pel->slots[b & KVX_QNL_PEL_SLOT_MASK].pending, 1);
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &b), KVX_QNL_OK);
  EXPECT_EQ(c.calls, 2);
  EXPECT_EQ(eventInfo(rig.pel, b), 0u);
  // Waiting on a complete event, a stale id or a barrier without descriptor adds nothing.
  uint32_t bar = 0, junk[3] = {a, 0, 0x7FFFFFFFu};
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, nullptr, &c, 3, junk, &bar), KVX_QNL_OK);
  // The first entry is complete, the second is the id for no event and the third names no live
  // command, so the barrier can run at once.
  EXPECT_EQ(rig.pel->slots[bar & KVX_QNL_PEL_SLOT_MASK].pending, 0);
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &bar), KVX_QNL_OK);
  EXPECT_EQ(eventInfo(rig.pel, bar), 0u);
  for (uint32_t id : {a, b, bar}) kvx_qnl_Pel_releaseEvent(rig.pel, id);
}

TEST(PelEvents, ReusedSlotDoesNotHoldAnOldWaiter) {
  PelRig rig(solo(100));
  Counts c;
  uint32_t old = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &old), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &old), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, old), KVX_QNL_OK);
  // Fill the slots until the old one holds a new, queued command.
  uint32_t id = 0;
  // Each command stays queued and keeps its slot, so the loop moves through the free slots and
  // must meet the old one within a full table.
  for (int i = 0; i < KVX_QNL_PEL_SLOTS; ++i) {
    ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &id), KVX_QNL_OK);
    if ((id & KVX_QNL_PEL_SLOT_MASK) == (old & KVX_QNL_PEL_SLOT_MASK)) break;
    // Drops only the reference. The slot remains taken until the command has run, which is what
    // makes the next enqueue pick another one.
    ASSERT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, id), KVX_QNL_OK);
  }
  // Same slot, different id: the id holds more than the slot number, and this is what lets the Pel
  // tell an old id from the new command.
  ASSERT_NE(id, old);
  ASSERT_EQ(id & KVX_QNL_PEL_SLOT_MASK, old & KVX_QNL_PEL_SLOT_MASK);
  int before = c.calls;
  EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &old), KVX_QNL_OK);
  EXPECT_EQ(c.calls, before);  // returned at once: nothing was run for the old id
  EXPECT_EQ(eventInfo(rig.pel, id), KVX_QNL_PEL_EVENT_PENDING);
  uint32_t out;
  EXPECT_EQ(kvx_qnl_Pel_getEventInfo(rig.pel, old, 0, &out), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, old), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Pel_finish(rig.pel), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, id), KVX_QNL_OK);
}

// ---- pools -------------------------------------------------------------------------------------

TEST(PelPools, FullSlotTableRunsQueuedWorkThenTimesOut) {
  PelRig rig(solo(50));
  Counts c;
  std::vector<uint32_t> ids(KVX_QNL_PEL_SLOTS);
  // Each event keeps its reference, so its slot stays taken even after the task has run.
  for (auto& id : ids) ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &id), KVX_QNL_OK);
  EXPECT_EQ(c.calls, 0);
  uint32_t extra = 123;
  // The enqueue first runs what is queued in the hope of a free slot. All events are still
  // referenced, so none appears and it gives up after the idle time.
  EXPECT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &extra), KVX_QNL_ERROR_TIMEOUT);
  EXPECT_EQ(extra, 0u);
  EXPECT_EQ(c.calls, KVX_QNL_PEL_SLOTS);  // the waiting enqueue ran the queued work
  // execute with nothing queued neither waits for nor releases any event.
  c.hits.assign(2, 0);
  // execute needs a slot as well, so it times out in the same way and its items are not run inline
  // instead.
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kItems, &c, 2), KVX_QNL_ERROR_TIMEOUT);
  EXPECT_EQ(c.hits, std::vector<int>({0, 0}));
  for (uint32_t id : ids) EXPECT_EQ(eventInfo(rig.pel, id), 0u);
  // One release frees exactly the slot the next enqueue needs. The new id takes the place of the
  // old one in the list so that the final loop releases each event once.
  ASSERT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, ids[7]), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &extra), KVX_QNL_OK);
  EXPECT_NE(extra, 0u);
  ids[7] = extra;
  EXPECT_EQ(kvx_qnl_Pel_finish(rig.pel), KVX_QNL_OK);
  for (uint32_t id : ids) EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, id), KVX_QNL_OK);
  EXPECT_EQ(rig.pel->freeSlots, (uint32_t)KVX_QNL_PEL_SLOTS);
}

TEST(PelPools, OutOfNodesUndoesTheEnqueue) {
  PelRig rig(solo());
  Counts c;
  // Each dependent below waits for all five, so it takes five nodes at a time.
  const int kPre = 5;
  uint32_t pre[kPre];
  for (auto& id : pre) ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &id), KVX_QNL_OK);
  // Walks the free list without a lock, which works because no other thread uses this Pel.
  auto freeNodes = [&] {
    int n = 0;
    for (PelNode* p = rig.pel->nodeFree; p; p = p->next) ++n;
    return n;
  };
  int queued = 0;
  KvxResult r = KVX_QNL_OK;
  // Ends with the first refused enqueue. The dependents cannot run while they wait for the queued
  // prerequisites, so they hold on to their nodes. The test relies on the nodes running out before
  // the slots do, as a full slot table would give a timeout instead.
  while (r == KVX_QNL_OK) {
    uint32_t id = 0;
    int before = freeNodes();
    uint32_t freeSlots = rig.pel->freeSlots;
    r = kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, kPre, pre, &id);
    if (r == KVX_QNL_OK) {
      ++queued;
      // The queued command stays alive without the reference and will free its slot by itself once
      // finish has run it.
      kvx_qnl_Pel_releaseEvent(rig.pel, id);
    } else {
      EXPECT_EQ(id, 0u);
      EXPECT_EQ(freeNodes(), before);           // the nodes it took are back
      EXPECT_EQ(rig.pel->freeSlots, freeSlots);  // and so is its slot
    }
  }
  EXPECT_EQ(r, KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(queued, KVX_QNL_PEL_NODES / kPre);
  EXPECT_EQ(kvx_qnl_Pel_finish(rig.pel), KVX_QNL_OK);
  // The five prerequisites and the accepted dependents have run; the refused one has not.
  EXPECT_EQ(c.calls, kPre + queued);
  EXPECT_EQ(freeNodes(), KVX_QNL_PEL_NODES);
  for (uint32_t id : pre) kvx_qnl_Pel_releaseEvent(rig.pel, id);
}

TEST(PelLifecycle, RecycleDropsQueuedWorkAndInitStartsAfresh) {
  PelRig rig(solo());
  Counts c;
  uint32_t id = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kTask, &c, 0, nullptr, &id), KVX_QNL_OK);
  // Queued work is dropped, not run, so a caller that needs it done calls finish before recycle.
  EXPECT_EQ(kvx_qnl_Pel_recycle(rig.pel), KVX_QNL_OK);
  EXPECT_EQ(c.calls, 0);
  EXPECT_EQ(rig.heap.used(), 0u);
  // A second recycle finds nothing to release and still succeeds.
  EXPECT_EQ(kvx_qnl_Pel_recycle(rig.pel), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_init(rig.pel), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kTask, &c, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_init(rig.pel), KVX_QNL_OK);  // initialising again recycles first
  // The second init starts with a full set of free slots, whatever the Pel had been used for
  // before.
  EXPECT_EQ(rig.pel->freeSlots, (uint32_t)KVX_QNL_PEL_SLOTS);
  c.hits.assign(2, 0);
  EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kItems, &c, 2), KVX_QNL_OK);
  EXPECT_EQ(c.hits, std::vector<int>({1, 1}));
}

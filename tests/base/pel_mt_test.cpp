// Pel with worker threads: start-up, item coverage under both splits, dependency graphs,
// nested waits, stalled commands, concurrent clients, init/recycle cycles and affinity.
#include <gtest/gtest.h>
#include <sched.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/sysutil.h"
#include "pel_rig.h"

namespace {

// The frame pipeline runs 10,000 times everywhere; the item sweep is smaller under qemu.
constexpr int kPipelineRuns = 10000;
// The settings of the lifecycle test repeat after 36 cycles (worker count mod 9, stealing mod 2,
// participation mod 3, second init mod 4), so 100 cycles go through each combination that arises
// at least twice.
constexpr int kCycles = 100;
#if defined(__arm__)
constexpr int kItems = 301;
#else
// 997 is prime, so no worker count from 2 to 16 divides it and the shares come out uneven.
constexpr int kItems = 997;
#endif

// ---- coverage ----------------------------------------------------------------------------------

struct Sweep {
  // Upper bound for the worker index check in sweepItem; a test sets it before the run, since the
  // default accepts index 0 alone.
  int32_t workers = 1;
  // Sized once in the constructor: atomics can be neither copied nor moved, so this vector cannot
  // grow later.
  std::vector<std::atomic<int>> hits;
  std::vector<uint32_t> out;
  std::atomic<int> badWorker{0};
  explicit Sweep(int n) : hits(n), out(n, 0) {}
};

// Items of very different cost, so that the threads finish their shares at different times.
uint32_t mix(int32_t i) {
  uint32_t x = (uint32_t)i * 2654435761u;
  // The test for 13 comes first: items 0, 13 and 65 take 3000 rounds, item 5 takes 300 and item 7
  // takes 3.
  int rounds = i % 13 == 0 ? 3000 : (i % 5 == 0 ? 300 : 3);
  for (int r = 0; r < rounds; ++r) x = x * 1103515245u + 12345u + (x >> 16);
  return x;
}

// The worker index is checked only when a Pel is present, so the inline reference run is exempt.
// Each item writes its own element of out, which needs no lock as long as an index runs once.
uint32_t sweepItem(Sweep* s, int32_t i, PelContext* ctx) {
  s->hits[i].fetch_add(1, std::memory_order_relaxed);
  if (ctx->pel != nullptr && (ctx->worker < 0 || ctx->worker >= s->workers)) s->badWorker++;
  s->out[i] = mix(i);
  return 0;
}
KVX_PEL_ITEMS_KERNEL(kSweep, Sweep, sweepItem);

// Goes through sweepItem so that both kernels leave the same record, however the range is cut into
// calls.
uint32_t sweepRange(Sweep* s, int32_t b, int32_t e, PelContext* ctx) {
  for (int32_t i = b; i < e; ++i) sweepItem(s, i, ctx);
  return 0;
}
KVX_PEL_RANGE_KERNEL(kSweepRange, Sweep, sweepRange);

// Runs each sweep twice, once through the pool and once inline with a null Pel, and uses the
// inline output as the reference. The hit counts catch an item lost or repeated, which the output
// alone would not show for a repeat.
TEST(PelCoverage, EveryItemRunsExactlyOnceForEveryWorkerCountAndSplit) {
  const int counts[] = {1, 2, 3, 10, 16, 17, kItems};
  for (int stealing = 0; stealing < 2; ++stealing) {
    for (int32_t w = 1; w <= 16; ++w) {
      PelOptions o;
      o.workers = w;
      o.stealing = stealing != 0;
      // Worker counts 3, 7, 11 and 15 run on pool threads alone.
      o.participates = w % 4 != 3;  // a few runs without the caller
      PelRig rig(o);
      // A Pel that is not initialised runs work inline, so without this check the sweep could pass
      // with no pool behind it.
      ASSERT_TRUE(rig.initialised());
      for (int n : counts) {
        for (const PelKernel* k : {&kSweep, &kSweepRange}) {
          Sweep pooled(n), inlined(n);
          pooled.workers = w;
          ASSERT_EQ(kvx_qnl_Pel_execute(rig.pel, k, &pooled, n), KVX_QNL_OK);
          ASSERT_EQ(kvx_qnl_Pel_execute(nullptr, k, &inlined, n), KVX_QNL_OK);
          for (int i = 0; i < n; ++i)
            ASSERT_EQ(pooled.hits[i].load(), 1)
                << "W=" << w << " stealing=" << stealing << " n=" << n << " item " << i;
          EXPECT_EQ(pooled.out, inlined.out);
          EXPECT_EQ(pooled.badWorker.load(), 0);
        }
      }
      // With every execute finished, no command may still hold a slot; a slot leaked in one of the
      // runs above would show up here.
      EXPECT_EQ(rig.pel->freeSlots, (uint32_t)KVX_QNL_PEL_SLOTS);
      EXPECT_EQ(rig.pel->rangeFree, 0);
    }
  }
}

// ---- start-up ----------------------------------------------------------------------------------

TEST(PelStart, WorkersRegisterWithDenseIndicesAndASortedTable) {
  PelOptions o;
  o.workers = 4;
  PelRig rig(o);
  ASSERT_TRUE(rig.initialised());
  // The participating caller counts as one of the four workers, so three threads are started.
  EXPECT_EQ(rig.pel->threadCount, 3);
  EXPECT_EQ(kvx_qnl_Pel_getNumberOfWorkers(rig.pel), 4);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    seen.push_back(rig.pel->workerTable[i].index);
    if (i > 0) {
      EXPECT_LT(rig.pel->workerTable[i - 1].threadId, rig.pel->workerTable[i].threadId);
    }
  }
  // The table is ordered by thread id, which says nothing about the worker indices, so they are
  // sorted before the comparison. Index 0 is missing because the threads are numbered from 1 when
  // the caller takes part.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, std::vector<int>({1, 2, 3}));
  // The CPU list of the lowest four processors, highest first, repeated.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(rig.pel->cpuList[i], 3 - i % 4);

  // Initialises the same Pel again with other settings. Without the caller a single worker needs a
  // thread of its own, and that thread gets index 0.
  o.participates = false;
  o.workers = 1;
  ASSERT_EQ(rig.init(o), KVX_QNL_OK);
  EXPECT_EQ(rig.pel->threadCount, 1);
  EXPECT_EQ(rig.pel->workerTable[0].index, 0);
  PelParams p;
  ASSERT_EQ(kvx_qnl_Pel_getParams(rig.pel, &p), KVX_QNL_OK);
  EXPECT_EQ(p.numWorkers, 1);
  EXPECT_EQ(p.callerParticipates, 0);
}

TEST(PelStart, CpuListFollowsTheAffinityMask) {
  PelOptions o;
  o.workers = 2;
  // Bits 4 and 5 are set, so the list repeats processors 5, 4, 5, 4 and so on, highest first.
  o.affinityMask = 0x30;
  o.pin = true;
  PelRig rig(o);
  ASSERT_TRUE(rig.initialised());
  for (int i = 0; i < 32; ++i) EXPECT_EQ(rig.pel->cpuList[i], i % 2 == 0 ? 5 : 4);
}

TEST(PelStart, DefaultWorkerCountIsTheProcessorCount) {
  int32_t cpus = kvx_qnl_Syscall_getNumberOfProcessors(nullptr);
  if (cpus > KVX_QNL_PEL_MAX_WORKERS) GTEST_SKIP() << "more processors than workers";
  PelRig rig;
  // Calls init directly, leaving numWorkers at its default of 0, which stands for one worker per
  // processor.
  ASSERT_EQ(kvx_qnl_Pel_init(rig.pel), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_getNumberOfWorkers(rig.pel), cpus);
  EXPECT_EQ(rig.pel->threadCount, cpus - 1);
}

// ---- dependency graphs -------------------------------------------------------------------------

struct Frame;
// The task receives a pointer to its Stage, so the Stage and the Frame behind it must stay in
// place until the command has completed.
struct Stage {
  Frame* frame;
  int index;
};
// One run of the pipeline. The clock hands out a different number at each tick, so the order of
// two stages can be read from their numbers. The start and end entries are plain integers: each is
// written by one task and read after the wait.
struct Frame {
  std::atomic<int> clock{0};
  int start[8];
  int end[8];
  Stage stages[8];
  std::atomic<int> nestedItems{0};
  // Lies outside the stage indices 0 to 7, so by default no stage reports a failure.
  uint32_t failStage = 99;
};

uint32_t nestedItem(Frame* f, int32_t, PelContext*) {
  f->nestedItems.fetch_add(1, std::memory_order_relaxed);
  return 0;
}
KVX_PEL_ITEMS_KERNEL(kNested, Frame, nestedItem);

// Takes one clock tick on entry and one before returning. A stage chosen to fail still does its
// work and records both ticks; only its code changes.
uint32_t stageTask(Stage* s, PelContext* ctx) {
  Frame* f = s->frame;
  f->start[s->index] = f->clock.fetch_add(1);
  uint32_t code = 0;
  // Two of the stages run kernels of their own and wait for them from inside the task.
  if (s->index == 4 || s->index == 6)
    code = kvx_qnl_Pel_execute(ctx->pel, &kNested, f, kvx_qnl_Pel_getNumberOfWorkers(ctx->pel) + 1);
  // Taken after the nested kernel has been waited for, so the interval of stages 4 and 6 covers
  // their nested items as well.
  f->end[s->index] = f->clock.fetch_add(1);
  return (uint32_t)s->index == f->failStage ? KVX_QNL_ERROR_FAILED : code;
}
KVX_PEL_TASK(kStage, Stage, stageTask);

// detect -> smooth -> crop box; detect -> local motion; (local motion, spatial) -> temporal;
// (crop box, temporal) -> render -> advance.
const std::vector<std::vector<int>> kDeps = {{}, {0}, {1}, {0}, {}, {3, 4}, {2, 5}, {6}};

// Enqueues the stages in index order, so a stage may only depend on lower indices, whose ids are
// already filled in. It returns void because the ASSERT macros need that, and hands the stage
// codes back through results.
void runFrame(Pel* pel, Frame* f, uint32_t* results) {
  uint32_t ids[8];
  for (int s = 0; s < 8; ++s) {
    f->stages[s] = {f, s};
    // No entry of kDeps names more than two stages; a third dependency would need a larger array.
    uint32_t wait[2];
    int n = 0;
    for (int d : kDeps[s]) wait[n++] = ids[d];
    ASSERT_EQ(kvx_qnl_Pel_enqueueTask(pel, &kStage, &f->stages[s], n, n ? wait : nullptr, &ids[s]),
              KVX_QNL_OK);
  }
  ASSERT_EQ(kvx_qnl_Pel_waitForEvents(pel, 8, ids), KVX_QNL_OK);
  // The code is read before the release, because the id is no longer valid once its last reference
  // is gone.
  for (int s = 0; s < 8; ++s) {
    ASSERT_EQ(kvx_qnl_Pel_getEventInfo(pel, ids[s], 0, &results[s]), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Pel_releaseEvent(pel, ids[s]), KVX_QNL_OK);
  }
}

TEST(PelGraph, FramePipelineKeepsItsOrder) {
  // Filled by position: workers, participates, stealing, idleMillis, affinityMask,
  // callerAffinityMask, pin. The last entry has no worker threads, so there the waiting caller
  // runs all stages itself.
  const PelOptions configs[] = {
      {4, true, false, 3000, 0, 0, false},
      {8, true, true, 3000, 0, 0, false},
      {2, false, false, 3000, 0, 0, false},
      {1, true, false, 3000, 0, 0, false},
  };
  for (const PelOptions& o : configs) {
    PelRig rig(o);
    ASSERT_TRUE(rig.initialised());
    // The four-worker setup gets the full 10,000 runs, each of the others 1,000.
    int runs = o.workers == 4 ? kPipelineRuns : kPipelineRuns / 10;
    for (int run = 0; run < runs; ++run) {
      Frame f;
      uint32_t results[8];
      runFrame(rig.pel, &f, results);
      for (int s = 0; s < 8; ++s) {
        ASSERT_EQ(results[s], 0u) << "stage " << s;
        for (int d : kDeps[s]) ASSERT_LT(f.end[d], f.start[s]) << "stage " << s << " after " << d;
      }
      // Stages 4 and 6 each run one item more than there are workers: with 4 workers that makes 2
      // * 5 = 10.
      ASSERT_EQ(f.nestedItems.load(), 2 * (o.workers + 1));
    }
    EXPECT_EQ(rig.pel->freeSlots, (uint32_t)KVX_QNL_PEL_SLOTS);
  }
}

TEST(PelGraph, AFailedStageSkipsWhatDependsOnIt) {
  PelOptions o;
  o.workers = 4;
  PelRig rig(o);
  Frame f;
  f.failStage = 3;  // local motion
  uint32_t results[8];
  runFrame(rig.pel, &f, results);
  const uint32_t skipped = KVX_QNL_ERROR_FAILED | KVX_QNL_PEL_SKIPPED;
  // Stage 5 waits for the failed stage 3, stage 6 for 5 and stage 7 for 6, so the code travels
  // down that chain with the skipped bit added. Stages 1, 2 and 4 do not depend on stage 3 and
  // complete normally.
  const uint32_t expect[8] = {0, 0, 0, KVX_QNL_ERROR_FAILED, 0, skipped, skipped, skipped};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(results[s], expect[s]) << "stage " << s;
  // The failure is reported through the events alone; finish still succeeds.
  EXPECT_EQ(kvx_qnl_Pel_finish(rig.pel), KVX_QNL_OK);
}

// ---- nesting -----------------------------------------------------------------------------------

struct Nest {
  int32_t depth = 0;
  int32_t maxDepth = 0;
  int32_t width = 0;
  // nestItem comes before kNestKernel in the file, so it reaches its own kernel through this
  // pointer.
  const PelKernel* kernel = nullptr;
  std::atomic<int> items{0};
  std::atomic<uint32_t> failures{0};
};
// Lives on the stack of the item that starts the next level. That holds because execute returns
// only after the nested kernel has completed.
struct NestLevel {
  Nest* nest;
  int32_t depth;
};

uint32_t nestItem(NestLevel* l, int32_t i, PelContext* ctx) {
  l->nest->items.fetch_add(1, std::memory_order_relaxed);
  // Only item 0 of a level goes deeper, so each level runs once and the total is 24 * 16 = 384
  // items.
  if (i == 0 && l->depth + 1 < l->nest->maxDepth) {
    NestLevel next = {l->nest, l->depth + 1};
    uint32_t r = kvx_qnl_Pel_execute(ctx->pel, l->nest->kernel, &next, l->nest->width);
    // The plain items kernel drops the codes of its items, so errors from deeper levels are
    // gathered in the shared Nest instead.
    if (r != 0) l->nest->failures |= r;
  }
  return 0;
}
KVX_PEL_ITEMS_KERNEL(kNestKernel, NestLevel, nestItem);

TEST(PelNesting, KernelsNestedDeeperThanTheRangePool) {
  // 16 workers leave 16 range blocks; 24 nested levels run the deeper ones alone.
  for (int stealing = 0; stealing < 2; ++stealing) {
    PelOptions o;
    o.workers = 16;
    o.stealing = stealing != 0;
    PelRig rig(o);
    Nest nest;
    nest.maxDepth = 24;
    nest.width = 16;
    nest.kernel = &kNestKernel;
    NestLevel top = {&nest, 0};
    ASSERT_EQ(kvx_qnl_Pel_execute(rig.pel, &kNestKernel, &top, nest.width), KVX_QNL_OK);
    EXPECT_EQ(nest.items.load(), nest.maxDepth * nest.width);
    EXPECT_EQ(nest.failures.load(), 0u);
    EXPECT_EQ(rig.pel->rangeFree, 0);
  }
}

struct Outer {
  Pel* pel;
  Sweep* sweep;
  std::atomic<int> done{0};
};
// Runs a whole command cycle from inside a task: enqueue, wait, read the code, release. All codes
// are OR-ed into the result, so any step that fails shows up in the event of the outer task.
uint32_t outerTask(Outer* o, PelContext* ctx) {
  uint32_t id = 0;
  uint32_t r = kvx_qnl_Pel_enqueueKernel(ctx->pel, &kSweep, o->sweep, (int32_t)o->sweep->hits.size(),
                                         0, nullptr, &id);
  r |= kvx_qnl_Pel_waitForEvents(ctx->pel, 1, &id);
  // Starts at 1 so that a call which leaves it unwritten does not pass for success.
  uint32_t info = 1;
  r |= kvx_qnl_Pel_getEventInfo(ctx->pel, id, 0, &info);
  r |= info;
  r |= kvx_qnl_Pel_releaseEvent(ctx->pel, id);
  // Waiting for every command from inside one can never end: refused.
  if (kvx_qnl_Pel_finish(ctx->pel) != KVX_QNL_ERROR_STATE) r |= 0x100u;
  o->done++;
  return r;
}
KVX_PEL_TASK(kOuter, Outer, outerTask);

TEST(PelNesting, TasksWaitForKernelsTheyEnqueue) {
  // With one worker the caller is the only thread, so its wait inside the task has to run the
  // nested kernel itself.
  for (int32_t w : {1, 2, 3, 8}) {
    PelOptions o;
    o.workers = w;
    PelRig rig(o);
    // Held by pointer because Sweep and Outer contain atomics and cannot be moved when a vector
    // grows; the queued commands also keep these addresses.
    std::vector<std::unique_ptr<Sweep>> sweeps;
    std::vector<std::unique_ptr<Outer>> outers;
    std::vector<uint32_t> ids;
    for (int t = 0; t < 6; ++t) {
      sweeps.emplace_back(new Sweep(50 + t));
      sweeps.back()->workers = w;
      outers.emplace_back(new Outer{rig.pel, sweeps.back().get()});
      uint32_t id = 0;
      ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kOuter, outers.back().get(), 0, nullptr, &id),
                KVX_QNL_OK);
      ids.push_back(id);
    }
    ASSERT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, (int32_t)ids.size(), ids.data()), KVX_QNL_OK);
    for (size_t t = 0; t < ids.size(); ++t) {
      uint32_t info = 1;
      EXPECT_EQ(kvx_qnl_Pel_getEventInfo(rig.pel, ids[t], 0, &info), KVX_QNL_OK);
      EXPECT_EQ(info, 0u) << "W=" << w << " task " << t;
      EXPECT_EQ(outers[t]->done.load(), 1);
      for (auto& h : sweeps[t]->hits) EXPECT_EQ(h.load(), 1);
      kvx_qnl_Pel_releaseEvent(rig.pel, ids[t]);
    }
  }
}

// ---- stalls ------------------------------------------------------------------------------------

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
};
// Blocks its thread until the gate opens. finished is set last, so a wait that returns early finds
// it still false.
uint32_t gateTask(Gate* g, PelContext*) {
  g->entered = true;
  while (!g->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g->finished = true;
  return 0;
}
KVX_PEL_TASK(kGate, Gate, gateTask);
// Only item 0 blocks; the other items return at once and leave the kernel with a single part
// outstanding.
uint32_t gateItem(Gate* g, int32_t i, PelContext* ctx) { return i == 0 ? gateTask(g, ctx) : 0; }
KVX_PEL_ITEMS_KERNEL(kGateKernel, Gate, gateItem);

// Opens the gate long after several idle waits have passed.
struct Opener {
  std::thread t;
  explicit Opener(Gate* g)
      : t([g] {
          while (!g->entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // With idleMillis at 20 this spans about twelve idle periods, during which a wait must
          // not give up.
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
          g->open = true;
        }) {}
  // Joins before the gate goes away: the tests declare the Opener after its Gate, so it is
  // destroyed first.
  ~Opener() { t.join(); }
};

TEST(PelStall, AWaitDoesNotReturnWhileItsCommandRuns) {
  PelOptions o;
  o.idleMillis = 20;
  for (int variant = 0; variant < 3; ++variant) {
    // Variant 0 has one thread and an idle caller, variant 1 three threads and an idle caller,
    // variant 2 two threads plus the caller.
    o.workers = variant == 0 ? 1 : 3;
    o.participates = variant != 0 ? variant == 2 : false;  // 0: only the worker thread runs
    PelRig rig(o);
    {
      Gate g;
      Opener opener(&g);
      EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kGateKernel, &g, 4), KVX_QNL_OK);
      EXPECT_TRUE(g.finished.load()) << "variant " << variant;
    }
    {
      Gate g;
      Opener opener(&g);
      uint32_t gate = 0, after = 0;
      ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kGate, &g, 0, nullptr, &gate), KVX_QNL_OK);
      // A task without a kernel does no work and acts as a barrier: it completes once the gate
      // command has.
      ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, nullptr, nullptr, 1, &gate, &after), KVX_QNL_OK);
      EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &after), KVX_QNL_OK);
      EXPECT_TRUE(g.finished.load()) << "variant " << variant;
      kvx_qnl_Pel_releaseEvent(rig.pel, gate);
      kvx_qnl_Pel_releaseEvent(rig.pel, after);
    }
    {
      Gate g;
      Opener opener(&g);
      // No event id is requested here, so finish is the only way to wait for the command.
      ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kGate, &g, 0, nullptr, nullptr), KVX_QNL_OK);
      EXPECT_EQ(kvx_qnl_Pel_finish(rig.pel), KVX_QNL_OK);
      EXPECT_TRUE(g.finished.load()) << "variant " << variant;
    }
  }
}

// ---- concurrent clients ------------------------------------------------------------------------

TEST(PelClients, SeveralThreadsShareOnePel) {
  // With one worker there are no pool threads, and the four clients run the work among themselves
  // while they wait.
  for (int32_t w : {1, 4}) {
    PelOptions o;
    o.workers = w;
    PelRig rig(o);
    std::atomic<int> bad{0};
    // Counts problems in an atomic and leaves the verdict to the main thread after the joins. The
    // seeds are 11 apart, so at any step k the clients use different item counts, all between 7
    // and 46.
    auto client = [&](int seed) {
      for (int k = 0; k < 60; ++k) {
        Sweep s(7 + (seed + k) % 40);
        s.workers = w;
        if (kvx_qnl_Pel_execute(rig.pel, &kSweep, &s, (int32_t)s.hits.size()) != 0) bad++;
        for (auto& h : s.hits)
          if (h.load() != 1) bad++;
        Frame f;
        uint32_t results[8];
        runFrame(rig.pel, &f, results);
        for (int st = 0; st < 8; ++st) {
          if (results[st] != 0) bad++;
          for (int d : kDeps[st])
            if (f.end[d] >= f.start[st]) bad++;
        }
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(client, t * 11);
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0) << "W=" << w;
    EXPECT_EQ(rig.pel->freeSlots, (uint32_t)KVX_QNL_PEL_SLOTS);
  }
}

// ---- lifecycle ---------------------------------------------------------------------------------

std::atomic<int> gStarts{0}, gEnds{0};
// The hooks get nothing but this argument, so the totals are globals. With hookArg set to 1 each
// call counts one thread.
void onStart(uint32_t arg) { gStarts += (int)arg; }
void onEnd(uint32_t arg) { gEnds += (int)arg; }

// Linux keeps one entry per thread in this directory; the names starting with a dot are the
// directory links. Returns 0 if it cannot be opened.
int threadsOfProcess() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

TEST(PelLifecycle, InitRecycleCyclesLeaveNothingBehind) {
  int before = threadsOfProcess();
  PelRig rig;
  rig.pel->params.hookArg = 1;
  rig.pel->params.onThreadStart = onStart;
  rig.pel->params.onThreadEnd = onEnd;
  for (int c = 0; c < kCycles; ++c) {
    gStarts = 0;
    gEnds = 0;
    // Cycle 12, for example, has 1 + 12 % 9 = 4 workers, no stealing and no caller, hence 4
    // threads. As 12 is also a multiple of 4 it initialises twice, and 8 starts and 8 ends are
    // expected.
    rig.pel->params.numWorkers = 1 + c % 9;
    rig.pel->params.workStealing = c % 2;
    rig.pel->params.callerParticipates = c % 3 != 0;
    ASSERT_EQ(kvx_qnl_Pel_init(rig.pel), KVX_QNL_OK);
    int threads = rig.pel->threadCount;
    Sweep s(33);
    s.workers = rig.pel->active.numWorkers;
    ASSERT_EQ(kvx_qnl_Pel_execute(rig.pel, &kSweep, &s, 33), KVX_QNL_OK);
    if (c % 4 == 0) {
      ASSERT_EQ(kvx_qnl_Pel_init(rig.pel), KVX_QNL_OK);  // again: recycles first
    }
    ASSERT_EQ(kvx_qnl_Pel_recycle(rig.pel), KVX_QNL_OK);
    // Every thread started has ended (the hooks run on the threads themselves).
    EXPECT_EQ(gStarts.load(), c % 4 == 0 ? 2 * threads : threads);
    EXPECT_EQ(gEnds.load(), gStarts.load());
    EXPECT_EQ(rig.heap.used(), 0u) << "cycle " << c;
  }
#if !defined(__arm__)
  // Under the ARM emulator the process also holds the emulator's own threads, started at will.
  EXPECT_EQ(threadsOfProcess(), before);
#else
  (void)before;
#endif
}

// ---- affinity ----------------------------------------------------------------------------------

#if !defined(__arm__)
uint32_t currentMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 means the calling thread. An empty mask stands for failure, which makes the
  // affinity test skip itself.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  uint32_t m = 0;
  for (int i = 0; i < 32; ++i)
    if (CPU_ISSET(i, &set)) m |= 1u << i;
  return m;
}

uint32_t nothingTask(void*, PelContext*) { return 0; }
KVX_PEL_TASK(kNothing, void, nothingTask);
// An item that runs a task and waits for it: the task's mask is set inside the nested wait.
uint32_t nestingItem(void*, int32_t, PelContext* ctx) {
  uint32_t id = 0;
  uint32_t r = kvx_qnl_Pel_enqueueTask(ctx->pel, &kNothing, nullptr, 0, nullptr, &id);
  r |= kvx_qnl_Pel_waitForEvents(ctx->pel, 1, &id);
  return r | kvx_qnl_Pel_releaseEvent(ctx->pel, id);
}
// The OR variant carries the item codes back to execute, so an error in the nested enqueue or wait
// is not lost.
KVX_PEL_ITEMS_KERNEL_OR(kNestingKernel, void, nestingItem);

TEST(PelAffinity, ALentWaitGivesTheCallerItsMaskBack) {
  uint32_t all = currentMask();
  if ((all & 0x3u) != 0x3u) GTEST_SKIP() << "needs processors 0 and 1";
  // Runs on a thread of its own, since the masks set here stay with the thread and would otherwise
  // affect later tests.
  std::thread([&] {
    // Workers on processors 0-1, the caller given back processor 0.
    {
      PelOptions o;
      o.workers = 2;
      o.affinityMask = 0x3;
      o.callerAffinityMask = 0x1;
      PelRig rig(o);
      Sweep s(20);
      s.workers = 2;
      EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kSweep, &s, 20), KVX_QNL_OK);
      EXPECT_EQ(currentMask(), 0x1u);
    }
    // No masks: a task run by the waiting caller sets all processors; the wait gives the caller
    // its own mask back.
    {
      PelOptions o;
      // No thread is started for one participating worker, so the wait below has to run the task
      // in the caller.
      o.workers = 1;
      o.callerAffinityMask = 0x2;
      PelRig rig(o);
      ASSERT_EQ(kvx_qnl_Syscall_setThreadAffinityMask(nullptr, 0x2), KVX_QNL_OK);
      uint32_t id = 0;
      ASSERT_EQ(kvx_qnl_Pel_enqueueTask(rig.pel, &kNothing, nullptr, 0, nullptr, &id), KVX_QNL_OK);
      EXPECT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &id), KVX_QNL_OK);
      EXPECT_EQ(currentMask(), 0x2u);
      kvx_qnl_Pel_releaseEvent(rig.pel, id);
      // The same when the task ran in a wait nested inside a kernel the caller ran.
      ASSERT_EQ(kvx_qnl_Syscall_setThreadAffinityMask(nullptr, 0x1), KVX_QNL_OK);
      EXPECT_EQ(kvx_qnl_Pel_execute(rig.pel, &kNestingKernel, nullptr, 2), KVX_QNL_OK);
      // The thread entered with mask 0x1 and leaves with 0x2, so what it gets back is
      // callerAffinityMask and not the mask it had before the call.
      EXPECT_EQ(currentMask(), 0x2u);
    }
  }).join();
}
#endif

}  // namespace

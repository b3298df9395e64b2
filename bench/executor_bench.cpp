// Lock-free queue offer/poll within one thread and under contention, and the executor's
// fork/join and execute overhead for tiny tasks in each mode.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/executor.h"
#include "base/lfqueue.h"
#include "base/pel.h"

namespace {

// The buffer is declared before the Env that works inside it, so it is still alive when the
// destructor tears the Env down.
struct BenchEnv {
  std::vector<uint8_t> buf = std::vector<uint8_t>(8u << 20);
  Env env;
  BenchEnv() { kvx_qnl_construct_Env(&env, buf.data(), (uint32_t)buf.size()); }
  ~BenchEnv() { kvx_qnl_destruct_Env(&env); }
};

void BM_LfQueue_OfferPoll(benchmark::State& state) {
  BenchEnv e;
  ConcurrentLinkedQueue q;
  kvx_qnl_construct_ConcurrentLinkedQueue(&q, &e.env);
  kvx_qnl_ConcurrentLinkedQueue_init(&q, 1024);
  for (auto _ : state) {
    kvx_qnl_ConcurrentLinkedQueue_offer(&q, 7);
    benchmark::DoNotOptimize(kvx_qnl_ConcurrentLinkedQueue_poll(&q));
  }
  kvx_qnl_destruct_ConcurrentLinkedQueue(&q);
}
BENCHMARK(BM_LfQueue_OfferPoll);

// Every thread offers and polls on one shared queue.
void BM_LfQueue_Contended(benchmark::State& state) {
  // The function runs once in each thread, so the queue and its memory are static to be shared.
  // Thread 0 builds them before its loop and removes them after it; the library holds all threads
  // at the start and end of the timed loop, so none touches the queue outside that span.
  static BenchEnv* e;
  static ConcurrentLinkedQueue q;
  if (state.thread_index() == 0) {
    e = new BenchEnv;
    kvx_qnl_construct_ConcurrentLinkedQueue(&q, &e->env);
    kvx_qnl_ConcurrentLinkedQueue_init(&q, 4096);
  }
  for (auto _ : state) {
    kvx_qnl_ConcurrentLinkedQueue_offer(&q, 1 + state.thread_index());
    benchmark::DoNotOptimize(kvx_qnl_ConcurrentLinkedQueue_poll(&q));
  }
  if (state.thread_index() == 0) {
    kvx_qnl_destruct_ConcurrentLinkedQueue(&q);
    delete e;
  }
}
BENCHMARK(BM_LfQueue_Contended)->ThreadRange(2, 8)->UseRealTime();

uint32_t tinyTask(void* data) {
  // The task receives a pointer to the forked argument bytes, which themselves hold a pointer to
  // the counter, hence the double indirection. tinyIndex below gets the counter's address
  // directly. Relaxed order is enough because the count guards no other data.
  static_cast<std::atomic<int>*>(*static_cast<void**>(data))->fetch_add(1, std::memory_order_relaxed);
  return 0;
}
uint32_t tinyIndex(void* arg, int32_t, int32_t) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// Mode: 0 inline (null executor), 1 thread mode (3 workers and the caller), 2 Pel mode (4 workers).
struct Rig {
  BenchEnv e;
  std::unique_ptr<Pel> pel;
  ParallelExecutor ex;
  ParallelExecutor* exec = nullptr;
  explicit Rig(int mode) {
    // In mode 0 exec stays null and ex is never constructed, which is why the destructor tests
    // exec first.
    if (mode == 0) return;
    kvx_qnl_construct_ParallelExecutor(&ex, &e.env);
    ex.pinThreads = 0;
    if (mode == 1) {
      ex.threadCount = 3;
      // With the caller taking part, 3 threads + 1 give 4 runners, matching the 4 workers of Pel
      // mode.
      ex.callerParticipates = 1;
    } else {
      pel.reset(new Pel);
      kvx_qnl_construct_Pel(pel.get(), &e.env);
      pel->params.numWorkers = 4;
      kvx_qnl_Pel_init(pel.get());
      ex.pel = pel.get();
    }
    kvx_qnl_ParallelExecutor_init(&ex, 4, 256);
    exec = &ex;
  }
  ~Rig() {
    // The executor goes first because in Pel mode it holds a pointer to the Pel. The BenchEnv,
    // declared first, is destroyed after both.
    if (exec) kvx_qnl_destruct_ParallelExecutor(exec);
    if (pel) kvx_qnl_destruct_Pel(pel.get());
  }
};

const char* modeName(int64_t mode) { return mode == 0 ? "inline" : mode == 1 ? "threads" : "pel"; }

// Fork 128 tiny tasks, then join.
void BM_Executor_ForkJoin128(benchmark::State& state) {
  Rig rig((int)state.range(0));
  std::atomic<int> counter{0};
  void* data = &counter;
  for (auto _ : state) {
    // What is passed is the address and size of the pointer variable, not of the counter, to suit
    // the way tinyTask unpacks it.
    for (int i = 0; i < 128; ++i) kvx_qnl_ParallelExecutor_fork(rig.exec, tinyTask, &data, sizeof(data));
    kvx_qnl_ParallelExecutor_join(rig.exec);
  }
  // Counting 128 items an iteration makes the rate one per task, with the join's cost spread over
  // them.
  state.SetItemsProcessed(state.iterations() * 128);
  state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_Executor_ForkJoin128)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// Execute over 64 indices.
void BM_Executor_Execute64(benchmark::State& state) {
  Rig rig((int)state.range(0));
  std::atomic<int> counter{0};
  for (auto _ : state) kvx_qnl_ParallelExecutor_execute(rig.exec, tinyIndex, &counter, 64, nullptr);
  state.SetItemsProcessed(state.iterations() * 64);
  state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_Executor_Execute64)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

}  // namespace

// Lock round trips (reentrant and spin, against std::mutex), and LinkedBlockingQueue hand-over
// within one thread and between a producer and a consumer thread.
#include <benchmark/benchmark.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/blockingqueue.h"
#include "base/lock.h"

namespace {

// The member order matters: buf is built before env, whose constructor call takes its pointer, and
// is freed only after the destructor body has destructed env.
struct BenchEnv {
  std::vector<uint8_t> buf = std::vector<uint8_t>(1u << 20);
  Env env;
  BenchEnv() { kvx_qnl_construct_Env(&env, buf.data(), (uint32_t)buf.size()); }
  ~BenchEnv() { kvx_qnl_destruct_Env(&env); }
};

void BM_Lock_LockUnlock(benchmark::State& state) {
  // Declared before the lock built on it, so it is destroyed after kvx_qnl_destruct_Lock has run.
  BenchEnv e;
  Lock lock;
  kvx_qnl_construct_Lock(&lock, &e.env);
  kvx_qnl_Lock_init(&lock, (int32_t)state.range(0));
  for (auto _ : state) {
    kvx_qnl_Lock_lock(&lock);
    kvx_qnl_Lock_unlock(&lock);
  }
  state.SetLabel(state.range(0) == 0 ? "reentrant" : "spin");
  kvx_qnl_destruct_Lock(&lock);
}
BENCHMARK(BM_Lock_LockUnlock)->Arg(0)->Arg(1);

void BM_StdMutex_LockUnlock(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_StdMutex_LockUnlock);

// Threads contend for one Lock around a tiny critical section.
void BM_Lock_Contended(benchmark::State& state) {
  // Static because each benchmark thread runs this function on its own stack, yet all must meet on
  // the same lock and counter.
  static BenchEnv* e;
  static Lock lock;
  static long counter;
  // Thread 0 alone sets up and tears down. The library holds all threads at a barrier on entering
  // and leaving the timed loop, so none locks too early or too late.
  if (state.thread_index() == 0) {
    e = new BenchEnv;
    kvx_qnl_construct_Lock(&lock, &e->env);
    kvx_qnl_Lock_init(&lock, (int32_t)state.range(0));
  }
  for (auto _ : state) {
    kvx_qnl_Lock_lock(&lock);
    ++counter;
    kvx_qnl_Lock_unlock(&lock);
  }
  if (state.thread_index() == 0) {
    kvx_qnl_destruct_Lock(&lock);
    delete e;
  }
  state.SetLabel(state.range(0) == 0 ? "reentrant" : "spin");
}
BENCHMARK(BM_Lock_Contended)->Arg(0)->Arg(1)->Threads(2)->Threads(4)->UseRealTime();

void BM_Queue_OfferPoll(benchmark::State& state) {
  BenchEnv e;
  LinkedBlockingQueue q;
  kvx_qnl_construct_LinkedBlockingQueue(&q, &e.env);
  kvx_qnl_LinkedBlockingQueue_init(&q, 64);
  for (auto _ : state) {
    // Each offer is polled at once, so the queue holds at most one item and never nears its
    // capacity of 64.
    kvx_qnl_LinkedBlockingQueue_offer(&q, 1);
    benchmark::DoNotOptimize(kvx_qnl_LinkedBlockingQueue_poll(&q));
  }
  kvx_qnl_destruct_LinkedBlockingQueue(&q);
}
BENCHMARK(BM_Queue_OfferPoll);

// One producer puts, one consumer takes; items per second through a queue of the given capacity.
void BM_Queue_ProducerConsumer(benchmark::State& state) {
  BenchEnv e;
  LinkedBlockingQueue q;
  kvx_qnl_construct_LinkedBlockingQueue(&q, &e.env);
  kvx_qnl_LinkedBlockingQueue_init(&q, (int32_t)state.range(0));
  constexpr int kBatch = 10000;
  for (auto _ : state) {
    // Starting and joining the thread is timed too; a batch of 10000 items spreads that cost.
    std::thread consumer([&] {
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(kvx_qnl_LinkedBlockingQueue_take(&q));
    });
    for (int i = 1; i <= kBatch; ++i) kvx_qnl_LinkedBlockingQueue_put(&q, (uintptr_t)i);
    // Puts and takes both number kBatch, so the queue is empty again before the next iteration.
    consumer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  kvx_qnl_destruct_LinkedBlockingQueue(&q);
}
// Wall time is used because the consumer's work falls outside the main thread's CPU time.
BENCHMARK(BM_Queue_ProducerConsumer)->Arg(1)->Arg(16)->Arg(256)->UseRealTime();

}  // namespace

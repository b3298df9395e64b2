// Allocation and free on Heap2 against the system allocator, for the block sizes the engine uses
// (small records, row buffers, image planes).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/env.h"

namespace {

// Each benchmark allocates a batch of blocks, frees the whole batch and repeats, so items per
// second counts one allocation plus its free. The first two run on one thread, take the block size
// from the argument and free the odd-numbered blocks before the even ones. The contended two use
// 256-byte blocks on up to four threads; in the Heap2 one, all threads share an Env that thread 0
// builds before the timed loop and destroys after it.
constexpr uint32_t kHeapSize = 64u << 20;

void BM_Heap2_MallocFree(benchmark::State& state) {
  std::vector<uint8_t> buf(kHeapSize);
  Env env;
  kvx_qnl_construct_Env(&env, buf.data(), kHeapSize);
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  void* live[32];
  for (auto _ : state) {
    // The heap has to hold all 32 blocks at once. At the largest argument that is 32 * 2,073,600 =
    // 66,355,200 of 67,108,864 bytes, which leaves 753,664 for everything else, so a larger size
    // or batch needs a larger kHeapSize.
    for (void*& p : live) p = kvx_qnl_Heap2_malloc(&env, size);
    for (int i = 31; i >= 0; i -= 2) kvx_qnl_Heap2_free(&env, live[i]);
    for (int i = 30; i >= 0; i -= 2) kvx_qnl_Heap2_free(&env, live[i]);
    benchmark::DoNotOptimize(live);
  }
  state.SetItemsProcessed(state.iterations() * 32);
  kvx_qnl_destruct_Env(&env);
}

void BM_Glibc_MallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* live[32];
  for (auto _ : state) {
    for (void*& p : live) p = std::malloc(size);
    for (int i = 31; i >= 0; i -= 2) std::free(live[i]);
    for (int i = 30; i >= 0; i -= 2) std::free(live[i]);
    benchmark::DoNotOptimize(live);
  }
  state.SetItemsProcessed(state.iterations() * 32);
}

// Several threads allocating from one heap at once, as the Pel workers do: its spin lock under
// contention.
std::vector<uint8_t> gSharedBuf;
Env gSharedEnv;

void BM_Heap2_MallocFreeContended(benchmark::State& state) {
  // Setting up in one thread is enough because the library holds all threads at the start of the
  // timed loop until each has arrived, and again at its end before the teardown below.
  if (state.thread_index() == 0) {
    gSharedBuf.assign(kHeapSize, 0);
    kvx_qnl_construct_Env(&gSharedEnv, gSharedBuf.data(), kHeapSize);
  }
  void* live[8];
  for (auto _ : state) {
    for (void*& p : live) p = kvx_qnl_Heap2_malloc(&gSharedEnv, 256);
    for (void* p : live) kvx_qnl_Heap2_free(&gSharedEnv, p);
    benchmark::DoNotOptimize(live);
  }
  state.SetItemsProcessed(state.iterations() * 8);
  if (state.thread_index() == 0) kvx_qnl_destruct_Env(&gSharedEnv);
}

void BM_Glibc_MallocFreeContended(benchmark::State& state) {
  void* live[8];
  for (auto _ : state) {
    for (void*& p : live) p = std::malloc(256);
    for (void* p : live) std::free(p);
    benchmark::DoNotOptimize(live);
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

BENCHMARK(BM_Heap2_MallocFree)->Arg(64)->Arg(1024)->Arg(7680)->Arg(1920 * 1080);
BENCHMARK(BM_Glibc_MallocFree)->Arg(64)->Arg(1024)->Arg(7680)->Arg(1920 * 1080);
BENCHMARK(BM_Heap2_MallocFreeContended)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_Glibc_MallocFreeContended)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace

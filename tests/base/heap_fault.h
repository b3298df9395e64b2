// Test helper: runs a scenario with the heap failing at each of its allocation requests in turn.
//
// A run builds its objects, runs, tears everything down and returns the first failure code it
// met (0 when every step succeeded). The sweep runs it once unarmed to count its requests, then
// once per chosen request number with that request refused: each run must meet the failure,
// report it with the expected code, and leave nothing behind.
#ifndef KVX_TESTS_BASE_HEAP_FAULT_H
#define KVX_TESTS_BASE_HEAP_FAULT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/pel.h"
#include "heap_env.h"

namespace heap_fault {

// Request numbers 1..total, or `limit` of them spread evenly (first and last always in).
inline std::vector<int64_t> points(int64_t total, int64_t limit) {
  std::vector<int64_t> p;
  if (total <= limit || limit < 2) {
    for (int64_t k = 1; k <= total; ++k) p.push_back(k);
    return p;
  }
  for (int64_t i = 0; i < limit; ++i) p.push_back(1 + i * (total - 1) / (limit - 1));
  p.erase(std::unique(p.begin(), p.end()), p.end());
  return p;
}

// Keeps the first failure code among a run's steps; later steps still run, so teardown after a
// failure is exercised too.
struct First {
  KvxResult r = KVX_QNL_OK;
  KvxResult operator()(KvxResult v) {
    if (r == KVX_QNL_OK) r = v;
    return r;
  }
  bool ok() const { return r == KVX_QNL_OK; }
};

// A Pel of `workers` on the run's heap around body(Pel*), which runs only when the Pel started;
// the Pel is torn down either way.
template <class Body>
KvxResult withPel(Env* env, int32_t workers, Body body) {
  Pel pel;
  First first;
  first(kvx_qnl_construct_Pel(&pel, env));
  pel.params.numWorkers = workers;
  first(kvx_qnl_Pel_init(&pel));
  if (first.ok()) first(body(&pel));
  first(kvx_qnl_Pel_recycle(&pel));
  return first(kvx_qnl_destruct_Pel(&pel));
}

// Request numbers a sweep refuses: all of them on the host, a spread of them under qemu.
#if defined(__arm__)
constexpr int64_t kPoints = 12;
#else
constexpr int64_t kPoints = INT64_MAX;
#endif

struct Sweep {
  int64_t requests = 0;  // allocation requests of the unarmed run
  int64_t runs = 0;      // armed runs made
};

using Run = std::function<KvxResult()>;
using Scenario = std::function<KvxResult(Env*)>;

// Counts the run's requests, then runs it once per chosen request number with that request
// refused (at most `limit` runs): each run must meet the failure and report it with `want`.
// `after` checks what the run left behind.
inline Sweep sweepRuns(const Run& run, int64_t limit, KvxResult want,
                       const std::function<void()>& after) {
  Sweep s;
  kvx_qnl_HeapFault_disarm();
  EXPECT_EQ(run(), KVX_QNL_OK) << "the run fails without injected faults";
  s.requests = kvx_qnl_HeapFault_count();
  after();
  EXPECT_GT(s.requests, 0) << "the run allocates nothing";
  for (int64_t k : points(s.requests, limit)) {
    SCOPED_TRACE(::testing::Message() << "request " << k << " of " << s.requests << " refused");
    kvx_qnl_HeapFault_arm(k, 0);
    const KvxResult r = run();
    const int64_t failed = kvx_qnl_HeapFault_failed();
    kvx_qnl_HeapFault_disarm();
    EXPECT_EQ(failed, 1) << "the request was never made";
    EXPECT_EQ(r, want);
    after();
    ++s.runs;
    if (::testing::Test::HasFailure()) break;  // one failing point tells enough
  }
  return s;
}

// The same for a scenario on a heap of `heapBytes`, which must be empty and intact after it.
inline Sweep sweep(uint32_t heapBytes, const Scenario& run, int64_t limit = kPoints,
                   KvxResult want = KVX_QNL_ERROR_MEMORY) {
  std::unique_ptr<HeapEnv> he;
  return sweepRuns(
      [&] {
        he.reset(new HeapEnv(heapBytes));
        return run(&he->env);
      },
      limit, want,
      [&] {
        EXPECT_EQ(he->used(), 0u) << "blocks left behind";
        EXPECT_EQ(kvx_qnl_Heap2_checks(&he->env.heap), 1);
      });
}

}  // namespace heap_fault

#endif

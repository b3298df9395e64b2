// Test helper: runs a scenario with the heap failing at each of its allocation requests in turn.
//
// A scenario builds its objects on the Env it is given, runs, tears everything down and returns
// the first failure code it met (0 when every step succeeded). The sweep runs it once unarmed to
// count its requests, then once per chosen request number with that request refused: each run
// must meet the failure, report it with `want`, and leave the heap empty.
#ifndef KVX_TESTS_BASE_HEAP_FAULT_H
#define KVX_TESTS_BASE_HEAP_FAULT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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

struct Sweep {
  int64_t requests = 0;  // allocation requests of the unarmed run
  int64_t runs = 0;      // armed runs made
};

using Scenario = std::function<KvxResult(Env*)>;

// The unarmed run: its result must be 0 and the heap empty after it.
inline int64_t countRequests(uint32_t heapBytes, const Scenario& run) {
  HeapEnv he(heapBytes);
  kvx_qnl_HeapFault_disarm();
  EXPECT_EQ(run(&he.env), KVX_QNL_OK) << "the scenario fails without injected faults";
  const int64_t n = kvx_qnl_HeapFault_count();
  EXPECT_EQ(he.used(), 0u) << "the scenario leaves blocks behind";
  return n;
}

// One armed run failing request k; returns the scenario's result.
inline KvxResult runFailing(uint32_t heapBytes, const Scenario& run, int64_t k,
                            KvxResult want = KVX_QNL_ERROR_MEMORY) {
  HeapEnv he(heapBytes);
  kvx_qnl_HeapFault_arm(k, 0);
  const KvxResult r = run(&he.env);
  const int64_t failed = kvx_qnl_HeapFault_failed();
  kvx_qnl_HeapFault_disarm();
  EXPECT_EQ(failed, 1) << "request " << k << " was never made";
  EXPECT_EQ(r, want) << "request " << k << " refused";
  EXPECT_EQ(he.used(), 0u) << "request " << k << " refused: blocks left behind";
  EXPECT_EQ(kvx_qnl_Heap2_checks(&he.env.heap), 1) << "request " << k << " refused";
  return r;
}

// Counts the scenario's requests, then fails each chosen one in turn (at most `limit` runs).
inline Sweep sweep(uint32_t heapBytes, const Scenario& run, int64_t limit = INT64_MAX,
                   KvxResult want = KVX_QNL_ERROR_MEMORY) {
  Sweep s;
  s.requests = countRequests(heapBytes, run);
  EXPECT_GT(s.requests, 0) << "the scenario allocates nothing";
  for (int64_t k : points(s.requests, limit)) {
    runFailing(heapBytes, run, k, want);
    ++s.runs;
    if (::testing::Test::HasFailure()) break;  // one failing point tells enough
  }
  return s;
}

}  // namespace heap_fault

#endif

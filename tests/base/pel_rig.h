// Test helper: a Pel over an Env of its own, with the parameters a test needs.
#ifndef KVX_TESTS_BASE_PEL_RIG_H
#define KVX_TESTS_BASE_PEL_RIG_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/pel.h"
#include "base/pelkernel.h"
#include "heap_env.h"

// Some tests fill this by position, so the order of the members matters.
struct PelOptions {
  int32_t workers = 1;
  bool participates = true;
  bool stealing = false;
  int32_t idleMillis = 3000;
  uint32_t affinityMask = 0;
  uint32_t callerAffinityMask = 0;
  bool pin = false;
};

struct PelRig {
  // Declared before the Pel that is built on its env; the destructor body runs before any member
  // goes, so the env outlives the Pel.
  HeapEnv heap{1u << 16};
  std::unique_ptr<Pel> owned{new Pel};
  Pel* pel = owned.get();
  PelRig() { kvx_qnl_construct_Pel(pel, &heap.env); }
  // The result of init is dropped here, so a test that depends on the pool checks initialised() or
  // calls init itself.
  explicit PelRig(const PelOptions& o) : PelRig() { init(o); }
  ~PelRig() { kvx_qnl_destruct_Pel(pel); }
  PelRig(const PelRig&) = delete;
  PelRig& operator=(const PelRig&) = delete;

  KvxResult init(const PelOptions& o) {
    pel->params.numWorkers = o.workers;
    pel->params.callerParticipates = o.participates ? 1 : 0;
    pel->params.workStealing = o.stealing ? 1 : 0;
    pel->params.idleWaitMillis = o.idleMillis;
    pel->params.affinityMask = o.affinityMask;
    pel->params.callerAffinityMask = o.callerAffinityMask;
    pel->params.pinWorkers = o.pin ? 1 : 0;
    return kvx_qnl_Pel_init(pel);
  }
  bool initialised() const { return (pel->flags & 1u) != 0; }
};

#endif

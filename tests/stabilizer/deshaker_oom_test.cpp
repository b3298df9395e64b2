// The camera-path filter with the heap failing at each of its allocation requests in turn: for
// every engine type built, on a Pel of the same heap, init and a short shaken path. Every refused
// request is reported as out of memory and destruction returns every block.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include "base/heap_fault.h"
#include "deshaker_rig.h"

namespace {

constexpr uint32_t kHeap = 8u << 20;

KvxResult deshakerRun(Env* env, int32_t type, int32_t delay) {
  return heap_fault::withPel(env, 2, [&](Pel* pel) {
    Deshaker d;
    heap_fault::First first;
    first(kvx_qnl_construct_Deshaker(&d, env));
    first(kvx_qnl_Deshaker_setPel(&d, pel));
    first(kvx_qnl_Deshaker_setViewAngle(&d, 60.0, 0));
    first(kvx_qnl_Deshaker_setDelayNum(&d, delay));
    first(kvx_qnl_Deshaker_init(&d, 320, 240, 256, 192, type));
    const int32_t frames = kOnArm ? 4 : 12;
    for (int32_t t = 0; t < frames && first.ok(); ++t) {
      const Mvec8Real in = shiftMotion(3.0 * std::sin(t * 0.9), 2.0 * std::cos(t * 1.3));
      Mvec8Real out;
      first(kvx_qnl_Deshaker_deshake(&d, &out, &in));
    }
    return first(kvx_qnl_destruct_Deshaker(&d));
  });
}

// Whether this library builds the engine of `type`.
bool built(int32_t type) {
  HeapEnv he(kHeap);
  Deshaker d;
  kvx_qnl_construct_Deshaker(&d, &he.env);
  const KvxResult r = kvx_qnl_Deshaker_init(&d, 320, 240, 256, 192, type);
  kvx_qnl_destruct_Deshaker(&d);
  return r != KVX_QNL_ERROR_UNSUPPORTED;
}

TEST(DeshakerOutOfMemory, EveryRequestOfEveryEngineRefusedInTurn) {
  int32_t engines = 0;
  for (int32_t type = 0; type < kDeshakerTypes; ++type) {
    if (!built(type)) continue;
    ++engines;
    for (int32_t delay : {1, 12}) {
      if (kOnArm && delay != 1) continue;
      SCOPED_TRACE(testing::Message() << "type " << type << " delay " << delay);
      const heap_fault::Sweep s =
          heap_fault::sweep(kHeap, [&](Env* env) { return deshakerRun(env, type, delay); });
      EXPECT_EQ(s.runs, std::min(s.requests, heap_fault::kPoints));
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(engines, 3);
}

}  // namespace

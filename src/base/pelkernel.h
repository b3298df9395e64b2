// The worker-loop pattern every Pel kernel follows, as templates: a kernel writes only its item
// function and defines its descriptor with one of the macros below.
//
//   struct BlurArgs { ... };
//   static uint32_t blurBand(BlurArgs* a, int32_t band, PelContext* ctx) { ...; return 0; }
//   KVX_PEL_ITEMS_KERNEL(kBlurKernel, BlurArgs, blurBand);
//   ...
//   kvx_qnl_Pel_execute(pel, &kBlurKernel, &args, kvx_qnl_Pel_getNumberOfWorkers(pel));
//
// The loop claims indices with one atomic increment each and sets the thread's affinity once:
// until the affinity call has succeeded (or when there is no mask) every claimed item tries it
// again. The plain kernels discard their items' codes and return 0; the `_OR` kernels return the
// OR of their items' codes, which then reaches the command's result and kvx_qnl_Pel_execute.
#ifndef KVX_QNL_BASE_PELKERNEL_H
#define KVX_QNL_BASE_PELKERNEL_H

#include <stdint.h>

#include "base/pel.h"
#include "base/sysutil.h"

namespace kvx_pel {

// Claims indices from *counter until one is at least `end` and calls run(i) on each. A counter
// that several threads overshoot near the top of the int range wraps negative: that too ends
// the claims, so no index outside [0, end) ever reaches an item.
template <bool kOrCodes, typename Run>
inline uint32_t claimLoop(PelContext* ctx, int32_t* counter, int32_t end, uint32_t mask,
                          int32_t* pinned, Run run) {
  uint32_t code = 0;
  int32_t p = *pinned;
  for (;;) {
    int32_t i = __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
    if (i >= end || i < 0) break;
    if (!p)
      p = mask == 0 ||
          kvx_qnl_Syscall_setThreadAffinityMask(kvx_pel_envOf(ctx), mask) == KVX_QNL_OK;
    uint32_t r = run(i);
    if (kOrCodes) code |= r;
  }
  *pinned = p;
  return code;
}

template <typename A, uint32_t (*F)(A*, PelContext*), bool kOr>
uint32_t taskLoop(PelContext* ctx, void* args, int32_t* counter, int32_t end, uint32_t mask,
                  int32_t* pinned) {
  return claimLoop<kOr>(ctx, counter, end, mask, pinned,
                        [&](int32_t) { return F(static_cast<A*>(args), ctx); });
}

template <typename A, uint32_t (*F)(A*, int32_t, PelContext*), bool kOr>
uint32_t itemsLoop(PelContext* ctx, void* args, int32_t* counter, int32_t end, uint32_t mask,
                   int32_t* pinned) {
  return claimLoop<kOr>(ctx, counter, end, mask, pinned,
                        [&](int32_t i) { return F(static_cast<A*>(args), i, ctx); });
}

// Kind 2 through the pool: each claimed index is the range [i, i + 1).
template <typename A, uint32_t (*F)(A*, int32_t, int32_t, PelContext*), bool kOr>
uint32_t rangeLoop(PelContext* ctx, void* args, int32_t* counter, int32_t end, uint32_t mask,
                   int32_t* pinned) {
  return claimLoop<kOr>(ctx, counter, end, mask, pinned,
                        [&](int32_t i) { return F(static_cast<A*>(args), i, i + 1, ctx); });
}

// Item functions with the exact signatures of the descriptor, for the inline path.
template <typename A, uint32_t (*F)(A*, PelContext*)>
uint32_t taskThunk(void* args, PelContext* ctx) {
  return F(static_cast<A*>(args), ctx);
}
template <typename A, uint32_t (*F)(A*, int32_t, PelContext*)>
uint32_t itemsThunk(void* args, int32_t i, PelContext* ctx) {
  return F(static_cast<A*>(args), i, ctx);
}
template <typename A, uint32_t (*F)(A*, int32_t, int32_t, PelContext*)>
uint32_t rangeThunk(void* args, int32_t b, int32_t e, PelContext* ctx) {
  return F(static_cast<A*>(args), b, e, ctx);
}

}  // namespace kvx_pel

// (The template arguments travel in parentheses, which keep their commas from the macro.)
#define KVX_PEL_KERNEL_(name, loop, thunk, kind) \
  const PelKernel name = {loop, reinterpret_cast<PelAnyFn>(thunk), kind}

// Descriptor `name` for a task: uint32_t fn(Args*, PelContext*); its code is the task's result.
#define KVX_PEL_TASK(name, Args, fn) \
  KVX_PEL_KERNEL_(name, (&kvx_pel::taskLoop<Args, fn, true>), (&kvx_pel::taskThunk<Args, fn>), \
                  KVX_QNL_PEL_KIND_TASK)
// Descriptor for one call per index: uint32_t fn(Args*, int32_t index, PelContext*); the item
// codes are discarded (the pattern of the image kernels).
#define KVX_PEL_ITEMS_KERNEL(name, Args, fn) \
  KVX_PEL_KERNEL_(name, (&kvx_pel::itemsLoop<Args, fn, false>), (&kvx_pel::itemsThunk<Args, fn>), \
                  KVX_QNL_PEL_KIND_ITEMS)
// The same, returning the OR of the item codes.
#define KVX_PEL_ITEMS_KERNEL_OR(name, Args, fn) \
  KVX_PEL_KERNEL_(name, (&kvx_pel::itemsLoop<Args, fn, true>), (&kvx_pel::itemsThunk<Args, fn>), \
                  KVX_QNL_PEL_KIND_ITEMS)
// Descriptor for calls over ranges: uint32_t fn(Args*, int32_t begin, int32_t end, PelContext*);
// codes discarded. Through the pool every call covers one index, inline one call covers all.
#define KVX_PEL_RANGE_KERNEL(name, Args, fn) \
  KVX_PEL_KERNEL_(name, (&kvx_pel::rangeLoop<Args, fn, false>), (&kvx_pel::rangeThunk<Args, fn>), \
                  KVX_QNL_PEL_KIND_RANGE)
#define KVX_PEL_RANGE_KERNEL_OR(name, Args, fn) \
  KVX_PEL_KERNEL_(name, (&kvx_pel::rangeLoop<Args, fn, true>), (&kvx_pel::rangeThunk<Args, fn>), \
                  KVX_QNL_PEL_KIND_RANGE)

#endif

// Condition: a condition variable bound to a type-0 (reentrant) Lock, with untimed and timed
// waits, over ConditionImpl (a platform condition variable allocated from the Env heap).
#ifndef KVX_QNL_BASE_CONDITION_H
#define KVX_QNL_BASE_CONDITION_H

#include <stdint.h>

#include "base/env.h"
#include "base/lock.h"

struct Condition;

typedef KvxResult (*KvxConditionFn)(Condition* condition);
typedef KvxResult (*KvxConditionAwaitMillisFn)(Condition* condition, int32_t millis);

// An empty slot means the record is not initialised for that operation.
struct Condition {
  Env* env;
  void* impl;  // the platform condition variable
  Lock* lock;  // the owning Lock, whose mutex the waits release
  KvxConditionFn await;
  KvxConditionAwaitMillisFn awaitMillis;
  KvxConditionFn signal;
  KvxConditionFn signalAll;
  KvxConditionFn destroy;
};

KVX_API int32_t kvx_qnl_Condition_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_Condition(Condition* condition, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Condition(Condition* condition);
// The Lock must be an initialised type-0 Lock; any other is refused with 0x80000001.
KVX_API KvxResult kvx_qnl_Condition_init(Condition* condition, Lock* lock);
KVX_API KvxResult kvx_qnl_Condition_recycle(Condition* condition);
// Waits are made with the owning Lock held by the caller.
KVX_API KvxResult kvx_qnl_Condition_await(Condition* condition);
// Waits at most `millis` ms on the monotonic clock; 0x80000080 on expiry, at once for 0 ms
// or less.
KVX_API KvxResult kvx_qnl_Condition_awaitMillis(Condition* condition, int32_t millis);
KVX_API KvxResult kvx_qnl_Condition_signal(Condition* condition);
KVX_API KvxResult kvx_qnl_Condition_signalAll(Condition* condition);

// Expects a Condition whose slots are empty (as kvx_qnl_Condition_init leaves it); refuses
// one still initialised with 0x80000002.
KVX_API int32_t kvx_qnl_ConditionImpl_getBufferSize(void);
KVX_API KvxResult kvx_qnl_ConditionImpl_init(Condition* condition, Lock* lock);

#endif

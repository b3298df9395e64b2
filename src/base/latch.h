// CountDownLatch: a count that threads decrement; waiting threads block until it reaches 0.
#ifndef KVX_QNL_BASE_LATCH_H
#define KVX_QNL_BASE_LATCH_H

#include <stdint.h>

#include "base/condition.h"
#include "base/env.h"
#include "base/lock.h"

struct CountDownLatch {
  Env* env;
  int32_t count;  // changed only by atomic read-modify-write; never below 0
  Lock lock;
  Condition condition;  // bound to lock
};

KVX_API int32_t kvx_qnl_CountDownLatch_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_CountDownLatch(CountDownLatch* latch, Env* env);
KVX_API KvxResult kvx_qnl_destruct_CountDownLatch(CountDownLatch* latch);
KVX_API KvxResult kvx_qnl_CountDownLatch_init(CountDownLatch* latch, int32_t count);
KVX_API KvxResult kvx_qnl_CountDownLatch_recycle(CountDownLatch* latch);
KVX_API KvxResult kvx_qnl_CountDownLatch_await(CountDownLatch* latch);
// Each wait lasts at most `millis` ms (0x80000080 when one expires); with 0 or less it never
// sleeps and keeps testing the count until it reaches 0.
KVX_API KvxResult kvx_qnl_CountDownLatch_awaitMillis(CountDownLatch* latch, int32_t millis);
KVX_API KvxResult kvx_qnl_CountDownLatch_countDown(CountDownLatch* latch);
KVX_API KvxResult kvx_qnl_CountDownLatch_getCount(CountDownLatch* latch, int32_t* out);

#endif

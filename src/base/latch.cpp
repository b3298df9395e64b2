// Count-down latch over a reentrant Lock and its Condition. Waiters test the count again under
// the lock before each wait and the last countDown wakes them under the lock, so no wake-up is
// lost.
#include "base/latch.h"

#include "base/sysutil.h"

#if defined(__arm__)
static_assert(sizeof(CountDownLatch) == 2 * 4 + sizeof(Lock) + sizeof(Condition), "latch layout");
#endif

namespace {

inline int32_t countOf(CountDownLatch* l) { return __atomic_load_n(&l->count, __ATOMIC_SEQ_CST); }

// The Lock goes first: it is the one whose destroy can fail (while held), and then nothing
// has changed.
KvxResult destructMembers(CountDownLatch* l) {
  KvxResult r = kvx_qnl_destruct_Lock(&l->lock);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_destruct_Condition(&l->condition);
}

void reset(CountDownLatch* l, Env* env) {
  __builtin_memset(l, 0, sizeof(*l));
  l->env = env;
  kvx_qnl_construct_Lock(&l->lock, env);
  kvx_qnl_construct_Condition(&l->condition, env);
}

// millis < 0: untimed waits; 0: no wait at all, the count is tested again at once.
KvxResult awaitZero(CountDownLatch* l, int32_t millis) {
  while (countOf(l) >= 1) {
    KvxResult r = kvx_qnl_Lock_lock(&l->lock);
    if (r != KVX_QNL_OK) return r;
    KvxResult w = KVX_QNL_OK;
    bool waited = false;
    if (countOf(l) >= 1 && millis != 0) {
      w = millis < 0 ? kvx_qnl_Condition_await(&l->condition)
                     : kvx_qnl_Condition_awaitMillis(&l->condition, millis);
      waited = true;
    }
    KvxResult u = kvx_qnl_Lock_unlock(&l->lock);
    if (w != KVX_QNL_OK || u != KVX_QNL_OK) return w | u;
    if (!waited) kvx_cpu_relax();
  }
  return KVX_QNL_OK;
}

}  // namespace

KVX_API int32_t kvx_qnl_CountDownLatch_getBufferSize(void) {
  return kvx_qnl_Lock_getBufferSize(KVX_QNL_LOCK_REENTRANT) + kvx_qnl_Condition_getBufferSize();
}

KVX_API KvxResult kvx_qnl_construct_CountDownLatch(CountDownLatch* latch, Env* env) {
  if (latch == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  reset(latch, env);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_CountDownLatch(CountDownLatch* latch) {
  if (latch == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = destructMembers(latch);
  if (r != KVX_QNL_OK) return r;
  __builtin_memset(latch, 0, sizeof(*latch));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_CountDownLatch_recycle(CountDownLatch* latch) {
  if (latch == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = destructMembers(latch);
  if (r != KVX_QNL_OK) return r;
  reset(latch, latch->env);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_CountDownLatch_init(CountDownLatch* latch, int32_t count) {
  if (latch == nullptr || count < 0) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_CountDownLatch_recycle(latch);
  if (r != KVX_QNL_OK) return r;
  __atomic_store_n(&latch->count, count, __ATOMIC_SEQ_CST);
  r = kvx_qnl_Lock_init(&latch->lock, KVX_QNL_LOCK_REENTRANT);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_Condition_init(&latch->condition, &latch->lock);
}

KVX_API KvxResult kvx_qnl_CountDownLatch_await(CountDownLatch* latch) {
  if (latch == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return awaitZero(latch, -1);
}

KVX_API KvxResult kvx_qnl_CountDownLatch_awaitMillis(CountDownLatch* latch, int32_t millis) {
  if (latch == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return awaitZero(latch, millis < 0 ? 0 : millis);
}

// Decrements with a compare-and-swap so that racing calls never take the count below 0; the
// call that takes it from 1 to 0 wakes every waiter.
KVX_API KvxResult kvx_qnl_CountDownLatch_countDown(CountDownLatch* latch) {
  if (latch == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  int32_t c = countOf(latch);
  while (c >= 1 && !__atomic_compare_exchange_n(&latch->count, &c, c - 1, false, __ATOMIC_SEQ_CST,
                                                __ATOMIC_SEQ_CST)) {
  }
  if (c != 1) return KVX_QNL_OK;
  KvxResult r = kvx_qnl_Lock_lock(&latch->lock);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_Condition_signalAll(&latch->condition);
  return r | kvx_qnl_Lock_unlock(&latch->lock);
}

KVX_API KvxResult kvx_qnl_CountDownLatch_getCount(CountDownLatch* latch, int32_t* out) {
  if (latch == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *out = countOf(latch);
  return KVX_QNL_OK;
}

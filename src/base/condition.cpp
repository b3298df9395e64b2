// Condition over a POSIX condition variable on the monotonic clock.
#include "base/condition.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#if defined(__arm__)
static_assert(sizeof(Condition) == 8 * 4, "Condition is eight 32-bit words");
#endif

namespace {

void clearAfterEnv(Condition* c) {
  Env* env = c->env;
  __builtin_memset(c, 0, sizeof(*c));
  c->env = env;
}

// Runs an installed destroy slot and, when it succeeds, empties every word but the Env; a
// failing destroy leaves the record as it was.
KvxResult dropImpl(Condition* c) {
  if (c->destroy) {
    KvxResult r = c->destroy(c);
    if (r != KVX_QNL_OK) return r;
  }
  clearAfterEnv(c);
  return KVX_QNL_OK;
}

bool anySlot(const Condition* c) {
  return c->await || c->awaitMillis || c->signal || c->signalAll || c->destroy;
}

inline pthread_cond_t* condOf(Condition* c) { return static_cast<pthread_cond_t*>(c->impl); }

// The owning Lock is read at each wait: one recycled or re-initialised as a spin Lock since the
// Condition was bound has no mutex to release, and the wait is refused.
KvxResult implAwait(Condition* c) {
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(kvx_lock_platformMutex(c->lock));
  if (m == nullptr) return KVX_QNL_ERROR_STATE;
  return pthread_cond_wait(condOf(c), m) == 0 ? KVX_QNL_OK : KVX_QNL_ERROR_SYSTEM;
}

// The deadline is taken on the monotonic clock (the condition variable is created on it), so
// a change of the system time does not move it.
KvxResult implAwaitMillis(Condition* c, int32_t millis) {
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(kvx_lock_platformMutex(c->lock));
  if (m == nullptr) return KVX_QNL_ERROR_STATE;
  if (millis < 0) millis = 0;
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return KVX_QNL_ERROR_SYSTEM;
  ts.tv_nsec += (long)(millis % 1000) * 1000000L;
  ts.tv_sec += millis / 1000;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_nsec -= 1000000000L;
    ts.tv_sec += 1;
  }
  int r = pthread_cond_timedwait(condOf(c), m, &ts);
  if (r == 0) return KVX_QNL_OK;
  return r == ETIMEDOUT ? KVX_QNL_ERROR_TIMEOUT : KVX_QNL_ERROR_SYSTEM;
}

KvxResult implSignal(Condition* c) {
  return pthread_cond_signal(condOf(c)) == 0 ? KVX_QNL_OK : KVX_QNL_ERROR_SYSTEM;
}

KvxResult implSignalAll(Condition* c) {
  return pthread_cond_broadcast(condOf(c)) == 0 ? KVX_QNL_OK : KVX_QNL_ERROR_SYSTEM;
}

KvxResult implDestroy(Condition* c) {
  pthread_cond_t* cv = condOf(c);
  if (cv == nullptr) return KVX_QNL_OK;
  if (pthread_cond_destroy(cv) != 0) return KVX_QNL_ERROR_SYSTEM;
  KvxResult r = kvx_qnl_Heap2_free(c->env, cv);
  if (r != KVX_QNL_OK) return r;
  c->impl = nullptr;
  return KVX_QNL_OK;
}

}  // namespace

KVX_API int32_t kvx_qnl_ConditionImpl_getBufferSize(void) { return (int32_t)sizeof(pthread_cond_t); }

KVX_API int32_t kvx_qnl_Condition_getBufferSize(void) { return kvx_qnl_ConditionImpl_getBufferSize(); }

KVX_API KvxResult kvx_qnl_ConditionImpl_init(Condition* condition, Lock* lock) {
  if (condition == nullptr || kvx_lock_platformMutex(lock) == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (anySlot(condition)) return KVX_QNL_ERROR_STATE;
  pthread_cond_t* cv =
      static_cast<pthread_cond_t*>(kvx_qnl_Heap2_malloc(condition->env, sizeof(pthread_cond_t)));
  if (cv == nullptr) return KVX_QNL_ERROR_MEMORY;
  pthread_condattr_t attr;
  bool ok = false;
  if (pthread_condattr_init(&attr) == 0) {
    ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(cv, &attr) == 0;
    if (pthread_condattr_destroy(&attr) != 0 && ok) {
      pthread_cond_destroy(cv);
      ok = false;
    }
  }
  if (!ok) return KVX_QNL_ERROR_SYSTEM | kvx_qnl_Heap2_free(condition->env, cv);
  condition->impl = cv;
  condition->lock = lock;
  condition->await = implAwait;
  condition->awaitMillis = implAwaitMillis;
  condition->signal = implSignal;
  condition->signalAll = implSignalAll;
  condition->destroy = implDestroy;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_construct_Condition(Condition* condition, Env* env) {
  if (condition == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  condition->env = env;
  clearAfterEnv(condition);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Condition(Condition* condition) {
  if (condition == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = dropImpl(condition);
  if (r == KVX_QNL_OK) condition->env = nullptr;
  return r;
}

KVX_API KvxResult kvx_qnl_Condition_init(Condition* condition, Lock* lock) {
  if (condition == nullptr || lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Only a reentrant Lock has a mutex to wait with; refuse any other before touching anything.
  if (kvx_lock_platformMutex(lock) == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = dropImpl(condition);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_ConditionImpl_init(condition, lock);
}

KVX_API KvxResult kvx_qnl_Condition_recycle(Condition* condition) {
  if (condition == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!condition->destroy) return KVX_QNL_OK;
  return dropImpl(condition);
}

KVX_API KvxResult kvx_qnl_Condition_await(Condition* condition) {
  if (condition == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!condition->await) return KVX_QNL_ERROR_STATE;
  return condition->await(condition);
}

KVX_API KvxResult kvx_qnl_Condition_awaitMillis(Condition* condition, int32_t millis) {
  if (condition == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!condition->awaitMillis) return KVX_QNL_ERROR_STATE;
  return condition->awaitMillis(condition, millis < 0 ? 0 : millis);
}

KVX_API KvxResult kvx_qnl_Condition_signal(Condition* condition) {
  if (condition == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!condition->signal) return KVX_QNL_ERROR_STATE;
  return condition->signal(condition);
}

// Signalling nobody is harmless: an uninitialised Condition returns 0 here.
KVX_API KvxResult kvx_qnl_Condition_signalAll(Condition* condition) {
  if (condition == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!condition->signalAll) return KVX_QNL_OK;
  return condition->signalAll(condition);
}

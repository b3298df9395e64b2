// Lock over a recursive POSIX mutex or a spin word.
#include "base/lock.h"

#include <errno.h>
#include <pthread.h>

#include "base/sysutil.h"

#if defined(__arm__)
static_assert(sizeof(Lock) == 6 * 4, "Lock is six 32-bit words");
#endif

namespace {

void clearAfterEnv(Lock* lock) {
  Env* env = lock->env;
  __builtin_memset(lock, 0, sizeof(*lock));
  lock->env = env;
}

// Runs an installed destroy slot and, when it succeeds, empties every word but the Env; a
// failing destroy leaves the record as it was.
KvxResult dropImpl(Lock* lock) {
  if (lock->destroy) {
    KvxResult r = lock->destroy(lock);
    if (r != KVX_QNL_OK) return r;
  }
  clearAfterEnv(lock);
  return KVX_QNL_OK;
}

bool anySlot(const Lock* lock) {
  return lock->tryLock || lock->lock || lock->unlock || lock->destroy;
}

// ---- ReentrantLockImpl ----------------------------------------------------------------------

inline pthread_mutex_t* mutexOf(Lock* lock) { return reinterpret_cast<pthread_mutex_t*>(lock->impl); }

KvxResult reentrantTryLock(Lock* lock, uint32_t* acquired) {
  int r = pthread_mutex_trylock(mutexOf(lock));
  if (r == 0) {
    *acquired = 1;
    return KVX_QNL_OK;
  }
  if (r == EBUSY) {
    *acquired = 0;
    return KVX_QNL_OK;
  }
  return KVX_QNL_ERROR_SYSTEM;
}

KvxResult reentrantLock(Lock* lock) {
  return pthread_mutex_lock(mutexOf(lock)) == 0 ? KVX_QNL_OK : KVX_QNL_ERROR_SYSTEM;
}

KvxResult reentrantUnlock(Lock* lock) {
  return pthread_mutex_unlock(mutexOf(lock)) == 0 ? KVX_QNL_OK : KVX_QNL_ERROR_SYSTEM;
}

// A mutex that cannot be destroyed (still held) keeps the record as it was, so the caller may
// try again once it is released.
KvxResult reentrantDestroy(Lock* lock) {
  pthread_mutex_t* m = mutexOf(lock);
  if (m == nullptr) return KVX_QNL_OK;
  if (pthread_mutex_destroy(m) != 0) return KVX_QNL_ERROR_SYSTEM;
  KvxResult r = kvx_qnl_Heap2_free(lock->env, m);
  if (r != KVX_QNL_OK) return r;
  lock->impl = 0;
  return KVX_QNL_OK;
}

// ---- SpinLockImpl ---------------------------------------------------------------------------
// The sequentially consistent compare-and-swap and store are the full barriers after taking and
// before releasing the word, so everything written under the lock reaches the next holder.

KvxResult spinTryLock(Lock* lock, uint32_t* acquired) {
  *acquired = 0;
  if (__atomic_load_n(&lock->impl, __ATOMIC_RELAXED) != 0) return KVX_QNL_OK;
  uintptr_t expected = 0;
  if (__atomic_compare_exchange_n(&lock->impl, &expected, (uintptr_t)1, true, __ATOMIC_SEQ_CST,
                                  __ATOMIC_RELAXED))
    *acquired = 1;
  return KVX_QNL_OK;
}

// Test and test-and-set. The processor's pause hint in the wait gives the core's resources to a
// holder that shares it (a sibling hardware thread, a virtual processor); the lock still never
// yields to the scheduler or sleeps.
KvxResult spinLock(Lock* lock) {
  for (;;) {
    while (__atomic_load_n(&lock->impl, __ATOMIC_RELAXED) != 0) kvx_cpu_relax();
    uintptr_t expected = 0;
    if (__atomic_compare_exchange_n(&lock->impl, &expected, (uintptr_t)1, true, __ATOMIC_SEQ_CST,
                                    __ATOMIC_RELAXED))
      break;
    kvx_cpu_relax();
  }
  return KVX_QNL_OK;
}

KvxResult spinUnlock(Lock* lock) {
  __atomic_store_n(&lock->impl, (uintptr_t)0, __ATOMIC_SEQ_CST);
  return KVX_QNL_OK;
}

}  // namespace

void* kvx_lock_platformMutex(const Lock* lock) {
  if (lock == nullptr || lock->lock != reentrantLock) return nullptr;
  return reinterpret_cast<void*>(lock->impl);
}

KVX_API int32_t kvx_qnl_ReentrantLockImpl_getBufferSize(void) {
  return (int32_t)sizeof(pthread_mutex_t);
}

KVX_API int32_t kvx_qnl_SpinLockImpl_getBufferSize(void) { return 0; }

KVX_API KvxResult kvx_qnl_ReentrantLockImpl_init(Lock* lock) {
  if (lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (anySlot(lock)) return KVX_QNL_ERROR_STATE;
  pthread_mutex_t* m =
      static_cast<pthread_mutex_t*>(kvx_qnl_Heap2_malloc(lock->env, sizeof(pthread_mutex_t)));
  if (m == nullptr) return KVX_QNL_ERROR_MEMORY;
  pthread_mutexattr_t attr;
  bool ok = false;
  if (pthread_mutexattr_init(&attr) == 0) {
    ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
         pthread_mutex_init(m, &attr) == 0;
    if (pthread_mutexattr_destroy(&attr) != 0 && ok) {
      pthread_mutex_destroy(m);
      ok = false;
    }
  }
  if (!ok) return KVX_QNL_ERROR_SYSTEM | kvx_qnl_Heap2_free(lock->env, m);
  lock->impl = reinterpret_cast<uintptr_t>(m);
  lock->tryLock = reentrantTryLock;
  lock->lock = reentrantLock;
  lock->unlock = reentrantUnlock;
  lock->destroy = reentrantDestroy;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_SpinLockImpl_init(Lock* lock) {
  if (lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (anySlot(lock)) return KVX_QNL_ERROR_STATE;
  __atomic_store_n(&lock->impl, (uintptr_t)0, __ATOMIC_SEQ_CST);
  lock->tryLock = spinTryLock;
  lock->lock = spinLock;
  lock->unlock = spinUnlock;
  return KVX_QNL_OK;
}

KVX_API int32_t kvx_qnl_Lock_getBufferSize(int32_t type) {
  switch (type) {
    case KVX_QNL_LOCK_REENTRANT: return kvx_qnl_ReentrantLockImpl_getBufferSize();
    case KVX_QNL_LOCK_SPIN: return kvx_qnl_SpinLockImpl_getBufferSize();
    default: return -1;
  }
}

KVX_API KvxResult kvx_qnl_construct_Lock(Lock* lock, Env* env) {
  if (lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  lock->env = env;
  clearAfterEnv(lock);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Lock(Lock* lock) {
  if (lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = dropImpl(lock);
  if (r == KVX_QNL_OK) lock->env = nullptr;
  return r;
}

KVX_API KvxResult kvx_qnl_Lock_init(Lock* lock, int32_t type) {
  if (lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = dropImpl(lock);
  if (r != KVX_QNL_OK) return r;
  switch (type) {
    case KVX_QNL_LOCK_SPIN: return kvx_qnl_SpinLockImpl_init(lock);
    case KVX_QNL_LOCK_REENTRANT: return kvx_qnl_ReentrantLockImpl_init(lock);
    default: return KVX_QNL_ERROR_UNSUPPORTED;
  }
}

// A spin Lock has no destroy slot and stays usable.
KVX_API KvxResult kvx_qnl_Lock_recycle(Lock* lock) {
  if (lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!lock->destroy) return KVX_QNL_OK;
  return dropImpl(lock);
}

KVX_API KvxResult kvx_qnl_Lock_tryLock(Lock* lock, uint32_t* acquired) {
  if (lock == nullptr || acquired == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!lock->tryLock) return KVX_QNL_ERROR_STATE;
  return lock->tryLock(lock, acquired);
}

KVX_API KvxResult kvx_qnl_Lock_lock(Lock* lock) {
  if (lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!lock->lock) return KVX_QNL_ERROR_STATE;
  return lock->lock(lock);
}

KVX_API KvxResult kvx_qnl_Lock_unlock(Lock* lock) {
  if (lock == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!lock->unlock) return KVX_QNL_ERROR_STATE;
  return lock->unlock(lock);
}

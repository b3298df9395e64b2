// Lock: a mutual-exclusion lock with two interchangeable implementations behind operation
// slots filled by kvx_qnl_Lock_init: type 0, ReentrantLockImpl (a recursive platform mutex
// allocated from the Env heap), and type 1, SpinLockImpl (a lock word inside the record).
#ifndef KVX_QNL_BASE_LOCK_H
#define KVX_QNL_BASE_LOCK_H

#include <stdint.h>

#include "base/env.h"

struct Lock;

typedef KvxResult (*KvxLockTryLockFn)(Lock* lock, uint32_t* acquired);
typedef KvxResult (*KvxLockFn)(Lock* lock);

#define KVX_QNL_LOCK_REENTRANT 0
#define KVX_QNL_LOCK_SPIN 1

// An empty slot means the record is not initialised for that operation.
struct Lock {
  Env* env;
  // ReentrantLockImpl: address of the platform mutex; SpinLockImpl: the lock word itself,
  // 0 free and 1 held.
  uintptr_t impl;
  KvxLockTryLockFn tryLock;
  KvxLockFn lock;
  KvxLockFn unlock;
  KvxLockFn destroy;  // empty for SpinLockImpl
};

KVX_API int32_t kvx_qnl_Lock_getBufferSize(int32_t type);
KVX_API KvxResult kvx_qnl_construct_Lock(Lock* lock, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Lock(Lock* lock);
KVX_API KvxResult kvx_qnl_Lock_init(Lock* lock, int32_t type);
KVX_API KvxResult kvx_qnl_Lock_recycle(Lock* lock);
KVX_API KvxResult kvx_qnl_Lock_tryLock(Lock* lock, uint32_t* acquired);
KVX_API KvxResult kvx_qnl_Lock_lock(Lock* lock);
KVX_API KvxResult kvx_qnl_Lock_unlock(Lock* lock);

// The implementations. Their init expects a Lock whose slots are empty (as kvx_qnl_Lock_init
// leaves it) and refuses one that is still initialised with 0x80000002.
KVX_API int32_t kvx_qnl_ReentrantLockImpl_getBufferSize(void);
KVX_API KvxResult kvx_qnl_ReentrantLockImpl_init(Lock* lock);
KVX_API int32_t kvx_qnl_SpinLockImpl_getBufferSize(void);
KVX_API KvxResult kvx_qnl_SpinLockImpl_init(Lock* lock);

// The platform mutex of an initialised type-0 Lock, or null for any other Lock (spin,
// uninitialised, recycled). Conditions wait on it.
void* kvx_lock_platformMutex(const Lock* lock);

#endif

// Thread over POSIX threads.
#include "base/thread.h"

#include <pthread.h>

#if defined(__arm__)
static_assert(sizeof(Thread) == 6 * 4, "Thread is six 32-bit words");
#endif
static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "the platform thread handle fits a word");

namespace {

// The run result travels through the Thread, not through the pthread return value, so the Thread
// must stay at its address until it is joined.
void* threadMain(void* arg) {
  Thread* t = static_cast<Thread*>(arg);
  t->result = t->run(t->arg);
  return nullptr;
}

// The run result is read only after pthread_join has returned, which orders it after the
// started thread's write.
KvxResult implJoin(Thread* t, uint32_t* result) {
  KvxResult code = KVX_QNL_OK;
  if (t->handle != 0) {
    if (pthread_join(static_cast<pthread_t>(t->handle), nullptr) != 0)
      code = KVX_QNL_ERROR_SYSTEM;
    else
      t->handle = 0;
  } else {
    // Reached when the platform thread is already joined but the slot is still set, as after a
    // destruct that returned a nonzero run result.
    if (result) *result = 0;
    return KVX_QNL_OK;
  }
  if (result)
    *result = t->result;
  else
    code |= t->result;
  return code;
}

// Zeroes the join slot and handle, which marks the Thread as not started, while keeping its
// environment.
void clearAfterEnv(Thread* t) {
  Env* env = t->env;
  __builtin_memset(t, 0, sizeof(*t));
  t->env = env;
}

}  // namespace

KVX_API int32_t kvx_qnl_ThreadImpl_getBufferSize(void) { return 0; }
KVX_API int32_t kvx_qnl_Thread_getBufferSize(void) { return kvx_qnl_ThreadImpl_getBufferSize(); }

// Where pthread_t is 64 bits wide, only its low 32 bits are kept.
KVX_API uint32_t kvx_qnl_ThreadImpl_getId(void) { return (uint32_t)(uintptr_t)pthread_self(); }
KVX_API uint32_t kvx_qnl_Thread_getId(void) { return kvx_qnl_ThreadImpl_getId(); }

KVX_API KvxResult kvx_qnl_ThreadImpl_start(Thread* thread, KvxThreadRunFn run, void* arg) {
  if (thread == nullptr || run == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (thread->join) return KVX_QNL_ERROR_STATE;
  // These fields must be set before pthread_create, because the new thread may read run and arg at
  // once.
  thread->result = 0;
  thread->run = run;
  thread->arg = arg;
  pthread_t h;
  if (pthread_create(&h, nullptr, threadMain, thread) != 0) return KVX_QNL_ERROR_SYSTEM;
  thread->handle = (uintptr_t)h;
  // Set only after a successful create, so a failed start leaves the Thread free to be started
  // again.
  thread->join = implJoin;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_construct_Thread(Thread* thread, Env* env) {
  if (thread == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Stored first because clearAfterEnv reads it back from the Thread.
  thread->env = env;
  clearAfterEnv(thread);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Thread(Thread* thread) {
  if (thread == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (thread->join) {
    // With a null result pointer the run result is part of the code: a run that returns 5 makes
    // destruct return 5 without wiping the Thread. A second destruct then finds handle 0, gets OK
    // and wipes it.
    KvxResult r = thread->join(thread, nullptr);
    if (r != KVX_QNL_OK) return r;
  }
  __builtin_memset(thread, 0, sizeof(*thread));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Thread_start(Thread* thread, KvxThreadRunFn run, void* arg) {
  if (thread == nullptr || run == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (thread->join) return KVX_QNL_ERROR_STATE;
  return kvx_qnl_ThreadImpl_start(thread, run, arg);
}

// A successful platform join empties the join slot whatever the run result, so the Thread can
// be started again.
KVX_API KvxResult kvx_qnl_Thread_join(Thread* thread) {
  if (thread == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!thread->join) return KVX_QNL_OK;
  uint32_t result = 0;
  KvxResult code = thread->join(thread, &result);
  if (code == KVX_QNL_OK) thread->join = nullptr;
  return code | result;
}

KVX_API KvxResult kvx_qnl_Thread_join2(Thread* thread, uint32_t* result) {
  if (thread == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // With nothing to join, *result is left unwritten.
  if (!thread->join) return KVX_QNL_OK;
  KvxResult code = thread->join(thread, result);
  if (code != KVX_QNL_OK) return code;
  thread->join = nullptr;
  return KVX_QNL_OK;
}

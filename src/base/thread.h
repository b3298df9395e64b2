// Thread: one started platform thread and its join, over ThreadImpl. A Thread takes nothing
// from the heap.
#ifndef KVX_QNL_BASE_THREAD_H
#define KVX_QNL_BASE_THREAD_H

#include <stdint.h>

#include "base/env.h"

struct Thread;

// The run function: its code becomes the run result, passed on by join.
typedef uint32_t (*KvxThreadRunFn)(void* arg);
// The join slot: joins the platform thread; the run result goes to *result, or, when `result`
// is null, is OR-ed into the returned code.
typedef KvxResult (*KvxThreadJoinFn)(Thread* thread, uint32_t* result);

struct Thread {
  Env* env;
  KvxThreadJoinFn join;  // set while a thread is started and not yet joined
  uintptr_t handle;      // the platform thread, 0 when there is none to join
  uint32_t result;       // the run result, written by the started thread
  KvxThreadRunFn run;
  void* arg;
};

KVX_API int32_t kvx_qnl_Thread_getBufferSize(void);
KVX_API uint32_t kvx_qnl_Thread_getId(void);
KVX_API KvxResult kvx_qnl_construct_Thread(Thread* thread, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Thread(Thread* thread);
KVX_API KvxResult kvx_qnl_Thread_start(Thread* thread, KvxThreadRunFn run, void* arg);
// Returns the join's code OR-ed with the run result.
KVX_API KvxResult kvx_qnl_Thread_join(Thread* thread);
// Writes the run result to *result and returns the join's own code.
KVX_API KvxResult kvx_qnl_Thread_join2(Thread* thread, uint32_t* result);

KVX_API int32_t kvx_qnl_ThreadImpl_getBufferSize(void);
KVX_API uint32_t kvx_qnl_ThreadImpl_getId(void);
KVX_API KvxResult kvx_qnl_ThreadImpl_start(Thread* thread, KvxThreadRunFn run, void* arg);

#endif

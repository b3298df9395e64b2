// ParallelExecutor: runs small tasks in parallel. A task is a function and a block of argument
// bytes; a caller forks any number of tasks and joins them, receiving the OR of their result
// codes, or executes one function over a range of indices.
//
// Three ways to run, told apart by the record:
// - a null executor runs everything inline in the calling thread;
// - thread mode (no `pel` at init): worker threads of its own take tasks from a bounded task
//   queue and hand them back on a result queue;
// - Pel mode (`pel` set at init): tasks and index ranges run as commands of the Pel.
#ifndef KVX_QNL_BASE_EXECUTOR_H
#define KVX_QNL_BASE_EXECUTOR_H

#include <stdint.h>

#include "base/blockingqueue.h"
#include "base/env.h"
#include "base/pel.h"
#include "base/thread.h"

// A task function receives the task's argument block and returns a result code.
typedef uint32_t (*KvxTaskFn)(void* data);
// An index function of execute: (argument, index, count) -> result code.
typedef uint32_t (*KvxIndexFn)(void* arg, int32_t index, int32_t count);

// The result of a task cancelled by shutdown before it ran, and of fork after shutdown.
#define KVX_QNL_TASK_CANCELLED 0x20000u

// A task record of thread mode: this header, then `size` bytes of argument data, in one heap
// block.
struct ParallelExecutorTask {
  uint32_t result;  // 0 until the task ran; then func's result, or KVX_QNL_TASK_CANCELLED
  KvxTaskFn func;
};

// The argument bytes of a task record.
static inline void* kvx_qnl_ParallelExecutorTask_data(ParallelExecutorTask* task) {
  return (uint8_t*)task + sizeof(ParallelExecutorTask);
}

struct ParallelExecutorPelEntry {
  KvxTaskFn func;
  void* dataCopy;  // heap copy of the argument block
};

// Pel mode: one heap block of this header, `capacity` entries and `capacity` event ids.
struct ParallelExecutorPelTable {
  Pel* pel;
  int32_t capacity;  // twice init's queue capacity
  int32_t count;     // entries claimed (atomic)
  ParallelExecutorPelEntry* entries;
  uint32_t* events;  // 0 for an entry that was not queued
};

struct ParallelExecutor {
  // Parameters: written by the owner between construct and init; init and recycle keep them.
  Env* env;
  int32_t threadCount;         // workers wanted; negative: processors, less one for the caller
  int32_t callerParticipates;  // the joining (executing) thread runs queued tasks too
  int32_t pinThreads;          // pin each worker, and a participating caller, to one CPU
  uint32_t cpuMask;            // CPUs available for pinning; 0: none listed
  uint32_t callerRestoreMask;  // affinity given back to a participating caller; 0: all CPUs
  Pel* pel;                    // non-null at init selects Pel mode

  // State.
  uint32_t shutdown;          // set by shutdown and destruct (atomic)
  int32_t threadCapacity;     // Thread records allocated
  int32_t startedThreads;     // workers started so far
  int32_t runningWorkers;     // atomic
  int32_t outstandingTasks;   // queued in thread mode and not yet collected (atomic)
  LinkedBlockingQueue taskQueue;
  LinkedBlockingQueue resultQueue;
  Thread* threads;
  uint8_t cpuList[32];        // CPU numbers of the set bits of cpuMask, ascending
  int32_t cpuCount;
  uint32_t executeResult;     // atomic OR
  KvxIndexFn executeFunc;
  void* executeArg;
  int32_t executeNext;        // atomic
  int32_t executeCount;
  ParallelExecutorPelTable* pelTasks;  // Pel mode only
};

KVX_API int32_t kvx_qnl_ParallelExecutor_getBufferSize(int32_t threads, int32_t queueCapacity,
                                                      int32_t taskDataSize, int32_t maxTasks);
KVX_API KvxResult kvx_qnl_construct_ParallelExecutor(ParallelExecutor* exec, Env* env);
KVX_API KvxResult kvx_qnl_destruct_ParallelExecutor(ParallelExecutor* exec);
KVX_API KvxResult kvx_qnl_ParallelExecutor_init(ParallelExecutor* exec, int32_t threadCapacity,
                                               int32_t queueCapacity);
KVX_API KvxResult kvx_qnl_ParallelExecutor_recycle(ParallelExecutor* exec);
KVX_API KvxResult kvx_qnl_ParallelExecutor_shutdown(ParallelExecutor* exec);

KVX_API KvxResult kvx_qnl_ParallelExecutor_fork(ParallelExecutor* exec, KvxTaskFn func, void* data,
                                               int32_t size);
KVX_API KvxResult kvx_qnl_ParallelExecutor_fork_v1(ParallelExecutor* exec, ParallelExecutorTask* task);
KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_newTask(ParallelExecutor* exec, KvxTaskFn func,
                                                              const void* data, int32_t size);
KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_newTask_v1(ParallelExecutor* exec,
                                                                 KvxTaskFn func, int32_t size);
KVX_API KvxResult kvx_qnl_ParallelExecutor_deleteTask(ParallelExecutor* exec, ParallelExecutorTask* task);
KVX_API KvxResult kvx_qnl_ParallelExecutor_join2(ParallelExecutor* exec, uint32_t* out);
KVX_API KvxResult kvx_qnl_ParallelExecutor_join(ParallelExecutor* exec);
KVX_API KvxResult kvx_qnl_ParallelExecutor_execute(ParallelExecutor* exec, KvxIndexFn func, void* arg,
                                                  int32_t count, uint32_t* out);

// Thread mode only: queue a finished-by-the-caller task record, or collect a finished one.
KVX_API int32_t kvx_qnl_ParallelExecutor_put(ParallelExecutor* exec, ParallelExecutorTask* task);
KVX_API int32_t kvx_qnl_ParallelExecutor_offer(ParallelExecutor* exec, ParallelExecutorTask* task);
KVX_API int32_t kvx_qnl_ParallelExecutor_offerMillis(ParallelExecutor* exec, ParallelExecutorTask* task,
                                                    int32_t millis);
KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_take(ParallelExecutor* exec);
KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_poll(ParallelExecutor* exec);
KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_pollMillis(ParallelExecutor* exec, int32_t millis);
KVX_API int32_t kvx_qnl_ParallelExecutor_getNumberOfTasks(ParallelExecutor* exec);
KVX_API int32_t kvx_qnl_ParallelExecutor_getNumberOfWaitingTasks(ParallelExecutor* exec);
KVX_API int32_t kvx_qnl_ParallelExecutor_getNumberOfFinishedTasks(ParallelExecutor* exec);

// The entry of every worker thread (argument: the executor); returns 0.
KVX_API uint32_t kvx_qnl_ParallelExecutor_workerMain(void* exec);

// The Pel kernels of Pel mode: a task runs one table entry, func(dataCopy), and its code is
// the command's result; the index kernel calls func(arg, index, count) for each claimed index
// and ORs the codes into its record, so that every index runs even when one fails.
KVX_API const PelKernel kvx_qnl_ParallelExecutor_taskKernel;
KVX_API const PelKernel kvx_qnl_ParallelExecutor_indexKernel;

// Worker count: started threads plus the participating caller (thread mode), or the Pel's
// workers (Pel mode); 1 for a null executor. Execute's default count; forking modules read it
// to decide how many pieces to fork.
int32_t kvx_executor_workerCount(const ParallelExecutor* exec);

// Small functions beside the executor.
KVX_API uint32_t kvx_qnl_concurrent_test_stub(uint32_t x);
KVX_API uint64_t kvx_qnl_concurrent_test_fib(int32_t n);
KVX_API int32_t kvx_qnl_concurrent_test_getTestCancelled(uint32_t x);

#endif

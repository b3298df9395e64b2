// Pel: the parallel execution layer. Worker threads run commands (kernels over a count of
// items, or tasks run once) from a ready queue; callers enqueue commands after other commands,
// get event ids, and wait for them while lending their own thread to the work.
//
// Everything lives inside the record: 512 event slots, 2048 dependency nodes and 256 range
// pairs are fixed pools, so no command allocates. Only the three Locks and two Conditions take
// heap from the Env.
#ifndef KVX_QNL_BASE_PEL_H
#define KVX_QNL_BASE_PEL_H

#include <stdint.h>

#include "base/condition.h"
#include "base/env.h"
#include "base/lock.h"
#include "base/thread.h"

struct Pel;

// ---- kernels -----------------------------------------------------------------------------------

// What a worker loop and an item function receive about the command they run.
struct PelContext {
  Pel* pel;        // the Pel running the command; null when run inline without one
  int32_t worker;  // worker index of the running thread (0 inline)
  int32_t count;   // item count of the command
  uint32_t event;  // event id of the command (0 inline)
};

// Claims item indices by atomic increments of *counter until a claimed index is at least
// `end`, runs the item function on each, and keeps *pinned (0 until the thread's affinity has
// been set to `mask`). See base/pelkernel.h for the loop every kernel uses.
typedef uint32_t (*PelWorkerLoopFn)(PelContext* ctx, void* args, int32_t* counter, int32_t end,
                                    uint32_t mask, int32_t* pinned);
typedef uint32_t (*PelTaskFn)(void* args, PelContext* ctx);                             // kind 0
typedef uint32_t (*PelItemFn)(void* args, int32_t index, PelContext* ctx);              // kind 1
typedef uint32_t (*PelRangeFn)(void* args, int32_t begin, int32_t end, PelContext* ctx);  // kind 2
typedef void (*PelAnyFn)(void);

#define KVX_QNL_PEL_KIND_TASK 0
#define KVX_QNL_PEL_KIND_ITEMS 1
#define KVX_QNL_PEL_KIND_RANGE 2

// A kernel descriptor: constant, one per kernel, in read-only data.
struct PelKernel {
  PelWorkerLoopFn workerLoop;  // required
  PelAnyFn item;               // a PelTaskFn, PelItemFn or PelRangeFn, by kind
  int32_t kind;
};

// ---- parameters and record ---------------------------------------------------------------------

typedef void (*PelHookFn)(uint32_t arg);

struct PelParams {
  int32_t numWorkers;           // workers, caller included when it participates; < 1: processors
  uint32_t affinityMask;        // processors the workers may use; 0: the lowest numWorkers
  uint32_t callerAffinityMask;  // given back to the calling thread after it worked; 0: all
  int32_t callerParticipates;   // the calling thread is worker 0 while it waits
  int32_t pinWorkers;           // each worker on one processor of the CPU list
  int32_t workStealing;         // one shared range with stealing instead of the static split
  int32_t idleWaitMillis;       // a wait with no progress possible fails after this long
  uint32_t hookArg;
  PelHookFn onThreadStart;      // on each worker thread before it works; may be null
  PelHookFn onThreadEnd;        // on each worker thread when it stops; may be null
};

#define KVX_QNL_PEL_SLOTS 512
#define KVX_QNL_PEL_SLOT_MASK 511u
#define KVX_QNL_PEL_NODES 2048
#define KVX_QNL_PEL_RANGES 256
#define KVX_QNL_PEL_MAX_THREADS 16
// Worker indices: the sixteen threads and the participating caller.
#define KVX_QNL_PEL_MAX_WORKERS 17

// The result word of a command that is not complete, and the bit added to the result of a
// command (or part of one) that was not run because something before it failed.
#define KVX_QNL_PEL_EVENT_PENDING 0x10000u
#define KVX_QNL_PEL_SKIPPED 0x20000u

struct PelNode;

// One {begin, end} pair of item indices per worker index while a kernel runs.
struct PelRange {
  int32_t begin;
  int32_t end;
};

// The record of one command.
struct PelEvent {
  uintptr_t next;      // ready-queue link; 1 once taken off the queue
  uint32_t id;         // the event id while busy (low nine bits = slot index); + 1 when freed
  uint32_t result;     // OR of the codes of everything run, and of failed prerequisites
  int32_t refCount;    // references held by callers
  int32_t pending;     // waiting: unfinished prerequisites; running: threads inside
  int32_t count;       // item count, 0 for a task
  PelWorkerLoopFn workerLoop;  // null when there is nothing to run
  void* args;
  PelRange* ranges;    // one pair per worker index while the kernel runs; null run alone
  uintptr_t dependents;  // head of the PelNode list of waiting commands; 1 once complete
  PelNode* dependentsTail;
};

struct PelNode {
  PelNode* next;
  PelEvent* command;
};

struct PelWorkerEntry {
  uint32_t threadId;
  int32_t index;
};

struct Pel {
  PelParams params;  // set by the caller before init
  Env* env;
  uint32_t flags;    // bit 0: initialised
  PelParams active;  // the parameters in force, numWorkers resolved
  PelEvent slots[KVX_QNL_PEL_SLOTS];
  PelEvent stop;     // at the head of the ready queue, makes every worker stop
  PelEvent* queueHead;
  PelEvent* queueTail;
  PelNode* nodeFree;
  PelNode nodes[KVX_QNL_PEL_NODES];
  int32_t rangeFree;  // index of the first pair of the first free block, -1 for none
  PelRange ranges[KVX_QNL_PEL_RANGES];  // a free block's first begin links the next block
  int32_t threadCount;
  int32_t nextTicket;
  uint32_t freeSlots;
  uint32_t nextId;
  uint32_t enqueued;
  uint32_t dequeued;
  uint32_t completed;
  int32_t helperDepth[KVX_QNL_PEL_MAX_WORKERS];
  uint32_t helperOwner[KVX_QNL_PEL_MAX_WORKERS];
  uint8_t cpuList[32];
  Lock eventLock;
  Lock queueLock;
  Lock stealLock;
  Condition workAvailable;  // on the queue lock
  Condition completion;     // on the event lock
  Thread threads[KVX_QNL_PEL_MAX_THREADS];
  PelWorkerEntry workerTable[KVX_QNL_PEL_MAX_THREADS];
  int32_t registered;
  // Threads inside a command, counted from entry until the command's completion is done; a
  // wait times out only when this is 0 and nothing runnable is queued.
  int32_t busy;
  // Per worker index, the affinity mask the thread running under it last set for a command
  // (0: not known), so a command with the same mask does not set it again.
  uint32_t helperMask[KVX_QNL_PEL_MAX_WORKERS];
  // Bumped whenever a command is appended to the ready queue; idle threads watch it (and the
  // completed count) for a few microseconds before they sleep.
  uint32_t readySeq;
};

// ---- record, parameters, workers ---------------------------------------------------------------

KVX_API int32_t kvx_qnl_Pel_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_Pel(Pel* pel, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Pel(Pel* pel);
KVX_API KvxResult kvx_qnl_Pel_resetParams(PelParams* params);
KVX_API KvxResult kvx_qnl_Pel_getParams(Pel* pel, PelParams* out);
KVX_API int32_t kvx_qnl_Pel_getNumberOfWorkers(Pel* pel);
KVX_API KvxResult kvx_qnl_Pel_init(Pel* pel);
KVX_API KvxResult kvx_qnl_Pel_recycle(Pel* pel);

// ---- commands and events -----------------------------------------------------------------------

// Runs a kernel over `count` items and waits for it; returns the command's result (the OR of
// the worker loops' codes) OR-ed with any failure of the enqueue, wait or release. With a null
// or uninitialised Pel the items run in the calling thread.
KVX_API KvxResult kvx_qnl_Pel_execute(Pel* pel, const PelKernel* kernel, void* args, int32_t count);
// Queue a kernel (or a one-shot task) after the listed events and store its event id in
// *outEvent (may be null) without waiting. With a null or uninitialised Pel it runs at once in
// the calling thread and *outEvent is 0.
KVX_API KvxResult kvx_qnl_Pel_enqueueKernel(Pel* pel, const PelKernel* kernel, void* args,
                                            int32_t count, int32_t nWait, const uint32_t* waitList,
                                            uint32_t* outEvent);
KVX_API KvxResult kvx_qnl_Pel_enqueueTask(Pel* pel, const PelKernel* kernel, void* args,
                                          int32_t nWait, const uint32_t* waitList,
                                          uint32_t* outEvent);
KVX_API KvxResult kvx_qnl_Pel_waitForEvents(Pel* pel, int32_t n, const uint32_t* list);
KVX_API KvxResult kvx_qnl_Pel_finish(Pel* pel);
KVX_API KvxResult kvx_qnl_Pel_retainEvent(Pel* pel, uint32_t id);
KVX_API KvxResult kvx_qnl_Pel_releaseEvent(Pel* pel, uint32_t id);
KVX_API KvxResult kvx_qnl_Pel_getEventInfo(Pel* pel, uint32_t id, uint32_t param, uint32_t* out);
KVX_API KvxResult kvx_qnl_Pel_getEventProfilingInfo(Pel* pel, uint32_t id, uint32_t param,
                                                    uint64_t* out);

// Runs a kernel in the calling thread with a context {null, 0, count, 0}: kind 0 once, kind 1
// on every index with the codes OR-ed, kind 2 once over [0, count).
KvxResult kvx_pel_runInline(const PelKernel* kernel, void* args, int32_t count);

// The static split of `count` items over `workers` pairs: consecutive ranges from 0, the
// remainder spread evenly (10 over 4: [0,2) [2,5) [5,7) [7,10)).
void kvx_pel_splitStatic(PelRange* pairs, int32_t workers, int32_t count);

// The Env of a context's Pel, or null inline.
static inline Env* kvx_pel_envOf(const PelContext* ctx) {
  return ctx != nullptr && ctx->pel != nullptr ? ctx->pel->env : nullptr;
}

#endif

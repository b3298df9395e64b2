// ParallelExecutor: inline path, thread mode over two blocking queues, and Pel mode.
//
// Thread mode: `taskQueue` carries task records, the execute marker (the executor's own
// address, one per index of an execute) and the stop marker to the workers; `resultQueue`
// carries finished records and markers back. The queues are the only channels between the
// controlling thread and the workers, so their locks order every record and field handed over.
//
// Every task record and every execute marker that enters a queue is accounted for exactly once
// before the call that owns it returns: a record by join (or take/poll), a marker by execute.
#include "base/executor.h"

#include "base/pelkernel.h"
#include "base/sysutil.h"

#if defined(__arm__)
static_assert(sizeof(ParallelExecutorTask) == 8, "task header is two words");
static_assert(sizeof(Thread) == 24, "a Thread is six words");
#endif

namespace {

// A private constant whose address is never a task record or an executor.
const uint32_t kStopMarkerObject = 0x5701u;
inline uintptr_t stopMarker() { return (uintptr_t)&kStopMarkerObject; }
inline uintptr_t executeMarker(const ParallelExecutor* ex) { return (uintptr_t)ex; }

inline int32_t loadI(const int32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
inline void storeI(int32_t* p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
inline int32_t addI(int32_t* p, int32_t v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }

inline bool isShutdown(const ParallelExecutor* ex) {
  return __atomic_load_n(&ex->shutdown, __ATOMIC_SEQ_CST) != 0;
}
inline void setShutdown(ParallelExecutor* ex, uint32_t v) {
  __atomic_store_n(&ex->shutdown, v, __ATOMIC_SEQ_CST);
}

inline ParallelExecutorTask* asTask(uintptr_t item) { return (ParallelExecutorTask*)item; }

struct Params {
  Env* env;
  int32_t threadCount, callerParticipates, pinThreads;
  uint32_t cpuMask, callerRestoreMask;
  Pel* pel;
};

Params saveParams(const ParallelExecutor* ex) {
  return Params{ex->env, ex->threadCount, ex->callerParticipates, ex->pinThreads,
                ex->cpuMask, ex->callerRestoreMask, ex->pel};
}

void restoreParams(ParallelExecutor* ex, const Params& p) {
  ex->env = p.env;
  ex->threadCount = p.threadCount;
  ex->callerParticipates = p.callerParticipates;
  ex->pinThreads = p.pinThreads;
  ex->cpuMask = p.cpuMask;
  ex->callerRestoreMask = p.callerRestoreMask;
  ex->pel = p.pel;
}

// Clears the record, keeps `env` and constructs both queues.
KvxResult resetRecord(ParallelExecutor* ex, Env* env) {
  __builtin_memset(ex, 0, sizeof(*ex));
  ex->env = env;
  KvxResult r = kvx_qnl_construct_LinkedBlockingQueue(&ex->taskQueue, env);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_construct_LinkedBlockingQueue(&ex->resultQueue, env);
}

// ---- thread mode: workers ---------------------------------------------------

int32_t workerLimit(ParallelExecutor* ex) {
  const int32_t caller = ex->callerParticipates ? 1 : 0;
  int32_t wanted = ex->threadCount;
  if (wanted < 0) wanted = kvx_qnl_Syscall_getNumberOfProcessors(ex->env) - caller;
  int32_t limit = ex->startedThreads > wanted ? ex->startedThreads : wanted;
  if (limit > ex->threadCapacity) limit = ex->threadCapacity;
  const int32_t room = kvx_qnl_LinkedBlockingQueue_getCapacity(&ex->taskQueue) - caller;
  if (limit > room) limit = room;
  return limit;
}

// Starts workers up to the limit; the first failing start ends the loop with its code.
KvxResult startWorkers(ParallelExecutor* ex) {
  const int32_t limit = workerLimit(ex);
  while (ex->startedThreads < limit) {
    KvxResult r = kvx_qnl_Thread_start(&ex->threads[ex->startedThreads],
                                       kvx_qnl_ParallelExecutor_workerMain, ex);
    if (r != KVX_QNL_OK) return r;
    ++ex->startedThreads;
  }
  return KVX_QNL_OK;
}

void pinToOrdinal(const ParallelExecutor* ex, int32_t ordinal) {
  const int32_t cpu = ex->cpuCount > 0 ? ex->cpuList[ordinal % ex->cpuCount] : ordinal;
  const uint32_t mask = cpu >= 0 && cpu < 32 ? 1u << cpu : 0u;
  (void)kvx_qnl_Syscall_setThreadAffinityMask(ex->env, mask);  // a failure leaves it unpinned
}

// One index of the running execute, wherever a marker is met.
void runIndex(ParallelExecutor* ex) {
  const int32_t index = addI(&ex->executeNext, 1);
  const uint32_t code = ex->executeFunc(ex->executeArg, index, ex->executeCount);
  __atomic_fetch_or(&ex->executeResult, code, __ATOMIC_SEQ_CST);
}

// Runs one item taken from taskQueue: a task record or the execute marker.
void runItem(ParallelExecutor* ex, uintptr_t item) {
  if (item == executeMarker(ex)) {
    runIndex(ex);
  } else {
    ParallelExecutorTask* task = asTask(item);
    task->result = task->func(kvx_qnl_ParallelExecutorTask_data(task));
  }
}

// What a worker does with an item once shutdown is set: a record is cancelled; the marker's
// index does not run, and execute's result says so.
void cancelItem(ParallelExecutor* ex, uintptr_t item) {
  if (item == executeMarker(ex))
    __atomic_fetch_or(&ex->executeResult, KVX_QNL_TASK_CANCELLED, __ATOMIC_SEQ_CST);
  else
    asTask(item)->result = KVX_QNL_TASK_CANCELLED;
}

// A task record that will never reach join: it is freed and no longer counted.
KvxResult dropRecord(ParallelExecutor* ex, uintptr_t item) {
  addI(&ex->outstandingTasks, -1);
  return kvx_qnl_Heap2_free(ex->env, asTask(item));
}

// Moves every record still waiting in taskQueue to resultQueue as cancelled. A record that
// does not fit is freed and uncounted (so join does not wait for it) and reported with 0x80000002.
KvxResult cancelQueued(ParallelExecutor* ex) {
  KvxResult r = KVX_QNL_OK;
  for (uintptr_t item; (item = kvx_qnl_LinkedBlockingQueue_poll(&ex->taskQueue)) != 0;) {
    if (item == stopMarker()) {  // the workers are stopping: leave it for them
      kvx_qnl_LinkedBlockingQueue_put(&ex->taskQueue, item);
      break;
    }
    cancelItem(ex, item);
    if (kvx_qnl_LinkedBlockingQueue_offer(&ex->resultQueue, item)) continue;
    r |= KVX_QNL_ERROR_STATE;
    if (item != executeMarker(ex)) r |= dropRecord(ex, item);
  }
  return r;
}

// The participating caller's part: pin, run what taskQueue holds and hand each item on, then
// give back the caller's affinity. `settle` receives each item that resultQueue refused.
template <typename Settle>
void callerRunQueued(ParallelExecutor* ex, Settle settle) {
  if (ex->pinThreads)
    (void)kvx_qnl_Syscall_setThreadAffinityMask(
        ex->env, ex->cpuCount > 0 ? 1u << ex->cpuList[0] : 1u);
  for (uintptr_t item; (item = kvx_qnl_LinkedBlockingQueue_poll(&ex->taskQueue)) != 0;) {
    if (item == stopMarker()) {  // not ours: leave it for the workers
      kvx_qnl_LinkedBlockingQueue_put(&ex->taskQueue, item);
      break;
    }
    runItem(ex, item);
    if (!kvx_qnl_LinkedBlockingQueue_offer(&ex->resultQueue, item) && !settle(item)) break;
  }
  if (ex->pinThreads)
    (void)kvx_qnl_Syscall_setThreadAffinityMask(
        ex->env, ex->callerRestoreMask ? ex->callerRestoreMask : 0xFFFFFFFFu);
}

// ---- thread mode: operations ------------------------------------------------

KvxResult initThreads(ParallelExecutor* ex, int32_t threadCapacity, int32_t queueCapacity) {
  ex->threadCapacity = threadCapacity;
  storeI(&ex->runningWorkers, ex->callerParticipates ? 1 : 0);
  storeI(&ex->outstandingTasks, 0);
  KvxResult r = kvx_qnl_LinkedBlockingQueue_init(&ex->taskQueue, queueCapacity);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_LinkedBlockingQueue_init(&ex->resultQueue, queueCapacity);
  if (r != KVX_QNL_OK) return r;
  ex->cpuCount = 0;
  for (int32_t bit = 0; bit < 32; ++bit)
    if (ex->cpuMask & (1u << bit)) ex->cpuList[ex->cpuCount++] = (uint8_t)bit;

  const uint64_t bytes = (uint64_t)threadCapacity * sizeof(Thread);
  Thread* threads = bytes > 0xFFFFFFFFu ? nullptr
                                        : static_cast<Thread*>(kvx_qnl_Heap2_malloc(ex->env, (uint32_t)bytes));
  if (!threads) return KVX_QNL_ERROR_MEMORY;
  __builtin_memset(threads, 0, (uint32_t)bytes);
  for (int32_t i = 0; i < threadCapacity; ++i) {
    r = kvx_qnl_construct_Thread(&threads[i], ex->env);
    if (r != KVX_QNL_OK) return r | kvx_qnl_Heap2_free(ex->env, threads);
  }
  ex->threads = threads;

  const KvxResult start = startWorkers(ex);
  if (start == KVX_QNL_OK) return KVX_QNL_OK;
  // Stop the workers that did start, and give everything back.
  r = start;
  kvx_qnl_LinkedBlockingQueue_put(&ex->taskQueue, stopMarker());
  for (int32_t i = 0; i < ex->startedThreads; ++i) {
    KvxResult j = kvx_qnl_Thread_join(&ex->threads[i]);
    if (j != KVX_QNL_OK) {
      r |= j;
      break;
    }
  }
  ex->startedThreads = 0;
  const uintptr_t first = kvx_qnl_LinkedBlockingQueue_poll(&ex->taskQueue);
  const uintptr_t second = kvx_qnl_LinkedBlockingQueue_poll(&ex->taskQueue);
  if (first != stopMarker() || second != 0) r |= KVX_QNL_ERROR_STATE;
  for (int32_t i = 0; i < threadCapacity; ++i) r |= kvx_qnl_destruct_Thread(&ex->threads[i]);
  r |= kvx_qnl_Heap2_free(ex->env, ex->threads);
  ex->threads = nullptr;
  return r;
}

KvxResult joinThreads(ParallelExecutor* ex, uint32_t* out) {
  uint32_t acc = 0;
  KvxResult r = KVX_QNL_OK;
  if (ex->callerParticipates) {
    // A record the caller ran but resultQueue cannot take is collected here at once.
    callerRunQueued(ex, [&](uintptr_t item) {
      if (item == executeMarker(ex)) return true;
      acc |= asTask(item)->result;
      r |= dropRecord(ex, item);
      return r == KVX_QNL_OK;
    });
    if (r != KVX_QNL_OK) {
      if (out) *out = acc;
      return r;
    }
  }
  if (loadI(&ex->outstandingTasks) < 1) {
    if (out) *out = acc;
    return KVX_QNL_OK;
  }
  for (;;) {
    const uintptr_t item = kvx_qnl_LinkedBlockingQueue_take(&ex->resultQueue);
    if (item == 0) {
      r = KVX_QNL_ERROR_ARGUMENT;
      break;
    }
    if (item == executeMarker(ex)) continue;  // not a record of ours
    acc |= asTask(item)->result;
    const KvxResult f = kvx_qnl_Heap2_free(ex->env, asTask(item));
    const int32_t before = addI(&ex->outstandingTasks, -1);
    if (f != KVX_QNL_OK) {
      r = f;
      break;
    }
    if (before <= 1) break;
  }
  if (out) *out = acc;
  return r;
}

// Settles one item met while execute drains: a marker ends one pending index; a record (an
// execute mixed with outstanding forks) is dropped and reported.
KvxResult settleDrained(ParallelExecutor* ex, uintptr_t item, int32_t* pending) {
  if (item == executeMarker(ex)) {
    --*pending;
    return KVX_QNL_OK;
  }
  if (item == stopMarker()) return KVX_QNL_ERROR_STATE;
  return KVX_QNL_ERROR_STATE | dropRecord(ex, item);
}

KvxResult executeThreads(ParallelExecutor* ex, KvxIndexFn func, void* arg, int32_t count,
                         uint32_t* out) {
  if (!ex->threads) {  // not initialised
    if (out) *out = 0;
    return KVX_QNL_ERROR_STATE;
  }
  KvxResult r = startWorkers(ex);
  __atomic_store_n(&ex->executeResult, 0u, __ATOMIC_SEQ_CST);
  ex->executeFunc = func;
  ex->executeArg = arg;
  storeI(&ex->executeNext, 0);
  ex->executeCount = count >= 1 ? count : kvx_executor_workerCount(ex);

  // Markers queued and not yet seen again: every one is accounted for before returning, so no
  // index function runs after execute has returned.
  int32_t pending = 0;
  bool failed = false;
  for (int32_t i = 0; i < ex->executeCount; ++i) {
    if (!kvx_qnl_LinkedBlockingQueue_offer(&ex->taskQueue, executeMarker(ex))) {
      r |= KVX_QNL_ERROR_STATE;
      failed = true;
      break;
    }
    ++pending;
  }
  if (!failed && ex->callerParticipates) {
    callerRunQueued(ex, [&](uintptr_t item) {
      r |= KVX_QNL_ERROR_STATE | settleDrained(ex, item, &pending);
      failed = true;
      return false;
    });
  }
  while (!failed && pending > 0) {
    const uintptr_t item = kvx_qnl_LinkedBlockingQueue_take(&ex->resultQueue);
    if (item == 0) {
      r |= KVX_QNL_ERROR_STATE;
      break;
    }
    if (item != executeMarker(ex)) failed = true;
    r |= settleDrained(ex, item, &pending);
  }
  // Empty both queues. Markers still held by workers come back through resultQueue.
  for (uintptr_t item; (item = kvx_qnl_LinkedBlockingQueue_poll(&ex->taskQueue)) != 0;)
    r |= settleDrained(ex, item, &pending);
  while (pending > 0) {
    const uintptr_t item = kvx_qnl_LinkedBlockingQueue_take(&ex->resultQueue);
    if (item == 0) {
      r |= KVX_QNL_ERROR_STATE;
      break;
    }
    r |= settleDrained(ex, item, &pending);
  }
  for (uintptr_t item; (item = kvx_qnl_LinkedBlockingQueue_poll(&ex->resultQueue)) != 0;)
    r |= settleDrained(ex, item, &pending);
  if (out) *out = __atomic_load_n(&ex->executeResult, __ATOMIC_SEQ_CST);
  return r;
}

KvxResult destructThreads(ParallelExecutor* ex) {
  KvxResult r = KVX_QNL_OK;
  setShutdown(ex, 1);
  r |= cancelQueued(ex);
  uint32_t word = 0;
  r |= joinThreads(ex, &word);
  r |= word;
  if (!kvx_qnl_LinkedBlockingQueue_put(&ex->taskQueue, stopMarker())) r |= KVX_QNL_ERROR_STATE;
  for (int32_t i = 0; i < ex->startedThreads; ++i) {
    const KvxResult j = kvx_qnl_Thread_join(&ex->threads[i]);
    if (j != KVX_QNL_OK) return r | j | KVX_QNL_ERROR_STATE;
  }
  ex->startedThreads = 0;
  // Exactly the stop marker is left.
  uintptr_t item = kvx_qnl_LinkedBlockingQueue_poll(&ex->taskQueue);
  if (item != stopMarker()) r |= KVX_QNL_ERROR_STATE;
  while (item != 0) {
    if (item != stopMarker() && item != executeMarker(ex)) r |= dropRecord(ex, item);
    item = kvx_qnl_LinkedBlockingQueue_poll(&ex->taskQueue);
    if (item != 0) r |= KVX_QNL_ERROR_STATE;
  }
  for (int32_t i = 0; i < ex->threadCapacity; ++i) r |= kvx_qnl_destruct_Thread(&ex->threads[i]);
  const KvxResult f = kvx_qnl_Heap2_free(ex->env, ex->threads);
  r |= f;
  if (!KVX_QNL_FAILED(f)) ex->threads = nullptr;
  if (ex->callerParticipates && addI(&ex->runningWorkers, -1) != 1) r |= KVX_QNL_ERROR_STATE;
  return r;
}

// ---- Pel mode -----------------------------------------------------------------

// The record an execute hands to the index kernel.
struct IndexRecord {
  KvxIndexFn func;
  void* arg;
  uint32_t result;  // OR of the index codes (atomic)
};

uint32_t runEntry(ParallelExecutorPelEntry* entry, PelContext*) {
  return entry->func(entry->dataCopy);
}

uint32_t runIndexOf(IndexRecord* rec, int32_t index, PelContext* ctx) {
  __atomic_fetch_or(&rec->result, rec->func(rec->arg, index, ctx->count), __ATOMIC_SEQ_CST);
  return 0;
}

KvxResult initPel(ParallelExecutor* ex, int32_t queueCapacity) {
  const uint64_t capacity = 2u * (uint64_t)queueCapacity;
  const uint64_t bytes = sizeof(ParallelExecutorPelTable) +
                         capacity * (sizeof(ParallelExecutorPelEntry) + sizeof(uint32_t));
  if (bytes > 0xFFFFFFFFu) return KVX_QNL_ERROR_MEMORY;
  uint8_t* block = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(ex->env, (uint32_t)bytes));
  if (!block) return KVX_QNL_ERROR_MEMORY;
  __builtin_memset(block, 0, (uint32_t)bytes);
  ParallelExecutorPelTable* table = reinterpret_cast<ParallelExecutorPelTable*>(block);
  table->pel = ex->pel;
  table->capacity = (int32_t)capacity;
  table->entries = reinterpret_cast<ParallelExecutorPelEntry*>(block + sizeof(*table));
  table->events = reinterpret_cast<uint32_t*>(table->entries + capacity);
  ex->pelTasks = table;
  return KVX_QNL_OK;
}

KvxResult forkPel(ParallelExecutor* ex, KvxTaskFn func, const void* data, int32_t size) {
  ParallelExecutorPelTable* t = ex->pelTasks;
  int32_t i = loadI(&t->count);
  do {
    if (i >= t->capacity) return KVX_QNL_ERROR_STATE;
  } while (!__atomic_compare_exchange_n(&t->count, &i, i + 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
  // Until the entry has an event it is skipped by join: a failed copy or enqueue stays
  // claimed, but nobody waits for it.
  ParallelExecutorPelEntry* e = &t->entries[i];
  t->events[i] = 0;
  e->func = func;
  e->dataCopy = kvx_qnl_Heap2_malloc(ex->env, (uint32_t)size);
  if (!e->dataCopy) return KVX_QNL_ERROR_MEMORY;
  if (size > 0) __builtin_memcpy(e->dataCopy, data, (uint32_t)size);
  const KvxResult r = kvx_qnl_Pel_enqueueTask(t->pel, &kvx_qnl_ParallelExecutor_taskKernel, e, 0,
                                              nullptr, &t->events[i]);
  if (t->events[i] == 0) {  // refused, or run at once by a Pel that is not running
    const KvxResult f = kvx_qnl_Heap2_free(ex->env, e->dataCopy);
    e->dataCopy = nullptr;
    return r | f;
  }
  return r;
}

KvxResult joinPel(ParallelExecutor* ex, uint32_t* out) {
  ParallelExecutorPelTable* t = ex->pelTasks;
  uint32_t acc = 0;
  KvxResult r = KVX_QNL_OK;
  for (int32_t i = 0; i < loadI(&t->count); ++i) {
    const uint32_t event = t->events[i];
    if (event != 0) {
      uint32_t status = 0;
      r = kvx_qnl_Pel_waitForEvents(t->pel, 1, &event);
      if (r == KVX_QNL_OK) r = kvx_qnl_Pel_getEventInfo(t->pel, event, 0, &status);
      if (r == KVX_QNL_OK) {
        acc |= status;
        r = kvx_qnl_Pel_releaseEvent(t->pel, event);
      }
      if (r != KVX_QNL_OK) break;  // count unchanged: a later join takes up from here
      t->events[i] = 0;
    }
    ParallelExecutorPelEntry* e = &t->entries[i];
    if (e->dataCopy) {
      r = kvx_qnl_Heap2_free(ex->env, e->dataCopy);
      if (r != KVX_QNL_OK) break;
      e->dataCopy = nullptr;
    }
  }
  if (r == KVX_QNL_OK) storeI(&t->count, 0);
  if (out) *out = acc;
  return r;
}

KvxResult executePel(ParallelExecutor* ex, KvxIndexFn func, void* arg, int32_t count, uint32_t* out) {
  Pel* pel = ex->pelTasks->pel;
  if (count < 1) count = kvx_qnl_Pel_getNumberOfWorkers(pel);
  IndexRecord rec = {func, arg, 0};
  uint32_t event = 0;
  KvxResult r = kvx_qnl_Pel_enqueueKernel(pel, &kvx_qnl_ParallelExecutor_indexKernel, &rec, count, 0,
                                          nullptr, &event);
  uint32_t status = 0;
  if (event != 0) {  // else refused, or run at once by a Pel that is not running
    KvxResult w = kvx_qnl_Pel_waitForEvents(pel, 1, &event);
    // After a failed wait the kernel may still run on `rec`: the event is kept.
    if (w != KVX_QNL_OK) {
      if (out) *out = __atomic_load_n(&rec.result, __ATOMIC_SEQ_CST);
      return r | w;
    }
    if (out) r |= kvx_qnl_Pel_getEventInfo(pel, event, 0, &status);
    r |= kvx_qnl_Pel_releaseEvent(pel, event);
  }
  if (out) *out = status | __atomic_load_n(&rec.result, __ATOMIC_SEQ_CST);
  return r;
}

// ---- task records -----------------------------------------------------------

ParallelExecutorTask* allocTask(ParallelExecutor* ex, KvxTaskFn func, int32_t size) {
  const uint32_t bytes = (uint32_t)sizeof(ParallelExecutorTask) + (uint32_t)size;
  ParallelExecutorTask* task = static_cast<ParallelExecutorTask*>(kvx_qnl_Heap2_malloc(ex->env, bytes));
  if (!task) return nullptr;
  __builtin_memset(task, 0, bytes);
  task->func = func;
  return task;
}

// Thread-mode fork of a record; *accepted tells whether taskQueue took it.
KvxResult queueTask(ParallelExecutor* ex, ParallelExecutorTask* task, bool* accepted) {
  *accepted = false;
  if (!ex->threads) return KVX_QNL_ERROR_STATE;  // not initialised: no worker would take it
  const KvxResult start = startWorkers(ex);
  addI(&ex->outstandingTasks, 1);
  *accepted = kvx_qnl_LinkedBlockingQueue_offer(&ex->taskQueue, (uintptr_t)task) != 0;
  if (*accepted) return start;
  addI(&ex->outstandingTasks, -1);
  return start | KVX_QNL_ERROR_STATE;
}

// put, offer and offerMillis: the queue's own insert, counted while the record is queued.
template <typename Insert>
int32_t handOver(ParallelExecutor* ex, ParallelExecutorTask* task, Insert insert) {
  if (!ex || !task || ex->pelTasks || !ex->threads) return 0;
  addI(&ex->outstandingTasks, 1);
  const int32_t stored = insert(&ex->taskQueue, (uintptr_t)task);
  if (!stored) addI(&ex->outstandingTasks, -1);
  return stored;
}

template <typename Remove>
ParallelExecutorTask* collect(ParallelExecutor* ex, Remove remove) {
  if (!ex || ex->pelTasks) return nullptr;
  const uintptr_t item = remove(&ex->resultQueue);
  if (item) addI(&ex->outstandingTasks, -1);
  return asTask(item);
}

}  // namespace

KVX_PEL_TASK(kvx_qnl_ParallelExecutor_taskKernel, ParallelExecutorPelEntry, runEntry);
KVX_PEL_ITEMS_KERNEL(kvx_qnl_ParallelExecutor_indexKernel, IndexRecord, runIndexOf);

// ---- interface ----------------------------------------------------------------

int32_t kvx_executor_workerCount(const ParallelExecutor* exec) {
  if (!exec) return 1;
  if (exec->pelTasks) return kvx_qnl_Pel_getNumberOfWorkers(exec->pelTasks->pel);
  return exec->startedThreads + (exec->callerParticipates ? 1 : 0);
}

KVX_API int32_t kvx_qnl_ParallelExecutor_getBufferSize(int32_t threads, int32_t queueCapacity,
                                                      int32_t taskDataSize, int32_t maxTasks) {
  if (threads < 1 || queueCapacity < 1 || taskDataSize < 0 || maxTasks < 0) return -1;
  const int32_t queue = kvx_qnl_LinkedBlockingQueue_getBufferSize(queueCapacity);
  if (queue < 0) return -1;
  const uint64_t total = (uint64_t)maxTasks * ((uint64_t)taskDataSize + sizeof(ParallelExecutorTask)) +
                         (uint64_t)threads * sizeof(Thread) + 2u * (uint64_t)queue;
  return total > 0x7FFFFFFFu ? -1 : (int32_t)total;
}

KVX_API KvxResult kvx_qnl_construct_ParallelExecutor(ParallelExecutor* exec, Env* env) {
  if (!exec) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = resetRecord(exec, env);
  if (r != KVX_QNL_OK) return r;
  exec->threadCount = -1;
  exec->callerParticipates = 0;
  exec->pinThreads = 1;
  exec->cpuMask = 0;
  exec->callerRestoreMask = 0;
  exec->pel = nullptr;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_ParallelExecutor(ParallelExecutor* exec) {
  if (!exec) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = KVX_QNL_OK;
  if (exec->threads) r |= destructThreads(exec);
  if (exec->pelTasks) {
    // Entries still forked are joined first: their commands point into the table.
    setShutdown(exec, 1);
    uint32_t word = 0;
    const KvxResult j = joinPel(exec, &word);
    if (j != KVX_QNL_OK) return r | j | word;
    r |= word;
  }
  KvxResult q = kvx_qnl_destruct_LinkedBlockingQueue(&exec->taskQueue);
  if (q != KVX_QNL_OK) return r | q;
  q = kvx_qnl_destruct_LinkedBlockingQueue(&exec->resultQueue);
  if (q != KVX_QNL_OK) return r | q;
  if (exec->pelTasks) {
    q = kvx_qnl_Heap2_free(exec->env, exec->pelTasks);
    if (KVX_QNL_FAILED(q)) return r | q;
    exec->pelTasks = nullptr;
    if (q != KVX_QNL_OK) return r | q;
  }
  __builtin_memset(exec, 0, sizeof(*exec));
  return r;
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_init(ParallelExecutor* exec, int32_t threadCapacity,
                                               int32_t queueCapacity) {
  if (!exec || threadCapacity < 1 || queueCapacity < 1) return KVX_QNL_ERROR_ARGUMENT;
  if (exec->threadCount == 0 && !exec->callerParticipates) return KVX_QNL_ERROR_ARGUMENT;
  // As recycle: back to the constructed state with the same parameters.
  KvxResult r = kvx_qnl_ParallelExecutor_recycle(exec);
  if (r != KVX_QNL_OK) return r;
  setShutdown(exec, 0);
  if (exec->pel) return initPel(exec, queueCapacity);
  return initThreads(exec, threadCapacity, queueCapacity);
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_recycle(ParallelExecutor* exec) {
  if (!exec) return KVX_QNL_ERROR_ARGUMENT;
  const Params params = saveParams(exec);
  // Codes without the failure bit (tasks cancelled on the way) do not stop it.
  KvxResult r = kvx_qnl_destruct_ParallelExecutor(exec);
  if (KVX_QNL_FAILED(r)) return r;
  r = resetRecord(exec, params.env);
  if (r != KVX_QNL_OK) return r;
  restoreParams(exec, params);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_shutdown(ParallelExecutor* exec) {
  if (!exec) return KVX_QNL_ERROR_ARGUMENT;
  setShutdown(exec, 1);
  if (exec->pelTasks) return KVX_QNL_OK;
  return cancelQueued(exec);
}

KVX_API uint32_t kvx_qnl_ParallelExecutor_workerMain(void* arg) {
  ParallelExecutor* ex = static_cast<ParallelExecutor*>(arg);
  const int32_t ordinal = addI(&ex->runningWorkers, 1);
  if (ex->pinThreads) pinToOrdinal(ex, ordinal);
  uint32_t code = KVX_QNL_OK;
  for (;;) {
    const uintptr_t item = kvx_qnl_LinkedBlockingQueue_take(&ex->taskQueue);
    if (item == stopMarker()) {
      kvx_qnl_LinkedBlockingQueue_put(&ex->taskQueue, item);  // for every other worker
      break;
    }
    if (item == 0) {  // the queue failed: nothing more can reach this worker
      code = KVX_QNL_ERROR_STATE;
      break;
    }
    if (isShutdown(ex))
      cancelItem(ex, item);
    else
      runItem(ex, item);
    kvx_qnl_LinkedBlockingQueue_put(&ex->resultQueue, item);
    if (ex->pinThreads) pinToOrdinal(ex, ordinal);
  }
  addI(&ex->runningWorkers, -1);
  return code;
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_fork(ParallelExecutor* exec, KvxTaskFn func, void* data,
                                               int32_t size) {
  if (!func || (!data && size != 0)) return KVX_QNL_ERROR_ARGUMENT;
  if (!exec) return func(data);
  // The record is sizeof(header) + size bytes: a negative size would copy outside it.
  if (size < 0) return KVX_QNL_ERROR_ARGUMENT;
  if (isShutdown(exec)) return KVX_QNL_TASK_CANCELLED;
  if (exec->pelTasks) return forkPel(exec, func, data, size);
  ParallelExecutorTask* task = allocTask(exec, func, size);
  if (!task) return KVX_QNL_ERROR_MEMORY;
  if (size > 0) __builtin_memcpy(kvx_qnl_ParallelExecutorTask_data(task), data, (uint32_t)size);
  bool accepted = false;
  KvxResult r = queueTask(exec, task, &accepted);
  if (!accepted) r |= kvx_qnl_Heap2_free(exec->env, task);
  return r;
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_fork_v1(ParallelExecutor* exec, ParallelExecutorTask* task) {
  if (!exec || !task) return KVX_QNL_ERROR_ARGUMENT;
  if (exec->pelTasks) return KVX_QNL_ERROR_UNSUPPORTED;
  bool accepted = false;
  return queueTask(exec, task, &accepted);
}

KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_newTask(ParallelExecutor* exec, KvxTaskFn func,
                                                              const void* data, int32_t size) {
  if (!exec || !func || (!data && size != 0) || size < 0 || exec->pelTasks) return nullptr;
  ParallelExecutorTask* task = allocTask(exec, func, size);
  if (task && size > 0) __builtin_memcpy(kvx_qnl_ParallelExecutorTask_data(task), data, (uint32_t)size);
  return task;
}

KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_newTask_v1(ParallelExecutor* exec,
                                                                 KvxTaskFn func, int32_t size) {
  if (!exec || !func || size < 0 || exec->pelTasks) return nullptr;
  return allocTask(exec, func, size);
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_deleteTask(ParallelExecutor* exec, ParallelExecutorTask* task) {
  if (!exec || !task) return KVX_QNL_ERROR_ARGUMENT;
  if (exec->pelTasks) return KVX_QNL_ERROR_UNSUPPORTED;
  return kvx_qnl_Heap2_free(exec->env, task);
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_join2(ParallelExecutor* exec, uint32_t* out) {
  if (!exec) {
    if (out) *out = 0;
    return KVX_QNL_OK;
  }
  if (exec->pelTasks) return joinPel(exec, out);
  return joinThreads(exec, out);
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_join(ParallelExecutor* exec) {
  uint32_t word = 0;
  const KvxResult r = kvx_qnl_ParallelExecutor_join2(exec, &word);
  return r | word;
}

KVX_API KvxResult kvx_qnl_ParallelExecutor_execute(ParallelExecutor* exec, KvxIndexFn func, void* arg,
                                                  int32_t count, uint32_t* out) {
  if (!func) return KVX_QNL_ERROR_ARGUMENT;
  if (!exec) {
    const int32_t n = count > 1 ? count : 1;
    uint32_t acc = 0;
    for (int32_t i = 0; i < n; ++i) acc |= func(arg, i, n);
    if (out) *out = acc;
    return KVX_QNL_OK;
  }
  if (exec->pelTasks) return executePel(exec, func, arg, count, out);
  return executeThreads(exec, func, arg, count, out);
}

KVX_API int32_t kvx_qnl_ParallelExecutor_put(ParallelExecutor* exec, ParallelExecutorTask* task) {
  return handOver(exec, task, kvx_qnl_LinkedBlockingQueue_put);
}

KVX_API int32_t kvx_qnl_ParallelExecutor_offer(ParallelExecutor* exec, ParallelExecutorTask* task) {
  return handOver(exec, task, kvx_qnl_LinkedBlockingQueue_offer);
}

KVX_API int32_t kvx_qnl_ParallelExecutor_offerMillis(ParallelExecutor* exec, ParallelExecutorTask* task,
                                                    int32_t millis) {
  return handOver(exec, task, [millis](LinkedBlockingQueue* q, uintptr_t item) {
    return kvx_qnl_LinkedBlockingQueue_offerMillis(q, item, millis);
  });
}

KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_take(ParallelExecutor* exec) {
  return collect(exec, kvx_qnl_LinkedBlockingQueue_take);
}

KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_poll(ParallelExecutor* exec) {
  return collect(exec, kvx_qnl_LinkedBlockingQueue_poll);
}

KVX_API ParallelExecutorTask* kvx_qnl_ParallelExecutor_pollMillis(ParallelExecutor* exec, int32_t millis) {
  return collect(exec, [millis](LinkedBlockingQueue* q) {
    return kvx_qnl_LinkedBlockingQueue_pollMillis(q, millis);
  });
}

KVX_API int32_t kvx_qnl_ParallelExecutor_getNumberOfTasks(ParallelExecutor* exec) {
  if (!exec || exec->pelTasks) return -1;
  return loadI(&exec->outstandingTasks);
}

KVX_API int32_t kvx_qnl_ParallelExecutor_getNumberOfWaitingTasks(ParallelExecutor* exec) {
  if (!exec || exec->pelTasks) return -1;
  return kvx_qnl_LinkedBlockingQueue_size(&exec->taskQueue);
}

KVX_API int32_t kvx_qnl_ParallelExecutor_getNumberOfFinishedTasks(ParallelExecutor* exec) {
  if (!exec || exec->pelTasks) return -1;
  return kvx_qnl_LinkedBlockingQueue_size(&exec->resultQueue);
}

KVX_API uint32_t kvx_qnl_concurrent_test_stub(uint32_t x) { return x; }

KVX_API uint64_t kvx_qnl_concurrent_test_fib(int32_t n) {
  if (n <= 1) return 1;
  return kvx_qnl_concurrent_test_fib(n - 2) + kvx_qnl_concurrent_test_fib(n - 1);
}

KVX_API int32_t kvx_qnl_concurrent_test_getTestCancelled(uint32_t x) { return x != 0 ? 1 : 0; }

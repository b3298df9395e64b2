// Pel: worker threads, the ready queue, event slots and waits.
//
// Locks. The event lock guards slots, ids, reference counts, dependency lists, the node pool
// and the counters of enqueued and completed commands; the queue lock guards the ready queue,
// `pending` of a command while it runs, the range pool and the dequeued count. Where both are
// held the event lock is taken first, everywhere: a command is appended to the queue with the
// event lock held (so a waiter that looks at the queue under the event lock sees every command
// that has become ready), and the last thread out of a command releases the queue lock before it
// completes the command under the event lock. The steal lock is only ever held alone.
//
// Waits. A waiting thread with a worker index runs queued commands itself while its events are
// not all taken; otherwise it sleeps on the completion condition, which every completion, every
// freed slot and every end of a lent run signals. A wait gives up with 0x80000080 only when a
// full idle wait passed and no progress is possible: nothing runnable is queued and no thread is
// inside any command (`busy`). It never returns while an awaited command is being run.
#include "base/pel.h"

#include "base/sysutil.h"

#if defined(__arm__)
static_assert(sizeof(PelParams) == 10 * 4, "PelParams is ten 32-bit words");
static_assert(sizeof(PelKernel) == 3 * 4, "PelKernel is three words");
static_assert(sizeof(PelContext) == 4 * 4, "PelContext is four words");
static_assert(sizeof(PelEvent) == 11 * 4, "an event slot is eleven words");
static_assert(sizeof(PelNode) == 2 * 4, "a dependency node is two words");
#endif

namespace {

constexpr uint32_t kInitialised = 1u;
constexpr uintptr_t kTaken = 1;     // `next` of a command taken off the queue
constexpr uintptr_t kComplete = 1;  // `dependents` of a complete command
constexpr uint32_t kAllProcessors = 0xFFFFFFFFu;
constexpr uint32_t kNoThread = 0;

template <typename T>
inline T ld(const T* p) {
  return __atomic_load_n(p, __ATOMIC_RELAXED);
}
template <typename T>
inline void st(T* p, T v) {
  __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

inline bool isInitialised(const Pel* pel) {
  return (__atomic_load_n(&pel->flags, __ATOMIC_ACQUIRE) & kInitialised) != 0;
}

inline PelEvent* slotOf(Pel* pel, uint32_t id) { return &pel->slots[id & KVX_QNL_PEL_SLOT_MASK]; }

// The slot holds exactly this id (and so is busy with it).
inline bool holds(const PelEvent* e, uint32_t id) { return id != 0 && ld(&e->id) == id; }

inline bool isComplete(const PelEvent* e) { return e->dependents == kComplete; }

inline bool slotBusy(const Pel* pel, const PelEvent* e) {
  return (ld(&e->id) & KVX_QNL_PEL_SLOT_MASK) == (uint32_t)(e - pel->slots);
}

// The two locks are held only for a few loads and stores, while up to seventeen threads may
// want them at once after a command is queued: a thread tries for a short while before it
// blocks, so that a held lock hands over without a sleep and a wake-up.
KvxResult lockSpinning(Lock* lock) {
  for (int i = 0; i < 128; ++i) {
    uint32_t got = 0;
    KvxResult r = kvx_qnl_Lock_tryLock(lock, &got);
    if (r != KVX_QNL_OK || got) return r;
    kvx_cpu_relax();
  }
  return kvx_qnl_Lock_lock(lock);
}

inline KvxResult lockE(Pel* pel) { return lockSpinning(&pel->eventLock); }
inline KvxResult unlockE(Pel* pel) { return kvx_qnl_Lock_unlock(&pel->eventLock); }
inline KvxResult lockQ(Pel* pel) { return lockSpinning(&pel->queueLock); }
inline KvxResult unlockQ(Pel* pel) { return kvx_qnl_Lock_unlock(&pel->queueLock); }

inline bool participates(const Pel* pel) { return pel->active.callerParticipates != 0; }

// Affinity of a worker index for kernels: its processor when pinned, else the workers' mask
// (0: leave it).
inline uint32_t kernelMask(const Pel* pel, int32_t index) {
  if (pel->active.pinWorkers) return 1u << (pel->cpuList[index & 31] & 31);
  return pel->active.affinityMask;
}

// Affinity for tasks: the workers' mask; when there is none, all processors unless the
// workers are pinned (then it is left).
inline uint32_t taskMask(const Pel* pel) {
  if (pel->active.affinityMask != 0) return pel->active.affinityMask;
  return pel->active.pinWorkers ? 0u : kAllProcessors;
}

// Heap bytes a request takes: the 8-byte block header, rounded to 16.
uint32_t heapBlockBytes(int32_t request) {
  if (request <= 0) return 0;
  uint32_t n = ((uint32_t)request + 8u + 15u) & ~15u;
  return n < 16u ? 16u : n;
}

void setDefaults(PelParams* p) {
  p->numWorkers = 0;
  p->affinityMask = 0;
  p->callerAffinityMask = 0;
  p->callerParticipates = 1;
  p->pinWorkers = 0;
  p->workStealing = 0;
  p->idleWaitMillis = 3000;
}

// ---- pools -------------------------------------------------------------------------------------

void resetPools(Pel* pel) {
  for (uint32_t s = 0; s < KVX_QNL_PEL_SLOTS; ++s) {
    PelEvent* e = &pel->slots[s];
    __builtin_memset(e, 0, sizeof(*e));
    st(&e->id, s + 1u);
  }
  __builtin_memset(&pel->stop, 0, sizeof(pel->stop));
  pel->nextId = 0;
  pel->freeSlots = KVX_QNL_PEL_SLOTS;
  for (int32_t i = 0; i < KVX_QNL_PEL_NODES; ++i) {
    pel->nodes[i].next = i + 1 < KVX_QNL_PEL_NODES ? &pel->nodes[i + 1] : nullptr;
    pel->nodes[i].command = nullptr;
  }
  pel->nodeFree = &pel->nodes[0];
  int32_t w = pel->active.numWorkers;
  int32_t blocks = KVX_QNL_PEL_RANGES / w;
  __builtin_memset(pel->ranges, 0, sizeof(pel->ranges));
  for (int32_t b = 0; b < blocks; ++b) pel->ranges[b * w].begin = b + 1 < blocks ? (b + 1) * w : -1;
  pel->rangeFree = blocks > 0 ? 0 : -1;
  pel->queueHead = nullptr;
  pel->queueTail = nullptr;
  st(&pel->enqueued, 0u);
  st(&pel->dequeued, 0u);
  st(&pel->completed, 0u);
  st(&pel->readySeq, 0u);
  for (int32_t i = 0; i < KVX_QNL_PEL_MAX_WORKERS; ++i) {
    pel->helperDepth[i] = 0;
    pel->helperOwner[i] = kNoThread;
    pel->helperMask[i] = 0;
  }
  st(&pel->busy, 0);
}

// Queue lock held. A queue that becomes non-empty wakes every idle worker.
KvxResult appendReady(Pel* pel, PelEvent* cmd) {
  KvxResult r = KVX_QNL_OK;
  st(&cmd->next, (uintptr_t)0);
  if (pel->queueHead == nullptr) {
    r = kvx_qnl_Condition_signalAll(&pel->workAvailable);
    pel->queueHead = cmd;
  } else {
    st(&pel->queueTail->next, (uintptr_t)cmd);
  }
  pel->queueTail = cmd;
  __atomic_fetch_add(&pel->readySeq, 1u, __ATOMIC_RELEASE);
  return r;
}

// Queue lock held.
void takeHead(Pel* pel) {
  PelEvent* h = pel->queueHead;
  pel->queueHead = (PelEvent*)ld(&h->next);
  if (pel->queueHead == nullptr) pel->queueTail = nullptr;
  st(&h->next, kTaken);
  st(&pel->dequeued, ld(&pel->dequeued) + 1u);
}

inline bool runnable(const Pel* pel) {
  return pel->queueHead != nullptr && pel->queueHead != &pel->stop;
}

// Before a thread sleeps it watches, without any lock, for a command to become ready or
// complete for a short while: back-to-back kernels then hand over without a sleep and a wake-up.
constexpr int64_t kSpinNanos = 20000;
void spinWhileIdle(Pel* pel, uint32_t readySeq, uint32_t completed) {
  int64_t until = kvx_qnl_Env_getTick(pel->env) + kSpinNanos;
  for (uint32_t n = 1;; ++n) {
    if (__atomic_load_n(&pel->readySeq, __ATOMIC_ACQUIRE) != readySeq ||
        __atomic_load_n(&pel->completed, __ATOMIC_ACQUIRE) != completed)
      return;
    kvx_cpu_relax();
    if ((n & 31u) == 0 && kvx_qnl_Env_getTick(pel->env) >= until) return;
  }
}

// Event lock held.
void freeSlot(Pel* pel, PelEvent* e) {
  st(&e->id, ld(&e->id) + 1u);
  ++pel->freeSlots;
}

// Event lock held; takes the queue lock for dependents that become ready.
KvxResult complete(Pel* pel, PelEvent* cmd) {
  KvxResult r = KVX_QNL_OK;
  bool queueHeld = false;
  PelNode* first = (PelNode*)cmd->dependents;
  for (PelNode* n = first; n != nullptr; n = n->next) {
    PelEvent* d = n->command;
    d->result |= cmd->result;
    if (--d->pending == 0) {
      if (!queueHeld) {
        r |= lockQ(pel);
        queueHeld = true;
      }
      r |= appendReady(pel, d);
    }
  }
  if (queueHeld) r |= unlockQ(pel);
  if (first != nullptr) {
    cmd->dependentsTail->next = pel->nodeFree;
    pel->nodeFree = first;
  }
  cmd->dependents = kComplete;
  cmd->dependentsTail = nullptr;
  st(&pel->completed, pel->completed + 1u);
  r |= kvx_qnl_Condition_signalAll(&pel->completion);
  if (cmd->refCount == 0) freeSlot(pel, cmd);
  return r;
}

// ---- running commands --------------------------------------------------------------------------

struct RunStats {
  int32_t ran;         // commands run (entered) by this thread
  bool maskSet;        // the thread's affinity was set by a command
};

// Sets the thread's affinity for a command unless the same mask is known to be in force;
// returns the pinned flag for the worker loop.
int32_t applyMask(Pel* pel, int32_t index, uint32_t mask, RunStats* stats) {
  if (mask == 0) return 1;
  if (pel->helperMask[index] == mask) return 1;
  KvxResult r = kvx_qnl_Syscall_setThreadAffinityMask(pel->env, mask);
  stats->maskSet = true;
  pel->helperMask[index] = r == KVX_QNL_OK ? mask : 0u;
  return r == KVX_QNL_OK ? 1 : 0;
}

// Work stealing: the own pair first, then halves of the fullest other pair.
uint32_t runStealing(Pel* pel, PelEvent* cmd, PelContext* ctx, int32_t index, uint32_t mask,
                     int32_t* pinned) {
  PelRange* pairs = cmd->ranges;
  int32_t w = pel->active.numWorkers;
  int32_t count = cmd->count;
  PelRange* own = &pairs[index];
  uint32_t code = 0;
  if (ld(&own->begin) < ld(&own->end))
    code |= cmd->workerLoop(ctx, cmd->args, &own->begin, ld(&own->end), mask, pinned);
  __atomic_store_n(&own->begin, count, __ATOMIC_SEQ_CST);
  for (;;) {
    int32_t victim = -1;
    int64_t most = 0;
    for (int32_t j = 1; j < w; ++j) {
      int32_t k = index + j < w ? index + j : index + j - w;
      int64_t left = (int64_t)ld(&pairs[k].end) - (int64_t)ld(&pairs[k].begin);
      if (left > most) {
        most = left;
        victim = k;
      }
    }
    if (victim < 0) break;
    KvxResult r = kvx_qnl_Lock_lock(&pel->stealLock);
    if (r != KVX_QNL_OK) return code | r;
    PelRange* v = &pairs[victim];
    int32_t e = ld(&v->end);
    int32_t b = __atomic_load_n(&v->begin, __ATOMIC_SEQ_CST);
    int32_t mid = 0;
    bool stolen = false;
    for (int tries = 0; tries < 3 && b < e; ++tries) {
      mid = (int32_t)(((int64_t)b + (int64_t)e + 1) / 2);
      if (__atomic_compare_exchange_n(&v->begin, &b, mid, false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_SEQ_CST)) {
        stolen = true;
        break;
      }
    }
    if (stolen) {
      // End first, then begin, both sequentially consistent: a scan never sees the new begin
      // with the old end.
      __atomic_store_n(&own->end, mid, __ATOMIC_SEQ_CST);
      __atomic_store_n(&own->begin, b, __ATOMIC_SEQ_CST);
    }
    r = kvx_qnl_Lock_unlock(&pel->stealLock);
    if (r != KVX_QNL_OK) return code | r;
    if (stolen) {
      code |= cmd->workerLoop(ctx, cmd->args, &own->begin, mid, mask, pinned);
      __atomic_store_n(&own->begin, count, __ATOMIC_SEQ_CST);
    }
  }
  return code;
}

// Queue lock held, a runnable command at the head; returns with the queue lock held again.
KvxResult runHead(Pel* pel, int32_t index, RunStats* stats) {
  PelEvent* cmd = pel->queueHead;
  int32_t w = pel->active.numWorkers;
  KvxResult r = KVX_QNL_OK;
  bool first = cmd->pending == 0;
  ++cmd->pending;
  __atomic_fetch_add(&pel->busy, 1, __ATOMIC_RELAXED);
  ++stats->ran;
  bool willRun = cmd->workerLoop != nullptr && cmd->result == 0;
  if (first) {
    cmd->ranges = nullptr;
    if (cmd->count == 0) {
      takeHead(pel);  // a task runs on one thread only
    } else if (willRun) {
      int32_t b = pel->rangeFree;
      if (b < 0) {
        takeHead(pel);  // no range block free: this thread runs every item alone
      } else {
        PelRange* pairs = &pel->ranges[b];
        pel->rangeFree = pairs[0].begin;
        cmd->ranges = pairs;
        int32_t count = cmd->count;
        if (pel->active.workStealing) {
          for (int32_t k = 0; k < w; ++k) {
            st(&pairs[k].begin, 0);
            st(&pairs[k].end, k == 0 ? count : 0);
          }
        } else {
          kvx_pel_splitStatic(pairs, w, count);
        }
      }
    }
  }
  if (cmd->workerLoop == nullptr) {
    // nothing to run
  } else if (cmd->result != 0) {
    cmd->result |= KVX_QNL_PEL_SKIPPED;
  } else {
    PelRange* pairs = cmd->ranges;
    r = unlockQ(pel);
    if (r != KVX_QNL_OK) return r;
    PelContext ctx = {pel, index, cmd->count, ld(&cmd->id)};
    uint32_t mask = cmd->count == 0 ? taskMask(pel) : kernelMask(pel, index);
    int32_t pinned = applyMask(pel, index, mask, stats);
    uint32_t code = 0;
    if (cmd->count == 0 || pairs == nullptr) {
      int32_t counter = 0;
      code = cmd->workerLoop(&ctx, cmd->args, &counter, cmd->count == 0 ? 1 : cmd->count, mask,
                             &pinned);
    } else if (pel->active.workStealing) {
      code = runStealing(pel, cmd, &ctx, index, mask, &pinned);
    } else {
      for (int32_t j = 0; j < w; ++j) {
        int32_t k = index + j < w ? index + j : index + j - w;
        PelRange* p = &pairs[k];
        if (ld(&p->begin) < p->end)
          code |= cmd->workerLoop(&ctx, cmd->args, &p->begin, p->end, mask, &pinned);
      }
    }
    r = lockQ(pel);
    if (r != KVX_QNL_OK) return r;
    cmd->result |= code;
  }
  if (pel->queueHead == cmd) takeHead(pel);
  if (--cmd->pending > 0) {
    __atomic_fetch_sub(&pel->busy, 1, __ATOMIC_RELAXED);
    return KVX_QNL_OK;
  }
  // The last thread out: nobody can enter any more (the command is off the queue).
  if (cmd->ranges != nullptr) {
    cmd->ranges[0].begin = pel->rangeFree;
    pel->rangeFree = (int32_t)(cmd->ranges - pel->ranges);
    cmd->ranges = nullptr;
  }
  r = unlockQ(pel);
  if (r != KVX_QNL_OK) return r;
  r = lockE(pel);
  if (r != KVX_QNL_OK) return r;
  r = complete(pel, cmd);
  __atomic_fetch_sub(&pel->busy, 1, __ATOMIC_RELAXED);
  r |= unlockE(pel);
  return r | lockQ(pel);
}

// What a lending thread runs towards, and what a wait waits for.
enum LimitKind { kLimitOne, kLimitList, kLimitAll };
struct Limit {
  LimitKind kind;
  int32_t n;
  const uint32_t* list;
};

// Queue lock held: the lending thread has done its share.
bool lendDone(Pel* pel, const Limit& lim, const RunStats& stats) {
  switch (lim.kind) {
    case kLimitOne:
      return stats.ran >= 1;
    case kLimitAll:
      return ld(&pel->dequeued) == ld(&pel->enqueued);
    case kLimitList:
      for (int32_t i = 0; i < lim.n; ++i) {
        const PelEvent* e = slotOf(pel, lim.list[i]);
        if (holds(e, lim.list[i]) && ld(&e->next) != kTaken) return false;
      }
      return true;
  }
  return true;
}

// Event lock held: the wait is over.
bool waitDone(Pel* pel, const Limit& lim) {
  switch (lim.kind) {
    case kLimitOne:
      return pel->freeSlots > 0;
    case kLimitAll:
      return pel->completed == ld(&pel->enqueued);
    case kLimitList:
      for (int32_t i = 0; i < lim.n; ++i) {
        const PelEvent* e = slotOf(pel, lim.list[i]);
        if (holds(e, lim.list[i]) && !isComplete(e)) return false;
      }
      return true;
  }
  return true;
}

// Runs queued commands under a worker index until the limit is reached or nothing runnable is
// left. No lock held on entry or exit.
KvxResult lend(Pel* pel, int32_t index, const Limit& lim, RunStats* stats) {
  KvxResult r = lockQ(pel);
  if (r != KVX_QNL_OK) return r;
  while (!lendDone(pel, lim, *stats) && runnable(pel)) {
    r = runHead(pel, index, stats);
    if (r != KVX_QNL_OK) return r;
  }
  return unlockQ(pel);
}

int32_t findWorker(const Pel* pel, uint32_t tid) {
  int32_t lo = 0, hi = pel->threadCount;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    uint32_t t = pel->workerTable[mid].threadId;
    if (t == tid) return pel->workerTable[mid].index;
    if (t < tid) lo = mid + 1;
    else hi = mid;
  }
  return -1;
}

// Event lock held on entry and on return. Lends the calling thread while it has a worker
// index and runnable work is queued, else sleeps on the completion condition; returns 0 when
// the limit's wait is over or the Pel stops, 0x80000080 on a real stall.
KvxResult waitUntil(Pel* pel, const Limit& lim) {
  uint32_t tid = kvx_qnl_Thread_getId();
  int32_t worker = findWorker(pel, tid);
  int32_t index = worker >= 0 ? worker : (participates(pel) ? 0 : -1);
  // A thread that is not a worker and is not already lending (a nested wait inside a command it
  // runs) gives its affinity back when the wait ends.
  bool outermost = worker < 0 && index >= 0 &&
                   !(pel->helperDepth[index] > 0 && pel->helperOwner[index] == tid);
  uint32_t outerMask = index >= 0 && !outermost ? pel->helperMask[index] : 0u;
  bool maskSet = false;
  bool spun = false;
  KvxResult r = KVX_QNL_OK;
  for (;;) {
    if (waitDone(pel, lim) || !isInitialised(pel)) break;
    if (index >= 0 && (pel->helperDepth[index] == 0 || pel->helperOwner[index] == tid)) {
      r = lockQ(pel);
      if (r != KVX_QNL_OK) break;
      bool work = runnable(pel);
      r = unlockQ(pel);
      if (r != KVX_QNL_OK) break;
      if (work) {
        if (pel->helperDepth[index]++ == 0) {
          pel->helperOwner[index] = tid;
          if (outermost) pel->helperMask[index] = 0;  // unknown: the caller may have changed it
        }
        r = unlockE(pel);
        if (r != KVX_QNL_OK) break;
        RunStats stats = {0, false};
        KvxResult lr = lend(pel, index, lim, &stats);
        maskSet |= stats.maskSet;
        r = lockE(pel);
        if (r != KVX_QNL_OK) break;
        if (--pel->helperDepth[index] == 0) {
          // A mask set under this index since the lend began, by this wait or by waits nested in
          // the commands it ran.
          if (pel->helperMask[index] != 0) maskSet = true;
          pel->helperOwner[index] = kNoThread;
          // Someone else waiting to lend under this index may now.
          r = kvx_qnl_Condition_signalAll(&pel->completion);
        }
        r |= lr;
        if (r != KVX_QNL_OK) break;
        continue;
      }
    }
    int32_t idle = pel->active.idleWaitMillis;
    if (!spun) {
      uint32_t seq = ld(&pel->readySeq), done = pel->completed;
      if ((r = unlockE(pel)) != KVX_QNL_OK) break;
      spinWhileIdle(pel, seq, done);
      if ((r = lockE(pel)) != KVX_QNL_OK) break;
      spun = true;
      continue;
    }
    spun = false;
    r = kvx_qnl_Condition_awaitMillis(&pel->completion, idle < 1 ? 1 : idle);
    if (r == KVX_QNL_ERROR_TIMEOUT) {
      if (waitDone(pel, lim) || !isInitialised(pel)) {
        r = KVX_QNL_OK;
        break;
      }
      KvxResult q = lockQ(pel);
      if (q != KVX_QNL_OK) {
        r = q;
        break;
      }
      bool stalled = !runnable(pel) && ld(&pel->busy) == 0;
      q = unlockQ(pel);
      if (q != KVX_QNL_OK) {
        r = q;
        break;
      }
      if (stalled) break;
      r = KVX_QNL_OK;
    } else if (r != KVX_QNL_OK) {
      break;
    }
  }
  // Give the thread its affinity back, on every way out.
  if (outermost) {
    if (maskSet || pel->active.pinWorkers || pel->active.affinityMask != 0) {
      uint32_t m = pel->active.callerAffinityMask;
      kvx_qnl_Syscall_setThreadAffinityMask(pel->env, m != 0 ? m : kAllProcessors);
    }
  } else if (index >= 0 && maskSet && outerMask != 0) {
    // Back to the mask of the command this thread was running when it began to wait.
    kvx_qnl_Syscall_setThreadAffinityMask(pel->env, outerMask);
    pel->helperMask[index] = outerMask;
  }
  return r;
}

// ---- worker threads ----------------------------------------------------------------------------

uint32_t workerLoop(Pel* pel, int32_t index) {
  uint32_t own = kernelMask(pel, index);
  if (own != 0 &&
      kvx_qnl_Syscall_setThreadAffinityMask(pel->env, own) == KVX_QNL_OK)
    pel->helperMask[index] = own;
  KvxResult r = lockQ(pel);
  if (r != KVX_QNL_OK) return r;
  RunStats stats = {0, false};
  bool spun = false;
  for (;;) {
    PelEvent* head = pel->queueHead;
    if (head == &pel->stop) break;
    if (head != nullptr) {
      r = runHead(pel, index, &stats);
      spun = false;
    } else if (!spun) {
      uint32_t seq = ld(&pel->readySeq);
      if ((r = unlockQ(pel)) != KVX_QNL_OK) return r;
      spinWhileIdle(pel, seq, ld(&pel->completed));
      r = lockQ(pel);
      spun = true;
    } else {
      r = kvx_qnl_Condition_await(&pel->workAvailable);
      spun = false;
    }
    if (r != KVX_QNL_OK) break;
  }
  KvxResult u = unlockQ(pel);
  return r != KVX_QNL_OK ? r : u;
}

uint32_t workerMain(void* arg) {
  Pel* pel = static_cast<Pel*>(arg);
  int32_t index = __atomic_fetch_add(&pel->nextTicket, 1, __ATOMIC_RELAXED);
  int32_t entry = participates(pel) ? index - 1 : index;
  pel->workerTable[entry].threadId = kvx_qnl_Thread_getId();
  pel->workerTable[entry].index = index;
  __atomic_fetch_add(&pel->registered, 1, __ATOMIC_RELEASE);
  if (pel->active.onThreadStart) pel->active.onThreadStart(pel->active.hookArg);
  uint32_t code = workerLoop(pel, index);
  if (pel->active.onThreadEnd) pel->active.onThreadEnd(pel->active.hookArg);
  return code;
}

// Recycles the conditions, then the locks; the first failure is returned.
KvxResult recycleSync(Pel* pel) {
  KvxResult r;
  if ((r = kvx_qnl_Condition_recycle(&pel->completion)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Condition_recycle(&pel->workAvailable)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Lock_recycle(&pel->stealLock)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Lock_recycle(&pel->queueLock)) != KVX_QNL_OK) return r;
  return kvx_qnl_Lock_recycle(&pel->eventLock);
}

KvxResult initSync(Pel* pel) {
  KvxResult r;
  if ((r = kvx_qnl_Lock_init(&pel->eventLock, KVX_QNL_LOCK_REENTRANT)) != KVX_QNL_OK ||
      (r = kvx_qnl_Lock_init(&pel->queueLock, KVX_QNL_LOCK_REENTRANT)) != KVX_QNL_OK ||
      (r = kvx_qnl_Lock_init(&pel->stealLock, KVX_QNL_LOCK_REENTRANT)) != KVX_QNL_OK ||
      (r = kvx_qnl_Condition_init(&pel->workAvailable, &pel->queueLock)) != KVX_QNL_OK ||
      (r = kvx_qnl_Condition_init(&pel->completion, &pel->eventLock)) != KVX_QNL_OK) {
    recycleSync(pel);
    return r;
  }
  return KVX_QNL_OK;
}

// Puts the stop record at the head of the ready queue (queued commands are dropped) and wakes
// every worker.
KvxResult postStop(Pel* pel) {
  KvxResult r = lockQ(pel);
  if (r != KVX_QNL_OK) return r;
  st(&pel->stop.next, (uintptr_t)0);
  pel->queueHead = &pel->stop;
  pel->queueTail = &pel->stop;
  r = kvx_qnl_Condition_signalAll(&pel->workAvailable);
  return r | unlockQ(pel);
}

// ---- enqueue -----------------------------------------------------------------------------------

// Takes back the nodes a failed enqueue attached to the first `upTo` entries of its wait list.
void detach(Pel* pel, PelEvent* cmd, int32_t upTo, const uint32_t* waitList) {
  for (int32_t i = 0; i < upTo; ++i) {
    PelEvent* p = slotOf(pel, waitList[i]);
    if (!holds(p, waitList[i]) || p->dependents == 0 || isComplete(p)) continue;
    PelNode* tail = p->dependentsTail;
    if (tail->command != cmd) continue;
    PelNode* prev = nullptr;
    for (PelNode* n = (PelNode*)p->dependents; n != tail; n = n->next) prev = n;
    if (prev == nullptr) {
      p->dependents = 0;
      p->dependentsTail = nullptr;
    } else {
      prev->next = nullptr;
      p->dependentsTail = prev;
    }
    tail->next = pel->nodeFree;
    pel->nodeFree = tail;
  }
}

KvxResult enqueue(Pel* pel, const PelKernel* kernel, void* args, int32_t count, int32_t nWait,
                  const uint32_t* waitList, uint32_t* outEvent) {
  if (outEvent) *outEvent = 0;
  KvxResult r = lockE(pel);
  if (r != KVX_QNL_OK) return r;
  if (pel->freeSlots == 0) {
    Limit lim = {kLimitOne, 0, nullptr};
    r = waitUntil(pel, lim);
    if (r != KVX_QNL_OK || pel->freeSlots == 0) {  // failed, or the Pel stopped: nothing queued
      KvxResult u = unlockE(pel);
      return r != KVX_QNL_OK ? r : u;
    }
  }
  uint32_t id = pel->nextId;
  while (id == 0 || slotBusy(pel, slotOf(pel, id))) ++id;
  pel->nextId = id + 1u;
  PelEvent* cmd = slotOf(pel, id);
  st(&cmd->id, id);
  --pel->freeSlots;
  st(&cmd->next, (uintptr_t)0);
  cmd->result = 0;
  cmd->refCount = 0;
  cmd->pending = 0;
  cmd->count = count;
  cmd->workerLoop = kernel != nullptr && (count >= 1 || kernel->kind == KVX_QNL_PEL_KIND_TASK)
                        ? kernel->workerLoop
                        : nullptr;
  cmd->args = args;
  cmd->ranges = nullptr;
  cmd->dependents = 0;
  cmd->dependentsTail = nullptr;
  for (int32_t i = 0; i < nWait; ++i) {
    PelEvent* p = slotOf(pel, waitList[i]);
    if (p == cmd || !holds(p, waitList[i])) continue;
    if (isComplete(p)) {
      // Already finished: nothing to wait for, but its failure is inherited all the same, so a
      // dependent never runs after a failed prerequisite whatever the timing.
      cmd->result |= p->result;
      continue;
    }
    if (p->dependents != 0 && p->dependentsTail->command == cmd) continue;  // listed twice
    PelNode* node = pel->nodeFree;
    if (node == nullptr) {
      // Out of dependency nodes: undo and refuse.
      detach(pel, cmd, i, waitList);
      freeSlot(pel, cmd);
      KvxResult u = unlockE(pel);
      return KVX_QNL_ERROR_MEMORY | u;
    }
    pel->nodeFree = node->next;
    node->next = nullptr;
    node->command = cmd;
    if (p->dependents == 0)
      p->dependents = (uintptr_t)node;
    else
      p->dependentsTail->next = node;
    p->dependentsTail = node;
    ++cmd->pending;
  }
  st(&pel->enqueued, ld(&pel->enqueued) + 1u);
  if (outEvent) {
    *outEvent = id;
    cmd->refCount = 1;
  }
  if (cmd->pending == 0) {
    r = lockQ(pel);
    if (r == KVX_QNL_OK) r = appendReady(pel, cmd) | unlockQ(pel);
  }
  return r | unlockE(pel);
}

KvxResult checkKernel(const PelKernel* kernel) {
  return kernel != nullptr && kernel->workerLoop == nullptr ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;
}

}  // namespace

// ---- record, parameters, workers ---------------------------------------------------------------

KVX_API int32_t kvx_qnl_Pel_getBufferSize(void) {
  // Heap blocks of the platform objects, headers included, with the count of the layout
  // (four lock blocks where three are used).
  return (int32_t)(4u * heapBlockBytes(kvx_qnl_Lock_getBufferSize(KVX_QNL_LOCK_REENTRANT)) +
                   2u * heapBlockBytes(kvx_qnl_Condition_getBufferSize()) +
                   16u * heapBlockBytes(kvx_qnl_Thread_getBufferSize()));
}

KVX_API KvxResult kvx_qnl_construct_Pel(Pel* pel, Env* env) {
  if (pel == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(pel, 0, sizeof(*pel));
  pel->env = env;
  KvxResult r;
  if ((r = kvx_qnl_construct_Lock(&pel->eventLock, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Lock(&pel->queueLock, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Lock(&pel->stealLock, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Condition(&pel->workAvailable, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Condition(&pel->completion, env)) != KVX_QNL_OK) return r;
  for (int32_t i = 0; i < KVX_QNL_PEL_MAX_THREADS; ++i)
    if ((r = kvx_qnl_construct_Thread(&pel->threads[i], env)) != KVX_QNL_OK) return r;
  setDefaults(&pel->params);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Pel(Pel* pel) {
  if (pel == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r;
  if (isInitialised(pel) && (r = kvx_qnl_Pel_recycle(pel)) != KVX_QNL_OK) return r;
  for (int32_t i = 0; i < KVX_QNL_PEL_MAX_THREADS; ++i)
    if ((r = kvx_qnl_destruct_Thread(&pel->threads[i])) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_destruct_Condition(&pel->completion)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_destruct_Condition(&pel->workAvailable)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_destruct_Lock(&pel->stealLock)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_destruct_Lock(&pel->queueLock)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_destruct_Lock(&pel->eventLock)) != KVX_QNL_OK) return r;
  __builtin_memset(pel, 0, sizeof(*pel));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Pel_resetParams(PelParams* params) {
  if (params == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  setDefaults(params);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Pel_getParams(Pel* pel, PelParams* out) {
  if (out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (pel != nullptr && isInitialised(pel)) {
    *out = pel->active;
  } else {
    __builtin_memset(out, 0, sizeof(*out));
    setDefaults(out);
    out->numWorkers = 1;
  }
  return KVX_QNL_OK;
}

KVX_API int32_t kvx_qnl_Pel_getNumberOfWorkers(Pel* pel) {
  if (pel == nullptr || !isInitialised(pel)) return 1;
  return pel->active.numWorkers;
}

KVX_API KvxResult kvx_qnl_Pel_init(Pel* pel) {
  if (pel == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r;
  if (isInitialised(pel) && (r = kvx_qnl_Pel_recycle(pel)) != KVX_QNL_OK) return r;
  pel->active = pel->params;
  if (pel->active.numWorkers < 1) {
    int32_t n = kvx_qnl_Syscall_getNumberOfProcessors(pel->env);
    pel->active.numWorkers = n < 1 ? 1 : n;
  }
  int32_t workers = pel->active.numWorkers;
  int32_t threads = participates(pel) ? workers - 1 : workers;
  if (threads > KVX_QNL_PEL_MAX_THREADS) return KVX_QNL_ERROR_ARGUMENT;

  uint32_t mask = pel->active.affinityMask;
  if (mask == 0) mask = workers >= 32 ? kAllProcessors : (1u << workers) - 1u;
  int32_t n = 0;
  for (int32_t bit = 31; bit >= 0; --bit)
    if (mask & (1u << bit)) pel->cpuList[n++] = (uint8_t)bit;
  for (int32_t i = n; i < 32; ++i) pel->cpuList[i] = pel->cpuList[i - n];

  resetPools(pel);
  if ((r = initSync(pel)) != KVX_QNL_OK) return r;

  pel->threadCount = threads;
  __builtin_memset(pel->workerTable, 0, sizeof(pel->workerTable));
  __atomic_store_n(&pel->registered, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&pel->nextTicket, participates(pel) ? 1 : 0, __ATOMIC_RELAXED);
  for (int32_t t = 0; t < threads; ++t) {
    r = kvx_qnl_Thread_start(&pel->threads[t], workerMain, pel);
    if (r != KVX_QNL_OK) {
      r |= postStop(pel);
      for (int32_t j = 0; j < t; ++j) r |= kvx_qnl_Thread_join(&pel->threads[j]);
      recycleSync(pel);
      pel->threadCount = 0;
      return r;
    }
  }
  while (__atomic_load_n(&pel->registered, __ATOMIC_ACQUIRE) != threads) kvx_cpu_relax();
  for (int32_t i = 1; i < threads; ++i) {
    PelWorkerEntry e = pel->workerTable[i];
    int32_t j = i;
    for (; j > 0 && pel->workerTable[j - 1].threadId > e.threadId; --j)
      pel->workerTable[j] = pel->workerTable[j - 1];
    pel->workerTable[j] = e;
  }
  __atomic_fetch_or(&pel->flags, kInitialised, __ATOMIC_RELEASE);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Pel_recycle(Pel* pel) {
  if (pel == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!isInitialised(pel)) return KVX_QNL_OK;
  __atomic_fetch_and(&pel->flags, ~kInitialised, __ATOMIC_RELEASE);
  KvxResult r = postStop(pel);
  if (r != KVX_QNL_OK) return r;
  for (int32_t t = 0; t < pel->threadCount; ++t)
    if ((r = kvx_qnl_Thread_join(&pel->threads[t])) != KVX_QNL_OK) return r;
  pel->threadCount = 0;
  return recycleSync(pel);
}

// ---- commands and events -----------------------------------------------------------------------

void kvx_pel_splitStatic(PelRange* pairs, int32_t workers, int32_t count) {
  int32_t q = count / workers, rem = count % workers, acc = 0, at = 0;
  for (int32_t k = 0; k < workers; ++k) {
    int32_t n = q;
    acc += rem;
    if (acc >= workers) {
      ++n;
      acc -= workers;
    }
    st(&pairs[k].begin, at);
    st(&pairs[k].end, at + n);
    at += n;
  }
}

KvxResult kvx_pel_runInline(const PelKernel* kernel, void* args, int32_t count) {
  if (kernel == nullptr || kernel->item == nullptr) return KVX_QNL_OK;
  PelContext ctx = {nullptr, 0, count, 0};
  switch (kernel->kind) {
    case KVX_QNL_PEL_KIND_TASK:
      return reinterpret_cast<PelTaskFn>(kernel->item)(args, &ctx);
    case KVX_QNL_PEL_KIND_ITEMS: {
      PelItemFn f = reinterpret_cast<PelItemFn>(kernel->item);
      uint32_t code = 0;
      for (int32_t i = 0; i < count; ++i) code |= f(args, i, &ctx);
      return code;
    }
    case KVX_QNL_PEL_KIND_RANGE:
      if (count < 1) return KVX_QNL_OK;
      return reinterpret_cast<PelRangeFn>(kernel->item)(args, 0, count, &ctx);
    default:
      return KVX_QNL_OK;
  }
}

KVX_API KvxResult kvx_qnl_Pel_execute(Pel* pel, const PelKernel* kernel, void* args, int32_t count) {
  if (count < 0 || checkKernel(kernel) != KVX_QNL_OK) return KVX_QNL_ERROR_ARGUMENT;
  if (pel == nullptr) return kvx_pel_runInline(kernel, args, count);
  if (count < 1 || kernel == nullptr) return KVX_QNL_OK;
  if (!isInitialised(pel)) return kvx_pel_runInline(kernel, args, count);
  uint32_t id = 0;
  KvxResult r = enqueue(pel, kernel, args, count, 0, nullptr, &id);
  if (id == 0) return r;
  KvxResult w = kvx_qnl_Pel_waitForEvents(pel, 1, &id);
  uint32_t result = 0;
  KvxResult e = lockE(pel);
  if (e == KVX_QNL_OK) {
    PelEvent* cmd = slotOf(pel, id);
    if (holds(cmd, id) && isComplete(cmd)) result = cmd->result;
    e = unlockE(pel);
  }
  return r | w | e | result | kvx_qnl_Pel_releaseEvent(pel, id);
}

KVX_API KvxResult kvx_qnl_Pel_enqueueKernel(Pel* pel, const PelKernel* kernel, void* args,
                                            int32_t count, int32_t nWait, const uint32_t* waitList,
                                            uint32_t* outEvent) {
  if (count < 0 || nWait < 0 || checkKernel(kernel) != KVX_QNL_OK ||
      (nWait > 0 && waitList == nullptr))
    return KVX_QNL_ERROR_ARGUMENT;
  if (pel == nullptr || !isInitialised(pel)) {
    if (outEvent) *outEvent = 0;  // run at once: no event to wait for
    return kvx_pel_runInline(kernel, args, count);
  }
  return enqueue(pel, kernel, args, count, nWait, waitList, outEvent);
}

KVX_API KvxResult kvx_qnl_Pel_enqueueTask(Pel* pel, const PelKernel* kernel, void* args,
                                          int32_t nWait, const uint32_t* waitList,
                                          uint32_t* outEvent) {
  if (nWait < 0 || checkKernel(kernel) != KVX_QNL_OK || (nWait > 0 && waitList == nullptr))
    return KVX_QNL_ERROR_ARGUMENT;
  bool inlineTask = kernel != nullptr && kernel->kind == KVX_QNL_PEL_KIND_TASK;
  if (pel == nullptr || !isInitialised(pel)) {
    if (outEvent) *outEvent = 0;  // run at once: no event to wait for
    return inlineTask ? kvx_pel_runInline(kernel, args, 0) : KVX_QNL_OK;
  }
  return enqueue(pel, kernel, args, 0, nWait, waitList, outEvent);
}

KVX_API KvxResult kvx_qnl_Pel_waitForEvents(Pel* pel, int32_t n, const uint32_t* list) {
  if (n < 1 || list == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (pel == nullptr || !isInitialised(pel)) return KVX_QNL_OK;
  KvxResult r = lockE(pel);
  if (r != KVX_QNL_OK) return r;
  Limit lim = {kLimitList, n, list};
  r = waitUntil(pel, lim);
  return r | unlockE(pel);
}

KVX_API KvxResult kvx_qnl_Pel_finish(Pel* pel) {
  if (pel == nullptr || !isInitialised(pel)) return KVX_QNL_OK;
  KvxResult r = lockE(pel);
  if (r != KVX_QNL_OK) return r;
  // From inside a command (on a worker thread, or on a thread lending itself) the wait would
  // include that very command and never end.
  uint32_t tid = kvx_qnl_Thread_getId();
  if (findWorker(pel, tid) >= 0 ||
      (participates(pel) && pel->helperDepth[0] > 0 && pel->helperOwner[0] == tid))
    return KVX_QNL_ERROR_STATE | unlockE(pel);
  Limit lim = {kLimitAll, 0, nullptr};
  r = waitUntil(pel, lim);
  return r | unlockE(pel);
}

KVX_API KvxResult kvx_qnl_Pel_retainEvent(Pel* pel, uint32_t id) {
  if (pel == nullptr || !isInitialised(pel)) return KVX_QNL_OK;
  KvxResult r = lockE(pel);
  if (r != KVX_QNL_OK) return r;
  PelEvent* e = slotOf(pel, id);
  if (!holds(e, id) || e->refCount < 1) {
    r = KVX_QNL_ERROR_STATE;
  } else {
    ++e->refCount;
  }
  return r | unlockE(pel);
}

KVX_API KvxResult kvx_qnl_Pel_releaseEvent(Pel* pel, uint32_t id) {
  if (pel == nullptr || !isInitialised(pel) || id == 0) return KVX_QNL_OK;
  KvxResult r = lockE(pel);
  if (r != KVX_QNL_OK) return r;
  PelEvent* e = slotOf(pel, id);
  if (!holds(e, id) || e->refCount < 1) {
    r = KVX_QNL_ERROR_STATE;
  } else if (--e->refCount == 0 && isComplete(e)) {
    r = kvx_qnl_Condition_signalAll(&pel->completion);
    freeSlot(pel, e);
  }
  return r | unlockE(pel);
}

KVX_API KvxResult kvx_qnl_Pel_getEventInfo(Pel* pel, uint32_t id, uint32_t param, uint32_t* out) {
  if (param != 0 || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (pel == nullptr || !isInitialised(pel)) {
    *out = 0;
    return KVX_QNL_OK;
  }
  KvxResult r = lockE(pel);
  if (r != KVX_QNL_OK) return r;
  PelEvent* e = slotOf(pel, id);
  if (!holds(e, id))
    r = KVX_QNL_ERROR_STATE;
  else
    *out = isComplete(e) ? e->result : KVX_QNL_PEL_EVENT_PENDING;
  return r | unlockE(pel);
}

KVX_API KvxResult kvx_qnl_Pel_getEventProfilingInfo(Pel* pel, uint32_t id, uint32_t param,
                                                    uint64_t* out) {
  (void)pel;
  (void)id;
  if (param > 3 || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *out = 0;
  return KVX_QNL_OK;
}

// Heap2: a first-fit allocator with boundary tags inside the caller's buffer.
//
// A block is an 8-byte header {size word of the block below, own size word} and its payload;
// size words are multiples of 16 with bit 0 set while allocated. Every payload is 16-aligned.
// A free block's payload holds its free-list node {next, prev}. Every walk validates what it
// touches and is bounded by the number of 16-byte units in the heap, so a damaged heap is
// refused, never followed.
#include "base/env.h"

#include <time.h>

#include "base/sysutil.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KVX_HEAP_ASAN 1
#define KVX_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define KVX_HEAP_ASAN 0
#define KVX_NO_ASAN
#endif

#if defined(__arm__)
static_assert(sizeof(Heap2) == 7 * 4, "Heap2 is seven 32-bit words");
static_assert(sizeof(Env) == 8 * 4, "Env is the heap and one further word");
#endif

namespace {

constexpr uint32_t kSentinel = 0;   // link value naming the record's own list node
constexpr uint32_t kDeadLink = 1;   // link value after destruction: fails every test
constexpr uint32_t kMinBlock = 16;

// Requests of 0 bytes get the address just past this table: non-null, in no heap.
const uint8_t kZeroSizeTable[16] = {0};
void* zeroSizeAddress() { return const_cast<uint8_t*>(kZeroSizeTable) + sizeof(kZeroSizeTable); }

// Heap words are read and written around the sanitizer's poisoning of free payloads: the heap
// itself may look at any byte of its buffer (a damaged link can point anywhere in it).
KVX_NO_ASAN inline uint32_t rd(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
KVX_NO_ASAN inline void wr(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }

void poison(uint8_t* p, uintptr_t n) {
#if KVX_HEAP_ASAN
  if (n) __asan_poison_memory_region(p, n);
#else
  (void)p; (void)n;
#endif
}
void unpoison(uint8_t* p, uintptr_t n) {
#if KVX_HEAP_ASAN
  if (n) __asan_unpoison_memory_region(p, n);
#else
  (void)p; (void)n;
#endif
}

// Test-and-test-and-set spin lock; the sequentially consistent exchange and store are the
// full barriers on taking and releasing it. The wait gives the processor's pause hint, so that a
// waiter sharing a core with the holder lets it run.
void lockHeap(Heap2* h) {
  for (;;) {
    while (__atomic_load_n(&h->lock, __ATOMIC_RELAXED) != 0) kvx_cpu_relax();
    uint32_t expected = 0;
    if (__atomic_compare_exchange_n(&h->lock, &expected, 1u, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_RELAXED))
      break;
  }
}
void unlockHeap(Heap2* h) {
  __atomic_store_n(&h->lock, 0u, __ATOMIC_SEQ_CST);
}

inline uint32_t usedOf(const Heap2* h) { return __atomic_load_n(&h->used, __ATOMIC_RELAXED); }
inline void setUsed(Heap2* h, uint32_t v) {
  __atomic_store_n(&h->used, v, __ATOMIC_RELAXED);
  if (v > __atomic_load_n(&h->peak, __ATOMIC_RELAXED)) __atomic_store_n(&h->peak, v, __ATOMIC_RELAXED);
}

// Upper bound on the length of any valid walk: one step per 16-byte unit, plus the sentinel.
inline uintptr_t walkBound(const Heap2* h) {
  return h->first < h->end ? (uintptr_t)(h->end - h->first) / 16 + 2 : 1;
}

// A link value names the sentinel or a 16-aligned payload whose header lies in [first, end).
inline bool linkInRange(const Heap2* h, uint32_t v) {
  if (v == kSentinel) return true;
  if (h->first >= h->end) return false;
  uintptr_t span = (uintptr_t)(h->end - h->first);
  if (v < 8 || (uintptr_t)v - 8 >= span) return false;
  return (((uintptr_t)h->first + v) & 15u) == 0;
}

KVX_NO_ASAN uint32_t getNext(Heap2* h, uint32_t v) {
  return v == kSentinel ? h->freeNext : rd(h->first + v);
}
KVX_NO_ASAN uint32_t getPrev(Heap2* h, uint32_t v) {
  return v == kSentinel ? h->freePrev : rd(h->first + v + 4);
}
void setNext(Heap2* h, uint32_t v, uint32_t to) {
  if (v == kSentinel) h->freeNext = to; else wr(h->first + v, to);
}
void setPrev(Heap2* h, uint32_t v, uint32_t to) {
  if (v == kSentinel) h->freePrev = to; else wr(h->first + v + 4, to);
}

// A block header at `hdr` with a sane size word: at least 16, a multiple of 16, and its
// successor's header inside the heap carrying the same size word as its boundary tag.
bool blockSane(const Heap2* h, uint8_t* hdr, uint32_t* sizeWord) {
  if (hdr < h->first || hdr >= h->end) return false;
  if ((((uintptr_t)hdr) & 15u) != 8) return false;
  uint32_t sw = rd(hdr + 4);
  uint32_t sz = sw & ~1u;
  if (sz < kMinBlock || (sz & 15u) != 0) return false;
  if ((uintptr_t)(h->end - hdr) < sz) return false;
  if (rd(hdr + sz) != sw) return false;
  *sizeWord = sw;
  return true;
}

// The boundary tag of a block whose lower neighbour reads as allocated must match that
// neighbour's own size word (the first block carries 1: nothing below it).
bool allocatedBelowValid(const Heap2* h, uint8_t* hdr, uint32_t below) {
  if (hdr == h->first) return below == 1u;
  uint32_t sz = below & ~1u;
  if (sz < kMinBlock || (sz & 15u) != 0 || (uintptr_t)(hdr - h->first) < sz) return false;
  return rd(hdr - sz + 4) == below;
}

// Validates the free-list node at payload offset v as a free block linked both ways.
bool freeNodeValid(Heap2* h, uint32_t v) {
  if (v == kSentinel || !linkInRange(h, v)) return false;
  uint32_t sw;
  if (!blockSane(h, h->first + v - 8, &sw) || (sw & 1u)) return false;
  uint32_t next = getNext(h, v), prev = getPrev(h, v);
  if (!linkInRange(h, next) || getPrev(h, next) != v) return false;
  if (!linkInRange(h, prev) || getNext(h, prev) != v) return false;
  return true;
}

void unlink(Heap2* h, uint32_t v) {
  uint32_t next = getNext(h, v), prev = getPrev(h, v);
  setNext(h, prev, next);
  setPrev(h, next, prev);
}

void pushHead(Heap2* h, uint32_t v) {
  uint32_t head = h->freeNext;
  setNext(h, v, head);
  setPrev(h, v, kSentinel);
  setPrev(h, head, v);
  h->freeNext = v;
}

inline uint32_t offsetOf(const Heap2* h, const uint8_t* payload) {
  return (uint32_t)(payload - h->first);
}

// Whole-heap walk; reports whether any block is allocated.
bool walkHeap(Heap2* h, bool* anyAllocated) {
  *anyAllocated = false;
  if (h->first == nullptr || h->first >= h->end) return true;
  uintptr_t bound = walkBound(h);
  uint8_t* hdr = h->first;
  if (rd(hdr) != 1u) return false;  // the first block has no block below it
  uintptr_t freeBlocks = 0;
  bool prevFree = false;
  uintptr_t steps = 0;
  while (hdr != h->end) {
    if (++steps > bound) return false;
    uint32_t sw;
    if (!blockSane(h, hdr, &sw)) return false;
    bool isFree = (sw & 1u) == 0;
    if (isFree) {
      if (prevFree) return false;  // coalescing is immediate: no two free neighbours
      ++freeBlocks;
      uint32_t want = offsetOf(h, hdr + 8);
      uint32_t v = h->freeNext;
      uintptr_t n = 0;
      for (;;) {
        if (++n > bound) return false;
        if (v == kSentinel) return false;
        if (!freeNodeValid(h, v)) return false;
        if (v == want) break;
        v = getNext(h, v);
      }
    } else {
      *anyAllocated = true;
    }
    prevFree = isFree;
    hdr += sw & ~1u;
  }
  if (rd(h->end + 4) != 1u) return false;
  // Every list node is a free block found above; a longer list holds something else.
  uintptr_t listed = 0;
  for (uint32_t v = h->freeNext; v != kSentinel; v = getNext(h, v)) {
    if (++listed > freeBlocks) return false;
    if (!freeNodeValid(h, v)) return false;
  }
  return listed == freeBlocks;
}

#if defined(KVX_HEAP_FAULTS)
// The countdown is process-wide: the heap record's layout is fixed, and requests from worker
// threads count in the order they take the counter.
int64_t gFaultAt = 0;  // request number that fails; 0 disarmed
int gFaultSticky = 0;
int64_t gFaultCount = 0;
int64_t gFaultFailed = 0;

bool faultInjected() {
  int64_t n = __atomic_add_fetch(&gFaultCount, 1, __ATOMIC_SEQ_CST);
  int64_t at = __atomic_load_n(&gFaultAt, __ATOMIC_SEQ_CST);
  if (at <= 0 || n < at || (n > at && !__atomic_load_n(&gFaultSticky, __ATOMIC_SEQ_CST)))
    return false;
  __atomic_add_fetch(&gFaultFailed, 1, __ATOMIC_SEQ_CST);
  return true;
}
#else
inline bool faultInjected() { return false; }
#endif

}  // namespace

#if defined(KVX_HEAP_FAULTS)
void kvx_qnl_HeapFault_arm(int64_t n, int sticky) {
  __atomic_store_n(&gFaultAt, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&gFaultCount, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&gFaultFailed, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&gFaultSticky, sticky ? 1 : 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&gFaultAt, n > 0 ? n : 0, __ATOMIC_SEQ_CST);
}
void kvx_qnl_HeapFault_disarm(void) { kvx_qnl_HeapFault_arm(0, 0); }
int64_t kvx_qnl_HeapFault_count(void) { return __atomic_load_n(&gFaultCount, __ATOMIC_SEQ_CST); }
int64_t kvx_qnl_HeapFault_failed(void) { return __atomic_load_n(&gFaultFailed, __ATOMIC_SEQ_CST); }
#endif

KVX_API KvxResult kvx_qnl_construct_Env(Env* env, void* buf, uint32_t size) {
  if (env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(env, 0, sizeof(*env));
  return kvx_qnl_construct_Heap2(&env->heap, buf, size);
}

KVX_API KvxResult kvx_qnl_destruct_Env(Env* env) {
  if (env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_destruct_Heap2(&env->heap);
}

KVX_API void kvx_qnl_swap_Env(Env* a, Env* b) {
  if (a == nullptr || b == nullptr || a == b) return;
  Env t;
  __builtin_memcpy(&t, a, sizeof(Env));
  __builtin_memcpy(a, b, sizeof(Env));
  __builtin_memcpy(b, &t, sizeof(Env));
}

KVX_API int64_t kvx_qnl_Env_getTick(Env* env) {
  (void)env;
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) return 0;
  return (int64_t)ts.tv_sec * 1000000000LL + (int64_t)ts.tv_nsec;
}

KVX_API KvxResult kvx_qnl_construct_Heap2(Heap2* heap, void* buf, uint32_t size) {
  if (heap == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __atomic_store_n(&heap->lock, 0u, __ATOMIC_RELAXED);
  lockHeap(heap);
  if (size != 0 && buf == nullptr) {
    unlockHeap(heap);
    return KVX_QNL_ERROR_ARGUMENT;
  }
  heap->first = nullptr;
  heap->end = nullptr;
  __atomic_store_n(&heap->used, 0u, __ATOMIC_RELAXED);
  __atomic_store_n(&heap->peak, 0u, __ATOMIC_RELAXED);
  heap->freeNext = kSentinel;
  heap->freePrev = kSentinel;
  if (buf == nullptr) {
    unlockHeap(heap);
    return KVX_QNL_OK;
  }
  uintptr_t b = (uintptr_t)buf;
  if (size < 8 || b + size < b) {
    unlockHeap(heap);
    return KVX_QNL_ERROR_ARGUMENT;
  }
  uintptr_t p = (b + 23) & ~(uintptr_t)15;
  uintptr_t e = (b + size - 8) & ~(uintptr_t)15;
  heap->first = (uint8_t*)(p - 8);
  heap->end = (uint8_t*)(e - 8);
  if (p >= e) {
    unlockHeap(heap);
    return KVX_QNL_ERROR_ARGUMENT;
  }
  unpoison((uint8_t*)buf, size);
  uint32_t blk = (uint32_t)(e - p);
  wr(heap->first, 1u);
  wr(heap->first + 4, blk);
  wr(heap->end, blk);
  wr(heap->end + 4, 1u);
  wr(heap->first + 8, kSentinel);
  wr(heap->first + 12, kSentinel);
  heap->freeNext = 8;
  heap->freePrev = 8;
  poison(heap->first + 16, blk - 16);
  unlockHeap(heap);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Heap2(Heap2* heap) {
  if (heap == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  lockHeap(heap);
  bool anyAllocated;
  if (!walkHeap(heap, &anyAllocated)) {
    unlockHeap(heap);
    return KVX_QNL_ERROR_STATE;
  }
  if (heap->first != nullptr && heap->first < heap->end)
    unpoison(heap->first, (uintptr_t)(heap->end - heap->first) + 8);
  heap->first = nullptr;
  heap->end = nullptr;
  __atomic_store_n(&heap->used, 0u, __ATOMIC_RELAXED);
  __atomic_store_n(&heap->peak, 0u, __ATOMIC_RELAXED);
  heap->freePrev = kSentinel;
  heap->freeNext = kDeadLink;
  unlockHeap(heap);
  return anyAllocated ? KVX_QNL_ERROR_STATE : KVX_QNL_OK;
}

KVX_API void* kvx_qnl_Heap2_malloc(Env* env, uint32_t size) {
  if (env == nullptr) return nullptr;
  if (size == 0) return zeroSizeAddress();
  if (faultInjected()) return nullptr;
  if (size > 0xFFFFFFFFu - 23u) return nullptr;  // the block size would not fit in 32 bits
  uint32_t n = (size + 8u + 15u) & ~15u;
  if (n < kMinBlock) n = kMinBlock;
  Heap2* h = &env->heap;
  lockHeap(h);
  uintptr_t bound = walkBound(h);
  uintptr_t steps = 0;
  uint32_t v = h->freeNext;
  while (v != kSentinel) {
    if (++steps > bound || !freeNodeValid(h, v)) break;
    uint8_t* hdr = h->first + v - 8;
    uint32_t sz = rd(hdr + 4);
    if (sz >= n) {
      unlink(h, v);
      unpoison(hdr + 8, sz - 8);
      if (sz >= n + kMinBlock) {
        uint8_t* rest = hdr + n;
        uint32_t restSize = sz - n;
        wr(rest, n | 1u);
        wr(rest + 4, restSize);
        wr(rest + restSize, restSize);
        pushHead(h, offsetOf(h, rest + 8));
        poison(rest + 16, restSize - 16);
      } else {
        n = sz;
      }
      wr(hdr + 4, n | 1u);
      wr(hdr + n, n | 1u);
      setUsed(h, usedOf(h) + n);
      poison(hdr + 8 + size, n - 8 - size);
      unlockHeap(h);
      return hdr + 8;
    }
    v = getNext(h, v);
  }
  unlockHeap(h);
  return nullptr;
}

KVX_API KvxResult kvx_qnl_Heap2_free(Env* env, void* ptr) {
  if (ptr == nullptr || ptr == zeroSizeAddress()) return KVX_QNL_OK;
  if (env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Heap2* h = &env->heap;
  lockHeap(h);
  uint8_t* payload = (uint8_t*)ptr;
  uint8_t* hdr = payload - 8;
  uint32_t sw;
  // Validate this block and both neighbours it may merge with before changing anything.
  if ((((uintptr_t)payload) & 15u) != 0 || h->first == nullptr || payload < h->first + 8 ||
      !blockSane(h, hdr, &sw) || (sw & 1u) == 0) {
    unlockHeap(h);
    return KVX_QNL_ERROR_STATE;
  }
  uint32_t size = sw & ~1u;
  uint8_t* start = hdr;
  uint32_t total = size;
  uint32_t below = rd(hdr);
  bool mergeBelow = (below & 1u) == 0;
  if (!mergeBelow && !allocatedBelowValid(h, hdr, below)) {
    unlockHeap(h);
    return KVX_QNL_ERROR_STATE;
  }
  if (mergeBelow) {
    if ((uintptr_t)(hdr - h->first) < below || !freeNodeValid(h, offsetOf(h, hdr - below + 8))) {
      unlockHeap(h);
      return KVX_QNL_ERROR_STATE;
    }
    start = hdr - below;
    total += below;
  }
  uint8_t* after = hdr + size;
  uint32_t afterWord = rd(after + 4);
  bool mergeAfter = (afterWord & 1u) == 0;
  if (mergeAfter) {
    if (!freeNodeValid(h, offsetOf(h, after + 8))) {
      unlockHeap(h);
      return KVX_QNL_ERROR_STATE;
    }
    total += afterWord;
  }
  if (usedOf(h) < size) {
    unlockHeap(h);
    return KVX_QNL_ERROR_STATE;
  }
  setUsed(h, usedOf(h) - size);
  unpoison(start + 8, total - 8);
  if (mergeBelow) unlink(h, offsetOf(h, start + 8));
  if (mergeAfter) unlink(h, offsetOf(h, after + 8));
  wr(start + 4, total);
  wr(start + total, total);
  pushHead(h, offsetOf(h, start + 8));
  poison(start + 16, total - 16);
  unlockHeap(h);
  return KVX_QNL_OK;
}

KVX_API uint32_t kvx_qnl_Heap2_getUsedSize(Heap2* heap) {
  return heap ? __atomic_load_n(&heap->used, __ATOMIC_RELAXED) : 0;
}

KVX_API uint32_t kvx_qnl_Heap2_getMaxUsedSize(Heap2* heap) {
  return heap ? __atomic_load_n(&heap->peak, __ATOMIC_RELAXED) : 0;
}

KVX_API uint32_t kvx_qnl_Heap2_getFreeSize(Heap2* heap) {
  if (heap == nullptr) return 0;
  lockHeap(heap);
  uint32_t best = 0;
  uintptr_t bound = walkBound(heap), steps = 0;
  for (uint32_t v = heap->freeNext; v != kSentinel; v = getNext(heap, v)) {
    if (++steps > bound || !freeNodeValid(heap, v)) break;
    uint32_t sz = rd(heap->first + v - 4);
    if (sz - 8 > best) best = sz - 8;
  }
  unlockHeap(heap);
  return best;
}

KVX_API int kvx_qnl_Heap2_checks(Heap2* heap) {
  if (heap == nullptr) return 0;
  lockHeap(heap);
  bool anyAllocated;
  bool ok = walkHeap(heap, &anyAllocated);
  unlockHeap(heap);
  return ok ? 1 : 0;
}

KVX_API KvxResult kvx_qnl_Heap2_dump(Heap2* heap) {
  return kvx_qnl_Heap2_checks(heap) ? KVX_QNL_OK : KVX_QNL_ERROR_STATE;
}

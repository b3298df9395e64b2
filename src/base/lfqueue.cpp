// ConcurrentLinkedQueue: Michael-Scott non-blocking queue over an index array, with a
// Treiber-style free list of the same nodes. Node n's link word is its queue successor while it
// is queued, and its next free node while it is free.
//
// Every shared word (packed links, items, the counters) is read and written with sequentially
// consistent atomics: each read is followed by a full barrier, and each compare-and-swap is a
// full-barrier read-modify-write. Stale readers may see words of nodes that were recycled in the
// meantime; every such read is either checked again (the head or tail word it came from has
// changed) or ends in a compare-and-swap that fails on the raised tag.
#include "base/lfqueue.h"

#if defined(__arm__)
static_assert(sizeof(ConcurrentLinkedQueue) == 9 * 4, "nine 32-bit words");
#endif

namespace {

constexpr uint32_t kNullIndex = 0xFFFFFu;  // all twenty index bits set
constexpr uint32_t kTagMask = 0xFFFu;

inline uint32_t indexOf(uint32_t w) { return w >> 12; }
inline uint32_t tagOf(uint32_t w) { return w & kTagMask; }
inline uint32_t pack(uint32_t index, uint32_t tag) { return (index << 12) | (tag & kTagMask); }
inline bool isNull(uint32_t w) { return indexOf(w) == kNullIndex; }
// The value a compare-and-swap writes over `old`: the new index with old's tag raised by one.
inline uint32_t successor(uint32_t old, uint32_t index) { return pack(index, tagOf(old) + 1); }

inline uint32_t load(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
inline void store(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
inline bool cas(uint32_t* p, uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

bool ready(const ConcurrentLinkedQueue* q) { return q && q->links && q->items; }

void pushFree(ConcurrentLinkedQueue* q, uint32_t n) {
  for (;;) {
    uint32_t f = load(&q->freeHead);
    store(&q->links[n], pack(indexOf(f), tagOf(load(&q->links[n]))));
    if (cas(&q->freeHead, f, successor(f, n))) return;
  }
}

// The node taken off the free list, or kNullIndex when the list is empty.
uint32_t popFree(ConcurrentLinkedQueue* q) {
  for (;;) {
    uint32_t f = load(&q->freeHead);
    if (isNull(f)) return kNullIndex;
    uint32_t nx = load(&q->links[indexOf(f)]);
    if (cas(&q->freeHead, f, successor(f, indexOf(nx)))) return indexOf(f);
  }
}

// Frees the node block. A failing free (a damaged heap) keeps the block and returns its code.
KvxResult releaseBlock(ConcurrentLinkedQueue* q) {
  if (!q->block) return KVX_QNL_OK;
  KvxResult r = kvx_qnl_Heap2_free(q->env, q->block);
  if (KVX_QNL_FAILED(r)) return r;
  q->block = nullptr;
  return r;
}

void clearAfterEnv(ConcurrentLinkedQueue* q) {
  Env* env = q->env;
  __builtin_memset(q, 0, sizeof(*q));
  q->env = env;
}

}  // namespace

KVX_API uint32_t kvx_qnl_ConcurrentLinkedQueue_getBufferSize(int32_t capacity) {
  if (capacity < 1 || capacity > KVX_QNL_CLQ_MAX_CAPACITY) return 0xFFFFFFFFu;
  return 8u + 8u * (uint32_t)capacity;
}

KVX_API KvxResult kvx_qnl_construct_ConcurrentLinkedQueue(ConcurrentLinkedQueue* queue, Env* env) {
  if (!queue) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(queue, 0, sizeof(*queue));
  queue->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ConcurrentLinkedQueue_recycle(ConcurrentLinkedQueue* queue) {
  if (!queue) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = releaseBlock(queue);
  if (KVX_QNL_FAILED(r)) return r;
  clearAfterEnv(queue);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_ConcurrentLinkedQueue(ConcurrentLinkedQueue* queue) {
  if (!queue) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = releaseBlock(queue);
  if (KVX_QNL_FAILED(r)) return r;
  __builtin_memset(queue, 0, sizeof(*queue));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ConcurrentLinkedQueue_init(ConcurrentLinkedQueue* queue, int32_t capacity) {
  if (!queue || capacity < 1 || capacity > KVX_QNL_CLQ_MAX_CAPACITY) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = releaseBlock(queue);
  if (KVX_QNL_FAILED(r)) return r;
  clearAfterEnv(queue);
  uint32_t nodes = (uint32_t)capacity + 1;
  uint32_t* block = static_cast<uint32_t*>(kvx_qnl_Heap2_malloc(queue->env, 8u * nodes));
  if (!block) return KVX_QNL_ERROR_MEMORY;
  __builtin_memset(block, 0, 8u * nodes);
  queue->block = block;
  queue->items = block;
  queue->links = block + nodes;
  queue->capacity = capacity;

  // Node 0 ends on top of the free list and becomes the dummy.
  queue->freeHead = pack(kNullIndex, tagOf(queue->freeHead));
  for (uint32_t n = nodes; n-- > 0;) pushFree(queue, n);
  uint32_t dummy = popFree(queue);
  if (dummy == kNullIndex) return KVX_QNL_ERROR_STATE;
  store(&queue->items[dummy], 0);
  store(&queue->links[dummy], pack(kNullIndex, tagOf(load(&queue->links[dummy]))));
  store(&queue->head, pack(dummy, tagOf(queue->head)));
  store(&queue->tail, pack(dummy, tagOf(queue->tail)));
  return KVX_QNL_OK;
}

KVX_API int32_t kvx_qnl_ConcurrentLinkedQueue_getCapacity(ConcurrentLinkedQueue* queue) {
  return queue ? queue->capacity : -1;
}

KVX_API int32_t kvx_qnl_ConcurrentLinkedQueue_size(ConcurrentLinkedQueue* queue) {
  return queue ? __atomic_load_n(&queue->size, __ATOMIC_SEQ_CST) : -1;
}

KVX_API int32_t kvx_qnl_ConcurrentLinkedQueue_offer(ConcurrentLinkedQueue* queue, uint32_t item) {
  if (!ready(queue) || item == 0) return 0;
  uint32_t n = popFree(queue);
  if (n == kNullIndex) return 0;
  store(&queue->items[n], item);
  store(&queue->links[n], pack(kNullIndex, tagOf(load(&queue->links[n]))));

  uint32_t t;
  for (;;) {
    t = load(&queue->tail);
    uint32_t* last = &queue->links[indexOf(t)];
    uint32_t nx = load(last);
    if (load(&queue->tail) != t) continue;
    if (isNull(nx)) {
      if (cas(last, nx, successor(nx, n))) break;
    } else {
      cas(&queue->tail, t, successor(t, indexOf(nx)));  // the tail lags: help it on
    }
  }
  __atomic_fetch_add(&queue->size, 1, __ATOMIC_SEQ_CST);
  cas(&queue->tail, t, successor(t, n));  // a failure means another thread swung it
  return 1;
}

KVX_API uint32_t kvx_qnl_ConcurrentLinkedQueue_poll(ConcurrentLinkedQueue* queue) {
  if (!ready(queue)) return 0;
  uint32_t h;
  uint32_t item;
  for (;;) {
    h = load(&queue->head);
    uint32_t t = load(&queue->tail);
    uint32_t nx = load(&queue->links[indexOf(h)]);
    if (load(&queue->head) != h) continue;
    if (isNull(nx)) return 0;
    if (indexOf(h) != indexOf(t)) {
      item = load(&queue->items[indexOf(nx)]);  // before the swap: nx may be recycled after it
      if (cas(&queue->head, h, successor(h, indexOf(nx)))) break;
    } else {
      cas(&queue->tail, t, successor(t, indexOf(nx)));  // the tail lags: help it on
    }
  }
  __atomic_fetch_sub(&queue->size, 1, __ATOMIC_SEQ_CST);
  pushFree(queue, indexOf(h));  // the old dummy; nx is the new one
  return item;
}

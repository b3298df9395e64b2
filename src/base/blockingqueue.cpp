// Two-lock bounded FIFO over a pool of capacity + 2 nodes reused in insertion order.
//
// `head` is touched only under takeLock, `tail` and `nextNode` only under putLock; `count` is
// the one field both sides change, by full-barrier read-modify-write, and it carries the node
// writes of one side to the other. At most capacity items and the dummy are live when an insert
// runs, so the node at `nextNode` is always free.
#include "base/blockingqueue.h"

#if defined(__arm__)
static_assert(sizeof(LinkedBlockingQueueNode) == 8, "a node is two 32-bit words");
static_assert(sizeof(LinkedBlockingQueue) == 7 * 4 + 2 * sizeof(Lock) + 2 * sizeof(Condition),
              "queue record layout");
#endif

namespace {

constexpr int32_t kWaitForever = -1;

inline int32_t countOf(LinkedBlockingQueue* q) { return __atomic_load_n(&q->count, __ATOMIC_SEQ_CST); }

// Bytes of the node block for a capacity, or 0 when it does not fit in the heap's 32-bit sizes
// together with the platform objects (a negative capacity never fits).
uint64_t nodeBlockSize(int32_t capacity) {
  if (capacity < 0) return 0;
  return ((uint64_t)capacity + 2) * sizeof(LinkedBlockingQueueNode);
}

void constructMembers(LinkedBlockingQueue* q) {
  kvx_qnl_construct_Lock(&q->putLock, q->env);
  kvx_qnl_construct_Lock(&q->takeLock, q->env);
  kvx_qnl_construct_Condition(&q->notFull, q->env);
  kvx_qnl_construct_Condition(&q->notEmpty, q->env);
}

// Waits on `c` while `full` holds for the queue: timeout 0 gives up at once, -1 waits without
// limit, a positive timeout waits that long again after each wake-up. Returns false when the
// wait ended without the condition clearing, with the wait's code added to *code.
template <typename Pred>
bool waitWhile(Condition* c, int32_t timeout, KvxResult* code, Pred blocked) {
  while (blocked()) {
    if (timeout == 0) return false;
    KvxResult w = timeout < 0 ? kvx_qnl_Condition_await(c) : kvx_qnl_Condition_awaitMillis(c, timeout);
    if (w != KVX_QNL_OK) {
      *code |= w;
      return false;
    }
  }
  return true;
}

// Locks `lock`, signals `c` and unlocks: how one side wakes the other.
KvxResult signalUnder(Lock* lock, Condition* c) {
  KvxResult r = kvx_qnl_Lock_lock(lock);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_Condition_signal(c);
  return r | kvx_qnl_Lock_unlock(lock);
}

// An item already stored (or removed) when a later signal or unlock fails stays where it is;
// the call reports the failure all the same.
int32_t insert(LinkedBlockingQueue* q, uintptr_t item, int32_t timeout) {
  if (q == nullptr || item == 0 || q->capacity < 1) return 0;
  if (kvx_qnl_Lock_lock(&q->putLock) != KVX_QNL_OK) return 0;
  const int32_t capacity = q->capacity;
  KvxResult code = KVX_QNL_OK;
  int32_t c = -1;
  bool stored = waitWhile(&q->notFull, timeout, &code, [&] { return countOf(q) >= capacity; });
  if (stored) {
    uint32_t index = __atomic_load_n(&q->nextNode, __ATOMIC_SEQ_CST);
    while (!__atomic_compare_exchange_n(&q->nextNode, &index,
                                        index > (uint32_t)capacity ? 0u : index + 1u, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
    LinkedBlockingQueueNode* node = &q->nodes[index];
    node->item = item;
    node->next = nullptr;
    q->tail->next = node;
    q->tail = node;
    c = __atomic_fetch_add(&q->count, 1, __ATOMIC_SEQ_CST);
    if (c + 1 < capacity) code |= kvx_qnl_Condition_signal(&q->notFull);
  }
  code |= kvx_qnl_Lock_unlock(&q->putLock);
  if (stored && c == 0) code |= signalUnder(&q->takeLock, &q->notEmpty);
  return stored && code == KVX_QNL_OK ? 1 : 0;
}

uintptr_t removeItem(LinkedBlockingQueue* q, int32_t timeout) {
  if (q == nullptr || q->capacity < 1) return 0;
  if (kvx_qnl_Lock_lock(&q->takeLock) != KVX_QNL_OK) return 0;
  const int32_t capacity = q->capacity;
  KvxResult code = KVX_QNL_OK;
  int32_t c = -1;
  uintptr_t item = 0;
  bool removed = waitWhile(&q->notEmpty, timeout, &code, [&] { return countOf(q) < 1; });
  if (removed) {
    LinkedBlockingQueueNode* first = q->head->next;
    item = first->item;
    first->item = 0;  // the new dummy
    q->head = first;
    c = __atomic_fetch_sub(&q->count, 1, __ATOMIC_SEQ_CST);
    if (c >= 2) code |= kvx_qnl_Condition_signal(&q->notEmpty);
  }
  code |= kvx_qnl_Lock_unlock(&q->takeLock);
  if (removed && c == capacity) code |= signalUnder(&q->putLock, &q->notFull);
  return code == KVX_QNL_OK || code == KVX_QNL_ERROR_TIMEOUT ? item : 0;
}

}  // namespace

KVX_API int32_t kvx_qnl_LinkedBlockingQueue_getBufferSize(int32_t capacity) {
  uint64_t nodes = nodeBlockSize(capacity);
  if (nodes == 0) return -1;
  uint64_t total = nodes + 2 * ((uint64_t)kvx_qnl_Lock_getBufferSize(KVX_QNL_LOCK_REENTRANT) +
                                (uint64_t)kvx_qnl_Condition_getBufferSize());
  return total > 0x7FFFFFFFu ? -1 : (int32_t)total;
}

KVX_API KvxResult kvx_qnl_construct_LinkedBlockingQueue(LinkedBlockingQueue* queue, Env* env) {
  if (queue == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(queue, 0, sizeof(*queue));
  queue->env = env;
  constructMembers(queue);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_LinkedBlockingQueue(LinkedBlockingQueue* queue) {
  if (queue == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (queue->head != queue->tail) return KVX_QNL_ERROR_STATE;  // items left
  if (queue->nodes) {
    KvxResult r = kvx_qnl_Heap2_free(queue->env, queue->nodes);
    if (KVX_QNL_FAILED(r)) return r;
    // Without its nodes the queue takes no more items, even if a Lock below fails to go.
    queue->nodes = nullptr;
    queue->head = queue->tail = nullptr;
    queue->capacity = 0;
    if (r != KVX_QNL_OK) return r;
  }
  KvxResult r = kvx_qnl_destruct_Lock(&queue->putLock);
  if (r == KVX_QNL_OK) r = kvx_qnl_destruct_Lock(&queue->takeLock);
  if (r == KVX_QNL_OK) r = kvx_qnl_destruct_Condition(&queue->notFull);
  if (r == KVX_QNL_OK) r = kvx_qnl_destruct_Condition(&queue->notEmpty);
  if (r != KVX_QNL_OK) return r;
  __builtin_memset(queue, 0, sizeof(*queue));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LinkedBlockingQueue_recycle(LinkedBlockingQueue* queue) {
  if (queue == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Env* env = queue->env;
  KvxResult r = kvx_qnl_destruct_LinkedBlockingQueue(queue);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_construct_LinkedBlockingQueue(queue, env);
}

KVX_API KvxResult kvx_qnl_LinkedBlockingQueue_init(LinkedBlockingQueue* queue, int32_t capacity) {
  if (queue == nullptr || capacity < 1) return KVX_QNL_ERROR_ARGUMENT;
  // The node block of capacity + 2 nodes must not wrap the heap's 32-bit sizes.
  if (kvx_qnl_LinkedBlockingQueue_getBufferSize(capacity) < 0) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_LinkedBlockingQueue_recycle(queue);
  if (r != KVX_QNL_OK) return r;
  __atomic_store_n(&queue->count, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&queue->nextNode, 0u, __ATOMIC_SEQ_CST);
  r = kvx_qnl_Lock_init(&queue->putLock, KVX_QNL_LOCK_REENTRANT);
  if (r == KVX_QNL_OK) r = kvx_qnl_Lock_init(&queue->takeLock, KVX_QNL_LOCK_REENTRANT);
  if (r == KVX_QNL_OK) r = kvx_qnl_Condition_init(&queue->notFull, &queue->putLock);
  if (r == KVX_QNL_OK) r = kvx_qnl_Condition_init(&queue->notEmpty, &queue->takeLock);
  if (r != KVX_QNL_OK) return r;
  LinkedBlockingQueueNode* nodes = static_cast<LinkedBlockingQueueNode*>(
      kvx_qnl_Heap2_malloc(queue->env, (uint32_t)nodeBlockSize(capacity)));
  if (nodes == nullptr) return KVX_QNL_ERROR_MEMORY;
  queue->nodes = nodes;
  nodes[0].item = 0;
  nodes[0].next = nullptr;
  __atomic_store_n(&queue->nextNode, 1u, __ATOMIC_SEQ_CST);
  queue->head = queue->tail = &nodes[0];
  queue->capacity = capacity;
  return KVX_QNL_OK;
}

KVX_API int32_t kvx_qnl_LinkedBlockingQueue_getCapacity(LinkedBlockingQueue* queue) {
  return queue ? queue->capacity : -1;
}

KVX_API int32_t kvx_qnl_LinkedBlockingQueue_size(LinkedBlockingQueue* queue) {
  return queue ? countOf(queue) : -1;
}

KVX_API int32_t kvx_qnl_LinkedBlockingQueue_put(LinkedBlockingQueue* queue, uintptr_t item) {
  return insert(queue, item, kWaitForever);
}

KVX_API int32_t kvx_qnl_LinkedBlockingQueue_offer(LinkedBlockingQueue* queue, uintptr_t item) {
  return insert(queue, item, 0);
}

KVX_API int32_t kvx_qnl_LinkedBlockingQueue_offerMillis(LinkedBlockingQueue* queue, uintptr_t item,
                                                        int32_t millis) {
  return insert(queue, item, millis < 0 ? 0 : millis);
}

KVX_API uintptr_t kvx_qnl_LinkedBlockingQueue_take(LinkedBlockingQueue* queue) {
  return removeItem(queue, kWaitForever);
}

KVX_API uintptr_t kvx_qnl_LinkedBlockingQueue_poll(LinkedBlockingQueue* queue) {
  return removeItem(queue, 0);
}

KVX_API uintptr_t kvx_qnl_LinkedBlockingQueue_pollMillis(LinkedBlockingQueue* queue, int32_t millis) {
  return removeItem(queue, millis < 0 ? 0 : millis);
}

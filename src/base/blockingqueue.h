// LinkedBlockingQueue: a bounded FIFO of non-zero word-sized items (in practice pointers),
// with blocking, non-blocking and timed insert and removal. Two locks: producers serialise on
// putLock, consumers on takeLock, and an atomic count connects the two sides. The nodes come
// from one heap block allocated at init, so no operation allocates.
#ifndef KVX_QNL_BASE_BLOCKINGQUEUE_H
#define KVX_QNL_BASE_BLOCKINGQUEUE_H

#include <stdint.h>

#include "base/condition.h"
#include "base/env.h"
#include "base/lock.h"

struct LinkedBlockingQueueNode {
  uintptr_t item;
  LinkedBlockingQueueNode* next;
};

struct LinkedBlockingQueue {
  Env* env;
  int32_t capacity;                // most items held; 0 until init
  LinkedBlockingQueueNode* nodes;  // capacity + 2 nodes
  LinkedBlockingQueueNode* head;   // dummy node before the first item
  LinkedBlockingQueueNode* tail;   // node of the last item (head when empty)
  int32_t count;                   // items held (atomic)
  uint32_t nextNode;               // index of the node the next insert takes (atomic)
  Lock putLock;
  Lock takeLock;
  Condition notFull;   // bound to putLock
  Condition notEmpty;  // bound to takeLock
};

// Heap bytes for a capacity; -1 for a negative capacity or one whose node block does not fit.
KVX_API int32_t kvx_qnl_LinkedBlockingQueue_getBufferSize(int32_t capacity);
KVX_API KvxResult kvx_qnl_construct_LinkedBlockingQueue(LinkedBlockingQueue* queue, Env* env);
KVX_API KvxResult kvx_qnl_destruct_LinkedBlockingQueue(LinkedBlockingQueue* queue);
KVX_API KvxResult kvx_qnl_LinkedBlockingQueue_init(LinkedBlockingQueue* queue, int32_t capacity);
KVX_API KvxResult kvx_qnl_LinkedBlockingQueue_recycle(LinkedBlockingQueue* queue);
KVX_API int32_t kvx_qnl_LinkedBlockingQueue_getCapacity(LinkedBlockingQueue* queue);
KVX_API int32_t kvx_qnl_LinkedBlockingQueue_size(LinkedBlockingQueue* queue);
// Inserts: 1 when the item was stored and every lock and condition call succeeded, else 0.
KVX_API int32_t kvx_qnl_LinkedBlockingQueue_put(LinkedBlockingQueue* queue, uintptr_t item);
KVX_API int32_t kvx_qnl_LinkedBlockingQueue_offer(LinkedBlockingQueue* queue, uintptr_t item);
KVX_API int32_t kvx_qnl_LinkedBlockingQueue_offerMillis(LinkedBlockingQueue* queue, uintptr_t item,
                                                        int32_t millis);
// Removals: the item, or 0 when nothing was removed or a lock or condition call failed.
KVX_API uintptr_t kvx_qnl_LinkedBlockingQueue_take(LinkedBlockingQueue* queue);
KVX_API uintptr_t kvx_qnl_LinkedBlockingQueue_poll(LinkedBlockingQueue* queue);
KVX_API uintptr_t kvx_qnl_LinkedBlockingQueue_pollMillis(LinkedBlockingQueue* queue, int32_t millis);

#endif

// ConcurrentLinkedQueue: a bounded FIFO of non-zero 32-bit items that any number of threads
// offer to and poll from at once without locks. A linked queue with a dummy head node in the
// Michael-Scott manner, whose nodes live in an index array allocated at init and are recycled
// through a lock-free free list.
//
// Every link is a packed word: a node index in bits 12..31 (all twenty bits set is null) and a
// 12-bit tag in bits 0..11. Each compare-and-swap on a packed word raises its tag, so a word that
// was changed and changed back is still told apart.
#ifndef KVX_QNL_BASE_LFQUEUE_H
#define KVX_QNL_BASE_LFQUEUE_H

#include <stdint.h>

#include "base/env.h"

#define KVX_QNL_CLQ_MAX_CAPACITY 0x40000

struct ConcurrentLinkedQueue {
  Env* env;
  int32_t capacity;   // 1 .. 0x40000 once initialised, 0 before
  void* block;        // the heap block holding `items` and `links`
  uint32_t* items;    // capacity + 1 item words, at the start of `block`
  uint32_t* links;    // capacity + 1 packed words: a node's next, or its next free node
  uint32_t freeHead;  // packed words
  uint32_t head;
  uint32_t tail;
  int32_t size;       // items queued (atomic)
};

// Heap bytes for a capacity: 8 + 8 * capacity for 1 .. 0x40000, else 0xFFFFFFFF.
KVX_API uint32_t kvx_qnl_ConcurrentLinkedQueue_getBufferSize(int32_t capacity);
KVX_API KvxResult kvx_qnl_construct_ConcurrentLinkedQueue(ConcurrentLinkedQueue* queue, Env* env);
KVX_API KvxResult kvx_qnl_destruct_ConcurrentLinkedQueue(ConcurrentLinkedQueue* queue);
KVX_API KvxResult kvx_qnl_ConcurrentLinkedQueue_init(ConcurrentLinkedQueue* queue, int32_t capacity);
KVX_API KvxResult kvx_qnl_ConcurrentLinkedQueue_recycle(ConcurrentLinkedQueue* queue);
// -1 for a null queue.
KVX_API int32_t kvx_qnl_ConcurrentLinkedQueue_getCapacity(ConcurrentLinkedQueue* queue);
KVX_API int32_t kvx_qnl_ConcurrentLinkedQueue_size(ConcurrentLinkedQueue* queue);
// 1 when stored; 0 for a null queue, a zero item, or a full queue.
KVX_API int32_t kvx_qnl_ConcurrentLinkedQueue_offer(ConcurrentLinkedQueue* queue, uint32_t item);
// The oldest item, or 0 when empty or for a null queue.
KVX_API uint32_t kvx_qnl_ConcurrentLinkedQueue_poll(ConcurrentLinkedQueue* queue);

#endif

// Memory environment: the Env every object is constructed with, and Heap2, the first-fit
// boundary-tag allocator laid over the caller's buffer.
#ifndef KVX_QNL_BASE_ENV_H
#define KVX_QNL_BASE_ENV_H

#include <stdint.h>

#include "base/result.h"

// Free-list links are 32-bit offsets of a payload from `first`, so a free block's two links fit
// its 8-byte minimum payload on every build. The sentinel node inside the record is offset 0,
// which no payload can have.
struct Heap2 {
  uint32_t lock;      // spin-lock word: 0 free, 1 held
  uint8_t* first;     // header of the first block
  uint8_t* end;       // header of the end sentinel
  uint32_t freeNext;  // free-list sentinel node
  uint32_t freePrev;
  uint32_t used;      // bytes in allocated blocks, headers included (atomic, relaxed reads)
  uint32_t peak;      // highest `used` since construction
};

struct Env {
  Heap2 heap;
  uint32_t reserved;  // cleared by construction, not used by this layer
};

KVX_API KvxResult kvx_qnl_construct_Env(Env* env, void* buf, uint32_t size);
KVX_API KvxResult kvx_qnl_destruct_Env(Env* env);
KVX_API void kvx_qnl_swap_Env(Env* a, Env* b);
KVX_API int64_t kvx_qnl_Env_getTick(Env* env);

KVX_API KvxResult kvx_qnl_construct_Heap2(Heap2* heap, void* buf, uint32_t size);
KVX_API KvxResult kvx_qnl_destruct_Heap2(Heap2* heap);
KVX_API void* kvx_qnl_Heap2_malloc(Env* env, uint32_t size);
KVX_API KvxResult kvx_qnl_Heap2_free(Env* env, void* ptr);
KVX_API uint32_t kvx_qnl_Heap2_getUsedSize(Heap2* heap);
KVX_API uint32_t kvx_qnl_Heap2_getMaxUsedSize(Heap2* heap);
KVX_API uint32_t kvx_qnl_Heap2_getFreeSize(Heap2* heap);
KVX_API int kvx_qnl_Heap2_checks(Heap2* heap);
KVX_API KvxResult kvx_qnl_Heap2_dump(Heap2* heap);

#if defined(KVX_HEAP_FAULTS)
// Allocation-failure injection, compiled into the test build of the library only (the shipped
// library has none of it). Counts every request of at least one byte on any heap of the process;
// once armed with n >= 1, the n-th counted request from then on returns NULL, and with `sticky`
// every later one too. n <= 0 disarms. The count restarts at each arm and disarm.
void kvx_qnl_HeapFault_arm(int64_t n, int sticky);
void kvx_qnl_HeapFault_disarm(void);
int64_t kvx_qnl_HeapFault_count(void);   // requests counted since the last arm or disarm
int64_t kvx_qnl_HeapFault_failed(void);  // requests refused since the last arm
#endif

#endif

// Test helper: an Env over a buffer of its own, and the heap block a request takes.
#ifndef KVX_TESTS_BASE_HEAP_ENV_H
#define KVX_TESTS_BASE_HEAP_ENV_H

#include <cstdint>
#include <vector>

#include "base/env.h"

struct HeapEnv {
  std::vector<uint8_t> buf;
  Env env;
  explicit HeapEnv(uint32_t size = 1u << 16) : buf(size) {
    kvx_qnl_construct_Env(&env, buf.data(), size);
  }
  ~HeapEnv() { kvx_qnl_destruct_Env(&env); }
  HeapEnv(const HeapEnv&) = delete;
  HeapEnv& operator=(const HeapEnv&) = delete;
  uint32_t used() { return kvx_qnl_Heap2_getUsedSize(&env.heap); }
};

// Bytes of heap (header included) that a request of `request` bytes occupies.
inline uint32_t heapBlockBytes(int32_t request) {
  if (request <= 0) return 0;
  uint32_t n = (static_cast<uint32_t>(request) + 8u + 15u) & ~15u;
  return n < 16u ? 16u : n;
}

#endif

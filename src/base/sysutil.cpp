#include "base/sysutil.h"

#include <sys/syscall.h>
#include <unistd.h>

KVX_API int32_t kvx_qnl_Syscall_getNumberOfProcessors(Env* env) {
  (void)env;
  long n = sysconf(_SC_NPROCESSORS_CONF);
  if (n < 2) return 1;
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)n;
}

KVX_API KvxResult kvx_qnl_Syscall_setThreadAffinityMask(Env* env, uint32_t mask) {
  (void)env;
  // Thread id 0 is the calling thread; the set is one 32-bit word, processors 0 to 31.
  long r = syscall(SYS_sched_setaffinity, 0, sizeof(mask), &mask);
  return r != 0 ? KVX_QNL_ERROR_SYSTEM : KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_8bit_memcpy(uint8_t* dst, const uint8_t* src, int32_t n) {
  if (n < 1) return KVX_QNL_OK;
  uintptr_t d = (uintptr_t)dst, s = (uintptr_t)src, len = (uintptr_t)n;
  if (d - s >= len) {
    // No destination byte lies in the source ahead of the read position: a block copy
    // gives the same bytes as the ascending byte loop.
    __builtin_memmove(dst, src, len);
    return KVX_QNL_OK;
  }
  // Destination above and inside the source: bytes already written are read again.
  for (uintptr_t i = 0; i < len; ++i) dst[i] = src[i];
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_8bit_memset(uint8_t* dst, uint32_t value, int32_t n) {
  if (n < 1) return KVX_QNL_OK;
  __builtin_memset(dst, (int)(value & 0xFFu), (uintptr_t)n);
  return KVX_QNL_OK;
}

KVX_API int32_t kvx_qnl_isqrt(int32_t x) {
  // The iteration is defined for non-negative arguments; negatives have no real root.
  if (x <= 0) return 0;
  int32_t v = 1;
  if (x >= 2) {
    int32_t w = x;
    do {
      v <<= 1;
      w >>= 1;
    } while (v < w);
  }
  int32_t old;
  do {
    old = v;
    v = (x / old + old) >> 1;
  } while (v < old);
  return old;
}

namespace {
KvxResult reverseBytes(void* p, int n) {
  if (p == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  uint8_t* b = (uint8_t*)p;
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    uint8_t t = b[i];
    b[i] = b[j];
    b[j] = t;
  }
  return KVX_QNL_OK;
}
}  // namespace

KVX_API KvxResult kvx_qnl_swapbo2(void* p) { return reverseBytes(p, 2); }
KVX_API KvxResult kvx_qnl_swapbo4(void* p) { return reverseBytes(p, 4); }
KVX_API KvxResult kvx_qnl_swapbo8(void* p) { return reverseBytes(p, 8); }

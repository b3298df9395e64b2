// System services and small memory utilities used instead of the platform's runtime.
#ifndef KVX_QNL_BASE_SYSUTIL_H
#define KVX_QNL_BASE_SYSUTIL_H

#include <stdint.h>

#include "base/env.h"

KVX_API int32_t kvx_qnl_Syscall_getNumberOfProcessors(Env* env);
KVX_API KvxResult kvx_qnl_Syscall_setThreadAffinityMask(Env* env, uint32_t mask);
KVX_API KvxResult kvx_qnl_8bit_memcpy(uint8_t* dst, const uint8_t* src, int32_t n);
KVX_API KvxResult kvx_qnl_8bit_memset(uint8_t* dst, uint32_t value, int32_t n);
KVX_API int32_t kvx_qnl_isqrt(int32_t x);
KVX_API KvxResult kvx_qnl_swapbo2(void* p);
KVX_API KvxResult kvx_qnl_swapbo4(void* p);
KVX_API KvxResult kvx_qnl_swapbo8(void* p);

// Processor hint for spin loops, so that a thread sharing a core with the lock holder lets it run.
static inline void kvx_cpu_relax(void) {
#if defined(__arm__) || defined(__aarch64__)
  __asm__ __volatile__("yield" ::: "memory");
#elif defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

#endif

// Integer helpers shared by the fixed-point kernels.
#ifndef KVX_QNL_BASE_INTMATH_H
#define KVX_QNL_BASE_INTMATH_H

#include <stdint.h>

// floor(v / 2^n), the rounding of an arithmetic right shift, written so that it is well defined for
// negative values in every build (0 <= n < the type's width).
static inline int32_t kvx_floorShift32(int32_t v, int n) { return v >= 0 ? (v >> n) : ~((~v) >> n); }
static inline int64_t kvx_floorShift64(int64_t v, int n) { return v >= 0 ? (v >> n) : ~((~v) >> n); }

// floor(v / d) for d > 0 and either sign of v.
static inline int64_t kvx_floorDiv64(int64_t v, int64_t d) {
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}

#endif

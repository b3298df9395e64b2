// 32-bit two's-complement arithmetic for the Q15 motion paths. The motion records are bit-exact
// contracts on wrapping 32-bit products and arithmetic (sign-preserving) shifts; these helpers
// state that behaviour explicitly instead of leaving it to signed overflow or to shifts of
// negative values.
#ifndef KVX_QNL_MOTION_FIXEDPOINT_H
#define KVX_QNL_MOTION_FIXEDPOINT_H

#include <stdint.h>

#include "base/intmath.h"

namespace kvx_q15 {

// Sum, difference, product and negation modulo 2^32.
inline int32_t add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// a * 2^n modulo 2^32 (0 <= n < 32).
inline int32_t shl(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }

// Arithmetic shift right: floor(a / 2^n), rounding toward minus infinity (0 <= n < 32).
inline int32_t asr(int32_t a, int n) { return kvx_floorShift32(a, n); }

// Quotient truncated toward zero; b != 0. The one overflowing case, INT32_MIN / -1, wraps to
// INT32_MIN.
inline int32_t div(int32_t a, int32_t b) { return b == -1 ? neg(a) : a / b; }

// 64-bit sum, difference and product modulo 2^64.
inline int64_t add64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t sub64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t mul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// A hardware double rounded half away from zero (0.5 added with the sign of v, then truncated)
// and saturated to the int32 range; NaN gives 0.
inline int32_t roundToInt32(double v) {
  if (!(v == v)) return 0;
  const double t = v >= 0.0 ? v + 0.5 : v - 0.5;
  if (t >= 2147483648.0) return INT32_MAX;
  if (t <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(t);
}

}  // namespace kvx_q15

#endif

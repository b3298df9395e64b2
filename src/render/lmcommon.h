// Small helpers shared by the local-motion modules: heap block sizes, saturating integer
// arithmetic and a modulo that never goes negative.
#ifndef KVX_QNL_RENDER_LMCOMMON_H
#define KVX_QNL_RENDER_LMCOMMON_H

#include <stdint.h>

#include "render/drawcore.h"

namespace kvx_lm {

// NEON on ARM, and on x86 hosts built for a level with AVX2 (x86-64-v3), where SIMDe maps the
// kernels onto native vector instructions and they beat the scalar ones; on the baseline x86-64
// the emulation is slower. All give the same bytes (the vector kernels are tested against their
// scalar references on every host).
#if defined(__ARM_NEON) || defined(__ARM_NEON__) || defined(__AVX2__)
constexpr bool kUseNeon = true;
#else
constexpr bool kUseNeon = false;
#endif

using kvx_draw::sat32;
using kvx_draw::satTrunc64;

// sat32(satTrunc64(v)) with the common case in 32 bits: 32-bit ARM converts a double to a 64-bit
// integer (and back) only through library calls.
inline int32_t truncSat32(double v) {
  if (v > -2147483648.0 && v < 2147483648.0) return (int32_t)v;
  return sat32(satTrunc64(v));
}
inline int32_t q15(double v) { return truncSat32(v * 32768.0); }
inline double toDouble(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX ? (double)(int32_t)v : (double)v;
}

// Heap bytes a request of n bytes occupies (header and 16-byte rounding).
inline int64_t blockBytes(int64_t n) { return n <= 0 ? 0 : ((n + 8 + 15) & ~(int64_t)15); }

// A 64-bit size as a size query's result: -1 when it does not fit.
inline int32_t sizeResult(int64_t n) { return n < 0 || n > INT32_MAX ? -1 : (int32_t)n; }

inline int64_t satAdd64(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return a < 0 ? INT64_MIN : INT64_MAX;
  return r;
}
inline int64_t satMul64(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return r;
}
// a + b saturated to the int32 range.
inline int32_t satAdd32(int32_t a, int64_t b) { return sat32(satAdd64(a, b)); }

// a mod n in 0 .. n - 1 for n >= 1, also for negative a.
inline int32_t mod(int32_t a, int32_t n) {
  int32_t r = a % n;
  return r < 0 ? r + n : r;
}

inline int64_t absI(int64_t v) { return v < 0 ? -v : v; }

}  // namespace kvx_lm

#endif

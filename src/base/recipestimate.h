// The single-precision reciprocal estimate of ARMv7 NEON (VRECPE.F32 under the standard vector
// FPSCR: flush to zero, default NaN), bit for bit, as a scalar and in vector lanes. The vector
// form is the instruction itself on ARM; elsewhere SIMDe would map it onto the host's own
// estimate (x86 RCPPS gives other bits), so the lanes go through the scalar form there.
#ifndef KVX_QNL_BASE_RECIPESTIMATE_H
#define KVX_QNL_BASE_RECIPESTIMATE_H

#include <stdint.h>
#include <string.h>

#include "base/neon.h"

inline float kvx_recipEstimate(float x) {
  uint32_t b;
  memcpy(&b, &x, sizeof b);
  const uint32_t sign = b & 0x80000000u, exp = (b >> 23) & 0xFFu, frac = b & 0x7FFFFFu;
  uint32_t r;
  if (exp == 0xFFu) {
    r = frac != 0 ? 0x7FC00000u : sign;  // NaN -> default NaN, infinity -> zero
  } else if (exp == 0) {
    r = sign | 0x7F800000u;  // zero and flushed denormals -> infinity
  } else if (exp >= 253) {
    r = sign;  // the result would be denormal: flushed to zero
  } else {
    // 9-bit operand 1.f (f its top 8 fraction bits) in [256, 512); estimate in [256, 512).
    const uint32_t q = 256u | (frac >> 15);
    const uint32_t est = (((1u << 19) / (2u * q + 1u)) + 1u) >> 1;
    r = sign | ((253u - exp) << 23) | ((est & 0xFFu) << 15);
  }
  float out;
  memcpy(&out, &r, sizeof out);
  return out;
}

inline float32x4_t kvx_vrecpeq_f32(float32x4_t x) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return vrecpeq_f32(x);
#else
  float v[4];
  vst1q_f32(v, x);
  for (float& e : v) e = kvx_recipEstimate(e);
  return vld1q_f32(v);
#endif
}

#endif

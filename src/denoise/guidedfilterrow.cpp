#include "denoise/guidedfilterrow.h"

#include <stddef.h>

#include "base/neon.h"
#include "base/recipestimate.h"

namespace {

// ---- scalar reference --------------------------------------------------------------------------

void blockSumsRange(uint16_t* sum, uint32_t* sq, const uint8_t* const* rows, int32_t s,
                    int32_t width, int32_t x0, int32_t n) {
  int32_t m = 1 << s;
  for (int32_t x = x0; x < n; ++x) {
    uint32_t s1 = 0, s2 = 0;
    for (int32_t j = 0; j < m; ++j) {
      const uint8_t* row = rows[j];
      for (int32_t i = 0; i < m; ++i) {
        int32_t xx = x * m + i < width ? x * m + i : width - 1;
        uint32_t v = row[xx];
        s1 += v;
        s2 += v * v;
      }
    }
    sum[x] = (uint16_t)s1;
    sq[x] = s2;
  }
}

void blockSumsScalar(uint16_t* sum, uint32_t* sq, const uint8_t* const* rows, int32_t s,
                     int32_t width, int32_t n) {
  blockSumsRange(sum, sq, rows, s, width, 0, n);
}

inline uint8_t clamp255(uint32_t v) { return (uint8_t)(v > 255u ? 255u : v); }

void applyScalar(uint8_t* out, const uint8_t* in, const uint8_t* a0, const uint8_t* a1,
                 const uint8_t* b0, const uint8_t* b1, uint32_t wy0, uint32_t wy1, int32_t s,
                 int32_t x0, int32_t x1) {
  int32_t k = 7 + 2 * (s + 1);
  uint32_t den = 2u << s, half = 1u << (k - 1);
  for (int32_t x = x0; x < x1; ++x) {
    // The coarse sample left of the pixel's position (x + 0.5) / 2^s - 0.5 and its weights.
    uint32_t num = 2u * (uint32_t)x + 1u - (1u << s);
    int32_t c0 = (int32_t)(num >> (s + 1)), c1 = c0 + 1;
    uint32_t w1 = num & (den - 1), w0 = den - w1;
    uint32_t w00 = w0 * wy0, w01 = w1 * wy0, w10 = w0 * wy1, w11 = w1 * wy1;
    uint32_t sa = w00 * a0[c0] + w01 * a0[c1] + w10 * a1[c0] + w11 * a1[c1];
    uint32_t sb = w00 * b0[c0] + w01 * b0[c1] + w10 * b1[c0] + w11 * b1[c1];
    out[x] = clamp255((sa * in[x] + 128u * sb + half) >> k);
  }
}

void varianceShrinkScalar(uint32_t* q, const uint16_t* s, uint32_t N, float e, int32_t n) {
  const int32_t groups = n & ~3;
  for (int32_t x = 0; x < n; ++x)
    q[x] = kvx_gf_shrinkSample(q[x], s[x], N, e, 4294967040.0f, x < groups);
}

inline void fitOne(uint8_t* oa, uint8_t* ob, uint32_t sv, uint32_t qv, float inv, float eps) {
  float m = inv * (float)sv;
  float mq = inv * (float)qv;
  float var = mq - m * m;
  if (var < 0.0f) var = 0.0f;
  float den = eps + var;
  float k = den > 0.0f ? var / den : 0.0f;
  *oa = (uint8_t)(int32_t)(128.0f * k + 0.5f);
  float bv = (1.0f - k) * m + 0.5f;
  *ob = bv >= 255.0f ? 255 : (uint8_t)(int32_t)bv;
}

void fitLiteScalar(uint8_t* a, uint8_t* b, const uint16_t* s, const uint32_t* q, float inv,
                   float eps, int32_t n) {
  for (int32_t x = 0; x < n; ++x) fitOne(a + x, b + x, s[x], q[x], inv, eps);
}

inline uint8_t weighted(uint32_t sum, uint32_t w) {
  uint32_t v = (sum + w / 2) / w;
  return (uint8_t)(v > 255u ? 255u : v);
}

void blendLiteRange(uint8_t* a, uint8_t* b, const uint8_t* const* pa, const uint8_t* const* pb,
                    int32_t x0, int32_t n) {
  for (int32_t x = x0; x < n; ++x) {
    uint32_t w = 0, sa = 0, sb = 0;
    for (int k = 0; k < 8; ++k) {
      uint32_t av = pa[k][x], bv = pb[k][x];
      int32_t d = 128 - (int32_t)av;
      uint32_t wt = (uint32_t)(d * d + d + 1);
      w += wt;
      sa += wt * av;
      sb += wt * bv;
    }
    a[x] = weighted(sa, w);
    b[x] = weighted(sb, w);
  }
}

void blendLiteScalar(uint8_t* a, uint8_t* b, const uint8_t* const* pa, const uint8_t* const* pb,
                     int32_t n) {
  blendLiteRange(a, b, pa, pb, 0, n);
}

// ---- NEON --------------------------------------------------------------------------------------

void blockSumsNeon(uint16_t* sum, uint32_t* sq, const uint8_t* const* rows, int32_t s,
                   int32_t width, int32_t n) {
  int32_t x = 0;
  if (s == 2) {
    // Four blocks of 4 x 4 from 16 columns of four rows.
    for (; x + 4 <= n && (x + 4) * 4 <= width; x += 4) {
      uint8x16_t r0 = vld1q_u8(rows[0] + 4 * x), r1 = vld1q_u8(rows[1] + 4 * x);
      uint8x16_t r2 = vld1q_u8(rows[2] + 4 * x), r3 = vld1q_u8(rows[3] + 4 * x);
      uint16x8_t p = vpadalq_u8(vpadalq_u8(vpadalq_u8(vpaddlq_u8(r0), r1), r2), r3);
      vst1_u16(sum + x, vmovn_u32(vpaddlq_u16(p)));
      uint32x4_t lo = vpaddlq_u16(vmull_u8(vget_low_u8(r0), vget_low_u8(r0)));
      lo = vpadalq_u16(lo, vmull_u8(vget_low_u8(r1), vget_low_u8(r1)));
      lo = vpadalq_u16(lo, vmull_u8(vget_low_u8(r2), vget_low_u8(r2)));
      lo = vpadalq_u16(lo, vmull_u8(vget_low_u8(r3), vget_low_u8(r3)));
      uint32x4_t hi = vpaddlq_u16(vmull_u8(vget_high_u8(r0), vget_high_u8(r0)));
      hi = vpadalq_u16(hi, vmull_u8(vget_high_u8(r1), vget_high_u8(r1)));
      hi = vpadalq_u16(hi, vmull_u8(vget_high_u8(r2), vget_high_u8(r2)));
      hi = vpadalq_u16(hi, vmull_u8(vget_high_u8(r3), vget_high_u8(r3)));
      vst1q_u32(sq + x, vcombine_u32(vpadd_u32(vget_low_u32(lo), vget_high_u32(lo)),
                                     vpadd_u32(vget_low_u32(hi), vget_high_u32(hi))));
    }
  } else if (s == 1) {
    // Eight blocks of 2 x 2 from 16 columns of two rows.
    for (; x + 8 <= n && (x + 8) * 2 <= width; x += 8) {
      uint8x16_t r0 = vld1q_u8(rows[0] + 2 * x), r1 = vld1q_u8(rows[1] + 2 * x);
      vst1q_u16(sum + x, vpadalq_u8(vpaddlq_u8(r0), r1));
      uint32x4_t lo = vpaddlq_u16(vmull_u8(vget_low_u8(r0), vget_low_u8(r0)));
      lo = vpadalq_u16(lo, vmull_u8(vget_low_u8(r1), vget_low_u8(r1)));
      uint32x4_t hi = vpaddlq_u16(vmull_u8(vget_high_u8(r0), vget_high_u8(r0)));
      hi = vpadalq_u16(hi, vmull_u8(vget_high_u8(r1), vget_high_u8(r1)));
      vst1q_u32(sq + x, lo);
      vst1q_u32(sq + x + 4, hi);
    }
  }
  blockSumsRange(sum, sq, rows, s, width, x, n);
}

// Eight outputs: min(255, (sa i + 128 sb + 2^(K-1)) >> K).
template <int K>
inline uint8x8_t combine8(uint16x8_t sa, uint16x8_t sb, uint8x8_t in) {
  uint16x8_t i = vmovl_u8(in);
  uint32x4_t lo = vmlal_n_u16(vmull_u16(vget_low_u16(sa), vget_low_u16(i)), vget_low_u16(sb), 128);
  uint32x4_t hi =
      vmlal_n_u16(vmull_u16(vget_high_u16(sa), vget_high_u16(i)), vget_high_u16(sb), 128);
  return vqmovn_u16(vcombine_u16(vrshrn_n_u32(lo, K), vrshrn_n_u32(hi, K)));
}

// The vertical blend of eight coarse samples: wy0 r0 + wy1 r1 (at most 8 x 255).
inline uint16x8_t vblend(const uint8_t* r0, const uint8_t* r1, uint8x8_t wy0, uint8x8_t wy1) {
  return vmlal_u8(vmull_u8(vld1_u8(r0), wy0), vld1_u8(r1), wy1);
}

// Between coarse samples L and R the pixels take w0 L + w1 R = 2^(s+1) L + w1 (R - L): exact in
// 16-bit lanes that wrap, as the result fits. The values of the 2^s pixels of each gap are made
// at coarse rate, one vector per pixel position, then interleaved.

// s = 2: 32 pixels from x = 4c + 2 span the gaps c .. c + 7 (weights w1 = 1, 3, 5, 7 of 8); the
// coarse rows are read at c .. c + 8. o[k] gets pixels 8k .. 8k + 7.
inline void spread4(uint16x8_t l, uint16x8_t r, uint16x8_t o[4]) {
  // 8 L + w1 (R - L) for w1 = 1, 3, 5, 7, each from the last by 2 (R - L).
  const uint16x8_t d = vsubq_u16(r, l), d2 = vaddq_u16(d, d);
  const uint16x8_t p0 = vaddq_u16(vshlq_n_u16(l, 3), d), p1 = vaddq_u16(p0, d2);
  const uint16x8_t p2 = vaddq_u16(p1, d2), p3 = vaddq_u16(p2, d2);
  uint16x8x2_t z01 = vzipq_u16(p0, p1);
  uint16x8x2_t z23 = vzipq_u16(p2, p3);
  uint32x4x2_t lo = vzipq_u32(vreinterpretq_u32_u16(z01.val[0]), vreinterpretq_u32_u16(z23.val[0]));
  uint32x4x2_t hi = vzipq_u32(vreinterpretq_u32_u16(z01.val[1]), vreinterpretq_u32_u16(z23.val[1]));
  o[0] = vreinterpretq_u16_u32(lo.val[0]);
  o[1] = vreinterpretq_u16_u32(lo.val[1]);
  o[2] = vreinterpretq_u16_u32(hi.val[0]);
  o[3] = vreinterpretq_u16_u32(hi.val[1]);
}

__attribute__((always_inline)) inline void group2(uint8_t* out, const uint8_t* in,
                                                  const uint8_t* a0, const uint8_t* a1,
                                                  const uint8_t* b0, const uint8_t* b1,
                                                  uint8x8_t v0, uint8x8_t v1) {
  uint16x8_t sa[4], sb[4];
  spread4(vblend(a0, a1, v0, v1), vblend(a0 + 1, a1 + 1, v0, v1), sa);
  spread4(vblend(b0, b1, v0, v1), vblend(b0 + 1, b1 + 1, v0, v1), sb);
  uint8x16_t i0 = vld1q_u8(in), i1 = vld1q_u8(in + 16);
  vst1q_u8(out, vcombine_u8(combine8<13>(sa[0], sb[0], vget_low_u8(i0)),
                            combine8<13>(sa[1], sb[1], vget_high_u8(i0))));
  vst1q_u8(out + 16, vcombine_u8(combine8<13>(sa[2], sb[2], vget_low_u8(i1)),
                                 combine8<13>(sa[3], sb[3], vget_high_u8(i1))));
}

// s = 1: 16 pixels from x = 2c + 1 span the gaps c .. c + 7 (w1 = 1, 3 of 4).
__attribute__((always_inline)) inline void group1(uint8_t* out, const uint8_t* in,
                                                  const uint8_t* a0, const uint8_t* a1,
                                                  const uint8_t* b0, const uint8_t* b1,
                                                  uint8x8_t v0, uint8x8_t v1) {
  uint16x8_t la = vblend(a0, a1, v0, v1), da = vsubq_u16(vblend(a0 + 1, a1 + 1, v0, v1), la);
  uint16x8_t lb = vblend(b0, b1, v0, v1), db = vsubq_u16(vblend(b0 + 1, b1 + 1, v0, v1), lb);
  // 4 L + (R - L) and 4 L + 3 (R - L).
  const uint16x8_t pa = vaddq_u16(vshlq_n_u16(la, 2), da), pb = vaddq_u16(vshlq_n_u16(lb, 2), db);
  uint16x8x2_t sa = vzipq_u16(pa, vaddq_u16(pa, vaddq_u16(da, da)));
  uint16x8x2_t sb = vzipq_u16(pb, vaddq_u16(pb, vaddq_u16(db, db)));
  uint8x16_t i0 = vld1q_u8(in);
  vst1q_u8(out, vcombine_u8(combine8<11>(sa.val[0], sb.val[0], vget_low_u8(i0)),
                            combine8<11>(sa.val[1], sb.val[1], vget_high_u8(i0))));
}

template <int S>
__attribute__((always_inline)) inline void group(uint8_t* out, const uint8_t* in,
                                                 const uint8_t* a0, const uint8_t* a1,
                                                 const uint8_t* b0, const uint8_t* b1,
                                                 uint8x8_t v0, uint8x8_t v1) {
  if constexpr (S == 2)
    group2(out, in, a0, a1, b0, b1, v0, v1);
  else
    group1(out, in, a0, a1, b0, b1, v0, v1);
}

// Pixels [x0, x1): a scalar head up to the first gap start, whole groups in place, and the last
// partial group through copies padded to a whole one (a group reads 9 coarse samples, more
// than the row may hold past its last gap).
template <int S>
void applyGroups(uint8_t* out, const uint8_t* in, const uint8_t* a0, const uint8_t* a1,
                 const uint8_t* b0, const uint8_t* b1, uint32_t wy0, uint32_t wy1, int32_t x0,
                 int32_t x1) {
  const int32_t step = 1 << S, first = step >> 1, span = 8 << S;
  int32_t x = x0;
  int32_t head = (int32_t)((uint32_t)(first - x) & (uint32_t)(step - 1));
  if (head > x1 - x) head = x1 - x;
  applyScalar(out, in, a0, a1, b0, b1, wy0, wy1, S, x, x + head);
  x += head;
  const uint8x8_t v0 = vdup_n_u8((uint8_t)wy0), v1 = vdup_n_u8((uint8_t)wy1);
  for (; x + span <= x1; x += span) {
    int32_t c = (x - first) >> S;
    group<S>(out + x, in + x, a0 + c, a1 + c, b0 + c, b1 + c, v0, v1);
  }
  int32_t rest = x1 - x;
  if (rest <= 0) return;
  int32_t c = (x - first) >> S, coarse = ((rest + step - 1) >> S) + 1;
  uint8_t pa0[16] = {0}, pa1[16] = {0}, pb0[16] = {0}, pb1[16] = {0}, pin[32] = {0}, pout[32];
  __builtin_memcpy(pa0, a0 + c, (size_t)coarse);
  __builtin_memcpy(pa1, a1 + c, (size_t)coarse);
  __builtin_memcpy(pb0, b0 + c, (size_t)coarse);
  __builtin_memcpy(pb1, b1 + c, (size_t)coarse);
  __builtin_memcpy(pin, in + x, (size_t)rest);
  group<S>(pout, pin, pa0, pa1, pb0, pb1, v0, v1);
  __builtin_memcpy(out + x, pout, (size_t)rest);
}

void applyNeon(uint8_t* out, const uint8_t* in, const uint8_t* a0, const uint8_t* a1,
               const uint8_t* b0, const uint8_t* b1, uint32_t wy0, uint32_t wy1, int32_t s,
               int32_t x0, int32_t x1) {
  if (s == 2) return applyGroups<2>(out, in, a0, a1, b0, b1, wy0, wy1, x0, x1);
  if (s == 1) return applyGroups<1>(out, in, a0, a1, b0, b1, wy0, wy1, x0, x1);
  applyScalar(out, in, a0, a1, b0, b1, wy0, wy1, s, x0, x1);
}

// var / den per lane, 0 where den is 0 (var is then 0 too, and 0 / 1 stands in). Single-
// precision division is exact only in the scalar unit, so the lanes divide there. den is never
// negative or -0.
inline void divideLanes(float32x4_t& k0, float32x4_t& k1, float32x4_t v0, float32x4_t d0,
                        float32x4_t v1, float32x4_t d1) {
  const float32x4_t one = vdupq_n_f32(1.0f);
  const uint32x4_t zero = vdupq_n_u32(0);
  d0 = vbslq_f32(vceqq_u32(vreinterpretq_u32_f32(d0), zero), one, d0);
  d1 = vbslq_f32(vceqq_u32(vreinterpretq_u32_f32(d1), zero), one, d1);
  float v[8], d[8];
  vst1q_f32(v, v0);
  vst1q_f32(v + 4, v1);
  vst1q_f32(d, d0);
  vst1q_f32(d + 4, d1);
  v[0] /= d[0], v[1] /= d[1], v[2] /= d[2], v[3] /= d[3];
  v[4] /= d[4], v[5] /= d[5], v[6] /= d[6], v[7] /= d[7];
  k0 = vld1q_f32(v);
  k1 = vld1q_f32(v + 4);
}

// The NEON unit flushes subnormal operands and results to zero where the scalar unit does not;
// the steps below give the scalar bytes all the same: their operands are 0 or normal, except e
// and k, and a subnormal e or k (or k^2) only ever meets terms that absorb it (see the notes).
void varianceShrinkNeon(uint32_t* q, const uint16_t* s, uint32_t N, float e, int32_t n) {
  int32_t x = 0;
  const float32x4_t ve = vdupq_n_f32(e), one = vdupq_n_f32(1.0f);
  // x / N with N a power of two is the product with 1 / N exactly (the products here are 0 or
  // at least 2^-24).
  const float32x4_t invN = vdupq_n_f32(1.0f / (float)N);
  // N q fits 32 bits, and every value converted back to an integer stays below 2^31, while
  // q < 2^30, N q < 2^32 and s < 2^15 (block sums of pixels are far below); groups beyond take
  // the scalar path.
  const uint32x4_t qLimit =
      vdupq_n_u32(0xFFFFFFFFu / N < 0x3FFFFFFFu ? 0xFFFFFFFFu / N : 0x3FFFFFFFu);
  const uint16x8_t sLimit = vdupq_n_u16(32767u);
  for (; x + 8 <= n; x += 8) {
    uint32x4_t q0 = vld1q_u32(q + x), q1 = vld1q_u32(q + x + 4);
    uint16x8_t sv = vld1q_u16(s + x);
    uint32x4_t big = vorrq_u32(vorrq_u32(vcgtq_u32(q0, qLimit), vcgtq_u32(q1, qLimit)),
                               vreinterpretq_u32_u16(vcgtq_u16(sv, sLimit)));
    uint32x2_t any = vorr_u32(vget_low_u32(big), vget_high_u32(big));
    if (vget_lane_u32(any, 0) | vget_lane_u32(any, 1)) {
      for (int j = 0; j < 8; ++j)
        q[x + j] = kvx_gf_shrinkSample(q[x + j], s[x + j], N, e, 4294967040.0f, true);
      continue;
    }
    uint32x4_t s0 = vmovl_u16(vget_low_u16(sv)), s1 = vmovl_u16(vget_high_u16(sv));
    uint32x4_t sq0 = vmulq_u32(s0, s0), sq1 = vmulq_u32(s1, s1);
    uint32x4_t n0 = vmulq_n_u32(q0, N), n1 = vmulq_n_u32(q1, N);
    // A subnormal e only ever meets fvar = 0 (then k = 0 either way) or fvar >= 1 (absorbed).
    const uint32x4_t m0 = vcgtq_u32(n0, sq0), m1 = vcgtq_u32(n1, sq1);
    float32x4_t f0 = vcvtq_f32_u32(vandq_u32(vsubq_u32(n0, sq0), m0));
    float32x4_t f1 = vcvtq_f32_u32(vandq_u32(vsubq_u32(n1, sq1), m1));
    // k = var times the estimate of 1 / (e + var), 0 where var is 0 (the estimate of 0 is
    // infinite). k is normal: e + var is at least 1 and below 2^126 or its estimate is 0.
    float32x4_t k0 = vmulq_f32(f0, kvx_vrecpeq_f32(vaddq_f32(ve, f0)));
    float32x4_t k1 = vmulq_f32(f1, kvx_vrecpeq_f32(vaddq_f32(ve, f1)));
    k0 = vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(k0), m0));
    k1 = vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(k1), m1));
    // A subnormal k^2 is absorbed by 1 - k^2, and k^2 q by the s^2 term (at least 1 / 16 when
    // not 0) or truncated away with it.
    k0 = vmulq_f32(k0, k0);
    k1 = vmulq_f32(k1, k1);
    float32x4_t t0 = vmulq_f32(vmulq_f32(vsubq_f32(one, k0), vcvtq_f32_u32(sq0)), invN);
    float32x4_t t1 = vmulq_f32(vmulq_f32(vsubq_f32(one, k1), vcvtq_f32_u32(sq1)), invN);
    t0 = vaddq_f32(t0, vmulq_f32(k0, vcvtq_f32_u32(q0)));
    t1 = vaddq_f32(t1, vmulq_f32(k1, vcvtq_f32_u32(q1)));
    vst1q_u32(q + x, vcvtq_u32_f32(t0));
    vst1q_u32(q + x + 4, vcvtq_u32_f32(t1));
  }
  for (const int32_t groups = n & ~3; x < n; ++x)
    q[x] = kvx_gf_shrinkSample(q[x], s[x], N, e, 4294967040.0f, x < groups);
}

// m and mq are 0 or at least inv (normal), m^2 at least inv^2 and var 0 or at least the spacing
// of m^2's exponent, so only eps and k can be subnormal: a subnormal eps is absorbed by var or
// meets var = 0 (k = 0 either way), and a subnormal k gives 128 k + 0.5 = 0.5 and 1 - k = 1.
void fitLiteNeon(uint8_t* a, uint8_t* b, const uint16_t* s, const uint32_t* q, float inv,
                 float eps, int32_t n) {
  int32_t x = 0;
  const float32x4_t ve = vdupq_n_f32(eps), zero = vdupq_n_f32(0.0f), one = vdupq_n_f32(1.0f);
  const float32x4_t half = vdupq_n_f32(0.5f);
  const uint32x4_t lim = vdupq_n_u32(255);
  for (; x + 8 <= n; x += 8) {
    uint16x8_t sv = vld1q_u16(s + x);
    float32x4_t m0 = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(sv))), inv);
    float32x4_t m1 = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_high_u16(sv))), inv);
    float32x4_t v0 = vmulq_n_f32(vcvtq_f32_u32(vld1q_u32(q + x)), inv);
    float32x4_t v1 = vmulq_n_f32(vcvtq_f32_u32(vld1q_u32(q + x + 4)), inv);
    v0 = vmaxq_f32(vsubq_f32(v0, vmulq_f32(m0, m0)), zero);
    v1 = vmaxq_f32(vsubq_f32(v1, vmulq_f32(m1, m1)), zero);
    float32x4_t k0, k1;
    divideLanes(k0, k1, v0, vaddq_f32(ve, v0), v1, vaddq_f32(ve, v1));
    uint32x4_t a0 = vcvtq_u32_f32(vaddq_f32(vmulq_n_f32(k0, 128.0f), half));
    uint32x4_t a1 = vcvtq_u32_f32(vaddq_f32(vmulq_n_f32(k1, 128.0f), half));
    uint32x4_t b0 = vcvtq_u32_f32(vaddq_f32(vmulq_f32(vsubq_f32(one, k0), m0), half));
    uint32x4_t b1 = vcvtq_u32_f32(vaddq_f32(vmulq_f32(vsubq_f32(one, k1), m1), half));
    vst1_u8(a + x, vmovn_u16(vcombine_u16(vmovn_u32(a0), vmovn_u32(a1))));
    vst1_u8(b + x, vmovn_u16(vcombine_u16(vmovn_u32(vminq_u32(b0, lim)),
                                          vmovn_u32(vminq_u32(b1, lim)))));
  }
  for (; x < n; ++x) fitOne(a + x, b + x, s[x], q[x], inv, eps);
}

// floor(num / den) per lane for num < 2^27 and 8 <= den < 2^18: a reciprocal estimate refined
// twice puts the truncated quotient within one of the true one, and the remainder corrects it.
inline uint32x4_t divide(uint32x4_t num, uint32x4_t den, float32x4_t rden) {
  uint32x4_t qv = vcvtq_u32_f32(vmulq_f32(vcvtq_f32_u32(num), rden));
  int32x4_t rem = vreinterpretq_s32_u32(vsubq_u32(num, vmulq_u32(qv, den)));
  uint32x4_t low = vcltq_s32(rem, vdupq_n_s32(0));
  uint32x4_t high = vcgeq_s32(rem, vreinterpretq_s32_u32(den));
  return vsubq_u32(vaddq_u32(qv, low), high);  // the masks are all ones: -1 and +1
}

inline float32x4_t reciprocal(uint32x4_t den) {
  float32x4_t d = vcvtq_f32_u32(den);
  float32x4_t r = vrecpeq_f32(d);
  r = vmulq_f32(vrecpsq_f32(d, r), r);
  return vmulq_f32(vrecpsq_f32(d, r), r);
}

inline uint8x8_t narrow255(uint32x4_t lo, uint32x4_t hi) {
  return vqmovn_u16(vcombine_u16(vqmovn_u32(lo), vqmovn_u32(hi)));
}

// The weights are at most 128^2 + 128 + 1 and at least 1, so W is 8 .. 132104 and the sums
// below 2^26: the division above is exact.
void blendLiteNeon(uint8_t* a, uint8_t* b, const uint8_t* const* pa, const uint8_t* const* pb,
                   int32_t n) {
  int32_t x = 0;
  const uint16x8_t c128 = vdupq_n_u16(128), one = vdupq_n_u16(1);
  for (; x + 8 <= n; x += 8) {
    uint32x4_t wl = vdupq_n_u32(0), wh = wl, al = wl, ah = wl, bl = wl, bh = wl;
    for (int k = 0; k < 8; ++k) {
      uint16x8_t av = vmovl_u8(vld1_u8(pa[k] + x)), bv = vmovl_u8(vld1_u8(pb[k] + x));
      // d^2 + d + 1 in 16-bit lanes: d = 128 - a wraps for a > 128, the result does not.
      uint16x8_t d = vsubq_u16(c128, av);
      uint16x8_t wt = vaddq_u16(vmlaq_u16(d, d, d), one);
      wl = vaddw_u16(wl, vget_low_u16(wt));
      wh = vaddw_u16(wh, vget_high_u16(wt));
      al = vmlal_u16(al, vget_low_u16(wt), vget_low_u16(av));
      ah = vmlal_u16(ah, vget_high_u16(wt), vget_high_u16(av));
      bl = vmlal_u16(bl, vget_low_u16(wt), vget_low_u16(bv));
      bh = vmlal_u16(bh, vget_high_u16(wt), vget_high_u16(bv));
    }
    float32x4_t rl = reciprocal(wl), rh = reciprocal(wh);
    uint32x4_t hl = vshrq_n_u32(wl, 1), hh = vshrq_n_u32(wh, 1);
    vst1_u8(a + x, narrow255(divide(vaddq_u32(al, hl), wl, rl), divide(vaddq_u32(ah, hh), wh, rh)));
    vst1_u8(b + x, narrow255(divide(vaddq_u32(bl, hl), wl, rl), divide(vaddq_u32(bh, hh), wh, rh)));
  }
  blendLiteRange(a, b, pa, pb, x, n);
}

const GuidedFilterRowKernels kScalar = {&blockSumsScalar, &applyScalar, &varianceShrinkScalar,
                                        &fitLiteScalar, &blendLiteScalar};
const GuidedFilterRowKernels kNeon = {&blockSumsNeon, &applyNeon, &varianceShrinkNeon,
                                      &fitLiteNeon, &blendLiteNeon};

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// x86 hosts: the integer block sums and apply through their vector forms; the fits and the
// variance shrink divide per lane anyway, so those stay scalar; the blend's reciprocal
// estimates and 32-bit products are native from AVX2 (x86-64-v3) on, slower emulated below.
const GuidedFilterRowKernels kHost = {&blockSumsNeon, &applyNeon, &varianceShrinkScalar,
                                      &fitLiteScalar,
#if defined(__AVX2__)
                                      &blendLiteNeon
#else
                                      &blendLiteScalar
#endif
};
#endif

}  // namespace

const GuidedFilterRowKernels* kvx_qnl_GuidedFilterRow_scalar(void) { return &kScalar; }
const GuidedFilterRowKernels* kvx_qnl_GuidedFilterRow_neon(void) { return &kNeon; }
const GuidedFilterRowKernels* kvx_qnl_GuidedFilterRow_default(void) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return &kNeon;
#else
  return &kHost;
#endif
}

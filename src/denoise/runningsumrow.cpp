/*
 * Computes running sums along a row, running sums down columns and rounded box means, in plain C++
 * and in NEON intrinsics. The vector column kernels work in blocks of eight or four lanes and pass
 * the remaining samples to the matching scalar loop. The horizontal ones go through horiSplit,
 * which handles the clamped ends itself and gives the vector code just the middle of the row. The
 * sums wrap at the element width, so the grouping of the additions does not change a result. The
 * tables at the end collect one set of kernels each, and the accessor functions return them.
 */
#include "denoise/runningsumrow.h"

#include "base/neon.h"

namespace {

// ---- scalar reference --------------------------------------------------------------------------

template <typename D, typename S>
void vertScalar(D* out, const D* prev, const S* add, const S* sub, int32_t n) {
  // The result is taken modulo the width of D. With a 16-bit D, prev 5, add 0 and sub 10 give -5,
  // which is stored as 65531 and comes right again once later additions bring the sum back.
  for (int32_t x = 0; x < n; ++x) out[x] = (D)(prev[x] + (D)add[x] - (D)sub[x]);
}

void meanVert8Scalar(uint8_t* out, uint16_t* acc, const uint8_t* add, const uint8_t* sub,
                     uint32_t q, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    // acc must already hold this column's sum from the call before. The mean is meaningful as long
    // as the true sum fits 16 bits, which 257 rows of 255 just do (65535).
    uint16_t a = (uint16_t)(acc[x] + add[x] - sub[x]);
    acc[x] = a;
    // q is the reciprocal of the sample count in Q15. For three rows q is 10923, and a sum of 30
    // gives (327690 + 16384) >> 15 = 10. With q at most 32768 the product and the rounding term
    // stay below 2^32.
    uint32_t m = ((uint32_t)a * q + 16384u) >> 15;
    // The clamp matches the saturating narrowing of the NEON form.
    out[x] = (uint8_t)(m > 255u ? 255u : m);
  }
}

void meanVert16Scalar(uint16_t* out, uint32_t* acc, const uint16_t* add, const uint16_t* sub,
                      uint32_t q, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    uint32_t a = acc[x] + add[x] - sub[x];
    acc[x] = a;
    // A 32-bit sum times q of up to 2^31 needs 63 bits, so the product has to be formed in 64.
    uint64_t m = ((uint64_t)a * q + (1u << 30)) >> 31;
    out[x] = (uint16_t)(m > 65535u ? 65535u : m);
  }
}

// The line sum is kept modulo 2^32, and cutting it to T gives the same low bits as summing in T
// throughout.
template <typename T>
void horiScalar(T* out, const T* src, int32_t n, int32_t r) {
  kvx_runSumLine<T>((const uint8_t*)src, sizeof(T), n, r,
                    [&](int32_t i, uint32_t v) { out[i] = (T)v; });
}

// The same sums with the ends walked by the rule and the samples between by fn(out, src, i0, i1,
// r), which continues out[i] = out[i - 1] + src[i + r] - src[i - r - 1] over [i0, i1).
template <typename T, typename Mid>
void horiSplit(T* out, const T* src, int32_t n, int32_t r, Mid mid) {
  // The split needs at least one middle sample. With r = 2 and n = 6 the start is 0 to 2, the
  // middle 3 and the end 4 to 5. In shorter rows one window can be clamped at both ends, which the
  // scalar walk handles.
  if (n < 2 * r + 2) return horiScalar(out, src, n, r);
  // Position 0 by the rule, then the clamped start, the unclamped middle and the clamped end.
  T acc = (T)(((uint32_t)r + 1u) * src[0]);
  for (int32_t k = 1; k <= r; ++k) acc = (T)(acc + src[k]);
  out[0] = acc;
  // Up to i = r the sample leaving the window lies before the row, so src[0] stands in for it.
  for (int32_t i = 1; i <= r; ++i) out[i] = (T)(out[i - 1] + src[i + r] - src[0]);
  // The middle reads out[r] as its first carry, so the start must be written before it.
  mid(out, src, r + 1, n - r, r);
  // From n - r on the entering sample lies past the row and is replaced by src[n - 1].
  for (int32_t i = n - r; i < n; ++i) out[i] = (T)(out[i - 1] + src[n - 1] - src[i - r - 1]);
}

// ---- NEON --------------------------------------------------------------------------------------

// The running sum as a prefix sum of the differences d[i] = src[i + r] - src[i - r - 1], eight
// (four) lanes at a time, each block carried from the last sum before it.
void hori16Mid(uint16_t* out, const uint16_t* src, int32_t i0, int32_t i1, int32_t r) {
  int32_t i = i0;
  const uint16x8_t z = vdupq_n_u16(0);
  uint16x8_t carry = vdupq_n_u16(out[i - 1]);
  for (; i + 8 <= i1; i += 8) {
    uint16x8_t d = vsubq_u16(vld1q_u16(src + i + r), vld1q_u16(src + i - r - 1));
    // Adding the block shifted by one, two and four lanes builds the prefix sum in three steps.
    // Differences of all ones become 1,2,2,2,2,2,2,2, then 1,2,3,4,4,4,4,4, then 1 to 8.
    d = vaddq_u16(d, vextq_u16(z, d, 7));
    d = vaddq_u16(d, vextq_u16(z, d, 6));
    d = vaddq_u16(d, vextq_u16(z, d, 4));
    d = vaddq_u16(d, carry);
    vst1q_u16(out + i, d);
    // The top lane is out[i + 7], the sum the next block continues from.
    carry = vdupq_lane_u16(vget_high_u16(d), 3);
  }
  for (; i < i1; ++i) out[i] = (uint16_t)(out[i - 1] + src[i + r] - src[i - r - 1]);
}

void hori32Mid(uint32_t* out, const uint32_t* src, int32_t i0, int32_t i1, int32_t r) {
  int32_t i = i0;
  const uint32x4_t z = vdupq_n_u32(0);
  uint32x4_t carry = vdupq_n_u32(out[i - 1]);
  for (; i + 4 <= i1; i += 4) {
    uint32x4_t d = vsubq_u32(vld1q_u32(src + i + r), vld1q_u32(src + i - r - 1));
    // Four lanes need just two steps, shifts by one and by two.
    d = vaddq_u32(d, vextq_u32(z, d, 3));
    d = vaddq_u32(d, vextq_u32(z, d, 2));
    d = vaddq_u32(d, carry);
    vst1q_u32(out + i, d);
    carry = vdupq_lane_u32(vget_high_u32(d), 1);
  }
  for (; i < i1; ++i) out[i] = out[i - 1] + src[i + r] - src[i - r - 1];
}

void hori16Neon(uint16_t* out, const uint16_t* src, int32_t n, int32_t r) {
  horiSplit(out, src, n, r, &hori16Mid);
}

void hori32Neon(uint32_t* out, const uint32_t* src, int32_t n, int32_t r) {
  horiSplit(out, src, n, r, &hori32Mid);
}

void vert8to16Neon(uint16_t* out, const uint16_t* prev, const uint8_t* add, const uint8_t* sub,
                   int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint16x8_t v = vaddw_u8(vld1q_u16(prev + x), vld1_u8(add + x));
    vst1q_u16(out + x, vsubq_u16(v, vmovl_u8(vld1_u8(sub + x))));
  }
  // Fewer than eight columns are left; with none left the scalar loop does nothing.
  vertScalar(out + x, prev + x, add + x, sub + x, n - x);
}

void vert16to16Neon(uint16_t* out, const uint16_t* prev, const uint16_t* add, const uint16_t* sub,
                    int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint16x8_t v = vaddq_u16(vld1q_u16(prev + x), vld1q_u16(add + x));
    vst1q_u16(out + x, vsubq_u16(v, vld1q_u16(sub + x)));
  }
  vertScalar(out + x, prev + x, add + x, sub + x, n - x);
}

void vert16to32Neon(uint32_t* out, const uint32_t* prev, const uint16_t* add, const uint16_t* sub,
                    int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    uint32x4_t v = vaddw_u16(vld1q_u32(prev + x), vld1_u16(add + x));
    vst1q_u32(out + x, vsubq_u32(v, vmovl_u16(vld1_u16(sub + x))));
  }
  vertScalar(out + x, prev + x, add + x, sub + x, n - x);
}

void vert32to32Neon(uint32_t* out, const uint32_t* prev, const uint32_t* add, const uint32_t* sub,
                    int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    uint32x4_t v = vaddq_u32(vld1q_u32(prev + x), vld1q_u32(add + x));
    vst1q_u32(out + x, vsubq_u32(v, vld1q_u32(sub + x)));
  }
  vertScalar(out + x, prev + x, add + x, sub + x, n - x);
}

// The rounding narrowing shift adds 2^14 (2^30) before shifting, exactly as the scalar form.
void meanVert8Neon(uint8_t* out, uint16_t* acc, const uint8_t* add, const uint8_t* sub,
                   uint32_t q, int32_t n) {
  int32_t x = 0;
  uint16x4_t vq = vdup_n_u16((uint16_t)q);
  for (; x + 8 <= n; x += 8) {
    uint16x8_t a = vaddw_u8(vld1q_u16(acc + x), vld1_u8(add + x));
    a = vsubq_u16(a, vmovl_u8(vld1_u8(sub + x)));
    vst1q_u16(acc + x, a);
    // With q at most 32768 the rounded result is at most 65535, so this narrowing loses nothing;
    // the cut to 255 comes with vqmovn_u16.
    uint16x4_t lo = vrshrn_n_u32(vmull_u16(vget_low_u16(a), vq), 15);
    uint16x4_t hi = vrshrn_n_u32(vmull_u16(vget_high_u16(a), vq), 15);
    vst1_u8(out + x, vqmovn_u16(vcombine_u16(lo, hi)));
  }
  meanVert8Scalar(out + x, acc + x, add + x, sub + x, q, n - x);
}

void meanVert16Neon(uint16_t* out, uint32_t* acc, const uint16_t* add, const uint16_t* sub,
                    uint32_t q, int32_t n) {
  int32_t x = 0;
  uint32x2_t vq = vdup_n_u32(q);
  for (; x + 4 <= n; x += 4) {
    uint32x4_t a = vaddw_u16(vld1q_u32(acc + x), vld1_u16(add + x));
    a = vsubq_u32(a, vmovl_u16(vld1_u16(sub + x)));
    vst1q_u32(acc + x, a);
    // With q at most 2^31 the shifted product fits the 32-bit lane, and vqmovn_u32 then saturates
    // it at 65535.
    uint32x2_t lo = vrshrn_n_u64(vmull_u32(vget_low_u32(a), vq), 31);
    uint32x2_t hi = vrshrn_n_u64(vmull_u32(vget_high_u32(a), vq), 31);
    vst1_u16(out + x, vqmovn_u32(vcombine_u32(lo, hi)));
  }
  meanVert16Scalar(out + x, acc + x, add + x, sub + x, q, n - x);
}

// The entries are positional and must follow the member order of RunSumRowKernels. Two mean or two
// sum kernels of the same signature would not be told apart by the compiler.
const RunSumRowKernels kScalar = {
    &vertScalar<uint16_t, uint8_t>, &vertScalar<uint16_t, uint16_t>,
    &vertScalar<uint32_t, uint16_t>, &vertScalar<uint32_t, uint32_t>,
    &meanVert8Scalar, &meanVert16Scalar, &horiScalar<uint16_t>, &horiScalar<uint32_t>,
};
const RunSumRowKernels kNeon = {
    &vert8to16Neon, &vert16to16Neon, &vert16to32Neon, &vert32to32Neon,
    &meanVert8Neon, &meanVert16Neon, &hori16Neon, &hori32Neon,
};

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// x86 hosts: every kernel through its vector form except the 16-bit vertical mean, whose 64-bit
// products have no native vector form there.
const RunSumRowKernels kHost = {
    &vert8to16Neon,  &vert16to16Neon,   &vert16to32Neon, &vert32to32Neon,
    &meanVert8Neon,  &meanVert16Scalar, &hori16Neon,     &hori32Neon,
};
#endif

}  // namespace

const RunSumRowKernels* kvx_qnl_RunSumRow_scalar(void) { return &kScalar; }
const RunSumRowKernels* kvx_qnl_RunSumRow_neon(void) { return &kNeon; }
// The choice is made when compiling, from the compiler's NEON macros, and not by asking the
// processor.
const RunSumRowKernels* kvx_qnl_RunSumRow_default(void) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return &kNeon;
#else
  return &kHost;
#endif
}

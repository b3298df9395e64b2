// Row kernels of the guided filter and its coefficient stage, on raw pointers: the block sums of
// the shrink, the interior of the bilinear apply, the variance shrink of the first step, the lite
// window fit and the lite side-window blend. Each has a portable scalar reference and a NEON
// form that give identical bytes for every input.
#ifndef KVX_QNL_DENOISE_GUIDEDFILTERROW_H
#define KVX_QNL_DENOISE_GUIDEDFILTERROW_H

#include <stdint.h>

#include "base/recipestimate.h"

// Coarse samples [0, n) of one coarse row, blocks of 2^s x 2^s pixels (s = 1 or 2): rows[j] is
// the source row of block row j (the caller repeats the last image row), and columns at or past
// width repeat column width - 1. sum gets the sum of the block's pixels (16-bit), sq the sum of
// their squares.
typedef void (*GfBlockSumsFn)(uint16_t* sum, uint32_t* sq, const uint8_t* const* rows, int32_t s,
                              int32_t width, int32_t n);

// Fine pixels [x0, x1) of a row whose coarse neighbours are two on both axes (s = 1 or 2):
// a0/b0 and a1/b1 the coarse rows above and below with vertical weights wy0 + wy1 = 2^(s+1),
// the horizontal weights from the block-centre geometry, products summed exactly:
// out = min(255, (sum w A I + 128 sum w B + 2^(k-1)) >> k), k = 7 + 2 (s + 1).
typedef void (*GfApplyFn)(uint8_t* out, const uint8_t* in, const uint8_t* a0, const uint8_t* a1,
                          const uint8_t* b0, const uint8_t* b1, uint32_t wy0, uint32_t wy1,
                          int32_t s, int32_t x0, int32_t x1);

// The variance shrink of n samples: with var = N q - s^2 (clamped at 0), k = var / (e + var)
// and q <- (1 - k^2) s^2 / N + k^2 q, limited to 4294967040. N = 4^shrink, e = eps1 N^2. The
// columns in whole groups of four take k = var x the reciprocal estimate of e + var (the ARM
// estimate, unrefined) and truncate q; the remaining columns divide exactly and add 0.5 before
// truncating.
typedef void (*GfVarianceShrinkFn)(uint32_t* q, const uint16_t* s, uint32_t N, float e,
                                   int32_t n);

// One sample of it: estimate says whether the column lies in a group of four; qMax is the
// limit of the sums' type. The variance is clamped at 0 (data that are not true block sums
// could make it negative) and a zero variance keeps k = 0.
inline uint32_t kvx_gf_shrinkSample(uint32_t qv, uint32_t sv, uint32_t N, float e, float qMax,
                                    bool estimate) {
  uint32_t s2 = sv * sv;
  int64_t var = (int64_t)N * qv - (int64_t)s2;
  float fvar = var > 0 ? (float)var : 0.0f;
  float den = e + fvar;
  float k = fvar > 0.0f ? (estimate ? fvar * kvx_recipEstimate(den) : fvar / den) : 0.0f;
  float k2 = k * k;
  float nq = (1.0f - k2) * (float)s2 / (float)N + k2 * (float)qv + (estimate ? 0.0f : 0.5f);
  if (!(nq > 0.0f)) return 0;
  return nq >= qMax ? (uint32_t)qMax : (uint32_t)nq;
}

// The lite fit of n samples: m = inv s, mq = inv q, var = max(0, mq - m^2),
// k = var / (eps + var) (0 when that is 0 / 0); a = (128 k + 0.5) truncated,
// b = min(255, ((1 - k) m + 0.5) truncated). inv is the reciprocal of a window's pixel count
// (at least 2^-40).
typedef void (*GfFitLiteFn)(uint8_t* a, uint8_t* b, const uint16_t* s, const uint32_t* q,
                            float inv, float eps, int32_t n);

// The lite side-window blend of n samples whose eight windows all exist: pa[k] and pb[k] point
// at the gain and offset of window k for the first sample. With d = 128 - a and w = d^2 + d + 1
// per window and W their sum: a = min(255, (sum w a + W / 2) / W), b likewise.
typedef void (*GfBlendLiteFn)(uint8_t* a, uint8_t* b, const uint8_t* const* pa,
                              const uint8_t* const* pb, int32_t n);

struct GuidedFilterRowKernels {
  GfBlockSumsFn blockSums;
  GfApplyFn apply;
  GfVarianceShrinkFn varianceShrink;
  GfFitLiteFn fitLite;
  GfBlendLiteFn blendLite;
};

const GuidedFilterRowKernels* kvx_qnl_GuidedFilterRow_scalar(void);
const GuidedFilterRowKernels* kvx_qnl_GuidedFilterRow_neon(void);
// The kernels the filter runs: NEON on ARM; on other hosts per kernel the faster of the scalar
// and the SIMDe form.
const GuidedFilterRowKernels* kvx_qnl_GuidedFilterRow_default(void);

#endif

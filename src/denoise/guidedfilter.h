// GuidedFilter: the edge-preserving luma filter of the spatial noise reduction. Every form sums
// the image and its square over blocks of 2^s x 2^s pixels (the coarse samples; a partial block
// at the right or bottom edge repeats the last column or row), has the coefficient stage compute
// a gain A and an offset B per coarse sample, and writes out = B + A I with A and B upsampled
// bilinearly from the block centres. The window is in pixels; the coarse window is
// (window >> s) | 1 samples.
//
// - execute_two_step_lite: variance shrink with eps1, directional side-window fits with eps2;
//   A (Q7) and B in 8 bits (s = 1 or 2).
// - execute_two_step: the same two steps at full precision (A in Q15, B in Q7, exact bilinear
//   weights, one rounding per pixel); execute_first_step and execute_second_step are its two
//   halves and give the same bytes run one after the other.
// - execute: the classic guided filter with eps1: a and b per square window, output
//   mean(a) I + mean(b); A and B in 8 bits.
// - execute_square: a and b of the one square window centred on each coarse sample.
#ifndef KVX_QNL_DENOISE_GUIDEDFILTER_H
#define KVX_QNL_DENOISE_GUIDEDFILTER_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "base/result.h"
#include "denoise/guidedfiltercoeff.h"
#include "image/image.h"

struct GuidedFilterParam {
  int32_t reserved;   // copied by init, read by nothing else
  int32_t numShrink;  // block exponent s; its low byte is used; 0, 1, 2 (the lite path: 1, 2)
};

struct GuidedFilter {
  Env* env;
  Pel* pel;  // null: kernels run in the calling thread
  GuidedFilterCoeff coeff;
  int32_t width;
  int32_t height;
  int32_t reserved0[2];
  int32_t limit;  // the largest window, 101 after init
  int32_t reserved1;
  Image dstY;     // views of the destination's and the source's luma
  Image srcY;
  Image coarseA;  // gain, working size: UINT16 (the 8-bit forms view its rows as UINT8)
  Image coarseB;  // offset
  Image coarseSum;     // UINT16 block sums (s > 0)
  Image coarseSquare;  // INT32 block square sums (UINT16 when s = 0)
  Image viewSrc;  // the full-scale rectangle of the source and destination
  Image viewDst;
  Image viewA;  // the coarse rectangle of the four coarse images
  Image viewB;
  Image viewSum;
  Image viewSquare;
  Rectangle rect;        // full scale, aligned to 2^s, clipped to the image
  Rectangle coarseRect;  // rect >> s
  GuidedFilterParam param;
  int32_t firstStepDone;  // the coarse sums hold a first step for the current rectangle
};

KVX_API KvxResult kvx_qnl_GuidedFilterParam_setDefault(GuidedFilterParam* param);

// Heap bytes init takes for a width x height image with the parameter's shrink (flags unused).
KVX_API int32_t kvx_qnl_GuidedFilter_getBufferSize(int32_t width, int32_t height, uint32_t flags,
                                                   const GuidedFilterParam* param);
KVX_API KvxResult kvx_qnl_construct_GuidedFilter(GuidedFilter* gf, Env* env);
KVX_API KvxResult kvx_qnl_destruct_GuidedFilter(GuidedFilter* gf);
KVX_API KvxResult kvx_qnl_GuidedFilter_recycle(GuidedFilter* gf);
KVX_API KvxResult kvx_qnl_GuidedFilter_setPel(GuidedFilter* gf, Pel* pel);
KVX_API KvxResult kvx_qnl_GuidedFilter_init(GuidedFilter* gf, int32_t width, int32_t height,
                                            const GuidedFilterParam* param);
// NULL clears the rectangle (nothing is processed); otherwise left and top round down and right
// and bottom round up to multiples of 2^s, clipped to the image.
KVX_API KvxResult kvx_qnl_GuidedFilter_setRect(GuidedFilter* gf, const Rectangle* rect);
// Filters the luma of src over the rectangle into dst (NULL: in place). |eps| <= 1e-12 or
// window < 2 copies the rectangle into a given dst; window >= 102 -> 0x80000001; a negative or
// NaN eps -> 0x80000001; s = 0 -> 0x80000010.
KVX_API KvxResult kvx_qnl_GuidedFilter_execute_two_step_lite(GuidedFilter* gf, Image* dst,
                                                             Image* src, float eps1, float eps2,
                                                             int32_t window);
// The other forms take the same arguments and give the same codes, and also run at s = 0. A
// destination whose luma overlaps the source's other than as the same plane -> 0x80000001.
// execute and execute_square use eps1 only.
KVX_API KvxResult kvx_qnl_GuidedFilter_execute(GuidedFilter* gf, Image* dst, Image* src,
                                               float eps1, float eps2, int32_t window);
KVX_API KvxResult kvx_qnl_GuidedFilter_execute_square(GuidedFilter* gf, Image* dst, Image* src,
                                                      float eps1, float eps2, int32_t window);
KVX_API KvxResult kvx_qnl_GuidedFilter_execute_two_step(GuidedFilter* gf, Image* dst, Image* src,
                                                        float eps1, float eps2, int32_t window);
// The block sums and the variance shrink into the record; nothing is written to dst.
KVX_API KvxResult kvx_qnl_GuidedFilter_execute_first_step(GuidedFilter* gf, Image* dst,
                                                          Image* src, float eps1, float eps2,
                                                          int32_t window);
// The fits and the apply from what the first step left; 0x80000002 when no first step has run
// since init or the last setRect, or another form has run since.
KVX_API KvxResult kvx_qnl_GuidedFilter_execute_second_step(GuidedFilter* gf, Image* dst,
                                                           Image* src, float eps1, float eps2,
                                                           int32_t window);

#endif

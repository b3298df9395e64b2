// GuidedFilter: the edge-preserving luma filter of the spatial noise reduction. The lite
// two-step path sums the image and its square over blocks of 2^s x 2^s pixels, has the
// coefficient stage compute an 8-bit gain A (Q7) and offset B per block, and writes
// out = B + A I / 128 with A and B upsampled bilinearly from the block centres.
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
  Image coarseA;  // UINT8 gain, working size
  Image coarseB;  // UINT8 offset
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

#endif

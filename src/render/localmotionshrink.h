// LocalMotion_Shrink: reduces an incoming frame's luma to the finest level of the local-motion
// pyramid through the detector's downscaler, either by its sampling chain (accuracy 1), by a
// chain of smoothing stages (accuracy 2: a 7x7 window for factor 3, a 4x4 window for factor 2,
// each weighting 256 in all and rounding (sum + 128) >> 8), or in one sampling pass (any other
// accuracy). The 2:1 steps between pyramid levels use the factor-2 smoothing stage.
#ifndef KVX_QNL_RENDER_LOCALMOTIONSHRINK_H
#define KVX_QNL_RENDER_LOCALMOTIONSHRINK_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "base/result.h"
#include "detect/detshrink.h"
#include "image/image.h"

struct LocalMotion_Shrink {
  Env* env;
  Pel* pel;
  int32_t width;
  int32_t height;
  int32_t ratio;
  int32_t accuracy;
  MvecDetectMulti2_Shrink shrink;  // multistage on: its stage factors and images serve accuracy 2
};

KVX_API int32_t kvx_qnl_LocalMotion_Shrink_getBufferSize(int32_t w, int32_t h, int32_t ratio);
KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_getRecommendedShrinkRatio(int32_t* ratio,
                                                                       int32_t proposed);
KVX_API KvxResult kvx_qnl_construct_LocalMotion_Shrink(LocalMotion_Shrink* s, Env* env);
KVX_API KvxResult kvx_qnl_destruct_LocalMotion_Shrink(LocalMotion_Shrink* s);
KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_setPel(LocalMotion_Shrink* s, Pel* pel);
// Sizes the reduction of the top-left w x h of a frame by the ratio (w and h multiples of it give
// an output of exactly w / ratio by h / ratio).
KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_init(LocalMotion_Shrink* s, int32_t w, int32_t h,
                                                  int32_t ratio);
KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_setAccuracy(LocalMotion_Shrink* s, int32_t accuracy);
// Reduces (0, 0, width, height) of src into dst as the accuracy selects.
KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_process(LocalMotion_Shrink* s, Image* dst,
                                                     const Image* src);
// One stage: the rectangle of src reduced by `ratio` into dst (dst column 0 stands for source
// column rect.left / ratio * ratio). Ratio 1 copies the luma, 2 and 3 run the smoothing
// kernels as 8 band items on the Pel, any other ratio the downscaler's sampling. A UINT8 dst
// with pixels keeps its size and only what fits in it is written; any other dst is laid out as
// UINT8 of the output size (an external one is refused).
KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_processForEachLayer(Image* dst, const Image* src,
                                                                 int32_t ratio,
                                                                 const Rectangle* rect, Pel* pel);

// The smoothing kernels over the output rows y0 .. y1 - 1 (absolute output rows, as
// rect.top / factor + k), in the scalar reference form or with NEON; both give the same bytes.
// dst must be UINT8 and src a plane of bytes; writes stay inside dst, reads inside src.
void kvx_lmshrink_smoothRows(Image* dst, const Image* src, const Rectangle* rect, int32_t factor,
                             int32_t y0, int32_t y1, bool neon);

#endif

// MvecDetectMulti2_Shrink: integer-ratio reduction of a frame's luma into a UINT8 image, in one
// pass or as a chain of small factors through intermediate images, split into row bands that
// run on a Pel or an executor.
//
// Every output sample (X, Y) is the rounded mean of four source samples of its ratio x ratio
// cell: ratio 2 the whole cell, 3 its corners (offsets 0 and 2), 4 offsets 1 and 3, any other
// r offsets q and q + h with q = r / 4 and h = r / 2. Ratio 1 copies the luma.
#ifndef KVX_QNL_DETECT_DETSHRINK_H
#define KVX_QNL_DETECT_DETSHRINK_H

#include <stdint.h>

#include "base/env.h"
#include "base/executor.h"
#include "base/pel.h"
#include "image/image.h"

#define KVX_QNL_SHRINK_STAGE_IMAGES 10

struct MvecDetectMulti2_Shrink {
  Env* env;
  Pel* pel;
  int32_t width;
  int32_t height;
  int32_t ratio;
  int32_t factors[4];
  int32_t stageCount;
  Image stages[KVX_QNL_SHRINK_STAGE_IMAGES];
  int32_t multistage;
};

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(int32_t* ratio,
                                                                          int32_t proposed);
KVX_API int32_t kvx_qnl_MvecDetectMulti2_Shrink_getBufferSize(int32_t w, int32_t h, int32_t ratio);
KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_Shrink(MvecDetectMulti2_Shrink* s, Env* env);
KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_Shrink(MvecDetectMulti2_Shrink* s);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_setPel(MvecDetectMulti2_Shrink* s, Pel* pel);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(
    MvecDetectMulti2_Shrink* s, int32_t on);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_init(MvecDetectMulti2_Shrink* s, int32_t w,
                                                      int32_t h, int32_t ratio);
// Output size of the initialised record: width / ratio by height / ratio.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_getOutputSize(const MvecDetectMulti2_Shrink* s,
                                                               int32_t* w, int32_t* h);
// Reduces src (width x height of init) into dst, which must be UINT8 of the output size (ratio
// 1 and the last stage re-initialise it like kvx_qnl_Image_toYUint8Shrink).
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_shrink(MvecDetectMulti2_Shrink* s, Image* dst,
                                                        const Image* src);
// One reduction of the rectangle of src into dst (output pixel X of dst stands for source
// column ratio * X); bands forked on the executor, inline when it is null.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_process(Image* dst, const Image* src,
                                                         int32_t ratio, const Rectangle* rect,
                                                         ParallelExecutor* executor);
// The same as 8 band items of one Pel run; a null Pel runs process inline.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_processWithPel(Image* dst, const Image* src,
                                                                int32_t ratio,
                                                                const Rectangle* rect, Pel* pel);
// The 2:1 pyramid filters on the output rectangle `rect` of dst: output (X, Y) reads source
// columns 2X .. 2X + 3 and rows 2Y .. 2Y + 3. The six-tap filter (weights 1, 1, 2, 2, 1, 1,
// sum >> 3) runs along the diagonal, mirrored in outputs at an odd distance from rect's left;
// the simple one is the rounded mean of the four centre samples.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(Image* dst,
                                                                      const Image* src,
                                                                      const Rectangle* rect);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple(
    Image* dst, const Image* src, const Rectangle* rect);

// Band kernels of one ratio over the rows and columns that rect / ratio gives (clipped to dst
// and to what the source holds); the scalar reference and the NEON form give the same bytes.
void kvx_detshrink_bandScalar(Image* dst, const Image* src, const Rectangle* rect, int32_t ratio);
void kvx_detshrink_bandNeon(Image* dst, const Image* src, const Rectangle* rect, int32_t ratio);
// One row of a 2:1 pyramid filter: outputs x0 .. x1-1 of row `out`, parity counted from
// `left`; s0 is source row 2Y.
void kvx_detshrink_row2(uint8_t* out, const uint8_t* s0, int32_t pitch, int32_t x0, int32_t x1,
                        int32_t left, int32_t simple);
// The same with NEON groups of eight outputs (the bytes of the scalar rule).
void kvx_detshrink_row2Neon(uint8_t* out, const uint8_t* s0, int32_t pitch, int32_t x0,
                            int32_t x1, int32_t left, int32_t simple);

#endif

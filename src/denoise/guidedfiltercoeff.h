// GuidedFilterCoeff: from the block sums S and block square sums Q of an image (blocks of
// 2^s x 2^s pixels) it computes the gain A (Q7, 0 .. 128) and offset B (0 .. 255) of a guided
// filter, so that the filtered value is B + A I / 128. The lite two-step path first shrinks each
// block's variance with eps1, then fits one-dimensional windows along the four directions with
// eps2, and blends per sample the up to eight side windows, favouring the flattest.
#ifndef KVX_QNL_DENOISE_GUIDEDFILTERCOEFF_H
#define KVX_QNL_DENOISE_GUIDEDFILTERCOEFF_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"

// Directions of the window fits, also the index of the direction images.
enum {
  KVX_GFC_HORI = 0,
  KVX_GFC_VERT = 1,
  KVX_GFC_DIAG = 2,
  KVX_GFC_ANTI = 3,
  KVX_GFC_DIRECTIONS = 4,
};

struct GuidedFilterCoeff {
  Env* env;
  Pel* pel;  // null: kernels run in the calling thread
  int32_t width;
  int32_t height;
  Image sumS;                        // UINT16: running sums of S along one direction
  Image sumQ;                        // INT32: running sums of Q along one direction
  Image dirA[KVX_GFC_DIRECTIONS];    // UINT8 gains per direction
  Image dirB[KVX_GFC_DIRECTIONS];    // UINT8 offsets per direction
  Image viewSumS;
  Image viewSumQ;
  Image viewA[KVX_GFC_DIRECTIONS];
  Image viewB[KVX_GFC_DIRECTIONS];
  Rectangle rect;
  uint8_t shrink;  // the block exponent s, 1 or 2 for the lite path
};

// Heap bytes init(w, h) takes: the images and the slack of their heap blocks.
KVX_API int32_t kvx_qnl_GuidedFilterCoeff_getBufferSize(int32_t width, int32_t height);
KVX_API KvxResult kvx_qnl_construct_GuidedFilterCoeff(GuidedFilterCoeff* obj, Env* env);
KVX_API KvxResult kvx_qnl_destruct_GuidedFilterCoeff(GuidedFilterCoeff* obj);
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_recycle(GuidedFilterCoeff* obj);
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_setPel(GuidedFilterCoeff* obj, Pel* pel);
// NULL sets the empty rectangle.
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_setRect(GuidedFilterCoeff* obj, const Rectangle* rect);
// s >= 3 -> 0x80000001, the object unchanged.
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_setNumShrink(GuidedFilterCoeff* obj, int32_t s);
// Recycles, then allocates the working images of width x height (cleared to 0).
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_init(GuidedFilterCoeff* obj, int32_t width,
                                                 int32_t height);

// A and B (UINT8) from S (UINT16) and Q (INT32) of one size, at most the init size; Q is
// overwritten by the variance shrink. w is the odd window length in samples. eps1 and eps2 must
// be finite and not negative; the window sums of S must fit 16 bits for blocks of 8-bit pixels
// ((w >> 1) | 1 at most 65535 / (255 x 4^s)), else 0x80000001.
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(
    GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1, float eps2,
    int32_t w);
// The variance shrink alone: Q <- (1 - a^2) S^2 / N + a^2 Q with a = var / (eps1 N^2 + var),
// var = N Q - S^2, N = 4^shrink; S UINT16 with Q INT32, or S UINT8 with Q UINT16.
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_first(GuidedFilterCoeff* obj,
                                                                          Image* Q, Image* S,
                                                                          float eps1,
                                                                          int32_t shrink);

#endif

// GuidedFilterCoeff: from the block sums S and block square sums Q of an image (blocks of
// 2^s x 2^s pixels) it computes the gain A and offset B of a guided filter, so that the filtered
// value is B + A I (A and B upsampled to the pixels by the caller).
//
// Forms, all with the same arguments (A, B, S, Q, eps1, eps2, odd window length w in samples):
// - two_step_lite: a variance shrink of each block with eps1, then fits of one-dimensional
//   windows of (w >> 1) | 1 samples along the four directions with eps2, and a blend per sample
//   of the up to eight side windows, favouring the flattest; A in Q7 (0 .. 128), B 0 .. 255.
//   two_step_lite_first is the variance shrink alone, two_step_lite_second the rest.
// - two_step: the same at full precision: A in Q15 (0 .. 32768), B in Q7 (0 .. 32640), both
//   UINT16, with the side-window weights of the exact gain; two_step_second without the shrink.
// - calcCoeff: the classic guided filter with eps1 over square windows of w x w samples: per
//   window a = var / (var + eps1) and b = (1 - a) mean, then A and B the window means of a and
//   b; A in Q7, B 0 .. 255.
// - calcCoeff_square: a and b of the square window centred on each sample, without the second
//   mean; A in Q7, B 0 .. 255.
// S is UINT16 and Q INT32 (blocks of 2^s pixels a side); at block exponent 0, which every form
// but the lite ones accepts, also S UINT8 (the pixels themselves) with Q UINT16. Window
// positions outside the images take the nearest edge sample.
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
  Image sumS;                      // UINT16: running sums of S along one direction
  Image sumQ;                      // INT32: running sums of Q along one direction or square
  Image windowS;                   // INT32: square-window sums of S
  Image dirA[KVX_GFC_DIRECTIONS];  // UINT16 gains per direction (UINT8 views in the 8-bit forms)
  Image dirB[KVX_GFC_DIRECTIONS];  // UINT16 offsets per direction
  Image boxTmp;                    // UINT8: the horizontal pass of the coefficient means
  Image squareTmp;                 // INT32: the horizontal pass of the square-window sums
  Image boxScratch;                // UINT16, one row: column accumulators of the means
  Image viewSumS;
  Image viewSumQ;
  Image viewWindowS;
  Image viewA[KVX_GFC_DIRECTIONS];
  Image viewB[KVX_GFC_DIRECTIONS];
  Image viewBoxTmp;
  Image viewSquareTmp;
  Image viewScratch;
  Rectangle rect;
  uint8_t shrink;  // the block exponent s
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

// A, B, S and Q of one size, at most the init size. eps1 and eps2 must be finite and not
// negative and w at least 1, else 0x80000001; so must be a window whose sums do not fit their
// elements: for the directional forms (w >> 1) | 1 at most 65535 / (255 x 4^s) samples, for the
// square forms w^2 x 65025 x 4^s below 2^32. Formats other than those above -> 0x80000010.
// The two-step forms overwrite Q with the shrunk square sums.
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(
    GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1, float eps2,
    int32_t w);
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_second(
    GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1, float eps2,
    int32_t w);
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step(GuidedFilterCoeff* obj, Image* A,
                                                               Image* B, Image* S, Image* Q,
                                                               float eps1, float eps2, int32_t w);
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_second(
    GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1, float eps2,
    int32_t w);
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff(GuidedFilterCoeff* obj, Image* A, Image* B,
                                                      Image* S, Image* Q, float eps1, float eps2,
                                                      int32_t w);
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_square(GuidedFilterCoeff* obj, Image* A,
                                                             Image* B, Image* S, Image* Q,
                                                             float eps1, float eps2, int32_t w);
// The variance shrink alone: Q <- (1 - a^2) S^2 / N + a^2 Q with a = var / (eps1 N^2 + var),
// var = N Q - S^2, N = 4^shrink; S UINT16 with Q INT32, or S UINT8 with Q UINT16.
KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_first(GuidedFilterCoeff* obj,
                                                                          Image* Q, Image* S,
                                                                          float eps1,
                                                                          int32_t shrink);

#endif

// Affine (code 6) and four-parameter (codes 14 and 24) models of the detector's adapter. Each
// image i >= 1 gets parameters that map its points, relative to the image centre and in pixels,
// onto the reference image 0:
//   Lsm6:  x0 = a x + b y + c,  y0 = d x + e y + f
//   Lsm4H: x0 = x + p0 y + p1,  y0 = p2 y + p3
//   Lsm4V: x0 = p0 x + p1,      y0 = p2 x + y + p3
// fitted jointly over the integer moments of every pair of images (fifteen sums per pair, the
// lower image first). The slots follow the adapter's contract (detect/detlsm.h).
#ifndef KVX_QNL_DETECT_DETLSM6_H
#define KVX_QNL_DETECT_DETLSM6_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "detect/detlsm.h"
#include "detect/detmvec.h"

// The record of the moment models (detect/detlsm.h): fifteen sums per block, six (Lsm6) or four
// parameters per image.
typedef MvecDetectMulti2_LsmMoments MvecDetectMulti2_Lsm6;
typedef MvecDetectMulti2_Lsm6 MvecDetectMulti2_Lsm4H;
typedef MvecDetectMulti2_Lsm6 MvecDetectMulti2_Lsm4V;

#define KVX_DETLSM6_DECLARE(M)                                                                 \
  KVX_API int32_t kvx_qnl_MvecDetectMulti2_##M##_getBufferSize(int32_t n);                      \
  KVX_API int32_t kvx_qnl_MvecDetectMulti2_##M##_getBufferSizeTemporal(int32_t n);              \
  KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_##M(MvecDetectMulti2_##M* model,         \
                                                           Env* env);                           \
  KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_##M(MvecDetectMulti2_##M* model);         \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_init(MvecDetectMulti2_##M* model, int32_t w, \
                                                        int32_t h, int32_t n);                  \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_clear(MvecDetectMulti2_##M* model,           \
                                                         int32_t k);                            \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_addF32(MvecDetectMulti2_##M* model,          \
                                                          int32_t a, int32_t xA, int32_t yA,    \
                                                          int32_t b, int32_t xB, int32_t yB,    \
                                                          int32_t w);                           \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_add3DF32(                                    \
      MvecDetectMulti2_##M* model, int32_t a, int32_t XA, int32_t YA, int32_t ZA, int32_t b,    \
      int32_t XB, int32_t YB, int32_t ZB, int32_t w);                                           \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_setInitialMvec(                              \
      MvecDetectMulti2_##M* model, const MvecDetectMulti2_Mvec* mvec, int32_t i);               \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_solve(MvecDetectMulti2_##M* model);          \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_getFailureCode(MvecDetectMulti2_##M* model,  \
                                                                  uint32_t* code);              \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_outputMvec(                                  \
      MvecDetectMulti2_##M* model, MvecDetectMulti2_Mvec* mvec, int32_t i);                     \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_update(MvecDetectMulti2_##M* model, int32_t k);

KVX_DETLSM6_DECLARE(Lsm6)
KVX_DETLSM6_DECLARE(Lsm4H)
KVX_DETLSM6_DECLARE(Lsm4V)

#undef KVX_DETLSM6_DECLARE

#if defined(__arm__)
static_assert(sizeof(MvecDetectMulti2_Lsm6) == 36, "affine model record is nine words");
#endif

#endif

// Mvec8F32: a homography of nine Q15 values (1.0 = 32768), row-major, mapping (x, y) to (X/W, Y/W)
// as Mvec8Real does. Every entry carries the same scale, so the quotients need no rescaling.
// Written by the multi-image solvers' outputs. No function checks its pointers.
#ifndef KVX_QNL_MOTION_MVEC8F32_H
#define KVX_QNL_MOTION_MVEC8F32_H

#include <stdint.h>

#include "base/result.h"

struct Mvec8F32 {
  int32_t h00, h01, h02;
  int32_t h10, h11, h12;
  int32_t h20, h21, h22;
};

KVX_API KvxResult kvx_qnl_Mvec8F32_setIdentity(Mvec8F32* m);
// Integer point to integer point; Q15 point to Q15 point. Rounded half away from zero, saturated
// to the int32 range; a NaN quotient (0/0) gives 0.
KVX_API KvxResult kvx_qnl_Mvec8F32_trans2D(const Mvec8F32* m, int32_t* x2, int32_t* y2, int32_t x,
                                           int32_t y);
KVX_API KvxResult kvx_qnl_Mvec8F32_trans2DF32(const Mvec8F32* m, int32_t* x2, int32_t* y2,
                                              int32_t x, int32_t y);
// In doubles from the raw entries, no rounding.
KVX_API KvxResult kvx_qnl_Mvec8F32_trans2DReal(const Mvec8F32* m, double* x2, double* y2, double x,
                                               double y);
// dst = src^-1 normalised so that dst.h22 = 32768 (dst may be src). KVX_QNL_ERROR_FAILED, dst not
// written, when the upper-left 2x2 minor is below 1e-16 in magnitude (the normalisation divides
// by it) or when src itself is singular.
KVX_API KvxResult kvx_qnl_Mvec8F32_inv(Mvec8F32* dst, const Mvec8F32* src);

#if defined(__arm__)
static_assert(sizeof(Mvec8F32) == 36, "Mvec8F32 is nine words");
#endif

#endif

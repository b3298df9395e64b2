// Mvec8Real: a 2-D projective motion, a 3x3 homography of doubles (row-major; h22 not forced to
// 1) followed by the three camera rotation angles it was built from, when it was. A point (x, y)
// maps to (X/W, Y/W) with X = h00 x + h01 y + h02, Y = h10 x + h11 y + h12,
// W = h20 x + h21 y + h22. The scale of the record is free.
//
// Every function returns 0, KVX_QNL_ERROR_ARGUMENT when a pointer is null (nothing written), or
// KVX_QNL_ERROR_FAILED as stated. In inv, mult and normalize dst may be the same record as a
// source.
#ifndef KVX_QNL_MOTION_MVEC8REAL_H
#define KVX_QNL_MOTION_MVEC8REAL_H

#include <stdint.h>

#include "base/result.h"

struct Mvec8Real {
  double h00, h01, h02;
  double h10, h11, h12;
  double h20, h21, h22;
  double angle0;  // about the vertical image axis (radians)
  double angle1;  // about the horizontal image axis
  double angle2;  // about the optical axis
};

// Unit matrix, angles 0.
KVX_API KvxResult kvx_qnl_Mvec8Real_setIdentity(Mvec8Real* H);
// Integer point to integer point; Q15 point to Q15 point. Results are rounded half away from
// zero and saturated to the int32 range; a NaN quotient (0/0) gives 0.
KVX_API KvxResult kvx_qnl_Mvec8Real_trans2D(const Mvec8Real* H, int32_t* x2, int32_t* y2, int32_t x,
                                            int32_t y);
KVX_API KvxResult kvx_qnl_Mvec8Real_trans2DF32(const Mvec8Real* H, int32_t* x2, int32_t* y2,
                                               int32_t x, int32_t y);
KVX_API KvxResult kvx_qnl_Mvec8Real_trans2DReal(const Mvec8Real* H, double* x2, double* y2,
                                                double x, double y);
// The matrix times the column (X, Y, Z), no division.
KVX_API KvxResult kvx_qnl_Mvec8Real_trans3DReal(const Mvec8Real* H, double* X2, double* Y2,
                                                double* Z2, double X, double Y, double Z);
// dst = src^-1 (adjugate over determinant), dst's angles kept. A determinant below 1e-16 in
// magnitude, or not finite, makes dst the identity with zero angles and gives
// KVX_QNL_ERROR_FAILED.
KVX_API KvxResult kvx_qnl_Mvec8Real_inv(Mvec8Real* dst, const Mvec8Real* src);
// dst = A.B (B applied first); dst's angles become 0, since the product is no longer the
// rotation either angle set describes.
KVX_API KvxResult kvx_qnl_Mvec8Real_mult(Mvec8Real* dst, const Mvec8Real* A, const Mvec8Real* B);
// dst = src scaled so that h00^2 + h11^2 + h22^2 = 1; dst's angles not written. A diagonal of zero
// or non-finite norm cannot be scaled: dst takes src's nine entries unchanged and the result is
// KVX_QNL_ERROR_FAILED.
KVX_API KvxResult kvx_qnl_Mvec8Real_normalize(Mvec8Real* dst, const Mvec8Real* src);

namespace kvx_mvec8 {

// The nine entries of an Mvec8Real (or of any record with the same entry names, such as the Q15
// homography) as an array of doubles, row-major, and back; the angles are not touched.
template <typename Record>
inline void load(const Record& H, double* e) {
  e[0] = H.h00;
  e[1] = H.h01;
  e[2] = H.h02;
  e[3] = H.h10;
  e[4] = H.h11;
  e[5] = H.h12;
  e[6] = H.h20;
  e[7] = H.h21;
  e[8] = H.h22;
}
inline void store(Mvec8Real* H, const double* e) {
  H->h00 = e[0];
  H->h01 = e[1];
  H->h02 = e[2];
  H->h10 = e[3];
  H->h11 = e[4];
  H->h12 = e[5];
  H->h20 = e[6];
  H->h21 = e[7];
  H->h22 = e[8];
}

// Point mappings on nine entries e (row-major), shared by the double and Q15 homographies: an
// integer point, a Q15 point (the third column weighted by 32768), a point in doubles. The first
// two round half away from zero with saturation.
void mapPoint(const double* e, int32_t* x2, int32_t* y2, int32_t x, int32_t y);
void mapPointF32(const double* e, int32_t* x2, int32_t* y2, int32_t x, int32_t y);
void mapPointReal(const double* e, double* x2, double* y2, double x, double y);

}  // namespace kvx_mvec8

#if defined(__arm__)
static_assert(sizeof(Mvec8Real) == 96, "Mvec8Real is twelve doubles");
#endif

#endif

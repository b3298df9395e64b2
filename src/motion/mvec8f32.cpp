/*
 * Maps points through a homography of integer entries and inverts it, with the arithmetic done in
 * doubles. The mappings load the nine entries and pass them to the routines shared with Mvec8Real,
 * where the common factor 32768 cancels in the quotient. The inverse works on its own loaded copy
 * and writes dst last, after both singularity tests.
 */
#include "motion/mvec8f32.h"

#include "motion/fixedpoint.h"
#include "motion/mvec8real.h"

namespace {

inline double absOf(double v) { return v < 0.0 ? -v : v; }

}  // namespace

KvxResult kvx_qnl_Mvec8F32_setIdentity(Mvec8F32* m) {
  *m = Mvec8F32{32768, 0, 0, 0, 32768, 0, 0, 0, 32768};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8F32_trans2D(const Mvec8F32* m, int32_t* x2, int32_t* y2, int32_t x,
                                   int32_t y) {
  double e[9];
  kvx_mvec8::load(*m, e);
  kvx_mvec8::mapPoint(e, x2, y2, x, y);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8F32_trans2DF32(const Mvec8F32* m, int32_t* x2, int32_t* y2, int32_t x,
                                      int32_t y) {
  double e[9];
  kvx_mvec8::load(*m, e);
  kvx_mvec8::mapPointF32(e, x2, y2, x, y);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8F32_trans2DReal(const Mvec8F32* m, double* x2, double* y2, double x,
                                       double y) {
  double e[9];
  kvx_mvec8::load(*m, e);
  kvx_mvec8::mapPointReal(e, x2, y2, x, y);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8F32_inv(Mvec8F32* dst, const Mvec8F32* src) {
  double e[9];
  kvx_mvec8::load(*src, e);
  const double h00 = e[0], h01 = e[1], h02 = e[2];
  const double h10 = e[3], h11 = e[4], h12 = e[5];
  const double h20 = e[6], h21 = e[7], h22 = e[8];
  const double m = h00 * h11 - h01 * h10;
  // m is integer-valued here, so this limit refuses just m = 0, ahead of the division by m below.
  if (absOf(m) < 1e-16) return KVX_QNL_ERROR_FAILED;
  const double a00 = h11 * h22 - h12 * h21, a01 = h02 * h21 - h01 * h22;
  const double a02 = h01 * h12 - h02 * h11, a10 = h12 * h20 - h10 * h22;
  const double a11 = h00 * h22 - h02 * h20, a12 = h02 * h10 - h00 * h12;
  const double a20 = h10 * h21 - h11 * h20, a21 = h01 * h20 - h00 * h21;
  // A singular matrix has an adjugate too, but of rank one at most: no inverse. The entries are
  // integers, so a vanishing determinant leaves only rounding of its three terms.
  const double t0 = h00 * a00, t1 = h01 * a10, t2 = h02 * a20;
  const double det = t0 + t1 + t2;
  // Equality counts: a zero third row makes all three terms, and so both sides, 0 while m may be
  // non-zero.
  if (absOf(det) <= 1e-12 * (absOf(t0) + absOf(t1) + absOf(t2))) return KVX_QNL_ERROR_FAILED;
  // The last entry of the inverse is m / det, so dividing the adjugate by m makes it 1.0. With a
  // unit diagonal and h02 = 65536 (two pixels), a02 = -65536 * 32768 and s = 1 / 32768, giving
  // -65536, or -2.0.
  const double s = 32768.0 / m;
  *dst = Mvec8F32{kvx_q15::roundToInt32(a00 * s),
                  kvx_q15::roundToInt32(a01 * s),
                  kvx_q15::roundToInt32(a02 * s),
                  kvx_q15::roundToInt32(a10 * s),
                  kvx_q15::roundToInt32(a11 * s),
                  kvx_q15::roundToInt32(a12 * s),
                  kvx_q15::roundToInt32(a20 * s),
                  kvx_q15::roundToInt32(a21 * s),
                  32768};
  return KVX_QNL_OK;
}

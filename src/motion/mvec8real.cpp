/*
 * Maps points through 3x3 projective matrices of doubles, and inverts, multiplies and normalises
 * such matrices. The 2-D record functions check their pointers, unpack the entries into a local
 * array and hand it to the kvx_mvec8 mappings, which check nothing themselves. Inverse, product
 * and normalisation compute from copies of their sources, which is what lets dst be one of them.
 */
#include "motion/mvec8real.h"

#include "base/rawdouble.h"
#include "motion/fixedpoint.h"

namespace {

inline double absOf(double v) { return v < 0.0 ? -v : v; }

}  // namespace

void kvx_mvec8::mapPoint(const double* e, int32_t* x2, int32_t* y2, int32_t x, int32_t y) {
  const double dx = x, dy = y;
  const double X = e[0] * dx + e[1] * dy + e[2];
  const double Y = e[3] * dx + e[4] * dy + e[5];
  // W is not tested: a point with W = 0 gives an infinite or NaN quotient, and the conversion
  // below settles both.
  const double W = e[6] * dx + e[7] * dy + e[8];
  *x2 = kvx_q15::roundToInt32(X / W);
  *y2 = kvx_q15::roundToInt32(Y / W);
}

void kvx_mvec8::mapPointF32(const double* e, int32_t* x2, int32_t* y2, int32_t x, int32_t y) {
  const double dx = x, dy = y;
  // With x = p * 32768, weighting the third column by 32768 scales numerator and W alike, so the
  // quotient is the plain coordinate and one more factor 32768 makes it Q15. For a unit matrix
  // with e[2] = 2 and x = 16384 (0.5), W = 32768 and X = (16384 + 65536) * 32768 / 32768 = 81920,
  // or 2.5.
  const double W = e[6] * dx + e[7] * dy + e[8] * 32768.0;
  const double X = (e[0] * dx + e[1] * dy + e[2] * 32768.0) * 32768.0 / W;
  const double Y = (e[3] * dx + e[4] * dy + e[5] * 32768.0) * 32768.0 / W;
  *x2 = kvx_q15::roundToInt32(X);
  *y2 = kvx_q15::roundToInt32(Y);
}

void kvx_mvec8::mapPointReal(const double* e, double* x2, double* y2, double x, double y) {
  const double W = e[6] * x + e[7] * y + e[8];
  const double X = (e[0] * x + e[1] * y + e[2]) / W;
  const double Y = (e[3] * x + e[4] * y + e[5]) / W;
  *x2 = X;
  *y2 = Y;
}

KvxResult kvx_qnl_Mvec8Real_setIdentity(Mvec8Real* H) {
  if (H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *H = Mvec8Real{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_trans2D(const Mvec8Real* H, int32_t* x2, int32_t* y2, int32_t x,
                                    int32_t y) {
  if (H == nullptr || x2 == nullptr || y2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  kvx_mvec8::load(*H, e);
  kvx_mvec8::mapPoint(e, x2, y2, x, y);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_trans2DF32(const Mvec8Real* H, int32_t* x2, int32_t* y2, int32_t x,
                                       int32_t y) {
  if (H == nullptr || x2 == nullptr || y2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  kvx_mvec8::load(*H, e);
  kvx_mvec8::mapPointF32(e, x2, y2, x, y);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_trans2DReal(const Mvec8Real* H, double* x2, double* y2, double x,
                                        double y) {
  if (H == nullptr || x2 == nullptr || y2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  kvx_mvec8::load(*H, e);
  kvx_mvec8::mapPointReal(e, x2, y2, x, y);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_trans3DReal(const Mvec8Real* H, double* X2, double* Y2, double* Z2,
                                        double X, double Y, double Z) {
  if (H == nullptr || X2 == nullptr || Y2 == nullptr || Z2 == nullptr) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  // Z weights the third column; Z = 1 gives the X, Y and W that the 2-D mappings divide. The sums
  // are complete before the first output is written.
  const double u = H->h00 * X + H->h01 * Y + H->h02 * Z;
  const double v = H->h10 * X + H->h11 * Y + H->h12 * Z;
  const double w = H->h20 * X + H->h21 * Y + H->h22 * Z;
  *X2 = u;
  *Y2 = v;
  *Z2 = w;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_inv(Mvec8Real* dst, const Mvec8Real* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A full copy, because the writes to dst below would otherwise change entries still to be read
  // when dst is src.
  const Mvec8Real s = *src;
  // Expansion along the third column; its three cofactors reappear below as the third row of the
  // inverse.
  const double det = (s.h00 * s.h11 - s.h01 * s.h10) * s.h22 +
                     s.h02 * (s.h10 * s.h21 - s.h11 * s.h20) +
                     s.h12 * (s.h01 * s.h20 - s.h00 * s.h21);
  // A NaN or infinite determinant has no usable reciprocal either.
  const double mag = absOf(det);
  // Written as a negated >= so that a NaN, which fails every ordered comparison, lands here; the
  // second test catches infinity. The limit is absolute, so the scale of the record counts: 1e-6
  // times the unit matrix has determinant 1e-18 and is refused. When dst is src, the source is
  // replaced by the identity.
  if (!(mag >= 1e-16) || mag > 1.7976931348623157e308) {
    kvx_qnl_Mvec8Real_setIdentity(dst);
    return KVX_QNL_ERROR_FAILED;
  }
  const double r = 1.0 / det;
  dst->h00 = (s.h11 * s.h22 - s.h12 * s.h21) * r;
  dst->h01 = (s.h02 * s.h21 - s.h01 * s.h22) * r;
  dst->h02 = (s.h01 * s.h12 - s.h02 * s.h11) * r;
  dst->h10 = (s.h12 * s.h20 - s.h10 * s.h22) * r;
  dst->h11 = (s.h00 * s.h22 - s.h02 * s.h20) * r;
  dst->h12 = (s.h02 * s.h10 - s.h00 * s.h12) * r;
  dst->h20 = (s.h10 * s.h21 - s.h11 * s.h20) * r;
  dst->h21 = (s.h01 * s.h20 - s.h00 * s.h21) * r;
  dst->h22 = (s.h00 * s.h11 - s.h01 * s.h10) * r;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_mult(Mvec8Real* dst, const Mvec8Real* A, const Mvec8Real* B) {
  if (dst == nullptr || A == nullptr || B == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double a[9], b[9], o[9];
  kvx_mvec8::load(*A, a);
  kvx_mvec8::load(*B, b);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Row i of A times column j of B: i = 1, j = 2 gives o[5] = a[3] b[2] + a[4] b[5] + a[5]
      // b[8].
      o[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    }
  }
  kvx_mvec8::store(dst, o);
  dst->angle0 = 0.0;
  dst->angle1 = 0.0;
  dst->angle2 = 0.0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_normalize(Mvec8Real* dst, const Mvec8Real* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  kvx_mvec8::load(*src, e);
  // Only the diagonal sets the scale, though all nine entries are multiplied by it. A diagonal of
  // 2, 2, 1 gives n2 = 9 and k = 1/3, so it becomes 2/3, 2/3, 1/3. k is positive, so signs are
  // kept.
  const double n2 = e[0] * e[0] + e[4] * e[4] + e[8] * e[8];
  // A NaN fails the first comparison and an overflowed sum the second.
  const bool usable = n2 > 0.0 && n2 <= 1.7976931348623157e308;
  if (usable) {
    const double k = 1.0 / kvx_qnl_RawDouble_sqrt(n2);
    for (int i = 0; i < 9; ++i) e[i] = k * e[i];
  }
  kvx_mvec8::store(dst, e);
  return usable ? KVX_QNL_OK : KVX_QNL_ERROR_FAILED;
}

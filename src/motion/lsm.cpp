#include "motion/lsm.h"

#include "base/rawdouble.h"
#include "motion/fixedpoint.h"
#include "motion/softops.h"

namespace {

using kvx_q15::add64;
using kvx_q15::mul64;
using kvx_q15::sub64;

constexpr double kPivotBand = 1.0 / 256.0;
constexpr int kMinPoints = 5;  // fewer points of weight >= 1 take the fallback fit

// ---- soft double solves ----------------------------------------------------------------------

// Band test on a pivot, or on pivot/scale when scale is given: a value strictly inside
// (lo, hi), or one that is not finite, is unusable.
bool pivotUsable(double p, double lo, double hi, const double* scale) {
  const double v = scale != nullptr ? kvx_soft::div(p, *scale) : p;
  if (!kvx_soft::isFinite(v)) return false;
  return !(kvx_soft::less(lo, v) && kvx_soft::less(v, hi));
}

// Solves a.x = b (n x n, row-major, n <= 4) by Gaussian elimination without row exchange,
// reducing every row below pivot k by a_rk / a_kk, then back substitution from the last row.
// Every pivot is tested against the band, relative to the matrix's own diagonal when relative is
// set (the diagonal must then be positive). a and b are overwritten.
bool solveSoft(double* a, double* b, int n, double lo, double hi, bool relative, double* x) {
  double diag[4];
  for (int k = 0; k < n; ++k) {
    diag[k] = a[k * n + k];
    if (relative && !kvx_soft::less(0.0, diag[k])) return false;
  }
  for (int k = 0; k < n; ++k) {
    const double p = a[k * n + k];
    if (!pivotUsable(p, lo, hi, relative ? &diag[k] : nullptr)) return false;
    for (int r = k + 1; r < n; ++r) {
      const double f = kvx_soft::div(a[r * n + k], p);
      for (int j = k + 1; j < n; ++j) {
        a[r * n + j] = kvx_soft::sub(a[r * n + j], kvx_soft::mul(f, a[k * n + j]));
      }
      b[r] = kvx_soft::sub(b[r], kvx_soft::mul(f, b[k]));
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    const double p = a[i * n + i];
    if (!pivotUsable(p, lo, hi, relative ? &diag[i] : nullptr)) return false;
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s = kvx_soft::sub(s, kvx_soft::mul(a[i * n + j], x[j]));
    x[i] = kvx_soft::div(s, p);
  }
  return true;
}

// Identity with the weighted mean displacement; the identity alone when the weights sum to 0.
void translationSoft(Mvec6F32* out, double sw, double swx, double swy, double swx2, double swy2) {
  kvx_qnl_Mvec6F32_setIdentity(out);
  if (kvx_soft::isZero(sw)) return;
  out->c = kvx_qnl_DoubleToF32(kvx_soft::div(kvx_soft::sub(swx2, swx), sw));
  out->f = kvx_qnl_DoubleToF32(kvx_soft::div(kvx_soft::sub(swy2, swy), sw));
}

template <typename Acc>
void translationOfSums(const Acc* acc, Mvec6F32* out) {
  translationSoft(out, kvx_soft::of64(acc->sw), kvx_soft::of64(acc->swx),
                  kvx_soft::of64(acc->swy), kvx_soft::of64(acc->swx2), kvx_soft::of64(acc->swy2));
}

// The weighted first moments shared by Lsm2 and the similarity family: |w x| < 2^62.
template <typename Acc>
void addFirstMoments(Acc* acc, int64_t W, int64_t X, int64_t Y, int64_t X2, int64_t Y2) {
  acc->sw = add64(acc->sw, W);
  acc->swx = add64(acc->swx, W * X);
  acc->swy = add64(acc->swy, W * Y);
  acc->swx2 = add64(acc->swx2, W * X2);
  acc->swy2 = add64(acc->swy2, W * Y2);
}

// Moments shared by Lsm3R, Lsm3S and Lsm4.
template <typename Acc>
void addSimilarityMoments(Acc* acc, int32_t x, int32_t y, int32_t w, int32_t x2, int32_t y2) {
  const int64_t W = w, X = x, Y = y, X2 = x2, Y2 = y2;
  addFirstMoments(acc, W, X, Y, X2, Y2);
  acc->sr2 = add64(acc->sr2, mul64(W, add64(X * X, Y * Y)));
  acc->sdot = add64(acc->sdot, mul64(W, add64(X2 * X, Y2 * Y)));
  acc->scross = add64(acc->scross, mul64(W, sub64(X2 * Y, Y2 * X)));
  if (w >= 1) acc->n = kvx_q15::add(acc->n, 1);
}

template <typename Acc>
void clearSimilarity(Acc* acc) {
  *acc = Acc{};
  acc->pivotLow = -kPivotBand;
  acc->pivotHigh = kPivotBand;
}

// The normal equations of x2 = p x + q y + c, y2 = -q x + p y + f.
template <typename Acc>
bool similarityFit(const Acc* acc, double* pqcf) {
  const double S = kvx_soft::of64(acc->sr2), sx = kvx_soft::of64(acc->swx);
  const double sy = kvx_soft::of64(acc->swy), sw = kvx_soft::of64(acc->sw);
  const double nsx = kvx_soft::neg(sx);
  double a[16] = {S, 0.0, sx, sy, 0.0, S, sy, nsx, sx, sy, sw, 0.0, sy, nsx, 0.0, sw};
  double b[4] = {kvx_soft::of64(acc->sdot), kvx_soft::of64(acc->scross),
                 kvx_soft::of64(acc->swx2), kvx_soft::of64(acc->swy2)};
  return solveSoft(a, b, 4, acc->pivotLow, acc->pivotHigh, false, pqcf);
}

void storeSimilarity(Mvec6F32* out, double p, double q, double c, double f) {
  const int32_t pq = kvx_qnl_DoubleToF32(p), qq = kvx_qnl_DoubleToF32(q);
  *out = Mvec6F32{pq, qq, kvx_qnl_DoubleToF32(c), kvx_q15::neg(qq), pq, kvx_qnl_DoubleToF32(f)};
}

// Integer quotient toward zero of 64-bit sums; den != 0.
inline int64_t quotient64(int64_t num, int64_t den) {
  return den == -1 ? static_cast<int64_t>(0u - static_cast<uint64_t>(num)) : num / den;
}

// ---- hardware double solve of Lsm8 -----------------------------------------------------------

inline int triIndex(int i, int j) {  // upper triangle of 8x8, row by row; i <= j
  return i * 8 - i * (i - 1) / 2 + (j - i);
}

// Solves the symmetric n x n system given by its full matrix a, after scaling every row and
// column by the root of its diagonal; a scaled pivot below 1e-12, or not finite, fails.
bool solveScaled(double* a, double* b, int n, double* x) {
  double d[8];
  for (int i = 0; i < n; ++i) {
    if (!(a[i * n + i] > 0.0) || !(a[i * n + i] <= 1.7976931348623157e308)) return false;
    d[i] = kvx_qnl_RawDouble_sqrt(a[i * n + i]);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i * n + j] = a[i * n + j] / (d[i] * d[j]);
    b[i] = b[i] / d[i];
  }
  for (int k = 0; k < n; ++k) {
    const double p = a[k * n + k];
    if (!(p >= 1e-12 && p <= 1.7976931348623157e308)) return false;
    for (int r = k + 1; r < n; ++r) {
      const double f = a[r * n + k] / p;
      for (int j = k + 1; j < n; ++j) a[r * n + j] = a[r * n + j] - f * a[k * n + j];
      b[r] = b[r] - f * b[k];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s = s - a[i * n + j] * x[j];
    x[i] = s / a[i * n + i];
  }
  for (int i = 0; i < n; ++i) {
    x[i] = x[i] / d[i];
    if (!(x[i] - x[i] == 0.0)) return false;  // NaN or infinity
  }
  return true;
}

// v x 32768 truncated toward zero, saturated to the int32 range; NaN gives 0.
inline int32_t truncF32(double v) {
  const double t = v * 32768.0;
  if (!(t == t)) return 0;
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(t);
}

// Affine fit from the homography sums (the upper-left blocks of the 8x8 system), as doubles in
// (a, b, c, d, e, f) order; false when it is ill-conditioned or has too few points.
bool affineOfLsm8(const Lsm8* acc, double* abcdef) {
  if (acc->n < kMinPoints) return false;
  for (int half = 0; half < 2; ++half) {
    const int o = 3 * half;
    double a[9], b[3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        a[i * 3 + j] = acc->ata[i <= j ? triIndex(o + i, o + j) : triIndex(o + j, o + i)];
      }
      b[i] = acc->atb[o + i];
    }
    if (!solveScaled(a, b, 3, abcdef + o)) return false;
  }
  return true;
}

// Translation fallback of Lsm8 in hardware doubles.
void translationOfLsm8(const Lsm8* acc, double* abcdef) {
  const double sw = acc->ata[triIndex(2, 2)];
  abcdef[0] = 1.0;
  abcdef[1] = 0.0;
  abcdef[2] = 0.0;
  abcdef[3] = 0.0;
  abcdef[4] = 1.0;
  abcdef[5] = 0.0;
  if (sw == 0.0) return;
  abcdef[2] = (acc->atb[2] - acc->ata[triIndex(0, 2)]) / sw;
  abcdef[5] = (acc->atb[5] - acc->ata[triIndex(1, 2)]) / sw;
  if (!(abcdef[2] - abcdef[2] == 0.0) || !(abcdef[5] - abcdef[5] == 0.0)) {
    abcdef[2] = 0.0;
    abcdef[5] = 0.0;
  }
}

void lowerOfLsm8(const Lsm8* acc, double* abcdef) {
  if (!affineOfLsm8(acc, abcdef)) translationOfLsm8(acc, abcdef);
}

// The eight homography entries; false when the fit falls back.
bool homographyOfLsm8(const Lsm8* acc, double* h) {
  if (acc->n < kMinPoints) return false;
  double a[64], b[8];
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) a[i * 8 + j] = acc->ata[i <= j ? triIndex(i, j) : triIndex(j, i)];
    b[i] = acc->atb[i];
  }
  return solveScaled(a, b, 8, h);
}

void storeAffine(Mvec6F32* out, const double* v) {
  *out = Mvec6F32{truncF32(v[0]), truncF32(v[1]), truncF32(v[2]),
                  truncF32(v[3]), truncF32(v[4]), truncF32(v[5])};
}

}  // namespace

#define KVX_LSM_CHECK(p) \
  if ((p) == nullptr) return KVX_QNL_ERROR_ARGUMENT

// ---- Lsm0 ------------------------------------------------------------------------------------
KvxResult kvx_qnl_Lsm0_init(Lsm0* acc) {
  KVX_LSM_CHECK(acc);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm0_add(Lsm0* acc, int32_t, int32_t, int32_t, int32_t, int32_t) {
  KVX_LSM_CHECK(acc);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm0_solve(const Lsm0* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  return kvx_qnl_Mvec6F32_setIdentity(out);
}
KvxResult kvx_qnl_Lsm0_solveLowerDOF(const Lsm0* acc, Mvec6F32* out) {
  return kvx_qnl_Lsm0_solve(acc, out);
}

// ---- Lsm2 ------------------------------------------------------------------------------------
KvxResult kvx_qnl_Lsm2_init(Lsm2* acc) {
  KVX_LSM_CHECK(acc);
  *acc = Lsm2{};
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm2_add(Lsm2* acc, int32_t x, int32_t y, int32_t w, int32_t x2, int32_t y2) {
  KVX_LSM_CHECK(acc);
  addFirstMoments(acc, w, x, y, x2, y2);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm2_solve(const Lsm2* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  translationOfSums(acc, out);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm2_solveLowerDOF(const Lsm2* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  return kvx_qnl_Mvec6F32_setIdentity(out);
}

// ---- Lsm3R, Lsm3S, Lsm4 ---------------------------------------------------------------------
KvxResult kvx_qnl_Lsm3R_init(Lsm3R* acc) {
  KVX_LSM_CHECK(acc);
  clearSimilarity(acc);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm3R_add(Lsm3R* acc, int32_t x, int32_t y, int32_t w, int32_t x2, int32_t y2) {
  KVX_LSM_CHECK(acc);
  addSimilarityMoments(acc, x, y, w, x2, y2);
  if (w >= 1) {
    acc->sx = add64(acc->sx, x);
    acc->sy = add64(acc->sy, y);
  }
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm3R_solveLowerDOF(const Lsm3R* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  translationOfSums(acc, out);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm3R_solve(const Lsm3R* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  using namespace kvx_soft;
  double v[4];
  if (acc->n < kMinPoints || !similarityFit(acc, v)) return kvx_qnl_Lsm3R_solveLowerDOF(acc, out);
  double p = v[0], q = v[1];
  const double c = v[2], f = v[3];
  // Make the rotation rigid while the unweighted mean keeps its displacement.
  const double n = of(acc->n);
  const double mx = div(of64(acc->sx), n), my = div(of64(acc->sy), n);
  const double ex = sub(add(add(mul(p, mx), mul(q, my)), c), mx);
  const double ey = sub(add(add(mul(neg(q), mx), mul(p, my)), f), my);
  // A similarity that shrinks the points to (nearly) one point has no rotation to keep.
  const double norm = kvx_qnl_Double_sqrt(add(mul(p, p), mul(q, q)));
  if (!less(acc->pivotHigh, norm) || !isFinite(norm)) return kvx_qnl_Lsm3R_solveLowerDOF(acc, out);
  p = div(p, norm);
  q = div(q, norm);
  const double c2 = sub(sub(add(mx, ex), mul(p, mx)), mul(q, my));
  const double f2 = sub(add(add(my, ey), mul(q, mx)), mul(p, my));
  storeSimilarity(out, p, q, c2, f2);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Lsm3S_init(Lsm3S* acc) {
  KVX_LSM_CHECK(acc);
  clearSimilarity(acc);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm3S_add(Lsm3S* acc, int32_t x, int32_t y, int32_t w, int32_t x2, int32_t y2) {
  KVX_LSM_CHECK(acc);
  addSimilarityMoments(acc, x, y, w, x2, y2);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm3S_solveLowerDOF(const Lsm3S* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  translationOfSums(acc, out);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm3S_solve(const Lsm3S* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  if (acc->n < kMinPoints) return kvx_qnl_Lsm3S_solveLowerDOF(acc, out);
  const double S = kvx_soft::of64(acc->sr2), sx = kvx_soft::of64(acc->swx);
  const double sy = kvx_soft::of64(acc->swy), sw = kvx_soft::of64(acc->sw);
  double a[9] = {S, sx, sy, sx, sw, 0.0, sy, 0.0, sw};
  double b[3] = {kvx_soft::of64(acc->sdot), kvx_soft::of64(acc->swx2), kvx_soft::of64(acc->swy2)};
  double v[3];
  if (!solveSoft(a, b, 3, acc->pivotLow, acc->pivotHigh, false, v)) {
    return kvx_qnl_Lsm3S_solveLowerDOF(acc, out);
  }
  const int32_t s = kvx_qnl_DoubleToF32(v[0]);
  *out = Mvec6F32{s, 0, kvx_qnl_DoubleToF32(v[1]), 0, s, kvx_qnl_DoubleToF32(v[2])};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Lsm4_init(Lsm4* acc) {
  KVX_LSM_CHECK(acc);
  clearSimilarity(acc);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm4_add(Lsm4* acc, int32_t x, int32_t y, int32_t w, int32_t x2, int32_t y2) {
  KVX_LSM_CHECK(acc);
  addSimilarityMoments(acc, x, y, w, x2, y2);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm4_solveLowerDOF(const Lsm4* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  translationOfSums(acc, out);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm4_solve(const Lsm4* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  double v[4];
  if (acc->n < kMinPoints || !similarityFit(acc, v)) return kvx_qnl_Lsm4_solveLowerDOF(acc, out);
  storeSimilarity(out, v[0], v[1], v[2], v[3]);
  return KVX_QNL_OK;
}

// ---- Lsm6 ------------------------------------------------------------------------------------
KvxResult kvx_qnl_Lsm6_init(Lsm6* acc) {
  KVX_LSM_CHECK(acc);
  *acc = Lsm6{};
  acc->pivotLow = -kPivotBand;
  acc->pivotHigh = kPivotBand;
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm6_add(Lsm6* acc, int32_t x, int32_t y, int32_t w, int32_t x2, int32_t y2) {
  KVX_LSM_CHECK(acc);
  const int64_t W = w, X = x, Y = y, X2 = x2, Y2 = y2;
  const int64_t wx = W * X, wy = W * Y;  // |w x| < 2^62
  addFirstMoments(acc, W, X, Y, X2, Y2);
  acc->swxx = add64(acc->swxx, mul64(wx, X));
  acc->swxy = add64(acc->swxy, mul64(wx, Y));
  acc->swyy = add64(acc->swyy, mul64(wy, Y));
  acc->swxx2 = add64(acc->swxx2, mul64(wx, X2));
  acc->swyx2 = add64(acc->swyx2, mul64(wy, X2));
  acc->swxy2 = add64(acc->swxy2, mul64(wx, Y2));
  acc->swyy2 = add64(acc->swyy2, mul64(wy, Y2));
  if (w >= 1) acc->n = kvx_q15::add(acc->n, 1);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm6_solveLowerDOF(const Lsm6* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  translationSoft(out, kvx_soft::of64(acc->sw), kvx_soft::of64(acc->swx), kvx_soft::of64(acc->swy),
                  kvx_soft::of64(acc->swx2), kvx_soft::of64(acc->swy2));
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm6_solve(const Lsm6* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  if (acc->n < kMinPoints || acc->sw == 0) return kvx_qnl_Lsm6_solveLowerDOF(acc, out);
  using namespace kvx_soft;
  // Exact moments about an integer point near the weighted mean keep the system well
  // conditioned; pivots are then judged relative to their diagonal.
  const int64_t mx = quotient64(acc->swx, acc->sw), my = quotient64(acc->swy, acc->sw);
  const int64_t S0 = acc->sw;
  const int64_t Sx = sub64(acc->swx, mul64(mx, S0)), Sy = sub64(acc->swy, mul64(my, S0));
  const int64_t Sxx =
      add64(sub64(acc->swxx, mul64(mul64(2, mx), acc->swx)), mul64(mul64(mx, mx), S0));
  const int64_t Syy =
      add64(sub64(acc->swyy, mul64(mul64(2, my), acc->swy)), mul64(mul64(my, my), S0));
  const int64_t Sxy = add64(sub64(sub64(acc->swxy, mul64(mx, acc->swy)), mul64(my, acc->swx)),
                            mul64(mul64(mx, my), S0));
  const int64_t rhs[2][3] = {
      {sub64(acc->swxx2, mul64(mx, acc->swx2)), sub64(acc->swyx2, mul64(my, acc->swx2)), acc->swx2},
      {sub64(acc->swxy2, mul64(mx, acc->swy2)), sub64(acc->swyy2, mul64(my, acc->swy2)),
       acc->swy2}};
  double v[2][3];
  for (int k = 0; k < 2; ++k) {
    double a[9] = {of64(Sxx), of64(Sxy), of64(Sx), of64(Sxy), of64(Syy),
                   of64(Sy),  of64(Sx),  of64(Sy), of64(S0)};
    double b[3] = {of64(rhs[k][0]), of64(rhs[k][1]), of64(rhs[k][2])};
    if (!solveSoft(a, b, 3, acc->pivotLow, acc->pivotHigh, true, v[k])) {
      return kvx_qnl_Lsm6_solveLowerDOF(acc, out);
    }
  }
  // Back to the image origin: the translation takes the centre's share.
  const double fx = of64(mx), fy = of64(my);
  const double c = sub(sub(v[0][2], mul(v[0][0], fx)), mul(v[0][1], fy));
  const double f = sub(sub(v[1][2], mul(v[1][0], fx)), mul(v[1][1], fy));
  *out =
      Mvec6F32{kvx_qnl_DoubleToF32(v[0][0]), kvx_qnl_DoubleToF32(v[0][1]), kvx_qnl_DoubleToF32(c),
               kvx_qnl_DoubleToF32(v[1][0]), kvx_qnl_DoubleToF32(v[1][1]), kvx_qnl_DoubleToF32(f)};
  return KVX_QNL_OK;
}

// ---- LsmRolling ------------------------------------------------------------------------------
KvxResult kvx_qnl_LsmRolling_init(LsmRolling* acc) {
  KVX_LSM_CHECK(acc);
  *acc = LsmRolling{};
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_LsmRolling_add(LsmRolling* acc, int32_t x, int32_t y, int32_t w, int32_t x2,
                                 int32_t y2) {
  KVX_LSM_CHECK(acc);
  const int64_t W = w, Y = y;
  const int64_t U = static_cast<int64_t>(x2) - x, V = y2;
  const int64_t wy = W * Y, wyy = mul64(wy, Y);
  acc->sw = add64(acc->sw, W);
  acc->swy = add64(acc->swy, wy);
  acc->swy2p = add64(acc->swy2p, wyy);
  acc->swy3p = add64(acc->swy3p, mul64(wyy, Y));
  acc->swy4p = add64(acc->swy4p, mul64(mul64(wyy, Y), Y));
  acc->swu = add64(acc->swu, mul64(W, U));
  acc->swuy = add64(acc->swuy, mul64(wy, U));
  acc->swuyy = add64(acc->swuyy, mul64(wyy, U));
  acc->swv = add64(acc->swv, mul64(W, V));
  acc->swvy = add64(acc->swvy, mul64(wy, V));
  acc->swvyy = add64(acc->swvyy, mul64(wyy, V));
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_LsmRolling_solveLowerDOF(const LsmRolling* acc, MvecRolling* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  using namespace kvx_soft;
  kvx_qnl_MvecRolling_setIdentity(out);
  if (acc->sw == 0) return KVX_QNL_OK;
  const double sw = of64(acc->sw);
  out->a0 = div(of64(acc->swu), sw);
  out->b0 = div(sub(of64(acc->swv), of64(acc->swy)), sw);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_LsmRolling_solve(const LsmRolling* acc, MvecRolling* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  if (acc->sw == 0) return kvx_qnl_LsmRolling_solveLowerDOF(acc, out);
  using namespace kvx_soft;
  // Exact moments about an integer row near the weighted mean row: t = y - m.
  const int64_t m = quotient64(acc->swy, acc->sw);
  const int64_t m2 = mul64(m, m), m3 = mul64(m2, m), m4 = mul64(m3, m);
  const int64_t T0 = acc->sw;
  const int64_t T1 = sub64(acc->swy, mul64(m, T0));
  const int64_t T2 = add64(sub64(acc->swy2p, mul64(mul64(2, m), acc->swy)), mul64(m2, T0));
  const int64_t T3 =
      sub64(add64(sub64(acc->swy3p, mul64(mul64(3, m), acc->swy2p)), mul64(mul64(3, m2), acc->swy)),
            mul64(m3, T0));
  const int64_t T4 = add64(sub64(add64(sub64(acc->swy4p, mul64(mul64(4, m), acc->swy3p)),
                                       mul64(mul64(6, m2), acc->swy2p)),
                                 mul64(mul64(4, m3), acc->swy)),
                           mul64(m4, T0));
  auto centred = [&](int64_t s0, int64_t s1, int64_t s2, int64_t* r) {
    r[0] = add64(sub64(s2, mul64(mul64(2, m), s1)), mul64(m2, s0));  // against t^2
    r[1] = sub64(s1, mul64(m, s0));                                  // against t
    r[2] = s0;
  };
  int64_t ru[3], rv[3];
  centred(acc->swu, acc->swuy, acc->swuyy, ru);
  centred(acc->swv, acc->swvy, acc->swvyy, rv);
  // Unknowns (t^2, t, 1) for u = x2 - x and for y2.
  double q[2][3];
  const int64_t* rhs[2] = {ru, rv};
  for (int k = 0; k < 2; ++k) {
    double a[9] = {of64(T4), of64(T3), of64(T2), of64(T3), of64(T2),
                   of64(T1), of64(T2), of64(T1), of64(T0)};
    double b[3] = {of64(rhs[k][0]), of64(rhs[k][1]), of64(rhs[k][2])};
    if (!solveSoft(a, b, 3, -kPivotBand, kPivotBand, true, q[k])) {
      return kvx_qnl_LsmRolling_solveLowerDOF(acc, out);
    }
  }
  // q2 t^2 + q1 t + q0 with t = y - m: q2 y^2 + (q1 - 2 q2 m) y + (q2 m^2 - q1 m + q0).
  const double md = of64(m);
  const double two = 2.0;
  double coef[2][3];
  for (int k = 0; k < 2; ++k) {
    coef[k][0] = q[k][0];
    coef[k][1] = sub(q[k][1], mul(mul(two, q[k][0]), md));
    coef[k][2] = add(sub(mul(mul(q[k][0], md), md), mul(q[k][1], md)), q[k][2]);
  }
  *out = MvecRolling{coef[0][0], coef[0][1], coef[0][2], coef[1][0], coef[1][1], coef[1][2]};
  return KVX_QNL_OK;
}

// ---- Lsm8 ------------------------------------------------------------------------------------
KvxResult kvx_qnl_Lsm8_init(Lsm8* acc) {
  KVX_LSM_CHECK(acc);
  *acc = Lsm8{};
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm8_add(Lsm8* acc, int32_t x, int32_t y, int32_t w, int32_t x2, int32_t y2) {
  KVX_LSM_CHECK(acc);
  const double X = x, Y = y, Wt = w, U = x2, V = y2;
  // The two rows of the linear system and their right sides.
  const double r1[8] = {X, Y, 1.0, 0.0, 0.0, 0.0, -X * U, -Y * U};
  const double r2[8] = {0.0, 0.0, 0.0, X, Y, 1.0, -X * V, -Y * V};
  for (int i = 0; i < 8; ++i) {
    for (int j = i; j < 8; ++j) {
      acc->ata[triIndex(i, j)] += Wt * (r1[i] * r1[j] + r2[i] * r2[j]);
    }
    acc->atb[i] += Wt * (r1[i] * U + r2[i] * V);
  }
  if (w >= 1) acc->n = kvx_q15::add(acc->n, 1);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm8_solveLowerDOF(const Lsm8* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  double v[6];
  lowerOfLsm8(acc, v);
  storeAffine(out, v);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm8_solve(const Lsm8* acc, Mvec6F32* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  double h[8];
  if (!homographyOfLsm8(acc, h)) return kvx_qnl_Lsm8_solveLowerDOF(acc, out);
  storeAffine(out, h);
  return KVX_QNL_OK;
}
KvxResult kvx_qnl_Lsm8_solveMvec8Real(const Lsm8* acc, Mvec8Real* out) {
  KVX_LSM_CHECK(acc);
  KVX_LSM_CHECK(out);
  double h[9];
  if (!homographyOfLsm8(acc, h)) {
    lowerOfLsm8(acc, h);
    h[6] = 0.0;
    h[7] = 0.0;
  }
  h[8] = 1.0;
  kvx_qnl_Mvec8Real_setIdentity(out);
  kvx_mvec8::store(out, h);
  return KVX_QNL_OK;
}

#undef KVX_LSM_CHECK

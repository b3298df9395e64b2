// Single-pair weighted least-squares fitters. Each accumulates weighted correspondences
// (x, y) -> (x2, y2) between two images (integer pixels, integer weights) into running sums and
// solves for one motion model: Lsm0 none, Lsm2 translation, Lsm3R rigid, Lsm3S uniform scale and
// translation, Lsm4 similarity, Lsm6 affine, LsmRolling rolling shutter, Lsm8 projective.
//
// solveLowerDOF is the fallback fit that solve takes when fewer than five points have a weight of
// at least 1 (LsmRolling keeps no count) or when a pivot of its elimination falls inside the band
// (-1/256, 1/256): the translation for Lsm3R, Lsm3S, Lsm4 and Lsm6, the row offsets for
// LsmRolling, the affine fit (then the translation) for Lsm8; Lsm2's is the identity. The
// translation is the identity when the weights sum to 0. Lsm3R, Lsm3S and Lsm4 test their pivots
// as they stand; Lsm6 and LsmRolling solve about an integer point near the weighted mean and test
// each pivot relative to its diagonal entry; Lsm8 scales its system to a unit diagonal and
// refuses pivots below 1e-12. No fitter reports a failed fit; a null pointer gives
// KVX_QNL_ERROR_ARGUMENT.
//
// Lsm2 to Lsm6 and LsmRolling solve in the library's soft double arithmetic, so their results are
// the same bits everywhere; Lsm8 keeps its sums in hardware doubles. The integer sums are 64-bit
// (products of coordinates and weights formed in 64 bits), so HD frames and large weights do not
// wrap them; they wrap modulo 2^64 only.
#ifndef KVX_QNL_MOTION_LSM_H
#define KVX_QNL_MOTION_LSM_H

#include <stdint.h>

#include "base/result.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"
#include "motion/mvecrolling.h"

struct Lsm0 {
  int32_t unused;
};

struct Lsm2 {
  int64_t sw, swx, swy, swx2, swy2;
};

// Moments of the similarity family. sr2 = sum w (x^2 + y^2), sdot = sum w (x2 x + y2 y),
// scross = sum w (x2 y - y2 x).
struct Lsm3R {
  int64_t sr2, swx, swy, sw, sdot, scross, swx2, swy2;
  int64_t sx, sy;  // unweighted over the points of weight >= 1
  int32_t n;
  double pivotLow, pivotHigh;
};

struct Lsm3S {
  int64_t sr2, swx, swy, sw, sdot, scross, swx2, swy2;
  int32_t n;  // points of weight >= 1
  double pivotLow, pivotHigh;
};

struct Lsm4 {
  int64_t sr2, swx, swy, sw, sdot, scross, swx2, swy2;
  int32_t n;
  double pivotLow, pivotHigh;
};

struct Lsm6 {
  int64_t sw, swx, swy, swxx, swxy, swyy;
  int64_t swx2, swy2, swxx2, swyx2, swxy2, swyy2;  // sum w x x2 is swxx2, and so on
  int32_t n;
  double pivotLow, pivotHigh;
};

// Powers of y weighted by w, then of u = x2 - x and of y2 against y^0, y^1, y^2.
struct LsmRolling {
  int64_t sw, swy, swy2p, swy3p, swy4p;
  int64_t swu, swuy, swuyy;
  int64_t swv, swvy, swvyy;
};

// The normal equations of the eight homography entries h00 h01 h02 h10 h11 h12 h20 h21 (h22 = 1)
// on the linear residuals x2 (h20 x + h21 y + 1) - (h00 x + h01 y + h02) and the same for y2: the
// upper triangle of the 8x8 matrix row by row, and the right side.
struct Lsm8 {
  int32_t n;
  double ata[36];
  double atb[8];
};

#define KVX_QNL_LSM_DECLARE(Fitter, Motion)                                              \
  KVX_API KvxResult kvx_qnl_##Fitter##_init(Fitter* acc);                                \
  KVX_API KvxResult kvx_qnl_##Fitter##_add(Fitter* acc, int32_t x, int32_t y, int32_t w, \
                                           int32_t x2, int32_t y2);                      \
  KVX_API KvxResult kvx_qnl_##Fitter##_solve(const Fitter* acc, Motion* out);            \
  KVX_API KvxResult kvx_qnl_##Fitter##_solveLowerDOF(const Fitter* acc, Motion* out);

KVX_QNL_LSM_DECLARE(Lsm0, Mvec6F32)
KVX_QNL_LSM_DECLARE(Lsm2, Mvec6F32)
KVX_QNL_LSM_DECLARE(Lsm3R, Mvec6F32)
KVX_QNL_LSM_DECLARE(Lsm3S, Mvec6F32)
KVX_QNL_LSM_DECLARE(Lsm4, Mvec6F32)
KVX_QNL_LSM_DECLARE(Lsm6, Mvec6F32)
KVX_QNL_LSM_DECLARE(LsmRolling, MvecRolling)
KVX_QNL_LSM_DECLARE(Lsm8, Mvec6F32)

#undef KVX_QNL_LSM_DECLARE

// The full homography of the Lsm8 fit (h22 = 1, zero angles); solve writes its first two rows
// into the affine record, which has no place for the third. When the homography is
// ill-conditioned or has fewer than five points this is the fallback motion as a homography.
KVX_API KvxResult kvx_qnl_Lsm8_solveMvec8Real(const Lsm8* acc, Mvec8Real* out);

#endif

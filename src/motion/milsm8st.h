// MILsm8St: restrained multi-image projective solver. Estimates one homography (eight
// parameters, last entry 1) per image 1..n-1 against the fixed reference image 0, from weighted
// point correspondences between any pairs of images. Correspondences are folded into 36 moments
// per image pair; each free image is tied to its initial estimate by per-parameter restraint
// widths, and solve runs a damped Gauss-Newton iteration over all free images together with an
// L.D.Lᵀ factorisation of the joint normal matrix.
//
// Image k's parameter set q stands for Q = [q0 q1 q2; q3 q4 q5; q6 q7 1], which maps a point of
// image k into image 0; the outputs report Q⁻¹, which maps image 0 into image k.
//
// Failure code (getFailureCode): 4 not solved, 0 converged (or no free image), 1 a pivot below
// 1e-8 (or negligible against its diagonal entry: the system is singular), 3 no convergence in
// 100 passes, 5 no working memory (solve then returns KVX_QNL_ERROR_MEMORY).
//
// Every operation returns a result code; a null record or pointer argument gives
// KVX_QNL_ERROR_ARGUMENT, an uninitialised record KVX_QNL_ERROR_STATE, and image numbers outside
// 0..n-1 (or a pair of one image with itself) KVX_QNL_ERROR_ARGUMENT with nothing changed.
#ifndef KVX_QNL_MOTION_MILSM8ST_H
#define KVX_QNL_MOTION_MILSM8ST_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8f32.h"
#include "motion/mvec8real.h"

struct MILsm8St {
  int32_t nImages;
  int32_t failureCode;
  double* pairBlocks;  // (n-1)² blocks of 36 moments; block (i-1)(n-1)+(j-1) for 0 < i <= j
  double* current;     // n-1 parameter sets of eight: the estimates of images 1..n-1
  double* initial;     // n-1 sets: the centres of the restraints
  double* restraints;  // n-1 sets: the restraint width of each parameter
  Env* env;
};

KVX_API KvxResult kvx_qnl_construct_MILsm8St(MILsm8St* lsm, Env* env);
KVX_API KvxResult kvx_qnl_destruct_MILsm8St(MILsm8St* lsm);
KVX_API KvxResult kvx_qnl_MILsm8St_memClear(MILsm8St* lsm);
// n >= 1 images; releases arrays held before. KVX_QNL_ERROR_MEMORY (no arrays kept) when the
// heap cannot supply them.
KVX_API KvxResult kvx_qnl_MILsm8St_init(MILsm8St* lsm, int32_t n);
// Empty blocks, identity estimates and initial estimates, default widths.
KVX_API KvxResult kvx_qnl_MILsm8St_clear(MILsm8St* lsm);
KVX_API KvxResult kvx_qnl_MILsm8St_clearBlock(MILsm8St* lsm, int32_t i, int32_t j);
KVX_API KvxResult kvx_qnl_MILsm8St_addReal(MILsm8St* lsm, int32_t imgA, double xA, double yA,
                                           int32_t imgB, double xB, double yB, double w);
// Coordinates and weight in Q15.
KVX_API KvxResult kvx_qnl_MILsm8St_addF32(MILsm8St* lsm, int32_t imgA, int32_t xA, int32_t yA,
                                          int32_t imgB, int32_t xB, int32_t yB, int32_t w);
// Integer coordinates and weight; products formed exactly.
KVX_API KvxResult kvx_qnl_MILsm8St_add(MILsm8St* lsm, int32_t imgA, int32_t xA, int32_t yA,
                                       int32_t imgB, int32_t xB, int32_t yB, int32_t w);
// Seeds image i (1..n-1) with the inverse of H (its ninth entry taken as 1) and centres its
// restraint there; a seed whose upper-left minor is below 1e-16 leaves the estimate as it was.
KVX_API KvxResult kvx_qnl_MILsm8St_setInitialMvecReal(MILsm8St* lsm, const Mvec8Real* H,
                                                      int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8St_setInitialMvec(MILsm8St* lsm, const Mvec8F32* H, int32_t i);
// Widths of image i (1..n-1) for q0 .. q7.
KVX_API KvxResult kvx_qnl_MILsm8St_setRestraint(MILsm8St* lsm, double r0, double r1, double r2,
                                                double r3, double r4, double r5, double r6,
                                                double r7, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8St_solve(MILsm8St* lsm);
KVX_API KvxResult kvx_qnl_MILsm8St_getFailureCode(const MILsm8St* lsm, int32_t* code);
// The motion of image 0 into image i (identity for i = 0 or a degenerate estimate).
KVX_API KvxResult kvx_qnl_MILsm8St_outputMvecReal(const MILsm8St* lsm, Mvec8Real* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8St_outputMvec(const MILsm8St* lsm, Mvec8F32* H, int32_t i);
// Resizes to m >= 1 images keeping the data of the images they share.
KVX_API KvxResult kvx_qnl_MILsm8St_changeImageNum(MILsm8St* lsm, int32_t m);
// Copies blocks, estimates, initial estimates and widths (not the failure code).
KVX_API KvxResult kvx_qnl_MILsm8St_copy(MILsm8St* dst, const MILsm8St* src);

// Closed-form products of one pair block (internal to the projective solvers).
KVX_API double kvx_qnl_MILsm8St_calcPairCost(const double* block, const double* P,
                                             const double* R);
KVX_API void kvx_qnl_MILsm8St_accumulateDiagonalBlock(double* M, const double* block,
                                                      const double* R, int32_t stride);
KVX_API void kvx_qnl_MILsm8St_accumulateGradient(double* out, const double* block,
                                                 const double* P, const double* R);

#endif

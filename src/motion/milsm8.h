// MILsm8: unrestrained multi-image projective solver. The model, pair blocks and Gauss-Newton
// products of MILsm8St without initial estimates or restraint widths, solved with a Cholesky
// factorisation. With two images the fit is linear and solve takes one direct step.
//
// Failure code: 4 not solved, 0 converged (also for n = 1), 1 a Cholesky radicand below 1e-8 (or
// negligible against its diagonal entry: the system is singular), 2 the substitution met a
// diagonal entry below 1e-16, 3 no convergence in 100 passes, 5 no working memory.
//
// A null record or pointer gives KVX_QNL_ERROR_ARGUMENT, an uninitialised record
// KVX_QNL_ERROR_STATE, image numbers outside 0..n-1 (or one image paired with itself)
// KVX_QNL_ERROR_ARGUMENT with nothing changed.
#ifndef KVX_QNL_MOTION_MILSM8_H
#define KVX_QNL_MOTION_MILSM8_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8f32.h"
#include "motion/mvec8real.h"

struct MILsm8 {
  int32_t nImages;
  int32_t failureCode;
  double* pairBlocks;  // (n-1)² blocks of 36 moments, numbered as in MILsm8St
  double* current;     // n-1 parameter sets of eight
  Env* env;
};

KVX_API KvxResult kvx_qnl_construct_MILsm8(MILsm8* lsm, Env* env);
KVX_API KvxResult kvx_qnl_destruct_MILsm8(MILsm8* lsm);
KVX_API KvxResult kvx_qnl_MILsm8_memClear(MILsm8* lsm);
KVX_API KvxResult kvx_qnl_MILsm8_init(MILsm8* lsm, int32_t n);
KVX_API KvxResult kvx_qnl_MILsm8_clear(MILsm8* lsm);
KVX_API KvxResult kvx_qnl_MILsm8_clearBlock(MILsm8* lsm, int32_t i, int32_t j);
KVX_API KvxResult kvx_qnl_MILsm8_addReal(MILsm8* lsm, int32_t imgA, double xA, double yA,
                                         int32_t imgB, double xB, double yB, double w);
KVX_API KvxResult kvx_qnl_MILsm8_addF32(MILsm8* lsm, int32_t imgA, int32_t xA, int32_t yA,
                                        int32_t imgB, int32_t xB, int32_t yB, int32_t w);
KVX_API KvxResult kvx_qnl_MILsm8_add(MILsm8* lsm, int32_t imgA, int32_t xA, int32_t yA,
                                     int32_t imgB, int32_t xB, int32_t yB, int32_t w);
KVX_API KvxResult kvx_qnl_MILsm8_setInitialMvecReal(MILsm8* lsm, const Mvec8Real* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8_setInitialMvec(MILsm8* lsm, const Mvec8F32* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8_solve(MILsm8* lsm);
KVX_API KvxResult kvx_qnl_MILsm8_getFailureCode(const MILsm8* lsm, int32_t* code);
KVX_API KvxResult kvx_qnl_MILsm8_outputMvecReal(const MILsm8* lsm, Mvec8Real* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8_outputMvec(const MILsm8* lsm, Mvec8F32* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8_changeImageNum(MILsm8* lsm, int32_t m);
KVX_API KvxResult kvx_qnl_MILsm8_copy(MILsm8* dst, const MILsm8* src);

KVX_API void kvx_qnl_MILsm8_accumulateDiagonalBlock(double* M, const double* block,
                                                    const double* R, int32_t stride);
KVX_API void kvx_qnl_MILsm8_accumulateGradient(double* out, const double* block, const double* P,
                                               const double* R);
// Solves L.Lᵀ.x = b for the Cholesky factor in the lower triangle of the N x N array L;
// KVX_QNL_ERROR_FAILED when a diagonal entry is below 1e-16 in magnitude.
KVX_API KvxResult kvx_qnl_MILsm8_solveFactoredSystem(double* x, const double* L, const double* b,
                                                     int32_t N);

#endif

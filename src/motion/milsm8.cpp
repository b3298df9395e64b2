/*
 * Fits one eight-parameter projective motion to each image but the first, which is the fixed
 * reference. Points are not stored: adding one changes the moment blocks, and solve works from
 * those blocks and the current parameter sets. Both arrays come from init or a change of image
 * count, and their presence marks the record as ready. The return value tells whether a call could
 * run, the failure code how the last solve ended.
 */
#include "motion/milsm8.h"

#include <string.h>

#include "motion/milsmpair.h"

using namespace kvx_milsm;

namespace {

const int kMaxPasses = 100;
const double kConverged = 1e-8;
const double kMinRadicand = 1e-8;
const double kRelRadicand = 1e-12;  // against the diagonal entry: a singular system
// Far below what a passed factorisation leaves, as a radicand of 1e-8 has the root 1e-4. The bound
// matters for factors handed directly to the exported solveFactoredSystem.
const double kMinDiagonal = 1e-16;

bool hasArrays(const MILsm8* lsm) { return lsm->pairBlocks != nullptr && lsm->current != nullptr; }
}  // namespace

// Sets the pointers without reading them, so it must not run on a record that still owns arrays.
// Afterwards init can call memClear first.
KvxResult kvx_qnl_construct_MILsm8(MILsm8* lsm, Env* env) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  lsm->nImages = 0;
  lsm->failureCode = 4;
  lsm->pairBlocks = nullptr;
  lsm->current = nullptr;
  lsm->env = env;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_MILsm8(MILsm8* lsm) { return kvx_qnl_MILsm8_memClear(lsm); }

// nImages keeps its old value, so a released record is recognised by its null pointers and not by
// its count.
KvxResult kvx_qnl_MILsm8_memClear(MILsm8* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  release(lsm->env, &lsm->pairBlocks);
  release(lsm->env, &lsm->current);
  return KVX_QNL_OK;
}

// A bad n returns before anything is released, so the old data survives; after a failed allocation
// it is gone. For n = 4 there are (4-1)² = 9 blocks of 36 doubles, 2592 bytes.
KvxResult kvx_qnl_MILsm8_init(MILsm8* lsm, int32_t n) {
  if (lsm == nullptr || n < 1) return KVX_QNL_ERROR_ARGUMENT;
  kvx_qnl_MILsm8_memClear(lsm);
  lsm->nImages = n;
  lsm->pairBlocks = static_cast<double*>(allocZeroed(lsm->env, blockCount(n) * kBlockSize, 8));
  lsm->current = static_cast<double*>(allocArray(lsm->env, paramCount(n), 8));
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_MEMORY;  // what was obtained goes with destruct
  setIdentitySets(lsm->current, n);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8_clear(MILsm8* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  memset(lsm->pairBlocks, 0, static_cast<size_t>(blockCount(lsm->nImages)) * kBlockSize * 8);
  setIdentitySets(lsm->current, lsm->nImages);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8_clearBlock(MILsm8* lsm, int32_t i, int32_t j) {
  return recordClearBlock(lsm, hasArrays, i, j);
}

KvxResult kvx_qnl_MILsm8_addReal(MILsm8* lsm, int32_t imgA, double xA, double yA, int32_t imgB,
                                 double xB, double yB, double w) {
  return recordAddReal(lsm, hasArrays, imgA, xA, yA, imgB, xB, yB, w);
}

// Fixed point with 15 fractional bits, for the weight too: 49152 becomes 1.5. The factor is a
// power of two and an int32_t fits in a double, so the scaling is exact.
KvxResult kvx_qnl_MILsm8_addF32(MILsm8* lsm, int32_t imgA, int32_t xA, int32_t yA, int32_t imgB,
                                int32_t xB, int32_t yB, int32_t w) {
  const double s = 1.0 / 32768.0;
  return kvx_qnl_MILsm8_addReal(lsm, imgA, xA * s, yA * s, imgB, xB * s, yB * s, w * s);
}

KvxResult kvx_qnl_MILsm8_add(MILsm8* lsm, int32_t imgA, int32_t xA, int32_t yA, int32_t imgB,
                             int32_t xB, int32_t yB, int32_t w) {
  return recordAddInt(lsm, hasArrays, imgA, xA, yA, imgB, xB, yB, w);
}

namespace {

// Image 0 has no parameter set, so i runs from 1 to n-1, and image 3 starts at offset 16. With
// three or more images the passes begin from this estimate; with two, solve does not use it.
KvxResult setInitial(MILsm8* lsm, const double* h, int32_t i) {
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  if (i < 1 || i >= lsm->nImages) return KVX_QNL_ERROR_ARGUMENT;
  homographyToSet(lsm->current + static_cast<size_t>(i - 1) * kParams, h);
  return KVX_QNL_OK;
}

}  // namespace

KvxResult kvx_qnl_MILsm8_setInitialMvecReal(MILsm8* lsm, const Mvec8Real* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h[9];
  loadReal(h, H);
  return setInitial(lsm, h, i);
}

KvxResult kvx_qnl_MILsm8_setInitialMvec(MILsm8* lsm, const Mvec8F32* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h[9];
  loadF32(h, H);
  return setInitial(lsm, h, i);
}

KvxResult kvx_qnl_MILsm8_solve(MILsm8* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  // Reset before the early return, so a single image counts as solved.
  lsm->failureCode = 0;
  const int32_t n = lsm->nImages;
  if (n <= 1) return KVX_QNL_OK;
  const int32_t N = kParams * (n - 1);
  // Squared in 64 bits, as N * N leaves the int32_t range once N exceeds 46340. For n = 3, N is 16
  // and the work array holds 256 + 48 = 304 doubles.
  const uint64_t NN = static_cast<uint64_t>(N) * static_cast<uint64_t>(N);
  double* work = static_cast<double*>(allocArray(lsm->env, NN + 3u * static_cast<uint64_t>(N), 8));
  if (work == nullptr) {
    lsm->failureCode = 5;
    return KVX_QNL_ERROR_MEMORY;
  }
  double* M = work;
  double* rhs = M + NN;
  double* saved = rhs + N;
  double* step = saved + N;
  if (n == 2) {
    // The pair with image 0 is linear in the parameters: one least-squares step from zero.
    memset(M, 0, static_cast<size_t>(NN) * sizeof(double));
    addLinearProduct(M, lsm->pairBlocks, N);
    linearRhs(rhs, lsm->pairBlocks);
    // step is the full parameter set here and not a correction, so it replaces current; a failure
    // leaves current as it was.
    if (!factorCholesky(M, N, kMinRadicand, kRelRadicand, 0.0))
      lsm->failureCode = 1;
    else if (kvx_qnl_MILsm8_solveFactoredSystem(step, M, rhs, N) != KVX_QNL_OK ||
             !allFinite(step, N))
      lsm->failureCode = 2;
    else
      memcpy(lsm->current, step, sizeof(double) * N);
  } else {
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
      memcpy(saved, lsm->current, sizeof(double) * N);
      // M holds the factor of the previous pass by now, so the sums start again from zero.
      memset(M, 0, static_cast<size_t>(NN) * sizeof(double));
      memset(rhs, 0, sizeof(double) * N);
      buildNormalEquations(lsm->pairBlocks, lsm->current, n, M, rhs, nullptr, nullptr);
      if (!factorCholesky(M, N, kMinRadicand, kRelRadicand, 0.0)) {
        lsm->failureCode = 1;
        break;
      }
      if (kvx_qnl_MILsm8_solveFactoredSystem(step, M, rhs, N) != KVX_QNL_OK ||
          !allFinite(step, N)) {
        lsm->failureCode = 2;
        break;
      }
      // Tested before the pass limit: a fit that converges in pass 100 leaves with code 0, and 3
      // is set only if that pass still moved too far.
      if (applyStep(lsm->current, saved, step, N) < kConverged) break;
      if (pass == kMaxPasses) lsm->failureCode = 3;
    }
  }
  kvx_qnl_Heap2_free(lsm->env, work);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8_getFailureCode(const MILsm8* lsm, int32_t* code) {
  return recordFailureCode(lsm, code);
}

KvxResult kvx_qnl_MILsm8_outputMvecReal(const MILsm8* lsm, Mvec8Real* H, int32_t i) {
  return recordOutputReal(lsm, H, i);
}

KvxResult kvx_qnl_MILsm8_outputMvec(const MILsm8* lsm, Mvec8F32* H, int32_t i) {
  return recordOutputF32(lsm, H, i);
}

// The new arrays are complete before the old ones are released, so running out of memory leaves
// the record as it was. Going from 5 images to 3 keeps k - 1 = 2 parameter sets; going up, added
// images start as identity with empty blocks.
KvxResult kvx_qnl_MILsm8_changeImageNum(MILsm8* lsm, int32_t m) {
  if (lsm == nullptr || m < 1) return KVX_QNL_ERROR_ARGUMENT;
  Env* env = lsm->env;
  double* blocks = static_cast<double*>(allocZeroed(env, blockCount(m) * kBlockSize, 8));
  double* cur = static_cast<double*>(allocArray(env, paramCount(m), 8));
  if (blocks == nullptr || cur == nullptr) {
    release(env, &blocks);
    release(env, &cur);
    return KVX_QNL_ERROR_MEMORY;
  }
  setIdentitySets(cur, m);
  if (hasArrays(lsm)) {
    const int32_t n = lsm->nImages, k = n < m ? n : m;
    memcpy(cur, lsm->current, static_cast<size_t>(k - 1) * kParams * sizeof(double));
    copyBlocks(blocks, m, lsm->pairBlocks, n, k);
  }
  kvx_qnl_MILsm8_memClear(lsm);
  lsm->nImages = m;
  lsm->pairBlocks = blocks;
  lsm->current = cur;
  return KVX_QNL_OK;
}

// Takes moments and parameters only; dst keeps its own heap and failure code. dst is initialised
// anew if its count differs or it has no arrays, and if that fails its old contents are gone.
KvxResult kvx_qnl_MILsm8_copy(MILsm8* dst, const MILsm8* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(src)) return KVX_QNL_ERROR_STATE;
  if (dst == src) return KVX_QNL_OK;
  const int32_t n = src->nImages;
  if (dst->nImages != n || !hasArrays(dst)) {
    KvxResult r = kvx_qnl_MILsm8_init(dst, n);
    if (r != KVX_QNL_OK) return r;
  }
  memcpy(dst->pairBlocks, src->pairBlocks, static_cast<size_t>(blockCount(n)) * kBlockSize * 8);
  memcpy(dst->current, src->current, static_cast<size_t>(paramCount(n)) * sizeof(double));
  return KVX_QNL_OK;
}

void kvx_qnl_MILsm8_accumulateDiagonalBlock(double* M, const double* block, const double* R,
                                            int32_t stride) {
  addDiagonalProduct(M, block, R, stride);
}

void kvx_qnl_MILsm8_accumulateGradient(double* out, const double* block, const double* P,
                                       const double* R) {
  subtractGradient(out, block, P, R);
}

KvxResult kvx_qnl_MILsm8_solveFactoredSystem(double* x, const double* L, const double* b,
                                             int32_t N) {
  if (x == nullptr || L == nullptr || b == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return solveCholesky(x, L, b, N, kMinDiagonal) ? KVX_QNL_OK : KVX_QNL_ERROR_FAILED;
}

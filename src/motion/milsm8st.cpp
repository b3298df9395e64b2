/*
 * Fits one eight-parameter homography per free image to point correspondences by repeated
 * linearised solves, each tied to a starting estimate. Points are folded into per-pair moment
 * blocks as they are added, so solve works from the blocks and never needs the points again.
 * construct comes first, then init or changeImageNum supplies the four arrays, which hasArrays
 * tests as a group. A pass of solve builds the joint system from blocks, estimates and restraints,
 * factors it with factorLDL, gets the step from solveLDL and applies it to the current estimates.
 * Those estimates persist in the record, so seeds steer the first pass and a second solve carries
 * on where the last one stopped.
 */
#include "motion/milsm8st.h"

#include <string.h>

#include "motion/milsmpair.h"

using namespace kvx_milsm;

namespace {

// A width s adds a curvature of 2/s² to its parameter in solve. The 1e10 of q2 and q5 gives 2e-20,
// which leaves them practically free, while the 0.001 of q6 and q7 gives 2e6 and holds them close
// to their initial values.
const double kDefaultWidths[kParams] = {1.0, 1.0, 1e10, 1.0, 1.0, 1e10, 0.001, 0.001};
const int kMaxPasses = 100;
const double kConverged = 1e-8;  // largest change of a parameter in the last pass
const double kMinPivot = 1e-8;
// A pivot at or below this fraction of its diagonal entry means the unknown is (up to rounding)
// a combination of the earlier ones: the system is singular whatever the scale of the data.
const double kRelPivot = 1e-12;

bool hasArrays(const MILsm8St* lsm) {
  return lsm->pairBlocks != nullptr && lsm->current != nullptr && lsm->initial != nullptr &&
         lsm->restraints != nullptr;
}

void setDefaults(double* current, double* initial, double* restraints, int32_t n) {
  setIdentitySets(current, n);
  setIdentitySets(initial, n);
  for (int32_t k = 0; k + 1 < n; ++k)
    memcpy(restraints + static_cast<size_t>(k) * kParams, kDefaultWidths, sizeof kDefaultWidths);
}

// M = L.D.Lᵀ in place: the input is read from the upper triangle, L written below the diagonal,
// D into piv; dl (N doubles) holds the products D_r L_pr of the current row. False at the first
// pivot that is too small.
bool factorLDL(double* M, double* piv, double* dl, int32_t N) {
  for (int32_t p = 0; p < N; ++p) {
    const double* Lp = M + static_cast<size_t>(p) * N;
    double d = Lp[p];
    for (int32_t r = 0; r < p; ++r) d -= Lp[r] * Lp[r] * piv[r];
    double ad = d < 0.0 ? -d : d, am = Lp[p] < 0.0 ? -Lp[p] : Lp[p];
    // Both tests are negated comparisons so that a NaN pivot fails too. Negative pivots of
    // sufficient size pass, since the magnitude is tested. With a diagonal entry of 1e6 the second
    // test dominates: the pivot must exceed 1e-6, not just reach 1e-8.
    if (!(ad >= kMinPivot) || !(ad > kRelPivot * am)) return false;
    piv[p] = d;
    for (int32_t r = 0; r < p; ++r) dl[r] = piv[r] * Lp[r];
    // Four rows at a time: four independent sums, each still taken in the order r = 0..p-1.
    int32_t q = p + 1;
    for (; q + 3 < N; q += 4) {
      double* L0 = M + static_cast<size_t>(q) * N;
      double *L1 = L0 + N, *L2 = L1 + N, *L3 = L2 + N;
      double s0 = Lp[q], s1 = Lp[q + 1], s2 = Lp[q + 2], s3 = Lp[q + 3];
      for (int32_t r = 0; r < p; ++r) {
        const double t = dl[r];
        s0 -= t * L0[r];
        s1 -= t * L1[r];
        s2 -= t * L2[r];
        s3 -= t * L3[r];
      }
      L0[p] = s0 / d;
      L1[p] = s1 / d;
      L2[p] = s2 / d;
      L3[p] = s3 / d;
    }
    for (; q < N; ++q) {
      double* Lq = M + static_cast<size_t>(q) * N;
      double s = Lp[q];
      for (int32_t r = 0; r < p; ++r) s -= dl[r] * Lq[r];
      Lq[p] = s / d;
    }
  }
  return true;
}

// Solves in three sweeps: forward through L, division by the pivots, then backward through Lᵀ,
// read as the columns of the stored L. The unit diagonal of L is implied, as M still holds the
// input there. With L10 = 0.5, pivots 4 and 2 and right side (8, 6), the sweeps give (8, 2), (2,
// 1) and (1.5, 1).
void solveLDL(double* x, const double* M, const double* piv, const double* rhs, int32_t N) {
  for (int32_t p = 0; p < N; ++p) {
    const double* Lp = M + static_cast<size_t>(p) * N;
    double s = rhs[p];
    for (int32_t r = 0; r < p; ++r) s -= Lp[r] * x[r];
    x[p] = s;
  }
  for (int32_t p = 0; p < N; ++p) x[p] /= piv[p];
  for (int32_t p = N - 1; p >= 0; --p) {
    double s = x[p];
    for (int32_t q = p + 1; q < N; ++q) s -= M[static_cast<size_t>(q) * N + p] * x[q];
    x[p] = s;
  }
}

// Judges the square, because that is what solve divides by. A width of 1e-200 squares to zero and
// 1e-160 to a value whose reciprocal overflows, so both are refused, as is NaN. The sign does not
// matter, and an infinite width passes: its restraint terms become zero.
bool validWidth(double s) {
  double s2 = s * s;
  return s2 > 0.0 && isFinite(1.0 / s2);
}

}  // namespace

// Must run before any other call on a record, since init and memClear release whatever the array
// pointers hold.
KvxResult kvx_qnl_construct_MILsm8St(MILsm8St* lsm, Env* env) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  lsm->nImages = 0;
  lsm->failureCode = 4;
  lsm->pairBlocks = nullptr;
  lsm->current = nullptr;
  lsm->initial = nullptr;
  lsm->restraints = nullptr;
  lsm->env = env;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_MILsm8St(MILsm8St* lsm) { return kvx_qnl_MILsm8St_memClear(lsm); }

KvxResult kvx_qnl_MILsm8St_memClear(MILsm8St* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  release(lsm->env, &lsm->pairBlocks);
  release(lsm->env, &lsm->current);
  release(lsm->env, &lsm->initial);
  release(lsm->env, &lsm->restraints);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8St_init(MILsm8St* lsm, int32_t n) {
  if (lsm == nullptr || n < 1) return KVX_QNL_ERROR_ARGUMENT;
  kvx_qnl_MILsm8St_memClear(lsm);
  lsm->nImages = n;
  // The blocks have to start at zero because correspondences are summed into them; the other three
  // arrays are filled by setDefaults below.
  lsm->pairBlocks = static_cast<double*>(allocZeroed(lsm->env, blockCount(n) * kBlockSize, 8));
  lsm->current = static_cast<double*>(allocArray(lsm->env, paramCount(n), 8));
  lsm->initial = static_cast<double*>(allocArray(lsm->env, paramCount(n), 8));
  lsm->restraints = static_cast<double*>(allocArray(lsm->env, paramCount(n), 8));
  // One failed allocation gives up all four arrays, so the record is never left partly equipped.
  if (!hasArrays(lsm)) {
    kvx_qnl_MILsm8St_memClear(lsm);
    return KVX_QNL_ERROR_MEMORY;
  }
  setDefaults(lsm->current, lsm->initial, lsm->restraints, n);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8St_clear(MILsm8St* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  memset(lsm->pairBlocks, 0, static_cast<size_t>(blockCount(lsm->nImages)) * kBlockSize * 8);
  setDefaults(lsm->current, lsm->initial, lsm->restraints, lsm->nImages);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8St_clearBlock(MILsm8St* lsm, int32_t i, int32_t j) {
  return recordClearBlock(lsm, hasArrays, i, j);
}

KvxResult kvx_qnl_MILsm8St_addReal(MILsm8St* lsm, int32_t imgA, double xA, double yA,
                                   int32_t imgB, double xB, double yB, double w) {
  return recordAddReal(lsm, hasArrays, imgA, xA, yA, imgB, xB, yB, w);
}

KvxResult kvx_qnl_MILsm8St_addF32(MILsm8St* lsm, int32_t imgA, int32_t xA, int32_t yA,
                                  int32_t imgB, int32_t xB, int32_t yB, int32_t w) {
  // Q15 to real: 98304 becomes 3.0. Scaling a 32-bit integer by a power of two is exact in a
  // double, so no rounding enters here.
  const double s = 1.0 / 32768.0;
  return kvx_qnl_MILsm8St_addReal(lsm, imgA, xA * s, yA * s, imgB, xB * s, yB * s, w * s);
}

KvxResult kvx_qnl_MILsm8St_add(MILsm8St* lsm, int32_t imgA, int32_t xA, int32_t yA,
                               int32_t imgB, int32_t xB, int32_t yB, int32_t w) {
  return recordAddInt(lsm, hasArrays, imgA, xA, yA, imgB, xB, yB, w);
}

namespace {

KvxResult setInitial(MILsm8St* lsm, const double* h, int32_t i) {
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  if (i < 1 || i >= lsm->nImages) return KVX_QNL_ERROR_ARGUMENT;
  // Image 0 has no set, so image i sits at index i - 1; image 3 owns doubles 16 to 23.
  double* q = lsm->current + static_cast<size_t>(i - 1) * kParams;
  homographyToSet(q, h);
  // Copied from the estimate after the conversion, not from h, so both sets agree even if the seed
  // was rejected. The first pass after seeding therefore starts with no pull from this image's
  // restraint.
  memcpy(lsm->initial + static_cast<size_t>(i - 1) * kParams, q, sizeof(double) * kParams);
  return KVX_QNL_OK;
}

}  // namespace

KvxResult kvx_qnl_MILsm8St_setInitialMvecReal(MILsm8St* lsm, const Mvec8Real* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h[9];
  loadReal(h, H);
  return setInitial(lsm, h, i);
}

KvxResult kvx_qnl_MILsm8St_setInitialMvec(MILsm8St* lsm, const Mvec8F32* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h[9];
  loadF32(h, H);
  return setInitial(lsm, h, i);
}

KvxResult kvx_qnl_MILsm8St_setRestraint(MILsm8St* lsm, double r0, double r1, double r2,
                                        double r3, double r4, double r5, double r6, double r7,
                                        int32_t i) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  if (i < 1 || i >= lsm->nImages) return KVX_QNL_ERROR_ARGUMENT;
  const double r[kParams] = {r0, r1, r2, r3, r4, r5, r6, r7};
  // A zero (or vanishing) width would divide by zero in every pass.
  for (int t = 0; t < kParams; ++t)
    if (!validWidth(r[t])) return KVX_QNL_ERROR_ARGUMENT;
  // Reached only when all eight widths have passed, so a refused call leaves the earlier widths
  // whole.
  memcpy(lsm->restraints + static_cast<size_t>(i - 1) * kParams, r, sizeof r);
  return KVX_QNL_OK;
}

// Returns KVX_QNL_OK even when the iteration fails on a singular system or runs out of passes;
// callers must read the failure code to know whether the estimates converged.
KvxResult kvx_qnl_MILsm8St_solve(MILsm8St* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  lsm->failureCode = 0;
  const int32_t n = lsm->nImages;
  if (n <= 1) return KVX_QNL_OK;
  const int32_t N = kParams * (n - 1);
  // Formed in 64 bits because N² outgrows int32_t long before N does. One allocation holds M and
  // six vectors of N: four images give N = 24 and 576 + 144 = 720 doubles.
  const uint64_t NN = static_cast<uint64_t>(N) * static_cast<uint64_t>(N);
  double* work = static_cast<double*>(allocArray(lsm->env, NN + 6u * static_cast<uint64_t>(N), 8));
  if (work == nullptr) {
    lsm->failureCode = 5;
    return KVX_QNL_ERROR_MEMORY;
  }
  double* M = work;
  double* rhs = M + NN;
  double* saved = rhs + N;
  double* step = saved + N;
  double* D1 = step + N;
  double* D2 = D1 + N;
  double* piv = D2 + N;
  for (int pass = 1; pass <= kMaxPasses; ++pass) {
    // The step is applied relative to this copy of the estimates as they stood when the pass
    // began.
    memcpy(saved, lsm->current, sizeof(double) * N);
    // M must be cleared each pass because the previous factorisation left L in its lower triangle.
    memset(M, 0, static_cast<size_t>(NN) * sizeof(double));
    memset(rhs, 0, sizeof(double) * N);
    for (int32_t t = 0; t < N; ++t) {
      double d = lsm->current[t] - lsm->initial[t];
      double s2 = lsm->restraints[t] * lsm->restraints[t];
      // D1 is the slope of the restraint cost d²/s², and D2 its curvature 2/s² plus the square of
      // that slope. For d = 0.002 and s = 0.001, D1 is 4000 and D2 is 2e6 + 1.6e7 = 1.8e7. The
      // centre stays at the initial set while the estimate moves.
      D1[t] = 2.0 * d / s2;
      D2[t] = 2.0 / s2 + D1[t] * D1[t];
    }
    buildNormalEquations(lsm->pairBlocks, lsm->current, n, M, rhs, D1, D2);
    // step serves as scratch for the row products here; solveLDL then overwrites it with the
    // solution. On failure the estimates of the previous pass remain.
    if (!factorLDL(M, piv, step, N)) {
      lsm->failureCode = 1;
      break;
    }
    solveLDL(step, M, piv, rhs, N);
    if (!allFinite(step, N)) {  // overflow in the substitution: as singular, estimates kept
      lsm->failureCode = 1;
      break;
    }
    // Convergence is tested before the pass count, so a last pass that settles still reports 0.
    // Otherwise code 3 is set and the latest estimates are kept.
    if (applyStep(lsm->current, saved, step, N) < kConverged) break;
    if (pass == kMaxPasses) lsm->failureCode = 3;
  }
  kvx_qnl_Heap2_free(lsm->env, work);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8St_getFailureCode(const MILsm8St* lsm, int32_t* code) {
  return recordFailureCode(lsm, code);
}

KvxResult kvx_qnl_MILsm8St_outputMvecReal(const MILsm8St* lsm, Mvec8Real* H, int32_t i) {
  return recordOutputReal(lsm, H, i);
}

KvxResult kvx_qnl_MILsm8St_outputMvec(const MILsm8St* lsm, Mvec8F32* H, int32_t i) {
  return recordOutputF32(lsm, H, i);
}

KvxResult kvx_qnl_MILsm8St_changeImageNum(MILsm8St* lsm, int32_t m) {
  if (lsm == nullptr || m < 1) return KVX_QNL_ERROR_ARGUMENT;
  Env* env = lsm->env;
  // The new arrays are completed before the old ones are released, so running out of memory leaves
  // the record and its data as they were.
  double* blocks = static_cast<double*>(allocZeroed(env, blockCount(m) * kBlockSize, 8));
  double* cur = static_cast<double*>(allocArray(env, paramCount(m), 8));
  double* ini = static_cast<double*>(allocArray(env, paramCount(m), 8));
  double* res = static_cast<double*>(allocArray(env, paramCount(m), 8));
  if (blocks == nullptr || cur == nullptr || ini == nullptr || res == nullptr) {
    release(env, &blocks);
    release(env, &cur);
    release(env, &ini);
    release(env, &res);
    return KVX_QNL_ERROR_MEMORY;
  }
  // Images beyond the shared ones keep these defaults, and a record that had no arrays gets them
  // throughout, much as after init.
  setDefaults(cur, ini, res, m);
  if (hasArrays(lsm)) {
    const int32_t n = lsm->nImages, k = n < m ? n : m;
    // Shrinking from 5 images to 3 gives k = 3 and keeps two sets, 128 bytes per array.
    const size_t kept = static_cast<size_t>(k - 1) * kParams * sizeof(double);
    memcpy(cur, lsm->current, kept);
    memcpy(ini, lsm->initial, kept);
    memcpy(res, lsm->restraints, kept);
    // The position of a block depends on the image count, so a flat copy would misplace pairs:
    // block (2, 2) is number 5 with five images but number 3 with three.
    copyBlocks(blocks, m, lsm->pairBlocks, n, k);
  }
  kvx_qnl_MILsm8St_memClear(lsm);
  lsm->nImages = m;
  lsm->pairBlocks = blocks;
  lsm->current = cur;
  lsm->initial = ini;
  lsm->restraints = res;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8St_copy(MILsm8St* dst, const MILsm8St* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(src)) return KVX_QNL_ERROR_STATE;
  // Copying a record onto itself must stop here, as memcpy does not allow overlapping ranges.
  if (dst == src) return KVX_QNL_OK;
  const int32_t n = src->nImages;
  // Arrays of the right size are reused. Otherwise init replaces them using dst's own heap, and if
  // that fails the former contents of dst are gone. dst must already be constructed, since its
  // count and pointers are read here.
  if (dst->nImages != n || !hasArrays(dst)) {
    KvxResult r = kvx_qnl_MILsm8St_init(dst, n);
    if (r != KVX_QNL_OK) return r;
  }
  memcpy(dst->pairBlocks, src->pairBlocks, static_cast<size_t>(blockCount(n)) * kBlockSize * 8);
  const size_t sets = static_cast<size_t>(paramCount(n)) * sizeof(double);
  memcpy(dst->current, src->current, sets);
  memcpy(dst->initial, src->initial, sets);
  memcpy(dst->restraints, src->restraints, sets);
  return KVX_QNL_OK;
}

double kvx_qnl_MILsm8St_calcPairCost(const double* block, const double* P, const double* R) {
  return pairCost(block, P, R);
}

void kvx_qnl_MILsm8St_accumulateDiagonalBlock(double* M, const double* block, const double* R,
                                              int32_t stride) {
  addDiagonalProduct(M, block, R, stride);
}

void kvx_qnl_MILsm8St_accumulateGradient(double* out, const double* block, const double* P,
                                         const double* R) {
  subtractGradient(out, block, P, R);
}

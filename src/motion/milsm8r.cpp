/*
 * Finds three angles for each image but the first by aligning viewing rays. An added point is
 * taken relative to the camera centre, given the focal length as depth and scaled to a unit ray;
 * only weighted sums of ray products are kept. solve refines the angles in place by Gauss-Newton
 * steps built from those sums. Stored angles have the opposite sign to those of the motions set
 * and read. The camera belongs before the points, because rays are not recomputed, and image 0's
 * estimate before the others', which may be taken relative to it.
 */
#include "motion/milsm8r.h"

#include <string.h>

#include "base/rawdouble.h"
#include "motion/camerarot.h"
#include "motion/milsmpair.h"

using namespace kvx_milsm;

namespace {

const int kMaxIterations = 100;
// Six second moments of the image's own rays, then nine cross moments with image 0 from offset 6.
const int kRefSize = 15;         // doubles per reference block
const double kMinPivot = 1e-16;
const double kDamping = 1e-16;   // added to the normal matrix's diagonal
const double kRelPivot = 1e-12;  // a pivot's data part against its diagonal entry's
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

uint64_t pairCount(int32_t n) {
  return static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(n - 2) / 2;
}
uint64_t angleCount(int32_t n) { return 3u * static_cast<uint64_t>(n - 1) + 1u; }
// Never 0, so crossBlocks is a real allocation even for two images and hasArrays can demand all
// four pointers.
uint64_t crossBytes(int32_t n) {
  // A placeholder of 40 bytes when there is no pair of free images.
  uint64_t p = pairCount(n);
  return p != 0 ? p * sizeof(MILsm8R_CrossBlock) : 40u;
}

// Row-by-row position in the triangle 1 <= a < b < n. For n = 4 the pairs (1,2), (1,3) and (2,3)
// give 0, 1 and 2, the last as 1*3 - 3 + 2. Swapped arguments can land on another pair's block, so
// callers order them first.
int32_t crossIndex(int32_t n, int32_t a, int32_t b) {
  return (a - 1) * (n - 1) - a * (a + 1) / 2 + (b - 1);
}

bool hasArrays(const MILsm8R* lsm) {
  return lsm->angles != nullptr && lsm->referenceBlocks != nullptr &&
         lsm->crossBlocks != nullptr && lsm->flags != nullptr;
}

// Holds a new set of arrays until all four exist, so a record is not given part of a set.
struct Arrays {
  double* angles;
  double* ref;
  MILsm8R_CrossBlock* cross;
  uint8_t* flags;
};

void releaseArrays(Env* env, Arrays* a) {
  release(env, &a->angles);
  release(env, &a->ref);
  release(env, &a->cross);
  release(env, &a->flags);
}

// Zeroed arrays for n images; false (nothing kept) when the heap cannot supply them.
bool allocArrays(Env* env, Arrays* a, int32_t n) {
  a->angles = static_cast<double*>(allocZeroed(env, angleCount(n), 8));
  a->ref = static_cast<double*>(allocZeroed(env, static_cast<uint64_t>(n - 1) * kRefSize, 8));
  a->cross = static_cast<MILsm8R_CrossBlock*>(allocZeroed(env, crossBytes(n), 1));
  a->flags = static_cast<uint8_t*>(allocZeroed(env, 3u * static_cast<uint64_t>(n), 1));
  if (a->angles != nullptr && a->ref != nullptr && a->cross != nullptr && a->flags != nullptr)
    return true;
  releaseArrays(env, a);
  return false;
}

// Overwrites the pointers and makes the record the owner; the old arrays must have been released
// before.
void install(MILsm8R* lsm, const Arrays& a) {
  lsm->angles = a.angles;
  lsm->referenceBlocks = a.ref;
  lsm->crossBlocks = a.cross;
  lsm->flags = a.flags;
}

void resetMotions(MILsm8R* lsm) {
  kvx_qnl_Mvec8Real_setIdentity(&lsm->initialMotion);
  memcpy(lsm->referenceRotation, kIdentity, sizeof kIdentity);
}

// 3x3 helpers, row-major.
void mul3(double* out, const double* A, const double* B) {
  // Built aside, so out may be the same array as A or B.
  double t[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      t[3 * r + c] = A[3 * r] * B[c] + A[3 * r + 1] * B[3 + c] + A[3 * r + 2] * B[6 + c];
  memcpy(out, t, sizeof t);
}

// Σ_rc (Aᵀ B)_rc C_rc.
double traceProduct(const double* A, const double* B, const double* C) {
  // With C = Σ w p qᵀ this equals Σ w (A p)·(B q). solve gets its sums over the points in this way
  // from the stored moments, at a cost that does not grow with the number of points.
  double s = 0.0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      s += (A[r] * B[c] + A[3 + r] * B[3 + c] + A[6 + r] * B[6 + c]) * C[3 * r + c];
  return s;
}

// W = Ry(t0).Rx(t1).Rz(t2), the rotation taking an image's rays into image 0's frame, and its
// derivatives in the three angles.
void rotationAndDerivatives(double* W, double* D, const double* t) {
  const double c0 = kvx_qnl_RawDouble_cos(t[0]), s0 = kvx_qnl_RawDouble_sin(t[0]);
  const double c1 = kvx_qnl_RawDouble_cos(t[1]), s1 = kvx_qnl_RawDouble_sin(t[1]);
  const double c2 = kvx_qnl_RawDouble_cos(t[2]), s2 = kvx_qnl_RawDouble_sin(t[2]);
  const double ry[9] = {c0, 0, s0, 0, 1, 0, -s0, 0, c0};
  const double dry[9] = {-s0, 0, c0, 0, 0, 0, -c0, 0, -s0};
  const double rx[9] = {1, 0, 0, 0, c1, -s1, 0, s1, c1};
  const double drx[9] = {0, 0, 0, 0, -s1, -c1, 0, c1, -s1};
  const double rz[9] = {c2, -s2, 0, s2, c2, 0, 0, 0, 1};
  const double drz[9] = {-s2, -c2, 0, c2, -s2, 0, 0, 0, 0};
  double t1[9];
  // Rx.Rz serves both W and the t0 derivative, which differ only in the left factor.
  mul3(t1, rx, rz);
  mul3(W, ry, t1);
  mul3(D, dry, t1);
  mul3(t1, drx, rz);
  mul3(D + 9, ry, t1);
  mul3(t1, rx, drz);
  mul3(D + 18, ry, t1);
}

KvxResult checkPair(const MILsm8R* lsm, int32_t a, int32_t b) {
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  if (a < 0 || b < 0 || a >= lsm->nImages || b >= lsm->nImages || a == b)
    return KVX_QNL_ERROR_ARGUMENT;
  return KVX_QNL_OK;
}

// Unit ray; false for a ray of zero or non-finite length.
bool normalise(double* v, double X, double Y, double Z) {
  double len = kvx_qnl_RawDouble_sqrt(X * X + Y * Y + Z * Z);
  // The negated test also refuses NaN, for which len > 0.0 is false.
  if (!(len > 0.0) || !isFinite(len)) return false;
  double r = 1.0 / len;
  v[0] = X * r;
  v[1] = Y * r;
  v[2] = Z * r;
  return true;
}

// w v vᵀ is symmetric, so six entries suffice: xx, xy, xz, yy, yz, zz. solve unfolds them in this
// order.
void addSecondMoments(double* ref, const double* v, double w) {
  const double wx = w * v[0], wy = w * v[1], wz = w * v[2];
  ref[0] += wx * v[0];
  ref[1] += wx * v[1];
  ref[2] += wx * v[2];
  ref[3] += wy * v[1];
  ref[4] += wy * v[2];
  ref[5] += wz * v[2];
}

void addCrossMoments(double* m, const double* p, const double* q, double w) {
  for (int r = 0; r < 3; ++r) {
    const double wp = w * p[r];
    for (int c = 0; c < 3; ++c) m[3 * r + c] += wp * q[c];
  }
}

double absd(double x) { return x < 0.0 ? -x : x; }

}  // namespace

// The default focal length and centre let rays be formed at once, but width, height and fovDeg
// stay zero until setCameraParam, and the conversions between angles and motions use those. It
// must not run on a record that owns arrays, as their pointers would be lost.
KvxResult kvx_qnl_construct_MILsm8R(MILsm8R* lsm, Env* heap) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(lsm, 0, sizeof *lsm);
  lsm->focal = 250.0;
  lsm->cx = 160.0;
  lsm->cy = 160.0;
  lsm->threshold = 1e-12;
  lsm->failureCode = 4;
  lsm->heap = heap;
  resetMotions(lsm);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_MILsm8R(MILsm8R* lsm) { return kvx_qnl_MILsm8R_memClear(lsm); }

KvxResult kvx_qnl_MILsm8R_memClear(MILsm8R* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  release(lsm->heap, &lsm->angles);
  release(lsm->heap, &lsm->referenceBlocks);
  release(lsm->heap, &lsm->crossBlocks);
  release(lsm->heap, &lsm->flags);
  return KVX_QNL_OK;
}

// Two images at least, since image 0 has no angles to solve for. After a failed allocation the old
// arrays are gone. The camera and the threshold carry over.
KvxResult kvx_qnl_MILsm8R_init(MILsm8R* lsm, int32_t n) {
  if (lsm == nullptr || n < 2) return KVX_QNL_ERROR_ARGUMENT;  // the old arrays stay
  kvx_qnl_MILsm8R_memClear(lsm);
  Arrays a;
  if (!allocArrays(lsm->heap, &a, n)) return KVX_QNL_ERROR_MEMORY;
  install(lsm, a);
  lsm->nImages = n;
  resetMotions(lsm);
  return KVX_QNL_OK;
}

// The angles go back to zero with the moments, so estimates must be set again; the camera stays.
KvxResult kvx_qnl_MILsm8R_clear(MILsm8R* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  const int32_t n = lsm->nImages;
  memset(lsm->angles, 0, static_cast<size_t>(angleCount(n)) * sizeof(double));
  memset(lsm->referenceBlocks, 0, static_cast<size_t>(n - 1) * kRefSize * sizeof(double));
  memset(lsm->crossBlocks, 0, static_cast<size_t>(crossBytes(n)));
  resetMotions(lsm);
  return KVX_QNL_OK;
}

// Clears all pairs, whichever images are named. An image's second moments are summed over all its
// partners, so one pair's share is not held apart.
KvxResult kvx_qnl_MILsm8R_clearBlock(MILsm8R* lsm, int32_t, int32_t) {
  return kvx_qnl_MILsm8R_clear(lsm);
}

// The old arrays are released only once the new ones are filled, so a lack of memory changes
// nothing. The move pair by pair matters because crossIndex depends on the count: (2,3) sits at 2
// among 4 images and at 3 among 5. Unlike init, this keeps the motions set for image 0.
KvxResult kvx_qnl_MILsm8R_changeImageNum(MILsm8R* lsm, int32_t n) {
  if (lsm == nullptr || n < 2) return KVX_QNL_ERROR_ARGUMENT;
  Arrays a;
  if (!allocArrays(lsm->heap, &a, n)) return KVX_QNL_ERROR_MEMORY;
  if (hasArrays(lsm)) {
    const int32_t old = lsm->nImages, k = old < n ? old : n;
    memcpy(a.angles, lsm->angles, static_cast<size_t>(k - 1) * 3 * sizeof(double));
    memcpy(a.ref, lsm->referenceBlocks, static_cast<size_t>(k - 1) * kRefSize * sizeof(double));
    memcpy(a.flags, lsm->flags, static_cast<size_t>(k) * 3);
    // The position of a pair's block depends on the count: move each kept pair on its own.
    for (int32_t p = 1; p < k; ++p)
      for (int32_t q = p + 1; q < k; ++q)
        a.cross[crossIndex(n, p, q)] = lsm->crossBlocks[crossIndex(old, p, q)];
  }
  kvx_qnl_MILsm8R_memClear(lsm);
  install(lsm, a);
  lsm->nImages = n;
  return KVX_QNL_OK;
}

// dst must already have arrays for the same image count; unlike kvx_qnl_MILsm8_copy this does not
// resize. dst keeps its own heap, which its arrays came from, and its failure code.
KvxResult kvx_qnl_MILsm8R_copy(MILsm8R* dst, const MILsm8R* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst->nImages != src->nImages || !hasArrays(dst) || !hasArrays(src))
    return KVX_QNL_ERROR_STATE;
  if (dst == src) return KVX_QNL_OK;
  const int32_t n = src->nImages;
  dst->width = src->width;
  dst->height = src->height;
  dst->fovDeg = src->fovDeg;
  dst->focal = src->focal;
  dst->cx = src->cx;
  dst->cy = src->cy;
  dst->threshold = src->threshold;
  memcpy(dst->angles, src->angles, static_cast<size_t>(angleCount(n)) * sizeof(double));
  memcpy(dst->referenceBlocks, src->referenceBlocks,
         static_cast<size_t>(n - 1) * kRefSize * sizeof(double));
  memcpy(dst->crossBlocks, src->crossBlocks, static_cast<size_t>(crossBytes(n)));
  memcpy(dst->flags, src->flags, static_cast<size_t>(n) * 3);
  dst->initialMotion = src->initialMotion;
  dst->referenceMode = src->referenceMode;
  memcpy(dst->referenceRotation, src->referenceRotation, sizeof dst->referenceRotation);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8R_setCameraParam(MILsm8R* lsm, int32_t w, int32_t h, double fovDeg) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Outside (0, 180) degrees, or for an empty image, there is no focal length to divide by.
  if (!(fovDeg > 0.0 && fovDeg < 180.0)) return KVX_QNL_ERROR_ARGUMENT;
  // Checked before the first field is written, so a refused camera leaves the old one whole. A
  // width of 320 puts the centre at 160.
  double f = kvx_qnl_Mvec8Real_calcFocalLength(w, h, fovDeg);
  if (!(f > 0.0) || !isFinite(f)) return KVX_QNL_ERROR_ARGUMENT;
  lsm->width = w;
  lsm->height = h;
  lsm->fovDeg = fovDeg;
  lsm->focal = f;
  lsm->cx = static_cast<double>(w) * 0.5;
  lsm->cy = static_cast<double>(h) * 0.5;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8R_add(MILsm8R* lsm, int32_t a, int32_t xA, int32_t yA, int32_t b,
                              int32_t xB, int32_t yB, int32_t w) {
  return kvx_qnl_MILsm8R_addReal(lsm, a, static_cast<double>(xA), static_cast<double>(yA), b,
                                 static_cast<double>(xB), static_cast<double>(yB),
                                 static_cast<double>(w));
}

KvxResult kvx_qnl_MILsm8R_addF32(MILsm8R* lsm, int32_t a, int32_t xA, int32_t yA, int32_t b,
                                 int32_t xB, int32_t yB, int32_t w) {
  // The fixed-point value 5242880 stands for 160.0, where add would take it as a whole number of
  // pixels.
  const double s = 1.0 / 32768.0;
  return kvx_qnl_MILsm8R_addReal(lsm, a, xA * s, yA * s, b, xB * s, yB * s, w * s);
}

KvxResult kvx_qnl_MILsm8R_addReal(MILsm8R* lsm, int32_t a, double xA, double yA, int32_t b,
                                  double xB, double yB, double w) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // With the default camera the point (160, 160) becomes (0, 0, 250) and then the ray (0, 0, 1).
  return kvx_qnl_MILsm8R_addRealOnSphere(lsm, a, xA - lsm->cx, yA - lsm->cy, lsm->focal, b,
                                         xB - lsm->cx, yB - lsm->cy, lsm->focal, w);
}

KvxResult kvx_qnl_MILsm8R_addRealOnSphere(MILsm8R* lsm, int32_t a, double XA, double YA,
                                          double ZA, int32_t b, double XB, double YB, double ZB,
                                          double w) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = checkPair(lsm, a, b);
  if (r != KVX_QNL_OK) return r;
  double pa[3], pb[3];
  // Both rays and the weight are tested before any sum changes, because a NaN once added would
  // stay in the moments.
  if (!normalise(pa, XA, YA, ZA) || !normalise(pb, XB, YB, ZB) || !isFinite(w))
    return KVX_QNL_ERROR_ARGUMENT;
  // The lower image's ray becomes p, as crossIndex needs a < b and solve applies the lower image's
  // rotation to the rows. For a = 3, b = 1 this gives lo = 1, hi = 3, p = pb, q = pa.
  const bool aFirst = a < b;
  const int32_t lo = aFirst ? a : b, hi = aFirst ? b : a;
  const double* p = aFirst ? pa : pb;
  const double* q = aFirst ? pb : pa;
  double* refHi = lsm->referenceBlocks + static_cast<size_t>(hi - 1) * kRefSize;
  addSecondMoments(refHi, q, w);
  // Image 0 is not refined, so its own second moments are not needed, and the cross moments go
  // into the other image's reference block.
  if (lo == 0) {
    addCrossMoments(refHi + 6, p, q, w);
  } else {
    MILsm8R_CrossBlock* blk = lsm->crossBlocks + crossIndex(lsm->nImages, lo, hi);
    // Stops at the maximum instead of overflowing; solve only asks whether the count is 0.
    if (blk->count < INT32_MAX) ++blk->count;
    addCrossMoments(blk->moments, p, q, w);
    addSecondMoments(lsm->referenceBlocks + static_cast<size_t>(lo - 1) * kRefSize, p, w);
  }
  return KVX_QNL_OK;
}

// Minimises Σ w |Wa p - Wb q|² over the angles. OK says only that the steps ran; a singular system
// or a lack of convergence shows in failureCode, and the angles then hold the last step that was
// applied.
KvxResult kvx_qnl_MILsm8R_solve(MILsm8R* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  const int32_t n = lsm->nImages, N = 3 * (n - 1);
  const uint64_t NN = static_cast<uint64_t>(N) * static_cast<uint64_t>(N);
  // Rotations of every image, derivatives of the free ones, the normal matrix, gradient, step.
  const uint64_t count = 9u * static_cast<uint64_t>(n) + 27u * static_cast<uint64_t>(n - 1) +
                         NN + 2u * static_cast<uint64_t>(N);
  // For n = 4, N is 9 and the count is 36 + 81 + 81 + 18 = 216 doubles. One block means one free
  // at the end.
  double* work = static_cast<double*>(allocArray(lsm->heap, count, 8));
  if (work == nullptr) {
    lsm->failureCode = 5;
    return KVX_QNL_ERROR_MEMORY;
  }
  double* W = work;
  double* D = W + 9 * static_cast<size_t>(n);
  double* M = D + 27 * static_cast<size_t>(n - 1);
  double* rhs = M + NN;
  double* step = rhs + N;
  // Image 0's rotation is set once; the loop over k starts at 1 and leaves it alone.
  memcpy(W, lsm->referenceMode != 0 ? lsm->referenceRotation : kIdentity, sizeof kIdentity);
  lsm->failureCode = 0;
  for (int it = 1; it <= kMaxIterations; ++it) {
    for (int32_t k = 1; k < n; ++k)
      rotationAndDerivatives(W + 9 * k, D + 27 * (k - 1), lsm->angles + 3 * (k - 1));
    memset(M, 0, static_cast<size_t>(NN) * sizeof(double));
    memset(rhs, 0, sizeof(double) * N);
    for (int32_t b = 1; b < n; ++b) {
      const double* ref = lsm->referenceBlocks + static_cast<size_t>(b - 1) * kRefSize;
      const double S[9] = {ref[0], ref[1], ref[2], ref[1], ref[3], ref[4], ref[2], ref[4], ref[5]};
      const double* Db = D + 27 * (b - 1);
      const int32_t o = 3 * (b - 1);
      for (int i = 0; i < 3; ++i) {
        // j starts at i, and a < b puts the pair blocks to the right of the diagonal, so only the
        // upper triangle is summed.
        for (int j = i; j < 3; ++j) M[(o + i) * N + o + j] += traceProduct(Db + 9 * i, Db + 9 * j, S);
        // Only the cross term is needed: Wb q keeps its unit length, so its derivative is
        // perpendicular to it and their product is zero.
        rhs[o + i] += traceProduct(W, Db + 9 * i, ref + 6);
      }
    }
    for (int32_t a = 1; a < n; ++a)
      for (int32_t b = a + 1; b < n; ++b) {
        const MILsm8R_CrossBlock* blk = lsm->crossBlocks + crossIndex(n, a, b);
        if (blk->count == 0) continue;
        const double* C = blk->moments;
        const double* Da = D + 27 * (a - 1);
        const double* Db = D + 27 * (b - 1);
        const int32_t oa = 3 * (a - 1), ob = 3 * (b - 1);
        for (int i = 0; i < 3; ++i) {
          rhs[oa + i] += traceProduct(Da + 9 * i, W + 9 * b, C);
          rhs[ob + i] += traceProduct(W + 9 * a, Db + 9 * i, C);
          // Negative because the two rotated rays enter the difference with opposite signs.
          for (int j = 0; j < 3; ++j) M[(oa + i) * N + ob + j] -= traceProduct(Da + 9 * i, Db + 9 * j, C);
        }
      }
    // factorCholesky is told this amount, so that its relative test can judge the data's part
    // apart from it.
    for (int32_t p = 0; p < N; ++p) M[p * N + p] += kDamping;
    if (!factorCholesky(M, N, kMinPivot, kRelPivot, kDamping)) {
      lsm->failureCode = 1;
      break;
    }
    if (!solveCholesky(step, M, rhs, N, kMinPivot)) {
      lsm->failureCode = 2;
      break;
    }
    // Tested before the update, since the angles are changed in place and no copy of them is kept.
    if (!allFinite(step, N)) {
      lsm->failureCode = 2;
      break;
    }
    double maxStep = 0.0, maxAngle = 0.0;
    for (int32_t t = 0; t < N; ++t) {
      lsm->angles[t] += step[t];
      if (absd(step[t]) > maxStep) maxStep = absd(step[t]);
      if (absd(lsm->angles[t]) > maxAngle) maxAngle = absd(lsm->angles[t]);
    }
    // The step is measured against the largest angle, but never against less than 1. With the
    // default threshold of 1e-12, a step of 2e-12 converges beside an angle of 4 (5e-13) and not
    // beside one of 0.5 (2e-12).
    if (maxStep / (maxAngle > 1.0 ? maxAngle : 1.0) < lsm->threshold) break;
    if (it == kMaxIterations) lsm->failureCode = 3;
  }
  kvx_qnl_Heap2_free(lsm->heap, work);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8R_setInitialMvecReal(MILsm8R* lsm, const Mvec8Real* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  if (i < 0 || i >= lsm->nImages) return KVX_QNL_ERROR_ARGUMENT;
  if (i == 0) {
    Mvec8Real inv;
    kvx_qnl_Mvec8Real_inv(&inv, H);  // a singular seed gives the identity
    double R[9];
    KvxResult r = kvx_qnl_Mvec8Real_estimateRotationMatrix(R, &inv, lsm->width, lsm->height,
                                                           lsm->fovDeg);
    if (r != KVX_QNL_OK) return r;  // no camera set
    // Stored only after the rotation was obtained, so the two fields change together.
    lsm->initialMotion = *H;
    memcpy(lsm->referenceRotation, R, sizeof R);
    return KVX_QNL_OK;
  }
  Mvec8Real G = *H;
  // With referenceMode 0 image 0 counts as unturned, so its motion is taken out of H first. An
  // estimate set for image 0 later does not correct angles already stored.
  if (lsm->referenceMode == 0) {
    Mvec8Real inv;
    kvx_qnl_Mvec8Real_inv(&inv, &lsm->initialMotion);
    kvx_qnl_Mvec8Real_mult(&G, H, &inv);
  }
  double a0 = 0.0, a1 = 0.0, a2 = 0.0;
  KvxResult r = kvx_qnl_Mvec8Real_estimateRotationAngle(&a0, &a1, &a2, &G, lsm->width,
                                                        lsm->height, lsm->fovDeg);
  if (r == KVX_QNL_ERROR_ARGUMENT) return r;  // no camera set: the angles are kept
  // A singular seed yields the angles of the identity.
  double* t = lsm->angles + 3 * static_cast<size_t>(i - 1);
  // outputMvecReal negates again: an estimated 0.1 is stored as -0.1 and read back as 0.1.
  t[0] = -a0;
  t[1] = -a1;
  t[2] = -a2;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8R_setInitialMvec(MILsm8R* lsm, const Mvec8F32* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h[9];
  loadF32(h, H);
  Mvec8Real G;
  kvx_qnl_Mvec8Real_setIdentity(&G);
  kvx_mvec8::store(&G, h);
  return kvx_qnl_MILsm8R_setInitialMvecReal(lsm, &G, i);
}

KvxResult kvx_qnl_MILsm8R_outputMvecReal(const MILsm8R* lsm, Mvec8Real* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Set before the checks, so H is the identity when the record has no arrays or the image number
  // is bad.
  kvx_qnl_Mvec8Real_setIdentity(H);
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  if (i < 0 || i >= lsm->nImages) return KVX_QNL_ERROR_ARGUMENT;
  if (i == 0) return KVX_QNL_OK;
  const double* t = lsm->angles + 3 * static_cast<size_t>(i - 1);
  KvxResult r = kvx_qnl_Mvec8Real_setRotationAngle(H, -t[0], -t[1], -t[2], lsm->width,
                                                   lsm->height, lsm->fovDeg, 0);
  if (r != KVX_QNL_OK) return r;
  // The counterpart of the seeding step: with a nonzero mode image 0's motion was left in the
  // angles, and it is divided out here.
  if (lsm->referenceMode != 0) {
    Mvec8Real inv;
    kvx_qnl_Mvec8Real_inv(&inv, &lsm->initialMotion);
    kvx_qnl_Mvec8Real_mult(H, H, &inv);
  }
  H->angle0 = -t[0];
  H->angle1 = -t[1];
  H->angle2 = -t[2];
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm8R_outputMvec(const MILsm8R* lsm, Mvec8F32* m, int32_t i) {
  if (lsm == nullptr || m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real H;
  // m is filled whatever r is; a bad image number stores the identity and returns the error.
  KvxResult r = kvx_qnl_MILsm8R_outputMvecReal(lsm, &H, i);
  double h[9];
  kvx_mvec8::load(H, h);
  storeF32(m, h);
  return r;
}

// Works from the angles alone, so it reads no camera fields and, unlike outputMvecReal, takes no
// account of referenceMode.
KvxResult kvx_qnl_MILsm8R_outputRotationMatrix(const MILsm8R* lsm, double* R, int32_t i) {
  if (lsm == nullptr || R == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memcpy(R, kIdentity, sizeof kIdentity);
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  if (i < 0 || i >= lsm->nImages) return KVX_QNL_ERROR_ARGUMENT;
  if (i == 0) return KVX_QNL_OK;
  const double* t = lsm->angles + 3 * static_cast<size_t>(i - 1);
  return kvx_qnl_Mvec8Real_buildRotationFromAngles(R, 0, -t[0], -t[1], -t[2]);
}

// Computes K⁻¹.H.K / f, where K has the rows (f, 0, cx), (0, f, cy) and (0, 0, 1). The division by
// f stays in the result: the identity with f = 250 gives 0.004 on the diagonal.
KvxResult kvx_qnl_MILsm8R_calcRotMat(const MILsm8R* camera, double* R, const Mvec8Real* H) {
  if (camera == nullptr || R == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double f = camera->focal, cx = camera->cx, cy = camera->cy;
  if (!(f > 0.0) || !isFinite(f)) return KVX_QNL_ERROR_ARGUMENT;
  double h[9];
  kvx_mvec8::load(*H, h);
  for (int r = 0; r < 3; ++r) {
    // Row r of H.K, then K⁻¹ applied to the rows, all over f.
    const double hk[3] = {f * h[3 * r], f * h[3 * r + 1], cx * h[3 * r] + cy * h[3 * r + 1] + h[3 * r + 2]};
    for (int c = 0; c < 3; ++c) R[3 * r + c] = hk[c];
  }
  for (int c = 0; c < 3; ++c) {
    R[c] = (R[c] - cx * R[6 + c]) / f;
    R[3 + c] = (R[3 + c] - cy * R[6 + c]) / f;
  }
  for (int t = 0; t < 9; ++t) R[t] = R[t] / f;
  return KVX_QNL_OK;
}

// Reads 4 from construct until a solve gets past its checks.
KvxResult kvx_qnl_MILsm8R_getFailureCode(const MILsm8R* lsm, int32_t* code) {
  if (lsm == nullptr || code == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *code = lsm->failureCode;
  return KVX_QNL_OK;
}

/*
 * Adapts two multi-image solvers, one for homographies and one for rotations, to the slot
 * functions of the detector's models. Lsm8 moves points and motions between the image's own origin
 * and its centre and leaves the sums to its solver. Lsm8R and Lsm3Q share the rotation helpers and
 * differ in how they form rays and in the motion they hand out. The rotation solver keeps second
 * moments merged per image, so pairSecond holds them again split by pair, which lets clearRot and
 * updateRot take one image out. Construct, init, adding points and solve have to come in that
 * order; adding or solving without the arrays from init returns a state error.
 */
#include "detect/detlsm8.h"

#include <string.h>

#include "base/rawdouble.h"
#include "detect/detlsm.h"
#include "motion/fixedpoint.h"
#include "motion/milsmpair.h"

namespace {

// Entries 0 to 5 are the image's second moments over its pairs, 6 to 14 its cross moments with the
// reference.
constexpr int kRef = 15;    // doubles per reference block of the rotation solver
// Six for the lower image of the pair, then six for the higher. In a pair with the reference the
// first six stay zero.
constexpr int kShare = 12;  // doubles per pair of the second-moment shares

// Guards the calls that exchange a Mvec8Real with the motion; a null setIdentity slot or another
// dof is refused.
inline bool holdsHomography(const MvecDetectMulti2_Mvec* m) {
  return m != nullptr && m->setIdentity != nullptr && (m->dof == 8 || m->dof == 18);
}
// Lsm3Q reads payload.quat directly and sets four doubles, so motions of another dof have to be
// turned away first.
inline bool holdsQuaternion(const MvecDetectMulti2_Mvec* m) {
  return m != nullptr && m->setIdentity != nullptr && m->dof == 3;
}
bool validCount(int32_t n) { return n >= 1 && n <= KVX_QNL_DETLSM_MAX_IMAGES; }

// ---- homography model ----

KvxResult checkLsm8(const MvecDetectMulti2_Lsm8* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return m->solver.pairBlocks == nullptr ? KVX_QNL_ERROR_STATE : KVX_QNL_OK;
}

KvxResult addCentred(MvecDetectMulti2_Lsm8* m, int32_t a, int32_t xA, int32_t yA, int32_t b,
                     int32_t xB, int32_t yB, int32_t w) {
  const KvxResult r = checkLsm8(m);
  if (r != KVX_QNL_OK) return r;
  // The same values addF32 forms from the centred Q15 coordinates, without 32-bit wrapping.
  const double s = 1.0 / 32768.0;
  // Centre and coordinates are both Q15, so the difference is scaled to pixels: with a width of
  // 640 the centre is 10485760, and x = 13107200 (pixel 400) becomes 80. The weight is scaled too,
  // 32768 counting as 1.
  return kvx_qnl_MILsm8St_addReal(&m->solver, a, (static_cast<double>(xA) - m->centreX) * s,
                                  (static_cast<double>(yA) - m->centreY) * s, b,
                                  (static_cast<double>(xB) - m->centreX) * s,
                                  (static_cast<double>(yB) - m->centreY) * s, w * s);
}

// ---- rotation models ----

KvxResult checkRot(const MvecDetectMulti2_Lsm8R* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Both arrays are checked, because init can fail after the solver has its own but before the
  // shares exist.
  return m->pairSecond == nullptr || m->solver.referenceBlocks == nullptr ? KVX_QNL_ERROR_STATE
                                                                          : KVX_QNL_OK;
}

// Position of pair (a, b) among the solver's cross blocks, which leave out the reference pairs. It
// needs 1 <= a < b < n. For n = 4 the pairs (1, 2), (1, 3) and (2, 3) map to 0, 1 and 2.
int32_t crossIndex(int32_t n, int32_t a, int32_t b) {
  return (a - 1) * (n - 1) - a * (a + 1) / 2 + (b - 1);
}

void releaseShares(MvecDetectMulti2_Lsm8R* m) {
  kvx_milsm::release(m->env, &m->pairSecond);
}

KvxResult allocShares(MvecDetectMulti2_Lsm8R* m, int32_t n) {
  releaseShares(m);
  // A pointer that survives the release ends the call here, so it is not overwritten and lost.
  if (m->pairSecond != nullptr) return KVX_QNL_ERROR_STATE;
  // (n - 1)² shares cover the n(n - 1)/2 pairs, and the extra element keeps the request above zero
  // for n = 1. Zeroed memory matters, since addShare only adds.
  m->pairSecond = static_cast<double*>(
      kvx_milsm::allocZeroed(m->env, static_cast<uint64_t>(n - 1) * (n - 1) * kShare + 1, 8));
  if (m->pairSecond == nullptr) return KVX_QNL_ERROR_MEMORY;
  m->nImages = n;
  return KVX_QNL_OK;
}

// The solver's per-image second moments as the sum of the shares of the pairs kept.
void rebuildSecondMoments(MvecDetectMulti2_Lsm8R* m) {
  // Image i is the higher one in pairs with j < i and reads the second half of the share,
  // otherwise the first. For n = 4 and i = 2 that means the second halves of (0, 2) and (1, 2) and
  // the first half of (2, 3). Summing afresh leaves no rounding residue, as subtracting a removed
  // image would. Entries 6 to 14 of the reference block are not touched.
  const int32_t n = m->nImages;
  for (int32_t i = 1; i < n; ++i) {
    double* ref = m->solver.referenceBlocks + static_cast<size_t>(i - 1) * kRef;
    for (int e = 0; e < 6; ++e) ref[e] = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double* s = m->pairSecond +
                        static_cast<size_t>(j < i ? kvx_detlsm::pairIndex(n, j, i)
                                                  : kvx_detlsm::pairIndex(n, i, j)) * kShare +
                        (j < i ? 6 : 0);
      for (int e = 0; e < 6; ++e) ref[e] += s[e];
    }
  }
}

bool unitRay(double* v, double X, double Y, double Z) {
  const double len = kvx_qnl_RawDouble_sqrt(X * X + Y * Y + Z * Z);
  // The negated comparisons also reject a NaN length. On false, v is left unwritten.
  if (!(len > 0.0) || !(len < 1e300)) return false;
  v[0] = X / len;
  v[1] = Y / len;
  v[2] = Z / len;
  return true;
}

// Adds w v vᵀ as its upper triangle in the order xx, xy, xz, yy, yz, zz; the rest follows by
// symmetry. rebuildSecondMoments copies this order into the solver's block, so the two must agree.
void addShare(double* s, const double* v, double w) {
  const double wx = w * v[0], wy = w * v[1], wz = w * v[2];
  s[0] += wx * v[0];
  s[1] += wx * v[1];
  s[2] += wx * v[2];
  s[3] += wy * v[1];
  s[4] += wy * v[2];
  s[5] += wz * v[2];
}

// Files a correspondence of two rays in the solver and its second moments in the pair's share.
KvxResult addRays(MvecDetectMulti2_Lsm8R* m, int32_t a, double XA, double YA, double ZA,
                  int32_t b, double XB, double YB, double ZB, double w) {
  const KvxResult r0 = checkRot(m);
  if (r0 != KVX_QNL_OK) return r0;
  // The solver goes first: if it refuses the correspondence, the share stays unchanged and the two
  // records remain in step.
  const KvxResult r =
      kvx_qnl_MILsm8R_addRealOnSphere(&m->solver, a, XA, YA, ZA, b, XB, YB, ZB, w);
  if (r != KVX_QNL_OK) return r;
  double pa[3], pb[3];
  unitRay(pa, XA, YA, ZA);
  unitRay(pb, XB, YB, ZB);
  // Shares are filed by image number, not by argument order. For a = 3 and b = 1 the pair is (1,
  // 3), ray b goes to the first half and ray a to the second.
  const bool aFirst = a < b;
  const int32_t lo = aFirst ? a : b, hi = aFirst ? b : a;
  double* s = m->pairSecond + static_cast<size_t>(kvx_detlsm::pairIndex(m->nImages, lo, hi)) * kShare;
  // The reference has no second moments in the solver, so nothing is kept for it.
  if (lo != 0) addShare(s, aFirst ? pa : pb, w);
  addShare(s + 6, aFirst ? pb : pa, w);
  return KVX_QNL_OK;
}

KvxResult constructRot(MvecDetectMulti2_Lsm8R* m, Env* env) {
  if (m == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Zeroing leaves pairSecond null, so checkRot refuses the model until init has allocated it.
  memset(m, 0, sizeof(*m));
  m->env = env;
  const KvxResult r = kvx_qnl_construct_MILsm8R(&m->solver, env);
  if (r != KVX_QNL_OK) return r;
  // Default for Lsm8R, used by its init unless setFocalLength is called before.
  m->focalLength = 1000.0;
  return KVX_QNL_OK;
}

KvxResult destructRot(MvecDetectMulti2_Lsm8R* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  releaseShares(m);
  return kvx_qnl_destruct_MILsm8R(&m->solver);
}

KvxResult initRot(MvecDetectMulti2_Lsm8R* m, int32_t w, int32_t h, double fovDeg, int32_t n) {
  // Each step runs only if the one before succeeded, and the first error is returned. Shares come
  // last, so nImages changes only once the solver has accepted n.
  KvxResult r = kvx_qnl_MILsm8R_setCameraParam(&m->solver, w, h, fovDeg);
  if (r == KVX_QNL_OK) r = kvx_qnl_MILsm8R_init(&m->solver, n);
  if (r == KVX_QNL_OK) r = allocShares(m, n);
  return r;
}

KvxResult clearRot(MvecDetectMulti2_Lsm8R* m, int32_t k) {
  const KvxResult r = checkRot(m);
  if (r != KVX_QNL_OK) return r;
  const int32_t n = m->nImages;
  // The blocks of image k are found at k - 1, which has no meaning for the reference; removing it
  // goes through updateRot instead.
  if (k == 0) return KVX_QNL_ERROR_UNSUPPORTED;
  if (k < 0 || k >= n) return KVX_QNL_ERROR_ARGUMENT;
  // Drops what the solver holds across images for k: the nine cross moments with the reference, or
  // the whole cross block with another image. crossIndex needs the smaller number first, hence the
  // swaps.
  for (int32_t j = 0; j < n; ++j) {
    if (j == k) continue;
    if (j == 0) {
      memset(m->solver.referenceBlocks + static_cast<size_t>(k - 1) * kRef + 6, 0,
             9 * sizeof(double));
    } else {
      memset(m->solver.crossBlocks + crossIndex(n, j < k ? j : k, j < k ? k : j), 0,
             sizeof(MILsm8R_CrossBlock));
    }
  }
  // The shares have to be cleared before the rebuild, which then removes k's part from the second
  // moments of its partners as well as its own.
  kvx_detlsm::clearPairs(m->pairSecond, n, k, kShare);
  rebuildSecondMoments(m);
  return KVX_QNL_OK;
}

KvxResult updateRot(MvecDetectMulti2_Lsm8R* m, int32_t k) {
  const KvxResult r = checkRot(m);
  if (r != KVX_QNL_OK) return r;
  const int32_t n = m->nImages;
  if (k < 0 || k >= n) return KVX_QNL_ERROR_ARGUMENT;
  double* ref = m->solver.referenceBlocks;
  MILsm8R_CrossBlock* cross = m->solver.crossBlocks;
  // Each call names a pair (a, j) in the new numbering and the old pair (a2, j2) it is filled
  // from. A new reference pair that comes from an old cross pair arises when image 0 is dropped
  // and image 1 takes its place.
  kvx_detlsm::forEachRenumbering(n, k, [&](int32_t a, int32_t j, int32_t a2, int32_t j2) {
    if (a == 0 && a2 == 0) {
      memcpy(ref + static_cast<size_t>(j - 1) * kRef, ref + static_cast<size_t>(j2 - 1) * kRef,
             kRef * sizeof(double));
    } else if (a == 0) {
      // Pair (1, j2) becomes the reference pair of image j: its cross moments, in the same
      // orientation (the reference's ray first); the count is dropped.
      memcpy(ref + static_cast<size_t>(j - 1) * kRef + 6, cross[crossIndex(n, a2, j2)].moments,
             9 * sizeof(double));
    } else {
      cross[crossIndex(n, a, j)] = cross[crossIndex(n, a2, j2)];
    }
  });
  // The shares follow the same renumbering as the solver's blocks; otherwise the rebuild would
  // credit moments to the wrong images.
  kvx_detlsm::updatePairs(m->pairSecond, n, k, kShare);
  // Old pairs (1, j + 1) bring image 1's moments along in their first half. Clearing them restores
  // the rule that addRays keeps for reference pairs. With one image gone, n - 2 such pairs remain.
  if (k == 0) {
    // The new reference keeps no second moments of its own.
    for (int32_t j = 1; j <= n - 2; ++j)
      memset(m->pairSecond + static_cast<size_t>(kvx_detlsm::pairIndex(n, 0, j)) * kShare, 0,
             6 * sizeof(double));
  }
  rebuildSecondMoments(m);
  return KVX_QNL_OK;
}

KvxResult failureOf(const MILsm8R* s, uint32_t* code) {
  if (code == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Any nonzero solver code is reported as 4. Starting from 0 keeps the result defined if the
  // query fails without writing a code.
  int32_t c = 0;
  const KvxResult r = kvx_qnl_MILsm8R_getFailureCode(s, &c);
  *code = c != 0 ? 4u : 0u;
  return r;
}

int32_t rotSize(int32_t n) {
  if (!validCount(n)) return -1;
  // Twice the number of cross pairs, with a floor of 40 bytes below so that one or two images
  // still get an entry. The last product is the shares: 12 doubles are 96 bytes, so n = 3 reserves
  // 384 where its three pairs need 288.
  const int32_t pairs = (n - 1) * (n - 2);
  const int32_t C = pairs < 2 ? 40 : 40 * pairs;
  // The solver's arrays, and the pairs' shares of the second moments kept here.
  return 3 * n + 144 * (n - 1) + C + 0x100088 + 96 * (n - 1) * (n - 1) + 32;
}

int32_t rotTemporal(int32_t n) {
  return validCount(n) ? 480 * (n - 1) + 324 * (n - 1) * (n - 1) + 128 : -1;
}

}  // namespace

// ---- Lsm8 ----

int32_t kvx_qnl_MvecDetectMulti2_Lsm8_getBufferSize(int32_t n) {
  return validCount(n) ? 288 * (n - 1) * (n - 1) + 192 * (n - 1) + 128 : -1;
}

int32_t kvx_qnl_MvecDetectMulti2_Lsm8_getBufferSizeTemporal(int32_t n) {
  if (!validCount(n)) return -1;
  // Eight unknowns per free image, and 8 m² bytes for an m x m matrix of doubles. That product is
  // 512 (n - 1)², where bit 7 is clear, so the OR adds exactly 128: n = 2 gives 512 + 128 + 448 =
  // 1088.
  const int32_t m = 8 * (n - 1);
  return ((8 * m * m) | 128) + 56 * m;
}

KvxResult kvx_qnl_construct_MvecDetectMulti2_Lsm8(MvecDetectMulti2_Lsm8* model, Env* env) {
  if (model == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(model, 0, sizeof(*model));
  model->env = env;
  return kvx_qnl_construct_MILsm8St(&model->solver, env);
}

KvxResult kvx_qnl_destruct_MvecDetectMulti2_Lsm8(MvecDetectMulti2_Lsm8* model) {
  if (model == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_destruct_MILsm8St(&model->solver);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_init(MvecDetectMulti2_Lsm8* model, int32_t w, int32_t h,
                                             int32_t n) {
  // The restraint widths divide by the size: an empty level is refused.
  if (model == nullptr || w < 1 || h < 1 || !validCount(n)) return KVX_QNL_ERROR_ARGUMENT;
  model->width = w;
  model->height = h;
  // Shifting by 14 gives half the size in Q15 and keeps the half pixel: a width of 641 yields
  // 320.5. The real-valued centre below is the same point in pixels, used for motions where this
  // one is used for points.
  model->centreX = kvx_q15::shl(w, 14);
  model->centreY = kvx_q15::shl(h, 14);
  model->centreXReal = w / 2.0;
  model->centreYReal = h / 2.0;
  KvxResult r = kvx_qnl_MILsm8St_init(&model->solver, n);
  if (r != KVX_QNL_OK) return r;
  // The smaller of one over the size and 0.001: a width of 640 gives 0.001, a width of 4000 gives
  // 0.00025.
  const double rx = 1.0 / w < 0.001 ? 1.0 / w : 0.001;
  const double ry = 1.0 / h < 0.001 ? 1.0 / h : 0.001;
  const double wide = static_cast<double>(100LL * w), high = static_cast<double>(100LL * h);
  // The reference gets no restraint, as it has no unknowns. Results are combined with OR, so two
  // different errors can merge into another value; compare the result with KVX_QNL_OK only. Other
  // functions below combine results the same way.
  for (int32_t i = 1; i < n; ++i)
    r |= kvx_qnl_MILsm8St_setRestraint(&model->solver, 1.0, 1.0, wide, 1.0, 1.0, high, rx, ry, i);
  return r;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_clear(MvecDetectMulti2_Lsm8* model, int32_t k) {
  KvxResult r = checkLsm8(model);
  if (r != KVX_QNL_OK) return r;
  const int32_t n = model->solver.nImages;
  if (k < 0 || k >= n) return KVX_QNL_ERROR_ARGUMENT;
  // Unlike the rotation models this accepts k = 0, which empties the pairs with the reference.
  for (int32_t j = 0; j < n; ++j)
    if (j != k) r |= kvx_qnl_MILsm8St_clearBlock(&model->solver, k, j);
  return r;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_addF32(MvecDetectMulti2_Lsm8* model, int32_t a,
                                               int32_t xA, int32_t yA, int32_t b, int32_t xB,
                                               int32_t yB, int32_t w) {
  return addCentred(model, a, xA, yA, b, xB, yB, w);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_add3DF32(MvecDetectMulti2_Lsm8* model, int32_t a,
                                                 int32_t XA, int32_t YA, int32_t ZA, int32_t b,
                                                 int32_t XB, int32_t YB, int32_t ZB, int32_t w) {
  int32_t xA, yA, xB, yB;
  if (!kvx_detlsm::projectRay(XA, YA, ZA, &xA, &yA) ||
      !kvx_detlsm::projectRay(XB, YB, ZB, &xB, &yB)) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  return addCentred(model, a, xA, yA, b, xB, yB, w);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_setInitialMvec(MvecDetectMulti2_Lsm8* model,
                                                       const MvecDetectMulti2_Mvec* mvec,
                                                       int32_t i) {
  KvxResult r = checkLsm8(model);
  if (r != KVX_QNL_OK) return r;
  if (!holdsHomography(mvec)) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real H;
  r = kvx_qnl_MvecDetectMulti2_Mvec_get(mvec, &H);
  // The solver works about the image centre, as addCentred's points do, so the start motion is
  // moved there first. outputMvec applies the opposite shift.
  r |= kvx_qnl_MvecDetectMulti2_Mvec8Real_changeOrigin(&H, &H, model->centreXReal,
                                                       model->centreYReal);
  r |= kvx_qnl_MvecDetectMulti2_Mvec8Real_normalize(&H, &H);
  r |= kvx_qnl_MILsm8St_setInitialMvecReal(&model->solver, &H, i);
  return r;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_solve(MvecDetectMulti2_Lsm8* model) {
  const KvxResult r = checkLsm8(model);
  return r != KVX_QNL_OK ? r : kvx_qnl_MILsm8St_solve(&model->solver);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_getFailureCode(MvecDetectMulti2_Lsm8* model,
                                                       uint32_t* code) {
  if (model == nullptr || code == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  int32_t c = 0;
  const KvxResult r = kvx_qnl_MILsm8St_getFailureCode(&model->solver, &c);
  *code = c != 0 ? 4u : 0u;
  return r;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_outputMvec(MvecDetectMulti2_Lsm8* model,
                                                   MvecDetectMulti2_Mvec* mvec, int32_t i) {
  KvxResult r = checkLsm8(model);
  if (r != KVX_QNL_OK) return r;
  // The range is checked here, with image 0 allowed, before the solver is asked for a motion.
  if (!holdsHomography(mvec) || i < 0 || i >= model->solver.nImages) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  Mvec8Real H;
  r = kvx_qnl_MILsm8St_outputMvecReal(&model->solver, &H, i);
  r |= kvx_qnl_MvecDetectMulti2_Mvec8Real_changeOrigin(&H, &H, -model->centreXReal,
                                                       -model->centreYReal);
  r |= kvx_qnl_MvecDetectMulti2_Mvec_set(mvec, &H);
  return r;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8_update(MvecDetectMulti2_Lsm8* model, int32_t k) {
  const KvxResult r = checkLsm8(model);
  if (r != KVX_QNL_OK) return r;
  const int32_t n = model->solver.nImages;
  if (k < 0 || k >= n) return KVX_QNL_ERROR_ARGUMENT;
  double* blocks = model->solver.pairBlocks;
  // Renumbering has to come before the swap below, which addresses the blocks by their new
  // numbers.
  kvx_detlsm::updatePairs(blocks, n, k, kvx_milsm::kBlockSize);
  if (k == 0) {
    // Former pairs (1, j + 1) are now reference pairs (0, j), whose blocks put the free image's
    // point first.
    for (int32_t j = 1; j <= n - 2; ++j) {
      double* b = blocks + static_cast<size_t>(kvx_detlsm::pairIndex(n, 0, j)) * kvx_milsm::kBlockSize;
      // The swapped block is built in a temporary and copied back, so the source is intact while
      // it is being read.
      double t[kvx_milsm::kBlockSize];
      kvx_milsm::swapBlock(t, b);
      memcpy(b, t, sizeof(t));
    }
  }
  return KVX_QNL_OK;
}

// ---- Lsm8R ----

int32_t kvx_qnl_MvecDetectMulti2_Lsm8R_getBufferSize(int32_t n) { return rotSize(n); }
int32_t kvx_qnl_MvecDetectMulti2_Lsm8R_getBufferSizeTemporal(int32_t n) { return rotTemporal(n); }

KvxResult kvx_qnl_construct_MvecDetectMulti2_Lsm8R(MvecDetectMulti2_Lsm8R* model, Env* env) {
  return constructRot(model, env);
}

KvxResult kvx_qnl_destruct_MvecDetectMulti2_Lsm8R(MvecDetectMulti2_Lsm8R* model) {
  return destructRot(model);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_setFocalLength(MvecDetectMulti2_Lsm8R* model, double f) {
  // Written so that NaN fails too. The value reaches the solver only through the field of view
  // computed in init, while add3DF32 reads it directly, so it should be set before init to keep
  // both consistent.
  if (model == nullptr || !(f > 0.0) || !(f < 1e300)) return KVX_QNL_ERROR_ARGUMENT;
  model->focalLength = f;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_init(MvecDetectMulti2_Lsm8R* model, int32_t w, int32_t h,
                                              int32_t n) {
  if (model == nullptr || !validCount(n)) return KVX_QNL_ERROR_ARGUMENT;
  model->width = w;
  model->height = h;
  // Field of view across the diagonal, in degrees. For 800 x 600 and a focal length of 1000 the
  // half diagonal is 500, giving 2 atan(0.5), about 53.13.
  const double fov = 2.0 * kvx_qnl_RawDouble_atan2(kvx_qnl_RawDouble_hypot(w, h) / 2.0,
                                                   model->focalLength) *
                     180.0 / 3.14159265358979323846;
  return initRot(model, w, h, fov, n);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_clear(MvecDetectMulti2_Lsm8R* model, int32_t k) {
  return clearRot(model, k);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_addF32(MvecDetectMulti2_Lsm8R* model, int32_t a,
                                                int32_t xA, int32_t yA, int32_t b, int32_t xB,
                                                int32_t yB, int32_t w) {
  if (model == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // As the solver's addF32 forms the rays, so that the shares kept here match its sums.
  const double s = 1.0 / 32768.0;
  const MILsm8R& c = model->solver;
  // Pixel offsets with the solver's focal length as third component form the ray; the weight is
  // scaled from Q15 as well.
  return addRays(model, a, xA * s - c.cx, yA * s - c.cy, c.focal, b, xB * s - c.cx, yB * s - c.cy,
                 c.focal, w * s);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_add3DF32(MvecDetectMulti2_Lsm8R* model, int32_t a,
                                                  int32_t XA, int32_t YA, int32_t ZA, int32_t b,
                                                  int32_t XB, int32_t YB, int32_t ZB, int32_t w) {
  if (model == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double s = 1.0 / 32768.0, hw = model->width / 2.0, hh = model->height / 2.0;
  const double f = model->focalLength;
  // The offset from the image centre is subtracted from X and Y without regard to Z, and Z is
  // scaled by the focal length. With a width of 640 and f = 1000, X = 400 and Z = 1 in Q15 give
  // the components 80 and 1000. The weight is passed on unscaled, unlike in addF32.
  return addRays(model, a, XA * s - hw, YA * s - hh, f * ZA * s, b, XB * s - hw, YB * s - hh,
                 f * ZB * s, static_cast<double>(w));
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_setInitialMvec(MvecDetectMulti2_Lsm8R* model,
                                                        const MvecDetectMulti2_Mvec* mvec,
                                                        int32_t i) {
  if (model == nullptr || !holdsHomography(mvec)) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real H;
  const KvxResult r = kvx_qnl_MvecDetectMulti2_Mvec_get(mvec, &H);
  // The matrix goes over without a change of origin, in contrast to Lsm8.
  return r | kvx_qnl_MILsm8R_setInitialMvecReal(&model->solver, &H, i);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_solve(MvecDetectMulti2_Lsm8R* model) {
  const KvxResult r = checkRot(model);
  return r != KVX_QNL_OK ? r : kvx_qnl_MILsm8R_solve(&model->solver);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_getFailureCode(MvecDetectMulti2_Lsm8R* model,
                                                        uint32_t* code) {
  if (model == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return failureOf(&model->solver, code);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_outputMvec(MvecDetectMulti2_Lsm8R* model,
                                                    MvecDetectMulti2_Mvec* mvec, int32_t i) {
  if (model == nullptr || !holdsHomography(mvec)) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real H;
  const KvxResult r = kvx_qnl_MILsm8R_outputMvecReal(&model->solver, &H, i);
  // On an error the caller's motion stays as it was.
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_MvecDetectMulti2_Mvec_set(mvec, &H);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_update(MvecDetectMulti2_Lsm8R* model, int32_t k) {
  return updateRot(model, k);
}

// ---- Lsm3Q ----

int32_t kvx_qnl_MvecDetectMulti2_Lsm3Q_getBufferSize(int32_t n) { return rotSize(n); }
int32_t kvx_qnl_MvecDetectMulti2_Lsm3Q_getBufferSizeTemporal(int32_t n) { return rotTemporal(n); }

KvxResult kvx_qnl_construct_MvecDetectMulti2_Lsm3Q(MvecDetectMulti2_Lsm3Q* model, Env* env) {
  return constructRot(model, env);
}

KvxResult kvx_qnl_destruct_MvecDetectMulti2_Lsm3Q(MvecDetectMulti2_Lsm3Q* model) {
  return destructRot(model);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_setFocalLength(MvecDetectMulti2_Lsm3Q* model, double f) {
  return kvx_qnl_MvecDetectMulti2_Lsm8R_setFocalLength(model, f);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_init(MvecDetectMulti2_Lsm3Q* model, int32_t, int32_t,
                                              int32_t n) {
  if (model == nullptr || !validCount(n)) return KVX_QNL_ERROR_ARGUMENT;
  // The caller's size is ignored, since points arrive as ray directions rather than pixels. The
  // nominal 2 x 2 image puts the centre at (1, 1), which setInitialMvec uses for its shift.
  model->width = 2;
  model->height = 2;
  return initRot(model, 2, 2, 1.5707963267948966, n);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_clear(MvecDetectMulti2_Lsm3Q* model, int32_t k) {
  return clearRot(model, k);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_addF32(MvecDetectMulti2_Lsm3Q* model, int32_t a,
                                                int32_t xA, int32_t yA, int32_t b, int32_t xB,
                                                int32_t yB, int32_t w) {
  const double s = 1.0 / 32768.0;
  // The point is taken as the ray (x, y, 1) with no centring, and the weight is not scaled. A null
  // model is caught by checkRot inside addRays.
  return addRays(model, a, xA * s, yA * s, 1.0, b, xB * s, yB * s, 1.0, static_cast<double>(w));
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_add3DF32(MvecDetectMulti2_Lsm3Q* model, int32_t a,
                                                  int32_t XA, int32_t YA, int32_t ZA, int32_t b,
                                                  int32_t XB, int32_t YB, int32_t ZB, int32_t w) {
  const double s = 1.0 / 32768.0;
  return addRays(model, a, XA * s, YA * s, ZA * s, b, XB * s, YB * s, ZB * s,
                 static_cast<double>(w));
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_setInitialMvec(MvecDetectMulti2_Lsm3Q* model,
                                                        const MvecDetectMulti2_Mvec* mvec,
                                                        int32_t i) {
  if (model == nullptr || !holdsQuaternion(mvec)) return KVX_QNL_ERROR_ARGUMENT;
  // The solver takes its start as a homography, so the rotation is conjugated with diag(f, f, 1):
  // the last column is multiplied by f and the last row divided by it, the corner staying the
  // same. The work is done on a copy, so the caller's motion is not altered.
  Mvec8Real H = mvec->payload.quat.R;
  const double f = model->solver.focal;
  H.h02 *= f;
  H.h12 *= f;
  H.h20 /= f;
  H.h21 /= f;
  // Moves the origin away from the centre, to the form in which Lsm8R hands its matrices to the
  // same solver.
  const KvxResult r = kvx_qnl_MvecDetectMulti2_Mvec8Real_changeOrigin(&H, &H, -model->width / 2.0,
                                                                      -model->height / 2.0);
  return r | kvx_qnl_MILsm8R_setInitialMvecReal(&model->solver, &H, i);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_solve(MvecDetectMulti2_Lsm3Q* model) {
  return kvx_qnl_MvecDetectMulti2_Lsm8R_solve(model);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_getFailureCode(MvecDetectMulti2_Lsm3Q* model,
                                                        uint32_t* code) {
  return kvx_qnl_MvecDetectMulti2_Lsm8R_getFailureCode(model, code);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_outputMvec(MvecDetectMulti2_Lsm3Q* model,
                                                    MvecDetectMulti2_Mvec* mvec, int32_t i) {
  if (model == nullptr || !holdsQuaternion(mvec)) return KVX_QNL_ERROR_ARGUMENT;
  double R[9];
  const KvxResult r = kvx_qnl_MILsm8R_outputRotationMatrix(&model->solver, R, i);
  if (r != KVX_QNL_OK) return r;
  // Rounding can push a value that should be 0 slightly below it; the test turns that into 0
  // instead of a NaN.
  auto half = [](double v) { return v > 0.0 ? kvx_qnl_RawDouble_sqrt(v) / 2.0 : 0.0; };
  // Quaternion in the order x, y, z, w from the diagonal of the row-major matrix. A quarter turn
  // about z has the diagonal 0, 0, 1, so x and y are 0 and z and w are sqrt(2)/2.
  double q[4] = {half(1 + R[0] - R[4] - R[8]), half(1 - R[0] + R[4] - R[8]),
                 half(1 - R[0] - R[4] + R[8]), half(1 + R[0] + R[4] + R[8])};
  // The diagonal gives magnitudes only. With w kept non-negative, the sign of each other part
  // follows from the difference of its two mirrored entries, for z R[3] - R[1]; in the quarter
  // turn that is 1 - (-1), so z stays positive.
  if (R[7] < R[5]) q[0] = -q[0];
  if (R[2] < R[6]) q[1] = -q[1];
  if (R[3] < R[1]) q[2] = -q[2];
  return kvx_qnl_MvecDetectMulti2_Mvec_set(mvec, q);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_update(MvecDetectMulti2_Lsm3Q* model, int32_t k) {
  return updateRot(model, k);
}

/*
 * Estimates the motion between a short history of frames and the current one by matching feature
 * points over an image pyramid and fitting a motion model at each level. The caller constructs the
 * detector, sets parameters, calls init, then addImage once per frame, and reads the motion,
 * reliability and failure code afterwards. The last slot of individuals holds the current frame
 * and the slots before it hold earlier ones; with base image matching on, slot 0 keeps its frame.
 * toBase holds the mapping from the current frame into each slot: it guides the matching, is
 * replaced by each level's fit going from coarse to fine, and serves as the prediction for the
 * next frame. Motions are kept in the scale of the shrunk region and converted to and from input
 * pixels at the interface.
 */
#include "detect/detector.h"

#include <string.h>

#include "base/intmath.h"
#include "base/pelkernel.h"
#include "base/rawdouble.h"
#include "base/sysutil.h"

namespace {

// One in Q15, the format of point coordinates, ratios and the reliability sensitivity.
constexpr int32_t kOne = 32768;
constexpr double kPi = 3.14159265358979323846;
// Model codes the size query covers: the adapter and its scratch are the largest of these.
constexpr int32_t kModelCodes[] = {8, 6, 18, 3, 14, 24, 2};
// The carry-over of last frame's outliers applies while the last fit rejected at most this
// share of its matches (Q15).
constexpr int32_t kCarryOverRatio = 31129;
// Matching goes to the workers from this many current level-0 points on.
constexpr int32_t kParallelMatchPoints = 65;

// init releases the buffers again when build fails, so a non-null individuals stands for a
// completed init.
bool ready(const MvecDetectMulti2* det) { return det != nullptr && det->individuals != nullptr; }

// Both coordinates must carry the marker; a single one equal to it is still taken as a match.
bool matched(const FeatPnt& p) {
  return !(p.mx == KVX_QNL_FEATPNT_UNMATCHED && p.my == KVX_QNL_FEATPNT_UNMATCHED);
}

// The pointer is cleared only after a successful free. On failure it keeps its value and the error
// is added to those already collected in r, so the caller can go on with the other blocks.
void freeBlock(Env* env, void** p, KvxResult* r) {
  if (*p == nullptr) return;
  const KvxResult f = kvx_qnl_Heap2_free(env, *p);
  if (KVX_QNL_FAILED(f)) {
    *r |= f;
    return;
  }
  *p = nullptr;
}

// Halvings of a w x h level, each side s to (s - 2) / 2, while the product stays at least
// `least`; -1 after `limit` halvings.
int32_t countLevels(int32_t w, int32_t h, int32_t least, int32_t limit) {
  int32_t count = 0;
  // For 640 x 480 and least 600 the levels are 640 x 480, 319 x 239, 158 x 118, 78 x 58 and 38 x
  // 28; the next, 18 x 13, has 234 pixels, so the count is 5.
  while ((int64_t)w * h >= least) {
    if (++count >= limit) return -1;
    // Neither side goes below 0: a side of 1 gives (1 - 2) / 2, which truncates to 0. A zero
    // product then ends the loop for any positive least.
    w = w < 1 ? 0 : (w - 2) / 2;
    h = h < 1 ? 0 : (h - 2) / 2;
  }
  return count;
}

// The pyramid level count of the region for the parameters; 0 when nothing fits.
int32_t levelsFor(const MvecDetectMulti2_Params* p, int32_t least) {
  // The divisions drop a partial pixel at the right and bottom. shrinkRatio must be at least 1,
  // which init checks before it comes here.
  const int32_t W = (p->regionRight - p->regionLeft) / p->shrinkRatio;
  const int32_t H = (p->regionBottom - p->regionTop) / p->shrinkRatio;
  return countLevels(W, H, least, 99);
}

// dst = A.B of the model's records (dst may be A or B).
KvxResult mult(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* A,
               const MvecDetectMulti2_Mvec* B) {
  // The product is formed in a copy, which is what allows dst to be A or B. Starting from A also
  // gives the result A's model code, function pointers and lens fields.
  MvecDetectMulti2_Mvec t = *A;
  const KvxResult r = A->mult(&t, A, B);
  *dst = t;
  return r;
}

// dst = inverse(src); a singular motion leaves dst the identity and ORs bit 4 (not solved) into
// the frame's failure code instead of stopping it.
void invertOrFlag(MvecDetectMulti2* det, MvecDetectMulti2_Mvec* dst,
                  const MvecDetectMulti2_Mvec* src) {
  // As in mult, the copy lets src and dst be the same record; takeSolution inverts T in place this
  // way.
  MvecDetectMulti2_Mvec t = *src;
  if (src->inv(&t, src) != KVX_QNL_OK) {
    t.setIdentity(&t);
    det->failureCode |= 4;
  }
  *dst = t;
}

void setIdentity(MvecDetectMulti2_Mvec* m) { m->setIdentity(m); }

// The model code decides which payload member holds the motion: affine for these four, homography
// for the two codes of isReal, and quat.R for the rest, as store6 and store8 read it.
bool isAffine(int32_t dof) { return dof == 2 || dof == 6 || dof == 14 || dof == 24; }
bool isReal(int32_t dof) { return dof == 8 || dof == 18; }

// A caller's affine motion into a record of any model.
KvxResult load6(MvecDetectMulti2_Mvec* m, const Mvec6F32* src) {
  Mvec6F32 id;
  kvx_qnl_Mvec6F32_setIdentity(&id);
  // A null motion means no motion: the identity takes its place.
  if (src == nullptr) src = &id;
  // Models with an affine payload take the motion directly; the others get it through the
  // 8-parameter form.
  if (isAffine(m->dof)) return kvx_qnl_MvecDetectMulti2_Mvec_set(m, src);
  Mvec8Real h;
  const KvxResult r = kvx_qnl_MvecDetectMulti2_Mvec6F32_toMvec8Real(&h, src);
  return r | kvx_qnl_MvecDetectMulti2_Mvec_convertFrom8Real(m, &h);
}

// The conversion is used for every model here, without load6's direct path. Null again stands for
// the identity.
KvxResult load8(MvecDetectMulti2_Mvec* m, const Mvec8Real* src) {
  Mvec8Real id;
  kvx_qnl_Mvec8Real_setIdentity(&id);
  return kvx_qnl_MvecDetectMulti2_Mvec_convertFrom8Real(m, src != nullptr ? src : &id);
}

// A record of any model written as the caller's affine or projective motion.
KvxResult store6(const MvecDetectMulti2_Mvec* m, Mvec6F32* out) {
  if (isAffine(m->dof)) return kvx_qnl_MvecDetectMulti2_Mvec_get(m, out);
  // For the models without an affine payload the motion has to be reduced to six parameters, so
  // this conversion can fail where the direct path has nothing to convert.
  const Mvec8Real& h = isReal(m->dof) ? m->payload.homography : m->payload.quat.R;
  return kvx_qnl_MvecDetectMulti2_Mvec8Real_toMvec6F32(out, &h);
}

KvxResult store8(const MvecDetectMulti2_Mvec* m, Mvec8Real* out) {
  if (isAffine(m->dof)) return kvx_qnl_MvecDetectMulti2_Mvec6F32_toMvec8Real(out, &m->payload.affine);
  *out = isReal(m->dof) ? m->payload.homography : m->payload.quat.R;
  return KVX_QNL_OK;
}

// Detector scale to input scale, about the region's corner.
KvxResult toInput(const MvecDetectMulti2* det, MvecDetectMulti2_Mvec* m) {
  // Works in place on the caller's copy. seedOf applies the opposite step with the same ratio and
  // corner, so the two must stay in agreement.
  const MvecDetectMulti2_Params& p = det->params;
  return kvx_qnl_MvecDetectMulti2_Mvec_output(m, m, p.shrinkRatio, p.regionLeft, p.regionTop);
}

// ---- per-slot kernels ----

struct SlotArgs {
  // One SlotArgs is shared by the items of a kernel run. Item j writes to its own slot and to
  // start[j], so items do not write to each other's data.
  MvecDetectMulti2* det;
  const Image* image;  // the first frame (setBaseImage), or the current coarsest level
  int32_t level;
  int32_t start[KVX_QNL_DETECTOR_MAX_IMAGES];
};

// Runs for the first frame alone and puts it into each slot before the current one, so the history
// is filled with that frame until others replace it.
uint32_t setBaseImageItem(SlotArgs* a, int32_t j, PelContext*) {
  return kvx_qnl_MvecDetectMulti2_Individual_setBaseImage(&a->det->individuals[j], a->image);
}

// Leaves the level at which slot j would begin matching in start[j]; addImage takes the value of
// slot 0 for the whole frame.
uint32_t prepareItem(SlotArgs* a, int32_t j, PelContext*) {
  MvecDetectMulti2* det = a->det;
  return kvx_qnl_MvecDetectMulti2_Individual_prepareFeatPntMatching(
      &det->individuals[j], a->image, &det->toBase[j], &a->start[j]);
}

// The copy comes first so that entry k of this slot's list belongs to point k of the current
// frame. spreadWeight and fitLevel walk the lists of the slots with one index and depend on that.
uint32_t matchItem(SlotArgs* a, int32_t j, PelContext*) {
  MvecDetectMulti2* det = a->det;
  const int32_t L = a->level;
  MvecDetectMulti2_Individual* slot = &det->individuals[j];
  // Always a copy, also of an empty list: stale points of an earlier frame never stay behind.
  KvxResult r = kvx_qnl_MvecDetectMulti2_FeatPntList_copy(
      &slot->lists[L], &det->individuals[det->imageNum - 1].lists[L]);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_MvecDetectMulti2_Individual_featPntMatching(slot, det->matchingLists,
                                                             &det->toBase[j], L);
}

}  // namespace

KVX_PEL_ITEMS_KERNEL_OR(kvx_qnl_MvecDetectMulti2_setBaseImageKernel, SlotArgs, setBaseImageItem);
KVX_PEL_ITEMS_KERNEL_OR(kvx_qnl_MvecDetectMulti2_prepareFeatPntMatchingKernel, SlotArgs,
                        prepareItem);
KVX_PEL_ITEMS_KERNEL_OR(kvx_qnl_MvecDetectMulti2_featPntMatchingKernel, SlotArgs, matchItem);

// ---- construction and parameters ----

KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2(MvecDetectMulti2* det, Env* env) {
  if (det == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Clears the pointers, which the release functions read as nothing to free. On a detector that
  // already owns buffers this would lose them, so destruct has to come first.
  memset(det, 0, sizeof(*det));
  det->env = env;
  MvecDetectMulti2_Params& p = det->params;
  p.dof = 8;
  p.shrinkRatio = 1;
  // Below 1 means that init works out the level count from the region and coarsestPixsNum.
  p.levelNum = -1;
  p.halfSearchSize = 3;
  p.halfBlockMatchSize = 3;
  p.featPntWindowSize = 4;
  p.baseImageMatching = 1;
  // 0.6 in Q15, cut to an integer.
  p.reliabilitySensitivity = 19660;
  // The squared distance limit in Q30: 3 pixels are 98304 in Q15, and 98304 squared is this value.
  p.outlierThresh = 0x240000000ull;
  p.coarsestPixsNum = 600;
  p.maxFeatPntsNum = 256;
  p.referenceFrameUpdateInterval = 1;
  p.coarsestMatching = 1;
  p.subpixelMatching = 1;
  p.viewAngle = kPi / 3.0;
  det->previousFeatPnts.env = env;
  // The largest share lies above kCarryOverRatio, so the first frame does not look for carried
  // outliers.
  det->rejectedRatio = kOne;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_releaseBuffers(MvecDetectMulti2* det) {
  if (det == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Env* env = det->env;
  KvxResult r = KVX_QNL_OK;
  // Elements are destructed before the array that holds them. imageNum and levelsUsed must still
  // be the counts used by build, which sets each as soon as its arrays are requested, so that a
  // half-built detector can be released too.
  if (det->individuals != nullptr) {
    for (int32_t i = 0; i < det->imageNum; ++i)
      r |= kvx_qnl_destruct_MvecDetectMulti2_Individual(&det->individuals[i]);
    freeBlock(env, reinterpret_cast<void**>(&det->individuals), &r);
  }
  if (det->lsms != nullptr) {
    for (int32_t L = 0; L < det->levelsUsed; ++L)
      r |= kvx_qnl_destruct_MvecDetectMulti2_Lsm(&det->lsms[L]);
    freeBlock(env, reinterpret_cast<void**>(&det->lsms), &r);
  }
  if (det->matchingLists != nullptr) {
    for (int32_t L = 0; L < det->levelsUsed; ++L)
      r |= kvx_qnl_destruct_MvecDetectMulti2_MatchingFeatPntList(&det->matchingLists[L]);
    freeBlock(env, reinterpret_cast<void**>(&det->matchingLists), &r);
  }
  freeBlock(env, reinterpret_cast<void**>(&det->toBase), &r);
  // A row that build did not reach is still null, and freeBlock passes over it.
  if (det->levelInverse != nullptr) {
    for (int32_t L = 0; L < det->levelsUsed; ++L)
      freeBlock(env, reinterpret_cast<void**>(&det->levelInverse[L]), &r);
    freeBlock(env, reinterpret_cast<void**>(&det->levelInverse), &r);
  }
  return r;
}

KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2(MvecDetectMulti2* det) {
  if (det == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // previousFeatPnts is not part of releaseBuffers, so it is released here; build does the same
  // before it makes a new one.
  KvxResult r = kvx_qnl_MvecDetectMulti2_releaseBuffers(det);
  if (det->previousFeatPnts.entries != nullptr)
    r |= kvx_qnl_destruct_FeatPntList(&det->previousFeatPnts);
  return r;
}

// The check comes before the write, so a refused value leaves the old setting in place. ok and
// value refer to the argument as v. Settings that build reads, such as dof, take effect at the
// next init; those read per frame, such as outlierThresh, at the next addImage.
#define KVX_DETECTOR_SETTER(name, type, ok, field, value)                   \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##name(MvecDetectMulti2* det, type v) { \
    if (det == nullptr || !(ok)) return KVX_QNL_ERROR_ARGUMENT;            \
    det->params.field = (value);                                            \
    return KVX_QNL_OK;                                                      \
  }

KVX_DETECTOR_SETTER(setDof, int32_t, true, dof, v)
// A ratio below 1 would divide the region by zero.
KVX_DETECTOR_SETTER(setShrinkRatio, int32_t, v >= 1, shrinkRatio, v)
KVX_DETECTOR_SETTER(setHalfSearchSize, int32_t, (uint32_t)v < 9u, halfSearchSize, v)
KVX_DETECTOR_SETTER(setHalfBlockMatchSize, int32_t, v == 2 || v == 3, halfBlockMatchSize, v)
KVX_DETECTOR_SETTER(setFeatPntWindowSize, int32_t, v == 3 || v == 4, featPntWindowSize, v)
KVX_DETECTOR_SETTER(setBaseImageMatchingActivated, int32_t, true, baseImageMatching, v ? 1 : 0)
KVX_DETECTOR_SETTER(setCoarsestPixsNum, int32_t, v >= 256, coarsestPixsNum, v)
// The per-level budgets divide by these: at least 1.
KVX_DETECTOR_SETTER(setMaxFeatPntsNum, int32_t, v >= 1, maxFeatPntsNum, v)
KVX_DETECTOR_SETTER(setReferenceFrameUpdateInterval, int32_t, v >= 1,
                    referenceFrameUpdateInterval, v)
KVX_DETECTOR_SETTER(setCoarsestMatchingActivated, int32_t, true, coarsestMatching, v ? 1 : 0)
KVX_DETECTOR_SETTER(setAdaptiveFeatPntsActivated, int32_t, true, adaptiveFeatPnts, v ? 1 : 0)
KVX_DETECTOR_SETTER(setSubpixelMatchingActivated, int32_t, true, subpixelMatching, v ? 1 : 0)
KVX_DETECTOR_SETTER(setSimpleSadModeActivated, int32_t, true, simpleSad, v ? 1 : 0)
KVX_DETECTOR_SETTER(setSimpleShrink2ForMvecDetectModeActivated, int32_t, true, simpleShrink2,
                    v ? 1 : 0)
// The weights divide by the sensitivity: it must be a positive Q15 value.
KVX_DETECTOR_SETTER(setReliabilitySensitivity, double, v * 32768.0 >= 1.0 && v * 32768.0 < 2147483648.0,
                    reliabilitySensitivity, (int32_t)(v * 32768.0))

#undef KVX_DETECTOR_SETTER

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setOutlierThresh(MvecDetectMulti2* det, double t) {
  // The comparison of t with itself fails for NaN alone.
  if (det == nullptr || !(t == t)) return KVX_QNL_ERROR_ARGUMENT;
  const double v = t * 32768.0, sq = v * v;
  // The limit is kept squared in Q30 to match the squared distances in fitLevel, so its sign is
  // lost. Converting a double beyond the 64-bit range is undefined, so such values, infinity
  // included, become the largest integer.
  det->params.outlierThresh = sq >= 18446744073709551615.0 ? ~0ull : (uint64_t)sq;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setViewAngle(MvecDetectMulti2* det, double degrees,
                                                       int32_t kind) {
  if (det == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Kept in radians and used by focalLength during build, so a new angle needs another init. The
  // kind is not checked here: 0 is the width, 1 the height and 2 the diagonal, and any other value
  // makes the focal length equal to the width.
  det->params.viewAngle = degrees * kPi / 180.0;
  det->params.viewAngleKind = kind;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setLensFunctions(MvecDetectMulti2* det, void* ctx,
                                                           MvecDetectToRayFn toRay,
                                                           MvecDetectFromRayFn fromRay) {
  if (det == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // lensContext is a single field shared with setDistortionCorrectionFunction: the context of the
  // later call replaces the earlier one for both kinds of function.
  det->params.lensContext = ctx;
  det->params.toRay = toRay;
  det->params.fromRay = fromRay;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setDistortionCorrectionFunction(
    MvecDetectMulti2* det, void* ctx, MvecDetectDistortionFn fn) {
  if (det == nullptr || fn == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  det->params.lensContext = ctx;
  det->params.distortionCorrection = fn;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setPel(MvecDetectMulti2* det, Pel* pel) {
  if (det == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Before init the pointer is just kept, and build hands it to the new slots; afterwards the
  // existing slots have to be told as well.
  det->pel = pel;
  KvxResult r = KVX_QNL_OK;
  if (det->individuals != nullptr)
    for (int32_t i = 0; i < det->imageNum; ++i)
      r |= kvx_qnl_MvecDetectMulti2_Individual_setPel(&det->individuals[i], pel);
  return r;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_getRecommendedShrinkRatio(int32_t* ratio,
                                                                    int32_t proposed) {
  if (ratio == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *ratio = proposed;
  return KVX_QNL_OK;
}

// Accepted without effect, also for a null detector.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setTimer(MvecDetectMulti2*, void*) { return KVX_QNL_OK; }

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_drawFeatPntsInfo(MvecDetectMulti2*, Image*) {
  return KVX_QNL_OK;
}

// ---- size and initialisation ----

KVX_API int32_t kvx_qnl_MvecDetectMulti2_getBufferSize(int32_t w, int32_t h, int32_t n,
                                                      int32_t ratio, int32_t maxFeat) {
  if (w < 1 || h < 1 || n < 1 || n > KVX_QNL_DETECTOR_MAX_IMAGES) return -1;
  if (ratio < 1) ratio = 1;
  const int32_t indFeat = maxFeat < 1 ? 256 : maxFeat;
  // 256 is the smallest coarsestPixsNum the setter accepts, so no setting allowed there leads to
  // more levels than are counted here. The whole frame is used because init clips the region to
  // it.
  const int32_t L = countLevels(w / ratio, h / ratio, 256, 100);
  if (L < 1) return -1;
  int64_t adapter = 0, adapterTemp = 0;
  // The model is not known to this query, so the largest need among the codes is taken.
  for (int32_t code : kModelCodes) {
    const int64_t a = kvx_qnl_MvecDetectMulti2_Lsm_getBufferSize(n, code);
    const int64_t t = kvx_qnl_MvecDetectMulti2_Lsm_getBufferSizeTemporal(n, code);
    if (a > adapter) adapter = a;
    if (t > adapterTemp) adapterTemp = t;
  }
  const int32_t ind = kvx_qnl_MvecDetectMulti2_Individual_getBufferSize(
      nullptr, w, h, ratio, L, KVX_QNL_MATCH_MAX_HALF_SEARCH, 3, indFeat);
  const int32_t indTemp =
      kvx_qnl_MvecDetectMulti2_Individual_getBufferSizeTemporal(nullptr, w, h, ratio, L, indFeat);
  const int32_t list = kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_getBufferSize(3, maxFeat);
  if (ind < 0 || indTemp < 0 || list < 0) return -1;
  const int64_t mvec = sizeof(MvecDetectMulti2_Mvec);
  // Per level: its inverses, adapter record, matching list record and pointer; per frame: its
  // record and prediction; each array one heap block.
  int64_t total = 16384;
  total += L * (kvx_detect_heapBytes(mvec * n) + sizeof(MvecDetectMulti2_Lsm) +
                sizeof(MatchingFeatPntList) + sizeof(void*) + 4 * 32);
  total += (int64_t)n * (ind + sizeof(MvecDetectMulti2_Individual) + mvec + 2 * 32);
  total += L * adapter;
  total += L * (kvx_detect_heapBytes(list) + (int64_t)sizeof(FeatPnt) * (maxFeat < 0 ? 0 : maxFeat));
  // The scratch is counted once, not per level or frame.
  total += adapterTemp + indTemp;
  // The sum is kept in 64 bits, so a need beyond the 32-bit result is reported as -1 and does not
  // wrap.
  return total > 0x7FFFFFFF ? -1 : (int32_t)total;
}

namespace {

// Allocates `count` zeroed records of `size` bytes.
void* allocZeroed(Env* env, int64_t count, uint32_t size) {
  // The size is checked in 64 bits before it is narrowed for the heap. An empty request still asks
  // for one byte, so null means failure and not an empty array.
  const int64_t bytes = count * size;
  if (bytes < 0 || bytes > 0x7FFFFFFF) return nullptr;
  void* p = kvx_qnl_Heap2_malloc(env, (uint32_t)(bytes > 0 ? bytes : 1));
  if (p != nullptr) memset(p, 0, (size_t)bytes);
  return p;
}

// Focal length in level-0 pixels of the view angle across the W x H level.
double focalLength(const MvecDetectMulti2_Params& p, int32_t W, int32_t H) {
  double extent;
  switch (p.viewAngleKind) {
    case 0: extent = W; break;
    case 1: extent = H; break;
    case 2: extent = kvx_qnl_RawDouble_sqrt((double)W * W + (double)H * H); break;
    default: return W;
  }
  // The pinhole relation: half the extent over the tangent of half the angle. A width of 640 at 60
  // degrees gives 640 / (2 * 0.57735), about 554 pixels.
  return extent / (2.0 * kvx_qnl_RawDouble_tan(p.viewAngle / 2.0));
}

KvxResult build(MvecDetectMulti2* det, int32_t n) {
  MvecDetectMulti2_Params& p = det->params;
  Env* env = det->env;
  const int32_t levels = p.levelNum;
  det->individuals = static_cast<MvecDetectMulti2_Individual*>(
      allocZeroed(env, n, sizeof(MvecDetectMulti2_Individual)));
  if (det->individuals == nullptr) return KVX_QNL_ERROR_MEMORY;
  // Set once the array exists, because releaseBuffers destructs this many slots.
  det->imageNum = n;
  // Every slot is constructed before the next step that can fail, so a release after a failure
  // finds no slot left out.
  for (int32_t i = 0; i < n; ++i)
    kvx_qnl_construct_MvecDetectMulti2_Individual(&det->individuals[i], env);
  det->lsms = static_cast<MvecDetectMulti2_Lsm*>(allocZeroed(env, levels, sizeof(MvecDetectMulti2_Lsm)));
  det->matchingLists =
      static_cast<MatchingFeatPntList*>(allocZeroed(env, levels, sizeof(MatchingFeatPntList)));
  det->toBase = static_cast<MvecDetectMulti2_Mvec*>(allocZeroed(env, n, sizeof(MvecDetectMulti2_Mvec)));
  det->levelInverse =
      static_cast<MvecDetectMulti2_Mvec**>(allocZeroed(env, levels, sizeof(MvecDetectMulti2_Mvec*)));
  // Set before the checks below: releaseBuffers needs the count to release whichever of the
  // per-level arrays were obtained.
  det->levelsUsed = levels;
  if (det->lsms == nullptr || det->matchingLists == nullptr || det->toBase == nullptr ||
      det->levelInverse == nullptr)
    return KVX_QNL_ERROR_MEMORY;
  for (int32_t L = 0; L < levels; ++L) {
    det->levelInverse[L] =
        static_cast<MvecDetectMulti2_Mvec*>(allocZeroed(env, n, sizeof(MvecDetectMulti2_Mvec)));
    if (det->levelInverse[L] == nullptr) return KVX_QNL_ERROR_MEMORY;
  }
  KvxResult r = KVX_QNL_OK;
  // The slots come before the adapters, because the adapter of a level takes its size from the
  // pyramid of slot 0.
  for (int32_t i = 0; i < n && r == KVX_QNL_OK; ++i) {
    kvx_qnl_MvecDetectMulti2_Individual_setPel(&det->individuals[i], det->pel);
    r = kvx_qnl_MvecDetectMulti2_Individual_init(&det->individuals[i], det->width, det->height, &p);
  }
  if (r != KVX_QNL_OK) return r;
  const int32_t W = (p.regionRight - p.regionLeft) / p.shrinkRatio;
  const int32_t H = (p.regionBottom - p.regionTop) / p.shrinkRatio;
  double focal = focalLength(p, W, H);
  for (int32_t L = 0; L < levels; ++L) {
    MvecDetectMulti2_Lsm* lsm = &det->lsms[L];
    r = kvx_qnl_construct_MvecDetectMulti2_Lsm(lsm, env, p.dof);
    if (r == KVX_QNL_OK && lsm->setFocalLength != nullptr) r = lsm->setFocalLength(lsm->model, focal);
    // Each level has about half the width of the one before, so its focal length in pixels halves
    // too: 554 at level 0 becomes 277 at level 1.
    focal *= 0.5;
    const Image& level = det->individuals[0].levels[L];
    if (r == KVX_QNL_OK) r = kvx_qnl_MvecDetectMulti2_Lsm_init(lsm, level.width, level.height, n);
    if (r == KVX_QNL_OK) r = kvx_qnl_MvecDetectMulti2_Lsm_setLensFunctions(lsm, p.lensContext, p.toRay);
    if (r != KVX_QNL_OK) return r;
  }
  for (int32_t L = 0; L < levels; ++L) {
    kvx_qnl_construct_MvecDetectMulti2_MatchingFeatPntList(&det->matchingLists[L], env);
    r = kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_init(&det->matchingLists[L], &p);
    if (r != KVX_QNL_OK) return r;
  }
  // work is the template for motion records: it carries the model code and the lens functions, and
  // other records start as copies of it. Its motion is an identity here but is overwritten by
  // fitLevel, so a copy made later needs its motion set.
  MvecDetectMulti2_Mvec* work = &det->work;
  r = kvx_qnl_MvecDetectMulti2_Mvec_init(work, p.dof);
  if (r == KVX_QNL_OK && (p.toRay != nullptr || p.fromRay != nullptr))
    r = kvx_qnl_MvecDetectMulti2_Mvec_setLensFunctions(work, p.lensContext, p.toRay, p.fromRay);
  if (r == KVX_QNL_OK) r = work->setIdentity(work);
  if (r != KVX_QNL_OK) return r;
  for (int32_t i = 0; i < n; ++i) det->toBase[i] = *work;
  for (int32_t L = 0; L < levels; ++L)
    for (int32_t i = 0; i < n; ++i) det->levelInverse[L][i] = *work;
  det->previousAdjacent = *work;
  det->accumulatedAdjacent = *work;
  // Without a fixed base frame the history has to move on with every frame, whatever interval was
  // set.
  if (!p.baseImageMatching) p.referenceFrameUpdateInterval = 1;
  // A count of 0 makes the next addImage fill the earlier slots with its image.
  det->frameCount = 0;
  det->referenceCountdown = p.referenceFrameUpdateInterval;
  det->currentIndex = n - 1;
  det->startLevel = levels - 1;
  det->reliability = 0;
  det->failureCode = 0;
  det->levelZeroFitted = 0;
  // A list of an earlier init is released first: re-initialising must not leak it.
  if (det->previousFeatPnts.entries != nullptr) {
    r = kvx_qnl_destruct_FeatPntList(&det->previousFeatPnts);
    if (r != KVX_QNL_OK) return r;
  }
  r = kvx_qnl_construct_FeatPntList(&det->previousFeatPnts, p.maxFeatPntsNum, env);
  // Forgets the outlier share of an earlier run, as construct does.
  det->rejectedRatio = kOne;
  return r;
}

}  // namespace

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_init(MvecDetectMulti2* det, int32_t w, int32_t h,
                                               int32_t n) {
  if (det == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (n > KVX_QNL_DETECTOR_MAX_IMAGES) return KVX_QNL_ERROR_UNSUPPORTED;
  MvecDetectMulti2_Params& p = det->params;
  // Settings that would divide by zero or index outside the arrays are refused before anything
  // of the previous initialisation is released.
  if (n < 2 || w < 1 || h < 1 || p.shrinkRatio < 1 || p.maxFeatPntsNum < 1 ||
      p.reliabilitySensitivity < 1 || p.referenceFrameUpdateInterval < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  // From here on the previous buffers are gone; a later error leaves the detector without any, and
  // addImage then returns a state error.
  KvxResult r = kvx_qnl_MvecDetectMulti2_releaseBuffers(det);
  if (r != KVX_QNL_OK) return r;
  det->width = w;
  det->height = h;
  // A kept region is clipped to the frame; an empty one means the whole frame.
  Rectangle g = {p.regionLeft, p.regionTop, p.regionRight, p.regionBottom};
  if (g.left >= g.right || g.top >= g.bottom) g = Rectangle{0, 0, w, h};
  if (g.left < 0) g.left = 0;
  if (g.top < 0) g.top = 0;
  if (g.right > w) g.right = w;
  if (g.bottom > h) g.bottom = h;
  // A region wholly outside the frame is empty after clipping. In a 640 pixel wide frame, 700 to
  // 800 becomes 700 to 640, and the whole frame is used.
  if (g.left >= g.right || g.top >= g.bottom) g = Rectangle{0, 0, w, h};
  // Written back to the parameters, so a later init starts from the clipped region.
  p.regionLeft = g.left;
  p.regionTop = g.top;
  p.regionRight = g.right;
  p.regionBottom = g.bottom;
  // A kept level count that this frame cannot hold is computed again.
  if (p.levelNum > levelsFor(&p, 256)) p.levelNum = -1;
  if (p.levelNum < 1) {
    // Recomputed with the caller's least size for the coarsest level. 640 x 480 with 600 pixels
    // gives 5 levels.
    int32_t count = levelsFor(&p, p.coarsestPixsNum);
    if (count < 0) return KVX_QNL_ERROR_ARGUMENT;
    // Without coarsest matching the pyramid is one level shorter, but has at least one level: 5
    // becomes 4.
    if (!p.coarsestMatching) count = count - 1 < 1 ? 1 : count - 1;
    if (count < 1 || count > KVX_QNL_INDIVIDUAL_MAX_LEVELS) return KVX_QNL_ERROR_ARGUMENT;
    p.levelNum = count;
  }
  r = build(det, n);
  // Releases whatever part was built, so that ready() reports the detector as not initialised.
  if (r != KVX_QNL_OK) kvx_qnl_MvecDetectMulti2_releaseBuffers(det);
  return r;
}

// ---- per frame ----

namespace {

// The frame slot b moves out: the adapters renumber, the pyramids and the last fit's inverses
// rotate from b to the current slot, the predictions shift down.
void rotateHistory(MvecDetectMulti2* det, KvxResult* r) {
  // b is the first slot that moves: 1 keeps the base frame in slot 0, 0 lets it leave. With two
  // slots and a kept base b equals c, and the loops over the slots have nothing to shift.
  const int32_t n = det->imageNum, c = n - 1, b = det->params.baseImageMatching ? 1 : 0;
  // startLevel is still that of the previous frame here, so the adapters of coarser levels, which
  // that frame did not use, are left alone.
  for (int32_t L = 0; L <= det->startLevel && L < det->levelsUsed; ++L) {
    MvecDetectMulti2_Lsm* lsm = &det->lsms[L];
    *r |= lsm->update(lsm->model, b);
  }
  // Only the pointers to the pyramids move, not the pixels. The storage of the slot that leaves
  // becomes that of the current slot.
  Image* moved = det->individuals[b].levels;
  for (int32_t i = b; i < c; ++i) det->individuals[i].levels = det->individuals[i + 1].levels;
  det->individuals[c].levels = moved;
  for (int32_t L = 0; L < det->levelsUsed; ++L) {
    MvecDetectMulti2_Mvec* e = det->levelInverse[L];
    const MvecDetectMulti2_Mvec first = e[b];
    for (int32_t i = b; i < c; ++i) e[i] = e[i + 1];
    e[c] = first;
    // When the base frame leaves, the inverses still refer to it. Multiplying by the inverse of
    // the new slot 0 entry makes them refer to that slot. T has to be taken before the entry is
    // set to the identity.
    if (b == 0) {
      MvecDetectMulti2_Mvec T;
      invertOrFlag(det, &T, &e[0]);
      setIdentity(&e[0]);
      for (int32_t i = 1; i < n; ++i) *r |= mult(&e[i], &T, &e[i]);
    }
  }
  // The shifted mappings still start from the previous frame. Used as predictions they assume that
  // the new frame has not moved since, unless a seeding call has already multiplied the expected
  // motion in.
  for (int32_t i = b; i < c; ++i) det->toBase[i] = det->toBase[i + 1];
  setIdentity(&det->toBase[c]);
  det->referenceCountdown = det->params.referenceFrameUpdateInterval;
}

// The pair (slot j at its match, the current frame at the point) into the level's adapter,
// through the lens rays when the adapter has them.
KvxResult addPair(MvecDetectMulti2* det, int32_t L, int32_t j, const FeatPnt& m, const FeatPnt& cur,
                  int32_t weight) {
  MvecDetectMulti2_Lsm* lsm = &det->lsms[L];
  // Weights are at most 255, so the Q15 form fits 32 bits.
  const int32_t c = det->imageNum - 1, w = weight << 15;
  if (lsm->lensToRay == nullptr)
    return lsm->addF32(lsm->model, j, m.mx, m.my, c, cur.x, cur.y, w);
  // With a lens the pair is added as two rays. Both conversions must succeed, otherwise nothing is
  // added to the adapter.
  int32_t X1 = m.mx, Y1 = m.my, Z1 = kOne, X2 = cur.x, Y2 = cur.y, Z2 = kOne;
  KvxResult r = lsm->lensToRay(lsm->lensContext, &X1, &Y1, &Z1, m.mx, m.my, lsm->width, lsm->height);
  r |= lsm->lensToRay(lsm->lensContext, &X2, &Y2, &Z2, cur.x, cur.y, lsm->width, lsm->height);
  if (r != KVX_QNL_OK) return r;
  return lsm->add3DF32(lsm->model, j, X1, Y1, Z1, c, X2, Y2, Z2, w);
}

// The consistency weight of point k of the current level-L list: the spread of its matches,
// mapped back through the last fit of each earlier frame; fewer than two give full weight.
KvxResult spreadWeight(MvecDetectMulti2* det, int32_t L, int32_t k, int32_t* weight) {
  const int32_t n = det->imageNum, c = n - 1;
  const MvecDetectMulti2_Params& p = det->params;
  const FeatPnt& cur = det->individuals[c].lists[L].entries[k];
  const Image& level = det->individuals[c].levels[L];
  const int32_t margin = p.halfSearchSize + p.halfBlockMatchSize;
  // Keeps the statistics to the slots as far back as frames have been seen. With five slots and
  // one frame before this one, only slot 3 is used; on the first frame there is none and the
  // weight is full.
  const int64_t j0 = (int64_t)c - det->frameCount;
  int64_t m = 0, sx = 0, sxx = 0, sy = 0, syy = 0;
  for (int32_t j = j0 > 0 ? (int32_t)j0 : 0; j <= n - 2; ++j) {
    const MvecDetectMulti2_Individual& slot = det->individuals[j];
    const FeatPnt& e = slot.lists[L].entries[k];
    if (slot.failure != 0 || !matched(e)) continue;
    int32_t px, py;
    KvxResult r = det->toBase[j].transF32(&det->toBase[j], &px, &py, cur.x, cur.y);
    if (r != KVX_QNL_OK) return r;
    // The floor shift takes Q15 to whole pixels and rounds -0.5 down to -1, so a position just
    // outside the level does not pass as pixel 0.
    px = kvx_floorShift32(px, 15);
    py = kvx_floorShift32(py, 15);
    // Near the border the search and block windows would not fit, 6 pixels with the defaults. Such
    // a match is left out of the spread but is not rejected by this.
    if (px < margin || py < margin || px >= level.width - margin || py >= level.height - margin)
      continue;
    const MvecDetectMulti2_Mvec* inv = &det->levelInverse[L][j];
    int32_t qx, qy;
    // The inverse fit takes the match into the coordinates of the reference slot. Matches of one
    // fixed point should meet there, so their scatter measures how little they agree.
    r = inv->transF32(inv, &qx, &qy, e.mx, e.my);
    if (r != KVX_QNL_OK) return r;
    ++m;
    sx += qx;
    sxx += (int64_t)qx * qx;
    sy += qy;
    syy += (int64_t)qy * qy;
  }
  int64_t sigma = 0;
  // A single match has no spread, and the division by m - 1 below needs at least two.
  if (m >= 2) {
    const int64_t mx = sx / m, my = sy / m;
    int64_t vx = sxx / m - mx * mx, vy = syy / m - my * my;
    // Integer division can make a variance slightly negative, so each axis is cut at 0.
    const int64_t v = (vx > 0 ? vx : 0) + (vy > 0 ? vy : 0);
    // Computes v * m / (m - 1) by quotient and remainder, which avoids the large product. For v =
    // 10 and m = 4 it is 3 * 4 + (1 * 4) / 3 = 13, the same as 40 / 3 rounded down.
    const int64_t u = (v / (m - 1)) * m + ((v % (m - 1)) * m) / (m - 1);
    const int64_t u16 = u >> 16;
    // The root takes a 32-bit argument, so the shifted variance is limited first.
    sigma = (int64_t)kvx_qnl_isqrt((int32_t)(u16 > 0x7FFFFFFF ? 0x7FFFFFFF : u16)) * 128;
    if (sigma > 0x800000) sigma = 0x800000;
  }
  const int64_t S = p.reliabilitySensitivity;
  // No spread gives 256, stored as 255; sigma equal to S gives 128, and twice S or more gives 0.
  // With the default S of 19660, a sigma of 9830 gives 64 + 128 = 192. S must not be 0, which the
  // setter and init ensure.
  const int64_t q = ((S - sigma) * 128) / S + 128;
  *weight = (int32_t)(q < 0 ? 0 : q > 255 ? 255 : q);
  return KVX_QNL_OK;
}

// The weight of the previous frame's level-0 point nearest to this point's match in the
// previous frame (slot n-2), or -1 when there is nothing to look up.
int32_t carriedWeight(const MvecDetectMulti2* det, int32_t L, int32_t k) {
  const FeatPntList& prev = det->previousFeatPnts;
  const FeatPnt& e = det->individuals[det->imageNum - 2].lists[L].entries[k];
  if (prev.count < 1 || !matched(e)) return -1;
  // Takes a level-L position to level 0. Each level maps x to 2x + 1 in the finer one, so at level
  // 2 pixel 10 becomes 21 and then 43, the same as 4 * 10 + 3.
  const int64_t s = (int64_t)1 << L;
  const int64_t X0 = s * e.mx + (s - 1) * kOne, Y0 = s * e.my + (s - 1) * kOne;
  // The distance is the sum of both axes, and only points nearer than 2^30, or 32768 pixels in
  // Q15, count. The comparisons are strict, so the first of equally near points is kept.
  int64_t best = 0x40000000;
  int32_t found = -1;
  if (X0 >= INT32_MIN && X0 <= INT32_MAX && Y0 >= INT32_MIN && Y0 <= INT32_MAX) {
    // In 32 bits: each distance of an axis exactly, and their sum only where both stay below
    // the best (below 2^30), so it cannot wrap.
    const int32_t x0 = (int32_t)X0, y0 = (int32_t)Y0;
    uint32_t b = 0x40000000u;
    for (int32_t i = 0; i < prev.count; ++i) {
      const int32_t x = prev.entries[i].x, y = prev.entries[i].y;
      const uint32_t ax = x0 > x ? (uint32_t)x0 - (uint32_t)x : (uint32_t)x - (uint32_t)x0;
      const uint32_t ay = y0 > y ? (uint32_t)y0 - (uint32_t)y : (uint32_t)y - (uint32_t)y0;
      if (ax < b && ay < b && ax + ay < b) {
        b = ax + ay;
        found = i;
      }
    }
    return found < 0 ? -1 : prev.entries[found].weight;
  }
  // Reached when the scaled position does not fit 32 bits. It is the same search with the same
  // limit, in 64-bit arithmetic.
  for (int32_t i = 0; i < prev.count; ++i) {
    const int64_t dx = X0 - prev.entries[i].x, dy = Y0 - prev.entries[i].y;
    const int64_t d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    if (d < best) {
      best = d;
      found = i;
    }
  }
  return found < 0 ? -1 : prev.entries[found].weight;
}

// toBase[i] = outputMvec(i) . inverse(outputMvec(c)) for i = 0..last.
KvxResult takeSolution(MvecDetectMulti2* det, int32_t L, int32_t last) {
  MvecDetectMulti2_Lsm* lsm = &det->lsms[L];
  const int32_t c = det->imageNum - 1;
  // The adapter gives motions from its reference slot, so going from the current frame to slot i
  // means back through the inverse of the current one and then forward to i. If that inverse does
  // not exist the identity is used and the failure is flagged.
  MvecDetectMulti2_Mvec T = det->work;
  KvxResult r = lsm->outputMvec(lsm->model, &T, c);
  if (r != KVX_QNL_OK) return r;
  invertOrFlag(det, &T, &T);
  for (int32_t i = 0; i <= last; ++i) {
    MvecDetectMulti2_Mvec o = det->work;
    r = lsm->outputMvec(lsm->model, &o, i);
    if (r == KVX_QNL_OK) r = mult(&det->toBase[i], &o, &T);
    if (r != KVX_QNL_OK) return r;
  }
  return KVX_QNL_OK;
}

KvxResult solve(MvecDetectMulti2* det, int32_t L) {
  MvecDetectMulti2_Lsm* lsm = &det->lsms[L];
  KvxResult r = lsm->solve(lsm->model);
  uint32_t code = 0;
  // The code is read even when solve reports an error, and the bits add up over the levels and
  // passes of a frame.
  r |= lsm->getFailureCode(lsm->model, &code);
  det->failureCode |= code;
  return r;
}

// Steps of one level: the predictions into the adapter, the weighted first pass, the outlier
// test against its fit, the second pass and the inverses for the next frame.
// R is the share of matches the previous frame's fit rejected.
KvxResult fitLevel(MvecDetectMulti2* det, int32_t L, int32_t R) {
  const int32_t n = det->imageNum, c = n - 1;
  const MvecDetectMulti2_Params& p = det->params;
  MvecDetectMulti2_Lsm* lsm = &det->lsms[L];
  void* model = lsm->model;
  for (int32_t j = 0; j <= n - 2; ++j) det->failureCode |= det->individuals[j].failure;
  // The lens mappings of every record at this level take its size (the template's too, so that
  // the records made from it during the fit have it as well).
  const Image& level = det->individuals[c].levels[L];
  kvx_qnl_MvecDetectMulti2_Mvec_setLensImageSize(&det->work, level.width, level.height);
  for (int32_t i = 0; i < n; ++i) {
    kvx_qnl_MvecDetectMulti2_Mvec_setLensImageSize(&det->toBase[i], level.width, level.height);
    kvx_qnl_MvecDetectMulti2_Mvec_setLensImageSize(&det->levelInverse[L][i], level.width, level.height);
  }
  MvecDetectMulti2_Mvec T;
  invertOrFlag(det, &T, &det->toBase[0]);
  KvxResult r = KVX_QNL_OK;
  // Slot 0 is the adapter's reference and gets no seed. The others are given as toBase[i] times
  // the inverse of toBase[0], the motion from slot 0 through the current frame to slot i.
  for (int32_t i = 1; i <= c && r == KVX_QNL_OK; ++i) {
    MvecDetectMulti2_Mvec seed;
    r = mult(&seed, &det->toBase[i], &T);
    if (r == KVX_QNL_OK) r = lsm->setInitialMvec(model, &seed, i);
  }
  // The current frame's pairs are dropped also when this level has no points, so that
  // renumbering never hands an earlier frame's pairs to a later one.
  if (r == KVX_QNL_OK) r = lsm->clear(model, c);
  if (r != KVX_QNL_OK) return r;
  const FeatPntList& cur = det->individuals[c].lists[L];
  // An empty level leaves toBase as it was, so the next finer level starts from the same
  // prediction. At level 0 levelZeroFitted stays 0, which addImage reports as nothing measured.
  if (cur.count == 0) return KVX_QNL_OK;
  // With 95 percent or less rejected, the previous fit is believed enough to reuse its outliers. R
  // is passed in because rejectedRatio is rewritten at each level. Fewer than three slots have no
  // previous list, as addImage does not copy one.
  const bool carry = R <= kCarryOverRatio && n >= 3;
  for (int32_t k = 0; k < cur.count; ++k) {
    int32_t weight;
    r = spreadWeight(det, L, k, &weight);
    if (r != KVX_QNL_OK) return r;
    for (int32_t j = 0; j <= n - 2; ++j) det->individuals[j].lists[L].entries[k].weight = weight;
    if (carry) {
      const int32_t was = carriedWeight(det, L, k);
      // Weight 0 marks a point that the previous frame rejected.
      if (was >= 0 && was < 1) {
        // Such a point keeps three quarters of its weight, 191 of 255, and is left out of the
        // first pass. The outlier test below still looks at it, so it can return in the second
        // pass.
        for (int32_t j = 0; j <= n - 2; ++j) det->individuals[j].lists[L].entries[k].weight = weight * 3 / 4;
        continue;
      }
    }
    for (int32_t j = 0; j <= n - 2; ++j) {
      const FeatPnt& e = det->individuals[j].lists[L].entries[k];
      if (det->individuals[j].failure != 0 || !matched(e) || e.weight <= 0) continue;
      r = addPair(det, L, j, e, cur.entries[k], e.weight);
      if (r != KVX_QNL_OK) return r;
    }
  }
  r = solve(det, L);
  // The first solution becomes the starting motion of the second pass.
  for (int32_t i = 1; i <= c && r == KVX_QNL_OK; ++i) {
    r = lsm->outputMvec(model, &det->work, i);
    if (r == KVX_QNL_OK) r = lsm->setInitialMvec(model, &det->work, i);
  }
  // The mappings have to be taken before the test, which measures each match against them.
  // Clearing the pairs afterwards makes the second pass start with the accepted matches alone.
  if (r == KVX_QNL_OK) r = takeSolution(det, L, c);
  if (r == KVX_QNL_OK) r = lsm->clear(model, c);
  if (r != KVX_QNL_OK) return r;
  int64_t evaluated = 0, rejected = 0, weightSum = 0, kept = 0;
  for (int32_t k = 0; k < cur.count; ++k) {
    const FeatPnt& pt = cur.entries[k];
    for (int32_t j = 0; j <= n - 2; ++j) {
      if (det->individuals[j].failure != 0) continue;
      FeatPnt& e = det->individuals[j].lists[L].entries[k];
      ++evaluated;
      int32_t px, py;
      r = det->toBase[j].transF32(&det->toBase[j], &px, &py, pt.x, pt.y);
      if (r != KVX_QNL_OK) return r;
      // Unmatched and zero-weight entries count as rejected, so they raise the share kept for the
      // next frame.
      bool reject = !matched(e) || e.weight < 1;
      if (!reject) {
        const int64_t dx = (int64_t)px - e.mx, dy = (int64_t)py - e.my;
        const uint64_t ux = (uint64_t)(dx < 0 ? -dx : dx), uy = (uint64_t)(dy < 0 ? -dy : dy);
        const uint64_t ax = ux * ux, ay = uy * uy;  // below 2^64: |d| < 2^32
        // Compares the squared distance with the limit without forming ax + ay, which could exceed
        // 64 bits. The subtraction cannot go below 0 because ax has already been found to be
        // within the limit.
        reject = ax > p.outlierThresh || ay > p.outlierThresh - ax;
      }
      if (reject) {
        // The zero stays in the list; from slot n-2 at level 0 it reaches the next frame through
        // previousFeatPnts.
        e.weight = 0;
        ++rejected;
        continue;
      }
      weightSum += e.weight;
      ++kept;
      r = addPair(det, L, j, e, pt, e.weight);
      if (r != KVX_QNL_OK) return r;
    }
  }
  det->rejectedRatio = (int32_t)((rejected * kOne) / (evaluated > 1 ? evaluated : 1));
  // Divided by the full point budget, not by the matches found, so few matches lower it. With a
  // budget of 256 and two slots, 128 matches of weight 255 give 32640 / 256 = 127. Each level
  // overwrites it, so the value of the finest fitted level remains.
  det->reliability = (int32_t)(weightSum / ((int64_t)p.maxFeatPntsNum * (n - 1)));
  // With every match rejected the first pass's fit stands: solving the empty second pass would
  // report it not solved and reset the predictions, where low reliability is the finding.
  if (kept > 0) {
    r = solve(det, L);
    // The current frame's own entry is left out: the first pass has already set it.
    if (r == KVX_QNL_OK) r = takeSolution(det, L, n - 2);
  }
  // Prepares the next frame's spreadWeight. Slot 0 is the reference, and its entry stays the
  // identity given by build or rotateHistory.
  for (int32_t i = 1; i <= c && r == KVX_QNL_OK; ++i) {
    MvecDetectMulti2_Mvec o = det->work;
    r = lsm->outputMvec(model, &o, i);
    if (r == KVX_QNL_OK) invertOrFlag(det, &det->levelInverse[L][i], &o);
  }
  if (r == KVX_QNL_OK && L == 0) det->levelZeroFitted = 1;
  return r;
}

void resetPredictions(MvecDetectMulti2* det) {
  // Drops the motion learned so far, so the next frame is searched from no motion and not from a
  // failed fit. The adjacent motions go too, so the accumulated motion starts again.
  for (int32_t i = 0; i < det->imageNum; ++i) setIdentity(&det->toBase[i]);
  for (int32_t L = 0; L < det->levelsUsed; ++L)
    for (int32_t i = 0; i < det->imageNum; ++i) setIdentity(&det->levelInverse[L][i]);
  setIdentity(&det->previousAdjacent);
  setIdentity(&det->accumulatedAdjacent);
}

}  // namespace

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_addImage(MvecDetectMulti2* det, const Image* image) {
  if (det == nullptr || image == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(det)) return KVX_QNL_ERROR_STATE;
  const int32_t n = det->imageNum, c = n - 1;
  const MvecDetectMulti2_Params& p = det->params;
  det->failureCode = 0;
  // A provisional value that fitLevel replaces, or that the check after the level loop sets to 0.
  det->reliability = 256;
  det->levelZeroFitted = 0;
  // Read before the loop, so each level sees the share of the previous frame and not that of the
  // coarser level just fitted.
  const int32_t R = det->rejectedRatio;
  SlotArgs args;
  args.det = det;
  args.image = image;
  args.level = 0;
  KvxResult r = KVX_QNL_OK;
  if (det->frameCount == 0) {
    r = kvx_qnl_Pel_execute(det->pel, &kvx_qnl_MvecDetectMulti2_setBaseImageKernel, &args, n - 1);
  } else if (--det->referenceCountdown <= 0) {
    // With an interval of 3, counting frames from 0, frames 1 and 2 lower the countdown to 2 and 1
    // and frame 3 rotates. In between the new frame takes the current slot over from the last one,
    // which then does not enter the history.
    rotateHistory(det, &r);
  }
  if (r != KVX_QNL_OK) return r;
  if (n >= 3) {
    // Must come before the matching, which overwrites this list with the new frame's points. The
    // copy holds the previous points with the weights that fitLevel left, 0 for the rejected ones.
    r = kvx_qnl_MvecDetectMulti2_FeatPntList_copy(&det->previousFeatPnts,
                                                 &det->individuals[n - 2].lists[0]);
    if (r != KVX_QNL_OK) return r;
  }
  MvecDetectMulti2_Individual* current = &det->individuals[c];
  r = kvx_qnl_MvecDetectMulti2_Individual_setCurImage(current, image);
  if (r == KVX_QNL_OK) r = kvx_qnl_MvecDetectMulti2_Individual_processCurImage(current, det->matchingLists);
  if (r != KVX_QNL_OK) return r;
  // From here the kernels get the coarsest level of the current pyramid and not the input frame,
  // so processCurImage has to be finished.
  args.image = &current->levels[det->levelsUsed - 1];
  r = kvx_qnl_Pel_execute(p.coarsestMatching ? det->pel : nullptr,
                          &kvx_qnl_MvecDetectMulti2_prepareFeatPntMatchingKernel, &args, n - 1);
  if (r != KVX_QNL_OK) return r;
  // One start level serves all slots, because the fit of a level uses them together.
  det->startLevel = args.start[0];
  Pel* matchPel = current->lists[0].count >= kParallelMatchPoints ? det->pel : nullptr;
  // The order matters: all slots are matched at a level before its fit, and the fit updates
  // toBase, from which the matching of the next finer level starts.
  for (int32_t L = det->startLevel; L >= 0; --L) {
    args.level = L;
    r = kvx_qnl_Pel_execute(matchPel, &kvx_qnl_MvecDetectMulti2_featPntMatchingKernel, &args, n - 1);
    if (r == KVX_QNL_OK) r = fitLevel(det, L, R);
    if (r != KVX_QNL_OK) return r;
  }
  // No fit at level 0 (no points there): nothing was measured, whatever the coarser levels gave.
  if (!det->levelZeroFitted) {
    det->reliability = 0;
    det->failureCode |= 2;
  }
  if (det->reliability < 30) det->failureCode |= 2;
  // Bit 2, low reliability, is a finding and leaves the predictions in place; any other bit makes
  // them unusable for the next frame.
  if ((det->failureCode & ~2u) != 0) resetPredictions(det);
  if (!p.baseImageMatching) {
    // Without a base frame slot 0 moves on, so the motion up to it has to be accumulated. M leads
    // from slot 0 to slot 1, the slot 0 of the next frame. previousAdjacent keeps the product up
    // to the present slot 0, which currentMotion needs.
    det->previousAdjacent = det->accumulatedAdjacent;
    MvecDetectMulti2_Mvec M = det->work;
    MvecDetectMulti2_Lsm* lsm = &det->lsms[0];
    r = det->levelZeroFitted ? lsm->outputMvec(lsm->model, &M, 1) : M.setIdentity(&M);
    if (r == KVX_QNL_OK) r = mult(&det->accumulatedAdjacent, &M, &det->previousAdjacent);
    if (r != KVX_QNL_OK) return r;
  }
  // Counted only when everything succeeded. If the first frame fails with an error, the next one
  // is again treated as the first.
  det->frameCount += 1;
  return KVX_QNL_OK;
}

// ---- results and seeding ----

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_getFailureCode(const MvecDetectMulti2* det,
                                                         uint32_t* code) {
  // Bit 2 stands for low reliability or no fit at level 0, bit 4 for a motion without an inverse;
  // further bits can come from the slots and adapters. The code belongs to the last addImage and
  // does not show in that call's return value.
  if (det == nullptr || code == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *code = det->failureCode;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_getReliability(const MvecDetectMulti2* det,
                                                         int32_t* reliability) {
  if (det == nullptr || reliability == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *reliability = det->reliability;
  return KVX_QNL_OK;
}

namespace {

// The seed in detector scale, inverted: the prediction from the coming frame.
template <typename Load, typename Src>
KvxResult seedOf(MvecDetectMulti2* det, MvecDetectMulti2_Mvec* M, Load load, const Src* src) {
  const MvecDetectMulti2_Params& p = det->params;
  *M = det->work;
  // The load comes first, then the change to detector scale, then the inverse, since toBase leads
  // from the current frame to the earlier ones. Unlike in invertOrFlag, a motion without an
  // inverse is returned as an error.
  KvxResult r = load(M, src);
  if (r == KVX_QNL_OK)
    r = kvx_qnl_MvecDetectMulti2_Mvec_input(M, M, p.shrinkRatio, p.regionLeft, p.regionTop);
  if (r == KVX_QNL_OK) r = M->inv(M, M);
  return r;
}

// Replaces the predicted motion to the base frame and moves the other predictions along. C is the
// inverse of the old toBase[0] times M, so multiplying by it turns toBase[0] into M and keeps the
// motions between the slots. toBase[0] is assigned directly to avoid rounding. Without a fixed
// base frame in slot 0 the call is refused.
template <typename Load, typename Src>
KvxResult seedBase(MvecDetectMulti2* det, Load load, const Src* src) {
  if (det == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(det) || !det->params.baseImageMatching) return KVX_QNL_ERROR_STATE;
  MvecDetectMulti2_Mvec M, C = det->toBase[0];
  KvxResult r = seedOf(det, &M, load, src);
  if (r == KVX_QNL_OK) r = C.inv(&C, &det->toBase[0]);
  if (r == KVX_QNL_OK) r = mult(&C, &C, &M);
  if (r != KVX_QNL_OK) return r;
  det->toBase[0] = M;
  for (int32_t i = 1; i < det->imageNum && r == KVX_QNL_OK; ++i) r = mult(&det->toBase[i], &det->toBase[i], &C);
  return r;
}

// M leads from the coming frame to the last one, and multiplying it on the right puts that step
// before each existing mapping. The current slot is included because its entry becomes the
// prediction for the last frame once the history rotates.
template <typename Load, typename Src>
KvxResult seedAdjacent(MvecDetectMulti2* det, Load load, const Src* src) {
  if (det == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(det)) return KVX_QNL_ERROR_STATE;
  MvecDetectMulti2_Mvec M;
  KvxResult r = seedOf(det, &M, load, src);
  for (int32_t i = 0; i < det->imageNum && r == KVX_QNL_OK; ++i) r = mult(&det->toBase[i], &det->toBase[i], &M);
  return r;
}

// The level-0 motion of the current frame from the base frame, detector scale.
KvxResult currentMotion(const MvecDetectMulti2* det, MvecDetectMulti2_Mvec* m) {
  if (!ready(det)) return KVX_QNL_ERROR_STATE;
  *m = det->work;
  // Without a fit at level 0, also before the first frame, the result is the identity with an OK
  // status; the failure code and reliability tell the difference.
  if (!det->levelZeroFitted) return m->setIdentity(m);
  const MvecDetectMulti2_Lsm* lsm = &det->lsms[0];
  KvxResult r = lsm->outputMvec(lsm->model, m, det->imageNum - 1);
  // The fit starts at slot 0. When that is no longer the first frame, the motion accumulated up to
  // slot 0 is applied first.
  if (r == KVX_QNL_OK && !det->params.baseImageMatching) r = mult(m, m, &det->previousAdjacent);
  return r;
}

// toBase[n-1-k] . inverse(toBase[n-2-k]): frame n-2-k into frame n-1-k.
KvxResult adjacentMotion(const MvecDetectMulti2* det, MvecDetectMulti2_Mvec* m, int32_t k) {
  if (!ready(det)) return KVX_QNL_ERROR_STATE;
  // k counts pairs back from the newest. With four slots 0 to 2 are valid, and 2 pairs slots 0 and
  // 1.
  if (k < 0 || k > det->imageNum - 2) return KVX_QNL_ERROR_ARGUMENT;
  const MvecDetectMulti2_Mvec* older = &det->toBase[det->imageNum - 2 - k];
  *m = *older;
  KvxResult r = older->inv(m, older);
  // m is both operand and result, which mult allows through its temporary.
  if (r == KVX_QNL_OK) r = mult(m, &det->toBase[det->imageNum - 1 - k], m);
  return r;
}

// Common path of the output functions: motion in detector scale, change to input scale, then the
// caller's format. A failure in the first two steps leaves out untouched.
template <typename Out, typename Store>
KvxResult output(const MvecDetectMulti2* det, Out* out, KvxResult (*motion)(const MvecDetectMulti2*, MvecDetectMulti2_Mvec*, int32_t),
                 int32_t k, Store store) {
  if (det == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  MvecDetectMulti2_Mvec m;
  KvxResult r = motion(det, &m, k);
  if (r == KVX_QNL_OK) r = toInput(det, &m);
  if (r == KVX_QNL_OK) r = store(&m, out);
  return r;
}

// Gives currentMotion the signature output() expects; the index has no meaning here.
KvxResult currentMotionK(const MvecDetectMulti2* det, MvecDetectMulti2_Mvec* m, int32_t) {
  return currentMotion(det, m);
}

}  // namespace

// To be called after init and before the addImage it is meant for, since that call uses the
// prediction and replaces it. A null mvec predicts no motion.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setInitialMvec(MvecDetectMulti2* det,
                                                         const Mvec6F32* mvec) {
  return seedBase(det, load6, mvec);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setInitialMvec8Real(MvecDetectMulti2* det,
                                                              const Mvec8Real* mvec) {
  return seedBase(det, load8, mvec);
}
// Does not need a fixed base frame, unlike setInitialMvec. Each call multiplies the predictions
// again, so calling it twice before a frame applies both motions.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setInitialMvecBetweenAdjacentFrames(
    MvecDetectMulti2* det, const Mvec6F32* mvec) {
  return seedAdjacent(det, load6, mvec);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(
    MvecDetectMulti2* det, const Mvec8Real* mvec) {
  return seedAdjacent(det, load8, mvec);
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputMvec(const MvecDetectMulti2* det, Mvec6F32* out) {
  return output(det, out, currentMotionK, 0, store6);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputMvec8Real(const MvecDetectMulti2* det,
                                                          Mvec8Real* out) {
  return output(det, out, currentMotionK, 0, store8);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputMvecBetweenAdjacentFrames(
    const MvecDetectMulti2* det, Mvec6F32* out) {
  return output(det, out, adjacentMotion, 0, store6);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(
    const MvecDetectMulti2* det, Mvec8Real* out) {
  return output(det, out, adjacentMotion, 0, store8);
}
// k = 0 gives the same result as outputMvecBetweenAdjacentFrames; higher values go further back in
// the history.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputPreviousMvecBetweenAdjacentFrames(
    const MvecDetectMulti2* det, Mvec6F32* out, int32_t k) {
  return output(det, out, adjacentMotion, k, store6);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(
    const MvecDetectMulti2* det, Mvec8Real* out, int32_t k) {
  return output(det, out, adjacentMotion, k, store8);
}

// The image belongs to the detector and must not be used after the next init or destruct. When the
// history rotates, the pyramid can pass to an earlier slot, so the pointer has to be fetched again
// after each addImage.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_getShrunkImagePointer(MvecDetectMulti2* det,
                                                                Image** image) {
  if (det == nullptr || image == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(det)) return KVX_QNL_ERROR_STATE;
  *image = &det->individuals[det->imageNum - 1].levels[0];
  return KVX_QNL_OK;
}

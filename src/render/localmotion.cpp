/*
 * Estimates a mesh of local motions between neighbouring frames, working from a coarse pyramid
 * level to the finest and keeping state between frames. After construction, init fixes the
 * geometry and sets up the image, grid and adjuster members. For each frame, addImage and
 * addMvec8Real fill the current ring slots, and process then seeds the grids, refines them and
 * advances both rings. Callers read the result between two process calls, either as a scaled copy
 * of the finest grid or as a renderer warp. The ready flag ties these together: frame and grid
 * calls return a state error until init has succeeded. The size queries need no object and use the
 * same ratio and finest-size arithmetic as init.
 */
#include "render/localmotion.h"

#include <string.h>

#include "render/lmcommon.h"

namespace {

const int32_t kCell = 8;       // cells of 8 x 8 finest-level pixels
const int32_t kMaxRatio = 16;  // the downscaler's largest ratio
const int32_t kMaxSteps = 6;   // update ratios kept

// Full-resolution pixels per finest-level pixel: max(w, h) / finestSize (640 for a negative
// one), at least 1; -1 for a finest size of 0 or a ratio the downscaler cannot take.
int32_t ratioOf(int32_t w, int32_t h, int32_t finestSize) {
  const int32_t f = finestSize < 0 ? 640 : finestSize;
  if (f == 0) return -1;
  // Integer division, so the finest level may stay longer than finestSize: 1920 / 640 gives 3 and
  // a long side of 640, while 1919 / 640 gives 2 and a long side of 958.
  const int32_t r = (w > h ? w : h) / f;
  // With a finest size of 640, a long side of 10879 still gives 16, and 10880 gives 17 and is
  // refused.
  if (r > kMaxRatio) return -1;
  return r < 1 ? 1 : r;
}

// Clearing the low bit keeps the finest sides even: 1919 / 2 is 959 and becomes 958. A side
// shorter than two ratios comes out as 0.
inline int32_t finest(int32_t v, int32_t r) { return (v / r) & ~1; }

// These bounds keep nFuture + nPast between 2 and 4, which fits the four-image ring and keeps the
// modulo by that sum in process well defined.
bool countsUsable(int32_t nFuture, int32_t nPast) {
  return nFuture >= 1 && nFuture <= 2 && nPast >= 1 && nPast <= 2;
}

// Size of the full-resolution grid: the finest level's grid of 8 x 8 cells (-1 when unusable).
int32_t calcGridBytes(int32_t w, int32_t h, int32_t finestSize,
                      int32_t (*query)(int32_t, int32_t, int32_t, int32_t)) {
  if (w < 1 || h < 1) return -1;
  const int32_t r = ratioOf(w, h, finestSize);
  if (r < 0) return -1;
  const int32_t s = query(finest(w, r), finest(h, r), kCell, kCell);
  // The sum is taken in 64 bits, so a size near the int32 limit turns into -1 instead of wrapping.
  return s < 0 ? -1 : kvx_lm::sizeResult((int64_t)s + 2048);
}

// Writes the fields directly, bypassing the setters; the values satisfy the setters' checks. The
// finest size, coarsest size and search count equal what the size queries substitute for negative
// arguments.
void setDefaults(LocalMotion_Params* p) {
  p->finestSize = 640;
  p->coarsestSize = 64;
  p->maxIteration = 32;
  p->searchResolution = 8192;
  p->stepNum = 2;
  p->shrinkAccuracy = 1;
  p->stickToGlobalCoeff = 0;
  p->frictionCoeff = 0;
  p->blockMatchSize = 9;
  p->searchNum = 8;
  p->linearSpringCoeff = 1024;
  p->quadraticSpringCoeff = 128;
  p->temporalLinearSpringCoeff = 1024;
  p->temporalQuadraticSpringCoeff = 128;
  p->simpleHalfBlockMatchMode = 0;
}

// An identity in each slot means that a frame for which no motion was added counts as having no
// global motion.
void identities(LocalMotion* lm) {
  for (Mvec8Real& m : lm->mvec) kvx_qnl_Mvec8Real_setIdentity(&m);
}

KvxResult setChecked(LocalMotion* lm, int32_t* field, int32_t v, bool ok) {
  // The setters pass a null field when lm is null, so this test has to come before the store.
  if (lm == nullptr || !ok) return KVX_QNL_ERROR_ARGUMENT;
  *field = v;
  return KVX_QNL_OK;
}

// Runs the rounds of every step of one level; codes returned at once.
KvxResult estimateLevel(LocalMotion* lm, int32_t l, const Image* const* fut,
                        const Image* const* past, int32_t nf, int32_t np) {
  LocalMotion_Adjuster* adj = &lm->adjuster.adjusters[l];
  KvxResult r = kvx_qnl_LocalMotion_Adjuster_preprocess(adj, fut, past, nf, np);
  if (r != KVX_QNL_OK) return r;
  const LocalMotion_Grid& g = lm->grid.grids[l];
  const int64_t N = (int64_t)g.nx * g.ny;
  int32_t steps = lm->params.stepNum;
  // Keeps s inside updateRatio, which has six entries.
  if (steps > kMaxSteps) steps = kMaxSteps;
  // The step passed to the adjuster halves from one run to the next: a stepNum of 2 runs with 2
  // and then with 1.
  for (int32_t s = steps - 1; s >= 0; --s) {
    // 32768 marks that no round of this step has been recorded yet; the ratio below tests for it.
    int32_t prev = 32768;
    for (int32_t t = 0; t < lm->params.maxIteration; ++t) {
      int32_t moved = 0, avg = 0;
      r = kvx_qnl_LocalMotion_Adjuster_process(adj, 1 << s, &moved, &avg);
      if (r != KVX_QNL_OK) return r;
      lm->averageDifference = avg;
      // Leaves before prev is updated, so the ratio below uses the round before this one.
      if (moved < 2) break;
      const int32_t d = prev > moved ? prev - moved : moved - prev;
      // Stops once the count of moved nodes settles. After 500, a count of 490 differs by 10,
      // within 990 / 100 + 2 = 11, and ends the step; a count of 480 differs by 20 against 11 and
      // goes on.
      if (d <= (prev + moved) / 100 + 2) break;
      prev = moved;
    }
    // The last recorded count as a Q15 share of the nodes: 480 of 1200 gives 13107. It is 0 when
    // the first round already ended the step. Later, finer levels overwrite the same entry, so the
    // finest level's value is what remains after process.
    lm->updateRatio[s] = prev < 32768 && N > 0 ? (int32_t)((int64_t)prev * 32768 / N) : 0;
    r = kvx_qnl_LocalMotion_Adjuster_postprocess(adj);
    if (r != KVX_QNL_OK) return r;
  }
  return KVX_QNL_OK;
}

}  // namespace

// ---- sizing -------------------------------------------------------------------------------------

KVX_API int32_t kvx_qnl_LocalMotion_getBufferSize(int32_t w, int32_t h, uint32_t format,
                                                  int32_t finestSize, int32_t coarsestSize,
                                                  int32_t searchNum, int32_t nFuture,
                                                  int32_t nPast) {
  (void)format;
  if (w < 1 || h < 1 || !countsUsable(nFuture, nPast)) return -1;
  // The substitutions are made here because the calls below take the plain numbers; a negative
  // finestSize is left to ratioOf.
  if (coarsestSize < 0) coarsestSize = 64;
  if (searchNum < 0) searchNum = 8;
  const int32_t r = ratioOf(w, h, finestSize);
  if (r < 0) return -1;
  const int32_t fw = finest(w, r), fh = finest(h, r);
  int32_t L = 0;
  if (kvx_qnl_LocalMotion_Pyramid_calcResoNum(&L, fw, fh, coarsestSize) != KVX_QNL_OK || L < 1)
    return -1;
  const int32_t image = kvx_qnl_LocalMotion_PyramidImage_getBufferSize(w, h, r, fw, fh, L);
  const int32_t grid = kvx_qnl_LocalMotion_PyramidGrid_getBufferSize(fw, fh, L, kCell, kCell);
  const int32_t adj = kvx_qnl_LocalMotion_PyramidAdjuster_getBufferSize(fw, fh, L, kCell, kCell,
                                                                        searchNum, nFuture, nPast);
  // Tested one by one, since a -1 added into the sum would pass for a valid size.
  if (image < 0 || grid < 0 || adj < 0) return -1;
  // Each ring frame needs its own pyramid, hence the factor nFuture + nPast; grid and adjuster
  // exist once. Widening image first keeps the product from overflowing.
  return kvx_lm::sizeResult((int64_t)image * (nFuture + nPast) + grid + adj + 2048);
}

KVX_API int32_t kvx_qnl_LocalMotion_getBufferSizeForCalcGrid(int32_t w, int32_t h,
                                                             int32_t finestSize) {
  return calcGridBytes(w, h, finestSize, kvx_qnl_LocalMotion_Grid_getBufferSize);
}

KVX_API int32_t kvx_qnl_LocalMotion_getBufferSizeForCalcRendererGrid(int32_t w, int32_t h,
                                                                     int32_t finestSize) {
  return calcGridBytes(w, h, finestSize, kvx_qnl_LocalMotion_Grid_getBufferSizeForCalcRendererGrid);
}

KVX_API KvxResult kvx_qnl_LocalMotion_calcGridNum(int32_t* nx, int32_t* ny, int32_t w, int32_t h,
                                                  int32_t finestSize) {
  if (nx == nullptr || ny == nullptr || w < 0 || h < 0) return KVX_QNL_ERROR_ARGUMENT;
  // Nodes are cell corners, hence one more than the cells per side: 1920 x 1080 at 640 has ratio 3
  // and a finest level of 640 x 360, giving 81 x 46 nodes. Unlike the size queries, a side of 0 is
  // accepted and yields one node.
  const int32_t r = ratioOf(w, h, finestSize);
  if (r < 0) return KVX_QNL_ERROR_ARGUMENT;
  *nx = finest(w, r) / kCell + 1;
  *ny = finest(h, r) / kCell + 1;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_calcGridSize(int32_t* cellW, int32_t* cellH, int32_t w,
                                                   int32_t h, int32_t finestSize) {
  if (cellW == nullptr || cellH == nullptr || w < 0 || h < 0) return KVX_QNL_ERROR_ARGUMENT;
  // A cell is 8 finest-level pixels, so at ratio 3 it covers 24 full-resolution pixels in both
  // directions.
  const int32_t r = ratioOf(w, h, finestSize);
  if (r < 0) return KVX_QNL_ERROR_ARGUMENT;
  *cellW = r * kCell;
  *cellH = r * kCell;
  return KVX_QNL_OK;
}

// ---- object -------------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_construct_LocalMotion(LocalMotion* lm, Env* env) {
  if (lm == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Zeroing also clears ready, so frame calls are refused until init succeeds.
  memset(lm, 0, sizeof(*lm));
  lm->env = env;
  KvxResult r = KVX_QNL_OK;
  for (LocalMotion_PyramidImage& im : lm->images)
    if ((r = kvx_qnl_construct_LocalMotion_PyramidImage(&im, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_LocalMotion_PyramidGrid(&lm->grid, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_LocalMotion_PyramidAdjuster(&lm->adjuster, env)) != KVX_QNL_OK)
    return r;
  setDefaults(&lm->params);
  identities(lm);
  lm->ratio = 1;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_LocalMotion(LocalMotion* lm) {
  if (lm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Cleared first, so that even if a member below fails to destruct, later frame calls return a
  // state error.
  lm->ready = 0;
  KvxResult r = KVX_QNL_OK;
  for (LocalMotion_PyramidImage& im : lm->images)
    if ((r = kvx_qnl_destruct_LocalMotion_PyramidImage(&im)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_destruct_LocalMotion_PyramidGrid(&lm->grid)) != KVX_QNL_OK) return r;
  return kvx_qnl_destruct_LocalMotion_PyramidAdjuster(&lm->adjuster);
}

KVX_API KvxResult kvx_qnl_LocalMotion_setPel(LocalMotion* lm, Pel* pel) {
  if (lm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Codes are combined with OR instead of returning early, so every member gets the new pel even
  // if one reports an error. With several different failures the result may match none of the
  // individual codes.
  KvxResult r = KVX_QNL_OK;
  for (LocalMotion_PyramidImage& im : lm->images)
    r |= kvx_qnl_LocalMotion_PyramidImage_setPel(&im, pel);
  r |= kvx_qnl_LocalMotion_PyramidAdjuster_setPel(&lm->adjuster, pel);
  lm->pel = pel;
  return r;
}

// ---- parameters ---------------------------------------------------------------------------------

// A setter storing v in the parameter field when `ok` holds for it.
#define KVX_LM_SETTER(name, field, ok)                              \
  KVX_API KvxResult name(LocalMotion* lm, int32_t v) {              \
    return setChecked(lm, lm ? &lm->params.field : nullptr, v, ok); \
  }
// The condition is expanded inside the function body, which is why it can refer to v. The setters
// only store the value, so one that init consumes has no effect until init runs again.
KVX_LM_SETTER(kvx_qnl_LocalMotion_setFinestSize, finestSize, v >= 1)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setCoarsestSize, coarsestSize, v >= 1)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setMaxIteration, maxIteration, true)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setSearchResolution, searchResolution, true)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setStepNum, stepNum, v < 7)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setShrinkAccuracy, shrinkAccuracy, true)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setStickToGlobalCoeff, stickToGlobalCoeff, v >= 0)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setFrictionCoeff, frictionCoeff, v >= 0)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setBlockMatchSize, blockMatchSize, v == 7 || v == 9)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setSearchNum, searchNum,
              v == 4 || v == 8 || v == 12 || v == 20 || v == 24)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setLinearSpringCoeff, linearSpringCoeff, v >= 0)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setQuadraticSpringCoeff, quadraticSpringCoeff, v >= 0)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setTemporalLinearSpringCoeff, temporalLinearSpringCoeff, v >= 0)
KVX_LM_SETTER(kvx_qnl_LocalMotion_setTemporalQuadraticSpringCoeff, temporalQuadraticSpringCoeff,
              v >= 0)
KVX_LM_SETTER(kvx_qnl_LocalMotion_activateSimpleHalfBlockMatchMode, simpleHalfBlockMatchMode, true)
#undef KVX_LM_SETTER

// ---- frames -------------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_LocalMotion_init(LocalMotion* lm, int32_t w, int32_t h, uint32_t format,
                                           int32_t nFuture, int32_t nPast) {
  if (lm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Dropped before any check, so a failed init leaves the object refusing frames, even if it was
  // ready before.
  lm->ready = 0;
  if (w < 1 || h < 1 || !countsUsable(nFuture, nPast)) return KVX_QNL_ERROR_ARGUMENT;
  lm->width = w;
  lm->height = h;
  lm->format = format;
  lm->nFuture = nFuture;
  lm->nPast = nPast;
  const LocalMotion_Params& P = lm->params;
  if (P.finestSize < 1 || P.coarsestSize < 1) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t r = ratioOf(w, h, P.finestSize);
  if (r < 0) return KVX_QNL_ERROR_ARGUMENT;
  lm->ratio = r;
  // Motions added before init are discarded here.
  identities(lm);
  lm->mvecIndex = 0;
  const int32_t fw = finest(w, r), fh = finest(h, r);
  if (fw > KVX_QNL_LOCALMOTION_MAX_SIDE || fh > KVX_QNL_LOCALMOTION_MAX_SIDE ||
      w > KVX_QNL_LOCALMOTION_MAX_SIDE || h > KVX_QNL_LOCALMOTION_MAX_SIDE)
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t L = 0;
  KvxResult e = kvx_qnl_LocalMotion_Pyramid_calcResoNum(&L, fw, fh, P.coarsestSize);
  if (e != KVX_QNL_OK) return e;
  if (L < 1) return KVX_QNL_ERROR_ARGUMENT;
  lm->levels = L;
  const int32_t n = nFuture + nPast;
  // All four images are initialised whatever the counts, so a repeated init with fewer frames also
  // resets the images it no longer uses.
  for (int32_t k = 0; k < 4; ++k) {
    LocalMotion_PyramidImage* im = &lm->images[k];
    if (k < n) {
      e = kvx_qnl_LocalMotion_Shrink_setAccuracy(&im->shrink, P.shrinkAccuracy);
      if (e == KVX_QNL_OK) e = kvx_qnl_LocalMotion_PyramidImage_init(im, w, h, r, fw, fh, L);
    } else {
      e = kvx_qnl_LocalMotion_PyramidImage_init(im, 0, 0, 0, 0, 0, 0);  // unused ring images
    }
    if (e != KVX_QNL_OK) return e;
  }
  lm->imageIndex = 0;
  if ((e = kvx_qnl_LocalMotion_PyramidGrid_init(&lm->grid, fw, fh, L, kCell, kCell)) != KVX_QNL_OK)
    return e;
  // Comes after the grid's init because the adjuster is set up on that grid.
  e = kvx_qnl_LocalMotion_PyramidAdjuster_init(&lm->adjuster, &lm->grid, P.searchResolution,
                                               &lm->params);
  if (e != KVX_QNL_OK) return e;
  // Latched because the grid's offsets are counted in this unit; a setter call after init must not
  // change how calcGrid and the renderer grids scale them.
  lm->searchResolution = P.searchResolution;
  lm->processed = 0;
  memset(lm->updateRatio, 0, sizeof(lm->updateRatio));
  lm->averageDifference = 0;
  lm->ready = 1;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_addImage(LocalMotion* lm, const Image* image) {
  if (lm == nullptr || image == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!lm->ready) return KVX_QNL_ERROR_STATE;
  // The index moves only in process, so a second image added before process replaces the first.
  // Once the ring is full, this slot holds the oldest frame.
  return kvx_qnl_LocalMotion_PyramidImage_setImage(&lm->images[lm->imageIndex], image);
}

KVX_API KvxResult kvx_qnl_LocalMotion_addMvec8Real(LocalMotion* lm, const Mvec8Real* H) {
  if (lm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Overwrites the current slot without advancing, so it must be called before the process call of
  // its frame. It does not need ready, but init resets the slot.
  lm->mvec[lm->mvecIndex] = *H;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_replacePreviousMvec8Real(LocalMotion* lm, const Mvec8Real* H,
                                                               int32_t k) {
  // The ring keeps three motions: the one three frames back is gone (its slot holds the
  // current frame's).
  if (lm == nullptr || H == nullptr || k < 0 || k > 2) return KVX_QNL_ERROR_ARGUMENT;
  // With mvecIndex 0, k = 0, 1 and 2 select slots 0, 2 and 1. Because process advances the index,
  // k = 1 means the frame just processed when called right after it.
  lm->mvec[kvx_lm::mod(3 - k + lm->mvecIndex, 3)] = *H;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_process(LocalMotion* lm) {
  if (lm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!lm->ready) return KVX_QNL_ERROR_STATE;
  const int32_t i = lm->mvecIndex, n = lm->nFuture + lm->nPast, c = lm->imageIndex;
  const bool twoEach = lm->nFuture == 2 && lm->nPast == 2;
  // The seeds follow the frames the grid aligns: with two images each the grid sits between
  // c - 2 and c - 1 (their motion is the slot before the index; the second images c and c - 3
  // are reached by the motions at and after it); otherwise between c - 1 and c.
  const Mvec8Real* prev = twoEach ? &lm->mvec[(i + 2) % 3] : &lm->mvec[i];
  // With i = 0 and two images each, prev, cur and next are slots 2, 0 and 1. Otherwise they are 0,
  // 0 and 2, prev and cur being the same motion.
  const Mvec8Real* cur = &lm->mvec[i];
  const Mvec8Real* next = twoEach ? &lm->mvec[(i + 1) % 3] : &lm->mvec[(i + 2) % 3];
  KvxResult r =
      kvx_qnl_LocalMotion_PyramidGrid_setGlobalMotion(&lm->grid, prev, cur, next, lm->ratio);
  if (r != KVX_QNL_OK) return r;
  // processed counts the frames before this one, so estimation waits until enough of them are in
  // the ring. With one future image it starts at the second frame, with two at the third; until
  // then the grids get only their global seed.
  if (lm->processed >= lm->nFuture && lm->levels >= 1) {
    int32_t fut[2], past[2], nf = 1, np = 1;
    // The third frame has no c - 3 yet and so runs with one image on each side; the fourth is the
    // first to use both pairs.
    if (twoEach && lm->processed >= 3) {
      fut[0] = c - 1, fut[1] = c, past[0] = c - 2, past[1] = c - 3;
      nf = np = 2;
    } else if (twoEach) {
      fut[0] = c - 1, past[0] = c - 2;
    } else {
      fut[0] = c, past[0] = c - 1;
    }
    for (int32_t l = lm->levels - 1; l >= 0; --l) {
      const Image* fl[2] = {nullptr, nullptr};
      const Image* pl[2] = {nullptr, nullptr};
      // The frame numbers can be negative near the ring's start: with c = 0 and n = 4, c - 3 wraps
      // to image 1.
      for (int32_t k = 0; k < nf; ++k) fl[k] = &lm->images[kvx_lm::mod(fut[k], n)].images[l];
      for (int32_t k = 0; k < np; ++k) pl[k] = &lm->images[kvx_lm::mod(past[k], n)].images[l];
      r = estimateLevel(lm, l, fl, pl, nf, np);
      if (r != KVX_QNL_OK) return r;
      if (l > 0) {
        // Must run before the next pass of the loop, which refines the finer grid starting from
        // this result.
        r = kvx_qnl_LocalMotion_Grid_upscale(&lm->grid.grids[l - 1], &lm->grid.grids[l]);
        if (r != KVX_QNL_OK) return r;
      }
    }
  }
  // Reached only on success: an error above leaves both indices and the count unchanged, so the
  // next addImage writes to the same slot.
  lm->mvecIndex = (i + 1) % 3;
  // Held at the maximum to avoid signed overflow; the count is only compared with small
  // thresholds.
  if (lm->processed < INT32_MAX) lm->processed++;
  lm->imageIndex = (c + 1) % n;
  // The new current slot still holds the oldest motion. Without this reset, a frame with no
  // addMvec8Real call would be seeded with that stale motion.
  kvx_qnl_Mvec8Real_setIdentity(&lm->mvec[lm->mvecIndex]);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_calcGrid(LocalMotion* lm, LocalMotion_Grid* out) {
  if (lm == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!lm->ready) return KVX_QNL_ERROR_STATE;
  // Scaling is done on the caller's copy, so the level's own grid stays in finest-level units for
  // the next calls.
  KvxResult r = kvx_qnl_LocalMotion_Grid_copy(out, &lm->grid.grids[0]);
  if (r != KVX_QNL_OK) return r;
  const int32_t ratio = lm->ratio;
  // Offsets are counts of searchResolution, whereas points are already Q15 and need only the
  // ratio. With 8192 and ratio 3 the unit is 24576, so an offset of 2 becomes 49152, or 1.5
  // pixels; a point at 10.0 (327680) becomes 30.0 (983040).
  const int64_t unit = (int64_t)lm->searchResolution * ratio;
  out->width = lm->width;
  out->height = lm->height;
  out->cellW *= ratio;
  out->cellH *= ratio;
  const int32_t nodes = out->nodes != nullptr ? out->nx * out->ny : 0;
  for (int32_t k = 0; k < nodes; ++k) {
    LocalMotion_GridNode* node = &out->nodes[k];
    for (int m = 0; m < 5; ++m)
      for (int a = 0; a < 2; ++a)
        node->pt[m][a] = kvx_lm::sat32(kvx_lm::satMul64(node->pt[m][a], ratio));
    // Products beyond int32 are held at its limits instead of wrapping to the opposite sign.
    node->ox = kvx_lm::sat32(kvx_lm::satMul64(node->ox, unit));
    node->oy = kvx_lm::sat32(kvx_lm::satMul64(node->oy, unit));
  }
  // Runs last, since it works on the scaled nodes and the full-resolution size set above.
  return kvx_qnl_LocalMotion_Grid_adjustPerimeter(out);
}

KVX_API KvxResult kvx_qnl_LocalMotion_getUpdateRatio(LocalMotion* lm, int32_t* ratio, int32_t s) {
  // The bound on s matches the six entries. With a current maxIteration below 2 the answer is 0
  // whatever is stored, as a settling count takes at least two rounds to see.
  if (lm == nullptr || ratio == nullptr || s < 0 || s > 5) return KVX_QNL_ERROR_ARGUMENT;
  *ratio = lm->params.maxIteration < 2 ? 0 : lm->updateRatio[s];
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_getAverageDifference(LocalMotion* lm, int32_t* d) {
  // Gives the value of the last round that ran, normally the finest level at step 1. A process
  // call that skips estimation leaves it unchanged, and init sets it to 0.
  if (lm == nullptr || d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *d = lm->averageDifference;
  return KVX_QNL_OK;
}

namespace {

KvxResult rendererGrid(LocalMotion* lm, Renderer2_GridWrapper* wrapper, int32_t k, double t,
                       bool past) {
  if (lm == nullptr || wrapper == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!lm->ready) return KVX_QNL_ERROR_STATE;
  const LocalMotion_Grid* g = &lm->grid.grids[0];
  // The same offset unit as in calcGrid, from the latched resolution, but clamped to int32 for the
  // calls below.
  const int32_t R = kvx_lm::sat32(kvx_lm::satMul64(lm->searchResolution, lm->ratio));
  KvxResult r =
      past ? kvx_qnl_LocalMotion_Grid_calcRendererGridForPast(g, wrapper, k, lm->ratio, R, t)
           : kvx_qnl_LocalMotion_Grid_calcRendererGridForFuture(g, wrapper, k, lm->ratio, R, t);
  if (r != KVX_QNL_OK) return r;
  // Perimeter and regulation both take the full-resolution frame size, and regulation works on the
  // wrapper whose perimeter has already been adjusted.
  if ((r = kvx_qnl_LocalMotion_Renderer2_GridWrapper_adjustPerimeter(wrapper, lm->width,
                                                                     lm->height)) != KVX_QNL_OK)
    return r;
  return kvx_qnl_LocalMotion_Renderer2_GridWrapper_regulate(wrapper, lm->width, lm->height);
}

}  // namespace

KVX_API KvxResult kvx_qnl_LocalMotion_calcRendererGridForFuture(LocalMotion* lm,
                                                                Renderer2_GridWrapper* wrapper,
                                                                int32_t k, double t) {
  return rendererGrid(lm, wrapper, k, t, false);
}

KVX_API KvxResult kvx_qnl_LocalMotion_calcRendererGridForPast(LocalMotion* lm,
                                                              Renderer2_GridWrapper* wrapper,
                                                              int32_t k, double t) {
  return rendererGrid(lm, wrapper, k, t, true);
}

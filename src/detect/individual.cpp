/*
 * Builds a pyramid of shrunken luma images for one frame and estimates, level by level, how a
 * current frame's points move into an earlier frame. init sizes the storage, after which a current
 * frame goes through setCurImage and processCurImage, while an earlier one goes through
 * setBaseImage. For an earlier frame, prepareFeatPntMatching then turns the motion prediction into
 * a coarsest-level one and returns the start level, and featPntMatching is called from that level
 * down to finer ones with the same mvec. The level images, lists and extractions are arrays
 * indexed by level and share levelNum, which releaseBuffers needs to take them apart.
 */
#include "detect/individual.h"

#include "base/pelkernel.h"
#include "detect/lumareduce.h"
#include "image/lumashrink.h"

namespace {

// Level 0 size from the region and ratio; each next level ((w - 2) >> 1, (h - 2) >> 1).
void levelSize(int32_t w0, int32_t h0, int32_t level, int32_t* w, int32_t* h) {
  // Each step works on the result of the step before, so 960 x 540 gives 479 x 269 at level 1 and
  // 238 x 133 at level 2.
  for (int32_t i = 0; i < level; ++i) {
    w0 = (w0 - 2) >> 1;
    h0 = (h0 - 2) >> 1;
    // A side of 0 or 1 would turn into -1 here; holding it at 0 makes the remaining levels empty
    // instead of negative.
    if (w0 < 0) w0 = 0;
    if (h0 < 0) h0 = 0;
  }
  *w = w0;
  *h = h0;
}

// Missing parameters or a ratio below 1 count as 1, so init can divide by the result without
// checking for zero.
int32_t ratioOf(const MvecDetectMulti2_Params* p) {
  return p == nullptr || p->shrinkRatio < 1 ? 1 : p->shrinkRatio;
}

// Region of the parameters within a width x height frame; empty = the whole frame.
Rectangle regionOf(const MvecDetectMulti2_Params* p, int32_t w, int32_t h) {
  // One empty or reversed pair of edges is enough to select the whole frame. A region that passes
  // is returned unclipped, which is why init checks it against the frame afterwards.
  if (p == nullptr || p->regionLeft >= p->regionRight || p->regionTop >= p->regionBottom)
    return Rectangle{0, 0, w, h};
  return Rectangle{p->regionLeft, p->regionTop, p->regionRight, p->regionBottom};
}

// Bytes of a level's response image; none for a level too small to give points.
int32_t featImageBytes(int32_t w, int32_t h, int32_t maxFeat) {
  // init uses a result of 0 as the sign that the level gets no response image, so sizing and
  // allocation follow the same test.
  if (w < KVX_QNL_FEATPNT_MIN_SIDE || h < KVX_QNL_FEATPNT_MIN_SIDE || maxFeat < 1) return 0;
  return kvx_qnl_MvecDetectMulti2_getFeatImageSize(w, h, maxFeat);
}

// Arguments of one reduction step. They are only pointers into the level array, so the levels must
// stay in place until the queued items have finished.
struct ReduceArgs {
  Image* dst;
  const Image* src;
  int32_t simple;
};

// Item i of n reduces its share of dst's rows over the full width.
uint32_t reduceItem(ReduceArgs* a, int32_t i, PelContext* ctx) {
  if (a->dst->width < 1 || a->dst->height < 1) return 0;  // a level too small to hold pixels
  // Without a context, or with a count below 1, a single item covers all the rows.
  const int32_t n = ctx != nullptr && ctx->count > 0 ? ctx->count : 1;
  const int64_t h = a->dst->height;
  // The end of item i is computed by the same formula as the start of item i + 1, so rows are
  // neither skipped nor done twice: 10 rows over 3 items give 0-3, 3-6 and 6-10. The products are
  // 64-bit because height times item index may exceed 32 bits.
  Rectangle rows = {0, (int32_t)((h * i) / n), a->dst->width, (int32_t)((h * (i + 1)) / n)};
  return a->simple ? kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple(a->dst, a->src, &rows)
                   : kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(a->dst, a->src, &rows);
}
KVX_PEL_ITEMS_KERNEL_OR(kReduceKernel, ReduceArgs, reduceItem);

// Shared first step of setCurImage and setBaseImage: cuts the region out of the input, shrinks it
// into level 0 and runs the optional hook.
KvxResult toLevel0(MvecDetectMulti2_Individual* ind, const Image* image) {
  if (ind == nullptr || image == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ind->levels == nullptr || ind->params == nullptr) return KVX_QNL_ERROR_STATE;
  // An image larger than the size given to init is accepted. init has checked that the region lies
  // inside that size, so it also lies inside any image that passes here.
  if (image->width < ind->width || image->height < ind->height || image->p0 == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  const Rectangle& g = ind->region;
  Image view;
  kvx_qnl_construct_Image(&view, ind->env);
  KvxResult r = kvx_qnl_Image_initSubImageY(&view, image, g.left, g.top, g.right - g.left,
                                            g.bottom - g.top);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_MvecDetectMulti2_Shrink_shrink(&ind->shrink, &ind->levels[0], &view);
  kvx_qnl_destruct_Image(&view);
  if (r != KVX_QNL_OK) return r;
  const MvecDetectMulti2_Params* p = ind->params;
  // The hook works on level 0 before any coarser level is derived from it, so its change carries
  // through the whole pyramid. Its result becomes the result of the call.
  if (p->distortionCorrection != nullptr) r = p->distortionCorrection(p->lensContext, &ind->levels[0]);
  return r;
}

}  // namespace

KVX_API int32_t kvx_qnl_MvecDetectMulti2_Individual_getBufferSize(
    const MvecDetectMulti2_Params* params, int32_t width, int32_t height, int32_t ratio,
    int32_t levels, int32_t, int32_t, int32_t maxFeatPntsNum) {
  // Bad arguments give -1, never 0, so a caller has to test for a negative size before using it.
  if (width < 0 || height < 0 || levels < 1 || levels > KVX_QNL_INDIVIDUAL_MAX_LEVELS ||
      maxFeatPntsNum < 0)
    return -1;
  if (ratio < 1) ratio = 1;
  const Rectangle g = regionOf(params, width, height);
  // Same division as in init. init takes the ratio from the parameters while this function takes
  // it as an argument, so the two must agree for the figure to fit.
  const int32_t w0 = (g.right - g.left) / ratio, h0 = (g.bottom - g.top) / ratio;
  // The three per-level arrays that init allocates. A new allocation in init needs a matching term
  // in this sum.
  int64_t total = kvx_detect_heapBytes((int64_t)levels * sizeof(Image)) +
                  kvx_detect_heapBytes((int64_t)levels * sizeof(FeatPntList)) +
                  kvx_detect_heapBytes((int64_t)levels * sizeof(FeatPntExtraction)) + 128;
  int32_t w = w0, h = h0;
  for (int32_t L = 0; L < levels; ++L) {
    levelSize(w0, h0, L, &w, &h);
    total += kvx_detect_heapBytes((int64_t)maxFeatPntsNum * sizeof(FeatPnt));
    total += kvx_detect_heapBytes(kvx_qnl_Image_getSize(w, h, KVX_QNL_FORMAT_UINT8, KVX_QNL_SIZE_TOTAL));
    // Added for the coarsest level as well, although init allocates no response image there when
    // coarsest matching is on; the sum is then larger than needed.
    total += kvx_detect_heapBytes(featImageBytes(w, h, maxFeatPntsNum));
  }
  // After the loop w and h still hold the size of the coarsest level, which is the size of
  // coarsestCopy.
  total += kvx_detect_heapBytes(kvx_qnl_Image_getSize(w, h, KVX_QNL_FORMAT_UINT8, KVX_QNL_SIZE_TOTAL));
  // The sum is kept in 64 bits so that a total beyond the int32_t range is reported as -1 and does
  // not wrap.
  return total > 0x7FFFFFFF ? -1 : (int32_t)total;
}

KVX_API int32_t kvx_qnl_MvecDetectMulti2_Individual_getBufferSizeTemporal(
    const MvecDetectMulti2_Params* params, int32_t width, int32_t height, int32_t ratio,
    int32_t levels, int32_t maxFeatPntsNum) {
  if (width < 0 || height < 0 || levels < 1 || levels > KVX_QNL_INDIVIDUAL_MAX_LEVELS ||
      maxFeatPntsNum < 0)
    return -1;
  if (ratio < 1) ratio = 1;
  const Rectangle g = regionOf(params, width, height);
  const int32_t w0 = (g.right - g.left) / ratio, h0 = (g.bottom - g.top) / ratio;
  // Covers only what is taken while the extractions run; the response images are allocated by init
  // and counted in getBufferSize.
  int64_t total = 1152;
  for (int32_t L = 0; L < levels; ++L) {
    int32_t w, h;
    levelSize(w0, h0, L, &w, &h);
    // The extractions of all levels may hold their sort copy at once.
    if (maxFeatPntsNum > 0) total += kvx_detect_heapBytes((int64_t)maxFeatPntsNum * sizeof(FeatPnt));
  }
  return total > 0x7FFFFFFF ? -1 : (int32_t)total;
}

KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_Individual(MvecDetectMulti2_Individual* ind,
                                                               Env* env) {
  if (ind == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The null array pointers and the zero levelNum let releaseBuffers run on an object that was
  // never initialised.
  __builtin_memset(ind, 0, sizeof(*ind));
  ind->env = env;
  kvx_qnl_construct_MvecDetectMulti2_Matching(&ind->matching);
  kvx_qnl_construct_MvecDetectMulti2_Shrink(&ind->shrink, env);
  kvx_qnl_construct_Image(&ind->coarsestCopy, env);
  // A quarter in Q15: the coarsest search must lower the difference by at least that share before
  // its shift is used.
  ind->acceptance = 8192;
  // Lies far above 32768, the largest value coarseDifference can compute, so it can also stand for
  // "not comparable".
  ind->ratioBound = 0x40000000;
  return KVX_QNL_OK;
}

// Results are ORed together so that one failing release does not keep the others from running.
// env, pel, acceptance and ratioBound are left alone, which lets init be called again on the same
// object.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_releaseBuffers(
    MvecDetectMulti2_Individual* ind) {
  if (ind == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = KVX_QNL_OK;
  if (ind->levels != nullptr) {
    // The images own their planes separately from the array, so they are destructed before the
    // array that holds them is freed.
    for (int32_t L = 0; L < ind->levelNum; ++L) r |= kvx_qnl_destruct_Image(&ind->levels[L]);
    r |= kvx_qnl_Heap2_free(ind->env, ind->levels);
    ind->levels = nullptr;
  }
  if (ind->lists != nullptr) {
    for (int32_t L = 0; L < ind->levelNum; ++L) r |= kvx_qnl_destruct_FeatPntList(&ind->lists[L]);
    r |= kvx_qnl_Heap2_free(ind->env, ind->lists);
    ind->lists = nullptr;
  }
  if (ind->extractions != nullptr) {
    for (int32_t L = 0; L < ind->levelNum; ++L)
      r |= kvx_qnl_destruct_Image(&ind->extractions[L].featImage);
    r |= kvx_qnl_Heap2_free(ind->env, ind->extractions);
    ind->extractions = nullptr;
  }
  r |= kvx_qnl_destruct_Image(&ind->coarsestCopy);
  r |= kvx_qnl_destruct_MvecDetectMulti2_Matching(&ind->matching);
  r |= kvx_qnl_destruct_MvecDetectMulti2_Shrink(&ind->shrink);
  // Cleared only now because the three loops above need the old count.
  ind->levelNum = 0;
  return r;
}

KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_Individual(MvecDetectMulti2_Individual* ind) {
  return kvx_qnl_MvecDetectMulti2_Individual_releaseBuffers(ind);
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_setPel(MvecDetectMulti2_Individual* ind,
                                                            Pel* pel) {
  if (ind == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  ind->pel = pel;
  // The shrink keeps its own Pel setting, so both have to change together.
  return kvx_qnl_MvecDetectMulti2_Shrink_setPel(&ind->shrink, pel);
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_init(MvecDetectMulti2_Individual* ind,
                                                          int32_t w, int32_t h,
                                                          const MvecDetectMulti2_Params* params) {
  if (ind == nullptr || params == nullptr || w < 1 || h < 1) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t levels = params->levelNum;
  if (levels < 1 || levels > KVX_QNL_INDIVIDUAL_MAX_LEVELS || params->maxFeatPntsNum < 0)
    return KVX_QNL_ERROR_ARGUMENT;
  // An empty region has already become the whole frame here, so the check below refuses only a
  // real region that reaches outside.
  const Rectangle g = regionOf(params, w, h);
  // A region outside the frame would make every shrink read beyond the caller's planes.
  if (g.left < 0 || g.top < 0 || g.right > w || g.bottom > h) return KVX_QNL_ERROR_ARGUMENT;
  // Drops the buffers of an earlier init, so the object can be sized again for another frame size
  // or other parameters. It has to come before levelNum changes.
  KvxResult r = kvx_qnl_MvecDetectMulti2_Individual_releaseBuffers(ind);
  if (r != KVX_QNL_OK) return r;
  // Only the pointer is kept. Later calls read the parameters through it, so the caller must keep
  // them alive, and levelNum and coarsestMatching must not change without a new init.
  ind->params = params;
  ind->width = w;
  ind->height = h;
  ind->region = g;
  ind->failure = 0;
  r = kvx_qnl_MvecDetectMulti2_Matching_init(&ind->matching, params);
  if (r != KVX_QNL_OK) return r;
  const int32_t ratio = ratioOf(params);
  // The release above destructed the shrink, so its Pel is handed over again before it is
  // initialised.
  kvx_qnl_MvecDetectMulti2_Shrink_setPel(&ind->shrink, ind->pel);
  kvx_qnl_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(&ind->shrink, 0);
  r = kvx_qnl_MvecDetectMulti2_Shrink_init(&ind->shrink, g.right - g.left, g.bottom - g.top, ratio);
  if (r != KVX_QNL_OK) return r;
  ind->levels = static_cast<Image*>(kvx_qnl_Heap2_malloc(ind->env, levels * sizeof(Image)));
  ind->lists = static_cast<FeatPntList*>(kvx_qnl_Heap2_malloc(ind->env, levels * sizeof(FeatPntList)));
  ind->extractions = static_cast<FeatPntExtraction*>(
      kvx_qnl_Heap2_malloc(ind->env, levels * sizeof(FeatPntExtraction)));
  // The elements are not constructed yet, so on a partial failure only the raw arrays are freed,
  // and the null pointers keep a later release away from them.
  if (ind->levels == nullptr || ind->lists == nullptr || ind->extractions == nullptr) {
    if (ind->levels) kvx_qnl_Heap2_free(ind->env, ind->levels);
    if (ind->lists) kvx_qnl_Heap2_free(ind->env, ind->lists);
    if (ind->extractions) kvx_qnl_Heap2_free(ind->env, ind->extractions);
    ind->levels = nullptr;
    ind->lists = nullptr;
    ind->extractions = nullptr;
    return KVX_QNL_ERROR_MEMORY;
  }
  __builtin_memset(ind->extractions, 0, levels * sizeof(FeatPntExtraction));
  // All elements are put into an empty state before the first image is allocated. If a later level
  // fails, releaseBuffers can then walk the full arrays, including the levels not reached.
  for (int32_t L = 0; L < levels; ++L) {
    kvx_qnl_construct_Image(&ind->levels[L], ind->env);
    kvx_qnl_construct_Image(&ind->extractions[L].featImage, ind->env);
    ind->lists[L].entries = nullptr;
    ind->lists[L].count = ind->lists[L].capacity = 0;
    ind->lists[L].env = ind->env;
  }
  kvx_qnl_construct_Image(&ind->coarsestCopy, ind->env);
  // Set only once each element can be destructed, because from here on releaseBuffers relies on
  // it.
  ind->levelNum = levels;
  const int32_t w0 = (g.right - g.left) / ratio, h0 = (g.bottom - g.top) / ratio;
  for (int32_t L = 0; L < levels && r == KVX_QNL_OK; ++L) {
    int32_t lw, lh;
    levelSize(w0, h0, L, &lw, &lh);
    r = kvx_qnl_Image_init(&ind->levels[L], lw, lh, nullptr, KVX_QNL_FORMAT_UINT8);
    // A null plane is an allocation failure only if the level has pixels; a level that has shrunk
    // to nothing is valid and stays empty.
    if (r == KVX_QNL_OK && ind->levels[L].p0 == nullptr && lw > 0 && lh > 0) r = KVX_QNL_ERROR_MEMORY;
    if (r == KVX_QNL_OK) r = kvx_qnl_construct_FeatPntList(&ind->lists[L], params->maxFeatPntsNum, ind->env);
    // The response image of the level's extraction is sized now: the extractions of all levels
    // run side by side on the Pel and take no heap while they do.
    const int32_t fb = featImageBytes(lw, lh, params->maxFeatPntsNum);
    // False only for the coarsest level with coarsest matching on, since processCurImage extracts
    // no points there.
    const bool points = L < levels - 1 || !params->coarsestMatching;
    FeatPntExtraction* ex = &ind->extractions[L];
    ex->keepFeatImage = 1;
    if (r == KVX_QNL_OK && fb > 0 && points) {
      int32_t b, c;
      kvx_featpnt_gridSizes(lw, lh, params->maxFeatPntsNum, &b, &c);
      // Cells per side, rounded up so that a partial cell at the edge is included: with cells of
      // 8, widths of 101 and 104 both give 13.
      r = kvx_qnl_Image_init(&ex->featImage, (lw - 1) / c + 1, (lh - 1) / c + 1, nullptr, KVX_QNL_FORMAT_INT32);
      if (r == KVX_QNL_OK && ex->featImage.p0 == nullptr) r = KVX_QNL_ERROR_MEMORY;
    }
    // Only the last level needs the copy, and it has exactly that level's size.
    if (r == KVX_QNL_OK && L == levels - 1) {
      r = kvx_qnl_Image_init(&ind->coarsestCopy, lw, lh, nullptr, KVX_QNL_FORMAT_UINT8);
      if (r == KVX_QNL_OK && ind->coarsestCopy.p0 == nullptr && lw > 0 && lh > 0) r = KVX_QNL_ERROR_MEMORY;
    }
  }
  if (r != KVX_QNL_OK) {
    kvx_qnl_MvecDetectMulti2_Individual_releaseBuffers(ind);
    return r;
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_setCurImage(MvecDetectMulti2_Individual* ind,
                                                                 const Image* image) {
  return toLevel0(ind, image);
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_setBaseImage(MvecDetectMulti2_Individual* ind,
                                                                  const Image* image) {
  KvxResult r = toLevel0(ind, image);
  if (r != KVX_QNL_OK) return r;
  const int32_t n = ind->levelNum;
  const bool local = ind->params->coarsestMatching != 0;
  // Runs in order because each level is reduced from the one before. Redirecting the last
  // reduction does no harm to this chain, as no further level reads it.
  for (int32_t L = 1; L < n; ++L) {
    // With coarsest matching the last reduction goes to the copy, the level takes its local
    // luminance: nothing is allocated while the slots run side by side.
    Image* dst = local && L == n - 1 ? &ind->coarsestCopy : &ind->levels[L];
    r = kvx_qnl_ImageUint8_shrink2ForMvecDetect(dst, &ind->levels[L - 1]);
    if (r != KVX_QNL_OK) return r;
  }
  if (!local) return KVX_QNL_OK;
  // With a single level the loop above does not run, so the copy is filled from level 0, which is
  // then also the coarsest level.
  if (n == 1) {
    r = kvx_qnl_Image_copy(&ind->coarsestCopy, &ind->levels[0]);
    if (r != KVX_QNL_OK) return r;
  }
  return kvx_qnl_ImageUint8_calcLocalY(&ind->levels[n - 1], &ind->coarsestCopy);
}

// Queues the reductions and extractions of all levels, waits for them once, then finishes the
// lists on the calling thread. Level 0 must already hold the frame from setCurImage.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_processCurImage(
    MvecDetectMulti2_Individual* ind, MatchingFeatPntList* matchingLists) {
  if (ind == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ind->levels == nullptr || ind->params == nullptr) return KVX_QNL_ERROR_STATE;
  ind->failure = 0;
  if (ind->levels[0].p0 == nullptr) return KVX_QNL_ERROR_STATE;
  const MvecDetectMulti2_Params* p = ind->params;
  const int32_t n = ind->levelNum;
  const int32_t pointLevels = p->coarsestMatching ? n - 1 : n;
  ReduceArgs reduce[KVX_QNL_INDIVIDUAL_MAX_LEVELS];
  uint32_t reduced[KVX_QNL_INDIVIDUAL_MAX_LEVELS] = {};
  // Every event this frame queues: 3 per extraction and 1 per reduction.
  uint32_t events[4 * KVX_QNL_INDIVIDUAL_MAX_LEVELS];
  int32_t eventCount = 0;
  KvxResult r = KVX_QNL_OK;
  // Errors are collected in r and the loop goes on: work already queued uses the local reduce
  // array and the levels, so the function must not return before the wait below.
  for (int32_t L = 0; L < n; ++L) {
    if (L > 0) {
      reduce[L] = {&ind->levels[L], &ind->levels[L - 1], p->simpleShrink2 ? 1 : 0};
      const int64_t pixels = (int64_t)ind->levels[L].width * ind->levels[L].height;
      // Splits the rows by pixel count: a 959 x 539 level has 516901 pixels and gives 4 items,
      // while a level below 103700 pixels stays one item.
      int64_t items = pixels < 103700 ? 1 : pixels / KVX_QNL_INDIVIDUAL_REDUCE_ITEM_PIXELS;
      if (items > 256) items = 256;
      // A reduction reads the level above it, so it waits for that level's event. Level 1 has
      // nothing to wait for, since level 0 was filled before this call.
      const uint32_t* wait = reduced[L - 1] != 0 ? &reduced[L - 1] : nullptr;
      r |= kvx_qnl_Pel_enqueueKernel(ind->pel, &kReduceKernel, &reduce[L], (int32_t)items,
                                     wait != nullptr ? 1 : 0, wait, &reduced[L]);
      if (reduced[L] != 0) events[eventCount++] = reduced[L];
    }
    if (L < pointLevels) {
      FeatPntExtraction* ex = &ind->extractions[L];
      ex->list = &ind->lists[L];
      ex->image = &ind->levels[L];
      ex->maxFeatPntsNum = p->maxFeatPntsNum;
      ex->border = 2 * p->halfBlockMatchSize + 3;
      ex->adaptive = p->adaptiveFeatPnts ? 1 : 0;
      ex->sensitivity = 16384;
      ex->window = p->featPntWindowSize;
      uint32_t done = 0, ev[2] = {0, 0};
      // Extraction reads the image its level's reduction writes, so it waits for that event only
      // and can overlap with the reductions of coarser levels.
      const uint32_t* wait = L > 0 && reduced[L] != 0 ? &reduced[L] : nullptr;
      r |= kvx_qnl_MvecDetectMulti2_calcFeatPntListWithPel(ex, ind->pel, wait != nullptr ? 1 : 0,
                                                           wait, &done, ev);
      const uint32_t queued[3] = {ev[0], ev[1], done};
      // A zero handle means that no event was given, so it must not reach the wait or the release.
      for (uint32_t e : queued)
        if (e != 0) events[eventCount++] = e;
    } else {
      // Removes points left from an earlier frame, so that featPntMatching finds nothing to do at
      // this level.
      kvx_qnl_FeatPntList_init(&ind->lists[L]);
    }
  }
  if (eventCount > 0) {
    r |= kvx_qnl_Pel_waitForEvents(ind->pel, eventCount, events);
    // Each event's own result is read after the wait, because a successful enqueue says nothing
    // about how the work ended. The event is released in the same pass.
    for (int32_t i = 0; i < eventCount; ++i) {
      uint32_t result = 0;
      r |= kvx_qnl_Pel_getEventInfo(ind->pel, events[i], 0, &result);
      r |= result;
      r |= kvx_qnl_Pel_releaseEvent(ind->pel, events[i]);
    }
  }
  if (r != KVX_QNL_OK) return r;
  // Must follow the wait, since the reduction writes this level. The plain pixels move to the copy
  // and the level is overwritten with its local luminance, the same form setBaseImage gives an
  // earlier frame, so the two can be compared.
  if (p->coarsestMatching) {
    Image* c = &ind->levels[n - 1];
    r = kvx_qnl_Image_copy(&ind->coarsestCopy, c);
    if (r == KVX_QNL_OK) r = kvx_qnl_ImageUint8_calcLocalY(c, &ind->coarsestCopy);
    if (r != KVX_QNL_OK) return r;
  }
  for (int32_t L = 0; L < n; ++L) {
    FeatPntList* list = &ind->lists[L];
    if (matchingLists != nullptr) {
      if (list->count == 0) {
        matchingLists[L].count = 0;
      } else {
        // Takes the list while its coordinates are still whole pixels, so the scaling below has to
        // stay after it.
        r = kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_set(&matchingLists[L], &ind->levels[L], list);
        if (r != KVX_QNL_OK) return r;
      }
    }
    // Extraction gives whole pixels; the detector's lists hold Q15 pixels of the level.
    for (int32_t k = 0; k < list->count; ++k) {
      // Pixel 12 becomes 393216. The shift is done unsigned because shifting into the sign bit of
      // a signed value is not portable.
      list->entries[k].x = (int32_t)((uint32_t)list->entries[k].x << 15);
      list->entries[k].y = (int32_t)((uint32_t)list->entries[k].y << 15);
    }
  }
  return KVX_QNL_OK;
}

namespace {

// Mean absolute difference of the current coarsest image c and the earlier one b displaced by
// (dx, dy), over their overlap, as a Q15 share of the full 0..255 range; `none` when the
// overlap holds less than a quarter of the image.
int32_t coarseDifference(const Image* c, const Image* b, int32_t dx, int32_t dy, int32_t none) {
  const int32_t W = c->width, H = c->height;
  // Limits x so that both x and x + dx stay inside the width: for W = 100, dx = 30 gives 0..70 and
  // dx = -30 gives 30..100.
  const int32_t x0 = dx < 0 ? -dx : 0, x1 = dx > 0 ? W - dx : W;
  const int32_t y0 = dy < 0 ? -dy : 0, y1 = dy > 0 ? H - dy : H;
  if (x1 <= x0 || y1 <= y0) return none;
  const int64_t count = (int64_t)(x1 - x0) * (y1 - y0);
  // A small overlap could match by chance. In a 100-wide image with dy = 0, dx = 75 leaves exactly
  // a quarter and is still compared, while dx = 76 is not.
  if (count * 4 < (int64_t)W * H) return none;
  int64_t sum = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* pc = c->p0 + (intptr_t)y * c->pitch0;
    // dx is added to the row pointer once, so pb[x] is the pixel at x + dx.
    const uint8_t* pb = b->p0 + (intptr_t)(y + dy) * b->pitch0 + dx;
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t d = (int32_t)pc[x] - pb[x];
      sum += d < 0 ? -d : d;
    }
  }
  // A mean difference of 255 gives 32768 and one of 51 gives 6553. Dividing by the overlap's own
  // pixel count keeps offsets with different overlaps comparable.
  return (int32_t)((sum * 32768) / (count * 255));
}

}  // namespace

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_prepareFeatPntMatching(
    MvecDetectMulti2_Individual* ind, const Image* curCoarsest, MvecDetectMulti2_Mvec* mvec,
    int32_t* start) {
  if (ind == nullptr || mvec == nullptr || start == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ind->levels == nullptr || ind->params == nullptr) return KVX_QNL_ERROR_STATE;
  ind->failure = 0;
  const int32_t top = ind->levelNum - 1;
  // Done in place, so the caller's level 0 prediction is replaced even if the search below changes
  // nothing.
  KvxResult r = kvx_detmvec_toCoarser(mvec, mvec, top);
  if (r != KVX_QNL_OK) return r;
  if (!ind->params->coarsestMatching) {
    *start = top;
    return KVX_QNL_OK;
  }
  *start = top - 1;
  const Image* b = &ind->levels[top];
  const int32_t W = b->width, H = b->height;
  if (W < 1 || H < 1) return KVX_QNL_OK;
  // coarseDifference indexes both images with one width and height, so their sizes and format must
  // agree.
  if (curCoarsest == nullptr || curCoarsest->p0 == nullptr || curCoarsest->width != W ||
      curCoarsest->height != H || curCoarsest->format != KVX_QNL_FORMAT_UINT8 || b->p0 == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t px, py;
  kvx_qnl_MvecDetectMulti2_Mvec_setLensImageSize(mvec, W, H);
  // The image centre stands for the whole prediction: its displacement becomes the starting offset
  // of the search.
  r = mvec->trans(mvec, &px, &py, W / 2, H / 2);
  if (r != KVX_QNL_OK) return r;
  if (px < 0 || py < 0 || px >= W || py >= H) return KVX_QNL_OK;  // no overlap to search
  const int32_t ox = px - W / 2, oy = py - H / 2;
  // Spiral of square rings around the prediction, as far as a quarter of the shorter side,
  // until the best offset lies strictly inside the last ring.
  const int32_t none = ind->ratioBound;
  const int32_t atPrediction = coarseDifference(curCoarsest, b, ox, oy, none);
  int32_t best = atPrediction, bx = 0, by = 0;
  // A quarter of the shorter side, but at least 1: a 40 x 30 level is searched up to 7 pixels
  // away.
  const int32_t reach = (W < H ? W : H) / 4 > 1 ? (W < H ? W : H) / 4 : 1;
  for (int32_t d = 1; d <= reach; ++d) {
    for (int32_t k = 0; k < 8 * d; ++k) {
      int32_t ex, ey;
      kvx_match_ringOffset(d, k, &ex, &ey);
      const int32_t v = coarseDifference(curCoarsest, b, ox + ex, oy + ey, none);
      // Only a strictly smaller difference wins, so among equal offsets the one met first is kept,
      // and the prediction itself comes before them all.
      if (v < best) {
        best = v;
        bx = ex;
        by = ey;
      }
    }
    // Stops after the first ring that brings no improvement: a best offset on ring 2 makes ring 3
    // run, and if ring 3 finds nothing better the search ends.
    if (bx > -d && bx < d && by > -d && by < d) break;
  }
  if (best >= ind->ratioBound) {
    ind->failure |= 1;  // no displacement left enough of the two images to compare
    return KVX_QNL_OK;
  }
  // The shift must improve on the prediction's own difference by the acceptance share (Q15):
  // against a flat or unrelated image every offset differs alike, and the prediction stays.
  if (((int64_t)atPrediction - best) * 32768 < (int64_t)ind->acceptance * atPrediction)
    return KVX_QNL_OK;
  // Passes only the correction bx, by, since ox and oy are already part of mvec. An offset of -2
  // pixels becomes -65536 in Q15.
  return kvx_qnl_MvecDetectMulti2_Mvec_shiftF32(mvec, mvec, (int32_t)((uint32_t)bx << 15),
                                                (int32_t)((uint32_t)by << 15));
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_featPntMatching(
    MvecDetectMulti2_Individual* ind, const MatchingFeatPntList* matchingLists,
    MvecDetectMulti2_Mvec* mvec, int32_t L) {
  if (ind == nullptr || matchingLists == nullptr || mvec == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ind->levels == nullptr || ind->params == nullptr) return KVX_QNL_ERROR_STATE;
  if (L < 0 || L >= ind->levelNum) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = KVX_QNL_OK;
  // mvec moves one level per call, even when the list is empty, so calls must go down through the
  // levels without skipping or repeating one.
  if (L < ind->levelNum - 1) {
    r = kvx_qnl_MvecDetectMulti2_Mvec_upscale(mvec, mvec);
    if (r != KVX_QNL_OK) return r;
  }
  FeatPntList* list = &ind->lists[L];
  if (list->count == 0) return KVX_QNL_OK;
  const Image* im = &ind->levels[L];
  // Set to this level's size before trans is used for its points.
  kvx_qnl_MvecDetectMulti2_Mvec_setLensImageSize(mvec, im->width, im->height);
  r = kvx_qnl_MvecDetectMulti2_Matching_setImage(&ind->matching, im);
  if (r != KVX_QNL_OK) return r;
  const MatchingFeatPntList* blocks = &matchingLists[L];
  // Keeps room for the search range plus half a block around the predicted position: with 4 and 3
  // the margin is 7, and in a 100-wide level px may be 7 to 92.
  const int32_t margin = ind->params->halfSearchSize + ind->params->halfBlockMatchSize;
  for (int32_t k = 0; k < list->count; ++k) {
    FeatPnt* pt = &list->entries[k];
    // Written before any test, so each way of skipping the point leaves it marked as unmatched.
    pt->mx = pt->my = KVX_QNL_FEATPNT_UNMATCHED;
    // Point k belongs to block k, so the list must keep the order it had when the blocks were
    // made.
    if (k >= blocks->count) continue;
    // The integer mapping takes whole pixels: the Q15 point rounded.
    const int32_t x = (int32_t)(((int64_t)pt->x + 16384) >> 15);
    const int32_t y = (int32_t)(((int64_t)pt->y + 16384) >> 15);
    int32_t px, py;
    const KvxResult t = mvec->trans(mvec, &px, &py, x, y);
    r |= t;
    // The status is tested first, so px and py are not read after a failed mapping. Such a failure
    // is kept in r, but the remaining points are still tried.
    if (t != KVX_QNL_OK || px < margin || py < margin || px >= im->width - margin ||
        py >= im->height - margin)
      continue;
    // The rounded prediction is stored as the match before the matcher runs, which gets its
    // starting position through pt.
    pt->mx = (int32_t)((uint32_t)px << 15);
    pt->my = (int32_t)((uint32_t)py << 15);
    r |= kvx_qnl_MvecDetectMulti2_Matching_process(&ind->matching, &blocks->entries[k], pt);
  }
  return r;
}

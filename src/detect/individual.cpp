#include "detect/individual.h"

#include "base/pelkernel.h"
#include "detect/lumareduce.h"
#include "image/lumashrink.h"

namespace {

// Heap bytes of one block of n bytes, header and alignment included.
int64_t blockBytes(int64_t n) { return n <= 0 ? 0 : ((n + 8 + 15) & ~(int64_t)15); }

// Level 0 size from the region and ratio; each next level ((w - 2) >> 1, (h - 2) >> 1).
void levelSize(int32_t w0, int32_t h0, int32_t level, int32_t* w, int32_t* h) {
  for (int32_t i = 0; i < level; ++i) {
    w0 = (w0 - 2) >> 1;
    h0 = (h0 - 2) >> 1;
    if (w0 < 0) w0 = 0;
    if (h0 < 0) h0 = 0;
  }
  *w = w0;
  *h = h0;
}

int32_t ratioOf(const MvecDetectMulti2_Params* p) {
  return p == nullptr || p->shrinkRatio < 1 ? 1 : p->shrinkRatio;
}

// Region of the parameters within a width x height frame; empty = the whole frame.
Rectangle regionOf(const MvecDetectMulti2_Params* p, int32_t w, int32_t h) {
  if (p == nullptr || p->regionLeft >= p->regionRight || p->regionTop >= p->regionBottom)
    return Rectangle{0, 0, w, h};
  return Rectangle{p->regionLeft, p->regionTop, p->regionRight, p->regionBottom};
}

struct ReduceArgs {
  Image* dst;
  const Image* src;
  int32_t simple;
};

// Item i of n reduces its share of dst's rows over the full width.
uint32_t reduceItem(ReduceArgs* a, int32_t i, PelContext* ctx) {
  if (a->dst->width < 1 || a->dst->height < 1) return 0;  // a level too small to hold pixels
  const int32_t n = ctx != nullptr && ctx->count > 0 ? ctx->count : 1;
  const int64_t h = a->dst->height;
  Rectangle rows = {0, (int32_t)((h * i) / n), a->dst->width, (int32_t)((h * (i + 1)) / n)};
  return a->simple ? kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple(a->dst, a->src, &rows)
                   : kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(a->dst, a->src, &rows);
}
KVX_PEL_ITEMS_KERNEL_OR(kReduceKernel, ReduceArgs, reduceItem);

KvxResult toLevel0(MvecDetectMulti2_Individual* ind, const Image* image) {
  if (ind == nullptr || image == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ind->levels == nullptr || ind->params == nullptr) return KVX_QNL_ERROR_STATE;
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
  if (p->distortionCorrection != nullptr) r = p->distortionCorrection(p->lensContext, &ind->levels[0]);
  return r;
}

}  // namespace

KVX_API int32_t kvx_qnl_MvecDetectMulti2_Individual_getBufferSize(
    const MvecDetectMulti2_Params* params, int32_t width, int32_t height, int32_t ratio,
    int32_t levels, int32_t, int32_t, int32_t maxFeatPntsNum) {
  if (width < 0 || height < 0 || levels < 1 || levels > KVX_QNL_INDIVIDUAL_MAX_LEVELS ||
      maxFeatPntsNum < 0)
    return -1;
  if (ratio < 1) ratio = 1;
  const Rectangle g = regionOf(params, width, height);
  const int32_t w0 = (g.right - g.left) / ratio, h0 = (g.bottom - g.top) / ratio;
  int64_t total = blockBytes((int64_t)levels * sizeof(Image)) +
                  blockBytes((int64_t)levels * sizeof(FeatPntList)) +
                  blockBytes((int64_t)levels * sizeof(FeatPntExtraction)) + 128;
  for (int32_t L = 0; L < levels; ++L) {
    int32_t w, h;
    levelSize(w0, h0, L, &w, &h);
    total += blockBytes((int64_t)maxFeatPntsNum * sizeof(FeatPnt));
    total += blockBytes(kvx_qnl_Image_getSize(w, h, KVX_QNL_FORMAT_UINT8, KVX_QNL_SIZE_TOTAL));
  }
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
  int64_t total = 1152;
  int32_t w = w0, h = h0;
  for (int32_t L = 0; L < levels; ++L) {
    levelSize(w0, h0, L, &w, &h);
    // The extractions of all levels may hold their response image and sort copy at once.
    if (maxFeatPntsNum > 0)
      total += blockBytes(kvx_qnl_MvecDetectMulti2_getFeatImageSize(w, h, maxFeatPntsNum)) +
               blockBytes((int64_t)maxFeatPntsNum * sizeof(FeatPnt));
  }
  total += blockBytes(kvx_qnl_Image_getSize(w, h, KVX_QNL_FORMAT_UINT8, KVX_QNL_SIZE_TOTAL));
  return total > 0x7FFFFFFF ? -1 : (int32_t)total;
}

KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_Individual(MvecDetectMulti2_Individual* ind,
                                                               Env* env) {
  if (ind == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(ind, 0, sizeof(*ind));
  ind->env = env;
  kvx_qnl_construct_MvecDetectMulti2_Matching(&ind->matching);
  kvx_qnl_construct_MvecDetectMulti2_Shrink(&ind->shrink, env);
  ind->acceptance = 8192;
  ind->ratioBound = 0x40000000;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_releaseBuffers(
    MvecDetectMulti2_Individual* ind) {
  if (ind == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = KVX_QNL_OK;
  if (ind->levels != nullptr) {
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
  r |= kvx_qnl_destruct_MvecDetectMulti2_Matching(&ind->matching);
  r |= kvx_qnl_destruct_MvecDetectMulti2_Shrink(&ind->shrink);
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
  return kvx_qnl_MvecDetectMulti2_Shrink_setPel(&ind->shrink, pel);
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_init(MvecDetectMulti2_Individual* ind,
                                                          int32_t w, int32_t h,
                                                          const MvecDetectMulti2_Params* params) {
  if (ind == nullptr || params == nullptr || w < 1 || h < 1) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t levels = params->levelNum;
  if (levels < 1 || levels > KVX_QNL_INDIVIDUAL_MAX_LEVELS || params->maxFeatPntsNum < 0)
    return KVX_QNL_ERROR_ARGUMENT;
  const Rectangle g = regionOf(params, w, h);
  // A region outside the frame would make every shrink read beyond the caller's planes.
  if (g.left < 0 || g.top < 0 || g.right > w || g.bottom > h) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_MvecDetectMulti2_Individual_releaseBuffers(ind);
  if (r != KVX_QNL_OK) return r;
  ind->params = params;
  ind->width = w;
  ind->height = h;
  ind->region = g;
  ind->failure = 0;
  r = kvx_qnl_MvecDetectMulti2_Matching_init(&ind->matching, params);
  if (r != KVX_QNL_OK) return r;
  const int32_t ratio = ratioOf(params);
  kvx_qnl_MvecDetectMulti2_Shrink_setPel(&ind->shrink, ind->pel);
  kvx_qnl_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(&ind->shrink, 0);
  r = kvx_qnl_MvecDetectMulti2_Shrink_init(&ind->shrink, g.right - g.left, g.bottom - g.top, ratio);
  if (r != KVX_QNL_OK) return r;
  ind->levels = static_cast<Image*>(kvx_qnl_Heap2_malloc(ind->env, levels * sizeof(Image)));
  ind->lists = static_cast<FeatPntList*>(kvx_qnl_Heap2_malloc(ind->env, levels * sizeof(FeatPntList)));
  ind->extractions = static_cast<FeatPntExtraction*>(
      kvx_qnl_Heap2_malloc(ind->env, levels * sizeof(FeatPntExtraction)));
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
  for (int32_t L = 0; L < levels; ++L) {
    kvx_qnl_construct_Image(&ind->levels[L], ind->env);
    kvx_qnl_construct_Image(&ind->extractions[L].featImage, ind->env);
    ind->lists[L].entries = nullptr;
    ind->lists[L].count = ind->lists[L].capacity = 0;
    ind->lists[L].env = ind->env;
  }
  ind->levelNum = levels;
  const int32_t w0 = (g.right - g.left) / ratio, h0 = (g.bottom - g.top) / ratio;
  for (int32_t L = 0; L < levels && r == KVX_QNL_OK; ++L) {
    int32_t lw, lh;
    levelSize(w0, h0, L, &lw, &lh);
    r = kvx_qnl_Image_init(&ind->levels[L], lw, lh, nullptr, KVX_QNL_FORMAT_UINT8);
    if (r == KVX_QNL_OK && ind->levels[L].p0 == nullptr && lw > 0 && lh > 0) r = KVX_QNL_ERROR_MEMORY;
    if (r == KVX_QNL_OK) r = kvx_qnl_construct_FeatPntList(&ind->lists[L], params->maxFeatPntsNum, ind->env);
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
  for (int32_t L = 1; L < ind->levelNum; ++L) {
    r = kvx_qnl_ImageUint8_shrink2ForMvecDetect(&ind->levels[L], &ind->levels[L - 1]);
    if (r != KVX_QNL_OK) return r;
  }
  if (ind->params->coarsestMatching) {
    Image* c = &ind->levels[ind->levelNum - 1];
    r = kvx_qnl_ImageUint8_calcLocalY(c, c);
  }
  return r;
}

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
  for (int32_t L = 0; L < n; ++L) {
    if (L > 0) {
      reduce[L] = {&ind->levels[L], &ind->levels[L - 1], p->simpleShrink2 ? 1 : 0};
      const int64_t pixels = (int64_t)ind->levels[L].width * ind->levels[L].height;
      int64_t items = pixels < 103700 ? 1 : pixels / KVX_QNL_INDIVIDUAL_REDUCE_ITEM_PIXELS;
      if (items > 256) items = 256;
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
      const uint32_t* wait = L > 0 && reduced[L] != 0 ? &reduced[L] : nullptr;
      r |= kvx_qnl_MvecDetectMulti2_calcFeatPntListWithPel(ex, ind->pel, wait != nullptr ? 1 : 0,
                                                           wait, &done, ev);
      const uint32_t queued[3] = {ev[0], ev[1], done};
      for (uint32_t e : queued)
        if (e != 0) events[eventCount++] = e;
    } else {
      kvx_qnl_FeatPntList_init(&ind->lists[L]);
    }
  }
  if (eventCount > 0) {
    r |= kvx_qnl_Pel_waitForEvents(ind->pel, eventCount, events);
    for (int32_t i = 0; i < eventCount; ++i) {
      uint32_t result = 0;
      r |= kvx_qnl_Pel_getEventInfo(ind->pel, events[i], 0, &result);
      r |= result;
      r |= kvx_qnl_Pel_releaseEvent(ind->pel, events[i]);
    }
  }
  if (r != KVX_QNL_OK) return r;
  if (p->coarsestMatching) {
    Image* c = &ind->levels[n - 1];
    r = kvx_qnl_ImageUint8_calcLocalY(c, c);
    if (r != KVX_QNL_OK) return r;
  }
  if (matchingLists != nullptr)
    for (int32_t L = 0; L < n; ++L) {
      if (ind->lists[L].count == 0) {
        matchingLists[L].count = 0;
        continue;
      }
      r = kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_set(&matchingLists[L], &ind->levels[L],
                                                           &ind->lists[L]);
      if (r != KVX_QNL_OK) return r;
    }
  return KVX_QNL_OK;
}

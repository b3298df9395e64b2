// MvecDetectMulti2_Individual: one frame kept by the motion detector: its 8-bit luma pyramid,
// one feature-point list per level, the block matcher that searches it, and a failure word.
#ifndef KVX_QNL_DETECT_INDIVIDUAL_H
#define KVX_QNL_DETECT_INDIVIDUAL_H

#include <stdint.h>

#include "base/pel.h"
#include "detect/detmvec.h"
#include "detect/detparams.h"
#include "detect/detshrink.h"
#include "detect/featpnt.h"
#include "detect/featpntlist.h"
#include "detect/matching.h"

// Most pyramid levels a frame may have (one per halving of a side of at most 2^31 pixels).
#define KVX_QNL_INDIVIDUAL_MAX_LEVELS 32
// Pixels per row item of the 2:1 reduction.
#define KVX_QNL_INDIVIDUAL_REDUCE_ITEM_PIXELS 103680

struct MvecDetectMulti2_Individual {
  Env* env;
  MvecDetectMulti2_Matching matching;
  MvecDetectMulti2_Shrink shrink;
  const MvecDetectMulti2_Params* params;
  int32_t width;   // input frame
  int32_t height;
  Rectangle region;  // part of the frame reduced into level 0
  int32_t levelNum;
  Image* levels;      // levelNum UINT8 images, level 0 finest
  FeatPntList* lists;  // levelNum lists of capacity maxFeatPntsNum
  int32_t acceptance;  // coarsest-search acceptance, Q15
  int32_t ratioBound;
  uint32_t failure;
  Pel* pel;
  FeatPntExtraction* extractions;  // one per level, used while the current frame is processed
  // The coarsest level before its local luminance: sized at init, so that the per-slot items
  // that build earlier frames' pyramids concurrently take nothing from the heap.
  Image coarsestCopy;
};

// Heap bytes init takes for a width x height frame (the region of params when it is set) with
// that many levels; the matcher takes none of its own.
KVX_API int32_t kvx_qnl_MvecDetectMulti2_Individual_getBufferSize(
    const MvecDetectMulti2_Params* params, int32_t width, int32_t height, int32_t ratio,
    int32_t levels, int32_t halfSearch, int32_t halfBlock, int32_t maxFeatPntsNum);
// Heap bytes processCurImage takes while it runs: the response images and the sort copies of
// every level's extraction.
KVX_API int32_t kvx_qnl_MvecDetectMulti2_Individual_getBufferSizeTemporal(
    const MvecDetectMulti2_Params* params, int32_t width, int32_t height, int32_t ratio,
    int32_t levels, int32_t maxFeatPntsNum);
KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_Individual(MvecDetectMulti2_Individual* ind,
                                                               Env* env);
KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_Individual(MvecDetectMulti2_Individual* ind);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_releaseBuffers(
    MvecDetectMulti2_Individual* ind);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_setPel(MvecDetectMulti2_Individual* ind,
                                                            Pel* pel);
// Sizes everything for a width x height frame and the parameters (levelNum levels, at least 1
// and at most 32); a region that is empty becomes the whole frame, one that leaves it is refused.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_init(MvecDetectMulti2_Individual* ind,
                                                          int32_t w, int32_t h,
                                                          const MvecDetectMulti2_Params* params);
// The whole pyramid of an earlier frame: level 0, the distortion hook, the 2:1 levels, and the
// coarsest level as local luminance when coarsest matching is on.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_setBaseImage(MvecDetectMulti2_Individual* ind,
                                                                  const Image* image);
// Level 0 of the current frame and the distortion hook.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_setCurImage(MvecDetectMulti2_Individual* ind,
                                                                 const Image* image);
// Levels 1.. of the current frame and the feature points of each level, overlapped on the Pel;
// then each level's matching blocks into matchingLists (levelNum lists, or null). The lists
// keep their points in Q15 pixels of the level, like every point list of the detector.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_processCurImage(
    MvecDetectMulti2_Individual* ind, MatchingFeatPntList* matchingLists);
// Start of one earlier frame's matching: *mvec, the prediction from the current frame into this
// one at level 0, becomes a prediction at the coarsest level. With coarsest matching on, a
// whole-image search of the current coarsest image (curCoarsest) against this frame's refines
// it by a whole-pixel shift and *start is the level below the coarsest; a search that can
// compare nothing sets bit 1 of the failure word. Otherwise *start is the coarsest level.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_prepareFeatPntMatching(
    MvecDetectMulti2_Individual* ind, const Image* curCoarsest, MvecDetectMulti2_Mvec* mvec,
    int32_t* start);
// Matches the points of this frame's level-L list (a copy of the current frame's, Q15) into
// this frame's level-L image: *mvec is first carried one level finer unless L is the coarsest
// level; each point's rounded prediction seeds the block search with the current frame's block
// of matchingLists[L]. A prediction closer than halfSearch + halfBlock to the border, or a
// point with no block, stays unmatched.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Individual_featPntMatching(
    MvecDetectMulti2_Individual* ind, const MatchingFeatPntList* matchingLists,
    MvecDetectMulti2_Mvec* mvec, int32_t L);

#endif

// Block matching of feature points: the current frame's block around each point, and the
// search that refines a predicted match of the point in an earlier frame around the prediction
// (spiral over whole-pixel offsets, zero-mean or plain sums of absolute differences, parabolic
// subpixel refinement).
#ifndef KVX_QNL_DETECT_MATCHING_H
#define KVX_QNL_DETECT_MATCHING_H

#include <stdint.h>

#include "base/env.h"
#include "detect/detparams.h"
#include "detect/featpntlist.h"
#include "image/image.h"

#define KVX_QNL_MATCH_MAX_HALF_BLOCK 3
#define KVX_QNL_MATCH_MAX_HALF_SEARCH 8
#define KVX_QNL_MATCH_MAX_BLOCK (2 * KVX_QNL_MATCH_MAX_HALF_BLOCK + 1)
#define KVX_QNL_MATCH_MAX_OFFSETS (2 * KVX_QNL_MATCH_MAX_HALF_SEARCH + 1)
#define KVX_QNL_MATCH_MAX_PATCH \
  (2 * (KVX_QNL_MATCH_MAX_HALF_SEARCH + KVX_QNL_MATCH_MAX_HALF_BLOCK) + 1)

// The current frame's block around one point (row-major, side 2 * halfBlock + 1), its pixel
// sum, and whether subpixel refinement applies (the block lay inside the image and is not flat).
// Offset k (0 .. 8d - 1) of the square ring at distance d around the centre, in the order of
// the spiral searches: top row left to right, right column down, bottom row right to left,
// left column up.
static inline void kvx_match_ringOffset(int32_t d, int32_t k, int32_t* dx, int32_t* dy) {
  if (k < 2 * d) { *dx = -d + k; *dy = -d; }
  else if (k < 4 * d) { *dx = d; *dy = -d + (k - 2 * d); }
  else if (k < 6 * d) { *dx = d - (k - 4 * d); *dy = d; }
  else { *dx = -d; *dy = d - (k - 6 * d); }
}

struct MatchingFeatPnt {
  uint8_t block[KVX_QNL_MATCH_MAX_BLOCK * KVX_QNL_MATCH_MAX_BLOCK];
  uint8_t reserved[3];
  int32_t blockSum;
  int32_t subpixel;
};

struct MatchingFeatPntList {
  MatchingFeatPnt* entries;
  int32_t capacity;
  int32_t count;
  Env* env;
  const MvecDetectMulti2_Params* params;
};

struct MvecDetectMulti2_Matching;

// Kernels chosen by the block size: the difference of the block and the patch at a search
// offset, the box sums of the patch, and the Q15 subpixel offset around a whole-pixel offset.
typedef KvxResult (*MatchingSadFn)(const MvecDetectMulti2_Matching* m, const MatchingFeatPnt* f,
                                   int32_t dx, int32_t dy, int32_t* sad);
typedef KvxResult (*MatchingPrepareFn)(MvecDetectMulti2_Matching* m, const MatchingFeatPnt* f);
typedef KvxResult (*MatchingSubpixelFn)(const MvecDetectMulti2_Matching* m,
                                        const MatchingFeatPnt* f, int32_t dx, int32_t dy,
                                        int32_t* ox, int32_t* oy);

struct MvecDetectMulti2_Matching {
  const Image* image;  // the image searched
  // The patch of the searched image around the rounded prediction, side 2 (hs + hb) + 1.
  uint8_t patch[KVX_QNL_MATCH_MAX_PATCH * KVX_QNL_MATCH_MAX_PATCH];
  // Box sums of the patch's blocks, one per search offset, row-major with side 2 hs + 1.
  uint16_t boxSums[KVX_QNL_MATCH_MAX_OFFSETS * KVX_QNL_MATCH_MAX_OFFSETS];
  MatchingSadFn sadAtOffset;
  MatchingPrepareFn prepare;
  MatchingSubpixelFn subpixel;
  const MvecDetectMulti2_Params* params;
  int32_t halfSearch;  // taken from the parameters by init
  int32_t halfBlock;
  int32_t zeroMean;    // the difference of the current search compares zero-mean blocks
};

KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_Matching(MvecDetectMulti2_Matching* m);
KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_Matching(MvecDetectMulti2_Matching* m);
// halfBlock 2 selects the 5x5 kernels, 3 the 7x7 ones, anything else 0x80000010; a half search
// outside 0..8 gives 0x80000001.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_init(MvecDetectMulti2_Matching* m,
                                                        const MvecDetectMulti2_Params* params);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_setImage(MvecDetectMulti2_Matching* m,
                                                            const Image* image);
// Refines the predicted match (mx, my) of featPnt in the searched image. A prediction whose
// search patch leaves the image is marked unmatched without reading; so is a point whose
// subpixel offset reaches one pixel. No image set gives 0x80000002.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_process(MvecDetectMulti2_Matching* m,
                                                           const MatchingFeatPnt* mfp,
                                                           FeatPnt* featPnt);

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_sadAtOffset5(const MvecDetectMulti2_Matching* m,
                                                                const MatchingFeatPnt* f,
                                                                int32_t dx, int32_t dy,
                                                                int32_t* sad);
// The 5 x 5 difference by its scalar reference or its NEON form (the one sadAtOffset5 runs);
// both give the same sums.
KvxResult kvx_match_sadAt5(const MvecDetectMulti2_Matching* m, const MatchingFeatPnt* f,
                           int32_t dx, int32_t dy, int32_t* sad, bool neon);
// The 5 x 5 box sums of the patch by the scalar reference or the NEON form (prepare5's).
KvxResult kvx_match_prepare5(MvecDetectMulti2_Matching* m, bool neon);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_sadAtOffset7(const MvecDetectMulti2_Matching* m,
                                                                const MatchingFeatPnt* f,
                                                                int32_t dx, int32_t dy,
                                                                int32_t* sad);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_prepare5(MvecDetectMulti2_Matching* m,
                                                            const MatchingFeatPnt* f);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_prepare7(MvecDetectMulti2_Matching* m,
                                                            const MatchingFeatPnt* f);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_subpixel5(const MvecDetectMulti2_Matching* m,
                                                             const MatchingFeatPnt* f, int32_t dx,
                                                             int32_t dy, int32_t* ox, int32_t* oy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_subpixel7(const MvecDetectMulti2_Matching* m,
                                                             const MatchingFeatPnt* f, int32_t dx,
                                                             int32_t dy, int32_t* ox, int32_t* oy);

// Heap bytes of a list of maxFeatPntsNum entries (the block size does not change them).
KVX_API int32_t kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_getBufferSize(int32_t halfBlock,
                                                                         int32_t maxFeatPntsNum);
KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_MatchingFeatPntList(
    MatchingFeatPntList* list, Env* env);
KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_MatchingFeatPntList(MatchingFeatPntList* list);
// Allocates maxFeatPntsNum entries for the block size of the parameters.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_init(
    MatchingFeatPntList* list, const MvecDetectMulti2_Params* params);
// Entry k takes the block of image around point k of featPnts (whole-pixel x, y); pixels
// beyond the image repeat its border and clear the entry's subpixel flag.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_set(MatchingFeatPntList* list,
                                                                  const Image* image,
                                                                  const FeatPntList* featPnts);

#endif

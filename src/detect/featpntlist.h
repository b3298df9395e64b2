// FeatPntList: the bounded list of feature points of one pyramid level of the motion detector.
#ifndef KVX_QNL_DETECT_FEATPNTLIST_H
#define KVX_QNL_DETECT_FEATPNTLIST_H

#include <stdint.h>

#include "base/env.h"
#include "image/image.h"

// A point's match coordinate when it has none (in both words).
#define KVX_QNL_FEATPNT_UNMATCHED ((int32_t)0xE0000000u)

// One feature point: its selection block, the point and its match in Q15 pixels of the level,
// strength and weight 0..255.
struct FeatPnt {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t x;
  int32_t y;
  int32_t mx;
  int32_t my;
  int32_t strength;
  int32_t reserved;
  int32_t weight;
};

struct FeatPntList {
  FeatPnt* entries;
  int32_t count;
  int32_t capacity;
  Env* env;
};

// Allocates room for `capacity` points (0 or more); the list starts empty.
KVX_API KvxResult kvx_qnl_construct_FeatPntList(FeatPntList* list, int32_t capacity, Env* env);
KVX_API KvxResult kvx_qnl_destruct_FeatPntList(FeatPntList* list);
// Empties the list.
KVX_API KvxResult kvx_qnl_FeatPntList_init(FeatPntList* list);
// Appends a copy; 0x80000002 when the list is full.
KVX_API KvxResult kvx_qnl_FeatPntList_add(FeatPntList* list, const FeatPnt* featPnt);
// Appends the strongest cell of `rect` (pixels; cells are rect / step, clipped to the response
// image, format INT32) as a point; returns the new count. A zero maximum, a strength below 6
// with `check` on, or a full list give 0x80000002.
KVX_API KvxResult kvx_qnl_FeatPntList_addFeatPnt(FeatPntList* list, const Rectangle* rect,
                                               const Image* responseImage, int32_t step,
                                               int32_t check, int32_t sensitivity);
// Sorts by strength, strongest first and stable, then keeps at most `max` points.
KVX_API KvxResult kvx_qnl_FeatPntList_strip(FeatPntList* list, int32_t max);
// Replaces entry k by the points of the four quarters of its block (see the extraction); a
// block under two cells on a side, or a full list, gives 0x80000002 and no change.
KVX_API KvxResult kvx_qnl_FeatPntList_div(FeatPntList* list, int32_t k, const Image* featImage,
                                          int32_t cellSize, int32_t sensitivity);
// Copies the count and the entries; a source longer than dst's capacity copies what fits and
// returns 0x80000002.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_FeatPntList_copy(FeatPntList* dst,
                                                            const FeatPntList* src);

// Strength of a response maximum: (sensitivity * isqrt(isqrt(max))) >> 15, clamped to 0..255.
int32_t kvx_featpnt_strength(int32_t max, int32_t sensitivity);

#endif

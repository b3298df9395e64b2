// The parameter block of the motion detector. The detector owns it; its per-frame records, its
// matcher and its feature-point extraction read it through a pointer and never write it.
#ifndef KVX_QNL_DETECT_DETPARAMS_H
#define KVX_QNL_DETECT_DETPARAMS_H

#include <stdint.h>

#include "base/result.h"

struct Image;

// Heap bytes a request of n bytes occupies: the block header and the 16-byte rounding.
static inline int64_t kvx_detect_heapBytes(int64_t n) { return n <= 0 ? 0 : ((n + 8 + 15) & ~(int64_t)15); }

// Lens callbacks: a Q15 pixel (x, y) of a w x h image to a Q15 ray and back.
typedef KvxResult (*MvecDetectToRayFn)(void* ctx, int32_t* X, int32_t* Y, int32_t* Z, int32_t x,
                                       int32_t y, int32_t w, int32_t h);
typedef KvxResult (*MvecDetectFromRayFn)(void* ctx, int32_t* x, int32_t* y, int32_t X, int32_t Y,
                                         int32_t Z, int32_t w, int32_t h);
// Called on the level-0 image of every frame once it is shrunk, to correct lens distortion.
typedef KvxResult (*MvecDetectDistortionFn)(void* ctx, Image* image);

struct MvecDetectMulti2_Params {
  int32_t dof;                 // model code, 8 by default
  int32_t shrinkRatio;         // integer reduction of the input before level 0
  int32_t regionLeft;          // detection region; empty = the whole frame
  int32_t regionTop;
  int32_t regionRight;
  int32_t regionBottom;
  int32_t levelNum;            // pyramid levels; below 1 = computed at init
  int32_t halfSearchSize;      // 0..8
  int32_t halfBlockMatchSize;  // 2 (5x5 blocks) or 3 (7x7)
  int32_t featPntWindowSize;   // 3 or 4
  int32_t baseImageMatching;
  int32_t reliabilitySensitivity;  // Q15
  uint64_t outlierThresh;          // squared Q15 distance
  int32_t coarsestPixsNum;
  int32_t maxFeatPntsNum;
  int32_t reserved;
  int32_t referenceFrameUpdateInterval;
  int32_t coarsestMatching;
  int32_t adaptiveFeatPnts;
  int32_t subpixelMatching;
  int32_t simpleSad;
  int32_t simpleShrink2;
  int32_t viewAngleKind;
  double viewAngle;  // radians
  void* lensContext;
  MvecDetectDistortionFn distortionCorrection;
  MvecDetectToRayFn toRay;
  MvecDetectFromRayFn fromRay;
};

#endif

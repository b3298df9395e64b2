// MvecDetectMulti2: the image motion detector. It keeps the last n frames (2 to 16) as luma
// pyramids, matches the current frame's feature points into the n-1 earlier frames coarse to
// fine, and fits one motion model per pyramid level through that level's model adapter with a
// two-pass robust fit; it reports the motion, a reliability 0..256 and failure bits.
//
// Slot n-1 is always the current frame, slots 0..n-2 the earlier ones. toBase[i] maps a point
// of the current frame into frame i (Q15 pixels of level 0 between frames) and is the
// prediction for matching. Failure bits: 1 the coarsest-level search compared nothing, 2 low
// reliability (or nothing fitted at level 0), 4 a fit or one of its inverses was singular;
// other adapter codes are ORed in as they come. Any bit but 2 resets the predictions.
//
// Every function returns a result code; a null detector or out-pointer gives
// KVX_QNL_ERROR_ARGUMENT, a call before init KVX_QNL_ERROR_STATE. Parameters are set before
// init: the per-frame records, lists and adapters are sized from them.
#ifndef KVX_QNL_DETECT_DETECTOR_H
#define KVX_QNL_DETECT_DETECTOR_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "detect/detlsm.h"
#include "detect/detmvec.h"
#include "detect/detparams.h"
#include "detect/featpntlist.h"
#include "detect/individual.h"
#include "detect/matching.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"

#define KVX_QNL_DETECTOR_MAX_IMAGES 16

struct MvecDetectMulti2 {
  Env* env;
  int32_t width;  // input frame given to init
  int32_t height;
  int32_t imageNum;                          // n
  MvecDetectMulti2_Lsm* lsms;                // one adapter per level, level 0 finest
  MvecDetectMulti2_Individual* individuals;  // n frames, n-1 the current one
  MatchingFeatPntList* matchingLists;        // the current frame's blocks, one list per level
  MvecDetectMulti2_Params params;            // read by the records above, never written
  int32_t levelsUsed;  // levels of the arrays built by the last init
  int32_t startLevel;  // coarsest level matched in the last frame
  MvecDetectMulti2_Mvec work;           // template of the model's records, and scratch
  MvecDetectMulti2_Mvec* toBase;        // n predictions, current frame into frame i
  MvecDetectMulti2_Mvec** levelInverse;  // per level, n inverses of the last fit's motions
  MvecDetectMulti2_Mvec previousAdjacent;     // without base-image matching: the motion of the
  MvecDetectMulti2_Mvec accumulatedAdjacent;  // first frame into slot 0, before and after
  Pel* pel;
  int32_t reliability;    // 0..256
  int32_t rejectedRatio;  // Q15 share of the evaluated matches the last fit rejected
  uint32_t failureCode;
  int64_t frameCount;
  int32_t referenceCountdown;
  int32_t currentIndex;  // n-1
  FeatPntList previousFeatPnts;  // the previous frame's level-0 points with their weights
  int32_t levelZeroFitted;       // the last frame fitted level 0 (else the outputs are identity)
};

#if defined(__arm__)
static_assert(sizeof(MvecDetectMulti2) == 752, "the detector record is 752 bytes");
#endif

KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2(MvecDetectMulti2* det, Env* env);
KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2(MvecDetectMulti2* det);
// Destroys and frees everything init built; every destructor runs, their codes ORed.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_releaseBuffers(MvecDetectMulti2* det);

// Setters; an argument outside its limits gives KVX_QNL_ERROR_ARGUMENT and changes nothing.
// Flags store 1 for any non-zero argument.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setDof(MvecDetectMulti2* det, int32_t dof);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setShrinkRatio(MvecDetectMulti2* det, int32_t ratio);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setHalfSearchSize(MvecDetectMulti2* det, int32_t s);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setHalfBlockMatchSize(MvecDetectMulti2* det, int32_t b);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setFeatPntWindowSize(MvecDetectMulti2* det, int32_t w);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setBaseImageMatchingActivated(MvecDetectMulti2* det,
                                                                        int32_t on);
// Stores s * 32768 truncated toward zero; it must come out positive.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setReliabilitySensitivity(MvecDetectMulti2* det,
                                                                    double s);
// Stores (t * 32768)^2 as an unsigned squared Q15 distance (saturated; NaN refused).
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setOutlierThresh(MvecDetectMulti2* det, double t);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setCoarsestPixsNum(MvecDetectMulti2* det, int32_t n);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setMaxFeatPntsNum(MvecDetectMulti2* det, int32_t n);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setReferenceFrameUpdateInterval(MvecDetectMulti2* det,
                                                                          int32_t interval);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setCoarsestMatchingActivated(MvecDetectMulti2* det,
                                                                       int32_t on);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setAdaptiveFeatPntsActivated(MvecDetectMulti2* det,
                                                                       int32_t on);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setSubpixelMatchingActivated(MvecDetectMulti2* det,
                                                                       int32_t on);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setSimpleSadModeActivated(MvecDetectMulti2* det,
                                                                    int32_t on);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setSimpleShrink2ForMvecDetectModeActivated(
    MvecDetectMulti2* det, int32_t on);
// The field of view in degrees across the width (kind 0), the height (1) or the diagonal (2).
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setViewAngle(MvecDetectMulti2* det, double degrees,
                                                       int32_t kind);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setLensFunctions(MvecDetectMulti2* det, void* ctx,
                                                           MvecDetectToRayFn toRay,
                                                           MvecDetectFromRayFn fromRay);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setDistortionCorrectionFunction(
    MvecDetectMulti2* det, void* ctx, MvecDetectDistortionFn fn);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setPel(MvecDetectMulti2* det, Pel* pel);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_getRecommendedShrinkRatio(int32_t* ratio,
                                                                    int32_t proposed);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setTimer(MvecDetectMulti2* det, void* timer);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_drawFeatPntsInfo(MvecDetectMulti2* det, Image* image);

// Heap bytes init and addImage take for that frame size, frame count, shrink ratio and point
// budget (any region, any model code); -1 when no level count is found.
KVX_API int32_t kvx_qnl_MvecDetectMulti2_getBufferSize(int32_t width, int32_t height,
                                                      int32_t imageNum, int32_t shrinkRatio,
                                                      int32_t maxFeatPntsNum);
// Builds every buffer for width x height frames and imageNum frames (2..16; above 16
// KVX_QNL_ERROR_UNSUPPORTED). The level count and a valid region of the first init are kept
// (clipped to, and recomputed for, a smaller frame that cannot hold them).
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_init(MvecDetectMulti2* det, int32_t width,
                                               int32_t height, int32_t imageNum);
// One frame (8-bit luma, at least width x height).
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_addImage(MvecDetectMulti2* det, const Image* image);

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_getFailureCode(const MvecDetectMulti2* det,
                                                         uint32_t* code);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_getReliability(const MvecDetectMulti2* det,
                                                         int32_t* reliability);

// Seeding, input scale; null is the identity. The first two (base-image matching only, else
// KVX_QNL_ERROR_STATE) give the motion from the base frame into the coming frame, the others
// the motion from the last frame into the coming one.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setInitialMvec(MvecDetectMulti2* det,
                                                         const Mvec6F32* mvec);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setInitialMvec8Real(MvecDetectMulti2* det,
                                                              const Mvec8Real* mvec);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setInitialMvecBetweenAdjacentFrames(
    MvecDetectMulti2* det, const Mvec6F32* mvec);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(
    MvecDetectMulti2* det, const Mvec8Real* mvec);

// Results in input scale. outputMvec: the base frame into the current one (the identity after
// a frame that fitted nothing at level 0); BetweenAdjacentFrames: the previous frame into the
// current one; Previous...(k): the pair k steps back (0 = the latest), k in 0..n-2. The Mvec6F32
// forms of a projective model drop its perspective row; the Mvec8Real forms of an affine model
// extend it.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputMvec(const MvecDetectMulti2* det, Mvec6F32* out);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputMvec8Real(const MvecDetectMulti2* det,
                                                          Mvec8Real* out);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputMvecBetweenAdjacentFrames(
    const MvecDetectMulti2* det, Mvec6F32* out);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(
    const MvecDetectMulti2* det, Mvec8Real* out);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputPreviousMvecBetweenAdjacentFrames(
    const MvecDetectMulti2* det, Mvec6F32* out, int32_t k);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(
    const MvecDetectMulti2* det, Mvec8Real* out, int32_t k);
// The current frame's level-0 image.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_getShrunkImagePointer(MvecDetectMulti2* det,
                                                                Image** image);

// The per-slot Pel kernels of addImage (one item per earlier frame): the first frame's
// pyramids, the coarsest-level preparation, one level's matching.
KVX_API const PelKernel kvx_qnl_MvecDetectMulti2_setBaseImageKernel;
KVX_API const PelKernel kvx_qnl_MvecDetectMulti2_prepareFeatPntMatchingKernel;
KVX_API const PelKernel kvx_qnl_MvecDetectMulti2_featPntMatchingKernel;

#endif

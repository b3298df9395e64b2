// LocalMotion: once per frame, a mesh of local motions aligning neighbouring frames, for the
// temporal noise reduction. Recent frames are kept as luma pyramids in a ring; every level's
// grid is seeded with the global homographies between the frames and refined coarse to fine by
// the spring-mesh adjuster. kvx_qnl_LocalMotion_calcGrid hands the finest grid over at full
// resolution.
//
// Which frames a grid aligns: with two future and two past images (from the fourth frame on)
// the frames c - 1 and c - 2 before the one just added (c), with frames c and c - 3 as the
// second future and past images; in every other case frames c and c - 1. The frame pipeline
// with a delay blends exactly the pair c - 1, c - 2, and without one the pair c, c - 1.
#ifndef KVX_QNL_RENDER_LOCALMOTION_H
#define KVX_QNL_RENDER_LOCALMOTION_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"
#include "motion/mvec8real.h"
#include "render/localmotionadjuster.h"
#include "render/localmotiongrid.h"
#include "render/localmotionpyramid.h"

struct LocalMotion {
  Env* env;
  Pel* pel;
  int32_t width;
  int32_t height;
  uint32_t format;
  int32_t ready;  // 1 after a successful init
  // Motion ring: the slot at the index holds the motion from the frame before into the frame
  // just added (c - 1 -> c); the slot before it (index + 2) the one of c - 2 -> c - 1 and the
  // slot after it (index + 1) the one of c - 3 -> c - 2.
  Mvec8Real mvec[3];
  int32_t mvecIndex;
  int32_t ratio;
  int32_t levels;
  LocalMotion_PyramidImage images[4];  // the frame ring
  int32_t imageIndex;
  LocalMotion_PyramidGrid grid;
  LocalMotion_PyramidAdjuster adjuster;
  int32_t processed;
  int32_t updateRatio[6];
  int32_t averageDifference;
  LocalMotion_Params params;
  int32_t nFuture;
  int32_t nPast;
  int32_t searchResolution;  // as init latched it: the unit of the grid's offsets
};

// Sizing (pure functions; a negative finestSize stands for 640, a negative coarsestSize for 64
// and a negative searchNum for 8). Each returns -1 when the configuration is unusable: no
// pyramid level, a shrink ratio above 16, a finest size of 0, bad counts.
KVX_API int32_t kvx_qnl_LocalMotion_getBufferSize(int32_t w, int32_t h, uint32_t format,
                                                  int32_t finestSize, int32_t coarsestSize,
                                                  int32_t searchNum, int32_t nFuture,
                                                  int32_t nPast);
KVX_API int32_t kvx_qnl_LocalMotion_getBufferSizeForCalcGrid(int32_t w, int32_t h,
                                                             int32_t finestSize);
KVX_API int32_t kvx_qnl_LocalMotion_getBufferSizeForCalcRendererGrid(int32_t w, int32_t h,
                                                                     int32_t finestSize);
// Node counts and full-resolution cell size of the grid calcGrid produces.
KVX_API KvxResult kvx_qnl_LocalMotion_calcGridNum(int32_t* nx, int32_t* ny, int32_t w, int32_t h,
                                                  int32_t finestSize);
KVX_API KvxResult kvx_qnl_LocalMotion_calcGridSize(int32_t* cellW, int32_t* cellH, int32_t w,
                                                   int32_t h, int32_t finestSize);

KVX_API KvxResult kvx_qnl_construct_LocalMotion(LocalMotion* lm, Env* env);
KVX_API KvxResult kvx_qnl_destruct_LocalMotion(LocalMotion* lm);
KVX_API KvxResult kvx_qnl_LocalMotion_setPel(LocalMotion* lm, Pel* pel);

// Parameters. Sizes below 1, negative coefficients, a step count of 7 or more, block sizes other
// than 7 and 9 and search counts other than 4, 8, 12, 20 and 24 are refused with 0x80000001 and
// keep the old value. finestSize, coarsestSize, searchResolution, shrinkAccuracy, searchNum and
// the two temporal coefficients act through init; the others at the next process.
KVX_API KvxResult kvx_qnl_LocalMotion_setFinestSize(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setCoarsestSize(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setMaxIteration(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setSearchResolution(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setStepNum(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setShrinkAccuracy(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setStickToGlobalCoeff(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setFrictionCoeff(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setBlockMatchSize(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setSearchNum(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setLinearSpringCoeff(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setQuadraticSpringCoeff(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setTemporalLinearSpringCoeff(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_setTemporalQuadraticSpringCoeff(LocalMotion* lm, int32_t v);
KVX_API KvxResult kvx_qnl_LocalMotion_activateSimpleHalfBlockMatchMode(LocalMotion* lm, int32_t v);

// nFuture and nPast are 1 or 2 each.
KVX_API KvxResult kvx_qnl_LocalMotion_init(LocalMotion* lm, int32_t w, int32_t h, uint32_t format,
                                           int32_t nFuture, int32_t nPast);
KVX_API KvxResult kvx_qnl_LocalMotion_addImage(LocalMotion* lm, const Image* image);
// The motion from the previous frame into the frame just added (its points map to this frame's).
KVX_API KvxResult kvx_qnl_LocalMotion_addMvec8Real(LocalMotion* lm, const Mvec8Real* H);
// Replaces the motion added k frames back (0..2).
KVX_API KvxResult kvx_qnl_LocalMotion_replacePreviousMvec8Real(LocalMotion* lm, const Mvec8Real* H,
                                                               int32_t k);
KVX_API KvxResult kvx_qnl_LocalMotion_process(LocalMotion* lm);
// The finest grid at full resolution (positions and offsets in Q15 full-resolution pixels), its
// perimeter on the frame edges. out must have been constructed.
KVX_API KvxResult kvx_qnl_LocalMotion_calcGrid(LocalMotion* lm, LocalMotion_Grid* out);
KVX_API KvxResult kvx_qnl_LocalMotion_getUpdateRatio(LocalMotion* lm, int32_t* ratio, int32_t s);
KVX_API KvxResult kvx_qnl_LocalMotion_getAverageDifference(LocalMotion* lm, int32_t* d);
// The full-resolution warp of future (past) image k onto the grid's frame at time fraction t.
KVX_API KvxResult kvx_qnl_LocalMotion_calcRendererGridForFuture(LocalMotion* lm,
                                                                Renderer2_GridWrapper* wrapper,
                                                                int32_t k, double t);
KVX_API KvxResult kvx_qnl_LocalMotion_calcRendererGridForPast(LocalMotion* lm,
                                                              Renderer2_GridWrapper* wrapper,
                                                              int32_t k, double t);

#endif

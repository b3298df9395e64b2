// The per-level containers of the local-motion estimator: a pyramid of grids, a pyramid of
// adjusters over them, and a frame kept as a pyramid of UINT8 luma images (level 0 the finest,
// reduced from the frame; every further level 2:1 from the one before). Level sizes halve as
// (v >> 1) & ~1 in each axis.
#ifndef KVX_QNL_RENDER_LOCALMOTIONPYRAMID_H
#define KVX_QNL_RENDER_LOCALMOTIONPYRAMID_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"
#include "motion/mvec8real.h"
#include "render/localmotionadjuster.h"
#include "render/localmotiongrid.h"
#include "render/localmotionshrink.h"

struct LocalMotion_PyramidAdjuster {
  Env* env;
  Pel* pel;
  int32_t levels;
  LocalMotion_Adjuster* adjusters;
};

struct LocalMotion_PyramidGrid {
  Env* env;
  int32_t width;  // finest level
  int32_t height;
  int32_t levels;
  int32_t cellW;
  int32_t cellH;
  LocalMotion_Grid* grids;  // level 0 finest
};

struct LocalMotion_PyramidImage {
  Env* env;
  Pel* pel;
  int32_t fullWidth;
  int32_t finestWidth;
  int32_t finestHeight;
  int32_t levels;
  Image* images;  // UINT8, level 0 finest
  LocalMotion_Shrink shrink;
};

// The size of level l of a pyramid whose level 0 is v.
int32_t kvx_lmpyr_levelSize(int32_t v, int32_t l);

// Levels of a w x h pyramid down to a long side of coarsestSize; 0 when max(w, h) is already
// below it. A coarsest size below 1 is refused.
KVX_API KvxResult kvx_qnl_LocalMotion_Pyramid_calcResoNum(int32_t* n, int32_t w, int32_t h,
                                                          int32_t coarsestSize);

KVX_API int32_t kvx_qnl_LocalMotion_PyramidAdjuster_getBufferSize(int32_t w, int32_t h, int32_t n,
                                                                  int32_t cellW, int32_t cellH,
                                                                  int32_t searchNum,
                                                                  int32_t nFuture, int32_t nPast);
KVX_API KvxResult kvx_qnl_construct_LocalMotion_PyramidAdjuster(LocalMotion_PyramidAdjuster* pa,
                                                                Env* env);
KVX_API KvxResult kvx_qnl_destruct_LocalMotion_PyramidAdjuster(LocalMotion_PyramidAdjuster* pa);
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidAdjuster_setPel(LocalMotion_PyramidAdjuster* pa,
                                                             Pel* pel);
// One adjuster per level of the grid pyramid, the old ones destroyed first.
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidAdjuster_init(LocalMotion_PyramidAdjuster* pa,
                                                           LocalMotion_PyramidGrid* pg,
                                                           int32_t searchResolution,
                                                           const LocalMotion_Params* params);

KVX_API int32_t kvx_qnl_LocalMotion_PyramidGrid_getBufferSize(int32_t w, int32_t h, int32_t n,
                                                              int32_t cellW, int32_t cellH);
KVX_API KvxResult kvx_qnl_construct_LocalMotion_PyramidGrid(LocalMotion_PyramidGrid* pg, Env* env);
KVX_API KvxResult kvx_qnl_destruct_LocalMotion_PyramidGrid(LocalMotion_PyramidGrid* pg);
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidGrid_init(LocalMotion_PyramidGrid* pg, int32_t w,
                                                       int32_t h, int32_t n, int32_t cellW,
                                                       int32_t cellH);
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidGrid_copy(LocalMotion_PyramidGrid* dst,
                                                       const LocalMotion_PyramidGrid* src);
// Seeds every level from the full-resolution homographies, r full-resolution pixels per level-0
// pixel: translations divided and perspective terms multiplied by r, then by 2 per level.
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidGrid_setGlobalMotion(LocalMotion_PyramidGrid* pg,
                                                                  const Mvec8Real* previous,
                                                                  const Mvec8Real* current,
                                                                  const Mvec8Real* next, int32_t r);

// Heap bytes of init with the same arguments (-1 for unusable ones).
KVX_API int32_t kvx_qnl_LocalMotion_PyramidImage_getBufferSize(int32_t w, int32_t h, int32_t r,
                                                               int32_t finestW, int32_t finestH,
                                                               int32_t n);
KVX_API KvxResult kvx_qnl_construct_LocalMotion_PyramidImage(LocalMotion_PyramidImage* pi,
                                                             Env* env);
KVX_API KvxResult kvx_qnl_destruct_LocalMotion_PyramidImage(LocalMotion_PyramidImage* pi);
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidImage_setPel(LocalMotion_PyramidImage* pi, Pel* pel);
// n level images for w x h frames reduced by r to finestW x finestH (which r times must fit the
// frame); the shrink is sized for exactly the finest level. n = 0 releases everything.
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidImage_init(LocalMotion_PyramidImage* pi, int32_t w,
                                                        int32_t h, int32_t r, int32_t finestW,
                                                        int32_t finestH, int32_t n);
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidImage_setImage(LocalMotion_PyramidImage* pi,
                                                            const Image* frame);
KVX_API KvxResult kvx_qnl_LocalMotion_PyramidImage_swap(LocalMotion_PyramidImage* a,
                                                        LocalMotion_PyramidImage* b);

#endif

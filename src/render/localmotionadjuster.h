// LocalMotion_Adjuster: refines the node offsets of one pyramid level's grid by a discrete
// search on a spring mesh. Each round warps the neighbouring frames of the level onto the grid's
// frame through the current mesh (renderer kernels enqueued on the Pel), measures a block
// difference for every node and candidate move, and moves each active node to the candidate of
// least energy: difference plus spatial spring, temporal spring, friction and stick-to-global
// terms. Future image j is displaced by +(2j + 1) moves, past image j by -(2j + 1).
#ifndef KVX_QNL_RENDER_LOCALMOTIONADJUSTER_H
#define KVX_QNL_RENDER_LOCALMOTIONADJUSTER_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"
#include "render/localmotiongrid.h"
#include "render/renderer2.h"

// The estimator's parameters, in the order of its parameter table. The adjusters read the block
// of their LocalMotion by address.
struct LocalMotion_Params {
  int32_t finestSize;
  int32_t coarsestSize;
  int32_t maxIteration;
  int32_t searchResolution;  // Q15 level pixels per search step
  int32_t stepNum;
  int32_t shrinkAccuracy;
  int32_t stickToGlobalCoeff;
  int32_t frictionCoeff;
  int32_t blockMatchSize;
  int32_t searchNum;
  int32_t linearSpringCoeff;
  int32_t quadraticSpringCoeff;
  int32_t temporalLinearSpringCoeff;
  int32_t temporalQuadraticSpringCoeff;
  int32_t simpleHalfBlockMatchMode;  // fractional moves rounded to whole pixels
};

#define KVX_QNL_LOCALMOTION_MAX_CANDIDATES 25

struct LocalMotion_Adjuster {
  Env* env;
  Pel* pel;
  int32_t searchResolution;
  int32_t reserved;
  Renderer2 renderer;  // no Pel of its own: the adjuster enqueues its kernel
  Image warped[4];     // future 0, future 1, past 0, past 1 warped onto the grid's frame
  const Image* futureList[2];
  const Image* pastList[2];
  int32_t nFuture;
  int32_t nPast;
  Renderer2_GridWrapper wrappers[4];
  Image cost[KVX_QNL_LOCALMOTION_MAX_CANDIDATES];  // INT32 nx x ny, one per candidate move
  Image movedMask;                                 // UINT8 nx x ny: 255 moved in the last round
  Image activeMask;                                // UINT8 nx x ny: 255 searched in this round
  LocalMotion_Grid* grid;                          // the level's grid (not owned)
  LocalMotion_Grid work;      // the grid as the round started: every read of the round uses it
  LocalMotion_Grid prevGrid;  // the grid of the step before, for the temporal terms
  int32_t halfBlockW;
  int32_t halfBlockH;
  int32_t temporal;  // temporal terms on (latched at init)
  int32_t round;
  const LocalMotion_Params* params;
  // Settings that decide what init allocates, latched there: the cost maps of searchNum + 1
  // candidates and the previous grid of the temporal terms.
  int32_t searchNum;
  int32_t temporalLinear;
  int32_t temporalQuadratic;
};

#if defined(__arm__)
// The pyramid's size query allows 1800 bytes of record per level.
static_assert(sizeof(LocalMotion_Adjuster) <= 1800, "an adjuster record fits its level's share");
#endif

// Heap bytes of one level of w x h with the cell size and search count (-1 for unusable sizes).
KVX_API int32_t kvx_qnl_LocalMotion_Adjuster_getBufferSize(int32_t w, int32_t h, int32_t cellW,
                                                           int32_t cellH, int32_t searchNum);
KVX_API KvxResult kvx_qnl_construct_LocalMotion_Adjuster(LocalMotion_Adjuster* adj, Env* env);
KVX_API KvxResult kvx_qnl_destruct_LocalMotion_Adjuster(LocalMotion_Adjuster* adj);
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_setPel(LocalMotion_Adjuster* adj, Pel* pel);
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_init(LocalMotion_Adjuster* adj,
                                                    LocalMotion_Grid* grid,
                                                    int32_t searchResolution,
                                                    const LocalMotion_Params* params);
// The level images of this frame: 1 or 2 future and 1 or 2 past UINT8 images of the grid's size.
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_preprocess(LocalMotion_Adjuster* adj,
                                                          const Image* const* futureList,
                                                          const Image* const* pastList,
                                                          int32_t nFuture, int32_t nPast);
// One round of moves of `step` search steps; moved nodes and the average difference (x32 per
// pixel of the interior cells) are returned.
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_process(LocalMotion_Adjuster* adj, int32_t step,
                                                       int32_t* moved, int32_t* averageDifference);
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_postprocess(LocalMotion_Adjuster* adj);

// The block difference of one node and candidate, scalar reference and NEON; both return the
// same sum, or -1 when a block read would leave a warped image. (cx, cy) is the block centre,
// d[j] the Q15 displacement (x, y) of warped image j.
int32_t kvx_lmadj_blockCost(const LocalMotion_Adjuster* adj, int32_t cx, int32_t cy,
                            const int64_t (*d)[2], bool neon);

#endif

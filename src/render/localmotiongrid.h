// LocalMotion_Grid: the mesh that carries local motion. A regular lattice of nodes over a frame
// (or one pyramid level of it), each node with its base position, its positions in the
// neighbouring frames under the global motions, and its local offset found by the spring-mesh
// estimator. The temporal denoiser reads the base positions and offsets of the full-resolution
// grid; the estimator keeps one grid per pyramid level.
//
// Also here: turning a grid into a Renderer2_GridWrapper for warping one neighbouring frame onto
// the grid's frame, and preparing such a wrapper for the renderer.
#ifndef KVX_QNL_RENDER_LOCALMOTIONGRID_H
#define KVX_QNL_RENDER_LOCALMOTIONGRID_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8real.h"
#include "render/renderer2params.h"

// Positions are Q15 pixels (1.0 = 32768). With b the base position and A the half-way motion of
// the previous homography: pt[0] = A(b) (future image 0), pt[1] = current H(A(b)) (future
// image 1), pt[2] = A^-1(b) (past image 0), pt[3] = next H^-1(A^-1(b)) (past image 1),
// pt[4] = b. The offset (ox, oy) is in search steps inside the estimator; the full-resolution
// grid of kvx_qnl_LocalMotion_calcGrid holds it in Q15 pixels.
struct LocalMotion_GridNode {
  int32_t pt[5][2];
  int32_t ox;
  int32_t oy;
};

// Nodes row-major, nx = width / cellW + 1 by ny = height / cellH + 1.
struct LocalMotion_Grid {
  Env* env;
  int32_t width;
  int32_t height;
  int32_t cellW;
  int32_t cellH;
  int32_t nx;
  int32_t ny;
  LocalMotion_GridNode* nodes;
};

#if defined(__arm__)
static_assert(sizeof(LocalMotion_GridNode) == 48, "a node is twelve words");
static_assert(sizeof(LocalMotion_Grid) == 32, "the grid record is eight words");
#endif

// The largest frame side a grid takes: its positions in Q15 must fit 32 bits.
#define KVX_QNL_LOCALMOTION_MAX_SIDE 65535

// Heap bytes of the node array; -1 for negative sizes, cells below 1 or a size that does not fit.
KVX_API int32_t kvx_qnl_LocalMotion_Grid_getBufferSize(int32_t w, int32_t h, int32_t cellW,
                                                       int32_t cellH);
// Heap bytes of a Renderer2_GridWrapper of the same node counts.
KVX_API int32_t kvx_qnl_LocalMotion_Grid_getBufferSizeForCalcRendererGrid(int32_t w, int32_t h,
                                                                          int32_t cellW,
                                                                          int32_t cellH);
KVX_API KvxResult kvx_qnl_construct_LocalMotion_Grid(LocalMotion_Grid* grid, Env* env);
KVX_API KvxResult kvx_qnl_destruct_LocalMotion_Grid(LocalMotion_Grid* grid);
// The identity grid: node (i, j) at (min(i * cellW, w), min(j * cellH, h)), the last column at w
// and the last row at h, all five positions equal, offsets 0. A failed allocation leaves the
// grid empty (no nodes).
KVX_API KvxResult kvx_qnl_LocalMotion_Grid_init(LocalMotion_Grid* grid, int32_t w, int32_t h,
                                                int32_t cellW, int32_t cellH);
KVX_API KvxResult kvx_qnl_LocalMotion_Grid_copy(LocalMotion_Grid* dst, const LocalMotion_Grid* src);
// Positions 0 to 3 of every node from its base position and the three homographies (in this
// grid's pixels); offsets cleared. A previous homography whose h22 is (nearly) zero gives
// KVX_QNL_ERROR_FAILED before anything changes.
KVX_API KvxResult kvx_qnl_LocalMotion_Grid_setGlobalMotion(LocalMotion_Grid* grid,
                                                           const Mvec8Real* previous,
                                                           const Mvec8Real* current,
                                                           const Mvec8Real* next);
// Carries the offsets of the coarser grid src to the next finer grid dst (bilinear, doubled).
KVX_API KvxResult kvx_qnl_LocalMotion_Grid_upscale(LocalMotion_Grid* dst,
                                                   const LocalMotion_Grid* src);
// Snaps the outer ring of base positions onto the frame edges, carrying the other positions
// along; offsets unchanged.
KVX_API KvxResult kvx_qnl_LocalMotion_Grid_adjustPerimeter(LocalMotion_Grid* grid);
// The mesh that warps future (past) image k (0 or 1) onto the grid's frame at time fraction t:
// destination points at the base positions times scale, sources at the image's position of
// the node moved by (2k + 1) offsets of searchResolution Q15 pixels.
KVX_API KvxResult kvx_qnl_LocalMotion_Grid_calcRendererGridForFuture(const LocalMotion_Grid* grid,
                                                                     Renderer2_GridWrapper* wrapper,
                                                                     int32_t k, double scale,
                                                                     int32_t searchResolution,
                                                                     double t);
KVX_API KvxResult kvx_qnl_LocalMotion_Grid_calcRendererGridForPast(const LocalMotion_Grid* grid,
                                                                   Renderer2_GridWrapper* wrapper,
                                                                   int32_t k, double scale,
                                                                   int32_t searchResolution,
                                                                   double t);
// Snaps the outer ring of destination points onto the edges of a w x h frame, the sources
// carried along.
KVX_API KvxResult kvx_qnl_LocalMotion_Renderer2_GridWrapper_adjustPerimeter(
    Renderer2_GridWrapper* wrapper, int32_t w, int32_t h);
// Clamps the sources into the frame: [0, w] x [0, h] on the outer ring, 8 pixels in from the
// edges elsewhere; a NaN becomes the lower bound.
KVX_API KvxResult kvx_qnl_LocalMotion_Renderer2_GridWrapper_regulate(Renderer2_GridWrapper* wrapper,
                                                                     int32_t w, int32_t h);

#endif

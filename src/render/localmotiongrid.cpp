/*
 * Keeps a lattice of nodes over a frame, places each node in four neighbouring images through
 * homographies, and turns the result into a warp mesh. Data starts at the base position pt[4]:
 * init writes it, and setGlobalMotion derives the other four positions from it and clears the
 * offsets, so upscale, which fills offsets from a coarser lattice, has to come afterwards. The
 * renderer functions combine positions and offsets into a separate wrapper, whose edges are
 * snapped first and whose sources are clamped last. The grid owns its node array, and nx and ny
 * describe that array whenever it exists.
 */
#include "render/localmotiongrid.h"

#include <string.h>

#include "motion/fixedpoint.h"
#include "render/lmcommon.h"

using kvx_lm::blockBytes;
using kvx_lm::sizeResult;

namespace {

// Nodes of a w x h grid with the given cells, or -1 when the arguments are unusable.
int64_t nodeCount(int32_t w, int32_t h, int32_t cellW, int32_t cellH) {
  if (w < 0 || h < 0 || cellW < 1 || cellH < 1) return -1;
  // The extra node per axis closes the last cell: 100 x 50 with 16 x 16 cells gives 7 * 4 = 28
  // nodes. The product is formed in 64 bits so that callers can compare it with kMaxNodes before
  // narrowing.
  return ((int64_t)w / cellW + 1) * ((int64_t)h / cellH + 1);
}

// The node arrays a heap can hold: their bytes must fit a 32-bit request.
const int64_t kMaxNodes = INT32_MAX / (int64_t)sizeof(LocalMotion_GridNode) / 2;

KvxResult freeNodes(LocalMotion_Grid* g) {
  if (g->nodes == nullptr) return KVX_QNL_OK;
  KvxResult r = kvx_qnl_Heap2_free(g->env, g->nodes);
  // A failed free keeps the pointer and the counts, so the grid still describes its array and the
  // free can be repeated.
  if ((int32_t)r < 0) return r;
  g->nodes = nullptr;
  g->nx = 0;
  g->ny = 0;
  return KVX_QNL_OK;
}

// Replaces the node array by one of nx * ny nodes; on failure the grid has no nodes.
KvxResult allocNodes(LocalMotion_Grid* g, int32_t nx, int32_t ny) {
  // The old array goes first, so its contents are lost even when the new request fails. freeNodes
  // has zeroed the counts by then, which is what leaves a consistent empty grid on the memory
  // error.
  KvxResult r = freeNodes(g);
  if (r != KVX_QNL_OK) return r;
  g->nodes = static_cast<LocalMotion_GridNode*>(
      kvx_qnl_Heap2_malloc(g->env, (uint32_t)((int64_t)nx * ny * sizeof(LocalMotion_GridNode))));
  if (g->nodes == nullptr) return KVX_QNL_ERROR_MEMORY;
  g->nx = nx;
  g->ny = ny;
  return KVX_QNL_OK;
}

// Gate for the loops over nodes: an empty grid is a valid state, which most callers treat as
// nothing to do.
bool hasNodes(const LocalMotion_Grid* g) { return g->nodes != nullptr && g->nx > 0 && g->ny > 0; }

// Moves one axis (0 x, 1 y) of all five positions of a node by d.
void shiftNode(LocalMotion_GridNode* n, int axis, int64_t d) {
  // Shifting the base and the four derived positions by the same d keeps the global displacements
  // pt[m] - pt[4], as long as no coordinate reaches the 32-bit limits.
  for (int m = 0; m < 5; ++m) n->pt[m][axis] = kvx_lm::satAdd32(n->pt[m][axis], d);
}

// Snaps node n's base onto `edge` (Q15) along one axis.
void snap(LocalMotion_GridNode* n, int axis, int64_t edge) {
  shiftNode(n, axis, edge - n->pt[4][axis]);
}

}  // namespace

KVX_API int32_t kvx_qnl_LocalMotion_Grid_getBufferSize(int32_t w, int32_t h, int32_t cellW,
                                                       int32_t cellH) {
  int64_t n = nodeCount(w, h, cellW, cellH);
  // Tested before the multiplication by the node size; a count that passes needs at most half of
  // INT32_MAX bytes.
  if (n < 0 || n > kMaxNodes) return -1;
  return sizeResult(blockBytes(n * (int64_t)sizeof(LocalMotion_GridNode)));
}

KVX_API int32_t kvx_qnl_LocalMotion_Grid_getBufferSizeForCalcRendererGrid(int32_t w, int32_t h,
                                                                          int32_t cellW,
                                                                          int32_t cellH) {
  int64_t n = nodeCount(w, h, cellW, cellH);
  // The four arrays take 24 bytes per node against 48 for a grid node, so the same node limit is
  // enough here.
  if (n < 0 || n > kMaxNodes) return -1;
  // The wrapper's four arrays: source x and y in doubles, destination x and y in int32.
  return sizeResult(2 * blockBytes(n * (int64_t)sizeof(double)) +
                    2 * blockBytes(n * (int64_t)sizeof(int32_t)));
}

KVX_API KvxResult kvx_qnl_construct_LocalMotion_Grid(LocalMotion_Grid* grid, Env* env) {
  if (grid == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A zeroed record counts as empty, so init, copy and destruct can all follow. Constructing over
  // a grid that still owns nodes would lose the array.
  memset(grid, 0, sizeof(*grid));
  grid->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_LocalMotion_Grid(LocalMotion_Grid* grid) {
  if (grid == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // env stays in the record, so the grid can be initialised again after this.
  return freeNodes(grid);
}

KVX_API KvxResult kvx_qnl_LocalMotion_Grid_init(LocalMotion_Grid* grid, int32_t w, int32_t h,
                                                int32_t cellW, int32_t cellH) {
  if (grid == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  int64_t n = nodeCount(w, h, cellW, cellH);
  // The arguments are checked before anything is touched, so a refused call leaves the old grid
  // intact. The side limit keeps the shifts below in range: 65535 << 15 is 2147450880, just under
  // INT32_MAX.
  if (n < 0 || n > kMaxNodes || w > KVX_QNL_LOCALMOTION_MAX_SIDE ||
      h > KVX_QNL_LOCALMOTION_MAX_SIDE)
    return KVX_QNL_ERROR_ARGUMENT;
  const int32_t nx = w / cellW + 1, ny = h / cellH + 1;
  // The array is kept when the counts match, which different sizes can share: with 16 pixel cells,
  // widths 96 and 111 both give 7 columns. The loop below rewrites the nodes in either case.
  if (grid->nodes == nullptr || grid->nx != nx || grid->ny != ny) {
    KvxResult r = allocNodes(grid, nx, ny);
    if (r != KVX_QNL_OK) return r;
  }
  grid->width = w;
  grid->height = h;
  grid->cellW = cellW;
  grid->cellH = cellH;
  for (int32_t j = 0; j < ny; ++j) {
    // The last row is pulled to the frame edge, so the last cell absorbs the remainder. For h = 50
    // and cellH = 16 the rows lie at 0, 16, 32 and 50, the last cell being 18 high.
    const int32_t y = j == ny - 1 ? h : j * cellH;
    for (int32_t i = 0; i < nx; ++i) {
      const int32_t x = i == nx - 1 ? w : i * cellW;
      LocalMotion_GridNode* node = &grid->nodes[j * nx + i];
      for (int m = 0; m < 5; ++m) {
        node->pt[m][0] = x << 15;
        node->pt[m][1] = y << 15;
      }
      node->ox = 0;
      node->oy = 0;
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Grid_copy(LocalMotion_Grid* dst,
                                                const LocalMotion_Grid* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst == src) return KVX_QNL_OK;
  // An empty source empties the destination too, instead of counting as an error.
  const int64_t n = hasNodes(src) ? (int64_t)src->nx * src->ny : 0;
  if (n == 0) {
    KvxResult r = freeNodes(dst);
    if (r != KVX_QNL_OK) return r;
  } else if (dst->nodes == nullptr || (int64_t)dst->nx * dst->ny != n) {
    // Reached when the total count differs, not the shape: a 7 x 4 array can take a 4 x 7 grid
    // without a new allocation, since the counts are set again below.
    KvxResult r = allocNodes(dst, src->nx, src->ny);
    if (r != KVX_QNL_OK) return r;
  }
  dst->width = src->width;
  dst->height = src->height;
  dst->cellW = src->cellW;
  dst->cellH = src->cellH;
  dst->nx = n == 0 ? 0 : src->nx;
  dst->ny = n == 0 ? 0 : src->ny;
  // A deep copy of the nodes. dst keeps its own env, from which its array was allocated and will
  // be freed.
  if (n > 0) memcpy(dst->nodes, src->nodes, (size_t)n * sizeof(LocalMotion_GridNode));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Grid_setGlobalMotion(LocalMotion_Grid* grid,
                                                           const Mvec8Real* previous,
                                                           const Mvec8Real* current,
                                                           const Mvec8Real* next) {
  if (grid == nullptr || previous == nullptr || current == nullptr || next == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  // Dividing by p22 scales the homography to a bottom-right entry of 1 before averaging. The test
  // below also turns away NaN, through the negated comparison, and infinity, for which p22 - p22
  // is not 0.
  const double p22 = previous->h22;
  // A (nearly) vanishing p22 has no normalised half-way motion.
  if (!(p22 >= 1e-12 || p22 <= -1e-12) || p22 - p22 != 0.0) return KVX_QNL_ERROR_FAILED;
  // A = (I + P / p22) / 2.
  Mvec8Real A;
  kvx_qnl_Mvec8Real_setIdentity(&A);
  // Averaging with the identity halves the motion: for p22 = 1 and a shift h02 = 6, A keeps a
  // diagonal of 1 and gets h02 = 3.
  A.h00 = (previous->h00 / p22 + 1.0) / 2.0;
  A.h01 = previous->h01 / p22 / 2.0;
  A.h02 = previous->h02 / p22 / 2.0;
  A.h10 = previous->h10 / p22 / 2.0;
  A.h11 = (previous->h11 / p22 + 1.0) / 2.0;
  A.h12 = previous->h12 / p22 / 2.0;
  A.h20 = previous->h20 / p22 / 2.0;
  A.h21 = previous->h21 / p22 / 2.0;
  A.h22 = p22 / p22;
  Mvec8Real M[4];
  M[0] = A;
  // The factor on the right acts first, so M[1] is the half-way motion followed by current. The
  // four matrices are finished before a node is written, so an error from a product or inverse
  // leaves the nodes unchanged.
  KvxResult r = kvx_qnl_Mvec8Real_mult(&M[1], current, &A);
  if (r != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Mvec8Real_inv(&M[2], &A)) != KVX_QNL_OK) return r;
  Mvec8Real nextInv;
  if ((r = kvx_qnl_Mvec8Real_inv(&nextInv, next)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Mvec8Real_mult(&M[3], &nextInv, &M[2])) != KVX_QNL_OK) return r;
  // Tested after the matrices, so an unusable homography is reported for an empty grid as well.
  if (!hasNodes(grid)) return KVX_QNL_OK;
  const int32_t n = grid->nx * grid->ny;
  for (int32_t i = 0; i < n; ++i) {
    LocalMotion_GridNode* node = &grid->nodes[i];
    // The input is the base alone, not the earlier derived positions, so repeated calls do not
    // accumulate motion.
    const double bx = node->pt[4][0] / 32768.0, by = node->pt[4][1] / 32768.0;
    for (int m = 0; m < 4; ++m) {
      double x, y;
      r = kvx_qnl_Mvec8Real_trans2DReal(&M[m], &x, &y, bx, by);
      // A failure here stops part way: the nodes before this one already hold the new positions.
      if (r != KVX_QNL_OK) return r;
      node->pt[m][0] = kvx_lm::q15(x);
      node->pt[m][1] = kvx_lm::q15(y);
    }
    node->ox = 0;
    node->oy = 0;
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Grid_upscale(LocalMotion_Grid* dst,
                                                   const LocalMotion_Grid* src) {
  if (dst == nullptr || src == nullptr || dst == src) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasNodes(dst)) return KVX_QNL_OK;
  if (!hasNodes(src)) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t cx = src->nx - 1, cy = src->ny - 1;
  for (int32_t j = 0; j < dst->ny; ++j) {
    // The finer level has about twice the nodes per axis, so node j lies at j / 2 in the coarse
    // grid: j = 5 falls between rows 2 and 3 with fy = 1. The clamps matter for even j too, since
    // row j1 is read even when its weight is 0.
    int32_t j0 = j >> 1, j1 = (j >> 1) + 1;
    if (j0 > cy) j0 = cy;
    if (j1 > cy) j1 = cy;
    const int32_t fy = j & 1;
    for (int32_t i = 0; i < dst->nx; ++i) {
      int32_t i0 = i >> 1, i1 = (i >> 1) + 1;
      if (i0 > cx) i0 = cx;
      if (i1 > cx) i1 = cx;
      const int32_t fx = i & 1;
      const LocalMotion_GridNode& a = src->nodes[j0 * src->nx + i0];
      const LocalMotion_GridNode& b = src->nodes[j0 * src->nx + i1];
      const LocalMotion_GridNode& c = src->nodes[j1 * src->nx + i0];
      const LocalMotion_GridNode& d = src->nodes[j1 * src->nx + i1];
      // Weights (2 - f, f) per axis over 4, of the offsets doubled.
      const double w00 = (2 - fx) * (2 - fy), w01 = fx * (2 - fy), w10 = (2 - fx) * fy,
                   w11 = fx * fy;
      // The weights sum to 4, and the doubling converts to the finer level, where the same motion
      // spans twice the pixels. For fx = 1, fy = 0 and offsets 3 and 5, (2 * 3 + 2 * 5) * 2 / 4 =
      // 8, twice their mean.
      const double ox = (w00 * a.ox + w01 * b.ox + w10 * c.ox + w11 * d.ox) * 2.0 / 4.0;
      const double oy = (w00 * a.oy + w01 * b.oy + w10 * c.oy + w11 * d.oy) * 2.0 / 4.0;
      LocalMotion_GridNode* node = &dst->nodes[j * dst->nx + i];
      // Rounding acts where i and j are both odd: there the value is half the sum of four offsets,
      // elsewhere it is already whole.
      node->ox = kvx_q15::roundToInt32(ox);
      node->oy = kvx_q15::roundToInt32(oy);
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Grid_adjustPerimeter(LocalMotion_Grid* grid) {
  if (grid == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasNodes(grid)) return KVX_QNL_OK;
  const int64_t W = (int64_t)grid->width << 15, H = (int64_t)grid->height << 15;
  const int32_t nx = grid->nx, ny = grid->ny;
  for (int32_t j = 0; j < ny; ++j) {
    snap(&grid->nodes[j * nx], 0, 0);
    snap(&grid->nodes[j * nx + nx - 1], 0, W);
  }
  // Corners are visited by both loops, each of which moves a different axis, so they end on both
  // edges.
  for (int32_t i = 0; i < nx; ++i) {
    snap(&grid->nodes[i], 1, 0);
    snap(&grid->nodes[(ny - 1) * nx + i], 1, H);
  }
  return KVX_QNL_OK;
}

namespace {

// Destination and source points of every node for image pair m: sources at
// b * scale + 2 * weight * ((p * scale + sign * (2k + 1) * R * offset) / 32768 - b * scale).
KvxResult calcRendererGrid(const LocalMotion_Grid* grid, Renderer2_GridWrapper* wrapper, int32_t k,
                           double scale, int32_t searchResolution, double weight, bool past) {
  if (grid == nullptr || wrapper == nullptr || (k != 0 && k != 1)) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t nx = hasNodes(grid) ? grid->nx : 0, ny = hasNodes(grid) ? grid->ny : 0;
  // A wrapper that already fits is reused, so repeated calls for the same grid do not allocate.
  if (wrapper->nx != nx || wrapper->ny != ny || (nx > 0 && wrapper->srcX == nullptr)) {
    KvxResult r = kvx_qnl_Renderer2_GridWrapper_init(wrapper, nx, ny);
    if (r != KVX_QNL_OK) return r;
  }
  const int m = past ? 2 + k : k;
  // Offset to Q15 pixels for this image. The second past image with searchResolution 16384 gets -3
  // * 16384 = -49152, so one offset step moves the source by -1.5 pixels. The offset is not
  // multiplied by scale below, so searchResolution has to be in destination pixels.
  const int64_t factor = (past ? -1 : 1) * (int64_t)(2 * k + 1) * searchResolution;
  for (int32_t i = 0; i < nx * ny; ++i) {
    const LocalMotion_GridNode& node = grid->nodes[i];
    const double bx = node.pt[4][0] * scale / 32768.0, by = node.pt[4][1] * scale / 32768.0;
    const double offX = kvx_lm::toDouble(kvx_lm::satMul64(factor, node.ox));
    const double offY = kvx_lm::toDouble(kvx_lm::satMul64(factor, node.oy));
    // weight is doubled when the source is written, so 0.5 lands exactly on the displaced position
    // and 0 leaves the source at the base. With base 100, displaced position 104 and weight 0.75,
    // dx is 3 and the source 106.
    const double dx = weight * ((node.pt[m][0] * scale + offX) / 32768.0 - bx);
    const double dy = weight * ((node.pt[m][1] * scale + offY) / 32768.0 - by);
    // Destinations are rounded to whole pixels, 33.6 becoming 34, while the sources keep their
    // fraction.
    wrapper->dstX[i] = kvx_lm::truncSat32(bx + 0.5);
    wrapper->dstY[i] = kvx_lm::truncSat32(by + 0.5);
    wrapper->srcX[i] = bx + 2.0 * dx;
    wrapper->srcY[i] = by + 2.0 * dy;
  }
  return KVX_QNL_OK;
}

// A wrapper without points passes even though its arrays are null.
bool wrapperUsable(const Renderer2_GridWrapper* g) {
  if (g == nullptr || g->nx < 0 || g->ny < 0) return false;
  return (int64_t)g->nx * g->ny == 0 ||
         (g->srcX != nullptr && g->srcY != nullptr && g->dstX != nullptr && g->dstY != nullptr);
}

// Moves a node's destination coordinate onto `edge`, its source by the same amount.
void snapPoint(int32_t* dst, double* src, int32_t edge) {
  *src += (double)edge - (double)*dst;
  *dst = edge;
}

// The upper bound is applied last and wins if the bounds cross: for 6.0 with lo 8.0 and hi 4.0 the
// result is 4.0.
inline double clampD(double v, double lo, double hi) {
  if (!(v >= lo)) v = lo;  // NaN too
  if (v > hi) v = hi;
  return v;
}

}  // namespace

KVX_API KvxResult kvx_qnl_LocalMotion_Grid_calcRendererGridForFuture(const LocalMotion_Grid* grid,
                                                                     Renderer2_GridWrapper* wrapper,
                                                                     int32_t k, double scale,
                                                                     int32_t searchResolution,
                                                                     double t) {
  // The future weight falls as t grows and the past weight rises, so at t = 0.5 both images are
  // sampled at their full displacement.
  return calcRendererGrid(grid, wrapper, k, scale, searchResolution, 1.0 - t, false);
}

KVX_API KvxResult kvx_qnl_LocalMotion_Grid_calcRendererGridForPast(const LocalMotion_Grid* grid,
                                                                   Renderer2_GridWrapper* wrapper,
                                                                   int32_t k, double scale,
                                                                   int32_t searchResolution,
                                                                   double t) {
  return calcRendererGrid(grid, wrapper, k, scale, searchResolution, t, true);
}

KVX_API KvxResult kvx_qnl_LocalMotion_Renderer2_GridWrapper_adjustPerimeter(
    Renderer2_GridWrapper* wrapper, int32_t w, int32_t h) {
  if (!wrapperUsable(wrapper)) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t nx = wrapper->nx, ny = wrapper->ny;
  if (nx == 0 || ny == 0) return KVX_QNL_OK;
  for (int32_t j = 0; j < ny; ++j) {
    const int32_t a = j * nx, b = j * nx + nx - 1;
    snapPoint(&wrapper->dstX[a], &wrapper->srcX[a], 0);
    // Moving the source along keeps the displacement: destination 637 with source 640.5 and w =
    // 640 becomes 640 with 643.5. The source may now lie outside the frame, so regulate belongs
    // after this call.
    snapPoint(&wrapper->dstX[b], &wrapper->srcX[b], w);
  }
  for (int32_t i = 0; i < nx; ++i) {
    const int32_t a = i, b = (ny - 1) * nx + i;
    snapPoint(&wrapper->dstY[a], &wrapper->srcY[a], 0);
    snapPoint(&wrapper->dstY[b], &wrapper->srcY[b], h);
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Renderer2_GridWrapper_regulate(Renderer2_GridWrapper* wrapper,
                                                                     int32_t w, int32_t h) {
  if (!wrapperUsable(wrapper)) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t nx = wrapper->nx, ny = wrapper->ny;
  for (int32_t j = 0; j < ny; ++j) {
    const bool edgeRow = j == 0 || j == ny - 1;
    for (int32_t i = 0; i < nx; ++i) {
      const bool edgeCol = i == 0 || i == nx - 1;
      const int32_t n = j * nx + i;
      // The axes are judged separately: a node in the left column but an inner row may have x down
      // to 0, while its y stays 8 pixels inside. For w = 640, an inner source at 635.2 is pulled
      // back to 632.
      wrapper->srcX[n] =
          edgeCol ? clampD(wrapper->srcX[n], 0.0, w) : clampD(wrapper->srcX[n], 8.0, w - 8.0);
      wrapper->srcY[n] =
          edgeRow ? clampD(wrapper->srcY[n], 0.0, h) : clampD(wrapper->srcY[n], 8.0, h - 8.0);
    }
  }
  return KVX_QNL_OK;
}

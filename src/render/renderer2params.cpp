/*
 * Builds the node meshes the renderer draws through, in two records that share the same leading
 * fields, so templates can allocate, free and transform both. A mesh holds destination nodes as
 * integers and source nodes as doubles, stored row by row. The grid-size initialisers lay out the
 * destination nodes and set the source nodes equal to them; a homography then rewrites the source
 * nodes from the destination ones. It can therefore be applied repeatedly without a new layout.
 */
#include "render/renderer2params.h"

#include <string.h>

namespace {

// Takes the pointer by reference and clears it once the heap reports success. Null pointers are
// skipped, so freeing a mesh twice does no harm.
template <typename T>
void freeArray(Env* env, T*& a) {
  if (a != nullptr && (int32_t)kvx_qnl_Heap2_free(env, a) >= 0) a = nullptr;
}

// The four arrays of a mesh head (the first seven fields of both records).
template <typename G>
void freeAll(G* g) {
  freeArray(g->env, g->srcX);
  freeArray(g->env, g->srcY);
  freeArray(g->env, g->dstX);
  freeArray(g->env, g->dstY);
}

// Frees the old arrays and allocates n nodes. On failure nothing stays allocated and the mesh is
// empty (nx = ny = 0), so a later render of it draws nothing instead of reading null arrays.
template <typename G>
KvxResult allocNodes(G* g, int32_t nx, int32_t ny) {
  // The old arrays go back through the same env that supplies the new ones, so env must not be
  // exchanged while a mesh holds arrays.
  freeAll(g);
  // The product is not checked here; callers bound the node count first.
  uint32_t n = (uint32_t)nx * (uint32_t)ny;
  g->srcX = (double*)kvx_qnl_Heap2_malloc(g->env, n * sizeof(double));
  g->srcY = (double*)kvx_qnl_Heap2_malloc(g->env, n * sizeof(double));
  g->dstX = (int32_t*)kvx_qnl_Heap2_malloc(g->env, n * sizeof(int32_t));
  g->dstY = (int32_t*)kvx_qnl_Heap2_malloc(g->env, n * sizeof(int32_t));
  // One test after the four requests covers a partial failure, since freeAll skips the arrays that
  // were not obtained.
  if (g->srcX == nullptr || g->srcY == nullptr || g->dstX == nullptr || g->dstY == nullptr) {
    freeAll(g);
    g->nx = 0;
    g->ny = 0;
    return KVX_QNL_ERROR_MEMORY;
  }
  // The new counts are stored only once the four arrays exist, because the loops over nodes rely
  // on them.
  g->nx = nx;
  g->ny = ny;
  return KVX_QNL_OK;
}

template <typename G>
KvxResult setHomography(G* g, const Mvec8Real* H) {
  // The arrays must be allocated whenever nx * ny is above 0. If a point fails, the nodes before
  // it already hold new values and the later ones keep their old ones.
  int32_t n = g->nx * g->ny;
  for (int32_t i = 0; i < n; ++i) {
    KvxResult r = kvx_qnl_Mvec8Real_trans2DReal(H, &g->srcX[i], &g->srcY[i], (double)g->dstX[i],
                                                (double)g->dstY[i]);
    if (r != KVX_QNL_OK) return r;
  }
  return KVX_QNL_OK;
}

// Nodes along one axis: lo, lo + cell, ... while below hi, then hi.
int64_t axisNodes(int32_t lo, int32_t hi, int32_t cell) {
  // From 0 to 100 in steps of 16: (99 + 16) / 16 + 1 = 8 nodes, 0 to 96 and then 100. With hi = 96
  // it gives 7, so an exact end is not doubled. An empty range gives one node and thus no cell.
  return ((int64_t)hi - 1 - lo + cell) / cell + 1;
}

int32_t axisNode(int32_t lo, int32_t hi, int32_t cell, int32_t k) {
  // In the same example node 7 would lie at 112 and is pulled back to 100, which leaves a last
  // cell 4 pixels wide. The sum is 64-bit because it may pass hi.
  int64_t v = (int64_t)lo + (int64_t)k * cell;
  return v < hi ? (int32_t)v : hi;
}

}  // namespace

KVX_API int32_t kvx_qnl_Renderer2_Params_getBufferSize(void) { return 409600; }

KVX_API KvxResult kvx_qnl_construct_Renderer2_Params(Renderer2_Params* p, Env* env) {
  if (p == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(p, 0, sizeof(*p));
  p->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Renderer2_Params(Renderer2_Params* p) {
  if (p == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_Renderer2_Params_freeArrays(p);
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_freeArrays(Renderer2_Params* p) {
  if (p == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The counts and the rectangle keep their values, which is why Params_copy also tests srcX
  // before it reuses or reads arrays.
  freeAll(p);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_initWithGridSize(Renderer2_Params* p, const Rectangle* rect,
                                                            int32_t cellW, int32_t cellH) {
  if (p == nullptr || rect == nullptr || cellW < 8 || cellH < 8) return KVX_QNL_ERROR_ARGUMENT;
  // An inverted rectangle has no nodes to place.
  if (rect->right < rect->left || rect->bottom < rect->top) return KVX_QNL_ERROR_ARGUMENT;
  int64_t nx = axisNodes(rect->left, rect->right, cellW);
  int64_t ny = axisNodes(rect->top, rect->bottom, cellH);
  // Checked before anything is stored or freed, so a rejected call leaves the previous mesh as it
  // was.
  if (nx * ny > KVX_QNL_RENDERER2_MAX_NODES) return KVX_QNL_ERROR_ARGUMENT;
  p->rect = *rect;
  p->cellW = cellW;
  p->cellH = cellH;
  KvxResult r = allocNodes(p, (int32_t)nx, (int32_t)ny);
  if (r != KVX_QNL_OK) return r;
  for (int32_t j = 0; j < p->ny; ++j) {
    int32_t y = axisNode(rect->top, rect->bottom, cellH, j);
    for (int32_t i = 0; i < p->nx; ++i) {
      int32_t x = axisNode(rect->left, rect->right, cellW, i);
      // Row-major, the same order in which renderCells finds the right neighbour at + 1 and the
      // lower one at + nx.
      int32_t k = j * p->nx + i;
      p->dstX[k] = x;
      p->dstY[k] = y;
      p->srcX[k] = (double)x;
      p->srcY[k] = (double)y;
    }
  }
  return KVX_QNL_OK;
}

// Rounds the cell down to a multiple of 16, with 8 as the floor that initWithGridSize accepts.
// With div = 16, an extent of 1080 gives 67 and then 64; 200 gives 12, then 0, and ends as 8.
static int32_t cellOf(int32_t extent, int32_t div) {
  int32_t s = (extent / div) & ~15;
  return s < 8 ? 8 : s;
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_init(Renderer2_Params* p, const void* anchor, int32_t w,
                                                int32_t h, int32_t div) {
  // The anchor is tested for null but not read; the mesh starts at 0, 0.
  if (p == nullptr || anchor == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Rectangle r = {0, 0, w, h};
  // The shorter side sets the size of the square cells. A divisor below 2 makes the whole image
  // one cell of 2 x 2 nodes, which needs both sides to be at least 8.
  if (div >= 2) {
    int32_t s = cellOf(w < h ? w : h, div);
    return kvx_qnl_Renderer2_Params_initWithGridSize(p, &r, s, s);
  }
  return kvx_qnl_Renderer2_Params_initWithGridSize(p, &r, w, h);
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_initVertical(Renderer2_Params* p, const void* anchor,
                                                        int32_t w, int32_t h, int32_t div) {
  if (p == nullptr || anchor == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Rectangle r = {0, 0, w, h};
  // The cell is as wide as the image, so there is one column of cells and only the height is
  // divided.
  return kvx_qnl_Renderer2_Params_initWithGridSize(p, &r, w, div >= 2 ? cellOf(h, div) : h);
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_initWithSize(Renderer2_Params* p, const void* anchor,
                                                        int32_t w, int32_t h, int32_t size) {
  if (p == nullptr || anchor == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Rectangle r = {0, 0, w, h};
  return kvx_qnl_Renderer2_Params_initWithGridSize(p, &r, size, size);
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_initRect(Renderer2_Params* p, const void* anchor,
                                                    const Rectangle* rect, int32_t div) {
  if (p == nullptr || anchor == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The extents only choose the cell size; the nodes keep the rectangle's own offset.
  int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (div < 2) return kvx_qnl_Renderer2_Params_initWithGridSize(p, rect, w, h);
  int32_t s = cellOf(w < h ? w : h, div);
  return kvx_qnl_Renderer2_Params_initWithGridSize(p, rect, s, s);
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_initRectWithSize(Renderer2_Params* p, const void* anchor,
                                                            const Rectangle* rect, int32_t size) {
  if (p == nullptr || anchor == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_Renderer2_Params_initWithGridSize(p, rect, size, size);
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_copy(Renderer2_Params* dst, const Renderer2_Params* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst == src) return KVX_QNL_OK;
  // An equal layout lets the arrays be reused without a new allocation. The test of srcX excludes
  // a destination whose arrays were freed while its counts remained.
  bool same = dst->rect.left == src->rect.left && dst->rect.top == src->rect.top &&
              dst->rect.right == src->rect.right && dst->rect.bottom == src->rect.bottom &&
              dst->cellW == src->cellW && dst->cellH == src->cellH && dst->nx == src->nx &&
              dst->ny == src->ny && (dst->nx * dst->ny == 0 || dst->srcX != nullptr);
  if (!same) {
    // Emptied first, because initWithGridSize can refuse the source's layout before it allocates;
    // dst is then an empty mesh instead of a stale one.
    freeAll(dst);
    dst->nx = 0;
    dst->ny = 0;
    KvxResult r = kvx_qnl_Renderer2_Params_initWithGridSize(dst, &src->rect, src->cellW, src->cellH);
    if (r != KVX_QNL_OK) return r;
  }
  // Takes the smaller of the two node counts. If the source has no arrays, nothing is copied and a
  // newly built destination keeps its identity mapping.
  int32_t n = src->nx * src->ny;
  if (n > dst->nx * dst->ny) n = dst->nx * dst->ny;
  if (n > 0 && src->srcX != nullptr) {
    memcpy(dst->srcX, src->srcX, (size_t)n * sizeof(double));
    memcpy(dst->srcY, src->srcY, (size_t)n * sizeof(double));
    memcpy(dst->dstX, src->dstX, (size_t)n * sizeof(int32_t));
    memcpy(dst->dstY, src->dstY, (size_t)n * sizeof(int32_t));
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_Params_setMvec8Real(Renderer2_Params* p, const Mvec8Real* H) {
  if (p == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return setHomography(p, H);
}

KVX_API int32_t kvx_qnl_Renderer2_GridWrapper_getBufferSize(int32_t nx, int32_t ny) {
  if (nx < 0 || ny < 0) return 0;
  // Two doubles and two int32_t make 24 bytes per node, so 5 x 4 nodes take 480.
  int64_t n = (int64_t)24 * nx * ny;
  return n > INT32_MAX ? INT32_MAX : (int32_t)n;
}

KVX_API KvxResult kvx_qnl_construct_Renderer2_GridWrapper(Renderer2_GridWrapper* g, Env* env) {
  if (g == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(g, 0, sizeof(*g));
  g->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Renderer2_GridWrapper(Renderer2_GridWrapper* g) {
  if (g == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  freeAll(g);
  return KVX_QNL_OK;
}

// Node counts whose arrays the 32-bit heap sizes can express.
static bool nodeCountFits(int64_t nx, int64_t ny) {
  // Measured on the double arrays; the int32_t arrays need half as much.
  return nx >= 0 && ny >= 0 && nx * ny * (int64_t)sizeof(double) <= INT32_MAX;
}

KVX_API KvxResult kvx_qnl_Renderer2_GridWrapper_init(Renderer2_GridWrapper* g, int32_t nx, int32_t ny) {
  // The sign bit of nx | ny is set if either count is negative. No node values are written here:
  // the caller has to fill the arrays, at least the destination nodes if a homography follows.
  if (g == nullptr || (nx | ny) < 0 || !nodeCountFits(nx, ny)) return KVX_QNL_ERROR_ARGUMENT;
  return allocNodes(g, nx, ny);
}

KVX_API KvxResult kvx_qnl_Renderer2_GridWrapper_initWithGridSize(Renderer2_GridWrapper* g, int32_t w,
                                                                 int32_t h, int32_t cellW,
                                                                 int32_t cellH) {
  if (g == nullptr || w < 0 || h < 0 || cellW < 1 || cellH < 1) return KVX_QNL_ERROR_ARGUMENT;
  // A width of 100 with cells of 30 gives 129 / 30 + 1 = 5 nodes: 0, 30, 60, 90, 100. A width of 0
  // gives one node and no cell. Unlike the Params version, cells down to 1 pixel are accepted.
  int64_t nx = ((int64_t)w + cellW - 1) / cellW + 1, ny = ((int64_t)h + cellH - 1) / cellH + 1;
  if (!nodeCountFits(nx, ny)) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = allocNodes(g, (int32_t)nx, (int32_t)ny);
  if (r != KVX_QNL_OK) return r;
  for (int32_t j = 0; j < g->ny; ++j) {
    int64_t y = (int64_t)j * cellH;
    for (int32_t i = 0; i < g->nx; ++i) {
      int64_t x = (int64_t)i * cellW;
      int32_t k = j * g->nx + i;
      // The last multiple can pass the edge, so it is computed in 64 bits and cut to w before
      // narrowing.
      g->dstX[k] = x < w ? (int32_t)x : w;
      g->dstY[k] = y < h ? (int32_t)y : h;
      g->srcX[k] = (double)g->dstX[k];
      g->srcY[k] = (double)g->dstY[k];
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_GridWrapper_setMvec8Real(Renderer2_GridWrapper* g,
                                                             const Mvec8Real* H) {
  if (g == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Reads the destination nodes, so they must have been filled before this call.
  return setHomography(g, H);
}

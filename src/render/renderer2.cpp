/*
 * Draws a destination image through a mesh of source coordinates, one cell at a time. The render
 * entry points first cache the destination's size and format, which picks three drawers, then
 * check images and grid and snapshot the state into a kernel argument block. From there the cells
 * run as Pel items, as row bands on an executor, or in a plain loop on the calling thread; the
 * three routes meet in renderCells, which chooses a drawer by the cell's shape. Construct must
 * come first, then one of the two init calls, since they set the thresholds and the runner.
 */
#include "render/renderer2.h"

#include <string.h>

#include "base/pelkernel.h"
#include "render/uint8draw.h"
#include "render/yuv420planar.h"
#include "render/yuv420semiplanar.h"
#include "render/yuv422draw.h"

namespace {

// The drawers of one format and mode, from the general one to the most restricted; renderCells
// takes the most restricted one the cell's distortion allows.
struct DrawerSet {
  Renderer2_DrawFn rect, parallel, noRot;
};

// The order of the three names must match the fields of DrawerSet, because the braces initialise
// them by position.
#define KVX_DRAWERS(prefix)                                                        \
  {kvx_qnl_Renderer2_##prefix##_drawRect, kvx_qnl_Renderer2_##prefix##_drawRectParallel, \
   kvx_qnl_Renderer2_##prefix##_drawRectNoRot}

// Indexed by the renderer's mode, in the order of the KVX_QNL_RENDERER2_MODE constants. The copy
// row repeats one function, so the shape test in renderCells makes no difference there.
const DrawerSet kSemiplanar[4] = {
    KVX_DRAWERS(Yuv420Semiplanar),
    KVX_DRAWERS(Yuv420SemiplanarHQ),
    KVX_DRAWERS(Yuv420SemiplanarNN),
    {kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy, kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy,
     kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy},
};
// Same index as above. The nearest row is null, which drawersOf reports as a missing mode.
const DrawerSet kPlanar420[4] = {
    KVX_DRAWERS(Yuv420Planar),
    KVX_DRAWERS(Yuv420PlanarHQ),
    {nullptr, nullptr, nullptr},
    {kvx_qnl_Renderer2_Yuv420Planar_drawRectMemcpy, kvx_qnl_Renderer2_Yuv420Planar_drawRectMemcpy,
     kvx_qnl_Renderer2_Yuv420Planar_drawRectMemcpy},
};
// These four formats have a single set, so drawersOf returns it whatever the mode is.
const DrawerSet kYuyv = KVX_DRAWERS(Yuv422Yuyv);
const DrawerSet kUyvy = KVX_DRAWERS(Yuv422Uyvy);
const DrawerSet kPlanar422 = KVX_DRAWERS(Yuv422Planar);
const DrawerSet kUint8 = KVX_DRAWERS(Uint8);

// The drawers of a format in the renderer's mode; null where the format lacks the mode.
const DrawerSet* drawersOf(int32_t format, uint32_t mode) {
  switch (format) {
    case 16:
    case 17: return &kYuyv;
    case 20:
    case 21: return &kUyvy;
    case 24: return &kPlanar422;
    // The range test has to come first: setMode stores its value unchecked, and a mode of 4 or
    // more would index past the table.
    case 26: return mode < 4 && kPlanar420[mode].rect != nullptr ? &kPlanar420[mode] : nullptr;
    case 27:
    case 29: return mode < 4 ? &kSemiplanar[mode] : nullptr;
    case 60: return &kUint8;
    default: return nullptr;
  }
}

// Clears the three pointers on failure, so that no drawer of an earlier format or mode stays in
// use and selectFor sees that it must try again.
KvxResult selectDrawers(Renderer2* r2) {
  const DrawerSet* d = drawersOf(r2->dstFormat, r2->mode);
  if (d == nullptr) {
    r2->drawRect = r2->drawRectParallel = r2->drawRectNoRot = nullptr;
    return KVX_QNL_ERROR_UNSUPPORTED;
  }
  r2->drawRect = d->rect;
  r2->drawRectParallel = d->parallel;
  r2->drawRectNoRot = d->noRot;
  return KVX_QNL_OK;
}

// Caches the destination's size and format and selects its drawers when they changed; also
// when no drawer is selected yet (a failed selection is retried, not taken as cached).
KvxResult selectFor(Renderer2* r2, const Image* dst, const Image* src) {
  // Refreshed before the cache test, because the source size is not part of that test: a new
  // source with an unchanged destination must still update the rectangle that fillArg copies.
  r2->srcRect.left = 0;
  r2->srcRect.top = 0;
  r2->srcRect.right = src->width;
  r2->srcRect.bottom = src->height;
  // The mode is not compared here, since setMode selects the drawers again itself once a
  // destination size is known.
  if (dst->width == r2->dstWidth && dst->height == r2->dstHeight &&
      (int32_t)dst->format == r2->dstFormat && r2->drawRect != nullptr)
    return KVX_QNL_OK;
  r2->dstWidth = dst->width;
  r2->dstHeight = dst->height;
  r2->dstFormat = (int32_t)dst->format;
  r2->dstRect.left = 0;
  r2->dstRect.top = 0;
  r2->dstRect.right = dst->width;
  r2->dstRect.bottom = dst->height;
  return selectDrawers(r2);
}

// The common head of Renderer2_Params and Renderer2_GridWrapper.
const Renderer2_GridWrapper* headOf(const void* grid) {
  // Valid for both records because they begin with the same fields; nothing beyond that shared
  // head may be read through the result.
  return static_cast<const Renderer2_GridWrapper*>(grid);
}

// A kernel argument block over the renderer's current selection.
void fillArg(Renderer2_KernelArg* ka, Renderer2* r2, const void* grid, Image* dst, const Image* src,
             int32_t cellsPerItem) {
  // The grid and the images are stored as pointers, so they must stay alive until the cells of
  // this block are drawn. The remaining values are copies, which a later setMode or render on the
  // renderer does not change.
  ka->r2 = r2;
  ka->grid = grid;
  ka->dst = dst;
  ka->src = src;
  ka->cellsPerItem = cellsPerItem;
  ka->srcRect = r2->srcRect;
  ka->boundaryCheck = r2->boundaryCheck;
  ka->twistThreshold = r2->twistThreshold;
  ka->rotationThreshold = r2->rotationThreshold;
  ka->drawRect = r2->drawRect;
  ka->drawRectParallel = r2->drawRectParallel;
  ka->drawRectNoRot = r2->drawRectNoRot;
}

// Both edges count as inside: for a source 64 wide, the last node of an identity mesh lies at x =
// 64.0 and must pass. A NaN fails the comparisons and is outside.
inline bool inside(double x, double y, const Rectangle& r) {
  return x >= (double)r.left && x <= (double)r.right && y >= (double)r.top && y <= (double)r.bottom;
}

inline double absd(double v) { return v < 0.0 ? -v : v; }

// Source and destination images a drawer can work on: same format, planes present.
bool imagesUsable(const Image* dst, const Image* src) {
  if (dst->format != src->format || dst->p0 == nullptr || src->p0 == nullptr) return false;
  if (dst->width < 1 || dst->height < 1 || src->width < 1 || src->height < 1) return false;
  // The planar formats need three planes and the semiplanar ones two; for the others the test of
  // p0 above is enough.
  switch (dst->format) {
    case 24:
    case 26: return dst->p1 && dst->p2 && src->p1 && src->p2;
    case 27:
    case 29: return dst->p1 && src->p1;
    default: return true;
  }
}


}  // namespace

// The renderer kernel: one call per item.
static const PelKernel kRendererKernel = {
    reinterpret_cast<PelWorkerLoopFn>(kvx_qnl_Renderer2_renderCellsKernel),
    reinterpret_cast<PelAnyFn>(kvx_qnl_Renderer2_renderCells), KVX_QNL_PEL_KIND_ITEMS};

KVX_API int32_t kvx_qnl_Renderer2_getBufferSize(void) { return kvx_qnl_Renderer2_Params_getBufferSize(); }

KVX_API KvxResult kvx_qnl_construct_Renderer2(Renderer2* r2, Env* env) {
  if (r2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The zeroed thresholds stay until init. No distortion is below 0, so with them each cell would
  // go to the general drawer.
  memset(r2, 0, sizeof(*r2));
  KvxResult r = kvx_qnl_construct_Renderer2_Params(&r2->params, env);
  if (r != KVX_QNL_OK) return r;
  r2->env = env;
  // Used by renderWithMvec8Real to derive the cell size of its own mesh.
  r2->gridDivisor = 16;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Renderer2(Renderer2* r2) {
  if (r2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Frees the mesh in params; the executor and the Pel are not released here.
  return kvx_qnl_destruct_Renderer2_Params(&r2->params);
}

// At most one runner is set, as each public init passes null for the other. With both null,
// dispatch draws on the calling thread. The threshold of 0.5 applies to distances scaled to 128
// destination pixels: in a cell 64 wide and high it stands for 0.25 source pixels.
static KvxResult initRunner(Renderer2* r2, ParallelExecutor* executor, Pel* pel) {
  if (r2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  r2->twistThreshold = 0.5;
  r2->rotationThreshold = 0.5;
  r2->executor = executor;
  r2->pel = pel;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_init(Renderer2* r2, ParallelExecutor* executor) {
  return initRunner(r2, executor, nullptr);
}

KVX_API KvxResult kvx_qnl_Renderer2_initWithPel(Renderer2* r2, Pel* pel) {
  return initRunner(r2, nullptr, pel);
}

KVX_API KvxResult kvx_qnl_Renderer2_setMode(Renderer2* r2, uint32_t mode) {
  if (r2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  r2->mode = mode;
  // Before the first render there is no format to select for, so the mode is just stored. Later a
  // mode the format lacks returns the unsupported error but stays set, and renders fail until
  // another mode is chosen.
  if (r2->dstWidth < 1 || r2->dstHeight < 1) return KVX_QNL_OK;
  return selectDrawers(r2);
}

KVX_API KvxResult kvx_qnl_Renderer2_setBoundaryCheck(Renderer2* r2, uint32_t flag) {
  if (r2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Zero draws a cell when its four corners lie in the source; non-zero accepts one corner inside.
  // Argument blocks that are already filled keep their old flag.
  r2->boundaryCheck = flag;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_renderCells(void* arg, int32_t item, PelContext*) {
  const Renderer2_KernelArg* ka = static_cast<const Renderer2_KernelArg*>(arg);
  const Renderer2_GridWrapper* g = headOf(ka->grid);
  int32_t nx = g->nx, ny = g->ny;
  // An empty mesh or a cell count below 1 is no error; the item simply draws nothing.
  if (nx < 2 || ny < 2 || ka->cellsPerItem < 1 || item < 0) return KVX_QNL_OK;
  int64_t cells = (int64_t)(nx - 1) * (ny - 1);
  const Rectangle& sr = ka->srcRect;
  for (int32_t k = 0; k < ka->cellsPerItem; ++k) {
    // With 5 x 4 nodes there are 12 cells; at 5 cells per item, item 2 starts at cell 10, draws 10
    // and 11 and stops at 12. The 64-bit product keeps large item numbers from overflowing.
    int64_t c = (int64_t)item * ka->cellsPerItem + k;
    if (c >= cells) break;
    int32_t row = (int32_t)(c / (nx - 1)), col = (int32_t)(c % (nx - 1));
    // A row has one node more than it has cells, hence the two divisors. With nx = 5, cell 10 is
    // row 2, column 2, and its corners are nodes 12, 13, 17 and 18.
    int32_t i = row * nx + col;
    int32_t n[4] = {i, i + 1, i + nx, i + nx + 1};
    double corners[8];
    for (int j = 0; j < 4; ++j) {
      corners[2 * j] = g->srcX[n[j]];
      corners[2 * j + 1] = g->srcY[n[j]];
    }
    bool draw;
    if (ka->boundaryCheck == 0) {
      draw = true;
      for (int j = 0; j < 4; ++j) draw = draw && inside(corners[2 * j], corners[2 * j + 1], sr);
    } else {
      // 2^24 marks an invalid point; a NaN is no valid point either.
      bool valid = true;
      for (int j = 0; j < 8; ++j) valid = valid && corners[j] < 16777216.0;
      draw = false;
      // An invalid corner ends the loop before its first test, so the cell is dropped even if its
      // other corners are inside.
      for (int j = 0; j < 4 && valid; ++j) draw = draw || inside(corners[2 * j], corners[2 * j + 1], sr);
    }
    if (!draw) continue;
    // The rectangle comes from two opposite nodes. Its end is exclusive and is the next cell's
    // start, so neighbours meet without drawing a pixel twice.
    int32_t rect[4] = {g->dstX[i], g->dstY[i], g->dstX[i + nx + 1], g->dstY[i + nx + 1]};
    // Empty and inverted cells are skipped. Where the mesh is axis-aligned this also keeps the
    // divisor m below above zero.
    if (rect[0] >= rect[2] || rect[1] >= rect[3]) continue;
    double m = (double)((int64_t)g->dstX[i + 1] - g->dstX[i]);
    double mh = (double)((int64_t)g->dstY[i + nx] - g->dstY[i]);
    if (mh < m) m = mh;
    // Measures how far the source quadrilateral is from a parallelogram, for which the sum is 0,
    // relative to the cell's shorter side. Corner x values 0, 64, 0, 65 in a 64-pixel cell give 1
    // * 128 / 64 = 2, above 0.5, so the general drawer is used.
    double twistX = absd(corners[0] + corners[6] - corners[2] - corners[4]) * 128.0 / m;
    double twistY = absd(corners[1] + corners[7] - corners[3] - corners[5]) * 128.0 / m;
    // The change in source y along the top edge. Over 64 pixels a drop of 0.2 gives 0.4 and passes
    // as unrotated; 0.3 gives 0.6 and does not.
    double rot = absd(corners[1] - corners[3]) * 128.0 / m;
    Renderer2_DrawFn fn;
    // Written as negated comparisons so that a NaN, which is below no threshold, falls to the
    // general drawer.
    if (!(twistX < ka->twistThreshold) || !(twistY < ka->twistThreshold))
      fn = ka->drawRect;
    else if (!(rot < ka->rotationThreshold))
      fn = ka->drawRectParallel;
    else
      fn = ka->drawRectNoRot;
    // A block filled after a failed selection carries null drawers.
    if (fn == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
    // The corners and the rectangle live in this loop pass, so a drawer must not keep their
    // addresses.
    Renderer2_DrawArg da = {ka->dst, ka->src, corners, rect, ka->boundaryCheck};
    KvxResult r = fn(&da);
    if (r != KVX_QNL_OK) return r;
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_renderCellsKernel(PelContext* ctx, void* arg, int32_t* counter,
                                                      int32_t count, uint32_t affinityMask,
                                                      int32_t* firstCall) {
  // Adapts renderCells to the worker signature. The argument block is only read, so several
  // workers can share it.
  return kvx_pel::claimLoop<true>(ctx, counter, count, affinityMask, firstCall, [&](int32_t i) {
    return kvx_qnl_Renderer2_renderCells(arg, i, ctx);
  });
}

KVX_API KvxResult kvx_qnl_Renderer2_renderCellRows(void* task) {
  const Renderer2_RowTask* t = static_cast<const Renderer2_RowTask*>(task);
  const Renderer2_GridWrapper* g = headOf(t->grid);
  Renderer2_KernelArg ka;
  // The block is filled when the task runs, not when it is forked, so the renderer must not change
  // before the join. With one cell per item, item numbers are cell numbers.
  fillArg(&ka, t->r2, t->grid, t->dst, t->src, 1);
  // The band is clipped to the existing cell rows; an empty one returns success.
  int32_t end = t->endRow < g->ny - 1 ? t->endRow : g->ny - 1;
  for (int32_t row = t->firstRow < 0 ? 0 : t->firstRow; row < end; ++row) {
    for (int32_t col = 0; col < g->nx - 1; ++col) {
      KvxResult r = kvx_qnl_Renderer2_renderCells(&ka, col + row * (g->nx - 1), nullptr);
      if (r != KVX_QNL_OK) return r;
    }
  }
  return KVX_QNL_OK;
}

static KvxResult forkBand(Renderer2* r2, const void* grid, Image* dst, const Image* src,
                          int32_t first, int32_t end) {
  Renderer2_RowTask t = {r2, grid, dst, src, first, end};
  return kvx_qnl_ParallelExecutor_fork(r2->executor, kvx_qnl_Renderer2_renderCellRows, &t,
                                       (int32_t)sizeof(t));
}

static KvxResult dispatch(Renderer2* r2, Image* dst, const Image* src, const void* grid) {
  const Renderer2_GridWrapper* g = headOf(grid);
  if (g->nx < 2 || g->ny < 2) return KVX_QNL_OK;
  Renderer2_KernelArg ka;
  fillArg(&ka, r2, grid, dst, src, 1);
  // A Pel takes precedence over an executor, and each cell becomes one item.
  if (r2->pel != nullptr) {
    return kvx_qnl_Pel_execute(r2->pel, &kRendererKernel, &ka, (g->nx - 1) * (g->ny - 1));
  }
  int32_t n = r2->executor != nullptr ? r2->executor->startedThreads : 1;
  int32_t R = g->ny - 1;
  // An executor with one started thread gains nothing from bands and falls through to the loop
  // below.
  if (r2->executor != nullptr && n != 1) {
    int32_t bands[6], nb = 0;
    // Two halves plus the odd row: R = 7 gives the bounds 0, 3, 6, 7.
    if (n == 2) {
      int32_t h = R / 2;
      bands[nb++] = 0;
      bands[nb++] = h;
      bands[nb++] = 2 * h;
      if (2 * h < R) bands[nb++] = R;
    } else {
      // Four equal bands plus the remainder: R = 10 gives 0, 2, 4, 6, 8, 10, which fills the six
      // entries. With R = 3 the first four bands are empty and the fifth holds the three rows.
      int32_t q = R / 4;
      for (int k = 0; k <= 4; ++k) bands[nb++] = k * q;
      if (4 * q < R) bands[nb++] = R;
    }
    KvxResult r = KVX_QNL_OK;
    for (int k = 0; k + 1 < nb && r == KVX_QNL_OK; ++k) r = forkBand(r2, grid, dst, src, bands[k], bands[k + 1]);
    // Bands already forked are always joined, also when a later fork failed.
    KvxResult j = kvx_qnl_ParallelExecutor_join(r2->executor);
    // A fork error takes precedence over the result of the join.
    return r != KVX_QNL_OK ? r : j;
  }
  for (int32_t row = 0; row < R; ++row) {
    for (int32_t col = 0; col < g->nx - 1; ++col) {
      KvxResult r = kvx_qnl_Renderer2_renderCells(&ka, col + row * (g->nx - 1), nullptr);
      if (r != KVX_QNL_OK) return r;
    }
  }
  return KVX_QNL_OK;
}

// A grid whose arrays are missing cannot be drawn.
static bool gridUsable(const void* grid) {
  const Renderer2_GridWrapper* g = headOf(grid);
  // A mesh without cells passes even with null arrays, because dispatch returns before reading
  // them.
  if (g->nx < 2 || g->ny < 2) return true;
  return g->srcX != nullptr && g->srcY != nullptr && g->dstX != nullptr && g->dstY != nullptr;
}

KVX_API KvxResult kvx_qnl_Renderer2_render(Renderer2* r2, Image* dst, const Image* src,
                                           const void* grid) {
  if (r2 == nullptr || dst == nullptr || src == nullptr || grid == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  // Runs before the image checks, so a format without drawers is reported as unsupported rather
  // than as a bad argument.
  KvxResult r = selectFor(r2, dst, src);
  if (r != KVX_QNL_OK) return r;
  if (!imagesUsable(dst, src) || !gridUsable(grid)) return KVX_QNL_ERROR_ARGUMENT;
  return dispatch(r2, dst, src, grid);
}

KVX_API KvxResult kvx_qnl_Renderer2_getKernelArg(Renderer2* r2, Renderer2_KernelArg* arg, Image* dst,
                                                 const Image* src, const void* grid,
                                                 int32_t cellsPerItem) {
  if (r2 == nullptr || arg == nullptr || dst == nullptr || src == nullptr || grid == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = selectFor(r2, dst, src);
  if (r != KVX_QNL_OK) return r;
  if (!imagesUsable(dst, src) || !gridUsable(grid)) return KVX_QNL_ERROR_ARGUMENT;
  // cellsPerItem is stored unchecked. The caller's item count must be the cell count divided by
  // it, rounded up: 12 cells at 5 per item need 3 items.
  fillArg(arg, r2, grid, dst, src, cellsPerItem);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_getKernel(Renderer2* r2, const PelKernel** out) {
  // The descriptor is one static object shared by all renderers, so the pointer does not depend on
  // r2's lifetime.
  if (r2 == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *out = &kRendererKernel;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_getKernelFunc(Renderer2* r2, PelItemFn* out) {
  if (r2 == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *out = kvx_qnl_Renderer2_renderCells;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Renderer2_renderWithMvec8Real(Renderer2* r2, Image* dst, const Image* src,
                                                        const Mvec8Real* H) {
  if (r2 == nullptr || dst == nullptr || src == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Must be evaluated before selectFor, which overwrites the cached size. The tests on params make
  // sure the mesh itself was built for this size; after a failed allocation nx is 0 and the mesh
  // is built again.
  bool same = dst->width == r2->dstWidth && dst->height == r2->dstHeight &&
              (int32_t)dst->format == r2->dstFormat && r2->drawRect != nullptr &&
              r2->params.nx >= 1 && r2->params.rect.right == dst->width &&
              r2->params.rect.bottom == dst->height;
  KvxResult r = selectFor(r2, dst, src);
  if (r != KVX_QNL_OK) return r;
  if (!same) {
    // For 640 x 480 and a divisor of 16 this gives 16-pixel cells and 41 x 31 nodes.
    r = kvx_qnl_Renderer2_Params_init(&r2->params, &r2->srcRect, r2->dstWidth, r2->dstHeight,
                                      r2->gridDivisor);
    if (r != KVX_QNL_OK) return r;
  }
  // Source points are computed from the destination nodes, so a reused mesh does not accumulate
  // earlier transforms.
  r = kvx_qnl_Renderer2_Params_setMvec8Real(&r2->params, H);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_Renderer2_render(r2, dst, src, &r2->params);
}

KVX_API KvxResult kvx_qnl_Renderer2_renderWithMvec6F32(Renderer2* r2, Image* dst, const Image* src,
                                                       const Mvec6F32* m) {
  if (r2 == nullptr || dst == nullptr || src == nullptr || m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  // Scales the six coefficients, translations included: a value of 32768 becomes 1.0. The fixed
  // last row makes the map affine, so cells become parallelograms.
  const double s = 1.0 / 32768.0;
  H.h00 = m->a * s;
  H.h01 = m->b * s;
  H.h02 = m->c * s;
  H.h10 = m->d * s;
  H.h11 = m->e * s;
  H.h12 = m->f * s;
  H.h20 = 0.0;
  H.h21 = 0.0;
  H.h22 = 1.0;
  return kvx_qnl_Renderer2_renderWithMvec8Real(r2, dst, src, &H);
}

KVX_API KvxResult kvx_qnl_Renderer2_Grid_confineWithinRect(void* grid, const Rectangle* rect) {
  if (grid == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Renderer2_GridWrapper* g = static_cast<Renderer2_GridWrapper*>(grid);
  if (g->nx < 1 || g->ny < 1 || g->srcX == nullptr || g->srcY == nullptr) return KVX_QNL_OK;
  // Subtracting in double avoids integer overflow at extreme edges. With right = 640, an x of
  // 639.5 becomes 638.
  double l = rect->left, r = (double)rect->right - 2.0, t = rect->top, b = (double)rect->bottom - 2.0;
  int32_t n = g->nx * g->ny;
  for (int32_t i = 0; i < n; ++i) {
    double x = g->srcX[i], y = g->srcY[i];
    // A NaN fails every comparison: it becomes the lower bound.
    if (!(x >= l)) x = l;
    // This also pulls points marked invalid with 2^24 back to the upper bound, after which
    // renderCells treats them as ordinary points.
    if (x > r) x = r;
    if (!(y >= t)) y = t;
    if (y > b) y = b;
    g->srcX[i] = x;
    g->srcY[i] = y;
  }
  return KVX_QNL_OK;
}

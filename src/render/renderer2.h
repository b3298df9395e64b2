// Renderer2: draws a destination image from a source image through a mesh of source
// coordinates. Every mesh cell maps an axis-aligned destination rectangle to the source
// quadrilateral of its four corner nodes; a per-format drawer fills the cell. Cells are
// independent and run as the items of one Pel kernel, whose descriptor, argument and cell
// function are also handed out to callers that enqueue the kernel themselves.
#ifndef KVX_QNL_RENDER_RENDERER2_H
#define KVX_QNL_RENDER_RENDERER2_H

#include <stdint.h>

#include "base/env.h"
#include "base/executor.h"
#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"
#include "render/renderer2params.h"

// What a drawer receives for one cell.
struct Renderer2_DrawArg {
  Image* dst;
  const Image* src;
  // Source pixels of the corners: X00, Y00 (top left), X01, Y01 (top right), X10, Y10 (bottom
  // left), X11, Y11 (bottom right).
  const double* corners;
  // Destination rectangle x0, y0, x1, y1 (x1, y1 exclusive).
  const int32_t* rect;
  uint32_t boundaryCheck;
};

typedef KvxResult (*Renderer2_DrawFn)(const Renderer2_DrawArg* arg);

#define KVX_QNL_RENDERER2_MODE_BILINEAR 0u
#define KVX_QNL_RENDERER2_MODE_HQ 1u
#define KVX_QNL_RENDERER2_MODE_NEAREST 2u
#define KVX_QNL_RENDERER2_MODE_COPY 3u

struct Renderer2 {
  Env* env;
  ParallelExecutor* executor;
  Pel* pel;
  Renderer2_Params params;  // the mesh of renderWithMvec8Real
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t dstFormat;
  Rectangle dstRect;
  Rectangle srcRect;
  int32_t gridDivisor;
  uint32_t mode;
  uint32_t boundaryCheck;
  double twistThreshold;
  double rotationThreshold;
  Renderer2_DrawFn drawRect;          // general quadrilateral
  Renderer2_DrawFn drawRectParallel;  // constant steps along rows
  Renderer2_DrawFn drawRectNoRot;     // rows to rows
};

// The argument of the renderer kernel. `grid` is a Renderer2_Params or a Renderer2_GridWrapper
// (only their common head is read). The block also carries its own copy of what the cells read
// of the renderer (source rectangle, boundary check, thresholds, drawers), taken when it is
// filled: a caller may fill several blocks on one renderer, for sources and destinations of
// different sizes, and keep all their kernels in flight at once.
struct Renderer2_KernelArg {
  Renderer2* r2;
  const void* grid;
  Image* dst;
  const Image* src;
  int32_t cellsPerItem;
  Rectangle srcRect;
  uint32_t boundaryCheck;
  double twistThreshold;
  double rotationThreshold;
  Renderer2_DrawFn drawRect;
  Renderer2_DrawFn drawRectParallel;
  Renderer2_DrawFn drawRectNoRot;
};

// The executor task of a band of cell rows.
struct Renderer2_RowTask {
  Renderer2* r2;
  const void* grid;
  Image* dst;
  const Image* src;
  int32_t firstRow;
  int32_t endRow;
};

#if defined(__arm__)
static_assert(sizeof(Renderer2_DrawArg) == 20, "the drawer argument is five words");
static_assert(sizeof(Renderer2_RowTask) == 24, "an executor band task is 24 bytes");
#endif

KVX_API int32_t kvx_qnl_Renderer2_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_Renderer2(Renderer2* r2, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Renderer2(Renderer2* r2);
KVX_API KvxResult kvx_qnl_Renderer2_init(Renderer2* r2, ParallelExecutor* executor);
KVX_API KvxResult kvx_qnl_Renderer2_initWithPel(Renderer2* r2, Pel* pel);
KVX_API KvxResult kvx_qnl_Renderer2_setMode(Renderer2* r2, uint32_t mode);
KVX_API KvxResult kvx_qnl_Renderer2_setBoundaryCheck(Renderer2* r2, uint32_t flag);
KVX_API KvxResult kvx_qnl_Renderer2_render(Renderer2* r2, Image* dst, const Image* src,
                                           const void* grid);
KVX_API KvxResult kvx_qnl_Renderer2_getKernelArg(Renderer2* r2, Renderer2_KernelArg* arg, Image* dst,
                                                 const Image* src, const void* grid,
                                                 int32_t cellsPerItem);
KVX_API KvxResult kvx_qnl_Renderer2_getKernel(Renderer2* r2, const PelKernel** out);
KVX_API KvxResult kvx_qnl_Renderer2_getKernelFunc(Renderer2* r2, PelItemFn* out);
// Draws the cells item * cellsPerItem .. + cellsPerItem - 1 of the kernel argument's grid.
KVX_API KvxResult kvx_qnl_Renderer2_renderCells(void* arg, int32_t item, PelContext* ctx);
KVX_API KvxResult kvx_qnl_Renderer2_renderCellsKernel(PelContext* ctx, void* arg, int32_t* counter,
                                                      int32_t count, uint32_t affinityMask,
                                                      int32_t* firstCall);
KVX_API KvxResult kvx_qnl_Renderer2_renderCellRows(void* task);
KVX_API KvxResult kvx_qnl_Renderer2_renderWithMvec8Real(Renderer2* r2, Image* dst, const Image* src,
                                                        const Mvec8Real* H);
KVX_API KvxResult kvx_qnl_Renderer2_renderWithMvec6F32(Renderer2* r2, Image* dst, const Image* src,
                                                       const Mvec6F32* m);
// Clamps every source point into [left, right - 2] x [top, bottom - 2].
KVX_API KvxResult kvx_qnl_Renderer2_Grid_confineWithinRect(void* grid, const Rectangle* rect);

#endif

// Render meshes: a grid of destination points (integers) with the source coordinate (doubles)
// of each, through which Renderer2 draws a frame cell by cell. Renderer2_Params also keeps the
// meshed destination rectangle and the cell size; Renderer2_GridWrapper is the same head
// without them, and the renderer accepts either wherever it asks for a grid.
#ifndef KVX_QNL_RENDER_RENDERER2PARAMS_H
#define KVX_QNL_RENDER_RENDERER2PARAMS_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "image/image.h"
#include "motion/mvec8real.h"

// Nodes are row-major: node i = row * nx + column.
struct Renderer2_Params {
  int32_t nx;
  int32_t ny;
  double* srcX;
  double* srcY;
  int32_t* dstX;
  int32_t* dstY;
  Env* env;
  uint32_t spare;
  Rectangle rect;  // the meshed destination area, right and bottom exclusive
  int32_t cellW;
  int32_t cellH;
};

struct Renderer2_GridWrapper {
  int32_t nx;
  int32_t ny;
  double* srcX;
  double* srcY;
  int32_t* dstX;
  int32_t* dstY;
  Env* env;
};

#if defined(__arm__)
static_assert(sizeof(Renderer2_GridWrapper) == 28, "the wrapper is the mesh's first seven words");
static_assert(sizeof(Renderer2_Params) == 56, "mesh record of 14 words");
#endif

// The most nodes a mesh may have.
#define KVX_QNL_RENDERER2_MAX_NODES 16384

KVX_API int32_t kvx_qnl_Renderer2_Params_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_Renderer2_Params(Renderer2_Params* p, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Renderer2_Params(Renderer2_Params* p);
KVX_API KvxResult kvx_qnl_Renderer2_Params_freeArrays(Renderer2_Params* p);
KVX_API KvxResult kvx_qnl_Renderer2_Params_initWithGridSize(Renderer2_Params* p, const Rectangle* rect,
                                                            int32_t cellW, int32_t cellH);
KVX_API KvxResult kvx_qnl_Renderer2_Params_init(Renderer2_Params* p, const void* anchor, int32_t w,
                                                int32_t h, int32_t div);
KVX_API KvxResult kvx_qnl_Renderer2_Params_initVertical(Renderer2_Params* p, const void* anchor,
                                                        int32_t w, int32_t h, int32_t div);
KVX_API KvxResult kvx_qnl_Renderer2_Params_initWithSize(Renderer2_Params* p, const void* anchor,
                                                        int32_t w, int32_t h, int32_t size);
KVX_API KvxResult kvx_qnl_Renderer2_Params_initRect(Renderer2_Params* p, const void* anchor,
                                                    const Rectangle* rect, int32_t div);
KVX_API KvxResult kvx_qnl_Renderer2_Params_initRectWithSize(Renderer2_Params* p, const void* anchor,
                                                            const Rectangle* rect, int32_t size);
KVX_API KvxResult kvx_qnl_Renderer2_Params_copy(Renderer2_Params* dst, const Renderer2_Params* src);
// Source of every node = H applied to its destination point; stops at the first failure.
KVX_API KvxResult kvx_qnl_Renderer2_Params_setMvec8Real(Renderer2_Params* p, const Mvec8Real* H);

KVX_API int32_t kvx_qnl_Renderer2_GridWrapper_getBufferSize(int32_t nx, int32_t ny);
KVX_API KvxResult kvx_qnl_construct_Renderer2_GridWrapper(Renderer2_GridWrapper* g, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Renderer2_GridWrapper(Renderer2_GridWrapper* g);
KVX_API KvxResult kvx_qnl_Renderer2_GridWrapper_init(Renderer2_GridWrapper* g, int32_t nx, int32_t ny);
KVX_API KvxResult kvx_qnl_Renderer2_GridWrapper_initWithGridSize(Renderer2_GridWrapper* g, int32_t w,
                                                                 int32_t h, int32_t cellW,
                                                                 int32_t cellH);
KVX_API KvxResult kvx_qnl_Renderer2_GridWrapper_setMvec8Real(Renderer2_GridWrapper* g,
                                                             const Mvec8Real* H);

#endif

// Hushgrain2: motion-compensated temporal noise reduction with tone normalisation.
//
// Once per frame the current frame is blended in place with the previous output frame, aligned
// through the inverse inter-frame motion, cell by cell over the local-motion grid. The weight of
// the current pixel grows with the local difference and with the block's motion, so moving or
// changed content is blended less. Optional luma and chroma tone curves (eight-segment
// approximations of 256-entry tables) are applied to the current frame first.
#ifndef KVX_QNL_DENOISE_HUSHGRAIN2_H
#define KVX_QNL_DENOISE_HUSHGRAIN2_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"
#include "motion/mvec8real.h"
#include "render/localmotiongrid.h"

struct Hushgrain2;

// What a per-format routine receives for one grid cell.
struct Hushgrain2CellBlock {
  Hushgrain2* obj;
  Image* cur;
  const Image* prev;
  int32_t rectLeft, rectTop, rectRight, rectBottom;  // processing rectangle, inside the frame
  int32_t cellLeft, cellTop, cellRight, cellBottom;  // cell rectangle, pixels
  int32_t srcX[4];  // corners in the previous frame (Q15): top-left, top-right, bottom-left,
  int32_t srcY[4];  // bottom-right
};

typedef KvxResult (*Hushgrain2RoutineFn)(Hushgrain2CellBlock* cell);

struct Hushgrain2 {
  Env* env;
  int32_t width;
  int32_t height;
  ImageFormat format;
  int32_t rectLeft, rectTop, rectRight, rectBottom;
  Pel* pel;
  int32_t levelY;
  int32_t levelUV;
  int32_t frameCount;
  uint8_t toneY[256];
  uint32_t toneYOn;
  uint8_t toneUV[256];
  uint32_t toneUVOn;
  Image weightMap;
  Image motionMap;
  Image smoothMap;
  uint32_t baseWeightY;
  uint32_t baseWeightUV;
  uint32_t weightY;
  uint32_t weightUV;
  // The local-motion grid of the current process call: of each node the base position pt[4] (the
  // node in the current frame, Q15) and the local offset (ox, oy) in Q15 full-resolution pixels.
  const LocalMotion_Grid* grid;
  uint32_t enableY;
  uint32_t enableUV;
  Hushgrain2RoutineFn routine;  // null until an init succeeded
  // Eight-segment tone curves: luma bases, luma slopes, chroma bases, chroma slopes, then the
  // same 32 bytes again (the vector routines load their lookup vectors from the second copy).
  uint8_t seg[64];
  const Mvec8Real* mvec;  // inter-frame motion, current frame -> previous frame's inverse
};

KVX_API int32_t kvx_qnl_Hushgrain2_getBufferSize(int32_t w, int32_t h, int32_t nx, int32_t ny);
KVX_API KvxResult kvx_qnl_construct_Hushgrain2(Hushgrain2* obj, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Hushgrain2(Hushgrain2* obj);
KVX_API KvxResult kvx_qnl_Hushgrain2_setPel(Hushgrain2* obj, Pel* pel);
KVX_API KvxResult kvx_qnl_Hushgrain2_setDenoiseLevelY(Hushgrain2* obj, int32_t level);
KVX_API KvxResult kvx_qnl_Hushgrain2_setDenoiseLevelUV(Hushgrain2* obj, int32_t level);
KVX_API KvxResult kvx_qnl_Hushgrain2_setRect(Hushgrain2* obj, const Rectangle* rect);
KVX_API KvxResult kvx_qnl_Hushgrain2_setNormalizeTableY(Hushgrain2* obj, const uint8_t* table);
KVX_API KvxResult kvx_qnl_Hushgrain2_setNormalizeTableUV(Hushgrain2* obj, const uint8_t* table);
KVX_API KvxResult kvx_qnl_Hushgrain2_setNormalizeGammaY(Hushgrain2* obj, double gamma);
KVX_API KvxResult kvx_qnl_Hushgrain2_setNormalizeGammaUV(Hushgrain2* obj, double gamma);
// Stores the inter-frame motion the next process calls align with (not copied).
KVX_API KvxResult kvx_qnl_Hushgrain2_setMvec8Real(Hushgrain2* obj, const Mvec8Real* m);
KVX_API KvxResult kvx_qnl_Hushgrain2_init(Hushgrain2* obj, int32_t w, int32_t h, ImageFormat format,
                                         int32_t nx, int32_t ny);
// Blends prev into cur in place. Frames whose planes share a byte (prev equal to cur included)
// -> 0x80000001.
KVX_API KvxResult kvx_qnl_Hushgrain2_process(Hushgrain2* obj, Image* cur, const Image* prev,
                                            const LocalMotion_Grid* grid);

// The passes as Pel kernels: worker loops and item functions.
struct Hushgrain2MapArgs {
  Hushgrain2* obj;
  Image* dst;
  const Image* src;
};
struct Hushgrain2BlendArgs {
  Hushgrain2* obj;
  Image* cur;
  const Image* prev;
  int32_t rect[4];     // processing rectangle clipped to the frame
  KvxResult invCode;   // code of inverting the inter-frame motion
  Mvec8Real inv;
};
KVX_API uint32_t kvx_qnl_Hushgrain2_calcMotionMapKernelItem(void* args, int32_t i, PelContext* ctx);
KVX_API uint32_t kvx_qnl_Hushgrain2_smoothMotionMapKernelItem(void* args, int32_t i,
                                                              PelContext* ctx);
KVX_API uint32_t kvx_qnl_Hushgrain2_spreadWeightMapKernelItem(void* args, int32_t i,
                                                              PelContext* ctx);
KVX_API uint32_t kvx_qnl_Hushgrain2_blendGridCell(void* args, int32_t i, PelContext* ctx);
KVX_API uint32_t kvx_qnl_Hushgrain2_calcMotionMapKernel(PelContext* ctx, void* args,
                                                        int32_t* counter, int32_t end,
                                                        uint32_t mask, int32_t* pinned);
KVX_API uint32_t kvx_qnl_Hushgrain2_smoothMotionMapKernel(PelContext* ctx, void* args,
                                                          int32_t* counter, int32_t end,
                                                          uint32_t mask, int32_t* pinned);
KVX_API uint32_t kvx_qnl_Hushgrain2_spreadWeightMapKernel(PelContext* ctx, void* args,
                                                          int32_t* counter, int32_t end,
                                                          uint32_t mask, int32_t* pinned);
KVX_API uint32_t kvx_qnl_Hushgrain2_blendGridCellKernel(PelContext* ctx, void* args,
                                                        int32_t* counter, int32_t end,
                                                        uint32_t mask, int32_t* pinned);

// Tone value of v through a channel's segments (bases, then slopes at +8).
static inline uint32_t kvx_hg2_tone(const uint8_t* seg, uint32_t v) {
  uint32_t k = v >> 5;
  uint32_t t = seg[k] + ((((v & 31u) * seg[8 + k]) + 16u) >> 5);
  return t > 255u ? 255u : t;
}

#endif

// Hushgrain: spatial chroma noise reduction of YUV 4:2:0 and 4:2:2 frames, in place. Each chroma
// sample of a sparse grid becomes the mean of itself, its four cross neighbours and those of four
// distant samples whose U and V both lie within a threshold of its own; the samples between the
// grid points are filled by averaging. Up to four passes with different patterns of distant
// samples; the interior runs as 4 x 4 tiles per pass on the Pel workers in a wavefront, the ring
// along the border with patterns that look inward only.
#ifndef KVX_QNL_DENOISE_HUSHGRAIN_H
#define KVX_QNL_DENOISE_HUSHGRAIN_H

#include <stdint.h>

#include "base/env.h"
#include "base/executor.h"
#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"

struct Hushgrain {
  Env* env;
  int32_t level;  // 1 .. 4: passes and threshold 2 x level; 0 or less: off; above 4: as 4
  uint8_t* gainTable;          // 256 entries, identity after init
  uint32_t* reciprocalTable;   // 256 entries, 32768 / i (entry 0: 32768)
  Rectangle rect;              // luma pixels; all zero: the whole image; reset by each reduction
  ParallelExecutor* executor;  // without a Pel: the tiles run as strips forked on it
  Pel* pel;
};

// The offsets of a pattern: pair 0 is the sample itself, pairs 1 to 4 the distant samples.
struct HushgrainPattern {
  int32_t d[8][2];
};

struct HushgrainJob;
typedef uint32_t (*HushgrainProcessFn)(const HushgrainJob* job, int32_t x0, int32_t y0,
                                       int32_t x1, int32_t y1);
typedef uint32_t (*HushgrainPaddingFn)(HushgrainJob* job);

struct HushgrainJob {
  Image* src;
  Image* dst;
  Rectangle area;  // the interior A
  int32_t threshold;
  const HushgrainPattern* pattern;
  const HushgrainPattern* strips[4];  // left, top, right, bottom
  const uint32_t* reciprocal;
  const uint8_t* gain;
  Rectangle requested;
  uint8_t recipHigh[8];  // R[5] .. R[12], high and low bytes
  uint8_t recipLow[8];
  HushgrainPattern scratch;  // corner patterns are built here
};

KVX_API int32_t kvx_qnl_Hushgrain_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_Hushgrain(Hushgrain* hg, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Hushgrain(Hushgrain* hg);
// Allocates and fills the tables (again at every call; earlier tables are freed first).
KVX_API KvxResult kvx_qnl_Hushgrain_init(Hushgrain* hg);
KVX_API KvxResult kvx_qnl_Hushgrain_setGainupLevelUV(Hushgrain* hg, double gain);
KVX_API KvxResult kvx_qnl_Hushgrain_setRect(Hushgrain* hg, const Rectangle* rect);
// Formats 24 (4:2:2 planar), 26 (4:2:0 planar), 27 and 29 (4:2:0 semi-planar); others
// -> 0x80000010. Before init -> 0x80000002; a frame of no width or height, or without its
// chroma planes -> 0x80000001.
//
// The passes run as 4 x 4 tiles each: on the Pel as a task graph, else on the executor in waves
// of tiles forked as strips (a wave's tiles are far enough apart to run at once, and every tile
// runs after the tiles before it in pass order whose pixels it reads or whose reads it
// overwrites), else in order in the caller. All three give the same bytes. A fork that fails
// stops the passes after the wave's forked strips are joined; the codes are OR-ed.
KVX_API KvxResult kvx_qnl_Hushgrain_reduceNoise(Hushgrain* hg, Image* image);

// Per-format routines over luma rectangles (right and bottom exclusive), and the border ring and
// bottom strip of the job's interior.
KVX_API uint32_t kvx_qnl_HushgrainYcc420P_process(const HushgrainJob* job, int32_t x0, int32_t y0,
                                                  int32_t x1, int32_t y1);
KVX_API uint32_t kvx_qnl_HushgrainYcc420Sp_process(const HushgrainJob* job, int32_t x0,
                                                   int32_t y0, int32_t x1, int32_t y1);
KVX_API uint32_t kvx_qnl_HushgrainYcc422P_process(const HushgrainJob* job, int32_t x0, int32_t y0,
                                                  int32_t x1, int32_t y1);
KVX_API uint32_t kvx_qnl_HushgrainYcc420P_processPadding(HushgrainJob* job);
KVX_API uint32_t kvx_qnl_HushgrainYcc420P_processPaddingBottom(HushgrainJob* job);
KVX_API uint32_t kvx_qnl_HushgrainYcc420Sp_processPadding(HushgrainJob* job);
KVX_API uint32_t kvx_qnl_HushgrainYcc420Sp_processPaddingBottom(HushgrainJob* job);
KVX_API uint32_t kvx_qnl_HushgrainYcc422P_processPadding(HushgrainJob* job);
KVX_API uint32_t kvx_qnl_HushgrainYcc422P_processPaddingBottom(HushgrainJob* job);

// The tile kernel (one task per tile): its worker loop claims the task, pins the thread once when
// a mask is given, and returns 0; the item function runs the per-format routine on the tile.
KVX_API uint32_t kvx_qnl_Hushgrain_reduceNoiseKernelItem(void* args, PelContext* ctx);
KVX_API uint32_t kvx_qnl_Hushgrain_reduceNoiseKernel(PelContext* ctx, void* args, int32_t* counter,
                                                     int32_t end, uint32_t mask, int32_t* pinned);

// The body forked on the executor: strip `index` of `count` of the rectangle, its columns split
// as the tile columns (widths a multiple of 16, the last taking the rest).
struct HushgrainStripArgs {
  int32_t index;
  int32_t count;
  const HushgrainJob* job;
  const Rectangle* area;
  HushgrainProcessFn process;
};
KVX_API uint32_t kvx_qnl_Hushgrain_processStrip(void* args);

// The 4:2:0 routine with its groups of eight in NEON lanes (neon) or in the scalar reference;
// both give the same bytes. The exported routines use NEON on ARM.
uint32_t kvx_hushgrain_process420(const HushgrainJob* job, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1, bool neon);

#endif

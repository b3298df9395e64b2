// Hushgrain2 per-format routines: scan conversion of one grid cell, the temporal blend and the
// optional tone mapping, for 4:2:2 planar, 4:2:0 planar and 4:2:0 semi-planar frames.
#ifndef KVX_QNL_DENOISE_HUSHGRAIN2FMT_H
#define KVX_QNL_DENOISE_HUSHGRAIN2FMT_H

#include <stdint.h>

#include "denoise/hushgrain2.h"

KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv422Planar_process(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv422Planar_processEnhanceY(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv422Planar_processEnhanceUV(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv422Planar_processEnhance(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv420Planar_process(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv420Planar_processEnhanceY(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv420Planar_processEnhanceUV(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv420Planar_processEnhance(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv420Semiplanar_process(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhanceY(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhanceUV(Hushgrain2CellBlock* cell);
KVX_API KvxResult kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhance(Hushgrain2CellBlock* cell);

// One 8-pixel run of the 4:2:0 blend: luma rows cy0, cy1 (8 pixels each) against previous rows
// py0, py1; four chroma samples of each channel at cu/cv (current) and pu/pv (previous), `cstep`
// bytes apart (1 planar, 2 semi-planar). kY, kC are the gains; blendY/blendC say which channels
// are written. Each pixel is blended exactly as by the per-pixel form (so that a run and a tail
// give the same output for the same inputs); scalar reference and NEON version, identical
// results.
struct Hushgrain2Run {
  uint8_t* cy0;
  uint8_t* cy1;
  const uint8_t* py0;
  const uint8_t* py1;
  uint8_t* cu;
  uint8_t* cv;
  const uint8_t* pu;
  const uint8_t* pv;
  int32_t cstep;
  uint32_t kY, kC;
  int32_t blendY, blendC;
};
void kvx_hg2_run8Scalar(const Hushgrain2Run* r);
void kvx_hg2_run8Neon(const Hushgrain2Run* r);
// A cell by the scalar reference of the record's routine: the runs by kvx_hg2_run8Scalar and
// every tail pixel by the per-pixel form, where the routines use vector lanes for both.
KvxResult kvx_hg2_processScalar(Hushgrain2CellBlock* cell);
// Tone-maps n consecutive samples through a channel's segments; scalar and NEON, identical
// results.
void kvx_hg2_toneScalar(uint8_t* p, int32_t n, const uint8_t* seg);
void kvx_hg2_toneNeon(uint8_t* p, int32_t n, const uint8_t* seg);

#endif

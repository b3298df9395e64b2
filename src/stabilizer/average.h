// Deshaker_Average: engine type 1 of the camera-path filter. Per axis a centred moving average of
// the path increments over the whole look-ahead (the delay frames after the output frame and as
// many before it), with a leak that lets the offset from the camera decay, faster as it nears the
// margin. The rest of the motion goes through the spring filter; confinement follows as in
// MidRange. No engine mode selects it.
#ifndef KVX_QNL_STABILIZER_AVERAGE_H
#define KVX_QNL_STABILIZER_AVERAGE_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"
#include "stabilizer/deshakercommon.h"
#include "stabilizer/deshakerspring.h"

struct Deshaker;

enum { kDeshakerAverageHistory = 129 };

struct Deshaker_Average_Filter {
  Env* env;
  int32_t delay;        // stored by setDelayNum
  int32_t activeDelay;  // the delay in force, taken at init
  int32_t skip;         // stride of the averaged samples, 1
  double leak;          // share of the offset removed per frame at the centre of the margin
  double margin;        // the axis's cropping margin, at least 1e-6
  double* samples;      // ring of 2 x activeDelay + 1 samples
  int32_t capacity;
  int32_t writePos;
  int64_t count;    // samples since init
  double smoothed;  // last output
};

struct Deshaker_Average {
  Deshaker_Common common;
  Deshaker_Average_Filter yaw, pitch, roll;
  Deshaker_Spring_RSFilter spring;
  uint32_t mode;     // bits as MidRange's: 0x1 four degrees of freedom, 0x4 multi-rectangle
  int32_t fixLevel;  // 4
  int32_t skip;      // 1
  Env* env;
};

// common(129) + 3 x (18,440 + 8 x (2 x delay + 1)) + 16,384.
KVX_API int32_t kvx_qnl_Deshaker_Average_getBufferSize(int32_t delay);
KVX_API KvxResult kvx_qnl_construct_Deshaker_Average(Deshaker* d, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Deshaker_Average(Deshaker* d);
KVX_API KvxResult kvx_qnl_Deshaker_Average_setFrameRate(Deshaker* d, double fps);
KVX_API KvxResult kvx_qnl_Deshaker_Average_setFixLevel(Deshaker* d, int32_t level);
KVX_API KvxResult kvx_qnl_Deshaker_Average_setMode(Deshaker* d, uint32_t bits);
KVX_API KvxResult kvx_qnl_Deshaker_Average_setDelayNum(Deshaker* d, int32_t frames);
// Stride of the samples averaged (1 or more, else KVX_QNL_ERROR_ARGUMENT; a stride above the delay
// leaves the output frame's own increment), in force from the next init.
KVX_API KvxResult kvx_qnl_Deshaker_Average_setSkipNum(Deshaker* d, int32_t skip);
KVX_API KvxResult kvx_qnl_Deshaker_Average_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                                int32_t outWidth, int32_t outHeight);
KVX_API KvxResult kvx_qnl_Deshaker_Average_deshake(Deshaker* d, Mvec8Real* out,
                                                   const Mvec8Real* in);
KVX_API KvxResult kvx_qnl_Deshaker_Average_deshake6F32(Deshaker* d, Mvec6F32* out,
                                                       const Mvec6F32* in);

KVX_API KvxResult kvx_qnl_construct_Deshaker_Average_Filter(Deshaker_Average_Filter* f, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Deshaker_Average_Filter(Deshaker_Average_Filter* f);
KVX_API KvxResult kvx_qnl_Deshaker_Average_Filter_init(Deshaker_Average_Filter* f, double margin);
// The axis filter (DeshakerAxisFilterFn) on a Deshaker_Average_Filter.
KVX_API KvxResult kvx_qnl_Deshaker_Average_Filter_process(void* filter, double* value, double x,
                                                          double c, int32_t flag, double d);

#endif

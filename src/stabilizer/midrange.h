// Deshaker_MidRange: engine type 0 of the camera-path filter, for delays below 9 frames. Per axis
// (yaw, pitch, roll) a short ring of the newest frames' path increments; the smoothed increment
// steers toward the mid-point of a decaying minimum/maximum envelope of them, with a pull back as
// the present offset nears the margin, and toward the gravity reference when the roll is vouched
// for. The rest of the motion goes through the spring filter; confinement follows.
//
// The engine's record is the Deshaker record seen from its start (the shared state first); its
// operations take the Deshaker record. Levels are 0..7 (others: KVX_QNL_ERROR_ARGUMENT); mode bit
// 0x1 selects the four-degree-of-freedom reduction in deshake6F32, 0x4 the multi-rectangle
// confinement and the full margins.
#ifndef KVX_QNL_STABILIZER_MIDRANGE_H
#define KVX_QNL_STABILIZER_MIDRANGE_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"
#include "stabilizer/deshakercommon.h"
#include "stabilizer/deshakerspring.h"

struct Deshaker;

enum { kDeshakerMidRangeCapacity = 32, kDeshakerMidRangeHistory = 32 };

struct Deshaker_MidRange_Filter {
  Env* env;
  int32_t delay;     // stored by setDelayNum
  int32_t window;    // samples in the envelope, 12
  double gain;       // weight growth of the offset term, 1.0
  double margin;     // the axis's cropping margin (pixels, radians for roll), at least 1e-6
  double decay;      // per-sample shrink of older samples, 1.0
  double peakDecay;  // per-frame decay of the held peak; 0 for yaw and pitch
  double* samples;   // ring of capacity samples
  double smoothed;   // last output
  int32_t writePos;
  int32_t capacity;     // 32
  double blend;         // share of the true delayed increment in the output
  double peak;          // held absolute envelope mid-point
  int32_t activeDelay;  // the delay in force, taken at init (at most capacity - 1)
};

struct Deshaker_MidRange {
  Deshaker_Common common;
  Deshaker_MidRange_Filter yaw, pitch, roll;
  Deshaker_Spring_RSFilter spring;
  uint32_t mode;
  int32_t fixLevel;  // 4
  Env* env;
};

KVX_API int32_t kvx_qnl_Deshaker_MidRange_getBufferSize(int32_t delay);
KVX_API KvxResult kvx_qnl_construct_Deshaker_MidRange(Deshaker* d, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Deshaker_MidRange(Deshaker* d);
// Rate (> 0 and finite) or level, then the rate- and level-dependent parameters.
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_setFrameRate(Deshaker* d, double fps);
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_setFixLevel(Deshaker* d, int32_t level);
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_setMode(Deshaker* d, uint32_t bits);
// Stored in the shared state and the three filters (negative: KVX_QNL_ERROR_ARGUMENT); in force
// from the next init.
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_setDelayNum(Deshaker* d, int32_t frames);
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                                 int32_t outWidth, int32_t outHeight);
// One frame (in null: the present correction again, nothing advanced).
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_deshake(Deshaker* d, Mvec8Real* out,
                                                    const Mvec8Real* in);
// The same on Q15 affine motions (out may be in).
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_deshake6F32(Deshaker* d, Mvec6F32* out,
                                                        const Mvec6F32* in);

KVX_API int32_t kvx_qnl_Deshaker_MidRange_Filter_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_Deshaker_MidRange_Filter(Deshaker_MidRange_Filter* f, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Deshaker_MidRange_Filter(Deshaker_MidRange_Filter* f);
// A fresh zeroed ring, held peak and write position cleared, the margin stored (floored at 1e-6)
// and the delay in force taken. size is not used.
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_Filter_init(Deshaker_MidRange_Filter* f, int32_t size,
                                                        double margin);
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_Filter_clear(Deshaker_MidRange_Filter* f);
// The axis filter (DeshakerAxisFilterFn) on a Deshaker_MidRange_Filter.
KVX_API KvxResult kvx_qnl_Deshaker_MidRange_Filter_process(void* filter, double* value, double x,
                                                           double c, int32_t flag, double d);

#endif

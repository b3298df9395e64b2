// Deshaker_Gravity: engine type 3 of the camera-path filter, the gyro-only engine for delays below
// 9 frames. Per axis a Gaussian-weighted mean of the recent path with a slowly released offset and
// a pull toward the gravity reference; each frame the smoothing is attempted on copies of the
// state, loosened on every axis that left the margin, until it stays inside.
//
// An attempt that fits at once is finalised as it stands; one that needs loosening sets failure
// bit 0x1; when even the hundredth loosening is needed or none fits the correction is confined.
// A held device (every axis's recent range and last deviation under the no-movement thresholds)
// is forced to no motion with bit 0x4.
//
// The gravity estimate itself is Deshaker_GravityHandler, inside the shared state. The engine's
// frame rate is taken within [1, 1000] and the mean's window is at least 1 sample. Levels are
// 0..7 (others: KVX_QNL_ERROR_ARGUMENT).
#ifndef KVX_QNL_STABILIZER_GRAVITY_H
#define KVX_QNL_STABILIZER_GRAVITY_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8real.h"
#include "stabilizer/deshakercommon.h"
#include "stabilizer/deshakerspring.h"

struct Deshaker;

struct Deshaker_Gravity_Filter {
  Env* env;
  int32_t delay;
  int32_t window;  // W: 12 at construction, trunc(fps x 64 / 30) from the engine
  double margin;
  double* samples;
  int32_t writePos;
  int32_t capacity;  // 256 at construction, W + 1 at init
  double reservoir;  // offset still to be fed back into the path
  double lastDeviation;
  double weightRate;       // f x 30 / fps
  double releaseRate;      // 1.5 / fps
  double trialPull;        // set per attempt
  double gravityPull;      // 18 / fps
  double stillFollowRate;  // 0 for yaw and pitch, 9 / fps for roll
  double followRate;       // 0.09 / fps
  double previousBlend;    // 0.03
  int32_t still;
  double rangeThreshold;
  int32_t rangeWindow;  // S = trunc(fps x 16 / 30)
  double range;
  int32_t followStill;
  double lastOffsetFromPresent;
  int32_t hold;
  double lastOffsetFromGravity;
  int64_t frameCount;
};

struct Deshaker_Gravity {
  Deshaker_Common common;
  Deshaker_Gravity_Filter yaw, pitch, roll;
  Deshaker_Spring_RSFilter spring;
  int32_t fixLevel;         // 4
  int32_t noMovementLevel;  // 0
  double yawStill, pitchStill, rollStill;
  Env* env;
  // Kept beside the fields above:
  int32_t lastAttempt;  // attempt at which the last frame's attempts ended (101: none fitted)
};

enum { kDeshakerGravityHistory = 32, kDeshakerGravityAttempts = 101 };

// common(32) + 3 x 18,432 + 16,384; the delay is not used.
KVX_API int32_t kvx_qnl_Deshaker_Gravity_getBufferSize(int32_t delay);
KVX_API KvxResult kvx_qnl_construct_Deshaker_Gravity(Deshaker* d, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Deshaker_Gravity(Deshaker* d);
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_setFrameRate(Deshaker* d, double fps);
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_setFixLevel(Deshaker* d, int32_t level);
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_setMode(Deshaker* d, uint32_t bits);
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_setNoMovementLevel(Deshaker* d, int32_t level);
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_setDelayNum(Deshaker* d, int32_t frames);
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                                int32_t outWidth, int32_t outHeight);
// One frame; a null motion is handed on to the shared state (the previous frame's motion again).
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_deshake(Deshaker* d, Mvec8Real* out,
                                                   const Mvec8Real* in);

// ---- the axis filter ---------------------------------------------------------------------------

// 18,432: an upper bound for the ring of W + 1 samples.
KVX_API int32_t kvx_qnl_Deshaker_Gravity_Filter_getBufferSize(void);
// Zeroes; window 12, capacity 256. Null filter or env: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_construct_Deshaker_Gravity_Filter(Deshaker_Gravity_Filter* f, Env* env);
// Frees the ring (the pointer is cleared when the heap takes it back).
KVX_API KvxResult kvx_qnl_destruct_Deshaker_Gravity_Filter(Deshaker_Gravity_Filter* f);
// A fresh zeroed ring of W + 1 samples (W below 1 counts as 1), the frame count and the write
// position cleared, the margin stored; the reservoir, flags and last offsets are kept. size is not
// used.
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_Filter_init(Deshaker_Gravity_Filter* f, int32_t size,
                                                       double margin);
// Zeroes the ring (when there is one), the frame count and the write position.
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_Filter_clear(Deshaker_Gravity_Filter* f);
// DeshakerAxisFilterFn: one sample x; the output (slot) follows the Gaussian-weighted mean of the
// recent samples with the reservoir fed back, pulled toward the present value c by the trial pull
// and toward d while the gravity hold is on. Null filter or slot: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_Filter_process(void* filter, double* value, double x,
                                                          double c, int32_t flag, double d);

#endif

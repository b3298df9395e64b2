// Deshaker_Gravity: engine type 3 of the camera-path filter, the gyro-only engine for delays below
// 9 frames. Per axis a Gaussian-weighted mean of the recent path with a slowly released offset and
// a pull toward the gravity reference; each frame the smoothing is attempted on copies of the
// state, loosened on every axis that left the margin, until it stays inside.
//
// The records are laid out here so that the Deshaker record can hold the engine; the operations
// are declared for the front's table. The gravity estimate itself is Deshaker_GravityHandler,
// inside the shared state.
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
};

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
KVX_API KvxResult kvx_qnl_Deshaker_Gravity_deshake(Deshaker* d, Mvec8Real* out,
                                                   const Mvec8Real* in);

#endif

// Deshaker_TrialError: engine type 2 of the camera-path filter, for delays of 9 frames or more.
// Each frame it plays six differently started trials of the smoothing forward over the look-ahead
// on private copies of the filter state, keeps the trial that stayed inside the cropping margin
// longest and adopts its state.
//
// The records are laid out here so that the Deshaker record can hold the engine; the operations
// are declared for the front's table.
#ifndef KVX_QNL_STABILIZER_TRIALERROR_H
#define KVX_QNL_STABILIZER_TRIALERROR_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8real.h"
#include "stabilizer/deshakercommon.h"
#include "stabilizer/deshakerspring.h"

struct Deshaker;

struct Deshaker_TrialError_Filter {
  Env* env;
  int32_t delay;
  int32_t window;          // samples in the line fit: 65, trunc(fps x 65 / 30) from the engine
  int32_t lookAheadLimit;  // frames of the ramp: 2
  double* samples;
  double value;  // present output (ramp position)
  double rampStart, rampEnd;
  int32_t rampCounter;
  int32_t writePos;
  int32_t capacity;                               // -1 at construction
  double motionLevel;                             // standard deviation of the short window
  int32_t shortWindow;                            // trunc(fps x 16 / 30)
  double prediction;                              // the fitted line's value at the output frame
  int64_t fitA, fitMinusB, fitN, fitDeterminant;  // 64-bit: A x N passes 2^31 at high rates
  int32_t weightStart;                            // weight of the first fitted sample
  int32_t fitShift;  // frames between the newest sample and the first fitted one
  double shakeRatio;
  double lastDeviation;  // delayed sample minus output
  double startOffset;    // added to the prediction when a trial starts a ramp
  int32_t trialFlag;
  double lastOffsetFromPresent, lastOffsetFromGravity;
  int64_t sampleCount;
};

struct Deshaker_TrialError {
  Deshaker_Common common;
  Deshaker_TrialError_Filter yaw, pitch, roll;
  Deshaker_Spring_RSFilter spring;
  double scale;      // 1.0 after init, kept in [0.97, 1.0]
  int32_t fixLevel;  // 4
  int32_t noMovementLevel;
  int32_t lookAheadHalf;
  int32_t lookAhead;
  double weight1;         // 0.3
  double marginDiagonal;  // 2 x hypot(output width, output height)
  double yawStill, pitchStill, rollStill;
  int64_t frameCounter;
  int32_t fixValue;
  int32_t lastCount;        // 1024 after init
  int32_t shrinkLimit;      // trunc(delay x 0.7)
  double weight2, weight3;  // 0.3
  double scaleStep;         // 1 + 0.014999999999998348 / fps
  int32_t still, looseStill;
  int64_t stillCount;
  double heldRoll;
  Env* env;
};

KVX_API int32_t kvx_qnl_Deshaker_TrialError_getBufferSize(int32_t delay);
KVX_API KvxResult kvx_qnl_construct_Deshaker_TrialError(Deshaker* d, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Deshaker_TrialError(Deshaker* d);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_setFrameRate(Deshaker* d, double fps);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_setMode(Deshaker* d, uint32_t bits);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_setNoMovementLevel(Deshaker* d, int32_t level);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_setDelayNum(Deshaker* d, int32_t frames);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_setFixLevel(Deshaker* d, int32_t level);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                                   int32_t outWidth, int32_t outHeight);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_deshake(Deshaker* d, Mvec8Real* out,
                                                      const Mvec8Real* in);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_extractRotation(Deshaker* d, Mvec8Real* out,
                                                              const Mvec8Real* in);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_setShakeRatio(Deshaker* d, double ratio);

#endif

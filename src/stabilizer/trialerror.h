// Deshaker_TrialError: engine type 2 of the camera-path filter, for delays of 9 frames or more.
// Each frame it plays six differently started trials of the smoothing forward over the look-ahead
// on private copies of the filter state, keeps the trial that stayed inside the cropping margin
// longest (the smoother and more central one on a tie) and adopts its state.
//
// Per axis (yaw, pitch, roll) a Deshaker_TrialError_Filter keeps a ring of the newest frames'
// path increments and fits a least-squares line through a window of them around the output frame
// (integer sums, samples in Q15); its output ramps from the present value to that prediction plus
// a start offset over a look-ahead limit. A trial restarts the ramps with its own start offsets and
// limit, plays the look-ahead frames forward (they are already in the history) and records how
// many frames its correction stayed confined (1024: all) and a score: the smaller the changes of
// the let-through motion (weighted by the fix value) and the offsets from the camera, the higher.
//
// The trials run as six Pel tasks (inline without a Pel); each writes only its own record and a
// private overlay of the history records its look-ahead frames fill, so the shared history is
// only read while they run. Every task issued is waited for and released before the frame goes
// on.
//
// Levels are 0..7 (others: KVX_QNL_ERROR_ARGUMENT); the delay 0 or more, in force from the next
// init.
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
  // Kept beside the fields above:
  int32_t activeDelay;  // the delay in force, taken at init
  int32_t allocated;    // slots of the ring as allocated (a kept ring grows when it must)
  int32_t lastValid;    // gravity flag of the last processed frame
  double sampleLimit;   // largest |sample| x 32768 the 64-bit fit sums can take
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
  // Kept beside the fields above:
  Deshaker_Common_Record* overlays;  // one private look-ahead ring per trial, from the heap
  int32_t overlayLength;             // records in each
  int32_t chosenTrial;               // trial adopted by the last frame (-1: none)
};

// The state a trial plays forward and hands back: the shared state, the three axis filters and the
// spring filter, in that order.
struct Deshaker_TrialError_State {
  Deshaker_Common common;
  Deshaker_TrialError_Filter yaw, pitch, roll;
  Deshaker_Spring_RSFilter spring;
};

enum { kDeshakerTrials = 6, kDeshakerTrialConfined = 1024 };

// common(delay + h) + 3 x the filter's size + 16,384 + the trials' look-ahead overlays, h = delay -
// 1 (at most 256).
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
// Does nothing; 0.
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_runTimer(void);

// ---- the axis filter ---------------------------------------------------------------------------

// 16,456 + 8 x max(delay, 65).
KVX_API int32_t kvx_qnl_Deshaker_TrialError_Filter_getBufferSize(int32_t delay);
// Zeroes; capacity -1, window 65, look-ahead limit 2. Null filter or env: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_construct_Deshaker_TrialError_Filter(Deshaker_TrialError_Filter* f,
                                                               Env* env);
// Frees the ring (the pointer is cleared when the heap takes it back).
KVX_API KvxResult kvx_qnl_destruct_Deshaker_TrialError_Filter(Deshaker_TrialError_Filter* f);
// Takes the delay and the window in force (a window below 2 counts as 2: a line needs two
// points), sizes the ring to hold the fit window behind the newest sample (a ring kept from an
// earlier init is re-allocated when it is too small; KVX_QNL_ERROR_MEMORY when the heap cannot
// supply it), clears the counts, the ramp start and the value, and stores the 64-bit fit sums.
// A window and delay too large for them: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_Filter_init(Deshaker_TrialError_Filter* f);
// Zeroes the ring, the trial flag, the write position, the value and the ramp start; the sample
// count is kept.
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_Filter_clear(Deshaker_TrialError_Filter* f);
// DeshakerAxisFilterFn: stores the sample x; once delay samples are in, the line fit's prediction
// at the output frame and the motion level (standard deviation of the short window). The slot is
// not written (it may be null).
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_Filter_preprocess(void* filter, double* value,
                                                                double x, double c, int32_t flag,
                                                                double d);
// DeshakerAxisFilterFn: one step of the ramp (restarted when the trial flag is set), mixed with the
// output frame's own sample by the shake ratio, into the slot. Null filter or slot:
// KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_Filter_process(void* filter, double* value, double x,
                                                             double c, int32_t flag, double d);
KVX_API KvxResult kvx_qnl_Deshaker_TrialError_Filter_setShakeRatio(Deshaker_TrialError_Filter* f,
                                                                   double ratio);

#endif

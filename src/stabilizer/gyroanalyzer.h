// GyroAnalyzer: estimates the time offset between the gyro and the image stream. Over a sliding
// window of frames it compares the camera rotation the motion detector measured between
// consecutive frames with the rotation the gyro integrates over the same interval, shifted by
// each candidate offset in a configured range, and reports the offset that fits best with a
// score of how much better it fits than the rest of the range.
//
// Offsets are in the engine's image-to-gyro convention, in microseconds: a frame of image time
// t is compared with the gyro at t - offset, so the estimate is the value the engine's own
// offset should take. The analyser only reports; it never changes the engine's offsets.
//
// Rotations are compared as rotation vectors in the gyro integrator's convention (minus the
// integral of the angular rate, which maps a pixel of the earlier frame to the later one): from
// an image homography H (centred pixels, h22 = 1) of focal length f, v = (-h12 / f, h02 / f,
// (h10 - h01) / 2) to first order.
//
// Functions return 0 or a result code; a null record gives KVX_QNL_ERROR_ARGUMENT.
#ifndef KVX_QNL_STABILIZER_GYROANALYZER_H
#define KVX_QNL_STABILIZER_GYROANALYZER_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8real.h"
#include "stabilizer/steadr4gyro.h"

enum {
  kGyroAnalyzerWindow = 24,        // frames compared at once
  kGyroAnalyzerSamples = 1024,     // gyro samples the window may span
  kGyroAnalyzerCandidates = 257,   // most offsets tried per estimate
};

// One frame of the window: the image interval and the rotation the detector measured over it.
struct GyroAnalyzer_Frame {
  int64_t t0, t1;     // image times of the earlier and the later frame (ns)
  double v[3];        // measured rotation vector (radians)
  double weight;      // 0..1 from the detector's reliability
};

// The gyro rotation accumulated up to each sample: v(t) = -integral of (rate - bias) dt.
struct GyroAnalyzer_Sample {
  int64_t t;
  double v[3];
};

struct GyroAnalyzer {
  Env* env;
  int32_t width, height;
  double viewAngle;  // degrees
  int32_t viewAngleKind;
  double focal;      // pixels; 0 until both the size and a valid angle are known
  int32_t rangeLo, rangeHi;  // candidate offsets (us)
  double minScore;           // least score accepted as an estimate
  GyroAnalyzer_Frame* frames;  // ring, newest at frameIndex
  int32_t frameIndex, frameCount;
  GyroAnalyzer_Sample* samples;  // scratch of the accumulated rotation, ascending in time
  double* errors;                // scratch: fit error per candidate
  int32_t estimatedOffset;       // us, the last accepted estimate (0 before any)
  double score;                  // 0..1 of the last estimate, 0 when it was not accepted
  double lastRawScore;           // the score of the last estimate before the acceptance test
  int32_t lastBestOffset;        // us, the best candidate of the last estimate
};

// Heap bytes init takes (blocks included).
KVX_API uint32_t kvx_qnl_GyroAnalyzer_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_GyroAnalyzer(GyroAnalyzer* ga, Env* env);
KVX_API KvxResult kvx_qnl_destruct_GyroAnalyzer(GyroAnalyzer* ga);
// Kind 0 width, 1 height, 2 diagonal. An angle whose half tangent is not in (0.01, 1e6) or
// another kind gives KVX_QNL_ERROR_ARGUMENT and leaves the setting.
KVX_API KvxResult kvx_qnl_GyroAnalyzer_setViewAngle(GyroAnalyzer* ga, double degrees, int32_t kind);
// Candidate offsets lo..hi (us) and the least score that counts as an estimate. hi < lo, or a
// score that is not a number in [0, 1], gives KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_GyroAnalyzer_setOffsetEstimatorParameters(GyroAnalyzer* ga, int32_t lo,
                                                                   int32_t hi, double minScore);
// Sizes below 1: KVX_QNL_ERROR_ARGUMENT. Empties the window and the estimate; re-init frees first.
KVX_API KvxResult kvx_qnl_GyroAnalyzer_init(GyroAnalyzer* ga, int32_t width, int32_t height);
// Adds one frame: H the image motion from the frame of time t0 to the frame of time t1 (centred
// pixels), reliability the detector's 0..256; then estimates from the window and the gyro's
// samples. A frame whose interval is empty or whose motion is not a finite homography enters
// with weight 0. Before init: KVX_QNL_ERROR_STATE.
KVX_API KvxResult kvx_qnl_GyroAnalyzer_addFrame(GyroAnalyzer* ga, const Steadr4_Gyro* gyro,
                                               const Mvec8Real* H, double reliability, int64_t t0,
                                               int64_t t1);
// The last accepted offset (us) and the score of the last estimate (0 when it fell below the
// least score, or there was not enough motion or reliability to tell). score may be null.
KVX_API KvxResult kvx_qnl_GyroAnalyzer_getEstimatedOffset(const GyroAnalyzer* ga, int32_t* offset,
                                                         double* score);

#endif

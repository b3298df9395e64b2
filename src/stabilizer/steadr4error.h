// Steadr4_Error: the per-frame check of the image motion measured by the detector. It scores how
// far the image motion disagrees with the gyro motion, how implausibly still the scene is and
// how unreliable the detector was, keeps the worst score as an error level (decaying by 0.95 a
// frame), and pulls the image motion toward a reference motion by that level.
#ifndef KVX_QNL_STABILIZER_STEADR4ERROR_H
#define KVX_QNL_STABILIZER_STEADR4ERROR_H

#include <stdint.h>

#include "base/result.h"
#include "motion/mvec8real.h"

enum {
  kSteadr4ErrorDisagrees = 2,  // image motion disagrees (gyro difference, reliability, not finite)
  kSteadr4ErrorStill = 4,      // scene judged still: the reference became the fallback
};

struct Steadr4_Error {
  int32_t width, height;
  Mvec8Real reference;
  double reliabilityThreshold;  // 0.5
  double gyroTolerance;         // 0.0: no gyro test
  double stillnessScale;        // 1.0
  double avgSize;               // running corner measure for the stillness test; -1 none yet
  double avgDiff;               // running image-against-gyro difference; -1 none yet
  double level;
  int32_t status;
  int64_t count;
};

KVX_API KvxResult kvx_qnl_Steadr4_Error_clear(Steadr4_Error* err);
KVX_API KvxResult kvx_qnl_Steadr4_Error_init(Steadr4_Error* err, int32_t width, int32_t height);
// image is modified in place; gyro may be null; fallback is required. An image motion with an
// entry that is not finite is replaced by the reference (status bit 2, level 2) and its measures
// are kept out of the running averages.
KVX_API KvxResult kvx_qnl_Steadr4_Error_process(Steadr4_Error* err, Mvec8Real* image,
                                               const Mvec8Real* gyro, const Mvec8Real* fallback,
                                               int32_t reset, double reliability);
// d = largest |x' - x| + largest |y' - y| over the corners (+-width/2, +-height/2) mapped by H,
// at least 1e-6.
KVX_API KvxResult kvx_qnl_Steadr4_Error_calcCornerShift(Steadr4_Error* err, const Mvec8Real* H,
                                                       double* d);

#endif

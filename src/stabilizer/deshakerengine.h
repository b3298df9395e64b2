// What the camera-path engines share beyond the shared state: the steps of one frame (history,
// the three axis filters, the rolling-shutter filter, confinement) for homographies and for Q15
// affine motions, and the checks and conversions of their settings.
#ifndef KVX_QNL_STABILIZER_DESHAKERENGINE_H
#define KVX_QNL_STABILIZER_DESHAKERENGINE_H

#include <stdint.h>

#include "base/env.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"
#include "stabilizer/deshakercommon.h"

namespace kvx_deshaker {

enum { kLevels = 8 };

// One engine's filters for a frame.
struct FrameSteps {
  DeshakerAxisFilterFn filter;
  void* yaw;
  void* pitch;
  void* roll;
  void* spring;  // a Deshaker_Spring_RSFilter
  bool multi;    // confineForMulti (no rectangles) instead of confineYawPitch then confine
};

// addMvec8Real (skipped for a null motion unless passNull), deshakeYawPitchRoll, deshakeOthers with
// the spring filter, confinement; the first failing code is returned.
KvxResult deshakeFrame(Deshaker_Common* c, const FrameSteps& s, const Mvec8Real* in, bool passNull);
// The Q15 form: in as a homography, the same steps up to confineYawPitch, the correction reduced in
// place to four degrees of freedom or to an affine one, confine, and the correction into out (whose
// conversion code is returned). in and out may be the same record; a null in:
// KVX_QNL_ERROR_ARGUMENT.
KvxResult deshakeFrame6F32(Deshaker_Common* c, const FrameSteps& s, const Mvec6F32* in,
                           bool fourDof, Mvec6F32* out);

// Frees a heap block, clearing the pointer only when the heap takes it back.
template <typename T>
inline void releaseBlock(Env* env, T*& block) {
  if (block != nullptr && !KVX_QNL_FAILED(kvx_qnl_Heap2_free(env, block))) block = nullptr;
}
// A fresh zeroed ring of n doubles (an earlier one freed first). KVX_QNL_ERROR_STATE when the
// earlier ring cannot be freed, KVX_QNL_ERROR_MEMORY when the heap cannot supply the new one.
KvxResult allocSamples(Env* env, double*& samples, int32_t n);

inline bool levelInRange(int32_t level) { return level >= 0 && level < kLevels; }
inline bool rateInRange(double fps) { return fps > 0.0 && fps - fps == 0.0; }
// v truncated toward zero into [lo, hi] (NaN gives lo): window lengths from frame rates.
int32_t truncClamp(double v, int32_t lo, int32_t hi);
// The margin of the translation axes: half the size difference along the output's longer side
// (the whole difference with full margins).
double translationMargin(int32_t inWidth, int32_t inHeight, int32_t outWidth, int32_t outHeight,
                         bool full);

constexpr double kRollMargin = 0.19634954084936207;  // pi / 16

}  // namespace kvx_deshaker

#endif

/*
 * Takes one frame through smoothing and then confinement, with the correction handed from step to
 * step inside Deshaker_Common. The order matters, and the first failing code ends the frame with
 * the earlier steps' changes left in place. The Q15 form adds a conversion at each end and a model
 * reduction between the two confinements.
 */
#include "stabilizer/deshakerengine.h"

#include <string.h>

#include "stabilizer/deshakerconfine.h"
#include "stabilizer/deshakerspring.h"
#include "stabilizer/deshakerutil.h"

namespace kvx_deshaker {

namespace {

KvxResult smooth(Deshaker_Common* c, const FrameSteps& s, const Mvec8Real* in) {
  KvxResult r;
  if ((r = kvx_qnl_Deshaker_Common_addMvec8Real(c, in)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(c, s.filter, s.yaw, s.pitch, s.roll)) !=
      KVX_QNL_OK)
    return r;
  return kvx_qnl_Deshaker_Common_deshakeOthers(c, kvx_qnl_Deshaker_Spring_RSFilter_process,
                                               s.spring);
}

}  // namespace

KvxResult deshakeFrame(Deshaker_Common* c, const FrameSteps& s, const Mvec8Real* in,
                       bool passNull) {
  if (in == nullptr && !passNull) return KVX_QNL_OK;
  KvxResult r;
  if ((r = smooth(c, s, in)) != KVX_QNL_OK) return r;
  if (s.multi) return kvx_qnl_Deshaker_Common_confineForMulti(c, nullptr, 0);
  if ((r = kvx_qnl_Deshaker_Common_confineYawPitch(c)) != KVX_QNL_OK) return r;
  return kvx_qnl_Deshaker_Common_confine(c);
}

KvxResult deshakeFrame6F32(Deshaker_Common* c, const FrameSteps& s, const Mvec6F32* in,
                           bool fourDof, Mvec6F32* out) {
  Mvec8Real H;
  KvxResult r;
  if ((r = kvx_qnl_Deshaker_Util_Mvec6F32_toMvec8Real(&H, in)) != KVX_QNL_OK) return r;
  if ((r = smooth(c, s, &H)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Deshaker_Common_confineYawPitch(c)) != KVX_QNL_OK) return r;
  const double f = c->focalLength;
  if (fourDof) {
    kvx_qnl_Deshaker_Util_Mvec8Real_calc4DofMvec(&c->correction, &c->correction, f, c->scanline);
  } else {
    kvx_qnl_Deshaker_Util_Mvec8Real_calcAffineMvec(&c->correction, &c->correction, f, c->scanline);
  }
  // Comes after the model reduction because that rewrites the correction and may undo the fit;
  // blending an affine matrix with the identity keeps it affine.
  if ((r = kvx_qnl_Deshaker_Common_confine(c)) != KVX_QNL_OK) return r;
  return kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(out, &c->correction);
}

KvxResult allocSamples(Env* env, double*& samples, int32_t n) {
  releaseBlock(env, samples);
  // releaseBlock leaves the pointer set when the free fails, and overwriting it would lose the
  // block. An n below 1 also ends here, with the old ring already freed.
  if (samples != nullptr || n < 1) return KVX_QNL_ERROR_STATE;
  const uint32_t bytes = static_cast<uint32_t>(n) * sizeof(double);
  samples = static_cast<double*>(kvx_qnl_Heap2_malloc(env, bytes));
  if (samples == nullptr) return KVX_QNL_ERROR_MEMORY;
  memset(samples, 0, bytes);
  return KVX_QNL_OK;
}

int32_t truncClamp(double v, int32_t lo, int32_t hi) {
  // The negated test also catches NaN. Both bounds are checked before the cast, which is undefined
  // for values outside int32_t.
  if (!(v >= lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int32_t>(v);
}

double translationMargin(int32_t inWidth, int32_t inHeight, int32_t outWidth, int32_t outHeight,
                         bool full) {
  const double factor = full ? 1.0 : 0.5;
  // Input 1920x1080 with output 1600x900 gives (1920 - 1600) * 0.5 = 160.
  if (outWidth <= outHeight) return (inHeight - outHeight) * factor;
  return (inWidth - outWidth) * factor;
}

}  // namespace kvx_deshaker

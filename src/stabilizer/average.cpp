/*
 * Smooths the camera path one frame at a time: each axis's increment is replaced by the mean of
 * its neighbours in time plus a share of the offset built up so far. The setters fill one record,
 * and init sizes the sample rings and margins from it. Each deshake call then hands the three axis
 * filters and the spring filter to the shared frame routine and reads the correction from the
 * common state. The axes share parameters but no samples. Construct comes first, and delay and
 * stride must be set before init, which puts them in force.
 */
#include "stabilizer/average.h"

#include <string.h>

#include "base/rawdouble.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/deshakerengine.h"

using namespace kvx_deshaker;

namespace {

// By fix level: the share of the offset from the camera removed per frame at 30 fps.
const double kLeak[kLevels] = {0.3, 0.2, 0.14, 0.1, 0.07, 0.05, 0.035, 0.025};
// 129 - 1 = 128 frames, so the longest sample ring holds 2 x 128 + 1 = 257 values.
constexpr int32_t kMaxDelay = kDeshakerAverageHistory - 1;

Deshaker_Average* self(Deshaker* d) { return reinterpret_cast<Deshaker_Average*>(d); }

// Infinity or NaN minus itself is NaN, which compares unequal to 0. This needs IEEE arithmetic: a
// build that assumes finite maths could fold the test to true.
bool finite(double v) { return v - v == 0.0; }
double absd(double v) { return v < 0.0 ? -v : v; }
// The C++ remainder keeps the sign of i, hence the second step: wrap(-2, 5) goes -2, 3, 3.
int32_t wrap(int32_t i, int32_t n) { return ((i % n) + n) % n; }

// Needs the frame rate and level to be stored already, so both setters and init end with it. Level
// 4 at 60 fps gives 1 - 0.93^0.5, about 0.036 per frame, and two such frames remove the 0.07 of
// one frame at 30 fps.
void setParameters(Deshaker_Average* m) {
  const double fps = m->common.frameRate;
  // The same decay per second at every rate.
  const double leak = 1.0 - kvx_qnl_RawDouble_incomplete_pow(1.0 - kLeak[m->fixLevel], 30.0 / fps);
  m->yaw.leak = m->pitch.leak = m->roll.leak = leak;
  m->spring.k0 = fps * 0.4 / 30;
}

// Built afresh for every frame, so a changed mode counts from the next one. The pointers lead into
// the engine record and must not outlive it.
FrameSteps steps(Deshaker_Average* m) {
  return FrameSteps{
      kvx_qnl_Deshaker_Average_Filter_process, &m->yaw, &m->pitch, &m->roll, &m->spring,
      (m->mode & kDeshakerModeMulti) != 0};
}

}  // namespace

// Uses the same delay limit as the filter's init, so the figure stops growing where the rings do:
// a delay of 10 counts 21 samples per axis, and 128 or more counts 257.
int32_t kvx_qnl_Deshaker_Average_getBufferSize(int32_t delay) {
  if (delay < 0) delay = 0;
  if (delay > kMaxDelay) delay = kMaxDelay;
  return kvx_qnl_Deshaker_Common_getBufferSize(kDeshakerAverageHistory) +
         3 * (18440 + 8 * (2 * delay + 1)) + 16384;
}

KvxResult kvx_qnl_construct_Deshaker_Average(Deshaker* d, Env* env) {
  if (d == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Average* m = self(d);
  // Clears the engine's own size and no more: the front's settings lie behind it in the same
  // record and must survive, because they are replayed after construct.
  memset(m, 0, sizeof(*m));
  KvxResult r;
  if ((r = kvx_qnl_construct_Deshaker_Common(&m->common, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_Average_Filter(&m->yaw, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_Average_Filter(&m->pitch, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_Average_Filter(&m->roll, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_Spring_RSFilter(&m->spring, env)) != KVX_QNL_OK) return r;
  m->fixLevel = 4;
  m->skip = 1;
  m->env = env;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_Average(Deshaker* d) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Average* m = self(d);
  kvx_qnl_destruct_Deshaker_Common(&m->common);
  kvx_qnl_destruct_Deshaker_Average_Filter(&m->yaw);
  kvx_qnl_destruct_Deshaker_Average_Filter(&m->pitch);
  kvx_qnl_destruct_Deshaker_Average_Filter(&m->roll);
  return kvx_qnl_destruct_Deshaker_Spring_RSFilter(&m->spring);
}

KvxResult kvx_qnl_Deshaker_Average_setFrameRate(Deshaker* d, double fps) {
  if (d == nullptr || !rateInRange(fps)) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->common.frameRate = fps;
  setParameters(self(d));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Average_setFixLevel(Deshaker* d, int32_t level) {
  if (d == nullptr || !levelInRange(level)) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->fixLevel = level;
  setParameters(self(d));
  return KVX_QNL_OK;
}

// The multi bit also enters the margin worked out at init, and that margin stays as it is until
// the next init.
KvxResult kvx_qnl_Deshaker_Average_setMode(Deshaker* d, uint32_t bits) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->mode = bits;
  return KVX_QNL_OK;
}

// The filters go on with their active delay until init; changing that here would put the window
// out of step with the ring's size.
KvxResult kvx_qnl_Deshaker_Average_setDelayNum(Deshaker* d, int32_t frames) {
  if (d == nullptr || frames < 0) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Average* m = self(d);
  m->common.delay = frames;
  m->yaw.delay = m->pitch.delay = m->roll.delay = frames;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Average_setSkipNum(Deshaker* d, int32_t skip) {
  if (d == nullptr || skip < 1) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->skip = skip;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Average_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                        int32_t outWidth, int32_t outHeight) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Average* m = self(d);
  KvxResult r;
  // Gives back the blocks of an earlier init before new ones are taken. The filters' delay and
  // leak are not touched by it, so the settings still hold below.
  kvx_qnl_destruct_Deshaker_Average(d);
  if ((r = kvx_qnl_Deshaker_Common_init(&m->common, inWidth, inHeight, outWidth, outHeight,
                                        kDeshakerAverageHistory)) != KVX_QNL_OK)
    return r;
  const double margin = translationMargin(inWidth, inHeight, outWidth, outHeight,
                                          (m->mode & kDeshakerModeMulti) != 0);
  m->yaw.skip = m->pitch.skip = m->roll.skip = m->skip;
  if ((r = kvx_qnl_Deshaker_Average_Filter_init(&m->yaw, margin)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Deshaker_Average_Filter_init(&m->pitch, margin)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Deshaker_Average_Filter_init(&m->roll, kRollMargin)) != KVX_QNL_OK) return r;
  m->spring.w = m->common.focalLength;
  if ((r = kvx_qnl_Deshaker_Spring_RSFilter_init(&m->spring)) != KVX_QNL_OK) return r;
  setParameters(m);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Average_deshake(Deshaker* d, Mvec8Real* out, const Mvec8Real* in) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Average* m = self(d);
  const KvxResult r = deshakeFrame(&m->common, steps(m), in, false);
  if (r != KVX_QNL_OK) return r;
  *out = m->common.correction;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Average_deshake6F32(Deshaker* d, Mvec6F32* out, const Mvec6F32* in) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Average* m = self(d);
  FrameSteps s = steps(m);
  // The affine path runs without multi-rectangle confinement, whatever the mode says.
  s.multi = false;
  return deshakeFrame6F32(&m->common, s, in, (m->mode & kDeshakerMode4Dof) != 0, out);
}

KvxResult kvx_qnl_construct_Deshaker_Average_Filter(Deshaker_Average_Filter* f, Env* env) {
  if (f == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(f, 0, sizeof(*f));
  f->env = env;
  f->skip = 1;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_Average_Filter(Deshaker_Average_Filter* f) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  releaseBlock(f->env, f->samples);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Average_Filter_init(Deshaker_Average_Filter* f, double margin) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The limited copy is what the ring is sized from and what process reads, so the two agree even
  // if the delay is set again later.
  f->activeDelay = f->delay < 0 ? 0 : (f->delay < kMaxDelay ? f->delay : kMaxDelay);
  f->capacity = 2 * f->activeDelay + 1;
  const KvxResult r = allocSamples(f->env, f->samples, f->capacity);
  if (r != KVX_QNL_OK) return r;
  f->writePos = 0;
  f->count = 0;
  if (f->skip < 1) f->skip = 1;
  // Written so that a NaN margin also ends as 1e-6; process divides by this value.
  f->margin = margin >= 1e-6 ? margin : 1e-6;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Average_Filter_process(void* filter, double* value, double x, double c,
                                                  int32_t flag, double d) {
  (void)flag;
  (void)d;
  Deshaker_Average_Filter* F = static_cast<Deshaker_Average_Filter*>(filter);
  if (F == nullptr || value == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (F->samples == nullptr || F->capacity < 1) return KVX_QNL_ERROR_STATE;
  const int32_t cap = F->capacity, D = F->activeDelay;
  const int32_t p = wrap(F->writePos, cap);
  double* ring = F->samples;
  const double xs = finite(x) ? x : 0.0;
  // Until the ring has filled, the first sample stands for the frames before it.
  if (F->count == 0) {
    // With D = 2 and five slots, the first output reads slot 3, which no frame has written yet.
    // The fill makes the start look like steady motion rather than a jump from zero.
    for (int32_t i = 0; i < cap; ++i) ring[i] = xs;
  }
  ring[p] = xs;
  // The increments of the output frame and of as many frames on either side of it.
  const int32_t centre = wrap(p - D, cap);
  // Whole strides that fit in the delay: D = 10 and a stride of 3 give half = 3, so seven samples
  // from -9 to +9. The window thus stays within the ring's 2D + 1 slots.
  const int32_t half = D / F->skip;
  double sum = 0.0;
  for (int32_t i = -half; i <= half; ++i) sum += ring[wrap(centre + i * F->skip, cap)];
  const double mean = sum / (2 * half + 1);
  // The offset from the camera before this frame, let go faster as it nears the margin.
  const double offset = c - ring[centre];
  // The ratio is cut off at 1, and NaN lands there too. At half the margin r^4 is 0.0625, so a
  // leak of 0.07 becomes 0.07 + 0.93 x 0.0625 = 0.128; at the margin the whole offset goes.
  double r = absd(offset) / F->margin;
  if (!(r < 1.0)) r = 1.0;
  const double leak = F->leak + (1.0 - F->leak) * r * r * r * r;
  double out = mean + leak * offset;
  if (!finite(out)) out = finite(c) ? c : 0.0;
  F->smoothed = out;
  *value = out;
  F->writePos = (p + 1) % cap;
  ++F->count;
  return KVX_QNL_OK;
}

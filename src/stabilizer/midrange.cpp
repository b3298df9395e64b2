/*
 * Smooths the camera path for short delays, one frame at a time, with a separate filter for the
 * yaw, pitch and roll increments. The engine functions configure and sequence: deshake packs the
 * three axis filters and the spring filter into a FrameSteps record, hands it to the shared
 * deshakeFrame and copies out the correction left in the common state. Frame rate and fix level
 * both go through setParameters, which rewrites the tuning of the filters and leaves their
 * history. Init must come before the first frame, since it gives the filters their rings, margins
 * and the delay in force.
 */
#include "stabilizer/midrange.h"

#include <string.h>

#include <initializer_list>

#include "base/rawdouble.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/deshakerengine.h"

using namespace kvx_deshaker;

namespace {

// By fix level: the yaw and pitch window and the roll window at 30 fps, and the offset gain.
const int32_t kWindow[kLevels] = {9, 9, 9, 9, 10, 10, 11, 11};
const int32_t kRollWindow[kLevels] = {4, 4, 4, 4, 4, 4, 5, 5};
// Given for 30 fps and scaled by 30 / fps in setParameters: level 4 at 60 fps uses 1.775 / 2 =
// 0.8875.
const double kGain[kLevels] = {1.8, 1.8, 1.8, 1.8, 1.775, 1.75, 1.725, 1.7};

// Highest exponent of the offset weight: beyond it the weight would only overflow.
constexpr double kMaxExponent = 64.0;
// A walk of more samples than this revisits the ring long after the decay has silenced it.
constexpr int32_t kMaxWindow = 1 << 16;

// The caller's record must be at least as large and as aligned as Deshaker_MidRange, because
// construct clears that many bytes through this pointer.
Deshaker_MidRange* self(Deshaker* d) { return reinterpret_cast<Deshaker_MidRange*>(d); }

// Infinity minus infinity and NaN minus NaN are both NaN, so the test fails for them. It needs
// strict floating point: a compiler allowed to fold v - v to 0 would make it always true.
bool finite(double v) { return v - v == 0.0; }
double absd(double v) { return v < 0.0 ? -v : v; }

// The rate- and level-dependent parameters; rings and held peaks are not touched.
void setParameters(Deshaker_MidRange* m) {
  const double fps = m->common.frameRate;
  const int32_t L = m->fixLevel;
  // Truncated, not rounded: level 0 at 24 fps gives 24 * 9 / 30 = 7.2, so 7 samples; level 4 at 60
  // fps gives 20.
  const int32_t w = truncClamp(fps * kWindow[L] / 30, 0, kMaxWindow);
  m->yaw.window = m->pitch.window = w;
  m->roll.window = truncClamp(fps * kRollWindow[L] / 30, 0, kMaxWindow);
  Deshaker_MidRange_Filter* filters[] = {&m->yaw, &m->pitch, &m->roll};
  for (Deshaker_MidRange_Filter* f : filters) {
    f->gain = kGain[L] * 30 / fps;
    // Tied to the rate so that the shrink over one second stays about equal: 0.9 per sample at 30
    // fps and 0.95 at 60 fps both leave some 4 percent after a second.
    f->decay = 1 - 3 / fps;
    // Falls by 0.025 a level: 0.175 at level 0, 0.075 at level 4 and nothing at level 7, where the
    // delayed increment no longer enters the output.
    f->blend = (7 - L) * 0.1 * 0.25;
  }
  m->yaw.peakDecay = m->pitch.peakDecay = 0.0;
  m->roll.peakDecay = 1 - 1.5 / fps;
  m->spring.k0 = fps * 0.4 / 30;
}

// Built anew for each frame, so a change of the multi-rectangle mode bit acts on the confinement
// at once, while the margins it also selects wait for the next init.
FrameSteps steps(Deshaker_MidRange* m) {
  return FrameSteps{
      kvx_qnl_Deshaker_MidRange_Filter_process, &m->yaw, &m->pitch, &m->roll, &m->spring,
      (m->mode & kDeshakerModeMulti) != 0};
}

}  // namespace

int32_t kvx_qnl_Deshaker_MidRange_getBufferSize(int32_t delay) {
  (void)delay;
  // The delay plays no part because the history and ring lengths are fixed.
  return kvx_qnl_Deshaker_Common_getBufferSize(kDeshakerMidRangeHistory) +
         3 * kvx_qnl_Deshaker_MidRange_Filter_getBufferSize() + 16384;
}

KvxResult kvx_qnl_construct_Deshaker_MidRange(Deshaker* d, Env* env) {
  if (d == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_MidRange* m = self(d);
  memset(m, 0, sizeof(*m));
  KvxResult r;
  if ((r = kvx_qnl_construct_Deshaker_Common(&m->common, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_MidRange_Filter(&m->yaw, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_MidRange_Filter(&m->pitch, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_MidRange_Filter(&m->roll, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_Spring_RSFilter(&m->spring, env)) != KVX_QNL_OK) return r;
  m->common.frameRate = 30.0;
  m->mode = 0;
  m->fixLevel = 4;
  m->env = env;
  return KVX_QNL_OK;
}

// All five parts are destructed even when one fails, and the first failure is the one returned.
// The tuning stays in place, which lets init call this and then allocate again.
KvxResult kvx_qnl_destruct_Deshaker_MidRange(Deshaker* d) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_MidRange* m = self(d);
  KvxResult r = kvx_qnl_destruct_Deshaker_Common(&m->common);
  const KvxResult r1 = kvx_qnl_destruct_Deshaker_MidRange_Filter(&m->yaw);
  const KvxResult r2 = kvx_qnl_destruct_Deshaker_MidRange_Filter(&m->pitch);
  const KvxResult r3 = kvx_qnl_destruct_Deshaker_MidRange_Filter(&m->roll);
  const KvxResult r4 = kvx_qnl_destruct_Deshaker_Spring_RSFilter(&m->spring);
  for (KvxResult k : {r1, r2, r3, r4})
    if (r == KVX_QNL_OK) r = k;
  return r;
}

KvxResult kvx_qnl_Deshaker_MidRange_setFrameRate(Deshaker* d, double fps) {
  if (d == nullptr || !rateInRange(fps)) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->common.frameRate = fps;
  setParameters(self(d));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_setFixLevel(Deshaker* d, int32_t level) {
  if (d == nullptr || !levelInRange(level)) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->fixLevel = level;
  setParameters(self(d));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_setMode(Deshaker* d, uint32_t bits) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->mode = bits;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_setDelayNum(Deshaker* d, int32_t frames) {
  if (d == nullptr || frames < 0) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_MidRange* m = self(d);
  m->common.delay = frames;
  // The filters copy this into activeDelay only in their init, so the ring offset of a running
  // filter does not move.
  m->yaw.delay = m->pitch.delay = m->roll.delay = frames;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                         int32_t outWidth, int32_t outHeight) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_MidRange* m = self(d);
  m->common.gravityRoll = 1;
  KvxResult r;
  // Frees the rings of an earlier init first; a failure here ends the init before anything new is
  // allocated.
  if ((r = kvx_qnl_destruct_Deshaker_MidRange(d)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Deshaker_Common_init(&m->common, inWidth, inHeight, outWidth, outHeight,
                                        kDeshakerMidRangeHistory)) != KVX_QNL_OK)
    return r;
  const double margin = translationMargin(inWidth, inHeight, outWidth, outHeight,
                                          (m->mode & kDeshakerModeMulti) != 0);
  if ((r = kvx_qnl_Deshaker_MidRange_Filter_init(&m->yaw, 0, margin)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Deshaker_MidRange_Filter_init(&m->pitch, 0, margin)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Deshaker_MidRange_Filter_init(&m->roll, 0, kRollMargin)) != KVX_QNL_OK) return r;
  m->spring.w = m->common.focalLength;
  if ((r = kvx_qnl_Deshaker_Spring_RSFilter_init(&m->spring)) != KVX_QNL_OK) return r;
  // Last, so that an engine whose setters were never called leaves the construct defaults (window
  // 12, gain 1) for the values of its rate and level.
  setParameters(m);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_deshake(Deshaker* d, Mvec8Real* out, const Mvec8Real* in) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_MidRange* m = self(d);
  // On failure out keeps its old content, since the correction is copied only after success.
  const KvxResult r = deshakeFrame(&m->common, steps(m), in, false);
  if (r != KVX_QNL_OK) return r;
  *out = m->common.correction;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_deshake6F32(Deshaker* d, Mvec6F32* out, const Mvec6F32* in) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_MidRange* m = self(d);
  FrameSteps s = steps(m);
  // The affine path does without the multi-rectangle confinement, whatever the mode bit says.
  s.multi = false;
  return deshakeFrame6F32(&m->common, s, in, (m->mode & kDeshakerMode4Dof) != 0, out);
}

int32_t kvx_qnl_Deshaker_MidRange_Filter_getBufferSize(void) { return 16640; }

KvxResult kvx_qnl_construct_Deshaker_MidRange_Filter(Deshaker_MidRange_Filter* f, Env* env) {
  if (f == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(f, 0, sizeof(*f));
  f->env = env;
  f->window = 12;
  f->gain = 1.0;
  f->decay = 1.0;
  f->capacity = kDeshakerMidRangeCapacity;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_MidRange_Filter(Deshaker_MidRange_Filter* f) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  releaseBlock(f->env, f->samples);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_Filter_init(Deshaker_MidRange_Filter* f, int32_t size,
                                                double margin) {
  (void)size;
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const KvxResult r = allocSamples(f->env, f->samples, f->capacity);
  if (r != KVX_QNL_OK) return r;
  f->peak = 0.0;
  f->writePos = 0;
  // No margin (output as large as the input) would make the offset ratio infinite.
  f->margin = margin >= 1e-6 ? margin : 1e-6;
  // Held within the ring: with 32 entries a delay of 40 becomes 31, the oldest sample still
  // stored.
  f->activeDelay = f->delay < 0 ? 0 : (f->delay < f->capacity ? f->delay : f->capacity - 1);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_Filter_clear(Deshaker_MidRange_Filter* f) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (f->capacity >= 1 && f->samples != nullptr)
    memset(f->samples, 0, static_cast<uint32_t>(f->capacity) * sizeof(double));
  f->smoothed = 0.0;
  f->writePos = 0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_MidRange_Filter_process(void* filter, double* value, double x, double c,
                                                   int32_t flag, double d) {
  Deshaker_MidRange_Filter* F = static_cast<Deshaker_MidRange_Filter*>(filter);
  if (F == nullptr || value == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (F->samples == nullptr || F->capacity < 1) return KVX_QNL_ERROR_STATE;
  const int32_t cap = F->capacity;
  // Brings any stored position into 0..cap - 1, negative ones included, before it is used as an
  // index.
  const int32_t p = ((F->writePos % cap) + cap) % cap;
  double* ring = F->samples;
  ring[p] = finite(x) ? x : 0.0;
  // Slot of the sample activeDelay frames back: p = 3 with a delay of 5 and 32 entries gives -2,
  // then 30.
  const int32_t k = ((p - F->activeDelay) % cap + cap) % cap;

  // Envelope of the newest sample and the decayed older ones.
  double lo = 1e10, hi = -1e10;
  // With a window of 0 the two start values stay and cancel, so the mid-point is 0.
  if (F->window >= 1) {
    lo = ring[p] < 1e10 ? ring[p] : 1e10;
    hi = ring[p] > -1e10 ? ring[p] : -1e10;
    double w = 1.0;
    int32_t s = p;
    for (int32_t i = 1; i < F->window; ++i) {
      s = s == 0 ? cap - 1 : s - 1;
      w *= F->decay;
      // Samples of 2 (newest) and 4 at a decay of 0.9 count as 2 and 3.6, giving a mid-point of
      // 2.8.
      const double v = w * ring[s];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  const double mid = (hi + lo) * 0.5;
  // The offset as a share of the margin: 0 when centred, 1 at the edge.
  const double u = absd(d / F->margin);
  const double pm = F->peakDecay * F->peak;
  // With a peak decay of 0 this is just the present mid-point; the roll lets an earlier larger one
  // fade slowly.
  F->peak = pm > absd(mid) ? pm : absd(mid);
  const double q = absd(F->peak / F->margin);
  // Without a held peak there is no offset weight (and an overflowing exponential must not meet
  // the zero).
  double A = 0.0;
  if (q > 0.0) {
    double e = F->gain * u;
    // Negated so that a NaN exponent takes the limit as well.
    if (!(e < kMaxExponent)) e = kMaxExponent;
    A = (kvx_qnl_RawDouble_exp(e) - 1.0) * q;
  }
  double den = A + u;
  if (!(den >= 1e-6)) den = 1e-6;
  // A weighted mean of a third of the mid-point and the offset, where the offset's weight grows
  // exponentially. With margin 100, d = 50, gain 1 and mid and peak 10: u = 0.5, q = 0.1, A =
  // 0.065 and v = 8.7. At d = 0 both terms vanish and v is 0.
  double v = (mid * u / 3 + A * d) / den;
  if (flag != 0) {
    double den2 = u + q;
    if (!(den2 >= 1e-6)) den2 = 1e-6;
    // A second pull toward d, stronger the larger the held peak is: the numbers above go from 8.7
    // to 15.6.
    v = (v * u + q * d) / den2;
  }
  // Half of the previous output stays in, which damps jumps between frames.
  const double m = (v + F->smoothed) * 0.5;
  double out = m + F->blend * (ring[k] - m);
  // A filter whose output stops being a number would never recover: it follows the path instead.
  if (!finite(out)) out = finite(c) ? c : 0.0;
  F->smoothed = out;
  *value = out;
  // Advanced only here, so a call refused by the checks above leaves the ring as it was.
  F->writePos = (p + 1) % cap;
  return KVX_QNL_OK;
}

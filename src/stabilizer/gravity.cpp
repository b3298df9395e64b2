/*
 * Smooths yaw, pitch and roll with one ring-based filter per axis and the other components with a
 * spring filter, accepting a result once it stays inside the margin. Init sizes the rings from the
 * frame rate and derives the per-frame constants, so it has to come before the first frame. Each
 * deshake call adds the motion to the shared state, then runs attempts on copies of it, raising
 * per-axis pull counters in between. The last attempt is copied back, tested for stillness, then
 * confined or finalised. Path, offsets and hold flags carry over between frames.
 */
#include "stabilizer/gravity.h"

#include <string.h>

#include "base/rawdouble.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/deshakerconfine.h"
#include "stabilizer/deshakerengine.h"
#include "stabilizer/deshakerutil.h"

using namespace kvx_deshaker;

namespace {

// Room for the longest ring: at 1000 fps the window is trunc(2133.3) = 2133, so 2134 samples of 8
// bytes take 17072. A higher rate limit or window factor needs a larger value here.
constexpr int32_t kFilterBytes = 18432;
constexpr int32_t kConfined = 1024;  // isConfinedAccurate: every point inside
// Attempts count from 0, so this is 100. runAttempt divides the counters by 100, which makes the
// strongest possible trial pull exactly 1.
constexpr int32_t kLastAttempt = kDeshakerGravityAttempts - 1;
// Weight growth of the mean, by fix level, and the no-movement angular rate (rad/s), by level.
constexpr double kFixTable[kLevels] = {4, 2, 1, 0.6, 0.5, 0.4, 0.2, 0.1};
// Level 0 gives a zero threshold, which heldStill can never get under, so the no-motion step is
// off at that level.
constexpr double kStillTable[kLevels] = {0,    0.00316, 0.00464, 0.00681,
                                         0.01, 0.0147,  0.0215,  0.0316};

// The handle is the engine's own address under another type, so it must point to storage that
// holds a Deshaker_Gravity.
Deshaker_Gravity* engineOf(Deshaker* d) { return reinterpret_cast<Deshaker_Gravity*>(d); }

// The rates the engine works with: a period of at most a second and at least a millisecond.
double rateOf(double fps) { return fps < 1.0 ? 1.0 : (fps > 1000.0 ? 1000.0 : fps); }

// The C++ remainder keeps the sign of i, so a step back from slot 0 needs the correction: with n =
// 65, -1 becomes 64.
int32_t wrap(int32_t i, int32_t n) {
  const int32_t r = i % n;
  return r < 0 ? r + n : r;
}

// Scaling by 30 / fps keeps the weight tied to a sample's age in seconds. At level 4 and 30 fps,
// sample 16 of a 64 window has the exponent 0.5 x 4 = 2; at 60 fps the sample of equal age is 32
// of 128, and 0.25 x 8 is 2 again.
void setWeightRates(Deshaker_Gravity* e) {
  const double g = kFixTable[e->fixLevel] * 30.0 / rateOf(e->common.frameRate);
  e->yaw.weightRate = e->pitch.weightRate = e->roll.weightRate = g;
}

// Yaw and pitch are compared in units of the focal length, roll in radians. With focal length 900,
// level 4 and 30 fps, yaw and pitch get 0.3 and roll 0.00033. The results are stored, so a changed
// focal length takes effect only when this runs again.
void setStillThresholds(Deshaker_Gravity* e) {
  const double fps = rateOf(e->common.frameRate), t = kStillTable[e->noMovementLevel];
  e->yawStill = e->pitchStill = e->common.focalLength * t / fps;
  e->rollStill = t / fps;
}

// The rate-dependent constants of one filter; scale is the focal length for yaw and pitch, 1 for
// roll.
void setFilterConstants(Deshaker_Gravity_Filter* f, double fps, double scale, bool roll) {
  // Per-second rates turned into per-frame shares. At 30 fps a frame releases 0.05 of the
  // reservoir, closes 0.6 of the gap to gravity and follows 0.003 of the gap to the present value.
  f->releaseRate = 1.5 / fps;
  f->gravityPull = 18.0 / fps;
  // Zero means that yaw and pitch stop following the present value in the still state; only roll
  // follows faster, by 0.3 a frame at 30 fps.
  f->stillFollowRate = roll ? 9.0 / fps : 0.0;
  f->followRate = 0.09 / fps;
  f->previousBlend = 0.03;
  f->rangeThreshold = scale * 0.05 / fps;
  // 16 samples at 30 fps, a quarter of the mean's window, so the backward walk over the range
  // stays within the ring.
  f->rangeWindow = static_cast<int32_t>(fps * 16.0 / 30.0);
}

// The three filters and the spring filter, as one attempt works on them.
struct Attempt {
  Deshaker_Common common;
  Deshaker_Gravity_Filter yaw, pitch, roll;
  Deshaker_Spring_RSFilter spring;
};

// One attempt at the present frame on copies of the engine's state; *count = 1024 when the
// result stays inside the margin.
KvxResult runAttempt(const Deshaker_Gravity* e, Attempt* a, int32_t cx, int32_t cy, int32_t cr,
                     int32_t* count) {
  // These are plain struct copies, so the filters' sample pointers still lead to the engine's own
  // rings. Attempts can repeat because each starts from the same write position and overwrites the
  // same slot; a filter that wrote elsewhere in the ring would leak one attempt into the next.
  a->common = e->common;
  a->yaw = e->yaw;
  a->pitch = e->pitch;
  a->roll = e->roll;
  a->spring = e->spring;
  // Counters run from 0 to 100, so the pull runs from 0 (pure smoothing) to 1 (the axis output is
  // the present value).
  a->yaw.trialPull = cx / 100.0;
  a->pitch.trialPull = cy / 100.0;
  a->roll.trialPull = cr / 100.0;
  KvxResult r = kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(
      &a->common, kvx_qnl_Deshaker_Gravity_Filter_process, &a->yaw, &a->pitch, &a->roll);
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Deshaker_Common_deshakeOthers(&a->common, kvx_qnl_Deshaker_Spring_RSFilter_process,
                                              &a->spring);
  *count = 1;
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Deshaker_Common_isConfinedAccurate(&a->common, nullptr, 0, count);
  return r;
}

// Both tests are strict and must hold together: a small range alone could be a quiet path whose
// smoothed output is still catching up. The deviation is the previous sample minus the output
// before the trial pull.
bool heldStill(const Deshaker_Gravity_Filter* f, double threshold) {
  const double dev = f->lastDeviation < 0.0 ? -f->lastDeviation : f->lastDeviation;
  return f->range < 2.0 * threshold && dev < threshold;
}

}  // namespace

// ---- the axis filter ---------------------------------------------------------------------------

int32_t kvx_qnl_Deshaker_Gravity_Filter_getBufferSize(void) { return kFilterBytes; }

KvxResult kvx_qnl_construct_Deshaker_Gravity_Filter(Deshaker_Gravity_Filter* f, Env* env) {
  if (f == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(f, 0, sizeof(*f));
  f->env = env;
  f->window = 12;
  f->capacity = 256;
  return KVX_QNL_OK;
}

// A pointer left set after the release means the block is still owned, which is reported as a
// state error.
KvxResult kvx_qnl_destruct_Deshaker_Gravity_Filter(Deshaker_Gravity_Filter* f) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  releaseBlock(f->env, f->samples);
  return f->samples == nullptr ? KVX_QNL_OK : KVX_QNL_ERROR_STATE;
}

KvxResult kvx_qnl_Deshaker_Gravity_Filter_init(Deshaker_Gravity_Filter* f, int32_t /*size*/,
                                               double margin) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (f->window < 1) f->window = 1;
  // Keeps the byte size of window + 1 doubles within int32: the largest window allowed gives
  // 268435455 x 8 = 2147483640.
  if (f->window > INT32_MAX / 8 - 1) return KVX_QNL_ERROR_MEMORY;
  f->capacity = f->window + 1;
  const KvxResult r = allocSamples(f->env, f->samples, f->capacity);
  if (r != KVX_QNL_OK) return r;
  f->frameCount = 0;
  f->writePos = 0;
  f->margin = margin;
  return KVX_QNL_OK;
}

// With the frame count at 0, the next process call fills the whole ring with its first sample, so
// the zeroes never enter the mean.
KvxResult kvx_qnl_Deshaker_Gravity_Filter_clear(Deshaker_Gravity_Filter* f) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (f->samples != nullptr && f->capacity >= 1)
    memset(f->samples, 0, static_cast<size_t>(f->capacity) * sizeof(double));
  f->frameCount = 0;
  f->writePos = 0;
  return KVX_QNL_OK;
}

// Takes the mean, adds the released offset, follows the present value, applies the gravity hold,
// blends in the previous sample and adds the trial pull last. The order matters: each crossing
// test compares this frame's offset with the one stored at the end of the same stage in the
// previous frame.
KvxResult kvx_qnl_Deshaker_Gravity_Filter_process(void* filter, double* value, double x, double c,
                                                  int32_t flag, double d) {
  Deshaker_Gravity_Filter* f = static_cast<Deshaker_Gravity_Filter*>(filter);
  if (f == nullptr || value == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (f->samples == nullptr || f->capacity < 1) return KVX_QNL_ERROR_STATE;
  const int32_t cap = f->capacity, p = f->writePos;
  double* ring = f->samples;
  if (f->frameCount <= 0) {
    // On the first frame the path is taken as having always been here, so the mean equals x and
    // the range is 0.
    for (int32_t i = 0; i < cap; ++i) ring[i] = x;
  } else {
    ring[p] = x;
  }

  // Range of the newest samples.
  double lo = 1e100, hi = -1e100;
  for (int32_t i = 0, slot = p; i < f->rangeWindow; ++i) {
    const double v = ring[slot];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
    slot = slot == 0 ? cap - 1 : slot - 1;
  }
  f->range = hi - lo;
  f->still = f->range < f->rangeThreshold ? 1 : 0;

  // Gaussian-weighted mean, the newest sample weighted 1.
  const int32_t W = f->window < cap ? f->window : cap;
  double sw = 0.0, swx = 0.0;
  for (int32_t j = 0, slot = p; j < W; ++j) {
    // The division is an integer one, so weights fall in steps: with W = 64, samples 0 to 7 all
    // weigh 1 and sample 8 is the first to weigh less.
    const double w = kvx_qnl_RawDouble_exp(f->weightRate * static_cast<double>(-(j * j / W)));
    sw += w;
    swx += w * ring[slot];
    slot = slot == 0 ? cap - 1 : slot - 1;
  }
  const double mean = swx / sw;

  // The reservoir releases its offset while no gravity hold is on.
  double target = mean;
  if (!f->hold) {
    const double k = f->releaseRate;
    // With k = 0.05 and a reservoir of -10, the target moves by -0.5 and -9.5 remains, so an
    // earlier pull fades out over many frames.
    target = mean + k * f->reservoir;
    f->reservoir = f->reservoir - k * f->reservoir;
  }

  // Follow the present value, faster while the recent path is still.
  const double e = c - target;
  // The rate changes only when the offset changes sign, for example from 2 to -1, not in the
  // middle of an approach. A zero stored offset, as on the first frame, changes nothing.
  if (f->lastOffsetFromPresent * e < 0.0) f->followStill = f->still;
  double v = target + e * (f->followStill ? f->stillFollowRate : f->followRate);
  f->lastOffsetFromPresent = c - v;

  // The gravity hold latches when the output crosses the gravity reference while the estimate
  // vouches for it and the path moves, and lets go at a crossing otherwise.
  const double u = d - v;
  if (f->lastOffsetFromGravity * u < 0.0) {
    if (flag != 0 && f->still == 0) {
      // The mean alone carries the path during a hold, so any offset still owed is dropped and
      // cannot return when the hold ends.
      f->reservoir = 0.0;
      f->hold = 1;
    } else {
      f->hold = 0;
    }
  }
  // A trial pull toward the present value overrides the hold. If this attempt is kept, the hold
  // stays off until a later crossing.
  if (f->trialPull > 0.0) {
    f->hold = 0;
  } else if (f->hold) {
    v = v + u * f->gravityPull;
  }
  f->lastOffsetFromGravity = d - v;

  const double r = ring[wrap(p - 1, cap)];
  const double y = v + (r - v) * f->previousBlend;
  // With c = 10, y = 4 and a pull of 0.5, a is 3 and the output 7; the reservoir drops by the same
  // 3, to be fed back in later frames.
  const double a = (c - y) * f->trialPull;
  f->reservoir = f->reservoir - a;
  f->lastDeviation = r - y;
  *value = y + a;
  f->writePos = wrap(p + 1, cap);
  ++f->frameCount;
  return KVX_QNL_OK;
}

// ---- the engine --------------------------------------------------------------------------------

int32_t kvx_qnl_Deshaker_Gravity_getBufferSize(int32_t /*delay*/) {
  return kvx_qnl_Deshaker_Common_getBufferSize(kDeshakerGravityHistory) + 3 * kFilterBytes + 16384;
}

KvxResult kvx_qnl_construct_Deshaker_Gravity(Deshaker* d, Env* env) {
  if (d == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Gravity* e = engineOf(d);
  memset(e, 0, sizeof(*e));
  KvxResult r = kvx_qnl_construct_Deshaker_Common(&e->common, env);
  if (r == KVX_QNL_OK) r = kvx_qnl_construct_Deshaker_Gravity_Filter(&e->yaw, env);
  if (r == KVX_QNL_OK) r = kvx_qnl_construct_Deshaker_Gravity_Filter(&e->pitch, env);
  if (r == KVX_QNL_OK) r = kvx_qnl_construct_Deshaker_Gravity_Filter(&e->roll, env);
  if (r == KVX_QNL_OK) r = kvx_qnl_construct_Deshaker_Spring_RSFilter(&e->spring, env);
  if (r != KVX_QNL_OK) return r;
  e->common.frameRate = 30.0;
  e->fixLevel = 4;
  e->env = env;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_Gravity(Deshaker* d) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Gravity* e = engineOf(d);
  KvxResult r = kvx_qnl_destruct_Deshaker_Common(&e->common);
  Deshaker_Gravity_Filter* filters[] = {&e->yaw, &e->pitch, &e->roll};
  // Every part is released even after a failure, and the first error is the one returned.
  for (Deshaker_Gravity_Filter* f : filters) {
    const KvxResult rf = kvx_qnl_destruct_Deshaker_Gravity_Filter(f);
    if (r == KVX_QNL_OK) r = rf;
  }
  const KvxResult rs = kvx_qnl_destruct_Deshaker_Spring_RSFilter(&e->spring);
  return r != KVX_QNL_OK ? r : rs;
}

KvxResult kvx_qnl_Deshaker_Gravity_setFrameRate(Deshaker* d, double fps) {
  if (d == nullptr || !rateInRange(fps)) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Gravity* e = engineOf(d);
  e->common.frameRate = rateOf(fps);
  // Only the mean's weights follow a new rate at once; the window, the ring and the filter
  // constants are set by init.
  setWeightRates(e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Gravity_setFixLevel(Deshaker* d, int32_t level) {
  if (d == nullptr || !levelInRange(level)) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Gravity* e = engineOf(d);
  e->fixLevel = level;
  setWeightRates(e);
  return KVX_QNL_OK;
}

// The bits are accepted and ignored.
KvxResult kvx_qnl_Deshaker_Gravity_setMode(Deshaker* d, uint32_t /*bits*/) {
  return d == nullptr ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Gravity_setNoMovementLevel(Deshaker* d, int32_t level) {
  if (d == nullptr || !levelInRange(level)) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Gravity* e = engineOf(d);
  e->noMovementLevel = level;
  setStillThresholds(e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Gravity_setDelayNum(Deshaker* d, int32_t frames) {
  if (d == nullptr || frames < 0) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Gravity* e = engineOf(d);
  e->yaw.delay = frames;
  e->common.delay = frames;
  e->pitch.delay = frames;
  e->roll.delay = frames;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Gravity_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                        int32_t outWidth, int32_t outHeight) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Gravity* e = engineOf(d);
  Deshaker_Common* c = &e->common;
  c->gravityRoll = 1;
  c->gravityShift = 1;
  KvxResult r = kvx_qnl_Deshaker_Common_init(c, inWidth, inHeight, outWidth, outHeight,
                                             kDeshakerGravityHistory);
  if (r != KVX_QNL_OK) return r;
  const double fps = rateOf(c->frameRate);
  c->frameRate = fps;
  c->frameRateAtInit = fps;
  // Must precede the filter inits, which size their rings from it: 30 fps gives 64, 25 fps gives
  // 53.
  e->yaw.window = e->pitch.window = e->roll.window = truncClamp(fps * 64.0 / 30.0, 1, INT32_MAX);
  const double m = translationMargin(inWidth, inHeight, outWidth, outHeight, false);
  if ((r = kvx_qnl_Deshaker_Gravity_Filter_init(&e->yaw, 0, m)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_Gravity_Filter_init(&e->pitch, 0, m)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_Gravity_Filter_init(&e->roll, 0, kRollMargin)) != KVX_QNL_OK)
    return r;
  e->spring.w = c->focalLength;
  if ((r = kvx_qnl_Deshaker_Spring_RSFilter_init(&e->spring)) != KVX_QNL_OK) return r;
  setFilterConstants(&e->yaw, fps, c->focalLength, false);
  setFilterConstants(&e->pitch, fps, c->focalLength, false);
  setFilterConstants(&e->roll, fps, 1.0, true);
  e->spring.k0 = fps * 0.4 / 30.0;
  setWeightRates(e);
  setStillThresholds(e);
  e->lastAttempt = 0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Gravity_deshake(Deshaker* d, Mvec8Real* out, const Mvec8Real* in) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Gravity* e = engineOf(d);
  Deshaker_Common* c = &e->common;
  // Taken before the new motion is added, because forceNoMotion below is given the state as it
  // stood before this frame.
  const Deshaker_Common saved = *c;
  KvxResult r = kvx_qnl_Deshaker_Common_addMvec8Real(c, in);
  if (r != KVX_QNL_OK) return r;

  // Attempts, each loosening the smoothing a little more on every axis that left the margin.
  // When none fits, the loosest is taken all the same (and confined below): the filters take
  // every frame's sample, so a state no attempt can fit does not repeat itself frame after frame.
  const uint32_t failure = c->failure;
  // Counters and extremes start at zero for each frame, so loosening needed by one frame is not
  // forced on the next.
  int32_t cx = 0, cy = 0, cr = 0, n = 0, count = 1;
  double minA = 0.0, maxA = 0.0, minB = 0.0, maxB = 0.0;
  Attempt a;
  for (;; ++n) {
    if ((r = runAttempt(e, &a, cx, cy, cr, &count)) != KVX_QNL_OK) return r;
    if (count == kConfined || n == kLastAttempt) break;
    double A = 0.0, B = 0.0;
    r = kvx_qnl_Deshaker_Util_Mvec8Real_calcOutOfRange(&a.common.correction, &a.common.inputRect,
                                                       &a.common.outputRect, &A, &B);
    if (r != KVX_QNL_OK) return r;
    if (A < minA) minA = A;
    if (A > maxA) maxA = A;
    if (B < minB) minB = B;
    if (B > maxB) maxB = B;
    if (A != 0.0) ++cx;
    if (B != 0.0) ++cy;
    // The extremes span all attempts of this frame, so a product is nonzero once overshoot was
    // seen on both sides. With A = -3 and later 2 it is -6, and roll is loosened from then on in
    // every further attempt.
    if (minA * maxA != 0.0 || minB * maxB != 0.0) ++cr;
  }
  e->common = a.common;
  e->yaw = a.yaw;
  e->pitch = a.pitch;
  e->roll = a.roll;
  e->spring = a.spring;
  // Starts from the bits as they were before the attempts, so whatever an attempt set in its copy
  // is not carried over.
  c->failure = n >= 1 ? failure | kDeshakerFailClipped : failure;
  e->lastAttempt = count == kConfined ? n : kDeshakerGravityAttempts;

  // A held device shows no motion at all.
  if (heldStill(&e->yaw, e->yawStill) && heldStill(&e->pitch, e->pitchStill) &&
      heldStill(&e->roll, e->rollStill)) {
    // The hold must latch anew at a later crossing, and the reservoir release resumes with the
    // next frame.
    e->yaw.hold = e->pitch.hold = e->roll.hold = 0;
    kvx_qnl_Deshaker_Common_forceNoMotion(c, &saved);
    c->failure |= kDeshakerFailStill;
  }
  r = n >= kLastAttempt ? kvx_qnl_Deshaker_Common_confine(c)
                        : kvx_qnl_Deshaker_Common_finalizeFrame(c);
  if (r != KVX_QNL_OK) return r;
  *out = c->correction;
  return KVX_QNL_OK;
}

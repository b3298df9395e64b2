/*
 * Stabilizes camera motion by smoothing yaw, pitch and roll with a delayed line fit, then playing
 * several variants of each next step forward and keeping the best. The preprocess pass stores an
 * axis sample and fits the line; the process pass moves the filter output along a ramp toward that
 * fit. For each frame, deshake copies the whole state into trial records, runs them as tasks, and
 * copies back the state the winner had just after the current frame. Copied filters still point at
 * the engine's sample rings, which the trials just read, while look-ahead history goes to private
 * overlays. Delay, frame rate and levels must be set before init, which sizes the buffers from
 * them.
 */
#include "stabilizer/trialerror.h"

#include <stddef.h>
#include <string.h>

#include "base/pel.h"
#include "base/pelkernel.h"
#include "base/rawdouble.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/deshakerconfine.h"
#include "stabilizer/deshakerengine.h"
#include "stabilizer/deshakerutil.h"

using namespace kvx_deshaker;

namespace {

constexpr double kQ15 = 32768.0;
constexpr int32_t kFilterWindow = 65;  // samples in the line fit at 30 fps

// Wraps a ring index that may be negative: C++ keeps the sign of the dividend in %, so wrap(-3,
// 10) gets -3 and returns 7. n must be positive.
int32_t wrap(int32_t i, int32_t n) {
  const int32_t r = i % n;
  return r < 0 ? r + n : r;
}

int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }

// A sample in Q15, truncated toward zero and kept within what the fit sums can take.
int64_t toQ15(double x, double limit) {
  // limit is in Q15 units too, so it is compared after the scaling. A NaN sample counts as 0,
  // because converting it to an integer would be undefined.
  double v = x * kQ15;
  if (v != v) return 0;
  if (v > limit) v = limit;
  if (v < -limit) v = -limit;
  return static_cast<int64_t>(v);
}

// Fit sums over the weights w0, w0 - 1, ..., w0 - n + 1; false when a sum leaves 64 bits.
bool fitSums(int64_t w0, int64_t n, int64_t* A, int64_t* B, int64_t* W1) {
  int64_t a = 0, b = 0, w1 = 0;
  for (int64_t i = 0; i < n; ++i) {
    // The weight is the frame distance from the output frame, positive for later frames and
    // negative for earlier ones. The sum of absolute weights, W1, is what bounds the weighted
    // sample sum in init.
    const int64_t w = w0 - i, aw = w < 0 ? -w : w;
    int64_t w2;
    if (__builtin_mul_overflow(w, w, &w2) || __builtin_add_overflow(a, w2, &a) ||
        __builtin_add_overflow(b, w, &b) || __builtin_add_overflow(w1, aw, &w1))
      return false;
  }
  *A = a;
  *B = b;
  *W1 = w1;
  return true;
}

}  // namespace

// ---- the axis filter ---------------------------------------------------------------------------

int32_t kvx_qnl_Deshaker_TrialError_Filter_getBufferSize(int32_t delay) {
  // Worked in 64 bits and capped, so a huge delay yields INT32_MAX instead of wrapping. A delay of
  // 30 is below the 65-sample window and gives 16456 + 8 * 65 = 16976.
  const int64_t s = 16456 + 8 * static_cast<int64_t>(maxOf(delay, kFilterWindow));
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

KvxResult kvx_qnl_construct_Deshaker_TrialError_Filter(Deshaker_TrialError_Filter* f, Env* env) {
  if (f == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(f, 0, sizeof(*f));
  f->env = env;
  // The ring does not exist yet; preprocess and process return a state error until init has
  // allocated it.
  f->capacity = -1;
  f->window = kFilterWindow;
  f->lookAheadLimit = 2;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_TrialError_Filter(Deshaker_TrialError_Filter* f) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The pointer doubles as the success signal: if it is still set after the release, the call
  // reports a state error and leaves allocated as it was.
  releaseBlock(f->env, f->samples);
  if (f->samples != nullptr) return KVX_QNL_ERROR_STATE;
  f->allocated = 0;
  return KVX_QNL_OK;
}

// Derives the fit constants from delay and window, then sizes the ring. Constants are stored after
// the last step that can fail, so a failed call leaves the earlier ones in place. A later change
// of delay or window has no effect until init runs again.
KvxResult kvx_qnl_Deshaker_TrialError_Filter_init(Deshaker_TrialError_Filter* f) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t delay = f->delay < 0 ? 0 : f->delay;
  // Two distinct weights are the least that define a line; with fewer the determinant would be
  // zero and the prediction would divide by it.
  const int32_t n = f->window < 2 ? 2 : f->window;
  // The fit window ends at the newest sample while the output frame lies in its first half;
  // a longer delay moves it back by half the excess.
  int32_t shift = 0, w0 = delay;
  // With n = 65, a delay of 10 keeps shift 0 and weights 10 down to -54. A delay of 40 exceeds 32,
  // so shift is (40 - 32) / 2 = 4, w0 is 36 and the weights run from 36 to -28.
  if (delay > n / 2) {
    shift = (delay - n / 2) / 2;
    w0 = delay - shift;
  }
  // The determinant n * A - B * B is checked for overflow here once, so preprocess can use the
  // stored values without checking for each frame.
  int64_t A, B, W1, AN, BB, det;
  if (!fitSums(w0, n, &A, &B, &W1) || __builtin_mul_overflow(A, static_cast<int64_t>(n), &AN) ||
      __builtin_mul_overflow(B, B, &BB) || __builtin_sub_overflow(AN, BB, &det))
    return KVX_QNL_ERROR_ARGUMENT;
  // The ring holds the walk from the newest sample back over the whole fit window, with room to
  // spare, and the output frame's sample.
  const int64_t need64 = static_cast<int64_t>(shift) + n + 1;
  // Either bound can win. For delay 65 and n 65 the shift is 16, so the walk needs 82 slots
  // against 74; for delay 10 it needs 66 and the ring gets 74.
  const int64_t cap64 = static_cast<int64_t>(maxOf(delay, n)) + 9;
  const int64_t capacity = need64 > cap64 ? need64 : cap64;
  if (capacity > INT32_MAX / 8) return KVX_QNL_ERROR_MEMORY;
  // A ring that is already large enough is reused. allocated is zeroed before the new request, so
  // a failed allocation leaves no size behind that a later init would rely on.
  if (f->samples == nullptr || f->allocated < capacity) {
    f->allocated = 0;
    const KvxResult r = allocSamples(f->env, f->samples, static_cast<int32_t>(capacity));
    if (r != KVX_QNL_OK) return r;
    f->allocated = static_cast<int32_t>(capacity);
  }
  f->capacity = static_cast<int32_t>(capacity);
  f->activeDelay = delay;
  // A zero count makes the next preprocess call overwrite the whole ring, so old contents of a
  // reused block do not matter.
  f->sampleCount = 0;
  f->trialFlag = 0;
  f->writePos = 0;
  f->value = 0.0;
  f->rampStart = 0.0;
  f->weightStart = w0;
  f->fitShift = shift;
  f->fitA = A;
  f->fitMinusB = -B;
  // Kept in 64 bits as the loop bound of the fit, equal to the window after its clamp to at least
  // 2.
  f->fitN = n;
  f->fitDeterminant = det;
  // |S0 A| + |S1 B| stays below 2^62 for samples up to this size.
  f->sampleLimit = 4.6e18 / (static_cast<double>(n) * static_cast<double>(A) +
                             static_cast<double>(W1) * static_cast<double>(B < 0 ? -B : B));
  return KVX_QNL_OK;
}

// Zeroes the samples and the ramp start but keeps the fit constants, the delay and sampleCount, so
// a filter past its delay goes on predicting from the zeroed ring.
KvxResult kvx_qnl_Deshaker_TrialError_Filter_clear(Deshaker_TrialError_Filter* f) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (f->samples != nullptr && f->capacity >= 1)
    memset(f->samples, 0, static_cast<size_t>(f->capacity) * sizeof(double));
  f->trialFlag = 0;
  f->writePos = 0;
  f->value = 0.0;
  f->rampStart = 0.0;
  return KVX_QNL_OK;
}

// Takes in one sample per frame and, once the delay has filled, refreshes prediction and
// motionLevel. The signature matches process because both are passed as callbacks to the shared
// yaw, pitch and roll routine.
KvxResult kvx_qnl_Deshaker_TrialError_Filter_preprocess(void* filter, double* /*value*/, double x,
                                                        double /*c*/, int32_t /*flag*/,
                                                        double /*d*/) {
  Deshaker_TrialError_Filter* f = static_cast<Deshaker_TrialError_Filter*>(filter);
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (f->samples == nullptr || f->capacity < 1) return KVX_QNL_ERROR_STATE;
  const int32_t cap = f->capacity;
  double* ring = f->samples;
  // Filling the ring with the first sample gives the early fits a constant past instead of a jump
  // from zero.
  if (f->sampleCount == 0)
    for (int32_t i = 0; i < cap; ++i) ring[i] = x;
  const int32_t p = f->writePos;
  ring[p] = x;
  // Before the delay has filled, no process call follows, so this function moves writePos itself.
  // Afterwards it leaves writePos on the newest sample and process moves it on; advancing in both
  // places would skip slots.
  if (f->sampleCount >= f->activeDelay) {
    // Least-squares line through the window, w counting frames after the output frame.
    int32_t slot = wrap(p - f->fitShift, cap);
    int64_t s0 = 0, s1 = 0, w = f->weightStart;
    for (int64_t i = 0; i < f->fitN; ++i) {
      const int64_t q = toQ15(ring[slot], f->sampleLimit);
      s0 += q;
      s1 += q * w;
      --w;
      slot = slot == 0 ? cap - 1 : slot - 1;
    }
    // This is the fitted line's value at w = 0, the output frame. For weights 1, 0, -1 and samples
    // 5, 4, 3 from the newest back, A is 2, B is 0 and the determinant 6; S0 is 12, so the result
    // is 12 * 2 / 6 = 4. Dividing by kQ15 as well removes the sample scaling.
    const int64_t num = s0 * f->fitA + s1 * f->fitMinusB;
    f->prediction = static_cast<double>(num) / (static_cast<double>(f->fitDeterminant) * kQ15);

    // Motion level: the spread of the newest samples.
    int32_t m = f->shortWindow < 1 ? 1 : (f->shortWindow > cap ? cap : f->shortWindow);
    double sum = 0.0;
    slot = p;
    for (int32_t i = 0; i < m; ++i) {
      sum += ring[slot];
      slot = slot == 0 ? cap - 1 : slot - 1;
    }
    const double mean = sum / m;
    double var = 0.0;
    slot = p;
    for (int32_t i = 0; i < m; ++i) {
      const double e = ring[slot] - mean;
      var += e * e;
      slot = slot == 0 ? cap - 1 : slot - 1;
    }
    f->motionLevel = kvx_qnl_RawDouble_sqrt(var / m);
    // On the first frame with output the value starts at the prediction, so a ramp begun there
    // does not start from zero.
    if (f->sampleCount == f->activeDelay) f->value = f->prediction;
  } else {
    f->writePos = wrap(p + 1, cap);
  }
  ++f->sampleCount;
  return KVX_QNL_OK;
}

// Produces the axis output for the frame activeDelay behind writePos and moves on one frame. It
// writes no samples, so several copies of a filter can share one ring. In look-ahead steps
// writePos runs past the newest sample, but the slot read stays behind it because the horizon is
// below the delay.
KvxResult kvx_qnl_Deshaker_TrialError_Filter_process(void* filter, double* value, double /*x*/,
                                                     double c, int32_t flag, double d) {
  Deshaker_TrialError_Filter* f = static_cast<Deshaker_TrialError_Filter*>(filter);
  if (f == nullptr || value == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (f->samples == nullptr || f->capacity < 1) return KVX_QNL_ERROR_STATE;
  const int32_t cap = f->capacity;
  const double s = f->samples[wrap(f->writePos - f->activeDelay, cap)];
  // A restart aims a new ramp from the present value at the prediction plus startOffset. Without
  // the flag the old target stays, even though preprocess has updated prediction since.
  if (f->trialFlag) {
    f->rampStart = f->value;
    f->rampEnd = f->prediction + f->startOffset;
    f->rampCounter = 1;
  } else if (f->rampCounter < INT32_MAX) {
    ++f->rampCounter;
  }
  // With limit 4, start 0 and end 8 the frames give 2, 4, 6 and then 8, which is held. A limit of
  // 1 jumps to the target at once, and the division is not reached for limits below 2.
  f->value = f->rampCounter < f->lookAheadLimit
                 ? f->rampStart + (f->rampEnd - f->rampStart) * f->rampCounter / f->lookAheadLimit
                 : f->rampEnd;
  // A ratio of 0 gives the smooth value and 1 gives the delayed sample itself, so the ratio is the
  // share of the original shake let through.
  const double out = f->shakeRatio == 0.0 ? f->value : f->value + (s - f->value) * f->shakeRatio;
  // These offsets outlive the frame: presentOffset builds the next frame's ramp targets from them,
  // and frameCost charges for the first one.
  f->lastOffsetFromPresent = c - out;
  f->lastOffsetFromGravity = d - out;
  f->lastDeviation = s - out;
  f->lastValid = flag;
  *value = out;
  f->writePos = wrap(f->writePos + 1, cap);
  // The restart request is used up here, so the look-ahead frames continue the ramp instead of
  // beginning it anew each time.
  f->trialFlag = 0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_TrialError_Filter_setShakeRatio(Deshaker_TrialError_Filter* f,
                                                           double ratio) {
  if (f == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  f->shakeRatio = ratio;
  return KVX_QNL_OK;
}

// ---- the engine --------------------------------------------------------------------------------

namespace {

// Weight of the smoothness of the let-through motion in a trial's score, by fix level, and the
// no-movement angular rate (rad/s), by no-movement level.
constexpr int32_t kFixTable[kLevels] = {1, 64, 128, 192, 256, 384, 512, 1073741824};
// Level 0 turns still detection off: its threshold is 0, and a motion level, being a square root,
// is not below 0.
constexpr double kStillTable[kLevels] = {0, 0.0005, 0.001, 0.002, 0.004, 0.006, 0.008, 0.01};
// At 30 fps this gives a factor of about 1.0005 per frame, so going from scale 1 down to kMinScale
// takes about 61 frames, roughly two seconds.
constexpr double kScaleStep = 0.014999999999998348;  // per second
constexpr double kMinScale = 0.97;
constexpr double kNoScore = -1e20;
// Scale of the smoothness term against the offset term of a trial's score.
constexpr double kJerkWeight = 1000.0;

static_assert(offsetof(Deshaker_TrialError_State, common) == 0 &&
                  offsetof(Deshaker_TrialError_State, yaw) >= sizeof(Deshaker_Common) &&
                  offsetof(Deshaker_TrialError_State, spring) >=
                      offsetof(Deshaker_TrialError_State, roll) +
                          sizeof(Deshaker_TrialError_Filter) &&
                  sizeof(Deshaker_TrialError_State) >= sizeof(Deshaker_Common) +
                                                           3 * sizeof(Deshaker_TrialError_Filter) +
                                                           sizeof(Deshaker_Spring_RSFilter),
              "a trial's result block holds the shared state, three filters and the spring filter");

// A plain cast without a check: callers test for null first, and the object must have been built
// by this engine's construct function.
Deshaker_TrialError* engineOf(Deshaker* d) { return reinterpret_cast<Deshaker_TrialError*>(d); }

// Look-ahead h of a delay: delay - 1, at most 256 (never below 0).
int32_t lookAheadOf(int32_t delay) {
  // A delay of 30 gives 29, and 300 gives 256. Staying below the delay means that each frame
  // played forward already has its sample in the rings.
  const int32_t h = delay < 257 ? delay - 1 : 256;
  return h < 0 ? 0 : h;
}

// History records: the delay plus the look-ahead, so that the output frame and the frames the
// trials play forward are all kept (at least one more than the delay).
int64_t historyOf(int32_t delay) {
  // A delay of 30 keeps 30 + 29 = 59 records; a delay of 1 has no look-ahead and keeps 2.
  const int32_t h = lookAheadOf(delay);
  return static_cast<int64_t>(delay) + (h > 1 ? h : 1);
}

// The trials' private rings: the delay in force plus two records each.
int64_t overlayBytes(int64_t delay) {
  return kDeshakerTrials * (delay + 2) * static_cast<int64_t>(sizeof(Deshaker_Common_Record));
}

// Turns the level's angular rate into a change per frame: radians for roll, and for yaw and pitch
// scaled by the focal length. At level 4, 30 fps and focal length 1000 the limits are about
// 0.00013 and 0.13. Init calls it again because frame rate and focal length may have changed since
// the level was set.
void setStillThresholds(Deshaker_TrialError* e) {
  const double fps = e->common.frameRate, t = kStillTable[e->noMovementLevel];
  e->rollStill = t / fps;
  e->yawStill = e->pitchStill = e->common.focalLength * t / fps;
}

KvxResult freeOverlays(Deshaker_TrialError* e) {
  if (e->overlays == nullptr) return KVX_QNL_OK;
  // The pointer is cleared only after a successful free, so a failed one can be tried again.
  const KvxResult r = kvx_qnl_Heap2_free(e->env, e->overlays);
  if (KVX_QNL_FAILED(r)) return r;
  e->overlays = nullptr;
  e->overlayLength = 0;
  return KVX_QNL_OK;
}

// ---- trials ------------------------------------------------------------------------------------

struct TrialRecord {
  // Shared by the trials and const: tasks read settings such as fixValue from it and write to
  // their own record only.
  const Deshaker_TrialError* engine;
  Deshaker_TrialError_State work;  // the copy played forward
  double weight2, weight1;
  int32_t limit;    // ramp length of the restarted filters
  int32_t horizon;  // look-ahead frames played after the current one
  int32_t count;    // frames confined from the current one on (1024: all); -1 before the run
  double score;     // the higher the better; kNoScore before the run
  KvxResult result;
  Deshaker_Common_Record* overlay;  // the trial's own look-ahead records
  int32_t overlayLength;
  // Taken before the look-ahead starts, so it holds one frame of progress and its history still
  // refers to the shared ring. This is the part deshake copies back.
  Deshaker_TrialError_State block;  // the state after the current frame
};

// Advances a state by one output frame: the three axis filters first, then the remaining motion
// through the spring filter. An axis failure stops it before the spring filter runs.
KvxResult stepFrame(Deshaker_TrialError_State* s) {
  const KvxResult r = kvx_qnl_Deshaker_Common_deshakeYawPitchRollWithPreprocess(
      &s->common, kvx_qnl_Deshaker_TrialError_Filter_process, &s->yaw, &s->pitch, &s->roll);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_Deshaker_Common_deshakeOthers(&s->common, kvx_qnl_Deshaker_Spring_RSFilter_process,
                                               &s->spring);
}

// The newest records of the shared history, oldest first, as the trial's own ring: the look-ahead
// frames then write only there, and every record they read (at most the delay back) is in it.
void useOverlay(TrialRecord* t) {
  Deshaker_Common_Ring* ring = &t->work.common.history;
  const Deshaker_Common_Record* shared = static_cast<const Deshaker_Common_Record*>(ring->entries);
  const int32_t n = t->overlayLength, L = ring->length;
  // The last copy, i = n - 1, takes the entry at ring->index, which is why the private ring's
  // index is then n - 1.
  for (int32_t i = 0; i < n; ++i) t->overlay[i] = shared[wrap(ring->index - (n - 1) + i, L)];
  ring->entries = t->overlay;
  ring->index = n - 1;
  ring->length = n;
}

// Margins of the three axes: half the spare width and height, and for roll the angle that moves
// an output corner by the smaller of them.
void axisMargins(const Deshaker_TrialError* e, const Deshaker_Common* c, double* m) {
  const double sw =
      (c->inputRect.right - c->inputRect.left) - (c->outputRect.right - c->outputRect.left);
  const double sh =
      (c->inputRect.bottom - c->inputRect.top) - (c->outputRect.bottom - c->outputRect.top);
  // The floor of 1 keeps the divisions in frameCost finite when input and output rectangles have
  // the same size.
  m[0] = sw * 0.5 > 1.0 ? sw * 0.5 : 1.0;
  m[1] = sh * 0.5 > 1.0 ? sh * 0.5 : 1.0;
  // marginDiagonal is twice the output diagonal, so a quarter of it is half the diagonal. With
  // margins of 96 and 54 and a 1920 by 1080 output, the roll margin is 54 / 1101.5, about 0.049
  // rad.
  const double halfDiagonal = e->marginDiagonal * 0.25;
  m[2] = (m[0] < m[1] ? m[0] : m[1]) / (halfDiagonal > 1.0 ? halfDiagonal : 1.0);
}

// What a confined frame costs: the change of the let-through motion on each axis, weighted by
// the fix value, and the offset left between the camera and the output.
double frameCost(const TrialRecord* t, Deshaker_TrialError_Filter* const* f, const double* before,
                 const double* m) {
  double jerk = 0.0, offset = 0.0;
  for (int i = 0; i < 3; ++i) {
    // Dividing by the margins puts the axes on one scale, so roll in radians can be added to yaw
    // and pitch.
    const double dv = (f[i]->value - before[i]) / m[i];
    const double off = (f[i]->lastOffsetFromPresent) / m[i];
    jerk += dv * dv;
    offset += off * off;
  }
  // At fix level 4 the first factor is 256000. With weight1 at 0.3, a step of 0.001 of a margin
  // costs 0.256, nearly as much as an offset of a full margin at 0.3.
  return static_cast<double>(t->engine->fixValue) * kJerkWeight * jerk + t->weight1 * offset;
}

// Plays the current frame and then up to horizon more, stopping at the first one that leaves the
// margin. The count of confined frames and the negated sum of their costs are what chooseTrial
// compares.
KvxResult playTrial(TrialRecord* t) {
  Deshaker_TrialError_State* s = &t->work;
  Deshaker_TrialError_Filter* f[3] = {&s->yaw, &s->pitch, &s->roll};
  double m[3];
  axisMargins(t->engine, &s->common, m);
  double before[3] = {f[0]->value, f[1]->value, f[2]->value};
  KvxResult r = stepFrame(s);
  if (r != KVX_QNL_OK) return r;
  // This copy must come before useOverlay. Taken later, its history would point into the trial's
  // overlay, and the engine would take that pointer over if the trial won.
  t->block = *s;
  useOverlay(t);
  int32_t count = 0;
  double score = 0.0;
  for (int32_t k = 0; k <= t->horizon; ++k) {
    if (k > 0) {
      for (int i = 0; i < 3; ++i) before[i] = f[i]->value;
      // Passing no motion moves the history on without a new measurement, since the real future
      // frames are not known; the filters still read real samples because of the delay.
      if ((r = kvx_qnl_Deshaker_Common_addMvec8Real(&s->common, nullptr)) != KVX_QNL_OK ||
          (r = stepFrame(s)) != KVX_QNL_OK)
        return r;
    }
    int32_t inside = 0;
    if ((r = kvx_qnl_Deshaker_Common_isConfinedAccurate(&s->common, nullptr, 0, &inside)) !=
        KVX_QNL_OK)
      return r;
    if (inside != kDeshakerTrialConfined) break;
    score -= frameCost(t, f, before, m);
    ++count;
  }
  // The loop covers horizon + 1 frames. With a horizon of 12, 13 confined frames give the full
  // mark, while leaving at k = 5 gives 5, and 0 means that the current frame itself is outside.
  t->count = count > t->horizon ? kDeshakerTrialConfined : count;
  t->score = score;
  return KVX_QNL_OK;
}

uint32_t runTrial(TrialRecord* t, PelContext* /*ctx*/) {
  // The trial's own error stays in its record and the task reports success, so one failed trial
  // does not keep the others from being chosen.
  t->result = playTrial(t);
  return KVX_QNL_OK;
}

KVX_PEL_TASK(kTrialKernel, TrialRecord, runTrial);

// The offset that brings the output back toward the camera over the filter's ramp: from the
// present offset, or with the gravity estimate vouching for the axis, partly from the gravity
// reference.
double presentOffset(const Deshaker_TrialError_Filter* f, double weight2) {
  double e = f->lastOffsetFromPresent;
  // With 6 from the present, 2 from gravity and a weight of 0.3, the offset becomes 6 - 4 * 0.3 =
  // 4.8; over a ramp of 2 that yields 2.4.
  if (f->lastValid) e = e + (f->lastOffsetFromGravity - e) * weight2;
  return e / (f->lookAheadLimit > 1 ? f->lookAheadLimit : 1);
}

// Sets up one of six variants. Trial 0 lets the running ramp go on; the others restart it with no
// offset, the present offset, or the stored offset kept, doubled or halved. The winner's filters
// are copied back, so its startOffset is what trials 3 to 5 start from in the next frame.
void varyFilter(Deshaker_TrialError_Filter* f, int32_t trial, int32_t limit, double weight2,
                double zeroOffset) {
  switch (trial) {
    case 0:
      // Without trialFlag, process does not read this value in the present frame; it is kept for
      // later restarts.
      f->startOffset = presentOffset(f, weight2);
      return;
    case 1:
      f->startOffset = zeroOffset;
      break;
    case 2:
      f->startOffset = presentOffset(f, weight2);
      break;
    case 3:
      break;
    case 4:
      f->startOffset = f->startOffset * 2.0;
      break;
    default:
      f->startOffset = f->startOffset * 0.5;
      break;
  }
  f->trialFlag = 1;
  // Set last, because presentOffset above divides by the ramp length still in force from before.
  f->lookAheadLimit = limit;
}

// Runs the six trials and waits for every one issued; the code of the enqueues, waits and
// releases.
KvxResult runTrials(Pel* pel, TrialRecord* trials) {
  uint32_t events[kDeshakerTrials] = {};
  KvxResult code = KVX_QNL_OK;
  for (int32_t i = 0; i < kDeshakerTrials; ++i) {
    code |= kvx_qnl_Pel_enqueueTask(pel, &kTrialKernel, &trials[i], 0, nullptr, &events[i]);
    // A failed enqueue ends the issuing but not the function: tasks already issued write into the
    // caller's array, so they must finish before it goes out of scope.
    if (KVX_QNL_FAILED(code)) break;
  }
  uint32_t live[kDeshakerTrials];
  int32_t n = 0;
  // A zero entry means that no event was issued, so the waits and releases below skip it.
  for (int32_t i = 0; i < kDeshakerTrials; ++i)
    if (events[i] != 0) live[n++] = events[i];
  if (n > 0) code |= kvx_qnl_Pel_waitForEvents(pel, n, live);
  for (int32_t i = 0; i < n; ++i) code |= kvx_qnl_Pel_releaseEvent(pel, live[i]);
  return code;
}

// The trial that stayed confined longest, the higher score on a tie; -1 when none ran.
int32_t chooseTrial(const TrialRecord* trials) {
  int32_t best = -1;
  for (int32_t i = 0; i < kDeshakerTrials; ++i) {
    const TrialRecord& t = trials[i];
    // A record whose task did not run still has the error result set by deshake, so it is passed
    // over here.
    if (t.result != KVX_QNL_OK || (t.count < 0 && !(t.score > kNoScore))) continue;
    // The strict comparisons leave a full tie with the lower index, so continuing the running ramp
    // wins over an equal restart. The count goes first because a trial that stays inside longer
    // also adds up more cost.
    if (best < 0 || t.count > trials[best].count ||
        (t.count == trials[best].count && t.score > trials[best].score))
      best = i;
  }
  return best;
}

// The frame confined as it stands and handed out.
KvxResult confineAndHandOut(Deshaker_TrialError* e, Mvec8Real* out) {
  Deshaker_Common* c = &e->common;
  KvxResult r = kvx_qnl_Deshaker_Common_confineYawPitch(c);
  if (r == KVX_QNL_OK) r = kvx_qnl_Deshaker_Common_confine(c);
  if (r != KVX_QNL_OK) return r;
  ++e->frameCounter;
  return kvx_qnl_Mvec8Real_mult(out, &c->correction, &c->second);
}

}  // namespace

int32_t kvx_qnl_Deshaker_TrialError_getBufferSize(int32_t delay) {
  if (delay < 0) delay = 0;
  const int64_t history = historyOf(delay);
  // The history is checked before the cast to 32 bits; the sum is then formed in 64 bits and
  // capped.
  const int64_t common = history > INT32_MAX
                             ? INT32_MAX
                             : kvx_qnl_Deshaker_Common_getBufferSize(static_cast<int32_t>(history));
  const int64_t s =
      common + 3 * static_cast<int64_t>(kvx_qnl_Deshaker_TrialError_Filter_getBufferSize(delay)) +
      16384 + overlayBytes(delay) + 16;
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

KvxResult kvx_qnl_construct_Deshaker_TrialError(Deshaker* d, Env* env) {
  if (d == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  memset(e, 0, sizeof(*e));
  KvxResult r = kvx_qnl_construct_Deshaker_Common(&e->common, env);
  if (r == KVX_QNL_OK) r = kvx_qnl_construct_Deshaker_TrialError_Filter(&e->yaw, env);
  if (r == KVX_QNL_OK) r = kvx_qnl_construct_Deshaker_TrialError_Filter(&e->pitch, env);
  if (r == KVX_QNL_OK) r = kvx_qnl_construct_Deshaker_TrialError_Filter(&e->roll, env);
  if (r == KVX_QNL_OK) r = kvx_qnl_construct_Deshaker_Spring_RSFilter(&e->spring, env);
  if (r != KVX_QNL_OK) return r;
  e->weight1 = e->weight2 = e->weight3 = 0.3;
  e->fixValue = kFixTable[4];
  e->common.frameRate = 30.0;
  e->fixLevel = 4;
  e->common.gravityRoll = 1;
  e->common.gravityShift = 1;
  e->chosenTrial = -1;
  // The overlay allocation and release go through this environment.
  e->env = env;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_TrialError(Deshaker* d) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  KvxResult r = kvx_qnl_destruct_Deshaker_Common(&e->common);
  Deshaker_TrialError_Filter* filters[] = {&e->yaw, &e->pitch, &e->roll};
  // A failure does not stop the teardown: each part still gets its call, and the first error is
  // the one returned.
  for (Deshaker_TrialError_Filter* f : filters) {
    const KvxResult rf = kvx_qnl_destruct_Deshaker_TrialError_Filter(f);
    if (r == KVX_QNL_OK) r = rf;
  }
  const KvxResult rs = kvx_qnl_destruct_Deshaker_Spring_RSFilter(&e->spring);
  if (r == KVX_QNL_OK) r = rs;
  const KvxResult ro = freeOverlays(e);
  return r != KVX_QNL_OK ? r : ro;
}

KvxResult kvx_qnl_Deshaker_TrialError_setFrameRate(Deshaker* d, double fps) {
  if (d == nullptr || !rateInRange(fps)) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  // Stores the rate only; still thresholds, windows and zoom step follow it at the next init.
  e->fixValue = kFixTable[e->fixLevel];
  e->common.frameRate = fps;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_TrialError_setMode(Deshaker* d, uint32_t /*bits*/) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The bits are ignored. weight3 reaches the trials through weight2, which deshake refreshes once
  // gravity data has been added.
  engineOf(d)->weight3 = 0.3;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_TrialError_setNoMovementLevel(Deshaker* d, int32_t level) {
  if (d == nullptr || !levelInRange(level)) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  e->noMovementLevel = level;
  setStillThresholds(e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_TrialError_setDelayNum(Deshaker* d, int32_t frames) {
  if (d == nullptr || frames < 0) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  // Takes effect at once, whereas the rings keep their old delay until init. A delay of 25 gives
  // 17.5, cut to 17.
  e->shrinkLimit = static_cast<int32_t>(frames * 0.7);
  e->yaw.delay = e->pitch.delay = e->roll.delay = frames;
  e->common.delay = frames;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_TrialError_setFixLevel(Deshaker* d, int32_t level) {
  if (d == nullptr || !levelInRange(level)) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  e->fixValue = kFixTable[level];
  e->fixLevel = level;
  return KVX_QNL_OK;
}

// Sets up for the delay, frame rate and levels given before. The shared state comes first, because
// the focal length and activeDelay used further down are read from it. An error returns at once,
// leaving later parts as they were.
KvxResult kvx_qnl_Deshaker_TrialError_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                           int32_t outWidth, int32_t outHeight) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  Deshaker_Common* c = &e->common;
  const int32_t delay = c->delay < 0 ? 0 : c->delay;
  const int32_t h = lookAheadOf(delay);
  e->lookAhead = h;
  e->lookAheadHalf = h / 2 > 1 ? h / 2 : 1;
  const int64_t history = historyOf(delay);
  // Keeps the byte size of the history within 32 bits before the record count is narrowed.
  if (history > INT32_MAX / static_cast<int64_t>(sizeof(Deshaker_Common_Record)))
    return KVX_QNL_ERROR_MEMORY;
  KvxResult r = kvx_qnl_Deshaker_Common_init(c, inWidth, inHeight, outWidth, outHeight,
                                             static_cast<int32_t>(history));
  if (r != KVX_QNL_OK) return r;

  const double fps = c->frameRate;
  Deshaker_TrialError_Filter* filters[] = {&e->yaw, &e->pitch, &e->roll};
  for (Deshaker_TrialError_Filter* f : filters) {
    f->lookAheadLimit = e->lookAheadHalf;
    // The window covers the same time at any rate: 65 samples at 30 fps, 130 at 60.
    f->window = truncClamp(fps * 65.0 / 30.0, 0, INT32_MAX);
    if ((r = kvx_qnl_Deshaker_TrialError_Filter_init(f)) != KVX_QNL_OK) return r;
  }
  e->spring.w = c->focalLength;
  if ((r = kvx_qnl_Deshaker_Spring_RSFilter_init(&e->spring)) != KVX_QNL_OK) return r;

  // The trials' look-ahead rings.
  if ((r = freeOverlays(e)) != KVX_QNL_OK) return r;
  const int64_t bytes = overlayBytes(c->activeDelay);
  if (bytes > INT32_MAX) return KVX_QNL_ERROR_MEMORY;
  e->overlays = static_cast<Deshaker_Common_Record*>(
      kvx_qnl_Heap2_malloc(e->env, static_cast<uint32_t>(bytes)));
  if (e->overlays == nullptr) return KVX_QNL_ERROR_MEMORY;
  e->overlayLength = c->activeDelay + 2;

  e->fixValue = kFixTable[e->fixLevel];
  e->scale = 1.0;
  setStillThresholds(e);
  e->scaleStep = 1.0 + kScaleStep / fps;
  e->spring.k0 = fps * 0.4 / 30.0;
  for (Deshaker_TrialError_Filter* f : filters) {
    f->shortWindow = truncClamp(fps * 16.0 / 30.0, 0, INT32_MAX);
    f->motionLevel = 0.0;
    f->prediction = 0.0;
  }
  e->frameCounter = 0;
  // Starting as if the last frame had been fully confined keeps the first frame from zooming in.
  e->lastCount = kDeshakerTrialConfined;
  e->still = e->looseStill = 0;
  e->stillCount = 0;
  e->heldRoll = 0.0;
  e->chosenTrial = -1;
  e->marginDiagonal = 2.0 * kvx_qnl_RawDouble_hypot(outWidth, outHeight);
  return KVX_QNL_OK;
}

// Takes one frame's motion and writes the correction for the frame activeDelay back. A null input
// repeats the last correction without advancing anything. The sequence is scale, new motion,
// preprocess, trials, take-over of the winner, still check and finalize; the trials depend on the
// predictions preprocess has just made.
KvxResult kvx_qnl_Deshaker_TrialError_deshake(Deshaker* d, Mvec8Real* out, const Mvec8Real* in) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  Deshaker_Common* c = &e->common;
  if (in == nullptr) return kvx_qnl_Mvec8Real_mult(out, &c->correction, &c->second);
  if (e->overlays == nullptr) return KVX_QNL_ERROR_STATE;
  // Holds the shared state as the previous frame left it, for forceNoMotion to refer to once the
  // new motion has been applied.
  const Deshaker_Common saved = *c;
  if (c->gravityAdded) e->weight2 = e->weight3;

  // Zoom in a little while the chosen trials leave the margin early, back out otherwise.
  double s = e->lastCount < e->shrinkLimit ? e->scale / e->scaleStep : e->scale * e->scaleStep;
  int32_t atOne = 0;
  if (s >= 1.0) {
    s = 1.0;
    atOne = 1;
  } else if (s < kMinScale) {
    s = kMinScale;
  }
  e->scale = s;
  KvxResult r = kvx_qnl_Deshaker_Common_setScale(c, atOne, s);
  if (r == KVX_QNL_OK) r = kvx_qnl_Deshaker_Common_addMvec8Real(c, in);
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(
        c, kvx_qnl_Deshaker_TrialError_Filter_preprocess, &e->yaw, &e->pitch, &e->roll);
  if (r != KVX_QNL_OK) return r;
  // Until the delay has filled, the filters have no prediction to aim at, so the frame is just
  // confined.
  if (e->frameCounter < c->activeDelay) return confineAndHandOut(e, out);

  Deshaker_TrialError_Filter* filters[] = {&e->yaw, &e->pitch, &e->roll};
  const double still[3] = {e->yawStill, e->pitchStill, e->rollStill};
  e->still = e->looseStill = 1;
  for (int i = 0; i < 3; ++i) {
    // Written as a negated less-than so that a NaN motion level counts as moving.
    if (!(filters[i]->motionLevel < still[i])) e->still = 0;
    if (!(filters[i]->motionLevel < 4.0 * still[i])) e->looseStill = 0;
  }

  // The trials look less far ahead after a frame whose choice left the margin early.
  int32_t limit = e->lastCount;
  // For a delay of 25, shrinkLimit is 17 and lookAheadHalf 12; a last count of 12 gives 144 / 17 =
  // 8. This shortens the ramps of restarted filters, not the number of frames played, which
  // horizon sets.
  if (e->shrinkLimit > limit)
    limit = static_cast<int32_t>(static_cast<int64_t>(limit) * limit / e->shrinkLimit);
  if (limit < 1) limit = 1;
  if (limit > e->lookAheadHalf) limit = e->lookAheadHalf;
  const int32_t horizon = e->lookAheadHalf < e->lookAhead ? e->lookAheadHalf : e->lookAhead;
  // While the camera is nearly still, trial 1 aims roll at the average roll path over the delay;
  // otherwise it aims at the prediction alone.
  const double rollZero = e->looseStill && c->activeDelay > 0 ? c->pathRoll / c->activeDelay : 0.0;

  TrialRecord trials[kDeshakerTrials];
  for (int32_t i = 0; i < kDeshakerTrials; ++i) {
    TrialRecord* t = &trials[i];
    t->engine = e;
    t->work.common = *c;
    t->work.yaw = e->yaw;
    t->work.pitch = e->pitch;
    t->work.roll = e->roll;
    t->work.spring = e->spring;
    t->weight2 = e->weight2;
    t->weight1 = e->weight1;
    t->limit = limit;
    t->horizon = horizon;
    t->count = -1;
    t->score = kNoScore;
    t->result = KVX_QNL_ERROR_STATE;  // until it has run
    // Each trial gets its own slice of the one block, so tasks running side by side do not write
    // to the same records.
    t->overlay = e->overlays + static_cast<int64_t>(i) * e->overlayLength;
    t->overlayLength = e->overlayLength;
    varyFilter(&t->work.yaw, i, limit, e->weight2, 0.0);
    varyFilter(&t->work.pitch, i, limit, e->weight2, 0.0);
    varyFilter(&t->work.roll, i, limit, e->weight2, rollZero);
  }
  const KvxResult code = runTrials(c->pel, trials);

  const int32_t best = chooseTrial(trials);
  e->chosenTrial = best;
  // With no usable trial the engine's filters keep their state from before the trials, and the
  // trial results are combined into the returned code.
  if (best < 0) {
    const KvxResult rc = confineAndHandOut(e, out);
    if (code != KVX_QNL_OK) return code;
    if (rc != KVX_QNL_OK) return rc;
    KvxResult all = KVX_QNL_OK;
    for (const TrialRecord& t : trials) all |= t.result;
    return all;
  }
  const TrialRecord& t = trials[best];
  *c = t.block.common;
  e->yaw = t.block.yaw;
  e->pitch = t.block.pitch;
  e->roll = t.block.roll;
  e->spring = t.block.spring;
  // Feeds the next frame: a low count makes it zoom in and shorten its ramps.
  e->lastCount = t.count;

  if (t.count != kDeshakerTrialConfined) {
    e->stillCount = 0;
    // The chosen state has the current frame outside the margin, so it is confined by force
    // instead of being finalized.
    if (t.count < 1) {
      const KvxResult rc = confineAndHandOut(e, out);
      return code != KVX_QNL_OK ? code : rc;
    }
  } else {
    // Roll is compared with its value at the start of the still period, not with the previous
    // frame, so a slow drift adds up and ends the hold at 0.005 rad.
    if (e->stillCount == 0) e->heldRoll = e->roll.value;
    const double dr = e->roll.value - e->heldRoll;
    if (e->still && (e->yaw.value < 0.0 ? -e->yaw.value : e->yaw.value) < 4.0 * e->yawStill &&
        (e->pitch.value < 0.0 ? -e->pitch.value : e->pitch.value) < 4.0 * e->pitchStill &&
        (dr < 0.0 ? -dr : dr) < 0.005) {
      kvx_qnl_Deshaker_Common_forceNoMotion(c, &saved);
      c->failure |= kDeshakerFailStill;
      ++e->stillCount;
    } else {
      e->stillCount = 0;
    }
  }
  r = kvx_qnl_Deshaker_Common_finalizeFrame(c);
  if (r == KVX_QNL_OK) r = kvx_qnl_Mvec8Real_mult(out, &c->correction, &c->second);
  ++e->frameCounter;
  // An error from the task queue is returned even though a trial was found and the output written.
  return code != KVX_QNL_OK ? code : r;
}

KvxResult kvx_qnl_Deshaker_TrialError_extractRotation(Deshaker* d, Mvec8Real* out,
                                                      const Mvec8Real* in) {
  if (d == nullptr || out == nullptr || in == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_Common* c = &engineOf(d)->common;
  const KvxResult r =
      kvx_qnl_Deshaker_Util_Mvec8Real_extractRotation(out, in, c->focalLength, c->scanline);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_Mvec8Real_mult(out, out, &c->second);
}

KvxResult kvx_qnl_Deshaker_TrialError_setShakeRatio(Deshaker* d, double ratio) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_TrialError* e = engineOf(d);
  // The ratio is copied into each filter because process sees only its own filter, not the engine.
  e->common.shakeRatio = ratio;
  kvx_qnl_Deshaker_TrialError_Filter_setShakeRatio(&e->yaw, ratio);
  kvx_qnl_Deshaker_TrialError_Filter_setShakeRatio(&e->pitch, ratio);
  kvx_qnl_Deshaker_TrialError_Filter_setShakeRatio(&e->roll, ratio);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_TrialError_runTimer(void) { return KVX_QNL_OK; }

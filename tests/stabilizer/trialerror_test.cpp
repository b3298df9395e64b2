// TrialError: the axis filter's line fit against a double-precision least-squares fit over frame
// rates and delays (the window walk never wraps its ring, the sums never overflow), a ring that
// grows on a later init, the ramp and the shake ratio; the engine's settings, the first frames
// without trials, the scale and the trial limit, forced stillness, the shared history left alone by
// the trials, shakes attenuated with a pan passing through and the output kept inside the input.
#include "stabilizer/trialerror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "stabilizer/deshaker_rig.h"
#include "stabilizer/deshakerconfine.h"
#include "stabilizer/deshakerutil.h"
#include "stabilizer/engine_rig.h"

namespace {

struct FilterRig {
  HeapEnv he{1u << 20};
  Deshaker_TrialError_Filter f;
  FilterRig() { kvx_qnl_construct_Deshaker_TrialError_Filter(&f, &he.env); }
  ~FilterRig() { kvx_qnl_destruct_Deshaker_TrialError_Filter(&f); }
  KvxResult init(int32_t delay, int32_t window) {
    f.delay = delay;
    f.window = window;
    f.shortWindow = 16;
    return kvx_qnl_Deshaker_TrialError_Filter_init(&f);
  }
  // One frame as the engine drives it: the sample, then one step of the ramp once the fit runs.
  double frame(double x) {
    double v = 0.0;
    EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_preprocess(&f, nullptr, x, 0, 0, 0), KVX_QNL_OK);
    if (f.sampleCount > f.activeDelay) {
      EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_process(&f, &v, 0, 0, 0, 0), KVX_QNL_OK);
    }
    return v;
  }
};

// The least-squares line through the intended window, evaluated at the output frame: the window
// of n samples ends at the newest one while the output frame lies in its first half, else it moves
// back by half the excess. Samples before the first one repeat it (the first fills the ring).
double referenceFit(const std::vector<double>& s, int32_t delay, int32_t n) {
  const int32_t newest = static_cast<int32_t>(s.size()) - 1;
  const int32_t shift = delay > n / 2 ? (delay - n / 2) / 2 : 0;
  double Sw = 0, Sww = 0, Sy = 0, Swy = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = newest - shift - i;
    const double y = s[k < 0 ? 0 : k], w = delay - shift - i;
    Sw += w;
    Sww += w * w;
    Sy += y;
    Swy += w * y;
  }
  return (Sww * Sy - Sw * Swy) / (n * Sww - Sw * Sw);
}

// Feeds a random walk of increments and compares every fit with the reference.
void checkFits(int32_t delay, int32_t n, int32_t frames, uint32_t seed) {
  FilterRig r;
  ASSERT_EQ(r.init(delay, n), KVX_QNL_OK);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-8.0, 8.0);
  std::vector<double> s;
  double worst = 0.0;
  for (int32_t t = 0; t < frames; ++t) {
    s.push_back(jitter(rng) + 0.02 * t);
    r.frame(s.back());
    if (t >= delay) worst = std::max(worst, std::fabs(r.f.prediction - referenceFit(s, delay, n)));
  }
  EXPECT_LE(worst, n / 32768.0);
  EXPECT_GE(r.f.capacity, r.f.fitShift + n + 1);
}

TEST(TrialErrorFilter, LineFitMatchesDoubleLeastSquares) {
  const double rates[] = {24, 30, 60, 120, 240};
  const int32_t delays[] = {9, 15, 30, 52, 64, 78, 85, 100, 128};
  for (double fps : rates) {
    if (kOnArm && fps != 30 && fps != 240) continue;
    for (int32_t delay : delays) {
      if (kOnArm && delay != 9 && delay != 128) continue;
      const int32_t n = static_cast<int32_t>(fps * 65 / 30);
      SCOPED_TRACE(testing::Message() << fps << " fps, delay " << delay << ", window " << n);
      checkFits(delay, n, delay + n + (kOnArm ? 10 : 60), 7u * delay + n);
    }
  }
}

// Where the walk would pass its ring's capacity of max(delay, N) + 9, newer samples would be read
// as the oldest: a step in the newest samples shows it.
TEST(TrialErrorFilter, WindowNeverWrapsItsRing) {
  struct Case {
    int32_t delay, n;
  } cases[] = {{64, 65}, {128, 130}, {52, 65}, {85, 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", window " << c.n);
    FilterRig r;
    ASSERT_EQ(r.init(c.delay, c.n), KVX_QNL_OK);
    std::vector<double> s;
    for (int32_t t = 0; t < c.delay + c.n + 20; ++t) {
      s.push_back(t % 40 < 3 ? 50.0 : -1.0);
      r.frame(s.back());
      if (t >= c.delay) {
        ASSERT_NEAR(r.f.prediction, referenceFit(s, c.delay, c.n), c.n / 32768.0);
      }
    }
  }
}

TEST(TrialErrorFilter, KeptRingGrowsWithALaterDelay) {
  FilterRig r;
  ASSERT_EQ(r.init(9, 65), KVX_QNL_OK);
  EXPECT_EQ(r.f.capacity, 74);  // max(delay, N) + 9
  for (int t = 0; t < 30; ++t) r.frame(t);
  const double* first = r.f.samples;
  ASSERT_EQ(r.init(9, 30), KVX_QNL_OK);
  EXPECT_EQ(r.f.samples, first);  // large enough: kept
  ASSERT_EQ(r.init(128, 130), KVX_QNL_OK);
  EXPECT_EQ(r.f.capacity, 31 + 130 + 1);  // shift + N + 1 above max(delay, N) + 9
  EXPECT_GE(r.f.allocated, r.f.capacity);
  std::vector<double> s;
  for (int t = 0; t < 300; ++t) {
    s.push_back(std::sin(t * 0.3) * 10);
    r.frame(s.back());
    if (t >= 128) {
      ASSERT_NEAR(r.f.prediction, referenceFit(s, 128, 130), 130 / 32768.0);
    }
  }
  EXPECT_EQ(kvx_qnl_destruct_Deshaker_TrialError_Filter(&r.f), KVX_QNL_OK);
  EXPECT_EQ(r.f.samples, nullptr);
  EXPECT_EQ(r.he.used(), 0u);
}

TEST(TrialErrorFilter, SumsAre64BitAndSamplesBounded) {
  // 240 fps with a delay of 30: A x N is about 2e10, past 32 bits.
  FilterRig r;
  ASSERT_EQ(r.init(30, 520), KVX_QNL_OK);
  EXPECT_GT(r.f.fitA * r.f.fitN, int64_t(1) << 31);
  EXPECT_EQ(r.f.fitDeterminant, r.f.fitA * r.f.fitN - r.f.fitMinusB * r.f.fitMinusB);
  // Samples no path produces stay finite and within the 64-bit sums.
  const double wild[] = {1e300, -1e300, INFINITY, -INFINITY, NAN, 3.0};
  for (int t = 0; t < 80; ++t) {
    r.frame(wild[t % 6]);
    EXPECT_TRUE(std::isfinite(r.f.prediction));
  }
  // A window too large for the sums is refused.
  EXPECT_EQ(r.init(1 << 30, 1 << 24), KVX_QNL_ERROR_ARGUMENT);
}

TEST(TrialErrorFilter, FirstSampleFillsTheRingAndTheFitWaitsForTheDelay) {
  FilterRig r;
  ASSERT_EQ(r.init(9, 1), KVX_QNL_OK);  // a window below 2 fits two samples
  EXPECT_EQ(r.f.fitN, 2);
  r.frame(5.0);
  for (int32_t i = 0; i < r.f.capacity; ++i) ASSERT_EQ(r.f.samples[i], 5.0);
  for (int t = 1; t < 9; ++t) {
    r.frame(5.0);
    EXPECT_EQ(r.f.writePos, t + 1);
    EXPECT_EQ(r.f.value, 0.0);
  }
  // The tenth: delay samples are in, the fit starts and the value takes the prediction.
  ASSERT_EQ(kvx_qnl_Deshaker_TrialError_Filter_preprocess(&r.f, nullptr, 5.0, 0, 0, 0), KVX_QNL_OK);
  EXPECT_EQ(r.f.writePos, 9);
  EXPECT_EQ(r.f.prediction, 5.0);
  EXPECT_EQ(r.f.value, 5.0);
  EXPECT_EQ(r.f.motionLevel, 0.0);
}

TEST(TrialErrorFilter, RampAndShakeRatio) {
  FilterRig r;
  ASSERT_EQ(r.init(9, 65), KVX_QNL_OK);
  for (int t = 0; t < 12; ++t) r.frame(t == 2 ? 40.0 : 2.0);
  Deshaker_TrialError_Filter& f = r.f;
  const double start = f.value, end = f.prediction + 3.0;
  double v;
  f.startOffset = 3.0;
  f.trialFlag = 1;
  f.lookAheadLimit = 4;
  for (int k = 1; k <= 6; ++k) {
    ASSERT_EQ(kvx_qnl_Deshaker_TrialError_Filter_process(&f, &v, 0, 10.0, 1, 7.0), KVX_QNL_OK);
    EXPECT_DOUBLE_EQ(v, k < 4 ? start + (end - start) * k / 4 : end) << k;
    EXPECT_EQ(f.trialFlag, 0);
    EXPECT_EQ(f.lastOffsetFromPresent, 10.0 - v);
    EXPECT_EQ(f.lastOffsetFromGravity, 7.0 - v);
  }
  // A limit of 1 jumps to the ramp end at once.
  f.startOffset = -1.0;
  f.trialFlag = 1;
  f.lookAheadLimit = 1;
  ASSERT_EQ(kvx_qnl_Deshaker_TrialError_Filter_process(&f, &v, 0, 0, 0, 0), KVX_QNL_OK);
  EXPECT_EQ(v, f.prediction - 1.0);
  // A shake ratio of 1 hands out the output frame's own sample (the 40 of frame 2, 9 back from
  // the slot after the newest).
  f.writePos = 11;
  ASSERT_EQ(kvx_qnl_Deshaker_TrialError_Filter_setShakeRatio(&f, 1.0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_TrialError_Filter_process(&f, &v, 0, 0, 0, 0), KVX_QNL_OK);
  EXPECT_EQ(v, 40.0);
  EXPECT_EQ(f.lastDeviation, 0.0);

  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_process(&f, nullptr, 0, 0, 0, 0),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_process(nullptr, &v, 0, 0, 0, 0),
            KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_Deshaker_TrialError_Filter_clear(&f), KVX_QNL_OK);
  EXPECT_EQ(f.value, 0.0);
  EXPECT_EQ(f.writePos, 0);
  EXPECT_EQ(f.sampleCount, 12);  // kept
}

TEST(TrialErrorFilter, SizesAndRefusals) {
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_getBufferSize(9), 16456 + 8 * 65);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_getBufferSize(128), 16456 + 8 * 128);
  HeapEnv he;
  Deshaker_TrialError_Filter f;
  EXPECT_EQ(kvx_qnl_construct_Deshaker_TrialError_Filter(nullptr, &he.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_Deshaker_TrialError_Filter(&f, nullptr), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_construct_Deshaker_TrialError_Filter(&f, &he.env), KVX_QNL_OK);
  EXPECT_EQ(f.capacity, -1);
  EXPECT_EQ(f.window, 65);
  EXPECT_EQ(f.lookAheadLimit, 2);
  double v;
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_preprocess(&f, nullptr, 1, 0, 0, 0),
            KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_process(&f, &v, 1, 0, 0, 0), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_clear(&f), KVX_QNL_OK);  // no ring yet
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_init(nullptr), KVX_QNL_ERROR_ARGUMENT);
  // No heap for the ring.
  HeapEnv tiny(256);
  Deshaker_TrialError_Filter g;
  kvx_qnl_construct_Deshaker_TrialError_Filter(&g, &tiny.env);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_Filter_init(&g), KVX_QNL_ERROR_MEMORY);
}

// ---- the engine --------------------------------------------------------------------------------

Deshaker_TrialError& engine(DeshakerRig& r) { return r.d.engine.trialError; }

TEST(TrialError, SettingsAndRefusals) {
  DeshakerRig r;
  Deshaker* d = &r.d;
  ASSERT_EQ(kvx_qnl_construct_Deshaker_TrialError(d, &r.he.env), KVX_QNL_OK);
  Deshaker_TrialError& e = engine(r);
  EXPECT_EQ(e.weight1, 0.3);
  EXPECT_EQ(e.weight2, 0.3);
  EXPECT_EQ(e.weight3, 0.3);
  EXPECT_EQ(e.fixValue, 256);
  EXPECT_EQ(e.fixLevel, 4);
  EXPECT_EQ(e.common.frameRate, 30.0);
  EXPECT_EQ(e.common.gravityRoll, 1);
  EXPECT_EQ(e.common.gravityShift, 1);
  const int32_t fix[8] = {1, 64, 128, 192, 256, 384, 512, 1073741824};
  for (int32_t level = 0; level < 8; ++level) {
    ASSERT_EQ(kvx_qnl_Deshaker_TrialError_setFixLevel(d, level), KVX_QNL_OK);
    EXPECT_EQ(e.fixValue, fix[level]);
  }
  for (int32_t level : {-1, 8}) {
    EXPECT_EQ(kvx_qnl_Deshaker_TrialError_setFixLevel(d, level), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Deshaker_TrialError_setNoMovementLevel(d, level), KVX_QNL_ERROR_ARGUMENT);
  }
  EXPECT_EQ(e.fixLevel, 7);
  e.common.focalLength = 600.0;
  ASSERT_EQ(kvx_qnl_Deshaker_TrialError_setNoMovementLevel(d, 5), KVX_QNL_OK);
  EXPECT_DOUBLE_EQ(e.rollStill, 0.006 / 30);
  EXPECT_DOUBLE_EQ(e.yawStill, 600 * 0.006 / 30);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_setDelayNum(d, -1), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_Deshaker_TrialError_setDelayNum(d, 30), KVX_QNL_OK);
  EXPECT_EQ(e.shrinkLimit, 21);
  EXPECT_EQ(e.roll.delay, 30);
  for (double fps : {0.0, -1.0, double(NAN), double(INFINITY)})
    EXPECT_EQ(kvx_qnl_Deshaker_TrialError_setFrameRate(d, fps), KVX_QNL_ERROR_ARGUMENT);
  e.weight3 = 0.9;
  ASSERT_EQ(kvx_qnl_Deshaker_TrialError_setMode(d, 0xFF), KVX_QNL_OK);
  EXPECT_EQ(e.weight3, 0.3);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_runTimer(), KVX_QNL_OK);
  Mvec8Real H;
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_deshake(nullptr, &H, &H), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_deshake(d, nullptr, &H), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_TrialError_deshake(d, &H, &H), KVX_QNL_ERROR_STATE);  // no init
  EXPECT_EQ(kvx_qnl_destruct_Deshaker_TrialError(d), KVX_QNL_OK);
}

TEST(TrialError, InitDerivesTheLookAhead) {
  struct Case {
    int32_t delay;
    double fps;
    int32_t lookAhead, half, history, window, shortWindow;
  } cases[] = {
      {9, 30, 8, 4, 17, 65, 16},
      {30, 60, 29, 14, 59, 130, 32},
      {300, 30, 256, 128, 556, 65, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    DeshakerRig r(1u << 22);
    ASSERT_EQ(r.init(kDeshakerTrialError, c.delay, 4, c.fps), KVX_QNL_OK);
    const Deshaker_TrialError& e = engine(r);
    EXPECT_EQ(e.lookAhead, c.lookAhead);
    EXPECT_EQ(e.lookAheadHalf, c.half);
    EXPECT_EQ(e.common.historyLength, c.history);
    EXPECT_EQ(e.common.activeDelay, c.delay);
    EXPECT_EQ(e.yaw.window, c.window);
    EXPECT_EQ(e.roll.shortWindow, c.shortWindow);
    EXPECT_EQ(e.pitch.lookAheadLimit, c.half);
    EXPECT_EQ(e.lastCount, 1024);
    EXPECT_EQ(e.scale, 1.0);
    EXPECT_DOUBLE_EQ(e.scaleStep, 1 + 0.014999999999998348 / c.fps);
    EXPECT_DOUBLE_EQ(e.marginDiagonal, 1280.0);  // 2 x hypot(512, 384)
    EXPECT_EQ(e.overlayLength, c.delay + 2);
  }
}

// A camera path of horizontal shifts through the front: the outputs and the engine after each.
struct PathRun {
  std::vector<Mvec8Real> out;
  std::vector<uint32_t> failure;
  std::vector<int32_t> chosen, counts;
  std::vector<double> scale;
};

PathRun runPath(DeshakerRig& r, const std::vector<double>& s) {
  PathRun run;
  double prev = 0.0;
  for (double x : s) {
    Mvec8Real H = shiftMotion(x - prev, 0.0), C;
    prev = x;
    EXPECT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    // The correction goes out with the output scale.
    Mvec8Real expect;
    kvx_qnl_Mvec8Real_mult(&expect, &r.common().correction, &r.common().second);
    EXPECT_EQ(memcmp(&C, &expect, 9 * sizeof(double)), 0);
    run.out.push_back(C);
    run.failure.push_back(r.failure());
    run.chosen.push_back(engine(r).chosenTrial);
    run.counts.push_back(engine(r).lastCount);
    run.scale.push_back(engine(r).scale);
  }
  return run;
}

TEST(TrialError, FirstDelayFramesGoOutWithoutTrials) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerTrialError, 9), KVX_QNL_OK);
  const PathRun run = runPath(r, sinePath(14, 5, 2, 30));
  for (int t = 0; t < 9; ++t) EXPECT_EQ(run.chosen[t], -1) << t;
  for (int t = 9; t < 14; ++t) EXPECT_GE(run.chosen[t], 0) << t;
  EXPECT_EQ(engine(r).frameCounter, 14);
  // No motion: the present correction again, nothing advanced.
  Mvec8Real C;
  ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, nullptr), KVX_QNL_OK);
  EXPECT_EQ(memcmp(&C, &run.out.back(), sizeof(C)), 0);
  EXPECT_EQ(engine(r).frameCounter, 14);
}

// The trials play the look-ahead on their own records: a frame writes only its newest history
// record.
TEST(TrialError, TrialsLeaveTheSharedHistoryAlone) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerTrialError, 15), KVX_QNL_OK);
  const Deshaker_Common& c = r.common();
  const std::vector<double> s = sinePath(kOnArm ? 40 : 80, 12, 3, 30, 0.5);
  const int32_t L = c.history.length;
  double prev = 0.0;
  for (double x : s) {
    const Deshaker_Common_Record* rec =
        static_cast<const Deshaker_Common_Record*>(c.history.entries);
    std::vector<Deshaker_Common_Record> before(rec, rec + L);
    Mvec8Real H = shiftMotion(x - prev, 0.0), C;
    prev = x;
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    for (int32_t i = 0; i < L; ++i) {
      if (i != c.history.index) {
        ASSERT_EQ(memcmp(&before[i], &rec[i], sizeof(rec[i])), 0) << "slot " << i;
      }
    }
  }
}

// The trials copy only the records the look-ahead reads (the delay back from the newest): the
// frames equal those of trials that each play on a private copy of the whole history.
TEST(TrialError, LookAheadRecordsMatchAFullHistoryCopy) {
  DeshakerRig a, b;
  ASSERT_EQ(a.init(kDeshakerTrialError, 20), KVX_QNL_OK);
  ASSERT_EQ(b.init(kDeshakerTrialError, 20), KVX_QNL_OK);
  Deshaker_TrialError& e = engine(b);
  const int32_t L = e.common.history.length;
  std::vector<Deshaker_Common_Record> full(size_t(kDeshakerTrials) * L);
  Deshaker_Common_Record* own = e.overlays;
  const int32_t ownLength = e.overlayLength;
  e.overlays = full.data();
  e.overlayLength = L;
  const std::vector<double> s = sinePath(kOnArm ? 50 : 120, 30, 2.5, 30, 1.5);
  const PathRun ra = runPath(a, s), rb = runPath(b, s);
  e.overlays = own;
  e.overlayLength = ownLength;
  for (size_t t = 0; t < s.size(); ++t)
    ASSERT_EQ(memcmp(&ra.out[t], &rb.out[t], sizeof(Mvec8Real)), 0) << t;
}

TEST(TrialError, ScaleStepsWithinItsBounds) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerTrialError, 9), KVX_QNL_OK);
  // A shake far past the margin, then a still camera.
  // (0.97 is 61 steps down at 30 fps, 1.0 as many back up.)
  std::vector<double> s = sinePath(110, 200, 1.5, 30);
  s.resize(s.size() + 100, s.back());
  const PathRun run = runPath(r, s);
  const Deshaker_TrialError& e = engine(r);
  double lowest = 1.0;
  for (size_t t = 1; t < s.size(); ++t) {
    const double a = run.scale[t - 1], b = run.scale[t];
    ASSERT_GE(b, 0.97);
    ASSERT_LE(b, 1.0);
    const bool shrink = run.counts[t - 1] < e.shrinkLimit;
    const double expect = std::min(1.0, std::max(0.97, shrink ? a / e.scaleStep : a * e.scaleStep));
    ASSERT_DOUBLE_EQ(b, expect) << t;
    lowest = std::min(lowest, b);
  }
  EXPECT_EQ(lowest, 0.97);
  EXPECT_EQ(run.scale.back(), 1.0);
}

TEST(TrialError, TrialLimitFollowsTheLastCount) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerTrialError, 30), KVX_QNL_OK);
  const Deshaker_TrialError& e = engine(r);
  double prev = 0.0;
  int shortened = 0;
  const std::vector<double> s = sinePath(kOnArm ? 60 : 150, 150, 1.0, 30);
  for (double x : s) {
    const int32_t last = e.lastCount;
    Mvec8Real H = shiftMotion(x - prev, 0.0), C;
    prev = x;
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    if (e.chosenTrial < 1) continue;  // trial 0 keeps the filters' own limit
    int32_t limit = last < e.shrinkLimit ? last * last / e.shrinkLimit : last;
    limit = std::min(e.lookAheadHalf, std::max(limit, 1));
    EXPECT_EQ(e.yaw.lookAheadLimit, limit);
    if (limit < e.lookAheadHalf) ++shortened;
  }
  EXPECT_GT(shortened, 0);
}

TEST(TrialError, HeldCameraIsForcedStill) {
  DeshakerRig r;
  kvx_qnl_Deshaker_setNoMovementLevel(&r.d, 7);
  ASSERT_EQ(r.init(kDeshakerTrialError, 9), KVX_QNL_OK);
  std::vector<double> s(60);
  for (size_t t = 0; t < s.size(); ++t) s[t] = 0.03 * ((t * 7) % 5);  // jitter under 0.01 rad/s
  const PathRun run = runPath(r, s);
  int forced = 0;
  for (size_t t = 1; t < s.size(); ++t) {
    if (!(run.failure[t] & kDeshakerFailStill)) continue;
    ++forced;
    EXPECT_EQ(memcmp(&run.out[t], &run.out[t - 1], sizeof(Mvec8Real)), 0) << t;
  }
  EXPECT_EQ(forced, 60 - 9);  // every frame once the trials run
  EXPECT_EQ(engine(r).stillCount, forced);
  // Without the no-movement level nothing is forced.
  DeshakerRig q;
  ASSERT_EQ(q.init(kDeshakerTrialError, 9), KVX_QNL_OK);
  for (uint32_t f : runPath(q, s).failure) EXPECT_EQ(f & kDeshakerFailStill, 0u);
}

TEST(TrialError, ShakeAttenuatedPanPassesOutputInside) {
  struct Case {
    int32_t delay, level;
  } cases[] = {{9, 0}, {9, 4}, {9, 7}, {30, 0}, {30, 4}, {30, 7}, {64, 4}};
  const double freqs[] = {2, 4, 8, 12};
  for (const Case& c : cases) {
    if (kOnArm && c.delay != 9) continue;
    for (double hz : freqs) {
      if (kOnArm && hz != 2 && hz != 12) continue;
      SCOPED_TRACE(testing::Message()
                   << "delay " << c.delay << " level " << c.level << ", " << hz << " Hz");
      DeshakerRig r(1u << 22);
      ASSERT_EQ(r.init(kDeshakerTrialError, c.delay, c.level), KVX_QNL_OK);
      checkShake(r, c.delay, hz, kOnArm ? 150 : 360);
    }
  }
}

TEST(TrialError, RotationCarriesTheScaleAndShakeRatioReachesTheFilters) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerTrialError, 9), KVX_QNL_OK);
  Deshaker_TrialError& e = engine(r);
  ASSERT_EQ(kvx_qnl_Deshaker_setShakeRatio(&r.d, 0.25), KVX_QNL_OK);
  EXPECT_EQ(e.yaw.shakeRatio, 0.25);
  EXPECT_EQ(e.roll.shakeRatio, 0.25);
  EXPECT_EQ(e.common.shakeRatio, 0.25);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_setScale(&e.common, 0, 0.98), KVX_QNL_OK);
  Mvec8Real in, out, rot, expect;
  kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(&in, 0.01, -0.02, 0.03, 554.0, 0);
  in.angle0 = in.angle1 = in.angle2 = 0;
  ASSERT_EQ(kvx_qnl_Deshaker_extractRotation(&r.d, &out, &in), KVX_QNL_OK);
  kvx_qnl_Deshaker_Util_Mvec8Real_extractRotation(&rot, &in, e.common.focalLength,
                                                  e.common.scanline);
  kvx_qnl_Mvec8Real_mult(&expect, &rot, &e.common.second);
  EXPECT_EQ(memcmp(&out, &expect, 9 * sizeof(double)), 0);
  EXPECT_DOUBLE_EQ(out.h00 / rot.h00, 0.98);
  EXPECT_EQ(kvx_qnl_Deshaker_extractRotation(&r.d, &out, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

TEST(TrialError, SwitchingEnginesLeavesTheHeapBalanced) {
  DeshakerRig r(1u << 22);
  const int32_t types[] = {kDeshakerMidRange, kDeshakerTrialError, kDeshakerGravity,
                           kDeshakerMidRange};
  const int32_t delays[] = {4, 30, 4, 4};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(r.init(types[i], delays[i]), KVX_QNL_OK) << i;
    runPath(r, sinePath(40, 6, 3, 30));
  }
  ASSERT_EQ(kvx_qnl_destruct_Deshaker(&r.d), KVX_QNL_OK);
  EXPECT_EQ(r.he.used(), 0u);
  kvx_qnl_construct_Deshaker(&r.d, &r.he.env);  // for the rig's own destruct
}

}  // namespace

// Gravity: the axis filter's Gaussian-weighted mean against a direct sum, the window and ring
// sizes, refusals; the engine's settings with its frame rate kept in [1, 1000], the attempt bits
// for a fit at once, after loosening, at the hundredth loosening and never, a held device forced
// still, the gravity estimate's validity reaching the filters, a device held at a fixed roll pulled
// to its reference, a quarter turn without a jump, shakes attenuated with a pan passing through.
#include "stabilizer/gravity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "stabilizer/deshaker_rig.h"
#include "stabilizer/deshakerutil.h"
#include "stabilizer/engine_rig.h"

namespace {

constexpr double kG = 9.80665;

struct FilterRig {
  HeapEnv he;
  Deshaker_Gravity_Filter f;
  FilterRig() { kvx_qnl_construct_Deshaker_Gravity_Filter(&f, &he.env); }
  ~FilterRig() { kvx_qnl_destruct_Deshaker_Gravity_Filter(&f); }
};

TEST(GravityFilter, OutputIsTheGaussianWeightedMeanWhenTheRestIsOff) {
  FilterRig r;
  Deshaker_Gravity_Filter& f = r.f;
  f.window = 10;
  ASSERT_EQ(kvx_qnl_Deshaker_Gravity_Filter_init(&f, 0, 30.0), KVX_QNL_OK);
  EXPECT_EQ(f.capacity, 11);
  EXPECT_EQ(f.margin, 30.0);
  f.weightRate = 0.7;  // release, follow, pulls and blend all 0
  std::vector<double> s;
  for (int t = 0; t < 40; ++t) {
    s.push_back(std::sin(t * 0.7) * 5 + t * 0.1);
    double v = 0.0;
    ASSERT_EQ(kvx_qnl_Deshaker_Gravity_Filter_process(&f, &v, s.back(), 0, 0, 0), KVX_QNL_OK);
    double sw = 0, swx = 0;
    for (int j = 0; j < 10; ++j) {
      const int k = t - j;
      const double w = std::exp(0.7 * -(j * j / 10));  // the exponent truncated to an integer
      sw += w;
      swx += w * s[k < 0 ? 0 : k];  // the first sample fills the ring
    }
    ASSERT_NEAR(v, swx / sw, 1e-12) << t;
  }
  EXPECT_EQ(f.frameCount, 40);
}

TEST(GravityFilter, WindowBelowOneAndRefusals) {
  FilterRig r;
  Deshaker_Gravity_Filter& f = r.f;
  EXPECT_EQ(f.window, 12);
  EXPECT_EQ(f.capacity, 256);
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_Filter_clear(&f), KVX_QNL_OK);  // no ring yet
  double v;
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_Filter_process(&f, &v, 1, 0, 0, 0), KVX_QNL_ERROR_STATE);
  f.window = 0;
  ASSERT_EQ(kvx_qnl_Deshaker_Gravity_Filter_init(&f, 0, 1.0), KVX_QNL_OK);
  EXPECT_EQ(f.window, 1);
  EXPECT_EQ(f.capacity, 2);
  f.weightRate = 2.0;
  for (double x : {3.0, -2.0, 7.5}) {
    ASSERT_EQ(kvx_qnl_Deshaker_Gravity_Filter_process(&f, &v, x, 0, 0, 0), KVX_QNL_OK);
    EXPECT_EQ(v, x);  // the mean of the newest sample alone
  }
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_Filter_process(&f, nullptr, 1, 0, 0, 0),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_Filter_process(nullptr, &v, 1, 0, 0, 0),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_Deshaker_Gravity_Filter(&f, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_Filter_init(nullptr, 0, 1.0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Deshaker_Gravity_Filter(&f), KVX_QNL_OK);
  EXPECT_EQ(r.he.used(), 0u);
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_Filter_getBufferSize(), 18432);
}

// ---- the engine --------------------------------------------------------------------------------

Deshaker_Gravity& engine(DeshakerRig& r) { return r.d.engine.gravity; }

TEST(Gravity, SettingsAndTheFrameRateRange) {
  DeshakerRig r;
  Deshaker* d = &r.d;
  ASSERT_EQ(r.init(kDeshakerGravity, 4, 4, 30.0), KVX_QNL_OK);
  Deshaker_Gravity& e = engine(r);
  EXPECT_EQ(e.yaw.window, 64);
  EXPECT_EQ(e.roll.capacity, 65);
  EXPECT_EQ(e.pitch.rangeWindow, 16);
  EXPECT_EQ(e.common.gravityRoll, 1);
  EXPECT_EQ(e.common.gravityShift, 1);
  EXPECT_EQ(e.yaw.margin, 64.0);  // half the spare width of a 640 x 480 -> 512 x 384 frame
  EXPECT_DOUBLE_EQ(e.roll.margin, M_PI / 16);
  EXPECT_DOUBLE_EQ(e.roll.stillFollowRate, 9.0 / 30);
  EXPECT_EQ(e.yaw.stillFollowRate, 0.0);
  EXPECT_DOUBLE_EQ(e.pitch.rangeThreshold, e.common.focalLength * 0.05 / 30);
  const double fix[8] = {4, 2, 1, 0.6, 0.5, 0.4, 0.2, 0.1};
  for (int32_t level = 0; level < 8; ++level) {
    ASSERT_EQ(kvx_qnl_Deshaker_setFixLevel(d, level), KVX_QNL_OK);
    EXPECT_DOUBLE_EQ(e.roll.weightRate, fix[level]);
  }
  const double still[8] = {0, 0.00316, 0.00464, 0.00681, 0.01, 0.0147, 0.0215, 0.0316};
  for (int32_t level = 0; level < 8; ++level) {
    ASSERT_EQ(kvx_qnl_Deshaker_setNoMovementLevel(d, level), KVX_QNL_OK);
    EXPECT_DOUBLE_EQ(e.rollStill, still[level] / 30);
    EXPECT_DOUBLE_EQ(e.yawStill, e.common.focalLength * still[level] / 30);
  }
  for (int32_t level : {-1, 8}) {
    EXPECT_EQ(kvx_qnl_Deshaker_Gravity_setFixLevel(d, level), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Deshaker_Gravity_setNoMovementLevel(d, level), KVX_QNL_ERROR_ARGUMENT);
  }
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_setDelayNum(d, -2), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_setMode(d, 0xFF), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_setMode(nullptr, 0), KVX_QNL_ERROR_ARGUMENT);

  // The engine's rate stays within [1, 1000]: a window of at least one sample, a ring within its
  // size bound.
  ASSERT_EQ(kvx_qnl_Deshaker_setFrameRate(d, 0.01), KVX_QNL_OK);
  EXPECT_EQ(e.common.frameRate, 1.0);
  EXPECT_DOUBLE_EQ(e.yaw.weightRate, 0.1 * 30);
  ASSERT_EQ(r.init(kDeshakerGravity, 4, 4, 0.01), KVX_QNL_OK);
  EXPECT_EQ(engine(r).yaw.window, 2);
  ASSERT_EQ(r.init(kDeshakerGravity, 4, 4, 1e9), KVX_QNL_OK);
  EXPECT_EQ(engine(r).common.frameRate, 1000.0);
  EXPECT_EQ(engine(r).pitch.window, 2133);
  EXPECT_LE(engine(r).pitch.capacity * 8, kvx_qnl_Deshaker_Gravity_Filter_getBufferSize());
  for (double fps : {0.0, -3.0, double(NAN)})
    EXPECT_EQ(kvx_qnl_Deshaker_Gravity_setFrameRate(d, fps), KVX_QNL_ERROR_ARGUMENT);
}

// A still camera, then one jump of `jump` pixels in the output frame (no look-ahead; with a tiny
// input, one frame so that the rectangle is in force); the engine after it.
struct Jump {
  int32_t attempt;
  uint32_t failure;
};

Jump jumpBy(double jump, bool tinyInput = false) {
  DeshakerRig r;
  kvx_qnl_Deshaker_setScanlineOrientation(&r.d, 2);  // no rolling shutter in the way
  EXPECT_EQ(r.init(kDeshakerGravity, tinyInput ? 1 : 0), KVX_QNL_OK);
  Mvec8Real C, still = shiftMotion(0, 0);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &still), KVX_QNL_OK);
  if (tinyInput) {
    const Rectangle tiny{-100, -100, 100, 100};
    EXPECT_EQ(kvx_qnl_Deshaker_setInputRectForPrevInput(&r.d, &tiny), KVX_QNL_OK);
  }
  Mvec8Real H = shiftMotion(jump, 0);
  EXPECT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
  return Jump{engine(r).lastAttempt, r.failure()};
}

TEST(Gravity, AttemptBits) {
  // Fits at once: finalised with no bit.
  Jump j = jumpBy(20);
  EXPECT_EQ(j.attempt, 0);
  EXPECT_EQ(j.failure, 0u);
  // Fits after loosening: bit 1, finalised.
  j = jumpBy(150);
  EXPECT_GE(j.attempt, 1);
  EXPECT_LE(j.attempt, 99);
  EXPECT_EQ(j.failure, uint32_t(kDeshakerFailClipped));
  // Fits only at the hundredth loosening (the output follows the camera): bit 1, confined.
  j = jumpBy(20000);
  EXPECT_EQ(j.attempt, 100);
  EXPECT_EQ(j.failure, uint32_t(kDeshakerFailClipped));
  // Never fits (an input smaller than the output): the loosest attempt, confined to the identity.
  j = jumpBy(20, true);
  EXPECT_EQ(j.attempt, kDeshakerGravityAttempts);
  EXPECT_EQ(j.failure, uint32_t(kDeshakerFailClipped | kDeshakerFailOutside));
}

TEST(Gravity, HeldDeviceIsForcedStill) {
  DeshakerRig r;
  kvx_qnl_Deshaker_setNoMovementLevel(&r.d, 7);
  ASSERT_EQ(r.init(kDeshakerGravity, 2), KVX_QNL_OK);
  Mvec8Real last{};
  int forced = 0;
  for (int t = 0; t < 60; ++t) {
    const Mvec8Real H = shiftMotion(0.05 * ((t * 3) % 4) - 0.075, 0.0);  // under 0.0316 rad/s
    Mvec8Real C;
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    if (t >= 20) {
      ASSERT_TRUE(r.failure() & kDeshakerFailStill) << t;
      EXPECT_EQ(memcmp(&C, &last, sizeof(C)), 0) << t;
      ++forced;
    }
    last = C;
  }
  EXPECT_EQ(forced, 40);
  EXPECT_EQ(engine(r).roll.hold, 0);
}

TEST(Gravity, EstimateValidityReachesTheFilters) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerGravity, 0), KVX_QNL_OK);
  const double upright[3] = {0.0, -kG, 0.0};
  const Mvec8Real H = shiftMotion(0, 0);
  for (int k = 1; k <= 70; ++k) {
    ASSERT_EQ(kvx_qnl_Deshaker_addGravitationalAcceleration(&r.d, upright), KVX_QNL_OK);
    Mvec8Real C;
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    EXPECT_EQ(r.common().rollValid, k >= 32 ? 1 : 0) << k;
    EXPECT_EQ(r.common().yValid, k >= 64 ? 1 : 0) << k;
    EXPECT_EQ(r.common().xValid, 0) << k;
  }
}

double rollOf(const Mvec8Real& C, double f) {
  double roll = 0.0;
  kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&C, &roll, nullptr, f, 0);
  return roll;
}

// A device held at a fixed roll, with a hand tremor in roll that the accelerometer and the gyro
// both see and a gyro bias: the largest gap over the last two seconds between the roll the
// correction removes and the gravity estimate's deviation from its reference.
double heldRollGap(bool withGravity) {
  DeshakerRig r;
  EXPECT_EQ(r.init(kDeshakerGravity, 0), KVX_QNL_OK);
  const int frames = 300;
  double previous = 0.3, gap = 0.0;
  for (int t = 0; t < frames; ++t) {
    const double angle = 0.3 + 0.02 * std::sin(2 * M_PI * 3 * t / 30.0);
    const double a[3] = {-kG * std::sin(angle), -kG * std::cos(angle), 0.0};
    if (withGravity) {
      EXPECT_EQ(kvx_qnl_Deshaker_addGravitationalAcceleration(&r.d, a), KVX_QNL_OK);
    }
    // The handler's roll turns against the device's (psi = pi - atan2): so does the gyro's.
    Mvec8Real H, C;
    kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&H, -(angle - previous) + 0.01);
    previous = angle;
    EXPECT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    const Deshaker_Common& c = r.common();
    const Deshaker_Common_Record* rec =
        static_cast<const Deshaker_Common_Record*>(c.history.entries) + c.history.index;
    if (t >= frames - 60) gap = std::max(gap, std::fabs(c.rollCorrection - rec->gravityRoll));
  }
  return gap;
}

TEST(Gravity, FixedRollIsPulledToItsReference) {
  const double halfDegree = 0.5 * M_PI / 180;
  EXPECT_LT(heldRollGap(true), halfDegree);
  EXPECT_GT(heldRollGap(false), halfDegree);  // the smoothing alone leaves the tremor and bias
}

TEST(Gravity, QuarterTurnKeepsTheRollContinuous) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerGravity, 2), KVX_QNL_OK);
  const int turnFrom = 60, turnFrames = 30;
  const double step = M_PI / 2 / turnFrames;
  double previous = 0.0, worstStep = 0.0, worstGravity = 0.0;
  int quadrants = 0;
  int32_t lastQuadrant = 0;
  for (int t = 0; t < 140; ++t) {
    const int k = t < turnFrom ? 0 : (t < turnFrom + turnFrames ? t - turnFrom : turnFrames);
    const double angle = 0.3 + k * step, a[3] = {-kG * std::sin(angle), -kG * std::cos(angle), 0};
    ASSERT_EQ(kvx_qnl_Deshaker_addGravitationalAcceleration(&r.d, a), KVX_QNL_OK);
    Mvec8Real H, C;
    const bool turning = t >= turnFrom && t < turnFrom + turnFrames;
    kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&H, turning ? -step : 0.0);  // as in heldRollGap
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    const double roll = rollOf(C, r.common().focalLength);
    worstStep = std::max(worstStep, std::fabs(roll - previous));
    worstGravity = std::max(worstGravity, std::fabs(r.common().gravity.roll));
    previous = roll;
    if (r.common().gravity.quadrant != lastQuadrant) ++quadrants;
    lastQuadrant = r.common().gravity.quadrant;
  }
  EXPECT_EQ(quadrants, 1);         // the device did turn a quadrant
  EXPECT_LT(worstGravity, 0.25);   // the reference turned the other way: no quarter-turn jump
  EXPECT_LT(worstStep, 2 * step);  // the correction's roll never jumps
}

TEST(Gravity, ShakeAttenuatedPanPassesOutputInside) {
  struct Case {
    int32_t delay, level;
  } cases[] = {{0, 4}, {4, 0}, {4, 4}, {4, 7}, {8, 4}};
  const double freqs[] = {2, 4, 8, 12};
  for (const Case& c : cases) {
    if (kOnArm && c.delay != 4) continue;
    for (double hz : freqs) {
      if (kOnArm && hz != 2 && hz != 12) continue;
      SCOPED_TRACE(testing::Message()
                   << "delay " << c.delay << " level " << c.level << ", " << hz << " Hz");
      DeshakerRig r;
      ASSERT_EQ(r.init(kDeshakerGravity, c.delay, c.level), KVX_QNL_OK);
      checkShake(r, c.delay, hz, kOnArm ? 150 : 360);
    }
  }
}

TEST(Gravity, NullMotionIsHandedOn) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerGravity, 2), KVX_QNL_OK);
  Mvec8Real H = shiftMotion(3, 1), C;
  ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
  const int32_t index = r.common().history.index;
  const int64_t frames = engine(r).yaw.frameCount;
  ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, nullptr), KVX_QNL_OK);
  EXPECT_NE(r.common().history.index, index);  // a frame with the previous motion again
  EXPECT_EQ(engine(r).yaw.frameCount, frames + 1);
  EXPECT_EQ(kvx_qnl_Deshaker_Gravity_deshake(&r.d, nullptr, &H), KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace

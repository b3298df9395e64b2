// Gravity handler: the quadrant table, the roll reference and its validity from the 32nd steady
// sample, the tilt reference and the shift validity from the 64th, the quarter-turn continuity and
// the refusal of samples that are not numbers.
#include "stabilizer/deshakergravityhandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double kG = 9.8;

struct Handler {
  Deshaker_GravityHandler h;
  explicit Handler(double focal = 500.0) { kvx_qnl_Deshaker_GravityHandler_init(&h, focal); }
  // A device whose image-plane gravity points at angle psi (0 upright) with tilt t.
  KvxResult sample(double psi, double t = 0.0, double g = kG) {
    const double r = g * cos(t);
    return kvx_qnl_Deshaker_GravityHandler_process(&h, r * sin(psi), -r * cos(psi), g * sin(t));
  }
};

TEST(DeshakerGravityHandler, Init) {
  Handler k(640.0);
  EXPECT_EQ(k.h.focalLength, 640.0);
  EXPECT_EQ(k.h.rollThreshold, 0.2);
  EXPECT_EQ(k.h.tiltThreshold, 0.2);
  EXPECT_EQ(k.h.quadrant, 0);
  EXPECT_EQ(kvx_qnl_Deshaker_GravityHandler_init(nullptr, 1.0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_GravityHandler_process(nullptr, 0, 0, 0), KVX_QNL_ERROR_ARGUMENT);
}

TEST(DeshakerGravityHandler, Quadrants) {
  const double pi = M_PI;
  struct Case {
    double a0, a1;
    int32_t quadrant;
    double reduced;  // the sample's roll within its quadrant (when it has one)
  } cases[] = {
      {0, -kG, 0, 0},
      {kG, 0, 1, 0},
      {0, kG, 2, 0},
      {-kG, 0, 3, 0},
      {kG * sin(0.3), -kG * cos(0.3), 0, 0.3},
      {kG * sin(-0.3), -kG * cos(-0.3), 0, -0.3},
      {kG * sin(pi / 4), -kG * cos(pi / 4), 0, pi / 4},  // the edge belongs to the lower quadrant
      {kG * sin(pi / 2 + 0.5), -kG * cos(pi / 2 + 0.5), 1, 0.5},
      {kG * sin(-0.7), -kG * cos(-0.7), 0, -0.7},
      {3, 2, -1, 0},  // horizontal gravity of 4 or less: device flat, no quadrant
      {4, 0, -1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a0 << ", " << k.a1);
    Handler g;
    ASSERT_EQ(kvx_qnl_Deshaker_GravityHandler_process(&g.h, k.a0, k.a1, 0.0), KVX_QNL_OK);
    EXPECT_EQ(g.h.quadrant, k.quadrant);
    // The first steady sample sets the reference to itself: no deviation yet, not valid.
    EXPECT_NEAR(g.h.roll, 0.0, 1e-12);
    EXPECT_EQ(g.h.rollValid, 0);
    if (k.quadrant >= 0) {
      EXPECT_NEAR(g.h.rollReference, k.reduced, 1e-12);
      EXPECT_EQ(g.h.rollStableCount, 1);
    } else {
      EXPECT_EQ(g.h.rollStableCount, 0);
    }
  }
}

TEST(DeshakerGravityHandler, RollValidFromThe32ndSteadySample) {
  Handler g;
  for (int i = 1; i <= 40; ++i) {
    g.sample(0.1);
    EXPECT_EQ(g.h.rollValid, i >= 32 ? 1 : 0) << i;
  }
  // The reference follows a slow change by 1/32 of the difference per sample.
  const double ref = g.h.rollReference;
  g.sample(0.15);
  EXPECT_NEAR(g.h.rollReference, ref + (0.15 - ref) / 32, 1e-12);
  EXPECT_NEAR(g.h.roll, 0.15 - g.h.rollReference, 1e-12);
  EXPECT_EQ(g.h.rollValid, 1);
  // A jump beyond the threshold restarts: the reference jumps along, validity is lost.
  g.sample(0.5);
  EXPECT_EQ(g.h.rollStableCount, 0);
  EXPECT_NEAR(g.h.rollReference, 0.5, 1e-12);
  EXPECT_EQ(g.h.rollValid, 0);
  // So does a sample without a quadrant.
  for (int i = 0; i < 40; ++i) g.sample(0.1);
  EXPECT_EQ(g.h.rollValid, 1);
  ASSERT_EQ(kvx_qnl_Deshaker_GravityHandler_process(&g.h, 1, 1, 9), KVX_QNL_OK);
  EXPECT_EQ(g.h.rollValid, 0);
}

TEST(DeshakerGravityHandler, QuarterTurnKeepsTheRollContinuous) {
  Handler g;
  for (int i = 0; i < 40; ++i) g.sample(0.05);
  const double before = g.h.roll;
  // The device turned a quarter: the sample falls in quadrant 1 with the same reduced roll.
  g.sample(M_PI / 2 + 0.05);
  EXPECT_EQ(g.h.quadrant, 1);
  EXPECT_NEAR(g.h.roll, before, 1e-9);
  // Back again: the reference was turned the other way and back, no jump in the output.
  g.sample(0.05);
  EXPECT_EQ(g.h.quadrant, 0);
  EXPECT_NEAR(g.h.roll, before, 1e-9);
  EXPECT_NEAR(g.h.rollReference, 0.05, 1e-9);
}

TEST(DeshakerGravityHandler, ShiftValidFromThe64thSteadySample) {
  const double f = 500.0;
  struct Case {
    double psi;
    int32_t axis;  // 0 y, 1 x
    double sign;
  } cases[] = {{0.0, 0, 1}, {M_PI / 2, 1, -1}, {M_PI, 0, -1}, {3 * M_PI / 2, 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.psi);
    Handler g(f);
    for (int i = 1; i <= 70; ++i) {
      g.sample(k.psi, 0.1);
      const int32_t valid = k.axis == 0 ? g.h.yValid : g.h.xValid;
      EXPECT_EQ(valid, i >= 64 ? 1 : 0) << i;
      EXPECT_EQ(g.h.settled, i >= 64 ? 1 : 0) << i;
      EXPECT_EQ(k.axis == 0 ? g.h.xValid : g.h.yValid, 0);
    }
    // A small tilt change: the shift is tan(tilt - reference) x focal length on the quadrant's
    // axis, with the quadrant's sign.
    g.sample(k.psi, 0.15);
    const double s = tan(0.15 - g.h.tiltReference) * f;
    EXPECT_NEAR(k.axis == 0 ? g.h.y : g.h.x, k.sign * s, 1e-9);
    EXPECT_NEAR(k.axis == 0 ? g.h.x : g.h.y, 0.0, 0.0);
  }
  // Outside the windows (tilt beyond pi/4, or a roll beyond pi/12) the shift restarts.
  Handler g(f);
  for (int i = 0; i < 70; ++i) g.sample(0.0, 0.1);
  g.sample(0.0, 0.9);
  EXPECT_EQ(g.h.yValid, 0);
  EXPECT_EQ(g.h.tiltStableCount, 0);
  for (int i = 0; i < 70; ++i) g.sample(0.0, 0.1);
  g.sample(0.3, 0.1);
  EXPECT_EQ(g.h.yValid, 0);
}

TEST(DeshakerGravityHandler, OnlyTheSelectedShiftIsVouchedFor) {
  // Settled in quadrant 1 (x vouched for), then turned to quadrant 0 with the tilt steady: the y
  // shift is vouched for and the x flag, whose value is no longer measured, is cleared.
  Handler g;
  for (int i = 0; i < 70; ++i) g.sample(M_PI / 2, 0.1);
  ASSERT_EQ(g.h.xValid, 1);
  g.sample(0.0, 0.1);
  EXPECT_EQ(g.h.yValid, 1);
  EXPECT_EQ(g.h.xValid, 0);
}

TEST(DeshakerGravityHandler, SamplesThatAreNotNumbersAreRefused) {
  Handler g;
  for (int i = 0; i < 70; ++i) g.sample(0.1, 0.1);
  const Deshaker_GravityHandler before = g.h;
  EXPECT_EQ(kvx_qnl_Deshaker_GravityHandler_process(&g.h, NAN, -9.8, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_GravityHandler_process(&g.h, 0, -9.8, INFINITY),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(memcmp(&before, &g.h, sizeof(before)), 0);
  g.sample(0.1, 0.1);
  EXPECT_EQ(g.h.rollValid, 1);
  EXPECT_EQ(g.h.yValid, 1);
}

}  // namespace

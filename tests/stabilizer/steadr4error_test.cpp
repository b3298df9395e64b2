// Motion error check: hand-computed corner measures, the reliability score, the gyro and
// stillness tests with their status bits, the blend toward the reference, and the faults (NaN
// image motion, a singular gyro motion, calls before init).
#include "stabilizer/steadr4error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Mvec8Real translation(double u, double v) {
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h02 = u;
  H.h12 = v;
  return H;
}

struct Check {
  Steadr4_Error e;
  Mvec8Real fallback = translation(0, 0);
  explicit Check(int32_t w = 300, int32_t h = 300) {
    kvx_qnl_Steadr4_Error_clear(&e);
    kvx_qnl_Steadr4_Error_init(&e, w, h);
  }
  // One frame with a moving image (so the stillness test stays quiet) and full reliability.
  void warmUp() {
    Mvec8Real m = translation(40, 40);
    kvx_qnl_Steadr4_Error_process(&e, &m, nullptr, &fallback, 0, 1000.0);
  }
};

TEST(Steadr4Error, ClearAndInit) {
  Check c;
  EXPECT_EQ(c.e.reliabilityThreshold, 0.5);
  EXPECT_EQ(c.e.gyroTolerance, 0.0);
  EXPECT_EQ(c.e.stillnessScale, 1.0);
  EXPECT_EQ(c.e.reference.h00, 1.0);
  EXPECT_EQ(c.e.avgSize, -1.0);
  EXPECT_EQ(c.e.avgDiff, -1.0);
  EXPECT_EQ(kvx_qnl_Steadr4_Error_clear(nullptr), KVX_QNL_ERROR_ARGUMENT);
  Mvec8Real m = translation(0, 0);
  EXPECT_EQ(kvx_qnl_Steadr4_Error_process(&c.e, &m, nullptr, nullptr, 0, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Error_process(&c.e, nullptr, nullptr, &m, 0, 0), KVX_QNL_ERROR_ARGUMENT);
}

TEST(Steadr4Error, CornerShift) {
  Check c(100, 50);
  struct Case {
    Mvec8Real H;
    double d;
  } cases[] = {
      {translation(0, 0), 1e-6},
      {translation(3, -4), 7},
      {{2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}, 75},  // corners (+-50, +-25) doubled
      {{1, 0.1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 2.5},  // shear: x moves by 0.1 y
  };
  for (const Case& k : cases) {
    double d;
    ASSERT_EQ(kvx_qnl_Steadr4_Error_calcCornerShift(&c.e, &k.H, &d), KVX_QNL_OK);
    EXPECT_NEAR(d, k.d, 1e-12);
  }
  // A corner sent to infinity counts as the largest shift rather than none.
  const Mvec8Real bad = {1, 0, 0, 0, 1, 0, 0.02, 0, 1, 0, 0, 0};  // x = -50 maps to W = 0
  double d;
  kvx_qnl_Steadr4_Error_calcCornerShift(&c.e, &bad, &d);
  EXPECT_FALSE(d < 1e6);
}

TEST(Steadr4Error, FirstFrameScoresReliabilityOnly) {
  struct Case {
    double reliability, score;
  } cases[] = {{128, 0}, {1000, 0}, {0, 2}, {96, 0.5}, {64, 1}, {-1, 2}, {NAN, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reliability);
    Check c;
    Mvec8Real m = translation(10, 0);
    Mvec8Real gyro = translation(-30, 0);  // would disagree, but no frame came before
    c.e.gyroTolerance = 1.0;
    ASSERT_EQ(kvx_qnl_Steadr4_Error_process(&c.e, &m, &gyro, &c.fallback, 0, k.reliability),
              KVX_QNL_OK);
    EXPECT_EQ(c.e.status, 0);
    EXPECT_NEAR(c.e.level, k.score * 0.95, 1e-12);
    // Pulled toward the gyro reference by min(score, 1).
    const double t = k.score < 1 ? k.score : 1;
    EXPECT_NEAR(m.h02, 10 + (-30 - 10) * t, 1e-12);
    EXPECT_EQ(c.e.reference.h02, m.h02);
    EXPECT_EQ(c.e.count, 1);
  }
}

TEST(Steadr4Error, GyroDisagreementSetsBitTwo) {
  Check c;  // S = 600
  c.e.gyroTolerance = 1.0;  // threshold 600 / 3000 = 0.2
  c.warmUp();
  Mvec8Real m = translation(10, 0);
  const Mvec8Real g = translation(0, 0);
  ASSERT_EQ(kvx_qnl_Steadr4_Error_process(&c.e, &m, &g, &c.fallback, 0, 1000.0), KVX_QNL_OK);
  // Difference 10 pixels, first value: average 10, score (10 - 0.2) / 0.2 > 2.
  EXPECT_NEAR(c.e.avgDiff, 10.0, 1e-12);
  EXPECT_TRUE(c.e.status & kSteadr4ErrorDisagrees);
  // Identity gyro: the stillness test also fires and the fallback becomes the reference.
  EXPECT_TRUE(c.e.status & kSteadr4ErrorStill);
  EXPECT_NEAR(c.e.level, 2 * 0.95, 1e-12);
  EXPECT_NEAR(m.h02, 0.0, 1e-12);

  // With the tolerance scale at 0 the same disagreement is never scored.
  Check z;
  z.warmUp();
  Mvec8Real m2 = translation(10, 0);
  const Mvec8Real g2 = translation(11, 0);
  ASSERT_EQ(kvx_qnl_Steadr4_Error_process(&z.e, &m2, &g2, &z.fallback, 0, 1000.0), KVX_QNL_OK);
  EXPECT_EQ(z.e.avgDiff, -1.0);
  EXPECT_FALSE(z.e.status & kSteadr4ErrorDisagrees);
}

TEST(Steadr4Error, StillSceneTakesTheFallback) {
  Check c;
  c.fallback = translation(1, 2);
  Mvec8Real m = translation(0, 0);
  kvx_qnl_Steadr4_Error_process(&c.e, &m, nullptr, &c.fallback, 0, 1000.0);
  m = translation(0, 0);
  ASSERT_EQ(kvx_qnl_Steadr4_Error_process(&c.e, &m, nullptr, &c.fallback, 0, 1000.0), KVX_QNL_OK);
  EXPECT_EQ(c.e.status, kSteadr4ErrorStill);
  EXPECT_NEAR(c.e.avgSize, 1e-6, 1e-18);
  EXPECT_NEAR(m.h02, 1.0, 1e-12);  // level 2: the image became the fallback
  EXPECT_NEAR(m.h12, 2.0, 1e-12);
}

TEST(Steadr4Error, ResetAndDecay) {
  Check c;
  Mvec8Real m = translation(40, 40);
  kvx_qnl_Steadr4_Error_process(&c.e, &m, nullptr, &c.fallback, 1, 1000.0);
  EXPECT_NEAR(c.e.level, 1.9, 1e-12);
  m = translation(40, 40);
  kvx_qnl_Steadr4_Error_process(&c.e, &m, nullptr, &c.fallback, 0, 1000.0);
  EXPECT_NEAR(c.e.level, 1.9 * 0.95, 1e-12);
}

TEST(Steadr4Error, NonFiniteImageIsReplacedByTheReference) {
  Check c;
  c.warmUp();
  const double before = c.e.avgSize;
  Mvec8Real m = translation(NAN, 0);
  const Mvec8Real g = translation(3, 0);
  ASSERT_EQ(kvx_qnl_Steadr4_Error_process(&c.e, &m, &g, &c.fallback, 0, 1000.0), KVX_QNL_OK);
  EXPECT_TRUE(c.e.status & kSteadr4ErrorDisagrees);
  EXPECT_EQ(m.h02, 3.0);
  EXPECT_TRUE(std::isfinite(c.e.avgSize));
  EXPECT_NE(c.e.avgSize, before);  // the gyro motion still measured the scene
  // Without a gyro the averages keep their values.
  const double kept = c.e.avgSize;
  Mvec8Real n = translation(0, INFINITY);
  kvx_qnl_Steadr4_Error_process(&c.e, &n, nullptr, &c.fallback, 0, 1000.0);
  EXPECT_EQ(c.e.avgSize, kept);
  EXPECT_TRUE(std::isfinite(n.h12));
}

TEST(Steadr4Error, SingularGyroReturnsItsCode) {
  Check c;
  c.e.gyroTolerance = 1.0;
  c.warmUp();
  Mvec8Real m = translation(1, 0);
  const Mvec8Real g = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(kvx_qnl_Steadr4_Error_process(&c.e, &m, &g, &c.fallback, 0, 1000.0),
            KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(c.e.reference.h00, 0.0);  // the copy of the gyro motion stays
  EXPECT_EQ(c.e.count, 1);
}

}  // namespace

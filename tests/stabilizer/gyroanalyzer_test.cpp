// GyroAnalyzer: a hand-shake sequence whose gyro stream lags the images by 10 ms, with image
// motions built from the exact rotations (Rodrigues, libm), must give the offset that undoes the
// lag; still, steadily panning and unreliable sequences give score 0; the acceptance threshold
// keeps the last accepted offset; bad parameters are refused.
#include "stabilizer/gyroanalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gyro_rig.h"

namespace {

constexpr int32_t kW = 320, kH = 240;
constexpr double kFps = 30.0;
constexpr int64_t kPeriod = int64_t(1e9 / kFps);
constexpr int64_t kGyroStep = 2500000;  // 400 Hz

// Angular rate of the camera at true time t (s), rad/s.
typedef void (*RateFn)(double t, double* w);

void shake(double t, double* w) {
  w[0] = 0.30 * std::sin(2 * M_PI * 2.3 * t) + 0.10 * std::sin(2 * M_PI * 7.1 * t + 1.0);
  w[1] = 0.25 * std::sin(2 * M_PI * 3.1 * t + 0.5) + 0.08 * std::sin(2 * M_PI * 5.7 * t);
  w[2] = 0.15 * std::sin(2 * M_PI * 1.7 * t + 2.0);
}
void still(double, double* w) { w[0] = w[1] = w[2] = 0.0; }
void pan(double, double* w) {
  w[0] = 0.0;
  w[1] = 0.4;
  w[2] = 0.0;
}

// -integral of the rate over [a, b] (s), by fine Simpson steps.
void integral(RateFn fn, double a, double b, double* v) {
  const int n = 64;
  const double h = (b - a) / n;
  v[0] = v[1] = v[2] = 0.0;
  for (int i = 0; i <= n; ++i) {
    double w[3];
    fn(a + i * h, w);
    const double c = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    for (int k = 0; k < 3; ++k) v[k] -= c * w[k] * h / 3;
  }
}

// K R K^-1 of the rotation vector v, R by Rodrigues' formula.
Mvec8Real rotationHomography(const double* v, double f) {
  const double th = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double K[3][3] = {{0, -v[2], v[1]}, {v[2], 0, -v[0]}, {-v[1], v[0], 0}};
  double R[3][3];
  const double a = th > 1e-12 ? std::sin(th) / th : 1.0;
  const double b = th > 1e-12 ? (1 - std::cos(th)) / (th * th) : 0.5;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double k2 = 0;
      for (int m = 0; m < 3; ++m) k2 += K[i][m] * K[m][j];
      R[i][j] = (i == j) + a * K[i][j] + b * k2;
    }
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h00 = R[0][0];
  H.h01 = R[0][1];
  H.h02 = f * R[0][2];
  H.h10 = R[1][0];
  H.h11 = R[1][1];
  H.h12 = f * R[1][2];
  H.h20 = R[2][0] / f;
  H.h21 = R[2][1] / f;
  H.h22 = R[2][2];
  return H;
}

struct Sequence {
  GyroRig rig{kW, kH};
  GyroAnalyzer ga;
  std::mt19937 rng{7};
  double focal;
  Sequence() {
    kvx_qnl_construct_GyroAnalyzer(&ga, &rig.he.env);
    EXPECT_EQ(kvx_qnl_GyroAnalyzer_setViewAngle(&ga, 50.0, 1), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_GyroAnalyzer_init(&ga, kW, kH), KVX_QNL_OK);
    focal = kH * 0.5 / std::tan(25.0 * M_PI / 180.0);
  }
  ~Sequence() { kvx_qnl_destruct_GyroAnalyzer(&ga); }
  // Frames at true times 1 s + i periods; gyro samples of true time t stamped t + lag.
  void run(RateFn fn, int frames, int64_t lag, double reliability, double noisePx) {
    std::normal_distribution<double> noise(0.0, noisePx / focal);
    const int64_t t0 = 1000000000;
    int64_t nextSample = t0 - 200000000;
    for (int i = 1; i <= frames; ++i) {
      const int64_t ta = t0 + (i - 1) * kPeriod, tb = t0 + i * kPeriod;
      // The gyro has delivered every sample stamped up to the later frame's time plus 20 ms.
      std::vector<double> x, y, z;
      std::vector<int64_t> ts;
      for (; nextSample + lag <= tb + 20000000; nextSample += kGyroStep) {
        double w[3];
        fn(nextSample * 1e-9, w);
        x.push_back(w[0]);
        y.push_back(w[1]);
        z.push_back(w[2]);
        ts.push_back(nextSample + lag);
      }
      ASSERT_EQ(kvx_qnl_Steadr4_Gyro_updateGyroData(&rig.g, x.data(), y.data(), z.data(), ts.data(),
                                                    int32_t(ts.size())),
                KVX_QNL_OK);
      double v[3];
      integral(fn, ta * 1e-9, tb * 1e-9, v);
      for (double& c : v) c += noise(rng);
      const Mvec8Real H = rotationHomography(v, focal);
      ASSERT_EQ(kvx_qnl_GyroAnalyzer_addFrame(&ga, &rig.g, &H, reliability, ta, tb), KVX_QNL_OK);
    }
  }
  int32_t offset(double* score) {
    int32_t o = 12345;
    EXPECT_EQ(kvx_qnl_GyroAnalyzer_getEstimatedOffset(&ga, &o, score), KVX_QNL_OK);
    return o;
  }
};

TEST(GyroAnalyzer, FindsAnInjectedGyroLag) {
  for (int64_t lag : {int64_t(10000000), int64_t(-4000000), int64_t(0)}) {
    Sequence s;
    s.run(shake, 40, lag, 220.0, 0.2);
    double score = 0;
    const int32_t o = s.offset(&score);
    // Images at t meet the gyro stamped t + lag: the offset (image minus gyro time) is -lag.
    EXPECT_NEAR(o, -lag / 1000, 1000) << lag;
    EXPECT_GT(score, 0.5) << lag;
    EXPECT_LE(score, 1.0);
  }
}

TEST(GyroAnalyzer, NothingToTellGivesScoreZero) {
  struct Case {
    const char* name;
    RateFn fn;
    double reliability;
  } cases[] = {
      {"still", still, 256.0},
      {"steady pan", pan, 256.0},        // every shift integrates the same rotation
      {"unreliable", shake, 40.0},       // the detector's motions do not count
  };
  for (const Case& c : cases) {
    Sequence s;
    s.run(c.fn, 40, 10000000, c.reliability, 0.2);
    double score = 1;
    EXPECT_EQ(s.offset(&score), 0) << c.name;  // nothing was ever accepted
    EXPECT_LT(score, c.fn == pan ? 0.3 : 1e-12) << c.name;
  }
}

TEST(GyroAnalyzer, ScoreBelowTheThresholdKeepsTheLastOffset) {
  Sequence s;
  s.run(shake, 40, 10000000, 220.0, 0.2);
  double score = 0;
  const int32_t first = s.offset(&score);
  ASSERT_GT(score, 0.5);
  ASSERT_EQ(kvx_qnl_GyroAnalyzer_setOffsetEstimatorParameters(&s.ga, -50000, 50000, 1.0),
            KVX_QNL_OK);
  s.run(shake, 5, -20000000, 220.0, 0.2);  // the lag changes, but no estimate is good enough
  EXPECT_EQ(s.offset(&score), first);
  EXPECT_EQ(score, 0.0);
  EXPECT_EQ(s.offset(nullptr), first);
}

TEST(GyroAnalyzer, RangeLimitsTheCandidates) {
  Sequence s;
  ASSERT_EQ(kvx_qnl_GyroAnalyzer_setOffsetEstimatorParameters(&s.ga, 0, 30000, 0.0), KVX_QNL_OK);
  s.run(shake, 40, -15000000, 220.0, 0.2);
  double score = 0;
  EXPECT_NEAR(s.offset(&score), 15000, 1000);
  EXPECT_GT(score, 0.5);
}

TEST(GyroAnalyzer, Refusals) {
  HeapEnv he(1u << 16);
  GyroAnalyzer ga;
  EXPECT_EQ(kvx_qnl_construct_GyroAnalyzer(nullptr, &he.env), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_construct_GyroAnalyzer(&ga, &he.env), KVX_QNL_OK);
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_addFrame(&ga, nullptr, &I, 256, 0, 1), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_setOffsetEstimatorParameters(&ga, 10, 9, 0.5),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_setOffsetEstimatorParameters(&ga, 0, 9, NAN),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_setViewAngle(&ga, 0.5, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_setViewAngle(&ga, 50.0, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_init(&ga, 0, 10), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_getEstimatedOffset(&ga, nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // The scratch fits the size query, re-init frees first, destruct returns everything.
  ASSERT_EQ(kvx_qnl_GyroAnalyzer_init(&ga, 64, 48), KVX_QNL_OK);
  EXPECT_LE(he.used(), kvx_qnl_GyroAnalyzer_getBufferSize());
  ASSERT_EQ(kvx_qnl_GyroAnalyzer_init(&ga, 64, 48), KVX_QNL_OK);
  EXPECT_LE(he.used(), kvx_qnl_GyroAnalyzer_getBufferSize());
  // A non-finite motion and an empty interval enter with no weight.
  I.h22 = NAN;
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_addFrame(&ga, nullptr, &I, 256, 0, 1), KVX_QNL_OK);
  EXPECT_EQ(ga.frames[ga.frameIndex].weight, 0.0);
  kvx_qnl_Mvec8Real_setIdentity(&I);
  EXPECT_EQ(kvx_qnl_GyroAnalyzer_addFrame(&ga, nullptr, &I, 256, 5, 5), KVX_QNL_OK);
  EXPECT_EQ(ga.frames[ga.frameIndex].weight, 0.0);
  kvx_qnl_destruct_GyroAnalyzer(&ga);
  EXPECT_EQ(he.used(), 0u);
  // The analyser's share of the engine's size query.
  EXPECT_LE(kvx_qnl_GyroAnalyzer_getBufferSize(), 45480u);
}

}  // namespace

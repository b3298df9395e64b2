// Gyro outputs: rotation homographies against K.R.K^-1 built with libm from the axis and angle
// (Rodrigues), the lens and rolling-shutter terms against matrix products done here, gravity,
// and the per-scanline rotation from a frame's centre against the closed form of a constant rate.
#include "stabilizer/steadr4gyroout.h"

#include <gtest/gtest.h>

#include <cmath>
#include "gyro_rig.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kPeriod = 33333333;

struct M3 {
  double m[9];
};
M3 mul(const M3& a, const M3& b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c.m[3 * i + j] += a.m[3 * i + k] * b.m[3 * k + j];
  return c;
}
M3 inv(const M3& a) {
  const double* m = a.m;
  const double d = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                   m[2] * (m[3] * m[7] - m[4] * m[6]);
  return {{(m[4] * m[8] - m[5] * m[7]) / d, (m[2] * m[7] - m[1] * m[8]) / d,
           (m[1] * m[5] - m[2] * m[4]) / d, (m[5] * m[6] - m[3] * m[8]) / d,
           (m[0] * m[8] - m[2] * m[6]) / d, (m[2] * m[3] - m[0] * m[5]) / d,
           (m[3] * m[7] - m[4] * m[6]) / d, (m[1] * m[6] - m[0] * m[7]) / d,
           (m[0] * m[4] - m[1] * m[3]) / d}};
}
M3 T(double u, double v) { return {{1, 0, u, 0, 1, v, 0, 0, 1}}; }
// Rotation by angle th about the unit axis (kx, ky, kz).
M3 rodrigues(double kx, double ky, double kz, double th) {
  const double c = std::cos(th), s = std::sin(th), C = 1 - c;
  return {{c + kx * kx * C, kx * ky * C - kz * s, kx * kz * C + ky * s,
           ky * kx * C + kz * s, c + ky * ky * C, ky * kz * C - kx * s,
           kz * kx * C - ky * s, kz * ky * C + kx * s, c + kz * kz * C}};
}
M3 KRKi(const M3& R, double f) {
  return mul(mul(M3{{f, 0, 0, 0, f, 0, 0, 0, 1}}, R), M3{{1 / f, 0, 0, 0, 1 / f, 0, 0, 0, 1}});
}
M3 fromMvec(const Mvec8Real& H) {
  return {{H.h00, H.h01, H.h02, H.h10, H.h11, H.h12, H.h20, H.h21, H.h22}};
}
void expectNear(const M3& a, const M3& b, double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol * (1 + std::fabs(b.m[i]))) << i;
}

struct Gyro : GyroRig {
  Gyro() { g.effectiveFocal = g.focal; }  // focal 640 (kind 0, inverse tangent 2)
  void setQuat(double kx, double ky, double kz, double th, double len = 1.0) {
    g.frameQuat = {len * kx * std::sin(th / 2), len * ky * std::sin(th / 2),
                   len * kz * std::sin(th / 2), len * std::cos(th / 2)};
  }
};

const double kAxis[3] = {0.48, -0.6, 0.64};  // unit

TEST(Steadr4GyroOut, RotationHomographyMatchesRodrigues) {
  Gyro s;
  // The length of the quaternion does not matter: it is divided out.
  s.setQuat(kAxis[0], kAxis[1], kAxis[2], 0.07, 3.0);
  Mvec8Real H;
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_outputGyroMvec8Real(&s.g, &H), KVX_QNL_OK);
  M3 ref = KRKi(rodrigues(kAxis[0], kAxis[1], kAxis[2], 0.07), 640);
  const double d = ref.m[8];
  for (double& v : ref.m) v /= d;
  expectNear(fromMvec(H), ref, 1e-12);
}

TEST(Steadr4GyroOut, DegenerateQuaternionsGiveTheIdentity) {
  Gyro s;
  Mvec8Real H;
  const M3 I{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const Steadr4_Gyro_Quat bad[] = {{0, 0, 0, 0}, {1e-9, 0, 0, 0}, {NAN, 0, 0, 1}, {INFINITY, 0, 0, 1}};
  for (const Steadr4_Gyro_Quat& q : bad) {
    s.g.frameQuat = q;
    ASSERT_EQ(kvx_qnl_Steadr4_Gyro_outputGyroMvec8Real(&s.g, &H), KVX_QNL_OK);
    expectNear(fromMvec(H), I, 0);
    s.g.frameQuat = q;
    ASSERT_EQ(kvx_qnl_Steadr4_Gyro_outputMvec8Real(&s.g, &H), KVX_QNL_OK);
    expectNear(fromMvec(H), I, 0);
  }
  // A turn of 180 degrees has no finite normal form: identity, and the quaternion reset.
  s.setQuat(1, 0, 0, M_PI);
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_outputGyroMvec8Real(&s.g, &H), KVX_QNL_OK);
  expectNear(fromMvec(H), I, 0);
  EXPECT_EQ(s.g.frameQuat.w, 1.0);
  // Without a focal length (no size) the rotation cannot be expressed in pixels.
  s.g.effectiveFocal = 0.0;
  s.setQuat(1, 0, 0, 0.1);
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_outputMvec8Real(&s.g, &H), KVX_QNL_ERROR_STATE);
  expectNear(fromMvec(H), I, 0);
}

TEST(Steadr4GyroOut, LensShiftAndRollingShutterTerms) {
  struct Case {
    int32_t scanline;
    double coef;
  } cases[] = {{0, 0.3}, {1, 0.25}, {2, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanline);
    Gyro s;
    s.g.scanline = c.scanline;
    s.g.shutterCoef = c.coef;
    M3 Sprev{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    double px = 0, py = 0;
    const double th[3] = {0.02, -0.01, 0.03};
    const double lens[4][2] = {{0, 0}, {1.5, -2.0}, {0.5, 0.25}, {-1, 3}};
    for (int i = 0; i < 3; ++i) {
      s.setQuat(kAxis[0], kAxis[1], kAxis[2], th[i]);
      s.g.prevLensX = lens[i][0];
      s.g.prevLensY = lens[i][1];
      s.g.lensX = lens[i + 1][0];
      s.g.lensY = lens[i + 1][1];
      Mvec8Real H;
      ASSERT_EQ(kvx_qnl_Steadr4_Gyro_outputMvec8Real(&s.g, &H), KVX_QNL_OK);
      const M3 Q = mul(mul(T(lens[i + 1][0], lens[i + 1][1]),
                           KRKi(rodrigues(kAxis[0], kAxis[1], kAxis[2], th[i]), 640)),
                       T(-lens[i][0], -lens[i][1]));
      const double tx = Q.m[2] / Q.m[8], ty = Q.m[5] / Q.m[8];
      M3 S{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
      if (c.scanline == 0) {
        S.m[1] -= (tx + (tx - px) * 0.5) * c.coef / 480;
        S.m[4] -= (ty + (ty - py) * 0.5) * c.coef / 480;
      } else if (c.scanline == 1) {
        S.m[0] -= (tx + (tx - px) * 0.5) * c.coef / 640;
        S.m[3] -= (ty + (ty - py) * 0.5) * c.coef / 640;
      }
      const M3 ref = mul(mul(inv(S), Q), Sprev);
      expectNear(fromMvec(H), ref, 1e-11);
      Sprev = S;
      px = tx;
      py = ty;
    }
  }
}

TEST(Steadr4GyroOut, NoMovementLensAndVector) {
  Gyro s;
  s.g.lensX = 3;
  s.g.lensY = -1;
  s.g.prevLensX = 1;
  s.g.prevLensY = 2;
  Mvec8Real H;
  kvx_qnl_Steadr4_Gyro_outputNoMovementMvec8Real(&s.g, &H);
  expectNear(fromMvec(H), T(2, -3), 0);
  double x, y;
  kvx_qnl_Steadr4_Gyro_outputLensPosition(&s.g, &x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -1);
  s.setQuat(0, 0, 1, M_PI / 2);
  const double v[3] = {1, 2, 3};
  double o[3];
  kvx_qnl_Steadr4_Gyro_transformVector(&s.g, o, v);
  EXPECT_NEAR(o[0], -2, 1e-15);
  EXPECT_NEAR(o[1], 1, 1e-15);
  EXPECT_NEAR(o[2], 3, 1e-15);
}

TEST(Steadr4GyroOut, Gravity) {
  Gyro s;
  double g[3] = {7, 7, 7};
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_outputGravitationalAcceleration(&s.g, g), KVX_QNL_OK);
  EXPECT_EQ(g[0], 7);  // before the first gyro update: untouched
  s.feed(0, 0, 0, 0, 10 * kMs, kMs);
  s.g.accelX = 1.0;
  s.g.accelY = -9.0;
  s.g.accelZ = 0.0;
  s.setQuat(0, 0, 1, M_PI / 2);
  kvx_qnl_Steadr4_Gyro_outputGravitationalAcceleration(&s.g, g);
  // (0, -9.8, 0) turned to (9.8, 0, 0), then pulled by 1/1 toward the acceleration.
  EXPECT_NEAR(g[0], -1.0, 1e-12);
  EXPECT_NEAR(g[1], 9.0, 1e-12);
}

TEST(Steadr4GyroOut, MotionFromCenterFollowsAConstantRate) {
  Gyro s;
  const double w[3] = {0.4, -0.3, 1.2};
  const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  const int64_t t0 = 1000 * kMs;
  int64_t fed = t0 - 200 * kMs;
  for (int i = 0; i < 4; ++i) {
    const int64_t t = t0 + i * kPeriod;
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t);
    s.feed(w[0], w[1], w[2], fed, t + 40 * kMs, 3 * kMs);
    fed = t + 43 * kMs;
  }
  double H[9];
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(&s.g, 0, H, nullptr, nullptr),
            KVX_QNL_ERROR_STATE);  // not prepared
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_preprocessForCalcMotionFromCenter(&s.g, 0, 20 * kMs),
            KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_preprocessForCalcMotionFromCenter(&s.g, 1, 40 * kMs),
            KVX_QNL_OK);
  const int64_t dts[] = {0, 4 * kMs + 17, -7 * kMs - 3, 19 * kMs, -20 * kMs};
  for (int64_t dt : dts) {
    SCOPED_TRACE(dt);
    ASSERT_EQ(kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(&s.g, dt, H, nullptr, nullptr),
              KVX_QNL_OK);
    // The integrator's rotation undoes the turn: axis -w, angle |w| dt.
    const M3 ref = KRKi(rodrigues(-w[0] / n, -w[1] / n, -w[2] / n, n * dt * 1e-9), 640);
    expectNear(M3{{H[0], H[1], H[2], H[3], H[4], H[5], H[6], H[7], H[8]}}, ref, 1e-11);
  }
  // Far beyond the span the tables do not reach: refused, identity written.
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(&s.g, 500 * kMs, H, nullptr, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(H[0], 1.0);
  EXPECT_EQ(H[2], 0.0);
}

// The centre of the prepared frame can lie after the last samples of the frame one newer: on the
// first frame (whose made-up past sits at its own time, after every sample fed before it) and
// whenever the gyro arrives more than a frame late. The centre itself is then still the
// identity, earlier times follow the samples before it and later ones the samples after it.
TEST(Steadr4GyroOut, MotionFromCenterPastTheNewerFramesSamples) {
  const double w[3] = {0.4, -0.3, 1.2};
  const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // The turn over dt, of which `uncovered` ns lie past the newest sample (the turn stops there).
  auto expectTurn = [&](Gyro& s, int64_t dt, int64_t uncovered = 0) {
    SCOPED_TRACE(dt);
    double H[9];
    ASSERT_EQ(kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(&s.g, dt, H, nullptr, nullptr),
              KVX_QNL_OK);
    const double covered = double(dt < 0 ? dt + uncovered : dt - uncovered);
    const M3 ref = KRKi(rodrigues(-w[0] / n, -w[1] / n, -w[2] / n, n * covered * 1e-9), 640);
    expectNear(M3{{H[0], H[1], H[2], H[3], H[4], H[5], H[6], H[7], H[8]}}, ref, 1e-11);
  };
  const int64_t t0 = 1000 * kMs;
  {
    SCOPED_TRACE("first frame, samples up to just before its time");
    Gyro s;
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t0);
    s.feed(w[0], w[1], w[2], t0 - 200 * kMs, t0 - kMs, 3 * kMs);  // newest at t0 - 2 ms
    ASSERT_EQ(kvx_qnl_Steadr4_Gyro_preprocessForCalcMotionFromCenter(&s.g, 1, 40 * kMs),
              KVX_QNL_OK);
    expectTurn(s, 0);
    expectTurn(s, -7 * kMs - 3, 2 * kMs);
    expectTurn(s, -19 * kMs, 2 * kMs);
    expectTurn(s, 5 * kMs, 5 * kMs);  // nothing after the centre: no turn
  }
  {
    SCOPED_TRACE("every batch ends 40 ms before its frame, two frames back");
    Gyro s;
    int64_t fed = t0 - 300 * kMs;
    for (int i = 0; i < 5; ++i) {
      const int64_t t = t0 + i * kPeriod;
      kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t);
      s.feed(w[0], w[1], w[2], fed, t - 40 * kMs, kMs);
      fed = t - 39 * kMs;
    }
    ASSERT_EQ(kvx_qnl_Steadr4_Gyro_preprocessForCalcMotionFromCenter(&s.g, 2, 40 * kMs),
              KVX_QNL_OK);
    expectTurn(s, 0);
    expectTurn(s, -9 * kMs - 400000);
    expectTurn(s, kMs / 2);  // up to the first sample after the centre
  }
}

TEST(Steadr4GyroOut, MotionFromCenterReportsTheLens) {
  Gyro s;
  const int64_t t0 = 1000 * kMs;
  const int32_t a[3] = {0, 1000, 2000};
  const int32_t b[3] = {0, 0, 0};
  const int64_t ht[3] = {t0 - 50 * kMs, t0, t0 + 50 * kMs};
  s.g.effectiveFocal = 4280.0;
  kvx_qnl_Steadr4_Gyro_updateHallData(&s.g, nullptr, a, b, ht, 3);
  for (int i = 0; i < 3; ++i) {
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t0 + (i - 1) * kPeriod);
    s.feed(0, 0, 0.1, t0 - 100 * kMs + i * 60 * kMs, t0 - 41 * kMs + i * 60 * kMs, 2 * kMs);
  }
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_preprocessForCalcMotionFromCenter(&s.g, 1, 20 * kMs),
            KVX_QNL_OK);
  double H[9], x = -1, y = -1;
  kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(&s.g, 0, H, &x, &y);
  // Centre time t0: the lens shift of the middle sample, 0.01 * 1000.
  EXPECT_NEAR(x, 10.0, 1e-9);
  EXPECT_EQ(y, 0.0);
}

}  // namespace

// Gyro integrator: a constant rate integrates to the closed-form rotation, the frame-time rings
// with and without the timestamp corrector, hall and accelerometer look-ups against their
// formulas, the memory it takes, and the faults it must survive (no samples, n = 0, NaN rates,
// samples out of order, calls before init, null arrays).
#include "stabilizer/steadr4gyro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gyro_rig.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kPeriod = 33333333;  // 1e9 / 30 truncated

struct Gyro : GyroRig {
  Gyro() {
    EXPECT_NE(g.gyroRing.slots, nullptr);
  }
  int64_t corrected(int j) const {
    return static_cast<int64_t*>(g.correctedRing.slots)[(g.correctedRing.index + j) % 128];
  }
  int64_t raw(int j) const {
    return static_cast<int64_t*>(g.rawRing.slots)[(g.rawRing.index + j) % 128];
  }
};

// Closed form of a constant rate w over dt seconds, with the integrator's sign (the rotation
// undoes the camera's turn): axis -w/|w|, angle |w| dt.
void closedForm(double wx, double wy, double wz, double dt, double* q) {
  const double n = std::sqrt(wx * wx + wy * wy + wz * wz);
  const double th = n * dt;
  q[0] = -wx / n * std::sin(th / 2);
  q[1] = -wy / n * std::sin(th / 2);
  q[2] = -wz / n * std::sin(th / 2);
  q[3] = std::cos(th / 2);
}

TEST(Steadr4Gyro, BufferSizeCoversInit) {
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_getBufferSize(), 331264u);
  // Seven blocks: the reported size plus one heap header per block and the heap's own record.
  const uint32_t need = kvx_qnl_Steadr4_Gyro_getBufferSize() + 7 * 32 + 256;
  HeapEnv he(need);
  Steadr4_Gyro g;
  kvx_qnl_construct_Steadr4_Gyro(&g, &he.env);
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_init(&g, 64, 48), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_init(&g, 64, 48), KVX_QNL_OK);  // re-init frees first
  kvx_qnl_destruct_Steadr4_Gyro(&g);
  EXPECT_EQ(he.used(), 0u);
}

TEST(Steadr4Gyro, ShortHeapReportsMemoryAndDestructFrees) {
  HeapEnv he(100000);  // room for the first ring only
  Steadr4_Gyro g;
  kvx_qnl_construct_Steadr4_Gyro(&g, &he.env);
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_init(&g, 64, 48), KVX_QNL_ERROR_MEMORY);
  EXPECT_NE(g.gyroRing.slots, nullptr);
  // A half-built record refuses the intake instead of touching missing rings.
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_addImageTimestamp(&g, 0), KVX_QNL_ERROR_STATE);
  kvx_qnl_destruct_Steadr4_Gyro(&g);
  EXPECT_EQ(he.used(), 0u);
}

TEST(Steadr4Gyro, CallsBeforeInitAndNullArgumentsAreRefused) {
  HeapEnv he;
  Steadr4_Gyro g;
  kvx_qnl_construct_Steadr4_Gyro(&g, &he.env);
  const double v = 0;
  const int64_t t = 0;
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_updateGyroData(&g, &v, &v, &v, &t, 1), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_addImageTimestamp(nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  double q[4];
  int32_t found = 7;
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_integrate(&g, 0, 0, 10, 0x40000000, 0x40000000, q, &found),
            KVX_QNL_ERROR_STATE);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(q[3], 1.0);
  kvx_qnl_destruct_Steadr4_Gyro(&g);

  Gyro s;
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_updateGyroData(&s.g, nullptr, &v, &v, &t, 1),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(s.g.gyroRing.index, 0);
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_updateAccelerometerData(&s.g, &v, &v, &v, nullptr, 2),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_updateHallData(&s.g, nullptr, nullptr, nullptr, nullptr, 0),
            KVX_QNL_OK);
}

TEST(Steadr4Gyro, ViewAngle) {
  HeapEnv he(1u << 20);
  Steadr4_Gyro g;
  kvx_qnl_construct_Steadr4_Gyro(&g, &he.env);
  // Before the size is known only the tangent is kept.
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_setViewAngle(&g, 60.0, 0), KVX_QNL_OK);
  EXPECT_NEAR(g.invTanHalfAngle, 1.0 / std::tan(M_PI / 6), 1e-12);
  EXPECT_EQ(g.focal, 0.0);
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_init(&g, 640, 480), KVX_QNL_OK);
  EXPECT_NEAR(g.focal, 640 / std::tan(M_PI / 6) * 0.5, 1e-9);
  struct Case {
    double deg;
    int32_t kind;
    KvxResult r;
    double focal;  // 0: not checked
  } cases[] = {
      {45.0, 1, KVX_QNL_OK, 480 / std::tan(M_PI / 8) * 0.5},
      {70.0, 2, KVX_QNL_OK, 800 / std::tan(35 * M_PI / 180) * 0.5},
      {45.0, 3, KVX_QNL_ERROR_ARGUMENT, 0},
      {1.0, 1, KVX_QNL_ERROR_ARGUMENT, 0},   // tan(0.5 deg) < 0.01
      {NAN, 1, KVX_QNL_ERROR_ARGUMENT, 0},   // not a number is refused as well
      {-30.0, 1, KVX_QNL_ERROR_ARGUMENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deg);
    EXPECT_EQ(kvx_qnl_Steadr4_Gyro_setViewAngle(&g, c.deg, c.kind), c.r);
    if (c.focal != 0) {
      EXPECT_NEAR(g.focal, c.focal, 1e-9);
    }
    if (c.r != KVX_QNL_OK && c.kind != 3) {
      EXPECT_EQ(g.invTanHalfAngle, 2.0);
    }
  }
  kvx_qnl_destruct_Steadr4_Gyro(&g);
}

TEST(Steadr4Gyro, FirstTimestampFillsSeventeenPastFrames) {
  Gyro s;
  s.g.offset = 5000;
  const int64_t t = 10 * 1000 * kMs;
  kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t);
  // The pushed frame and the 17 synthetic ones ending at the same corrected time.
  EXPECT_EQ(s.corrected(0), t - 5000);
  for (int k = 0; k <= 16; ++k) {
    EXPECT_EQ(s.corrected(k + 1), t - k * kPeriod - 5000) << k;
    EXPECT_EQ(s.raw(k), t - k * kPeriod) << k;
  }
}

TEST(Steadr4Gyro, ConstantRateIntegratesToClosedForm) {
  struct Case {
    double wx, wy, wz;
    int64_t step;
  } cases[] = {{0.3, -0.2, 0.9, 5 * kMs}, {2.5, 0.0, 0.0, 2 * kMs}, {-1.0, 1.5, -0.5, 7 * kMs}};
  for (const Case& c : cases) {
    Gyro s;
    const int64_t t0 = 1000 * kMs, t1 = t0 + kPeriod;
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t0);
    ASSERT_EQ(s.feed(c.wx, c.wy, c.wz, t0 - 50 * kMs, t0 + 3 * kMs, c.step), KVX_QNL_OK);
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t1);
    ASSERT_EQ(s.feed(c.wx, c.wy, c.wz, t0 + 3 * kMs + c.step, t1 + 30 * kMs, c.step), KVX_QNL_OK);
    EXPECT_EQ(s.g.samplesInInterval, 1);
    double ref[4];
    closedForm(c.wx, c.wy, c.wz, (t1 - t0) * 1e-9, ref);
    const double* q = &s.g.frameQuat.x;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], ref[i], 1e-12) << i;
    // A direct call over an arbitrary interval inside the samples, bracket found by itself.
    double q2[4];
    int32_t found = 0;
    const int64_t a = t0 - 17 * kMs - 123, b = t0 + 9 * kMs + 77;
    kvx_qnl_Steadr4_Gyro_integrate(&s.g, s.g.gyroRing.index, a, b, 0x40000000, 0x40000000, q2,
                                   &found);
    closedForm(c.wx, c.wy, c.wz, (b - a) * 1e-9, ref);
    EXPECT_EQ(found, 1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q2[i], ref[i], 1e-12) << i;
  }
}

TEST(Steadr4Gyro, TrapezoidOfARampAndTheBias) {
  // Rate about z rising linearly: the trapezoid rule is exact, angle = integral of the rate.
  Gyro s;
  std::vector<double> x, y, z;
  std::vector<int64_t> t;
  for (int i = 0; i < 40; ++i) {
    x.push_back(0.0);
    y.push_back(0.0);
    z.push_back(0.1 * i);
    t.push_back(i * 4 * kMs);
  }
  kvx_qnl_Steadr4_Gyro_updateGyroData(&s.g, x.data(), y.data(), z.data(), t.data(), 40);
  s.g.biasZ = 0.5;
  double q[4];
  int32_t found;
  // From sample 5 to sample 20 exactly: rate 0.1 * i at t = 4 ms * i, minus the bias.
  kvx_qnl_Steadr4_Gyro_integrate(&s.g, s.g.gyroRing.index, 20 * kMs, 80 * kMs, 0x40000000,
                                 0x40000000, q, &found);
  const double ang = (0.1 * (5 + 20) / 2 - 0.5) * 0.060;
  EXPECT_NEAR(q[2], -std::sin(ang / 2), 1e-14);
  EXPECT_NEAR(q[3], std::cos(ang / 2), 1e-14);
}

TEST(Steadr4Gyro, NoSamplesGiveTheIdentity) {
  Gyro s;
  kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, 1000 * kMs);
  kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, 1000 * kMs + kPeriod);
  // The first update with no samples and no mean sample time: no division by zero, identity.
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_updateGyroData(&s.g, nullptr, nullptr, nullptr, nullptr, 0),
            KVX_QNL_OK);
  EXPECT_EQ(s.g.samplesInInterval, 0);
  EXPECT_EQ(s.g.frameQuat.w, 1.0);
  // Again with no timestamp pending: the made-up frame follows the previous one.
  const int64_t before = s.corrected(0);
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_updateGyroData(&s.g, nullptr, nullptr, nullptr, nullptr, 0),
            KVX_QNL_OK);
  EXPECT_EQ(s.corrected(0), before + kPeriod / 2 * 2);
  EXPECT_EQ(s.g.frameQuat.w, 1.0);
}

TEST(Steadr4Gyro, MadeUpFrameFromTheMeanSampleTime) {
  Gyro s;
  // First update without a timestamp: the centre is the mean sample time minus the offset.
  s.g.offset = 1000;
  const double v[3] = {0, 0, 0};
  const int64_t t[3] = {100 * kMs, 110 * kMs, 130 * kMs};
  kvx_qnl_Steadr4_Gyro_updateGyroData(&s.g, v, v, v, t, 3);
  const int64_t H = kPeriod / 2;
  const int64_t mean = 100 * kMs + (40 * kMs) / 3 - 1000;
  EXPECT_EQ(s.corrected(0), mean + H);
  // Later: (3 (A0 + H) + mean) / 4.
  const int64_t A0 = s.corrected(0);
  const int64_t t2[2] = {150 * kMs, 160 * kMs};
  kvx_qnl_Steadr4_Gyro_updateGyroData(&s.g, v, v, v, t2, 2);
  const int64_t c = (3 * (A0 + H) + (155 * kMs - 1000)) / 4;
  EXPECT_EQ(s.corrected(0), c + H);
}

TEST(Steadr4Gyro, NonFiniteRatesAndOutOfOrderSamplesKeepAFiniteRotation) {
  Gyro s;
  const double nan = NAN, inf = INFINITY;
  const double x[6] = {0.5, nan, 0.5, inf, 0.5, 0.5};
  const double z[6] = {0, 0, 0, 0, 0, 0};
  const int64_t t[6] = {0, 5 * kMs, 10 * kMs, 15 * kMs, 20 * kMs, 25 * kMs};
  kvx_qnl_Steadr4_Gyro_updateGyroData(&s.g, x, z, z, t, 6);
  double q[4];
  kvx_qnl_Steadr4_Gyro_integrate(&s.g, s.g.gyroRing.index, 0, 25 * kMs, 0x40000000, 0x40000000, q,
                                 nullptr);
  for (double v : q) EXPECT_TRUE(std::isfinite(v));

  // A sample whose time goes back is skipped, not integrated backwards.
  Gyro o;
  const double w[6] = {1, 1, 1, 1, 1, 1};
  const int64_t tb[6] = {0, 10 * kMs, 20 * kMs, 5 * kMs, 30 * kMs, 40 * kMs};
  kvx_qnl_Steadr4_Gyro_updateGyroData(&o.g, z, z, w, tb, 6);
  // Samples sit in slots 1..6: from slot 1 (time 0) through slot 5 (30 ms).
  kvx_qnl_Steadr4_Gyro_integrate(&o.g, o.g.gyroRing.index, 0, 30 * kMs, 2, 6, q, nullptr);
  EXPECT_NEAR(q[2], -std::sin(0.030 / 2), 1e-14);
}

// With regular timestamps the corrector lags one frame, whatever the image-to-gyro offset: from
// the first frame on every interval integrated is one period of corrected time, and a constant
// rate integrates to its closed form over it.
TEST(Steadr4Gyro, CorrectorWithRegularTimestampsLagsOneFrame) {
  for (int64_t offset : {int64_t(0), 5 * kMs, -3 * kMs}) {
    SCOPED_TRACE(offset);
    Gyro s;
    s.g.corrector = 1;
    s.g.offset = offset;
    const int64_t t0 = 2000 * kMs;
    for (int i = 0; i < 6; ++i) {
      kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t0 + i * kPeriod);
      // The frame integrated is the previous one: from the frame before it to it.
      EXPECT_EQ(s.corrected(0), t0 + (i - 1) * kPeriod - offset) << i;
      s.feed(0, 0, 0.1, t0 + (i - 1) * kPeriod - offset, t0 + i * kPeriod - offset, 4 * kMs);
      if (i == 0) continue;
      EXPECT_EQ(s.corrected(0) - s.corrected(1), kPeriod) << i;
      EXPECT_EQ(s.g.samplesInInterval, 1) << i;
      double q[4];
      closedForm(0, 0, 0.1, kPeriod / 1e9, q);
      EXPECT_NEAR(s.g.frameQuat.z, q[2], 1e-12) << i;
      EXPECT_NEAR(s.g.frameQuat.w, q[3], 1e-12) << i;
    }
  }
}

TEST(Steadr4Gyro, CorrectorReplacesJumpsAndReversalsByThePrediction) {
  struct Case {
    const char* name;
    int64_t next;  // raw time of the next frame after a regular run ending at T
    bool predicted;
  } cases[] = {
      {"jump of ten periods", 10 * kPeriod, true},
      {"backwards", -kPeriod, true},
      {"repeat", 0, true},
      {"regular", kPeriod, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gyro s;
    s.g.corrector = 1;
    const int64_t t0 = 3000 * kMs;
    int64_t T = t0;
    for (int i = 0; i < 4; ++i) {
      T = t0 + i * kPeriod;
      kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, T);
      s.feed(0, 0, 0, T - 30 * kMs, T, 5 * kMs);
    }
    // The frame after the odd timestamp: R1 (the odd one) is compared with the prediction.
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, T + c.next);
    const int64_t A1 = s.corrected(0);
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, T + c.next + kPeriod);
    const int64_t X = T + c.next;
    // Median spacing is the period (at most two odd spacings among sixteen).
    const int64_t Pr = A1 + kPeriod;
    int64_t expect = c.predicted ? Pr : X;
    if (expect <= A1) expect = A1 + 1;
    EXPECT_EQ(s.corrected(0), expect);
  }
}

TEST(Steadr4Gyro, CorrectedTimesNeverRepeatOnceGyroSeen) {
  Gyro s;
  const int64_t T = 500 * kMs;
  kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, T);
  kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, T);  // no gyro yet: repeats as given
  EXPECT_EQ(s.corrected(0), s.corrected(1));
  s.feed(0, 0, 0, T - 10 * kMs, T, kMs);
  kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, T);
  EXPECT_EQ(s.corrected(0), s.corrected(1) + 1);
  kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, T - 5 * kMs);  // backwards
  EXPECT_EQ(s.corrected(0), s.corrected(1) + 1);
}

TEST(Steadr4Gyro, ExtremeTimestampsDoNotOverflow) {
  Gyro s;
  s.g.corrector = 1;
  s.g.offset = INT64_MIN + 5;
  const int64_t ts[] = {INT64_MAX - 1, INT64_MIN + 1, 0, INT64_MAX - 1};
  for (int64_t t : ts) {
    EXPECT_EQ(kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, t), KVX_QNL_OK);
    const double v = 0.1;
    EXPECT_EQ(kvx_qnl_Steadr4_Gyro_updateGyroData(&s.g, &v, &v, &v, &t, 1), KVX_QNL_OK);
  }
  s.g.frameRate = 0.0;  // no frame period
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, 0), KVX_QNL_OK);
}

// The hall focal length divides every reading: 0 or a value that is not finite is refused and
// the previous pair kept; an accepted pair scales the stored shifts.
TEST(Steadr4Gyro, HallFocalLengthZeroIsRefused) {
  Gyro s;
  EXPECT_EQ(s.g.hallFocal, 4280.0);
  EXPECT_EQ(s.g.hallUnit, 0.01);
  const double bad[][2] = {{0.0, 0.01}, {-0.0, 0.01}, {NAN, 0.01}, {INFINITY, 0.01}, {4000.0, NAN}};
  for (auto& b : bad) {
    EXPECT_EQ(kvx_qnl_Steadr4_Gyro_setFocalLengthForHallSensor(&s.g, b[0], b[1]),
              KVX_QNL_ERROR_ARGUMENT)
        << b[0] << " " << b[1];
    EXPECT_EQ(s.g.hallFocal, 4280.0);
    EXPECT_EQ(s.g.hallUnit, 0.01);
  }
  EXPECT_EQ(kvx_qnl_Steadr4_Gyro_setFocalLengthForHallSensor(nullptr, 1.0, 1.0),
            KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_setFocalLengthForHallSensor(&s.g, 1070.0, 0.02), KVX_QNL_OK);
  s.g.effectiveFocal = 2140.0;
  const int32_t a = 100, b = -50;
  const int64_t t = 0;
  ASSERT_EQ(kvx_qnl_Steadr4_Gyro_updateHallData(&s.g, nullptr, &a, &b, &t, 1), KVX_QNL_OK);
  const HallSample& h = static_cast<const HallSample*>(s.g.hallRing.slots)[s.g.hallRing.index];
  EXPECT_DOUBLE_EQ(h.a, 0.02 * 100 * 2.0);
  EXPECT_DOUBLE_EQ(h.b, 0.02 * -50 * 2.0);
}

// Hall samples: lens shift = unit * reading * effective focal / hall focal, then interpolated.
TEST(Steadr4Gyro, HallInterpolationCubicLinearAndEnds) {
  Gyro s;
  s.g.effectiveFocal = 2140.0;  // half the hall focal length: shift = reading * 0.005
  const int32_t a[5] = {0, 100, 400, 900, 1600};  // (t / 10 ms)^2 * 100
  const int32_t b[5] = {10, 20, 30, 40, 50};
  const int64_t t[5] = {0, 10 * kMs, 20 * kMs, 30 * kMs, 40 * kMs};
  kvx_qnl_Steadr4_Gyro_updateHallData(&s.g, nullptr, a, b, t, 5);
  EXPECT_EQ(s.g.hallPresent, 1);
  const HallSample* h = static_cast<const HallSample*>(s.g.hallRing.slots);
  EXPECT_DOUBLE_EQ(h[2].a, 0.01 * 100 * 2140.0 / 4280.0);
  EXPECT_EQ(h[2].c, 0.0);
  double x, y;
  // Between slots 2 and 3 with 1 and 4 around: the cubic through a quadratic is exact.
  kvx_qnl_Steadr4_Gyro_interpolateHall(&s.g.hallRing, 15 * kMs, &x, &y);
  EXPECT_NEAR(x, 0.005 * 100 * 1.5 * 1.5, 1e-12);
  EXPECT_NEAR(y, 0.005 * 25, 1e-12);
  // Between the two newest: no fourth sample stored (the slot after the newest is empty): linear.
  kvx_qnl_Steadr4_Gyro_interpolateHall(&s.g.hallRing, 35 * kMs, &x, &y);
  EXPECT_NEAR(x, 0.005 * (900 + 1600) / 2.0, 1e-12);
  // Before the oldest: the walk meets the first slot's predecessor, an empty one.
  kvx_qnl_Steadr4_Gyro_interpolateHall(&s.g.hallRing, -1, &x, &y);
  EXPECT_EQ(x, 0.0);
  // Exact time; newer than the newest.
  kvx_qnl_Steadr4_Gyro_interpolateHall(&s.g.hallRing, 20 * kMs, &x, &y);
  EXPECT_DOUBLE_EQ(x, 0.005 * 400);
  kvx_qnl_Steadr4_Gyro_interpolateHall(&s.g.hallRing, 41 * kMs, &x, &y);
  EXPECT_EQ(x, 0.0);
  // Between the oldest two: the slot before the oldest is empty, linear.
  kvx_qnl_Steadr4_Gyro_interpolateHall(&s.g.hallRing, 5 * kMs, &x, &y);
  EXPECT_NEAR(x, 0.005 * 50, 1e-12);
}

TEST(Steadr4Gyro, AccelerometerAtTheNewestFrameTime) {
  Gyro s;
  kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s.g, 25 * kMs);
  // Before any sample: zero, and the gravity estimate starts from it only with samples.
  kvx_qnl_Steadr4_Gyro_updateAccelerometerData(&s.g, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(s.g.firstAccel, 1);
  const double x[3] = {1, 2, 4}, y[3] = {-9, -9.5, -10}, z[3] = {0, 1, 3};
  const int64_t t[3] = {10 * kMs, 20 * kMs, 40 * kMs};
  kvx_qnl_Steadr4_Gyro_updateAccelerometerData(&s.g, x, y, z, t, 3);
  EXPECT_NEAR(s.g.accelX, 2.5, 1e-12);
  EXPECT_NEAR(s.g.accelY, -9.625, 1e-12);
  EXPECT_NEAR(s.g.accelZ, 1.5, 1e-12);
  EXPECT_EQ(s.g.gravityX, s.g.accelX);
  EXPECT_EQ(s.g.firstAccel, 0);
}

}  // namespace

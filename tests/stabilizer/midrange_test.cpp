// MidRange engine: the rate and level parameters (the known windows 20 and 8 at 60 fps), the axis
// filter on hand-worked samples, the guards (no margin, an overflowing weight without a held peak,
// a delay changed after init, a window longer than the ring), margins by mode, frames without
// motion, and the camera path: hand shake of 2-12 Hz attenuated at every fix level, a slow pan
// passed through, a shake beyond the margin confined.
#include "stabilizer/midrange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "stabilizer/deshaker_rig.h"
#include "stabilizer/deshakerconfine.h"

namespace {

struct FilterRig {
  HeapEnv he{1u << 14};
  Deshaker_MidRange_Filter f;
  explicit FilterRig(int32_t delay, double margin) {
    kvx_qnl_construct_Deshaker_MidRange_Filter(&f, &he.env);
    f.delay = delay;
    kvx_qnl_Deshaker_MidRange_Filter_init(&f, 0, margin);
  }
  ~FilterRig() { kvx_qnl_destruct_Deshaker_MidRange_Filter(&f); }
  double run(double x, double d, int32_t flag = 0) {
    double v = 123.0;
    EXPECT_EQ(kvx_qnl_Deshaker_MidRange_Filter_process(&f, &v, x, 0.0, flag, d), KVX_QNL_OK);
    return v;
  }
};

TEST(MidRange, Parameters) {
  struct Case {
    double fps;
    int32_t level, window, rollWindow;
    double gain;
  } cases[] = {{60, 4, 20, 8, 1.775 / 2}, {30, 4, 10, 4, 1.775},       {30, 0, 9, 4, 1.8},
               {30, 7, 11, 5, 1.7},       {24, 6, 8, 4, 1.725 * 1.25}, {120, 7, 44, 20, 1.7 / 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.fps << " fps, level " << k.level);
    DeshakerRig r;
    ASSERT_EQ(r.init(kDeshakerMidRange, 1, k.level, k.fps), KVX_QNL_OK);
    const Deshaker_MidRange& m = r.d.engine.midRange;
    EXPECT_EQ(m.yaw.window, k.window);
    EXPECT_EQ(m.pitch.window, k.window);
    EXPECT_EQ(m.roll.window, k.rollWindow);
    for (const Deshaker_MidRange_Filter* f : {&m.yaw, &m.pitch, &m.roll}) {
      EXPECT_NEAR(f->gain, k.gain, 1e-12);
      EXPECT_NEAR(f->decay, 1 - 3 / k.fps, 1e-15);
      EXPECT_NEAR(f->blend, (7 - k.level) * 0.025, 1e-15);
    }
    EXPECT_EQ(m.yaw.peakDecay, 0.0);
    EXPECT_NEAR(m.roll.peakDecay, 1 - 1.5 / k.fps, 1e-15);
    EXPECT_NEAR(m.spring.k0, k.fps * 0.4 / 30, 1e-15);
    EXPECT_EQ(m.common.gravityRoll, 1);
    EXPECT_EQ(m.common.gravityShift, 0);
    EXPECT_EQ(m.common.historyLength, 32);
    EXPECT_NEAR(m.roll.margin, M_PI / 16, 1e-15);
  }
  EXPECT_EQ(kvx_qnl_Deshaker_MidRange_getBufferSize(5),
            kvx_qnl_Deshaker_Common_getBufferSize(32) + 3 * 16640 + 16384);
}

TEST(MidRange, FilterOnHandWorkedSamples) {
  FilterRig k(1, 10.0);
  k.f.window = 3;
  k.f.decay = 0.5;
  k.f.gain = 1.0;
  k.f.blend = 0.1;
  // Sample 4: envelope {4, 0.5 x 0, 0.25 x 0} -> mid 2; u = 0.2; held peak 2; the offset
  // weight (e^0.2 - 1) x 0.2.
  const double A = (exp(0.2) - 1) * 0.2;
  const double v1 = (2 * 0.2 / 3 + A * 2) / (A + 0.2);
  const double o1 = 0.9 * (v1 / 2);  // the delayed sample is still 0
  EXPECT_NEAR(k.run(4, 2), o1, 1e-12);
  // Sample -2 with the gravity flag: envelope {-2, 0.5 x 4, 0} -> mid 0, no held peak (yaw decay
  // 0), so no weight at all; the gravity pull has no peak to weigh either.
  const double m2 = o1 / 2;
  EXPECT_NEAR(k.run(-2, -1, 1), m2 + 0.1 * (4 - m2), 1e-12);
  EXPECT_EQ(k.f.writePos, 2);
  // Without a look-ahead the output frame's sample is the newest one.
  FilterRig z(0, 10.0);
  z.f.blend = 1.0;
  EXPECT_EQ(z.run(7, 0), 7.0);
  EXPECT_EQ(z.run(-3, 0), -3.0);
}

TEST(MidRange, GuardsKeepTheFilterANumber) {
  // No margin (output as large as the input) and an offset weight whose exponential overflows
  // while nothing is held: the output stays a finite number.
  FilterRig k(1, 0.0);
  EXPECT_EQ(k.f.margin, 1e-6);
  for (int i = 0; i < 40; ++i) {
    const double v = k.run(0.0, 1e3);
    ASSERT_TRUE(std::isfinite(v)) << i;
  }
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(std::isfinite(k.run(5.0 * (i % 3), 1e6))) << i;
  ASSERT_TRUE(std::isfinite(k.run(NAN, 0.0)));
  EXPECT_EQ(kvx_qnl_Deshaker_MidRange_Filter_process(nullptr, nullptr, 0, 0, 0, 0),
            KVX_QNL_ERROR_ARGUMENT);
  Deshaker_MidRange_Filter bare;
  HeapEnv he;
  kvx_qnl_construct_Deshaker_MidRange_Filter(&bare, &he.env);
  double v;
  EXPECT_EQ(kvx_qnl_Deshaker_MidRange_Filter_process(&bare, &v, 0, 0, 0, 0), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_MidRange_Filter_clear(&bare), KVX_QNL_OK);
}

TEST(MidRange, DelayChangedAfterInitWaitsForTheNextInit) {
  // A window longer than the ring (120 fps, level 7) and a delay beyond the ring given after init.
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerMidRange, 2, 7, 120.0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setDelayNum(&r.d, 40), KVX_QNL_OK);
  const Deshaker_MidRange& m = r.d.engine.midRange;
  EXPECT_EQ(m.yaw.delay, 40);
  EXPECT_EQ(m.common.delay, 40);
  EXPECT_EQ(m.yaw.activeDelay, 2);
  EXPECT_EQ(m.common.activeDelay, 2);
  Mvec8Real C;
  for (int t = 0; t < 50; ++t) {
    Mvec8Real H = shiftMotion(3 * sin(t * 0.3), 1);
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
  }
  // The restart takes it, within what the rings hold.
  ASSERT_EQ(kvx_qnl_Deshaker_init(&r.d, 640, 480, 512, 384, kDeshakerMidRange), KVX_QNL_OK);
  EXPECT_EQ(m.yaw.activeDelay, 31);
  EXPECT_EQ(m.common.activeDelay, 31);
  for (int t = 0; t < 50; ++t) {
    Mvec8Real H = shiftMotion(3 * sin(t * 0.3), 1);
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
  }
  EXPECT_EQ(kvx_qnl_Deshaker_setDelayNum(&r.d, -1), KVX_QNL_ERROR_ARGUMENT);
}

TEST(MidRange, MarginsByMode) {
  struct Case {
    int32_t inW, inH, outW, outH;
    uint32_t mode;
    double margin;
  } cases[] = {{640, 480, 512, 384, 0, 64},
               {640, 480, 512, 384, 4, 128},
               {480, 640, 360, 600, 0, 20},
               {480, 640, 360, 600, 4, 40},
               {640, 480, 640, 480, 0, 1e-6}};
  for (const Case& k : cases) {
    DeshakerRig r;
    kvx_qnl_Deshaker_setMode(&r.d, k.mode);
    ASSERT_EQ(kvx_qnl_Deshaker_init(&r.d, k.inW, k.inH, k.outW, k.outH, kDeshakerMidRange),
              KVX_QNL_OK);
    EXPECT_EQ(r.d.engine.midRange.yaw.margin, k.margin);
    EXPECT_EQ(r.d.engine.midRange.pitch.margin, k.margin);
  }
}

TEST(MidRange, AFrameWithoutMotionAdvancesNothing) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerMidRange, 2), KVX_QNL_OK);
  Mvec8Real C, D;
  for (int t = 0; t < 6; ++t) {
    Mvec8Real H = shiftMotion(5 * sin(t), 0);
    kvx_qnl_Deshaker_deshake(&r.d, &C, &H);
  }
  const Deshaker_MidRange& m = r.d.engine.midRange;
  const int32_t index = m.common.history.index, pos = m.yaw.writePos;
  ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &D, nullptr), KVX_QNL_OK);
  EXPECT_EQ(memcmp(&C, &D, sizeof(C)), 0);
  EXPECT_EQ(m.common.history.index, index);
  EXPECT_EQ(m.yaw.writePos, pos);
  EXPECT_EQ(kvx_qnl_Deshaker_MidRange_deshake(&r.d, nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

// The residual shake of a sinusoidal hand shake over the input's, on the stabilised path.
double attenuation(int32_t level, int32_t delay, double hz, double fps, int frames) {
  DeshakerRig r;
  EXPECT_EQ(r.init(kDeshakerMidRange, delay, level, fps), KVX_QNL_OK);
  const std::vector<double> s = sinePath(frames, 10.0, hz, fps);
  const std::vector<double> out = stabilise(&r.d, s, delay);
  const int from = frames / 3, to = frames - delay - 1;
  return detrendedRms(out, from, to) / detrendedRms(s, from, to);
}

TEST(MidRange, HandShakeIsAttenuatedAtEveryFrequency) {
  const bool print = std::getenv("KVX_PRINT_ATTENUATION") != nullptr;
  const double all[] = {2, 3, 4, 5, 6, 8, 10, 12};
  const double few[] = {2, 7, 12};
  const int32_t allLevels[] = {0, 1, 2, 3, 4, 5, 6, 7}, fewLevels[] = {0, 4, 7};
  const int frames = kOnArm ? 200 : 400;
  for (int32_t delay : {1, 8}) {
    for (int32_t level : kOnArm ? std::vector<int32_t>(fewLevels, fewLevels + 3)
                                : std::vector<int32_t>(allLevels, allLevels + 8)) {
      if (print) std::printf("delay %d level %d:", delay, level);
      for (double hz :
           kOnArm ? std::vector<double>(few, few + 3) : std::vector<double>(all, all + 8)) {
        const double a = attenuation(level, delay, hz, 60.0, frames);
        EXPECT_LT(a, 0.5) << "delay " << delay << " level " << level << " " << hz << " Hz";
        if (print) std::printf(" %.3f", a);
      }
      if (print) std::printf("\n");
    }
  }
}

TEST(MidRange, ASlowPanPassesThrough) {
  for (int32_t delay : {1, 8}) {
    DeshakerRig r;
    ASSERT_EQ(r.init(kDeshakerMidRange, delay, 4, 30.0), KVX_QNL_OK);
    const int frames = kOnArm ? 150 : 300;
    const std::vector<double> s = sinePath(frames, 2.0, 5.0, 30.0, 2.0);  // 2 px a frame
    const std::vector<double> out = stabilise(&r.d, s, delay);
    // The output moves with the pan, the correction stays inside the margin.
    const int from = frames / 2, to = frames - delay - 1;
    const double slope = (out[to - 1] - out[from]) / (to - 1 - from);
    EXPECT_NEAR(slope, 2.0, 0.05) << delay;
    for (int t = from; t < to; ++t) EXPECT_LT(std::fabs(s[t] - out[t]), 64.0);
    EXPECT_EQ(r.failure() & kDeshakerFailOutside, 0u);
  }
}

TEST(MidRange, AShakeBeyondTheMarginIsConfined) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerMidRange, 1, 7, 30.0), KVX_QNL_OK);
  double prev = 0;
  int clipped = 0;
  for (int t = 0; t < 150; ++t) {
    const double s = 150 * sin(2 * M_PI * 2 * t / 30.0), sy = 100 * cos(2 * M_PI * 3 * t / 30.0);
    Mvec8Real H = shiftMotion(s - prev, sy), C;
    prev = s;
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    int32_t confined = 0;
    kvx_qnl_Deshaker_Common_isConfined(&r.common(), nullptr, 0, &confined);
    EXPECT_EQ(confined, 1) << t;
    if (r.failure() & kDeshakerFailClipped) ++clipped;
    EXPECT_EQ(r.failure() & kDeshakerFailOutside, 0u);
  }
  EXPECT_GT(clipped, 10);
}

TEST(MidRange, RollShakeIsAttenuated) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerMidRange, 1, 4, 30.0), KVX_QNL_OK);
  const int frames = kOnArm ? 150 : 300;
  std::vector<double> roll(frames), out(frames);
  double prev = 0;
  for (int t = 0; t < frames; ++t) {
    roll[t] = 0.02 * sin(2 * M_PI * 4 * t / 30.0);
    Mvec8Real H, C;
    kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&H, roll[t] - prev);
    prev = roll[t];
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    double cr;
    kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&C, &cr, nullptr, r.common().focalLength, 0);
    if (t >= 1) out[t - 1] = roll[t - 1] - cr;
  }
  EXPECT_LT(detrendedRms(out, frames / 3, frames - 2),
            0.5 * detrendedRms(roll, frames / 3, frames - 2));
}

}  // namespace

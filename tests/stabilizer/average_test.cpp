// Average engine: its size query, the centred moving average with its stride and leak on
// hand-worked samples, and the camera path: hand shake attenuated over a long look-ahead, a pan
// passed through, a large shake confined.
#include "stabilizer/average.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stabilizer/deshaker_rig.h"
#include "stabilizer/deshakerconfine.h"

namespace {

struct FilterRig {
  HeapEnv he{1u << 14};
  Deshaker_Average_Filter f;
  FilterRig(int32_t delay, int32_t skip, double leak, double margin = 1e12) {
    kvx_qnl_construct_Deshaker_Average_Filter(&f, &he.env);
    f.delay = delay;
    f.skip = skip;
    kvx_qnl_Deshaker_Average_Filter_init(&f, margin);
    f.leak = leak;
  }
  ~FilterRig() { kvx_qnl_destruct_Deshaker_Average_Filter(&f); }
  double run(double x, double c) {
    double v = 0;
    EXPECT_EQ(kvx_qnl_Deshaker_Average_Filter_process(&f, &v, x, c, 0, c), KVX_QNL_OK);
    return v;
  }
};

TEST(Average, BufferSize) {
  for (int32_t delay : {0, 1, 15, 128}) {
    EXPECT_EQ(
        kvx_qnl_Deshaker_Average_getBufferSize(delay),
        kvx_qnl_Deshaker_Common_getBufferSize(129) + 3 * (18440 + 8 * (2 * delay + 1)) + 16384);
  }
  EXPECT_EQ(kvx_qnl_Deshaker_Average_getBufferSize(-1), kvx_qnl_Deshaker_Average_getBufferSize(0));
}

TEST(Average, CentredMeanOfTheIncrements) {
  // Delay 2: the output frame's increment with two on either side; the first sample stands for
  // the frames before it.
  FilterRig k(2, 1, 0.0);
  EXPECT_EQ(k.f.capacity, 5);
  EXPECT_NEAR(k.run(5, 0), 5.0, 1e-12);
  EXPECT_NEAR(k.run(10, 0), (5 * 4 + 10) / 5.0, 1e-12);
  EXPECT_NEAR(k.run(0, 0), (5 * 3 + 10) / 5.0, 1e-12);
  EXPECT_NEAR(k.run(0, 0), (5 * 2 + 10) / 5.0, 1e-12);
  EXPECT_NEAR(k.run(20, 0), (5 + 10 + 20) / 5.0, 1e-12);
  // The leak adds back a share of the offset, the present position minus the output frame's
  // increment (here 30 - 10 for the frame whose increment was 10), more of it near the margin.
  FilterRig l(2, 1, 0.5, 40.0);
  l.run(5, 0);
  l.run(10, 0);
  l.run(0, 0);
  const double offset = 30.0 - 10.0;
  const double r = offset / 40.0;
  const double leak = 0.5 + 0.5 * r * r * r * r;
  EXPECT_NEAR(l.run(20, 30.0), (5 + 10 + 0 + 20 + 5) / 5.0 + leak * offset, 1e-12);
  // A stride of 2 over a delay of 4: the centre and two on either side, 2 apart.
  FilterRig s(4, 2, 0.0);
  const double xs[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double last = 0;
  for (double x : xs) last = s.run(x, 0);
  EXPECT_NEAR(last, (1 + 3 + 5 + 7 + 9) / 5.0, 1e-12);
}

TEST(Average, SettersAndRefusals) {
  DeshakerRig r;
  ASSERT_EQ(kvx_qnl_Deshaker_init(&r.d, 640, 480, 512, 384, kDeshakerAverage), KVX_QNL_OK);
  EXPECT_EQ(r.d.engine.average.skip, 1);
  EXPECT_EQ(r.d.engine.average.common.historyLength, 129);
  EXPECT_EQ(kvx_qnl_Deshaker_Average_setSkipNum(&r.d, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_Average_setSkipNum(&r.d, 3), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Deshaker_Average_setDelayNum(&r.d, -2), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_Average_setFrameRate(&r.d, 0.0), KVX_QNL_ERROR_ARGUMENT);
  // The leak keeps its rate per second at any frame rate.
  kvx_qnl_Deshaker_setFrameRate(&r.d, 60.0);
  const double l60 = r.d.engine.average.yaw.leak;
  EXPECT_NEAR(1 - (1 - l60) * (1 - l60), 0.07, 1e-9);
}

TEST(Average, HandShakeOverALongLookAhead) {
  const double freqs[] = {2, 4, 8, 12};
  for (int32_t delay : {15, 30}) {
    for (double hz : freqs) {
      DeshakerRig r;
      ASSERT_EQ(r.init(kDeshakerAverage, delay, 4, 60.0), KVX_QNL_OK);
      const int frames = kOnArm ? 200 : 400;
      const std::vector<double> s = sinePath(frames, 10.0, hz, 60.0);
      const std::vector<double> out = stabilise(&r.d, s, delay);
      const int from = frames / 3, to = frames - delay - 1;
      EXPECT_LT(detrendedRms(out, from, to), 0.5 * detrendedRms(s, from, to)) << delay << " " << hz;
    }
  }
  // A pan passes through.
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerAverage, 15, 4, 30.0), KVX_QNL_OK);
  const std::vector<double> s = sinePath(200, 0.0, 1.0, 30.0, 3.0);
  const std::vector<double> out = stabilise(&r.d, s, 15);
  EXPECT_NEAR((out[180] - out[100]) / 80, 3.0, 1e-3);
}

TEST(Average, ConfinedLikeTheOthers) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerAverage, 8, 7, 30.0), KVX_QNL_OK);
  double prev = 0;
  for (int t = 0; t < 120; ++t) {
    const double s = 200 * sin(2 * M_PI * 1.5 * t / 30.0);
    Mvec8Real H = shiftMotion(s - prev, 0), C;
    prev = s;
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    int32_t confined = 0;
    kvx_qnl_Deshaker_Common_isConfined(&r.common(), nullptr, 0, &confined);
    EXPECT_EQ(confined, 1) << t;
  }
}

}  // namespace

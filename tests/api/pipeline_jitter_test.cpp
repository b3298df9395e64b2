// Stabilisation through the public interface: a shaky sequence with its gyro trace comes out
// with its fast tremor removed. Long and exhaustive: host only.
#include <gtest/gtest.h>

#include <cmath>

#include "api/pipeline_rig.h"

using namespace kvx_api_test;

namespace {

// Where the scene sits in a frame: the offset (ox, oy) with frame(x, y) ~ scene(x + ox, y + oy)
// over a central patch, searched on a 0.25 pixel lattice around a guess.
void locate(const Frame& f, double gx, double gy, double* ox, double* oy) {
  const int32_t x0 = f.w / 2 - 32, y0 = f.h / 2 - 32;
  double best = 1e300;
  auto cost = [&](double dx, double dy) {
    double s = 0;
    for (int32_t y = 0; y < 64; y += 2)
      for (int32_t x = 0; x < 64; x += 2) {
        const double d = f.bytes[size_t(y0 + y) * f.w + x0 + x] - scene(x0 + x + dx, y0 + y + dy);
        s += d * d;
      }
    return s;
  };
  double bx = gx, by = gy;
  for (double dy = -10; dy <= 10; dy += 1)
    for (double dx = -10; dx <= 10; dx += 1) {
      const double c = cost(gx + dx, gy + dy);
      if (c < best) best = c, bx = gx + dx, by = gy + dy;
    }
  const double cx = bx, cy = by;
  for (double dy = -1; dy <= 1; dy += 0.125)
    for (double dx = -1; dx <= 1; dx += 0.125) {
      const double c = cost(cx + dx, cy + dy);
      if (c < best) best = c, bx = cx + dx, by = cy + dy;
    }
  *ox = bx;
  *oy = by;
}

// RMS of a track minus its centred moving average (window 9): the fast part of the motion.
double tremor(const std::vector<double>& v) {
  double s = 0;
  int32_t n = 0;
  for (size_t i = 4; i + 4 < v.size(); ++i) {
    double m = 0;
    for (size_t k = i - 4; k <= i + 4; ++k) m += v[k];
    m /= 9;
    s += (v[i] - m) * (v[i] - m);
    ++n;
  }
  return std::sqrt(s / n);
}

// Every case is set up as a camera framework does: the frame rate, and with it the engine's
// default readout (80 % of the period) for a rolling-shutter sensor, whose rows the rig draws at
// their own times; a global-shutter sensor sets the rolling shutter to 0.
// - The gyro alone (engine mode 4) follows every row: tenfold at the default fix level.
// - With the image detector (engine modes 1, 3) the path follows the detector's motion, which on
//   a rolling-shutter frame is the mean of its rows' motions; a tremor faster than the readout
//   (10-20 Hz here) moves each row differently, so that mean falls short of the motion at the
//   frame's middle row and the tremor is cut about fivefold only. On a global-shutter sensor the
//   same modes cut it tenfold, the fix level raised to 6 (about 10.3x at the default 4: the
//   detector's own error of about 0.3 pixels a frame sets the floor).
TEST(PipelineJitter, GyroModesRemoveTheTremor) {
  if (kArm) GTEST_SKIP() << "long sequence: host only";
  struct Case {
    int32_t engineMode, processingMode;
    bool rollingShutter;
    int32_t fixLevel;  // -1: the default
    double minRatio;
  } cases[] = {{4, 0, true, -1, 10}, {4, 1, true, -1, 10}, {1, 0, true, -1, 4},
               {3, 0, true, -1, 4},  {3, 1, true, -1, 4},  {1, 0, false, 6, 10},
               {3, 0, false, 6, 10}, {3, 1, false, 6, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE("engine " + std::to_string(c.engineMode) + " processing " +
                 std::to_string(c.processingMode) + (c.rollingShutter ? " rolling" : " global") +
                 " shutter");
    Rig rig;
    ASSERT_EQ(rig.init(320, 240, kFormats[1], c.engineMode, c.processingMode, 4, 1, 256, 192), 0u);
    ASSERT_EQ(rig.useRollingShutter(), 0u);
    if (!c.rollingShutter) {
      rig.readout = 0;
      ASSERT_EQ(kavex_Quarnel_setRollingShutterCoeff(&rig.engine.handle, 0), 0u);
    }
    if (c.fixLevel >= 0) {
      ASSERT_EQ(kavex_Quarnel_setFixLevel(&rig.engine.handle, c.fixLevel), 0u);
    }
    ASSERT_EQ(rig.start(), 0u);
    std::vector<double> inX, inY, outX, outY;
    double gx = 32, gy = 24;  // the rendering area is centred
    for (int32_t i = 0; i < 90; ++i) {
      ASSERT_EQ(rig.step(), 0u) << "frame " << i;
      inX.push_back(rig.shake.x(i));
      inY.push_back(rig.shake.y(i));
      if (i < 1) continue;
      double ox, oy;
      locate(rig.output, gx, gy, &ox, &oy);
      gx = ox, gy = oy;
      // No output frame shows anything outside the input.
      for (int32_t k = 0; k < rig.output.w; ++k) ASSERT_NE(rig.output.bytes[k], 0) << "frame " << i;
      if (i >= 20) outX.push_back(ox), outY.push_back(oy);
    }
    inX.erase(inX.begin(), inX.begin() + 20);
    inY.erase(inY.begin(), inY.begin() + 20);
    const double before = std::hypot(tremor(inX), tremor(inY));
    const double after = std::hypot(tremor(outX), tremor(outY));
    RecordProperty("engine" + std::to_string(c.engineMode) + "_processing" +
                       std::to_string(c.processingMode) + (c.rollingShutter ? "_rs" : "_gs") +
                       "_ratio",
                   std::to_string(before / after));
    EXPECT_GT(before, c.minRatio * after) << before << " -> " << after;
  }
}

}  // namespace

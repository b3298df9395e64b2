// Configuration of the public interface: every level, mode and range limit of the setters with
// the getters reading back the last accepted value, what the camera setters push into the engine,
// and the state rule of the camera setters.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "api/quarnel_fixture.h"

using namespace kvx_api_test;

namespace {

constexpr int32_t kW = 64, kH = 48;
constexpr uint32_t kOk = KAVEX_QUARNEL_OK, kArg = KAVEX_QUARNEL_ERROR_ARGUMENT,
                   kUnsupported = KAVEX_QUARNEL_ERROR_UNSUPPORTED;

using Setter = uint32_t (*)(QuarnelHandle*, int32_t);
using Getter = uint32_t (*)(QuarnelHandle*, int32_t*);

// Each integer setting: its lowest and highest accepted values and the code outside them.
TEST(Config, IntegerLimits) {
  struct Case {
    const char* name;
    Setter set;
    Getter get;
    int32_t lo, hi;
    uint32_t below, above;
  } cases[] = {
      {"fix", kavex_Quarnel_setFixLevel, kavex_Quarnel_getFixLevel, 0, 7, kArg, kArg},
      {"no movement", kavex_Quarnel_setNoMovementLevel, kavex_Quarnel_getNoMovementLevel, 0, 7,
       kArg, kArg},
      {"moving subject", kavex_Quarnel_setMovingSubjectLevel,
       kavex_Quarnel_getMovingSubjectLevel, 0, 7, kArg, kArg},
      {"spatial luma", kavex_Quarnel_setSpatialLumaNRLevel, kavex_Quarnel_getSpatialLumaNRLevel, 0,
       4, kArg, kArg},
      {"spatial chroma", kavex_Quarnel_setSpatialChromaNRLevel,
       kavex_Quarnel_getSpatialChromaNRLevel, 0, 4, kArg, kArg},
      {"temporal luma", kavex_Quarnel_setTemporalLumaNRLevel,
       kavex_Quarnel_getTemporalLumaNRLevel, 0, 4, kArg, kArg},
      {"temporal chroma", kavex_Quarnel_setTemporalChromaNRLevel,
       kavex_Quarnel_getTemporalChromaNRLevel, 0, 8, kArg, kArg},
      {"window", kavex_Quarnel_setWindowSize, kavex_Quarnel_getWindowSize, 0, 101, kArg, kArg},
      {"mode", kavex_Quarnel_setMode, kavex_Quarnel_getMode, 0, 5, kUnsupported, kUnsupported},
  };
  Engine e;
  ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[1], 3, 0), 0u);
  QuarnelHandle* h = &e.handle;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t v = -100;
    EXPECT_EQ(c.set(h, c.lo), kOk);
    EXPECT_EQ(c.set(h, c.hi), kOk);
    EXPECT_EQ(c.set(h, c.lo - 1), c.below);
    EXPECT_EQ(c.set(h, c.hi + 1), c.above);
    EXPECT_EQ(c.set(h, std::numeric_limits<int32_t>::min()), c.below);
    EXPECT_EQ(c.get(h, &v), kOk);
    EXPECT_EQ(v, c.hi);
    EXPECT_EQ(c.get(h, nullptr), kArg);
  }
  // Enhancement: anything below 1 is the identity and accepted, above 10 refused.
  for (Setter set : {kavex_Quarnel_setLumaEnhanceLevel, kavex_Quarnel_setChromaEnhanceLevel}) {
    EXPECT_EQ(set(h, std::numeric_limits<int32_t>::min()), kOk);
    EXPECT_EQ(set(h, 10), kOk);
    EXPECT_EQ(set(h, 11), kArg);
  }
  // The delay is checked against the rings at start (Lifecycle tests); the frame rate here.
  EXPECT_EQ(kavex_Quarnel_setFrameRate(h, 0), kArg);
  EXPECT_EQ(kavex_Quarnel_setFrameRateDouble(h, 0.0), kArg);
  EXPECT_EQ(kavex_Quarnel_setFrameRateDouble(h, NAN), kArg);
  EXPECT_EQ(kavex_Quarnel_setPreZoomRatio(h, 0.99), kArg);
  EXPECT_EQ(kavex_Quarnel_setPreZoomRatio(h, NAN), kArg);
  EXPECT_EQ(kavex_Quarnel_setRollingShutterCoeff(h, -1), kArg);
  EXPECT_EQ(kavex_Quarnel_setRollingShutterSkew(h, -1), kArg);
  EXPECT_EQ(kavex_Quarnel_setLowLightModeCondition(h, 1000, 1.5), kArg);
  EXPECT_EQ(kavex_Quarnel_setLowLightModeCondition(h, 1000, NAN), kArg);
  EXPECT_EQ(kavex_Quarnel_setOutputImageSize(h, 0, 10), kArg);
  EXPECT_EQ(kavex_Quarnel_setCutOffTime(h, 5), kUnsupported);
  EXPECT_EQ(kavex_Quarnel_setDebugInfoDirectory(h, "/tmp"), kUnsupported);
  EXPECT_EQ(kavex_Quarnel_setDeviceInfo(h, "x"), kUnsupported);
  EXPECT_EQ(kavex_Quarnel_setRenderingRect(h, 0, 0, 1, 1), kOk);
}

// What the camera setters hand the engine.
TEST(Config, CameraSettingsReachTheEngine) {
  Engine e;
  ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[1], 3, 0), 0u);
  QuarnelHandle* h = &e.handle;
  const Steadr4& s = e.ctx()->engine;
  // The readout follows the rolling-shutter share of the frame period until a skew is set.
  ASSERT_EQ(kavex_Quarnel_setFrameRate(h, 30), kOk);
  EXPECT_EQ(s.readout, 26666666);
  ASSERT_EQ(kavex_Quarnel_setRollingShutterCoeff(h, 50), kOk);
  EXPECT_EQ(s.readout, 16666666);
  ASSERT_EQ(kavex_Quarnel_setRollingShutterSkew(h, 20000000), kOk);
  EXPECT_EQ(s.readout, 20000000);
  ASSERT_EQ(kavex_Quarnel_setFrameRate(h, 60), kOk);
  EXPECT_EQ(s.readout, 20000000);
  float fps = 0;
  EXPECT_EQ(kavex_Quarnel_getFrameRate(h, &fps), kOk);
  EXPECT_EQ(fps, 60.0f);
  // Offsets: hall minus gyro to the gyro; gyro - image - exposure / 2 - skew / 2 as the
  // image-to-gyro offset; sums of extreme values saturate.
  ASSERT_EQ(kavex_Quarnel_setHallTimestampOffset(h, 5000000), kOk);
  ASSERT_EQ(kavex_Quarnel_setGyroTimestampOffset(h, 2000000), kOk);
  EXPECT_EQ(s.gyro.hallOffset, 3000000);
  ASSERT_EQ(kavex_Quarnel_setImageTimestampOffset(h, 1000000), kOk);
  ASSERT_EQ(kavex_Quarnel_setExposureTime(h, 4000000), kOk);
  EXPECT_EQ(s.gyro.offset, 2000000 - 1000000 - 2000000 - 10000000);
  const int64_t big = std::numeric_limits<int64_t>::max(), small = std::numeric_limits<int64_t>::min();
  ASSERT_EQ(kavex_Quarnel_setHallTimestampOffset(h, big), kOk);
  ASSERT_EQ(kavex_Quarnel_setGyroTimestampOffset(h, small), kOk);
  EXPECT_EQ(s.gyro.hallOffset, big);
  EXPECT_EQ(s.gyro.offset, small);
  ASSERT_EQ(kavex_Quarnel_setImageTimestampOffset(h, small), kOk);
  EXPECT_EQ(s.gyro.offset, -12000000);
  ASSERT_EQ(kavex_Quarnel_setGyroTimestampOffset(h, big), kOk);
  EXPECT_EQ(s.gyro.hallOffset, 0);
  EXPECT_EQ(s.gyro.offset, big - 12000000);
  int64_t v = 0;
  EXPECT_EQ(kavex_Quarnel_getHallTimestampOffset(h, &v), kOk);
  EXPECT_EQ(v, big);
}

// The camera setters store the value and refuse once a frame's intake has begun.
TEST(Config, CameraSettersRefuseDuringAFramesIntake) {
  Engine e;
  ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[1], 3, 0), 0u);
  QuarnelHandle* h = &e.handle;
  ASSERT_EQ(kavex_Quarnel_start(h), kOk);
  Frame in(kW, kH, kFormats[1]), out(kW, kH, kFormats[1]);
  ImageData di = in.data(), dout = out.data();
  ASSERT_EQ(kavex_Quarnel_process(h, &dout, &di, nullptr, nullptr), kOk);
  ASSERT_EQ(kavex_Quarnel_addImageTimestamp(h, 1000), kOk);  // the intake of the next frame
  EXPECT_EQ(kavex_Quarnel_setFixLevel(h, 6), KAVEX_QUARNEL_ERROR_STATE);
  int32_t fix = 0;
  EXPECT_EQ(kavex_Quarnel_getFixLevel(h, &fix), kOk);
  EXPECT_EQ(fix, 6);
  EXPECT_EQ(kavex_Quarnel_setFrameRate(h, 25), KAVEX_QUARNEL_ERROR_STATE);
  // Noise-reduction levels are not camera settings.
  EXPECT_EQ(kavex_Quarnel_setTemporalLumaNRLevel(h, 3), kOk);
  ASSERT_EQ(kavex_Quarnel_process(h, &dout, &di, nullptr, nullptr), kOk);
  EXPECT_EQ(kavex_Quarnel_setFixLevel(h, 5), kOk);
}

}  // namespace

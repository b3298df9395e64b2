// Sensor samples from threads of their own: with the gyroscope on one thread and the
// accelerometer and hall sensor on another, each finishing a frame's samples before that frame's
// process call, the output is the one a single-thread feed gives; free-running sensor threads
// that race the frames are accepted without a failure.
#include <gtest/gtest.h>

#include "api/sensor_feed.h"

namespace {

using namespace kvx_api_test;

constexpr int32_t kW = kArm ? 96 : 160, kH = kArm ? 72 : 120;
constexpr int32_t kFrames = kArm ? 8 : 24;

enum class Feed { kCaller, kLockstep, kFreeRunning };

// The outputs of kFrames frames with the samples fed as `feed` says.
std::vector<std::vector<uint8_t>> run(int32_t engineMode, int32_t processingMode, Feed feed) {
  Rig rig;
  EXPECT_EQ(rig.init(kW, kH, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR, engineMode, processingMode, 2, 1,
                     kW - 16, kH - 12), 0u);
  EXPECT_EQ(rig.start(), 0u);
  const FrameSamples samples{rig.focal, rig.shake};
  const SceneStrip scene(kW, kH, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR);
  std::vector<std::vector<uint8_t>> out;
  std::unique_ptr<SensorThreads> threads;
  if (feed != Feed::kCaller)
    threads.reset(new SensorThreads(&rig.engine.handle, samples, feed == Feed::kLockstep));
  for (int64_t k = 0; k < kFrames; ++k) {
    scene.cut(rig.shake, k, &rig.input);
    EXPECT_EQ(kavex_Quarnel_addImageTimestamp(&rig.engine.handle, samples.ts(k)), 0u);
    if (threads) {
      EXPECT_EQ(threads->feed(k), 0u);
    } else {
      EXPECT_EQ(samples.gyro(&rig.engine.handle, k), 0u);
      EXPECT_EQ(samples.accelerometerAndHall(&rig.engine.handle, k), 0u);
    }
    ImageData in = rig.input.data(), o = rig.output.data();
    EXPECT_EQ(kavex_Quarnel_process(&rig.engine.handle, &o, &in, nullptr, nullptr), 0u) << k;
    out.push_back(rig.output.bytes);
  }
  threads.reset();
  EXPECT_EQ(kavex_Quarnel_finalize(&rig.engine.handle), 0u);
  return out;
}

struct Case {
  int32_t engineMode, processingMode;
};
const Case kCases[] = {{KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY, KAVEX_QUARNEL_PROCESS_FULL},
                       {KAVEX_QUARNEL_ENGINE_GYRO_AFFINE, KAVEX_QUARNEL_PROCESS_STABILIZE},
                       {KAVEX_QUARNEL_ENGINE_GYRO_ONLY, KAVEX_QUARNEL_PROCESS_FULL}};

TEST(SensorThreads, PerThreadStreamsGiveTheSingleThreadOutput) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "engine " << c.engineMode << " mode " << c.processingMode);
    const auto single = run(c.engineMode, c.processingMode, Feed::kCaller);
    const auto threaded = run(c.engineMode, c.processingMode, Feed::kLockstep);
    ASSERT_EQ(single.size(), threaded.size());
    for (size_t k = 0; k < single.size(); ++k) ASSERT_TRUE(single[k] == threaded[k]) << "frame " << k;
  }
}

TEST(SensorThreads, FreeRunningSensorThreadsAreAccepted) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "engine " << c.engineMode << " mode " << c.processingMode);
    EXPECT_EQ(run(c.engineMode, c.processingMode, Feed::kFreeRunning).size(), size_t(kFrames));
  }
}

}  // namespace

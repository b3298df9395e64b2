// Frame timestamps and sensor streams that a camera should not send, and what the interface
// makes of them (the results its header documents): timestamps out of order, duplicated, missing
// for a frame, given twice for one frame or far in the future, gyro samples with gaps of
// seconds, a camera pause, and a frame of another size without re-initialise. Each disturbance
// comes at one frame of a shaking sequence; every later frame must be processed, and the output
// must come back to that of the undisturbed sequence.
#include <gtest/gtest.h>

#include <functional>

#include "api/sensor_feed.h"

namespace {

using namespace kvx_api_test;

constexpr int32_t kW = kArm ? 96 : 160, kH = kArm ? 72 : 120;
constexpr int32_t kOw = kW * 4 / 5, kOh = kH * 4 / 5;
constexpr int64_t kAt = 10;                      // the disturbed frame
constexpr int64_t kFrames = kArm ? 24 : 110;     // frames of each sequence
constexpr int64_t kGapFrames = 60;               // two seconds without gyro samples
constexpr int64_t kPauseNs = 3000000000LL;       // a camera pause

// What one frame call gives: the timestamp's code, the process code, the frame counter after.
struct Codes {
  uint32_t ts = 0, process = 0;
  int32_t index = 0;
};

// How frame k is fed: its timestamp (or none), whether its gyro samples come, how far its
// samples and time are moved, and whether its input has the wrong size.
struct Feed {
  bool withTs = true, twice = false, gyro = true, wrongSize = false;
  int64_t ts = 0, shift = 0;
};

struct Sequence {
  Rig rig;
  FrameSamples samples{0, Shake{}};
  SceneStrip scene{kW, kH, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR};
  Frame small{kW / 2, kH / 2, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR};
  std::vector<std::vector<uint8_t>> out;
  std::vector<Codes> codes;

  Sequence(int32_t engineMode, const std::function<void(int64_t, Feed*)>& disturb) {
    rig.shake.pan = 0.0;
    samples.shake = rig.shake;
    EXPECT_EQ(rig.init(kW, kH, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR, engineMode,
                       KAVEX_QUARNEL_PROCESS_FULL, 2, 1, kOw, kOh), 0u);
    EXPECT_EQ(rig.start(), 0u);
    samples.focal = rig.focal;
    QuarnelHandle* h = &rig.engine.handle;
    for (int64_t k = 0; k < kFrames; ++k) {
      Feed f;
      f.ts = samples.ts(k);
      disturb(k, &f);
      scene.cut(rig.shake, k, &rig.input);
      Codes c;
      if (f.twice) {
        EXPECT_EQ(kavex_Quarnel_addImageTimestamp(h, f.ts - kFramePeriodNs / 2), 0u);
      }
      if (f.withTs) c.ts = kavex_Quarnel_addImageTimestamp(h, f.ts + f.shift);
      if (f.gyro) {
        EXPECT_EQ(samples.gyro(h, k, f.shift), 0u) << k;  // moved with the frame's time
      }
      ImageData in = f.wrongSize ? small.data() : rig.input.data(), o = rig.output.data();
      c.process = kavex_Quarnel_process(h, &o, &in, nullptr, nullptr);
      c.index = kavex_Quarnel_getCurrentFrameIndex(h);
      codes.push_back(c);
      out.push_back(rig.output.bytes);
    }
    EXPECT_EQ(kavex_Quarnel_finalize(h), 0u);
  }
};

struct Case {
  const char* name;
  std::function<void(int64_t, Feed*)> disturb;
  uint32_t tsCode, processCode;  // at the disturbed frame
  double psnr;                   // dB against the undisturbed output at the last frame, at least
};

const Case kCases[] = {
    {"one frame back", [](int64_t k, Feed* f) { if (k == kAt) f->ts -= 2 * kFramePeriodNs; }, 0, 0, 35},
    {"seconds back", [](int64_t k, Feed* f) { if (k == kAt) f->ts -= 5000000000LL; }, 0, 0, 35},
    {"duplicated", [](int64_t k, Feed* f) { if (k == kAt) f->ts -= kFramePeriodNs; }, 0, 0, 35},
    {"missing", [](int64_t k, Feed* f) { if (k == kAt) f->withTs = false; }, 0, 0, 35},
    {"given twice", [](int64_t k, Feed* f) { if (k == kAt) f->twice = true; }, KAVEX_QUARNEL_ERROR_STATE, 0, 35},
    {"far in the future", [](int64_t k, Feed* f) { if (k == kAt) f->ts += int64_t(1) << 50; }, 0, 0, 25},
    {"the largest time", [](int64_t k, Feed* f) { if (k == kAt) f->ts = INT64_MAX; }, 0, 0, 25},
    {"the smallest time", [](int64_t k, Feed* f) { if (k == kAt) f->ts = INT64_MIN; }, 0, 0, 25},
    {"gyro gap of seconds",
     [](int64_t k, Feed* f) { if (k >= kAt && k < kAt + kGapFrames) f->gyro = false; }, 0, 0, 25},
    {"camera pause", [](int64_t k, Feed* f) { if (k >= kAt) f->shift = kPauseNs; }, 0, 0, 25},
    {"another frame size",
     [](int64_t k, Feed* f) { if (k == kAt) f->wrongSize = true; }, 0, KAVEX_QUARNEL_ERROR_ARGUMENT, 35},
};

TEST(BadInput, EachDisturbanceHasItsResultAndTheFramesAfterItAreProcessed) {
  for (int32_t engineMode : {KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY, KAVEX_QUARNEL_ENGINE_GYRO_ONLY}) {
    const Sequence clean(engineMode, [](int64_t, Feed*) {});
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << "engine " << engineMode << ", " << c.name);
      const Sequence s(engineMode, c.disturb);
      EXPECT_EQ(s.codes[kAt].ts, c.tsCode);
      EXPECT_EQ(s.codes[kAt].process, c.processCode);
      const bool refused = c.processCode != 0;
      for (int64_t k = kAt + 1; k < kFrames; ++k) {
        // After a refused frame its timestamp still waits: the next one is refused and the next
        // frame takes the waiting time.
        EXPECT_EQ(s.codes[k].ts, refused && k == kAt + 1 ? KAVEX_QUARNEL_ERROR_STATE : 0u) << k;
        EXPECT_EQ(s.codes[k].process, 0u) << k;
        EXPECT_EQ(s.codes[k].index, int32_t(k + (refused ? 0 : 1))) << k;
      }
      if (!kArm) {
        const size_t n = size_t(kOw) * kOh, last = size_t(kFrames - 1);
        EXPECT_GE(psnr(s.out[last].data(), clean.out[last].data(), n), c.psnr);
      }
    }
  }
}

// Calls out of order: restarts before start are refused and leave start working; initialise over
// a slot that still holds a context is refused and leaves that context running.
TEST(BadInput, RestartsBeforeStartAndInitialiseOverALiveHandleAreRefused) {
  Rig rig;
  ASSERT_EQ(rig.init(kW, kH, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR, KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY,
                     KAVEX_QUARNEL_PROCESS_FULL), 0u);
  QuarnelHandle* h = &rig.engine.handle;
  EXPECT_EQ(kavex_Quarnel_restartCalmeria(h), KAVEX_QUARNEL_ERROR_STATE);
  EXPECT_EQ(kavex_Quarnel_restartHushgrain(h), KAVEX_QUARNEL_ERROR_STATE);
  ASSERT_EQ(rig.start(), 0u);
  ASSERT_EQ(rig.step(), 0u);
  QuarnelHandle live = rig.engine.handle;
  for (void* buffer : {static_cast<void*>(rig.engine.buffer.data() + 1), static_cast<void*>(rig.output.p0())}) {
    EXPECT_EQ(kavex_Quarnel_initialize(h, buffer, rig.engine.size, kW, kH, kW, kH,
                                       KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR, 3, 1),
              KAVEX_QUARNEL_ERROR_STATE);
    EXPECT_EQ(rig.engine.handle, live);
  }
  EXPECT_EQ(kavex_Quarnel_restartCalmeria(h), 0u);
  EXPECT_EQ(kavex_Quarnel_restartHushgrain(h), 0u);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(rig.step(), 0u);
  EXPECT_EQ(kavex_Quarnel_finalize(h), 0u);
}

}  // namespace

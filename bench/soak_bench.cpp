// Soak: 10,000 frames (KVX_SOAK_FRAMES) at 1280x720 NV12 in the full processing mode with the
// gyro-homography engine, the gyroscope fed from one thread and the accelerometer and hall sensor
// from another, each finishing a frame's samples before that frame's process call. Every call
// must succeed; the heap's used size is sampled every 100 frames and must not grow after the
// first frames; the first 300 frames must match a single-thread feed of the same samples byte
// for byte. Reported: ms per frame, the heap figures, the output digest.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "api/quarnel.h"
#include "api/sensor_feed.h"

namespace {

using namespace kvx_api_test;

constexpr int32_t kW = 1280, kH = 720;
const char* const kFormat = KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR;
constexpr int64_t kSampleEvery = 100;
constexpr int64_t kCompared = 300;  // frames checked against the single-thread feed

int64_t soakFrames() {
  const char* e = getenv("KVX_SOAK_FRAMES");
  return e ? std::atoll(e) : 10000;
}

struct Soak {
  Rig rig;
  SceneStrip scene{kW, kH, kFormat};
  FrameSamples samples{0, Shake{}};
  std::vector<uint32_t> heapUsed;  // every kSampleEvery frames
  std::vector<uint64_t> digests;   // running output digest after each frame
  uint32_t failure = 0, maxUsed = 0;
  int64_t failedFrame = -1;

  explicit Soak(bool threads, int64_t frames) {
    samples.shake.pan = 0.0;
    rig.shake = samples.shake;
    if ((failure = rig.init(kW, kH, kFormat, KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY,
                            KAVEX_QUARNEL_PROCESS_FULL, 4)) != 0 ||
        (failure = rig.start()) != 0)
      return;
    samples.focal = rig.focal;
    QuarnelHandle* h = &rig.engine.handle;
    std::unique_ptr<SensorThreads> feeders;
    if (threads) feeders.reset(new SensorThreads(h, samples, true));
    uint64_t digest = 1469598103934665603ull;
    for (int64_t k = 0; k < frames; ++k) {
      scene.cut(samples.shake, k, &rig.input);
      uint32_t r = kavex_Quarnel_addImageTimestamp(h, samples.ts(k));
      if (feeders) {
        r |= feeders->feed(k);
      } else {
        r |= samples.gyro(h, k) | samples.accelerometerAndHall(h, k);
      }
      ImageData in = rig.input.data(), out = rig.output.data();
      r |= kavex_Quarnel_process(h, &out, &in, nullptr, nullptr);
      if (r != 0) {
        failure = r, failedFrame = k;
        return;
      }
      digest = fnv1a(rig.output.bytes.data(), rig.output.bytes.size(), digest);
      digests.push_back(digest);
      if (k % kSampleEvery == 0) heapUsed.push_back(kvx_qnl_Heap2_getUsedSize(&rig.engine.ctx()->env.heap));
    }
    feeders.reset();
    maxUsed = kvx_qnl_Heap2_getMaxUsedSize(&rig.engine.ctx()->env.heap);
    failure = kavex_Quarnel_finalize(h);
  }
};

void BM_Soak720pFullModeSensorThreads(benchmark::State& state) {
  const int64_t frames = soakFrames();
  for (auto _ : state) {
    const int64_t t0 = kvx_qnl_Env_getTick(nullptr);
    Soak soak(true, frames);
    const double ms = (kvx_qnl_Env_getTick(nullptr) - t0) / 1e6;
    if (soak.failure != 0) {
      char msg[96];
      snprintf(msg, sizeof(msg), "failure 0x%08x at frame %lld", soak.failure, (long long)soak.failedFrame);
      state.SkipWithError(msg);
      return;
    }
    // No growth after the first frames: every sample from frame 100 on equals the one there.
    uint32_t first = soak.heapUsed.size() > 1 ? soak.heapUsed[1] : soak.heapUsed[0], peak = 0;
    int32_t grew = 0;
    for (size_t i = 1; i < soak.heapUsed.size(); ++i) {
      grew += soak.heapUsed[i] != first;
      peak = std::max(peak, soak.heapUsed[i]);
    }
    if (grew != 0) state.SkipWithError("the heap's used size changed after the first frames");
    const Soak single(false, std::min(frames, kCompared));
    const size_t n = std::min(single.digests.size(), soak.digests.size());
    if (single.failure != 0 || n == 0 || single.digests[n - 1] != soak.digests[n - 1])
      state.SkipWithError("the sensor threads' output differs from the single-thread feed");
    state.counters["frames"] = double(soak.digests.size());
    state.counters["ms_per_frame"] = ms / double(soak.digests.size());
    state.counters["heap_used_frame0"] = soak.heapUsed[0];
    state.counters["heap_used_frame100"] = first;
    state.counters["heap_used_peak_after100"] = peak;
    state.counters["heap_samples_changed"] = grew;
    state.counters["buffer_size"] = soak.rig.engine.size;
    state.counters["heap_max_used"] = soak.maxUsed;
    state.counters["compared_frames"] = double(n);
  }
}
BENCHMARK(BM_Soak720pFullModeSensorThreads)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

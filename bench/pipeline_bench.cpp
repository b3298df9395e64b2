// The whole frame pipeline through the public interface: ms per frame (p50, p99) and the time of
// each task T0..T7 (mean over the measured frames) at 720p, 1080p and 2160p, processing modes 0
// (full), 1 (stabilise only) and 3 (noise reduction only), on 1, 2, 4 and 8 workers. A YUV 4:2:0
// semi-planar shaky clip with its gyro trace, engine mode 3 (gyro and homography), set up as a
// camera framework does (the frame rate, so the default rolling-shutter readout is corrected).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "api/kavex_quarnel.h"
#include "api/quarnel.h"

namespace {

// Times the process call of an engine handle on synthetic frames that are drawn before the run.
// BM_Pipeline sizes a buffer, initialises the handle on it, applies the settings, starts it, and
// then passes a timestamp, eight gyro samples and an image for each frame. The clip is static, so
// repeated runs at one width reuse it. Args lists the sizes outermost, which keeps runs of equal
// width together and rebuilds the clip only when the width changes.
struct Clip {
  int32_t w, h;
  std::vector<std::vector<uint8_t>> frames;
  Clip(int32_t width, int32_t height, int32_t n) : w(width), h(height) {
    for (int32_t f = 0; f < n; ++f) {
      // Filling with 128 leaves the chroma neutral, since the loops below write luma only. That
      // luma stays between 68 and 204, so the cast to a byte cannot wrap.
      std::vector<uint8_t> img(size_t(w) * h * 3 / 2, 128);
      const double dx = 3 * std::sin(f * 2.1), dy = 2 * std::cos(f * 2.7);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          img[size_t(y) * w + x] = (uint8_t)(128 + 60 * std::sin((x + dx) * 0.05) *
                                                      std::cos((y + dy) * 0.04) +
                                             ((x * 7 + y * 13 + f * 31) % 17));
      frames.push_back(std::move(img));
    }
  }
};

void BM_Pipeline(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  const int32_t mode = int32_t(state.range(2)), workers = int32_t(state.range(3));
  static Clip* clip = nullptr;
  if (clip == nullptr || clip->w != w) {
    delete clip;
    clip = new Clip(w, h, 8);
  }
  // The output keeps nine tenths of each side, and clearing the lowest bit keeps it even for 4:2:0
  // chroma: 1280x720 gives 1152x648.
  const int32_t ow = w * 9 / 10 & ~1, oh = h * 9 / 10 & ~1;
  const uint32_t size = kavex_Quarnel_getBufferSize(w, h, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR, 3,
                                                    0, mode);
  std::vector<uint8_t> buffer(size);
  QuarnelHandle hd = nullptr;
  if (kavex_Quarnel_initialize(&hd, buffer.data(), size, w, h, ow, oh,
                               KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR, 3, 1) != 0 ||
      kavex_Quarnel_setMode(&hd, mode) != 0 || kavex_Quarnel_setCoreSetting(&hd, workers, 0) != 0 ||
      kavex_Quarnel_setFrameRate(&hd, 30) != 0 || kavex_Quarnel_start(&hd) != 0) {
    state.SkipWithError("start failed");
    return;
  }
  const bool nr = mode == KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION;
  // In noise-reduction mode the output has the input's size; the other modes write the cropped
  // size.
  std::vector<uint8_t> out(size_t(nr ? w : ow) * (nr ? h : oh) * 3 / 2);
  ImageData o = {nr ? w : ow, nr ? h : oh, out.data(), out.data() + size_t(nr ? w : ow) * (nr ? h : oh), nullptr};
  std::vector<double> ms;
  double task[8] = {0};
  int64_t f = 0;
  for (auto _ : state) {
    // The frames repeat after eight, but f and so the timestamps keep rising.
    std::vector<uint8_t>& img = clip->frames[f % clip->frames.size()];
    ImageData in = {w, h, img.data(), img.data() + size_t(w) * h, nullptr};
    const int64_t ts = f * 33333333;
    kavex_Quarnel_addImageTimestamp(&hd, ts);
    for (int32_t i = 0; i < 8; ++i)
      kavex_Quarnel_addGyroData(&hd, 0.02 * std::sin(f + i * 0.1), 0.01, 0, ts - 33333333 + i * 4166666);
    // Only process lies between the two clock reads; the benchmark's own time also includes the
    // feeding above.
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t r = kavex_Quarnel_process(&hd, &o, &in, nullptr, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    if (r != 0) {
      state.SkipWithError("process failed");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // The engine's task stamps are divided by 1e6 to add up as milliseconds, and only for frames
    // that succeeded, so ms.size() is the right divisor for the means.
    for (int32_t t = 0; t < 8; ++t)
      task[t] += (hd->taskEnd[t] - hd->taskStart[t]) / 1e6;
    ++f;
  }
  kavex_Quarnel_finalize(&hd);
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  // The index is capped at the last element: 200 samples give index 198, and 10 samples give 9,
  // the slowest.
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  static const char* const kNames[8] = {"T0_ms", "T1_ms", "T2_ms", "T3_ms",
                                        "T4_ms", "T5_ms", "T6_ms", "T7_ms"};
  for (int32_t t = 0; t < 8; ++t) state.counters[kNames[t]] = task[t] / ms.size();
}

void Args(benchmark::internal::Benchmark* b) {
  const int32_t sizes[3][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
  for (const auto& s : sizes)
    for (int32_t mode : {0, 1, 3})
      for (int32_t workers : {1, 2, 4, 8}) b->Args({s[0], s[1], mode, workers});
}

BENCHMARK(BM_Pipeline)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

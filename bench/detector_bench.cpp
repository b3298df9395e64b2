// The motion detector's addImage on 1280x720, 1920x1080 and 3840x2160 luma frames with the
// settings the stabilisation engine uses per quality level (shrink ratio from the longer side,
// point budget, sensitivity, 5x5 blocks, half search 2, window 3, homography model, three
// frames), inline and on 1, 2, 4 and 8 Pel workers; against OpenCV's goodFeaturesToTrack +
// calcOpticalFlowPyrLK + findHomography on the same frames at the same thread counts, full size
// and reduced as the detector reduces them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "detect/detector.h"

namespace {

constexpr int kFrames = 6;

// A textured scene (value noise of several octaves) and kFrames views of it, each moved and
// turned a little against the last.
std::vector<cv::Mat> frames(int w, int h) {
  cv::RNG rng(11);
  cv::Mat acc = cv::Mat::zeros(h + 64, w + 64, CV_32F);
  float amp = 1.0f;
  for (int s = 64; s >= 2; s /= 2, amp *= 0.7f) {
    cv::Mat small((h + 64) / s + 2, (w + 64) / s + 2, CV_32F), big;
    rng.fill(small, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::resize(small, big, cv::Size(w + 64, h + 64), 0, 0, cv::INTER_LINEAR);
    acc += big * amp;
  }
  cv::Mat scene;
  cv::normalize(acc, acc, 10, 245, cv::NORM_MINMAX);
  acc.convertTo(scene, CV_8U);
  std::vector<cv::Mat> out;
  for (int k = 0; k < kFrames; ++k) {
    const double a = 0.002 * k, s = w / 640.0;
    cv::Mat m = (cv::Mat_<double>(2, 3) << std::cos(a), -std::sin(a), -32 + 1.3 * s * k, std::sin(a),
                 std::cos(a), -32 - 0.8 * s * k);
    cv::Mat f;
    cv::warpAffine(scene, f, m, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    out.push_back(f);
  }
  return out;
}

struct Rig {
  std::vector<uint8_t> buf;
  Env env;
  std::unique_ptr<Pel> pel{new Pel};
  bool started = false;
  MvecDetectMulti2 det;
  std::vector<Image> images;
  Rig(int w, int h, int quality, int workers, const std::vector<cv::Mat>& views) {
    const int32_t ratio = std::max(1, std::max(w, h) / (quality == 2 ? 320 : 640));
    const int32_t maxFeat = quality == 1 ? 128 : 192;
    const int32_t size = kvx_qnl_MvecDetectMulti2_getBufferSize(w, h, 3, ratio, maxFeat);
    buf.resize(size_t(size) + (1u << 20));
    kvx_qnl_construct_Env(&env, buf.data(), uint32_t(buf.size()));
    kvx_qnl_construct_Pel(pel.get(), &env);
    if (workers > 0) {
      pel->params.numWorkers = workers;
      started = kvx_qnl_Pel_init(pel.get()) == KVX_QNL_OK;
    }
    kvx_qnl_construct_MvecDetectMulti2(&det, &env);
    kvx_qnl_MvecDetectMulti2_setShrinkRatio(&det, ratio);
    kvx_qnl_MvecDetectMulti2_setMaxFeatPntsNum(&det, maxFeat);
    kvx_qnl_MvecDetectMulti2_setReliabilitySensitivity(&det, quality == 2 ? 0.2 : 0.6);
    kvx_qnl_MvecDetectMulti2_setHalfSearchSize(&det, 2);
    kvx_qnl_MvecDetectMulti2_setHalfBlockMatchSize(&det, 2);
    kvx_qnl_MvecDetectMulti2_setFeatPntWindowSize(&det, 3);
    kvx_qnl_MvecDetectMulti2_setDof(&det, 8);
    kvx_qnl_MvecDetectMulti2_setCoarsestPixsNum(&det, 600);
    kvx_qnl_MvecDetectMulti2_setPel(&det, started ? pel.get() : nullptr);
    kvx_qnl_MvecDetectMulti2_init(&det, w, h, 3);
    images.resize(views.size());
    for (size_t k = 0; k < views.size(); ++k) {
      kvx_qnl_construct_Image(&images[k], nullptr);
      ImagePlanes1 planes = {const_cast<uint8_t*>(views[k].ptr<uint8_t>(0)), int32_t(views[k].step[0])};
      kvx_qnl_Image_initWithPitch(&images[k], w, h, &planes, KVX_QNL_FORMAT_UINT8);
    }
  }
  ~Rig() {
    kvx_qnl_destruct_MvecDetectMulti2(&det);
    kvx_qnl_destruct_Pel(pel.get());
    kvx_qnl_destruct_Env(&env);
  }
};

const std::vector<cv::Mat>& viewsOf(int w, int h) {
  static std::vector<std::pair<int, std::vector<cv::Mat>>> cache;
  for (auto& e : cache)
    if (e.first == w) return e.second;
  cache.emplace_back(w, frames(w, h));
  return cache.back().second;
}

// Arguments: width, height, quality, workers (0 = inline).
void BM_DetectorAddImage(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const auto& views = viewsOf(w, h);
  Rig rig(w, h, int(state.range(2)), int(state.range(3)), views);
  size_t k = 0;
  uint32_t failures = 0;
  for (auto _ : state) {
    if (kvx_qnl_MvecDetectMulti2_addImage(&rig.det, &rig.images[k]) != KVX_QNL_OK) {
      state.SkipWithError("addImage failed");
      break;
    }
    uint32_t code = 0;
    kvx_qnl_MvecDetectMulti2_getFailureCode(&rig.det, &code);
    failures += code != 0;
    k = (k + 1) % rig.images.size();
  }
  state.counters["failed_frames"] = failures;
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The frames reduced by the detector's shrink ratio of the quality (area average, untimed).
std::vector<cv::Mat> shrunk(const std::vector<cv::Mat>& views, int quality) {
  const int w = views[0].cols, h = views[0].rows;
  const int ratio = std::max(1, std::max(w, h) / (quality == 2 ? 320 : 640));
  std::vector<cv::Mat> out(views.size());
  for (size_t k = 0; k < views.size(); ++k)
    cv::resize(views[k], out[k], cv::Size(w / ratio, h / ratio), 0, 0, cv::INTER_AREA);
  return out;
}

// The OpenCV pipeline of a sparse tracker: corners of the previous frame, pyramidal
// Lucas-Kanade flow into the current one, a RANSAC homography. Arguments: width, height,
// quality (point budget), threads, and 1 to run on the frames reduced as the detector reduces
// them (0: full frames).
void BM_OpenCvTrackHomography(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const std::vector<cv::Mat> views =
      state.range(4) ? shrunk(viewsOf(w, h), int(state.range(2))) : viewsOf(w, h);
  const int maxFeat = state.range(2) == 1 ? 128 : 192;
  const int threads = std::max(1, int(state.range(3)));
  const int before = cv::getNumThreads();
  cv::setNumThreads(threads);
  size_t k = 1;
  for (auto _ : state) {
    const cv::Mat& prev = views[k - 1];
    const cv::Mat& cur = views[k];
    std::vector<cv::Point2f> p0, p1;
    cv::goodFeaturesToTrack(prev, p0, maxFeat, 0.01, 8);
    std::vector<uint8_t> status;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(prev, cur, p0, p1, status, err);
    std::vector<cv::Point2f> a, b;
    for (size_t i = 0; i < status.size(); ++i)
      if (status[i]) {
        a.push_back(p0[i]);
        b.push_back(p1[i]);
      }
    cv::Mat H = a.size() >= 4 ? cv::findHomography(a, b, cv::RANSAC, 3.0) : cv::Mat();
    benchmark::DoNotOptimize(H.data);
    k = k + 1 < views.size() ? k + 1 : 1;
  }
  cv::setNumThreads(before);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void sizes(benchmark::internal::Benchmark* b) {
  const int dims[3][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
  for (const auto& d : dims)
    for (int q = 0; q < 3; ++q)
      for (int workers : {0, 1, 2, 4, 8}) b->Args({d[0], d[1], q, workers});
}

void referenceSizes(benchmark::internal::Benchmark* b) {
  const int dims[3][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
  for (const auto& d : dims)
    for (int q = 0; q < 3; ++q)
      for (int threads : {1, 2, 4, 8})
        for (int reduced : {1, 0}) b->Args({d[0], d[1], q, threads, reduced});
}

BENCHMARK(BM_DetectorAddImage)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvTrackHomography)->Apply(referenceSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

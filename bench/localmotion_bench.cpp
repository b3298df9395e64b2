// Local-motion estimation per frame (add image + motion + process) at 1080p and 4K, in the
// calling thread and on 1, 2, 4 and 8 Pel workers, with the frame pipeline's parameters and with
// the table defaults; beside it OpenCV's DIS optical flow (ultrafast preset) on the same frames,
// at full resolution and at the estimator's finest level, on as many OpenCV threads.
//
// Frames: a smooth random texture panning 3 pixels a frame, with a patch of another texture
// moving 12 pixels a frame of its own, as NV21.
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "image/image.h"
#include "image/imageformat.h"
#include "render/localmotion.h"

namespace {

const int kFrames = 4;

struct Sequence {
  int w, h;
  std::vector<cv::Mat> luma;  // full-resolution luma per frame
  std::vector<std::vector<uint8_t>> nv21;
  std::vector<Image> images;
};

cv::Mat texture(int w, int h, uint64_t seed, double sigma) {
  cv::Mat noise(h, w, CV_8U), out;
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, out, cv::Size(0, 0), sigma);
  cv::normalize(out, out, 20, 235, cv::NORM_MINMAX);
  return out;
}

const Sequence& sequence(int w, int h) {
  static std::unique_ptr<Sequence> cache[2];
  std::unique_ptr<Sequence>& s = cache[w > 1920 ? 1 : 0];
  if (s) return *s;
  s.reset(new Sequence{w, h, {}, {}, {}});
  const int pan = 3, speed = 12, margin = pan * kFrames + 8;
  cv::Mat scene = texture(w + 2 * margin, h + 2 * margin, 1, 2.5);
  cv::Mat patch = texture(w / 4, h / 4, 2, 2.0);
  ImageSizes sz;
  kvx_qnl_ImageFormat_computeSizes(w, h, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, &sz);
  for (int c = 0; c < kFrames; ++c) {
    cv::Mat frame = scene(cv::Rect(margin + pan * c, margin, w, h)).clone();
    patch.copyTo(frame(cv::Rect(w / 3 + speed * c, h / 3, patch.cols, patch.rows)));
    s->luma.push_back(frame);
    std::vector<uint8_t> data(size_t(sz.total), 128);
    for (int y = 0; y < h; ++y)
      std::memcpy(data.data() + size_t(y) * sz.pitch[0], frame.ptr(y), size_t(w));
    s->nv21.push_back(std::move(data));
  }
  for (int c = 0; c < kFrames; ++c) {
    Image img;
    kvx_qnl_construct_Image(&img, nullptr);
    uint8_t* planes[2] = {s->nv21[c].data(), s->nv21[c].data() + sz.bytes[0]};
    kvx_qnl_Image_init(&img, w, h, planes, KVX_QNL_FORMAT_YVU420_SEMIPLANAR);
    s->images.push_back(img);
  }
  return *s;
}

void pipelineValues(LocalMotion* lm) {
  kvx_qnl_LocalMotion_setFinestSize(lm, 240);
  kvx_qnl_LocalMotion_setCoarsestSize(lm, 64);
  kvx_qnl_LocalMotion_setMaxIteration(lm, 1);
  kvx_qnl_LocalMotion_setSearchResolution(lm, 32768);
  kvx_qnl_LocalMotion_setStepNum(lm, 1);
  kvx_qnl_LocalMotion_setBlockMatchSize(lm, 7);
  kvx_qnl_LocalMotion_setLinearSpringCoeff(lm, 256);
  kvx_qnl_LocalMotion_setQuadraticSpringCoeff(lm, 32);
  kvx_qnl_LocalMotion_setStickToGlobalCoeff(lm, 256);
  kvx_qnl_LocalMotion_setFrictionCoeff(lm, 512);
  kvx_qnl_LocalMotion_setSearchNum(lm, 8);
  kvx_qnl_LocalMotion_setShrinkAccuracy(lm, 1);
}

// range(0): 1920 or 3840 wide; range(1): Pel workers (0: the calling thread); range(2): 0 the
// pipeline's parameters, 1 the table defaults.
void BM_LocalMotion(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 9 / 16, workers = int(state.range(1));
  const Sequence& seq = sequence(w, h);
  std::vector<uint8_t> heap(size_t(96) << 20);
  Env env;
  kvx_qnl_construct_Env(&env, heap.data(), uint32_t(heap.size()));
  std::unique_ptr<Pel> pel;
  if (workers > 0) {
    pel.reset(new Pel);
    kvx_qnl_construct_Pel(pel.get(), &env);
    pel->params.numWorkers = workers;
    if (kvx_qnl_Pel_init(pel.get()) != KVX_QNL_OK) state.SkipWithError("Pel init failed");
  }
  std::unique_ptr<LocalMotion> lm(new LocalMotion);
  kvx_qnl_construct_LocalMotion(lm.get(), &env);
  if (state.range(2) == 0) pipelineValues(lm.get());
  kvx_qnl_LocalMotion_setPel(lm.get(), pel.get());
  if (kvx_qnl_LocalMotion_init(lm.get(), w, h, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 2, 2) !=
      KVX_QNL_OK)
    state.SkipWithError("init failed");
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h02 = -3.0;  // the pan
  int c = 0;
  for (auto _ : state) {
    KvxResult r = kvx_qnl_LocalMotion_addImage(lm.get(), &seq.images[c % kFrames]);
    r |= kvx_qnl_LocalMotion_addMvec8Real(lm.get(), &H);
    r |= kvx_qnl_LocalMotion_process(lm.get());
    if (r != KVX_QNL_OK) state.SkipWithError("process failed");
    ++c;
  }
  kvx_qnl_destruct_LocalMotion(lm.get());
  if (pel) kvx_qnl_destruct_Pel(pel.get());
  kvx_qnl_destruct_Env(&env);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalMotion)
    ->ArgsProduct({{1920, 3840}, {0, 1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): width; range(1): OpenCV threads; range(2): 0 full resolution, 1 the estimator's
// finest level (the long side reduced to 240 by area averaging).
void BM_OpenCvDis(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 9 / 16;
  const Sequence& seq = sequence(w, h);
  cv::setNumThreads(int(state.range(1)));
  std::vector<cv::Mat> frames;
  for (const cv::Mat& f : seq.luma) {
    if (state.range(2) == 0) {
      frames.push_back(f);
    } else {
      const int r = w / 240;
      cv::Mat small;
      cv::resize(f, small, cv::Size(((w / r) & ~1), ((h / r) & ~1)), 0, 0, cv::INTER_AREA);
      frames.push_back(small);
    }
  }
  cv::Ptr<cv::DISOpticalFlow> dis =
      cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST);
  cv::Mat flow;
  int c = 0;
  for (auto _ : state) {
    dis->calc(frames[c % kFrames], frames[(c + 1) % kFrames], flow);
    benchmark::ClobberMemory();
    ++c;
  }
  cv::setNumThreads(-1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenCvDis)
    ->ArgsProduct({{1920, 3840}, {1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

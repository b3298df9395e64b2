// Blurs of a 1920x1080 8-bit plane on 1 and 4 Pel workers: the 7x7 blur, the general Gaussian
// blur (sigma 3, transposing passes), the pyramid blur (sigma 12) and the 5x5 and 101x101 box
// blurs (the second divides its sums exactly, floor(1024 / 101) being too coarse), against
// OpenCV's GaussianBlur and blur with replicated borders (on as many OpenCV threads).
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "image/image.h"
#include "imageproc/boxblur.h"
#include "imageproc/gauss7x7.h"
#include "imageproc/gaussblur.h"
#include "imageproc/imageproc2.h"

namespace {

const int kW = 1920, kH = 1080;

struct Plane {
  Plane() : data(size_t(kW) * kH) {
    std::mt19937 rng(1);
    for (auto& b : data) b = uint8_t(rng());
    kvx_qnl_construct_Image(&img, nullptr);
    ImagePlanes1 pl = {data.data(), kW};
    kvx_qnl_Image_initWithPitch(&img, kW, kH, &pl, KVX_QNL_FORMAT_UINT8);
  }
  std::vector<uint8_t> data;
  Image img;
};

// An ImageProc2 with its heap and, for more than one worker, a started Pel.
struct Rig {
  explicit Rig(int workers) : buf(64u << 20), pel(new Pel) {
    kvx_qnl_construct_Env(&env, buf.data(), uint32_t(buf.size()));
    kvx_qnl_construct_ImageProc2(&ip, &env);
    kvx_qnl_construct_Pel(pel.get(), &env);
    if (workers > 1) {
      pel->params.numWorkers = workers;
      kvx_qnl_Pel_init(pel.get());
      kvx_qnl_ImageProc2_setPel(&ip, pel.get());
    }
  }
  ~Rig() {
    kvx_qnl_destruct_Pel(pel.get());
    kvx_qnl_destruct_Env(&env);
  }
  std::vector<uint8_t> buf;
  Env env;
  std::unique_ptr<Pel> pel;
  ImageProc2 ip;
};

enum Which { kGauss7, kGauss3, kPyramid12, kBox5, kBox101 };

void BM_Ours(benchmark::State& st) {
  Rig rig(int(st.range(1)));
  Plane src, dst;
  for (auto _ : st) {
    KvxResult r = 0;
    switch (Which(st.range(0))) {
      case kGauss7: r = kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&rig.ip, &dst.img, &src.img, 1.5); break;
      case kGauss3: r = kvx_qnl_ImageProc2_gaussBlur(&rig.ip, &dst.img, &src.img, 3.0); break;
      case kPyramid12: r = kvx_qnl_ImageProc2_pgaussBlur(&rig.ip, &dst.img, &src.img, 12.0); break;
      case kBox5: r = kvx_qnl_ImageProc2_boxBlur(&rig.ip, &dst.img, &src.img, 5); break;
      case kBox101: r = kvx_qnl_ImageProc2_boxBlur(&rig.ip, &dst.img, &src.img, 101); break;
    }
    if (r != KVX_QNL_OK) st.SkipWithError("operation failed");
    benchmark::DoNotOptimize(dst.data.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * kW * kH);
}
BENCHMARK(BM_Ours)->ArgNames({"op", "workers"})->ArgsProduct({{kGauss7, kGauss3, kPyramid12, kBox5, kBox101}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

void BM_OpenCv(benchmark::State& st) {
  cv::setNumThreads(int(st.range(1)));
  Plane src, dst;
  cv::Mat s(kH, kW, CV_8UC1, src.data.data()), d(kH, kW, CV_8UC1, dst.data.data());
  for (auto _ : st) {
    switch (Which(st.range(0))) {
      case kGauss7: cv::GaussianBlur(s, d, cv::Size(5, 5), 1.5, 1.5, cv::BORDER_REPLICATE); break;
      case kGauss3: cv::GaussianBlur(s, d, cv::Size(0, 0), 3.0, 3.0, cv::BORDER_REPLICATE); break;
      case kPyramid12: cv::GaussianBlur(s, d, cv::Size(0, 0), 12.0, 12.0, cv::BORDER_REPLICATE); break;
      case kBox5: cv::blur(s, d, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE); break;
      case kBox101: cv::blur(s, d, cv::Size(101, 101), cv::Point(-1, -1), cv::BORDER_REPLICATE); break;
    }
    benchmark::DoNotOptimize(dst.data.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * kW * kH);
}
BENCHMARK(BM_OpenCv)->ArgNames({"op", "threads"})->ArgsProduct({{kGauss7, kGauss3, kPyramid12, kBox5, kBox101}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

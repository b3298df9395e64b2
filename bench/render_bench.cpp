// Rendering a stabilised 1920x1080 frame (NV21, I420, UINT8) through the engine's mesh (cells of
// 64) with a small rotation, on the calling thread and on 4 Pel workers, against OpenCV's
// bilinear affine warp of the luma plane.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "image/image.h"
#include "image/imageformat.h"
#include "render/renderer2.h"

namespace {

// Renders one random frame again and again through a fixed transform, once with the engine's
// Renderer2 and once with OpenCV. Both benchmarks take their source from Frame and their matrix
// from rotation, so they sample the same geometry. BM_Render builds Env, then the optional Pel,
// then the renderer, and tears them down in reverse.
const int kW = 1920, kH = 1080;

struct Frame {
  // The fixed seed gives each run the same bytes. img receives pointers into data, so data has to
  // live as long as img is used.
  Frame(ImageFormat f) {
    ImageSizes s;
    kvx_qnl_ImageFormat_computeSizes(kW, kH, f, &s);
    data.resize(size_t(s.total));
    std::mt19937 rng(7);
    for (auto& b : data) b = uint8_t(rng());
    kvx_qnl_construct_Image(&img, nullptr);
    uint8_t* planes[3] = {data.data(), data.data() + s.bytes[0], data.data() + s.bytes[0] + s.bytes[1]};
    // A single-plane format passes the plane's own address, the others the array of plane
    // addresses.
    kvx_qnl_Image_init(&img, kW, kH, s.planes == 1 ? static_cast<void*>(planes[0]) : planes, f);
  }
  std::vector<uint8_t> data;
  Image img;
};

void rotation(Mvec8Real* H) {
  kvx_qnl_Mvec8Real_setIdentity(H);
  // The corners map inside the frame: (0, 0) goes to (57.6, 32.4) and (1919, 1079) to about (1870,
  // 1076). As the map is affine, no sample falls outside the source.
  double a = 0.01, s = 0.95;
  H->h00 = std::cos(a) * s;
  H->h01 = -std::sin(a) * s;
  H->h10 = std::sin(a) * s;
  H->h11 = std::cos(a) * s;
  H->h02 = kW * 0.03;
  H->h12 = kH * 0.03;
}

void BM_Render(benchmark::State& state) {
  ImageFormat f = ImageFormat(state.range(0));
  int workers = int(state.range(1));
  std::vector<uint8_t> heap(16u << 20);
  Env env;
  kvx_qnl_construct_Env(&env, heap.data(), uint32_t(heap.size()));
  // With 0 workers this stays null, and the renderer is initialised without a Pel.
  std::unique_ptr<Pel> pel;
  if (workers > 0) {
    pel.reset(new Pel);
    kvx_qnl_construct_Pel(pel.get(), &env);
    pel->params.numWorkers = workers;
    kvx_qnl_Pel_init(pel.get());
  }
  Frame src(f), dst(f);
  Renderer2 r2;
  kvx_qnl_construct_Renderer2(&r2, &env);
  kvx_qnl_Renderer2_initWithPel(&r2, pel.get());
  Mvec8Real H;
  rotation(&H);
  for (auto _ : state) {
    kvx_qnl_Renderer2_renderWithMvec8Real(&r2, &dst.img, &src.img, &H);
    benchmark::ClobberMemory();
  }
  kvx_qnl_destruct_Renderer2(&r2);
  if (pel) kvx_qnl_destruct_Pel(pel.get());
  kvx_qnl_destruct_Env(&env);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Render)->ArgsProduct({{27, 26, 60}, {0, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvWarpLuma(benchmark::State& state) {
  cv::setNumThreads(int(state.range(0)));
  Frame src(60);
  // No row step is given, so OpenCV takes the rows as kW bytes apart. d starts empty; the first
  // warp allocates it and later ones reuse it.
  cv::Mat s(kH, kW, CV_8UC1, src.img.p0), d;
  Mvec8Real H;
  rotation(&H);
  cv::Mat M = (cv::Mat_<double>(2, 3) << H.h00, H.h01, H.h02, H.h10, H.h11, H.h12);
  for (auto _ : state) {
    // WARP_INVERSE_MAP makes OpenCV use M directly as the map from output to source; without the
    // flag it would invert M first.
    cv::warpAffine(s, d, M, cv::Size(kW, kH), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_OpenCvWarpLuma)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The denoisers on one frame: the guided filter on 1280 x 720 luma, the chroma denoiser on a
// 1280 x 720 4:2:0 frame, and the 8-bit box blur, inline and on a Pel of four workers.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "denoise/guidedfilter.h"
#include "denoise/hushgrain.h"
#include "denoise/runningsum.h"
#include "image/image.h"
#include "image/imageformat.h"

namespace {

struct BenchEnv {
  std::vector<uint8_t> buf = std::vector<uint8_t>(32u << 20);
  Env env;
  BenchEnv() { kvx_qnl_construct_Env(&env, buf.data(), (uint32_t)buf.size()); }
  ~BenchEnv() { kvx_qnl_destruct_Env(&env); }
};

// A started Pel of `workers` workers, or none for 0.
struct BenchPel {
  BenchEnv e;
  std::unique_ptr<Pel> pel;
  explicit BenchPel(int workers) {
    if (workers <= 0) return;
    pel.reset(new Pel);
    kvx_qnl_construct_Pel(pel.get(), &e.env);
    pel->params.numWorkers = workers;
    kvx_qnl_Pel_init(pel.get());
  }
  ~BenchPel() {
    if (pel) kvx_qnl_destruct_Pel(pel.get());
  }
  Pel* get() { return pel.get(); }
};

void fill(Image* img, ImageFormat f) {
  int32_t n = kvx_qnl_Image_getSize(img->width, img->height, f, KVX_QNL_SIZE_TOTAL);
  uint32_t s = 12345;
  for (int32_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    img->p0[i] = (uint8_t)(120 + ((s >> 16) & 15) + (i % 640 > 320 ? 60 : 0));
  }
}

void BM_GuidedFilter_TwoStepLite(benchmark::State& state) {
  BenchPel p((int)state.range(0));
  BenchEnv e;
  Image img;
  kvx_qnl_construct_Image(&img, &e.env);
  kvx_qnl_Image_init(&img, 1280, 720, nullptr, KVX_QNL_FORMAT_UINT8);
  fill(&img, KVX_QNL_FORMAT_UINT8);
  GuidedFilter gf;
  kvx_qnl_construct_GuidedFilter(&gf, &e.env);
  GuidedFilterParam param;
  kvx_qnl_GuidedFilterParam_setDefault(&param);
  kvx_qnl_GuidedFilter_init(&gf, 1280, 720, &param);
  kvx_qnl_GuidedFilter_setPel(&gf, p.get());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kvx_qnl_GuidedFilter_execute_two_step_lite(&gf, nullptr, &img, 250.0f, 50.0f, 65));
  state.counters["heap"] = (double)kvx_qnl_GuidedFilter_getBufferSize(1280, 720, 0, &param);
  kvx_qnl_destruct_GuidedFilter(&gf);
  kvx_qnl_destruct_Image(&img);
}
BENCHMARK(BM_GuidedFilter_TwoStepLite)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Hushgrain_ReduceNoise420(benchmark::State& state) {
  BenchPel p((int)state.range(0));
  BenchEnv e;
  Image img;
  kvx_qnl_construct_Image(&img, &e.env);
  kvx_qnl_Image_init(&img, 1280, 720, nullptr, KVX_QNL_FORMAT_YUV420_PLANAR);
  fill(&img, KVX_QNL_FORMAT_YUV420_PLANAR);
  Hushgrain hg;
  kvx_qnl_construct_Hushgrain(&hg, &e.env);
  kvx_qnl_Hushgrain_init(&hg);
  hg.level = 4;
  hg.pel = p.get();
  for (auto _ : state) benchmark::DoNotOptimize(kvx_qnl_Hushgrain_reduceNoise(&hg, &img));
  kvx_qnl_destruct_Hushgrain(&hg);
  kvx_qnl_destruct_Image(&img);
}
BENCHMARK(BM_Hushgrain_ReduceNoise420)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_BoxBlurU8(benchmark::State& state) {
  BenchPel p((int)state.range(0));
  BenchEnv e;
  Image src, tmp, dst, scratch;
  Image* all[] = {&src, &tmp, &dst, &scratch};
  for (Image* i : all) kvx_qnl_construct_Image(i, &e.env);
  kvx_qnl_Image_init(&src, 1280, 720, nullptr, KVX_QNL_FORMAT_UINT8);
  kvx_qnl_Image_init(&tmp, 1280, 720, nullptr, KVX_QNL_FORMAT_UINT8);
  kvx_qnl_Image_init(&dst, 1280, 720, nullptr, KVX_QNL_FORMAT_UINT8);
  kvx_qnl_Image_init(&scratch, 1280, 1, nullptr, KVX_QNL_FORMAT_UINT16);
  fill(&src, KVX_QNL_FORMAT_UINT8);
  for (auto _ : state)
    benchmark::DoNotOptimize(kvx_qnl_box_blur_u8(&dst, &src, &tmp, &scratch, 9, 9, p.get()));
  for (Image* i : all) kvx_qnl_destruct_Image(i);
}
BENCHMARK(BM_BoxBlurU8)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

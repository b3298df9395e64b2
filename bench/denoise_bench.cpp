// The denoisers on one frame: the guided filter on 1280 x 720 luma, the chroma denoiser on a
// 1280 x 720 4:2:0 frame, and the 8-bit box blur, inline and on a Pel of four workers; every
// guided-filter form on 1920 x 1080 luma on one, four and eight workers, next to OpenCV's guided
// filter and bilateral filter on as many threads; the 1080p window sums next to OpenCV's box filter.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "denoise/guidedfilter.h"
#include "denoise/guidedfilterrow.h"
#include "denoise/hushgrain.h"
#include "denoise/runningsum.h"
#include "denoise/runningsumrow.h"
#include "image/image.h"
#include "image/imageformat.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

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

// A filled w x h luma frame and an OpenCV header over it, OpenCV on `threads` threads while it
// lives.
struct CvLuma {
  BenchEnv e;
  Image img;
  cv::Mat mat;
  CvLuma(int32_t w, int32_t h, int threads) {
    cv::setNumThreads(threads);
    kvx_qnl_construct_Image(&img, &e.env);
    kvx_qnl_Image_init(&img, w, h, nullptr, KVX_QNL_FORMAT_UINT8);
    fill(&img, KVX_QNL_FORMAT_UINT8);
    mat = cv::Mat(h, w, CV_8UC1, img.p0, (size_t)img.pitch0);
  }
  ~CvLuma() {
    cv::setNumThreads(-1);
    kvx_qnl_destruct_Image(&img);
  }
};

// A w x h luma frame and a guided filter for it (blocks of 4 x 4) on the Pel.
struct BenchGuided {
  BenchEnv e;
  Image img;
  GuidedFilter gf;
  GuidedFilterParam param;
  int32_t w, h;
  BenchGuided(int32_t w_, int32_t h_, Pel* pel) : w(w_), h(h_) {
    kvx_qnl_construct_Image(&img, &e.env);
    kvx_qnl_Image_init(&img, w, h, nullptr, KVX_QNL_FORMAT_UINT8);
    fill(&img, KVX_QNL_FORMAT_UINT8);
    kvx_qnl_construct_GuidedFilter(&gf, &e.env);
    kvx_qnl_GuidedFilterParam_setDefault(&param);
    kvx_qnl_GuidedFilter_init(&gf, w, h, &param);
    kvx_qnl_GuidedFilter_setPel(&gf, pel);
  }
  ~BenchGuided() {
    kvx_qnl_destruct_GuidedFilter(&gf);
    kvx_qnl_destruct_Image(&img);
  }
  double heap() const { return (double)kvx_qnl_GuidedFilter_getBufferSize(w, h, 0, &param); }
};

void BM_GuidedFilter_TwoStepLite(benchmark::State& state) {
  BenchPel p((int)state.range(0));
  BenchGuided g(1280, 720, p.get());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kvx_qnl_GuidedFilter_execute_two_step_lite(&g.gf, nullptr, &g.img, 250.0f, 50.0f, 65));
  state.counters["heap"] = g.heap();
}
BENCHMARK(BM_GuidedFilter_TwoStepLite)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

// 1080p luma, each form with eps 400 (the two-step forms eps1 5 x 400, eps2 400) over a window of
// 17 pixels, blocks of 4 x 4; the lite form also with the pipeline's window of 65.
typedef KvxResult (*GuidedFn)(GuidedFilter*, Image*, Image*, float, float, int32_t);
KvxResult stepsApart(GuidedFilter* gf, Image* dst, Image* src, float e1, float e2, int32_t w) {
  KvxResult r = kvx_qnl_GuidedFilter_execute_first_step(gf, dst, src, e1, e2, w);
  return r | kvx_qnl_GuidedFilter_execute_second_step(gf, dst, src, e1, e2, w);
}
struct GuidedForm {
  const char* name;
  GuidedFn fn;
  int32_t window;
};
const GuidedForm kGuidedForms[] = {
    {"two_step_lite", kvx_qnl_GuidedFilter_execute_two_step_lite, 17},
    {"two_step_lite/65", kvx_qnl_GuidedFilter_execute_two_step_lite, 65},
    {"execute", kvx_qnl_GuidedFilter_execute, 17},
    {"execute_square", kvx_qnl_GuidedFilter_execute_square, 17},
    {"execute_two_step", kvx_qnl_GuidedFilter_execute_two_step, 17},
    {"first_step+second_step", stepsApart, 17},
};

void BM_GuidedFilter1080p(benchmark::State& state) {
  const GuidedForm& form = kGuidedForms[state.range(0)];
  BenchPel p((int)state.range(1));
  BenchGuided g(1920, 1080, p.get());
  Image dst;
  kvx_qnl_construct_Image(&dst, &g.e.env);
  kvx_qnl_Image_init(&dst, 1920, 1080, nullptr, KVX_QNL_FORMAT_UINT8);
  for (auto _ : state)
    benchmark::DoNotOptimize(form.fn(&g.gf, &dst, &g.img, 5 * 400.0f, 400.0f, form.window));
  state.SetLabel(form.name);
  state.counters["heap"] = g.heap();
  kvx_qnl_destruct_Image(&dst);
}
BENCHMARK(BM_GuidedFilter1080p)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 4, 8}})
    ->ArgNames({"form", "workers"})
    ->Unit(benchmark::kMillisecond);

// OpenCV on the same frame: guided filter with radius 8 (a window of 17) and eps 400, and the
// bilateral filter over 9 x 9 with sigma 40 in value and 4 in space.
void BM_OpenCv1080p(benchmark::State& state) {
  CvLuma src(1920, 1080, (int)state.range(1));
  const cv::Mat& s = src.mat;
  cv::Mat d;
  for (auto _ : state) {
    if (state.range(0) == 0)
      cv::ximgproc::guidedFilter(s, s, d, 8, 400.0);
    else
      cv::bilateralFilter(s, d, 9, 40.0, 4.0);
    benchmark::DoNotOptimize(d.data);
  }
  state.SetLabel(state.range(0) == 0 ? "ximgproc::guidedFilter" : "bilateralFilter");
}
BENCHMARK(BM_OpenCv1080p)
    ->ArgsProduct({{0, 1}, {1, 4, 8}})
    ->ArgNames({"filter", "threads"})
    ->Unit(benchmark::kMillisecond);

// The chroma denoiser at a level on a frame, on a Pel of `workers` workers (0: inline).
void runHushgrain(benchmark::State& state, int workers, int32_t w, int32_t h, ImageFormat f,
                  int32_t level) {
  BenchPel p(workers);
  BenchEnv e;
  Image img;
  kvx_qnl_construct_Image(&img, &e.env);
  kvx_qnl_Image_init(&img, w, h, nullptr, f);
  fill(&img, f);
  Hushgrain hg;
  kvx_qnl_construct_Hushgrain(&hg, &e.env);
  kvx_qnl_Hushgrain_init(&hg);
  hg.level = level;
  hg.pel = p.get();
  for (auto _ : state) benchmark::DoNotOptimize(kvx_qnl_Hushgrain_reduceNoise(&hg, &img));
  kvx_qnl_destruct_Hushgrain(&hg);
  kvx_qnl_destruct_Image(&img);
}

// The pipeline's spatial chroma pass: level 2 on a 1080p NV21 frame, on 1, 4 and 8 workers.
void BM_Hushgrain1080p(benchmark::State& state) {
  runHushgrain(state, (int)state.range(0), 1920, 1080, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 2);
}
BENCHMARK(BM_Hushgrain1080p)->ArgName("workers")->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Hushgrain_ReduceNoise420(benchmark::State& state) {
  runHushgrain(state, (int)state.range(0), 1280, 720, KVX_QNL_FORMAT_YUV420_PLANAR, 4);
}
BENCHMARK(BM_Hushgrain_ReduceNoise420)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

// One pass of the 4:2:0 routine over a whole 1080p frame of each layout, the scalar reference
// against the NEON form (SIMDe on x86 hosts), threshold 4.
void BM_Hushgrain420Pass(benchmark::State& state) {
  BenchEnv e;
  Image img;
  kvx_qnl_construct_Image(&img, &e.env);
  ImageFormat f = state.range(0) ? KVX_QNL_FORMAT_YVU420_SEMIPLANAR : KVX_QNL_FORMAT_YUV420_PLANAR;
  kvx_qnl_Image_init(&img, 1920, 1080, nullptr, f);
  fill(&img, f);
  Hushgrain hg;
  kvx_qnl_construct_Hushgrain(&hg, &e.env);
  kvx_qnl_Hushgrain_init(&hg);
  static const HushgrainPattern kPattern = {
      {{0, 0}, {-20, -16}, {20, 20}, {-20, 8}, {4, -16}, {12, 4}, {20, -16}, {0, 20}}};
  HushgrainJob job = {};
  job.src = job.dst = &img;
  job.threshold = 4;
  job.pattern = &kPattern;
  job.reciprocal = hg.reciprocalTable;
  for (int k = 0; k < 8; ++k) {
    job.recipHigh[k] = uint8_t(hg.reciprocalTable[5 + k] >> 8);
    job.recipLow[k] = uint8_t(hg.reciprocalTable[5 + k]);
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kvx_hushgrain_process420(&job, 24, 24, 1920 - 24, 1080 - 24, state.range(1) != 0));
  state.SetLabel(std::string(state.range(0) ? "NV21" : "I420") + (state.range(1) ? " neon" : " scalar"));
  kvx_qnl_destruct_Hushgrain(&hg);
  kvx_qnl_destruct_Image(&img);
}
BENCHMARK(BM_Hushgrain420Pass)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"semi", "neon"})
    ->Unit(benchmark::kMillisecond);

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

// The reference for BM_BoxBlurU8: cv::blur over the same 9 x 9 box on one and four threads.
void BM_OpenCvBlur9(benchmark::State& state) {
  CvLuma src(1280, 720, (int)state.range(0));
  cv::Mat d;
  for (auto _ : state) {
    cv::blur(src.mat, d, cv::Size(9, 9), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(d.data);
  }
}
BENCHMARK(BM_OpenCvBlur9)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Window sums of 9 samples of 1080p UINT8 into UINT16, in the calling thread: the square sum, the
// diagonal sum, and OpenCV's unnormalised box filter (the square sum) as the reference.
void BM_RunSum1080p(benchmark::State& state) {
  CvLuma src(1920, 1080, 1);
  Image tmp, dst;
  kvx_qnl_construct_Image(&tmp, &src.e.env);
  kvx_qnl_construct_Image(&dst, &src.e.env);
  kvx_qnl_Image_init(&tmp, 1920, 1080, nullptr, KVX_QNL_FORMAT_UINT16);
  kvx_qnl_Image_init(&dst, 1920, 1080, nullptr, KVX_QNL_FORMAT_UINT16);
  cv::Mat d;
  for (auto _ : state) {
    if (state.range(0) == 0)
      benchmark::DoNotOptimize(kvx_qnl_sum_sqre_u8_to_u16(&dst, &src.img, &tmp, 4, nullptr));
    else if (state.range(0) == 1)
      benchmark::DoNotOptimize(kvx_qnl_sum_diag_u8_to_u16(&dst, &src.img, 4));
    else
      cv::boxFilter(src.mat, d, CV_16U, cv::Size(9, 9), cv::Point(-1, -1), false,
                    cv::BORDER_REPLICATE);
    benchmark::ClobberMemory();
  }
  static const char* const kNames[] = {"sum_sqre", "sum_diag", "cv::boxFilter unnormalised"};
  state.SetLabel(kNames[state.range(0)]);
  kvx_qnl_destruct_Image(&dst);
  kvx_qnl_destruct_Image(&tmp);
}
BENCHMARK(BM_RunSum1080p)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);



// ---- row kernels: the scalar reference against the NEON form (SIMDe on x86 hosts) -----------------

// One 1080p frame's worth of each guided-filter row kernel (blocks of 4 x 4: 270 coarse rows of
// 480 samples; the apply over 1080 rows of 1920 pixels), the form by the second argument.
void BM_GuidedFilterRow(benchmark::State& state) {
  const GuidedFilterRowKernels* k =
      state.range(1) == 0 ? kvx_qnl_GuidedFilterRow_scalar() : kvx_qnl_GuidedFilterRow_neon();
  const int cw = 480, ch = 270, w = 1920, h = 1080;
  std::vector<uint8_t> px(size_t(w) * 4), a8(cw * 2), b8(cw * 2), out(w);
  std::vector<uint16_t> s16(cw);
  std::vector<uint32_t> q32(cw), q2(cw);
  uint32_t seed = 1;
  auto rnd = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (auto& v : px) v = uint8_t(100 + (rnd() >> 28));
  for (auto& v : a8) v = uint8_t((rnd() >> 24) % 129);
  for (auto& v : b8) v = uint8_t(rnd() >> 24);
  for (int i = 0; i < cw; ++i) {
    s16[i] = uint16_t(16 * 9 * 100 + (rnd() >> 22));
    q32[i] = uint32_t(s16[i]) * s16[i] / (16 * 9) + (rnd() >> 20);
  }
  const uint8_t* rows[4] = {px.data(), px.data() + w, px.data() + 2 * w, px.data() + 3 * w};
  const uint8_t* pa[8];
  const uint8_t* pb[8];
  for (int i = 0; i < 8; ++i) pa[i] = a8.data() + i, pb[i] = b8.data() + i;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        for (int y = 0; y < ch; ++y) k->blockSums(s16.data(), q2.data(), rows, 2, w, cw);
        break;
      case 1:
        for (int y = 0; y < h; ++y)
          k->apply(out.data(), px.data(), a8.data(), a8.data() + cw, b8.data(), b8.data() + cw, 5,
                   3, 2, 2, 4 * cw - 2);
        break;
      case 2:
        for (int y = 0; y < ch; ++y) {
          q2 = q32;
          k->varianceShrink(q2.data(), s16.data(), 16, 250.0f * 256, cw);
        }
        break;
      case 3:
        for (int y = 0; y < 4 * ch; ++y)
          k->fitLite(a8.data(), b8.data(), s16.data(), q32.data(), 1.0f / 144, 50.0f, cw);
        break;
      default:
        for (int y = 0; y < ch; ++y) k->blendLite(out.data(), out.data() + cw, pa, pb, cw - 8);
        break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(q2.data());
  }
  static const char* const kNames[] = {"blockSums", "apply", "varianceShrink", "fitLite x4",
                                       "blendLite"};
  state.SetLabel(std::string(kNames[state.range(0)]) + (state.range(1) ? " neon" : " scalar"));
}
BENCHMARK(BM_GuidedFilterRow)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"kernel", "neon"})
    ->Unit(benchmark::kMicrosecond);

// The running sums' and box blurs' row kernels on one 1080p coarse frame (270 rows of 480),
// radius 4.
void BM_RunSumRow(benchmark::State& state) {
  const RunSumRowKernels* k =
      state.range(1) == 0 ? kvx_qnl_RunSumRow_scalar() : kvx_qnl_RunSumRow_neon();
  const int n = 480, rows = 270;
  std::vector<uint16_t> s16(n, 1000), o16(n), p16(n, 7);
  std::vector<uint32_t> s32(n, 100000), o32(n), p32(n, 7);
  std::vector<uint8_t> b8(n, 9);
  for (auto _ : state) {
    for (int y = 0; y < rows; ++y) {
      switch (state.range(0)) {
        case 0: k->hori16to16(o16.data(), s16.data(), n, 4); break;
        case 1: k->hori32to32(o32.data(), s32.data(), n, 4); break;
        case 2: k->vert16to16(o16.data(), p16.data(), s16.data(), s16.data() + 1, n - 1); break;
        case 3: k->vert32to32(o32.data(), p32.data(), s32.data(), s32.data() + 1, n - 1); break;
        case 4: k->vert8to16(o16.data(), p16.data(), b8.data(), b8.data() + 1, n - 1); break;
        case 5: k->vert16to32(o32.data(), p32.data(), s16.data(), s16.data() + 1, n - 1); break;
        case 6: k->meanVert8(b8.data(), p16.data(), b8.data(), b8.data() + 1, 3640, n - 1); break;
        default: k->meanVert16(o16.data(), p32.data(), s16.data(), s16.data() + 1, 3640, n - 1); break;
      }
    }
    benchmark::DoNotOptimize(o16.data());
    benchmark::DoNotOptimize(o32.data());
  }
  static const char* const kNames[] = {"hori16to16", "hori32to32", "vert16to16", "vert32to32",
                                       "vert8to16",  "vert16to32", "meanVert8",  "meanVert16"};
  state.SetLabel(std::string(kNames[state.range(0)]) + (state.range(1) ? " neon" : " scalar"));
}
BENCHMARK(BM_RunSumRow)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->ArgNames({"kernel", "neon"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Luminance shrink of full camera frames, factors 1 and 2, against a plain memcpy of the luma
// plane and libyuv's plane copy and 2x box scale. Bytes processed are source luma bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "image/lumashrink.h"
#include "libyuv/planar_functions.h"
#include "libyuv/scale.h"

namespace {

// Each benchmark runs one whole-plane operation per iteration and divides by the source luma size,
// so the shrink's rate can be set beside the copies and the box scale. For the shrink, Frame
// bundles a heap, an Env on it and two images; the source is filled once, outside the timed loop,
// while dst is only constructed and goes to the shrink call in that state. The baselines work on
// plain vectors with no padding between rows.
struct Frame {
  std::vector<uint8_t> heapBuf;
  Env env;
  Image src, dst;
  Frame(ImageFormat format, int32_t w, int32_t h) : heapBuf(64u << 20) {
    kvx_qnl_construct_Env(&env, heapBuf.data(), static_cast<uint32_t>(heapBuf.size()));
    kvx_qnl_construct_Image(&src, &env);
    kvx_qnl_construct_Image(&dst, &env);
    // No planes are passed in, and the fill below writes through src.p0 straight away, so it
    // relies on init having given the image storage of at least the total size.
    kvx_qnl_Image_init(&src, w, h, nullptr, format);
    const int32_t total = kvx_qnl_Image_getSize(w, h, format, KVX_QNL_SIZE_TOTAL);
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 2048 is 63,488 + 1, which truncates to 1.
    for (int32_t i = 0; i < total; ++i) src.p0[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
  }
  ~Frame() {
    // The images go before the Env they were constructed with, and heapBuf is released last, after
    // this body, because members are destroyed once it has run.
    kvx_qnl_destruct_Image(&dst);
    kvx_qnl_destruct_Image(&src);
    kvx_qnl_destruct_Env(&env);
  }
};

// Arguments: format code, width, height, factor.
void BM_LumaShrink(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(1));
  const int32_t h = static_cast<int32_t>(state.range(2));
  const int32_t s = static_cast<int32_t>(state.range(3));
  Frame f(static_cast<ImageFormat>(state.range(0)), w, h);
  const Rectangle rc = {0, 0, w, h};
  for (auto _ : state) {
    if (kvx_qnl_Image_toYUint8Shrink(&f.dst, &f.src, &rc, s) != KVX_QNL_OK) {
      // Reporting the error does not leave the loop by itself; the break is needed to end the run.
      state.SkipWithError("shrink failed");
      break;
    }
    benchmark::DoNotOptimize(f.dst.p0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0) * state.range(1));
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_LibyuvCopyPlane(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint8_t> src(static_cast<size_t>(w) * h, 1), dst(src.size());
  for (auto _ : state) {
    libyuv::CopyPlane(src.data(), w, dst.data(), w, w, h);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

void BM_LibyuvScaleBox2x(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // A quarter of the source is exact here because both sides are even: 1920x1080 gives 960 * 540 =
  // 518,400 bytes.
  std::vector<uint8_t> src(static_cast<size_t>(w) * h, 1), dst(src.size() / 4);
  for (auto _ : state) {
    libyuv::ScalePlane(src.data(), w, w, h, dst.data(), w / 2, w / 2, h / 2, libyuv::kFilterBox);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

// The order of the values must match the range() indices read in BM_LumaShrink. Two formats, two
// sizes and two factors give eight runs.
void Frames(benchmark::internal::Benchmark* b) {
  for (int64_t format : {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, KVX_QNL_FORMAT_YUV420_PLANAR})
    for (auto size : {std::pair<int64_t, int64_t>{1920, 1080}, {3840, 2160}})
      for (int64_t s : {1, 2}) b->Args({format, size.first, size.second, s});
  b->ArgNames({"format", "w", "h", "s"});
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->ArgNames({"w", "h"});
}

BENCHMARK(BM_LumaShrink)->Apply(Frames);
BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_LibyuvCopyPlane)->Apply(Sizes);
BENCHMARK(BM_LibyuvScaleBox2x)->Apply(Sizes);

}  // namespace

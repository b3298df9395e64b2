// RGB888 to YUV 4:2:0: the vector path against the per-pixel code, and libyuv's RAW (R, G, B in
// memory order) to I420 on the host for scale (other coefficients, same work).
#include <benchmark/benchmark.h>

#include <vector>

#include "base/env.h"
#include "image/image.h"
#include "image/rgb2yuv.h"

#if defined(KVX_BENCH_HAVE_LIBYUV)
#include <libyuv/convert.h>
#endif

namespace {

// Converts one 1280x720 RGB frame repeatedly into different YUV layouts. Each benchmark builds a
// Frame for its target format, which holds source, target and their memory, then converts in a
// loop and reports pixels per second. The libyuv run is built only when KVX_BENCH_HAVE_LIBYUV is
// defined.
constexpr int32_t kW = 1280, kH = 720;

struct Frame {
  // The 8 MiB hold both images: RGB888 needs 2764800 bytes and the largest target, 4:2:2, needs
  // 1843200.
  explicit Frame(uint32_t fmt) : buf(8u << 20) {
    kvx_qnl_construct_Env(&env, buf.data(), static_cast<uint32_t>(buf.size()));
    kvx_qnl_construct_Image(&src, &env);
    kvx_qnl_construct_Image(&dst, &env);
    kvx_qnl_Image_init(&src, kW, kH, nullptr, KVX_QNL_FORMAT_RGB888);
    kvx_qnl_Image_init(&dst, kW, kH, nullptr, fmt);
    // A fixed pattern gives each benchmark the same input. The largest product, about 362 million,
    // fits in int32_t.
    for (int32_t i = 0; i < 3 * kW * kH; ++i) src.p0[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  }
  // Both images were constructed with env, so they are destroyed before it.
  ~Frame() {
    kvx_qnl_destruct_Image(&src);
    kvx_qnl_destruct_Image(&dst);
    kvx_qnl_destruct_Env(&env);
  }
  std::vector<uint8_t> buf;
  Env env;
  Image src, dst;
};

void BM_Rgb888ToYuv420(benchmark::State& state) {
  const bool vector = state.range(0) != 0;
  const ImageChromaLayout layout = static_cast<ImageChromaLayout>(state.range(1));
  // The target's format has to agree with the layout passed to the conversion, so both follow from
  // the same argument.
  Frame f(layout == kChromaPlanar ? KVX_QNL_FORMAT_YUV420_PLANAR : KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
  for (auto _ : state) {
    // The rectangle is passed by pointer; setting it again each time makes each conversion cover
    // the whole frame.
    Rectangle r{0, 0, kW, kH};
    kvx_qnl_ImageRgb888_convertYuv420(&f.dst, &f.src, &r, layout, vector);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
// The per-pixel path runs with layout 0 only, the vector path with both layouts.
BENCHMARK(BM_Rgb888ToYuv420)->ArgNames({"vector", "layout"})->Args({0, 0})->Args({1, 0})->Args({1, 1});

void BM_Rgb888ToYuv422Planar(benchmark::State& state) {
  Frame f(KVX_QNL_FORMAT_YUV422_PLANAR);
  for (auto _ : state) {
    kvx_qnl_ImageRgb888_toYuv422Planar(&f.dst, &f.src);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Rgb888ToYuv422Planar);

#if defined(KVX_BENCH_HAVE_LIBYUV)
void BM_LibyuvRawToI420(benchmark::State& state) {
  Frame f(KVX_QNL_FORMAT_YUV420_PLANAR);
  for (auto _ : state) {
    libyuv::RAWToI420(f.src.p0, f.src.pitch0, f.dst.p0, f.dst.pitch0, f.dst.p1, f.dst.pitch1,
                      f.dst.p2, f.dst.pitch2, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_LibyuvRawToI420);
#endif

}  // namespace

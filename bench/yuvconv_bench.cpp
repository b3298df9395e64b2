// YUV to RGB conversions of a 1080p frame: the library's vector paths against their scalar
// reference rows, with libyuv's (limited-range) I420 and I422 conversions as a speed yardstick.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "image/yuv420rgb.h"
#include "image/yuv422src.h"

#if defined(KVX_BENCH_HAVE_LIBYUV)
#include <libyuv.h>
#endif

namespace {

// Each benchmark fills a Frame with random planes, converts it over and over into the same rgb
// buffer inside the timing loop, and ends with report, which turns the iteration count into rates.
// The whole-image calls work on the src and dst Images, while the scalar and libyuv ones index the
// plane vectors themselves. Building the Frame stays outside the timed loop.
constexpr int kW = 1920, kH = 1080;

struct Frame {
  std::vector<uint8_t> y, u, v, rgb;
  Image src, dst;
  // chromaRows sets the layout: kH / 2 gives 960 * 540 = 518400 bytes per chroma plane for 4:2:0,
  // kH gives 960 * 1080 = 1036800 for 4:2:2. It must agree with fmt.
  Frame(uint32_t fmt, int chromaRows) : y(kW * kH), u(kW / 2 * chromaRows), v(kW / 2 * chromaRows), rgb(3 * kW * kH) {
    // The fixed seed gives every benchmark of the same layout identical input bytes, run after
    // run.
    std::mt19937 rng(1);
    for (auto* p : {&y, &u, &v})
      for (auto& b : *p) b = (uint8_t)rng();
    kvx_qnl_construct_Image(&src, nullptr);
    kvx_qnl_construct_Image(&dst, nullptr);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    kvx_qnl_Image_init(&src, kW, kH, planes, fmt);
    kvx_qnl_Image_init(&dst, kW, kH, rgb.data(), 2);
  }
};

void report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kW * kH);
  // Only the RGB output is counted, three bytes per pixel; the planes read are not.
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
}

void BM_Yuv420Planar_toRgb888(benchmark::State& state) {
  Frame f(26, kH / 2);
  for (auto _ : state) kvx_qnl_ImageYuv420Planar_toRgb888(&f.dst, &f.src);
  report(state);
}

void BM_Yuv420Planar_toRgb888_scalarRows(benchmark::State& state) {
  Frame f(26, kH / 2);
  for (auto _ : state)
    for (int y = 0; y < kH; y += 2) {
      // Two luma rows share one chroma row, hence the step of 2. For y = 2 the luma rows are 2 and
      // 3 and the chroma offset is 2 / 2 * 1920 / 2 = 960, the start of chroma row 1.
      Yuv420RgbRows rows = {&f.y[y * kW], &f.y[(y + 1) * kW], &f.u[y / 2 * kW / 2],
                            &f.v[y / 2 * kW / 2], 1, &f.rgb[3 * y * kW], &f.rgb[3 * (y + 1) * kW]};
      kvx_qnl_Yuv420Rgb_rowsScalar(rows, kvx_qnl_conv_rgb888Out(), 0, kW);
    }
  report(state);
}

void BM_Yuv422Planar_toRgb888(benchmark::State& state) {
  Frame f(24, kH);
  for (auto _ : state) kvx_qnl_ImageYuv422Planar_toRgb888(&f.dst, &f.src);
  report(state);
}

void BM_Yuv422Planar_toRgb888_scalarRows(benchmark::State& state) {
  Frame f(24, kH);
  for (auto _ : state)
    for (int y = 0; y < kH; ++y) {
      // 4:2:2 has a chroma row for each luma row: y = 3 starts at 3 * 1920 / 2 = 2880, three rows
      // of 960 bytes in.
      Yuv422SrcRow row = {&f.y[y * kW], 2, 0, 1, &f.u[y * kW / 2], &f.v[y * kW / 2], 1};
      kvx_qnl_Yuv422Src_rowScalar(row, &f.rgb[3 * y * kW], kvx_qnl_conv_rgb888Out(), 0, kW);
    }
  report(state);
}

#if defined(KVX_BENCH_HAVE_LIBYUV)
void BM_Libyuv_I420ToRGB24(benchmark::State& state) {
  Frame f(26, kH / 2);
  for (auto _ : state)
    libyuv::I420ToRGB24(f.y.data(), kW, f.u.data(), kW / 2, f.v.data(), kW / 2, f.rgb.data(), 3 * kW, kW, kH);
  report(state);
}

void BM_Libyuv_I422ToRGB24(benchmark::State& state) {
  Frame f(24, kH);
  for (auto _ : state)
    libyuv::I422ToRGB24(f.y.data(), kW, f.u.data(), kW / 2, f.v.data(), kW / 2, f.rgb.data(), 3 * kW, kW, kH);
  report(state);
}
BENCHMARK(BM_Libyuv_I420ToRGB24);
BENCHMARK(BM_Libyuv_I422ToRGB24);
#endif

BENCHMARK(BM_Yuv420Planar_toRgb888);
BENCHMARK(BM_Yuv420Planar_toRgb888_scalarRows);
BENCHMARK(BM_Yuv422Planar_toRgb888);
BENCHMARK(BM_Yuv422Planar_toRgb888_scalarRows);

}  // namespace

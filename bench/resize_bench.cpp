// Resizing YUV 4:2:0 frames (I420 and NV21), 1920x1080 -> 1280x720 and 3840x2160 -> 1920x1080,
// on 1, 4 and 8 Pel workers, against libyuv's bilinear I420Scale / NV12Scale (single-threaded)
// and OpenCV's resize per plane (INTER_LINEAR, on as many OpenCV threads).
#include <benchmark/benchmark.h>
#include <libyuv/scale.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "image/image.h"
#include "image/imageformat.h"
#include "imageproc/imageproc2.h"
#include "imageproc/resize.h"
#include "imageproc/resizerow.h"

namespace {

// Measures whole-frame resizing by three libraries and, separately, the row kernels by themselves.
// The frame benchmarks pick a Geometry and a format by index, build a source and a destination
// Frame, loop over the resize and finish with setLabel, so their labels and pixel rates can be
// compared directly. The engine's run also needs a PelRig and a second Env for ImageProc2.
// BM_ResizeRows works on plain vectors and drives the horizontal and vertical kernels itself.
struct Geometry {
  int sw, sh, dw, dh;
};
const Geometry kGeometry[] = {{1920, 1080, 1280, 720}, {3840, 2160, 1920, 1080}};
const ImageFormat kFormats[] = {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR};

// A frame of one format at minimum pitches, in one owned vector.
struct Frame {
  Frame(int w, int h, ImageFormat f) {
    ImageSizes s;
    kvx_qnl_ImageFormat_computeSizes(w, h, f, &s);
    data.resize(size_t(s.total));
    // Seeding with the width makes the content the same in each run of a given size.
    std::mt19937 rng(w);
    for (auto& b : data) b = uint8_t(rng());
    for (int k = 0; k < s.planes; ++k) {
      // The planes lie back to back, each starting where the previous one ends. For I420 at
      // 1920x1080 with pitches of 1920 and 960, U starts at byte 2073600 and V at 2592000.
      p[k] = data.data() + (k ? (p[k - 1] - data.data()) + s.bytes[k - 1] : 0);
      pitch[k] = s.pitch[k];
    }
    kvx_qnl_construct_Image(&img, nullptr);
    // kFormats holds only a three-plane and a two-plane format, so the else branch can assume two
    // planes.
    if (s.planes == 3) {
      ImagePlanes3 pl = {p[0], p[1], p[2], pitch[0], pitch[1], pitch[2]};
      kvx_qnl_Image_initWithPitch(&img, w, h, &pl, f);
    } else {
      ImagePlanes2 pl = {p[0], p[1], pitch[0], pitch[1]};
      kvx_qnl_Image_initWithPitch(&img, w, h, &pl, f);
    }
  }
  std::vector<uint8_t> data;
  uint8_t* p[3] = {};
  int32_t pitch[3] = {};
  Image img;
};

// A started Pel with its own Env.
struct PelRig {
  // The members are initialised in declaration order, so buf exists before the body builds the Env
  // on it and the Pel on that Env.
  explicit PelRig(int workers) : buf(size_t(kvx_qnl_Pel_getBufferSize()) + 65536), pel(new Pel) {
    kvx_qnl_construct_Env(&env, buf.data(), uint32_t(buf.size()));
    kvx_qnl_construct_Pel(pel.get(), &env);
    pel->params.numWorkers = workers;
    ok = kvx_qnl_Pel_init(pel.get()) == KVX_QNL_OK;
  }
  // The Pel goes before the Env it was constructed with; buf is released only after this body has
  // run.
  ~PelRig() {
    kvx_qnl_destruct_Pel(pel.get());
    kvx_qnl_destruct_Env(&env);
  }
  std::vector<uint8_t> buf;
  Env env;
  std::unique_ptr<Pel> pel;
  bool ok = false;
};

// Call this after the timing loop, when the iteration count is final. The rate counts destination
// pixels, for example 921600 per iteration for 1280x720.
void setLabel(benchmark::State& state, const Geometry& g, ImageFormat f) {
  state.SetLabel(std::string(kvx_qnl_Image_getImageFormatStr(f)) + " " + std::to_string(g.sw) +
                 "x" + std::to_string(g.sh) + "->" + std::to_string(g.dw) + "x" +
                 std::to_string(g.dh));
  state.SetItemsProcessed(state.iterations() * int64_t(g.dw) * g.dh);
}

// Arguments: geometry, format, workers.
void BM_Kvx_Resize(benchmark::State& state) {
  const Geometry& g = kGeometry[state.range(0)];
  ImageFormat f = kFormats[state.range(1)];
  Frame src(g.sw, g.sh, f), dst(g.dw, g.dh, f);
  PelRig rig(int(state.range(2)));
  // The working memory is computed from the destination size, with 4096 bytes to spare. It is
  // separate from the rig's buffer, so the Pel takes nothing from it.
  std::vector<uint8_t> heap(size_t(kvx_qnl_ImageProc2_getBufferSizeForResizeImage(g.dw, g.dh)) +
                            4096);
  Env env;
  kvx_qnl_construct_Env(&env, heap.data(), uint32_t(heap.size()));
  ImageProc2 ip;
  kvx_qnl_construct_ImageProc2(&ip, &env);
  kvx_qnl_ImageProc2_setPel(&ip, rig.pel.get());
  // An error reported before the loop makes the loop end without running its body, so the resize
  // is not tried with a Pel that failed to start.
  if (!rig.ok) state.SkipWithError("Pel did not start");
  for (auto _ : state) {
    if (kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img) != KVX_QNL_OK) {
      state.SkipWithError("resize failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  setLabel(state, g, f);
  // ip holds the rig's Pel, so it is destroyed here, while the rig lives on until the function
  // returns.
  kvx_qnl_destruct_ImageProc2(&ip);
  kvx_qnl_destruct_Env(&env);
}

void BM_Libyuv_Bilinear(benchmark::State& state) {
  const Geometry& g = kGeometry[state.range(0)];
  ImageFormat f = kFormats[state.range(1)];
  Frame src(g.sw, g.sh, f), dst(g.dw, g.dh, f);
  for (auto _ : state) {
    if (f == KVX_QNL_FORMAT_YUV420_PLANAR) {
      libyuv::I420Scale(src.p[0], src.pitch[0], src.p[1], src.pitch[1], src.p[2], src.pitch[2],
                        g.sw, g.sh, dst.p[0], dst.pitch[0], dst.p[1], dst.pitch[1], dst.p[2],
                        dst.pitch[2], g.dw, g.dh, libyuv::kFilterBilinear);
    } else {
      // NV21 differs from NV12 only in the order of the chroma pair.
      libyuv::NV12Scale(src.p[0], src.pitch[0], src.p[1], src.pitch[1], g.sw, g.sh, dst.p[0],
                        dst.pitch[0], dst.p[1], dst.pitch[1], g.dw, g.dh, libyuv::kFilterBilinear);
    }
    benchmark::ClobberMemory();
  }
  setLabel(state, g, f);
}

void BM_OpenCv_Linear(benchmark::State& state) {
  const Geometry& g = kGeometry[state.range(0)];
  ImageFormat f = kFormats[state.range(1)];
  Frame src(g.sw, g.sh, f), dst(g.dw, g.dh, f);
  cv::setNumThreads(int(state.range(2)));
  // Chroma sides are halved rounding up, so an odd size would still cover its last column and row;
  // 1920x1080 gives 960x540.
  const int cw = (g.sw + 1) / 2, ch = (g.sh + 1) / 2, dcw = (g.dw + 1) / 2, dch = (g.dh + 1) / 2;
  cv::Mat sy(g.sh, g.sw, CV_8UC1, src.p[0], size_t(src.pitch[0]));
  // The destination Mats wrap the frame's memory with the right size and type, so cv::resize
  // writes into it instead of allocating a new image.
  cv::Mat dy(g.dh, g.dw, CV_8UC1, dst.p[0], size_t(dst.pitch[0]));
  // Interleaved chroma is resized as one two-channel image, which keeps each pair together. sv and
  // dv then stay empty, and the third resize is skipped.
  const int type = f == KVX_QNL_FORMAT_YUV420_PLANAR ? CV_8UC1 : CV_8UC2;
  cv::Mat su(ch, cw, type, src.p[1], size_t(src.pitch[1]));
  cv::Mat du(dch, dcw, type, dst.p[1], size_t(dst.pitch[1]));
  cv::Mat sv, dv;
  if (f == KVX_QNL_FORMAT_YUV420_PLANAR) {
    sv = cv::Mat(ch, cw, CV_8UC1, src.p[2], size_t(src.pitch[2]));
    dv = cv::Mat(dch, dcw, CV_8UC1, dst.p[2], size_t(dst.pitch[2]));
  }
  for (auto _ : state) {
    cv::resize(sy, dy, dy.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(su, du, du.size(), 0, 0, cv::INTER_LINEAR);
    if (!sv.empty()) cv::resize(sv, dv, dv.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  setLabel(state, g, f);
  // The thread count is global to OpenCV; a negative value restores the default for whatever runs
  // next.
  cv::setNumThreads(-1);
}

// Two geometries, two formats and three worker counts give 12 runs. The bounds of 2 must follow
// the lengths of kGeometry and kFormats, which are indexed without a check.
void workerArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"geometry", "format", "workers"});
  for (int g = 0; g < 2; ++g)
    for (int f = 0; f < 2; ++f)
      for (int w : {1, 4, 8}) b->Args({g, f, w});
}
void singleArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"geometry", "format"});
  for (int g = 0; g < 2; ++g)
    for (int f = 0; f < 2; ++f) b->Args({g, f});
}

// The row kernels alone, scalar (0) against NEON (1, SIMDe on x86), the mix the resize runs (2)
// and NEON with 16-lane table look-ups (3), over a 1080p -> 720p plane
// of UINT8 (luma) or UINT88 (NV21 chroma, half size): which form the host should run.
void BM_ResizeRows(benchmark::State& state) {
  ResizeElement e = state.range(0) ? kResizeUint88 : kResizeUint8;
  const ResizeRowKernels* k = state.range(1) == 3   ? resizeRowKernelsWide(e)
                              : state.range(1) == 2 ? resizeRowKernelsHost(e)
                              : state.range(1)      ? resizeRowKernelsNeon(e)
                                                    : resizeRowKernelsScalar(e);
  // Chroma has half the luma's sides, so UINT88 runs 960x540 to 640x360.
  const int shift = e == kResizeUint88 ? 1 : 0;
  const int sw = 1920 >> shift, sh = 1080 >> shift, dw = 1280 >> shift, dh = 720 >> shift;
  const int px = resizePixelBytes(e), mid = resizeIntermediateBytes(e);
  std::vector<uint8_t> src(size_t(sw) * sh * px), dst(size_t(dw) * dh * px);
  std::vector<uint8_t> upper(size_t(dw) * mid), lower(size_t(dw) * mid);
  std::mt19937 rng(3);
  for (auto& b : src) b = uint8_t(rng());
  ResizeAxis axis = resizeAxis(sw, dw);
  // The size comes in bytes; dividing by 4 and adding 1 gives enough int32 elements even when the
  // division leaves a remainder.
  std::vector<int32_t> tapsMem(size_t(resizeTapsBytes(e, dw)) / 4 + 1);
  ResizeTaps taps;
  resizeBuildTaps(&taps, tapsMem.data(), e, sw, dw, &axis);
  // The axis keeps a pointer to the local taps, so taps and tapsMem must outlive the loop.
  // Elements that don't use taps keep the axis as resizeAxis returned it.
  if (resizeUsesTaps(e)) axis.taps = &taps;
  for (auto _ : state) {
    // Starting each iteration at -1, which matches no row, forces the first pair to be computed
    // anew, so the iterations do equal work.
    int held = -1;
    for (int y = 0; y < dh; ++y) {
      ResizeRowPair p = resizeRowPair(sh, dh, y);
      // The two stretched source rows are reused while r0 stays the same. Only r0 is compared, so
      // this relies on output rows with equal r0 also having equal r1.
      if (p.r0 != held) {
        k->horizontal(upper.data(), &src[size_t(p.r0) * sw * px], sw, dw, &axis);
        k->horizontal(lower.data(), &src[size_t(p.r1) * sw * px], sw, dw, &axis);
        held = p.r0;
      }
      k->vertical(&dst[size_t(y) * dw * px], upper.data(), lower.data(), dw, p.fy);
    }
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(e == kResizeUint88 ? "UINT88" : "UINT8") +
                 (state.range(1) == 3   ? " wide"
                  : state.range(1) == 2 ? " host"
                  : state.range(1)      ? " neon"
                                        : " scalar"));
}
// The kernels run on the calling thread, so the default CPU time is enough here. The resizes below
// use real time, because work done on other threads does not show in the caller's CPU time.
BENCHMARK(BM_ResizeRows)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Kvx_Resize)->Apply(workerArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Libyuv_Bilinear)->Apply(singleArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenCv_Linear)->Apply(workerArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// The 3x3 maximum and minimum filters on 1920x1080 frames, in place and out of place, on 1 and 4
// Pel workers, for UINT8, packed YUYV (NEON interior), FLOAT (NEON interior) and UINT8 luma from
// YUYV, against OpenCV's dilate and erode with a 3x3 rectangle (single-threaded) where it has the
// format.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "../tests/base/pel_rig.h"
#include "imageproc/filtermax3x3.h"
#include "imageproc/filtermin3x3.h"

namespace {

const int kW = 1920, kH = 1080;

// A one-plane frame at its minimum pitch over one owned vector.
struct Frame {
  Frame(ImageFormat f) {
    ImageSizes s;
    kvx_qnl_ImageFormat_computeSizes(kW, kH, f, &s);
    data.resize(size_t(s.total));
    std::mt19937 rng(f);
    for (auto& b : data) b = uint8_t(rng() & 0x3f);  // small values: ordinary floats too
    kvx_qnl_construct_Image(&img, nullptr);
    ImagePlanes1 pl = {data.data(), s.pitch[0]};
    kvx_qnl_Image_initWithPitch(&img, kW, kH, &pl, f);
  }
  std::vector<uint8_t> data;
  Image img;
};

struct Case {
  ImageFormat dst, src;
  bool inPlace;
};
const Case kCases[] = {{KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_UINT8, true},
                       {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_UINT8, false},
                       {KVX_QNL_FORMAT_YUV422_YUYV, KVX_QNL_FORMAT_YUV422_YUYV, true},
                       {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_YUYV, false},
                       {KVX_QNL_FORMAT_FLOAT, KVX_QNL_FORMAT_FLOAT, true},
                       {KVX_QNL_FORMAT_FLOAT, KVX_QNL_FORMAT_FLOAT, false}};

// Arguments: case, workers, filter (0 maximum, 1 minimum).
void BM_Filter3x3(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  KvxResult (*filter)(ImageProc2*, Image*, Image*) =
      state.range(2) ? kvx_qnl_ImageProc2_filterMin3x3 : kvx_qnl_ImageProc2_filterMax3x3;
  PelOptions o;
  o.workers = int32_t(state.range(1));
  PelRig rig(o);
  HeapEnv heap(uint32_t(kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(kW, kH)) + 4096);
  ImageProc2 ip;
  kvx_qnl_construct_ImageProc2(&ip, &heap.env);
  kvx_qnl_ImageProc2_setPel(&ip, rig.pel);
  Frame src(c.src), dst(c.dst);
  Image* out = c.inPlace ? &src.img : &dst.img;
  for (auto _ : state)
    if (filter(&ip, out, &src.img) != KVX_QNL_OK) state.SkipWithError("filter failed");
  state.SetLabel(std::string(state.range(2) ? "min " : "max ") +
                 kvx_qnl_Image_getImageFormatStr(c.dst) + " <- " +
                 kvx_qnl_Image_getImageFormatStr(c.src) + (c.inPlace ? " in place" : ""));
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_Filter3x3)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: 0 UINT8, 1 FLOAT; 0 dilate, 1 erode.
void BM_OpenCvRank3x3(benchmark::State& state) {
  cv::setNumThreads(1);
  const int type = state.range(0) ? CV_32FC1 : CV_8UC1;
  cv::Mat in(kH, kW, type, cv::Scalar(0)), out;
  cv::randu(in, 0, 63);
  const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (auto _ : state)
    if (state.range(1))
      cv::erode(in, out, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    else
      cv::dilate(in, out, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  state.SetLabel(std::string(state.range(1) ? "erode " : "dilate ") +
                 (state.range(0) ? "FLOAT" : "UINT8"));
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_OpenCvRank3x3)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

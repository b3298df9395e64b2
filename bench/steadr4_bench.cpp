// One stabilised frame of the engine (addImage + stabilize + render, with the frame's timestamp
// and gyro samples) at 1920x1080 and 3840x2160 NV12 for every MODE on 1, 2, 4 and 8 Pel workers,
// over a shaking textured sequence with a delay of 3 frames. Reference: the same step done with
// OpenCV (corners on the luma reduced to at most 640 columns, pyramidal Lucas-Kanade, a robust
// similarity fit, and the perspective warp of the full-size luma and chroma planes) on the same
// number of threads. Beside them, the gyro refinement of a 1080p mesh alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

#include "base/pel.h"
#include "stabilizer/steadr4util.h"
#include "stabilizer/steadr4_fixture.h"

namespace {

using steadr4_test::Frame;
using steadr4_test::Texture;

// Times complete stabilisation steps on a pre-drawn shaking sequence, for the engine and for a
// chain of OpenCV calls, and the gyro mesh refinement separately. Both frame benchmarks take their
// images from sequence(), which draws each size once, outside the timed loops. The engine
// benchmark puts a whole frame into its step lambda, runs it as warm-up and then times it. Frames
// are used cyclically, while the engine's timestamps keep rising.
constexpr int kFrames = 8;
constexpr int kDelay = 3;
constexpr int64_t kPeriod = 33333333;
const int kSizes[2][2] = {{1920, 1080}, {3840, 2160}};

// A shaking view of the texture, scaled so that the texture's grain stays a few pixels wide.
struct Sequence {
  int w, h;
  std::vector<std::unique_ptr<Frame>> frames;
  Sequence(int w0, int h0) : w(w0), h(h0) {
    static const Texture tex;
    // Pixels per texture unit: 4 at 1920 and 8 at 3840. tx and ty are in texture units, so a shift
    // of 6 is 24 pixels at 1920 and 48 at 3840, the same share of the frame.
    const double grain = w / 480.0;
    for (int n = 0; n < kFrames; ++n) {
      const double tx = 6.0 * std::sin(2 * M_PI * n / 7.3), ty = 4.0 * std::sin(2 * M_PI * n / 5.9);
      const double r = 0.004 * std::sin(2 * M_PI * n / 8.1);
      frames.emplace_back(new Frame(w, h));
      frames.back()->paint([&](int x, int y) {
        const double u = x - w / 2.0, v = y - h / 2.0;
        return tex.at((std::cos(r) * u - std::sin(r) * v + tx * grain) / grain,
                      (std::sin(r) * u + std::cos(r) * v + ty * grain) / grain);
      });
    }
  }
};

// The sequence is built on first use and kept until the program ends, so the returned reference
// stays valid. size must be 0 or 1.
const Sequence& sequence(int size) {
  static std::unique_ptr<Sequence> s[2];
  if (!s[size]) s[size].reset(new Sequence(kSizes[size][0], kSizes[size][1]));
  return *s[size];
}

bool takesGyro(int mode) { return mode >= 3 && mode <= 7; }

void BM_Steadr4Frame(benchmark::State& state) {
  const int size = int(state.range(0)), mode = int(state.range(1)), workers = int(state.range(2));
  const Sequence& seq = sequence(size);
  const int w = seq.w, h = seq.h, ow = w * 9 / 10 & ~1, oh = h * 9 / 10 & ~1;
  // The Pel is constructed on the same Env as the engine, so the heap gets 8 MiB on top of what
  // the engine asks for with the same size and mode.
  std::vector<uint8_t> heap(kvx_qnl_Steadr4_getBufferSize(w, h, 3, mode, 0) + (8u << 20));
  Env env;
  kvx_qnl_construct_Env(&env, heap.data(), uint32_t(heap.size()));
  std::unique_ptr<Pel> pel(new Pel);
  kvx_qnl_construct_Pel(pel.get(), &env);
  pel->params.numWorkers = workers;
  kvx_qnl_Pel_init(pel.get());
  std::unique_ptr<Steadr4> s(new Steadr4);
  kvx_qnl_construct_Steadr4(s.get(), &env);
  // The mode, delay, readout time and Pel are all set before init.
  kvx_qnl_Steadr4_setMode(s.get(), mode);
  kvx_qnl_Steadr4_setDelayFrameNum(s.get(), kDelay);
  kvx_qnl_Steadr4_setReadoutTime(s.get(), 25000000);
  kvx_qnl_Steadr4_setPel(s.get(), pel.get());
  const KvxResult r = kvx_qnl_Steadr4_init(s.get(), w, h, ow, oh, 27, 3, 0);
  Frame out(ow, oh);
  int64_t t = 1000000000;
  int n = 0;
  double gx[9], gy[9], gz[9];
  int64_t gt[9];
  // One frame in the order the engine is fed: timestamp, gyro samples for the modes that take
  // them, image, stabilise, render. The results are ORed, so one failing call is enough to make
  // the step fail.
  auto step = [&]() {
    KvxResult c = kvx_qnl_Steadr4_addImageTimestamp(s.get(), t);
    if (takesGyro(mode)) {
      for (int k = 0; k < 9; ++k) {
        // Nine samples 4 ms apart run from 28.3 ms before the frame's timestamp to 3.7 ms after
        // it. The next frame's first sample lies 5 ms after this timestamp, so the times keep
        // rising across frames without overlap.
        const double ts = (t - kPeriod + 5000000 + k * 4000000) * 1e-9;
        gx[k] = 0.2 * std::sin(2 * M_PI * 2.3 * ts);
        gy[k] = 0.3 * std::sin(2 * M_PI * 3.1 * ts);
        gz[k] = 0.1 * std::sin(2 * M_PI * 1.3 * ts);
        gt[k] = int64_t(ts * 1e9);
      }
      c |= kvx_qnl_Steadr4_updateGyroData(s.get(), gx, gy, gz, gt, 9);
    }
    c |= kvx_qnl_Steadr4_addImage(s.get(), &seq.frames[n % kFrames]->img);
    c |= kvx_qnl_Steadr4_stabilize(s.get());
    // The engine's output lags by kDelay, so the image to warp is the one added three frames
    // earlier: n = 10 renders frame 7. Adding kFrames keeps the index from going negative while n
    // is below 3.
    c |= kvx_qnl_Steadr4_render(s.get(), &out.img, &seq.frames[(n + kFrames - kDelay) % kFrames]->img,
                                nullptr);
    t += kPeriod;
    ++n;
    return c;
  };
  if (r != KVX_QNL_OK) {
    state.SkipWithError("init failed");
  } else {
    // Eight steps exceed the delay of three, so timing starts with the delay already filled. Their
    // results are not checked.
    for (int k = 0; k < kFrames; ++k) step();  // warm up the detector and the path filter
    KvxResult c = 0;
    for (auto _ : state) {
      c |= step();
      benchmark::ClobberMemory();
    }
    if (c != KVX_QNL_OK) state.SkipWithError("a frame failed");
  }
  // This teardown also runs when init failed. The engine goes first because it was given the Pel,
  // and the Env goes last because both were constructed with it.
  kvx_qnl_destruct_Steadr4(s.get());
  kvx_qnl_Pel_recycle(pel.get());
  kvx_qnl_destruct_Pel(pel.get());
  kvx_qnl_destruct_Env(&env);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Steadr4Frame)
    ->ArgNames({"4k", "mode", "workers"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The gyro refinement of a 1920x1080 mesh of 32-pixel cells (61 x 35 nodes) alone.
void BM_RefineRSDistGyro(benchmark::State& state) {
  std::vector<uint8_t> heap(4u << 20);
  Env env;
  kvx_qnl_construct_Env(&env, heap.data(), uint32_t(heap.size()));
  Steadr4_Gyro gyro;
  kvx_qnl_construct_Steadr4_Gyro(&gyro, &env);
  kvx_qnl_Steadr4_Gyro_init(&gyro, 1920, 1080);
  kvx_qnl_Steadr4_Gyro_setViewAngle(&gyro, 60.0, 1);
  // s carries on from frame to frame, so no sample is sent twice. The first batch covers 0.9 s to
  // 1.02 s with 49 samples; the second has 13.
  int64_t s = 900000000;
  for (int n = 0; n < 4; ++n) {
    const int64_t t = 1000000000 + n * kPeriod;
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(&gyro, t);
    std::vector<double> x, y, z;
    std::vector<int64_t> ts;
    // Samples reach 20 ms past each frame's timestamp.
    for (; s <= t + 20000000; s += 2500000) {
      x.push_back(0.1 * std::sin(s * 1e-8));
      y.push_back(0.6);
      z.push_back(0.05);
      ts.push_back(s);
    }
    kvx_qnl_Steadr4_Gyro_updateGyroData(&gyro, x.data(), y.data(), z.data(), ts.data(), int32_t(ts.size()));
  }
  Renderer2_Params mesh;
  kvx_qnl_construct_Renderer2_Params(&mesh, &env);
  const int anchor = 0;
  kvx_qnl_Renderer2_Params_initWithSize(&mesh, &anchor, 1920, 1080, 32);
  const Steadr4_Util_Frame frame{960, 540, 1920, 1080, 0};
  for (auto _ : state) {
    kvx_qnl_Steadr4_Util_refineRSDistGyro(&mesh, &gyro, 1, 25000000, &frame);
    benchmark::ClobberMemory();
  }
  // The rate counts mesh nodes, 2135 per iteration.
  state.SetItemsProcessed(state.iterations() * mesh.nx * mesh.ny);
  kvx_qnl_destruct_Renderer2_Params(&mesh);
  kvx_qnl_destruct_Steadr4_Gyro(&gyro);
  kvx_qnl_destruct_Env(&env);
}
BENCHMARK(BM_RefineRSDistGyro)->Unit(benchmark::kMicrosecond);

// The reference step with OpenCV.
void BM_OpenCvStabiliseFrame(benchmark::State& state) {
  const int size = int(state.range(0)), threads = int(state.range(1));
  cv::setNumThreads(threads);
  const Sequence& seq = sequence(size);
  const int w = seq.w, h = seq.h;
  // Both sizes are reduced to 640 columns, by 1/3 and 1/6. The reduced images are made before the
  // loop, so the resize is not part of the measured time.
  const double shrink = w > 640 ? 640.0 / w : 1.0;
  std::vector<cv::Mat> small;
  for (const auto& f : seq.frames) {
    cv::Mat y(h, w, CV_8UC1, f->y.data()), s;
    cv::resize(y, s, cv::Size(), shrink, shrink, cv::INTER_AREA);
    small.push_back(s);
  }
  cv::Mat outY(h * 9 / 10, w * 9 / 10, CV_8UC1), outUV(h * 9 / 20, w * 9 / 20, CV_8UC2);
  // Starting at 1 keeps the index of the previous frame from going negative.
  int n = 1;
  for (auto _ : state) {
    const cv::Mat& prev = small[(n - 1) % kFrames];
    const cv::Mat& cur = small[n % kFrames];
    std::vector<cv::Point2f> p0, p1;
    cv::goodFeaturesToTrack(prev, p0, 192, 0.01, 8);
    std::vector<uint8_t> st;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(prev, cur, p0, p1, st, err);
    // The fit maps points of the previous frame to the current one. Used with WARP_INVERSE_MAP, it
    // tells for each output pixel where to read in the current frame, which aligns that frame with
    // its predecessor.
    cv::Mat A = cv::estimateAffinePartial2D(p0, p1);
    cv::Mat H = cv::Mat::eye(3, 3, CV_64F);
    // The fit returns an empty matrix when it finds no model; H then stays the identity and the
    // frame is only cropped.
    if (!A.empty()) {
      A.copyTo(H(cv::Rect(0, 0, 3, 2)));
      // The shift was measured in reduced pixels, so it is scaled back: 5 pixels at a shrink of
      // 1/3 become 15. Rotation and scale do not depend on the image size.
      H.at<double>(0, 2) /= shrink;
      H.at<double>(1, 2) /= shrink;
    }
    const Frame& f = *seq.frames[n % kFrames];
    cv::Mat y(h, w, CV_8UC1, const_cast<uint8_t*>(f.y.data()));
    cv::Mat uv(h / 2, w / 2, CV_8UC2, const_cast<uint8_t*>(f.uv.data()));
    cv::warpPerspective(y, outY, H, outY.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    // Copying a Mat shares its data, so a clone is needed to leave H unchanged.
    cv::Mat Hc = H.clone();
    // The chroma plane has half the resolution, so a luma shift of 15 becomes 7.5.
    Hc.at<double>(0, 2) /= 2;
    Hc.at<double>(1, 2) /= 2;
    cv::warpPerspective(uv, outUV, Hc, outUV.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    benchmark::DoNotOptimize(outY.data);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenCvStabiliseFrame)
    ->ArgNames({"4k", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

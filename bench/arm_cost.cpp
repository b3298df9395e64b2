// The cases of bench/arm_cost.sh: one program of the ARM build that sets a case up, runs it once
// between the two marker calls arm_cost_begin() and arm_cost_end() (the counter counts only what
// executes between them), and prints the case's pixel and byte counts.
//
//   arm_cost --list          the case names, one a line
//   arm_cost CASE            runs CASE; prints "pixels N bytes M" (M: the bytes it writes)
//   arm_cost memcpy BYTES    memcpy of BYTES bytes, the yardstick of the copy-like cases
//
// Every case runs inline (no Pel: the calling thread does all the work) on deterministic data.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <vector>

#include "api/kavex_quarnel.h"
#include "base/env.h"
#include "denoise/guidedfilter.h"
#include "denoise/hushgrain.h"
#include "denoise/hushgrain2.h"
#include "denoise/runningsum.h"
#include "detect/detector.h"
#include "image/image.h"
#include "image/imageformat.h"
#include "image/yuv420rgb.h"
#include "imageproc/boxblur.h"
#include "imageproc/filtermax3x3.h"
#include "imageproc/filtermin3x3.h"
#include "imageproc/imageproc2.h"
#include "imageproc/resize.h"
#include "motion/mvec8real.h"
#include "render/localmotion.h"
#include "render/renderer2.h"

extern "C" {
// The markers: out of line and with a side effect, so each is one call the counter sees.
__attribute__((noinline)) void arm_cost_begin(void) { __asm__ volatile("" ::: "memory"); }
__attribute__((noinline)) void arm_cost_end(void) { __asm__ volatile("" ::: "memory"); }
}

namespace {

const int kW = 1920, kH = 1080;

// An Env over a buffer of its own.
struct Heap {
  std::vector<uint8_t> buf;
  Env env;
  explicit Heap(uint32_t bytes) : buf(bytes) { kvx_qnl_construct_Env(&env, buf.data(), bytes); }
  ~Heap() { kvx_qnl_destruct_Env(&env); }
};

// An owned image of the format, filled with deterministic noise.
struct Frame {
  Image img;
  Frame(Env* env, int w, int h, ImageFormat f, uint32_t seed = 1) {
    kvx_qnl_construct_Image(&img, env);
    if (kvx_qnl_Image_init(&img, w, h, nullptr, f) != KVX_QNL_OK) abort();
    // A cheap generator, four bytes a step: set-up runs under the same log as the case.
    int32_t n = kvx_qnl_Image_getSize(w, h, f, KVX_QNL_SIZE_TOTAL);
    uint32_t s = seed * 2654435761u;
    for (int32_t i = 0; i < n; i += 4) {
      s = s * 1664525u + 1013904223u;
      memcpy(img.p0 + i, &s, n - i < 4 ? size_t(n - i) : 4);
    }
  }
  ~Frame() { kvx_qnl_destruct_Image(&img); }
  int32_t bytes() const {
    return kvx_qnl_Image_getSize(img.width, img.height, img.format, KVX_QNL_SIZE_TOTAL);
  }
};

struct Result {
  int64_t pixels;  // the denominator of the per-pixel figure
  int64_t bytes;   // bytes written, for the memcpy yardstick
};

// ---- kernel cases --------------------------------------------------------------------------

Result copyCase(ImageFormat f) {
  Heap h(16u << 20);
  Frame src(&h.env, kW, kH, f), dst(&h.env, kW, kH, f, 2);
  arm_cost_begin();
  KvxResult r = kvx_qnl_Image_copy(&dst.img, &src.img);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  return {int64_t(kW) * kH, dst.bytes()};
}

Result resizeCase(ImageFormat f, int dw, int dh) {
  Heap h(24u << 20);
  Frame src(&h.env, kW, kH, f), dst(&h.env, dw, dh, f);
  ImageProc2 ip;
  kvx_qnl_construct_ImageProc2(&ip, &h.env);
  arm_cost_begin();
  KvxResult r = kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  kvx_qnl_destruct_ImageProc2(&ip);
  return {int64_t(kW) * kH, dst.bytes()};  // per source pixel
}

Result rgbCase(ImageFormat f) {
  Heap h(24u << 20);
  Frame src(&h.env, kW, kH, f), dst(&h.env, kW, kH, KVX_QNL_FORMAT_RGB888);
  arm_cost_begin();
  KvxResult r = f == KVX_QNL_FORMAT_YUV420_PLANAR
                    ? kvx_qnl_ImageYuv420Planar_toRgb888(&dst.img, &src.img)
                    : kvx_qnl_ImageYvu420Semiplanar_toRgb888(&dst.img, &src.img);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  return {int64_t(kW) * kH, dst.bytes()};
}

Result boxCase(ImageFormat f, int n) {
  Heap h(32u << 20);
  Frame src(&h.env, kW, kH, f), dst(&h.env, kW, kH, f);
  ImageProc2 ip;
  kvx_qnl_construct_ImageProc2(&ip, &h.env);
  arm_cost_begin();
  KvxResult r = kvx_qnl_ImageProc2_boxBlur(&ip, &dst.img, &src.img, n);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  kvx_qnl_destruct_ImageProc2(&ip);
  return {int64_t(kW) * kH, dst.bytes()};
}

Result rank3x3Case(bool maximum) {
  Heap h(24u << 20);
  Frame src(&h.env, kW, kH, KVX_QNL_FORMAT_UINT8), dst(&h.env, kW, kH, KVX_QNL_FORMAT_UINT8);
  ImageProc2 ip;
  kvx_qnl_construct_ImageProc2(&ip, &h.env);
  arm_cost_begin();
  KvxResult r = maximum ? kvx_qnl_ImageProc2_filterMax3x3(&ip, &dst.img, &src.img)
                        : kvx_qnl_ImageProc2_filterMin3x3(&ip, &dst.img, &src.img);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  kvx_qnl_destruct_ImageProc2(&ip);
  return {int64_t(kW) * kH, dst.bytes()};
}

// The renderer with a small rotation and zoom, as a stabilised frame sees it.
Result renderCase(ImageFormat f) {
  Heap h(32u << 20);
  Frame src(&h.env, kW, kH, f), dst(&h.env, kW, kH, f, 2);
  Renderer2 r2;
  kvx_qnl_construct_Renderer2(&r2, &h.env);
  if (kvx_qnl_Renderer2_initWithPel(&r2, nullptr) != KVX_QNL_OK) abort();
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  double a = 0.01, s = 0.95;
  H.h00 = std::cos(a) * s;
  H.h01 = -std::sin(a) * s;
  H.h10 = std::sin(a) * s;
  H.h11 = std::cos(a) * s;
  H.h02 = kW * 0.03;
  H.h12 = kH * 0.03;
  arm_cost_begin();
  KvxResult r = kvx_qnl_Renderer2_renderWithMvec8Real(&r2, &dst.img, &src.img, &H);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  kvx_qnl_destruct_Renderer2(&r2);
  return {int64_t(kW) * kH, dst.bytes()};
}

// The two-step guided filter (lite or full precision) on 1080p luma, in place.
Result guidedCase(bool lite) {
  Heap h(64u << 20);
  Frame img(&h.env, kW, kH, KVX_QNL_FORMAT_UINT8);
  GuidedFilter gf;
  kvx_qnl_construct_GuidedFilter(&gf, &h.env);
  GuidedFilterParam param;
  kvx_qnl_GuidedFilterParam_setDefault(&param);
  if (kvx_qnl_GuidedFilter_init(&gf, kW, kH, &param) != KVX_QNL_OK) abort();
  arm_cost_begin();
  KvxResult r = lite ? kvx_qnl_GuidedFilter_execute_two_step_lite(&gf, nullptr, &img.img, 250.0f, 50.0f, 65)
                     : kvx_qnl_GuidedFilter_execute_two_step(&gf, nullptr, &img.img, 250.0f, 50.0f, 65);
  arm_cost_end();
  if (KVX_QNL_FAILED(r)) abort();
  kvx_qnl_destruct_GuidedFilter(&gf);
  return {int64_t(kW) * kH, img.bytes()};
}

// The chroma denoiser at level 4 on a 1080p I420 frame, in place.
Result hushgrainCase() {
  Heap h(32u << 20);
  Frame img(&h.env, kW, kH, KVX_QNL_FORMAT_YUV420_PLANAR);
  Hushgrain hg;
  kvx_qnl_construct_Hushgrain(&hg, &h.env);
  if (kvx_qnl_Hushgrain_init(&hg) != KVX_QNL_OK) abort();
  hg.level = 4;
  arm_cost_begin();
  KvxResult r = kvx_qnl_Hushgrain_reduceNoise(&hg, &img.img);
  arm_cost_end();
  if (KVX_QNL_FAILED(r)) abort();
  kvx_qnl_destruct_Hushgrain(&hg);
  return {int64_t(kW) * kH, img.bytes()};
}

// The running sums of 1080p UINT8 into UINT16 over 9 samples: the square (a horizontal then a
// vertical pass through a temporary) or the diagonal.
Result runSumCase(bool square) {
  Heap h(24u << 20);
  Frame src(&h.env, kW, kH, KVX_QNL_FORMAT_UINT8), dst(&h.env, kW, kH, KVX_QNL_FORMAT_UINT16);
  Frame tmp(&h.env, kW, kH, KVX_QNL_FORMAT_UINT16);
  arm_cost_begin();
  KvxResult r = square ? kvx_qnl_sum_sqre_u8_to_u16(&dst.img, &src.img, &tmp.img, 4, nullptr)
                       : kvx_qnl_sum_diag_u8_to_u16(&dst.img, &src.img, 4);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  return {int64_t(kW) * kH, dst.bytes()};
}

// The motion detector's addImage on 1080p luma as the engine sets it up for quality 1 (shrink
// ratio 3, 128 points, 5x5 blocks, half search 2, window 3, homography, three frames), on the
// third of three frames of a scene of random 8x8 blocks moved by (3, 2) pixels a frame.
Result detectorCase() {
  const int32_t ratio = 3, maxFeat = 128;
  Heap h(uint32_t(kvx_qnl_MvecDetectMulti2_getBufferSize(kW, kH, 3, ratio, maxFeat)) + (8u << 20));
  MvecDetectMulti2 det;
  kvx_qnl_construct_MvecDetectMulti2(&det, &h.env);
  kvx_qnl_MvecDetectMulti2_setShrinkRatio(&det, ratio);
  kvx_qnl_MvecDetectMulti2_setMaxFeatPntsNum(&det, maxFeat);
  kvx_qnl_MvecDetectMulti2_setReliabilitySensitivity(&det, 0.6);
  kvx_qnl_MvecDetectMulti2_setHalfSearchSize(&det, 2);
  kvx_qnl_MvecDetectMulti2_setHalfBlockMatchSize(&det, 2);
  kvx_qnl_MvecDetectMulti2_setFeatPntWindowSize(&det, 3);
  kvx_qnl_MvecDetectMulti2_setDof(&det, 8);
  kvx_qnl_MvecDetectMulti2_setCoarsestPixsNum(&det, 600);
  if (kvx_qnl_MvecDetectMulti2_init(&det, kW, kH, 3) != KVX_QNL_OK) abort();
  Frame f(&h.env, kW, kH, KVX_QNL_FORMAT_UINT8);
  auto draw = [&](int k) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint32_t bx = uint32_t(x + 3 * k) >> 3, by = uint32_t(y + 2 * k) >> 3;
        f.img.p0[y * f.img.pitch0 + x] = uint8_t(((bx * 2654435761u) ^ (by * 40503u)) >> 7);
      }
  };
  for (int k = 0; k < 2; ++k) {
    draw(k);
    if (kvx_qnl_MvecDetectMulti2_addImage(&det, &f.img) != KVX_QNL_OK) abort();
  }
  draw(2);
  arm_cost_begin();
  KvxResult r = kvx_qnl_MvecDetectMulti2_addImage(&det, &f.img);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  kvx_qnl_destruct_MvecDetectMulti2(&det);
  return {int64_t(kW) * kH, 0};
}

// A drifting textured NV21 frame k: 8x8 blocks of hashed values moved by (3, 2) pixels a frame.
void drawDrift(Frame& f, int k) {
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint32_t bx = uint32_t(x + 3 * k) >> 3, by = uint32_t(y + 2 * k) >> 3;
      f.img.p0[y * f.img.pitch0 + x] = uint8_t(((bx * 2654435761u) ^ (by * 40503u)) >> 7);
    }
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW; ++x) f.img.p1[y * f.img.pitch1 + x] = uint8_t(120 + ((x + y + k) & 15));
}

// The temporal denoiser on a 1080p NV21 frame against the previous one, through the frame
// pipeline's grid of 64-pixel cells with a small local displacement, the weights of level 2 and
// a pan of the inter-frame motion.
Result hushgrain2Case() {
  Heap h(48u << 20);
  Frame cur(&h.env, kW, kH, KVX_QNL_FORMAT_YVU420_SEMIPLANAR);
  Frame prev(&h.env, kW, kH, KVX_QNL_FORMAT_YVU420_SEMIPLANAR);
  drawDrift(cur, 1);
  drawDrift(prev, 0);
  int32_t nx, ny, cw, ch;
  kvx_qnl_LocalMotion_calcGridNum(&nx, &ny, kW, kH, 240);
  kvx_qnl_LocalMotion_calcGridSize(&cw, &ch, kW, kH, 240);
  LocalMotion_Grid grid;
  kvx_qnl_construct_LocalMotion_Grid(&grid, &h.env);
  if (kvx_qnl_LocalMotion_Grid_init(&grid, kW, kH, cw, ch) != KVX_QNL_OK) abort();
  for (int32_t i = 0; i < grid.nx * grid.ny; ++i) grid.nodes[i].ox = 9000, grid.nodes[i].oy = -7000;
  Hushgrain2 hg;
  kvx_qnl_construct_Hushgrain2(&hg, &h.env);
  kvx_qnl_Hushgrain2_setDenoiseLevelY(&hg, 2);
  kvx_qnl_Hushgrain2_setDenoiseLevelUV(&hg, 2);
  if (kvx_qnl_Hushgrain2_init(&hg, kW, kH, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, nx, ny) != KVX_QNL_OK)
    abort();
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h02 = 3.0;
  H.h12 = 2.0;
  kvx_qnl_Hushgrain2_setMvec8Real(&hg, &H);
  hg.frameCount = 1;
  arm_cost_begin();
  KvxResult r = kvx_qnl_Hushgrain2_process(&hg, &cur.img, &prev.img, &grid);
  arm_cost_end();
  if (r != KVX_QNL_OK) abort();
  kvx_qnl_destruct_Hushgrain2(&hg);
  kvx_qnl_destruct_LocalMotion_Grid(&grid);
  return {int64_t(kW) * kH, cur.bytes()};
}

// The local-motion estimator with the frame pipeline's settings on 1080p NV21, its fourth frame
// of a drifting texture (the first three, outside the markers, fill its history).
Result localMotionCase() {
  Heap h(96u << 20);
  LocalMotion lm;
  kvx_qnl_construct_LocalMotion(&lm, &h.env);
  kvx_qnl_LocalMotion_setFinestSize(&lm, 240);
  kvx_qnl_LocalMotion_setCoarsestSize(&lm, 64);
  kvx_qnl_LocalMotion_setMaxIteration(&lm, 1);
  kvx_qnl_LocalMotion_setSearchResolution(&lm, 32768);
  kvx_qnl_LocalMotion_setStepNum(&lm, 1);
  kvx_qnl_LocalMotion_setBlockMatchSize(&lm, 7);
  kvx_qnl_LocalMotion_setLinearSpringCoeff(&lm, 256);
  kvx_qnl_LocalMotion_setQuadraticSpringCoeff(&lm, 32);
  if (kvx_qnl_LocalMotion_init(&lm, kW, kH, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 2, 2) != KVX_QNL_OK)
    abort();
  Frame f(&h.env, kW, kH, KVX_QNL_FORMAT_YVU420_SEMIPLANAR);
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h02 = -3.0;
  H.h12 = -2.0;
  KvxResult r = KVX_QNL_OK;
  for (int k = 0; k < 4; ++k) {
    drawDrift(f, k);
    if (k == 3) arm_cost_begin();
    r |= kvx_qnl_LocalMotion_addImage(&lm, &f.img);
    r |= kvx_qnl_LocalMotion_addMvec8Real(&lm, &H);
    r |= kvx_qnl_LocalMotion_process(&lm);
    if (k == 3) arm_cost_end();
  }
  if (r != KVX_QNL_OK) abort();
  kvx_qnl_destruct_LocalMotion(&lm);
  return {int64_t(kW) * kH, 0};
}

// ---- whole frames ----------------------------------------------------------------------------

// One kavex_Quarnel_process call on a 1080p NV21 frame in a processing mode, engine mode 3 (gyro
// and homography), one worker (the count is the sum over all threads, so the worker count only
// moves the Pel's own cost). The engine is set up and fed kWarm frames of a drifting textured
// scene with its gyro samples outside the markers; the next frame is counted.
Result frameCase(int32_t mode) {
  const int32_t kWarm = 3;
  const char* fmt = KAVEX_QUARNEL_FORMAT_YVU420_SEMIPLANAR;
  const bool same = mode == KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION;
  const int32_t ow = same ? kW : mode == KAVEX_QUARNEL_PROCESS_RESIZE ? 1280 : kW * 9 / 10 & ~1;
  const int32_t oh = same ? kH : mode == KAVEX_QUARNEL_PROCESS_RESIZE ? 720 : kH * 9 / 10 & ~1;
  uint32_t size = kavex_Quarnel_getBufferSize(kW, kH, fmt, 3, 0, mode);
  std::vector<uint8_t> buffer(size);
  QuarnelHandle hd = nullptr;
  if (kavex_Quarnel_initialize(&hd, buffer.data(), size, kW, kH, ow, oh, fmt, 3, 1) != 0 ||
      kavex_Quarnel_setMode(&hd, mode) != 0 || kavex_Quarnel_setCoreSetting(&hd, 1, 0) != 0 ||
      kavex_Quarnel_start(&hd) != 0)
    abort();
  std::vector<uint8_t> in(size_t(kW) * kH * 3 / 2), out(size_t(ow) * oh * 3 / 2);
  ImageData o = {ow, oh, out.data(), out.data() + size_t(ow) * oh, nullptr};
  ImageData i = {kW, kH, in.data(), in.data() + size_t(kW) * kH, nullptr};
  uint32_t r = 0;
  for (int32_t f = 0; f <= kWarm; ++f) {
    // A smooth pattern that drifts a few pixels a frame, plus a little fixed-pattern noise.
    int32_t dx = (f * 5) % 7, dy = (f * 3) % 5;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        in[size_t(y) * kW + x] =
            (uint8_t)(64 + (((x + dx) >> 3) ^ ((y + dy) >> 3)) % 128 + ((x * 7 + y * 13) & 7));
    for (size_t k = size_t(kW) * kH; k < in.size(); ++k) in[k] = (uint8_t)(120 + (k * 5 % 17));
    const int64_t ts = int64_t(f) * 33333333;
    kavex_Quarnel_addImageTimestamp(&hd, ts);
    for (int32_t g = 0; g < 8; ++g)
      kavex_Quarnel_addGyroData(&hd, 0.02 * std::sin(f + g * 0.1), 0.01, 0, ts - 33333333 + g * 4166666);
    if (f == kWarm) arm_cost_begin();
    r |= kavex_Quarnel_process(&hd, &o, &i, nullptr, nullptr);
    if (f == kWarm) arm_cost_end();
  }
  if (r != 0 || kavex_Quarnel_finalize(&hd) != 0) abort();
  return {int64_t(kW) * kH, int64_t(ow) * oh * 3 / 2};
}

struct Case {
  const char* name;
  Result (*run)();
};

// The case list: add a line to add a case. Each runs one call on a 1920x1080 frame.
const Case kCases[] = {
    // copy-like
    {"copy_nv21", [] { return copyCase(KVX_QNL_FORMAT_YVU420_SEMIPLANAR); }},
    {"copy_i420", [] { return copyCase(KVX_QNL_FORMAT_YUV420_PLANAR); }},
    // processing mode 4's resize
    {"resize_nv21_720p", [] { return resizeCase(KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 1280, 720); }},
    {"resize_i420_720p", [] { return resizeCase(KVX_QNL_FORMAT_YUV420_PLANAR, 1280, 720); }},
    {"resize_nv21_half", [] { return resizeCase(KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 960, 540); }},
    // conversions
    {"i420_to_rgb888", [] { return rgbCase(KVX_QNL_FORMAT_YUV420_PLANAR); }},
    {"nv21_to_rgb888", [] { return rgbCase(KVX_QNL_FORMAT_YVU420_SEMIPLANAR); }},
    // filters
    {"boxblur5_u8", [] { return boxCase(KVX_QNL_FORMAT_UINT8, 5); }},
    {"boxblur5_nv21", [] { return boxCase(KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 5); }},
    {"max3x3_u8", [] { return rank3x3Case(true); }},
    {"min3x3_u8", [] { return rank3x3Case(false); }},
    // the renderer
    {"render_nv21", [] { return renderCase(KVX_QNL_FORMAT_YVU420_SEMIPLANAR); }},
    {"render_i420", [] { return renderCase(KVX_QNL_FORMAT_YUV420_PLANAR); }},
    {"render_u8", [] { return renderCase(KVX_QNL_FORMAT_UINT8); }},
    // denoising
    {"guided_lite_u8", [] { return guidedCase(true); }},
    {"guided_u8", [] { return guidedCase(false); }},
    {"sumsqre9_u8", [] { return runSumCase(true); }},
    {"sumdiag9_u8", [] { return runSumCase(false); }},
    {"hushgrain_i420", hushgrainCase},
    {"hushgrain2_nv21", hushgrain2Case},
    // the detector and local motion
    {"detector_u8", detectorCase},
    {"localmotion_nv21", localMotionCase},
    // ---- whole frames (all threads counted) ---------------------------------------------------
    {"frame_full", [] { return frameCase(KAVEX_QUARNEL_PROCESS_FULL); }},
    {"frame_stabilise", [] { return frameCase(KAVEX_QUARNEL_PROCESS_STABILIZE); }},
    {"frame_nr", [] { return frameCase(KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION); }},
    {"frame_resize", [] { return frameCase(KAVEX_QUARNEL_PROCESS_RESIZE); }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--list") == 0) {
    for (const Case& c : kCases) printf("%s\n", c.name);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "memcpy") == 0) {
    size_t n = size_t(strtoll(argv[2], nullptr, 10));
    std::vector<uint8_t> a(n, 1), b(n, 2);
    arm_cost_begin();
    memcpy(b.data(), a.data(), n);
    arm_cost_end();
    printf("pixels %zu bytes %zu\n", n, n);
    return b[n / 2] == 1 ? 0 : 1;
  }
  if (argc == 2)
    for (const Case& c : kCases)
      if (strcmp(argv[1], c.name) == 0) {
        Result r = c.run();
        printf("pixels %lld bytes %lld\n", (long long)r.pixels, (long long)r.bytes);
        return 0;
      }
  fprintf(stderr, "usage: %s --list | CASE | memcpy BYTES\n", argv[0]);
  return 2;
}

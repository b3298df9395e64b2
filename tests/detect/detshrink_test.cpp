// Integer-ratio luma downscaler: the four-sample cell means of every ratio against a reference
// written from the sampling table and against OpenCV area resampling, band splits, stage
// chains, the 2:1 pyramid filters, NEON against scalar and a Pel against inline.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

#include "detect/detshrink.h"
#include "detect_fixture.h"

namespace {

using detect_test::Img;

// Offsets of the two sampled columns (and rows) of a cell, from the sampling table.
void taps(int32_t r, int32_t* a, int32_t* b) {
  if (r == 2) { *a = 0; *b = 1; }
  else if (r == 3) { *a = 0; *b = 2; }
  else if (r == 4) { *a = 1; *b = 3; }
  else { *a = r / 4; *b = r / 4 + r / 2; }
}

uint8_t refSample(const Img& s, int32_t r, int32_t X, int32_t Y) {
  int32_t a, b;
  taps(r, &a, &b);
  int sum = s.at(r * X + a, r * Y + a) + s.at(r * X + b, r * Y + a) + s.at(r * X + a, r * Y + b) +
            s.at(r * X + b, r * Y + b);
  return uint8_t((sum + 2) / 4);
}

struct ShrinkFx : ::testing::Test {
  HeapEnv he{8u << 20};
  Env* env() { return &he.env; }
};

TEST_F(ShrinkFx, HandComputedCells) {
  Img s(env(), 6, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) s.at(x, y) = uint8_t(10 * y + x);
  Img d(env());
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &s.im, 3, nullptr, nullptr), KVX_QNL_OK);
  ASSERT_EQ(d.im.width, 2);
  // Cell (1, 1): samples (3,3)=33, (5,3)=35, (3,5)=53, (5,5)=55 -> (176 + 2) >> 2 = 44.
  EXPECT_EQ(d.at(1, 1), 44);
  // Cell (0, 0): 0, 2, 20, 22 -> 11.
  EXPECT_EQ(d.at(0, 0), 11);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &s.im, 2, nullptr, nullptr), KVX_QNL_OK);
  // (2,2)=22 (3,2)=23 (2,3)=32 (3,3)=33 -> 110 + 2 >> 2 = 28.
  EXPECT_EQ(d.at(1, 1), 28);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &s.im, 5, nullptr, nullptr), KVX_QNL_OK);
  ASSERT_EQ(d.im.width, 1);
  EXPECT_EQ(d.at(0, 0), (11 + 13 + 31 + 33 + 2) / 4);  // offsets 1 and 3
}

// Every ratio, odd sizes that leave partial cells, scalar and NEON, inline and on 4 workers.
TEST_F(ShrinkFx, AllRatiosMatchTheReference) {
  auto pel = detect_test::makePel(4);
  const int32_t sizes[][2] = {{67, 45}, {130, 33}, {17, 29}};
  for (auto& sz : sizes)
    for (int32_t r = 2; r <= 17; ++r) {
      Img s(env(), sz[0], sz[1]);
      s.random(uint32_t(r * 131 + sz[0]));
      Img a(env()), b(env());
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&a.im, &s.im, r, nullptr, nullptr), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_processWithPel(&b.im, &s.im, r, nullptr, pel->pel),
                KVX_QNL_OK);
      ASSERT_EQ(a.im.width, sz[0] / r);
      ASSERT_EQ(a.im.height, sz[1] / r);
      bool ok = true;
      for (int32_t Y = 0; Y < a.im.height; ++Y)
        for (int32_t X = 0; X < a.im.width; ++X) ok &= a.at(X, Y) == refSample(s, r, X, Y);
      EXPECT_TRUE(ok) << "ratio " << r << " size " << sz[0];
      EXPECT_TRUE(a.sameAs(b)) << "ratio " << r;
      Img c(env(), a.im.width, a.im.height), n(env(), a.im.width, a.im.height);
      Rectangle all = {0, 0, sz[0], sz[1]};
      kvx_detshrink_bandScalar(&c.im, &s.im, &all, r);
      kvx_detshrink_bandNeon(&n.im, &s.im, &all, r);
      EXPECT_TRUE(c.sameAs(a) && n.sameAs(a)) << "ratio " << r;
    }
}

#if defined(KVX_TEST_HAVE_OPENCV)
// Ratio 2 averages the whole cell, which is exactly OpenCV's area resampling; for the other
// ratios images constant over each cell make every sampling of the cell agree with it.
TEST_F(ShrinkFx, AgreesWithOpenCvAreaResampling) {
  for (int32_t r = 2; r <= 16; ++r) {
    const int32_t w = 24 * r + (r == 2 ? 0 : 0), h = 10 * r;
    Img s(env(), w, h);
    std::mt19937 rng{uint32_t(r)};
    cv::Mat m(h, w, CV_8UC1);
    if (r == 2) {
      s.random(7);
    } else {
      std::vector<uint8_t> cell(size_t(24 * 10));
      for (auto& v : cell) v = uint8_t(rng());
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) s.at(x, y) = cell[size_t(y / r) * 24 + x / r];
    }
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) m.at<uint8_t>(y, x) = s.at(x, y);
    cv::Mat o;
    cv::resize(m, o, cv::Size(w / r, h / r), 0, 0, cv::INTER_AREA);
    Img d(env());
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &s.im, r, nullptr, nullptr), KVX_QNL_OK);
    int bad = 0;
    for (int32_t y = 0; y < h / r; ++y)
      for (int32_t x = 0; x < w / r; ++x) bad += d.at(x, y) != o.at<uint8_t>(y, x);
    EXPECT_EQ(bad, 0) << "ratio " << r;
  }
}
#endif

TEST_F(ShrinkFx, RectangleAndBands) {
  Img s(env(), 40, 30);
  s.random(3);
  // A rectangle offset in the source: output cell X stands for source column r * X.
  Rectangle rect = {6, 3, 38, 29};
  Img d(env());
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &s.im, 3, &rect, nullptr), KVX_QNL_OK);
  ASSERT_EQ(d.im.width, 38 / 3 - 2);
  ASSERT_EQ(d.im.height, 29 / 3 - 1);
  for (int32_t Y = 0; Y < d.im.height; ++Y)
    for (int32_t X = 0; X < d.im.width; ++X)
      ASSERT_EQ(d.at(X, Y), refSample(s, 3, X + 2, Y + 1));
  // A rectangle lower than the ratio: the bands before the last are empty, the last one writes.
  auto pel = detect_test::makePel(4);
  Rectangle low = {0, 4, 40, 8};
  Img e(env());
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_processWithPel(&e.im, &s.im, 4, &low, pel->pel), KVX_QNL_OK);
  ASSERT_EQ(e.im.height, 1);
  for (int32_t X = 0; X < 10; ++X) EXPECT_EQ(e.at(X, 0), refSample(s, 4, X, 1));
}

TEST_F(ShrinkFx, RefusalsLeaveDstAlone) {
  Img s(env(), 20, 20);
  Img d(env(), 3, 3);
  d.fill(77);
  Rectangle outside = {0, 0, 21, 20};
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &s.im, 2, &outside, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &s.im, 0, nullptr, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &s.im, -2, nullptr, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  Img i32(env(), 20, 20, KVX_QNL_FORMAT_INT32);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&d.im, &i32.im, 2, nullptr, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(d.at(2, 2), 77);
  EXPECT_EQ(d.im.width, 3);
}

TEST_F(ShrinkFx, RecommendedRatios) {
  const int32_t in[] = {-3, 0, 1, 2, 5, 7, 8, 11, 15, 16};
  const int32_t out[] = {-3, 0, 1, 2, 4, 6, 8, 9, 12, 16};
  for (int i = 0; i < 10; ++i) {
    int32_t r = 99;
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(&r, in[i]), KVX_QNL_OK);
    EXPECT_EQ(r, out[i]) << in[i];
  }
  int32_t r = 5;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(&r, 17), KVX_QNL_ERROR_ARGUMENT);
}

// A stage chain gives the result of the factors applied one after another, and reports no less
// heap than it takes.
TEST_F(ShrinkFx, StageChains) {
  const int32_t w = 203, h = 149;
  Img s(env(), w, h);
  s.scene(5);
  auto pel = detect_test::makePel(4);
  const int32_t ratios[] = {1, 4, 6, 8, 9, 10, 12, 16, 5, 7};
  for (int32_t ratio : ratios) {
    MvecDetectMulti2_Shrink sh;
    ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2_Shrink(&sh, env()), KVX_QNL_OK);
    uint32_t before = he.used();
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_init(&sh, w, h, ratio), KVX_QNL_OK);
    const uint32_t taken = he.used() - before;
    EXPECT_LE(taken, uint32_t(kvx_qnl_MvecDetectMulti2_Shrink_getBufferSize(w, h, ratio)));
    // The chain by hand: factors from the last to the first.
    Img cur(env());
    kvx_qnl_Image_copy(&cur.im, &s.im);
    for (int32_t i = sh.stageCount - 1; i >= 0; --i) {
      Img next(env());
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_process(&next.im, &cur.im, sh.factors[i], nullptr, nullptr), KVX_QNL_OK);
      kvx_qnl_Image_copy(&cur.im, &next.im);
    }
    Img a(env()), b(env());
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink(&sh, &a.im, &s.im), KVX_QNL_OK);
    kvx_qnl_MvecDetectMulti2_Shrink_setPel(&sh, pel->pel);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink(&sh, &b.im, &s.im), KVX_QNL_OK);
    EXPECT_TRUE(a.sameAs(cur)) << ratio;
    EXPECT_TRUE(a.sameAs(b)) << ratio;
    int32_t ow, oh;
    kvx_qnl_MvecDetectMulti2_Shrink_getOutputSize(&sh, &ow, &oh);
    EXPECT_EQ(ow, w / ratio);
    EXPECT_EQ(oh, h / ratio);
    const uint32_t held = he.used();
    EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Shrink(&sh), KVX_QNL_OK);
    EXPECT_EQ(he.used(), held - taken);
  }
  MvecDetectMulti2_Shrink sh;
  kvx_qnl_construct_MvecDetectMulti2_Shrink(&sh, env());
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_init(&sh, w, h, 17), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_init(&sh, w, h, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_getBufferSize(w, h, 17), -1);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_getBufferSize(w, h, 3), 128);
  kvx_qnl_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(&sh, 0);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_init(&sh, w, h, 20), KVX_QNL_OK);
  EXPECT_EQ(sh.stageCount, 1);
  kvx_qnl_destruct_MvecDetectMulti2_Shrink(&sh);
}

TEST_F(ShrinkFx, PyramidFilters) {
  Img s(env(), 10, 10);
  s.fill(93);
  Img d(env(), 4, 4);
  Rectangle all = {0, 0, 4, 4};
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(&d.im, &s.im, &all), KVX_QNL_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d.at(x, y), 93);
  // A bright pixel at (3, 1) is R1[+3] of the even output 0 and R1[+1] of the odd output 1,
  // a tap only of the even pattern.
  s.fill(0);
  s.at(3, 1) = 200;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(&d.im, &s.im, &all), KVX_QNL_OK);
  EXPECT_EQ(d.at(0, 0), 200 >> 3);
  EXPECT_EQ(d.at(1, 0), 0);
  s.at(3, 1) = 0;
  s.at(2, 1) = 200;  // R1[+2] of output 0 (no even tap), R1[+0] of output 1 (an odd tap)
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(&d.im, &s.im, &all), KVX_QNL_OK);
  EXPECT_EQ(d.at(0, 0), 0);
  EXPECT_EQ(d.at(1, 0), 200 >> 3);
  // The simple filter: rounded mean of the centre four.
  s.fill(0);
  s.at(1, 1) = 3;
  s.at(2, 2) = 4;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple(&d.im, &s.im, &all), KVX_QNL_OK);
  EXPECT_EQ(d.at(0, 0), 2);
  // A rectangle larger than what the source holds is clipped to 2X + 3 < W.
  Img small(env(), 7, 7);
  small.fill(50);
  Img big(env(), 6, 6);
  big.fill(1);
  Rectangle huge = {0, 0, 6, 6};
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(&big.im, &small.im, &huge), KVX_QNL_OK);
  EXPECT_EQ(big.at(1, 1), 50);
  EXPECT_EQ(big.at(2, 2), 1);  // (7 - 2) >> 1 = 2 outputs per side only
}

// The 2:1 filters' vector rows against the scalar rule: random rows, every start and end of
// the output span, both parities of the left edge, both filters.
TEST_F(ShrinkFx, PyramidRowsInVectorLanesEqualTheScalarRule) {
  std::mt19937 g(3);
  const int32_t W = 60, pitch = 64;
  std::vector<uint8_t> src(size_t(pitch) * 4);
  for (auto& v : src) v = uint8_t(g());
  const int32_t n = (W - 2) >> 1;
  for (int32_t simple = 0; simple <= 1; ++simple)
    for (int32_t left = -1; left <= 2; ++left)
      for (int32_t x0 = 0; x0 < 5; ++x0)
        for (int32_t x1 = x0; x1 <= n; ++x1) {
          std::vector<uint8_t> a(size_t(n), 7), b(size_t(n), 7);
          kvx_detshrink_row2(a.data(), src.data(), pitch, x0, x1, left, simple);
          kvx_detshrink_row2Neon(b.data(), src.data(), pitch, x0, x1, left, simple);
          ASSERT_EQ(a, b) << "simple " << simple << " left " << left << " [" << x0 << ", " << x1
                          << ")";
        }
}

}  // namespace

// Frame reduction of the local-motion estimator: the smoothing kernels against OpenCV's
// filter2D and a plain reference, vector against scalar, writes bounded by the destination,
// the 1080p pyramid with exactly sized level images, and the accuracy choices.
#include "render/localmotionshrink.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "localmotion_fixture.h"
#include "render/localmotionpyramid.h"

#ifdef KVX_TEST_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using lm_test::PlaneImage;
using lm_test::TestEnv;

const int kW3[7][7] = {{1, 2, 3, 3, 3, 2, 1},    {2, 4, 6, 8, 6, 4, 2},    {3, 6, 11, 12, 11, 6, 3},
                       {3, 8, 12, 12, 12, 8, 3}, {3, 6, 11, 12, 11, 6, 3}, {2, 4, 6, 8, 6, 4, 2},
                       {1, 2, 3, 3, 3, 2, 1}};
const int kB4[4] = {1, 3, 3, 1};

int weight(int factor, int r, int d) { return factor == 3 ? kW3[r][d] : 4 * kB4[r] * kB4[d]; }

// The smoothing reference of output (X, Y): factor 3 weighs columns and rows 3X - 2 .. 3X + 4,
// factor 2 weighs 2X - 1 .. 2X + 2, each clamped into the source.
uint8_t refSample(const Image& src, int factor, int X, int Y) {
  const int taps = factor == 3 ? 7 : 4, origin = factor == 3 ? -2 : -1;
  int sum = 0;
  for (int r = 0; r < taps; ++r)
    for (int d = 0; d < taps; ++d) {
      int x = std::min(std::max(factor * X + origin + d, 0), src.width - 1);
      int y = std::min(std::max(factor * Y + origin + r, 0), src.height - 1);
      sum += weight(factor, r, d) * src.p0[size_t(y) * src.pitch0 + x];
    }
  return uint8_t((sum + 128) >> 8);
}

TEST(LocalMotionShrink, WindowsWeigh256) {
  for (int f : {2, 3}) {
    int taps = f == 3 ? 7 : 4, s = 0;
    for (int r = 0; r < taps; ++r)
      for (int d = 0; d < taps; ++d) s += weight(f, r, d);
    EXPECT_EQ(s, 256);
  }
}

// Every rectangle and size: the vector form equals the scalar one, which equals the reference;
// sources are exactly sized, so a read past a row end or the last row is an ASan error.
TEST(LocalMotionShrink, VectorEqualsScalarEqualsReference) {
  TestEnv heap(8u << 20);
  std::mt19937 rng(5);
  const int maxW = lm_test::kArm ? 60 : 120;
  for (int factor : {2, 3})
    for (int w = 1; w <= maxW; w += (w < 30 ? 1 : 7))
      for (int h : {1, 2, 5, 9, 16}) {
        PlaneImage src(&heap.env, w, h, KVX_QNL_FORMAT_UINT8);
        src.randomize(rng());
        Rectangle rect = {int(rng() % 3), int(rng() % 2), w, h};
        if (rect.left > w) rect.left = w;
        if (rect.top > h) rect.top = h;
        const int ow = rect.right / factor - rect.left / factor,
                  oh = rect.bottom / factor - rect.top / factor;
        if (ow < 1 || oh < 1) continue;
        PlaneImage a(&heap.env, ow, oh, KVX_QNL_FORMAT_UINT8),
            b(&heap.env, ow, oh, KVX_QNL_FORMAT_UINT8);
        const int y0 = rect.top / factor, y1 = rect.bottom / factor;
        kvx_lmshrink_smoothRows(&a.img, &src.img, &rect, factor, y0, y1, false);
        kvx_lmshrink_smoothRows(&b.img, &src.img, &rect, factor, y0, y1, true);
        ASSERT_EQ(a.plane(0), b.plane(0)) << "factor " << factor << " " << w << "x" << h;
        for (int Y = 0; Y < oh; ++Y)
          for (int X = 0; X < ow; ++X)
            ASSERT_EQ(a.img.p0[Y * a.img.pitch0 + X],
                      refSample(src.img, factor, X + rect.left / factor, Y + rect.top / factor))
                << "factor " << factor << " " << w << "x" << h << " at " << X << "," << Y;
      }
}

#ifdef KVX_TEST_HAVE_OPENCV
// OpenCV filter2D with the integer kernel (exact in float), (s + 128) >> 8, decimated at the
// window's anchor. Away from the borders, and with border replication everywhere.
TEST(LocalMotionShrink, SmoothingEqualsOpenCvFilter2D) {
  TestEnv heap(8u << 20);
  for (int factor : {2, 3}) {
    const int W = 200, H = 150, taps = factor == 3 ? 7 : 4;
    PlaneImage src(&heap.env, W, H, KVX_QNL_FORMAT_UINT8);
    src.randomize(42 + factor);
    cv::Mat in(H, W, CV_8U, src.img.p0, size_t(src.img.pitch0)), sums;
    cv::Mat kernel(taps, taps, CV_32F);
    for (int r = 0; r < taps; ++r)
      for (int d = 0; d < taps; ++d) kernel.at<float>(r, d) = float(weight(factor, r, d));
    cv::Point anchor = factor == 3 ? cv::Point(3, 3) : cv::Point(1, 1);
    cv::filter2D(in, sums, CV_32F, kernel, anchor, 0, cv::BORDER_REPLICATE);
    Image out;
    kvx_qnl_construct_Image(&out, &heap.env);
    Rectangle rect = {0, 0, W, H};
    ASSERT_EQ(
        kvx_qnl_LocalMotion_Shrink_processForEachLayer(&out, &src.img, factor, &rect, nullptr),
        KVX_QNL_OK);
    ASSERT_EQ(out.width, W / factor);
    ASSERT_EQ(out.height, H / factor);
    const int centre = factor == 3 ? 1 : 0;
    for (int Y = 0; Y < out.height; ++Y)
      for (int X = 0; X < out.width; ++X) {
        int s = int(sums.at<float>(factor * Y + centre, factor * X + centre));
        ASSERT_EQ(out.p0[Y * out.pitch0 + X], (s + 128) >> 8) << factor << ": " << X << "," << Y;
      }
    kvx_qnl_destruct_Image(&out);
  }
}
#endif

// A destination smaller than the rectangle's cells gets only what fits; the bytes around it
// stay untouched.
TEST(LocalMotionShrink, WritesStayInsideTheDestination) {
  TestEnv heap(8u << 20);
  PlaneImage src(&heap.env, 96, 70, KVX_QNL_FORMAT_UINT8);
  src.randomize(8);
  for (int factor : {2, 3}) {
    std::vector<uint8_t> buf(40 * 12 + 64, 0xA5);
    Image dst;
    kvx_qnl_construct_Image(&dst, &heap.env);
    ImagePlanes1 pl = {buf.data() + 32, 40};
    ASSERT_EQ(kvx_qnl_Image_initWithPitch(&dst, 30, 12, &pl, KVX_QNL_FORMAT_UINT8), KVX_QNL_OK);
    Rectangle rect = {0, 0, 96, 70};
    ASSERT_EQ(
        kvx_qnl_LocalMotion_Shrink_processForEachLayer(&dst, &src.img, factor, &rect, nullptr),
        KVX_QNL_OK);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(buf[k], 0xA5);
    for (int y = 0; y < 12; ++y)
      for (int x = 30; x < 40; ++x) EXPECT_EQ(buf[32 + y * 40 + x], 0xA5);
    for (size_t k = 32 + 12 * 40; k < buf.size(); ++k) EXPECT_EQ(buf[k], 0xA5);
    EXPECT_EQ(dst.p0[11 * 40 + 29], refSample(src.img, factor, 29, 11));
    kvx_qnl_destruct_Image(&dst);
  }
  // Refused: a rectangle outside the source, no source plane, a ratio below 1.
  Image dst;
  kvx_qnl_construct_Image(&dst, &heap.env);
  Rectangle out = {0, 0, 97, 70};
  EXPECT_EQ(kvx_qnl_LocalMotion_Shrink_processForEachLayer(&dst, &src.img, 2, &out, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  Rectangle in = {0, 0, 96, 70};
  EXPECT_EQ(kvx_qnl_LocalMotion_Shrink_processForEachLayer(&dst, &src.img, 0, &in, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Shrink_processForEachLayer(&dst, nullptr, 2, &in, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_destruct_Image(&dst);
}

TEST(LocalMotionShrink, ResolutionCount) {
  struct Case {
    int32_t w, h, coarsest, n;
  } cases[] = {{240, 134, 64, 2}, {240, 134, 240, 1}, {240, 134, 241, 0}, {640, 360, 64, 4},
               {120, 66, 64, 1},  {0, 0, 1, 0},       {1, 1, 1, 1},       {-5, 3, 1, 1}};
  for (const Case& c : cases) {
    int32_t n = -1;
    ASSERT_EQ(kvx_qnl_LocalMotion_Pyramid_calcResoNum(&n, c.w, c.h, c.coarsest), KVX_QNL_OK);
    EXPECT_EQ(n, c.n) << c.w << "x" << c.h << " / " << c.coarsest;
  }
  int32_t n = 0;
  EXPECT_EQ(kvx_qnl_LocalMotion_Pyramid_calcResoNum(nullptr, 8, 8, 1), KVX_QNL_ERROR_ARGUMENT);
  // A coarsest size of 0 or less would halve for ever.
  EXPECT_EQ(kvx_qnl_LocalMotion_Pyramid_calcResoNum(&n, 8, 8, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Pyramid_calcResoNum(&n, 8, 8, -64), KVX_QNL_ERROR_ARGUMENT);
}

// The 2 x 2 means of the detector's sampling, applied k times.
std::vector<uint8_t> halvings(const Image& src, int w, int h, int k) {
  std::vector<uint8_t> cur(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) cur[size_t(y) * w + x] = src.p0[size_t(y) * src.pitch0 + x];
  for (int s = 0; s < k; ++s) {
    int nw = w / 2, nh = h / 2;
    std::vector<uint8_t> next(size_t(nw) * nh);
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        int v = cur[size_t(2 * y) * w + 2 * x] + cur[size_t(2 * y) * w + 2 * x + 1] +
                cur[size_t(2 * y + 1) * w + 2 * x] + cur[size_t(2 * y + 1) * w + 2 * x + 1];
        next[size_t(y) * nw + x] = uint8_t((v + 2) >> 2);
      }
    cur.swap(next);
    w = nw;
    h = nh;
  }
  return cur;
}

// 1920 x 1080 at ratio 8: levels of 240 x 134 and 120 x 66. The shrink covers the top 1072
// rows only, and neither reduction writes a row past its level image (the heap poisons what no
// block owns under ASan).
TEST(LocalMotionPyramidImage, FullHdLevelsAreExactlySized) {
  if (lm_test::kArm) GTEST_SKIP() << "1080p frames are host-only under qemu";
  TestEnv heap(16u << 20);
  PlaneImage frame(&heap.env, 1920, 1080, KVX_QNL_FORMAT_YVU420_SEMIPLANAR);
  frame.randomize(77);
  for (int32_t accuracy : {1, 2, 0}) {
    SCOPED_TRACE(testing::Message() << "accuracy " << accuracy);
    LocalMotion_PyramidImage pi;
    ASSERT_EQ(kvx_qnl_construct_LocalMotion_PyramidImage(&pi, &heap.env), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_LocalMotion_Shrink_setAccuracy(&pi.shrink, accuracy), KVX_QNL_OK);
    const uint32_t before = kvx_qnl_Heap2_getUsedSize(&heap.env.heap);
    ASSERT_EQ(kvx_qnl_LocalMotion_PyramidImage_init(&pi, 1920, 1080, 8, 240, 134, 2), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_LocalMotion_PyramidImage_setImage(&pi, &frame.img), KVX_QNL_OK);
    EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&heap.env.heap) - before,
              uint32_t(kvx_qnl_LocalMotion_PyramidImage_getBufferSize(1920, 1080, 8, 240, 134, 2)));
    ASSERT_EQ(pi.images[0].width, 240);
    ASSERT_EQ(pi.images[0].height, 134);
    ASSERT_EQ(pi.images[1].width, 120);
    ASSERT_EQ(pi.images[1].height, 66);
    if (accuracy == 1) {
      std::vector<uint8_t> ref = halvings(frame.img, 1920, 1072, 3);
      for (int y = 0; y < 134; ++y)
        for (int x = 0; x < 240; ++x)
          ASSERT_EQ(pi.images[0].p0[y * pi.images[0].pitch0 + x], ref[size_t(y) * 240 + x]);
    }
    for (int y = 0; y < 66; ++y)
      for (int x = 0; x < 120; ++x)
        ASSERT_EQ(pi.images[1].p0[y * pi.images[1].pitch0 + x], refSample(pi.images[0], 2, x, y));
    ASSERT_EQ(kvx_qnl_destruct_LocalMotion_PyramidImage(&pi), KVX_QNL_OK);
  }
}

// Accuracy 2 chains the stage factors through the smoothing kernels (ratio 6 = 3, then 2);
// any other accuracy than 1 and 2 takes one sampling pass.
TEST(LocalMotionShrink, AccuracyChoosesTheReduction) {
  TestEnv heap(8u << 20);
  PlaneImage frame(&heap.env, 96, 60, KVX_QNL_FORMAT_YUV420_PLANAR);
  frame.randomize(3);
  LocalMotion_Shrink s;
  ASSERT_EQ(kvx_qnl_construct_LocalMotion_Shrink(&s, &heap.env), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LocalMotion_Shrink_init(&s, 96, 60, 6), KVX_QNL_OK);
  Image out, stage, ref;
  kvx_qnl_construct_Image(&out, &heap.env);
  kvx_qnl_construct_Image(&stage, &heap.env);
  kvx_qnl_construct_Image(&ref, &heap.env);
  ASSERT_EQ(kvx_qnl_LocalMotion_Shrink_setAccuracy(&s, 2), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LocalMotion_Shrink_process(&s, &out, &frame.img), KVX_QNL_OK);
  ASSERT_EQ(out.width, 16);
  ASSERT_EQ(out.height, 10);
  // Stage 3 first (the last factor), then 2.
  Rectangle r0 = {0, 0, 96, 60}, r1 = {0, 0, 32, 20};
  ASSERT_EQ(kvx_qnl_LocalMotion_Shrink_processForEachLayer(&stage, &frame.img, 3, &r0, nullptr),
            KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LocalMotion_Shrink_processForEachLayer(&ref, &stage, 2, &r1, nullptr),
            KVX_QNL_OK);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(out.p0[y * out.pitch0 + x], ref.p0[y * ref.pitch0 + x]);
  // One sampling pass at ratio 6: offsets 1 and 4 of each cell.
  ASSERT_EQ(kvx_qnl_LocalMotion_Shrink_setAccuracy(&s, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LocalMotion_Shrink_process(&s, &out, &frame.img), KVX_QNL_OK);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 16; ++x) {
      auto p = [&](int dx, int dy) {
        return frame.img.p0[(6 * y + dy) * frame.img.pitch0 + 6 * x + dx];
      };
      EXPECT_EQ(out.p0[y * out.pitch0 + x], (p(1, 1) + p(4, 1) + p(1, 4) + p(4, 4) + 2) >> 2);
    }
  EXPECT_EQ(kvx_qnl_LocalMotion_Shrink_process(&s, &out, nullptr), KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_destruct_Image(&out);
  kvx_qnl_destruct_Image(&stage);
  kvx_qnl_destruct_Image(&ref);
  ASSERT_EQ(kvx_qnl_destruct_LocalMotion_Shrink(&s), KVX_QNL_OK);
}

}  // namespace

// Feature point extraction: grid sizes, the corner response and its border, block maxima,
// sorting and the adaptive splits, on synthetic images with corners at known places.
#include <gtest/gtest.h>

#include "detect/featpnt.h"
#include "detect_fixture.h"

namespace {

using detect_test::Img;

struct FeatFx : ::testing::Test {
  HeapEnv he{16u << 20};
  Env* env() { return &he.env; }
  FeatPntList list;
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_FeatPntList(&list, 256, env()), KVX_QNL_OK); }
  void TearDown() override { kvx_qnl_destruct_FeatPntList(&list); }
  KvxResult extract(Img& im, int32_t n, int32_t adaptive = 0, int32_t window = 4) {
    return kvx_qnl_MvecDetectMulti2_calcFeatPntList(&list, &im.im, n, 9, adaptive, 16384, window);
  }
};

TEST_F(FeatFx, GridSizes) {
  struct Case { int32_t w, h, n, b, c; } cases[] = {
      {24, 24, 256, 4, 2}, {640, 480, 256, 34, 8}, {100, 100, 256, 6, 2}, {200, 200, 256, 12, 3},
      {4000, 3000, 16, 866, 8}};
  for (const Case& k : cases) {
    int32_t b, c;
    kvx_featpnt_gridSizes(k.w, k.h, k.n, &b, &c);
    EXPECT_EQ(b, k.b) << k.w;
    EXPECT_EQ(c, k.c) << k.w;
  }
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getFeatImageSize(24, 24, 256), 12 * 12 * 4);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getFeatImageSize(640, 480, 256), 80 * 60 * 4);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getFeatImageSize(640, 480, 0), 0);
}

// Response of the window at (X0, Y0) = (i*c - 1, j*c - 1) straight from the definition.
int64_t refResponse(const Img& im, int32_t X0, int32_t Y0, int32_t w) {
  int64_t sxx = 0, syy = 0, sxy = 0;
  for (int y = Y0; y < Y0 + w; ++y)
    for (int x = X0; x < X0 + w; ++x) {
      int gx = im.at(x + 1, y) - im.at(x - 1, y), gy = im.at(x, y + 1) - im.at(x, y - 1);
      sxx += gx * gx, syy += gy * gy, sxy += gx * gy;
    }
  int64_t a = sxx >> 2, b = syy >> 2, c = sxy >> 2;
  int64_t r = a * b - c * c - (((a + b) * (a + b)) >> 4);
  return r;
}

TEST_F(FeatFx, ResponseOfWindowsThreeAndFour) {
  Img im(env(), 40, 40);
  im.random(11);
  FeatPntExtraction ex = {};
  ex.image = &im.im;
  ex.border = 9;
  ex.cellSize = 3;
  kvx_qnl_construct_Image(&ex.featImage, env());
  for (int32_t w = 3; w <= 4; ++w) {
    ex.window = w;
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_initFeatImage(&ex), KVX_QNL_OK);
    EXPECT_EQ(ex.validRect.left, 2);   // (4 - 1) / 3 + 1
    EXPECT_EQ(ex.validRect.right, 12);  // (40 - 4) / 3
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_calcFeatImage(&ex.featImage, &im.im, 3, w, &ex.validRect),
              KVX_QNL_OK);
    Img& fi = *reinterpret_cast<Img*>(&ex.featImage);  // same layout: Image first
    int differ = 0;
    for (int j = 0; j < ex.featImage.height; ++j)
      for (int i = 0; i < ex.featImage.width; ++i) {
        bool in = i >= 2 && i < 12 && j >= 2 && j < 12;
        int64_t r = in ? refResponse(im, i * 3 - 1, j * 3 - 1, w) : 0;
        int32_t want = int32_t(r <= 0 ? 0 : r > 0x7FFFFFFF ? 0x7FFFFFFF : r);
        differ += fi.at32(i, j) != want;
      }
    EXPECT_EQ(differ, 0) << "window " << w;
  }
  kvx_qnl_destruct_Image(&ex.featImage);
}

TEST_F(FeatFx, StrongCornersSaturateInsteadOfWrapping) {
  // A black-white checker corner: A * B far above 2^31.
  Img im(env(), 12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) im.at(x, y) = ((x < 6) ^ (y < 6)) ? 255 : 0;
  int32_t r = kvx_featpnt_response(&im.at(5, 5), im.im.pitch0, 4);
  EXPECT_GT(refResponse(im, 5, 5, 4), int64_t(0x7FFFFFFF));
  EXPECT_EQ(r, 0x7FFFFFFF);
}

// The vector response against the scalar one at every position it may read, on noise, a
// strong checker corner (saturating) and flat areas.
TEST_F(FeatFx, VectorResponseEqualsTheScalarOne) {
  Img im(env(), 40, 24);
  im.random(5);
  for (int y = 12; y < 24; ++y)
    for (int x = 0; x < 40; ++x) im.at(x, y) = x >= 20 ? ((x < 30) ^ (y < 18) ? 255 : 0) : 77;
  for (int32_t w = 3; w <= 4; ++w)
    for (int y = 1; y + w < 24; ++y)
      for (int x = 1; x + 7 < 40; ++x)
        ASSERT_EQ(kvx_featpnt_responseNeon(&im.at(x, y), im.im.pitch0, w),
                  kvx_featpnt_response(&im.at(x, y), im.im.pitch0, w))
            << "window " << w << " at " << x << "," << y;
}

TEST_F(FeatFx, UniformImageGivesNoPoints) {
  Img im(env(), 64, 48);
  im.fill(120);
  const uint32_t before = he.used();
  for (int adaptive = 0; adaptive < 2; ++adaptive) {
    EXPECT_EQ(extract(im, 256, adaptive), KVX_QNL_OK);
    EXPECT_EQ(list.count, 0);
  }
  EXPECT_EQ(he.used(), before);  // the response image is returned
}

TEST_F(FeatFx, SmallImagesAndZeroCountQueueNothing) {
  Img im(env(), 23, 100);
  im.random(1);
  FeatPnt p = {};
  kvx_qnl_FeatPntList_add(&list, &p);
  EXPECT_EQ(extract(im, 256), KVX_QNL_OK);
  EXPECT_EQ(list.count, 0);
  Img ok(env(), 64, 64);
  ok.random(2);
  EXPECT_EQ(extract(ok, 0), KVX_QNL_OK);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(extract(ok, -1), KVX_QNL_ERROR_ARGUMENT);
  // A bad border: the set-up refuses, no point is selected.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_calcFeatPntList(&list, &ok.im, 16, 5, 0, 16384, 4),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(list.count, 0);
  // A window other than 3 or 4 computes nothing.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_calcFeatPntList(&list, &ok.im, 16, 9, 0, 16384, 5),
            KVX_QNL_OK);
  EXPECT_EQ(list.count, 0);
}

TEST_F(FeatFx, CornersOfASquareAreFound) {
  // A bright square on a dark background: its four corners are the only corners.
  Img im(env(), 96, 96);
  im.fill(30);
  for (int y = 32; y < 62; ++y)
    for (int x = 32; x < 62; ++x) im.at(x, y) = 200;
  ASSERT_EQ(extract(im, 16), KVX_QNL_OK);  // q = 24: blocks of 24, cells of 6
  ASSERT_EQ(list.count, 4);
  int corners = 0;
  for (int k = 0; k < 4; ++k) {
    const FeatPnt& p = list.entries[k];
    bool nearCorner = (std::abs(p.x - 32) <= 3 || std::abs(p.x - 61) <= 3) &&
                      (std::abs(p.y - 32) <= 3 || std::abs(p.y - 61) <= 3);
    corners += nearCorner;
    EXPECT_EQ(p.x % 6, 0);
    EXPECT_GT(p.strength, 0);
    EXPECT_LE(p.strength, 255);
    EXPECT_EQ(p.weight, 0);
  }
  EXPECT_EQ(corners, 4);
  for (int k = 1; k < list.count; ++k)
    EXPECT_GE(list.entries[k - 1].strength, list.entries[k].strength);
}

TEST_F(FeatFx, AdaptiveModeFillsTheList) {
  Img im(env(), 160, 120);
  im.scene(4);
  ASSERT_EQ(extract(im, 40, 0), KVX_QNL_OK);
  const int32_t plain = list.count;
  ASSERT_EQ(extract(im, 40, 1), KVX_QNL_OK);
  EXPECT_GE(list.count, plain);
  EXPECT_LE(list.count, 40);
  for (int k = 0; k < list.count; ++k) {
    const FeatPnt& p = list.entries[k];
    // The point is the pixel of a cell of its block (cells of 5 pixels).
    EXPECT_TRUE(p.x > p.left - 5 && p.x < p.right && p.y > p.top - 5 && p.y < p.bottom) << k;
  }
  // A list smaller than the count asked for: points beyond its room are dropped silently.
  FeatPntList small;
  ASSERT_EQ(kvx_qnl_construct_FeatPntList(&small, 5, env()), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_calcFeatPntList(&small, &im.im, 40, 9, 1, 16384, 4), KVX_QNL_OK);
  EXPECT_EQ(small.count, 5);
  kvx_qnl_destruct_FeatPntList(&small);
}

TEST_F(FeatFx, SelectionTakesTheLastEqualMaximum) {
  Img im(env(), 32, 32);
  FeatPntExtraction ex = {};
  ex.list = &list;
  ex.image = &im.im;
  ex.maxFeatPntsNum = 4;
  ex.sensitivity = 16384;
  ex.blockSize = 16;
  ex.cellSize = 4;
  kvx_qnl_construct_Image(&ex.featImage, env());
  ASSERT_EQ(kvx_qnl_Image_init(&ex.featImage, 8, 8, nullptr, KVX_QNL_FORMAT_INT32), KVX_QNL_OK);
  Img& fi = *reinterpret_cast<Img*>(&ex.featImage);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) fi.at32(i, j) = 0;
  fi.at32(1, 1) = 1 << 16;
  fi.at32(3, 2) = 1 << 16;     // same block, later in row order
  fi.at32(6, 6) = 255 << 20;   // another block, stronger
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_selectFeatPnts(&ex), KVX_QNL_OK);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.entries[0].x, 24);
  EXPECT_EQ(list.entries[1].x, 12);
  EXPECT_EQ(list.entries[1].y, 8);
  EXPECT_EQ(list.entries[1].strength, 8);
  EXPECT_EQ(ex.featImage.p0, nullptr);  // the response image is released
}

}  // namespace

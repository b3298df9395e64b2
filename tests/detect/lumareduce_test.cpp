// Luma helpers of the detector: sizes and taps of the 2:1 reduction, and the local luminance
// against a direct reference, in place and out of place.
#include <gtest/gtest.h>

#include "detect/lumareduce.h"
#include "detect_fixture.h"

namespace {

using detect_test::Img;

struct LumaFx : ::testing::Test {
  HeapEnv he{4u << 20};
  Env* env() { return &he.env; }
};

TEST_F(LumaFx, ReductionSizes) {
  const int32_t in[][2] = {{10, 10}, {9, 9}, {4, 5}, {3, 3}, {1, 1}, {40, 2}};
  const int32_t out[][2] = {{4, 4}, {3, 3}, {1, 1}, {0, 0}, {0, 0}, {19, 0}};
  for (int i = 0; i < 6; ++i) {
    Img s(env(), in[i][0], in[i][1]);
    s.fill(9);
    Img d(env());
    ASSERT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(&d.im, &s.im), KVX_QNL_OK) << i;
    EXPECT_EQ(d.im.width, out[i][0]) << i;
    EXPECT_EQ(d.im.height, out[i][1]) << i;
  }
}

TEST_F(LumaFx, ReductionTaps) {
  // Constant images keep their value; each source pixel reaches the outputs by the table.
  Img s(env(), 12, 8);
  s.fill(201);
  Img d(env());
  ASSERT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(&d.im, &s.im), KVX_QNL_OK);
  for (int y = 0; y < d.im.height; ++y)
    for (int x = 0; x < d.im.width; ++x) ASSERT_EQ(d.at(x, y), 201);
  // Weight of source offset (col, row) of the 4 x 4 square in even and odd outputs.
  const int even[4][4] = {{0, 0, 1, 0}, {0, 2, 0, 1}, {1, 0, 2, 0}, {0, 1, 0, 0}};
  const int odd[4][4] = {{0, 1, 0, 0}, {1, 0, 2, 0}, {0, 2, 0, 1}, {0, 0, 1, 0}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int out = 0; out < 2; ++out) {
        s.fill(0);
        s.at(4 * out + c, 2 + r) = 160;  // output column 2 * out (even) and its odd neighbour
        ASSERT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(&d.im, &s.im), KVX_QNL_OK);
        EXPECT_EQ(d.at(2 * out, 1), 20 * even[r][c]) << r << c;
        s.fill(0);
        s.at(4 * out + 2 + c, 2 + r) = 160;
        ASSERT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(&d.im, &s.im), KVX_QNL_OK);
        EXPECT_EQ(d.at(2 * out + 1, 1), 20 * odd[r][c]) << r << c;
      }
}

TEST_F(LumaFx, ReductionRefusals) {
  Img s(env(), 10, 10, KVX_QNL_FORMAT_INT32);
  Img d(env(), 2, 2);
  d.fill(5);
  EXPECT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(&d.im, &s.im), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(nullptr, &s.im), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(d.at(1, 1), 5);
  Img u(env(), 10, 10);
  EXPECT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(&u.im, &u.im), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(u.im.width, 10);
}

uint8_t refLocal(const Img& s, int x, int y) {
  int W = s.im.width, H = s.im.height, sum = 0, n = 0;
  for (int yy = std::max(y - 2, 0); yy < std::min(y + 3, H); ++yy)
    for (int xx = std::max(x - 2, 0); xx < std::min(x + 3, W); ++xx) sum += s.at(xx, yy), ++n;
  int mean = n == 25 ? (2621 * sum) >> 16 : sum / n;
  return uint8_t(std::clamp(s.at(x, y) - mean + 128, 0, 255));
}

TEST_F(LumaFx, LocalLuminance) {
  Img c(env(), 9, 7);
  c.fill(100);
  Img d(env());
  ASSERT_EQ(kvx_qnl_ImageUint8_calcLocalY(&d.im, &c.im), KVX_QNL_OK);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      bool whole = x >= 2 && x < 7 && y >= 2 && y < 5;
      EXPECT_EQ(d.at(x, y), whole ? 129 : 128) << x << "," << y;
    }
  c.fill(0);
  ASSERT_EQ(kvx_qnl_ImageUint8_calcLocalY(&d.im, &c.im), KVX_QNL_OK);
  EXPECT_EQ(d.at(4, 3), 128);
  const int32_t sizes[][2] = {{31, 17}, {1, 1}, {4, 3}, {64, 48}};
  for (auto& sz : sizes) {
    Img s(env(), sz[0], sz[1]);
    s.random(uint32_t(sz[0] * 7 + sz[1]));
    Img o(env());
    ASSERT_EQ(kvx_qnl_ImageUint8_calcLocalY(&o.im, &s.im), KVX_QNL_OK);
    bool ok = true;
    for (int y = 0; y < sz[1]; ++y)
      for (int x = 0; x < sz[0]; ++x) ok &= o.at(x, y) == refLocal(s, x, y);
    EXPECT_TRUE(ok) << sz[0];
    ASSERT_EQ(kvx_qnl_ImageUint8_calcLocalY(&s.im, &s.im), KVX_QNL_OK);
    EXPECT_TRUE(s.sameAs(o)) << sz[0];
  }
  // In place needs a temporary copy: a heap too small to hold it reports the copy's failure.
  HeapEnv tiny{512};
  Img t(&tiny.env, 20, 20);
  t.random(2);
  Img before(env());
  kvx_qnl_Image_copy(&before.im, &t.im);
  EXPECT_EQ(kvx_qnl_ImageUint8_calcLocalY(&t.im, &t.im), KVX_QNL_ERROR_MEMORY);
  EXPECT_TRUE(t.sameAs(before));
}

}  // namespace

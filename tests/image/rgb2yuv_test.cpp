/*
 * Checks the RGB to YUV conversions at two levels. The per-sample formulas are first pinned to
 * worked values and to the BT.601 matrix; the image conversions are then compared with references
 * built from those same formulas, so a formula error has to be caught by the first group or by the
 * literal answers in KnownAnswers. Formula A serves the 4:2:2 outputs and formula B the 4:2:0
 * ones. The planar and semi-planar conversions share one table and one reference builder, which
 * must run before the conversion because it starts from the destination's current bytes. The
 * interleaved conversions have their own tests, since their rectangles follow other rules.
 */
#include "image/rgb2yuv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "image/conv8888.h"
#include "image/convrgb.h"
#include "rgbconv_images.h"

namespace {

using Yuv = std::tuple<int, int, int>;

// ---- formulas ---------------------------------------------------------------------------------

TEST(Rgb2YuvFormula, WorkedValues) {
  // The expected triple a belongs to formula A and b2 to formula B. Only the red row tells them
  // apart, with 76, 84 against 77, 85, so it is the row that catches one formula standing in for
  // the other.
  struct Case { int r, g, b; Yuv a, b2; };
  const Case cases[] = {
      {0, 0, 0, {0, 128, 128}, {0, 128, 128}},
      {255, 255, 255, {255, 128, 128}, {255, 128, 128}},
      {255, 0, 0, {76, 84, 255}, {77, 85, 255}},
      {0, 0, 255, {29, 255, 107}, {29, 255, 107}},
      {200, 100, 50, {124, 86, 182}, {124, 86, 182}},
  };
  for (const Case& c : cases) {
    // A pixel paired with itself: sums with shift 16 equal the pixel with shift 15.
    EXPECT_EQ(Yuv(kvx_qnl_yuvA_y(c.r, c.g, c.b), kvx_qnl_yuvA_u(2 * c.r, 2 * c.g, 2 * c.b, 16),
                  kvx_qnl_yuvA_v(2 * c.r, 2 * c.g, 2 * c.b, 16)),
              c.a);
    EXPECT_EQ(Yuv(kvx_qnl_yuvA_y(c.r, c.g, c.b), kvx_qnl_yuvA_u(c.r, c.g, c.b, 15),
                  kvx_qnl_yuvA_v(c.r, c.g, c.b, 15)),
              c.a);
    EXPECT_EQ(Yuv(kvx_qnl_yuvB_y(c.r, c.g, c.b), kvx_qnl_yuvB_u(c.r, c.g, c.b),
                  kvx_qnl_yuvB_v(c.r, c.g, c.b)),
              c.b2);
  }
}

TEST(Rgb2YuvFormula, FloorShiftRoundsTowardMinusInfinity) {
  // The values sit on and beside multiples of the divisors, where flooring and truncation part: -1
  // shifted by 16 must give -1, while a division would give 0, and -65537 must give -2.
  for (int32_t v : {-65537, -65536, -65535, -3, -2, -1, 0, 1, 65535, 65536}) {
    EXPECT_EQ(kvx_floorShift32(v, 16), static_cast<int32_t>(std::floor(v / 65536.0))) << v;
    EXPECT_EQ(kvx_floorShift32(v, 1), static_cast<int32_t>(std::floor(v / 2.0))) << v;
  }
  // INT32_MIN is an exact multiple of 65536, so the truncating division gives the same -32768 as a
  // floor.
  EXPECT_EQ(kvx_floorShift32(INT32_MIN, 16), INT32_MIN / 65536);
}

// Both formulas stay within about one step of the full-range BT.601 matrix evaluated in doubles, and
// in 0..255 (formula B's chroma in 1..255), over a coarse grid of the RGB cube.
TEST(Rgb2YuvFormula, CloseToFullRangeBt601) {
  // A step of 5 lands on both 0 and 255, so the corners of the cube are among the 52 values per
  // axis.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) {
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        const double u = (b - y) / 1.772 + 128, v = (r - y) / 1.402 + 128;
        // Pure blue gives u = 225.93 / 1.772 + 128 = 255.5, which no byte can hold, hence the cap.
        // No lower cap is needed, as yellow, the other extreme, still gives 0.5. Storing to int
        // also drops the fraction, and the chroma tolerances below have to absorb that.
        const int uc = std::min(255.0, u), vc = std::min(255.0, v);
        // Formula A truncates: up to one step below, a little more for the rounded weights.
        EXPECT_NEAR(kvx_qnl_yuvA_y(r, g, b), y, 1.0 + 1e-9);
        EXPECT_NEAR(kvx_qnl_yuvA_u(r, g, b, 15), uc, 1.1);
        EXPECT_NEAR(kvx_qnl_yuvA_v(r, g, b, 15), vc, 1.1);
        EXPECT_NEAR(kvx_qnl_yuvB_y(r, g, b), y, 1.0);
        EXPECT_NEAR(kvx_qnl_yuvB_u(r, g, b), uc, 1.5);
        EXPECT_NEAR(kvx_qnl_yuvB_v(r, g, b), vc, 1.5);
        EXPECT_GE(kvx_qnl_yuvB_u(r, g, b), 1);
        EXPECT_GE(kvx_qnl_yuvB_v(r, g, b), 1);
      }
}

// ---- conversions ------------------------------------------------------------------------------

struct Member {
  // One planar or semi-planar conversion. is420 selects formula B and cells two rows high,
  // otherwise formula A and one row; layout says where U and V lie. The rectangle entry point
  // takes a mutable pointer because it writes the rounded rectangle back.
  uint32_t fmt;
  bool is420;
  ImageChromaLayout layout;
  KvxResult (*whole)(Image*, const Image*);
  KvxResult (*rect)(Image*, const Image*, Rectangle*);
};
const Member kMembers[] = {
    {KVX_QNL_FORMAT_YUV422_PLANAR, false, kChromaPlanar, kvx_qnl_ImageRgb888_toYuv422Planar,
     kvx_qnl_ImageRgb888_toYuv422Planar_withRect},
    {KVX_QNL_FORMAT_YUV422_SEMIPLANAR, false, kChromaSemiUV,
     kvx_qnl_ImageRgb888_toYuv422Semiplanar, kvx_qnl_ImageRgb888_toYuv422Semiplanar_withRect},
    {KVX_QNL_FORMAT_YVU422_SEMIPLANAR, false, kChromaSemiVU,
     kvx_qnl_ImageRgb888_toYvu422Semiplanar, kvx_qnl_ImageRgb888_toYvu422Semiplanar_withRect},
    {KVX_QNL_FORMAT_YUV420_PLANAR, true, kChromaPlanar, kvx_qnl_ImageRgb888_toYuv420Planar,
     kvx_qnl_ImageRgb888_toYuv420Planar_withRect},
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, true, kChromaSemiUV,
     kvx_qnl_ImageRgb888_toYuv420Semiplanar, kvx_qnl_ImageRgb888_toYuv420Semiplanar_withRect},
    {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, true, kChromaSemiVU,
     kvx_qnl_ImageRgb888_toYvu420Semiplanar, kvx_qnl_ImageRgb888_toYvu420Semiplanar_withRect},
};

// Chroma sample of pixel (x, y) of a planar or semi-planar destination: U and V.
std::pair<uint8_t*, uint8_t*> chromaAt(const Image& d, const Member& m, int32_t x, int32_t y) {
  const int32_t row = m.is420 ? y / 2 : y;
  if (m.layout == kChromaPlanar) return {pixel(d, 1, x / 2, row), pixel(d, 2, x / 2, row)};
  // A pair takes two bytes and covers two columns, so its byte offset is the column rounded down
  // to even: column 5 belongs to the pair at bytes 4 and 5.
  uint8_t* p = pixel(d, 1, x & ~1, row);
  return m.layout == kChromaSemiUV ? std::make_pair(p, p + 1) : std::make_pair(p + 1, p);
}

// The expected destination, sample by sample: every luma pixel of the (already rounded)
// rectangle from its own source pixel; every chroma sample whose cell meets the rectangle from
// the pixels of the cell inside it.
std::vector<uint8_t> expected(const Image& dst, const Image& src, const Member& m,
                              const Rectangle& r) {
  // The result starts as the destination's present bytes, so whatever the rectangle does not reach
  // is expected to stay the same. Call this before the conversion runs, and only for images at
  // minimum pitch, because contents and the plane offsets below assume it.
  std::vector<uint8_t> before = RgbConvImages::contents(dst);
  Image copy = dst;
  std::vector<uint8_t> out = before;
  // Lay the copy's planes over `out`, which has the same minimum-pitch layout.
  ImageSizes s;
  kvx_qnl_ImageFormat_computeSizes(dst.width, dst.height, dst.format, &s);
  copy.p0 = out.data();
  copy.p1 = copy.p0 + s.bytes[0];
  // Semi-planar formats have two planes, so the third pointer stays null.
  copy.p2 = s.planes > 2 ? copy.p1 + s.bytes[1] : nullptr;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      const uint8_t* p = pixel(src, 0, x, y, 3);
      *pixel(copy, 0, x, y) = m.is420 ? kvx_qnl_yuvB_y(p[0], p[1], p[2]) : kvx_qnl_yuvA_y(p[0], p[1], p[2]);
    }
  const int32_t cellH = m.is420 ? 2 : 1;
  // Cells are counted from the rectangle's corner, so left must be even, and top too for 4:2:0;
  // otherwise these cells would straddle the real chroma samples. An empty rectangle skips the
  // loops and leaves the old bytes as the expectation.
  for (int32_t cy = r.top; cy < r.bottom; cy += cellH)
    for (int32_t cx = r.left; cx < r.right; cx += 2) {
      // n ends as the number of cell pixels inside the rectangle: 4, 2 or 1 for 4:2:0, and 2 or 1
      // for 4:2:2. It falls below the full cell only at an odd right or bottom edge.
      int n = 0, sum[3] = {0, 0, 0};
      for (int32_t y = cy; y < cy + cellH && y < r.bottom; ++y)
        for (int32_t x = cx; x < cx + 2 && x < r.right; ++x, ++n)
          for (int k = 0; k < 3; ++k) sum[k] += pixel(src, 0, x, y, 3)[k];
      auto uv = chromaAt(copy, m, cx, cy);
      // 4:2:0 rounds the mean of each channel to an integer before applying the formula. For the
      // reds 200, 10, 90 and 0 the sum is 300 and the mean (300 + 2) >> 2 = 75.
      if (m.is420) {
        int mean[3];
        for (int k = 0; k < 3; ++k) mean[k] = n == 4 ? (sum[k] + 2) >> 2 : n == 2 ? (sum[k] + 1) >> 1 : sum[k];
        *uv.first = kvx_qnl_yuvB_u(mean[0], mean[1], mean[2]);
        *uv.second = kvx_qnl_yuvB_v(mean[0], mean[1], mean[2]);
      } else {
        // 4:2:2 passes the plain sum and lets the larger shift do the halving, so there is no
        // rounding step in between. Averaging first could change the last bit.
        const unsigned shift = n == 2 ? 16 : 15;
        *uv.first = kvx_qnl_yuvA_u(sum[0], sum[1], sum[2], shift);
        *uv.second = kvx_qnl_yuvA_v(sum[0], sum[1], sum[2], shift);
      }
    }
  return out;
}

struct Rgb2Yuv : RgbConvImages {};

TEST_F(Rgb2Yuv, WholeImagesMatchTheSampleWiseReference) {
  for (const Member& m : kMembers)
    for (int32_t w : {1, 2, 3, 5, 16, 17, 31, 34, 50})
      for (int32_t h : {1, 2, 3, 4, 7}) {
        Image src = exact(w, h, KVX_QNL_FORMAT_RGB888);
        Image dst = exact(w, h, m.fmt);
        // Taken before the conversion, as the reference copies the random bytes the destination
        // holds now.
        const std::vector<uint8_t> want = expected(dst, src, m, Rectangle{0, 0, w, h});
        ASSERT_EQ(m.whole(&dst, &src), KVX_QNL_OK);
        ASSERT_EQ(contents(dst), want) << m.fmt << " " << w << "x" << h;
      }
}

TEST_F(Rgb2Yuv, RectanglesAreRoundedInPlaceAndOnlyTheirPixelsChange) {
  // Left and top go down to even. Right and bottom also go down to even, unless they lie on the
  // image edge, where an odd value stays: 9 is kept in a 9 x 9 image but becomes 8 in a 10 x 10
  // one. For 4:2:2 only the columns are rounded, so 3, 1, 7, 9 becomes 2, 1, 6, 9.
  struct Case { Rectangle in; int32_t w, h; Rectangle want420, want422; };
  const Case cases[] = {
      {{3, 1, 7, 9}, 10, 10, {2, 0, 6, 8}, {2, 1, 6, 9}},
      {{0, 0, 9, 9}, 9, 9, {0, 0, 9, 9}, {0, 0, 9, 9}},
      {{1, 3, 9, 8}, 9, 9, {0, 2, 9, 8}, {0, 3, 9, 8}},
      {{5, 5, 8, 6}, 40, 20, {4, 4, 8, 6}, {4, 5, 8, 6}},
      {{1, 0, 39, 20}, 39, 20, {0, 0, 39, 20}, {0, 0, 39, 20}},
      {{2, 2, 37, 7}, 40, 8, {2, 2, 36, 6}, {2, 2, 36, 7}},
      {{3, 4, 3, 9}, 10, 10, {2, 4, 2, 8}, {2, 4, 2, 9}},  // empty after rounding
  };
  for (const Member& m : kMembers)
    for (const Case& c : cases) {
      Image src = exact(c.w, c.h, KVX_QNL_FORMAT_RGB888);
      Image dst = exact(c.w, c.h, m.fmt);
      // A copy, because the call overwrites it while the table entry is needed again for the next
      // member and for the message.
      Rectangle r = c.in;
      const Rectangle& want = m.is420 ? c.want420 : c.want422;
      // The reference gets the rounded rectangle, since it counts its cells from that corner and
      // does no rounding itself.
      const std::vector<uint8_t> ref = expected(dst, src, m, want);
      ASSERT_EQ(m.rect(&dst, &src, &r), KVX_QNL_OK);
      EXPECT_EQ(r.left, want.left);
      EXPECT_EQ(r.top, want.top);
      EXPECT_EQ(r.right, want.right);
      EXPECT_EQ(r.bottom, want.bottom);
      ASSERT_EQ(contents(dst), ref) << m.fmt << " rect " << c.in.left << "," << c.in.top << ","
                                 << c.in.right << "," << c.in.bottom;
    }
}

TEST_F(Rgb2Yuv, VectorPathGivesTheScalarBytes) {
  const ImageChromaLayout layouts[] = {kChromaPlanar, kChromaSemiUV, kChromaSemiVU};
  const uint32_t fmts[] = {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
                           KVX_QNL_FORMAT_YVU420_SEMIPLANAR};
#if defined(__arm__)
  const int rounds = 40;
#else
  const int rounds = 300;
#endif
  // The layout repeats every 3 rounds and the saturated source every 4, so any 12 consecutive
  // rounds cover all their combinations; both round counts are well above that.
  for (int i = 0; i < rounds; ++i) {
    const int32_t w = 1 + rng() % 90, h = 1 + rng() % 9;
    Rectangle r{static_cast<int32_t>(rng() % w), static_cast<int32_t>(rng() % h), 0, 0};
    // Right and bottom depend on the left and top just drawn. They fall in left + 1 to w and top +
    // 1 to h, so the rectangle starts out non-empty and inside the image.
    r.right = r.left + 1 + static_cast<int32_t>(rng() % (w - r.left));
    r.bottom = r.top + 1 + static_cast<int32_t>(rng() % (h - r.top));
    const int k = i % 3;
    // Saturated corners of the cube on some rounds, where the vector clamps do their work.
    Image src = exact(w, h, KVX_QNL_FORMAT_RGB888);
    if (i % 4 == 0)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 3 * w; ++x) pixel(src, 0, x, y)[0] = (rng() & 1) ? 255 : 0;
    // Both destinations need the same fill: bytes outside the rectangle keep it, and random fills
    // would make those bytes differ.
    Image scalar = exact(w, h, fmts[k], 0x5A);
    Image vector = exact(w, h, fmts[k], 0x5A);
    // Each run gets its own rectangle, as the call takes it by mutable pointer and a change made
    // by the first must not reach the second.
    Rectangle rs = r, rv = r;
    ASSERT_EQ(kvx_qnl_ImageRgb888_convertYuv420(&scalar, &src, &rs, layouts[k], false), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageRgb888_convertYuv420(&vector, &src, &rv, layouts[k], true), KVX_QNL_OK);
    ASSERT_EQ(contents(scalar), contents(vector)) << w << "x" << h << " fmt " << fmts[k];
  }
}

TEST_F(Rgb2Yuv, KnownAnswers) {
  // 1x1 4:2:0: Y and chroma from the pixel itself.
  Image one = exact(1, 1, KVX_QNL_FORMAT_RGB888);
  setRgb(one, 0, 0, 255, 0, 0);
  Image d1 = exact(1, 1, KVX_QNL_FORMAT_YUV420_PLANAR);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv420Planar(&d1, &one), KVX_QNL_OK);
  EXPECT_EQ(Yuv(d1.p0[0], d1.p1[0], d1.p2[0]), Yuv(77, 85, 255));

  // The worked 2x2 block and the worked pair.
  Image blk = exact(2, 2, KVX_QNL_FORMAT_RGB888);
  setRgb(blk, 0, 0, 200, 100, 50);
  setRgb(blk, 1, 0, 10, 20, 30);
  setRgb(blk, 0, 1, 90, 60, 255);
  setRgb(blk, 1, 1, 0, 0, 0);
  // The four pixels average to 75, 45, 84 after rounding, which gives the U of 142 and V of 140
  // expected below.
  Image d2 = exact(2, 2, KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv420Semiplanar(&d2, &blk), KVX_QNL_OK);
  EXPECT_EQ(std::vector<int>({*pixel(d2, 0, 0, 0), *pixel(d2, 0, 1, 0), *pixel(d2, 0, 0, 1), *pixel(d2, 0, 1, 1)}),
            std::vector<int>({124, 18, 91, 0}));
  EXPECT_EQ(d2.p1[0], 142);
  EXPECT_EQ(d2.p1[1], 140);
  // Only the first row is checked. Its pixels sum to 210, 120, 80, and with shift 16 that gives U
  // 110 and V 152, stored between the lumas 124 and 18.
  Image d3 = exact(2, 2, KVX_QNL_FORMAT_YUV422_YUYV);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv422Interleaved(&d3, &blk), KVX_QNL_OK);
  EXPECT_EQ(std::vector<int>(d3.p0, d3.p0 + 4), std::vector<int>({124, 110, 18, 152}));

  // Pure blue: U 255 and V 107 in every member.
  Image blue = exact(6, 4, KVX_QNL_FORMAT_RGB888);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) setRgb(blue, x, y, 0, 0, 255);
  // Both formulas agree on pure blue, so one expectation serves all members. U is at the top of
  // its range here, and a missing clamp would let it wrap.
  for (const Member& m : kMembers) {
    Image d = exact(6, 4, m.fmt);
    ASSERT_EQ(m.whole(&d, &blue), KVX_QNL_OK);
    // Column 4 of row 2 lies in a cell away from the origin, so a wrong chroma row or pair offset
    // would address another sample.
    auto uv = chromaAt(d, m, 4, 2);
    EXPECT_EQ(*uv.first, 255) << m.fmt;
    EXPECT_EQ(*uv.second, 107) << m.fmt;
  }
  Image di = exact(6, 4, KVX_QNL_FORMAT_YUV422_UYVY);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv422Interleaved(&di, &blue), KVX_QNL_OK);
  EXPECT_EQ(di.p0[0], 255);
  EXPECT_EQ(di.p0[2], 107);
}

TEST_F(Rgb2Yuv, FiveByFourSemiplanarUsesVerticalPairsInTheLastColumn) {
  Image src = exact(5, 4, KVX_QNL_FORMAT_RGB888);
  Image dst = exact(5, 4, KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv420Semiplanar(&dst, &src), KVX_QNL_OK);
  for (int32_t cy = 0; cy < 2; ++cy) {
    int mean[3];
    // Column 4 has no right neighbour, so each of its cells is two pixels one above the other,
    // averaged as (a + b + 1) >> 1.
    for (int k = 0; k < 3; ++k)
      mean[k] = (pixel(src, 0, 4, 2 * cy, 3)[k] + pixel(src, 0, 4, 2 * cy + 1, 3)[k] + 1) >> 1;
    EXPECT_EQ(*pixel(dst, 1, 4, cy), kvx_qnl_yuvB_u(mean[0], mean[1], mean[2]));
    // Byte 5 lies beyond the image width of 5 but inside the chroma row, which holds three pairs,
    // or 6 bytes.
    EXPECT_EQ(*pixel(dst, 1, 5, cy), kvx_qnl_yuvB_v(mean[0], mean[1], mean[2]));
  }
}

TEST_F(Rgb2Yuv, EmptyRectanglesWriteNothing) {
  Image src = exact(8, 8, KVX_QNL_FORMAT_RGB888);
  for (const Member& m : kMembers) {
    Image dst = exact(8, 8, m.fmt);
    const std::vector<uint8_t> before = contents(dst);
    // Top equals bottom, so there are no rows. That counts as success with nothing written, not as
    // an error.
    Rectangle r{0, 4, 8, 4};
    EXPECT_EQ(m.rect(&dst, &src, &r), KVX_QNL_OK);
    EXPECT_EQ(contents(dst), before) << m.fmt;
  }
  Image dst = exact(8, 8, KVX_QNL_FORMAT_YUV422_YUYV);
  const std::vector<uint8_t> before = contents(dst);
  const Rectangle r{0, 4, 8, 4};
  EXPECT_EQ(kvx_qnl_ImageRgb888_toYuv422Interleaved_withRect(&dst, &src, &r), KVX_QNL_OK);
  EXPECT_EQ(contents(dst), before);
}

// ---- 4:2:2 interleaved ------------------------------------------------------------------------

TEST_F(Rgb2Yuv, InterleavedOrdersPlaceTheFourBytes) {
  Image src = exact(8, 3, KVX_QNL_FORMAT_RGB888);
  // These eight format values are the interleaved 4:2:2 orders; the order record gives the
  // position of each sample within its four-byte group.
  for (uint32_t f = 16; f <= 23; ++f) {
    const ImageYuv422Order* o = kvx_qnl_ImageFormat_getYuv422Order(f);
    Image dst = exact(8, 3, f);
    ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv422Interleaved(&dst, &src), KVX_QNL_OK);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 8; x += 2) {
        const uint8_t* a = pixel(src, 0, x, y, 3);
        // Two pixels share a group, so group x / 2 is addressed as a pixel of 4 bytes.
        const uint8_t* g = pixel(dst, 0, x / 2, y, 4);
        EXPECT_EQ(g[o->y0], kvx_qnl_yuvA_y(a[0], a[1], a[2]));
        EXPECT_EQ(g[o->y1], kvx_qnl_yuvA_y(a[3], a[4], a[5]));
        EXPECT_EQ(g[o->u], kvx_qnl_yuvA_u(a[0] + a[3], a[1] + a[4], a[2] + a[5], 16));
        EXPECT_EQ(g[o->v], kvx_qnl_yuvA_v(a[0] + a[3], a[1] + a[4], a[2] + a[5], 16));
      }
  }
}

TEST_F(Rgb2Yuv, InterleavedRefusesOtherDestinationsUntouched) {
  Image src = exact(4, 2, KVX_QNL_FORMAT_RGB888);
  for (uint32_t f : {KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_YUV444_YUV}) {
    // The destination holds random bytes, so even a partial write before the refusal would almost
    // surely show.
    Image dst = exact(4, 2, f);
    expectUntouched(dst, KVX_QNL_ERROR_UNSUPPORTED,
                    [&] { return kvx_qnl_ImageRgb888_toYuv422Interleaved(&dst, &src); });
  }
}

TEST_F(Rgb2Yuv, InterleavedBgrSourceSwapsBytesZeroAndTwo) {
  Image rgb = exact(6, 3, KVX_QNL_FORMAT_RGB888);
  Image bgr = exact(6, 3, KVX_QNL_FORMAT_BGR888);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const uint8_t* p = pixel(rgb, 0, x, y, 3);
      uint8_t* q = pixel(bgr, 0, x, y, 3);
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  // The two destinations start with different random bytes, so they can be equal only if the
  // conversion writes every byte of both.
  Image a = exact(6, 3, KVX_QNL_FORMAT_YUV422_VYUY), b = exact(6, 3, KVX_QNL_FORMAT_YUV422_VYUY);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv422Interleaved(&a, &rgb), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv422Interleaved(&b, &bgr), KVX_QNL_OK);
  EXPECT_EQ(contents(a), contents(b));
  // The planar members read any source as R, G, B.
  Image c = exact(6, 3, KVX_QNL_FORMAT_YUV420_PLANAR, 0);
  Image d = exact(6, 3, KVX_QNL_FORMAT_YUV420_PLANAR, 0);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv420Planar(&c, &rgb), KVX_QNL_OK);
  // This changes the label only, not the bytes. The data is still in B, G, R order, so reading it
  // as R, G, B must give another picture than c.
  bgr.format = KVX_QNL_FORMAT_RGB888;
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv420Planar(&d, &bgr), KVX_QNL_OK);
  EXPECT_NE(contents(c), contents(d));
  Image e = exact(6, 3, KVX_QNL_FORMAT_YUV420_PLANAR, 0);
  // With the true label back, the result must still equal d, which shows that this conversion
  // ignores the source format, unlike the interleaved one. The zero fill of c, d and e keeps
  // leftover bytes out of these comparisons.
  bgr.format = KVX_QNL_FORMAT_BGR888;
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv420Planar(&e, &bgr), KVX_QNL_OK);
  EXPECT_EQ(contents(d), contents(e));
}

// A rectangle is packed from the destination's first byte, 4 * ceil(w / 2) bytes a row; its odd
// last pixel pairs with the pixel right of it, or with itself at the source's right edge (which
// used to read past the source row).
TEST_F(Rgb2Yuv, InterleavedRectanglesArePackedAndStayInsideTheSource) {
  struct Case { int32_t w, h; Rectangle r; };
  // The second case ends at column 5 of 7, so pixel 4 pairs with pixel 5 outside the rectangle.
  // The others end at the source edge with an odd width, so their last pixel pairs with itself.
  // The last case also starts at an odd column, where pairs run 1-2, 3-4 and 5 alone.
  const Case cases[] = {{7, 3, {0, 0, 7, 3}}, {7, 3, {2, 1, 5, 3}}, {9, 4, {4, 0, 9, 4}},
                        {1, 1, {0, 0, 1, 1}}, {6, 2, {1, 0, 6, 2}}};
  for (const Case& c : cases) {
    Image src = exact(c.w, c.h, KVX_QNL_FORMAT_RGB888);
    const int32_t w = c.r.right - c.r.left, h = c.r.bottom - c.r.top;
    Image dst = exact(w, h, KVX_QNL_FORMAT_YUV422_YUYV);  // exactly the packed block
    const Rectangle r = c.r;
    ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv422Interleaved_withRect(&dst, &src, &r), KVX_QNL_OK);
    EXPECT_EQ(r.left, c.r.left);  // never rounded
    EXPECT_EQ(r.right, c.r.right);
    // A width of 5 takes three groups, or 12 bytes a row.
    const int32_t rowBytes = 4 * ((w + 1) / 2);
    for (int32_t i = 0; i < h; ++i)
      for (int32_t j = 0; 2 * j < w; ++j) {
        const int32_t x = c.r.left + 2 * j;
        const uint8_t* a = pixel(src, 0, x, c.r.top + i, 3);
        const uint8_t* b = x + 1 < c.w ? a + 3 : a;
        const uint8_t* g = dst.p0 + i * rowBytes + 4 * j;
        EXPECT_EQ(g[0], kvx_qnl_yuvA_y(a[0], a[1], a[2]));
        EXPECT_EQ(g[2], kvx_qnl_yuvA_y(b[0], b[1], b[2]));
        // Shift 16 holds for the lone pixel too: b is then a, the sum is twice the pixel, and the
        // result equals the pixel with shift 15.
        EXPECT_EQ(g[1], kvx_qnl_yuvA_u(a[0] + b[0], a[1] + b[1], a[2] + b[2], 16));
        EXPECT_EQ(g[3], kvx_qnl_yuvA_v(a[0] + b[0], a[1] + b[1], a[2] + b[2], 16));
      }
  }
}

// The writers of rows that once ignored the destination's pitch (RGB888, RGB565 and the 8888
// orders into 4:2:2 interleaved and 4:4:4), each from a 2 x 2 view of an 8 x 4 source into a
// 2 x 2 view of an 8 x 4 destination: the view receives exactly what a conversion between
// images of minimum pitch gives, and no byte of the destination outside the view changes.
TEST_F(Rgb2Yuv, RowWritersKeepToThePitchesOfViews) {
  using Conv = KvxResult (*)(Image*, const Image*);
  // The lambdas capture nothing, so they convert to the plain function pointer and adapt the calls
  // that take a third argument.
  const struct Writer {
    const char* name;
    Conv fn;
    uint32_t src, dst;
  } writers[] = {
      {"RGB888 to 4:2:2", kvx_qnl_ImageRgb888_toYuv422Interleaved, 2, 21},
      {"RGB888 rectangle to 4:2:2",
       [](Image* d, const Image* s) {
         const Rectangle r{0, 0, s->width, s->height};
         return kvx_qnl_ImageRgb888_toYuv422Interleaved_withRect(d, s, &r);
       },
       2, 16},
      {"RGB565 to 4:2:2", [](Image* d, const Image* s) {
         return kvx_qnl_ImageRgb565_toYuv422Interleaved(d, s, nullptr); }, 1, 17},
      {"RGB888 to 4:4:4", kvx_qnl_ImageRgb888_toYuv444Interleaved, 2, 33},
      {"RGB888 to 4:4:4 planar", kvx_qnl_ImageRgb888_toYuv444Planar, 2, 36},
      {"8888 to 4:2:2", [](Image* d, const Image* s) {
         return kvx_qnl_ImageUint8888_toYuv422Interleaved(d, s, nullptr); }, 9, 20},
      {"8888 to 4:4:4", kvx_qnl_ImageUint8888_toYuv444Interleaved, 15, 30},
      {"8888 to 4:4:4 planar", kvx_qnl_ImageUint8888_toYuv444Planar, 4, 36},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    Image& bigSrc = *make(8, 4, w.src);
    Image& bigDst = *make(8, 4, w.dst);
    Image sv, dv;
    // Each view is constructed before initSubImage turns it into a window on the larger image; it
    // then shares that image's pixels and row pitch.
    kvx_qnl_construct_Image(&sv, nullptr);
    kvx_qnl_construct_Image(&dv, nullptr);
    ASSERT_EQ(kvx_qnl_Image_initSubImage(&sv, &bigSrc, 2, 1, 2, 2), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Image_initSubImage(&dv, &bigDst, 4, 1, 2, 2), KVX_QNL_OK);
    // The reference: the same pixels between images of minimum pitch.
    Image& small = *make(2, 2, w.src);
    Image& want = *make(2, 2, w.dst);
    // Copying the source view into a small image drops the wide pitch, so both conversions read
    // the same pixels and differ only in how rows are spaced.
    ASSERT_EQ(kvx_qnl_Image_copy(&small, &sv), KVX_QNL_OK);
    ASSERT_EQ(w.fn(&want, &small), KVX_QNL_OK);
    // Taken before the conversion into the view, as it is the state that the whole destination is
    // compared with at the end.
    const std::vector<uint8_t> before = ConvImages::bytes(&bigDst);
    ASSERT_EQ(w.fn(&dv, &sv), KVX_QNL_OK);
    // Copying the view back out gives the reference; copying the old bytes of the view back in
    // gives the destination as it was.
    Image& got = *make(2, 2, w.dst);
    ASSERT_EQ(kvx_qnl_Image_copy(&got, &dv), KVX_QNL_OK);
    EXPECT_EQ(contents(got), contents(want));
    Image& old = *make(8, 4, w.dst);
    // One copy from p0 restores every plane, which relies on the planes following one another in a
    // single block and on this image having the same layout as bigDst.
    std::memcpy(old.p0, before.data(), before.size());
    Image ov;
    kvx_qnl_construct_Image(&ov, nullptr);
    ASSERT_EQ(kvx_qnl_Image_initSubImage(&ov, &old, 4, 1, 2, 2), KVX_QNL_OK);
    // Puts the old pixels back over the converted ones, so any difference left in bigDst lies
    // outside the view. It destroys the conversion's output, so the comparison of got with want
    // has to come first.
    ASSERT_EQ(kvx_qnl_Image_copy(&dv, &ov), KVX_QNL_OK);
    EXPECT_EQ(ConvImages::bytes(&bigDst), before);
  }
}

}  // namespace

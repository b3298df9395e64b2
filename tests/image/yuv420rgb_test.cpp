/*
 * Checks 4:2:0 to RGB conversion from planar, UV and VU sources into RGB888 and the four-byte
 * pixel orders. Expected pixels come from a scalar formula here, fed by a chroma reader that knows
 * the three layouts, and a snapshot taken before the call shows that other bytes stay as they
 * were. Tables indexed by source kind let one loop drive all three sources. Further tests cover
 * how rectangles are rounded and written back, which destinations are refused, and whether the
 * vector kernel equals the scalar one.
 */
#include "image/yuv420rgb.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "image/conv_images.h"

namespace {

// The published formula, evaluated with exact floor division.
std::array<uint8_t, 3> ref(int y, int u, int v) {
  // Adding 64 before dividing by 128 rounds to nearest, and the division must floor for negative
  // sums. For Y 100, U 90, V 200 green is 100 + floor(-4816 / 128) = 100 - 38 = 62; truncating
  // towards zero would give 63.
  int d = u - 128, e = v - 128;
  return {clamp8(y + floorDiv(179 * e + 64, 128)), clamp8(y + floorDiv(-44 * d - 91 * e + 64, 128)),
          clamp8(y + floorDiv(227 * d + 64, 128))};
}

// The values index kSrcFormat and the function tables below, so the order of all of them must
// agree.
enum Kind { kPlanar, kUv, kVu };
const uint32_t kSrcFormat[3] = {26, 27, 29};

// One chroma sample serves a 2x2 block, hence the halved coordinates. In the interleaved layouts
// pixel 5 uses the pair at bytes 4 and 5, and the kind decides which of the two is U.
void chromaAt(const Image* src, Kind k, int x, int y, int* u, int* v) {
  if (k == kPlanar) {
    *u = *at(src, 1, y >> 1, x >> 1);
    *v = *at(src, 2, y >> 1, x >> 1);
  } else {
    const uint8_t* p = at(src, 1, y >> 1, 2 * (x >> 1));
    *u = p[k == kUv ? 0 : 1];
    *v = p[k == kUv ? 1 : 0];
  }
}

using ToRgb = KvxResult (*)(Image*, const Image*);
const ToRgb kToRgb888[3] = {kvx_qnl_ImageYuv420Planar_toRgb888,
                            kvx_qnl_ImageYuv420Semiplanar_toRgb888,
                            kvx_qnl_ImageYvu420Semiplanar_toRgb888};
const ToRgb kTo8888[3] = {kvx_qnl_ImageYuv420Planar_toUint8888,
                          kvx_qnl_ImageYuv420Semiplanar_toUint8888,
                          kvx_qnl_ImageYvu420Semiplanar_toUint8888};
using ToRgbRect = KvxResult (*)(Image*, const Image*, Rectangle*);
const ToRgbRect kToRgb888Rect[3] = {kvx_qnl_ImageYuv420Planar_toRgb888_withRect,
                                    kvx_qnl_ImageYuv420Semiplanar_toRgb888_withRect,
                                    kvx_qnl_ImageYvu420Semiplanar_toRgb888_withRect};

// Pixels of dst inside [x0, x1) x [y0, y1) against the formula, every other byte unchanged.
void expectConverted(const Image* dst, const Image* src, Kind k, const std::vector<uint8_t>& before,
                     int x0, int y0, int x1, int y1) {
  // The right and bottom edges are exclusive. Source and destination share coordinates, so a
  // converted rectangle stays where it was.
  expectRgbImage(
      dst, before, [&](int x, int y) { return x >= x0 && x < x1 && y >= y0 && y < y1; },
      [&](int x, int y) {
        int u, v;
        chromaAt(src, k, x, y, &u, &v);
        return ref(*at(src, 0, y, x), u, v);
      });
}

TEST(Yuv420Rgb, WorkedValues) {
  // Cases two and three of the saturated kind: with U 255 blue reaches 353 and is cut to 255, and
  // with V 0 red falls to -51 and is cut to 0.
  const struct {
    int y, u, v, r, g, b;
  } cases[] = {{0, 128, 128, 0, 0, 0},      {255, 128, 128, 255, 255, 255},
               {100, 90, 200, 201, 62, 33}, {128, 255, 128, 128, 84, 255},
               {128, 128, 0, 0, 219, 128}};
  ConvImages t;
  for (const auto& c : cases) {
    Image* src = t.make(2, 2, 26);
    // One chroma sample colours the whole 2x2 image, so setting four lumas and one U and V fixes
    // all four pixels.
    std::memset(src->p0, c.y, 4);
    *src->p1 = (uint8_t)c.u;
    *src->p2 = (uint8_t)c.v;
    Image* dst = t.make(2, 2, 2);
    ASSERT_EQ(kvx_qnl_ImageYuv420Planar_toRgb888(dst, src), KVX_QNL_OK);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(dst->p0[3 * i], c.r);
      EXPECT_EQ(dst->p0[3 * i + 1], c.g);
      EXPECT_EQ(dst->p0[3 * i + 2], c.b);
    }
  }
}

// Whole images of every shape that exercises the vector steps, their tails, odd widths and
// heights, from all three sources into RGB888 and every 8888 order.
TEST(Yuv420Rgb, WholeImagesMatchTheFormula) {
  // Widths sit just below, on and just above multiples of the kernel's 16-pixel step. Odd heights
  // leave a last row without a partner, while the row kernels take luma rows in pairs.
  const int widths[] = {1, 2, 3, 15, 16, 17, 31, 32, 34, 49};
  const int heights[] = {1, 2, 3, 5};
  for (int k = 0; k < 3; ++k)
    for (int w : widths)
      for (int h : heights)
        for (uint32_t df = 2; df <= 15; ++df) {
          // Format 2 goes through the RGB888 entry and 4 to 15 through the 8888 entry; 3 is left
          // out.
          if (df == 3) continue;
          ConvImages t;
          Image* src = t.make(w, h, kSrcFormat[k]);
          Image* dst = t.make(w, h, df);
          auto before = ConvImages::bytes(dst);
          ASSERT_EQ((df == 2 ? kToRgb888 : kTo8888)[k](dst, src), KVX_QNL_OK);
          SCOPED_TRACE(testing::Message() << "src " << kSrcFormat[k] << " dst " << df << " "
                                          << w << "x" << h);
          expectConverted(dst, src, (Kind)k, before, 0, 0, w, h);
        }
}

TEST(Yuv420Rgb, RectangleIsNormalisedAndWrittenBack) {
  for (int k = 0; k < 3; ++k) {
    ConvImages t;
    Image* src = t.make(16, 16, kSrcFormat[k]);
    Image* dst = t.make(16, 16, 2);
    auto before = ConvImages::bytes(dst);
    // All four edges round down to even, so the area starts and ends on chroma blocks: 1 becomes 0
    // and 7 becomes 6. The caller's rectangle receives the rounded values.
    Rectangle r = {1, 1, 7, 7};
    ASSERT_EQ(kToRgb888Rect[k](dst, src, &r), KVX_QNL_OK);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.bottom, 6);
    expectConverted(dst, src, (Kind)k, before, 0, 0, 6, 6);
  }
}

TEST(Yuv420Rgb, RectangleKeepsOddEdgesOfTheImage) {
  ConvImages t;
  Image* src = t.make(15, 15, 27);
  Image* dst = t.make(15, 15, 9);
  auto before = ConvImages::bytes(dst);
  // Right and bottom are odd but equal the image size. Rounding them to 14 would drop the last
  // column and row, so they stay 15.
  Rectangle r = {2, 0, 15, 15};
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toUint8888_withRect(dst, src, &r), KVX_QNL_OK);
  EXPECT_EQ(r.right, 15);
  EXPECT_EQ(r.bottom, 15);
  expectConverted(dst, src, kUv, before, 2, 0, 15, 15);
  // A wide rectangle with odd edges inside the image: rounded to even, vector steps included.
  Image* src2 = t.make(50, 9, 29);
  Image* dst2 = t.make(50, 9, 15);
  auto before2 = ConvImages::bytes(dst2);
  // Right 45 lies inside the 50-pixel width and rounds to 44, but bottom 9 is the image height and
  // stays. The 42 columns from x = 2 make two 16-pixel steps and a tail of 10.
  Rectangle r2 = {3, 3, 45, 9};
  ASSERT_EQ(kvx_qnl_ImageYvu420Semiplanar_toUint8888_withRect(dst2, src2, &r2), KVX_QNL_OK);
  EXPECT_EQ(r2.left, 2);
  EXPECT_EQ(r2.top, 2);
  EXPECT_EQ(r2.right, 44);
  EXPECT_EQ(r2.bottom, 9);
  expectConverted(dst2, src2, kVu, before2, 2, 2, 44, 9);
}

TEST(Yuv420Rgb, NullRectangleMeansTheWholeImage) {
  for (int k = 0; k < 3; ++k) {
    ConvImages t;
    // Odd sizes make sure that a null rectangle also covers the last column and row.
    Image* src = t.make(9, 5, kSrcFormat[k]);
    Image* dst = t.make(9, 5, 2);
    auto before = ConvImages::bytes(dst);
    ASSERT_EQ(kToRgb888Rect[k](dst, src, nullptr), KVX_QNL_OK);
    expectConverted(dst, src, (Kind)k, before, 0, 0, 9, 5);
  }
  ConvImages t;
  Image* src = t.make(9, 5, 29);
  Image* dst = t.make(9, 5, 12);
  auto before = ConvImages::bytes(dst);
  ASSERT_EQ(kvx_qnl_ImageYvu420Semiplanar_toUint8888_withRect(dst, src, nullptr), KVX_QNL_OK);
  expectConverted(dst, src, kVu, before, 0, 0, 9, 5);
}

TEST(Yuv420Rgb, EmptyRectangleWritesNothing) {
  ConvImages t;
  Image* src = t.make(8, 8, 26);
  Image* dst = t.make(8, 8, 2);
  auto before = ConvImages::bytes(dst);
  // An area that vanishes in rounding is a success, not an error.
  Rectangle r = {4, 3, 5, 8};  // right rounds down onto left
  EXPECT_EQ(kvx_qnl_ImageYuv420Planar_toRgb888_withRect(dst, src, &r), KVX_QNL_OK);
  EXPECT_EQ(ConvImages::bytes(dst), before);
}

TEST(Yuv420Rgb, NonUint8888DestinationIsRefused) {
  ConvImages t;
  Image* src = t.make(8, 8, 27);
  Image* dst = t.make(8, 8, 1);
  auto before = ConvImages::bytes(dst);
  Rectangle r = {1, 1, 7, 7};
  EXPECT_EQ(kvx_qnl_ImageYuv420Semiplanar_toUint8888_withRect(dst, src, &r),
            KVX_QNL_ERROR_UNSUPPORTED);
  // The rectangle keeps 1 and 7 where a successful call would have written 0 and 6, so a refusal
  // must come before the write-back.
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 7);
  EXPECT_EQ(kvx_qnl_ImageYuv420Planar_toUint8888(dst, src), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageYvu420Semiplanar_toUint8888(dst, src), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(ConvImages::bytes(dst), before);
}

TEST(Yuv420Rgb, AlphaAndOrderOfRgbaAndArgb) {
  ConvImages t;
  Image* src = t.make(2, 2, 26);
  std::memset(src->p0, 100, 4);
  *src->p1 = 90;
  *src->p2 = 200;
  Image* rgba = t.make(2, 2, 9);
  Image* argb = t.make(2, 2, 15);
  ASSERT_EQ(kvx_qnl_ImageYuv420Planar_toUint8888(rgba, src), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageYuv420Planar_toUint8888(argb, src), KVX_QNL_OK);
  // Alpha is 255 and stands last in format 9 but first in format 15. The colour is the same worked
  // case as above, 201, 62, 33.
  const uint8_t eRgba[4] = {201, 62, 33, 255}, eArgb[4] = {255, 201, 62, 33};
  EXPECT_EQ(std::memcmp(rgba->p0, eRgba, 4), 0);
  EXPECT_EQ(std::memcmp(argb->p0, eArgb, 4), 0);
}

TEST(Yuv420Rgb, SwappedChromaPairsGiveTheSameImage) {
  ConvImages t;
  Image* uv = t.make(37, 7, 27);
  Image* vu = t.make(37, 7, 29);
  // The copied size spans both planes, so the two images start out identical and the swap below
  // changes just the order within the pairs: 4 rows of 19 pairs for 37x7.
  std::memcpy(vu->p0, uv->p0, kvx_qnl_Image_getSize(37, 7, 27, 0));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 19; ++c) std::swap(at(vu, 1, r, 2 * c)[0], at(vu, 1, r, 2 * c)[1]);
  Image* a = t.make(37, 7, 2);
  Image* b = t.make(37, 7, 2);
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toRgb888(a, uv), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageYvu420Semiplanar_toRgb888(b, vu), KVX_QNL_OK);
  EXPECT_EQ(ConvImages::bytes(a), ConvImages::bytes(b));
}

// The vector kernel against the scalar reference over every (U, V) pair, for planar and
// semi-planar chroma, into RGB888 and two 8888 orders.
TEST(Yuv420Rgb, VectorKernelMatchesScalarForEveryChroma) {
  std::mt19937 rng(7);
  const int w = 512;  // 256 chroma samples: U takes every value along the row
  std::vector<uint8_t> y0(w), y1(w), u(w / 2), v(w / 2), uv(w);
  // A four-byte order can put colours and alpha at different offsets, which the checks read from
  // the descriptor rather than assume.
  RgbPixelOut outs[3] = {kvx_qnl_conv_rgb888Out(), {}, {}};
  kvx_qnl_conv_uint8888Out(4, &outs[1]);
  kvx_qnl_conv_uint8888Out(13, &outs[2]);
  for (int vv = 0; vv < 256; ++vv) {
    for (int i = 0; i < w; ++i) y0[i] = (uint8_t)rng(), y1[i] = (uint8_t)rng();
    for (int c = 0; c < w / 2; ++c) {
      // The same chroma is written in planar and interleaved form, so both passes below expect the
      // same colours.
      u[c] = (uint8_t)c;
      v[c] = (uint8_t)vv;
      uv[2 * c] = (uint8_t)c;
      uv[2 * c + 1] = (uint8_t)vv;
    }
    for (int semi = 0; semi < 2; ++semi)
      for (const RgbPixelOut& out : outs) {
        // The fills differ, 0 against 1, so a byte that both kernels skip is reported as a
        // mismatch.
        std::vector<uint8_t> a0(w * 4, 0), a1(w * 4, 0), b0(w * 4, 1), b1(w * 4, 1);
        // For interleaved chroma V starts one byte after U and both advance by 2; planar chroma
        // advances by 1.
        Yuv420RgbRows rows = {y0.data(), y1.data(), semi ? uv.data() : u.data(),
                              semi ? uv.data() + 1 : v.data(), semi ? 2 : 1, a0.data(), a1.data()};
        kvx_qnl_Yuv420Rgb_rowsScalar(rows, out, 0, w);
        rows.d0 = b0.data();
        rows.d1 = b1.data();
        // The return value is the column where the kernel stopped. 512 is a multiple of 16, so
        // nothing may be left for a tail.
        ASSERT_EQ(kvx_qnl_Yuv420Rgb_rowsNeon(rows, out, 0, w), w);
        // The buffers are sized for four bytes a pixel. RGB888 uses 1536 of the 2048 bytes and the
        // rest keeps the differing fills, so the comparison must stop at the used part.
        ASSERT_EQ(std::memcmp(a0.data(), b0.data(), w * out.bytes), 0) << "v " << vv;
        ASSERT_EQ(std::memcmp(a1.data(), b1.data(), w * out.bytes), 0) << "v " << vv;
        // The formula itself, on row 0.
        for (int x = 0; x < w; x += 37) {
          // u[c] equals c, so the U of column x is x >> 1. The odd step of 37 visits left and
          // right pixels of a chroma pair.
          auto e = ref(y0[x], x >> 1, vv);
          ASSERT_EQ(a0[x * out.bytes + out.r], e[0]);
          ASSERT_EQ(a0[x * out.bytes + out.g], e[1]);
          ASSERT_EQ(a0[x * out.bytes + out.b], e[2]);
        }
      }
  }
}

TEST(Yuv420Rgb, VectorKernelStopsBeforeTheTail) {
  std::vector<uint8_t> y(40, 10), c(40, 128), d0(200, 7), d1(200, 7);
  Yuv420RgbRows rows = {y.data(), y.data(), c.data(), c.data() + 1, 2, d0.data(), d1.data()};
  // Columns 2 to 32 are 31 pixels: one step of 16 ends at column 18 and the other 15 are left to
  // the caller. A written pixel would be grey 10, so a 7 just before and just after the run proves
  // its limits.
  EXPECT_EQ(kvx_qnl_Yuv420Rgb_rowsNeon(rows, kvx_qnl_conv_rgb888Out(), 2, 33), 2 + 16);
  EXPECT_EQ(d0[3 * 2 - 1], 7);
  EXPECT_EQ(d0[3 * 18], 7);
  // 15 pixels are less than one step, so the start column comes back unchanged.
  EXPECT_EQ(kvx_qnl_Yuv420Rgb_rowsNeon(rows, kvx_qnl_conv_rgb888Out(), 4, 19), 4);
}

#if defined(KVX_TEST_HAVE_OPENCV)
TEST(Yuv420Rgb, CloseToOpenCvFullRangeYCrCb) {
  ConvImages t;
  Image* src = t.make(64, 32, 26);
  Image* dst = t.make(64, 32, 2);
  ASSERT_EQ(kvx_qnl_ImageYuv420Planar_toRgb888(dst, src), KVX_QNL_OK);
  // The lambda hands over Y, U and V of a pixel, with U and V widened by chromaAt from their 2x2
  // blocks.
  expectNearOpenCvYCrCb(dst, [&](int x, int y) {
    int u, v;
    chromaAt(src, kPlanar, x, y, &u, &v);
    return std::array<uint8_t, 3>{*at(src, 0, y, x), (uint8_t)u, (uint8_t)v};
  });
}
#endif

}  // namespace

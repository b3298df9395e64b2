/*
 * Checks conversions from 4:2:2 and 4:4:4 sources, interleaved, semi-planar and planar, into RGB,
 * 4:2:0 and Bayer images, together with the fills and channel lookups for such formats. A
 * format-aware reader fetches Y, U and V of a source pixel and a scalar formula turns them into
 * the expected colour, while a snapshot guards the bytes outside the converted area. The 4:4:4
 * rectangle tests also cover scaling and an output placed at the destination's origin. Refused
 * calls are checked for both their status and their lack of side effects, and the vector kernel is
 * compared with the scalar one.
 */
#include "image/yuv422src.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "image/conv_images.h"

namespace {

// The published formula, evaluated with exact floor division.
std::array<uint8_t, 3> ref(int y, int u, int v) {
  // No rounding term is added, so red and blue round down, while green subtracts a floored value
  // and rounds up. For Y 128, U 127, V 127 each quotient lies between -2 and -1 and floors to -2,
  // giving 126, 130, 126.
  int d = u - 128, e = v - 128;
  return {clamp8(y + floorDiv(45941 * e, 32768)), clamp8(y - floorDiv(11272 * d + 23396 * e, 32768)),
          clamp8(y + floorDiv(58065 * d, 32768))};
}

// Y, U, V of source pixel (x, y) of any 4:2:2 or 4:4:4 source, read the way the layouts are
// described.
void yuvAt(const Image* s, int x, int y, int* Y, int* U, int* V) {
  // A fatal assertion leaves just this function, not the test that called it, so the outputs may
  // then stay unset.
  uint32_t f = s->format;
  if (f >= 16 && f <= 23) {
    uint32_t y0, y1, u, v;
    ASSERT_EQ(kvx_qnl_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, f), KVX_QNL_OK);
    // Two pixels share a four-byte group: pixel 5 is in the group at byte 8 and, being odd, takes
    // the second luma.
    const uint8_t* g = at(s, 0, y, 4 * (x >> 1));
    *Y = g[(x & 1) ? y1 : y0], *U = g[u], *V = g[v];
  } else if (f == 24) {
    *Y = *at(s, 0, y, x), *U = *at(s, 1, y, x >> 1), *V = *at(s, 2, y, x >> 1);
  } else if (f == 25 || f == 28) {
    // Formats 25 and 28 differ in the order of the pair: U comes first in 25 and V in 28.
    const uint8_t* c = at(s, 1, y, 2 * (x >> 1));
    *Y = *at(s, 0, y, x), *U = c[f == 25 ? 0 : 1], *V = c[f == 25 ? 1 : 0];
  } else if (f >= 30 && f <= 35) {
    uint32_t yi, ui, vi;
    ASSERT_EQ(kvx_qnl_ImageYuv444Interleaved_getYuvIndex(&yi, &ui, &vi, f), KVX_QNL_OK);
    const uint8_t* p = at(s, 0, y, 3 * x);
    *Y = p[yi], *U = p[ui], *V = p[vi];
  } else {
    // The last supported layout has full-size chroma planes. A format that no branch knows fails
    // here instead of being read wrongly.
    ASSERT_EQ(f, 36u);
    *Y = *at(s, 0, y, x), *U = *at(s, 1, y, x), *V = *at(s, 2, y, x);
  }
}

// dst pixel (x, y) inside [0, w) x [0, h) must be the conversion of source pixel
// (sx0 + x, sy0 + y); every other byte of dst keeps its value from `before`.
void expectConverted(const Image* dst, const Image* src, const std::vector<uint8_t>& before,
                     int w, int h, int sx0 = 0, int sy0 = 0) {
  expectRgbImage(
      dst, before, [&](int x, int y) { return x < w && y < h; },
      [&](int x, int y) {
        // Start from zero because yuvAt can return early on a failed assertion without setting
        // them.
        int Y = 0, U = 0, V = 0;
        yuvAt(src, sx0 + x, sy0 + y, &Y, &U, &V);
        return ref(Y, U, V);
      });
}

TEST(Yuv422Src, WorkedValues) {
  const struct {
    int y, u, v, r, g, b;
  } cases[] = {{100, 90, 200, 200, 62, 32},
               {128, 127, 127, 126, 130, 126},
               {128, 255, 128, 128, 85, 255},
               {128, 128, 0, 0, 220, 128},
               {77, 128, 128, 77, 77, 77}};
  ConvImages t;
  for (const auto& c : cases) {
    // A single 4:4:4 pixel has chroma of its own, so the case depends on nothing but the formula.
    Image* src = t.make(1, 1, 36);
    *src->p0 = (uint8_t)c.y, *src->p1 = (uint8_t)c.u, *src->p2 = (uint8_t)c.v;
    Image* dst = t.make(1, 1, 2);
    ASSERT_EQ(kvx_qnl_ImageYuv444Planar_toRgb888(dst, src), KVX_QNL_OK);
    EXPECT_EQ(dst->p0[0], c.r);
    EXPECT_EQ(dst->p0[1], c.g);
    EXPECT_EQ(dst->p0[2], c.b);
  }
}

using Conv = KvxResult (*)(Image*, const Image*);
// A null to8888 marks a source that is tested into RGB888 alone.
struct Route {
  uint32_t src;
  Conv toRgb888;
  Conv to8888;
};
const Route kRoutes[] = {
    {24, kvx_qnl_ImageYuv422Planar_toRgb888, kvx_qnl_ImageYuv422Planar_toUint8888},
    {25, kvx_qnl_ImageYuv422Semiplanar_toRgb888, kvx_qnl_ImageYuv422Semiplanar_toUint8888},
    {28, kvx_qnl_ImageYvu422Semiplanar_toRgb888, kvx_qnl_ImageYvu422Semiplanar_toUint8888},
    {36, kvx_qnl_ImageYuv444Planar_toRgb888, nullptr},
};

// Every pixel of every row, the last column of an odd width included, for every source and
// shapes that exercise the vector steps and their tails.
TEST(Yuv422Src, WholeImagesMatchTheFormula) {
  // Widths lie around 32 and 64, since the RGB888 kernel moves 32 pixels at a time; 70 leaves a
  // tail of 6, and the odd widths end in half a chroma pair.
  const int widths[] = {1, 2, 3, 31, 32, 33, 64, 65, 70};
  // The table holds one entry per planar or semi-planar format. The interleaved families share one
  // function per family, so their formats are appended in loops.
  std::vector<Route> routes(std::begin(kRoutes), std::end(kRoutes));
  for (uint32_t f = 16; f <= 23; ++f)
    routes.push_back({f, kvx_qnl_ImageYuv422Interleaved_toRgb888,
                      kvx_qnl_ImageYuv422Interleaved_toUint8888});
  for (uint32_t f = 30; f <= 35; ++f) routes.push_back({f, kvx_qnl_ImageYuv444Interleaved_toRgb888, nullptr});
  for (const Route& r : routes)
    for (int w : widths)
      for (int h : {1, 3})
        for (uint32_t df : {2u, 4u, 15u}) {
          Conv conv = df == 2 ? r.toRgb888 : r.to8888;
          // The 4:4:4 routes have no 8888 entry here, so destinations 4 and 15 are skipped for
          // them.
          if (conv == nullptr) continue;
          ConvImages t;
          Image* src = t.make(w, h, r.src);
          Image* dst = t.make(w, h, df);
          auto before = ConvImages::bytes(dst);
          ASSERT_EQ(conv(dst, src), KVX_QNL_OK);
          SCOPED_TRACE(testing::Message() << "src " << r.src << " dst " << df << " " << w << "x" << h);
          expectConverted(dst, src, before, w, h);
        }
}

TEST(Yuv422Src, FormatChecks) {
  ConvImages t;
  Image* planar = t.make(4, 2, 24);
  Image* rgb = t.make(4, 2, 2);
  Image* rgba = t.make(4, 2, 9);
  auto before = ConvImages::bytes(rgb);
  // First a planar source is given to the interleaved entries, then an RGB888 destination to the
  // 8888 entries; a wrong format on either side must be refused.
  EXPECT_EQ(kvx_qnl_ImageYuv422Interleaved_toRgb888(rgb, planar), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageYuv422Interleaved_toUint8888(rgba, planar), KVX_QNL_ERROR_UNSUPPORTED);
  Image* yuyv = t.make(4, 2, 16);
  for (Conv c : {kvx_qnl_ImageYuv422Interleaved_toUint8888, kvx_qnl_ImageYuv422Planar_toUint8888,
                 kvx_qnl_ImageYuv422Semiplanar_toUint8888, kvx_qnl_ImageYvu422Semiplanar_toUint8888})
    EXPECT_EQ(c(rgb, yuyv), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_toRgb888(rgb, planar), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageYuv422Interleaved_toYuv420Semiplanar(rgb, planar),
            KVX_QNL_ERROR_UNSUPPORTED);
  // One comparison at the end covers the refused calls that were given rgb as their destination.
  EXPECT_EQ(ConvImages::bytes(rgb), before);
}

TEST(Yuv422Src, ChannelLookups) {
  // 9 is no valid channel offset, so it shows whether a lookup wrote its outputs.
  uint32_t a = 9, b = 9, c = 9, d = 9;
  EXPECT_EQ(kvx_qnl_ImageYuv422Interleaved_getYuvIndex(&a, &b, &c, &d, 20), KVX_QNL_OK);
  EXPECT_EQ(a, 1u);  // YUV422_VYUY: Y0 at 1, Y1 at 3, U at 2, V at 0
  EXPECT_EQ(b, 3u);
  EXPECT_EQ(c, 2u);
  EXPECT_EQ(d, 0u);
  a = b = c = d = 9;
  // 24 and 15 lie just outside the accepted range of 16 to 23.
  EXPECT_EQ(kvx_qnl_ImageYuv422Interleaved_getYuvIndex(&a, &b, &c, &d, 24), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageYuv422Interleaved_getYuvIndex(&a, &b, &c, &d, 15), KVX_QNL_ERROR_UNSUPPORTED);
  // A group offset is at most 3, so if a refused lookup had written one of the four, bit 3 would
  // be missing from the AND.
  EXPECT_EQ(a & b & c & d, 9u);
  EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_getYuvIndex(&a, &b, &c, 35), KVX_QNL_OK);
  EXPECT_EQ(a, 2u);  // YUV444_VUY
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(c, 0u);
  a = b = c = 9;
  // 36 and 29 lie just outside the accepted range of 30 to 35.
  EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_getYuvIndex(&a, &b, &c, 36), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_getYuvIndex(&a, &b, &c, 29), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(a & b & c, 9u);
}

TEST(Yuv422Src, Yuv444RectangleIsWrittenAtTheOrigin) {
  ConvImages t;
  Image* src = t.make(8, 8, 33);
  Image* dst = t.make(8, 8, 2);
  auto before = ConvImages::bytes(dst);
  // Source pixels (2, 2) to (5, 5) land at destination (0, 0) to (3, 3), unlike the 4:2:0
  // rectangles, which keep their position. The edges are not rounded to even either.
  Rectangle r = {2, 2, 6, 6};
  ASSERT_EQ(kvx_qnl_ImageYuv444Interleaved_toRgb888_withRect(dst, src, &r), KVX_QNL_OK);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 6);
  expectConverted(dst, src, before, 4, 4, 2, 2);
  // Top equals bottom, so there is nothing to convert; with a destination that has pixels this
  // counts as success.
  Rectangle empty = {2, 5, 6, 5};
  EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_toRgb888_withRect(dst, src, &empty), KVX_QNL_OK);
}

// An empty destination has no scale: refused, whatever the rectangle, without a write through
// its null plane.
TEST(Yuv422Src, Yuv444EmptyDestinationFails) {
  ConvImages t;
  Image* src = t.make(4, 4, 30);
  for (auto size : {std::make_pair(0, 0), std::make_pair(0, 4), std::make_pair(4, 0)}) {
    Image* dst = t.make(size.first, size.second, 2);
    EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_toRgb888(dst, src), KVX_QNL_ERROR_FAILED);
    // The first rectangle is empty, which succeeds for a destination with pixels. Here it must
    // fail too, so the check of the destination size takes precedence.
    for (Rectangle r : {Rectangle{1, 0, 1, 4}, Rectangle{0, 0, 4, 4}, Rectangle{1, 1, 3, 3}})
      EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_toRgb888_withRect(dst, src, &r), KVX_QNL_ERROR_FAILED);
  }
}

// The nearest-neighbour mapping over exact-size caller buffers (a stray access is caught by the
// address sanitiser): destination pixel (i, j) from source (left + W i / dw, top + H j / dh), for
// the pixels the rectangle covers at the destination's scale; every other pixel is left alone.
TEST(Yuv422Src, Yuv444ScaledRectanglesMapFromTheirOwnOrigin) {
  // nx and ny are the expected size of the written area, which starts at the destination's origin.
  struct Case {
    int sw, sh, dw, dh;
    Rectangle r;
    int nx, ny;  // pixels written
  };
  // For {2, 1, 6, 3} at 9x7 to 4x3, columns 0 and 1 read source 2 and 2 + 9 / 4 = 4, while column
  // 2 would read 6, outside the rectangle, so nx is 2. Row 1 would read 1 + 7 / 3 = 3, also
  // outside, so ny is 1.
  const Case cases[] = {
      {9, 7, 4, 3, {0, 0, 9, 7}, 4, 3},   // the whole source shrunk
      {3, 2, 7, 5, {0, 0, 3, 2}, 7, 5},   // ... and enlarged: every pixel written
      {8, 8, 8, 8, {2, 2, 6, 6}, 4, 4},   // equal sizes: the rectangle as it is
      {8, 1, 4, 1, {4, 0, 8, 1}, 2, 1},   // columns 4..7 at half scale: columns 4 and 6
      {9, 7, 4, 3, {2, 1, 6, 3}, 2, 1},
      {9, 7, 4, 3, {5, 3, 9, 7}, 2, 2},   // a corner rectangle reads only inside itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
                                    << " rect " << c.r.left << "," << c.r.top);
    std::vector<uint8_t> sbuf(c.sw * c.sh * 3), dbuf(c.dw * c.dh * 3, 0xEE);
    // Seeding from the case values makes a failure repeatable.
    std::mt19937 rng(c.sw + c.r.left);
    for (auto& b : sbuf) b = (uint8_t)rng();
    Image src, dst;
    kvx_qnl_construct_Image(&src, nullptr);
    kvx_qnl_construct_Image(&dst, nullptr);
    ASSERT_EQ(kvx_qnl_Image_init(&src, c.sw, c.sh, sbuf.data(), 30), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Image_init(&dst, c.dw, c.dh, dbuf.data(), 2), KVX_QNL_OK);
    // A rectangle equal to the source goes through the entry without a rectangle, so the table
    // exercises both entries.
    const bool whole = c.r.left == 0 && c.r.top == 0 && c.r.right == c.sw && c.r.bottom == c.sh;
    // The call gets a copy, so the check below can prove that it leaves the rectangle as it was.
    Rectangle r = c.r;
    ASSERT_EQ(whole ? kvx_qnl_ImageYuv444Interleaved_toRgb888(&dst, &src)
                    : kvx_qnl_ImageYuv444Interleaved_toRgb888_withRect(&dst, &src, &r),
              KVX_QNL_OK);
    EXPECT_EQ(std::memcmp(&r, &c.r, sizeof(r)), 0);
    // dbuf already holds the result at this point, so the earlier contents are rebuilt as a buffer
    // of 0xEE.
    expectRgbImage(
        &dst, std::vector<uint8_t>(dbuf.size(), 0xEE),
        [&](int x, int y) { return x < c.nx && y < c.ny; },
        [&](int x, int y) {
          // Multiply before dividing: for width 3 to 7, column 5 reads 15 / 7 = 2, whereas 3 / 7
          // first would give 0 throughout. The scale comes from the full image sizes, not from the
          // rectangle.
          const int sx = c.r.left + c.sw * x / c.dw, sy = c.r.top + c.sh * y / c.dh;
          EXPECT_TRUE(sx < c.r.right && sy < c.r.bottom) << x << "," << y;
          const uint8_t* p = &sbuf[3 * (sy * c.sw + sx)];
          // Format 30 stores Y, U, V in this byte order, so the bytes go straight into the
          // formula.
          return ref(p[0], p[1], p[2]);
        });
  }
}

TEST(Yuv422Src, Clears) {
  ConvImages t;
  struct Case {
    uint32_t fmt;
    int w, h;
  };
  for (Case c : {Case{26, 5, 3}, Case{27, 5, 3}, Case{24, 5, 3}, Case{25, 5, 3}, Case{36, 3, 2}}) {
    Image* img = t.make(c.w, c.h, c.fmt);
    auto before = ConvImages::bytes(img);
    // The arguments exceed a byte on purpose: the low eight bits are kept, so 0x110 fills with
    // 0x10.
    KvxResult r = c.fmt == 26   ? kvx_qnl_ImageYuv420Planar_clear(img, 0x110, 0x122, 0x133)
                  : c.fmt == 27 ? kvx_qnl_ImageYuv420Semiplanar_clear(img, 0x110, 0x122, 0x133)
                  : c.fmt == 24 ? kvx_qnl_ImageYuv422Planar_clear(img, 0x110, 0x122, 0x133)
                  : c.fmt == 25 ? kvx_qnl_ImageYuv422Semiplanar_clear(img, 0x110, 0x122, 0x133)
                                : kvx_qnl_ImageYuv444Planar_clear(img, 0x110, 0x122, 0x133);
    ASSERT_EQ(r, KVX_QNL_OK);
    bool half = c.fmt == 26 || c.fmt == 27, planar = c.fmt == 24 || c.fmt == 26 || c.fmt == 36;
    // Chroma sizes round up. At 5x3, 4:2:0 has 3x2 chroma samples and 4:2:2 has 3x3; format 36 has
    // one for each pixel.
    int cw = c.fmt == 36 ? c.w : (c.w + 1) / 2, ch = half ? (c.h + 1) / 2 : c.h;
    // Just the samples are overwritten, so padding columns and rows are expected to keep their old
    // bytes.
    std::vector<uint8_t> want = before;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) want[at(img, 0, y, x) - img->p0] = 0x10;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        if (planar) {
          want[at(img, 1, y, x) - img->p0] = 0x22;
          want[at(img, 2, y, x) - img->p0] = 0x33;
        } else {
          want[at(img, 1, y, 2 * x) - img->p0] = 0x22;
          want[at(img, 1, y, 2 * x + 1) - img->p0] = 0x33;
        }
    EXPECT_EQ(ConvImages::bytes(img), want) << "format " << c.fmt;
  }
  // Interleaved fills take bytes in memory order; width 1 still writes a whole group.
  Image* yuyv = t.make(1, 2, 16);
  ASSERT_EQ(kvx_qnl_ImageYuv422Interleaved_clear_sub(yuyv, 1, 2, 3, 4), KVX_QNL_OK);
  const uint8_t group[8] = {1, 2, 3, 4, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(yuyv->p0, group, 8), 0);
  Image* yuv = t.make(2, 1, 31);
  ASSERT_EQ(kvx_qnl_ImageYuv444Interleaved_clear_sub(yuv, 7, 8, 9), KVX_QNL_OK);
  const uint8_t triple[6] = {7, 8, 9, 7, 8, 9};
  EXPECT_EQ(std::memcmp(yuv->p0, triple, 6), 0);
  // A width of zero leaves nothing to fill and still succeeds.
  Image* empty = t.make(0, 3, 26);
  EXPECT_EQ(kvx_qnl_ImageYuv420Planar_clear(empty, 1, 2, 3), KVX_QNL_OK);
}

// Luma unchanged; each block's chroma from its lower row, or from its only row at the bottom
// of an odd height; the last block column of an odd width gets its one pixel's group.
TEST(Yuv422Src, InterleavedToYuv420SemiplanarFillsEveryBlock) {
  for (int w : {1, 4, 5, 7})
    for (int h : {1, 2, 3, 4, 5}) {
      ConvImages t;
      Image* src = t.make(w, h, 21);  // UYVY: U 0, Y0 1, V 2, Y1 3
      Image* dst = t.make(w, h, 27);
      ASSERT_EQ(kvx_qnl_ImageYuv422Interleaved_toYuv420Semiplanar(dst, src), KVX_QNL_OK);
      // Each pixel's luma moves across unchanged; in this byte order the even pixel's luma is byte
      // 1 of the group and the odd pixel's is byte 3.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(*at(dst, 0, y, x), at(src, 0, y, 4 * (x >> 1))[(x & 1) ? 3 : 1]);
      for (int r = 0; r < (h + 1) / 2; ++r)
        for (int b = 0; b < (w + 1) / 2; ++b) {
          // With height 5 the chroma rows come from source rows 1, 3 and 4: the third block has no
          // lower row, so it falls back to the last one.
          int sy = 2 * r + 1 < h ? 2 * r + 1 : h - 1;
          const uint8_t* g = at(src, 0, sy, 4 * b);
          ASSERT_EQ(at(dst, 1, r, 2 * b)[0], g[0]) << w << "x" << h << " block " << b << "," << r;
          ASSERT_EQ(at(dst, 1, r, 2 * b)[1], g[2]);
        }
    }
}

TEST(Yuv422Src, Yuv444ToBayer8) {
  ConvImages t;
  Image* src = t.make(7, 5, 30);
  // The destination starts at 2x2 and is resized by the call. The odd 7x5 source is cut to 6x4, so
  // whole 2x2 Bayer cells remain, and the format chosen beforehand is kept.
  Image* dst = t.make(2, 2, 41);  // GRBG: G R / B G
  ASSERT_EQ(kvx_qnl_ImageYuv444Interleaved_toBayer8(dst, src), KVX_QNL_OK);
  EXPECT_EQ(dst->width, 6);
  EXPECT_EQ(dst->height, 4);
  EXPECT_EQ(dst->format, 41u);
  EXPECT_EQ(dst->external, 0);
  // Index of the source byte for each Bayer site: 1 for G, 0 for R, 2 for B. The bytes are copied
  // without colour conversion, so pixel (3, 2) takes byte 0 of its triple.
  const int site[2][2] = {{1, 0}, {2, 1}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(*at(dst, 0, y, x), at(src, 0, y, 3 * x)[site[y & 1][x & 1]]) << x << "," << y;
}

TEST(Yuv422Src, Yuv444ToBayer8Refusals) {
  ConvImages t;
  Image* src = t.make(4, 4, 30);
  Image* notBayer = t.make(4, 4, 56);
  auto before = ConvImages::bytes(notBayer);
  // A destination that is not a Bayer format is refused before its format or pixels change.
  EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_toBayer8(notBayer, src), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(notBayer->format, 56u);
  EXPECT_EQ(ConvImages::bytes(notBayer), before);
  Image* self = t.make(4, 4, 40);
  // The same image may not serve as both source and destination.
  EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_toBayer8(self, self), KVX_QNL_ERROR_ARGUMENT);
  // A destination whose heap cannot hold the new size reports it and writes nothing.
  HeapEnv tiny(256);
  Image small;
  // small takes its memory from the tiny heap, so the heap has to outlive it; declaring tiny first
  // ensures that.
  kvx_qnl_construct_Image(&small, &tiny.env);
  ASSERT_EQ(kvx_qnl_Image_init(&small, 2, 2, nullptr, 43), KVX_QNL_OK);
  Image* big = t.make(64, 64, 30);
  // 64x64 Bayer samples need 4096 bytes, far more than the 256-byte heap offers.
  EXPECT_EQ(kvx_qnl_ImageYuv444Interleaved_toBayer8(&small, big), KVX_QNL_ERROR_MEMORY);
  // After the failure the image has no plane at all, so even the earlier 2x2 pixels are gone. It
  // must still be valid to destroy.
  EXPECT_EQ(small.p0, nullptr);
  EXPECT_EQ(kvx_qnl_destruct_Image(&small), KVX_QNL_OK);
}

// The vector kernel against the scalar reference over every (U, V) pair, planar and
// semi-planar chroma in both orders.
TEST(Yuv422Src, VectorKernelMatchesScalarForEveryChroma) {
  std::mt19937 rng(11);
  const int w = 512;
  std::vector<uint8_t> y(w), u(w / 2), v(w / 2), uv(w);
  for (int vv = 0; vv < 256; ++vv) {
    for (auto& b : y) b = (uint8_t)rng();
    // U runs through every value along the row and V is fixed for the pass, so 256 passes reach
    // every pair.
    for (int c = 0; c < w / 2; ++c) u[c] = (uint8_t)c, v[c] = (uint8_t)vv;
    for (int c = 0; c < w / 2; ++c) uv[2 * c] = (uint8_t)vv, uv[2 * c + 1] = (uint8_t)c;  // V, U
    // Both descriptions give the same chroma. The second reads interleaved bytes, with V first and
    // U one byte after it, in steps of 2.
    Yuv422SrcRow rows[2] = {{y.data(), 2, 0, 1, u.data(), v.data(), 1},
                            {y.data(), 2, 0, 1, uv.data() + 1, uv.data(), 2}};
    for (const Yuv422SrcRow& row : rows) {
      // The fills differ, so a byte left unwritten by both kernels fails the comparison.
      std::vector<uint8_t> a(3 * w, 0), b(3 * w, 1);
      kvx_qnl_Yuv422Src_rowScalar(row, a.data(), kvx_qnl_conv_rgb888Out(), 0, w);
      // 512 is 16 steps of 32 pixels, so the kernel has to reach the end without a tail.
      ASSERT_EQ(kvx_qnl_Yuv422Src_rowRgb888Neon(row, b.data(), 0, w), w);
      ASSERT_EQ(a, b) << "v " << vv;
      for (int x = 0; x < w; x += 29) {
        // This ties the scalar kernel to the formula as well; agreement between the two kernels
        // alone would miss an error they share. The odd step visits both pixels of a chroma pair.
        auto e = ref(y[x], x >> 1, vv);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(a[3 * x + c], e[c]);
      }
    }
  }
  std::vector<uint8_t> out(3 * 80, 5);
  Yuv422SrcRow row = {y.data(), 2, 0, 1, u.data(), v.data(), 1};
  // 63 pixels hold one step of 32, and the other 31 are left to the caller. Byte 96, the first of
  // pixel 32, must keep its fill.
  EXPECT_EQ(kvx_qnl_Yuv422Src_rowRgb888Neon(row, out.data(), 0, 63), 32);
  EXPECT_EQ(out[3 * 32], 5);
}

#if defined(KVX_TEST_HAVE_OPENCV)
TEST(Yuv422Src, CloseToOpenCvFullRangeYCrCb) {
  ConvImages t;
  // The 4:4:4 planar source has chroma for every pixel, so the comparison involves no chroma
  // upsampling.
  Image* src = t.make(64, 16, 36);
  Image* dst = t.make(64, 16, 2);
  ASSERT_EQ(kvx_qnl_ImageYuv444Planar_toRgb888(dst, src), KVX_QNL_OK);
  expectNearOpenCvYCrCb(dst, [&](int x, int y) {
    return std::array<uint8_t, 3>{*at(src, 0, y, x), *at(src, 1, y, x), *at(src, 2, y, x)};
  });
}
#endif

}  // namespace

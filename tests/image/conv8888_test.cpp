/*
 * Checks conversions out of four-byte pixels, 8/16-bit sample conversions and the plane fills
 * against small reference functions written out here. rgbAt turns a source pixel of whichever
 * channel order into plain r, g, b; refY, refU, refV and refChroma turn that into the expected YUV
 * bytes, which the tests compare with what the library wrote. ConvImages supplies the images for
 * most tests, while a few wrap caller buffers to control size and pitch exactly. Several tests
 * also snapshot the destination first, so a stray write to a byte outside the expected result
 * shows up as a difference.
 */
#include "image/conv8888.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "image/conv_images.h"
#include "image/convutil.h"
#include "image/yuv422src.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

// The published formulas, evaluated with exact floor division.
int refY(int r, int g, int b) { return floorDiv(9798 * r + 19235 * g + 3735 * b, 32768); }
// Limits v to -128..127 before adding the offset, so the result fits a byte: -128 gives 0, 0 gives
// 128 and 127 gives 255.
int clampC(int v) { return 128 + (v < -128 ? -128 : v > 127 ? 127 : v); }
// The three weights cancel (16384 - 5538 - 10846 = 0), so a grey pixel gives 128. div is 32768 for
// one pixel and 65536 when the arguments are sums over two. The division must round down: red 255
// gives -5538 * 255 / 32768 = -43.1, floored to -44, hence 84, where truncation would give 85.
int refU(int rs, int gs, int bs, int div) { return clampC(floorDiv(16384 * bs - 5538 * rs - 10846 * gs, div)); }
int refV(int rs, int gs, int bs, int div) { return clampC(floorDiv(16384 * rs - 13730 * gs - 2654 * bs, div)); }

// Channels are held as int, not bytes, so refChroma can add two pixels (up to 510 a channel)
// without wrapping.
struct Rgb {
  int r, g, b;
};
Rgb rgbAt(const Image* s, int x, int y) {
  // The start values describe B, G, R, A byte order, so a format for which the lookup leaves them
  // alone is read as BGRA8888.
  uint32_t ob = 0, og = 1, orr = 2, oa = 3;
  kvx_qnl_ImageUint8888_getUint8888Index(&ob, &og, &orr, &oa, s->format);
  // The last argument of at() is a byte offset within the row, not a pixel index, hence 4 * x.
  const uint8_t* p = at(s, 0, y, 4 * x);
  return {p[orr], p[og], p[ob]};
}
// U, V of pixels x and x + 1 of a row, or of x alone when it is the last.
std::array<int, 2> refChroma(const Image* s, int x, int y, int w) {
  // w is an exclusive right limit. Within it the two pixels are summed first and divided once by
  // 65536, so rounding happens a single time; averaging each channel beforehand could give a
  // different byte.
  Rgb a = rgbAt(s, x, y);
  if (x + 1 >= w) return {refU(a.r, a.g, a.b, 32768), refV(a.r, a.g, a.b, 32768)};
  Rgb b = rgbAt(s, x + 1, y);
  return {refU(a.r + b.r, a.g + b.g, a.b + b.b, 65536), refV(a.r + b.r, a.g + b.g, a.b + b.b, 65536)};
}

TEST(Conv8888, SampleDepths) {
  ConvImages t;
  Image* u16 = t.make(3, 2, 64);
  Image* u8 = t.make(3, 2, 60);
  // The low byte is all ones to tell truncation from rounding: 0x01FF must become 0x01, while
  // rounding would give 0x02.
  kvx_qnl_conv_store16(u16->p0, 0x01FF);
  ASSERT_EQ(kvx_qnl_ImageUint16_toUint8(u8, u16), KVX_QNL_OK);
  EXPECT_EQ(u8->p0[0], 0x01);
  // Samples lie low byte first, so index 1 picks the high byte that the narrowing keeps.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(*at(u8, 0, y, x), at(u16, 0, y, 2 * x)[1]);
  // Widening shifts by 8 and leaves the low byte zero: 0xFF becomes 0xFF00, not the full-scale
  // 0xFFFF.
  u8->p0[0] = 0xFF;
  ASSERT_EQ(kvx_qnl_ImageUint8_toUint16(u16, u8), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_conv_load16(u16->p0), 0xFF00);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(kvx_qnl_conv_load16(at(u16, 0, y, 2 * x)), *at(u8, 0, y, x) << 8);
}

TEST(Conv8888, ToRgb888AndRgb565) {
  // Runs through each four-byte format code from 4 to 15; rgbAt looks up the channel positions, so
  // one set of expectations serves all the orders.
  for (uint32_t f = 4; f <= 15; ++f) {
    ConvImages t;
    Image* src = t.make(5, 3, f);
    Image* rgb = t.make(5, 3, 2);
    Image* r565 = t.make(5, 3, 1);
    ASSERT_EQ(kvx_qnl_ImageUint8888_toRgb888(rgb, src), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageUint8888_toRgb565(r565, src), KVX_QNL_OK);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        Rgb c = rgbAt(src, x, y);
        const uint8_t* p = at(rgb, 0, y, 3 * x);
        ASSERT_EQ(p[0], c.r);
        ASSERT_EQ(p[1], c.g);
        ASSERT_EQ(p[2], c.b);
        ASSERT_EQ(kvx_qnl_conv_load16(at(r565, 0, y, 2 * x)), ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
      }
  }
  ConvImages t;
  Image* src = t.make(2, 1, 9);  // RGBA
  // The second pixel holds the smallest values that survive the cut to 5, 6 and 5 bits: 8 >> 3 =
  // 1, 4 >> 2 = 1, 8 >> 3 = 1, which pack to 0x0800 | 0x0020 | 0x0001 = 0x0821. Both alphas are 0
  // and must not influence the result.
  const uint8_t px[8] = {255, 255, 255, 0, 8, 4, 8, 0};
  std::memcpy(src->p0, px, 8);
  Image* r565 = t.make(2, 1, 1);
  ASSERT_EQ(kvx_qnl_ImageUint8888_toRgb565(r565, src), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_conv_load16(r565->p0), 0xFFFF);
  EXPECT_EQ(kvx_qnl_conv_load16(r565->p0 + 2), 0x0821);
}

TEST(Conv8888, KnownColours) {
  // Fixed numbers that do not go through the reference functions, so a mistake shared by those and
  // the library would still be caught. Red, for instance, has y = 9798 * 255 / 32768 = 76.2,
  // floored to 76.
  const struct {
    int r, g, b, y, u, v;
  } cases[] = {{255, 255, 255, 255, 128, 128}, {0, 0, 0, 0, 128, 128}, {0, 0, 255, 29, 255, 107},
               {255, 0, 0, 76, 84, 255},       {0, 255, 0, 149, 43, 21}};
  for (const auto& c : cases)
    for (int w : {1, 2}) {  // a single pixel and a pair of equal pixels
      // Width 1 takes the lone-pixel path and width 2 the pair path. Equal pixels double both the
      // sum and the divisor, so both widths must give the same chroma.
      ConvImages t;
      Image* src = t.make(w, 1, 15);  // ARGB
      for (int x = 0; x < w; ++x) {
        const uint8_t px[4] = {0, (uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b};
        std::memcpy(src->p0 + 4 * x, px, 4);
      }
      Image* p420 = t.make(w, 1, 26);
      Image* s422 = t.make(w, 1, 25);
      Image* i444 = t.make(w, 1, 30);
      ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv420Planar(p420, src), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv422Semiplanar(s422, src), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv444Interleaved(i444, src), KVX_QNL_OK);
      EXPECT_EQ(p420->p0[0], c.y);
      EXPECT_EQ(p420->p1[0], c.u);
      EXPECT_EQ(p420->p2[0], c.v);
      // Even at width 1 the interleaved chroma plane holds a complete U, V pair.
      EXPECT_EQ(s422->p1[0], c.u);
      EXPECT_EQ(s422->p1[1], c.v);
      EXPECT_EQ(i444->p0[0], c.y);
      EXPECT_EQ(i444->p0[1], c.u);
      EXPECT_EQ(i444->p0[2], c.v);
    }
}

// Every planar and semi-planar destination, odd sizes included, against the formulas; bytes the
// conversion does not own keep their values.
TEST(Conv8888, PlanarAndSemiplanarMatchTheFormulas) {
  using Conv = KvxResult (*)(Image*, const Image*);
  const struct {
    uint32_t fmt;
    Conv conv;
  } routes[] = {{24, kvx_qnl_ImageUint8888_toYuv422Planar},
                {25, kvx_qnl_ImageUint8888_toYuv422Semiplanar},
                {28, kvx_qnl_ImageUint8888_toYvu422Semiplanar},
                {26, kvx_qnl_ImageUint8888_toYuv420Planar},
                {27, kvx_qnl_ImageUint8888_toYuv420Semiplanar},
                {29, kvx_qnl_ImageUint8888_toYvu420Semiplanar},
                {36, kvx_qnl_ImageUint8888_toYuv444Planar}};
  for (const auto& route : routes)
    for (uint32_t sf : {4u, 10u, 13u, 61u})  // 61: read as BGRA8888
      for (int w : {1, 2, 3, 6, 7})
        for (int h : {1, 2, 3, 4}) {
          // Images are made anew for each size, so bytes left by one conversion cannot hide a
          // missing write in the next.
          ConvImages t;
          Image* src = t.make(w, h, sf);
          Image* dst = t.make(w, h, route.fmt);
          // Starts from the destination's bytes before the conversion; only the positions the
          // formulas cover are overwritten below. The offsets are taken from p0, so this relies on
          // all planes lying in the one block that bytes() returns.
          std::vector<uint8_t> want = ConvImages::bytes(dst);
          ASSERT_EQ(route.conv(dst, src), KVX_QNL_OK);
          uint32_t f = route.fmt;
          bool is420 = f == 26 || f == 27 || f == 29;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              Rgb c = rgbAt(src, x, y);
              want[at(dst, 0, y, x) - dst->p0] = (uint8_t)refY(c.r, c.g, c.b);
              if (f == 36) {
                want[at(dst, 1, y, x) - dst->p0] = (uint8_t)refU(c.r, c.g, c.b, 32768);
                want[at(dst, 2, y, x) - dst->p0] = (uint8_t)refV(c.r, c.g, c.b, 32768);
                continue;
              }
              // One chroma sample serves two columns, and in 4:2:0 two rows as well. It is
              // computed from the even row alone, with no averaging with the row below, so odd
              // rows add nothing to the expectation.
              if ((x & 1) || (is420 && (y & 1))) continue;
              auto uv = refChroma(src, x, y, w);
              int r = is420 ? y / 2 : y;
              if (f == 24 || f == 26) {
                want[at(dst, 1, r, x / 2) - dst->p0] = (uint8_t)uv[0];
                want[at(dst, 2, r, x / 2) - dst->p0] = (uint8_t)uv[1];
              } else {
                bool uFirst = f == 25 || f == 27;
                // x is even here, so it is also the byte offset of the pair. With w = 3 the last
                // pair sits at bytes 2 and 3, one byte past the image width, so a chroma row needs
                // an even number of bytes.
                want[at(dst, 1, r, x) - dst->p0] = (uint8_t)uv[uFirst ? 0 : 1];
                want[at(dst, 1, r, x + 1) - dst->p0] = (uint8_t)uv[uFirst ? 1 : 0];
              }
            }
          ASSERT_EQ(ConvImages::bytes(dst), want) << "dst " << f << " src " << sf << " " << w << "x" << h;
        }
}

TEST(Conv8888, ThreeByTwoArgbIntoYuv420Planar) {
  ConvImages t;
  Image* src = t.make(3, 2, 15);
  Image* dst = t.make(3, 2, 26);
  ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv420Planar(dst, src), KVX_QNL_OK);
  // One pair, then the last pixel alone, both from row 0.
  auto c0 = refChroma(src, 0, 0, 3), c1 = refChroma(src, 2, 0, 3);
  EXPECT_EQ(dst->p1[0], c0[0]);
  EXPECT_EQ(dst->p2[0], c0[1]);
  EXPECT_EQ(dst->p1[1], c1[0]);
  EXPECT_EQ(dst->p2[1], c1[1]);
  for (int i = 0; i < 6; ++i) {
    Rgb c = rgbAt(src, i % 3, i / 3);
    EXPECT_EQ(*at(dst, 0, i / 3, i % 3), refY(c.r, c.g, c.b));
  }
}

TEST(Conv8888, Yuv444InterleavedOrdersAndRefusal) {
  for (uint32_t f = 30; f <= 35; ++f) {
    ConvImages t;
    Image* src = t.make(3, 2, 6);
    Image* dst = t.make(3, 2, f);
    ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv444Interleaved(dst, src), KVX_QNL_OK);
    // The byte positions come from the library's own lookup for the format, so this loop checks
    // that the conversion agrees with that lookup.
    uint32_t yi, ui, vi;
    kvx_qnl_ImageYuv444Interleaved_getYuvIndex(&yi, &ui, &vi, f);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        Rgb c = rgbAt(src, x, y);
        const uint8_t* p = at(dst, 0, y, 3 * x);
        ASSERT_EQ(p[yi], refY(c.r, c.g, c.b));
        ASSERT_EQ(p[ui], refU(c.r, c.g, c.b, 32768));
        ASSERT_EQ(p[vi], refV(c.r, c.g, c.b, 32768));
      }
  }
  ConvImages t;
  Image* src = t.make(3, 2, 6);
  // Format 36 has separate planes, so both interleaved conversions must refuse it before writing
  // anything.
  Image* dst = t.make(3, 2, 36);
  auto before = ConvImages::bytes(dst);
  EXPECT_EQ(kvx_qnl_ImageUint8888_toYuv444Interleaved(dst, src), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageUint8888_toYuv422Interleaved(dst, src, nullptr), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(ConvImages::bytes(dst), before);
}

// Groups of the rectangle from the destination's first byte, one destination row (pitch bytes
// apart) per rectangle row.
void expectPackedGroups(const uint8_t* d, int pitch, const Image* src, uint32_t fmt, Rectangle r) {
  uint32_t y0, y1, u, v;
  // A failing ASSERT in this helper returns from the helper only; the calling test is marked
  // failed but carries on.
  ASSERT_EQ(kvx_qnl_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, fmt), KVX_QNL_OK);
  // Rounds up, so an odd width still ends in a full four-byte group: width 3 gives 2 groups.
  int groups = (r.right - r.left + 1) / 2;
  for (int y = r.top; y < r.bottom; ++y)
    for (int i = 0; i < groups; ++i) {
      const uint8_t* g = d + (y - r.top) * pitch + 4 * i;
      int x = r.left + 2 * i;
      // When the rectangle ends after the left pixel, that pixel is used twice, so both luma bytes
      // of the group are equal.
      int xr = x + 1 < r.right ? x + 1 : x;
      Rgb a = rgbAt(src, x, y), b = rgbAt(src, xr, y);
      ASSERT_EQ(g[y0], refY(a.r, a.g, a.b)) << x << "," << y;
      ASSERT_EQ(g[y1], refY(b.r, b.g, b.b)) << x << "," << y;
      // Passing r.right as the width makes the rectangle's edge, not the image's, decide when a
      // pixel stands alone.
      auto c = refChroma(src, x, y, r.right);
      ASSERT_EQ(g[u], c[0]) << x << "," << y;
      ASSERT_EQ(g[v], c[1]) << x << "," << y;
    }
}

TEST(Conv8888, Yuv422InterleavedWholeAndRectangles) {
  for (uint32_t f = 16; f <= 23; ++f) {
    ConvImages t;
    Image* src = t.make(5, 3, 12);
    Image* dst = t.make(5, 3, f);
    ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv422Interleaved(dst, src, nullptr), KVX_QNL_OK);
    expectPackedGroups(dst->p0, dst->pitch0, src, f, {0, 0, 5, 3});
  }
  ConvImages t;
  Image* src = t.make(8, 4, 9);
  Image* dst = t.make(8, 4, 16);
  auto before = ConvImages::bytes(dst);
  Rectangle r = {2, 1, 6, 3};  // width 4: two groups a row, in rows 0 and 1 of the destination
  ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv422Interleaved(dst, src, &r), KVX_QNL_OK);
  expectPackedGroups(dst->p0, dst->pitch0, src, 16, r);
  auto after = ConvImages::bytes(dst);
  // Puts the old contents back over the 8 bytes (two groups of four) written in each of the two
  // rows. If the buffers then match, nothing outside the rectangle's output was touched.
  for (int row = 0; row < 2; ++row)
    std::memcpy(&after[size_t(row * dst->pitch0)], &before[size_t(row * dst->pitch0)], 8);
  EXPECT_EQ(after, before);
  // Top equals bottom, so there are no rows to convert; an empty rectangle counts as success.
  Rectangle none = {2, 3, 6, 3};
  EXPECT_EQ(kvx_qnl_ImageUint8888_toYuv422Interleaved(dst, src, &none), KVX_QNL_OK);
}

// An odd-width rectangle ending at the source's right edge: the last group's left pixel stands
// in for the missing right one, and nothing past the source row is read (an exact-size caller
// buffer, checked by the address sanitiser).
TEST(Conv8888, Yuv422InterleavedOddRectangleStaysInsideTheSource) {
  const int w = 5, h = 2;
  // Exactly 40 bytes with no padding, so reading a sixth pixel in the last row leaves the
  // allocation.
  std::vector<uint8_t> sbuf(4 * w * h);
  std::mt19937 rng(5);
  for (auto& b : sbuf) b = (uint8_t)rng();
  Image src;
  kvx_qnl_construct_Image(&src, nullptr);
  ASSERT_EQ(kvx_qnl_Image_init(&src, w, h, sbuf.data(), 4), KVX_QNL_OK);
  // Width 3 rounds up to two groups, 8 bytes a row and 16 for both rows.
  std::vector<uint8_t> dbuf(4 * 2 * h, 0xEE);
  Image dst;
  kvx_qnl_construct_Image(&dst, nullptr);
  ASSERT_EQ(kvx_qnl_Image_init(&dst, 3, h, dbuf.data(), 21), KVX_QNL_OK);
  // Columns 2 to 4: the first group takes pixels 2 and 3, the second has only pixel 4.
  Rectangle r = {2, 0, 5, 2};
  ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv422Interleaved(&dst, &src, &r), KVX_QNL_OK);
  expectPackedGroups(dbuf.data(), dst.pitch0, &src, 21, r);
}

TEST(Conv8888, Clears) {
  ConvImages t;
  Image* u8 = t.make(3, 2, 60);
  // Values wider than the sample keep their low bits: 0x1AB is written as 0xAB. The 16-bit and
  // two-channel fills below follow the same rule.
  ASSERT_EQ(kvx_qnl_ImageUint8_clear(u8, 0x1AB), KVX_QNL_OK);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(u8->p0[i], 0xAB);
  Image* u16 = t.make(3, 2, 64);
  ASSERT_EQ(kvx_qnl_ImageUint16_clear(u16, 0x1ABCD), KVX_QNL_OK);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kvx_qnl_conv_load16(u16->p0 + 2 * i), 0xABCD);
  Image* u88 = t.make(3, 2, 67);
  ASSERT_EQ(kvx_qnl_ImageUint88_clear(u88, 0x101, 0x202), KVX_QNL_OK);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(u88->p0[2 * i] == 1 && u88->p0[2 * i + 1] == 2);
  Image* u1616 = t.make(3, 2, 69);
  ASSERT_EQ(kvx_qnl_ImageUint1616_clear(u1616, 0x10203, 0x40506), KVX_QNL_OK);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(kvx_qnl_conv_load16(u1616->p0 + 4 * i), 0x0203);
    EXPECT_EQ(kvx_qnl_conv_load16(u1616->p0 + 4 * i + 2), 0x0506);
  }
  Image* argb = t.make(3, 2, 15);
  // The arguments come in the order B, G, R, A whatever the format, so in ARGB memory 1, 2, 3, 4
  // appear reversed.
  ASSERT_EQ(kvx_qnl_ImageUint8888_clear(argb, 1, 2, 3, 4), KVX_QNL_OK);
  for (int i = 0; i < 6; ++i) {
    const uint8_t e[4] = {4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(argb->p0 + 4 * i, e, 4), 0);
  }
  Image* i32 = t.make(2, 2, 61);  // four bytes a pixel: written at the BGRA8888 positions
  ASSERT_EQ(kvx_qnl_ImageUint8888_clear(i32, 1, 2, 3, 4), KVX_QNL_OK);
  const uint8_t bgra[4] = {1, 2, 3, 4};
  // Byte 12 is the start of the last of the four pixels, so this also shows that the fill reached
  // the end.
  EXPECT_EQ(std::memcmp(i32->p0 + 12, bgra, 4), 0);
  // A pitched external image: only width samples of each row.
  std::vector<uint8_t> buf(3 * 8, 0xEE);
  Image ext;
  kvx_qnl_construct_Image(&ext, nullptr);
  ImagePlanes1 pl = {buf.data(), 8};
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&ext, 5, 3, &pl, 60), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageUint8_clear(&ext, 7), KVX_QNL_OK);
  // Rows are 8 bytes apart but only 5 wide; the 3 padding bytes of each must keep 0xEE.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(buf[i], i % 8 < 5 ? 7 : 0xEE) << i;
  Image* empty = t.make(0, 2, 60);
  EXPECT_EQ(kvx_qnl_ImageUint8_clear(empty, 7), KVX_QNL_OK);
}

// A fill whose samples are wider than the format's pixels would run past the plane (an 8888
// fill of an RGB888 image overruns its last row by width bytes): refused, nothing written.
TEST(Conv8888, ClearsRefuseFormatsTooNarrowForTheSamples) {
  ConvImages t;
  Image* rgb = t.make(3, 2, 2);
  Image* u8 = t.make(3, 2, 60);
  auto rgbBefore = ConvImages::bytes(rgb), u8Before = ConvImages::bytes(u8);
  // In order, the calls would put 4 bytes into 3-byte pixels, 2 into 1, 2 into 1, and 4 into 3.
  EXPECT_EQ(kvx_qnl_ImageUint8888_clear(rgb, 1, 2, 3, 4), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageUint16_clear(u8, 1), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageUint88_clear(u8, 1, 2), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageUint1616_clear(rgb, 1, 2), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(ConvImages::bytes(rgb), rgbBefore);
  EXPECT_EQ(ConvImages::bytes(u8), u8Before);
  Image unknown = *u8;
  // Only the copy's format changes; u8 keeps its own.
  unknown.format = 72;
  EXPECT_EQ(kvx_qnl_ImageUint8_clear(&unknown, 1), KVX_QNL_ERROR_UNSUPPORTED);
}

#if defined(KVX_TEST_HAVE_OPENCV)
// OpenCV's YCrCb conversion uses the same BT.601 weights in floating point.
TEST(Conv8888, CloseToOpenCvYCrCb) {
  ConvImages t;
  const int w = 64, h = 16;
  Image* src = t.make(w, h, 9);  // RGBA
  Image* dst = t.make(w, h, 36);
  ASSERT_EQ(kvx_qnl_ImageUint8888_toYuv444Planar(dst, src), KVX_QNL_OK);
  // No row step is given, so OpenCV takes the rows as tightly packed; this needs a source pitch of
  // exactly 4 * w = 256 bytes.
  cv::Mat rgba(h, w, CV_8UC4, src->p0), rgb, ycc;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  cv::cvtColor(rgb, ycc, cv::COLOR_RGB2YCrCb);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      cv::Vec3b e = ycc.at<cv::Vec3b>(y, x);
      ASSERT_NEAR(*at(dst, 0, y, x), e[0], 1);
      // OpenCV stores Cr before Cb, so its channel 1 is compared with plane 2 (V) and channel 2
      // with plane 1 (U). The tolerances leave room for differences in rounding, since the
      // conversion here rounds down.
      ASSERT_NEAR(*at(dst, 2, y, x), e[1], 2);
      ASSERT_NEAR(*at(dst, 1, y, x), e[2], 2);
    }
}
#endif

}  // namespace

/*
 * Exercises the RGB-side conversions: solid fills, the 565, 888, 8888 and 161616 layouts, Bayer
 * mosaics, YUV 4:4:4 and 565 to interleaved 4:2:2. A test builds its images through the fixture,
 * runs a routine and compares raw bytes with fixed answers, with arithmetic written out in the
 * test, or with a snapshot taken before the call. Refusals are passed as a lambda to
 * expectUntouched together with the result code they must give. Several loops index an image as
 * one run of pixels, which holds only while its rows carry no padding.
 */
#include "image/convrgb.h"
#include "image/bayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rgbconv_images.h"
#include "image/rgb2yuv.h"

namespace {

struct ConvRgb : RgbConvImages {};

// ---- fills ------------------------------------------------------------------------------------

TEST_F(ConvRgb, ClearsFillEveryPixelAtThePitchAndNothingElse) {
  // A 5x3 view into a larger image: pixels outside it keep their bytes.
  struct Case { uint32_t fmt; int bytes; };
  // The byte count must agree with the format: it sizes the expected pixel that the switch fills
  // by memcpy, and it is the step used to find pixels in the check loop.
  const Case cases[] = {{KVX_QNL_FORMAT_FLOAT, 4}, {KVX_QNL_FORMAT_INT16, 2},
                        {KVX_QNL_FORMAT_INT32, 4}, {KVX_QNL_FORMAT_RGB565, 2},
                        {KVX_QNL_FORMAT_RGB161616, 6}, {KVX_QNL_FORMAT_RGB888, 3},
                        {KVX_QNL_FORMAT_BGR888, 3}};
  for (const Case& c : cases) {
    Image big = exact(9, 6, c.fmt);
    const std::vector<uint8_t> before = contents(big);
    Image view;
    kvx_qnl_construct_Image(&view, nullptr);
    // The view starts at column 2, row 1 and shares the larger image's memory, so a fill through
    // it must step by the larger image's pitch. Stepping by its own five pixels would put the
    // second row in the wrong place.
    ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &big, 2, 1, 5, 3), KVX_QNL_OK);
    std::vector<uint8_t> px(c.bytes);
    switch (c.fmt) {
      case KVX_QNL_FORMAT_FLOAT: {
        const float f = -1.5f;
        std::memcpy(px.data(), &f, 4);
        EXPECT_EQ(kvx_qnl_ImageFloat_clear(&view, f), KVX_QNL_OK);
        break;
      }
      case KVX_QNL_FORMAT_INT16: {
        const uint16_t v = 0xBEEF;
        std::memcpy(px.data(), &v, 2);
        // Only the low 16 bits of the argument reach the pixel: 0x1234BEEF is stored as 0xBEEF.
        EXPECT_EQ(kvx_qnl_ImageInt16_clear(&view, 0x1234BEEF), KVX_QNL_OK);
        break;
      }
      case KVX_QNL_FORMAT_INT32: {
        // The four bytes of this value, 0xF8A432EB, all differ, so a fill that was shifted or had
        // its bytes reordered would show.
        const int32_t v = -123456789;
        std::memcpy(px.data(), &v, 4);
        EXPECT_EQ(kvx_qnl_ImageInt32_clear(&view, v), KVX_QNL_OK);
        break;
      }
      case KVX_QNL_FORMAT_RGB565:
        px = {0x34, 0x12};  // little-endian word, bits above 16 dropped
        EXPECT_EQ(kvx_qnl_ImageRgb565_clear(&view, 0xABCD1234u), KVX_QNL_OK);
        break;
      case KVX_QNL_FORMAT_RGB161616: {
        const uint16_t v[3] = {0x0102, 0xFFFF, 0x8000};
        std::memcpy(px.data(), v, 6);
        // Each channel is cut to 16 bits by itself: 0x70102 becomes 0x0102 and 0x18000 becomes
        // 0x8000. The surplus bits must not spill into the neighbouring channel.
        EXPECT_EQ(kvx_qnl_ImageRgb161616_clear(&view, 0x70102, 0xFFFF, 0x18000), KVX_QNL_OK);
        break;
      }
      case KVX_QNL_FORMAT_RGB888:
        px = {10, 20, 30};
        EXPECT_EQ(kvx_qnl_ImageRgb888_clear(&view, 10, 20, 30), KVX_QNL_OK);
        break;
      case KVX_QNL_FORMAT_BGR888:
        // The call takes its channels as R, G, B whatever the layout, so the same arguments as for
        // RGB888 must land in reverse byte order here.
        px = {30, 20, 10};
        EXPECT_EQ(kvx_qnl_ImageRgb888_clear(&view, 10, 20, 30), KVX_QNL_OK);
        break;
    }
    // The loop covers the whole larger image: 15 of its 54 pixels belong to the view and must hold
    // the fill, and the other 39 must match the snapshot.
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
        const uint8_t* p = pixel(big, 0, x, y, c.bytes);
        // The offset of the pixel in the live block is reused in the snapshot, so both sides are
        // read at the same place whatever the pitch is.
        const uint8_t* was = before.data() + (p - big.p0);
        const std::vector<uint8_t> got(p, p + c.bytes);
        EXPECT_EQ(got, inside ? px : std::vector<uint8_t>(was, was + c.bytes))
            << c.fmt << " at " << x << "," << y;
      }
  }
}

TEST_F(ConvRgb, ClearsLeaveEmptyImagesAlone) {
  Image img = exact(4, 4, KVX_QNL_FORMAT_INT32);
  const std::vector<uint8_t> before = contents(img);
  // A plain struct copy that still points at the pixels of img, so any write made through it would
  // show up in contents(img).
  Image flat = img;
  flat.height = 0;
  EXPECT_EQ(kvx_qnl_ImageInt32_clear(&flat, 7), KVX_QNL_OK);
  flat = img;
  // A negative width counts as empty, just as a zero height does: the call reports success and
  // writes nothing.
  flat.width = -3;
  EXPECT_EQ(kvx_qnl_ImageInt32_clear(&flat, 7), KVX_QNL_OK);
  EXPECT_EQ(contents(img), before);
}

// A fill of wider pixels than the format's rows hold would write past every row.
TEST_F(ConvRgb, ClearsRefuseFormatsTooNarrowForThem) {
  struct Case { uint32_t fmt; KvxResult (*clear)(Image*); };
  // The lambdas capture nothing, so they convert to one function pointer type although the fills
  // take different arguments. Each row pairs a fill with a format of smaller pixels: eight Int32
  // pixels need 32 bytes where eight UINT8 pixels have 8, and eight RGB888 pixels need 24 where
  // UINT16 has 16.
  const Case cases[] = {
      {KVX_QNL_FORMAT_UINT8, [](Image* i) { return kvx_qnl_ImageInt32_clear(i, 1); }},
      {KVX_QNL_FORMAT_RGB565, [](Image* i) { return kvx_qnl_ImageFloat_clear(i, 1.0f); }},
      {KVX_QNL_FORMAT_BAYER8_RGGB, [](Image* i) { return kvx_qnl_ImageInt16_clear(i, 1); }},
      {KVX_QNL_FORMAT_BAYER8_RGGB, [](Image* i) { return kvx_qnl_ImageBayerUnpacked_clear(i, 1); }},
      {KVX_QNL_FORMAT_BAYER10_M8L2PACKED_RGGB, [](Image* i) { return kvx_qnl_ImageRgb565_clear(i, 1); }},
      {KVX_QNL_FORMAT_RGB888, [](Image* i) { return kvx_qnl_ImageRgb161616_clear(i, 1, 2, 3); }},
      {KVX_QNL_FORMAT_UINT16, [](Image* i) { return kvx_qnl_ImageRgb888_clear(i, 1, 2, 3); }},
      {KVX_QNL_FORMAT_NONE, [](Image* i) { return kvx_qnl_ImageInt16_clear(i, 1); }},
  };
  for (const Case& c : cases) {
    // NONE is built as INT16 and relabelled afterwards, so that case still has a real plane behind
    // it and the refusal has to come from the format code alone.
    Image img = exact(8, 3, c.fmt == KVX_QNL_FORMAT_NONE ? KVX_QNL_FORMAT_INT16 : c.fmt);
    img.format = c.fmt;
    expectUntouched(img, KVX_QNL_ERROR_UNSUPPORTED, [&] { return c.clear(&img); });
  }
}

// The YUV 4:4:4 code also has three bytes per pixel, so the fill is accepted, but only byte 0 of
// each pixel changes and it ends up with the blue argument, 30. The i % 3 test finds that byte
// because the three-pixel rows are nine bytes long with nothing after them.
TEST_F(ConvRgb, Rgb888ClearOfAnotherCodeKeepsBInByteZero) {
  Image img = exact(3, 2, KVX_QNL_FORMAT_YUV444_YUV);
  const std::vector<uint8_t> before = contents(img);
  EXPECT_EQ(kvx_qnl_ImageRgb888_clear(&img, 10, 20, 30), KVX_QNL_OK);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(img.p0[i], i % 3 == 0 ? 30 : before[i]);
}

TEST_F(ConvRgb, RgbIndex) {
  Image img = exact(1, 1, KVX_QNL_FORMAT_RGB888);
  // The 9s are markers that no valid index can equal. The refusal loop sets them again for each
  // code, which proves that a failed call writes zeros instead of leaving the outputs as they
  // were.
  uint32_t r = 9, g = 9, b = 9;
  EXPECT_EQ(kvx_qnl_ImageRgb888_getRgbIndex(&img, &r, &g, &b), KVX_QNL_OK);
  EXPECT_EQ(std::vector<uint32_t>({r, g, b}), std::vector<uint32_t>({0, 1, 2}));
  img.format = KVX_QNL_FORMAT_BGR888;
  EXPECT_EQ(kvx_qnl_ImageRgb888_getRgbIndex(&img, &r, &g, &b), KVX_QNL_OK);
  EXPECT_EQ(std::vector<uint32_t>({r, g, b}), std::vector<uint32_t>({2, 1, 0}));
  for (uint32_t f : {0u, 1u, 4u, 30u, 65u, 99u}) {
    img.format = f;
    r = g = b = 9;
    EXPECT_EQ(kvx_qnl_ImageRgb888_getRgbIndex(&img, &r, &g, &b), KVX_QNL_ERROR_UNSUPPORTED) << f;
    EXPECT_EQ(std::vector<uint32_t>({r, g, b}), std::vector<uint32_t>({0, 0, 0}));
  }
  // The image still carries code 99 from the loop, so getting the argument error here, not the
  // unsupported one, shows that null outputs are checked before the format.
  EXPECT_EQ(kvx_qnl_ImageRgb888_getRgbIndex(&img, nullptr, &g, &b), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageRgb888_getRgbIndex(nullptr, &r, &g, &b), KVX_QNL_ERROR_ARGUMENT);
}

// ---- RGB layouts ------------------------------------------------------------------------------

TEST_F(ConvRgb, Rgb565KnownAnswers) {
  Image src = exact(2, 1, KVX_QNL_FORMAT_RGB565);
  src.p0[0] = 0x00, src.p0[1] = 0xF8;  // 0xF800
  src.p0[2] = 0xFF, src.p0[3] = 0xFF;  // 0xFFFF
  Image rgb = exact(2, 1, KVX_QNL_FORMAT_RGB888);
  ASSERT_EQ(kvx_qnl_ImageRgb565_toRgb888(&rgb, &src), KVX_QNL_OK);
  // Widening shifts the bits up and leaves the low ones zero: 31 << 3 = 248 and 63 << 2 = 252.
  // White in 565 therefore does not come back as 255.
  EXPECT_EQ(contents(rgb), std::vector<uint8_t>({248, 0, 0, 248, 252, 248}));
  Image rgba = exact(2, 1, KVX_QNL_FORMAT_RGBA8888);
  ASSERT_EQ(kvx_qnl_ImageRgb565_toUint8888(&rgba, &src), KVX_QNL_OK);
  EXPECT_EQ(contents(rgba), std::vector<uint8_t>({248, 0, 0, 255, 248, 252, 248, 255}));

  Image white = exact(1, 1, KVX_QNL_FORMAT_RGB888, 255);
  Image w565 = exact(1, 1, KVX_QNL_FORMAT_RGB565);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toRgb565(&w565, &white), KVX_QNL_OK);
  EXPECT_EQ(contents(w565), std::vector<uint8_t>({0xFF, 0xFF}));
  Image w16 = exact(1, 1, KVX_QNL_FORMAT_RGB161616);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toRgb161616(&w16, &white), KVX_QNL_OK);
  // The byte goes into the high half with a zero low half, so 255 becomes 255 << 8 = 65280, not
  // 65535.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(sample16(w16, k, 0), 65280);
}

// Every 565 word widens to the channels that narrow back to it; every 888 pixel narrows to the
// truncated channels.
TEST_F(ConvRgb, Rgb565RoundTripsAndTruncates) {
  // 256 x 256 gives exactly one pixel for each 16-bit word. Pixel i holds word i, low byte first,
  // and the flat index works across rows because they are packed.
  Image all = exact(256, 256, KVX_QNL_FORMAT_RGB565);
  for (int32_t i = 0; i < 65536; ++i) {
    all.p0[2 * i] = static_cast<uint8_t>(i);
    all.p0[2 * i + 1] = static_cast<uint8_t>(i >> 8);
  }
  Image rgb = exact(256, 256, KVX_QNL_FORMAT_RGB888);
  Image back = exact(256, 256, KVX_QNL_FORMAT_RGB565);
  ASSERT_EQ(kvx_qnl_ImageRgb565_toRgb888(&rgb, &all), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toRgb565(&back, &rgb), KVX_QNL_OK);
  // The round trip is exact because narrowing drops just the bits that widening left zero. Word
  // 0x1234 has fields 2, 17 and 20, widens to 16, 68 and 160, and narrows to the same fields
  // again.
  EXPECT_EQ(contents(back), contents(all));
  for (int32_t i = 0; i < 65536; ++i) {
    const uint8_t* p = rgb.p0 + 3 * i;
    EXPECT_EQ(p[0], (i >> 11) << 3);
    EXPECT_EQ(p[1], ((i >> 5) & 63) << 2);
    EXPECT_EQ(p[2], (i & 31) << 3);
  }
  Image src = exact(17, 5, KVX_QNL_FORMAT_RGB888);
  Image n = exact(17, 5, KVX_QNL_FORMAT_RGB565);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toRgb565(&n, &src), KVX_QNL_OK);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 17; ++x) {
      const uint8_t* p = pixel(src, 0, x, y, 3);
      const uint8_t* q = pixel(n, 0, x, y, 2);
      // Narrowing truncates and does not round: (200, 100, 50) gives fields 25, 25 and 6, which is
      // the word 0xCB26.
      EXPECT_EQ(q[0] | (q[1] << 8), ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    }
}

TEST_F(ConvRgb, Rgb161616KeepsTheHighByte) {
  Image src = exact(7, 3, KVX_QNL_FORMAT_RGB161616);
  Image dst = exact(7, 3, KVX_QNL_FORMAT_RGB888);
  ASSERT_EQ(kvx_qnl_ImageRgb161616_toRgb888(&dst, &src), KVX_QNL_OK);
  // Here x counts channels, 7 pixels times 3, not pixels. The high byte of channel x sits at byte
  // 2 * x + 1 because the samples are little-endian. The way back puts that byte on top of a zero
  // low byte, so 0xABCD becomes 0xAB and then 0xAB00.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 21; ++x) EXPECT_EQ(pixel(dst, 0, x, y)[0], pixel(src, 0, 2 * x + 1, y)[0]);
  Image wide = exact(7, 3, KVX_QNL_FORMAT_RGB161616);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toRgb161616(&wide, &dst), KVX_QNL_OK);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 21; ++x) EXPECT_EQ(sample16(wide, x, y), pixel(dst, 0, x, y)[0] << 8);
}

TEST_F(ConvRgb, EveryUint8888OrderFromItsTable) {
  Image src888 = exact(5, 3, KVX_QNL_FORMAT_RGB888);
  Image src565 = exact(5, 3, KVX_QNL_FORMAT_RGB565);
  for (uint32_t f = 4; f <= 15; ++f) {
    uint32_t b, g, r, a;
    // The lookup hands its indices back in the order b, g, r, a. The checks below read each
    // channel through them, so one loop serves all twelve codes without a table of its own.
    ASSERT_EQ(kvx_qnl_ImageUint8888_getUint8888Index(&b, &g, &r, &a, f), KVX_QNL_OK);
    Image d1 = exact(5, 3, f), d2 = exact(5, 3, f);
    ASSERT_EQ(kvx_qnl_ImageRgb888_toUint8888(&d1, &src888), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageRgb565_toUint8888(&d2, &src565), KVX_QNL_OK);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const uint8_t* p = pixel(src888, 0, x, y, 3);
        const uint8_t* q = pixel(d1, 0, x, y, 4);
        EXPECT_EQ(std::vector<int>({q[r], q[g], q[b], q[a]}), std::vector<int>({p[0], p[1], p[2], 255}));
        const uint8_t* s = pixel(src565, 0, x, y, 2);
        // Masking after one shift gives the same result as extracting a field and widening it. For
        // w = 0x1234, (w >> 8) & 0xF8 is 16, (w >> 3) & 0xFC is 68 and (w << 3) & 0xF8 is 160.
        const uint32_t w = s[0] | (s[1] << 8);
        const uint8_t* t = pixel(d2, 0, x, y, 4);
        EXPECT_EQ(std::vector<uint32_t>({t[r], t[g], t[b], t[a]}),
                  std::vector<uint32_t>({(w >> 8) & 0xF8, (w >> 3) & 0xFC, (w << 3) & 0xF8, 255}));
      }
  }
}

TEST_F(ConvRgb, Uint8888RefusesOtherDestinationsUntouched) {
  Image src888 = exact(4, 2, KVX_QNL_FORMAT_RGB888);
  Image src565 = exact(4, 2, KVX_QNL_FORMAT_RGB565);
  // INT32 matters most in this list: its pixels are four bytes wide like the 8888 orders, so a
  // check on pixel size alone would let it through.
  for (uint32_t f : {KVX_QNL_FORMAT_BGR888, KVX_QNL_FORMAT_YUV422_YUYV, KVX_QNL_FORMAT_INT32}) {
    Image dst = exact(4, 2, f);
    const Rectangle r{0, 0, 4, 2};
    expectUntouched(dst, KVX_QNL_ERROR_UNSUPPORTED,
                    [&] { return kvx_qnl_ImageRgb888_toUint8888(&dst, &src888); });
    expectUntouched(dst, KVX_QNL_ERROR_UNSUPPORTED,
                    [&] { return kvx_qnl_ImageRgb888_toUint8888_withRect(&dst, &src888, &r); });
    expectUntouched(dst, KVX_QNL_ERROR_UNSUPPORTED,
                    [&] { return kvx_qnl_ImageRgb565_toUint8888(&dst, &src565); });
  }
}

TEST_F(ConvRgb, RectangleFormsChangeOnlyTheRectangle) {
  Image src = exact(6, 4, KVX_QNL_FORMAT_RGB888);
  Image d8888 = exact(6, 4, KVX_QNL_FORMAT_ARGB8888), full8888 = exact(6, 4, KVX_QNL_FORMAT_ARGB8888);
  Image d565 = exact(6, 4, KVX_QNL_FORMAT_RGB565), full565 = exact(6, 4, KVX_QNL_FORMAT_RGB565);
  const std::vector<uint8_t> before8888 = contents(d8888), before565 = contents(d565);
  // Right and bottom are exclusive, so this rectangle covers columns 2 and 3 of rows 1 and 2, four
  // pixels in all.
  const Rectangle r{2, 1, 4, 3};
  ASSERT_EQ(kvx_qnl_ImageRgb888_toUint8888_withRect(&d8888, &src, &r), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toRgb565_withRect(&d565, &src, &r), KVX_QNL_OK);
  // The whole-image results serve as the reference inside the rectangle. This also pins placement:
  // a pixel is written at its source coordinates, not packed at the destination's start as the 565
  // to 4:2:2 rectangles are.
  ASSERT_EQ(kvx_qnl_ImageRgb888_toUint8888(&full8888, &src), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toRgb565(&full565, &src), KVX_QNL_OK);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
      const ptrdiff_t o4 = pixel(d8888, 0, x, y, 4) - d8888.p0, o2 = pixel(d565, 0, x, y, 2) - d565.p0;
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(d8888.p0[o4 + k], inside ? full8888.p0[o4 + k] : before8888[o4 + k]);
      for (int k = 0; k < 2; ++k)
        EXPECT_EQ(d565.p0[o2 + k], inside ? full565.p0[o2 + k] : before565[o2 + k]);
    }
  // An empty rectangle returns at once.
  const std::vector<uint8_t> now = contents(d8888);
  // Top equals bottom, so the height is zero although the width is not; that must count as success
  // with nothing written.
  const Rectangle empty{0, 3, 6, 3};
  EXPECT_EQ(kvx_qnl_ImageRgb888_toUint8888_withRect(&d8888, &src, &empty), KVX_QNL_OK);
  EXPECT_EQ(contents(d8888), now);
}

// ---- Bayer ------------------------------------------------------------------------------------

TEST_F(ConvRgb, BayerMosaicsTakeEachSiteFromItsOwnPixel) {
  // colours of the 2x2 cell by order: 0 R, 1 G, 2 B
  const int cells[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
  for (uint32_t srcFmt : {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_BGR888})
    for (uint32_t f = 0; f < 8; ++f) {
      const bool wide = f >= 4;
      // f from 0 to 3 selects the 8-bit codes 40 to 43, and f from 4 to 7 the 16-bit codes 56 to
      // 59.
      const uint32_t code = wide ? 56 + (f - 4) : 40 + f;
      Image src = exact(5, 3, srcFmt);
      // The reference matters: the call lays the destination out anew, and the record that make
      // returned has to take the new plane and size. A copy would leave that record describing the
      // old block.
      Image& dst = *make(9, 9, code);  // re-laid at the new size
      ASSERT_EQ(wide ? kvx_qnl_ImageRgb888_toBayer16(&dst, &src) : kvx_qnl_ImageRgb888_toBayer8(&dst, &src),
                KVX_QNL_OK);
      // A mosaic is made of whole 2x2 cells, so the odd last column and row of the 5x3 source are
      // dropped. The new pitch is the minimum one: 4 bytes for 8-bit sites, 8 for 16-bit.
      EXPECT_EQ(dst.width, 4);
      EXPECT_EQ(dst.height, 2);
      EXPECT_EQ(dst.format, code);
      EXPECT_EQ(dst.external, 0);
      EXPECT_EQ(dst.pitch0, wide ? 8 : 4);
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) {
          // Codes 40 and 56 are both multiples of four, so code & 3 gives the cell order in either
          // family. For code 41 the site at x = 1, y = 0 reads cells[1][1] = 0, red, which is byte
          // 0 of an RGB888 pixel and byte 2 of a BGR888 one.
          const int colour = cells[code & 3][(y & 1) * 2 + (x & 1)];
          const int byte = srcFmt == KVX_QNL_FORMAT_RGB888 ? colour : 2 - colour;
          const int want = pixel(src, 0, x, y, 3)[byte];  // the byte, in the top half for 16 bits
          EXPECT_EQ(wide ? sample16(dst, x, y) : *pixel(dst, 0, x, y), wide ? want << 8 : want)
              << code << " " << x << "," << y;
        }
    }
}

TEST_F(ConvRgb, BayerRefusesOtherCodesUntouched) {
  Image src = exact(4, 4, KVX_QNL_FORMAT_RGB888);
  Image d16 = exact(4, 4, KVX_QNL_FORMAT_BAYER16_RGGB);
  Image d8 = exact(4, 4, KVX_QNL_FORMAT_BAYER8_GRBG);
  // Each destination is a valid Bayer image of the right size but of the other sample width, so
  // the code is the only ground for refusal.
  expectUntouched(d16, KVX_QNL_ERROR_ARGUMENT, [&] { return kvx_qnl_ImageRgb888_toBayer8(&d16, &src); });
  expectUntouched(d8, KVX_QNL_ERROR_ARGUMENT, [&] { return kvx_qnl_ImageRgb888_toBayer16(&d8, &src); });
  // Converting a record into itself would free the pixels it reads.
  Image& self = *make(4, 4, KVX_QNL_FORMAT_BAYER8_RGGB);
  EXPECT_EQ(kvx_qnl_ImageRgb888_toBayer8(&self, &self), KVX_QNL_ERROR_ARGUMENT);
}

// The re-initialisation's failure is returned instead of writing through a null plane.
TEST_F(ConvRgb, BayerReportsAnExhaustedHeap) {
  Image src = exact(64, 64, KVX_QNL_FORMAT_RGB888);
  // An 8-bit mosaic of the 64 x 64 source takes 4096 bytes, far beyond what a heap set up with 256
  // can give.
  HeapEnv tiny(256);
  Image dst;
  kvx_qnl_construct_Image(&dst, &tiny.env);
  // The empty image gives the record an accepted Bayer code before the call, so the conversion
  // gets past its format check and fails at the allocation.
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&dst, 0, 0, nullptr, KVX_QNL_FORMAT_BAYER8_BGGR), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ImageRgb888_toBayer8(&dst, &src), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(dst.p0, nullptr);
  Image wrapped = exact(4, 4, KVX_QNL_FORMAT_BAYER16_GBRG);
  wrapped.heap = nullptr;  // a caller's image with no heap behind it
  const std::vector<uint8_t> before = contents(wrapped);
  // The plane address is saved first because the record need not still hold it after the failed
  // call; the old pixels are then compared through the saved pointer.
  uint8_t* planes = wrapped.p0;
  EXPECT_EQ(kvx_qnl_ImageRgb888_toBayer16(&wrapped, &src), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(std::vector<uint8_t>(planes, planes + before.size()), before);
}

// ---- YUV --------------------------------------------------------------------------------------

TEST_F(ConvRgb, Yuv444KnownAnswersAndOrders) {
  Image src = exact(3, 1, KVX_QNL_FORMAT_RGB888);
  setRgb(src, 0, 0, 255, 0, 0);
  setRgb(src, 1, 0, 0, 0, 255);
  setRgb(src, 2, 0, 200, 100, 50);
  // Each row is Y, U, V with fractions cut off. Pure red has luma 0.299 * 255 = 76.2, so 76, and U
  // is (0 - 76.2) / 1.772 + 128 = 84.97, so 84 and not 85.
  const int want[3][3] = {{76, 84, 255}, {29, 255, 107}, {124, 86, 182}};
  Image planar = exact(3, 1, KVX_QNL_FORMAT_YUV444_PLANAR);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv444Planar(&planar, &src), KVX_QNL_OK);
  for (int x = 0; x < 3; ++x)
    EXPECT_EQ(std::vector<int>({planar.p0[x], planar.p1[x], planar.p2[x]}),
              std::vector<int>(want[x], want[x] + 3));
  // The same three pixels with their bytes reversed: both sources must lead to the same answers,
  // so the source's channel order has to be honoured too.
  Image bgr = exact(3, 1, KVX_QNL_FORMAT_BGR888);
  for (int x = 0; x < 3; ++x)
    for (int k = 0; k < 3; ++k) bgr.p0[3 * x + k] = src.p0[3 * x + 2 - k];
  for (uint32_t f = 30; f <= 35; ++f) {
    // The order record gives the byte position of Y, U and V within a pixel, which lets one set of
    // answers check all six interleaved codes.
    const ImageYuv444Order* o = kvx_qnl_ImageFormat_getYuv444Order(f);
    for (const Image* s : {&src, &bgr}) {
      Image dst = exact(3, 1, f);
      ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv444Interleaved(&dst, s), KVX_QNL_OK);
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(std::vector<int>({dst.p0[3 * x + o->y], dst.p0[3 * x + o->u], dst.p0[3 * x + o->v]}),
                  std::vector<int>(want[x], want[x] + 3))
            << f;
    }
  }
  // RGB888 also has three bytes per pixel and the same size, so a destination that would fit is
  // still refused for its code.
  Image other = exact(3, 1, KVX_QNL_FORMAT_RGB888);
  expectUntouched(other, KVX_QNL_ERROR_UNSUPPORTED,
                  [&] { return kvx_qnl_ImageRgb888_toYuv444Interleaved(&other, &src); });
}

// Formula A on every pixel stays close to the BT.601 full-range matrix in doubles.
TEST_F(ConvRgb, Yuv444CloseToDoubleReference) {
  Image src = exact(64, 16, KVX_QNL_FORMAT_RGB888);
  Image dst = exact(64, 16, KVX_QNL_FORMAT_YUV444_PLANAR);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toYuv444Planar(&dst, &src), KVX_QNL_OK);
  // One index serves the packed source and the three planes, since rows of 64 pixels follow each
  // other without padding in all of them.
  for (int32_t i = 0; i < 64 * 16; ++i) {
    const double r = src.p0[3 * i], g = src.p0[3 * i + 1], b = src.p0[3 * i + 2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    EXPECT_NEAR(dst.p0[i], y, 1.0 + 1e-9);
    // Truncation plus the rounding of the 15-bit weights.
    EXPECT_NEAR(dst.p1[i], std::min(255.0, (b - y) / 1.772 + 128), 1.1);
    // The reference is capped because pure red gives (255 - 76.245) / 1.402 + 128 = 255.5, more
    // than a byte holds. No lower cap is needed: the other extreme, cyan, gives 0.5.
    EXPECT_NEAR(dst.p2[i], std::min(255.0, (r - y) / 1.402 + 128), 1.1);
  }
}

// The widened channels of a 565 word.
void widen(const uint8_t* p, int* rgb) {
  // The word is put together from bytes, low one first, so the result does not depend on the
  // host's byte order or on the pointer's alignment.
  const uint32_t w = p[0] | (p[1] << 8);
  rgb[0] = (w >> 8) & 0xF8;
  rgb[1] = (w >> 3) & 0xFC;
  rgb[2] = (w << 3) & 0xF8;
}
// Builds the four bytes expected for two neighbouring 565 pixels: each keeps its own luma, while U
// and V come from the channel sums of both. The values use the kvx_qnl_yuvA_ helpers, so the tests
// built on this pin pairing and layout, not the formula itself.
std::vector<uint8_t> group(const uint8_t* a, const uint8_t* b) {  // YUYV order
  int p[3], q[3];
  widen(a, p);
  widen(b, q);
  return {kvx_qnl_yuvA_y(p[0], p[1], p[2]), kvx_qnl_yuvA_u(p[0] + q[0], p[1] + q[1], p[2] + q[2], 16),
          kvx_qnl_yuvA_y(q[0], q[1], q[2]), kvx_qnl_yuvA_v(p[0] + q[0], p[1] + q[1], p[2] + q[2], 16)};
}

TEST_F(ConvRgb, Rgb565ToYuv422WholeImageFillsTheMinimumPitch) {
  // Width 1 has no full pair at all, the even widths have no leftover pixel, and 3 and 7 have
  // both.
  for (int32_t w : {1, 2, 3, 6, 7}) {
    Image src = exact(w, 3, KVX_QNL_FORMAT_RGB565);
    Image dst = exact(w, 3, KVX_QNL_FORMAT_YUV422_YUYV);  // rows of 4 * ceil(w / 2) bytes
    ASSERT_EQ(kvx_qnl_ImageRgb565_toYuv422Interleaved(&dst, &src, nullptr), KVX_QNL_OK);
    for (int32_t y = 0; y < 3; ++y) {
      // Stops before an unpaired last pixel. At width 7 it handles x = 0, 2 and 4, groups 0 to 2,
      // and leaves group 7 / 2 = 3 to the odd case below.
      for (int32_t x = 0; x + 1 < w; x += 2) {
        const std::vector<uint8_t> g = group(pixel(src, 0, x, y, 2), pixel(src, 0, x + 1, y, 2));
        EXPECT_EQ(std::vector<uint8_t>(pixel(dst, 0, x / 2, y, 4), pixel(dst, 0, x / 2, y, 4) + 4), g);
      }
      if (w & 1) {  // the last pixel paired with itself, its own luma in both places
        const uint8_t* last = pixel(dst, 0, w / 2, y, 4);
        const std::vector<uint8_t> g = group(pixel(src, 0, w - 1, y, 2), pixel(src, 0, w - 1, y, 2));
        EXPECT_EQ(std::vector<uint8_t>(last, last + 4), g) << w;
      }
    }
  }
}

// Red, green, blue: the blue pixel keeps its own luma 28 instead of taking red's 74 from a
// repeated first group.
TEST_F(ConvRgb, Rgb565ToYuv422OddWidthLastPixelKeepsItsLuma) {
  Image src = exact(3, 1, KVX_QNL_FORMAT_RGB565);
  const uint16_t words[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(src.p0, words, 6);
  Image dst = exact(3, 1, KVX_QNL_FORMAT_YUV422_YUYV);
  ASSERT_EQ(kvx_qnl_ImageRgb565_toYuv422Interleaved(&dst, &src, nullptr), KVX_QNL_OK);
  // In YUYV order the luma bytes are the even ones, so bytes 0 and 2 belong to the first group and
  // 4 and 6 to the second. Values are truncated: 0.299 * 248 = 74.2, 0.587 * 252 = 147.9 and 0.114
  // * 248 = 28.3.
  EXPECT_EQ(dst.p0[0], 74);  // red (248, 0, 0)
  EXPECT_EQ(dst.p0[2], 147);  // green (0, 252, 0)
  EXPECT_EQ(dst.p0[4], 28);   // blue (0, 0, 248): Y0 and Y1 of the last group
  EXPECT_EQ(dst.p0[6], 28);
}

TEST_F(ConvRgb, Rgb565ToYuv422RectanglesArePacked) {
  Image src = exact(7, 4, KVX_QNL_FORMAT_RGB565);
  // The first rectangle starts at an odd column, so pairs must be counted from its left edge: (1,
  // 2), (3, 4), (5, 6). The other two have odd widths, 5 and 7, and end in a single pixel.
  const Rectangle rects[] = {{1, 1, 7, 3}, {2, 0, 7, 4}, {0, 2, 7, 3}};
  for (const Rectangle& r : rects) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    Image dst = exact(w, h, KVX_QNL_FORMAT_YUV422_YUYV);  // exactly the packed block
    ASSERT_EQ(kvx_qnl_ImageRgb565_toYuv422Interleaved(&dst, &src, &r), KVX_QNL_OK);
    for (int32_t i = 0; i < h; ++i)
      for (int32_t j = 0; 2 * j < w; ++j) {
        const int32_t x = r.left + 2 * j;
        const uint8_t* a = pixel(src, 0, x, r.top + i, 2);
        // The rectangles all end at the source's right edge, column 7, so the last pixel of an odd
        // width has no neighbour to read and is paired with itself.
        const std::vector<uint8_t> g = group(a, x + 1 < 7 ? a + 2 : a);
        // Output starts at the destination's first byte whatever the rectangle's position, with
        // rows of 4 * ceil(w / 2) bytes. For width 5 a row is 12 bytes, so group 2 of row 1 begins
        // at byte 12 + 8 = 20.
        const uint8_t* d = dst.p0 + i * 4 * ((w + 1) / 2) + 4 * j;
        EXPECT_EQ(std::vector<uint8_t>(d, d + 4), g);
      }
  }
  // Planar 4:2:2 has the same chroma sampling but separate planes, so it is refused: only the
  // interleaved orders fit this routine.
  Image dst = exact(4, 4, KVX_QNL_FORMAT_YUV422_PLANAR);
  expectUntouched(dst, KVX_QNL_ERROR_UNSUPPORTED,
                  [&] { return kvx_qnl_ImageRgb565_toYuv422Interleaved(&dst, &src, nullptr); });
}

}  // namespace

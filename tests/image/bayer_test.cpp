#include "image/bayer.h"

#include <gtest/gtest.h>

#include "image/yuv422src.h"
#include "rgbconv_images.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Colours of the 2x2 cell by order (code & 3): 0 R, 1 G, 2 B.
const int kCells[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};

int colourAt(uint32_t code, int32_t x, int32_t y) { return kCells[code & 3][(y & 1) * 2 + (x & 1)]; }

int32_t mirrored(int32_t i, int32_t n) {
  if (n == 1) return 0;
  return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i;
}

int32_t sampleAt(const Image& img, int32_t x, int32_t y, bool wide) {
  return wide ? sample16(img, x, y) : *pixel(img, 0, x, y);
}

// The demosaic rule as stated: the site's own colour, else the rounded mean of the nearest sites
// of the wanted colour in the 3x3 neighbourhood, edge neighbours before diagonal ones, with the
// missing rows and columns mirrored (a site keeps the colour of its unmirrored position).
int32_t reference(const Image& src, int want, int32_t x, int32_t y, bool wide) {
  if (colourAt(src.format, x, y) == want) return sampleAt(src, x, y, wide);
  const int32_t edge[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  const int32_t diag[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto* set : {edge, diag}) {
    int32_t n = 0, sum = 0;
    for (int i = 0; i < 4; ++i) {
      const int32_t vx = x + set[i][0], vy = y + set[i][1];
      if (colourAt(src.format, vx, vy) != want) continue;
      sum += sampleAt(src, mirrored(vx, src.width), mirrored(vy, src.height), wide);
      ++n;
    }
    if (n == 2) return (sum + 1) >> 1;
    if (n == 4) return (sum + 2) >> 2;
    EXPECT_EQ(n, 0);
  }
  ADD_FAILURE() << "no site of colour " << want;
  return -1;
}

struct Bayer : RgbConvImages {};

TEST_F(Bayer, UnpackedClearWritesTheLow16Bits) {
  Image img = exact(5, 3, KVX_QNL_FORMAT_BAYER12_UNPACKED_RGGB);
  EXPECT_EQ(kvx_qnl_ImageBayerUnpacked_clear(&img, 0x12345678u), KVX_QNL_OK);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(sample16(img, x, y), 0x5678);
  const std::vector<uint8_t> before = contents(img);
  Image flat = img;
  flat.height = 0;
  EXPECT_EQ(kvx_qnl_ImageBayerUnpacked_clear(&flat, 1), KVX_QNL_OK);
  EXPECT_EQ(contents(img), before);
}

TEST_F(Bayer, Rgb888ToBayer16ScalesBy256AndDropsTheOddEdges) {
  for (uint32_t srcFmt : {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_BGR888})
    for (uint32_t code = 56; code <= 59; ++code) {
      Image src = exact(5, 3, srcFmt);  // each in its own channel order
      Image& dst = *make(2, 2, code);
      ASSERT_EQ(kvx_qnl_Image_conv_Rgb888ToBayer16(&dst, &src), KVX_QNL_OK);
      ASSERT_EQ(dst.width, 4);
      ASSERT_EQ(dst.height, 2);
      EXPECT_EQ(dst.format, code);
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) {
          const int c = colourAt(code, x, y), byte = srcFmt == KVX_QNL_FORMAT_RGB888 ? c : 2 - c;
          EXPECT_EQ(sample16(dst, x, y), pixel(src, 0, x, y, 3)[byte] << 8);
        }
    }
  Image src = exact(5, 3, KVX_QNL_FORMAT_RGB888, 255);
  Image& grbg = *make(1, 1, KVX_QNL_FORMAT_BAYER16_GRBG);
  ASSERT_EQ(kvx_qnl_Image_conv_Rgb888ToBayer16(&grbg, &src), KVX_QNL_OK);
  EXPECT_EQ(sample16(grbg, 0, 0), 65280);
  for (uint32_t code : {KVX_QNL_FORMAT_BAYER8_RGGB, KVX_QNL_FORMAT_BAYER12_UNPACKED_RGGB,
                        KVX_QNL_FORMAT_RGB888}) {
    Image other = exact(4, 2, code);
    expectUntouched(other, KVX_QNL_ERROR_ARGUMENT,
                    [&] { return kvx_qnl_Image_conv_Rgb888ToBayer16(&other, &src); });
  }
  HeapEnv tiny(256);
  Image starved;
  kvx_qnl_construct_Image(&starved, &tiny.env);
  starved.format = KVX_QNL_FORMAT_BAYER16_BGGR;
  Image large = exact(64, 64, KVX_QNL_FORMAT_RGB888);
  EXPECT_EQ(kvx_qnl_Image_conv_Rgb888ToBayer16(&starved, &large), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(starved.p0, nullptr);
}

// Both roads from RGB888 into a 16-bit mosaic give the same samples, in the 16-bit range the
// demosaic reads: a white image comes back white.
TEST_F(Bayer, BothRoutesInto16BitsAgreeAndWhiteSurvivesTheRoundTrip) {
  using Conv = KvxResult (*)(Image*, const Image*);
  const Conv routes[] = {kvx_qnl_Image_conv_toBayer16, kvx_qnl_Image_conv_Rgb888ToBayer16,
                         kvx_qnl_ImageRgb888_toBayer16};
  Image rgb = exact(6, 4, KVX_QNL_FORMAT_RGB888);
  Image white = exact(6, 4, KVX_QNL_FORMAT_RGB888, 255);
  for (uint32_t code = 56; code <= 59; ++code) {
    std::vector<uint8_t> first;
    for (Conv route : routes) {
      Image& m = *make(2, 2, code);
      ASSERT_EQ(route(&m, &rgb), KVX_QNL_OK);
      if (first.empty()) first = contents(m);
      EXPECT_EQ(contents(m), first) << code;
      Image& w = *make(2, 2, code);
      ASSERT_EQ(route(&w, &white), KVX_QNL_OK);
      EXPECT_EQ(sample16(w, 1, 1), 65280);
      Image& back = *make(6, 4, KVX_QNL_FORMAT_RGB888);
      ASSERT_EQ(kvx_qnl_ImageBayer16_toRgb888(&back, &w), KVX_QNL_OK);
      EXPECT_EQ(contents(back), std::vector<uint8_t>(6 * 4 * 3, 255)) << code;
    }
  }
}

// The conversions that re-initialise their Bayer destination refuse a source lying in the
// block the destination owns (the re-initialisation would free it before it is read) and a
// source of another layout (read three bytes a pixel past its rows), leaving the destination.
TEST_F(Bayer, UnreadableSourcesAreRefusedUntouched) {
  using Conv = KvxResult (*)(Image*, const Image*);
  const struct Route {
    Conv fn;
    uint32_t dst, src;
  } routes[] = {
      {kvx_qnl_ImageRgb888_toBayer8, KVX_QNL_FORMAT_BAYER8_RGGB, KVX_QNL_FORMAT_RGB888},
      {kvx_qnl_ImageRgb888_toBayer16, KVX_QNL_FORMAT_BAYER16_GBRG, KVX_QNL_FORMAT_BGR888},
      {kvx_qnl_Image_conv_Rgb888ToBayer16, KVX_QNL_FORMAT_BAYER16_BGGR, KVX_QNL_FORMAT_RGB888},
      {kvx_qnl_Image_conv_toBayer8, KVX_QNL_FORMAT_BAYER8_GRBG, KVX_QNL_FORMAT_RGB888},
      {kvx_qnl_Image_conv_toBayer16, KVX_QNL_FORMAT_BAYER16_RGGB, KVX_QNL_FORMAT_RGB888},
      {kvx_qnl_ImageYuv444Interleaved_toBayer8, KVX_QNL_FORMAT_BAYER8_BGGR, KVX_QNL_FORMAT_YUV444_YUV},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.dst);
    // An owned 5 x 5 destination with a 2 x 2 source over its first pixels.
    Image& dst = *make(5, 5, r.dst);
    Image inside;
    kvx_qnl_construct_Image(&inside, nullptr);
    ASSERT_EQ(kvx_qnl_Image_init(&inside, 2, 2, dst.p0, r.src), KVX_QNL_OK);
    expectUntouched(dst, KVX_QNL_ERROR_ARGUMENT, [&] { return r.fn(&dst, &inside); });
    EXPECT_EQ(kvx_qnl_Heap2_checks(&heap.env.heap), 1);
    // A one-byte-a-pixel source.
    if (r.fn == kvx_qnl_Image_conv_toBayer8 || r.fn == kvx_qnl_Image_conv_toBayer16) continue;
    Image grey = exact(4, 4, KVX_QNL_FORMAT_UINT8);
    expectUntouched(dst, KVX_QNL_ERROR_ARGUMENT, [&] { return r.fn(&dst, &grey); });
  }
}

TEST_F(Bayer, Demosaic8FollowsTheNeighbourRule) {
  const int32_t sizes[][2] = {{1, 1}, {1, 5}, {6, 1}, {2, 2}, {3, 3}, {4, 5}, {9, 6}, {16, 11}};
  for (uint32_t code = 40; code <= 43; ++code)
    for (const auto& s : sizes) {
      Image src = exact(s[0], s[1], code);
      Image& dst = *make(1, 1, KVX_QNL_FORMAT_UINT8);
      ASSERT_EQ(kvx_qnl_ImageBayer8_toRgb888(&dst, &src), KVX_QNL_OK);
      ASSERT_EQ(dst.format, KVX_QNL_FORMAT_RGB888);
      ASSERT_EQ(dst.width, s[0]);
      ASSERT_EQ(dst.height, s[1]);
      for (int32_t y = 0; y < s[1]; ++y)
        for (int32_t x = 0; x < s[0]; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(pixel(dst, 0, x, y, 3)[c], reference(src, c, x, y, false))
                << code << " " << s[0] << "x" << s[1] << " at " << x << "," << y << " colour " << c;
    }
  // The first G of an RGGB image: (up + down + 2 * right + 2) >> 2 with up = down = row 1.
  Image src = exact(4, 4, KVX_QNL_FORMAT_BAYER8_RGGB);
  Image dst = exact(4, 4, KVX_QNL_FORMAT_RGB888);
  ASSERT_EQ(kvx_qnl_ImageBayer8_toRgb888(&dst, &src), KVX_QNL_OK);
  EXPECT_EQ(dst.p0[1], (2 * *pixel(src, 0, 0, 1) + 2 * *pixel(src, 0, 1, 0) + 2) >> 2);
}

#if defined(KVX_TEST_HAVE_OPENCV)
// Away from the border the demosaic is the classic bilinear one, as OpenCV computes it.
TEST_F(Bayer, Demosaic8InteriorMatchesOpenCv) {
  // OpenCV names a pattern by the second row's second and third pixels.
  const int codes[4] = {cv::COLOR_BayerBG2RGB, cv::COLOR_BayerGB2RGB, cv::COLOR_BayerGR2RGB,
                        cv::COLOR_BayerRG2RGB};
  for (uint32_t code = 40; code <= 43; ++code) {
    const int32_t w = 37, h = 22;
    Image src = exact(w, h, code);
    Image dst = exact(w, h, KVX_QNL_FORMAT_RGB888);
    ASSERT_EQ(kvx_qnl_ImageBayer8_toRgb888(&dst, &src), KVX_QNL_OK);
    cv::Mat mosaic(h, w, CV_8UC1, src.p0, src.pitch0), rgb;
    cv::cvtColor(mosaic, rgb, codes[code & 3]);
    for (int32_t y = 1; y + 1 < h; ++y)
      for (int32_t x = 1; x + 1 < w; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(pixel(dst, 0, x, y, 3)[c], rgb.at<cv::Vec3b>(y, x)[c])
              << code << " at " << x << "," << y << " colour " << c;
  }
}
#endif

TEST_F(Bayer, Demosaic8DestinationHandling) {
  Image src = exact(6, 4, KVX_QNL_FORMAT_BAYER8_GBRG);
  // A caller's RGB888 image of the right size is written in place.
  Image wrapped = exact(6, 4, KVX_QNL_FORMAT_RGB888);
  uint8_t* planes = wrapped.p0;
  ASSERT_EQ(kvx_qnl_ImageBayer8_toRgb888(&wrapped, &src), KVX_QNL_OK);
  EXPECT_EQ(wrapped.p0, planes);
  EXPECT_EQ(wrapped.external, 1);
  // One of the right size but another format is re-initialised instead of overrun.
  Image narrow = exact(6, 4, KVX_QNL_FORMAT_UINT8);
  ASSERT_EQ(kvx_qnl_ImageBayer8_toRgb888(&narrow, &src), KVX_QNL_OK);
  EXPECT_EQ(narrow.external, 0);
  EXPECT_EQ(narrow.format, KVX_QNL_FORMAT_RGB888);
  EXPECT_EQ(contents(narrow), contents(wrapped));
  EXPECT_EQ(kvx_qnl_destruct_Image(&narrow), KVX_QNL_OK);
  // Refusals leave the destination as it was.
  for (uint32_t code : {KVX_QNL_FORMAT_BAYER16_GBRG, KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_UINT8}) {
    Image s = exact(6, 4, code);
    Image d = exact(2, 2, KVX_QNL_FORMAT_RGB888);
    expectUntouched(d, KVX_QNL_ERROR_ARGUMENT, [&] { return kvx_qnl_ImageBayer8_toRgb888(&d, &s); });
  }
  Image& self = *make(4, 4, KVX_QNL_FORMAT_BAYER8_RGGB);
  EXPECT_EQ(kvx_qnl_ImageBayer8_toRgb888(&self, &self), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(self.format, KVX_QNL_FORMAT_BAYER8_RGGB);
  HeapEnv tiny(256);
  Image starved;
  kvx_qnl_construct_Image(&starved, &tiny.env);
  Image large = exact(64, 64, KVX_QNL_FORMAT_BAYER8_GBRG);
  EXPECT_EQ(kvx_qnl_ImageBayer8_toRgb888(&starved, &large), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(starved.p0, nullptr);
}

TEST_F(Bayer, ConvParamDefaults) {
  ImageBayer16ConvParam p;
  std::memset(&p, 0x55, sizeof(p));
  ASSERT_EQ(kvx_qnl_ImageBayer16ConvParam_init(&p), KVX_QNL_OK);
  const int32_t want[18] = {0, 0, 0, 32768, 32768, 32768, 32768, 32768, 32768,
                            32768, 0, 0, 0, 32768, 0, 0, 0, 32768};
  EXPECT_EQ(std::memcmp(&p, want, sizeof(want)), 0);
  EXPECT_EQ(kvx_qnl_ImageBayer16ConvParam_init(nullptr), KVX_QNL_ERROR_ARGUMENT);
}

// With the defaults each channel is the top byte of the 16-bit demosaic; on samples b * 256 + 128
// that is exactly the 8-bit demosaic of b.
TEST_F(Bayer, Demosaic16DefaultsMatchThe8BitDemosaic) {
  for (uint32_t code = 0; code < 4; ++code) {
    const int32_t w = 11, h = 7;
    Image s8 = exact(w, h, 40 + code);
    Image s16 = exact(w, h, 56 + code);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = static_cast<uint16_t>(*pixel(s8, 0, x, y) << 8 | 0x80);
        std::memcpy(pixel(s16, 0, x, y, 2), &v, 2);
      }
    Image d8 = exact(w, h, KVX_QNL_FORMAT_RGB888), d16 = exact(w, h, KVX_QNL_FORMAT_RGB888);
    const uint32_t used = heap.used();
    ASSERT_EQ(kvx_qnl_ImageBayer8_toRgb888(&d8, &s8), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageBayer16_toRgb888(&d16, &s16), KVX_QNL_OK);
    EXPECT_EQ(heap.used(), used);  // the tables are returned
    EXPECT_EQ(contents(d16), contents(d8));
    // And on any samples, the top byte of the rule's 16-bit means.
    Image r16 = exact(w, h, 56 + code);
    ASSERT_EQ(kvx_qnl_ImageBayer16_toRgb888WithParam(&d16, &r16, nullptr), KVX_QNL_OK);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(pixel(d16, 0, x, y, 3)[c], reference(r16, c, x, y, true) >> 8);
  }
}

TEST_F(Bayer, Demosaic16AppliesBlackBalanceMatrixAndGain) {
  // A flat mosaic: R sites 32768, G 16384, B 8192, so every pixel demosaics to those.
  Image src = exact(6, 4, KVX_QNL_FORMAT_BAYER16_BGGR);
  const uint16_t value[3] = {32768, 16384, 8192};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      std::memcpy(pixel(src, 0, x, y, 2), &value[colourAt(src.format, x, y)], 2);
  ImageBayer16ConvParam p;
  kvx_qnl_ImageBayer16ConvParam_init(&p);
  p.black[0] = 4096;           // 8192 sample units: R 24576
  p.whiteBalance[0] = 65536;   // x2: R 49152
  p.whiteBalance[1] = 16384;   // x0.5: G 8192
  const int32_t swapRB[9] = {0, 0, 32768, 0, 32768, 0, 32768, 0, 0};
  std::memcpy(p.matrix, swapRB, sizeof(swapRB));  // R 8192, G 8192, B 49152
  p.gain[0] = 98304;                              // x3: R 24576
  p.gain[2] = 65536;                              // x2: B limited to 65535
  Image dst = exact(6, 4, KVX_QNL_FORMAT_RGB888);
  ASSERT_EQ(kvx_qnl_ImageBayer16_toRgb888WithParam(&dst, &src, &p), KVX_QNL_OK);
  for (int32_t i = 0; i < 24; ++i)
    ASSERT_EQ(std::vector<int>(dst.p0 + 3 * i, dst.p0 + 3 * i + 3), std::vector<int>({96, 32, 255}));
  // Negative results become 0; a black level above the sample too.
  kvx_qnl_ImageBayer16ConvParam_init(&p);
  p.matrix[0] = -32768;
  p.black[1] = 32767;
  ASSERT_EQ(kvx_qnl_ImageBayer16_toRgb888WithParam(&dst, &src, &p), KVX_QNL_OK);
  for (int32_t i = 0; i < 24; ++i)
    ASSERT_EQ(std::vector<int>(dst.p0 + 3 * i, dst.p0 + 3 * i + 3), std::vector<int>({0, 0, 32}));
  // Extreme values neither overflow nor wrap.
  for (int32_t v : {INT32_MIN, INT32_MAX}) {
    for (int k = 0; k < 3; ++k) p.black[k] = p.whiteBalance[k] = p.gain[k] = v;
    for (int k = 0; k < 9; ++k) p.matrix[k] = v;
    ASSERT_EQ(kvx_qnl_ImageBayer16_toRgb888WithParam(&dst, &src, &p), KVX_QNL_OK);
  }
}

TEST_F(Bayer, Demosaic16Refusals) {
  Image dst = exact(4, 4, KVX_QNL_FORMAT_RGB888);
  for (uint32_t code : {KVX_QNL_FORMAT_BAYER8_RGGB, KVX_QNL_FORMAT_BAYER12_UNPACKED_RGGB,
                        KVX_QNL_FORMAT_BAYER10_UNPACKED_BGGR, KVX_QNL_FORMAT_RGB161616}) {
    Image src = exact(4, 4, code);
    SCOPED_TRACE(code);
    expectUntouched(dst, KVX_QNL_ERROR_ARGUMENT, [&] { return kvx_qnl_ImageBayer16_toRgb888(&dst, &src); });
  }
  // No heap for the tables: nothing changes.
  Image src = exact(4, 4, KVX_QNL_FORMAT_BAYER16_RGGB);
  HeapEnv tiny(1024);
  dst.heap = &tiny.env;
  expectUntouched(dst, KVX_QNL_ERROR_MEMORY, [&] { return kvx_qnl_ImageBayer16_toRgb888(&dst, &src); });
}

TEST_F(Bayer, EntryPoints) {
  Image rgb = exact(6, 4, KVX_QNL_FORMAT_RGB888);
  // RGB888 into an 8-bit mosaic: the plain conversion.
  Image& a = *make(1, 1, KVX_QNL_FORMAT_BAYER8_BGGR);
  Image& b = *make(1, 1, KVX_QNL_FORMAT_BAYER8_BGGR);
  ASSERT_EQ(kvx_qnl_Image_conv_toBayer8(&a, &rgb), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toBayer8(&b, &rgb), KVX_QNL_OK);
  EXPECT_EQ(contents(a), contents(b));
  Image& c = *make(1, 1, KVX_QNL_FORMAT_BAYER16_RGGB);
  Image& d = *make(1, 1, KVX_QNL_FORMAT_BAYER16_RGGB);
  ASSERT_EQ(kvx_qnl_Image_conv_toBayer16(&c, &rgb), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageRgb888_toBayer16(&d, &rgb), KVX_QNL_OK);
  EXPECT_EQ(contents(c), contents(d));
  struct Case { KvxResult (*fn)(Image*, const Image*); uint32_t dst, src; KvxResult want; };
  const Case cases[] = {
      {kvx_qnl_Image_conv_toBayer8, KVX_QNL_FORMAT_BAYER8_BGGR, KVX_QNL_FORMAT_BGR888, KVX_QNL_ERROR_UNSUPPORTED},
      {kvx_qnl_Image_conv_toBayer8, KVX_QNL_FORMAT_BAYER8_BGGR, KVX_QNL_FORMAT_BAYER8_RGGB, KVX_QNL_ERROR_ARGUMENT},
      {kvx_qnl_Image_conv_toBayer8, KVX_QNL_FORMAT_BAYER8_BGGR, KVX_QNL_FORMAT_BAYER8_BGGR, KVX_QNL_ERROR_ARGUMENT},
      // Equal formats outside the family are no Bayer conversion, not a success.
      {kvx_qnl_Image_conv_toBayer8, KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, KVX_QNL_ERROR_ARGUMENT},
      {kvx_qnl_Image_conv_toBayer8, KVX_QNL_FORMAT_BAYER16_RGGB, KVX_QNL_FORMAT_RGB888, KVX_QNL_ERROR_ARGUMENT},
      {kvx_qnl_Image_conv_toBayer16, KVX_QNL_FORMAT_BAYER16_GBRG, KVX_QNL_FORMAT_BGR888, KVX_QNL_ERROR_UNSUPPORTED},
      {kvx_qnl_Image_conv_toBayer16, KVX_QNL_FORMAT_BAYER16_GBRG, KVX_QNL_FORMAT_BAYER12_UNPACKED_RGGB, KVX_QNL_ERROR_ARGUMENT},
      {kvx_qnl_Image_conv_toBayer16, KVX_QNL_FORMAT_BAYER16_GBRG, KVX_QNL_FORMAT_BAYER16_GBRG, KVX_QNL_ERROR_ARGUMENT},
      {kvx_qnl_Image_conv_toBayer16, KVX_QNL_FORMAT_BAYER12_UNPACKED_RGGB, KVX_QNL_FORMAT_RGB888, KVX_QNL_ERROR_ARGUMENT},
      {kvx_qnl_Image_conv_toBayer16, KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, KVX_QNL_ERROR_ARGUMENT},
  };
  for (const Case& k : cases) {
    Image s = exact(6, 4, k.src);
    Image t = exact(6, 4, k.dst);
    SCOPED_TRACE(k.src);
    expectUntouched(t, k.want, [&] { return k.fn(&t, &s); });
  }
}

}  // namespace

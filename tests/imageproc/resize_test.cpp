/*
 * Runs whole images through kvx_qnl_ImageProc2_resizeImage and compares the destination bytes with
 * results worked out another way: the mean of 2x2 blocks, the scalar row kernel, literal values,
 * or a chroma plane resized again as a single-plane image. Tests on the fixture share an Env and
 * an ImageProc2 built in SetUp; the scratch tests build their own, because they measure or exhaust
 * the heap. PlaneImage keeps its pixels in vectors outside that heap, so the heap counters reflect
 * the resizer's scratch. Whole-plane comparisons mostly go through extent(), which drops the pitch
 * padding.
 */
#include "imageproc/resize.h"

#include <gtest/gtest.h>

#include "imageproc/resizerow.h"
#include "resize_fixture.h"

namespace {

using resize_test::PlaneImage;
using resize_test::resizeFully;
using resize_test::TestEnv;

// A fresh Env and ImageProc2 per test, on the default 4 MiB heap. te is declared before ip, so the
// Env exists when SetUp builds ip over it and is destroyed after ip. The ASSERT in SetUp keeps a
// test body from running on an ImageProc2 that failed to construct.
struct ResizeTest : ::testing::Test {
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK); }
  TestEnv te;
  ImageProc2 ip;
};

// c has the size of a but another format, so the check on formats is shown to come before any
// equal-size copy. RGB888 and planar 4:2:2 are refused even when both sides agree, and even for
// 8x8 to 4x4, which is a plain halving for the supported formats.
TEST_F(ResizeTest, RefusesBadArgumentsAndFormats) {
  PlaneImage a(&te.env, 8, 8, KVX_QNL_FORMAT_UINT8), b(&te.env, 4, 4, KVX_QNL_FORMAT_UINT8);
  PlaneImage c(&te.env, 8, 8, KVX_QNL_FORMAT_UINT16);
  PlaneImage rgbA(&te.env, 8, 8, KVX_QNL_FORMAT_RGB888), rgbB(&te.env, 4, 4, KVX_QNL_FORMAT_RGB888);
  PlaneImage p422A(&te.env, 8, 8, KVX_QNL_FORMAT_YUV422_PLANAR);
  PlaneImage p422B(&te.env, 4, 4, KVX_QNL_FORMAT_YUV422_PLANAR);
  struct Case {
    ImageProc2* obj;
    Image* dst;
    const Image* src;
    KvxResult expect;
  } cases[] = {
      {nullptr, &b.img, &a.img, KVX_QNL_ERROR_ARGUMENT},
      {&ip, nullptr, &a.img, KVX_QNL_ERROR_ARGUMENT},
      {&ip, &b.img, nullptr, KVX_QNL_ERROR_ARGUMENT},
      {&ip, &c.img, &a.img, KVX_QNL_ERROR_UNSUPPORTED},  // equal size, other format
      {&ip, &b.img, &c.img, KVX_QNL_ERROR_UNSUPPORTED},  // other format
      {&ip, &rgbB.img, &rgbA.img, KVX_QNL_ERROR_UNSUPPORTED},
      {&ip, &p422B.img, &p422A.img, KVX_QNL_ERROR_UNSUPPORTED},
  };
  for (const Case& k : cases)
    EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(k.obj, k.dst, k.src), k.expect);
}

TEST_F(ResizeTest, MissingPlanesAndEmptyImages) {
  PlaneImage src(&te.env, 10, 10, KVX_QNL_FORMAT_UINT8);
  // This image has a size and a pitch but a null plane pointer. initWithPitch accepts it; the
  // resize is what refuses it, as destination and as source alike.
  Image none;
  kvx_qnl_construct_Image(&none, &te.env);
  ImagePlanes1 pl = {nullptr, 5};
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&none, 5, 5, &pl, KVX_QNL_FORMAT_UINT8), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &none, &src.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &src.img, &none), KVX_QNL_ERROR_ARGUMENT);
  // Interpolating to or from nothing fails and writes nothing.
  PlaneImage empty(&te.env, 0, 7, KVX_QNL_FORMAT_UINT8);
  // Width 0 is not half of 10, so this request goes to interpolation and fails. The 1x1 to 0x0
  // case of the halving test is different: 0 is 1 >> 1, and that call is expected to succeed.
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &empty.img, &src.img), KVX_QNL_ERROR_FAILED);
  PlaneImage dst(&te.env, 7, 7, KVX_QNL_FORMAT_UINT8);
  dst.fill(9);
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &empty.img), KVX_QNL_ERROR_FAILED);
  // All 7 x 7 = 49 bytes still hold the prefill, so the failure came before the first write.
  EXPECT_EQ(dst.extent(0), std::vector<uint8_t>(49, 9));
  kvx_qnl_destruct_Image(&none);
  // The counter covers the refused and failed calls above: none of them may keep scratch.
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
}

// With width 31 the luma rows hold 31 pixel bytes in a pitch of 32, and the chroma rows hold 16
// two-byte pairs. Comparing extents leaves the spare luma byte out of the check, so the test does
// not depend on whether a copy carries padding.
TEST_F(ResizeTest, EqualSizeCopies) {
  PlaneImage src(&te.env, 31, 17, KVX_QNL_FORMAT_YVU420_SEMIPLANAR);
  PlaneImage dst(&te.env, 31, 17, KVX_QNL_FORMAT_YVU420_SEMIPLANAR);
  src.randomize(3);
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
  EXPECT_EQ(dst.extent(0), src.extent(0));
  EXPECT_EQ(dst.extent(1), src.extent(1));
}

// Reference of the halving rule: each destination sample is the rounded mean of the 2x2 source
// block under it; a missing source column or row (odd extents) repeats the one beside it.
std::vector<uint8_t> meanOf2x2(const std::vector<uint8_t>& s, int sw, int sh, int dw, int dh,
                               int channels) {
  // s and d are tightly packed rows with interleaved channels, as extent() returns them. dw and dh
  // must not exceed half the source rounded up, otherwise 2 * x or 2 * y would index past s.
  std::vector<uint8_t> d(size_t(dw) * dh * channels);
  for (int y = 0; y < dh; ++y) {
    // For 47 source rows and y = 23, r0 is 46 and r1 is clamped from 47 to 46, so the last row is
    // averaged with itself.
    int r0 = 2 * y, r1 = std::min(2 * y + 1, sh - 1);
    for (int x = 0; x < dw; ++x) {
      for (int c = 0; c < channels; ++c) {
        auto at = [&](int r, int col) { return int(s[(size_t(r) * sw + col) * channels + c]); };
        int v;
        // The right-hand column exists except at the end of an odd row. There, repeating column a
        // over b would give (2a + 2b + 2) / 4, which equals the (a + b + 1) / 2 of the other
        // branch.
        if (2 * x + 1 < sw)
          v = (at(r0, 2 * x) + at(r0, 2 * x + 1) + at(r1, 2 * x) + at(r1, 2 * x + 1) + 2) / 4;
        else
          v = (at(r0, 2 * x) + at(r1, 2 * x) + 1) / 2;
        d[(size_t(y) * dw + x) * channels + c] = uint8_t(v);
      }
    }
  }
  return d;
}

TEST_F(ResizeTest, HalvingIsTheMeanOfEach2x2Block) {
  // Odd extents are halved both ways: 63 gives 32 with the last column repeated, or 31 with the
  // last source column unused. 5x3 to 3x2 rounds up on both axes and 3x5 to 1x2 rounds down. 1x1
  // to 0x0 must return OK with an empty plane.
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{64, 48, 32, 24}, {63, 47, 32, 24}, {63, 47, 31, 23}, {5, 3, 3, 2},
               {2, 2, 1, 1},     {1, 1, 0, 0},     {3, 5, 1, 2}};
  for (const Case& k : cases) {
    PlaneImage src(&te.env, k.sw, k.sh, KVX_QNL_FORMAT_UINT8);
    src.randomize(k.sw * 100 + k.sh);
    PlaneImage dst(&te.env, k.dw, k.dh, KVX_QNL_FORMAT_UINT8);
    ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
    EXPECT_EQ(dst.extent(0), meanOf2x2(src.extent(0), k.sw, k.sh, k.dw, k.dh, 1))
        << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh;
  }
}

TEST_F(ResizeTest, HalvingChromaPlanesOfOddImages) {
  // 639x479 -> 320x240 at small scale: luma 63x47 -> 32x24, chroma 32x24 -> 16x12.
  for (ImageFormat f : {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR}) {
    // Luma has odd extents and repeats its last column and row, while the chroma planes, 32x24
    // after rounding up, halve exactly. One call therefore covers both forms of the rule.
    PlaneImage src(&te.env, 63, 47, f);
    src.randomize(f);
    auto out = resizeFully(&ip, &te.env, &src.img, 32, 24);
    EXPECT_EQ(out[0], meanOf2x2(src.extent(0), 63, 47, 32, 24, 1));
    if (f == KVX_QNL_FORMAT_YUV420_PLANAR) {
      EXPECT_EQ(out[1], meanOf2x2(src.extent(1), 32, 24, 16, 12, 1));
      EXPECT_EQ(out[2], meanOf2x2(src.extent(2), 32, 24, 16, 12, 1));
    } else {
      // Two channels: the mean is taken per channel, so the interleaved U and V samples must not
      // mix.
      EXPECT_EQ(out[1], meanOf2x2(src.extent(1), 32, 24, 16, 12, 2));
    }
  }
}

// One more than half of an even extent has no source pair for the last column or row: it is
// interpolated, with every sample written and nothing read past the source planes.
TEST_F(ResizeTest, HalfPlusOneOfAnEvenExtentIsInterpolated) {
  // The first argument is the destination extent, the second the source. An even source has a
  // single half, 64 to 32; an odd one has two, 63 to 31 or 32.
  EXPECT_FALSE(kvx_resize_halves(33, 64));
  EXPECT_FALSE(kvx_resize_halves(31, 64));
  EXPECT_TRUE(kvx_resize_halves(32, 64));
  EXPECT_TRUE(kvx_resize_halves(32, 63));
  EXPECT_TRUE(kvx_resize_halves(31, 63));
  EXPECT_FALSE(kvx_resize_halves(30, 63));
  for (ImageFormat f : {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
                        KVX_QNL_FORMAT_INT32, KVX_QNL_FORMAT_UINT1616}) {
    PlaneImage src(&te.env, 64, 48, f);
    src.randomize(1);
    // The returned planes are not needed, since resizeFully itself checks that two differently
    // prefilled destinations agree. At 33x25 neither luma axis is a half; at 33x24 the height is
    // and the width is not, so one halving axis must not select the 2x2 mean.
    resizeFully(&ip, &te.env, &src.img, 33, 25);
    resizeFully(&ip, &te.env, &src.img, 33, 24);
  }
  // The last column lands on the source's last column.
  PlaneImage src(&te.env, 64, 4, KVX_QNL_FORMAT_UINT8);
  // Indexing with y * 64 relies on the minimum pitch of a 64-wide UINT8 plane being 64.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) src.plane(0)[y * 64 + x] = uint8_t(x < 63 ? 0 : 200);
  PlaneImage dst(&te.env, 33, 4, KVX_QNL_FORMAT_UINT8);
  ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
  // Output 32 sits at 32.5 * 64 / 33 - 0.5 = 62.53 in the source, between column 62 (0) and column
  // 63 (200), which gives about 106. The height is unchanged, so the rows add no blending.
  EXPECT_GT(dst.plane(0)[32], 100);
}

// From 16 to 32 columns, output 0 sits at -0.25 and output 31 at 15.25, both outside the source
// centres 0 to 15. Clamping must turn them into plain copies of columns 0 and 15. The height stays
// 8, so row y maps onto source row y.
TEST_F(ResizeTest, EnlargingKeepsTheEdgeColumns) {
  PlaneImage src(&te.env, 16, 8, KVX_QNL_FORMAT_UINT8);
  src.randomize(9);
  PlaneImage dst(&te.env, 32, 8, KVX_QNL_FORMAT_UINT8);
  ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(dst.plane(0)[y * 32], src.plane(0)[y * 16]);
    EXPECT_EQ(dst.plane(0)[y * 32 + 31], src.plane(0)[y * 16 + 15]);
  }
}

// Each destination row blends the two source rows around it, also where the upper row stays
// the same while the lower one moves on (row 1 of an enlargement).
TEST_F(ResizeTest, RowsBlendTheirOwnSourcePair) {
  // One column wide, so only the vertical blend changes values. The output rows sit at -0.25,
  // 0.25, 0.75 and so on up to 3.25. Rows 0 and 1 share the upper row 0, but the lower one moves
  // from row 0 to row 1; a stale lower row would make row 1 read 0 instead of 250.
  PlaneImage src(&te.env, 1, 4, KVX_QNL_FORMAT_UINT16);
  const uint16_t in[4] = {0, 1000, 2000, 3000};
  std::memcpy(src.plane(0).data(), in, sizeof(in));
  PlaneImage dst(&te.env, 1, 8, KVX_QNL_FORMAT_UINT16);
  ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
  const uint16_t expect[8] = {0, 250, 750, 1250, 1750, 2250, 2750, 3000};
  EXPECT_EQ(std::memcmp(dst.plane(0).data(), expect, sizeof(expect)), 0);
}

// A one-row image goes through the horizontal pass alone (weight 0 on the lower row).
TEST_F(ResizeTest, SixteenToFortyRowIsTheHorizontalPass) {
  PlaneImage src(&te.env, 16, 1, KVX_QNL_FORMAT_UINT8);
  // Squares fit a byte (15 * 15 = 225) and have uneven steps, so picking a wrong neighbour changes
  // the result.
  for (int i = 0; i < 16; ++i) src.plane(0)[i] = uint8_t(i * i);
  PlaneImage dst(&te.env, 40, 1, KVX_QNL_FORMAT_UINT8);
  ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
  uint8_t expect[40];
  ResizeAxis a = resizeAxis(16, 40);
  // For kResizeUint8 the horizontal pass already yields final bytes, so its output can be compared
  // with the image directly. Output 25 sits at 9.70: 81 + 0.7 * (100 - 81) rounds to 94.
  resizeRowKernelsScalar(kResizeUint8)->horizontal(expect, src.plane(0).data(), 16, 40, &a);
  EXPECT_EQ(dst.extent(0), std::vector<uint8_t>(expect, expect + 40));
  EXPECT_EQ(dst.plane(0)[0], 0);
  EXPECT_EQ(dst.plane(0)[25], 94);
  EXPECT_EQ(dst.plane(0)[39], 225);
}

// Resampling a constant plane gives the same constant, at the ends of every sample range.
TEST_F(ResizeTest, ConstantPlanesStayConstant) {
  // pixel holds one pixel's bytes in little-endian order. The extremes matter because a rounding
  // term or a sum that is too narrow would wrap there.
  struct Kind {
    ImageFormat f;
    int bytes;
    std::vector<uint8_t> pixel;
  } kinds[] = {
      {KVX_QNL_FORMAT_UINT8, 1, {255}},
      {KVX_QNL_FORMAT_UINT16, 2, {0xFF, 0xFF}},
      {KVX_QNL_FORMAT_INT32, 4, {0x01, 0x00, 0x00, 0x80}},  // -2147483647
      {KVX_QNL_FORMAT_INT32, 4, {0xFF, 0xFF, 0xFF, 0x7F}},
      {KVX_QNL_FORMAT_UINT88, 2, {255, 7}},
      {KVX_QNL_FORMAT_UINT1616, 4, {0x60, 0xEA, 0xFF, 0xFF}},  // 60000 and 65535
  };
  // The sizes enlarge both axes, shrink both, change the height alone and change the width alone.
  struct Size {
    int sw, sh, dw, dh;
  } sizes[] = {{13, 9, 40, 31}, {40, 31, 13, 9}, {8, 8, 8, 3}, {3, 8, 17, 8}};
  for (const Kind& k : kinds) {
    for (const Size& s : sizes) {
      PlaneImage src(&te.env, s.sw, s.sh, k.f);
      // The pattern repeats over the whole plane, which keeps pixels aligned because these rows
      // carry a whole number of pixels per pitch.
      for (size_t i = 0; i < src.plane(0).size(); ++i) src.plane(0)[i] = k.pixel[i % k.bytes];
      auto out = resizeFully(&ip, &te.env, &src.img, s.dw, s.dh);
      for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], k.pixel[i % k.bytes]) << "format " << k.f << " byte " << i;
    }
  }
}

// Chroma planes of odd-sized 4:2:0 images hold ceil(w / 2) x ceil(h / 2) samples; all of them
// are resampled, and each plane is resampled as its own image would be.
TEST_F(ResizeTest, OddSizedChromaIsFullyWritten) {
  // 33x17 to 17x9 and 7x5 to 3x3 are halvings, for luma and for chroma (17x9 to 9x5, 4x3 to 2x2).
  // The other two sizes are interpolated.
  struct Size {
    int sw, sh, dw, dh;
  } sizes[] = {{31, 17, 45, 23}, {45, 23, 31, 17}, {33, 17, 17, 9}, {7, 5, 3, 3}};
  struct Fmt {
    ImageFormat f, plane;
    int planes;
  } fmts[] = {{KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_UINT8, 3},
              {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_UINT88, 2},
              {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, KVX_QNL_FORMAT_UINT88, 2},
              {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, KVX_QNL_FORMAT_UINT1616, 2},
              {KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR, KVX_QNL_FORMAT_UINT1616, 2}};
  for (const Size& s : sizes) {
    for (const Fmt& f : fmts) {
      PlaneImage src(&te.env, s.sw, s.sh, f.f);
      src.randomize(s.sw + f.f);
      // Clearing all but the low two bits of each odd byte, the high byte of a sample, leaves
      // values up to 1023.
      if (f.plane == KVX_QNL_FORMAT_UINT1616)  // 10-bit samples
        for (int k = 0; k < 2; ++k)
          for (size_t i = 1; i < src.plane(k).size(); i += 2) src.plane(k)[i] &= 3;
      auto out = resizeFully(&ip, &te.env, &src.img, s.dw, s.dh);
      int csw = (s.sw + 1) / 2, csh = (s.sh + 1) / 2, cdw = (s.dw + 1) / 2, cdh = (s.dh + 1) / 2;
      for (int k = 1; k < f.planes; ++k) {
        PlaneImage cs(&te.env, csw, csh, f.plane);
        std::vector<uint8_t> e = src.extent(k);
        // Source padding is already stripped, so the single-plane image must have none either.
        // Equal sizes prove that and keep the copy below within the plane.
        ASSERT_EQ(e.size(), cs.plane(0).size());
        std::copy(e.begin(), e.end(), cs.plane(0).begin());
        PlaneImage cd(&te.env, cdw, cdh, f.plane);
        ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &cd.img, &cs.img), KVX_QNL_OK);
        EXPECT_EQ(out[k], cd.extent(0)) << "format " << f.f << " plane " << k;
      }
    }
  }
}

// With images outside the heap, the heap's high-water mark is the scratch alone.
TEST(ResizeScratch, HighWaterWithinTheSizeQuery) {
  struct Case {
    ImageFormat f;
    int sw, sh, dw, dh;
  } cases[] = {{KVX_QNL_FORMAT_INT32, 50, 40, 77, 61},
               {KVX_QNL_FORMAT_UINT1616, 50, 40, 77, 61},
               {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 64, 48, 101, 75},
               {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, 101, 75, 64, 48},
               {KVX_QNL_FORMAT_YUV420_PLANAR, 64, 48, 1, 1}};
  for (const Case& k : cases) {
    // A new heap per case: the high-water mark covers the heap's whole life, so a shared one would
    // carry over an earlier case's peak.
    TestEnv te(1 << 20);
    ImageProc2 ip;
    ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
    PlaneImage src(&te.env, k.sw, k.sh, k.f), dst(&te.env, k.dw, k.dh, k.f);
    ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
    EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&te.env.heap),
              uint32_t(kvx_qnl_ImageProc2_getBufferSizeForResizeImage(k.dw, k.dh)));
    // A non-zero peak shows that the scratch really comes from this heap, without which the upper
    // bound would hold trivially.
    EXPECT_GT(kvx_qnl_Heap2_getMaxUsedSize(&te.env.heap), 0u);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  }
}

TEST(ResizeScratch, ExhaustedHeapIsReported) {
  // INT32 rows use 8-byte intermediate samples, so a single row of 1000 outputs needs 8000 bytes
  // and cannot fit in 4096. The call must return the memory error and release whatever it had
  // obtained.
  TestEnv te(4096);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  PlaneImage src(&te.env, 500, 4, KVX_QNL_FORMAT_INT32);
  PlaneImage dst(&te.env, 1000, 8, KVX_QNL_FORMAT_INT32);
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
}

TEST(ResizeScratch, QueryIsThirtyTwoBytesAPixelAProcessor) {
  int32_t n = kvx_imageproc2_scratchWorkers();
  // The height does not enter the result: 1080 rows and 1 row need the same scratch.
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForResizeImage(1920, 1080), 32 * 1920 * n + 2048);
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForResizeImage(1920, 1), 32 * 1920 * n + 2048);
  // 32 * INT32_MAX does not fit in 32 bits, so the query saturates instead of wrapping to a small
  // or negative size.
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForResizeImage(INT32_MAX, 1), INT32_MAX);
}

}  // namespace

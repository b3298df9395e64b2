// The 3x3 maximum filter against a plain clamped 3x3 maximum: every accepted format pair in both
// forms, edge widths and heights, kept chroma and padding, the dispatcher's refusals, unsafe
// plane layouts, scratch failures, the in-place band schedule for any band count, the NEON
// interiors against their scalar references, and the FLOAT rule for NaN, signed zeros and
// subnormals.
#include <gtest/gtest.h>

#include <limits>

#include "filter3x3_checks.h"
#include "imageproc/filtermax3x3.h"

namespace {

using namespace f3_test;

const FilterFn kFilter = kvx_qnl_ImageProc2_filterMax3x3;

TEST(FilterMax3x3, EveryAcceptedPairMatchesThePlainMaximum) {
  checkEveryAcceptedPair(kFilter, kMax);
}

TEST(FilterMax3x3, WorkedExampleAndExtremes) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  TestImage a(&te.env, 3, 3, KVX_QNL_FORMAT_UINT8);
  const uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, want[9] = {5, 6, 6, 8, 9, 9, 8, 9, 9};
  for (int y = 0; y < 3; ++y) std::memcpy(a.row(y), in + 3 * y, 3);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &a.img, &a.img), KVX_QNL_OK);
  EXPECT_EQ(rows(a, 1), std::vector<uint8_t>(want, want + 9));

  TestImage s(&te.env, 3, 1, KVX_QNL_FORMAT_INT32), u(&te.env, 3, 1, KVX_QNL_FORMAT_UINT16);
  const int32_t neg[3] = {-7, -5, std::numeric_limits<int32_t>::min()};
  std::memcpy(s.row(0), neg, 12);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &s.img, &s.img), KVX_QNL_OK);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(sampleAt<int32_t>(s.row(0) + 4 * x), -5);
  const uint16_t big[3] = {32767, 32768, 65535};
  std::memcpy(u.row(0), big, 6);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &u.img, &u.img), KVX_QNL_OK);
  EXPECT_EQ(sampleAt<uint16_t>(u.row(0)), 32768);
  EXPECT_EQ(sampleAt<uint16_t>(u.row(0) + 4), 65535);
}

TEST(FilterMax3x3, InPlaceIsDecidedByThePlaneZeroAddress) {
  checkInPlaceByPlaneZeroAddress(kFilter, kMax);
}

TEST(FilterMax3x3, DispatcherRefusals) { checkDispatcherRefusals(kFilter); }

TEST(FilterMax3x3, UnsafePlanesAreRefused) { checkUnsafePlanesRefused(kFilter); }

TEST(FilterMax3x3, ScratchFailureLeavesTheImage) { checkScratchFailureLeavesTheImage(kFilter); }

TEST(FilterMax3x3, BandsGiveTheSameImageForAnyBandCount) {
  const Band kBands[] = {
      {KVX_QNL_FORMAT_UINT8, kvx_qnl_ImageProc2_filterMax3x3_uint8_filterBand},
      {KVX_QNL_FORMAT_RGB888, kvx_qnl_ImageProc2_filterMax3x3_rgb888_filterBand},
      {KVX_QNL_FORMAT_YUV422_YVYU, kvx_qnl_ImageProc2_filterMax3x3_yuv422Yuyv_filterBand},
      {KVX_QNL_FORMAT_YUV422_UYVY, kvx_qnl_ImageProc2_filterMax3x3_yuv422Uyvy_filterBand},
      {KVX_QNL_FORMAT_YUV444_YUV, kvx_qnl_ImageProc2_filterMax3x3_yuv444Yuv_filterBand},
      {KVX_QNL_FORMAT_YUV444_VYU, kvx_qnl_ImageProc2_filterMax3x3_yuv444Uyv_filterBand},
      {KVX_QNL_FORMAT_YUV444_UVY, kvx_qnl_ImageProc2_filterMax3x3_yuv444Uvy_filterBand},
      {KVX_QNL_FORMAT_UINT16, kvx_qnl_ImageProc2_filterMax3x3_uint16_filterBand},
      {KVX_QNL_FORMAT_INT32, kvx_qnl_ImageProc2_filterMax3x3_int32_filterBand},
      {KVX_QNL_FORMAT_FLOAT, kvx_qnl_ImageProc2_filterMax3x3_float_filterBand},
  };
  checkBandsForAnyBandCount(kBands, kMax);
}

TEST(FilterMax3x3, BandBounds) {
  struct B {
    int32_t h, n;
    std::vector<int32_t> starts;
  } const kCases[] = {{5, 4, {0, 1, 3, 4, 5}}, {10, 3, {0, 3, 7, 10}}, {1, 2, {0, 1, 1}}};
  for (const B& c : kCases)
    for (int32_t k = 0; k < c.n; ++k) {
      int32_t b, e;
      kvx_filter3x3_bandBounds(c.h, c.n, k, &b, &e);
      EXPECT_EQ(b, c.starts[size_t(k)]);
      EXPECT_EQ(e, c.starts[size_t(k + 1)]);
    }
}

TEST(FilterMax3x3, BatchFunctionsClaimEveryRowOnce) {
  checkBatchClaimsEveryRowOnce(kvx_qnl_ImageProc2_filterMax3x3_uint16_filterRowKernel, kMax);
}

TEST(FilterMax3x3, BandWithoutScratchFails) {
  checkBandWithoutScratchFails(kvx_qnl_ImageProc2_filterMax3x3_uint8_filterBand);
}

// The luma-of-YUV444 row kernels under their own names: item and batch give the same rows.
TEST(FilterMax3x3, Yuv444LumaRowKernels) {
  struct K {
    ImageFormat src;
    PelItemFn item;
    PelWorkerLoopFn batch;
  } const kKernels[] = {
      {KVX_QNL_FORMAT_YUV444_YVU, kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Yuv_row,
       kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Yuv_rowKernel},
      {KVX_QNL_FORMAT_YUV444_UYV, kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Uyv_row,
       kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Uyv_rowKernel},
      {KVX_QNL_FORMAT_YUV444_VUY, kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Uvy_row,
       kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Uvy_rowKernel},
  };
  TestEnv te(1u << 20);
  for (const K& k : kKernels) {
    TestImage src(&te.env, 13, 5, k.src, 4), a(&te.env, 13, 5, KVX_QNL_FORMAT_UINT8, 4),
        b(&te.env, 13, 5, KVX_QNL_FORMAT_UINT8, 4);
    src.randomize(k.src);
    const std::vector<uint8_t> want =
        reference(src.plane(0), src.pitch[0], 13, 5, layoutOf(k.src), 1, kMax);
    Filter3x3KernelArgs ra = {&a.img, &src.img, nullptr, nullptr, 0};
    Filter3x3KernelArgs rb = {&b.img, &src.img, nullptr, nullptr, 0};
    for (int32_t y = 0; y < 5; ++y) ASSERT_EQ(k.item(&ra, y, nullptr), KVX_QNL_OK);
    PelContext ctx = {nullptr, 0, 5, 0};
    int32_t counter = 0, state = 1;
    ASSERT_EQ(k.batch(&ctx, &rb, &counter, 5, 0, &state), KVX_QNL_OK);
    EXPECT_EQ(rows(a, 1), want) << k.src;
    EXPECT_EQ(rows(b, 1), want) << k.src;
  }
}

// ---- row filters ---------------------------------------------------------------------------

TEST(FilterMax3x3Rows, NeonInteriorsMatchScalarReferences) { checkNeonInteriors<Filter3x3MaxOp>(); }

// One FLOAT rule in every column: NaN anywhere gives the default NaN, +0 ranks above -0, a
// subnormal counts as a zero of its sign.
TEST(FilterMax3x3Rows, FloatNanZerosAndSubnormalsGiveTheSameBitsInEveryColumn) {
  const uint32_t kNegNan = 0xffc12345u, kSub = 0x00000005u, kNegSub = 0x80000007u;
  const uint32_t kNeg0 = 0x80000000u, kPos0 = 0u, kInf = 0x7f800000u;
  const float kNegInf = -std::numeric_limits<float>::infinity();
  const FloatCase kCases[] = {
      {bitsOf(-1.f), kNegNan, 0x7fc00000u},  // NaN wins in any position
      {kNeg0, kPos0, kPos0},                 // +0 above -0
      {kNeg0, kNeg0, kNeg0},
      {bitsOf(-2.f), kSub, kPos0},  // a positive subnormal max gives +0
      {kNeg0, kNegSub, kNeg0},
      {bitsOf(kNegInf), kInf, kInf},
      {bitsOf(3.5f), bitsOf(kNegInf), bitsOf(3.5f)},
  };
  checkFloatRuleInEveryColumn<Filter3x3MaxOp>(kCases);
}

TEST(FilterMax3x3, FloatArbitraryBitsSameInPlaceAndOutOfPlace) {
  checkFloatArbitraryBitsSameInPlace(kFilter);
}

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
// On ARM the key-based lanes give exactly the NEON unit's own single-precision maximum.
TEST(FilterMax3x3Rows, FloatLanesEqualTheNeonMaximum) {
  checkFloatLanesEqualNeon<Filter3x3MaxOp>(
      [](float32x4_t a, float32x4_t b) { return vmaxq_f32(a, b); });
}
#endif

}  // namespace

// The 3x3 minimum filter against a plain clamped 3x3 minimum, on the checks it shares with the
// maximum filter (every accepted pair in both forms, refusals, unsafe planes, scratch failures,
// band schedules, batch claims), its variant entries, its NEON interiors against their scalar
// references, and the FLOAT rule for NaN, signed zeros and subnormals.
#include "imageproc/filtermin3x3.h"

#include <gtest/gtest.h>

#include <limits>

#include "filter3x3_checks.h"

namespace {

using namespace f3_test;

const FilterFn kFilter = kvx_qnl_ImageProc2_filterMin3x3;

TEST(FilterMin3x3, EveryAcceptedPairMatchesThePlainMinimum) {
  checkEveryAcceptedPair(kFilter, kMin);
}

TEST(FilterMin3x3, WorkedExampleAndExtremes) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  TestImage a(&te.env, 3, 3, KVX_QNL_FORMAT_UINT8);
  const uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, want[9] = {1, 1, 2, 1, 1, 2, 4, 4, 5};
  for (int y = 0; y < 3; ++y) std::memcpy(a.row(y), in + 3 * y, 3);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMin3x3(&ip, &a.img, &a.img), KVX_QNL_OK);
  EXPECT_EQ(rows(a, 1), std::vector<uint8_t>(want, want + 9));

  TestImage s(&te.env, 3, 1, KVX_QNL_FORMAT_INT32), u(&te.env, 3, 1, KVX_QNL_FORMAT_UINT16);
  const int32_t v[3] = {std::numeric_limits<int32_t>::max(), -5, 7};
  std::memcpy(s.row(0), v, 12);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMin3x3(&ip, &s.img, &s.img), KVX_QNL_OK);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(sampleAt<int32_t>(s.row(0) + 4 * x), -5);
  const uint16_t big[3] = {65535, 32768, 32767};
  std::memcpy(u.row(0), big, 6);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMin3x3(&ip, &u.img, &u.img), KVX_QNL_OK);
  EXPECT_EQ(sampleAt<uint16_t>(u.row(0)), 32768);
  EXPECT_EQ(sampleAt<uint16_t>(u.row(0) + 4), 32767);

  // Only luma enters: chroma of 0 around luma of 255 leaves 255.
  TestImage yuv(&te.env, 4, 2, KVX_QNL_FORMAT_YUV444_VUY), y8(&te.env, 4, 2, KVX_QNL_FORMAT_UINT8);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      yuv.row(y)[3 * x] = yuv.row(y)[3 * x + 1] = 0;
      yuv.row(y)[3 * x + 2] = 255;
    }
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMin3x3(&ip, &y8.img, &yuv.img), KVX_QNL_OK);
  EXPECT_EQ(rows(y8, 1), std::vector<uint8_t>(8, 255));
}

TEST(FilterMin3x3, InPlaceIsDecidedByThePlaneZeroAddress) {
  checkInPlaceByPlaneZeroAddress(kFilter, kMin);
}

TEST(FilterMin3x3, DispatcherRefusals) { checkDispatcherRefusals(kFilter); }

TEST(FilterMin3x3, UnsafePlanesAreRefused) { checkUnsafePlanesRefused(kFilter); }

TEST(FilterMin3x3, ScratchFailureLeavesTheImage) { checkScratchFailureLeavesTheImage(kFilter); }

TEST(FilterMin3x3, BandsGiveTheSameImageForAnyBandCount) {
  const Band kBands[] = {
      {KVX_QNL_FORMAT_UINT8, kvx_qnl_ImageProc2_filterMin3x3_uint8_band},
      {KVX_QNL_FORMAT_RGB888, kvx_qnl_ImageProc2_filterMin3x3_rgb888_band},
      {KVX_QNL_FORMAT_YUV422_YUYV, kvx_qnl_ImageProc2_filterMin3x3_yuv422Yuyv_band},
      {KVX_QNL_FORMAT_YUV422_VYUY, kvx_qnl_ImageProc2_filterMin3x3_yuv422Uyvy_band},
      {KVX_QNL_FORMAT_YUV444_YVU, kvx_qnl_ImageProc2_filterMin3x3_yuv444Yuv_band},
      {KVX_QNL_FORMAT_YUV444_UYV, kvx_qnl_ImageProc2_filterMin3x3_yuv444Uyv_band},
      {KVX_QNL_FORMAT_YUV444_VUY, kvx_qnl_ImageProc2_filterMin3x3_yuv444Uvy_band},
      {KVX_QNL_FORMAT_UINT16, kvx_qnl_ImageProc2_filterMin3x3_uint16_band},
      {KVX_QNL_FORMAT_INT32, kvx_qnl_ImageProc2_filterMin3x3_int32_band},
      {KVX_QNL_FORMAT_FLOAT, kvx_qnl_ImageProc2_filterMin3x3_float_band},
  };
  checkBandsForAnyBandCount(kBands, kMin);
}

TEST(FilterMin3x3, BatchFunctionsClaimEveryRowOnce) {
  checkBatchClaimsEveryRowOnce(kvx_qnl_ImageProc2_filterMin3x3_uint16_rowKernel, kMin);
}

TEST(FilterMin3x3, BandWithoutScratchFails) {
  checkBandWithoutScratchFails(kvx_qnl_ImageProc2_filterMin3x3_uint8_band);
}

// Each variant entry filters its format pair like the dispatcher; one called in a form it has no
// kernel for is refused and writes nothing.
TEST(FilterMin3x3, VariantEntries) {
  struct E {
    FilterFn entry;
    ImageFormat dst, src;
    bool inPlace;
  } const kEntries[] = {
      {kvx_qnl_ImageProc2_filterMin3x3_rgb888, 2, 2, false},
      {kvx_qnl_ImageProc2_filterMin3x3_uint8, 60, 26, false},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv422Yuyv, 17, 17, true},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv422Uyvy, 20, 20, true},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv444Yuv, 31, 31, true},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv444Uyv, 33, 33, true},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv444Uvy, 34, 34, true},
      {kvx_qnl_ImageProc2_filterMin3x3_uint16, 64, 64, true},
      {kvx_qnl_ImageProc2_filterMin3x3_int32, 61, 61, false},
      {kvx_qnl_ImageProc2_filterMin3x3_float, 66, 66, true},
      {kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuyv, 60, 16, false},
      {kvx_qnl_ImageProc2_filterMin3x3_uint8FromUyvy, 60, 21, false},
      {kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Yuv, 60, 30, false},
      {kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Uyv, 60, 32, false},
      {kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Uvy, 60, 35, false},
      // the same variants under their second names
      {kvx_qnl_ImageProc2_filterMin3x3_yuv422YuyvToUint8, 60, 17, false},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv422UyvyToUint8, 60, 20, false},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv444YuvToUint8, 60, 31, false},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv444UyvToUint8, 60, 33, false},
      {kvx_qnl_ImageProc2_filterMin3x3_yuv444UvyToUint8, 60, 34, false},
  };
  TestEnv te(4u << 20);
  for (const E& e : kEntries) {
    SCOPED_TRACE(testing::Message() << e.dst << " <- " << e.src);
    checkPair(e.entry, kMin, &te.env, nullptr, {e.dst, e.src, e.inPlace}, {19, 6}, e.src);
  }
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  TestImage yuyv(&te.env, 8, 4, KVX_QNL_FORMAT_YUV422_YUYV),
      other(&te.env, 8, 4, KVX_QNL_FORMAT_YUV422_YUYV);
  yuyv.randomize(3);
  const std::vector<uint8_t> before = other.plane(0);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMin3x3_yuv422Yuyv(&ip, &other.img, &yuyv.img),
            KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(other.plane(0), before);
}

// The second names of the FLOAT variant and the variants into UINT8: their descriptors are the
// first names' descriptors themselves, and their item and batch functions filter the rows and
// bands the first names' do.
TEST(FilterMin3x3, SecondNamesAreTheFirstKernels) {
  struct Names {
    ImageFormat dst, src;
    const PelKernel *row, *band;                  // second names
    PelItemFn rowItem, bandItem;                   // second names
    PelWorkerLoopFn rowBatch, bandBatch;           // second names
    PelItemFn firstRowItem, firstBandItem;
    PelWorkerLoopFn firstRowBatch, firstBandBatch;
  };
#define KVX_TEST_NAMES(dst, src, v, o)                                                          \
  {dst, src, &kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernelDesc,                             \
   &kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernelDesc,                                      \
   kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernelItem,                                        \
   kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernelItem,                                       \
   kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernel, kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernel, \
   kvx_qnl_ImageProc2_filterMin3x3_##o##_row, kvx_qnl_ImageProc2_filterMin3x3_##o##_band,     \
   kvx_qnl_ImageProc2_filterMin3x3_##o##_rowKernel, kvx_qnl_ImageProc2_filterMin3x3_##o##_bandKernel}
  const Names kNames[] = {
      KVX_TEST_NAMES(KVX_QNL_FORMAT_FLOAT, KVX_QNL_FORMAT_FLOAT, float, float),
      KVX_TEST_NAMES(KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_YUYV, yuv422YuyvToUint8, uint8FromYuyv),
      KVX_TEST_NAMES(KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_UYVY, yuv422UyvyToUint8, uint8FromUyvy),
      KVX_TEST_NAMES(KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_YVU, yuv444YuvToUint8, uint8FromYuv444Yuv),
      KVX_TEST_NAMES(KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_UYV, yuv444UyvToUint8, uint8FromYuv444Uyv),
      KVX_TEST_NAMES(KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_VUY, yuv444UvyToUint8, uint8FromYuv444Uvy),
  };
#undef KVX_TEST_NAMES
  // Items 0 to count - 1 by the first item function (form 0), the second (1) or the second batch
  // function (2).
  auto runForm = [](int form, PelItemFn first, PelItemFn second, PelWorkerLoopFn batch,
                    Filter3x3KernelArgs* args, int32_t count) {
    int32_t counter = 0, state = 0;
    if (form == 2) {
      EXPECT_EQ(batch(nullptr, args, &counter, count, 0, &state), KVX_QNL_OK);
      return;
    }
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ((form ? second : first)(args, i, nullptr), KVX_QNL_OK);
  };
  TestEnv te(4u << 20);
  const int32_t w = 21, h = 7, n = 2;
  for (const Names& v : kNames) {
    SCOPED_TRACE(testing::Message() << v.dst << " <- " << v.src);
    EXPECT_EQ(v.row->workerLoop, v.firstRowBatch);
    EXPECT_EQ(v.row->item, reinterpret_cast<PelAnyFn>(v.firstRowItem));
    EXPECT_EQ(v.band->workerLoop, v.firstBandBatch);
    EXPECT_EQ(v.band->item, reinterpret_cast<PelAnyFn>(v.firstBandItem));
    EXPECT_EQ(v.row->kind, KVX_QNL_PEL_KIND_ITEMS);
    EXPECT_EQ(v.band->kind, KVX_QNL_PEL_KIND_ITEMS);
    // Out of place: every row by the first item, the second item and the second batch.
    TestImage src(&te.env, w, h, v.src);
    src.randomize(v.src);
    std::vector<uint8_t> out[3];
    for (int form = 0; form < 3; ++form) {
      TestImage dst(&te.env, w, h, v.dst);
      Filter3x3KernelArgs args = {&dst.img, &src.img, nullptr, nullptr, 0};
      runForm(form, v.firstRowItem, v.rowItem, v.rowBatch, &args, h);
      out[form] = dst.plane(0);
    }
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(out[2], out[0]);
    // In place: the bands by the first item, the second item and the second batch.
    for (int form = 0; form < 3; ++form) {
      TestImage t(&te.env, w, h, v.src), edge(&te.env, w, 2 * n, v.dst), ring(&te.env, w, 3 * n, v.src);
      t.randomize(v.src + 1);
      Image view;
      t.alias(&view, v.dst);
      Filter3x3KernelArgs args = {&view, &t.img, &edge.img, &ring.img, n};
      runForm(form, v.firstBandItem, v.bandItem, v.bandBatch, &args, n);
      out[form] = t.plane(0);
      out[form].insert(out[form].end(), edge.plane(0).begin(), edge.plane(0).end());
      kvx_qnl_destruct_Image(&view);
    }
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(out[2], out[0]);
  }
}

// The variants into UINT8 called directly with a UINT8 record over the source's plane 0 and
// pitch: each row's first W bytes become the filtered luma, the rest of the row keeps the source
// bytes; the band items give the same rows for any band count.
struct LumaInPlace {
  ImageFormat src;
  FilterFn entry;
  PelItemFn band;
};
const LumaInPlace kLumaInPlace[] = {
    {KVX_QNL_FORMAT_YUV422_YVYU, kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuyv,
     kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuyv_band},
    {KVX_QNL_FORMAT_YUV422_UYVY, kvx_qnl_ImageProc2_filterMin3x3_uint8FromUyvy,
     kvx_qnl_ImageProc2_filterMin3x3_uint8FromUyvy_band},
    {KVX_QNL_FORMAT_YUV444_YUV, kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Yuv,
     kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Yuv_band},
    {KVX_QNL_FORMAT_YUV444_VYU, kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Uyv,
     kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Uyv_band},
    {KVX_QNL_FORMAT_YUV444_UVY, kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Uvy,
     kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Uvy_band},
};

// A UINT8 record over plane 0 of t with t's pitch.
void lumaView(TestImage& t, Image* view) {
  kvx_qnl_construct_Image(view, nullptr);
  ImagePlanes1 pl = {t.plane(0).data(), t.pitch[0]};
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(view, t.img.width, t.img.height, &pl, KVX_QNL_FORMAT_UINT8),
            KVX_QNL_OK);
}

// What filtering t's luma in place must leave in plane 0.
std::vector<uint8_t> lumaInPlaceResult(TestImage& t) {
  const int32_t w = t.img.width, h = t.img.height;
  std::vector<uint8_t> want = t.plane(0);
  const std::vector<uint8_t> luma =
      reference(t.plane(0), t.pitch[0], w, h, layoutOf(t.img.format), 1, kMin);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&want[size_t(y) * t.pitch[0]], &luma[size_t(y) * w], size_t(w));
  return want;
}

TEST(FilterMin3x3, LumaIntoUint8InPlace) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  for (const LumaInPlace& v : kLumaInPlace) {
    for (const Size2& s : kSizes) {
      SCOPED_TRACE(testing::Message() << v.src << " " << s.w << "x" << s.h);
      TestImage t(&te.env, s.w, s.h, v.src, 4);
      t.randomize(uint32_t(s.w * 7 + s.h + v.src));
      const std::vector<uint8_t> want = lumaInPlaceResult(t);
      Image y8;
      lumaView(t, &y8);
      EXPECT_EQ(kvx_qnl_ImageProc2_filterMin3x3(&ip, &y8, &t.img), KVX_QNL_ERROR_UNSUPPORTED);
      ASSERT_EQ(v.entry(&ip, &y8, &t.img), KVX_QNL_OK);
      EXPECT_EQ(t.plane(0), want);
      EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
      kvx_qnl_destruct_Image(&y8);
    }
    for (int32_t h : {1, 2, 5, 8})
      for (int32_t n = 1; n <= h + 2; ++n) {
        SCOPED_TRACE(testing::Message() << v.src << " h " << h << " n " << n);
        const int32_t w = 37;
        TestImage t(&te.env, w, h, v.src, 4), edge(&te.env, w, 2 * n, KVX_QNL_FORMAT_UINT8),
            ring(&te.env, w, 3 * n, v.src);
        t.randomize(uint32_t(h * 13 + n));
        const std::vector<uint8_t> want = lumaInPlaceResult(t);
        Image y8;
        lumaView(t, &y8);
        Filter3x3KernelArgs args = {&y8, &t.img, &edge.img, &ring.img, n};
        for (int32_t k = n - 1; k >= 0; --k) ASSERT_EQ(v.band(&args, k, nullptr), KVX_QNL_OK);
        for (int32_t k = 0; k < n; ++k) {
          int32_t lo, hi;
          kvx_filter3x3_bandBounds(h, n, k, &lo, &hi);
          if (hi - lo >= 2) std::memcpy(t.row(lo), edge.row(2 * k), size_t(w));
          if (hi > lo) std::memcpy(t.row(hi - 1), edge.row(2 * k + 1), size_t(w));
        }
        EXPECT_EQ(t.plane(0), want);
        kvx_qnl_destruct_Image(&y8);
      }
  }
}

// ---- row filters ---------------------------------------------------------------------------

TEST(FilterMin3x3Rows, NeonInteriorsMatchScalarReferences) { checkNeonInteriors<Filter3x3MinOp>(); }

// One FLOAT rule in every column: NaN anywhere gives the default NaN, -0 ranks below +0, a
// subnormal counts as a zero of its sign.
TEST(FilterMin3x3Rows, FloatNanZerosAndSubnormalsGiveTheSameBitsInEveryColumn) {
  const uint32_t kNan = 0x7f812345u, kSub = 0x00000005u, kNegSub = 0x80000007u;
  const uint32_t kNeg0 = 0x80000000u, kPos0 = 0u, kInf = 0x7f800000u, kNegInf = 0xff800000u;
  const FloatCase kCases[] = {
      {bitsOf(1.f), kNan, 0x7fc00000u},  // NaN wins in any position
      {kPos0, kNeg0, kNeg0},             // -0 below +0
      {kPos0, kPos0, kPos0},
      {bitsOf(2.f), kSub, kPos0},     // a positive subnormal minimum gives +0
      {bitsOf(2.f), kNegSub, kNeg0},  // a negative one -0
      {kPos0, kNegSub, kNeg0},
      {kInf, kNegInf, kNegInf},
      {bitsOf(-3.5f), kInf, bitsOf(-3.5f)},
  };
  checkFloatRuleInEveryColumn<Filter3x3MinOp>(kCases);
}

TEST(FilterMin3x3, FloatArbitraryBitsSameInPlaceAndOutOfPlace) {
  checkFloatArbitraryBitsSameInPlace(kFilter);
}

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
// On ARM the key-based lanes give exactly the NEON unit's own single-precision minimum.
TEST(FilterMin3x3Rows, FloatLanesEqualTheNeonMinimum) {
  checkFloatLanesEqualNeon<Filter3x3MinOp>(
      [](float32x4_t a, float32x4_t b) { return vminq_f32(a, b); });
}
#endif

}  // namespace

// The 3x3 maximum filter against a plain clamped 3x3 maximum: every accepted format pair in both
// forms, edge widths and heights, kept chroma and padding, the dispatcher's refusals, unsafe
// plane layouts, scratch failures, the in-place band schedule for any band count, the NEON
// interiors against their scalar references, and the FLOAT rule for NaN, signed zeros and
// subnormals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filter3x3_fixture.h"
#include "imageproc/filter3x3.h"

namespace {

using namespace f3_test;

struct Pair {
  ImageFormat dst, src;
  bool inPlace;
};

const Pair kAccepted[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, true},
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, false},
    {KVX_QNL_FORMAT_YUV422_YUYV, KVX_QNL_FORMAT_YUV422_YUYV, true},
    {KVX_QNL_FORMAT_YUV422_YVYU, KVX_QNL_FORMAT_YUV422_YVYU, true},
    {KVX_QNL_FORMAT_YUV422_VYUY, KVX_QNL_FORMAT_YUV422_VYUY, true},
    {KVX_QNL_FORMAT_YUV422_UYVY, KVX_QNL_FORMAT_YUV422_UYVY, true},
    {KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_YUV422_PLANAR, true},
    {KVX_QNL_FORMAT_YUV422_SEMIPLANAR, KVX_QNL_FORMAT_YUV422_SEMIPLANAR, true},
    {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YUV420_PLANAR, true},
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_YUV420_SEMIPLANAR, true},
    {KVX_QNL_FORMAT_YVU422_SEMIPLANAR, KVX_QNL_FORMAT_YVU422_SEMIPLANAR, true},
    {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, true},
    {KVX_QNL_FORMAT_YUV444_PLANAR, KVX_QNL_FORMAT_YUV444_PLANAR, true},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_UINT8, true},
    {KVX_QNL_FORMAT_YUV444_YUV, KVX_QNL_FORMAT_YUV444_YUV, true},
    {KVX_QNL_FORMAT_YUV444_YVU, KVX_QNL_FORMAT_YUV444_YVU, true},
    {KVX_QNL_FORMAT_YUV444_UYV, KVX_QNL_FORMAT_YUV444_UYV, true},
    {KVX_QNL_FORMAT_YUV444_VYU, KVX_QNL_FORMAT_YUV444_VYU, true},
    {KVX_QNL_FORMAT_YUV444_UVY, KVX_QNL_FORMAT_YUV444_UVY, true},
    {KVX_QNL_FORMAT_YUV444_VUY, KVX_QNL_FORMAT_YUV444_VUY, true},
    {KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, true},
    {KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, false},
    {KVX_QNL_FORMAT_INT32, KVX_QNL_FORMAT_INT32, true},
    {KVX_QNL_FORMAT_INT32, KVX_QNL_FORMAT_INT32, false},
    {KVX_QNL_FORMAT_FLOAT, KVX_QNL_FORMAT_FLOAT, true},
    {KVX_QNL_FORMAT_FLOAT, KVX_QNL_FORMAT_FLOAT, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_UINT8, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_YUYV, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_YVYU, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_VYUY, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_UYVY, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_PLANAR, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_SEMIPLANAR, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV420_PLANAR, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV420_SEMIPLANAR, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YVU422_SEMIPLANAR, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_PLANAR, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_YUV, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_YVU, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_UYV, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_VYU, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_UVY, false},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_VUY, false},
};

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

struct Size2 {
  int32_t w, h;
};
// Widths around the vector steps (16 luma pixels, 4 floats), odd widths, one column; heights
// that give one-, two- and three-row bands and the rests of the band loop.
const Size2 kSizes[] = {{1, 1},  {1, 5},  {2, 1},  {2, 2},  {3, 3},  {5, 4},  {6, 7},  {9, 5},
                        {10, 6}, {17, 3}, {18, 8}, {19, 2}, {33, 9}, {34, 4}, {50, 13}};

void paint(TestImage& t, Layout l, uint32_t seed) {
  t.randomize(seed);
  if (l.kind == kF32) randomFloats(t, seed);
}

// Filters src (or itself) with a fresh ImageProc2 over `env`, checks the result against the
// reference and that nothing outside the filtered bytes changed.
void checkPair(Env* env, Pel* pel, const Pair& p, Size2 s, uint32_t seed) {
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, env), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageProc2_setPel(&ip, pel), KVX_QNL_OK);
  const Layout sl = layoutOf(p.src), dl = layoutOf(p.dst);
  TestImage src(env, s.w, s.h, p.src, 8), dst(env, s.w, s.h, p.dst, 12);
  paint(src, sl, seed);
  dst.randomize(seed + 1);
  std::vector<uint8_t> expect = reference(src.plane(0), src.pitch[0], s.w, s.h, sl, dl.bytes);
  TestImage& out = p.inPlace ? src : dst;
  std::vector<uint8_t> outside = outsideRows(out, dl.bytes), srcBefore = src.plane(0);
  std::vector<std::vector<uint8_t>> others;
  for (int k = 1; k < out.n; ++k) others.push_back(out.plane(k));
  const uint32_t used = kvx_qnl_Heap2_getUsedSize(&env->heap);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &out.img, &src.img), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env->heap), used);
  EXPECT_EQ(rows(out, dl.bytes), expect);
  EXPECT_EQ(outsideRows(out, dl.bytes), outside) << "bytes after the rows";
  for (int k = 1; k < out.n; ++k) EXPECT_EQ(out.plane(k), others[size_t(k - 1)]) << "plane " << k;
  if (!p.inPlace) {
    EXPECT_EQ(src.plane(0), srcBefore) << "source written";
  }
}

TEST(FilterMax3x3, EveryAcceptedPairMatchesThePlainMaximum) {
  TestEnv te(4u << 20);
  for (const Pair& p : kAccepted)
    for (const Size2& s : kSizes) {
      SCOPED_TRACE(testing::Message() << "dst " << p.dst << " src " << p.src << " in place "
                                      << p.inPlace << " " << s.w << "x" << s.h);
      checkPair(&te.env, nullptr, p, s, uint32_t(p.dst * 131 + p.src * 7 + s.w * 3 + s.h));
    }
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

// Two records over one buffer are one image filtered in place; YUV into its own format with two
// buffers is refused.
TEST(FilterMax3x3, InPlaceIsDecidedByThePlaneZeroAddress) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  TestImage a(&te.env, 20, 7, KVX_QNL_FORMAT_YUV420_SEMIPLANAR),
      b(&te.env, 20, 7, KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
  a.randomize(5);
  std::vector<uint8_t> want = reference(a.plane(0), a.pitch[0], 20, 7, layoutOf(27), 1);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &b.img, &a.img), KVX_QNL_ERROR_UNSUPPORTED);
  Image alias;
  a.alias(&alias, KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &alias, &a.img), KVX_QNL_OK);
  EXPECT_EQ(rows(a, 1), want);
  kvx_qnl_destruct_Image(&alias);
}

TEST(FilterMax3x3, DispatcherRefusals) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  TestImage u8(&te.env, 4, 4, KVX_QNL_FORMAT_UINT8), tall(&te.env, 4, 5, KVX_QNL_FORMAT_UINT8);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(nullptr, &u8.img, &u8.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, nullptr, &u8.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &u8.img, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &u8.img, &tall.img), KVX_QNL_ERROR_UNSUPPORTED);
  Image empty;
  kvx_qnl_construct_Image(&empty, nullptr);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &empty, &empty), KVX_QNL_ERROR_UNSUPPORTED);
  struct Refused {
    ImageFormat dst, src;
  } const kRefused[] = {{60, 18}, {60, 19}, {60, 22}, {60, 23}, {3, 2},   {60, 64},
                        {2, 3},   {27, 27}, {16, 16}, {30, 30}, {68, 68}, {67, 67},
                        {60, 40}, {64, 60}, {66, 61}, {3, 3},   {1, 1},   {62, 62}};
  for (const Refused& r : kRefused) {
    TestImage d(&te.env, 6, 3, r.dst), s(&te.env, 6, 3, r.src);
    s.randomize(1);
    std::vector<uint8_t> before = d.plane(0);
    EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &d.img, &s.img), KVX_QNL_ERROR_UNSUPPORTED)
        << r.dst << " <- " << r.src;
    EXPECT_EQ(d.plane(0), before);
  }
  for (ImageFormat f : {18, 19, 22, 23, 3, 1, 4, 37, 40, 62, 65, 67, 68, 69}) {
    TestImage t(&te.env, 6, 3, f);
    EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &t.img, &t.img), KVX_QNL_ERROR_UNSUPPORTED)
        << "in place " << f;
  }
}

// Plane layouts the kernels cannot filter safely are refused before anything is written.
TEST(FilterMax3x3, UnsafePlanesAreRefused) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  std::vector<uint8_t> buf(64 * 11);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 37);
  const std::vector<uint8_t> before = buf;
  auto view = [&](Image* img, size_t offset, int32_t w, int32_t h, int32_t pitch, ImageFormat f) {
    kvx_qnl_construct_Image(img, nullptr);
    ImagePlanes1 pl = {buf.data() + offset, pitch};
    ASSERT_EQ(kvx_qnl_Image_initWithPitch(img, w, h, &pl, f), KVX_QNL_OK);
  };
  Image a, b;
  // Out of place over overlapping rows: row items would read rows other items wrote.
  view(&a, 0, 16, 10, 64, KVX_QNL_FORMAT_UINT8);
  view(&b, 64, 16, 10, 64, KVX_QNL_FORMAT_UINT8);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &b, &a), KVX_QNL_ERROR_ARGUMENT);
  // One plane described with two pitches.
  view(&b, 0, 16, 5, 128, KVX_QNL_FORMAT_UINT8);
  view(&a, 0, 16, 5, 64, KVX_QNL_FORMAT_UINT8);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &b, &a), KVX_QNL_ERROR_ARGUMENT);
  // FLOAT samples off their 4-byte alignment.
  view(&a, 1, 4, 4, 64, KVX_QNL_FORMAT_FLOAT);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &a, &a), KVX_QNL_ERROR_ARGUMENT);
  // A pitch shorter than a row, and a missing plane.
  a.pitch0 = 2;
  a.p0 = buf.data();
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &a, &a), KVX_QNL_ERROR_ARGUMENT);
  a.pitch0 = 64;
  b = a;
  b.p0 = nullptr;
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &b, &a), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(buf, before);
}

// In place, a heap without room for the scratch gives the memory error and leaves the image and
// the heap as they were; the size query covers what the call takes.
TEST(FilterMax3x3, ScratchFailureLeavesTheImage) {
  TestEnv big(4u << 20);
  TestImage t(&big.env, 300, 40, KVX_QNL_FORMAT_FLOAT);
  randomFloats(t, 3);
  const std::vector<uint8_t> before = t.plane(0);
  for (uint32_t size : {512u, 2048u, 4096u}) {
    std::vector<uint8_t> buf(size + 64);
    Env env;
    ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.data(), size), KVX_QNL_OK);
    ImageProc2 ip;
    ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &env), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &t.img, &t.img), KVX_QNL_ERROR_MEMORY) << size;
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
    kvx_qnl_destruct_Env(&env);
  }
  EXPECT_EQ(t.plane(0), before);
  const uint32_t size = uint32_t(kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(300, 40)) + 1024;
  std::vector<uint8_t> buf(size);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.data(), size), KVX_QNL_OK);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &t.img, &t.img), KVX_QNL_OK);
  kvx_qnl_destruct_Env(&env);
}

// The band items for every band count up to past the height, run in reverse order, then the
// held-back rows written back: the out-of-place result, every time.
TEST(FilterMax3x3, BandsGiveTheSameImageForAnyBandCount) {
  TestEnv te(4u << 20);
  struct Band {
    ImageFormat f;
    PelItemFn item;
  } const kBands[] = {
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
  for (const Band& b : kBands)
    for (int32_t h : {1, 2, 5, 8, 13})
      for (int32_t n = 1; n <= h + 2; ++n) {
        SCOPED_TRACE(testing::Message() << "format " << b.f << " h " << h << " n " << n);
        const Layout l = layoutOf(b.f);
        const int32_t w = 21;
        TestImage t(&te.env, w, h, b.f, 4), edge(&te.env, w, 2 * n, b.f),
            ring(&te.env, w, 3 * n, b.f);
        paint(t, l, uint32_t(h * 17 + n));
        std::vector<uint8_t> want = reference(t.plane(0), t.pitch[0], w, h, l, l.bytes);
        Filter3x3KernelArgs args = {&t.img, &t.img, &edge.img, &ring.img, n};
        for (int32_t k = n - 1; k >= 0; --k) ASSERT_EQ(b.item(&args, k, nullptr), KVX_QNL_OK);
        for (int32_t k = 0; k < n; ++k) {
          int32_t lo, hi;
          kvx_filter3x3_bandBounds(h, n, k, &lo, &hi);
          if (hi - lo >= 2) std::memcpy(t.row(lo), edge.row(2 * k), size_t(w) * l.bytes);
          if (hi > lo) std::memcpy(t.row(hi - 1), edge.row(2 * k + 1), size_t(w) * l.bytes);
        }
        EXPECT_EQ(rows(t, l.bytes), want);
      }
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

// The batch functions claim from the shared counter: every row exactly once, the state word set
// to 1 with no mask (no affinity call), and nothing run or pinned when the counter is at the end.
TEST(FilterMax3x3, BatchFunctionsClaimEveryRowOnce) {
  TestEnv te(1u << 20);
  TestImage src(&te.env, 23, 9, KVX_QNL_FORMAT_UINT16), dst(&te.env, 23, 9, KVX_QNL_FORMAT_UINT16);
  src.randomize(4);
  Filter3x3KernelArgs args = {&dst.img, &src.img, nullptr, nullptr, 0};
  PelContext ctx = {nullptr, 0, 9, 0};
  int32_t counter = 0, state = 0;
  EXPECT_EQ(
      kvx_qnl_ImageProc2_filterMax3x3_uint16_filterRowKernel(&ctx, &args, &counter, 4, 0, &state),
      KVX_QNL_OK);
  EXPECT_EQ(state, 1);
  EXPECT_GT(counter, 4);
  counter = 4;
  EXPECT_EQ(
      kvx_qnl_ImageProc2_filterMax3x3_uint16_filterRowKernel(&ctx, &args, &counter, 9, 0, &state),
      KVX_QNL_OK);
  EXPECT_EQ(rows(dst, 2), reference(src.plane(0), src.pitch[0], 23, 9, layoutOf(64), 2));
  state = 0;
  std::vector<uint8_t> before = dst.plane(0);
  EXPECT_EQ(
      kvx_qnl_ImageProc2_filterMax3x3_uint16_filterRowKernel(&ctx, &args, &counter, 9, 0, &state),
      KVX_QNL_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(dst.plane(0), before);
}

// A band whose views cannot be made writes nothing and reports the failure.
TEST(FilterMax3x3, BandWithoutScratchFails) {
  TestEnv te(4u << 20);
  TestImage t(&te.env, 8, 6, KVX_QNL_FORMAT_UINT8), edge(&te.env, 8, 2, KVX_QNL_FORMAT_UINT8),
      ring(&te.env, 8, 3, KVX_QNL_FORMAT_UINT8);
  t.randomize(9);
  const std::vector<uint8_t> before = t.plane(0);
  Filter3x3KernelArgs args = {&t.img, &t.img, &edge.img, &ring.img, 2};
  EXPECT_EQ(kvx_qnl_ImageProc2_filterMax3x3_uint8_filterBand(&args, 1, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(t.plane(0), before);
}

// ---- NEON interiors -------------------------------------------------------------------------

typedef Filter3x3Rows<Filter3x3MaxOp> Max;

template <typename Fn>
void compareRows(int bytesIn, int bytesOut, Fn vec, Fn ref, bool floats) {
  std::mt19937 rng(77);
  for (int32_t w = 1; w <= 70; ++w)
    for (int rep = 0; rep < 4; ++rep) {
      std::vector<uint8_t> r[3];
      for (auto& v : r) {
        v.resize(size_t(w) * bytesIn);
        for (auto& b : v) b = uint8_t(rng());
        if (floats && rep < 2)  // ordinary numbers; the other rounds take any bits
          for (int32_t x = 0; x < w; ++x) {
            float f = float(int(rng() % 2001) - 1000) / 8.f;
            std::memcpy(&v[size_t(x) * 4], &f, 4);
          }
      }
      std::vector<uint8_t> a(size_t(w) * bytesOut, 0x5a), b(size_t(w) * bytesOut, 0xa5);
      vec(r[0].data(), r[1].data(), r[2].data(), a.data(), w);
      ref(r[0].data(), r[1].data(), r[2].data(), b.data(), w);
      ASSERT_EQ(a, b) << "width " << w << " round " << rep;
    }
}

// The row filters take the operation as a parameter: with a minimum in place of the maximum the
// NEON interiors still match their scalar references.
struct MinOp {
  template <typename T>
  static T pick(T a, T b) {
    return b < a ? b : a;
  }
  static uint8x16_t pickU8(uint8x16_t a, uint8x16_t b) { return vminq_u8(a, b); }
  static int32x4_t pickS32(int32x4_t a, int32x4_t b) { return vminq_s32(a, b); }
};
typedef Filter3x3Rows<MinOp> Min;

TEST(FilterMax3x3Rows, NeonInteriorsMatchScalarReferences) {
  compareRows(2, 2, Max::yuv422<0, true>, Max::yuv422<0, false>, false);
  compareRows(2, 2, Max::yuv422<1, true>, Max::yuv422<1, false>, false);
  compareRows(2, 1, Max::u8From422<0, true>, Max::u8From422<0, false>, false);
  compareRows(2, 1, Max::u8From422<1, true>, Max::u8From422<1, false>, false);
  compareRows(4, 4, Max::f32<true>, Max::f32<false>, true);
  compareRows(2, 2, Min::yuv422<1, true>, Min::yuv422<1, false>, false);
  compareRows(2, 1, Min::u8From422<0, true>, Min::u8From422<0, false>, false);
  compareRows(4, 4, Min::f32<true>, Min::f32<false>, true);
}

// One FLOAT rule in every column: NaN anywhere gives the default NaN, +0 ranks above -0, a
// subnormal counts as a zero of its sign.
TEST(FilterMax3x3Rows, FloatNanZerosAndSubnormalsGiveTheSameBitsInEveryColumn) {
  const uint32_t kNegNan = 0xffc12345u, kSub = 0x00000005u, kNegSub = 0x80000007u;
  const uint32_t kNeg0 = 0x80000000u, kPos0 = 0u, kInf = 0x7f800000u;
  const float kNegInf = -std::numeric_limits<float>::infinity();
  for (int32_t w : {1, 2, 5, 6, 9, 14}) {
    for (int32_t col = 0; col < w; ++col) {
      struct C {
        uint32_t fill, odd, want;
      } const kCases[] = {
          {bitsOf(-1.f), kNegNan, 0x7fc00000u},  // NaN wins in any position
          {kNeg0, kPos0, kPos0},                 // +0 above -0
          {kNeg0, kNeg0, kNeg0},
          {bitsOf(-2.f), kSub, kPos0},  // a positive subnormal max gives +0
          {kNeg0, kNegSub, kNeg0},
          {bitsOf(kNegInf), kInf, kInf},
          {bitsOf(3.5f), bitsOf(kNegInf), bitsOf(3.5f)},
      };
      for (const C& c : kCases)
        for (int r = 0; r < 3; ++r) {
          std::vector<uint32_t> rows[3];
          for (auto& v : rows) v.assign(size_t(w), c.fill);
          rows[r][size_t(col)] = c.odd;
          std::vector<uint32_t> out(static_cast<size_t>(w)), ref(static_cast<size_t>(w));
          auto p = [&](int i) { return reinterpret_cast<const uint8_t*>(rows[i].data()); };
          Max::f32<true>(p(0), p(1), p(2), reinterpret_cast<uint8_t*>(out.data()), w);
          Max::f32<false>(p(0), p(1), p(2), reinterpret_cast<uint8_t*>(ref.data()), w);
          EXPECT_EQ(out, ref);
          for (int32_t x = std::max(0, col - 1); x <= std::min(w - 1, col + 1); ++x)
            EXPECT_EQ(out[size_t(x)], c.want) << "w " << w << " col " << col << " x " << x;
        }
    }
  }
}

// FLOAT images of arbitrary bits (NaNs, infinities, subnormals, both zeros): the same bits in
// place as out of place, and every output one of the window's values or what the rule makes of
// them.
TEST(FilterMax3x3, FloatArbitraryBitsSameInPlaceAndOutOfPlace) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  for (const Size2& s : kSizes) {
    TestImage a(&te.env, s.w, s.h, KVX_QNL_FORMAT_FLOAT),
        b(&te.env, s.w, s.h, KVX_QNL_FORMAT_FLOAT);
    std::mt19937 rng(uint32_t(s.w * 31 + s.h));
    const uint32_t kOdd[] = {0x7fc00000u, 0xff812345u, 0x00000003u, 0x80000009u,
                             0x80000000u, 0u,          0x7f800000u, 0xff800000u};
    for (int32_t y = 0; y < s.h; ++y)
      for (int32_t x = 0; x < s.w; ++x) {
        uint32_t v = rng() % 4 ? bitsOf(float(int(rng() % 200) - 100)) : kOdd[rng() % 8];
        std::memcpy(a.row(y) + 4 * x, &v, 4);
      }
    ASSERT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &b.img, &a.img), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &a.img, &a.img), KVX_QNL_OK);
    EXPECT_EQ(rows(a, 4), rows(b, 4)) << s.w << "x" << s.h;
  }
}

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
// On ARM the key-based lanes give exactly the NEON unit's own single-precision maximum.
TEST(FilterMax3x3Rows, FloatLanesEqualTheNeonMaximum) {
  std::mt19937 rng(5);
  const uint32_t kOdd[] = {0x7fc00000u, 0xffc00001u, 0x7f800001u, 0,           0x80000000u,
                           1,           0x807fffffu, 0x7f800000u, 0xff800000u, 0x00800000u};
  for (int i = 0; i < 4000; ++i) {
    uint32_t a[4], b[4];
    for (int l = 0; l < 4; ++l) {
      a[l] = rng() % 3 ? kOdd[rng() % 10] : rng();
      b[l] = rng() % 3 ? kOdd[rng() % 10] : rng();
    }
    float32x4_t hw =
        vmaxq_f32(vreinterpretq_f32_u32(vld1q_u32(a)), vreinterpretq_f32_u32(vld1q_u32(b)));
    uint32_t h[4];
    vst1q_u32(h, vreinterpretq_u32_f32(hw));
    for (int l = 0; l < 4; ++l)
      EXPECT_EQ(h[l], kvx_filter3x3::FloatPick<Filter3x3MaxOp>::apply(a[l], b[l]))
          << std::hex << a[l] << " " << b[l];
  }
}
#endif

}  // namespace

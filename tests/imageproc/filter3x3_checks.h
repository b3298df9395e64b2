// The checks that the 3x3 rank filters (maximum, minimum) share, each taking the family's entry and
// the rank of its reference: every accepted pair in both forms against the plain clamped filter,
// the in-place decision, the dispatcher's refusals, unsafe plane layouts, scratch failures, the
// band schedule for any band count, the batch functions' claims, and FLOAT images of arbitrary bits
// in place and out of place.
#ifndef KVX_QNL_TESTS_IMAGEPROC_FILTER3X3_CHECKS_H
#define KVX_QNL_TESTS_IMAGEPROC_FILTER3X3_CHECKS_H

#include "filter3x3_fixture.h"

namespace f3_test {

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

inline uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

struct Size2 {
  int32_t w, h;
};
// Widths around the vector steps (16 luma pixels, 4 floats), odd widths, one column; heights that
// give one-, two- and three-row bands and the rests of the band loop.
const Size2 kSizes[] = {{1, 1},  {1, 5},  {2, 1},  {2, 2},  {3, 3},  {5, 4},  {6, 7},  {9, 5},
                        {10, 6}, {17, 3}, {18, 8}, {19, 2}, {33, 9}, {34, 4}, {50, 13}};

inline void paint(TestImage& t, Layout l, uint32_t seed) {
  t.randomize(seed);
  if (l.kind == kF32) randomFloats(t, seed);
}

// Filters src (or itself) with a fresh ImageProc2 over `env`, checks the result against the
// reference and that nothing outside the filtered bytes changed.
inline void checkPair(FilterFn filter, Rank rank, Env* env, Pel* pel, const Pair& p, Size2 s,
                      uint32_t seed) {
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, env), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageProc2_setPel(&ip, pel), KVX_QNL_OK);
  const Layout sl = layoutOf(p.src), dl = layoutOf(p.dst);
  TestImage src(env, s.w, s.h, p.src, 8), dst(env, s.w, s.h, p.dst, 12);
  paint(src, sl, seed);
  dst.randomize(seed + 1);
  std::vector<uint8_t> expect = reference(src.plane(0), src.pitch[0], s.w, s.h, sl, dl.bytes, rank);
  TestImage& out = p.inPlace ? src : dst;
  std::vector<uint8_t> outside = outsideRows(out, dl.bytes), srcBefore = src.plane(0);
  std::vector<std::vector<uint8_t>> others;
  for (int k = 1; k < out.n; ++k) others.push_back(out.plane(k));
  const uint32_t used = kvx_qnl_Heap2_getUsedSize(&env->heap);
  ASSERT_EQ(filter(&ip, &out.img, &src.img), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env->heap), used);
  EXPECT_EQ(rows(out, dl.bytes), expect);
  EXPECT_EQ(outsideRows(out, dl.bytes), outside) << "bytes after the rows";
  for (int k = 1; k < out.n; ++k) EXPECT_EQ(out.plane(k), others[size_t(k - 1)]) << "plane " << k;
  if (!p.inPlace) {
    EXPECT_EQ(src.plane(0), srcBefore) << "source written";
  }
}

inline void checkEveryAcceptedPair(FilterFn filter, Rank rank) {
  TestEnv te(4u << 20);
  for (const Pair& p : kAccepted)
    for (const Size2& s : kSizes) {
      SCOPED_TRACE(testing::Message() << "dst " << p.dst << " src " << p.src << " in place "
                                      << p.inPlace << " " << s.w << "x" << s.h);
      checkPair(filter, rank, &te.env, nullptr, p, s,
                uint32_t(p.dst * 131 + p.src * 7 + s.w * 3 + s.h));
    }
}

// Two records over one buffer are one image filtered in place; YUV into its own format with two
// buffers is refused.
inline void checkInPlaceByPlaneZeroAddress(FilterFn filter, Rank rank) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  TestImage a(&te.env, 20, 7, KVX_QNL_FORMAT_YUV420_SEMIPLANAR),
      b(&te.env, 20, 7, KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
  a.randomize(5);
  std::vector<uint8_t> want = reference(a.plane(0), a.pitch[0], 20, 7, layoutOf(27), 1, rank);
  EXPECT_EQ(filter(&ip, &b.img, &a.img), KVX_QNL_ERROR_UNSUPPORTED);
  Image alias;
  a.alias(&alias, KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
  ASSERT_EQ(filter(&ip, &alias, &a.img), KVX_QNL_OK);
  EXPECT_EQ(rows(a, 1), want);
  kvx_qnl_destruct_Image(&alias);
}

inline void checkDispatcherRefusals(FilterFn filter) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  TestImage u8(&te.env, 4, 4, KVX_QNL_FORMAT_UINT8), tall(&te.env, 4, 5, KVX_QNL_FORMAT_UINT8);
  EXPECT_EQ(filter(nullptr, &u8.img, &u8.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(filter(&ip, nullptr, &u8.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(filter(&ip, &u8.img, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(filter(&ip, &u8.img, &tall.img), KVX_QNL_ERROR_UNSUPPORTED);
  Image empty;
  kvx_qnl_construct_Image(&empty, nullptr);
  EXPECT_EQ(filter(&ip, &empty, &empty), KVX_QNL_ERROR_UNSUPPORTED);
  struct Refused {
    ImageFormat dst, src;
  } const kRefused[] = {{60, 18}, {60, 19}, {60, 22}, {60, 23}, {3, 2},   {60, 64},
                        {2, 3},   {27, 27}, {16, 16}, {30, 30}, {68, 68}, {67, 67},
                        {60, 40}, {64, 60}, {66, 61}, {3, 3},   {1, 1},   {62, 62}};
  for (const Refused& r : kRefused) {
    TestImage d(&te.env, 6, 3, r.dst), s(&te.env, 6, 3, r.src);
    s.randomize(1);
    std::vector<uint8_t> before = d.plane(0);
    EXPECT_EQ(filter(&ip, &d.img, &s.img), KVX_QNL_ERROR_UNSUPPORTED) << r.dst << " <- " << r.src;
    EXPECT_EQ(d.plane(0), before);
  }
  for (ImageFormat f : {18, 19, 22, 23, 3, 1, 4, 37, 40, 62, 65, 67, 68, 69}) {
    TestImage t(&te.env, 6, 3, f);
    EXPECT_EQ(filter(&ip, &t.img, &t.img), KVX_QNL_ERROR_UNSUPPORTED) << "in place " << f;
  }
}

// Plane layouts the kernels cannot filter safely are refused before anything is written.
inline void checkUnsafePlanesRefused(FilterFn filter) {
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
  EXPECT_EQ(filter(&ip, &b, &a), KVX_QNL_ERROR_ARGUMENT);
  // One plane described with two pitches.
  view(&b, 0, 16, 5, 128, KVX_QNL_FORMAT_UINT8);
  view(&a, 0, 16, 5, 64, KVX_QNL_FORMAT_UINT8);
  EXPECT_EQ(filter(&ip, &b, &a), KVX_QNL_ERROR_ARGUMENT);
  // FLOAT samples off their 4-byte alignment.
  view(&a, 1, 4, 4, 64, KVX_QNL_FORMAT_FLOAT);
  EXPECT_EQ(filter(&ip, &a, &a), KVX_QNL_ERROR_ARGUMENT);
  // A pitch shorter than a row, and a missing plane.
  a.pitch0 = 2;
  a.p0 = buf.data();
  EXPECT_EQ(filter(&ip, &a, &a), KVX_QNL_ERROR_ARGUMENT);
  a.pitch0 = 64;
  b = a;
  b.p0 = nullptr;
  EXPECT_EQ(filter(&ip, &b, &a), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(buf, before);
}

// In place, a heap without room for the scratch gives the memory error and leaves the image and the
// heap as they were; the size query covers what the call takes.
inline void checkScratchFailureLeavesTheImage(FilterFn filter) {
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
    EXPECT_EQ(filter(&ip, &t.img, &t.img), KVX_QNL_ERROR_MEMORY) << size;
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
  EXPECT_EQ(filter(&ip, &t.img, &t.img), KVX_QNL_OK);
  kvx_qnl_destruct_Env(&env);
}

// A band item of a family, with the format it filters.
struct Band {
  ImageFormat f;
  PelItemFn item;
};

// The band items for every band count up to past the height, run in reverse order, then the
// held-back rows written back: the out-of-place result, every time.
template <size_t N>
void checkBandsForAnyBandCount(const Band (&bands)[N], Rank rank) {
  TestEnv te(4u << 20);
  for (const Band& b : bands)
    for (int32_t h : {1, 2, 5, 8, 13})
      for (int32_t n = 1; n <= h + 2; ++n) {
        SCOPED_TRACE(testing::Message() << "format " << b.f << " h " << h << " n " << n);
        const Layout l = layoutOf(b.f);
        const int32_t w = 21;
        TestImage t(&te.env, w, h, b.f, 4), edge(&te.env, w, 2 * n, b.f),
            ring(&te.env, w, 3 * n, b.f);
        paint(t, l, uint32_t(h * 17 + n));
        std::vector<uint8_t> want = reference(t.plane(0), t.pitch[0], w, h, l, l.bytes, rank);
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

// A UINT16 row batch function claims from the shared counter: every row exactly once, the state
// word set to 1 with no mask (no affinity call), and nothing run or pinned when the counter is at
// the end.
inline void checkBatchClaimsEveryRowOnce(PelWorkerLoopFn batch, Rank rank) {
  TestEnv te(1u << 20);
  TestImage src(&te.env, 23, 9, KVX_QNL_FORMAT_UINT16), dst(&te.env, 23, 9, KVX_QNL_FORMAT_UINT16);
  src.randomize(4);
  Filter3x3KernelArgs args = {&dst.img, &src.img, nullptr, nullptr, 0};
  PelContext ctx = {nullptr, 0, 9, 0};
  int32_t counter = 0, state = 0;
  EXPECT_EQ(batch(&ctx, &args, &counter, 4, 0, &state), KVX_QNL_OK);
  EXPECT_EQ(state, 1);
  EXPECT_GT(counter, 4);
  counter = 4;
  EXPECT_EQ(batch(&ctx, &args, &counter, 9, 0, &state), KVX_QNL_OK);
  EXPECT_EQ(rows(dst, 2), reference(src.plane(0), src.pitch[0], 23, 9, layoutOf(64), 2, rank));
  state = 0;
  std::vector<uint8_t> before = dst.plane(0);
  EXPECT_EQ(batch(&ctx, &args, &counter, 9, 0, &state), KVX_QNL_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(dst.plane(0), before);
}

// A UINT8 band whose views cannot be made writes nothing and reports the failure.
inline void checkBandWithoutScratchFails(PelItemFn band) {
  TestEnv te(4u << 20);
  TestImage t(&te.env, 8, 6, KVX_QNL_FORMAT_UINT8), edge(&te.env, 8, 2, KVX_QNL_FORMAT_UINT8),
      ring(&te.env, 8, 3, KVX_QNL_FORMAT_UINT8);
  t.randomize(9);
  const std::vector<uint8_t> before = t.plane(0);
  Filter3x3KernelArgs args = {&t.img, &t.img, &edge.img, &ring.img, 2};
  EXPECT_EQ(band(&args, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(t.plane(0), before);
}

// FLOAT images of arbitrary bits (NaNs, infinities, subnormals, both zeros): the same bits in place
// as out of place.
inline void checkFloatArbitraryBitsSameInPlace(FilterFn filter) {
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
    ASSERT_EQ(filter(&ip, &b.img, &a.img), KVX_QNL_OK);
    ASSERT_EQ(filter(&ip, &a.img, &a.img), KVX_QNL_OK);
    EXPECT_EQ(rows(a, 4), rows(b, 4)) << s.w << "x" << s.h;
  }
}

// A NEON row filter against its scalar reference over widths 1 to 70, random rows (floats: ordinary
// numbers in two rounds, any bits in the other two).
template <typename Fn>
void compareRows(int bytesIn, int bytesOut, Fn vec, Fn ref, bool floats) {
  std::mt19937 rng(77);
  for (int32_t w = 1; w <= 70; ++w)
    for (int rep = 0; rep < 4; ++rep) {
      std::vector<uint8_t> r[3];
      for (auto& v : r) {
        v.resize(size_t(w) * bytesIn);
        for (auto& b : v) b = uint8_t(rng());
        if (floats && rep < 2)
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

// Every NEON interior of the row filters of Op against its scalar reference.
template <class Op>
void checkNeonInteriors() {
  typedef Filter3x3Rows<Op> R;
  compareRows(1, 1, R::template u8<true>, R::template u8<false>, false);
  compareRows(2, 2, R::template yuv422<0, true>, R::template yuv422<0, false>, false);
  compareRows(2, 2, R::template yuv422<1, true>, R::template yuv422<1, false>, false);
  compareRows(2, 1, R::template u8From422<0, true>, R::template u8From422<0, false>, false);
  compareRows(2, 1, R::template u8From422<1, true>, R::template u8From422<1, false>, false);
  compareRows(4, 4, R::template f32<true>, R::template f32<false>, true);
}

// The FLOAT row filter of Op, vector and scalar, on rows of `fill` with `odd` at one place: the
// outputs whose window holds it are `want` in every column.
struct FloatCase {
  uint32_t fill, odd, want;
};
template <class Op, size_t N>
void checkFloatRuleInEveryColumn(const FloatCase (&cases)[N]) {
  typedef Filter3x3Rows<Op> R;
  for (int32_t w : {1, 2, 5, 6, 9, 14})
    for (int32_t col = 0; col < w; ++col)
      for (const FloatCase& c : cases)
        for (int r = 0; r < 3; ++r) {
          std::vector<uint32_t> in[3];
          for (auto& v : in) v.assign(size_t(w), c.fill);
          in[r][size_t(col)] = c.odd;
          std::vector<uint32_t> out(static_cast<size_t>(w)), ref(static_cast<size_t>(w));
          auto p = [&](int i) { return reinterpret_cast<const uint8_t*>(in[i].data()); };
          R::template f32<true>(p(0), p(1), p(2), reinterpret_cast<uint8_t*>(out.data()), w);
          R::template f32<false>(p(0), p(1), p(2), reinterpret_cast<uint8_t*>(ref.data()), w);
          EXPECT_EQ(out, ref);
          for (int32_t x = std::max(0, col - 1); x <= std::min(w - 1, col + 1); ++x)
            EXPECT_EQ(out[size_t(x)], c.want) << std::hex << c.fill << " " << c.odd << std::dec
                                              << " w " << w << " col " << col << " x " << x;
        }
}

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
// On ARM the key-based lanes of Op give exactly the NEON unit's own single-precision `hw`.
template <class Op>
void checkFloatLanesEqualNeon(float32x4_t (*hw)(float32x4_t, float32x4_t)) {
  std::mt19937 rng(5);
  const uint32_t kOdd[] = {0x7fc00000u, 0xffc00001u, 0x7f800001u, 0,           0x80000000u,
                           1,           0x807fffffu, 0x7f800000u, 0xff800000u, 0x00800000u};
  for (int i = 0; i < 4000; ++i) {
    uint32_t a[4], b[4];
    for (int l = 0; l < 4; ++l) {
      a[l] = rng() % 3 ? kOdd[rng() % 10] : rng();
      b[l] = rng() % 3 ? kOdd[rng() % 10] : rng();
    }
    float32x4_t v = hw(vreinterpretq_f32_u32(vld1q_u32(a)), vreinterpretq_f32_u32(vld1q_u32(b)));
    uint32_t h[4];
    vst1q_u32(h, vreinterpretq_u32_f32(v));
    for (int l = 0; l < 4; ++l)
      EXPECT_EQ(h[l], kvx_filter3x3::FloatPick<Op>::apply(a[l], b[l]))
          << std::hex << a[l] << " " << b[l];
  }
}
#endif

}  // namespace f3_test

#endif

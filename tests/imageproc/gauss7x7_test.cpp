// The 7x7 Gaussian blur: its weights, its row kernels (NEON against scalar), and the banded
// operation against a direct evaluation of the two filters with clamped borders.
#include "imageproc/gauss7x7.h"

#include "imgops_fixture.h"

namespace {

using imgops_test::clampi;
using imgops_test::PlaneImage;
using imgops_test::Proc;

// Expected taps for offsets -3 to 3, in units of 1/32768. The two outer taps are 0 in these cases,
// so five taps do the work.
struct WeightCase {
  double sigma;
  int16_t w[7];
};

TEST(Gauss7Weights, MatchPublishedTables) {
  const WeightCase cases[] = {{0.5, {0, 9, 3488, 25774, 3488, 9, 0}},
                              {1.0, {0, 1785, 8002, 13194, 8002, 1785, 0}},
                              {1.8, {0, 4660, 7404, 8640, 7404, 4660, 0}}};
  for (const WeightCase& c : cases) {
    int16_t w[7];
    ASSERT_TRUE(gauss7Weights(c.sigma, w)) << c.sigma;
    for (int k = 0; k < 7; ++k) EXPECT_EQ(w[k], c.w[k]) << "sigma " << c.sigma << " tap " << k;
    // The sum must be exactly 32768 or flat areas would change level: sigma 0.5 gives 25774 + 2 *
    // (3488 + 9) = 32768.
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6], 32768);
  }
}

TEST(Gauss7Weights, TinySigmaIsACopyNotAnOverflowedCentre) {
  int16_t w[7];
  // At 0.2 the neighbour tap is about exp(-12.5) * 32768 = 0.12, which rounds to 0 and leaves
  // 32768 for the centre, one more than int16_t holds; false reports that no weights can be used.
  // At 0.25 the neighbour is about 11 and the centre fits. The square of 1e-300 is already 0 in a
  // double.
  for (double s : {0.0, 1e-300, 0.1, 0.2, -0.1}) EXPECT_FALSE(gauss7Weights(s, w)) << s;
  EXPECT_TRUE(gauss7Weights(0.25, w));
  EXPECT_TRUE(gauss7Weights(-1.0, w));  // the Gaussian of sigma squared
}

// The direct evaluation: row filter over clamped columns, column filter over clamped rows.
template <typename T, int C>
std::vector<T> reference(const PlaneImage& src, int32_t w, int32_t h, const int16_t* wt) {
  // The row result keeps 5 fractional bits, so a 16-bit sample reaches 65535 * 32 = 2097120; with
  // the tap factor on top, 64-bit sums leave ample room.
  std::vector<int64_t> f(size_t(w) * h * C);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        int64_t acc = 0;
        // The pixel index is clamped before the channel is added, so channels never mix: at x = 0
        // the offsets -3 to 0 all read channel c of pixel 0.
        for (int k = -3; k <= 3; ++k)
          acc += wt[k + 3] * int64_t(imgops_test::sampleAt<T>(src, 0, clampi(x + k, w) * C + c, y));
        f[(size_t(y) * w + x) * C + c] = (acc + 512) >> 10;
      }
  std::vector<T> out(size_t(w) * h * C);
  for (int32_t y = 0; y < h; ++y)
    for (size_t s = 0; s < size_t(w) * C; ++s) {
      int64_t acc = 0;
      for (int k = -3; k <= 3; ++k) acc += wt[k + 3] * f[size_t(clampi(y + k, h)) * w * C + s];
      // The shift of 20 removes the 15 bits of the taps and the 5 bits kept by the row step;
      // 0x80000 is half of that unit. With non-negative taps that sum to 32768 the cast cannot
      // overflow: a flat 255 becomes 8160 after the rows and 8160 * 32768 / 2^20 = 255 here.
      out[size_t(y) * w * C + s] = T((acc + 0x80000) >> 20);
    }
  return out;
}

// Reads through the pitch and so drops any row padding, which lets the result be compared with the
// packed vector from reference.
template <typename T, int C>
std::vector<T> samples(const PlaneImage& im, int32_t w, int32_t h) {
  std::vector<T> v;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t s = 0; s < w * C; ++s) v.push_back(imgops_test::sampleAt<T>(im, 0, s, y));
  return v;
}

typedef KvxResult (*BlurFn)(ImageProc2*, Image*, const Image*, double);

// Pairs a public blur with the layout that selects its kernels, so one table drives both the
// kernel test and the whole-image test.
struct LayoutCase {
  const char* name;
  ImageFormat format;
  BlurFn fn;
  Gauss7Layout layout;
};
const LayoutCase kLayouts[] = {
    {"uint8", KVX_QNL_FORMAT_UINT8, kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8, kGauss7Uint8},
    {"uint16", KVX_QNL_FORMAT_UINT16, kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint16,
     kGauss7Uint16},
    {"uint88", KVX_QNL_FORMAT_UINT88, kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint88,
     kGauss7Uint88},
    {"uint1616", KVX_QNL_FORMAT_UINT1616, kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint1616,
     kGauss7Uint1616},
};

// Compares the kernels without the operation around them. Widths from 1 up include rows shorter
// than the seven-tap window, where both borders clamp at once, and many different remainders after
// a vector step.
TEST(Gauss7Kernels, NeonRowsAndColumnsEqualScalar) {
  std::mt19937 rng(7);
  int16_t w[7];
  ASSERT_TRUE(gauss7Weights(1.3, w));
  for (const LayoutCase& lc : kLayouts) {
    const Gauss7Kernels *s = gauss7KernelsScalar(lc.layout), *n = gauss7KernelsNeon(lc.layout);
    for (int32_t width = 1; width <= 45; ++width) {
      std::vector<uint8_t> in(size_t(width) * s->pixelBytes);
      for (auto& b : in) b = uint8_t(rng());
      std::vector<uint8_t> a(size_t(width) * s->intermediateBytes), b(a.size());
      s->row(a.data(), in.data(), width, w);
      n->row(b.data(), in.data(), width, w);
      ASSERT_EQ(a, b) << lc.name << " row, width " << width;
      // Both column kernels read the same seven rows, made by the scalar row kernel, so a mismatch
      // below can only come from the column step.
      std::vector<std::vector<uint8_t>> rows(7, std::vector<uint8_t>(a.size()));
      const void* rp[7];
      for (int k = 0; k < 7; ++k) {
        std::vector<uint8_t> src(in.size());
        for (auto& x : src) x = uint8_t(rng());
        s->row(rows[k].data(), src.data(), width, w);
        rp[k] = rows[k].data();
      }
      std::vector<uint8_t> oa(in.size()), ob(in.size());
      s->col(oa.data(), rp, width, w);
      n->col(ob.data(), rp, width, w);
      ASSERT_EQ(oa, ob) << lc.name << " column, width " << width;
    }
  }
}

struct SizeCase {
  int32_t w, h;
};

TEST(Gauss7Blur, EqualsDirectEvaluationForEveryLayout) {
  // Widths and heights below 7 make the window cross both borders at once: with one row, all seven
  // column taps read row 0.
  const SizeCase sizes[] = {{1, 10}, {5, 13}, {7, 29}, {64, 48}, {83, 57},
                            {9, 1}, {9, 2}, {20, 3}, {11, 9}};  // fewer than ten rows: one band
  for (int32_t workers : {0, 3}) {
    Proc p(16u << 20, workers);
    for (const LayoutCase& lc : kLayouts)
      for (const SizeCase& sz : sizes) {
        PlaneImage src(p.env(), sz.w, sz.h, lc.format), dst(p.env(), sz.w, sz.h, lc.format);
        src.randomize(sz.w * 31 + sz.h);
        if (lc.layout == kGauss7Uint16 || lc.layout == kGauss7Uint1616)
          imgops_test::randomize16(src, sz.w, 0xFFFF);  // the whole 16-bit range
        ASSERT_EQ(lc.fn(&p.ip, &dst.img, &src.img, 1.4), KVX_QNL_OK);
        int16_t w[7];
        ASSERT_TRUE(gauss7Weights(1.4, w));
        // The channel count is a template argument of reference and samples, so this run-time
        // value can only choose between instantiations.
        int C = lc.layout == kGauss7Uint88 || lc.layout == kGauss7Uint1616 ? 2 : 1;
        if (lc.layout == kGauss7Uint8 || lc.layout == kGauss7Uint88) {
          auto want = C == 1 ? reference<uint8_t, 1>(src, sz.w, sz.h, w)
                             : reference<uint8_t, 2>(src, sz.w, sz.h, w);
          EXPECT_EQ((C == 1 ? samples<uint8_t, 1>(dst, sz.w, sz.h) : samples<uint8_t, 2>(dst, sz.w, sz.h)),
                    want) << lc.name << " " << sz.w << "x" << sz.h << " workers " << workers;
        } else {
          auto want = C == 1 ? reference<uint16_t, 1>(src, sz.w, sz.h, w)
                             : reference<uint16_t, 2>(src, sz.w, sz.h, w);
          EXPECT_EQ((C == 1 ? samples<uint16_t, 1>(dst, sz.w, sz.h) : samples<uint16_t, 2>(dst, sz.w, sz.h)),
                    want) << lc.name << " " << sz.w << "x" << sz.h << " workers " << workers;
        }
        // Expected to be 0 while src and dst are still alive, so what it catches is scratch that
        // the blur did not give back.
        EXPECT_EQ(p.used(), 0u);
      }
  }
}

TEST(Gauss7Blur, InPlaceEqualsSeparateDestination) {
  for (int32_t workers : {0, 4}) {
    Proc p(16u << 20, workers);
    PlaneImage a(p.env(), 97, 45, KVX_QNL_FORMAT_UINT8), b(p.env(), 97, 45, KVX_QNL_FORMAT_UINT8);
    a.randomize(3);
    // The separate result has to be made first, because the next call overwrites its source. In
    // place, a column window must still see unfiltered neighbours, also across the edge between
    // two workers' bands.
    ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &b.img, &a.img, 1.0), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &a.img, &a.img, 1.0), KVX_QNL_OK);
    EXPECT_EQ(a.extent(0), b.extent(0));
  }
}

// Clamped borders repeat the same value, so the edges must hold the level as well. For 65535 the
// row step gives 2097120, and 2097120 * 32768 / 2^20 is 65535 again, the largest value the sample
// can hold.
TEST(Gauss7Blur, UniformImagesStayUniformAtFullScale) {
  Proc p;
  PlaneImage a(p.env(), 40, 30, KVX_QNL_FORMAT_UINT8), b(p.env(), 40, 30, KVX_QNL_FORMAT_UINT16);
  a.fill(255);
  b.fill(0xFF);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &a.img, &a.img, 1.7), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint16(&p.ip, &b.img, &b.img, 1.7), KVX_QNL_OK);
  for (uint8_t v : a.extent(0)) ASSERT_EQ(v, 255);
  for (uint8_t v : b.extent(0)) ASSERT_EQ(v, 0xFF);  // 65535 in every sample, no wrap
}

TEST(Gauss7Blur, BandsAndShortImages) {
  Proc p(16u << 20, 6);
  int16_t w[7];
  gauss7Weights(1.0, w);
  // Fewer than ten rows: one band, in place as well, the rows beyond the image clamped.
  for (int32_t h : {1, 4, 9}) {
    PlaneImage s9(p.env(), 20, h, KVX_QNL_FORMAT_UINT8), d9(p.env(), 20, h, KVX_QNL_FORMAT_UINT8);
    s9.randomize(h);
    // Taken before either blur runs, because the in-place call below destroys the input that
    // reference needs.
    const auto want = reference<uint8_t, 1>(s9, 20, h, w);
    ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &d9.img, &s9.img, 1.0), KVX_QNL_OK);
    EXPECT_EQ((samples<uint8_t, 1>(d9, 20, h)), want) << h;
    ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &s9.img, &s9.img, 1.0), KVX_QNL_OK);
    EXPECT_EQ((samples<uint8_t, 1>(s9, 20, h)), want) << h << " in place";
  }
  // 25 rows on 6 workers: two bands; the result does not depend on the split.
  PlaneImage s(p.env(), 33, 25, KVX_QNL_FORMAT_UINT8), d(p.env(), 33, 25, KVX_QNL_FORMAT_UINT8);
  s.randomize(2);
  ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &d.img, &s.img, 1.0), KVX_QNL_OK);
  EXPECT_EQ((samples<uint8_t, 1>(d, 33, 25)), (reference<uint8_t, 1>(s, 33, 25, w)));
}

// Sigma 0 yields no weights, and this entry point then copies and reports success. The general
// gaussBlur refuses the same sigma as a bad argument.
TEST(Gauss7Blur, TinySigmaCopies) {
  Proc p;
  PlaneImage s(p.env(), 21, 12, KVX_QNL_FORMAT_UINT88), d(p.env(), 21, 12, KVX_QNL_FORMAT_UINT88);
  s.randomize(9);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint88(&p.ip, &d.img, &s.img, 0.0), KVX_QNL_OK);
  EXPECT_EQ(d.extent(0), s.extent(0));
}

TEST(Gauss7Blur, RefusesWhatWouldReachOutsideThePlanes) {
  Proc p;
  // The destination is one pixel wider than the source, which is enough for a refusal.
  PlaneImage s(p.env(), 20, 20, KVX_QNL_FORMAT_UINT8), d(p.env(), 21, 20, KVX_QNL_FORMAT_UINT8);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &d.img, &s.img, 1.0),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(nullptr, &s.img, &s.img, 1.0),
            KVX_QNL_ERROR_ARGUMENT);
  // NaN makes every ordered comparison false, so a range check on sigma has to be written with
  // that in mind.
  EXPECT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &s.img, &s.img, std::nan("")),
            KVX_QNL_ERROR_ARGUMENT);
  // A UINT8 image handed to the 16-bit layout: rows too short for 2-byte pixels.
  EXPECT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint16(&p.ip, &s.img, &s.img, 1.0),
            KVX_QNL_ERROR_ARGUMENT);
}

TEST(Gauss7Blur, ScratchWithinTheConvolutionQuery) {
  // More workers than the query's eight bands: the bands are capped at eight.
  Proc p(32u << 20, 12);
  const int32_t w = 300, h = 200;
  PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT1616);
  s.randomize(4);
  uint32_t before = kvx_qnl_Heap2_getMaxUsedSize(&p.te.env.heap);
  uint32_t base = p.used();
  ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint1616(&p.ip, &s.img, &s.img, 1.2), KVX_QNL_OK);
  uint32_t peak = kvx_qnl_Heap2_getMaxUsedSize(&p.te.env.heap);
  // The peak is a high-water mark for the whole life of the heap, so it describes this call only
  // if the call raised it; otherwise 0 is compared. The query for width 300 is 640 * 300 + 1024 =
  // 193024 bytes.
  EXPECT_LE(peak > before ? peak - base : 0u,
            uint32_t(kvx_qnl_ImageProc2_getBufferSizeForConvolution(w, h)));
  EXPECT_EQ(p.used(), base);
}

}  // namespace

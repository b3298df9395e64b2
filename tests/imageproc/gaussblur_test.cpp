// The general and pyramid Gaussian blurs: the weight tables, the transposing passes (NEON
// against scalar, the passes against a direct evaluation), the roads by format, and OpenCV's
// GaussianBlur with replicated borders as the independent reference.
#include "imageproc/gaussblur.h"

#include "imageproc/gauss7x7.h"
#include "imageproc/transpass.h"
#include "imgops_fixture.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using imgops_test::clampi;
using imgops_test::heapOfCall;
using imgops_test::PlaneImage;
using imgops_test::Proc;
using imgops_test::sampleAt;

// Index of the tap at offset 0. Adding it to a table gives a pointer that can be indexed from -r
// to r.
const int32_t kCentre = KVX_GAUSS_TABLE / 2;

TEST(GaussTable, RadiusAndSum) {
  int32_t t[KVX_GAUSS_TABLE];
  // The height goes before the width. Radius 7 agrees with cutting the normalised Gaussian at
  // 2^-12 = 0.000244: for sigma 2 it is about 0.00044 at offset 7 and 0.00007 at offset 8.
  int32_t r = kvx_gauss_table(2.0, 480, 640, t, nullptr);
  EXPECT_EQ(r, 7);
  int64_t sum = 0;
  for (int i = 0; i < KVX_GAUSS_TABLE; ++i) sum += t[i];
  // Rounding moves each of the 2r + 1 taps by at most one unit, so with r = 7 the sum may be off
  // by 15.
  EXPECT_NEAR(double(sum), 32768.0, double(2 * r + 1));
  for (int i = r + 1; i <= 101; ++i) EXPECT_EQ(t[kCentre + i], 0);
  // A very wide Gaussian stops at radius 100; the two calls below are held lower by the image, at
  // 31 / 2 = 15 and 19 / 2 = 9.
  EXPECT_EQ(kvx_gauss_table(1000.0, 2000, 2000, t, nullptr), 100);
  EXPECT_EQ(kvx_gauss_table(1000.0, 2000, 31, t, nullptr), 15);  // half the smaller side
  EXPECT_EQ(kvx_gauss_table(1000.0, 19, 2000, t, nullptr), 9);
}

TEST(GaussTable, ChromaTapsSumToOne) {
  int32_t t[KVX_GAUSS_TABLE], c[KVX_GAUSS_TABLE];
  float f[KVX_GAUSS_TABLE];
  int32_t r = kvx_gauss_table(6.0, 1000, 1000, t, f);
  // The chroma taps are built from the float weights, not from the rounded integer table, so the
  // call for luma has to fill f first. The radius is halved along with the resolution.
  int32_t cr = kvx_gauss_chromaTable(f, r, c);
  EXPECT_EQ(cr, r / 2);
  int64_t sum = 0;
  for (int i = 0; i < KVX_GAUSS_TABLE; ++i) sum += c[i];
  // Every tap rounds down, so the sum is at most 32768 and short by less than a tap each.
  EXPECT_LE(sum, 32768);
  EXPECT_GE(sum, 32768 - (2 * cr + 1));
}

// ---- passes ------------------------------------------------------------------------------------

TEST(TransPass, NeonRowsEqualScalarForEveryMember) {
  std::mt19937 rng(5);
  int32_t t[KVX_GAUSS_TABLE];
  int32_t r = kvx_gauss_table(3.0, 1000, 1000, t, nullptr);
  for (int m = 0; m < kTransMemberCount; ++m) {
    const TransKernels *s = transKernelsScalar(TransMember(m)), *n = transKernelsNeon(TransMember(m));
    for (int32_t width : {1, 5, 9, 20, 23, 40, 77}) {
      std::vector<uint8_t> in(size_t(width) * s->inBytes);
      for (auto& b : in) b = uint8_t(rng());
      // Random bits could form NaN or infinity. Quarter steps from 0 to 249.75 also keep the
      // window sums exact in float, at most 77 * 249.75, so the order in which a kernel adds
      // cannot change a byte.
      if (m == kTransFloat)
        for (int32_t x = 0; x < width; ++x) {
          float v = float(rng() % 1000) * 0.25f;
          std::memcpy(&in[size_t(x) * 4], &v, 4);
        }
      for (int gauss = 0; gauss < 2; ++gauss) {
        // A null table selects the box filter. The float member is only run that way, so both
        // turns of the loop test its box.
        const int32_t* q = gauss && m != kTransFloat ? t + kCentre : nullptr;
        // The meaning of size depends on q: a radius with a table, the full window width without
        // one. Boxes need an odd width, so 20 becomes 21 and 9 stays 9; the window spans the row
        // and clamps at both ends.
        int32_t size = q ? r : (width | 1);
        const intptr_t pitch = 3 * s->outBytes;  // outputs scattered with a padded stride
        // Consecutive outputs lie pitch bytes apart, as they do when a row is written down a
        // column. The gaps start as 0 in both buffers and are compared too, so a stray write by
        // one kernel shows up.
        std::vector<uint8_t> a(size_t(width) * pitch, 0), b(a.size(), 0);
        s->row(a.data(), pitch, in.data(), width, size, q);
        n->row(b.data(), pitch, in.data(), width, size, q);
        ASSERT_EQ(a, b) << "member " << m << " width " << width << (q ? " gauss" : " box");
      }
    }
  }
}

// Direct evaluation of a 1-channel 8-bit image through the 8-bit road.
std::vector<uint8_t> reference8(const PlaneImage& src, int32_t w, int32_t h, int32_t r,
                                const int32_t* q) {
  // Holds the row result with 5 fractional bits, limited to what a 16-bit temporary can store.
  std::vector<int64_t> t(size_t(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int64_t acc = 0;
      for (int32_t k = -r; k <= r; ++k) acc += q[k] * int64_t(sampleAt<uint8_t>(src, 0, clampi(x + k, w), y));
      t[size_t(y) * w + x] = std::min<int64_t>((acc + 512) >> 10, 65535);
    }
  std::vector<uint8_t> out(size_t(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int64_t acc = 0;
      for (int32_t k = -r; k <= r; ++k) acc += q[k] * t[size_t(clampi(y + k, h)) * w + x];
      // The taps of this road may sum to more than 32768, so the limit matters. With a sum of
      // 32801, a flat 255 becomes 8168 after the rows and (8168 * 32801 + 0x80000) >> 20 = 256
      // here, which would wrap to 0 in uint8_t.
      out[size_t(y) * w + x] = uint8_t(std::min<int64_t>((acc + 0x80000) >> 20, 255));
    }
  return out;
}

// The same for C channels of 16-bit (or two 8-bit) samples through the 32-bit temporary.
template <typename T>
std::vector<T> referenceWide(const PlaneImage& src, int k, int32_t w, int32_t h, int C, int32_t r,
                             const int32_t* q, int64_t maxv) {
  std::vector<int64_t> t(size_t(w) * h * C);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        int64_t acc = 0;
        for (int32_t j = -r; j <= r; ++j)
          acc += q[j] * int64_t(sampleAt<T>(src, k, clampi(x + j, w) * C + c, y));
        // Unlike the 8-bit road, each pass rounds back to whole sample units: 15 bits are removed
        // here and 15 again after the columns.
        int64_t v = (acc + 16384) >> 15;
        // Two channels share the 32-bit temporary, so each is limited to 16 bits; a single channel
        // keeps its overshoot. With taps summing to 32783, a flat 65535 gives 65565, which stays
        // for one channel and becomes 65535 for two.
        t[(size_t(y) * w + x) * C + c] = C == 2 ? std::min<int64_t>(v, 65535) : v;
      }
  std::vector<T> out(size_t(w) * h * C);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        int64_t acc = 0;
        for (int32_t j = -r; j <= r; ++j) acc += q[j] * t[(size_t(clampi(y + j, h)) * w + x) * C + c];
        // The second pass can overshoot as well, so the result is limited to maxv, the largest
        // value of the sample type, before the cast.
        out[(size_t(y) * w + x) * C + c] = T(std::max<int64_t>(0, std::min<int64_t>((acc + 16384) >> 15, maxv)));
      }
  return out;
}

// Here n counts samples in a row, not pixels, so callers with two channels pass twice the width.
template <typename T>
std::vector<T> planeSamples(const PlaneImage& im, int k, int32_t n, int32_t h) {
  std::vector<T> v;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t s = 0; s < n; ++s) v.push_back(sampleAt<T>(im, k, s, y));
  return v;
}

TEST(GaussBlur, TransposingRoadEqualsDirectEvaluation) {
  // Large enough to stay off the 7x7 road, which still serves sigma 1.8.
  const double sigma = 2.6;
  for (int32_t workers : {0, 3}) {
    Proc p(32u << 20, workers);
    // The two narrow sizes also test the radius limit: 64x17 allows at most 17 / 2 = 8 and 9x50 at
    // most 9 / 2 = 4.
    for (auto sz : {std::make_pair(41, 30), std::make_pair(64, 17), std::make_pair(9, 50)}) {
      int32_t w = sz.first, h = sz.second, t[KVX_GAUSS_TABLE];
      float f[KVX_GAUSS_TABLE];
      int32_t r = kvx_gauss_table(sigma, h, w, t, f);
      const int32_t* q = t + kCentre;
      {
        PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT8), d(p.env(), w, h, KVX_QNL_FORMAT_UINT8);
        s.randomize(w + h);
        ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_OK);
        EXPECT_EQ(d.extent(0), reference8(s, w, h, r, q)) << w << "x" << h;
      }
      {
        PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT16), d(p.env(), w, h, KVX_QNL_FORMAT_UINT16);
        imgops_test::randomize16(s, w, 0xFFFF);
        ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_OK);
        EXPECT_EQ(planeSamples<uint16_t>(d, 0, w, h), referenceWide<uint16_t>(s, 0, w, h, 1, r, q, 65535));
      }
      {
        PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT88), d(p.env(), w, h, KVX_QNL_FORMAT_UINT88);
        s.randomize(w * h);
        ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_OK);
        EXPECT_EQ(planeSamples<uint8_t>(d, 0, 2 * w, h), referenceWide<uint8_t>(s, 0, w, h, 2, r, q, 255));
      }
      {
        PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT1616), d(p.env(), w, h, KVX_QNL_FORMAT_UINT1616);
        // Samples stop at 4095 here, so the 65535 limits in referenceWide play no part in this
        // case.
        imgops_test::randomize16(s, h, 0x0FFF);
        ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_OK);
        EXPECT_EQ(planeSamples<uint16_t>(d, 0, 2 * w, h), referenceWide<uint16_t>(s, 0, w, h, 2, r, q, 65535));
      }
      EXPECT_EQ(p.used(), 0u);
    }
  }
}

TEST(GaussBlur, SemiplanarLumaAndChromaOfOddSizeWithPaddedPitches) {
  // 37 x 23: luma pitch 38 (aligned to even), chroma 19 x 12 pairs; every sample is filtered.
  Proc p;
  const int32_t w = 37, h = 23;
  const double sigma = 3.0;
  PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_YVU420_SEMIPLANAR),
      d(p.env(), w, h, KVX_QNL_FORMAT_YVU420_SEMIPLANAR);
  s.randomize(11);
  ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_OK);
  int32_t t[KVX_GAUSS_TABLE], c[KVX_GAUSS_TABLE];
  float f[KVX_GAUSS_TABLE];
  int32_t r = kvx_gauss_table(sigma, h, w, t, f);
  // Chroma has its own taps, derived from the luma weights, and its reference below must use cr
  // and c, not r and t.
  int32_t cr = kvx_gauss_chromaTable(f, r, c);
  std::vector<uint8_t> luma;
  // Luma rows are padded from 37 to 38 bytes, so the samples are gathered one by one; the raw
  // plane would bring the padding along.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) luma.push_back(sampleAt<uint8_t>(d, 0, x, y));
  EXPECT_EQ(luma, reference8(s, w, h, r, t + kCentre));
  EXPECT_EQ(planeSamples<uint8_t>(d, 1, 2 * 19, 12),
            referenceWide<uint8_t>(s, 1, 19, 12, 2, cr, c + kCentre, 255));
}

TEST(GaussBlur, UniformPlanesStayUniform) {
  // Rounding each tap up can make the weights sum past 32768; full scale must not wrap, and the
  // chroma taps must not double the level.
  Proc p;
  // The list covers both roads: 1.0 runs through the 7x7 blur, whose taps sum exactly, and the
  // larger values through the transposing passes, whose taps may not.
  for (double sigma : {1.0, 2.2, 4.7, 9.0}) {
    PlaneImage a(p.env(), 60, 44, KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
    std::memset(a.plane(0).data(), 255, a.plane(0).size());
    std::memset(a.plane(1).data(), 128, a.plane(1).size());
    ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &a.img, &a.img, sigma), KVX_QNL_OK);
    for (uint8_t v : a.extent(0)) ASSERT_EQ(v, 255) << sigma;
    for (uint8_t v : a.extent(1)) ASSERT_NEAR(v, 128, 1) << sigma;
    // 16-bit full scale: within the rounding of the taps (a few levels per pass), never wrapped.
    PlaneImage b(p.env(), 30, 30, KVX_QNL_FORMAT_UINT16);
    b.fill(0xFF);
    ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &b.img, &b.img, sigma), KVX_QNL_OK);
    // A value that wrapped would land near 0, far below this limit, while a small loss from
    // rounded taps passes.
    for (uint16_t v : planeSamples<uint16_t>(b, 0, 30, 30)) ASSERT_GE(v, 65535 - 128) << sigma;
  }
}

// Luma through the 7x7 UINT8 blur, the chroma pairs through the UINT88 one at half the sigma,
// for images whose chroma has fewer than ten rows too (once left as it was, with success).
TEST(GaussBlur, SmallSigmaTakesThe7x7Road) {
  Proc p;
  for (int32_t h : {40, 19, 16, 11, 10, 5}) {
    SCOPED_TRACE(h);
    // Rounded up, so 19 luma rows give 10 chroma rows, 16 give 8 and 5 give 3, on both sides of
    // the ten-row limit.
    const int32_t ch = (h + 1) / 2;
    PlaneImage s(p.env(), 50, h, KVX_QNL_FORMAT_YUV420_SEMIPLANAR),
        a(p.env(), 50, h, KVX_QNL_FORMAT_YUV420_SEMIPLANAR), b(p.env(), 50, h, KVX_QNL_FORMAT_UINT8),
        cs(p.env(), 25, ch, KVX_QNL_FORMAT_UINT88), cd(p.env(), 25, ch, KVX_QNL_FORMAT_UINT88);
    s.randomize(2 + h);
    ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &a.img, &s.img, 1.8), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(&p.ip, &b.img, &s.img, 1.8), KVX_QNL_OK);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < 50; ++x) ASSERT_EQ(sampleAt<uint8_t>(a, 0, x, y), b.plane(0)[y * 50 + x]);
    // The interleaved pairs are lifted into a plain UINT88 image, so the two-channel blur can be
    // run on them alone at 1.8 / 2 = 0.9.
    std::memcpy(cs.plane(0).data(), s.plane(1).data(), cs.plane(0).size());
    ASSERT_EQ(kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint88(&p.ip, &cd.img, &cs.img, 0.9), KVX_QNL_OK);
    EXPECT_EQ(a.extent(1), cd.extent(0));
    // If both paths merely copied the chroma, the comparison above would still hold; this one
    // makes sure that filtering took place.
    EXPECT_NE(a.extent(1), cs.extent(0));
  }
}

TEST(GaussBlur, RefusesBadArgumentsAndFormatsWithoutWriting) {
  Proc p;
  PlaneImage s(p.env(), 20, 20, KVX_QNL_FORMAT_UINT8), d(p.env(), 20, 20, KVX_QNL_FORMAT_UINT8),
      o(p.env(), 20, 21, KVX_QNL_FORMAT_UINT8), f(p.env(), 20, 20, KVX_QNL_FORMAT_UINT16),
      rgb(p.env(), 20, 20, KVX_QNL_FORMAT_RGB888);
  // A known pattern that the last line of the test looks for, to show that none of the refused
  // calls wrote to d.
  d.fill(7);
  for (double sigma : {0.0, -1.0, 1e-17, std::nan("")}) {
    EXPECT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_ImageProc2_pgaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_ERROR_ARGUMENT);
  }
  EXPECT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &o.img, &s.img, 2.0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &f.img, &s.img, 2.0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_gaussBlur(nullptr, &d.img, &s.img, 2.0), KVX_QNL_ERROR_ARGUMENT);
  // Source and destination are the same image, so size and format agree, and the format itself is
  // the reason for the different error code.
  EXPECT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &rgb.img, &rgb.img, 2.0), KVX_QNL_ERROR_UNSUPPORTED);
  for (uint8_t v : d.extent(0)) ASSERT_EQ(v, 7);
}

TEST(GaussBlur, HeapWithinItsQueries) {
  const int32_t w = 160, h = 120;
  for (auto f : {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_UINT1616, KVX_QNL_FORMAT_YUV420_SEMIPLANAR}) {
    for (double sigma : {1.5, 5.0, 20.0}) {
      for (int pyramid = 0; pyramid < 2; ++pyramid) {
        // A new Proc for every case, because the heap's peak never goes down and an earlier,
        // larger call would hide this one's use.
        Proc p(8u << 20, 2);
        PlaneImage s(p.env(), w, h, f), d(p.env(), w, h, f);
        s.randomize(3);
        uint32_t peak = heapOfCall(p, [&] {
          return pyramid ? kvx_qnl_ImageProc2_pgaussBlur(&p.ip, &d.img, &s.img, sigma)
                         : kvx_qnl_ImageProc2_gaussBlur(&p.ip, &d.img, &s.img, sigma);
        });
        // The query knows neither format nor sigma, so one bound has to cover all the combinations
        // tried here.
        int32_t query = pyramid ? kvx_qnl_ImageProc2_getBufferSizeForPgaussBlur(w, h)
                                : kvx_qnl_ImageProc2_getBufferSizeForGaussBlur(w, h);
        EXPECT_LE(peak, uint32_t(query)) << f << " sigma " << sigma << " pyramid " << pyramid;
      }
    }
  }
}

#if defined(KVX_TEST_HAVE_OPENCV)

// Copies row by row because the image's pitch and the matrix's row step need not be equal.
cv::Mat asMat(const PlaneImage& im, int32_t w, int32_t h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int32_t y = 0; y < h; ++y) std::memcpy(m.ptr(y), im.planes[0]->data() + size_t(y) * im.pitch[0], w);
  return m;
}

// Largest and average absolute difference: the first catches a local fault such as a bad border,
// the second a small shift spread over the whole image.
struct Diff {
  int worst;
  double mean;
};
Diff diff(const PlaneImage& im, const cv::Mat& ref) {
  Diff d = {0, 0.0};
  for (int y = 0; y < ref.rows; ++y)
    for (int x = 0; x < ref.cols; ++x) {
      int e = std::abs(int(im.planes[0]->data()[size_t(y) * im.pitch[0] + x]) - int(ref.at<uint8_t>(y, x)));
      d.worst = std::max(d.worst, e);
      d.mean += e;
    }
  d.mean /= double(ref.rows) * ref.cols;
  return d;
}

TEST(GaussBlurOpenCv, MatchesGaussianBlurWithReplicatedBorders) {
  cv::setNumThreads(1);
  Proc p(64u << 20);
  const int32_t w = 320, h = 240;
  PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT8), d(p.env(), w, h, KVX_QNL_FORMAT_UINT8);
  // The scene stays within 128 ± 110 plus noise of 4, that is 14 to 242, so clipping at 0 or 255
  // does not affect the comparison.
  imgops_test::paintSmooth(s, 0, w, h, 1, 4);
  for (double sigma : {1.0, 1.8, 2.5, 4.0, 8.0}) {
    ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_OK);
    cv::Mat ref;
    // A zero size lets OpenCV derive its kernel size from sigma, so its tails are cut
    // independently of the code under test.
    cv::GaussianBlur(asMat(s, w, h), ref, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    Diff e = diff(d, ref);
    // The 7x7 road has five taps, the other road cuts the tails at 2^-12.
    EXPECT_LE(e.worst, sigma <= 1.8 ? 3 : 2) << sigma;
    EXPECT_LT(e.mean, 0.6) << sigma;
  }
}

// The pyramid method only approximates the Gaussian, so the limits are much wider than for the
// direct blur: 12 levels at worst and below 1.5 on average.
TEST(GaussBlurOpenCv, PyramidBlurApproximatesTheGaussian) {
  cv::setNumThreads(1);
  Proc p(64u << 20, 3);
  const int32_t w = 480, h = 360;
  PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT8), d(p.env(), w, h, KVX_QNL_FORMAT_UINT8);
  imgops_test::paintSmooth(s, 0, w, h, 1, 8);
  for (double sigma : {3.0, 6.0, 12.0, 24.0}) {
    ASSERT_EQ(kvx_qnl_ImageProc2_pgaussBlur(&p.ip, &d.img, &s.img, sigma), KVX_QNL_OK);
    cv::Mat ref;
    cv::GaussianBlur(asMat(s, w, h), ref, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    Diff e = diff(d, ref);
    EXPECT_LE(e.worst, 12) << sigma << " mean " << e.mean;
    EXPECT_LT(e.mean, 1.5) << sigma << " worst " << e.worst;
  }
}

#endif

}  // namespace

// The box blur: each road by format pair against a direct evaluation of the two running-sum
// passes, the arguments it refuses, and OpenCV's blur with replicated borders.
#include "imageproc/boxblur.h"

#include <cstdlib>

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

// The scaled sum of a pass: the sum times floor(scale / n) where that falls short of the true
// mean by less than 1 / steps of an output step for samples up to maxIn, else floor(sum scale / n).
int64_t scaledSum(int64_t s, int32_t n, int64_t scale, int64_t maxIn, int steps) {
  const int64_t f = scale / n;
  if (f > 0 && maxIn * (scale - n * f) * steps < scale) return s * f;
  const int64_t p = s * scale;
  return p >= 0 ? p / n : -((-p + n - 1) / n);
}

// One pass of the box over C interleaved channels of a w x h grid: the scaled sum, rounded and
// shifted. The passes that start an 8-bit road allow a whole step of bias, the others half.
std::vector<int64_t> boxPass(const std::vector<int64_t>& in, int32_t w, int32_t h, int C,
                             int32_t n, int64_t scale, int shift, int64_t lo, int64_t hi,
                             bool alongRows, int64_t maxIn, int steps) {
  std::vector<int64_t> out(in.size());
  int32_t len = alongRows ? w : h, half = (n - 1) / 2;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        int64_t s = 0;
        int32_t pos = alongRows ? x : y;
        for (int32_t k = pos - half; k <= pos + half; ++k) {
          int32_t kk = clampi(k, len);
          s += in[((size_t)(alongRows ? y : kk) * w + (alongRows ? kk : x)) * C + c];
        }
        int64_t v = scaledSum(s, n, scale, maxIn, steps);
        int64_t r = v + (int64_t(1) << (shift - 1));
        r = r >= 0 ? r >> shift : ~((~r) >> shift);
        out[((size_t)y * w + x) * C + c] = std::max(lo, std::min(hi, r));
      }
  return out;
}

template <typename T>
std::vector<int64_t> grab(const PlaneImage& im, int k, int32_t samplesPerRow, int32_t h) {
  std::vector<int64_t> v;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t s = 0; s < samplesPerRow; ++s) v.push_back(sampleAt<T>(im, k, s, y));
  return v;
}

std::vector<int64_t> road8(const std::vector<int64_t>& in, int32_t w, int32_t h, int C, int32_t n) {
  auto t = boxPass(in, w, h, C, n, 1024, 10, 0, 65535, true, 255, 1);
  return boxPass(t, w, h, C, n, 0x100000, 20, 0, 255, false, 255, 2);
}
// The 16- and 32-bit roads, and the 4:2:0 chroma pairs (samples up to 255, a step of bias in
// their first pass).
std::vector<int64_t> roadWide(const std::vector<int64_t>& in, int32_t w, int32_t h, int C, int32_t n,
                              int64_t lo, int64_t hi) {
  const bool pairs = hi == 255;
  auto t = boxPass(in, w, h, C, n, 32768, 15, lo, hi, true, pairs ? 255 : hi, pairs ? 1 : 2);
  return boxPass(t, w, h, C, n, 32768, 15, lo, hi, false, pairs ? 255 : hi, 2);
}

TEST(BoxBlur, EveryRoadEqualsDirectEvaluation) {
  for (int32_t workers : {0, 3}) {
    Proc p(32u << 20, workers);
    for (auto sz : {std::make_pair(31, 17), std::make_pair(8, 40), std::make_pair(70, 9)}) {
      int32_t w = sz.first, h = sz.second;
      for (int32_t n : {1, 3, 5, 7, 9}) {
        if (n > w || n > h) continue;
        {
          PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT8), d(p.env(), w, h, KVX_QNL_FORMAT_UINT8);
          s.randomize(n * 7 + w);
          ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, n), KVX_QNL_OK);
          EXPECT_EQ(grab<uint8_t>(d, 0, w, h), road8(grab<uint8_t>(s, 0, w, h), w, h, 1, n)) << n;
        }
        {
          PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_RGB888), d(p.env(), w, h, KVX_QNL_FORMAT_RGB888);
          s.randomize(n + h);
          ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, n), KVX_QNL_OK);
          EXPECT_EQ(grab<uint8_t>(d, 0, 3 * w, h), road8(grab<uint8_t>(s, 0, 3 * w, h), w, h, 3, n));
        }
        {
          PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT16), d(p.env(), w, h, KVX_QNL_FORMAT_UINT16);
          imgops_test::randomize16(s, n, 0xFFFF);
          ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, n), KVX_QNL_OK);
          EXPECT_EQ(grab<uint16_t>(d, 0, w, h), roadWide(grab<uint16_t>(s, 0, w, h), w, h, 1, n, 0, 65535));
        }
        {
          PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_INT32), d(p.env(), w, h, KVX_QNL_FORMAT_INT32);
          s.randomize(n * 3);  // the whole signed range
          ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, n), KVX_QNL_OK);
          EXPECT_EQ(grab<int32_t>(d, 0, w, h),
                    roadWide(grab<int32_t>(s, 0, w, h), w, h, 1, n, INT32_MIN, INT32_MAX));
        }
        {
          PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_FLOAT), d(p.env(), w, h, KVX_QNL_FORMAT_FLOAT);
          std::mt19937 rng(n);
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) imgops_test::setSample<float>(s, 0, x, y, float(rng() % 4096) / 16.0f);
          ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, n), KVX_QNL_OK);
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
              double want = 0;
              for (int32_t j = -(n / 2); j <= n / 2; ++j)
                for (int32_t i = -(n / 2); i <= n / 2; ++i)
                  want += sampleAt<float>(s, 0, clampi(x + i, w), clampi(y + j, h));
              want /= double(n) * n;
              ASSERT_NEAR(sampleAt<float>(d, 0, x, y), want, 1e-3) << x << "," << y << " n " << n;
            }
        }
        EXPECT_EQ(p.used(), 0u);
      }
    }
  }
}

TEST(BoxBlur, SemiplanarChromaTakesHalfTheBoxAndOddSizesFillTheirPlanes) {
  Proc p;
  const int32_t w = 29, h = 21;  // chroma 15 x 11 pairs, luma pitch 30
  for (int32_t n : {5, 7}) {
    PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_YUV420_SEMIPLANAR),
        d(p.env(), w, h, KVX_QNL_FORMAT_YUV420_SEMIPLANAR), y8(p.env(), w, h, KVX_QNL_FORMAT_UINT8);
    s.randomize(n);
    ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, n), KVX_QNL_OK);
    EXPECT_EQ(grab<uint8_t>(d, 0, w, h), road8(grab<uint8_t>(s, 0, w, h), w, h, 1, n));
    int32_t nc = ((n >> 1) + 1) | 1;
    EXPECT_EQ(nc, n == 5 ? 3 : 5);
    EXPECT_EQ(grab<uint8_t>(d, 1, 30, 11), roadWide(grab<uint8_t>(s, 1, 30, 11), 15, 11, 2, nc, 0, 255));
    // A UINT8 destination from the semi-planar source gets the luma only.
    ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &y8.img, &s.img, n), KVX_QNL_OK);
    EXPECT_EQ(grab<uint8_t>(y8, 0, w, h), grab<uint8_t>(d, 0, w, h));
  }
}

TEST(BoxBlur, SizeOneCopiesAndThreeAveragesTheBorderTwice) {
  Proc p;
  PlaneImage s(p.env(), 12, 10, KVX_QNL_FORMAT_UINT8), d(p.env(), 12, 10, KVX_QNL_FORMAT_UINT8);
  s.randomize(1);
  ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, 1), KVX_QNL_OK);
  EXPECT_EQ(d.extent(0), s.extent(0));
  // One row of 3, 9, 30, ...: the first output of the row pass is (3 + 3 + 9) x 341 / 1024.
  for (int32_t y = 0; y < 10; ++y) {
    s.plane(0)[y * 12 + 0] = 3;
    s.plane(0)[y * 12 + 1] = 9;
  }
  ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, 3), KVX_QNL_OK);
  EXPECT_EQ(d.plane(0)[5 * 12], ((((15 * 341 + 512) >> 10) * 3 * 349525) + 0x80000) >> 20);
}

// A uniform image keeps its value within 1 for every box size: the two row passes of each road
// run on a uniform row (a uniform image's rows and columns are all that row), for every odd n up
// to the short side of a 4K frame (1101 on ARM) and samples up to the road's largest. floor(1024 / n) alone once
// gave 254 at n = 5 (kept: within 1), 252 at n = 101 and 128 at n = 513.
TEST(BoxBlur, UniformImagesKeepTheirValueForEveryBoxSize) {
  struct Road {
    const char* name;
    TransMember first, second;
    int64_t value;  // also the largest sample
    int channels;
  };
  const Road roads[] = {
      {"8-bit", kTrans8to16, kTrans16to8, 255, 1},         {"RGB", kTransRgb8to16, kTransRgb16to8, 255, 3},
      {"chroma pairs", kTransPair8to32, kTrans32toPair8, 255, 2}, {"16-bit", kTrans16to16, kTrans16to16, 65535, 1},
      {"32-bit", kTrans32to32, kTrans32to32, INT32_MAX, 1},  {"32-bit negative", kTrans32to32, kTrans32to32, INT32_MIN, 1},
  };
  const int32_t top = imgops_test::kOnArm ? 1101 : 2161;
  for (const Road& r : roads)
    for (const TransKernels* (*set)(TransMember) : {transKernelsScalar, transKernelsNeon}) {
      const TransKernels *a = set(r.first), *b = set(r.second);
      for (int64_t v : {r.value, r.value / 2 + 1, int64_t(r.value > 0 ? 1 : -1)}) {
        for (int32_t n = 1; n <= top; n += 2) {
          // The row as long as the box, so every output sees the clamped ends.
          std::vector<uint8_t> in(size_t(n) * a->inBytes), mid(size_t(n) * a->outBytes),
              out(size_t(n) * b->outBytes);
          const int inSample = a->inBytes / r.channels, outSample = b->outBytes / r.channels;
          for (int32_t x = 0; x < n * r.channels; ++x) std::memcpy(&in[size_t(x) * inSample], &v, inSample);
          a->row(mid.data(), a->outBytes, in.data(), n, n, nullptr);
          b->row(out.data(), b->outBytes, mid.data(), n, n, nullptr);
          for (int32_t x = 0; x < n * r.channels; ++x) {
            int64_t got = 0;
            std::memcpy(&got, &out[size_t(x) * outSample], outSample);
            if (outSample == 4) got = int32_t(got);
            ASSERT_LE(std::llabs(got - v), 1) << r.name << " value " << v << " n " << n;
          }
        }
      }
    }
}

// Whole images in place: sizes legal at 1080p whose floor(1024 / n) once lost up to half the
// value, and a box wider than 1024, where that floor is 0.
TEST(BoxBlur, WideBoxesAreMeansNotZeros) {
  if (imgops_test::kOnArm) GTEST_SKIP() << "frame-sized images: host only";
  Proc p(16u << 20, 2);
  struct Case {
    int32_t w, h, n;
    uint8_t value;
  };
  for (const Case& c : {Case{1920, 1080, 101, 255}, Case{1920, 1080, 513, 255},
                        Case{1100, 1030, 1025, 200}}) {
    PlaneImage s(p.env(), c.w, c.h, KVX_QNL_FORMAT_UINT8);
    s.fill(c.value);
    ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &s.img, &s.img, c.n), KVX_QNL_OK);
    for (uint8_t v : s.extent(0)) ASSERT_NEAR(v, c.value, 1) << c.n;
  }
}

TEST(BoxBlur, RefusalsWriteNothing) {
  Proc p;
  PlaneImage s(p.env(), 16, 12, KVX_QNL_FORMAT_UINT8), d(p.env(), 16, 12, KVX_QNL_FORMAT_UINT8),
      o(p.env(), 16, 13, KVX_QNL_FORMAT_UINT8), u16(p.env(), 16, 12, KVX_QNL_FORMAT_UINT16),
      z(p.env(), 0, 12, KVX_QNL_FORMAT_UINT8);
  d.fill(9);
  struct Case {
    Image* dst;
    int32_t n;
    KvxResult want;
  } cases[] = {{&d.img, 4, KVX_QNL_ERROR_ARGUMENT},     {&d.img, 0, KVX_QNL_ERROR_ARGUMENT},
               {&d.img, -3, KVX_QNL_ERROR_ARGUMENT},    {&d.img, 13, KVX_QNL_ERROR_ARGUMENT},
               {&d.img, 0x7FFFFFFF, KVX_QNL_ERROR_ARGUMENT}, {&o.img, 3, KVX_QNL_ERROR_UNSUPPORTED},
               {&u16.img, 3, KVX_QNL_ERROR_UNSUPPORTED}, {&z.img, 3, KVX_QNL_ERROR_ARGUMENT}};
  for (const Case& c : cases) EXPECT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, c.dst, &s.img, c.n), c.want) << c.n;
  EXPECT_EQ(kvx_qnl_ImageProc2_boxBlur(nullptr, &d.img, &s.img, 3), KVX_QNL_ERROR_ARGUMENT);
  for (uint8_t v : d.extent(0)) ASSERT_EQ(v, 9);
  EXPECT_EQ(p.used(), 0u);
}

TEST(BoxBlur, HeapWithinItsQuery) {
  const int32_t w = 90, h = 70;
  for (auto f : {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_FLOAT, KVX_QNL_FORMAT_YVU420_SEMIPLANAR}) {
    Proc p(4u << 20, 2);
    PlaneImage s(p.env(), w, h, f), d(p.env(), w, h, f);
    uint32_t peak = heapOfCall(p, [&] { return kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, 5); });
    EXPECT_LE(peak, uint32_t(kvx_qnl_ImageProc2_getBufferSizeForBoxBlur(w, h))) << f;
  }
}

#if defined(KVX_TEST_HAVE_OPENCV)

TEST(BoxBlurOpenCv, MatchesBlurWithReplicatedBorders) {
  cv::setNumThreads(1);
  Proc p(32u << 20, 2);
  const int32_t w = 200, h = 150;
  PlaneImage s(p.env(), w, h, KVX_QNL_FORMAT_UINT8), d(p.env(), w, h, KVX_QNL_FORMAT_UINT8);
  imgops_test::paintSmooth(s, 0, w, h, 1, 5);
  cv::Mat m(h, w, CV_8UC1, s.plane(0).data());
  for (int32_t n = 1; n <= h; n += 2) {  // every odd size up to the smaller side
    ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &d.img, &s.img, n), KVX_QNL_OK);
    cv::Mat ref;
    cv::blur(m, ref, cv::Size(n, n), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    int worst = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        worst = std::max(worst, std::abs(int(d.plane(0)[y * w + x]) - int(ref.at<uint8_t>(y, x))));
    // Both passes round their mean, and the 8-bit road keeps floor(2^k / n) where its bias
    // stays below a step: at most 2 from a mean rounded once.
    EXPECT_LE(worst, 2) << n;
  }
}

#endif

}  // namespace

// The 8-bit planes against OpenCV's bilinear resize (same mapping of output centres onto source
// centres, its own fixed-point weights): within one level everywhere on natural images. The
// halving of an odd extent samples 2x2 blocks rather than the scaled centres, so it is checked
// against the 2x2 mean instead (resize_test).
#include <gtest/gtest.h>

#include <cmath>

#include "imageproc/resize.h"
#include "resize_fixture.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using resize_test::PlaneImage;
using resize_test::TestEnv;

#if defined(KVX_TEST_HAVE_OPENCV)

// A smooth scene with texture and a little noise, channel c shifted in phase.
void paint(std::vector<uint8_t>& v, int w, int h, int channels, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        double s =
            128 + 70 * std::sin(x * 0.07 + y * 0.05 + c) + 40 * std::cos(x * 0.013 - y * 0.11);
        v[(size_t(y) * w + x) * channels + c] =
            uint8_t(std::lround(std::min(255.0, std::max(0.0, s + int(rng() % 7) - 3))));
      }
}

int maxDiff(const std::vector<uint8_t>& ours, const cv::Mat& ref) {
  int worst = 0;
  const uint8_t* r = ref.ptr<uint8_t>(0);
  for (size_t i = 0; i < ours.size(); ++i)
    worst = std::max(worst, std::abs(int(ours[i]) - int(r[i])));
  return worst;
}

struct Size4 {
  int sw, sh, dw, dh;
};
const Size4 kSizes[] = {{640, 480, 320, 240}, {639, 479, 321, 241}, {160, 120, 427, 311},
                        {300, 200, 199, 133}, {192, 108, 128, 72},  {16, 12, 40, 30},
                        {384, 216, 192, 108}, {97, 61, 300, 250},   {500, 300, 101, 77}};

TEST(ResizeOpenCv, Uint8PlanesWithinOneLevel) {
  cv::setNumThreads(1);
  TestEnv te(8 << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  for (const Size4& s : kSizes) {
    PlaneImage src(&te.env, s.sw, s.sh, KVX_QNL_FORMAT_UINT8),
        dst(&te.env, s.dw, s.dh, KVX_QNL_FORMAT_UINT8);
    paint(src.plane(0), s.sw, s.sh, 1, s.sw);
    ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
    cv::Mat in(s.sh, s.sw, CV_8UC1, src.plane(0).data()), out;
    cv::resize(in, out, cv::Size(s.dw, s.dh), 0, 0, cv::INTER_LINEAR);
    EXPECT_LE(maxDiff(dst.extent(0), out), 1)
        << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
  }
}

// Luma and both chroma layouts of the 8-bit 4:2:0 formats, chroma compared as its own plane.
TEST(ResizeOpenCv, Yuv420PlanesWithinOneLevel) {
  cv::setNumThreads(1);
  TestEnv te(8 << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  for (ImageFormat f : {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR}) {
    for (const Size4& s : kSizes) {
      PlaneImage src(&te.env, s.sw, s.sh, f), dst(&te.env, s.dw, s.dh, f);
      const int ch = f == KVX_QNL_FORMAT_YUV420_PLANAR ? 1 : 2;
      const int csw = (s.sw + 1) / 2, csh = (s.sh + 1) / 2, cdw = (s.dw + 1) / 2,
                cdh = (s.dh + 1) / 2;
      // Minimum pitches: the luma pitch is the width rounded up to even.
      std::vector<uint8_t> luma(size_t(s.sw) * s.sh);
      paint(luma, s.sw, s.sh, 1, 1);
      for (int y = 0; y < s.sh; ++y)
        std::copy(luma.begin() + y * s.sw, luma.begin() + (y + 1) * s.sw,
                  src.plane(0).begin() + y * src.pitch[0]);
      for (int k = 1; k < src.n; ++k) paint(src.plane(k), csw, csh, ch, 10 + k);
      ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
      cv::Mat in(s.sh, s.sw, CV_8UC1, luma.data()), out;
      cv::resize(in, out, cv::Size(s.dw, s.dh), 0, 0, cv::INTER_LINEAR);
      EXPECT_LE(maxDiff(dst.extent(0), out), 1) << f << " luma " << s.sw << " -> " << s.dw;
      for (int k = 1; k < src.n; ++k) {
        cv::Mat cin(csh, csw, ch == 1 ? CV_8UC1 : CV_8UC2, src.plane(k).data()), cout;
        cv::resize(cin, cout, cv::Size(cdw, cdh), 0, 0, cv::INTER_LINEAR);
        EXPECT_LE(maxDiff(dst.extent(k), cout), 1) << f << " chroma " << s.sw << " -> " << s.dw;
      }
    }
  }
}

#else

TEST(ResizeOpenCv, NeedsOpenCv) { GTEST_SKIP() << "OpenCV is a host-only test dependency"; }

#endif

}  // namespace

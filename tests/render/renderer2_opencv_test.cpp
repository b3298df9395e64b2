// Rendered luma against OpenCV's bilinear remapping through the homography: within a few levels
// on a smooth image, for homographies of the kind the stabiliser produces (host only).
#include <gtest/gtest.h>

#include <cmath>

#include "render/renderer2.h"
#include "render_fixture.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using render_test::RendererBox;
using render_test::TestImage;

#if defined(KVX_TEST_HAVE_OPENCV)

// A rotation in radians with uniform scale, a shift in pixels, and px, the weight of x in the
// homography's denominator. With px = -2e-5 the divisor at x = 319 is about 0.9936.
struct Warp {
  double angle, scale, tx, ty, px;
};

TEST(Renderer2OpenCv, HomographyWarpWithinThreeLevels) {
  const Warp warps[] = {{0.0, 1.0, 3.25, -2.5, 0.0},   {0.02, 1.01, 5.0, 4.0, 0.0},
                        {-0.05, 0.97, 20.0, -9.0, 1e-5}, {0.01, 1.05, -7.5, 12.0, -2e-5},
                        {0.1, 1.0, 30.0, -40.0, 0.0}};
  const int w = 320, h = 192;
  for (ImageFormat f : {ImageFormat(27), ImageFormat(60), ImageFormat(26)}) {
    TestImage src(w, h, f);
    // Values stay within 128 ± 110, that is 18 to 238, so the cast cannot wrap and no source
    // sample is 0, which leaves 0 free to mean "not drawn".
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        src.img.p0[y * src.img.pitch0 + x] =
            uint8_t(128.0 + 90.0 * std::sin(x / 9.0) * std::cos(y / 11.0) + 20.0 * std::sin((x + y) / 23.0));
    // Wraps the luma plane without copying it, so src must outlive srcMat.
    cv::Mat srcMat(h, w, CV_8UC1, src.img.p0, size_t(src.img.pitch0));
    for (const Warp& wp : warps) {
      // Format 26 refuses mode 2, and on format 27 that mode takes the nearest luma, which is no
      // match for a bilinear reference.
      for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "format " << f << " angle " << wp.angle << " mode " << mode);
        Mvec8Real H;
        kvx_qnl_Mvec8Real_setIdentity(&H);
        double c = std::cos(wp.angle) * wp.scale, s = std::sin(wp.angle) * wp.scale;
        H.h00 = c;
        H.h01 = -s;
        H.h02 = wp.tx;
        H.h10 = s;
        H.h11 = c;
        H.h12 = wp.ty;
        H.h20 = wp.px;
        TestImage dst(w, h, f);
        dst.fill(0);
        RendererBox rb;
        kvx_qnl_Renderer2_setMode(rb.get(), mode);
        ASSERT_EQ(kvx_qnl_Renderer2_renderWithMvec8Real(rb.get(), &dst.img, &src.img, &H), KVX_QNL_OK);
        cv::Mat mapX(h, w, CV_32FC1), mapY(h, w, CV_32FC1);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            double W = H.h20 * x + H.h21 * y + H.h22;
            // H maps destination to source, the direction cv::remap expects, so no inverse is
            // taken.
            mapX.at<float>(y, x) = float((H.h00 * x + H.h01 * y + H.h02) / W);
            mapY.at<float>(y, x) = float((H.h10 * x + H.h11 * y + H.h12) / W);
          }
        }
        cv::Mat ref;
        cv::remap(srcMat, ref, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        int worst = 0, compared = 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            double W = H.h20 * x + H.h21 * y + H.h22;
            double sx = (H.h00 * x + H.h01 * y + H.h02) / W, sy = (H.h10 * x + H.h11 * y + H.h12) / W;
            // Cells partly outside the source are not drawn: compare drawn pixels well inside.
            if (sx < 2 || sy < 2 || sx > w - 3 || sy > h - 3) continue;
            // Skips pixels still holding the zero fill, since undrawn cells say nothing about
            // sampling accuracy.
            if (dst.luma(x, y) == 0) continue;
            int d = std::abs(int(dst.luma(x, y)) - int(ref.at<uint8_t>(y, x)));
            worst = std::max(worst, d);
            ++compared;
          }
        }
        // At least 20481 of the 61440 pixels must be compared; otherwise a blank render would pass
        // with worst still 0.
        EXPECT_GT(compared, w * h / 3);
        // The image changes by at most about 11 levels per pixel, so a sixteenth of a pixel costs
        // under one level.
        EXPECT_LE(worst, 3);
      }
    }
  }
}

#else

// Keeps the suite visible as skipped in builds without OpenCV.
TEST(Renderer2OpenCv, SkippedWithoutOpenCv) { GTEST_SKIP() << "OpenCV is a host-only reference"; }

#endif

}  // namespace

// The 3x3 maximum filter against OpenCV's dilation with a 3x3 rectangle and replicated borders
// (the clamp rule), on 8-bit, 3-channel, 16-bit and float images, in place and out of place.
#include <gtest/gtest.h>

#include "filter3x3_fixture.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace f3_test;

#if defined(KVX_TEST_HAVE_OPENCV)

struct Type {
  ImageFormat f;
  int cv;
};
const Type kTypes[] = {{KVX_QNL_FORMAT_UINT8, CV_8UC1},
                       {KVX_QNL_FORMAT_RGB888, CV_8UC3},
                       {KVX_QNL_FORMAT_UINT16, CV_16UC1},
                       {KVX_QNL_FORMAT_FLOAT, CV_32FC1}};

TEST(FilterMax3x3OpenCv, EqualsDilateWithReplicatedBorder) {
  cv::setNumThreads(1);
  TestEnv te(16u << 20);
  ImageProc2 ip;
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (const Type& t : kTypes)
    for (int32_t w : {1, 2, 7, 64, 333})
      for (int32_t h : {1, 2, 5, 120})
        for (bool inPlace : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << t.f << " " << w << "x" << h << " in place " << inPlace);
          TestImage src(&te.env, w, h, t.f, 16), dst(&te.env, w, h, t.f);
          src.randomize(uint32_t(w * h + t.f));
          if (t.f == KVX_QNL_FORMAT_FLOAT) randomFloats(src, uint32_t(w + h));
          cv::Mat in(h, w, t.cv, src.plane(0).data(), size_t(src.pitch[0])), ref;
          cv::dilate(in, ref, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
          TestImage& out = inPlace ? src : dst;
          ASSERT_EQ(kvx_qnl_ImageProc2_filterMax3x3(&ip, &out.img, &src.img), KVX_QNL_OK);
          const size_t len = ref.elemSize() * size_t(w);
          for (int32_t y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(out.row(y), ref.ptr(y), len), 0) << "row " << y;
        }
}

#else

TEST(FilterMax3x3OpenCv, EqualsDilateWithReplicatedBorder) { GTEST_SKIP() << "host only"; }

#endif

}  // namespace

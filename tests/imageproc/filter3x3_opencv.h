// OpenCV's dilation and erosion with a 3x3 rectangle and replicated borders (the clamp rule) as the
// independent reference of the 3x3 rank filters, on 8-bit, 3-channel, 16-bit and float images, in
// place and out of place. Host builds only (KVX_TEST_HAVE_OPENCV).
#ifndef KVX_QNL_TESTS_IMAGEPROC_FILTER3X3_OPENCV_H
#define KVX_QNL_TESTS_IMAGEPROC_FILTER3X3_OPENCV_H

#include "filter3x3_fixture.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>

namespace f3_test {

inline void checkAgainstOpenCv(FilterFn filter, Rank rank) {
  struct Type {
    ImageFormat f;
    int cv;
  } const kTypes[] = {{KVX_QNL_FORMAT_UINT8, CV_8UC1},
                      {KVX_QNL_FORMAT_RGB888, CV_8UC3},
                      {KVX_QNL_FORMAT_UINT16, CV_16UC1},
                      {KVX_QNL_FORMAT_FLOAT, CV_32FC1}};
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
          if (rank == kMax)
            cv::dilate(in, ref, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
          else
            cv::erode(in, ref, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
          TestImage& out = inPlace ? src : dst;
          ASSERT_EQ(filter(&ip, &out.img, &src.img), KVX_QNL_OK);
          const size_t len = ref.elemSize() * size_t(w);
          for (int32_t y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(out.row(y), ref.ptr(y), len), 0) << "row " << y;
        }
}

}  // namespace f3_test

#endif
#endif

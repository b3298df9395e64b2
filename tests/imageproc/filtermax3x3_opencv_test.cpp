// The 3x3 maximum filter against OpenCV's dilation with a 3x3 rectangle and replicated borders.
#include <gtest/gtest.h>

#include "filter3x3_opencv.h"
#include "imageproc/filtermax3x3.h"

namespace {

#if defined(KVX_TEST_HAVE_OPENCV)
TEST(FilterMax3x3OpenCv, EqualsDilateWithReplicatedBorder) {
  f3_test::checkAgainstOpenCv(kvx_qnl_ImageProc2_filterMax3x3, f3_test::kMax);
}
#else
TEST(FilterMax3x3OpenCv, EqualsDilateWithReplicatedBorder) { GTEST_SKIP() << "host only"; }
#endif

}  // namespace

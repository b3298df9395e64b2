// The 3x3 minimum filter against OpenCV's erosion with a 3x3 rectangle and replicated borders.
#include <gtest/gtest.h>

#include "filter3x3_opencv.h"
#include "imageproc/filtermin3x3.h"

namespace {

#if defined(KVX_TEST_HAVE_OPENCV)
TEST(FilterMin3x3OpenCv, EqualsErodeWithReplicatedBorder) {
  f3_test::checkAgainstOpenCv(kvx_qnl_ImageProc2_filterMin3x3, f3_test::kMin);
}
#else
TEST(FilterMin3x3OpenCv, EqualsErodeWithReplicatedBorder) { GTEST_SKIP() << "host only"; }
#endif

}  // namespace

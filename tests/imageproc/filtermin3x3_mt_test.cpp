// The 3x3 minimum filter on Pel workers: the bytes do not depend on the worker count or on the form
// (in place, out of place), and an in-place call stays within the size query however many workers
// the Pel has.
#include <gtest/gtest.h>

#include "filter3x3_pel_fixture.h"
#include "imageproc/filtermin3x3.h"

namespace {

using namespace f3_test;

TEST(FilterMin3x3Pel, SameBytesWithoutPelAndOnOneOrFourWorkersInEitherForm) {
  checkSameBytesOnAnyWorkers(kvx_qnl_ImageProc2_filterMin3x3);
}

TEST(FilterMin3x3Pel, MoreWorkersThanProcessorsStayWithinTheSizeQuery) {
  checkMoreWorkersThanProcessors(kvx_qnl_ImageProc2_filterMin3x3);
}

// The luma of a YUV image filtered in place into a UINT8 record over its plane 0 by the variant
// entries: the same bytes on four workers as without a Pel.
TEST(FilterMin3x3Pel, LumaIntoUint8InPlaceOnFourWorkers) {
  StartedPel four(4);
  struct V {
    ImageFormat src;
    FilterFn entry;
  } const kVariants[] = {
      {KVX_QNL_FORMAT_YUV422_YUYV, kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuyv},
      {KVX_QNL_FORMAT_YUV444_UYV, kvx_qnl_ImageProc2_filterMin3x3_uint8FromYuv444Uyv}};
  for (const V& v : kVariants) {
    std::vector<uint8_t> out[2];
    for (int k = 0; k < 2; ++k) {
      TestEnv te(4u << 20);
      ImageProc2 ip;
      ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_ImageProc2_setPel(&ip, k ? four.pel : nullptr), KVX_QNL_OK);
      TestImage t(&te.env, 45, 19, v.src, 4);
      t.randomize(v.src);
      Image y8;
      kvx_qnl_construct_Image(&y8, nullptr);
      ImagePlanes1 pl = {t.plane(0).data(), t.pitch[0]};
      ASSERT_EQ(kvx_qnl_Image_initWithPitch(&y8, 45, 19, &pl, KVX_QNL_FORMAT_UINT8), KVX_QNL_OK);
      ASSERT_EQ(v.entry(&ip, &y8, &t.img), KVX_QNL_OK);
      EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
      out[k] = t.plane(0);
      kvx_qnl_destruct_Image(&y8);
    }
    EXPECT_EQ(out[1], out[0]) << v.src;
  }
}

}  // namespace

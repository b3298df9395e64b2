/*
 * Checks the life cycle of an ImageProc2 object and the queries that tell a caller how much heap
 * an operation needs. One object is taken through construct, setPel, init, recycle and destruct,
 * and its env and pel fields are inspected between the steps. The single queries are compared with
 * formulas written out from the image size and the worker count. The combined query is then
 * compared with the largest of the selected single queries plus 1024, so its expectations build on
 * those.
 */
#include "imageproc/imageproc2.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/sysutil.h"
#include "image/imageformat.h"
#include "imageproc/resize.h"

namespace {

TEST(ImageProc2, Lifecycle) {
  Env env;
  // Both fields start as junk that is not null, so the checks can tell whether construct wrote
  // them. The pointers are only compared, never followed.
  ImageProc2 ip = {reinterpret_cast<Env*>(8), reinterpret_cast<Pel*>(8)};
  EXPECT_EQ(kvx_qnl_construct_ImageProc2(nullptr, &env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_ImageProc2(&ip, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(ip.env, reinterpret_cast<Env*>(8));  // untouched
  ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &env), KVX_QNL_OK);
  EXPECT_EQ(ip.env, &env);
  EXPECT_EQ(ip.pel, nullptr);
  // Not a real Pel, just a recognisable address; the test relies on the calls below storing or
  // clearing it without using it.
  Pel* pel = reinterpret_cast<Pel*>(&env);
  EXPECT_EQ(kvx_qnl_ImageProc2_setPel(&ip, pel), KVX_QNL_OK);
  EXPECT_EQ(ip.pel, pel);
  EXPECT_EQ(kvx_qnl_ImageProc2_init(&ip), KVX_QNL_OK);
  // Recycling drops the Pel but keeps the Env, so the object stays constructed; only destruct
  // clears env.
  EXPECT_EQ(kvx_qnl_ImageProc2_recycle(&ip), KVX_QNL_OK);
  EXPECT_EQ(ip.pel, nullptr);
  EXPECT_EQ(ip.env, &env);
  EXPECT_EQ(kvx_qnl_ImageProc2_setPel(&ip, nullptr), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_ImageProc2(&ip), KVX_QNL_OK);
  EXPECT_EQ(ip.env, nullptr);
  for (auto f : {kvx_qnl_destruct_ImageProc2, kvx_qnl_ImageProc2_init, kvx_qnl_ImageProc2_recycle})
    EXPECT_EQ(f(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_setPel(nullptr, pel), KVX_QNL_ERROR_ARGUMENT);
}

int32_t total(int32_t w, int32_t h, ImageFormat f) {
  return kvx_qnl_Image_getSize(w, h, f, KVX_QNL_SIZE_TOTAL);
}

// The per-operation budgets, written out from their formulas for one size.
TEST(ImageProc2, OperationQueries) {
  // The worker count is taken from the library, because several budgets grow with it and a fixed
  // number would not hold everywhere.
  const int32_t w = 640, h = 480, n = kvx_imageproc2_scratchWorkers();
  const int32_t resize = 32 * w * n + 2048;
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForConvolution(w, h), 640 * w + 1024);
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForBoxBlur(w, h), total(w, h, 65) + 1024);
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForAverageShrink(w, h),
            resize + 1024 + total(w, h, 61));
  const int32_t gauss = std::max({total(w, h, 61), 640 * w + 1024}) + 1024;
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForGaussBlur(w, h), gauss);
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForPgaussBlur(w, h),
            2 * total(w, h, 69) + std::max(resize, gauss));
  // FLOAT and INT32 (4 bytes a pixel) are the widest of the 3x3 formats; height is unused.
  const int32_t f3 = 4 * w * 2 * n + 4 * w * 3 * n;
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(w, h), f3);
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(w, 1), f3);
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(0, h), 0);
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(-5, h), 0);
}

TEST(ImageProc2, CombinedQueryTakesTheLargestSelected) {
  const int32_t w = 320, h = 200;
  struct Case {
    // Each bit selects an operation. Bit 32 and the bits from 128 up add nothing, so the base of
    // 1024 remains; bit 64 covers both resizing and the averaging shrink and takes the larger.
    uint32_t flags;
    int32_t expect;
  } cases[] = {
      {0, 1024},
      {32, 1024},
      {0xFFFFFF80u, 1024},
      {1, kvx_qnl_ImageProc2_getBufferSizeForBoxBlur(w, h) + 1024},
      {2, kvx_qnl_ImageProc2_getBufferSizeForConvolution(w, h) + 1024},
      {4, kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(w, h) + 1024},
      {8, kvx_qnl_ImageProc2_getBufferSizeForGaussBlur(w, h) + 1024},
      {16, kvx_qnl_ImageProc2_getBufferSizeForPgaussBlur(w, h) + 1024},
      {64, std::max(kvx_qnl_ImageProc2_getBufferSizeForResizeImage(w, h),
                    kvx_qnl_ImageProc2_getBufferSizeForAverageShrink(w, h)) +
               1024},
      {1 | 2, std::max(kvx_qnl_ImageProc2_getBufferSizeForBoxBlur(w, h),
                       kvx_qnl_ImageProc2_getBufferSizeForConvolution(w, h)) +
                  1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSize(w, h, c.flags), c.expect) << c.flags;
  // Negative query results never lower the total.
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSize(-100, h, 2), 1024);
  // Sizes saturate instead of wrapping.
  EXPECT_EQ(kvx_qnl_ImageProc2_getBufferSize(INT32_MAX, 1, 64), INT32_MAX);
}

}  // namespace

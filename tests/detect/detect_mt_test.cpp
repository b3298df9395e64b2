// The detector's image kernels on Pel workers: the downscaler's bands and the extraction's
// chained jobs give the same bytes and the same points as inline runs.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/detshrink.h"
#include "detect/featpnt.h"
#include "detect_fixture.h"

namespace {

using detect_test::Img;

// One shrinker gets no Pel and the other runs on workers, with the rest of their setup identical.
// The size makes uneven bands likely: 641 is a multiple of none of the ratios, and 483 only of 3.
TEST(DetectThreads, DownscalerBandsMatchInline) {
  HeapEnv he{16u << 20};
  Img s(&he.env, 641, 483);
  s.scene(17);
  for (int32_t workers : {2, 4, 7}) {
    // One Pel serves all six ratios of a worker count, and it outlives the shrinkers that were
    // given it.
    auto pel = detect_test::makePel(workers);
    for (int32_t ratio : {2, 3, 4, 5, 8, 12}) {
      MvecDetectMulti2_Shrink a, b;
      kvx_qnl_construct_MvecDetectMulti2_Shrink(&a, &he.env);
      kvx_qnl_construct_MvecDetectMulti2_Shrink(&b, &he.env);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_init(&a, 641, 483, ratio), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_init(&b, 641, 483, ratio), KVX_QNL_OK);
      kvx_qnl_MvecDetectMulti2_Shrink_setPel(&b, pel->pel);
      // Both outputs are constructed without a size, so shrink sizes them, and sameAs compares the
      // sizes before the pixels.
      Img da(&he.env), db(&he.env);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink(&a, &da.im, &s.im), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Shrink_shrink(&b, &db.im, &s.im), KVX_QNL_OK);
      EXPECT_TRUE(da.sameAs(db)) << workers << " workers, ratio " << ratio;
      kvx_qnl_destruct_MvecDetectMulti2_Shrink(&a);
      kvx_qnl_destruct_MvecDetectMulti2_Shrink(&b);
    }
  }
}

TEST(DetectThreads, ExtractionJobsMatchInline) {
  HeapEnv he{32u << 20};
  Img s(&he.env, 640, 480);  // 5 response items
  s.scene(23);
  FeatPntList ref, got;
  ASSERT_EQ(kvx_qnl_construct_FeatPntList(&ref, 256, &he.env), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_construct_FeatPntList(&got, 256, &he.env), KVX_QNL_OK);
  for (int32_t adaptive = 0; adaptive <= 1; ++adaptive) {
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_calcFeatPntList(&ref, &s.im, 200, 9, adaptive, 16384, 4),
              KVX_QNL_OK);
    // A floor on the point count, since two empty lists would compare equal.
    ASSERT_GT(ref.count, 50);
    for (int32_t workers : {2, 4}) {
      auto pel = detect_test::makePel(workers);
      FeatPntExtraction ex = {};
      ex.list = &got;
      ex.image = &s.im;
      ex.maxFeatPntsNum = 200;
      ex.border = 9;
      ex.adaptive = adaptive;
      ex.sensitivity = 16384;
      ex.window = 4;
      uint32_t done = 0, ev[2] = {0, 0};
      // The call hands back three events, and the list in ex is read only after the wait on done.
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_calcFeatPntListWithPel(&ex, pel->pel, 0, nullptr, &done, ev),
                KVX_QNL_OK);
      ASSERT_NE(done, 0u);
      EXPECT_EQ(kvx_qnl_Pel_waitForEvents(pel->pel, 1, &done), KVX_QNL_OK);
      // Starts at 1 so that the zero expected below must have been written by getEventInfo.
      uint32_t result = 1;
      EXPECT_EQ(kvx_qnl_Pel_getEventInfo(pel->pel, done, 0, &result), KVX_QNL_OK);
      EXPECT_EQ(result, 0u);
      for (uint32_t e : {ev[0], ev[1], done}) kvx_qnl_Pel_releaseEvent(pel->pel, e);
      // The count has to match before the loop, which indexes both lists up to ref.count. The byte
      // comparison also demands the same order of points.
      ASSERT_EQ(got.count, ref.count);
      bool same = true;
      for (int32_t k = 0; k < ref.count; ++k)
        same &= std::memcmp(&got.entries[k], &ref.entries[k], sizeof(FeatPnt)) == 0;
      EXPECT_TRUE(same) << workers << " workers, adaptive " << adaptive;
      EXPECT_EQ(ex.featImage.p0, nullptr);
    }
  }
  kvx_qnl_destruct_FeatPntList(&ref);
  kvx_qnl_destruct_FeatPntList(&got);
}

}  // namespace

// Every form of the guided filter gives the same bytes with a null Pel, one worker and four, and
// a filter can run again and again on its workers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "denoise/guidedfilter.h"
#include "denoise_fixture.h"

namespace {

using denoise_test::PelRig;
using denoise_test::Plane;
using denoise_test::TestEnv;

// Runs five ways of calling the guided filter on random images and compares their output across
// worker counts. filterOnce builds a filter on a heap of its own, hands it the given Pel and
// returns the destination bytes. The test takes the null Pel result as the reference and repeats
// the run on rigs of one and four workers, with and without a rectangle.
typedef KvxResult (*ExecFn)(GuidedFilter*, Image*, Image*, float, float, int32_t);

KvxResult stepsApart(GuidedFilter* gf, Image* dst, Image* src, float e1, float e2, int32_t w) {
  KvxResult r = kvx_qnl_GuidedFilter_execute_first_step(gf, dst, src, e1, e2, w);
  return r != KVX_QNL_OK ? r : kvx_qnl_GuidedFilter_execute_second_step(gf, dst, src, e1, e2, w);
}

const ExecFn kForms[] = {kvx_qnl_GuidedFilter_execute_two_step_lite, kvx_qnl_GuidedFilter_execute,
                         kvx_qnl_GuidedFilter_execute_square, kvx_qnl_GuidedFilter_execute_two_step,
                         stepsApart};

// The same filter runs three times on an unchanged source and the bytes of the last round are
// returned, so state left over from an earlier round would show as a difference from the
// reference.
std::vector<uint8_t> filterOnce(Pel* pel, Plane& src, int s, int window, const Rectangle* rect,
                                ExecFn fn) {
  TestEnv te(size_t(4) << 20);
  GuidedFilter gf;
  EXPECT_EQ(kvx_qnl_construct_GuidedFilter(&gf, &te.env), KVX_QNL_OK);
  GuidedFilterParam p = {0, s};
  EXPECT_EQ(kvx_qnl_GuidedFilter_init(&gf, src.w, src.h, &p), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilter_setPel(&gf, pel), KVX_QNL_OK);
  if (rect != nullptr) {
    EXPECT_EQ(kvx_qnl_GuidedFilter_setRect(&gf, rect), KVX_QNL_OK);
  }
  // The plane starts at zero, so pixels that a rectangle leaves unwritten compare equal between
  // runs.
  Plane dst(src.w, src.h, KVX_QNL_FORMAT_UINT8);
  for (int round = 0; round < 3; ++round)
    EXPECT_EQ(fn(&gf, &dst.img, &src.img, 250.0f, 50.0f, window), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_GuidedFilter(&gf), KVX_QNL_OK);
  return dst.bytes();
}

TEST(GuidedFilterWorkers, BytesDoNotDependOnTheWorkerCount) {
  struct { int w, h, s, window; } cases[] = {
      {160, 90, 2, 65}, {75, 53, 1, 41}, {33, 130, 2, 101}, {41, 27, 0, 17}};
  // For the 41x27 and 33x130 cases this reaches past the image, which covers clipping as well.
  const Rectangle rect = {10, 6, 70, 50};
  for (auto& c : cases) {
    std::mt19937 g(c.w);
    Plane src(c.w, c.h, KVX_QNL_FORMAT_UINT8);
    src.fillRandom(g, 255);
    for (size_t form = 0; form < sizeof(kForms) / sizeof(kForms[0]); ++form) {
      if (c.s == 0 && form == 0) continue;  // the lite form needs blocks
      for (const Rectangle* r : {static_cast<const Rectangle*>(nullptr), &rect}) {
        std::vector<uint8_t> ref = filterOnce(nullptr, src, c.s, c.window, r, kForms[form]);
        for (int workers : {1, 4}) {
          PelRig rig(workers);
          EXPECT_EQ(filterOnce(rig.pel(), src, c.s, c.window, r, kForms[form]), ref)
              << c.w << " form " << form << " workers " << workers;
        }
      }
    }
  }
}

}  // namespace

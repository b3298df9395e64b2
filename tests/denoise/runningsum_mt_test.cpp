// The running sums and box blurs give the same bytes with a null Pel, one worker and four.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "denoise/runningsum.h"
#include "denoise_fixture.h"

namespace {

using denoise_test::Plane;
using denoise_test::PelRig;

const ImageFormat U8 = KVX_QNL_FORMAT_UINT8, U16 = KVX_QNL_FORMAT_UINT16,
                  I32 = KVX_QNL_FORMAT_INT32;

// Every kernel of the module on one source, all outputs concatenated.
std::vector<uint8_t> runAll(Pel* pel, Plane& s8, Plane& s16) {
  int w = s8.w, h = s8.h;
  std::vector<uint8_t> out;
  // Copies a plane's bytes at once, because a and b are the destinations of more than one call and
  // a later call overwrites them.
  auto keep = [&](Plane& p) {
    auto b = p.bytes();
    out.insert(out.end(), b.begin(), b.end());
  };
  Plane a(w, h, U16), b(w, h, I32), c(w, h, U16), t(w, h, I32), t16(w, h, U16);
  EXPECT_EQ(kvx_qnl_sum_hori(&a.img, &s8.img, 3, pel), KVX_QNL_OK);
  keep(a);
  EXPECT_EQ(kvx_qnl_sum_vert(&a.img, &s8.img, 5, pel), KVX_QNL_OK);
  keep(a);
  EXPECT_EQ(kvx_qnl_sum_vert(&b.img, &s16.img, 4, pel), KVX_QNL_OK);
  keep(b);
  // The source here is a, which by now holds the radius 5 column sums of s8, so a difference in
  // that call can carry into c as well.
  EXPECT_EQ(kvx_qnl_sum_vert(&c.img, &a.img, 2, pel), KVX_QNL_OK);
  keep(c);
  EXPECT_EQ(kvx_qnl_sum_sqre(&b.img, &s8.img, &t.img, 6, pel), KVX_QNL_OK);
  keep(b);
  Plane d8(w, h, U8), tmp8(w, h, U8), sc8(w, 1, U16);
  EXPECT_EQ(kvx_qnl_box_blur_u8(&d8.img, &s8.img, &tmp8.img, &sc8.img, 7, 9, pel), KVX_QNL_OK);
  keep(d8);
  Plane d16(w, h, U16), sc16(w, 1, I32);
  EXPECT_EQ(kvx_qnl_box_blur_u16(&d16.img, &s16.img, &t16.img, &sc16.img, 5, 11, pel), KVX_QNL_OK);
  keep(d16);
  return out;
}

TEST(RunningSumWorkers, BytesDoNotDependOnTheWorkerCount) {
  // 65 and 130 leave one and two columns over from a split into eights, and 7 is narrower than
  // eight.
  for (int w : {65, 130, 7}) {
    std::mt19937 g(w);
    Plane s8(w, 41, U8), s16(w, 41, U16);
    s8.fillRandom(g, 255);
    s16.fillRandom(g, 65535);
    // The null Pel run is the reference. Both sources are filled once per width, before it, so it
    // and the worker runs start from the same samples.
    std::vector<uint8_t> ref = runAll(nullptr, s8, s16);
    for (int workers : {1, 4}) {
      PelRig rig(workers);
      EXPECT_EQ(runAll(rig.pel(), s8, s16), ref) << w << " " << workers;
    }
  }
}

}  // namespace

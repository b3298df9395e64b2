// The chroma denoiser's tiles on Pel workers give the bytes of the same tiles run in order.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "denoise/hushgrain.h"
#include "denoise_fixture.h"

namespace {

using denoise_test::PelRig;
using denoise_test::TestEnv;

std::vector<uint8_t> reduce(Pel* pel, ImageFormat f, int w, int h, int level, uint32_t seed) {
  TestEnv te(size_t(1) << 22);
  Image img;
  kvx_qnl_construct_Image(&img, &te.env);
  EXPECT_EQ(kvx_qnl_Image_init(&img, w, h, nullptr, f), KVX_QNL_OK);
  int32_t total = kvx_qnl_Image_getSize(w, h, f, KVX_QNL_SIZE_TOTAL);
  std::mt19937 g(seed);
  std::normal_distribution<double> n(0, 2.0);
  for (int32_t i = 0; i < total; ++i) img.p0[i] = uint8_t(120 + (i % 97 > 40 ? 20 : 0) + n(g));
  Hushgrain hg;
  kvx_qnl_construct_Hushgrain(&hg, &te.env);
  EXPECT_EQ(kvx_qnl_Hushgrain_init(&hg), KVX_QNL_OK);
  hg.level = level;
  hg.pel = pel;
  EXPECT_EQ(kvx_qnl_Hushgrain_reduceNoise(&hg, &img), KVX_QNL_OK);
  std::vector<uint8_t> out(img.p0, img.p0 + total);
  kvx_qnl_destruct_Hushgrain(&hg);
  kvx_qnl_destruct_Image(&img);
  return out;
}

TEST(HushgrainWorkers, BytesDoNotDependOnTheWorkerCount) {
  struct { ImageFormat f; int w, h, level; } cases[] = {
      {KVX_QNL_FORMAT_YUV420_PLANAR, 320, 240, 4},      // tiles of 64 x 48: the wavefront
      {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 256, 200, 3},
      {KVX_QNL_FORMAT_YUV422_PLANAR, 300, 180, 2},
      {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 120, 90, 4},   // small tiles: one after another
  };
  for (auto& c : cases) {
    std::vector<uint8_t> ref = reduce(nullptr, c.f, c.w, c.h, c.level, 7);
    for (int workers : {1, 4}) {
      PelRig rig(workers);
      EXPECT_EQ(reduce(rig.pel(), c.f, c.w, c.h, c.level, 7), ref) << c.f << " " << workers;
    }
  }
}

}  // namespace

// The chroma denoiser's tiles on Pel workers and as strips on executors of one to four workers
// give the bytes of the same tiles run in order; a failing fork is reported after its wave.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/executor.h"
#include "denoise/hushgrain.h"
#include "denoise_fixture.h"

namespace {

using denoise_test::PelRig;
using denoise_test::TestEnv;

std::vector<uint8_t> reduce(Pel* pel, ImageFormat f, int w, int h, int level, uint32_t seed,
                            ParallelExecutor* ex = nullptr, KvxResult expect = KVX_QNL_OK) {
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
  hg.executor = ex;
  EXPECT_EQ(kvx_qnl_Hushgrain_reduceNoise(&hg, &img), expect);
  std::vector<uint8_t> out(img.p0, img.p0 + total);
  kvx_qnl_destruct_Hushgrain(&hg);
  kvx_qnl_destruct_Image(&img);
  return out;
}

struct Case {
  ImageFormat f;
  int w, h, level;
};
const Case kCases[] = {
    {KVX_QNL_FORMAT_YUV420_PLANAR, 320, 240, 4},      // tiles of 64 x 48: the wavefront
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 256, 200, 3},
    {KVX_QNL_FORMAT_YUV422_PLANAR, 300, 180, 2},
    {KVX_QNL_FORMAT_YUV420_PLANAR, 176, 176, 1},      // tiles of 32: the smallest of the waves
    {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 120, 90, 4},   // small tiles: one after another
};

// An executor of `threads` workers of its own (0: the joining caller runs every strip).
struct ExecutorRig {
  ExecutorRig(int32_t threads, int32_t queue) : te(size_t(1) << 20) {
    EXPECT_EQ(kvx_qnl_construct_ParallelExecutor(&ex, &te.env), KVX_QNL_OK);
    ex.threadCount = threads;
    ex.callerParticipates = threads == 0;
    EXPECT_EQ(kvx_qnl_ParallelExecutor_init(&ex, threads > 0 ? threads : 1, queue), KVX_QNL_OK);
  }
  ~ExecutorRig() {
    EXPECT_EQ(kvx_qnl_ParallelExecutor_getNumberOfTasks(&ex), 0);  // every fork was joined
    EXPECT_EQ(kvx_qnl_destruct_ParallelExecutor(&ex), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  }
  TestEnv te;
  ParallelExecutor ex;
};

TEST(HushgrainWorkers, ExecutorStripsGiveTheSerialTileBytes) {
  for (const Case& c : kCases) {
    std::vector<uint8_t> ref = reduce(nullptr, c.f, c.w, c.h, c.level, 9);
    for (int threads : {0, 1, 2, 3, 4}) {
      ExecutorRig rig(threads, 16);
      EXPECT_EQ(reduce(nullptr, c.f, c.w, c.h, c.level, 9, &rig.ex), ref)
          << c.f << " " << c.w << " threads " << threads;
    }
  }
}

TEST(HushgrainWorkers, AFailedForkIsReportedAfterItsWaveIsJoined) {
  // No worker and room for one strip: the second strip of the first wave of two is refused.
  ExecutorRig rig(0, 1);
  std::vector<uint8_t> ref = reduce(nullptr, KVX_QNL_FORMAT_YUV420_PLANAR, 320, 240, 1, 9);
  std::vector<uint8_t> out = reduce(nullptr, KVX_QNL_FORMAT_YUV420_PLANAR, 320, 240, 1, 9,
                                    &rig.ex, KVX_QNL_ERROR_STATE);
  EXPECT_NE(out, ref);
}

TEST(HushgrainWorkers, BytesDoNotDependOnTheWorkerCount) {
  for (auto& c : kCases) {
    std::vector<uint8_t> ref = reduce(nullptr, c.f, c.w, c.h, c.level, 7);
    for (int workers : {1, 4}) {
      PelRig rig(workers);
      EXPECT_EQ(reduce(rig.pel(), c.f, c.w, c.h, c.level, 7), ref) << c.f << " " << workers;
    }
  }
}

}  // namespace

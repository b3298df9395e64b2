// Resizing on Pel workers: the bytes do not depend on the worker count, and the scratch stays
// within the size query whatever the Pel's worker count.
#include <gtest/gtest.h>

#include <memory>

#include "base/pel.h"
#include "imageproc/resize.h"
#include "resize_fixture.h"

namespace {

using resize_test::PlaneImage;
using resize_test::TestEnv;

// A started Pel of `workers` workers (the caller included) with an Env of its own.
struct PelRig {
  explicit PelRig(int workers) : te(size_t(kvx_qnl_Pel_getBufferSize()) + 65536), pel(new Pel) {
    EXPECT_EQ(kvx_qnl_construct_Pel(pel.get(), &te.env), KVX_QNL_OK);
    pel->params.numWorkers = workers;
    EXPECT_EQ(kvx_qnl_Pel_init(pel.get()), KVX_QNL_OK);
  }
  ~PelRig() { EXPECT_EQ(kvx_qnl_destruct_Pel(pel.get()), KVX_QNL_OK); }
  TestEnv te;
  std::unique_ptr<Pel> pel;
};

struct Case {
  ImageFormat f;
  int sw, sh, dw, dh;
};
const Case kCases[] = {
    {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 97, 61, 160, 120},  // enlarge
    {KVX_QNL_FORMAT_YUV420_PLANAR, 161, 121, 64, 47},      // shrink
    {KVX_QNL_FORMAT_YUV420_PLANAR, 161, 121, 81, 60},      // halve, odd
    {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, 64, 48, 90, 70},
    {KVX_QNL_FORMAT_INT32, 50, 33, 31, 70},
    {KVX_QNL_FORMAT_UINT1616, 50, 33, 25, 17},  // halve
    {KVX_QNL_FORMAT_UINT8, 40, 3, 41, 200},     // more items than source rows
};

std::vector<std::vector<uint8_t>> run(Pel* pel, const Case& c) {
  TestEnv te;
  ImageProc2 ip;
  EXPECT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ImageProc2_setPel(&ip, pel), KVX_QNL_OK);
  PlaneImage src(&te.env, c.sw, c.sh, c.f), dst(&te.env, c.dw, c.dh, c.f);
  src.randomize(uint32_t(c.sw * 7 + c.f));
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  std::vector<std::vector<uint8_t>> out;
  for (int k = 0; k < dst.n; ++k) out.push_back(dst.extent(k));
  return out;
}

TEST(ResizePel, SameBytesWithoutPelAndOnOneOrFourWorkers) {
  PelRig one(1), four(4);
  for (const Case& c : kCases) {
    auto ref = run(nullptr, c);
    EXPECT_EQ(run(one.pel.get(), c), ref) << "format " << c.f << " " << c.sw << " -> " << c.dw;
    EXPECT_EQ(run(four.pel.get(), c), ref) << "format " << c.f << " " << c.sw << " -> " << c.dw;
  }
}

// The scratch query counts processors; a Pel may have more workers than that.
TEST(ResizePel, ScratchWithinTheQueryOnMoreWorkersThanProcessors) {
  const int workers = KVX_QNL_PEL_MAX_THREADS + 1;
  ASSERT_GT(workers, 0);
  PelRig rig(workers);
  ASSERT_EQ(kvx_qnl_Pel_getNumberOfWorkers(rig.pel.get()), workers);
  for (ImageFormat f : {KVX_QNL_FORMAT_INT32, KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR}) {
    TestEnv te(1 << 20);
    ImageProc2 ip;
    ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageProc2_setPel(&ip, rig.pel.get()), KVX_QNL_OK);
    PlaneImage src(&te.env, 100, 80, f), dst(&te.env, 150, 120, f);
    ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&ip, &dst.img, &src.img), KVX_QNL_OK);
    EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&te.env.heap),
              uint32_t(kvx_qnl_ImageProc2_getBufferSizeForResizeImage(150, 120)));
  }
}

}  // namespace

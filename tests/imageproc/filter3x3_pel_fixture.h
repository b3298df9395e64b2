// Shared rig of the threaded 3x3 rank filter tests: a started Pel, the cases, and the bytes a
// filter gives for a case with a given Pel in either form.
#ifndef KVX_QNL_TESTS_IMAGEPROC_FILTER3X3_PEL_FIXTURE_H
#define KVX_QNL_TESTS_IMAGEPROC_FILTER3X3_PEL_FIXTURE_H

#include <gtest/gtest.h>

#include "../base/pel_rig.h"
#include "base/pel.h"
#include "base/sysutil.h"
#include "filter3x3_fixture.h"

namespace f3_test {

// A started Pel of `workers` workers, the caller included.
struct StartedPel : PelRig {
  explicit StartedPel(int32_t workers) {
    PelOptions o;
    o.workers = workers;
    EXPECT_EQ(init(o), KVX_QNL_OK);
  }
};

struct Case {
  ImageFormat dst, src;
  int32_t w, h;
};
const Case kCases[] = {
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_UINT8, 37, 29},
    {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YUV420_PLANAR, 40, 3},  // fewer rows than workers
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, 21, 17},
    {KVX_QNL_FORMAT_YUV422_YUYV, KVX_QNL_FORMAT_YUV422_YUYV, 51, 23},
    {KVX_QNL_FORMAT_YUV422_UYVY, KVX_QNL_FORMAT_YUV422_UYVY, 34, 1},
    {KVX_QNL_FORMAT_YUV444_UVY, KVX_QNL_FORMAT_YUV444_UVY, 12, 10},
    {KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, 19, 31},
    {KVX_QNL_FORMAT_INT32, KVX_QNL_FORMAT_INT32, 8, 9},
    {KVX_QNL_FORMAT_FLOAT, KVX_QNL_FORMAT_FLOAT, 45, 14},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV422_YVYU, 50, 20},
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_YUV444_VYU, 13, 6},
};

// Plane 0 after filtering a seeded image in place (dst == src format) or into another image.
inline std::vector<uint8_t> runCase(FilterFn filter, Pel* pel, const Case& c, bool inPlace) {
  TestEnv te(4u << 20);
  ImageProc2 ip;
  EXPECT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ImageProc2_setPel(&ip, pel), KVX_QNL_OK);
  TestImage src(&te.env, c.w, c.h, c.src, 4), dst(&te.env, c.w, c.h, c.dst);
  src.randomize(uint32_t(c.w * 5 + c.h));
  if (c.src == KVX_QNL_FORMAT_FLOAT) randomFloats(src, 11);
  TestImage& out = inPlace ? src : dst;
  EXPECT_EQ(filter(&ip, &out.img, &src.img), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  return rows(out, layoutOf(c.dst).bytes);
}

// No Pel, one worker and four workers give the same bytes, in place and (where routed) out of
// place.
inline void checkSameBytesOnAnyWorkers(FilterFn filter) {
  StartedPel one(1), four(4);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.dst << " <- " << c.src << " " << c.w << "x" << c.h);
    const bool both = c.dst == c.src && (c.dst == 2 || c.dst == 60 || c.dst >= 61);
    const bool inPlace = c.dst == c.src;
    auto ref = runCase(filter, nullptr, c, inPlace);
    EXPECT_EQ(runCase(filter, one.pel, c, inPlace), ref);
    EXPECT_EQ(runCase(filter, four.pel, c, inPlace), ref);
    if (both) {
      EXPECT_EQ(runCase(filter, nullptr, c, false), ref);
      EXPECT_EQ(runCase(filter, four.pel, c, false), ref);
    }
  }
}

// More workers than processors: the bands stay within the scratch that the size query reports
// (sized by the processor count), and the result is the same.
inline void checkMoreWorkersThanProcessors(FilterFn filter) {
  const int32_t cpus = kvx_qnl_Syscall_getNumberOfProcessors(nullptr);
  if (cpus >= KVX_QNL_PEL_MAX_WORKERS) GTEST_SKIP() << "no Pel larger than the processor count";
  StartedPel many(KVX_QNL_PEL_MAX_WORKERS);
  const int32_t w = 640, h = 96;
  const uint32_t size = uint32_t(kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(w, h)) + 256;
  std::vector<uint8_t> buf(size);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.data(), size), KVX_QNL_OK);
  TestEnv images(2u << 20);
  for (ImageFormat f : {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_FLOAT, KVX_QNL_FORMAT_RGB888}) {
    TestImage t(&images.env, w, h, f), ref(&images.env, w, h, f);
    t.randomize(f);
    if (f == KVX_QNL_FORMAT_FLOAT) randomFloats(t, 2);
    ImageProc2 ip;
    ASSERT_EQ(kvx_qnl_construct_ImageProc2(&ip, &env), KVX_QNL_OK);
    ASSERT_EQ(filter(&ip, &ref.img, &t.img), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageProc2_setPel(&ip, many.pel), KVX_QNL_OK);
    ASSERT_EQ(filter(&ip, &t.img, &t.img), KVX_QNL_OK) << f;
    EXPECT_EQ(rows(t, layoutOf(f).bytes), rows(ref, layoutOf(f).bytes));
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
  }
  kvx_qnl_destruct_Env(&env);
}

}  // namespace f3_test

#endif

// Rendering on workers: the bytes do not depend on who draws the cells (calling thread, Pel of
// four workers, executor bands of two or four threads, the kernel enqueued by the caller).
#include <gtest/gtest.h>

#include <cmath>

#include "base/executor.h"
#include "base/pel_rig.h"
#include "render/renderer2.h"
#include "render_fixture.h"

namespace {

using render_test::meshOf;
using render_test::RendererBox;
using render_test::TestImage;

struct Case {
  ImageFormat f;
  uint32_t mode;
  uint32_t check;
};

const Case kCases[] = {{27, 0, 0}, {27, 0, 1}, {29, 1, 1}, {27, 2, 0}, {27, 3, 0}, {26, 0, 1},
                       {26, 1, 0}, {60, 0, 1}, {24, 0, 1}, {16, 0, 1}, {21, 0, 0}};

// A rotation by about 2 degrees with a little projective skew: all three cell shapes occur.
void warpMesh(Renderer2_Params* p, int w, int h) {
  meshOf(p, w, h, 16, [&](int x, int y, double* sx, double* sy) {
    double c = std::cos(0.035), s = std::sin(0.035), z = 1.0 + 0.0004 * x;
    *sx = (c * (x - w / 2) - s * (y - h / 2)) / z + w / 2 + 0.3;
    *sy = (s * (x - w / 2) + c * (y - h / 2)) / z + h / 2 - 0.2;
  });
}

TestImage renderWith(const Case& c, Pel* pel, ParallelExecutor* ex, const TestImage& src,
                     Renderer2_Params* mesh) {
  TestImage dst(src.img.width, src.img.height, c.f);
  dst.fill(0x55);
  RendererBox rb;
  if (ex != nullptr)
    kvx_qnl_Renderer2_init(rb.get(), ex);
  else
    kvx_qnl_Renderer2_initWithPel(rb.get(), pel);
  kvx_qnl_Renderer2_setMode(rb.get(), c.mode);
  kvx_qnl_Renderer2_setBoundaryCheck(rb.get(), c.check);
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, mesh), KVX_QNL_OK);
  return dst;
}

struct ExecutorBox {
  render_test::HeapBox heap{1u << 20};
  ParallelExecutor ex;
  explicit ExecutorBox(int threads) {
    kvx_qnl_construct_ParallelExecutor(&ex, &heap.env);
    ex.threadCount = threads;
    ex.callerParticipates = 1;
    EXPECT_EQ(kvx_qnl_ParallelExecutor_init(&ex, threads, 16), KVX_QNL_OK);
  }
  ~ExecutorBox() { kvx_qnl_destruct_ParallelExecutor(&ex); }
};

TEST(Renderer2Workers, SameBytesOnEveryRunner) {
  PelOptions o;
  o.workers = 4;
  PelRig rig(o);
  ASSERT_TRUE(rig.initialised());
  ExecutorBox two(2), four(4);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "format " << c.f << " mode " << c.mode << " check " << c.check);
    TestImage src(160, 96, c.f);
    src.random(c.f + c.mode);
    render_test::HeapBox mh{1u << 20};
    Renderer2_Params mesh;
    kvx_qnl_construct_Renderer2_Params(&mesh, &mh.env);
    warpMesh(&mesh, 160, 96);
    TestImage ref = renderWith(c, nullptr, nullptr, src, &mesh);
    EXPECT_TRUE(renderWith(c, rig.pel, nullptr, src, &mesh).samePixels(ref));
    EXPECT_TRUE(renderWith(c, nullptr, &two.ex, src, &mesh).samePixels(ref));
    EXPECT_TRUE(renderWith(c, nullptr, &four.ex, src, &mesh).samePixels(ref));
    kvx_qnl_destruct_Renderer2_Params(&mesh);
  }
}

// The caller enqueues the renderer kernel itself, two cells per item, as the local-motion
// estimator does.
TEST(Renderer2Workers, EnqueuedKernelOfTwoCellsPerItem) {
  PelOptions o;
  o.workers = 4;
  PelRig rig(o);
  Case c = {60, 0, 1};
  TestImage src(128, 80, 60), out(128, 80, 60);
  src.random(77);
  render_test::HeapBox mh{1u << 20};
  Renderer2_Params mesh;
  kvx_qnl_construct_Renderer2_Params(&mesh, &mh.env);
  warpMesh(&mesh, 128, 80);
  TestImage ref = renderWith(c, nullptr, nullptr, src, &mesh);
  RendererBox rb;
  kvx_qnl_Renderer2_setBoundaryCheck(rb.get(), 1);
  Renderer2_KernelArg arg;
  const PelKernel* k = nullptr;
  out.fill(0x55);
  ASSERT_EQ(kvx_qnl_Renderer2_getKernel(rb.get(), &k), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Renderer2_getKernelArg(rb.get(), &arg, &out.img, &src.img, &mesh, 2), KVX_QNL_OK);
  int cells = (mesh.nx - 1) * (mesh.ny - 1);
  uint32_t ev = 0;
  ASSERT_EQ(kvx_qnl_Pel_enqueueKernel(rig.pel, k, &arg, (cells + 1) / 2, 0, nullptr, &ev), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 1, &ev), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, ev), KVX_QNL_OK);
  EXPECT_TRUE(out.samePixels(ref));
  kvx_qnl_destruct_Renderer2_Params(&mesh);
}

// Two warps of different sources, sizes and formats in flight at once on one renderer, as the
// local-motion adjuster enqueues them: each draws with its own source rectangle and drawers
// (those of the second kernel argument must not reach the first).
TEST(Renderer2Workers, TwoWarpsInFlightOnOneRenderer) {
  PelOptions o;
  o.workers = 4;
  PelRig rig(o);
  TestImage srcA(128, 80, 60), srcB(64, 40, 27), outA(128, 80, 60), outB(64, 40, 27);
  srcA.random(3);
  srcB.random(4);
  render_test::HeapBox mh{1u << 20};
  Renderer2_Params meshA, meshB;
  kvx_qnl_construct_Renderer2_Params(&meshA, &mh.env);
  kvx_qnl_construct_Renderer2_Params(&meshB, &mh.env);
  warpMesh(&meshA, 128, 80);
  warpMesh(&meshB, 64, 40);
  TestImage refA = renderWith({60, 0, 0}, nullptr, nullptr, srcA, &meshA);
  TestImage refB = renderWith({27, 0, 0}, nullptr, nullptr, srcB, &meshB);
  RendererBox rb;
  const PelKernel* k = nullptr;
  ASSERT_EQ(kvx_qnl_Renderer2_getKernel(rb.get(), &k), KVX_QNL_OK);
  Renderer2_KernelArg argA, argB;
  outA.fill(0x55);
  outB.fill(0x55);
  // Both arguments are filled before either kernel runs.
  ASSERT_EQ(kvx_qnl_Renderer2_getKernelArg(rb.get(), &argA, &outA.img, &srcA.img, &meshA, 1), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Renderer2_getKernelArg(rb.get(), &argB, &outB.img, &srcB.img, &meshB, 1), KVX_QNL_OK);
  uint32_t ev[2] = {0, 0};
  ASSERT_EQ(kvx_qnl_Pel_enqueueKernel(rig.pel, k, &argA, (meshA.nx - 1) * (meshA.ny - 1), 0, nullptr, &ev[0]),
            KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_enqueueKernel(rig.pel, k, &argB, (meshB.nx - 1) * (meshB.ny - 1), 0, nullptr, &ev[1]),
            KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_waitForEvents(rig.pel, 2, ev), KVX_QNL_OK);
  for (uint32_t e : ev) {
    uint32_t result = 1;
    ASSERT_EQ(kvx_qnl_Pel_getEventInfo(rig.pel, e, 0, &result), KVX_QNL_OK);
    EXPECT_EQ(result, KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Pel_releaseEvent(rig.pel, e), KVX_QNL_OK);
  }
  EXPECT_TRUE(outA.samePixels(refA));
  EXPECT_TRUE(outB.samePixels(refB));
  kvx_qnl_destruct_Renderer2_Params(&meshA);
  kvx_qnl_destruct_Renderer2_Params(&meshB);
}

}  // namespace

// The denoisers with the heap failing at each of their allocation requests in turn: the guided
// filter, the spatial chroma denoiser and the temporal denoiser, on a Pel of their own heap, each
// initialised and run over a few YUV 4:2:0 frames. Every refused request is reported as out of
// memory and destruction returns every block.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/heap_fault.h"
#include "denoise/guidedfilter.h"
#include "denoise/hushgrain.h"
#include "denoise/hushgrain2.h"
#include "hushgrain2_fixture.h"

namespace {

using hg2_test::Frame;
using hg2_test::Grid;

#if defined(__arm__)
constexpr int32_t kW = 96, kH = 64;  // qemu
#else
constexpr int32_t kW = 320, kH = 240;
#endif
constexpr ImageFormat kFormat = KVX_QNL_FORMAT_YUV420_PLANAR;
constexpr uint32_t kHeap = 8u << 20;

using heap_fault::First;

KvxResult guidedFilterRun(Env* env) {
  Frame frame(env, kW, kH, kFormat);
  frame.fillRandom(3);
  return heap_fault::withPel(env, 2, [&](Pel* pel) {
    GuidedFilter gf;
    First first;
    first(kvx_qnl_construct_GuidedFilter(&gf, env));
    first(kvx_qnl_GuidedFilter_setPel(&gf, pel));
    GuidedFilterParam p;
    kvx_qnl_GuidedFilterParam_setDefault(&p);
    first(kvx_qnl_GuidedFilter_init(&gf, kW, kH, &p));
    for (int i = 0; i < 2 && first.r == KVX_QNL_OK; ++i)
      first(kvx_qnl_GuidedFilter_execute_two_step_lite(&gf, nullptr, &frame.img, 50.0f, 10.0f, 65));
    first(kvx_qnl_destruct_GuidedFilter(&gf));
    return first.r;
  });
}

KvxResult hushgrainRun(Env* env) {
  Frame frame(env, kW, kH, kFormat);
  frame.fillRandom(4);
  return heap_fault::withPel(env, 2, [&](Pel* pel) {
    Hushgrain hg;
    First first;
    first(kvx_qnl_construct_Hushgrain(&hg, env));
    hg.pel = pel;  // the engine hands its Pel over by the field
    first(kvx_qnl_Hushgrain_init(&hg));
    for (int i = 0; i < 2 && first.r == KVX_QNL_OK; ++i)
      first(kvx_qnl_Hushgrain_reduceNoise(&hg, &frame.img));
    first(kvx_qnl_destruct_Hushgrain(&hg));
    return first.r;
  });
}

KvxResult hushgrain2Run(Env* env) {
  Frame cur(env, kW, kH, kFormat), prev(env, kW, kH, kFormat);
  cur.fillRandom(5);
  prev.fillRandom(6);
  const int32_t nx = 4, ny = 3;
  Grid grid(nx, ny, (kW + nx - 2) / (nx - 1), (kH + ny - 2) / (ny - 1));
  Mvec8Real still = hg2_test::translation(0, 0);
  return heap_fault::withPel(env, 2, [&](Pel* pel) {
    Hushgrain2 hg;
    First first;
    first(kvx_qnl_construct_Hushgrain2(&hg, env));
    first(kvx_qnl_Hushgrain2_setPel(&hg, pel));
    first(kvx_qnl_Hushgrain2_init(&hg, kW, kH, kFormat, nx, ny));
    first(kvx_qnl_Hushgrain2_setMvec8Real(&hg, &still));
    for (int i = 0; i < 2 && first.r == KVX_QNL_OK; ++i)
      first(kvx_qnl_Hushgrain2_process(&hg, &cur.img, &prev.img, &grid.g));
    first(kvx_qnl_destruct_Hushgrain2(&hg));
    return first.r;
  });
}

TEST(DenoiseOutOfMemory, EveryRequestOfTheGuidedFilterRefusedInTurn) {
  const heap_fault::Sweep s = heap_fault::sweep(kHeap, guidedFilterRun);
  EXPECT_EQ(s.runs, std::min(s.requests, heap_fault::kPoints));
}

TEST(DenoiseOutOfMemory, EveryRequestOfTheChromaDenoiserRefusedInTurn) {
  const heap_fault::Sweep s = heap_fault::sweep(kHeap, hushgrainRun);
  EXPECT_EQ(s.runs, std::min(s.requests, heap_fault::kPoints));
}

TEST(DenoiseOutOfMemory, EveryRequestOfTheTemporalDenoiserRefusedInTurn) {
  const heap_fault::Sweep s = heap_fault::sweep(kHeap, hushgrain2Run);
  EXPECT_EQ(s.runs, std::min(s.requests, heap_fault::kPoints));
}

}  // namespace

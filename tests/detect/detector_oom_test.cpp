// The motion detector with the heap failing at each of its allocation requests in turn: init and
// a few frames on a Pel of the same heap, for a translation and a homography model. Every refused
// request is reported as out of memory and destruction returns every block.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/heap_fault.h"
#include "detector_fixture.h"
#include "imageproc/resize_fixture.h"

namespace {

#if defined(__arm__)
constexpr int32_t kW = 96, kH = 72;  // qemu
#else
constexpr int32_t kW = 320, kH = 240;
#endif
constexpr uint32_t kHeap = 16u << 20;

KvxResult detectorRun(Env* env, int32_t dof) {
  // Frames over the test's own memory: only the detector's requests are counted.
  resize_test::PlaneImage frame(env, kW, kH, KVX_QNL_FORMAT_UINT8);
  return heap_fault::withPel(env, 2, [&](Pel* pel) {
    MvecDetectMulti2 det;
    heap_fault::First first;
    first(kvx_qnl_construct_MvecDetectMulti2(&det, env));
    first(kvx_qnl_MvecDetectMulti2_setPel(&det, pel));
    first(kvx_qnl_MvecDetectMulti2_setDof(&det, dof));
    first(kvx_qnl_MvecDetectMulti2_init(&det, kW, kH, 3));
    for (int32_t t = 0; t < 4 && first.ok(); ++t) {
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          frame.img.p0[y * frame.img.pitch0 + x] = uint8_t(((x + 2 * t) * 7) ^ ((y + t) * 13));
      first(kvx_qnl_MvecDetectMulti2_addImage(&det, &frame.img));
    }
    return first(kvx_qnl_destruct_MvecDetectMulti2(&det));
  });
}

TEST(DetectorOutOfMemory, EveryRequestRefusedInTurn) {
  for (int32_t dof : {2, 8}) {
#if defined(__arm__)
    if (dof != 2) continue;  // qemu: one model
#endif
    SCOPED_TRACE(testing::Message() << "dof " << dof);
    const heap_fault::Sweep s =
        heap_fault::sweep(kHeap, [&](Env* env) { return detectorRun(env, dof); });
    EXPECT_EQ(s.runs, std::min(s.requests, heap_fault::kPoints));
    if (HasFailure()) return;
  }
}

}  // namespace

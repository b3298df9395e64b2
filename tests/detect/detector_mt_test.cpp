// The motion detector on Pel workers: the first frame's pyramids, the coarsest-level search and
// the matching run one item per earlier frame, and inline, 1, 2 and 4 workers give
// bit-identical motions, reliabilities and failure codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detector_fixture.h"

namespace {

using detect_test::Detector;
using detect_test::Img;

// Everything read back after one frame. The two motions are later compared as raw bytes, so even a
// difference in the last bit of a double counts.
struct FrameResult {
  Mvec8Real motion;
  Mvec8Real adjacent;
  uint32_t failure;
  int32_t reliability;
};

#if defined(__arm__)
constexpr int32_t kW = 192, kH = 144, kFrames = 3;
#else
constexpr int32_t kW = 320, kH = 240, kFrames = 5;
#endif

std::vector<FrameResult> run(int32_t workers, int32_t dof, int32_t baseMatching) {
  // Declared before the detector so that it is destroyed after it. With 0 workers it stays empty,
  // the detector gets a null Pel, and the run is the inline reference.
  std::unique_ptr<PelRig> pel;
  if (workers > 0) pel = detect_test::makePel(workers);
  Detector d(24u << 20);
  kvx_qnl_MvecDetectMulti2_setDof(&d.det, dof);
  kvx_qnl_MvecDetectMulti2_setMaxFeatPntsNum(&d.det, 128);
  kvx_qnl_MvecDetectMulti2_setBaseImageMatchingActivated(&d.det, baseMatching);
  kvx_qnl_MvecDetectMulti2_setPel(&d.det, pel ? pel->pel : nullptr);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, kW, kH, 4), KVX_QNL_OK);
  std::vector<FrameResult> out;
  Img frame(&d.heap.env, kW, kH);
  for (int k = 0; k < kFrames; ++k) {
    // The vertical shift for k = 0 to 4 is -2, -1, 2, 2, -1, so the steps between frames are
    // uneven while x advances by 3.
    frame.texture(31, 3 * k, (k * k) % 5 - 2);
    EXPECT_EQ(d.add(frame), KVX_QNL_OK);
    FrameResult r;
    r.motion = d.output();
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(&d.det, &r.adjacent), KVX_QNL_OK);
    r.failure = d.failure();
    r.reliability = d.reliability();
    out.push_back(r);
  }
  // With four frames, slot 3 holds the newest frame.
  EXPECT_GE(d.det.individuals[3].lists[0].count, 65);  // enough points for parallel matching
  return out;
}

TEST(DetectorThreads, WorkersGiveTheInlineMotions) {
  for (int32_t base = 0; base <= 1; ++base) {
    const int32_t dof = base ? 8 : 6;
    const std::vector<FrameResult> ref = run(0, dof, base);
    // The inline run is checked against the known shifts first, so the workers are not merely
    // compared with a wrong answer.
    for (size_t k = 0; k < ref.size(); ++k) {
      EXPECT_EQ(ref[k].failure, 0u) << k;
      // Motions count from the first frame, which already sits at y = -2, and the + 2.0 takes that
      // off. Frame 3 lies at y = 2, so 4 is wanted.
      const double want[9] = {1, 0, 3.0 * k, 0, 1, (k * k) % 5 - 2.0 + 2.0, 0, 0, 1};
      EXPECT_LT(detect_test::cornerError(ref[k].motion, want, kW, kH), 0.25) << k;
    }
    for (int32_t workers : {1, 2, 4}) {
      const std::vector<FrameResult> got = run(workers, dof, base);
      ASSERT_EQ(got.size(), ref.size());
      for (size_t k = 0; k < ref.size(); ++k) {
        EXPECT_EQ(std::memcmp(&got[k].motion, &ref[k].motion, sizeof(Mvec8Real)), 0) << workers << " " << k;
        EXPECT_EQ(std::memcmp(&got[k].adjacent, &ref[k].adjacent, sizeof(Mvec8Real)), 0) << workers << " " << k;
        EXPECT_EQ(got[k].failure, ref[k].failure);
        EXPECT_EQ(got[k].reliability, ref[k].reliability);
      }
    }
  }
}

}  // namespace

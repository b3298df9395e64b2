// Dropping a frame from the middle of the history, for every model code: after update(k) with
// k >= 1, clear of the last image number and the new frame's pairs, a model fits exactly what a
// fresh model fed the renumbered frames fits.
#include <gtest/gtest.h>

#include <cmath>

#include "detect/detlsm.h"
#include "detect/detlsm8.h"
#include "detect/detlsm_fixture.h"

namespace {

constexpr int32_t kW = 320, kH = 240, kImages = 5;
constexpr int kNewFrame = 7;  // the frame that takes the last image number after the update

// Reference point to frame t, in the coordinates the model's addF32 takes: level pixels (a mild
// homography for the image models, a camera rotation of focal length 1000, the rotation models'
// default) or, for code 3, normalised camera coordinates.
M3 frameMap(int32_t code, int t) {
  const M3 R = rotationXYZ(0.004 * t, -0.006 * t, 0.003 * t);
  if (code == 3) return R;
  if (code == 18) {
    const double f = 1000.0, cx = kW / 2.0, cy = kH / 2.0;
    const M3 K{f, 0, cx, 0, f, cy, 0, 0, 1}, Ki{1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
    return mul3(K, mul3(R, Ki));
  }
  return frameHomography(t);
}

// Every pair (a, b) of images, or only the pairs with image `only`; image i holds frame
// frames[i]. Each pair of frames has a grid of its own, so that no two pairs have the same
// moments and a pair keeps its moments when its images are renumbered.
void addPairs(AdapterRig& rig, int32_t code, const int* frames, int32_t w, int32_t h, int only = -1) {
  for (int a = 0; a < rig.n; ++a)
    for (int b = a + 1; b < rig.n; ++b) {
      if (only >= 0 && a != only && b != only) continue;
      const int fa = frames[a], fb = frames[b];
      for (int g = 0; g < 35; ++g) {
        const double x = w * (g % 7 + 1 + 0.11 * fa) / 8.5, y = h * (g / 7 + 1 + 0.07 * fb) / 6.5;
        double p[4];
        applyH(frameMap(code, fa), x, y, &p[0], &p[1]);
        applyH(frameMap(code, fb), x, y, &p[2], &p[3]);
        int32_t q[4];
        for (int e = 0; e < 4; ++e) q[e] = int32_t(std::lround(p[e] * kQ));
        ASSERT_EQ(rig.lsm.addF32(rig.lsm.model, a, q[0], q[1], b, q[2], q[3], 200 * kQ), KVX_QNL_OK);
      }
    }
}

void solveSeeded(AdapterRig& rig, int32_t code) {
  for (int i = 1; i < rig.n; ++i) {
    MvecDetectMulti2_Mvec seed = recordFor(code);
    ASSERT_EQ(rig.lsm.setInitialMvec(rig.lsm.model, &seed, i), KVX_QNL_OK);
  }
  ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
  ASSERT_EQ(rig.failure(), 0u);
}

// The two fits' records agree: exactly for the integer moments of the affine family, to rounding
// for the solvers that sum doubles in another order.
void expectSameRecord(int32_t code, const MvecDetectMulti2_Mvec& got, const MvecDetectMulti2_Mvec& want) {
  if (code == 2 || code == 6 || code == 14 || code == 24) {
    const Mvec6F32& a = got.payload.affine;
    const Mvec6F32& b = want.payload.affine;
    const int32_t ga[6] = {a.a, a.b, a.c, a.d, a.e, a.f}, wb[6] = {b.a, b.b, b.c, b.d, b.e, b.f};
    for (int e = 0; e < 6; ++e) EXPECT_EQ(ga[e], wb[e]) << "entry " << e;
    return;
  }
  const double* g = code == 3 ? got.payload.quat.q : &got.payload.homography.h00;
  const double* w = code == 3 ? want.payload.quat.q : &want.payload.homography.h00;
  for (int e = 0; e < (code == 3 ? 4 : 9); ++e)
    EXPECT_NEAR(g[e], w[e], 1e-9 * (1.0 + std::fabs(w[e]))) << "entry " << e;
}

// The rotation models' kept moments: a rotation fit of noise-free rays depends on the cross
// moments only, so the second moments that move with their images are compared directly.
void expectSameRotationMoments(const AdapterRig& got, const AdapterRig& want) {
  const MILsm8R& a = static_cast<const MvecDetectMulti2_Lsm8R*>(got.lsm.model)->solver;
  const MILsm8R& b = static_cast<const MvecDetectMulti2_Lsm8R*>(want.lsm.model)->solver;
  const int32_t n = got.n;
  for (int e = 0; e < 15 * (n - 1); ++e)
    EXPECT_NEAR(a.referenceBlocks[e], b.referenceBlocks[e], 1e-9 * (1 + std::fabs(b.referenceBlocks[e])))
        << "reference moment " << e;
  for (int c = 0; c < (n - 1) * (n - 2) / 2; ++c)
    for (int e = 0; e < 9; ++e)
      EXPECT_NEAR(a.crossBlocks[c].moments[e], b.crossBlocks[c].moments[e],
                  1e-9 * (1 + std::fabs(b.crossBlocks[c].moments[e])))
          << "cross block " << c << " moment " << e;
}

TEST(DetLsmUpdate, DroppingAMiddleImageMatchesAFreshModel) {
  const int32_t codes[] = {2, 3, 6, 8, 14, 18, 24};
  for (int32_t code : codes) {
    // Code 3 takes normalised coordinates: points of a unit square.
    const int32_t w = code == 3 ? 1 : kW, h = code == 3 ? 1 : kH;
    for (int k = 1; k <= kImages - 2; ++k) {
      SCOPED_TRACE(testing::Message() << "code " << code << " update(" << k << ")");
      const int before[kImages] = {0, 1, 2, 3, 4};
      int after[kImages];
      for (int i = 0; i < kImages - 1; ++i) after[i] = i < k ? i : i + 1;
      after[kImages - 1] = kNewFrame;
      AdapterRig kept(code, kW, kH, kImages), fresh(code, kW, kH, kImages);
      addPairs(kept, code, before, w, h);
      ASSERT_EQ(kept.lsm.update(kept.lsm.model, k), KVX_QNL_OK);
      ASSERT_EQ(kept.lsm.clear(kept.lsm.model, kImages - 1), KVX_QNL_OK);
      addPairs(kept, code, after, w, h, kImages - 1);
      addPairs(fresh, code, after, w, h);
      if (code == 3 || code == 18) expectSameRotationMoments(kept, fresh);
      solveSeeded(kept, code);
      solveSeeded(fresh, code);
      for (int i = 0; i < kImages; ++i) {
        SCOPED_TRACE(testing::Message() << "image " << i);
        MvecDetectMulti2_Mvec a = recordFor(code), b = recordFor(code);
        ASSERT_EQ(kept.lsm.outputMvec(kept.lsm.model, &a, i), KVX_QNL_OK);
        ASSERT_EQ(fresh.lsm.outputMvec(fresh.lsm.model, &b, i), KVX_QNL_OK);
        expectSameRecord(code, a, b);
      }
    }
  }
}

}  // namespace

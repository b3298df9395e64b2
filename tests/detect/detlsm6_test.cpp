// Affine and four-parameter models: exact recovery of known per-image motions of their own
// family over several images, the pair moments kept across frames through clear and update,
// singular point sets, and pair order.
#include "detect/detlsm6.h"

#include <gtest/gtest.h>

#include <cstring>

#include "detect/detlsm_fixture.h"

namespace {

constexpr int32_t kW = 320, kH = 240;

// Centred image-to-reference motion: x0 = g0 x + g1 y + g2, y0 = g3 x + g4 y + g5.
using Affine = std::array<double, 6>;

// The motions of a model family for frame t (t = 0 is the identity).
Affine familyMotion(int32_t code, int t) {
  if (t == 0) return {1, 0, 0, 0, 1, 0};
  const double s = 0.01 * t, u = 0.6 * t - 1.0;
  switch (code) {
    case 6: return {1 + s, -0.5 * s, 2.5 * u, 0.7 * s, 1 - 0.3 * s, -1.25 * u};
    case 14: return {1, 0.8 * s, 1.5 * u, 0, 1 + 0.4 * s, -2.0 * u};
    default: return {1 - 0.6 * s, 0, -1.75 * u, 0.9 * s, 1, 3.0 * u};  // 24
  }
}

// Reference point -> image point for the image-to-reference motion G (both in corner pixels).
void throughInverse(const Affine& G, double x, double y, double* X, double* Y) {
  const double cx = x - kW / 2.0 - G[2], cy = y - kH / 2.0 - G[5];
  const double det = G[0] * G[4] - G[1] * G[3];
  *X = (G[4] * cx - G[1] * cy) / det + kW / 2.0;
  *Y = (-G[3] * cx + G[0] * cy) / det + kH / 2.0;
}

void expectMotions(AdapterRig& rig, int32_t code, const std::vector<Affine>& G, double tol) {
  for (int i = 0; i < rig.n; ++i) {
    MvecDetectMulti2_Mvec m = recordFor(code);
    ASSERT_EQ(rig.lsm.outputMvec(rig.lsm.model, &m, i), KVX_QNL_OK);
    EXPECT_LE(mappingError(m, kW, kH,
                           [&](double x, double y, double* X, double* Y) {
                             throughInverse(G[i], x, y, X, Y);
                           }),
              tol)
        << "code " << code << " image " << i;
  }
}

class DetLsm6Family : public ::testing::TestWithParam<int32_t> {};

TEST_P(DetLsm6Family, RecoversKnownMotionsOfAllImages) {
  const int32_t code = GetParam();
  for (int32_t n : {2, 3, 5}) {
    std::vector<Affine> G;
    for (int i = 0; i < n; ++i) G.push_back(familyMotion(code, i));
    AdapterRig rig(code, kW, kH, n);
    rig.addPairs([&](int i, double x, double y, double* X, double* Y) { throughInverse(G[i], x, y, X, Y); },
                 kW, kH, -1, n == 3);
    ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
    ASSERT_EQ(rig.failure(), 0u) << code << " n " << n;
    // Q15 rounding of the points, the parameters and the inversion: a few thousandths of a pixel.
    expectMotions(rig, code, G, 0.01);
  }
}

TEST_P(DetLsm6Family, ClearAndUpdateCarryPairsAcrossFrames) {
  const int32_t code = GetParam();
  const int32_t n = 4;
  int first = 0;
  auto world = [&](int t) { return familyMotion(code, t); };
  // Image i of the window is frame first + i; its motion relative to frame `first`'s is needed
  // only through points: image point = inverse(world(first + i)) of a scene point, with the scene
  // point taken in frame `first`'s coordinates through world(first).
  auto map = [&](int i, double x, double y, double* X, double* Y) {
    double sx, sy;
    const Affine& F = world(first);
    // Scene point of reference pixel (x, y): apply F (image-to-scene) about the centre.
    const double cx = x - kW / 2.0, cy = y - kH / 2.0;
    sx = F[0] * cx + F[1] * cy + F[2] + kW / 2.0;
    sy = F[3] * cx + F[4] * cy + F[5] + kH / 2.0;
    throughInverse(world(first + i), sx, sy, X, Y);
  };
  AdapterRig rig(code, kW, kH, n);
  rig.addPairs(map, kW, kH);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
    ASSERT_EQ(rig.failure(), 0u) << "frame " << frame;
    for (int i = 0; i < n; ++i) {
      MvecDetectMulti2_Mvec m = recordFor(code);
      ASSERT_EQ(rig.lsm.outputMvec(rig.lsm.model, &m, i), KVX_QNL_OK);
      EXPECT_LE(mappingError(m, kW, kH, [&](double x, double y, double* X, double* Y) { map(i, x, y, X, Y); }),
                0.02)
          << "code " << code << " frame " << frame << " image " << i;
    }
    ASSERT_EQ(rig.lsm.update(rig.lsm.model, 0), KVX_QNL_OK);
    ++first;
    ASSERT_EQ(rig.lsm.clear(rig.lsm.model, n - 1), KVX_QNL_OK);
    rig.addPairs(map, kW, kH, n - 1);
  }
}

TEST_P(DetLsm6Family, PairOrderGivesTheSameMoments) {
  const int32_t code = GetParam();
  AdapterRig a(code, kW, kH, 3), b(code, kW, kH, 3);
  auto map = [&](int i, double x, double y, double* X, double* Y) {
    throughInverse(familyMotion(code, i), x, y, X, Y);
  };
  a.addPairs(map, kW, kH, -1, false);
  b.addPairs(map, kW, kH, -1, true);
  auto* ma = static_cast<MvecDetectMulti2_Lsm6*>(a.lsm.model);
  auto* mb = static_cast<MvecDetectMulti2_Lsm6*>(b.lsm.model);
  EXPECT_EQ(0, memcmp(ma->pairBlocks, mb->pairBlocks, sizeof(int64_t) * 15 * 4));
}

// Points that leave a parameter free: all on one line for the affine model, one row for the
// horizontal model (its y scale is free), one column for the vertical one.
TEST_P(DetLsm6Family, DegeneratePointsAreSingular) {
  const int32_t code = GetParam();
  AdapterRig rig(code, kW, kH, 2);
  for (int k = 0; k < 20; ++k) {
    const int32_t x = (code == 24 ? 100 : 10 + 13 * k) * kQ;
    const int32_t y = (code == 24 ? 10 + 9 * k : 77) * kQ;
    ASSERT_EQ(rig.lsm.addF32(rig.lsm.model, 0, x + kQ, y, 1, x, y, 100 * kQ), KVX_QNL_OK);
  }
  ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
  EXPECT_EQ(rig.failure(), 4u);
  MvecDetectMulti2_Mvec m = recordFor(code);
  ASSERT_EQ(rig.lsm.outputMvec(rig.lsm.model, &m, 1), KVX_QNL_OK);
  const Mvec6F32 id{kQ, 0, 0, 0, kQ, 0};
  EXPECT_EQ(0, memcmp(&m.payload.affine, &id, sizeof(id)));
}

TEST_P(DetLsm6Family, RaysProjectToImagePoints) {
  const int32_t code = GetParam();
  AdapterRig a(code, kW, kH, 2), b(code, kW, kH, 2);
  ASSERT_EQ(a.lsm.addF32(a.lsm.model, 0, 10 * kQ, 20 * kQ, 1, 30 * kQ, 5 * kQ, kQ), KVX_QNL_OK);
  ASSERT_EQ(b.lsm.add3DF32(b.lsm.model, 0, 20 * kQ, 40 * kQ, 2 * kQ, 1, 90 * kQ, 15 * kQ, 3 * kQ,
                           kQ),
            KVX_QNL_OK);
  EXPECT_EQ(0, memcmp(static_cast<MvecDetectMulti2_Lsm6*>(a.lsm.model)->pairBlocks,
                      static_cast<MvecDetectMulti2_Lsm6*>(b.lsm.model)->pairBlocks,
                      sizeof(int64_t) * 15));
  EXPECT_EQ(b.lsm.add3DF32(b.lsm.model, 0, 1, 1, 0, 1, 1, 1, kQ, kQ), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(b.lsm.addF32(b.lsm.model, 1, 0, 0, 1, 0, 0, kQ), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(b.lsm.clear(b.lsm.model, 2), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(b.lsm.update(b.lsm.model, -1), KVX_QNL_ERROR_ARGUMENT);
  MvecDetectMulti2_Mvec h = recordFor(18);
  EXPECT_EQ(b.lsm.outputMvec(b.lsm.model, &h, 1), KVX_QNL_ERROR_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(Codes, DetLsm6Family, ::testing::Values(6, 14, 24));

TEST(DetLsm6, SizesAsStated) {
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm6_getBufferSize(3), 120 * 4 + 48 * 2 + 128);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm4H_getBufferSize(3), 120 * 4 + 32 * 2 + 128);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm4V_getBufferSize(3), 120 * 4 + 32 * 2 + 128);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm6_getBufferSizeTemporal(3), 12 * (96 + 8) + 128);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm4H_getBufferSizeTemporal(3), 8 * (64 + 8) + 128);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm6_getBufferSize(0), -1);
}

TEST(DetLsm6, InitSetsTheAffineSolutionToIdentity) {
  HeapEnv heap;
  MvecDetectMulti2_Lsm6 m;
  ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm6(&m, &heap.env), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Lsm6_init(&m, 64, 48, 3), KVX_QNL_OK);
  const double want[12] = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m.solution[i], want[i]);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Lsm4H_init(&m, 64, 48, 3), KVX_QNL_OK);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.solution[i], 0.0);
  EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm6(&m), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm6_init(nullptr, 64, 48, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm4V_update(nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace

// Homography and rotation models over the multi-image solvers: exact recovery of known
// homographies and camera rotations over several images, the kept moments across frames through
// clear and update, the rotation models' second moments after clear matching a model fed only the
// pairs kept, and the documented set-up values.
#include "detect/detlsm8.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "detect/detlsm_fixture.h"

namespace {

// Level size used by all pixel-coordinate rigs here; the centre (160, 120) is also the principal
// point in rotationHomography, so the two have to move together.
constexpr int32_t kW = 320, kH = 240;

M3 frameRotation(int t) { return rotationXYZ(0.004 * t, -0.006 * t, 0.003 * t); }

// Used both to build the true homographies and, through setFocalLength, to configure the model.
// With different values the true motions would not be rotations to the model.
constexpr double kFocal = 400.0;

// K.R.K⁻¹ for the centred pinhole camera of the level.
M3 rotationHomography(const M3& R) {
  // K takes a camera ray to corner pixels and Ki undoes it: in the first row 400 * (1/400) = 1 and
  // 400 * (-160/400) + 160 = 0. A pixel therefore becomes a ray, is rotated, and is projected
  // again.
  const M3 K{kFocal, 0, kW / 2.0, 0, kFocal, kH / 2.0, 0, 0, 1};
  const M3 Ki{1 / kFocal, 0, -kW / 2.0 / kFocal, 0, 1 / kFocal, -kH / 2.0 / kFocal, 0, 0, 1};
  return mul3(K, mul3(R, Ki));
}

// H(i) gives the true map from reference pixels to pixels of image i. A failing ASSERT returns
// from this helper only, so the calling test carries on.
void expectHomographies(AdapterRig& rig, int32_t code, const std::function<M3(int)>& H,
                        double tol) {
  for (int i = 0; i < rig.n; ++i) {
    MvecDetectMulti2_Mvec m = recordFor(code);
    ASSERT_EQ(rig.lsm.outputMvec(rig.lsm.model, &m, i), KVX_QNL_OK);
    const M3 Hi = H(i);
    EXPECT_LE(mappingError(m, kW, kH,
                           [&](double x, double y, double* X, double* Y) { applyH(Hi, x, y, X, Y); }),
              tol)
        << "code " << code << " image " << i;
  }
}

// world(t) maps scene points to frame t, so undoing world(first) before applying world(first + i)
// leads from the window's reference to its image i. For i = 0 the result is the identity up to
// rounding.
M3 relative(const std::function<M3(int)>& world, int first, int i) {
  // Frame first + i relative to frame first: W(first + i) . W(first)^-1.
  const M3 A = world(first);
  const double d = A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) +
                   A[2] * (A[3] * A[7] - A[4] * A[6]);
  // Inverse as the transposed cofactors over the determinant d, so world(first) must be
  // invertible.
  const M3 inv{(A[4] * A[8] - A[5] * A[7]) / d, (A[2] * A[7] - A[1] * A[8]) / d,
               (A[1] * A[5] - A[2] * A[4]) / d, (A[5] * A[6] - A[3] * A[8]) / d,
               (A[0] * A[8] - A[2] * A[6]) / d, (A[2] * A[3] - A[0] * A[5]) / d,
               (A[3] * A[7] - A[4] * A[6]) / d, (A[1] * A[6] - A[0] * A[7]) / d,
               (A[0] * A[4] - A[1] * A[3]) / d};
  return mul3(world(first + i), inv);
}

// Frames through the detector's sequence: solve, check, drop the oldest, clear and refill the
// newest slot.
void runFrames(int32_t code, const std::function<M3(int)>& world, double tol,
               const std::function<void(MvecDetectMulti2_Lsm&)>& setup = nullptr) {
  const int32_t n = 4;
  int first = 0;
  AdapterRig rig(code, kW, kH, n);
  // Setup acts on a rig that is already built; init runs after it and before any pair is added, so
  // the moments are gathered under the new setting.
  if (setup) {
    setup(rig.lsm);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_init(&rig.lsm, kW, kH, n), KVX_QNL_OK);
  }
  // Captures `first` by reference: advancing it re-bases every later call on the new reference
  // frame without rebuilding the lambda.
  auto map = [&](int i, double x, double y, double* X, double* Y) {
    applyH(relative(world, first, i), x, y, X, Y);
  };
  rig.addPairs(map, kW, kH);
  for (int frame = 0; frame < 3; ++frame) {
    // Starts at 1 because image 0 is the reference and has no motion to seed.
    for (int i = 1; i < n; ++i) {
      MvecDetectMulti2_Mvec seed = recordFor(code);
      ASSERT_EQ(rig.lsm.setInitialMvec(rig.lsm.model, &seed, i), KVX_QNL_OK);
    }
    ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
    ASSERT_EQ(rig.failure(), 0u) << "frame " << frame;
    expectHomographies(rig, code, [&](int i) { return relative(world, first, i); }, tol);
    // The order matters: update(0) drops the oldest frame, `first` follows so that map speaks of
    // the shifted window, and only then is the last slot emptied and refilled. With frames 0..3 in
    // the window, the next one is 1..4: slot 3 receives frame 4, while the pairs among frames 1, 2
    // and 3 survive only as kept moments.
    ASSERT_EQ(rig.lsm.update(rig.lsm.model, 0), KVX_QNL_OK);
    ++first;
    ASSERT_EQ(rig.lsm.clear(rig.lsm.model, n - 1), KVX_QNL_OK);
    rig.addPairs(map, kW, kH, n - 1);
  }
}

TEST(DetLsm8, RecoversHomographiesAcrossFrames) { runFrames(8, frameHomography, 0.01); }

TEST(DetLsm8, SetUpValues) {
  HeapEnv heap;
  MvecDetectMulti2_Lsm8 m;
  ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm8(&m, &heap.env), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8_init(&m, 320, 240, 3), KVX_QNL_OK);
  // The last two entries are 0.001 at 320 x 240, where 1/320 = 0.003125 would be larger. The
  // 2000-wide init below expects 1/2000 = 0.0005, so the smaller of the two values applies in both
  // cases.
  const double want[8] = {1, 1, 32000, 1, 1, 24000, 0.001, 0.001};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.solver.restraints[i], want[i]) << i;
  // Three images give two blocks of eight, one for each image other than the reference.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.solver.restraints[8 + i], want[i]) << i;
  // Runs init again on a live model with another size and image count; the heap check at the end
  // also covers the memory of this second init.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8_init(&m, 2000, 240, 2), KVX_QNL_OK);
  EXPECT_EQ(m.solver.restraints[6], 1.0 / 2000);
  EXPECT_EQ(m.centreX, 1000 * kQ);
  // The refused init must leave the model usable, since the calls below still expect valid output
  // from it.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8_init(&m, 0, 240, 2), KVX_QNL_ERROR_ARGUMENT);
  MvecDetectMulti2_Mvec o = recordFor(8);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8_outputMvec(&m, &o, 0), KVX_QNL_OK);
  const Mvec8Real& H = o.payload.homography;
  EXPECT_EQ(H.h00, 1.0);
  EXPECT_EQ(H.h02, 0.0);
  EXPECT_EQ(H.h12, 0.0);
  EXPECT_EQ(H.h22, 1.0);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8_clear(&m, 2), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8_update(&m, -1), KVX_QNL_ERROR_ARGUMENT);
  MvecDetectMulti2_Mvec a = recordFor(6);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8_outputMvec(&m, &a, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8_setInitialMvec(&m, &a, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm8(&m), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
}

TEST(DetLsm8, UpdateOfTheReferenceMatchesAFreshModel) {
  // Three images; after update(0) the moments of pair (1, 2) are those of the reference pair of
  // image 1 in a model fed the same correspondences as (0, 1).
  AdapterRig a(8, kW, kH, 3), b(8, kW, kH, 3);
  auto map = [&](int i, double x, double y, double* X, double* Y) {
    applyH(frameHomography(i), x, y, X, Y);
  };
  // Feeds all three images; update(0) then makes image 1 the reference and moves pair (1, 2) into
  // the place of pair (0, 1).
  a.addPairs(map, kW, kH);
  ASSERT_EQ(a.lsm.update(a.lsm.model, 0), KVX_QNL_OK);
  auto shifted = [&](int i, double x, double y, double* X, double* Y) {
    double u, v;
    applyH(frameHomography(1), x, y, &u, &v);
    applyH(frameHomography(i + 1), x, y, X, Y);
    (void)u;
    (void)v;
  };
  // b gets pair (0, 1) as frames (1, 2).
  for (int gy = 1; gy < 6; ++gy)
    for (int gx = 1; gx < 8; ++gx) {
      // These points and the weight below must equal those addPairs feeds, or the moments could
      // not agree. For example, gx = gy = 1 gives (40.3, 39.8).
      const double x = kW * gx / 8.0 + 0.3 * gy, y = kH * gy / 6.0 - 0.2 * gx;
      double xa, ya, xb, yb;
      shifted(0, x, y, &xa, &ya);
      shifted(1, x, y, &xb, &yb);
      ASSERT_EQ(b.lsm.addF32(b.lsm.model, 0, int32_t(std::lround(xa * kQ)),
                             int32_t(std::lround(ya * kQ)), 1, int32_t(std::lround(xb * kQ)),
                             int32_t(std::lround(yb * kQ)), 200 * kQ),
                KVX_QNL_OK);
    }
  const double* ba = static_cast<MvecDetectMulti2_Lsm8*>(a.lsm.model)->solver.pairBlocks;
  const double* bb = static_cast<MvecDetectMulti2_Lsm8*>(b.lsm.model)->solver.pairBlocks;
  // The bound is absolute for small moments and relative for large ones, as their magnitudes can
  // differ widely.
  for (int e = 0; e < 36; ++e) EXPECT_NEAR(ba[e], bb[e], 1e-9 * (1 + std::fabs(bb[e]))) << e;
}

TEST(DetLsm8R, RecoversRotationsAcrossFrames) {
  runFrames(18, [](int t) { return rotationHomography(frameRotation(t)); }, 0.01,
            [](MvecDetectMulti2_Lsm& lsm) {
              ASSERT_EQ(lsm.setFocalLength(lsm.model, kFocal), KVX_QNL_OK);
            });
}

// The constructor's default of 1000 must reach the solver through init without a setFocalLength
// call. It is compared with a tolerance because the conversion may round, while the centre, 640 /
// 2, is exact.
TEST(DetLsm8R, FocalLengthRoundTripsThroughTheFieldOfView) {
  HeapEnv heap;
  MvecDetectMulti2_Lsm8R m;
  ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm8R(&m, &heap.env), KVX_QNL_OK);
  EXPECT_EQ(m.focalLength, 1000.0);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8R_init(&m, 640, 480, 3), KVX_QNL_OK);
  EXPECT_NEAR(m.solver.focal, 1000.0, 1e-9);
  EXPECT_EQ(m.solver.cx, 320.0);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm8R_setFocalLength(&m, 0.0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm8R(&m), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
}

// After clear(k) the solver holds exactly the moments of the pairs kept: the same as a model fed
// only those pairs, second moments of every image included.
TEST(DetLsm8R, ClearLeavesOnlyThePairsKept) {
  const int32_t n = 4;
  auto map = [&](int i, double x, double y, double* X, double* Y) {
    applyH(rotationHomography(frameRotation(i)), x, y, X, Y);
  };
  // Starts at 1 because clearing the reference is refused, as checked at the end. With k = 2, the
  // second rig receives the pairs (0, 1), (0, 3) and (1, 3).
  for (int32_t k = 1; k < n; ++k) {
    AdapterRig all(18, kW, kH, n), kept(18, kW, kH, n);
    all.addPairs(map, kW, kH);
    for (int a = 0; a < n; ++a) {
      if (a == k) continue;
      for (int b = a + 1; b < n; ++b) {
        if (b == k) continue;
        // Only the pair (a, b): use the fixture with `only` = a and skip pairs with other images.
        AdapterRig* r = &kept;
        auto only = [&](int i, double x, double y, double* X, double* Y) { map(i, x, y, X, Y); };
        for (int gy = 1; gy < 6; ++gy)
          for (int gx = 1; gx < 8; ++gx) {
            const double x = kW * gx / 8.0 + 0.3 * gy, y = kH * gy / 6.0 - 0.2 * gx;
            double xa, ya, xb, yb;
            only(a, x, y, &xa, &ya);
            only(b, x, y, &xb, &yb);
            ASSERT_EQ(r->lsm.addF32(r->lsm.model, a, int32_t(std::lround(xa * kQ)),
                                    int32_t(std::lround(ya * kQ)), b,
                                    int32_t(std::lround(xb * kQ)), int32_t(std::lround(yb * kQ)),
                                    200 * kQ),
                      KVX_QNL_OK);
          }
      }
    }
    ASSERT_EQ(all.lsm.clear(all.lsm.model, k), KVX_QNL_OK);
    const MILsm8R& s1 = static_cast<MvecDetectMulti2_Lsm8R*>(all.lsm.model)->solver;
    const MILsm8R& s2 = static_cast<MvecDetectMulti2_Lsm8R*>(kept.lsm.model)->solver;
    // Covers the block of image k as well, which must match one that never received a pair.
    for (int e = 0; e < 15 * (n - 1); ++e)
      EXPECT_NEAR(s1.referenceBlocks[e], s2.referenceBlocks[e], 1e-9) << "k " << k << " " << e;
    // One block for each pair of non-reference images: with n = 4 these are (1, 2), (1, 3) and (2,
    // 3).
    for (int c = 0; c < (n - 1) * (n - 2) / 2; ++c)
      for (int e = 0; e < 9; ++e)
        EXPECT_NEAR(s1.crossBlocks[c].moments[e], s2.crossBlocks[c].moments[e], 1e-9);
  }
  // The reference image's moments are never cleared alone.
  AdapterRig rig(18, kW, kH, 3);
  rig.addPairs(map, kW, kH);
  const MILsm8R& s = static_cast<MvecDetectMulti2_Lsm8R*>(rig.lsm.model)->solver;
  // A copy, not a view, of the 15 entries for each of the two non-reference images; the refused
  // clear must leave them bit for bit unchanged.
  std::vector<double> before(s.referenceBlocks, s.referenceBlocks + 30);
  EXPECT_EQ(rig.lsm.clear(rig.lsm.model, 0), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(0, memcmp(before.data(), s.referenceBlocks, 30 * sizeof(double)));
  EXPECT_EQ(rig.lsm.clear(rig.lsm.model, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(rig.lsm.update(rig.lsm.model, 3), KVX_QNL_ERROR_ARGUMENT);
}

TEST(DetLsm3Q, IdentityAndRotationAsQuaternions) {
  const int32_t n = 3;
  AdapterRig rig(3, kW, kH, n);
  MvecDetectMulti2_Mvec q = recordFor(3);
  // Read before any pair or solve, so this checks the initial state. The scalar part is the last
  // component, q[3].
  ASSERT_EQ(rig.lsm.outputMvec(rig.lsm.model, &q, 0), KVX_QNL_OK);
  EXPECT_EQ(q.payload.quat.q[0], 0.0);
  EXPECT_EQ(q.payload.quat.q[3], 1.0);
  // Rays (x, y, 1) in normalised camera coordinates, image i's ray R_i times the reference's.
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int gy = -2; gy <= 2; ++gy)
        for (int gx = -3; gx <= 3; ++gx) {
          const double p[3] = {0.1 * gx + 0.01 * gy, 0.1 * gy - 0.02 * gx, 1.0};
          double xy[2][2];
          for (int s = 0; s < 2; ++s) {
            // Steps of ten frames make the angles ten times larger than in the pixel tests. Image
            // 0 gets the identity, so its ray is p itself.
            const M3 R = frameRotation(10 * (s == 0 ? a : b));
            const double X = R[0] * p[0] + R[1] * p[1] + R[2] * p[2];
            const double Y = R[3] * p[0] + R[4] * p[1] + R[5] * p[2];
            const double Z = R[6] * p[0] + R[7] * p[1] + R[8] * p[2];
            // Rotation moves the ray off the plane Z = 1, and the division brings it back, since
            // addF32 takes only two coordinates per point. The angles are small enough to keep Z
            // positive.
            xy[s][0] = X / Z;
            xy[s][1] = Y / Z;
          }
          ASSERT_EQ(rig.lsm.addF32(rig.lsm.model, a, int32_t(std::lround(xy[0][0] * kQ)),
                                   int32_t(std::lround(xy[0][1] * kQ)), b,
                                   int32_t(std::lround(xy[1][0] * kQ)),
                                   int32_t(std::lround(xy[1][1] * kQ)), 100 * kQ),
                    KVX_QNL_OK);
        }
  ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
  ASSERT_EQ(rig.failure(), 0u);
  for (int i = 1; i < n; ++i) {
    ASSERT_EQ(rig.lsm.outputMvec(rig.lsm.model, &q, i), KVX_QNL_OK);
    const M3 R = frameRotation(10 * i);
    // Walks nine doubles from h00, so the matrix fields must stay contiguous and in row order to
    // line up with R.
    const double* m = &q.payload.quat.R.h00;
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(m[e], R[e], 1e-4) << "image " << i << " " << e;
  }
  MvecDetectMulti2_Mvec h = recordFor(8);
  EXPECT_EQ(rig.lsm.outputMvec(rig.lsm.model, &h, 1), KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace

// Rotation-only multi-image solver: recovery of known camera rotations from projected points
// (exact and noisy), the output homography against the projection, moments, singular inputs,
// resizing and state.
#include "motion/milsm8r.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/heap_env.h"
#include "motion/camerarot.h"
#include "motion/milsm_test_util.h"

namespace {

// Rotation taking the rays of an image with angles t into image 0's frame: Ry(t0).Rx(t1).Rz(t2).
Mat3 rotation(const double* t) {
  // t[0] turns about y, t[1] about x and t[2] about z, in radians; the z turn acts on a ray first
  // and the y turn last.
  double c0 = std::cos(t[0]), s0 = std::sin(t[0]), c1 = std::cos(t[1]), s1 = std::sin(t[1]),
         c2 = std::cos(t[2]), s2 = std::sin(t[2]);
  Mat3 ry = {c0, 0, s0, 0, 1, 0, -s0, 0, c0}, rx = {1, 0, 0, 0, c1, -s1, 0, s1, c1},
       rz = {c2, -s2, 0, s2, c2, 0, 0, 0, 1};
  return mul(ry, mul(rx, rz));
}

struct Camera {
  int w = 640, h = 480;
  double fov = 60.0;
  // fov is the full diagonal angle in degrees, so fov * pi / 360 is half of it in radians. For 640
  // x 480 and 60 degrees: 400 / tan 30 = 692.8.
  double f() const { return std::hypot(w, h) / 2 / std::tan(fov * M_PI / 360); }
  // The pixel of image k seeing what pixel (x, y) of image 0 sees.
  void project(const Mat3& W, double x, double y, double* X, double* Y) const {
    double r[3] = {x - w / 2.0, y - h / 2.0, f()};
    double q[3];  // Wᵀ r
    // W takes image k's rays into image 0's frame; summing down its columns applies the transpose,
    // which is the inverse of a rotation and goes the other way.
    for (int i = 0; i < 3; ++i) q[i] = W[i] * r[0] + W[3 + i] * r[1] + W[6 + i] * r[2];
    *X = w / 2.0 + f() * q[0] / q[2];
    *Y = h / 2.0 + f() * q[1] / q[2];
  }
};

// start must run before addPair and angleError, since it fills truth. truth is indexed by image,
// while lsm.angles leaves out image 0 and holds image k at 3(k - 1).
class MILsm8RTest : public ::testing::Test {
 protected:
  HeapEnv heap{1u << 20};
  MILsm8R lsm;
  Camera cam;
  std::mt19937 rng{4242};
  std::vector<std::array<double, 3>> truth;  // angles per image, image 0 zero
  void SetUp() override { kvx_qnl_construct_MILsm8R(&lsm, &heap.env); }
  void TearDown() override { kvx_qnl_destruct_MILsm8R(&lsm); }

  void start(int n) {
    ASSERT_EQ(0u, kvx_qnl_MILsm8R_setCameraParam(&lsm, cam.w, cam.h, cam.fov));
    ASSERT_EQ(0u, kvx_qnl_MILsm8R_init(&lsm, n));
    std::uniform_real_distribution<double> u(-0.06, 0.06);
    truth.assign(1, {0, 0, 0});
    for (int k = 1; k < n; ++k) truth.push_back({u(rng), u(rng), u(rng)});
  }
  void addPair(int i, int j, int count, double noise = 0.0) {
    std::uniform_real_distribution<double> ux(40, 600), uy(40, 440), w(0.5, 2.0);
    std::normal_distribution<double> e(0.0, noise > 0 ? noise : 1.0);
    Mat3 Wi = rotation(truth[i].data()), Wj = rotation(truth[j].data());
    for (int p = 0; p < count; ++p) {
      double x = ux(rng), y = uy(rng), xi, yi, xj, yj;
      cam.project(Wi, x, y, &xi, &yi);
      cam.project(Wj, x, y, &xj, &yj);
      if (noise > 0) { xj += e(rng); yj += e(rng); }
      ASSERT_EQ(0u, kvx_qnl_MILsm8R_addReal(&lsm, i, xi, yi, j, xj, yj, w(rng)));
    }
  }
  int32_t code() {
    int32_t c = -1;
    EXPECT_EQ(0u, kvx_qnl_MILsm8R_getFailureCode(&lsm, &c));
    return c;
  }
  // Largest error of the three angles. k must be at least 1: image 0 has no stored angles, and k =
  // 0 would index before the array.
  double angleError(int k) {
    double e = 0;
    for (int a = 0; a < 3; ++a) e = std::max(e, std::fabs(lsm.angles[3 * (k - 1) + a] - truth[k][a]));
    return e;
  }
};

TEST_F(MILsm8RTest, ConstructedState) {
  EXPECT_EQ(4, code());
  EXPECT_EQ(250.0, lsm.focal);
  EXPECT_EQ(160.0, lsm.cx);
  EXPECT_EQ(160.0, lsm.cy);
  EXPECT_EQ(1e-12, lsm.threshold);
}

TEST_F(MILsm8RTest, ArraysOfInit) {
  const uint32_t before = heap.used();
  // Angles 8 + 24(n-1) bytes, reference blocks 120(n-1), cross blocks 40(n-1)(n-2) (40 when
  // there is no pair of free images), flags 3n.
  for (int n : {2, 3, 6}) {
    // From the second pass on, init meets arrays of the former size; the exact total shows that
    // they are given back.
    ASSERT_EQ(0u, kvx_qnl_MILsm8R_init(&lsm, n));
    // The formula is 80 bytes per pair: n = 3 has one pair, 80 bytes; n = 6 has ten, 800; n = 2
    // has none and takes the minimum of 40.
    const int cross = (n - 1) * (n - 2) < 2 ? 40 : 40 * (n - 1) * (n - 2);
    EXPECT_EQ(before + heapBlockBytes(8 + 24 * (n - 1)) + heapBlockBytes(120 * (n - 1)) +
                  heapBlockBytes(cross) + heapBlockBytes(3 * n),
              heap.used())
        << n;
  }
  kvx_qnl_MILsm8R_memClear(&lsm);
  EXPECT_EQ(before, heap.used());
}

TEST_F(MILsm8RTest, CameraParameters) {
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_setCameraParam(&lsm, 640, 480, 60));
  EXPECT_NEAR(400.0 / std::tan(M_PI / 6), lsm.focal, 1e-9);
  EXPECT_EQ(320.0, lsm.cx);
  EXPECT_EQ(240.0, lsm.cy);
  // No focal length to divide by: refused, nothing changed.
  for (double fov : {0.0, -5.0, 180.0, 200.0, double(NAN)})
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_setCameraParam(&lsm, 100, 100, fov)) << fov;
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_setCameraParam(&lsm, 0, 0, 60));
  // The refused calls passed sizes 100 x 100 and 0 x 0, so these old values show that nothing was
  // written before the check.
  EXPECT_EQ(320.0, lsm.cx);
  EXPECT_EQ(640, lsm.width);
}

TEST_F(MILsm8RTest, RecoversKnownRotationsOverPairsOfImages) {
  start(4);
  addPair(0, 1, 10);
  addPair(1, 2, 10);
  addPair(0, 2, 10);
  addPair(3, 2, 10);  // image 3 only through image 2
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_solve(&lsm));
  EXPECT_EQ(0, code());
  for (int k = 1; k < 4; ++k) EXPECT_LT(angleError(k), 1e-10) << k;
  // The output homography maps image 0 onto image k as the projection does.
  for (int k = 1; k < 4; ++k) {
    Mvec8Real H;
    ASSERT_EQ(0u, kvx_qnl_MILsm8R_outputMvecReal(&lsm, &H, k));
    // The homography goes from image 0 to image k, against the direction of the stored angles,
    // hence the minus sign.
    EXPECT_DOUBLE_EQ(-lsm.angles[3 * (k - 1) + 2], H.angle2);
    for (double y : {20.0, 240.0, 470.0})
      for (double x : {10.0, 320.0, 630.0}) {
        double X, Y, ex, ey;
        ASSERT_EQ(0u, kvx_qnl_Mvec8Real_trans2DReal(&H, &X, &Y, x, y));
        cam.project(rotation(truth[k].data()), x, y, &ex, &ey);
        EXPECT_NEAR(ex, X, 1e-6);
        EXPECT_NEAR(ey, Y, 1e-6);
      }
    double R[9];
    ASSERT_EQ(0u, kvx_qnl_MILsm8R_outputRotationMatrix(&lsm, R, k));
    Mat3 W = rotation(truth[k].data());  // R is Wᵀ
    // With both matrices stored row by row, the transpose swaps the indices: R[2] is compared with
    // W[6].
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(W[3 * c + r], R[3 * r + c], 1e-9);
  }
}

TEST_F(MILsm8RTest, NoisyPointsStayClose) {
  start(3);
  addPair(0, 1, 80, 0.5);
  addPair(1, 2, 80, 0.5);
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_solve(&lsm));
  EXPECT_EQ(0, code());
  // Half a pixel at a focal length near 700 is about 7e-4 rad per point.
  for (int k = 1; k < 3; ++k) EXPECT_LT(angleError(k), 5e-4) << k;
}

TEST_F(MILsm8RTest, SeedRoundTripAndConvergenceFromIt) {
  start(3);
  Mvec8Real H;
  double t[3] = {0.03, -0.02, 0.01};
  // Negated because H maps image 0 to image 2, while the solver stores the rotation from image 2
  // to image 0.
  ASSERT_EQ(0u, kvx_qnl_Mvec8Real_setRotationAngle(&H, -t[0], -t[1], -t[2], cam.w, cam.h, cam.fov, 0));
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_setInitialMvecReal(&lsm, &H, 2));
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(t[a], lsm.angles[3 + a], 1e-12);
  Mvec8F32 F;
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_outputMvec(&lsm, &F, 2));
  Mvec8F32 expect;
  Mvec8Real back;
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_outputMvecReal(&lsm, &back, 2));
  EXPECT_NEAR(H.h02, back.h02, 1e-9);
  expect.h02 = static_cast<int32_t>(std::lround(back.h02 * 32768));
  EXPECT_EQ(expect.h02, F.h02);
  // A Q15 seed is read as a homography (not as a record of doubles); its projective entries
  // (near 1e-5 here) keep only a few bits.
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_setInitialMvec(&lsm, &F, 1));
  // 0.03 rad over a focal length of 693 is 4.3e-5, or 1.4 steps of Q15, and is kept as 1; hence
  // the wide limit.
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(t[a], lsm.angles[a], 1e-2);
  // Must come before addPair, which projects with truth. The angles lie near the seeds but differ,
  // so solve has to move.
  truth[1] = {0.031, -0.021, 0.012};
  truth[2] = {0.029, -0.019, 0.011};
  addPair(0, 1, 20);
  addPair(0, 2, 20);
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_solve(&lsm));
  EXPECT_EQ(0, code());
  EXPECT_LT(angleError(1), 1e-10);
  EXPECT_LT(angleError(2), 1e-10);
  Mvec8Real id;
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_outputMvecReal(&lsm, &id, 0));
  EXPECT_EQ((Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}), entries(id));
}

TEST_F(MILsm8RTest, EitherOrderGivesTheSameMoments) {
  start(4);
  // Each correspondence is given to other with its two images swapped, and each point stays with
  // its own image.
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_add(&lsm, 1, 100, 50, 3, 300, 200, 2));
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_add(&lsm, 2, 10, 20, 0, 30, 40, 1));
  MILsm8R other;
  kvx_qnl_construct_MILsm8R(&other, &heap.env);
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_setCameraParam(&other, cam.w, cam.h, cam.fov));
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_init(&other, 4));
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_add(&other, 3, 300, 200, 1, 100, 50, 2));
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_add(&other, 0, 30, 40, 2, 10, 20, 1));
  // Three free images with 15 doubles each. The comparison is bytewise, so the order of arguments
  // may not change even the rounding.
  EXPECT_EQ(0, std::memcmp(lsm.referenceBlocks, other.referenceBlocks, 3 * 15 * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(lsm.crossBlocks, other.crossBlocks, 3 * sizeof(MILsm8R_CrossBlock)));
  EXPECT_EQ(1, lsm.crossBlocks[1].count);  // pair (1, 3) among (1,2), (1,3), (2,3)
  // Q15 input is the same correspondence scaled.
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_clear(&other));
  // Only pair (1, 3) is added again after clear, so just the cross blocks can match. 300 << 15 is
  // 9830400, well within 32 bits.
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_addF32(&other, 1, 100 << 15, 50 << 15, 3, 300 << 15, 200 << 15, 2 << 15));
  EXPECT_EQ(0, std::memcmp(lsm.crossBlocks, other.crossBlocks, 3 * sizeof(MILsm8R_CrossBlock)));
  kvx_qnl_destruct_MILsm8R(&other);
}

TEST_F(MILsm8RTest, UnderdeterminedRotationsFail) {
  struct Case {
    const char* name;
    int points01, points02;
  };
  // One correspondence leaves the turn about its own ray free.
  const Case cases[] = {{"no correspondences", 0, 0}, {"image 2 without data", 10, 0},
                        {"one correspondence", 10, 1}};
  for (const Case& c : cases) {
    start(3);
    addPair(0, 1, c.points01);
    addPair(0, 2, c.points02);
    ASSERT_EQ(0u, kvx_qnl_MILsm8R_solve(&lsm)) << c.name;
    EXPECT_EQ(1, code()) << c.name;
    // Six angles, three for each free image. Image 1 has ten good points in two of the cases and
    // still stays at zero: the system is solved as a whole and a failure changes nothing.
    for (int t = 0; t < 6; ++t) EXPECT_EQ(0.0, lsm.angles[t]) << c.name;
  }
}

TEST_F(MILsm8RTest, ResizingMovesEveryPairToItsNewPlace) {
  start(4);
  addPair(0, 1, 10);
  addPair(1, 2, 10);
  addPair(2, 3, 10);
  addPair(1, 3, 10);
  MILsm8R_CrossBlock b12 = lsm.crossBlocks[0], b13 = lsm.crossBlocks[1], b23 = lsm.crossBlocks[2];
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_changeImageNum(&lsm, 6));
  // Pairs among 5 free images: (1,2) 0, (1,3) 1, (1,4) 2, (1,5) 3, (2,3) 4, ...
  EXPECT_EQ(0, std::memcmp(&b12, &lsm.crossBlocks[0], sizeof b12));
  EXPECT_EQ(0, std::memcmp(&b13, &lsm.crossBlocks[1], sizeof b13));
  // (2, 3) moves from index 2 to 4, because image 1 now has four partners ahead of it.
  EXPECT_EQ(0, std::memcmp(&b23, &lsm.crossBlocks[4], sizeof b23));
  // Index 2 is now pair (1, 4), which must be empty rather than keep the old data of (2, 3).
  EXPECT_EQ(0, lsm.crossBlocks[2].count);
  truth.resize(6, {0.01, 0.02, -0.01});
  addPair(4, 0, 10);
  addPair(5, 4, 10);
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_solve(&lsm));
  EXPECT_EQ(0, code());
  for (int k = 1; k < 6; ++k) EXPECT_LT(angleError(k), 1e-10) << k;
  // Images 3 to 5 go with their pairs; only (1, 2) is left, and the solved angles of image 2 stay.
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_changeImageNum(&lsm, 3));
  EXPECT_EQ(0, std::memcmp(&b12, &lsm.crossBlocks[0], sizeof b12));
  EXPECT_LT(angleError(2), 1e-10);
}

TEST_F(MILsm8RTest, BadCallsAreRefused) {
  Mvec8Real H;
  double R[9];
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8R_solve(&lsm));
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8R_add(&lsm, 0, 1, 1, 1, 2, 2, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_init(&lsm, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_init(nullptr, 3));
  start(3);
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_init(&lsm, 0));
  EXPECT_EQ(3, lsm.nImages);
  EXPECT_NE(nullptr, lsm.angles);
  std::vector<double> ref(lsm.referenceBlocks, lsm.referenceBlocks + 30);
  const int32_t pairs[][2] = {{0, 0}, {2, 2}, {0, 3}, {-1, 1}, {5, 1}};
  for (auto& p : pairs)
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_add(&lsm, p[0], 1, 2, p[1], 3, 4, 1));
  // A zero ray has no direction, and an infinite component or a NaN weight would spoil the sums it
  // is added to.
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT,
            kvx_qnl_MILsm8R_addRealOnSphere(&lsm, 0, 0, 0, 0, 1, 1, 1, 1, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT,
            kvx_qnl_MILsm8R_addRealOnSphere(&lsm, 0, 1, 1, 1, 1, INFINITY, 1, 1, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT,
            kvx_qnl_MILsm8R_addRealOnSphere(&lsm, 0, 1, 1, 1, 1, 1, 1, 1, NAN));
  EXPECT_EQ(ref, std::vector<double>(lsm.referenceBlocks, lsm.referenceBlocks + 30));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_outputMvecReal(&lsm, &H, 3));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_outputRotationMatrix(&lsm, R, -1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8R_setInitialMvecReal(&lsm, &H, 3));
  MILsm8R other;
  kvx_qnl_construct_MILsm8R(&other, &heap.env);
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_init(&other, 4));
  // The target is initialised for 4 images and the source for 3; copy is refused until the counts
  // match.
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8R_copy(&other, &lsm));
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_changeImageNum(&other, 3));
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_copy(&other, &lsm));
  EXPECT_EQ(lsm.focal, other.focal);
  kvx_qnl_destruct_MILsm8R(&other);
}

TEST_F(MILsm8RTest, RotationMatrixOfAHomography) {
  start(2);
  Mvec8Real H;
  double t[3] = {0.02, -0.04, 0.03};
  ASSERT_EQ(0u, kvx_qnl_Mvec8Real_setRotationAngle(&H, t[0], t[1], t[2], cam.w, cam.h, cam.fov, 0));
  double R[9], E[9];
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_calcRotMat(&lsm, R, &H));
  ASSERT_EQ(0u, kvx_qnl_Mvec8Real_buildRotationFromAngles(E, 0, t[0], t[1], t[2]));
  // H carries the scale f and a normalisation: compare up to one factor.
  double s = R[8] / E[8];
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(E[i] * s, R[i], 1e-12 * std::fabs(s)) << i;
}

TEST_F(MILsm8RTest, ExhaustedHeap) {
  HeapEnv small(2048);
  MILsm8R s;
  kvx_qnl_construct_MILsm8R(&s, &small.env);
  const uint32_t before = small.used();
  // Forty images need 40 * 39 * 38 = 59280 bytes for the cross blocks alone.
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8R_init(&s, 40));
  EXPECT_EQ(before, small.used());
  // Five images take 104 + 480 + 480 + 15 = 1079 bytes plus the heap's overhead, which leaves too
  // little for solve's working memory.
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_init(&s, 5));
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8R_changeImageNum(&s, 40));
  // A failed resize keeps the old object usable: add still works on image 4.
  EXPECT_EQ(5, s.nImages);
  ASSERT_EQ(0u, kvx_qnl_MILsm8R_add(&s, 0, 1, 1, 4, 2, 2, 1));
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8R_solve(&s));
  int32_t c;
  kvx_qnl_MILsm8R_getFailureCode(&s, &c);
  EXPECT_EQ(5, c);
  kvx_qnl_destruct_MILsm8R(&s);
  EXPECT_EQ(before, small.used());
}

}  // namespace

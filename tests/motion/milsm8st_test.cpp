// Restrained multi-image projective solver: recovery of known homographies, agreement with an
// independent least-squares solve, the restraint, singular inputs, moments, resizing and memory.
#include "motion/milsm8st.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/heap_env.h"
#include "motion/milsm_test_util.h"

namespace {

// Feeds a multi-image homography solver synthetic correspondences and compares the results with
// known maps, a long double reference and exact array contents. A scene holds maps out of image 0;
// addPair pushes weighted points through two of them into the solver, solve runs, and output and
// code read back the estimate and the failure code. These helpers act on the fixture's one solver,
// which init must have sized first. Tests that read the arrays directly rely on image k's eight
// values starting at 8(k - 1), because image 0 is the fixed reference and has none.
struct Scene {
  std::vector<Mat3> G;  // image 0 into image k; G[0] the identity
};

// The maps all start at image 0, so the map from image i into image j is G[j] times the inverse of
// G[i].
Scene randomScene(std::mt19937& rng, int n) {
  Scene s;
  s.G.push_back({1, 0, 0, 0, 1, 0, 0, 0, 1});
  for (int k = 1; k < n; ++k) s.G.push_back(randomHomography(rng));
  return s;
}

class MILsm8StTest : public ::testing::Test {
 protected:
  HeapEnv heap{1u << 20};
  MILsm8St lsm;
  // gtest builds a new fixture for each test, so the random sequence restarts here and a test's
  // data does not depend on which tests ran before it.
  std::mt19937 rng{12345};
  void SetUp() override { kvx_qnl_construct_MILsm8St(&lsm, &heap.env); }
  void TearDown() override { kvx_qnl_destruct_MILsm8St(&lsm); }

  // Widths this large make the pull towards the seed negligible, so the data alone decide the fit.
  // Call it after init, which sets nImages and writes the default widths. A failed ASSERT leaves
  // this helper but not the calling test.
  void loosen() {
    for (int k = 1; k < lsm.nImages; ++k)
      ASSERT_EQ(0u, kvx_qnl_MILsm8St_setRestraint(&lsm, 1e10, 1e10, 1e10, 1e10, 1e10, 1e10, 1e10,
                                                  1e10, k));
  }
  // count correspondences of the pair (i, j) from points of image 0, with pixel noise.
  std::vector<Corr> addPair(const Scene& s, int i, int j, int count, double noise = 0.0) {
    std::uniform_real_distribution<double> u(-150.0, 150.0), w(0.5, 2.0);
    // The standard deviation must be positive, so 1.0 stands in when there is no noise; the
    // distribution is then never drawn from.
    std::normal_distribution<double> e(0.0, noise > 0 ? noise : 1.0);
    std::vector<Corr> out;
    for (int p = 0; p < count; ++p) {
      double x = u(rng), y = u(rng), xi, yi, xj, yj;
      // Both points come from one point of image 0, so a pair of two free images still agrees
      // exactly with the scene before noise is added.
      apply(s.G[i], x, y, &xi, &yi);
      apply(s.G[j], x, y, &xj, &yj);
      if (noise > 0) { xj += e(rng); yj += e(rng); }
      double wt = w(rng);
      EXPECT_EQ(0u, kvx_qnl_MILsm8St_addReal(&lsm, i, xi, yi, j, xj, yj, wt));
      out.push_back({xj, yj, xi, yi, wt});  // (a, b) in j, (c, d) in i
    }
    return out;
  }
  Mat3 output(int i) {
    Mvec8Real H;
    EXPECT_EQ(0u, kvx_qnl_MILsm8St_outputMvecReal(&lsm, &H, i));
    return entries(H);
  }
  int32_t code() {
    int32_t c = -1;
    EXPECT_EQ(0u, kvx_qnl_MILsm8St_getFailureCode(&lsm, &c));
    return c;
  }
};

TEST_F(MILsm8StTest, ConstructedAndInitialisedState) {
  EXPECT_EQ(4, code());
  const uint32_t before = heap.used();
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 4));
  EXPECT_EQ(4, code());
  // Four images leave three free ones: 3 x 3 pair blocks of 36 doubles (2592 bytes) and three
  // arrays of 3 x 8 doubles (192 bytes each).
  EXPECT_EQ(before + heapBlockBytes(9 * 36 * 8) + 3 * heapBlockBytes(3 * 8 * 8), heap.used());
  const double id[8] = {1, 0, 0, 0, 1, 0, 0, 0};
  // The widths follow the order of the eight parameters. Both translations are practically free by
  // default, while the two projective terms are held to about 0.001.
  const double widths[8] = {1, 1, 1e10, 1, 1, 1e10, 0.001, 0.001};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(0, std::memcmp(lsm.current + 8 * k, id, sizeof id));
    EXPECT_EQ(0, std::memcmp(lsm.initial + 8 * k, id, sizeof id));
    EXPECT_EQ(0, std::memcmp(lsm.restraints + 8 * k, widths, sizeof widths));
  }
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 2));  // re-init releases the old arrays
  EXPECT_EQ(before + heapBlockBytes(36 * 8) + 3 * heapBlockBytes(8 * 8), heap.used());
  kvx_qnl_MILsm8St_memClear(&lsm);
  EXPECT_EQ(before, heap.used());
}

TEST_F(MILsm8StTest, RecoversKnownHomographiesOverPairsOfFreeImages) {
  // Image 3 is tied to image 0 only through image 2.
  Scene s = randomScene(rng, 4);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 4));
  loosen();
  addPair(s, 0, 1, 12);
  addPair(s, 0, 2, 12);
  addPair(s, 1, 2, 12);
  // The higher image is passed first here, so the solver also has to handle a pair given in
  // descending order.
  addPair(s, 3, 2, 12);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_solve(&lsm));
  EXPECT_EQ(0, code());
  for (int k = 1; k < 4; ++k) EXPECT_LT(mappingError(output(k), s.G[k]), 1e-6) << k;
  EXPECT_EQ(0.0, mappingError(output(0), s.G[0]));
}

TEST_F(MILsm8StTest, SeedAtTheExactFitIsKept) {
  Scene s = randomScene(rng, 3);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 3));
  // The default restraint stays on in this test. Since the seed is the true map, data and
  // restraint agree on the same minimum and the solve must not move away from it. Seeds go in
  // after init, which resets them to the identity.
  for (int k = 1; k < 3; ++k) {
    Mvec8Real H = toMvec(s.G[k]);
    ASSERT_EQ(0u, kvx_qnl_MILsm8St_setInitialMvecReal(&lsm, &H, k));
  }
  addPair(s, 0, 1, 8);
  addPair(s, 1, 2, 8);
  addPair(s, 0, 2, 8);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_solve(&lsm));
  EXPECT_EQ(0, code());
  for (int k = 1; k < 3; ++k) EXPECT_LT(mappingError(output(k), s.G[k]), 1e-9);
}

TEST_F(MILsm8StTest, NoisyPairMatchesLongDoubleLeastSquares) {
  Scene s = randomScene(rng, 2);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 2));
  loosen();
  std::vector<Corr> pts = addPair(s, 0, 1, 60, 0.5);
  // addPair filed (a, b) in image 1 and (c, d) in image 0.
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_solve(&lsm));
  EXPECT_EQ(0, code());
  // The reference minimises the same weighted algebraic residual over the same points, so the two
  // fits agree to 1e-6 despite the noise. The distance to the true map is set by the noise and
  // gets the wider bound of one pixel.
  Mat3 ref = referenceHomography(pts);
  EXPECT_LT(mappingError(output(1), ref), 1e-6);
  EXPECT_LT(mappingError(output(1), s.G[1]), 1.0);  // and near the truth
}

TEST_F(MILsm8StTest, TightRestraintHoldsTheSeed) {
  Scene s = randomScene(rng, 2);
  Mat3 seed = randomHomography(rng);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 2));
  Mvec8Real H = toMvec(seed);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_setInitialMvecReal(&lsm, &H, 1));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_setRestraint(&lsm, 1e-7, 1e-7, 1e-5, 1e-7, 1e-7, 1e-5, 1e-10,
                                              1e-10, 1));
  addPair(s, 0, 1, 30, 0.5);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_solve(&lsm));
  EXPECT_EQ(0, code());
  EXPECT_LT(mappingError(output(1), seed), 1e-2);
  // Shows that the data really pull elsewhere: the true map is more than a pixel from the seed, so
  // staying within 0.01 of the seed is the restraint's doing.
  EXPECT_GT(mappingError(s.G[1], seed), 1.0);
}

TEST_F(MILsm8StTest, SingularSystemsFailAndKeepTheEstimates) {
  struct Case {
    const char* name;
    int points;
    bool collinear;
  };
  const Case cases[] = {{"no correspondences", 0, false},
                        {"three points", 3, false},
                        {"points on one line", 20, true}};
  for (const Case& c : cases) {
    Scene s = randomScene(rng, 2);
    ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 2));
    // At the default widths the restraint would add its own equations for the parameters and could
    // hide the singularity that these cases need.
    loosen();
    for (int p = 0; p < c.points; ++p) {
      // The first three points are (-100, -100), (-63, -47) and (-26, -88), which are not on one
      // line. They still give six equations for eight unknowns. The collinear case has 40
      // equations, but points on a single line cannot fix a homography.
      double x = -100 + 37.0 * p, y = c.collinear ? 0.5 * x + 3 : (p * p * 53 % 200) - 100.0, X, Y;
      apply(s.G[1], x, y, &X, &Y);
      ASSERT_EQ(0u, kvx_qnl_MILsm8St_addReal(&lsm, 1, X, Y, 0, x, y, 1.0));
    }
    double before[8];
    std::memcpy(before, lsm.current, sizeof before);
    // A singular system is not a call error: solve returns 0 and reports the failure as code 1,
    // leaving the estimate unchanged bit for bit.
    ASSERT_EQ(0u, kvx_qnl_MILsm8St_solve(&lsm)) << c.name;
    EXPECT_EQ(1, code()) << c.name;
    EXPECT_EQ(0, std::memcmp(before, lsm.current, sizeof before)) << c.name;
  }
}

// With one image there are no unknowns, so the solve succeeds with code 0 instead of reporting a
// singular system.
TEST_F(MILsm8StTest, SingleImageSolvesAtOnce) {
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 1));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_solve(&lsm));
  EXPECT_EQ(0, code());
  Mat3 id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(id, output(0));
}

TEST_F(MILsm8StTest, IntegerAndQ15InputsGiveTheMomentsOfTheirValues) {
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 3));
  MILsm8St ref;
  kvx_qnl_construct_MILsm8St(&ref, &heap.env);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&ref, 3));
  // In Q15 these are the point (3.0, -2.5), the point (3.5, 11.0) and the weight 3.0. All are
  // exact in a double, so the moments can be compared byte by byte.
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_addF32(&lsm, 2, 3 << 15, -5 * 16384, 1, 7 << 14, 11 << 15, 3 << 15));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_addReal(&ref, 2, 3.0, -2.5, 1, 3.5, 11.0, 3.0));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_add(&lsm, 0, 12, -7, 2, 9, 30, 5));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_addReal(&ref, 0, 12, -7, 2, 9, 30, 5));
  EXPECT_EQ(0, std::memcmp(lsm.pairBlocks, ref.pairBlocks, 4 * 36 * sizeof(double)));
  // Roles: block (1, 2) has image 1's point as (a, b); block of image 2 with 0 has image 2's.
  EXPECT_EQ(3.0, lsm.pairBlocks[1 * 36 + 0]);
  // Image 1 was passed second, yet its x of 3.5 fills the role of a: the block is filed by image
  // number and not by argument order.
  EXPECT_EQ(3.0 * 3.5, lsm.pairBlocks[1 * 36 + 1]);
  EXPECT_EQ(3.0 * 3.0, lsm.pairBlocks[1 * 36 + 3]);
  // With two free images the blocks form a 2 x 2 grid. Index 3 is the diagonal place of image 2,
  // which holds its pair with image 0.
  EXPECT_EQ(5.0 * 9, lsm.pairBlocks[3 * 36 + 1]);
  EXPECT_EQ(5.0 * 12, lsm.pairBlocks[3 * 36 + 3]);
  kvx_qnl_destruct_MILsm8St(&ref);
}

TEST_F(MILsm8StTest, LargeIntegerProductsDoNotWrap) {
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 2));
  const int32_t a = 40000, b = -30000, c = 50000, d = 45000, w = 3000;  // w·a·c ≈ 6e12
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_add(&lsm, 1, a, b, 0, c, d, w));
  // This list fixes the order of the 36 moments in a block. Casting w first makes each product run
  // in long double; the largest, w·a·a·c·c, is 1.2e22 and would not fit in 64 bits.
  const long double expect[36] = {
      (long double)w, (long double)w * a, (long double)w * b, (long double)w * c,
      (long double)w * d, (long double)w * a * a, (long double)w * a * b, (long double)w * b * b,
      (long double)w * c * c, (long double)w * d * d, (long double)w * c * d, (long double)w * a * c,
      (long double)w * a * d, (long double)w * b * c, (long double)w * b * d,
      (long double)w * a * a * c, (long double)w * a * a * d, (long double)w * a * b * c,
      (long double)w * a * b * d, (long double)w * b * b * c, (long double)w * b * b * d,
      (long double)w * a * c * c, (long double)w * a * d * d, (long double)w * a * c * d,
      (long double)w * b * c * c, (long double)w * b * d * d, (long double)w * b * c * d,
      (long double)w * a * a * c * c, (long double)w * a * a * d * d, (long double)w * a * a * c * d,
      (long double)w * a * b * c * c, (long double)w * a * b * d * d, (long double)w * a * b * c * d,
      (long double)w * b * b * c * c, (long double)w * b * b * d * d, (long double)w * b * b * c * d};
  // The moments range from 3e3 to 1.2e22, so the check uses the ratio to the expected value and
  // allows a few units of double rounding.
  for (int i = 0; i < 36; ++i)
    EXPECT_NEAR(1.0, (double)(lsm.pairBlocks[i] / expect[i]), 1e-15) << i;
}

TEST_F(MILsm8StTest, BadCallsAreRefusedAndChangeNothing) {
  Mvec8Real H;
  Mvec8F32 F;
  int32_t c;
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8St_addReal(&lsm, 0, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8St_solve(&lsm));
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8St_clear(&lsm));
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8St_outputMvecReal(&lsm, &H, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_init(&lsm, 0));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_init(nullptr, 2));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_getFailureCode(&lsm, nullptr));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 3));
  std::vector<double> blocks(lsm.pairBlocks, lsm.pairBlocks + 4 * 36);
  // Valid images are 0 to 2 and a pair needs two different ones. The list covers equal images and
  // numbers out of range on either side.
  const int32_t pairs[][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 3}, {3, 1}, {-1, 2}, {1, 7}};
  for (auto& p : pairs) {
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_addReal(&lsm, p[0], 1, 2, p[1], 3, 4, 1));
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_add(&lsm, p[0], 1, 2, p[1], 3, 4, 1));
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_clearBlock(&lsm, p[0], p[1]));
  }
  for (double bad : {double(NAN), double(INFINITY)}) {
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_addReal(&lsm, 0, bad, 2, 1, 3, 4, 1));
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_addReal(&lsm, 0, 1, 2, 1, 3, 4, bad));
  }
  EXPECT_EQ(blocks, std::vector<double>(lsm.pairBlocks, lsm.pairBlocks + 4 * 36));
  Mvec8Real S = toMvec({1.1, 0, 3, 0, 0.9, 2, 0, 0, 1});
  for (int i : {0, 3, -1}) {
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_setInitialMvecReal(&lsm, &S, i));
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT,
              kvx_qnl_MILsm8St_setRestraint(&lsm, 1, 1, 1, 1, 1, 1, 1, 1, i));
    // Image 0 can be output although it takes no seed or restraint, so an invalid number replaces
    // it in this check.
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_outputMvec(&lsm, &F, i == 0 ? 5 : i));
  }
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8St_setInitialMvecReal(&lsm, nullptr, 1));
  // 1e-200 is positive, but its square underflows to zero in a double; such a width is refused
  // like zero itself.
  for (double bad : {0.0, 1e-200, double(NAN)})
    EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT,
              kvx_qnl_MILsm8St_setRestraint(&lsm, 1, 1, 1, 1, 1, 1, bad, 1, 1));
  EXPECT_EQ(0.001, lsm.restraints[6]);
  EXPECT_EQ(0u, kvx_qnl_MILsm8St_getFailureCode(&lsm, &c));
}

TEST_F(MILsm8StTest, SeedRoundTripAndQ15Output) {
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 3));
  Mat3 g = {1.02, -0.03, 12.5, 0.04, 0.97, -7.25, 1e-4, -2e-4, 1.0};
  Mvec8Real H = toMvec(g);
  H.h22 = 5.0;  // the ninth entry is not read
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_setInitialMvecReal(&lsm, &H, 2));
  Mat3 out = output(2);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(g[i], out[i], 1e-12) << i;
  EXPECT_EQ(0, std::memcmp(lsm.current + 8, lsm.initial + 8, 8 * sizeof(double)));
  Mvec8F32 F;
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_outputMvec(&lsm, &F, 2));
  // 1.02 x 32768 = 33423.36 rounds to 33423, and 12.5 x 32768 is exactly 409600.
  EXPECT_EQ(std::lround(1.02 * 32768), F.h00);
  EXPECT_EQ(std::lround(12.5 * 32768), F.h02);
  EXPECT_EQ(std::lround(-7.25 * 32768), F.h12);
  EXPECT_EQ(32768, F.h22);
  // Q15 seed: the same set as the real one with the entries divided by 32768.
  Mvec8F32 S = {33423, -983, 409600, 1311, 31785, -237568, 3, -7, 32768};
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_setInitialMvec(&lsm, &S, 1));
  // Dividing by 32768 is exact in a double, so the integer and the real seed must store identical
  // bytes, which the memcmp of images 1 and 2 checks.
  Mvec8Real R = toMvec({33423 / 32768.0, -983 / 32768.0, 12.5, 1311 / 32768.0, 31785 / 32768.0,
                        -7.25, 3 / 32768.0, -7 / 32768.0, 1});
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_setInitialMvecReal(&lsm, &R, 2));
  EXPECT_EQ(0, std::memcmp(lsm.current, lsm.current + 8, 8 * sizeof(double)));
  // A huge translation saturates; a degenerate seed leaves the estimate and outputs identity.
  Mvec8Real big = toMvec({1, 0, 1e6, 0, 1, -1e6, 0, 0, 1});
  // 1e6 x 32768 is about 3.3e10, far beyond int32_t, so the output has to clamp in both
  // directions.
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_setInitialMvecReal(&lsm, &big, 1));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_outputMvec(&lsm, &F, 1));
  EXPECT_EQ(INT32_MAX, F.h02);
  EXPECT_EQ(INT32_MIN, F.h12);
  Mvec8Real flat = toMvec({1, 2, 0, 2, 4, 0, 0, 0, 1});
  double before[8];
  std::memcpy(before, lsm.current, sizeof before);
  // The upper 2 x 2 part has determinant 1·4 - 2·2 = 0. The call still returns 0; the unchanged
  // estimate is the sign that the seed was dropped.
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_setInitialMvecReal(&lsm, &flat, 1));
  EXPECT_EQ(0, std::memcmp(before, lsm.current, sizeof before));
  lsm.current[0] = 0.0;  // minor q0 q4 - q1 q3 = 0
  lsm.current[1] = 0.0;
  Mat3 id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(id, output(1));
}

TEST_F(MILsm8StTest, ResizingKeepsSharedImages) {
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 3));
  // Distinct nonzero values show where a block ends up after a resize and set it apart from the
  // zeroed new blocks.
  for (int t = 0; t < 4 * 36; ++t) lsm.pairBlocks[t] = t + 1;
  for (int t = 0; t < 16; ++t) lsm.current[t] = lsm.initial[t] = lsm.restraints[t] = 100 + t;
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_changeImageNum(&lsm, 5));
  EXPECT_EQ(5, lsm.nImages);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int t = 0; t < 36; ++t) {
        // Growing widens the grid from 2 to 4 columns, so blocks must move: block (1, 0) started
        // at index 72 and now starts at 144, still holding 73 onwards.
        double expect = (i < 2 && j < 2) ? (i * 2 + j) * 36 + t + 1 : 0.0;
        ASSERT_EQ(expect, lsm.pairBlocks[(i * 4 + j) * 36 + t]) << i << j << t;
      }
  for (int t = 0; t < 16; ++t) EXPECT_EQ(100 + t, lsm.restraints[t]);
  EXPECT_EQ(1.0, lsm.current[16]);
  EXPECT_EQ(1e10, lsm.restraints[16 + 2]);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_changeImageNum(&lsm, 2));
  for (int t = 0; t < 36; ++t) EXPECT_EQ(t + 1, lsm.pairBlocks[t]);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(100 + t, lsm.initial[t]);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_clear(&lsm));
  EXPECT_EQ(0.001, lsm.restraints[7]);
  EXPECT_EQ(0.0, lsm.pairBlocks[0]);
}

TEST_F(MILsm8StTest, CopyReproducesTheSolve) {
  Scene s = randomScene(rng, 3);
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&lsm, 3));
  addPair(s, 0, 1, 10, 0.3);
  addPair(s, 1, 2, 10, 0.3);
  MILsm8St other;
  kvx_qnl_construct_MILsm8St(&other, &heap.env);
  // The target was constructed but never initialised, so copy has to allocate its arrays itself.
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_copy(&other, &lsm));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_solve(&lsm));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_solve(&other));
  EXPECT_EQ(0, std::memcmp(lsm.current, other.current, 16 * sizeof(double)));
  MILsm8St fresh;
  kvx_qnl_construct_MILsm8St(&fresh, &heap.env);
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8St_copy(&lsm, &fresh));
  kvx_qnl_destruct_MILsm8St(&other);
}

TEST_F(MILsm8StTest, ExhaustedHeap) {
  HeapEnv small(4096);
  MILsm8St s;
  kvx_qnl_construct_MILsm8St(&s, &small.env);
  const uint32_t before = small.used();
  // Twenty images need 19 x 19 blocks of 288 bytes, over 100 KB. The failed init must give back
  // whatever it took and leave the pointer null.
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8St_init(&s, 20));
  EXPECT_EQ(before, small.used());
  EXPECT_EQ(nullptr, s.pairBlocks);
  // Arrays fit but the solve's normal matrix (24² doubles) does not.
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_init(&s, 4));
  ASSERT_EQ(0u, kvx_qnl_MILsm8St_addReal(&s, 1, 1, 2, 0, 3, 4, 1));
  // The arrays hold 3168 bytes, but the matrix alone needs 24 x 24 x 8 = 4608, more than the whole
  // heap. Unlike a singular system, this is both an error result and a failure code.
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8St_solve(&s));
  int32_t c;
  kvx_qnl_MILsm8St_getFailureCode(&s, &c);
  EXPECT_EQ(5, c);
  // A resize that cannot allocate keeps the old solver usable, so the image count stays at 4.
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8St_changeImageNum(&s, 40));
  EXPECT_EQ(4, s.nImages);
  // Counts whose arrays exceed the 32-bit address range are refused, not wrapped.
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8St_init(&s, 100000));
  kvx_qnl_destruct_MILsm8St(&s);
  EXPECT_EQ(before, small.used());
}

}  // namespace

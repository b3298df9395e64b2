// Unrestrained multi-image projective solver: the direct two-image least-squares step against an
// independent long-double solve (and OpenCV on the host), the iteration over several images, singular inputs, state.
#include "motion/milsm8.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/heap_env.h"
#include "motion/milsm_test_util.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/calib3d.hpp>
#endif

namespace {

// The solver draws its memory from heap, so heap must outlive it; TearDown destructs lsm while
// heap is still a live member.
class MILsm8Test : public ::testing::Test {
 protected:
  HeapEnv heap{1u << 20};
  MILsm8 lsm;
  std::mt19937 rng{777};
  void SetUp() override { kvx_qnl_construct_MILsm8(&lsm, &heap.env); }
  void TearDown() override { kvx_qnl_destruct_MILsm8(&lsm); }

  // Correspondences of image j (as (a, b)) with image i, from points of image 0.
  std::vector<Corr> addPair(const std::vector<Mat3>& G, int i, int j, int count, double noise) {
    std::uniform_real_distribution<double> u(-150.0, 150.0), w(0.5, 2.0);
    // normal_distribution needs a positive deviation, so a noise of 0 is replaced by 1 here and
    // the draws are skipped below.
    std::normal_distribution<double> e(0.0, noise > 0 ? noise : 1.0);
    std::vector<Corr> out;
    for (int p = 0; p < count; ++p) {
      double x = u(rng), y = u(rng), xi, yi, xj, yj;
      // Both points come from one image 0 point, which makes the pair consistent with G without
      // inverting a matrix.
      apply(G[i], x, y, &xi, &yi);
      apply(G[j], x, y, &xj, &yj);
      if (noise > 0) { xj += e(rng); yj += e(rng); }
      double wt = w(rng);
      // Image j goes in first, matching (a, b) in the returned list. EXPECT is used because ASSERT
      // needs a void function.
      EXPECT_EQ(0u, kvx_qnl_MILsm8_addReal(&lsm, j, xj, yj, i, xi, yi, wt));
      out.push_back({xj, yj, xi, yi, wt});
    }
    return out;
  }
  Mat3 output(int i) {
    Mvec8Real H;
    EXPECT_EQ(0u, kvx_qnl_MILsm8_outputMvecReal(&lsm, &H, i));
    return entries(H);
  }
  // Starting at -1 keeps a getter that writes nothing from passing as code 0.
  int32_t code() {
    int32_t c = -1;
    EXPECT_EQ(0u, kvx_qnl_MILsm8_getFailureCode(&lsm, &c));
    return c;
  }
};

const Mat3 kId = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(MILsm8Test, TwoImagesTakeTheLeastSquaresStepFromAnyEstimate) {
  std::vector<Mat3> G = {kId, randomHomography(rng)};
  ASSERT_EQ(0u, kvx_qnl_MILsm8_init(&lsm, 2));
  EXPECT_EQ(4, code());
  // An estimate far from the truth, with a shift of (80, -40): the two-image step must reach the
  // same answer from here.
  Mvec8Real far = toMvec({0.5, 0.2, 80, -0.1, 1.7, -40, 1e-3, 0, 1});
  ASSERT_EQ(0u, kvx_qnl_MILsm8_setInitialMvecReal(&lsm, &far, 1));
  std::vector<Corr> pts = addPair(G, 0, 1, 50, 0.7);
  ASSERT_EQ(0u, kvx_qnl_MILsm8_solve(&lsm));
  EXPECT_EQ(0, code());
  // The reference is solved from the same noisy points, so the match is tight; against the true
  // motion below, the noise of 0.7 allows only a loose limit.
  EXPECT_LT(mappingError(output(1), referenceHomography(pts)), 1e-7);
  EXPECT_LT(mappingError(output(1), G[1]), 1.0);
}

TEST_F(MILsm8Test, SeveralImagesConvergeToTheKnownMotions) {
  std::vector<Mat3> G = {kId};
  for (int k = 1; k < 4; ++k) G.push_back(randomHomography(rng));
  ASSERT_EQ(0u, kvx_qnl_MILsm8_init(&lsm, 4));
  addPair(G, 0, 1, 10, 0);
  addPair(G, 1, 2, 10, 0);
  addPair(G, 0, 2, 10, 0);
  // Image 3 is tied to the reference only through image 2. The four pairs give 80 equations for 24
  // unknowns.
  addPair(G, 2, 3, 10, 0);
  ASSERT_EQ(0u, kvx_qnl_MILsm8_solve(&lsm));
  EXPECT_EQ(0, code());
  for (int k = 1; k < 4; ++k) EXPECT_LT(mappingError(output(k), G[k]), 1e-6) << k;
  // With noise the fit stays close.
  ASSERT_EQ(0u, kvx_qnl_MILsm8_clear(&lsm));
  addPair(G, 0, 1, 40, 0.3);
  addPair(G, 1, 2, 40, 0.3);
  addPair(G, 2, 3, 40, 0.3);
  ASSERT_EQ(0u, kvx_qnl_MILsm8_solve(&lsm));
  EXPECT_EQ(0, code());
  for (int k = 1; k < 4; ++k) EXPECT_LT(mappingError(output(k), G[k]), 2.0) << k;
}

TEST_F(MILsm8Test, SingularSystemsFailAndKeepTheEstimate) {
  struct Case {
    const char* name;
    int images, points;
  };
  // Each free image has eight unknowns, and three points give only 6 equations. In the last case
  // eight points give image 1 16 equations, but image 2 has none.
  const Case cases[] = {{"two images, no correspondence", 2, 0},
                        {"two images, three points", 2, 3},
                        {"three images, image 2 unconstrained", 3, 8}};
  for (const Case& c : cases) {
    std::vector<Mat3> G = {kId, randomHomography(rng), randomHomography(rng)};
    ASSERT_EQ(0u, kvx_qnl_MILsm8_init(&lsm, c.images));
    Mvec8Real seed = toMvec(G[1]);
    ASSERT_EQ(0u, kvx_qnl_MILsm8_setInitialMvecReal(&lsm, &seed, 1));
    addPair(G, 0, 1, c.points, 0.2);
    std::vector<double> before(lsm.current, lsm.current + 8 * (c.images - 1));
    // A singular system is not a call error: solve returns 0 and the failure shows only in the
    // code, 1.
    ASSERT_EQ(0u, kvx_qnl_MILsm8_solve(&lsm)) << c.name;
    EXPECT_EQ(1, code()) << c.name;
    EXPECT_EQ(before, std::vector<double>(lsm.current, lsm.current + before.size())) << c.name;
  }
}

TEST_F(MILsm8Test, FactoredSystemSolve) {
  // L = [2 0; 1 3]: L.Lᵀ = [4 2; 2 10].
  const double L[4] = {2, 0, 1, 3}, b[2] = {8, 22};
  double x[2];
  ASSERT_EQ(0u, kvx_qnl_MILsm8_solveFactoredSystem(x, L, b, 2));
  EXPECT_DOUBLE_EQ(1.0, x[0]);
  EXPECT_DOUBLE_EQ(2.0, x[1]);
  // The last pivot is tiny but not zero, so a test against exact zero would let it through.
  const double Z[4] = {2, 0, 1, 1e-17};
  EXPECT_EQ(KVX_QNL_ERROR_FAILED, kvx_qnl_MILsm8_solveFactoredSystem(x, Z, b, 2));
}

TEST_F(MILsm8Test, StateAndArguments) {
  Mvec8Real H;
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8_clear(&lsm));
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8_solve(&lsm));
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8_add(&lsm, 0, 1, 1, 1, 2, 2, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8_init(&lsm, -3));
  ASSERT_EQ(0u, kvx_qnl_MILsm8_init(&lsm, 3));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8_addF32(&lsm, 2, 1, 1, 2, 2, 2, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8_clearBlock(&lsm, 0, 3));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8_outputMvecReal(&lsm, &H, 3));
  EXPECT_EQ(kId, entries(H));
  // Image 0 is the fixed reference and takes no seed.
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm8_setInitialMvecReal(&lsm, &H, 0));
  // Seeds set only the estimate.
  Mvec8F32 F = {32768, 0, 5 << 15, 0, 32768, -(3 << 15), 0, 0, 32768};
  // In Q15 32768 is 1, so F is a shift by (5, -3). These values are exact in binary, so the round
  // trip can be compared byte for byte.
  ASSERT_EQ(0u, kvx_qnl_MILsm8_setInitialMvec(&lsm, &F, 2));
  Mvec8F32 out;
  ASSERT_EQ(0u, kvx_qnl_MILsm8_outputMvec(&lsm, &out, 2));
  EXPECT_EQ(0, std::memcmp(&F, &out, sizeof F));
  // Resizing and copying keep the estimate.
  ASSERT_EQ(0u, kvx_qnl_MILsm8_changeImageNum(&lsm, 5));
  ASSERT_EQ(0u, kvx_qnl_MILsm8_outputMvec(&lsm, &out, 2));
  EXPECT_EQ(0, std::memcmp(&F, &out, sizeof F));
  MILsm8 other;
  kvx_qnl_construct_MILsm8(&other, &heap.env);
  ASSERT_EQ(0u, kvx_qnl_MILsm8_copy(&other, &lsm));
  EXPECT_EQ(5, other.nImages);
  ASSERT_EQ(0u, kvx_qnl_MILsm8_outputMvec(&other, &out, 2));
  EXPECT_EQ(0, std::memcmp(&F, &out, sizeof F));
  kvx_qnl_destruct_MILsm8(&other);
}

TEST_F(MILsm8Test, ExhaustedHeap) {
  // 3000 bytes are too few for ten images, enough for three, but not for the working memory solve
  // then asks for.
  HeapEnv small(3000);
  MILsm8 s;
  kvx_qnl_construct_MILsm8(&s, &small.env);
  const uint32_t before = small.used();
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8_init(&s, 10));
  EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm8_clear(&s));
  ASSERT_EQ(0u, kvx_qnl_MILsm8_init(&s, 3));
  // Unlike a singular system, lack of memory shows both in the return value and in the code, 5.
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm8_solve(&s));
  int32_t c;
  kvx_qnl_MILsm8_getFailureCode(&s, &c);
  EXPECT_EQ(5, c);
  kvx_qnl_destruct_MILsm8(&s);
  EXPECT_EQ(before, small.used());
}

#if defined(KVX_TEST_HAVE_OPENCV)
TEST_F(MILsm8Test, TwoImagesAgreeWithOpenCvHomography) {
  // OpenCV's least-squares homography (normalised DLT refined on the transfer error) minimises
  // another cost; with mild noise both fits lie within a fraction of a pixel of each other.
  std::vector<Mat3> G = {kId, randomHomography(rng)};
  ASSERT_EQ(0u, kvx_qnl_MILsm8_init(&lsm, 2));
  std::vector<Corr> pts = addPair(G, 0, 1, 80, 0.3);
  ASSERT_EQ(0u, kvx_qnl_MILsm8_solve(&lsm));
  ASSERT_EQ(0, code());
  std::vector<cv::Point2d> src, dst;
  for (const Corr& p : pts) {
    src.emplace_back(p.c, p.d);  // image 0
    dst.emplace_back(p.a, p.b);  // image 1
  }
  // Method 0 uses every point in a plain least-squares fit, without outlier rejection; src to dst
  // is image 0 to image 1, the direction of output(1).
  cv::Mat h = cv::findHomography(src, dst, 0);
  ASSERT_FALSE(h.empty());
  Mat3 cvH;
  for (int i = 0; i < 9; ++i) cvH[i] = h.at<double>(i / 3, i % 3);
  EXPECT_LT(mappingError(output(1), scaled(cvH)), 0.3);
}
#endif

}  // namespace

// Single-pair fitters: exact recovery of every model from exact correspondences, the fallbacks
// (too few points, degenerate layouts, no weight), weighting, and least-squares fits of noisy data
// against OpenCV's SVD solutions and homography estimate on the host.
#include "motion/lsm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

namespace {

// Feeds weighted point pairs to accumulators that fit one motion model each, from no motion
// through translation, rigid, scale, similarity and affine to projective, plus a row-based rolling
// model. Each use follows init, then add for each point, then solve or solveLowerDOF. Mvec6F32
// results are fixed point with 32768 standing for 1.0, and near() compares them with real numbers.
// Many tests build targets that are exact integers, so that the model itself is the expected
// answer; others force a fallback to a simpler model. With OpenCV present, noisy data is fitted by
// both.
constexpr int32_t kOne = 32768;

struct Pt {
  // The order is that of the add functions: source point, weight, target point. The tests fill it
  // by position.
  int32_t x, y, w, x2, y2;
};

::testing::AssertionResult near(const Mvec6F32& m, std::initializer_list<double> want,
                                double tolQ15) {
  // The model is x2 = a x + b y + c and y2 = d x + e y + f. The translations c and f use the same
  // scale as the ratios, so 3.75 pixels is stored as 122880.
  const int32_t got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  int i = 0;
  for (double v : want) {
    // tolQ15 counts steps of 1 / 32768: a tolerance of 2.0 allows about 0.00006, in a ratio or in
    // pixels.
    if (std::fabs(got[i] - v * kOne) > tolQ15) {
      return ::testing::AssertionFailure()
             << "entry " << i << ": got " << got[i] / 32768.0 << " want " << v;
    }
    ++i;
  }
  return ::testing::AssertionSuccess();
}

bool isIdentity(const Mvec6F32& m) {
  return m.a == kOne && m.b == 0 && m.c == 0 && m.d == 0 && m.e == kOne && m.f == 0;
}

template <typename Acc>
void feed(Acc* acc, KvxResult (*add)(Acc*, int32_t, int32_t, int32_t, int32_t, int32_t),
          const std::vector<Pt>& pts) {
  for (const Pt& p : pts) ASSERT_EQ(add(acc, p.x, p.y, p.w, p.x2, p.y2), 0u);
}

// Points on a grid mapped by an exact integer-valued model.
template <typename F>
std::vector<Pt> mapped(int n, F f, int32_t step = 10, int32_t w = 1) {
  std::vector<Pt> v;
  for (int i = 0; i < n; ++i) {
    // Both coordinates are multiples of step, so a model that divides stays exact when step is a
    // multiple of its divisor. With step 10 the first four points are (0, -10), (10, 10), (20, 30)
    // and (30, 0): three lie on a line and the fourth breaks it.
    const int32_t x = step * (i % 4) + 3 * step * (i / 4), y = step * ((i * 7) % 5) - step;
    int32_t x2, y2;
    f(x, y, &x2, &y2);
    v.push_back({x, y, w, x2, y2});
  }
  return v;
}

// ---- the common interface -------------------------------------------------------------------

template <typename Acc>
void checkEmpty(KvxResult (*init)(Acc*), KvxResult (*solve)(const Acc*, Mvec6F32*),
                KvxResult (*lower)(const Acc*, Mvec6F32*)) {
  Acc acc;
  ASSERT_EQ(init(&acc), 0u);
  // The starting values are no identity, so a solver that returns success without writing its
  // result is caught.
  Mvec6F32 m{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(solve(&acc, &m), 0u);
  EXPECT_TRUE(isIdentity(m));
  m = Mvec6F32{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(lower(&acc, &m), 0u);
  EXPECT_TRUE(isIdentity(m));
  EXPECT_EQ(solve(nullptr, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(solve(&acc, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(init(nullptr), KVX_QNL_ERROR_ARGUMENT);
}

TEST(LsmCommon, NoPointsSolveToTheIdentity) {
  checkEmpty(kvx_qnl_Lsm0_init, kvx_qnl_Lsm0_solve, kvx_qnl_Lsm0_solveLowerDOF);
  checkEmpty(kvx_qnl_Lsm2_init, kvx_qnl_Lsm2_solve, kvx_qnl_Lsm2_solveLowerDOF);
  checkEmpty(kvx_qnl_Lsm3R_init, kvx_qnl_Lsm3R_solve, kvx_qnl_Lsm3R_solveLowerDOF);
  checkEmpty(kvx_qnl_Lsm3S_init, kvx_qnl_Lsm3S_solve, kvx_qnl_Lsm3S_solveLowerDOF);
  checkEmpty(kvx_qnl_Lsm4_init, kvx_qnl_Lsm4_solve, kvx_qnl_Lsm4_solveLowerDOF);
  checkEmpty(kvx_qnl_Lsm6_init, kvx_qnl_Lsm6_solve, kvx_qnl_Lsm6_solveLowerDOF);
  checkEmpty(kvx_qnl_Lsm8_init, kvx_qnl_Lsm8_solve, kvx_qnl_Lsm8_solveLowerDOF);
  // The rolling fitter has its own result type and can't go through checkEmpty. Its identity is b1
  // = 1 with the rest 0, because the a terms give a displacement in x while the b terms give the
  // target row itself.
  LsmRolling r;
  kvx_qnl_LsmRolling_init(&r);
  MvecRolling m{1, 2, 3, 4, 5, 6};
  kvx_qnl_LsmRolling_solve(&r, &m);
  EXPECT_EQ(m.b1, 1.0);
  EXPECT_EQ(m.a0, 0.0);
  EXPECT_EQ(m.b0, 0.0);
  EXPECT_EQ(kvx_qnl_LsmRolling_add(nullptr, 0, 0, 1, 0, 0), KVX_QNL_ERROR_ARGUMENT);
}

TEST(LsmCommon, Lsm0IgnoresItsPoints) {
  Lsm0 acc;
  kvx_qnl_Lsm0_init(&acc);
  // The point moves by (39, 48) with weight 3, which would show in any fit that used it.
  kvx_qnl_Lsm0_add(&acc, 1, 2, 3, 40, 50);
  Mvec6F32 m;
  kvx_qnl_Lsm0_solve(&acc, &m);
  EXPECT_TRUE(isIdentity(m));
}

// ---- translation --------------------------------------------------------------------------

TEST(Lsm2, WeightedMeanDisplacement) {
  Lsm2 acc;
  kvx_qnl_Lsm2_init(&acc);
  // The third point has weight 0, so its displacement of 895 pixels must not count.
  feed(&acc, kvx_qnl_Lsm2_add, {{0, 0, 1, 3, -1}, {10, 10, 3, 14, 9}, {5, 5, 0, 900, 900}});
  Mvec6F32 m;
  kvx_qnl_Lsm2_solve(&acc, &m);
  // (1*3 + 3*4) / 4 = 3.75, (1*-1 + 3*-1) / 4 = -1
  EXPECT_TRUE(near(m, {1, 0, 3.75, 0, 1, -1}, 0));
  // One step below a translation is no motion at all, so the lower solve gives the identity even
  // for these points.
  kvx_qnl_Lsm2_solveLowerDOF(&acc, &m);
  EXPECT_TRUE(isIdentity(m));
}

// ---- similarity family --------------------------------------------------------------------

// x2 = 0.8 x + 0.6 y + 7, y2 = -0.6 x + 0.8 y - 4 on multiples of 5: exact integers.
void rigid(int32_t x, int32_t y, int32_t* x2, int32_t* y2) {
  *x2 = (4 * x + 3 * y) / 5 + 7;
  *y2 = (-3 * x + 4 * y) / 5 - 4;
}

TEST(LsmSimilarity, FivePointsFitFourTranslate) {
  // Step 25 makes 4x + 3y and -3x + 4y divisible by 5, so the rigid targets have no rounding.
  const std::vector<Pt> five = mapped(5, rigid, 25), four = mapped(4, rigid, 25);
  struct Fitter {
    const char* name;
    bool scaleOnly;
    // The lambdas capture nothing and so convert to this plain function pointer, which hides the
    // different accumulator types from the loop.
    void (*fit)(const std::vector<Pt>&, Mvec6F32*);
  } fitters[] = {
      {"Lsm3R", false,
       [](const std::vector<Pt>& p, Mvec6F32* m) {
         Lsm3R a;
         kvx_qnl_Lsm3R_init(&a);
         feed(&a, kvx_qnl_Lsm3R_add, p);
         kvx_qnl_Lsm3R_solve(&a, m);
       }},
      {"Lsm4", false,
       [](const std::vector<Pt>& p, Mvec6F32* m) {
         Lsm4 a;
         kvx_qnl_Lsm4_init(&a);
         feed(&a, kvx_qnl_Lsm4_add, p);
         kvx_qnl_Lsm4_solve(&a, m);
       }},
      {"Lsm6", false,
       [](const std::vector<Pt>& p, Mvec6F32* m) {
         Lsm6 a;
         kvx_qnl_Lsm6_init(&a);
         feed(&a, kvx_qnl_Lsm6_add, p);
         kvx_qnl_Lsm6_solve(&a, m);
       }},
      {"Lsm8", false,
       [](const std::vector<Pt>& p, Mvec6F32* m) {
         Lsm8 a;
         kvx_qnl_Lsm8_init(&a);
         feed(&a, kvx_qnl_Lsm8_add, p);
         kvx_qnl_Lsm8_solve(&a, m);
       }},
  };
  for (const Fitter& f : fitters) {
    SCOPED_TRACE(f.name);
    Mvec6F32 m;
    f.fit(five, &m);
    EXPECT_TRUE(near(m, {0.8, 0.6, 7, -0.6, 0.8, -4}, 2.0));
    f.fit(four, &m);
    double dx = 0, dy = 0;
    for (const Pt& p : four) {
      dx += p.x2 - p.x;
      dy += p.y2 - p.y;
    }
    // With four points, one below the minimum, each fitter returns the mean displacement. Here the
    // moves are (-8, 1), (17, -24), (42, -49) and (-8, -49), which average to (10.75, -30.25).
    EXPECT_TRUE(near(m, {1, 0, dx / 4, 0, 1, dy / 4}, 1.0));
  }
}

// Feeds the points to a fresh accumulator and solves.
template <typename Acc, KvxResult (*Init)(Acc*),
          KvxResult (*Add)(Acc*, int32_t, int32_t, int32_t, int32_t, int32_t),
          KvxResult (*Solve)(const Acc*, Mvec6F32*)>
void fitWith(const std::vector<Pt>& v, Mvec6F32* m) {
  // The accumulator type and its functions are template arguments, so every instance has the same
  // signature and fits into the table of cases below.
  Acc a;
  Init(&a);
  feed(&a, Add, v);
  Solve(&a, m);
}

// HD coordinates: sums of w (x^2 + y^2) over a 1080p grid of 20-pixel spacing, and the sum of
// large weights, pass 2^31; the fits stay those of the model (integer targets rounded from it).
TEST(LsmSimilarity, HdGridsDoNotWrapTheSums) {
  struct Case {
    const char* name;
    int32_t weight;
    double p, q, c, f;  // x2 = p x + q y + c, y2 = -q x + p y + f (Lsm3S: q = 0, Lsm2: p = 1)
    void (*fit)(const std::vector<Pt>&, Mvec6F32*);
  } const cases[] = {
      {"Lsm2, weight 2^20", 1 << 20, 1.0, 0.0, 7.0, -3.0,
       fitWith<Lsm2, kvx_qnl_Lsm2_init, kvx_qnl_Lsm2_add, kvx_qnl_Lsm2_solve>},
      {"Lsm3S, scale 1.02", 1, 1.02, 0.0, -15.0, 9.0,
       fitWith<Lsm3S, kvx_qnl_Lsm3S_init, kvx_qnl_Lsm3S_add, kvx_qnl_Lsm3S_solve>},
      {"Lsm4, scale 1.02", 1, 1.02, 0.0, -15.0, 9.0,
       fitWith<Lsm4, kvx_qnl_Lsm4_init, kvx_qnl_Lsm4_add, kvx_qnl_Lsm4_solve>},
      {"Lsm4, scale and rotation, weight 64", 64, 1.01, 0.02, 12.0, -20.0,
       fitWith<Lsm4, kvx_qnl_Lsm4_init, kvx_qnl_Lsm4_add, kvx_qnl_Lsm4_solve>},
      {"Lsm3R, rotation", 1, std::cos(0.02), std::sin(0.02), 12.0, -20.0,
       fitWith<Lsm3R, kvx_qnl_Lsm3R_init, kvx_qnl_Lsm3R_add, kvx_qnl_Lsm3R_solve>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The grid has 96 x 54 = 5184 points. With weight 2^20 the weights alone add up to about
    // 5.4e9, and with weight 1 the sum of x^2 + y^2 is about 8.2e9, both past 2^31.
    std::vector<Pt> pts;
    for (int32_t y = 0; y < 1080; y += 20)
      for (int32_t x = 0; x < 1920; x += 20)
        pts.push_back({x, y, c.weight, int32_t(std::lround(c.p * x + c.q * y + c.c)),
                       int32_t(std::lround(-c.q * x + c.p * y + c.f))});
    Mvec6F32 m;
    c.fit(pts, &m);
    // The order follows got: a, b, d, e. For the translation and scale cases q is 0, so the two
    // middle entries must vanish.
    const double ratios[4] = {c.p, c.q, -c.q, c.p};
    const int32_t got[4] = {m.a, m.b, m.d, m.e};
    // The targets are rounded to whole pixels, so the model can't come back exactly. Four steps
    // are about 0.00012 in a ratio.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], ratios[i] * kOne, 4.0) << "ratio " << i;
    EXPECT_NEAR(m.c / double(kOne), c.c, 0.05);
    EXPECT_NEAR(m.f / double(kOne), c.f, 0.05);
  }
}

TEST(LsmSimilarity, ScaleAndTranslation) {
  Lsm3S a;
  kvx_qnl_Lsm3S_init(&a);
  // The model has whole coefficients and no division, so the default step of 10 already gives
  // exact targets.
  feed(&a, kvx_qnl_Lsm3S_add, mapped(8, [](int32_t x, int32_t y, int32_t* u, int32_t* v) {
    *u = 2 * x + 3;
    *v = 2 * y - 11;
  }));
  Mvec6F32 m;
  kvx_qnl_Lsm3S_solve(&a, &m);
  EXPECT_TRUE(near(m, {2, 0, 3, 0, 2, -11}, 2.0));
}

TEST(LsmSimilarity, RigidFitOfAScaledSetKeepsTheMeanDisplacement) {
  // Points scaled by 2 about their mean (20, 10), rotated by the 3-4-5 angle, moved by (5, -6).
  std::vector<Pt> pts;
  const int32_t xs[] = {0, 40, 40, 0, 20, 10}, ys[] = {0, 0, 20, 20, 10, 10};
  for (int i = 0; i < 6; ++i) {
    // The doubled offsets are multiples of 20, so the divisions by 5 below leave no remainder.
    const int32_t dx = 2 * (xs[i] - 20), dy = 2 * (ys[i] - 10);
    pts.push_back(
        {xs[i], ys[i], 1, 20 + (4 * dx + 3 * dy) / 5 + 5, 10 + (-3 * dx + 4 * dy) / 5 - 6});
  }
  // The mean is taken from the points themselves and used at the end to check where the fit sends
  // it.
  double mx = 0, my = 0, ex = 0, ey = 0;
  for (const Pt& p : pts) {
    mx += p.x / 6.0;
    my += p.y / 6.0;
    ex += (p.x2 - p.x) / 6.0;
    ey += (p.y2 - p.y) / 6.0;
  }
  Lsm3R a;
  kvx_qnl_Lsm3R_init(&a);
  feed(&a, kvx_qnl_Lsm3R_add, pts);
  kvx_qnl_Lsm3R_add(&a, 500, 500, 0, 0, 0);  // weight 0: neither summed nor counted
  // A point of weight 0 must not raise the count either, because the choice between a fit and the
  // fallback depends on the number of points.
  EXPECT_EQ(a.n, 6);
  Mvec6F32 m;
  kvx_qnl_Lsm3R_solve(&a, &m);
  const double p = m.a / 32768.0, q = m.b / 32768.0;
  // A similarity would fit these points with p = 1.6 and q = 1.2, a vector of length 2. The rigid
  // fit must scale it to length 1, which gives 0.8 and 0.6.
  EXPECT_NEAR(p * p + q * q, 1.0, 1e-4);
  EXPECT_NEAR(p, 0.8, 1e-4);
  EXPECT_NEAR(q, 0.6, 1e-4);
  // The four ratios come from two numbers, so these relations hold to the last bit, not just
  // within a tolerance.
  EXPECT_EQ(m.d, -m.b);
  EXPECT_EQ(m.e, m.a);
  // The mean point moves by the mean displacement.
  EXPECT_NEAR(p * mx + q * my + m.c / 32768.0 - mx, ex, 1e-3);
  // The translation has to belong to the scaled rotation. Keeping the one solved together with
  // scale 2 would move the mean point elsewhere.
  EXPECT_NEAR(-q * mx + p * my + m.f / 32768.0 - my, ey, 1e-3);
}

TEST(LsmSimilarity, RigidFitOfAPointCollapseFallsBackToTheTranslation) {
  // Every point maps to (50, 60), or nearly: the similarity has p and q (close to) 0, which gives
  // no rigid rotation.
  for (int32_t jitter : {0, 1}) {
    Lsm3R a;
    kvx_qnl_Lsm3R_init(&a);
    auto collapse = [jitter](int32_t x, int32_t, int32_t* u, int32_t* v) {
      *u = 50 + (x > 300 ? jitter : 0);  // with the jitter p is about 0.0013
      *v = 60;
    };
    feed(&a, kvx_qnl_Lsm3R_add, mapped(8, collapse, 100));
    Mvec6F32 m, t;
    kvx_qnl_Lsm3R_solve(&a, &m);
    kvx_qnl_Lsm3R_solveLowerDOF(&a, &t);
    // Scaling such a small (p, q) to length 1 would turn noise into an arbitrary angle, so the
    // result must be the very translation that the lower solve returns.
    EXPECT_EQ(m.a, kOne);
    EXPECT_EQ(m.c, t.c);
    EXPECT_EQ(m.f, t.f);
  }
}

TEST(LsmSimilarity, CoincidentPointsFallBackToTheTranslation) {
  Lsm4 a;
  kvx_qnl_Lsm4_init(&a);
  // Eight points are above the minimum count, so the fallback here comes from their lack of
  // spread. Each moves by (2, -3).
  for (int i = 0; i < 8; ++i) kvx_qnl_Lsm4_add(&a, 3, 4, 2, 5, 1);
  Mvec6F32 m;
  kvx_qnl_Lsm4_solve(&a, &m);
  EXPECT_TRUE(near(m, {1, 0, 2, 0, 1, -3}, 0));
}

// ---- affine ---------------------------------------------------------------------------------

void affine(int32_t x, int32_t y, int32_t* u, int32_t* v) {
  *u = (9 * x - 2 * y) / 8 + 1000;  // on multiples of 8
  *v = (3 * x + 6 * y) / 8 - 250;
}

TEST(Lsm6, ExactAffineAwayFromTheOrigin) {
  std::vector<Pt> pts;
  for (int i = 0; i < 12; ++i) {
    // The start row 900 is not a multiple of 8, but 2 * 900 and 6 * 900 are, so the affine targets
    // are still exact. The points span at most 32 pixels at a distance of over 1600 from the
    // origin, where the offset dominates plain sums of squares and a careless fit loses the small
    // spread.
    const int32_t x = 1600 + 8 * (i % 4), y = 900 + 8 * (i / 4) + 8 * (i % 3);
    int32_t u, v;
    affine(x, y, &u, &v);
    pts.push_back({x, y, 1 + i % 3, u, v});
  }
  Lsm6 a;
  kvx_qnl_Lsm6_init(&a);
  feed(&a, kvx_qnl_Lsm6_add, pts);
  Mvec6F32 m;
  kvx_qnl_Lsm6_solve(&a, &m);
  EXPECT_TRUE(near(m, {9 / 8.0, -2 / 8.0, 1000, 3 / 8.0, 6 / 8.0, -250}, 4.0));
}

TEST(Lsm6, CollinearPointsFallBackToTheTranslation) {
  Lsm6 a;
  kvx_qnl_Lsm6_init(&a);
  // All points lie on one line of slope 1, which leaves the affine model undetermined although
  // there are ten of them.
  for (int i = 0; i < 10; ++i)
    kvx_qnl_Lsm6_add(&a, 100 + 7 * i, 50 + 7 * i, 1, 103 + 7 * i, 45 + 9 * i);
  Mvec6F32 m;
  kvx_qnl_Lsm6_solve(&a, &m);
  // The y displacement is -5 + 2i, and the mean of i over 0 to 9 is 4.5, so the expected shift is
  // 4.
  EXPECT_TRUE(near(m, {1, 0, 3, 0, 1, -5 + 2 * 4.5}, 1.0));
}

TEST(Lsm6, TranslationFallbackUsesTheWholeSums) {
  // Sums beyond the int32 range: the fallback must not read their low words.
  Lsm6 a;
  kvx_qnl_Lsm6_init(&a);
  for (int i = 0; i < 3; ++i) kvx_qnl_Lsm6_add(&a, 30000, 20000, 100000, 30010, 19990);
  // Confirms that the input reaches the range in question: 3 * 100000 * 30000 is 9e9, while
  // INT32_MAX is about 2.1e9.
  EXPECT_GT(a.swx, int64_t{INT32_MAX});
  Mvec6F32 m;
  kvx_qnl_Lsm6_solveLowerDOF(&a, &m);
  EXPECT_TRUE(near(m, {1, 0, 10, 0, 1, -10}, 0));
}

// ---- rolling shutter ----------------------------------------------------------------------

TEST(LsmRolling, ExactQuadraticRows) {
  // u = y^2 / 256 - y / 4 + 3 and y2 = -y^2 / 512 + 9 y / 8 - 7 on rows that are multiples of 32.
  LsmRolling a;
  kvx_qnl_LsmRolling_init(&a);
  for (int i = 0; i < 40; ++i) {
    // Rows are y = 32k, so y^2 / 256 = 4k^2, y^2 / 512 = 2k^2 and 9y / 8 = 36k are whole numbers.
    // There are 20 different rows, each used twice with different x, which must not affect the
    // fit.
    const int32_t y = 32 * (i % 20) + 416, x = 10 * i;
    const int32_t u = y * y / 256 - y / 4 + 3, y2 = -y * y / 512 + 9 * y / 8 - 7;
    // add takes the target position in x, so the displacement u is added to x first. The target
    // row is passed as it is.
    kvx_qnl_LsmRolling_add(&a, x, y, 1 + i % 2, x + u, y2);
  }
  MvecRolling m;
  kvx_qnl_LsmRolling_solve(&a, &m);
  EXPECT_NEAR(m.a2, 1 / 256.0, 1e-9);
  EXPECT_NEAR(m.a1, -0.25, 1e-6);
  EXPECT_NEAR(m.a0, 3, 1e-3);
  EXPECT_NEAR(m.b2, -1 / 512.0, 1e-9);
  EXPECT_NEAR(m.b1, 9 / 8.0, 1e-6);
  EXPECT_NEAR(m.b0, -7, 1e-3);
}

TEST(LsmRolling, TwoRowsFallBackToTheMeanDisplacement) {
  LsmRolling a;
  kvx_qnl_LsmRolling_init(&a);
  // The points lie on rows 100 and 150 only, and two rows can't fix the three coefficients of a
  // quadratic. Every point moves by (4, -2).
  for (int i = 0; i < 10; ++i)
    kvx_qnl_LsmRolling_add(&a, i, 100 + 50 * (i % 2), 1, i + 4, 98 + 50 * (i % 2));
  MvecRolling m;
  kvx_qnl_LsmRolling_solve(&a, &m);
  EXPECT_EQ(m.a2, 0.0);
  EXPECT_EQ(m.b2, 0.0);
  EXPECT_EQ(m.b1, 1.0);
  EXPECT_NEAR(m.a0, 4, 1e-9);
  EXPECT_NEAR(m.b0, -2, 1e-9);
}

// ---- projective -----------------------------------------------------------------------------

TEST(Lsm8, ProjectiveFitAndItsFallbacks) {
  const double H[9] = {1.02, 0.03, 12, -0.02, 0.98, -7, 2e-4, -1e-4, 1};
  std::vector<Pt> pts;
  for (int i = 0; i < 30; ++i) {
    const int32_t x = 37 * (i % 6), y = 29 * (i / 6);
    // The divisor varies over the grid, for instance 1.037 at (185, 0), so no affine model
    // reproduces the targets.
    const double w = H[6] * x + H[7] * y + H[8];
    pts.push_back({x, y, 1, static_cast<int32_t>(std::lround((H[0] * x + H[1] * y + H[2]) / w)),
                   static_cast<int32_t>(std::lround((H[3] * x + H[4] * y + H[5]) / w))});
  }
  Lsm8 a;
  kvx_qnl_Lsm8_init(&a);
  feed(&a, kvx_qnl_Lsm8_add, pts);
  Mvec8Real G;
  ASSERT_EQ(kvx_qnl_Lsm8_solveMvec8Real(&a, &G), 0u);
  // The projective result is scaled so that its last entry is exactly 1.
  EXPECT_EQ(G.h22, 1.0);
  for (const Pt& p : pts) {  // every point within its rounding
    double u, v;
    kvx_qnl_Mvec8Real_trans2DReal(&G, &u, &v, p.x, p.y);
    // Rounding moves each target by up to half a pixel, and the rest of the 0.8 leaves room for
    // the fit spreading those errors.
    EXPECT_NEAR(u, p.x2, 0.8);
    EXPECT_NEAR(v, p.y2, 0.8);
  }
  Mvec6F32 m;
  kvx_qnl_Lsm8_solve(&a, &m);
  // The fixed-point result takes the first two rows of the projective matrix and drops the bottom
  // one. The cast cuts towards zero, so a solver that rounds would fail this exact comparison.
  EXPECT_EQ(m.a, static_cast<int32_t>(G.h00 * kOne));
  EXPECT_EQ(m.f, static_cast<int32_t>(G.h12 * kOne));

  // The lower fit is the affine fit of the same sums (exact here); four points translate.
  Lsm8 b;
  kvx_qnl_Lsm8_init(&b);
  feed(&b, kvx_qnl_Lsm8_add, mapped(6, affine, 8));
  kvx_qnl_Lsm8_solveLowerDOF(&b, &m);
  EXPECT_TRUE(near(m, {9 / 8.0, -2 / 8.0, 1000, 3 / 8.0, 6 / 8.0, -250}, 4.0));
  kvx_qnl_Lsm8_init(&b);
  feed(&b, kvx_qnl_Lsm8_add, mapped(4, affine, 8));
  kvx_qnl_Lsm8_solve(&b, &m);
  EXPECT_EQ(m.a, kOne);
  EXPECT_EQ(m.b, 0);
  // Collinear points: the translation.
  Lsm8 c;
  kvx_qnl_Lsm8_init(&c);
  for (int i = 0; i < 8; ++i) kvx_qnl_Lsm8_add(&c, 10 * i, 5 * i, 1, 10 * i + 2, 5 * i + 3);
  kvx_qnl_Lsm8_solve(&c, &m);
  EXPECT_TRUE(near(m, {1, 0, 2, 0, 1, 3}, 1.0));
  // The real-valued solve falls back as well: the bottom row has no projective part, and the shift
  // of 2 arrives in h02.
  kvx_qnl_Lsm8_solveMvec8Real(&c, &G);
  EXPECT_EQ(G.h20, 0.0);
  EXPECT_NEAR(G.h02, 2, 1e-12);
}

#if defined(KVX_TEST_HAVE_OPENCV)

// Weighted least squares of the design matrix rows by SVD.
cv::Mat lsq(const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs,
            const std::vector<double>& w) {
  cv::Mat A(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_64F);
  cv::Mat b(static_cast<int>(rows.size()), 1, CV_64F);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Scaling a row and its right side by the root of the weight multiplies its squared error by
    // the weight: weight 4 scales by 2, and 2 squared is 4.
    const double s = std::sqrt(w[i]);
    for (size_t j = 0; j < rows[i].size(); ++j) A.at<double>(int(i), int(j)) = s * rows[i][j];
    b.at<double>(int(i)) = s * rhs[i];
  }
  cv::Mat x;
  // There are more rows than unknowns, which the default LU method can't handle; SVD returns the
  // least-squares solution.
  cv::solve(A, b, x, cv::DECOMP_SVD);
  return x;
}

std::vector<Pt> noisy(std::mt19937& g, int n) {
  std::uniform_int_distribution<int32_t> px(0, 639), py(0, 479), wt(1, 5), e(-2, 2);
  std::vector<Pt> v;
  for (int i = 0; i < n; ++i) {
    const int32_t x = px(g), y = py(g);
    // Values in a braced list are evaluated from left to right, so the weight and the two errors
    // are drawn in a fixed order and a seed gives the same points each time.
    v.push_back({x, y, wt(g), static_cast<int32_t>(std::lround(1.01 * x + 0.02 * y + 5)) + e(g),
                 static_cast<int32_t>(std::lround(-0.015 * x + 0.99 * y - 3)) + e(g)});
  }
  return v;
}

TEST(LsmReference, NoisyFitsMatchOpenCvLeastSquares) {
  std::mt19937 g(61);
  for (int round = 0; round < 20; ++round) {
    const std::vector<Pt> pts = noisy(g, 60);
    std::vector<std::vector<double>> ra, rs, r4;
    std::vector<double> ba, bb, b2, w, w2;
    for (const Pt& p : pts) {
      ra.push_back({double(p.x), double(p.y), 1});
      ba.push_back(p.x2);
      bb.push_back(p.y2);
      w.push_back(p.w);
      // Similarity and scale: both coordinates in one system.
      r4.push_back({double(p.x), double(p.y), 1, 0});
      // The second row states y2 = p y - q x + f for the unknowns (p, q, c, f). It shares p and q
      // with the x2 row above, which ties both coordinates to one rotation and scale.
      r4.push_back({double(p.y), double(-p.x), 0, 1});
      rs.push_back({double(p.x), 1, 0});
      rs.push_back({double(p.y), 0, 1});
      b2.push_back(p.x2);
      b2.push_back(p.y2);
      w2.push_back(p.w);
      // Each point adds two rows to the joint systems, so its weight has to appear twice to stay
      // aligned with b2.
      w2.push_back(p.w);
    }
    // In the affine model x2 and y2 share no unknowns, so they are solved separately over the same
    // rows.
    const cv::Mat xa = lsq(ra, ba, w), xb = lsq(ra, bb, w), x4 = lsq(r4, b2, w2),
                  xs = lsq(rs, b2, w2);
    Lsm6 a6;
    kvx_qnl_Lsm6_init(&a6);
    feed(&a6, kvx_qnl_Lsm6_add, pts);
    Mvec6F32 m;
    kvx_qnl_Lsm6_solve(&a6, &m);
    EXPECT_TRUE(near(m,
                     {xa.at<double>(0), xa.at<double>(1), xa.at<double>(2), xb.at<double>(0),
                      xb.at<double>(1), xb.at<double>(2)},
                     3.0));
    Lsm4 a4;
    kvx_qnl_Lsm4_init(&a4);
    feed(&a4, kvx_qnl_Lsm4_add, pts);
    kvx_qnl_Lsm4_solve(&a4, &m);
    const double p = x4.at<double>(0), q = x4.at<double>(1);
    // The expected matrix is rebuilt from p and q, with -q in the lower left, in the order near()
    // expects.
    EXPECT_TRUE(near(m, {p, q, x4.at<double>(2), -q, p, x4.at<double>(3)}, 3.0));
    Lsm3S a3;
    kvx_qnl_Lsm3S_init(&a3);
    feed(&a3, kvx_qnl_Lsm3S_add, pts);
    kvx_qnl_Lsm3S_solve(&a3, &m);
    const double s = xs.at<double>(0);
    EXPECT_TRUE(near(m, {s, 0, xs.at<double>(1), 0, s, xs.at<double>(2)}, 3.0));
  }
}

TEST(LsmReference, ProjectiveFitAgreesWithFindHomography) {
  std::mt19937 g(62);
  std::uniform_int_distribution<int32_t> px(0, 639), py(0, 479), e(-1, 1);
  const double H[9] = {0.97, -0.04, 20, 0.03, 1.01, -15, 1.5e-4, 2e-4, 1};
  std::vector<Pt> pts;
  std::vector<cv::Point2f> src, dst;
  for (int i = 0; i < 80; ++i) {
    const int32_t x = px(g), y = py(g);
    const double w = H[6] * x + H[7] * y + 1;
    // All weights are 1, because the OpenCV estimate takes no weights and the two fits must see
    // the same data.
    const Pt p{x, y, 1, int32_t(std::lround((H[0] * x + H[1] * y + H[2]) / w)) + e(g),
               int32_t(std::lround((H[3] * x + H[4] * y + H[5]) / w)) + e(g)};
    pts.push_back(p);
    src.emplace_back(float(p.x), float(p.y));
    dst.emplace_back(float(p.x2), float(p.y2));
  }
  // Method 0 uses all points with no outlier rejection, as the accumulator does.
  const cv::Mat ref = cv::findHomography(src, dst, 0);
  Lsm8 a;
  kvx_qnl_Lsm8_init(&a);
  feed(&a, kvx_qnl_Lsm8_add, pts);
  Mvec8Real G;
  kvx_qnl_Lsm8_solveMvec8Real(&a, &G);
  // Different costs (algebraic here, refined geometric there): the mapped points agree closely.
  for (int32_t y = 0; y < 480; y += 60) {
    for (int32_t x = 0; x < 640; x += 80) {
      double u, v;
      kvx_qnl_Mvec8Real_trans2DReal(&G, &u, &v, x, y);
      const double* r = ref.ptr<double>();
      const double w = r[6] * x + r[7] * y + r[8];
      // Mapped positions are compared instead of coefficients: small differences in the bottom row
      // mean little by themselves, while 0.3 pixels across the frame is a direct bound.
      EXPECT_NEAR(u, (r[0] * x + r[1] * y + r[2]) / w, 0.3);
      EXPECT_NEAR(v, (r[3] * x + r[4] * y + r[5]) / w, 0.3);
    }
  }
}

#endif

}  // namespace

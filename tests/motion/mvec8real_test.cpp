// Projective motion in doubles: point mappings and their rounding, inversion against hand-computed
// and product checks, composition against mapping twice, normalisation, and the refusals.
#include "motion/mvec8real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Builds projective matrices from nine entries in row order plus three angles, and checks mapping,
// inversion, composition and normalisation on them. Hand-picked matrices pin exact results and
// refusals, while seeded random ones are checked against the written-out formula or against each
// other, such as a product against two mappings in turn. Several tests preload the destination
// with marker values, so that what a call overwrites and what it leaves can be told apart.
Mvec8Real make(std::initializer_list<double> e, double a0 = 0, double a1 = 0, double a2 = 0) {
  Mvec8Real h;
  double v[9];
  int i = 0;
  // The list must hold exactly nine values, because i walks v without a bound and all nine slots
  // are then stored.
  for (double x : e) v[i++] = x;
  kvx_mvec8::store(&h, v);
  h.angle0 = a0;
  h.angle1 = a1;
  h.angle2 = a2;
  return h;
}

Mvec8Real randomHomography(std::mt19937& g) {
  std::uniform_real_distribution<double> r(-0.2, 0.2), t(-50, 50), p(-1e-4, 1e-4);
  return make({1 + r(g), r(g), t(g), r(g), 1 + r(g), t(g), p(g), p(g), 1 + r(g)});
}

// Stricter than comparing values: the angles count too, and 0.0 differs from -0.0.
bool sameBits(const Mvec8Real& a, const Mvec8Real& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Mvec8RealMap, IntegerPointsRoundHalfAwayFromZero) {
  Mvec8Real I;
  ASSERT_EQ(kvx_qnl_Mvec8Real_setIdentity(&I), 0u);
  int32_t x2, y2;
  kvx_qnl_Mvec8Real_trans2D(&I, &x2, &y2, -7, 123456);
  EXPECT_EQ(x2, -7);
  EXPECT_EQ(y2, 123456);
  const Mvec8Real half = make({1, 0, 0, 0, 1, 0, 0, 0, 2});
  struct {
    int32_t x, y, x2, y2;
  } cases[] = {{5, -5, 3, -3}, {3, -3, 2, -2}, {1, -1, 1, -1}, {0, 0, 0, 0}};
  for (auto c : cases) {
    kvx_qnl_Mvec8Real_trans2D(&half, &x2, &y2, c.x, c.y);
    EXPECT_EQ(x2, c.x2);
    EXPECT_EQ(y2, c.y2);
  }
  // A point mapped to infinity saturates; 0/0 gives 0.
  const Mvec8Real flat = make({1, 0, 0, 0, -1, 0, 0, 0, 0});
  // The bottom row is zero, so the divisor is 0 for any point: 3/0 is plus infinity and -4/0 minus
  // infinity, which land on opposite ends of the int32_t range.
  kvx_qnl_Mvec8Real_trans2D(&flat, &x2, &y2, 3, 4);
  EXPECT_EQ(x2, INT32_MAX);
  EXPECT_EQ(y2, INT32_MIN);
  kvx_qnl_Mvec8Real_trans2D(&flat, &x2, &y2, 0, 0);
  EXPECT_EQ(x2, 0);
  EXPECT_EQ(y2, 0);
}

TEST(Mvec8RealMap, Q15AndRealPointsAgreeWithTheFormula) {
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  int32_t x2, y2;
  kvx_qnl_Mvec8Real_trans2DF32(&I, &x2, &y2, 32768, -16384);
  EXPECT_EQ(x2, 32768);
  EXPECT_EQ(y2, -16384);
  std::mt19937 g(21);
  std::uniform_real_distribution<double> pt(-300, 300);
  for (int i = 0; i < 1000; ++i) {
    const Mvec8Real H = randomHomography(g);
    const double x = pt(g), y = pt(g);
    const double W = H.h20 * x + H.h21 * y + H.h22;
    const double wx = (H.h00 * x + H.h01 * y + H.h02) / W;
    const double wy = (H.h10 * x + H.h11 * y + H.h12) / W;
    double rx, ry;
    kvx_qnl_Mvec8Real_trans2DReal(&H, &rx, &ry, x, y);
    EXPECT_NEAR(rx, wx, 1e-9);
    EXPECT_NEAR(ry, wy, 1e-9);
    // The cast truncates, so the Q15 point can lie almost 1/32768 away from (x, y). The expected
    // value is therefore mapped again from qx and qy instead of reusing wx and wy.
    const int32_t qx = static_cast<int32_t>(x * 32768), qy = static_cast<int32_t>(y * 32768);
    kvx_qnl_Mvec8Real_trans2DF32(&H, &x2, &y2, qx, qy);
    double fx, fy;
    kvx_qnl_Mvec8Real_trans2DReal(&H, &fx, &fy, qx / 32768.0, qy / 32768.0);
    // Rounding to an integer accounts for the 0.5, and the extra 1e-6 absorbs floating-point error
    // near a tie.
    EXPECT_NEAR(x2, fx * 32768, 0.5 + 1e-6);
    EXPECT_NEAR(y2, fy * 32768, 0.5 + 1e-6);
    double X, Y, Z;
    // With a third coordinate of 1 the result is the undivided point, so Z is the divisor W
    // itself.
    kvx_qnl_Mvec8Real_trans3DReal(&H, &X, &Y, &Z, x, y, 1.0);
    EXPECT_NEAR(X / Z, wx, 1e-9);
    EXPECT_NEAR(Z, W, 1e-12);
  }
}

TEST(Mvec8RealInv, HandComputedAndSingular) {
  // This maps x to 2x + 4 and y to 4y - 8, so the inverse is 0.5x - 2 and 0.25y + 2.
  const Mvec8Real H = make({2, 0, 4, 0, 4, -8, 0, 0, 1}, 0.1, 0.2, 0.3);
  Mvec8Real G = make({0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 8, 9);
  ASSERT_EQ(kvx_qnl_Mvec8Real_inv(&G, &H), 0u);
  const double want[9] = {0.5, 0, -2, 0, 0.25, 2, 0, 0, 1};
  double got[9];
  kvx_mvec8::load(G, got);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
  EXPECT_EQ(G.angle0, 7);  // the angles of dst stay
  EXPECT_EQ(G.angle2, 9);

  // A refused inversion writes the identity with zero angles, replacing the 5s and the angles 1,
  // 2, 3; a successful one keeps the destination's angles.
  const Mvec8Real identity = make({1, 0, 0, 0, 1, 0, 0, 0, 1});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Besides tiny and zero determinants, non-finite ones must be refused: 1e200 * 1e200 is beyond
  // the double range, and an infinite entry times a zero gives NaN.
  const Mvec8Real singular[] = {
      make({1e-6, 0, 0, 0, 1e-6, 0, 0, 0, 1e-5}),  // determinant 1e-17
      make({1, 2, 3, 2, 4, 6, 0, 0, 1}),          make({nan, 0, 0, 0, 1, 0, 0, 0, 1}),
      make({1e200, 0, 0, 0, 1e200, 0, 0, 0, 1}),  // determinant overflows
      make({inf, 0, 0, 0, 1, 0, 0, 0, 1}),
  };
  for (const Mvec8Real& s : singular) {
    Mvec8Real o = make({5, 5, 5, 5, 5, 5, 5, 5, 5}, 1, 2, 3);
    EXPECT_EQ(kvx_qnl_Mvec8Real_inv(&o, &s), KVX_QNL_ERROR_FAILED);
    EXPECT_TRUE(sameBits(o, identity));
  }
}

TEST(Mvec8RealInv, ProductWithTheInverseIsTheIdentity) {
  std::mt19937 g(22);
  for (int i = 0; i < 500; ++i) {
    Mvec8Real H = randomHomography(g), G, P;
    ASSERT_EQ(kvx_qnl_Mvec8Real_inv(&G, &H), 0u);
    kvx_qnl_Mvec8Real_mult(&P, &H, &G);
    double e[9];
    kvx_mvec8::load(P, e);
    // Indices 0, 4 and 8 are the diagonal. Expecting 1 there without rescaling means inv returns
    // the true inverse, not one scaled to a last entry of 1.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(e[k], k % 4 == 0 ? 1.0 : 0.0, 1e-9) << k;
    Mvec8Real in = H;
    kvx_qnl_Mvec8Real_inv(&in, &in);  // in place
    // Only the nine entries are compared, since inv leaves the angles of whichever destination it
    // was given.
    double a[9], b[9];
    kvx_mvec8::load(in, a);
    kvx_mvec8::load(G, b);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(a[k], b[k]);
  }
}

TEST(Mvec8RealMult, IsMappingByBThenByA) {
  std::mt19937 g(23);
  std::uniform_real_distribution<double> pt(-200, 200);
  for (int i = 0; i < 500; ++i) {
    const Mvec8Real A = randomHomography(g), B = randomHomography(g);
    Mvec8Real P;
    ASSERT_EQ(kvx_qnl_Mvec8Real_mult(&P, &A, &B), 0u);
    const double x = pt(g), y = pt(g);
    double bx, by, ax, ay, px, py;
    kvx_qnl_Mvec8Real_trans2DReal(&B, &bx, &by, x, y);
    kvx_qnl_Mvec8Real_trans2DReal(&A, &ax, &ay, bx, by);
    kvx_qnl_Mvec8Real_trans2DReal(&P, &px, &py, x, y);
    EXPECT_NEAR(px, ax, 1e-8);
    EXPECT_NEAR(py, ay, 1e-8);
    // l overwrites the left factor and r the right one, so mult must not read an entry it has
    // already replaced.
    Mvec8Real l = A, r = B;
    kvx_qnl_Mvec8Real_mult(&l, &l, &B);
    kvx_qnl_Mvec8Real_mult(&r, &A, &r);
    EXPECT_TRUE(sameBits(l, P));
    EXPECT_TRUE(sameBits(r, P));
    EXPECT_EQ(P.angle0, 0.0);
  }
}

TEST(Mvec8RealNormalize, UnitDiagonalNormAndTheUnscalableCase) {
  // The diagonal 3, 4, 12 has norm sqrt(9 + 16 + 144) = 13, which divides all the entries.
  const Mvec8Real H = make({3, 1, 2, 0, 4, 5, 0, 0, 12}, 1, 2, 3);
  Mvec8Real o = make({0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 8, 9);
  ASSERT_EQ(kvx_qnl_Mvec8Real_normalize(&o, &H), 0u);
  EXPECT_DOUBLE_EQ(o.h00, 3.0 / 13);
  EXPECT_DOUBLE_EQ(o.h12, 5.0 / 13);
  EXPECT_DOUBLE_EQ(o.h22, 12.0 / 13);
  EXPECT_EQ(o.angle0, 7);
  Mvec8Real same = H;
  kvx_qnl_Mvec8Real_normalize(&same, &same);
  EXPECT_DOUBLE_EQ(same.h01, 1.0 / 13);
  // A zero diagonal cannot be scaled: the entries are copied unchanged.
  const Mvec8Real z = make({0, 1, 2, 3, 0, 5, 6, 7, 0});
  // Unlike a refused inversion, this failure still delivers the source entries, not an identity.
  EXPECT_EQ(kvx_qnl_Mvec8Real_normalize(&o, &z), KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(o.h01, 1.0);
  EXPECT_EQ(o.h21, 7.0);
  EXPECT_EQ(o.h00, 0.0);
}

TEST(Mvec8RealNulls, EveryPointerIsChecked) {
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  const Mvec8Real before = H;
  int32_t i;
  double d;
  constexpr KvxResult A = KVX_QNL_ERROR_ARGUMENT;
  EXPECT_EQ(kvx_qnl_Mvec8Real_setIdentity(nullptr), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_trans2D(nullptr, &i, &i, 0, 0), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_trans2D(&H, nullptr, &i, 0, 0), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_trans2DF32(&H, &i, nullptr, 0, 0), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_trans2DReal(&H, &d, nullptr, 0, 0), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_trans3DReal(&H, &d, &d, nullptr, 0, 0, 0), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_inv(&H, nullptr), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_inv(nullptr, &H), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_mult(&H, &H, nullptr), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_mult(&H, nullptr, &H), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_mult(nullptr, &H, &H), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_normalize(nullptr, &H), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_normalize(&H, nullptr), A);
  // H was also the destination of calls with a null source, so those must fail before writing
  // anything.
  EXPECT_TRUE(sameBits(H, before));
}

}  // namespace

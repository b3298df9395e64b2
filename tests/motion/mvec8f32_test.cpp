// Q15 homography: point mappings with their rounding, and the inverse normalised to h22 = 32768
// against a hardware-double reference, with the refused cases.
#include "motion/mvec8f32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Exercises the Q15 homography's point mappings and its inverse, comparing records entry by entry
// so that a difference of one unit fails. The mapping test starts from the identity and enlarges
// only its last entry, which turns the mapping into a division and exposes the rounding. The
// inverse tests set random matrices against a reference worked out in doubles, then require a
// refused matrix to leave the destination as it was.
bool same(const Mvec8F32& a, const Mvec8F32& b) {
  return a.h00 == b.h00 && a.h01 == b.h01 && a.h02 == b.h02 && a.h10 == b.h10 && a.h11 == b.h11 &&
         a.h12 == b.h12 && a.h20 == b.h20 && a.h21 == b.h21 && a.h22 == b.h22;
}

TEST(Mvec8F32Map, IdentityHalvingAndQ15Points) {
  Mvec8F32 m;
  kvx_qnl_Mvec8F32_setIdentity(&m);
  int32_t x2, y2;
  kvx_qnl_Mvec8F32_trans2D(&m, &x2, &y2, -15, 77);
  EXPECT_EQ(x2, -15);
  EXPECT_EQ(y2, 77);
  // The divisor doubles while the numerators stay, so points are halved: 5 gives 2.5 and rounds to
  // 3, -1 gives -0.5 and rounds to -1.
  m.h22 = 65536;
  struct {
    int32_t x, y, x2, y2;
  } cases[] = {{5, -5, 3, -3}, {4, -4, 2, -2}, {-1, 1, -1, 1}, {7, 0, 4, 0}};
  for (auto c : cases) {
    kvx_qnl_Mvec8F32_trans2D(&m, &x2, &y2, c.x, c.y);
    EXPECT_EQ(x2, c.x2);
    EXPECT_EQ(y2, c.y2);
  }
  kvx_qnl_Mvec8F32_trans2DF32(&m, &x2, &y2, 3, -3);  // 1.5 and -1.5 Q15 units
  EXPECT_EQ(x2, 2);
  EXPECT_EQ(y2, -2);
  const Mvec8F32 zero{0, 0, 0, 0, 0, 0, 0, 0, 0};
  kvx_qnl_Mvec8F32_trans2D(&zero, &x2, &y2, 1, 1);  // 0/0
  EXPECT_EQ(x2, 0);
  EXPECT_EQ(y2, 0);
  double rx, ry;
  const Mvec8F32 p{32768, 0, 10, 0, 32768, -20, 0, 0, 65536};
  kvx_qnl_Mvec8F32_trans2DReal(&p, &rx, &ry, 3.0, 5.0);
  EXPECT_DOUBLE_EQ(rx, (32768 * 3.0 + 10) / 65536);
  EXPECT_DOUBLE_EQ(ry, (32768 * 5.0 - 20) / 65536);
}

TEST(Mvec8F32Inv, NormalisedInverseAgainstDoubles) {
  Mvec8F32 I, o;
  kvx_qnl_Mvec8F32_setIdentity(&I);
  ASSERT_EQ(kvx_qnl_Mvec8F32_inv(&o, &I), 0u);
  EXPECT_TRUE(same(o, I));
  std::mt19937 g(41);
  // Diagonals stay at or above 26768 and the other two entries of the leading minor within 6000,
  // so that minor exceeds 680 million and no draw is singular.
  std::uniform_int_distribution<int32_t> r(-6000, 6000), t(-50 * 32768, 50 * 32768), p(-3, 3);
  for (int i = 0; i < 1000; ++i) {
    const Mvec8F32 m{32768 + r(g), r(g), t(g), r(g), 32768 + r(g), t(g), p(g), p(g), 32768 + r(g)};
    ASSERT_EQ(kvx_qnl_Mvec8F32_inv(&o, &m), 0u);
    // Reference: the real inverse scaled to a last entry of 1, in Q15.
    const double h[9] = {double(m.h00), double(m.h01), double(m.h02), double(m.h10), double(m.h11),
                         double(m.h12), double(m.h20), double(m.h21), double(m.h22)};
    // adj[8] is the leading minor h00 * h11 - h01 * h10. Dividing by it cancels the determinant,
    // so the reference never needs one.
    const double adj[9] = {
        h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
        h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
        h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
    const int32_t got[9] = {o.h00, o.h01, o.h02, o.h10, o.h11, o.h12, o.h20, o.h21, o.h22};
    for (int k = 0; k < 9; ++k) {
      const double want = adj[k] / adj[8] * 32768;
      EXPECT_EQ(got[k], static_cast<int32_t>(std::round(want))) << k;  // half away from zero
    }
    Mvec8F32 self = m;
    kvx_qnl_Mvec8F32_inv(&self, &self);
    EXPECT_TRUE(same(self, o));
  }
}

TEST(Mvec8F32Inv, RefusesAVanishingMinorAndASingularMatrix) {
  const Mvec8F32 keep{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The last two have a leading minor close to 32768 squared, so testing that minor alone would
  // accept them; the determinant has to be examined as well.
  const Mvec8F32 cases[] = {
      {0, 0, 32768, 0, 0, 32768, 32768, 0, 0},        // minor 0, determinant not 0
      {32768, 0, 100, 0, 32768, 200, 32768, 0, 100},  // minor 1, singular: row 3 = row 1
      {32768, 100, 32868, 5, 32768, 32773, 3, 4, 7},  // column 3 = column 1 + column 2
  };
  for (const Mvec8F32& c : cases) {
    Mvec8F32 o = keep;
    EXPECT_EQ(kvx_qnl_Mvec8F32_inv(&o, &c), KVX_QNL_ERROR_FAILED);
    EXPECT_TRUE(same(o, keep));
  }
}

}  // namespace

// Affine Q15 motion: every integer path against exact 64-bit reference arithmetic, the double
// paths against hardware doubles, the documented edge cases and the refusals.
#include "motion/mvec6f32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/heap_env.h"
#include "motion/q15_reference.h"

namespace {

using ref::fsh;
using ref::wrap32;

// Tests affine motions stored as six Q15 integers, where x' = a x + b y + c and y' = d x + e y +
// f, and kOne is 1.0. Integer routines must match reference functions bit for bit; these compute
// in 64 bits and wrap to 32 at chosen steps. Routines that go through doubles are compared with a
// real matrix within a tolerance in Q15 units. Most inputs come from randomMotion with a fixed
// seed per test, so a failure repeats. The references define the expected rounding, so their
// shifts and the order of wraps matter.
constexpr int32_t kOne = 32768;

bool same(const Mvec6F32& a, const Mvec6F32& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

::testing::AssertionResult equal(const Mvec6F32& got, const Mvec6F32& want) {
  if (same(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got {" << got.a << ", " << got.b << ", " << got.c << ", " << got.d << ", " << got.e
         << ", " << got.f << "} want {" << want.a << ", " << want.b << ", " << want.c << ", "
         << want.d << ", " << want.e << ", " << want.f << "}";
}

// Takes 64-bit values so that reference results can be passed without casts; the explicit
// narrowing is needed inside braces.
Mvec6F32 make(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f) {
  return Mvec6F32{static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c),
                  static_cast<int32_t>(d), static_cast<int32_t>(e), static_cast<int32_t>(f)};
}

// Motions in the documented range: ratios within +-1.4, translations within +-1500 pixels.
Mvec6F32 randomMotion(std::mt19937& g) {
  // The diagonal stays between 0.756 and 1.244 and the other ratios within 0.244 of zero. The
  // determinant is therefore at least about 0.51, and these motions are never close to singular.
  std::uniform_int_distribution<int32_t> ratio(-45000, 45000), near(-8000, 8000);
  std::uniform_int_distribution<int32_t> tr(-1500 * kOne, 1500 * kOne);
  // Braces evaluate their items from left to right, so the draws keep a fixed order and a seed
  // gives the same motion with any compiler.
  return Mvec6F32{kOne + near(g), near(g), tr(g), near(g), kOne + near(g), tr(g)};
}

// ---- references -------------------------------------------------------------------------------

int64_t T555(int64_t p, int64_t q) { return fsh(wrap32(fsh(p, 5) * fsh(q, 5)), 5); }

// Dropping five bits from each factor and five from the product makes 15 in all, which keeps the
// result in Q15. For example, 33000 times 1.0 is 1031 x 1024 = 1055744, and shifting by 5 gives
// 32992, a loss of 8 units.
Mvec6F32 refMult(const Mvec6F32& A, const Mvec6F32& B) {
  return make(wrap32(T555(B.a, A.a) + T555(B.d, A.b)), wrap32(T555(B.b, A.a) + T555(B.e, A.b)),
              wrap32(A.c + T555(A.a, B.c) + T555(B.f, A.b)),
              wrap32(T555(A.d, B.a) + T555(A.e, B.d)), wrap32(T555(A.d, B.b) + T555(A.e, B.e)),
              wrap32(A.f + T555(B.c, A.d) + T555(A.e, B.f)));
}

// Uses full products, so 1.0 x 1.0 is 2^30 and shifts back to 32768 exactly. The sum must stay
// below 2.0: at that value it reaches 2^31 and wraps to a negative number.
int64_t ratio(int64_t p0, int64_t q0, int64_t p1, int64_t q1) {
  return fsh(wrap32(wrap32(p0 * q0) + wrap32(p1 * q1)), 15);
}

// The translation of B loses ten bits and the ratio five, again 15 in all. The coarser step on the
// translation is 1024 units, or 1/32 pixel.
Mvec6F32 refMult2(const Mvec6F32& A, const Mvec6F32& B) {
  return make(ratio(A.a, B.a, A.b, B.d), ratio(A.a, B.b, A.b, B.e),
              wrap32(A.c + wrap32(fsh(B.c, 10) * fsh(A.a, 5)) + ref::ms(fsh(B.f, 10), A.b, 5)),
              ratio(A.d, B.a, A.e, B.d), ratio(A.d, B.b, A.e, B.e),
              wrap32(A.f + ref::ms(fsh(B.c, 10), A.d, 5) + wrap32(fsh(A.e, 5) * fsh(B.f, 10))));
}

// Here the last five bits are dropped after the two products are added, which keeps more precision
// but leaves less room: 1.0 times a translation of 2048 pixels already reaches 2^31.
Mvec6F32 refMult3(const Mvec6F32& A, const Mvec6F32& B) {
  return make(
      ratio(A.a, B.a, A.b, B.d), ratio(A.a, B.b, A.b, B.e),
      wrap32(A.c + fsh(wrap32(wrap32(fsh(B.c, 5) * fsh(A.a, 5)) + ref::ms(B.f, A.b, 10)), 5)),
      ratio(A.d, B.a, A.e, B.d), ratio(A.d, B.b, A.e, B.e),
      wrap32(A.f + fsh(wrap32(wrap32(fsh(B.f, 5) * fsh(A.e, 5)) + ref::ms(A.d, B.c, 10)), 5)));
}

// Computes the determinant with 21 fraction bits. For the identity the rounded shifts give 4096 x
// 4096 = 2^24, and the last shift by 3 leaves 2^21. A determinant too small for this scale becomes
// 0 and counts as singular; out is then left untouched.
bool refInv(const Mvec6F32& M, Mvec6F32* out) {
  const int64_t det = fsh(wrap32(wrap32(fsh(M.e + 4, 3) * fsh(M.a + 4, 3)) -
                                 fsh(wrap32(wrap32(int64_t{M.d} * M.b) + 32), 6)),
                          3);
  if (det == 0) return false;
  // The reciprocal has nine fraction bits: for the identity 2^30 / 2^21 = 512. Hence the later
  // shifts by 9, with 256 added to round.
  const int64_t r = int64_t{0x40000000} / det;
  // The translation is rounded to whole pixels before it is multiplied, so a shift of less than
  // half a pixel vanishes from the inverse.
  const int64_t tx = fsh(M.c + 16384, 15), ty = fsh(M.f + 16384, 15);
  const int64_t a = fsh(wrap32(wrap32(r * M.e) + 256), 9);
  // The sign is applied after rounding, so a half is rounded on the positive product first;
  // negating earlier could change the last bit.
  const int64_t b = -fsh(wrap32(wrap32(r * M.b) + 256), 9);
  const int64_t d = -fsh(wrap32(wrap32(r * M.d) + 256), 9);
  const int64_t e = fsh(wrap32(wrap32(r * M.a) + 256), 9);
  *out = make(a, b, wrap32(-(wrap32(a * tx) + wrap32(b * ty))), d, e,
              wrap32(-(wrap32(d * tx) + wrap32(e * ty))));
  return true;
}

// The real-valued affine matrix of a record, and back with rounding.
struct Real6 {
  double a, b, c, d, e, f;
};
Real6 real(const Mvec6F32& m) {
  return {m.a / 32768.0, m.b / 32768.0, m.c / 32768.0, m.d / 32768.0, m.e / 32768.0, m.f / 32768.0};
}
// A times B applies B first and then A, so B's translation goes through A's ratios before A's own
// is added.
Real6 realMult(const Real6& A, const Real6& B) {
  return {A.a * B.a + A.b * B.d, A.a * B.b + A.b * B.e, A.a * B.c + A.b * B.f + A.c,
          A.d * B.a + A.e * B.d, A.d * B.b + A.e * B.e, A.d * B.c + A.e * B.f + A.f};
}
// Divides by the determinant unchecked, so callers pass invertible motions. The translation uses
// the ratios already inverted, and so has to be computed after them.
Real6 realInv(const Real6& M) {
  const double det = M.a * M.e - M.b * M.d;
  Real6 r{M.e / det, -M.b / det, 0, -M.d / det, M.a / det, 0};
  r.c = -(r.a * M.c + r.b * M.f);
  r.f = -(r.d * M.c + r.e * M.f);
  return r;
}
// Largest difference in Q15 units between a record and a real matrix.
double q15Distance(const Mvec6F32& m, const Real6& r) {
  const Real6 v = real(m);
  double d = 0;
  for (double x : {v.a - r.a, v.b - r.b, v.c - r.c, v.d - r.d, v.e - r.e, v.f - r.f}) {
    d = std::fmax(d, std::fabs(x) * 32768.0);
  }
  return d;
}

// ---- record operations ------------------------------------------------------------------------

TEST(Mvec6F32Record, CreateAndDestroyOnTheHeap) {
  HeapEnv h;
  Mvec6F32* m = kvx_qnl_create_Mvec6F32(&h.env);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(h.used(), heapBlockBytes(sizeof(Mvec6F32)));
  EXPECT_EQ(kvx_qnl_destroy_Mvec6F32(&h.env, m), 1u);
  EXPECT_EQ(h.used(), 0u);
  // Destroying a null record is allowed and reports success like any other destroy.
  EXPECT_EQ(kvx_qnl_destroy_Mvec6F32(&h.env, nullptr), 1u);
}

TEST(Mvec6F32Record, IdentityZeroCopyShift) {
  Mvec6F32 m, n;
  kvx_qnl_Mvec6F32_setIdentity(&m);
  EXPECT_TRUE(equal(m, {kOne, 0, 0, 0, kOne, 0}));
  EXPECT_EQ(kvx_qnl_Mvec6F32_shift(&m, -3, 7), 0u);
  EXPECT_TRUE(equal(m, {kOne, 0, -3 * kOne, 0, kOne, 7 * kOne}));
  kvx_qnl_Mvec6F32_copy(&n, &m);
  EXPECT_TRUE(equal(n, m));
  kvx_qnl_Mvec6F32_setZero(&m);
  EXPECT_TRUE(equal(m, {0, 0, 0, 0, 0, 0}));
  // A shift beyond the Q15 range wraps like the 32-bit original.
  Mvec6F32 z{0, 0, 0, 0, 0, 0};
  // 70000 x 32768 = 2293760000 exceeds the int32_t maximum and wraps to -2001207296; the negative
  // shift wraps to the same magnitude with a positive sign.
  kvx_qnl_Mvec6F32_shift(&z, 70000, -70000);
  EXPECT_EQ(z.c, static_cast<int32_t>(wrap32(int64_t{70000} << 15)));
  // Multiplies instead of shifting, because shifting a negative value to the left is undefined
  // before C++20.
  EXPECT_EQ(z.f, static_cast<int32_t>(wrap32(int64_t{-70000} * 32768)));
}

TEST(Mvec6F32Trans, RoundsHalfUpToWholePixels) {
  struct Case {
    Mvec6F32 m;
    // The input point, followed by the pixel expected for it. Half a pixel goes up even for
    // negative values, so -0.5 gives 0, while one Q15 unit less gives -1.
    int32_t x, y, x2, y2;
  } cases[] = {
      {{kOne, 0, 0, 0, kOne, 0}, 17, -9, 17, -9},
      {{kOne, 0, 16384, 0, kOne, -16384}, 5, 5, 6, 5},  // +0.5 up, -0.5 up to the pixel
      {{kOne, 0, -16384, 0, kOne, -16385}, 0, 0, 0, -1},
      {{16384, 0, 0, 0, 16384, 0}, -3, 3, -1, 2},  // -1.5 -> -1, 1.5 -> 2
      {{0, -kOne, 0, kOne, 0, 0}, 4, 9, -9, 4},    // quarter turn
  };
  for (const Case& c : cases) {
    int32_t x2 = 0, y2 = 0;
    kvx_qnl_Mvec6F32_trans(&c.m, &x2, &y2, c.x, c.y);
    EXPECT_EQ(x2, c.x2);
    EXPECT_EQ(y2, c.y2);
  }
  std::mt19937 g(7);
  std::uniform_int_distribution<int32_t> p(-2000, 2000);
  for (int i = 0; i < 2000; ++i) {
    const Mvec6F32 m = randomMotion(g);
    const int32_t x = p(g), y = p(g);
    int32_t x2, y2;
    kvx_qnl_Mvec6F32_trans(&m, &x2, &y2, x, y);
    // The sum is at most about 1.5e8 for these motions and points, so no wrap occurs and the check
    // is purely about rounding.
    EXPECT_EQ(x2, fsh(wrap32(wrap32(int64_t{m.a} * x + int64_t{m.b} * y + m.c) + 16384), 15));
    EXPECT_EQ(y2, fsh(wrap32(wrap32(int64_t{m.d} * x + int64_t{m.e} * y + m.f) + 16384), 15));
  }
}

TEST(Mvec6F32ChangeOrigin, ConjugatesByTheOrigin) {
  Mvec6F32 t{kOne, 0, 5 * kOne + 123, 0, kOne, -2 * kOne};
  Mvec6F32 before = t;
  kvx_qnl_Mvec6F32_changeOrigin(&t, 40, -25);
  EXPECT_TRUE(equal(t, before));  // a pure translation does not depend on the origin
  std::mt19937 g(8);
  std::uniform_int_distribution<int32_t> o(-500, 500), p(-500, 500);
  for (int i = 0; i < 500; ++i) {
    const Mvec6F32 m = randomMotion(g);
    Mvec6F32 n = m;
    const int32_t ox = o(g), oy = o(g);
    kvx_qnl_Mvec6F32_changeOrigin(&n, ox, oy);
    // For a = 1.0 and b = 0 the terms in ox cancel and c is unchanged, which is why the pure
    // translation above stays the same.
    EXPECT_EQ(n.c,
              wrap32(int64_t{m.c} - int64_t{ox} * 32768 + int64_t{m.a} * ox + int64_t{m.b} * oy));
    EXPECT_EQ(n.f,
              wrap32(int64_t{m.f} - int64_t{oy} * 32768 + int64_t{m.d} * ox + int64_t{m.e} * oy));
    // T'(p) = T(p + o) - o on whole pixels.
    const int32_t x = p(g), y = p(g);
    int32_t u, v, u2, v2;
    kvx_qnl_Mvec6F32_trans(&n, &u, &v, x, y);
    kvx_qnl_Mvec6F32_trans(&m, &u2, &v2, x + ox, y + oy);
    // Exact equality holds because whole-pixel origins shift the Q15 sum by multiples of 32768 and
    // leave its rounding alone.
    EXPECT_EQ(u, u2 - ox);
    EXPECT_EQ(v, v2 - oy);
  }
}

TEST(Mvec6F32Scale, MatchesTheIntegerFormula) {
  std::mt19937 g(9);
  std::uniform_int_distribution<int32_t> s(1 << 12, 1 << 17);
  for (int i = 0; i < 1000; ++i) {
    const Mvec6F32 m = randomMotion(g);
    // Alternating the sign of sx covers negative quotients, where C++ division truncates towards
    // zero. Neither factor can be 0, as both come from a range starting at 4096.
    const int32_t sx = (i & 1) ? s(g) : -s(g), sy = s(g);
    Mvec6F32 n = m;
    ASSERT_EQ(kvx_qnl_Mvec6F32_scale(&n, sx, sy), 0u);
    // These are sx / sy and sy / sx with eight fraction bits: for 0.5 and 1.0 they are 128 and
    // 512. They change only b and d; a and e do not depend on the scale.
    const int64_t bx = (int64_t{sx} * 256) / sy, dy = (int64_t{sy} * 256) / sx;
    EXPECT_TRUE(equal(n, make(m.a, ref::ms(bx, m.b, 8), wrap32(fsh(m.c, 8) * fsh(sx, 7)),
                              ref::ms(dy, m.d, 8), m.e, wrap32(fsh(m.f, 8) * fsh(sy, 7)))));
  }
  // Halving the image halves the translation and keeps the ratios.
  Mvec6F32 h{kOne, 1000, 10 * kOne, -1000, kOne, -4 * kOne};
  // Equal factors make both quotients 256, so b and d survive exactly. The translation gives
  // (327680 >> 8) x (16384 >> 7) = 1280 x 128 = 163840, five pixels.
  kvx_qnl_Mvec6F32_scale(&h, 16384, 16384);
  EXPECT_TRUE(equal(h, {kOne, 1000, 5 * kOne, -1000, kOne, -2 * kOne}));
}

TEST(Mvec6F32Scale, RefusesZeroFactorsAndSurvivesTheOverflowingQuotient) {
  Mvec6F32 m{kOne, 5, 6, 7, kOne, 8};
  const Mvec6F32 before = m;
  EXPECT_EQ(kvx_qnl_Mvec6F32_scale(&m, 0, kOne), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Mvec6F32_scale(&m, kOne, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_TRUE(equal(m, before));
  // sx << 8 wraps to INT32_MIN; dividing it by -1 must not trap.
  EXPECT_EQ(kvx_qnl_Mvec6F32_scale(&m, 0x00800000, -1), 0u);
  // The expected b uses INT32_MIN as the quotient, the value that a wrapping negation of INT32_MIN
  // gives. In C++ the plain 32-bit division overflows and is undefined.
  EXPECT_EQ(m.b, static_cast<int32_t>(ref::ms(INT32_MIN, 5, 8)));
}

// ---- composition --------------------------------------------------------------------------------

TEST(Mvec6F32Mult, EveryVariantMatchesItsReference) {
  std::mt19937 g(10);
  for (int i = 0; i < 3000; ++i) {
    const Mvec6F32 A = randomMotion(g), B = randomMotion(g);
    Mvec6F32 o;
    ASSERT_EQ(kvx_qnl_Mvec6F32_mult(&o, &A, &B), 0u);
    EXPECT_TRUE(equal(o, refMult(A, B)));
    ASSERT_EQ(kvx_qnl_Mvec6F32_mult2(&o, &A, &B), 0u);
    EXPECT_TRUE(equal(o, refMult2(A, B)));
    ASSERT_EQ(kvx_qnl_Mvec6F32_mult3(&o, &A, &B), 0u);
    EXPECT_TRUE(equal(o, refMult3(A, B)));
  }
}

// Largest differences in Q15 units of the ratios and of the translations.
void distances(const Mvec6F32& m, const Real6& r, double* ratios, double* translations) {
  const Real6 v = real(m);
  *ratios = std::fmax(std::fmax(std::fabs(v.a - r.a), std::fabs(v.b - r.b)),
                      std::fmax(std::fabs(v.d - r.d), std::fabs(v.e - r.e))) *
            32768.0;
  *translations = std::fmax(std::fabs(v.c - r.c), std::fabs(v.f - r.f)) * 32768.0;
}

TEST(Mvec6F32Mult, ApproximatesTheRealProduct) {
  // Inside the range every split keeps its products in 32 bits: off-diagonal ratios below 0.02,
  // translations below 100 pixels.
  std::mt19937 g(11);
  std::uniform_int_distribution<int32_t> diag(-8000, 8000), off(-500, 500);
  std::uniform_int_distribution<int32_t> tr(-100 * kOne, 100 * kOne);
  auto motion = [&] {
    return Mvec6F32{kOne + diag(g), off(g), tr(g), off(g), kOne + diag(g), tr(g)};
  };
  struct Bound {
    KvxResult (*fn)(Mvec6F32*, const Mvec6F32*, const Mvec6F32*);
    // A translation bound of 6500 units is about 0.2 pixel. The ratio bound of 1 unit leaves room
    // for little more than the final truncation.
    double ratios, translations;  // Q15 units
  } bounds[] = {
      {kvx_qnl_Mvec6F32_mult, 130.0, 6500.0},  // five low bits of every factor dropped
      {kvx_qnl_Mvec6F32_mult2, 1.0, 6500.0},   // B's translation loses ten bits
      {kvx_qnl_Mvec6F32_mult3, 1.0, 6500.0},   // five bits of each factor, then five
      {kvx_qnl_Mvec6F32_multDouble, 1.0, 1.0},
  };
  for (int i = 0; i < 1000; ++i) {
    const Mvec6F32 A = motion(), B = motion();
    const Real6 want = realMult(real(A), real(B));
    for (const Bound& b : bounds) {
      Mvec6F32 o;
      b.fn(&o, &A, &B);
      double dr, dt;
      distances(o, want, &dr, &dt);
      EXPECT_LE(dr, b.ratios);
      EXPECT_LE(dt, b.translations);
    }
  }
}

TEST(Mvec6F32Mult, IdentityAndAliasing) {
  const Mvec6F32 I{kOne, 0, 0, 0, kOne, 0};
  const Mvec6F32 A{33000, -200, 123456, 150, 32000, -654321};
  Mvec6F32 o;
  kvx_qnl_Mvec6F32_mult(&o, &A, &I);
  // mult drops low bits even when multiplying by the identity, so the ratios may differ by up to
  // 64 units, whereas mult2 returns them exactly.
  for (int32_t v : {o.a - A.a, o.b - A.b, o.d - A.d, o.e - A.e}) EXPECT_LE(std::abs(v), 64);
  kvx_qnl_Mvec6F32_mult2(&o, &A, &I);
  EXPECT_TRUE(equal(o, A));
  using Fn = KvxResult (*)(Mvec6F32*, const Mvec6F32*, const Mvec6F32*);
  std::mt19937 g(12);
  for (Fn fn : {Fn(kvx_qnl_Mvec6F32_mult), Fn(kvx_qnl_Mvec6F32_mult2), Fn(kvx_qnl_Mvec6F32_mult3),
                Fn(kvx_qnl_Mvec6F32_multDouble), Fn(kvx_qnl_Mvec6F32_div)}) {
    const Mvec6F32 P = randomMotion(g), Q = randomMotion(g);
    Mvec6F32 sep, lhs = P, rhs = Q;
    fn(&sep, &P, &Q);
    // The output is the left operand here and the right one in the next call. A routine that wrote
    // a field before reading all its inputs would differ from the separate result.
    fn(&lhs, &lhs, &Q);
    fn(&rhs, &P, &rhs);
    EXPECT_TRUE(equal(lhs, sep));
    EXPECT_TRUE(equal(rhs, sep));
  }
}

TEST(Mvec6F32Mult, NullRecordsAreRefused) {
  Mvec6F32 m{kOne, 0, 0, 0, kOne, 0};
  const Mvec6F32 before = m;
  using Fn = KvxResult (*)(Mvec6F32*, const Mvec6F32*, const Mvec6F32*);
  for (Fn fn : {Fn(kvx_qnl_Mvec6F32_mult), Fn(kvx_qnl_Mvec6F32_mult2), Fn(kvx_qnl_Mvec6F32_mult3),
                Fn(kvx_qnl_Mvec6F32_div)}) {
    // The live record is both operand and output in these calls, so the comparison at the end
    // shows that a refusal writes nothing.
    EXPECT_EQ(fn(nullptr, &m, &m), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(fn(&m, nullptr, &m), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(fn(&m, &m, nullptr), KVX_QNL_ERROR_ARGUMENT);
  }
  EXPECT_EQ(kvx_qnl_Mvec6F32_inv(nullptr, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Mvec6F32_inv(&m, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Mvec6F32_inv2(nullptr, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Mvec6F32_inv2(&m, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_TRUE(equal(m, before));
}

// ---- inversion --------------------------------------------------------------------------------

TEST(Mvec6F32Inv, DocumentedCases) {
  Mvec6F32 o;
  const Mvec6F32 t{kOne, 0, 5 * kOne, 0, kOne, -3 * kOne};
  ASSERT_EQ(kvx_qnl_Mvec6F32_inv(&o, &t), 0u);
  EXPECT_TRUE(equal(o, {kOne, 0, -5 * kOne, 0, kOne, 3 * kOne}));
  const Mvec6F32 small{kOne, 0, 13107, 0, kOne, -13107};  // 0.4 pixel
  ASSERT_EQ(kvx_qnl_Mvec6F32_inv(&o, &small), 0u);
  // 13107 + 16384 = 29491 is still below 32768, so 0.4 pixel rounds to 0 and disappears from the
  // inverse.
  EXPECT_EQ(o.c, 0);
  EXPECT_EQ(o.f, 0);
}

TEST(Mvec6F32Inv, SingularMotionsAreRefusedAndOutIsKept) {
  const Mvec6F32 zero{0, 0, 100, 0, 0, 200};
  const Mvec6F32 rank1{kOne, kOne, 0, kOne, kOne, 0};
  // Six different values make even a partial write to the output visible after a refusal.
  const Mvec6F32 keep{1, 2, 3, 4, 5, 6};
  for (const Mvec6F32& s : {zero, rank1}) {
    Mvec6F32 o = keep;
    EXPECT_EQ(kvx_qnl_Mvec6F32_inv(&o, &s), KVX_QNL_ERROR_FAILED);
    EXPECT_TRUE(equal(o, keep));
    EXPECT_EQ(kvx_qnl_Mvec6F32_inv2(&o, &s), KVX_QNL_ERROR_FAILED);
    EXPECT_TRUE(equal(o, keep));
    const Mvec6F32 A{kOne, 0, 0, 0, kOne, 0};
    // The quotient fails because of its divisor, although the dividend is the identity.
    EXPECT_EQ(kvx_qnl_Mvec6F32_div(&o, &A, &s), KVX_QNL_ERROR_FAILED);
    EXPECT_TRUE(equal(o, keep));
  }
}

// The double inverse refuses matrices whose determinant the Q15 rounding of the ratios can
// change to 0, relative to their scale, and inverses that Q15 cannot hold (they would wrap);
// small but well-conditioned matrices invert.
TEST(Mvec6F32Inv, DoubleInverseRefusesNearSingularAndUnrepresentable) {
  struct Case {
    const char* name;
    Mvec6F32 m;
    // Says whether the inverse must succeed. Q15 in 32 bits holds translations below 65536 pixels:
    // scale 1/128 turns 1000 pixels into 128000 and is refused, while 4 pixels become 512 and
    // pass.
    bool ok;
  } const cases[] = {
      {"ratios of one Q15 unit, 4 px", {1, 0, 4 * kOne, 0, 1, 0}, false},
      {"rank one but for one unit", {kOne, kOne, 0, kOne, kOne + 1, 0}, false},
      {"inverse translation beyond Q15", {256, 0, 1000 * kOne, 0, 256, 0}, false},
      {"scale 1/128, 4 px", {256, 0, 4 * kOne, 0, 256, -3 * kOne}, true},
      {"scale 1/4 with shear", {8192, 1000, 0, -700, 8192, kOne}, true},
      {"identity ratios, 60000 px", {kOne, 0, 60000 * kOne, 0, kOne, -60000 * kOne}, true},
  };
  const Mvec6F32 keep{1, 2, 3, 4, 5, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mvec6F32 o = keep;
    const KvxResult r = kvx_qnl_Mvec6F32_inv2(&o, &c.m);
    if (!c.ok) {
      EXPECT_EQ(r, KVX_QNL_ERROR_FAILED);
      EXPECT_TRUE(equal(o, keep));
      continue;
    }
    ASSERT_EQ(r, KVX_QNL_OK);
    EXPECT_LE(q15Distance(o, realInv(real(c.m))), 2.0);
  }
}

TEST(Mvec6F32Inv, IntegerInverseMatchesReferenceAndApproximatesTheRealInverse) {
  std::mt19937 g(13);
  for (int i = 0; i < 3000; ++i) {
    const Mvec6F32 M = randomMotion(g);
    Mvec6F32 o, want;
    // The reference also decides whether the call should succeed, so both sides must agree on
    // which motions count as singular.
    const bool ok = refInv(M, &want);
    ASSERT_EQ(kvx_qnl_Mvec6F32_inv(&o, &M), ok ? 0u : KVX_QNL_ERROR_FAILED);
    if (!ok) continue;
    EXPECT_TRUE(equal(o, want));
    Mvec6F32 o2;
    ASSERT_EQ(kvx_qnl_Mvec6F32_inv2(&o2, &M), 0u);
    const Real6 r = realInv(real(M));
    EXPECT_LE(q15Distance(o2, r), 2.0);  // soft quotients carry 32 bits
    // Ratios through a Q9 reciprocal; the translation through pixels rounded to whole ones.
    double dr, dt;
    distances(o, r, &dr, &dt);
    EXPECT_LT(dr, 200.0);
    // Bounds the translation error in pixels. Half a pixel of rounding is scaled by the inverse
    // ratios, and a ratio error of 200 units is multiplied by the translation. Near the identity
    // with a shift of 1000 pixels this gives 1 + 1000 x 200 / 32768, about 7.1 pixels.
    const double pixels =
        (std::fabs(r.a) + std::fabs(r.b) + std::fabs(r.d) + std::fabs(r.e)) * 0.5 +
        (std::fabs(M.c) + std::fabs(M.f)) / 32768.0 * 200.0 / 32768;
    EXPECT_LT(dt / 32768.0, pixels + 0.01);
  }
}

TEST(Mvec6F32Inv, DivIsTheProductWithTheIntegerInverse) {
  std::mt19937 g(14);
  for (int i = 0; i < 2000; ++i) {
    const Mvec6F32 A = randomMotion(g), B = randomMotion(g);
    Mvec6F32 I, o;
    if (!refInv(B, &I)) continue;
    ASSERT_EQ(kvx_qnl_Mvec6F32_div(&o, &A, &B), 0u);
    // The quotient is A times the inverse of B, with the bit splits of refMult2: ten bits come off
    // the inverse's translation and five off the ratios of A. The inverse is the integer one, so
    // its whole-pixel rounding carries over into the result.
    const int64_t ic = fsh(I.c, 10), jf = fsh(I.f, 10);
    const Mvec6F32 want = make(ratio(A.a, I.a, A.b, I.d), ratio(A.a, I.b, A.b, I.e),
                               wrap32(A.c + wrap32(ic * fsh(A.a, 5)) + ref::ms(jf, A.b, 5)),
                               ratio(A.d, I.a, A.e, I.d), ratio(A.d, I.b, A.e, I.e),
                               wrap32(A.f + wrap32(fsh(A.e, 5) * jf) + ref::ms(ic, A.d, 5)));
    EXPECT_TRUE(equal(o, want));
  }
}

}  // namespace

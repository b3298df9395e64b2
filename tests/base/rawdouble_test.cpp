// RawDouble: stated values and edge cases as bit patterns, and dense sweeps against libm with
// the error bounds the polynomials give.
#include "base/rawdouble.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "base/numeric_test_util.h"

namespace {

using namespace numtest;

// HUGE_VAL is positive infinity in IEEE binary64, and the tables write the negative one as -kInf.
const double kInf = HUGE_VAL;
const double kNaN = __builtin_nan("");
const double kPi = 3.141592653589793;
// A NaN never compares equal to itself, so expected NaN results are stated as integer patterns.
// These two differ only in the sign bit, and the tables rely on that: log2 of a negative number
// must give the negative pattern, sqrt of one the positive pattern.
constexpr uint64_t kQNaN = 0x7FF8000000000000ull;
constexpr uint64_t kNegQNaN = 0xFFF8000000000000ull;

TEST(RawDoubleConstants, Patterns) {
  EXPECT_EQ(B(kvx_qnl_RawDouble_const_NAN), kQNaN);
  EXPECT_EQ(B(kvx_qnl_RawDouble_const_POSITIVE_INFINITY), kPosInf);
  EXPECT_EQ(B(kvx_qnl_RawDouble_const_NEGATIVE_INFINITY), kNegInf);
}

// ---- rounding -----------------------------------------------------------------------------------

TEST(RawDoubleRounding, StatedValues) {
  // The expected value is a double here because no row expects a NaN; NaN arguments are checked
  // separately below the table.
  struct R {
    double (*f)(double);
    double x, want;
  };
  // Several rows sit where adding 0.5 is inexact. 0.49999999999999994 is 0.5 - 2^-54; adding 0.5
  // gives 1 - 2^-54, a tie that rounds to 1, hence the expected 1.0. For 2^52 + 1 the sum would
  // tie and round to 2^52 + 2, so values this large must come back unchanged. The ulp rows cross
  // from normal to subnormal results: the spacing at 2^-970 is 2^-1022, the smallest normal
  // number, while at 2^-1020 it is the subnormal 2^-1072.
  const R cases[] = {
      {kvx_qnl_RawDouble_floor, -0.5, -1.0},        {kvx_qnl_RawDouble_floor, -0.0, -0.0},
      {kvx_qnl_RawDouble_floor, 0.5, 0.0},          {kvx_qnl_RawDouble_floor, -1.0, -1.0},
      {kvx_qnl_RawDouble_floor, -1.5, -2.0},
      {kvx_qnl_RawDouble_floor, 0x1p52 - 0.5, 0x1p52 - 1},
      {kvx_qnl_RawDouble_floor, -0x1p-1074, -1.0},  {kvx_qnl_RawDouble_floor, -kInf, -kInf},
      {kvx_qnl_RawDouble_ceil, 0.5, 1.0},           {kvx_qnl_RawDouble_ceil, -0.5, -0.0},
      {kvx_qnl_RawDouble_ceil, 0.0, 0.0},           {kvx_qnl_RawDouble_ceil, 1.5, 2.0},
      {kvx_qnl_RawDouble_ceil, -1.5, -1.0},         {kvx_qnl_RawDouble_ceil, 0x1p-1074, 1.0},
      {kvx_qnl_RawDouble_round, 2.5, 3.0},          {kvx_qnl_RawDouble_round, -2.5, -3.0},
      {kvx_qnl_RawDouble_round, 0.49999999999999994, 1.0},
      {kvx_qnl_RawDouble_round, -0.4, -0.0},
      {kvx_qnl_RawDouble_round, 0x1p52 + 1, 0x1p52 + 1},
      {kvx_qnl_RawDouble_round, -0x1p52 - 1, -0x1p52 - 1},
      {kvx_qnl_RawDouble_round, 0x1p51 + 0.5, 0x1p51 + 1},
      {kvx_qnl_RawDouble_round, kInf, kInf},
      {kvx_qnl_RawDouble_ulp, 1.0, 0x1p-52},        {kvx_qnl_RawDouble_ulp, -1.5, 0x1p-52},
      {kvx_qnl_RawDouble_ulp, 0.0, 0x1p-1074},      {kvx_qnl_RawDouble_ulp, 0x1p-1022, 0x1p-1074},
      {kvx_qnl_RawDouble_ulp, 0x1p-1020, 0x1p-1072}, {kvx_qnl_RawDouble_ulp, 0x1p-970, 0x1p-1022},
      {kvx_qnl_RawDouble_ulp, DBL_MAX, 0x1p971},    {kvx_qnl_RawDouble_ulp, -kInf, kInf},
  };
  // Comparing patterns rather than doubles keeps the sign of zero: ceil(-0.5) has to be -0.0, and
  // == would also accept +0.0.
  for (const R& c : cases) EXPECT_EQ(B(c.f(c.x)), B(c.want)) << std::hexfloat << c.x;
  // For a NaN argument the rounding functions only have to return some NaN; its sign and payload
  // are left open.
  for (auto f : {kvx_qnl_RawDouble_floor, kvx_qnl_RawDouble_ceil, kvx_qnl_RawDouble_round})
    EXPECT_TRUE(std::isnan(f(kNaN)));
  // ulp of a NaN clears the sign and keeps the rest: 0xFFF4000000000000 goes in and
  // 0x7FF4000000000000 comes out. The quiet bit (bit 51) is clear in both, so a result that had
  // been quieted on the way would not match.
  EXPECT_EQ(B(kvx_qnl_RawDouble_ulp(-D(0x7FF4000000000000ull))), 0x7FF4000000000000ull);
}

TEST(RawDoubleRounding, MatchesLibmOnRandomPatterns) {
  PatternGen gen(11);
  for (int i = 0; i < 1000000 / kSweepScale; ++i) {
    const double x = D(gen.mixed());
    // NaN patterns need not agree with libm bit for bit, so they are left to the explicit checks
    // in the test above.
    if (std::isnan(x)) continue;
    ASSERT_EQ(B(kvx_qnl_RawDouble_floor(x)), B(std::floor(x))) << std::hexfloat << x;
    ASSERT_EQ(B(kvx_qnl_RawDouble_ceil(x)), B(std::ceil(x))) << std::hexfloat << x;
    // Halves away from zero, as std::round, except that x +- 0.5 is rounded first (so the
    // largest value below 0.5 gives 1) and that -0 + 0.5 gives +0.
    const double r = kvx_qnl_RawDouble_round(x);
    // std::round is right for magnitudes from 0.5 up; the branch below replaces it for the smaller
    // ones.
    double want = std::round(x);
    // x < 0 is false for -0.0, so -0.0 is expected to give +0.0, whereas -0.4 gives -0.0.
    // std::round would give -0.0 for both.
    if (std::fabs(x) < 0.5)
      want = std::fabs(x) == 0.49999999999999994 ? std::copysign(1.0, x) : x < 0 ? -0.0 : 0.0;
    ASSERT_EQ(B(r), B(want)) << std::hexfloat << x;
    // The reference ulp is the gap from |x| to the next double above it, which the subtraction
    // gives exactly. DBL_MAX is left out because its upper neighbour is infinity, while the
    // function returns 2^971 there; for an infinity the subtraction would give NaN.
    if (std::isfinite(x) && std::fabs(x) < DBL_MAX) {
      const double ax = std::fabs(x);
      ASSERT_EQ(B(kvx_qnl_RawDouble_ulp(x)), B(std::nextafter(ax, kInf) - ax))
          << std::hexfloat << x;
    }
  }
}

// ---- stated values of the functions -------------------------------------------------------------

TEST(RawDoubleFunctions, StatedValuesAndEdgeCases) {
  // Unlike the rounding table, the result is held as an integer so that a row can demand one
  // particular NaN pattern or the smallest subnormal, written as 1.
  struct F {
    double (*f)(double);
    double x;
    uint64_t want;
  };
  // The exp2 rows near -1075 follow round-to-even: 2^-1074.5 is about 0.71 of the smallest
  // subnormal and rounds up to pattern 1, while 2^-1075 is exactly half of it and goes to 0. log2
  // passes a positive signaling NaN through unchanged but quiets a negative one,
  // 0xFFF4000000000001 becoming 0xFFFC000000000001. cbrt(-0.0) is +0, where std::cbrt keeps the
  // sign.
  const F cases[] = {
      {kvx_qnl_RawDouble_exp2, 0.0, B(1.0)},           {kvx_qnl_RawDouble_exp2, 3.0, B(8.0)},
      {kvx_qnl_RawDouble_exp2, -1022.0, B(0x1p-1022)},
      {kvx_qnl_RawDouble_exp2, -1030.0, B(0x1p-1030)},
      {kvx_qnl_RawDouble_exp2, 1024.0, kPosInf},       {kvx_qnl_RawDouble_exp2, kInf, kPosInf},
      {kvx_qnl_RawDouble_exp2, -1074.5, 1},            {kvx_qnl_RawDouble_exp2, -1074.0, 1},
      {kvx_qnl_RawDouble_exp2, -1075.0, 0},            {kvx_qnl_RawDouble_exp2, -2000.0, 0},
      {kvx_qnl_RawDouble_exp2, -kInf, 0},              {kvx_qnl_RawDouble_exp2, kNaN, kQNaN},
      {kvx_qnl_RawDouble_exp2, -kNaN, kQNaN},
      {kvx_qnl_RawDouble_log2, 1.0, 0},                {kvx_qnl_RawDouble_log2, 8.0, B(3.0)},
      {kvx_qnl_RawDouble_log2, 0x1p-1074, B(-1074.0)}, {kvx_qnl_RawDouble_log2, 0.0, kNegInf},
      {kvx_qnl_RawDouble_log2, -0.0, kNegInf},         {kvx_qnl_RawDouble_log2, -1.0, kNegQNaN},
      {kvx_qnl_RawDouble_log2, kInf, kPosInf},         {kvx_qnl_RawDouble_log2, -kInf, kNegQNaN},
      {kvx_qnl_RawDouble_log2, D(0x7FF4000000000001ull), 0x7FF4000000000001ull},
      {kvx_qnl_RawDouble_log2, D(0xFFF4000000000001ull), 0xFFFC000000000001ull},
      {kvx_qnl_RawDouble_sqrt, 4.0, B(2.0)},           {kvx_qnl_RawDouble_sqrt, 0.0, 0},
      {kvx_qnl_RawDouble_sqrt, kInf, kPosInf},         {kvx_qnl_RawDouble_sqrt, -1.0, kQNaN},
      {kvx_qnl_RawDouble_sqrt, -kInf, kQNaN},          {kvx_qnl_RawDouble_sqrt, kNaN, kQNaN},
      {kvx_qnl_RawDouble_cbrt, -8.0, B(-2.0)},         {kvx_qnl_RawDouble_cbrt, -kInf, kNegInf},
      {kvx_qnl_RawDouble_cbrt, -0.0, 0},
      {kvx_qnl_RawDouble_cos, 0.0, B(1.0)},            {kvx_qnl_RawDouble_cos, kPi, B(-1.0)},
      {kvx_qnl_RawDouble_cos, kInf, kQNaN},            {kvx_qnl_RawDouble_cos, -kInf, kQNaN},
      {kvx_qnl_RawDouble_cos, kNaN, kQNaN},            {kvx_qnl_RawDouble_sin, kInf, kQNaN},
      {kvx_qnl_RawDouble_tan, kNaN, kQNaN},
      {kvx_qnl_RawDouble_atan, kInf, B(1.5707963267948966)},
      {kvx_qnl_RawDouble_atan, -kInf, B(-1.5707963267948966)},
      {kvx_qnl_RawDouble_asin, 1.0, B(1.5707963267948966)},
      {kvx_qnl_RawDouble_asin, -1.0, B(-1.5707963267948966)},
      {kvx_qnl_RawDouble_acos, 1.0, 0},
      {kvx_qnl_RawDouble_asin, 1.5, kQNaN},            {kvx_qnl_RawDouble_asin, -2.0, kQNaN},
      {kvx_qnl_RawDouble_acos, -1.5, kQNaN},           {kvx_qnl_RawDouble_acos, kNaN, kQNaN},
      {kvx_qnl_RawDouble_asin, -kInf, kQNaN},
      {kvx_qnl_RawDouble_tanh, 400.0, B(1.0)},         {kvx_qnl_RawDouble_tanh, kInf, B(1.0)},
      {kvx_qnl_RawDouble_tanh, -400.0, B(-1.0)},       {kvx_qnl_RawDouble_tanh, 0.0, 0},
      {kvx_qnl_RawDouble_sinh, 1000.0, kPosInf},       {kvx_qnl_RawDouble_sinh, -1000.0, kNegInf},
      {kvx_qnl_RawDouble_cosh, -1000.0, kPosInf},
  };
  for (const F& c : cases) EXPECT_EQ(B(c.f(c.x)), c.want) << std::hexfloat << c.x;

  // The loop reduces 7 by one period, as the binary64 subtraction gives it.
  EXPECT_EQ(B(kvx_qnl_RawDouble_cos(7.0)), B(kvx_qnl_RawDouble_cos(7.0 - 6.283185307179586)));
  // Near 1e22 neighbouring doubles are 2^21 apart, far more than a period, so the phase left after
  // reduction is not compared with libm. The range check still rejects NaN, since both comparisons
  // would be false, and the call has to return at all for such arguments.
  for (double x : {1e300, -DBL_MAX, 0x1p1000, 1e22}) {
    const double c = kvx_qnl_RawDouble_cos(x);
    EXPECT_TRUE(c >= -1.0 && c <= 1.0) << x;
  }
  // The power goes through log2 of the base, so a negative base gives NaN even where the true
  // power is real, here (-2)^2 = 4. For base 2 the logarithm is exactly 1, so the next check can
  // demand exactly 1024.
  EXPECT_TRUE(std::isnan(kvx_qnl_RawDouble_incomplete_pow(-2.0, 2.0)));
  EXPECT_EQ(B(kvx_qnl_RawDouble_incomplete_pow(2.0, 10.0)), B(1024.0));
}

// Beyond magnitude 1, atan(x) equals pi/2 - atan(1/x) with pi/2 taking the sign of x. For -2 that
// is -1.5708 + 0.4636 = -1.1071; a positive pi/2 would give 2.0344. The arguments just past 1 in
// magnitude test the near end of that range.
TEST(RawDoubleFunctions, ArcTangentReflectsWithTheArgumentsSign) {
  for (double x : {-2.0, 2.0, -1e10, 1e10, -1.0000001, 1.0000001, -37.5, 37.5}) {
    const double got = kvx_qnl_RawDouble_atan(x);
    EXPECT_LE(ulpDistance(got, std::atan(x)), 2u) << x << " gives " << got;
  }
  EXPECT_NEAR(kvx_qnl_RawDouble_atan(-2.0), -1.1071487177940904, 1e-15);
  // The function must be odd to the last bit, not merely within the tolerance.
  EXPECT_EQ(B(kvx_qnl_RawDouble_atan(-2.0)), B(-kvx_qnl_RawDouble_atan(2.0)));
}

TEST(RawDoubleFunctions, Atan2AndHypotEdgeCases) {
  struct T {
    double y, x;
    uint64_t want;
  };
  // Members are in argument order, y first. The zero rows need the sign bit, not a comparison with
  // 0: atan2(0, -0) is pi and atan2(-0, -0) is -pi, though -0.0 < 0 is false.
  for (T c : {T{0.0, -0.0, B(kPi)}, T{-0.0, -0.0, B(-kPi)}, T{-0.0, -1.0, B(-kPi)},
              T{0.0, 0.0, 0}, T{-0.0, 0.0, kNegZero}, T{1.0, 1.0, B(0.7853981633974483)},
              T{-3.0, 3.0, B(-0.7853981633974483)}, T{kInf, kInf, B(0.7853981633974483)},
              T{1.0, kInf, 0}, T{kInf, -1.0, B(1.5707963267948966)}, T{0.0, 5.0, 0},
              T{5.0, 0.0, B(1.5707963267948966)}})
    EXPECT_EQ(B(kvx_qnl_RawDouble_atan2(c.y, c.x)), c.want) << c.y << " " << c.x;

  // An infinite argument wins over a NaN, as in C's hypot. With one zero argument the other's
  // magnitude must come back exactly, even at the extremes, where plain squaring would turn
  // 2^-1074 into 0 and DBL_MAX into infinity.
  for (T c : {T{kInf, kNaN, kPosInf}, T{kNaN, -kInf, kPosInf}, T{0.0, -0.0, 0},
              T{-3.0, 0.0, B(3.0)}, T{0.0, 0x1p-1074, 1}, T{-DBL_MAX, 0.0, B(DBL_MAX)}})
    EXPECT_EQ(B(kvx_qnl_RawDouble_hypot(c.y, c.x)), c.want) << c.y << " " << c.x;
  EXPECT_LE(ulpDistance(kvx_qnl_RawDouble_hypot(3.0, 4.0), 5.0), 2u);
  EXPECT_LE(ulpDistance(kvx_qnl_RawDouble_hypot(-4.0, 3.0), 5.0), 2u);
  EXPECT_TRUE(std::isnan(kvx_qnl_RawDouble_hypot(kNaN, 1.0)));
}

// ---- sweeps against libm ------------------------------------------------------------------------

// A function is checked over a range of arguments, uniformly or on a logarithmic scale, within
// maxUlps of libm, or within maxAbs (where the result is small and only its absolute error counts)
// or maxRel of the result.
struct Sweep {
  const char* name;
  double (*f)(double);
  double (*ref)(double);
  // With logScale these are binary exponents, so -1074 to 1024 spans the positive doubles from the
  // smallest subnormal up.
  double lo, hi;
  bool logScale;   // arguments 2^[lo, hi] rather than [lo, hi]
  bool bothSigns;  // arguments negated at random
  uint64_t maxUlps;
  // A bound of 0 here and in maxRel switches the tolerance off, leaving maxUlps to decide.
  double maxAbs;
  double maxRel;  // relative bound where the error grows with the argument or result
};

// The std:: functions are overloaded by argument type; each wrapper fixes the double version and
// gives the table a plain function pointer.
double refExp2(double x) { return std::exp2(x); }
double refLog2(double x) { return std::log2(x); }
double refExp(double x) { return std::exp(x); }
double refLog(double x) { return std::log(x); }
double refSqrt(double x) { return std::sqrt(x); }
double refCbrt(double x) { return std::cbrt(x); }
double refSinh(double x) { return std::sinh(x); }
double refCosh(double x) { return std::cosh(x); }
double refTanh(double x) { return std::tanh(x); }
double refCos(double x) { return std::cos(x); }
double refSin(double x) { return std::sin(x); }
double refTan(double x) { return std::tan(x); }
double refAtan(double x) { return std::atan(x); }
double refAsin(double x) { return std::asin(x); }
double refAcos(double x) { return std::acos(x); }

// The ASSERT macros return from this function only, so a caller that must stop after a failure has
// to test for it itself.
void runSweep(const Sweep& s, int n, uint64_t seed) {
  PatternGen gen(seed);
  uint64_t worstUlps = 0;
  double worstAbs = 0, worstRel = 0;
  for (int i = 0; i < n; ++i) {
    double x = s.logScale ? std::exp2(gen.uniform(s.lo, s.hi)) : gen.uniform(s.lo, s.hi);
    // The sign bit is drawn only when bothSigns is set. Log-scale arguments are positive without
    // it.
    if (s.bothSigns && (gen.bits() & 1)) x = -x;
    const double got = s.f(x), want = s.ref(x);
    // Differences from an infinity or NaN mean nothing as errors, so such results must match
    // libm's pattern exactly and stay out of the statistics.
    if (std::isinf(want) || std::isnan(want)) {
      ASSERT_EQ(B(got), B(want)) << s.name << " " << std::hexfloat << x;
      continue;
    }
    const uint64_t ulps = ulpDistance(got, want);
    const double abs = std::fabs(got - want);
    // The looser bound applies. In the wide sinh row, a result of 0.001 has a relative allowance
    // of 2e-16, so the absolute 2e-15 counts; for a result of 1000 the relative bound allows
    // 2e-10.
    const double tol = std::max(s.maxAbs, s.maxRel * std::fabs(want));
    // Only errors beyond the tolerance count, so near a zero of the function a huge ulp distance
    // with a tiny absolute error doesn't hide the figure that maxUlps has to cover.
    if (abs > tol) worstUlps = std::max(worstUlps, ulps);
    worstAbs = std::max(worstAbs, abs);
    worstRel = std::max(worstRel, relError(got, want));
    ASSERT_TRUE(ulps <= s.maxUlps || abs <= tol)
        << s.name << "(" << std::hexfloat << x << ") = " << got << ", libm " << want << ": " << ulps
        << " ulps";
  }
  // Reached only when every argument passed, so a failed sweep prints its failure message but no
  // summary.
  printf("%-6s [%g, %g]%s: worst %llu ulps outside tolerance, absolute %g, relative %g\n", s.name,
         s.lo, s.hi, s.logScale ? " log" : "", static_cast<unsigned long long>(worstUlps), worstAbs,
         worstRel);
}

// Some functions have a narrow row with a tight limit and a wide row with a relative allowance.
// For exp(700) the argument of exp2 is about 1010, where doubles are 2^-43 apart; rounding it
// alone can move the result by about 4e-14, hence the 1e-13. The tan row stops at 1.5, short of
// the pole at pi/2.
TEST(RawDoubleSweep, WithinBoundsOfLibm) {
  // Bounds measured on these sweeps and on denser runs of 2 to 3 10^7 arguments. The relative
  // bounds of exp, sqrt, cbrt, sinh and cosh come from rounding the argument of exp2 (its error
  // grows with the exponent), those of the arc tangents from the polynomial's leading
  // coefficient 0.9999999999999961.
  const Sweep sweeps[] = {
      {"exp2", kvx_qnl_RawDouble_exp2, refExp2, -1022, 1024, false, false, 3, 0, 0},
      {"exp2", kvx_qnl_RawDouble_exp2, refExp2, -1, 1, false, false, 3, 0, 0},
      {"exp2", kvx_qnl_RawDouble_exp2, refExp2, -1074, -1022, false, false, 3, 0, 0},  // subnormal
      {"log2", kvx_qnl_RawDouble_log2, refLog2, -1074, 1024, true, false, 3, 0, 0},
      {"log2", kvx_qnl_RawDouble_log2, refLog2, 0.5, 2, false, false, 3, 0, 0},
      {"exp", kvx_qnl_RawDouble_exp, refExp, -1, 1, false, false, 3, 0, 0},
      {"exp", kvx_qnl_RawDouble_exp, refExp, -700, 709, false, false, 3, 0, 1e-13},
      {"log", kvx_qnl_RawDouble_log, refLog, -1074, 1024, true, false, 3, 0, 0},
      {"sqrt", kvx_qnl_RawDouble_sqrt, refSqrt, 0, 4, false, false, 8, 0, 0},
      {"sqrt", kvx_qnl_RawDouble_sqrt, refSqrt, -1074, 1024, true, false, 8, 0, 6e-14},
      {"cbrt", kvx_qnl_RawDouble_cbrt, refCbrt, -8, 8, false, false, 8, 0, 0},
      {"cbrt", kvx_qnl_RawDouble_cbrt, refCbrt, -1074, 1024, true, true, 8, 0, 6e-14},
      {"sinh", kvx_qnl_RawDouble_sinh, refSinh, -1, 1, false, false, 4, 2e-15, 0},
      {"sinh", kvx_qnl_RawDouble_sinh, refSinh, -700, 700, false, false, 4, 2e-15, 2e-13},
      {"cosh", kvx_qnl_RawDouble_cosh, refCosh, -1, 1, false, false, 4, 0, 0},
      {"cosh", kvx_qnl_RawDouble_cosh, refCosh, -700, 700, false, false, 4, 0, 1e-13},
      {"tanh", kvx_qnl_RawDouble_tanh, refTanh, -20, 20, false, false, 4, 1e-15, 0},
      {"cos", kvx_qnl_RawDouble_cos, refCos, -10, 10, false, false, 2, 1e-15, 0},
      {"cos", kvx_qnl_RawDouble_cos, refCos, -1e6, 1e6, false, false, 2, 2e-10, 0},
      {"sin", kvx_qnl_RawDouble_sin, refSin, -10, 10, false, false, 2, 2e-15, 0},
      {"tan", kvx_qnl_RawDouble_tan, refTan, -1.5, 1.5, false, false, 4, 1e-13, 0},
      {"atan", kvx_qnl_RawDouble_atan, refAtan, 0.5, 1, false, true, 3, 0, 0},
      {"atan", kvx_qnl_RawDouble_atan, refAtan, -1, 1, false, false, 3, 0, 5e-15},
      {"atan", kvx_qnl_RawDouble_atan, refAtan, -1000, 1000, true, true, 3, 0, 5e-15},
      {"asin", kvx_qnl_RawDouble_asin, refAsin, 0.5, 0.9, false, true, 3, 0, 0},
      {"asin", kvx_qnl_RawDouble_asin, refAsin, -0.9, 0.9, false, false, 3, 0, 5e-15},
      {"asin", kvx_qnl_RawDouble_asin, refAsin, -1, 1, false, false, 3, 1e-14, 5e-15},
      {"acos", kvx_qnl_RawDouble_acos, refAcos, -0.9, 0.9, false, false, 9, 0, 0},
      {"acos", kvx_qnl_RawDouble_acos, refAcos, -1, 1, false, false, 9, 1e-14, 0},
  };
  // Each row gets its own seed by position, 101 for the first, so inserting a row changes the
  // arguments of those after it.
  uint64_t seed = 100;
  for (const Sweep& s : sweeps) {
    runSweep(s, 200000 / kSweepScale, ++seed);
    // Stops at the first failing row, since the failed assertion ended only runSweep.
    if (HasFatalFailure()) return;
  }
}

TEST(RawDoubleSweep, TwoArgumentFunctionsWithinBoundsOfLibm) {
  PatternGen gen(21);
  uint64_t worstHypot = 0, worstAtan2 = 0;
  double worstAtan2Rel = 0, worstPowRel = 0;
  for (int i = 0; i < 300000 / kSweepScale; ++i) {
    // Exponents within 500 keep the squares, near 2^1000 at most, and the ratio y / x inside the
    // normal range, so this sweep measures accuracy, not overflow.
    const double y = std::exp2(gen.uniform(-500, 500)) * ((gen.bits() & 1) ? -1 : 1);
    // Every fourth x lies within a factor of 2 of y. With independent exponents the magnitudes
    // usually differ by more than 2^27, where hypot simply rounds to the larger one and atan2 sees
    // an extreme ratio.
    const double x = (i % 4 == 0 ? y * gen.uniform(0.5, 2.0) : std::exp2(gen.uniform(-500, 500))) *
                     ((gen.bits() & 1) ? -1 : 1);
    const uint64_t h = ulpDistance(kvx_qnl_RawDouble_hypot(y, x), std::hypot(y, x));
    worstHypot = std::max(worstHypot, h);
    ASSERT_LE(h, 5u) << std::hexfloat << y << " " << x;
    // atan2 is within 3 ulps where its ratio is near 1, within the polynomial's relative error of
    // 4.1e-15 where the ratio is small.
    const double a = kvx_qnl_RawDouble_atan2(y, x), wantA = std::atan2(y, x);
    const uint64_t aUlps = ulpDistance(a, wantA);
    const double aRel = relError(a, wantA);
    // As in runSweep, the ulp figure covers only results outside the relative bound, so it stays
    // at 3 or less while the test passes.
    if (aRel > 5e-15) worstAtan2 = std::max(worstAtan2, aUlps);
    worstAtan2Rel = std::max(worstAtan2Rel, aRel);
    ASSERT_TRUE(aUlps <= 3u || aRel <= 5e-15) << std::hexfloat << y << " " << x;
    // incomplete_pow rounds log2(x) * y before exp2: the error grows with the result's exponent.
    const double b = gen.uniform(0.0, 10.0), e = gen.uniform(-30.0, 30.0);
    // The largest results are near 10^30, so log2(b) * e reaches about 100, where doubles are
    // 2^-46 apart. Rounding that product alone can shift the result by about 5e-15 relative, and
    // the error of log2, multiplied by e, comes on top.
    const double p = kvx_qnl_RawDouble_incomplete_pow(b, e), wantP = std::pow(b, e);
    const double pRel = relError(p, wantP);
    worstPowRel = std::max(worstPowRel, pRel);
    ASSERT_TRUE(ulpDistance(p, wantP) <= 3u || pRel <= 6e-14) << std::hexfloat << b << " " << e;
  }
  printf("hypot %llu ulps, atan2 %llu ulps (relative %g), incomplete_pow relative %g\n",
         static_cast<unsigned long long>(worstHypot), static_cast<unsigned long long>(worstAtan2),
         worstAtan2Rel, worstPowRel);
}

}  // namespace

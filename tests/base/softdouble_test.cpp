// Soft doubles: stated values and edge cases as bit patterns, and random patterns against the
// hardware's binary64 arithmetic and libm.
#include "base/softdouble.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

#include "base/numeric_test_util.h"

namespace {

using namespace numtest;

const double kNaN = __builtin_nan("");

constexpr uint64_t kOne = 0x3FF0000000000000ull;
constexpr uint64_t kTwo = 0x4000000000000000ull;
constexpr uint64_t kMax = 0x7FEFFFFFFFFFFFFFull;

// ---- conversions --------------------------------------------------------------------------------

TEST(SoftDoubleConvert, StatedValues) {
  EXPECT_EQ(B(kvx_qnl_Int32ToDouble(INT32_MIN)), B(-0x1p31));
  EXPECT_EQ(B(kvx_qnl_Int32ToDouble(0)), 0u);
  EXPECT_EQ(B(kvx_qnl_Uint32ToDouble(0xFFFFFFFFu)), B(4294967295.0));
  EXPECT_EQ(B(kvx_qnl_Int64ToDouble((1LL << 53) + 1)), B(0x1p53));
  EXPECT_EQ(B(kvx_qnl_Int64ToDouble(-((1LL << 53) + 1))), B(-0x1p53));
  EXPECT_EQ(B(kvx_qnl_Int64ToDouble(INT64_MIN)), B(-0x1p63));
  EXPECT_EQ(B(kvx_qnl_Uint64ToDouble(UINT64_MAX)), 0x43EFFFFFFFFFFFFFull);  // truncated
  EXPECT_EQ(B(kvx_qnl_F32ToDouble(32768)), kOne);
  EXPECT_EQ(B(kvx_qnl_F32ToDouble(-1)), B(-0x1p-15));
  EXPECT_EQ(B(kvx_qnl_F32ToDouble(0)), 0u);

  EXPECT_EQ(kvx_qnl_DoubleToInt32(-2.7), -2);
  EXPECT_EQ(kvx_qnl_DoubleToInt32(0x1p31), INT32_MIN);  // the low 32 bits of the magnitude
  for (uint64_t b :
       std::initializer_list<uint64_t>{B(0x1p53), kPosInf, kNegInf, kMarkerNaN, B(kNaN)})
    EXPECT_EQ(kvx_qnl_DoubleToInt32(D(b)), 0) << std::hex << b;
  EXPECT_EQ(kvx_qnl_DoubleToUint32(-5.0), 5u);
  EXPECT_EQ(kvx_qnl_DoubleToF32(1.0), 32768);
  EXPECT_EQ(kvx_qnl_DoubleToF32(-0x1p-16), 0);
  EXPECT_EQ(kvx_qnl_DoubleToF32(-1.5), -49152);
  EXPECT_EQ(kvx_qnl_DoubleToF32(0x1p38), 0);  // exponent field above 1060
  EXPECT_EQ(kvx_qnl_DoubleToInt64(-2.7), -2);
  EXPECT_EQ(kvx_qnl_DoubleToInt64(0x1p62), 1LL << 62);
  EXPECT_EQ(kvx_qnl_DoubleToInt64(0x1p63), INT64_MIN);  // kept modulo 2^64
  EXPECT_EQ(kvx_qnl_DoubleToUint64(-0x1p63), 1ull << 63);
  EXPECT_EQ(kvx_qnl_DoubleToUint64(-3.5), 3u);
}

TEST(SoftDoubleConvert, MatchesHardwareOnRandomValues) {
  PatternGen gen(1);
  const int n = 1000000 / kSweepScale;
  for (int i = 0; i < n; ++i) {
    const uint64_t r = gen.bits();
    const int32_t v32 = static_cast<int32_t>(r);
    ASSERT_EQ(B(kvx_qnl_Int32ToDouble(v32)), B(static_cast<double>(v32)));
    ASSERT_EQ(B(kvx_qnl_Uint32ToDouble(static_cast<uint32_t>(r))),
              B(static_cast<double>(static_cast<uint32_t>(r))));
    ASSERT_EQ(B(kvx_qnl_F32ToDouble(v32)), B(static_cast<double>(v32) / 32768.0));
    // 64-bit values lose the bits below their leading 53, with no rounding.
    const int64_t v64 = static_cast<int64_t>(r >> (r % 64));
    uint64_t mag = v64 < 0 ? 0 - static_cast<uint64_t>(v64) : static_cast<uint64_t>(v64);
    const int top = mag ? 63 - __builtin_clzll(mag) : 0;
    if (top > 52) mag &= ~((1ull << (top - 52)) - 1);
    const double want64 = v64 < 0 ? -static_cast<double>(mag) : static_cast<double>(mag);
    ASSERT_EQ(B(kvx_qnl_Int64ToDouble(v64)), B(want64)) << v64;
    ASSERT_EQ(B(kvx_qnl_Uint64ToDouble(mag)), B(static_cast<double>(mag)));

    // Doubles to integers truncate toward zero.
    const double x = D(gen.normal(1023 - 4, 1023 + 62));
    const double ax = std::fabs(x);
    if (ax < 0x1p31) {
      ASSERT_EQ(kvx_qnl_DoubleToInt32(x), static_cast<int32_t>(x)) << x;
    }
    if (ax < 0x1p32) {
      ASSERT_EQ(kvx_qnl_DoubleToUint32(x), static_cast<uint32_t>(ax)) << x;
    }
    if (ax < 0x1p16) {
      ASSERT_EQ(kvx_qnl_DoubleToF32(x), static_cast<int32_t>(x * 32768.0)) << x;
    }
    if (ax < 0x1p63) {
      ASSERT_EQ(kvx_qnl_DoubleToInt64(x), static_cast<int64_t>(x)) << x;
    }
    if (ax < 0x1p64) {
      ASSERT_EQ(kvx_qnl_DoubleToUint64(x), static_cast<uint64_t>(ax)) << x;
    }
  }
}

// ---- arithmetic: stated values and edge cases ---------------------------------------------------

enum Op { kAdd, kSub, kMul, kDiv };

double apply(Op op, double a, double b) {
  switch (op) {
    case kAdd: return kvx_qnl_Double_add(a, b);
    case kSub: return kvx_qnl_Double_sub(a, b);
    case kMul: return kvx_qnl_Double_mul(a, b);
    case kDiv: return kvx_qnl_Double_div(a, b);
  }
  return 0;
}

double hardware(Op op, double a, double b) {
  switch (op) {
    case kAdd: return a + b;
    case kSub: return a - b;
    case kMul: return a * b;
    case kDiv: return a / b;
  }
  return 0;
}

struct Case {
  Op op;
  uint64_t a, b, want;
};

TEST(SoftDoubleArith, StatedValuesAndEdgeCases) {
  const uint64_t nan = 0x7FF8000000000000ull;
  const Case cases[] = {
      // Sums round the dropped bit half up; the smaller operand is truncated.
      {kAdd, kOne, 0x3FF0000000000001ull, 0x4000000000000001ull},
      {kAdd, kOne, B(0x1p-60), kOne},
      {kAdd, B(1.5), B(-1.5), 0},
      {kAdd, 0, kNegZero, kNegZero},  // becomes 0 - 0, the flipped second operand
      {kAdd, kNegZero, 0, 0},
      {kAdd, B(2.5), B(-4.0), B(-1.5)},
      {kAdd, kPosInf, kNegInf, kPosInf},
      {kAdd, kNegInf, kPosInf, kNegInf},
      {kAdd, kPosInf, nan, kPosInf},
      {kAdd, nan, kOne, kMarkerNaN},
      {kAdd, B(-1.0), nan, kNegMarkerNaN},
      {kAdd, kMax, kMax, kMarkerNaN},  // carry out of exponent field 2046
      {kAdd, 1, 1, 0x0010000000000001ull},  // exponent field 0 carries the hidden bit
      // Differences are truncated.
      {kSub, kOne, B(0x1p-60), 0x3FEFFFFFFFFFFFFFull},
      {kSub, kOne, kPosInf, kNegInf},
      {kSub, kPosInf, kPosInf, kPosInf},
      {kSub, kNegInf, kNegInf, kNegInf},
      {kSub, kOne, kOne, 0},
      {kSub, 0, 0, kNegZero},
      {kSub, 0, kOne, B(-1.0)},
      {kSub, kOne, kNegZero, kOne},
      {kSub, B(3.0), B(5.0), B(-2.0)},
      {kSub, nan, kPosInf, kMarkerNaN},
      {kSub, B(-1.0), nan, kNegMarkerNaN},
      {kSub, 0x0010000000000001ull, 0x0010000000000000ull, 0},  // below the exponent range
      {kSub, 0x0018000000000000ull, 0x0010000000000000ull, 0},  // exponent field 0, fraction 0
      {kSub, 0x0020000000000000ull, 0x0010000000000000ull, 0x0010000000000000ull},
      // Products of operands rounded to 32 bits.
      {kMul, B(3.0), B(3.0), B(9.0)},
      {kMul, B(1.0 + 0x1p-40), kOne, kOne},
      {kMul, 0x3FFE1F0F02E00000ull, 0x3FF0FF780B200000ull, kTwo},  // rounding carries to 2^53
      {kMul, 0x3FFFFFFFFFFFFFFFull, 0x3FFFFFFFFFFFFFFFull, B(4.0)},  // both round up to 2^32
      {kMul, kPosInf, 0, kPosInf},
      {kMul, 0, kNegInf, kNegInf},
      {kMul, kNegInf, nan, kNegInf},
      {kMul, kNegZero, B(5.0), 0},
      {kMul, B(-2.0), 0, 0},
      {kMul, nan, B(-1.0), kNegMarkerNaN},
      {kMul, kMax, kTwo, kMarkerNaN},
      {kMul, B(-0x1p600), B(0x1p600), kNegMarkerNaN},
      {kMul, B(0x1p-600), B(0x1p-600), 0},
      // Quotients keep 32 or 33 significant bits, truncated.
      {kDiv, kOne, B(3.0), 0x3FD5555555400000ull},
      {kDiv, B(7.0), B(3.0), 0x4002AAAAAAA00000ull},
      {kDiv, B(5.0), 0, kPosInf},
      {kDiv, B(-5.0), 0, kNegInf},
      {kDiv, B(5.0), kNegZero, kNegInf},
      {kDiv, 0, 0, kPosInf},
      {kDiv, kOne, kPosInf, 0},
      {kDiv, kNegInf, kPosInf, kNegInf},
      {kDiv, 0, B(5.0), 0},
      {kDiv, nan, 0, kMarkerNaN},
      {kDiv, kMax, B(0.5), kMarkerNaN},
      {kDiv, B(0x1p-1000), B(0x1p100), 0},
      {kDiv, 0x0018000000000000ull, kTwo, 0x0008000000000000ull},  // exponent field 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(B(apply(c.op, D(c.a), D(c.b))), c.want)
        << "op " << c.op << " a " << std::hex << c.a << " b " << c.b;
}

TEST(SoftDoubleArith, IsLessThanComparesPatterns) {
  struct Cmp {
    double a, b;
    int32_t want;
  };
  const double nan = D(0x7FF8000000000000ull);
  for (Cmp c : {Cmp{-0.0, 0.0, 1}, Cmp{0.0, -0.0, 0}, Cmp{1.5, 1.5, 0}, Cmp{-1.5, -1.5, 0},
                Cmp{1.0, 2.0, 1}, Cmp{2.0, 1.0, 0}, Cmp{-2.0, -1.0, 1}, Cmp{-1.0, -2.0, 0},
                Cmp{-1.0, 0x1p-1000, 1}, Cmp{1.0, HUGE_VAL, 1}, Cmp{HUGE_VAL, nan, 1},
                Cmp{nan, HUGE_VAL, 0}, Cmp{-nan, -HUGE_VAL, 1}})
    EXPECT_EQ(kvx_qnl_Double_isLessThan(c.a, c.b), c.want) << c.a << " < " << c.b;
  PatternGen gen(2);
  for (int i = 0; i < 100000; ++i) {
    const double a = D(gen.normal(1, 2046)), b = D(gen.normal(1, 2046));
    ASSERT_EQ(kvx_qnl_Double_isLessThan(a, b), a < b ? 1 : 0) << a << " " << b;
  }
}

TEST(SoftDoubleArith, Mul2ScalesTheExponentField) {
  struct M2 {
    uint64_t x;
    int32_t n;
    uint64_t want;
  };
  for (M2 c : {M2{kOne, 3, B(8.0)}, M2{B(-1.5), -2, B(-0.375)}, M2{kOne, -1022, B(0x1p-1022)},
               M2{kOne, -1023, 0}, M2{kOne, 1023, B(0x1p1023)}, M2{kOne, 1024, kMarkerNaN},
               M2{B(-1.5), INT32_MAX, kNegMarkerNaN}, M2{B(1.5), INT32_MIN, 0},
               M2{0, 5, 0}, M2{kNegZero, 5, kNegZero}, M2{0, -5, 0},  // zeros stay zeros
               M2{kPosInf, -5, kPosInf}, M2{kNegInf, 3, kNegInf},     // so do infinities
               M2{0x7FF8000000000000ull, -5, kMarkerNaN}})
    EXPECT_EQ(B(kvx_qnl_Double_mul2(D(c.x), c.n)), c.want) << std::hex << c.x << " " << c.n;
}

// ---- arithmetic against the hardware ------------------------------------------------------------

// True when a hardware result lies where the soft arithmetic has the same exponent range.
bool inRange(double r) {
  return std::isfinite(r) && std::fabs(r) >= 0x1p-1020 && std::fabs(r) < 0x1p1023;
}

TEST(SoftDoubleArith, MatchesHardwareWithinTruncation) {
  PatternGen gen(3);
  const int n = 2000000 / kSweepScale;
  const Op ops[] = {kAdd, kSub, kMul, kDiv};
  double worst[4] = {0, 0, 0, 0};
  uint64_t worstUlps[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const uint64_t a = gen.mixed(), b = gen.mixed();
    // Operands with exponent field 0 are read with the hidden bit: no hardware counterpart.
    if (expField(a) == 0 || expField(b) == 0) continue;
    for (Op op : ops) {
      const double got = apply(op, D(a), D(b)), want = hardware(op, D(a), D(b));
      const uint64_t g = B(got);
      // NaNs produced by the soft arithmetic are always the marker NaN.
      if (std::isnan(got)) {

        ASSERT_EQ(g & ~kNegZero, kMarkerNaN) << std::hex << a << " " << b;

      }
      if (!std::isfinite(D(a)) || !std::isfinite(D(b))) continue;  // table cases above
      if (std::isinf(got)) {  // finite operands give an infinity only by division by zero
        ASSERT_TRUE(op == kDiv && (b & ~kNegZero) == 0) << std::hex << a << " " << b;
      }
      if (std::isinf(want) && !(op == kDiv && (b & ~kNegZero) == 0)) {
        // Overflow gives the marker NaN, or the largest values when truncation kept it below.
        ASSERT_TRUE(std::isnan(got) || std::fabs(got) >= 0x1.fffffp1023)
            << std::hex << a << " " << b;
        continue;
      }
      if (want != 0 && std::fabs(want) < 0x1p-1020) {
        ASSERT_TRUE(g == 0 || expField(g) <= 2) << std::hex << a << " " << b;
        continue;
      }
      if (!inRange(want)) continue;
      ASSERT_TRUE(std::isfinite(got) && std::signbit(got) == std::signbit(want))
          << op << " " << std::hex << a << " " << b;
      if (op == kAdd || op == kSub) {
        const uint64_t ulps = ulpDistance(got, want);
        if (ulps > worstUlps[op]) worstUlps[op] = ulps;
        ASSERT_LE(ulps, 1u) << op << " " << std::hex << a << " " << b;
      } else {
        const double rel = relError(got, want);
        if (rel > worst[op]) worst[op] = rel;
        ASSERT_LE(rel, op == kMul ? 0x1.01p-31 : 0x1.8p-31)
            << op << " " << std::hex << a << " " << b;
      }
    }
  }
  printf("relative error: mul %a div %a\n", worst[kMul], worst[kDiv]);
  EXPECT_GT(worst[kMul], 0x1p-33);  // the sweep reached the truncation, it is not vacuous
  EXPECT_GT(worst[kDiv], 0x1p-33);
  EXPECT_EQ(worstUlps[kAdd], 1u);
  EXPECT_EQ(worstUlps[kSub], 1u);
}

TEST(SoftDoubleSqrt, StatedValuesAndHardware) {
  const struct {
    uint64_t x, want;
  } cases[] = {{B(4.0), kTwo},      {B(0x1p-100), B(0x1p-50)}, {kNegZero, kNegInf},
               {B(-1.0), kNegInf}, {0, 0},                    {kPosInf, kPosInf},
               {kNegInf, kNegInf}, {B(kNaN), kMarkerNaN}};
  for (const auto& c : cases)
    EXPECT_EQ(B(kvx_qnl_Double_sqrt(D(c.x))), c.want) << std::hex << c.x;
  PatternGen gen(4);
  double worst = 0;
  for (int i = 0; i < 200000 / kSweepScale; ++i) {
    const double x = std::fabs(D(gen.normal(1, 2046)));
    const double rel = relError(kvx_qnl_Double_sqrt(x), std::sqrt(x));
    worst = std::max(worst, rel);
    ASSERT_LE(rel, 0x1p-31) << std::hexfloat << x;
  }
  printf("relative error: sqrt %a\n", worst);
}

// ---- series functions against libm --------------------------------------------------------------

TEST(SoftDoubleSeries, StatedValues) {
  EXPECT_EQ(B(kvx_qnl_Double_exp(0.0)), kOne);
  EXPECT_EQ(B(kvx_qnl_Double_exp(711.0)), kMarkerNaN);
  EXPECT_EQ(B(kvx_qnl_Double_exp(-709.0)), 0u);
  EXPECT_EQ(B(kvx_qnl_Double_exp(HUGE_VAL)), kMarkerNaN);
  EXPECT_EQ(B(kvx_qnl_Double_exp(-HUGE_VAL)), 0u);
  EXPECT_EQ(B(kvx_qnl_Double_cos(0.0)), kOne);
  // Beyond +-pi * 2^40, infinities and NaNs take the cosine of 0.
  for (double x : {0x1.921fb54442d19p41, -0x1p50, HUGE_VAL, -HUGE_VAL, kNaN})
    EXPECT_EQ(B(kvx_qnl_Double_cos(x)), kOne) << x;
  for (double y : {2.0, -2.0, 0.0, kNaN, HUGE_VAL})
    EXPECT_EQ(B(kvx_qnl_Double_pow(0.0, y)), 0u) << y;
}

TEST(SoftDoubleSeries, LogAndPowEndForEveryArgument) {
  EXPECT_EQ(B(kvx_qnl_Double_log(0.0)), kNegInf);
  EXPECT_EQ(B(kvx_qnl_Double_log(-0.0)), kNegInf);
  for (double x : {-1.0, -0x1p-1070, HUGE_VAL, -HUGE_VAL, kNaN, -kNaN})
    EXPECT_EQ(B(kvx_qnl_Double_log(x)), kMarkerNaN) << x;
  for (double x : {-1.0, -2.5, HUGE_VAL, -HUGE_VAL, kNaN})
    EXPECT_EQ(B(kvx_qnl_Double_pow(x, 2.0)), kMarkerNaN) << x;
  EXPECT_EQ(B(kvx_qnl_Double_pow(-0.0, 2.0)), 0u);             // exp(-infinity)
  EXPECT_EQ(B(kvx_qnl_Double_pow(-0.0, -2.0)), kMarkerNaN);    // exp(+infinity)
}

TEST(SoftDoubleSeries, CloseToLibm) {
  PatternGen gen(5);
  const int n = 20000 / kSweepScale;
  double cosErr = 0, sinErr = 0, expErr = 0, logErr = 0, powErr = 0;
  for (int i = 0; i < n; ++i) {
    const double x = gen.uniform(-100.0, 100.0);
    cosErr = std::max(cosErr, std::fabs(kvx_qnl_Double_cos(x) - std::cos(x)));
    sinErr = std::max(sinErr, std::fabs(kvx_qnl_Double_sin(x) - std::sin(x)));
    const double e = gen.uniform(-700.0, 700.0);
    expErr = std::max(expErr, relError(kvx_qnl_Double_exp(e), std::exp(e)));
    const double l = std::fabs(D(gen.normal(1, 2046)));
    logErr = std::max(logErr, std::fabs(kvx_qnl_Double_log(l) - std::log(l)));
    const double px = gen.uniform(0.01, 100.0), py = gen.uniform(-20.0, 20.0);
    powErr = std::max(powErr, relError(kvx_qnl_Double_pow(px, py), std::pow(px, py)));
  }
  printf("error: cos %g sin %g (absolute) exp %g (relative) log %g (absolute) pow %g (relative)\n",
         cosErr, sinErr, expErr, logErr, powErr);
  EXPECT_LE(cosErr, 1e-8);
  EXPECT_LE(sinErr, 1e-8);
  EXPECT_LE(expErr, 2e-5);
  EXPECT_LE(logErr, 2e-5);
  EXPECT_LE(powErr, 5e-4);
}

}  // namespace

#include "base/fixedtrig.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// floor(v) of a value computed in long double, exact unless v lies within `margin` of an
// integer; there it must be one of the table's exact points (Niven: cos and asin of rational
// multiples of pi are rational only at 0, 1/2 and 1), whose value is given.
int64_t exactFloor(long double v, bool exactPoint, int64_t exactValue) {
  const long double margin = 1e-9L;
  long double n = std::nearbyint(v);
  if (std::fabs(v - n) < margin) {
    EXPECT_TRUE(exactPoint) << "value " << static_cast<double>(v) << " too close to an integer";
    return exactValue;
  }
  EXPECT_FALSE(exactPoint);
  return static_cast<int64_t>(std::floor(v));
}

TEST(FixedTrigTable, CosineEntriesAreTruncatedQuarterWave) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int i = 0; i < KVX_QNL_TRIG_TABLE_ENTRIES; ++i) {
    long double v = 32768.0L * std::cos(static_cast<long double>(i) * pi / 2048.0L);
    int64_t want = exactFloor(v, i == 0 || i == 1024, i == 0 ? 32768 : 0);
    ASSERT_EQ(kvx_qnl_cosTable[i], want) << i;
  }
}

TEST(FixedTrigTable, ArcSineEntriesAreTruncatedTenthsOfADegree) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int i = 0; i < KVX_QNL_TRIG_TABLE_ENTRIES; ++i) {
    long double v = 1800.0L / pi * std::asin(static_cast<long double>(i) / 1024.0L);
    bool exact = i == 0 || i == 512 || i == 1024;
    int64_t want = exactFloor(v, exact, i == 0 ? 0 : i == 512 ? 300 : 900);
    ASSERT_EQ(kvx_qnl_asinTable[i], want) << i;
  }
}

// The stepped cosine as defined, in 64-bit arithmetic so that no angle overflows.
int32_t referenceCos(int32_t a) {
  int64_t m = std::llabs(static_cast<int64_t>(a)) * 32;
  int64_t k = m / 3217;
  int64_t p = (k * 32) % 65536;
  int64_t q = p <= 32768 ? p : 65536 - p;
  return q <= 16384 ? kvx_qnl_cosTable[q >> 4] : -kvx_qnl_cosTable[(32768 - q) >> 4];
}

TEST(FixedTrigCos, KnownAngles) {
  struct Case { int32_t a, want; };
  for (Case c : {Case{0, 32768}, Case{102944, -32768}, Case{-102944, -32768}, Case{51472, 0},
                 Case{100, 32768}, Case{101, kvx_qnl_cosTable[2]}, Case{205888, 32768}})
    EXPECT_EQ(kvx_qnl_getCOS(c.a), c.want) << c.a;
}

TEST(FixedTrigCos, MatchesTheDefinitionAndIsEven) {
#if defined(__arm__)
  const int64_t kStride = 7919;
#else
  const int64_t kStride = 127;
#endif
  // Dense over a few turns, then strided over the whole 32-bit range.
  for (int32_t a = -700000; a <= 700000; ++a) ASSERT_EQ(kvx_qnl_getCOS(a), referenceCos(a)) << a;
  for (int64_t a = INT32_MIN; a <= INT32_MAX; a += kStride) {
    int32_t x = static_cast<int32_t>(a);
    ASSERT_EQ(kvx_qnl_getCOS(x), referenceCos(x)) << x;
  }
  for (int32_t a : {INT32_MIN, INT32_MIN + 1, INT32_MAX, (1 << 26) - 1, 1 << 26, -(1 << 26)}) {
    EXPECT_EQ(kvx_qnl_getCOS(a), referenceCos(a)) << a;
    if (a != INT32_MIN) {
      EXPECT_EQ(kvx_qnl_getCOS(-a), kvx_qnl_getCOS(a)) << a;
    }
  }
}

TEST(FixedTrigCos, StaysCloseToTheTrueCosine) {
  // Truncation to a step of about pi/1024 moves the value by at most about 32768 * pi/1024.
  for (int32_t a = -300000; a <= 300000; a += 37) {
    double truth = 32768.0 * std::cos(a / 32768.0);
    EXPECT_NEAR(kvx_qnl_getCOS(a), truth, 103.0) << a;
  }
}

TEST(FixedTrigAsin, TableLookupAndOutOfRange) {
  struct Case { uint32_t v; int32_t want; };
  for (Case c : {Case{0, 0}, Case{1024, 900}, Case{512, 300}, Case{1025, 0}, Case{UINT32_MAX, 0},
                 Case{1, kvx_qnl_asinTable[1]}})
    EXPECT_EQ(kvx_qnl_getASIN(c.v), c.want) << c.v;
  for (uint32_t v = 0; v <= 1024; ++v) ASSERT_EQ(kvx_qnl_getASIN(v), kvx_qnl_asinTable[v]);
}

}  // namespace

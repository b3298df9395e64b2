// Cropping quadrilateral: hand-computed corners and margins, truncation toward zero, the missing
// input rectangle, refusals, and corners that are not points.
#include "stabilizer/steadr4util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Mvec8Real matrix(double a, double b, double c, double d, double e, double f, double g, double h,
                 double i) {
  return Mvec8Real{a, b, c, d, e, f, g, h, i, 0, 0, 0};
}

TEST(Steadr4Util, CroppingQuadrilateral) {
  struct Case {
    const char* name;
    Mvec8Real H;
    Rectangle in, out;
    double quad[8];
    int32_t margin;
  } cases[] = {
      {"identity", matrix(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 100, 100}, {10, 10, 90, 90},
       {10, 10, 89, 10, 10, 89, 89, 89}, 9},
      {"left by 3.5", matrix(1, 0, -13.5, 0, 1, 0, 0, 0, 1), {0, 0, 100, 100}, {10, 10, 90, 90},
       {-3.5, 10, 75.5, 10, -3.5, 89, 75.5, 89}, -3},
      {"up by 2", matrix(1, 0, 5, 0, 1, -2, 0, 0, 1), {0, 0, 100, 100}, {0, 0, 50, 50},
       {5, -2, 54, -2, 5, 47, 54, 47}, -2},
      {"halved by the third row", matrix(1, 0, 0, 0, 1, 0, 0, 0, 2), {0, 0, 100, 100},
       {0, 0, 101, 101}, {0, 0, 50, 0, 0, 50, 50, 50}, 0},
      {"offset input", matrix(1, 0, 0, 0, 1, 0, 0, 0, 1), {20, 30, 200, 120}, {25, 40, 150, 100},
       {25, 40, 149, 40, 25, 99, 149, 99}, 5},
      {"bottom-right 0.7 inside", matrix(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 100, 100},
       {10, 10, 98, 98}, {10, 10, 97, 10, 10, 97, 97, 97}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double q[8];
    int32_t m = 12345;
    ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&c.H, q, &c.in, &c.out, &m), KVX_QNL_OK);
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(q[i], c.quad[i]) << i;
    EXPECT_EQ(m, c.margin);
  }
}

TEST(Steadr4Util, WithoutInputOrMargin) {
  const Mvec8Real I = matrix(1, 0, 0, 0, 1, 0, 0, 0, 1);
  const Rectangle out{10, 10, 90, 90};
  double q[8];
  int32_t m = 0;
  // Bounds all 0: right and bottom bounds 0 - 89.
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, nullptr, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(q[6], 89);
  EXPECT_EQ(m, -89);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, nullptr, &out, nullptr), KVX_QNL_OK);
  // Nothing lowers the margin below 2^30 only if every distance is larger.
  const Rectangle huge{-2000000000, -2000000000, 2000000000, 2000000000};
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, &huge, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(m, 1073741824);
}

TEST(Steadr4Util, Refusals) {
  const Mvec8Real I = matrix(1, 0, 0, 0, 1, 0, 0, 0, 1);
  const Rectangle ok{0, 0, 10, 10}, flat{0, 5, 10, 5}, back{10, 0, 0, 10};
  double q[8];
  int32_t m = 7;
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(nullptr, q, &ok, &ok, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, nullptr, &ok, &ok, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, &ok, nullptr, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, &flat, &ok, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, &ok, &back, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(m, 7);
}

TEST(Steadr4Util, CornersThatAreNotPoints) {
  const Rectangle in{0, 0, 100, 100}, out{0, 0, 100, 100};
  double q[8];
  int32_t m = 0;
  // The third row vanishes at the top-left corner: that corner lies at no finite point.
  const Mvec8Real atInfinity = matrix(1, 0, 0, 0, 1, 0, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&atInfinity, q, &in, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(m, INT32_MIN);
  const Mvec8Real nan = matrix(NAN, 0, 0, 0, 1, 0, 0, 0, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&nan, q, &in, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(m, INT32_MIN);
  // Far outside: the margin saturates instead of overflowing the conversion.
  const Mvec8Real far = matrix(1, 0, -1e12, 0, 1, 0, 0, 0, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&far, q, &in, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(m, INT32_MIN);
}

}  // namespace

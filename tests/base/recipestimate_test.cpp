#include "base/recipestimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float floatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Worked values of the ARM estimate: 1/1 is 511/512, and every normal estimate is within 2^-8
// of the true reciprocal.
TEST(RecipEstimate, KnownValuesAndPrecision) {
  EXPECT_EQ(kvx_recipEstimate(1.0f), 0.998046875f);
  EXPECT_EQ(kvx_recipEstimate(2.0f), 0.4990234375f);
  EXPECT_EQ(kvx_recipEstimate(-4.0f), -0.24951171875f);
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> exps(1, 252), fracs(0, 0x7FFFFF);
  for (int i = 0; i < 100000; ++i) {
    const float x = floatOf((exps(rng) << 23) | fracs(rng));
    const double rel = static_cast<double>(kvx_recipEstimate(x)) * x - 1.0;
    ASSERT_LT(std::fabs(rel), 1.0 / 256) << x;
  }
}

TEST(RecipEstimate, SpecialOperands) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(kvx_recipEstimate(0.0f), inf);
  EXPECT_EQ(kvx_recipEstimate(-0.0f), -inf);
  EXPECT_EQ(kvx_recipEstimate(floatOf(1)), inf);  // denormal, flushed
  EXPECT_EQ(bitsOf(kvx_recipEstimate(inf)), 0u);
  EXPECT_EQ(bitsOf(kvx_recipEstimate(-inf)), 0x80000000u);
  EXPECT_EQ(bitsOf(kvx_recipEstimate(std::nanf(""))), 0x7FC00000u);
  EXPECT_EQ(bitsOf(kvx_recipEstimate(0x1p126f)), 0u);  // result below the normal range
  EXPECT_EQ(kvx_recipEstimate(0x1p125f), 0x1.ffp-126f);
}

// The vector form gives the scalar form's bits; on ARM that is the instruction itself, checked
// over every 8-bit operand bucket at the exponents around the special cases and random bits.
TEST(RecipEstimate, VectorLanesEqualTheScalarForm) {
  std::vector<uint32_t> in;
  for (uint32_t e : {0u, 1u, 2u, 100u, 126u, 127u, 128u, 200u, 251u, 252u, 253u, 254u, 255u})
    for (uint32_t m = 0; m < 256; ++m)
      for (uint32_t low : {0u, 0x7FFFu, 0x1234u}) in.push_back((e << 23) | (m << 15) | low);
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) in.push_back(rng());
  for (size_t i = 0; i + 4 <= in.size(); i += 4) {
    float x[4], got[4];
    for (int k = 0; k < 4; ++k) x[k] = floatOf(in[i + k]);
    vst1q_f32(got, kvx_vrecpeq_f32(vld1q_f32(x)));
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(bitsOf(got[k]), bitsOf(kvx_recipEstimate(x[k]))) << std::hex << in[i + k];
  }
}

}  // namespace

// Helpers shared by the numeric tests: bit patterns, random patterns by class, ulp distances.
#ifndef KVX_QNL_TESTS_BASE_NUMERIC_TEST_UTIL_H
#define KVX_QNL_TESTS_BASE_NUMERIC_TEST_UTIL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace numtest {

inline double D(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

inline uint64_t B(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline int expField(uint64_t b) { return static_cast<int>((b >> 52) & 0x7FF); }

constexpr uint64_t kMarkerNaN = 0x7FF0000000000001ull;
constexpr uint64_t kNegMarkerNaN = 0xFFF0000000000001ull;
constexpr uint64_t kPosInf = 0x7FF0000000000000ull;
constexpr uint64_t kNegInf = 0xFFF0000000000000ull;
constexpr uint64_t kNegZero = 0x8000000000000000ull;

// Distance in representable values between two finite doubles (of either sign).
inline uint64_t ulpDistance(double a, double b) {
  auto key = [](double x) {
    const uint64_t u = B(x);
    return (u >> 63) ? static_cast<int64_t>(0x8000000000000000ull - u) : static_cast<int64_t>(u);
  };
  const int64_t ka = key(a), kb = key(b);
  return ka > kb ? static_cast<uint64_t>(ka - kb) : static_cast<uint64_t>(kb - ka);
}

inline double relError(double got, double want) {
  if (got == want) return 0.0;
  return std::fabs(got - want) / std::fabs(want);
}

// Random bit patterns: finite normals over a range of exponent fields, or a mixture with zeros,
// infinities, NaNs and exponent field 0.
class PatternGen {
 public:
  explicit PatternGen(uint64_t seed) : rng_(seed) {}

  uint64_t bits() { return rng_(); }

  uint64_t normal(int eLo, int eHi) {
    const uint64_t r = rng_();
    const uint64_t e = static_cast<uint64_t>(eLo) + r % static_cast<uint64_t>(eHi - eLo + 1);
    return (rng_() & 0x8000000000000000ull) | (e << 52) | (rng_() & 0x000FFFFFFFFFFFFFull);
  }

  // Mostly moderate exponents, some huge and tiny ones, and every class of pattern.
  uint64_t mixed() {
    const uint64_t sign = rng_() & 0x8000000000000000ull;
    const uint32_t c = static_cast<uint32_t>(rng_() % 100);
    if (c < 50) return normal(1023 - 40, 1023 + 40);
    if (c < 80) return normal(1, 2046);
    if (c < 85) return normal(1, 40);
    if (c < 90) return normal(2006, 2046);
    if (c < 93) return sign;                                              // zero
    if (c < 95) return sign | kPosInf;                                    // infinity
    if (c < 97) return sign | kPosInf | (1 + rng_() % 0xFFFFFFFFFFFFFull);  // NaN
    return sign | (1 + rng_() % 0xFFFFFFFFFFFFFull);                      // exponent field 0
  }

  double uniform(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(rng_() >> 11) * 0x1p-53);
  }

 private:
  std::mt19937_64 rng_;
};

#if defined(__arm__)
constexpr int kSweepScale = 4;  // qemu runs the ARM build several times slower
#else
constexpr int kSweepScale = 1;
#endif

}  // namespace numtest

#endif

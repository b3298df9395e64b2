// Binary64 values as 64-bit patterns: copying in and out, and the fields of the pattern. Used by
// the numeric modules; nothing here performs floating-point arithmetic.
#ifndef KVX_QNL_BASE_DOUBLEBITS_H
#define KVX_QNL_BASE_DOUBLEBITS_H

#include <stdint.h>

namespace kvx_bits {

constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kFracMask = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kExpMask = 0x7FF0000000000000ull;
constexpr uint64_t kInf = 0x7FF0000000000000ull;

inline uint64_t toBits(double x) {
  uint64_t b;
  __builtin_memcpy(&b, &x, sizeof b);
  return b;
}

inline double fromBits(uint64_t b) {
  double x;
  __builtin_memcpy(&x, &b, sizeof x);
  return x;
}

inline int32_t expOf(uint64_t b) { return static_cast<int32_t>((b >> 52) & 0x7FF); }
inline bool isNeg(uint64_t b) { return (b >> 63) != 0; }
inline bool isZero(uint64_t b) { return (b & ~kSign) == 0; }
inline bool isInf(uint64_t b) { return (b & ~kSign) == kInf; }
inline bool isNaN(uint64_t b) { return (b & ~kSign) > kInf; }
inline bool isInfOrNaN(uint64_t b) { return (b & kExpMask) == kExpMask; }
inline int32_t highestBit(uint64_t v) { return 63 - __builtin_clzll(v); }  // v != 0

}  // namespace kvx_bits

#endif

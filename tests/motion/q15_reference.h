// Test helper: exact 64-bit integer reference arithmetic for the Q15 motion paths. Every value is
// carried in 64 bits; wrap32 reduces it modulo 2^32 where the library works in 32 bits, and floor
// shifts are floor divisions by powers of two.
#ifndef KVX_TESTS_MOTION_Q15_REFERENCE_H
#define KVX_TESTS_MOTION_Q15_REFERENCE_H

#include <cstdint>

namespace ref {

inline int64_t wrap32(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v) & 0xFFFFFFFFull;
  return u >= 0x80000000ull ? static_cast<int64_t>(u) - (int64_t{1} << 32)
                            : static_cast<int64_t>(u);
}
// floor(v / 2^n)
inline int64_t fsh(int64_t v, int n) {
  const int64_t d = int64_t{1} << n;
  int64_t q = v / d;
  if (v % d != 0 && v < 0) --q;
  return q;
}
// 32-bit product, then floor shift: the library's (p * q) >> n.
inline int64_t ms(int64_t p, int64_t q, int n) { return fsh(wrap32(p * q), n); }

}  // namespace ref

#endif

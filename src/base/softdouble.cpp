// Soft binary64 arithmetic. Every operation works on the 64-bit pattern of its arguments with
// integer instructions only (a 32 x 32 to 64-bit product and, in the division, an unsigned 64-bit
// division), so the results do not depend on a floating-point unit. The ARM build's object code
// of this file is checked to contain no VFP or NEON instruction.
#include "base/softdouble.h"

#include "base/doublebits.h"

namespace {

using namespace kvx_bits;

typedef uint64_t Bits;

constexpr Bits kHidden = 0x0010000000000000ull;
constexpr Bits kExpUnit = 0x0010000000000000ull;    // one step of the exponent field
constexpr Bits kMarkerNaN = 0x7FF0000000000001ull;  // overflow and NaN arguments

constexpr Bits kOne = 0x3FF0000000000000ull;
constexpr Bits kTwo = 0x4000000000000000ull;
constexpr Bits kHalfPi = 0x3FF921FB54442D18ull;
constexpr Bits kPi = 0x400921FB54442D18ull;
constexpr Bits kThreeHalfPi = 0x4012D97C7F3321D2ull;
constexpr Bits kTwoPi = 0x401921FB54442D18ull;
constexpr Bits kPiTimes2p10 = 0x40A921FB54442D18ull;
constexpr Bits kPiTimes2p20 = 0x414921FB54442D18ull;
constexpr Bits kPiTimes2p30 = 0x41E921FB54442D18ull;
constexpr Bits kPiTimes2p40 = 0x428921FB54442D18ull;
constexpr Bits kE = 0x4005BF0A8B145769ull;
constexpr Bits kLn2Times64 = 0x40462E42FEFA39EFull;  // 64 ln 2, the binary64 ln 2 scaled

// The hidden bit is present for every exponent field, 0 included.
inline Bits sigOf(Bits x) { return (x & kFracMask) | kHidden; }

inline Bits pack(Bits sign, int32_t e, Bits frac) {
  return sign | (static_cast<Bits>(e) << 52) | (frac & kFracMask);
}

Bits sub(Bits a, Bits b);

Bits add(Bits a, Bits b) {
  if ((a ^ b) & kSign) return sub(a, b ^ kSign);
  const Bits s = a & kSign;
  if (isInf(a) || isInf(b)) return s | kInf;
  if (isNaN(a) || isNaN(b)) return s | kMarkerNaN;
  if (isZero(a)) return b;
  if (isZero(b)) return a;
  Bits big = a, small = b;
  if (expOf(b) > expOf(a)) {
    big = b;
    small = a;
  }
  const int32_t eBig = expOf(big);
  int32_t d = eBig - expOf(small);
  if (d > 63) d = 63;
  const Bits sum = sigOf(big) + (sigOf(small) >> d);
  if (sum < (kHidden << 1)) return pack(s, eBig, sum);
  if (eBig >= 2046) return s | kMarkerNaN;
  return pack(s, eBig + 1, (sum + 1) >> 1);  // the dropped bit rounds half up
}

Bits sub(Bits a, Bits b) {
  if ((a ^ b) & kSign) return add(a, b ^ kSign);
  const Bits sa = a & kSign;
  if (isInf(a)) return sa | kInf;
  if (isNaN(a) || isNaN(b)) return sa | kMarkerNaN;
  if (isInf(b)) return (sa ^ kSign) | kInf;
  if (isZero(a)) return b ^ kSign;
  if (isZero(b)) return a;
  const int32_t ea = expOf(a), eb = expOf(b);
  const Bits ma = sigOf(a), mb = sigOf(b);
  int32_t eBig, d;
  Bits mBig, mSmall, sign;
  if (ea > eb || (ea == eb && ma >= mb)) {
    eBig = ea, d = ea - eb, mBig = ma, mSmall = mb, sign = sa;
  } else {
    eBig = eb, d = eb - ea, mBig = mb, mSmall = ma, sign = sa ^ kSign;
  }
  // The larger significand is placed with its leading bit at bit 63; the smaller one is truncated.
  const Bits big = mBig << 11;
  Bits small = 0;
  if (d <= 11)
    small = mSmall << (11 - d);
  else if (d <= 73)
    small = mSmall >> (d - 11);
  const Bits diff = big - small;
  if (diff == 0) return 0;
  const int32_t p = highestBit(diff);
  const int32_t e = eBig + p - 63;
  if (e < 0) return 0;
  const Bits frac = p < 52 ? diff << (52 - p) : diff >> (p - 52);
  return pack(sign, e, frac);
}

Bits mul(Bits a, Bits b) {
  const Bits s = (a ^ b) & kSign;
  if (isInf(a) || isInf(b)) return s | kInf;
  if (isNaN(a) || isNaN(b)) return s | kMarkerNaN;
  if (isZero(a) || isZero(b)) return 0;
  // Both significands rounded half up to 32 bits; 2^32 itself can occur.
  const Bits ra = (sigOf(a) + (1ull << 20)) >> 21;
  const Bits rb = (sigOf(b) + (1ull << 20)) >> 21;
  const Bits prod = ra * rb;  // modulo 2^64: 0 only when both are 2^32
  int32_t e = expOf(a) + expOf(b) - 1023;
  Bits frac;
  if (prod == 0) {
    e += 2;
    frac = 0;
  } else if (prod >> 63) {
    e += 1;
    frac = (prod + 1024) >> 11;
  } else {
    frac = (prod + 512) >> 10;
    if (frac >> 53) e += 1;  // the rounding carried to 2^53: its fraction bits are all 0
  }
  if (e < 1) return 0;
  if (e > 2046) return s | kMarkerNaN;
  return pack(s, e, frac);
}

Bits div(Bits a, Bits b) {
  const Bits s = (a ^ b) & kSign;
  if (isInf(a)) return s | kInf;
  if (isNaN(a) || isNaN(b)) return s | kMarkerNaN;
  if (isInf(b)) return 0;
  if (isZero(b)) return s | kInf;
  if (isZero(a)) return 0;
  const Bits rb = (sigOf(b) + (1ull << 20)) >> 21;  // at most 2^32
  const Bits q = (sigOf(a) << 11) / rb;             // below 2^33; the remainder is dropped
  int32_t e;
  Bits frac;
  if (q >> 32) {
    e = expOf(a) - expOf(b) + 1023;
    frac = q << 20;
  } else {
    e = expOf(a) - expOf(b) + 1022;
    frac = q << 21;
  }
  if (e < 0) return 0;
  if (e > 2046) return s | kMarkerNaN;
  return pack(s, e, frac);
}

// With equal signs, comparing exponent field then significand is comparing the patterns.
int32_t lessThan(Bits a, Bits b) {
  if (isNeg(a) != isNeg(b)) return isNeg(a) ? 1 : 0;
  if (!isNeg(a)) return a < b ? 1 : 0;
  return a > b ? 1 : 0;
}

Bits mul2(Bits x, int32_t n) {
  if (isZero(x) || isInf(x)) return x;
  if (isNaN(x)) return (x & kSign) | kMarkerNaN;
  const int64_t e = static_cast<int64_t>(expOf(x)) + n;
  if (e < 1) return 0;
  if (e > 2046) return (x & kSign) | kMarkerNaN;
  return (x & ~kExpMask) | (static_cast<Bits>(e) << 52);
}

Bits fromMagnitude(Bits sign, uint64_t u) {
  if (u == 0) return 0;
  const int32_t p = highestBit(u);
  const Bits m = p <= 52 ? u << (52 - p) : u >> (p - 52);  // bits below 53 are dropped
  return pack(sign, 1023 + p, m);
}

Bits fromInt32(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return v < 0 ? fromMagnitude(kSign, 0u - u) : fromMagnitude(0, u);
}

// |x| * 2^(bias - 1075) truncated, kept to its low 32 bits; 0 when the shift would go left.
uint32_t magnitude32(Bits x, int32_t bias) {
  int32_t c = bias - expOf(x);
  if (c < 0) return 0;
  if (c > 63) c = 63;
  return static_cast<uint32_t>(sigOf(x) >> c);
}

int32_t signedFrom32(Bits x, uint32_t mag) {
  return static_cast<int32_t>(isNeg(x) ? 0u - mag : mag);
}

uint64_t magnitude64(Bits x) {
  const int32_t e = expOf(x);
  if (e > 1074) {
    const int32_t c = e - 1075;
    return sigOf(x) << (c > 63 ? 63 : c);
  }
  const int32_t c = 1075 - e;
  return sigOf(x) >> (c > 63 ? 63 : c);
}

Bits sqrtBits(Bits x) {
  if (isNeg(x)) return kSign | kInf;
  if (x == 0) return 0;
  Bits y = pack(0, 511 + ((expOf(x) + 1) >> 1), x);
  Bits next = y;
  for (int i = 0; i < 16; ++i) {
    const Bits half = expOf(y) < 2 ? 0 : y - kExpUnit;
    next = add(half, div(x, mul(kTwo, y)));
    if (next == y) return y;
    y = next;
  }
  return next;
}

// Adds or subtracts k until x lies in [-k, k].
Bits reduceTowardZero(Bits x, Bits k) {
  while (lessThan(x, k | kSign)) x = add(x, k);
  while (lessThan(k, x)) x = sub(x, k);
  return x;
}

Bits cosBits(Bits x) {
  if (isInfOrNaN(x) || lessThan(kPiTimes2p40, x) || lessThan(x, kPiTimes2p40 | kSign)) x = 0;
  // Coarse reduction in three levels, each leaving |x| at most 1024 times the next step.
  x = reduceTowardZero(x, kPiTimes2p30);
  x = reduceTowardZero(x, kPiTimes2p20);
  x = reduceTowardZero(x, kPiTimes2p10);
  while (isNeg(x)) x = add(x, kTwoPi);
  bool negate = false, fold = true;
  while (lessThan(kTwoPi, x)) {
    x = sub(x, kTwoPi);
    if (isNeg(x)) {
      fold = false;
      break;
    }
  }
  if (fold) {
    if (!lessThan(kHalfPi, x)) {
    } else if (!lessThan(kPi, x)) {
      x = sub(kPi, x);
      negate = true;
    } else if (!lessThan(kThreeHalfPi, x)) {
      x = sub(x, kPi);
      negate = true;
    } else {
      x = sub(kTwoPi, x);
    }
  }
  // 1 - z/2! + z^2/4! - ... + z^6/12!
  const Bits z = mul(x, x);
  Bits sum = kOne, num = kOne, den = kOne;
  for (int32_t j = 0; j <= 8; j += 4) {
    den = mul(mul(den, fromInt32(j + 1)), fromInt32(j + 2));
    num = mul(num, z);
    sum = sub(sum, div(num, den));
    den = mul(mul(den, fromInt32(j + 3)), fromInt32(j + 4));
    num = mul(num, z);
    sum = add(sum, div(num, den));
  }
  return negate ? sum ^ kSign : sum;
}

Bits expBits(Bits x) {
  const int32_t e = expOf(x);
  const Bits m = sigOf(x);
  if (!isNeg(x)) {
    if (e > 1032 || (e == 1032 && m > 0x16300000000000ull)) return kMarkerNaN;  // above 710
  } else if (e > 1032 || (e == 1032 && m > 0x16200000000000ull)) {
    return 0;  // below -708
  }
  // e^x = e^k * e^r with r in [0, 1].
  Bits f = kOne;
  if (!isNeg(x)) {
    while (lessThan(kOne, x)) {
      f = mul(f, kE);
      x = sub(x, kOne);
    }
  } else {
    do {
      f = div(f, kE);
      x = add(x, kOne);
    } while (isNeg(x));
  }
  Bits sum = kOne, num = kOne, den = kOne;
  for (int32_t n = 1; n <= 7; ++n) {
    den = mul(den, fromInt32(n));
    num = mul(num, x);
    sum = add(sum, div(num, den));
  }
  return mul(f, sum);
}

// Newton's method on exp(y) = x from a start value within one of ln x.
Bits logNewton(Bits x) {
  Bits y = kOne, t = x;
  while (expOf(t) > 1024 || (expOf(t) == 1024 && sigOf(t) > sigOf(kE))) {
    y = add(y, kOne);
    t = div(t, kE);
  }
  if (lessThan(t, kOne)) {
    do {
      y = sub(y, kOne);
      t = mul(t, kE);
    } while (isNeg(t) || lessThan(t, kOne));
  }
  for (int i = 0; i < 8; ++i) y = add(sub(y, kOne), div(x, expBits(y)));
  return y;
}

Bits logBits(Bits x) {
  // Outside the positive finite values the reductions would never end.
  if (isZero(x)) return kSign | kInf;
  if (isNeg(x) || isInfOrNaN(x)) return kMarkerNaN;
  // Near the ends of the exponent range exp(y) under- or overflows during the iteration; there
  // the logarithm is taken of x scaled by 2^64 or 2^-64 (exact on the exponent field).
  if (expOf(x) <= 1) return sub(logNewton(mul2(x, 64)), kLn2Times64);
  if (expOf(x) >= 2045) return add(logNewton(mul2(x, -64)), kLn2Times64);
  return logNewton(x);
}

Bits powBits(Bits x, Bits y) {
  if (x == 0) return 0;
  if ((isNeg(x) && !isZero(x)) || isInfOrNaN(x)) return kMarkerNaN;
  return expBits(mul(y, logBits(x)));
}

}  // namespace

KVX_API double kvx_qnl_Int32ToDouble(int32_t v) { return fromBits(fromInt32(v)); }

KVX_API double kvx_qnl_Uint32ToDouble(uint32_t v) { return fromBits(fromMagnitude(0, v)); }

KVX_API double kvx_qnl_Int64ToDouble(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  return fromBits(v < 0 ? fromMagnitude(kSign, 0 - u) : fromMagnitude(0, u));
}

KVX_API double kvx_qnl_Uint64ToDouble(uint64_t v) { return fromBits(fromMagnitude(0, v)); }

KVX_API double kvx_qnl_F32ToDouble(int32_t q) {
  const Bits b = fromInt32(q);
  return fromBits(b == 0 ? 0 : b - 15 * kExpUnit);
}

KVX_API int32_t kvx_qnl_DoubleToInt32(double x) {
  const Bits b = toBits(x);
  return signedFrom32(b, magnitude32(b, 1075));
}

KVX_API uint32_t kvx_qnl_DoubleToUint32(double x) { return magnitude32(toBits(x), 1075); }

KVX_API int64_t kvx_qnl_DoubleToInt64(double x) {
  const Bits b = toBits(x);
  const uint64_t mag = magnitude64(b);
  return static_cast<int64_t>(isNeg(b) ? 0 - mag : mag);
}

KVX_API uint64_t kvx_qnl_DoubleToUint64(double x) { return magnitude64(toBits(x)); }

KVX_API int32_t kvx_qnl_DoubleToF32(double x) {
  const Bits b = toBits(x);
  return signedFrom32(b, magnitude32(b, 1060));
}

KVX_API double kvx_qnl_Double_add(double a, double b) {
  return fromBits(add(toBits(a), toBits(b)));
}

KVX_API double kvx_qnl_Double_sub(double a, double b) {
  return fromBits(sub(toBits(a), toBits(b)));
}

KVX_API double kvx_qnl_Double_mul(double a, double b) {
  return fromBits(mul(toBits(a), toBits(b)));
}

KVX_API double kvx_qnl_Double_div(double a, double b) {
  return fromBits(div(toBits(a), toBits(b)));
}

KVX_API int32_t kvx_qnl_Double_isLessThan(double a, double b) {
  return lessThan(toBits(a), toBits(b));
}

KVX_API double kvx_qnl_Double_mul2(double x, int32_t n) { return fromBits(mul2(toBits(x), n)); }

KVX_API double kvx_qnl_Double_sqrt(double x) { return fromBits(sqrtBits(toBits(x))); }

KVX_API double kvx_qnl_Double_cos(double x) { return fromBits(cosBits(toBits(x))); }

KVX_API double kvx_qnl_Double_sin(double x) { return fromBits(cosBits(sub(toBits(x), kHalfPi))); }

KVX_API double kvx_qnl_Double_exp(double x) { return fromBits(expBits(toBits(x))); }

KVX_API double kvx_qnl_Double_log(double x) { return fromBits(logBits(toBits(x))); }

KVX_API double kvx_qnl_Double_pow(double x, double y) {
  return fromBits(powBits(toBits(x), toBits(y)));
}

// Elementary functions on hardware binary64 values. The steps and their order are part of each
// function's result: the library is built without contraction or fast-math, so every product and
// sum below is one binary64 operation rounded to nearest, and the results agree bit for bit across
// processors. No call reaches the platform's maths library.
#include "base/rawdouble.h"

#include "base/doublebits.h"

namespace {

using namespace kvx_bits;

typedef uint64_t Bits;

constexpr Bits kQuietBit = 0x0008000000000000ull;
constexpr Bits kOneBits = 0x3FF0000000000000ull;
constexpr Bits kSqrt2Bits = 0x3FF6A09E667F3BCDull;
constexpr Bits kNaNBits = 0x7FF8000000000000ull;
constexpr Bits kNegNaNBits = 0xFFF8000000000000ull;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kLog2E = 1.4426950408889634;
constexpr double kLn2 = 0.6931471805599453;
// Serves twice: as the leading coefficient of the log2 series in s, and in tanh to turn x into the
// base-2 exponent of e^(2x).
constexpr double kTwoOverLn2 = 2.8853900817779268;

inline double absOf(double x) { return fromBits(toBits(x) & ~kSign); }
inline double negOf(double x) { return fromBits(toBits(x) ^ kSign); }
inline double quietNaN() { return fromBits(kNaNBits); }
inline double infinity() { return fromBits(kInf); }

// Works on the magnitude bits: clearing the fraction truncates toward zero, so a negative value
// first has the mask added, which carries into the next integer and, if needed, the exponent
// field. For -2.5 the mask is 2^51 - 1, the magnitude passes 3 and is cut back to it, giving -3.
double floorOf(double x) {
  Bits b = toBits(x);
  const int32_t e = expOf(b);
  if (e > 1074) return x;  // integral, infinite or NaN
  // Here |x| < 1 and the mask shift below would not fit. Both zeros keep their sign.
  if (e < 1023) return isNeg(b) && !isZero(b) ? -1.0 : fromBits(b & kSign);
  const Bits mask = (1ull << (1075 - e)) - 1;  // the fraction bits below the binary point
  if (isNeg(b)) b += mask;
  return fromBits(b & ~mask);
}

double ceilOf(double x) {
  Bits b = toBits(x);
  const int32_t e = expOf(b);
  if (e > 1074) return x;
  if (e < 1023) return !isNeg(b) && !isZero(b) ? 1.0 : fromBits(b & kSign);
  const Bits mask = (1ull << (1075 - e)) - 1;
  if (!isNeg(b)) b += mask;
  return fromBits(b & ~mask);
}

// Splits x into n = floor(x) and f = x - n, then multiplies a polynomial for 2^f by the exact
// power 2^n. For -2.5, n = -3 and f = 0.5, so about 1.41421 * 0.125 = 0.17678.
double exp2Of(double x) {
  if (x != x) return quietNaN();  // before the conversion to an integer below
  if (x >= 1024.0) return infinity();
  if (x <= -1075.0) return 0.0;
  if (x <= -1074.0) return fromBits(1);
  int32_t n = static_cast<int32_t>(x);
  // The cast truncates toward zero, so a negative non-integer lands one too high.
  if (static_cast<double>(n) > x) n -= 1;
  // From n = -1023 down, 2^n has no normal encoding and is the single subnormal bit n + 1074; the
  // early returns keep n at -1074 or above, so the shift is never negative.
  const double s =
      n > -1023 ? fromBits(static_cast<Bits>(n + 1023) << 52) : fromBits(1ull << (n + 1074));
  const double dn = static_cast<double>(n);
  // Integer arguments must leave here to be exact, because the polynomial's constant term is
  // slightly above 1.
  if (x == dn) return s;
  const double f = x - dn;
  double p = 1.0006697217452461e-8;
  p = 9.433920362359275e-8 + f * p;
  p = 1.3318412101751585e-6 + f * p;
  p = 1.5243996624121435e-5 + f * p;
  p = 0.00015404004101871477 + f * p;
  p = 0.0013333541706066724 + f * p;
  p = 0.00961812946262613 + f * p;
  p = 0.05550410862015973 + f * p;
  p = 0.24022650696198009 + f * p;
  p = 0.6931471805598729 + f * p;
  p = 1.0000000000000002 + f * p;
  return p * s;
}

// Writes x as m * 2^e and sums an odd series in s = (m - 1)/(m + 1). For 3, m = 1.5 is halved to
// 0.75 and e becomes 2, giving -0.415 + 2 = 1.585. Powers of two have s = 0 and come out exact.
double log2Of(double x) {
  const Bits b = toBits(x);
  // Setting the quiet bit also turns negative infinity into a NaN; positive infinity returns
  // unchanged.
  if (isInfOrNaN(b)) return isNeg(b) ? fromBits(b | kQuietBit) : x;
  // Tested before the sign, so that -0.0 gives negative infinity and not NaN.
  if (isZero(b)) return -infinity();
  if (isNeg(b)) return fromBits(kNegNaNBits);
  int32_t e = expOf(b) - 1023;
  Bits f = b & kFracMask;
  if (e == -1023) {  // subnormal: bring the leading bit up to the hidden position
    const int32_t k = highestBit(f);
    f = (f << (52 - k)) & kFracMask;
    // A subnormal is f * 2^-1074, so its leading bit k stands for 2^(k - 1074).
    e = k - 1074;
  }
  double m = fromBits(kOneBits | f);
  // Halving the upper part of the range keeps |s| below about 0.172, where the short series is
  // accurate.
  if (m >= fromBits(kSqrt2Bits)) {  // m in [sqrt(2)/2, sqrt(2))
    m = m * 0.5;
    e += 1;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double z = s * s;
  double p = 0.2136777781712274;
  p = 0.22091114554609512 + z * p;
  p = 0.2623344309522164 + z * p;
  p = 0.3205985333399848 + z * p;
  p = 0.41219858585711044 + z * p;
  p = 0.5770780163454408 + z * p;
  p = 0.9617966939259899 + z * p;
  p = kTwoOverLn2 + z * p;
  return s * p + static_cast<double>(e);
}

// Zero passes through log2 as negative infinity and returns as 0; a negative argument becomes NaN.
double sqrtOf(double x) { return exp2Of(log2Of(x) * 0.5); }

double cosOf(double x) {
  if (isInfOrNaN(toBits(x))) return quietNaN();
  double a = absOf(x);
  // Removes the fewest whole turns that bring a to at most pi, and absOf folds a negative
  // remainder because cosine is even. For 7, k = 1 and a = 0.717. It loops because rounding in k *
  // kTwoPi can leave a large argument still above pi.
  while (a > kPi) {
    const double q = (a - kPi) / kTwoPi;
    const double k = ceilOf(q);
    a = absOf(a - k * kTwoPi);
  }
  bool negate = false;
  double b = a;
  // Uses cos(a) = -cos(pi - a), so the polynomial only sees arguments up to about pi/2.
  if (a > kHalfPi) {
    b = kPi - a;
    negate = true;
  }
  const double z = b * b;
  double c = -1.5119893746599977e-16;
  c = 4.776872981008344e-14 + z * c;
  c = -1.1470670199182995e-11 + z * c;
  c = 2.087675566742367e-9 + z * c;
  c = -2.7557319209666754e-7 + z * c;
  c = 2.4801587301492746e-5 + z * c;
  c = -0.001388888888888853 + z * c;
  c = 0.04166666666666666 + z * c;
  c = -0.5 + z * c;
  c = 1.0 + z * c;
  return negate ? -c : c;
}

// Arc tangent polynomial t * P(t^2) for |t| <= 1.
double atanPoly(double t) {
  const double w = t * t;
  double p = -1.4296106976230644e-5;
  p = 0.00016434320345232596 + w * p;
  p = -0.0008972802727697887 + w * p;
  p = 0.0031126159637883295 + w * p;
  p = -0.007764818061546401 + w * p;
  p = 0.015008370685651312 + w * p;
  p = -0.023774517687559032 + w * p;
  p = 0.03243006170557842 + w * p;
  p = -0.039914685169369954 + w * p;
  p = 0.04625375758514148 + w * p;
  p = -0.05221133894328429 + w * p;
  p = 0.05872109106447547 + w * p;
  p = -0.0666472335167253 + w * p;
  p = 0.07692027114124143 + w * p;
  p = -0.09090879156425137 + w * p;
  p = 0.11111108844676319 + w * p;
  p = -0.14285714170762942 + w * p;
  p = 0.1999999999642143 + w * p;
  p = -0.3333333333327423 + w * p;
  p = 0.9999999999999961 + w * p;
  return t * p;
}

// Divides the smaller magnitude by the larger, keeping atanPoly within [0, 1], then reflects by
// the signs. For y = 1, x = -2: atan(0.5) = 0.4636, then pi - 0.4636 = 2.678.
double atan2Of(double y, double x) {
  const bool xNeg = isNeg(toBits(x)), yNeg = isNeg(toBits(y));
  if (y == 0.0 && x == 0.0) {
    const double r = xNeg ? kPi : 0.0;
    return yNeg ? -r : r;
  }
  const double ax = absOf(x), ay = absOf(y);
  double r;
  // Equal magnitudes include two infinities, whose quotient would be NaN.
  if (ax == ay)
    r = kQuarterPi;
  else if (ax < ay)
    r = kHalfPi - atanPoly(ax / ay);
  else
    r = atanPoly(ay / ax);
  if (xNeg) r = kPi - r;
  if (yNeg) r = -r;
  return r;
}

// 2 * atan2(x, 1 + sqrt(1 - x^2)), the arc sine by the half-angle identity.
double asinHalfAngle(double x) { return 2.0 * atan2Of(x, 1.0 + sqrtOf(1.0 - x * x)); }

}  // namespace

// The extern "C" in KVX_API gives these constants external linkage; a plain namespace-scope const
// would be internal in C++.
KVX_API const double kvx_qnl_RawDouble_const_NAN = __builtin_nan("");
KVX_API const double kvx_qnl_RawDouble_const_POSITIVE_INFINITY = __builtin_inf();
KVX_API const double kvx_qnl_RawDouble_const_NEGATIVE_INFINITY = -__builtin_inf();

KVX_API double kvx_qnl_RawDouble_floor(double x) { return floorOf(x); }

KVX_API double kvx_qnl_RawDouble_ceil(double x) { return ceilOf(x); }

KVX_API double kvx_qnl_RawDouble_round(double x) {
  // From 2^52 up every value is an integer; adding a half there would round to even.
  if (expOf(toBits(x)) > 1074) return x;
  // Each sign moves away from zero before rounding back: -2.5 becomes -3.0 and stays -3.
  return x < 0.0 ? ceilOf(x - 0.5) : floorOf(x + 0.5);
}

KVX_API double kvx_qnl_RawDouble_ulp(double x) {
  const Bits b = toBits(x);
  if (isInfOrNaN(b)) return fromBits(b & ~kSign);
  // Zero and subnormals share the spacing of the smallest normals, 2^-1074.
  const int32_t e = expOf(b) < 1 ? 1 : expOf(b);
  // 2^(e - 1075): a normal value from e = 53 up, a subnormal with the single bit e - 1 below.
  return e >= 53 ? fromBits(static_cast<Bits>(e - 52) << 52) : fromBits(1ull << (e - 1));
}

KVX_API double kvx_qnl_RawDouble_exp2(double x) { return exp2Of(x); }

KVX_API double kvx_qnl_RawDouble_log2(double x) { return log2Of(x); }

KVX_API double kvx_qnl_RawDouble_exp(double x) { return exp2Of(x * kLog2E); }

KVX_API double kvx_qnl_RawDouble_log(double x) { return log2Of(x) * kLn2; }

KVX_API double kvx_qnl_RawDouble_sqrt(double x) { return sqrtOf(x); }

// Zero or infinite x with y = 0 gives NaN, since the product is infinity times 0.
KVX_API double kvx_qnl_RawDouble_incomplete_pow(double x, double y) {
  return exp2Of(log2Of(x) * y);
}

KVX_API double kvx_qnl_RawDouble_cbrt(double x) {
  // log2Of has no real result below zero, so the odd symmetry of the cube root is used.
  if (x < 0.0) return negOf(exp2Of(log2Of(-x) / 3.0));
  return exp2Of(log2Of(x) / 3.0);
}

KVX_API double kvx_qnl_RawDouble_hypot(double x, double y) {
  // Infinity wins even when the other argument is NaN.
  if (isInf(toBits(x)) || isInf(toBits(y))) return infinity();
  if (x == 0.0 && y == 0.0) return 0.0;
  double small = y, large = x;
  if (absOf(x) < absOf(y)) {
    small = x;
    large = y;
  }
  // Scaling by the larger side avoids overflow in the squares. For 3 and 4, r = 0.75 and the
  // result is 4 * sqrt(1.5625) = 5.
  const double r = small / large;
  return absOf(large) * exp2Of(log2Of(r * r + 1.0) * 0.5);
}

// The factor 1/2 is folded into the exponents as -1, so e^x / 2 stays finite for some x where e^x
// itself would overflow.
KVX_API double kvx_qnl_RawDouble_sinh(double x) {
  const double t = x * kLog2E;
  return exp2Of(t - 1.0) - exp2Of(-1.0 - t);
}

KVX_API double kvx_qnl_RawDouble_cosh(double x) {
  const double t = x * kLog2E;
  return exp2Of(t - 1.0) + exp2Of(-1.0 - t);
}

KVX_API double kvx_qnl_RawDouble_tanh(double x) {
  const double e = exp2Of(x * kTwoOverLn2);
  // Once e overflows, (e - 1)/(e + 1) would be infinity over infinity; tanh is 1 to the last bit.
  if (isInf(toBits(e))) return 1.0;
  return (e - 1.0) / (e + 1.0);
}

KVX_API double kvx_qnl_RawDouble_cos(double x) { return cosOf(x); }

KVX_API double kvx_qnl_RawDouble_sin(double x) { return cosOf(x - kHalfPi); }

KVX_API double kvx_qnl_RawDouble_tan(double x) { return cosOf(x - kHalfPi) / cosOf(x); }

KVX_API double kvx_qnl_RawDouble_atan(double x) {
  // Uses atan(x) = atan(-1/x) plus or minus pi/2 to stay in the polynomial's range; infinities
  // give exactly that offset, and NaN falls through to the polynomial.
  if (absOf(x) > 1.0) {
    const double halfPi = isNeg(toBits(x)) ? -kHalfPi : kHalfPi;
    return atanPoly(-1.0 / x) + halfPi;
  }
  return atanPoly(x);
}

KVX_API double kvx_qnl_RawDouble_atan2(double y, double x) { return atan2Of(y, x); }

KVX_API double kvx_qnl_RawDouble_asin(double x) {
  if (!(absOf(x) <= 1.0)) return quietNaN();  // outside [-1, 1] and NaN
  return asinHalfAngle(x);
}

KVX_API double kvx_qnl_RawDouble_acos(double x) {
  if (!(absOf(x) <= 1.0)) return quietNaN();
  return kHalfPi - asinHalfAngle(x);
}

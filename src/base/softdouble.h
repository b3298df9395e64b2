// Binary64 arithmetic on integer operations only, so that every result is the same bit pattern on
// every processor and with every compiler. Values cross the interface as `double` but are handled
// inside as their 64-bit patterns; no floating-point instruction is involved.
//
// The arithmetic is deliberately not IEEE-conforming and callers depend on its exact bits:
// - a pattern with exponent field 0 is read with the hidden bit set (never as a subnormal);
// - sums are rounded half up, differences and quotients truncated, products use operands rounded
//   half up to 32 bits;
// - results below the exponent range are +0, overflow gives the marker NaN (exponent 2047,
//   fraction 1) rather than an infinity.
#ifndef KVX_QNL_BASE_SOFTDOUBLE_H
#define KVX_QNL_BASE_SOFTDOUBLE_H

#include <stdint.h>

#include "base/result.h"

// Conversions. Integers to doubles are exact up to 53 significant bits and truncated beyond;
// doubles to integers truncate toward zero and keep the low bits of the magnitude.
KVX_API double kvx_qnl_Int32ToDouble(int32_t v);
KVX_API double kvx_qnl_Uint32ToDouble(uint32_t v);
KVX_API double kvx_qnl_Int64ToDouble(int64_t v);
KVX_API double kvx_qnl_Uint64ToDouble(uint64_t v);
KVX_API double kvx_qnl_F32ToDouble(int32_t q);  // Q15 fixed point
KVX_API int32_t kvx_qnl_DoubleToInt32(double x);
KVX_API uint32_t kvx_qnl_DoubleToUint32(double x);  // of |x|
KVX_API int64_t kvx_qnl_DoubleToInt64(double x);
KVX_API uint64_t kvx_qnl_DoubleToUint64(double x);  // of |x|
KVX_API int32_t kvx_qnl_DoubleToF32(double x);      // Q15 fixed point

// Arithmetic.
KVX_API double kvx_qnl_Double_add(double a, double b);
KVX_API double kvx_qnl_Double_sub(double a, double b);
KVX_API double kvx_qnl_Double_mul(double a, double b);
KVX_API double kvx_qnl_Double_div(double a, double b);
KVX_API int32_t kvx_qnl_Double_isLessThan(double a, double b);  // -0 is less than +0
KVX_API double kvx_qnl_Double_mul2(double x, int32_t n);        // x * 2^n by the exponent field
KVX_API double kvx_qnl_Double_sqrt(double x);                   // -infinity below +0

// Elementary functions by series on the operations above.
KVX_API double kvx_qnl_Double_cos(double x);
KVX_API double kvx_qnl_Double_sin(double x);
KVX_API double kvx_qnl_Double_exp(double x);
KVX_API double kvx_qnl_Double_log(double x);
KVX_API double kvx_qnl_Double_pow(double x, double y);

#endif

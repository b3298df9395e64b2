// The library's own elementary functions on hardware binary64 values, used in place of the
// platform's maths library. Each function runs a fixed sequence of binary64 operations rounded to
// nearest (exp2 and log2 polynomials, a cosine polynomial, an arc-tangent polynomial), so results
// are the same bits wherever the library runs. Out-of-domain arguments give NaN or an infinity;
// nothing fails or keeps state.
#ifndef KVX_QNL_BASE_RAWDOUBLE_H
#define KVX_QNL_BASE_RAWDOUBLE_H

#include "base/result.h"

KVX_API const double kvx_qnl_RawDouble_const_NAN;                // 0x7FF8000000000000
KVX_API const double kvx_qnl_RawDouble_const_POSITIVE_INFINITY;  // 0x7FF0000000000000
KVX_API const double kvx_qnl_RawDouble_const_NEGATIVE_INFINITY;  // 0xFFF0000000000000

// Rounding by clearing fraction bits; round takes halves away from zero.
KVX_API double kvx_qnl_RawDouble_ceil(double x);
KVX_API double kvx_qnl_RawDouble_floor(double x);
KVX_API double kvx_qnl_RawDouble_round(double x);
KVX_API double kvx_qnl_RawDouble_ulp(double x);

KVX_API double kvx_qnl_RawDouble_exp2(double x);
KVX_API double kvx_qnl_RawDouble_log2(double x);
KVX_API double kvx_qnl_RawDouble_exp(double x);
KVX_API double kvx_qnl_RawDouble_log(double x);
KVX_API double kvx_qnl_RawDouble_sqrt(double x);
KVX_API double kvx_qnl_RawDouble_incomplete_pow(double x, double y);  // NaN for a negative base
KVX_API double kvx_qnl_RawDouble_cbrt(double x);
KVX_API double kvx_qnl_RawDouble_hypot(double x, double y);
KVX_API double kvx_qnl_RawDouble_sinh(double x);
KVX_API double kvx_qnl_RawDouble_cosh(double x);
KVX_API double kvx_qnl_RawDouble_tanh(double x);

KVX_API double kvx_qnl_RawDouble_sin(double x);
KVX_API double kvx_qnl_RawDouble_cos(double x);
KVX_API double kvx_qnl_RawDouble_tan(double x);
KVX_API double kvx_qnl_RawDouble_asin(double x);
KVX_API double kvx_qnl_RawDouble_acos(double x);
KVX_API double kvx_qnl_RawDouble_atan(double x);
KVX_API double kvx_qnl_RawDouble_atan2(double y, double x);

#endif

// Short names for the soft double operations the motion fitters and records compute with, and the
// tests on their bit patterns.
#ifndef KVX_QNL_MOTION_SOFTOPS_H
#define KVX_QNL_MOTION_SOFTOPS_H

#include <stdint.h>

#include "base/doublebits.h"
#include "base/softdouble.h"

namespace kvx_soft {

inline double add(double a, double b) { return kvx_qnl_Double_add(a, b); }
inline double sub(double a, double b) { return kvx_qnl_Double_sub(a, b); }
inline double mul(double a, double b) { return kvx_qnl_Double_mul(a, b); }
inline double div(double a, double b) { return kvx_qnl_Double_div(a, b); }
inline bool less(double a, double b) { return kvx_qnl_Double_isLessThan(a, b) != 0; }
inline double neg(double x) { return kvx_bits::fromBits(kvx_bits::toBits(x) ^ kvx_bits::kSign); }
inline double abs(double x) { return kvx_bits::fromBits(kvx_bits::toBits(x) & ~kvx_bits::kSign); }
inline double of(int32_t v) { return kvx_qnl_Int32ToDouble(v); }
inline double of64(int64_t v) { return kvx_qnl_Int64ToDouble(v); }
inline bool isZero(double x) { return kvx_bits::isZero(kvx_bits::toBits(x)); }
inline bool isFinite(double x) { return !kvx_bits::isInfOrNaN(kvx_bits::toBits(x)); }

}  // namespace kvx_soft

#endif

// Table-driven fixed-point cosine and arc sine: integer only, no state.
#ifndef KVX_QNL_BASE_FIXEDTRIG_H
#define KVX_QNL_BASE_FIXEDTRIG_H

#include <stdint.h>

#include "base/result.h"

// Entries of the quarter-wave cosine table and of the arc-sine table.
#define KVX_QNL_TRIG_TABLE_ENTRIES 1025

// Cosine table: entry i = floor(32768 * cos(i * pi / 2048)), i = 0..1024.
extern const int32_t kvx_qnl_cosTable[KVX_QNL_TRIG_TABLE_ENTRIES];
// Arc-sine table: entry i = floor(1800 / pi * asin(i / 1024)), tenths of a degree.
extern const int16_t kvx_qnl_asinTable[KVX_QNL_TRIG_TABLE_ENTRIES];

// Cosine of a Q15 angle in radians (32768 = 1 rad) as a Q15 value. The angle is truncated to a
// multiple of pi/1024 (in steps of 3217/32 Q15 units); any 32-bit angle is accepted.
KVX_API int32_t kvx_qnl_getCOS(int32_t angle);
// Arc sine of v/1024 in tenths of a degree; 0 for v above 1024.
KVX_API int32_t kvx_qnl_getASIN(uint32_t v);

#endif

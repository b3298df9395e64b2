// Geometry helpers of the stabilisation engine.
#ifndef KVX_QNL_STABILIZER_STEADR4UTIL_H
#define KVX_QNL_STABILIZER_STEADR4UTIL_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "motion/mvec8real.h"

// Maps the corners of the output rectangle through H (output to input coordinates) into quad
// (eight doubles: top-left, top-right, bottom-left, bottom-right, each x then y; the last column
// and row are right - 1 and bottom - 1) and reports in *margin (when given) the smallest
// distance, truncated toward zero, from a corner to the input bounds it faces: left, top,
// right - 2, bottom - 2 of the input rectangle (all 0 without one). 2^30 when nothing is lower;
// negative when a corner lies outside; INT32_MIN when a corner is not a point (H sends it to
// infinity or gives no number). Null H, quad or output rectangle, or an empty rectangle:
// KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Steadr4_Util_calcCroppingQuadr(const Mvec8Real* H, double* quad,
                                                        const Rectangle* input,
                                                        const Rectangle* output, int32_t* margin);

#endif

// Vector blocks of the luminance shrink: NEON intrinsics (SIMDe on other hosts) that compute the
// scalar rule of lumashrinkrow.h for whole blocks of 8 to 32 outputs.
#ifndef KVX_QNL_IMAGE_LUMASHRINK_NEON_H
#define KVX_QNL_IMAGE_LUMASHRINK_NEON_H

#include <stdint.h>

#include "image/lumashrinkrow.h"

// Writes outputs 0 .. n - 1 of output row y in vector blocks and returns n, a multiple of the
// block size not above the plan's width; 0 where no vector block applies. The loads of a block
// stay inside the columns its outputs sample.
int32_t kvx_qnl_LumaShrink_rowVector(const LumaShrinkPlan* plan, int32_t y, uint8_t* out);

#endif

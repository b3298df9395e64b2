// Row kernels of the running sums and box blurs, on raw pointers: the vertical update of one
// output row from the row before it, and the vertical box-blur step that moves the column
// accumulators by one row and writes the rounded means. Each has a portable scalar form and a
// NEON form that give identical results for every input.
#ifndef KVX_QNL_DENOISE_RUNNINGSUMROW_H
#define KVX_QNL_DENOISE_RUNNINGSUMROW_H

#include <stdint.h>

// out[x] = prev[x] + add[x] - sub[x] for x in [0, n), modulo the output element width.
typedef void (*RunSumVert8to16Fn)(uint16_t* out, const uint16_t* prev, const uint8_t* add,
                                  const uint8_t* sub, int32_t n);
typedef void (*RunSumVert16to16Fn)(uint16_t* out, const uint16_t* prev, const uint16_t* add,
                                   const uint16_t* sub, int32_t n);
typedef void (*RunSumVert16to32Fn)(uint32_t* out, const uint32_t* prev, const uint16_t* add,
                                   const uint16_t* sub, int32_t n);
typedef void (*RunSumVert32to32Fn)(uint32_t* out, const uint32_t* prev, const uint32_t* add,
                                   const uint32_t* sub, int32_t n);
// acc[x] += add[x] - sub[x] (16-bit wrap), then out[x] = (acc[x] q + 16384) >> 15, q <= 32768.
typedef void (*BoxMeanVert8Fn)(uint8_t* out, uint16_t* acc, const uint8_t* add,
                               const uint8_t* sub, uint32_t q, int32_t n);
// acc[x] += add[x] - sub[x] (32-bit wrap), then out[x] = min(65535, (acc[x] q + 2^30) >> 31)
// with a 64-bit product, q <= 2^31.
typedef void (*BoxMeanVert16Fn)(uint16_t* out, uint32_t* acc, const uint16_t* add,
                                const uint16_t* sub, uint32_t q, int32_t n);

struct RunSumRowKernels {
  RunSumVert8to16Fn vert8to16;
  RunSumVert16to16Fn vert16to16;
  RunSumVert16to32Fn vert16to32;
  RunSumVert32to32Fn vert32to32;
  BoxMeanVert8Fn meanVert8;
  BoxMeanVert16Fn meanVert16;
};

const RunSumRowKernels* kvx_qnl_RunSumRow_scalar(void);
const RunSumRowKernels* kvx_qnl_RunSumRow_neon(void);
// The kernels the image functions use: NEON on ARM, scalar elsewhere (where NEON is emulated).
const RunSumRowKernels* kvx_qnl_RunSumRow_default(void);

#endif

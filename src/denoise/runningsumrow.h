// Row kernels of the running sums and box blurs, on raw pointers: the horizontal running sum of
// a row, the vertical update of one output row from the row before it (also the diagonal one,
// with the rows offset by a column), and the vertical box-blur step that moves the column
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

// The running sum of one row of n samples over 2r + 1 samples, positions clamped to the row,
// modulo the element width (as kvx_runSumLine).
typedef void (*RunSumHori16Fn)(uint16_t* out, const uint16_t* src, int32_t n, int32_t r);
typedef void (*RunSumHori32Fn)(uint32_t* out, const uint32_t* src, int32_t n, int32_t r);

struct RunSumRowKernels {
  RunSumVert8to16Fn vert8to16;
  RunSumVert16to16Fn vert16to16;
  RunSumVert16to32Fn vert16to32;
  RunSumVert32to32Fn vert32to32;
  BoxMeanVert8Fn meanVert8;
  BoxMeanVert16Fn meanVert16;
  RunSumHori16Fn hori16to16;
  RunSumHori32Fn hori32to32;
};

// The running sum along one line of L samples, the sample i at p + i step: emit(i, sum) for
// i = 0 .. L-1 with sum = the samples i-r .. i+r, positions clamped to the line, modulo 2^32.
// Indices are 64-bit so that no radius overflows them.
template <typename S, typename Emit>
inline void kvx_runSumLine(const uint8_t* p, intptr_t step, int32_t L, int32_t r, Emit emit) {
  if (L <= 0) return;
  auto at = [&](int64_t i) { return (uint32_t)*(const S*)(p + (intptr_t)i * step); };
  // The window of the virtual position -1: r + 1 copies of sample 0, then samples 0 .. r-1.
  uint32_t acc = ((uint32_t)r + 1u) * at(0);
  int64_t m = r < L ? r : L;
  for (int64_t k = 0; k < m; ++k) acc += at(k);
  if (r > L) acc += (uint32_t)(r - L) * at(L - 1);
  int64_t last = L - 1;
  for (int64_t i = 0; i < L; ++i) {
    int64_t in = i + r, out = i - r - 1;
    acc += at(in < last ? in : last);
    acc -= at(out > 0 ? out : 0);
    emit((int32_t)i, acc);
  }
}

const RunSumRowKernels* kvx_qnl_RunSumRow_scalar(void);
const RunSumRowKernels* kvx_qnl_RunSumRow_neon(void);
// The kernels the image functions use: NEON on ARM; on other hosts per kernel the faster of the
// scalar and the SIMDe form.
const RunSumRowKernels* kvx_qnl_RunSumRow_default(void);

#endif

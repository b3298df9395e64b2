// Row kernels of the resampler, on raw pointers: the Q15 geometry of an axis, the horizontal
// resampling of one source row into an intermediate row, the vertical blend of two intermediate
// rows into a destination row, and the 2x2 halving of two source rows. Each kernel has a
// portable scalar form and a NEON form that give identical bytes.
//
// Element types and their intermediate rows (what one destination pixel costs in a row buffer):
//   UINT8     u8 samples     -> u8, same scale
//   UINT16    u16 samples    -> u16, same scale
//   INT32     i32 samples    -> i64, same scale
//   UINT88    two u8 chans   -> two u16 holding value x 32
//   UINT1616  two u16 chans  -> two i32 holding value x 32
#ifndef KVX_QNL_IMAGEPROC_RESIZEROW_H
#define KVX_QNL_IMAGEPROC_RESIZEROW_H

#include <stdint.h>

#include "base/intmath.h"

// v x 2^n for a value of either sign (a left shift of a negative value is undefined).
static inline int64_t kvxShiftLeft64(int64_t v, int n) { return v * ((int64_t)1 << n); }

struct ResizeTaps;

// Source position of destination sample 0 and the step between samples, both Q15: output centres
// map onto source centres.
struct ResizeAxis {
  int64_t step;  // (src << 15) / dst
  int32_t x0;    // ((src - dst) << 15) / (2 dst), truncating
  const ResizeTaps* taps;  // null, or the axis's taps for the rows of a pass (resizeBuildTaps)
};

// The blended outputs of an axis, [begin, end): those whose position p lies in
// [0, (sw - 1) << 15). Output x blends source pixels index[x - begin] (p >> 15) and the next
// with the Q15 weight weight[x - begin] (p & 0x7FFF) of the second. A horizontal pass given taps
// reads them instead of stepping a position; the bytes are the same.
//
// UINT8 taps of at least eight outputs also hold `lanes`, 16 bytes for each eight outputs from
// begin: the offsets of their first and then of their second source pixels from the group's
// first index, where the group's pixels lie within 16 from it and inside the row; 0xFF in the
// first byte where not. Otherwise lanes is null.
struct ResizeTaps {
  int32_t begin;
  int32_t end;
  const int32_t* index;
  const uint16_t* weight;
  const uint8_t* lanes;
};

enum ResizeElement : int;

// Bytes of the taps of an axis to dw outputs of an element kind (a multiple of 4).
int32_t resizeTapsBytes(ResizeElement e, int32_t dw);
// Builds the taps of `axis` from sw to dw into mem (resizeTapsBytes(e, dw) bytes, 4-aligned).
void resizeBuildTaps(ResizeTaps* t, void* mem, ResizeElement e, int32_t sw, int32_t dw,
                     const ResizeAxis* axis);

// dst and src must be at least 1.
ResizeAxis resizeAxis(int32_t src, int32_t dst);

// The two source rows and the Q15 weight of the lower one for destination row y.
struct ResizeRowPair {
  int32_t r0;  // upper source row
  int32_t r1;  // lower source row
  int32_t fy;  // weight of r1, 0 .. 32767
};
ResizeRowPair resizeRowPair(int32_t srcH, int32_t dstH, int32_t y);

// Element kinds, also the index of the per-kind tables.
enum ResizeElement : int {
  kResizeUint8 = 0,
  kResizeUint16 = 1,
  kResizeInt32 = 2,
  kResizeUint88 = 3,
  kResizeUint1616 = 4,
  kResizeElementCount = 5,
};

// Bytes of one source or destination pixel, and of one intermediate pixel in a row buffer.
int32_t resizePixelBytes(ResizeElement e);
int32_t resizeIntermediateBytes(ResizeElement e);

// Horizontal resampling of one source row of sw pixels into dw intermediate pixels.
typedef void (*ResizeHorizontalFn)(void* out, const void* src, int32_t sw, int32_t dw,
                                   const ResizeAxis* axis);
// Vertical blend of the upper and lower intermediate rows into dw destination pixels.
typedef void (*ResizeVerticalFn)(void* dst, const void* upper, const void* lower, int32_t dw,
                                 int32_t fy);
// One destination row of the halving rule from source rows s0 and s1 (s1 may equal s0).
typedef void (*ResizeHalveFn)(void* dst, const void* s0, const void* s1, int32_t sw, int32_t dw);

struct ResizeRowKernels {
  ResizeHorizontalFn horizontal;
  ResizeVerticalFn vertical;
  ResizeHalveFn halve;
};

// Whether the horizontal pass of an element kind reads taps.
bool resizeUsesTaps(ResizeElement e);

// The scalar reference kernels and the NEON kernels of an element kind.
const ResizeRowKernels* resizeRowKernelsScalar(ResizeElement e);
const ResizeRowKernels* resizeRowKernelsNeon(ResizeElement e);
// The NEON kernels with the horizontal passes of UINT8 and UINT88 on 16-lane table look-ups and
// 16-bit blends (the same bytes again).
const ResizeRowKernels* resizeRowKernelsWide(ResizeElement e);
// The kernels the resize runs: the wide NEON table on ARM (fewer instructions than the first
// NEON forms); on other hosts per kernel the faster of the scalar and the SIMDe forms (all give
// the same bytes).
const ResizeRowKernels* resizeRowKernelsHost(ResizeElement e);

#endif

// Averaging shrink: reduces an image to a strictly smaller one of the same format by area
// averaging. Large reductions halve (the halving rule of resizeImage) until less than a factor
// of two is left each way; the rest is one horizontal and one vertical pass of three-tap weights
// that are the overlap of each destination pixel's footprint with the source pixels, in Q7.
#ifndef KVX_QNL_IMAGEPROC_AVGSHRINK_H
#define KVX_QNL_IMAGEPROC_AVGSHRINK_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "imageproc/imageproc2.h"

// Formats: YUV420_PLANAR, YUV420_SEMIPLANAR, YVU420_SEMIPLANAR, UINT8, INT32, UINT16, UINT88.
// dst narrower and lower than src, at least 2 x 2 unless it is exactly the rounded-up half.
// Each direction is halved until one more halving would fall below the destination there, both
// together (the 2x2 halving rule of resizeImage) while both need one, then the one left alone;
// one three-tap pass each way does the rest, every pass shrinking by less than 2.
// The heap it takes depends on the source (its temporaries are halvings of it):
// kvx_qnl_ImageProc2_getBufferSizeForAverageShrink of the source's size covers it.
KVX_API KvxResult kvx_qnl_ImageProc2_averageShrink(ImageProc2* obj, Image* dst, const Image* src);

// ---- row kernels -----------------------------------------------------------------------------

// One pass maps a line of S source samples onto D destination samples.
struct ShrinkAxis {
  int64_t step;  // (S << 15) / D
  int64_t r;     // (D << 7) / S
  int64_t x0;    // Q15 source position of destination 0
  int32_t s7;    // step >> 8
  int32_t src;   // S
  int32_t dst;   // D
  bool halve;    // a halving of one direction alone: D = ceil(S / 2)
};
// horizontal: positions start half a step in (centres onto centres); vertical passes start at 0.
// A pass with S < D (which averageShrink never makes) interpolates linearly between
// neighbours, centres onto centres.
ShrinkAxis shrinkAxis(int32_t src, int32_t dst, bool horizontal);
// The halving of one direction, with the halving rule of resizeImage along it: destination j is
// the rounded mean (a + b + 1) >> 1 of source 2j and 2j + 1, the last of an odd S that sample
// alone. The schedule halves a direction alone once the other needs no more halvings.
ShrinkAxis shrinkHalving(int32_t src);

// Source indices and Q7 weights of destination index j (weights sum to 128).
struct ShrinkTap {
  int32_t a, b, c;
  int32_t w0, w1, w2;
};
ShrinkTap shrinkTap(const ShrinkAxis* axis, int32_t j);

enum ShrinkElement {
  kShrinkUint8 = 0,
  kShrinkUint16 = 1,
  kShrinkInt32 = 2,
  kShrinkUint88 = 3,
  kShrinkElementCount = 4,
};

// Horizontal: one destination row of axis->dst pixels from a source row.
typedef void (*ShrinkRowFn)(void* dst, const void* src, const ShrinkAxis* axis);
// Vertical: `width` pixels weighted from three source rows.
typedef void (*ShrinkColFn)(void* dst, const void* a, const void* b, const void* c,
                            int32_t width, const ShrinkTap* tap);

struct ShrinkKernels {
  ShrinkRowFn row;
  ShrinkColFn col;
  int32_t pixelBytes;
};

const ShrinkKernels* shrinkKernelsScalar(ShrinkElement e);
const ShrinkKernels* shrinkKernelsNeon(ShrinkElement e);

#endif

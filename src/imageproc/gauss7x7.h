// 7x7 Gaussian blur of a single-plane image in 16-bit fixed point, for four element layouts:
// UINT8, UINT16, UINT88 (two interleaved 8-bit channels) and UINT1616 (two interleaved 16-bit
// channels). Each band of rows first has the horizontally filtered rows it needs beyond its
// own filtered (kernel A), then rolls a ring of seven filtered rows down the band (kernel B), so
// the destination may be the source.
#ifndef KVX_QNL_IMAGEPROC_GAUSS7X7_H
#define KVX_QNL_IMAGEPROC_GAUSS7X7_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "imageproc/imageproc2.h"

// dst and src must have the same size and the operation's layout in plane 0; dst may be src.
// Images of any height are blurred, those of fewer than ten rows as one band.
KVX_API KvxResult kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(ImageProc2* obj, Image* dst,
                                                                 const Image* src, double sigma);
KVX_API KvxResult kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint16(ImageProc2* obj, Image* dst,
                                                                  const Image* src, double sigma);
KVX_API KvxResult kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint88(ImageProc2* obj, Image* dst,
                                                                  const Image* src, double sigma);
KVX_API KvxResult kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint1616(ImageProc2* obj, Image* dst,
                                                                    const Image* src,
                                                                    double sigma);

// ---- row kernels -----------------------------------------------------------------------------

enum Gauss7Layout {
  kGauss7Uint8 = 0,
  kGauss7Uint16 = 1,
  kGauss7Uint88 = 2,
  kGauss7Uint1616 = 3,
  kGauss7LayoutCount = 4,
};

// Most bands a blur is split into: the scratch query covers ten filtered rows for each of them.
#define KVX_GAUSS7_MAX_BANDS 8

// Seven Q15 weights for offsets -3..3 (the outer two are 0). Returns false when sigma is so
// small that the centre weight would be 32768 (a plain copy), which 16 bits cannot hold.
bool gauss7Weights(double sigma, int16_t w[7]);

// Horizontal filter of one row of `width` pixels into intermediate elements (value x 32):
// u16 for the 8-bit layouts, i32 for the 16-bit ones. Samples past either end repeat the end.
typedef void (*Gauss7RowFn)(void* out, const void* src, int32_t width, const int16_t* w);
// Vertical filter of seven intermediate rows (offsets -3..3) into one destination row.
typedef void (*Gauss7ColFn)(void* dst, const void* const* rows, int32_t width, const int16_t* w);

struct Gauss7Kernels {
  Gauss7RowFn row;
  Gauss7ColFn col;
  int32_t pixelBytes;         // bytes of a source pixel
  int32_t intermediateBytes;  // bytes of an intermediate pixel
};

const Gauss7Kernels* gauss7KernelsScalar(Gauss7Layout layout);
const Gauss7Kernels* gauss7KernelsNeon(Gauss7Layout layout);

#endif

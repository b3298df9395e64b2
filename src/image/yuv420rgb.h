// YUV 4:2:0 images (YUV420_PLANAR, YUV420_SEMIPLANAR, YVU420_SEMIPLANAR) into RGB888 and the
// twelve 8888 orders. Chroma is point-sampled: pixel (x, y) takes the sample of its own 2x2
// block. Colour formula (d = U - 128, e = V - 128, >> flooring):
//   R = clamp(Y + ((179 e + 64) >> 7)), G = clamp(Y + ((-44 d - 91 e + 64) >> 7)),
//   B = clamp(Y + ((227 d + 64) >> 7)).
// A rectangle (in pixels of both images) is normalised first: left and top rounded down to
// even, right and bottom too unless they equal the destination's width and height; the
// rectangle forms write the normalised rectangle back. The whole-image forms, and the rectangle
// forms given a null rectangle, use (0, 0, source width, source height). Images are not checked; both must have the same size.
#ifndef KVX_QNL_IMAGE_YUV420RGB_H
#define KVX_QNL_IMAGE_YUV420RGB_H

#include <stdint.h>

#include "base/result.h"
#include "image/convutil.h"
#include "image/image.h"

KVX_API KvxResult kvx_qnl_ImageYuv420Planar_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv420Planar_toRgb888_withRect(Image* dst, const Image* src,
                                                              Rectangle* rect);
// 0x80000010 for a destination outside the 8888 codes 4 to 15, nothing written.
KVX_API KvxResult kvx_qnl_ImageYuv420Planar_toUint8888(Image* dst, const Image* src);

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toRgb888_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect);
KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toUint8888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toUint8888_withRect(Image* dst, const Image* src,
                                                                    Rectangle* rect);

KVX_API KvxResult kvx_qnl_ImageYvu420Semiplanar_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYvu420Semiplanar_toRgb888_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect);
KVX_API KvxResult kvx_qnl_ImageYvu420Semiplanar_toUint8888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYvu420Semiplanar_toUint8888_withRect(Image* dst, const Image* src,
                                                                    Rectangle* rect);

// ---- kernels inside the library -----------------------------------------------------------------

// Two luma rows sharing one chroma row (y1 and d1 null for a lone last row): chroma sample c at
// u[c * cStep] and v[c * cStep] (cStep 1 planar, 2 semi-planar).
struct Yuv420RgbRows {
  const uint8_t* y0;
  const uint8_t* y1;
  const uint8_t* u;
  const uint8_t* v;
  int32_t cStep;
  uint8_t* d0;
  uint8_t* d1;
};

// Converts pixels [x0, x1) of both rows (of y0 alone when y1 is null); the portable reference.
void kvx_qnl_Yuv420Rgb_rowsScalar(const Yuv420RgbRows& rows, const RgbPixelOut& out, int32_t x0,
                                  int32_t x1);
// Vector form for a row pair: 16 pixels a step from the even x0 while they fit below x1;
// returns the first pixel it did not convert.
int32_t kvx_qnl_Yuv420Rgb_rowsNeon(const Yuv420RgbRows& rows, const RgbPixelOut& out, int32_t x0,
                                   int32_t x1);

#endif

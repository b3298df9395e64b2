// The sample images UINT8, UINT16, UINT88 and UINT1616 and the twelve 8888 orders: fills, the
// conversions between UINT8 and UINT16, and the conversions of 8888 images into RGB888, RGB565
// and the YUV layouts.
//
// An 8888 pixel's channels sit at the positions of its code's row in the 8888 order table; a
// code outside 4 to 15 is read as BGRA8888. Luma and chroma (>> flooring):
//   Y = (9798 R + 19235 G + 3735 B) >> 15,
//   pair of pixels (Rs, Gs, Bs the sums): U = 128 + ((16384 Bs - 5538 Rs - 10846 Gs) >> 16),
//                                         V = 128 + ((16384 Rs - 13730 Gs - 2654 Bs) >> 16),
//   single pixel: the same with the pixel's own channels and >> 15,
// each shifted chroma term clamped to -128..127. The images are not checked.
#ifndef KVX_QNL_IMAGE_CONV8888_H
#define KVX_QNL_IMAGE_CONV8888_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"

// ---- fills of plane 0: width samples on each of height rows; nothing below 1 x 1 ------------
// An image whose format's rows are too short for width samples of the fill's size (an 8888
// fill of an RGB888 image, an unknown format) gives 0x80000010 and is left unchanged.

KVX_API KvxResult kvx_qnl_ImageUint8_clear(Image* img, uint32_t value);
KVX_API KvxResult kvx_qnl_ImageUint16_clear(Image* img, uint32_t value);
// Byte a, then byte b.
KVX_API KvxResult kvx_qnl_ImageUint88_clear(Image* img, uint32_t a, uint32_t b);
// 16-bit word a, then 16-bit word b.
KVX_API KvxResult kvx_qnl_ImageUint1616_clear(Image* img, uint32_t a, uint32_t b);
// The low bytes of b, g, r, a at the image's channel positions.
KVX_API KvxResult kvx_qnl_ImageUint8888_clear(Image* img, uint32_t b, uint32_t g, uint32_t r,
                                              uint32_t a);

// ---- sample depth and RGB (over the destination's width and height, each image's pitch) ------

// The high byte of each sample.
KVX_API KvxResult kvx_qnl_ImageUint16_toUint8(Image* dst, const Image* src);
// Each sample times 256.
KVX_API KvxResult kvx_qnl_ImageUint8_toUint16(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageUint8888_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageUint8888_toRgb565(Image* dst, const Image* src);

// ---- YUV -------------------------------------------------------------------------------------

// The rectangle (null: the whole source) as rows of 4 * ceil(width / 2) bytes from the first
// byte of dst's plane 0, one row of dst (at its pitch) per row of the rectangle; a group whose
// right pixel lies past the rectangle repeats its left pixel. 0x80000010 for a destination
// outside 16 to 23.
KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv422Interleaved(Image* dst, const Image* src,
                                                            const Rectangle* rect);
// 4:2:2 over the destination's width and the source's rows; an odd last column takes the
// single-pixel chroma.
KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv422Planar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv422Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageUint8888_toYvu422Semiplanar(Image* dst, const Image* src);
// 4:2:0 over the source's size; chroma from the pairs of the even rows alone.
KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv420Planar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv420Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageUint8888_toYvu420Semiplanar(Image* dst, const Image* src);
// Single-pixel formulas over the source's size, every row of either image at its own pitch.
// 0x80000010 for a destination outside 30 to 35.
KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv444Interleaved(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv444Planar(Image* dst, const Image* src);

#endif

// 8-bit YUV images as sources: fills of the 4:2:0, 4:2:2 and 4:4:4 layouts, the conversions of
// 4:2:2 and 4:4:4 images into RGB888 and the 8888 orders, the repacks of 4:2:2 interleaved into
// YUV420_SEMIPLANAR and of 4:4:4 interleaved into 8-bit Bayer mosaics, and the channel-position
// lookups of the interleaved layouts.
//
// Colour formula of every conversion here (d = U - 128, e = V - 128, >> flooring):
//   R = clamp(Y + ((45941 e) >> 15)), G = clamp(Y - ((11272 d + 23396 e) >> 15)),
//   B = clamp(Y + ((58065 d) >> 15)).
// The images are not checked for null; destination and source are expected to have the same
// size.
#ifndef KVX_QNL_IMAGE_YUV422SRC_H
#define KVX_QNL_IMAGE_YUV422SRC_H

#include <stdint.h>

#include "base/result.h"
#include "image/convutil.h"
#include "image/image.h"

// ---- fills (values through their low 8 bits; the format is not checked) --------------------

KVX_API KvxResult kvx_qnl_ImageYuv420Planar_clear(Image* img, uint32_t y, uint32_t u, uint32_t v);
KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_clear(Image* img, uint32_t y, uint32_t u,
                                                      uint32_t v);
KVX_API KvxResult kvx_qnl_ImageYuv422Planar_clear(Image* img, uint32_t y, uint32_t u, uint32_t v);
KVX_API KvxResult kvx_qnl_ImageYuv422Semiplanar_clear(Image* img, uint32_t y, uint32_t u,
                                                      uint32_t v);
// The group b0 b1 b2 b3 in memory order, (width + 1) / 2 times a row.
KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_clear_sub(Image* img, uint32_t b0, uint32_t b1,
                                                           uint32_t b2, uint32_t b3);
// The triple b0 b1 b2 in memory order, width times a row.
KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_clear_sub(Image* img, uint32_t b0, uint32_t b1,
                                                           uint32_t b2);
KVX_API KvxResult kvx_qnl_ImageYuv444Planar_clear(Image* img, uint32_t y, uint32_t u, uint32_t v);

// ---- channel positions ------------------------------------------------------------------------

// Byte positions of Y0, Y1, U, V in a group of a 4:2:2 interleaved format (16 to 23);
// 0x80000010 for another code, nothing stored.
KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_getYuvIndex(uint32_t* y0, uint32_t* y1,
                                                             uint32_t* u, uint32_t* v,
                                                             ImageFormat format);
// Byte positions of Y, U, V in a pixel of a 4:4:4 interleaved format (30 to 35).
KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_getYuvIndex(uint32_t* y, uint32_t* u,
                                                             uint32_t* v, ImageFormat format);

// ---- conversions into RGB888 and 8888 (every row of the source) ------------------------------

KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_toUint8888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv422Planar_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv422Planar_toUint8888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv422Semiplanar_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv422Semiplanar_toUint8888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYvu422Semiplanar_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYvu422Semiplanar_toUint8888(Image* dst, const Image* src);

// Nearest-neighbour conversion of the rectangle (null: the whole source) into the destination's
// origin, at the scale of the destination (sw x sh) to the source (W x H): destination pixel
// (i, j) comes from source pixel (left + W i / sw, top + H j / sh), for the ceil(w sw / W) by
// ceil(h sh / H) pixels the rectangle covers at that scale, within the destination. Equal sizes
// convert the rectangle as it is; the whole source fills the destination. An empty
// destination has no scale: KVX_QNL_ERROR_FAILED, nothing written. Source indices are kept
// inside the source.
KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_toRgb888_withRect(Image* dst, const Image* src,
                                                                   const Rectangle* rect);
KVX_API KvxResult kvx_qnl_ImageYuv444Planar_toRgb888(Image* dst, const Image* src);

// ---- repacks -----------------------------------------------------------------------------------

// Luma as it is; each 2x2 block takes the chroma of its lower row (its only row at an odd
// height's last block row).
KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_toYuv420Semiplanar(Image* dst, const Image* src);
// Re-initialises dst (from its own heap) to the source's size rounded down to even, then fills
// every 2x2 cell from the source pixels at the same sites: byte 0 to red sites, byte 1 to green,
// byte 2 to blue. 0x80000001, nothing changed, for a destination outside 40 to 43, a source
// outside the 4:4:4 interleaved codes 30 to 35, or a source that is the destination or lies in
// the block it owns; a failed re-initialisation is returned and nothing is written.
KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_toBayer8(Image* dst, const Image* src);

// ---- kernels inside the library -----------------------------------------------------------------

// One row of a 4:2:2 source: luma of pixel x at y[(x >> 1) * yStep + (x & 1 ? y1 : y0)], its
// chroma at u[(x >> 1) * cStep] and v[(x >> 1) * cStep].
struct Yuv422SrcRow {
  const uint8_t* y;
  int32_t yStep;
  int32_t y0, y1;
  const uint8_t* u;
  const uint8_t* v;
  int32_t cStep;
};

// Converts pixels [x0, x1) of a row; the portable reference of every path.
void kvx_qnl_Yuv422Src_rowScalar(const Yuv422SrcRow& row, uint8_t* dst, const RgbPixelOut& out,
                                 int32_t x0, int32_t x1);
// Vector form for rows with luma bytes in pixel order (yStep 2, y0 0, y1 1), planar (cStep 1)
// or semi-planar (cStep 2) chroma, into RGB888: converts 32 pixels a step from the even x0 while
// they fit below x1 and returns the first pixel it did not convert.
int32_t kvx_qnl_Yuv422Src_rowRgb888Neon(const Yuv422SrcRow& row, uint8_t* dst, int32_t x0,
                                        int32_t x1);

#endif

// RGB888 to YUV with subsampled chroma: the eight 4:2:2 interleaved orders, 4:2:2 planar and
// semi-planar (UV and VU), 4:2:0 planar and semi-planar (UV and VU). Also the two fixed-point
// colour formulas, shared with the other RGB conversions.
#ifndef KVX_QNL_IMAGE_RGB2YUV_H
#define KVX_QNL_IMAGE_RGB2YUV_H

#include <stdint.h>

#include "base/result.h"
#include "image/convutil.h"
#include "image/image.h"

// ---- fixed-point colour formulas ------------------------------------------------------------

// The shifted chroma term limited to -128..127.
inline int32_t kvx_qnl_yuv_chroma(int32_t v, unsigned shift) {
  return (int32_t)kvx_qnl_conv_clamp64(kvx_floorShift32(v, shift), -128, 127);
}

// Formula A, 15-bit weights summing to 32768. Luma of one pixel.
inline uint8_t kvx_qnl_yuvA_y(int32_t r, int32_t g, int32_t b) {
  return (uint8_t)((9798 * r + 19235 * g + 3735 * b) >> 15);
}
// Chroma from channel values: sums of a horizontal pair with shift 16, one pixel with shift 15.
inline uint8_t kvx_qnl_yuvA_u(int32_t r, int32_t g, int32_t b, unsigned shift) {
  return (uint8_t)(kvx_qnl_yuv_chroma(16384 * b - 10846 * g - 5538 * r, shift) + 128);
}
inline uint8_t kvx_qnl_yuvA_v(int32_t r, int32_t g, int32_t b, unsigned shift) {
  return (uint8_t)(kvx_qnl_yuv_chroma(16384 * r - 13730 * g - 2654 * b, shift) + 128);
}

// Formula B, 8-bit weights summing to 256, rounded. Luma of one pixel; chroma of mean channels.
inline uint8_t kvx_qnl_yuvB_y(int32_t r, int32_t g, int32_t b) {
  return (uint8_t)((77 * r + 150 * g + 29 * b + 128) >> 8);
}
inline uint8_t kvx_qnl_yuvB_u(int32_t r, int32_t g, int32_t b) {
  return (uint8_t)(kvx_qnl_yuv_chroma(128 * b - 43 * r - 85 * g + 128, 8) + 128);
}
inline uint8_t kvx_qnl_yuvB_v(int32_t r, int32_t g, int32_t b) {
  return (uint8_t)(kvx_qnl_yuv_chroma(128 * r - 107 * g - 21 * b + 128, 8) + 128);
}

// ---- conversions ----------------------------------------------------------------------------
// Destination first. Only the interleaved member looks at a format: the destination's code
// (16 to 23, else KVX_QNL_ERROR_UNSUPPORTED before anything is written) and the source's code
// for its channel positions (RGB888 or BGR888; any other reads every channel from byte 0). The
// other members read the source as R, G, B bytes and check nothing: the images and rectangle
// are the caller's duty.

// The interleaved member writes the rectangle from the first byte of the destination, one row
// of the destination (at its pitch) per row of the rectangle, 4 * ceil(w / 2) bytes each. An
// odd-width rectangle pairs its last
// pixel with the one right of it, or with itself at the source's right edge. A null rectangle
// means the whole source; the rectangle is never changed.
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Interleaved(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Interleaved_withRect(Image* dst, const Image* src,
                                                                   const Rectangle* rect);

// The planar and semi-planar members place every pixel where it was. The rectangle forms round
// the caller's rectangle in place to the chroma grid: left (and for 4:2:0 top) down to even,
// right (bottom) down to even unless it equals the destination's width (height). A null
// rectangle means the whole source.
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Planar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Planar_withRect(Image* dst, const Image* src,
                                                              Rectangle* rect);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Semiplanar_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYvu422Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYvu422Semiplanar_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv420Planar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv420Planar_withRect(Image* dst, const Image* src,
                                                              Rectangle* rect);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv420Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv420Semiplanar_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYvu420Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYvu420Semiplanar_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect);

// ---- inside the library -----------------------------------------------------------------------

// Chroma layout of a planar or semi-planar destination.
enum ImageChromaLayout { kChromaPlanar, kChromaSemiUV, kChromaSemiVU };

// The 4:2:0 body behind the three members. With `vector` false every block goes through the
// per-pixel code (the reference for the vector path, which must give the same bytes).
KvxResult kvx_qnl_ImageRgb888_convertYuv420(Image* dst, const Image* src, Rectangle* rect,
                                            ImageChromaLayout layout, bool vector);

#endif

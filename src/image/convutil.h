// Small helpers shared by the pixel-format conversions: row addressing, exact fixed-point
// shifts, clamping and little-endian sample access.
#ifndef KVX_QNL_IMAGE_CONVUTIL_H
#define KVX_QNL_IMAGE_CONVUTIL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/intmath.h"
#include "base/result.h"
#include "image/image.h"
#include "image/imageformat.h"

// Row y of a plane; the product is formed in the pointer's width so that large images do not
// wrap a 32-bit intermediate on 64-bit hosts.
inline uint8_t* kvx_qnl_conv_row(uint8_t* plane, int32_t pitch, int32_t y) {
  return plane + (ptrdiff_t)pitch * (ptrdiff_t)y;
}

inline uint8_t kvx_qnl_conv_clampU8(int32_t v) {
  return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline int64_t kvx_qnl_conv_clamp64(int64_t v, int64_t lo, int64_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

inline uint16_t kvx_qnl_conv_load16(const uint8_t* p) {
  return (uint16_t)(p[0] | (p[1] << 8));
}
inline void kvx_qnl_conv_store16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline uint32_t kvx_qnl_conv_load32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void kvx_qnl_conv_store32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

inline void kvx_qnl_conv_fill8(uint8_t* p, int32_t n, uint8_t v) {
  if (n > 0) memset(p, v, (size_t)n);
}
// Repeats a pattern of `size` bytes n times.
inline void kvx_qnl_conv_fillPattern(uint8_t* p, int32_t n, const uint8_t* pattern, int size) {
  if (size == 1) {
    kvx_qnl_conv_fill8(p, n, pattern[0]);
    return;
  }
  for (int32_t i = 0; i < n; ++i, p += size)
    for (int k = 0; k < size; ++k) p[k] = pattern[k];
}

// Half of a count, rounded up, without forming count + 1.
inline int32_t kvx_qnl_conv_halfUp(int32_t n) { return (n >> 1) + (n & 1); }

// n bytes of v on each of `rows` rows of a plane.
inline void kvx_qnl_conv_fillPlane(uint8_t* p, int32_t pitch, int32_t rows, int32_t n,
                                   uint8_t v) {
  for (int32_t y = 0; y < rows; ++y) kvx_qnl_conv_fill8(kvx_qnl_conv_row(p, pitch, y), n, v);
}
// n copies of a pattern of `size` bytes on each of `rows` rows of a plane.
inline void kvx_qnl_conv_fillPlanePattern(uint8_t* p, int32_t pitch, int32_t rows, int32_t n,
                                          const uint8_t* pattern, int size) {
  for (int32_t y = 0; y < rows; ++y)
    kvx_qnl_conv_fillPattern(kvx_qnl_conv_row(p, pitch, y), n, pattern, size);
}

// Whether a row of the image's format holds `size` bytes for each of its pixels, so that a fill
// of width samples a row stays inside the plane (an 8888 fill of an RGB888 image would not).
inline bool kvx_qnl_conv_rowsHoldSamples(const Image* img, int size) {
  const int32_t pitch = kvx_qnl_Image_getSize(img->width, 1, img->format, KVX_QNL_SIZE_PITCH_Y);
  return pitch > 0 && (int64_t)pitch >= (int64_t)size * img->width;
}

// Every pixel of plane 0 set to the `size` bytes at `pattern`; formats whose rows are too narrow
// for such pixels are refused before anything is written. An empty image is left alone.
inline KvxResult kvx_qnl_conv_clearPattern(Image* img, const uint8_t* pattern, int size) {
  if (img->width < 1 || img->height < 1) return KVX_QNL_OK;
  if (!kvx_qnl_conv_rowsHoldSamples(img, size)) return KVX_QNL_ERROR_UNSUPPORTED;
  kvx_qnl_conv_fillPlanePattern(img->p0, img->pitch0, img->height, img->width, pattern, size);
  return KVX_QNL_OK;
}

// Where a conversion into RGB888 or an 8888 order puts the channels of one pixel.
struct RgbPixelOut {
  int32_t bytes;  // 3 (RGB888) or 4 (8888, alpha written as 255)
  uint8_t r, g, b, a;
};

inline RgbPixelOut kvx_qnl_conv_rgb888Out() { return RgbPixelOut{3, 0, 1, 2, 0}; }

// The channel positions of an 8888 destination; false for a code outside 4 to 15.
inline bool kvx_qnl_conv_uint8888Out(ImageFormat code, RgbPixelOut* out) {
  const ImageUint8888Order* o = kvx_qnl_ImageFormat_getUint8888Order(code);
  if (o == nullptr) return false;
  *out = RgbPixelOut{4, o->r, o->g, o->b, o->a};
  return true;
}

inline void kvx_qnl_conv_putRgb(uint8_t* p, const RgbPixelOut& o, uint8_t r, uint8_t g,
                                uint8_t b) {
  p[o.r] = r;
  p[o.g] = g;
  p[o.b] = b;
  if (o.bytes == 4) p[o.a] = 255;
}

#endif

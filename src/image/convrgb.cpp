/*
 * Rewrites pixels byte by byte, little-endian, so no row needs any alignment. A fill builds one
 * pixel's bytes on the stack and hands them to kvx_qnl_conv_clearPattern, which checks the row
 * width before writing. A same-size RGB conversion builds an Extent and passes convertPixels a
 * lambda for one pixel, while the YUV ones run their own row loops and the Bayer ones delegate to
 * kvx_qnl_ImageBayer_fromRgb. Destination orders are looked up before the first write, so an
 * unsupported code leaves the pixels untouched. Nothing is kept between calls, and sizes and
 * rectangles are not compared with the images here.
 */
#include "image/convrgb.h"

#include <stddef.h>

#include "image/bayer.h"
#include "image/convutil.h"
#include "image/rgb2yuv.h"

namespace {

inline uint8_t* rowOf(const Image* img, int32_t y) {
  return kvx_qnl_conv_row(img->p0, img->pitch0, y);
}

// Column range [left, right) and row range [top, bottom) of a conversion.
struct Extent {
  int32_t left, top, right, bottom;
};
// A given rectangle is passed on unclipped, so the caller must keep it inside the images. The
// whole image may be the source or the destination, whichever the caller passes, and its size then
// bounds the loops over both.
Extent extentOf(const Rectangle* rect, const Image* whole) {
  if (rect == nullptr) return Extent{0, 0, whole->width, whole->height};
  return Extent{rect->left, rect->top, rect->right, rect->bottom};
}

// Pixels (x, y) of dst from (x, y) of src over the extent, one pixel at a time.
template <int DstBytes, int SrcBytes, typename F>
void convertPixels(Image* dst, const Image* src, const Extent& e, F f) {
  // Both images are addressed at the same coordinates, so a rectangle lands in the destination
  // where it lay in the source. An extent with right <= left or bottom <= top runs no pixel. The
  // column offset is formed in ptrdiff_t to keep the byte product from wrapping in 32 bits.
  for (int32_t y = e.top; y < e.bottom; ++y) {
    uint8_t* d = rowOf(dst, y) + (ptrdiff_t)e.left * DstBytes;
    const uint8_t* s = rowOf(src, y) + (ptrdiff_t)e.left * SrcBytes;
    for (int32_t x = e.left; x < e.right; ++x, d += DstBytes, s += SrcBytes) f(d, s);
  }
}

// The source bytes are taken as R, G, B whatever the source's code says; only the destination's
// order is looked up. That lookup fills o, including the alpha position, which kvx_qnl_conv_putRgb
// sets to 255.
KvxResult rgb888ToUint8888(Image* dst, const Image* src, const Extent& e) {
  RgbPixelOut o;
  if (!kvx_qnl_conv_uint8888Out(dst->format, &o)) return KVX_QNL_ERROR_UNSUPPORTED;
  convertPixels<4, 3>(dst, src, e,
                      [&o](uint8_t* d, const uint8_t* s) { kvx_qnl_conv_putRgb(d, o, s[0], s[1], s[2]); });
  return KVX_QNL_OK;
}

// Channels of an RGB565 word widened to 8 bits with zero low bits.
inline void putRgb565(uint8_t* d, const RgbPixelOut& o, const uint8_t* s) {
  // The low bits stay zero instead of repeating the high ones, so full white 0xFFFF becomes 248,
  // 252, 248 and not 255 three times.
  const uint32_t p = kvx_qnl_conv_load16(s);
  kvx_qnl_conv_putRgb(d, o, (uint8_t)((p >> 8) & 0xF8), (uint8_t)((p >> 3) & 0xFC),
                      (uint8_t)((p << 3) & 0xFF));
}

void rgb888ToRgb565(Image* dst, const Image* src, const Extent& e) {
  convertPixels<2, 3>(dst, src, e, [](uint8_t* d, const uint8_t* s) {
    // Green is shifted left by 3 and masked, which drops its two low bits and places the other six
    // at bits 5 to 10: 133 gives 1064, masked to 1056, which is 33 << 5.
    kvx_qnl_conv_store16(d, ((uint32_t)(s[0] >> 3) << 11) | (((uint32_t)s[1] << 3) & 0x7E0u) | (s[2] >> 3u));
  });
}

// One 4:2:2 group from two RGB565 pixels.
inline void group565(uint8_t* g, const ImageYuv422Order* o, uint32_t p, uint32_t q) {
  // Channels are widened as in putRgb565 and kept as int32_t so that two of them can be added
  // without wrapping. Each pixel gets its own luma, while the pair shares one U and one V computed
  // from the sums; the last argument is 16 for these two-pixel sums, against 15 for the single
  // pixels of the 4:4:4 conversions.
  const int32_t r0 = (p >> 8) & 0xF8, g0 = (p >> 3) & 0xFC, b0 = (p << 3) & 0xF8;
  const int32_t r1 = (q >> 8) & 0xF8, g1 = (q >> 3) & 0xFC, b1 = (q << 3) & 0xF8;
  g[o->y0] = kvx_qnl_yuvA_y(r0, g0, b0);
  g[o->y1] = kvx_qnl_yuvA_y(r1, g1, b1);
  g[o->u] = kvx_qnl_yuvA_u(r0 + r1, g0 + g1, b0 + b1, 16);
  g[o->v] = kvx_qnl_yuvA_v(r0 + r1, g0 + g1, b0 + b1, 16);
}

}  // namespace

// The all-zero result doubles as the mark of an unknown code: both real orders hold red and blue
// at different positions.
ImageRgbOrder kvx_qnl_ImageRgb888_getOrder(ImageFormat code) {
  if (code == KVX_QNL_FORMAT_RGB888) return ImageRgbOrder{0, 1, 2};
  if (code == KVX_QNL_FORMAT_BGR888) return ImageRgbOrder{2, 1, 0};
  return ImageRgbOrder{0, 0, 0};
}

// ---- fills ----------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageFloat_clear(Image* img, float value) {
  uint32_t bits;
  // Copies the bit pattern without any numeric conversion, so negative zero and NaN payloads
  // survive; 1.0f is stored as the bytes 00 00 80 3F.
  __builtin_memcpy(&bits, &value, sizeof(bits));
  uint8_t px[4];
  kvx_qnl_conv_store32(px, bits);
  return kvx_qnl_conv_clearPattern(img, px, 4);
}

KVX_API KvxResult kvx_qnl_ImageInt16_clear(Image* img, int32_t value) {
  uint8_t px[2];
  // The cast keeps the two's complement bits and the store drops the upper half: -2 gives FE FF,
  // and 70000 (0x11170) is stored as 0x1170.
  kvx_qnl_conv_store16(px, (uint32_t)value);
  return kvx_qnl_conv_clearPattern(img, px, 2);
}

KVX_API KvxResult kvx_qnl_ImageInt32_clear(Image* img, int32_t value) {
  uint8_t px[4];
  kvx_qnl_conv_store32(px, (uint32_t)value);
  return kvx_qnl_conv_clearPattern(img, px, 4);
}

KVX_API KvxResult kvx_qnl_ImageRgb565_clear(Image* img, uint32_t value) {
  uint8_t px[2];
  kvx_qnl_conv_store16(px, value);
  return kvx_qnl_conv_clearPattern(img, px, 2);
}

KVX_API KvxResult kvx_qnl_ImageRgb161616_clear(Image* img, uint32_t c0, uint32_t c1, uint32_t c2) {
  uint8_t px[6];
  kvx_qnl_conv_store16(px, c0);
  kvx_qnl_conv_store16(px + 2, c1);
  kvx_qnl_conv_store16(px + 4, c2);
  return kvx_qnl_conv_clearPattern(img, px, 6);
}

KVX_API KvxResult kvx_qnl_ImageRgb888_clear(Image* img, uint8_t r, uint8_t g, uint8_t b) {
  // In turn, as the positions say: for a code other than RGB888 or BGR888 all three go to
  // byte 0, which keeps b, and bytes 1 and 2 are left alone.
  const ImageRgbOrder o = kvx_qnl_ImageRgb888_getOrder(img->format);
  // Equal positions arise only for the unknown codes. This branch bypasses
  // kvx_qnl_conv_clearPattern, whose 3-byte pattern would overwrite bytes 1 and 2, so it has to
  // repeat the empty-image and row-width checks itself.
  if (o.r == o.b) {
    if (img->width < 1 || img->height < 1) return KVX_QNL_OK;
    if (!kvx_qnl_conv_rowsHoldSamples(img, 3)) return KVX_QNL_ERROR_UNSUPPORTED;
    for (int32_t y = 0; y < img->height; ++y) {
      uint8_t* d = rowOf(img, y);
      for (int32_t x = 0; x < img->width; ++x, d += 3) d[0] = b;
    }
    return KVX_QNL_OK;
  }
  uint8_t px[3];
  px[o.r] = r;
  px[o.g] = g;
  px[o.b] = b;
  return kvx_qnl_conv_clearPattern(img, px, 3);
}

KVX_API KvxResult kvx_qnl_ImageRgb888_getRgbIndex(const Image* img, uint32_t* r, uint32_t* g,
                                                  uint32_t* b) {
  if (img == nullptr || r == nullptr || g == nullptr || b == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  const ImageRgbOrder o = kvx_qnl_ImageRgb888_getOrder(img->format);
  *r = o.r;
  *g = o.g;
  *b = o.b;
  // The code is tested again because a red position of 0 is shared by RGB888 and the unknown
  // codes.
  const bool known = img->format == KVX_QNL_FORMAT_RGB888 || img->format == KVX_QNL_FORMAT_BGR888;
  return known ? KVX_QNL_OK : KVX_QNL_ERROR_UNSUPPORTED;
}

// ---- conversions ----------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageRgb565_toRgb888(Image* dst, const Image* src) {
  const RgbPixelOut o = kvx_qnl_conv_rgb888Out();
  convertPixels<3, 2>(dst, src, extentOf(nullptr, dst),
                      [&o](uint8_t* d, const uint8_t* s) { putRgb565(d, o, s); });
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageRgb565_toUint8888(Image* dst, const Image* src) {
  RgbPixelOut o;
  if (!kvx_qnl_conv_uint8888Out(dst->format, &o)) return KVX_QNL_ERROR_UNSUPPORTED;
  const Extent e{0, 0, dst->width, src->height};
  convertPixels<4, 2>(dst, src, e, [&o](uint8_t* d, const uint8_t* s) { putRgb565(d, o, s); });
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageRgb565_toYuv422Interleaved(Image* dst, const Image* src,
                                                          const Rectangle* rect) {
  const ImageYuv422Order* o = kvx_qnl_ImageFormat_getYuv422Order(dst->format);
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  const bool whole = rect == nullptr;
  Extent e = extentOf(rect, src);
  // An odd width is cut to even here so that the pair loop leaves the last pixel to lastAlone:
  // width 5 gives right = 4, two pairs, then one group for pixel 4, 12 bytes in all. Width 1 gives
  // no pairs and just that group.
  if (whole) e.right &= ~1;
  if (e.top >= e.bottom) return KVX_QNL_OK;
  // The whole image of odd width ends each row with the group of its last pixel paired with
  // itself, so that rows fill the minimum pitch with every pixel's own luma.
  const bool lastAlone = whole && (src->width & 1) != 0;
  // Widened to 64 bits because right - left + 1 may not fit in 32. An odd rectangle rounds up:
  // columns 1 to 3 (right = 4) make two groups.
  const int64_t pairs = e.left < e.right ? ((int64_t)e.right - e.left + 1) / 2 : 0;
  for (int32_t y = e.top; y < e.bottom; ++y) {
    const uint8_t* s = rowOf(src, y);
    // Output rows count from 0 and start at byte 0, unlike convertPixels, which keeps the
    // rectangle's position.
    uint8_t* g = kvx_qnl_conv_row(dst->p0, dst->pitch0, y - e.top);
    for (int64_t j = 0; j < pairs; ++j, g += 4) {
      const int32_t x = (int32_t)(e.left + 2 * j);
      const uint8_t* a = s + 2 * (ptrdiff_t)x;
      // The second pixel is bounded by the source's width, not the rectangle's edge: an odd
      // rectangle's last pixel pairs with its right neighbour outside the rectangle, or with
      // itself in the last column.
      group565(g, o, kvx_qnl_conv_load16(a), kvx_qnl_conv_load16(x + 1 < src->width ? a + 2 : a));
    }
    // After the pair loop g already points at the next free group.
    if (lastAlone) {
      const uint32_t p = kvx_qnl_conv_load16(s + 2 * (ptrdiff_t)(src->width - 1));
      group565(g, o, p, p);
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageRgb161616_toRgb888(Image* dst, const Image* src) {
  convertPixels<3, 6>(dst, src, extentOf(nullptr, dst), [](uint8_t* d, const uint8_t* s) {
    // Keeps the high byte without rounding, so 0x12FF becomes 0x12. This exactly undoes
    // kvx_qnl_ImageRgb888_toRgb161616, which stores 255 as 65280.
    for (int k = 0; k < 3; ++k) d[k] = (uint8_t)(kvx_qnl_conv_load16(s + 2 * k) >> 8);
  });
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toRgb161616(Image* dst, const Image* src) {
  convertPixels<6, 3>(dst, src, extentOf(nullptr, dst), [](uint8_t* d, const uint8_t* s) {
    for (int k = 0; k < 3; ++k) kvx_qnl_conv_store16(d + 2 * k, (uint32_t)s[k] << 8);
  });
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toRgb565(Image* dst, const Image* src) {
  rgb888ToRgb565(dst, src, extentOf(nullptr, src));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toRgb565_withRect(Image* dst, const Image* src,
                                                        const Rectangle* rect) {
  rgb888ToRgb565(dst, src, extentOf(rect, src));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toUint8888(Image* dst, const Image* src) {
  // Takes the width from the destination and the height from the source, so the two images need
  // the same size for full coverage.
  return rgb888ToUint8888(dst, src, Extent{0, 0, dst->width, src->height});
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toUint8888_withRect(Image* dst, const Image* src,
                                                          const Rectangle* rect) {
  return rgb888ToUint8888(dst, src, extentOf(rect, src));
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toBayer8(Image* dst, const Image* src) {
  // Refused before the call, because kvx_qnl_ImageBayer_fromRgb re-initialises the destination.
  if (!kvx_qnl_Image_isBayer8(dst->format)) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_ImageBayer_fromRgb(dst, src, kvx_qnl_ImageRgb888_getOrder(src->format), 0);
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toBayer16(Image* dst, const Image* src) {
  if (!kvx_qnl_Image_isBayer16(dst->format)) return KVX_QNL_ERROR_ARGUMENT;
  // 16-bit samples: the byte in the top half, as the 16-bit demosaic reads them back.
  return kvx_qnl_ImageBayer_fromRgb(dst, src, kvx_qnl_ImageRgb888_getOrder(src->format), 8);
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv444Interleaved(Image* dst, const Image* src) {
  const ImageYuv444Order* o = kvx_qnl_ImageFormat_getYuv444Order(dst->format);
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  // Unlike the planar form, this honours the source's order, so BGR888 is read with red at byte 2.
  const ImageRgbOrder c = kvx_qnl_ImageRgb888_getOrder(src->format);
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = rowOf(src, y);
    uint8_t* d = rowOf(dst, y);
    for (int32_t x = 0; x < src->width; ++x, s += 3, d += 3) {
      const int32_t r = s[c.r], g = s[c.g], b = s[c.b];
      d[o->y] = kvx_qnl_yuvA_y(r, g, b);
      d[o->u] = kvx_qnl_yuvA_u(r, g, b, 15);
      d[o->v] = kvx_qnl_yuvA_v(r, g, b, 15);
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv444Planar(Image* dst, const Image* src) {
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = rowOf(src, y);
    uint8_t* py = rowOf(dst, y);
    // Chroma is not subsampled: U and V take one byte per pixel, indexed by the same x as luma,
    // and each plane steps by its own pitch.
    uint8_t* pu = kvx_qnl_conv_row(dst->p1, dst->pitch1, y);
    uint8_t* pv = kvx_qnl_conv_row(dst->p2, dst->pitch2, y);
    for (int32_t x = 0; x < src->width; ++x, s += 3) {
      py[x] = kvx_qnl_yuvA_y(s[0], s[1], s[2]);
      pu[x] = kvx_qnl_yuvA_u(s[0], s[1], s[2], 15);
      pv[x] = kvx_qnl_yuvA_v(s[0], s[1], s[2], 15);
    }
  }
  return KVX_QNL_OK;
}

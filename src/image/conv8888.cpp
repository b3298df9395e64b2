/*
 * Turns 8888 images into RGB888, RGB565 and YUV layouts, converts between 8- and 16-bit samples,
 * and fills images with a repeated pixel pattern. The conversions walk rows by each image's own
 * pitch, and the 8888 ones look up the channel positions once per call through orderOf. The planar
 * and semiplanar 4:2:2 and 4:2:0 outputs share one path: toYuv picks the chroma target for a row
 * through chromaRow, and yuvRow writes luma and chroma in pixel pairs. The fills build one
 * sample's bytes and leave the writing and the checks to kvx_qnl_conv_clearPattern. Sizes and
 * planes are taken as given, so callers must have matched them beforehand.
 */
#include "image/conv8888.h"

#include "image/convutil.h"
#include "image/rgb2yuv.h"

namespace {

// Fallback for codes without a row in the order table, so channel lookups stay within bytes 0 to 3
// of a pixel.
const ImageUint8888Order kBgra = {0, 1, 2, 3};

// The fallback has static storage, so the returned reference stays valid after the call.
const ImageUint8888Order& orderOf(ImageFormat code) {
  const ImageUint8888Order* o = kvx_qnl_ImageFormat_getUint8888Order(code);
  return o != nullptr ? *o : kBgra;
}

inline uint8_t lumaOf(const uint8_t* p, const ImageUint8888Order& o) {
  return kvx_qnl_yuvA_y(p[o.r], p[o.g], p[o.b]);
}

// U and V of pixels p and q (q == p for a pixel on its own).
inline void chromaOf(const uint8_t* p, const uint8_t* q, const ImageUint8888Order& o,
                     uint8_t* u, uint8_t* v) {
  // A pair's sums are twice as large, so one more bit of shift averages them. With B = 255 alone,
  // a single pixel gives 16384 * 255 >> 15 = 127, and two such pixels give 16384 * 510 >> 16 = 127
  // as well. The test compares addresses, not colours.
  unsigned shift = p == q ? 15 : 16;
  int32_t r = p[o.r], g = p[o.g], b = p[o.b];
  if (p != q) {
    r += q[o.r];
    g += q[o.g];
    b += q[o.b];
  }
  *u = kvx_qnl_yuvA_u(r, g, b, shift);
  *v = kvx_qnl_yuvA_v(r, g, b, shift);
}

// Chroma sample c of a row at u[c * step] and v[c * step].
struct ChromaRow {
  uint8_t* u;
  uint8_t* v;
  int32_t step;
};

// Luma of pixels [0, w) of an 8888 row, and when `c` is given the chroma of its pairs (the
// single-pixel chroma for an odd last column).
void yuvRow(const uint8_t* s, const ImageUint8888Order& o, int32_t w, uint8_t* y,
            const ChromaRow* c) {
  // For w = 5 the loop handles pairs at x = 0 and 2 and writes chroma samples 0 and 1; column 4 is
  // left for the tail.
  int32_t x = 0;
  for (; x + 1 < w; x += 2) {
    const uint8_t* p = s + 4 * x;
    y[x] = lumaOf(p, o);
    y[x + 1] = lumaOf(p + 4, o);
    if (c) chromaOf(p, p + 4, o, c->u + (x >> 1) * c->step, c->v + (x >> 1) * c->step);
  }
  // x is even here, so this runs just for an odd width. The chroma row therefore needs room for
  // ceil(w / 2) samples.
  if (x < w) {
    const uint8_t* p = s + 4 * x;
    y[x] = lumaOf(p, o);
    if (c) chromaOf(p, p, o, c->u + (x >> 1) * c->step, c->v + (x >> 1) * c->step);
  }
}

// kPlanar puts U in plane 1 and V in plane 2; the other two interleave both in plane 1, named by
// which comes first.
enum class Chroma { kPlanar, kUv, kVu };

ChromaRow chromaRow(Image* dst, Chroma kind, int32_t r) {
  if (kind == Chroma::kPlanar)
    return ChromaRow{kvx_qnl_conv_row(dst->p1, dst->pitch1, r),
                     kvx_qnl_conv_row(dst->p2, dst->pitch2, r), 1};
  // Both interleaved orders step by 2 and differ only in which pointer starts one byte later, so
  // yuvRow needs no case for them.
  uint8_t* c = kvx_qnl_conv_row(dst->p1, dst->pitch1, r);
  return kind == Chroma::kUv ? ChromaRow{c, c + 1, 2} : ChromaRow{c + 1, c, 2};
}

// 4:2:2 (subsampledRows false: width from dst, rows from src) or 4:2:0 (true: src's size,
// chroma from the even rows).
KvxResult toYuv(Image* dst, const Image* src, Chroma kind, bool subsampledRows) {
  const ImageUint8888Order& o = orderOf(src->format);
  int32_t w = subsampledRows ? src->width : dst->width;
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* l = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    // Odd rows give luma only: chroma is taken from the even row, not averaged over two rows. A
    // height of 5 uses rows 0, 2 and 4 for chroma rows 0, 1 and 2, so the chroma planes need
    // ceil(height / 2) rows.
    if (subsampledRows && (y & 1)) {
      yuvRow(s, o, w, l, nullptr);
      continue;
    }
    ChromaRow c = chromaRow(dst, kind, subsampledRows ? y >> 1 : y);
    yuvRow(s, o, w, l, &c);
  }
  return KVX_QNL_OK;
}

}  // namespace

// ---- fills -----------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageUint8_clear(Image* img, uint32_t value) {
  const uint8_t s[1] = {(uint8_t)value};
  return kvx_qnl_conv_clearPattern(img, s, 1);
}

KVX_API KvxResult kvx_qnl_ImageUint16_clear(Image* img, uint32_t value) {
  // The low byte goes first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12. Bits
  // above the low 16 are dropped.
  const uint8_t s[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
  return kvx_qnl_conv_clearPattern(img, s, 2);
}

KVX_API KvxResult kvx_qnl_ImageUint88_clear(Image* img, uint32_t a, uint32_t b) {
  const uint8_t s[2] = {(uint8_t)a, (uint8_t)b};
  return kvx_qnl_conv_clearPattern(img, s, 2);
}

KVX_API KvxResult kvx_qnl_ImageUint1616_clear(Image* img, uint32_t a, uint32_t b) {
  const uint8_t s[4] = {(uint8_t)a, (uint8_t)(a >> 8), (uint8_t)b, (uint8_t)(b >> 8)};
  return kvx_qnl_conv_clearPattern(img, s, 4);
}

KVX_API KvxResult kvx_qnl_ImageUint8888_clear(Image* img, uint32_t b, uint32_t g, uint32_t r,
                                              uint32_t a) {
  const ImageUint8888Order& o = orderOf(img->format);
  // Left uninitialised because the four positions of an order are distinct, so the assignments
  // below set every byte.
  uint8_t s[4];
  s[o.b] = (uint8_t)b;
  s[o.g] = (uint8_t)g;
  s[o.r] = (uint8_t)r;
  s[o.a] = (uint8_t)a;
  return kvx_qnl_conv_clearPattern(img, s, 4);
}

// ---- sample depth and RGB ----------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageUint16_toUint8(Image* dst, const Image* src) {
  for (int32_t y = 0; y < dst->height; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    // Samples are stored low byte first, so the odd byte is the high one. The low byte is cut off
    // without rounding: 0x12FF becomes 0x12.
    for (int32_t x = 0; x < dst->width; ++x) d[x] = s[2 * x + 1];
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageUint8_toUint16(Image* dst, const Image* src) {
  for (int32_t y = 0; y < dst->height; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    // 0xFF becomes 0xFF00, not 0xFFFF; kvx_qnl_ImageUint16_toUint8 gives the original value back
    // exactly.
    for (int32_t x = 0; x < dst->width; ++x) kvx_qnl_conv_store16(d + 2 * x, (uint32_t)s[x] << 8);
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toRgb888(Image* dst, const Image* src) {
  const ImageUint8888Order& o = orderOf(src->format);
  for (int32_t y = 0; y < dst->height; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    // The fourth channel has no place in the output and is dropped.
    for (int32_t x = 0; x < dst->width; ++x, s += 4, d += 3) {
      d[0] = s[o.r];
      d[1] = s[o.g];
      d[2] = s[o.b];
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toRgb565(Image* dst, const Image* src) {
  const ImageUint8888Order& o = orderOf(src->format);
  for (int32_t y = 0; y < dst->height; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    // Channels are truncated to 5, 6 and 5 bits, with red in the top bits. R = 255, G = 128, B = 8
    // gives 31 << 11 | 32 << 5 | 1 = 0xFC01.
    for (int32_t x = 0; x < dst->width; ++x, s += 4, d += 2)
      kvx_qnl_conv_store16(d, ((uint32_t)(s[o.r] >> 3) << 11) | ((uint32_t)(s[o.g] >> 2) << 5) |
                                  (uint32_t)(s[o.b] >> 3));
  }
  return KVX_QNL_OK;
}

// ---- YUV -------------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv422Interleaved(Image* dst, const Image* src,
                                                            const Rectangle* rect) {
  const ImageYuv422Order* q = kvx_qnl_ImageFormat_getYuv422Order(dst->format);
  if (q == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  // The rectangle is not clipped, so it must lie inside the source, and its size must fit the
  // destination.
  Rectangle r = rect ? *rect : Rectangle{0, 0, src->width, src->height};
  if (r.top >= r.bottom || r.left >= r.right) return KVX_QNL_OK;
  const ImageUint8888Order& o = orderOf(src->format);
  // Taken in 64 bits so that the subtraction cannot overflow. A span of 5 gives 2 + 1 = 3 groups.
  int64_t span = (int64_t)r.right - r.left;
  int64_t groups = span / 2 + (span & 1);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    // Output starts at the destination's first row and byte, not at the rectangle's own position.
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y - r.top);
    for (int64_t i = 0; i < groups; ++i, d += 4) {
      int32_t x = (int32_t)(r.left + 2 * i);
      const uint8_t* p = s + 4 * (ptrdiff_t)x;
      // An odd-width rectangle's last group has no right pixel inside: its left one stands in,
      // and the pair's chroma is then that pixel's own.
      const uint8_t* pr = x + 1 < r.right ? p + 4 : p;
      d[q->y0] = lumaOf(p, o);
      d[q->y1] = lumaOf(pr, o);
      // When pr is p, chromaOf sees equal addresses and uses the single-pixel shift.
      chromaOf(p, pr, o, d + q->u, d + q->v);
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv422Planar(Image* dst, const Image* src) {
  return toYuv(dst, src, Chroma::kPlanar, false);
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv422Semiplanar(Image* dst, const Image* src) {
  return toYuv(dst, src, Chroma::kUv, false);
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toYvu422Semiplanar(Image* dst, const Image* src) {
  return toYuv(dst, src, Chroma::kVu, false);
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv420Planar(Image* dst, const Image* src) {
  return toYuv(dst, src, Chroma::kPlanar, true);
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv420Semiplanar(Image* dst, const Image* src) {
  return toYuv(dst, src, Chroma::kUv, true);
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toYvu420Semiplanar(Image* dst, const Image* src) {
  return toYuv(dst, src, Chroma::kVu, true);
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv444Interleaved(Image* dst, const Image* src) {
  const ImageYuv444Order* q = kvx_qnl_ImageFormat_getYuv444Order(dst->format);
  if (q == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  const ImageUint8888Order& o = orderOf(src->format);
  int32_t w = src->width;
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    for (int32_t x = 0; x < w; ++x, s += 4, d += 3) {
      d[q->y] = lumaOf(s, o);
      // Passing the same pixel twice selects the single-pixel formula, as 4:4:4 has one chroma
      // sample per pixel.
      chromaOf(s, s, o, d + q->u, d + q->v);
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageUint8888_toYuv444Planar(Image* dst, const Image* src) {
  const ImageUint8888Order& o = orderOf(src->format);
  int32_t w = src->width;
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* py = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    // The three planes are each stepped by their own pitch, so they may be padded differently.
    uint8_t* pu = kvx_qnl_conv_row(dst->p1, dst->pitch1, y);
    uint8_t* pv = kvx_qnl_conv_row(dst->p2, dst->pitch2, y);
    for (int32_t x = 0; x < w; ++x, s += 4) {
      py[x] = lumaOf(s, o);
      chromaOf(s, s, o, pu + x, pv + x);
    }
  }
  return KVX_QNL_OK;
}

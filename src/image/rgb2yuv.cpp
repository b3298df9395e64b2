/*
 * Turns 3-byte RGB pixels into YUV with chroma shared between neighbouring pixels. The exported
 * functions only choose a chroma layout and forward to one of three bodies: interleaved 4:2:2,
 * separate-plane 4:2:2, or 4:2:0. Both 4:2:2 bodies use the 15-bit formula A on channel sums,
 * while 4:2:0 uses the 8-bit formula B on rounded channel means. In the 4:2:0 body a NEON loop
 * takes the leading 16-column blocks of each row pair and returns the column where the per-pixel
 * code carries on, so the two must agree byte for byte.
 */
#include "image/rgb2yuv.h"

#include <stddef.h>

#include "base/neon.h"
#include "image/convrgb.h"
#include "image/imageformat.h"

namespace {

inline const uint8_t* rowOf(const Image* img, int32_t y) {
  return kvx_qnl_conv_row(img->p0, img->pitch0, y);
}

Rectangle wholeOf(const Image* src) { return Rectangle{0, 0, src->width, src->height}; }

// Row pointers of a planar or semi-planar destination: luma, U and V, with the byte step
// between the chroma samples of neighbouring pixel pairs.
struct ChromaRow {
  uint8_t* u;
  uint8_t* v;
  // 1 when U and V have rows of their own, 2 when they alternate in one row; sample i lies at u[i
  // * step] and v[i * step] in either case.
  int32_t step;
};

// The row counts chroma rows, not luma rows: the 4:2:2 body passes y itself and the 4:2:0 body
// passes y >> 1. Only the planar layout touches p2; the semi-planar ones derive both pointers from
// p1, one byte apart.
ChromaRow chromaRow(const Image* dst, int32_t row, ImageChromaLayout layout) {
  uint8_t* p1 = kvx_qnl_conv_row(dst->p1, dst->pitch1, row);
  switch (layout) {
    case kChromaPlanar:
      return ChromaRow{p1, kvx_qnl_conv_row(dst->p2, dst->pitch2, row), 1};
    case kChromaSemiUV:
      return ChromaRow{p1, p1 + 1, 2};
    case kChromaSemiVU:
    default:
      return ChromaRow{p1 + 1, p1, 2};
  }
}

// ---- 4:2:2 interleaved --------------------------------------------------------------------

KvxResult toYuv422Interleaved(Image* dst, const Image* src, const Rectangle* rect) {
  const ImageYuv422Order* o = kvx_qnl_ImageFormat_getYuv422Order(dst->format);
  // The destination format is settled before the first write, so a refusal leaves the destination
  // as it was.
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  const ImageRgbOrder c = kvx_qnl_ImageRgb888_getOrder(src->format);
  const Rectangle r = rect != nullptr ? *rect : wholeOf(src);
  if (r.top >= r.bottom || r.left >= r.right) return KVX_QNL_OK;
  // Counted loops: x + 2 never steps past right, whatever the rectangle.
  const int64_t pairs = ((int64_t)r.right - r.left + 1) / 2;
  // An odd width rounds up to one more pair: left 3 and right 8 give (5 + 1) / 2 = 3 pairs,
  // starting at columns 3, 5 and 7. The pairs follow the rectangle's left edge, which is not
  // rounded to even here.
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* s = rowOf(src, y);
    // Output rows count from the rectangle's top, so the result starts at the destination's first
    // byte wherever the rectangle lies in the source.
    uint8_t* g = kvx_qnl_conv_row(dst->p0, dst->pitch0, y - r.top);
    for (int64_t j = 0; j < pairs; ++j, g += 4) {
      const int32_t x = (int32_t)(r.left + 2 * j);
      const uint8_t* a = s + 3 * (ptrdiff_t)x;
      // The pixel right of an odd-width rectangle stands in for the missing one, unless it lies
      // outside the source; then the last pixel pairs with itself.
      const uint8_t* b = x + 1 < src->width ? a + 3 : a;
      const int32_t r0 = a[c.r], g0 = a[c.g], b0 = a[c.b];
      const int32_t r1 = b[c.r], g1 = b[c.g], b1 = b[c.b];
      g[o->y0] = kvx_qnl_yuvA_y(r0, g0, b0);
      g[o->y1] = kvx_qnl_yuvA_y(r1, g1, b1);
      // The channel sums of two pixels are twice their mean, and shift 16 instead of 15 takes that
      // factor out again. For two pure blue pixels the sum is 510, 16384 * 510 >> 16 is 127, and U
      // becomes 255.
      g[o->u] = kvx_qnl_yuvA_u(r0 + r1, g0 + g1, b0 + b1, 16);
      g[o->v] = kvx_qnl_yuvA_v(r0 + r1, g0 + g1, b0 + b1, 16);
    }
  }
  return KVX_QNL_OK;
}

// ---- 4:2:2 planar and semi-planar -----------------------------------------------------------

KvxResult toYuv422(Image* dst, const Image* src, Rectangle* rect, ImageChromaLayout layout) {
  Rectangle whole = wholeOf(src);
  if (rect == nullptr) rect = &whole;
  // Starting on an even column makes every chroma sample cover both of its pixels. The rounding is
  // written through the pointer, so a caller's rectangle shows afterwards what was really
  // converted.
  rect->left &= ~1;
  // An odd right edge survives only at the destination's width, where the last column has no
  // partner. With a width of 7, right 7 stays but right 5 becomes 4, since writing column 4 alone
  // would set a chroma sample that column 5 shares.
  if (rect->right != dst->width) rect->right &= ~1;
  const int32_t left = rect->left, right = rect->right;
  // Rounding can empty a narrow rectangle, for example 4..5 inside a wider image; that counts as
  // success with nothing written.
  if (rect->top >= rect->bottom || left >= right) return KVX_QNL_OK;
  for (int32_t y = rect->top; y < rect->bottom; ++y) {
    const uint8_t* s = rowOf(src, y);
    // Unlike the interleaved body, this one addresses the destination with the source's own y and
    // x, so pixels keep their position.
    uint8_t* yr = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    const ChromaRow cr = chromaRow(dst, y, layout);
    int32_t x = left;
    // Stopping at right - 1 keeps the second pixel of the pair inside the rectangle and leaves x
    // on the last column when right is odd.
    for (; x < right - 1; x += 2) {
      const uint8_t* a = s + 3 * (ptrdiff_t)x;
      yr[x] = kvx_qnl_yuvA_y(a[0], a[1], a[2]);
      yr[x + 1] = kvx_qnl_yuvA_y(a[3], a[4], a[5]);
      const int32_t rs = a[0] + a[3], gs = a[1] + a[4], bs = a[2] + a[5];
      // Pair number times step: column 6 is pair 3, which is byte 3 in a planar row and byte 6 in
      // a semi-planar one.
      const ptrdiff_t k = (ptrdiff_t)(x >> 1) * cr.step;
      cr.u[k] = kvx_qnl_yuvA_u(rs, gs, bs, 16);
      cr.v[k] = kvx_qnl_yuvA_v(rs, gs, bs, 16);
    }
    if (x < right) {  // odd right edge, which is the destination's width
      const uint8_t* a = s + 3 * (ptrdiff_t)x;
      yr[x] = kvx_qnl_yuvA_y(a[0], a[1], a[2]);
      const ptrdiff_t k = (ptrdiff_t)(x >> 1) * cr.step;
      // One pixel is not a doubled sum, so shift 15 gives it the same scale that shift 16 gives a
      // pair.
      cr.u[k] = kvx_qnl_yuvA_u(a[0], a[1], a[2], 15);
      cr.v[k] = kvx_qnl_yuvA_v(a[0], a[1], a[2], 15);
    }
  }
  return KVX_QNL_OK;
}

// ---- 4:2:0 ----------------------------------------------------------------------------------

inline void storeChroma(const ChromaRow& cr, int32_t x, int32_t r, int32_t g, int32_t b) {
  const ptrdiff_t k = (ptrdiff_t)(x >> 1) * cr.step;
  cr.u[k] = kvx_qnl_yuvB_u(r, g, b);
  cr.v[k] = kvx_qnl_yuvB_v(r, g, b);
}

// Sixteen columns of two rows from x: luma of the 32 pixels and the 8 chroma samples of the
// 2x2 blocks. Returns the first column not converted.
int32_t vectorBlocks(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                     const ChromaRow& cr, int32_t x, int32_t right) {
  // These are the weights of formula B and have to change together with kvx_qnl_yuvB_y, _u and _v.
  // The luma weights sum to 256, so a weighted sum is at most 255 * 256 = 65280 and fits an
  // unsigned 16-bit lane.
  const uint8x8_t k77 = vdup_n_u8(77), k150 = vdup_n_u8(150), k29 = vdup_n_u8(29);
  const uint8x8_t k43 = vdup_n_u8(43), k85 = vdup_n_u8(85), k107 = vdup_n_u8(107),
                  k21 = vdup_n_u8(21);
  // 128 << 8, the chroma offset added before the shift. It keeps the whole chroma calculation in
  // unsigned lanes.
  const uint16x8_t k32768 = vdupq_n_u16(32768);
  for (; (int64_t)right - x >= 16; x += 16) {
    const uint8_t* a = s0 + 3 * (ptrdiff_t)x;
    const uint8_t* b = s1 + 3 * (ptrdiff_t)x;
    // 192 bytes are 64 pixels, four blocks ahead. A prefetch is only a hint, so the address may
    // run past the end of the row.
    __builtin_prefetch(a + 192);
    __builtin_prefetch(b + 192);
    const uint8x16x3_t p = vld3q_u8(a);
    const uint8x16x3_t q = vld3q_u8(b);
    for (int row = 0; row < 2; ++row) {
      const uint8x16x3_t& v = row == 0 ? p : q;
      uint16x8_t lo = vmull_u8(vget_low_u8(v.val[0]), k77);
      lo = vmlal_u8(lo, vget_low_u8(v.val[1]), k150);
      lo = vmlal_u8(lo, vget_low_u8(v.val[2]), k29);
      uint16x8_t hi = vmull_u8(vget_high_u8(v.val[0]), k77);
      hi = vmlal_u8(hi, vget_high_u8(v.val[1]), k150);
      hi = vmlal_u8(hi, vget_high_u8(v.val[2]), k29);
      // The rounding narrow adds 128 before shifting by 8, exactly as the scalar luma does.
      vst1q_u8((row == 0 ? y0 : y1) + x, vcombine_u8(vrshrn_n_u16(lo, 8), vrshrn_n_u16(hi, 8)));
    }
    // Adds horizontal neighbours in the upper row, accumulates those of the lower row, then takes
    // (sum + 2) >> 2. This is the mean the scalar loop passes to storeChroma.
    const uint8x8_t rm = vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(p.val[0]), q.val[0]), 2);
    const uint8x8_t gm = vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(p.val[1]), q.val[1]), 2);
    const uint8x8_t bm = vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(p.val[2]), q.val[2]), 2);
    const uint16x8_t us = vmlal_u8(vmull_u8(rm, k43), gm, k85);
    const uint16x8_t vs = vmlal_u8(vmull_u8(gm, k107), bm, k21);
    // The subtraction cannot go below zero: the weights in us sum to 128, so us is at most 32640
    // against a bias of 32768. At the top, bm 255 with us 0 gives 65408, which rounds to 256 and
    // saturates to 255, the same result as the scalar clamp to 127 plus 128.
    const uint8x8_t u = vqrshrn_n_u16(vqsubq_u16(vaddq_u16(vshll_n_u8(bm, 7), k32768), us), 8);
    const uint8x8_t w = vqrshrn_n_u16(vqsubq_u16(vaddq_u16(vshll_n_u8(rm, 7), k32768), vs), 8);
    if (cr.step == 1) {
      vst1_u8(cr.u + (x >> 1), u);
      vst1_u8(cr.v + (x >> 1), w);
    } else {
      uint8x8x2_t uv;
      // In a semi-planar row the lower of the two pointers is the start of the interleaved bytes,
      // so comparing them recovers the U/V order without passing the layout in. Offset x is right
      // because (x >> 1) * 2 equals x for even x.
      const bool uFirst = cr.u < cr.v;
      uv.val[0] = uFirst ? u : w;
      uv.val[1] = uFirst ? w : u;
      vst2_u8((uFirst ? cr.u : cr.v) + x, uv);
    }
  }
  return x;
}

}  // namespace

KvxResult kvx_qnl_ImageRgb888_convertYuv420(Image* dst, const Image* src, Rectangle* rect,
                                            ImageChromaLayout layout, bool vector) {
  Rectangle whole = wholeOf(src);
  if (rect == nullptr) rect = &whole;
  // All four edges are fitted to the 2x2 chroma grid in the caller's rectangle. An odd right or
  // bottom is kept only where it is the destination's own edge, so no chroma sample is computed
  // from part of a block that continues in the image.
  rect->left &= ~1;
  rect->top &= ~1;
  if (rect->right != dst->width) rect->right &= ~1;
  if (rect->bottom != dst->height) rect->bottom &= ~1;
  const int32_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
  if (top >= bottom || left >= right) return KVX_QNL_OK;
  // End of the complete 2x2 blocks. For a whole 7 x 5 image these are 6 and 4, leaving column 6
  // and row 4 to the edge code and giving 4 x 3 chroma samples.
  const int32_t xEnd = right & ~1, yEnd = bottom & ~1;
  int32_t y = top;
  for (; y < yEnd; y += 2) {
    const uint8_t* s0 = rowOf(src, y);
    const uint8_t* s1 = rowOf(src, y + 1);
    uint8_t* y0 = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    uint8_t* y1 = y0 + dst->pitch0;
    const ChromaRow cr = chromaRow(dst, y >> 1, layout);
    // With left 2 and right 40 the vector code converts columns 2 to 33 and returns 34. Steps of
    // 16 from an even left keep x even, which the pairwise loop below relies on.
    int32_t x = vector ? vectorBlocks(s0, s1, y0, y1, cr, left, right) : left;
    for (; x < xEnd; x += 2) {
      const uint8_t* a = s0 + 3 * (ptrdiff_t)x;
      const uint8_t* b = s1 + 3 * (ptrdiff_t)x;
      y0[x] = kvx_qnl_yuvB_y(a[0], a[1], a[2]);
      y0[x + 1] = kvx_qnl_yuvB_y(a[3], a[4], a[5]);
      y1[x] = kvx_qnl_yuvB_y(b[0], b[1], b[2]);
      y1[x + 1] = kvx_qnl_yuvB_y(b[3], b[4], b[5]);
      // Adding 2 before the shift rounds the mean of four as the vector path does; a different
      // rounding here would make the bytes depend on the image width.
      storeChroma(cr, x, (a[0] + a[3] + b[0] + b[3] + 2) >> 2, (a[1] + a[4] + b[1] + b[4] + 2) >> 2,
                  (a[2] + a[5] + b[2] + b[5] + 2) >> 2);
    }
    if (x < right) {  // odd right edge: the column's vertical pair
      const uint8_t* a = s0 + 3 * (ptrdiff_t)x;
      const uint8_t* b = s1 + 3 * (ptrdiff_t)x;
      y0[x] = kvx_qnl_yuvB_y(a[0], a[1], a[2]);
      y1[x] = kvx_qnl_yuvB_y(b[0], b[1], b[2]);
      storeChroma(cr, x, (a[0] + b[0] + 1) >> 1, (a[1] + b[1] + 1) >> 1, (a[2] + b[2] + 1) >> 1);
    }
  }
  if (y < bottom) {  // odd bottom edge: the last row alone
    const uint8_t* s = rowOf(src, y);
    uint8_t* yr = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    const ChromaRow cr = chromaRow(dst, y >> 1, layout);
    // The vector code needs two rows, so this row is converted per pixel from its left edge, and
    // its chroma averages horizontal pairs only.
    int32_t x = left;
    for (; x < xEnd; x += 2) {
      const uint8_t* a = s + 3 * (ptrdiff_t)x;
      yr[x] = kvx_qnl_yuvB_y(a[0], a[1], a[2]);
      yr[x + 1] = kvx_qnl_yuvB_y(a[3], a[4], a[5]);
      storeChroma(cr, x, (a[0] + a[3] + 1) >> 1, (a[1] + a[4] + 1) >> 1, (a[2] + a[5] + 1) >> 1);
    }
    // The corner pixel of an image odd in both directions has no neighbours to average with, so
    // its own channels give the chroma.
    if (x < right) {
      const uint8_t* a = s + 3 * (ptrdiff_t)x;
      yr[x] = kvx_qnl_yuvB_y(a[0], a[1], a[2]);
      storeChroma(cr, x, a[0], a[1], a[2]);
    }
  }
  return KVX_QNL_OK;
}

// The null rectangle makes the body use the source's full size.
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Interleaved(Image* dst, const Image* src) {
  return toYuv422Interleaved(dst, src, nullptr);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Interleaved_withRect(Image* dst, const Image* src,
                                                                   const Rectangle* rect) {
  return toYuv422Interleaved(dst, src, rect);
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Planar(Image* dst, const Image* src) {
  return toYuv422(dst, src, nullptr, kChromaPlanar);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Planar_withRect(Image* dst, const Image* src,
                                                              Rectangle* rect) {
  // The caller's rectangle goes straight to the body and comes back rounded; the form without a
  // rectangle rounds a local one instead.
  return toYuv422(dst, src, rect, kChromaPlanar);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Semiplanar(Image* dst, const Image* src) {
  return toYuv422(dst, src, nullptr, kChromaSemiUV);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv422Semiplanar_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect) {
  return toYuv422(dst, src, rect, kChromaSemiUV);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYvu422Semiplanar(Image* dst, const Image* src) {
  return toYuv422(dst, src, nullptr, kChromaSemiVU);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYvu422Semiplanar_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect) {
  return toYuv422(dst, src, rect, kChromaSemiVU);
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv420Planar(Image* dst, const Image* src) {
  // The last argument turns the vector path on; the 4:2:0 members all pass true and differ only in
  // layout and rectangle.
  return kvx_qnl_ImageRgb888_convertYuv420(dst, src, nullptr, kChromaPlanar, true);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv420Planar_withRect(Image* dst, const Image* src,
                                                              Rectangle* rect) {
  return kvx_qnl_ImageRgb888_convertYuv420(dst, src, rect, kChromaPlanar, true);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv420Semiplanar(Image* dst, const Image* src) {
  return kvx_qnl_ImageRgb888_convertYuv420(dst, src, nullptr, kChromaSemiUV, true);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv420Semiplanar_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect) {
  return kvx_qnl_ImageRgb888_convertYuv420(dst, src, rect, kChromaSemiUV, true);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYvu420Semiplanar(Image* dst, const Image* src) {
  return kvx_qnl_ImageRgb888_convertYuv420(dst, src, nullptr, kChromaSemiVU, true);
}
KVX_API KvxResult kvx_qnl_ImageRgb888_toYvu420Semiplanar_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect) {
  return kvx_qnl_ImageRgb888_convertYuv420(dst, src, rect, kChromaSemiVU, true);
}

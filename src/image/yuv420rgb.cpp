/*
 * Converts 4:2:0 YUV images to 3-byte or 4-byte RGB pixels. The exported functions choose how the
 * source stores chroma and how an output pixel is laid out, then a shared body fits the rectangle
 * to the chroma grid and walks it two luma rows at a time. For each step it gathers the row
 * pointers into one record, lets the NEON code convert blocks of 16 columns, and hands the
 * remaining columns to the scalar code. Both use the same 7-bit fixed-point formula, so the point
 * where one takes over from the other does not show.
 */
#include "image/yuv420rgb.h"

#include "base/neon.h"

namespace {

// The weights are in 1/128 units, with 64 added to round. For y 100, u 128, v 228: e is 100, red
// is 100 + (17964 >> 7) = 240, green is 100 + floor(-9036 / 128) = 29 and blue stays 100. The
// shift must floor for negative terms to match the vector's rounding shift.
inline void putYuv(uint8_t* p, const RgbPixelOut& out, int32_t y, int32_t u, int32_t v) {
  int32_t d = u - 128, e = v - 128;
  kvx_qnl_conv_putRgb(p, out, kvx_qnl_conv_clampU8(y + kvx_floorShift32(179 * e + 64, 7)),
                      kvx_qnl_conv_clampU8(y + kvx_floorShift32(-44 * d - 91 * e + 64, 7)),
                      kvx_qnl_conv_clampU8(y + kvx_floorShift32(227 * d + 64, 7)));
}

// Also rounds down for negative values: -3 & 1 is 1, so -3 becomes -4.
inline int32_t downToEven(int32_t v) { return v - (v & 1); }

// Where chroma comes from: two planes, or one plane with U first or V first.
enum class Src420 { kPlanar, kUv, kVu };

// Converts the rectangle, normalised in place; `rect` is the caller's record or a local one
// (null: the whole source, as in the whole-image forms).
KvxResult convert420(Image* dst, const Image* src, Src420 kind, const RgbPixelOut& out,
                     Rectangle* rect) {
  Rectangle whole = {0, 0, src->width, src->height};
  if (rect == nullptr) rect = &whole;
  Rectangle r = *rect;
  r.left = downToEven(r.left);
  r.top = downToEven(r.top);
  // An odd right or bottom edge is kept only when it is the destination's own edge; elsewhere the
  // last odd column or row is dropped from the conversion.
  if (r.right != dst->width) r.right = downToEven(r.right);
  if (r.bottom != dst->height) r.bottom = downToEven(r.bottom);
  *rect = r;
  // The rounded rectangle has already been stored, so the caller sees it even when nothing is left
  // to convert.
  if (r.left >= r.right || r.top >= r.bottom) return KVX_QNL_OK;
  // With bottom 7 this is 6: rows 0 to 5 go in pairs and row 6 is converted alone.
  int32_t pairsEnd = downToEven(r.bottom);
  for (int32_t y = r.top; y < r.bottom; y += 2) {
    // Both luma rows of the step use this one chroma row.
    const uint8_t* c = kvx_qnl_conv_row(src->p1, src->pitch1, kvx_floorShift32(y, 1));
    const uint8_t* u = c;
    const uint8_t* v = c + 1;
    int32_t cStep = 2;
    if (kind == Src420::kPlanar) {
      v = kvx_qnl_conv_row(src->p2, src->pitch2, kvx_floorShift32(y, 1));
      cStep = 1;
    } else if (kind == Src420::kVu) {
      u = c + 1;
      v = c;
    }
    bool pair = y < pairsEnd;
    // A lone last row gets null second-row pointers, which the scalar code tests. Forming row y +
    // 1 here would address a line outside the rectangle.
    Yuv420RgbRows rows = {kvx_qnl_conv_row(src->p0, src->pitch0, y),
                          pair ? kvx_qnl_conv_row(src->p0, src->pitch0, y + 1) : nullptr,
                          u,
                          v,
                          cStep,
                          kvx_qnl_conv_row(dst->p0, dst->pitch0, y),
                          pair ? kvx_qnl_conv_row(dst->p0, dst->pitch0, y + 1) : nullptr};
    // The NEON code reads and writes both rows without a null test, so it may run only on a full
    // pair; a lone row starts in the scalar code at the left edge.
    int32_t x = pair ? kvx_qnl_Yuv420Rgb_rowsNeon(rows, out, r.left, r.right) : r.left;
    kvx_qnl_Yuv420Rgb_rowsScalar(rows, out, x, r.right);
    // The lone row is the last one. Leaving here also keeps y += 2 from overflowing when bottom is
    // INT32_MAX.
    if (!pair) break;
  }
  return KVX_QNL_OK;
}

KvxResult convert8888(Image* dst, const Image* src, Src420 kind, Rectangle* rect) {
  RgbPixelOut out;
  // A format without a 4-byte layout is refused before the rectangle is rounded or a pixel is
  // written.
  if (!kvx_qnl_conv_uint8888Out(dst->format, &out)) return KVX_QNL_ERROR_UNSUPPORTED;
  return convert420(dst, src, kind, out, rect);
}

// R, G, B of 16 pixels (8 chroma samples) of one luma row, in pixel order.
inline uint8x16x3_t rgbOf16(uint8x8x2_t yy, int16x8_t rt, int16x8_t gt, int16x8_t bt) {
  // yy holds the even columns in val[0] and the odd ones in val[1]. Each chroma term belongs to
  // one even and one odd neighbour, so the same eight terms are added to both halves.
  int16x8_t ye = vreinterpretq_s16_u16(vmovl_u8(yy.val[0]));
  int16x8_t yo = vreinterpretq_s16_u16(vmovl_u8(yy.val[1]));
  // The narrowing saturates to 0..255, which replaces the scalar clamp, and the zip puts even and
  // odd columns back in pixel order.
  uint8x8x2_t r = vzip_u8(vqmovun_s16(vaddq_s16(ye, rt)), vqmovun_s16(vaddq_s16(yo, rt)));
  uint8x8x2_t g = vzip_u8(vqmovun_s16(vaddq_s16(ye, gt)), vqmovun_s16(vaddq_s16(yo, gt)));
  uint8x8x2_t b = vzip_u8(vqmovun_s16(vaddq_s16(ye, bt)), vqmovun_s16(vaddq_s16(yo, bt)));
  uint8x16x3_t rgb;
  rgb.val[0] = vcombine_u8(r.val[0], r.val[1]);
  rgb.val[1] = vcombine_u8(g.val[0], g.val[1]);
  rgb.val[2] = vcombine_u8(b.val[0], b.val[1]);
  return rgb;
}

inline void store16(uint8_t* d, const RgbPixelOut& out, uint8x16x3_t rgb) {
  // The 3-byte store writes R, G, B in that order and does not consult the channel positions in
  // out, which the scalar code receives too.
  if (out.bytes == 3) {
    vst3q_u8(d, rgb);
    return;
  }
  uint8x16x4_t q;
  // The channel's byte position doubles as the index of the interleaved lane, so one store serves
  // every 4-byte order; alpha is set opaque.
  q.val[out.r] = rgb.val[0];
  q.val[out.g] = rgb.val[1];
  q.val[out.b] = rgb.val[2];
  q.val[out.a] = vdupq_n_u8(255);
  vst4q_u8(d, q);
}

}  // namespace

// Columns are absolute, so it can continue wherever the vector code stopped. An x0 at or past x1
// does nothing.
void kvx_qnl_Yuv420Rgb_rowsScalar(const Yuv420RgbRows& rows, const RgbPixelOut& out, int32_t x0,
                                  int32_t x1) {
  for (int32_t x = x0; x < x1; ++x) {
    // Columns 6 and 7 both use chroma sample 3, at byte 3 with step 1 or byte 6 with step 2.
    int32_t c = kvx_floorShift32(x, 1) * rows.cStep;
    int32_t u = rows.u[c], v = rows.v[c];
    putYuv(rows.d0 + x * out.bytes, out, rows.y0[x], u, v);
    if (rows.y1 != nullptr) putYuv(rows.d1 + x * out.bytes, out, rows.y1[x], u, v);
  }
}

// Needs both rows present and an even x0, because each loaded chroma sample is spread over columns
// x and x + 1. Returns the first column not converted, which is x0 itself when fewer than 16
// columns are given.
int32_t kvx_qnl_Yuv420Rgb_rowsNeon(const Yuv420RgbRows& rows, const RgbPixelOut& out, int32_t x0,
                                   int32_t x1) {
  const uint8x8_t k128 = vdup_n_u8(128);
  // For interleaved chroma the lower pointer is the start of the pairs, and which one it is tells
  // the order. The planar branch does not use either value.
  const uint8_t* uv = rows.u < rows.v ? rows.u : rows.v;
  bool uFirst = rows.u < rows.v;
  int32_t x = x0;
  for (; x1 - x >= 16; x += 16) {
    int32_t c = x >> 1;
    __builtin_prefetch(rows.y0 + x + 128);
    __builtin_prefetch(rows.y1 + x + 128);
    uint8x8_t u8, v8;
    if (rows.cStep == 1) {
      __builtin_prefetch(rows.u + c + 112);
      __builtin_prefetch(rows.v + c + 112);
      u8 = vld1_u8(rows.u + c);
      v8 = vld1_u8(rows.v + c);
    } else {
      __builtin_prefetch(uv + 2 * c + 112);
      uint8x8x2_t p = vld2_u8(uv + 2 * c);
      u8 = uFirst ? p.val[0] : p.val[1];
      v8 = uFirst ? p.val[1] : p.val[0];
    }
    // Every term fits in 16 bits (|179 e|, |227 d|, |44 d + 91 e| below 2^15), and the rounding
    // shift adds 64 before flooring, as the scalar formula does.
    int16x8_t d = vreinterpretq_s16_u16(vsubl_u8(u8, k128));
    int16x8_t e = vreinterpretq_s16_u16(vsubl_u8(v8, k128));
    // The chroma terms are computed once and used for both rows, so each one serves the four
    // pixels of its 2x2 block.
    int16x8_t rt = vrshrq_n_s16(vmulq_n_s16(e, 179), 7);
    int16x8_t gt = vrshrq_n_s16(vmlsq_n_s16(vmulq_n_s16(d, -44), e, 91), 7);
    int16x8_t bt = vrshrq_n_s16(vmulq_n_s16(d, 227), 7);
    store16(rows.d0 + x * out.bytes, out, rgbOf16(vld2_u8(rows.y0 + x), rt, gt, bt));
    store16(rows.d1 + x * out.bytes, out, rgbOf16(vld2_u8(rows.y1 + x), rt, gt, bt));
  }
  return x;
}

// No rectangle is passed, so the body rounds a local one covering the source.
KVX_API KvxResult kvx_qnl_ImageYuv420Planar_toRgb888(Image* dst, const Image* src) {
  return convert420(dst, src, Src420::kPlanar, kvx_qnl_conv_rgb888Out(), nullptr);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Planar_toRgb888_withRect(Image* dst, const Image* src,
                                                              Rectangle* rect) {
  return convert420(dst, src, Src420::kPlanar, kvx_qnl_conv_rgb888Out(), rect);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Planar_toUint8888(Image* dst, const Image* src) {
  // The channel order is taken from the destination's format, so this form can fail where the
  // 3-byte one has no format check.
  return convert8888(dst, src, Src420::kPlanar, nullptr);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toRgb888(Image* dst, const Image* src) {
  return convert420(dst, src, Src420::kUv, kvx_qnl_conv_rgb888Out(), nullptr);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toRgb888_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect) {
  return convert420(dst, src, Src420::kUv, kvx_qnl_conv_rgb888Out(), rect);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toUint8888(Image* dst, const Image* src) {
  return convert8888(dst, src, Src420::kUv, nullptr);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toUint8888_withRect(Image* dst, const Image* src,
                                                                    Rectangle* rect) {
  return convert8888(dst, src, Src420::kUv, rect);
}

KVX_API KvxResult kvx_qnl_ImageYvu420Semiplanar_toRgb888(Image* dst, const Image* src) {
  return convert420(dst, src, Src420::kVu, kvx_qnl_conv_rgb888Out(), nullptr);
}

KVX_API KvxResult kvx_qnl_ImageYvu420Semiplanar_toRgb888_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect) {
  return convert420(dst, src, Src420::kVu, kvx_qnl_conv_rgb888Out(), rect);
}

KVX_API KvxResult kvx_qnl_ImageYvu420Semiplanar_toUint8888(Image* dst, const Image* src) {
  return convert8888(dst, src, Src420::kVu, nullptr);
}

KVX_API KvxResult kvx_qnl_ImageYvu420Semiplanar_toUint8888_withRect(Image* dst, const Image* src,
                                                                    Rectangle* rect) {
  return convert8888(dst, src, Src420::kVu, rect);
}

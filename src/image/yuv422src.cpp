/*
 * Turns 4:2:2 and 4:4:4 YUV images into RGB, fills YUV planes with constants, and repacks
 * interleaved images into semi-planar 4:2:0 or Bayer mosaics. Every 4:2:2 conversion goes through
 * convert422, which describes each source row as a Yuv422SrcRow so that one pair of kernels serves
 * all the layouts. The vector kernel takes the leading pixels where layout, output and memory
 * allow it, and the scalar kernel continues from the index it returns. The two kernels must agree
 * bit for bit, so a change to the colour arithmetic has to be made in both yuvToRgb and rgbHalf.
 * No state is kept between calls.
 */
#include "image/yuv422src.h"

#include "base/neon.h"

namespace {

// Fills Y, then chroma on `chromaRows` rows: planar U and V planes, or interleaved U, V pairs.
KvxResult clearYuv(Image* img, uint32_t y, uint32_t u, uint32_t v, bool halfRows, bool planar) {
  int32_t w = img->width, h = img->height;
  // An empty image counts as success, and none of its plane pointers is used.
  if (w < 1 || h < 1) return KVX_QNL_OK;
  kvx_qnl_conv_fillPlane(img->p0, img->pitch0, h, w, (uint8_t)y);
  // Odd sizes round up so that the last column and row still have chroma: a 5x5 image gets 3
  // samples a row, on 3 rows when halfRows is set and on 5 otherwise.
  int32_t rows = halfRows ? kvx_qnl_conv_halfUp(h) : h;
  int32_t n = kvx_qnl_conv_halfUp(w);
  if (planar) {
    kvx_qnl_conv_fillPlane(img->p1, img->pitch1, rows, n, (uint8_t)u);
    kvx_qnl_conv_fillPlane(img->p2, img->pitch2, rows, n, (uint8_t)v);
  } else {
    // The pair is always U then V, so for a plane that stores V first the caller has to exchange
    // the two values.
    const uint8_t pair[2] = {(uint8_t)u, (uint8_t)v};
    kvx_qnl_conv_fillPlanePattern(img->p1, img->pitch1, rows, n, pair, 2);
  }
  return KVX_QNL_OK;
}

// Works in 15-bit fixed point with floor shifts, so negative products round down: e = -1 gives
// -45941 >> 15 = -2, not -1. Green subtracts the floored sum of both terms, which differs from
// adding the floored negative: d = 0, e = 1 leaves G at Y, where the other form would give Y - 1.
// Example: Y = 100, U = 128, V = 228 gives R = 100 + 140 = 240, G = 100 - 71 = 29 and B = 100.
inline void yuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t* r, uint8_t* g, uint8_t* b) {
  int32_t d = u - 128, e = v - 128;
  *r = kvx_qnl_conv_clampU8(y + kvx_floorShift32(45941 * e, 15));
  *g = kvx_qnl_conv_clampU8(y - kvx_floorShift32(11272 * d + 23396 * e, 15));
  *b = kvx_qnl_conv_clampU8(y + kvx_floorShift32(58065 * d, 15));
}

inline void putYuv(uint8_t* p, const RgbPixelOut& out, int32_t y, int32_t u, int32_t v) {
  uint8_t r, g, b;
  yuvToRgb(y, u, v, &r, &g, &b);
  kvx_qnl_conv_putRgb(p, out, r, g, b);
}

// Chroma arrangement of a 4:2:2 source: packed with the luma, in two planes, or in one plane of
// pairs with U first (kUv) or V first (kVu).
enum class Src422 { kInterleaved, kPlanar, kUv, kVu };

// Builds the row description that both kernels read. The u and v pointers already include their
// channel offset, so the kernels only add multiples of cStep. Layouts with a separate luma plane
// use yStep 2 with offsets 0 and 1, which is plain pixel order: x = 5 reads byte 2 * 2 + 1 = 5.
// The order pointer is used for kInterleaved alone and may be null for the other kinds.
Yuv422SrcRow sourceRow(const Image* src, Src422 kind, const ImageYuv422Order* order, int32_t y) {
  const uint8_t* l = kvx_qnl_conv_row(src->p0, src->pitch0, y);
  if (kind == Src422::kInterleaved)
    return Yuv422SrcRow{l, 4, order->y0, order->y1, l + order->u, l + order->v, 4};
  if (kind == Src422::kPlanar)
    return Yuv422SrcRow{l, 2, 0, 1, kvx_qnl_conv_row(src->p1, src->pitch1, y),
                        kvx_qnl_conv_row(src->p2, src->pitch2, y), 1};
  const uint8_t* c = kvx_qnl_conv_row(src->p1, src->pitch1, y);
  return kind == Src422::kUv ? Yuv422SrcRow{l, 2, 0, 1, c, c + 1, 2}
                             : Yuv422SrcRow{l, 2, 0, 1, c + 1, c, 2};
}

// Half-open range test: [0, 96) and [96, 128) do not overlap. The addresses are compared as
// integers because ordering pointers into unrelated blocks has no specified result in C++.
inline bool overlaps(const void* a, int32_t na, const void* b, int32_t nb) {
  uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b;
  return pa < pb + (uint32_t)nb && pb < pa + (uint32_t)na;
}

// Whether the vector path may run on a row: its source bytes do not overlap the output row.
bool rowIsDisjoint(const Yuv422SrcRow& row, const uint8_t* d, int32_t w) {
  // Chroma bytes from one pointer: for w = 33 that is 17 in each planar plane, or 34 for
  // semi-planar pairs.
  int32_t chroma = kvx_qnl_conv_halfUp(w) * row.cStep;
  // With pairs, the lower pointer is the start of the chroma row whichever channel comes first, so
  // a single range covers both channels. Planar rows need the second plane tested as well.
  const uint8_t* c = row.u < row.v ? row.u : row.v;
  int32_t out = 3 * w;
  // The vector kernel loads 32 pixels before it stores any, while the scalar one reads and writes
  // pixel by pixel, so on overlapping memory their results could differ. Testing the current row
  // is enough, because both finish a row before the next one starts.
  return !overlaps(d, out, row.y, w) && !overlaps(d, out, c, chroma) &&
         (row.cStep == 2 || !overlaps(d, out, row.u == c ? row.v : row.u, chroma));
}

KvxResult convert422(Image* dst, const Image* src, Src422 kind, const RgbPixelOut& out) {
  const ImageYuv422Order* order = nullptr;
  if (kind == Src422::kInterleaved) {
    // The lookup comes before any write, so an unsupported interleaved format leaves the
    // destination untouched.
    order = kvx_qnl_ImageFormat_getYuv422Order(src->format);
    if (order == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  }
  // The loops are bounded by the source size alone; the destination rows must be able to hold it.
  int32_t w = src->width, h = src->height;
  if (w < 1) return KVX_QNL_OK;
  // The vector kernel stores fixed R, G, B triples and expects luma in pixel order, which rules
  // out four-byte outputs and interleaved sources.
  bool vector = out.bytes == 3 && kind != Src422::kInterleaved;
  for (int32_t y = 0; y < h; ++y) {
    Yuv422SrcRow row = sourceRow(src, kind, order, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    int32_t x = 0;
    // The scalar call below finishes whatever is left: with w = 70 the vector kernel converts
    // pixels 0 to 63 and returns 64, and the scalar one does 64 to 69. When the vector path is
    // skipped, x stays 0 and the scalar kernel does the whole row.
    if (vector && rowIsDisjoint(row, d, w)) x = kvx_qnl_Yuv422Src_rowRgb888Neon(row, d, 0, w);
    kvx_qnl_Yuv422Src_rowScalar(row, d, out, x, w);
  }
  return KVX_QNL_OK;
}

KvxResult convert422To8888(Image* dst, const Image* src, Src422 kind) {
  RgbPixelOut out;
  // The destination format is settled before the source is looked at, and out is used only once
  // this call has succeeded.
  if (!kvx_qnl_conv_uint8888Out(dst->format, &out)) return KVX_QNL_ERROR_UNSUPPORTED;
  return convert422(dst, src, kind, out);
}

// Which source byte (0, 1, 2) each site of a 2x2 Bayer cell takes, in the order (0,0), (1,0),
// (0,1), (1,1); byte 0 feeds red sites, 1 green and 2 blue.
const uint8_t kBayerSites[4][4] = {
    {0, 1, 1, 2},  // BAYER8_RGGB
    {1, 0, 2, 1},  // BAYER8_GRBG
    {1, 2, 0, 1},  // BAYER8_GBRG
    {2, 1, 1, 0},  // BAYER8_BGGR
};

}  // namespace

// ---- kernels ---------------------------------------------------------------------------------

void kvx_qnl_Yuv422Src_rowScalar(const Yuv422SrcRow& row, uint8_t* dst, const RgbPixelOut& out,
                                 int32_t x0, int32_t x1) {
  // x0 may be odd here, since the chroma index and the luma offset are both worked out afresh for
  // each pixel. With yStep and cStep 4, pixel 5 belongs to group 2: its luma is at byte 8 + y1 and
  // its chroma 8 bytes past u and v.
  for (int32_t x = x0; x < x1; ++x) {
    int32_t c = x >> 1;
    int32_t y = row.y[c * row.yStep + ((x & 1) ? row.y1 : row.y0)];
    putYuv(dst + x * out.bytes, out, y, row.u[c * row.cStep], row.v[c * row.cStep]);
  }
}

namespace {

// R, G, B of one half (8 chroma samples) for its even and odd pixels.
inline void rgbHalf(uint8x8_t u, uint8x8_t v, uint8x8_t yEven, uint8x8_t yOdd, uint8x16_t* r,
                    uint8x16_t* g, uint8x16_t* b) {
  const uint8x8_t k128 = vdup_n_u8(128);
  // The widening subtraction wraps as unsigned; reading the lanes as signed restores the range
  // -128 to 127.
  int16x8_t d = vreinterpretq_s16_u16(vsubl_u8(u, k128));
  int16x8_t e = vreinterpretq_s16_u16(vsubl_u8(v, k128));
  // Products in 32-bit lanes, floored by the narrowing shift (which keeps bits 15 to 30 of each
  // lane, exact since every term fits in 16 bits). 45941 = 32768 + 13173 and
  // 58065 = 32768 + 25297, so those terms are e + (13173 e >> 15) and d + (25297 d >> 15).
  int16x4_t dl = vget_low_s16(d), dh = vget_high_s16(d);
  int16x4_t el = vget_low_s16(e), eh = vget_high_s16(e);
  // The full factor 45941 does not fit a signed 16-bit multiplier, hence the split. Taking out a
  // whole e does not change the floor: e = 127 gives 127 + 51 = 178, the same as 45941 * 127 >>
  // 15.
  int16x8_t rt = vaddq_s16(e, vcombine_s16(vshrn_n_s32(vmull_n_s16(el, 13173), 15),
                                           vshrn_n_s32(vmull_n_s16(eh, 13173), 15)));
  int16x8_t bt = vaddq_s16(d, vcombine_s16(vshrn_n_s32(vmull_n_s16(dl, 25297), 15),
                                           vshrn_n_s32(vmull_n_s16(dh, 25297), 15)));
  // Both green products are added in 32 bits before the one shift. Shifting them separately would
  // floor twice and could differ from yuvToRgb by one.
  int16x8_t gt = vcombine_s16(vshrn_n_s32(vmlal_n_s16(vmull_n_s16(dl, 11272), el, 23396), 15),
                              vshrn_n_s32(vmlal_n_s16(vmull_n_s16(dh, 11272), eh, 23396), 15));
  int16x8_t ye = vreinterpretq_s16_u16(vmovl_u8(yEven));
  int16x8_t yo = vreinterpretq_s16_u16(vmovl_u8(yOdd));
  // The saturating narrow to unsigned does the clamp to 0..255. The zip then puts even and odd
  // pixels back in order, so 8 chroma samples yield 16 consecutive pixels.
  uint8x8x2_t rz = vzip_u8(vqmovun_s16(vaddq_s16(ye, rt)), vqmovun_s16(vaddq_s16(yo, rt)));
  uint8x8x2_t gz = vzip_u8(vqmovun_s16(vsubq_s16(ye, gt)), vqmovun_s16(vsubq_s16(yo, gt)));
  uint8x8x2_t bz = vzip_u8(vqmovun_s16(vaddq_s16(ye, bt)), vqmovun_s16(vaddq_s16(yo, bt)));
  *r = vcombine_u8(rz.val[0], rz.val[1]);
  *g = vcombine_u8(gz.val[0], gz.val[1]);
  *b = vcombine_u8(bz.val[0], bz.val[1]);
}

}  // namespace

int32_t kvx_qnl_Yuv422Src_rowRgb888Neon(const Yuv422SrcRow& row, uint8_t* dst, int32_t x0,
                                        int32_t x1) {
  int32_t x = x0;
  // Only the semi-planar branch loads through uv. Starting at the lower pointer keeps the 32-byte
  // load on whole pairs; starting at u in a V-first row would shift it by one byte.
  const uint8_t* uv = row.u < row.v ? row.u : row.v;
  bool uFirst = row.u < row.v;
  // A step runs only if all 32 pixels lie below x1, so it never stores past 3 * x1. An even x0 is
  // required, as each load pairs its first luma byte with the start of a chroma sample.
  for (; x1 - x >= 32; x += 32) {
    int32_t c = x >> 1;
    // The de-interleaving load puts even pixels in val[0] and odd ones in val[1], matching the two
    // luma inputs of rgbHalf.
    uint8x16x2_t yy = vld2q_u8(row.y + x);
    uint8x16_t u, v;
    if (row.cStep == 1) {
      u = vld1q_u8(row.u + c);
      v = vld1q_u8(row.v + c);
    } else {
      uint8x16x2_t p = vld2q_u8(uv + 2 * c);
      u = uFirst ? p.val[0] : p.val[1];
      v = uFirst ? p.val[1] : p.val[0];
    }
    uint8x16x3_t lo, hi;
    rgbHalf(vget_low_u8(u), vget_low_u8(v), vget_low_u8(yy.val[0]), vget_low_u8(yy.val[1]),
            &lo.val[0], &lo.val[1], &lo.val[2]);
    rgbHalf(vget_high_u8(u), vget_high_u8(v), vget_high_u8(yy.val[0]), vget_high_u8(yy.val[1]),
            &hi.val[0], &hi.val[1], &hi.val[2]);
    vst3q_u8(dst + 3 * x, lo);
    // Each store writes 16 pixels of 3 bytes, so the upper half starts 48 bytes further on.
    vst3q_u8(dst + 3 * x + 48, hi);
  }
  return x;
}

// ---- fills -----------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageYuv420Planar_clear(Image* img, uint32_t y, uint32_t u, uint32_t v) {
  return clearYuv(img, y, u, v, true, true);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_clear(Image* img, uint32_t y, uint32_t u,
                                                      uint32_t v) {
  return clearYuv(img, y, u, v, true, false);
}

KVX_API KvxResult kvx_qnl_ImageYuv422Planar_clear(Image* img, uint32_t y, uint32_t u, uint32_t v) {
  return clearYuv(img, y, u, v, false, true);
}

KVX_API KvxResult kvx_qnl_ImageYuv422Semiplanar_clear(Image* img, uint32_t y, uint32_t u,
                                                      uint32_t v) {
  return clearYuv(img, y, u, v, false, false);
}

KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_clear_sub(Image* img, uint32_t b0, uint32_t b1,
                                                           uint32_t b2, uint32_t b3) {
  if (img->width < 1 || img->height < 1) return KVX_QNL_OK;
  const uint8_t group[4] = {(uint8_t)b0, (uint8_t)b1, (uint8_t)b2, (uint8_t)b3};
  // The group is written as given, without regard to the image's format, so the caller arranges
  // the bytes. An odd width still gets a whole last group: width 5 writes 3 groups, 12 bytes a
  // row.
  kvx_qnl_conv_fillPlanePattern(img->p0, img->pitch0, img->height, kvx_qnl_conv_halfUp(img->width), group, 4);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_clear_sub(Image* img, uint32_t b0, uint32_t b1,
                                                           uint32_t b2) {
  if (img->width < 1 || img->height < 1) return KVX_QNL_OK;
  const uint8_t triple[3] = {(uint8_t)b0, (uint8_t)b1, (uint8_t)b2};
  kvx_qnl_conv_fillPlanePattern(img->p0, img->pitch0, img->height, img->width, triple, 3);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageYuv444Planar_clear(Image* img, uint32_t y, uint32_t u, uint32_t v) {
  int32_t w = img->width, h = img->height;
  if (w < 1 || h < 1) return KVX_QNL_OK;
  kvx_qnl_conv_fillPlane(img->p0, img->pitch0, h, w, (uint8_t)y);
  kvx_qnl_conv_fillPlane(img->p1, img->pitch1, h, w, (uint8_t)u);
  kvx_qnl_conv_fillPlane(img->p2, img->pitch2, h, w, (uint8_t)v);
  return KVX_QNL_OK;
}

// ---- channel positions -------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_getYuvIndex(uint32_t* y0, uint32_t* y1,
                                                             uint32_t* u, uint32_t* v,
                                                             ImageFormat format) {
  const ImageYuv422Order* o = kvx_qnl_ImageFormat_getYuv422Order(format);
  // The format is judged before the pointers, so an unsupported code gives
  // KVX_QNL_ERROR_UNSUPPORTED even when an output is null.
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  // All outputs are tested before the first store, so a failure never leaves some of them written.
  if (y0 == nullptr || y1 == nullptr || u == nullptr || v == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *y0 = o->y0;
  *y1 = o->y1;
  *u = o->u;
  *v = o->v;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_getYuvIndex(uint32_t* y, uint32_t* u,
                                                             uint32_t* v, ImageFormat format) {
  const ImageYuv444Order* o = kvx_qnl_ImageFormat_getYuv444Order(format);
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  if (y == nullptr || u == nullptr || v == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *y = o->y;
  *u = o->u;
  *v = o->v;
  return KVX_QNL_OK;
}

// ---- conversions -------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_toRgb888(Image* dst, const Image* src) {
  return convert422(dst, src, Src422::kInterleaved, kvx_qnl_conv_rgb888Out());
}

KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_toUint8888(Image* dst, const Image* src) {
  return convert422To8888(dst, src, Src422::kInterleaved);
}

KVX_API KvxResult kvx_qnl_ImageYuv422Planar_toRgb888(Image* dst, const Image* src) {
  return convert422(dst, src, Src422::kPlanar, kvx_qnl_conv_rgb888Out());
}

KVX_API KvxResult kvx_qnl_ImageYuv422Planar_toUint8888(Image* dst, const Image* src) {
  return convert422To8888(dst, src, Src422::kPlanar);
}

KVX_API KvxResult kvx_qnl_ImageYuv422Semiplanar_toRgb888(Image* dst, const Image* src) {
  return convert422(dst, src, Src422::kUv, kvx_qnl_conv_rgb888Out());
}

KVX_API KvxResult kvx_qnl_ImageYuv422Semiplanar_toUint8888(Image* dst, const Image* src) {
  return convert422To8888(dst, src, Src422::kUv);
}

KVX_API KvxResult kvx_qnl_ImageYvu422Semiplanar_toRgb888(Image* dst, const Image* src) {
  return convert422(dst, src, Src422::kVu, kvx_qnl_conv_rgb888Out());
}

KVX_API KvxResult kvx_qnl_ImageYvu422Semiplanar_toUint8888(Image* dst, const Image* src) {
  return convert422To8888(dst, src, Src422::kVu);
}

KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_toRgb888(Image* dst, const Image* src) {
  return kvx_qnl_ImageYuv444Interleaved_toRgb888_withRect(dst, src, nullptr);
}

KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_toRgb888_withRect(Image* dst, const Image* src,
                                                                   const Rectangle* rect) {
  const ImageYuv444Order* o = kvx_qnl_ImageFormat_getYuv444Order(src->format);
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  // Sizes are widened to 64 bits because products such as rw * sw and sh0 * j can exceed 32 bits.
  const int64_t sw0 = src->width, sh0 = src->height;
  const Rectangle r = rect ? *rect : Rectangle{0, 0, src->width, src->height};
  // The destination is the source at the scale sw / W by sh / H; an empty one has no scale.
  const int64_t sw = dst->width, sh = dst->height;
  // This test precedes the empty-rectangle one, so an empty destination fails even when there
  // would be nothing to convert.
  if (sw < 1 || sh < 1) return KVX_QNL_ERROR_FAILED;
  if (r.bottom <= r.top || r.right <= r.left || sw0 < 1 || sh0 < 1) return KVX_QNL_OK;
  // The rectangle at that scale, from the destination's origin: destination pixel (i, j) is
  // source pixel (left + W i / sw, top + H j / sh), for as many pixels as the rectangle covers
  // there (ceil(w sw / W) by ceil(h sh / H)), within the destination.
  const int64_t rw = (int64_t)r.right - r.left, rh = (int64_t)r.bottom - r.top;
  // Adding sw0 - 1 makes the division round up: a rectangle 25 wide, from a source of 100 into a
  // destination of 50, gives (1250 + 99) / 100 = 13 columns. The clamp keeps a rectangle larger
  // than the source from running past the destination.
  const int64_t nx = kvx_qnl_conv_clamp64((rw * sw + sw0 - 1) / sw0, 0, sw);
  const int64_t ny = kvx_qnl_conv_clamp64((rh * sh + sh0 - 1) / sh0, 0, sh);
  const RgbPixelOut out = kvx_qnl_conv_rgb888Out();
  for (int32_t j = 0; j < ny; ++j) {
    // With a source height of 100 and a destination height of 50, row j = 3 reads source row top +
    // 6. The clamp makes a rectangle that reaches outside the source repeat its edge: at equal
    // sizes, top = -2 reads row 0 for j = 0, 1 and 2.
    const int32_t sy = (int32_t)kvx_qnl_conv_clamp64(r.top + sh0 * j / sh, 0, sh0 - 1);
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, sy);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, j);
    for (int32_t i = 0; i < nx; ++i) {
      const int32_t sx = (int32_t)kvx_qnl_conv_clamp64(r.left + sw0 * i / sw, 0, sw0 - 1);
      const uint8_t* p = s + 3 * (ptrdiff_t)sx;
      putYuv(d + 3 * (ptrdiff_t)i, out, p[o->y], p[o->u], p[o->v]);
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageYuv444Planar_toRgb888(Image* dst, const Image* src) {
  int32_t w = src->width, h = src->height;
  const RgbPixelOut out = kvx_qnl_conv_rgb888Out();
  // There is no scaling here, unlike the interleaved 4:4:4 form: pixels are copied one to one over
  // the source's size, and an empty source writes nothing.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* py = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    const uint8_t* pu = kvx_qnl_conv_row(src->p1, src->pitch1, y);
    const uint8_t* pv = kvx_qnl_conv_row(src->p2, src->pitch2, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    for (int32_t x = 0; x < w; ++x) putYuv(d + 3 * x, out, py[x], pu[x], pv[x]);
  }
  return KVX_QNL_OK;
}

// ---- repacks -----------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_toYuv420Semiplanar(Image* dst,
                                                                    const Image* src) {
  const ImageYuv422Order* o = kvx_qnl_ImageFormat_getYuv422Order(src->format);
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  int32_t w = src->width, h = src->height;
  if (w < 1 || h < 1) return KVX_QNL_OK;
  // The destination's planes are written as they stand, without initialising the image, so they
  // must already have room for the source's size.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    for (int32_t x = 0; x < w; ++x) d[x] = s[4 * (x >> 1) + ((x & 1) ? o->y1 : o->y0)];
  }
  // Each block's chroma comes from its lower row, or its only row at an odd height's end; the
  // last block column of an odd width takes the group its one pixel belongs to.
  int32_t blocks = kvx_qnl_conv_halfUp(w);
  for (int32_t r = 0; r < kvx_qnl_conv_halfUp(h); ++r) {
    // For h = 5 the three block rows read source rows 1, 3 and 4, the last one being the fallback
    // for a block with a single row.
    int32_t sy = 2 * r + 1 < h ? 2 * r + 1 : h - 1;
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, sy);
    uint8_t* c = kvx_qnl_conv_row(dst->p1, dst->pitch1, r);
    for (int32_t b = 0; b < blocks; ++b) {
      c[2 * b] = s[4 * b + o->u];
      c[2 * b + 1] = s[4 * b + o->v];
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_toBayer8(Image* dst, const Image* src) {
  // The mosaic order is taken from the destination before it is re-initialised, and the same code
  // is handed back to the initialiser.
  ImageFormat f = dst->format;
  if (f < KVX_QNL_FORMAT_BAYER8_RGGB || f > KVX_QNL_FORMAT_BAYER8_BGGR)
    return KVX_QNL_ERROR_ARGUMENT;
  // Re-initialising the destination may free the block a source in it reads from; a source of
  // another layout would be read three bytes a pixel past its rows.
  if (dst == src || kvx_qnl_Image_pointsIntoBlockOf(dst, src) ||
      kvx_qnl_ImageFormat_getYuv444Order(src->format) == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  // Clearing the low bit keeps whole 2x2 cells only: a 7x5 source gives a 6x4 mosaic, and its last
  // column and row are dropped.
  int32_t w = src->width - (src->width & 1), h = src->height - (src->height & 1);
  // The destination's pointer and pitch may be read only after this succeeds, as the call sets up
  // its storage anew.
  KvxResult res = kvx_qnl_Image_init(dst, w, h, nullptr, f);
  if (KVX_QNL_FAILED(res)) return res;
  // The range check above keeps this index within 0 to 3. The table's rows must stay in the order
  // of the format codes.
  const uint8_t* sites = kBayerSites[f - KVX_QNL_FORMAT_BAYER8_RGGB];
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    // Even rows use the first two entries and odd rows the last two. For GRBG, {1, 0, 2, 1}, row 1
    // takes byte 2 at even x and byte 1 at odd x.
    const uint8_t* rowSites = sites + 2 * (y & 1);
    // Bytes are picked by position in the pixel, whatever channel order the source format has, and
    // no colour conversion takes place.
    for (int32_t x = 0; x < w; ++x) d[x] = s[3 * x + rowSites[x & 1]];
  }
  return KVX_QNL_OK;
}

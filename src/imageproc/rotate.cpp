/*
 * Moves the pixels of an image to where an orientation code puts them, without changing their
 * bytes. The public entry folds two codes into one, checks format and size, then gives every plane
 * a record holding a destination and a source view. A kernel per plane works on those records, so
 * they stay on the caller's stack until all queued events have been drained. Within a kernel,
 * codes 1 to 4 move a band as one rectangle, while codes 5 to 8 cut it into 64 x 64 tiles and move
 * the leftovers as rectangles. The movers are templates on pixel size and code, reached through
 * tables indexed by code - 1.
 */
#include "imageproc/rotate.h"

#include <stddef.h>

#include "base/neon.h"
#include "base/pelkernel.h"
#include "imageproc/planeview.h"

namespace {

// Row a - 1 (wanted orientation), column b - 1 (the source's): the code that undoes b and then
// applies a.
const int32_t kCompose[64] = {
    1, 2, 3, 4, 5, 8, 7, 6,  //
    2, 1, 4, 3, 8, 5, 6, 7,  //
    3, 4, 1, 2, 7, 6, 5, 8,  //
    4, 3, 2, 1, 6, 7, 8, 5,  //
    5, 6, 7, 8, 1, 4, 3, 2,  //
    6, 5, 8, 7, 4, 1, 2, 3,  //
    7, 8, 5, 6, 3, 2, 1, 4,  //
    8, 7, 6, 5, 2, 3, 4, 1,  //
};

// Pitch counts bytes and col counts pixels of s bytes: column 3 of row 2 with pitch 100 and s = 3
// is base + 209. The arithmetic is done in intptr_t, so large planes do not overflow 32 bits.
inline uint8_t* at(uint8_t* base, intptr_t pitch, intptr_t col, intptr_t row, int s) {
  return base + row * pitch + col * s;
}

// ---- rectangle movers ------------------------------------------------------------------------

template <int S>
inline void movePixel(uint8_t* d, const uint8_t* s) {
  // A copy of constant size needs no alignment and writes exactly S bytes, so a 3-byte pixel
  // leaves its right neighbour untouched.
  __builtin_memcpy(d, s, S);
}

// Codes 1 to 4 keep rows as rows: each source row lands on one destination row, reversed for
// codes 2 and 3, the rows in reverse order for codes 3 and 4.
template <int S, int C>
void rectRows(uint8_t* dst, int32_t dp, const uint8_t* src, int32_t sp, int32_t w, int32_t n) {
  // A negative w would become a huge size_t in the copy below.
  if (w < 1 || n < 1) return;
  // C is a template argument, so these flags are constants and each instance keeps a single path.
  const bool mirrorX = C == 2 || C == 3, mirrorY = C == 3 || C == 4;
  for (int32_t j = 0; j < n; ++j) {
    const uint8_t* s = src + (intptr_t)j * sp;
    // dst is the top-left of the destination rectangle even when rows are reversed: with n = 3,
    // source row 0 goes to row 2.
    uint8_t* d = dst + (intptr_t)(mirrorY ? n - 1 - j : j) * dp;
    if (!mirrorX) {
      // Only the w pixels are copied, so any padding between the row end and the pitch keeps its
      // old bytes.
      __builtin_memmove(d, s, (size_t)w * S);
    } else {
      // Pixels are reversed, not bytes: with w = 4, pixel 0 lands at column 3 with its S bytes in
      // their original order.
      for (int32_t i = 0; i < w; ++i) movePixel<S>(d + (intptr_t)(w - 1 - i) * S, s + (intptr_t)i * S);
    }
  }
}

// Codes 5 to 8 turn rows into columns: source (i, j) goes to column j or n-1-j and row i or
// w-1-i.
template <int S, int C>
void rectCols(uint8_t* dst, int32_t dp, const uint8_t* src, int32_t sp, int32_t w, int32_t n) {
  if (w < 1 || n < 1) return;
  // Code 6 flips rows only, code 8 columns only, code 7 both and code 5 neither.
  const bool flipCol = C == 7 || C == 8, flipRow = C == 6 || C == 7;
  for (int32_t j = 0; j < n; ++j) {
    const uint8_t* s = src + (intptr_t)j * sp;
    intptr_t col = flipCol ? n - 1 - j : j;
    // Each step in i jumps a whole destination row, so a long source row touches many distant
    // cache lines; this is why large areas are cut into tiles first.
    for (int32_t i = 0; i < w; ++i)
      movePixel<S>(at(dst, dp, col, flipRow ? w - 1 - i : i, S), s + (intptr_t)i * S);
  }
}

// Places the same pixels as tileNeon for the same S and C, through the plain rectangle mover.
template <int S, int C>
void tileScalar(uint8_t* dst, int32_t dp, const uint8_t* src, int32_t sp) {
  rectCols<S, C>(dst, dp, src, sp, 64, 64);
}

// ---- NEON tiles ------------------------------------------------------------------------------

// An 8 x 8 block of one byte plane, transposed: out[i] = column i of the rows.
inline void transpose8x8(uint8x8_t* r) {
  // The transpose runs in three rounds, pairing 8-, 16- and then 32-bit units. After this one,
  // val[0] of a row pair holds its even columns and val[1] its odd ones.
  uint8x8x2_t t01 = vtrn_u8(r[0], r[1]), t23 = vtrn_u8(r[2], r[3]), t45 = vtrn_u8(r[4], r[5]),
              t67 = vtrn_u8(r[6], r[7]);
  // Joins row pairs into groups of four: u02.val[0] now holds columns 0 and 4 of rows 0 to 3, and
  // u02.val[1] columns 2 and 6.
  uint16x4x2_t u02 = vtrn_u16(vreinterpret_u16_u8(t01.val[0]), vreinterpret_u16_u8(t23.val[0]));
  uint16x4x2_t u13 = vtrn_u16(vreinterpret_u16_u8(t01.val[1]), vreinterpret_u16_u8(t23.val[1]));
  uint16x4x2_t u46 = vtrn_u16(vreinterpret_u16_u8(t45.val[0]), vreinterpret_u16_u8(t67.val[0]));
  uint16x4x2_t u57 = vtrn_u16(vreinterpret_u16_u8(t45.val[1]), vreinterpret_u16_u8(t67.val[1]));
  // Joins the upper and lower four rows, which completes the columns: v04.val[0] is column 0 and
  // v04.val[1] is column 4.
  uint32x2x2_t v04 = vtrn_u32(vreinterpret_u32_u16(u02.val[0]), vreinterpret_u32_u16(u46.val[0]));
  uint32x2x2_t v15 = vtrn_u32(vreinterpret_u32_u16(u13.val[0]), vreinterpret_u32_u16(u57.val[0]));
  uint32x2x2_t v26 = vtrn_u32(vreinterpret_u32_u16(u02.val[1]), vreinterpret_u32_u16(u46.val[1]));
  uint32x2x2_t v37 = vtrn_u32(vreinterpret_u32_u16(u13.val[1]), vreinterpret_u32_u16(u57.val[1]));
  // All rows were consumed into temporaries before this first store, so the array can be
  // overwritten in place.
  r[0] = vreinterpret_u8_u32(v04.val[0]);
  r[4] = vreinterpret_u8_u32(v04.val[1]);
  r[1] = vreinterpret_u8_u32(v15.val[0]);
  r[5] = vreinterpret_u8_u32(v15.val[1]);
  r[2] = vreinterpret_u8_u32(v26.val[0]);
  r[6] = vreinterpret_u8_u32(v26.val[1]);
  r[3] = vreinterpret_u8_u32(v37.val[0]);
  r[7] = vreinterpret_u8_u32(v37.val[1]);
}

// Eight pixels of S bytes, de-interleaved into S byte planes, and back.
template <int S>
inline void loadPixels(const uint8_t* p, uint8x8_t (*planes)[8], int j);
// pl[k][j] receives byte k of the eight pixels in block row j. Each specialisation reads exactly 8
// x S bytes, so a block at the tile's edge does not read beyond it.
template <>
inline void loadPixels<1>(const uint8_t* p, uint8x8_t (*pl)[8], int j) {
  pl[0][j] = vld1_u8(p);
}
template <>
inline void loadPixels<2>(const uint8_t* p, uint8x8_t (*pl)[8], int j) {
  uint8x8x2_t v = vld2_u8(p);
  pl[0][j] = v.val[0];
  pl[1][j] = v.val[1];
}
// Splitting pixels into byte planes lets the same 8 x 8 byte transpose serve 3-byte pixels, which
// match no vector lane size.
template <>
inline void loadPixels<3>(const uint8_t* p, uint8x8_t (*pl)[8], int j) {
  uint8x8x3_t v = vld3_u8(p);
  pl[0][j] = v.val[0];
  pl[1][j] = v.val[1];
  pl[2][j] = v.val[2];
}
template <>
inline void loadPixels<4>(const uint8_t* p, uint8x8_t (*pl)[8], int j) {
  uint8x8x4_t v = vld4_u8(p);
  pl[0][j] = v.val[0];
  pl[1][j] = v.val[1];
  pl[2][j] = v.val[2];
  pl[3][j] = v.val[3];
}

// After the transpose, pl[k][i] holds byte k of source column i, and storing it interleaves the
// planes back into a destination row. The primary template has no body, so only sizes 1 to 4 can
// be built.
template <int S>
inline void storePixels(uint8_t* p, uint8x8_t (*pl)[8], int i);
template <>
inline void storePixels<1>(uint8_t* p, uint8x8_t (*pl)[8], int i) {
  vst1_u8(p, pl[0][i]);
}
template <>
inline void storePixels<2>(uint8_t* p, uint8x8_t (*pl)[8], int i) {
  uint8x8x2_t v = {{pl[0][i], pl[1][i]}};
  vst2_u8(p, v);
}
template <>
inline void storePixels<3>(uint8_t* p, uint8x8_t (*pl)[8], int i) {
  uint8x8x3_t v = {{pl[0][i], pl[1][i], pl[2][i]}};
  vst3_u8(p, v);
}
template <>
inline void storePixels<4>(uint8_t* p, uint8x8_t (*pl)[8], int i) {
  uint8x8x4_t v = {{pl[0][i], pl[1][i], pl[2][i], pl[3][i]}};
  vst4_u8(p, v);
}

// A 64 x 64 tile in blocks of 8 x 8, walking the tile's columns, then its rows. Codes 7 and 8
// read a block's source rows bottom-up, codes 6 and 7 write its destination rows bottom-up.
template <int S, int C>
void tileNeon(uint8_t* dst, int32_t dp, const uint8_t* src, int32_t sp) {
  // Each flip has two halves that must agree: the order inside a block (7 - j or 7 - i) and the
  // block's own place in the tile (56 - by or 56 - bx).
  const bool upRead = C == 7 || C == 8, upWrite = C == 6 || C == 7;
  uint8x8_t planes[S][8];
  for (int32_t by = 0; by < 64; by += 8) {
    for (int32_t bx = 0; bx < 64; bx += 8) {
      // Loading rows bottom-up before the transpose mirrors the destination columns, so no lanes
      // need reversing afterwards.
      for (int j = 0; j < 8; ++j)
        loadPixels<S>(src + (intptr_t)(by + (upRead ? 7 - j : j)) * sp + (intptr_t)bx * S, planes, j);
      // Byte planes are transposed independently; the bytes of a pixel meet again at the store.
      for (int k = 0; k < S; ++k) transpose8x8(planes[k]);
      // The block's image: rows from the source columns, columns from the source rows.
      intptr_t col = upRead ? 56 - by : by, row = upWrite ? 56 - bx : bx;
      for (int i = 0; i < 8; ++i)
        storePixels<S>(at(dst, dp, col, row + (upWrite ? 7 - i : i), S), planes, i);
    }
  }
}

// The dispatch tables of one pixel size. The null tile entries for codes 1 to 4 must not be
// called; rotateBands reaches the tile table only after it has returned for those codes.
template <int S>
struct Movers {
  static const RotateRectFunc kRect[8];
  static const RotateTileFunc kTile[8];
  static const RotateTileFunc kTileScalar[8];
};
template <int S>
const RotateRectFunc Movers<S>::kRect[8] = {rectRows<S, 1>, rectRows<S, 2>, rectRows<S, 3>,
                                            rectRows<S, 4>, rectCols<S, 5>, rectCols<S, 6>,
                                            rectCols<S, 7>, rectCols<S, 8>};
template <int S>
const RotateTileFunc Movers<S>::kTile[8] = {nullptr,         nullptr,         nullptr,
                                            nullptr,         tileNeon<S, 5>,  tileNeon<S, 6>,
                                            tileNeon<S, 7>,  tileNeon<S, 8>};
template <int S>
const RotateTileFunc Movers<S>::kTileScalar[8] = {nullptr,          nullptr,          nullptr,
                                                  nullptr,          tileScalar<S, 5>, tileScalar<S, 6>,
                                                  tileScalar<S, 7>, tileScalar<S, 8>};

// ---- bands -----------------------------------------------------------------------------------

template <int S>
uint32_t rotateBands(RotateKernelArgs* a, int32_t begin, int32_t end, PelContext* ctx) {
  (void)ctx;
  const RotateRectFunc* R = Movers<S>::kRect;
  const RotateTileFunc* T = Movers<S>::kTile;
  int32_t c = a->code;
  // Guards the table lookups. A code outside 1 to 8 moves nothing and still returns success.
  if (c < 1 || c > 8) return KVX_QNL_OK;
  int64_t W = a->src.width, H = a->src.height;
  // Band numbers are widened before the multiplication, since 64 x begin can exceed 32 bits.
  int64_t r0 = 64 * (int64_t)begin, r1 = 64 * (int64_t)end;
  // The last band is usually short: with H = 100, band 1 is rows 64 to 99.
  if (r1 > H) r1 = H;
  if (r0 < 0) r0 = 0;
  if (r0 >= r1 || W < 1) return KVX_QNL_OK;
  uint8_t* d = a->dst.p0;
  const uint8_t* s = a->src.p0;
  intptr_t dp = a->dst.pitch0, sp = a->src.pitch0;
  if (c <= 4) {
    // Codes 3 and 4 reverse the rows, so the band itself moves to the opposite end: with H = 100,
    // source rows 64 to 99 start at destination row 0. The mover then reverses the rows inside the
    // band.
    int64_t row = c <= 2 ? r0 : H - r1;
    R[c - 1](at(d, dp, 0, (intptr_t)row, S), (int32_t)dp, s + (intptr_t)r0 * sp, (int32_t)sp,
             (int32_t)W, (int32_t)(r1 - r0));
    return KVX_QNL_OK;
  }
  // The destination top-left of the source tile at (x0, y0) of w x n pixels.
  auto corner = [&](int64_t x0, int64_t y0, int64_t w, int64_t n) {
    // The movers expect the top-left of the destination rectangle, so a flipped axis subtracts the
    // extent as well as the start. For code 8 with H = 100, the band at y0 = 0 of 64 rows starts
    // at column 36, and the one at y0 = 64 of 36 rows at column 0. Different bands thus write
    // different columns.
    int64_t col = c == 5 || c == 6 ? y0 : H - y0 - n;
    int64_t row = c == 5 || c == 8 ? x0 : W - x0 - w;
    return at(d, dp, (intptr_t)col, (intptr_t)row, S);
  };
  for (int64_t y0 = r0; y0 < r1; y0 += 64) {
    int64_t n = r1 - y0 < 64 ? r1 - y0 : 64;
    const uint8_t* srow = s + (intptr_t)y0 * sp;
    int64_t x0 = 0;
    for (; x0 + 64 <= W; x0 += 64) {
      // Tile movers assume 64 pixels both ways, so a short last band uses the rectangle mover even
      // where the width is full.
      if (n == 64)
        T[c - 1](corner(x0, y0, 64, 64), (int32_t)dp, srow + (intptr_t)x0 * S, (int32_t)sp);
      else
        R[c - 1](corner(x0, y0, 64, n), (int32_t)dp, srow + (intptr_t)x0 * S, (int32_t)sp, 64,
                 (int32_t)n);
    }
    // The right-hand remainder: W = 150 gives tiles at 0 and 64 and a rectangle 22 pixels wide.
    if (x0 < W)
      R[c - 1](corner(x0, y0, W - x0, n), (int32_t)dp, srow + (intptr_t)x0 * S, (int32_t)sp,
               (int32_t)(W - x0), (int32_t)n);
  }
  return KVX_QNL_OK;
}

KVX_PEL_RANGE_KERNEL(kRotate1, RotateKernelArgs, kvx_qnl_ImageProc2_rotateBandsUint8);
KVX_PEL_RANGE_KERNEL(kRotate2, RotateKernelArgs, kvx_qnl_ImageProc2_rotateBandsUint88);
KVX_PEL_RANGE_KERNEL(kRotate3, RotateKernelArgs, kvx_qnl_ImageProc2_rotateBandsUint888);
KVX_PEL_RANGE_KERNEL(kRotate4, RotateKernelArgs, kvx_qnl_ImageProc2_rotateBandsUint8888);
// Indexed by pixel bytes - 1, so a plane's byte count must lie in 1 to 4.
const PelKernel* const kRotate[4] = {&kRotate1, &kRotate2, &kRotate3, &kRotate4};

// ---- planes of a format ----------------------------------------------------------------------

enum ViewKind { kWhole, kAs2, kAs4, kY, kU, kV, kUV };

// Only the first count entries of view and bytes mean anything; the rest are filler.
struct FormatPlanes {
  int32_t count;
  ViewKind view[3];
  int32_t bytes[3];
};

// Says how a format splits into planes and how many bytes a pixel of each takes. On an unknown
// format it returns false and leaves *out unwritten.
bool planesOf(ImageFormat f, FormatPlanes* out) {
  FormatPlanes p = {1, {kWhole, kWhole, kWhole}, {0, 0, 0}};
  if (f == KVX_QNL_FORMAT_UINT8) {
    p.bytes[0] = 1;
  } else if (f == KVX_QNL_FORMAT_RGB565 || f == KVX_QNL_FORMAT_UINT16 || f == KVX_QNL_FORMAT_INT16) {
    // Samples wider than a byte are moved as opaque byte groups, so their type and sign do not
    // matter to the movers.
    p.view[0] = kAs2;
    p.bytes[0] = 2;
  } else if (f == KVX_QNL_FORMAT_UINT88) {
    p.bytes[0] = 2;
  } else if (f == KVX_QNL_FORMAT_RGB888 || f == KVX_QNL_FORMAT_BGR888 || f == KVX_QNL_FORMAT_HSV ||
             (f >= KVX_QNL_FORMAT_YUV444_YUV && f <= KVX_QNL_FORMAT_YUV444_VUY)) {
    // The range tests here and for the 8888 formats rely on those enum values being contiguous; a
    // format inserted between them would be taken for the same layout.
    p.bytes[0] = 3;
  } else if (f >= KVX_QNL_FORMAT_BGRA8888 && f <= KVX_QNL_FORMAT_ARGB8888) {
    p.bytes[0] = 4;
  } else if (f == KVX_QNL_FORMAT_INT32 || f == KVX_QNL_FORMAT_FLOAT) {
    p.view[0] = kAs4;
    p.bytes[0] = 4;
  } else if (f == KVX_QNL_FORMAT_YUV420_PLANAR || f == KVX_QNL_FORMAT_YUV444_PLANAR) {
    p = {3, {kY, kU, kV}, {1, 1, 1}};
  } else if (f == KVX_QNL_FORMAT_YUV420_SEMIPLANAR || f == KVX_QNL_FORMAT_YVU420_SEMIPLANAR) {
    p = {2, {kY, kUV, kWhole}, {1, 2, 0}};
  } else {
    return false;
  }
  *out = p;
  return true;
}

inline uint8_t* planePtr(const Image* img, int k) {
  return k == 0 ? img->p0 : k == 1 ? img->p1 : img->p2;
}

// A view of one plane of img as pixels of `bytes` bytes. The chroma views of the 4:2:0 formats
// cover the whole plane, ceil(width / 2) by ceil(height / 2) samples, so that an odd-sized
// image has its last chroma column and row turned too.
KvxResult makeView(Image* view, const Image* img, ViewKind kind, int32_t bytes) {
  int32_t w = img->width, h = img->height;
  const bool full = img->format == KVX_QNL_FORMAT_YUV444_PLANAR;
  KvxResult r;
  switch (kind) {
    case kAs2:
    case kAs4: {
      // Checked before the plane is described, so the init call gets a real pointer and a positive
      // pitch.
      if (img->p0 == nullptr || img->pitch0 < 1) return KVX_QNL_ERROR_ARGUMENT;
      ImagePlanes1 planes = {img->p0, img->pitch0};
      // Only the pixel size of the substitute format matters: INT32 and FLOAT pixels travel as
      // four bytes with no conversion.
      r = kvx_qnl_Image_initWithPitch(view, w, h, &planes,
                                      kind == kAs2 ? KVX_QNL_FORMAT_UINT88 : KVX_QNL_FORMAT_ARGB8888);
      break;
    }
    case kY: r = kvx_qnl_Image_initSubImageY(view, img, 0, 0, w, h); break;
    case kU:
      // Chroma of the planar 4:4:4 format has the luma size, so the full w x h applies; a 5 x 3
      // image in 4:2:0 instead gets a 3 x 2 chroma view.
      r = full ? kvx_qnl_Image_initSubImageU(view, img, 0, 0, w, h)
               : kvx_imgops_chromaView(view, img, kImgopsChromaU, KVX_QNL_FORMAT_UINT8);
      break;
    case kV:
      r = full ? kvx_qnl_Image_initSubImageV(view, img, 0, 0, w, h)
               : kvx_imgops_chromaView(view, img, kImgopsChromaV, KVX_QNL_FORMAT_UINT8);
      break;
    case kUV: r = kvx_imgops_chromaView(view, img, kImgopsChromaUV, KVX_QNL_FORMAT_UINT88); break;
    default: r = kvx_qnl_Image_initSubImage(view, img, 0, 0, w, h); break;
  }
  if (r != KVX_QNL_OK) return r;
  // Every row of a view is moved whole: a pixel pointer, and rows at least a row of pixels apart
  // (an empty view moves nothing).
  return kvx_imgops_planeUsable(view, bytes) ? KVX_QNL_OK : KVX_QNL_ERROR_ARGUMENT;
}

// Waits for and releases every event queued so far, so that no kernel still reads the records
// in this frame; the first failure is returned.
KvxResult drain(Pel* pel, const uint32_t* ids, int32_t planes) {
  uint32_t live[3];
  int32_t n = 0;
  // An id of 0 marks a plane whose kernel was not queued, so only real events are collected.
  for (int32_t k = 0; k < planes; ++k)
    if (ids[k] != 0) live[n++] = ids[k];
  if (n == 0) return KVX_QNL_OK;
  KvxResult r = kvx_qnl_Pel_waitForEvents(pel, n, live);
  // Every event is released even when the wait or an earlier release failed; r keeps the first
  // error.
  for (int32_t k = 0; k < n; ++k) {
    KvxResult e = kvx_qnl_Pel_releaseEvent(pel, live[k]);
    if (r == KVX_QNL_OK) r = e;
  }
  return r;
}

KvxResult rotatePlanes(ImageProc2* obj, Image* dst, const Image* src, RotateKernelArgs* recs) {
  FormatPlanes fp;
  if (!planesOf(src->format, &fp)) return KVX_QNL_ERROR_UNSUPPORTED;
  // Turning in place cannot work here, since the movers would overwrite pixels still to be read.
  // Planes that share a start address are refused.
  for (int k = 0; k < fp.count; ++k)
    if (planePtr(dst, k) == planePtr(src, k)) return KVX_QNL_ERROR_UNSUPPORTED;
  // All views are built and checked before anything is queued, so a bad last plane leaves the
  // earlier planes unwritten too.
  for (int k = 0; k < fp.count; ++k) {
    KvxResult r = makeView(&recs[k].dst, dst, fp.view[k], fp.bytes[k]);
    if (r == KVX_QNL_OK) r = makeView(&recs[k].src, src, fp.view[k], fp.bytes[k]);
    if (r != KVX_QNL_OK) return r;
  }
  uint32_t ids[3] = {0, 0, 0};
  KvxResult r = KVX_QNL_OK;
  for (int k = 0; k < fp.count && r == KVX_QNL_OK; ++k) {
    // Rounds up to whole bands: height 100 gives 2 items, 64 gives 1. The sum is 64-bit because
    // adding 63 could overflow a height near the int32_t limit.
    int32_t items = (int32_t)(((int64_t)recs[k].src.height + 63) / 64);
    r = kvx_qnl_Pel_enqueueKernel(obj->pel, kRotate[fp.bytes[k] - 1], &recs[k], items, 0, nullptr,
                                  &ids[k]);
  }
  // Needed even after a failed enqueue: kernels of earlier planes may still be using recs, which
  // the caller destroys next. The enqueue error takes precedence over the drain's.
  KvxResult d = drain(obj->pel, ids, fp.count);
  return r != KVX_QNL_OK ? r : d;
}

}  // namespace

// For example a = 6, b = 5 reads entry 5 x 8 + 4 = 44, which is 4: undoing the transpose and then
// applying code 6 is a vertical flip. Equal codes give 1, a plain copy.
int32_t kvx_rotate_compose(int32_t a, int32_t b) {
  if (a < 1 || a > 8 || b < 1 || b > 8) return 0;
  return kCompose[(a - 1) * 8 + (b - 1)];
}

// Returns null for pixel sizes other than 1 to 4, as do the two tile lookups below.
const RotateRectFunc* rotateRectFuncs(int32_t s) {
  switch (s) {
    case 1: return Movers<1>::kRect;
    case 2: return Movers<2>::kRect;
    case 3: return Movers<3>::kRect;
    case 4: return Movers<4>::kRect;
    default: return nullptr;
  }
}
const RotateTileFunc* rotateTileFuncs(int32_t s) {
  switch (s) {
    case 1: return Movers<1>::kTile;
    case 2: return Movers<2>::kTile;
    case 3: return Movers<3>::kTile;
    case 4: return Movers<4>::kTile;
    default: return nullptr;
  }
}
const RotateTileFunc* rotateTileFuncsScalar(int32_t s) {
  switch (s) {
    case 1: return Movers<1>::kTileScalar;
    case 2: return Movers<2>::kTileScalar;
    case 3: return Movers<3>::kTileScalar;
    case 4: return Movers<4>::kTileScalar;
    default: return nullptr;
  }
}

// The exported band functions only fix the pixel size in bytes; the kernel objects above refer to
// them by name.
KVX_API uint32_t kvx_qnl_ImageProc2_rotateBandsUint8(RotateKernelArgs* a, int32_t begin,
                                                     int32_t end, PelContext* ctx) {
  return rotateBands<1>(a, begin, end, ctx);
}
KVX_API uint32_t kvx_qnl_ImageProc2_rotateBandsUint88(RotateKernelArgs* a, int32_t begin,
                                                      int32_t end, PelContext* ctx) {
  return rotateBands<2>(a, begin, end, ctx);
}
KVX_API uint32_t kvx_qnl_ImageProc2_rotateBandsUint888(RotateKernelArgs* a, int32_t begin,
                                                       int32_t end, PelContext* ctx) {
  return rotateBands<3>(a, begin, end, ctx);
}
KVX_API uint32_t kvx_qnl_ImageProc2_rotateBandsUint8888(RotateKernelArgs* a, int32_t begin,
                                                        int32_t end, PelContext* ctx) {
  return rotateBands<4>(a, begin, end, ctx);
}

KVX_API KvxResult kvx_qnl_ImageProc2_rotateImageEx(ImageProc2* obj, Image* dst, const Image* src,
                                                   int32_t a, int32_t b) {
  // Code 0 stands for an orientation outside 1 to 8 and is rejected together with the null
  // arguments, before obj is used.
  int32_t c = kvx_rotate_compose(a, b);
  if (obj == nullptr || dst == nullptr || src == nullptr || c == 0) return KVX_QNL_ERROR_ARGUMENT;
  if (dst->format != src->format) return KVX_QNL_ERROR_UNSUPPORTED;
  // Codes 5 to 8 exchange the axes: a 640 x 480 source then needs a 480 x 640 destination.
  bool turned = c >= 5;
  if (dst->width != (turned ? src->height : src->width) ||
      dst->height != (turned ? src->width : src->height))
    return KVX_QNL_ERROR_UNSUPPORTED;
  // Three records cover the largest plane count planesOf returns. They are local, which is sound
  // only because rotatePlanes drains its events before returning.
  RotateKernelArgs recs[3];
  for (RotateKernelArgs& rec : recs) {
    // All three records are constructed even for a one-plane format, so the destruct loop need not
    // know how many were used.
    kvx_qnl_construct_Image(&rec.dst, obj->env);
    kvx_qnl_construct_Image(&rec.src, obj->env);
    rec.code = c;
  }
  KvxResult r = rotatePlanes(obj, dst, src, recs);
  for (RotateKernelArgs& rec : recs) {
    KvxResult e = kvx_qnl_destruct_Image(&rec.dst);
    if (e == KVX_QNL_OK) e = kvx_qnl_destruct_Image(&rec.src);
    if (e != KVX_QNL_OK) return r | e;
  }
  return r;
}

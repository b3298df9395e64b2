#include "image/bayer.h"

#include <stddef.h>

#include "base/env.h"
#include "image/convutil.h"
#include "image/imageformat.h"

static_assert(sizeof(ImageBayer16ConvParam) == 18 * sizeof(int32_t), "eighteen Q15 values");

namespace {

enum Colour : uint8_t { kR, kG, kB };

// Site colours of the 2x2 cell, index (y & 1) * 2 + (x & 1), by colour order (code & 3).
const Colour kCells[4][4] = {
    {kR, kG, kG, kB},  // RGGB
    {kG, kR, kB, kG},  // GRBG
    {kG, kB, kR, kG},  // GBRG
    {kB, kG, kG, kR},  // BGGR
};

inline const Colour* cellOf(ImageFormat code) { return kCells[code & 3]; }

inline uint8_t* rowOf(const Image* img, int32_t y) {
  return kvx_qnl_conv_row(img->p0, img->pitch0, y);
}

// Sample x of a row of 8- or 16-bit samples.
template <typename T>
inline int32_t at(const uint8_t* row, int32_t x);
template <>
inline int32_t at<uint8_t>(const uint8_t* row, int32_t x) {
  return row[x];
}
template <>
inline int32_t at<uint16_t>(const uint8_t* row, int32_t x) {
  return kvx_qnl_conv_load16(row + 2 * (ptrdiff_t)x);
}

// Mirrored neighbour index: -1 becomes 1 and n becomes n - 2; a line of one sample mirrors onto
// itself.
inline int32_t mirror(int32_t i, int32_t n) {
  if (i < 0) return n > 1 ? 1 : 0;
  if (i >= n) return n > 1 ? n - 2 : 0;
  return i;
}

// Bilinear demosaic of src (samples of type T) into the RGB888 rows of dst; put(d, r, g, b)
// writes one pixel from its three sample-scale channels.
template <typename T, typename Put>
void demosaic(Image* dst, const Image* src, Put put) {
  const Colour* cell = cellOf(src->format);
  const int32_t w = src->width, h = src->height;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* up = rowOf(src, mirror(y - 1, h));
    const uint8_t* cur = rowOf(src, y);
    const uint8_t* dn = rowOf(src, mirror(y + 1, h));
    uint8_t* d = rowOf(dst, y);
    const Colour* rowCell = cell + (y & 1) * 2;
    for (int32_t x = 0; x < w; ++x, d += 3) {
      const int32_t l = mirror(x - 1, w), r = mirror(x + 1, w);
      const Colour c = rowCell[x & 1];
      const int32_t own = at<T>(cur, x);
      if (c == kG) {
        const int32_t across = (at<T>(cur, l) + at<T>(cur, r) + 1) >> 1;
        const int32_t upDown = (at<T>(up, x) + at<T>(dn, x) + 1) >> 1;
        if (rowCell[(x & 1) ^ 1] == kR)
          put(d, across, own, upDown);
        else
          put(d, upDown, own, across);
      } else {
        const int32_t edge = (at<T>(up, x) + at<T>(dn, x) + at<T>(cur, l) + at<T>(cur, r) + 2) >> 2;
        const int32_t diag = (at<T>(up, l) + at<T>(up, r) + at<T>(dn, l) + at<T>(dn, r) + 2) >> 2;
        if (c == kR)
          put(d, own, edge, diag);
        else
          put(d, diag, edge, own);
      }
    }
  }
}

// Makes dst an RGB888 image of src's size unless it already is one with pixels.
KvxResult prepareRgbDestination(Image* dst, const Image* src) {
  if (dst->width == src->width && dst->height == src->height &&
      dst->format == KVX_QNL_FORMAT_RGB888 && (dst->p0 != nullptr || src->width == 0 || src->height == 0))
    return KVX_QNL_OK;
  return kvx_qnl_Image_init(dst, src->width, src->height, nullptr, KVX_QNL_FORMAT_RGB888);
}

constexpr int32_t kLutBits = 12;
constexpr int32_t kLutSize = 1 << kLutBits;

inline int32_t clamp16(int64_t v) { return v <= 0 ? 0 : v >= 65535 ? 65535 : (int32_t)v; }
// A Q15 product limited to 0..65535 (negative products are 0, so nothing negative is shifted).
inline int32_t q15(int64_t product) { return product <= 0 ? 0 : clamp16(product >> 15); }

// Per-channel tables from the top 12 bits of a sample to its balanced linear value.
void buildTables(uint16_t* lut, const ImageBayer16ConvParam* p) {
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 0; i < kLutSize; ++i) {
      // Below the black level is black; the limit also keeps the product within 48 bits.
      const int32_t v = clamp16(((int64_t)i << (16 - kLutBits)) - 2 * (int64_t)p->black[c]);
      lut[c * kLutSize + i] = (uint16_t)q15((int64_t)v * p->whiteBalance[c]);
    }
}

}  // namespace

KvxResult kvx_qnl_ImageBayer_fromRgb(Image* dst, const Image* src, ImageRgbOrder order,
                                     unsigned shift) {
  // Re-initialising dst frees the block it owns, which a source lying in it would still be read
  // from; a source that is no 3-byte RGB image would be read past its rows.
  if (dst == src || kvx_qnl_Image_pointsIntoBlockOf(dst, src) ||
      (src->format != KVX_QNL_FORMAT_RGB888 && src->format != KVX_QNL_FORMAT_BGR888))
    return KVX_QNL_ERROR_ARGUMENT;
  const int32_t w = src->width & ~1, h = src->height & ~1;
  KvxResult r = kvx_qnl_Image_init(dst, w, h, nullptr, dst->format);
  if (KVX_QNL_FAILED(r)) return r;
  const bool wide = kvx_qnl_Image_isBayer16(dst->format) != 0;
  const Colour* cell = cellOf(dst->format);
  const uint8_t pos[3] = {order.r, order.g, order.b};
  for (int32_t y = 0; y < h; y += 2) {
    for (int dy = 0; dy < 2; ++dy) {
      const uint8_t* s = rowOf(src, y + dy);
      uint8_t* d = rowOf(dst, y + dy);
      const Colour* rowCell = cell + dy * 2;
      for (int32_t x = 0; x < w; ++x, s += 3) {
        const uint32_t v = (uint32_t)s[pos[rowCell[x & 1]]] << shift;
        if (wide) {
          kvx_qnl_conv_store16(d + 2 * (ptrdiff_t)x, v);
        } else {
          d[x] = (uint8_t)v;
        }
      }
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageBayerUnpacked_clear(Image* img, uint32_t value) {
  return kvx_qnl_ImageInt16_clear(img, (int32_t)value);
}

KVX_API KvxResult kvx_qnl_Image_conv_Rgb888ToBayer16(Image* dst, const Image* src) {
  // The same mosaic as the RGB888 module's route into 16 bits, so that both give one result.
  return kvx_qnl_ImageRgb888_toBayer16(dst, src);
}

KVX_API KvxResult kvx_qnl_ImageBayer8_toRgb888(Image* dst, const Image* src) {
  if (!kvx_qnl_Image_isBayer8(src->format) || dst == src) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = prepareRgbDestination(dst, src);
  if (KVX_QNL_FAILED(r)) return r;
  demosaic<uint8_t>(dst, src, [](uint8_t* d, int32_t cr, int32_t cg, int32_t cb) {
    d[0] = (uint8_t)cr;
    d[1] = (uint8_t)cg;
    d[2] = (uint8_t)cb;
  });
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageBayer16ConvParam_init(ImageBayer16ConvParam* param) {
  if (param == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  for (int k = 0; k < 3; ++k) {
    param->black[k] = 0;
    param->whiteBalance[k] = 32768;
    param->gain[k] = 32768;
  }
  for (int k = 0; k < 9; ++k) param->matrix[k] = k % 4 == 0 ? 32768 : 0;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageBayer16_toRgb888(Image* dst, const Image* src) {
  return kvx_qnl_ImageBayer16_toRgb888WithParam(dst, src, nullptr);
}

KVX_API KvxResult kvx_qnl_ImageBayer16_toRgb888WithParam(Image* dst, const Image* src,
                                                         const ImageBayer16ConvParam* param) {
  if (!kvx_qnl_Image_isBayer16(src->format) || dst == src) return KVX_QNL_ERROR_ARGUMENT;
  ImageBayer16ConvParam defaults;
  if (param == nullptr) {
    kvx_qnl_ImageBayer16ConvParam_init(&defaults);
    param = &defaults;
  }
  // Tables first: a destination is only changed once everything it needs is at hand.
  uint16_t* lut =
      (uint16_t*)kvx_qnl_Heap2_malloc(dst->heap, 3u * kLutSize * (uint32_t)sizeof(uint16_t));
  if (lut == nullptr) return KVX_QNL_ERROR_MEMORY;
  buildTables(lut, param);
  KvxResult r = prepareRgbDestination(dst, src);
  if (!KVX_QNL_FAILED(r)) {
    const ImageBayer16ConvParam& p = *param;
    demosaic<uint16_t>(dst, src, [&p, lut](uint8_t* d, int32_t cr, int32_t cg, int32_t cb) {
      const int32_t lin[3] = {lut[cr >> (16 - kLutBits)], lut[kLutSize + (cg >> (16 - kLutBits))],
                              lut[2 * kLutSize + (cb >> (16 - kLutBits))]};
      for (int k = 0; k < 3; ++k) {
        const int64_t acc = (int64_t)p.matrix[3 * k] * lin[0] +
                            (int64_t)p.matrix[3 * k + 1] * lin[1] +
                            (int64_t)p.matrix[3 * k + 2] * lin[2];
        d[k] = (uint8_t)(q15((int64_t)q15(acc) * p.gain[k]) >> 8);
      }
    });
  }
  KvxResult f = kvx_qnl_Heap2_free(dst->heap, lut);
  return KVX_QNL_FAILED(r) ? r : f;
}

KVX_API KvxResult kvx_qnl_Image_conv_toBayer8(Image* dst, const Image* src) {
  // A source already in the family has nothing to convert; a destination outside it would
  // otherwise report success for a pair of equal non-Bayer formats.
  if (kvx_qnl_Image_isBayer8(src->format) || !kvx_qnl_Image_isBayer8(dst->format))
    return KVX_QNL_ERROR_ARGUMENT;
  if (src->format != KVX_QNL_FORMAT_RGB888) return KVX_QNL_ERROR_UNSUPPORTED;
  return kvx_qnl_ImageRgb888_toBayer8(dst, src);
}

KVX_API KvxResult kvx_qnl_Image_conv_toBayer16(Image* dst, const Image* src) {
  if (kvx_qnl_Image_isBayerUnpacked(src->format) || !kvx_qnl_Image_isBayerUnpacked(dst->format))
    return KVX_QNL_ERROR_ARGUMENT;
  if (src->format != KVX_QNL_FORMAT_RGB888) return KVX_QNL_ERROR_UNSUPPORTED;
  return kvx_qnl_ImageRgb888_toBayer16(dst, src);
}

/*
 * Changes the sample depth of semi-planar 4:2:0 images between bytes, 16-bit containers and three
 * 10-bit fields per 32-bit word. One template reads, converts and stores a row for each pair of
 * depths, and an image loop runs it over the luma rows and then the chroma rows. Chroma is treated
 * as a flat run of samples, so its U/V order passes through unchanged. The repack into interleaved
 * 4:2:2 and the fill with a constant colour have their own loops.
 */
#include "image/yuv10b.h"

#include "image/convutil.h"

namespace {

enum class Depth { k8, k16, kPacked };

// Index k counts samples, not bytes. A 16-bit container is returned with its upper bits intact, so
// convertSample has to deal with values above 1023.
template <Depth D>
inline uint32_t readSample(const uint8_t* row, int32_t k) {
  if (D == Depth::k8) return row[k];
  if (D == Depth::k16) return kvx_qnl_conv_load16(row + 2 * k);
  // Sample 7 is in word 7 / 3 = 2, at byte 8, and 7 % 3 = 1 puts it at bits 10 to 19. The mask
  // removes the field above it and the word's two spare bits.
  return (kvx_qnl_conv_load32(row + 4 * (k / 3)) >> (10 * (k % 3))) & 0x3FFu;
}

// One sample from depth F to depth T.
template <Depth F, Depth T>
inline uint32_t convertSample(uint32_t v) {
  if (F == Depth::k8) return T == Depth::k8 ? v : v << 2;
  if (T == Depth::k8) {
    // A packed field is at most 1023, so truncation ends at 255 without a clamp. Containers round
    // instead: 1019 becomes 254 from a packed field but 255 from a container.
    if (F == Depth::kPacked) return v >> 2;
    // 1021 still gives 1023 >> 2 = 255, while 1022 would give 256 and no longer fit a byte. The
    // same test catches containers with bits set above the tenth.
    return v + 2 < 1024 ? (v + 2) >> 2 : 255;
  }
  return v & 0x3FFu;  // keeps each packed field within its 10 bits
}

template <Depth F, Depth T>
void convertRow(const uint8_t* s, uint8_t* d, int32_t n) {
  if (T == Depth::kPacked) {
    // Rounds up without forming n + 2, which could overflow for a very large n. Seven samples need
    // 3 words.
    int32_t words = n / 3 + (n % 3 != 0);
    for (int32_t i = 0; i < words; ++i) {
      uint32_t w = 0;
      // The second bound ends a partial last word early and leaves its unused fields zero. The
      // store still writes all four bytes, so the destination row needs room for whole words.
      for (int32_t j = 0; j < 3 && 3 * i + j < n; ++j)
        w |= convertSample<F, T>(readSample<F>(s, 3 * i + j)) << (10 * j);
      kvx_qnl_conv_store32(d + 4 * i, w);
    }
    return;
  }
  for (int32_t k = 0; k < n; ++k) {
    uint32_t v = convertSample<F, T>(readSample<F>(s, k));
    if (T == Depth::k8)
      d[k] = (uint8_t)v;
    else
      kvx_qnl_conv_store16(d + 2 * k, v);
  }
}

template <Depth F, Depth T>
KvxResult convertImage(Image* dst, const Image* src) {
  // The size comes from the source alone; the destination's width and height are not looked at.
  int32_t w = src->width, h = src->height;
  if (w < 1 || h < 1) return KVX_QNL_OK;
  for (int32_t y = 0; y < h; ++y)
    convertRow<F, T>(kvx_qnl_conv_row(src->p0, src->pitch0, y),
                     kvx_qnl_conv_row(dst->p0, dst->pitch0, y), w);
  // Every pair of the chroma row: an odd width's last pair has its second sample too.
  int32_t chroma = w < INT32_MAX ? w + (w & 1) : w;
  // A width of 5 has 3 chroma pairs, hence 6 samples per row. The guard on INT32_MAX avoids a
  // signed overflow when rounding that odd width up.
  for (int32_t r = 0; r < kvx_qnl_conv_halfUp(h); ++r)
    convertRow<F, T>(kvx_qnl_conv_row(src->p1, src->pitch1, r),
                     kvx_qnl_conv_row(dst->p1, dst->pitch1, r), chroma);
  return KVX_QNL_OK;
}

}  // namespace

KVX_API KvxResult kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar(Image* dst,
                                                                      const Image* src) {
  return convertImage<Depth::k16, Depth::k8>(dst, src);
}

KVX_API KvxResult kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar(Image* dst,
                                                                            const Image* src) {
  return convertImage<Depth::kPacked, Depth::k8>(dst, src);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar(Image* dst,
                                                                      const Image* src) {
  return convertImage<Depth::k8, Depth::k16>(dst, src);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar(Image* dst,
                                                                            const Image* src) {
  return convertImage<Depth::k8, Depth::kPacked>(dst, src);
}

KVX_API KvxResult kvx_qnl_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar(Image* dst,
                                                                               const Image* src) {
  return convertImage<Depth::k16, Depth::kPacked>(dst, src);
}

KVX_API KvxResult kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar(Image* dst,
                                                                               const Image* src) {
  return convertImage<Depth::kPacked, Depth::k16>(dst, src);
}

KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toYuv422Interleaved(Image* dst,
                                                                    const Image* src) {
  const ImageYuv422Order* o = kvx_qnl_ImageFormat_getYuv422Order(dst->format);
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  int32_t w = src->width, h = src->height;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = kvx_qnl_conv_row(src->p0, src->pitch0, y);
    // Two successive luma rows read the same chroma row, which is how 4:2:0 chroma is stretched to
    // 4:2:2.
    const uint8_t* c = kvx_qnl_conv_row(src->p1, src->pitch1, y >> 1);
    uint8_t* d = kvx_qnl_conv_row(dst->p0, dst->pitch0, y);
    for (int32_t x = 0; x < w; x += 2) {
      uint8_t* g = d + 2 * x;
      g[o->y0] = s[x];
      g[o->y1] = s[x + 1 < w ? x + 1 : x];
      // x is even, so pair x / 2 starts at byte x. The first byte is taken as U, so a V-first
      // source would come out with its chroma swapped.
      g[o->u] = c[x];
      g[o->v] = c[x + 1];
      if (x >= w - 2) break;  // x + 2 would pass the width (and could wrap at INT32_MAX)
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageYuv10b420Semiplanar_clear(Image* img, uint32_t y, uint32_t u,
                                                         uint32_t v) {
  int32_t w = img->width, h = img->height;
  if (w < 1 || h < 1) return KVX_QNL_OK;
  // The bytes are laid out low first by hand, so the fill is little-endian on any host. Values are
  // cut to 16 bits, not to 10.
  const uint8_t luma[2] = {(uint8_t)y, (uint8_t)(y >> 8)};
  const uint8_t pair[4] = {(uint8_t)u, (uint8_t)(u >> 8), (uint8_t)v, (uint8_t)(v >> 8)};
  kvx_qnl_conv_fillPlanePattern(img->p0, img->pitch0, h, w, luma, 2);
  kvx_qnl_conv_fillPlanePattern(img->p1, img->pitch1, kvx_qnl_conv_halfUp(h),
                                kvx_qnl_conv_halfUp(w), pair, 4);
  return KVX_QNL_OK;
}

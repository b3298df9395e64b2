/*
 * Turns a luma image into two kinds of byte image: one halved in each direction by a row kernel,
 * and one holding each pixel's difference from its neighbourhood. Both entry points check their
 * arguments, bring dst to the right size and then walk the rows by pitch. They part ways on shared
 * pixels, which the reduction refuses and the local form handles through a temporary copy.
 */
#include "detect/lumareduce.h"

#include "detect/detshrink.h"

KVX_API KvxResult kvx_qnl_ImageUint8_shrink2ForMvecDetect(Image* dst, const Image* src) {
  if (dst == nullptr || src == nullptr || src->format != KVX_QNL_FORMAT_UINT8 ||
      src->p0 == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  // Re-initialising dst would free the pixels it is about to read.
  if (dst == src || (dst->p0 != nullptr && dst->p0 == src->p0)) return KVX_QNL_ERROR_ARGUMENT;
  // Each output reads four source columns and rows, so the last must start three before the edge:
  // width 640 gives 319, and output 318 reads columns 636 to 639.
  int32_t w = (src->width - 2) >> 1, h = (src->height - 2) >> 1;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  KvxResult r = kvx_qnl_Image_init(dst, w, h, nullptr, KVX_QNL_FORMAT_UINT8);
  if (r != KVX_QNL_OK) return r;
  if (h < 1 || w < 1) return KVX_QNL_OK;
  if (dst->p0 == nullptr) return KVX_QNL_ERROR_MEMORY;
  for (int32_t y = 0; y < h; ++y)
    kvx_detshrink_row2Neon(dst->p0 + (intptr_t)y * dst->pitch0,
                       src->p0 + (intptr_t)(2 * y) * src->pitch0, src->pitch0, 0, w, 0, 0);
  return KVX_QNL_OK;
}

namespace {

void localY(Image* dst, const Image* src) {
  const int32_t W = src->width, H = src->height;
  for (int32_t y = 0; y < H; ++y) {
    const int32_t y0 = y - 2 < 0 ? 0 : y - 2, y1 = y + 3 < H ? y + 3 : H;
    uint8_t* out = dst->p0 + (intptr_t)y * dst->pitch0;
    const uint8_t* row = src->p0 + (intptr_t)y * src->pitch0;
    for (int32_t x = 0; x < W; ++x) {
      const int32_t x0 = x - 2 < 0 ? 0 : x - 2, x1 = x + 3 < W ? x + 3 : W;
      int32_t sum = 0;
      for (int32_t yy = y0; yy < y1; ++yy) {
        const uint8_t* s = src->p0 + (intptr_t)yy * src->pitch0;
        for (int32_t xx = x0; xx < x1; ++xx) sum += s[xx];
      }
      const int32_t n = (y1 - y0) * (x1 - x0);
      // Full windows use a multiply and shift for the division by 25, which can land one lower: 25
      // pixels of 100 sum to 2500 and give 99, so a flat area of 100 becomes 129 inside but 128
      // along the border.
      const int32_t mean = n == 25 ? (2621 * sum) >> 16 : sum / n;
      int32_t v = row[x] - mean + 128;
      out[x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

}  // namespace

KVX_API KvxResult kvx_qnl_ImageUint8_calcLocalY(Image* dst, const Image* src) {
  if (dst == nullptr || src == nullptr || src->format != KVX_QNL_FORMAT_UINT8 ||
      src->p0 == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  const bool inPlace = dst == src || dst->p0 == src->p0;
  if (inPlace && (dst->width != src->width || dst->height != src->height ||
                  dst->pitch0 != src->pitch0 || dst->format != src->format))
    return KVX_QNL_ERROR_ARGUMENT;
  if (!inPlace && (dst->format != KVX_QNL_FORMAT_UINT8 || dst->width != src->width ||
                   dst->height != src->height || dst->p0 == nullptr)) {
    if (dst->external) return KVX_QNL_ERROR_ARGUMENT;
    KvxResult r = kvx_qnl_Image_init(dst, src->width, src->height, nullptr, KVX_QNL_FORMAT_UINT8);
    if (r != KVX_QNL_OK) return r;
    if (dst->p0 == nullptr && src->width > 0 && src->height > 0) return KVX_QNL_ERROR_MEMORY;
  }
  if (src->width < 1 || src->height < 1) return KVX_QNL_OK;
  if (!inPlace) {
    localY(dst, src);
    return KVX_QNL_OK;
  }
  // Windows reach two rows up, so writing over the source would feed finished output into later
  // means.
  Image tmp;
  kvx_qnl_construct_Image(&tmp, src->heap != nullptr ? src->heap : dst->heap);
  KvxResult r = kvx_qnl_Image_copy(&tmp, src);
  if (r == KVX_QNL_OK) localY(dst, &tmp);
  KvxResult d = kvx_qnl_destruct_Image(&tmp);
  return r != KVX_QNL_OK ? r : d;
}

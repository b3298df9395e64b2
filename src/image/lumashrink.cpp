/*
 * Shrinks a rectangle of a source image by a whole factor s into a new UINT8 image, using the luma
 * or green samples of plane 0. A member for one format family has prepare check the arguments and
 * fill the common part of a LumaShrinkPlan, then checks the format and adds where its samples lie.
 * Then produce re-initialises dst and hands the plan to kvx_qnl_LumaShrink_run. dst is not written
 * before produce, so a call rejected earlier leaves it as it was. kvx_qnl_Image_toYUint8Shrink
 * picks the member from the source's format code.
 */
#include "image/lumashrink.h"

#include "image/imageformat.h"
#include "image/lumashrinkrow.h"

namespace {

// Whether plane 0 of the format is made of groups of `bytes` bytes covering `pixels` pixels.
bool planeZeroIs(ImageFormat f, uint8_t bytes, uint8_t pixels) {
  // The test is on layout, not on the format code, so different formats with the same plane 0
  // shape pass alike. A code above 71 has no record and fails.
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(f);
  return l != nullptr && l->plane[0].bytesPerGroup == bytes && l->plane[0].pixelsPerGroup == pixels;
}

// Whether plane 0 of src lies in the block dst owns: re-initialising dst would free or
// overwrite the pixels being read.
bool ownsSourcePixels(const Image* dst, const Image* src) {
  ImageSizes sz;
  // An external dst owns no pixels, and one without a block or a computable size has no range to
  // compare, so none of these can own the source's.
  if (dst->external != 0 || dst->p0 == nullptr ||
      !kvx_qnl_ImageFormat_computeSizes(dst->width, dst->height, dst->format, &sz))
    return false;
  const uintptr_t lo = reinterpret_cast<uintptr_t>(dst->p0);
  // Addresses are compared as integers because ordering pointers into unrelated blocks is not
  // defined. Testing p >= lo first keeps the unsigned subtraction from wrapping. The end is
  // exclusive: with lo 1000 and a total of 300, 1299 is inside and 1300 is not.
  const uintptr_t p = reinterpret_cast<uintptr_t>(src->p0);
  return p >= lo && p - lo < static_cast<uint32_t>(sz.total);
}

// Checks the arguments every member shares and lays the plan over src's plane 0. Every column
// and row the sampling rule reads lies inside the rectangle, so a rectangle inside the source
// keeps every read inside it.
KvxResult prepare(const Image* dst, const Image* src, const Rectangle* rect, int32_t s,
                  LumaShrinkPlan* plan) {
  // The null checks come first because the lines below read through all three pointers. s < 1 also
  // keeps zero out of the divisions.
  if (dst == nullptr || src == nullptr || rect == nullptr || dst == src || s < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  // right and bottom are exclusive, so they may equal the source's width and height. With left and
  // top at least 0 and the edges in order, the differences below cannot overflow.
  const int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  if (l < 0 || t < 0 || r < l || b < t || r > src->width || b > src->height)
    return KVX_QNL_ERROR_ARGUMENT;
  // Division drops the remainder: a rectangle 101 columns wide with s = 4 gives 25 output columns.
  // A side shorter than s gives 0 and is rejected below.
  const int32_t w = (r - l) / s;
  const int32_t h = (b - t) / s;
  if (w == 0 || h == 0 || src->p0 == nullptr || ownsSourcePixels(dst, src))
    return KVX_QNL_ERROR_ARGUMENT;
  *plan = LumaShrinkPlan{};
  // The plan keeps the start of the whole plane, with left and top apart, so the rectangle stays
  // in source coordinates. Fields a member does not set keep the values of the reset above.
  plan->plane = src->p0;
  plan->pitch = src->pitch0;
  plan->left = l;
  plan->top = t;
  plan->right = r;
  plan->width = w;
  plan->height = h;
  plan->factor = s;
  return KVX_QNL_OK;
}

// Re-initialises dst as UINT8 of the plan's size and fills it.
KvxResult produce(Image* dst, const LumaShrinkPlan& plan) {
  // The null pixel pointer asks for a block owned by dst. This may release dst's old block, which
  // is why prepare has already refused a source lying in it.
  const KvxResult r = kvx_qnl_Image_init(dst, plan.width, plan.height, nullptr,
                                         KVX_QNL_FORMAT_UINT8);
  if (KVX_QNL_FAILED(r)) return r;
  // A successful return is not taken as proof of a block; the pointer is tested before the run
  // writes through it.
  if (dst->p0 == nullptr) return KVX_QNL_ERROR_MEMORY;
  kvx_qnl_LumaShrink_run(&plan, dst->p0, dst->pitch0, 1);
  return KVX_QNL_OK;
}

// A member whose source has `bpp`-byte pixels with the sample at byte `off`.
KvxResult shrinkBytes(Image* dst, const Image* src, const Rectangle* rect, int32_t s, uint8_t bpp,
                      int32_t off, uint8_t topLeftOnly3) {
  LumaShrinkPlan plan;
  // prepare goes first because it rejects a null src, whose format is read next.
  const KvxResult r = prepare(dst, src, rect, s, &plan);
  if (KVX_QNL_FAILED(r)) return r;
  // A negative off is how a caller reports that the format has no known sample position. It must
  // be caught before the cast below, which would turn -1 into 255.
  if (!planeZeroIs(src->format, bpp, 1) || off < 0) return KVX_QNL_ERROR_ARGUMENT;
  plan.kind = KVX_QNL_LUMA_BYTES;
  plan.bpp = bpp;
  plan.off0 = static_cast<uint8_t>(off);
  plan.topLeftOnly3 = topLeftOnly3;
  return produce(dst, plan);
}

// A member whose source holds one 16-bit word per pixel.
KvxResult shrinkWords(Image* dst, const Image* src, const Rectangle* rect, int32_t s,
                      uint8_t kind) {
  LumaShrinkPlan plan;
  const KvxResult r = prepare(dst, src, rect, s, &plan);
  if (KVX_QNL_FAILED(r)) return r;
  // Layout alone cannot tell one 16-bit format from another; the kind given by the caller decides
  // how the word is read.
  if (!planeZeroIs(src->format, 2, 1)) return KVX_QNL_ERROR_ARGUMENT;
  plan.kind = kind;
  return produce(dst, plan);
}

// Green parity of a Bayer colour order, by code minus the first code of its family: RGGB, GRBG,
// GBRG, BGGR.
constexpr uint8_t kGreenParity[4] = {1, 0, 0, 1};

// Relies on the four codes of a family being consecutive and in the table's order:
// BAYER12_UNPACKED_GBRG is 54 - 52 = 2, parity 0. The mask keeps the index within the table for
// any code.
inline int32_t bayerParity(const Image* src, ImageFormat first) {
  return kGreenParity[(src->format - first) & 3];
}

KvxResult shrinkBayerUnpacked(Image* dst, const Image* src, const Rectangle* rect, int32_t s,
                              int32_t (*isFamily)(ImageFormat), ImageFormat first,
                              int32_t shift) {
  // src is tested here as well as in prepare, because its format is needed for the family check
  // and the parity before prepare runs.
  if (src == nullptr || !isFamily(src->format)) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_ImageBayerUnpacked_shrinkGreen(dst, src, rect, s, bayerParity(src, first),
                                                shift);
}

}  // namespace

KVX_API KvxResult kvx_qnl_ImageRgb565_toYUint8Shrink(Image* dst, const Image* src,
                                                     const Rectangle* rect, int32_t s) {
  return shrinkWords(dst, src, rect, s, KVX_QNL_LUMA_RGB565);
}

KVX_API KvxResult kvx_qnl_ImageRgb888_toYUint8Shrink(Image* dst, const Image* src,
                                                     const Rectangle* rect, int32_t s) {
  // Green is the middle of the three bytes, so offset 1 fits both R-G-B and B-G-R order.
  return shrinkBytes(dst, src, rect, s, 3, 1, 0);
}

// G from the 8888 order table; other 4-byte pixels use byte 1.
KVX_API KvxResult kvx_qnl_ImageUint8888_toYUint8Shrink(Image* dst, const Image* src,
                                                       const Rectangle* rect, int32_t s) {
  // A null src is let through with a null order; prepare rejects it inside shrinkBytes.
  const ImageUint8888Order* order =
      src != nullptr ? kvx_qnl_ImageFormat_getUint8888Order(src->format) : nullptr;
  return shrinkBytes(dst, src, rect, s, 4, order != nullptr ? order->g : 1, 0);
}

KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_toYUint8Shrink(Image* dst, const Image* src,
                                                                const Rectangle* rect,
                                                                int32_t s) {
  LumaShrinkPlan plan;
  const KvxResult r = prepare(dst, src, rect, s, &plan);
  if (KVX_QNL_FAILED(r)) return r;
  // The order table covers only the interleaved 4:2:2 codes 16 to 23, so a null row doubles as the
  // format check.
  const ImageYuv422Order* order = kvx_qnl_ImageFormat_getYuv422Order(src->format);
  if (order == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  plan.kind = KVX_QNL_LUMA_YUV422;
  // Both offsets are needed because the distance between the two lumas varies: YUYV has them at
  // bytes 0 and 2, YYUV at 0 and 1.
  plan.off0 = order->y0;
  plan.off1 = order->y1;
  // The output width was already computed from the caller's left and does not change: left 5
  // becomes 4, but right 15 with s = 2 still gives 5 columns.
  plan.left &= ~1;  // columns are counted from the pixel pair holding left
  return produce(dst, plan);
}

KVX_API KvxResult kvx_qnl_ImageYuvPlanarSemiplanar_toYUint8Shrink(Image* dst, const Image* src,
                                                                  const Rectangle* rect,
                                                                  int32_t s) {
  return shrinkBytes(dst, src, rect, s, 1, 0, 0);
}

KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_toYUint8Shrink(Image* dst, const Image* src,
                                                                const Rectangle* rect,
                                                                int32_t s) {
  const ImageYuv444Order* order =
      src != nullptr ? kvx_qnl_ImageFormat_getYuv444Order(src->format) : nullptr;
  // Unlike the 8888 member there is no fallback position: -1 makes shrinkBytes return the argument
  // error.
  return shrinkBytes(dst, src, rect, s, 3, order != nullptr ? order->y : -1, 0);
}

KVX_API KvxResult kvx_qnl_ImageYuv444Planar_toYUint8Shrink(Image* dst, const Image* src,
                                                           const Rectangle* rect, int32_t s) {
  // Differs from the planar and semiplanar member only in the last flag.
  // kvx_qnl_Image_toYUint8Shrink sends YUV444_PLANAR to that other member, so the flag is set only
  // on a direct call.
  return shrinkBytes(dst, src, rect, s, 1, 0, 1);
}

KVX_API KvxResult kvx_qnl_ImageYuv10b420Semiplanar_toYUint8Shrink(Image* dst, const Image* src,
                                                                  const Rectangle* rect,
                                                                  int32_t s) {
  return shrinkWords(dst, src, rect, s, KVX_QNL_LUMA_YUV10);
}

KVX_API KvxResult kvx_qnl_ImageUint8_toYUint8Shrink(Image* dst, const Image* src,
                                                    const Rectangle* rect, int32_t s) {
  return shrinkBytes(dst, src, rect, s, 1, 0, 0);
}

KVX_API KvxResult kvx_qnl_ImageUint16_toYUint8Shrink(Image* dst, const Image* src,
                                                     const Rectangle* rect, int32_t s) {
  return shrinkWords(dst, src, rect, s, KVX_QNL_LUMA_UINT16);
}

KVX_API KvxResult kvx_qnl_ImageBayer8_toYUint8Shrink(Image* dst, const Image* src,
                                                     const Rectangle* rect, int32_t s) {
  LumaShrinkPlan plan;
  const KvxResult r = prepare(dst, src, rect, s, &plan);
  if (KVX_QNL_FAILED(r)) return r;
  // The parity below has meaning only inside the Bayer8 family, so the family is checked rather
  // than the plane layout.
  if (!kvx_qnl_Image_isBayer8(src->format)) return KVX_QNL_ERROR_ARGUMENT;
  plan.kind = KVX_QNL_LUMA_BAYER8;
  plan.parity = static_cast<uint8_t>(bayerParity(src, KVX_QNL_FORMAT_BAYER8_RGGB));
  return produce(dst, plan);
}

KVX_API KvxResult kvx_qnl_ImageBayer10M8L2Packed_toYUint8Shrink(Image* dst, const Image* src,
                                                                const Rectangle* rect,
                                                                int32_t s) {
  LumaShrinkPlan plan;
  const KvxResult r = prepare(dst, src, rect, s, &plan);
  if (KVX_QNL_FAILED(r)) return r;
  // A packed 10-bit sample does not fill whole bytes, so the family test stands in for the
  // bytes-per-pixel check and bpp is not set.
  if (!kvx_qnl_Image_isBayer10M8L2Packed(src->format)) return KVX_QNL_ERROR_ARGUMENT;
  plan.kind = KVX_QNL_LUMA_BAYER10P;
  plan.parity = static_cast<uint8_t>(bayerParity(src, KVX_QNL_FORMAT_BAYER10_M8L2PACKED_RGGB));
  return produce(dst, plan);
}

KVX_API KvxResult kvx_qnl_ImageBayerUnpacked_shrinkGreen(Image* dst, const Image* src,
                                                         const Rectangle* rect, int32_t s,
                                                         int32_t parity, int32_t shift) {
  LumaShrinkPlan plan;
  const KvxResult r = prepare(dst, src, rect, s, &plan);
  if (KVX_QNL_FAILED(r)) return r;
  // parity must be 0 or 1 and shift must stay within a 16-bit word; both are checked before being
  // narrowed to uint8_t. The Bayer family is not checked here but in shrinkBayerUnpacked.
  if (!planeZeroIs(src->format, 2, 1) || (parity & ~1) != 0 || shift < 0 || shift > 15)
    return KVX_QNL_ERROR_ARGUMENT;
  plan.kind = KVX_QNL_LUMA_BAYER16;
  plan.parity = static_cast<uint8_t>(parity);
  plan.shift = static_cast<uint8_t>(shift);
  return produce(dst, plan);
}

KVX_API KvxResult kvx_qnl_ImageBayer10Unpacked_toYUint8Shrink(Image* dst, const Image* src,
                                                              const Rectangle* rect, int32_t s) {
  // The shift follows the sample depth: 10 bits less 2 leave 8, as in 1023 >> 2 = 255. The 12-bit
  // and 16-bit members pass 4 and 8 for the same reason.
  return shrinkBayerUnpacked(dst, src, rect, s, kvx_qnl_Image_isBayer10Unpacked,
                             KVX_QNL_FORMAT_BAYER10_UNPACKED_RGGB, 2);
}

KVX_API KvxResult kvx_qnl_ImageBayer12Unpacked_toYUint8Shrink(Image* dst, const Image* src,
                                                              const Rectangle* rect, int32_t s) {
  return shrinkBayerUnpacked(dst, src, rect, s, kvx_qnl_Image_isBayer12Unpacked,
                             KVX_QNL_FORMAT_BAYER12_UNPACKED_RGGB, 4);
}

KVX_API KvxResult kvx_qnl_ImageBayer16_toYUint8Shrink(Image* dst, const Image* src,
                                                      const Rectangle* rect, int32_t s) {
  return shrinkBayerUnpacked(dst, src, rect, s, kvx_qnl_Image_isBayer16,
                             KVX_QNL_FORMAT_BAYER16_RGGB, 8);
}

KVX_API KvxResult kvx_qnl_Image_toYUint8Shrink(Image* dst, const Image* src,
                                               const Rectangle* rect, int32_t s) {
  // Only what is needed to choose a member is checked here. A negative s, a null dst or a null
  // rect is left to prepare, so with an unsupported format such a call returns the unsupported
  // error instead.
  if (s == 0 || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const ImageFormat f = src->format;
  if (f == KVX_QNL_FORMAT_RGB565) return kvx_qnl_ImageRgb565_toYUint8Shrink(dst, src, rect, s);
  if (f == KVX_QNL_FORMAT_RGB888) return kvx_qnl_ImageRgb888_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isUint8888(f)) return kvx_qnl_ImageUint8888_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isYuv422Interleaved(f))
    return kvx_qnl_ImageYuv422Interleaved_toYUint8Shrink(dst, src, rect, s);
  // The range test depends on codes 24 to 29 staying together; they are the 8-bit planar and
  // semiplanar 4:2:2 and 4:2:0 formats, with luma alone in plane 0.
  if ((f >= KVX_QNL_FORMAT_YUV422_PLANAR && f <= KVX_QNL_FORMAT_YVU420_SEMIPLANAR) ||
      f == KVX_QNL_FORMAT_YUV444_PLANAR)
    return kvx_qnl_ImageYuvPlanarSemiplanar_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isYuv444Interleaved(f))
    return kvx_qnl_ImageYuv444Interleaved_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isYuv10b420Semiplanar(f))
    return kvx_qnl_ImageYuv10b420Semiplanar_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isBayer8(f)) return kvx_qnl_ImageBayer8_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isBayer10Unpacked(f))
    return kvx_qnl_ImageBayer10Unpacked_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isBayer10M8L2Packed(f))
    return kvx_qnl_ImageBayer10M8L2Packed_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isBayer12Unpacked(f))
    return kvx_qnl_ImageBayer12Unpacked_toYUint8Shrink(dst, src, rect, s);
  if (kvx_qnl_Image_isBayer16(f)) return kvx_qnl_ImageBayer16_toYUint8Shrink(dst, src, rect, s);
  if (f == KVX_QNL_FORMAT_UINT8) return kvx_qnl_ImageUint8_toYUint8Shrink(dst, src, rect, s);
  if (f == KVX_QNL_FORMAT_UINT16) return kvx_qnl_ImageUint16_toYUint8Shrink(dst, src, rect, s);
  // Reached by formats with no member here, such as HSV, LAB or FLOAT; dst has not been touched.
  return KVX_QNL_ERROR_UNSUPPORTED;
}

#include "imageproc/filter3x3.h"

#include <string.h>

#include "image/imageformat.h"

namespace {

inline uint8_t* rowOf(const Image* img, int32_t r) { return img->p0 + (int64_t)r * img->pitch0; }

// A one-plane format whose pixel has `bytes` bytes: the scratch rows hold plane 0 only.
ImageFormat scratchFormat(int32_t bytes) {
  switch (bytes) {
    case 1:
      return KVX_QNL_FORMAT_UINT8;
    case 2:
      return KVX_QNL_FORMAT_UINT16;
    case 3:
      return KVX_QNL_FORMAT_RGB888;
    default:
      return KVX_QNL_FORMAT_INT32;
  }
}

// The rows of band [b, e) of `img`, filtered over the ring view `ring` (3 rows), the first and
// last output rows going to rows 0 and 1 of the edge view `edge`. Row r of the image is held in
// ring row (r - b) mod 3, so row b - 1 sits in ring row 2; each needed row is copied once,
// before the output row above it is computed, into the ring row of the row three above, which
// no later window reads. The band writes only its inner rows b + 1 .. e - 2 in place; rows
// b - 1 and e, which it reads, are neighbouring bands' held-back rows and stay unfiltered.
void filterBand(const Image* img, int32_t b, int32_t e, const Image* edge, const Image* ring,
                Filter3x3RowFn row, int32_t bytes) {
  const int32_t w = img->width, h = img->height;
  const size_t len = (size_t)w * (size_t)bytes;
  uint8_t* slot[3] = {rowOf(ring, 0), rowOf(ring, 1), rowOf(ring, 2)};
  auto held = [&](int32_t r) { return slot[(r - b + 3) % 3]; };
  if (b > 0) memcpy(held(b - 1), rowOf(img, b - 1), len);
  memcpy(held(b), rowOf(img, b), len);
  if (b + 1 < h) memcpy(held(b + 1), rowOf(img, b + 1), len);
  for (int32_t y = b; y < e; ++y) {
    if (y > b && y + 1 < h) memcpy(held(y + 1), rowOf(img, y + 1), len);
    uint8_t* out = y == e - 1 ? rowOf(edge, 1) : y == b ? rowOf(edge, 0) : rowOf(img, y);
    row(held(y > 0 ? y - 1 : y), held(y), held(y + 1 < h ? y + 1 : y), out, w);
  }
}

// Plane 0 of img holds h rows of `bytes` bytes a row at aligned addresses.
bool planeFits(const Image* img, int64_t bytes, int32_t align) {
  if (img->p0 == nullptr || img->pitch0 < bytes) return false;
  return (uintptr_t)img->p0 % (uintptr_t)align == 0 && img->pitch0 % align == 0;
}

// The bytes plane 0 of img spans, last row up to its row length.
void span(const Image* img, int64_t bytes, uintptr_t* lo, uintptr_t* hi) {
  *lo = (uintptr_t)img->p0;
  *hi = *lo + (uintptr_t)((int64_t)(img->height - 1) * img->pitch0 + bytes);
}

KvxResult checkImages(const Image* dst, const Image* src, const Filter3x3Variant* v) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst->width < 1 || dst->height < 1 || dst->width != src->width || dst->height != src->height)
    return KVX_QNL_ERROR_UNSUPPORTED;
  const int64_t dstLen = (int64_t)dst->width * v->dstBytes,
                srcLen = (int64_t)src->width * v->srcBytes;
  if (!planeFits(dst, dstLen, v->align) || !planeFits(src, srcLen, v->align))
    return KVX_QNL_ERROR_ARGUMENT;
  if (dst->p0 == src->p0) return dst->pitch0 == src->pitch0 ? KVX_QNL_OK : KVX_QNL_ERROR_ARGUMENT;
  uintptr_t dlo, dhi, slo, shi;
  span(dst, dstLen, &dlo, &dhi);
  span(src, srcLen, &slo, &shi);
  return dlo < shi && slo < dhi ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;
}

void copyRow(const Image* to, int32_t r, const Image* from, int32_t s, size_t len) {
  memcpy(rowOf(to, r), rowOf(from, s), len);
}

}  // namespace

void kvx_filter3x3_bandBounds(int32_t h, int32_t n, int32_t k, int32_t* begin, int32_t* end) {
  *begin = (int32_t)(((int64_t)h * k + n / 2) / n);
  *end = (int32_t)(((int64_t)h * (k + 1) + n / 2) / n);
}

uint32_t kvx_filter3x3_rowItem(const Filter3x3KernelArgs* a, int32_t y, Filter3x3RowFn row) {
  const int32_t h = a->dst->height;
  if (y < 0 || y >= h) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t up = y > 0 ? y - 1 : 0, down = y + 1 < h ? y + 1 : y;
  row(rowOf(a->src, up), rowOf(a->src, y), rowOf(a->src, down), rowOf(a->dst, y), a->dst->width);
  return KVX_QNL_OK;
}

uint32_t kvx_filter3x3_bandItem(const Filter3x3KernelArgs* a, int32_t k, Filter3x3RowFn row,
                                int32_t bytes) {
  if (a->bandCount < 1 || k < 0 || k >= a->bandCount) return KVX_QNL_ERROR_ARGUMENT;
  Image edge, ring;
  KvxResult r = kvx_qnl_construct_Image(&edge, nullptr);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_construct_Image(&ring, nullptr);
  if (r != KVX_QNL_OK) return r | kvx_qnl_destruct_Image(&edge);
  r = kvx_qnl_Image_initSubImage(&edge, a->edgeRows, 0, 2 * k, a->edgeRows->width, 2);
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Image_initSubImage(&ring, a->rowRing, 0, 3 * k, a->rowRing->width, 3);
  if (r == KVX_QNL_OK) {
    int32_t b, e;
    kvx_filter3x3_bandBounds(a->dst->height, a->bandCount, k, &b, &e);
    if (e > b) filterBand(a->dst, b, e, &edge, &ring, row, bytes);
  }
  return r | kvx_qnl_destruct_Image(&edge) | kvx_qnl_destruct_Image(&ring);
}

KvxResult kvx_filter3x3_run(ImageProc2* obj, Image* dst, Image* src, const Filter3x3Variant* v) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult c = checkImages(dst, src, v);
  if (c != KVX_QNL_OK) return c;
  const bool inPlace = dst->p0 == src->p0;
  if ((inPlace ? v->bandKernel : v->rowKernel) == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  Filter3x3KernelArgs args = {dst, src, nullptr, nullptr, 0};
  if (!inPlace) return kvx_qnl_Pel_execute(obj->pel, v->rowKernel, &args, dst->height);

  Image edgeRows, rowRing;
  KvxResult r = kvx_qnl_construct_Image(&edgeRows, obj->env);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_construct_Image(&rowRing, obj->env);
  if (r != KVX_QNL_OK) return r | kvx_qnl_destruct_Image(&edgeRows);

  // One band per worker, but no more than the processors that the scratch query
  // (kvx_qnl_ImageProc2_getBufferSizeForFilter3x3) sizes for, and no more than the rows, so the
  // scratch stays within the query and every band holds a row.
  const int32_t w = dst->width, h = dst->height;
  int32_t n = kvx_qnl_Pel_getNumberOfWorkers(obj->pel);
  const int32_t sized = kvx_imageproc2_scratchWorkers();
  if (n > sized) n = sized;
  if (n > h) n = h;
  if (n < 1) n = 1;
  args.edgeRows = &edgeRows;
  args.rowRing = &rowRing;
  args.bandCount = n;
  // Edge rows hold output rows, the ring source rows.
  r = kvx_qnl_Image_init(&edgeRows, w, 2 * n, nullptr, scratchFormat(v->dstBytes));
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Image_init(&rowRing, w, 3 * n, nullptr, scratchFormat(v->srcBytes));
  if (r == KVX_QNL_OK)
    r = n > 1 ? kvx_qnl_Pel_execute(obj->pel, v->bandKernel, &args, n)
              : v->bandItem(&args, 0, nullptr);
  if (r == KVX_QNL_OK) {
    const size_t len = (size_t)w * (size_t)v->dstBytes;
    for (int32_t k = 0; k < n; ++k) {
      int32_t b, e;
      kvx_filter3x3_bandBounds(h, n, k, &b, &e);
      if (e - b >= 2) copyRow(dst, b, &edgeRows, 2 * k, len);
      if (e > b) copyRow(dst, e - 1, &edgeRows, 2 * k + 1, len);
    }
  }
  KvxResult f0 = kvx_qnl_Image_init(&edgeRows, 0, 0, nullptr, KVX_QNL_FORMAT_NONE);
  KvxResult f1 = kvx_qnl_Image_init(&rowRing, 0, 0, nullptr, KVX_QNL_FORMAT_NONE);
  return r | f0 | f1 | kvx_qnl_destruct_Image(&edgeRows) | kvx_qnl_destruct_Image(&rowRing);
}

namespace {

typedef const Filter3x3Variant* Filter3x3Family::*Member;

// By source format: the variant in place (destination of the same format and plane 0), out of
// place into the same format, and out of place into a UINT8 image (the luma of a YUV source).
struct Route {
  ImageFormat src;
  Member inPlace, toSame, toUint8;
};

#define F(v) &Filter3x3Family::v
const Route kRoutes[] = {
    {KVX_QNL_FORMAT_RGB888, F(rgb888), F(rgb888), nullptr},
    {KVX_QNL_FORMAT_YUV422_YUYV, F(yuv422Yuyv), nullptr, F(uint8FromYuv422Yuyv)},
    {KVX_QNL_FORMAT_YUV422_YVYU, F(yuv422Yuyv), nullptr, F(uint8FromYuv422Yuyv)},
    {KVX_QNL_FORMAT_YUV422_VYUY, F(yuv422Uyvy), nullptr, F(uint8FromYuv422Uyvy)},
    {KVX_QNL_FORMAT_YUV422_UYVY, F(yuv422Uyvy), nullptr, F(uint8FromYuv422Uyvy)},
    {KVX_QNL_FORMAT_YUV422_PLANAR, F(uint8), nullptr, F(uint8)},
    {KVX_QNL_FORMAT_YUV422_SEMIPLANAR, F(uint8), nullptr, F(uint8)},
    {KVX_QNL_FORMAT_YUV420_PLANAR, F(uint8), nullptr, F(uint8)},
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, F(uint8), nullptr, F(uint8)},
    {KVX_QNL_FORMAT_YVU422_SEMIPLANAR, F(uint8), nullptr, F(uint8)},
    {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, F(uint8), nullptr, F(uint8)},
    {KVX_QNL_FORMAT_YUV444_PLANAR, F(uint8), nullptr, F(uint8)},
    {KVX_QNL_FORMAT_YUV444_YUV, F(yuv444Yuv), nullptr, F(uint8FromYuv444Yuv)},
    {KVX_QNL_FORMAT_YUV444_YVU, F(yuv444Yuv), nullptr, F(uint8FromYuv444Yuv)},
    {KVX_QNL_FORMAT_YUV444_UYV, F(yuv444Uyv), nullptr, F(uint8FromYuv444Uyv)},
    {KVX_QNL_FORMAT_YUV444_VYU, F(yuv444Uyv), nullptr, F(uint8FromYuv444Uyv)},
    {KVX_QNL_FORMAT_YUV444_UVY, F(yuv444Uvy), nullptr, F(uint8FromYuv444Uvy)},
    {KVX_QNL_FORMAT_YUV444_VUY, F(yuv444Uvy), nullptr, F(uint8FromYuv444Uvy)},
    {KVX_QNL_FORMAT_UINT8, F(uint8), F(uint8), F(uint8)},
    {KVX_QNL_FORMAT_UINT16, F(uint16), F(uint16), nullptr},
    {KVX_QNL_FORMAT_INT32, F(int32), F(int32), nullptr},
    {KVX_QNL_FORMAT_FLOAT, F(float32), F(float32), nullptr},
};
#undef F

// The route of the key (destination format << 8 | source format) in the form of the call.
Member routeOf(ImageFormat d, ImageFormat s, bool inPlace) {
  for (const Route& r : kRoutes) {
    if (r.src != s) continue;
    if (d == s) return inPlace ? r.inPlace : r.toSame;
    return !inPlace && d == KVX_QNL_FORMAT_UINT8 ? r.toUint8 : nullptr;
  }
  return nullptr;
}

}  // namespace

KvxResult kvx_filter3x3_dispatch(ImageProc2* obj, Image* dst, Image* src,
                                 const Filter3x3Family* family) {
  if (obj == nullptr || dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst->width < 1 || dst->height < 1) return KVX_QNL_ERROR_UNSUPPORTED;
  if (dst->width != src->width || dst->height != src->height) return KVX_QNL_ERROR_UNSUPPORTED;
  Member m = routeOf(dst->format, src->format, dst->p0 == src->p0);
  if (m == nullptr || family->*m == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  return kvx_filter3x3_run(obj, dst, src, family->*m);
}

/*
 * Picks the conversion routine for a pair of image formats and runs it once both images have been
 * checked. Each destination format or range of formats has a table of source ranges and routines;
 * convert searches it, validates sizes, planes and the rectangle, then calls the routine through
 * one common signature. Small template adapters fit routines with other signatures to it and
 * decide whether the caller's rectangle is passed on. Equal formats need no table entry and are
 * copied. The exported functions are generated by the macros at the end, so a new conversion
 * normally needs only a table row.
 */
#include "image/convdispatch.h"

#include <stddef.h>

#include "image/bayer.h"
#include "image/conv8888.h"
#include "image/convrgb.h"
#include "image/convutil.h"
#include "image/rgb2yuv.h"
#include "image/yuv10b.h"
#include "image/yuv420rgb.h"
#include "image/yuv422src.h"

namespace {

// Every route is called as (dst, src, rect); the adapters drop or forward the rectangle.
using Routine = KvxResult (*)(Image*, const Image*, Rectangle*);

using PlainFn = KvxResult (*)(Image*, const Image*);
using RectFn = KvxResult (*)(Image*, const Image*, Rectangle*);
using ConstRectFn = KvxResult (*)(Image*, const Image*, const Rectangle*);

// A routine without a rectangle: the whole image.
template <PlainFn F>
KvxResult plain(Image* dst, const Image* src, Rectangle*) {
  // The rectangle is ignored, so a route built with this converts the whole image even when the
  // caller asked for a part.
  return F(dst, src);
}
// A routine that takes the rectangle (and may round it in place).
template <RectFn F>
KvxResult rect(Image* dst, const Image* src, Rectangle* r) {
  // The caller's own Rectangle is passed, so any rounding done by the routine is visible to the
  // caller afterwards.
  return F(dst, src, r);
}
// Needed beside rect because a function taking a const Rectangle* is of another type and cannot be
// the template argument there.
template <ConstRectFn F>
KvxResult constRect(Image* dst, const Image* src, Rectangle* r) {
  return F(dst, src, r);
}
// A routine whose null rectangle is its whole-image form: called with null whatever was given.
template <ConstRectFn F>
KvxResult whole(Image* dst, const Image* src, Rectangle*) {
  return F(dst, src, nullptr);
}

// The 10-bit repack moves the chroma pairs in their stored order; into the 8-bit layout of the
// other order each pair it wrote (ceil(width / 2) on each of ceil(height / 2) rows) is swapped.
KvxResult tenBitSwapped(Image* dst, const Image* src, Rectangle*) {
  KvxResult rc = kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar(dst, src);
  // On failure the chroma may not have been written, so nothing is swapped.
  if (rc != KVX_QNL_OK) return rc;
  // Rounded up so that the last pair of an odd size is swapped too: a 5 x 3 image has 3 pairs on
  // each of 2 rows.
  const int32_t pairs = kvx_qnl_conv_halfUp(dst->width);
  for (int32_t r = 0; r < kvx_qnl_conv_halfUp(dst->height); ++r) {
    uint8_t* c = kvx_qnl_conv_row(dst->p1, dst->pitch1, r);
    for (int32_t i = 0; i < pairs; ++i, c += 2) {
      const uint8_t u = c[0];
      c[0] = c[1];
      c[1] = u;
    }
  }
  return KVX_QNL_OK;
}

// Source codes first to last go to `run`. A routine that sizes its destination itself (the
// demosaics re-initialise it to the source's size) takes a destination of any size.
struct Route {
  // Both ends are included. Matching is by numeric value, so a range is right only while all codes
  // between its ends suit the routine.
  ImageFormat first, last;
  Routine run;
  // When true, convert skips the checks of the destination's size and planes; the rows that leave
  // it out get false.
  bool sizesDestination = false;
};

// Destination codes lo to hi, and the routes in the order they are tried.
struct Family {
  // The table is only pointed to, not copied, so it must outlive the Family; the tables here are
  // static.
  ImageFormat lo, hi;
  const Route* routes;
  size_t count;
};

// N is deduced from the array, so the count follows the table when rows are added. It must be
// given the array itself, not a pointer.
template <size_t N>
constexpr Family family(ImageFormat lo, ImageFormat hi, const Route (&routes)[N]) {
  return Family{lo, hi, routes, N};
}

// These ranges let one row, or one destination family, cover every channel order, since the
// routines look up the order from the format code.
constexpr ImageFormat k8888First = KVX_QNL_FORMAT_BGRA8888, k8888Last = KVX_QNL_FORMAT_ARGB8888;
constexpr ImageFormat k422First = KVX_QNL_FORMAT_YUV422_YUYV, k422Last = KVX_QNL_FORMAT_YUV422_UVYY;

// Only the RGB888 route obeys a rectangle. There is no 8888 source here, so converting one 8888
// order into another gives KVX_QNL_ERROR_UNSUPPORTED, while the same order is copied.
const Route kToUint8888[] = {
    {KVX_QNL_FORMAT_RGB565, KVX_QNL_FORMAT_RGB565, plain<kvx_qnl_ImageRgb565_toUint8888>},
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888,
     constRect<kvx_qnl_ImageRgb888_toUint8888_withRect>},
    {k422First, k422Last, plain<kvx_qnl_ImageYuv422Interleaved_toUint8888>},
    {KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_YUV422_PLANAR,
     plain<kvx_qnl_ImageYuv422Planar_toUint8888>},
    {KVX_QNL_FORMAT_YUV422_SEMIPLANAR, KVX_QNL_FORMAT_YUV422_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv422Semiplanar_toUint8888>},
    {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YUV420_PLANAR,
     plain<kvx_qnl_ImageYuv420Planar_toUint8888>},
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv420Semiplanar_toUint8888>},
    {KVX_QNL_FORMAT_YVU422_SEMIPLANAR, KVX_QNL_FORMAT_YVU422_SEMIPLANAR,
     plain<kvx_qnl_ImageYvu422Semiplanar_toUint8888>},
    {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR,
     plain<kvx_qnl_ImageYvu420Semiplanar_toUint8888>},
};

// RGB888 sources obey the rectangle; 8888 sources are converted whole.
const Route kToRgb565[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888,
     constRect<kvx_qnl_ImageRgb888_toRgb565_withRect>},
    {k8888First, k8888Last, plain<kvx_qnl_ImageUint8888_toRgb565>},
};

// Only the three 8-bit 4:2:0 sources obey the rectangle. The two Bayer rows set sizesDestination
// because the demosaics re-initialise a destination of another size or format themselves.
const Route kToRgb888[] = {
    {k8888First, k8888Last, plain<kvx_qnl_ImageUint8888_toRgb888>},
    {KVX_QNL_FORMAT_RGB565, KVX_QNL_FORMAT_RGB565, plain<kvx_qnl_ImageRgb565_toRgb888>},
    {k422First, k422Last, plain<kvx_qnl_ImageYuv422Interleaved_toRgb888>},
    {KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_YUV422_PLANAR,
     plain<kvx_qnl_ImageYuv422Planar_toRgb888>},
    {KVX_QNL_FORMAT_YUV422_SEMIPLANAR, KVX_QNL_FORMAT_YUV422_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv422Semiplanar_toRgb888>},
    {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YUV420_PLANAR,
     rect<kvx_qnl_ImageYuv420Planar_toRgb888_withRect>},
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
     rect<kvx_qnl_ImageYuv420Semiplanar_toRgb888_withRect>},
    {KVX_QNL_FORMAT_YVU422_SEMIPLANAR, KVX_QNL_FORMAT_YVU422_SEMIPLANAR,
     plain<kvx_qnl_ImageYvu422Semiplanar_toRgb888>},
    {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR,
     rect<kvx_qnl_ImageYvu420Semiplanar_toRgb888_withRect>},
    {KVX_QNL_FORMAT_YUV444_YUV, KVX_QNL_FORMAT_YUV444_YUV,
     plain<kvx_qnl_ImageYuv444Interleaved_toRgb888>},
    {KVX_QNL_FORMAT_BAYER8_RGGB, KVX_QNL_FORMAT_BAYER8_BGGR, plain<kvx_qnl_ImageBayer8_toRgb888>,
     true},
    {KVX_QNL_FORMAT_BAYER16_RGGB, KVX_QNL_FORMAT_BAYER16_BGGR,
     plain<kvx_qnl_ImageBayer16_toRgb888>, true},
    {KVX_QNL_FORMAT_RGB161616, KVX_QNL_FORMAT_RGB161616, plain<kvx_qnl_ImageRgb161616_toRgb888>},
};

// The 8888 routine can take a rectangle but writes it from the destination's first byte, whereas a
// rectangle here means the same positions in both images. It is therefore called through whole,
// which hides the rectangle from it.
const Route kToYuv422Interleaved[] = {
    {KVX_QNL_FORMAT_RGB565, KVX_QNL_FORMAT_RGB565, whole<kvx_qnl_ImageRgb565_toYuv422Interleaved>},
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888,
     constRect<kvx_qnl_ImageRgb888_toYuv422Interleaved_withRect>},
    {k8888First, k8888Last, whole<kvx_qnl_ImageUint8888_toYuv422Interleaved>},
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv420Semiplanar_toYuv422Interleaved>},
};

// The RGB888 routine receives the rectangle in modifiable form; the 8888 one covers the whole
// image.
const Route kToYuv422Planar[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, rect<kvx_qnl_ImageRgb888_toYuv422Planar_withRect>},
    {k8888First, k8888Last, plain<kvx_qnl_ImageUint8888_toYuv422Planar>},
};

const Route kToYuv422Semiplanar[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888,
     rect<kvx_qnl_ImageRgb888_toYuv422Semiplanar_withRect>},
    {k8888First, k8888Last, plain<kvx_qnl_ImageUint8888_toYuv422Semiplanar>},
};

const Route kToYuv420Planar[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, rect<kvx_qnl_ImageRgb888_toYuv420Planar_withRect>},
    {k8888First, k8888Last, plain<kvx_qnl_ImageUint8888_toYuv420Planar>},
};

// Of the interleaved 4:2:2 orders only YUYV is accepted, so this row does not use the k422 range.
// The 10-bit source with V first goes through tenBitSwapped, because the repack alone would leave
// V before U in this U-first layout.
const Route kToYuv420Semiplanar[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888,
     rect<kvx_qnl_ImageRgb888_toYuv420Semiplanar_withRect>},
    {k8888First, k8888Last, plain<kvx_qnl_ImageUint8888_toYuv420Semiplanar>},
    {KVX_QNL_FORMAT_YUV422_YUYV, KVX_QNL_FORMAT_YUV422_YUYV,
     plain<kvx_qnl_ImageYuv422Interleaved_toYuv420Semiplanar>},
    {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar>},
    {KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR, KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR, tenBitSwapped},
    {KVX_QNL_FORMAT_YUV10B_PACKED_LE_420S, KVX_QNL_FORMAT_YUV10B_PACKED_LE_420S,
     plain<kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar>},
};

const Route kToYvu422Semiplanar[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888,
     rect<kvx_qnl_ImageRgb888_toYvu422Semiplanar_withRect>},
    {k8888First, k8888Last, plain<kvx_qnl_ImageUint8888_toYvu422Semiplanar>},
};

// The mirror of the table above: here the 10-bit source with V first already has the right pair
// order and takes the plain repack, while the U-first one needs the swap.
const Route kToYvu420Semiplanar[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888,
     rect<kvx_qnl_ImageRgb888_toYvu420Semiplanar_withRect>},
    {k8888First, k8888Last, plain<kvx_qnl_ImageUint8888_toYvu420Semiplanar>},
    {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, tenBitSwapped},
    {KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR, KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar>},
};

const Route kToYuv10bPacked420Semiplanar[] = {
    {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar>},
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar>},
};

const Route kToYuv10b420Semiplanar[] = {
    {KVX_QNL_FORMAT_YUV10B_PACKED_LE_420S, KVX_QNL_FORMAT_YUV10B_PACKED_LE_420S,
     plain<kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar>},
    {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar>},
};

// Source and destination both hold V before U, so the routine used for the U-first pair serves
// here unchanged.
const Route kToYvu10b420Semiplanar[] = {
    {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR,
     plain<kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar>},
};

const Route kToUint8[] = {
    {KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, plain<kvx_qnl_ImageUint16_toUint8>},
};

const Route kToUint16[] = {
    {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_UINT8, plain<kvx_qnl_ImageUint8_toUint16>},
};

// The opposite direction, RGB161616 to RGB888, is a row of kToRgb888.
const Route kToRgb161616[] = {
    {KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, plain<kvx_qnl_ImageRgb888_toRgb161616>},
};

// A size that is not negative, and every plane of the format present unless nothing is stored.
bool describesPixels(const Image* img) {
  if (img->width < 0 || img->height < 0) return false;
  // An empty image has no pixels to read or write, so null planes are accepted for it.
  if (img->width == 0 || img->height == 0) return true;
  const uint8_t* planes[3] = {img->p0, img->p1, img->p2};
  const int32_t n = kvx_qnl_ImageFormat_getPlaneCount(img->format);
  // Only the planes the format uses are tested; a single-plane image may leave p1 and p2 null.
  for (int32_t k = 0; k < n; ++k)
    if (planes[k] == nullptr) return false;
  return true;
}

// A rectangle of source pixels: the routines write the same positions of the destination.
bool insideOf(const Rectangle& r, const Image* img) {
  // Only the outer bounds are tested, so an empty rectangle passes and is left to the routine.
  return r.left >= 0 && r.top >= 0 && r.right <= img->width && r.bottom <= img->height;
}

// Both image pointers must be valid, since they are read before any check. The destination's
// format is tested first, so a wrong destination gives KVX_QNL_ERROR_ARGUMENT even when the source
// has no route either.
KvxResult convert(const Family& f, Image* dst, const Image* src, Rectangle* r) {
  if (dst->format < f.lo || dst->format > f.hi) return KVX_QNL_ERROR_ARGUMENT;
  const Route* route = nullptr;
  // Equal formats leave route null, which from here on means a plain copy.
  if (src->format != dst->format) {
    // The search stops at the first match, so if ranges overlapped, the earlier row would win.
    for (size_t i = 0; i < f.count && route == nullptr; ++i)
      if (src->format >= f.routes[i].first && src->format <= f.routes[i].last)
        route = &f.routes[i];
    if (route == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  }
  // The routines convert the source's extent into the destination's planes: both must be there
  // and, unless the routine sizes its destination itself, of one size.
  const bool sized = route != nullptr && route->sizesDestination;
  // A null rectangle skips the bounds test and reaches the routine as null. All checks come before
  // the routine runs, so a rejected call leaves the destination untouched.
  if (!describesPixels(src) || (r != nullptr && !insideOf(*r, src)) ||
      (!sized && (!describesPixels(dst) || dst->width != src->width || dst->height != src->height)))
    return KVX_QNL_ERROR_ARGUMENT;
  if (route != nullptr) return route->run(dst, src, r);
  // The same format: the pixels as they are.
  if (src->width == 0 || src->height == 0) return KVX_QNL_OK;
  // The rectangle plays no part in a copy: the whole image is copied even when a smaller one was
  // given.
  return kvx_qnl_Image_copy(dst, src);
}

// The plain forms: the whole source as the rectangle.
KvxResult convertWhole(const Family& f, Image* dst, const Image* src) {
  // A local rectangle, so a routine that rounds it in place changes nothing the caller can see.
  Rectangle all{0, 0, src->width, src->height};
  return convert(f, dst, src, &all);
}

}  // namespace

// The routes argument must be a table's name, so that family can deduce its length. The macro
// defines only the form without a rectangle.
#define KVX_QNL_DISPATCH(Name, lo, hi, routes)                                   \
  KVX_API KvxResult kvx_qnl_Image_conv_to##Name(Image* dst, const Image* src) {  \
    return convertWhole(family(lo, hi, routes), dst, src);                       \
  }
// Defines both forms over the same table, so they cannot differ in the formats they accept.
#define KVX_QNL_DISPATCH_RECT(Name, lo, hi, routes)                                \
  KVX_QNL_DISPATCH(Name, lo, hi, routes)                                           \
  KVX_API KvxResult kvx_qnl_Image_conv_to##Name##_withRect(Image* dst, const Image* src, \
                                                           Rectangle* rect) {      \
    return convert(family(lo, hi, routes), dst, src, rect);                        \
  }

// The last six families use KVX_QNL_DISPATCH because none of their routes takes a rectangle. In
// the others a _withRect function exists even if only some sources obey the rectangle, as the
// adapter in each table row decides.
KVX_QNL_DISPATCH_RECT(Uint8888, k8888First, k8888Last, kToUint8888)
KVX_QNL_DISPATCH_RECT(Rgb565, KVX_QNL_FORMAT_RGB565, KVX_QNL_FORMAT_RGB565, kToRgb565)
KVX_QNL_DISPATCH_RECT(Rgb888, KVX_QNL_FORMAT_RGB888, KVX_QNL_FORMAT_RGB888, kToRgb888)
KVX_QNL_DISPATCH_RECT(Yuv422Interleaved, k422First, k422Last, kToYuv422Interleaved)
KVX_QNL_DISPATCH_RECT(Yuv422Planar, KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_YUV422_PLANAR,
                      kToYuv422Planar)
KVX_QNL_DISPATCH_RECT(Yuv422Semiplanar, KVX_QNL_FORMAT_YUV422_SEMIPLANAR,
                      KVX_QNL_FORMAT_YUV422_SEMIPLANAR, kToYuv422Semiplanar)
KVX_QNL_DISPATCH_RECT(Yuv420Planar, KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YUV420_PLANAR,
                      kToYuv420Planar)
KVX_QNL_DISPATCH_RECT(Yuv420Semiplanar, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
                      KVX_QNL_FORMAT_YUV420_SEMIPLANAR, kToYuv420Semiplanar)
KVX_QNL_DISPATCH_RECT(Yvu422Semiplanar, KVX_QNL_FORMAT_YVU422_SEMIPLANAR,
                      KVX_QNL_FORMAT_YVU422_SEMIPLANAR, kToYvu422Semiplanar)
KVX_QNL_DISPATCH_RECT(Yvu420Semiplanar, KVX_QNL_FORMAT_YVU420_SEMIPLANAR,
                      KVX_QNL_FORMAT_YVU420_SEMIPLANAR, kToYvu420Semiplanar)
KVX_QNL_DISPATCH(Yuv10bPacked420Semiplanar, KVX_QNL_FORMAT_YUV10B_PACKED_LE_420S,
                 KVX_QNL_FORMAT_YUV10B_PACKED_LE_420S, kToYuv10bPacked420Semiplanar)
KVX_QNL_DISPATCH(Yuv10b420Semiplanar, KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR,
                 KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, kToYuv10b420Semiplanar)
KVX_QNL_DISPATCH(Yvu10b420Semiplanar, KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR,
                 KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR, kToYvu10b420Semiplanar)
KVX_QNL_DISPATCH(Uint8, KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_UINT8, kToUint8)
KVX_QNL_DISPATCH(Uint16, KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, kToUint16)
KVX_QNL_DISPATCH(Rgb161616, KVX_QNL_FORMAT_RGB161616, KVX_QNL_FORMAT_RGB161616, kToRgb161616)

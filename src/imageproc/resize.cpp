#include "imageproc/resize.h"

#include "base/pel.h"
#include "base/pelkernel.h"
#include "base/sysutil.h"
#include "image/imageformat.h"
#include "imageproc/resizerow.h"

namespace {

// ---- arguments and items -------------------------------------------------------------------

struct HalveArgs {
  const Image* dst;
  const Image* src;
};

// The item count travels with the arguments: without a Pel the item runs directly, with no
// context to carry it.
struct InterpArgs {
  const Image* dst;
  const Image* src;
  uint8_t* scratch;
  uint8_t* taps;  // resizeTapsBytes(kind, dst width) bytes an item, or null
  int32_t items;
};

inline uint8_t* rowOf(const Image* img, int32_t y) { return img->p0 + (intptr_t)y * img->pitch0; }

inline const ResizeRowKernels* kernelsOf(ResizeElement e) { return resizeRowKernelsHost(e); }

// Destination rows [h i / n, min(h (i + 1) / n, h)) of each index i in [begin, end).
template <ResizeElement E>
uint32_t halveItem(HalveArgs* a, int32_t begin, int32_t end, PelContext* ctx) {
  const Image *dst = a->dst, *src = a->src;
  int64_t h = dst->height, n = ctx != nullptr ? ctx->count : 1;
  if (!kvx_resize_halves(dst->width, src->width) || !kvx_resize_halves(dst->height, src->height))
    return KVX_QNL_ERROR_ARGUMENT;
  const ResizeRowKernels* k = kernelsOf(E);
  for (int32_t i = begin; i < end; ++i) {
    int64_t y0 = h * i / n, y1 = h * (i + 1) / n;
    if (y1 > h) y1 = h;
    for (int32_t y = (int32_t)y0; y < y1; ++y) {
      int32_t r1 = 2 * y + 1 < src->height ? 2 * y + 1 : src->height - 1;
      k->halve(rowOf(dst, y), rowOf(src, 2 * y), rowOf(src, r1), src->width, dst->width);
    }
  }
  return KVX_QNL_OK;
}

inline int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Destination rows [ceil(h i / n), ceil(h (i + 1) / n)). The item's two row buffers hold the
// horizontally resampled source rows above and below the current row; a buffer is resampled
// again only when the source row it must hold changes.
template <ResizeElement E>
uint32_t interpItem(InterpArgs* a, int32_t i, PelContext* ctx) {
  (void)ctx;
  const Image *dst = a->dst, *src = a->src;
  int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return KVX_QNL_ERROR_FAILED;
  int64_t n = a->items;
  int64_t y0 = ceilDiv((int64_t)dh * i, n), y1 = ceilDiv((int64_t)dh * (i + 1), n);
  if (y0 < 0) y0 = 0;
  if (y1 > dh) y1 = dh;
  if (y0 >= y1) return KVX_QNL_OK;
  const ResizeRowKernels* k = kernelsOf(E);
  int32_t mid = resizeIntermediateBytes(E);
  uint8_t* upper = a->scratch + (intptr_t)2 * dw * i * mid;
  uint8_t* lower = upper + (intptr_t)dw * mid;
  ResizeAxis axis = resizeAxis(sw, dw);
  // The item's taps follow every item's row buffers, 4-aligned.
  ResizeTaps taps;
  if (a->taps != nullptr) {
    resizeBuildTaps(&taps, a->taps + (intptr_t)i * resizeTapsBytes(E, dw), E, sw, dw, &axis);
    axis.taps = &taps;
  }
  int32_t held0 = -1, held1 = -1;  // source rows in the upper and lower buffer
  for (int32_t y = (int32_t)y0; y < y1; ++y) {
    ResizeRowPair p = resizeRowPair(sh, dh, y);
    if (p.r0 != held0 || p.r1 != held1) {
      if (p.r0 == held1) {
        // Moving down one source row: the lower row becomes the upper one.
        uint8_t* t = upper;
        upper = lower;
        lower = t;
      } else {
        k->horizontal(upper, rowOf(src, p.r0), sw, dw, &axis);
      }
      k->horizontal(lower, rowOf(src, p.r1), sw, dw, &axis);
      held0 = p.r0;
      held1 = p.r1;
    }
    k->vertical(rowOf(dst, y), upper, lower, dw, p.fy);
  }
  return KVX_QNL_OK;
}

// The resampling kernels report their items' codes (a failing item fails the resize, with or
// without a Pel).
KVX_PEL_ITEMS_KERNEL_OR(kInterpUint8, InterpArgs, interpItem<kResizeUint8>);
KVX_PEL_ITEMS_KERNEL_OR(kInterpUint16, InterpArgs, interpItem<kResizeUint16>);
KVX_PEL_ITEMS_KERNEL_OR(kInterpInt32, InterpArgs, interpItem<kResizeInt32>);
KVX_PEL_ITEMS_KERNEL_OR(kInterpUint88, InterpArgs, interpItem<kResizeUint88>);
KVX_PEL_ITEMS_KERNEL_OR(kInterpUint1616, InterpArgs, interpItem<kResizeUint1616>);
KVX_PEL_RANGE_KERNEL_OR(kHalveUint8, HalveArgs, halveItem<kResizeUint8>);
KVX_PEL_RANGE_KERNEL_OR(kHalveUint16, HalveArgs, halveItem<kResizeUint16>);
KVX_PEL_RANGE_KERNEL_OR(kHalveInt32, HalveArgs, halveItem<kResizeInt32>);
KVX_PEL_RANGE_KERNEL_OR(kHalveUint88, HalveArgs, halveItem<kResizeUint88>);
KVX_PEL_RANGE_KERNEL_OR(kHalveUint1616, HalveArgs, halveItem<kResizeUint1616>);

struct PlaneKernels {
  const PelKernel* interp;
  const PelKernel* halve;
  uint32_t (*interpItem)(InterpArgs*, int32_t, PelContext*);
};

const PlaneKernels kPlaneKernels[kResizeElementCount] = {
    {&kInterpUint8, &kHalveUint8, interpItem<kResizeUint8>},
    {&kInterpUint16, &kHalveUint16, interpItem<kResizeUint16>},
    {&kInterpInt32, &kHalveInt32, interpItem<kResizeInt32>},
    {&kInterpUint88, &kHalveUint88, interpItem<kResizeUint88>},
    {&kInterpUint1616, &kHalveUint1616, interpItem<kResizeUint1616>},
};

// ---- passes --------------------------------------------------------------------------------

// A plane the kernels can walk: pixels present and rows at least one pixel row apart.
bool planeUsable(const Image* img, ResizeElement e) {
  if (img->width <= 0 || img->height <= 0) return true;  // nothing is read or written
  return img->p0 != nullptr && img->pitch0 >= (int64_t)img->width * resizePixelBytes(e);
}

KvxResult runPlane(ImageProc2* obj, const Image* dst, const Image* src, ResizeElement e,
                   bool halve) {
  if (!planeUsable(dst, e) || !planeUsable(src, e)) return KVX_QNL_ERROR_ARGUMENT;
  const PlaneKernels& k = kPlaneKernels[e];
  int32_t workers = kvx_qnl_Pel_getNumberOfWorkers(obj->pel);
  if (halve) {
    HalveArgs args = {dst, src};
    int64_t items = 5 * (int64_t)workers;
    if (items > dst->height) items = dst->height;
    if (items < 1) return KVX_QNL_OK;
    return kvx_qnl_Pel_execute(obj->pel, k.halve, &args, (int32_t)items);
  }
  if (src->width <= 0 || src->height <= 0 || dst->width <= 0 || dst->height <= 0)
    return KVX_QNL_ERROR_FAILED;
  // Two items a worker, but never more than the scratch query covers (two a processor) and
  // never more than there are rows.
  int64_t items = obj->pel != nullptr ? 2 * (int64_t)workers : 1;
  int64_t cap = 2 * (int64_t)kvx_imageproc2_scratchWorkers();
  if (items > cap) items = cap;
  if (items > dst->height) items = dst->height;
  int64_t rows = (int64_t)dst->width * items * 2 * resizeIntermediateBytes(e);
  // The kinds whose rows read taps take them too, within what the query covers, which sizes the
  // row buffers for the widest kind (16 bytes a pixel and item): UINT8 takes 2 bytes of rows and
  // at most 8 of taps a pixel (its lanes only from 8 pixels on), UINT88 8 and 6.
  int64_t taps = resizeUsesTaps(e) ? 3 + items * (int64_t)resizeTapsBytes(e, dst->width) : 0;
  int64_t bytes = rows + taps;
  if (bytes > (int64_t)UINT32_MAX) return KVX_QNL_ERROR_MEMORY;
  uint8_t* scratch = (uint8_t*)kvx_qnl_Heap2_malloc(obj->env, (uint32_t)bytes);
  if (scratch == nullptr) return KVX_QNL_ERROR_MEMORY;
  uint8_t* tapsMem = nullptr;
  if (taps > 0) tapsMem = scratch + ((rows + 3) & ~(int64_t)3);
  InterpArgs args = {dst, src, scratch, tapsMem, (int32_t)items};
  // A single item runs directly, without a context.
  KvxResult r = items == 1 ? k.interpItem(&args, 0, nullptr)
                           : kvx_qnl_Pel_execute(obj->pel, k.interp, &args, (int32_t)items);
  return r | kvx_qnl_Heap2_free(obj->env, scratch);
}

enum ChromaView { kViewU, kViewV, kViewUV };

// A view of a chroma plane of a 4:2:0 image covering ceil(w / 2) x ceil(h / 2) samples, so the
// last column and row of an odd-sized image are resampled too.
KvxResult chromaView(Image* view, const Image* img, ChromaView which) {
  KvxResult r =
      which == kViewU   ? kvx_qnl_Image_initSubImageU(view, img, 0, 0, img->width, img->height)
      : which == kViewV ? kvx_qnl_Image_initSubImageV(view, img, 0, 0, img->width, img->height)
                        : kvx_qnl_Image_initSubImageUV(view, img, 0, 0, img->width, img->height);
  if (KVX_QNL_FAILED(r)) return r;
  uint8_t* p = which == kViewV ? img->p2 : img->p1;
  ImagePlanes1 planes = {p, view->pitch0};
  return kvx_qnl_Image_initWithPitch(view, (img->width + 1) >> 1, (img->height + 1) >> 1, &planes,
                                     view->format);
}

// The chroma passes of a two- or three-plane format, on views constructed with the object's Env.
KvxResult runChroma(ImageProc2* obj, Image* dst, const Image* src, ResizeElement e, bool halve,
                    bool planar) {
  Image dv, sv;
  kvx_qnl_construct_Image(&dv, obj->env);
  kvx_qnl_construct_Image(&sv, obj->env);
  KvxResult r = KVX_QNL_OK;
  const ChromaView views[2] = {planar ? kViewU : kViewUV, kViewV};
  for (int i = 0; i < (planar ? 2 : 1) && r == KVX_QNL_OK; ++i) {
    r = chromaView(&dv, dst, views[i]);
    if (r == KVX_QNL_OK) r = chromaView(&sv, src, views[i]);
    if (r == KVX_QNL_OK) r = runPlane(obj, &dv, &sv, e, halve);
  }
  r |= kvx_qnl_destruct_Image(&dv);
  r |= kvx_qnl_destruct_Image(&sv);
  return r;
}

}  // namespace

bool kvx_resize_halves(int32_t d, int32_t s) { return d == (s >> 1) || d == ((s + 1) >> 1); }

KVX_API KvxResult kvx_qnl_ImageProc2_resizeImage(ImageProc2* obj, Image* dst, const Image* src) {
  if (obj == nullptr || dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst->width == src->width && dst->height == src->height) {
    if (dst->format != src->format) return KVX_QNL_ERROR_UNSUPPORTED;
    return kvx_qnl_Image_copy(dst, src);
  }
  if (dst->format != src->format) return KVX_QNL_ERROR_UNSUPPORTED;
  // Only an exact half (either rounding for an odd extent) has a source pair for every
  // destination column and row.
  bool halve =
      kvx_resize_halves(dst->width, src->width) && kvx_resize_halves(dst->height, src->height);
  ResizeElement luma, chroma = kResizeUint8;
  bool planar = false, hasChroma = true;
  switch (dst->format) {
    case KVX_QNL_FORMAT_YUV420_PLANAR:
      luma = kResizeUint8;
      planar = true;
      break;
    case KVX_QNL_FORMAT_YUV420_SEMIPLANAR:
    case KVX_QNL_FORMAT_YVU420_SEMIPLANAR:
      luma = kResizeUint8;
      chroma = kResizeUint88;
      break;
    case KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR:
    case KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR:
      luma = kResizeUint16;
      chroma = kResizeUint1616;
      break;
    case KVX_QNL_FORMAT_UINT8:
      luma = kResizeUint8;
      hasChroma = false;
      break;
    case KVX_QNL_FORMAT_INT32:
      luma = kResizeInt32;
      hasChroma = false;
      break;
    case KVX_QNL_FORMAT_UINT16:
      luma = kResizeUint16;
      hasChroma = false;
      break;
    case KVX_QNL_FORMAT_UINT88:
      luma = kResizeUint88;
      hasChroma = false;
      break;
    case KVX_QNL_FORMAT_UINT1616:
      luma = kResizeUint1616;
      hasChroma = false;
      break;
    default:
      return KVX_QNL_ERROR_UNSUPPORTED;
  }
  KvxResult r = runPlane(obj, dst, src, luma, halve);
  if (r != KVX_QNL_OK || !hasChroma) return r;
  return runChroma(obj, dst, src, chroma, halve, planar);
}

KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForResizeImage(int32_t width, int32_t height) {
  (void)height;
  // Two row buffers of the widest intermediate (16 bytes a pixel for INT32 and UINT1616) for
  // each of two items a processor, and the slack of one heap block.
  int64_t wn = (int64_t)width * kvx_imageproc2_scratchWorkers();
  int64_t best = 4 * wn + 1024;
  if (8 * wn + 1024 > best) best = 8 * wn + 1024;
  if (32 * wn + 1024 > best) best = 32 * wn + 1024;
  if (16 * wn + 1024 > best) best = 16 * wn + 1024;
  return kvx_imageproc2_saturate(best + 1024);
}

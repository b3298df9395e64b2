/*
 * Halves the source repeatedly between two temporaries, then runs one horizontal and one vertical
 * three-tap pass, the last writing the caller's image. Each pass is split into row bands that
 * workers run as items; an item rebuilds the axis from the image sizes, takes indices and weights
 * from shrinkTap and hands rows to the kernel for the element type. Formats with chroma repeat the
 * pass over views of their chroma planes. Scalar and NEON kernels round alike, so a sample does
 * not depend on which one computed it.
 */
#include "imageproc/avgshrink.h"

#include "base/intmath.h"
#include "base/neon.h"
#include "base/pel.h"
#include "base/pelkernel.h"
#include "imageproc/planeview.h"
#include "imageproc/resize.h"

// Both sizes are divisors and must be at least 1. For 5 to 3 the step is 54613 (1.667 in Q15), r
// is 76 (0.6 in Q7) and s7 is 213.
ShrinkAxis shrinkAxis(int32_t src, int32_t dst, bool horizontal) {
  ShrinkAxis a;
  a.step = ((int64_t)src << 15) / dst;
  a.r = ((int64_t)dst << 7) / src;
  a.s7 = (int32_t)(a.step >> 8);
  // Half of (src / dst - 1) in Q15: 5 to 3 gives 2 * 32768 / 6 = 10922, a third of a sample. It is
  // negative when enlarging, which shrinkTap clamps.
  a.x0 = horizontal || src < dst ? (int32_t)((((int64_t)src - dst) * 32768) / (2 * (int64_t)dst))
                                 : 0;
  a.src = src;
  a.dst = dst;
  a.halve = false;
  return a;
}

ShrinkAxis shrinkHalving(int32_t src) {
  ShrinkAxis a = shrinkAxis(src, (int32_t)(((int64_t)src + 1) >> 1), false);
  a.halve = true;
  return a;
}

// In each branch the weights add to 128, so a flat area keeps its value after the shift by 7.
// Vertical 5 to 3 at j = 1: p is 54613, i is 1, f7 is 85 and e7 is 298, giving weights 26, 76 and
// 26 on samples 1, 2 and 3.
ShrinkTap shrinkTap(const ShrinkAxis* axis, int32_t j) {
  int64_t p = axis->x0 + (int64_t)j * axis->step;
  int32_t last = axis->src - 1;
  ShrinkTap t;
  int64_t i;
  if (axis->halve) {
    // (64 a + 64 b + 64) >> 7 is the rounded pair mean; an odd line's last sample pairs with
    // itself.
    i = 2 * (int64_t)j;
    t.w0 = 64;
    t.w1 = 64;
    t.w2 = 0;
  } else if (axis->src >= axis->dst) {
    i = p >> 15;
    // Rounding can bring the fraction to 128 itself; w0 is then 0.
    int32_t f7 = (int32_t)(((p & 0x7FFF) + 128) >> 8);
    // End of the footprint, measured from sample i. A step below 2 keeps s7 at 255 or less and e7
    // at 383 or less, so three samples cover it; larger ratios need halvings first.
    int32_t e7 = f7 + axis->s7;
    t.w0 = (int32_t)(((128 - f7) * axis->r + 64) >> 7);
    // Sample i + 1 counts in full once the footprint passes its end at 256. With src >= dst, s7 is
    // at least 128, so e7 - 128 is not negative.
    t.w1 = (int32_t)(((e7 <= 256 ? e7 - 128 : 128) * axis->r + 64) >> 7);
    // Taking the remainder absorbs the rounding of r and s7: 5 to 3 at j = 0 has 76 and 50, and
    // the 2 left over goes here.
    t.w2 = 128 - t.w0 - t.w1;
  } else {
    // Enlarging: the three-tap footprint does not exist; blend the two neighbours, the ends
    // held.
    if (p < 0) p = 0;
    // For 2 to 4 the positions -8192, 8192, 24576 and 40960 become 0, 8192, 24576 and 32768; j = 1
    // then blends 96 to 32.
    if (p > (int64_t)last << 15) p = (int64_t)last << 15;
    i = p >> 15;
    int32_t f7 = (int32_t)(((p & 0x7FFF) + 128) >> 8);
    t.w0 = 128 - f7;
    t.w1 = f7;
    t.w2 = 0;
  }
  if (i < 0) i = 0;
  // A footprint running past the line repeats its last sample: 5 to 3 at j = 2 reads 3, 4 and 4.
  t.a = (int32_t)(i < last ? i : last);
  t.b = (int32_t)(i + 1 < last ? i + 1 : last);
  t.c = (int32_t)(i + 2 < last ? i + 2 : last);
  return t;
}

namespace {

// Per element: sample type, channels and the weighted sum (32-bit for the small kinds, 64 for
// INT32), low bits stored.
template <typename T, int C>
struct Elem {
  typedef T Sample;
  static const int kChannels = C;
  // The largest sum, 65535 * 128 + 64, fits 32 bits, and weights adding to 128 keep the result
  // within the sample type.
  static T mix(T a, T b, T c, const ShrinkTap& t) {
    return (T)((uint32_t)(t.w0 * (int32_t)a + t.w1 * (int32_t)b + t.w2 * (int32_t)c + 64) >> 7);
  }
};
struct ElemInt32 {
  typedef int32_t Sample;
  static const int kChannels = 1;
  static int32_t mix(int32_t a, int32_t b, int32_t c, const ShrinkTap& t) {
    int64_t v = (int64_t)t.w0 * a + (int64_t)t.w1 * b + (int64_t)t.w2 * c + 64;
    return (int32_t)(uint32_t)(uint64_t)kvx_floorShift64(v, 7);
  }
};
typedef Elem<uint8_t, 1> ElemUint8;
typedef Elem<uint16_t, 1> ElemUint16;
typedef Elem<uint8_t, 2> ElemUint88;

// Tap indices count pixels, so they are scaled by C to blend each channel with itself. The length
// written is axis->dst, not the image's width.
template <class E>
void rowScalar(void* dst, const void* src, const ShrinkAxis* axis) {
  typedef typename E::Sample T;
  const int C = E::kChannels;
  const T* s = static_cast<const T*>(src);
  T* o = static_cast<T*>(dst);
  for (int32_t j = 0; j < axis->dst; ++j) {
    ShrinkTap t = shrinkTap(axis, j);
    for (int c = 0; c < C; ++c)
      o[j * C + c] = E::mix(s[t.a * C + c], s[t.b * C + c], s[t.c * C + c], t);
  }
}

// One tap serves the whole row. The source rows may coincide, as they do at the bottom edge.
template <class E>
void colScalar(void* dst, const void* a, const void* b, const void* c, int32_t width,
               const ShrinkTap* tap) {
  typedef typename E::Sample T;
  const T *pa = static_cast<const T*>(a), *pb = static_cast<const T*>(b),
          *pc = static_cast<const T*>(c);
  T* o = static_cast<T*>(dst);
  for (int32_t x = 0; x < width * E::kChannels; ++x) o[x] = E::mix(pa[x], pb[x], pc[x], *tap);
}

// The 8-bit weighted sums fit 16 bits (weights of at most 128 summing to 128).
template <int C>
void colNeonU8(void* dst, const void* a, const void* b, const void* c, int32_t width,
               const ShrinkTap* tap) {
  const uint8_t *pa = static_cast<const uint8_t*>(a), *pb = static_cast<const uint8_t*>(b),
                *pc = static_cast<const uint8_t*>(c);
  uint8_t* o = static_cast<uint8_t*>(dst);
  int32_t n = width * C, x = 0;
  // The weights go into unsigned lanes, where a negative one would become a large factor; such a
  // tap leaves the whole row to the scalar loop.
  if (tap->w0 >= 0 && tap->w1 >= 0 && tap->w2 >= 0) {
    uint8x8_t w0 = vdup_n_u8((uint8_t)tap->w0), w1 = vdup_n_u8((uint8_t)tap->w1),
              w2 = vdup_n_u8((uint8_t)tap->w2);
    for (; x + 8 <= n; x += 8) {
      uint16x8_t acc = vmull_u8(vld1_u8(pa + x), w0);
      acc = vmlal_u8(acc, vld1_u8(pb + x), w1);
      acc = vmlal_u8(acc, vld1_u8(pc + x), w2);
      // The rounding narrow adds 64 before shifting by 7, as mix does, so the scalar tail
      // continues without a visible step.
      vst1_u8(o + x, vrshrn_n_u16(acc, 7));
    }
  }
  for (; x < n; ++x) o[x] = ElemUint8::mix(pa[x], pb[x], pc[x], *tap);
}

// Products need 32-bit lanes, so eight samples are summed as two halves. The maximum, 65535 * 128,
// narrows back to 65535 without loss.
void colNeonU16(void* dst, const void* a, const void* b, const void* c, int32_t width,
                const ShrinkTap* tap) {
  const uint16_t *pa = static_cast<const uint16_t*>(a), *pb = static_cast<const uint16_t*>(b),
                 *pc = static_cast<const uint16_t*>(c);
  uint16_t* o = static_cast<uint16_t*>(dst);
  int32_t x = 0;
  if (tap->w0 >= 0 && tap->w1 >= 0 && tap->w2 >= 0) {
    for (; x + 8 <= width; x += 8) {
      uint16x8_t va = vld1q_u16(pa + x), vb = vld1q_u16(pb + x), vc = vld1q_u16(pc + x);
      uint32x4_t lo = vmull_n_u16(vget_low_u16(va), (uint16_t)tap->w0);
      uint32x4_t hi = vmull_n_u16(vget_high_u16(va), (uint16_t)tap->w0);
      lo = vmlal_n_u16(lo, vget_low_u16(vb), (uint16_t)tap->w1);
      hi = vmlal_n_u16(hi, vget_high_u16(vb), (uint16_t)tap->w1);
      lo = vmlal_n_u16(lo, vget_low_u16(vc), (uint16_t)tap->w2);
      hi = vmlal_n_u16(hi, vget_high_u16(vc), (uint16_t)tap->w2);
      vst1q_u16(o + x, vcombine_u16(vrshrn_n_u32(lo, 7), vrshrn_n_u32(hi, 7)));
    }
  }
  for (; x < width; ++x) o[x] = ElemUint16::mix(pa[x], pb[x], pc[x], *tap);
}

// Indexed by ShrinkElement, so the order must follow the enum; this holds for kNeon, kHor and kVer
// too.
const ShrinkKernels kScalar[kShrinkElementCount] = {
    {rowScalar<ElemUint8>, colScalar<ElemUint8>, 1},
    {rowScalar<ElemUint16>, colScalar<ElemUint16>, 2},
    {rowScalar<ElemInt32>, colScalar<ElemInt32>, 4},
    {rowScalar<ElemUint88>, colScalar<ElemUint88>, 2},
};
const ShrinkKernels kNeon[kShrinkElementCount] = {
    {rowScalar<ElemUint8>, colNeonU8<1>, 1},
    {rowScalar<ElemUint16>, colNeonU16, 2},
    {rowScalar<ElemInt32>, colScalar<ElemInt32>, 4},
    {rowScalar<ElemUint88>, colNeonU8<2>, 2},
};

// ---- passes ----------------------------------------------------------------------------------

struct PassArgs {
  const Image* dst;
  const Image* src;
  bool halve;  // a halving of the pass's direction rather than its three-tap shrink
};

// A halving ignores dst and yields (src + 1) >> 1, so the caller must size the destination to
// that.
inline ShrinkAxis axisOf(const PassArgs* a, int32_t src, int32_t dst, bool horizontal) {
  return a->halve ? shrinkHalving(src) : shrinkAxis(src, dst, horizontal);
}

// Row y depends only on source row y, so bands can run in any order.
template <ShrinkElement E>
uint32_t horizontalItem(PassArgs* a, int32_t i, PelContext* ctx) {
  ImgopsRows rows = kvx_imgops_floorRows(a->dst->height, i, ctx != nullptr ? ctx->count : 1);
  ShrinkAxis axis = axisOf(a, a->src->width, a->dst->width, true);
  for (int32_t y = rows.first; y < rows.last; ++y)
    kNeon[E].row(kvx_imgops_row(a->dst, y), kvx_imgops_row(a->src, y), &axis);
  return KVX_QNL_OK;
}

// Neighbouring bands may read the same source rows, so dst must not share memory with src.
template <ShrinkElement E>
uint32_t verticalItem(PassArgs* a, int32_t i, PelContext* ctx) {
  ImgopsRows rows = kvx_imgops_floorRows(a->dst->height, i, ctx != nullptr ? ctx->count : 1);
  ShrinkAxis axis = axisOf(a, a->src->height, a->dst->height, false);
  for (int32_t y = rows.first; y < rows.last; ++y) {
    ShrinkTap t = shrinkTap(&axis, y);
    kNeon[E].col(kvx_imgops_row(a->dst, y), kvx_imgops_row(a->src, t.a),
                 kvx_imgops_row(a->src, t.b), kvx_imgops_row(a->src, t.c), a->dst->width, &t);
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL(kHorUint8, PassArgs, horizontalItem<kShrinkUint8>);
KVX_PEL_ITEMS_KERNEL(kHorUint16, PassArgs, horizontalItem<kShrinkUint16>);
KVX_PEL_ITEMS_KERNEL(kHorInt32, PassArgs, horizontalItem<kShrinkInt32>);
KVX_PEL_ITEMS_KERNEL(kHorUint88, PassArgs, horizontalItem<kShrinkUint88>);
KVX_PEL_ITEMS_KERNEL(kVerUint8, PassArgs, verticalItem<kShrinkUint8>);
KVX_PEL_ITEMS_KERNEL(kVerUint16, PassArgs, verticalItem<kShrinkUint16>);
KVX_PEL_ITEMS_KERNEL(kVerInt32, PassArgs, verticalItem<kShrinkInt32>);
KVX_PEL_ITEMS_KERNEL(kVerUint88, PassArgs, verticalItem<kShrinkUint88>);

const PelKernel* const kHor[kShrinkElementCount] = {&kHorUint8, &kHorUint16, &kHorInt32,
                                                    &kHorUint88};
const PelKernel* const kVer[kShrinkElementCount] = {&kVerUint8, &kVerUint16, &kVerInt32,
                                                    &kVerUint88};

// One pass over 5 x workers items.
KvxResult runPass(ImageProc2* obj, bool horizontal, bool halve, const Image* dst, const Image* src,
                  ShrinkElement e) {
  int32_t bytes = kNeon[e].pixelBytes;
  if (!kvx_imgops_planeUsable(dst, bytes) || !kvx_imgops_planeUsable(src, bytes))
    return KVX_QNL_ERROR_ARGUMENT;
  // An empty destination plane succeeds with nothing to do. An empty source below a non-empty
  // destination is refused, since shrinkAxis would divide by zero.
  if (dst->width < 1 || dst->height < 1) return KVX_QNL_OK;
  if (src->width < 1 || src->height < 1) return KVX_QNL_ERROR_ARGUMENT;
  PassArgs args = {dst, src, halve};
  return kvx_qnl_Pel_execute(obj->pel, horizontal ? kHor[e] : kVer[e], &args,
                             5 * kvx_qnl_Pel_getNumberOfWorkers(obj->pel));
}

// One pass of each plane of src into dst: the luma (or only) plane, then the chroma planes of
// the 4:2:0 formats through views of their whole planes.
KvxResult runPasses(ImageProc2* obj, bool horizontal, bool halve, const Image* dst,
                    const Image* src) {
  // The default case stands for the 4:2:0 formats, which relies on supported having refused the
  // rest.
  switch (dst->format) {
    case KVX_QNL_FORMAT_UINT8:
      return runPass(obj, horizontal, halve, dst, src, kShrinkUint8);
    case KVX_QNL_FORMAT_UINT16:
      return runPass(obj, horizontal, halve, dst, src, kShrinkUint16);
    case KVX_QNL_FORMAT_INT32:
      return runPass(obj, horizontal, halve, dst, src, kShrinkInt32);
    case KVX_QNL_FORMAT_UINT88:
      return runPass(obj, horizontal, halve, dst, src, kShrinkUint88);
    default:
      break;
  }
  KvxResult r = runPass(obj, horizontal, halve, dst, src, kShrinkUint8);
  const bool planar = dst->format == KVX_QNL_FORMAT_YUV420_PLANAR;
  // The second entry is used only for planar chroma. Interleaved pairs need no distinction between
  // U-first and V-first, as both channels get the same weights.
  const ImgopsChroma which[2] = {planar ? kImgopsChromaU : kImgopsChromaUV, kImgopsChromaV};
  const ImageFormat format = planar ? KVX_QNL_FORMAT_UINT8 : KVX_QNL_FORMAT_UINT88;
  Image views[2];
  // Constructed even after a failed luma pass, because both views are destructed below whatever r
  // holds.
  for (Image& v : views) kvx_qnl_construct_Image(&v, obj->env);
  for (int k = 0; k < (planar ? 2 : 1) && r == KVX_QNL_OK; ++k) {
    r = kvx_imgops_chromaView(&views[0], dst, which[k], format);
    if (r == KVX_QNL_OK) r = kvx_imgops_chromaView(&views[1], src, which[k], format);
    if (r == KVX_QNL_OK)
      r = runPass(obj, horizontal, halve, &views[0], &views[1],
                  planar ? kShrinkUint8 : kShrinkUint88);
  }
  for (Image& v : views) r |= kvx_qnl_destruct_Image(&v);
  return r;
}

// How many halvings a direction of s samples takes before one more would fall below d.
int32_t halvingsOf(int32_t s, int32_t d) {
  int32_t n = 0;
  // From 100 down to 20, lengths 50 and 25 pass and 13 stops the loop, so n is 2. At that point
  // the remaining length is below 2 * d.
  for (int64_t next = ((int64_t)s + 1) >> 1; next >= d; next = (next + 1) >> 1) {
    ++n;
    // 1 halves to 1 again, so a d of 1 or less would otherwise loop forever.
    if (next <= 1) break;
  }
  return n;
}

bool supported(ImageFormat f) {
  switch (f) {
    case KVX_QNL_FORMAT_YUV420_PLANAR:
    case KVX_QNL_FORMAT_YUV420_SEMIPLANAR:
    case KVX_QNL_FORMAT_YVU420_SEMIPLANAR:
    case KVX_QNL_FORMAT_UINT8:
    case KVX_QNL_FORMAT_INT32:
    case KVX_QNL_FORMAT_UINT16:
    case KVX_QNL_FORMAT_UINT88:
      return true;
    default:
      return false;
  }
}

}  // namespace

const ShrinkKernels* shrinkKernelsScalar(ShrinkElement e) { return &kScalar[e]; }
const ShrinkKernels* shrinkKernelsNeon(ShrinkElement e) { return &kNeon[e]; }

KVX_API KvxResult kvx_qnl_ImageProc2_averageShrink(ImageProc2* obj, Image* dst, const Image* src) {
  if (obj == nullptr || dst == nullptr || src == nullptr || dst->width >= src->width ||
      dst->height >= src->height || dst->format != src->format)
    return KVX_QNL_ERROR_ARGUMENT;
  if (!supported(src->format)) return KVX_QNL_ERROR_UNSUPPORTED;
  int32_t hw = (int32_t)(((int64_t)src->width + 1) >> 1);
  int32_t hh = (int32_t)(((int64_t)src->height + 1) >> 1);
  // Tested before the minimum size, so that 2 x 2 to 1 x 1 is still accepted.
  if (dst->width == hw && dst->height == hh) return kvx_qnl_ImageProc2_resizeImage(obj, dst, src);
  // A destination narrower or lower than 2, other than the exact half, is not a shrink the
  // operation offers.
  if (dst->width < 2 || dst->height < 2) return KVX_QNL_ERROR_ARGUMENT;
  Image t1, t2;
  kvx_qnl_construct_Image(&t1, obj->env);
  kvx_qnl_construct_Image(&t2, obj->env);
  KvxResult r = KVX_QNL_OK;
  // Halvings: both directions together with the halving rule while both need one, then the
  // direction that needs more alone, so that neither ends below the destination.
  int32_t kx = halvingsOf(src->width, dst->width), ky = halvingsOf(src->height, dst->height);
  const Image* w = src;
  while (r == KVX_QNL_OK && (kx > 0 || ky > 0)) {
    // The temporaries alternate, so the image being read is never the one initialised. 100 x 50 to
    // 20 x 20 becomes 50 x 25 through resizeImage, then 25 x 25 through a horizontal pass.
    Image* next = w == &t1 ? &t2 : &t1;
    int32_t nw = kx > 0 ? (w->width + 1) >> 1 : w->width;
    int32_t nh = ky > 0 ? (w->height + 1) >> 1 : w->height;
    r = kvx_qnl_Image_init(next, nw, nh, nullptr, src->format);
    if (r == KVX_QNL_OK)
      r = kx > 0 && ky > 0 ? kvx_qnl_ImageProc2_resizeImage(obj, next, w)
                           : runPasses(obj, kx > 0, true, next, w);
    if (kx > 0) --kx;
    if (ky > 0) --ky;
    w = next;
  }
  Image* h = w == &t2 ? &t1 : &t2;
  if (r == KVX_QNL_OK) r = kvx_qnl_Image_init(h, dst->width, w->height, nullptr, src->format);
  if (r == KVX_QNL_OK) r = runPasses(obj, true, false, h, w);
  // On this path dst is first written here, so an earlier failure leaves it untouched. A direction
  // already at its final size gets weights 128, 0 and 0, a plain copy.
  if (r == KVX_QNL_OK) r = runPasses(obj, false, false, dst, h);
  KvxResult released = kvx_qnl_destruct_Image(&t1);
  if (released == KVX_QNL_OK) released = kvx_qnl_destruct_Image(&t2);
  return r | released;
}

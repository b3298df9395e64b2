#include "imageproc/gauss7x7.h"

#include <stddef.h>

#include "base/neon.h"
#include "base/pel.h"
#include "base/pelkernel.h"
#include "base/rawdouble.h"
#include "imageproc/planeview.h"

namespace {

// A double rounded toward zero into [0, 32768]; NaN gives 0 (a weight that vanishes).
int32_t weightOf(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 32768.0) return 32768;
  return (int32_t)v;
}

inline int32_t clampIndex(int32_t x, int32_t n) { return x < 0 ? 0 : (x >= n ? n - 1 : x); }

// ---- scalar kernels --------------------------------------------------------------------------

// One filtered sample s (pixel s / C, channel s % C) of a row, taps past the ends clamped.
template <typename In, typename Acc, int C>
inline Acc rowSample(const In* p, int32_t width, int32_t s, const int16_t* w) {
  int32_t x = s / C, c = s % C;
  Acc acc = 0;
  for (int k = 0; k < 7; ++k) acc += (Acc)w[k] * (Acc)p[clampIndex(x + k - 3, width) * C + c];
  return (acc + 512) >> 10;
}

template <typename In, typename Mid, typename Acc, int C>
void rowScalar(void* out, const void* src, int32_t width, const int16_t* w) {
  const In* p = static_cast<const In*>(src);
  Mid* o = static_cast<Mid*>(out);
  for (int32_t s = 0; s < width * C; ++s) o[s] = (Mid)rowSample<In, Acc, C>(p, width, s, w);
}

template <typename Mid, typename Out, typename Acc>
inline Out colSample(const void* const* rows, int32_t s, const int16_t* w) {
  Acc acc = 0;
  for (int k = 0; k < 7; ++k) acc += (Acc)w[k] * (Acc) static_cast<const Mid*>(rows[k])[s];
  return (Out)((acc + 0x80000) >> 20);
}

template <typename Mid, typename Out, typename Acc, int C>
void colScalar(void* dst, const void* const* rows, int32_t width, const int16_t* w) {
  Out* o = static_cast<Out*>(dst);
  for (int32_t s = 0; s < width * C; ++s) o[s] = colSample<Mid, Out, Acc>(rows, s, w);
}

// The 8-bit rows sum in unsigned 32 bits. The 16-bit rows fit signed 32 bits (at most
// 65535 x 32768 + 512); their column sums are taken in 64 bits, which equals the 32-bit sums
// wherever those do not overflow and stays exact for every 16-bit sample.
const Gauss7Kernels kScalar[kGauss7LayoutCount] = {
    {rowScalar<uint8_t, uint16_t, uint32_t, 1>, colScalar<uint16_t, uint8_t, uint32_t, 1>, 1, 2},
    {rowScalar<uint16_t, int32_t, int32_t, 1>, colScalar<int32_t, uint16_t, int64_t, 1>, 2, 4},
    {rowScalar<uint8_t, uint16_t, uint32_t, 2>, colScalar<uint16_t, uint8_t, uint32_t, 2>, 2, 4},
    {rowScalar<uint16_t, int32_t, int32_t, 2>, colScalar<int32_t, uint16_t, int64_t, 2>, 4, 8},
};

// ---- NEON kernels ----------------------------------------------------------------------------

// Rows: the samples whose seven taps all lie inside the row go eight (or four) at a time, the
// three pixels at each end through the clamped scalar path.
template <int C>
void rowNeonU8(void* out, const void* src, int32_t width, const int16_t* w) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint16_t* o = static_cast<uint16_t*>(out);
  int32_t n = width * C, lo = 3 * C, hi = (width - 3) * C, s = 0;
  if (hi - lo >= 8) {
    for (; s < lo; ++s) o[s] = (uint16_t)rowSample<uint8_t, uint32_t, C>(p, width, s, w);
    for (; s + 8 <= hi; s += 8) {
      uint32x4_t a0 = vdupq_n_u32(0), a1 = vdupq_n_u32(0);
      for (int k = 0; k < 7; ++k) {
        uint16x8_t v = vmovl_u8(vld1_u8(p + s + (k - 3) * C));
        a0 = vmlal_n_u16(a0, vget_low_u16(v), (uint16_t)w[k]);
        a1 = vmlal_n_u16(a1, vget_high_u16(v), (uint16_t)w[k]);
      }
      vst1q_u16(o + s, vcombine_u16(vrshrn_n_u32(a0, 10), vrshrn_n_u32(a1, 10)));
    }
  }
  for (; s < n; ++s) o[s] = (uint16_t)rowSample<uint8_t, uint32_t, C>(p, width, s, w);
}

template <int C>
void rowNeonU16(void* out, const void* src, int32_t width, const int16_t* w) {
  const uint16_t* p = static_cast<const uint16_t*>(src);
  int32_t* o = static_cast<int32_t*>(out);
  int32_t n = width * C, lo = 3 * C, hi = (width - 3) * C, s = 0;
  if (hi - lo >= 8) {
    for (; s < lo; ++s) o[s] = rowSample<uint16_t, int32_t, C>(p, width, s, w);
    for (; s + 8 <= hi; s += 8) {
      uint32x4_t a0 = vdupq_n_u32(0), a1 = vdupq_n_u32(0);
      for (int k = 0; k < 7; ++k) {
        uint16x8_t v = vld1q_u16(p + s + (k - 3) * C);
        a0 = vmlaq_n_u32(a0, vmovl_u16(vget_low_u16(v)), (uint32_t)w[k]);
        a1 = vmlaq_n_u32(a1, vmovl_u16(vget_high_u16(v)), (uint32_t)w[k]);
      }
      vst1q_s32(o + s, vreinterpretq_s32_u32(vrshrq_n_u32(a0, 10)));
      vst1q_s32(o + s + 4, vreinterpretq_s32_u32(vrshrq_n_u32(a1, 10)));
    }
  }
  for (; s < n; ++s) o[s] = rowSample<uint16_t, int32_t, C>(p, width, s, w);
}

template <int C>
void colNeonU8(void* dst, const void* const* rows, int32_t width, const int16_t* w) {
  uint8_t* o = static_cast<uint8_t*>(dst);
  int32_t n = width * C, s = 0;
  for (; s + 8 <= n; s += 8) {
    uint32x4_t a0 = vdupq_n_u32(0), a1 = vdupq_n_u32(0);
    for (int k = 0; k < 7; ++k) {
      uint16x8_t v = vld1q_u16(static_cast<const uint16_t*>(rows[k]) + s);
      a0 = vmlal_n_u16(a0, vget_low_u16(v), (uint16_t)w[k]);
      a1 = vmlal_n_u16(a1, vget_high_u16(v), (uint16_t)w[k]);
    }
    uint16x8_t r = vcombine_u16(vmovn_u32(vrshrq_n_u32(a0, 20)), vmovn_u32(vrshrq_n_u32(a1, 20)));
    vst1_u8(o + s, vmovn_u16(r));
  }
  for (; s < n; ++s) o[s] = colSample<uint16_t, uint8_t, uint32_t>(rows, s, w);
}

template <int C>
void colNeonU16(void* dst, const void* const* rows, int32_t width, const int16_t* w) {
  uint16_t* o = static_cast<uint16_t*>(dst);
  int32_t n = width * C, s = 0;
  for (; s + 4 <= n; s += 4) {
    int64x2_t a0 = vdupq_n_s64(0), a1 = vdupq_n_s64(0);
    for (int k = 0; k < 7; ++k) {
      int32x4_t v = vld1q_s32(static_cast<const int32_t*>(rows[k]) + s);
      a0 = vmlal_n_s32(a0, vget_low_s32(v), w[k]);
      a1 = vmlal_n_s32(a1, vget_high_s32(v), w[k]);
    }
    int32x4_t r = vcombine_s32(vmovn_s64(vrshrq_n_s64(a0, 20)), vmovn_s64(vrshrq_n_s64(a1, 20)));
    vst1_u16(o + s, vreinterpret_u16_s16(vmovn_s32(r)));
  }
  for (; s < n; ++s) o[s] = colSample<int32_t, uint16_t, int64_t>(rows, s, w);
}

const Gauss7Kernels kNeon[kGauss7LayoutCount] = {
    {rowNeonU8<1>, colNeonU8<1>, 1, 2},
    {rowNeonU16<1>, colNeonU16<1>, 2, 4},
    {rowNeonU8<2>, colNeonU8<2>, 2, 4},
    {rowNeonU16<2>, colNeonU16<2>, 4, 8},
};

// ---- band kernels ----------------------------------------------------------------------------

struct Gauss7Args {
  const Image* dst;
  const Image* src;
  uint8_t* scratch;
  const int16_t* weights;  // offset -3 first
};

// Band i's ring of ten filtered rows: rows 0..6 roll down the band, 7..9 hold the rows e, e + 1
// and e + 2 below it.
struct Band {
  ImgopsRows rows;
  uint8_t* ring;
  int32_t rowBytes;
  uint8_t* at(int32_t r) const { return ring + (intptr_t)r * rowBytes; }
};

template <Gauss7Layout L>
Band bandOf(const Gauss7Args* a, int32_t i, const PelContext* ctx) {
  const Gauss7Kernels* k = &kNeon[L];
  int32_t c = ctx != nullptr ? ctx->count : 1;
  Band b;
  b.rows = kvx_imgops_ceilRows(a->dst->height, i, c);
  b.rowBytes = a->dst->width * k->intermediateBytes;
  b.ring = a->scratch + (intptr_t)i * 10 * b.rowBytes;
  return b;
}

template <Gauss7Layout L>
inline void filterRow(const Gauss7Args* a, uint8_t* out, int32_t y) {
  const Image* src = a->src;
  int32_t h = a->dst->height;
  kNeon[L].row(out, kvx_imgops_row(src, clampIndex(y, h)), a->dst->width, a->weights);
}

// Kernel A: the six filtered rows above the band's seventh row and the three below its end.
template <Gauss7Layout L>
uint32_t bandEdges(Gauss7Args* a, int32_t i, PelContext* ctx) {
  Band b = bandOf<L>(a, i, ctx);
  for (int32_t j = 0; j < 6; ++j) filterRow<L>(a, b.at(j), b.rows.first - 3 + j);
  for (int32_t j = 0; j < 3; ++j) filterRow<L>(a, b.at(7 + j), b.rows.last + j);
  return KVX_QNL_OK;
}

// Kernel B: output rows s..e-1. Source rows s + 3 .. e - 1 are read here, each before its own
// output row is written; every other row the band needs was filtered by kernel A.
template <Gauss7Layout L>
uint32_t bandRows(Gauss7Args* a, int32_t i, PelContext* ctx) {
  Band b = bandOf<L>(a, i, ctx);
  int32_t s = b.rows.first, e = b.rows.last;
  if (s >= e) return KVX_QNL_OK;
  const void* win[7];
  for (int j = 0; j < 6; ++j) win[j] = b.at(j);
  uint8_t* spare = b.at(6);
  for (int32_t y = s; y < e; ++y) {
    int32_t below = y + 3;
    uint8_t* cur;
    if (below >= e) {
      cur = b.at(7 + (below - e));
    } else {
      cur = spare;
      filterRow<L>(a, cur, below);
    }
    win[6] = cur;
    kNeon[L].col(kvx_imgops_row(a->dst, y), win, a->dst->width, a->weights);
    // The row of y - 3 is no longer needed: it becomes the spare when the spare was used.
    if (cur == spare) spare = (uint8_t*)const_cast<void*>(win[0]);
    for (int j = 0; j < 6; ++j) win[j] = win[j + 1];
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL(kEdgesUint8, Gauss7Args, bandEdges<kGauss7Uint8>);
KVX_PEL_ITEMS_KERNEL(kEdgesUint16, Gauss7Args, bandEdges<kGauss7Uint16>);
KVX_PEL_ITEMS_KERNEL(kEdgesUint88, Gauss7Args, bandEdges<kGauss7Uint88>);
KVX_PEL_ITEMS_KERNEL(kEdgesUint1616, Gauss7Args, bandEdges<kGauss7Uint1616>);
KVX_PEL_ITEMS_KERNEL(kRowsUint8, Gauss7Args, bandRows<kGauss7Uint8>);
KVX_PEL_ITEMS_KERNEL(kRowsUint16, Gauss7Args, bandRows<kGauss7Uint16>);
KVX_PEL_ITEMS_KERNEL(kRowsUint88, Gauss7Args, bandRows<kGauss7Uint88>);
KVX_PEL_ITEMS_KERNEL(kRowsUint1616, Gauss7Args, bandRows<kGauss7Uint1616>);

const PelKernel* const kEdges[kGauss7LayoutCount] = {&kEdgesUint8, &kEdgesUint16, &kEdgesUint88,
                                                     &kEdgesUint1616};
const PelKernel* const kRows[kGauss7LayoutCount] = {&kRowsUint8, &kRowsUint16, &kRowsUint88,
                                                    &kRowsUint1616};

// Plane 0 of src into plane 0 of dst, row by row.
void copyRows(const Image* dst, const Image* src, int32_t pixelBytes) {
  if (dst->p0 == src->p0 && dst->pitch0 == src->pitch0) return;
  for (int32_t y = 0; y < src->height; ++y)
    __builtin_memmove(kvx_imgops_row(dst, y), kvx_imgops_row(src, y),
                      (size_t)src->width * pixelBytes);
}

KvxResult blur(ImageProc2* obj, Image* dst, const Image* src, double sigma, Gauss7Layout layout) {
  if (obj == nullptr || dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const Gauss7Kernels* k = &kNeon[layout];
  // A NaN sigma has no Gaussian; images of different sizes, or without walkable planes, would
  // make the bands read or write outside them.
  if (sigma != sigma || dst->width != src->width || dst->height != src->height ||
      dst->width < 0 || dst->height < 0 || !kvx_imgops_planeUsable(dst, k->pixelBytes) ||
      !kvx_imgops_planeUsable(src, k->pixelBytes))
    return KVX_QNL_ERROR_ARGUMENT;
  // Bands of at least ten rows, and one band for an image of fewer rows: its ring clamps the
  // rows above and below it to the image like any band's.
  int32_t n = kvx_qnl_Pel_getNumberOfWorkers(obj->pel);
  if (n > src->height / 10) n = src->height / 10;
  if (n > KVX_GAUSS7_MAX_BANDS) n = KVX_GAUSS7_MAX_BANDS;
  if (n < 1) n = 1;
  if (src->width < 1 || src->height < 1) return KVX_QNL_OK;
  int16_t w[7];
  if (!gauss7Weights(sigma, w)) {
    copyRows(dst, src, k->pixelBytes);
    return KVX_QNL_OK;
  }
  int64_t bytes = (int64_t)src->width * n * 10 * k->intermediateBytes;
  if (bytes > (int64_t)UINT32_MAX) return KVX_QNL_ERROR_MEMORY;
  uint8_t* scratch = (uint8_t*)kvx_qnl_Heap2_malloc(obj->env, (uint32_t)bytes);
  if (scratch == nullptr) return KVX_QNL_ERROR_MEMORY;
  Gauss7Args args = {dst, src, scratch, w};
  KvxResult r = kvx_qnl_Pel_execute(obj->pel, kEdges[layout], &args, n);
  if (r == KVX_QNL_OK) r = kvx_qnl_Pel_execute(obj->pel, kRows[layout], &args, n);
  return r | kvx_qnl_Heap2_free(obj->env, scratch);
}

}  // namespace

bool gauss7Weights(double sigma, int16_t w[7]) {
  double d = (sigma + sigma) * sigma;
  double w0 = kvx_qnl_RawDouble_exp(-0.0 / d), w1 = kvx_qnl_RawDouble_exp(-1.0 / d),
         w2 = kvx_qnl_RawDouble_exp(-4.0 / d);
  double t = (((((0.0 + w2) + w1) + w0) + w1) + w2) + 0.0;
  int32_t k3 = weightOf(0.0 / t + 0.5), k2 = weightOf(w2 * 32768.0 / t + 0.5),
          k1 = weightOf(w1 * 32768.0 / t + 0.5);
  int32_t k0 = 32768 - 2 * (k1 + k2 + k3);
  if (k0 > 32767 || k0 < 0) return false;
  w[0] = w[6] = (int16_t)k3;
  w[1] = w[5] = (int16_t)k2;
  w[2] = w[4] = (int16_t)k1;
  w[3] = (int16_t)k0;
  return true;
}

const Gauss7Kernels* gauss7KernelsScalar(Gauss7Layout layout) { return &kScalar[layout]; }
const Gauss7Kernels* gauss7KernelsNeon(Gauss7Layout layout) { return &kNeon[layout]; }

KVX_API KvxResult kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(ImageProc2* obj, Image* dst,
                                                                 const Image* src, double sigma) {
  return blur(obj, dst, src, sigma, kGauss7Uint8);
}
KVX_API KvxResult kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint16(ImageProc2* obj, Image* dst,
                                                                  const Image* src, double sigma) {
  return blur(obj, dst, src, sigma, kGauss7Uint16);
}
KVX_API KvxResult kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint88(ImageProc2* obj, Image* dst,
                                                                  const Image* src, double sigma) {
  return blur(obj, dst, src, sigma, kGauss7Uint88);
}
KVX_API KvxResult kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint1616(ImageProc2* obj, Image* dst,
                                                                    const Image* src,
                                                                    double sigma) {
  return blur(obj, dst, src, sigma, kGauss7Uint1616);
}

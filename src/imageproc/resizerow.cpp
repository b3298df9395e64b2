#include "imageproc/resizerow.h"

#include "base/neon.h"

ResizeAxis resizeAxis(int32_t src, int32_t dst) {
  ResizeAxis a;
  a.taps = nullptr;
  a.step = kvxShiftLeft64(src, 15) / dst;
  // A 32-bit quantity for every width below 2^16 times the destination; computed wide so that a
  // larger ratio cannot overflow the intermediate.
  a.x0 = (int32_t)(kvxShiftLeft64((int64_t)src - dst, 15) / (2 * (int64_t)dst));
  return a;
}

ResizeRowPair resizeRowPair(int32_t srcH, int32_t dstH, int32_t y) {
  int64_t py = kvxShiftLeft64(2 * (int64_t)srcH * y + srcH - dstH, 15) / (2 * (int64_t)dstH);
  int64_t r = kvx_floorShift64(py, 15);
  ResizeRowPair p;
  p.r0 = (int32_t)(r < 0 ? 0 : (r > srcH - 1 ? srcH - 1 : r));
  int64_t r1 = r + 1;
  p.r1 = (int32_t)(r1 < 0 ? 0 : (r1 > srcH - 1 ? srcH - 1 : r1));
  p.fy = (int32_t)(py - kvxShiftLeft64(r, 15));
  return p;
}

namespace {
// Outputs of a UINT8 axis that get lanes: at least one group of eight.
bool hasLanes(ResizeElement e, int64_t dw) { return e == kResizeUint8 && dw >= 8; }
int64_t laneBytesOffset(int64_t n) { return n * 4 + ((n * 2 + 3) & ~(int64_t)3); }
}  // namespace

int32_t resizeTapsBytes(ResizeElement e, int32_t dw) {
  int64_t n = dw > 0 ? dw : 0;
  return (int32_t)(laneBytesOffset(n) + (hasLanes(e, n) ? 16 * ((n + 7) / 8) : 0));
}

void resizeBuildTaps(ResizeTaps* t, void* mem, ResizeElement e, int32_t sw, int32_t dw,
                     const ResizeAxis* axis) {
  int32_t* index = (int32_t*)mem;
  uint16_t* weight = (uint16_t*)(index + (dw > 0 ? dw : 0));
  const int64_t step = axis->step, end = kvxShiftLeft64((int64_t)sw - 1, 15);
  int64_t p = axis->x0;
  int32_t x = 0;
  for (; x < dw && p < 0; ++x) p += step;
  t->begin = x;
  for (int32_t k = 0; x < dw && p < end; ++x, ++k, p += step) {
    index[k] = (int32_t)(p >> 15);
    weight[k] = (uint16_t)(p & 0x7FFF);
  }
  t->end = x;
  t->index = index;
  t->weight = weight;
  t->lanes = nullptr;
  if (!hasLanes(e, dw)) return;
  uint8_t* lanes = (uint8_t*)mem + laneBytesOffset(dw);
  for (int32_t g = 0; 8 * g + 8 <= t->end - t->begin; ++g) {
    const int32_t* i = index + 8 * g;
    uint8_t* l = lanes + 16 * g;
    if (i[7] - i[0] > 14 || (int64_t)i[0] + 16 > sw) {
      l[0] = 0xFF;
      continue;
    }
    for (int k = 0; k < 8; ++k) {
      l[k] = (uint8_t)(i[k] - i[0]);
      l[8 + k] = (uint8_t)(i[k] - i[0] + 1);
    }
  }
  t->lanes = lanes;
}

bool resizeUsesTaps(ResizeElement e) { return e == kResizeUint8 || e == kResizeUint88; }

int32_t resizePixelBytes(ResizeElement e) {
  static const int32_t kBytes[kResizeElementCount] = {1, 2, 4, 2, 4};
  return kBytes[e];
}

int32_t resizeIntermediateBytes(ResizeElement e) {
  static const int32_t kBytes[kResizeElementCount] = {1, 2, 8, 4, 8};
  return kBytes[e];
}

namespace {

// ---- horizontal ----------------------------------------------------------------------------

// Per element kind: Src and Mid are the sample and intermediate types, C the channels. edge()
// writes a source pixel unchanged (scaled for the two-channel kinds), lerp() the Q15 blend of
// source pixels i and i + 1 with weight f of the second.
struct HUint8 {
  typedef uint8_t Src;
  typedef uint8_t Mid;
  static const int C = 1;
  static void edge(Mid* o, const Src* s) { o[0] = s[0]; }
  static void lerp(Mid* o, const Src* s, uint32_t f) {
    o[0] = (Mid)(((32768u - f) * s[0] + f * s[1] + 16384u) >> 15);
  }
};
struct HUint16 {
  typedef uint16_t Src;
  typedef uint16_t Mid;
  static const int C = 1;
  static void edge(Mid* o, const Src* s) { o[0] = s[0]; }
  static void lerp(Mid* o, const Src* s, uint32_t f) {
    o[0] = (Mid)(((32768u - f) * s[0] + f * s[1] + 16384u) >> 15);
  }
};
struct HInt32 {
  typedef int32_t Src;
  typedef int64_t Mid;
  static const int C = 1;
  static void edge(Mid* o, const Src* s) { o[0] = s[0]; }
  static void lerp(Mid* o, const Src* s, uint32_t f) {
    int64_t v = (int64_t)(32768 - (int32_t)f) * s[0] + (int64_t)f * s[1] + 16384;
    o[0] = kvx_floorShift64(v, 15);
  }
};
struct HUint88 {
  typedef uint8_t Src;
  typedef uint16_t Mid;
  static const int C = 2;
  static void edge(Mid* o, const Src* s) {
    o[0] = (Mid)(s[0] << 5);
    o[1] = (Mid)(s[1] << 5);
  }
  static void lerp(Mid* o, const Src* s, uint32_t f) {
    o[0] = (Mid)((s[2] * f + s[0] * (32768u - f) + 512u) >> 10);
    o[1] = (Mid)((s[3] * f + s[1] * (32768u - f) + 512u) >> 10);
  }
};
struct HUint1616 {
  typedef uint16_t Src;
  typedef int32_t Mid;
  static const int C = 2;
  static void edge(Mid* o, const Src* s) {
    o[0] = (Mid)s[0] << 5;
    o[1] = (Mid)s[1] << 5;
  }
  static void lerp(Mid* o, const Src* s, uint32_t f) {
    o[0] = (Mid)((s[2] * f + s[0] * (32768u - f) + 512u) >> 10);
    o[1] = (Mid)((s[3] * f + s[1] * (32768u - f) + 512u) >> 10);
  }
};

// One group of eight outputs with 7-bit weights (single-channel kinds while enlarging). An index
// whose weight is 0 can be the last pixel of the row; its right neighbour is then not read.
template <class Src, class Mid>
void groupScalar(Mid* o, const Src* s, int64_t p, int64_t step) {
  const Src* b = s + (p >> 15);
  uint32_t fr = (uint32_t)(p & 0x7FFF) >> 8;
  for (int k = 0; k < 8; ++k) {
    uint32_t f = fr + (uint32_t)((k * step + 128) >> 8);
    uint32_t i = f >> 7, w = f & 127;
    uint32_t a = b[i], c = w ? b[i + 1] : a;
    o[k] = (Mid)((a * (128 - w) + c * w + 64) >> 7);
  }
}

// Group kernel signature: returns false when it cannot handle the group (the scalar one is used).
template <class Src, class Mid>
using GroupFn = bool (*)(Mid* o, const Src* s, int32_t sw, int64_t p, int64_t step);

// Outputs [x, t.end) of a row from its taps, G at a time through `q8` where it takes them
// (it may decline a group: that group is blended one by one). Returns t.end.
template <class H>
using TapsFn = bool (*)(typename H::Mid* o, const typename H::Src* s, int32_t sw,
                        const int32_t* index, const uint16_t* weight);

// The same eight at a time from the taps' lanes: o, the row, the group's first index, its lanes
// and weights.
template <class H>
using LanesFn = bool (*)(typename H::Mid* o, const typename H::Src* s, int32_t b,
                         const uint8_t* lanes, const uint16_t* weight);

template <class H, TapsFn<H> q8, int G, LanesFn<H> ql>
int32_t tapsRow(typename H::Mid* o, const typename H::Src* s, int32_t sw, int32_t x,
                const ResizeTaps& t) {
  const int C = H::C;
  const int32_t* index = t.index - t.begin;
  const uint16_t* weight = t.weight - t.begin;
  if constexpr (ql != nullptr) {
    if (t.lanes != nullptr && ((x - t.begin) & 7) == 0) {
      const uint8_t* lanes = t.lanes + 2 * (x - t.begin);
      for (; x + 8 <= t.end; x += 8, lanes += 16)
        if (!ql(o + x * C, s, index[x], lanes, weight + x))
          for (int32_t k = x; k < x + 8; ++k) H::lerp(o + k * C, s + index[k] * C, weight[k]);
    }
  }
  if constexpr (q8 != nullptr)
    for (; x + G <= t.end; x += G)
      if (!q8(o + x * C, s, sw, index + x, weight + x))
        for (int32_t k = x; k < x + G; ++k) H::lerp(o + k * C, s + index[k] * C, weight[k]);
  for (; x < t.end; ++x) H::lerp(o + x * C, s + index[x] * C, weight[x]);
  return x;
}

template <class H, TapsFn<H> q8 = nullptr, int G = 8, LanesFn<H> ql = nullptr>
void horizontalRow(typename H::Mid* o, const typename H::Src* s, int32_t sw, int32_t dw,
                   const ResizeAxis* axis, bool groups,
                   GroupFn<typename H::Src, typename H::Mid> vec,
                   GroupFn<typename H::Src, typename H::Mid> q15 = nullptr) {
  const int C = H::C;
  int64_t p = axis->x0, step = axis->step;
  int32_t x = 0;
  for (; x < dw && p < 0; ++x, p += step) H::edge(o + x * C, s);
  // Eight-output groups: only single-channel kinds, only while enlarging, and only while the
  // whole group and its right neighbours lie inside the row.
  if (groups && sw <= dw && step > 0) {
    int64_t limit = dw - 262144 / step;
    for (; x < limit; x += 8, p += 8 * step) {
      if (!vec || !vec(o + x, s, sw, p, step)) groupScalar(o + x, s, p, step);
    }
  }
  int64_t end = kvxShiftLeft64(sw - 1, 15);
  const ResizeTaps* taps = axis->taps;
  if (taps != nullptr && x >= taps->begin && x <= taps->end) {
    x = tapsRow<H, q8, G, ql>(o, s, sw, x, *taps);
    for (; x < dw; ++x) H::edge(o + x * C, s + (sw - 1) * C);
    return;
  }
  // Eight Q15 outputs at a time while they span fewer than sixteen source pixels.
  if (q15 && 7 * step + 32767 < 15 * 32768) {
    for (; x + 8 <= dw && p + 7 * step < end; x += 8, p += 8 * step)
      if (!q15(o + x * C, s, sw, p, step)) break;
  }
  // The outputs left whose positions lie before the last pixel, counted once so that the loop
  // tests only its index.
  int32_t xe = x;
  if (x < dw && p < end) {
    int64_t n = step > 0 ? (end - p + step - 1) / step : (int64_t)dw;
    xe = n < (int64_t)dw - x ? x + (int32_t)n : dw;
  }
  for (; x < xe; ++x, p += step) {
    H::lerp(o + x * C, s + (p >> 15) * C, (uint32_t)(p & 0x7FFF));
  }
  for (; x < dw; ++x) H::edge(o + x * C, s + (sw - 1) * C);
}

// The group kernels in NEON: the eight outputs read source pixels b .. b + 8; sixteen pixels are
// loaded as a table, so a group near the row end falls back to the scalar form.
bool groupNeonUint8(uint8_t* o, const uint8_t* s, int32_t sw, int64_t p, int64_t step) {
  int64_t b = p >> 15;
  if (b + 16 > sw) return false;
  uint16_t kk[8];
  for (int k = 0; k < 8; ++k) kk[k] = (uint16_t)((k * step + 128) >> 8);
  uint16x8_t f = vaddq_u16(vdupq_n_u16((uint16_t)((p & 0x7FFF) >> 8)), vld1q_u16(kk));
  uint8x8_t idx = vmovn_u16(vshrq_n_u16(f, 7));
  uint8x8_t w = vmovn_u16(vandq_u16(f, vdupq_n_u16(127)));
  uint8x8x2_t t;
  t.val[0] = vld1_u8(s + b);
  t.val[1] = vld1_u8(s + b + 8);
  uint8x8_t a = vtbl2_u8(t, idx);
  uint8x8_t c = vtbl2_u8(t, vadd_u8(idx, vdup_n_u8(1)));
  uint16x8_t acc = vmull_u8(a, vsub_u8(vdup_n_u8(128), w));
  acc = vmlal_u8(acc, c, w);
  vst1_u8(o, vrshrn_n_u16(acc, 7));
  return true;
}

bool groupNeonUint16(uint16_t* o, const uint16_t* s, int32_t sw, int64_t p, int64_t step) {
  int64_t b = p >> 15;
  if (b + 16 > sw) return false;
  uint16_t kk[8];
  for (int k = 0; k < 8; ++k) kk[k] = (uint16_t)((k * step + 128) >> 8);
  uint16x8_t f = vaddq_u16(vdupq_n_u16((uint16_t)((p & 0x7FFF) >> 8)), vld1q_u16(kk));
  uint16x8_t idx = vshrq_n_u16(f, 7);
  uint16x8_t w = vandq_u16(f, vdupq_n_u16(127));
  // Byte indices of the low and high bytes of each 16-bit sample.
  uint16x8_t bi = vmlaq_n_u16(vdupq_n_u16(0x0100), idx, 0x0202);
  uint16x8_t ci = vaddq_u16(bi, vdupq_n_u16(0x0202));
  const uint8_t* sb = (const uint8_t*)(s + b);
  uint8x8x4_t t;
  t.val[0] = vld1_u8(sb);
  t.val[1] = vld1_u8(sb + 8);
  t.val[2] = vld1_u8(sb + 16);
  t.val[3] = vld1_u8(sb + 24);
  uint8x16_t bq = vreinterpretq_u8_u16(bi), cq = vreinterpretq_u8_u16(ci);
  uint16x4_t a0 = vreinterpret_u16_u8(vtbl4_u8(t, vget_low_u8(bq)));
  uint16x4_t a1 = vreinterpret_u16_u8(vtbl4_u8(t, vget_high_u8(bq)));
  uint16x4_t c0 = vreinterpret_u16_u8(vtbl4_u8(t, vget_low_u8(cq)));
  uint16x4_t c1 = vreinterpret_u16_u8(vtbl4_u8(t, vget_high_u8(cq)));
  uint16x8_t iw = vsubq_u16(vdupq_n_u16(128), w);
  uint32x4_t lo = vmlal_u16(vmull_u16(a0, vget_low_u16(iw)), c0, vget_low_u16(w));
  uint32x4_t hi = vmlal_u16(vmull_u16(a1, vget_high_u16(iw)), c1, vget_high_u16(w));
  vst1q_u16(o, vcombine_u16(vrshrn_n_u32(lo, 7), vrshrn_n_u32(hi, 7)));
  return true;
}

// Q15 outputs in NEON: eight consecutive outputs, all inside the interpolated part of the row
// and spanning at most sixteen source pixels from b = p >> 15, which are loaded as a table. The
// positions relative to b fit 32 bits: index offset = q >> 15, weight = q & 0x7FFF.
struct Q15Lanes {
  uint8x8_t idx;  // source pixel offsets from b
  uint16x8_t f;   // weights of the right neighbour
};
inline Q15Lanes q15Lanes(int64_t p, int64_t step) {
  uint32_t base = (uint32_t)(p & 0x7FFF), st = (uint32_t)step;
  const uint32_t k0[4] = {0, st, 2 * st, 3 * st};
  uint32x4_t q0 = vaddq_u32(vdupq_n_u32(base), vld1q_u32(k0));
  uint32x4_t q1 = vaddq_u32(q0, vdupq_n_u32(4 * st));
  Q15Lanes l;
  l.idx = vmovn_u16(vcombine_u16(vshrn_n_u32(q0, 15), vshrn_n_u32(q1, 15)));
  uint32x4_t m = vdupq_n_u32(0x7FFF);
  l.f = vcombine_u16(vmovn_u32(vandq_u32(q0, m)), vmovn_u32(vandq_u32(q1, m)));
  return l;
}

// ((32768 - f) a + f c + 16384) >> 15 on eight 16-bit lanes.
inline uint16x8_t q15Blend(uint16x8_t a, uint16x8_t c, uint16x8_t f) {
  uint16x8_t g = vsubq_u16(vdupq_n_u16(32768), f);
  uint32x4_t lo =
      vmlal_u16(vmull_u16(vget_low_u16(a), vget_low_u16(g)), vget_low_u16(c), vget_low_u16(f));
  uint32x4_t hi =
      vmlal_u16(vmull_u16(vget_high_u16(a), vget_high_u16(g)), vget_high_u16(c), vget_high_u16(f));
  return vcombine_u16(vrshrn_n_u32(lo, 15), vrshrn_n_u32(hi, 15));
}

// The eight UINT8 outputs of source pixels s .. s + 15 at offsets idx with weights w.
inline void blendUint8(uint8_t* o, const uint8_t* s, uint8x8_t idx, uint16x8_t w) {
  uint8x8x2_t t;
  t.val[0] = vld1_u8(s);
  t.val[1] = vld1_u8(s + 8);
  uint16x8_t a = vmovl_u8(vtbl2_u8(t, idx));
  uint16x8_t c = vmovl_u8(vtbl2_u8(t, vadd_u8(idx, vdup_n_u8(1))));
  vst1_u8(o, vmovn_u16(q15Blend(a, c, w)));
}

bool q15NeonUint8(uint8_t* o, const uint8_t* s, int32_t sw, int64_t p, int64_t step) {
  int64_t b = p >> 15;
  if (b + 16 > sw) return false;
  Q15Lanes l = q15Lanes(p, step);
  blendUint8(o, s + b, l.idx, l.f);
  return true;
}

// Sixteen 16-bit samples as a byte table; lane k of the result is sample idx_k (+ 1 for `next`).
inline uint16x8_t gather16(const uint8x8x4_t& t, uint8x8_t idx, bool next) {
  uint16x8_t i16 = vmovl_u8(next ? vadd_u8(idx, vdup_n_u8(1)) : idx);
  uint8x16_t bytes = vreinterpretq_u8_u16(vmlaq_n_u16(vdupq_n_u16(0x0100), i16, 0x0202));
  return vreinterpretq_u16_u8(
      vcombine_u8(vtbl4_u8(t, vget_low_u8(bytes)), vtbl4_u8(t, vget_high_u8(bytes))));
}

inline uint8x8x4_t table32(const uint8_t* p) {
  uint8x8x4_t t;
  t.val[0] = vld1_u8(p);
  t.val[1] = vld1_u8(p + 8);
  t.val[2] = vld1_u8(p + 16);
  t.val[3] = vld1_u8(p + 24);
  return t;
}

bool q15NeonUint16(uint16_t* o, const uint16_t* s, int32_t sw, int64_t p, int64_t step) {
  int64_t b = p >> 15;
  if (b + 16 > sw) return false;
  Q15Lanes l = q15Lanes(p, step);
  uint8x8x4_t t = table32((const uint8_t*)(s + b));
  vst1q_u16(o, q15Blend(gather16(t, l.idx, false), gather16(t, l.idx, true), l.f));
  return true;
}

// Two 8-bit channels, stored x 32: (c f + a (32768 - f) + 512) >> 10 per channel, from the
// byte pairs a and c of eight outputs and their weights w.
inline void blendPairs88(uint16_t* o, uint8x16_t a, uint8x16_t c, uint16x8_t w) {
  uint16x8x2_t fz = vzipq_u16(w, w);  // each output's weight for both channels
  const uint16x8_t f2[2] = {fz.val[0], fz.val[1]};
  for (int h = 0; h < 2; ++h) {
    uint16x8_t a16 = vmovl_u8(h ? vget_high_u8(a) : vget_low_u8(a));
    uint16x8_t c16 = vmovl_u8(h ? vget_high_u8(c) : vget_low_u8(c));
    uint16x8_t f = f2[h], g = vsubq_u16(vdupq_n_u16(32768), f);
    uint32x4_t lo = vmlal_u16(vmull_u16(vget_low_u16(c16), vget_low_u16(f)), vget_low_u16(a16),
                              vget_low_u16(g));
    uint32x4_t hi = vmlal_u16(vmull_u16(vget_high_u16(c16), vget_high_u16(f)), vget_high_u16(a16),
                              vget_high_u16(g));
    vst1q_u16(o + 8 * h, vcombine_u16(vrshrn_n_u32(lo, 10), vrshrn_n_u32(hi, 10)));
  }
}

bool q15NeonUint88(uint16_t* o, const uint8_t* s, int32_t sw, int64_t p, int64_t step) {
  int64_t b = p >> 15;
  if (b + 16 > sw) return false;
  Q15Lanes l = q15Lanes(p, step);
  uint8x8x4_t t = table32(s + 2 * b);
  // Byte pairs (channel 0, channel 1) of each output's pixel are 16-bit lanes of the table.
  blendPairs88(o, vreinterpretq_u8_u16(gather16(t, l.idx, false)),
               vreinterpretq_u8_u16(gather16(t, l.idx, true)), l.f);
  return true;
}

// Eight outputs from their taps: their source pixels must span fewer than sixteen from the
// first one's, which are loaded as a table.
inline bool tapsLanes(const int32_t* index, int32_t sw, int32_t* b, uint8x8_t* idx) {
  *b = index[0];
  if (index[7] - *b > 14 || *b + 16 > sw) return false;
  int32x4_t base = vdupq_n_s32(*b);
  uint32x4_t lo = vreinterpretq_u32_s32(vsubq_s32(vld1q_s32(index), base));
  uint32x4_t hi = vreinterpretq_u32_s32(vsubq_s32(vld1q_s32(index + 4), base));
  *idx = vmovn_u16(vcombine_u16(vmovn_u32(lo), vmovn_u32(hi)));
  return true;
}

inline bool tapsNeonUint8(uint8_t* o, const uint8_t* s, int32_t sw, const int32_t* index,
                   const uint16_t* weight) {
  int32_t b;
  uint8x8_t idx;
  if (!tapsLanes(index, sw, &b, &idx)) return false;
  blendUint8(o, s + b, idx, vld1q_u16(weight));
  return true;
}

inline bool tapsNeonUint88(uint16_t* o, const uint8_t* s, int32_t sw, const int32_t* index,
                    const uint16_t* weight) {
  int32_t b;
  uint8x8_t idx;
  if (!tapsLanes(index, sw, &b, &idx)) return false;
  uint8x8x4_t t = table32(s + 2 * b);
  blendPairs88(o, vreinterpretq_u8_u16(gather16(t, idx, false)),
               vreinterpretq_u8_u16(gather16(t, idx, true)), vld1q_u16(weight));
  return true;
}

// The taps forms on 16-lane table look-ups (one instruction on AArch64 and x86 with SSSE3). The
// Q15 blends in 16 bits: (32768 - f) a + f c = 32768 a + f (c - a), so
//   UINT8:  ((32768 - f) a + f c + 16384) >> 15 = a + ((f (c - a) + 16384) >> 15)
//   UINT88: (c f + a (32768 - f) + 512) >> 10  = 32 a + ((32 (c - a) f + 16384) >> 15)
// and (x f + 16384) >> 15 of 16-bit x and 0 <= f < 32768 is vqrdmulh(x, f), never saturating.
// Bytes widen by zipping with zeros and narrow by unzipping (both single shuffles on x86, where
// SIMDe's vmovl and vmovn of eight lanes take several).

// The low and the high eight bytes of v as 16-bit lanes.
inline int16x8x2_t widen8(uint8x16_t v) {
  uint8x16x2_t z = vzipq_u8(v, vdupq_n_u8(0));
  int16x8x2_t r = {{vreinterpretq_s16_u8(z.val[0]), vreinterpretq_s16_u8(z.val[1])}};
  return r;
}
// The low bytes of the lanes of a and then of b (lanes within 0 .. 255).
inline uint8x16_t narrow8(int16x8_t a, int16x8_t b) {
  return vuzpq_u8(vreinterpretq_u8_s16(a), vreinterpretq_u8_s16(b)).val[0];
}

// Eight UINT8 outputs from a + ((c - a) f) with a in the low and c in the high half of ac.
inline void blendWideUint8(uint8_t* o, uint8x16_t ac, const uint16_t* weight) {
  int16x8x2_t w = widen8(ac);
  int16x8_t f = vreinterpretq_s16_u16(vld1q_u16(weight));
  int16x8_t v = vaddq_s16(w.val[0], vqrdmulhq_s16(vsubq_s16(w.val[1], w.val[0]), f));
  vst1_u8(o, vget_low_u8(narrow8(v, v)));
}

// Eight UINT8 outputs whose source pixels span at most fifteen from the first one's.
inline bool tapsWideUint8(uint8_t* o, const uint8_t* s, int32_t sw, const int32_t* index,
                          const uint16_t* weight) {
  const int32_t b = index[0];
  if (index[7] - b > 14 || b + 16 > sw) return false;
  // Offsets from b, taken modulo 256 (they are below 15).
  uint16x8_t i16 = vcombine_u16(vmovn_u32(vreinterpretq_u32_s32(vld1q_s32(index))),
                                vmovn_u32(vreinterpretq_u32_s32(vld1q_s32(index + 4))));
  uint8x8_t i8 = vsub_u8(vmovn_u16(i16), vdup_n_u8((uint8_t)b));
  blendWideUint8(o, kvx_tbl16q(vld1q_u8(s + b), vcombine_u8(i8, vadd_u8(i8, vdup_n_u8(1)))),
                 weight);
  return true;
}

// The same from the group's lanes (the first byte 0 where they exist).
inline bool lanesWideUint8(uint8_t* o, const uint8_t* s, int32_t b, const uint8_t* lanes,
                           const uint16_t* weight) {
  if (lanes[0] != 0) return false;
  blendWideUint8(o, kvx_tbl16q(vld1q_u8(s + b), vld1q_u8(lanes)), weight);
  return true;
}

// Four UINT88 outputs from the 16-byte window at pixel b, their offsets i from b and their
// weights for both channels f.
inline void blendWideUint88(uint16_t* o, const uint8_t* win, uint32x4_t i, int16x8_t f) {
  // The bytes 2 i, 2 i + 1 of offset i (pixel a) in 16-bit lane k, 2 i + 2, 2 i + 3 (pixel c)
  // in lane 4 + k.
  static const uint16_t kBytes[8] = {0x0100, 0x0100, 0x0100, 0x0100,
                                     0x0302, 0x0302, 0x0302, 0x0302};
  uint16x4_t i4 = vmovn_u32(i);
  uint16x8_t bytes = vmlaq_n_u16(vld1q_u16(kBytes), vcombine_u16(i4, i4), 0x0202);
  int16x8x2_t ac = widen8(kvx_tbl16q(vld1q_u8(win), vreinterpretq_u8_u16(bytes)));
  int16x8_t a = ac.val[0], c = ac.val[1];
  int16x8_t v = vaddq_s16(vshlq_n_s16(a, 5), vqrdmulhq_s16(vshlq_n_s16(vsubq_s16(c, a), 5), f));
  vst1q_u16(o, vreinterpretq_u16_s16(v));
}

// Eight UINT88 outputs, as two fours each of whose source pixels span at most seven from its
// first one's.
inline bool tapsWideUint88(uint16_t* o, const uint8_t* s, int32_t sw, const int32_t* index,
                           const uint16_t* weight) {
  const int32_t b0 = index[0], b1 = index[4];
  if (index[3] - b0 > 6 || index[7] - b1 > 6 || b0 + 8 > sw || b1 + 8 > sw) return false;
  uint16x8_t w = vld1q_u16(weight);
  uint16x8x2_t wz = vzipq_u16(w, w);  // each output's weight for both channels
  blendWideUint88(o, s + 2 * b0, vreinterpretq_u32_s32(vsubq_s32(vld1q_s32(index), vdupq_n_s32(b0))),
                  vreinterpretq_s16_u16(wz.val[0]));
  blendWideUint88(o + 8, s + 2 * b1,
                  vreinterpretq_u32_s32(vsubq_s32(vld1q_s32(index + 4), vdupq_n_s32(b1))),
                  vreinterpretq_s16_u16(wz.val[1]));
  return true;
}

template <class H, bool Groups>
void horizontalScalar(void* o, const void* s, int32_t sw, int32_t dw, const ResizeAxis* axis) {
  horizontalRow<H>((typename H::Mid*)o, (const typename H::Src*)s, sw, dw, axis, Groups, nullptr);
}

void horizontalNeonUint8(void* o, const void* s, int32_t sw, int32_t dw, const ResizeAxis* axis) {
  horizontalRow<HUint8, tapsNeonUint8>((uint8_t*)o, (const uint8_t*)s, sw, dw, axis, true,
                                       groupNeonUint8, q15NeonUint8);
}
void horizontalNeonUint88(void* o, const void* s, int32_t sw, int32_t dw, const ResizeAxis* axis) {
  horizontalRow<HUint88, tapsNeonUint88>((uint16_t*)o, (const uint8_t*)s, sw, dw, axis, false,
                                         nullptr, q15NeonUint88);
}
void horizontalWideUint8(void* o, const void* s, int32_t sw, int32_t dw, const ResizeAxis* axis) {
  horizontalRow<HUint8, tapsWideUint8, 8, lanesWideUint8>(
      (uint8_t*)o, (const uint8_t*)s, sw, dw, axis, true, groupNeonUint8, q15NeonUint8);
}
void horizontalWideUint88(void* o, const void* s, int32_t sw, int32_t dw, const ResizeAxis* axis) {
  horizontalRow<HUint88, tapsWideUint88>((uint16_t*)o, (const uint8_t*)s, sw, dw, axis, false,
                                         nullptr, q15NeonUint88);
}
void horizontalNeonUint16(void* o, const void* s, int32_t sw, int32_t dw, const ResizeAxis* axis) {
  horizontalRow<HUint16>((uint16_t*)o, (const uint16_t*)s, sw, dw, axis, true, groupNeonUint16,
                         q15NeonUint16);
}

// ---- vertical ------------------------------------------------------------------------------

// UINT8: 7-bit weights on the first dw & ~7 outputs, Q15 on the rest.
void verticalScalarUint8(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  uint8_t* d = (uint8_t*)dv;
  const uint8_t *u = (const uint8_t*)uv, *l = (const uint8_t*)lv;
  uint32_t w1 = (uint32_t)(fy + 128) >> 8, w0 = 128 - w1;
  int32_t n8 = dw & ~7, x = 0;
  for (; x < n8; ++x) d[x] = (uint8_t)((u[x] * w0 + l[x] * w1 + 64) >> 7);
  uint32_t f = (uint32_t)fy;
  for (; x < dw; ++x) d[x] = (uint8_t)(((32768u - f) * u[x] + f * l[x] + 16384u) >> 15);
}

void verticalScalarUint16(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  uint16_t* d = (uint16_t*)dv;
  const uint16_t *u = (const uint16_t*)uv, *l = (const uint16_t*)lv;
  uint32_t f = (uint32_t)fy;
  for (int32_t x = 0; x < dw; ++x) {
    d[x] = (uint16_t)(((32768u - f) * u[x] + f * l[x] + 16384u) >> 15);
  }
}

void verticalScalarInt32(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  int32_t* d = (int32_t*)dv;
  const int64_t *u = (const int64_t*)uv, *l = (const int64_t*)lv;
  for (int32_t x = 0; x < dw; ++x) {
    int64_t v = kvx_floorShift64((32768 - fy) * u[x] + fy * l[x] + 16384, 15);
    d[x] = (int32_t)(uint32_t)(uint64_t)v;  // the low 32 bits
  }
}

// Two-channel kinds: the rows hold value x 32; the Q14 weights bring it back. Products are taken
// in 64 bits so that 16-bit samples of any value blend correctly.
template <class Dst, class Mid>
void verticalScalarTwoChannel(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  Dst* d = (Dst*)dv;
  const Mid *u = (const Mid*)uv, *l = (const Mid*)lv;
  int64_t wy1 = (fy + 1) >> 1, wy0 = 16384 - wy1;
  for (int32_t x = 0; x < 2 * dw; ++x) {
    d[x] = (Dst)((((int64_t)u[x] * wy0 >> 15) + ((int64_t)l[x] * wy1 >> 15) + 8) >> 4);
  }
}

void verticalNeonUint8(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  uint8_t* d = (uint8_t*)dv;
  const uint8_t *u = (const uint8_t*)uv, *l = (const uint8_t*)lv;
  uint8_t w1 = (uint8_t)((uint32_t)(fy + 128) >> 8);
  uint8x8_t vw1 = vdup_n_u8(w1), vw0 = vdup_n_u8((uint8_t)(128 - w1));
  int32_t n8 = dw & ~7, x = 0;
  for (; x < n8; x += 8) {
    uint16x8_t acc = vmlal_u8(vmull_u8(vld1_u8(u + x), vw0), vld1_u8(l + x), vw1);
    vst1_u8(d + x, vrshrn_n_u16(acc, 7));
  }
  uint32_t f = (uint32_t)fy;
  for (; x < dw; ++x) d[x] = (uint8_t)(((32768u - f) * u[x] + f * l[x] + 16384u) >> 15);
}

void verticalNeonUint16(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  uint16_t* d = (uint16_t*)dv;
  const uint16_t *u = (const uint16_t*)uv, *l = (const uint16_t*)lv;
  uint16_t w0 = (uint16_t)(32768 - fy), w1 = (uint16_t)fy;
  int32_t x = 0;
  for (; x + 8 <= dw; x += 8) {
    uint16x8_t a = vld1q_u16(u + x), c = vld1q_u16(l + x);
    uint32x4_t lo = vmlal_n_u16(vmull_n_u16(vget_low_u16(a), w0), vget_low_u16(c), w1);
    uint32x4_t hi = vmlal_n_u16(vmull_n_u16(vget_high_u16(a), w0), vget_high_u16(c), w1);
    vst1q_u16(d + x, vcombine_u16(vrshrn_n_u32(lo, 15), vrshrn_n_u32(hi, 15)));
  }
  verticalScalarUint16(d + x, u + x, l + x, dw - x, fy);
}

// The horizontal pass keeps INT32 intermediates inside the range of the two source samples it
// blends, so they narrow to 32 bits without loss before the widening multiply.
void verticalNeonInt32(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  int32_t* d = (int32_t*)dv;
  const int64_t *u = (const int64_t*)uv, *l = (const int64_t*)lv;
  int32_t x = 0;
  for (; x + 4 <= dw; x += 4) {
    int32x4_t a = vcombine_s32(vmovn_s64(vld1q_s64(u + x)), vmovn_s64(vld1q_s64(u + x + 2)));
    int32x4_t c = vcombine_s32(vmovn_s64(vld1q_s64(l + x)), vmovn_s64(vld1q_s64(l + x + 2)));
    int64x2_t lo = vmlal_n_s32(vmull_n_s32(vget_low_s32(a), 32768 - fy), vget_low_s32(c), fy);
    int64x2_t hi = vmlal_n_s32(vmull_n_s32(vget_high_s32(a), 32768 - fy), vget_high_s32(c), fy);
    vst1q_s32(d + x,
              vcombine_s32(vmovn_s64(vrshrq_n_s64(lo, 15)), vmovn_s64(vrshrq_n_s64(hi, 15))));
  }
  verticalScalarInt32(d + x, u + x, l + x, dw - x, fy);
}

void verticalNeonUint88(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  uint8_t* d = (uint8_t*)dv;
  const uint16_t *u = (const uint16_t*)uv, *l = (const uint16_t*)lv;
  uint16_t wy1 = (uint16_t)((fy + 1) >> 1), wy0 = (uint16_t)(16384 - wy1);
  int32_t n = 2 * dw, x = 0;
  for (; x + 8 <= n; x += 8) {
    uint16x8_t a = vld1q_u16(u + x), c = vld1q_u16(l + x);
    uint16x8_t su = vcombine_u16(vshrn_n_u32(vmull_n_u16(vget_low_u16(a), wy0), 15),
                                 vshrn_n_u32(vmull_n_u16(vget_high_u16(a), wy0), 15));
    uint16x8_t sl = vcombine_u16(vshrn_n_u32(vmull_n_u16(vget_low_u16(c), wy1), 15),
                                 vshrn_n_u32(vmull_n_u16(vget_high_u16(c), wy1), 15));
    vst1_u8(d + x, vrshrn_n_u16(vaddq_u16(su, sl), 4));
  }
  verticalScalarTwoChannel<uint8_t, uint16_t>(d + x, u + x, l + x, (n - x) / 2, fy);
}

void verticalNeonUint1616(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  uint16_t* d = (uint16_t*)dv;
  const int32_t *u = (const int32_t*)uv, *l = (const int32_t*)lv;
  uint32_t wy1 = (uint32_t)((fy + 1) >> 1), wy0 = 16384 - wy1;
  int32_t n = 2 * dw, x = 0;
  for (; x + 4 <= n; x += 4) {
    uint32x4_t a = vreinterpretq_u32_s32(vld1q_s32(u + x));
    uint32x4_t c = vreinterpretq_u32_s32(vld1q_s32(l + x));
    uint32x4_t su = vcombine_u32(vshrn_n_u64(vmull_n_u32(vget_low_u32(a), wy0), 15),
                                 vshrn_n_u64(vmull_n_u32(vget_high_u32(a), wy0), 15));
    uint32x4_t sl = vcombine_u32(vshrn_n_u64(vmull_n_u32(vget_low_u32(c), wy1), 15),
                                 vshrn_n_u64(vmull_n_u32(vget_high_u32(c), wy1), 15));
    vst1_u16(d + x, vmovn_u32(vrshrq_n_u32(vaddq_u32(su, sl), 4)));
  }
  verticalScalarTwoChannel<uint16_t, int32_t>(d + x, u + x, l + x, (n - x) / 2, fy);
}

// The vertical blends in 16-bit lanes for the table with 16-lane look-ups:
//   UINT8 (7-bit weights w0 + w1 = 128): (u w0 + l w1 + 64) >> 7 = u + (((l - u) w1 + 64) >> 7),
//     which is vqrdmulh(l - u, 256 w1) for w1 < 128 (w1 = 128 gives l);
//   UINT88: (x w) >> 15 of x < 2^13 and w <= 2^14 is the rounded vqrdmulh(x, w) less one where
//     bit 14 of the product (its low 16 bits, vmul) is set.
void verticalWideUint8(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  uint8_t* d = (uint8_t*)dv;
  const uint8_t *u = (const uint8_t*)uv, *l = (const uint8_t*)lv;
  const int32_t w1 = (fy + 128) >> 8;
  const int32_t n8 = dw & ~7;
  int32_t x = 0;
  if (w1 == 128) {
    __builtin_memcpy(d, l, (unsigned)n8);
    x = n8;
  }
  const int16x8_t w = vdupq_n_s16((int16_t)(w1 << 8));
  for (; x + 16 <= n8; x += 16) {
    int16x8x2_t a = widen8(vld1q_u8(u + x)), c = widen8(vld1q_u8(l + x));
    int16x8_t r0 = vaddq_s16(a.val[0], vqrdmulhq_s16(vsubq_s16(c.val[0], a.val[0]), w));
    int16x8_t r1 = vaddq_s16(a.val[1], vqrdmulhq_s16(vsubq_s16(c.val[1], a.val[1]), w));
    vst1q_u8(d + x, narrow8(r0, r1));
  }
  for (; x < n8; x += 8) {
    int16x8_t a = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(u + x)));
    int16x8_t c = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(l + x)));
    int16x8_t r = vaddq_s16(a, vqrdmulhq_s16(vsubq_s16(c, a), w));
    vst1_u8(d + x, vget_low_u8(narrow8(r, r)));
  }
  uint32_t f = (uint32_t)fy;
  for (; x < dw; ++x) d[x] = (uint8_t)(((32768u - f) * u[x] + f * l[x] + 16384u) >> 15);
}

// (x w) >> 15, truncated, for 0 <= x < 2^13 and 0 <= w <= 2^14.
inline uint16x8_t mulShift15(uint16x8_t x, uint16x8_t w) {
  uint16x8_t r = vreinterpretq_u16_s16(
      vqrdmulhq_s16(vreinterpretq_s16_u16(x), vreinterpretq_s16_u16(w)));
  return vsubq_u16(r, vandq_u16(vshrq_n_u16(vmulq_u16(x, w), 14), vdupq_n_u16(1)));
}

void verticalWideUint88(void* dv, const void* uv, const void* lv, int32_t dw, int32_t fy) {
  uint8_t* d = (uint8_t*)dv;
  const uint16_t *u = (const uint16_t*)uv, *l = (const uint16_t*)lv;
  uint16_t wy1 = (uint16_t)((fy + 1) >> 1), wy0 = (uint16_t)(16384 - wy1);
  const uint16x8_t w0 = vdupq_n_u16(wy0), w1 = vdupq_n_u16(wy1);
  int32_t n = 2 * dw, x = 0;
  for (; x + 16 <= n; x += 16) {
    uint16x8_t s0 = vaddq_u16(mulShift15(vld1q_u16(u + x), w0), mulShift15(vld1q_u16(l + x), w1));
    uint16x8_t s1 =
        vaddq_u16(mulShift15(vld1q_u16(u + x + 8), w0), mulShift15(vld1q_u16(l + x + 8), w1));
    vst1q_u8(d + x, narrow8(vreinterpretq_s16_u16(vrshrq_n_u16(s0, 4)),
                            vreinterpretq_s16_u16(vrshrq_n_u16(s1, 4))));
  }
  for (; x + 8 <= n; x += 8) {
    uint16x8_t s0 = vaddq_u16(mulShift15(vld1q_u16(u + x), w0), mulShift15(vld1q_u16(l + x), w1));
    vst1_u8(d + x, vrshrn_n_u16(s0, 4));
  }
  verticalScalarTwoChannel<uint8_t, uint16_t>(d + x, u + x, l + x, (n - x) / 2, fy);
}

// ---- halving -------------------------------------------------------------------------------

// Sums of unsigned samples are unsigned 32-bit; INT32 sums are signed 64-bit, floored.
inline uint32_t shiftSum(uint32_t v, int n) { return v >> n; }
inline int64_t shiftSum(int64_t v, int n) { return kvx_floorShift64(v, n); }

// Columns below dw - max(2 dw - sw, 0) average a 2x2 block; when the source width is odd and the
// destination takes its last column (2 dw - sw = 1), that column averages vertically only.
template <class T, class Sum, int C>
void halveScalar(void* dv, const void* s0v, const void* s1v, int32_t sw, int32_t dw) {
  T* d = (T*)dv;
  const T *s0 = (const T*)s0v, *s1 = (const T*)s1v;
  int32_t diff = 2 * dw - sw, full = dw - (diff > 0 ? diff : 0);
  for (int32_t x = 0; x < full; ++x) {
    for (int c = 0; c < C; ++c) {
      int32_t i = 2 * x * C + c;
      Sum v = (Sum)s0[i] + s0[i + C] + s1[i] + s1[i + C] + 2;
      d[x * C + c] = (T)shiftSum(v, 2);
    }
  }
  if (diff >= 1 && full >= 0 && full < dw) {
    for (int c = 0; c < C; ++c) {
      int32_t i = 2 * full * C + c;
      Sum v = (Sum)s0[i] + s1[i] + 1;
      d[full * C + c] = (T)shiftSum(v, 1);
    }
  }
}

int32_t halveFull(int32_t sw, int32_t dw) {
  int32_t diff = 2 * dw - sw;
  return dw - (diff > 0 ? diff : 0);
}

void halveNeonUint8(void* dv, const void* s0v, const void* s1v, int32_t sw, int32_t dw) {
  uint8_t* d = (uint8_t*)dv;
  const uint8_t *s0 = (const uint8_t*)s0v, *s1 = (const uint8_t*)s1v;
  int32_t full = halveFull(sw, dw), x = 0;
  for (; x + 8 <= full; x += 8) {
    uint16x8_t v = vaddq_u16(vpaddlq_u8(vld1q_u8(s0 + 2 * x)), vpaddlq_u8(vld1q_u8(s1 + 2 * x)));
    vst1_u8(d + x, vrshrn_n_u16(v, 2));
  }
  halveScalar<uint8_t, uint32_t, 1>(d + x, s0 + 2 * x, s1 + 2 * x, sw - 2 * x, dw - x);
}

void halveNeonUint16(void* dv, const void* s0v, const void* s1v, int32_t sw, int32_t dw) {
  uint16_t* d = (uint16_t*)dv;
  const uint16_t *s0 = (const uint16_t*)s0v, *s1 = (const uint16_t*)s1v;
  int32_t full = halveFull(sw, dw), x = 0;
  for (; x + 4 <= full; x += 4) {
    uint32x4_t v =
        vaddq_u32(vpaddlq_u16(vld1q_u16(s0 + 2 * x)), vpaddlq_u16(vld1q_u16(s1 + 2 * x)));
    vst1_u16(d + x, vrshrn_n_u32(v, 2));
  }
  halveScalar<uint16_t, uint32_t, 1>(d + x, s0 + 2 * x, s1 + 2 * x, sw - 2 * x, dw - x);
}

void halveNeonInt32(void* dv, const void* s0v, const void* s1v, int32_t sw, int32_t dw) {
  int32_t* d = (int32_t*)dv;
  const int32_t *s0 = (const int32_t*)s0v, *s1 = (const int32_t*)s1v;
  int32_t full = halveFull(sw, dw), x = 0;
  for (; x + 2 <= full; x += 2) {
    int64x2_t v = vaddq_s64(vpaddlq_s32(vld1q_s32(s0 + 2 * x)), vpaddlq_s32(vld1q_s32(s1 + 2 * x)));
    vst1_s32(d + x, vmovn_s64(vrshrq_n_s64(v, 2)));
  }
  halveScalar<int32_t, int64_t, 1>(d + x, s0 + 2 * x, s1 + 2 * x, sw - 2 * x, dw - x);
}

void halveNeonUint88(void* dv, const void* s0v, const void* s1v, int32_t sw, int32_t dw) {
  uint8_t* d = (uint8_t*)dv;
  const uint8_t *s0 = (const uint8_t*)s0v, *s1 = (const uint8_t*)s1v;
  int32_t full = halveFull(sw, dw), x = 0;
  for (; x + 8 <= full; x += 8) {
    uint8x8x4_t a = vld4_u8(s0 + 4 * x), b = vld4_u8(s1 + 4 * x);
    uint16x8_t u = vaddq_u16(vaddl_u8(a.val[0], a.val[2]), vaddl_u8(b.val[0], b.val[2]));
    uint16x8_t v = vaddq_u16(vaddl_u8(a.val[1], a.val[3]), vaddl_u8(b.val[1], b.val[3]));
    uint8x8x2_t o;
    o.val[0] = vrshrn_n_u16(u, 2);
    o.val[1] = vrshrn_n_u16(v, 2);
    vst2_u8(d + 2 * x, o);
  }
  halveScalar<uint8_t, uint32_t, 2>(d + 2 * x, s0 + 4 * x, s1 + 4 * x, sw - 2 * x, dw - x);
}

void halveNeonUint1616(void* dv, const void* s0v, const void* s1v, int32_t sw, int32_t dw) {
  uint16_t* d = (uint16_t*)dv;
  const uint16_t *s0 = (const uint16_t*)s0v, *s1 = (const uint16_t*)s1v;
  int32_t full = halveFull(sw, dw), x = 0;
  for (; x + 4 <= full; x += 4) {
    uint16x4x4_t a = vld4_u16(s0 + 4 * x), b = vld4_u16(s1 + 4 * x);
    uint32x4_t u = vaddq_u32(vaddl_u16(a.val[0], a.val[2]), vaddl_u16(b.val[0], b.val[2]));
    uint32x4_t v = vaddq_u32(vaddl_u16(a.val[1], a.val[3]), vaddl_u16(b.val[1], b.val[3]));
    uint16x4x2_t o;
    o.val[0] = vrshrn_n_u32(u, 2);
    o.val[1] = vrshrn_n_u32(v, 2);
    vst2_u16(d + 2 * x, o);
  }
  halveScalar<uint16_t, uint32_t, 2>(d + 2 * x, s0 + 4 * x, s1 + 4 * x, sw - 2 * x, dw - x);
}

const ResizeRowKernels kScalar[kResizeElementCount] = {
    {horizontalScalar<HUint8, true>, verticalScalarUint8, halveScalar<uint8_t, uint32_t, 1>},
    {horizontalScalar<HUint16, true>, verticalScalarUint16, halveScalar<uint16_t, uint32_t, 1>},
    {horizontalScalar<HInt32, false>, verticalScalarInt32, halveScalar<int32_t, int64_t, 1>},
    {horizontalScalar<HUint88, false>, verticalScalarTwoChannel<uint8_t, uint16_t>,
     halveScalar<uint8_t, uint32_t, 2>},
    {horizontalScalar<HUint1616, false>, verticalScalarTwoChannel<uint16_t, int32_t>,
     halveScalar<uint16_t, uint32_t, 2>},
};

// The horizontal pass of the wide kinds (INT32 with 64-bit intermediates, UINT1616) stays
// scalar in the NEON table.
const ResizeRowKernels kNeon[kResizeElementCount] = {
    {horizontalNeonUint8, verticalNeonUint8, halveNeonUint8},
    {horizontalNeonUint16, verticalNeonUint16, halveNeonUint16},
    {horizontalScalar<HInt32, false>, verticalNeonInt32, halveNeonInt32},
    {horizontalNeonUint88, verticalNeonUint88, halveNeonUint88},
    {horizontalScalar<HUint1616, false>, verticalNeonUint1616, halveNeonUint1616},
};

// The same with the passes of UINT8 and UINT88 on 16-lane table look-ups and 16-bit blends.
const ResizeRowKernels kWide[kResizeElementCount] = {
    {horizontalWideUint8, verticalWideUint8, halveNeonUint8},
    {horizontalNeonUint16, verticalNeonUint16, halveNeonUint16},
    {horizontalScalar<HInt32, false>, verticalNeonInt32, halveNeonInt32},
    {horizontalWideUint88, verticalWideUint88, halveNeonUint88},
    {horizontalScalar<HUint1616, false>, verticalNeonUint1616, halveNeonUint1616},
};

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// x86 hosts: the vertical blends and the halving map onto native vector instructions. Where
// SSSE3 has the 16-lane look-up (pshufb) and the rounding multiply (pmulhrsw), UINT8 and UINT88
// take the table of those; otherwise their horizontal passes stay scalar (NEON's 8-lane table
// look-ups have no fast native form), as do those of the other kinds.
const ResizeRowKernels kHost[kResizeElementCount] = {
#if defined(__SSSE3__)
    kWide[kResizeUint8],
#else
    {horizontalScalar<HUint8, true>, verticalNeonUint8, halveNeonUint8},
#endif
    {horizontalScalar<HUint16, true>, verticalNeonUint16, halveNeonUint16},
    {horizontalScalar<HInt32, false>, verticalNeonInt32, halveNeonInt32},
#if defined(__SSSE3__)
    kWide[kResizeUint88],
#else
    {horizontalScalar<HUint88, false>, verticalNeonUint88, halveNeonUint88},
#endif
    {horizontalScalar<HUint1616, false>, verticalNeonUint1616, halveNeonUint1616},
};
#endif

}  // namespace

const ResizeRowKernels* resizeRowKernelsHost(ResizeElement e) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return &kWide[e];
#else
  return &kHost[e];
#endif
}

const ResizeRowKernels* resizeRowKernelsScalar(ResizeElement e) { return &kScalar[e]; }
const ResizeRowKernels* resizeRowKernelsNeon(ResizeElement e) { return &kNeon[e]; }
const ResizeRowKernels* resizeRowKernelsWide(ResizeElement e) { return &kWide[e]; }

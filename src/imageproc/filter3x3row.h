// Row filters of the 3x3 rank filters (maximum, minimum): one output row from the rows above
// (u), itself (m) and below (d), each pixel taking the chosen extreme of its 3x3 window with
// rows and columns clamped to the image. The operation is a template parameter (an Op with
// `pick` for scalars and `pickU8` / `pickS32` for NEON vectors), so the minimum filter reuses
// every row filter here with its own Op.
//
// A row filter reads only the first w pixels of its three rows and writes only the first w
// pixels of its output row, which never overlaps an input row. A width of 1 is filtered along
// its column (the clamp rule).
//
// FLOAT samples are combined by one rule everywhere, in the scalar columns and in the NEON
// columns alike, so that no output depends on where its pixel lies in the row: a subnormal
// operand counts as a zero of its sign, a NaN anywhere in the window gives the default NaN
// 0x7fc00000, and +0 ranks above -0 (the maximum of the two zeros is +0, their minimum -0).
// This is the single-precision maximum (minimum) of the NEON unit, computed here on ordered
// integer keys so that every build gives the same bits.
#ifndef KVX_QNL_IMAGEPROC_FILTER3X3ROW_H
#define KVX_QNL_IMAGEPROC_FILTER3X3ROW_H

#include <stdint.h>

#include "base/neon.h"

// One output row: u, m, d and o point at the first pixel of their rows; w >= 1.
typedef void (*Filter3x3RowFn)(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o,
                               int32_t w);

struct Filter3x3MaxOp {
  template <typename T>
  static T pick(T a, T b) {
    return b > a ? b : a;
  }
  static uint8x16_t pickU8(uint8x16_t a, uint8x16_t b) { return vmaxq_u8(a, b); }
  static int32x4_t pickS32(int32x4_t a, int32x4_t b) { return vmaxq_s32(a, b); }
};

struct Filter3x3MinOp {
  template <typename T>
  static T pick(T a, T b) {
    return b < a ? b : a;
  }
  static uint8x16_t pickU8(uint8x16_t a, uint8x16_t b) { return vminq_u8(a, b); }
  static int32x4_t pickS32(int32x4_t a, int32x4_t b) { return vminq_s32(a, b); }
};

namespace kvx_filter3x3 {

// ---- samples -------------------------------------------------------------------------------

template <typename T, class Op>
struct IntPick {
  typedef T Sample;
  static T apply(T a, T b) { return Op::template pick<T>(a, b); }
};

const uint32_t kDefaultNan = 0x7fc00000u;

inline bool isNan(uint32_t b) { return (b & 0x7fffffffu) > 0x7f800000u; }
// A subnormal becomes the zero of its sign.
inline uint32_t flush(uint32_t b) { return (b & 0x7f800000u) == 0 ? (b & 0x80000000u) : b; }
// Signed integer key whose order is the order of the (non-NaN) floats, -0 below +0; the map is
// its own inverse.
inline int32_t key(uint32_t b) { return (int32_t)(b ^ ((uint32_t)((int32_t)b >> 31) >> 1)); }
inline uint32_t unkey(int32_t k) { return (uint32_t)key((uint32_t)k); }

// FLOAT samples as their bit patterns.
template <class Op>
struct FloatPick {
  typedef uint32_t Sample;
  static uint32_t apply(uint32_t a, uint32_t b) {
    if (isNan(a) || isNan(b)) return kDefaultNan;
    return unkey(Op::template pick<int32_t>(key(flush(a)), key(flush(b))));
  }
};

// ---- scalar pixels -------------------------------------------------------------------------

// Pixels of kIn samples of which kCnt from kOff on are filtered; an output pixel has kOut
// samples. With kOut == kIn the other samples come from the same pixel of m, otherwise the
// output holds the filtered samples alone.
template <class P, int kIn, int kOff, int kCnt, int kOut>
struct Pixels {
  typedef typename P::Sample T;
  static T col3(const T* r, int32_t lo, int32_t x, int32_t hi, int ch) {
    return P::apply(P::apply(r[lo * kIn + ch], r[x * kIn + ch]), r[hi * kIn + ch]);
  }
  static void pixel(const T* u, const T* m, const T* d, T* o, int32_t x, int32_t lo, int32_t hi) {
    for (int c = 0; c < kCnt; ++c) {
      int ch = kOff + c;
      T v = P::apply(P::apply(col3(u, lo, x, hi, ch), col3(m, lo, x, hi, ch)),
                     col3(d, lo, x, hi, ch));
      o[x * kOut + (kOut == kIn ? ch : c)] = v;
    }
    if (kOut == kIn)
      for (int ch = 0; ch < kIn; ++ch)
        if (ch < kOff || ch >= kOff + kCnt) o[x * kOut + ch] = m[x * kIn + ch];
  }
};

// The row: column 0, the vector columns from 1 (when kVector), the other interior columns one
// by one, the last column.
template <class Px,
          int32_t (*kVec)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t),
          bool kVector>
void row(const uint8_t* ub, const uint8_t* mb, const uint8_t* db, uint8_t* ob, int32_t w) {
  typedef typename Px::T T;
  const T* u = reinterpret_cast<const T*>(ub);
  const T* m = reinterpret_cast<const T*>(mb);
  const T* d = reinterpret_cast<const T*>(db);
  T* o = reinterpret_cast<T*>(ob);
  if (w == 1) {
    Px::pixel(u, m, d, o, 0, 0, 0);
    return;
  }
  Px::pixel(u, m, d, o, 0, 0, 1);
  int32_t x = kVector ? kVec(ub, mb, db, ob, w) : 1;
  for (; x < w - 1; ++x) Px::pixel(u, m, d, o, x, x - 1, x + 1);
  Px::pixel(u, m, d, o, w - 1, w - 2, w - 1);
}

inline int32_t noVector(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t) {
  return 1;
}

// ---- NEON interiors ------------------------------------------------------------------------
// Each computes columns 1 .. n of the row in whole steps, loading only columns 0 .. n + 1, and
// returns n + 1, the first column left to the scalar path.

// Packed 4:2:2 luma at byte kOff of each 2-byte pixel, 16 pixels a step. kKeep: the output is
// the same layout with m's chroma; otherwise one byte per pixel.
template <class Op, int kOff, bool kKeep>
int32_t luma422(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
  int32_t p = 1;
  for (; p + 15 <= w - 2; p += 16) {
    const int32_t at = 2 * p;
    __builtin_prefetch(u + at + 256);
    __builtin_prefetch(m + at + 256);
    __builtin_prefetch(d + at + 256);
    uint8x16x2_t mc = vld2q_u8(m + at);
    uint8x16_t hu =
        Op::pickU8(Op::pickU8(vld2q_u8(u + at - 2).val[kOff], vld2q_u8(u + at).val[kOff]),
                   vld2q_u8(u + at + 2).val[kOff]);
    uint8x16_t hm = Op::pickU8(Op::pickU8(vld2q_u8(m + at - 2).val[kOff], mc.val[kOff]),
                               vld2q_u8(m + at + 2).val[kOff]);
    uint8x16_t hd =
        Op::pickU8(Op::pickU8(vld2q_u8(d + at - 2).val[kOff], vld2q_u8(d + at).val[kOff]),
                   vld2q_u8(d + at + 2).val[kOff]);
    uint8x16_t r = Op::pickU8(Op::pickU8(hu, hm), hd);
    if (kKeep) {
      uint8x16x2_t out;
      out.val[kOff] = r;
      out.val[1 - kOff] = mc.val[1 - kOff];
      vst2q_u8(o + at, out);
    } else {
      vst1q_u8(o + p, r);
    }
  }
  return p;
}

// Single 8-bit samples, 16 pixels a step. The pick down each column is taken once: c holds the
// column picks of columns x - 1 .. x + 14 and n those of x + 15 .. x + 30, so the windows' left,
// centre and right columns are c, c shifted by one and c shifted by two, and n is the next
// step's c. The last steps, whose n would read past the row, load their three columns apart.
template <class Op>
inline uint8x16_t columnPick(const uint8_t* u, const uint8_t* m, const uint8_t* d, int32_t x) {
  return Op::pickU8(Op::pickU8(vld1q_u8(u + x), vld1q_u8(m + x)), vld1q_u8(d + x));
}

template <class Op>
int32_t bytes(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
  int32_t x = 1;
  // The shifts are single instructions on ARM and with SSSE3; plain SSE2 builds them from four.
#if defined(__ARM_NEON) || defined(__ARM_NEON__) || defined(__SSSE3__)
  if (x + 30 <= w - 1) {
    uint8x16_t c = columnPick<Op>(u, m, d, x - 1);
    for (; x + 30 <= w - 1; x += 16) {
      __builtin_prefetch(u + x + 256);
      __builtin_prefetch(m + x + 256);
      __builtin_prefetch(d + x + 256);
      uint8x16_t n = columnPick<Op>(u, m, d, x + 15);
      vst1q_u8(o + x, Op::pickU8(Op::pickU8(c, vextq_u8(c, n, 1)), vextq_u8(c, n, 2)));
      c = n;
    }
  }
#endif
  for (; x + 15 <= w - 2; x += 16) {
    uint8x16_t l = columnPick<Op>(u, m, d, x - 1);
    uint8x16_t c = columnPick<Op>(u, m, d, x);
    uint8x16_t r = columnPick<Op>(u, m, d, x + 1);
    vst1q_u8(o + x, Op::pickU8(Op::pickU8(l, c), r));
  }
  return x;
}

// Four lanes of FloatPick: NaN lanes are tracked apart and the rest compared as keys.
struct FloatLanes {
  uint32x4_t nan;
  static int32x4_t keyOf(uint32x4_t b, uint32x4_t* nan) {
    *nan = vorrq_u32(*nan,
                     vcgtq_u32(vandq_u32(b, vdupq_n_u32(0x7fffffffu)), vdupq_n_u32(0x7f800000u)));
    uint32x4_t den = vceqq_u32(vandq_u32(b, vdupq_n_u32(0x7f800000u)), vdupq_n_u32(0));
    b = vbslq_u32(den, vandq_u32(b, vdupq_n_u32(0x80000000u)), b);
    uint32x4_t s = vshrq_n_u32(vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(b), 31)), 1);
    return vreinterpretq_s32_u32(veorq_u32(b, s));
  }
};

template <class Op>
int32_t floats(const uint8_t* ub, const uint8_t* mb, const uint8_t* db, uint8_t* ob, int32_t w) {
  const uint32_t* rows[3] = {reinterpret_cast<const uint32_t*>(ub),
                             reinterpret_cast<const uint32_t*>(mb),
                             reinterpret_cast<const uint32_t*>(db)};
  uint32_t* o = reinterpret_cast<uint32_t*>(ob);
  int32_t x = 1;
  for (; x + 3 <= w - 2; x += 4) {
    uint32x4_t nan = vdupq_n_u32(0);
    int32x4_t acc = vdupq_n_s32(0);
    for (int r = 0; r < 3; ++r) {
      const uint32_t* p = rows[r] + x;
      __builtin_prefetch(p + 64);
      int32x4_t h = Op::pickS32(Op::pickS32(FloatLanes::keyOf(vld1q_u32(p - 1), &nan),
                                            FloatLanes::keyOf(vld1q_u32(p), &nan)),
                                FloatLanes::keyOf(vld1q_u32(p + 1), &nan));
      acc = r == 0 ? h : Op::pickS32(acc, h);
    }
    uint32x4_t k = vreinterpretq_u32_s32(acc);
    uint32x4_t bits = veorq_u32(k, vshrq_n_u32(vreinterpretq_u32_s32(vshrq_n_s32(acc, 31)), 1));
    vst1q_u32(o + x, vbslq_u32(nan, vdupq_n_u32(kDefaultNan), bits));
  }
  return x;
}

// ---- the row filters of the format groups --------------------------------------------------

template <class Op>
struct Rows {
  typedef Pixels<IntPick<uint8_t, Op>, 1, 0, 1, 1> U8;
  typedef Pixels<IntPick<uint8_t, Op>, 3, 0, 3, 3> Rgb888;
  template <int kLuma>
  using Yuv444 = Pixels<IntPick<uint8_t, Op>, 3, kLuma, 1, 3>;
  template <int kLuma>
  using U8From444 = Pixels<IntPick<uint8_t, Op>, 3, kLuma, 1, 1>;
  template <int kLuma>
  using Yuv422 = Pixels<IntPick<uint8_t, Op>, 2, kLuma, 1, 2>;
  template <int kLuma>
  using U8From422 = Pixels<IntPick<uint8_t, Op>, 2, kLuma, 1, 1>;
  typedef Pixels<IntPick<uint16_t, Op>, 1, 0, 1, 1> U16;
  typedef Pixels<IntPick<int32_t, Op>, 1, 0, 1, 1> S32;
  typedef Pixels<FloatPick<Op>, 1, 0, 1, 1> F32;
};

}  // namespace kvx_filter3x3

// The row filters by format group; kVector = false gives the scalar reference of the groups
// with NEON interiors (the others are scalar either way).
template <class Op>
struct Filter3x3Rows {
  typedef kvx_filter3x3::Rows<Op> R;
  template <bool kVector = true>
  static void u8(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
    kvx_filter3x3::row<typename R::U8, kvx_filter3x3::bytes<Op>, kVector>(u, m, d, o, w);
  }
  static void rgb888(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
    kvx_filter3x3::row<typename R::Rgb888, kvx_filter3x3::noVector, false>(u, m, d, o, w);
  }
  template <int kLuma>
  static void yuv444(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
    kvx_filter3x3::row<typename R::template Yuv444<kLuma>, kvx_filter3x3::noVector, false>(u, m, d,
                                                                                           o, w);
  }
  template <int kLuma>
  static void u8From444(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o,
                        int32_t w) {
    kvx_filter3x3::row<typename R::template U8From444<kLuma>, kvx_filter3x3::noVector, false>(
        u, m, d, o, w);
  }
  template <int kLuma, bool kVector = true>
  static void yuv422(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
    kvx_filter3x3::row<typename R::template Yuv422<kLuma>, kvx_filter3x3::luma422<Op, kLuma, true>,
                       kVector>(u, m, d, o, w);
  }
  template <int kLuma, bool kVector = true>
  static void u8From422(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o,
                        int32_t w) {
    kvx_filter3x3::row<typename R::template U8From422<kLuma>,
                       kvx_filter3x3::luma422<Op, kLuma, false>, kVector>(u, m, d, o, w);
  }
  static void u16(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
    kvx_filter3x3::row<typename R::U16, kvx_filter3x3::noVector, false>(u, m, d, o, w);
  }
  static void s32(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
    kvx_filter3x3::row<typename R::S32, kvx_filter3x3::noVector, false>(u, m, d, o, w);
  }
  template <bool kVector = true>
  static void f32(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, int32_t w) {
    kvx_filter3x3::row<typename R::F32, kvx_filter3x3::floats<Op>, kVector>(u, m, d, o, w);
  }
};

#endif

#include "imageproc/transpass.h"

#include <type_traits>

#include "base/intmath.h"
#include "base/neon.h"
#include "base/pel.h"
#include "base/pelkernel.h"
#include "imageproc/planeview.h"

namespace {

inline int32_t clampIndex(int64_t x, int32_t n) {
  return x < 0 ? 0 : (x >= n ? n - 1 : (int32_t)x);
}
inline int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

template <typename T>
inline T loadAt(const void* p, intptr_t i) {
  T v;
  __builtin_memcpy(&v, static_cast<const uint8_t*>(p) + i * (intptr_t)sizeof(T), sizeof(T));
  return v;
}
template <typename T>
inline void storeAt(void* p, intptr_t i, T v) {
  __builtin_memcpy(static_cast<uint8_t*>(p) + i * (intptr_t)sizeof(T), &v, sizeof(T));
}

// ---- members ---------------------------------------------------------------------------------
//
// load(row, x, c): channel c of pixel x. store(out, c, v): channel c of one output pixel, v
// already rounded and shifted. Scale, rounding and shift are those of the box and of the
// Gaussian alike. Sums are exact (64 bits); every store saturates to its element, which matters
// only where a weight table summing a little above 32768 would carry a full-scale sample past
// the top and wrap it to black.
//
// kMaxIn is the largest sample a box pass of the member sees (the 8-bit roads keep plain 8-bit
// means between their passes), kSteps the share of an output step the pass's bias may take: a
// whole step for the first pass of an 8-bit road, half a step for a pass that finishes one (so
// that two biases never add up to two steps) and for the wide roads.

struct M8to16 {
  static const int C = 1, kIn = 1, kOut = 2, kShift = 10;
  static const int64_t kScale = 1024, kRound = 512;
  static const int64_t kMaxIn = 255, kSteps = 1;
  static int64_t load(const void* r, int32_t x, int) { return loadAt<uint8_t>(r, x); }
  static void store(uint8_t* o, int, int64_t v) { storeAt<uint16_t>(o, 0, (uint16_t)clampTo(v, 0, 65535)); }
};
struct M16to8 {
  static const int C = 1, kIn = 2, kOut = 1, kShift = 20;
  static const int64_t kScale = 0x100000, kRound = 0x80000;
  static const int64_t kMaxIn = 255, kSteps = 2;
  static int64_t load(const void* r, int32_t x, int) { return loadAt<uint16_t>(r, x); }
  static void store(uint8_t* o, int, int64_t v) { o[0] = (uint8_t)clampTo(v, 0, 255); }
};
struct M16to32 {
  static const int C = 1, kIn = 2, kOut = 4, kShift = 15;
  static const int64_t kScale = 32768, kRound = 16384;
  static const int64_t kMaxIn = 65535, kSteps = 2;
  static int64_t load(const void* r, int32_t x, int) { return loadAt<uint16_t>(r, x); }
  static void store(uint8_t* o, int, int64_t v) { storeAt<int32_t>(o, 0, (int32_t)clampTo(v, 0, INT32_MAX)); }
};
struct M32to16 {
  static const int C = 1, kIn = 4, kOut = 2, kShift = 15;
  static const int64_t kScale = 32768, kRound = 16384;
  static const int64_t kMaxIn = 65535, kSteps = 2;
  static int64_t load(const void* r, int32_t x, int) { return loadAt<int32_t>(r, x); }
  static void store(uint8_t* o, int, int64_t v) { storeAt<uint16_t>(o, 0, (uint16_t)clampTo(v, 0, 65535)); }
};
// The two channels of a pair share the 32-bit element as two 16-bit halves, channel 0 low.
struct MPair8to32 {
  static const int C = 2, kIn = 2, kOut = 4, kShift = 15;
  static const int64_t kScale = 32768, kRound = 16384;
  static const int64_t kMaxIn = 255, kSteps = 1;
  static int64_t load(const void* r, int32_t x, int c) { return loadAt<uint8_t>(r, 2 * (intptr_t)x + c); }
  static void store(uint8_t* o, int c, int64_t v) { storeAt<uint16_t>(o, c, (uint16_t)clampTo(v, 0, 65535)); }
};
struct M32toPair8 {
  static const int C = 2, kIn = 4, kOut = 2, kShift = 15;
  static const int64_t kScale = 32768, kRound = 16384;
  static const int64_t kMaxIn = 255, kSteps = 2;
  static int64_t load(const void* r, int32_t x, int c) { return loadAt<uint16_t>(r, 2 * (intptr_t)x + c); }
  static void store(uint8_t* o, int c, int64_t v) { o[c] = (uint8_t)clampTo(v, 0, 255); }
};
struct MPair16to32 {
  static const int C = 2, kIn = 4, kOut = 4, kShift = 15;
  static const int64_t kScale = 32768, kRound = 16384;
  static const int64_t kMaxIn = 65535, kSteps = 2;
  static int64_t load(const void* r, int32_t x, int c) { return loadAt<uint16_t>(r, 2 * (intptr_t)x + c); }
  static void store(uint8_t* o, int c, int64_t v) { storeAt<uint16_t>(o, c, (uint16_t)clampTo(v, 0, 65535)); }
};
typedef MPair16to32 M32toPair16;
struct MRgb8to16 {
  static const int C = 3, kIn = 3, kOut = 6, kShift = 10;
  static const int64_t kScale = 1024, kRound = 512;
  static const int64_t kMaxIn = 255, kSteps = 1;
  static int64_t load(const void* r, int32_t x, int c) { return loadAt<uint8_t>(r, 3 * (intptr_t)x + c); }
  static void store(uint8_t* o, int c, int64_t v) { storeAt<uint16_t>(o, c, (uint16_t)clampTo(v, 0, 65535)); }
};
struct MRgb16to8 {
  static const int C = 3, kIn = 6, kOut = 3, kShift = 20;
  static const int64_t kScale = 0x100000, kRound = 0x80000;
  static const int64_t kMaxIn = 255, kSteps = 2;
  static int64_t load(const void* r, int32_t x, int c) { return loadAt<uint16_t>(r, 3 * (intptr_t)x + c); }
  static void store(uint8_t* o, int c, int64_t v) { o[c] = (uint8_t)clampTo(v, 0, 255); }
};
struct M16to16 {
  static const int C = 1, kIn = 2, kOut = 2, kShift = 15;
  static const int64_t kScale = 32768, kRound = 16384;
  static const int64_t kMaxIn = 65535, kSteps = 2;
  static int64_t load(const void* r, int32_t x, int) { return loadAt<uint16_t>(r, x); }
  static void store(uint8_t* o, int, int64_t v) { storeAt<uint16_t>(o, 0, (uint16_t)clampTo(v, 0, 65535)); }
};
struct M32to32 {
  static const int C = 1, kIn = 4, kOut = 4, kShift = 15;
  static const int64_t kScale = 32768, kRound = 16384;
  static const int64_t kMaxIn = INT32_MAX, kSteps = 2;
  static int64_t load(const void* r, int32_t x, int) { return loadAt<int32_t>(r, x); }
  static void store(uint8_t* o, int, int64_t v) {
    storeAt<int32_t>(o, 0, (int32_t)clampTo(v, INT32_MIN, INT32_MAX));
  }
};

// ---- Gaussian --------------------------------------------------------------------------------

template <class M>
inline int64_t gaussAt(const void* in, int32_t width, int32_t x, int c, int32_t r, const int32_t* q,
                       bool inside) {
  int64_t acc = 0;
  if (inside) {
    for (int32_t k = -r; k <= r; ++k) acc += (int64_t)q[k] * M::load(in, x + k, c);
  } else {
    for (int32_t k = -r; k <= r; ++k)
      acc += (int64_t)q[k] * M::load(in, clampIndex((int64_t)x + k, width), c);
  }
  return kvx_floorShift64(acc + M::kRound, M::kShift);
}

// Outputs [x0, x1) of a row, each from its own taps.
template <class M>
inline void gaussSpan(uint8_t* out, intptr_t pitch, const void* in, int32_t width, int32_t x0,
                      int32_t x1, int32_t r, const int32_t* q) {
  for (int32_t x = x0; x < x1; ++x) {
    bool inside = x >= r && (int64_t)x + r < width;
    for (int c = 0; c < M::C; ++c) M::store(out + (intptr_t)x * pitch, c, gaussAt<M>(in, width, x, c, r, q, inside));
  }
}

// ---- box -------------------------------------------------------------------------------------

// The factor the box sum is scaled by, floor(scale / n), where the mean it gives stays within
// the member's share of a step of the true mean for every sample up to kMaxIn: the sum falls
// short by at most kMaxIn (scale - n floor(scale / n)) / scale steps. 0 where it would not (a
// size that divides the scale badly, or any size above the scale): the sum is then divided by n
// exactly.
template <class M>
int64_t boxFactor(int32_t n) {
  const int64_t f = M::kScale / n;
  return f > 0 && M::kMaxIn * (M::kScale - n * f) * M::kSteps < M::kScale ? f : 0;
}

// The box of a one-channel member of 8- or 16-bit samples with a scale factor and fewer than
// 2^16 taps: the sum fits 32 unsigned bits and its scaled value 64, both never negative, so the
// arithmetic is narrower and the columns whose box lies inside the row skip the clamps. The same
// values as the general form.
template <class M>
void boxRowNarrow(uint8_t* out, intptr_t pitch, const void* in, int32_t width, int32_t n,
                  uint64_t factor) {
  typedef typename std::conditional<M::kIn == 1, uint8_t, uint16_t>::type T;
  const T* p = static_cast<const T*>(in);
  const int32_t h = (n - 1) >> 1;
  uint32_t s = 0;
  for (int32_t k = -1 - h; k <= -1 + h; ++k) s += p[clampIndex(k, width)];
  auto put = [&](int32_t x) {
    M::store(out + (intptr_t)x * pitch, 0, (int64_t)(((uint64_t)s * factor + M::kRound) >> M::kShift));
  };
  // Columns [a, b) have x - 1 - h >= 0 and x + h < width.
  const int32_t a = h + 1 < width ? h + 1 : width;
  const int32_t b = width - h > a ? width - h : a;
  int32_t x = 0;
  for (; x < a; ++x) {
    s += p[clampIndex((int64_t)x + h, width)] - p[clampIndex((int64_t)x - 1 - h, width)];
    put(x);
  }
  for (; x < b; ++x) {
    s += p[x + h] - p[x - 1 - h];
    put(x);
  }
  for (; x < width; ++x) {
    s += p[clampIndex((int64_t)x + h, width)] - p[clampIndex((int64_t)x - 1 - h, width)];
    put(x);
  }
}

// The running sum of the n clamped samples around x, started at x = -1, scaled and rounded.
template <class M>
void boxRow(uint8_t* out, intptr_t pitch, const void* in, int32_t width, int32_t n, const int32_t*) {
  int64_t h = (n - 1) >> 1;
  const int64_t factor = boxFactor<M>(n);
  if constexpr (M::C == 1 && M::kIn <= 2 && M::kMaxIn <= 65535) {
    if (factor > 0 && n < 65536) {
      boxRowNarrow<M>(out, pitch, in, width, n, (uint64_t)factor);
      return;
    }
  }
  for (int c = 0; c < M::C; ++c) {
    int64_t s = 0;
    for (int64_t k = -1 - h; k <= -1 + h; ++k) s += M::load(in, clampIndex(k, width), c);
    for (int32_t x = 0; x < width; ++x) {
      s += M::load(in, clampIndex(x + h, width), c) - M::load(in, clampIndex(x - 1 - h, width), c);
      int64_t v = factor > 0 ? s * factor : kvx_floorDiv64(s * M::kScale, n);
      M::store(out + (intptr_t)x * pitch, c, kvx_floorShift64(v + M::kRound, M::kShift));
    }
  }
}

void boxRowFloat(uint8_t* out, intptr_t pitch, const void* in, int32_t width, int32_t n,
                 const int32_t*) {
  int64_t h = (n - 1) >> 1;
  float inv = 1.0f / (float)n, s = 0.0f;
  for (int64_t k = -1 - h; k <= -1 + h; ++k) s += loadAt<float>(in, clampIndex(k, width));
  for (int32_t x = 0; x < width; ++x) {
    s = (s + loadAt<float>(in, clampIndex(x + h, width))) -
        loadAt<float>(in, clampIndex(x - 1 - h, width));
    storeAt<float>(out + (intptr_t)x * pitch, 0, s * inv);
  }
}

// A member's row function: Gaussian with a table, box without.
template <class M>
void rowScalar(uint8_t* out, intptr_t pitch, const void* in, int32_t width, int32_t size,
               const int32_t* q) {
  if (q == nullptr) {
    boxRow<M>(out, pitch, in, width, size, q);
    return;
  }
  gaussSpan<M>(out, pitch, in, width, 0, width, size, q);
}

void rowFloat(uint8_t* out, intptr_t pitch, const void* in, int32_t width, int32_t size,
              const int32_t* q) {
  // The float member has no Gaussian table; a table given to it is ignored.
  (void)q;
  boxRowFloat(out, pitch, in, width, size, nullptr);
}

// ---- NEON Gaussian for the 8-bit road ----------------------------------------------------------

// Eight outputs a step where all 2R + 1 taps lie in the row; the symmetric taps are added
// before they are weighted. Lanes are scattered to their output rows afterwards.
void row8to16Neon(uint8_t* out, intptr_t pitch, const void* in, int32_t width, int32_t r,
                  const int32_t* q) {
  if (q == nullptr) {
    boxRow<M8to16>(out, pitch, in, width, r, q);
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(in);
  int32_t x = 0, lo = r, hi = width - r;  // interior outputs [lo, hi)
  if (hi - lo >= 8) {
    gaussSpan<M8to16>(out, pitch, in, width, 0, lo, r, q);
    for (x = lo; x + 8 <= hi; x += 8) {
      uint16x8_t c = vmovl_u8(vld1_u8(p + x));
      uint32x4_t a0 = vmull_n_u16(vget_low_u16(c), (uint16_t)q[0]);
      uint32x4_t a1 = vmull_n_u16(vget_high_u16(c), (uint16_t)q[0]);
      for (int32_t k = 1; k <= r; ++k) {
        uint16x8_t s = vaddl_u8(vld1_u8(p + x - k), vld1_u8(p + x + k));
        a0 = vmlal_n_u16(a0, vget_low_u16(s), (uint16_t)q[k]);
        a1 = vmlal_n_u16(a1, vget_high_u16(s), (uint16_t)q[k]);
      }
      uint16_t lanes[8];
      vst1q_u16(lanes, vcombine_u16(vmovn_u32(vrshrq_n_u32(a0, 10)), vmovn_u32(vrshrq_n_u32(a1, 10))));
      for (int j = 0; j < 8; ++j) storeAt<uint16_t>(out + (intptr_t)(x + j) * pitch, 0, lanes[j]);
    }
  }
  gaussSpan<M8to16>(out, pitch, in, width, x, width, r, q);
}

void row16to8Neon(uint8_t* out, intptr_t pitch, const void* in, int32_t width, int32_t r,
                  const int32_t* q) {
  if (q == nullptr) {
    boxRow<M16to8>(out, pitch, in, width, r, q);
    return;
  }
  const uint16_t* p = static_cast<const uint16_t*>(in);
  int32_t x = 0, lo = r, hi = width - r;
  if (hi - lo >= 8) {
    gaussSpan<M16to8>(out, pitch, in, width, 0, lo, r, q);
    for (x = lo; x + 8 <= hi; x += 8) {
      uint16x8_t c = vld1q_u16(p + x);
      uint32x4_t a0 = vmulq_n_u32(vmovl_u16(vget_low_u16(c)), (uint32_t)q[0]);
      uint32x4_t a1 = vmulq_n_u32(vmovl_u16(vget_high_u16(c)), (uint32_t)q[0]);
      for (int32_t k = 1; k <= r; ++k) {
        uint16x8_t u = vld1q_u16(p + x - k), v = vld1q_u16(p + x + k);
        a0 = vmlaq_n_u32(a0, vaddl_u16(vget_low_u16(u), vget_low_u16(v)), (uint32_t)q[k]);
        a1 = vmlaq_n_u32(a1, vaddl_u16(vget_high_u16(u), vget_high_u16(v)), (uint32_t)q[k]);
      }
      uint16x8_t w = vcombine_u16(vqmovn_u32(vrshrq_n_u32(a0, 20)), vqmovn_u32(vrshrq_n_u32(a1, 20)));
      uint8_t lanes[8];
      vst1_u8(lanes, vqmovn_u16(w));
      for (int j = 0; j < 8; ++j) out[(intptr_t)(x + j) * pitch] = lanes[j];
    }
  }
  gaussSpan<M16to8>(out, pitch, in, width, x, width, r, q);
}

#define KVX_TRANS_MEMBER(M) {rowScalar<M>, M::kIn, M::kOut}
const TransKernels kScalar[kTransMemberCount] = {
    KVX_TRANS_MEMBER(M8to16),     KVX_TRANS_MEMBER(M16to8),      KVX_TRANS_MEMBER(M16to32),
    KVX_TRANS_MEMBER(M32to16),    KVX_TRANS_MEMBER(MPair8to32),  KVX_TRANS_MEMBER(M32toPair8),
    KVX_TRANS_MEMBER(MPair16to32), KVX_TRANS_MEMBER(M32toPair16), KVX_TRANS_MEMBER(MRgb8to16),
    KVX_TRANS_MEMBER(MRgb16to8),  KVX_TRANS_MEMBER(M16to16),     KVX_TRANS_MEMBER(M32to32),
    {rowFloat, 4, 4},
};
const TransKernels kNeon[kTransMemberCount] = {
    {row8to16Neon, 1, 2},         {row16to8Neon, 2, 1},          KVX_TRANS_MEMBER(M16to32),
    KVX_TRANS_MEMBER(M32to16),    KVX_TRANS_MEMBER(MPair8to32),  KVX_TRANS_MEMBER(M32toPair8),
    KVX_TRANS_MEMBER(MPair16to32), KVX_TRANS_MEMBER(M32toPair16), KVX_TRANS_MEMBER(MRgb8to16),
    KVX_TRANS_MEMBER(MRgb16to8),  KVX_TRANS_MEMBER(M16to16),     KVX_TRANS_MEMBER(M32to32),
    {rowFloat, 4, 4},
};
#undef KVX_TRANS_MEMBER

// ---- the pass ----------------------------------------------------------------------------------

struct PassArgs {
  ImageProc2* obj;
  Image* out;
  const Image* in;
  int32_t size;
  const int32_t* weights;  // centre of the table; null for a box
};

template <TransMember M>
uint32_t passItem(PassArgs* a, int32_t i, PelContext* ctx) {
  const TransKernels* k = &kNeon[M];
  int32_t c = ctx != nullptr ? ctx->count : 1;
  ImgopsRows rows = kvx_imgops_ceilRows(a->in->height, i, c);
  intptr_t pitch = a->out->pitch0;
  for (int32_t y = rows.first; y < rows.last; ++y)
    k->row(a->out->p0 + (intptr_t)y * k->outBytes, pitch, kvx_imgops_row(a->in, y),
           a->in->width, a->size, a->weights);
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL(kPass8to16, PassArgs, passItem<kTrans8to16>);
KVX_PEL_ITEMS_KERNEL(kPass16to8, PassArgs, passItem<kTrans16to8>);
KVX_PEL_ITEMS_KERNEL(kPass16to32, PassArgs, passItem<kTrans16to32>);
KVX_PEL_ITEMS_KERNEL(kPass32to16, PassArgs, passItem<kTrans32to16>);
KVX_PEL_ITEMS_KERNEL(kPassPair8to32, PassArgs, passItem<kTransPair8to32>);
KVX_PEL_ITEMS_KERNEL(kPass32toPair8, PassArgs, passItem<kTrans32toPair8>);
KVX_PEL_ITEMS_KERNEL(kPassPair16to32, PassArgs, passItem<kTransPair16to32>);
KVX_PEL_ITEMS_KERNEL(kPass32toPair16, PassArgs, passItem<kTrans32toPair16>);
KVX_PEL_ITEMS_KERNEL(kPassRgb8to16, PassArgs, passItem<kTransRgb8to16>);
KVX_PEL_ITEMS_KERNEL(kPassRgb16to8, PassArgs, passItem<kTransRgb16to8>);
KVX_PEL_ITEMS_KERNEL(kPass16to16, PassArgs, passItem<kTrans16to16>);
KVX_PEL_ITEMS_KERNEL(kPass32to32, PassArgs, passItem<kTrans32to32>);
KVX_PEL_ITEMS_KERNEL(kPassFloat, PassArgs, passItem<kTransFloat>);

const PelKernel* const kPass[kTransMemberCount] = {
    &kPass8to16,      &kPass16to8,      &kPass16to32,   &kPass32to16, &kPassPair8to32,
    &kPass32toPair8,  &kPassPair16to32, &kPass32toPair16, &kPassRgb8to16, &kPassRgb16to8,
    &kPass16to16,     &kPass32to32,     &kPassFloat,
};

}  // namespace

const TransKernels* transKernelsScalar(TransMember m) { return &kScalar[m]; }
const TransKernels* transKernelsNeon(TransMember m) { return &kNeon[m]; }

KvxResult kvx_imgops_transposePass(ImageProc2* obj, Image* out, const Image* in, TransMember m,
                                   int32_t size, const int32_t* q) {
  const TransKernels* k = &kNeon[m];
  if (out->width != in->height || out->height != in->width ||
      !kvx_imgops_planeUsable(out, k->outBytes) || !kvx_imgops_planeUsable(in, k->inBytes))
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t items = kvx_qnl_Pel_getNumberOfWorkers(obj->pel);
  if (items > in->height) items = in->height;
  if (items < 1 || in->width < 1) return KVX_QNL_OK;
  PassArgs args = {obj, out, in, size, q};
  return kvx_qnl_Pel_execute(obj->pel, kPass[m], &args, items);
}

// ---- the direct 8-bit boxes --------------------------------------------------------------------
//
// The two box passes of the 8-bit roads (one channel: kTrans8to16 then kTrans16to8; a pair of
// channels: kTransPair8to32 then kTrans32toPair8) without transposing: the horizontal pass
// writes the row means where the transposing pass wrote their columns, and the vertical pass runs
// the second pass's sums down strips of columns, all of a strip's columns at once. Every channel
// of every pixel is a lane of its own (a pair's neighbours lie C bytes apart, and its two 16-bit
// means are the two halves of the temporary's 32-bit element, channel 0 first). The sums are the
// same integers, scaled and rounded the same way, so the bytes are those of the transposing
// passes. Taken when both passes scale by a factor and the first pass's sums fit 16 bits
// (n < 258): its means are then at most 255, and the scaled sums of either pass stay below 2^28.

namespace {

struct Box8Args {
  Image* out;
  const Image* in;
  Image* t;
  int32_t n;
  uint32_t f1, f2;  // the passes' factors
};

// Horizontal: lane c of pixel x of row y is the clamped n-sum around x times f1, rounded, >> S1.
template <int C, int S1>
uint32_t box8RowsItem(Box8Args* a, int32_t i, PelContext* ctx) {
  int32_t cnt = ctx != nullptr ? ctx->count : 1;
  ImgopsRows rows = kvx_imgops_ceilRows(a->in->height, i, cnt);
  const int32_t w = a->in->width, h = (a->n - 1) >> 1;
  const uint32_t f1 = a->f1;
  uint8_t* tp = a->t->p0;
  const intptr_t tPitch = a->t->pitch0;
  for (int32_t y = rows.first; y < rows.last; ++y) {
    const uint8_t* p = kvx_imgops_row(a->in, y);
    uint16_t* o = reinterpret_cast<uint16_t*>(tp + (intptr_t)y * tPitch);
    auto edge = [&](int32_t x) {
      for (int c = 0; c < C; ++c) {
        uint32_t sum = 0;
        for (int32_t k = x - h; k <= x + h; ++k) sum += p[(intptr_t)clampIndex(k, w) * C + c];
        o[x * C + c] = (uint16_t)((sum * f1 + (1u << (S1 - 1))) >> S1);
      }
    };
    // Pixels whose box lies inside the row: [h, w - h); 16 lanes a step.
    const int32_t a0 = h < w ? h : w, b0 = w - h > a0 ? w - h : a0;
    int32_t x = 0;
    for (; x < a0; ++x) edge(x);
    const uint32x4_t f = vdupq_n_u32(f1);
    for (; (x + 16 / C) <= b0; x += 16 / C) {
      uint16x8_t lo = vdupq_n_u16(0), hi = vdupq_n_u16(0);
      for (int32_t k = -h; k <= h; ++k) {
        uint8x16_t v = vld1q_u8(p + (intptr_t)(x + k) * C);
        lo = vaddw_u8(lo, vget_low_u8(v));
        hi = vaddw_u8(hi, vget_high_u8(v));
      }
      uint16x8_t mlo = vcombine_u16(vrshrn_n_u32(vmulq_u32(vmovl_u16(vget_low_u16(lo)), f), S1),
                                    vrshrn_n_u32(vmulq_u32(vmovl_u16(vget_high_u16(lo)), f), S1));
      uint16x8_t mhi = vcombine_u16(vrshrn_n_u32(vmulq_u32(vmovl_u16(vget_low_u16(hi)), f), S1),
                                    vrshrn_n_u32(vmulq_u32(vmovl_u16(vget_high_u16(hi)), f), S1));
      vst1q_u16(o + x * C, mlo);
      vst1q_u16(o + x * C + 8, mhi);
    }
    for (; x < w; ++x) edge(x);
  }
  return KVX_QNL_OK;
}

// Vertical, on strips of 16 lanes (the last strip narrower, one lane at a time): output row y is
// the clamped n-sum of the rows around y times f2, rounded, >> S2, at most 255.
template <int C, int S2>
uint32_t box8ColumnsItem(Box8Args* a, int32_t i, PelContext* ctx) {
  int32_t cnt = ctx != nullptr ? ctx->count : 1;
  const int32_t lanes = a->t->width * C, hgt = a->t->height, h = (a->n - 1) >> 1;
  ImgopsRows range = kvx_imgops_ceilRows((lanes + 15) / 16, i, cnt);
  const uint32_t f2 = a->f2;
  // The planes' pointers and pitches in locals: the stores could otherwise alias the records.
  const uint8_t* tp = a->t->p0;
  const intptr_t tPitch = a->t->pitch0, oPitch = a->out->pitch0;
  uint8_t* op = a->out->p0;
  auto row = [&](int32_t y) {
    return reinterpret_cast<const uint16_t*>(tp + (intptr_t)clampIndex(y, hgt) * tPitch);
  };
  for (int32_t strip = range.first; strip < range.last; ++strip) {
    const int32_t x0 = 16 * strip;
    if (x0 + 16 <= lanes) {
      uint32x4_t s[4];
      for (auto& v : s) v = vdupq_n_u32(0);
      for (int32_t k = -1 - h; k <= -1 + h; ++k) {
        const uint16_t* r = row(k) + x0;
        uint16x8_t u0 = vld1q_u16(r), u1 = vld1q_u16(r + 8);
        s[0] = vaddw_u16(s[0], vget_low_u16(u0));
        s[1] = vaddw_u16(s[1], vget_high_u16(u0));
        s[2] = vaddw_u16(s[2], vget_low_u16(u1));
        s[3] = vaddw_u16(s[3], vget_high_u16(u1));
      }
      for (int32_t y = 0; y < hgt; ++y) {
        const uint16_t* add = row(y + h) + x0;
        const uint16_t* sub = row(y - 1 - h) + x0;
        uint16x8_t a0 = vld1q_u16(add), a1 = vld1q_u16(add + 8);
        uint16x8_t b0 = vld1q_u16(sub), b1 = vld1q_u16(sub + 8);
        s[0] = vsubw_u16(vaddw_u16(s[0], vget_low_u16(a0)), vget_low_u16(b0));
        s[1] = vsubw_u16(vaddw_u16(s[1], vget_high_u16(a0)), vget_high_u16(b0));
        s[2] = vsubw_u16(vaddw_u16(s[2], vget_low_u16(a1)), vget_low_u16(b1));
        s[3] = vsubw_u16(vaddw_u16(s[3], vget_high_u16(a1)), vget_high_u16(b1));
        uint16x4_t m[4];
        for (int q = 0; q < 4; ++q) m[q] = vqmovn_u32(vrshrq_n_u32(vmulq_n_u32(s[q], f2), S2));
        uint8x16_t v = vcombine_u8(vqmovn_u16(vcombine_u16(m[0], m[1])),
                                   vqmovn_u16(vcombine_u16(m[2], m[3])));
        vst1q_u8(op + (intptr_t)y * oPitch + x0, v);
      }
      continue;
    }
    for (int32_t x = x0; x < lanes; ++x) {
      uint32_t sum = 0;
      for (int32_t k = -1 - h; k <= -1 + h; ++k) sum += row(k)[x];
      for (int32_t y = 0; y < hgt; ++y) {
        sum += row(y + h)[x] - row(y - 1 - h)[x];
        uint32_t v = (sum * f2 + (1u << (S2 - 1))) >> S2;
        op[(intptr_t)y * oPitch + x] = (uint8_t)(v > 255 ? 255 : v);
      }
    }
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL(kBox8Rows1, Box8Args, (box8RowsItem<1, 10>));
KVX_PEL_ITEMS_KERNEL(kBox8Columns1, Box8Args, (box8ColumnsItem<1, 20>));
KVX_PEL_ITEMS_KERNEL(kBox8Rows2, Box8Args, (box8RowsItem<2, 15>));
KVX_PEL_ITEMS_KERNEL(kBox8Columns2, Box8Args, (box8ColumnsItem<2, 15>));

}  // namespace

KvxResult kvx_imgops_boxBlur8(ImageProc2* obj, Image* out, const Image* in, Image* t,
                              TransMember first, int32_t n) {
  const bool pair = first == kTransPair8to32;
  if (!pair && first != kTrans8to16) return KVX_QNL_ERROR_UNSUPPORTED;
  const int64_t f1 = pair ? boxFactor<MPair8to32>(n) : boxFactor<M8to16>(n);
  const int64_t f2 = pair ? boxFactor<M32toPair8>(n) : boxFactor<M16to8>(n);
  if (f1 <= 0 || f2 <= 0 || n >= 258 || n < 1) return KVX_QNL_ERROR_UNSUPPORTED;
  const int32_t C = pair ? 2 : 1;
  if (in->width < 1 || in->height < 1 || out->width != in->width || out->height != in->height ||
      !kvx_imgops_planeUsable(out, C) || !kvx_imgops_planeUsable(in, C))
    return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_Image_init(t, in->width, in->height, nullptr,
                                   pair ? KVX_QNL_FORMAT_INT32 : KVX_QNL_FORMAT_UINT16);
  if (r != KVX_QNL_OK) return r;
  Box8Args args = {out, in, t, n, (uint32_t)f1, (uint32_t)f2};
  int32_t workers = kvx_qnl_Pel_getNumberOfWorkers(obj->pel);
  int32_t strips = (in->width * C + 15) / 16;
  int32_t rowItems = workers < in->height ? workers : in->height;
  int32_t stripItems = workers < strips ? workers : strips;
  if (rowItems < 1) rowItems = 1;
  if (stripItems < 1) stripItems = 1;
  r = kvx_qnl_Pel_execute(obj->pel, pair ? &kBox8Rows2 : &kBox8Rows1, &args, rowItems);
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Pel_execute(obj->pel, pair ? &kBox8Columns2 : &kBox8Columns1, &args, stripItems);
  return r;
}

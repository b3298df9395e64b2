#include "denoise/runningsum.h"

#include "base/pelkernel.h"
#include "denoise/runningsumrow.h"
#include "image/imageformat.h"

namespace {

// ---- images --------------------------------------------------------------------------------------

// Bytes of one plane-0 pixel of a format; 0 when the format has no such whole size.
int32_t elementBytes(ImageFormat f) {
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(f);
  if (l == nullptr) return 0;
  const ImagePlaneLayout& p = l->plane[0];
  if (p.bytesPerGroup == 0 || p.pixelsPerGroup == 0 || p.bytesPerGroup % p.pixelsPerGroup != 0)
    return 0;
  return p.bytesPerGroup / p.pixelsPerGroup;
}

inline uint8_t* rowOf(const Image* img, int64_t y) { return img->p0 + (intptr_t)y * img->pitch0; }

// Bytes from the first to one past the last pixel of plane 0, or -1 when the plane cannot hold
// width x height elements of `bytes` bytes.
int64_t planeSpan(const Image* img, int32_t bytes) {
  if (img->width < 0 || img->height < 0) return -1;
  if (img->width == 0 || img->height == 0) return 0;
  int64_t rowBytes = (int64_t)img->width * bytes;
  if (img->p0 == nullptr) return -1;
  if (img->height > 1 && img->pitch0 < rowBytes) return -1;
  return (int64_t)img->pitch0 * (img->height - 1) + rowBytes;
}

bool overlaps(const Image* a, int32_t ab, const Image* b, int32_t bb) {
  int64_t sa = planeSpan(a, ab), sb = planeSpan(b, bb);
  if (sa <= 0 || sb <= 0) return false;
  uintptr_t a0 = (uintptr_t)a->p0, b0 = (uintptr_t)b->p0;
  return a0 < b0 + (uintptr_t)sb && b0 < a0 + (uintptr_t)sa;
}

bool sameSize(const Image* a, const Image* b) {
  return a->width == b->width && a->height == b->height;
}

// The checks every running sum makes after its format checks: both planes present and wide
// enough, equal sizes, distinct memory (each kernel reads source samples behind its output).
KvxResult checkSumImages(const Image* dst, int32_t db, const Image* src, int32_t sb, int32_t r) {
  if (r < 0) return KVX_QNL_ERROR_ARGUMENT;
  if (planeSpan(dst, db) < 0 || planeSpan(src, sb) < 0 || !sameSize(dst, src))
    return KVX_QNL_ERROR_ARGUMENT;
  if (overlaps(dst, db, src, sb)) return KVX_QNL_ERROR_ARGUMENT;
  return KVX_QNL_OK;
}

// ---- element pairs -----------------------------------------------------------------------------

const RunSumRowKernels* rowKernels() { return kvx_qnl_RunSumRow_default(); }

// The horizontal sum of one row by the line rule.
template <typename S, typename D>
void horiLine(D* out, const S* src, int32_t n, int32_t r) {
  kvx_runSumLine<S>((const uint8_t*)src, sizeof(S), n, r,
                    [&](int32_t i, uint32_t v) { out[i] = (D)v; });
}

template <typename S, typename D>
void vertLoop(D* o, const D* p, const S* a, const S* s, int32_t n) {
  for (int32_t x = 0; x < n; ++x) o[x] = (D)(p[x] + (D)a[x] - (D)s[x]);
}

// Per pair of element types: the horizontal sum of a row and the update of a row from the row
// before it (out = prev + add - sub), through the row kernels where they exist.
struct P8to16 {
  typedef uint8_t S;
  typedef uint16_t D;
  static void hori(D* o, const S* s, int32_t n, int32_t r) { horiLine(o, s, n, r); }
  static void vert(D* o, const D* p, const S* a, const S* s, int32_t n) {
    rowKernels()->vert8to16(o, p, a, s, n);
  }
};
struct P16to16 {
  typedef uint16_t S;
  typedef uint16_t D;
  static void hori(D* o, const S* s, int32_t n, int32_t r) {
    rowKernels()->hori16to16(o, s, n, r);
  }
  static void vert(D* o, const D* p, const S* a, const S* s, int32_t n) {
    rowKernels()->vert16to16(o, p, a, s, n);
  }
};
struct P16to32 {
  typedef uint16_t S;
  typedef uint32_t D;
  static void hori(D* o, const S* s, int32_t n, int32_t r) { horiLine(o, s, n, r); }
  static void vert(D* o, const D* p, const S* a, const S* s, int32_t n) {
    rowKernels()->vert16to32(o, p, a, s, n);
  }
};
struct P32to32 {
  typedef uint32_t S;
  typedef uint32_t D;
  static void hori(D* o, const S* s, int32_t n, int32_t r) {
    rowKernels()->hori32to32(o, s, n, r);
  }
  static void vert(D* o, const D* p, const S* a, const S* s, int32_t n) {
    rowKernels()->vert32to32(o, p, a, s, n);
  }
};
struct P8to32 {
  typedef uint8_t S;
  typedef uint32_t D;
  static void hori(D* o, const S* s, int32_t n, int32_t r) { horiLine(o, s, n, r); }
  static void vert(D* o, const D* p, const S* a, const S* s, int32_t n) { vertLoop(o, p, a, s, n); }
};

// ---- directional sums ----------------------------------------------------------------------------

struct SumArgs {
  Image* dst;
  Image* src;
  int32_t r;
  int32_t items;
};

template <typename P>
uint32_t horiItem(SumArgs* a, int32_t y, PelContext* ctx) {
  (void)ctx;
  P::hori((typename P::D*)rowOf(a->dst, y), (const typename P::S*)rowOf(a->src, y),
          a->dst->width, a->r);
  return KVX_QNL_OK;
}

// Columns [x0, x1) of strip i of n: strips of a multiple of `align` columns covering the width.
inline bool stripOf(int32_t w, int32_t n, int32_t i, int32_t align, int32_t* x0, int32_t* x1) {
  if (n < 1) n = 1;
  int64_t strip = ((int64_t)w + n - 1) / n;
  strip = (strip + align - 1) / align * align;
  int64_t b = strip * i, e = b + strip;
  if (b >= w) return false;
  *x0 = (int32_t)b;
  *x1 = (int32_t)(e < w ? e : w);
  return true;
}

template <typename P>
uint32_t vertItem(SumArgs* a, int32_t i, PelContext* ctx) {
  (void)ctx;
  typedef typename P::S S;
  typedef typename P::D D;
  const Image* src = a->src;
  int32_t w = src->width, h = src->height, r = a->r, x0, x1;
  if (!stripOf(w, a->items, i, 8, &x0, &x1)) return KVX_QNL_OK;
  int32_t n = x1 - x0;
  // Row 0: r + 1 copies of row 0, then rows 1 .. r clamped to the last row.
  D* o = (D*)rowOf(a->dst, 0) + x0;
  const S* s0 = (const S*)rowOf(src, 0) + x0;
  for (int32_t x = 0; x < n; ++x) o[x] = (D)(((uint32_t)r + 1u) * s0[x]);
  int64_t m = r < h - 1 ? r : h - 1;
  for (int64_t k = 1; k <= m; ++k) {
    const S* sk = (const S*)rowOf(src, k) + x0;
    for (int32_t x = 0; x < n; ++x) o[x] = (D)(o[x] + sk[x]);
  }
  if (r > h - 1) {
    uint32_t extra = (uint32_t)(r - (h - 1));
    const S* sl = (const S*)rowOf(src, h - 1) + x0;
    for (int32_t x = 0; x < n; ++x) o[x] = (D)(o[x] + extra * sl[x]);
  }
  for (int64_t y = 1; y < h; ++y) {
    int64_t in = y + r, out = y - r - 1;
    if (in > h - 1) in = h - 1;
    if (out < 0) out = 0;
    P::vert((D*)rowOf(a->dst, y) + x0, (const D*)rowOf(a->dst, y - 1) + x0,
            (const S*)rowOf(src, in) + x0, (const S*)rowOf(src, out) + x0, n);
  }
  return KVX_QNL_OK;
}

// Down-right diagonals (anti: down-left). Row 0 and the column where the lines of the later
// rows start (column 0; anti: the last) from their windows directly; every other output from
// its predecessor on the line, one row up and one column back (anti: forward), plus the sample
// entering at the far end and minus the one leaving at the near end, both taken by the line's
// end rule. Where neither end is clamped the rows go through the row kernel.
template <typename P, bool kAnti>
void diagAll(Image* dst, Image* src, int32_t r) {
  typedef typename P::S S;
  typedef typename P::D D;
  const int32_t w = src->width, h = src->height, dx = kAnti ? -1 : 1;
  auto at = [&](int32_t x, int32_t y) { return (uint32_t)((const S*)rowOf(src, y))[x]; };
  // The window of the first sample of the line from (x, y) down the image.
  auto start = [&](int32_t x, int32_t y) {
    int32_t across = kAnti ? x + 1 : w - x;
    int32_t L = across < h - y ? across : h - y;
    int32_t m = r < L - 1 ? r : L - 1;
    uint32_t acc = ((uint32_t)r + 1u) * at(x, y);
    for (int32_t k = 1; k <= m; ++k) acc += at(x + k * dx, y + k);
    acc += (uint32_t)(r - m) * at(x + (L - 1) * dx, y + L - 1);
    ((D*)rowOf(dst, y))[x] = (D)acc;
  };
  // (x, y) from its predecessor, the ends clamped to the line: t0 steps back to the line's
  // start, t1 on to its end.
  auto step = [&](D* o, const D* prev, int32_t x, int32_t y) {
    int32_t back = kAnti ? w - 1 - x : x, ahead = kAnti ? x : w - 1 - x;
    int32_t t0 = back < y ? back : y, t1 = ahead < h - 1 - y ? ahead : h - 1 - y;
    int32_t e = r < t1 ? r : t1, l = r + 1 < t0 ? r + 1 : t0;
    o[x] = (D)(prev[x - dx] + (D)at(x + e * dx, y + e) - (D)at(x - l * dx, y - l));
  };
  for (int32_t x = 0; x < w; ++x) start(x, 0);
  // The columns whose ends stay inside the line: diag [r + 1, w - r), anti [r, w - 1 - r).
  const int32_t xa = kAnti ? r : r + 1, xb = kAnti ? w - 1 - r : w - r;
  for (int32_t y = 1; y < h; ++y) {
    D* o = (D*)rowOf(dst, y);
    const D* prev = (const D*)rowOf(dst, y - 1);
    int32_t x0 = kAnti ? 0 : 1, x1 = kAnti ? w - 1 : w;  // the columns with a predecessor
    start(kAnti ? w - 1 : 0, y);
    bool rows = y >= r + 1 && y <= h - 1 - r && xa < xb;
    int32_t m0 = rows ? xa : x1, m1 = rows ? xb : x1;
    for (int32_t x = x0; x < m0; ++x) step(o, prev, x, y);
    if (rows)
      P::vert(o + m0, prev + m0 - dx, (const S*)rowOf(src, y + r) + m0 + r * dx,
              (const S*)rowOf(src, y - r - 1) + m0 - (r + 1) * dx, m1 - m0);
    for (int32_t x = m1; x < x1; ++x) step(o, prev, x, y);
  }
}

#define KVX_RS_ITEMS(name, Args, fn) KVX_PEL_ITEMS_KERNEL_OR(name, Args, fn)
KVX_RS_ITEMS(kHori8to16, SumArgs, horiItem<P8to16>);
KVX_RS_ITEMS(kHori16to16, SumArgs, horiItem<P16to16>);
KVX_RS_ITEMS(kHori16to32, SumArgs, horiItem<P16to32>);
KVX_RS_ITEMS(kHori32to32, SumArgs, horiItem<P32to32>);
KVX_RS_ITEMS(kHori8to32, SumArgs, horiItem<P8to32>);
KVX_RS_ITEMS(kVert8to16, SumArgs, vertItem<P8to16>);
KVX_RS_ITEMS(kVert16to16, SumArgs, vertItem<P16to16>);
KVX_RS_ITEMS(kVert16to32, SumArgs, vertItem<P16to32>);
KVX_RS_ITEMS(kVert32to32, SumArgs, vertItem<P32to32>);

// Element pairs, also the index of the tables below.
enum Pair { k8to16, k16to16, k16to32, k32to32, k8to32, kPairCount };
const int32_t kSrcBytes[kPairCount] = {1, 2, 2, 4, 1};
const int32_t kDstBytes[kPairCount] = {2, 2, 4, 4, 4};
const PelKernel* const kHori[kPairCount] = {&kHori8to16, &kHori16to16, &kHori16to32,
                                            &kHori32to32, &kHori8to32};
const PelKernel* const kVert[kPairCount] = {&kVert8to16, &kVert16to16, &kVert16to32,
                                            &kVert32to32, nullptr};
// 8 strips where the source is narrower than the destination, one item otherwise.
const int32_t kVertItems[kPairCount] = {8, 1, 8, 1, 0};
void (*const kDiag[kPairCount])(Image*, Image*, int32_t) = {
    &diagAll<P8to16, false>, &diagAll<P16to16, false>, &diagAll<P16to32, false>,
    &diagAll<P32to32, false>, &diagAll<P8to32, false>};
void (*const kAnti[kPairCount])(Image*, Image*, int32_t) = {
    &diagAll<P8to16, true>, &diagAll<P16to16, true>, &diagAll<P16to32, true>,
    &diagAll<P32to32, true>, &diagAll<P8to32, true>};

// The pair of a destination and source format, or kPairCount.
Pair pairOf(const Image* dst, const Image* src) {
  if (dst->format == KVX_QNL_FORMAT_INT32) {
    if (src->format == KVX_QNL_FORMAT_INT32) return k32to32;
    if (src->format == KVX_QNL_FORMAT_UINT16) return k16to32;
    if (src->format == KVX_QNL_FORMAT_UINT8) return k8to32;
  } else if (dst->format == KVX_QNL_FORMAT_UINT16) {
    if (src->format == KVX_QNL_FORMAT_UINT16) return k16to16;
    if (src->format == KVX_QNL_FORMAT_UINT8) return k8to16;
  }
  return kPairCount;
}

// A typed entry point accepts images whose plane-0 elements have the pair's sizes.
KvxResult checkTyped(const Image* dst, const Image* src, Pair p) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (elementBytes(dst->format) != kDstBytes[p] || elementBytes(src->format) != kSrcBytes[p])
    return KVX_QNL_ERROR_UNSUPPORTED;
  return KVX_QNL_OK;
}

KvxResult runHori(Image* dst, Image* src, int32_t r, Pel* pel, Pair p) {
  KvxResult e = checkSumImages(dst, kDstBytes[p], src, kSrcBytes[p], r);
  if (e != KVX_QNL_OK) return e;
  if (src->width == 0 || src->height == 0) return KVX_QNL_OK;
  SumArgs a = {dst, src, r, src->height};
  return kvx_qnl_Pel_execute(pel, kHori[p], &a, src->height);
}

KvxResult runVert(Image* dst, Image* src, int32_t r, Pel* pel, Pair p) {
  KvxResult e = checkSumImages(dst, kDstBytes[p], src, kSrcBytes[p], r);
  if (e != KVX_QNL_OK) return e;
  if (src->width == 0 || src->height == 0) return KVX_QNL_OK;
  SumArgs a = {dst, src, r, kVertItems[p]};
  return kvx_qnl_Pel_execute(pel, kVert[p], &a, kVertItems[p]);
}

KvxResult runDiag(Image* dst, Image* src, int32_t r, Pair p, bool anti) {
  KvxResult e = checkSumImages(dst, kDstBytes[p], src, kSrcBytes[p], r);
  if (e != KVX_QNL_OK) return e;
  if (src->width == 0 || src->height == 0) return KVX_QNL_OK;
  (anti ? kAnti[p] : kDiag[p])(dst, src, r);
  return KVX_QNL_OK;
}

KvxResult typedHori(Image* dst, Image* src, int32_t r, Pel* pel, Pair p) {
  KvxResult e = checkTyped(dst, src, p);
  return e != KVX_QNL_OK ? e : runHori(dst, src, r, pel, p);
}
KvxResult typedVert(Image* dst, Image* src, int32_t r, Pel* pel, Pair p) {
  KvxResult e = checkTyped(dst, src, p);
  return e != KVX_QNL_OK ? e : runVert(dst, src, r, pel, p);
}
KvxResult typedDiag(Image* dst, Image* src, int32_t r, Pair p, bool anti) {
  KvxResult e = checkTyped(dst, src, p);
  return e != KVX_QNL_OK ? e : runDiag(dst, src, r, p, anti);
}

// ---- square sum ----------------------------------------------------------------------------------

// The vertical pass of each pair: the destination element summed into itself.
const Pair kSqreVert[kPairCount] = {k16to16, k16to16, k32to32, k32to32, k32to32};

KvxResult runSqre(Image* dst, Image* src, Image* tmp, int32_t r, Pel* pel, Pair p) {
  KvxResult e = checkSumImages(dst, kDstBytes[p], src, kSrcBytes[p], r);
  if (e != KVX_QNL_OK) return e;
  // tmp holds the horizontal sums: dst's element type at src's size, apart from both.
  if (elementBytes(tmp->format) != kDstBytes[p]) return KVX_QNL_ERROR_UNSUPPORTED;
  if (planeSpan(tmp, kDstBytes[p]) < 0 || !sameSize(tmp, src) ||
      overlaps(tmp, kDstBytes[p], src, kSrcBytes[p]) || overlaps(tmp, kDstBytes[p], dst, kDstBytes[p]))
    return KVX_QNL_ERROR_ARGUMENT;
  if (src->width == 0 || src->height == 0) return KVX_QNL_OK;
  SumArgs h = {tmp, src, r, src->height};
  e = kvx_qnl_Pel_execute(pel, kHori[p], &h, src->height);
  if (e != KVX_QNL_OK) return e;
  SumArgs v = {dst, tmp, r, 1};
  return kvx_qnl_Pel_execute(pel, kVert[kSqreVert[p]], &v, 1);
}

KvxResult typedSqre(Image* dst, Image* src, Image* tmp, int32_t r, Pel* pel, Pair p) {
  if (tmp == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult e = checkTyped(dst, src, p);
  return e != KVX_QNL_OK ? e : runSqre(dst, src, tmp, r, pel, p);
}

// ---- box blurs -----------------------------------------------------------------------------------

struct BoxHArgs {
  Image* tmp;
  Image* src;
  int32_t r;
  uint32_t q;  // floor(32768 / (2r + 1))
};

struct BoxVArgs {
  Image* dst;
  Image* tmp;
  Image* scratch;
  int32_t r;
  uint32_t q;      // floor(32768 / n) for 8-bit elements, floor(2^31 / n) for 16-bit ones
  int32_t items;
  int32_t columns;  // elements of a row (two per pixel for UINT88)
};

// Horizontal mean of each of C interleaved channels: (sum q + 16384) >> 15.
template <typename S, int C>
uint32_t boxHoriItem(BoxHArgs* a, int32_t y, PelContext* ctx) {
  (void)ctx;
  S* out = (S*)rowOf(a->tmp, y);
  uint32_t q = a->q;
  for (int c = 0; c < C; ++c)
    kvx_runSumLine<S>(rowOf(a->src, y) + c * sizeof(S), C * sizeof(S), a->src->width, a->r,
               [&](int32_t i, uint32_t s) { out[i * C + c] = (S)((s * q + 16384u) >> 15); });
  return KVX_QNL_OK;
}

// Vertical mean of the columns of one strip, the column accumulators held in the scratch row.
template <typename S, typename A>
uint32_t boxVertItem(BoxVArgs* a, int32_t i, PelContext* ctx) {
  (void)ctx;
  const Image* tmp = a->tmp;
  int32_t h = tmp->height, r = a->r, x0, x1;
  if (!stripOf(a->columns, a->items, i, sizeof(S) == 1 ? 8 : 4, &x0, &x1)) return KVX_QNL_OK;
  int32_t n = x1 - x0;
  A* acc = (A*)a->scratch->p0 + x0;
  // The window of the virtual row -1: r + 1 copies of row 0, then rows 0 .. r-1 clamped.
  const S* t0 = (const S*)rowOf(tmp, 0) + x0;
  for (int32_t x = 0; x < n; ++x) acc[x] = (A)(((uint32_t)r + 1u) * t0[x]);
  int64_t m = r < h ? r : h;
  for (int64_t k = 0; k < m; ++k) {
    const S* tk = (const S*)rowOf(tmp, k) + x0;
    for (int32_t x = 0; x < n; ++x) acc[x] = (A)(acc[x] + tk[x]);
  }
  if (r > h) {
    const S* tl = (const S*)rowOf(tmp, h - 1) + x0;
    for (int32_t x = 0; x < n; ++x) acc[x] = (A)(acc[x] + (uint32_t)(r - h) * tl[x]);
  }
  const RunSumRowKernels* k = rowKernels();
  for (int64_t y = 0; y < h; ++y) {
    int64_t in = y + r, out = y - r - 1;
    if (in > h - 1) in = h - 1;
    if (out < 0) out = 0;
    S* o = (S*)rowOf(a->dst, y) + x0;
    const S* ti = (const S*)rowOf(tmp, in) + x0;
    const S* to = (const S*)rowOf(tmp, out) + x0;
    if (sizeof(S) == 1)
      k->meanVert8((uint8_t*)o, (uint16_t*)acc, (const uint8_t*)ti, (const uint8_t*)to, a->q, n);
    else
      k->meanVert16((uint16_t*)o, (uint32_t*)acc, (const uint16_t*)ti, (const uint16_t*)to, a->q,
                    n);
  }
  return KVX_QNL_OK;
}

KVX_RS_ITEMS(kBoxHori8, BoxHArgs, (boxHoriItem<uint8_t, 1>));
KVX_RS_ITEMS(kBoxHori88, BoxHArgs, (boxHoriItem<uint8_t, 2>));
KVX_RS_ITEMS(kBoxHori16, BoxHArgs, (boxHoriItem<uint16_t, 1>));
KVX_RS_ITEMS(kBoxVert8, BoxVArgs, (boxVertItem<uint8_t, uint16_t>));
KVX_RS_ITEMS(kBoxVert16, BoxVArgs, (boxVertItem<uint16_t, uint32_t>));

#define KVX_BOX_STRIPS 8

// element: bytes of one sample; channels: samples a pixel; maxVert: the largest vertical radius
// whose window sum the accumulator element holds exactly.
KvxResult runBox(Image* dst, Image* src, Image* tmp, Image* scratch, int32_t wx, int32_t wy,
                 Pel* pel, int32_t element, int32_t channels, int32_t maxVert,
                 const PelKernel* hori, const PelKernel* vert) {
  if (dst == nullptr || src == nullptr || tmp == nullptr || scratch == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  if (wx < 0 || wy < 0) return KVX_QNL_ERROR_ARGUMENT;
  int32_t rx = wx >> 1, ry = wy >> 1, px = element * channels;
  if (rx > 16383 || ry > maxVert) return KVX_QNL_ERROR_ARGUMENT;
  if (elementBytes(dst->format) != px || elementBytes(src->format) != px ||
      elementBytes(tmp->format) != px)
    return KVX_QNL_ERROR_UNSUPPORTED;
  if (planeSpan(dst, px) < 0 || planeSpan(src, px) < 0 || planeSpan(tmp, px) < 0 ||
      !sameSize(dst, src) || !sameSize(tmp, src))
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t columns = src->width * channels;
  int32_t accBytes = element == 1 ? 2 : 4;
  int32_t sb = elementBytes(scratch->format);
  int64_t scratchBytes = sb > 0 ? planeSpan(scratch, sb) : -1;
  if (scratchBytes < (int64_t)columns * accBytes) return KVX_QNL_ERROR_ARGUMENT;
  if (overlaps(tmp, px, src, px) || overlaps(tmp, px, dst, px) || overlaps(scratch, sb, src, px) ||
      overlaps(scratch, sb, dst, px) || overlaps(scratch, sb, tmp, px))
    return KVX_QNL_ERROR_ARGUMENT;
  if (src->width == 0 || src->height == 0) return KVX_QNL_OK;
  BoxHArgs h = {tmp, src, rx, 32768u / (2u * (uint32_t)rx + 1u)};
  KvxResult e = kvx_qnl_Pel_execute(pel, hori, &h, src->height);
  if (e != KVX_QNL_OK) return e;
  uint32_t n = 2u * (uint32_t)ry + 1u;
  BoxVArgs v = {dst, tmp, scratch, ry, element == 1 ? 32768u / n : 0x80000000u / n,
                KVX_BOX_STRIPS, columns};
  return kvx_qnl_Pel_execute(pel, vert, &v, KVX_BOX_STRIPS);
}

}  // namespace

// ---- interface -----------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_sum_hori(Image* dst, Image* src, int32_t r, Pel* pel) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Pair p = pairOf(dst, src);
  if (p == kPairCount || p == k8to32) return KVX_QNL_ERROR_UNSUPPORTED;
  return runHori(dst, src, r, pel, p);
}

KVX_API KvxResult kvx_qnl_sum_vert(Image* dst, Image* src, int32_t r, Pel* pel) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Pair p = pairOf(dst, src);
  if (p == kPairCount || p == k8to32) return KVX_QNL_ERROR_UNSUPPORTED;
  return runVert(dst, src, r, pel, p);
}

KVX_API KvxResult kvx_qnl_sum_diag(Image* dst, Image* src, int32_t r) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Pair p = pairOf(dst, src);
  if (p == kPairCount) return KVX_QNL_ERROR_UNSUPPORTED;
  return runDiag(dst, src, r, p, false);
}

KVX_API KvxResult kvx_qnl_sum_anti(Image* dst, Image* src, int32_t r) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Pair p = pairOf(dst, src);
  if (p == kPairCount) return KVX_QNL_ERROR_UNSUPPORTED;
  return runDiag(dst, src, r, p, true);
}

#define KVX_RS_TYPED_HV(suffix, pair)                                                        \
  KVX_API KvxResult kvx_qnl_sum_hori_##suffix(Image* dst, Image* src, int32_t r, Pel* pel) { \
    return typedHori(dst, src, r, pel, pair);                                                \
  }                                                                                          \
  KVX_API KvxResult kvx_qnl_sum_vert_##suffix(Image* dst, Image* src, int32_t r, Pel* pel) { \
    return typedVert(dst, src, r, pel, pair);                                                \
  }
KVX_RS_TYPED_HV(u8_to_u16, k8to16)
KVX_RS_TYPED_HV(u16_to_u16, k16to16)
KVX_RS_TYPED_HV(u16_to_u32, k16to32)
KVX_RS_TYPED_HV(u32_to_u32, k32to32)

#define KVX_RS_TYPED_DS(suffix, pair)                                                       \
  KVX_API KvxResult kvx_qnl_sum_diag_##suffix(Image* dst, Image* src, int32_t r) {          \
    return typedDiag(dst, src, r, pair, false);                                             \
  }                                                                                         \
  KVX_API KvxResult kvx_qnl_sum_anti_##suffix(Image* dst, Image* src, int32_t r) {          \
    return typedDiag(dst, src, r, pair, true);                                              \
  }                                                                                         \
  KVX_API KvxResult kvx_qnl_sum_sqre_##suffix(Image* dst, Image* src, Image* tmp, int32_t r, \
                                              Pel* pel) {                                   \
    return typedSqre(dst, src, tmp, r, pel, pair);                                          \
  }
KVX_RS_TYPED_DS(u8_to_u16, k8to16)
KVX_RS_TYPED_DS(u16_to_u16, k16to16)
KVX_RS_TYPED_DS(u8_to_u32, k8to32)
KVX_RS_TYPED_DS(u16_to_u32, k16to32)
KVX_RS_TYPED_DS(u32_to_u32, k32to32)

KVX_API KvxResult kvx_qnl_sum_sqre(Image* dst, Image* src, Image* tmp, int32_t r, Pel* pel) {
  if (dst == nullptr || src == nullptr || tmp == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Pair p = pairOf(dst, src);
  if (p == kPairCount) return KVX_QNL_ERROR_UNSUPPORTED;
  return runSqre(dst, src, tmp, r, pel, p);
}

KVX_API KvxResult kvx_qnl_box_blur_u8(Image* dst, Image* src, Image* tmp, Image* scratch,
                                      int32_t wx, int32_t wy, Pel* pel) {
  return runBox(dst, src, tmp, scratch, wx, wy, pel, 1, 1, 128, &kBoxHori8, &kBoxVert8);
}

KVX_API KvxResult kvx_qnl_box_blur_u88(Image* dst, Image* src, Image* tmp, Image* scratch,
                                       int32_t wx, int32_t wy, Pel* pel) {
  return runBox(dst, src, tmp, scratch, wx, wy, pel, 1, 2, 128, &kBoxHori88, &kBoxVert8);
}

KVX_API KvxResult kvx_qnl_box_blur_u16(Image* dst, Image* src, Image* tmp, Image* scratch,
                                       int32_t wx, int32_t wy, Pel* pel) {
  return runBox(dst, src, tmp, scratch, wx, wy, pel, 2, 1, 32768, &kBoxHori16, &kBoxVert16);
}

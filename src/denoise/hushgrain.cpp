#include "denoise/hushgrain.h"

#include "base/neon.h"
#include "base/pelkernel.h"
#include "image/imageformat.h"

namespace {

// ---- patterns ----------------------------------------------------------------------------------

const HushgrainPattern kPass[4] = {
    {{{0, 0}, {-20, -16}, {20, 20}, {-20, 8}, {4, -16}, {12, 4}, {20, -16}, {0, 20}}},
    {{{0, 0}, {-20, -20}, {20, 16}, {20, -8}, {-4, 16}, {-12, -4}, {-20, 16}, {0, -20}}},
    {{{0, 0}, {-8, 12}, {-12, -12}, {-16, 8}, {4, -12}, {8, 4}, {16, -12}, {-4, 8}}},
    {{{0, 0}, {8, 12}, {12, 12}, {16, -8}, {-4, -12}, {-8, -4}, {-16, 12}, {4, -8}}},
};
enum { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
const HushgrainPattern kStrip[4] = {
    {{{0, 0}, {20, -16}, {20, 20}, {20, 8}, {4, -16}, {12, 4}, {20, -16}, {0, 20}}},
    {{{0, 0}, {-20, 16}, {20, 20}, {-20, 8}, {4, 16}, {12, 4}, {20, 16}, {0, 20}}},
    {{{0, 0}, {-20, -16}, {-20, 20}, {-20, 8}, {-4, -16}, {-12, 4}, {-20, -16}, {0, 20}}},
    {{{0, 0}, {-20, -16}, {20, -20}, {-20, -8}, {4, -16}, {12, -4}, {20, -16}, {0, -20}}},
};

inline int32_t minOf(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline int32_t absOf(int32_t v) { return v < 0 ? -v : v; }
// Rounds down to even, also below zero.
inline int32_t floorEven(int32_t v) { return v & ~1; }
inline uint8_t average(uint32_t a, uint32_t b) { return (uint8_t)((a + b + 1) >> 1); }

// ---- chroma access -------------------------------------------------------------------------------

// The two chroma channels of a frame as grids of samples: sample (x, y) of channel c is
// base[c][y pitch[c] + x stride]. Reads are clamped to the grid, writes outside it are dropped,
// so no rectangle or pattern reaches outside the planes.
struct Chroma {
  uint8_t* base[2];
  int32_t pitch[2];
  int32_t stride;
  int32_t cols;
  int32_t rows;

  uint32_t get(int c, int32_t x, int32_t y) const {
    x = clampTo(x, 0, cols - 1);
    y = clampTo(y, 0, rows - 1);
    return base[c][(intptr_t)y * pitch[c] + (intptr_t)x * stride];
  }
  bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < cols && y < rows; }
  void put(int c, int32_t x, int32_t y, uint8_t v) const {
    if (inside(x, y)) base[c][(intptr_t)y * pitch[c] + (intptr_t)x * stride] = v;
  }
};

// Rows of plane k of the image's format.
int32_t planeRows(const Image* img, int k) {
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(img->format);
  const ImagePlaneLayout& p = l->plane[k];
  return ((img->height + (1 << p.rowShift) - 1) >> p.rowShift) * p.rowFactor;
}

// Each plane with its own pitch (a frame whose chroma planes differ in pitch stays correct).
Chroma chromaOf(const Image* img) {
  Chroma c;
  int32_t cols = (img->width + 1) >> 1;
  if (img->format == KVX_QNL_FORMAT_YUV420_SEMIPLANAR ||
      img->format == KVX_QNL_FORMAT_YVU420_SEMIPLANAR) {
    c = Chroma{{img->p1, img->p1 + 1}, {img->pitch1, img->pitch1}, 2, cols, planeRows(img, 1)};
  } else {
    c = Chroma{{img->p1, img->p2}, {img->pitch1, img->pitch2}, 1, cols, planeRows(img, 1)};
  }
  return c;
}

// The new value of one sample (both channels): the mean of itself, the accepted distant samples
// and four cross neighbours, by the Q15 reciprocal of the count.
struct Sample {
  uint8_t u, v;
};

inline Sample filterAt(const HushgrainJob* job, const Chroma& ch, int32_t x, int32_t y,
                       const int32_t (*dist)[2], int32_t crossX, int32_t crossY) {
  uint32_t u = ch.get(0, x, y), v = ch.get(1, x, y);
  int32_t t = job->threshold;
  uint32_t su = u, sv = v, n = 0;
  for (int k = 0; k < 4; ++k) {
    uint32_t uk = ch.get(0, dist[k][0], dist[k][1]), vk = ch.get(1, dist[k][0], dist[k][1]);
    if (absOf((int32_t)uk - (int32_t)u) < t && absOf((int32_t)vk - (int32_t)v) < t) {
      su += uk;
      sv += vk;
      ++n;
    }
  }
  for (int c = 0; c < 2; ++c) {
    uint32_t s = ch.get(c, x - crossX, y) + ch.get(c, x + crossX, y) + ch.get(c, x, y - crossY) +
                 ch.get(c, x, y + crossY);
    (c == 0 ? su : sv) += s;
  }
  uint32_t r = job->reciprocal[5 + n];
  return Sample{(uint8_t)((su * r + 16384u) >> 15), (uint8_t)((sv * r + 16384u) >> 15)};
}

// The vector groups of one chroma row: byte offsets from the plane bases of every load of the
// group at the row's first column (a semi-planar pair is one load of plane 0), the row's output
// rows, and the job's constants in lanes.
struct GroupRow {
  intptr_t self[2], dist[4][2], left[2], right[2], below[2], above[2];
  uint8x8_t threshold, recipHigh, recipLow;
};

inline intptr_t offsetOf(const Chroma& ch, int c, int32_t x, int32_t y) {
  return (intptr_t)y * ch.pitch[c] + (intptr_t)x * ch.stride;
}

// Both channels of eight consecutive samples at an offset, and their stores: semi-planar pairs
// or two planes.
template <bool kSemi>
inline void load8(const Chroma& ch, const intptr_t* o, intptr_t d, uint8x8_t* u, uint8x8_t* v) {
  if (kSemi) {
    uint8x8x2_t p = vld2_u8(ch.base[0] + o[0] + d);
    *u = p.val[0];
    *v = p.val[1];
  } else {
    *u = vld1_u8(ch.base[0] + o[0] + d);
    *v = vld1_u8(ch.base[1] + o[1] + d);
  }
}

template <bool kSemi>
inline void store8(const Chroma& ch, const intptr_t* o, intptr_t d, uint8x8_t u, uint8x8_t v) {
  if (kSemi) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    uint8x8x2_t p = {{u, v}};
    vst2_u8(ch.base[0] + o[0] + d, p);
#else
    // SIMDe stores interleaved pairs byte by byte; zipped first they are one native store.
    uint8x8x2_t z = vzip_u8(u, v);
    vst1q_u8(ch.base[0] + o[0] + d, vcombine_u8(z.val[0], z.val[1]));
#endif
  } else {
    vst1_u8(ch.base[0] + o[0] + d, u);
    vst1_u8(ch.base[1] + o[1] + d, v);
  }
}

// The group of eight samples d bytes (plane 0) past the row's first column, equal to filterAt
// on each, written with the row above (the average with the row two above) as the scalar group
// writes them: the accepted distant samples by lane masks, the count's Q15 reciprocal by table
// look-up from the job's byte rows, and a rounding narrowing shift. The caller has checked that
// every load stays inside the planes; all are made before the stores.
template <bool kSemi>
inline void group8Neon(const Chroma& ch, const GroupRow& g, intptr_t d) {
  uint8x8_t u, v, uk, vk, upU, upV;
  load8<kSemi>(ch, g.self, d, &u, &v);
  uint16x8_t su = vmovl_u8(u), sv = vmovl_u8(v);
  uint8x8_t n = vdup_n_u8(0);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    load8<kSemi>(ch, g.dist[k], d, &uk, &vk);
    uint8x8_t m = vand_u8(vclt_u8(vabd_u8(uk, u), g.threshold), vclt_u8(vabd_u8(vk, v), g.threshold));
    su = vaddw_u8(su, vand_u8(uk, m));
    sv = vaddw_u8(sv, vand_u8(vk, m));
    n = vsub_u8(n, m);  // a full mask is -1
  }
  const intptr_t* const cross[3] = {g.left, g.right, g.below};
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    load8<kSemi>(ch, cross[k], d, &uk, &vk);
    su = vaddw_u8(su, uk);
    sv = vaddw_u8(sv, vk);
  }
  load8<kSemi>(ch, g.above, d, &upU, &upV);
  su = vaddw_u8(su, upU);
  sv = vaddw_u8(sv, upV);
  uint16x8_t r = vorrq_u16(vshll_n_u8(vtbl1_u8(g.recipHigh, n), 8),
                           vmovl_u8(vtbl1_u8(g.recipLow, n)));
  uint16x8_t nu = vcombine_u16(vrshrn_n_u32(vmull_u16(vget_low_u16(su), vget_low_u16(r)), 15),
                               vrshrn_n_u32(vmull_u16(vget_high_u16(su), vget_high_u16(r)), 15));
  uint16x8_t nv = vcombine_u16(vrshrn_n_u32(vmull_u16(vget_low_u16(sv), vget_low_u16(r)), 15),
                               vrshrn_n_u32(vmull_u16(vget_high_u16(sv), vget_high_u16(r)), 15));
  uint8x8_t ou = vmovn_u16(nu), ov = vmovn_u16(nv);
  store8<kSemi>(ch, g.self, d, ou, ov);
  // The row above the sample sits half way to the row two above (the cross neighbour).
  intptr_t mid[2] = {g.self[0] - ch.pitch[0], g.self[1] - ch.pitch[1]};
  store8<kSemi>(ch, mid, d, vrhadd_u8(ou, upU), vrhadd_u8(ov, upV));
}

// 4:2:0: every chroma column of every second chroma row. Groups of eight samples from the first
// column read all their inputs before writing, then the row is finished one at a time. With
// kNeon the groups whose loads all stay inside the planes run in vector lanes; the others, and
// the scalar reference, sample by sample in the same order.
template <bool kNeon, bool kSemi>
uint32_t process420(const HushgrainJob* job, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const Chroma ch = chromaOf(job->src);
  int32_t x0e = floorEven(x0), y0e = floorEven(y0), x1e = floorEven(x1), y1e = floorEven(y1);
  if (y0e >= y1e) return KVX_QNL_OK;
  const HushgrainPattern* p = job->pattern;
  int32_t c0 = x0e >> 1, c1 = x1e >> 1;
  GroupRow g;
  if (kNeon) {
    g.threshold = vdup_n_u8((uint8_t)job->threshold);
    g.recipHigh = vld1_u8(job->recipHigh);
    g.recipLow = vld1_u8(job->recipLow);
  }
  for (int32_t y = y0e; y < y1e; y += 4) {
    int32_t cy = (y + 2) >> 1;
    int32_t rows[4], cols[4];
    for (int k = 0; k < 4; ++k) {
      rows[k] = (y + 2 + p->d[k + 1][1]) >> 1;
      cols[k] = (x0e + p->d[k + 1][0]) >> 1;
    }
    // The group starts whose loads stay inside: [gLo, gHi] (empty when a row leaves).
    int32_t gLo = 2, gHi = ch.cols - 10;
    bool rowsIn = kNeon && cy - 2 >= 0 && cy + 2 < ch.rows;
    for (int k = 0; k < 4; ++k) {
      rowsIn = rowsIn && rows[k] >= 0 && rows[k] < ch.rows;
      gLo = maxOf(gLo, c0 - cols[k]);
      gHi = minOf(gHi, ch.cols - 8 - (cols[k] - c0));
    }
    if (!rowsIn) gHi = gLo - 1;
    if (gLo <= gHi)
      for (int c = 0; c < 2; ++c) {
        g.self[c] = offsetOf(ch, c, c0, cy);
        g.left[c] = g.self[c] - 2 * ch.stride;
        g.right[c] = g.self[c] + 2 * ch.stride;
        g.below[c] = g.self[c] + 2 * (intptr_t)ch.pitch[c];
        g.above[c] = g.self[c] - 2 * (intptr_t)ch.pitch[c];
        for (int k = 0; k < 4; ++k) g.dist[k][c] = offsetOf(ch, c, cols[k], rows[k]);
      }
    for (int32_t cx = c0; cx < c1;) {
      int32_t n = c1 - cx >= 8 ? 8 : 1;
      if (n == 8 && cx >= gLo && cx <= gHi) {
        group8Neon<kSemi>(ch, g, (intptr_t)(cx - c0) * ch.stride);
        cx += 8;
        continue;
      }
      int32_t dist[4][2];
      for (int k = 0; k < 4; ++k) dist[k][0] = cols[k] + cx - c0, dist[k][1] = rows[k];
      Sample out[8];
      for (int32_t i = 0; i < n; ++i) {
        int32_t di[4][2];
        for (int k = 0; k < 4; ++k) di[k][0] = dist[k][0] + i, di[k][1] = dist[k][1];
        out[i] = filterAt(job, ch, cx + i, cy, di, 2, 2);
      }
      for (int32_t i = 0; i < n; ++i) {
        int32_t x = cx + i;
        if (!ch.inside(x, cy)) continue;
        ch.put(0, x, cy, out[i].u);
        ch.put(1, x, cy, out[i].v);
        ch.put(0, x, cy - 1, average(out[i].u, ch.get(0, x, cy - 2)));
        ch.put(1, x, cy - 1, average(out[i].v, ch.get(1, x, cy - 2)));
      }
      cx += n;
    }
  }
  return KVX_QNL_OK;
}

// The vector groups on every host: through SIMDe on x86 they still take about half the time of
// the scalar reference, and both give the same bytes.
const bool kNeonDefault = true;

// 4:2:2: every second chroma column of every second row, one sample at a time, then its left
// column, the row above and the sample above-left are filled.
uint32_t process422(const HushgrainJob* job, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const Chroma ch = chromaOf(job->src);
  int32_t x0e = floorEven(x0), y0e = floorEven(y0), x1e = floorEven(x1), y1e = floorEven(y1);
  if (y0e >= y1e) return KVX_QNL_OK;
  const HushgrainPattern* p = job->pattern;
  int32_t span = (x1e - x0e) / 2;
  for (int32_t y = y0e + 2;; y += 2) {
    for (int32_t j = 0; j < span; j += 2) {
      int32_t x = x0e / 2 + j;
      if (!ch.inside(x, y)) continue;
      int32_t dist[4][2];
      for (int k = 0; k < 4; ++k) {
        dist[k][0] = ((x0e + p->d[k + 1][0]) >> 1) + j;
        dist[k][1] = y + p->d[k + 1][1];
      }
      Sample s = filterAt(job, ch, x, y, dist, 1, 1);
      uint8_t nv[2] = {s.u, s.v};
      for (int c = 0; c < 2; ++c) {
        ch.put(c, x, y, nv[c]);
        ch.put(c, x - 1, y, average(ch.get(c, x - 2, y), nv[c]));
        ch.put(c, x, y - 1, average(nv[c], ch.get(c, x, y - 2)));
        ch.put(c, x - 1, y - 1, average(nv[c], ch.get(c, x - 1, y - 2)));
      }
    }
    if (y >= y1e) break;
  }
  return KVX_QNL_OK;
}

// The seven parts of the ring between the 4-pixel margin and the interior.
uint32_t padding(HushgrainJob* job, HushgrainProcessFn fn) {
  const Rectangle& q = job->requested;
  const Rectangle& a = job->area;
  int32_t w = job->src->width, h = job->src->height;
  int32_t l4 = maxOf(q.left, 4), t4 = maxOf(q.top, 4);
  int32_t r4 = minOf(w - 4, q.right), b4 = minOf(h - 4, q.bottom);
  HushgrainJob j = *job;
  auto run = [&](const HushgrainPattern* pat, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    j.pattern = pat;
    return fn(&j, x0, y0, x1, y1);
  };
  // A corner pattern: a strip pattern with every dx made non-negative (sign 1) or non-positive.
  auto corner = [&](const HushgrainPattern* base, int sign) {
    HushgrainPattern* s = &job->scratch;
    for (int k = 0; k < 8; ++k) {
      s->d[k][0] = sign * absOf(base->d[k][0]);
      s->d[k][1] = base->d[k][1];
    }
    return s;
  };
  uint32_t r = 0;
  r |= run(corner(job->strips[kTop], 1), l4, t4, a.left, a.top);
  r |= run(corner(job->strips[kTop], -1), a.right, t4, r4, a.top);
  r |= run(job->strips[kTop], a.left, t4, a.right, a.top);
  r |= run(job->strips[kLeft], l4, a.top, a.left, a.bottom);
  r |= run(job->strips[kRight], a.right, a.top, r4, a.bottom);
  r |= run(corner(job->strips[kBottom], 1), l4, a.bottom, a.left, b4);
  r |= run(corner(job->strips[kBottom], -1), a.right, a.bottom, r4, b4);
  return r;
}

uint32_t paddingBottom(HushgrainJob* job, HushgrainProcessFn fn) {
  const Rectangle& a = job->area;
  int32_t b4 = minOf(job->src->height - 4, job->requested.bottom);
  HushgrainJob j = *job;
  j.pattern = job->strips[kBottom];
  return fn(&j, a.left, a.bottom, a.right, b4);
}

// ---- tiles ---------------------------------------------------------------------------------------

struct TileArgs {
  const HushgrainJob* job;
  Rectangle area;
  HushgrainProcessFn process;
  int32_t col, cols, row, rows;
};

// One of the 4 x 4 tiles: columns and rows a multiple of 16 wide, the last taking the rest.
void tileBounds(const Rectangle& a, int32_t i, int32_t n, bool horizontal, int32_t* b,
                int32_t* e) {
  int32_t lo = horizontal ? a.left : a.top, hi = horizontal ? a.right : a.bottom;
  int32_t size = ((hi - lo) / n) & ~15;
  *b = lo + size * i;
  *e = i == n - 1 ? hi : lo + size * (i + 1);
}

uint32_t tileTask(TileArgs* t, PelContext* ctx) {
  (void)ctx;
  int32_t x0, x1, y0, y1;
  tileBounds(t->area, t->col, t->cols, true, &x0, &x1);
  tileBounds(t->area, t->row, t->rows, false, &y0, &y1);
  t->process(t->job, x0, y0, x1, y1);
  return KVX_QNL_OK;
}

}  // namespace

#if defined(__arm__)
static_assert(sizeof(HushgrainStripArgs) == 20, "the strip arguments are five words");
#endif

KVX_API uint32_t kvx_qnl_Hushgrain_processStrip(void* args) {
  const HushgrainStripArgs* a = static_cast<const HushgrainStripArgs*>(args);
  int32_t x0, x1;
  tileBounds(*a->area, a->index, a->count, true, &x0, &x1);
  return a->process(a->job, x0, a->area->top, x1, a->area->bottom);
}

// The tile kernel's worker loop and item function under their own names.
KVX_API uint32_t kvx_qnl_Hushgrain_reduceNoiseKernelItem(void* args, PelContext* ctx) {
  return tileTask(static_cast<TileArgs*>(args), ctx);
}
KVX_API uint32_t kvx_qnl_Hushgrain_reduceNoiseKernel(PelContext* ctx, void* args, int32_t* counter,
                                                     int32_t end, uint32_t mask, int32_t* pinned) {
  return kvx_pel::taskLoop<TileArgs, &tileTask, false>(ctx, args, counter, end, mask, pinned);
}

namespace {

const PelKernel kTileKernel = {&kvx_qnl_Hushgrain_reduceNoiseKernel,
                               reinterpret_cast<PelAnyFn>(&kvx_qnl_Hushgrain_reduceNoiseKernelItem),
                               KVX_QNL_PEL_KIND_TASK};

struct Routines {
  HushgrainProcessFn process;
  HushgrainPaddingFn padding;
  HushgrainPaddingFn bottom;
};

const Routines kRoutines[6] = {
    {&kvx_qnl_HushgrainYcc422P_process, &kvx_qnl_HushgrainYcc422P_processPadding,
     &kvx_qnl_HushgrainYcc422P_processPaddingBottom},
    {&kvx_qnl_HushgrainYcc420Sp_process, &kvx_qnl_HushgrainYcc420Sp_processPadding,
     &kvx_qnl_HushgrainYcc420Sp_processPaddingBottom},
    {&kvx_qnl_HushgrainYcc420P_process, &kvx_qnl_HushgrainYcc420P_processPadding,
     &kvx_qnl_HushgrainYcc420P_processPaddingBottom},
    {&kvx_qnl_HushgrainYcc420Sp_process, &kvx_qnl_HushgrainYcc420Sp_processPadding,
     &kvx_qnl_HushgrainYcc420Sp_processPaddingBottom},
    {&kvx_qnl_HushgrainYcc420Sp_process, &kvx_qnl_HushgrainYcc420Sp_processPadding,
     &kvx_qnl_HushgrainYcc420Sp_processPaddingBottom},
    {&kvx_qnl_HushgrainYcc420Sp_process, &kvx_qnl_HushgrainYcc420Sp_processPadding,
     &kvx_qnl_HushgrainYcc420Sp_processPaddingBottom},
};

#define KVX_HG_TILES 16
#define KVX_HG_PASSES 4
// Tiles at least this large (in luma pixels) touch only the eight tiles around them: every read
// and write of a sample stays within 24 pixels of it.
#define KVX_HG_TILE_REACH 32

// Runs the passes as a task graph on the Pel. A tile waits for the tiles before it in pass order
// that it reads or whose reads it overwrites: the tile above, the one to the left and the one
// above-right, and the previous pass's tiles around and below it. Tiles too small for that
// neighbourhood run one after another. Either way the result equals the passes run in order.
uint32_t runTiles(Pel* pel, const HushgrainJob* jobs, int32_t passes, const Rectangle& area,
                  HushgrainProcessFn process) {
  TileArgs args[KVX_HG_PASSES * KVX_HG_TILES];
  uint32_t events[KVX_HG_PASSES * KVX_HG_TILES] = {};
  int32_t cw = ((area.right - area.left) / 4) & ~15, rh = ((area.bottom - area.top) / 4) & ~15;
  bool serial = cw < KVX_HG_TILE_REACH || rh < KVX_HG_TILE_REACH;
  uint32_t code = 0;
  int32_t total = passes * KVX_HG_TILES;
  for (int32_t t = 0; t < total; ++t) {
    int32_t p = t / 16, r = (t / 4) & 3, c = t & 3;
    args[t] = TileArgs{&jobs[p], area, process, c, 4, r, 4};
    uint32_t wait[8];
    int32_t n = 0;
    auto need = [&](int32_t s) {
      if (s >= 0 && s < t && events[s] != 0) wait[n++] = events[s];
    };
    if (serial) {
      need(t - 1);
    } else {
      if (r > 0) need(t - 4);
      if (c > 0) need(t - 1);
      if (r > 0 && c < 3) need(t - 3);
      if (p > 0) {
        int32_t below = 16 * (p - 1) + 4 * minOf(r + 1, 3);
        for (int32_t dc = -1; dc <= 1; ++dc)
          if (c + dc >= 0 && c + dc <= 3) need(below + c + dc);
      }
    }
    code |= kvx_qnl_Pel_enqueueTask(pel, &kTileKernel, &args[t], n, n > 0 ? wait : nullptr,
                                    &events[t]);
  }
  uint32_t live[KVX_HG_PASSES * KVX_HG_TILES];
  int32_t nl = 0;
  for (int32_t t = 0; t < total; ++t)
    if (events[t] != 0) live[nl++] = events[t];
  if (nl > 0) code |= kvx_qnl_Pel_waitForEvents(pel, nl, live);
  for (int32_t t = 0; t < nl; ++t) code |= kvx_qnl_Pel_releaseEvent(pel, live[t]);
  return code;
}

// Runs the passes on the executor in waves: tile (p, r, c) in wave 4p + 2r + c, each tile forked
// as strip c of 4 of its tile row and every wave joined before the next. A tile's neighbours
// (the tile to its left, those above, the previous pass's around and below it) are in earlier
// waves, and tiles of one wave are two tiles apart along a row or column, so no two of them
// touch the same pixels. Tiles too small for that run one wave each, in order.
uint32_t runStrips(ParallelExecutor* ex, const HushgrainJob* jobs, int32_t passes,
                   const Rectangle& area, HushgrainProcessFn process) {
  Rectangle rows[4];
  for (int32_t r = 0; r < 4; ++r) {
    rows[r] = area;
    tileBounds(area, r, 4, false, &rows[r].top, &rows[r].bottom);
  }
  int32_t cw = ((area.right - area.left) / 4) & ~15, rh = ((area.bottom - area.top) / 4) & ~15;
  bool serial = cw < KVX_HG_TILE_REACH || rh < KVX_HG_TILE_REACH;
  int32_t total = passes * KVX_HG_TILES;
  int32_t waves = serial ? total : 4 * (passes - 1) + 10;
  uint32_t code = 0;
  for (int32_t wave = 0; wave < waves; ++wave) {
    KvxResult forked = KVX_QNL_OK;
    for (int32_t t = 0; t < total && forked == KVX_QNL_OK; ++t) {
      int32_t p = t / 16, r = (t / 4) & 3, c = t & 3;
      if ((serial ? t : 4 * p + 2 * r + c) != wave) continue;
      HushgrainStripArgs a = {c, 4, &jobs[p], &rows[r], process};
      forked = kvx_qnl_ParallelExecutor_fork(ex, &kvx_qnl_Hushgrain_processStrip, &a,
                                             (int32_t)sizeof(a));
    }
    code |= forked | kvx_qnl_ParallelExecutor_join(ex);
    if (forked != KVX_QNL_OK) break;
  }
  return code;
}

}  // namespace

// ---- per-format routines ----------------------------------------------------------------------------

uint32_t kvx_hushgrain_process420(const HushgrainJob* job, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1, bool neon) {
  bool semi = job->src->format == KVX_QNL_FORMAT_YUV420_SEMIPLANAR ||
              job->src->format == KVX_QNL_FORMAT_YVU420_SEMIPLANAR;
  if (!neon) return process420<false, false>(job, x0, y0, x1, y1);
  return semi ? process420<true, true>(job, x0, y0, x1, y1)
              : process420<true, false>(job, x0, y0, x1, y1);
}

KVX_API uint32_t kvx_qnl_HushgrainYcc420P_process(const HushgrainJob* job, int32_t x0, int32_t y0,
                                                  int32_t x1, int32_t y1) {
  return kvx_hushgrain_process420(job, x0, y0, x1, y1, kNeonDefault);
}
KVX_API uint32_t kvx_qnl_HushgrainYcc420Sp_process(const HushgrainJob* job, int32_t x0,
                                                   int32_t y0, int32_t x1, int32_t y1) {
  return kvx_hushgrain_process420(job, x0, y0, x1, y1, kNeonDefault);
}
KVX_API uint32_t kvx_qnl_HushgrainYcc422P_process(const HushgrainJob* job, int32_t x0, int32_t y0,
                                                  int32_t x1, int32_t y1) {
  return process422(job, x0, y0, x1, y1);
}
KVX_API uint32_t kvx_qnl_HushgrainYcc420P_processPadding(HushgrainJob* job) {
  return padding(job, &kvx_qnl_HushgrainYcc420P_process);
}
KVX_API uint32_t kvx_qnl_HushgrainYcc420P_processPaddingBottom(HushgrainJob* job) {
  return paddingBottom(job, &kvx_qnl_HushgrainYcc420P_process);
}
KVX_API uint32_t kvx_qnl_HushgrainYcc420Sp_processPadding(HushgrainJob* job) {
  return padding(job, &kvx_qnl_HushgrainYcc420Sp_process);
}
KVX_API uint32_t kvx_qnl_HushgrainYcc420Sp_processPaddingBottom(HushgrainJob* job) {
  return paddingBottom(job, &kvx_qnl_HushgrainYcc420Sp_process);
}
KVX_API uint32_t kvx_qnl_HushgrainYcc422P_processPadding(HushgrainJob* job) {
  return padding(job, &kvx_qnl_HushgrainYcc422P_process);
}
KVX_API uint32_t kvx_qnl_HushgrainYcc422P_processPaddingBottom(HushgrainJob* job) {
  return paddingBottom(job, &kvx_qnl_HushgrainYcc422P_process);
}

// ---- object ----------------------------------------------------------------------------------------

KVX_API int32_t kvx_qnl_Hushgrain_getBufferSize(void) { return 6400; }

KVX_API KvxResult kvx_qnl_construct_Hushgrain(Hushgrain* hg, Env* env) {
  if (hg == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(hg, 0, sizeof(*hg));
  hg->env = env;
  hg->level = 2;
  return KVX_QNL_OK;
}

namespace {
void freeTables(Hushgrain* hg) {
  if (hg->gainTable != nullptr && kvx_qnl_Heap2_free(hg->env, hg->gainTable) == KVX_QNL_OK)
    hg->gainTable = nullptr;
  if (hg->reciprocalTable != nullptr &&
      kvx_qnl_Heap2_free(hg->env, hg->reciprocalTable) == KVX_QNL_OK)
    hg->reciprocalTable = nullptr;
}
}  // namespace

KVX_API KvxResult kvx_qnl_destruct_Hushgrain(Hushgrain* hg) {
  if (hg == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  freeTables(hg);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain_init(Hushgrain* hg) {
  if (hg == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  freeTables(hg);
  if (hg->gainTable != nullptr || hg->reciprocalTable != nullptr) return KVX_QNL_ERROR_STATE;
  uint32_t* recip = (uint32_t*)kvx_qnl_Heap2_malloc(hg->env, 256 * sizeof(uint32_t));
  uint8_t* gain = (uint8_t*)kvx_qnl_Heap2_malloc(hg->env, 256);
  if (recip == nullptr || gain == nullptr) {
    if (gain != nullptr) kvx_qnl_Heap2_free(hg->env, gain);
    if (recip != nullptr) kvx_qnl_Heap2_free(hg->env, recip);
    return KVX_QNL_ERROR_MEMORY;
  }
  recip[0] = 32768;
  for (uint32_t i = 1; i < 256; ++i) recip[i] = 32768u / i;
  for (uint32_t i = 0; i < 256; ++i) gain[i] = (uint8_t)i;
  hg->reciprocalTable = recip;
  hg->gainTable = gain;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain_setGainupLevelUV(Hushgrain* hg, double gain) {
  if (hg == nullptr || !(gain == gain)) return KVX_QNL_ERROR_ARGUMENT;
  if (hg->gainTable == nullptr) return KVX_QNL_ERROR_STATE;
  for (int i = 0; i < 256; ++i) {
    double v = (i - 128) * gain + 128.0;
    hg->gainTable[i] = v <= 0.0 ? 0 : v >= 255.0 ? 255 : (uint8_t)(int32_t)v;
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain_setRect(Hushgrain* hg, const Rectangle* rect) {
  if (hg == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  hg->rect = rect != nullptr ? *rect : Rectangle{0, 0, 0, 0};
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain_reduceNoise(Hushgrain* hg, Image* image) {
  if (hg == nullptr || image == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  ImageFormat f = image->format;
  if (f != KVX_QNL_FORMAT_YUV422_PLANAR && f != KVX_QNL_FORMAT_YUV420_PLANAR &&
      f != KVX_QNL_FORMAT_YUV420_SEMIPLANAR && f != KVX_QNL_FORMAT_YVU420_SEMIPLANAR)
    return KVX_QNL_ERROR_UNSUPPORTED;
  if (hg->reciprocalTable == nullptr) return KVX_QNL_ERROR_STATE;
  bool planar = f != KVX_QNL_FORMAT_YUV420_SEMIPLANAR && f != KVX_QNL_FORMAT_YVU420_SEMIPLANAR;
  // A frame of no width or height has no chroma sample to clamp a read to.
  if (image->width <= 0 || image->height <= 0 || image->p1 == nullptr ||
      (planar && image->p2 == nullptr))
    return KVX_QNL_ERROR_ARGUMENT;
  // Levels above 4 act as 4: the job holds four pass patterns.
  int32_t level = hg->level > 4 ? 4 : hg->level;
  int32_t threshold = level >= 1 ? 2 * level : 0, margin = level >= 1 ? 24 : 0;
  int32_t w = image->width, h = image->height;
  Rectangle& q = hg->rect;
  if (q.left >= q.right || q.top >= q.bottom) q = Rectangle{0, 0, w, h};
  Rectangle a = {maxOf(margin, q.left), maxOf(margin, q.top), minOf(w - margin, q.right),
                 minOf(h - margin, q.bottom)};
  HushgrainJob job;
  __builtin_memset(&job, 0, sizeof(job));
  job.src = image;
  job.dst = image;
  job.area = a;
  job.threshold = threshold;
  job.pattern = &kPass[0];
  for (int k = 0; k < 4; ++k) job.strips[k] = &kStrip[k];
  job.reciprocal = hg->reciprocalTable;
  job.gain = hg->gainTable;
  job.requested = q;
  for (int k = 0; k < 8; ++k) {
    job.recipHigh[k] = (uint8_t)(hg->reciprocalTable[5 + k] >> 8);
    job.recipLow[k] = (uint8_t)hg->reciprocalTable[5 + k];
  }
  uint32_t code = 0;
  if (level >= 1) {
    const Routines& rt = kRoutines[f - 24];
    for (int32_t i = 0; i < level; ++i) code |= rt.padding(&job);
    HushgrainJob passes[KVX_HG_PASSES];
    for (int p = 0; p < KVX_HG_PASSES; ++p) {
      passes[p] = job;
      passes[p].pattern = &kPass[p];
    }
    // On the Pel, the executor or in pass order in the caller: the same tiles, the same bytes.
    if (a.left < a.right && a.top < a.bottom) {
      if (hg->pel != nullptr) {
        code |= runTiles(hg->pel, passes, level, a, rt.process);
      } else if (hg->executor != nullptr) {
        code |= runStrips(hg->executor, passes, level, a, rt.process);
      } else {
        for (int32_t t = 0; t < level * KVX_HG_TILES; ++t) {
          TileArgs ta = {&passes[t / 16], a, rt.process, t & 3, 4, (t / 4) & 3, 4};
          code |= tileTask(&ta, nullptr);
        }
      }
    }
    for (int32_t i = 0; i < level; ++i) code |= rt.bottom(&job);
  }
  hg->rect = Rectangle{0, 0, 0, 0};
  return code;
}

// The walk every cell drawer shares: fixed-point set-up of the source positions of a cell, row
// pairs, per-pixel steps of the three cell shapes, boundary clipping in steps of two pixels,
// eight-pixel groups through tables and the per-pixel tail. A format supplies how a group and a
// pixel are sampled and stored (see the Format requirements below).
//
// Positions are Q15 source pixels (1.0 = 32768). They are carried in 64 bits and every source
// index is limited to its plane, so corners far outside the source (possible with the boundary
// check on) neither overflow nor read outside the planes. Destination writes are limited to the
// cell's rectangle and to the destination image: the second row of a pair is not written below
// y1, and nothing is written outside the image.
#ifndef KVX_QNL_RENDER_DRAWCORE_H
#define KVX_QNL_RENDER_DRAWCORE_H

#include <stdint.h>
#include <string.h>

#include "image/image.h"
#include "render/lumagroup.h"
#include "render/renderer2.h"

namespace kvx_draw {

enum Kind { kNoRot = 0, kParallel = 1, kQuad = 2 };

// double -> integer, truncated toward zero and saturated; NaN gives 0.
inline int64_t satTrunc64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return (int64_t)v;
}
inline int32_t sat32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}
inline int32_t q15(double v) { return sat32(satTrunc64(v * 32768.0)); }
inline int64_t clampI(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The per-pair state of a cell.
struct Setup {
  int32_t x0, y0, x1, y1;
  int64_t X, Y;      // left-edge position of the current pair
  int32_t sX, sY;    // left-edge steps per pair
  int32_t dx, dy;    // per-pixel steps of the current pair
  int64_t accX, accY, ddX, ddY;  // general quad: Q31 steps and their change per pair
};

// Left-edge set-up shared by every drawer, the copy drawers included.
inline bool leftEdge(const Renderer2_DrawArg* a, Setup* s) {
  const int32_t* r = a->rect;
  const double* c = a->corners;
  s->x0 = r[0];
  s->y0 = r[1];
  s->x1 = r[2];
  s->y1 = r[3];
  if (s->y1 <= s->y0) return false;
  int64_t h = (int64_t)s->y1 - s->y0;
  int32_t X00 = q15(c[0]), Y00 = q15(c[1]), X10 = q15(c[4]), Y10 = q15(c[5]);
  s->X = X00;
  s->Y = Y00;
  s->sX = sat32((2 * ((int64_t)X10 - X00)) / h);
  s->sY = sat32((2 * ((int64_t)Y10 - Y00)) / h);
  s->dx = s->dy = 0;
  s->accX = s->accY = s->ddX = s->ddY = 0;
  return true;
}

inline bool setUp(const Renderer2_DrawArg* a, Kind kind, Setup* s) {
  if (!leftEdge(a, s)) return false;
  const double* c = a->corners;
  double w = (double)((int64_t)s->x1 - s->x0);
  if (w < 1.0) w = 1.0;  // a zero-width cell draws nothing; keep the divisions finite
  if (kind == kQuad) {
    double two31 = 2147483648.0;
    int64_t h = (int64_t)s->y1 - s->y0;
    // Q31 steps are kept within 2^60 so that their differences and sums stay in 64 bits.
    const int64_t lim = (int64_t)1 << 60;
    int64_t dxTop = clampI(satTrunc64((c[2] - c[0]) * two31 / w), -lim, lim);
    int64_t dxBot = clampI(satTrunc64((c[6] - c[4]) * two31 / w), -lim, lim);
    int64_t dyTop = clampI(satTrunc64((c[3] - c[1]) * two31 / w), -lim, lim);
    int64_t dyBot = clampI(satTrunc64((c[7] - c[5]) * two31 / w), -lim, lim);
    s->ddX = (2 * (dxBot - dxTop)) / h;
    s->ddY = (2 * (dyBot - dyTop)) / h;
    s->accX = dxTop;
    s->accY = dyTop < 0 ? dyTop + 65536 : dyTop;
  } else {
    s->dx = sat32(satTrunc64((c[2] - c[0]) * 32768.0 / w));
    if (kind == kParallel) {
      s->dy = sat32(satTrunc64((c[3] - c[1]) * 32768.0 / w));
      if (s->dy < 0) s->dy += 1;
    }
  }
  return true;
}

// A source plane sampled by position: `step` bytes between pixels, the first sample at `first`.
struct Plane {
  const uint8_t* p;
  int32_t pitch;
  int32_t w, h;  // samples per row, rows
  int32_t step;
  int32_t first;
  const uint8_t* row(int64_t r) const { return p + clampI(r, 0, h - 1) * (int64_t)pitch; }
  uint8_t at(const uint8_t* rowp, int64_t c) const {
    return rowp[first + clampI(c, 0, w - 1) * step];
  }
  // A window of 16 samples from column c (clamped per sample at the row's ends).
  const uint8_t* window(int64_t r, int64_t c, uint8_t* buf) const {
    const uint8_t* rp = row(r);
    if (step == 1 && c >= 0 && c + 16 <= w) return rp + c;
    for (int k = 0; k < 16; ++k) buf[k] = at(rp, c + k);
    return buf;
  }
};

// Bilinear sum of 4-bit weights at (c, r) with fractions fx, fy: rows r and r + 1.
inline uint32_t bilinear(const Plane& pl, int64_t c, int64_t c1, int64_t r, int32_t fx,
                         int32_t fy) {
  const uint8_t* a = pl.row(r);
  const uint8_t* b = pl.row(r + 1);
  uint32_t top = pl.at(a, c) * (16 - fx) + pl.at(a, c1) * fx;
  uint32_t bot = pl.at(b, c) * (16 - fx) + pl.at(b, c1) * fx;
  return top * (16 - fy) + bot * fy;
}

// The truncated samples of a tail pixel at (X, Y) in both rows of the pair. A position in the
// last column takes that column (its right neighbour is limited to it), not the one before.
inline void tailLuma(const Plane& pl, int64_t X, int64_t Y, uint8_t* v0, uint8_t* v1) {
  int64_t c = X >> 15, r = Y >> 15;
  int32_t fx = (int32_t)((X >> 11) & 15), fy = (int32_t)((Y >> 11) & 15);
  c = clampI(c, 0, pl.w - 1);
  int64_t c1 = c + 1 > pl.w - 1 ? pl.w - 1 : c + 1;
  *v0 = (uint8_t)(bilinear(pl, c, c1, r, fx, fy) >> 8);
  *v1 = (uint8_t)(bilinear(pl, c, c1, r + 1, fx, fy) >> 8);
}

// Nearest samples of a tail pixel: the neighbour whose 4-bit weight is at least one half.
inline void tailNearest(const Plane& pl, int64_t X, int64_t Y, uint8_t* v0, uint8_t* v1) {
  int64_t c = (X >> 15) + (((X >> 11) & 15) >= 8), r = (Y >> 15) + (((Y >> 11) & 15) >= 8);
  *v0 = pl.at(pl.row(r), c);
  *v1 = pl.at(pl.row(r + 1), c);
}

// Luma of a group at the first pixel (X, Y) with its tables, bilinear and rounded.
__attribute__((always_inline)) inline void groupLuma(const Plane& pl, int64_t X, int64_t Y, const LumaGroupTables& t,
                      uint8_t* out0, uint8_t* out1) {
  uint8_t buf[5][16];
  const uint8_t* rows[5];
  int64_t c = X >> 15, r = Y >> 15;
  uint64_t yoffBits;
  memcpy(&yoffBits, t.yoff, 8);
  bool any = yoffBits != 0;
  // Inside the plane the windows are the rows themselves.
  if (pl.step == 1 && c >= 0 && c + 16 <= pl.w && r - 1 >= 0 && r + 3 < pl.h) {
    const uint8_t* w = pl.p + (r - 1) * (int64_t)pl.pitch + c;
    for (int j = 0; j < 5; ++j) rows[j] = w + j * (intptr_t)pl.pitch;
    kvx_render_lumaGroup(rows, &t, out0, out1);
    return;
  }
  for (int j = 0; j < 5; ++j) {
    if (!any && (j == 0 || j == 4)) {
      rows[j] = nullptr;
      continue;
    }
    rows[j] = pl.window(r - 1 + j, c, buf[j]);
  }
  if (!any) rows[0] = rows[4] = rows[1];
  kvx_render_lumaGroup(rows, &t, out0, out1);
}

// Groups of a pair from x while x <= gl, each drawn by g(x, X, Y, w, v) from the first of its
// five windows w (source rows r - 1 .. r + 3 from column c, a pitch apart) and its tables v, as
// long as those windows lie inside the plane and the tables exist. Returns the first x left
// over, with *pX and *pY at its position; the general loop takes the rest of the pair. When the
// first and the last group's positions are non-negative and below 2^31, so are all between
// them, and the run steps in 32 bits.
template <typename G>
__attribute__((noinline)) int64_t groupRun(const Plane& pl, int64_t x, int64_t gl, int64_t* pX, int64_t* pY,
                        int32_t dx, int32_t dy, const LumaGroupSteps& st, G g) {
  if (pl.step != 1 || x > gl) return x;
  const int64_t X = *pX, Y = *pY;
  const int64_t sx = 8 * (int64_t)dx, sy = 8 * (int64_t)dy;
  const int64_t n = ((gl - x) >> 3) + 1;
  const int64_t Xl = X + (n - 1) * sx, Yl = Y + (n - 1) * sy;
  if (X < 0 || Y < 0 || Xl < 0 || Yl < 0 || X > INT32_MAX || Y > INT32_MAX || Xl > INT32_MAX ||
      Yl > INT32_MAX)
    return x;
  int32_t X32 = (int32_t)X, Y32 = (int32_t)Y;
  const int32_t sx32 = (int32_t)sx, sy32 = (int32_t)sy, cMax = pl.w - 16, rMax = pl.h - 4;
  const int32_t n32 = (int32_t)n;
  // The steps in registers for the whole run.
  const uint8x8_t xs = vld1_u8(st.x);
  const int8x8_t ys = vld1_s8(st.y);
  const int32_t x7 = st.x[7], y7 = st.y[7];
  const bool flat = st.flat;
  // When the first and the last group's windows lie inside the plane, so do all between.
  const int64_t cl = Xl >> 15, r0 = Y >> 15, rl = Yl >> 15;
  const bool inside = (X >> 15) <= cMax && cl <= cMax && r0 >= 1 && rl >= 1 && r0 <= rMax &&
                      rl <= rMax;
  int32_t k = 0, gx = (int32_t)x;
  for (; k < n32; ++k, gx += 8, X32 += sx32, Y32 += sy32) {
    int32_t c = X32 >> 15, r = Y32 >> 15;
    if (!inside && (c > cMax || r < 1 || r > rMax)) break;
    LumaGroupVectors v;
    if (!kvx_render_groupVectorsHeld(&v, xs, ys, x7, y7, flat, (X32 >> 11) & 15,
                                     (Y32 >> 11) & 15))
      break;
    g(gx, X32, Y32, pl.p + (intptr_t)(r - 1) * pl.pitch + c, v);
  }
  *pX = X + k * sx;
  *pY = Y + k * sy;
  return x + 8 * (int64_t)k;
}

// Nearest samples of a group through its tables.
inline void groupNearest(const Plane& pl, int64_t X, int64_t Y, const LumaGroupTables& t,
                         uint8_t* out0, uint8_t* out1) {
  int64_t c = X >> 15, r = Y >> 15;
  for (int k = 0; k < 8; ++k) {
    int64_t cc = c + t.off[k] + (t.fx[k] >= 8);
    int64_t rr = r + t.yoff[k] + (t.fy[k] >= 8);
    out0[k] = pl.at(pl.row(rr), cc);
    out1[k] = pl.at(pl.row(rr + 1), cc);
  }
}

// How a row pair is walked.
struct WalkOptions {
  bool clip;         // the boundary-check flag is honoured
  bool groups;       // eight-pixel groups are used
  bool wideLimitHQ;  // groups stop 16 before x1 when x1 > destination width - 16
  bool evenPairs;    // pairs start on even rows (see PairWalk)
};

// The row pairs of a cell. With even pairs (the 4:2:0 formats, whose chroma row belongs to the
// pair that starts on its even luma row) a cell whose top row y0 is odd begins with a lead pair
// at y0 - 1 of which only the second row, y0, lies in the cell: its position is one source row
// above the corner, so that y0 samples the corner, and the next pair (at y0 + 1) continues half
// a pair step below the corner. Otherwise pairs start at y0.
struct PairWalk {
  int64_t y;  // first row of the current pair
  bool lead;  // the current pair is the lead pair above an odd top row

  PairWalk(const Setup& s, bool evenPairs)
      : y(evenPairs ? (int64_t)s.y0 - (s.y0 & 1) : s.y0), lead(y < s.y0) {}
  // Row offset of the pair's first row from the left-edge position (Q15).
  int64_t rowOffset() const { return lead ? -32768 : 0; }
  // Moves the left edge and the general-quad steps to the next pair.
  void next(Setup* s) {
    if (lead) {
      s->X += s->sX / 2;
      s->Y += s->sY / 2;
      s->accX += s->ddX / 2;
      s->accY += s->ddY / 2;
    } else {
      s->X += s->sX;
      s->Y += s->sY;
      s->accX += s->ddX;
      s->accY += s->ddY;
    }
    lead = false;
    y += 2;
  }
};

// The pair context handed to a format.
struct Pair {
  int32_t y;        // first destination row
  bool row0, row1;  // which of the two rows lie in the rectangle and the image
  int64_t X, Y;     // left-edge position of the pair (before clipping)
  int32_t sY;       // left-edge row step per pair
  int32_t dx, dy;
};

// The groups of a fast pair (see fastGroupsOf): n groups from the pair's first pixel at
// (p.X, p.Y), luma into d0 and d0 + dp, each group's column offsets then handed to
// chroma(k, X, Y, off) with its position. Every window lies inside the plane and every table
// exists, so nothing is checked; positions step in 32 bits (unsigned, so that the step past
// the last group does not overflow).
template <bool kFlat, typename C>
__attribute__((always_inline)) inline void fastGroups(const Plane& pl, const Pair& p, int32_t n,
                                                      uint8_t* d0, intptr_t dp,
                                                      const LumaGroupSteps& st, C chroma) {
  const uint8x8_t xs = vld1_u8(st.x);
  const int8x8_t ys = vld1_s8(st.y);
  const int32_t y7 = st.y[7];
  const uint8_t* const lp = pl.p;
  const intptr_t pitch = pl.pitch;
  uint32_t X = (uint32_t)p.X, Y = (uint32_t)p.Y;
  const uint32_t sx = 8u * (uint32_t)p.dx, sy = 8u * (uint32_t)p.dy;
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* w = lp + (intptr_t)((int32_t)(Y >> 15) - 1) * pitch + (int32_t)(X >> 15);
    uint8x8_t off = kvx_render_lumaGroupFast<kFlat>(w, pitch, xs, ys, y7, (X >> 11) & 15u,
                                                    (Y >> 11) & 15u, d0, d0 + dp);
    chroma(k, X, Y, off);
    X += sx;
    if (!kFlat) Y += sy;
    d0 += 8;
  }
}

// Fast cells. A cell of straight rows (no general quadrilateral) whose pairs with both rows
// drawn ("full" pairs: consecutive, all but a lead pair and a last single row) lie wholly inside
// the source draws those pairs without any per-pair checks: the boundary check clips nothing,
// the rows are not limited to the image, every group's five windows lie inside the plane and
// its tables exist for any fraction. Positions are affine in the pair and the group, so these
// hold for all the full pairs' groups when they hold at the four corners: the first and the
// last group of the first and the last full pair (and, for the clipping, the pairs' first
// pixels and pixel x1). Returns the groups of each such pair, 0 where the cell does not fit.
struct FastCell {
  int64_t x0, x1, gl;    // the cell's columns and its last group start
  bool clip;
  int64_t limitX, limitY;
  int32_t dstW;
  bool evenStart;
};
inline int32_t fastGroupsOf(const Plane& pl, const FastCell& c, const Pair& p, int32_t m,
                            int32_t sX, int32_t sY, Kind kind, const LumaGroupSteps& st) {
  if (pl.step != 1 || m < 1 || c.x0 < 0 || c.x1 > c.dstW || (c.evenStart && (c.x0 & 1)))
    return 0;
  if (kind == kQuad || p.dx < 0 || p.dx >= 61440 ||
      (kind != kNoRot && (p.dy <= -32768 || p.dy >= 32768)))
    return 0;
  if (c.gl < c.x0) return 0;
  if (st.x[7] > 176 || (!st.flat && (st.y[7] < -16 || st.y[7] > 16))) return 0;
  const int64_t n = ((c.gl - c.x0) >> 3) + 1;
  const int64_t cMax = pl.w - 16, rMax = pl.h - 4, w = c.x1 - c.x0;
  for (int j = 0; j < 2; ++j) {
    const int64_t pj = j == 0 ? 0 : m - 1;
    const int64_t X = p.X + pj * sX, Y = p.Y + pj * sY;
    if (c.clip) {
      const int64_t Xe = X + w * p.dx, Ye = Y + w * p.dy;
      if (X < 0 || Y < 0 || Y > c.limitY || Ye < 0 || Xe > c.limitX || Ye > c.limitY) return 0;
    }
    for (int k = 0; k < 2; ++k) {
      const int64_t gk = k == 0 ? 0 : n - 1;
      const int64_t G = X + 8 * gk * p.dx, H = Y + 8 * gk * p.dy;
      if (G < 0 || H < 0 || G > INT32_MAX || H > INT32_MAX) return 0;
      if ((G >> 15) > cMax || (H >> 15) < 1 || (H >> 15) > rMax) return 0;
    }
  }
  return (int32_t)n;
}

// Draws m full pairs of a fast cell from p, n groups and then the tail pixels up to x1 each;
// the next pair two rows down and (sX, sY) further.
template <bool kFlat, typename F>
inline void fastPairs(F& f, Pair p, int32_t m, int32_t sX, int32_t sY, const FastCell& c,
                      int32_t n, const LumaGroupSteps& st) {
  for (int32_t j = 0; j < m; ++j) {
    f.beginPair(p);
    f.template fastGroups<kFlat>(p, (int32_t)c.x0, n, st);
    int64_t x = c.x0 + 8 * (int64_t)n;
    int64_t X = p.X + 8 * (int64_t)n * p.dx, Y = p.Y + 8 * (int64_t)n * p.dy;
    for (; x < c.x1; ++x) {
      f.pixel(p, (int32_t)x, X, Y);
      X += p.dx;
      Y += p.dy;
    }
    p.y += 2;
    p.X += sX;
    p.Y += sY;
  }
}

// Format requirements (F):
//   Plane luma;                                the luma plane of the source
//   int32_t dstW, dstH;                        destination size
//   void beginPair(const Pair&);
//   void group(const Pair&, int32_t x, int64_t X, int64_t Y, const LumaGroupTables&);
//   void pixel(const Pair&, int32_t x, int64_t X, int64_t Y);
//   int64_t run(const Pair&, int64_t x, int64_t gl, int64_t* X, int64_t* Y, const LumaGroupSteps&);
//                                              groups it draws itself from x (the first x and
//                                              position it leaves to group(), see groupRun)
//   static constexpr bool kEvenStart;          groups must start at an even x
//   static constexpr bool kFastCells;          the format draws fast cells:
//   template <bool kFlat> void fastGroups(const Pair&, int32_t x0, int32_t n, const LumaGroupSteps&);
//                                              n groups of a fast pair from x0 (see kvx_draw::fastGroups)
template <typename F>
inline void walk(F& f, const Renderer2_DrawArg* a, Kind kind, const WalkOptions& o) {
  Setup s;
  if (!setUp(a, kind, &s)) return;
  const Image* src = a->src;
  int64_t limitX = ((int64_t)src->width << 15) - 65536;
  int64_t limitY = ((int64_t)src->height << 15) - 65536;
  bool clip = o.clip && a->boundaryCheck != 0;
  bool corner = s.y1 >= f.dstH && s.x1 >= f.dstW;
  bool wide = o.wideLimitHQ ? (int64_t)s.x1 > (int64_t)f.dstW - 16 : corner;
  // The steps' part of the group tables, made again only when a pair's steps differ from the
  // last pair's (only the general quadrilateral changes them from pair to pair).
  LumaGroupSteps st;
  bool stValid = false;
  int32_t stDx = 0, stDy = 0;
  // The full pairs are tried for the fast path once, at the first of them.
  bool tryFast = F::kFastCells && o.groups && kind != kQuad;
  const FastCell fc = {s.x0, s.x1, (int64_t)s.x1 - (wide ? 16 : 8), clip, limitX, limitY, f.dstW,
                       F::kEvenStart};
  for (PairWalk pw(s, o.evenPairs); pw.y < s.y1; pw.next(&s)) {
    const int64_t y = pw.y;
    Pair p;
    p.y = (int32_t)y;
    p.row0 = y >= s.y0 && y >= 0 && y < f.dstH;
    p.row1 = y + 1 < s.y1 && y + 1 >= 0 && y + 1 < f.dstH;
    p.X = s.X;
    p.Y = s.Y + pw.rowOffset();
    p.sY = s.sY;
    if (kind == kQuad) {
      s.dx = sat32(s.accX >> 16);
      s.dy = sat32(s.accY >> 16);
    }
    p.dx = s.dx;
    p.dy = s.dy;
    if constexpr (F::kFastCells) {
      if (tryFast && p.row0 && p.row1) {
        tryFast = false;
        const int64_t yEnd = s.y1 < f.dstH ? s.y1 : f.dstH;
        const int32_t m = (int32_t)((yEnd - y) / 2);  // full pairs from this one
        if (!stValid || p.dx != stDx || p.dy != stDy) {
          kvx_render_groupSteps(&st, p.dx, p.dy, kind == kNoRot);
          stValid = true;
          stDx = p.dx;
          stDy = p.dy;
        }
        const int32_t n = fastGroupsOf(f.luma, fc, p, m, s.sX, s.sY, kind, st);
        if (n > 0) {
          if (st.flat)
            fastPairs<true>(f, p, m, s.sX, s.sY, fc, n, st);
          else
            fastPairs<false>(f, p, m, s.sX, s.sY, fc, n, st);
          // On to the last full pair; the loop's step moves past it.
          s.X += (int64_t)(m - 1) * s.sX;
          s.Y += (int64_t)(m - 1) * s.sY;
          pw.y += 2 * (int64_t)(m - 1);
          continue;
        }
      }
    }
    if (p.row0 || p.row1) {
      int64_t xa = s.x0, xb = s.x1;
      int64_t X = p.X, Y = p.Y;
      if (clip) {
        // Clipped at the first row drawn: the second row of a lead pair, the first otherwise.
        const int64_t dr = p.row0 ? 0 : -pw.rowOffset();
        while (xa < xb && (X < 0 || Y + dr < 0 || Y + dr > limitY)) {
          xa += 2;
          X += 2 * (int64_t)p.dx;
          Y += 2 * (int64_t)p.dy;
        }
        int64_t Xe = p.X + ((int64_t)s.x1 - s.x0) * p.dx;
        int64_t Ye = p.Y + dr + ((int64_t)s.x1 - s.x0) * p.dy;
        while (xa < xb && (Ye < 0 || Xe > limitX || Ye > limitY)) {
          xb -= 2;
          Xe -= 2 * (int64_t)p.dx;
          Ye -= 2 * (int64_t)p.dy;
        }
      }
      if (xa < 0) {
        X += -xa * p.dx;
        Y += -xa * p.dy;
        xa = 0;
      }
      if (xb > f.dstW) xb = f.dstW;
      if (xa < xb) {
        f.beginPair(p);
        int64_t x = xa;
        if (F::kEvenStart && (x & 1)) {
          f.pixel(p, (int32_t)x, X, Y);
          ++x;
          X += p.dx;
          Y += p.dy;
        }
        int64_t gl = wide ? xb - 16 : xb - 8;
        bool tryGroups = o.groups && p.dx >= 0 && p.dx < 61440 &&
                         (kind == kNoRot || (p.dy > -32768 && p.dy < 32768)) &&
                         (kind != kQuad || (p.dy > -8192 && p.dy < 8192));
        if (tryGroups && x <= gl) {
          // Each group adds its own fractions to the steps' part.
          if (!stValid || p.dx != stDx || p.dy != stDy) {
            kvx_render_groupSteps(&st, p.dx, p.dy, kind == kNoRot);
            stValid = true;
            stDx = p.dx;
            stDy = p.dy;
          }
          x = f.run(p, x, gl, &X, &Y, st);
          for (; x <= gl; x += 8) {
            LumaGroupTables t;
            if (!kvx_render_groupTables(&t, &st, (int32_t)((X >> 11) & 15),
                                        (int32_t)((Y >> 11) & 15)))
              break;
            f.group(p, (int32_t)x, X, Y, t);
            X += 8 * (int64_t)p.dx;
            Y += 8 * (int64_t)p.dy;
          }
        }
        for (; x < xb; ++x) {
          f.pixel(p, (int32_t)x, X, Y);
          X += p.dx;
          Y += p.dy;
        }
      }
    }
  }
}

// Copies n samples of a source row starting at column c into dst, the columns outside the row
// replaced by its first or last sample.
inline void copyRun(uint8_t* dst, const uint8_t* row, int32_t w, int64_t c, int32_t n) {
  if (n <= 0 || w <= 0) return;
  int32_t k = 0;
  while (k < n && c + k < 0) dst[k++] = row[0];
  int64_t inside = (int64_t)w - (c + k);
  int32_t m = (int32_t)clampI(inside, 0, n - k);
  if (m > 0) memcpy(dst + k, row + c + k, (size_t)m);
  k += m;
  while (k < n) dst[k++] = row[w - 1];
}

// The same for pairs of bytes (interleaved chroma): column c counts pairs.
inline void copyPairRun(uint8_t* dst, const uint8_t* row, int32_t pairs, int64_t c, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    int64_t i = clampI(c + k, 0, pairs - 1);
    dst[2 * k] = row[2 * i];
    dst[2 * k + 1] = row[2 * i + 1];
  }
}

// The destination columns [x0, x1) of a copy drawer limited to the image.
inline bool copySpan(int32_t dstW, int32_t* x0, int32_t* x1, int64_t* skip) {
  *skip = 0;
  if (*x0 < 0) {
    *skip = -(int64_t)*x0;
    *x0 = 0;
  }
  if (*x1 > dstW) *x1 = dstW;
  return *x0 < *x1;
}

}  // namespace kvx_draw

#endif

namespace kvx_draw {

// Chroma at half width: either one plane of interleaved pairs (semi-planar) or two planes.
struct Chroma {
  const uint8_t* su;  // source U (or the pair plane)
  const uint8_t* sv;  // source V (unused when semi)
  int32_t sPitchU, sPitchV;
  int32_t sw, sh;     // source samples per row and rows
  uint8_t* du;
  uint8_t* dv;
  int32_t dPitchU, dPitchV;
  bool semi;

  const uint8_t* rowU(int64_t r) const { return su + clampI(r, 0, sh - 1) * (int64_t)sPitchU; }
  const uint8_t* rowV(int64_t r) const {
    return semi ? rowU(r) : sv + clampI(r, 0, sh - 1) * (int64_t)sPitchV;
  }
  // The first (U) and second (V) sample of the chroma column i of a row.
  uint8_t u(const uint8_t* row, int64_t i) const {
    i = clampI(i, 0, sw - 1);
    return semi ? row[2 * i] : row[i];
  }
  uint8_t v(const uint8_t* row, int64_t i) const {
    i = clampI(i, 0, sw - 1);
    return semi ? row[2 * i + 1] : row[i];
  }
  void put(int32_t r, int32_t col, uint8_t cu, uint8_t cv) const {
    if (semi) {
      uint8_t* d = du + (int64_t)r * dPitchU + 2 * (int64_t)col;
      d[0] = cu;
      d[1] = cv;
    } else {
      du[(int64_t)r * dPitchU + col] = cu;
      dv[(int64_t)r * dPitchV + col] = cv;
    }
  }
};

inline Plane planeOf(const Image* img, int32_t step, int32_t first) {
  Plane p = {img->p0, img->pitch0, img->width, img->height, step, first};
  return p;
}

// 4:2:0 chroma of two images: semi-planar (one pair plane) or planar.
inline Chroma chroma420(Image* dst, const Image* src, bool semi) {
  Chroma c;
  c.su = src->p1;
  c.sv = src->p2;
  c.sPitchU = src->pitch1;
  c.sPitchV = src->pitch2;
  c.sw = (src->width + 1) / 2;
  c.sh = (src->height + 1) / 2;
  c.du = dst->p1;
  c.dv = dst->p2;
  c.dPitchU = dst->pitch1;
  c.dPitchV = dst->pitch2;
  c.semi = semi;
  return c;
}

// Sixteenths of a pixel of pixel i of a group stepping by dx, as the x tables count them.
inline int32_t groupSixteenths(int32_t dx, int32_t i) {
  return (int32_t)((((uint32_t)(dx >> 3) * (uint32_t)i) & 0xFFFFu) >> 8);
}

}  // namespace kvx_draw

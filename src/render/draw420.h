// The 4:2:0 cell drawers' format: a full-resolution luma plane and chroma at half resolution
// both ways, as one plane of interleaved pairs (semi-planar) or as U and V planes (planar).
// Row pairs start on even rows (a cell with an odd top row begins with a lead pair above it, see
// PairWalk); chroma is written once per row pair, by the pair whose even first row lies in the
// cell, and per pixel pair by the pixel whose column is even, so every chroma sample of the mesh
// is written, and by one cell only.
#ifndef KVX_QNL_RENDER_DRAW420_H
#define KVX_QNL_RENDER_DRAW420_H

#include "render/drawcore.h"

namespace kvx_draw {

enum Sampling { kBilinear = 0, kHighQuality = 1, kNearest = 2 };

template <int S>
struct Yuv420 {
  static constexpr bool kEvenStart = true;
  static constexpr bool kFastCells = S == kBilinear;
  Plane luma;
  Chroma ch;
  uint8_t* dY;
  int32_t dPitch;
  int32_t dstW, dstH;
  bool writeC;
  int32_t dRow;
  int64_t hqRow;

  Yuv420(const Renderer2_DrawArg* a, bool semi)
      : luma(planeOf(a->src, 1, 0)), ch(chroma420(a->dst, a->src, semi)), dY(a->dst->p0),
        dPitch(a->dst->pitch0), dstW(a->dst->width), dstH(a->dst->height), writeC(false),
        dRow(0), hqRow(0) {}

  void beginPair(const Pair& p) {
    writeC = p.row0 && (p.y & 1) == 0;
    dRow = p.y >> 1;
    // High quality: the chroma row at the middle of the row pair, rounded to the nearest.
    hqRow = (p.Y + (p.sY >> 2) + 0x4000) >> 16;
  }

  void store(const Pair& p, int32_t x, const uint8_t* v0, const uint8_t* v1, int32_t n) {
    if (p.row0) memcpy(dY + (int64_t)p.y * dPitch + x, v0, (size_t)n);
    if (p.row1) memcpy(dY + ((int64_t)p.y + 1) * dPitch + x, v1, (size_t)n);
  }

  __attribute__((always_inline)) void group(const Pair& p, int32_t x, int64_t X, int64_t Y,
                                            const LumaGroupTables& t) {
    if (writeC) {
      if (S == kHighQuality) {
        int64_t Xc = X + (p.dx >> 1) + 0x4000;
        int32_t q = (int32_t)((Xc >> 11) & 31);
        const uint8_t* ru = ch.rowU(hqRow);
        const uint8_t* rv = ch.rowV(hqRow);
        for (int j = 0; j < 4; ++j) {
          int64_t col = (Xc >> 16) + ((q + groupSixteenths(p.dx, 2 * j)) >> 5);
          ch.put(dRow, (x >> 1) + j, ch.u(ru, col), ch.v(rv, col));
        }
      } else {
        chromaGroup(x, X, Y, vld1_u8(t.off));
      }
    }
    if (S != kNearest && p.row0 && p.row1) {
      uint8_t* d = dY + (int64_t)p.y * dPitch + x;
      groupLuma(luma, X, Y, t, d, d + dPitch);
      return;
    }
    uint8_t v0[8], v1[8];
    if (S == kNearest)
      groupNearest(luma, X, Y, t, v0, v1);
    else
      groupLuma(luma, X, Y, t, v0, v1);
    store(p, x, v0, v1, 8);
  }

  // The chroma of a bilinear or nearest group from its column offsets: the sample of each pixel
  // pair's even pixel, from the chroma row of the group's first pixel.
  __attribute__((always_inline)) void chromaGroup(int32_t x, int64_t X, int64_t Y, uint8x8_t off) {
    int64_t base = (X >> 15) >> 1;
    if (ch.semi) {
      // 16 bytes (8 pairs) from the group's even-aligned position; the first byte of pair j
      // at the even offset of pixel 2j, the second beside the even offset of pixel 2j + 1.
      uint8_t win[16];
      const uint8_t* row = ch.rowU(Y >> 16);
      const uint8_t* w = row + 2 * base;
      if (base < 0 || base + 8 > ch.sw) {
        copyPairRun(win, row, ch.sw, base, 8);
        w = win;
      }
      kvx_render_chromaPairsV(w, off, ch.du + (int64_t)dRow * ch.dPitchU + 2 * (int64_t)(x >> 1));
      return;
    }
    const uint8_t* ru = ch.rowU(Y >> 16);
    const uint8_t* rv = ch.rowV(Y >> 16);
    if (base >= 0 && base + 8 <= ch.sw) {
      int32_t col = x >> 1;
      uint8x8_t idx = kvx_render_planarIndex(off);
      kvx_render_chromaPlanarIdx(ru + base, idx, ch.du + (int64_t)dRow * ch.dPitchU + col);
      kvx_render_chromaPlanarIdx(rv + base, idx, ch.dv + (int64_t)dRow * ch.dPitchV + col);
      return;
    }
    uint8_t o[8];
    vst1_u8(o, off);
    for (int j = 0; j < 4; ++j) {
      int64_t col = base + (o[2 * j] >> 1);
      ch.put(dRow, (x >> 1) + j, ch.u(ru, col), ch.v(rv, col));
    }
  }

  // Bilinear groups of a pair whose two rows are drawn, while their windows lie in the plane.
  // There the chroma sample of every pixel lies in its plane too (column X >> 16 at most
  // (w - 16) / 2, row Y >> 16 at most (h - 4) / 2), so the chroma needs no limits either.
  int64_t run(const Pair& p, int64_t x, int64_t gl, int64_t* X, int64_t* Y,
              const LumaGroupSteps& st) {
    if (S != kBilinear || !p.row0 || !p.row1) return x;
    uint8_t* d0 = dY + (int64_t)p.y * dPitch;
    const intptr_t lp = luma.pitch, dp = dPitch, pu = ch.sPitchU, pv = ch.sPitchV;
    const bool c = writeC, semi = ch.semi;
    const uint8_t *su = ch.su, *sv = ch.sv;
    uint8_t* cu = ch.du + (int64_t)dRow * ch.dPitchU;
    uint8_t* cv = ch.dv + (int64_t)dRow * ch.dPitchV;
    return groupRun(
        luma, x, gl, X, Y, p.dx, p.dy, st,
        [=](int32_t gx, int32_t gX, int32_t gY, const uint8_t* w, const LumaGroupVectors& v)
            __attribute__((always_inline)) {
              if (c) {
                int32_t cr = gY >> 16, cc = gX >> 16;
                if (semi) {
                  kvx_render_chromaPairsV(su + cr * pu + 2 * cc, v.off, cu + gx);
                } else {
                  uint8x8_t idx = kvx_render_planarIndex(v.off);
                  kvx_render_chromaPlanarIdx(su + cr * pu + cc, idx, cu + (gx >> 1));
                  kvx_render_chromaPlanarIdx(sv + cr * pv + cc, idx, cv + (gx >> 1));
                }
              }
              const uint8_t* rows[5] = {w, w + lp, w + 2 * lp, w + 3 * lp, w + 4 * lp};
              kvx_render_lumaGroupVectors(rows, v, d0 + gx, d0 + gx + dp);
            });
  }

  // The groups of a fast pair (S is kBilinear, both rows drawn, the chroma row written when
  // the pair's first row is even): as run() draws them.
  template <bool kFlat>
  void fastGroups(const Pair& p, int32_t x0, int32_t n, const LumaGroupSteps& st) {
    uint8_t* d0 = dY + (int64_t)p.y * dPitch + x0;
    if (!writeC) {
      kvx_draw::fastGroups<kFlat>(luma, p, n, d0, dPitch, st,
                                  [](int32_t, uint32_t, uint32_t, uint8x8_t) {});
      return;
    }
    const intptr_t pu = ch.sPitchU, pv = ch.sPitchV;
    const uint8_t *su = ch.su, *sv = ch.sv;
    uint8_t* cu = ch.du + (int64_t)dRow * ch.dPitchU;
    uint8_t* cv = ch.dv + (int64_t)dRow * ch.dPitchV;
    if (ch.semi) {
      cu += x0;
      kvx_draw::fastGroups<kFlat>(
          luma, p, n, d0, dPitch, st,
          [=](int32_t k, uint32_t X, uint32_t Y, uint8x8_t off) __attribute__((always_inline)) {
            kvx_render_chromaPairsV(su + (intptr_t)(Y >> 16) * pu + 2 * (intptr_t)(X >> 16), off,
                                    cu + 8 * k);
          });
      return;
    }
    cu += x0 >> 1;
    cv += x0 >> 1;
    kvx_draw::fastGroups<kFlat>(
        luma, p, n, d0, dPitch, st,
        [=](int32_t k, uint32_t X, uint32_t Y, uint8x8_t off) __attribute__((always_inline)) {
          uint8x8_t idx = kvx_render_planarIndex(off);
          const intptr_t r = (intptr_t)(Y >> 16), c = (intptr_t)(X >> 16);
          kvx_render_chromaPlanarIdx(su + r * pu + c, idx, cu + 4 * k);
          kvx_render_chromaPlanarIdx(sv + r * pv + c, idx, cv + 4 * k);
        });
  }

  void pixel(const Pair& p, int32_t x, int64_t X, int64_t Y) {
    uint8_t v0, v1;
    if (S == kNearest)
      tailNearest(luma, X, Y, &v0, &v1);
    else
      tailLuma(luma, X, Y, &v0, &v1);
    store(p, x, &v0, &v1, 1);
    if (writeC && (x & 1) == 0) {
      int64_t row = S == kHighQuality ? hqRow : Y >> 16;
      int64_t col = S == kHighQuality ? (X + (p.dx >> 1) + 0x4000) >> 16 : X >> 16;
      ch.put(dRow, x >> 1, ch.u(ch.rowU(row), col), ch.v(ch.rowV(row), col));
    }
  }
};

template <int S>
inline KvxResult draw420(const Renderer2_DrawArg* a, bool semi, Kind kind, bool clip, bool wide) {
  Yuv420<S> f(a, semi);
  WalkOptions o = {clip, true, wide, true};
  walk(f, a, kind, o);
  return KVX_QNL_OK;
}

// Plain copy: straight runs of the source from the left edge of each row pair, no scaling.
inline KvxResult copy420(const Renderer2_DrawArg* a, bool semi) {
  Setup s;
  if (!leftEdge(a, &s)) return KVX_QNL_OK;
  Image* dst = a->dst;
  Plane luma = planeOf(a->src, 1, 0);
  Chroma ch = chroma420(dst, a->src, semi);
  int32_t xs = s.x0, xe = s.x1;
  int64_t skip;
  if (!copySpan(dst->width, &xs, &xe, &skip)) return KVX_QNL_OK;
  int32_t d0 = (xs + 1) >> 1, dn = ((xe + 1) >> 1) - d0;
  for (PairWalk pw(s, true); pw.y < s.y1; pw.next(&s)) {
    const int64_t y = pw.y;
    bool row0 = y >= s.y0 && y >= 0 && y < dst->height;
    bool row1 = y + 1 < s.y1 && y + 1 >= 0 && y + 1 < dst->height;
    int64_t c = (s.X >> 15) + skip, r = (s.Y + pw.rowOffset()) >> 15;
    if (row0) copyRun(dst->p0 + y * dst->pitch0 + xs, luma.row(r), luma.w, c, xe - xs);
    if (row1) copyRun(dst->p0 + (y + 1) * dst->pitch0 + xs, luma.row(r + 1), luma.w, c, xe - xs);
    if (!row0 || dn <= 0) continue;
    int64_t sc = (s.X >> 16) + (d0 - (s.x0 >> 1));
    int32_t dr = (int32_t)(y >> 1);
    if (semi) {
      copyPairRun(ch.du + (int64_t)dr * ch.dPitchU + 2 * (int64_t)d0, ch.rowU(s.Y >> 16), ch.sw, sc,
                  dn);
    } else {
      copyRun(ch.du + (int64_t)dr * ch.dPitchU + d0, ch.rowU(s.Y >> 16), ch.sw, sc, dn);
      copyRun(ch.dv + (int64_t)dr * ch.dPitchV + d0, ch.rowV(s.Y >> 16), ch.sw, sc, dn);
    }
  }
  return KVX_QNL_OK;
}

}  // namespace kvx_draw

#endif

// The eight-pixel luma group of the cell drawers: bilinear samples with 4-bit weights for two
// destination rows from 16-byte windows of five consecutive source rows, through tables of
// per-pixel offsets and fractions. A portable scalar reference and a NEON form, bit-identical.
#ifndef KVX_QNL_RENDER_LUMAGROUP_H
#define KVX_QNL_RENDER_LUMAGROUP_H

#include <stdint.h>

#include "base/neon.h"

// Pixel k of a group samples columns off[k], off[k] + 1 of the windows with weight fx[k] on the
// right one, and window rows 1 + yoff[k] and 2 + yoff[k] (first destination row) or 2 + yoff[k]
// and 3 + yoff[k] (second row) with weight fy[k] on the lower one. off[k] <= 11 (the windows
// hold 16 bytes), yoff[k] in -1..1, fractions 0..15.
struct LumaGroupTables {
  uint8_t off[8];
  uint8_t fx[8];
  int8_t yoff[8];
  uint8_t fy[8];
};

// The offset and fraction tables of a group whose first pixel has the 4-bit fraction `frac`
// and whose pixels step by `dx` (Q15, 0 <= dx < 61440): s = frac + ((dx >> 3) * k mod 2^16 >> 8)
// in sixteenths, off = s >> 4, fx = s & 15.
void kvx_render_xTables(LumaGroupTables* t, int32_t frac, int32_t dx);
// The row tables of a group whose first pixel has the row fraction `frac` and whose pixels step
// by `dy` (Q15, |dy| < 32768): s = 32 + frac + t_k with t_k the sixteenths of k * dy rounded
// toward zero; yoff = (s >> 4) - 2, fy = s & 15. Returns false when a yoff leaves -1..1.
bool kvx_render_yTables(LumaGroupTables* t, int32_t frac, int32_t dy);
// Rows that do not step: yoff 0, fy = frac for every pixel.
void kvx_render_flatYTables(LumaGroupTables* t, int32_t frac);

// The part of a group's tables that depends only on the pair's steps, so that each group of the
// pair adds its own fractions (kvx_render_groupTables): x[k] the sixteenths of pixel k's column
// step ((dx >> 3) k mod 2^16 >> 8, at most 210), y[k] those of its row step with dy's sign
// (|y[k]| at most 112), and whether any pixel's row steps.
struct LumaGroupSteps {
  uint8_t x[8];
  int8_t y[8];
  bool flat;  // dy is 0 or the walk does not step rows (yTables then gives flat tables)
};
// dx as for kvx_render_xTables, dy as for kvx_render_yTables; `flat`: the rows do not step.
void kvx_render_groupSteps(LumaGroupSteps* s, int32_t dx, int32_t dy, bool flat);
// A group's tables in vector registers, lane k for pixel k.
struct LumaGroupVectors {
  uint8x8_t off, fx, fy;
  int8x8_t yoff;
};
// The tables kvx_render_xTables(fracX, dx) and then kvx_render_yTables(fracY, dy) (or the flat
// tables) give, from the pair's steps; false where the group cannot be drawn: off[7] above 11
// or a yoff outside -1..1 (the tables are then incomplete).
static inline bool kvx_render_groupVectors(LumaGroupVectors* v, const LumaGroupSteps* s,
                                           int32_t fracX, int32_t fracY);
// The same from the steps held in registers by a loop over a pair's groups: xs and ys the
// steps' vectors, x7 and y7 their last lanes.
__attribute__((always_inline)) static inline bool kvx_render_groupVectorsHeld(
    LumaGroupVectors* v, uint8x8_t xs, int8x8_t ys, int32_t x7, int32_t y7, bool flat,
    int32_t fracX, int32_t fracY) {
  if ((fracX + x7) >> 4 > 11) return false;
  int32_t last = 32 + fracY + y7;
  if (!flat && (last < 16 || last > 63)) return false;
  uint8x8_t sx = vadd_u8(xs, vdup_n_u8((uint8_t)fracX));
  v->off = vshr_n_u8(sx, 4);
  v->fx = vand_u8(sx, vdup_n_u8(15));
  if (flat) {
    v->yoff = vdup_n_s8(0);
    v->fy = vdup_n_u8((uint8_t)fracY);
  } else {
    uint8x8_t sy = vadd_u8(vreinterpret_u8_s8(ys), vdup_n_u8((uint8_t)(32 + fracY)));
    v->yoff = vsub_s8(vreinterpret_s8_u8(vshr_n_u8(sy, 4)), vdup_n_s8(2));
    v->fy = vand_u8(sy, vdup_n_u8(15));
  }
  return true;
}

static inline bool kvx_render_groupVectors(LumaGroupVectors* v, const LumaGroupSteps* s,
                                           int32_t fracX, int32_t fracY) {
  // The terms grow with k (no product reaches 2^16), so pixel 7 holds the extremes; every sum
  // of a drawable group fits a byte: columns below 192, rows 16 .. 63.
  return kvx_render_groupVectorsHeld(v, vld1_u8(s->x), vld1_s8(s->y), s->x[7], s->y[7], s->flat,
                                     fracX, fracY);
}

// The same tables in memory.
static inline bool kvx_render_groupTables(LumaGroupTables* t, const LumaGroupSteps* s,
                                          int32_t fracX, int32_t fracY) {
  LumaGroupVectors v;
  if (!kvx_render_groupVectors(&v, s, fracX, fracY)) return false;
  vst1_u8(t->off, v.off);
  vst1_u8(t->fx, v.fx);
  vst1_s8(t->yoff, v.yoff);
  vst1_u8(t->fy, v.fy);
  return true;
}

// rows[0..4]: windows of 16 bytes at the group's first source column of the source rows
// r - 1 .. r + 3 (rows[0] and rows[4] are read only when a yoff is not 0). Writes
// (sum + 128) >> 8, saturated, of the eight pixels of both rows.
void kvx_render_lumaGroupScalar(const uint8_t* const rows[5], const LumaGroupTables* t,
                                uint8_t out0[8], uint8_t out1[8]);
void kvx_render_lumaGroupNeon(const uint8_t* const rows[5], const LumaGroupTables* t,
                              uint8_t out0[8], uint8_t out1[8]);

// Horizontal pass of one window: a * (16 - fx) + b * fx in 16-bit lanes.
static inline uint16x8_t kvx_render_groupHorizontal(const uint8_t* row, uint8x8_t idx,
                                                    uint8x8_t idx1, uint8x8_t wl, uint8x8_t wr) {
  uint8x16_t v = vld1q_u8(row);
  uint8x8_t a = kvx_tbl16(v, idx);
  uint8x8_t b = kvx_tbl16(v, idx1);
  return vmlal_u8(vmull_u8(a, wl), b, wr);
}

// The NEON group from its column offsets and fractions: rows[0..4] as for the group functions,
// fy the row fractions; yo the row offsets, read only when `stepping` (some offset is not 0).
__attribute__((always_inline)) static inline void kvx_render_lumaGroupCore(
    const uint8_t* const rows[5], uint8x8_t idx, uint8x8_t wr, uint8x8_t fy8, bool stepping,
    int8x8_t yo, uint8_t out0[8], uint8_t out1[8]) {
  uint8x8_t idx1 = vadd_u8(idx, vdup_n_u8(1));
  uint8x8_t wl = vsub_u8(vdup_n_u8(16), wr);
  uint16x8_t fy = vmovl_u8(fy8);
  uint16x8_t fyl = vsubq_u16(vdupq_n_u16(16), fy);
  uint16x8_t h1 = kvx_render_groupHorizontal(rows[1], idx, idx1, wl, wr);
  uint16x8_t h2 = kvx_render_groupHorizontal(rows[2], idx, idx1, wl, wr);
  uint16x8_t h3 = kvx_render_groupHorizontal(rows[3], idx, idx1, wl, wr);
  uint16x8_t top0 = h1, mid = h2, bot1 = h3;
  if (stepping) {
    uint16x8_t h0 = kvx_render_groupHorizontal(rows[0], idx, idx1, wl, wr);
    uint16x8_t h4 = kvx_render_groupHorizontal(rows[4], idx, idx1, wl, wr);
    uint16x8_t up = vmovl_u8(vclt_s8(yo, vdup_n_s8(0)));
    uint16x8_t dn = vmovl_u8(vcgt_s8(yo, vdup_n_s8(0)));
    up = vorrq_u16(up, vshlq_n_u16(up, 8));
    dn = vorrq_u16(dn, vshlq_n_u16(dn, 8));
    top0 = vbslq_u16(up, h0, vbslq_u16(dn, h2, h1));
    mid = vbslq_u16(up, h1, vbslq_u16(dn, h3, h2));
    bot1 = vbslq_u16(up, h2, vbslq_u16(dn, h4, h3));
  }
  uint16x8_t v0 = vmlaq_u16(vmulq_u16(top0, fyl), mid, fy);
  uint16x8_t v1 = vmlaq_u16(vmulq_u16(mid, fyl), bot1, fy);
  vst1_u8(out0, vqrshrn_n_u16(v0, 8));
  vst1_u8(out1, vqrshrn_n_u16(v1, 8));
}

// The NEON group on tables in registers, for the drawers' inner loops.
__attribute__((always_inline)) static inline void kvx_render_lumaGroupVectors(
    const uint8_t* const rows[5], const LumaGroupVectors& t, uint8_t out0[8], uint8_t out1[8]) {
  uint64_t any = vget_lane_u64(vreinterpret_u64_s8(t.yoff), 0);
  kvx_render_lumaGroupCore(rows, t.off, t.fx, t.fy, any != 0, t.yoff, out0, out1);
}

// A group of the drawers' fast cells, whose tables are known to exist (fracX + xs[7] below 192,
// and unless kFlat 32 + fracY + ys[k] within 16 .. 63): the tables of
// kvx_render_groupVectorsHeld made in place, the same bytes as kvx_render_lumaGroupVectors. w is
// the window of source row r - 1 at the group's first column, the rows `pitch` apart; y7 is
// ys[7]. Returns the column offsets (for the chroma).
template <bool kFlat>
__attribute__((always_inline)) static inline uint8x8_t kvx_render_lumaGroupFast(
    const uint8_t* w, intptr_t pitch, uint8x8_t xs, int8x8_t ys, int32_t y7, uint32_t fracX,
    uint32_t fracY, uint8_t* out0, uint8_t* out1) {
  uint8x8_t sx = vadd_u8(xs, vdup_n_u8((uint8_t)fracX));
  uint8x8_t idx = vshr_n_u8(sx, 4);
  uint8x8_t wr = vand_u8(sx, vdup_n_u8(15));
  const uint8_t* rows[5] = {w, w + pitch, w + 2 * pitch, w + 3 * pitch, w + 4 * pitch};
  if (kFlat) {
    kvx_render_lumaGroupCore(rows, idx, wr, vdup_n_u8((uint8_t)fracY), false, vdup_n_s8(0), out0,
                             out1);
  } else {
    uint8x8_t sy = vadd_u8(vreinterpret_u8_s8(ys), vdup_n_u8((uint8_t)(32 + fracY)));
    int8x8_t yo = vsub_s8(vreinterpret_s8_u8(vshr_n_u8(sy, 4)), vdup_n_s8(2));
    // The row terms grow with k: some pixel's rows step exactly when pixel 7's do.
    bool stepping = (uint32_t)((int32_t)fracY + y7) > 15u;
    kvx_render_lumaGroupCore(rows, idx, wr, vand_u8(sy, vdup_n_u8(15)), stepping, yo, out0, out1);
  }
  return idx;
}

// The NEON group on tables in memory (kvx_render_lumaGroupNeon is the same out of line).
__attribute__((always_inline)) static inline void kvx_render_lumaGroupInline(
    const uint8_t* const rows[5], const LumaGroupTables* t, uint8_t out0[8], uint8_t out1[8]) {
  LumaGroupVectors v = {vld1_u8(t->off), vld1_u8(t->fx), vld1_u8(t->fy), vld1_s8(t->yoff)};
  kvx_render_lumaGroupVectors(rows, v, out0, out1);
}

// Byte shuffle of a group's chroma: out[k] = win[idx[k]] for k < 8, idx[k] < 16.
void kvx_render_shuffle8Scalar(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]);
void kvx_render_shuffle8Neon(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]);

static inline void kvx_render_shuffle8(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]) {
  kvx_render_shuffle8Neon(win, idx, out);
}

// The semi-planar chroma of a group: the four pairs of a 16-byte window at the even offsets of
// pixels 0, 2, 4, 6 (off[2j] & ~1 and (off[2j + 1] & ~1) + 1, as the scalar drawer picks them)
// into 8 bytes.
static inline void kvx_render_chromaPairsV(const uint8_t win[16], uint8x8_t off, uint8_t out[8]) {
  static const uint8_t kOdd[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  uint8x8_t idx = vorr_u8(vand_u8(off, vdup_n_u8(0xFE)), vld1_u8(kOdd));
  vst1_u8(out, kvx_tbl16(vld1q_u8(win), idx));
}
static inline void kvx_render_chromaPairs(const uint8_t win[16], const uint8_t off[8],
                                          uint8_t out[8]) {
  kvx_render_chromaPairsV(win, vld1_u8(off), out);
}

// The planar chroma of a group: the samples of an 8-byte window at offsets off[2j] >> 1 of
// pixels 0, 2, 4, 6 into 4 bytes.
static inline uint8x8_t kvx_render_planarIndex(uint8x8_t off) {
  static const uint8_t kEven[8] = {0, 2, 4, 6, 0, 2, 4, 6};
  return vshr_n_u8(vtbl1_u8(off, vld1_u8(kEven)), 1);
}
static inline void kvx_render_chromaPlanarIdx(const uint8_t win[8], uint8x8_t idx, uint8_t out[4]) {
  uint32_t v = vget_lane_u32(vreinterpret_u32_u8(vtbl1_u8(vld1_u8(win), idx)), 0);
  __builtin_memcpy(out, &v, 4);
}
static inline void kvx_render_chromaPlanar(const uint8_t win[8], const uint8_t off[8],
                                           uint8_t out[4]) {
  kvx_render_chromaPlanarIdx(win, kvx_render_planarIndex(vld1_u8(off)), out);
}

// The form the drawers use.
static inline void kvx_render_lumaGroup(const uint8_t* const rows[5], const LumaGroupTables* t,
                                        uint8_t out0[8], uint8_t out1[8]) {
  kvx_render_lumaGroupInline(rows, t, out0, out1);
}

#endif

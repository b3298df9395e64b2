// The eight-pixel luma group of the cell drawers: bilinear samples with 4-bit weights for two
// destination rows from 16-byte windows of five consecutive source rows, through tables of
// per-pixel offsets and fractions. A portable scalar reference and a NEON form, bit-identical.
#ifndef KVX_QNL_RENDER_LUMAGROUP_H
#define KVX_QNL_RENDER_LUMAGROUP_H

#include <stdint.h>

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

// rows[0..4]: windows of 16 bytes at the group's first source column of the source rows
// r - 1 .. r + 3 (rows[0] and rows[4] are read only when a yoff is not 0). Writes
// (sum + 128) >> 8, saturated, of the eight pixels of both rows.
void kvx_render_lumaGroupScalar(const uint8_t* const rows[5], const LumaGroupTables* t,
                                uint8_t out0[8], uint8_t out1[8]);
void kvx_render_lumaGroupNeon(const uint8_t* const rows[5], const LumaGroupTables* t,
                              uint8_t out0[8], uint8_t out1[8]);

// Byte shuffle of a group's chroma: out[k] = win[idx[k]] for k < 8, idx[k] < 16.
void kvx_render_shuffle8Scalar(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]);
void kvx_render_shuffle8Neon(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]);

static inline void kvx_render_shuffle8(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]) {
  kvx_render_shuffle8Neon(win, idx, out);
}

// The form the drawers use.
static inline void kvx_render_lumaGroup(const uint8_t* const rows[5], const LumaGroupTables* t,
                                        uint8_t out0[8], uint8_t out1[8]) {
  kvx_render_lumaGroupNeon(rows, t, out0, out1);
}

#endif

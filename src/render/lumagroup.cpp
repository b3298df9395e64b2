/*
 * Builds per-pixel offset and fraction tables for groups of eight pixels, then blends source
 * windows through them into two destination rows. The column table and one of the two row tables
 * must be filled before a group is blended.
 */
#include "render/lumagroup.h"

#include "base/neon.h"

void kvx_render_xTables(LumaGroupTables* t, int32_t frac, int32_t dx) {
  uint32_t step = (uint32_t)(dx >> 3);
  for (int k = 0; k < 8; ++k) {
    // In sixteenths of a column: dx = 32768 gives step 4096, so k = 3 adds 48, offset 3 with
    // fraction 0.
    uint32_t s = (uint32_t)frac + (((step * (uint32_t)k) & 0xFFFFu) >> 8);
    t->off[k] = (uint8_t)(s >> 4);
    t->fx[k] = (uint8_t)(s & 15u);
  }
}

bool kvx_render_yTables(LumaGroupTables* t, int32_t frac, int32_t dy) {
  uint32_t mag = (uint32_t)((dy < 0 ? -dy : dy) >> 3);
  bool ok = true;
  for (int k = 0; k < 8; ++k) {
    int32_t term = (int32_t)(((mag * (uint32_t)k) & 0xFFFFu) >> 8);
    // The two-row bias lets a backward step split into an earlier row and a positive fraction: dy
    // = -16384, frac 0, k = 1 gives s = 24, so yo = -1 and fy = 8.
    int32_t s = 32 + frac + (dy < 0 ? -term : term);
    int32_t yo = (s >> 4) - 2;
    if (yo < -1 || yo > 1) ok = false;
    t->yoff[k] = (int8_t)yo;
    t->fy[k] = (uint8_t)(s & 15);
  }
  return ok;
}

void kvx_render_groupSteps(LumaGroupSteps* s, int32_t dx, int32_t dy, bool flat) {
  uint32_t step = (uint32_t)(dx >> 3);
  uint32_t mag = (uint32_t)((dy < 0 ? -dy : dy) >> 3);
  for (int k = 0; k < 8; ++k) {
    s->x[k] = (uint8_t)(((step * (uint32_t)k) & 0xFFFFu) >> 8);
    int32_t term = (int32_t)(((mag * (uint32_t)k) & 0xFFFFu) >> 8);
    // The sign goes on after the shift, so terms round toward zero as in kvx_render_yTables.
    s->y[k] = (int8_t)(dy < 0 ? -term : term);
  }
  s->flat = flat;
}

void kvx_render_flatYTables(LumaGroupTables* t, int32_t frac) {
  for (int k = 0; k < 8; ++k) {
    t->yoff[k] = 0;
    t->fy[k] = (uint8_t)frac;
  }
}

void kvx_render_lumaGroupScalar(const uint8_t* const rows[5], const LumaGroupTables* t,
                                uint8_t out0[8], uint8_t out1[8]) {
  for (int k = 0; k < 8; ++k) {
    int c = t->off[k], fx = t->fx[k], fy = t->fy[k], r = 1 + t->yoff[k];
    int h[3];
    for (int j = 0; j < 3; ++j) h[j] = rows[r + j][c] * (16 - fx) + rows[r + j][c + 1] * fx;
    uint32_t v0 = (uint32_t)(h[0] * (16 - fy) + h[1] * fy);
    // h[1] is shared: lower row of the first output, upper row of the second.
    uint32_t v1 = (uint32_t)(h[1] * (16 - fy) + h[2] * fy);
    v0 = (v0 + 128) >> 8;
    v1 = (v1 + 128) >> 8;
    out0[k] = (uint8_t)(v0 > 255 ? 255 : v0);
    out1[k] = (uint8_t)(v1 > 255 ? 255 : v1);
  }
}

void kvx_render_lumaGroupNeon(const uint8_t* const rows[5], const LumaGroupTables* t,
                              uint8_t out0[8], uint8_t out1[8]) {
  kvx_render_lumaGroupInline(rows, t, out0, out1);
}

void kvx_render_shuffle8Scalar(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]) {
  for (int k = 0; k < 8; ++k) out[k] = win[idx[k] & 15];
}

void kvx_render_shuffle8Neon(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]) {
  uint8x16_t v = vld1q_u8(win);
  uint8x8x2_t tab = {{vget_low_u8(v), vget_high_u8(v)}};
  // vtbl2_u8 returns 0 for indices above 15, so the mask is what matches the scalar wrap.
  vst1_u8(out, vtbl2_u8(tab, vand_u8(vld1_u8(idx), vdup_n_u8(15))));
}

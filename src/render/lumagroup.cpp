#include "render/lumagroup.h"

#include "base/neon.h"

void kvx_render_xTables(LumaGroupTables* t, int32_t frac, int32_t dx) {
  uint32_t step = (uint32_t)(dx >> 3);
  for (int k = 0; k < 8; ++k) {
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
    int32_t s = 32 + frac + (dy < 0 ? -term : term);
    int32_t yo = (s >> 4) - 2;
    if (yo < -1 || yo > 1) ok = false;
    t->yoff[k] = (int8_t)yo;
    t->fy[k] = (uint8_t)(s & 15);
  }
  return ok;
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
    uint32_t v1 = (uint32_t)(h[1] * (16 - fy) + h[2] * fy);
    v0 = (v0 + 128) >> 8;
    v1 = (v1 + 128) >> 8;
    out0[k] = (uint8_t)(v0 > 255 ? 255 : v0);
    out1[k] = (uint8_t)(v1 > 255 ? 255 : v1);
  }
}

namespace {

// Horizontal pass of one window: a * (16 - fx) + b * fx in 16-bit lanes.
inline uint16x8_t horizontal(const uint8_t* row, uint8x8_t idx, uint8x8_t idx1, uint8x8_t wl,
                             uint8x8_t wr) {
  uint8x16_t v = vld1q_u8(row);
  uint8x8x2_t tab = {{vget_low_u8(v), vget_high_u8(v)}};
  uint8x8_t a = vtbl2_u8(tab, idx);
  uint8x8_t b = vtbl2_u8(tab, idx1);
  return vmlal_u8(vmull_u8(a, wl), b, wr);
}

}  // namespace

void kvx_render_lumaGroupNeon(const uint8_t* const rows[5], const LumaGroupTables* t,
                              uint8_t out0[8], uint8_t out1[8]) {
  uint8x8_t sixteen = vdup_n_u8(16);
  uint8x8_t idx = vld1_u8(t->off);
  uint8x8_t idx1 = vadd_u8(idx, vdup_n_u8(1));
  uint8x8_t wr = vld1_u8(t->fx);
  uint8x8_t wl = vsub_u8(sixteen, wr);
  uint16x8_t fy = vmovl_u8(vld1_u8(t->fy));
  uint16x8_t fyl = vsubq_u16(vdupq_n_u16(16), fy);
  uint16x8_t h1 = horizontal(rows[1], idx, idx1, wl, wr);
  uint16x8_t h2 = horizontal(rows[2], idx, idx1, wl, wr);
  uint16x8_t h3 = horizontal(rows[3], idx, idx1, wl, wr);
  uint16x8_t top0 = h1, mid = h2, bot1 = h3;
  int8x8_t yo = vld1_s8(t->yoff);
  uint64_t any = vget_lane_u64(vreinterpret_u64_s8(yo), 0);
  if (any != 0) {
    uint16x8_t h0 = horizontal(rows[0], idx, idx1, wl, wr);
    uint16x8_t h4 = horizontal(rows[4], idx, idx1, wl, wr);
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

void kvx_render_shuffle8Scalar(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]) {
  for (int k = 0; k < 8; ++k) out[k] = win[idx[k] & 15];
}

void kvx_render_shuffle8Neon(const uint8_t win[16], const uint8_t idx[8], uint8_t out[8]) {
  uint8x16_t v = vld1q_u8(win);
  uint8x8x2_t tab = {{vget_low_u8(v), vget_high_u8(v)}};
  vst1_u8(out, vtbl2_u8(tab, vand_u8(vld1_u8(idx), vdup_n_u8(15))));
}

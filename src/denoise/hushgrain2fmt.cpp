#include "denoise/hushgrain2fmt.h"

#include "base/neon.h"

namespace {

enum Family { k422P = 0, k420P = 1, k420SP = 2 };

inline uint32_t absDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
inline uint32_t clampWeight(uint32_t v) { return v < 95u ? 95u : v > 255u ? 255u : v; }
inline uint8_t mix(uint32_t a, uint32_t prev, uint32_t cur) {
  return static_cast<uint8_t>(((256u - a) * prev + a * cur + 128u) >> 8);
}
inline int32_t roundQ15(int64_t v) { return static_cast<int32_t>((v + 16384) >> 15); }
inline int32_t roundHalfQ15(int64_t v) { return static_cast<int32_t>((v + 16384) >> 16); }

// Chroma sample ci of chroma row `row`: channel 0 is U, 1 is V.
template <int F>
inline uint8_t* chroma(const Image* img, int32_t row, int32_t ci, int32_t ch) {
  if (F == k420SP) return img->p1 + row * img->pitch1 + 2 * ci + ch;
  return (ch == 0 ? img->p1 + row * img->pitch1 : img->p2 + row * img->pitch2) + ci;
}

// State of one row pair's blend.
struct Pair {
  const Image* cur;
  const Image* prev;
  int32_t y;
  uint32_t wY, wC;  // weights, at most 255
  bool blendY, blendC;
  const uint8_t* wrow;  // weight-map row of the pair
  int32_t wlast;        // last weight-map column
  int64_t lx, ly, stx, sty;
  int32_t cellLeft;
  uint32_t dU, dV;  // chroma differences of the most recent even pixel
};

inline uint32_t motionAt(const Pair& p, int32_t bx) {
  return p.wrow[bx < 0 ? 0 : bx > p.wlast ? p.wlast : bx];
}

// The per-pixel blend of pixel x with the weight-map value m.
template <int F>
void blendPixel(Pair& p, int32_t x, uint32_t m) {
  int64_t sxq = p.lx + (x - p.cellLeft) * p.stx;
  int64_t syq = p.ly + (x - p.cellLeft) * p.sty;
  int32_t sx = roundQ15(sxq), sy = roundQ15(syq);
  uint32_t kY = (p.wY * (m + 32u)) >> 5, kC = (p.wC * (m + 32u)) >> 5;
  uint8_t* c0 = p.cur->p0 + p.y * p.cur->pitch0 + x;
  uint8_t* c1 = c0 + p.cur->pitch0;
  const uint8_t* q0 = p.prev->p0 + sy * p.prev->pitch0 + sx;
  const uint8_t* q1 = q0 + p.prev->pitch0;
  uint32_t D = absDiff(*q0 + *q1, *c0 + *c1) >> 1;
  if ((x & 1) == 0) {
    int32_t csx = roundHalfQ15(sxq);
    int32_t ci = x >> 1;
    int32_t rows = F == k422P ? 2 : 1;
    int32_t crow = F == k422P ? p.y : p.y >> 1;
    int32_t srow = F == k422P ? sy : roundHalfQ15(syq);
    for (int32_t rr = 0; rr < rows; ++rr) {
      for (int32_t ch = 0; ch < 2; ++ch) {
        uint8_t* cc = chroma<F>(p.cur, crow + rr, ci, ch);
        uint32_t pv = *chroma<F>(p.prev, srow + rr, csx, ch);
        uint32_t d = absDiff(*cc, pv);
        if (rr == 0) (ch == 0 ? p.dU : p.dV) = d;
        if (p.blendC) *cc = mix(clampWeight(1u + (d + 2u * D) * kC), pv, *cc);
      }
    }
  }
  if (p.blendY) {
    uint32_t a = clampWeight(1u + (D + (p.dU + p.dV) / 2u) * kY);
    *c0 = mix(a, *q0, *c0);
    *c1 = mix(a, *q1, *c1);
  }
}

template <int F, bool TY, bool TUV>
KvxResult processCell(Hushgrain2CellBlock* cb) {
  Hushgrain2* obj = cb->obj;
  const int32_t W = obj->width, H = obj->height;
  const int32_t l = cb->cellLeft, t = cb->cellTop, r = cb->cellRight, b = cb->cellBottom;
  const int64_t cellW = static_cast<int64_t>(r) - l, cellH = static_cast<int64_t>(b) - t;
  if (cellW <= 0 || cellH <= 0) return KVX_QNL_OK;
  const bool blend = obj->frameCount > 0;
  Pair p;
  p.cur = cb->cur;
  p.prev = cb->prev;
  p.blendY = blend && obj->enableY != 0;
  p.blendC = blend && obj->enableUV != 0;
  if (!p.blendY && !p.blendC && !TY && !TUV) return KVX_QNL_OK;
  p.wY = obj->weightY > 255u ? 255u : obj->weightY;
  p.wC = obj->weightUV > 255u ? 255u : obj->weightUV;
  p.cellLeft = l;
  p.wlast = obj->weightMap.width - 1;
  const int64_t sx0 = cb->srcX[0], sx1 = cb->srcX[1], sx2 = cb->srcX[2], sx3 = cb->srcX[3];
  const int64_t sy0 = cb->srcY[0], sy1 = cb->srcY[1], sy2 = cb->srcY[2], sy3 = cb->srcY[3];
  const int64_t dLx = 2 * (sx2 - sx0) / cellH, dLy = 2 * (sy2 - sy0) / cellH;
  const int64_t dRx = 2 * (sx3 - sx1) / cellH, dRy = 2 * (sy3 - sy1) / cellH;
  const int32_t xa = l > 0 ? l : 0, xb = r < W ? r : W;
  const int32_t RL = cb->rectLeft, RT = cb->rectTop, RR = cb->rectRight, RB = cb->rectBottom;
  const int32_t cw = (W + 1) / 2;
  const uint8_t* segY = obj->seg + 32;
  const uint8_t* segC = obj->seg + 48;
  // Row pairs from the first inside the frame (t is even) to the frame's bottom.
  for (int64_t pi = t < 0 ? -static_cast<int64_t>(t) / 2 : 0; t + 2 * pi < b; ++pi) {
    const int64_t y64 = t + 2 * pi;
    if (y64 >= H) break;
    const int32_t y = static_cast<int32_t>(y64);
    const bool two = y + 1 < H;
    if (xa < xb) {
      if (TY) {
        kvx_hg2_toneNeon(p.cur->p0 + y * p.cur->pitch0 + xa, xb - xa, segY);
        if (two) kvx_hg2_toneNeon(p.cur->p0 + (y + 1) * p.cur->pitch0 + xa, xb - xa, segY);
      }
      if (TUV) {
        const int32_t c0 = (xa + 1) >> 1, c1 = (xb + 1) >> 1;
        const int32_t rows = F == k422P ? (two ? 2 : 1) : 1;
        const int32_t crow = F == k422P ? y : y >> 1;
        for (int32_t rr = 0; rr < rows && c0 < c1; ++rr) {
          if (F == k420SP) {
            kvx_hg2_toneNeon(chroma<F>(p.cur, crow + rr, c0, 0), 2 * (c1 - c0), segC);
          } else {
            kvx_hg2_toneNeon(chroma<F>(p.cur, crow + rr, c0, 0), c1 - c0, segC);
            kvx_hg2_toneNeon(chroma<F>(p.cur, crow + rr, c0, 1), c1 - c0, segC);
          }
        }
      }
    }
    if (!two || (!p.blendY && !p.blendC)) continue;
    p.y = y;
    p.lx = sx0 + pi * dLx;
    p.ly = sy0 + pi * dLy;
    const int64_t rx = sx1 + pi * dRx, ry = sy1 + pi * dRy;
    p.stx = (rx - p.lx) / cellW;
    p.sty = (ry - p.ly) / cellW;
    // The blended span: its source points at both ends lie inside the processing rectangle
    // (then, the mapping along the row being linear, so do all between them).
    auto inside = [&](int64_t x) {
      int32_t sx = roundQ15(p.lx + (x - l) * p.stx), sy = roundQ15(p.ly + (x - l) * p.sty);
      return RL < sx && sx < RR - 1 && RT < sy && sy < RB - 1;
    };
    // Start: the first x = l + 8k inside the frame that passes. End: the last x = r - 8k
    // above start that passes, clipped to the frame. The source coordinates are monotone in x,
    // so the passing points form an interval: beyond the first candidate at or right of the
    // frame's edge the answer cannot change, and the walk starts there.
    int64_t start = -1;
    for (int64_t x = l < 0 ? l + (7 - static_cast<int64_t>(l)) / 8 * 8 : l; x < r && x < W;
         x += 8)
      if (inside(x)) {
        start = x;
        break;
      }
    if (start < 0) continue;
    int64_t end = -1;
    int64_t xr = r;
    if (xr > W) xr -= (xr - W) / 8 * 8;
    for (int64_t x = xr; x > start; x -= 8)
      if (inside(x)) {
        end = x;
        break;
      }
    if (end < 0) continue;
    if (end > W) end = W;
    p.wrow = obj->weightMap.p0 + ((y >> 3) < obj->weightMap.height ? (y >> 3) : obj->weightMap.height - 1) *
                                     obj->weightMap.pitch0;
    p.dU = p.dV = 0;
    int32_t x = static_cast<int32_t>(start);
    const int32_t e = static_cast<int32_t>(end);
    if (F == k422P) {
      for (; x < e; ++x) blendPixel<F>(p, x, motionAt(p, (int32_t)(start >> 3) + (x - (int32_t)start) / 8));
      continue;
    }
    for (int32_t k = 0; x <= e - 16; x += 8, ++k) {
      const uint32_t m = motionAt(p, static_cast<int32_t>(start >> 3) + k);
      const int64_t sxq = p.lx + (x - l) * p.stx, syq = p.ly + (x - l) * p.sty;
      const int32_t sx = roundQ15(sxq), sy = roundQ15(syq);
      const int32_t csx = roundHalfQ15(sxq), csy = roundHalfQ15(syq);
      if (sx + 7 >= W || csx + 3 >= cw) {
        // The run's eight source pixels would leave the row: pixel by pixel instead.
        for (int32_t j = 0; j < 8; ++j) blendPixel<F>(p, x + j, m);
        continue;
      }
      Hushgrain2Run run;
      run.cy0 = p.cur->p0 + y * p.cur->pitch0 + x;
      run.cy1 = run.cy0 + p.cur->pitch0;
      run.py0 = p.prev->p0 + sy * p.prev->pitch0 + sx;
      run.py1 = run.py0 + p.prev->pitch0;
      run.cu = chroma<F>(p.cur, y >> 1, x >> 1, 0);
      run.cv = chroma<F>(p.cur, y >> 1, x >> 1, 1);
      run.pu = chroma<F>(p.prev, csy, csx, 0);
      run.pv = chroma<F>(p.prev, csy, csx, 1);
      run.cstep = F == k420SP ? 2 : 1;
      run.kY = (p.wY * (m + 32u)) >> 5;
      run.kC = (p.wC * (m + 32u)) >> 5;
      run.blendY = p.blendY;
      run.blendC = p.blendC;
      kvx_hg2_run8Neon(&run);
    }
    const uint32_t mt = motionAt(p, x >> 3);
    for (; x < e; ++x) blendPixel<F>(p, x, mt);
  }
  return KVX_QNL_OK;
}

}  // namespace

void kvx_hg2_toneScalar(uint8_t* p, int32_t n, const uint8_t* seg) {
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(kvx_hg2_tone(seg, p[i]));
}

void kvx_hg2_toneNeon(uint8_t* p, int32_t n, const uint8_t* seg) {
  const uint8x8_t base = vld1_u8(seg);
  const uint8x8_t slope = vld1_u8(seg + 8);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint8x8_t v = vld1_u8(p + i);
    uint8x8_t k = vshr_n_u8(v, 5);
    uint16x8_t prod = vmull_u8(vand_u8(v, vdup_n_u8(31)), vtbl1_u8(slope, k));
    vst1_u8(p + i, vqadd_u8(vtbl1_u8(base, k), vrshrn_n_u16(prod, 5)));
  }
  kvx_hg2_toneScalar(p + i, n - i, seg);
}

// The per-pixel blend of eight pixels from the same inputs: D from the full pair sums, chroma
// weights 1 + (dC + 2 D) kC with D of the sample's even column, luma weights 1 + (D + C) kY with
// C the chroma pair's (dU + dV) / 2.
void kvx_hg2_run8Scalar(const Hushgrain2Run* r) {
  uint32_t D[8], dU[4], dV[4];
  for (int32_t j = 0; j < 8; ++j)
    D[j] = absDiff(r->py0[j] + r->py1[j], r->cy0[j] + r->cy1[j]) >> 1;
  for (int32_t k = 0; k < 4; ++k) {
    dU[k] = absDiff(r->cu[k * r->cstep], r->pu[k * r->cstep]);
    dV[k] = absDiff(r->cv[k * r->cstep], r->pv[k * r->cstep]);
  }
  if (r->blendC) {
    for (int32_t k = 0; k < 4; ++k) {
      for (int32_t ch = 0; ch < 2; ++ch) {
        uint32_t d = ch == 0 ? dU[k] : dV[k];
        uint8_t* c = (ch == 0 ? r->cu : r->cv) + k * r->cstep;
        *c = mix(clampWeight(1u + (d + 2u * D[2 * k]) * r->kC), (ch == 0 ? r->pu : r->pv)[k * r->cstep], *c);
      }
    }
  }
  if (r->blendY) {
    for (int32_t j = 0; j < 8; ++j) {
      uint32_t a = clampWeight(1u + (D[j] + (dU[j >> 1] + dV[j >> 1]) / 2u) * r->kY);
      r->cy0[j] = mix(a, r->py0[j], r->cy0[j]);
      r->cy1[j] = mix(a, r->py1[j], r->cy1[j]);
    }
  }
}

namespace {

// The weight 1 + s k clamped to 95 .. 255 in bytes: with t = floor(254 / k), s k > 254 exactly
// when s > t, so lanes above t take 255 and the others 1 + s k, which then fits a byte; a gain
// of 0 never exceeds its threshold 255. s is saturated at 255, which leaves the comparison with
// t <= 254 unchanged.
inline uint8x8_t weightNeon(uint8x8_t s, uint32_t k) {
  const uint8x8_t t = vdup_n_u8(static_cast<uint8_t>(k == 0 ? 255u : 254u / k));
  const uint8x8_t k8 = vdup_n_u8(static_cast<uint8_t>(k > 255u ? 255u : k));
  uint8x8_t lin = vqmovn_u16(vaddq_u16(vmull_u8(s, k8), vdupq_n_u16(1)));
  uint8x8_t a = vbsl_u8(vcgt_u8(s, t), vdup_n_u8(255), lin);
  return vmax_u8(a, vdup_n_u8(95));
}

inline uint8x8_t mixNeon(uint8x8_t a, uint8x8_t prev, uint8x8_t cur) {
  uint16x8_t sum = vmlal_u8(vmull_u8(vsub_u8(vdup_n_u8(0), a), prev), a, cur);
  return vrshrn_n_u16(sum, 8);
}

inline uint8x8_t load4(const uint8_t* p, int32_t step) {
  uint8_t b[8] = {p[0], p[step], p[2 * step], p[3 * step], 0, 0, 0, 0};
  return vld1_u8(b);
}

inline void store4(uint8_t* p, int32_t step, uint8x8_t v) {
  uint8_t b[8];
  vst1_u8(b, v);
  for (int32_t k = 0; k < 4; ++k) p[k * step] = b[k];
}

}  // namespace

void kvx_hg2_run8Neon(const Hushgrain2Run* r) {
  const uint8x8_t c0 = vld1_u8(r->cy0), c1 = vld1_u8(r->cy1);
  const uint8x8_t q0 = vld1_u8(r->py0), q1 = vld1_u8(r->py1);
  const uint8x8_t D = vshrn_n_u16(vabdq_u16(vaddl_u8(c0, c1), vaddl_u8(q0, q1)), 1);
  const uint8x8_t cu = load4(r->cu, r->cstep), cv = load4(r->cv, r->cstep);
  const uint8x8_t pu = load4(r->pu, r->cstep), pv = load4(r->pv, r->cstep);
  const uint8x8_t dU = vabd_u8(cu, pu), dV = vabd_u8(cv, pv);
  if (r->blendC) {
    const uint8x8_t d2 = vqadd_u8(vuzp_u8(D, D).val[0], vuzp_u8(D, D).val[0]);  // 2 D, even columns
    store4(r->cu, r->cstep, mixNeon(weightNeon(vqadd_u8(dU, d2), r->kC), pu, cu));
    store4(r->cv, r->cstep, mixNeon(weightNeon(vqadd_u8(dV, d2), r->kC), pv, cv));
  }
  if (r->blendY) {
    const uint8x8_t c4 = vhadd_u8(dU, dV);       // lanes 0..3 per chroma pair
    const uint8x8_t C = vzip_u8(c4, c4).val[0];  // each pair's value on both its columns
    const uint8x8_t a = weightNeon(vqadd_u8(C, D), r->kY);
    vst1_u8(r->cy0, mixNeon(a, q0, c0));
    vst1_u8(r->cy1, mixNeon(a, q1, c1));
  }
}

#define KVX_HG2_ROUTINE(name, fam, ty, tuv) \
  KVX_API KvxResult name(Hushgrain2CellBlock* cell) { return processCell<fam, ty, tuv>(cell); }
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv422Planar_process, k422P, false, false)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv422Planar_processEnhanceY, k422P, true, false)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv422Planar_processEnhanceUV, k422P, false, true)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv422Planar_processEnhance, k422P, true, true)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv420Planar_process, k420P, false, false)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv420Planar_processEnhanceY, k420P, true, false)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv420Planar_processEnhanceUV, k420P, false, true)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv420Planar_processEnhance, k420P, true, true)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv420Semiplanar_process, k420SP, false, false)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhanceY, k420SP, true, false)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhanceUV, k420SP, false, true)
KVX_HG2_ROUTINE(kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhance, k420SP, true, true)

#include "denoise/hushgrain2fmt.h"

#include <stddef.h>

#include "base/neon.h"
#include "image/imageformat.h"

namespace {

enum Family { k422P = 0, k420P = 1, k420SP = 2 };

inline uint32_t absDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
inline uint32_t clampWeight(uint32_t v) { return v < 95u ? 95u : v > 255u ? 255u : v; }
inline uint8_t mix(uint32_t a, uint32_t prev, uint32_t cur) {
  return static_cast<uint8_t>(((256u - a) * prev + a * cur + 128u) >> 8);
}
template <typename T>
inline int32_t roundQ15(T v) { return static_cast<int32_t>((v + 16384) >> 15); }
template <typename T>
inline int32_t roundHalfQ15(T v) { return static_cast<int32_t>((v + 16384) >> 16); }
// Whether a Q15 value stays clear of the 32-bit range with room for the rounding (and for sums
// of two such values).
inline bool fitsHalf(int64_t v) { return v > -(1 << 29) && v < (1 << 29); }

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

template <int F>
inline void run8(uint8_t* cy0, const uint8_t* py0, intptr_t cpitch, intptr_t ppitch,
                 uint8_t* cu, uint8_t* cv, const uint8_t* pu, const uint8_t* pv, uint32_t kY,
                 uint32_t kC, bool blendY, bool blendC) __attribute__((always_inline));
template <int F>
void tailNeon(Pair& p, int32_t x, int32_t n, uint32_t m);
template <int F, typename T>
void tail8(Pair& p, int32_t x, uint32_t m);

// floor(64 bit / cell size) in 32 bits when both fit, as the division in 64 bits gives.
inline int64_t divide(int64_t a, int64_t b) {
  if (a >= INT32_MIN && a <= INT32_MAX && b > 0 && b <= INT32_MAX)
    return (int32_t)a / (int32_t)b;
  return a / b;
}

// A cell by the rules of its format; kNeon runs the 4:2:0 runs and tails in vector lanes, the
// scalar form (the reference) runs kvx_hg2_run8Scalar and the per-pixel form.
template <int F, bool TY, bool TUV, bool kNeon>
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
  const int64_t dLx = divide(2 * (sx2 - sx0), cellH), dLy = divide(2 * (sy2 - sy0), cellH);
  const int64_t dRx = divide(2 * (sx3 - sx1), cellH), dRy = divide(2 * (sy3 - sy1), cellH);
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
    p.stx = divide(rx - p.lx, cellW);
    p.sty = divide(ry - p.ly, cellW);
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
    // The source point of each run from the last by eight steps (the same values as from the
    // cell's left edge), in 32 bits when every point of the row pair fits them.
    const intptr_t cpitch = p.cur->pitch0, ppitch = p.prev->pitch0;
    const int64_t span = cellW + 16;
    const bool narrow = fitsHalf(p.lx) && fitsHalf(p.ly) && fitsHalf(span * p.stx) &&
                        fitsHalf(span * p.sty);
    auto runs = [&](auto zero) {
      typedef decltype(zero) T;
      T sxq = (T)(p.lx + (x - l) * p.stx), syq = (T)(p.ly + (x - l) * p.sty);
      const T dsx = (T)(8 * p.stx), dsy = (T)(8 * p.sty);
      // Everything the loop reads in locals: its byte stores could otherwise alias them.
      uint8_t* const curY = p.cur->p0 + y * cpitch;
      const uint8_t* const prevY = p.prev->p0;
      const Image cur = *p.cur, prev = *p.prev;
      const uint32_t wY = p.wY, wC = p.wC;
      const bool blendY = p.blendY, blendC = p.blendC;
      const uint8_t* const wrow = p.wrow;
      const int32_t wlast = p.wlast, block0 = static_cast<int32_t>(start >> 3);
      for (int32_t k = 0; x <= e - 16; x += 8, ++k, sxq += dsx, syq += dsy) {
        const int32_t b = block0 + k;
        const uint32_t m = wrow[b < 0 ? 0 : b > wlast ? wlast : b];
        const int32_t sx = roundQ15(sxq), sy = roundQ15(syq);
        const int32_t csx = roundHalfQ15(sxq), csy = roundHalfQ15(syq);
        if (sx + 7 >= W || csx + 3 >= cw) {
          // The run's eight source pixels would leave the row: pixel by pixel instead.
          for (int32_t j = 0; j < 8; ++j) blendPixel<F>(p, x + j, m);
          continue;
        }
        uint8_t* cy0 = curY + x;
        const uint8_t* py0 = prevY + sy * ppitch + sx;
        uint8_t* cu = chroma<F>(&cur, y >> 1, x >> 1, 0);
        uint8_t* cv = chroma<F>(&cur, y >> 1, x >> 1, 1);
        const uint8_t* pu = chroma<F>(&prev, csy, csx, 0);
        const uint8_t* pv = chroma<F>(&prev, csy, csx, 1);
        const uint32_t kY = (wY * (m + 32u)) >> 5, kC = (wC * (m + 32u)) >> 5;
        if (kNeon) {
          run8<F>(cy0, py0, cpitch, ppitch, cu, cv, pu, pv, kY, kC, blendY, blendC);
        } else {
          const Hushgrain2Run run = {cy0, cy0 + cpitch, py0, py0 + ppitch, cu, cv, pu, pv,
                                     F == k420SP ? 2 : 1, kY, kC, blendY, blendC};
          kvx_hg2_run8Scalar(&run);
        }
      }
    };
    if (narrow)
      runs(int32_t());
    else
      runs(int64_t());
    const uint32_t mt = motionAt(p, x >> 3);
    if (kNeon && e - x == 8 && (x & 1) == 0) {
      // The common tail: eight pixels from an even column (the chroma state is its own).
      const int64_t sxq = p.lx + (x - l) * p.stx, syq = p.ly + (x - l) * p.sty;
      if (fitsHalf(sxq) && fitsHalf(syq) && fitsHalf(8 * p.stx) && fitsHalf(8 * p.sty))
        tail8<F, int32_t>(p, x, mt);
      else
        tail8<F, int64_t>(p, x, mt);
      continue;
    }
    if (kNeon && e - x > 0 && e - x <= 16) {
      tailNeon<F>(p, x, e - x, mt);
      continue;
    }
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

// The weight threshold of a gain k: floor(254 / k) for k = 1 .. 254, 255 for k = 0 (never
// exceeded), 0 from 255 on (entry 255 stands for every larger gain).
struct Thresholds {
  uint8_t t[256];
  constexpr Thresholds() : t() {
    t[0] = 255;
    for (int k = 1; k < 255; ++k) t[k] = static_cast<uint8_t>(254 / k);
    t[255] = 0;
  }
};
constexpr Thresholds kThresholds;

// The weight 1 + s k clamped to 95 .. 255 in bytes: with t = floor(254 / k), s k > 254 exactly
// when s > t, so lanes above t take 255 and the others 1 + s k, which then fits a byte; a gain
// of 0 never exceeds its threshold 255. s is saturated at 255, which leaves the comparison with
// t <= 254 unchanged.
inline uint8x8_t weightNeon(uint8x8_t s, uint32_t k) {
  const uint32_t k8s = k > 255u ? 255u : k;
  const uint8x8_t t = vdup_n_u8(kThresholds.t[k8s]);
  const uint8x8_t k8 = vdup_n_u8(static_cast<uint8_t>(k8s));
  uint8x8_t lin = vqmovn_u16(vaddq_u16(vmull_u8(s, k8), vdupq_n_u16(1)));
  uint8x8_t a = vbsl_u8(vcgt_u8(s, t), vdup_n_u8(255), lin);
  return vmax_u8(a, vdup_n_u8(95));
}

inline uint8x8_t mixNeon(uint8x8_t a, uint8x8_t prev, uint8x8_t cur) {
  uint16x8_t sum = vmlal_u8(vmull_u8(vsub_u8(vdup_n_u8(0), a), prev), a, cur);
  return vrshrn_n_u16(sum, 8);
}

// The run's chroma in one vector: the four interleaved pairs as stored (semi-planar), or the
// four U samples in lanes 0 .. 3 and the four V samples in lanes 4 .. 7 (planar).
template <int F>
inline uint8x8_t loadChroma(const uint8_t* u, const uint8_t* v) {
  if (F == k420SP) return vld1_u8(u);
  uint32_t a, b;
  __builtin_memcpy(&a, u, 4);
  __builtin_memcpy(&b, v, 4);
  return vcreate_u8((uint64_t)a | (uint64_t)b << 32);
}

template <int F>
inline void storeChroma(uint8_t* u, uint8_t* v, uint8x8_t c) {
  if (F == k420SP) {
    vst1_u8(u, c);
  } else {
    uint32_t a = vget_lane_u32(vreinterpret_u32_u8(c), 0), b = vget_lane_u32(vreinterpret_u32_u8(c), 1);
    __builtin_memcpy(u, &a, 4);
    __builtin_memcpy(v, &b, 4);
  }
}

// The blend of eight pixels from x even, their samples in lanes: the current rows c0, c1 and
// the run's chroma cc, their sources q0, q1 and pc. Each chroma sample k takes D of column 2k
// and its own difference; each column takes (dU + dV) / 2 of its chroma pair (the most recent
// even pixel's). The per-pixel arithmetic exactly (see kvx_hg2_run8Scalar).
template <int F>
inline void blend8(uint8_t* cy0, intptr_t cpitch, uint8_t* cu, uint8_t* cv, uint8x8_t c0,
                   uint8x8_t c1, uint8x8_t q0, uint8x8_t q1, uint8x8_t cc, uint8x8_t pc,
                   uint32_t kY, uint32_t kC, bool blendY, bool blendC) {
  const uint8x8_t D = vshrn_n_u16(vabdq_u16(vaddl_u8(c0, c1), vaddl_u8(q0, q1)), 1);
  const uint8x8_t dc = vabd_u8(cc, pc);
  if (blendC) {
    // D of the even columns, once for each chroma lane: pairwise (semi-planar) or twice over.
    const uint8x8_t de = vuzp_u8(D, D).val[0];
    const uint8x8_t dl = F == k420SP ? vzip_u8(de, de).val[0] : de;
    storeChroma<F>(cu, cv, mixNeon(weightNeon(vqadd_u8(dc, vqadd_u8(dl, dl)), kC), pc, cc));
  }
  if (blendY) {
    // (dU + dV) / 2 of each pair on both its columns.
    uint8x8_t C;
    if (F == k420SP) {
      C = vhadd_u8(dc, vrev16_u8(dc));
    } else {
      const uint8x8_t c4 = vhadd_u8(dc, vext_u8(dc, dc, 4));  // lanes 0..3 per chroma pair
      C = vzip_u8(c4, c4).val[0];
    }
    const uint8x8_t a = weightNeon(vqadd_u8(C, D), kY);
    vst1_u8(cy0, mixNeon(a, q0, c0));
    vst1_u8(cy0 + cpitch, mixNeon(a, q1, c1));
  }
}

// The vector run: eight consecutive source pixels and four source chroma samples from the
// run's first point.
template <int F>
inline void run8(uint8_t* cy0, const uint8_t* py0, intptr_t cpitch, intptr_t ppitch,
                 uint8_t* cu, uint8_t* cv, const uint8_t* pu, const uint8_t* pv, uint32_t kY,
                 uint32_t kC, bool blendY, bool blendC) {
  blend8<F>(cy0, cpitch, cu, cv, vld1_u8(cy0), vld1_u8(cy0 + cpitch), vld1_u8(py0),
            vld1_u8(py0 + ppitch), loadChroma<F>(cu, cv), loadChroma<F>(pu, pv), kY, kC, blendY,
            blendC);
}

// A tail of eight pixels from x even in the per-pixel form: every pixel's source pixels and
// every even pixel's source chroma gathered from its own rounded source point, then the same
// lanes as a run. T: the width of the point arithmetic.
template <int F, typename T>
void tail8(Pair& p, int32_t x, uint32_t m) {
  const Image cur = *p.cur, prev = *p.prev;  // in locals: the stores could alias the fields
  const intptr_t cpitch = cur.pitch0, ppitch = prev.pitch0;
  uint8_t q0[8], q1[8], pc[8];
  T sx = (T)(p.lx + (x - p.cellLeft) * p.stx), sy = (T)(p.ly + (x - p.cellLeft) * p.sty);
  const T dx = (T)p.stx, dy = (T)p.sty;
  for (int32_t j = 0; j < 8; ++j, sx += dx, sy += dy) {
    const uint8_t* q = prev.p0 + roundQ15(sy) * ppitch + roundQ15(sx);
    q0[j] = q[0];
    q1[j] = q[ppitch];
    if ((j & 1) == 0) {
      const int32_t csx = roundHalfQ15(sx), srow = roundHalfQ15(sy), k = j >> 1;
      const uint8_t u = *chroma<F>(&prev, srow, csx, 0), v = *chroma<F>(&prev, srow, csx, 1);
      if (F == k420SP) {
        pc[2 * k] = u;
        pc[2 * k + 1] = v;
      } else {
        pc[k] = u;
        pc[k + 4] = v;
      }
    }
  }
  uint8_t* cy0 = cur.p0 + p.y * cpitch + x;
  uint8_t* cu = chroma<F>(&cur, p.y >> 1, x >> 1, 0);
  uint8_t* cv = chroma<F>(&cur, p.y >> 1, x >> 1, 1);
  const uint32_t kY = (p.wY * (m + 32u)) >> 5, kC = (p.wC * (m + 32u)) >> 5;
  blend8<F>(cy0, cpitch, cu, cv, vld1_u8(cy0), vld1_u8(cy0 + cpitch), vld1_u8(q0), vld1_u8(q1),
            loadChroma<F>(cu, cv), vld1_u8(pc), kY, kC, p.blendY, p.blendC);
}

// The weight of the per-pixel form, clamp(1 + s k, 95, 255), for s up to 765 in 16-bit lanes:
// s k > 254 exactly when s > floor(254 / k), and below that 1 + s k fits a byte; a gain of 0
// gives 1 + 0, then 95.
inline uint8x8_t pixelWeightNeon(uint16x8_t s, uint32_t k) {
  const uint16x8_t t = vdupq_n_u16(k == 0 ? 0xFFFF : kThresholds.t[k > 255u ? 255u : k]);
  const uint16x8_t lin = vmlaq_n_u16(vdupq_n_u16(1), s, (uint16_t)(k > 255u ? 255u : k));
  const uint16x8_t a = vbslq_u16(vcgtq_u16(s, t), vdupq_n_u16(255), lin);
  return vmax_u8(vmovn_u16(a), vdup_n_u8(95));
}

// The per-pixel form of n <= 16 pixels from x in lanes: every pixel's source gathered from its
// own rounded source point, then the blend arithmetic of blendPixel on all of them (each reads
// only its own samples, so the order does not matter), the chroma of the even columns, the
// luma with the chroma differences of the most recent even pixel.
template <int F>
void tailNeon(Pair& p, int32_t x, int32_t n, uint32_t m) {
  uint8_t c0[16] = {0}, c1[16] = {0}, q0[16] = {0}, q1[16] = {0};
  uint8_t cu[16] = {0}, cv[16] = {0}, pu[16] = {0}, pv[16] = {0};
  uint8_t* cc[16][2];
  const intptr_t cpitch = p.cur->pitch0, ppitch = p.prev->pitch0;
  uint8_t* crow = p.cur->p0 + p.y * cpitch + x;
  const int64_t sxq = p.lx + (x - p.cellLeft) * p.stx, syq = p.ly + (x - p.cellLeft) * p.sty;
  // Every pixel's samples at its own rounded source point, stepped pixel by pixel (in 32 bits
  // when the points fit them).
  // The images in locals: the byte stores below could otherwise alias their fields.
  const Image cur = *p.cur, prev = *p.prev;
  const int32_t crowC = p.y >> 1;
  auto gather = [&](auto zero) {
    typedef decltype(zero) T;
    T sx = (T)sxq, sy = (T)syq;
    const T dx = (T)p.stx, dy = (T)p.sty;
    for (int32_t j = 0; j < n; ++j, sx += dx, sy += dy) {
      const uint8_t* q = prev.p0 + roundQ15(sy) * ppitch + roundQ15(sx);
      q0[j] = q[0];
      q1[j] = q[ppitch];
      c0[j] = crow[j];
      c1[j] = crow[j + cpitch];
      if (((x + j) & 1) == 0) {
        const int32_t csx = roundHalfQ15(sx), srow = roundHalfQ15(sy), ci = (x + j) >> 1;
        cc[j][0] = chroma<F>(&cur, crowC, ci, 0);
        cc[j][1] = chroma<F>(&cur, crowC, ci, 1);
        cu[j] = *cc[j][0];
        cv[j] = *cc[j][1];
        pu[j] = *chroma<F>(&prev, srow, csx, 0);
        pv[j] = *chroma<F>(&prev, srow, csx, 1);
      }
    }
  };
  if (fitsHalf(sxq) && fitsHalf(syq) && fitsHalf(16 * p.stx) && fitsHalf(16 * p.sty))
    gather(int32_t());
  else
    gather(int64_t());
  const uint32_t kY = (p.wY * (m + 32u)) >> 5, kC = (p.wC * (m + 32u)) >> 5;
  const uint8x16_t vc0 = vld1q_u8(c0), vc1 = vld1q_u8(c1), vq0 = vld1q_u8(q0), vq1 = vld1q_u8(q1);
  const uint8x16_t vcu = vld1q_u8(cu), vcv = vld1q_u8(cv), vpu = vld1q_u8(pu), vpv = vld1q_u8(pv);
  // D per column, at most 255.
  const uint16x8_t dLo = vshrq_n_u16(vabdq_u16(vaddl_u8(vget_low_u8(vc0), vget_low_u8(vc1)),
                                               vaddl_u8(vget_low_u8(vq0), vget_low_u8(vq1))), 1);
  const uint16x8_t dHi = vshrq_n_u16(vabdq_u16(vaddl_u8(vget_high_u8(vc0), vget_high_u8(vc1)),
                                               vaddl_u8(vget_high_u8(vq0), vget_high_u8(vq1))), 1);
  const uint8x16_t dU = vabdq_u8(vcu, vpu), dV = vabdq_u8(vcv, vpv);
  if (p.blendC) {
    uint8_t nu[16], nv[16];
    const uint16x8_t d2Lo = vshlq_n_u16(dLo, 1), d2Hi = vshlq_n_u16(dHi, 1);
    vst1q_u8(nu, vcombine_u8(
        mixNeon(pixelWeightNeon(vaddw_u8(d2Lo, vget_low_u8(dU)), kC), vget_low_u8(vpu), vget_low_u8(vcu)),
        mixNeon(pixelWeightNeon(vaddw_u8(d2Hi, vget_high_u8(dU)), kC), vget_high_u8(vpu), vget_high_u8(vcu))));
    vst1q_u8(nv, vcombine_u8(
        mixNeon(pixelWeightNeon(vaddw_u8(d2Lo, vget_low_u8(dV)), kC), vget_low_u8(vpv), vget_low_u8(vcv)),
        mixNeon(pixelWeightNeon(vaddw_u8(d2Hi, vget_high_u8(dV)), kC), vget_high_u8(vpv), vget_high_u8(vcv))));
    for (int32_t j = (x & 1); j < n; j += 2) {
      *cc[j][0] = nu[j];
      *cc[j][1] = nv[j];
    }
  }
  // The chroma differences the luma of each column uses: its own at an even column, the
  // previous column's at an odd one, the row pair's last ones before the first even column.
  uint8_t lu[16], lv[16];
  vst1q_u8(lu, dU);
  vst1q_u8(lv, dV);
  uint32_t su = p.dU, sv = p.dV;
  for (int32_t j = 0; j < n; ++j) {
    if (((x + j) & 1) == 0) su = lu[j], sv = lv[j];
    lu[j] = (uint8_t)su;
    lv[j] = (uint8_t)sv;
  }
  p.dU = su;
  p.dV = sv;
  if (!p.blendY) return;
  const uint8x16_t hu = vld1q_u8(lu), hv = vld1q_u8(lv);
  // (dU + dV) / 2 in 16 bits, then D plus it: at most 510.
  const uint16x8_t sLo = vaddq_u16(dLo, vshrq_n_u16(vaddl_u8(vget_low_u8(hu), vget_low_u8(hv)), 1));
  const uint16x8_t sHi = vaddq_u16(dHi, vshrq_n_u16(vaddl_u8(vget_high_u8(hu), vget_high_u8(hv)), 1));
  const uint8x8_t aLo = pixelWeightNeon(sLo, kY), aHi = pixelWeightNeon(sHi, kY);
  uint8_t o0[16], o1[16];
  vst1q_u8(o0, vcombine_u8(mixNeon(aLo, vget_low_u8(vq0), vget_low_u8(vc0)),
                           mixNeon(aHi, vget_high_u8(vq0), vget_high_u8(vc0))));
  vst1q_u8(o1, vcombine_u8(mixNeon(aLo, vget_low_u8(vq1), vget_low_u8(vc1)),
                           mixNeon(aHi, vget_high_u8(vq1), vget_high_u8(vc1))));
  __builtin_memcpy(crow, o0, (size_t)n);
  __builtin_memcpy(crow + cpitch, o1, (size_t)n);
}

}  // namespace

void kvx_hg2_run8Neon(const Hushgrain2Run* r) {
  // The rows of a run as rows of one pitch each.
  const intptr_t cp = r->cy1 - r->cy0, pp = r->py1 - r->py0;
  if (r->cstep == 2)
    run8<k420SP>(r->cy0, r->py0, cp, pp, r->cu, r->cv, r->pu, r->pv, r->kY, r->kC, r->blendY != 0,
                 r->blendC != 0);
  else
    run8<k420P>(r->cy0, r->py0, cp, pp, r->cu, r->cv, r->pu, r->pv, r->kY, r->kC, r->blendY != 0,
                r->blendC != 0);
}

#define KVX_HG2_ROUTINE(name, fam, ty, tuv) \
  KVX_API KvxResult name(Hushgrain2CellBlock* cell) { return processCell<fam, ty, tuv, true>(cell); }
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

KvxResult kvx_hg2_processScalar(Hushgrain2CellBlock* cell) {
  const Hushgrain2* obj = cell->obj;
  const bool ty = obj->toneYOn != 0, tuv = obj->toneUVOn != 0;
  const ImageFormat f = obj->format;
  const int fam = f == KVX_QNL_FORMAT_YUV422_PLANAR ? k422P
                  : f == KVX_QNL_FORMAT_YUV420_PLANAR ? k420P
                                                      : k420SP;
  static KvxResult (*const kForms[3][4])(Hushgrain2CellBlock*) = {
      {processCell<k422P, false, false, false>, processCell<k422P, true, false, false>,
       processCell<k422P, false, true, false>, processCell<k422P, true, true, false>},
      {processCell<k420P, false, false, false>, processCell<k420P, true, false, false>,
       processCell<k420P, false, true, false>, processCell<k420P, true, true, false>},
      {processCell<k420SP, false, false, false>, processCell<k420SP, true, false, false>,
       processCell<k420SP, false, true, false>, processCell<k420SP, true, true, false>},
  };
  return kForms[fam][(ty ? 1 : 0) + (tuv ? 2 : 0)](cell);
}

/*
 * Writes the leading outputs of one row in NEON blocks and returns how many it wrote, so that a
 * scalar loop can finish the row from that index. The entry at the end switches on the plan's
 * kind: byte and 4:2:2 sources are mapped to a loader type for bytesRow, 16-bit sources to a
 * scaling type for wordsRow, and the two Bayer rows pick their greens themselves. The row
 * functions read the plan without changing it and have branches for factors 1 to 4; at larger
 * factors they return 0. Block results must equal the scalar ones bit for bit, or a seam would
 * appear where the two meet.
 */
#include "image/lumashrink_neon.h"

#include "base/neon.h"

namespace {

// ---- loaders: 16 consecutive byte samples starting at column c -------------------------------

template <int BPP, int OFF>
struct LoadBytes;

// The primary template has no body, so a pixel size without a specialisation fails to compile.
// With one byte per pixel there is nothing to separate and OFF is ignored; byteKindRow
// instantiates this one with 0.
template <int OFF>
struct LoadBytes<1, OFF> {
  uint8x16_t operator()(const uint8_t* row, int32_t c) const { return vld1q_u8(row + c); }
};
template <int OFF>
struct LoadBytes<2, OFF> {
  uint8x16_t operator()(const uint8_t* row, int32_t c) const {
    return vld2q_u8(row + 2 * c).val[OFF];
  }
};
// One load takes 48 bytes and splits them by position in the pixel: OFF = 1 at c = 10 yields bytes
// 31, 34, ..., 76.
template <int OFF>
struct LoadBytes<3, OFF> {
  uint8x16_t operator()(const uint8_t* row, int32_t c) const {
    return vld3q_u8(row + 3 * c).val[OFF];
  }
};
template <int OFF>
struct LoadBytes<4, OFF> {
  uint8x16_t operator()(const uint8_t* row, int32_t c) const {
    return vld4q_u8(row + 4 * c).val[OFF];
  }
};

// 4:2:2 orders whose two Y bytes are neighbours (YYUV, YYVU, VUYY, UVYY): eight groups hold
// sixteen pixels; c is even.
template <int OFF0>
struct LoadYuv422Pairs {
  uint8x16_t operator()(const uint8_t* row, int32_t c) const {
    // Byte 2c is the start of a four-byte group only for even c. The load separates the groups by
    // byte position, so the two Y lanes must be zipped to restore column order: both Y of group 0,
    // then both of group 1, and so on.
    const uint8x8x4_t g = vld4_u8(row + 2 * c);
    const uint8x8x2_t z = vzip_u8(g.val[OFF0], g.val[OFF0 + 1]);
    return vcombine_u8(z.val[0], z.val[1]);
  }
};

// ---- lane picks for factors 3 and 4 ----------------------------------------------------------

// Lanes first, first + 3, ... of the 48 samples v0, v1, v2 (first is 0 or 2).
inline uint8x16_t pick3(uint8x16_t v0, uint8x16_t v1, uint8x16_t v2, uint8x8_t idx) {
  // A three-register table holds 24 bytes, so the 48 samples are cut into two halves. As 24 is a
  // multiple of 3, one index vector fits both: 2, 5, ..., 23 picks samples 2 to 23 from lo and 26
  // to 47 from hi.
  uint8x8x3_t lo;
  lo.val[0] = vget_low_u8(v0);
  lo.val[1] = vget_high_u8(v0);
  lo.val[2] = vget_low_u8(v1);
  uint8x8x3_t hi;
  hi.val[0] = vget_high_u8(v1);
  hi.val[1] = vget_low_u8(v2);
  hi.val[2] = vget_high_u8(v2);
  return vcombine_u8(vtbl3_u8(lo, idx), vtbl3_u8(hi, idx));
}

// Lanes first, first + 4, ... of the 64 samples v0 .. v3.
inline uint8x16_t pick4(uint8x16_t v0, uint8x16_t v1, uint8x16_t v2, uint8x16_t v3,
                        uint8x8_t idx) {
  // Halves of 32 samples can share one index vector because 32 is a multiple of 4. The largest
  // index in use, 2 + 7 * 4 = 30, stays inside the table; past its end vtbl4_u8 would return 0.
  uint8x8x4_t lo;
  lo.val[0] = vget_low_u8(v0);
  lo.val[1] = vget_high_u8(v0);
  lo.val[2] = vget_low_u8(v1);
  lo.val[3] = vget_high_u8(v1);
  uint8x8x4_t hi;
  hi.val[0] = vget_low_u8(v2);
  hi.val[1] = vget_high_u8(v2);
  hi.val[2] = vget_low_u8(v3);
  hi.val[3] = vget_high_u8(v3);
  return vcombine_u8(vtbl4_u8(lo, idx), vtbl4_u8(hi, idx));
}

// Table indices for pick3 and pick4: first + k * step for k = 0 to 7.
inline uint8x8_t indexRamp(uint8_t first, uint8_t step) {
  const uint8_t v[8] = {first,
                        static_cast<uint8_t>(first + step),
                        static_cast<uint8_t>(first + 2 * step),
                        static_cast<uint8_t>(first + 3 * step),
                        static_cast<uint8_t>(first + 4 * step),
                        static_cast<uint8_t>(first + 5 * step),
                        static_cast<uint8_t>(first + 6 * step),
                        static_cast<uint8_t>(first + 7 * step)};
  return vld1_u8(v);
}

// (a + b + c + d) >> 2 of byte lanes, summed in 16 bits.
inline uint8x16_t mean4(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  // Four bytes add up to 1020 at most, so 16 bits suffice and the result fits a byte. Chained
  // halving adds would truncate twice: 0, 1, 1, 2 sum to 4 and give 1 here, but (0 + 1) / 2 = 0
  // and (1 + 2) / 2 = 1 would average to 0.
  const uint16x8_t lo = vaddq_u16(vaddl_u8(vget_low_u8(a), vget_low_u8(b)),
                                  vaddl_u8(vget_low_u8(c), vget_low_u8(d)));
  const uint16x8_t hi = vaddq_u16(vaddl_u8(vget_high_u8(a), vget_high_u8(b)),
                                  vaddl_u8(vget_high_u8(c), vget_high_u8(d)));
  return vcombine_u8(vshrn_n_u16(lo, 2), vshrn_n_u16(hi, 2));
}

// Lanes of byte vectors alternating from `even` and `odd` sources: all-ones in the lanes that
// take the first argument of vbslq_u8.
inline uint8x16_t alternateMask16(int32_t firstLaneSelected) {
  // On a little-endian target the low byte of each 0x00FF word is the even lane, so lanes 0, 2, 4,
  // ... are all-ones. A zero argument inverts this and selects the odd lanes.
  const uint8x16_t even = vreinterpretq_u8_u16(vdupq_n_u16(0x00FF));
  return firstLaneSelected ? even : vmvnq_u8(even);
}

// ---- byte samples, common rule -------------------------------------------------------------

template <class Load>
int32_t bytesRow(const LumaShrinkPlan* p, int32_t y, uint8_t* out, Load ld) {
  // Columns handed to ld count pixels; the loader applies the byte stride. A block runs only if
  // its 16 outputs fit in w, so up to 15 outputs are left over for the scalar code.
  const LumaShrinkRows rows(p, y);
  const int32_t s = rows.s, w = rows.w, left = rows.left;
  const uint8_t* a = rows.row(0);
  int32_t x = 0;
  if (s == 1) {
    for (; x + 16 <= w; x += 16) vst1q_u8(out + x, ld(a, left + x));
  } else if (s == 2) {
    const uint8_t* b = rows.row(1);
    for (; x + 16 <= w; x += 16) {
      const int32_t c0 = left + 2 * x;
      // Two loads cover 32 columns. The even lanes of the upper row are c0, c0 + 2, ..., and the
      // odd lanes of the lower row are their diagonal neighbours c0 + 1, c0 + 3, .... The halving
      // add keeps the carry and truncates: 255 and 254 give 254.
      const uint8x16_t e = vuzpq_u8(ld(a, c0), ld(a, c0 + 16)).val[0];
      const uint8x16_t o = vuzpq_u8(ld(b, c0), ld(b, c0 + 16)).val[1];
      vst1q_u8(out + x, vhaddq_u8(e, o));
    }
  } else if (s == 3 && !p->topLeftOnly3) {
    // With topLeftOnly3 set, neither this branch nor the one for factor 4 runs and x stays 0,
    // which leaves the row to the scalar code and its top-left rule.
    const uint8_t* c = rows.row(2);
    const uint8x8_t i0 = indexRamp(0, 3);
    const uint8x8_t i2 = indexRamp(2, 3);
    for (; x + 16 <= w; x += 16) {
      const int32_t c0 = left + 3 * x;
      const uint8x16_t a0 = ld(a, c0), a1 = ld(a, c0 + 16), a2 = ld(a, c0 + 32);
      const uint8x16_t c0v = ld(c, c0), c1 = ld(c, c0 + 16), c2 = ld(c, c0 + 32);
      vst1q_u8(out + x, mean4(pick3(a0, a1, a2, i0), pick3(a0, a1, a2, i2),
                              pick3(c0v, c1, c2, i0), pick3(c0v, c1, c2, i2)));
    }
  } else if (s == 4 && !p->topLeftOnly3) {
    const uint8_t* c = rows.row(2);
    const uint8x8_t i0 = indexRamp(0, 4);
    const uint8x8_t i2 = indexRamp(2, 4);
    for (; x + 16 <= w; x += 16) {
      const int32_t c0 = left + 4 * x;
      const uint8x16_t a0 = ld(a, c0), a1 = ld(a, c0 + 16), a2 = ld(a, c0 + 32),
                       a3 = ld(a, c0 + 48);
      const uint8x16_t c0v = ld(c, c0), c1 = ld(c, c0 + 16), c2 = ld(c, c0 + 32),
                       c3 = ld(c, c0 + 48);
      vst1q_u8(out + x, mean4(pick4(a0, a1, a2, a3, i0), pick4(a0, a1, a2, a3, i2),
                              pick4(c0v, c1, c2, c3, i0), pick4(c0v, c1, c2, c3, i2)));
    }
  }
  return x;
}

// ---- 16-bit samples, common rule -----------------------------------------------------------

inline const uint16_t* words(const uint8_t* row, int32_t c) {
  // Widening c before doubling it keeps the byte offset from overflowing 32 bits.
  return reinterpret_cast<const uint16_t*>(row + 2 * static_cast<intptr_t>(c));
}

// Sum of four word lanes, in 32 bits, shifted right by N and narrowed to 16 bits.
template <int N>
inline uint16x8_t sum4Shift(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d) {
  // Four words can reach 262140, hence the 32-bit lanes. Narrowing keeps the low 16 bits, so N
  // must be at least 2 for full-range input: 262140 >> 2 is 65535.
  const uint32x4_t lo = vaddq_u32(vaddl_u16(vget_low_u16(a), vget_low_u16(b)),
                                  vaddl_u16(vget_low_u16(c), vget_low_u16(d)));
  const uint32x4_t hi = vaddq_u32(vaddl_u16(vget_high_u16(a), vget_high_u16(b)),
                                  vaddl_u16(vget_high_u16(c), vget_high_u16(d)));
  return vcombine_u16(vshrn_n_u32(lo, N), vshrn_n_u32(hi, N));
}

// A scaling type gives wordsRow a sample step, which extracts the value from the raw word, and
// one, two and four, which average and reduce to a byte. For four, the mean and the dropped low
// byte merge into one shift of 2 + 8 bits: four words of 0x8000 give 131072 >> 10 = 128.
struct Uint16Vec {
  uint16x8_t sample(uint16x8_t v) const { return v; }
  uint8x8_t one(uint16x8_t v) const { return vshrn_n_u16(v, 8); }
  uint8x8_t two(uint16x8_t a, uint16x8_t b) const { return vshrn_n_u16(vhaddq_u16(a, b), 8); }
  uint8x8_t four(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d) const {
    return vmovn_u16(sum4Shift<10>(a, b, c, d));
  }
};

// Widening 6 bits to 8 multiplies by 4, which partly cancels the division by the sample count, so
// pairs are doubled and fours merely added. No fraction is lost: greens 10 and 11 give 42, where
// truncating the mean first would give 40. The largest output is 252.
struct Rgb565Vec {
  uint16x8_t sample(uint16x8_t v) const { return vandq_u16(vshrq_n_u16(v, 5), vdupq_n_u16(63)); }
  uint8x8_t one(uint16x8_t g) const { return vmovn_u16(vshlq_n_u16(g, 2)); }
  uint8x8_t two(uint16x8_t a, uint16x8_t b) const {
    return vmovn_u16(vshlq_n_u16(vaddq_u16(a, b), 1));
  }
  uint8x8_t four(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d) const {
    return vmovn_u16(vaddq_u16(vaddq_u16(a, b), vaddq_u16(c, d)));
  }
};

struct Yuv10Vec {
  // (m + 2) >> 2 below 1022, else 255; m + 2 may wrap above 65533, where the lane is masked.
  static uint8x8_t round(uint16x8_t m) {
    // The limit is 1022 because (1022 + 2) >> 2 is 256, which the narrowing would cut to 0 instead
    // of saturating; 1021 still gives 255.
    const uint16x8_t inRange = vcltq_u16(m, vdupq_n_u16(1022));
    const uint16x8_t r = vshrq_n_u16(vaddq_u16(m, vdupq_n_u16(2)), 2);
    return vmovn_u16(vbslq_u16(inRange, r, vdupq_n_u16(255)));
  }
  uint16x8_t sample(uint16x8_t v) const { return v; }
  uint8x8_t one(uint16x8_t v) const { return round(v); }
  uint8x8_t two(uint16x8_t a, uint16x8_t b) const { return round(vhaddq_u16(a, b)); }
  uint8x8_t four(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d) const {
    return round(sum4Shift<2>(a, b, c, d));
  }
};

template <class Scale>
int32_t wordsRow(const LumaShrinkPlan* p, int32_t y, uint8_t* out, Scale f) {
  // Eight words fill a register, so blocks have 8 outputs. For factors 2 to 4 the structured loads
  // split columns by their position in the sampling block: val[k] holds column c0 + k of eight
  // neighbouring blocks, and no table lookup is needed.
  const LumaShrinkRows rows(p, y);
  const int32_t s = rows.s, w = rows.w, left = rows.left;
  const uint8_t* a = rows.row(0);
  int32_t x = 0;
  if (s == 1) {
    for (; x + 8 <= w; x += 8) vst1_u8(out + x, f.one(f.sample(vld1q_u16(words(a, left + x)))));
  } else if (s == 2) {
    const uint8_t* b = rows.row(1);
    for (; x + 8 <= w; x += 8) {
      const int32_t c0 = left + 2 * x;
      const uint16x8_t e = f.sample(vld2q_u16(words(a, c0)).val[0]);
      const uint16x8_t o = f.sample(vld2q_u16(words(b, c0)).val[1]);
      vst1_u8(out + x, f.two(e, o));
    }
  } else if (s == 3) {
    const uint8_t* c = rows.row(2);
    for (; x + 8 <= w; x += 8) {
      const int32_t c0 = left + 3 * x;
      const uint16x8x3_t u = vld3q_u16(words(a, c0));
      const uint16x8x3_t v = vld3q_u16(words(c, c0));
      vst1_u8(out + x, f.four(f.sample(u.val[0]), f.sample(u.val[2]), f.sample(v.val[0]),
                              f.sample(v.val[2])));
    }
  } else if (s == 4) {
    const uint8_t* c = rows.row(2);
    for (; x + 8 <= w; x += 8) {
      const int32_t c0 = left + 4 * x;
      // Lanes 1 and 3 go unused but still belong to the sampled blocks, so the load ends at column
      // c0 + 31, inside the rectangle.
      const uint16x8x4_t u = vld4q_u16(words(a, c0));
      const uint16x8x4_t v = vld4q_u16(words(c, c0));
      vst1_u8(out + x, f.four(f.sample(u.val[0]), f.sample(u.val[2]), f.sample(v.val[0]),
                              f.sample(v.val[2])));
    }
  }
  return x;
}

// ---- Bayer greens ----------------------------------------------------------------------------

inline int32_t greenOffset(int32_t parity, int32_t c, int32_t r) { return (parity ^ c ^ r) & 1; }

// The green offset g is 0 when the pixel at (left, r0) is green and 1 when its right neighbour is.
// It decides which deinterleaved lanes hold greens, so red and blue do not enter the result.
int32_t bayer8Row(const LumaShrinkPlan* p, int32_t y, uint8_t* out) {
  const LumaShrinkRows rows(p, y);
  const int32_t s = rows.s, w = rows.w, left = rows.left, r0 = rows.r0;
  const int32_t par = p->parity;
  const uint8_t* a = rows.row(0);
  // Every block starts at an even offset from `left`, so a row's green offset is fixed.
  const int32_t g = greenOffset(par, left, r0);
  int32_t x = 0;
  if (s == 1) {
    for (; x + 32 <= w; x += 32) {
      // One green serves both columns of a pair: with g = 1, outputs 0 to 3 read columns 1, 1, 3,
      // 3 counted from left. Zipping the green lane with itself doubles each value. The last green
      // of a block is at most 31 columns from its start, so the scalar clamp at the right edge is
      // not needed here.
      const uint8x16x2_t v = vld2q_u8(a + left + x);
      const uint8x16_t gr = g ? v.val[1] : v.val[0];
      const uint8x16x2_t z = vzipq_u8(gr, gr);
      vst1q_u8(out + x, z.val[0]);
      vst1q_u8(out + x + 16, z.val[1]);
    }
  } else if (s == 2) {
    const uint8_t* b = rows.row(1);
    for (; x + 16 <= w; x += 16) {
      const int32_t c0 = left + 2 * x;
      const uint8x16x2_t u = vld2q_u8(a + c0);
      const uint8x16x2_t v = vld2q_u8(b + c0);
      // The two greens of a 2 x 2 cell lie on a diagonal. With g = 1 they are the upper right and
      // lower left pixels, otherwise the upper left and lower right.
      vst1q_u8(out + x, g ? vhaddq_u8(u.val[1], v.val[0]) : vhaddq_u8(u.val[0], v.val[1]));
    }
  } else if (s == 3) {
    // Blocks alternate between a green and a non-green top-left pixel.
    const uint8_t* b = rows.row(1);
    const uint8_t* c = rows.row(2);
    // Each output moves c0 by 3, so its parity flips from lane to lane. With g = 0 the even lanes
    // have a green top-left and take the corners, the odd lanes take the edge midpoints; g = 1
    // swaps them. Sixteen outputs keep this phase, so one mask serves the row.
    const uint8x16_t corners = alternateMask16(g == 0);
    for (; x + 16 <= w; x += 16) {
      const int32_t c0 = left + 3 * x;
      const uint8x16x3_t u = vld3q_u8(a + c0);
      const uint8x16x3_t v = vld3q_u8(b + c0);
      const uint8x16x3_t t = vld3q_u8(c + c0);
      // Both patterns are computed for all lanes; where one falls on red or blue sites, the select
      // discards it.
      const uint8x16_t corner = mean4(u.val[0], u.val[2], t.val[0], t.val[2]);
      const uint8x16_t edge = mean4(u.val[1], v.val[0], v.val[2], t.val[1]);
      vst1q_u8(out + x, vbslq_u8(corners, corner, edge));
    }
  } else if (s == 4) {
    const uint8_t* c = rows.row(2);
    // Rows advance by 4 per output row, so p->top has the same parity as r0. With g0 = 1, columns
    // 1 and 3 of the block's rows 0 and 2 are green, otherwise columns 0 and 2.
    const int32_t g0 = greenOffset(par, left, p->top);
    for (; x + 16 <= w; x += 16) {
      const int32_t c0 = left + 4 * x;
      const uint8x16x4_t u = vld4q_u8(a + c0);
      const uint8x16x4_t t = vld4q_u8(c + c0);
      vst1q_u8(out + x, g0 ? mean4(u.val[1], u.val[3], t.val[1], t.val[3])
                           : mean4(u.val[0], u.val[2], t.val[0], t.val[2]));
    }
  }
  return x;
}

// Four word lanes summed in 32 bits, shifted right by `shift` (negative counts shift right) and
// cut to their low 8 bits.
inline uint8x8_t sum4ShiftLow8(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d,
                               int32x4_t shift) {
  // The count is known only at run time while vshrn_n_u32 needs a constant, hence vshlq_u32. High
  // bits are dropped without saturation, as the scalar cast to uint8_t does.
  const uint32x4_t lo = vaddq_u32(vaddl_u16(vget_low_u16(a), vget_low_u16(b)),
                                  vaddl_u16(vget_low_u16(c), vget_low_u16(d)));
  const uint32x4_t hi = vaddq_u32(vaddl_u16(vget_high_u16(a), vget_high_u16(b)),
                                  vaddl_u16(vget_high_u16(c), vget_high_u16(d)));
  return vmovn_u16(
      vcombine_u16(vmovn_u32(vshlq_u32(lo, shift)), vmovn_u32(vshlq_u32(hi, shift))));
}

int32_t bayer16Row(const LumaShrinkPlan* p, int32_t y, uint8_t* out) {
  const LumaShrinkRows rows(p, y);
  const int32_t s = rows.s, w = rows.w, left = rows.left, r0 = rows.r0;
  const int32_t par = p->parity;
  const uint8_t* a = rows.row(0);
  const int32_t g = greenOffset(par, left, r0);
  const int16x8_t shift = vdupq_n_s16(static_cast<int16_t>(-p->shift));
  // Truncating right shifts add up, so merging them changes nothing: with p->shift = 2, a sum of
  // 4024 gives 4024 >> 4 = 251, the same as (4024 >> 2) >> 2.
  const int32x4_t shift4 = vdupq_n_s32(-2 - p->shift);  // the mean of four, then the shift
  int32_t x = 0;
  if (s == 1) {
    for (; x + 16 <= w; x += 16) {
      const uint16x8x2_t v = vld2q_u16(words(a, left + x));
      // The shift must precede the narrowing, or the bits meant for the output byte would be lost:
      // 1000 with a shift of 2 gives 250.
      const uint8x8_t gr = vmovn_u16(vshlq_u16(g ? v.val[1] : v.val[0], shift));
      const uint8x8x2_t z = vzip_u8(gr, gr);
      vst1q_u8(out + x, vcombine_u8(z.val[0], z.val[1]));
    }
  } else if (s == 2) {
    const uint8_t* b = rows.row(1);
    for (; x + 8 <= w; x += 8) {
      const int32_t c0 = left + 2 * x;
      const uint16x8x2_t u = vld2q_u16(words(a, c0));
      const uint16x8x2_t v = vld2q_u16(words(b, c0));
      const uint16x8_t m = g ? vhaddq_u16(u.val[1], v.val[0]) : vhaddq_u16(u.val[0], v.val[1]);
      vst1_u8(out + x, vmovn_u16(vshlq_u16(m, shift)));
    }
  } else if (s == 3) {
    const uint8_t* b = rows.row(1);
    const uint8_t* c = rows.row(2);
    // Half of the mask is enough for 8 outputs, and as 8 is even the phase again holds from block
    // to block. The select works on bytes, after both sums are narrowed.
    const uint8x8_t corners = vget_low_u8(alternateMask16(g == 0));
    for (; x + 8 <= w; x += 8) {
      const int32_t c0 = left + 3 * x;
      const uint16x8x3_t u = vld3q_u16(words(a, c0));
      const uint16x8x3_t v = vld3q_u16(words(b, c0));
      const uint16x8x3_t t = vld3q_u16(words(c, c0));
      const uint8x8_t corner = sum4ShiftLow8(u.val[0], u.val[2], t.val[0], t.val[2], shift4);
      const uint8x8_t edge = sum4ShiftLow8(u.val[1], v.val[0], v.val[2], t.val[1], shift4);
      vst1_u8(out + x, vbsl_u8(corners, corner, edge));
    }
  } else if (s == 4) {
    const uint8_t* c = rows.row(2);
    const int32_t g0 = greenOffset(par, left, p->top);
    for (; x + 8 <= w; x += 8) {
      const int32_t c0 = left + 4 * x;
      const uint16x8x4_t u = vld4q_u16(words(a, c0));
      const uint16x8x4_t t = vld4q_u16(words(c, c0));
      vst1_u8(out + x, g0 ? sum4ShiftLow8(u.val[1], u.val[3], t.val[1], t.val[3], shift4)
                          : sum4ShiftLow8(u.val[0], u.val[2], t.val[0], t.val[2], shift4));
    }
  }
  return x;
}

int32_t byteKindRow(const LumaShrinkPlan* p, int32_t y, uint8_t* out) {
  // With off0 below 4 the key is unique for each pixel size and offset: 14 is byte 2 of a
  // three-byte pixel. This turns run-time values into template arguments; a pair without a case
  // returns 0 and the scalar code takes the row.
  switch (p->bpp * 4 + p->off0) {
    case 4: return bytesRow(p, y, out, LoadBytes<1, 0>{});
    case 8: return bytesRow(p, y, out, LoadBytes<2, 0>{});
    case 9: return bytesRow(p, y, out, LoadBytes<2, 1>{});
    case 12: return bytesRow(p, y, out, LoadBytes<3, 0>{});
    case 13: return bytesRow(p, y, out, LoadBytes<3, 1>{});
    case 14: return bytesRow(p, y, out, LoadBytes<3, 2>{});
    case 16: return bytesRow(p, y, out, LoadBytes<4, 0>{});
    case 17: return bytesRow(p, y, out, LoadBytes<4, 1>{});
    case 18: return bytesRow(p, y, out, LoadBytes<4, 2>{});
    case 19: return bytesRow(p, y, out, LoadBytes<4, 3>{});
    default: return 0;
  }
}

int32_t yuv422Row(const LumaShrinkPlan* p, int32_t y, uint8_t* out) {
  // Y bytes two apart (YUYV, YVYU, VYUY, UYVY): pixel c's Y is byte 2c + off0.
  if (p->off1 == p->off0 + 2) {
    if (p->off0 == 0) return bytesRow(p, y, out, LoadBytes<2, 0>{});
    if (p->off0 == 1) return bytesRow(p, y, out, LoadBytes<2, 1>{});
  } else if (p->off1 == p->off0 + 1) {
    // Neighbouring Y bytes start at byte 0 or byte 2 of the group; other layouts fall through to
    // 0.
    if (p->off0 == 0) return bytesRow(p, y, out, LoadYuv422Pairs<0>{});
    if (p->off0 == 2) return bytesRow(p, y, out, LoadYuv422Pairs<2>{});
  }
  return 0;
}

}  // namespace

// A return of 0 is not an error: it means that nothing was written and the scalar code must start
// at output 0.
int32_t kvx_qnl_LumaShrink_rowVector(const LumaShrinkPlan* p, int32_t y, uint8_t* out) {
  switch (p->kind) {
    case KVX_QNL_LUMA_BYTES: return byteKindRow(p, y, out);
    // The pair loader needs even columns. Blocks start at left + s * x with x a multiple of 16,
    // which is even only if left is, so rows with an odd left are left to the scalar code.
    case KVX_QNL_LUMA_YUV422: return (p->left & 1) ? 0 : yuv422Row(p, y, out);
    case KVX_QNL_LUMA_UINT16: return wordsRow(p, y, out, Uint16Vec{});
    case KVX_QNL_LUMA_RGB565: return wordsRow(p, y, out, Rgb565Vec{});
    case KVX_QNL_LUMA_YUV10: return wordsRow(p, y, out, Yuv10Vec{});
    case KVX_QNL_LUMA_BAYER8: return bayer8Row(p, y, out);
    case KVX_QNL_LUMA_BAYER16: return bayer16Row(p, y, out);
    default: return 0;  // 10-bit packed mosaics: scalar only
  }
}

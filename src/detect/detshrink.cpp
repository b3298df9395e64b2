/*
 * Shrinks 8-bit luma for the motion detector in two ways. The first reduces by an integer ratio:
 * above 1, an output pixel is the rounded mean of four samples of its cell, and a ratio may be
 * split into small factors run in turn through stage images. Such a pass checks and sizes dst in
 * prepare, then clips and reduces bands of rows on the calling thread, forked tasks or a Pel. The
 * second halves an image with a 4 x 4 window, into a dst that already has memory. The multistage
 * flag is set before init, which lays out the factors and stages shrink reads.
 */
#include "detect/detshrink.h"

#include "base/neon.h"
#include "base/pelkernel.h"
#include "image/lumashrink.h"

namespace {

// Must stay ascending, because the search keeps the last entry that fits. From 2 on, factorize
// splits these into factors of 2 and 3, which rowNeon handles.
const int32_t kRecommended[] = {1, 2, 3, 4, 6, 8, 9, 12, 16};
const int32_t kBands = 8;

// Formats whose plane 0 holds the 8-bit luma the band kernels read.
bool hasByteLuma(ImageFormat f) {
  // The range test relies on the order of the format constants: a format inserted between these
  // two would be accepted as having byte luma.
  return f == KVX_QNL_FORMAT_UINT8 ||
         (f >= KVX_QNL_FORMAT_YUV422_PLANAR && f <= KVX_QNL_FORMAT_YVU420_SEMIPLANAR) ||
         f == KVX_QNL_FORMAT_YUV444_PLANAR;
}

// The rows and columns one band writes, already clipped; origin = the rectangle's cell grid.
struct BandPlan {
  int32_t x0, x1, y0, y1;  // output cells, source coordinates / ratio
  int32_t ox, oy;          // output cell of dst column and row 0
};

// Turns a band in source pixels into output cells by dividing its edges, so a band edge inside a
// cell rounds down to that cell. Clipping may leave x0 >= x1 or y0 >= y1, which runBand treats as
// nothing to do.
BandPlan planBand(const Image* dst, const Image* src, const Rectangle* band, int32_t ratio,
                  int32_t ox, int32_t oy) {
  BandPlan p;
  p.ox = ox;
  p.oy = oy;
  p.x0 = band->left / ratio;
  p.x1 = band->right / ratio;
  p.y0 = band->top / ratio;
  p.y1 = band->bottom / ratio;
  // Every sample of a cell lies inside the source, every output inside dst.
  if (p.x0 < 0) p.x0 = 0;
  if (p.y0 < 0) p.y0 = 0;
  if (p.x0 < ox) p.x0 = ox;
  if (p.y0 < oy) p.y0 = oy;
  // The division drops a partial cell at the right edge: a width of 10 at ratio 4 gives cells 0
  // and 1, and columns 8 and 9 are not used.
  if (p.x1 > src->width / ratio) p.x1 = src->width / ratio;
  if (p.y1 > src->height / ratio) p.y1 = src->height / ratio;
  if (p.x1 > ox + dst->width) p.x1 = ox + dst->width;
  if (p.y1 > oy + dst->height) p.y1 = oy + dst->height;
  return p;
}

struct Taps {
  int32_t a, b;  // column (and row) offsets of the two samples in a cell
};

// Both offsets stay below r, so the samples never leave their cell. Ratio 3 needs its own case,
// since the general rule would give 0 and 1 instead of the two outer columns; ratio 8 gives 2 and
// 6. rowNeon hard-codes the offsets for 2, 3 and 4, so a change here must be made there too.
Taps tapsOf(int32_t r) {
  if (r == 2) return {0, 1};
  if (r == 3) return {0, 2};
  if (r == 4) return {1, 3};
  return {r / 4, r / 4 + r / 2};
}

// Outputs x0 .. x1-1 of one row from the two source rows holding the taps.
void rowScalar(uint8_t* out, const uint8_t* ra, const uint8_t* rb, int32_t x0, int32_t x1,
               int32_t r, Taps t) {
  for (int32_t x = x0; x < x1; ++x) {
    int32_t c = x * r;
    // Adding 2 before the shift rounds to nearest, as vrshrn does in rowNeon, so both paths give
    // the same bytes: samples 10, 10, 11, 11 sum to 42 and give 11.
    uint32_t sum = (uint32_t)ra[c + t.a] + ra[c + t.b] + rb[c + t.a] + rb[c + t.b];
    *out++ = (uint8_t)((sum + 2) >> 2);
  }
}

// The same with NEON for ratios 2, 3 and 4; returns the first column left to the scalar tail.
int32_t rowNeon(uint8_t* out, const uint8_t* ra, const uint8_t* rb, int32_t x0, int32_t x1,
                int32_t r) {
  // For other ratios no branch below runs and x0 is returned, which leaves the whole row to
  // rowScalar.
  int32_t x = x0;
  if (r == 2) {
    for (; x + 16 <= x1; x += 16, out += 16) {
      // The pairwise add sums bytes 2x and 2x + 1, the two taps of a cell at ratio 2, and the
      // accumulating add below brings in the same pair from the second row.
      uint16x8_t lo = vpaddlq_u8(vld1q_u8(ra + 2 * x));
      uint16x8_t hi = vpaddlq_u8(vld1q_u8(ra + 2 * x + 16));
      lo = vpadalq_u8(lo, vld1q_u8(rb + 2 * x));
      hi = vpadalq_u8(hi, vld1q_u8(rb + 2 * x + 16));
      vst1q_u8(out, vcombine_u8(vrshrn_n_u16(lo, 2), vrshrn_n_u16(hi, 2)));
    }
  } else if (r == 3) {
    for (; x + 8 <= x1; x += 8, out += 8) {
      // The three-way load separates columns by their place in the cell; lanes 0 and 2 are the
      // taps and lane 1 is ignored. Eight cells read 24 bytes, which x + 8 <= x1 keeps inside the
      // clipped source.
      uint8x8x3_t a = vld3_u8(ra + 3 * x);
      uint8x8x3_t b = vld3_u8(rb + 3 * x);
      uint16x8_t s = vaddl_u8(a.val[0], a.val[2]);
      s = vaddw_u8(vaddw_u8(s, b.val[0]), b.val[2]);
      vst1_u8(out, vrshrn_n_u16(s, 2));
    }
  } else if (r == 4) {
    for (; x + 8 <= x1; x += 8, out += 8) {
      uint8x8x4_t a = vld4_u8(ra + 4 * x);
      uint8x8x4_t b = vld4_u8(rb + 4 * x);
      uint16x8_t s = vaddl_u8(a.val[1], a.val[3]);
      s = vaddw_u8(vaddw_u8(s, b.val[1]), b.val[3]);
      vst1_u8(out, vrshrn_n_u16(s, 2));
    }
  }
  return x;
}

// Reduces one band. ox and oy are the cell of the whole rectangle's corner, not of the band's, so
// that separate bands land on their own rows of dst and can be written in parallel.
void runBand(Image* dst, const Image* src, const Rectangle* band, int32_t ratio, int32_t ox,
             int32_t oy, bool neon) {
  BandPlan p = planBand(dst, src, band, ratio, ox, oy);
  if (p.x0 >= p.x1) return;
  Taps t = tapsOf(ratio);
  for (int32_t y = p.y0; y < p.y1; ++y) {
    // Widening to intptr_t before multiplying by the pitch keeps the byte offset from overflowing
    // 32 bits on large images. The same tap offsets serve for rows and columns.
    const uint8_t* ra = src->p0 + (intptr_t)(y * ratio + t.a) * src->pitch0;
    const uint8_t* rb = src->p0 + (intptr_t)(y * ratio + t.b) * src->pitch0;
    uint8_t* out = dst->p0 + (intptr_t)(y - p.oy) * dst->pitch0 + (p.x0 - p.ox);
    int32_t x = neon ? rowNeon(out, ra, rb, p.x0, p.x1, ratio) : p.x0;
    // rowNeon advances its own copy of out, so the tail's position is found again from the number
    // of columns done.
    rowScalar(out + (x - p.x0), ra, rb, x, p.x1, ratio, t);
  }
}

// Band i of n of rect: its rows rounded down to multiples of the ratio, the last to the end.
Rectangle bandRect(const Rectangle* rect, int32_t ratio, int32_t i, int32_t n) {
  // The products are 64-bit so that i * h cannot overflow. With h = 100, ratio 3 and 4 bands the
  // cuts fall at 0, 24, 48, 75 and 100: a band's end is computed just like the next one's start,
  // so no cell is skipped or written twice. When there are more bands than rows of cells some
  // bands come out empty.
  int64_t h = (int64_t)rect->bottom - rect->top;
  int32_t start = (int32_t)((i * h) / n);
  start -= start % ratio;
  int32_t end = (int32_t)(h);
  if (i + 1 < n) {
    end = (int32_t)(((i + 1) * h) / n);
    end -= end % ratio;
  }
  Rectangle b = {rect->left, rect->top + start, rect->right, rect->top + end};
  return b;
}

// Checks the arguments of a ratio >= 2 reduction and gives dst its size; rect null = all.
KvxResult prepare(Image* dst, const Image* src, int32_t ratio, const Rectangle* rect,
                  Rectangle* whole) {
  if (dst == nullptr || src == nullptr || ratio < 1 || dst == src) return KVX_QNL_ERROR_ARGUMENT;
  if (src->p0 == nullptr || !hasByteLuma(src->format)) return KVX_QNL_ERROR_ARGUMENT;
  Rectangle r = rect != nullptr ? *rect : Rectangle{0, 0, src->width, src->height};
  if (r.left < 0 || r.top < 0 || r.right > src->width || r.bottom > src->height ||
      r.left > r.right || r.top > r.bottom)
    return KVX_QNL_ERROR_ARGUMENT;
  // The size is a difference of cell indices, not the width divided by the ratio: left 3 and right
  // 10 at ratio 4 give 2 - 0 = 2 columns, where 7 / 4 would give 1. It has to match the cells
  // planBand computes.
  int32_t w = r.right / ratio - r.left / ratio, h = r.bottom / ratio - r.top / ratio;
  if (dst->format != KVX_QNL_FORMAT_UINT8 || dst->width != w || dst->height != h ||
      dst->p0 == nullptr) {
    // A dst that already has the right size and format is reused as it is. Otherwise it must be
    // initialised anew, which is refused for an image marked external.
    if (dst->external) return KVX_QNL_ERROR_ARGUMENT;
    KvxResult res = kvx_qnl_Image_init(dst, w, h, nullptr, KVX_QNL_FORMAT_UINT8);
    if (res != KVX_QNL_OK) return res;
    // A null plane counts as a failed allocation only if the image has an area; an empty result
    // passes and the bands then write nothing.
    if (dst->p0 == nullptr && w > 0 && h > 0) return KVX_QNL_ERROR_MEMORY;
  }
  *whole = r;
  return KVX_QNL_OK;
}

struct BandArgs {
  Image* dst;
  const Image* src;
  Rectangle rect;  // the whole rectangle; each item takes its band
  int32_t ratio;
  int32_t bands;
};

// All items share one BandArgs and find their own rows from the index i, so the arguments must
// stay unchanged while items run.
uint32_t bandItem(BandArgs* a, int32_t i, PelContext*) {
  Rectangle b = bandRect(&a->rect, a->ratio, i, a->bands);
  runBand(a->dst, a->src, &b, a->ratio, a->rect.left / a->ratio, a->rect.top / a->ratio, true);
  return 0;
}
KVX_PEL_ITEMS_KERNEL_OR(kBandKernel, BandArgs, bandItem);

// Unlike BandArgs this carries a band already cut out, plus the origin of the whole rectangle,
// which could not be recovered from the band alone.
struct ForkArgs {
  Image* dst;
  const Image* src;
  Rectangle band;
  int32_t ratio;
  int32_t ox, oy;
};

uint32_t forkBand(void* data) {
  ForkArgs* a = static_cast<ForkArgs*>(data);
  runBand(a->dst, a->src, &a->band, a->ratio, a->ox, a->oy, true);
  return 0;
}

bool byteImage(const Image* im) {
  return im != nullptr && im->p0 != nullptr && hasByteLuma(im->format);
}

// Here rect is in output pixels and indexes dst directly, unlike the ratio reduction, whose rect
// is in source pixels. dst must already be allocated, and its pixels outside the clipped rectangle
// keep their old values. An empty range still returns KVX_QNL_OK.
KvxResult shrink2(Image* dst, const Image* src, const Rectangle* rect, int32_t simple) {
  if (rect == nullptr || !byteImage(src) || dst == nullptr || dst->p0 == nullptr ||
      dst->format != KVX_QNL_FORMAT_UINT8)
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t x0 = rect->left < 0 ? 0 : rect->left, y0 = rect->top < 0 ? 0 : rect->top;
  int32_t x1 = rect->right, y1 = rect->bottom;
  // Source columns and rows 2X .. 2X + 3 stay inside the source.
  int32_t mw = (src->width - 2) >> 1, mh = (src->height - 2) >> 1;
  // For a source 10 wide the limit is 4: the last output, 3, reads columns 6 to 9. The halved
  // image therefore has one column less to fill than width / 2.
  if (x1 > mw) x1 = mw;
  if (y1 > mh) y1 = mh;
  if (x1 > dst->width) x1 = dst->width;
  if (y1 > dst->height) y1 = dst->height;
  // rect->left is passed unclipped because it fixes which columns count as odd; using x0 instead
  // would swap the two tap patterns whenever an odd negative left edge is clipped.
  for (int32_t y = y0; y < y1; ++y)
    kvx_detshrink_row2Neon(dst->p0 + (intptr_t)y * dst->pitch0,
                       src->p0 + (intptr_t)(2 * y) * src->pitch0, src->pitch0, x0, x1,
                       rect->left, simple);
  return KVX_QNL_OK;
}

}  // namespace

// Makes no argument checks. The rectangle is its own origin, so its first cell goes to row 0,
// column 0 of dst.
void kvx_detshrink_bandScalar(Image* dst, const Image* src, const Rectangle* rect, int32_t ratio) {
  runBand(dst, src, rect, ratio, rect->left / ratio, rect->top / ratio, false);
}

void kvx_detshrink_bandNeon(Image* dst, const Image* src, const Rectangle* rect, int32_t ratio) {
  runBand(dst, src, rect, ratio, rect->left / ratio, rect->top / ratio, true);
}

namespace {

// Eight outputs from x by the rule of kvx_detshrink_row2, the source columns de-interleaved:
// e / o are the even / odd columns from 2x, e2 / o2 those from 2x + 2, so that for output lane
// i, columns 2(x+i) .. 2(x+i) + 3 are e[i], o[i], e2[i], o2[i].
inline uint8x8_t row2Neon8(const uint8_t* s0, const uint8_t* s1, const uint8_t* s2,
                           const uint8_t* s3, int32_t x, uint8x8_t oddLanes, int32_t simple) {
  const int32_t c = 2 * x;
  // The second load starts two bytes later and reaches byte c + 17, which is column 2(x + 7) + 3,
  // the last one that output x + 7 needs.
  uint8x8x2_t a1 = vld2_u8(s1 + c), b1 = vld2_u8(s1 + c + 2);
  uint8x8x2_t a2 = vld2_u8(s2 + c), b2 = vld2_u8(s2 + c + 2);
  if (simple) {
    uint16x8_t v = vaddl_u8(a1.val[1], b1.val[0]);
    v = vaddw_u8(vaddw_u8(v, a2.val[1]), b2.val[0]);
    return vrshrn_n_u16(v, 2);
  }
  uint8x8x2_t a0 = vld2_u8(s0 + c), b0 = vld2_u8(s0 + c + 2);
  uint8x8x2_t a3 = vld2_u8(s3 + c), b3 = vld2_u8(s3 + c + 2);
  // Even outputs: s0[c+2] + s1[c+3] + 2 (s1[c+1] + s2[c+2]) + s2[c] + s3[c+1];
  // odd outputs:  s0[c+1] + s1[c] + 2 (s1[c+2] + s2[c+1]) + s2[c+3] + s3[c+2].
  uint16x8_t ev = vaddl_u8(b0.val[0], b1.val[1]);
  ev = vaddq_u16(ev, vshlq_n_u16(vaddl_u8(a1.val[1], b2.val[0]), 1));
  ev = vaddw_u8(vaddw_u8(ev, a2.val[0]), a3.val[1]);
  uint16x8_t od = vaddl_u8(a0.val[1], a1.val[0]);
  od = vaddq_u16(od, vshlq_n_u16(vaddl_u8(b1.val[0], a2.val[1]), 1));
  od = vaddw_u8(vaddw_u8(od, b2.val[1]), b3.val[0]);
  // The weights add up to 8, so the largest sum is 8 * 255 = 2040 and fits 16 bits. The shift
  // truncates, as the scalar rule does; a rounding shift would make the two paths differ.
  return vbsl_u8(oddLanes, vshrn_n_u16(od, 3), vshrn_n_u16(ev, 3));
}

}  // namespace

void kvx_detshrink_row2Neon(uint8_t* out, const uint8_t* s0, int32_t pitch, int32_t x0,
                            int32_t x1, int32_t left, int32_t simple) {
  const uint8_t* s1 = s0 + pitch;
  const uint8_t* s2 = s1 + pitch;
  const uint8_t* s3 = s2 + pitch;
  int32_t x = x0;
  // Lanes whose output column is odd from the left edge (the pattern of 8 lanes from x0).
  static const uint8_t kAlt[16] = {0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF,
                                   0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF};
  // Steps of 8 keep the parity of x - left, so one mask serves all groups. With x0 - left = 3 the
  // offset is 1 and lane 0 takes the odd pattern, as the scalar rule gives for that column.
  const uint8x8_t odd = vld1_u8(kAlt + ((x0 - left) & 1));
  // Every group's columns 2x .. 2(x + 7) + 3 lie inside the source while x + 8 <= x1.
  for (; x + 8 <= x1; x += 8) vst1_u8(out + x, row2Neon8(s0, s1, s2, s3, x, odd, simple));
  // out and s0 are indexed by absolute column, so the tail continues from x with the same pointers
  // and the same left edge.
  kvx_detshrink_row2(out, s0, pitch, x, x1, left, simple);
}

// Both weighted patterns and the simple mean are centred on column 2x + 1.5 and on row 1.5 of the
// four rows. For the even pattern the column offsets weigh (2 + 3 + 2 * (1 + 2) + 0 + 1) / 8 =
// 1.5. This is the U(q) = 2 q + 1.5 of detmvec.h, so different taps must keep that centre or
// motions would shift between pyramid levels.
void kvx_detshrink_row2(uint8_t* out, const uint8_t* s0, int32_t pitch, int32_t x0, int32_t x1,
                        int32_t left, int32_t simple) {
  const uint8_t* s1 = s0 + pitch;
  const uint8_t* s2 = s1 + pitch;
  const uint8_t* s3 = s2 + pitch;
  for (int32_t x = x0; x < x1; ++x) {
    const int32_t c = 2 * x;
    uint32_t v;
    if (simple) {
      v = ((uint32_t)s1[c + 1] + s1[c + 2] + s2[c + 1] + s2[c + 2] + 2) >> 2;
    } else if (((x - left) & 1) == 0) {
      v = ((uint32_t)s0[c + 2] + s1[c + 3] + 2 * (s1[c + 1] + s2[c + 2]) + s2[c] + s3[c + 1]) >> 3;
    } else {
      v = ((uint32_t)s0[c + 1] + s1[c] + 2 * (s1[c + 2] + s2[c + 1]) + s2[c + 3] + s3[c + 2]) >> 3;
    }
    out[x] = (uint8_t)v;
  }
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(int32_t* ratio,
                                                                          int32_t proposed) {
  if (ratio == nullptr || proposed > 16) return KVX_QNL_ERROR_ARGUMENT;
  // Values below 2, zero and negative ones included, are handed back unchanged with KVX_QNL_OK, so
  // the caller still has to check them before init, which refuses ratios below 1.
  if (proposed < 2) {
    *ratio = proposed;
    return KVX_QNL_OK;
  }
  int32_t best = 1;
  // Picks the largest entry not above the proposal: 5 gives 4, 10 gives 9 and 15 gives 12.
  for (int32_t r : kRecommended)
    if (r <= proposed) best = r;
  *ratio = best;
  return KVX_QNL_OK;
}

namespace {

// Splits a ratio of 1..16 into the stage factors; returns the count.
int32_t factorize(int32_t ratio, int32_t* f) {
  switch (ratio) {
    case 4: f[0] = 2; f[1] = 2; return 2;
    case 6: f[0] = 2; f[1] = 3; return 2;
    case 8: f[0] = 2; f[1] = 2; f[2] = 2; return 3;
    case 9: f[0] = 3; f[1] = 3; return 2;
    case 10: f[0] = 2; f[1] = 5; return 2;
    case 12: f[0] = 2; f[1] = 2; f[2] = 3; return 3;
    case 16: f[0] = 2; f[1] = 2; f[2] = 2; f[3] = 2; return 4;
    default: f[0] = ratio; return 1;
  }
}

// Sizes of the stage images: stage i holds the source reduced by factors n-1 .. i.
void stageSize(const int32_t* f, int32_t n, int32_t i, int32_t* w, int32_t* h) {
  // With ratio 12 and width 640, stage 2 is 640 / 3 = 213 wide and stage 1 is 106; the final
  // division by f[0] gives 53, the same as 640 / 12.
  for (int32_t k = n - 1; k >= i; --k) {
    *w /= f[k];
    *h /= f[k];
  }
}

// A failure on one image does not stop the release of the others. The codes are OR-ed together, so
// the result may mix several of them.
KvxResult releaseStages(MvecDetectMulti2_Shrink* s) {
  KvxResult r = KVX_QNL_OK;
  for (int i = 0; i < KVX_QNL_SHRINK_STAGE_IMAGES; ++i) {
    r |= kvx_qnl_destruct_Image(&s->stages[i]);
    // The heap pointer is set again after the destruct so that init can allocate the stage anew.
    s->stages[i].heap = s->env;
  }
  return r;
}

}  // namespace

KVX_API int32_t kvx_qnl_MvecDetectMulti2_Shrink_getBufferSize(int32_t w, int32_t h,
                                                             int32_t ratio) {
  if (ratio < 1 || ratio > 16 || w < 0 || h < 0) return -1;
  int32_t f[4];
  int32_t n = factorize(ratio, f);
  int64_t total = 128;
  // Starts at 1 because the reduction by f[0] writes straight into the caller's dst. The sum
  // assumes multistage mode and is 64-bit, so a total beyond 32 bits is reported as -1 instead of
  // wrapping.
  for (int32_t i = 1; i < n; ++i) {
    int32_t sw = w, sh = h;
    stageSize(f, n, i, &sw, &sh);
    // One heap block per stage image: its bytes and the block's header and alignment.
    total += kvx_qnl_Image_getSize(sw, sh, KVX_QNL_FORMAT_UINT8, KVX_QNL_SIZE_TOTAL) + 32;
  }
  return total > 0x7FFFFFFF ? -1 : (int32_t)total;
}

KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_Shrink(MvecDetectMulti2_Shrink* s, Env* env) {
  if (s == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(s, 0, sizeof(*s));
  s->env = env;
  // Until init runs, the size is 0 x 0 and the ratio 1.
  s->multistage = 1;
  s->ratio = 1;
  s->factors[0] = 1;
  s->stageCount = 1;
  for (int i = 0; i < KVX_QNL_SHRINK_STAGE_IMAGES; ++i) kvx_qnl_construct_Image(&s->stages[i], env);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_Shrink(MvecDetectMulti2_Shrink* s) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return releaseStages(s);
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_setPel(MvecDetectMulti2_Shrink* s, Pel* pel) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The Pel is borrowed: destruct releases the stage images and leaves it alone. Null makes shrink
  // run on the calling thread.
  s->pel = pel;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(
    MvecDetectMulti2_Shrink* s, int32_t on) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Set this before init and leave it until the next init: init chooses the factors by it, and
  // shrink reads it again to choose the number of passes.
  s->multistage = on ? 1 : 0;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_init(MvecDetectMulti2_Shrink* s, int32_t w,
                                                      int32_t h, int32_t ratio) {
  if (s == nullptr || w < 0 || h < 0) return KVX_QNL_ERROR_ARGUMENT;
  // A ratio below 1 would divide by zero in every stage, multistage or not.
  if (ratio < 1 || (s->multistage && ratio > 16)) return KVX_QNL_ERROR_ARGUMENT;
  // init may be called again for a new size or ratio, so the earlier stage images are given up
  // first.
  KvxResult r = releaseStages(s);
  if (r != KVX_QNL_OK) return r;
  s->width = w;
  s->height = h;
  s->ratio = ratio;
  for (int i = 0; i < 4; ++i) s->factors[i] = 0;
  if (s->multistage) {
    s->stageCount = factorize(ratio, s->factors);
  } else {
    s->factors[0] = ratio;
    s->stageCount = 1;
  }
  for (int32_t i = 1; i < s->stageCount; ++i) {
    int32_t sw = w, sh = h;
    stageSize(s->factors, s->stageCount, i, &sw, &sh);
    r = kvx_qnl_Image_init(&s->stages[i], sw, sh, nullptr, KVX_QNL_FORMAT_UINT8);
    if (r == KVX_QNL_OK && s->stages[i].p0 == nullptr && sw > 0 && sh > 0)
      r = KVX_QNL_ERROR_MEMORY;
    if (r != KVX_QNL_OK) {
      // After a failed stage allocation the reducer is left in a consistent one-stage state, with
      // no stage images and the full ratio as its single factor.
      releaseStages(s);
      s->stageCount = 1;
      s->factors[0] = ratio;
      return r;
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_getOutputSize(const MvecDetectMulti2_Shrink* s,
                                                               int32_t* w, int32_t* h) {
  // One division by the whole ratio matches the staged result, since rounding down factor by
  // factor ends at the same integer.
  if (s == nullptr || w == nullptr || h == nullptr || s->ratio < 1) return KVX_QNL_ERROR_ARGUMENT;
  *w = s->width / s->ratio;
  *h = s->height / s->ratio;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_process(Image* dst, const Image* src,
                                                         int32_t ratio, const Rectangle* rect,
                                                         ParallelExecutor* executor) {
  // Ratio 1 is a plain conversion to 8-bit luma and skips prepare; the executor is not used for
  // it.
  if (ratio == 1) {
    if (src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
    Rectangle all = {0, 0, src->width, src->height};
    return kvx_qnl_Image_toYUint8Shrink(dst, src, rect != nullptr ? rect : &all, 1);
  }
  Rectangle whole;
  KvxResult r = prepare(dst, src, ratio, rect, &whole);
  if (r != KVX_QNL_OK) return r;
  const int32_t ox = whole.left / ratio, oy = whole.top / ratio;
  if (executor == nullptr) {
    runBand(dst, src, &whole, ratio, ox, oy, true);
    return KVX_QNL_OK;
  }
  int32_t workers = kvx_executor_workerCount(executor);
  // Uses one to four bands, following the worker count.
  int32_t n = workers > 3 ? 4 : workers < 1 ? 1 : workers;
  KvxResult forked = KVX_QNL_OK;
  for (int32_t i = 0; i < n; ++i) {
    ForkArgs a = {dst, src, bandRect(&whole, ratio, i, n), ratio, ox, oy};
    forked = kvx_qnl_ParallelExecutor_fork(executor, forkBand, &a, (int32_t)sizeof(a));
    if (forked != KVX_QNL_OK) break;
  }
  // Bands already forked write into dst: they finish before the call returns.
  KvxResult joined = kvx_qnl_ParallelExecutor_join(executor);
  // A fork error takes precedence over the join result; in either case dst may be partly written.
  return forked != KVX_QNL_OK ? forked : joined;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_processWithPel(Image* dst, const Image* src,
                                                                int32_t ratio,
                                                                const Rectangle* rect, Pel* pel) {
  if (pel == nullptr || ratio == 1)
    return kvx_qnl_MvecDetectMulti2_Shrink_process(dst, src, ratio, rect, nullptr);
  Rectangle whole;
  KvxResult r = prepare(dst, src, ratio, rect, &whole);
  if (r != KVX_QNL_OK) return r;
  BandArgs a = {dst, src, whole, ratio, kBands};
  return kvx_qnl_Pel_execute(pel, &kBandKernel, &a, kBands);
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_shrink(MvecDetectMulti2_Shrink* s, Image* dst,
                                                        const Image* src) {
  if (s == nullptr || dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A larger source is accepted, but only its top-left width x height part is read.
  if (src->width < s->width || src->height < s->height) return KVX_QNL_ERROR_ARGUMENT;
  Rectangle rect = {0, 0, s->width, s->height};
  const int32_t n = s->multistage ? s->stageCount : 1;
  for (int32_t i = n - 1; i >= 0; --i) {
    const Image* in = i == n - 1 ? src : &s->stages[i + 1];
    // The stage images already have the size, format and memory that prepare asks for, so these
    // passes reuse them without allocating; dst may still be initialised by the last pass.
    Image* out = i == 0 ? dst : &s->stages[i];
    const int32_t f = s->factors[i];
    KvxResult r = s->pel != nullptr
                      ? kvx_qnl_MvecDetectMulti2_Shrink_processWithPel(out, in, f, &rect, s->pel)
                      : kvx_qnl_MvecDetectMulti2_Shrink_process(out, in, f, &rect, nullptr);
    if (r != KVX_QNL_OK) return r;
    // The output of this pass is the input of the next, so the rectangle shrinks with it.
    rect.left /= f;
    rect.top /= f;
    rect.right /= f;
    rect.bottom /= f;
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(Image* dst,
                                                                      const Image* src,
                                                                      const Rectangle* rect) {
  return shrink2(dst, src, rect, 0);
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple(
    Image* dst, const Image* src, const Rectangle* rect) {
  return shrink2(dst, src, rect, 1);
}

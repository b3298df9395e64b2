/*
 * Refines the node offsets of a motion grid in rounds, so that one or two future and one or two
 * past images agree where they are warped onto it. A round copies the grid, warps the images
 * through the copy, measures a block difference for each candidate move of the active nodes, then
 * gives such a node the move with the least difference plus spring energy. The moves go into the
 * caller's grid and into a moved mask, from which the next round derives its active nodes. Calls
 * run in the order construct, init, preprocess, process once per round, then postprocess, which
 * keeps the grid as the reference for the temporal springs.
 */
#include "render/localmotionadjuster.h"

#include <string.h>

#include "base/intmath.h"
#include "base/neon.h"
#include "base/pelkernel.h"
#include "image/conv8888.h"
#include "image/convrgb.h"
#include "image/imageformat.h"
#include "render/lmcommon.h"

using kvx_lm::blockBytes;
using kvx_lm::satAdd64;
using kvx_lm::satMul64;

namespace {

// Candidate moves in search order; searchNum + 1 of them are used.
const int8_t kMoves[KVX_QNL_LOCALMOTION_MAX_CANDIDATES][2] = {
    {0, 0},  {0, -1}, {-1, 0}, {1, 0},   {0, 1},   {-1, -1}, {1, -1},  {-1, 1}, {1, 1},
    {0, -2}, {-2, 0}, {2, 0},  {0, 2},   {-1, -2}, {1, -2},  {-2, -1}, {2, -1}, {-2, 1},
    {2, 1},  {-1, 2}, {1, 2},  {-2, -2}, {2, -2},  {-2, 2},  {2, 2}};

// The first energy every candidate must beat; a candidate of at least this cost never wins.
const int64_t kEnergyStart = 0x40000000;
// The cost of a candidate whose block leaves a warped image.
const int32_t kCostOutside = INT32_MAX;

// Number of row bands the spring kernel is cut into. It also sizes the result arrays of
// SpringArgs, so the item count passed to the Pel must not exceed it.
const int32_t kSpringItems = 8;

// These counts end the move table on a pattern that is symmetric in both axes: with the zero move,
// the first 5, 9, 13, 21 or 25 entries. Another count would favour some directions over their
// opposites.
bool validSearchNum(int32_t n) { return n == 4 || n == 8 || n == 12 || n == 20 || n == 24; }

// The pitch counts bytes, so the row offset is applied to the byte pointer before the cast to
// 32-bit entries.
inline int32_t* costRow(const Image* img, int32_t y) {
  return reinterpret_cast<int32_t*>(img->p0 + (intptr_t)y * img->pitch0);
}
inline uint8_t* maskRow(const Image* img, int32_t y) { return img->p0 + (intptr_t)y * img->pitch0; }

// A negative coefficient counts as 0, which keeps the energies non-negative, as term() needs and
// as the early skip in springItem relies on.
inline int64_t nonNegative(int32_t c) { return c > 0 ? c : 0; }

// Where one warped image is read for a node: its block's top-left pixel and the fraction, in
// sixteenths, of the bilinear read (0: that axis reads no extra row or column).
struct Tap {
  // Top-left pixel of the block, already displaced; rows and columns are counted from here.
  const uint8_t* p;
  int32_t pitch;
  // 0 to 15. The sampling code tests them for 0 to avoid touching the pixel to the right or below,
  // which tapsIn has then not checked.
  int32_t fx, fy;
};

// Whole and fractional parts of a Q15 displacement, in the arithmetic of T (the shifts floor).
template <typename T>
inline void splitQ15(T d, bool simple, T* whole, int32_t* frac) {
  // Simple mode rounds to the nearest pixel, the other keeps sixteenths. For d = 49152 (1.5
  // pixels) the first gives whole 2, the second whole 1 and fraction 8. For d = -8192 (-0.25) the
  // shift floors to whole -1 and the fraction is 24576 >> 11 = 12, so the fraction is never
  // negative.
  if (simple) {
    *whole = (d + 16384) >> 15;
    *frac = 0;
  } else {
    *whole = d >> 15;
    *frac = (int32_t)((d - *whole * 32768) >> 11);
  }
}

// Taps of the present images (0 future 0, 1 future 1, 2 past 0, 3 past 1); false when a block
// read would leave an image. `extra` widens the columns read (the vector path reads whole
// groups of 8). In 32 bits when every displacement is below 2^29 in size (the positions then
// stay far inside the range), else in 64.
template <typename T>
bool tapsIn(const LocalMotion_Adjuster* adj, int32_t cx, int32_t cy, const int64_t (*d)[2],
            int32_t extra, Tap* taps) {
  // The fractions are forced to 0 in this mode, so the cost functions then take their whole-pixel
  // form.
  const bool simple = adj->params->simpleHalfBlockMatchMode != 0;
  const int32_t hw = adj->halfBlockW, hh = adj->halfBlockH;
  for (int j = 0; j < 4; ++j) {
    // The tap of an absent second image stays unset; the cost functions must test the image counts
    // before they read taps 1 and 3.
    if ((j == 1 && adj->nFuture < 2) || (j == 3 && adj->nPast < 2)) continue;
    const Image* img = &adj->warped[j];
    T wx, wy;
    int32_t fx, fy;
    splitQ15<T>((T)d[j][0], simple, &wx, &fx);
    splitQ15<T>((T)d[j][1], simple, &wy, &fy);
    const T x0 = (T)cx - hw + wx, y0 = (T)cy - hh + wy;
    // Last column read, inclusive. A half width of 4 at cx = 10 with a fraction reads columns 6 to
    // 15: nine for the block and one more for the bilinear blend.
    const T x1 = (T)cx + hw + wx + (fx != 0) + extra;
    const T y1 = (T)cy + hh + wy + (fy != 0);
    // One image out of bounds rejects the move for the node as a whole, since the differences need
    // the same block in every present image.
    if (x0 < 0 || y0 < 0 || x1 > img->width - 1 || y1 > img->height - 1) return false;
    taps[j].p = img->p0 + (intptr_t)y0 * img->pitch0 + (intptr_t)x0;
    taps[j].pitch = img->pitch0;
    taps[j].fx = fx;
    taps[j].fy = fy;
  }
  return true;
}

bool tapsOf(const LocalMotion_Adjuster* adj, int32_t cx, int32_t cy, const int64_t (*d)[2],
            int32_t extra, Tap* taps) {
  const int64_t lim = (int64_t)1 << 29;
  // The centre has to be small too, as it is added to the displacement in the same type. Both
  // types yield the same taps when the values are in range; the narrow one is just less work.
  bool narrow = cx > -lim && cx < lim && cy > -lim && cy < lim;
  for (int j = 0; j < 4; ++j)
    for (int a = 0; a < 2; ++a) narrow = narrow && d[j][a] > -lim && d[j][a] < lim;
  return narrow ? tapsIn<int32_t>(adj, cx, cy, d, extra, taps)
                : tapsIn<int64_t>(adj, cx, cy, d, extra, taps);
}

// Bilinear sample of row r, column c of a tap: the sum with the sixteenth-pixel weights, not
// rounded back to 8 bits (256 times the pixel value at a whole-pixel position).
inline int32_t sample(const Tap& t, int32_t r, int32_t c) {
  // With fraction 0 the second row is the first one again, and a[1] and b[1] are not read, so a
  // block that ends on the last row or column stays inside the image.
  const uint8_t* a = t.p + (intptr_t)r * t.pitch + c;
  const uint8_t* b = t.fy ? a + t.pitch : a;
  const int32_t top = a[0] * (16 - t.fx) + (t.fx ? a[1] * t.fx : 0);
  const int32_t bot = b[0] * (16 - t.fx) + (t.fx ? b[1] * t.fx : 0);
  // The weights sum to 16 * 16 = 256, so the result is at most 255 * 256 = 65280. That bound is
  // what lets sample8 hold the same value in 16 bits.
  return top * (16 - t.fy) + bot * t.fy;
}

inline int32_t absDiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// 2 |F0 - P0| + |F1 - F0| + |P1 - P0| per pixel; a missing second image counts the main pair
// again, so that every pixel weighs 4 differences whatever the image counts.
// The same at whole-pixel displacements (every fraction 0): byte differences, times 256.
uint32_t costWhole(const LocalMotion_Adjuster* adj, const Tap* t) {
  // The block has an odd size, so that the node's pixel is its centre: a half width of 4 gives 9
  // columns.
  const int32_t bw = 2 * adj->halfBlockW + 1, bh = 2 * adj->halfBlockH + 1;
  const bool f1 = adj->nFuture == 2, p1 = adj->nPast == 2;
  uint32_t sum = 0;
  for (int32_t r = 0; r < bh; ++r) {
    const uint8_t* F0 = t[0].p + (intptr_t)r * t[0].pitch;
    const uint8_t* P0 = t[2].p + (intptr_t)r * t[2].pitch;
    // Without a second image the pointer is set to the first one merely to be valid; its
    // difference is replaced by e below.
    const uint8_t* F1 = f1 ? t[1].p + (intptr_t)r * t[1].pitch : F0;
    const uint8_t* P1 = p1 ? t[3].p + (intptr_t)r * t[3].pitch : P0;
    for (int32_t c = 0; c < bw; ++c) {
      const int32_t e = absDiff(F0[c], P0[c]);
      sum +=
          (uint32_t)(2 * e + (f1 ? absDiff(F1[c], F0[c]) : e) + (p1 ? absDiff(P1[c], P0[c]) : e));
    }
  }
  // Brings the sum to the scale of the bilinear samples, where a difference of one grey level
  // counts 256. Without it, whole-pixel and fractional candidates of one node could not be
  // compared.
  return sum * 256u;
}

// Works for any block that tapsOf accepted without extra columns. It must give the same number as
// costNeon, because kvx_lmadj_blockCost chooses between them by the distance to the image edge.
uint32_t costScalar(const LocalMotion_Adjuster* adj, const Tap* t) {
  const int32_t bw = 2 * adj->halfBlockW + 1, bh = 2 * adj->halfBlockH + 1;
  const bool f1 = adj->nFuture == 2, p1 = adj->nPast == 2;
  bool whole = true;
  // The tests on j come first so that the unset tap of an absent image is not read.
  for (int j = 0; j < 4; ++j)
    if ((j != 1 || f1) && (j != 3 || p1)) whole = whole && t[j].fx == 0 && t[j].fy == 0;
  if (whole) return costWhole(adj, t);
  uint32_t sum = 0;
  for (int32_t r = 0; r < bh; ++r)
    for (int32_t c = 0; c < bw; ++c) {
      const int32_t F0 = sample(t[0], r, c), P0 = sample(t[2], r, c);
      // The main pair's difference e enters twice, and once more for each absent second image:
      // with one image on either side the pixel adds 2e + e + e = 4e.
      const int32_t e = absDiff(F0, P0);
      sum += (uint32_t)(2 * e + (f1 ? absDiff(sample(t[1], r, c), F0) : e) +
                        (p1 ? absDiff(sample(t[3], r, c), P0) : e));
    }
  return sum;
}

// Vector form of sample for columns c to c + 7. It loads 8 bytes whatever the block width, and the
// byte after them when fx is not 0, so the caller must have checked the widened range.
inline uint16x8_t sample8(const Tap& t, int32_t r, int32_t c) {
  const uint8_t* a = t.p + (intptr_t)r * t.pitch + c;
  const uint8_t* b = t.fy ? a + t.pitch : a;
  uint16x8_t top = vmull_u8(vld1_u8(a), vdup_n_u8((uint8_t)(16 - t.fx)));
  uint16x8_t bot = vmull_u8(vld1_u8(b), vdup_n_u8((uint8_t)(16 - t.fx)));
  if (t.fx) {
    top = vmlal_u8(top, vld1_u8(a + 1), vdup_n_u8((uint8_t)t.fx));
    bot = vmlal_u8(bot, vld1_u8(b + 1), vdup_n_u8((uint8_t)t.fx));
  }
  // A row sum is at most 255 * 16 = 4080 and the weighted pair at most 65280, so the 16-bit lanes
  // hold the exact value without wrapping.
  return vmlaq_n_u16(vmulq_n_u16(top, (uint16_t)(16 - t.fy)), bot, (uint16_t)t.fy);
}

// Loading 8 lanes from index 8 - lanes gives that many set lanes, then zeros. For 5 lanes the load
// starts at index 3 and covers five 0xFFFF and three 0.
const uint16_t kLaneMask[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                0,      0,      0,      0,      0,      0,      0,      0};

// The whole-pixel sum in vector lanes: byte differences of 8 columns a row, the lanes past the
// block masked off, times 256 at the end (as costWhole).
uint32_t costWholeNeon(const LocalMotion_Adjuster* adj, const Tap* t) {
  const int32_t bw = 2 * adj->halfBlockW + 1, bh = 2 * adj->halfBlockH + 1;
  const bool f1 = adj->nFuture == 2, p1 = adj->nPast == 2;
  uint32x4_t acc = vdupq_n_u32(0);
  for (int32_t r = 0; r < bh; ++r) {
    const uint8_t* F0 = t[0].p + (intptr_t)r * t[0].pitch;
    const uint8_t* P0 = t[2].p + (intptr_t)r * t[2].pitch;
    const uint8_t* F1 = f1 ? t[1].p + (intptr_t)r * t[1].pitch : F0;
    const uint8_t* P1 = p1 ? t[3].p + (intptr_t)r * t[3].pitch : P0;
    for (int32_t c = 0; c < bw; c += 8) {
      const int32_t lanes = bw - c < 8 ? bw - c : 8;
      // Needed in the last group of a row, where the load runs past the block: the columns beyond
      // it were checked to be readable but must not count.
      const uint16x8_t mask = vld1q_u16(kLaneMask + 8 - lanes);
      const uint8x8_t f0 = vld1_u8(F0 + c), q0 = vld1_u8(P0 + c);
      const uint8x8_t e = vabd_u8(f0, q0);
      // 2 e + |F1 - F0| + |P1 - P0| (e again for a missing second image), at most 1020.
      uint16x8_t sum = vaddl_u8(e, e);
      sum = vaddw_u8(sum, f1 ? vabd_u8(vld1_u8(F1 + c), f0) : e);
      sum = vaddw_u8(sum, p1 ? vabd_u8(vld1_u8(P1 + c), q0) : e);
      // Pairs of 16-bit lanes are widened into 32-bit ones in every group, because a 16-bit total
      // would overflow after some 64 groups at 1020 each.
      acc = vpadalq_u16(acc, vandq_u16(sum, mask));
    }
  }
  uint32x2_t s = vadd_u32(vget_low_u32(acc), vget_high_u32(acc));
  return (vget_lane_u32(s, 0) + vget_lane_u32(s, 1)) * 256u;
}

// The same sum over groups of 8 columns, the lanes past the block masked off, the 16-bit
// differences added pairwise into 32-bit lanes; at whole-pixel taps the byte form above.
uint32_t costNeon(const LocalMotion_Adjuster* adj, const Tap* t) {
  const int32_t bw = 2 * adj->halfBlockW + 1, bh = 2 * adj->halfBlockH + 1;
  const bool f1 = adj->nFuture == 2, p1 = adj->nPast == 2;
  bool whole = true;
  for (int j = 0; j < 4; ++j)
    if ((j != 1 || f1) && (j != 3 || p1)) whole = whole && t[j].fx == 0 && t[j].fy == 0;
  if (whole) return costWholeNeon(adj, t);
  uint32x4_t acc = vdupq_n_u32(0);
  for (int32_t r = 0; r < bh; ++r) {
    for (int32_t c = 0; c < bw; c += 8) {
      const int32_t lanes = bw - c < 8 ? bw - c : 8;
      const uint16x8_t mask = vld1q_u16(kLaneMask + 8 - lanes);
      const uint16x8_t F0 = sample8(t[0], r, c), P0 = sample8(t[2], r, c);
      // The mask is applied to e once, here; the later uses of e for an absent image then need no
      // mask of their own.
      const uint16x8_t e = vandq_u16(vabdq_u16(F0, P0), mask);
      // The difference is added twice instead of doubled first: it can reach 65280, and twice that
      // does not fit a 16-bit lane.
      acc = vpadalq_u16(vpadalq_u16(acc, e), e);
      acc = vpadalq_u16(acc, f1 ? vandq_u16(vabdq_u16(sample8(t[1], r, c), F0), mask) : e);
      acc = vpadalq_u16(acc, p1 ? vandq_u16(vabdq_u16(sample8(t[3], r, c), P0), mask) : e);
    }
  }
  return vgetq_lane_u32(acc, 0) + vgetq_lane_u32(acc, 1) + vgetq_lane_u32(acc, 2) +
         vgetq_lane_u32(acc, 3);
}

// Clamps to one below the outside marker, so a block that could be read is never mistaken for one
// that left an image, nor turns negative, which kvx_lmadj_blockCost uses for "outside".
inline int32_t costValue(uint32_t s) {
  return s >= (uint32_t)kCostOutside ? kCostOutside - 1 : (int32_t)s;
}

// ---- the round's kernels
// -------------------------------------------------------------------------

struct SadArgs {
  // Borrowed. The items share it, yet each writes just its own rows of one cost image.
  LocalMotion_Adjuster* adj;
  // Multiplier on the move table, in search steps: with step 4 the move (1, -2) stands for (4,
  // -8).
  int32_t step;
};

// Measures one candidate over half of the interior rows; item 2k + b is candidate k, band b. Costs
// of inactive nodes are left as they were, which is harmless because springItem skips the same
// nodes by the same mask.
uint32_t sadItem(SadArgs* a, int32_t item, PelContext*) {
  LocalMotion_Adjuster* adj = a->adj;
  const LocalMotion_Grid& g = adj->work;
  const int32_t k = item / 2, band = item % 2;
  // Splits the rows 1 to ny - 2 without gap or overlap. For ny = 9 band 0 takes rows 1 to 3 and
  // band 1 rows 4 to 7.
  const int32_t r0 = (g.ny - 2) * band / 2 + 1, r1 = (g.ny - 2) * (band + 1) / 2 + 1;
  // The candidate's move in Q15 level pixels, then each image's displacement.
  const int64_t mx = satMul64((int64_t)kMoves[k][0] * a->step, adj->searchResolution);
  // The first images move by one unit in opposite directions and the second ones by three. With
  // move (1, 0), step 2 and a resolution of 8192, mx is 16384: half a pixel for future 0, 1.5
  // pixels for future 1, and the negatives for the past.
  const int64_t my = satMul64((int64_t)kMoves[k][1] * a->step, adj->searchResolution);
  const int64_t d[4][2] = {{mx, my},
                           {satMul64(3, mx), satMul64(3, my)},
                           {-mx, -my},
                           {satMul64(-3, mx), satMul64(-3, my)}};
  const Image* cost = &adj->cost[k];
  for (int32_t y = r0; y < r1; ++y) {
    const uint8_t* active = maskRow(&adj->activeMask, y);
    int32_t* out = costRow(cost, y);
    // The border nodes are left out: springEnergy reads the four neighbours of a node without a
    // bounds check.
    for (int32_t x = 1; x < g.nx - 1; ++x) {
      if (active[x] == 0) continue;
      const LocalMotion_GridNode& n = g.nodes[y * g.nx + x];
      // Rounds the Q15 position to the nearest pixel. The sum is formed in 64 bits, since adding
      // one half to a large 32-bit coordinate could overflow.
      const int32_t cx = (int32_t)kvx_floorShift64((int64_t)n.pt[4][0] + 16384, 15);
      const int32_t cy = (int32_t)kvx_floorShift64((int64_t)n.pt[4][1] + 16384, 15);
      const int32_t c = kvx_lmadj_blockCost(adj, cx, cy, d, kvx_lm::kUseNeon);
      // The marker lies above the starting energy, so this candidate cannot win.
      out[x] = c < 0 ? kCostOutside : c;
    }
  }
  return KVX_QNL_OK;
}
KVX_PEL_ITEMS_KERNEL_OR(kSadKernel, SadArgs, sadItem);

// Arguments and results of the spring kernel. An item fills just its own slot of the two arrays,
// and the process call adds them up once the kernel has finished.
struct SpringArgs {
  LocalMotion_Adjuster* adj;
  int32_t step;
  int32_t moved[kSpringItems];
  // Sum of the winners' block costs in the band, without the spring energy.
  int64_t diff[kSpringItems];
};

// The previous grid's offset at a node's position there, in 1/1024 search steps (axis 0 x, 1 y).
void previousOffset(const LocalMotion_Adjuster* adj, const LocalMotion_GridNode& n, int64_t ox,
                    int64_t oy, int64_t out[2]) {
  // Follows the node's motion back to its place in the previous grid and blends the four offsets
  // around it. The offset passed in is the one the node would have after the candidate move, so
  // the place looked up differs from candidate to candidate.
  const LocalMotion_Grid& p = adj->prevGrid;
  const int64_t R2 = 2 * (int64_t)adj->searchResolution;
  int64_t pos[2];
  const int64_t cell[2] = {adj->work.cellW, adj->work.cellH};
  const int64_t count[2] = {p.nx, p.ny};
  const int64_t off[2] = {ox, oy};
  for (int a = 0; a < 2; ++a) {
    // The node's position is taken halfway between its points 0 and 2, in Q15 pixels; the sum is
    // 64-bit so it cannot overflow.
    const int64_t mid = kvx_floorShift64((int64_t)n.pt[0][a] + n.pt[2][a], 1);
    // Steps back by twice the offset, because the first future and past images are each displaced
    // by one offset in opposite directions. Dividing Q15 pixels by the cell size leaves Q15 cells.
    int64_t v = satAdd64(mid, -satMul64(R2, off[a])) / cell[a];
    // Just below the last node: for 5 nodes it is 163840 - 32769 = 131071, whose whole part is 3,
    // so the right-hand neighbour 4 still exists. It needs at least two nodes on the axis.
    const int64_t hi = (count[a] << 15) - 32769;
    pos[a] = v < 0 ? 0 : v > hi ? hi : v;
  }
  const int64_t i0 = pos[0] >> 15, j0 = pos[1] >> 15;
  // The fraction is cut to 8 bits, 0 to 255.
  const int64_t fx = (pos[0] & 32767) >> 7, fy = (pos[1] & 32767) >> 7;
  const int64_t i1 = i0 + 1 < p.nx ? i0 + 1 : i0, j1 = j0 + 1 < p.ny ? j0 + 1 : j0;
  const LocalMotion_GridNode& a = p.nodes[j0 * p.nx + i0];
  const LocalMotion_GridNode& b = p.nodes[j0 * p.nx + i1];
  const LocalMotion_GridNode& c = p.nodes[j1 * p.nx + i0];
  const LocalMotion_GridNode& d = p.nodes[j1 * p.nx + i1];
  // The four weights sum to 65536.
  const int64_t w00 = (256 - fx) * (256 - fy), w01 = fx * (256 - fy), w10 = (256 - fx) * fy,
                w11 = fx * fy;
  // A shift by 6 leaves a scale of 1024: when the four offsets are 3, (3 * 65536 + 32) >> 6 gives
  // 3072, which is 3 * 1024.
  out[0] = kvx_floorShift64(w00 * a.ox + w01 * b.ox + w10 * c.ox + w11 * d.ox + 32, 6);
  out[1] = kvx_floorShift64(w00 * a.oy + w01 * b.oy + w10 * c.oy + w11 * d.oy + 32, 6);
}

// (c * v) >> 10 for c, v >= 0, saturating.
inline int64_t term(int64_t c, int64_t v) { return satMul64(c, v) >> 10; }

// The energy terms of a node's candidate move (mx, my) beyond its cost.
// The coefficients of the spring terms, the same for every node and candidate of a round.
struct SpringCoeffs {
  int64_t BB;            // block area
  // Without a factor of 1024, since the temporal differences they multiply carry it already.
  int64_t tl, tq;        // temporal: TL BB / cw, TQ BB / (cw ch)
  // These carry the factor 1024 themselves, since the neighbour differences are whole search
  // steps; term() shifts it out again.
  int64_t lh, lw, qa;    // spatial: L BB 1024 / ch, / cw, Q BB 1024 / (cw ch)
  // False when neither spatial coefficient is at least 1; the neighbour loop is then skipped.
  bool spatial;
};

// Computed once per spring item, which keeps the divisions out of the candidate loop. The cell
// sizes are divisors, and init rejects grids where they are below 1.
SpringCoeffs springCoeffs(const LocalMotion_Adjuster* adj) {
  const LocalMotion_Params* P = adj->params;
  const LocalMotion_Grid& g = adj->work;
  const int64_t B = P->blockMatchSize, BB = satMul64(B, B);
  const int64_t cw = g.cellW, ch = g.cellH;
  SpringCoeffs c = {};
  c.BB = BB;
  if (adj->temporal) {
    const int64_t TL = nonNegative(adj->temporalLinear), TQ = nonNegative(adj->temporalQuadratic);
    c.tl = satMul64(TL, BB) / cw;
    c.tq = satMul64(TQ, BB) / (cw * ch);
  }
  const int64_t L = nonNegative(P->linearSpringCoeff), Q = nonNegative(P->quadraticSpringCoeff);
  c.spatial = L >= 1 || Q >= 1;
  if (c.spatial) {
    // Scaling by 1024 before the division keeps fractions that would be lost. With L = 10, a block
    // size of 8 and ch = 16, lh is 10 * 64 * 1024 / 16 = 40960, and a difference of 2 steps costs
    // 40960 * 2 >> 10 = 80.
    const int64_t LB = satMul64(L, satMul64(BB, 1024)), QB = satMul64(Q, satMul64(BB, 1024));
    c.lh = LB / ch;
    c.lw = LB / cw;
    c.qa = QB / (cw * ch);
  }
  return c;
}

// Adds the temporal, neighbour, friction and global terms for the move (mx, my) in search steps.
// No term is negative, so the block cost alone is a lower bound of a candidate's energy. It reads
// offsets from the work copy, so the result does not depend on moves that other items have already
// written. The node must be an interior one.
int64_t springEnergy(const LocalMotion_Adjuster* adj, const SpringCoeffs& k, int32_t x,
                     int32_t y, int64_t mx, int64_t my) {
  const LocalMotion_Params* P = adj->params;
  const LocalMotion_Grid& g = adj->work;
  const LocalMotion_GridNode& n = g.nodes[y * g.nx + x];
  const int64_t ox = n.ox, oy = n.oy;
  const int64_t BB = k.BB;
  int64_t e = 0;
  if (adj->temporal) {
    int64_t prev[2];
    previousOffset(adj, n, satAdd64(ox, mx), satAdd64(oy, my), prev);
    // The offset after the move is brought to 1/1024 steps to match the previous grid's blended
    // offset.
    const int64_t ex = satAdd64(satMul64(satAdd64(ox, mx), 1024), -prev[0]);
    const int64_t ey = satAdd64(satMul64(satAdd64(oy, my), 1024), -prev[1]);
    const int64_t ax = kvx_lm::absI(ex), ay = kvx_lm::absI(ey);
    e = satAdd64(e, term(k.tl, satAdd64(ax, ay)));
    // The squares carry 1024 twice: one shift by 10 is done here, the other inside term().
    e = satAdd64(e, term(k.tq, satAdd64(satMul64(ex, ex), satMul64(ey, ey)) >> 10));
  }
  if (k.spatial) {
    // Left, right, upper and lower neighbour. Diagonal ones take no part.
    const LocalMotion_GridNode* nb[4] = {&g.nodes[y * g.nx + x - 1], &g.nodes[y * g.nx + x + 1],
                                         &g.nodes[(y - 1) * g.nx + x],
                                         &g.nodes[(y + 1) * g.nx + x]};
    int64_t sa = 0, sb = 0, sq = 0;
    for (int j = 0; j < 4; ++j) {
      // The same as the moved offset minus the neighbour's: with offset 2, neighbour 5 and move 1,
      // |1 - 3| = 2 = |3 - 5|.
      const int64_t a = kvx_lm::absI(mx - (nb[j]->ox - ox)),
                    b = kvx_lm::absI(my - (nb[j]->oy - oy));
      sa = satAdd64(sa, a);
      sb = satAdd64(sb, b);
      sq = satAdd64(sq, satAdd64(satMul64(a, a), satMul64(b, b)));
    }
    // Vertical differences are weighed against the cell height and horizontal ones against the
    // width, so that with oblong cells the same stretch relative to the cell costs the same.
    e = satAdd64(e, term(k.lh, sb));
    e = satAdd64(e, term(k.lw, sa));
    e = satAdd64(e, term(k.qa, sq));
  }
  // A flat charge for moving at all, whatever the distance; the zero candidate does not pay it.
  if ((mx != 0 || my != 0) && P->frictionCoeff >= 1)
    e = satAdd64(e, satMul64(P->frictionCoeff, BB));
  // Charged when the offset after the move is not zero, so a node at (2, 0) escapes it with the
  // move (-2, 0) but still pays friction.
  if (P->stickToGlobalCoeff >= 1 && (ox + mx != 0 || oy + my != 0))
    e = satAdd64(e, satMul64(P->stickToGlobalCoeff, BB));
  return e;
}

// Picks the winning move for the active nodes of one band. It must run after the block costs of
// every candidate are complete. Neighbours are read from the work copy and moves are written to
// the caller's grid, so bands may run at the same time and in any order.
uint32_t springItem(SpringArgs* a, int32_t item, PelContext*) {
  LocalMotion_Adjuster* adj = a->adj;
  const LocalMotion_Grid& g = adj->work;
  // With fewer than 8 interior rows some bands are empty: for ny = 5 the three rows fall to items
  // 2, 5 and 7.
  const int32_t r0 = (g.ny - 2) * item / kSpringItems + 1;
  const int32_t r1 = (g.ny - 2) * (item + 1) / kSpringItems + 1;
  const int32_t candidates = adj->searchNum + 1;
  const SpringCoeffs coeffs = springCoeffs(adj);
  int32_t moved = 0;
  int64_t diff = 0;
  for (int32_t y = r0; y < r1; ++y) {
    const uint8_t* active = maskRow(&adj->activeMask, y);
    uint8_t* movedRow = maskRow(&adj->movedMask, y);
    for (int32_t x = 1; x < g.nx - 1; ++x) {
      // A resting node keeps its offset, and its moved byte stays at the 0 the mask was cleared
      // to.
      if (active[x] == 0) continue;
      int64_t best = kEnergyStart;
      int32_t win = -1;
      for (int32_t k = 0; k < candidates; ++k) {
        const int32_t c = costRow(&adj->cost[k], y)[x];
        // The springs can only add to c, so such a candidate cannot win and its energy need not be
        // computed. This also drops the outside marker.
        if (c >= best) continue;
        const int64_t mx = (int64_t)kMoves[k][0] * a->step, my = (int64_t)kMoves[k][1] * a->step;
        const int64_t e = satAdd64(c, springEnergy(adj, coeffs, x, y, mx, my));
        // Strictly less: on a tie the earlier entry of the table wins, so a node stays put unless
        // moving is a real gain.
        if (e < best) {
          best = e;
          win = k;
        }
      }
      movedRow[x] = 0;
      // No candidate got below the starting energy, for example because each block left an image.
      // The node stays and adds nothing to the difference sum.
      if (win < 0) continue;
      // Taken before the test for the zero move, so nodes that stay count towards the average as
      // well.
      diff += costRow(&adj->cost[win], y)[x];
      if (win == 0) continue;
      // The write goes to the caller's grid, not to the copy that other items are reading.
      LocalMotion_GridNode* node = &adj->grid->nodes[y * g.nx + x];
      node->ox = kvx_lm::satAdd32(node->ox, (int64_t)kMoves[win][0] * a->step);
      node->oy = kvx_lm::satAdd32(node->oy, (int64_t)kMoves[win][1] * a->step);
      movedRow[x] = 255;
      moved++;
    }
  }
  a->moved[item] = moved;
  a->diff[item] = diff;
  return KVX_QNL_OK;
}
KVX_PEL_ITEMS_KERNEL_OR(kSpringKernel, SpringArgs, springItem);

// The active mask: the 3 x 3 dilation of the moved mask.
void dilateMoved(LocalMotion_Adjuster* adj) {
  // A node is tried again when it or one of its eight neighbours moved, as a changed neighbour
  // alters the spring energy. Where nothing moved nearby, the node rests, which makes later rounds
  // cheaper.
  const int32_t nx = adj->movedMask.width, ny = adj->movedMask.height;
  for (int32_t y = 0; y < ny; ++y) {
    uint8_t* out = maskRow(&adj->activeMask, y);
    for (int32_t x = 0; x < nx; ++x) {
      uint8_t v = 0;
      // Stops at the first row with a moved node, since one is enough.
      for (int32_t yy = y - 1; yy <= y + 1 && v == 0; ++yy) {
        if (yy < 0 || yy >= ny) continue;
        const uint8_t* m = maskRow(&adj->movedMask, yy);
        for (int32_t xx = x - 1; xx <= x + 1; ++xx)
          if (xx >= 0 && xx < nx && m[xx] != 0) v = 255;
      }
      out[x] = v;
    }
  }
}

// Warps the present neighbour images through the round's grid on the Pel and waits for them.
KvxResult warpNeighbours(LocalMotion_Adjuster* adj) {
  // Fills the warped images that sadItem reads. Slots 0 and 1 are the future images, 2 and 3 the
  // past ones, the same order as the displacements and taps. Returns only after the queued warps
  // have ended, so the block costs can be measured straight away.
  const LocalMotion_Grid& g = adj->work;
  const PelKernel* kernel = nullptr;
  KvxResult r = kvx_qnl_Renderer2_getKernel(&adj->renderer, &kernel);
  if (r != KVX_QNL_OK) return r;
  Renderer2_KernelArg args[4];
  uint32_t events[4];
  int32_t queued = 0;
  const int32_t cells = (g.nx - 1) * (g.ny - 1);
  // Aims at about 64 items: 1000 cells give 15 cells an item and (1000 + 14) / 15 = 67 items, the
  // last one partly filled. Below 128 cells an item is a single cell.
  const int32_t perItem = cells / 64 > 1 ? cells / 64 : 1;
  for (int j = 0; j < 4 && r == KVX_QNL_OK; ++j) {
    const bool past = j >= 2;
    const int32_t k = j & 1;
    if (k >= (past ? adj->nPast : adj->nFuture)) continue;
    Renderer2_GridWrapper* wr = &adj->wrappers[j];
    r = past ? kvx_qnl_LocalMotion_Grid_calcRendererGridForPast(&g, wr, k, 1.0,
                                                                adj->searchResolution, 0.5)
             : kvx_qnl_LocalMotion_Grid_calcRendererGridForFuture(&g, wr, k, 1.0,
                                                                  adj->searchResolution, 0.5);
    if (r == KVX_QNL_OK)
      r = kvx_qnl_LocalMotion_Renderer2_GridWrapper_adjustPerimeter(wr, g.width, g.height);
    if (r == KVX_QNL_OK)
      r = kvx_qnl_LocalMotion_Renderer2_GridWrapper_regulate(wr, g.width, g.height);
    const Image* src = past ? adj->pastList[k] : adj->futureList[k];
    if (r == KVX_QNL_OK)
      r = kvx_qnl_Renderer2_getKernelArg(&adj->renderer, &args[j], &adj->warped[j], src, wr,
                                         perItem);
    if (r == KVX_QNL_OK && cells > 0) {
      uint32_t ev = 0;
      r = kvx_qnl_Pel_enqueueKernel(adj->pel, kernel, &args[j], (cells + perItem - 1) / perItem, 0,
                                    nullptr, &ev);
      // Recorded even when the enqueue reports an error, so that an event once handed out is
      // waited for and released.
      if (ev != 0) events[queued++] = ev;
    }
  }
  // Every queued warp reads this frame's argument blocks: wait for all of them, also after a
  // failure.
  if (queued > 0) r |= kvx_qnl_Pel_waitForEvents(adj->pel, queued, events);
  // Results are merged with OR, so a later success does not hide an earlier failure. The merged
  // value may mix several codes: compare it with KVX_QNL_OK, not with one particular error.
  for (int32_t i = 0; i < queued; ++i) {
    uint32_t info = 0;
    if (kvx_qnl_Pel_getEventInfo(adj->pel, events[i], 0, &info) == KVX_QNL_OK) r |= info;
    r |= kvx_qnl_Pel_releaseEvent(adj->pel, events[i]);
  }
  return r;
}

// Goes on after a failure so that the remaining images are still released.
KvxResult releaseImages(LocalMotion_Adjuster* adj) {
  KvxResult r = KVX_QNL_OK;
  for (Image& im : adj->warped) r |= kvx_qnl_destruct_Image(&im);
  for (Image& im : adj->cost) r |= kvx_qnl_destruct_Image(&im);
  r |= kvx_qnl_destruct_Image(&adj->movedMask);
  r |= kvx_qnl_destruct_Image(&adj->activeMask);
  return r;
}

// Treats an image without pixel memory as an allocation failure, unless its size is zero, where a
// null pointer is accepted.
KvxResult initImage(Image* img, int32_t w, int32_t h, ImageFormat f) {
  KvxResult r = kvx_qnl_Image_init(img, w, h, nullptr, f);
  if (r == KVX_QNL_OK && img->p0 == nullptr && w > 0 && h > 0) r = KVX_QNL_ERROR_MEMORY;
  return r;
}

// The size must match the grid, because the warped images and the grid's pixel coordinates are of
// that size.
bool levelImage(const Image* img, const LocalMotion_Grid* g) {
  return img != nullptr && img->p0 != nullptr && img->format == KVX_QNL_FORMAT_UINT8 &&
         img->width == g->width && img->height == g->height;
}

}  // namespace

// Block difference at centre (cx, cy) for the four displacements in Q15 pixels, or -1 when a block
// leaves an image. The vector path is tried first where allowed. Near the right edge its wider
// reads may not fit, and the scalar path takes over. Both add the same exact integers, so the
// choice does not show in the result.
int32_t kvx_lmadj_blockCost(const LocalMotion_Adjuster* adj, int32_t cx, int32_t cy,
                            const int64_t (*d)[2], bool neon) {
  Tap taps[4];
  if (neon) {
    // The vector path reads whole groups of 8 columns: where they stay inside, use it (the
    // taps are the same; only the bounds differ).
    const int32_t bw = 2 * adj->halfBlockW + 1;
    // Columns read past the block: a width of 9 is read as 16, so 7 extra; a width of 5 as 8, so 3
    // extra.
    const int32_t extra = (bw + 7) / 8 * 8 - bw;
    if (tapsOf(adj, cx, cy, d, extra, taps)) return costValue(costNeon(adj, taps));
  }
  // Checked again without the extra columns: failing the wider test does not mean that the block
  // itself is outside.
  if (!tapsOf(adj, cx, cy, d, 0, taps)) return -1;
  return costValue(costScalar(adj, taps));
}

// Adds up the memory of the parts that init sizes, in 64 bits. It has to follow init: a part added
// there needs its share here. Invalid arguments give -1.
KVX_API int32_t kvx_qnl_LocalMotion_Adjuster_getBufferSize(int32_t w, int32_t h, int32_t cellW,
                                                           int32_t cellH, int32_t searchNum) {
  if (w < 0 || h < 0 || cellW < 1 || cellH < 1 || !validSearchNum(searchNum)) return -1;
  const int32_t grid = kvx_qnl_LocalMotion_Grid_getBufferSize(w, h, cellW, cellH);
  if (grid < 0) return -1;
  // One node more than there are whole cells on an axis: a width of 64 with cells of 16 has 5.
  const int64_t nx = w / cellW + 1, ny = h / cellH + 1, n = nx * ny;
  // The work copy and the previous grid. The latter is counted although init keeps it only with
  // temporal springs, since the coefficients are not known here.
  int64_t total = 2 * (int64_t)grid;
  total += 4 * blockBytes(kvx_qnl_Image_getSize(w, h, KVX_QNL_FORMAT_UINT8, KVX_QNL_SIZE_TOTAL));
  total += 4 * (2 * blockBytes(n * (int64_t)sizeof(double)) +
                2 * blockBytes(n * (int64_t)sizeof(int32_t)));
  total +=
      (searchNum + 1) * blockBytes(kvx_qnl_Image_getSize((int32_t)nx, (int32_t)ny,
                                                         KVX_QNL_FORMAT_INT32, KVX_QNL_SIZE_TOTAL));
  total += 2 * blockBytes(kvx_qnl_Image_getSize((int32_t)nx, (int32_t)ny, KVX_QNL_FORMAT_UINT8,
                                                KVX_QNL_SIZE_TOTAL));
  return kvx_lm::sizeResult(total);
}

// Clears the object first, so the grid pointer is null and process returns a state error until
// init has succeeded. A failing part ends the construction at once; the parts built before it stay
// constructed.
KVX_API KvxResult kvx_qnl_construct_LocalMotion_Adjuster(LocalMotion_Adjuster* adj, Env* env) {
  if (adj == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(adj, 0, sizeof(*adj));
  adj->env = env;
  KvxResult r = kvx_qnl_construct_Renderer2(&adj->renderer, env);
  if (r != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_LocalMotion_Grid(&adj->work, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_LocalMotion_Grid(&adj->prevGrid, env)) != KVX_QNL_OK) return r;
  for (int j = 0; j < 4; ++j) {
    if ((r = kvx_qnl_construct_Image(&adj->warped[j], env)) != KVX_QNL_OK) return r;
    if ((r = kvx_qnl_construct_Renderer2_GridWrapper(&adj->wrappers[j], env)) != KVX_QNL_OK)
      return r;
  }
  for (Image& im : adj->cost)
    if ((r = kvx_qnl_construct_Image(&im, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Image(&adj->movedMask, env)) != KVX_QNL_OK) return r;
  return kvx_qnl_construct_Image(&adj->activeMask, env);
}

// Every part is destructed even if one fails, and the results are merged. The grid and the
// parameters belong to the caller, so their pointers are merely dropped.
KVX_API KvxResult kvx_qnl_destruct_LocalMotion_Adjuster(LocalMotion_Adjuster* adj) {
  if (adj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_destruct_Renderer2(&adj->renderer);
  r |= kvx_qnl_destruct_LocalMotion_Grid(&adj->work);
  r |= kvx_qnl_destruct_LocalMotion_Grid(&adj->prevGrid);
  for (Renderer2_GridWrapper& w : adj->wrappers) r |= kvx_qnl_destruct_Renderer2_GridWrapper(&w);
  r |= releaseImages(adj);
  adj->grid = nullptr;
  adj->params = nullptr;
  return r;
}

// Stores the pointer without taking ownership. The warps and both kernels of a round run on it, so
// it is to be set before process.
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_setPel(LocalMotion_Adjuster* adj, Pel* pel) {
  if (adj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  adj->pel = pel;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_init(LocalMotion_Adjuster* adj,
                                                    LocalMotion_Grid* grid,
                                                    int32_t searchResolution,
                                                    const LocalMotion_Params* params) {
  if (adj == nullptr || grid == nullptr || params == nullptr || grid->nodes == nullptr ||
      grid->cellW < 1 || grid->cellH < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  // Also bounds the candidate count by the length of the move table, on which the loops over the
  // cost images depend.
  if (!validSearchNum(params->searchNum)) return KVX_QNL_ERROR_ARGUMENT;
  adj->grid = nullptr;  // not usable until every part is sized
  KvxResult r = kvx_qnl_Renderer2_initWithPel(&adj->renderer, nullptr);
  if (r != KVX_QNL_OK) return r;
  const int32_t w = grid->width, h = grid->height, nx = grid->nx, ny = grid->ny;
  for (int j = 0; j < 4; ++j) {
    if ((r = initImage(&adj->warped[j], w, h, KVX_QNL_FORMAT_UINT8)) != KVX_QNL_OK) return r;
    // Every pixel has a defined value before the first warp.
    kvx_qnl_ImageUint8_clear(&adj->warped[j], 0);
    if ((r = kvx_qnl_Renderer2_GridWrapper_init(&adj->wrappers[j], nx, ny)) != KVX_QNL_OK) return r;
  }
  const int32_t candidates = params->searchNum + 1;
  for (int32_t k = 0; k < KVX_QNL_LOCALMOTION_MAX_CANDIDATES; ++k) {
    // Cost images beyond the count are released, so a second init with a smaller search does not
    // keep the old ones.
    r = k < candidates ? initImage(&adj->cost[k], nx, ny, KVX_QNL_FORMAT_INT32)
                       : kvx_qnl_destruct_Image(&adj->cost[k]);
    if (r != KVX_QNL_OK) return r;
    // A node that was never measured then reads as outside and cannot win.
    if (k < candidates) kvx_qnl_ImageInt32_clear(&adj->cost[k], kCostOutside);
  }
  if ((r = initImage(&adj->movedMask, nx, ny, KVX_QNL_FORMAT_UINT8)) != KVX_QNL_OK) return r;
  if ((r = initImage(&adj->activeMask, nx, ny, KVX_QNL_FORMAT_UINT8)) != KVX_QNL_OK) return r;
  kvx_qnl_ImageUint8_clear(&adj->movedMask, 0);
  kvx_qnl_ImageUint8_clear(&adj->activeMask, 0);
  if ((r = kvx_qnl_LocalMotion_Grid_copy(&adj->work, grid)) != KVX_QNL_OK) return r;
  // The search count and the temporal coefficients are copied and stay fixed until the next init.
  // The other coefficients are read through the params pointer in every round, so that structure
  // must outlive the rounds.
  adj->searchNum = params->searchNum;
  adj->temporalLinear = params->temporalLinearSpringCoeff;
  adj->temporalQuadratic = params->temporalQuadraticSpringCoeff;
  adj->temporal = adj->temporalLinear >= 1 || adj->temporalQuadratic >= 1;
  // Starts as a copy of the grid, so the temporal springs have a reference before the first
  // postprocess.
  r = adj->temporal ? kvx_qnl_LocalMotion_Grid_copy(&adj->prevGrid, grid)
                    : kvx_qnl_destruct_LocalMotion_Grid(&adj->prevGrid);
  if (r != KVX_QNL_OK) return r;
  const int32_t B = params->blockMatchSize;
  // A negative size derives the block from the cell: a cell width of 16 gives a half width of 8,
  // thus 17 columns. A size of 8 gives 4, thus 9 columns, and 0 a single pixel.
  adj->halfBlockW = B < 0 ? grid->cellW / 2 : B / 2;
  adj->halfBlockH = B < 0 ? grid->cellH / 2 : B / 2;
  adj->searchResolution = searchResolution;
  adj->params = params;
  // Process refuses to run until preprocess has supplied images.
  adj->nFuture = adj->nPast = 0;
  adj->round = 0;
  // Set last: a non-null grid is the sign that init went through.
  adj->grid = grid;
  return KVX_QNL_OK;
}

// Attaches the images for the coming rounds and restarts the round count. The pointers are kept,
// not the pixels, so the images must stay valid until the last process call. Everything is checked
// before anything is stored, so a rejected call leaves the previous set in place.
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_preprocess(LocalMotion_Adjuster* adj,
                                                          const Image* const* futureList,
                                                          const Image* const* pastList,
                                                          int32_t nFuture, int32_t nPast) {
  if (adj == nullptr || futureList == nullptr || pastList == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (adj->grid == nullptr) return KVX_QNL_ERROR_STATE;
  if (nFuture < 1 || nFuture > 2 || nPast < 1 || nPast > 2) return KVX_QNL_ERROR_ARGUMENT;
  for (int32_t k = 0; k < nFuture; ++k)
    if (!levelImage(futureList[k], adj->grid)) return KVX_QNL_ERROR_ARGUMENT;
  for (int32_t k = 0; k < nPast; ++k)
    if (!levelImage(pastList[k], adj->grid)) return KVX_QNL_ERROR_ARGUMENT;
  for (int32_t k = 0; k < 2; ++k) {
    adj->futureList[k] = k < nFuture ? futureList[k] : nullptr;
    adj->pastList[k] = k < nPast ? pastList[k] : nullptr;
  }
  adj->nFuture = nFuture;
  adj->nPast = nPast;
  // In the first round each interior node is tried.
  kvx_qnl_ImageUint8_clear(&adj->activeMask, 255);
  kvx_qnl_ImageUint8_clear(&adj->movedMask, 0);
  // Keeps the first round from deriving the active mask from the moved mask, which is empty now
  // and would put every node to rest.
  adj->round = 0;
  return KVX_QNL_OK;
}

// Runs one round and reports how many nodes moved and the scaled mean block difference. A caller
// can repeat it at one step until nothing moves, as the state between rounds is kept in the masks
// and the grid.
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_process(LocalMotion_Adjuster* adj, int32_t step,
                                                       int32_t* moved, int32_t* averageDifference) {
  if (adj == nullptr || moved == nullptr || averageDifference == nullptr || step < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  if (adj->grid == nullptr || adj->nFuture < 1 || adj->nPast < 1) return KVX_QNL_ERROR_STATE;
  LocalMotion_Grid* grid = adj->grid;
  // The masks and cost images were sized for the node counts at init; a grid with other counts
  // would index outside them.
  if (grid->nx != adj->work.nx || grid->ny != adj->work.ny) return KVX_QNL_ERROR_STATE;
  if (adj->round > 0) {
    // The old moved mask has to be spread before it is cleared, and cleared because springItem
    // writes only the active nodes.
    dilateMoved(adj);
    kvx_qnl_ImageUint8_clear(&adj->movedMask, 0);
  }
  // The round reads the grid as it starts: warps, block costs and every neighbour offset of the
  // spring terms come from this copy, while the moves are written to the grid itself.
  KvxResult r = kvx_qnl_LocalMotion_Grid_copy(&adj->work, grid);
  if (r != KVX_QNL_OK) return r;
  if ((r = warpNeighbours(adj)) != KVX_QNL_OK) return r;
  const int32_t nx = grid->nx, ny = grid->ny;
  int32_t total = 0;
  int64_t diff = 0;
  // Smaller grids have no interior node, so both kernels are skipped and the outputs are 0.
  if (nx >= 3 && ny >= 3) {
    SadArgs sa = {adj, step};
    // Two bands per candidate. The call has to finish before the spring kernel starts, which
    // compares the costs of all candidates at a node.
    r = kvx_qnl_Pel_execute(adj->pel, &kSadKernel, &sa, 2 * (adj->searchNum + 1));
    if (r != KVX_QNL_OK) return r;
    SpringArgs sp;
    memset(&sp, 0, sizeof(sp));
    sp.adj = adj;
    sp.step = step;
    r = kvx_qnl_Pel_execute(adj->pel, &kSpringKernel, &sp, kSpringItems);
    if (r != KVX_QNL_OK) return r;
    for (int32_t i = 0; i < kSpringItems; ++i) {
      total += sp.moved[i];
      diff += sp.diff[i];
    }
  }
  *moved = total;
  // Nothing to average without interior nodes.
  const int64_t area = (int64_t)(nx - 2) * (ny - 2) * grid->cellW * grid->cellH;
  *averageDifference = area > 0 ? kvx_lm::sat32(satMul64(diff, 32) / area) : 0;
  // From the second round on, the active mask follows from the moves of the round before.
  adj->round++;
  return KVX_QNL_OK;
}

// Called after the last round: keeps the finished grid as the reference for the next images.
// During the rounds the reference must stay unchanged, or the temporal energy would drift with the
// grid it is meant to hold. Without temporal springs there is nothing to keep.
KVX_API KvxResult kvx_qnl_LocalMotion_Adjuster_postprocess(LocalMotion_Adjuster* adj) {
  if (adj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (adj->grid == nullptr) return KVX_QNL_ERROR_STATE;
  if (!adj->temporal) return KVX_QNL_OK;
  return kvx_qnl_LocalMotion_Grid_copy(&adj->prevGrid, adj->grid);
}

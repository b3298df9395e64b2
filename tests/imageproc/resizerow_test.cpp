/*
 * Tests the row kernels beneath the image resize, without any Env or image: the mapping from
 * output to source positions, then the horizontal, vertical and halving passes. Small cases fix
 * the scalar arithmetic with numbers worked out by hand or by a formula in the test. Randomised
 * sweeps then require the NEON kernels, and for the horizontal and vertical passes the wide ones,
 * to match the scalar bytes exactly. A change of rounding therefore has to be made in all kernel
 * sets at once. Positions and row weights are Q15, so 32768 is one source pixel.
 */
#include "imageproc/resizerow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

const ResizeElement kAll[] = {kResizeUint8, kResizeUint16, kResizeInt32, kResizeUint88,
                              kResizeUint1616};
// Indexed by the ResizeElement value. Intermediate sizes are per channel, so buffers need dw * ib
// * C bytes, while resizePixelBytes already covers all channels of a pixel.
const int kChannels[kResizeElementCount] = {1, 1, 1, 2, 2};

// Random pixels of a kind in an exactly sized heap buffer, so that a read past the row end is an
// AddressSanitizer error.
std::vector<uint8_t> randomRow(ResizeElement e, int n, std::mt19937& rng) {
  std::vector<uint8_t> v(size_t(n) * resizePixelBytes(e));
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

TEST(ResizeAxis, MapsOutputCentresOntoSourceCentres) {
  ResizeAxis a = resizeAxis(16, 40);
  // 16 / 40 = 0.4 source pixels per output is 13107.2 in Q15, cut to 13107. The first centre lies
  // at 0.5 * 0.4 - 0.5 = -0.3, hence the negative x0.
  EXPECT_EQ(a.step, 13107);
  EXPECT_EQ(a.x0, -9830);
  a = resizeAxis(40, 16);
  EXPECT_EQ(a.step, 81920);
  EXPECT_EQ(a.x0, 24576);  // 0.75 source pixels
}

TEST(ResizeRowPair, ClampsAtTheEdgesAndSplitsThePosition) {
  // 4 -> 8 rows: y = 0 sits a quarter pixel above row 0, y = 1 a quarter below it.
  ResizeRowPair p = resizeRowPair(4, 8, 0);
  EXPECT_EQ(p.r0, 0);
  EXPECT_EQ(p.r1, 0);
  // -0.25 splits into row -1 and a fraction of 0.75, or 24576. The weight has no effect here
  // because both rows are clamped to row 0.
  EXPECT_EQ(p.fy, 32768 - 8192);
  p = resizeRowPair(4, 8, 1);
  EXPECT_EQ(p.r0, 0);
  EXPECT_EQ(p.r1, 1);
  EXPECT_EQ(p.fy, 8192);
  p = resizeRowPair(4, 8, 7);
  // Row 7 sits at 3.25; its lower neighbour would be row 4, so it is clamped to 3.
  EXPECT_EQ(p.r0, 3);
  EXPECT_EQ(p.r1, 3);
  // Far above the source (a one-row source stretched a lot): both rows are row 0.
  p = resizeRowPair(1, 100, 0);
  EXPECT_EQ(p.r0, 0);
  EXPECT_EQ(p.r1, 0);
  // Across a whole 10 to 37 enlargement the rows stay ordered and inside 0 to 9, and fy stays
  // below 32768, so the upper row keeps a positive weight.
  for (int y = 0; y < 37; ++y) {
    ResizeRowPair q = resizeRowPair(10, 37, y);
    EXPECT_GE(q.fy, 0);
    EXPECT_LT(q.fy, 32768);
    EXPECT_LE(q.r0, q.r1);
    EXPECT_LE(q.r1, 9);
  }
}

// The 16 -> 40 row: output 0 copies the first pixel, the groups at 1, 9 and 17 use 7-bit
// weights, 25 to 38 Q15 weights, 39 copies the last pixel.
TEST(ResizeHorizontal, Uint8SixteenToFortyWorkedExample) {
  uint8_t s[16];
  for (int i = 0; i < 16; ++i) s[i] = uint8_t(i * i);  // 0 .. 225, uneven steps
  ResizeAxis a = resizeAxis(16, 40);
  uint8_t expect[40];
  expect[0] = s[0];
  for (int g = 1; g <= 17; g += 8) {
    // p is the Q15 position of the group's first output. The other seven are offset from it in
    // 1/128 pixel, rounded per output, instead of taking their own Q15 position. f can pass 127,
    // so f >> 7 moves to a later pixel and f & 127 is the weight. Output 3 (g = 1, k = 2): p =
    // 3277, f = 12 + 102 = 114, giving (0 * 14 + 1 * 114 + 64) >> 7 = 1.
    int64_t p = a.x0 + g * a.step;
    for (int k = 0; k < 8; ++k) {
      int f = int(((p & 0x7FFF) >> 8) + ((k * a.step + 128) >> 8));
      int i = int(p >> 15) + (f >> 7), w = f & 127;
      expect[g + k] = uint8_t((s[i] * (128 - w) + s[i + 1] * w + 64) >> 7);
    }
  }
  // Output 38 is the last with two neighbours: at 14.90 it reads s[14] and s[15]. Output 39 sits
  // at 15.30, past the last centre, so it is a copy.
  for (int x = 25; x <= 38; ++x) {
    int64_t p = a.x0 + x * a.step;
    int f = int(p & 0x7FFF), i = int(p >> 15);
    expect[x] = uint8_t(((32768 - f) * s[i] + f * s[i + 1] + 16384) >> 15);
  }
  expect[39] = s[15];
  // Hand-checked: output 3 sits at 0.9 (7-bit weight 114), 25 at 9.70 (Q15 weight 22933) and
  // 38 at 14.90 (29484).
  EXPECT_EQ(expect[1], 0);
  EXPECT_EQ(expect[3], 1);
  EXPECT_EQ(expect[25], 94);
  EXPECT_EQ(expect[38], 222);
  // Both kernel sets must reproduce the split into 7-bit groups and Q15 outputs, so the scalar
  // code has to follow the same grouping as NEON.
  for (auto k : {resizeRowKernelsScalar(kResizeUint8), resizeRowKernelsNeon(kResizeUint8)}) {
    uint8_t out[40];
    k->horizontal(out, s, 16, 40, &a);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(out[x], expect[x]) << "x = " << x;
  }
}

// NEON (both forms) equals scalar on every kind for the (sw, dw) pairs `pairs` yields, and
// nothing is read past the row; so do all with the axis's taps.
template <class Pairs>
void horizontalNeonEqualsScalar(uint32_t seed, Pairs pairs) {
  std::mt19937 rng(seed);
  for (ResizeElement e : kAll) {
    const int C = kChannels[e], ib = resizeIntermediateBytes(e);
    // The ASSERTs return from this lambda, not from the test, so a failing pair ends its own
    // checks and the sweep goes on to the next pair.
    pairs([&](int sw, int dw) {
      std::vector<uint8_t> src = randomRow(e, sw, rng);
      std::vector<uint8_t> a(size_t(dw) * ib * C), b(a.size()), c(a.size()), d(a.size());
      ResizeAxis ax = resizeAxis(sw, dw);
      resizeRowKernelsScalar(e)->horizontal(a.data(), src.data(), sw, dw, &ax);
      resizeRowKernelsNeon(e)->horizontal(b.data(), src.data(), sw, dw, &ax);
      ASSERT_EQ(a, b) << "kind " << e << " " << sw << " -> " << dw;
      resizeRowKernelsWide(e)->horizontal(b.data(), src.data(), sw, dw, &ax);
      ASSERT_EQ(a, b) << "wide, kind " << e << " " << sw << " -> " << dw;
      // The size is in bytes; the extra element rounds the division by 4 up to whole int32_t
      // words.
      std::vector<int32_t> mem(size_t(resizeTapsBytes(e, dw)) / 4 + 1);
      ResizeTaps taps;
      resizeBuildTaps(&taps, mem.data(), e, sw, dw, &ax);
      // Set only after the runs without taps, so both ways of finding the source pixels are
      // compared for the same axis. The table and its memory stay in scope until the last call.
      ax.taps = &taps;
      resizeRowKernelsScalar(e)->horizontal(c.data(), src.data(), sw, dw, &ax);
      resizeRowKernelsNeon(e)->horizontal(d.data(), src.data(), sw, dw, &ax);
      ASSERT_EQ(a, c) << "taps, kind " << e << " " << sw << " -> " << dw;
      ASSERT_EQ(a, d) << "taps, kind " << e << " " << sw << " -> " << dw;
      resizeRowKernelsWide(e)->horizontal(d.data(), src.data(), sw, dw, &ax);
      ASSERT_EQ(a, d) << "wide taps, kind " << e << " " << sw << " -> " << dw;
    });
  }
}

TEST(ResizeHorizontal, NeonEqualsScalarAndStaysInsideTheRow) {
  horizontalNeonEqualsScalar(7, [](auto check) {
    // Small sizes are covered without gaps (sources up to 20, outputs up to 40), where edge
    // clamping and short row tails matter most; larger ones are sampled. A source of 1 has no
    // second pixel to read.
    for (int sw = 1; sw <= 70; sw += (sw < 20 ? 1 : 7))
      for (int dw = 1; dw <= 150; dw += (dw < 40 ? 1 : 13)) check(sw, dw);
  });
}

// Wider rows, where the eight-output NEON paths run many times per row.
TEST(ResizeHorizontal, NeonEqualsScalarOnWideRows) {
  horizontalNeonEqualsScalar(8, [](auto check) {
    for (int sw : {128, 255, 641})
      for (int dw : {100, 200, 333, 640, 1000}) check(sw, dw);
  });
}

TEST(ResizeHorizontal, Int32RoundsHalfUpAlsoForNegativeValues) {
  int32_t s[2] = {-3, -2};
  ResizeAxis a = resizeAxis(2, 4);  // positions -0.25, 0.25, 0.75, 1.25
  // INT32 intermediates are 64-bit.
  int64_t out[4];
  resizeRowKernelsScalar(kResizeInt32)->horizontal(out, s, 2, 4, &a);
  EXPECT_EQ(out[0], -3);
  EXPECT_EQ(out[1], -3);  // -2.75 rounds to -3
  EXPECT_EQ(out[2], -2);  // -2.25 rounds to -2
  EXPECT_EQ(out[3], -2);
  // The difference between these two is UINT32_MAX, too large for int32_t, so the blend must be
  // computed in 64 bits. Output 1 lies a quarter of the way: INT32_MIN + 1073741824 = -1073741824.
  int32_t big[2] = {INT32_MIN, INT32_MAX};
  resizeRowKernelsScalar(kResizeInt32)->horizontal(out, big, 2, 4, &a);
  EXPECT_EQ(out[0], INT32_MIN);
  EXPECT_EQ(out[3], INT32_MAX);
  EXPECT_EQ(out[1], int64_t(INT32_MIN) + (int64_t(UINT32_MAX) + 2) / 4);
}

TEST(ResizeVertical, NeonEqualsScalar) {
  std::mt19937 rng(11);
  for (ResizeElement e : kAll) {
    const int C = kChannels[e], ib = resizeIntermediateBytes(e), pb = resizePixelBytes(e);
    // Widths 1 to 45 cover rows shorter than a vector block as well as blocks followed by tails of
    // different lengths.
    for (int dw = 1; dw <= 45; ++dw) {
      // Intermediate rows come from the horizontal pass, so build them with it.
      std::vector<uint8_t> s0 = randomRow(e, dw + 3, rng), s1 = randomRow(e, dw + 3, rng);
      std::vector<uint8_t> u(size_t(dw) * ib * C), l(u.size());
      ResizeAxis ax = resizeAxis(dw + 3, dw);
      resizeRowKernelsScalar(e)->horizontal(u.data(), s0.data(), dw + 3, dw, &ax);
      resizeRowKernelsScalar(e)->horizontal(l.data(), s1.data(), dw + 3, dw, &ax);
      // The values surround the steps of the 7-bit weight (fy + 128) >> 8: it goes from 0 to 1
      // between 127 and 128, and from 127 to 128, the lower row alone, between 32639 and 32640.
      for (int fy : {0, 1, 127, 128, 16383, 16384, 20000, 32639, 32640, 32767, int(rng() & 0x7FFF)}) {
        std::vector<uint8_t> a(size_t(dw) * pb), b(a.size());
        resizeRowKernelsScalar(e)->vertical(a.data(), u.data(), l.data(), dw, fy);
        resizeRowKernelsNeon(e)->vertical(b.data(), u.data(), l.data(), dw, fy);
        ASSERT_EQ(a, b) << "kind " << e << " width " << dw << " fy " << fy;
        resizeRowKernelsWide(e)->vertical(b.data(), u.data(), l.data(), dw, fy);
        ASSERT_EQ(a, b) << "wide, kind " << e << " width " << dw << " fy " << fy;
      }
    }
  }
}

// Two-channel 16-bit samples of any value blend without overflow (value x 32 times a Q14 weight
// passes 2^31 from 4096 on).
TEST(ResizeVertical, Uint1616FullRangeSamples) {
  for (auto k : {resizeRowKernelsScalar(kResizeUint1616), resizeRowKernelsNeon(kResizeUint1616)}) {
    int32_t u[8], l[8];
    // Intermediate samples of this kind are the value times 32. Equal rows must give 65535 back
    // whatever the weight.
    for (int i = 0; i < 8; ++i) u[i] = l[i] = 65535 * 32;
    uint16_t d[8];
    for (int fy : {0, 9000, 16384, 32767}) {
      k->vertical(d, u, l, 4, fy);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(d[i], 65535) << fy;
    }
    for (int i = 0; i < 8; ++i) {
      u[i] = 60000 * 32;
      l[i] = 4000 * 32;
    }
    // Distinct rows show that the weight is applied: (60000 + 4000) / 2 = 32000.
    k->vertical(d, u, l, 4, 16384);  // halfway
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d[i], 32000);
  }
}

TEST(ResizeVertical, Uint8SevenBitOnEightWideBlocks) {
  uint8_t u[12], l[12], d[12];
  for (int i = 0; i < 12; ++i) {
    u[i] = 0;
    l[i] = 255;
  }
  int fy = 200;  // 7-bit weight (200 + 128) >> 8 = 1
  resizeRowKernelsNeon(kResizeUint8)->vertical(d, u, l, 12, fy);
  // The first eight outputs use the 7-bit weight: 319 >> 7 = 2. The four left over after the block
  // use fy itself in Q15: 67384 >> 15 = 2.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d[i], (255 * 1 + 64) >> 7);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(d[i], (200 * 255 + 16384) >> 15);
}

TEST(ResizeHalve, NeonEqualsScalarAndMatchesTheMean) {
  std::mt19937 rng(5);
  for (ResizeElement e : kAll) {
    const int C = kChannels[e], pb = resizePixelBytes(e);
    for (int sw = 1; sw <= 70; ++sw) {
      // An odd width is halved both down and up; rounding up leaves a last output with a single
      // source column. Width 1 rounded down gives no output and is skipped below.
      for (int dw : {sw >> 1, (sw + 1) >> 1}) {
        if (dw < 1) continue;
        std::vector<uint8_t> s0 = randomRow(e, sw, rng), s1 = randomRow(e, sw, rng);
        std::vector<uint8_t> a(size_t(dw) * pb), b(a.size());
        resizeRowKernelsScalar(e)->halve(a.data(), s0.data(), s1.data(), sw, dw);
        resizeRowKernelsNeon(e)->halve(b.data(), s0.data(), s1.data(), sw, dw);
        ASSERT_EQ(a, b) << "kind " << e << " " << sw << " -> " << dw;
        if (e != kResizeUint8) continue;
        for (int x = 0; x < dw; ++x) {
          // When 2 * x + 1 reaches sw there is no right-hand column, and the mean is taken over
          // the two rows alone.
          int v = 2 * x + 1 < sw ? (s0[2 * x] + s0[2 * x + 1] + s1[2 * x] + s1[2 * x + 1] + 2) / 4
                                 : (s0[2 * x] + s1[2 * x] + 1) / 2;
          EXPECT_EQ(a[x], v) << sw << " x " << x;
        }
        (void)C;
      }
    }
  }
}

// Integer division in C++ would truncate -1.25 to -1, so the kernels must round down instead, as
// an arithmetic shift does.
TEST(ResizeHalve, Int32FloorsNegativeMeans) {
  int32_t s0[2] = {-1, -2}, s1[2] = {-2, -2}, d[1];
  resizeRowKernelsScalar(kResizeInt32)->halve(d, s0, s1, 2, 1);
  EXPECT_EQ(d[0], -2);  // (-7 + 2) / 4 = -1.25, floored
  resizeRowKernelsNeon(kResizeInt32)->halve(d, s0, s1, 2, 1);
  EXPECT_EQ(d[0], -2);
  // Four times INT32_MAX does not fit in 32 bits, so the sum has to be widened or split. With the
  // 2 added for rounding, the floored quarter is still INT32_MAX.
  int32_t m0[2] = {INT32_MAX, INT32_MAX}, m1[2] = {INT32_MAX, INT32_MAX};
  resizeRowKernelsNeon(kResizeInt32)->halve(d, m0, m1, 2, 1);
  EXPECT_EQ(d[0], INT32_MAX);
}

}  // namespace

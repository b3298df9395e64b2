// The guided filter's row kernels: the NEON forms give the scalar references' bytes on every
// length, alignment and value range, the floating-point ones also with the epsilons and data at
// their extremes (subnormal, zero, overflowing to infinity, sums that are not block sums).
#include "denoise/guidedfilterrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The scalar table is the reference in every test below; the NEON table is called with the same
// inputs and must match it byte for byte.
const GuidedFilterRowKernels* scalar() { return kvx_qnl_GuidedFilterRow_scalar(); }
const GuidedFilterRowKernels* neon() { return kvx_qnl_GuidedFilterRow_neon(); }

// Both bounds are inclusive. Values are drawn as uint32_t because the standard distribution does
// not support 8-bit types, then narrowed, so hi must fit T. The generator is passed by reference,
// so successive rows differ while a fixed seed keeps them repeatable.
template <typename T>
std::vector<T> randomRow(std::mt19937& g, size_t n, uint32_t lo, uint32_t hi) {
  std::uniform_int_distribution<uint32_t> d(lo, hi);
  std::vector<T> v(n);
  for (T& x : v) x = T(d(g));
  return v;
}

TEST(GuidedFilterRow, BlockSumsOfWholeAndPartialBlocks) {
  std::mt19937 g(5);
  for (int s = 1; s <= 2; ++s)
    for (int width = 1; width <= 75; ++width) {
      // The block count rounds up: with s = 2 and width 75, m is 4 and n is 19, the last block
      // having only 3 columns.
      int m = 1 << s, n = (width + m - 1) >> s;
      std::vector<std::vector<uint8_t>> rows;
      // Rows hold exactly width samples, so a partial last block has no padding behind it.
      for (int j = 0; j < m; ++j) rows.push_back(randomRow<uint8_t>(g, width, 0, 255));
      // For s = 2 a whole block then sums to 4080 and its squares to 1040400, which no longer fits
      // 16 bits.
      if (width % 3 == 0)
        for (auto& r : rows) std::fill(r.begin(), r.end(), 255);  // the largest sums
      // Four slots cover the taller block; with s = 1 the last two stay null.
      const uint8_t* p[4] = {};
      for (int j = 0; j < m; ++j) p[j] = rows[j].data();
      std::vector<uint16_t> s1(n), s2(n);
      std::vector<uint32_t> q1(n), q2(n);
      scalar()->blockSums(s1.data(), q1.data(), p, s, width, n);
      neon()->blockSums(s2.data(), q2.data(), p, s, width, n);
      ASSERT_EQ(s1, s2) << "s " << s << " width " << width;
      ASSERT_EQ(q1, q2) << "s " << s << " width " << width;
    }
}

TEST(GuidedFilterRow, ApplyInteriorAtEveryStartEndAndWeight) {
  std::mt19937 g(7);
  for (int s = 1; s <= 2; ++s) {
    // Row weights are odd parts of den and add up to it: 1 and 3 of 4 for s = 1; 1, 3, 5 and 7 of
    // 8 for s = 2.
    const int den = 2 << s;
    for (int cw = 2; cw <= 24; cw += 3) {
      // The interior leaves out half a block at each end. With s = 2 and cw = 5, w is 20 and the
      // range is [2, 18).
      const int w = cw << s, x0 = 1 << (s - 1), x1 = ((cw - 1) << s) + x0;
      for (uint32_t amax : {128u, 255u}) {
        auto a0 = randomRow<uint8_t>(g, cw, 0, amax), a1 = randomRow<uint8_t>(g, cw, 0, amax);
        auto b0 = randomRow<uint8_t>(g, cw, 0, 255), b1 = randomRow<uint8_t>(g, cw, 0, 255);
        auto in = randomRow<uint8_t>(g, w, 0, 255);
        for (int wy1 = 1; wy1 < den; wy1 += 2)
          for (int from = x0; from < x0 + 5 && from <= x1; ++from)
            for (int to : {x1, x1 - 1, x1 - 7, from + 33}) {
              // Narrow rows make some ends fall before the start or past x1. An end equal to from
              // is kept, which tests the empty range.
              if (to < from || to > x1) continue;
              // Equal fills let the whole-row comparison also expose a write outside [from, to).
              std::vector<uint8_t> o1(w, 1), o2(w, 1);
              scalar()->apply(o1.data(), in.data(), a0.data(), a1.data(), b0.data(), b1.data(),
                              den - wy1, wy1, s, from, to);
              neon()->apply(o2.data(), in.data(), a0.data(), a1.data(), b0.data(), b1.data(),
                            den - wy1, wy1, s, from, to);
              ASSERT_EQ(o1, o2) << "s " << s << " cw " << cw << " [" << from << ", " << to << ")";
              // In place gives the same bytes.
              std::vector<uint8_t> io = in;
              neon()->apply(io.data(), io.data(), a0.data(), a1.data(), b0.data(), b1.data(),
                            den - wy1, wy1, s, from, to);
              // Only the processed range is compared, since outside it io still holds the input
              // while o1 holds its fill.
              for (int x = from; x < to; ++x) ASSERT_EQ(io[x], o1[x]) << x;
            }
      }
    }
  }
}

// Below the smallest normal float, about 1.18e-38, so arithmetic that flushes subnormals would
// treat it as zero.
const float kSubnormal = 1e-40f;
const float kInf = std::numeric_limits<float>::infinity();

TEST(GuidedFilterRow, VarianceShrinkWithEveryEpsilonAndSumRange) {
  std::mt19937 g(9);
  for (uint32_t N : {1u, 4u, 16u})
    for (float eps : {0.0f, kSubnormal, 1e-3f, 5.0f, 250.0f, 1e30f, 3e38f}) {
      // The scaling reaches infinity for the largest epsilon: 3e38 * 16 overflows a float when N
      // is 4. With N = 1 it stays finite.
      const float e = eps * (float)(N * N);
      // Starting at 0 covers the empty row, and the consecutive lengths cover every vector
      // remainder.
      for (int n = 0; n < 40; ++n) {
        // True block sums of pixels, then arbitrary 16- and 32-bit values.
        std::vector<uint16_t> s(n);
        std::vector<uint32_t> q(n);
        for (int i = 0; i < n; ++i) {
          uint32_t s1 = 0, s2 = 0, base = uint32_t(g() % 256), spread = uint32_t(g() % 40);
          for (uint32_t k = 0; k < N; ++k) {
            uint32_t v = std::min<uint32_t>(255u, base + uint32_t(g() % (spread + 1)));
            s1 += v, s2 += v * v;
          }
          s[i] = uint16_t(s1), q[i] = s2;
          // Real blocks satisfy N * q >= s * s; unrelated random values can break that, giving a
          // negative variance.
          if (i % 5 == 3) s[i] = uint16_t(g()), q[i] = g();
          // These top three 32-bit values all round to 2^32 when converted to float.
          if (i % 7 == 6) q[i] = 0xFFFFFFFFu - g() % 3;
        }
        // The kernel overwrites its sums of squares with the result, so each call needs its own
        // copy.
        std::vector<uint32_t> q1 = q, q2 = q;
        scalar()->varianceShrink(q1.data(), s.data(), N, e, n);
        neon()->varianceShrink(q2.data(), s.data(), N, e, n);
        ASSERT_EQ(q1, q2) << "N " << N << " eps " << eps << " n " << n;
      }
    }
}

TEST(GuidedFilterRow, LiteFitWithEveryEpsilonAndSumRange) {
  std::mt19937 g(13);
  for (int shrink = 1; shrink <= 2; ++shrink)
    for (int w2 : {1, 3, 9, 15}) {
      // The window covers w2 blocks of 4 or 16 pixels. The largest has 15 * 16 = 240, whose sum of
      // at most 61200 still fits uint16_t.
      const uint32_t pixels = uint32_t(w2) << (2 * shrink);
      const float inv = (float)(1.0 / pixels);
      for (float eps : {0.0f, kSubnormal, 1e-3f, 1.0f, 50.0f, 1e30f, 3e38f, kInf})
        for (int n = 0; n < 40; ++n) {
          std::vector<uint16_t> s(n);
          std::vector<uint32_t> q(n);
          for (int i = 0; i < n; ++i) {
            // Window sums of pixels (flat windows among them), then arbitrary values.
            uint32_t s1 = 0, s2 = 0, base = uint32_t(g() % 256), spread = i % 4 == 0 ? 0 : uint32_t(g() % 60);
            for (uint32_t k = 0; k < pixels; ++k) {
              uint32_t v = std::min<uint32_t>(255u, base + uint32_t(g() % (spread + 1)));
              s1 += v, s2 += v * v;
            }
            s[i] = uint16_t(s1), q[i] = s2;
            // This hits only odd positions, while flat windows sit at multiples of 4, so none of
            // them is overwritten.
            if (i % 6 == 5) s[i] = uint16_t(g()), q[i] = g();
          }
          // The fills differ between the two kernels, so an element that both leave unwritten
          // fails the comparison instead of passing unnoticed.
          std::vector<uint8_t> a1(n, 7), b1(n, 7), a2(n, 9), b2(n, 9);
          scalar()->fitLite(a1.data(), b1.data(), s.data(), q.data(), inv, eps, n);
          neon()->fitLite(a2.data(), b2.data(), s.data(), q.data(), inv, eps, n);
          ASSERT_EQ(a1, a2) << "w2 " << w2 << " eps " << eps << " n " << n;
          ASSERT_EQ(b1, b2) << "w2 " << w2 << " eps " << eps << " n " << n;
        }
    }
}

TEST(GuidedFilterRow, LiteBlendOfEightWindows) {
  std::mt19937 g(17);
  for (uint32_t amax : {128u, 255u})
    for (int n = 0; n < 48; ++n) {
      std::vector<std::vector<uint8_t>> a, b;
      const uint8_t* pa[8];
      const uint8_t* pb[8];
      // The forced extremes are staggered: position i gets one in window i % 9 alone, and none
      // when that remainder is 8.
      for (int k = 0; k < 8; ++k) {
        a.push_back(randomRow<uint8_t>(g, n, 0, amax));
        b.push_back(randomRow<uint8_t>(g, n, 0, 255));
        // Gains at the ends of their range: weights 1 and 128^2 + 128 + 1.
        for (int i = k; i < n; i += 9) a[k][i] = i % 2 ? 0 : (uint8_t)amax, b[k][i] = 255;
      }
      for (int k = 0; k < 8; ++k) pa[k] = a[k].data(), pb[k] = b[k].data();
      // Different fills again, so outputs skipped by both kernels show up as a mismatch.
      std::vector<uint8_t> a1(n, 1), b1(n, 1), a2(n, 2), b2(n, 2);
      scalar()->blendLite(a1.data(), b1.data(), pa, pb, n);
      neon()->blendLite(a2.data(), b2.data(), pa, pb, n);
      ASSERT_EQ(a1, a2) << n;
      ASSERT_EQ(b1, b2) << n;
    }
}

}  // namespace

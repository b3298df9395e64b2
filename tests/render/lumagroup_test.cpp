// The eight-pixel luma group: NEON equals the scalar reference, tables follow their formulas,
// and the drawers' vector shortcuts equal the per-pixel forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "render/lumagroup.h"

namespace {

TEST(LumaGroup, TablesOfOffsetsAndFractions) {
  LumaGroupTables t;
  kvx_render_xTables(&t, 0, 32768);  // one pixel per pixel
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(t.off[k], k);
    EXPECT_EQ(t.fx[k], 0);
  }
  kvx_render_xTables(&t, 8, 16384);  // half a pixel per pixel from a half
  EXPECT_EQ(t.off[1], 1);
  EXPECT_EQ(t.fx[1], 0);
  EXPECT_EQ(t.off[7], 4);
  EXPECT_EQ(t.fx[7], 0);
  EXPECT_TRUE(kvx_render_yTables(&t, 0, -2048));  // 1/16 pixel up per pixel
  EXPECT_EQ(t.yoff[0], 0);
  EXPECT_EQ(t.yoff[1], -1);
  EXPECT_EQ(t.fy[1], 15);
  EXPECT_FALSE(kvx_render_yTables(&t, 15, 8191 + 4096));  // leaves row + 1 within the group
}

TEST(LumaGroup, NeonEqualsScalar) {
  std::mt19937 g(7);
  uint8_t win[5][16];
  const uint8_t* rows[5];
  for (int j = 0; j < 5; ++j) rows[j] = win[j];
#if defined(__arm__)
  const int kRuns = 4000;
#else
  const int kRuns = 40000;
#endif
  for (int run = 0; run < kRuns; ++run) {
    for (auto& r : win)
      for (auto& b : r) b = (run & 3) == 0 ? uint8_t(255 - (g() & 3)) : uint8_t(g());
    LumaGroupTables t;
    int dx = int(g() % 61440), frac = int(g() % 16);
    kvx_render_xTables(&t, frac, dx);
    if (t.off[7] > 11) continue;
    if (run & 1)
      kvx_render_yTables(&t, int(g() % 16), int(g() % 8192) - 4096);
    else
      kvx_render_flatYTables(&t, int(g() % 16));
    for (int k = 0; k < 8; ++k) t.yoff[k] = int8_t(t.yoff[k] < -1 ? -1 : t.yoff[k] > 1 ? 1 : t.yoff[k]);
    uint8_t a0[8], a1[8], b0[8], b1[8];
    kvx_render_lumaGroupScalar(rows, &t, a0, a1);
    kvx_render_lumaGroupNeon(rows, &t, b0, b1);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(a0[k], b0[k]) << run << " " << k;
      ASSERT_EQ(a1[k], b1[k]) << run << " " << k;
    }
  }
}

TEST(LumaGroup, ShuffleNeonEqualsScalar) {
  std::mt19937 g(3);
  for (int run = 0; run < 2000; ++run) {
    uint8_t win[16], idx[8], a[8], b[8];
    for (auto& v : win) v = uint8_t(g());
    for (auto& v : idx) v = uint8_t(g() % 16);
    kvx_render_shuffle8Scalar(win, idx, a);
    kvx_render_shuffle8Neon(win, idx, b);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(a[k], b[k]);
      ASSERT_EQ(a[k], win[idx[k]]);
    }
  }
}

TEST(LumaGroup, HalfPixelRoundsInGroups) {
  uint8_t win[5][16] = {};
  const uint8_t* rows[5];
  for (int j = 0; j < 5; ++j) {
    for (int c = 0; c < 16; ++c) win[j][c] = uint8_t(c * 3 + j * 50);
    rows[j] = win[j];
  }
  LumaGroupTables t;
  kvx_render_xTables(&t, 8, 32768);
  kvx_render_flatYTables(&t, 8);
  uint8_t o0[8], o1[8];
  kvx_render_lumaGroupNeon(rows, &t, o0, o1);
  for (int k = 0; k < 8; ++k) {
    int sum0 = win[1][k] + win[1][k + 1] + win[2][k] + win[2][k + 1];
    int sum1 = win[2][k] + win[2][k + 1] + win[3][k] + win[3][k + 1];
    EXPECT_EQ(o0[k], (sum0 + 2) >> 2);
    EXPECT_EQ(o1[k], (sum1 + 2) >> 2);
  }
}

// The tables a group builds from its pair's steps are those of xTables and yTables (or the flat
// ones), and it refuses exactly the groups they refuse: every fraction over a sweep of steps.
TEST(LumaGroup, TablesFromStepsEqualTheFormulas) {
#if defined(__arm__)
  const int kStride = 397;
#else
  const int kStride = 7;
#endif
  for (int dx = 0; dx < 61440; dx += kStride)
    for (int dy : {0, 1, -1, 2047, -2048, 4095, -4096, 8191, -8192, 16383, -16384, 32767, -32767,
                   dx / 2 - 15000})
      for (bool flat : {false, true}) {
        LumaGroupSteps st;
        kvx_render_groupSteps(&st, dx, dy, flat);
        for (int fx = 0; fx < 16; ++fx)
          for (int fy = 0; fy < 16; ++fy) {
            LumaGroupTables ref, got;
            kvx_render_xTables(&ref, fx, dx);
            bool ok = ref.off[7] <= 11;
            if (flat)
              kvx_render_flatYTables(&ref, fy);
            else
              ok = ok && kvx_render_yTables(&ref, fy, dy);
            ASSERT_EQ(kvx_render_groupTables(&got, &st, fx, fy), ok)
                << dx << " " << dy << " " << fx << " " << fy;
            if (ok) {
              ASSERT_EQ(std::memcmp(&ref, &got, sizeof ref), 0)
                  << dx << " " << dy << " " << fx << " " << fy;
            }
          }
      }
}

// The drawers' chroma picks: semi-planar pairs at the even offsets of pixels 0, 2, 4 and 6, and
// planar samples at half those offsets, as the per-pixel forms take them.
TEST(LumaGroup, ChromaPicksEqualTheScalarForms) {
  std::mt19937 g(11);
  for (int run = 0; run < 2000; ++run) {
    uint8_t win[16], off[8], idx[8], a[8], b[8], c[4];
    for (auto& v : win) v = uint8_t(g());
    int dx = int(g() % 61440), frac = int(g() % 16);
    LumaGroupTables t;
    kvx_render_xTables(&t, frac, dx);
    if (t.off[7] > 11) continue;
    std::memcpy(off, t.off, 8);
    for (int j = 0; j < 4; ++j) {
      idx[2 * j] = uint8_t(off[2 * j] & ~1);
      idx[2 * j + 1] = uint8_t((off[2 * j + 1] & ~1) + 1);
    }
    kvx_render_shuffle8Scalar(win, idx, a);
    kvx_render_chromaPairs(win, off, b);
    ASSERT_EQ(std::memcmp(a, b, 8), 0) << run;
    kvx_render_chromaPlanar(win, off, c);
    for (int j = 0; j < 4; ++j) ASSERT_EQ(c[j], win[off[2 * j] >> 1]) << run << " " << j;
  }
}

}  // namespace

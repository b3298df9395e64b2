// The local-motion grid: the identity lattice, seeding from homographies against a double
// reference, carrying offsets to the finer level, perimeter snapping and the renderer meshes.
#include "render/localmotiongrid.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "localmotion_fixture.h"

namespace {

using lm_test::GridBox;
using lm_test::Mat3;
using lm_test::TestEnv;

// One pixel in Q15. Positions in `pt` are pixels times Q held in 32 bits, so 65535 * Q =
// 2147450880 is the largest whole-pixel side that still fits.
constexpr int32_t Q = 32768;

// Declaration order matters here: `grid` is built on `heap.env`, so `heap` has to come first and
// is destroyed last. `g` is a shorthand into the box, and `at` indexes row by row without a range
// check.
struct GridTest : testing::Test {
  TestEnv heap{1u << 20};
  GridBox grid{&heap.env};
  LocalMotion_Grid* g = &grid.g;
  LocalMotion_GridNode& at(int32_t i, int32_t j) { return g->nodes[j * g->nx + i]; }
};

// The node count per axis is side / cell + 1, rounded down, and the last node is pulled onto the
// edge. For w = 70 that is 8 + 1 = 9 columns, the last but one at 7 * 8 = 56 and the last at 70,
// so the final cell is 14 wide.
TEST_F(GridTest, InitLaysTheLatticeWithTheLastColumnAndRowOnTheEdges) {
  struct Case {
    int32_t w, h, cw, ch, nx, ny, lastX, prevX, lastY;
  } cases[] = {
      {64, 40, 8, 8, 9, 6, 64, 56,
       40},  // multiples: the last column one cell past the last full cell
      {70, 45, 8, 8, 9, 6, 70, 56, 45},  // a partial cell: the last column at w exactly
      {240, 134, 8, 8, 31, 17, 240, 232, 134},
      {5, 3, 8, 8, 1, 1, 5, 5, 3},  // one node: the last column is the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // Taken before init because it serves twice: the growth must stay within what the size query
    // promised, and destruct must bring the heap back to exactly this figure.
    const uint32_t before = kvx_qnl_Heap2_getUsedSize(&heap.env.heap);
    ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(g, c.w, c.h, c.cw, c.ch), KVX_QNL_OK);
    EXPECT_LE(kvx_qnl_Heap2_getUsedSize(&heap.env.heap) - before,
              uint32_t(kvx_qnl_LocalMotion_Grid_getBufferSize(c.w, c.h, c.cw, c.ch)));
    ASSERT_EQ(g->nx, c.nx);
    ASSERT_EQ(g->ny, c.ny);
    EXPECT_EQ(at(c.nx - 1, 0).pt[4][0], c.lastX * Q);
    // With a single column, index nx - 2 would be -1 and read before the node array.
    if (c.nx > 1) {
      EXPECT_EQ(at(c.nx - 2, 0).pt[4][0], c.prevX * Q);
    }
    EXPECT_EQ(at(0, c.ny - 1).pt[4][1], c.lastY * Q);
    // A fresh grid carries no motion: the four image pairs 0 to 3 coincide with the lattice
    // position in pair 4, and the search offsets are zero.
    for (int32_t k = 0; k < c.nx * c.ny; ++k) {
      for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(g->nodes[k].pt[m][0], g->nodes[k].pt[4][0]);
        EXPECT_EQ(g->nodes[k].pt[m][1], g->nodes[k].pt[4][1]);
      }
      EXPECT_EQ(g->nodes[k].ox, 0);
      EXPECT_EQ(g->nodes[k].oy, 0);
    }
    // The same grid is initialised again in the next round, so destruct must leave it in a state
    // that init accepts.
    ASSERT_EQ(kvx_qnl_destruct_LocalMotion_Grid(g), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&heap.env.heap), before);
  }
}

TEST_F(GridTest, RefusesSizesItCannotHold) {
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_init(nullptr, 8, 8, 8, 8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_init(g, -1, 8, 8, 8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 8, 8, 0, 8), KVX_QNL_ERROR_ARGUMENT);
  // Q15 positions of a side above 65535 do not fit 32 bits.
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 65536, 8, 4096, 8), KVX_QNL_ERROR_ARGUMENT);
  // The wide cells keep this to 16 x 2 nodes, so the two calls differ only in whether the right
  // edge fits: 65536 * 32768 is 2^31, one more than INT32_MAX.
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 65535, 8, 4096, 8), KVX_QNL_OK);
  EXPECT_EQ(at(g->nx - 1, 0).pt[4][0], 65535 * Q);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_getBufferSize(8, 8, 0, 8), -1);
  // The byte count for this many nodes cannot be expressed in the 32-bit range, and the query
  // reports that with the same -1 as an invalid cell size.
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_getBufferSize(INT32_MAX, INT32_MAX, 1, 1), -1);
  EXPECT_EQ(kvx_qnl_construct_LocalMotion_Grid(g, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // Out of heap: the grid is left without nodes.
  TestEnv tiny(4096);
  GridBox small(&tiny.env);
  // 81 x 61 = 4941 nodes cannot fit into 4096 bytes. Null nodes must go with a zero count, so that
  // a loop over nx * ny does not touch the missing array.
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_init(&small.g, 640, 480, 8, 8), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(small.g.nodes, nullptr);
  EXPECT_EQ(small.g.nx * small.g.ny, 0);
}

// The offset 7 at node (3, 2) marks the source's content, while the node pointer tells reuse from
// reallocation. Both destinations are already initialised when the copy arrives.
TEST_F(GridTest, CopyReusesTheNodesOfAnEqualCountAndReallocatesOtherwise) {
  GridBox other(&heap.env);
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 64, 40, 8, 8), KVX_QNL_OK);
  at(3, 2).ox = 7;
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(&other.g, 64, 40, 8, 8), KVX_QNL_OK);
  LocalMotion_GridNode* kept = other.g.nodes;
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_copy(&other.g, g), KVX_QNL_OK);
  EXPECT_EQ(other.g.nodes, kept);
  EXPECT_EQ(other.node(3, 2).ox, 7);
  // 3 x 3 = 9 nodes against the source's 54, so the copy has to replace the array and take over
  // the counts and the frame size as well.
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(&other.g, 16, 16, 8, 8), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_copy(&other.g, g), KVX_QNL_OK);
  EXPECT_EQ(other.g.nx, 9);
  EXPECT_EQ(other.g.ny, 6);
  EXPECT_EQ(other.g.width, 64);
  EXPECT_EQ(other.node(3, 2).ox, 7);
  EXPECT_EQ(other.node(8, 5).pt[4][0], 64 * Q);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_copy(nullptr, g), KVX_QNL_ERROR_ARGUMENT);
}

// The seeds against the same construction in doubles: A = (I + P / p22) / 2, pairs A(b),
// C.A(b), A^-1(b), N^-1.A^-1(b), truncated toward zero in Q15.
TEST_F(GridTest, GlobalMotionSeedsMatchTheDoubleConstruction) {
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 120, 66, 8, 8), KVX_QNL_OK);
  // A leftover offset from an earlier search; seeding must clear it, which the check at the end of
  // the node loop confirms.
  at(4, 4).ox = 5;
  Mat3 P = lm_test::rigid(0.01, 3.5, -2.25, 60, 33);
  for (double& v : P.m) v *= 1.7;  // any scale of the record
  // A small perspective term makes the mapping depend on the division by the third coordinate,
  // which a purely rigid motion would not exercise.
  P.m[6] = 1e-5;
  Mat3 C = lm_test::rigid(-0.02, -1.25, 4, 60, 33), N = lm_test::rigid(0.005, 2, 1, 0, 0);
  Mvec8Real p = P.mvec(), c = C.mvec(), n = N.mvec();
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_setGlobalMotion(g, &p, &c, &n), KVX_QNL_OK);
  Mat3 A;
  // Halving the normalised P and adding half the identity keeps a diagonal 1 at 1 and turns a
  // translation t into t / 2, the motion to the half-way point. The last entry, 1 / 2 + 1 / 2, is
  // simply set to 1.
  for (int k = 0; k < 9; ++k) A.m[k] = P.m[k] / P.m[8] / 2.0;
  A.m[0] += 0.5;
  A.m[4] += 0.5;
  A.m[8] = 1.0;
  // The products act right to left: C * A first goes half-way by A and then applies C. Pairs 0 and
  // 1 lead forward, pairs 2 and 3 backward from the same middle point.
  Mat3 M[4] = {A, C * A, A.inverse(), N.inverse() * A.inverse()};
  for (int32_t k = 0; k < g->nx * g->ny; ++k) {
    const LocalMotion_GridNode& node = g->nodes[k];
    for (int m = 0; m < 4; ++m) {
      double x, y;
      M[m].map(node.pt[4][0] / 32768.0, node.pt[4][1] / 32768.0, &x, &y);
      // One Q15 unit of slack, 1/32768 pixel: when a product lies next to an integer, the smallest
      // rounding difference makes truncation pick the neighbour.
      EXPECT_NEAR(node.pt[m][0], std::trunc(x * Q), 1.0) << "node " << k << " pair " << m;
      EXPECT_NEAR(node.pt[m][1], std::trunc(y * Q), 1.0) << "node " << k << " pair " << m;
    }
    EXPECT_EQ(node.ox, 0);
  }
}

// Identity records give A = I, so all pairs must fall back on the lattice while the offset is
// still reset. Each pointer is then nulled in turn.
TEST_F(GridTest, GlobalMotionChecksEveryPointerAndTheScale) {
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 64, 40, 8, 8), KVX_QNL_OK);
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  at(2, 2).ox = 3;
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_setGlobalMotion(g, &I, &I, &I), KVX_QNL_OK);
  for (int32_t k = 0; k < g->nx * g->ny; ++k)
    for (int m = 0; m < 4; ++m) EXPECT_EQ(g->nodes[k].pt[m][0], g->nodes[k].pt[4][0]);
  EXPECT_EQ(at(2, 2).ox, 0);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_setGlobalMotion(nullptr, &I, &I, &I), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_setGlobalMotion(g, nullptr, &I, &I), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_setGlobalMotion(g, &I, nullptr, &I), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_setGlobalMotion(g, &I, &I, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // A vanishing p22 has no half-way motion: refused before any node changes.
  at(2, 2).ox = 3;
  // Comparing with zero alone would not do: 1e-300 is not zero, and NaN compares unequal to
  // everything. The surviving offset 3 shows that the refusal comes before the reset of the nodes.
  for (double p22 : {0.0, 1e-300, -0.0, double(NAN), double(INFINITY)}) {
    Mvec8Real P = I;
    P.h22 = p22;
    EXPECT_EQ(kvx_qnl_LocalMotion_Grid_setGlobalMotion(g, &P, &I, &I), KVX_QNL_ERROR_FAILED) << p22;
    EXPECT_EQ(at(2, 2).ox, 3);
  }
  // Positions beyond the Q15 range saturate instead of wrapping.
  Mvec8Real far = I;
  // Half of 1e9 pixels is 5e8, about 1.6e13 in Q15 and far beyond int32. The backward pair uses
  // the inverse motion, so it hits the opposite limit.
  far.h02 = 1e9;
  far.h12 = -1e9;
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_setGlobalMotion(g, &far, &I, &I), KVX_QNL_OK);
  EXPECT_EQ(at(3, 3).pt[0][0], INT32_MAX);
  EXPECT_EQ(at(3, 3).pt[0][1], INT32_MIN);
  EXPECT_EQ(at(3, 3).pt[2][0], INT32_MIN);
}

// Fine node (i, j): the bilinear blend of coarse nodes (i >> 1, j >> 1) .. ((i >> 1) + 1,
// (j >> 1) + 1), weights (2 - i % 2, i % 2), of the offsets doubled, .5 away from zero.
TEST_F(GridTest, UpscaleBlendsTheCoarseOffsetsDoubled) {
  GridBox coarse(&heap.env);
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(&coarse.g, 32, 24, 8, 8), KVX_QNL_OK);  // 5 x 4
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 64, 48, 8, 8), KVX_QNL_OK);          // 9 x 7
  std::mt19937 rng(3);
  for (int32_t k = 0; k < coarse.g.nx * coarse.g.ny; ++k) {
    coarse.g.nodes[k].ox = int32_t(rng() % 41) - 20;
    coarse.g.nodes[k].oy = int32_t(rng() % 41) - 20;
  }
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_upscale(g, &coarse.g), KVX_QNL_OK);
  for (int32_t j = 0; j < g->ny; ++j)
    for (int32_t i = 0; i < g->nx; ++i) {
      // The clamp only keeps the index inside the array: in the last fine column i = 8 the right
      // neighbour would be coarse column 5 of 0..4, but its weight i % 2 is 0.
      auto cn = [&](int32_t a, int32_t b) -> const LocalMotion_GridNode& {
        return coarse.node(std::min(a, coarse.g.nx - 1), std::min(b, coarse.g.ny - 1));
      };
      int32_t fi = i & 1, fj = j & 1;
      double sx = 0, sy = 0;
      for (int32_t b = 0; b < 2; ++b)
        for (int32_t a = 0; a < 2; ++a) {
          // The weights of the four neighbours sum to 4. Dividing by 4 for the mean and doubling
          // for the finer level leaves the single division by 2 below.
          double w = (a ? fi : 2 - fi) * (b ? fj : 2 - fj);
          sx += w * cn((i >> 1) + a, (j >> 1) + b).ox;
          sy += w * cn((i >> 1) + a, (j >> 1) + b).oy;
        }
      // A half can only arise where i and j are both odd: there all four weights are 1 and the sum
      // may be odd. Elsewhere the weights are 2 or 4. lround takes halves away from zero.
      EXPECT_EQ(at(i, j).ox, std::lround(sx / 2)) << i << "," << j;
      EXPECT_EQ(at(i, j).oy, std::lround(sy / 2)) << i << "," << j;
    }
  // Halves round away from zero: (1 + 2) / 2 at an odd node between offsets 1 and 2.
  coarse.g.nodes[0].ox = 1;
  coarse.g.nodes[1].ox = 2;
  coarse.g.nodes[0].oy = -1;
  coarse.g.nodes[1].oy = -2;
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_upscale(g, &coarse.g), KVX_QNL_OK);
  // Node (1, 0) has weights 2 and 2 on the coarse nodes 0 and 1: (2 * 1 + 2 * 2) / 2 = 3, and the
  // negative offsets mirror it.
  EXPECT_EQ(at(1, 0).ox, 3);
  EXPECT_EQ(at(1, 0).oy, -3);
}

// Fine column 1 asks for a right-hand coarse neighbour that does not exist, so the blend must fall
// back on column 0. Only even rows are compared, since odd ones mix two coarse rows.
TEST_F(GridTest, UpscalingOneColumnKeepsEveryFineNodeOnItsOffsetsDoubled) {
  GridBox coarse(&heap.env);
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(&coarse.g, 4, 24, 8, 8), KVX_QNL_OK);  // 1 x 4
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 8, 48, 8, 8), KVX_QNL_OK);          // 2 x 7
  for (int32_t j = 0; j < 4; ++j) coarse.g.nodes[j].ox = 3 * j - 4;
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_upscale(g, &coarse.g), KVX_QNL_OK);
  for (int32_t j = 0; j < g->ny; j += 2)
    for (int32_t i = 0; i < g->nx; ++i) EXPECT_EQ(at(i, j).ox, 2 * coarse.g.nodes[j / 2].ox);
  // Source and destination must be different grids; passing the same one is refused.
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_upscale(g, g), KVX_QNL_ERROR_ARGUMENT);
}

TEST_F(GridTest, AdjustPerimeterSnapsTheOuterRingAndKeepsDisplacements) {
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 70, 45, 8, 8), KVX_QNL_OK);
  // A fresh lattice already has its ring on the edges, so the first snap must leave every byte as
  // it was.
  std::vector<LocalMotion_GridNode> fresh(g->nodes, g->nodes + g->nx * g->ny);
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_adjustPerimeter(g), KVX_QNL_OK);
  EXPECT_EQ(std::memcmp(fresh.data(), g->nodes, fresh.size() * sizeof(fresh[0])), 0);
  // Move every node off the lattice, then snap.
  for (int32_t k = 0; k < g->nx * g->ny; ++k)
    for (int m = 0; m < 5; ++m) {
      // Each pair moves by a different amount, so the displacements against pair 4 become nonzero
      // and the snap has something to preserve.
      g->nodes[k].pt[m][0] += 1000 * (m + 1) + 77;
      g->nodes[k].pt[m][1] -= 500 * (m + 1) + 13;
    }
  std::vector<LocalMotion_GridNode> moved(g->nodes, g->nodes + g->nx * g->ny);
  // The right edge must come from the grid's current width, not from the 70 the lattice was laid
  // out with.
  g->width = 72;
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_adjustPerimeter(g), KVX_QNL_OK);
  for (int32_t j = 0; j < g->ny; ++j)
    for (int32_t i = 0; i < g->nx; ++i) {
      const LocalMotion_GridNode& a = at(i, j);
      const LocalMotion_GridNode& b = moved[j * g->nx + i];
      if (i == 0) {
        EXPECT_EQ(a.pt[4][0], 0);
      }
      if (i == g->nx - 1) {
        EXPECT_EQ(a.pt[4][0], 72 * Q);
      }
      if (j == 0) {
        EXPECT_EQ(a.pt[4][1], 0);
      }
      if (j == g->ny - 1) {
        EXPECT_EQ(a.pt[4][1], 45 * Q);
      }
      // The axes are independent: a node on the left edge is snapped in x and keeps its y, and
      // only the corners are snapped in both.
      bool edgeX = i == 0 || i == g->nx - 1, edgeY = j == 0 || j == g->ny - 1;
      if (!edgeX) {
        EXPECT_EQ(a.pt[4][0], b.pt[4][0]);
      }
      if (!edgeY) {
        EXPECT_EQ(a.pt[4][1], b.pt[4][1]);
      }
      // The snap shifts all five pairs together. In the first column pair 4 goes from 5077 to 0,
      // so pair 0 goes from 1077 to -4000.
      for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(a.pt[m][0] - a.pt[4][0], b.pt[m][0] - b.pt[4][0]);
        EXPECT_EQ(a.pt[m][1] - a.pt[4][1], b.pt[m][1] - b.pt[4][1]);
      }
    }
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_adjustPerimeter(nullptr), KVX_QNL_ERROR_ARGUMENT);
}

// Ties a renderer mesh to a scope, so it is destructed even when a failing ASSERT leaves the test
// early. The environment must outlive it.
struct WrapperBox {
  explicit WrapperBox(Env* env) { kvx_qnl_construct_Renderer2_GridWrapper(&w, env); }
  ~WrapperBox() { kvx_qnl_destruct_Renderer2_GridWrapper(&w); }
  Renderer2_GridWrapper w;
};

// dst = trunc(b s + 0.5); future k: src = b s + 2 (1 - t) ((p s + (2k + 1) R o) - b s),
// past k: src = b s + 2 t ((p s - (2k + 1) R o) - b s), positions in pixels.
TEST_F(GridTest, RendererMeshesFollowTheirFormula) {
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_init(g, 48, 32, 8, 8), KVX_QNL_OK);
  std::mt19937 rng(9);
  for (int32_t k = 0; k < g->nx * g->ny; ++k) {
    for (int m = 0; m < 4; ++m)
      for (int a = 0; a < 2; ++a) g->nodes[k].pt[m][a] += int32_t(rng() % 200000) - 100000;
    g->nodes[k].ox = int32_t(rng() % 9) - 4;
    g->nodes[k].oy = int32_t(rng() % 9) - 4;
  }
  WrapperBox wb(&heap.env);
  // `s` scales lattice positions to the output, whereas the offset term is not scaled. A `t` other
  // than 0.5 gives the future weight 0.7 and the past 0.3, so swapping them would show.
  const double s = 2.5, t = 0.3;
  const int32_t R = 8192;
  for (int past = 0; past < 2; ++past)
    for (int32_t k = 0; k < 2; ++k) {
      auto fn = past ? kvx_qnl_LocalMotion_Grid_calcRendererGridForPast
                     : kvx_qnl_LocalMotion_Grid_calcRendererGridForFuture;
      // The wrapper has only been constructed, so the call itself must give it the grid's
      // dimensions.
      ASSERT_EQ(fn(g, &wb.w, k, s, R, t), KVX_QNL_OK);
      ASSERT_EQ(wb.w.nx, g->nx);
      ASSERT_EQ(wb.w.ny, g->ny);
      for (int32_t n = 0; n < g->nx * g->ny; ++n) {
        const LocalMotion_GridNode& node = g->nodes[n];
        const int m = past ? 2 + k : k;
        const double wgt = past ? t : 1 - t, sign = past ? -1 : 1;
        double bx = node.pt[4][0] * s / Q, by = node.pt[4][1] * s / Q;
        // The factor 2 undoes the half-way seeding: at t = 0.5 the source is the pair itself, at t
        // = 0 the future side gets the whole motion. `sign` is a double, so the offset product
        // never runs in integers.
        double ex =
            bx + 2 * wgt * ((node.pt[m][0] * s + sign * (2 * k + 1) * R * node.ox) / Q - bx);
        double ey =
            by + 2 * wgt * ((node.pt[m][1] * s + sign * (2 * k + 1) * R * node.oy) / Q - by);
        EXPECT_EQ(wb.w.dstX[n], int32_t(bx + 0.5));
        EXPECT_EQ(wb.w.dstY[n], int32_t(by + 0.5));
        EXPECT_NEAR(wb.w.srcX[n], ex, 1e-9);
        EXPECT_NEAR(wb.w.srcY[n], ey, 1e-9);
      }
    }
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_calcRendererGridForFuture(g, &wb.w, 2, s, R, t),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Grid_calcRendererGridForPast(g, nullptr, 0, s, R, t),
            KVX_QNL_ERROR_ARGUMENT);
  // (2k + 1) R offset beyond 32 bits: no wrap-around, the source follows the sign.
  at(2, 2).ox = INT32_MAX;
  at(2, 2).oy = INT32_MIN;
  // For k = 1 the product is about 3 * 2^62, too large even for int64. Divided by Q it is some
  // 4.2e14 pixels, and the weight 2 * (1 - 0.5) = 1 leaves it unchanged.
  ASSERT_EQ(kvx_qnl_LocalMotion_Grid_calcRendererGridForFuture(g, &wb.w, 1, 1.0, INT32_MAX, 0.5),
            KVX_QNL_OK);
  const int32_t n = 2 * g->nx + 2;
  EXPECT_GT(wb.w.srcX[n], 1e13);
  EXPECT_LT(wb.w.srcY[n], -1e13);
}

// Nodes are numbered row by row, six to a row: 6 and 11 are the left and right ends of row 1, 2
// and 20 lie on the top and bottom rows, 8 and 9 are interior.
TEST_F(GridTest, WrapperPerimeterAndRegulation) {
  WrapperBox wb(&heap.env);
  ASSERT_EQ(kvx_qnl_Renderer2_GridWrapper_initWithGridSize(&wb.w, 40, 24, 8, 8), KVX_QNL_OK);
  Renderer2_GridWrapper& w = wb.w;  // 6 x 4 nodes
  for (int32_t n = 0; n < w.nx * w.ny; ++n) {
    w.dstX[n] += 1;
    w.dstY[n] += 2;
    w.srcX[n] = w.dstX[n] + 0.25;
    w.srcY[n] = w.dstY[n] - 0.5;
  }
  ASSERT_EQ(kvx_qnl_LocalMotion_Renderer2_GridWrapper_adjustPerimeter(&w, 41, 26), KVX_QNL_OK);
  EXPECT_EQ(w.dstX[6], 0);
  // The source follows its destination by the same shift: node 6 goes from 1 to 0 and its source
  // from 1.25 to 0.25.
  EXPECT_DOUBLE_EQ(w.srcX[6], 0.25);
  EXPECT_EQ(w.dstX[11], 41);
  EXPECT_DOUBLE_EQ(w.srcX[11], 41.25);
  EXPECT_EQ(w.dstY[2], 0);
  EXPECT_DOUBLE_EQ(w.srcY[2], -0.5);
  EXPECT_EQ(w.dstY[20], 26);
  EXPECT_DOUBLE_EQ(w.srcY[20], 25.5);
  EXPECT_EQ(w.dstX[8], 17);  // interior unchanged
  // Regulation: the outer ring into [0, w] x [0, h], the rest 8 pixels in; NaN to the lower bound.
  w.srcX[8] = 3.0;
  w.srcX[6] = -3.0;
  w.srcX[9] = NAN;
  w.srcY[8] = 100.0;
  w.srcY[2] = -1.0;
  w.srcX[11] = 50.0;
  ASSERT_EQ(kvx_qnl_LocalMotion_Renderer2_GridWrapper_regulate(&w, 41, 26), KVX_QNL_OK);
  // The interior range is [8, 41 - 8] in x and [8, 26 - 8] in y, so 3 rises to 8 and 100 drops to
  // 18, while ring nodes may reach 0 and 41.
  EXPECT_DOUBLE_EQ(w.srcX[8], 8.0);
  EXPECT_DOUBLE_EQ(w.srcX[6], 0.0);
  EXPECT_DOUBLE_EQ(w.srcX[9], 8.0);
  EXPECT_DOUBLE_EQ(w.srcY[8], 18.0);
  EXPECT_DOUBLE_EQ(w.srcY[2], 0.0);
  EXPECT_DOUBLE_EQ(w.srcX[11], 41.0);
  // A frame narrower than 16: the interior clamp gives w - 8.
  ASSERT_EQ(kvx_qnl_LocalMotion_Renderer2_GridWrapper_regulate(&w, 12, 26), KVX_QNL_OK);
  // The bounds cross here, 8 below and 12 - 8 = 4 above. The upper one must win, so the order of
  // the two clamps matters.
  EXPECT_DOUBLE_EQ(w.srcX[8], 4.0);
  EXPECT_EQ(kvx_qnl_LocalMotion_Renderer2_GridWrapper_regulate(nullptr, 8, 8),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Renderer2_GridWrapper_adjustPerimeter(nullptr, 8, 8),
            KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace

// The spring-mesh adjuster of one level: the block difference (vector against scalar), the
// candidate search, grids without interior nodes, settings changed after init, blocks near the
// image edges and extreme coefficients.
#include "render/localmotionadjuster.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "localmotion_fixture.h"

namespace {

using lm_test::GridBox;
using lm_test::PlaneImage;
using lm_test::TestEnv;

LocalMotion_Params defaults() {
  LocalMotion_Params p;
  p.finestSize = 640;
  p.coarsestSize = 64;
  p.maxIteration = 32;
  p.searchResolution = 8192;
  p.stepNum = 2;
  p.shrinkAccuracy = 1;
  p.stickToGlobalCoeff = 0;
  p.frictionCoeff = 0;
  p.blockMatchSize = 9;
  p.searchNum = 8;
  p.linearSpringCoeff = 1024;
  p.quadraticSpringCoeff = 128;
  p.temporalLinearSpringCoeff = 1024;
  p.temporalQuadraticSpringCoeff = 128;
  p.simpleHalfBlockMatchMode = 0;
  return p;
}

LocalMotion_Params noSprings(int32_t searchNum = 8) {
  LocalMotion_Params p = defaults();
  p.linearSpringCoeff = p.quadraticSpringCoeff = 0;
  p.temporalLinearSpringCoeff = p.temporalQuadraticSpringCoeff = 0;
  p.searchNum = searchNum;
  p.searchResolution = 32768;
  return p;
}

// A level image showing the scene texture moved by (dx, dy) pixels.
void fillShifted(PlaneImage* im, double dx, double dy) {
  for (int32_t y = 0; y < im->img.height; ++y)
    for (int32_t x = 0; x < im->img.width; ++x)
      im->img.p0[size_t(y) * im->img.pitch0 + x] =
          lm_test::toByte(lm_test::sceneTexture(x - dx, y - dy));
}

// One level of w x h with 8 x 8 cells, its adjuster and four level images.
struct Level {
  Level(int32_t w, int32_t h, const LocalMotion_Params& p, Pel* pel = nullptr)
      : params(p), grid(&heap.env) {
    EXPECT_EQ(kvx_qnl_LocalMotion_Grid_init(&grid.g, w, h, 8, 8), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_construct_LocalMotion_Adjuster(&adj, &heap.env), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_setPel(&adj, pel), KVX_QNL_OK);
    before = kvx_qnl_Heap2_getUsedSize(&heap.env.heap);
    EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_init(&adj, &grid.g, p.searchResolution, &params),
              KVX_QNL_OK);
    for (int k = 0; k < 4; ++k) img[k].reset(new PlaneImage(&heap.env, w, h, KVX_QNL_FORMAT_UINT8));
  }
  ~Level() { EXPECT_EQ(kvx_qnl_destruct_LocalMotion_Adjuster(&adj), KVX_QNL_OK); }
  // Future image j shows the scene moved by +(2j + 1) d, past image j by -(2j + 1) d.
  void shift(double dx, double dy) {
    fillShifted(img[0].get(), dx, dy);
    fillShifted(img[1].get(), 3 * dx, 3 * dy);
    fillShifted(img[2].get(), -dx, -dy);
    fillShifted(img[3].get(), -3 * dx, -3 * dy);
  }
  KvxResult pre(int32_t nf, int32_t np) {
    const Image* f[2] = {&img[0]->img, &img[1]->img};
    const Image* p[2] = {&img[2]->img, &img[3]->img};
    return kvx_qnl_LocalMotion_Adjuster_preprocess(&adj, f, p, nf, np);
  }
  int32_t round(int32_t step, int32_t* avg = nullptr) {
    int32_t moved = -1, a = -1;
    EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_process(&adj, step, &moved, &a), KVX_QNL_OK);
    if (avg) *avg = a;
    return moved;
  }
  TestEnv heap{16u << 20};
  LocalMotion_Params params;
  GridBox grid;
  LocalMotion_Adjuster adj;
  uint32_t before = 0;
  std::unique_ptr<PlaneImage> img[4];
};

TEST(LocalMotionAdjuster, InitStaysWithinItsSizeQuery) {
  for (int32_t searchNum : {4, 8, 24}) {
    LocalMotion_Params p = defaults();
    p.searchNum = searchNum;
    Level l(120, 66, p);
    EXPECT_LE(kvx_qnl_Heap2_getUsedSize(&l.heap.env.heap) - l.before,
              uint32_t(kvx_qnl_LocalMotion_Adjuster_getBufferSize(120, 66, 8, 8, searchNum)));
  }
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_getBufferSize(120, 66, 8, 8, 9), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_getBufferSize(120, 66, 0, 8, 8), -1);
}

// Every candidate displacement (whole-pixel ones among them), block size, interpolation mode and
// image count: the vector sum equals the scalar one, and both refuse blocks that would leave an
// image.
TEST(LocalMotionAdjuster, BlockCostVectorEqualsScalar) {
  std::mt19937 rng(11);
  for (int32_t B : {7, 9, -1})
    for (int32_t simple : {0, 1}) {
      LocalMotion_Params p = defaults();
      p.blockMatchSize = B;
      p.simpleHalfBlockMatchMode = simple;
      Level l(72, 48, p);
      for (int k = 0; k < 4; ++k) l.img[k]->randomize(rng());
      for (int32_t nf = 1; nf <= 2; ++nf)
        for (int32_t np = 1; np <= 2; ++np) {
          ASSERT_EQ(l.pre(nf, np), KVX_QNL_OK);
          for (int t = 0; t < (lm_test::kArm ? 300 : 3000); ++t) {
            const int32_t cx = int32_t(rng() % 72), cy = int32_t(rng() % 48);
            int64_t mx = int64_t(rng() % 200000) - 100000, my = int64_t(rng() % 200000) - 100000;
            if (t % 3 == 0) mx = mx / 32768 * 32768, my = my / 32768 * 32768;  // whole pixels
            const int64_t d[4][2] = {{mx, my}, {3 * mx, 3 * my}, {-mx, -my}, {-3 * mx, -3 * my}};
            const int32_t a = kvx_lmadj_blockCost(&l.adj, cx, cy, d, false);
            const int32_t b = kvx_lmadj_blockCost(&l.adj, cx, cy, d, true);
            ASSERT_EQ(a, b) << "B " << B << " simple " << simple << " at " << cx << "," << cy;
          }
        }
    }
}

// With every coefficient 0 the candidate of least difference wins; moves follow the table.
TEST(LocalMotionAdjuster, LeastDifferenceWinsWithoutSprings) {
  struct Case {
    int32_t searchNum;
    double dx, dy;   // the scene's motion, pixels per image
    int32_t ox, oy;  // the expected offset after one round of step 1
  } cases[] = {
      {8, 1, 0, 1, 0}, {8, 0, -1, 0, -1}, {8, 1, 1, 1, 1}, {24, 2, 0, 2, 0}, {8, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "searchNum " << c.searchNum << " move " << c.dx << "," << c.dy);
    Level l(96, 64, noSprings(c.searchNum));
    l.shift(c.dx, c.dy);
    ASSERT_EQ(l.pre(2, 2), KVX_QNL_OK);
    const int32_t moved = l.round(1);
    const int32_t inner = (l.grid.g.nx - 4) * (l.grid.g.ny - 4);
    if (c.ox == 0 && c.oy == 0) {
      EXPECT_EQ(moved, 0);
    } else {
      EXPECT_GE(moved, inner);
    }
    // Nodes a cell in from the outer ring: their blocks stay inside for every image.
    for (int32_t j = 2; j < l.grid.g.ny - 2; ++j)
      for (int32_t i = 2; i < l.grid.g.nx - 2; ++i) {
        EXPECT_EQ(l.grid.node(i, j).ox, c.ox) << i << "," << j;
        EXPECT_EQ(l.grid.node(i, j).oy, c.oy) << i << "," << j;
      }
    // The outer ring never moves.
    EXPECT_EQ(l.grid.node(0, 0).ox, 0);
  }
}

TEST(LocalMotionAdjuster, SearchNumFourTriesOnlyTheUnitMoves) {
  Level four(96, 64, noSprings(4)), eight(96, 64, noSprings(8));
  four.shift(1, 1);
  eight.shift(1, 1);
  ASSERT_EQ(four.pre(1, 1), KVX_QNL_OK);
  ASSERT_EQ(eight.pre(1, 1), KVX_QNL_OK);
  four.round(1);
  eight.round(1);
  const LocalMotion_GridNode& a = four.grid.node(5, 4);
  EXPECT_EQ(std::abs(a.ox) + std::abs(a.oy), 1);
  EXPECT_EQ(eight.grid.node(5, 4).ox, 1);
  EXPECT_EQ(eight.grid.node(5, 4).oy, 1);
}

// Identical images: nothing moves, and the rounds after the first search only around movers.
TEST(LocalMotionAdjuster, IdenticalImagesStayPut) {
  Level l(96, 64, defaults());
  l.shift(0, 0);
  ASSERT_EQ(l.pre(2, 2), KVX_QNL_OK);
  int32_t avg = -1;
  EXPECT_EQ(l.round(2, &avg), 0);
  EXPECT_EQ(avg, 0);
  EXPECT_EQ(l.round(1), 0);
  for (int32_t k = 0; k < l.grid.g.nx * l.grid.g.ny; ++k)
    EXPECT_EQ(l.grid.g.nodes[k].ox | l.grid.g.nodes[k].oy, 0);
}

// A 1920 x 120 frame at the pipeline's finest size has a level of 240 x 14: two node rows, no
// interior node. Nothing moves and the average difference is 0, not a division by zero.
TEST(LocalMotionAdjuster, GridWithoutInteriorNodes) {
  for (int32_t h : {14, 8, 4}) {
    Level l(240, h, defaults());
    l.shift(1, 0);
    ASSERT_EQ(l.pre(2, 2), KVX_QNL_OK);
    int32_t avg = -1;
    EXPECT_EQ(l.round(1, &avg), 0) << h;
    EXPECT_EQ(avg, 0) << h;
  }
}

// Search count and temporal terms decide what init allocates: changing them afterwards must not
// reach memory init never sized (ASan), nor change the result.
TEST(LocalMotionAdjuster, SettingsAreLatchedAtInit) {
  LocalMotion_Params p = defaults();
  p.temporalLinearSpringCoeff = p.temporalQuadraticSpringCoeff = 0;
  p.linearSpringCoeff = 64;
  Level changed(96, 64, p), kept(96, 64, p);
  changed.params.searchNum = 24;
  changed.params.temporalLinearSpringCoeff = 1024;
  changed.params.temporalQuadraticSpringCoeff = 128;
  for (Level* l : {&changed, &kept}) {
    l->shift(0.75, -0.5);
    ASSERT_EQ(l->pre(2, 2), KVX_QNL_OK);
    for (int t = 0; t < 4; ++t) l->round(2);
    ASSERT_EQ(kvx_qnl_LocalMotion_Adjuster_postprocess(&l->adj), KVX_QNL_OK);
  }
  EXPECT_EQ(std::memcmp(changed.grid.g.nodes, kept.grid.g.nodes,
                        sizeof(LocalMotion_GridNode) * kept.grid.g.nx * kept.grid.g.ny),
            0);
}

// Moves far beyond the image: every candidate but the null move reads outside and is skipped.
TEST(LocalMotionAdjuster, CandidatesWhoseBlockLeavesTheImageAreSkipped) {
  LocalMotion_Params p = noSprings(24);
  Level l(96, 64, p);
  l.shift(1, 0);
  ASSERT_EQ(l.pre(2, 2), KVX_QNL_OK);
  EXPECT_EQ(l.round(64), 0);
  // The scene 8 pixels to the left: a move of -8 takes the first interior column's block (at
  // x = 8, 4 pixels either side) out of the future image, so only the nodes further in make it.
  l.shift(-8, 0);
  ASSERT_EQ(l.pre(1, 1), KVX_QNL_OK);
  l.round(4);
  EXPECT_GT(l.grid.node(1, 3).ox, -8);
  EXPECT_EQ(l.grid.node(5, 3).ox, -8);
}

// Coefficients at the int32 limit: the energies saturate instead of overflowing (UBSan), and a
// candidate with any penalty loses to the null move.
TEST(LocalMotionAdjuster, ExtremeCoefficientsSaturate) {
  for (int32_t B : {9, INT32_MIN}) {  // a negative block size takes the cells' halves
    LocalMotion_Params p = defaults();
    p.blockMatchSize = B;
    p.linearSpringCoeff = p.quadraticSpringCoeff = INT32_MAX;
    p.temporalLinearSpringCoeff = p.temporalQuadraticSpringCoeff = INT32_MAX;
    p.frictionCoeff = p.stickToGlobalCoeff = INT32_MAX;
    Level l(96, 64, p);
    l.shift(1, 0);
    ASSERT_EQ(l.pre(2, 2), KVX_QNL_OK);
    EXPECT_EQ(l.round(2), 0);
    l.grid.g.nodes[3 * l.grid.g.nx + 3].ox = INT32_MAX;  // offsets at the limit too
    EXPECT_EQ(l.round(2), 0);
  }
}

TEST(LocalMotionAdjuster, RefusesBadCallsAndKeepsWorking) {
  Level l(96, 64, defaults());
  l.shift(0, 0);
  int32_t moved, avg;
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_process(&l.adj, 1, &moved, &avg), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(l.pre(3, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(l.pre(1, 0), KVX_QNL_ERROR_ARGUMENT);
  PlaneImage small(&l.heap.env, 48, 64, KVX_QNL_FORMAT_UINT8);
  const Image* f[1] = {&small.img};
  const Image* p[1] = {&l.img[2]->img};
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_preprocess(&l.adj, f, p, 1, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_preprocess(&l.adj, nullptr, p, 1, 1),
            KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(l.pre(1, 1), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_process(&l.adj, 0, &moved, &avg), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_process(&l.adj, 1, nullptr, &avg), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(l.round(1), 0);
  LocalMotion_Adjuster fresh;
  ASSERT_EQ(kvx_qnl_construct_LocalMotion_Adjuster(&fresh, &l.heap.env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_preprocess(&fresh, f, p, 1, 1), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_postprocess(&fresh), KVX_QNL_ERROR_STATE);
  LocalMotion_Params bad = defaults();
  bad.searchNum = 30;
  EXPECT_EQ(kvx_qnl_LocalMotion_Adjuster_init(&fresh, &l.grid.g, 8192, &bad),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_LocalMotion_Adjuster(&fresh), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_construct_LocalMotion_Adjuster(nullptr, &l.heap.env), KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace

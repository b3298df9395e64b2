// Render meshes: node placement, limits, copies, failures that leave a usable empty mesh.
#include <gtest/gtest.h>

#include "render/renderer2params.h"
#include "render_fixture.h"

namespace {

using render_test::HeapBox;

// Owns a 1 MiB heap and a mesh built on it. The heap must stay declared before p: the destructor
// body gives the arrays back first, and the heap member goes after it. The largest mesh used here,
// 128 x 128 nodes at 24 bytes each, takes 393216 bytes and so fits.
struct ParamsBox {
  HeapBox heap{1u << 20};
  Renderer2_Params p;
  ParamsBox() { kvx_qnl_construct_Renderer2_Params(&p, &heap.env); }
  ~ParamsBox() { kvx_qnl_destruct_Renderer2_Params(&p); }
};

// Nodes are stored row by row, so the first nx entries of dstX are the x positions of the top row.
std::vector<int> column(const Renderer2_Params& p) {
  std::vector<int> v;
  for (int i = 0; i < p.nx; ++i) v.push_back(p.dstX[i]);
  return v;
}
// Steps by nx to read the first node of each row, which gives the y positions from top to bottom.
std::vector<int> row(const Renderer2_Params& p) {
  std::vector<int> v;
  for (int j = 0; j < p.ny; ++j) v.push_back(p.dstY[j * p.nx]);
  return v;
}

// The cell comes from the height: (60 / 16) & ~15 is 0, so the minimum of 8 applies. Across 100
// pixels the nodes run 0, 8, ... 96, which is 13, and one more on the edge at 100 makes 14. A new
// mesh maps each node to itself.
TEST(Renderer2Params, SmallFrameGetsCellsOfEight) {
  ParamsBox b;
  int anchor = 0;
  ASSERT_EQ(kvx_qnl_Renderer2_Params_init(&b.p, &anchor, 100, 60, 16), KVX_QNL_OK);
  EXPECT_EQ(b.p.cellW, 8);
  EXPECT_EQ(b.p.nx, 14);
  EXPECT_EQ(b.p.ny, 9);
  EXPECT_EQ(column(b.p).back(), 100);
  EXPECT_EQ(column(b.p)[12], 96);
  EXPECT_EQ(row(b.p), (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 60}));
  for (int i = 0; i < b.p.nx * b.p.ny; ++i) {
    EXPECT_EQ(b.p.srcX[i], b.p.dstX[i]);
    EXPECT_EQ(b.p.srcY[i], b.p.dstY[i]);
  }
}

// (1080 / 16) & ~15 = 67 & ~15 = 64; the width would have given 112. 1920 / 64 is exactly 30
// cells, so 31 nodes. Down the frame 17 nodes reach 1024 and an extra one closes the edge at 1080.
TEST(Renderer2Params, FullHdMeshOfTheEngine) {
  ParamsBox b;
  int anchor = 0;
  ASSERT_EQ(kvx_qnl_Renderer2_Params_init(&b.p, &anchor, 1920, 1080, 16), KVX_QNL_OK);
  EXPECT_EQ(b.p.cellW, 64);
  EXPECT_EQ(b.p.nx, 31);
  EXPECT_EQ(b.p.ny, 18);
  EXPECT_EQ(column(b.p).back(), 1920);
  EXPECT_EQ(row(b.p).back(), 1080);
}

// When the cell divides the side evenly, the last regular node already lies on the edge and no
// second node is added there: 64 / 16 gives 4 cells and 5 nodes. Positions start at the
// rectangle's own corner, not at 0.
TEST(Renderer2Params, ExactMultipleEndsOnTheEdge) {
  ParamsBox b;
  Rectangle r = {16, 8, 16 + 64, 8 + 32};
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&b.p, &r, 16, 16), KVX_QNL_OK);
  EXPECT_EQ(column(b.p), (std::vector<int>{16, 32, 48, 64, 80}));
  EXPECT_EQ(row(b.p), (std::vector<int>{8, 24, 40}));
}

// Vertical strips span the full width with one cell, and the height follows the same rounding: 480
// / 8 = 60, & ~15 = 48. A count of 1 gives a single cell over the whole frame; a square cell of
// 480 would have put a third node at x = 480.
TEST(Renderer2Params, VerticalStripsAndOneCell) {
  ParamsBox b;
  int anchor = 0;
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initVertical(&b.p, &anchor, 640, 480, 8), KVX_QNL_OK);
  EXPECT_EQ(b.p.nx, 2);
  EXPECT_EQ(b.p.cellH, 48);
  ASSERT_EQ(kvx_qnl_Renderer2_Params_init(&b.p, &anchor, 640, 480, 1), KVX_QNL_OK);
  EXPECT_EQ(b.p.nx, 2);
  EXPECT_EQ(b.p.ny, 2);
  Rectangle r = {10, 20, 110, 70};
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initRect(&b.p, &anchor, &r, 16), KVX_QNL_OK);
  EXPECT_EQ(b.p.cellW, 8);  // (50 / 16) & ~15 = 0 < 9
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initRectWithSize(&b.p, &anchor, &r, 32), KVX_QNL_OK);
  EXPECT_EQ(column(b.p), (std::vector<int>{10, 42, 74, 106, 110}));
}

// 8 is the smallest cell side accepted, so 7 is refused in either direction. The inverted
// rectangle has its right edge (0) left of its left edge (10).
TEST(Renderer2Params, RefusedArguments) {
  ParamsBox b;
  int anchor = 0;
  Rectangle r = {0, 0, 64, 64};
  EXPECT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(nullptr, &r, 8, 8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&b.p, nullptr, 8, 8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&b.p, &r, 7, 8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&b.p, &r, 8, 7), KVX_QNL_ERROR_ARGUMENT);
  Rectangle inverted = {10, 0, 0, 64};
  EXPECT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&b.p, &inverted, 8, 8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_Params_init(&b.p, nullptr, 64, 64, 16), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_Params_init(nullptr, &anchor, 64, 64, 16), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_Renderer2_Params(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Renderer2_Params(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_Params_copy(nullptr, &b.p), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_Params_setMvec8Real(&b.p, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

// 128 x 128 = 16384 nodes are still accepted, while 129 x 128 = 16512 are refused. The unchanged
// pointer and node count show that a refused size leaves the former mesh whole.
TEST(Renderer2Params, NodeLimitCheckedBeforeAnythingIsFreed) {
  ParamsBox b;
  Rectangle ok = {0, 0, 127 * 8, 127 * 8};  // 128 x 128 nodes
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&b.p, &ok, 8, 8), KVX_QNL_OK);
  EXPECT_EQ(b.p.nx * b.p.ny, 16384);
  double* kept = b.p.srcX;
  Rectangle big = {0, 0, 128 * 8, 127 * 8};  // 129 x 128
  EXPECT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&b.p, &big, 8, 8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(b.p.srcX, kept);
  EXPECT_EQ(b.p.nx, 128);
}

// 640 x 480 in cells of 8 needs 81 x 61 = 4941 nodes, far beyond 4096 bytes. The failed call must
// leave null arrays and a zero node count, so that the same object can be initialised again
// without being constructed anew; the 3 x 3 mesh then fits.
TEST(Renderer2Params, OutOfMemoryLeavesAnEmptyMesh) {
  HeapBox heap{4096};
  Renderer2_Params p;
  kvx_qnl_construct_Renderer2_Params(&p, &heap.env);
  Rectangle r = {0, 0, 640, 480};
  EXPECT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&p, &r, 8, 8), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(p.nx * p.ny, 0);
  EXPECT_EQ(p.srcX, nullptr);
  EXPECT_EQ(p.dstY, nullptr);
  Rectangle small = {0, 0, 16, 16};
  EXPECT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&p, &small, 8, 8), KVX_QNL_OK);
  EXPECT_EQ(p.nx, 3);
  kvx_qnl_destruct_Renderer2_Params(&p);
}

TEST(Renderer2Params, CopyReusesArraysOfEqualGeometry) {
  ParamsBox a, b;
  Rectangle r = {0, 0, 64, 48};
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&a.p, &r, 16, 16), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&b.p, &r, 16, 16), KVX_QNL_OK);
  a.p.srcX[3] = 12.5;
  double* kept = b.p.srcX;
  ASSERT_EQ(kvx_qnl_Renderer2_Params_copy(&b.p, &a.p), KVX_QNL_OK);
  EXPECT_EQ(b.p.srcX, kept);
  EXPECT_EQ(b.p.srcX[3], 12.5);
  Rectangle r2 = {0, 0, 128, 48};
  // The new mesh also has 5 x 4 nodes, since 128 / 32 equals 64 / 16. Equal node counts therefore
  // do not mean equal geometry, and the copy has to carry the cell width as well.
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&a.p, &r2, 32, 16), KVX_QNL_OK);
  a.p.srcY[4] = -3.0;
  ASSERT_EQ(kvx_qnl_Renderer2_Params_copy(&b.p, &a.p), KVX_QNL_OK);
  EXPECT_EQ(b.p.cellW, 32);
  EXPECT_EQ(b.p.nx, a.p.nx);
  EXPECT_EQ(b.p.srcY[4], -3.0);
}

// The matrix maps destination nodes to source positions: srcX = 2 * dstX + 1.5 and srcY = dstY -
// 2. The last row stays that of the identity, so the divisor is 1 and the affine form can be
// compared directly.
TEST(Renderer2Params, HomographyMapsEveryNode) {
  ParamsBox b;
  int anchor = 0;
  ASSERT_EQ(kvx_qnl_Renderer2_Params_init(&b.p, &anchor, 64, 32, 4), KVX_QNL_OK);
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h02 = 1.5;
  H.h12 = -2.0;
  H.h00 = 2.0;
  ASSERT_EQ(kvx_qnl_Renderer2_Params_setMvec8Real(&b.p, &H), KVX_QNL_OK);
  for (int i = 0; i < b.p.nx * b.p.ny; ++i) {
    EXPECT_DOUBLE_EQ(b.p.srcX[i], 2.0 * b.p.dstX[i] + 1.5);
    EXPECT_DOUBLE_EQ(b.p.srcY[i], b.p.dstY[i] - 2.0);
  }
}

// The size query counts 24 bytes a node: 10 x 5 x 24 = 1200. For 20 x 10 in cells of 8 the nodes
// lie at 0, 8, 16, 20 and 0, 8, 10. The heap must read empty at the end although the grid was
// initialised twice, so the arrays of the first init have to be returned too.
TEST(Renderer2GridWrapper, InitAndGridSize) {
  HeapBox heap{1u << 20};
  Renderer2_GridWrapper g;
  ASSERT_EQ(kvx_qnl_construct_Renderer2_GridWrapper(&g, &heap.env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Renderer2_GridWrapper_getBufferSize(10, 5), 1200);
  EXPECT_EQ(kvx_qnl_Renderer2_GridWrapper_init(&g, -1, 3), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_Renderer2_GridWrapper_init(&g, 4, 3), KVX_QNL_OK);
  EXPECT_EQ(g.nx, 4);
  EXPECT_EQ(kvx_qnl_Renderer2_GridWrapper_initWithGridSize(&g, 20, 10, 0, 8), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_Renderer2_GridWrapper_initWithGridSize(&g, 20, 10, 8, 8), KVX_QNL_OK);
  EXPECT_EQ(g.nx, 4);
  EXPECT_EQ(g.ny, 3);
  EXPECT_EQ(g.dstX[3], 20);
  EXPECT_EQ(g.dstY[2 * 4], 10);
  EXPECT_EQ(g.srcX[2], 16.0);
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h02 = 3.0;
  EXPECT_EQ(kvx_qnl_Renderer2_GridWrapper_setMvec8Real(nullptr, &H), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_Renderer2_GridWrapper_setMvec8Real(&g, &H), KVX_QNL_OK);
  EXPECT_EQ(g.srcX[3], 23.0);
  EXPECT_EQ(kvx_qnl_destruct_Renderer2_GridWrapper(&g), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&heap.env.heap), 0u);
}

}  // namespace

// The local-motion estimator: sizing, parameters, life cycle, and the offsets it finds on
// synthetic sequences of known motion.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "localmotion_fixture.h"

namespace {

using namespace lm_test;

// A textured scene under a homography that changes every frame, with a patch of its own texture
// moving (pvx, pvy) pixels per frame relative to the scene.
Scene movingPatch(int32_t w, int32_t h, int32_t frames, double pvx, double pvy) {
  Scene s;
  s.w = w;
  s.h = h;
  s.motion.push_back(Mat3::identity());
  const double k = w / 320.0;
  for (int32_t c = 1; c < frames; ++c)
    s.motion.push_back(
        rigid(0.002 * (c % 3), k * (c % 2 ? 3.0 : -2.0), k * 1.5 * (c % 3 - 1), w / 2.0, h / 2.0));
  s.px0 = w * 0.3;
  s.py0 = h * 0.3;
  s.pvx = pvx;
  s.pvy = pvy;
  s.pw = w / 3;
  s.ph = h / 3;
  s.followCamera();
  return s;
}

Scene still(int32_t w, int32_t h, int32_t frames) {
  Scene s = movingPatch(w, h, frames, 0, 0);
  s.pw = 0;
  for (Mat3& m : s.motion) m = Mat3::identity();
  return s;
}

// Compares the full-resolution grid with the truth of the frame pair (a, a + 1) it aligns:
// inside the patch half its motion relative to the scene's, outside 0. Nodes within `margin`
// full-resolution pixels of the patch's edge in either frame are not judged, nor nodes within
// `edge` of the frame's edges (where the warps keep their sources inside the frame).
struct Judge {
  const Scene& s;
  double margin;
  double edge;
  double step;  // one search step, full-resolution pixels
  int beyondStep = 0;
  double worstInside = 0, worstOutside = 0;
  std::string where = "", whereOutside = "";
  int inside = 0, outside = 0;
  void check(const LocalMotion_Grid& g, int32_t a) {
    const Mat3& M = s.motion[a + 1];
    for (int32_t j = 1; j < g.ny - 1; ++j)
      for (int32_t i = 1; i < g.nx - 1; ++i) {
        const LocalMotion_GridNode& n = g.nodes[j * g.nx + i];
        const double x = n.pt[4][0] / 32768.0, y = n.pt[4][1] / 32768.0;
        const double ox = n.ox / 32768.0, oy = n.oy / 32768.0;
        if (x < edge || y < edge || x > s.w - edge || y > s.h - edge) continue;
        auto dist = [&](int32_t c) {  // signed distance into the patch at frame c
          return std::min(std::min(x - s.patchX(c), s.patchX(c) + s.pw - x),
                          std::min(y - s.patchY(c), s.patchY(c) + s.ph - y));
        };
        const double d = std::min(dist(a), dist(a + 1)), e = std::max(dist(a), dist(a + 1));
        double mx, my;
        M.map(x, y, &mx, &my);
        if (s.pw > 0 && d > margin) {
          const double vx = s.patchX(a + 1) - s.patchX(a), vy = s.patchY(a + 1) - s.patchY(a);
          const double tx = (vx - (mx - x)) / 2, ty = (vy - (my - y)) / 2;
          const double err = std::max(std::abs(ox - tx), std::abs(oy - ty));
          if (err > step) beyondStep++;
          if (err > worstInside) {
            worstInside = err;
            where = "node " + std::to_string(i) + "," + std::to_string(j) + " of frames " +
                    std::to_string(a) + "," + std::to_string(a + 1) + ": " + std::to_string(ox) +
                    "," + std::to_string(oy) + " for " + std::to_string(tx) + "," +
                    std::to_string(ty);
          }
          inside++;
        } else if (s.pw == 0 || e < -margin) {
          const double err = std::max(std::abs(ox), std::abs(oy));
          if (err > worstOutside) {
            worstOutside = err;
            whereOutside = "node " + std::to_string(i) + "," + std::to_string(j) + " of frames " +
                           std::to_string(a) + "," + std::to_string(a + 1) + ": " +
                           std::to_string(ox) + "," + std::to_string(oy) + " at " +
                           std::to_string(e) + " from the patch";
          }
          outside++;
        }
      }
  }
};

struct Run {
  int32_t w, h, n;
  bool pipeline;
  double pvx, pvy;
  double tolerance;    // full-resolution pixels
  double beyondShare;  // the share of judged nodes allowed beyond one search step
};

void runSequence(const Run& r) {
  SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " n " << r.n
                                  << (r.pipeline ? " pipeline" : " defaults"));
  Estimator e;
  if (r.pipeline) e.pipelineValues();
  Scene s = movingPatch(r.w, r.h, 6, r.pvx, r.pvy);
  ASSERT_EQ(
      kvx_qnl_LocalMotion_init(e.lm.get(), s.w, s.h, KVX_QNL_FORMAT_YUV420_SEMIPLANAR, r.n, r.n),
      KVX_QNL_OK);
  const double ratio = e.lm->ratio;
  Judge judge{s,
              1.5 * 8 * ratio + std::max(std::abs(r.pvx), std::abs(r.pvy)),
              2 * 8 * ratio + 4 * r.w / 320.0,
              e.lm->params.searchResolution / 32768.0 * ratio,
              0,
              0,
              0,
              "",
              "",
              0,
              0};
  GridBox out(&e.heap.env);
  feed(e, s, 6, KVX_QNL_FORMAT_YUV420_SEMIPLANAR, [&](int32_t c) {
    ASSERT_EQ(kvx_qnl_LocalMotion_calcGrid(e.lm.get(), &out.g), KVX_QNL_OK);
    // Estimation from the second frame (one each) or the third (two each); the grid aligns
    // frames c - 1, c or c - 2, c - 1.
    if (c >= r.n) judge.check(out.g, r.n == 2 ? c - 2 : c - 1);
  });
  EXPECT_GT(judge.inside, 4);
  EXPECT_GT(judge.outside, 20);
  EXPECT_LE(judge.worstInside, r.tolerance) << judge.where;
  EXPECT_LE(judge.worstOutside, r.tolerance) << judge.whereOutside;
  EXPECT_LE(judge.beyondStep, r.beyondShare * judge.inside) << judge.where;
}

// The table defaults (steps of a quarter level pixel, up to 32 rounds): every judged offset
// within one level pixel of the truth.
TEST(LocalMotionSequence, DefaultsFindThePatchWithinOneLevelPixel) {
  const int32_t w = kArm ? 192 : 320, h = kArm ? 144 : 240;
  for (int32_t n : {1, 2}) runSequence({w, h, n, false, 6 * w / 320.0, 4 * w / 320.0, 1.0, 1.0});
}

// The pipeline's values: one round per level, moves of one level pixel. The offsets are within
// one search step of the truth; a round can leave a node half a step more off where the warp
// around it mixes its neighbours' offsets (a few nodes in a hundred), never more.
TEST(LocalMotionSequence, PipelineValuesFindThePatchWithinOneSearchStep) {
  const int32_t w = kArm ? 192 : 320, h = kArm ? 144 : 240;
  for (int32_t n : {1, 2}) runSequence({w, h, n, true, 6 * w / 320.0, 4 * w / 320.0, 1.5, 0.03});
  if (!kArm) runSequence({1920, 1080, 2, true, 48, 32, 12.0, 0.03});  // r = 8: a step is 8 pixels
}

TEST(LocalMotionSequence, IdenticalFramesGiveZeroOffsets) {
  for (bool pipeline : {false, true}) {
    Estimator e;
    if (pipeline) e.pipelineValues();
    Scene s = still(kArm ? 128 : 256, kArm ? 96 : 192, 5);
    ASSERT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), s.w, s.h, KVX_QNL_FORMAT_UINT8, 2, 2),
              KVX_QNL_OK);
    GridBox out(&e.heap.env);
    feed(e, s, 5, KVX_QNL_FORMAT_UINT8, [&](int32_t) {
      ASSERT_EQ(kvx_qnl_LocalMotion_calcGrid(e.lm.get(), &out.g), KVX_QNL_OK);
      for (int32_t k = 0; k < out.g.nx * out.g.ny; ++k) {
        ASSERT_EQ(out.g.nodes[k].ox, 0);
        ASSERT_EQ(out.g.nodes[k].oy, 0);
      }
    });
    int32_t d = -1;
    ASSERT_EQ(kvx_qnl_LocalMotion_getAverageDifference(e.lm.get(), &d), KVX_QNL_OK);
    EXPECT_EQ(d, 0);
  }
}

// 1920 x 1080 at the pipeline's sizes: ratio 8, levels 240 x 134 and 120 x 66, a 31 x 17 grid of
// 64-pixel cells; the heap never holds more than the size query.
TEST(LocalMotionSizing, FullHdKnownAnswers) {
  int32_t nx = 0, ny = 0, cw = 0, ch = 0;
  ASSERT_EQ(kvx_qnl_LocalMotion_calcGridNum(&nx, &ny, 1920, 1080, 240), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LocalMotion_calcGridSize(&cw, &ch, 1920, 1080, 240), KVX_QNL_OK);
  EXPECT_EQ(nx, 31);
  EXPECT_EQ(ny, 17);
  EXPECT_EQ(cw, 64);
  EXPECT_EQ(ch, 64);
  const int32_t bytes = kvx_qnl_LocalMotion_getBufferSize(
      1920, 1080, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 240, 64, 8, 2, 2);
  ASSERT_GT(bytes, 0);
  Estimator e(size_t(bytes) + (1u << 20));
  e.pipelineValues();
  const uint32_t base = kvx_qnl_Heap2_getUsedSize(&e.heap.env.heap);
  ASSERT_EQ(
      kvx_qnl_LocalMotion_init(e.lm.get(), 1920, 1080, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 2, 2),
      KVX_QNL_OK);
  EXPECT_EQ(e.lm->ratio, 8);
  ASSERT_EQ(e.lm->levels, 2);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(e.lm->images[k].levels, 2);
    EXPECT_EQ(e.lm->images[k].images[0].width, 240);
    EXPECT_EQ(e.lm->images[k].images[0].height, 134);
    EXPECT_EQ(e.lm->images[k].images[1].width, 120);
    EXPECT_EQ(e.lm->images[k].images[1].height, 66);
  }
  EXPECT_EQ(e.lm->grid.grids[0].nx, 31);
  EXPECT_EQ(e.lm->grid.grids[1].nx, 16);
  EXPECT_EQ(e.lm->grid.grids[1].ny, 9);
  if (!kArm) {
    Scene s = movingPatch(1920, 1080, 4, 24, 16);
    feed(e, s, 4, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, [](int32_t) {});
  }
  GridBox out(&e.heap.env);
  const uint32_t beforeGrid = kvx_qnl_Heap2_getUsedSize(&e.heap.env.heap);
  ASSERT_EQ(kvx_qnl_LocalMotion_calcGrid(e.lm.get(), &out.g), KVX_QNL_OK);
  EXPECT_LE(kvx_qnl_Heap2_getUsedSize(&e.heap.env.heap) - beforeGrid,
            uint32_t(kvx_qnl_LocalMotion_getBufferSizeForCalcGrid(1920, 1080, 240)));
  EXPECT_EQ(out.g.nx, 31);
  EXPECT_EQ(out.g.ny, 17);
  EXPECT_EQ(out.g.cellW, 64);
  EXPECT_EQ(out.g.width, 1920);
  EXPECT_EQ(out.node(30, 16).pt[4][0], 1920 * 32768);
  EXPECT_EQ(out.node(30, 16).pt[4][1], 1080 * 32768);  // the level's 1072 snapped to the edge
  EXPECT_EQ(out.node(29, 15).pt[4][1], 15 * 64 * 32768);
  ASSERT_EQ(kvx_qnl_destruct_LocalMotion_Grid(&out.g), KVX_QNL_OK);
  EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&e.heap.env.heap) - base,
            uint32_t(bytes + kvx_qnl_LocalMotion_getBufferSizeForCalcGrid(1920, 1080, 240)));
}

TEST(LocalMotionSizing, RatioAndSizeLimits) {
  int32_t nx, ny;
  // Ratios above the downscaler's 16 are refused everywhere.
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSize(1920, 1080, 27, 100, 64, 8, 2, 2), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSizeForCalcGrid(1920, 1080, 100), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSizeForCalcRendererGrid(1920, 1080, 100), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_calcGridNum(&nx, &ny, 1920, 1080, 100), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_GT(kvx_qnl_LocalMotion_getBufferSize(1920, 1080, 27, 120, 64, 8, 2, 2), 0);  // 16
  // A finest size of 0 would divide by zero; a negative one stands for 640.
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSize(1920, 1080, 27, 0, 64, 8, 2, 2), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSizeForCalcGrid(1920, 1080, 0), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_calcGridNum(&nx, &ny, 1920, 1080, 0), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_LocalMotion_calcGridNum(&nx, &ny, 1920, 1080, -1), KVX_QNL_OK);
  EXPECT_EQ(nx, 640 / 8 + 1);  // ratio 3
  EXPECT_EQ(ny, 360 / 8 + 1);
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSize(1920, 1080, 27, -1, -1, -1, 1, 1),
            kvx_qnl_LocalMotion_getBufferSize(1920, 1080, 27, 640, 64, 8, 1, 1));
  // No level, bad counts, bad search count, a coarsest size of 0.
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSize(40, 30, 27, 240, 64, 8, 2, 2), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSize(1920, 1080, 27, 240, 64, 8, 3, 1), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSize(1920, 1080, 27, 240, 64, 9, 2, 2), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_getBufferSize(1920, 1080, 27, 240, 0, 8, 2, 2), -1);
  EXPECT_EQ(kvx_qnl_LocalMotion_calcGridNum(nullptr, &ny, 1920, 1080, 240), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_calcGridSize(&nx, nullptr, 1920, 1080, 240),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_calcGridSize(&nx, &ny, 1920, 1080, 100), KVX_QNL_ERROR_ARGUMENT);

  Estimator e;
  ASSERT_EQ(kvx_qnl_LocalMotion_setFinestSize(e.lm.get(), 100), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), 1920, 1080, 27, 2, 2), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_LocalMotion_setFinestSize(e.lm.get(), 240), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), 40, 30, 27, 2, 2),
            KVX_QNL_ERROR_ARGUMENT);  // no level
  EXPECT_EQ(kvx_qnl_LocalMotion_process(e.lm.get()), KVX_QNL_ERROR_STATE);
}

TEST(LocalMotionParams, SettersCheckAndKeepTheOldValue) {
  Estimator e;
  LocalMotion* lm = e.lm.get();
  typedef KvxResult (*Setter)(LocalMotion*, int32_t);
  struct Case {
    Setter set;
    int32_t* field;
    int32_t good;
    std::vector<int32_t> bad;
  } cases[] = {
      {kvx_qnl_LocalMotion_setFinestSize, &lm->params.finestSize, 240, {0, -1}},
      {kvx_qnl_LocalMotion_setCoarsestSize, &lm->params.coarsestSize, 32, {0, -64}},
      {kvx_qnl_LocalMotion_setStepNum, &lm->params.stepNum, 6, {7, 100}},
      {kvx_qnl_LocalMotion_setBlockMatchSize, &lm->params.blockMatchSize, 7, {8, 11, -1}},
      {kvx_qnl_LocalMotion_setSearchNum, &lm->params.searchNum, 24, {0, 5, 25, -8}},
      {kvx_qnl_LocalMotion_setStickToGlobalCoeff, &lm->params.stickToGlobalCoeff, 256, {-1}},
      {kvx_qnl_LocalMotion_setFrictionCoeff, &lm->params.frictionCoeff, 512, {-1}},
      {kvx_qnl_LocalMotion_setLinearSpringCoeff, &lm->params.linearSpringCoeff, 0, {INT32_MIN}},
      {kvx_qnl_LocalMotion_setQuadraticSpringCoeff, &lm->params.quadraticSpringCoeff, 32, {-32}},
      {kvx_qnl_LocalMotion_setTemporalLinearSpringCoeff,
       &lm->params.temporalLinearSpringCoeff,
       0,
       {-1}},
      {kvx_qnl_LocalMotion_setTemporalQuadraticSpringCoeff,
       &lm->params.temporalQuadraticSpringCoeff,
       0,
       {-1}},
      {kvx_qnl_LocalMotion_setMaxIteration, &lm->params.maxIteration, 1, {}},
      {kvx_qnl_LocalMotion_setSearchResolution, &lm->params.searchResolution, 32768, {}},
      {kvx_qnl_LocalMotion_setShrinkAccuracy, &lm->params.shrinkAccuracy, 2, {}},
      {kvx_qnl_LocalMotion_activateSimpleHalfBlockMatchMode,
       &lm->params.simpleHalfBlockMatchMode,
       1,
       {}},
  };
  // The table's defaults first.
  EXPECT_EQ(lm->params.finestSize, 640);
  EXPECT_EQ(lm->params.maxIteration, 32);
  EXPECT_EQ(lm->params.searchResolution, 8192);
  EXPECT_EQ(lm->params.blockMatchSize, 9);
  EXPECT_EQ(lm->params.linearSpringCoeff, 1024);
  EXPECT_EQ(lm->params.temporalQuadraticSpringCoeff, 128);
  for (const Case& c : cases) {
    ASSERT_EQ(c.set(lm, c.good), KVX_QNL_OK);
    for (int32_t v : c.bad) {
      EXPECT_EQ(c.set(lm, v), KVX_QNL_ERROR_ARGUMENT) << v;
      EXPECT_EQ(*c.field, c.good);
    }
    EXPECT_EQ(c.set(nullptr, c.good), KVX_QNL_ERROR_ARGUMENT);
  }
}

TEST(LocalMotionLifeCycle, CallsOutOfOrderAndReinit) {
  Estimator e;
  LocalMotion* lm = e.lm.get();
  PlaneImage frame(&e.heap.env, 160, 120, KVX_QNL_FORMAT_UINT8);
  frame.fill(90);
  GridBox out(&e.heap.env);
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  EXPECT_EQ(kvx_qnl_LocalMotion_addImage(lm, &frame.img), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_LocalMotion_process(lm), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_LocalMotion_calcGrid(lm, &out.g), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_LocalMotion_init(lm, 160, 120, 60, 3, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_init(lm, 160, 120, 60, 2, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_init(nullptr, 160, 120, 60, 1, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_LocalMotion(lm, nullptr), KVX_QNL_ERROR_ARGUMENT);
  const uint32_t idle = kvx_qnl_Heap2_getUsedSize(&e.heap.env.heap);
  for (int32_t n : {2, 1, 2}) {
    ASSERT_EQ(kvx_qnl_LocalMotion_init(lm, 160, 120, 60, n, n), KVX_QNL_OK);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(kvx_qnl_LocalMotion_addImage(lm, &frame.img), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_LocalMotion_addMvec8Real(lm, &I), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_LocalMotion_process(lm), KVX_QNL_OK);
    }
    ASSERT_EQ(kvx_qnl_LocalMotion_calcGrid(lm, &out.g), KVX_QNL_OK);
  }
  EXPECT_EQ(kvx_qnl_LocalMotion_addImage(lm, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_addMvec8Real(lm, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // k frames back: 0 the slot just added, 1 the one before, 2 the one before that.
  Mvec8Real T = I;
  for (int32_t k = 0; k < 3; ++k) {
    T.h02 = 10 + k;
    ASSERT_EQ(kvx_qnl_LocalMotion_replacePreviousMvec8Real(lm, &T, k), KVX_QNL_OK);
    EXPECT_EQ(lm->mvec[(lm->mvecIndex + 3 - k) % 3].h02, 10 + k);
  }
  EXPECT_EQ(kvx_qnl_LocalMotion_replacePreviousMvec8Real(lm, &I, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_LocalMotion_replacePreviousMvec8Real(lm, &I, -1), KVX_QNL_ERROR_ARGUMENT);
  // A frame smaller than init's is refused, the estimator stays usable.
  PlaneImage small(&e.heap.env, 80, 60, KVX_QNL_FORMAT_UINT8);
  EXPECT_EQ(kvx_qnl_LocalMotion_addImage(lm, &small.img), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_LocalMotion_addImage(lm, &frame.img), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_LocalMotion_process(lm), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_destruct_LocalMotion_Grid(&out.g), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_destruct_LocalMotion(lm), KVX_QNL_OK);
  EXPECT_LT(kvx_qnl_Heap2_getUsedSize(&e.heap.env.heap), idle + 1);
  ASSERT_EQ(kvx_qnl_construct_LocalMotion(lm, &e.heap.env), KVX_QNL_OK);
}

// Before the first estimation the grid keeps the seeded global motion: pairs 0 and 2 half-way
// forward and back along the motion between the frames it aligns.
TEST(LocalMotionLifeCycle, FirstFramesKeepTheGlobalSeeds) {
  Estimator e;
  Scene s = still(160, 120, 2);
  s.motion[1] = rigid(0, 6.0, -4.0, 0, 0);
  ASSERT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), 160, 120, 60, 2, 2), KVX_QNL_OK);
  GridBox out(&e.heap.env);
  feed(e, s, 2, KVX_QNL_FORMAT_UINT8, [&](int32_t c) {
    ASSERT_EQ(kvx_qnl_LocalMotion_calcGrid(e.lm.get(), &out.g), KVX_QNL_OK);
    // With two images each the grid aligns c - 2 and c - 1, whose motion is still the identity
    // at frames 0 and 1; without estimation every offset stays 0.
    (void)c;
    for (int32_t j = 1; j < out.g.ny - 1; ++j)
      for (int32_t i = 1; i < out.g.nx - 1; ++i) {
        const LocalMotion_GridNode& n = out.node(i, j);
        EXPECT_EQ(n.ox | n.oy, 0);
        EXPECT_NEAR(n.pt[0][0] - n.pt[4][0], 0, 2);
        EXPECT_NEAR(n.pt[2][1] - n.pt[4][1], 0, 2);
      }
  });
  // One image each: the grid aligns c - 1 and c, seeded with frame c's motion (6, -4).
  Estimator one;
  ASSERT_EQ(kvx_qnl_LocalMotion_init(one.lm.get(), 160, 120, 60, 1, 1), KVX_QNL_OK);
  GridBox g1(&one.heap.env);
  feed(one, s, 2, KVX_QNL_FORMAT_UINT8, [&](int32_t c) {
    ASSERT_EQ(kvx_qnl_LocalMotion_calcGrid(one.lm.get(), &g1.g), KVX_QNL_OK);
    const LocalMotion_GridNode& n = g1.node(5, 5);
    const double t = c == 1 ? 1.0 : 0.0;
    EXPECT_NEAR(n.pt[0][0] - n.pt[4][0], 3.0 * t * 32768, 2);
    EXPECT_NEAR(n.pt[0][1] - n.pt[4][1], -2.0 * t * 32768, 2);
    EXPECT_NEAR(n.pt[2][0] - n.pt[4][0], -3.0 * t * 32768, 2);
  });
}

// maxIteration 1: the round loop ends after its only round, so the update ratio is the share of
// moved nodes when that round did not stop the loop; getUpdateRatio reports 0 below 2 rounds.
TEST(LocalMotionLifeCycle, UpdateRatios) {
  for (int32_t iterations : {1, 32}) {
    Estimator e;
    kvx_qnl_LocalMotion_setMaxIteration(e.lm.get(), iterations);
    kvx_qnl_LocalMotion_setLinearSpringCoeff(e.lm.get(), 0);
    kvx_qnl_LocalMotion_setQuadraticSpringCoeff(e.lm.get(), 0);
    kvx_qnl_LocalMotion_setTemporalLinearSpringCoeff(e.lm.get(), 0);
    kvx_qnl_LocalMotion_setTemporalQuadraticSpringCoeff(e.lm.get(), 0);
    Scene s = still(160, 120, 2);
    s.pw = 80;
    s.ph = 60;
    s.pvx = 3;
    s.px0 = 30;
    s.py0 = 30;
    ASSERT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), 160, 120, 60, 1, 1), KVX_QNL_OK);
    feed(e, s, 2, KVX_QNL_FORMAT_UINT8, [](int32_t) {});
    int32_t ratio = -1;
    ASSERT_EQ(kvx_qnl_LocalMotion_getUpdateRatio(e.lm.get(), &ratio, 1), KVX_QNL_OK);
    if (iterations == 1) {
      EXPECT_EQ(ratio, 0);
      EXPECT_GT(e.lm->updateRatio[1], 0);  // the stored ratio follows the round loop
    } else {
      EXPECT_GT(ratio, 0);
      EXPECT_LT(ratio, 32768);
    }
    EXPECT_EQ(kvx_qnl_LocalMotion_getUpdateRatio(e.lm.get(), &ratio, 6), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_LocalMotion_getUpdateRatio(e.lm.get(), nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  }
}

// A 1920 x 120 frame at the pipeline's sizes has no interior node on either level.
TEST(LocalMotionLifeCycle, FramesWithoutInteriorNodes) {
  Estimator e;
  e.pipelineValues();
  ASSERT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), 1920, 120, 60, 1, 1), KVX_QNL_OK);
  EXPECT_EQ(e.lm->grid.grids[0].ny, 2);
  Scene s = movingPatch(1920, 120, 3, 8, 0);
  feed(e, s, 3, KVX_QNL_FORMAT_UINT8, [](int32_t) {});
  int32_t d = -1;
  ASSERT_EQ(kvx_qnl_LocalMotion_getAverageDifference(e.lm.get(), &d), KVX_QNL_OK);
  EXPECT_EQ(d, 0);
}

// The full-resolution warps of the finest grid: destination points r times the level's, on the
// frame edges, sources inside the frame.
TEST(LocalMotionLifeCycle, RendererGridsAtFullResolution) {
  Estimator e;
  ASSERT_EQ(kvx_qnl_LocalMotion_setFinestSize(e.lm.get(), 160), KVX_QNL_OK);
  Scene s = movingPatch(320, 240, 3, 6, 4);
  Renderer2_GridWrapper w;
  kvx_qnl_construct_Renderer2_GridWrapper(&w, &e.heap.env);
  EXPECT_EQ(kvx_qnl_LocalMotion_calcRendererGridForFuture(e.lm.get(), &w, 0, 0.5),
            KVX_QNL_ERROR_STATE);
  ASSERT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), 320, 240, 60, 1, 1), KVX_QNL_OK);
  ASSERT_EQ(e.lm->ratio, 2);
  feed(e, s, 3, KVX_QNL_FORMAT_UINT8, [](int32_t) {});
  const LocalMotion_Grid& g = e.lm->grid.grids[0];
  const double R = e.lm->searchResolution * 2.0;
  for (int past = 0; past < 2; ++past) {
    auto fn = past ? kvx_qnl_LocalMotion_calcRendererGridForPast
                   : kvx_qnl_LocalMotion_calcRendererGridForFuture;
    ASSERT_EQ(fn(e.lm.get(), &w, 0, 0.5), KVX_QNL_OK);
    ASSERT_EQ(w.nx, g.nx);
    ASSERT_EQ(w.ny, g.ny);
    for (int32_t j = 0; j < w.ny; ++j)
      for (int32_t i = 0; i < w.nx; ++i) {
        const int32_t n = j * w.nx + i;
        const LocalMotion_GridNode& node = g.nodes[n];
        if (i == w.nx - 1) {
          EXPECT_EQ(w.dstX[n], 320);
        }
        if (j == w.ny - 1) {
          EXPECT_EQ(w.dstY[n], 240);
        }
        if (i > 0 && i < w.nx - 1 && j > 0 && j < w.ny - 1) {
          EXPECT_EQ(w.dstX[n], node.pt[4][0] * 2 / 32768);
          const double sx = (node.pt[past ? 2 : 0][0] * 2.0 + (past ? -R : R) * node.ox) / 32768;
          EXPECT_NEAR(w.srcX[n], std::min(std::max(sx, 8.0), 312.0), 1e-9);
        }
        EXPECT_GE(w.srcX[n], 0.0);
        EXPECT_LE(w.srcY[n], 240.0);
      }
  }
  EXPECT_EQ(kvx_qnl_LocalMotion_calcRendererGridForPast(e.lm.get(), &w, 2, 0.5),
            KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_destruct_Renderer2_GridWrapper(&w);
}

}  // namespace

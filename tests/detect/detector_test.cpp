// The motion detector: setters and their limits, initialisation and re-initialisation, the size
// query against the heap's high-water mark, the Q15 point lists and the coarsest-level search,
// the frames that measure nothing (featureless, all rejected, adapter or inverse failures, two
// frames), and synthetic sequences warped by OpenCV for every model code.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

#include "detect/detlsm8.h"
#include "detect/featpnt.h"
#include "detector_fixture.h"

namespace {

using detect_test::Detector;
using detect_test::Img;

#if defined(__arm__)
constexpr uint32_t kHeap = 12u << 20;  // small frames under qemu
#else
constexpr uint32_t kHeap = 48u << 20;
#endif

// A detector for w x h frames with the settings the small tests share.
void setUp(Detector& d, int32_t w, int32_t h, int32_t n, int32_t dof = 2, int32_t maxFeat = 96) {
  // The settings go in ahead of init, which allocates for the model and point limit in force at
  // that moment.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setDof(&d.det, dof), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setMaxFeatPntsNum(&d.det, maxFeat), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, w, h, n), KVX_QNL_OK);
}

// A detector for 160 x 120 frames and a frame buffer; start() initialises it for n frames and
// adds the first frame, a texture of the seed.
struct SmallFrames : ::testing::Test {
  Detector d{kHeap};
  // Its pixels come from the detector's heap, so it is declared after d and destroyed before it.
  Img frame{&d.heap.env, 160, 120};
  // Kept apart from the fixture's construction so that a test can change settings on d before init
  // runs. The frame still holds the first texture afterwards, and adding it again means no motion.
  void start(int32_t n, uint32_t seed, int32_t dof = 2) {
    setUp(d, 160, 120, n, dof);
    frame.texture(seed);
    ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  }
};

// Each setter is given a refused value first, which must leave the field as it was, and then an
// accepted one.
TEST(Detector, SettersKeepTheirLimits) {
  Detector d(1u << 20);
  MvecDetectMulti2* det = &d.det;
  struct Case {
    const char* name;
    std::function<KvxResult(int32_t)> set;
    int32_t bad, good;
    std::function<int64_t()> field;
  };
  // A reference into the detector, so the field lambdas below read the live value after each call
  // and not a copy.
  const MvecDetectMulti2_Params& p = det->params;
  // Several pairs sit right at a limit: 9 against 8 and -1 against 0 for the half search size, 255
  // against 256 for the coarsest pixel count. The sensitivity entry passes hundredths, so its 20
  // sets 0.2.
  const Case cases[] = {
      {"halfSearch", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setHalfSearchSize(det, v); }, 9, 8,
       [&] { return p.halfSearchSize; }},
      {"halfSearch<0", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setHalfSearchSize(det, v); }, -1, 0,
       [&] { return p.halfSearchSize; }},
      {"halfBlock", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setHalfBlockMatchSize(det, v); }, 4, 2,
       [&] { return p.halfBlockMatchSize; }},
      {"window", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setFeatPntWindowSize(det, v); }, 5, 3,
       [&] { return p.featPntWindowSize; }},
      {"coarsest", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setCoarsestPixsNum(det, v); }, 255, 256,
       [&] { return p.coarsestPixsNum; }},
      {"maxFeat", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setMaxFeatPntsNum(det, v); }, 0, 1,
       [&] { return p.maxFeatPntsNum; }},
      {"interval", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setReferenceFrameUpdateInterval(det, v); },
       0, 1, [&] { return p.referenceFrameUpdateInterval; }},
      {"ratio", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setShrinkRatio(det, v); }, 0, 2,
       [&] { return p.shrinkRatio; }},
      {"sensitivity", [&](int32_t v) { return kvx_qnl_MvecDetectMulti2_setReliabilitySensitivity(det, v / 100.0); },
       0, 20, [&] { return p.reliabilitySensitivity; }},
  };
  for (const Case& c : cases) {
    const int64_t before = c.field();
    EXPECT_EQ(c.set(c.bad), KVX_QNL_ERROR_ARGUMENT) << c.name;
    EXPECT_EQ(c.field(), before) << c.name;
    EXPECT_EQ(c.set(c.good), KVX_QNL_OK) << c.name;
  }
  EXPECT_EQ(p.reliabilitySensitivity, 6553);  // 0.2 x 32768 truncated
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setOutlierThresh(det, 2.0), KVX_QNL_OK);
  // The threshold is kept as the square of its Q15 value: 2.0 becomes 65536, and the field holds
  // 65536 squared.
  EXPECT_EQ(p.outlierThresh, 65536ull * 65536ull);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setOutlierThresh(det, std::nan("")), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setOutlierThresh(det, 1e300), KVX_QNL_OK);
  // The square of 1e300 is far beyond 64 bits, so the field saturates at its largest value instead
  // of wrapping. NaN, just above, is refused.
  EXPECT_EQ(p.outlierThresh, ~0ull);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setSubpixelMatchingActivated(det, 7), KVX_QNL_OK);
  // A switch is stored as 0 or 1, so 7 reads back as 1.
  EXPECT_EQ(p.subpixelMatching, 1);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setDistortionCorrectionFunction(det, nullptr, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  int32_t ratio = 0;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getRecommendedShrinkRatio(&ratio, 3), KVX_QNL_OK);
  EXPECT_EQ(ratio, 3);
  // Defaults.
  MvecDetectMulti2 fresh;
  ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2(&fresh, &d.heap.env), KVX_QNL_OK);
  EXPECT_EQ(fresh.params.dof, 8);
  EXPECT_EQ(fresh.params.levelNum, -1);
  // 0.6 in Q15, truncated from 19660.8.
  EXPECT_EQ(fresh.params.reliabilitySensitivity, 19660);
  // This is 9 x 2^30, the square of 3 x 32768, so the default threshold is 3.0 in the squared Q15
  // form.
  EXPECT_EQ(fresh.params.outlierThresh, 0x240000000ull);
  EXPECT_EQ(fresh.rejectedRatio, 32768);
  EXPECT_EQ(kvx_qnl_construct_MvecDetectMulti2(nullptr, &d.heap.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2(&fresh), KVX_QNL_OK);
}

// Goes through the states in order: calls before init, refused inits, one that succeeds, then bad
// arguments on a running detector. The refused calls must not spoil the ones that follow.
TEST(Detector, InitChecksAndCallsOutOfOrder) {
  Detector d(kHeap);
  Img frame(&d.heap.env, 160, 120);
  frame.texture(3);
  Mvec8Real h;
  EXPECT_EQ(d.add(frame), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_outputMvec8Real(&d.det, &h), KVX_QNL_ERROR_STATE);
  // The missing init is reported ahead of the null argument.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setInitialMvec(&d.det, nullptr), KVX_QNL_ERROR_STATE);
  // The frame count runs from 2 to 16. Too many is reported as unsupported and too few as a bad
  // argument.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, 160, 120, 17), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, 160, 120, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, 0, 120, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, 160, 120, 16), KVX_QNL_OK);
  EXPECT_EQ(d.add(frame), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_outputMvec8Real(&d.det, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // Sixteen frames have fifteen steps between neighbours, numbered 0 to 14, so 15 is the first
  // index out of range.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(&d.det, &h, 15),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(&d.det, &h, 14),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_addImage(&d.det, nullptr), KVX_QNL_ERROR_ARGUMENT);
  Img small(&d.heap.env, 100, 120);
  EXPECT_EQ(d.add(small), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(d.add(frame), KVX_QNL_OK);  // still usable
  Image* shrunk = nullptr;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getShrunkImagePointer(&d.det, &shrunk), KVX_QNL_OK);
  ASSERT_NE(shrunk, nullptr);
  // With the default shrink ratio the image keeps the width of the input.
  EXPECT_EQ(shrunk->width, 160);
  // Seeding the base needs base-image matching.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setBaseImageMatchingActivated(&d.det, 0), KVX_QNL_OK);
  // Null gets a state error here because base matching is off, while the adjacent-frame setter
  // below accepts null.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setInitialMvec8Real(&d.det, nullptr), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(&d.det, nullptr), KVX_QNL_OK);
}

TEST(Detector, LevelsFocalLengthsAndRegions) {
  Detector d(kHeap);
  // With coarsest matching off a frame of one level keeps one level.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setCoarsestMatchingActivated(&d.det, 0), KVX_QNL_OK);
  // Halving 40 x 30 the way the sizes listed below go would give 19 x 14, only 266 pixels.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, 40, 30, 2), KVX_QNL_OK);
  EXPECT_EQ(d.det.levelsUsed, 1);
  // A fresh detector: levels from the coarsest pixel count, the focal length halving per level.
  Detector r(kHeap);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setDof(&r.det, 18), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setViewAngle(&r.det, 60.0, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&r.det, 320, 240, 3), KVX_QNL_OK);
  // A level is half the one above, less one pixel: 320 / 2 - 1 = 159. The last level kept, 38 x
  // 28, has 1064 pixels.
  EXPECT_EQ(r.det.levelsUsed, 4);  // 320x240, 159x119, 78x58, 38x28; 18x13 is below 600
  // Half the width over the tangent of half the view angle, about 277.1 pixels. Level 1 must then
  // hold about 138.6. The cast below is valid only because model code 18 was set before init.
  const double f0 = 320 / (2 * std::tan(M_PI / 6));
  for (int L = 0; L < 2; ++L)
    EXPECT_NEAR(static_cast<MvecDetectMulti2_Lsm8R*>(r.det.lsms[L].model)->focalLength, f0 / (1 << L), 1e-9);
  // A region kept from the first init is clipped to a smaller frame, and the level count that
  // frame cannot hold is computed again.
  Detector g(kHeap);
  g.det.params.regionLeft = 40, g.det.params.regionTop = 20;
  g.det.params.regionRight = 600, g.det.params.regionBottom = 460;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&g.det, 640, 480, 3), KVX_QNL_OK);
  // The region, not the frame, is what gets halved: 560 x 440, 279 x 219, 138 x 108, 68 x 53, 33 x
  // 25. The next would be 15 x 11, or 165 pixels.
  EXPECT_EQ(g.det.levelsUsed, 5);
  const uint32_t used = g.heap.used();
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&g.det, 640, 480, 3), KVX_QNL_OK);
  EXPECT_EQ(g.heap.used(), used);  // re-init gives back what it took
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&g.det, 120, 90, 3), KVX_QNL_OK);
  // Right and bottom are cut to the frame, from 600 and 460, while left stays at 40. That leaves
  // 120 - 40 = 80 by 90 - 20 = 70 pixels.
  EXPECT_EQ(g.det.params.regionRight, 120);
  EXPECT_EQ(g.det.params.regionBottom, 90);
  EXPECT_EQ(g.det.params.regionLeft, 40);
  EXPECT_EQ(g.det.levelsUsed, 2);  // 80x70, 39x34; 18x16 is below 600
  Img frame(&g.heap.env, 120, 90);
  frame.texture(5);
  EXPECT_EQ(g.add(frame), KVX_QNL_OK);
  EXPECT_EQ(g.add(frame), KVX_QNL_OK);
}

TEST(Detector, DestroyAndReinitLeaveTheHeapAsBefore) {
  HeapEnv he(kHeap);
  const uint32_t before = he.used();
  MvecDetectMulti2 det;
  ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2(&det, &he.env), KVX_QNL_OK);
  Img frame(&he.env, 160, 120);
  frame.texture(9);
  // Taken with the frame allocated, because the frame is still alive when the final count is
  // compared.
  const uint32_t withFrame = he.used();
  // Init runs again with a frame already added and no release in between, so each round has to
  // give back the buffers of the round before.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&det, 160, 120, 3), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_addImage(&det, &frame.im), KVX_QNL_OK);
  }
  // Destruction follows an explicit release, so it must cope with buffers that are already gone.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_releaseBuffers(&det), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2(&det), KVX_QNL_OK);
  EXPECT_EQ(he.used(), withFrame);
  EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2(&det), KVX_QNL_OK);  // twice is harmless
  (void)before;
}

// The size query has to be an upper bound for what init and the following frames really take,
// across frame sizes, ratios, frame counts and models.
TEST(Detector, SizeQueryCoversTheHighWaterMark) {
  struct Row {
    int32_t w, h, ratio, coarsest, n, maxFeat, dof;
  };
  std::vector<Row> rows = {
      {160, 120, 1, 600, 2, 1, 2},   {160, 120, 1, 256, 3, 64, 8},  {200, 150, 2, 256, 5, 40, 6},
      {161, 119, 1, 2000, 16, 32, 18},
  };
#if !defined(__arm__)
  const std::vector<Row> more = {
      {640, 360, 1, 600, 3, 256, 8},   {640, 360, 2, 256, 2, 128, 14},  {641, 359, 3, 600, 4, 192, 24},
      {1280, 720, 2, 600, 3, 192, 8},  {1280, 720, 1, 4000, 6, 256, 18}, {333, 187, 1, 256, 16, 300, 6},
      {1920, 1080, 3, 600, 3, 128, 2},
  };
  rows.insert(rows.end(), more.begin(), more.end());
#endif
  for (const Row& row : rows) {
    const int32_t size = kvx_qnl_MvecDetectMulti2_getBufferSize(row.w, row.h, row.n, row.ratio, row.maxFeat);
    ASSERT_GT(size, 0);
    // The input images live on a heap of their own so that they don't count towards the detector's
    // peak. It has room for two frames of w x h bytes and 64 KiB besides.
    HeapEnv frames(uint32_t(row.w) * row.h * 2 + (1u << 16));
    Img a(&frames.env, row.w, row.h), b(&frames.env, row.w, row.h);
    a.texture(11);
    b.texture(11, 2, -1);
    // The spare 4 MiB lets an estimate that is too small show up as a peak above it, with the
    // numbers printed, instead of as a failed allocation.
    HeapEnv he(uint32_t(size) + (4u << 20));
    // What the heap holds before the detector exists is subtracted from the peak and must be
    // reached again after destruction.
    const uint32_t base = he.used();
    MvecDetectMulti2 det;
    ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2(&det, &he.env), KVX_QNL_OK);
    kvx_qnl_MvecDetectMulti2_setShrinkRatio(&det, row.ratio);
    kvx_qnl_MvecDetectMulti2_setCoarsestPixsNum(&det, row.coarsest);
    kvx_qnl_MvecDetectMulti2_setMaxFeatPntsNum(&det, row.maxFeat);
    kvx_qnl_MvecDetectMulti2_setDof(&det, row.dof);
    // Adaptive extraction is switched on for just the 200 x 150 row, the one with five frames.
    kvx_qnl_MvecDetectMulti2_setAdaptiveFeatPntsActivated(&det, row.n == 5);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&det, row.w, row.h, row.n), KVX_QNL_OK) << row.w;
    // Two shifted views alternate, so extraction, matching and fitting all run and their temporary
    // blocks enter the peak.
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_addImage(&det, k % 2 ? &b.im : &a.im), KVX_QNL_OK);
    const uint32_t peak = kvx_qnl_Heap2_getMaxUsedSize(&he.env.heap) - base;
    EXPECT_LE(peak, uint32_t(size)) << row.w << "x" << row.h << " ratio " << row.ratio << " n " << row.n;
    EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2(&det), KVX_QNL_OK);
    EXPECT_EQ(he.used(), base);
  }
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getBufferSize(10, 10, 3, 1, 256), -1);  // no level fits
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getBufferSize(640, 480, 17, 1, 256), -1);
}

TEST(Detector, PointListsHoldQ15AndMatchingMapsWholePixels) {
  Detector d(kHeap);
  // Without sub-pixel refinement a match lands on whole pixels, which is what allows the exact
  // comparisons below.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setSubpixelMatchingActivated(&d.det, 0), KVX_QNL_OK);
  setUp(d, 160, 120, 2);
  Img frame(&d.heap.env, 160, 120);
  frame.texture(4);
  ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  // The extraction's own points, in whole pixels, against the current frame's list.
  MvecDetectMulti2_Individual& cur = d.det.individuals[1];
  FeatPntList ref;
  ASSERT_EQ(kvx_qnl_construct_FeatPntList(&ref, 96, &d.heap.env), KVX_QNL_OK);
  // The arguments must agree with those the detector used for its own list, or the two would
  // differ. The 96 is the point limit setUp applies by default.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_calcFeatPntList(&ref, &cur.levels[0], 96, 9, 0, 16384, 4), KVX_QNL_OK);
  ASSERT_GT(ref.count, 20);
  ASSERT_EQ(cur.lists[0].count, ref.count);
  for (int32_t k = 0; k < ref.count; ++k) {
    // Coordinates are scaled by 32768: pixel 40 is stored as 1310720.
    EXPECT_EQ(cur.lists[0].entries[k].x, ref.entries[k].x << 15);
    EXPECT_EQ(cur.lists[0].entries[k].y, ref.entries[k].y << 15);
  }
  // The same frame twice (whole-pixel matching): every searchable point matches itself exactly
  // through the identity, and the frame's motion is the identity.
  ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  // The second add has moved the first frame's list to slot 0, and its points now carry their
  // matches in mx and my.
  const FeatPntList& earlier = d.det.individuals[0].lists[0];
  // A point needs 6 pixels of room on every side to be searched. In this frame that means x from 6
  // to 153 and y from 6 to 113. Points outside keep the unmatched marker.
  const int32_t margin = 3 + 3;
  int32_t matched = 0;
  for (int32_t k = 0; k < earlier.count; ++k) {
    const FeatPnt& p = earlier.entries[k];
    const int32_t x = p.x >> 15, y = p.y >> 15;
    if (x < margin || y < margin || x >= 160 - margin || y >= 120 - margin) {
      EXPECT_EQ(p.mx, KVX_QNL_FEATPNT_UNMATCHED);
      continue;
    }
    EXPECT_EQ(p.mx, p.x) << k;
    EXPECT_EQ(p.my, p.y) << k;
    ++matched;
  }
  // Keeps the loop from passing merely because all points fell into the margin.
  EXPECT_GT(matched, 20);
  EXPECT_TRUE(detect_test::isIdentity(d.output(), 1e-6));
  EXPECT_EQ(d.failure(), 0u);
  kvx_qnl_destruct_FeatPntList(&ref);
}

// Drives two Individuals directly, without a detector, to see the coarsest search alone: it must
// correct the prediction and say at which level matching starts.
TEST(Detector, CoarsestSearchShiftsThePrediction) {
  HeapEnv he(kHeap);
  // Zeroed first, so a setting not assigned below is off or zero.
  MvecDetectMulti2_Params p = {};
  p.dof = 2;
  p.shrinkRatio = 1;
  p.levelNum = 3;
  p.halfSearchSize = 3;
  p.halfBlockMatchSize = 3;
  p.featPntWindowSize = 4;
  p.maxFeatPntsNum = 64;
  p.coarsestMatching = 1;
  Img a(&he.env, 200, 160), b(&he.env, 200, 160);
  a.texture(21);
  b.texture(21, 12, -8);  // 3 and -2 pixels at the coarsest level
  MvecDetectMulti2_Individual cur, old;
  kvx_qnl_construct_MvecDetectMulti2_Individual(&cur, &he.env);
  kvx_qnl_construct_MvecDetectMulti2_Individual(&old, &he.env);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_init(&cur, 200, 160, &p), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_init(&old, 200, 160, &p), KVX_QNL_OK);
  // Both images have to be set before the search, which compares the coarsest level of old with
  // cur.levels[2].
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_setBaseImage(&cur, &a.im), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_setBaseImage(&old, &b.im), KVX_QNL_OK);
  MvecDetectMulti2_Mvec m;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_init(&m, 2), KVX_QNL_OK);
  m.setIdentity(&m);
  // An impossible level, so that the check below proves it was written.
  int32_t start = -5;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_prepareFeatPntMatching(&old, &cur.levels[2], &m, &start), KVX_QNL_OK);
  // Level 2 has been dealt with by the search, so point matching starts one level finer.
  EXPECT_EQ(start, 1);
  EXPECT_EQ(old.failure, 0u);
  // The shift is left in Q15 pixels of the coarsest level. An offset of 3 is also the furthest the
  // half search size of 3 reaches. The negative value is a product because shifting a negative
  // number left is not defined before C++20.
  EXPECT_EQ(m.payload.affine.c, 3 << 15);
  EXPECT_EQ(m.payload.affine.f, -2 * 32768);
  // A level-0 prediction comes down to the coarsest level first: 12 pixels there are 3.
  Mvec6F32 t = {32768, 0, 12 << 15, 0, 32768, 0};
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_set(&m, &t), KVX_QNL_OK);
  // The prediction supplies the 3 pixels in x, so the search has only the -2 in y left to find,
  // and the result equals the first one.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_prepareFeatPntMatching(&old, &cur.levels[2], &m, &start), KVX_QNL_OK);
  EXPECT_EQ(m.payload.affine.c, 3 << 15);
  EXPECT_EQ(m.payload.affine.f, -2 * 32768);
  // Without coarsest matching the start is the coarsest level and nothing is searched.
  p.coarsestMatching = 0;
  // The changed switch takes effect without a new init, so the Individuals read p through the
  // pointer they were given and p has to outlive them.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_prepareFeatPntMatching(&old, &cur.levels[2], &m, &start), KVX_QNL_OK);
  EXPECT_EQ(start, 2);
  kvx_qnl_destruct_MvecDetectMulti2_Individual(&cur);
  kvx_qnl_destruct_MvecDetectMulti2_Individual(&old);
}

TEST(Detector, TranslationsOfAScene) {
  // Both history lengths run with and without base matching, since the earlier slots are filled
  // differently in each case.
  for (int32_t n : {2, 3}) {
    for (int32_t base = 0; base <= 1; ++base) {
      Detector d(kHeap);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setBaseImageMatchingActivated(&d.det, base), KVX_QNL_OK);
      setUp(d, 160, 120, n);
      Img frame(&d.heap.env, 160, 120);
      for (int k = 0; k < 4; ++k) {
        frame.texture(7, 2 * k, -k);
        ASSERT_EQ(d.add(frame), KVX_QNL_OK);
        // The motion is counted from the first frame: frame 3 is at (6, -3).
        const double want[9] = {1, 0, 2.0 * k, 0, 1, -1.0 * k, 0, 0, 1};
        EXPECT_LT(detect_test::cornerError(d.output(), want, 160, 120), 0.25) << n << " " << base << " " << k;
        EXPECT_EQ(d.failure(), 0u) << n << " " << base << " " << k;
        EXPECT_GT(d.reliability(), 60) << n << " " << base << " " << k;
      }
      Mvec8Real adj;
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(&d.det, &adj), KVX_QNL_OK);
      // With two frames and base-image matching the earlier slot is the base frame itself.
      const double k = n == 2 && base ? 3 : 1;
      // In that one case the adjacent motion spans all three steps, (6, -3), and otherwise a
      // single step, (2, -1).
      const double step[9] = {1, 0, 2 * k, 0, 1, -k, 0, 0, 1};
      EXPECT_LT(detect_test::cornerError(adj, step, 160, 120), 0.25) << n << " " << base;
    }
  }
}

TEST_F(SmallFrames, FeaturelessFrameMeasuresNothing) {
  start(3, 8);
  ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  // A seeded prediction toward the base survives the featureless frame.
  Mvec6F32 seed = {32768, 0, 3 << 15, 0, 32768, 1 << 15};
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setInitialMvec(&d.det, &seed), KVX_QNL_OK);
  const Mvec6F32 toBase0 = d.det.toBase[0].payload.affine;
  // toBase holds the opposite direction of the seed, so a shift of (3, 1) is stored as (-3, -1).
  const Mvec6F32 want0 = {32768, 0, -3 * 32768, 0, 32768, -32768};  // inverse of the seed
  EXPECT_EQ(std::memcmp(&toBase0, &want0, sizeof(Mvec6F32)), 0);
  Img flat(&d.heap.env, 160, 120);
  flat.fill(90);
  ASSERT_EQ(d.add(flat), KVX_QNL_OK);
  EXPECT_EQ(d.reliability(), 0);
  // Code 2 with reliability 0 marks a frame without usable matches. The call itself still returns
  // OK.
  EXPECT_EQ(d.failure(), 2u);
  // The output stays at the motion measured so far, not at the seeded (3, 1).
  EXPECT_TRUE(detect_test::isIdentity(d.output()));
  EXPECT_EQ(std::memcmp(&d.det.toBase[0].payload.affine, &toBase0, sizeof(Mvec6F32)), 0);
  // A frame that measured nothing still counts.
  EXPECT_EQ(d.det.frameCount, 3);
}

TEST_F(SmallFrames, AllMatchesRejectedKeepsTheMotion) {
  // With a threshold of zero, a match with a residual at all is an outlier. Sub-pixel matching is
  // on, so matches rarely agree with the fit exactly.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setOutlierThresh(&d.det, 0.0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setSubpixelMatchingActivated(&d.det, 1), KVX_QNL_OK);
  start(2, 12, 6);
  frame.texture(12, 3, 2);
  ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  EXPECT_EQ(d.reliability(), 0);
  EXPECT_EQ(d.failure(), 2u);
  // Nearly the full scale of 32768, so practically all matches were rejected.
  EXPECT_GT(d.det.rejectedRatio, 32000);
  const double want[9] = {1, 0, 3, 0, 1, 2, 0, 0, 1};
  EXPECT_LT(detect_test::cornerError(d.output(), want, 160, 120), 0.5);  // the first pass's fit
}

TEST_F(SmallFrames, FailedFitResetsThePredictions) {
  // The coarsest search could move the prediction, so it is off and the far offset reaches point
  // matching unchanged.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setCoarsestMatchingActivated(&d.det, 0), KVX_QNL_OK);
  start(3, 14);
  // A prediction far outside the frame leaves every point unmatched: nothing to solve.
  Mvec6F32 away = {32768, 0, 5000 << 15, 0, 32768, 0};
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setInitialMvecBetweenAdjacentFrames(&d.det, &away), KVX_QNL_OK);
  ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  // Only the bit with value 4 is tested, because other failure bits may be set along with it.
  EXPECT_NE(d.failure() & 4u, 0u);
  // Three frames have two adjacent motions, and both must be back at the identity, as must the
  // three toBase entries below. A bad prediction left in place would spoil the next frame too.
  for (int32_t k = 0; k < 2; ++k) {
    Mvec8Real h;
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(&d.det, &h, k), KVX_QNL_OK);
    EXPECT_TRUE(detect_test::isIdentity(h)) << k;
  }
  for (int32_t i = 0; i < 3; ++i) {
    Mvec6F32 id = {32768, 0, 0, 0, 32768, 0};
    EXPECT_EQ(std::memcmp(&d.det.toBase[i].payload.affine, &id, sizeof(id)), 0) << i;
  }
  // The next frame measures again.
  ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  EXPECT_EQ(d.failure(), 0u);
}

TEST_F(SmallFrames, SingularPredictionFinishesTheFrame) {
  start(3, 15);
  // Writes the state directly to get a matrix with determinant zero. The frame must still be
  // completed: the call returns OK, the failure bit is set, the count advances and the entry
  // becomes the identity.
  std::memset(&d.det.toBase[0].payload.affine, 0, sizeof(Mvec6F32));  // no inverse
  ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  EXPECT_NE(d.failure() & 4u, 0u);
  EXPECT_EQ(d.det.frameCount, 2);
  Mvec6F32 id = {32768, 0, 0, 0, 32768, 0};
  EXPECT_EQ(std::memcmp(&d.det.toBase[0].payload.affine, &id, sizeof(id)), 0);
  ASSERT_EQ(d.add(frame), KVX_QNL_OK);
  EXPECT_EQ(d.failure(), 0u);
}

TEST_F(SmallFrames, ShortHeapIsReportedAndLeavesTheDetectorUsable) {
  start(3, 18);
  // Everything init sized is in place; what the frame takes while it runs is not there.
  const uint32_t free = kvx_qnl_Heap2_getFreeSize(&d.heap.env.heap);
  // Takes all but about 256 bytes, so the next request of any size during the frame is refused.
  void* filler = kvx_qnl_Heap2_malloc(&d.heap.env, free - 256);
  ASSERT_NE(filler, nullptr);
  // A refused allocation comes back as the call's own result and not through the failure code.
  EXPECT_EQ(d.add(frame), KVX_QNL_ERROR_MEMORY);
  ASSERT_EQ(kvx_qnl_Heap2_free(&d.heap.env, filler), KVX_QNL_OK);
  // The same frame is offered again once the filler is freed. It must measure normally, so the
  // aborted call may not leave half-finished state behind.
  EXPECT_EQ(d.add(frame), KVX_QNL_OK);
  EXPECT_EQ(d.failure(), 0u);
}

TEST(Detector, RotationQuaternionWithoutLensIsRefused) {
  Detector d(kHeap);
  // Init accepts the quaternion model, and the refusal comes with the first frame.
  setUp(d, 160, 120, 3, 3);
  Img frame(&d.heap.env, 160, 120);
  frame.texture(16);
  EXPECT_EQ(d.add(frame), KVX_QNL_ERROR_UNSUPPORTED);
  MvecDetectMulti2_Quat q;
  int32_t x = 0, y = 0;
  kvx_qnl_MvecDetectMulti2_Quat_setIdentity(&q);
  // The model's two point mappings refuse in the same way when called directly.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Quat_trans(&q, &x, &y, 1, 2), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Quat_transF32(&q, &x, &y, 1, 2), KVX_QNL_ERROR_UNSUPPORTED);
  // The detector stays usable: a model that maps points runs after a re-init.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setDof(&d.det, 2), KVX_QNL_OK);
  // The new model needs another init, after which the same frame is accepted.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, 160, 120, 3), KVX_QNL_OK);
  EXPECT_EQ(d.add(frame), KVX_QNL_OK);
}

// The identity lens: rays are the Q15 pixels with Z = 1.
KvxResult identityToRay(void*, int32_t* X, int32_t* Y, int32_t* Z, int32_t x, int32_t y, int32_t, int32_t) {
  *X = x, *Y = y, *Z = 32768;
  return KVX_QNL_OK;
}
// Divides by Z and keeps Q15. The product needs 64 bits: pixel 100 is 3276800, and times 32768
// that is about 1.07e11.
KvxResult identityFromRay(void*, int32_t* x, int32_t* y, int32_t X, int32_t Y, int32_t Z, int32_t, int32_t) {
  *x = int32_t(int64_t(X) * 32768 / Z), *y = int32_t(int64_t(Y) * 32768 / Z);
  return KVX_QNL_OK;
}
TEST_F(SmallFrames, IdentityLensGivesThePlainMotion) {
  // Set before start, so the lens is in place when init runs. The motions must then meet the same
  // tolerance as without a lens.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setLensFunctions(&d.det, nullptr, identityToRay, identityFromRay), KVX_QNL_OK);
  start(3, 19, 8);
  for (int k = 1; k < 4; ++k) {
    frame.texture(19, -2 * k, k);
    ASSERT_EQ(d.add(frame), KVX_QNL_OK);
    EXPECT_EQ(d.failure(), 0u) << k;
    const double want[9] = {1, 0, -2.0 * k, 0, 1, 1.0 * k, 0, 0, 1};
    EXPECT_LT(detect_test::cornerError(d.output(), want, 160, 120), 0.25) << k;
  }
}

#if defined(KVX_TEST_HAVE_OPENCV)

// A pinhole lens of a 60 degree view across the width about the level's centre: rays in
// normalised camera coordinates.
double pinholeFocal(int32_t w) { return w / (2 * std::tan(M_PI / 6)); }
KvxResult pinholeToRay(void*, int32_t* X, int32_t* Y, int32_t* Z, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The focal length follows the width passed in, so it scales with the level: about 554.3 for 640
  // pixels and 277.1 for 320. At width 640 the right edge gives 320 / 554.3 = 0.577, or X = 18919.
  const double f = pinholeFocal(w);
  *X = int32_t(std::lround((x / 32768.0 - w / 2.0) / f * 32768));
  *Y = int32_t(std::lround((y / 32768.0 - h / 2.0) / f * 32768));
  *Z = 32768;
  return KVX_QNL_OK;
}
// The inverse of pinholeToRay for the same level size. Dividing by Z first makes the length of the
// ray irrelevant.
KvxResult pinholeFromRay(void*, int32_t* x, int32_t* y, int32_t X, int32_t Y, int32_t Z, int32_t w, int32_t h) {
  const double f = pinholeFocal(w);
  *x = int32_t(std::lround((double(X) / Z * f + w / 2.0) * 32768));
  *y = int32_t(std::lround((double(Y) / Z * f + h / 2.0) * 32768));
  return KVX_QNL_OK;
}

// A rich texture: value noise of several octaves, smooth enough to survive resampling.
cv::Mat texture(int32_t w, int32_t h, uint32_t seed) {
  cv::RNG rng(seed);
  cv::Mat acc = cv::Mat::zeros(h, w, CV_32F);
  float amp = 1.0f;
  // The cell size runs 48, 24, 12, 6, 3 and each octave has three quarters of the amplitude before
  // it.
  for (int s = 48; s >= 2; s /= 2) {
    cv::Mat small(h / s + 2, w / s + 2, CV_32F);
    rng.fill(small, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::Mat big;
    // Enlarged with a margin of s on each side, which the cut below removes, so the
    // interpolation's border handling stays out of the texture.
    cv::resize(small, big, cv::Size(w + 2 * s, h + 2 * s), 0, 0, cv::INTER_CUBIC);
    acc += big(cv::Rect(s, s, w, h)) * amp;
    amp *= 0.75f;
  }
  cv::Mat out;
  // Stretching to 20..235 keeps the conversion to 8 bits clear of both ends, so no detail is
  // clipped.
  cv::normalize(acc, acc, 20, 235, cv::NORM_MINMAX);
  acc.convertTo(out, CV_8U);
  return out;
}

void fromMat(Img& dst, const cv::Mat& m) {
  // Copied row by row because the two images may have different pitches. The matrix must hold
  // 8-bit pixels and be no larger than dst.
  for (int32_t y = 0; y < m.rows; ++y) std::memcpy(&dst.at(0, y), m.ptr<uint8_t>(y), size_t(m.cols));
}

cv::Mat power(const cv::Mat& step, int k) {
  // Starting from the identity makes frame 0 the unmoved scene.
  cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
  for (int i = 0; i < k; ++i) h = step * h;
  return h;
}

struct Motion {
  const char* name;
  int32_t dof;
  cv::Mat step;  // per frame, applied to the scene
};

// Frames k = 0..4 of the texture moved by step^k: the detector's motion from the first frame
// must take the frame corners where step^k takes them.
void runSequence(const Motion& m, int32_t baseMatching) {
  const int32_t W = 640, H = 360;
  // Built once and shared by all sequences. The extra 200 pixels leave a border of 100 on each
  // side, so small motions bring in real texture instead of reflected pixels.
  static const cv::Mat scene = texture(W + 200, H + 200, 77);
  Detector d(64u << 20);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setDof(&d.det, m.dof), KVX_QNL_OK);
  // The angle matches the 60 degrees used by the pinhole functions and by the rotation matrices,
  // and the rotation models rely on that agreement.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setViewAngle(&d.det, 60.0, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setBaseImageMatchingActivated(&d.det, baseMatching), KVX_QNL_OK);
  // The quaternion model maps points only through a lens: the pinhole of the same view angle.
  if (m.dof == 3) {
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_setLensFunctions(&d.det, nullptr, pinholeToRay, pinholeFromRay), KVX_QNL_OK);
  }
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_init(&d.det, W, H, 3), KVX_QNL_OK);
  Img frame(&d.heap.env, W, H);
  // The scene is cut from the larger texture about its centre.
  cv::Mat cut = (cv::Mat_<double>(3, 3) << 1, 0, -100, 0, 1, -100, 0, 0, 1);
  for (int k = 0; k <= 4; ++k) {
    const cv::Mat hk = power(m.step, k);
    cv::Mat out;
    // The right-hand factor applies first: the frame is cut out, then moved. warpPerspective
    // expects the matrix from source to destination and inverts it itself.
    cv::warpPerspective(scene, out, hk * cut, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    fromMat(frame, out);
    ASSERT_EQ(d.add(frame), KVX_QNL_OK) << m.name << " " << k;
    EXPECT_EQ(d.failure(), 0u) << m.name << " frame " << k << " rel " << d.reliability() << " rej " << d.det.rejectedRatio;
    Mvec8Real got = d.output();
    if (m.dof == 3) {  // a rotation matrix: as a homography through the pinhole
      const double f = pinholeFocal(W);
      cv::Mat K = (cv::Mat_<double>(3, 3) << f, 0, W / 2.0, 0, f, H / 2.0, 0, 0, 1);
      cv::Mat R = (cv::Mat_<double>(3, 3) << got.h00, got.h01, got.h02, got.h10, got.h11, got.h12, got.h20,
                   got.h21, got.h22);
      // Pixel to ray, rotate, ray back to pixel. This makes the result comparable with hk like the
      // other models' outputs.
      cv::Mat G = K * R * K.inv();
      got = Mvec8Real{G.at<double>(0, 0), G.at<double>(0, 1), G.at<double>(0, 2), G.at<double>(1, 0),
                      G.at<double>(1, 1), G.at<double>(1, 2), G.at<double>(2, 0), G.at<double>(2, 1),
                      G.at<double>(2, 2), 0, 0, 0};
    }
    // The expected matrix is read as nine consecutive doubles, so the steps must be CV_64F.
    EXPECT_LT(detect_test::cornerError(got, hk.ptr<double>(), W, H), 0.25)
        << m.name << " frame " << k << " base " << baseMatching;
  }
}

// Pure camera rotation about the principal point at the image centre.
cv::Mat rotation(double ax, double ay, double az, double f, double cx, double cy) {
  cv::Mat rx = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax));
  cv::Mat ry = (cv::Mat_<double>(3, 3) << std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay));
  cv::Mat rz = (cv::Mat_<double>(3, 3) << std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1);
  cv::Mat K = (cv::Mat_<double>(3, 3) << f, 0, cx, 0, f, cy, 0, 0, 1);
  // Read from the right: pixels become rays, turn about x, then y, then z, and are projected back.
  return K * rz * ry * rx * K.inv();
}

TEST(DetectorSequences, EveryModelOnTheMotionsItRepresents) {
  // The same focal length as pinholeFocal(640), about 554.3, with the centre at half of 640 x 360.
  const double f = 640 / (2 * std::tan(M_PI / 6));
  // These are steps per frame and they add up: the translation reaches (9.2, -6.4) at frame 4. The
  // fractions make sub-pixel accuracy necessary.
  const std::vector<Motion> motions = {
      {"translation", 2, (cv::Mat_<double>(3, 3) << 1, 0, 2.3, 0, 1, -1.6, 0, 0, 1)},
      {"four-parameter H", 14, (cv::Mat_<double>(3, 3) << 1, 0.004, 1.7, 0, 1.006, -1.2, 0, 0, 1)},
      {"four-parameter V", 24, (cv::Mat_<double>(3, 3) << 1.006, 0, -1.4, 0.004, 1, 1.1, 0, 0, 1)},
      {"affine", 6, (cv::Mat_<double>(3, 3) << 0.998, -0.012, 3.1, 0.011, 1.004, -1.8, 0, 0, 1)},
      {"homography", 8, (cv::Mat_<double>(3, 3) << 1.003, -0.009, 1.5, 0.008, 0.998, -2.2, 6e-6, -5e-6, 1)},
      {"rotation", 18, rotation(0.002, -0.003, 0.006, f, 320, 180)},
  };
  for (const Motion& m : motions) runSequence(m, 1);
  // This and the next line pick motions by position, so a new row belongs at the end of the table.
  // Index 5 is the rotation; 0, 3 and 4 are translation, affine and homography.
  runSequence({"rotation as a quaternion", 3, motions[5].step}, 1);
  for (const Motion& m : {motions[0], motions[3], motions[4]}) runSequence(m, 0);
}

#endif

}  // namespace

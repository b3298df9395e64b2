// The detector's per-frame record: level sizes, the pyramid of an earlier frame, the current
// frame's levels and points on a Pel against inline, the matching blocks, heap accounting.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/individual.h"
#include "detect/lumareduce.h"
#include "detect_fixture.h"

namespace {

using detect_test::Img;

// The tests build a detector record together with its matching lists on a counted heap, feed it a
// synthetic frame and compare the levels and points with a direct computation or with a second
// record. Work runs in two steps: an image is set first, which fills level 0, and processing the
// current image then derives the other levels, the points and their blocks. Heap use is read
// around these steps, so the place of each reading matters.
MvecDetectMulti2_Params defaults(int32_t levels) {
  MvecDetectMulti2_Params p = {};
  p.dof = 8;
  p.shrinkRatio = 2;
  p.levelNum = levels;
  p.halfSearchSize = 3;
  p.halfBlockMatchSize = 3;
  p.featPntWindowSize = 4;
  p.maxFeatPntsNum = 128;
  p.coarsestMatching = 1;
  p.subpixelMatching = 1;
  return p;
}

// Owns one record and a matching list per level. All four lists are constructed and destructed,
// but only the first levelNum are initialised, so levelNum must not exceed 4. A null pel makes the
// record work inline.
struct Frame {
  MvecDetectMulti2_Individual ind;
  MatchingFeatPntList lists[4];
  Env* env;
  Frame(Env* e, const MvecDetectMulti2_Params* p, int32_t w, int32_t h, Pel* pel) : env(e) {
    EXPECT_EQ(kvx_qnl_construct_MvecDetectMulti2_Individual(&ind, e), KVX_QNL_OK);
    kvx_qnl_MvecDetectMulti2_Individual_setPel(&ind, pel);
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Individual_init(&ind, w, h, p), KVX_QNL_OK);
    for (auto& l : lists) kvx_qnl_construct_MvecDetectMulti2_MatchingFeatPntList(&l, e);
    for (int L = 0; L < p->levelNum; ++L) {
      EXPECT_EQ(kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_init(&lists[L], p), KVX_QNL_OK);
    }
  }
  ~Frame() {
    for (auto& l : lists) kvx_qnl_destruct_MvecDetectMulti2_MatchingFeatPntList(&l);
    kvx_qnl_destruct_MvecDetectMulti2_Individual(&ind);
  }
};

TEST(Individual, LevelSizesRegionAndHeap) {
  HeapEnv he{32u << 20};
  MvecDetectMulti2_Params p = defaults(3);
  p.regionLeft = 10, p.regionTop = 4, p.regionRight = 330, p.regionBottom = 244;
  // Taken before the frame exists, so the same figure can be demanded again once the inner scope
  // has released everything.
  const uint32_t before = he.used();
  {
    Frame f(&he.env, &p, 352, 288, nullptr);
    // The region is 320 x 240, halved by shrinkRatio 2. Each further level is half the last,
    // rounded down, less one: 160, 79, 38 across and 120, 59, 28 down.
    EXPECT_EQ(f.ind.levels[0].width, 160);
    EXPECT_EQ(f.ind.levels[0].height, 120);
    EXPECT_EQ(f.ind.levels[1].width, 79);
    EXPECT_EQ(f.ind.levels[2].width, 38);
    EXPECT_EQ(f.ind.levels[2].height, 28);
    EXPECT_EQ(f.ind.lists[1].capacity, 128);
    const int32_t size = kvx_qnl_MvecDetectMulti2_Individual_getBufferSize(&p, 352, 288, 2, 3, 3, 3, 128);
    uint32_t lists = 0;
    // The matching lists share the heap but do not belong to the record, so their blocks are taken
    // off before its size is checked.
    for (int L = 0; L < 3; ++L) lists += heapBlockBytes(kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_getBufferSize(3, 128) - 32);
    // Read before the test image below is allocated, which would count against the record
    // otherwise.
    EXPECT_LE(he.used() - before - lists, uint32_t(size));
    // The region's pixels, not the frame's corner, reach level 0.
    Img frame(&he.env, 352, 288);
    frame.fill(0);
    for (int y = 4; y < 244; ++y)
      for (int x = 10; x < 330; ++x) frame.at(x, y) = 180;
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_setCurImage(&f.ind, &frame.im), KVX_QNL_OK);
    // Black surrounds the region, so reading from the frame's corner would give 0 at the first
    // sample. Only an exact 180 shows that no outside pixel was mixed in.
    for (int y = 0; y < 120; y += 17)
      for (int x = 0; x < 160; x += 13) EXPECT_EQ(f.ind.levels[0].p0[y * f.ind.levels[0].pitch0 + x], 180);
  }
  EXPECT_EQ(he.used(), before);
  // Refusals: a region beyond the frame, no levels, a bad block size.
  MvecDetectMulti2_Individual ind;
  kvx_qnl_construct_MvecDetectMulti2_Individual(&ind, &he.env);
  MvecDetectMulti2_Params q = defaults(3);
  q.regionLeft = 0, q.regionTop = 0, q.regionRight = 400, q.regionBottom = 100;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Individual_init(&ind, 352, 288, &q), KVX_QNL_ERROR_ARGUMENT);
  q = defaults(0);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Individual_init(&ind, 352, 288, &q), KVX_QNL_ERROR_ARGUMENT);
  q = defaults(2);
  // A half size of 4 is refused as unsupported, not as a bad argument: the matching kernels are
  // for half sizes 2 and 3.
  q.halfBlockMatchSize = 4;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Individual_init(&ind, 352, 288, &q), KVX_QNL_ERROR_UNSUPPORTED);
  // No init has succeeded on this record, and that is reported even though the lists are null too.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Individual_processCurImage(&ind, nullptr), KVX_QNL_ERROR_STATE);
  kvx_qnl_destruct_MvecDetectMulti2_Individual(&ind);
  // The refused inits must not leave memory behind either.
  EXPECT_EQ(he.used(), before);
}

TEST(Individual, BaseImagePyramid) {
  HeapEnv he{32u << 20};
  MvecDetectMulti2_Params p = defaults(3);
  Frame f(&he.env, &p, 320, 240, nullptr);
  Img frame(&he.env, 320, 240);
  frame.scene(2);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_setBaseImage(&f.ind, &frame.im), KVX_QNL_OK);
  // Level 1 is the 2:1 reduction of level 0; the coarsest the local luminance of the reduction.
  Img l1(&he.env), l2(&he.env), loc(&he.env);
  // Starts from the record's own level 0, so this test checks the steps between levels and not the
  // reduction of the frame.
  ASSERT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(&l1.im, &f.ind.levels[0]), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageUint8_shrink2ForMvecDetect(&l2.im, &l1.im), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageUint8_calcLocalY(&loc.im, &l2.im), KVX_QNL_OK);
  // Compares whole rows, with any bytes past the width, so both images need the same pitch and the
  // same padding.
  EXPECT_EQ(std::memcmp(l1.im.p0, f.ind.levels[1].p0, size_t(l1.im.pitch0) * l1.im.height), 0);
  EXPECT_EQ(std::memcmp(loc.im.p0, f.ind.levels[2].p0, size_t(loc.im.pitch0) * loc.im.height), 0);
}

TEST(Individual, CurrentFrameOnWorkersMatchesInline) {
  HeapEnv he{64u << 20};
  for (int32_t simple = 0; simple <= 1; ++simple)
    for (int32_t coarsest = 0; coarsest <= 1; ++coarsest) {
      MvecDetectMulti2_Params p = defaults(4);
      p.shrinkRatio = 1;
      p.simpleShrink2 = simple;
      p.coarsestMatching = coarsest;
      // Follows coarsestMatching, so the two switches are only tried together.
      p.adaptiveFeatPnts = coarsest;
      Img frame(&he.env, 720, 480);
      frame.scene(8);
      // Declared before the frames, so it is destroyed after the record that uses it.
      auto pel = detect_test::makePel(4);
      Frame a(&he.env, &p, 720, 480, nullptr), b(&he.env, &p, 720, 480, pel->pel);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_setCurImage(&a.ind, &frame.im), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_setCurImage(&b.ind, &frame.im), KVX_QNL_OK);
      const uint32_t used = he.used();
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_processCurImage(&a.ind, a.lists), KVX_QNL_OK);
      // Inline processing must hand back all its temporary memory before it returns.
      EXPECT_EQ(he.used(), used);
      // The heap's peak is that of this processing only on the first pass.
      if (simple == 0 && coarsest == 0) {
        // Checked before b is processed, because work on the Pel could raise the peak. The last
        // three arguments repeat shrinkRatio, levelNum and maxFeatPntsNum from p.
        EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&he.env.heap) - used,
                  uint32_t(kvx_qnl_MvecDetectMulti2_Individual_getBufferSizeTemporal(&p, 720, 480, 1, 4, 128)));
      }
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_processCurImage(&b.ind, b.lists), KVX_QNL_OK);
      for (int L = 0; L < 4; ++L) {
        const Image& ia = a.ind.levels[L];
        const Image& ib = b.ind.levels[L];
        ASSERT_EQ(ia.width, ib.width);
        EXPECT_EQ(std::memcmp(ia.p0, ib.p0, size_t(ia.pitch0) * ia.height), 0) << L;
        const FeatPntList& la = a.ind.lists[L];
        const FeatPntList& lb = b.ind.lists[L];
        // Stops here on unequal counts, since the comparison below reads la.count entries from
        // both lists.
        ASSERT_EQ(la.count, lb.count) << L;
        EXPECT_EQ(std::memcmp(la.entries, lb.entries, sizeof(FeatPnt) * la.count), 0) << L;
        EXPECT_EQ(a.lists[L].count, la.count);
        const bool pointless = L == 3 && coarsest;  // the coarsest level gets no points
        // Works both ways: the coarsest level must be empty when it is matched whole, and every
        // other level must have points, so the comparisons are never of empty lists.
        EXPECT_EQ(la.count == 0, pointless) << L;
        for (int k = 0; k < la.count; ++k)
          EXPECT_EQ(std::memcmp(&a.lists[L].entries[k], &b.lists[L].entries[k], sizeof(MatchingFeatPnt)), 0);
      }
    }
}

}  // namespace

namespace {

// ---- the current frame's temporary heap on a Pel ----------------------------------------------

// On a Pel the reductions and the extractions of all levels overlap: what they take from the
// frame's heap on top of its records stays within the temporal size in every configuration, and
// all of it is returned.
TEST(IndividualOnAPel, TemporaryHeapWithinTheTemporalSize) {
#if defined(__arm__)
  const int32_t w = 352, h = 240;  // qemu: a smaller frame
#else
  const int32_t w = 720, h = 480;
#endif
  // One Pel serves all four passes, while the heap and the record are new in each.
  auto pel = detect_test::makePel(4);
  for (int32_t simple = 0; simple <= 1; ++simple)
    for (int32_t coarsest = 0; coarsest <= 1; ++coarsest) {
      SCOPED_TRACE(testing::Message() << "simple " << simple << " coarsest " << coarsest);
      HeapEnv he{16u << 20};  // of its own: the peak before processing is what the records hold
      MvecDetectMulti2_Params p = defaults(4);
      p.shrinkRatio = 1;
      p.simpleShrink2 = simple;
      p.coarsestMatching = coarsest;
      p.adaptiveFeatPnts = coarsest;
      detect_test::Img frame(&he.env, w, h);
      frame.scene(8);
      Frame f(&he.env, &p, w, h, pel->pel);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_setCurImage(&f.ind, &frame.im), KVX_QNL_OK);
      const uint32_t used = he.used();
      // Makes the subtraction below valid: if setting up had peaked above what it still holds,
      // that excess would be charged to the processing.
      ASSERT_EQ(kvx_qnl_Heap2_getMaxUsedSize(&he.env.heap), used);
      ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Individual_processCurImage(&f.ind, f.lists), KVX_QNL_OK);
      // Memory still held by a worker when the call returns would show up here.
      EXPECT_EQ(he.used(), used);
      EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&he.env.heap) - used,
                uint32_t(kvx_qnl_MvecDetectMulti2_Individual_getBufferSizeTemporal(&p, w, h, 1, 4, 128)));
      // Without this, processing that did nothing would pass the heap checks.
      EXPECT_GT(f.ind.lists[0].count, 0);
    }
}

}  // namespace

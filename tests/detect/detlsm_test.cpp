// Detector model adapter and translation model: the code table and its refusals, the sizes
// against what init and solve take from the heap, exact recovery of known translations over
// several images, the pair moments kept across frames through clear and update, and the refusal
// of image numbers outside the model.
#include "detect/detlsm.h"

#include <gtest/gtest.h>

#include <cstring>

#include "detect/detlsm_fixture.h"

namespace {

// Drives the model adapter from construct to destruct on a HeapEnv whose use is counted, so a leak
// or an oversized allocation shows up as a number. The adapter tests walk the model codes through
// the function slots. The DetLsm2 tests take code 2, feed matched points through addF32, solve,
// and read the motions back with outputMvec. Between frames, update comes before clear, and the
// new pairs follow. Where the stored moments matter, a test casts lsm.model to
// MvecDetectMulti2_Lsm2 and compares pairBlocks byte by byte.
const int32_t kCodes[] = {2, 3, 6, 8, 14, 18, 24};

TEST(DetLsmAdapter, RefusesCodesOutsideTheTable) {
  HeapEnv heap(1u << 16);
  for (int32_t code : {-1, 0, 1, 4, 5, 7, 9, 25, 100}) {
    MvecDetectMulti2_Lsm lsm;
    // The fill makes the pointers non-null garbage, so the null checks below pass only if the
    // refused construct wrote those fields itself.
    memset(&lsm, 0x77, sizeof(lsm));
    EXPECT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm(&lsm, &heap.env, code), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(lsm.model, nullptr);
    EXPECT_EQ(lsm.init, nullptr);
    // A refused construct leaves no init slot, and the adapter's init must answer with a state
    // error rather than call through null.
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_init(&lsm, 64, 48, 3), KVX_QNL_ERROR_STATE);
    EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm(&lsm), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_getBufferSize(3, code), -1);
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_getBufferSizeTemporal(3, code), -1);
  }
  EXPECT_EQ(heap.used(), 0u);
  MvecDetectMulti2_Lsm lsm;
  EXPECT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm(nullptr, &heap.env, 2), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm(&lsm, nullptr, 2), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm(nullptr), KVX_QNL_ERROR_ARGUMENT);
  // An image count of 0, or one past the limit, gives -1. A caller has to test for it before
  // converting to unsigned, where it would read as 4294967295 bytes.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_getBufferSize(0, 2), -1);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_getBufferSize(KVX_QNL_DETLSM_MAX_IMAGES + 1, 2), -1);
}

TEST(DetLsmAdapter, FillsTheSlotsPerCode) {
  HeapEnv heap(1u << 22);
  for (int32_t code : kCodes) {
    MvecDetectMulti2_Lsm lsm;
    ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm(&lsm, &heap.env, code), KVX_QNL_OK) << code;
    EXPECT_NE(lsm.model, nullptr);
    EXPECT_EQ(lsm.env, &heap.env);
    // Comparing two booleans checks both directions: codes 3 and 18 must have the slot and the
    // other codes must leave it null, so a caller has to test it before calling.
    EXPECT_EQ(lsm.setFocalLength != nullptr, code == 3 || code == 18) << code;
    for (void* slot : {(void*)lsm.init, (void*)lsm.clear, (void*)lsm.addF32, (void*)lsm.add3DF32,
                       (void*)lsm.setInitialMvec, (void*)lsm.solve, (void*)lsm.getFailureCode,
                       (void*)lsm.outputMvec, (void*)lsm.update}) {
      EXPECT_NE(slot, nullptr) << code;
    }
    // Slots of a model never initialised refuse to work instead of touching missing storage.
    EXPECT_EQ(lsm.clear(lsm.model, 0), KVX_QNL_ERROR_STATE) << code;
    EXPECT_EQ(lsm.solve(lsm.model), KVX_QNL_ERROR_STATE) << code;
    // Just the address of lensCtx matters here: the adapter must hand back the same context
    // pointer.
    int lensCtx = 0;
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_setLensFunctions(&lsm, &lensCtx, nullptr), KVX_QNL_OK);
    EXPECT_EQ(lsm.lensContext, &lensCtx);
    EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm(&lsm), KVX_QNL_OK);
    EXPECT_EQ(lsm.model, nullptr);
  }
  EXPECT_EQ(heap.used(), 0u);
}

// What construct + init take, and what solve takes on top at its peak, stay within the sizes.
TEST(DetLsmAdapter, SizesCoverWhatInitAndSolveTake) {
#if defined(__arm__)
  const int32_t counts[] = {1, 2, 3, 5, 16};
#else
  const int32_t counts[] = {1, 2, 3, 4, 5, 8, 12, 16};
#endif
  for (int32_t code : kCodes) {
    for (int32_t n : counts) {
      // The case gets a new heap because the maximum used size is a high-water mark, which would
      // carry over from an earlier, larger case.
      HeapEnv heap(1u << 23);
      MvecDetectMulti2_Lsm lsm;
      ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm(&lsm, &heap.env, code), KVX_QNL_OK);
      const KvxResult ri = kvx_qnl_MvecDetectMulti2_Lsm_init(&lsm, 320, 240, n);
      if ((code == 3 || code == 18) && n < 2) {
        EXPECT_NE(ri, KVX_QNL_OK) << code;  // a rotation fit needs two images
        // After the failed init the adapter is still a constructed one, so it is destroyed before
        // the next count.
        kvx_qnl_destruct_MvecDetectMulti2_Lsm(&lsm);
        continue;
      }
      ASSERT_EQ(ri, KVX_QNL_OK) << code << " n " << n;
      const uint32_t afterInit = heap.used();
      EXPECT_LE(afterInit, uint32_t(kvx_qnl_MvecDetectMulti2_Lsm_getBufferSize(n, code)))
          << code << " n " << n;
      // Neighbouring images are matched, (0, 1), (1, 2) and so on, with twelve points that move by
      // one pixel in x and y. The last, k = 11, goes from (263, 192) to (264, 193), still inside
      // 320 x 240. With n = 1 the loop adds nothing and solve must still return OK.
      for (int a = 0; a + 1 < n; ++a)
        for (int k = 0; k < 12; ++k)
          lsm.addF32(lsm.model, a, (10 + 23 * k) * kQ, (5 + 17 * k % 200) * kQ, a + 1,
                     (11 + 23 * k) * kQ, (6 + 17 * k % 200) * kQ, 100 * kQ);
      const uint32_t peakBefore = kvx_qnl_Heap2_getMaxUsedSize(&heap.env.heap);
      (void)peakBefore;
      EXPECT_EQ(lsm.solve(lsm.model), KVX_QNL_OK) << code << " n " << n;
      const uint32_t peak = kvx_qnl_Heap2_getMaxUsedSize(&heap.env.heap);
      // Subtracting afterInit leaves the solve's share of the peak. If init had peaked above what
      // it kept, that excess would count here too, so the check errs on the strict side.
      EXPECT_LE(peak - afterInit,
                uint32_t(kvx_qnl_MvecDetectMulti2_Lsm_getBufferSizeTemporal(n, code)))
          << code << " n " << n;
      // Solve must hand back its scratch, or a model solved once per frame would slowly fill the
      // heap.
      EXPECT_EQ(heap.used(), afterInit);
      EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm(&lsm), KVX_QNL_OK);
      EXPECT_EQ(heap.used(), 0u);
    }
  }
}

// For n = 4 the 9 is (n - 1)^2 pair blocks of five int64 values, 40 bytes each: 360 + 48 + 128 =
// 536 bytes. With one image just the fixed 128 remains. The adapter's size in the last check adds
// the model object and another 128.
TEST(DetLsmAdapter, Lsm2SizesAsStated) {
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_getBufferSize(1), 128);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_getBufferSize(4), 40 * 9 + 48 + 128);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_getBufferSizeTemporal(4), 6 * 56 + 128);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_getBufferSize(4, 2),
            40 * 9 + 48 + 128 + int32_t(sizeof(MvecDetectMulti2_Lsm2)) + 128);
}

// Row 0 is zero because image 0 is the reference, so a row can be compared directly with the
// motion put out for that image. The shifts are multiples of a quarter pixel and exact in Q15:
// 3.25 is 106496 units.
const double kShift[][2] = {{0, 0}, {3.25, -1.5}, {-7.0, 2.75}, {12.5, 9.0}, {-0.5, -4.25}};

// The index i is not checked, so a rig that uses this map can have at most five images.
void shiftMap(int i, double x, double y, double* X, double* Y) {
  *X = x + kShift[i][0];
  *Y = y + kShift[i][1];
}

// Expects a row of shift for every image of the rig and allows an error of one Q15 unit, 1/32768
// pixel. A failing ASSERT leaves this helper but not the test that called it.
void expectShifts(AdapterRig& rig, const double (*shift)[2], int32_t w, int32_t h) {
  for (int i = 0; i < rig.n; ++i) {
    MvecDetectMulti2_Mvec m = recordFor(2);
    ASSERT_EQ(rig.lsm.outputMvec(rig.lsm.model, &m, i), KVX_QNL_OK);
    EXPECT_LE(mappingError(m, w, h,
                           [&](double x, double y, double* X, double* Y) {
                             *X = x + shift[i][0];
                             *Y = y + shift[i][1];
                           }),
              1.0 / kQ)
        << "image " << i;
  }
}

TEST(DetLsm2, RecoversKnownTranslationsOfAllImages) {
  for (bool swap : {false, true}) {
    AdapterRig rig(2, 320, 240, 5);
    // Five images make 10 pairs of 35 grid points, 350 correspondences for the four unknown
    // translations.
    rig.addPairs(shiftMap, 320, 240, -1, swap);
    ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
    EXPECT_EQ(rig.failure(), 0u);
    expectShifts(rig, kShift, 320, 240);
  }
}

TEST(DetLsm2, PairOrderGivesTheSameMoments) {
  AdapterRig a(2, 64, 48, 3), b(2, 64, 48, 3);
  a.addPairs(shiftMap, 64, 48, -1, false);
  b.addPairs(shiftMap, 64, 48, -1, true);
  auto* ma = static_cast<MvecDetectMulti2_Lsm2*>(a.lsm.model);
  auto* mb = static_cast<MvecDetectMulti2_Lsm2*>(b.lsm.model);
  // The moments are integers, so the swapped order must give identical bytes, not merely close
  // values. Three images have (3 - 1)^2 = 4 blocks of five.
  EXPECT_EQ(0, memcmp(ma->pairBlocks, mb->pairBlocks, sizeof(int64_t) * 5 * 4));
}

TEST(DetLsm2, TwoImagesGiveTheWeightedMeanDifference) {
  AdapterRig rig(2, 100, 100, 2);
  // (x0 - x1) of 2 with weight 1 and 5 with weight 2: mean 4; y: 0 and -3: mean -2.
  rig.lsm.addF32(rig.lsm.model, 0, 12 * kQ, 30 * kQ, 1, 10 * kQ, 30 * kQ, kQ);
  // Image 1 is named first here, so the model has to turn the difference round before adding it:
  // 45 - 40 = 5 in x and 50 - 53 = -3 in y.
  rig.lsm.addF32(rig.lsm.model, 1, 40 * kQ, 53 * kQ, 0, 45 * kQ, 50 * kQ, 2 * kQ);
  ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
  MvecDetectMulti2_Mvec m = recordFor(2);
  rig.lsm.outputMvec(rig.lsm.model, &m, 1);
  // The record maps image 0 into image 1, so the shift is the negated mean: (2 * 1 + 5 * 2) / 3 =
  // 4 gives c = -4, and (0 * 1 - 3 * 2) / 3 = -2 gives f = +2.
  EXPECT_EQ(m.payload.affine.c, -4 * kQ);
  EXPECT_EQ(m.payload.affine.f, 2 * kQ);
  EXPECT_EQ(m.payload.affine.a, kQ);
}

TEST(DetLsm2, NoCorrespondencesFailWithIdentityOutputs) {
  AdapterRig rig(2, 64, 48, 3);
  // Solve returns OK although there is nothing to fit. The failed fit is told through
  // getFailureCode, which a caller has to ask before using the motions.
  ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
  EXPECT_EQ(rig.failure(), 4u);
  MvecDetectMulti2_Mvec m = recordFor(2);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(rig.lsm.outputMvec(rig.lsm.model, &m, i), KVX_QNL_OK);
    EXPECT_EQ(m.payload.affine.a, kQ);
    EXPECT_EQ(m.payload.affine.c, 0);
    EXPECT_EQ(m.payload.affine.f, 0);
  }
}

// Frame by frame as the detector drives it: the oldest frame leaves (update(0)), the pairs kept
// are renumbered, the newest slot is cleared and filled with the new frame's pairs only.
TEST(DetLsm2, ClearAndUpdateCarryPairsAcrossFrames) {
  const int32_t n = 4;
  // Positions of frames 0..6 in a common scene (pixels).
  const double track[][2] = {{0, 0}, {2, -1}, {5, 1.5}, {4.5, 6}, {-3, 7}, {1, 2}, {8, -4}, {6, 3}};
  AdapterRig rig(2, 200, 150, n);
  int first = 0;
  // first is captured by reference, so ++first moves this map along by one frame. The last
  // addPairs runs with first = 4 and reads up to track[7], the final row.
  auto frameMap = [&](int i, double x, double y, double* X, double* Y) {
    *X = x + track[first + i][0];
    *Y = y + track[first + i][1];
  };
  rig.addPairs(frameMap, 200, 150);
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
    ASSERT_EQ(rig.failure(), 0u);
    double rel[n][2];
    for (int i = 0; i < n; ++i) {
      // Motions are relative to the model's current image 0, so the expected shifts are too. With
      // first = 1, image 1 is expected at (5 - 2, 1.5 + 1) = (3, 2.5).
      rel[i][0] = track[first + i][0] - track[first][0];
      rel[i][1] = track[first + i][1] - track[first][1];
    }
    expectShifts(rig, rel, 200, 150);
    ASSERT_EQ(rig.lsm.update(rig.lsm.model, 0), KVX_QNL_OK);
    ++first;
    // This must follow update: before it, slot n - 1 still holds the frame that becomes n - 2, and
    // clearing would erase pairs that are to be kept.
    ASSERT_EQ(rig.lsm.clear(rig.lsm.model, n - 1), KVX_QNL_OK);
    // Adds (0, 3), (1, 3) and (2, 3) alone. The other pairs are still in the model and would
    // otherwise be counted twice.
    rig.addPairs(frameMap, 200, 150, n - 1);
  }
}

// update(k) for k >= 1 keeps the reference and drops image k.
TEST(DetLsm2, UpdateOfAMiddleImageRenumbersTheLaterOnes) {
  AdapterRig rig(2, 320, 240, 5);
  rig.addPairs(shiftMap, 320, 240);
  // Image 2, shifted by (-7, 2.75), drops out, and old images 3 and 4 become 2 and 3.
  ASSERT_EQ(rig.lsm.update(rig.lsm.model, 2), KVX_QNL_OK);
  ASSERT_EQ(rig.lsm.clear(rig.lsm.model, 4), KVX_QNL_OK);
  // Image 4 now has no pairs: only images 0..3 (old 0, 1, 3, 4) are determined.
  const double want[][2] = {{0, 0}, {3.25, -1.5}, {12.5, 9.0}, {-0.5, -4.25}};
  auto map = [&](int i, double x, double y, double* X, double* Y) {
    *X = x + want[i][0];
    *Y = y + want[i][1];
  };
  // Give image 4 the pairs of old image 4's place again so the system is regular.
  auto map5 = [&](int i, double x, double y, double* X, double* Y) {
    // want has four rows, so image 4 is handled here before map could index past the end.
    if (i == 4) {
      *X = x + 1.0;
      *Y = y - 2.0;
    } else {
      map(i, x, y, X, Y);
    }
  };
  rig.addPairs(map5, 320, 240, 4);
  ASSERT_EQ(rig.lsm.solve(rig.lsm.model), KVX_QNL_OK);
  ASSERT_EQ(rig.failure(), 0u);
  const double all[][2] = {{0, 0}, {3.25, -1.5}, {12.5, 9.0}, {-0.5, -4.25}, {1.0, -2.0}};
  expectShifts(rig, all, 320, 240);
}

TEST(DetLsm2, RefusesImageNumbersOutsideTheModel) {
  AdapterRig rig(2, 64, 48, 3);
  rig.addPairs(shiftMap, 64, 48);
  auto* m = static_cast<MvecDetectMulti2_Lsm2*>(rig.lsm.model);
  std::vector<int64_t> before(m->pairBlocks, m->pairBlocks + 5 * 4);
  void* md = rig.lsm.model;
  // Valid numbers are 0 to 2. The first two rows pair an image with itself; the others hold a
  // number below 0 or above 2.
  const int32_t bad[][2] = {{0, 0}, {1, 1}, {-1, 1}, {0, 3}, {3, 0}, {5, 1}, {INT32_MIN, 2}};
  for (const auto& p : bad) {
    EXPECT_EQ(rig.lsm.addF32(md, p[0], 0, 0, p[1], kQ, kQ, kQ), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(rig.lsm.add3DF32(md, p[0], 0, 0, kQ, p[1], kQ, kQ, kQ, kQ), KVX_QNL_ERROR_ARGUMENT);
  }
  // The image numbers are valid here. The first ray's Z of 0 is what gets refused, as it has no
  // image point X / Z.
  EXPECT_EQ(rig.lsm.add3DF32(md, 0, 0, 0, 0, 1, kQ, kQ, kQ, kQ), KVX_QNL_ERROR_ARGUMENT);
  for (int32_t k : {-1, 3, 100}) {
    EXPECT_EQ(rig.lsm.clear(md, k), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(rig.lsm.update(md, k), KVX_QNL_ERROR_ARGUMENT);
  }
  // The refused add, clear and update calls must check their arguments before they touch the
  // moments.
  EXPECT_EQ(0, memcmp(before.data(), m->pairBlocks, sizeof(int64_t) * 5 * 4));
  MvecDetectMulti2_Mvec rec = recordFor(2);
  EXPECT_EQ(rig.lsm.outputMvec(md, &rec, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(rig.lsm.outputMvec(md, &rec, -1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(rig.lsm.outputMvec(md, nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  // A record of another kind of motion is not written as an affine one.
  MvecDetectMulti2_Mvec h = recordFor(8);
  MvecDetectMulti2_Mvec h0 = h;
  EXPECT_EQ(rig.lsm.outputMvec(md, &h, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(0, memcmp(&h, &h0, sizeof(h)));
  EXPECT_EQ(rig.lsm.getFailureCode(md, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_init(m, 64, 48, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_init(nullptr, 64, 48, 3), KVX_QNL_ERROR_ARGUMENT);
}

TEST(DetLsm2, ShortHeapIsReportedNotHidden) {
  const int32_t n = 6;
  HeapEnv heap(1u << 16);
  MvecDetectMulti2_Lsm2 m;
  ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm2(&m, &heap.env), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_init(&m, 64, 48, n), KVX_QNL_OK);
  // Leave less than the solve's scratch.
  const uint32_t left = kvx_qnl_Heap2_getFreeSize(&heap.env.heap);
  // The model already has its own storage, so addF32 still works with about 64 bytes left; it is
  // the solve that runs short.
  void* hog = kvx_qnl_Heap2_malloc(&heap.env, left - 64);
  ASSERT_NE(hog, nullptr);
  kvx_qnl_MvecDetectMulti2_Lsm2_addF32(&m, 0, 0, 0, 1, kQ, kQ, kQ);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_solve(&m), KVX_QNL_ERROR_MEMORY);
  // Starting from 0 shows that the 4 read below was written by the model.
  uint32_t code = 0;
  kvx_qnl_MvecDetectMulti2_Lsm2_getFailureCode(&m, &code);
  EXPECT_EQ(code, 4u);
  // init on a full heap: memory error, nothing kept, the model refuses work until initialised.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_init(&m, 64, 48, 200), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(m.pairBlocks, nullptr);
  EXPECT_EQ(m.solution, nullptr);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm2_clear(&m, 0), KVX_QNL_ERROR_STATE);
  // The block belongs to the test, so it is freed here before the heap is expected to be empty.
  kvx_qnl_Heap2_free(&heap.env, hog);
  EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm2(&m), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
}

}  // namespace

// Multi-image solver front: forwarding to each solver type, calls before init, refused types.
#include "motion/milsm.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/heap_env.h"
#include "motion/milsm8.h"
#include "motion/milsm8r.h"
#include "motion/milsm8st.h"
#include "motion/milsm_test_util.h"

namespace {

// Drives the front that owns one solver of a type chosen at init and passes calls on to it. The
// tests cover a front without a solver, refused types, a full run through each built type, copying
// between fronts and failures reported by the solver behind it. They share one heap, and tear-down
// requires its use to return to the level before construction, so a solver left behind by a
// re-init or a failed init fails the test that caused it.
class MILsmTest : public ::testing::Test {
 protected:
  HeapEnv heap{1u << 18};
  MILsm m;
  uint32_t base = 0;
  void SetUp() override {
    base = heap.used();
    kvx_qnl_construct_MILsm(&m, &heap.env);
  }
  void TearDown() override {
    kvx_qnl_destruct_MILsm(&m);
    EXPECT_EQ(base, heap.used());
  }
};

TEST_F(MILsmTest, EveryForwarderNeedsASolver) {
  Mvec8Real H;
  Mvec8F32 F;
  int32_t c;
  const KvxResult state = KVX_QNL_ERROR_STATE;
  EXPECT_EQ(state, kvx_qnl_MILsm_changeImageNum(&m, 3));
  EXPECT_EQ(state, kvx_qnl_MILsm_clear(&m));
  // Copying a front onto itself is refused as well, because the missing solver is what counts.
  // Only a null front, checked last, gives an argument error.
  EXPECT_EQ(state, kvx_qnl_MILsm_copy(&m, &m));
  EXPECT_EQ(state, kvx_qnl_MILsm_add(&m, 0, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(state, kvx_qnl_MILsm_addF32(&m, 0, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(state, kvx_qnl_MILsm_addReal(&m, 0, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(state, kvx_qnl_MILsm_solve(&m));
  EXPECT_EQ(state, kvx_qnl_MILsm_outputMvec(&m, &F, 1));
  EXPECT_EQ(state, kvx_qnl_MILsm_outputMvecReal(&m, &H, 1));
  EXPECT_EQ(state, kvx_qnl_MILsm_setInitialMvec(&m, &F, 1));
  EXPECT_EQ(state, kvx_qnl_MILsm_setInitialMvecReal(&m, &H, 1));
  EXPECT_EQ(state, kvx_qnl_MILsm_setCameraParam(&m, 640, 480, 60));
  EXPECT_EQ(state, kvx_qnl_MILsm_getFailureCode(&m, &c));
  EXPECT_EQ(state, kvx_qnl_MILsm_clearBlock(&m, 0, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm_solve(nullptr));
}

TEST_F(MILsmTest, TypesOutsideTheBuiltSolvers) {
  struct Case {
    int32_t type;
    KvxResult code;
  };
  // Types outside 0 to 5 are bad arguments, while 0, 1 and 5 are in range but have no solver
  // built.
  const Case cases[] = {{6, KVX_QNL_ERROR_ARGUMENT}, {-1, KVX_QNL_ERROR_ARGUMENT},
                        {0, KVX_QNL_ERROR_UNSUPPORTED}, {1, KVX_QNL_ERROR_UNSUPPORTED},
                        {5, KVX_QNL_ERROR_UNSUPPORTED}};
  for (const Case& c : cases) {
    ASSERT_EQ(0u, kvx_qnl_MILsm_init(&m, 3, 3));  // a solver to be released
    EXPECT_EQ(c.code, kvx_qnl_MILsm_init(&m, c.type, 3)) << c.type;
    // A refused init still releases the solver held before, so the front ends up empty and later
    // calls report a state error.
    EXPECT_EQ(nullptr, m.solver);
    EXPECT_EQ(base, heap.used());
    EXPECT_EQ(KVX_QNL_ERROR_STATE, kvx_qnl_MILsm_solve(&m));
  }
}

TEST_F(MILsmTest, ForwardsToEachSolver) {
  std::mt19937 rng(99);
  const Mat3 G = randomHomography(rng, 10.0, 1e-4);
  // From the second pass on, init replaces a live solver of another type, which must be released
  // first.
  for (int32_t type : {2, 3, 4}) {
    ASSERT_EQ(0u, kvx_qnl_MILsm_init(&m, type, 2)) << type;
    EXPECT_EQ(2, m.nImages);
    // Only the rotation solver has a camera; for the others the call does nothing.
    EXPECT_EQ(0u, kvx_qnl_MILsm_setCameraParam(&m, 320, 240, 60));
    int32_t c = -1;
    ASSERT_EQ(0u, kvx_qnl_MILsm_getFailureCode(&m, &c));
    EXPECT_EQ(4, c);
    Mvec8Real seed = toMvec({1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(0u, kvx_qnl_MILsm_setInitialMvecReal(&m, &seed, 1));
    // Five rows (y = 20 to 220) by six columns (x = 20 to 270) give 30 correspondences, well over
    // the four a homography needs.
    for (int y = 20; y < 240; y += 50)
      for (int x = 20; x < 320; x += 50) {
        double X, Y;
        apply(G, x, y, &X, &Y);
        ASSERT_EQ(0u, kvx_qnl_MILsm_addReal(&m, 0, x, y, 1, X, Y, 1.0));
      }
    ASSERT_EQ(0u, kvx_qnl_MILsm_solve(&m));
    ASSERT_EQ(0u, kvx_qnl_MILsm_getFailureCode(&m, &c));
    EXPECT_EQ(0, c) << type;
    Mvec8Real H;
    ASSERT_EQ(0u, kvx_qnl_MILsm_outputMvecReal(&m, &H, 1));
    // G has shear and independent shifts that a pure rotation cannot reproduce in general, so for
    // type 4 the test asks for a successful solve but not for the map.
    if (type != 4) {
      EXPECT_LT(mappingError(entries(H), G, 100), 1e-6) << type;
    }
    Mvec8F32 F;
    ASSERT_EQ(0u, kvx_qnl_MILsm_outputMvec(&m, &F, 0));
    EXPECT_EQ(32768, F.h00);
    EXPECT_EQ(0, F.h02);
    EXPECT_EQ(0u, kvx_qnl_MILsm_setInitialMvec(&m, &F, 1));
    ASSERT_EQ(0u, kvx_qnl_MILsm_changeImageNum(&m, 4));
    EXPECT_EQ(4, m.nImages);
    // Image 3 exists only since the resize to four images, so this call also shows that the new
    // count reached the solver.
    EXPECT_EQ(0u, kvx_qnl_MILsm_clearBlock(&m, 1, 3));
    EXPECT_EQ(0u, kvx_qnl_MILsm_clear(&m));
  }
}

TEST_F(MILsmTest, CopyBetweenFronts) {
  MILsm other;
  kvx_qnl_construct_MILsm(&other, &heap.env);
  ASSERT_EQ(0u, kvx_qnl_MILsm_init(&m, 3, 3));
  ASSERT_EQ(0u, kvx_qnl_MILsm_addReal(&m, 0, 1, 2, 2, 3, 4, 1));
  ASSERT_EQ(0u, kvx_qnl_MILsm_init(&other, 4, 3));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm_copy(&other, &m));  // different solvers
  // The target starts with five images and must take over the source's three, in the front's own
  // count as well as in the solver's.
  ASSERT_EQ(0u, kvx_qnl_MILsm_init(&other, 3, 5));
  ASSERT_EQ(0u, kvx_qnl_MILsm_copy(&other, &m));
  EXPECT_EQ(3, other.nImages);
  // The cast is valid because both fronts were initialised with type 3, whose solver is this
  // struct.
  const MILsm8St* a = static_cast<const MILsm8St*>(m.solver);
  const MILsm8St* b = static_cast<const MILsm8St*>(other.solver);
  EXPECT_EQ(3, b->nImages);
  EXPECT_EQ(0, std::memcmp(a->pairBlocks, b->pairBlocks, 4 * 36 * sizeof(double)));
  kvx_qnl_destruct_MILsm(&other);
}

TEST_F(MILsmTest, SolverFailuresPassThrough) {
  ASSERT_EQ(0u, kvx_qnl_MILsm_init(&m, 2, 2));
  // A failed fit is not an error of the call: the result is 0 and the reason comes from the
  // failure code.
  ASSERT_EQ(0u, kvx_qnl_MILsm_solve(&m));
  int32_t c;
  ASSERT_EQ(0u, kvx_qnl_MILsm_getFailureCode(&m, &c));
  EXPECT_EQ(1, c);  // no correspondences
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm_addReal(&m, 1, 0, 0, 1, 0, 0, 1));
  EXPECT_EQ(KVX_QNL_ERROR_ARGUMENT, kvx_qnl_MILsm_init(&m, 4, 1));  // the rotation solver needs 2
  HeapEnv small(256);
  MILsm s;
  kvx_qnl_construct_MILsm(&s, &small.env);
  // The mask accepts a result that carries other bits besides the memory error. Sixteen images
  // need 15 x 15 x 288 = 64800 bytes, far more than the 256 available.
  EXPECT_EQ(KVX_QNL_ERROR_MEMORY, kvx_qnl_MILsm_init(&s, 3, 16) & KVX_QNL_ERROR_MEMORY);
  kvx_qnl_destruct_MILsm(&s);
}

}  // namespace

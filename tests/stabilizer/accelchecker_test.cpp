// AccelChecker engine: the axis operation's choice by the gravity flag, a path followed as it is
// without accelerometer samples, the roll offset by the gravity estimate once it is valid, and
// null motions handed on to the shared state.
#include "stabilizer/accelchecker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stabilizer/deshaker_rig.h"

namespace {

TEST(AccelChecker, TheGravityFlagChoosesTheOffsetPosition) {
  struct Case {
    int32_t flag;
    double expected;
  } cases[] = {{1, -2.0}, {0, 5.0}, {2, 5.0}, {-1, 5.0}};
  for (const Case& k : cases) {
    double v = 0;
    ASSERT_EQ(kvx_qnl_Deshaker_AccelChecker_process(nullptr, &v, 9.0, 5.0, k.flag, -2.0),
              KVX_QNL_OK);
    EXPECT_EQ(v, k.expected) << k.flag;
  }
  EXPECT_EQ(kvx_qnl_Deshaker_AccelChecker_process(nullptr, nullptr, 0, 0, 0, 0),
            KVX_QNL_ERROR_ARGUMENT);
}

TEST(AccelChecker, WithoutGravityThePathIsFollowed) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerAccelChecker, 2), KVX_QNL_OK);
  EXPECT_EQ(r.common().gravityRoll, 1);
  EXPECT_EQ(r.common().gravityShift, 1);
  EXPECT_EQ(r.common().historyLength, 64);
  const std::vector<double> s = sinePath(60, 10.0, 3.0, 30.0, 1.0);
  const std::vector<double> out = stabilise(&r.d, s, 2);
  for (int t = 10; t < 55; ++t) EXPECT_NEAR(out[t], s[t], 1e-6) << t;
  EXPECT_EQ(kvx_qnl_Deshaker_AccelChecker_getBufferSize(),
            kvx_qnl_Deshaker_Common_getBufferSize(64) + 16384);
}

TEST(AccelChecker, TheRollIsOffsetByTheGravityEstimate) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerAccelChecker, 2), KVX_QNL_OK);
  Mvec8Real I, C;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  auto frame = [&](double roll) {
    const double a[3] = {9.8 * sin(roll), -9.8 * cos(roll), 0.0};
    kvx_qnl_Deshaker_addGravitationalAcceleration(&r.d, a);
    return kvx_qnl_Deshaker_deshake(&r.d, &C, &I);
  };
  for (int t = 0; t < 40; ++t) ASSERT_EQ(frame(0.05), KVX_QNL_OK);
  ASSERT_EQ(r.common().rollValid, 1);
  // The device turns by 0.1 rad: the roll deviation from the settled reference is removed from
  // the output frame once it is that frame's turn.
  for (int t = 0; t < 3; ++t) ASSERT_EQ(frame(0.15), KVX_QNL_OK);
  const Deshaker_Common_Record* recs =
      static_cast<const Deshaker_Common_Record*>(r.common().history.entries);
  const Deshaker_Common_Record& out = recs[(r.common().history.index - 2 + 64) % 64];
  EXPECT_GT(out.gravityRoll, 0.05);
  EXPECT_NEAR(r.common().rollCorrection, out.gravityRoll, 1e-12);
}

TEST(AccelChecker, NullMotionsReachTheSharedState) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerAccelChecker, 1), KVX_QNL_OK);
  const int32_t index = r.common().history.index;
  Mvec8Real C;
  ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, nullptr), KVX_QNL_OK);
  EXPECT_EQ(r.common().history.index, index + 1);
  // Its own Q15 form (not in the table) reduces to an affine correction.
  Mvec6F32 m{32768, 0, 32768 * 4, 0, 32768, 0};
  ASSERT_EQ(kvx_qnl_Deshaker_AccelChecker_deshake6F32(&r.d, &m, &m), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Deshaker_AccelChecker_deshake6F32(&r.d, &m, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_AccelChecker_setMode(nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_AccelChecker_setMode(&r.d, 0xFF), KVX_QNL_OK);
}

}  // namespace

// Rolling-shutter motion and the operation tables: the record's operations against hardware
// doubles, the documented edge cases, and checked dispatch through every table.
#include "motion/mvecrolling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/heap_env.h"
#include "motion/mvec6f32.h"

namespace {

// Tests a motion record that moves each row by quadratics in y, and the tables that select a
// model's operations by slot number. The record tests cover its lifetime, mapping, change of
// origin, shift and scale, with expected values computed in ordinary doubles. The table tests
// check which slots are filled, run one sequence of calls through three models, and require
// unfilled or out-of-range slots to be refused. Heap use is read back to show that creation and
// destruction balance.
TEST(MvecRollingRecord, CreateDestroyIdentityZero) {
  HeapEnv h;
  MvecRolling* m = kvx_qnl_create_MvecRolling(&h.env);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(h.used(), heapBlockBytes(sizeof(MvecRolling)));
  kvx_qnl_MvecRolling_setIdentity(m);
  EXPECT_EQ(m->b1, 1.0);
  EXPECT_EQ(m->a0 + m->a1 + m->a2 + m->b0 + m->b2, 0.0);
  MvecRolling c;
  kvx_qnl_MvecRolling_copy(&c, m);
  EXPECT_EQ(c.b1, 1.0);
  kvx_qnl_MvecRolling_setZero(&c);
  EXPECT_EQ(c.b1, 0.0);
  EXPECT_EQ(kvx_qnl_destroy_MvecRolling(&h.env, m), 0u);
  EXPECT_EQ(h.used(), 0u);
  EXPECT_EQ(kvx_qnl_destroy_MvecRolling(&h.env, nullptr), 0u);
  // Putting one quadratic into another gives degree four in general, which six coefficients cannot
  // hold; the operation reports itself unsupported.
  EXPECT_EQ(kvx_qnl_MvecRolling_mult(&c, &c, &c), KVX_QNL_ERROR_UNSUPPORTED);
}

TEST(MvecRollingTrans, TruncatesTowardZero) {
  MvecRolling m;
  kvx_qnl_MvecRolling_setIdentity(&m);
  int32_t x2, y2;
  kvx_qnl_MvecRolling_trans(&m, &x2, &y2, 12, -34);
  EXPECT_EQ(x2, 12);
  EXPECT_EQ(y2, -34);
  m.a0 = 0.9;
  // 12.9 becomes 12, where rounding to nearest would give 13.
  kvx_qnl_MvecRolling_trans(&m, &x2, &y2, 12, 5);
  EXPECT_EQ(x2, 12);
  kvx_qnl_MvecRolling_trans(&m, &x2, &y2, -12, 5);
  EXPECT_EQ(x2, -11);  // -11.1 toward zero
  std::mt19937 g(51);
  std::uniform_real_distribution<double> c(-1e-4, 1e-4), l(-0.05, 0.05), o(-20, 20);
  std::uniform_int_distribution<int32_t> p(-1000, 1000);
  for (int i = 0; i < 1000; ++i) {
    // Coefficients are listed quadratic, linear, constant, first for the column and then for the
    // row. At row 1000 the quadratic term contributes up to 100.
    const MvecRolling r{c(g), l(g), o(g), c(g), 1 + l(g), o(g)};
    const int32_t x = p(g), y = p(g);
    kvx_qnl_MvecRolling_trans(&r, &x2, &y2, x, y);
    // The input column is simply added to the first result and has no part in the second, which
    // depends on the row alone.
    const double u = r.a2 * y * y + r.a1 * y + r.a0 + x, v = r.b2 * y * y + r.b1 * y + r.b0;
    // Soft arithmetic may differ in the last bits; away from an integer the result is exact.
    if (std::fabs(u - std::round(u)) > 1e-6) {
      // Truncation jumps at integers: 6.9999999 gives 6 and 7.0000001 gives 7, so a last-bit
      // difference there would fail without meaning anything.
      EXPECT_EQ(x2, static_cast<int32_t>(std::trunc(u)));
    }
    if (std::fabs(v - std::round(v)) > 1e-6) {
      EXPECT_EQ(y2, static_cast<int32_t>(std::trunc(v)));
    }
  }
}

TEST(MvecRollingChangeOrigin, SubstitutesTheShiftedRow) {
  MvecRolling m;
  kvx_qnl_MvecRolling_setIdentity(&m);
  // The identity must survive any origin, because the offset added to the input row is taken off
  // the output row again.
  kvx_qnl_MvecRolling_changeOrigin(&m, 123, -456);
  EXPECT_EQ(m.a2, 0.0);
  EXPECT_EQ(m.a1, 0.0);
  EXPECT_EQ(m.a0, 0.0);
  EXPECT_EQ(m.b2, 0.0);
  EXPECT_EQ(m.b1, 1.0);
  EXPECT_EQ(m.b0, 0.0);
  const MvecRolling r{2e-5, 0.01, 3.5, -1e-5, 1.02, -2.25};
  MvecRolling n = r;
  const int32_t oy = 37;
  // The column offset 999 is absent from the expected values: it appears on both sides of the
  // column equation and cancels.
  kvx_qnl_MvecRolling_changeOrigin(&n, 999, oy);
  // Three distinct rows determine a quadratic, so agreement here fixes all its coefficients.
  for (double y : {-50.0, 0.0, 80.0}) {
    const double Y = y + oy;
    EXPECT_NEAR(n.a2 * y * y + n.a1 * y + n.a0, r.a2 * Y * Y + r.a1 * Y + r.a0, 1e-8);
    // The output row is also measured from the new origin, hence the - oy. At y = 0 the old curve
    // gives 35.47631 at row 37, so the new constant is -1.52369.
    EXPECT_NEAR(n.b2 * y * y + n.b1 * y + n.b0, r.b2 * Y * Y + r.b1 * Y + r.b0 - oy, 1e-8);
  }
}

TEST(MvecRollingShiftScale, AgainstHardwareDoubles) {
  MvecRolling m{2e-5, 0.01, 3.5, -1e-5, 1.02, -2.25};
  kvx_qnl_MvecRolling_shift(&m, -3, 4);
  EXPECT_DOUBLE_EQ(m.a0, 0.5);
  EXPECT_DOUBLE_EQ(m.b0, 1.75);
  const MvecRolling before = m;
  // The factors are Q15, here 1.5 and 0.5. The column's quadratic coefficient then grows by 1.5 /
  // 0.25 = 6 and its linear one by 1.5 / 0.5 = 3.
  const double fx = 49152 / 32768.0, fy = 16384 / 32768.0;
  ASSERT_EQ(kvx_qnl_MvecRolling_scale(&m, 49152, 16384), 0u);
  // Soft products and quotients carry 32 significant bits of their operands.
  EXPECT_NEAR(m.a2, before.a2 * fx / (fy * fy), 1e-9 * std::fabs(m.a2));
  EXPECT_NEAR(m.a1, before.a1 * fx / fy, 1e-9 * std::fabs(m.a1));
  EXPECT_DOUBLE_EQ(m.a0, before.a0 * fx);
  EXPECT_NEAR(m.b2, before.b2 / fy, 1e-9 * std::fabs(m.b2));
  // Input and output rows scale alike, so the factor cancels and the value must match exactly.
  EXPECT_EQ(m.b1, before.b1);
  EXPECT_DOUBLE_EQ(m.b0, before.b0 * fy);
  const MvecRolling keep = m;
  EXPECT_EQ(kvx_qnl_MvecRolling_scale(&m, 32768, 0), KVX_QNL_ERROR_ARGUMENT);
  // A zero column factor is refused too, although the formulas divide only by the row factor.
  EXPECT_EQ(kvx_qnl_MvecRolling_scale(&m, 0, 32768), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(m.a2, keep.a2);
  EXPECT_EQ(m.b2, keep.b2);
}

TEST(MvecOperationTables, LayoutAndSlotEleven) {
  const MvecOperationTables& t = kvx_qnl_MvecOperationTables;
  for (int s = 0; s < KVX_QNL_MVEC_OPERATION_SLOTS; ++s) {
    const bool used = s < 11;
    EXPECT_EQ(t.create[s] != nullptr, used);
    EXPECT_EQ(t.destroy[s] != nullptr, used);
    EXPECT_EQ(t.copy[s] != nullptr, used);
    EXPECT_EQ(t.setIdentity[s] != nullptr, used);
    EXPECT_EQ(t.shift[s] != nullptr, used);
    EXPECT_EQ(t.trans[s] != nullptr, used);
    EXPECT_EQ(t.changeOrigin[s] != nullptr, used);
    EXPECT_EQ(t.scale[s] != nullptr, used);
    // Slots 0 to 9 share one copy function, while slot 10 has its own.
    if (s < 10) {
      EXPECT_EQ(t.copy[s], t.copy[0]);
    }
  }
  EXPECT_NE(t.copy[10], t.copy[0]);
}

TEST(MvecOperationTables, DispatchReachesEachModel) {
  HeapEnv h;
  for (int32_t slot : {0, 7, 10}) {
    void* m = kvx_qnl_MvecOperationTables_create(slot, &h.env);
    ASSERT_NE(m, nullptr);
    void* n = kvx_qnl_MvecOperationTables_create(slot, &h.env);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_setIdentity(slot, m), 0u);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_shift(slot, m, 5, -2), 0u);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_changeOrigin(slot, m, 10, 10), 0u);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_scale(slot, m, 65536, 65536), 0u);
    // The mapping below runs on the copy n, so it fails if copy misses any part that the earlier
    // calls changed.
    EXPECT_EQ(kvx_qnl_MvecOperationTables_copy(slot, n, m), 0u);
    int32_t x2, y2;
    EXPECT_EQ(kvx_qnl_MvecOperationTables_trans(slot, n, &x2, &y2, 3, 4), 0u);
    EXPECT_EQ(x2, 13);  // shifted by (5, -2), doubled by the scale
    // The shift of -2 doubles to -4, and 4 - 4 = 0. Moving the origin changes nothing here, since
    // the motion is a pure translation at that point.
    EXPECT_EQ(y2, 0);
    kvx_qnl_MvecOperationTables_destroy(slot, &h.env, m);
    kvx_qnl_MvecOperationTables_destroy(slot, &h.env, n);
  }
  EXPECT_EQ(h.used(), 0u);
}

TEST(MvecOperationTables, RefusesSlotsOutsideTheTablesAndTheEmptySlot) {
  HeapEnv h;
  Mvec6F32 m{32768, 0, 0, 0, 32768, 0};
  int32_t x2 = 99, y2 = 99;
  // These cover a negative index, the first slot without functions, indices further out and the
  // lowest int32_t. Since m is on the stack, destroy must refuse before it reaches any function
  // that frees memory.
  for (int32_t slot : {-1, 11, 12, 1000, INT32_MIN}) {
    EXPECT_EQ(kvx_qnl_MvecOperationTables_create(slot, &h.env), nullptr);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_destroy(slot, &h.env, &m), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_copy(slot, &m, &m), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_setIdentity(slot, &m), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_shift(slot, &m, 1, 1), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_trans(slot, &m, &x2, &y2, 1, 1), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_changeOrigin(slot, &m, 1, 1), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_MvecOperationTables_scale(slot, &m, 1, 1), KVX_QNL_ERROR_ARGUMENT);
  }
  // The 99 placed in the output beforehand shows that a refused trans writes no result.
  EXPECT_EQ(x2, 99);
  EXPECT_EQ(m.c, 0);
  EXPECT_EQ(h.used(), 0u);
}

}  // namespace

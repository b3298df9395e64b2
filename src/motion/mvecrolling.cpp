/*
 * Applies, shifts, re-centres and rescales a distortion that depends on the row, and lets callers
 * use it and the affine Mvec6F32 through one set of tables indexed by slot. A call by slot passes
 * a range and null check, then the table entry, then a forwarder that casts the untyped record and
 * calls the model's own function. Nothing in a record tells its model, so the slot used to create
 * it has to accompany it through each later call, up to destroy.
 */
#include "motion/mvecrolling.h"

#include "motion/fixedpoint.h"
#include "motion/mvec6f32.h"
#include "motion/softops.h"

using kvx_soft::add;
using kvx_soft::div;
using kvx_soft::mul;
using kvx_soft::sub;

MvecRolling* kvx_qnl_create_MvecRolling(Env* heap) {
  return static_cast<MvecRolling*>(kvx_qnl_Heap2_malloc(heap, sizeof(MvecRolling)));
}

KvxResult kvx_qnl_destroy_MvecRolling(Env* heap, MvecRolling* m) {
  if (m == nullptr) return KVX_QNL_OK;
  return kvx_qnl_Heap2_free(heap, m);
}

KvxResult kvx_qnl_MvecRolling_copy(MvecRolling* dst, const MvecRolling* src) {
  *dst = *src;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecRolling_setIdentity(MvecRolling* m) {
  *m = MvecRolling{0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecRolling_setZero(MvecRolling* m) {
  *m = MvecRolling{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecRolling_shift(MvecRolling* m, int32_t dx, int32_t dy) {
  m->a0 = add(m->a0, kvx_soft::of(dx));
  m->b0 = add(m->b0, kvx_soft::of(dy));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecRolling_trans(const MvecRolling* m, int32_t* x2, int32_t* y2, int32_t x,
                                    int32_t y) {
  // The square is formed in integers and converted once, ahead of the soft double sums.
  const double yy = kvx_soft::of(kvx_q15::mul(y, y));
  const double yd = kvx_soft::of(y);
  // x enters as a plain addend and the displacement depends on y alone: with a1 = 0.5 and a2 = a0
  // = 0, the point (3, 10) gets u = 8. The nesting fixes the order of the additions; regrouping
  // them can change the rounding and so the result bits.
  const double u = add(add(add(mul(m->a2, yy), mul(m->a1, yd)), m->a0), kvx_soft::of(x));
  const double v = add(add(mul(m->b2, yy), mul(m->b1, yd)), m->b0);
  *x2 = kvx_qnl_DoubleToInt32(u);
  *y2 = kvx_qnl_DoubleToInt32(v);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecRolling_changeOrigin(MvecRolling* m, int32_t ox, int32_t oy) {
  (void)ox;
  // ox cancels, since x enters u with factor 1: adding ox before the mapping and taking it off
  // afterwards changes nothing.
  const double o = kvx_soft::of(oy);
  const double o2 = mul(o, o);
  // The new a0 and b0 need the old a1 and b1, which are overwritten first.
  const MvecRolling s = *m;
  // Expanding a2 (y + o)^2 + a1 (y + o) + a0 leaves a2 as it is, adds 2 a2 o to a1 and collects
  // the rest in a0; the b row goes the same way.
  m->a1 = add(mul(mul(2.0, s.a2), o), s.a1);
  m->a0 = add(add(mul(s.a2, o2), mul(s.a1, o)), s.a0);
  m->b1 = add(mul(mul(2.0, s.b2), o), s.b1);
  // Only the row coordinate is moved back by o. For the identity and o = 10 this gives 0 + 10 + 0
  // - 10 = 0, so the identity stays the identity.
  m->b0 = sub(add(add(mul(s.b2, o2), mul(s.b1, o)), s.b0), o);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecRolling_scale(MvecRolling* m, int32_t sx, int32_t sy) {
  // A zero sx would divide nothing, but it would clear the whole a row.
  if (sx == 0 || sy == 0) return KVX_QNL_ERROR_ARGUMENT;  // the rows divide by fy
  const double fx = kvx_qnl_F32ToDouble(sx);
  const double fy = kvx_qnl_F32ToDouble(sy);
  // In scaled images y = Y / fy and the result column grows by fx, so a2 takes fx / fy^2, a1 takes
  // fx / fy and a0 takes fx. With both factors 2, a2 halves, a1 stays and a0 doubles. In the b row
  // the output factor fy cancels one division, which is why b1 is not touched.
  m->a2 = div(mul(m->a2, fx), mul(fy, fy));
  m->a1 = div(mul(m->a1, fx), fy);
  m->a0 = mul(m->a0, fx);
  m->b2 = div(m->b2, fy);
  m->b0 = mul(m->b0, fy);
  return KVX_QNL_OK;
}

// Feeding one quadratic in y into another gives in general a fourth-degree polynomial, which six
// coefficients cannot hold. The arguments are not looked at and out is not written.
KvxResult kvx_qnl_MvecRolling_mult(MvecRolling*, const MvecRolling*, const MvecRolling*) {
  return KVX_QNL_ERROR_UNSUPPORTED;
}

// ---- operation tables ------------------------------------------------------------------------
namespace {

// Typed forwarders: the tables hold one signature per operation for both models.
void* createAffine(Env* heap) { return kvx_qnl_create_Mvec6F32(heap); }
void* createRolling(Env* heap) { return kvx_qnl_create_MvecRolling(heap); }
// The cast relies on the slot alone: an affine record is six 32-bit words, a rolling one six
// doubles, so a record passed under the other model's slot would be read or written past its end.
KvxResult destroyAffine(Env* heap, void* m) {
  return kvx_qnl_destroy_Mvec6F32(heap, static_cast<Mvec6F32*>(m));
}
KvxResult destroyRolling(Env* heap, void* m) {
  return kvx_qnl_destroy_MvecRolling(heap, static_cast<MvecRolling*>(m));
}
KvxResult copyAffine(void* dst, const void* src) {
  return kvx_qnl_Mvec6F32_copy(static_cast<Mvec6F32*>(dst), static_cast<const Mvec6F32*>(src));
}
KvxResult copyRolling(void* dst, const void* src) {
  return kvx_qnl_MvecRolling_copy(static_cast<MvecRolling*>(dst),
                                  static_cast<const MvecRolling*>(src));
}
KvxResult identityAffine(void* m) {
  return kvx_qnl_Mvec6F32_setIdentity(static_cast<Mvec6F32*>(m));
}
KvxResult identityRolling(void* m) {
  return kvx_qnl_MvecRolling_setIdentity(static_cast<MvecRolling*>(m));
}
KvxResult shiftAffine(void* m, int32_t dx, int32_t dy) {
  return kvx_qnl_Mvec6F32_shift(static_cast<Mvec6F32*>(m), dx, dy);
}
KvxResult shiftRolling(void* m, int32_t dx, int32_t dy) {
  return kvx_qnl_MvecRolling_shift(static_cast<MvecRolling*>(m), dx, dy);
}
KvxResult transAffine(const void* m, int32_t* x2, int32_t* y2, int32_t x, int32_t y) {
  return kvx_qnl_Mvec6F32_trans(static_cast<const Mvec6F32*>(m), x2, y2, x, y);
}
KvxResult transRolling(const void* m, int32_t* x2, int32_t* y2, int32_t x, int32_t y) {
  return kvx_qnl_MvecRolling_trans(static_cast<const MvecRolling*>(m), x2, y2, x, y);
}
KvxResult originAffine(void* m, int32_t ox, int32_t oy) {
  return kvx_qnl_Mvec6F32_changeOrigin(static_cast<Mvec6F32*>(m), ox, oy);
}
KvxResult originRolling(void* m, int32_t ox, int32_t oy) {
  return kvx_qnl_MvecRolling_changeOrigin(static_cast<MvecRolling*>(m), ox, oy);
}
KvxResult scaleAffine(void* m, int32_t sx, int32_t sy) {
  return kvx_qnl_Mvec6F32_scale(static_cast<Mvec6F32*>(m), sx, sy);
}
KvxResult scaleRolling(void* m, int32_t sx, int32_t sy) {
  return kvx_qnl_MvecRolling_scale(static_cast<MvecRolling*>(m), sx, sy);
}

// Twelve entries, to match KVX_QNL_MVEC_OPERATION_SLOTS: if that count grows, the added slots are
// null until this row is extended too, and the dispatchers refuse them.
#define KVX_MVEC_ROW(affine, rolling)                                                        \
  {                                                                                          \
    affine, affine, affine, affine, affine, affine, affine, affine, affine, affine, rolling, \
        nullptr                                                                              \
  }

inline bool validSlot(int32_t slot) { return slot >= 0 && slot < KVX_QNL_MVEC_OPERATION_SLOTS; }

}  // namespace

// Rows are matched to members by position, so they must keep the order of MvecOperationTables.
// shift, changeOrigin and scale share one signature, and swapping those rows would still compile.
const MvecOperationTables kvx_qnl_MvecOperationTables = {
    KVX_MVEC_ROW(createAffine, createRolling), KVX_MVEC_ROW(destroyAffine, destroyRolling),
    KVX_MVEC_ROW(copyAffine, copyRolling),     KVX_MVEC_ROW(identityAffine, identityRolling),
    KVX_MVEC_ROW(shiftAffine, shiftRolling),   KVX_MVEC_ROW(transAffine, transRolling),
    KVX_MVEC_ROW(originAffine, originRolling), KVX_MVEC_ROW(scaleAffine, scaleRolling),
};

#undef KVX_MVEC_ROW

void* kvx_qnl_MvecOperationTables_create(int32_t slot, Env* heap) {
  // The range test has to come first, as it guards the index in the null test. Callers get the
  // same null for a refused slot as for an exhausted heap.
  if (!validSlot(slot) || kvx_qnl_MvecOperationTables.create[slot] == nullptr) return nullptr;
  return kvx_qnl_MvecOperationTables.create[slot](heap);
}

// Relies on a parameter named slot in the enclosing function and ends in a return, so it must be
// the last statement of the body.
#define KVX_MVEC_DISPATCH(table, ...)                                           \
  if (!validSlot(slot) || kvx_qnl_MvecOperationTables.table[slot] == nullptr) { \
    return KVX_QNL_ERROR_ARGUMENT;                                              \
  }                                                                             \
  return kvx_qnl_MvecOperationTables.table[slot](__VA_ARGS__)

// The success value depends on the model: slots 0 to 9 pass on the 1 of the affine destroy, slot
// 10 the heap's result.
KvxResult kvx_qnl_MvecOperationTables_destroy(int32_t slot, Env* heap, void* m) {
  KVX_MVEC_DISPATCH(destroy, heap, m);
}
KvxResult kvx_qnl_MvecOperationTables_copy(int32_t slot, void* dst, const void* src) {
  KVX_MVEC_DISPATCH(copy, dst, src);
}
KvxResult kvx_qnl_MvecOperationTables_setIdentity(int32_t slot, void* m) {
  KVX_MVEC_DISPATCH(setIdentity, m);
}
KvxResult kvx_qnl_MvecOperationTables_shift(int32_t slot, void* m, int32_t dx, int32_t dy) {
  KVX_MVEC_DISPATCH(shift, m, dx, dy);
}
// Rounding differs by model: a coordinate of 2.7 becomes 3 in slots 0 to 9, which round to
// nearest, and 2 in slot 10, which truncates.
KvxResult kvx_qnl_MvecOperationTables_trans(int32_t slot, const void* m, int32_t* x2, int32_t* y2,
                                            int32_t x, int32_t y) {
  KVX_MVEC_DISPATCH(trans, m, x2, y2, x, y);
}
KvxResult kvx_qnl_MvecOperationTables_changeOrigin(int32_t slot, void* m, int32_t ox, int32_t oy) {
  KVX_MVEC_DISPATCH(changeOrigin, m, ox, oy);
}
KvxResult kvx_qnl_MvecOperationTables_scale(int32_t slot, void* m, int32_t sx, int32_t sy) {
  KVX_MVEC_DISPATCH(scale, m, sx, sy);
}

#undef KVX_MVEC_DISPATCH

// MvecRolling: the distortion of a rolling-shutter frame, each row displaced by an amount
// quadratic in its row number: x' = x + a2 y^2 + a1 y + a0, y' = b2 y^2 + b1 y + b0. Its
// arithmetic is the library's soft double arithmetic, so results are the same bits everywhere.
//
// The motion-model operation tables: one table per operation, indexed by slot (the older
// detector's model type plus 3). Slots 0 to 9 hold the Mvec6F32 operation, slot 10 the
// MvecRolling one, slot 11 is empty. The records travel as untyped pointers; the checked
// dispatchers below refuse a slot outside 0..11 or an empty slot.
#ifndef KVX_QNL_MOTION_MVECROLLING_H
#define KVX_QNL_MOTION_MVECROLLING_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"

struct MvecRolling {
  double a2, a1, a0;
  double b2, b1, b0;
};

// One record from the heap, or null when it is exhausted. destroy frees m and returns the heap's
// result (0 for a null m).
KVX_API MvecRolling* kvx_qnl_create_MvecRolling(Env* heap);
KVX_API KvxResult kvx_qnl_destroy_MvecRolling(Env* heap, MvecRolling* m);

// None of these checks its pointers.
KVX_API KvxResult kvx_qnl_MvecRolling_copy(MvecRolling* dst, const MvecRolling* src);
KVX_API KvxResult kvx_qnl_MvecRolling_setIdentity(MvecRolling* m);  // b1 = 1, the rest 0
KVX_API KvxResult kvx_qnl_MvecRolling_setZero(MvecRolling* m);
// a0 += dx, b0 += dy (whole pixels).
KVX_API KvxResult kvx_qnl_MvecRolling_shift(MvecRolling* m, int32_t dx, int32_t dy);
// Maps an integer point; each result truncated toward zero.
KVX_API KvxResult kvx_qnl_MvecRolling_trans(const MvecRolling* m, int32_t* x2, int32_t* y2,
                                            int32_t x, int32_t y);
// Substitutes y + oy for y and moves the result row by -oy; ox plays no part.
KVX_API KvxResult kvx_qnl_MvecRolling_changeOrigin(MvecRolling* m, int32_t ox, int32_t oy);
// The same distortion for images scaled by the Q15 factors sx, sy; a zero factor is refused with
// KVX_QNL_ERROR_ARGUMENT and m is left unchanged.
KVX_API KvxResult kvx_qnl_MvecRolling_scale(MvecRolling* m, int32_t sx, int32_t sy);
// This model has no composition: always KVX_QNL_ERROR_UNSUPPORTED.
KVX_API KvxResult kvx_qnl_MvecRolling_mult(MvecRolling* out, const MvecRolling* A,
                                           const MvecRolling* B);

// ---- operation tables ------------------------------------------------------------------------
#define KVX_QNL_MVEC_OPERATION_SLOTS 12

typedef void* (*MvecCreateFn)(Env* heap);
typedef KvxResult (*MvecDestroyFn)(Env* heap, void* m);
typedef KvxResult (*MvecCopyFn)(void* dst, const void* src);
typedef KvxResult (*MvecSetIdentityFn)(void* m);
typedef KvxResult (*MvecShiftFn)(void* m, int32_t dx, int32_t dy);
typedef KvxResult (*MvecTransFn)(const void* m, int32_t* x2, int32_t* y2, int32_t x, int32_t y);
typedef KvxResult (*MvecChangeOriginFn)(void* m, int32_t ox, int32_t oy);
typedef KvxResult (*MvecScaleFn)(void* m, int32_t sx, int32_t sy);

struct MvecOperationTables {
  MvecCreateFn create[KVX_QNL_MVEC_OPERATION_SLOTS];
  MvecDestroyFn destroy[KVX_QNL_MVEC_OPERATION_SLOTS];
  MvecCopyFn copy[KVX_QNL_MVEC_OPERATION_SLOTS];
  MvecSetIdentityFn setIdentity[KVX_QNL_MVEC_OPERATION_SLOTS];
  MvecShiftFn shift[KVX_QNL_MVEC_OPERATION_SLOTS];
  MvecTransFn trans[KVX_QNL_MVEC_OPERATION_SLOTS];
  MvecChangeOriginFn changeOrigin[KVX_QNL_MVEC_OPERATION_SLOTS];
  MvecScaleFn scale[KVX_QNL_MVEC_OPERATION_SLOTS];
};

// The tables; each entry forwards to the operation of that name of its model.
KVX_API const MvecOperationTables kvx_qnl_MvecOperationTables;

// Checked dispatch by slot: create gives null and the others KVX_QNL_ERROR_ARGUMENT for a slot
// outside 0..11 or an empty slot; otherwise the operation's own result.
KVX_API void* kvx_qnl_MvecOperationTables_create(int32_t slot, Env* heap);
KVX_API KvxResult kvx_qnl_MvecOperationTables_destroy(int32_t slot, Env* heap, void* m);
KVX_API KvxResult kvx_qnl_MvecOperationTables_copy(int32_t slot, void* dst, const void* src);
KVX_API KvxResult kvx_qnl_MvecOperationTables_setIdentity(int32_t slot, void* m);
KVX_API KvxResult kvx_qnl_MvecOperationTables_shift(int32_t slot, void* m, int32_t dx, int32_t dy);
KVX_API KvxResult kvx_qnl_MvecOperationTables_trans(int32_t slot, const void* m, int32_t* x2,
                                                    int32_t* y2, int32_t x, int32_t y);
KVX_API KvxResult kvx_qnl_MvecOperationTables_changeOrigin(int32_t slot, void* m, int32_t ox,
                                                           int32_t oy);
KVX_API KvxResult kvx_qnl_MvecOperationTables_scale(int32_t slot, void* m, int32_t sx, int32_t sy);

#if defined(__arm__)
static_assert(sizeof(MvecRolling) == 48, "MvecRolling is six doubles");
#endif

#endif

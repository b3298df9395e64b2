// Mvec6F32: a 2-D affine motion in Q15 fixed point (1.0 = 32768). A point (x, y) maps to
// x' = a x + b y + c, y' = d x + e y + f; a, b, d, e are Q15 ratios, c and f translations in
// pixels x 32768. Products are 32-bit with fixed shift splits; values outside the range the splits
// allow (ratios below sqrt 2, translations of some thousands of pixels) wrap modulo 2^32.
// Compositions are A.B with B applied first; the result may be the same record as A or B, and
// every operation reads its inputs before it writes.
#ifndef KVX_QNL_MOTION_MVEC6F32_H
#define KVX_QNL_MOTION_MVEC6F32_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"

struct Mvec6F32 {
  int32_t a;
  int32_t b;
  int32_t c;
  int32_t d;
  int32_t e;
  int32_t f;
};

// One record from the heap, or null when it is exhausted. destroy frees it (null ignored) and
// returns 1.
KVX_API Mvec6F32* kvx_qnl_create_Mvec6F32(Env* heap);
KVX_API KvxResult kvx_qnl_destroy_Mvec6F32(Env* heap, Mvec6F32* m);

// None of these checks its pointers.
KVX_API KvxResult kvx_qnl_Mvec6F32_copy(Mvec6F32* dst, const Mvec6F32* src);
KVX_API KvxResult kvx_qnl_Mvec6F32_setIdentity(Mvec6F32* m);
KVX_API KvxResult kvx_qnl_Mvec6F32_setZero(Mvec6F32* m);
// Adds whole pixels to the translation.
KVX_API KvxResult kvx_qnl_Mvec6F32_shift(Mvec6F32* m, int32_t dx, int32_t dy);
// Maps an integer point, rounding the Q15 result to the nearest pixel (halves upward).
KVX_API KvxResult kvx_qnl_Mvec6F32_trans(const Mvec6F32* m, int32_t* x2, int32_t* y2, int32_t x,
                                         int32_t y);
// The same motion about the origin (ox, oy): T'(p) = T(p + o) - o.
KVX_API KvxResult kvx_qnl_Mvec6F32_changeOrigin(Mvec6F32* m, int32_t ox, int32_t oy);
// The same motion for images scaled by the Q15 factors sx, sy; a zero factor is refused with
// KVX_QNL_ERROR_ARGUMENT and m is left unchanged.
KVX_API KvxResult kvx_qnl_Mvec6F32_scale(Mvec6F32* m, int32_t sx, int32_t sy);

// out = A.B. mult splits every product (5, 5, 5); mult2 keeps the ratios at full width and splits
// the translations (10, 5); mult3 splits the translations (5, 5, 10). A null pointer gives
// KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Mvec6F32_mult(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B);
KVX_API KvxResult kvx_qnl_Mvec6F32_mult2(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B);
KVX_API KvxResult kvx_qnl_Mvec6F32_mult3(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B);
// out = A.B in soft double arithmetic; pointers not checked.
KVX_API KvxResult kvx_qnl_Mvec6F32_multDouble(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B);

// out = M^-1, in integers (inv: translation rounded to whole pixels) or in soft doubles (inv2).
// A singular M gives KVX_QNL_ERROR_FAILED and out is not written; a null pointer gives
// KVX_QNL_ERROR_ARGUMENT. inv2 takes M as singular also when its determinant lies within what
// the Q15 rounding of its ratios can change it by (|det| <= (|a| + |b| + |d| + |e|) / 65536),
// and when a value of the inverse falls outside the Q15 range (its magnitude 65536 or more),
// instead of wrapping it.
KVX_API KvxResult kvx_qnl_Mvec6F32_inv(Mvec6F32* out, const Mvec6F32* M);
KVX_API KvxResult kvx_qnl_Mvec6F32_inv2(Mvec6F32* out, const Mvec6F32* M);
// out = A.B^-1 with B inverted as by inv; KVX_QNL_ERROR_FAILED when B is singular (out not
// written).
KVX_API KvxResult kvx_qnl_Mvec6F32_div(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B);

#if defined(__arm__)
static_assert(sizeof(Mvec6F32) == 24, "Mvec6F32 is six words");
#endif

#endif

/*
 * Applies, composes, inverts and rescales affine maps x' = a x + b y + c, y' = d x + e y + f held
 * in Q15, where 32768 is 1.0. Point coordinates are whole numbers, so a ratio times a coordinate
 * is already Q15, while a product of two Q15 values must lose 15 bits; the integer compositions
 * differ in where they drop them. Compositions and inverses are built in locals, so the output may
 * be one of the inputs, and it is unchanged on an error return.
 */
#include "motion/mvec6f32.h"

#include "motion/fixedpoint.h"
#include "motion/softops.h"

using kvx_q15::add;
using kvx_q15::asr;
using kvx_q15::mul;
using kvx_q15::neg;
using kvx_q15::shl;
using kvx_q15::sub;

namespace {

constexpr int32_t kOne = 32768;

// Product of two Q15 values with both factors and the product shifted by 5.
inline int32_t prod555(int32_t p, int32_t q) { return asr(mul(asr(p, 5), asr(q, 5)), 5); }

// Q15 row-by-column product of two ratios, the sum of the 32-bit products shifted once.
inline int32_t dot15(int32_t p0, int32_t q0, int32_t p1, int32_t q1) {
  // Both products are Q30 when added, so the bits below Q15 are dropped once for the sum and not
  // once for each product.
  return asr(add(mul(p0, q0), mul(p1, q1)), 15);
}

// The ratios of A.B at full width, shared by mult2, mult3 and div.
void multiplyRatios(Mvec6F32* out, const Mvec6F32& A, const Mvec6F32& B) {
  out->a = dot15(A.a, B.a, A.b, B.d);
  out->b = dot15(A.a, B.b, A.b, B.e);
  out->d = dot15(A.d, B.a, A.e, B.d);
  out->e = dot15(A.d, B.b, A.e, B.e);
}

// Integer inverse: the determinant in Q21, its reciprocal in Q9, the translation rounded to whole
// pixels. false for a zero determinant.
bool invertInteger(Mvec6F32* out, const Mvec6F32& M) {
  // Q12 times Q12, and the Q30 product shifted by 6, are both Q24; the last shift gives Q21. For
  // the identity det is 2^21, r is 2^30 / 2^21 = 512, which is 1.0 in Q9, and I.a comes back as
  // 32768.
  const int32_t det =
      asr(sub(mul(asr(add(M.e, 4), 3), asr(add(M.a, 4), 3)), asr(add(mul(M.d, M.b), 32), 6)), 3);
  if (det == 0) return false;
  const int32_t r = 0x40000000 / det;  // dividend positive: no overflowing quotient
  // Half a pixel is added before the shift, so a translation of 1.5 pixels (49152) counts as 2.
  const int32_t tx = asr(add(M.c, 16384), 15);
  const int32_t ty = asr(add(M.f, 16384), 15);
  Mvec6F32 I;
  I.a = asr(add(mul(r, M.e), 256), 9);
  I.b = neg(asr(add(mul(r, M.b), 256), 9));
  I.d = neg(asr(add(mul(r, M.d), 256), 9));
  I.e = asr(add(mul(r, M.a), 256), 9);
  // The inverted ratios must be ready here. Multiplied by whole pixels they stay in Q15, so no
  // shift follows.
  I.c = neg(add(mul(I.a, tx), mul(I.b, ty)));
  I.f = neg(add(mul(I.d, tx), mul(I.e, ty)));
  *out = I;
  return true;
}

}  // namespace

// The fields are not set here, so the caller has to fill them before use.
Mvec6F32* kvx_qnl_create_Mvec6F32(Env* heap) {
  return static_cast<Mvec6F32*>(kvx_qnl_Heap2_malloc(heap, sizeof(Mvec6F32)));
}

KvxResult kvx_qnl_destroy_Mvec6F32(Env* heap, Mvec6F32* m) {
  if (m != nullptr) kvx_qnl_Heap2_free(heap, m);
  return 1;
}

KvxResult kvx_qnl_Mvec6F32_copy(Mvec6F32* dst, const Mvec6F32* src) {
  *dst = *src;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_setIdentity(Mvec6F32* m) {
  *m = Mvec6F32{kOne, 0, 0, 0, kOne, 0};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_setZero(Mvec6F32* m) {
  *m = Mvec6F32{0, 0, 0, 0, 0, 0};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_shift(Mvec6F32* m, int32_t dx, int32_t dy) {
  m->c = add(m->c, shl(dx, 15));
  m->f = add(m->f, shl(dy, 15));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_trans(const Mvec6F32* m, int32_t* x2, int32_t* y2, int32_t x,
                                 int32_t y) {
  // Adding half a unit before the shift rounds to the nearest pixel, halves upward: with a =
  // 32768, b = 0, c = 16384 and x = 10 the sum is 360448 and u is 11.
  const int32_t u = asr(add(add(add(mul(m->a, x), mul(m->b, y)), m->c), 16384), 15);
  const int32_t v = asr(add(add(add(mul(m->d, x), mul(m->e, y)), m->f), 16384), 15);
  *x2 = u;
  *y2 = v;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_changeOrigin(Mvec6F32* m, int32_t ox, int32_t oy) {
  // Coordinates are now counted from (ox, oy), so the new map takes p to M(p + o) - o. The ratios
  // do not change, and an identity stays one.
  m->c = add(add(sub(m->c, shl(ox, 15)), mul(m->a, ox)), mul(m->b, oy));
  m->f = add(add(sub(m->f, shl(oy, 15)), mul(m->d, ox)), mul(m->e, oy));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_scale(Mvec6F32* m, int32_t sx, int32_t sy) {
  if (sx == 0 || sy == 0) return KVX_QNL_ERROR_ARGUMENT;  // the ratios divide by both factors
  // The factors are Q15 and cancel out in a and e. Their quotient is formed in Q8: sx = 65536 and
  // sy = 32768 give 512, so b doubles. For the translation, c and sx shed 8 and 7 bits before the
  // product, which is then Q15.
  m->b = asr(mul(kvx_q15::div(shl(sx, 8), sy), m->b), 8);
  m->d = asr(mul(kvx_q15::div(shl(sy, 8), sx), m->d), 8);
  m->c = mul(asr(m->c, 8), asr(sx, 7));
  m->f = mul(asr(m->f, 8), asr(sy, 7));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_mult(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B) {
  if (out == nullptr || A == nullptr || B == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec6F32 r;
  // The result applies B first, then A. In prod555 a factor of 32768 becomes 1024, and 1024 * 1024
  // shifted by 5 is 32768 again.
  r.a = add(prod555(B->a, A->a), prod555(B->d, A->b));
  r.b = add(prod555(B->b, A->a), prod555(B->e, A->b));
  r.d = add(prod555(A->d, B->a), prod555(A->e, B->d));
  r.e = add(prod555(A->d, B->b), prod555(A->e, B->e));
  r.c = add(add(A->c, prod555(A->a, B->c)), prod555(B->f, A->b));
  r.f = add(add(A->f, prod555(B->c, A->d)), prod555(A->e, B->f));
  *out = r;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_mult2(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B) {
  if (out == nullptr || A == nullptr || B == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec6F32 r;
  multiplyRatios(&r, *A, *B);
  // Each term loses 15 bits in all, ten of them from B's translation before the product, which
  // leaves it in steps of 1/32 pixel.
  r.c = add(add(A->c, mul(asr(B->c, 10), asr(A->a, 5))), asr(mul(asr(B->f, 10), A->b), 5));
  r.f = add(add(A->f, asr(mul(asr(B->c, 10), A->d), 5)), mul(asr(A->e, 5), asr(B->f, 10)));
  *out = r;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_mult3(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B) {
  if (out == nullptr || A == nullptr || B == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec6F32 r;
  multiplyRatios(&r, *A, *B);
  // B->c keeps ten fraction bits in its product and B->f all fifteen, so less of the translation
  // is lost than in mult2.
  r.c = add(A->c, asr(add(mul(asr(B->c, 5), asr(A->a, 5)), asr(mul(B->f, A->b), 10)), 5));
  r.f = add(A->f, asr(add(mul(asr(B->f, 5), asr(A->e, 5)), asr(mul(A->d, B->c), 10)), 5));
  *out = r;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_multDouble(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B) {
  const double aa = kvx_qnl_F32ToDouble(A->a), ab = kvx_qnl_F32ToDouble(A->b);
  const double ad = kvx_qnl_F32ToDouble(A->d), ae = kvx_qnl_F32ToDouble(A->e);
  const double ba = kvx_qnl_F32ToDouble(B->a), bb = kvx_qnl_F32ToDouble(B->b);
  const double bc = kvx_qnl_F32ToDouble(B->c), bd = kvx_qnl_F32ToDouble(B->d);
  const double be = kvx_qnl_F32ToDouble(B->e), bf = kvx_qnl_F32ToDouble(B->f);
  auto dot = [](double p0, double q0, double p1, double q1) {
    return kvx_qnl_DoubleToF32(
        kvx_qnl_Double_add(kvx_qnl_Double_mul(p0, q0), kvx_qnl_Double_mul(p1, q1)));
  };
  Mvec6F32 r;
  r.a = dot(aa, ba, ab, bd);
  r.b = dot(aa, bb, ab, be);
  r.d = dot(ad, ba, ae, bd);
  r.e = dot(ad, bb, ae, be);
  // A->c is already Q15 and is added as an integer, so it does not pass through double.
  r.c = add(dot(aa, bc, ab, bf), A->c);
  r.f = add(dot(ad, bc, ae, bf), A->f);
  *out = r;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_inv(Mvec6F32* out, const Mvec6F32* M) {
  if (out == nullptr || M == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return invertInteger(out, *M) ? KVX_QNL_OK : KVX_QNL_ERROR_FAILED;
}

KvxResult kvx_qnl_Mvec6F32_inv2(Mvec6F32* out, const Mvec6F32* M) {
  if (out == nullptr || M == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double a = kvx_qnl_F32ToDouble(M->a), b = kvx_qnl_F32ToDouble(M->b);
  const double c = kvx_qnl_F32ToDouble(M->c), d = kvx_qnl_F32ToDouble(M->d);
  const double e = kvx_qnl_F32ToDouble(M->e), f = kvx_qnl_F32ToDouble(M->f);
  const double det = kvx_qnl_Double_sub(kvx_qnl_Double_mul(a, e), kvx_qnl_Double_mul(b, d));
  // Near-singular: a determinant no larger than the change half a Q15 unit on each ratio can make
  // (the scaling by 2^-16 is exact). A zero determinant, also the -0 of two zero products, is so.
  const double bound = kvx_qnl_Double_mul(
      kvx_qnl_Double_add(kvx_qnl_Double_add(kvx_soft::abs(a), kvx_soft::abs(b)),
                         kvx_qnl_Double_add(kvx_soft::abs(d), kvx_soft::abs(e))),
      1.0 / 65536.0);
  // The division below depends on this test. For the identity the bound is 2 / 65536 and det is 1;
  // for a zero matrix both are 0, and the strict comparison refuses it.
  if (!kvx_soft::less(bound, kvx_soft::abs(det))) return KVX_QNL_ERROR_FAILED;
  const double r = kvx_qnl_Double_div(1.0, det);
  const double ia = kvx_qnl_Double_mul(e, r);
  const double ib = kvx_qnl_Double_mul(kvx_soft::neg(b), r);
  const double id = kvx_qnl_Double_mul(kvx_soft::neg(d), r);
  const double ie = kvx_qnl_Double_mul(a, r);
  const double ic =
      kvx_soft::neg(kvx_qnl_Double_add(kvx_qnl_Double_mul(ia, c), kvx_qnl_Double_mul(ib, f)));
  const double jf =
      kvx_soft::neg(kvx_qnl_Double_add(kvx_qnl_Double_mul(id, c), kvx_qnl_Double_mul(ie, f)));
  // An inverse that Q15 cannot hold is refused, not wrapped.
  const double inverse[6] = {ia, ib, ic, id, ie, jf};
  // An int32 in Q15 spans -65536 to just under 65536, hence the limits. All six values are tested
  // before out is written.
  for (double v : inverse)
    if (!(kvx_soft::less(-65536.0, v) && kvx_soft::less(v, 65536.0))) return KVX_QNL_ERROR_FAILED;
  *out = Mvec6F32{kvx_qnl_DoubleToF32(ia), kvx_qnl_DoubleToF32(ib), kvx_qnl_DoubleToF32(ic),
                  kvx_qnl_DoubleToF32(id), kvx_qnl_DoubleToF32(ie), kvx_qnl_DoubleToF32(jf)};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec6F32_div(Mvec6F32* out, const Mvec6F32* A, const Mvec6F32* B) {
  if (out == nullptr || A == nullptr || B == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec6F32 I;
  if (!invertInteger(&I, *B)) return KVX_QNL_ERROR_FAILED;
  const int32_t ic = asr(I.c, 10);
  const int32_t jf = asr(I.f, 10);
  Mvec6F32 r;
  multiplyRatios(&r, *A, I);
  r.c = add(add(A->c, mul(ic, asr(A->a, 5))), asr(mul(jf, A->b), 5));
  r.f = add(add(A->f, mul(asr(A->e, 5), jf)), asr(mul(ic, A->d), 5));
  *out = r;
  return KVX_QNL_OK;
}

/*
 * Holds one motion between two images as an affine map, a homography or a unit quaternion, and
 * lets callers invert, chain, rescale and apply it without knowing which. Init reads the model
 * code and fills the record's function slots; the small wrappers behind the slots pick the
 * matching payload and call the arithmetic for it. Affine values are Q15 integers, while
 * homographies and quaternions are doubles in pixels or ray space. With lens callbacks installed,
 * a point goes to a ray, through the 3D slot and back to the image; otherwise the plain mapping is
 * used. Scale changes and origin shifts all run through one dispatcher that copies the record and
 * then edits the payload in place. A record must be initialised first, and its payload set before
 * it is used.
 */
#include "detect/detmvec.h"

#include <string.h>

#include "base/intmath.h"
#include "base/rawdouble.h"
#include "motion/fixedpoint.h"

namespace {

using kvx_q15::add64;
using kvx_q15::mul64;
using kvx_q15::sub64;

// 1.0 in Q15, the format of the affine coefficients, the translations and the F32 coordinates. An
// int32 in this format spans -65536 to just under 65536 pixels.
constexpr int32_t kOne = 32768;

// An int64 truncated to 32 bits (two's complement).
inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
// Arithmetic shift right of a 64-bit value.
// a * 2^n modulo 2^64.
inline int64_t shl64(int64_t v, int n) {
  // The shift is done unsigned because left-shifting a negative signed value is not defined in
  // every C++ standard; the bits that leave the top are dropped.
  return static_cast<int64_t>(static_cast<uint64_t>(v) << n);
}
// Quotient truncated toward zero; d != 0 (INT64_MIN / -1 wraps).
inline int64_t div64(int64_t a, int64_t d) {
  // The quotient of INT64_MIN and -1 does not fit in int64, so division by -1 becomes an unsigned
  // negation, which is defined for every input.
  return d == -1 ? static_cast<int64_t>(0u - static_cast<uint64_t>(a)) : a / d;
}

// A double truncated toward zero, saturated to int32; NaN gives 0.
inline int32_t truncToInt32(double v) {
  // Only NaN differs from itself. The tests must come before the cast, since converting a NaN or
  // an out-of-range double to int32 is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The model codes fall into three payload kinds: these four are affine, 8 and 18 are homographies,
// and 3 is the quaternion. Init refuses every other code, so later functions may treat "neither
// affine nor real" as the quaternion. Code 2 has a payload here but no entry in
// KVX_DETLSM_MODEL_ENTRIES.
bool isAffineCode(int32_t dof) { return dof == 2 || dof == 6 || dof == 14 || dof == 24; }
bool isRealCode(int32_t dof) { return dof == 8 || dof == 18; }

Mvec6F32 affine(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return Mvec6F32{a, b, c, d, e, f};
}

// Builds a map with last row 0 0 1, so the scale and origin maps made with it have no perspective
// part. The trailing three zeros are the angles.
Mvec8Real real(double h00, double h01, double h02, double h10, double h11, double h12) {
  return Mvec8Real{h00, h01, h02, h10, h11, h12, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
}

// dst = A.src.B for the detector's affine product.
KvxResult conjugate6(Mvec6F32* dst, const Mvec6F32& A, const Mvec6F32* src, const Mvec6F32& B) {
  // The product src.B goes into a temporary, so dst may be the same object as src; the in-place
  // scale operations depend on this. Read as a mapping, a point passes through B first, then src,
  // then A.
  Mvec6F32 t;
  KvxResult r = kvx_qnl_MvecDetectMulti2_Mvec6F32_mult(&t, src, &B);
  r |= kvx_qnl_MvecDetectMulti2_Mvec6F32_mult(dst, &A, &t);
  return r;
}

KvxResult conjugate8(Mvec8Real* dst, const Mvec8Real& A, const Mvec8Real* src, const Mvec8Real& B) {
  Mvec8Real t;
  KvxResult r = kvx_qnl_Mvec8Real_mult(&t, src, &B);
  r |= kvx_qnl_Mvec8Real_mult(dst, &A, &t);
  return r;
}

// Slot operations on the whole record.
KvxResult affineSetIdentity(MvecDetectMulti2_Mvec* m) {
  return kvx_qnl_Mvec6F32_setIdentity(&m->payload.affine);
}
KvxResult affineInv(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* src) {
  return kvx_qnl_MvecDetectMulti2_Mvec6F32_inv(&dst->payload.affine, &src->payload.affine);
}
KvxResult affineMult(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* A,
                     const MvecDetectMulti2_Mvec* B) {
  return kvx_qnl_MvecDetectMulti2_Mvec6F32_mult(&dst->payload.affine, &A->payload.affine,
                                                &B->payload.affine);
}
KvxResult affineTrans(const MvecDetectMulti2_Mvec* m, int32_t* x2, int32_t* y2, int32_t x,
                      int32_t y) {
  return kvx_qnl_Mvec6F32_trans(&m->payload.affine, x2, y2, x, y);
}
KvxResult affineTransF32(const MvecDetectMulti2_Mvec* m, int32_t* x2, int32_t* y2, int32_t x,
                         int32_t y) {
  return kvx_qnl_MvecDetectMulti2_Mvec6F32_transF32(&m->payload.affine, x2, y2, x, y);
}

KvxResult realSetIdentity(MvecDetectMulti2_Mvec* m) {
  return kvx_qnl_Mvec8Real_setIdentity(&m->payload.homography);
}
KvxResult realInv(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* src) {
  return kvx_qnl_Mvec8Real_inv(&dst->payload.homography, &src->payload.homography);
}
KvxResult realMult(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* A,
                   const MvecDetectMulti2_Mvec* B) {
  return kvx_qnl_Mvec8Real_mult(&dst->payload.homography, &A->payload.homography,
                                &B->payload.homography);
}
KvxResult realTrans(const MvecDetectMulti2_Mvec* m, int32_t* x2, int32_t* y2, int32_t x,
                    int32_t y) {
  return kvx_qnl_Mvec8Real_trans2D(&m->payload.homography, x2, y2, x, y);
}
KvxResult realTransF32(const MvecDetectMulti2_Mvec* m, int32_t* x2, int32_t* y2, int32_t x,
                       int32_t y) {
  return kvx_qnl_Mvec8Real_trans2DF32(&m->payload.homography, x2, y2, x, y);
}

KvxResult quatSetIdentity(MvecDetectMulti2_Mvec* m) {
  return kvx_qnl_MvecDetectMulti2_Quat_setIdentity(&m->payload.quat);
}
KvxResult quatInv(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* src) {
  return kvx_qnl_MvecDetectMulti2_Quat_inv(&dst->payload.quat, &src->payload.quat);
}
KvxResult quatMult(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* A,
                   const MvecDetectMulti2_Mvec* B) {
  return kvx_qnl_MvecDetectMulti2_Quat_mult(&dst->payload.quat, &A->payload.quat,
                                            &B->payload.quat);
}
KvxResult quatTrans(const MvecDetectMulti2_Mvec* m, int32_t* x2, int32_t* y2, int32_t x,
                    int32_t y) {
  return kvx_qnl_MvecDetectMulti2_Quat_trans(&m->payload.quat, x2, y2, x, y);
}
KvxResult quatTransF32(const MvecDetectMulti2_Mvec* m, int32_t* x2, int32_t* y2, int32_t x,
                       int32_t y) {
  return kvx_qnl_MvecDetectMulti2_Quat_transF32(&m->payload.quat, x2, y2, x, y);
}
KvxResult quatTrans3DF32(const MvecDetectMulti2_Mvec* m, int32_t* X2, int32_t* Y2, int32_t* Z2,
                         int32_t X, int32_t Y, int32_t Z) {
  return kvx_qnl_MvecDetectMulti2_Quat_trans3DF32(&m->payload.quat, X2, Y2, Z2, X, Y, Z);
}

// Chooses the point mappings for a record without lens callbacks. It reads m->dof, so the code
// must be stored before the call. For the quaternion the chosen functions refuse, because a
// rotation needs a lens to act on image points.
void selectPlain(MvecDetectMulti2_Mvec* m) {
  if (isAffineCode(m->dof)) {
    m->trans = affineTrans;
    m->transF32 = affineTransF32;
  } else if (isRealCode(m->dof)) {
    m->trans = realTrans;
    m->transF32 = realTransF32;
  } else {
    m->trans = quatTrans;
    m->transF32 = quatTransF32;
  }
}

// Rebuilds the rotation matrix from the (unit) quaternion.
void quatRebuild(MvecDetectMulti2_Quat* q) {
  // The formulas hold for a unit quaternion only, which is why writes go through quatStore or the
  // identity. For z = w = 0.7071 and x = y = 0 they give h00 = 0, h01 = -1, h10 = 1 and h11 = 0, a
  // quarter turn that carries the x axis onto the y axis.
  const double x = q->q[0], y = q->q[1], z = q->q[2], w = q->q[3];
  Mvec8Real& R = q->R;
  R.h00 = 1.0 - 2.0 * (y * y + z * z);
  R.h01 = 2.0 * (x * y - z * w);
  R.h02 = 2.0 * (x * z + y * w);
  R.h10 = 2.0 * (x * y + z * w);
  R.h11 = 1.0 - 2.0 * (x * x + z * z);
  R.h12 = 2.0 * (y * z - x * w);
  R.h20 = 2.0 * (x * z - y * w);
  R.h21 = 2.0 * (y * z + x * w);
  R.h22 = 1.0 - 2.0 * (x * x + y * y);
  R.angle0 = R.angle1 = R.angle2 = 0.0;
}

// Normalises four components into q and rebuilds the matrix; a zero or non-finite norm gives the
// identity and KVX_QNL_ERROR_ARGUMENT.
KvxResult quatStore(MvecDetectMulti2_Quat* q, double x, double y, double z, double w) {
  const double n2 = x * x + y * y + z * z + w * w;
  // Both tests are negated so that a NaN norm, for which every comparison is false, is caught as
  // well; the upper bound catches infinity. The components arrive by value, so q may be the object
  // they were read from.
  if (!(n2 > 0.0) || !(n2 < 1e300)) {
    kvx_qnl_MvecDetectMulti2_Quat_setIdentity(q);
    return KVX_QNL_ERROR_ARGUMENT;
  }
  const double n = kvx_qnl_RawDouble_sqrt(n2);
  q->q[0] = x / n;
  q->q[1] = y / n;
  q->q[2] = z / n;
  q->q[3] = w / n;
  quatRebuild(q);
  return KVX_QNL_OK;
}

// For a rotation matrix the argument is four times a squared quaternion component, so the result
// is that component's magnitude. Rounding can push a zero slightly below zero, and clamping keeps
// the square root from giving NaN.
inline double halfRoot(double v) { return v > 0.0 ? 0.5 * kvx_qnl_RawDouble_sqrt(v) : 0.0; }

}  // namespace

// ---- affine payload ----

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_transF32(const Mvec6F32* m, int32_t* x2, int32_t* y2,
                                                     int32_t x, int32_t y) {
  if (m == nullptr || x2 == nullptr || y2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Q15 times Q15 gives Q30, and the shift by 15 returns to Q15 before the translation, already
  // Q15, is added. With a = 65536 (2.0), b = 0, c = 49152 (1.5) and x = 32768 (1.0), the result is
  // 65536 + 49152 = 114688, or 3.5 pixels.
  const int64_t X = add64(mul64(m->a, x), mul64(m->b, y));
  const int64_t Y = add64(mul64(m->d, x), mul64(m->e, y));
  *x2 = kvx_q15::add(low32(kvx_floorShift64(X, 15)), m->c);
  *y2 = kvx_q15::add(low32(kvx_floorShift64(Y, 15)), m->f);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_mult(Mvec6F32* dst, const Mvec6F32* A,
                                                 const Mvec6F32* B) {
  if (dst == nullptr || A == nullptr || B == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Both operands are copied, so dst may be A or B. The result applies B first and then A: B's
  // translation passes through A's 2x2 part and A's own translation is added afterwards.
  const Mvec6F32 a = *A, b = *B;
  Mvec6F32 o;
  o.a = low32(kvx_floorShift64(add64(mul64(a.a, b.a), mul64(a.b, b.d)), 15));
  o.b = low32(kvx_floorShift64(add64(mul64(a.a, b.b), mul64(a.b, b.e)), 15));
  o.c = kvx_q15::add(low32(kvx_floorShift64(add64(mul64(a.a, b.c), mul64(a.b, b.f)), 15)), a.c);
  o.d = low32(kvx_floorShift64(add64(mul64(a.d, b.a), mul64(a.e, b.d)), 15));
  o.e = low32(kvx_floorShift64(add64(mul64(a.d, b.b), mul64(a.e, b.e)), 15));
  o.f = kvx_q15::add(low32(kvx_floorShift64(add64(mul64(a.d, b.c), mul64(a.e, b.f)), 15)), a.f);
  *dst = o;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_inv(Mvec6F32* dst, const Mvec6F32* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const Mvec6F32 s = *src;
  // The determinant is a Q30 value held in 64 bits. Only an exact zero counts as singular; dst
  // then becomes the identity and the error tells the caller that it is no inverse.
  const int64_t det = sub64(mul64(s.a, s.e), mul64(s.b, s.d));
  if (det == 0) {
    kvx_qnl_Mvec6F32_setIdentity(dst);
    return KVX_QNL_ERROR_ARGUMENT;
  }
  Mvec6F32 o;
  // A Q15 entry shifted by 30 and divided by the Q30 determinant is Q15 again, and the shifted
  // value stays within 2^61. For a = e = 65536 and b = d = 0 the determinant is 2^32, and the new
  // a is 2^46 / 2^32 = 16384, or 0.5.
  o.a = low32(div64(shl64(s.e, 30), det));
  o.b = low32(-div64(shl64(s.b, 30), det));
  o.d = low32(-div64(shl64(s.d, 30), det));
  o.e = low32(div64(shl64(s.a, 30), det));
  // The translation is the negated inverse applied to (c, f). Its products are already Q30, so a
  // shift by 15 is enough. Continuing the example with c = 49152, the result is -24576, or -0.75,
  // which is the inverse map that upscale uses.
  o.c = low32(div64(shl64(sub64(mul64(s.b, s.f), mul64(s.c, s.e)), 15), det));
  o.f = low32(-div64(shl64(sub64(mul64(s.a, s.f), mul64(s.c, s.d)), 15), det));
  *dst = o;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_changeOrigin(Mvec6F32* dst, const Mvec6F32* src,
                                                         int32_t ox, int32_t oy) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The new coordinates count from (ox, oy), in Q15 for this payload: add the origin, move the
  // point, subtract the origin. A pure translation is unchanged, while a doubling about 0 seen
  // from ox = 10 pixels gets c = 20 - 10 = 10 pixels.
  return conjugate6(dst, affine(kOne, 0, kvx_q15::neg(ox), 0, kOne, kvx_q15::neg(oy)), src,
                    affine(kOne, 0, ox, 0, kOne, oy));
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_upscale(Mvec6F32* dst, const Mvec6F32* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Moves a motion to the next finer level, where x_fine = 2.x + 1.5 and x_coarse = 0.5.x - 0.75
  // undo each other. The linear part survives and a pure translation doubles: c = 32768 becomes
  // 8192 after the right-hand product, then 16384 + 49152 = 65536.
  return conjugate6(dst, affine(65536, 0, 49152, 0, 65536, 49152), src,
                    affine(16384, 0, -24576, 0, 16384, -24576));
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_setBase(Mvec6F32* dst, const Mvec6F32* src,
                                                    int32_t level) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *dst = *src;
  KvxResult r = KVX_QNL_OK;
  // Each pass works in place on the previous result, so a pure translation grows by 2^level: 1
  // pixel at level 2 becomes 4. A level of zero or less leaves a plain copy.
  for (int32_t i = 0; i < level; ++i) r |= kvx_qnl_MvecDetectMulti2_Mvec6F32_upscale(dst, dst);
  return r;
}

namespace {

// Input-to-detector (R) and detector-to-input (L) maps of a shrink ratio r and window offset o.
void scaleMaps6(int32_t r, int32_t ox, int32_t oy, Mvec6F32* R, Mvec6F32* L) {
  // Pixel centres sit at whole coordinates, so shrinking by r maps x to (x + 0.5 - ox) / r - 0.5;
  // rc is the part of that without the offset. For r = 2 it is 8192 - 16384 = -8192, or -0.25. The
  // divisions need r >= 1, which the callers check.
  const int32_t rc = 16384 / r - 16384;
  *R = affine(kOne / r, 0, rc - static_cast<int32_t>(shl64(ox, 15) / r), 0, kOne / r,
              rc - static_cast<int32_t>(shl64(oy, 15) / r));
  // The reverse direction, r.x + ox + 0.5.r - 0.5. For r = 4, lc is (16384 - 4096) * 4 = 49152, or
  // 1.5; with ox = 10, detector pixel 0 lands at 11.5, the middle of input pixels 10 to 13.
  const int32_t lc = kvx_q15::mul(16384 - 16384 / r, r);
  *L = affine(kvx_q15::shl(r, 15), 0, kvx_q15::add(lc, kvx_q15::shl(ox, 15)), 0,
              kvx_q15::shl(r, 15), kvx_q15::add(lc, kvx_q15::shl(oy, 15)));
}

// The same two maps as scaleMaps6, in pixels and in floating point, so a ratio such as 3 does not
// go through integer division.
void scaleMaps8(int32_t r, int32_t ox, int32_t oy, Mvec8Real* R, Mvec8Real* L) {
  const double rr = r;
  *R = real(1.0 / rr, 0.0, 0.5 / rr - 0.5 - ox / rr, 0.0, 1.0 / rr, 0.5 / rr - 0.5 - oy / rr);
  *L = real(rr, 0.0, ox + 0.5 * rr - 0.5, 0.0, rr, oy + 0.5 * rr - 0.5);
}

}  // namespace

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_output(Mvec6F32* dst, const Mvec6F32* src, int32_t r,
                                                   int32_t ox, int32_t oy) {
  if (dst == nullptr || src == nullptr || r < 1) return KVX_QNL_ERROR_ARGUMENT;
  Mvec6F32 R, L;
  scaleMaps6(r, ox, oy, &R, &L);
  // Expresses a detector motion in input pixels: an input point is taken to the detector by R,
  // moved, and taken back by L. For r = 2 and no offset, a detector translation of 1 pixel comes
  // out as 2.
  return conjugate6(dst, L, src, R);
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_input(Mvec6F32* dst, const Mvec6F32* src, int32_t r,
                                                  int32_t ox, int32_t oy) {
  if (dst == nullptr || src == nullptr || r < 1) return KVX_QNL_ERROR_ARGUMENT;
  Mvec6F32 R, L;
  scaleMaps6(r, ox, oy, &R, &L);
  // The maps change places compared with output, so a motion given in input pixels becomes one in
  // detector pixels, and a pure translation is divided by r.
  return conjugate6(dst, R, src, L);
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_shiftF32(Mvec6F32* dst, const Mvec6F32* src,
                                                     int32_t dx, int32_t dy) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *dst = *src;
  // The offset is added after the motion, as if a translation were multiplied on the left, so the
  // linear part does not act on dx and dy.
  dst->c = kvx_q15::add(dst->c, dx);
  dst->f = kvx_q15::add(dst->f, dy);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_toMvec8Real(Mvec8Real* dst, const Mvec6F32* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const Mvec6F32 s = *src;
  const double k = 1.0 / 32768.0;
  // Setting the identity first supplies the last row; the six assignments then replace the upper
  // two rows, converted from Q15.
  KvxResult r = kvx_qnl_Mvec8Real_setIdentity(dst);
  dst->h00 = s.a * k;
  dst->h01 = s.b * k;
  dst->h02 = s.c * k;
  dst->h10 = s.d * k;
  dst->h11 = s.e * k;
  dst->h12 = s.f * k;
  return r;
}

// ---- projective payload ----

KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_changeOrigin(Mvec8Real* dst, const Mvec8Real* src,
                                                          double ox, double oy) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Read before the product, because dst may be the same object as src and would be overwritten by
  // then.
  const double a0 = src->angle0, a1 = src->angle1, a2 = src->angle2;
  KvxResult r = conjugate8(dst, real(1.0, 0.0, -ox, 0.0, 1.0, -oy), src,
                           real(1.0, 0.0, ox, 0.0, 1.0, oy));
  // Moving the origin keeps the rotation the angles describe.
  dst->angle0 = a0;
  dst->angle1 = a1;
  dst->angle2 = a2;
  return r;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_upscale(Mvec8Real* dst, const Mvec8Real* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The same level maps as the affine version, written as doubles: 2.x + 1.5 on the left and 0.5.x
  // - 0.75 on the right.
  return conjugate8(dst, real(2.0, 0.0, 1.5, 0.0, 2.0, 1.5), src,
                    real(0.5, 0.0, -0.75, 0.0, 0.5, -0.75));
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_setBase(Mvec8Real* dst, const Mvec8Real* src,
                                                     int32_t level) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *dst = *src;
  KvxResult r = KVX_QNL_OK;
  for (int32_t i = 0; i < level; ++i) r |= kvx_qnl_MvecDetectMulti2_Mvec8Real_upscale(dst, dst);
  return r;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_output(Mvec8Real* dst, const Mvec8Real* src,
                                                    int32_t r, int32_t ox, int32_t oy) {
  if (dst == nullptr || src == nullptr || r < 1) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real R, L;
  scaleMaps8(r, ox, oy, &R, &L);
  return conjugate8(dst, L, src, R);
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_input(Mvec8Real* dst, const Mvec8Real* src,
                                                   int32_t r, int32_t ox, int32_t oy) {
  if (dst == nullptr || src == nullptr || r < 1) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real R, L;
  scaleMaps8(r, ox, oy, &R, &L);
  return conjugate8(dst, R, src, L);
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_shiftF32(Mvec8Real* dst, const Mvec8Real* src,
                                                      int32_t dx, int32_t dy) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *dst = *src;
  const double tx = dx / 32768.0, ty = dy / 32768.0;
  // A translation multiplied on the left adds tx times the last row to the first row, and ty times
  // it to the second. With perspective terms the shift therefore reaches every column, not just
  // h02 and h12. The last row is not written, so reading it from src works when dst is src.
  dst->h00 += tx * src->h20;
  dst->h01 += tx * src->h21;
  dst->h02 += tx * src->h22;
  dst->h10 += ty * src->h20;
  dst->h11 += ty * src->h21;
  dst->h12 += ty * src->h22;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_normalize(Mvec8Real* dst, const Mvec8Real* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *dst = *src;
  const double w = src->h22;
  // dst already holds an unscaled copy at this point, so after a failure it still describes the
  // same map as src, merely without h22 = 1.
  if (w == 0.0 || !(w == w)) return KVX_QNL_ERROR_FAILED;
  dst->h00 = src->h00 / w;
  dst->h01 = src->h01 / w;
  dst->h02 = src->h02 / w;
  dst->h10 = src->h10 / w;
  dst->h11 = src->h11 / w;
  dst->h12 = src->h12 / w;
  dst->h20 = src->h20 / w;
  dst->h21 = src->h21 / w;
  dst->h22 = 1.0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_toMvec6F32(Mvec6F32* dst, const Mvec8Real* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double w = src->h22;
  if (w == 0.0 || !(w == w)) {
    kvx_qnl_Mvec6F32_setIdentity(dst);
    return KVX_QNL_ERROR_FAILED;
  }
  const Mvec8Real s = *src;
  // Dividing by h22 removes the free scale of the homography: h02 = 3 with h22 = 2 gives 3 * 32768
  // / 2 = 49152, or 1.5 pixels. h20 and h21 are dropped, so the result equals the homography only
  // when both are zero. Values beyond the Q15 range saturate.
  dst->a = truncToInt32(s.h00 * 32768.0 / w);
  dst->b = truncToInt32(s.h01 * 32768.0 / w);
  dst->c = truncToInt32(s.h02 * 32768.0 / w);
  dst->d = truncToInt32(s.h10 * 32768.0 / w);
  dst->e = truncToInt32(s.h11 * 32768.0 / w);
  dst->f = truncToInt32(s.h12 * 32768.0 / w);
  return KVX_QNL_OK;
}

// ---- quaternion payload ----

KvxResult kvx_qnl_MvecDetectMulti2_Quat_setIdentity(MvecDetectMulti2_Quat* q) {
  if (q == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  q->q[0] = q->q[1] = q->q[2] = 0.0;
  q->q[3] = 1.0;
  quatRebuild(q);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Quat_set(MvecDetectMulti2_Quat* q, const double* src) {
  if (q == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return quatStore(q, src[0], src[1], src[2], src[3]);
}

KvxResult kvx_qnl_MvecDetectMulti2_Quat_setFromMvec8Real(MvecDetectMulti2_Quat* q,
                                                         const Mvec8Real* H) {
  if (q == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Working from a copy lets H point at q's own matrix, which the store at the end rewrites.
  const Mvec8Real h = *H;
  const double det = h.h00 * (h.h11 * h.h22 - h.h12 * h.h21) -
                     h.h01 * (h.h10 * h.h22 - h.h12 * h.h20) +
                     h.h02 * (h.h10 * h.h21 - h.h11 * h.h20);
  // A rotation has determinant 1 and a positive scale keeps the sign, so a zero, negative or NaN
  // determinant cannot be a scaled rotation. The result is then the identity, returned with the
  // status of setIdentity.
  if (!(det > 0.0)) return kvx_qnl_MvecDetectMulti2_Quat_setIdentity(q);
  // Scaling a 3x3 matrix by s scales its determinant by s cubed, so the cube root recovers the
  // scale. For twice the identity the determinant is 8 and s is 2; the diagonal becomes 1, 1, 1,
  // giving w = 0.5 * sqrt(4) = 1 and x = y = z = 0.
  const double s = kvx_qnl_RawDouble_cbrt(det);
  const double d0 = h.h00 / s, d1 = h.h11 / s, d2 = h.h22 / s;
  double x = halfRoot(1.0 + d0 - d1 - d2);
  double y = halfRoot(1.0 - d0 + d1 - d2);
  double z = halfRoot(1.0 - d0 - d1 + d2);
  // q and -q are the same rotation, so w can be taken as non-negative and the signs of x, y and z
  // follow from it. Since s is positive, the off-diagonal entries can be compared without dividing
  // by it.
  const double w = halfRoot(1.0 + d0 + d1 + d2);
  // The signs follow the matrix quatRebuild makes: R21 - R12 = 4xw, R02 - R20 = 4yw,
  // R10 - R01 = 4zw.
  if (h.h21 < h.h12) x = -x;
  if (h.h02 < h.h20) y = -y;
  if (h.h10 < h.h01) z = -z;
  // Normalising here also absorbs the small error left when the input is only approximately a
  // scaled rotation.
  return quatStore(q, x, y, z, w);
}

KvxResult kvx_qnl_MvecDetectMulti2_Quat_inv(MvecDetectMulti2_Quat* dst,
                                            const MvecDetectMulti2_Quat* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // For a unit quaternion the inverse is the conjugate: the same axis with the opposite turn.
  return quatStore(dst, -src->q[0], -src->q[1], -src->q[2], src->q[3]);
}

KvxResult kvx_qnl_MvecDetectMulti2_Quat_mult(MvecDetectMulti2_Quat* dst,
                                             const MvecDetectMulti2_Quat* A,
                                             const MvecDetectMulti2_Quat* B) {
  if (dst == nullptr || A == nullptr || B == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double ax = A->q[0], ay = A->q[1], az = A->q[2], aw = A->q[3];
  const double bx = B->q[0], by = B->q[1], bz = B->q[2], bw = B->q[3];
  // The Hamilton product, whose matrix is R(A).R(B), so B acts first as in the other payloads. Two
  // quarter turns about z, each with z = w = 0.7071, give z = 1 and w = 0, a half turn. Storing
  // through quatStore renormalises, so rounding does not build up along a chain.
  return quatStore(dst, aw * bx + ax * bw + ay * bz - az * by,
                   aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw,
                   aw * bw - ax * bx - ay * by - az * bz);
}

KvxResult kvx_qnl_MvecDetectMulti2_Quat_trans3DF32(const MvecDetectMulti2_Quat* q, int32_t* X2,
                                                   int32_t* Y2, int32_t* Z2, int32_t X, int32_t Y,
                                                   int32_t Z) {
  if (q == nullptr || X2 == nullptr || Y2 == nullptr || Z2 == nullptr) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  double x, y, z;
  // Uses the cached matrix, so R must match the four components. The Q15 integers go in without
  // conversion: a rotation is linear, and their scale carries over to the output.
  kvx_qnl_Mvec8Real_trans3DReal(&q->R, &x, &y, &z, X, Y, Z);
  *X2 = truncToInt32(x);
  *Y2 = truncToInt32(y);
  *Z2 = truncToInt32(z);
  return KVX_QNL_OK;
}

// A rotation does not act on image points without a lens: both point mappings are refused.
KvxResult kvx_qnl_MvecDetectMulti2_Quat_trans(const MvecDetectMulti2_Quat*, int32_t*, int32_t*,
                                              int32_t, int32_t) {
  return KVX_QNL_ERROR_UNSUPPORTED;
}

KvxResult kvx_qnl_MvecDetectMulti2_Quat_transF32(const MvecDetectMulti2_Quat*, int32_t*, int32_t*,
                                                 int32_t, int32_t) {
  return KVX_QNL_ERROR_UNSUPPORTED;
}

// ---- the record ----

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_init(MvecDetectMulti2_Mvec* m, int32_t dof) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Clears the lens callbacks, the image size and the payload too, so lens settings must be made
  // after init. The payload is left all zero rather than as the identity; call setIdentity or set
  // before using it. An unknown code returns with every slot null, which ready() then reports.
  memset(m, 0, sizeof(*m));
  if (isAffineCode(dof)) {
    m->setIdentity = affineSetIdentity;
    m->inv = affineInv;
    m->mult = affineMult;
    m->trans3DF32 = kvx_qnl_MvecDetectMulti2_Mvec_trans3DF32Affine;
  } else if (isRealCode(dof)) {
    m->setIdentity = realSetIdentity;
    m->inv = realInv;
    m->mult = realMult;
    m->trans3DF32 = kvx_qnl_MvecDetectMulti2_Mvec_trans3DF32Real;
  } else if (dof == 3) {
    m->setIdentity = quatSetIdentity;
    m->inv = quatInv;
    m->mult = quatMult;
    m->trans3DF32 = quatTrans3DF32;
  } else {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  m->dof = dof;
  selectPlain(m);
  return KVX_QNL_OK;
}

namespace {

// The record has been initialised with a model code of the table.
bool ready(const MvecDetectMulti2_Mvec* m) { return m != nullptr && m->setIdentity != nullptr; }

}  // namespace

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_setLensFunctions(MvecDetectMulti2_Mvec* m, void* ctx,
                                                         MvecDetectMulti2_ToRay toRay,
                                                         MvecDetectMulti2_FromRay fromRay) {
  if (!ready(m)) return KVX_QNL_ERROR_ARGUMENT;
  // Only the pointer is kept, so the context must outlive its use by this record and by every copy
  // made from it.
  m->lensContext = ctx;
  m->toRay = toRay;
  m->fromRay = fromRay;
  // One callback is enough to switch to the lens path, which fills in for the other. Passing null
  // for both restores the plain mappings of the model.
  if (toRay != nullptr || fromRay != nullptr) {
    m->trans = kvx_qnl_MvecDetectMulti2_Mvec_transLens;
    m->transF32 = kvx_qnl_MvecDetectMulti2_Mvec_transF32Lens;
  } else {
    selectPlain(m);
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_setLensImageSize(MvecDetectMulti2_Mvec* m, int32_t w,
                                                         int32_t h) {
  if (m == nullptr || w < 0 || h < 0) return KVX_QNL_ERROR_ARGUMENT;
  m->lensWidth = w;
  m->lensHeight = h;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_transF32Lens(const MvecDetectMulti2_Mvec* m, int32_t* x2,
                                                     int32_t* y2, int32_t x, int32_t y) {
  if (!ready(m) || x2 == nullptr || y2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Without toRay the image point itself serves as the ray (x, y, 1), with 1 in Q15.
  int32_t X = x, Y = y, Z = kOne;
  KvxResult r = KVX_QNL_OK;
  if (m->toRay != nullptr) {
    r = m->toRay(m->lensContext, &X, &Y, &Z, x, y, m->lensWidth, m->lensHeight);
    if (r != KVX_QNL_OK) return r;
  }
  int32_t X2, Y2, Z2;
  r = m->trans3DF32(m, &X2, &Y2, &Z2, X, Y, Z);
  if (r != KVX_QNL_OK) return r;
  if (m->fromRay != nullptr) {
    return m->fromRay(m->lensContext, x2, y2, X2, Y2, Z2, m->lensWidth, m->lensHeight);
  }
  // Without fromRay the point is projected by dividing by depth, which zero depth does not allow.
  // Shifting by 15 first keeps the quotient in Q15: X2 = 49152 over Z2 = 65536 gives 24576, that
  // is 1.5 / 2 = 0.75.
  if (Z2 == 0) return KVX_QNL_ERROR_ARGUMENT;
  *x2 = low32(div64(shl64(X2, 15), Z2));
  *y2 = low32(div64(shl64(Y2, 15), Z2));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_transLens(const MvecDetectMulti2_Mvec* m, int32_t* x2,
                                                  int32_t* y2, int32_t x, int32_t y) {
  if (!ready(m) || x2 == nullptr || y2 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  int32_t qx, qy;
  // Takes and returns whole pixels, so the coordinates are raised to Q15 for the lens mapping.
  // Adding 16384, half a pixel, before the shift rounds to nearest: 49151 gives 1 and 49152 gives
  // 2. The sum is made in 64 bits so that it cannot overflow near INT32_MAX.
  const KvxResult r =
      kvx_qnl_MvecDetectMulti2_Mvec_transF32Lens(m, &qx, &qy, kvx_q15::shl(x, 15),
                                                 kvx_q15::shl(y, 15));
  if (r != KVX_QNL_OK) return r;
  *x2 = low32(kvx_floorShift64(static_cast<int64_t>(qx) + 16384, 15));
  *y2 = low32(kvx_floorShift64(static_cast<int64_t>(qy) + 16384, 15));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_trans3DF32Affine(const MvecDetectMulti2_Mvec* m,
                                                         int32_t* X2, int32_t* Y2, int32_t* Z2,
                                                         int32_t X, int32_t Y, int32_t Z) {
  if (m == nullptr || X2 == nullptr || Y2 == nullptr || Z2 == nullptr || Z == 0) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  // An affine map acts on the image plane, so the ray is first brought to depth 1; this is why Z =
  // 0 is refused. The result lies on that plane too, hence the fixed depth of kOne.
  const int32_t x = low32(div64(shl64(X, 15), Z));
  const int32_t y = low32(div64(shl64(Y, 15), Z));
  *Z2 = kOne;
  return kvx_qnl_MvecDetectMulti2_Mvec6F32_transF32(&m->payload.affine, X2, Y2, x, y);
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_trans3DF32Real(const MvecDetectMulti2_Mvec* m,
                                                       int32_t* X2, int32_t* Y2, int32_t* Z2,
                                                       int32_t X, int32_t Y, int32_t Z) {
  if (m == nullptr || X2 == nullptr || Y2 == nullptr || Z2 == nullptr) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  double x, y, z;
  // The result stays homogeneous: it is not divided by z, which is left to fromRay or to the
  // division in transF32Lens. Components beyond the Q15 range saturate instead of wrapping.
  kvx_qnl_Mvec8Real_trans3DReal(&m->payload.homography, &x, &y, &z, X / 32768.0, Y / 32768.0,
                                Z / 32768.0);
  *X2 = truncToInt32(x * 32768.0);
  *Y2 = truncToInt32(y * 32768.0);
  *Z2 = truncToInt32(z * 32768.0);
  return KVX_QNL_OK;
}

// The model code decides what src must point to: an Mvec6F32, an Mvec8Real, or four doubles in the
// order x, y, z, w. The first two are stored as given. The quaternion is normalised and its matrix
// rebuilt, and a zero one leaves the identity and returns an error.
KvxResult kvx_qnl_MvecDetectMulti2_Mvec_set(MvecDetectMulti2_Mvec* m, const void* src) {
  if (!ready(m) || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (isAffineCode(m->dof)) {
    memcpy(&m->payload.affine, src, sizeof(Mvec6F32));
    return KVX_QNL_OK;
  }
  if (isRealCode(m->dof)) {
    memcpy(&m->payload.homography, src, sizeof(Mvec8Real));
    return KVX_QNL_OK;
  }
  double q[4];
  memcpy(q, src, sizeof(q));
  return kvx_qnl_MvecDetectMulti2_Quat_set(&m->payload.quat, q);
}

// The counterpart of set, so dst needs room for the type that the model code implies. For the
// quaternion only the components are written, not the cached matrix.
KvxResult kvx_qnl_MvecDetectMulti2_Mvec_get(const MvecDetectMulti2_Mvec* m, void* dst) {
  if (!ready(m) || dst == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (isAffineCode(m->dof)) {
    memcpy(dst, &m->payload.affine, sizeof(Mvec6F32));
  } else if (isRealCode(m->dof)) {
    memcpy(dst, &m->payload.homography, sizeof(Mvec8Real));
  } else {
    memcpy(dst, m->payload.quat.q, sizeof(m->payload.quat.q));
  }
  return KVX_QNL_OK;
}

// Fits a general homography into the record's own model: the affine payload drops the perspective
// terms, the homography is copied without normalising, and the quaternion keeps only the rotation.
KvxResult kvx_qnl_MvecDetectMulti2_Mvec_convertFrom8Real(MvecDetectMulti2_Mvec* m,
                                                         const Mvec8Real* H) {
  if (!ready(m) || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (isAffineCode(m->dof)) return kvx_qnl_MvecDetectMulti2_Mvec8Real_toMvec6F32(&m->payload.affine, H);
  if (isRealCode(m->dof)) {
    m->payload.homography = *H;
    return KVX_QNL_OK;
  }
  return kvx_qnl_MvecDetectMulti2_Quat_setFromMvec8Real(&m->payload.quat, H);
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_copy(MvecDetectMulti2_Mvec* dst,
                                             const MvecDetectMulti2_Mvec* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A whole-record copy also carries the function slots and the lens context pointer, so both
  // records then share one context. Copying onto itself is skipped because memcpy does not allow
  // overlapping memory.
  if (dst != src) memcpy(dst, src, sizeof(*dst));
  return KVX_QNL_OK;
}

namespace {

// Shared frame of the scale operations: checks, copies the table for dst != src, dispatches.
template <typename Affine, typename Real>
KvxResult dispatchScale(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* src, Affine fa,
                        Real fr) {
  // Only src must be initialised; dst receives its code, slots and lens settings with the copy.
  // The operation then runs in place on dst and touches nothing but the payload, so the lens image
  // size stays as it was in src.
  if (!ready(src) || dst == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst != src) {
    memcpy(dst, src, sizeof(*dst));
  }
  if (isAffineCode(src->dof)) return fa(&dst->payload.affine);
  if (isRealCode(src->dof)) return fr(&dst->payload.homography);
  // A quaternion turns rays and has no pixel units, so for it these operations amount to a copy.
  return KVX_QNL_OK;
}

}  // namespace

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_output(MvecDetectMulti2_Mvec* dst,
                                               const MvecDetectMulti2_Mvec* src, int32_t r,
                                               int32_t ox, int32_t oy) {
  // Checked before the dispatch, so a bad ratio is refused for the quaternion as well and dst is
  // left untouched.
  if (r < 1) return KVX_QNL_ERROR_ARGUMENT;
  return dispatchScale(
      dst, src, [&](Mvec6F32* p) { return kvx_qnl_MvecDetectMulti2_Mvec6F32_output(p, p, r, ox, oy); },
      [&](Mvec8Real* p) { return kvx_qnl_MvecDetectMulti2_Mvec8Real_output(p, p, r, ox, oy); });
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_input(MvecDetectMulti2_Mvec* dst,
                                              const MvecDetectMulti2_Mvec* src, int32_t r,
                                              int32_t ox, int32_t oy) {
  if (r < 1) return KVX_QNL_ERROR_ARGUMENT;
  return dispatchScale(
      dst, src, [&](Mvec6F32* p) { return kvx_qnl_MvecDetectMulti2_Mvec6F32_input(p, p, r, ox, oy); },
      [&](Mvec8Real* p) { return kvx_qnl_MvecDetectMulti2_Mvec8Real_input(p, p, r, ox, oy); });
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_upscale(MvecDetectMulti2_Mvec* dst,
                                                const MvecDetectMulti2_Mvec* src) {
  return dispatchScale(
      dst, src, [](Mvec6F32* p) { return kvx_qnl_MvecDetectMulti2_Mvec6F32_upscale(p, p); },
      [](Mvec8Real* p) { return kvx_qnl_MvecDetectMulti2_Mvec8Real_upscale(p, p); });
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_setBase(MvecDetectMulti2_Mvec* dst,
                                                const MvecDetectMulti2_Mvec* src, int32_t level) {
  return dispatchScale(
      dst, src,
      [&](Mvec6F32* p) { return kvx_qnl_MvecDetectMulti2_Mvec6F32_setBase(p, p, level); },
      [&](Mvec8Real* p) { return kvx_qnl_MvecDetectMulti2_Mvec8Real_setBase(p, p, level); });
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_shiftF32(MvecDetectMulti2_Mvec* dst,
                                                 const MvecDetectMulti2_Mvec* src, int32_t dx,
                                                 int32_t dy) {
  return dispatchScale(
      dst, src,
      [&](Mvec6F32* p) { return kvx_qnl_MvecDetectMulti2_Mvec6F32_shiftF32(p, p, dx, dy); },
      [&](Mvec8Real* p) { return kvx_qnl_MvecDetectMulti2_Mvec8Real_shiftF32(p, p, dx, dy); });
}

KvxResult kvx_qnl_MvecDetectMulti2_Mvec_changeOriginF32(MvecDetectMulti2_Mvec* dst,
                                                        const MvecDetectMulti2_Mvec* src,
                                                        int32_t ox, int32_t oy) {
  return dispatchScale(
      dst, src,
      [&](Mvec6F32* p) { return kvx_qnl_MvecDetectMulti2_Mvec6F32_changeOrigin(p, p, ox, oy); },
      [&](Mvec8Real* p) {
        // The affine payload takes the Q15 origin directly, whereas the homography version expects
        // pixels as doubles.
        return kvx_qnl_MvecDetectMulti2_Mvec8Real_changeOrigin(p, p, ox / 32768.0, oy / 32768.0);
      });
}

// Undoes upscale by swapping its two maps, once per level: c = 65536 (2 pixels) becomes 114688
// after the right-hand product, then 57344 - 24576 = 32768, or 1 pixel. In the affine payload each
// halving can lose the lowest bit, so going down and up again need not restore the exact value.
// Zero or fewer levels give a copy.
KvxResult kvx_detmvec_toCoarser(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* src,
                                int32_t levels) {
  return dispatchScale(
      dst, src,
      [&](Mvec6F32* p) {
        KvxResult r = KVX_QNL_OK;
        for (int32_t i = 0; i < levels; ++i)
          r |= conjugate6(p, affine(16384, 0, -24576, 0, 16384, -24576), p,
                          affine(65536, 0, 49152, 0, 65536, 49152));
        return r;
      },
      [&](Mvec8Real* p) {
        KvxResult r = KVX_QNL_OK;
        for (int32_t i = 0; i < levels; ++i)
          r |= conjugate8(p, real(0.5, 0.0, -0.75, 0.0, 0.5, -0.75), p,
                          real(2.0, 0.0, 1.5, 0.0, 2.0, 1.5));
        return r;
      });
}


// Detector motion record: model-code dispatch, the affine Q15 algebra against exact 64-bit
// arithmetic, the projective scale conjugations against point mappings in hardware doubles, the
// quaternion round trips, and the lens-aware mappings.
#include "detect/detmvec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Checks the motion types at two levels: the functions for Mvec6F32, Mvec8Real and
// MvecDetectMulti2_Quat are called directly, and MvecDetectMulti2_Mvec records are driven through
// the slots that init fills for a model code. Expected values are worked out separately in the
// test, with 64-bit integers for the affine case, doubles for projective maps and hand-built
// rotation matrices for quaternions. A record goes through make or init before set or a slot call,
// except where it is the destination of a scale operation, which brings the table with it.
// Functions with F32 in their slot name take Q15 units, while trans takes whole pixels.
constexpr int32_t kOne = 32768;

// Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value. A refused
// code is therefore reported, and the record is still returned.
MvecDetectMulti2_Mvec make(int32_t dof) {
  MvecDetectMulti2_Mvec m;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_init(&m, dof), KVX_QNL_OK);
  return m;
}

// Divides by 32768 rounding towards minus infinity, without shifting a negative number. For v = -1
// it gives -((1 + 32767) >> 15) = -1, where plain division would give 0; for v = -32768 it gives
// exactly -1.
int64_t floorShift(int64_t v) { return v >= 0 ? v >> 15 : -((-v + 32767) >> 15); }

TEST(DetMvecInit, AcceptsTheTableAndRefusesOtherCodes) {
  for (int32_t dof : {2, 3, 6, 8, 14, 18, 24}) {
    MvecDetectMulti2_Mvec m;
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_init(&m, dof), KVX_QNL_OK) << dof;
    EXPECT_EQ(m.dof, dof);
    EXPECT_NE(m.setIdentity, nullptr);
    EXPECT_EQ(m.setIdentity(&m), KVX_QNL_OK);
  }
  for (int32_t dof : {-1, 0, 1, 4, 5, 7, 9, 23, 25, 1000}) {
    MvecDetectMulti2_Mvec m;
    // With the record filled with a pattern, the null slot and zero dof below can only come from
    // the refusing init.
    memset(&m, 0x5A, sizeof(m));
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_init(&m, dof), KVX_QNL_ERROR_ARGUMENT) << dof;
    EXPECT_EQ(m.setIdentity, nullptr);
    EXPECT_EQ(m.dof, 0);
    // The record stays refused by the dispatchers rather than calling a missing slot.
    Mvec6F32 a{};
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_set(&m, &a), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_upscale(&m, &m), KVX_QNL_ERROR_ARGUMENT);
  }
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_init(nullptr, 2), KVX_QNL_ERROR_ARGUMENT);
}

TEST(DetMvecAffine, TransAndMultMatchExactArithmetic) {
  std::mt19937 rng(7);
  // Ratios reach about 1.22 and shifts about 915 pixels. Two products sum to at most 2.4e12, which
  // needs 64 bits, but after the shift by 15 and the added translation the result stays near
  // 1.03e8 and fits int32.
  std::uniform_int_distribution<int32_t> ratio(-40000, 40000), shift(-30000000, 30000000);
  for (int it = 0; it < 500; ++it) {
    Mvec6F32 A{ratio(rng), ratio(rng), shift(rng), ratio(rng), ratio(rng), shift(rng)};
    Mvec6F32 B{ratio(rng), ratio(rng), shift(rng), ratio(rng), ratio(rng), shift(rng)};
    int32_t x = shift(rng), y = shift(rng), x2, y2;
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec6F32_transF32(&A, &x2, &y2, x, y), KVX_QNL_OK);
    // The two products are summed before the single rounding. Rounding them apart would differ:
    // 16384 + 16384 gives 1, but floored one by one they give 0 + 0.
    EXPECT_EQ(x2, static_cast<int32_t>(floorShift(int64_t(A.a) * x + int64_t(A.b) * y) + A.c));
    EXPECT_EQ(y2, static_cast<int32_t>(floorShift(int64_t(A.d) * x + int64_t(A.e) * y) + A.f));
    Mvec6F32 C;
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec6F32_mult(&C, &A, &B), KVX_QNL_OK);
    // C is the matrix product A B, so B acts on the point first and A second. A's own translation
    // is added unscaled, as the checks of c and f show.
    EXPECT_EQ(C.a, floorShift(int64_t(A.a) * B.a + int64_t(A.b) * B.d));
    EXPECT_EQ(C.e, floorShift(int64_t(A.d) * B.b + int64_t(A.e) * B.e));
    EXPECT_EQ(C.c, floorShift(int64_t(A.a) * B.c + int64_t(A.b) * B.f) + A.c);
    EXPECT_EQ(C.f, floorShift(int64_t(A.d) * B.c + int64_t(A.e) * B.f) + A.f);
    // In place on either operand.
    Mvec6F32 D = A;
    // The destination is also the first operand here, so mult must not overwrite an entry it still
    // has to read: a new D.a stored too early would spoil D.b and D.c.
    kvx_qnl_MvecDetectMulti2_Mvec6F32_mult(&D, &D, &B);
    EXPECT_EQ(0, memcmp(&C, &D, sizeof(C)));
  }
}

TEST(DetMvecAffine, InverseOfTranslationAndSingularMatrix) {
  Mvec6F32 t{kOne, 0, 123456, 0, kOne, -98765}, inv;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec6F32_inv(&inv, &t), KVX_QNL_OK);
  // With unit ratios nothing is rounded, so the inverse must be exact to the last bit.
  Mvec6F32 want{kOne, 0, -123456, 0, kOne, 98765};
  EXPECT_EQ(0, memcmp(&inv, &want, sizeof(inv)));
  // The determinant is 1 * 1 - 2 * 0.5 = 0. The call must report an error and still leave the
  // identity in the destination, replacing the inverse stored above.
  Mvec6F32 s{kOne, 2 * kOne, 5, kOne / 2, kOne, 7};
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec6F32_inv(&inv, &s), KVX_QNL_ERROR_ARGUMENT);
  Mvec6F32 id{kOne, 0, 0, 0, kOne, 0};
  EXPECT_EQ(0, memcmp(&inv, &id, sizeof(inv)));
  // A general motion composed with its inverse is the identity up to a few Q15 units.
  Mvec6F32 g{34000, -1200, 5 * kOne, 900, 31000, -3 * kOne};
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec6F32_inv(&inv, &g), KVX_QNL_OK);
  Mvec6F32 p;
  kvx_qnl_MvecDetectMulti2_Mvec6F32_mult(&p, &g, &inv);
  EXPECT_NEAR(p.a, kOne, 2);
  EXPECT_NEAR(p.b, 0, 2);
  // The translation gets a wider margin than the ratios: one Q15 unit of error in a ratio becomes
  // five units once multiplied by a shift of 5 pixels.
  EXPECT_NEAR(p.c, 0, 8);
  EXPECT_NEAR(p.e, kOne, 2);
  EXPECT_NEAR(p.f, 0, 8);
}

TEST(DetMvecAffine, OriginUpscaleAndScaleRoundTrips) {
  Mvec6F32 g{34000, -1200, 5 * kOne, 900, 31000, -3 * kOne}, d;
  kvx_qnl_MvecDetectMulti2_Mvec6F32_changeOrigin(&d, &g, 0, 0);
  EXPECT_EQ(0, memcmp(&d, &g, sizeof(d)));
  // dst(p) = src(p + o) - o.
  const int32_t ox = 40 * kOne, oy = -25 * kOne;
  kvx_qnl_MvecDetectMulti2_Mvec6F32_changeOrigin(&d, &g, ox, oy);
  int32_t x2, y2, u2, v2;
  kvx_qnl_MvecDetectMulti2_Mvec6F32_transF32(&d, &x2, &y2, 3 * kOne, 9 * kOne);
  kvx_qnl_MvecDetectMulti2_Mvec6F32_transF32(&g, &u2, &v2, 3 * kOne + ox, 9 * kOne + oy);
  // Both sides round down on their own, and the moved record's translation is rounded too, so they
  // may differ by a unit or two.
  EXPECT_NEAR(x2, u2 - ox, 2);
  EXPECT_NEAR(y2, v2 - oy, 2);
  Mvec6F32 id{kOne, 0, 0, 0, kOne, 0};
  kvx_qnl_MvecDetectMulti2_Mvec6F32_upscale(&d, &id);
  EXPECT_EQ(0, memcmp(&d, &id, sizeof(d)));
  kvx_qnl_MvecDetectMulti2_Mvec6F32_setBase(&d, &id, 3);
  EXPECT_EQ(0, memcmp(&d, &id, sizeof(d)));
  // A translation of t at one level is 2t at the next finer one.
  Mvec6F32 t{kOne, 0, 3 * kOne, 0, kOne, -kOne};
  kvx_qnl_MvecDetectMulti2_Mvec6F32_upscale(&d, &t);
  EXPECT_EQ(d.c, 6 * kOne);
  EXPECT_EQ(d.f, -2 * kOne);
  // r is the scale ratio between detector and input, and (8, 4) the offset. Rounding on the coarse
  // side is magnified on the way back, so the margins grow with r; at r = 4 the translation may be
  // off by 256 units, under 0.008 pixel.
  for (int32_t r : {1, 2, 3, 4}) {
    Mvec6F32 o, back;
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec6F32_output(&o, &g, r, 8, 4), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec6F32_input(&back, &o, r, 8, 4), KVX_QNL_OK);
    EXPECT_NEAR(back.a, g.a, 3 * r) << r;
    EXPECT_NEAR(back.c, g.c, 64 * r) << r;
    EXPECT_NEAR(back.f, g.f, 64 * r) << r;
  }
  // A ratio of 0 would mean dividing by zero on one of the two ways, so it is refused.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec6F32_output(&d, &g, 0, 0, 0), KVX_QNL_ERROR_ARGUMENT);
}

// Divides by w without a check, so callers must pick points where it is not zero; with the
// matrices used here it stays close to 1. Because h22 is part of w, a matrix of another overall
// scale maps points the same way.
void mapReal(const Mvec8Real& H, double x, double y, double* X, double* Y) {
  const double w = H.h20 * x + H.h21 * y + H.h22;
  *X = (H.h00 * x + H.h01 * y + H.h02) / w;
  *Y = (H.h10 * x + H.h11 * y + H.h12) / w;
}

TEST(DetMvecReal, ScaleConjugationsMapPixelCentres) {
  Mvec8Real H{1.01, 0.02, 3.5, -0.01, 0.99, -2.25, 1e-5, -2e-5, 1.0, 0, 0, 0};
  Mvec8Real U;
  kvx_qnl_MvecDetectMulti2_Mvec8Real_upscale(&U, &H);
  // Coarse q maps to fine 2q + 1.5.
  double X, Y, x2, y2;
  mapReal(H, 10.0, 20.0, &X, &Y);
  // 21.5 and 41.5 are 2 * 10 + 1.5 and 2 * 20 + 1.5, the fine positions of the coarse point (10,
  // 20).
  mapReal(U, 21.5, 41.5, &x2, &y2);
  EXPECT_NEAR(x2, 2 * X + 1.5, 1e-9);
  EXPECT_NEAR(y2, 2 * Y + 1.5, 1e-9);
  // output: detector scale to input; (q + 0.5) = (p + 0.5 - o) / r.
  const int32_t r = 3, ox = 12, oy = 6;
  Mvec8Real O, I;
  kvx_qnl_MvecDetectMulti2_Mvec8Real_output(&O, &H, r, ox, oy);
  const double q = 17.0, qy = 9.0;
  mapReal(H, q, qy, &X, &Y);
  // Solved for p, the relation is p = r * q + o + 0.5 * r - 0.5. Here x is 3 * 17 + 12 + 1.5 - 0.5
  // = 64 and y is 3 * 9 + 6 + 1 = 34.
  mapReal(O, r * q + ox + 0.5 * r - 0.5, r * qy + oy + 0.5 * r - 0.5, &x2, &y2);
  EXPECT_NEAR(x2, r * X + ox + 0.5 * r - 0.5, 1e-9);
  EXPECT_NEAR(y2, r * Y + oy + 0.5 * r - 0.5, 1e-9);
  kvx_qnl_MvecDetectMulti2_Mvec8Real_input(&I, &O, r, ox, oy);
  const double* a = &I.h00;
  const double* b = &H.h00;
  // A homography is defined up to a factor, so both matrices are divided by their h22 before the
  // comparison.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k] / I.h22, b[k] / H.h22, 1e-12) << k;
  // Moving the origin: dst(p) = src(p + o) - o, angles kept.
  H.angle0 = 0.25;
  kvx_qnl_MvecDetectMulti2_Mvec8Real_changeOrigin(&O, &H, 40.0, -30.0);
  // The point (5, 7) plus the origin (40, -30) is (45, -23) in the old coordinates. This origin is
  // given in pixels as doubles, unlike the Q15 origin of the affine version.
  mapReal(O, 5.0, 7.0, &x2, &y2);
  mapReal(H, 45.0, -23.0, &X, &Y);
  EXPECT_NEAR(x2, X - 40.0, 1e-9);
  EXPECT_NEAR(y2, Y + 30.0, 1e-9);
  EXPECT_EQ(O.angle0, 0.25);
  // shiftF32 adds the translation after the projective map.
  kvx_qnl_MvecDetectMulti2_Mvec8Real_shiftF32(&O, &H, 2 * kOne, -kOne);
  mapReal(O, 5.0, 7.0, &x2, &y2);
  mapReal(H, 5.0, 7.0, &X, &Y);
  EXPECT_NEAR(x2, X + 2.0, 1e-9);
  EXPECT_NEAR(y2, Y - 1.0, 1e-9);
}

TEST(DetMvecReal, NormalizeAndAffinePart) {
  // h22 is 2, so dividing by it halves the entries: h02 goes from 8 to 4 and h01 from 0.5 to 0.25.
  // These values are exact in binary, which is why the checks can ask for equality.
  Mvec8Real H{2.0, 0.5, 8.0, -0.5, 2.0, 4.0, 0.0, 0.0, 2.0, 0, 0, 0}, N;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec8Real_normalize(&N, &H), KVX_QNL_OK);
  EXPECT_EQ(N.h00, 1.0);
  EXPECT_EQ(N.h02, 4.0);
  EXPECT_EQ(N.h22, 1.0);
  Mvec6F32 a;
  // Takes H itself, not N, so the conversion has to divide by h22 on its own: 0.5 / 2 = 0.25
  // becomes 8192, which is kOne / 4.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec8Real_toMvec6F32(&a, &H), KVX_QNL_OK);
  Mvec6F32 want{kOne, kOne / 4, 4 * kOne, -kOne / 4, kOne, 2 * kOne};
  EXPECT_EQ(0, memcmp(&a, &want, sizeof(a)));
  Mvec8Real back;
  kvx_qnl_MvecDetectMulti2_Mvec6F32_toMvec8Real(&back, &a);
  EXPECT_EQ(back.h01, 0.25);
  EXPECT_EQ(back.h12, 2.0);
  EXPECT_EQ(back.h22, 1.0);
  H.h22 = 0.0;
  // With h22 at 0 there is nothing to divide by, and both functions report a failed computation
  // rather than a bad argument.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec8Real_normalize(&N, &H), KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec8Real_toMvec6F32(&a, &H), KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(a.a, kOne);
}

// Writes Rz Ry Rx, row-major, into nine doubles at R, so the turn about x acts first. T holds Ry
// Rx, because the second product still needs it whole while R is being filled.
void rotation(double ax, double ay, double az, double* R) {
  const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  const double cz = std::cos(az), sz = std::sin(az);
  const double Rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
  const double Ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
  const double Rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
  double T[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      T[3 * r + c] = 0;
      for (int k = 0; k < 3; ++k) T[3 * r + c] += Ry[3 * r + k] * Rx[3 * k + c];
    }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      R[3 * r + c] = 0;
      for (int k = 0; k < 3; ++k) R[3 * r + c] += Rz[3 * r + k] * T[3 * k + c];
    }
}

// Scaling the nine entries multiplies the determinant by scale cubed: 2.5 gives 15.625, whose cube
// root is 2.5 again, and -1 gives a determinant of -1.
Mvec8Real asReal(const double* R, double scale) {
  return Mvec8Real{R[0] * scale, R[1] * scale, R[2] * scale, R[3] * scale, R[4] * scale,
                   R[5] * scale, R[6] * scale, R[7] * scale, R[8] * scale, 0, 0, 0};
}

TEST(DetMvecQuat, MatrixRoundTripsProductAndInverse) {
  MvecDetectMulti2_Quat q, p, r;
  kvx_qnl_MvecDetectMulti2_Quat_setIdentity(&q);
  EXPECT_EQ(q.q[3], 1.0);
  EXPECT_EQ(q.R.h00, 1.0);
  // The last row turns 3 radians about z alone, close to a half turn. Its scalar part is just
  // cos(1.5), about 0.07, and its x and y components are zero, which is hard on a formula built on
  // square roots.
  const double angles[][3] = {{0.1, -0.2, 0.3}, {-0.7, 0.4, 2.5}, {1.2, 0.05, -1.9}, {0, 0, 3.0}};
  for (const auto& a : angles) {
    double R[9];
    rotation(a[0], a[1], a[2], R);
    // Scale is taken out by the cube root of the determinant.
    Mvec8Real H = asReal(R, 2.5);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Quat_setFromMvec8Real(&q, &H), KVX_QNL_OK);
    const double* m = &q.R.h00;
    // The diagonal formula loses about half the digits of a component near zero.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m[k], R[k], 1e-7) << k;
    // Rebuilding from the stored components gives the same rotation.
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Quat_set(&p, q.q), KVX_QNL_OK);
    // q is already a unit quaternion, so set has nothing to normalise and must keep the
    // components.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.q[k], q.q[k], 1e-15);
    // q . q^-1 is the identity rotation.
    kvx_qnl_MvecDetectMulti2_Quat_inv(&p, &q);
    kvx_qnl_MvecDetectMulti2_Quat_mult(&r, &q, &p);
    // A quaternion and its negative describe the same rotation, so the scalar part may come out as
    // +1 or -1.
    EXPECT_NEAR(std::fabs(r.q[3]), 1.0, 1e-15);
    EXPECT_NEAR(r.R.h00, 1.0, 1e-14);
  }
  // The product of quaternions is the product of matrices (B applied first).
  double RA[9], RB[9];
  rotation(0.3, -0.1, 0.8, RA);
  rotation(-0.5, 0.6, 0.2, RB);
  Mvec8Real HA = asReal(RA, 1.0), HB = asReal(RB, 1.0);
  kvx_qnl_MvecDetectMulti2_Quat_setFromMvec8Real(&p, &HA);
  kvx_qnl_MvecDetectMulti2_Quat_setFromMvec8Real(&q, &HB);
  kvx_qnl_MvecDetectMulti2_Quat_mult(&r, &p, &q);
  const double* m = &r.R.h00;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      // Plain matrix product RA RB as the reference. It must equal the matrix of p times q in that
      // order, as rotations about different axes do not commute.
      for (int k = 0; k < 3; ++k) s += RA[3 * i + k] * RB[3 * k + j];
      EXPECT_NEAR(m[3 * i + j], s, 1e-14);
    }
  // A matrix of non-positive determinant gives the unit quaternion; a zero quaternion is refused.
  Mvec8Real neg = asReal(RA, -1.0);
  // A mirrored matrix is not an error for the caller: the result is OK with the unit quaternion,
  // which replaces the product r held until now.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Quat_setFromMvec8Real(&r, &neg), KVX_QNL_OK);
  EXPECT_EQ(r.q[3], 1.0);
  const double zero[4] = {0, 0, 0, 0};
  // A zero quaternion has no length to divide by and stands for no rotation; r must hold the unit
  // quaternion after the refusal.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Quat_set(&r, zero), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(r.q[3], 1.0);
}

TEST(DetMvecRecord, DispatchSetGetAndRotationMappings) {
  MvecDetectMulti2_Mvec a = make(6), b = make(6), c = make(6);
  Mvec6F32 t{kOne, 0, 5 * kOne, 0, kOne, 2 * kOne}, got;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_set(&a, &t), KVX_QNL_OK);
  ASSERT_EQ(a.inv(&b, &a), KVX_QNL_OK);
  // The inverse shifts by (-5, -2), so the composition cancels exactly and the translation can be
  // compared with 0.
  ASSERT_EQ(a.mult(&c, &a, &b), KVX_QNL_OK);
  kvx_qnl_MvecDetectMulti2_Mvec_get(&c, &got);
  EXPECT_EQ(got.c, 0);
  EXPECT_EQ(got.f, 0);
  int32_t x, y;
  // This slot works in whole pixels: (10, 20) moved by (5, 2) is (15, 22).
  ASSERT_EQ(a.trans(&a, &x, &y, 10, 20), KVX_QNL_OK);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 22);
  // Rays: a ray (X, Y, Z) is the image point (X / Z, Y / Z).
  int32_t X, Y, Z;
  // The ray (20, 40, 2) is the point (10, 20), which moves to (15, 22) and comes back as a ray
  // with Z = 1 in Q15. A Z of 0 has no such point and is refused below.
  ASSERT_EQ(a.trans3DF32(&a, &X, &Y, &Z, 20 * kOne, 40 * kOne, 2 * kOne), KVX_QNL_OK);
  EXPECT_EQ(X, 15 * kOne);
  EXPECT_EQ(Y, 22 * kOne);
  EXPECT_EQ(Z, kOne);
  EXPECT_EQ(a.trans3DF32(&a, &X, &Y, &Z, 1, 1, 0), KVX_QNL_ERROR_ARGUMENT);
  // Scale operations carry the table to a separate destination.
  MvecDetectMulti2_Mvec d;
  // d is not initialised through init; its dof of 6 below shows that upscale copied the table
  // along with the motion.
  memset(&d, 0, sizeof(d));
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_upscale(&d, &a), KVX_QNL_OK);
  EXPECT_EQ(d.payload.affine.c, 10 * kOne);
  EXPECT_EQ(d.dof, 6);
  // The homography record.
  MvecDetectMulti2_Mvec h = make(8);
  Mvec8Real H{1, 0, 3, 0, 1, -4, 0, 0, 1, 0, 0, 0};
  kvx_qnl_MvecDetectMulti2_Mvec_set(&h, &H);
  // The matrix is a translation by (3, -4), so (1, 1) goes to (4, -3).
  ASSERT_EQ(h.transF32(&h, &x, &y, kOne, kOne), KVX_QNL_OK);
  EXPECT_EQ(x, 4 * kOne);
  EXPECT_EQ(y, -3 * kOne);
  ASSERT_EQ(h.trans3DF32(&h, &X, &Y, &Z, kOne, kOne, kOne), KVX_QNL_OK);
  EXPECT_EQ(X, 4 * kOne);
  EXPECT_EQ(Z, kOne);
  // The quaternion record has no plain point mapping; set/get carry four doubles.
  MvecDetectMulti2_Mvec q = make(3);
  EXPECT_EQ(q.trans(&q, &x, &y, 1, 1), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(q.transF32(&q, &x, &y, 1, 1), KVX_QNL_ERROR_UNSUPPORTED);
  // The length is sqrt(8), so set turns both 2s into 0.7071. A scalar part of cos(45 degrees)
  // means a turn of 90 degrees about z, which takes the x axis to the y axis in the check below.
  const double in[4] = {0, 0, 2, 2};
  double out[4];
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_set(&q, in), KVX_QNL_OK);
  kvx_qnl_MvecDetectMulti2_Mvec_get(&q, out);
  EXPECT_NEAR(out[2], std::sqrt(0.5), 1e-15);
  ASSERT_EQ(q.trans3DF32(&q, &X, &Y, &Z, kOne, 0, 0), KVX_QNL_OK);  // 90 degrees about z
  EXPECT_NEAR(X, 0, 1);
  EXPECT_NEAR(Y, kOne, 1);
  // Scale changes leave a rotation as it is.
  MvecDetectMulti2_Mvec q2;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_output(&q2, &q, 3, 0, 0), KVX_QNL_OK);
  // A rotation has no pixel units, so the components must come through bit for bit, with no new
  // normalisation.
  EXPECT_EQ(0, memcmp(q2.payload.quat.q, q.payload.quat.q, sizeof(q.payload.quat.q)));
  // convertFrom8Real per kind.
  Mvec8Real G{2, 0, 6, 0, 2, 2, 0, 0, 2, 0, 0, 0};
  // The affine record divides by h22 = 2, so the 6 becomes a shift of 3 pixels.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_convertFrom8Real(&a, &G), KVX_QNL_OK);
  EXPECT_EQ(a.payload.affine.c, 3 * kOne);
  // The determinant is 8 and its cube root 2, which leaves ones on the diagonal. The scalar part
  // is then sqrt(1 + 1 + 1 + 1) / 2 = 1, in place of the 0.7071 the record held before.
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_convertFrom8Real(&q, &G), KVX_QNL_OK);
  EXPECT_EQ(q.payload.quat.q[3], 1.0);
}

// A lens that scales rays: toRay (x, y) -> (x, y, 2), fromRay divides back.
KvxResult halfRay(void* ctx, int32_t* X, int32_t* Y, int32_t* Z, int32_t x, int32_t y, int32_t w,
                  int32_t h) {
  // The context must point to two int32 values. They take the image size the record passes in, so
  // the test can see what the callback was given.
  int32_t* seen = static_cast<int32_t*>(ctx);
  seen[0] = w;
  seen[1] = h;
  *X = x;
  *Y = y;
  *Z = 2 * kOne;
  return KVX_QNL_OK;
}

TEST(DetMvecRecord, LensMappingsGoThroughTheRays) {
  // Starting at -1 makes it visible whether the callback ran at all.
  int32_t seen[2] = {-1, -1};
  MvecDetectMulti2_Mvec a = make(2);
  Mvec6F32 t{kOne, 0, 3 * kOne, 0, kOne, -kOne};
  kvx_qnl_MvecDetectMulti2_Mvec_set(&a, &t);
  kvx_qnl_MvecDetectMulti2_Mvec_setLensImageSize(&a, 64, 48);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_setLensFunctions(&a, seen, halfRay, nullptr), KVX_QNL_OK);
  int32_t x, y;
  // The ray (x, y, 2) projects to (x/2, y/2), then moves by (3, -1); no fromRay: X/Z.
  ASSERT_EQ(a.transF32(&a, &x, &y, 10 * kOne, 20 * kOne), KVX_QNL_OK);
  // 10 / 2 + 3 = 8 and 20 / 2 - 1 = 9. Without the lens the same point would go to (13, 19).
  EXPECT_EQ(x, 8 * kOne);
  EXPECT_EQ(y, 9 * kOne);
  EXPECT_EQ(seen[0], 64);
  EXPECT_EQ(seen[1], 48);
  // The whole-pixel slot must take the same way through the lens, not just the Q15 one.
  ASSERT_EQ(a.trans(&a, &x, &y, 10, 20), KVX_QNL_OK);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 9);
  // Both null: the plain mappings come back.
  kvx_qnl_MvecDetectMulti2_Mvec_setLensFunctions(&a, nullptr, nullptr, nullptr);
  a.transF32(&a, &x, &y, 10 * kOne, 20 * kOne);
  // 10 + 3 = 13: the halving by the ray's Z is gone, while the translation set earlier is still in
  // the record.
  EXPECT_EQ(x, 13 * kOne);
}

}  // namespace

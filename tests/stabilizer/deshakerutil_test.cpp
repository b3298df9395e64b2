// Homography utilities: decomposition round trips over yaw, pitch, roll, rolling-shutter shear and
// translation against rotations built here from libm, the calibrated-column property of the shear,
// the documented refusals, the rolling-shutter model, scale clamping, the confinement measures and
// the Q15 conversions.
#include "stabilizer/deshakerutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

// Focal length in pixels. The tests here that need one use this value, so a homography K R K^-1
// built with it can be compared entry by entry with what the library returns.
constexpr double kF = 800.0;

// The identity is set first because e supplies just the nine matrix entries; the remaining values
// of the record, such as angle2, would otherwise be indeterminate.
Mvec8Real fromArray(const double* e) {
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  kvx_mvec8::store(&H, e);
  return H;
}

// Takes exactly nine values in row order: h00, h01, h02, h10 and so on up to h22.
Mvec8Real M(std::initializer_list<double> l) {
  double e[9];
  int i = 0;
  for (double v : l) e[i++] = v;
  return fromArray(e);
}

// Returns the matrix product A B, so on a point B acts first and A second.
Mvec8Real mult(const Mvec8Real& A, const Mvec8Real& B) {
  Mvec8Real C;
  kvx_qnl_Mvec8Real_mult(&C, &A, &B);
  return C;
}

// K Ry(a) Rx(b) Rz(c) K^-1 from libm.
Mvec8Real rotation(double a, double b, double c, double f) {
  // These signs fix the convention of the tests: the centre goes to x = f tan(a), y = -f tan(b) /
  // cos(a). A positive yaw moves it right, a positive pitch moves it up, and the roll leaves it in
  // place because Rz acts first.
  const double Ry[9] = {cos(a), 0, sin(a), 0, 1, 0, -sin(a), 0, cos(a)};
  const double Rx[9] = {1, 0, 0, 0, cos(b), -sin(b), 0, sin(b), cos(b)};
  const double Rz[9] = {cos(c), -sin(c), 0, sin(c), cos(c), 0, 0, 0, 1};
  const Mvec8Real R = mult(fromArray(Ry), mult(fromArray(Rx), fromArray(Rz)));
  // With K = diag(f, f, 1) the conjugation multiplies the third column by f and divides the third
  // row by f, leaving h22 as it was. The result is not normalised: h22 stays cos(a) cos(b).
  const double e[9] = {R.h00,     R.h01,     f * R.h02, R.h10, R.h11,
                       f * R.h12, R.h20 / f, R.h21 / f, R.h22};
  return fromArray(e);
}

// The rolling-shutter part of a motion: rows (orientation 0) or columns (1) sheared and stretched.
Mvec8Real shutter(int32_t orientation, double shear, double stretch) {
  // For orientation 0 a point goes to (x + shear y, (1 + stretch) y): with a shear of 0.01, row
  // 100 moves 1 pixel to the right. Orientation 1 swaps the roles of x and y.
  Mvec8Real W;
  kvx_qnl_Mvec8Real_setIdentity(&W);
  if (orientation == 0) {
    W.h01 = shear;
    W.h11 = 1 + stretch;
  } else {
    W.h10 = shear;
    W.h00 = 1 + stretch;
  }
  return W;
}

// Compares the raw entries without normalising, so two records of the same homography at different
// scales do not match. A tolerance of 0.0 demands equal values.
void expectNear(const Mvec8Real& A, const Mvec8Real& B, double tol) {
  double a[9], b[9];
  kvx_mvec8::load(A, a);
  kvx_mvec8::load(B, b);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tol) << "entry " << i;
}

// Angles are in radians; shear and stretch are the arguments of shutter(), and x, y, z go
// unchanged to setPhysicalMotion.
struct Motion {
  double yaw, pitch, roll, shear, stretch, x, y, z;
};

// The rows include the motion that does nothing, a rolling shutter without any camera motion, and
// a camera motion without a shutter, so each part is also seen with the other at zero.
const Motion kMotions[] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0.1, -0.05, 0.2, 0.01, -0.02, 5, -3, 0.5},
    {-0.3, 0.2, -0.4, 0.05, 0.03, -20, 10, -2},
    {0.02, 0.01, 0.5, -0.04, 0.02, 1, 2, 3},
    {0.0, 0.0, 0.0, 0.08, -0.05, 0, 0, 0},
    {0.25, 0.25, -0.25, 0, 0, 40, -40, 10},
    {-0.01, 0.3, 0.7, 0.02, 0.01, -7, 0, 0},
};

// Builds H = W P from known parts and expects the same parts back. The shutter W is the left
// factor, applied after the physical motion P; in the other order the recovered S would not be W.
TEST(DeshakerUtil, DecomposeRoundTrips) {
  for (int32_t o = 0; o < 2; ++o) {
    for (const Motion& m : kMotions) {
      SCOPED_TRACE(testing::Message() << "orientation " << o << " yaw " << m.yaw << " roll "
                                      << m.roll << " shear " << m.shear);
      Mvec8Real P;
      kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(&P, m.yaw, m.pitch, m.roll, m.x, m.y, m.z,
                                                        kF);
      const Mvec8Real W = shutter(o, m.shear, m.stretch);
      Mvec8Real H = mult(W, P);
      // Steps through the entries as consecutive doubles, so it depends on the record declaring
      // h00 to h22 in one run.
      for (double* p = &H.h00; p <= &H.h22; ++p) *p *= 1.7;  // the scale of the record is free
      double yaw, pitch, roll, x, y, z;
      Mvec8Real R, S;
      ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_decompose(&H, &yaw, &pitch, &roll, &R, &x, &y, &z,
                                                          &S, kF, o),
                KVX_QNL_OK);
      EXPECT_NEAR(yaw, m.yaw, 1e-9);
      EXPECT_NEAR(pitch, m.pitch, 1e-9);
      EXPECT_NEAR(roll, m.roll, 1e-9);
      EXPECT_NEAR(x, m.x, 1e-9);
      EXPECT_NEAR(y, m.y, 1e-9);
      EXPECT_NEAR(z, m.z, 1e-9);
      // Neither result may carry the factor 1.7, since expectNear does not normalise: S must come
      // back with its fixed 1 entry, and R with h22 = cos(yaw) cos(pitch).
      expectNear(S, W, 1e-9);
      expectNear(R, rotation(m.yaw, m.pitch, m.roll, kF), 1e-9);
      // The roll alone, and the rotation with the centre where S H takes it.
      double r2;
      Mvec8Real S2;
      kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&H, &r2, &S2, kF, o);
      EXPECT_NEAR(r2, m.roll, 1e-9);
      expectNear(S2, W, 1e-9);
    }
  }
}

// The shutter has two unknowns, shear and stretch, and two conditions determine them: the first
// two calibrated columns must be orthogonal and equally long, as those of a scaled rotation are.
TEST(DeshakerUtil, ShearGivesOrthogonalCalibratedColumnsOfEqualLength) {
  // Arbitrary motions (not built from a rotation) with both scan orientations.
  const double motions[][9] = {
      {1.02, 0.05, 3, -0.03, 0.97, -2, 1e-5, -2e-5, 1},
      {0.9, -0.2, 10, 0.25, 1.1, 4, -1e-4, 5e-5, 1.05},
      {1, 0.01, 0, 0, 1, 0, 0, 0, 1},
  };
  for (int32_t o = 0; o < 2; ++o) {
    for (const auto& e : motions) {
      const Mvec8Real H = fromArray(e);
      Mvec8Real Si, S;
      kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&H, nullptr, &Si, kF, o);
      // decomposeRollRS returns the shutter as it acts on the image; its inverse is what removes
      // it from H.
      kvx_qnl_Mvec8Real_inv(&S, &Si);
      const Mvec8Real G = mult(S, H);
      // In K R K^-1 the bottom row is divided by the focal length, so multiplying h20 and h21 by
      // kF restores the columns of R. The scale of H is free, so the lengths are compared with
      // each other and not with 1.
      const double c0[3] = {G.h00, G.h10, kF * G.h20}, c1[3] = {G.h01, G.h11, kF * G.h21};
      const double dot = c0[0] * c1[0] + c0[1] * c1[1] + c0[2] * c1[2];
      const double l0 = c0[0] * c0[0] + c0[1] * c0[1] + c0[2] * c0[2];
      const double l1 = c1[0] * c1[0] + c1[1] * c1[1] + c1[2] * c1[2];
      EXPECT_NEAR(dot, 0.0, 1e-12);
      EXPECT_NEAR(l0, l1, 1e-12);
      // The shear has the form of the orientation.
      if (o == 0) {
        // Inverting a row shutter changes just the second column, so the first one has to stay
        // exactly (1, 0).
        EXPECT_EQ(S.h00, 1.0);
        EXPECT_EQ(S.h10, 0.0);
      } else {
        EXPECT_EQ(S.h11, 1.0);
        EXPECT_EQ(S.h01, 0.0);
      }
    }
  }
  // Without a rolling shutter the split leaves everything to the rotation.
  const Mvec8Real H = fromArray(motions[0]);
  Mvec8Real S;
  kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&H, nullptr, &S, kF, 2);
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  expectNear(S, I, 0.0);
}

TEST(DeshakerUtil, NormalizeAndInterpolate) {
  Mvec8Real H = M({2, 0, 4, 0, 2, 6, 0, 0, 2});
  H.angle2 = 0.25;
  Mvec8Real N;
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&N, &H), KVX_QNL_OK);
  EXPECT_EQ(N.h02, 2.0);
  EXPECT_EQ(N.h22, 1.0);
  EXPECT_EQ(N.angle2, 0.25);  // all twelve values are copied
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  // A divisor that is zero, negative, vanishingly small or not finite is refused, and the output
  // becomes the identity instead of keeping the result of the earlier successful call.
  for (double h8 : {0.0, -1.0, 1e-17, double(NAN), double(INFINITY)}) {
    H.h22 = h8;
    EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&N, &H), KVX_QNL_ERROR_FAILED) << h8;
    expectNear(N, I, 0.0);
  }
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_normalize(nullptr, &H), KVX_QNL_ERROR_ARGUMENT);

  const Mvec8Real B = M({3, 2, 10, 4, 5, 20, 0, 0, 2});
  Mvec8Real Mid;
  // A null motion stands for the identity, and B is normalised before mixing: its h02 of 10 / 2 =
  // 5 averages with 0 to 2.5, its h00 of 1.5 with 1 to 1.25.
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&Mid, nullptr, &B, 0.5), KVX_QNL_OK);
  expectNear(Mid, M({1.25, 0.5, 2.5, 1, 1.75, 5, 0, 0, 1}), 1e-15);
  // The weight t belongs to the first motion and must lie in 0 to 1; the NaN case fails if the
  // range test is written so that an unordered comparison passes.
  for (double t : {1.5, -0.1, double(NAN)}) {
    EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&Mid, &I, &B, t),
              KVX_QNL_ERROR_ARGUMENT)
        << t;
  }
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(nullptr, &I, &B, 0.5),
            KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&Mid, &B, nullptr, 1.0), KVX_QNL_OK);
  EXPECT_EQ(Mid.h02, 5.0);  // t = 1 is A, normalised
}

TEST(DeshakerUtil, IdentityDecomposesToNothing) {
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  double v[6];
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_decompose(&I, &v[0], &v[1], &v[2], nullptr, &v[3],
                                                      &v[4], &v[5], nullptr, kF, 0),
            KVX_QNL_OK);
  // Exact comparison, so a still camera may not produce even a rounding residue in any of the six
  // values.
  for (double a : v) EXPECT_EQ(a, 0.0);
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_decompose(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr, kF, 0),
            KVX_QNL_ERROR_ARGUMENT);
}

TEST(DeshakerUtil, RotationsAndTheirCentreShift) {
  const double angles[][3] = {{0.1, 0.2, 0.3}, {-0.4, 0.05, -0.2}, {0, 0, 1.0}};
  for (const auto& a : angles) {
    Mvec8Real R;
    kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(&R, a[0], a[1], a[2], kF, 0);
    expectNear(R, rotation(a[0], a[1], a[2], kF), 1e-12);
    // Any other order is the inverse rotation.
    Mvec8Real T;
    kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(&T, a[0], a[1], a[2], kF, 1);
    Mvec8Real I;
    kvx_qnl_Mvec8Real_setIdentity(&I);
    // Holds without normalising, so the inverse has to come back at unit scale too.
    expectNear(mult(R, T), I, 1e-12);
    // calcYawPitch gives the rotation that takes the centre to a given point.
    double yaw, pitch, x, y;
    // By the convention of rotation(), yaw is atan(37 / 800), about 0.0462, and pitch is atan(21
    // cos(yaw) / 800), about 0.0262: positive for a point above the centre. The roll passed below
    // may be any value, as it does not move the centre.
    kvx_qnl_Deshaker_Util_Mvec8Real_calcYawPitch(&yaw, &pitch, 37.0, -21.0, kF);
    kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(&R, yaw, pitch, a[2], kF, 0);
    kvx_qnl_Mvec8Real_trans2DReal(&R, &x, &y, 0, 0);
    EXPECT_NEAR(x, 37.0, 1e-9);
    EXPECT_NEAR(y, -21.0, 1e-9);
  }
  Mvec8Real R;
  // No focal length is needed: a pure roll has zeros where K would scale, so f cancels.
  kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&R, 0.3);
  expectNear(R, rotation(0, 0, 0.3, kF), 1e-15);

  // extractRotation keeps the roll and the centre shift and drops shutter and translation depth.
  Mvec8Real P, E;
  kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(&P, 0.05, -0.03, 0.1, 0, 0, 0, kF);
  const Mvec8Real H = mult(shutter(0, 0.03, 0.01), P);
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_extractRotation(&E, &H, kF, 0), KVX_QNL_OK);
  expectNear(E, rotation(0.05, -0.03, 0.1, kF), 1e-9);
  double yaw, pitch, roll;
  kvx_qnl_Deshaker_Util_Mvec8Real_imitateWithYawPitchRoll(&H, &yaw, &pitch, &roll, nullptr, kF, 0);
  EXPECT_NEAR(yaw, 0.05, 1e-9);
  EXPECT_NEAR(pitch, -0.03, 1e-9);
  EXPECT_NEAR(roll, 0.1, 1e-9);
}

TEST(DeshakerUtil, ChangeOrigin) {
  const Mvec8Real H = M({1.1, 0.1, 5, -0.05, 0.95, 2, 1e-4, 2e-4, 1});
  Mvec8Real D;
  // D takes p to H(p + o) - o with o = (320, 240). Comparing mapped points instead of entries
  // leaves the scale of D free.
  kvx_qnl_Deshaker_Util_Mvec8Real_changeOrigin(&D, &H, 320, 240);
  // The same motion: a point p about (320, 240) is p + o about the old origin.
  const double points[][2] = {{0, 0}, {-100, 50}};
  for (const auto& p : points) {
    double x, y, X, Y;
    kvx_qnl_Mvec8Real_trans2DReal(&D, &x, &y, p[0], p[1]);
    kvx_qnl_Mvec8Real_trans2DReal(&H, &X, &Y, p[0] + 320, p[1] + 240);
    EXPECT_NEAR(x, X - 320, 1e-9);
    EXPECT_NEAR(y, Y - 240, 1e-9);
  }
}

TEST(DeshakerUtil, RollingShutterOfAFrameMotion) {
  Mvec8Real Q, R;
  kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(&Q, 12, -6);
  Q.h22 = 2;  // normalised before use: a shift of (6, -3)
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_calcRSDistortion(&R, &Q, 640, 480, 0.75, 0),
            KVX_QNL_OK);
  // The shift is spread over the 480 rows: the shear is 0.75 x 6 / 480 = 0.009375, adding up to
  // 4.5 pixels over the frame height, and the vertical shift of -3 shortens the rows to 0.9953125.
  expectNear(R, M({1, 0.75 * 6 / 480, 0, 0, 1 - 0.75 * 3 / 480, 0, 0, 0, 1}), 1e-15);
  kvx_qnl_Deshaker_Util_Mvec8Real_calcRSDistortion(&R, &Q, 640, 480, 0.75, 1);
  // Columns are scanned across the width, so the divisor becomes 640 and the terms move to h00 and
  // h10.
  expectNear(R, M({1 + 0.75 * 6 / 640, 0, 0, -0.75 * 3 / 640, 1, 0, 0, 0, 1}), 1e-15);
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  kvx_qnl_Deshaker_Util_Mvec8Real_calcRSDistortion(&R, &Q, 640, 480, 0.75, 2);
  expectNear(R, I, 0.0);
  Q.h22 = 0;
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_calcRSDistortion(&R, &Q, 640, 480, 0.75, 0),
            KVX_QNL_ERROR_FAILED);
  expectNear(R, I, 0.0);

  // Over two frames of a steady pan the estimate is the shear of one frame's shift.
  Mvec8Real P;
  kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(&P, 20, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_estimateRSDistortion(&R, &P, 640, 480, 0.5, 0),
            KVX_QNL_OK);
  // 20 pixels over two frames are 10 per frame, giving 0.5 x 10 / 480, about 0.0104. There is no
  // vertical shift, so no stretch appears in h11.
  EXPECT_NEAR(R.h01, 0.5 * 10 / 480, 1e-6);
  EXPECT_NEAR(R.h11, 1.0, 1e-12);
}

TEST(DeshakerUtil, CheckScale) {
  struct Case {
    double s, expected;
  } cases[] = {{1.0, 1.0}, {0.9, 0.9}, {0.5, 0.8}, {2.0, 1.25}, {1.25, 1.25}};
  for (const Case& k : cases) {
    const Mvec8Real H = M({k.s, 0, 10, 0, k.s, -5, 0, 0, 1});
    Mvec8Real D;
    ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkScale(&D, &H, 0.8, 1.25), KVX_QNL_OK);
    EXPECT_NEAR(D.h00, k.expected, 1e-15) << k.s;
    // The translation is rescaled together with the linear part: a scale of 0.5 raised to 0.8 is a
    // factor of 1.6, which turns the shift of 10 into 16.
    EXPECT_NEAR(D.h02, 10 * k.expected / k.s, 1e-12) << k.s;
  }
  Mvec8Real D;
  const Mvec8Real Z = M({0, 0, 0, 0, 0, 0, 0, 0, 1});
  // A motion of scale zero cannot be brought into the range by any factor. Swapped limits are
  // reported as an argument error even for this motion.
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkScale(&D, &Z, 0.8, 1.25), KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkScale(&D, &Z, 1.25, 0.8), KVX_QNL_ERROR_ARGUMENT);
}

TEST(DeshakerUtil, ConfinementMeasures) {
  // The output leaves 64 pixels free left and right and 48 above and below. A shift of 60
  // therefore fits, 70 oversteps by 6, and a scale of 1.3 puts the edge at 332.8, which is 12.8
  // too far. Overflow to the left or top is negative.
  const Rectangle in{-320, -240, 320, 240}, out{-256, -192, 256, 192};
  struct Case {
    double tx, ty, s, A, B;
  } cases[] = {
      {0, 0, 1, 0, 0},  {60, 0, 1, 0, 0},   {70, 0, 1, 6, 0},         {-70, 0, 1, -6, 0},
      {0, 50, 1, 0, 2}, {0, -50, 1, 0, -2}, {0, 0, 1.3, -12.8, -9.6},  // out on both sides: the
                                                                       // larger overflow, left and
                                                                       // top
  };
  for (const Case& k : cases) {
    const Mvec8Real H = M({k.s, 0, k.tx, 0, k.s, k.ty, 0, 0, 1});
    // Starting from 1 shows that a result of 0 was really written.
    double A = 1, B = 1;
    ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_calcOutOfRange(&H, &in, &out, &A, &B), KVX_QNL_OK);
    EXPECT_NEAR(A, k.A, 1e-9) << k.tx << " " << k.ty << " " << k.s;
    EXPECT_NEAR(B, k.B, 1e-9) << k.tx << " " << k.ty << " " << k.s;
  }
  // A corner sent to infinity.
  const Mvec8Real far = M({1, 0, 0, 0, 1, 0, 0.01, 0, 1});
  double A, B;
  // The denominator 1 + 0.01 x is -1.56 at the left corners. Plain division would put x = -256 at
  // about 164, well inside the input, so the sign of the denominator has to be looked at before
  // the quotient.
  kvx_qnl_Deshaker_Util_Mvec8Real_calcOutOfRange(&far, &in, &out, &A, &B);
  EXPECT_EQ(A, 1e30);

  DeshakerOutputPolygon poly{};
  poly.points[0] = {-256, -192};
  poly.points[1] = {255, -192};
  poly.points[2] = {255, 191};
  poly.points[3] = {-256, 191};
  poly.count = 4;
  const Mvec8Real shift = M({1, 0, 30, 0, 1, -10, 0, 0, 1});
  double m;
  int32_t inside;
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_calcMargin(&shift, &poly, &in, &m), KVX_QNL_OK);
  // The margin is the smallest distance to any side. The right edge lands on 285 and the last
  // input column is 319, leaving 34; the top leaves 38, the bottom 58 and the left 94.
  EXPECT_DOUBLE_EQ(m, 319 - 255 - 30);
  kvx_qnl_Deshaker_Util_Mvec8Real_isInside(&shift, &poly, &in, &inside);
  EXPECT_EQ(inside, 1);
  kvx_qnl_Deshaker_Util_Mvec8Real_isInside(&far, &poly, &in, &inside);
  EXPECT_EQ(inside, 0);
  poly.count = 33;
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_calcMargin(&shift, &poly, &in, &m),
            KVX_QNL_ERROR_ARGUMENT);
}

TEST(DeshakerUtil, AffineReductions) {
  const Mvec8Real H = M({1.02, 0.03, 12, -0.04, 0.99, -7, 2e-4, -1e-4, 1});
  Mvec8Real A;
  // The reduction is the first-order expansion at the centre, not H with its bottom row cleared:
  // h00 becomes 1.02 - 12 x 2e-4 = 1.0176.
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_calcAffineMvec(&A, &H, kF, 0), KVX_QNL_OK);
  EXPECT_EQ(A.h20, 0.0);
  EXPECT_EQ(A.h21, 0.0);
  // Value and first derivatives agree at the centre (central differences).
  const double h = 1e-3;
  double x0, y0, xa, ya, xb, yb, ax, ay;
  kvx_qnl_Mvec8Real_trans2DReal(&H, &x0, &y0, 0, 0);
  kvx_qnl_Mvec8Real_trans2DReal(&A, &ax, &ay, 0, 0);
  EXPECT_NEAR(ax, x0, 1e-12);
  EXPECT_NEAR(ay, y0, 1e-12);
  kvx_qnl_Mvec8Real_trans2DReal(&H, &xa, &ya, h, 0);
  kvx_qnl_Mvec8Real_trans2DReal(&H, &xb, &yb, -h, 0);
  EXPECT_NEAR((xa - xb) / (2 * h), A.h00, 1e-7);
  EXPECT_NEAR((ya - yb) / (2 * h), A.h10, 1e-7);
  kvx_qnl_Mvec8Real_trans2DReal(&H, &xa, &ya, 0, h);
  kvx_qnl_Mvec8Real_trans2DReal(&H, &xb, &yb, 0, -h);
  EXPECT_NEAR((xa - xb) / (2 * h), A.h01, 1e-7);
  EXPECT_NEAR((ya - yb) / (2 * h), A.h11, 1e-7);
  // Four degrees of freedom: a rotation and a scale (in place).
  Mvec8Real S = H;
  // Source and destination are the same record, so the function may not overwrite entries it still
  // has to read.
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_calc4DofMvec(&S, &S, kF, 0), KVX_QNL_OK);
  EXPECT_EQ(S.h00, S.h11);
  EXPECT_EQ(S.h01, -S.h10);
  // The mean is taken over the diagonal of the affine reduction, (1.0176 + 0.9893) / 2 = 1.00345;
  // the diagonal of H itself would give 1.005.
  EXPECT_NEAR(S.h00, (A.h00 + A.h11) / 2, 1e-15);
  EXPECT_EQ(S.h02, A.h02);
}

TEST(DeshakerUtil, Q15Conversions) {
  // 32768 stands for 1.0, and a to f are the first two rows in order. The round trip is exact
  // because an int32 divided by a power of two fits a double without rounding.
  const Mvec6F32 m{32768 + 100, -50, 65536 * 3 + 7, 25, 32768 - 3, -32768 * 11};
  Mvec8Real H;
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec6F32_toMvec8Real(&H, &m), KVX_QNL_OK);
  EXPECT_EQ(H.h02, (65536 * 3 + 7) / 32768.0);
  EXPECT_EQ(H.h22, 1.0);
  Mvec6F32 back;
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(&back, &H), KVX_QNL_OK);
  EXPECT_EQ(back.a, m.a);
  EXPECT_EQ(back.b, m.b);
  EXPECT_EQ(back.c, m.c);
  EXPECT_EQ(back.d, m.d);
  EXPECT_EQ(back.e, m.e);
  EXPECT_EQ(back.f, m.f);
  // Normalised first, rounded half away from zero, saturated.
  H = M({2, -1.0 / 65536, 1e6, 0, 2, -1e-5 * 2, 0, 0, 2});
  // After division by h22 = 2 the shift is 500000 pixels, about 1.6e10 in Q15 and far above the
  // int32 range, so c saturates. The f entry is -1e-5 x 32768, about -0.33, and rounds to 0.
  kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(&back, &H);
  EXPECT_EQ(back.a, 32768);
  EXPECT_EQ(back.b, -0);  // -0.25 rounds to 0
  EXPECT_EQ(back.c, INT32_MAX);
  EXPECT_EQ(back.f, 0);
  // No number reaches the integer conversion.
  for (double bad : {double(NAN), double(INFINITY)}) {
    H.h12 = bad;
    EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(&back, &H), KVX_QNL_ERROR_FAILED);
    // Failure writes the Q15 identity; c, left at INT32_MAX by the call before, shows that the old
    // result is replaced.
    EXPECT_EQ(back.a, 32768);
    EXPECT_EQ(back.c, 0);
    // isNan also answers 1 for an infinite entry, and further down for a null record.
    EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_isNan(&H), 1);
    EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(&H), KVX_QNL_ERROR_FAILED);
  }
  H.h12 = 0;
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_isNan(&H), 0);
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(&H), KVX_QNL_OK);
  // Every entry is a finite number here, yet the motion is invalid because it cannot be
  // normalised.
  H.h22 = 0;
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(&H), KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_isNan(nullptr), 1);
}

TEST(DeshakerUtil, RotationAndShiftHomographies) {
  const double R[9] = {cos(0.1), -sin(0.1), 0, sin(0.1), cos(0.1), 0, 0, 0, 1};
  Mvec8Real H;
  ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_setRotation(&H, R, kF), KVX_QNL_OK);
  expectNear(H, rotation(0, 0, 0.1, kF), 1e-15);
  Mvec8Real I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  for (double f : {0.0, -1.0, double(NAN)}) {
    // A focal length that is not positive is reported as a state error, not an argument error, and
    // H, which held a roll, is reset to the identity.
    EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_setRotation(&H, R, f), KVX_QNL_ERROR_STATE);
    expectNear(H, I, 0.0);
  }
  kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(&H, 3, -4);
  EXPECT_EQ(H.h02, 3.0);
  EXPECT_EQ(H.h12, -4.0);
  EXPECT_EQ(H.h00, 1.0);
}

}  // namespace

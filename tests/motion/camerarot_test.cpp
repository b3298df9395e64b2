// Camera rotation model: homographies of rotations against a libm reference of f.K.R.K^-1, the
// round trips from angles and from matrices, the documented edge cases and the refusals.
#include "motion/camerarot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Checks the camera rotation functions against 3 x 3 matrices built here in double precision, row
// by row. reference() forms the pixel homography K.R.K^-1 from a rotation, the frame size and the
// diagonal field of view, and the tests compare the library's entries with it. Further tests go
// from angles to homography and back, and from matrices to homography. A homography has a free
// scale, so comparisons either use the same normalisation on both sides or divide it out first.
struct M3 {
  double m[9];
};
M3 mul(const M3& a, const M3& b) {
  // The sum accumulates into c, so it must start at zero. In mul(a, b), b acts first on a column
  // vector.
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c.m[3 * i + j] += a.m[3 * i + k] * b.m[3 * k + j];
  return c;
}
// A positive angle turns the z axis towards +x: Ry(a) sends (0, 0, 1) to (sin a, 0, cos a).
M3 Ry(double a) { return {{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}}; }
M3 Rx(double a) { return {{1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)}}; }
M3 Rz(double a) { return {{std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1}}; }

double focal(int w, int h, double fov) {
  // fov is the full diagonal angle in degrees, so pi / 360 gives half of it in radians. For 640 x
  // 480 at 60 degrees the half diagonal is 400 and the focal length 400 / tan(30 degrees), about
  // 692.8.
  return std::sqrt(double(w) * w + double(h) * h) / 2 / std::tan(fov * M_PI / 360);
}
// K.R.K^-1 scaled to unit diagonal norm.
M3 reference(const M3& R, int w, int h, double fov) {
  const double f = focal(w, h, fov), cx = w / 2.0, cy = h / 2.0;
  // Ki is the inverse of K written out, which avoids a general matrix inversion in the reference.
  const M3 K{{f, 0, cx, 0, f, cy, 0, 0, 1}}, Ki{{1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1}};
  M3 H = mul(mul(K, R), Ki);
  // The norm covers the diagonal only and is positive, so the division fixes the scale and keeps
  // the signs.
  const double n = std::sqrt(H.m[0] * H.m[0] + H.m[4] * H.m[4] + H.m[8] * H.m[8]);
  for (double& v : H.m) v /= n;
  return H;
}
void map(const Mvec8Real& H, double x, double y, double* u, double* v) {
  kvx_qnl_Mvec8Real_trans2DReal(&H, u, v, x, y);
}

TEST(CameraFocalLength, DiagonalFieldOfView) {
  EXPECT_NEAR(kvx_qnl_Mvec8Real_calcFocalLength(640, 480, 60), 400 / std::tan(M_PI / 6), 1e-9);
  // The diagonal is formed in 64 bits: no wrap for very large frames.
  EXPECT_NEAR(kvx_qnl_Mvec8Real_calcFocalLength(50000, 50000, 90), focal(50000, 50000, 90), 1e-6);
}

TEST(CameraRotation, MatchesTheLibmReference) {
  std::mt19937 g(31);
  std::uniform_real_distribution<double> a(-0.3, 0.3);
  for (int i = 0; i < 300; ++i) {
    const double a0 = a(g), a1 = a(g), a2 = a(g);
    Mvec8Real H;
    H.angle0 = 5;
    ASSERT_EQ(kvx_qnl_Mvec8Real_setRotationAngle(&H, a0, a1, a2, 1920, 1080, 70, 0), 0u);
    EXPECT_EQ(H.angle0, 5);  // angle slots are not written
    // The order matters: the rotation by a0 about y acts first, then a1 about x, then a2 about z.
    const M3 want = reference(mul(mul(Rz(a2), Rx(a1)), Ry(a0)), 1920, 1080, 70);
    double e[9];
    kvx_mvec8::load(H, e);
    // Entries 2 and 5 are the translation column, in pixels and far larger than the others, so
    // they get 2e-6 instead of 1e-9.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(e[k], want.m[k], 1e-9 * (k == 2 || k == 5 ? 2000 : 1));
    double R[9];
    kvx_qnl_Mvec8Real_buildRotationFromAngles(R, 1, a0, a1, a2);
    // The inverse of a product reverses the order and negates each angle.
    const M3 inv = mul(mul(Ry(-a0), Rx(-a1)), Rz(-a2));
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(R[k], inv.m[k], 1e-12);
  }
}

TEST(CameraRotation, DocumentedCases) {
  Mvec8Real H;
  ASSERT_EQ(kvx_qnl_Mvec8Real_setRotationAngle(&H, 0, 0, 0, 640, 480, 60, 0), 0u);
  // With no rotation the homography is the identity scaled to unit diagonal norm, so each diagonal
  // entry is 1 / sqrt(3), about 0.577.
  const double d = 1 / std::sqrt(3.0);
  EXPECT_NEAR(H.h00, d, 1e-15);
  EXPECT_NEAR(H.h11, d, 1e-15);
  EXPECT_NEAR(H.h22, d, 1e-15);
  EXPECT_NEAR(H.h01, 0, 1e-15);
  double a0 = 1, a1 = 1, a2 = 1;
  ASSERT_EQ(kvx_qnl_Mvec8Real_estimateRotationAngle(&a0, &a1, &a2, &H, 640, 480, 60), 0u);
  EXPECT_NEAR(a0, 0, 1e-12);
  EXPECT_NEAR(a1, 0, 1e-12);
  EXPECT_NEAR(a2, 0, 1e-12);

  // A roll keeps the centre and turns the point one pixel to its right.
  const double roll = 0.25;
  kvx_qnl_Mvec8Real_setRotationAngle(&H, 0, 0, roll, 640, 480, 60, 0);
  double u, v;
  map(H, 320, 240, &u, &v);
  EXPECT_NEAR(u, 320, 1e-9);
  EXPECT_NEAR(v, 240, 1e-9);
  map(H, 321, 240, &u, &v);
  EXPECT_NEAR(u, 320 + std::cos(roll), 1e-9);
  EXPECT_NEAR(v, 240 + std::sin(roll), 1e-9);

  // Flag 1 is the inverse motion.
  Mvec8Real F, B, P;
  kvx_qnl_Mvec8Real_setRotationAngle(&F, 0.1, -0.2, 0.15, 640, 480, 60, 0);
  kvx_qnl_Mvec8Real_setRotationAngle(&B, 0.1, -0.2, 0.15, 640, 480, 60, 1);
  kvx_qnl_Mvec8Real_mult(&P, &F, &B);
  double e[9];
  kvx_mvec8::load(P, e);
  // A motion times its inverse is the identity up to scale, so the entries are divided by the last
  // one. k % 4 == 0 picks the diagonal entries 0, 4 and 8.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(e[k] / e[8], k % 4 == 0 ? 1.0 : 0.0, 1e-9) << k;

  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_EQ(kvx_qnl_Mvec8Real_setRotationMatrix(&H, identity, 640, 480, 60, 0), 0u);
  // The matrix setter scales differently from the angle setter: the identity keeps h00 = 1 here,
  // where zero angles gave 0.577.
  EXPECT_DOUBLE_EQ(H.h00, 1.0);
  EXPECT_DOUBLE_EQ(H.h01, 0.0);

  // Rows two and three are multiples of the first, so no rotation can be recovered. The call
  // reports failure yet still sets the angles to 0, as the starting value 9 proves.
  const Mvec8Real singular{1, 2, 3, 2, 4, 6, 1, 2, 3, 0, 0, 0};
  a0 = a1 = a2 = 9;
  EXPECT_EQ(kvx_qnl_Mvec8Real_estimateRotationAngle(&a0, &a1, &a2, &singular, 640, 480, 60),
            KVX_QNL_ERROR_FAILED);
  EXPECT_NEAR(a0, 0, 1e-12);
  EXPECT_NEAR(a1, 0, 1e-12);
  EXPECT_NEAR(a2, 0, 1e-12);
}

TEST(CameraRotation, AnglesAndMatricesRoundTrip) {
  std::mt19937 g(32);
  // Within half a radian the middle angle a1 stays well below pi / 2, where different angle
  // triples would give the same rotation and the round trip would not be unique.
  std::uniform_real_distribution<double> a(-0.5, 0.5);
  for (int i = 0; i < 300; ++i) {
    const double a0 = a(g), a1 = a(g), a2 = a(g);
    Mvec8Real H;
    kvx_qnl_Mvec8Real_setRotationAngle(&H, a0, a1, a2, 1280, 720, 65, 0);
    double b0, b1, b2;
    ASSERT_EQ(kvx_qnl_Mvec8Real_estimateRotationAngle(&b0, &b1, &b2, &H, 1280, 720, 65), 0u);
    EXPECT_NEAR(b0, a0, 1e-9);
    EXPECT_NEAR(b1, a1, 1e-9);
    EXPECT_NEAR(b2, a2, 1e-9);

    double R[9], back[9];
    kvx_qnl_Mvec8Real_buildRotationFromAngles(R, 0, a0, a1, a2);
    kvx_qnl_Mvec8Real_estimateRotationMatrix(back, &H, 1280, 720, 65);
    // A homography is the same under a negative scale, so the recovered matrix may come back
    // negated. R[8] is cos(a0) * cos(a1), at least 0.77 here, which makes it a reliable entry to
    // take the sign from.
    const double sign = back[8] * R[8] < 0 ? -1 : 1;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(sign * back[k], R[k], 1e-9) << k;

    // From the matrix, inverted: the motion of the transposed rotation.
    Mvec8Real Hi, Ht;
    kvx_qnl_Mvec8Real_setRotationMatrix(&Hi, R, 1280, 720, 65, 1);
    kvx_qnl_Mvec8Real_setRotationAngle(&Ht, a0, a1, a2, 1280, 720, 65, 1);
    double p[9], q[9];
    kvx_mvec8::load(Hi, p);
    kvx_mvec8::load(Ht, q);
    // The two setters use different scales, so both sides are divided by their last entry.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(p[k] / p[8], q[k] / q[8], 1e-9) << k;
    // The matrix setter's scale makes the first two entries of the first row a unit vector.
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1], 1.0, 1e-12);
  }
}

TEST(CameraRotation, RefusesNullsAndCamerasWithoutFocalLength) {
  // Distinct values stand in H, a and out so that the checks at the end can tell whether a refused
  // call wrote anything.
  Mvec8Real H{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double a = 4, out[9] = {};
  constexpr KvxResult A = KVX_QNL_ERROR_ARGUMENT;
  EXPECT_EQ(kvx_qnl_Mvec8Real_setRotationAngle(nullptr, 0, 0, 0, 640, 480, 60, 0), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_setRotationMatrix(nullptr, R, 640, 480, 60, 0), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_setRotationMatrix(&H, nullptr, 640, 480, 60, 0), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_estimateRotationAngle(&a, nullptr, &a, &H, 640, 480, 60), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_estimateRotationAngle(&a, &a, &a, nullptr, 640, 480, 60), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_estimateRotationMatrix(nullptr, &H, 640, 480, 60), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_estimateRotationMatrix(out, nullptr, 640, 480, 60), A);
  EXPECT_EQ(kvx_qnl_Mvec8Real_buildRotationFromAngles(nullptr, 0, 0, 0, 0), A);
  const struct {
    int32_t w, h;
    double fov;
  } bad[] = {{640, 480, 0}, {640, 480, -30}, {640, 480, 180}, {640, 480, NAN}, {0, 0, 60}};
  for (auto c : bad) {
    EXPECT_EQ(kvx_qnl_Mvec8Real_setRotationAngle(&H, 0.1, 0, 0, c.w, c.h, c.fov, 0), A);
    EXPECT_EQ(kvx_qnl_Mvec8Real_setRotationMatrix(&H, R, c.w, c.h, c.fov, 1), A);
    EXPECT_EQ(kvx_qnl_Mvec8Real_estimateRotationAngle(&a, &a, &a, &H, c.w, c.h, c.fov), A);
    EXPECT_EQ(kvx_qnl_Mvec8Real_estimateRotationMatrix(out, &H, c.w, c.h, c.fov), A);
  }
  // Bad arguments leave outputs as they were, unlike the singular homography above, which resets
  // the angles.
  EXPECT_EQ(H.h00, 1);
  EXPECT_EQ(H.h22, 9);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(out[0], 0);
}

}  // namespace

// Confinement: random corrections end with the output polygon inside the input (checked point by
// point here, edges sampled), reduced no further than needed, with the failure bits as stated;
// the shift-only stage, the input polygon and the multi-rectangle forms; the inside tests; scale
// and the end-of-frame checks.
#include "stabilizer/deshakerconfine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/heap_env.h"
#include "stabilizer/deshakerutil.h"

namespace {

#if defined(__arm__)
constexpr int kRandomCases = 150;  // qemu
#else
constexpr int kRandomCases = 3000;
#endif

struct Rig {
  HeapEnv he{1u << 16};
  Deshaker_Common c;
  explicit Rig(int32_t delay = 2) {
    kvx_qnl_construct_Deshaker_Common(&c, &he.env);
    c.delay = delay;
    kvx_qnl_Deshaker_Common_init(&c, 640, 480, 512, 384, 32);
  }
  ~Rig() { kvx_qnl_destruct_Deshaker_Common(&c); }
};

Mvec8Real motion(double tx, double ty, double roll, double scale, double shear, double px,
                 double py) {
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h00 = scale * cos(roll);
  H.h01 = -scale * sin(roll) + shear;
  H.h10 = scale * sin(roll);
  H.h11 = scale * cos(roll);
  H.h02 = tx;
  H.h12 = ty;
  H.h20 = px;
  H.h21 = py;
  return H;
}

// Worst distance (px) by which a point of the polygon's outline (vertices and 15 points along
// each edge), mapped by H, lies outside r; 0 when all are inside; 1e30 for a point at infinity.
double overshoot(const Mvec8Real& H, const DeshakerOutputPolygon& p, const Rectangle& r) {
  double worst = 0.0;
  for (int32_t i = 0; i < p.count; ++i) {
    const DeshakerPolygonPoint& u = p.points[i];
    const DeshakerPolygonPoint& v = p.points[(i + 1) % p.count];
    for (int j = 0; j < 16; ++j) {
      const double t = j / 16.0;
      const double x = u.x + (v.x - u.x) * t, y = u.y + (v.y - u.y) * t;
      const double W = H.h20 * x + H.h21 * y + H.h22;
      if (!(W > 0)) return 1e30;
      double X, Y;
      kvx_qnl_Mvec8Real_trans2DReal(&H, &X, &Y, x, y);
      worst = std::max({worst, r.left - X, X - (r.right - 1.0), r.top - Y, Y - (r.bottom - 1.0)});
    }
  }
  return worst;
}

Mvec8Real blendToIdentity(const Mvec8Real& C, double s) {
  Mvec8Real B, I;
  kvx_qnl_Mvec8Real_setIdentity(&I);
  kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&B, &C, &I, s);
  return B;
}

TEST(DeshakerConfine, RandomCorrectionsEndInsideReducedOnlyAsNeeded) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = kRandomCases;
  int clipped = 0;
  for (int i = 0; i < n; ++i) {
    Rig k;
    const Mvec8Real C = motion(150 * u(rng), 120 * u(rng), 0.3 * u(rng), 1.0 + 0.15 * u(rng),
                               0.05 * u(rng), 2e-4 * u(rng), 2e-4 * u(rng));
    Mvec8Real Cn;
    kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&Cn, &C);
    const bool wasInside = overshoot(Cn, k.c.outputPolygon, k.c.inputRect) <= 1e-9;
    k.c.correction = C;
    ASSERT_EQ(kvx_qnl_Deshaker_Common_confine(&k.c), KVX_QNL_OK);
    EXPECT_LE(overshoot(k.c.correction, k.c.outputPolygon, k.c.inputRect), 1e-5) << i;
    EXPECT_EQ(k.c.failure & kDeshakerFailOutside, 0u);
    if (wasInside) {
      EXPECT_EQ(k.c.failure, 0u);
      EXPECT_NEAR(k.c.correction.h02, Cn.h02, 1e-12);
      continue;
    }
    ++clipped;
    EXPECT_EQ(k.c.failure, unsigned(kDeshakerFailClipped));
    // The result is the blend toward the identity at s, and a little more of C no longer fits.
    const bool byX = std::fabs(Cn.h02) > std::fabs(Cn.h12);
    const double s = byX ? k.c.correction.h02 / Cn.h02 : k.c.correction.h12 / Cn.h12;
    EXPECT_NEAR(k.c.correction.h00, 1 + s * (Cn.h00 - 1), 1e-9);
    EXPECT_GT(
        overshoot(blendToIdentity(Cn, std::min(1.0, s + 1e-3)), k.c.outputPolygon, k.c.inputRect),
        0.0)
        << i;
    // The shift stage then the blend: inside again, the linear part kept by the first stage.
    Rig k2;
    k2.c.correction = C;
    ASSERT_EQ(kvx_qnl_Deshaker_Common_confineYawPitch(&k2.c), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Deshaker_Common_confine(&k2.c), KVX_QNL_OK);
    EXPECT_LE(overshoot(k2.c.correction, k2.c.outputPolygon, k2.c.inputRect), 1e-5) << i;
    EXPECT_NE(k2.c.failure & kDeshakerFailClipped, 0u);
  }
  EXPECT_GT(clipped, n / 4);
}

TEST(DeshakerConfine, ShiftStageKeepsRollAndScale) {
  Rig k;
  k.c.correction = motion(120, -30, 0.05, 1.02, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_confineYawPitch(&k.c), KVX_QNL_OK);
  EXPECT_EQ(k.c.failure, unsigned(kDeshakerFailClipped));
  const Mvec8Real ref = motion(120, -30, 0.05, 1.02, 0, 0, 0);
  EXPECT_NEAR(k.c.correction.h00, ref.h00, 1e-15);
  EXPECT_NEAR(k.c.correction.h01, ref.h01, 1e-15);
  // Shift scaled toward zero along its own direction, to the edge.
  const double s = k.c.correction.h02 / 120;
  EXPECT_GT(s, 0.0);
  EXPECT_LT(s, 1.0);
  EXPECT_NEAR(k.c.correction.h12, -30 * s, 1e-9);
  EXPECT_NEAR(overshoot(k.c.correction, k.c.outputPolygon, k.c.inputRect), 0.0, 1e-5);
  double margin;
  kvx_qnl_Deshaker_Util_Mvec8Real_calcMargin(&k.c.correction, &k.c.outputPolygon, &k.c.inputRect,
                                             &margin);
  EXPECT_NEAR(margin, 0.0, 1e-5);
  // A roll no shift can fit is left to the full blend.
  Rig r;
  r.c.correction = motion(10, 0, 0.4, 1.0, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_confineYawPitch(&r.c), KVX_QNL_OK);
  EXPECT_EQ(r.c.failure, 0u);
  EXPECT_EQ(r.c.correction.h02, 10.0);
}

TEST(DeshakerConfine, AnOutputLargerThanTheInputCannotFit) {
  Rig k;
  for (int i = 0; i < 4; ++i) {
    k.c.outputPolygon.points[i].x *= 1.5;
    k.c.outputPolygon.points[i].y *= 1.5;
  }
  k.c.correction = motion(5, 0, 0, 1, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_confine(&k.c), KVX_QNL_OK);
  EXPECT_EQ(k.c.failure, unsigned(kDeshakerFailClipped | kDeshakerFailOutside));
  EXPECT_EQ(k.c.correction.h02, 0.0);
  EXPECT_EQ(k.c.correction.h00, 1.0);
  // A zoom that brings it inside is kept: the identity not fitting is no reason to discard it.
  k.c.failure = 0;
  k.c.correction = motion(0, 0, 0, 0.6, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_confine(&k.c), KVX_QNL_OK);
  EXPECT_EQ(k.c.failure, 0u);
  EXPECT_EQ(k.c.correction.h00, 0.6);
}

TEST(DeshakerConfine, InputPolygonAndExtraRectangles) {
  // A narrower input polygon (a quadrilateral inside the frame) binds the correction.
  Rig k;
  DeshakerOutputPolygon& p = k.c.inputPolygon;
  p.points[0] = {-300, -230};
  p.points[1] = {290, -230};
  p.points[2] = {300, 230};
  p.points[3] = {-290, 230};
  k.c.correction = motion(60, 0, 0, 1, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_confine(&k.c), KVX_QNL_OK);
  EXPECT_EQ(k.c.failure, unsigned(kDeshakerFailClipped));
  EXPECT_LT(k.c.correction.h02, 36.0);
  int32_t confined = 0;
  kvx_qnl_Deshaker_Common_isConfined(&k.c, nullptr, 0, &confined);
  EXPECT_EQ(confined, 1);

  // Every given rectangle binds in the multi form.
  Rig m;
  const Rectangle rects[2] = {{-300, -240, 320, 240}, {-320, -240, 280, 240}};
  m.c.correction = motion(50, 0, 0, 1, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_confineForMulti(&m.c, rects, 2), KVX_QNL_OK);
  for (const Rectangle& r : rects) EXPECT_LE(overshoot(m.c.correction, m.c.outputPolygon, r), 1e-5);
  EXPECT_NEAR(m.c.correction.h02, 279 - 255, 1e-5);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_confineForMulti(&m.c, nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_confineForMulti(&m.c, rects, -1), KVX_QNL_ERROR_ARGUMENT);

  // Without rectangles, the inputs still inside the look-ahead bind.
  Rig q(3);
  const Rectangle later{-320, -240, 290, 240};
  kvx_qnl_Deshaker_Common_setInputRectForPrevInput(&q.c, &later);
  q.c.correction = motion(50, 0, 0, 1, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_confineForMulti(&q.c, nullptr, 0), KVX_QNL_OK);
  EXPECT_NEAR(q.c.correction.h02, 289 - 255, 1e-5);
}

TEST(DeshakerConfine, InsideTests) {
  struct Case {
    double tx, roll;
    int32_t confined;
    bool full;
  } cases[] = {{0, 0, 1, true}, {60, 0, 1, true}, {70, 0, 0, false}, {0, 0.3, 0, false}};
  for (const Case& t : cases) {
    Rig k;
    k.c.correction = motion(t.tx, 0, t.roll, 1, 0, 0, 0);
    int32_t confined = -1, count = -1;
    ASSERT_EQ(kvx_qnl_Deshaker_Common_isConfined(&k.c, nullptr, 0, &confined), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Deshaker_Common_isConfinedAccurate(&k.c, nullptr, 0, &count), KVX_QNL_OK);
    EXPECT_EQ(confined, t.confined) << t.tx;
    EXPECT_EQ(count == 1024, t.full) << t.tx;
    if (!t.full) {
      EXPECT_GT(count, 0);  // part of the outline is still inside
      EXPECT_LT(count, 1024);
    }
    EXPECT_EQ(k.c.failure, t.confined ? 0u : unsigned(kDeshakerFailOutside));
  }
  // An input polygon that is not convex counts by its edges' common side: a notch in the top edge
  // that reaches into the output rectangle leaves it unconfined.
  Rig k;
  DeshakerOutputPolygon& p = k.c.inputPolygon;
  p.count = 6;
  p.points[0] = {-320, -240};
  p.points[1] = {0, -180};
  p.points[2] = {319, -240};
  p.points[3] = {319, 239};
  p.points[4] = {0, 239};
  p.points[5] = {-320, 239};
  int32_t confined, count;
  EXPECT_EQ(kvx_qnl_Deshaker_Common_isConfined(nullptr, nullptr, 0, &confined),
            KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_Deshaker_Common_isConfinedAccurate(&k.c, nullptr, 0, &count);
  EXPECT_LT(count, 1024);
  kvx_qnl_Deshaker_Common_isConfined(&k.c, nullptr, 0, &confined);
  EXPECT_EQ(confined, 0);
}

TEST(DeshakerConfine, ScaleOfTheOutput) {
  Rig k;
  ASSERT_EQ(kvx_qnl_Deshaker_Common_setScale(&k.c, 0, 0.98), KVX_QNL_OK);
  EXPECT_EQ(k.c.second.h00, 0.98);
  EXPECT_EQ(k.c.second.h11, 0.98);
  EXPECT_EQ(k.c.outputPolygon.points[2].x, 255 * 0.98);
  EXPECT_EQ(k.c.outputRect.right, int32_t(256 * 0.98));
  EXPECT_EQ(k.c.outputRect.left, int32_t(-256 * 0.98));
  // Scaled again from the polygon as given, not compounded.
  kvx_qnl_Deshaker_Common_setScale(&k.c, 0, 0.97);
  EXPECT_EQ(k.c.outputPolygon.points[2].x, 255 * 0.97);
  kvx_qnl_Deshaker_Common_setScale(&k.c, 1, 0.97);
  EXPECT_EQ(k.c.second.h00, 1.0);
  EXPECT_EQ(k.c.outputPolygon.points[2].x, 255.0);
  EXPECT_EQ(k.c.outputRect.right, 256);
  kvx_qnl_Deshaker_Common_setScale(&k.c, 0, 1e300);  // saturates, no overflow
  EXPECT_EQ(k.c.outputRect.right, INT32_MAX);
  EXPECT_EQ(k.c.outputRect.left, INT32_MIN);
  for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)})
    EXPECT_EQ(kvx_qnl_Deshaker_Common_setScale(&k.c, 0, bad), KVX_QNL_ERROR_ARGUMENT);
}

TEST(DeshakerConfine, FinalizeFrame) {
  Rig k;
  k.c.correction.h02 = NAN;
  ASSERT_EQ(kvx_qnl_Deshaker_Common_finalizeFrame(&k.c), KVX_QNL_OK);
  EXPECT_EQ(k.c.failure, unsigned(kDeshakerFailNotFinite));
  EXPECT_EQ(k.c.correction.h02, 0.0);
  // Confinement of a correction that is not finite starts from the identity.
  k.c.failure = 0;
  k.c.correction.h11 = INFINITY;
  ASSERT_EQ(kvx_qnl_Deshaker_Common_confine(&k.c), KVX_QNL_OK);
  EXPECT_EQ(k.c.correction.h11, 1.0);
  EXPECT_EQ(k.c.failure, unsigned(kDeshakerFailNotFinite));
  // Without a rolling shutter the residual follows the correction.
  k.c.noRollingShutter = 1;
  k.c.correction = motion(10, 5, 0, 1, 0, 0, 0);
  kvx_qnl_Deshaker_Common_finalizeFrame(&k.c);
  EXPECT_EQ(k.c.residual.h02, 10.0);
  k.c.outputPolygon.count = 0;
  EXPECT_EQ(kvx_qnl_Deshaker_Common_confine(&k.c), KVX_QNL_ERROR_STATE);
}

}  // namespace

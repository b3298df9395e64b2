// Cropping quadrilateral: hand-computed corners and margins, truncation toward zero, the missing
// input rectangle, refusals, and corners that are not points.
#include "stabilizer/steadr4util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gyro_rig.h"
#include "render/render_fixture.h"

namespace {

Mvec8Real matrix(double a, double b, double c, double d, double e, double f, double g, double h,
                 double i) {
  return Mvec8Real{a, b, c, d, e, f, g, h, i, 0, 0, 0};
}

TEST(Steadr4Util, CroppingQuadrilateral) {
  struct Case {
    const char* name;
    Mvec8Real H;
    Rectangle in, out;
    double quad[8];
    int32_t margin;
  } cases[] = {
      {"identity", matrix(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 100, 100}, {10, 10, 90, 90},
       {10, 10, 89, 10, 10, 89, 89, 89}, 9},
      {"left by 3.5", matrix(1, 0, -13.5, 0, 1, 0, 0, 0, 1), {0, 0, 100, 100}, {10, 10, 90, 90},
       {-3.5, 10, 75.5, 10, -3.5, 89, 75.5, 89}, -3},
      {"up by 2", matrix(1, 0, 5, 0, 1, -2, 0, 0, 1), {0, 0, 100, 100}, {0, 0, 50, 50},
       {5, -2, 54, -2, 5, 47, 54, 47}, -2},
      {"halved by the third row", matrix(1, 0, 0, 0, 1, 0, 0, 0, 2), {0, 0, 100, 100},
       {0, 0, 101, 101}, {0, 0, 50, 0, 0, 50, 50, 50}, 0},
      {"offset input", matrix(1, 0, 0, 0, 1, 0, 0, 0, 1), {20, 30, 200, 120}, {25, 40, 150, 100},
       {25, 40, 149, 40, 25, 99, 149, 99}, 5},
      {"bottom-right 0.7 inside", matrix(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 100, 100},
       {10, 10, 98, 98}, {10, 10, 97, 10, 10, 97, 97, 97}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double q[8];
    int32_t m = 12345;
    ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&c.H, q, &c.in, &c.out, &m), KVX_QNL_OK);
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(q[i], c.quad[i]) << i;
    EXPECT_EQ(m, c.margin);
  }
}

TEST(Steadr4Util, WithoutInputOrMargin) {
  const Mvec8Real I = matrix(1, 0, 0, 0, 1, 0, 0, 0, 1);
  const Rectangle out{10, 10, 90, 90};
  double q[8];
  int32_t m = 0;
  // Bounds all 0: right and bottom bounds 0 - 89.
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, nullptr, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(q[6], 89);
  EXPECT_EQ(m, -89);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, nullptr, &out, nullptr), KVX_QNL_OK);
  // Nothing lowers the margin below 2^30 only if every distance is larger.
  const Rectangle huge{-2000000000, -2000000000, 2000000000, 2000000000};
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, &huge, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(m, 1073741824);
}

TEST(Steadr4Util, Refusals) {
  const Mvec8Real I = matrix(1, 0, 0, 0, 1, 0, 0, 0, 1);
  const Rectangle ok{0, 0, 10, 10}, flat{0, 5, 10, 5}, back{10, 0, 0, 10};
  double q[8];
  int32_t m = 7;
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(nullptr, q, &ok, &ok, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, nullptr, &ok, &ok, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, &ok, nullptr, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, &flat, &ok, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&I, q, &ok, &back, &m), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(m, 7);
}

TEST(Steadr4Util, CornersThatAreNotPoints) {
  const Rectangle in{0, 0, 100, 100}, out{0, 0, 100, 100};
  double q[8];
  int32_t m = 0;
  // The third row vanishes at the top-left corner: that corner lies at no finite point.
  const Mvec8Real atInfinity = matrix(1, 0, 0, 0, 1, 0, 0, 0, 0);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&atInfinity, q, &in, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(m, INT32_MIN);
  const Mvec8Real nan = matrix(NAN, 0, 0, 0, 1, 0, 0, 0, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&nan, q, &in, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(m, INT32_MIN);
  // Far outside: the margin saturates instead of overflowing the conversion.
  const Mvec8Real far = matrix(1, 0, -1e12, 0, 1, 0, 0, 0, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_calcCroppingQuadr(&far, q, &in, &out, &m), KVX_QNL_OK);
  EXPECT_EQ(m, INT32_MIN);
}



// Rolling shutter. A scene at infinity seen by a camera turning about its vertical axis; rows
// of the input are captured at their own times across the readout. The scene is given in the
// coordinates of the frame at its centre time: a vertical edge at x = kEdge.
namespace rs {

constexpr int32_t kW = 160, kH = 120;
constexpr double kFps = 30.0;
constexpr int64_t kPeriod = int64_t(1e9 / kFps);
constexpr int64_t kReadout = 30000000;
constexpr double kEdge = 80.3;

typedef double (*YawFn)(double t);  // integral of the yaw rate from 0 to t (s): the yaw angle
double pan(double t) { return 2.0 * t; }                               // 2 rad/s
double shake(double t) { return 0.09 * std::sin(2 * M_PI * 6.0 * t); }  // up to 3.4 rad/s
double yawRate(YawFn fn, double t) { return (fn(t + 1e-6) - fn(t - 1e-6)) / 2e-6; }

struct Rig {
  GyroRig gyro{kW, kH};
  YawFn fn;
  int64_t tk;  // centre time of the frame being refined (frame 1 of the gyro)
  double f;
  explicit Rig(YawFn yaw, int64_t hallShift = 0) : fn(yaw) {
    EXPECT_EQ(kvx_qnl_Steadr4_Gyro_setViewAngle(&gyro.g, 60.0, 1), KVX_QNL_OK);
    f = kH * 0.5 / std::tan(M_PI / 6);
    const int64_t t0 = 2000000000;
    int64_t s = t0 - 100000000;
    for (int n = 0; n < 4; ++n) {
      const int64_t t = t0 + n * kPeriod;
      EXPECT_EQ(kvx_qnl_Steadr4_Gyro_addImageTimestamp(&gyro.g, t), KVX_QNL_OK);
      std::vector<double> x, y, z;
      std::vector<int64_t> ts;
      for (; s <= t + 20000000; s += 1000000) {
        x.push_back(0.0);
        y.push_back(yawRate(fn, s * 1e-9));
        z.push_back(0.0);
        ts.push_back(s);
      }
      EXPECT_EQ(kvx_qnl_Steadr4_Gyro_updateGyroData(&gyro.g, x.data(), y.data(), z.data(),
                                                    ts.data(), int32_t(ts.size())),
                KVX_QNL_OK);
    }
    (void)hallShift;
    tk = t0 + 2 * kPeriod;
  }
  // The position at the centre time of the scene point that input pixel (x, y) shows: the
  // camera turned by yaw(t) - yaw(tk) since, the point's centred ray turned back by that.
  void centreTimePoint(double x, double y, double* xc, double* yc) const {
    const double dt = (y / kH - 0.5) * kReadout * 1e-9;
    const double a = fn(tk * 1e-9 + dt) - fn(tk * 1e-9);
    // Pixel ray (u, v, f) rotated by the yaw a about the y axis.
    const double u = x - kW / 2.0, v = y - kH / 2.0;
    const double X = std::cos(a) * u + std::sin(a) * f, Z = -std::sin(a) * u + std::cos(a) * f;
    *xc = f * X / Z + kW / 2.0;
    *yc = f * v / Z + kH / 2.0;
  }
  void renderInput(render_test::TestImage* img) const {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        double xc, yc;
        centreTimePoint(x, y, &xc, &yc);
        img->img.p0[y * img->img.pitch0 + x] =
            uint8_t(std::lround(std::min(236.0, std::max(20.0, 128 + (xc - kEdge) * 50))));
      }
  }
};

// The edge's column in each row of the output (where it crosses 128), rows 8..h-8.
std::vector<double> edgeColumns(const render_test::TestImage& out) {
  std::vector<double> cols;
  for (int y = 8; y < kH - 8; ++y) {
    for (int x = 10; x < kW - 10; ++x) {
      const double a = out.luma(x, y), b = out.luma(x + 1, y);
      if (a < 128 && b >= 128) {
        cols.push_back(x + (128 - a) / (b - a));
        break;
      }
    }
  }
  return cols;
}

double spread(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

Steadr4_Util_Frame frame() { return Steadr4_Util_Frame{kW / 2.0, kH / 2.0, kW, kH, 0}; }

}  // namespace rs

TEST(Steadr4UtilRollingShutter, GyroRefinementStraightensAnEdgeUnderAPan) {
  for (rs::YawFn fn : {rs::pan, rs::shake}) {
    rs::Rig rig(fn);
    render_test::TestImage in(rs::kW, rs::kH, 60), out(rs::kW, rs::kH, 60);
    rig.renderInput(&in);
    render_test::RendererBox r2;
    Renderer2_Params mesh;
    kvx_qnl_construct_Renderer2_Params(&mesh, &rig.gyro.he.env);
    render_test::meshOf(&mesh, rs::kW, rs::kH, 8, [](int x, int y, double* sx, double* sy) {
      *sx = x;
      *sy = y;
    });
    ASSERT_EQ(kvx_qnl_Renderer2_render(r2.get(), &out.img, &in.img, &mesh), KVX_QNL_OK);
    const std::vector<double> before = rs::edgeColumns(out);
    const Steadr4_Util_Frame fr = rs::frame();
    ASSERT_EQ(kvx_qnl_Steadr4_Util_refineRSDistGyro(&mesh, &rig.gyro.g, 1, rs::kReadout, &fr),
              KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Renderer2_render(r2.get(), &out.img, &in.img, &mesh), KVX_QNL_OK);
    const std::vector<double> after = rs::edgeColumns(out);
    ASSERT_EQ(before.size(), size_t(rs::kH - 16));
    ASSERT_EQ(after.size(), size_t(rs::kH - 16));
    RecordProperty(fn == rs::pan ? "pan_before" : "shake_before", std::to_string(rs::spread(before)));
    RecordProperty(fn == rs::pan ? "pan_after" : "shake_after", std::to_string(rs::spread(after)));
    EXPECT_GT(rs::spread(before), 3.0);
    EXPECT_LT(rs::spread(after), 0.5);
    // The output shows the frame at its centre time: the edge where the scene has it.
    for (double c : after) EXPECT_NEAR(c, rs::kEdge, 0.35);
    kvx_qnl_destruct_Renderer2_Params(&mesh);
  }
}

TEST(Steadr4UtilRollingShutter, ImageRotationAtASteadyRateMatchesTheGyro) {
  rs::Rig rig(rs::pan);
  Renderer2_Params a, b;
  kvx_qnl_construct_Renderer2_Params(&a, &rig.gyro.he.env);
  kvx_qnl_construct_Renderer2_Params(&b, &rig.gyro.he.env);
  auto ident = [](int x, int y, double* sx, double* sy) {
    *sx = x;
    *sy = y;
  };
  render_test::meshOf(&a, rs::kW, rs::kH, 16, ident);
  render_test::meshOf(&b, rs::kW, rs::kH, 16, ident);
  const Steadr4_Util_Frame fr = rs::frame();
  ASSERT_EQ(kvx_qnl_Steadr4_Util_refineRSDistGyro(&a, &rig.gyro.g, 1, rs::kReadout, &fr), KVX_QNL_OK);
  // One frame period of the pan as the gyro convention has it: a turn by -2 rad/s * period.
  const double th = -2.0 * rs::kPeriod * 1e-9, f = rig.f;
  Mvec8Real R = {std::cos(th), 0, f * std::sin(th), 0, 1, 0, -std::sin(th) / f, 0, std::cos(th), 0, 0, 0};
  ASSERT_EQ(kvx_qnl_Steadr4_Util_refineRSDistRotation(&b, &R, f, double(rs::kReadout) / rs::kPeriod,
                                                      &fr),
            KVX_QNL_OK);
  for (int i = 0; i < a.nx * a.ny; ++i) {
    ASSERT_NEAR(a.srcX[i], b.srcX[i], 0.02) << i;
    ASSERT_NEAR(a.srcY[i], b.srcY[i], 0.02) << i;
  }
  // A motion that is no rotation homography, and bad frames, are refused.
  R.h22 = -1;
  EXPECT_EQ(kvx_qnl_Steadr4_Util_refineRSDistRotation(&b, &R, f, 1.0, &fr), KVX_QNL_ERROR_ARGUMENT);
  Steadr4_Util_Frame bad = fr;
  bad.scanline = 2;
  EXPECT_EQ(kvx_qnl_Steadr4_Util_refineRSDistGyro(&a, &rig.gyro.g, 1, rs::kReadout, &bad),
            KVX_QNL_ERROR_ARGUMENT);
  // Frame 0 has no newer frame to bound its samples.
  EXPECT_EQ(kvx_qnl_Steadr4_Util_refineRSDistGyro(&a, &rig.gyro.g, 0, rs::kReadout, &fr),
            KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_destruct_Renderer2_Params(&a);
  kvx_qnl_destruct_Renderer2_Params(&b);
}

TEST(Steadr4UtilRollingShutter, PathFilterEstimateAndNonNumbers) {
  HeapEnv he(1u << 18);
  Renderer2_Params m;
  kvx_qnl_construct_Renderer2_Params(&m, &he.env);
  render_test::meshOf(&m, 64, 48, 16, [](int x, int y, double* sx, double* sy) {
    *sx = x;
    *sy = y;
  });
  m.srcX[3] = NAN;
  const Steadr4_Util_Frame fr{32, 24, 64, 48, 0};
  const Mvec8Real S = matrix(1, 0.04, 0, 0, 1.02, 0, 0, 0, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_refineRSDist(&m, &S, &fr), KVX_QNL_OK);
  for (int i = 0; i < m.nx * m.ny; ++i) {
    if (i == 3) {
      EXPECT_TRUE(std::isnan(m.srcX[i]));
      continue;
    }
    const double x = m.dstX[i] - 32.0, y = m.dstY[i] - 24.0;
    EXPECT_NEAR(m.srcX[i], x + 0.04 * y + 32, 1e-12) << i;
    EXPECT_NEAR(m.srcY[i], 1.02 * y + 24, 1e-12) << i;
  }
  // A sped-up sequence takes part of the estimate.
  render_test::meshOf(&m, 64, 48, 16, [](int x, int y, double* sx, double* sy) {
    *sx = x;
    *sy = y;
  });
  ASSERT_EQ(kvx_qnl_Steadr4_Util_refineRSDistForHyperlapse(&m, &S, 0.25, &fr), KVX_QNL_OK);
  EXPECT_NEAR(m.srcX[0], -32 + 0.01 * -24 + 32, 1e-12);
  EXPECT_NEAR(m.srcY[0], 1.005 * -24 + 24, 1e-12);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_refineRSDistForHyperlapse(&m, &S, 0.0, &fr), KVX_QNL_ERROR_ARGUMENT);
  const Mvec8Real zero = matrix(1, 0, 0, 0, 1, 0, 0, 0, 0);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_refineRSDist(&m, &zero, &fr), KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_destruct_Renderer2_Params(&m);
  EXPECT_EQ(he.used(), 0u);
}

TEST(Steadr4UtilInputRect, ThroughThePathFilterEstimate) {
  Rectangle rect;
  DeshakerOutputPolygon poly;
  // No rolling shutter: the outline and the full frame.
  const Mvec8Real I = matrix(1, 0, 0, 0, 1, 0, 0, 0, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRect(&I, 100, 80, nullptr, 8, &rect, &poly), KVX_QNL_OK);
  EXPECT_EQ(poly.count, 8);
  EXPECT_EQ(rect.left, -50);
  EXPECT_EQ(rect.top, -40);
  EXPECT_EQ(rect.right, 50);
  EXPECT_EQ(rect.bottom, 40);
  const double corners[4][2] = {{-50, -40}, {49, -40}, {49, 39}, {-50, 39}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(poly.points[2 * c].x, corners[c][0]);
    EXPECT_EQ(poly.points[2 * c].y, corners[c][1]);
  }
  // A shear (rows read during a pan to the right): the outline taken back through it, and the
  // rectangle inside the parallelogram.
  const Mvec8Real S = matrix(1, 0.1, 0, 0, 1, 0, 0, 0, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRect(&S, 100, 80, nullptr, 8, &rect, &poly), KVX_QNL_OK);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(poly.points[2 * c].x, corners[c][0] - 0.1 * corners[c][1], 1e-12);
    EXPECT_NEAR(poly.points[2 * c].y, corners[c][1], 1e-12);
  }
  EXPECT_EQ(rect.left, -46);    // left edge at -50 - 0.1 y, y in [-40, 39]: its rightmost -46
  EXPECT_EQ(rect.right, 46);    // right edge at 49 - 0.1 y: leftmost 45.1, exclusive 46
  EXPECT_EQ(rect.top, -40);
  EXPECT_EQ(rect.bottom, 40);
  // A lens: 32 outline points distorted like the output polygon.
  HeapEnv he(1u << 20);
  Steadr4_Lens lens;
  kvx_qnl_construct_Steadr4_Lens(&lens, &he.env);
  const double c[3] = {1.0, 0.0, -0.05};
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_init(&lens, 100, 80, 49.5, 39.5, 100, 80, 49.5, 39.5, 100, 80, c, 3),
            KVX_QNL_OK);
  DeshakerOutputPolygon ref;
  kvx_qnl_Steadr4_Lens_calcPolygon(&lens, &ref, 100, 80, 32);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRect(&I, 100, 80, &lens, 32, &rect, &poly), KVX_QNL_OK);
  ASSERT_EQ(poly.count, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(poly.points[i].x, ref.points[i].x) << i;
  EXPECT_GT(rect.left, -50);  // barrel distortion pulls the sides in
  kvx_qnl_destruct_Steadr4_Lens(&lens);
  // Refusals: a singular estimate writes nothing; point counts outside 4..32.
  rect = Rectangle{1, 2, 3, 4};
  const Mvec8Real Z = matrix(0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRect(&Z, 100, 80, nullptr, 8, &rect, &poly),
            KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(rect.left, 1);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRect(&I, 100, 80, nullptr, 33, &rect, &poly),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRect(&I, 100, 80, nullptr, 3, &rect, &poly),
            KVX_QNL_ERROR_ARGUMENT);
  // A NaN estimate keeps the bounds of the full frame.
  const Mvec8Real N = matrix(1, NAN, 0, 0, 1, 0, 0, 0, 1);
  kvx_qnl_Steadr4_Util_overwriteInputRect(&N, 100, 80, nullptr, 8, &rect, &poly);
  EXPECT_GE(rect.left, -50);
  EXPECT_LE(rect.right, 50);
  EXPECT_LT(rect.left, rect.right);
}

TEST(Steadr4UtilInputRect, ThroughTheGyro) {
  rs::Rig rig(rs::pan);
  const Steadr4_Util_Frame fr = rs::frame();
  Rectangle rect, plain;
  DeshakerOutputPolygon poly, outline;
  const Mvec8Real I = matrix(1, 0, 0, 0, 1, 0, 0, 0, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRect(&I, rs::kW, rs::kH, nullptr, 16, &plain, &outline),
            KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRectGyro(&rig.gyro.g, 1, rs::kReadout, &fr, nullptr,
                                                       16, &rect, &poly),
            KVX_QNL_OK);
  ASSERT_EQ(poly.count, 16);
  // Each outline point back where the scene point it shows was at the centre time.
  for (int i = 0; i < 16; ++i) {
    double xc, yc;
    rig.centreTimePoint(outline.points[i].x + rs::kW / 2.0, outline.points[i].y + rs::kH / 2.0, &xc,
                        &yc);
    EXPECT_NEAR(poly.points[i].x, xc - rs::kW / 2.0, 0.05) << i;
    EXPECT_NEAR(poly.points[i].y, yc - rs::kH / 2.0, 0.05) << i;
  }
  // Rows read later during a pan show the scene turned further: the sides lean, so the rectangle
  // inside loses a few columns on both sides (and the turn's perspective a row or two).
  EXPECT_GT(rect.left, plain.left + 2);
  EXPECT_LT(rect.right, plain.right - 2);
  EXPECT_GE(rect.top, plain.top);
  EXPECT_LE(rect.top, plain.top + 3);
  // The newest frame (what the timestamp corrector makes of the previous input) works as well.
  EXPECT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRectGyro(&rig.gyro.g, 0, rs::kReadout, &fr, nullptr,
                                                       8, &rect, &poly),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Steadr4_Util_overwriteInputRectGyro(&rig.gyro.g, 128, rs::kReadout, &fr, nullptr,
                                                       8, &rect, &poly),
            KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace

// Lens model: the tables against the distortion polynomial evaluated in double here, the inverse
// against an independent bisection of r * D(r) = j, the view-angle correction and the output
// polygon against their formulas, and the refusals (too many coefficients, oversized polygons,
// heap too short).
#include "stabilizer/steadr4lens.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/heap_env.h"

namespace {

struct Lens {
  HeapEnv he;
  Steadr4_Lens L;
  explicit Lens(uint32_t heap = 1u << 20) : he(heap) { kvx_qnl_construct_Steadr4_Lens(&L, &he.env); }
  ~Lens() { kvx_qnl_destruct_Steadr4_Lens(&L); }
  KvxResult init(int32_t w, int32_t h, const double* c, int32_t n) {
    return kvx_qnl_Steadr4_Lens_init(&L, w, h, (w - 1) / 2.0, (h - 1) / 2.0, w, h, (w - 1) / 2.0,
                                     (h - 1) / 2.0, w, h, c, n);
  }
};

// The published radial model: D(r) = sum c_k (r / (Rd/2))^k.
double poly(const double* c, int n, double r, double Rd) {
  double s = 0;
  for (int k = 0; k < n; ++k) s += c[k] * std::pow(r / (Rd / 2), k);
  return s;
}

TEST(Steadr4Lens, BufferSizeCoversTheTables) {
  EXPECT_EQ(kvx_qnl_Steadr4_Lens_getBufferSize(1920, 1080),
            16384u + uint32_t(std::hypot(1919.0, 1079.0) * 4) * 24u);
  const int32_t w = 1920, h = 1080;
  Lens l(kvx_qnl_Steadr4_Lens_getBufferSize(w, h) + 256);
  const double c[16] = {1.0};
  ASSERT_EQ(l.init(w, h, c, 16), KVX_QNL_OK);
  ASSERT_EQ(l.init(w, h, c, 16), KVX_QNL_OK);  // re-init frees first
  kvx_qnl_destruct_Steadr4_Lens(&l.L);
  EXPECT_EQ(l.he.used(), 0u);
  EXPECT_EQ(l.L.inverse, nullptr);
}

TEST(Steadr4Lens, IdentityCoefficients) {
  Lens l;
  const double c[16] = {1.0};
  ASSERT_EQ(l.init(100, 80, c, 16), KVX_QNL_OK);
  const int32_t N = l.L.length;
  // Corner distance from (49.5, 39.5) to (100, 80): hypot(50.5, 40.5).
  EXPECT_EQ(N, int32_t(4 * std::hypot(50.5, 40.5)));
  for (int32_t i = 0; i < N; ++i) {
    ASSERT_EQ(l.L.distortion[i], 1.0);
    ASSERT_EQ(l.L.derivative[i], 1.0);
    ASSERT_EQ(l.L.inverse[i], i == N - 1 ? double(N - 2) / (N - 1) : 1.0) << i;
  }
  double out;
  for (int32_t kind : {0, 1, 2, 7}) {
    kvx_qnl_Steadr4_Lens_correctViewAngle(&l.L, &out, 63.0, kind);
    EXPECT_NEAR(out, 63.0, 1e-12);
  }
}

TEST(Steadr4Lens, TablesFollowThePolynomial) {
  Lens l;
  const double c[4] = {1.0, 0.02, -0.08, 0.01};
  const int32_t w = 320, h = 240;
  ASSERT_EQ(l.init(w, h, c, 4), KVX_QNL_OK);
  const double Rd = std::hypot(w - 0.5, h - 0.5);
  const int32_t N = l.L.length;
  for (int32_t i = 0; i < N; i += 7) {
    EXPECT_NEAR(l.L.distortion[i], poly(c, 4, i, Rd), 1e-12) << i;
    // E = d/dr (r D(r)), by a central difference of the formula.
    const double e = ((i + 1e-4) * poly(c, 4, i + 1e-4, Rd) - (i - 1e-4) * poly(c, 4, i - 1e-4, Rd)) / 2e-4;
    EXPECT_NEAR(l.L.derivative[i], e, 1e-6) << i;
  }
  EXPECT_EQ(l.L.inverse[0], 1.0 / c[0]);
  // Within the frame's reach (r D(r) increasing there) A[j] * j solves r D(r) = j: bisection.
  for (int32_t j = 1; j < 200; j += 3) {
    double lo = 0, hi = 400;
    for (int it = 0; it < 200; ++it) {
      const double m = (lo + hi) / 2;
      (m * poly(c, 4, m, Rd) < j ? lo : hi) = m;
    }
    EXPECT_NEAR(l.L.inverse[j] * j, lo, 0.02) << j;
  }
  // View angle: 2 atan(A(h) tan(angle/2)), A interpolated at the half diagonal.
  const double hd = std::hypot(w - 0.5, h - 0.5) * 0.5;
  const int32_t k = int32_t(hd);
  const double t = hd - k;
  const double A = (1 - t) * l.L.inverse[k] + t * l.L.inverse[k + 1];
  double out;
  kvx_qnl_Steadr4_Lens_correctViewAngle(&l.L, &out, 70.0, 2);
  EXPECT_NEAR(out, 2 * std::atan(A * std::tan(35 * M_PI / 180)) * 180 / M_PI, 1e-9);
}

TEST(Steadr4Lens, Refusals) {
  Lens l;
  const double c[17] = {1.0};
  EXPECT_EQ(l.init(64, 48, c, 17), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(l.L.inverse, nullptr);
  EXPECT_EQ(l.init(64, 48, nullptr, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(l.init(64, 48, c, -1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Lens_init(&l.L, 64, 48, NAN, 0, 64, 48, 0, 0, 64, 48, c, 1),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(l.L.inverse, nullptr);
  // A heap too short for the tables.
  Lens s(4096);
  EXPECT_EQ(s.init(640, 480, c, 1), KVX_QNL_ERROR_MEMORY);
  kvx_qnl_destruct_Steadr4_Lens(&s.L);
  EXPECT_EQ(s.he.used(), 0u);
  // Without tables the services still answer (ratio 1).
  Lens e;
  double out;
  EXPECT_EQ(kvx_qnl_Steadr4_Lens_correctViewAngle(&e.L, &out, 50.0, 0), KVX_QNL_OK);
  EXPECT_NEAR(out, 50.0, 1e-12);
}

// A polynomial whose r * D(r) does not rise over the frame has no inverse there: refused, and the
// lens answers as one without tables (ratio 1) instead of with infinite or folded ratios. One
// that rises over the frame but turns beyond it is accepted, with finite ratios everywhere.
TEST(Steadr4Lens, PolynomialsThatDoNotRiseOverTheFrameAreRefused) {
  struct Case {
    const char* name;
    double c[3];
    int32_t n;
    bool ok;
  } const cases[] = {
      {"D(0) = 0", {0.0, 1.0, -3.0}, 3, false},
      {"no coefficients", {0.0, 0.0, 0.0}, 0, false},
      {"negative", {-1.0, 0.0, 0.0}, 1, false},
      {"turns at a quarter of the half diagonal", {1.0, -2.0, 0.0}, 2, false},
      {"turns inside the frame", {1.0, 0.0, -1.0}, 3, false},
      {"barrel, turns beyond the frame", {1.0, 0.0, -0.08}, 3, true},
      {"pincushion", {1.0, 0.0, 0.1}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lens l;
    const KvxResult r = l.init(320, 240, c.c, c.n);
    double out = 0;
    ASSERT_EQ(kvx_qnl_Steadr4_Lens_correctViewAngle(&l.L, &out, 70.0, 2), KVX_QNL_OK);
    if (!c.ok) {
      EXPECT_EQ(r, KVX_QNL_ERROR_ARGUMENT);
      EXPECT_EQ(l.L.length, 0);
      EXPECT_NEAR(out, 70.0, 1e-12);
      continue;
    }
    ASSERT_EQ(r, KVX_QNL_OK);
    for (int32_t j = 0; j < l.L.length; ++j) ASSERT_TRUE(std::isfinite(l.L.inverse[j])) << j;
    // The half diagonal's distorted radius solved by bisection within the frame.
    const double Rd = std::hypot(319.5, 239.5), hd = Rd / 2;
    double lo = 0, hi = 1.5 * hd;
    for (int it = 0; it < 200; ++it) {
      const double m = (lo + hi) / 2;
      (m * poly(c.c, c.n, m, Rd) < hd ? lo : hi) = m;
    }
    const double want = 2 * std::atan(lo / hd * std::tan(35 * M_PI / 180)) * 180 / M_PI;
    EXPECT_NEAR(out, want, 0.05);
  }
}

TEST(Steadr4Lens, DestructKeepsATableWhoseFreeFails) {
  Lens l;
  const double c[1] = {1.0};
  ASSERT_EQ(l.init(64, 48, c, 1), KVX_QNL_OK);
  double* tables[3] = {l.L.inverse, l.L.distortion, l.L.derivative};
  // Another heap refuses the blocks: every pointer is kept, nothing is lost.
  HeapEnv other;
  l.L.env = &other.env;
  EXPECT_EQ(kvx_qnl_destruct_Steadr4_Lens(&l.L), KVX_QNL_OK);
  EXPECT_EQ(l.L.inverse, tables[0]);
  EXPECT_EQ(l.L.distortion, tables[1]);
  EXPECT_EQ(l.L.derivative, tables[2]);
  l.L.env = &l.he.env;
  EXPECT_EQ(kvx_qnl_destruct_Steadr4_Lens(&l.L), KVX_QNL_OK);
  EXPECT_EQ(l.L.inverse, nullptr);
  EXPECT_EQ(l.L.derivative, nullptr);
  EXPECT_EQ(l.he.used(), 0u);
}

TEST(Steadr4Lens, PolygonLayoutAndDistortion) {
  Lens l;
  const double one[1] = {1.0};
  ASSERT_EQ(l.init(100, 100, one, 1), KVX_QNL_OK);
  DeshakerOutputPolygon p;
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_calcPolygon(&l.L, &p, 100, 100, 16), KVX_QNL_OK);
  EXPECT_EQ(p.count, 16);
  const double firsts[4][2] = {{-50, -50}, {49, -50}, {49, 49}, {-50, 49}};
  for (int s = 0; s < 4; ++s) {
    EXPECT_NEAR(p.points[4 * s].x, firsts[s][0], 1e-12) << s;
    EXPECT_NEAR(p.points[4 * s].y, firsts[s][1], 1e-12) << s;
  }
  EXPECT_NEAR(p.points[1].x, -26, 1e-12);  // 99 / 4 = 24
  EXPECT_NEAR(p.points[1].y, -50, 1e-12);

  // With distortion: each point scaled about (-0.5, -0.5) by D at its radius.
  Lens d;
  const double c[3] = {1.0, 0.0, 0.05};
  ASSERT_EQ(d.init(100, 100, c, 3), KVX_QNL_OK);
  DeshakerOutputPolygon q;
  kvx_qnl_Steadr4_Lens_calcPolygon(&d.L, &q, 100, 100, 16);
  const double Rd = std::hypot(99.5, 99.5);
  for (int i = 0; i < 16; ++i) {
    const double x = p.points[i].x + 0.5, y = p.points[i].y + 0.5, r = std::hypot(x, y);
    // Table values are the polynomial at whole pixels: interpolate the formula the same way.
    const int k = int(r);
    const double t = r - k;
    const double ratio = (1 - t) * poly(c, 3, k, Rd) + t * poly(c, 3, k + 1, Rd);
    EXPECT_NEAR(q.points[i].x, ratio * x - 0.5, 1e-9) << i;
    EXPECT_NEAR(q.points[i].y, ratio * y - 0.5, 1e-9) << i;
  }
  // More points than the record holds: refused, record untouched.
  q.count = 5;
  EXPECT_EQ(kvx_qnl_Steadr4_Lens_calcPolygon(&d.L, &q, 100, 100, 33), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(q.count, 5);
  // A remainder below a side's worth sits at the centre before distortion.
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_calcPolygon(&l.L, &q, 100, 100, 6), KVX_QNL_OK);
  EXPECT_NEAR(q.points[5].x, 0.0, 1e-12);
}

// A mesh of 16-pixel cells over w x h from the lens's own heap.
struct Mesh {
  Renderer2_Params p;
  explicit Mesh(Env* env, int32_t w, int32_t h) {
    kvx_qnl_construct_Renderer2_Params(&p, env);
    const int anchor = 0;
    kvx_qnl_Renderer2_Params_initWithSize(&p, &anchor, w, h, 16);
  }
  ~Mesh() { kvx_qnl_destruct_Renderer2_Params(&p); }
  int32_t n() const { return p.nx * p.ny; }
};

Mvec8Real homography() {
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h00 = 0.98;
  H.h01 = 0.03;
  H.h02 = 4.5;
  H.h10 = -0.02;
  H.h11 = 1.01;
  H.h12 = -3.25;
  H.h20 = 1e-5;
  H.h21 = -2e-5;
  return H;
}

void mapRef(const Mvec8Real& H, double x, double y, double* X, double* Y) {
  const double w = H.h20 * x + H.h21 * y + H.h22;
  *X = (H.h00 * x + H.h01 * y + H.h02) / w;
  *Y = (H.h10 * x + H.h11 * y + H.h12) / w;
}

double interp(const double* T, int32_t N, double p) {
  if (p >= N - 1) return T[N - 1];
  const int32_t k = int32_t(p);
  return (1 - (p - k)) * T[k] + (p - k) * T[k + 1];
}

TEST(Steadr4Lens, MeshServicesWithoutDistortionKeepTheHomography) {
  Lens l;
  const double c[16] = {1.0};
  ASSERT_EQ(l.init(160, 120, c, 16), KVX_QNL_OK);
  Mesh m(&l.he.env, 160, 120);
  const Mvec8Real H = homography();
  for (int service = 0; service < 2; ++service) {
    ASSERT_EQ(service == 0 ? kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithCorrection(&l.L, &m.p, &H)
                           : kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithDistortion(&l.L, &m.p, &H),
              KVX_QNL_OK);
    for (int32_t i = 0; i < m.n(); ++i) {
      double X, Y;
      mapRef(H, m.p.dstX[i], m.p.dstY[i], &X, &Y);
      // The inverse table's last entry sits below 1 (the estimate is clamped), far from any
      // point of the frame.
      ASSERT_NEAR(m.p.srcX[i], X, 1e-9) << service << " " << i;
      ASSERT_NEAR(m.p.srcY[i], Y, 1e-9) << service << " " << i;
    }
  }
}

TEST(Steadr4Lens, MeshServicesFollowTheTables) {
  Lens l;
  const double c[3] = {1.0, 0.0, 0.06};
  const int32_t w = 160, h = 120;
  // Mesh frame 80 x 60 centred at (39.5, 29.5), radii rescaled to the 160 x 120 reference.
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_init(&l.L, w, h, 79.5, 59.5, 80, 60, 39.5, 29.5, w, h, c, 3),
            KVX_QNL_OK);
  const Mvec8Real H = homography();
  const int32_t N = l.L.length;

  Mesh m(&l.he.env, w, h);
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithCorrection(&l.L, &m.p, &H), KVX_QNL_OK);
  for (int32_t i = 0; i < m.n(); ++i) {
    double X, Y;
    mapRef(H, m.p.dstX[i], m.p.dstY[i], &X, &Y);
    const double dx = X - 79.5, dy = Y - 59.5;
    const double a = interp(l.L.inverse, N, std::hypot(dx, dy));
    ASSERT_NEAR(m.p.srcX[i], 79.5 + a * dx, 1e-9) << i;
    ASSERT_NEAR(m.p.srcY[i], 59.5 + a * dy, 1e-9) << i;
  }

  Mesh d(&l.he.env, 80, 60);
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithDistortion(&l.L, &d.p, &H), KVX_QNL_OK);
  for (int32_t i = 0; i < d.n(); ++i) {
    const double dx = d.p.dstX[i] - 39.5, dy = d.p.dstY[i] - 29.5;
    const double r = std::hypot(dx * 2, dy * 2);
    const double k = interp(l.L.distortion, N, r);
    EXPECT_GT(k, 1.0 - 1e-12);
    double X, Y;
    mapRef(H, 39.5 + k * dx, 29.5 + k * dy, &X, &Y);
    ASSERT_NEAR(d.p.srcX[i], X, 1e-9) << i;
    ASSERT_NEAR(d.p.srcY[i], Y, 1e-9) << i;
  }
}

TEST(Steadr4Lens, MeshCorrectionPastTheTableTakesTheLastEntry) {
  Lens l;
  const double c[3] = {1.0, 0.0, 0.06};
  ASSERT_EQ(l.init(64, 48, c, 3), KVX_QNL_OK);
  Mesh m(&l.he.env, 64, 48);
  // A homography that throws every point thousands of pixels out: radii far past the table.
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  H.h00 = H.h11 = 40.0;
  H.h02 = 5000.0;
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithCorrection(&l.L, &m.p, &H), KVX_QNL_OK);
  const double last = l.L.inverse[l.L.length - 1];
  for (int32_t i = 0; i < m.n(); ++i) {
    const double dx = 40.0 * m.p.dstX[i] + 5000.0 - 31.5, dy = 40.0 * m.p.dstY[i] - 23.5;
    ASSERT_DOUBLE_EQ(m.p.srcX[i], 31.5 + last * dx) << i;
    ASSERT_DOUBLE_EQ(m.p.srcY[i], 23.5 + last * dy) << i;
  }
  // Without tables the correction ratio is 1: the homography as it stands.
  Lens e;
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithCorrection(&e.L, &m.p, &H), KVX_QNL_OK);
  EXPECT_DOUBLE_EQ(m.p.srcX[1], 40.0 * m.p.dstX[1] + 5000.0);
  EXPECT_EQ(kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithCorrection(&e.L, &m.p, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithDistortion(&e.L, nullptr, &H),
            KVX_QNL_ERROR_ARGUMENT);
}

TEST(Steadr4Lens, LookupEnds) {
  const double t[3] = {1.0, 2.0, 4.0};
  EXPECT_EQ(kvx_lens::lookup(t, 3, 0.5), 1.5);
  EXPECT_EQ(kvx_lens::lookup(t, 3, 2.0), 4.0);   // last entry
  EXPECT_EQ(kvx_lens::lookup(t, 3, 1e30), 4.0);  // beyond: the last entry
  EXPECT_EQ(kvx_lens::lookup(t, 3, NAN), 1.0);
  EXPECT_EQ(kvx_lens::lookup(nullptr, 0, 1.0), 1.0);
}

}  // namespace

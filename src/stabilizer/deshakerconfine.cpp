#include "stabilizer/deshakerconfine.h"

#include "stabilizer/deshakerengine.h"
#include "stabilizer/deshakerutil.h"

namespace {

bool finite(double v) { return v - v == 0.0; }

// One bound of the input region on homogeneous points: a X + b Y + c W >= 0.
struct Bound {
  double a, b, c;
};

// Extra rectangles at most: given ones, or the entries of the input-rectangle ring (delay + 1).
constexpr int32_t kMaxExtra = 130;

// Every bound a point must meet: first W above a small positive floor, then the rectangle's four
// sides, the input polygon's edges (as convex) and the four sides of each extra rectangle.
struct Region {
  Bound bounds[1 + 4 + kDeshakerPolygonMaxPoints + 4 * kMaxExtra];
  int32_t n = 0;
  void add(double a, double b, double c) { bounds[n++] = Bound{a, b, c}; }
  void addRect(const Rectangle& r) {
    add(1, 0, -static_cast<double>(r.left));
    add(-1, 0, static_cast<double>(r.right) - 1.0);
    add(0, 1, -static_cast<double>(r.top));
    add(0, -1, static_cast<double>(r.bottom) - 1.0);
  }
  // Edges of a polygon taken as convex, oriented by its signed area; nothing for a polygon
  // without area.
  void addPolygon(const DeshakerOutputPolygon& p) {
    const int32_t m = p.count;
    if (m < 3 || m > kDeshakerPolygonMaxPoints) return;
    double area = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      const DeshakerPolygonPoint& u = p.points[i];
      const DeshakerPolygonPoint& v = p.points[(i + 1) % m];
      area += u.x * v.y - v.x * u.y;
    }
    if (!(area > 0.0 || area < 0.0)) return;
    const double s = area > 0.0 ? 1.0 : -1.0;
    for (int32_t i = 0; i < m; ++i) {
      const DeshakerPolygonPoint& u = p.points[i];
      const DeshakerPolygonPoint& v = p.points[(i + 1) % m];
      const double ex = v.x - u.x, ey = v.y - u.y;
      if (ex == 0.0 && ey == 0.0) continue;
      // s (ex (y - uy) - ey (x - ux)) >= 0, times W.
      add(-s * ey, s * ex, s * (ey * u.x - ex * u.y));
    }
  }
};

constexpr double kMinW = 1e-9;
constexpr double kTolerance = 1e-6;

// The region of the current frame: W floor, rectangle, polygon and extras.
KvxResult buildRegion(const Deshaker_Common* c, const Rectangle* rects, int32_t n, bool ring,
                      Region* g) {
  if (n < 0 || (n >= 1 && rects == nullptr)) return KVX_QNL_ERROR_ARGUMENT;
  if (n > kMaxExtra) return KVX_QNL_ERROR_ARGUMENT;
  g->add(0, 0, 1);  // W itself; its slack is taken against the floor
  g->addRect(c->inputRect);
  g->addPolygon(c->inputPolygon);
  for (int32_t i = 0; i < n; ++i) g->addRect(rects[i]);
  if (ring && n == 0 && c->rectRing.entries != nullptr) {
    const Rectangle* rr = static_cast<const Rectangle*>(c->rectRing.entries);
    const int32_t m = c->rectRing.length < kMaxExtra ? c->rectRing.length : kMaxExtra;
    for (int32_t i = 0; i < m; ++i) g->addRect(rr[i]);
  }
  return KVX_QNL_OK;
}

double value(const Bound& b, const double* q) { return b.a * q[0] + b.b * q[1] + b.c * q[2]; }

// q = e p for p = (x, y, 1).
void apply(const double* e, double x, double y, double* q) {
  q[0] = e[0] * x + e[1] * y + e[2];
  q[1] = e[3] * x + e[4] * y + e[5];
  q[2] = e[6] * x + e[7] * y + e[8];
}

// How far q meets a bound: against the W floor, or a side. The test allows a small tolerance
// (half the floor, kTolerance px) that the reductions, which aim at the bound itself, leave for
// rounding.
double slack(const Bound& b, const double* q, bool isW, bool tolerant) {
  if (isW) return q[2] - (tolerant ? 0.5 * kMinW : kMinW);
  return value(b, q) + (tolerant ? kTolerance * q[2] : 0.0);
}

bool pointInside(const Region& g, const double* q) {
  if (!(finite(q[0]) && finite(q[1]) && finite(q[2]))) return false;
  for (int32_t k = 0; k < g.n; ++k)
    if (!(slack(g.bounds[k], q, k == 0, true) >= 0.0)) return false;
  return true;
}

bool allInside(const Region& g, const double* e, const DeshakerOutputPolygon& p) {
  for (int32_t i = 0; i < p.count; ++i) {
    double q[3];
    apply(e, p.points[i].x, p.points[i].y, q);
    if (!pointInside(g, q)) return false;
  }
  return true;
}

// The interval [lo, hi] of s in [0, 1] over which every bound holds for the points
// q(s) = q0 + s (q1 - q0); empty when lo > hi.
void feasible(const Region& g, const DeshakerOutputPolygon& p, const double* e0, const double* e1,
              double* lo, double* hi) {
  *lo = 0.0;
  *hi = 1.0;
  for (int32_t i = 0; i < p.count && *lo <= *hi; ++i) {
    double q0[3], q1[3];
    apply(e0, p.points[i].x, p.points[i].y, q0);
    apply(e1, p.points[i].x, p.points[i].y, q1);
    for (int32_t k = 0; k < g.n; ++k) {
      const double v0 = slack(g.bounds[k], q0, k == 0, false);
      const double v1 = slack(g.bounds[k], q1, k == 0, false);
      if (!finite(v0) || !finite(v1)) {
        *lo = 1.0;
        *hi = 0.0;
        return;
      }
      if (v0 >= 0.0 && v1 >= 0.0) continue;
      if (v0 < 0.0 && v1 < 0.0) {
        *lo = 1.0;
        *hi = 0.0;
        return;
      }
      const double s = v0 / (v0 - v1);  // the crossing
      if (v0 >= 0.0) {
        if (s < *hi) *hi = s;
      } else if (s > *lo) {
        *lo = s;
      }
    }
  }
}

void loadNormalised(const Mvec8Real* H, double* e) {
  Mvec8Real n;
  kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&n, H);
  kvx_mvec8::load(n, e);
}

void blend(double* out, const double* e0, const double* e1, double s) {
  for (int i = 0; i < 9; ++i) out[i] = e0[i] + (e1[i] - e0[i]) * s;
}

// The largest s in [lo, hi] whose blend of e0 toward e1 the vertex test accepts (rounding at the
// crossing can put a point a hair outside); -1 when none.
double settle(const Region& g, const DeshakerOutputPolygon& p, const double* e0, const double* e1,
              double lo, double hi) {
  double s = hi;
  for (int it = 0; it < 60; ++it) {
    double e[9];
    blend(e, e0, e1, s);
    if (allInside(g, e, p)) return s;
    s = lo + (s - lo) * 0.5;
    if (it == 58) s = lo;
  }
  return -1.0;
}

// The correction with its centre shift scaled toward zero, as little as fits.
void reduceShift(Deshaker_Common* c, const Region& g) {
  double e1[9];
  loadNormalised(&c->correction, e1);
  if (allInside(g, e1, c->outputPolygon)) return;
  // T((s - 1) t) C: s = 1 is C itself, s = 0 puts the centre back where it was.
  const double tx = e1[2], ty = e1[5];
  double e0[9];
  for (int i = 0; i < 9; ++i) e0[i] = e1[i];
  for (int k = 0; k < 3; ++k) {
    e0[k] -= tx * e1[6 + k];
    e0[3 + k] -= ty * e1[6 + k];
  }
  double lo, hi;
  feasible(g, c->outputPolygon, e0, e1, &lo, &hi);
  if (lo > hi) return;
  const double s = settle(g, c->outputPolygon, e0, e1, lo, hi);
  if (s < 0.0) return;
  double e[9];
  blend(e, e0, e1, s);
  kvx_mvec8::store(&c->correction, e);
  c->failure |= kDeshakerFailClipped;
}

// The correction blended toward the identity, as little as fits.
void reduceAll(Deshaker_Common* c, const Region& g) {
  double e1[9];
  loadNormalised(&c->correction, e1);
  if (allInside(g, e1, c->outputPolygon)) return;
  const double e0[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double lo, hi;
  feasible(g, c->outputPolygon, e0, e1, &lo, &hi);
  double s = lo <= hi ? settle(g, c->outputPolygon, e0, e1, lo, hi) : -1.0;
  c->failure |= kDeshakerFailClipped;
  if (s < 0.0) {
    s = 0.0;
    if (!allInside(g, e0, c->outputPolygon)) c->failure |= kDeshakerFailOutside;
  }
  double e[9];
  blend(e, e0, e1, s);
  kvx_mvec8::store(&c->correction, e);
}

KvxResult run(Deshaker_Common* c, const Rectangle* rects, int32_t n, bool ring, bool shift,
              bool all) {
  if (c == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (c->outputPolygon.count < 1 || c->outputPolygon.count > kDeshakerPolygonMaxPoints)
    return KVX_QNL_ERROR_STATE;
  Region g;
  const KvxResult r = buildRegion(c, rects, n, ring, &g);
  if (r != KVX_QNL_OK) return r;
  kvx_qnl_Deshaker_Common_finalizeFrame(c);  // a correction that is not finite starts as identity
  if (shift) reduceShift(c, g);
  if (all) reduceAll(c, g);
  return kvx_qnl_Deshaker_Common_finalizeFrame(c);
}

// Share of the sampled outline inside, in 1/1024.
KvxResult test(Deshaker_Common* c, const Rectangle* rects, int32_t n, int32_t subdivisions,
               int32_t* out) {
  if (c == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const DeshakerOutputPolygon& p = c->outputPolygon;
  if (p.count < 1 || p.count > kDeshakerPolygonMaxPoints) return KVX_QNL_ERROR_STATE;
  Region g;
  const KvxResult r = buildRegion(c, rects, n, false, &g);
  if (r != KVX_QNL_OK) return r;
  double e[9];
  loadNormalised(&c->correction, e);
  int32_t inside = 0, total = 0;
  for (int32_t i = 0; i < p.count; ++i) {
    const DeshakerPolygonPoint& u = p.points[i];
    const DeshakerPolygonPoint& v = p.points[(i + 1) % p.count];
    for (int32_t j = 0; j < subdivisions; ++j) {
      const double t = static_cast<double>(j) / subdivisions;
      double q[3];
      apply(e, u.x + (v.x - u.x) * t, u.y + (v.y - u.y) * t, q);
      ++total;
      if (pointInside(g, q)) ++inside;
    }
  }
  *out = inside == total ? 1024 : static_cast<int32_t>(1023.0 * inside / total);
  if (inside != total) c->failure |= kDeshakerFailOutside;
  return KVX_QNL_OK;
}

}  // namespace

KvxResult kvx_qnl_Deshaker_Common_confineYawPitch(Deshaker_Common* c) {
  return run(c, nullptr, 0, false, true, false);
}

KvxResult kvx_qnl_Deshaker_Common_confine(Deshaker_Common* c) {
  return run(c, nullptr, 0, false, false, true);
}

KvxResult kvx_qnl_Deshaker_Common_confineForMulti(Deshaker_Common* c, const Rectangle* rects,
                                                  int32_t n) {
  return run(c, rects, n, true, true, true);
}

KvxResult kvx_qnl_Deshaker_Common_isConfined(Deshaker_Common* c, const Rectangle* rects, int32_t n,
                                             int32_t* confined) {
  int32_t count = 0;
  const KvxResult r = test(c, rects, n, 1, &count);
  if (r == KVX_QNL_OK) *confined = count == 1024 ? 1 : 0;
  return r;
}

KvxResult kvx_qnl_Deshaker_Common_isConfinedAccurate(Deshaker_Common* c, const Rectangle* rects,
                                                     int32_t n, int32_t* count) {
  return test(c, rects, n, 4, count);
}

KvxResult kvx_qnl_Deshaker_Common_finalizeFrame(Deshaker_Common* c) {
  if (c == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(&c->correction) != KVX_QNL_OK) {
    kvx_qnl_Mvec8Real_setIdentity(&c->correction);
    c->failure |= kDeshakerFailNotFinite;
  }
  if (c->noRollingShutter) kvx_qnl_Mvec8Real_mult(&c->residual, &c->rsInv, &c->correction);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Common_setScale(Deshaker_Common* c, int32_t flag, double s) {
  if (c == nullptr || !(s > 0.0) || !finite(s)) return KVX_QNL_ERROR_ARGUMENT;
  kvx_qnl_Mvec8Real_setIdentity(&c->second);
  c->outputPolygon = c->outputPolygon2;
  c->outputRect = c->outputRectInit;
  if (flag || s == 1.0) {
    c->scale = 1.0;
    return KVX_QNL_OK;
  }
  c->scale = s;
  c->second.h00 = s;
  c->second.h11 = s;
  for (int32_t i = 0; i < c->outputPolygon.count && i < kDeshakerPolygonMaxPoints; ++i) {
    c->outputPolygon.points[i].x *= s;
    c->outputPolygon.points[i].y *= s;
  }
  const Rectangle& o = c->outputRectInit;
  auto side = [s](int32_t v) { return kvx_deshaker::truncClamp(v * s, INT32_MIN, INT32_MAX); };
  c->outputRect = Rectangle{side(o.left), side(o.top), side(o.right), side(o.bottom)};
  return KVX_QNL_OK;
}

#include "stabilizer/steadr4util.h"

#include "base/rawdouble.h"
#include "stabilizer/steadr4gyroout.h"

namespace {

// m lowered to d truncated toward zero when d is below it; a distance that is not a finite
// number (a corner at infinity or nowhere) gives the lowest margin.
void lower(int32_t* m, double d) {
  if (!(d - d == 0.0)) {
    *m = INT32_MIN;
    return;
  }
  if (!(d < *m)) return;
  *m = d > -2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
}

}  // namespace

KvxResult kvx_qnl_Steadr4_Util_calcCroppingQuadr(const Mvec8Real* H, double* quad,
                                                 const Rectangle* input, const Rectangle* output,
                                                 int32_t* margin) {
  if (H == nullptr || quad == nullptr || output == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (input != nullptr && (input->left >= input->right || input->top >= input->bottom))
    return KVX_QNL_ERROR_ARGUMENT;
  if (output->left >= output->right || output->top >= output->bottom)
    return KVX_QNL_ERROR_ARGUMENT;
  double lb = 0.0, tb = 0.0, rb = 0.0, bb = 0.0;
  if (input != nullptr) {
    lb = input->left;
    tb = input->top;
    rb = static_cast<double>(input->right) - 2.0;
    bb = static_cast<double>(input->bottom) - 2.0;
  }
  const double l = output->left, t = output->top;
  const double r = static_cast<double>(output->right) - 1.0;
  const double b = static_cast<double>(output->bottom) - 1.0;
  const double corners[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
  for (int i = 0; i < 4; ++i) {
    const KvxResult rc =
        kvx_qnl_Mvec8Real_trans2DReal(H, &quad[2 * i], &quad[2 * i + 1], corners[i][0],
                                      corners[i][1]);
    if (rc != KVX_QNL_OK) return rc;
  }
  int32_t m = 1073741824;
  lower(&m, quad[0] - lb);
  lower(&m, quad[1] - tb);
  lower(&m, rb - quad[2]);
  lower(&m, quad[3] - tb);
  lower(&m, quad[4] - lb);
  lower(&m, bb - quad[5]);
  lower(&m, rb - quad[6]);
  lower(&m, bb - quad[7]);
  if (margin != nullptr) *margin = m;
  return KVX_QNL_OK;
}

namespace kvx_util {

int32_t clampToInt(double v, int32_t lo, int32_t hi, int32_t nanValue) {
  if (v != v) return nanValue;
  if (!(v > lo)) return lo;
  if (!(v < hi)) return hi;
  return static_cast<int32_t>(v);
}

double clampReal(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;  // also a NaN
  return v > hi ? hi : v;
}

}  // namespace kvx_util

namespace {

using kvx_util::clampReal;

constexpr double kTimeReach = 0.6;  // readouts either side of the centre a point may take
constexpr int32_t kFixedPointSteps = 3;

bool finite(double v) { return v - v == 0.0; }

bool validFrame(const Steadr4_Util_Frame* f) {
  return f != nullptr && f->width >= 1 && f->height >= 1 && (f->scanline == 0 || f->scanline == 1);
}

// Capture time of the centred point (x, y) as a fraction of the readout from the centre time.
double timeFraction(const Steadr4_Util_Frame* f, double x, double y) {
  const double s = f->scanline == 1 ? (x + f->cx) / f->width : (y + f->cy) / f->height;
  return clampReal(s - 0.5, -kTimeReach, kTimeReach);
}

// For every finite source point g (centred): the point p with p = M(t(p)) g, M given by
// `motion(fraction, e)` as nine entries.
template <typename MotionAt>
KvxResult refine(Renderer2_Params* mesh, const Steadr4_Util_Frame* f, MotionAt motion) {
  const int32_t n = mesh->nx * mesh->ny;
  for (int32_t i = 0; i < n; ++i) {
    const double gx = mesh->srcX[i] - f->cx, gy = mesh->srcY[i] - f->cy;
    if (!finite(gx) || !finite(gy)) continue;
    double px = gx, py = gy;
    for (int32_t step = 0; step < kFixedPointSteps; ++step) {
      double e[9];
      const KvxResult r = motion(timeFraction(f, px, py), e);
      if (r != KVX_QNL_OK) return r;
      kvx_mvec8::mapPointReal(e, &px, &py, gx, gy);
      if (!finite(px) || !finite(py)) break;
    }
    mesh->srcX[i] = px + f->cx;
    mesh->srcY[i] = py + f->cy;
  }
  return KVX_QNL_OK;
}

KvxResult applyHomography(Renderer2_Params* mesh, const double* e, const Steadr4_Util_Frame* f) {
  return refine(mesh, f, [e](double, double* out) {
    for (int k = 0; k < 9; ++k) out[k] = e[k];
    return KVX_QNL_OK;
  });
}

// The nine entries of H divided by its bottom-right one; false when that is not a positive
// finite number or an entry is not finite.
bool normalised(const Mvec8Real* H, double* e) {
  kvx_mvec8::load(*H, e);
  if (!(e[8] > 1e-16) || !finite(e[8])) return false;
  const double d = e[8];
  for (int k = 0; k < 9; ++k) {
    e[k] /= d;
    if (!finite(e[k])) return false;
  }
  return true;
}

// Rotation matrix of the rotation vector v (Rodrigues).
void rodrigues(const double* v, double* R) {
  const double th = kvx_qnl_RawDouble_sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  double a = 1.0, b = 0.5;
  if (th > 1e-8) {
    a = kvx_qnl_RawDouble_sin(th) / th;
    b = (1.0 - kvx_qnl_RawDouble_cos(th)) / (th * th);
  }
  const double K[9] = {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double k2 = 0.0;
      for (int m = 0; m < 3; ++m) k2 += K[3 * i + m] * K[3 * m + j];
      R[3 * i + j] = (i == j ? 1.0 : 0.0) + a * K[3 * i + j] + b * k2;
    }
}

// K R K^-1 of the rotation matrix R with focal length f, as nine entries.
void calibrated(const double* R, double f, double* e) {
  const double K[9] = {R[0], R[1], f * R[2], R[3], R[4], f * R[5], R[6] / f, R[7] / f, R[8]};
  for (int m = 0; m < 9; ++m) e[m] = K[m];
}

// The rotation homography of a quaternion (x, y, z, w) of the gyro's convention; false for a
// focal length that is not a positive finite number.
bool quaternionHomography(const Steadr4_Gyro_Quat& q, double f, double* e) {
  if (!(f > 0.0) || !finite(f)) return false;
  const double s = kvx_qnl_RawDouble_sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  double v[3] = {0.0, 0.0, 0.0};
  if (s > 1e-15 && finite(s)) {
    const double angle = 2.0 * kvx_qnl_RawDouble_atan2(s, q.w);
    v[0] = q.x / s * angle;
    v[1] = q.y / s * angle;
    v[2] = q.z / s * angle;
  }
  double R[9];
  rodrigues(v, R);
  calibrated(R, f, e);
  return true;
}

// The outline of the frame about its centre, distorted by the lens when given.
KvxResult outline(Steadr4_Lens* lens, int32_t w, int32_t h, int32_t n, DeshakerOutputPolygon* p) {
  Steadr4_Lens plain;  // no tables: ratio 1
  kvx_qnl_construct_Steadr4_Lens(&plain, nullptr);
  return kvx_qnl_Steadr4_Lens_calcPolygon(lens != nullptr ? lens : &plain, p, w, h, n);
}

// The largest axis-aligned rectangle inside the outline laid out by outline(): each side's
// points with the corner that ends it bound that side.
void inscribed(const DeshakerOutputPolygon* p, int32_t w, int32_t h, Rectangle* rect) {
  const int32_t q = p->count / 4;
  const DeshakerPolygonPoint* s = p->points;
  const int32_t hw = w / 2, hh = h / 2;
  double left = -hw, top = -hh, right = hw - 1, bottom = hh - 1;
  for (int32_t j = 0; j <= q; ++j) {
    const DeshakerPolygonPoint& t = s[j % (4 * q)], &r = s[q + j], &b = s[(2 * q + j)],
                                &l = s[(3 * q + j) % (4 * q)];
    if (t.y > top) top = t.y;  // a NaN leaves the bound
    if (r.x < right) right = r.x;
    if (b.y < bottom) bottom = b.y;
    if (l.x > left) left = l.x;
  }
  using kvx_util::clampToInt;
  rect->left = clampToInt(kvx_qnl_RawDouble_ceil(left), -hw, hw, -hw);
  rect->top = clampToInt(kvx_qnl_RawDouble_ceil(top), -hh, hh, -hh);
  rect->right = clampToInt(kvx_qnl_RawDouble_floor(right) + 1.0, -hw, hw, hw);
  rect->bottom = clampToInt(kvx_qnl_RawDouble_floor(bottom) + 1.0, -hh, hh, hh);
  // Motion so large that nothing is left inside: the centre pixel stands for the area.
  if (rect->left >= rect->right) rect->left = (rect->right = 1) - 2;
  if (rect->top >= rect->bottom) rect->top = (rect->bottom = 1) - 2;
}

bool validOutline(int32_t w, int32_t h, int32_t n) {
  return w >= 2 && h >= 2 && n >= 4 && n <= kDeshakerPolygonMaxPoints;
}

}  // namespace

KvxResult kvx_qnl_Steadr4_Util_refineRSDistGyro(Renderer2_Params* mesh, Steadr4_Gyro* gyro,
                                                int32_t k, int64_t readout,
                                                const Steadr4_Util_Frame* frame) {
  if (mesh == nullptr || gyro == nullptr || !validFrame(frame)) return KVX_QNL_ERROR_ARGUMENT;
  if (readout <= 0) return KVX_QNL_OK;
  // Tables reaching the farthest time a point may take, with a sample interval to spare.
  const double span = 2.0 * kTimeReach * static_cast<double>(readout) * 1.05;
  const int64_t spanNs = span < 4.0e18 ? static_cast<int64_t>(span) : INT64_MAX / 2;
  KvxResult r = kvx_qnl_Steadr4_Gyro_preprocessForCalcMotionFromCenter(gyro, k, spanNs);
  if (r != KVX_QNL_OK) return r;
  double centre[9], lx0 = 0.0, ly0 = 0.0;
  if ((r = kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(gyro, 0, centre, &lx0, &ly0)) != KVX_QNL_OK)
    return r;
  const double ro = static_cast<double>(readout);
  return refine(mesh, frame, [gyro, ro, lx0, ly0](double t, double* e) {
    double lx = lx0, ly = ly0;
    const KvxResult c = kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(
        gyro, static_cast<int64_t>(t * ro), e, &lx, &ly);
    // A time the tables do not reach (too few samples) keeps the centre's motion.
    if (c != KVX_QNL_OK && c != KVX_QNL_ERROR_ARGUMENT) return c;
    // The lens shift since the centre time moves the image as well: T(dl) . M.
    for (int m = 0; m < 3; ++m) {
      e[m] += (lx - lx0) * e[6 + m];
      e[3 + m] += (ly - ly0) * e[6 + m];
    }
    return KVX_QNL_OK;
  });
}

KvxResult kvx_qnl_Steadr4_Util_refineRSDist(Renderer2_Params* mesh, const Mvec8Real* rs,
                                            const Steadr4_Util_Frame* frame) {
  if (mesh == nullptr || rs == nullptr || !validFrame(frame)) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  if (!normalised(rs, e)) return KVX_QNL_ERROR_ARGUMENT;
  return applyHomography(mesh, e, frame);
}

KvxResult kvx_qnl_Steadr4_Util_refineRSDistRotation(Renderer2_Params* mesh,
                                                    const Mvec8Real* rotation, double f,
                                                    double coef, const Steadr4_Util_Frame* frame) {
  if (mesh == nullptr || rotation == nullptr || !validFrame(frame) || !(f > 0.0) || !finite(f) ||
      !finite(coef))
    return KVX_QNL_ERROR_ARGUMENT;
  double h[9];
  if (!normalised(rotation, h)) return KVX_QNL_ERROR_ARGUMENT;
  // R = K^-1 H K; its rotation vector from the antisymmetric part (angles below 90 degrees).
  const double R[9] = {h[0], h[1], h[2] / f, h[3], h[4], h[5] / f, h[6] * f, h[7] * f, h[8]};
  double v[3] = {(R[7] - R[5]) * 0.5, (R[2] - R[6]) * 0.5, (R[3] - R[1]) * 0.5};
  const double s = kvx_qnl_RawDouble_sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!finite(s) || s >= 1.0) return KVX_QNL_ERROR_ARGUMENT;
  if (s > 1e-12) {
    const double th = kvx_qnl_RawDouble_asin(s);
    for (double& c : v) c *= th / s;
  }
  return refine(mesh, frame, [v, coef, f](double t, double* e) {
    const double w[3] = {v[0] * t * coef, v[1] * t * coef, v[2] * t * coef};
    double Q[9];
    rodrigues(w, Q);
    calibrated(Q, f, e);
    return KVX_QNL_OK;
  });
}

KvxResult kvx_qnl_Steadr4_Util_refineRSDistForHyperlapse(Renderer2_Params* mesh,
                                                         const Mvec8Real* rs, double ratio,
                                                         const Steadr4_Util_Frame* frame) {
  if (mesh == nullptr || rs == nullptr || !validFrame(frame) || !(ratio > 0.0 && ratio <= 1.0))
    return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  if (!normalised(rs, e)) return KVX_QNL_ERROR_ARGUMENT;
  static const double kI[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int m = 0; m < 9; ++m) e[m] = kI[m] + (e[m] - kI[m]) * ratio;
  return applyHomography(mesh, e, frame);
}

KvxResult kvx_qnl_Steadr4_Util_overwriteInputRect(const Mvec8Real* rs, int32_t width,
                                                  int32_t height, Steadr4_Lens* lens, int32_t n,
                                                  Rectangle* rect,
                                                  DeshakerOutputPolygon* polygon) {
  if (rs == nullptr || rect == nullptr || polygon == nullptr || !validOutline(width, height, n))
    return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real inv;
  KvxResult r = kvx_qnl_Mvec8Real_inv(&inv, rs);
  if (r != KVX_QNL_OK) return r;
  DeshakerOutputPolygon p;
  if ((r = outline(lens, width, height, n, &p)) != KVX_QNL_OK) return r;
  for (int32_t i = 0; i < p.count; ++i)
    kvx_qnl_Mvec8Real_trans2DReal(&inv, &p.points[i].x, &p.points[i].y, p.points[i].x,
                                  p.points[i].y);
  inscribed(&p, width, height, rect);
  *polygon = p;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Util_overwriteInputRectGyro(Steadr4_Gyro* gyro, int32_t k,
                                                      int64_t readout,
                                                      const Steadr4_Util_Frame* frame,
                                                      Steadr4_Lens* lens, int32_t n,
                                                      Rectangle* rect,
                                                      DeshakerOutputPolygon* polygon) {
  if (gyro == nullptr || rect == nullptr || polygon == nullptr || !validFrame(frame) ||
      !validOutline(frame->width, frame->height, n) || k < 0 || k >= kSteadr4GyroFrameSlots)
    return KVX_QNL_ERROR_ARGUMENT;
  if (gyro->gyroRing.slots == nullptr || gyro->correctedRing.slots == nullptr)
    return KVX_QNL_ERROR_STATE;
  DeshakerOutputPolygon p;
  KvxResult r = outline(lens, frame->width, frame->height, n, &p);
  if (r != KVX_QNL_OK) return r;
  const int64_t tk = kvx_gyro::frameEntry(gyro->correctedRing, k);
  const double ro = readout > 0 ? static_cast<double>(readout) : 0.0;
  for (int32_t i = 0; i < p.count; ++i) {
    double& x = p.points[i].x;
    double& y = p.points[i].y;
    if (!finite(x) || !finite(y)) continue;
    const int64_t dt = static_cast<int64_t>(timeFraction(frame, x, y) * ro);
    // The rotation from the point's time back to the centre time: integrated forward over
    // [centre, centre + dt] and inverted, or over [centre + dt, centre] as it stands.
    Steadr4_Gyro_Quat q;
    if (dt >= 0) {
      kvx_qnl_Steadr4_Gyro_integrate(gyro, gyro->gyroRing.index, tk, kvx_gyro::addSat(tk, dt),
                                     0x40000000, 0x40000000, &q.x, nullptr);
      q.x = -q.x;
      q.y = -q.y;
      q.z = -q.z;
    } else {
      kvx_qnl_Steadr4_Gyro_integrate(gyro, gyro->gyroRing.index, kvx_gyro::addSat(tk, dt), tk,
                                     0x40000000, 0x40000000, &q.x, nullptr);
    }
    double e[9];
    if (!quaternionHomography(q, gyro->effectiveFocal, e)) return KVX_QNL_ERROR_STATE;
    kvx_mvec8::mapPointReal(e, &x, &y, x, y);
  }
  inscribed(&p, frame->width, frame->height, rect);
  *polygon = p;
  return KVX_QNL_OK;
}
